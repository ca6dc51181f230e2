// SPDX-License-Identifier: GPL-3.0-or-later
// What one call of a CalculatorLink ends with, whole: the code, the
// calculator's own words when it gave any, and whether the calculator itself
// stopped the exchange (a CANCELLED that is not the person's stop). The code
// is OK when nothing failed; nothing needs asking of the link afterwards.
#pragma once

#include "link/LineParity.h"
#include "link/LinkResult.h"
#include "link/ListingFault.h"

#include <optional>
#include <string>
#include <utility>

struct LinkFailure {
	LinkResult code = LinkResult::OK;
	// The calculator's words with a PEER_ERROR or COMMAND_FAILED ("Error:
	// Undefined Name"), in its own bytes; empty when it gave none.
	std::string words;
	// CANCELLED by the calculator (its CAN), not by the stop token.
	bool byCalculator = false;
	// Why a BAD_REPLY was refused, where the link can tell: a listing's
	// line and what is wrong with it, or TooLong (line 0) for an answer
	// longer than any calculator sends.
	std::optional<ListingFault> replyFault;
	// Bytes came that failed the check of this parity, the line's as set
	// here: the calculator uses another (or none), the likely cause.
	std::optional<LineParity> parityFailed;
	// RETRIES_EXHAUSTED while receiving: what the calculator sent kept
	// arriving damaged and this side asked for it again until its tries ran
	// out; the calculator refused nothing.
	bool damagedHere = false;

	LinkFailure() = default;
	// A code alone: no words, not the calculator's stop.
	LinkFailure(LinkResult code) : code(code) {}
	LinkFailure(LinkResult code, std::string words, bool byCalculator = false)
		: code(code), words(std::move(words)), byCalculator(byCalculator)
	{
	}

	bool Ok() const { return code == LinkResult::OK; }
	// A cancel that came from the person's stop, not from the calculator.
	bool StoppedHere() const { return code == LinkResult::CANCELLED && !byCalculator; }
	friend bool operator==(const LinkFailure& failure, LinkResult code) { return failure.code == code; }
};
