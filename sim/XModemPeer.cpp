// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/XModemPeer.h"

#include "sim/Wire.h"

#include <algorithm>

namespace sim {

namespace {

using namespace std::chrono_literals;

// A cancel is two CANs to most receivers; one to the computer's link.
constexpr int kCancelBytes = 2;

// A block as it crosses the line the first time, with the faults set for it:
// its check damaged, its number wrong, bytes lost from the middle.
Bytes FirstCrossing(Bytes wire, const Faults& faults, int block, size_t blockSize)
{
	if (faults.damageBlock == block)
		wire[3 + blockSize] ^= 0x5A;
	if (faults.wrongNumberBlock == block) {
		wire[1]++;
		wire[2]--;
	}
	if (faults.dropBlock == block) {
		// Lost from the middle of the data.
		auto at = wire.begin() + 3 + long(blockSize / 2);
		wire.erase(at, at + long(std::min(faults.dropCount, blockSize / 2)));
	}
	return wire;
}

}  // namespace

XModemPeer::XModemPeer(Line& line, FaultSource faults, const Options& options, Holding holding)
	: fLine(line), fFaults(std::move(faults)), fOptions(options), fHolding(std::move(holding))
{
}

void XModemPeer::Begin()
{
	fStarted = true;
	fTransfer = fHolding.begin ? fHolding.begin() : 0;
}

bool XModemPeer::HoldAt(int block)
{
	return fHolding.at && fHolding.at(fTransfer, block);
}

void XModemPeer::Put(uint8_t byte, int times)
{
	Bytes bytes(size_t(std::max(times, 0)), byte);
	fLine.Write(bytes);
}

std::optional<uint8_t> XModemPeer::ReadHeader(std::chrono::milliseconds timeout)
{
	auto deadline = Line::Clock::now() + timeout;
	bool cancelling = false;
	for (;;) {
		std::optional<uint8_t> byte = fLine.Read(deadline);
		if (!byte)
			return std::nullopt;
		if (*byte == kCAN) {
			if (cancelling)
				return byte;
			cancelling = true;
			continue;
		}
		cancelling = false;
		if (*byte == kSOH || *byte == kSTX || *byte == kEOT)
			return byte;
		// Anything else between blocks is line noise, a lone CAN too.
	}
}

void XModemPeer::Purge()
{
	// Wait until the sender has stopped, so the NAK is not lost inside the
	// rest of a long block.
	auto quiet = std::max<Line::Clock::duration>(50ms, fLine.ByteTime() * 8);
	while (fLine.Read(std::chrono::duration_cast<std::chrono::milliseconds>(quiet)))
		;
}

uint8_t XModemPeer::Request(int attempt) const
{
	switch (fOptions.ask) {
		case Ask::Hp1k: return attempt < fOptions.hp1kRequests ? kHpRequest : kNAK;
		case Ask::Crc: return kCrcRequest;
		case Ask::Checksum: break;
	}
	return kNAK;
}

std::optional<uint8_t> XModemPeer::Open()
{
	std::optional<uint8_t> header;
	uint8_t request = kNAK;
	for (int attempt = 0; attempt < kRequests && !header; attempt++) {
		if (!fLine.IsOpen())
			return std::nullopt;
		request = Request(attempt);
		Put(request);
		header = ReadHeader(fOptions.requestInterval);
	}
	if (header)
		fMode = request == kHpRequest ? XModemMode::Hp1k
			: request == kCrcRequest ? XModemMode::Crc : XModemMode::Checksum;
	return header;
}

void XModemPeer::ReadRest(Bytes& buffer, size_t rest, size_t drop)
{
	buffer.clear();
	while (buffer.size() < rest) {
		std::optional<uint8_t> byte = fLine.Read(kByteGap);
		if (!byte)
			break;
		// The line loses bytes of the data, never the header.
		if (drop > 0 && buffer.size() >= 2) {
			drop--;
			continue;
		}
		buffer.push_back(*byte);
	}
}

bool XModemPeer::Checked(const Bytes& buffer, size_t blockSize) const
{
	if (uint8_t(buffer[0] + buffer[1]) != 0xFF)
		return false;
	const uint8_t* payload = buffer.data() + 2;
	const uint8_t* check = payload + blockSize;
	const uint16_t sent = uint16_t(check[0] << 8 | check[1]);
	switch (fMode) {
		case XModemMode::Hp1k: return HpCrc(payload, blockSize) == sent;
		case XModemMode::Crc: return Crc16(payload, blockSize) == sent;
		default: return Checksum(payload, blockSize) == check[0];
	}
}

Outcome XModemPeer::Receive(uint64_t limit, Bytes& data)
{
	data.clear();
	fStarted = false;
	fMode = XModemMode::None;
	std::optional<uint8_t> header = Open();
	if (!header)
		return Outcome::Failed;
	Begin();

	const size_t checkSize = fMode == XModemMode::Checksum ? 1 : 2;
	uint8_t expected = 1;
	int block = 1;            // this transfer's count of blocks, for the faults
	bool firstCrossing = true;
	int errors = 0;
	Bytes buffer;
	for (;;) {
		if (*header == kEOT)
			return Outcome::Done;  // acknowledged by AcknowledgeEnd()
		if (*header == kCAN)
			return Outcome::Cancelled;

		const size_t blockSize = *header == kSOH ? 128 : 1024;
		const size_t rest = 2 + blockSize + checkSize;
		Faults faults = fFaults();
		size_t drop = firstCrossing && faults.dropBlock == block ? faults.dropCount : 0;
		ReadRest(buffer, rest, drop);
		if (!fLine.IsOpen())
			return Outcome::Failed;

		bool good = buffer.size() == rest && Checked(buffer, blockSize);
		if (fMode == XModemMode::Hp1k && faults.refuseHp1k)
			good = false;
		uint8_t number = buffer.size() >= 1 ? buffer[0] : 0;
		if (firstCrossing) {
			if (faults.damageBlock == block)
				good = false;
			if (faults.wrongNumberBlock == block)
				number++;
		}
		firstCrossing = false;

		if (good && number == uint8_t(expected - 1)) {
			// The sender missed an acknowledgement and sent the last block
			// again: acknowledge it, keep it once.
			Put(kACK);
		} else if (good && number == expected) {
			if (std::optional<Outcome> ended = KeepBlock(buffer, blockSize, limit, faults, block, data))
				return *ended;
			expected++;
			block++;
			firstCrossing = true;
			errors = 0;
		} else {
			if (++errors > kMaxErrors) {
				Put(kCAN, kCancelBytes);
				return Outcome::Failed;
			}
			Purge();
			Put(kNAK);
		}
		header = ReadHeader(fOptions.patience);
		if (!header)
			return Outcome::Failed;
	}
}

std::optional<Outcome> XModemPeer::KeepBlock(const Bytes& buffer, size_t blockSize, uint64_t limit,
	const Faults& faults, int block, Bytes& data)
{
	if (data.size() + blockSize > limit) {
		Put(kCAN, kCancelBytes);
		return Outcome::NoMemory;
	}
	data.insert(data.end(), buffer.begin() + 2, buffer.begin() + 2 + long(blockSize));
	// Held with the block taken and not yet answered; what the
	// computer sent meanwhile is read after the answer.
	HoldAt(block);
	if (faults.cancelBlock == block) {
		Put(kCAN, faults.cancelBytes);
		return Outcome::Cancelled;
	}
	Put(faults.repeatBlock == block ? kNAK : kACK);
	return std::nullopt;
}

void XModemPeer::AcknowledgeEnd()
{
	Put(kACK);
}

XModemPeer::Answer XModemPeer::ReadAnswer()
{
	auto deadline = Line::Clock::now() + fOptions.patience;
	bool cancelling = false;
	for (;;) {
		std::optional<uint8_t> byte = fLine.Read(deadline);
		if (!byte)
			return Answer::None;
		switch (*byte) {
			case kACK: return Answer::Ack;
			case kNAK: return Answer::Nak;
			case kCAN:
				if (cancelling)
					return Answer::Cancel;
				// Noise, unless another one follows.
				cancelling = true;
				continue;
			default: return Answer::Other;
		}
	}
}

Outcome XModemPeer::Send(const Bytes& data, size_t blockSize, int trailingBytes, uint8_t fill)
{
	fStarted = false;
	bool crc = false;
	if (std::optional<Outcome> ended = AwaitRequest(crc))
		return *ended;
	Begin();
	// A receiver that asked more than once has left its other requests
	// behind; they are no answer to the first block.
	fLine.DropInput();

	blockSize = blockSize == 128 ? 128 : 1024;
	// A flood goes on in blocks of fill after the data.
	const uint64_t flood = fFaults().flood;
	const size_t blocks = (data.size() + blockSize - 1) / blockSize + size_t((flood + blockSize - 1) / blockSize);
	// Held before block `block`; the computer's cancel that ended the wait
	// ends the transfer, anything else is noise and the block goes.
	auto heldAndCancelled = [&](int block) {
		return HoldAt(block) && fLine.WaitForInput(Line::Clock::now()) && ReadAnswer() == Answer::Cancel;
	};
	for (size_t index = 0; index < blocks; index++) {
		const int block = int(index) + 1;
		if (heldAndCancelled(block))
			return Outcome::Cancelled;
		if (fFaults().eotBlock == block)
			break;  // the end phase, with the rest of the data unsent
		Bytes packet = Block(data, index, blockSize, crc, trailingBytes, fill);
		if (std::optional<Outcome> ended = SendBlock(packet, block, blockSize))
			return *ended;
	}

	if (heldAndCancelled(int(blocks) + 1))
		return Outcome::Cancelled;
	return SendEnd();
}

std::optional<Outcome> XModemPeer::SendBlock(const Bytes& packet, int block, size_t blockSize)
{
	int errors = 0;
	bool firstCrossing = true;
	for (;;) {
		Faults faults = fFaults();
		if (faults.cancelBlock == block) {
			Put(kCAN, faults.cancelBytes);
			return Outcome::Cancelled;
		}
		Bytes wire = firstCrossing ? FirstCrossing(packet, faults, block, blockSize) : packet;
		bool repeat = firstCrossing && faults.repeatBlock == block;
		firstCrossing = false;
		if (!fLine.Write(wire))
			return Outcome::Failed;
		Answer answer = ReadAnswer();
		if (answer == Answer::Ack && repeat) {
			// As if the acknowledgement had been lost: the block goes
			// again, and only an ACK for it moves on, as with a sender
			// that never saw the first.
			continue;
		}
		if (answer == Answer::Ack)
			return std::nullopt;
		if (answer == Answer::Cancel)
			return Outcome::Cancelled;
		if (answer == Answer::None)
			return Outcome::Failed;
		if (++errors > kMaxErrors) {
			Put(kCAN, kCancelBytes);
			return Outcome::Failed;
		}
	}
}

std::optional<Outcome> XModemPeer::AwaitRequest(bool& crc)
{
	for (bool cancelling = false;;) {
		std::optional<uint8_t> byte = fLine.Read(fOptions.patience);
		if (!byte)
			return Outcome::Failed;
		if (*byte == kCAN) {
			if (cancelling)
				return Outcome::Cancelled;
			cancelling = true;
			continue;
		}
		cancelling = false;
		if (*byte == kCrcRequest || *byte == kNAK) {
			crc = *byte == kCrcRequest;
			return std::nullopt;
		}
	}
}

Bytes XModemPeer::Block(const Bytes& data, size_t index, size_t blockSize, bool crc, int trailingBytes, uint8_t fill)
{
	const uint8_t number = uint8_t(index + 1);
	Bytes packet;
	packet.reserve(3 + blockSize + 4);
	packet.push_back(blockSize == 128 ? kSOH : kSTX);
	packet.push_back(number);
	packet.push_back(uint8_t(0xFF - number));
	size_t from = std::min(index * blockSize, data.size());
	size_t count = std::min(blockSize, data.size() - from);
	packet.insert(packet.end(), data.begin() + long(from), data.begin() + long(from + count));
	packet.resize(3 + blockSize, fill);
	if (crc) {
		uint16_t value = Crc16(packet.data() + 3, blockSize);
		packet.push_back(uint8_t(value >> 8));
		packet.push_back(uint8_t(value));
	} else {
		packet.push_back(Checksum(packet.data() + 3, blockSize));
		if (blockSize == 1024)
			packet.insert(packet.end(), size_t(std::clamp(trailingBytes, 0, 2)), 0x00);
	}
	return packet;
}

Outcome XModemPeer::SendEnd()
{
	for (int errors = 0; errors <= kMaxErrors; errors++) {
		Put(kEOT);
		Answer answer = ReadAnswer();
		if (answer == Answer::Ack)
			return Outcome::Done;
		if (answer == Answer::None)
			return Outcome::Failed;
	}
	return Outcome::Failed;
}

}  // namespace sim
