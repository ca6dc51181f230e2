// SPDX-License-Identifier: GPL-3.0-or-later
// XModem block transfers in both directions, and the put and get commands
// that start them.
#pragma once

#include "link/LinkResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class LinkLine;
class PositionIO;
class ServerQueries;

class BlockTransfer {
public:
	BlockTransfer(LinkLine& line, ServerQueries& queries) : fLine(line), fQueries(queries) {}
	BlockTransfer(const BlockTransfer&) = delete;
	BlockTransfer& operator=(const BlockTransfer&) = delete;

	LinkResult XSend(PositionIO& stream);
	LinkResult XRecv(PositionIO& stream);
	LinkResult Put(PositionIO& file, std::string name);
	LinkResult Get(PositionIO& stream, std::string name);

	// Whether the last transfer that ended CANCELLED was cancelled by the
	// calculator's CAN (true) or by the user's stop (false).
	bool CancelledByCalculator() const { return fCancelledByCalculator; }
	// Whether the last Get ended RETRIES_EXHAUSTED in its receive: what the
	// calculator sent kept coming damaged and this side asked for it again
	// until its tries ran out (the calculator refused nothing).
	bool RefusedHere() const { return fRefusedHere; }

	// The limit of every retry loop.
	static constexpr int32_t kMaxRetries = 10;

private:
	// The put or get command for `name`, repeated until the calculator
	// takes it; CANCELLED, with nothing sent, once the stop was asked for.
	LinkResult Announce(char letter, const std::string& name);
	// Whether a sender takes the receiver's request: 'C', NAK, and 'D'
	// until it was passed over.
	bool Chooses(uint8_t request) const;
	std::chrono::microseconds BlockAnswerTimeout(size_t wireSize) const;
	// A transfer that ended with `result`, cancelled on the calculator's
	// side when this side gave up on it.
	LinkResult GiveUp(LinkResult result);
	// The other side's cancel: the rest of it is taken off the line.
	LinkResult Cancelled();
	// Sends (a frame, an EOT) until the calculator answers ACK: NO_ANSWER
	// when it says nothing, RETRIES_EXHAUSTED when it answered otherwise
	// more than kMaxRetries times; a failing send ends it with its result.
	LinkResult RepeatUntilAcknowledged(const std::function<LinkResult()>& send);

	// The sender's opening: the receiver's request of a mode (NAK, 'C',
	// 'D'), read into `request`.
	LinkResult AwaitRequest(uint8_t& request);
	// One block, its header and check written around its data, sent until
	// it is acknowledged; `refused` set once the receiver answered it
	// otherwise.
	LinkResult SendBlock(uint8_t* block, size_t wireSize, bool& refused);

	// The receiver's opening: NAK until the sender's first header byte (a
	// block's, EOT or CAN) comes; OK with it in `header`.
	LinkResult OpenReceive(uint8_t& header);
	// The rest of the block whose header byte is block[0], read into the
	// receive buffer `block` and checked against the number expected: the
	// block taken, or the one stored last sent again, or neither (damaged,
	// cut short, out of order, or no block at all); `ended` when the line
	// or the stop ended the receive. `lateTrailing` counts the bytes after
	// a 1K block that had not come yet.
	struct BlockRead {
		std::optional<LinkResult> ended;
		size_t size = 0;
		bool accepted = false;
		bool repeat = false;
	};
	BlockRead ReadBlock(uint8_t* block, uint8_t expected, bool stored, size_t& lateTrailing);

	LinkLine& fLine;
	ServerQueries& fQueries;
	// Set once a calculator refused every sending of the first block of a
	// 'D' transfer; from then on 'D' is passed over, for the rest of the run.
	bool fPassOverHP1K = false;
	bool fCancelledByCalculator = false;
	bool fRefusedHere = false;
};
