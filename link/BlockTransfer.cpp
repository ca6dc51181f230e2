// SPDX-License-Identifier: GPL-3.0-or-later
// XModem block transfers in both directions, and the put and get commands
// that start them.
#include "link/BlockTransfer.h"

#include "link/Frames.h"
#include "link/LinkLine.h"
#include "link/Protocol.h"
#include "link/ServerQueries.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Protocol;
using enum LinkResult;
using Heard = LinkLine::Heard;

namespace {

// The block's number byte and its complement name `number`.
bool IsNumbered(const uint8_t* block, uint8_t number)
{
	return block[1] == number && block[2] == uint8_t(255 - number);
}

// A byte a sender begins with: a block's header, or the EOT that ends it.
bool IsHeader(uint8_t byte)
{
	return byte == SOH || byte == STX || byte == EOT;
}

// The received block's data matches its checksum byte.
bool IsWhole(const uint8_t* data, size_t blockSize)
{
	return data[blockSize] == uint8_t(Frames::CalcChecksum(data, blockSize));
}

}  // namespace

std::chrono::microseconds BlockTransfer::BlockAnswerTimeout(size_t wireSize) const
{
	// The write only queues the block; the calculator's silence begins when
	// the block has crossed the line, which at 1200 bps takes most of the
	// time-out for a 1K block. That crossing does not speed up in tests.
	return fLine.Port().Timeout() + fLine.CrossingTime(wireSize) * Clock::Speedup();
}

bool BlockTransfer::Chooses(uint8_t request) const
{
	return request == CRC_REQUEST || request == NAK || (request == HP_1K_REQUEST && !fPassOverHP1K);
}

LinkResult BlockTransfer::Cancelled()
{
	fCancelledByCalculator = true;
	// A calculator or program that cancels may send more than one CAN;
	// the rest would be read as the answer to the next command.
	fLine.DrainLine();
	return CANCELLED;
}

LinkResult BlockTransfer::AwaitRequest(uint8_t& request)
{
	// The receiver chooses the mode; anything else it says is passed over.
	// A real HP 49G asks with 'D' four times, seconds apart, before it falls
	// back to NAK: answering the first 'D' saves those seconds and sends
	// the data in 1K blocks.
	for (int32_t attempts = 0;;) {
		if (attempts > kMaxRetries)
			return RETRIES_EXHAUSTED;
		uint8_t byte;
		size_t got;
		if (Heard heard = fLine.Listen(&byte, 1, fLine.Port().Timeout(), got); heard != Heard::Bytes)
			return fLine.NotHeard(heard);
		bool chosen = Chooses(byte);
		attempts++;
		if (fLine.AbortWaiting())
			return fLine.Abort();
		if (chosen) {
			request = byte;
			return OK;
		}
	}
}

LinkResult BlockTransfer::SendBlock(uint8_t* block, size_t wireSize, bool& refused)
{
	for (int32_t attempts = 0;;) {
		if (!fLine.WriteAll(block, wireSize))
			return PORT_FAILED;
		uint8_t answer;
		size_t got;
		if (Heard heard = fLine.Listen(&answer, 1, BlockAnswerTimeout(wireSize), got, fLine.CrossingTime(wireSize));
			heard != Heard::Bytes)
			return fLine.NotHeard(heard);
		if (attempts > kMaxRetries)
			return RETRIES_EXHAUSTED;
		if (answer != ACK)
			refused = true;
		if (answer == CAN) {
			if (!fLine.WriteByte(ACK))
				return PORT_FAILED;
			return Cancelled();
		}
		attempts++;
		if (answer == ACK)
			return OK;
	}
}

