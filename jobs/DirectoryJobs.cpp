// SPDX-License-Identifier: GPL-3.0-or-later
// The directory jobs: the listing, entering and leaving directories,
// deleting variables and a typed command line.
#include "jobs/DirectoryJobs.h"

#include "jobs/CalculatorOps.h"
#include "jobs/JobState.h"
#include "jobs/SendNames.h"
#include "link/CalculatorLink.h"
#include "objects/Charset.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cassert>
#include <climits>

namespace {

// The names of the rows, as a question shows them.
std::vector<std::string> NamesOf(const std::vector<DirEntry>& items)
{
	std::vector<std::string> names;
	for (const DirEntry& item : items)
		names.push_back(Charset::ToUtf8(item.name));
	return names;
}

// "HOME/DEV" for the calculator's "{ HOME DEV }"; empty for what is no
// such list.
std::string PathOfList(const std::string& list)
{
	if (list.size() < 2 || list.front() != '{' || list.back() != '}')
		return {};
	std::string text;
	size_t at = 1;
	while (at < list.size() - 1) {
		size_t end = list.find(' ', at);
		if (end == std::string::npos || end > list.size() - 1)
			end = list.size() - 1;
		if (end > at)
			text += (text.empty() ? "" : "/") + Charset::ToUtf8(list.substr(at, end - at));
		at = end + 1;
	}
	return text;
}

// The calculator's words for a command it refused, as a line to show.
std::string SaidLine(const LinkFailure& failure)
{
	const std::string& words = failure.words;
	return words.empty() ? std::string() : "\nThe calculator said: " + JobState::CalculatorText(words);
}

// Whether a command's failure leaves open whether the calculator ran it:
// its answer lost or cut off, not its refusal.
bool AnswerLost(LinkResult result)
{
	switch (result) {
		case LinkResult::OK:
		case LinkResult::COMMAND_FAILED:
		case LinkResult::PEER_ERROR:
		case LinkResult::NAME_TOO_LONG:
		case LinkResult::NOT_ACKNOWLEDGED:
			return false;
		default: return true;
	}
}

// Where the calculator stands, read again where its listing names the
// path: the names below HOME; nullopt when it cannot be told.
std::optional<std::vector<std::string>> PathReadAgain(JobState& state)
{
	if (!state.link->Can().pathInListing)
		return std::nullopt;
	CalculatorLink::Listing read;
	if (state.link->List(read) != LinkResult::OK || !read.path)
		return std::nullopt;
	const std::string& list = *read.path;
	if (list.size() < 2 || list.front() != '{' || list.back() != '}')
		return std::nullopt;
	std::vector<std::string> names;
	for (size_t at = 1; at < list.size() - 1;) {
		size_t end = std::min(list.find(' ', at), list.size() - 1);
		if (end > at)
			names.push_back(list.substr(at, end - at));
		at = end + 1;
	}
	if (names.empty() || names.front() != "HOME")
		return std::nullopt;
	names.erase(names.begin());
	return names;
}

// After a command whose answer was lost: the path read again and taken as
// the program's, and the line that says where the calculator stands (or
// that it could not be told).
std::string StandsLine(JobState& state)
{
	std::optional<std::vector<std::string>> path = PathReadAgain(state);
	if (!path)
		return "\nThe calculator's answer was lost; where it stands could not be read.";
	state.path = *path;
	return "\nThe calculator's answer was lost; it stands in " + state.PathText() + ".";
}

// Whether the current directory, read again, lacks `name`; false when it
// could not be read.
bool GoneFromListing(JobState& state, const std::string& name)
{
	CalculatorLink::Listing read;
	if (state.link->List(read) != LinkResult::OK)
		return false;
	return std::none_of(read.entries.begin(), read.entries.end(), [&](const DirEntry& entry) { return entry.name == name; });
}

// Why a variable the calculator still lists after its delete is there: the
// calculator's own words where it gave them, else the likely reason.
std::string NotDeletedLine(const DirEntry& item, std::string words)
{
	const std::string name = Charset::ToUtf8(item.name);
	constexpr std::string_view kErrorPrefix = "Error: ";
	if (words.rfind(kErrorPrefix, 0) == 0)
		words.erase(0, kErrorPrefix.size());
	if (!words.empty())
		return name + " was not deleted: the calculator said \"" + Charset::ToUtf8(words) + "\".";
	if (IsDirectory(item))
		return name + " was not deleted: a directory with variables in it cannot be purged. Delete what it holds first.";
	return name + " was not deleted: the calculator still lists it.";
}

}  // namespace

