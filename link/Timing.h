// Every pause and time-out of the link, in one place. The pauses space the
// calculator's commands; the calculator needs them, so they stay as they are.
#pragma once

#include <chrono>

namespace Timing {

using namespace std::chrono_literals;
using Duration = std::chrono::microseconds;

// How long a read waits for a silent calculator.
inline constexpr Duration kPortTimeout = 10s;

// After a listing or a memory reply, before the input is thrown away: lets
// the calculator finish whatever it still sends before the next command.
inline constexpr Duration kAfterListing = 1s;
inline constexpr Duration kAfterFreeMem = 1s;

// After the CAN that ends an aborted transfer.
inline constexpr Duration kAfterCancel = 500ms;

}  // namespace Timing
