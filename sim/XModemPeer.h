// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's XModem: a receiver that asks as a real HP 49G does ('D',
// then NAK) or with 'C' or NAK at once and takes 128- and 1K-blocks, and a
// sender in whatever check the receiver asks for; both inject the block
// faults they are given. Like most XModem programs, both take a CAN for a
// cancel only when a second one follows it.
#pragma once

#include "sim/Line.h"
#include "sim/VirtualCalculator.h"

#include <chrono>
#include <functional>
#include <optional>

namespace sim {

class XModemPeer {
public:
	using FaultSource = std::function<Faults()>;
	// Where a transfer may be held (Faults::holdBlock): `begin` numbers a
	// transfer that got as far as its first block, `at` waits at a block
	// of it when the faults say so (and then says true).
	struct Holding {
		std::function<int()> begin;
		std::function<bool(int transfer, int block)> at;
	};

	// Asks, waits and checks as `options` say; the options outlive the peer.
	XModemPeer(Line& line, FaultSource faults, const Options& options, Holding holding = {});

	// Receives one file into `data` (whole blocks, fill included). On Done
	// the end of the transfer is not yet acknowledged: store the file, then
	// call AcknowledgeEnd(), so the computer never sees the end before the
	// calculator holds the file. More than `limit` bytes cancel with NoMemory.
	Outcome Receive(uint64_t limit, Bytes& data);
	void AcknowledgeEnd();

	// Sends `data` once a receiver asks for it.
	Outcome Send(const Bytes& data, size_t blockSize, int trailingBytes, uint8_t fill);

	// Whether the last Receive or Send got as far as its first block (a
	// receiver nobody answered, a sender nobody asked, did not).
	bool Started() const { return fStarted; }
	// The request the last Receive's sender answered.
	XModemMode ReceivedMode() const { return fMode; }

	// How many times the receiver asks before it gives up ('D' included).
	static constexpr int kRequests = 10;
	// The longest silence inside a block.
	static constexpr std::chrono::milliseconds kByteGap{1000};
	static constexpr int kMaxErrors = 10;

private:
	enum class Answer { Ack, Nak, Cancel, Other, None };

	uint8_t Request(int attempt) const;
	// A receive's opening: requests until a header byte comes; the mode
	// set by the request it answered.
	std::optional<uint8_t> Open();
	// The rest of a block after its header byte, `drop` bytes of its data
	// lost on the way.
	void ReadRest(Bytes& buffer, size_t rest, size_t drop);
	// Whether the block read holds its number, its complement and the
	// check of its data in the mode in force.
	bool Checked(const Bytes& buffer, size_t blockSize) const;
	// The block in turn (number, data, check in `buffer`) added to `data`
	// and answered; an outcome when the receive ends with it (no memory
	// left, or a cancel the faults ask for).
	std::optional<Outcome> KeepBlock(const Bytes& buffer, size_t blockSize, uint64_t limit, const Faults& faults,
		int block, Bytes& data);
	// A send's opening: the receiver's request, `crc` set for 'C'; an
	// outcome when the send ends there.
	std::optional<Outcome> AwaitRequest(bool& crc);
	// The block of `data` at `index`, as it goes on the line.
	static Bytes Block(const Bytes& data, size_t index, size_t blockSize, bool crc, int trailingBytes, uint8_t fill);
	// One block until it is acknowledged; an outcome when the send ends
	// with it.
	std::optional<Outcome> SendBlock(const Bytes& packet, int block, size_t blockSize);
	// The EOT, until it is acknowledged.
	Outcome SendEnd();
	std::optional<uint8_t> ReadHeader(std::chrono::milliseconds timeout);
	Answer ReadAnswer();
	void Purge();
	void Put(uint8_t byte, int times = 1);
	void Begin();
	bool HoldAt(int block);

	Line& fLine;
	FaultSource fFaults;
	const Options& fOptions;
	Holding fHolding;
	int fTransfer = 0;
	bool fStarted = false;
	XModemMode fMode = XModemMode::None;
};

}  // namespace sim
