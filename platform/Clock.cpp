// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace Clock {
namespace {
std::atomic<unsigned> gSpeedup{1};
// Looked at without the lock first: the program itself never sets one.
std::atomic<bool> gWatched{false};
std::mutex gWatcherLock;
std::function<void(Duration)> gWatcher;

void Tell(Duration d)
{
	if (!gWatched.load(std::memory_order_acquire))
		return;
	std::lock_guard<std::mutex> lock(gWatcherLock);
	if (gWatcher)
		gWatcher(d);
}
}  // namespace

void Snooze(Duration d)
{
	if (d.count() <= 0)
		return;
	Tell(d);
	std::this_thread::sleep_for(Scaled(d));
}

void WatchSnoozes(std::function<void(Duration)> watcher)
{
	std::lock_guard<std::mutex> lock(gWatcherLock);
	gWatcher = std::move(watcher);
	gWatched.store(bool(gWatcher), std::memory_order_release);
}

Duration Scaled(Duration d)
{
	return d / gSpeedup.load(std::memory_order_relaxed);
}

void SetSpeedup(unsigned factor)
{
	gSpeedup.store(factor < 1 ? 1 : factor, std::memory_order_relaxed);
}

unsigned Speedup()
{
	return gSpeedup.load(std::memory_order_relaxed);
}

}  // namespace Clock
