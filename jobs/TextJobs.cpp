// SPDX-License-Identifier: GPL-3.0-or-later
// Programs as text files, both ways. The server moves only binary objects,
// but it runs any command line, so the calculator itself turns an object
// into its text (→STR into a temporary string variable, which is then
// received) and a text back into an object (a string sent under a temporary
// name, then STR→; when the calculator cannot compile it, the line catches
// the error and keeps the calculator's message in a second temporary, which
// is received and removed as well). Every way out of either job, a failure
// or the person's abort included, leaves no temporary variable behind that
// this program can remove; one that stays is named in an alert.
#include "jobs/TextJobs.h"

#include "jobs/CalculatorCommands.h"
#include "jobs/CalculatorOps.h"
#include "jobs/JobState.h"
#include "jobs/LocalFiles.h"
#include "jobs/ObjectJobs.h"
#include "jobs/SendNames.h"
#include "jobs/XferProgress.h"
#include "link/CalculatorLink.h"
#include "objects/Charset.h"
#include "objects/Object.h"
#include "objects/TextForm.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cassert>
#include <functional>

namespace {

// The longest text a string object's five-nibble length field can count.
constexpr size_t kMaxStringLength = (0xFFFFF - 5) / 2;

bool IsString(const DirEntry& entry)
{
	if (entry.kindBytes != 0)
		return objects::KindOfListingBytes(uint8_t(entry.kindBytes), uint8_t(entry.kindBytes >> 8))
			== objects::Kind::String;
	return entry.kind == ObjectKind::String;
}

const DirEntry* FindEntry(const std::vector<DirEntry>& listing, const std::string& name)
{
	auto found = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == name; });
	return found == listing.end() ? nullptr : &*found;
}

std::vector<std::string> NamesOf(const std::vector<DirEntry>& listing)
{
	std::vector<std::string> names;
	for (const DirEntry& entry : listing)
		names.push_back(entry.name);
	return names;
}

std::optional<std::vector<DirEntry>> ListingNow(JobState& state)
{
	CalculatorLink::Listing listing;
	if (state.link->List(listing) != LinkResult::OK)
		return std::nullopt;
	return std::move(listing.entries);
}

void RemoveTemporary(JobState& state, const std::string& temporary)
{
	std::optional<std::vector<DirEntry>> listing = ListingNow(state);
	if (listing && !FindEntry(*listing, temporary))
		return;
	// Purged also when the directory could not be read: the command costs
	// nothing when there is no such variable.
	if (std::optional<SendNames::CheckedName> name = SendNames::Checked(temporary))
		CalculatorOps::Purge(*state.link, *name);
	listing = ListingNow(state);
	if (listing && !FindEntry(*listing, temporary))
		return;
	state.Problem("The temporary variable " + Charset::ToUtf8(temporary)
			+ " may still be in the calculator's current directory; delete it there.");
}

// The characters of the string variable `name`, received; nullopt when it
// does not arrive as a string. For the calculator's short messages: at most
// kLongestMessage of them are kept.
std::optional<std::string> ReceiveString(JobState& state, const std::string& name)
{
	constexpr size_t kLongestMessage = 200;
	DynamicMemoryStream received;
	if (state.link->Get(name, received) != LinkResult::OK)
		return std::nullopt;
	std::optional<std::string> bytes = TextForm::StringOfFile(received.Data());
	if (bytes && bytes->size() > kLongestMessage)
		bytes->resize(kLongestMessage);
	return bytes;
}

// What one text receive came to.
enum class TextStep {
	Got,      // the text is in hand
	Skipped,  // a problem told; the next variable may follow
	Stopped,  // the person's abort, or a line that cannot go on
};

// The temporary string `text` that a decompile of the variable shown as
// `shown` made, received under the open progress window (which closes)
// into `bytes`, and removed.
TextStep ReceiveString(JobState& state, const std::string& shown, const DirEntry& text, std::string& bytes)
{
	const std::string& temporary = text.name;
	state.window->SetTotal(0, text.size);
	state.window->SetCurrent(0, text.size);
	DynamicMemoryStream received;
	// No more than the string's listed size: memory stays bounded whatever
	// the calculator sends.
	ObjectJobs::BoundedWriter bounded(received, ObjectJobs::MostBytesOf(text));
	LinkFailure result = state.link->Get(temporary, bounded);
	// The stop is over with the progress window; the temporary goes after
	// an abort too.
	state.CloseProgress();
	RemoveTemporary(state, temporary);
	if (bounded.Overflowed()) {
		state.Problem("Can't receive " + shown + " as text: " + ObjectJobs::OverflowCause(text, bounded.Limit())
			+ ".");
		return TextStep::Skipped;
	}
	if (result == LinkResult::CANCELLED)
		return TextStep::Stopped;
	if (result != LinkResult::OK) {
		state.Problem("Error transferring file!");
		return TextStep::Skipped;
	}
	std::optional<std::string> string = TextForm::StringOfFile(received.Data());
	if (!string) {
		state.Problem("Can't receive " + shown + " as text: what the calculator sent is no string.");
		return TextStep::Skipped;
	}
	bytes = std::move(*string);
	return TextStep::Got;
}

