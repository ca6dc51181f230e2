// The calculator's XModem: a receiver that asks with 'C' or NAK and takes
// 128- and 1K-blocks, and a sender in whatever check the receiver asks for;
// both inject the block faults they are given.
#pragma once

#include "sim/Line.h"
#include "sim/VirtualCalculator.h"

#include <chrono>
#include <functional>

namespace sim {

class XModemPeer {
public:
	using FaultSource = std::function<Faults()>;

	XModemPeer(Line& line, FaultSource faults, std::chrono::milliseconds patience);

	// Receives one file into `data` (whole blocks, fill included). On Done
	// the end of the transfer is not yet acknowledged: store the file, then
	// call AcknowledgeEnd(), so the computer never sees the end before the
	// calculator holds the file. More than `limit` bytes cancel with NoMemory.
	Outcome Receive(bool askCrc, uint64_t limit, Bytes& data);
	void AcknowledgeEnd();

	// Sends `data` once a receiver asks for it.
	Outcome Send(const Bytes& data, size_t blockSize, int trailingBytes, uint8_t fill);

	// Whether the last Receive or Send got as far as its first block (a
	// receiver nobody answered, a sender nobody asked, did not).
	bool Started() const { return fStarted; }

	// How many times the receiver asks before it gives up, and how long it
	// waits after each request.
	static constexpr int kRequests = 10;
	static constexpr std::chrono::milliseconds kRequestInterval{3000};
	// The longest silence inside a block.
	static constexpr std::chrono::milliseconds kByteGap{1000};
	static constexpr int kMaxErrors = 10;

private:
	enum class Answer { Ack, Nak, Cancel, Other, None };

	std::optional<uint8_t> ReadHeader(std::chrono::milliseconds timeout);
	Answer ReadAnswer();
	void Purge();
	void Put(uint8_t byte, int times = 1);

	Line& fLine;
	FaultSource fFaults;
	std::chrono::milliseconds fPatience;
	bool fStarted = false;
};

}  // namespace sim
