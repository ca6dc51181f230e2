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

// How long the receiver waits for a byte that belongs right behind the one
// before: a 1K block's up to two trailing bytes, and the rest of a block
// whose header it does not know. A few character times of the line, but
// never less than the delivery jitter of a USB serial adapter. It measures
// the line, not the link, so a faster test clock does not shorten it.
inline constexpr int kByteGapCharacters = 4;
inline constexpr Duration kByteGapFloor = 20ms;

// One character on the line is 10 bits (8N1).
constexpr Duration CharacterTime(int bitsPerSecond)
{
	return bitsPerSecond > 0 ? Duration(10'000'000LL / bitsPerSecond) : Duration(0);
}

constexpr Duration ByteGap(int bitsPerSecond)
{
	Duration gap = kByteGapCharacters * CharacterTime(bitsPerSecond);
	return gap > kByteGapFloor ? gap : kByteGapFloor;
}

}  // namespace Timing
