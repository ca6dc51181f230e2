// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/KermitServerLink.h"

#include "link/KermitLine.h"
#include "link/Kinds.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string_view>

namespace {

// A host command goes in one packet with block check 1: the longest
// packet's data field, less its sequence, type and check characters.
constexpr size_t kLongestCommand = Kermit::kMaxNormalLength - 3;

}  // namespace

CalculatorLink::Capabilities KermitServerLink::Can() const
{
	Capabilities can;
	can.freeMemoryInListing = true;
	can.checksums = true;
	can.stackAfterCommand = true;
	can.pathInListing = true;
	can.lineParity = true;
	can.longestCommand = kLongestCommand;
	can.longestAnswer = KermitLine::kMostAnswerBytes;
	can.pauses = Timing::kKermitServerPauses;
	return can;
}

std::string KermitServerLink::PathText(const std::vector<std::string>& path)
{
	std::string text = "{";
	for (const std::string& name : path)
		text += " " + name;
	return text + " }";
}

// The result of one exchange, with the words of the calculator's error
// packet where it sent one, and what the line showed of the cause.
LinkFailure KermitServerLink::Failure(LinkResult result) const
{
	LinkFailure failure(result);
	if (result == LinkResult::OK)
		return failure;
	if (result == LinkResult::PEER_ERROR)
		failure.words = fLink.PeerMessage();
	if (fLink.Seen().wrongParity > 0)
		failure.parityFailed = fLink.LineParity();
	failure.damagedHere = result == LinkResult::RETRIES_EXHAUSTED && fLink.Seen().refusedHere;
	return failure;
}

LinkFailure KermitServerLink::List(Listing& listing)
{
	listing = {};
	KermitDirectory directory;
	LinkResult result = fLink.List(directory);
	if (result == LinkResult::BAD_REPLY) {
		LinkFailure failure(result);
		failure.replyFault = fLink.LastListingFault();
		return failure;
	}
	if (result != LinkResult::OK)
		return Failure(result);
	for (const KermitEntry& read : directory.entries) {
		DirEntry entry;
		entry.name = read.name;
		entry.kind = read.kind;
		// The object's own size: the listing's figure counts the name too.
		// Whole bytes as XSERV's listing gives them, a half dropped.
		int64_t listed = std::llround(read.size * 2);
		int64_t object = KermitListing::ObjectNibbles(read);
		entry.nibbles = int32_t(std::min<int64_t>(object, INT32_MAX));
		entry.size = int32_t(std::min<int64_t>(object / 2, INT32_MAX));
		if (listed != object)
			entry.listedNibbles = int32_t(std::min<int64_t>(listed, INT32_MAX));
		entry.kindBytes = Kinds::BytesOfWords(read.kindWords);
		entry.checksum = read.checksum;
		listing.entries.push_back(std::move(entry));
	}
	listing.freeMemory = int64_t(directory.freeBytes);
	listing.path = PathText(directory.path);
	return LinkResult::OK;
}

LinkFailure KermitServerLink::FreeMemory(int64_t& bytes)
{
	Listing listing;
	LinkFailure result = List(listing);
	if (result.Ok() && listing.freeMemory)
		bytes = *listing.freeMemory;
	return result;
}

LinkFailure KermitServerLink::Run(const std::string& line, std::optional<std::string>* stack)
{
	if (stack)
		stack->reset();
	if (line.size() > kLongestCommand)
		return LinkResult::NAME_TOO_LONG;
	std::string answer;
	LinkResult result = fLink.Execute(line, answer);
	if (result == LinkResult::BAD_REPLY && fLink.AnswerTooLong()) {
		LinkFailure failure(result);
		failure.replyFault = ListingFault{0, ListingFault::What::TooLong};
		return failure;
	}
	if (result == LinkResult::COMMAND_FAILED)
		return {result, std::move(answer)};
	if (result == LinkResult::OK && stack)
		*stack = std::move(answer);
	// The calculator's cancel comes as an error packet (PEER_ERROR, its
	// words kept); CANCELLED is always our own stop.
	return Failure(result);
}

LinkFailure KermitServerLink::Put(PositionIO& file, const std::string& name)
{
	return Failure(fLink.Put(file, std::string_view(name)));
}

LinkFailure KermitServerLink::Get(const std::string& name, PositionIO& into)
{
	return Failure(fLink.Get(std::string_view(name), into));
}

void KermitServerLink::Observe(LinkObserver* observer, std::stop_token stop)
{
	fLink.Observe(observer, std::move(stop));
}