LinkResult BlockTransfer::XSend(PositionIO& stream)
{
	fCancelledByCalculator = false;
	uint8_t request = 0;
	if (LinkResult asked = AwaitRequest(request); asked != OK)
		return asked;

	const bool largeBlocks = request != NAK;
	const size_t blockSize = largeBlocks ? kLargeBlock : kSmallBlock;
	const size_t wireSize = kHeadBytes + blockSize + (largeBlocks ? kCrcBytes : kChecksumBytes);
	std::array<uint8_t, kSendBuffer> block;
	uint8_t* data = block.data() + kHeadBytes;

	// A calculator that never takes the first block of a 'D' transfer does
	// not understand it as we do; from then on 'D' is passed over, so the
	// next attempt waits for its NAK and goes the checksum way.
	bool firstBlock = true;
	bool refused = false;
	for (uint8_t number = 1;; number++) {
		// The last block's unfilled tail goes out as zeros.
		std::fill_n(data, blockSize, 0);
		block[0] = largeBlocks ? STX : SOH;
		block[1] = number;
		block[2] = uint8_t(255 - number);
		ssize_t taken = stream.Read(data, blockSize);
		if (taken < 0) {
			// The calculator would wait for the block, then take whatever
			// comes next for it.
			fLine.SendCancel();
			return STREAM_ERROR;
		}
		if (taken == 0)
			break;
		if (largeBlocks) {
			uint16_t crc = request == HP_1K_REQUEST ? Frames::CalcHPCRC(data, long(blockSize))
				: Frames::Calc1kCRC(data, long(blockSize));
			data[blockSize] = uint8_t(crc >> 8);
			data[blockSize + 1] = uint8_t(crc);
		} else {
			data[blockSize] = uint8_t(Frames::CalcChecksum(data, blockSize));
		}
		if (LinkResult sent = SendBlock(block.data(), wireSize, refused); sent != OK) {
			if (request == HP_1K_REQUEST && firstBlock && refused)
				fPassOverHP1K = true;
			return sent;
		}
		firstBlock = false;
		fLine.ReportProgress(int32_t(taken));
		if (fLine.AbortWaiting())
			return fLine.Abort();
	}

	// A CAN here is only one more wrong answer: the data is all across.
	return RepeatUntilAcknowledged([this] { return fLine.WriteByte(EOT) ? OK : PORT_FAILED; });
}

LinkResult BlockTransfer::OpenReceive(uint8_t& header)
{
	// Ask for checksum mode until a block begins, or the sender ends at
	// once with EOT: an empty stream. A silent line keeps the header byte as
	// it was, so the limit ends the wait.
	// A line silent for a whole time-out is dead: given up on at once, not
	// asked again and again.
	header = 0;
	size_t got = 0;
	for (int32_t attempts = 0; !IsHeader(header);) {
		if (!fLine.WriteByte(NAK))
			return PORT_FAILED;
		if (Heard heard = fLine.Listen(&header, 1, fLine.Port().Timeout(), got); heard != Heard::Bytes)
			return fLine.NotHeard(heard);
		if (header == CAN)
			return Cancelled();
		if (attempts > kMaxRetries)
			return RETRIES_EXHAUSTED;
		attempts++;
		if (fLine.AbortWaiting())
			return fLine.Abort();
	}
	return OK;
}

BlockTransfer::BlockRead BlockTransfer::ReadBlock(uint8_t* block, uint8_t expected, bool stored, size_t& lateTrailing)
{
	BlockRead read;
	const uint8_t header = block[0];
	if (header != SOH && header != STX) {
		fLine.DrainLine();
		return read;
	}
	// The whole block, however slowly it comes; only a silence as long as
	// the port's time-out cuts it short.
	read.size = header == SOH ? kSmallBlock : kLargeBlock;
	size_t rest = kHeadBytes - 1 + read.size + kChecksumBytes;
	size_t got = 0;
	Heard heard = fLine.ListenFully(block + 1, rest, fLine.Port().Timeout(), got);
	if (heard == Heard::Abort || heard == Heard::LineClosed) {
		read.ended = fLine.NotHeard(heard);
		return read;
	}
	if (heard != Heard::Bytes)
		return read;
	// The calculator may add two bytes after a 1K block; they are taken
	// only when they come right behind it, so a sender that adds none is
	// not waited on.
	if (header == STX) {
		heard = fLine.ListenFully(block + 1 + rest, kTrailingBytes, fLine.ByteGap(), got);
		if (heard == Heard::Abort || heard == Heard::LineClosed) {
			read.ended = fLine.NotHeard(heard);
			return read;
		}
		lateTrailing = kTrailingBytes - got;
	}
	bool whole = IsWhole(block + kHeadBytes, read.size);
	read.accepted = whole && IsNumbered(block, expected);
	read.repeat = whole && stored && IsNumbered(block, uint8_t(expected - 1));
	return read;
}