// `item` turned into its text by the calculator (→STR into a temporary
// string), received into `bytes` (the calculator's characters) under a
// progress window of kind `what` (`trail` its label), and the temporary removed. `beforeRun`
// is asked once the command is known to fit, before anything is sent;
// false from it stops.
TextStep ReceiveText(JobState& state, const DirEntry& item, Transfer what, const std::string& trail,
	std::string& bytes, const std::function<bool()>& beforeRun = {})
{
	const std::string shown = Charset::ToUtf8(item.name);
	// The name goes to the calculator in a command line.
	SendNames::Refusal refusal;
	std::optional<SendNames::CheckedName> checked = SendNames::Checked(item.name, &refusal);
	if (!checked) {
		state.Problem("Can't receive " + shown + " as text: the calculator could not name it back in a command, "
			"because " + refusal.why + "; nothing was sent. A plain receive still takes it.");
		return TextStep::Skipped;
	}
	const SendNames::QuotableName quotable = *checked;
	std::optional<std::vector<DirEntry>> before = ListingNow(state);
	if (!before) {
		state.Problem("Can't read directory.\n" + state.StartServerAdvice(), Concern::NotServing);
		return TextStep::Stopped;
	}
	const SendNames::CheckedName checkedTemporary = CalculatorCommands::TemporaryName(NamesOf(*before));
	const std::string& temporary = checkedTemporary.Bytes();
	if (!CalculatorOps::DecompileFits(*state.link, quotable, checkedTemporary)) {
		state.Problem("Can't receive " + shown + " as text: its name is too long for the command that turns it into text.");
		return TextStep::Skipped;
	}
	if (beforeRun && !beforeRun())
		return TextStep::Stopped;

	state.OpenProgress(what);
	state.window->SetCurrentTrailLabel(trail);
	LinkFailure result = CalculatorOps::Decompile(*state.link, quotable, checkedTemporary);
	std::optional<std::vector<DirEntry>> after = result == LinkResult::OK ? ListingNow(state) : std::nullopt;
	const DirEntry* text = after ? FindEntry(*after, temporary) : nullptr;
	if (text == nullptr || !IsString(*text)) {
		state.CloseProgress();
		if (result != LinkResult::OK)
			state.Problem("Can't receive " + shown + " as text: the calculator did not take the command.");
		else if (!after)
			state.Problem("Can't read directory.\n" + state.StartServerAdvice(), Concern::NotServing);
		else
			state.Problem("The calculator could not turn " + shown + " into text; its stack may show why.");
		// A temporary that is there but holds no string is ours all the same.
		RemoveTemporary(state, temporary);
		return TextStep::Skipped;
	}
	return ReceiveString(state, shown, *text, bytes);
}

bool ReceiveOneText(JobState& state, const DirEntry& item, const std::string& directory, const std::string& name,
	bool utf8, bool replace)
{
	LocalFiles::Receiving target(directory, name);
	bool writable = true;
	std::string bytes;
	TextStep step = ReceiveText(state, item, Transfer::Receive, name, bytes, [&] {
		writable = target.Create(replace);
		return writable;
	});
	if (!writable) {
		state.Problem("Can't write the specified file!");
		return false;
	}
	if (step != TextStep::Got)
		return step == TextStep::Skipped;
	std::string written = utf8 ? TextForm::ToUtf8(bytes) : TextForm::ToPublished(bytes);
	if (target.File().Write(written.data(), written.size()) != ssize_t(written.size()) || !target.Commit(replace)) {
		state.Problem("Can't write the specified file!");
		return false;
	}
	return true;
}

}  // namespace

