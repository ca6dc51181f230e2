// SPDX-License-Identifier: GPL-3.0-or-later
// The server's command frames and its three queries: directory listing, free
// memory, execute.
#include "link/ServerQueries.h"

#include "link/Frames.h"
#include "link/LinkLine.h"
#include "link/Protocol.h"
#include "link/Timing.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

// A command frame: its letter, a 0, then the payload.
constexpr size_t kCommandHead = 2;

// The two length bytes in front of a listing and of a memory reply, most
// significant first.
constexpr size_t kLengthBytes = 2;

// A memory reply is only looked at this far: its length, then the digits.
constexpr size_t kMaxMemoryReply = 16;

}  // namespace

using enum LinkResult;

LinkResult ServerQueries::SendCommand(char letter, const void* payload, unsigned long length)
{
	std::vector<uint8_t> frame(kCommandHead + length);
	frame[0] = uint8_t(letter);
	frame[1] = 0x00;
	if (length > 0)
		std::copy_n(static_cast<const uint8_t*>(payload), length, frame.begin() + kCommandHead);
	if (fLine.WriteAll(frame.data(), frame.size()))
		return OK;
	// A line closed before the command went is said so, as when it closes
	// while the reply is awaited.
	return fLine.Port().LastError() == SerialError::HungUp ? LINE_CLOSED : PORT_FAILED;
}

LinkResult ServerQueries::SendNamedCommand(char letter, std::string_view text)
{
	std::vector<uint8_t> packet;
	if (!Frames::BuildNamePacket(text, packet))
		return NAME_TOO_LONG;
	return SendCommand(letter, packet.data(), packet.size());
}

LinkResult ServerQueries::List(std::vector<DirEntry>& listing)
{
	listing.clear();
	if (LinkResult sent = SendCommand(Protocol::LIST, nullptr, 0); sent != OK)
		return sent;

	uint8_t lengthBytes[kLengthBytes];
	SerialResult head = ReadFully(fLine.Port(), lengthBytes, kLengthBytes);
	if (head.count == 0)
		return LinkLine::Unanswered(head);
	if (head.count < kLengthBytes)
		return GiveUpReply(head);
	size_t length = size_t(Frames::ReadLength(lengthBytes));

	// A length of 0 is an empty directory, not a failure: it is answered
	// like any listing, so the calculator is not left waiting for its ACK.
	std::vector<uint8_t> body(length);
	if (SerialResult read = ReadFully(fLine.Port(), body.data(), length); read.count < length) {
		// A listing that stopped short is not half shown.
		return GiveUpReply(read);
	}
	uint8_t ack = Protocol::ACK;
	if (!fLine.WriteAll(&ack, 1))
		return PORT_FAILED;

	bool decoded = Frames::DecodeListing(body.data(), body.size(), listing);
	body = {};

	// Only the input is thrown away: all this side wrote is the command and
	// the ACK, and a flush of the output drops an ACK the line has not
	// carried yet (a pseudo-terminal's, on a busy machine, can lag the
	// pause), leaving the calculator to take the next command for it.
	Clock::Snooze(Timing::kAfterListing);
	fLine.Port().ClearInput();
	if (!decoded) {
		// A length that noise made too short leaves the rest of the listing
		// on its way for longer than the pause.
		fLine.DrainLine();
		return NO_ANSWER;
	}
	return OK;
}

LinkResult ServerQueries::GetFreeMem(int* freeMemory)
{
	if (LinkResult sent = SendCommand(Protocol::MEMORY, nullptr, 0); sent != OK)
		return sent;

	uint8_t reply[kMaxMemoryReply];
	SerialResult head = ReadFully(fLine.Port(), reply, kLengthBytes);
	if (head.count == 0)
		return NO_ANSWER;
	size_t length = 0;
	SerialResult read = head;
	if (head.count == kLengthBytes) {
		length = std::min(size_t(Frames::ReadLength(reply)), kMaxMemoryReply - kLengthBytes);
		read = ReadFully(fLine.Port(), reply + kLengthBytes, length);
	}
	if (head.count < kLengthBytes || read.count < length) {
		// A number cut short would be a wrong number.
		return GiveUpReply(read);
	}
	uint8_t ack = Protocol::ACK;
	if (!fLine.WriteAll(&ack, 1))
		return PORT_FAILED;

	// A reply without a number is no answer: the caller must not show a
	// figure the calculator never sent.
	int figure = 0;
	bool parsed = Frames::ParseDecimal(reply + kLengthBytes, length, &figure);
	// A figure below nothing, or above any calculator's memory, is no
	// answer to keep.
	bool sensible = parsed && figure >= 0 && int64_t(figure) <= kMostCalculatorBytes;
	if (sensible)
		*freeMemory = figure;

	// The input alone, as after a listing: the ACK must reach the calculator.
	Clock::Snooze(Timing::kAfterFreeMem);
	fLine.Port().ClearInput();
	return !parsed ? NO_ANSWER : sensible ? OK : BAD_REPLY;
}

LinkResult ServerQueries::GiveUpReply(const SerialResult& read)
{
	LinkResult result = LinkLine::Unanswered(read);
	if (result == LINE_CLOSED)
		return result;
	// The server sends a reply again until it is acknowledged, and takes
	// the next command's letter for a wrong answer meanwhile: once what is
	// still on its way is off the line, the ACK sets it free, and a server
	// that has given up already passes the byte over.
	fLine.DrainLine();
	uint8_t ack = Protocol::ACK;
	return fLine.WriteAll(&ack, 1) ? result : PORT_FAILED;
}

LinkResult ServerQueries::ExecuteCommand(std::string command)
{
	LinkResult sent = SendNamedCommand(Protocol::EXECUTE, command);
	if (sent != OK)
		return sent;
	uint8_t answer = 0;
	if (fLine.Port().Read(&answer, 1).count < 1 || answer != Protocol::ACK)
		return NOT_ACKNOWLEDGED;
	return OK;
}
