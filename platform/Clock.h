// SPDX-License-Identifier: GPL-3.0-or-later
// The one place the program pauses and scales its waits. Tests speed it up so
// the link's fixed pauses and port time-outs cost milliseconds; the program
// itself always runs at speedup 1.
#pragma once

#include <chrono>
#include <functional>

namespace Clock {

using Duration = std::chrono::microseconds;

// Pauses the calling thread for d (scaled).
void Snooze(Duration d);

// d divided by the current speedup; every port time-out goes through here.
Duration Scaled(Duration d);

// Tests only. A factor below 1 is taken as 1.
void SetSpeedup(unsigned factor);
unsigned Speedup();

// Tests only: told of every Snooze, with the pause asked for (before it is
// scaled), on the snoozing thread before it sleeps; so a test sees the
// program's pauses as asked, whatever a busy machine adds to them. An empty
// function stops it.
void WatchSnoozes(std::function<void(Duration)> watcher);

}  // namespace Clock