namespace TextJobs {

// Receiving as text: the panels are Receive's (HPApp.cpp), with ".txt".

std::optional<std::string> TextForLook(JobState& state, const DirEntry& item, bool& stopped)
{
	std::string bytes;
	TextStep step = ReceiveText(state, item, Transfer::Look, Charset::ToUtf8(item.name), bytes);
	stopped = step == TextStep::Stopped;
	if (step != TextStep::Got)
		return std::nullopt;
	return bytes;
}

Outcome ReceiveTexts(JobState& state, const JobTypes::ReceiveInput& input)
{
	const std::vector<DirEntry>& selected = input.items;
	bool stopped = false;
	if (input.name) {
		stopped = !ReceiveOneText(state, selected.front(), input.directory, *input.name, input.utf8, true);
	} else {
		for (size_t k = 0; k < selected.size() && !stopped; k++) {
			if (k > 0)
				Clock::Snooze(state.link->Can().pauses.betweenVariables);
			// Several rows into one folder: a file there is not overwritten.
			stopped = !ReceiveOneText(state, selected[k], input.directory,
				LocalFiles::SafeFileName(Charset::ToUtf8(selected[k].name)) + ".txt", input.utf8, false);
		}
	}
	Outcome outcome;
	if (state.problems > 0)
		outcome.status = JobStatus::Failed;
	else if (stopped)
		outcome.status = JobStatus::Cancelled;
	return outcome;
}

// Sending a text.

bool StartsAsText(const std::string& path)
{
	FileStream file;
	int64_t size = 0;
	if (!LocalFiles::OpenForReading(path, file, size))
		return false;
	// A byte order mark and the five characters of the header.
	char head[8] = {};
	ssize_t got = file.ReadAt(0, head, sizeof head);
	return got > 0 && TextForm::HasPublishedHeader(std::string_view(head, size_t(got)));
}

std::optional<bool> CompileTexts(JobState& state, const JobTypes::SendInput& input, std::optional<bool>& asked)
{
	if (input.text != JobTypes::TextMode::Asked)
		return input.text != JobTypes::TextMode::Raw;
	if (input.compileAnswer)
		return *input.compileAnswer;
	bool anyText = false;
	for (size_t i = 0; !anyText && i < input.files.size(); i++)
		anyText = StartsAsText(input.files[i]);
	// Without a text among the files the answer does not matter yet.
	if (!anyText)
		return false;
	// Cancel, Escape and a closed window send nothing and keep no answer.
	std::optional<bool> answer = state.dialogue.AskCompile();
	if (answer)
		asked = *answer;
	return answer;
}

std::optional<std::vector<uint8_t>> PrepareText(JobState& state, const std::string& path, const std::string& shownName)
{
	FileStream file;
	int64_t size = 0;
	if (!LocalFiles::OpenForReading(path, file, size)) {
		state.Problem("Error reading file: " + shownName);
		return std::nullopt;
	}
	// A text longer than the longest string has no way to the calculator;
	// its form takes up to four bytes a character.
	if (size > int64_t(kMaxStringLength) * 4) {
		state.Problem("Can't send " + shownName + ": it is too long for a string on the calculator; nothing was sent.");
		return std::nullopt;
	}
	std::string text(size_t(size), '\0');
	if (file.ReadAt(0, text.data(), text.size()) != ssize_t(text.size())) {
		state.Problem("Error reading file: " + shownName);
		return std::nullopt;
	}
	return PrepareTextOf(state, text, shownName);
}

std::optional<std::vector<uint8_t>> PrepareTextOf(JobState& state, const std::string& text,
	const std::string& shownName)
{
	if (text.size() > size_t(kMaxStringLength) * 4) {
		state.Problem("Can't send " + shownName + ": it is too long for a string on the calculator; nothing was sent.");
		return std::nullopt;
	}
	std::string bytes;
	TextForm::TextError error;
	if (!TextForm::FromText(text, bytes, error)) {
		state.Problem("Can't send " + shownName + ": " + error.Message() + ".\nNothing was sent.");
		return std::nullopt;
	}
	if (bytes.size() > kMaxStringLength) {
		state.Problem("Can't send " + shownName + ": it is too long for a string on the calculator; nothing was sent.");
		return std::nullopt;
	}
	return TextForm::StringFile(bytes);
}

// What the listing after a compile line says of it: the calculator's
// error kept, the temporary left by an error the line did not catch, or
// the variable made, and of what kind.
static JobStatus Compiled(JobState& state, const std::vector<DirEntry>& after, const std::string& name,
	const SendNames::CheckedName& checkedTemporary, const SendNames::CheckedName& checkedError,
	const std::string& shownName, std::optional<std::string>* calculatorMessage)
{
	const std::string shownAs = Charset::ToUtf8(name);
	const std::string& temporary = checkedTemporary.Bytes();
	if (const DirEntry* error = FindEntry(after, checkedError.Bytes())) {
		// The line caught the calculator's error and kept its message.
		std::optional<std::string> message = IsString(*error) ? ReceiveString(state, checkedError.Bytes())
															  : std::nullopt;
		RemoveTemporary(state, checkedError.Bytes());
		if (FindEntry(after, temporary))
			RemoveTemporary(state, temporary);
		if (message && calculatorMessage)
			*calculatorMessage = *message;
		state.Problem("The calculator could not compile " + shownName + ": "
				+ (message ? Charset::ToUtf8(*message) : std::string("its message could not be read")) + ".\n"
				+ "Nothing was stored as " + shownAs + ".");
		return JobStatus::Failed;
	}
	if (FindEntry(after, temporary)) {
		// The line stopped before its own purge of the temporary, with an
		// error it did not catch.
		RemoveTemporary(state, temporary);
		state.Problem("The calculator could not compile " + shownName + "; its stack may show why.\n"
				+ "Nothing was stored as " + shownAs + ".");
		return JobStatus::Failed;
	}
	const DirEntry* made = FindEntry(after, name);
	if (made == nullptr) {
		state.Problem("The calculator compiled " + shownName + " but holds no " + shownAs
			+ " afterwards; its stack may show why.");
		return JobStatus::Failed;
	}
	if (IsString(*made)) {
		state.Problem(shownAs + " is a string on the calculator: the text of " + shownName
				+ " compiled to a string, not to a program or another object.");
		return JobStatus::Failed;
	}
	return JobStatus::Done;
}

JobStatus SendText(JobState& state, const std::vector<uint8_t>& stringFile, const std::string& name,
	const std::string& shownName, std::optional<std::string>* calculatorMessage)
{
	const std::string shownAs = Charset::ToUtf8(name);
	std::optional<std::vector<DirEntry>> before = ListingNow(state);
	if (!before) {
		state.Problem("Can't read directory.\n" + state.StartServerAdvice(), Concern::NotServing);
		return JobStatus::Failed;
	}
	if (const DirEntry* existing = FindEntry(*before, name); existing && existing->kind == ObjectKind::Directory) {
		state.Problem("Can't send " + shownName + " as " + shownAs + ": the calculator has a directory of that name.");
		return JobStatus::Failed;
	}
	// Sent only under a name the send rule took (Send); said again here so
	// that no other name can reach the line.
	std::optional<SendNames::CheckedName> checkedName = SendNames::Checked(name);
	if (!checkedName) {
		state.Problem("Can't send " + shownName + " as " + shownAs + ": the calculator could not name it back in a command.");
		return JobStatus::Failed;
	}
	const std::vector<std::string> taken = NamesOf(*before);
	const SendNames::CheckedName checkedTemporary = CalculatorCommands::TemporaryName(taken);
	const SendNames::CheckedName checkedError = CalculatorCommands::ErrorName(taken);
	const std::string& temporary = checkedTemporary.Bytes();
	if (!CalculatorOps::CompileFits(*state.link, checkedTemporary, *checkedName, checkedError)) {
		state.Problem("Can't send " + shownName + " as " + shownAs
				+ ": the name is too long for the command that compiles it; nothing was sent.");
		return JobStatus::Failed;
	}
	MemoryStream stream(stringFile.data(), stringFile.size());
	LinkFailure result = state.link->Put(stream, temporary);
	bool stopped = state.window && state.window->StopToken().stop_requested();
	if (result != LinkResult::OK || stopped) {
		RemoveTemporary(state, temporary);
		if (result == LinkResult::CANCELLED || stopped)
			return JobStatus::Cancelled;
		state.Problem("Error sending " + shownName);
		return JobStatus::Failed;
	}
	Clock::Snooze(state.link->Can().pauses.beforeReread);
	result = CalculatorOps::Compile(*state.link, checkedTemporary, *checkedName, checkedError);
	std::optional<std::vector<DirEntry>> after = ListingNow(state);
	if (result != LinkResult::OK || !after) {
		// Whatever of the line ran, neither of its variables may stay.
		RemoveTemporary(state, temporary);
		RemoveTemporary(state, checkedError.Bytes());
		if (result == LinkResult::COMMAND_FAILED && !result.words.empty())
			state.Problem("Can't compile " + shownName + ": the calculator said \""
				+ Charset::ToUtf8(result.words) + "\".\nNothing was stored as " + shownAs + ".");
		else if (result != LinkResult::OK)
			state.Problem("Can't compile " + shownName + ": the calculator did not take the command.");
		else
			state.Problem("Can't read directory.\n" + state.StartServerAdvice(), Concern::NotServing);
		return JobStatus::Failed;
	}
	return Compiled(state, *after, name, checkedTemporary, checkedError, shownName, calculatorMessage);
}

}  // namespace TextJobs