namespace DirectoryJobs {

JobTypes::Listing ReadDir(JobState& state, const std::function<void(const JobTypes::Listing&)>& show)
{
	assert(state.OnJobThread());
	state.problems = 0;
	JobTypes::Listing listing;
	std::unique_ptr<BusyNotice> notice = state.dialogue.ShowBusy(Busy::ReadingDirectory);
	CalculatorLink::Listing read;
	if (LinkFailure result = state.link->List(read); !result.Ok()) {
		state.left.reset();
		listing.entries.clear();
		state.Problem("Can't read directory.\n" + state.ReadFailureAdvice(result)
				+ (result == LinkResult::LINE_CLOSED ? "\nThe calculator's line was closed." : ""),
			Concern::NotServing);
		listing.outcome.status = Outcome::Status::Failed;
		return listing;
	}
	listing.entries = std::move(read.entries);
	Clock::Snooze(state.link->Can().pauses.beforeFillingList);
	listing.path = state.PathText();
	// Where the calculator tells its path, its own word is shown.
	if (read.path && !PathOfList(*read.path).empty())
		listing.path = PathOfList(*read.path);
	listing.select = state.left;
	state.left.reset();
	// A failed query keeps the figure of the last read that told it.
	std::optional<int64_t> freeMemory = read.freeMemory;
	if (!state.link->Can().freeMemoryInListing) {
		int64_t asked = 0;
		LinkFailure said = state.link->FreeMemory(asked);
		if (said == LinkResult::OK)
			freeMemory = asked;
		else if (said == LinkResult::BAD_REPLY)
			state.Problem("The calculator's free memory figure makes no sense (below nothing, or more than any "
				"calculator's memory); it is not shown.");
	}
	if (freeMemory)
		state.SetFreeMemory(int(std::clamp<int64_t>(*freeMemory, INT_MIN, INT_MAX)));
	listing.freeMemory = state.FreeMemory();
	if (show)
		show(listing);
	return listing;
}

Outcome EnterDir(JobState& state, const DirEntry& item)
{
	assert(state.OnJobThread());
	// The calculator evaluates a directory's name by entering it. Refused,
	// it stayed where it was: said so, and read again either way, so the
	// list shows where the calculator really stands.
	// A name the command line would read as more than the name (a space,
	// a word of the calculator's) is not sent: it would run as a command.
	SendNames::Refusal refusal;
	std::optional<SendNames::CheckedName> name = SendNames::Checked(item.name, &refusal);
	if (!name)
		return Outcome::Failure("Could not enter the directory " + Charset::ToUtf8(item.name)
			+ ".\nThe calculator could not name it in a command, because " + refusal.why + "; nothing was sent.");
	Outcome outcome;
	const std::vector<std::string> before = state.path;
	LinkFailure result = CalculatorOps::Enter(*state.link, *name);
	if (result.Ok()) {
		state.path.push_back(item.name);
	} else if (AnswerLost(result.code) && state.link->Can().pathInListing) {
		// It may have run: the calculator's own path says.
		std::string stands = StandsLine(state);
		std::vector<std::string> entered = before;
		entered.push_back(item.name);
		if (state.path != entered)
			outcome = Outcome::Failure("Could not enter the directory " + Charset::ToUtf8(item.name) + "." + stands);
	} else {
		outcome = Outcome::Failure("Could not enter the directory " + Charset::ToUtf8(item.name)
			+ ".\nThe calculator did not take the command; it is still in the directory shown."
			+ SaidLine(result));
	}
	outcome.readAgain = true;
	return outcome;
}

Outcome ParentDir(JobState& state)
{
	assert(state.OnJobThread());
	Outcome outcome;
	const std::vector<std::string> before = state.path;
	LinkFailure result = CalculatorOps::Up(*state.link);
	if (!result.Ok() && AnswerLost(result.code) && state.link->Can().pathInListing) {
		std::string stands = StandsLine(state);
		std::vector<std::string> up = before;
		if (!up.empty())
			up.pop_back();
		if (state.path == up && !before.empty())
			state.left = before.back();
		else
			outcome = Outcome::Failure("Could not go to the parent directory." + stands);
	} else if (!result.Ok())
		outcome = Outcome::Failure("Could not go to the parent directory.\nThe calculator did not take the command; "
								   "it is still in the directory shown.");
	else if (!state.path.empty()) {
		state.left = state.path.back();
		state.path.pop_back();
	}
	outcome.readAgain = true;
	return outcome;
}

// The names of `items` as a command line may carry them; the failure that
// deletes nothing when the rule refuses one. The name goes to the
// calculator in a command line: one the rule refuses (a quote, an
// operator) would run as more than the name.
std::optional<Outcome> CheckedNames(const std::vector<DirEntry>& items, std::vector<SendNames::QuotableName>& names)
{
	for (const DirEntry& item : items) {
		SendNames::Refusal refusal;
		std::optional<SendNames::CheckedName> name = SendNames::Checked(item.name, &refusal);
		if (!name)
			return Outcome::Failure("Could not delete file.\n" + Charset::ToUtf8(item.name)
				+ ": the calculator could not name it back in a command, because " + refusal.why
				+ "; nothing was deleted.");
		names.push_back(*name);
	}
	return std::nullopt;
}

// The first `tried` of `items` that are still there after their PURGE, or
// that the calculator refused (`refusals`), a line each. A calculator that
// takes the command may still refuse the purge (a directory with variables
// in it): only the listing tells, so it is read again whatever the
// settings say, and a name still there is the job's failure.
std::string NotDeleted(JobState& state, const std::vector<DirEntry>& items, size_t tried,
	const std::vector<std::string>& refusals)
{
	Clock::Snooze(state.link->Can().pauses.afterDelete);
	CalculatorLink::Listing after;
	bool listed = state.link->List(after) == LinkResult::OK;
	std::string kept;
	for (size_t k = 0; k < tried; k++) {
		bool there = listed && std::any_of(after.entries.begin(), after.entries.end(),
			[&](const DirEntry& entry) { return entry.name == items[k].name; });
		if (there || !refusals[k].empty())
			kept += (kept.empty() ? "" : "\n") + NotDeletedLine(items[k], refusals[k]);
	}
	return kept;
}

Outcome Delete(JobState& state, const JobTypes::DeleteInput& input)
{
	assert(state.OnJobThread());
	const std::vector<DirEntry>& items = input.items;
	if (items.empty())
		return Outcome::Failure({}, Concern::NothingSelected);
	std::vector<SendNames::QuotableName> names;
	if (std::optional<Outcome> refused = CheckedNames(items, names))
		return *refused;
	// Several selected rows are all deleted, after one question.
	if (input.ask && !state.dialogue.ConfirmDelete(NamesOf(items)))
		return Outcome::Cancel();
	Outcome outcome;
	bool deleted = false;
	// The calculator's words for each PURGE it answered with an error.
	std::vector<std::string> refusals(items.size());
	size_t tried = 0;
	for (size_t k = 0; k < items.size(); k++) {
		const DirEntry& item = items[k];
		if (deleted)
			Clock::Snooze(state.link->Can().pauses.betweenDeletes);
		bool named = false;
		LinkFailure purged = CalculatorOps::Delete(*state.link, names[k], &named);
		if (!named)
			purged = LinkResult::OK;
		// The answer to PURGE lost: whether it ran, the listing says.
		if (named && purged != LinkResult::OK && AnswerLost(purged.code) && state.link->Can().pathInListing
			&& GoneFromListing(state, item.name))
			purged = LinkResult::OK;
		if (!named || (purged != LinkResult::OK && purged != LinkResult::COMMAND_FAILED)) {
			outcome = Outcome::Failure(items.size() == 1
					? std::string("Could not delete file.")
					: "Could not delete file.\n" + Charset::ToUtf8(item.name) + " is still there.");
			// What was deleted before is shown gone.
			if (!deleted)
				return outcome;
			break;
		}
		// Refused with the calculator's own words: the next name goes on
		// its stack above this one, and the next PURGE takes that.
		if (purged == LinkResult::COMMAND_FAILED)
			refusals[k] = purged.words;
		deleted = true;
		tried = k + 1;
	}
	std::string kept = NotDeleted(state, items, tried, refusals);
	if (!kept.empty())
		outcome = Outcome::Failure(outcome.text.empty() ? kept : outcome.text + "\n" + kept);
	outcome.readAgain = input.readAfter;
	return outcome;
}

JobTypes::ExecuteOutcome Execute(JobState& state, const std::string& command, bool readAfter)
{
	using Result = JobTypes::ExecuteOutcome;
	auto failure = [](std::string text, Concern concern) {
		Result outcome;
		static_cast<Outcome&>(outcome) = Outcome::Failure(std::move(text), concern);
		return outcome;
	};
	assert(state.OnJobThread());
	// Typed text is UTF-8; the calculator reads its own character set.
	std::string bytes;
	if (!Charset::FromUtf8(command, bytes))
		return failure("Command execution failed!\nThe calculator has no character for some of what was "
								"typed; nothing was sent.",
			Concern::CommandRefused);
	const size_t longest = state.link->Can().longestCommand;
	if (bytes.size() > longest)
		return failure("Command execution failed!\nThe calculator takes a command line of at most "
				+ std::to_string(longest) + " characters; nothing was sent.",
			Concern::CommandRefused);
	std::unique_ptr<BusyNotice> notice = state.dialogue.ShowBusy(Busy::ExecutingCommand);
	std::optional<std::string> stack;
	LinkFailure result = CalculatorOps::Run(*state.link, bytes, &stack);
	notice.reset();
	// The two typed commands whose directory the program can follow.
	if (result == LinkResult::OK && bytes == "HOME")
		state.path.clear();
	else if (result == LinkResult::OK && bytes == "UPDIR" && !state.path.empty())
		state.path.pop_back();
	if (result == LinkResult::BAD_REPLY && result.replyFault)
		return failure("Command execution failed!\n" + state.ReadFailureAdvice(result), Concern::CommandRefused);
	if (!result.Ok() && AnswerLost(result.code) && state.link->Can().pathInListing) {
		// It may have run, and moved the calculator: its path read again.
		Result lost = failure("Command execution failed!" + StandsLine(state), Concern::CommandRefused);
		lost.readAgain = readAfter;
		return lost;
	}
	if (result != LinkResult::OK)
		return failure("Command execution failed!" + SaidLine(result), Concern::CommandRefused);
	Result outcome;
	if (stack) {
		// Lines apart by LF, as the front ends show them.
		std::string lines;
		for (size_t i = 0; i < stack->size(); i++) {
			if ((*stack)[i] != '\r' || i + 1 >= stack->size() || (*stack)[i + 1] != '\n')
				lines += (*stack)[i];
		}
		outcome.stack = Charset::ToUtf8(lines);
	}
	if (readAfter) {
		// The command may have changed the directory: as after a delete.
		Clock::Snooze(state.link->Can().pauses.afterDelete);
		outcome.readAgain = true;
	}
	return outcome;
}

}  // namespace DirectoryJobs