LinkResult BlockTransfer::XRecv(PositionIO& stream)
{
	fCancelledByCalculator = false;
	uint8_t header = 0;
	if (LinkResult opened = OpenReceive(header); opened != OK)
		return opened;
	size_t got = 0;

	std::array<uint8_t, kReceiveBuffer> block;
	uint8_t* data = block.data() + kHeadBytes;
	uint8_t expected = 1;
	bool stored = false;  // a block was stored, so expected - 1 is a number seen
	// Trailing bytes of the last 1K block that had not come when their
	// short wait ended: a sender scheduled late sends them before the next
	// header, so they are passed over there, not taken for noise.
	size_t lateTrailing = 0;
	auto readHeader = [&] {
		size_t late = std::exchange(lateTrailing, 0);
		Heard heard = fLine.Listen(&header, 1, fLine.Port().Timeout(), got);
		for (; heard == Heard::Bytes && late > 0 && !IsHeader(header) && header != CAN; late--)
			heard = fLine.Listen(&header, 1, fLine.Port().Timeout(), got);
		return heard;
	};

	for (int32_t rejections = 0;;) {
		if (header == EOT)
			return fLine.WriteByte(ACK) ? OK : PORT_FAILED;
		if (header == CAN) {
			if (!fLine.WriteByte(ACK))
				return PORT_FAILED;
			return Cancelled();
		}

		std::fill(block.begin() + 1, block.end(), 0);
		block[0] = header;
		BlockRead read = ReadBlock(block.data(), expected, stored, lateTrailing);
		if (read.ended)
			return *read.ended;

		if (read.repeat || !read.accepted) {
			// A repeat is the block just stored, sent again because our ACK
			// was lost: acknowledged again and dropped, or the sender would
			// repeat it until its retries ran out. A block damaged, cut
			// short or out of order is asked for again. Either is bounded
			// like a rejection, so a sender stuck on it cannot keep the
			// loop going.
			if (rejections > kMaxRetries)
				return RETRIES_EXHAUSTED;
			rejections++;
			if (!fLine.WriteByte(read.repeat ? ACK : NAK))
				return PORT_FAILED;
			if (Heard heard = readHeader(); heard != Heard::Bytes)
				return fLine.NotHeard(heard);
			continue;
		}

		ssize_t written = stream.Write(data, read.size);
		if (written < 0) {
			// Else the calculator goes on sending, and the next command
			// reads the rest of its file for an answer.
			fLine.SendCancel();
			return STREAM_ERROR;
		}
		fLine.ReportProgress(int32_t(written));
		// The block is stored but not acknowledged.
		if (fLine.AbortWaiting())
			return fLine.Abort();
		if (!fLine.WriteByte(ACK))
			return PORT_FAILED;
		if (Heard heard = readHeader(); heard != Heard::Bytes)
			return fLine.NotHeard(heard);
		expected++;
		stored = true;
		rejections = 0;
	}
}

LinkResult BlockTransfer::RepeatUntilAcknowledged(const std::function<LinkResult()>& send)
{
	for (int32_t attempts = 0;;) {
		LinkResult sent = send();
		if (sent != OK)
			return sent;
		uint8_t answer;
		size_t got;
		if (Heard heard = fLine.Listen(&answer, 1, fLine.Port().Timeout(), got); heard != Heard::Bytes)
			return fLine.NotHeard(heard);
		if (attempts > kMaxRetries)
			return RETRIES_EXHAUSTED;
		attempts++;
		if (answer == ACK)
			return OK;
	}
}

LinkResult BlockTransfer::Announce(char letter, const std::string& name)
{
	fCancelledByCalculator = false;
	// Stopped before it began: the calculator is not asked at all, so it
	// has nothing to cancel.
	if (fLine.AbortWaiting())
		return CANCELLED;
	return RepeatUntilAcknowledged([&] { return fQueries.SendNamedCommand(letter, name); });
}

LinkResult BlockTransfer::GiveUp(LinkResult result)
{
	// A transfer this side gave up on (a silence, a wrong answer too often)
	// is still running on the calculator, which would take the next
	// command for a block or for the answer to one: it is cancelled, and
	// what it still sends is taken off the line.
	if (result == NO_ANSWER || result == RETRIES_EXHAUSTED)
		fLine.SendCancel();
	return result;
}

LinkResult BlockTransfer::Put(PositionIO& file, std::string name)
{
	LinkResult result = Announce(PUT, name);
	return result != OK ? result : GiveUp(XSend(file));
}

LinkResult BlockTransfer::Get(PositionIO& stream, std::string name)
{
	fRefusedHere = false;
	LinkResult result = Announce(GET, name);
	if (result != OK)
		return result;
	result = XRecv(stream);
	// A receive gives up only on what the calculator sent: this side
	// refused it, not the calculator.
	fRefusedHere = result == RETRIES_EXHAUSTED;
	return GiveUp(result);
}
