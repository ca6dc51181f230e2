// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs with a progress window: sending files, receiving variables, a
// look at variables, backup and restore, and the ROM upgrade.
#include "jobs/TransferJobs.h"

#include "jobs/BackupJobs.h"
#include "jobs/BackupWalk.h"
#include "jobs/DirectoryJobs.h"
#include "jobs/FailureText.h"
#include "jobs/JobState.h"
#include "jobs/LocalFiles.h"
#include "jobs/ObjectJobs.h"
#include "jobs/SendNames.h"
#include "jobs/TextJobs.h"
#include "jobs/XferProgress.h"
#include "objects/Charset.h"
#include "objects/Object.h"
#include "link/CalculatorLink.h"
#include "link/RomUploader.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

int32_t Clamp32(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}


// Passes the ROM upload's progress on to the window, and hands the label of
// the wait for the first request (what the person must do on the
// calculator) to the front end as an instruction of its own, so a front end
// without a progress window still says it.
class RomWatcher : public LinkObserver {
public:
	RomWatcher(XferFeed& feed, Dialogue& dialogue) : fFeed(feed), fDialogue(dialogue) {}

	void BlockMoved(int32_t bytes) override { fFeed.BlockMoved(bytes); }
	void UploadReady(int64_t totalBytes) override { fFeed.UploadReady(totalBytes); }
	void PartStarted(const std::string& name, int32_t size, size_t index, size_t count) override
	{
		fFeed.PartStarted(name, size, index, count);
	}
	void WaitingForCalculator() override
	{
		if (!fWaitSeen) {
			fWaitSeen = true;
			fDialogue.Instruct(Xfer::kFirstWaitLabel);
		}
		fFeed.WaitingForCalculator();
	}

private:
	XferFeed& fFeed;
	Dialogue& fDialogue;
	// Only the job's thread, inside the link, reports here.
	bool fWaitSeen = false;
};

// A file's name as the calculator spells it; a name it has no characters
// for goes as it is.
std::string CalculatorName(const std::string& leaf)
{
	std::string bytes;
	return Charset::FromUtf8(leaf, bytes) ? bytes : leaf;
}

std::string KeptLine(const LocalFiles::Receiving& target, const std::optional<std::string>& kept)
{
	if (kept)
		return "\nWhat arrived is kept in " + *kept + ".";
	if (target.WasEmpty())
		return "";
	return "\nWhat arrived is kept in " + target.TemporaryPath() + ".";
}

// A receive the person stopped: no error of the calculator's nor of the
// line.
std::string StoppedText(const DirEntry& item, const std::string& path)
{
	return "Receive cancelled.\n" + Charset::ToUtf8(item.name) + " into " + path + " was not finished.";
}

// What receives the program was killed in left there, kept now as
// ".partial": told, as news rather than a failure of this receive.
void TellLeftovers(Dialogue& dialogue, const LocalFiles::Receiving& target)
{
	for (const std::string& kept : target.KeptLeftovers())
		dialogue.Report(AlertKind::Info, "An earlier receive that was stopped before it ended left what it "
			"had received; it is kept in " + kept + ".");
}

std::string InFolder(const std::string& directory, const std::string& name)
{
	return directory.empty() || directory.back() == '/' ? directory + name : directory + "/" + name;
}

// The smallest block the calculator sends.
constexpr int64_t kSmallestBlock = 128;

// The calculator sends an object in whole blocks, at least as many bytes as
// its listing says; an end before that (an EOT too soon) is a file cut
// short. A directory's listed size is counted otherwise than the image it
// sends, so of it only the whole blocks of that size are asked.
bool EndedEarly(int64_t received, const DirEntry& item)
{
	if (item.size <= 0)
		return false;
	int64_t least = IsDirectory(item) ? item.size / kSmallestBlock * kSmallestBlock : item.size;
	return received <= 0 || received < least;
}

// Why a receive into `file` failed, in the user's words; empty when it
// came whole.
std::string ReceiveCause(const LinkFailure& result, const FileStream& file, const DirEntry& item)
{
	if (!result.Ok())
		return FailureText::Cause(result, file.IoError());
	int64_t received = file.Size();
	if (EndedEarly(received, item))
		return "the calculator sent only " + std::to_string(received) + " of its " + std::to_string(item.size)
			+ " bytes";
	return "";
}

// Where the protocol's listing gives each variable's checksum, the object
// received is checked against its row's: the words that say how they
// differ, empty when they agree or nothing can be compared. A row is as old
// as the listing it came from: a difference is looked at once more in a
// listing read now, so a variable changed since is judged by what it is.
std::string ChecksumCause(JobState& state, const DirEntry& item, const LocalFiles::Receiving& target)
{
	if (!state.link->Can().checksums || !item.checksum)
		return "";
	std::optional<uint16_t> arrived = ObjectJobs::FileChecksum(target.TemporaryPath());
	if (!arrived)
		return "";
	std::string differs = ObjectJobs::ArrivedChecksumDifference(*state.link, state.dialogue, item.name, *arrived,
		*item.checksum, !item.checksumOrderKnown);
	if (differs.empty())
		return "";
	CalculatorLink::Listing listing;
	if (state.link->List(listing) != LinkResult::OK)
		return differs;
	auto entry = std::find_if(listing.entries.begin(), listing.entries.end(),
		[&](const DirEntry& e) { return e.name == item.name; });
	if (entry == listing.entries.end() || !entry->checksum || *entry->checksum == *item.checksum)
		return differs;
	return ObjectJobs::ArrivedChecksumDifference(*state.link, state.dialogue, item.name, *arrived, *entry->checksum,
		!entry->checksumOrderKnown);
}

// After a put, where the listing tells checksums: the new variable's
// against the file's object; empty when they agree or cannot be compared.
std::string PutChecksumCause(JobState& state, const std::string& path, const std::string& name)
{
	if (!state.link->Can().checksums)
		return "";
	std::ifstream in(path, std::ios::binary);
	std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
	std::optional<objects::ObjectFile> object = objects::ParseFile(bytes);
	if (!object || !object->nibbles)
		return "";
	CalculatorLink::Listing listing;
	if (state.link->List(listing) != LinkResult::OK)
		return "the calculator's directory could not be read again to check it";
	auto entry = std::find_if(listing.entries.begin(), listing.entries.end(),
		[&](const DirEntry& e) { return e.name == name; });
	if (entry == listing.entries.end())
		return "the calculator's directory does not show it";
	if (!entry->checksum
		|| ObjectJobs::ArrivedChecksumDifference(*state.link, state.dialogue, name, object->checksum, *entry->checksum)
			.empty())
		return "";
	return "the calculator's checksum of it, " + objects::FormatChecksum(*entry->checksum) + ", differs from the file's "
		+ objects::FormatChecksum(object->checksum);
}

std::string SavedLine(const std::vector<std::string>& saved)
{
	if (saved.empty())
		return "\nThe backup stopped there; nothing was saved.";
	std::string line = "\nThe backup stopped there; saved before it: ";
	for (size_t i = 0; i < saved.size(); i++)
		line += (i > 0 ? ", " : "") + saved[i];
	return line + ".";
}

// The files of a send, each checked and opened (a text read and converted)
// before anything goes: those that cannot go are told and left out, so the
// total counts only what will be sent.
struct Listed {
	std::string path;
	std::string name;
	std::string sendAs;  // the calculator's bytes
	int64_t size;
	// A text to compile on the calculator: the string object that
	// carries it, ready to send.
	std::optional<std::vector<uint8_t>> text;
};

std::vector<Listed> ListFiles(JobState& state, const JobTypes::SendInput& input, bool compile)
{
	std::vector<Listed> listed;
	const bool everyFile = input.text == JobTypes::TextMode::Compiled;
	for (size_t i = 0; i < input.files.size(); i++) {
		const std::string& path = input.files[i];
		std::string name = LocalFiles::LeafName(path);
		bool isText = compile && (everyFile || TextJobs::StartsAsText(path));
		// "names", where given, holds the name to send each file under; a
		// text is stored under the file's name without its extension.
		bool named = i < input.names.size();
		const std::string given = named ? input.names[i] : std::string();
		std::string stem = name.substr(0, name.rfind('.') == 0 ? std::string::npos : name.rfind('.'));
		std::string sendAs = CalculatorName(named ? given : isText ? stem : name);
		// A name given, and a text's (its compile line names it), is held to
		// the whole rule; a file's own name goes only in the transfer's
		// packet and may keep its extension.
		std::optional<SendNames::Refusal> refusal =
			named || isText ? SendNames::Check(sendAs) : SendNames::CheckFileName(sendAs);
		if (refusal) {
			state.Problem("Can't send " + name + (named ? " as \"" + given + "\"" : "")
				+ ": the calculator could not name it back in a command, because " + refusal->why
				+ ".\nA name that works: " + Charset::ToUtf8(refusal->suggestion) + ". "
				+ state.dialogue.HowToRename());
			continue;
		}
		FileStream file;
		int64_t size = 0;
		if (!LocalFiles::OpenForReading(path, file, size)) {
			state.Problem("Error reading file: " + name);
			continue;
		}
		// As a restore: no calculator holds an object this large.
		if (size > int64_t(ObjectJobs::kMostLookBytes)) {
			state.Problem("Can't send " + name + ": it holds " + std::to_string(size)
				+ " bytes, more than the calculator's memory could hold; nothing was sent.");
			continue;
		}
		std::optional<std::vector<uint8_t>> text;
		if (isText) {
			file.Close();
			text = TextJobs::PrepareText(state, path, name);
			if (!text)
				continue;
			size = int64_t(text->size());
		}
		listed.push_back({path, name, sendAs, size, std::move(text)});
	}
	return listed;
}

// How the sending step ended: the last file's result (none while no file
// has gone to the calculator) and whether a stop came between two files.
struct Sent {
	std::optional<LinkFailure> last;
	bool stopped = false;
	// The calculator's message for the last text it could not compile.
	std::optional<std::string> compileMessage;
};

// The calculator stopped receiving the file `k` of `listed`: what went
// before it (`went`) and what was not sent.
std::string StoppedReceivingText(const std::vector<Listed>& listed, size_t k, const std::vector<std::string>& went)
{
	const std::string& name = listed[k].name;
	std::string text = "Error sending " + name + "\nThe calculator stopped receiving " + name + ".";
	if (listed.size() <= 1)
		return text;
	auto joined = [](const std::vector<std::string>& names) {
		std::string all;
		for (const std::string& one : names)
			all += (all.empty() ? "" : ", ") + one;
		return all;
	};
	text += went.empty() ? "\nNothing was sent before it." : "\nSent before it: " + joined(went) + ".";
	std::vector<std::string> left;
	for (size_t rest = k + 1; rest < listed.size(); rest++)
		left.push_back(listed[rest].name);
	if (!left.empty())
		text += "\nNot sent: " + joined(left) + ".";
	return text;
}

// One listed file to the calculator: put as it is, or a text compiled;
// `told` when the text's failure was told already.
LinkFailure SendOne(JobState& state, const Listed& entry, FileStream& file, std::optional<std::string>* compileMessage,
	bool& told)
{
	told = false;
	if (!entry.text)
		return state.link->Put(file, entry.sendAs);
	JobStatus text = TextJobs::SendText(state, *entry.text, entry.sendAs, entry.name, compileMessage);
	told = text == JobStatus::Failed;
	return text == JobStatus::Done	   ? LinkResult::OK
		: text == JobStatus::Cancelled ? LinkResult::CANCELLED
									   : LinkResult::STREAM_ERROR;
}

// The window's total kept in step with what really moved: the bytes of
// failed files that will never move, with what did move, tell where it
// stands.
struct SendTotal {
	XferProgress& window;
	const XferFeed& counter;
	int64_t lost = 0;

	void InStep() { window.AdvanceTotal(Clamp32(counter.Moved() + lost)); }
	// What of a file of `size` bytes never moved since `before`, counted as
	// lost.
	void LoseTheRest(int64_t size, int64_t before)
	{
		lost += std::max<int64_t>(0, size - (counter.Moved() - before));
		InStep();
	}
};

// The file `k` of `listed` went to the calculator, or failed to, with
// `last`: told, and counted in `went` when it went whole; false when the
// batch ends with it.
bool AfterSent(JobState& state, const std::vector<Listed>& listed, size_t k, const FileStream& file,
	const LinkFailure& last, SendTotal& total, int64_t before, std::vector<std::string>& went)
{
	const Listed& entry = listed[k];
	if (last == LinkResult::OK && !entry.text) {
		// Where the listing tells checksums, the variable is checked
		// against the file it came from.
		if (std::string differs = PutChecksumCause(state, entry.path, entry.sendAs); !differs.empty()) {
			state.Problem("Error sending " + entry.name + "\n" + entry.name + " (" + entry.path + "): " + differs
				+ ".");
			return true;
		}
	}
	if (last == LinkResult::OK) {
		went.push_back(entry.name);
		return true;
	}
	if (last == LinkResult::RECEIVER_STOPPED) {
		// The calculator asked to stop this file: its failure, and the
		// end of the batch, since whatever made it stop (its memory,
		// its user) holds for the next file too.
		for (size_t rest = k + 1; rest < listed.size(); rest++)
			total.lost += listed[rest].size;
		total.LoseTheRest(entry.size, before);
		state.Problem(StoppedReceivingText(listed, k, went));
		return false;
	}
	// The user's abort ends the job without a word; the calculator's
	// cancel is that file's failure, and ends it too.
	bool calculatorCancelled = last == LinkResult::CANCELLED && last.byCalculator;
	if (last == LinkResult::CANCELLED && !calculatorCancelled)
		return false;
	// In step before the alert, so the window shows it meanwhile.
	total.LoseTheRest(entry.size, before);
	std::string cause = FailureText::Cause(last, file.IoError());
	if (calculatorCancelled)
		cause += "; its memory is probably full";
	state.Problem("Error sending " + entry.name + "\n" + entry.name + " (" + entry.path + "): " + cause + ".");
	return !calculatorCancelled;
}

// The listed files sent one after another, the window's total kept in step
// with what really moved.
Sent SendFiles(JobState& state, const std::vector<Listed>& listed)
{
	XferProgress& window = *state.window;
	SendTotal total{window, window.Feed()};
	Sent sent;
	// The names that went whole, for a stop that ends the batch.
	std::vector<std::string> went;
	for (size_t k = 0; k < listed.size(); k++) {
		const Listed& entry = listed[k];
		FileStream file;
		int64_t size = entry.size;
		if (!entry.text && !LocalFiles::OpenForReading(entry.path, file, size)) {
			total.lost += entry.size;
			total.InStep();
			state.Problem("Can't open file: " + entry.name);
			continue;
		}
		BackupJobs::Walk::ShowFile(window, entry.name, Clamp32(size), k + 1, listed.size());
		Clock::Snooze(state.link->Can().pauses.beforeEachFile);
		// Stopped during the pause: the next file is not begun, since the
		// link would announce it to the calculator before it looked.
		if (window.StopToken().stop_requested()) {
			sent.stopped = true;
			break;
		}
		int64_t before = total.counter.Moved();
		bool told = false;
		sent.last = SendOne(state, entry, file, &sent.compileMessage, told);
		if (told) {
			total.LoseTheRest(entry.size, before);
			continue;
		}
		file.Close();
		if (!AfterSent(state, listed, k, file, *sent.last, total, before, went))
			break;
	}
	return sent;
}

// The files whose variable is on the calculator already, asked about one
// by one: kept (replace), dropped (skip), or none sent (false, cancel).
// A listing that cannot be read asks nothing: the send goes as asked.
bool ReplaceAsked(JobState& state, std::vector<Listed>& listed)
{
	CalculatorLink::Listing now;
	if (listed.empty() || state.link->List(now) != LinkResult::OK)
		return true;
	bool all = false;
	std::vector<Listed> kept;
	for (Listed& entry : listed) {
		// A directory of that name is no variable to replace: the send
		// refuses it later with its own reason.
		bool there = std::any_of(now.entries.begin(), now.entries.end(),
			[&](const DirEntry& e) { return e.name == entry.sendAs && e.kind != ObjectKind::Directory; });
		if (!there || all) {
			kept.push_back(std::move(entry));
			continue;
		}
		switch (state.dialogue.AskReplace(Charset::ToUtf8(entry.sendAs))) {
			case Dialogue::Replace::ReplaceAll:
				all = true;
				[[fallthrough]];
			case Dialogue::Replace::Replace:
				kept.push_back(std::move(entry));
				break;
			case Dialogue::Replace::Skip:
				break;
			case Dialogue::Replace::Cancel:
				return false;
		}
	}
	listed = std::move(kept);
	return true;
}

// The window's total for `items`, counted by files: whole blocks carry
// more than a variable's listed size.
void ShowTotalOf(JobState& state, const std::vector<DirEntry>& items)
{
	state.window->CountTotalByFiles();
	int64_t totalSize = 0;
	for (const DirEntry& item : items)
		totalSize += std::max<int32_t>(0, item.size);
	state.window->SetTotal(0, Clamp32(totalSize));
}

// How one variable's receive into its file ended.
struct Arrival {
	LinkFailure result;
	bool overflowed = false;
	// Why it failed, in the user's words; empty when it came whole.
	std::string cause;
};

// `item` received into `target`, judged whole first by what arrived, then,
// when whole, cut to its object.
Arrival ReceiveInto(JobState& state, const DirEntry& item, LocalFiles::Receiving& target)
{
	Arrival arrival;
	ObjectJobs::BoundedWriter bounded(target.File(), ObjectJobs::MostBytesOf(item));
	arrival.result = state.link->Get(item.name, bounded);
	arrival.overflowed = bounded.Overflowed();
	arrival.cause = bounded.Overflowed() ? ObjectJobs::OverflowCause(item, bounded.Limit())
										 : ReceiveCause(arrival.result, target.File(), item);
	if (arrival.cause.empty())
		arrival.cause = ChecksumCause(state, item, target);
	if (arrival.cause.empty())
		ObjectJobs::TrimToObject(target);
	return arrival;
}

Outcome ReceiveOne(JobState& state, const DirEntry& item, const std::string& directory, const std::string& name)
{
	state.OpenProgress(Transfer::Receive);
	LocalFiles::Receiving target(directory, name);
	const std::string path = InFolder(directory, name);
	if (!target.Create(true)) {
		state.Problem("Can't write the specified file!\n" + path + ": " + std::strerror(target.Error()) + ".");
		state.CloseProgress();
		Outcome failed;
		failed.status = JobStatus::Failed;
		return failed;
	}
	TellLeftovers(state.dialogue, target);
	state.window->SetTotal(0, item.size);
	state.window->SetCurrent(0, item.size);
	state.window->SetCurrentTrailLabel(name);
	Arrival arrival = ReceiveInto(state, item, target);
	const LinkFailure& result = arrival.result;
	Outcome outcome;
	if (!arrival.cause.empty()) {
		std::optional<std::string> kept = target.Keep();
		// Told while the window still shows how far it came; the person's
		// own stop as what it is, not as an error.
		if (result.StoppedHere())
			state.dialogue.Report(AlertKind::Info, StoppedText(item, path) + KeptLine(target, kept));
		else
			state.Problem("Error transferring file!\n" + Charset::ToUtf8(item.name) + " into " + path + ": " + arrival.cause
				+ "." + KeptLine(target, kept));
		outcome.status = result.StoppedHere() ? JobStatus::Cancelled : JobStatus::Failed;
	} else if (!target.Commit(true)) {
		state.Problem("Can't write the specified file!\n" + Charset::ToUtf8(item.name) + " into " + path + ": "
			+ std::strerror(target.Error()) + "." + KeptLine(target, std::nullopt));
		outcome.status = JobStatus::Failed;
	}
	state.CloseProgress();
	return outcome;
}

// What a receive of several variables has put in place so far.
struct Saved {
	// By the names the files have here.
	std::vector<std::string> leaves;
	// The same for the folder's manifest, written also when the receive
	// stops early.
	std::vector<Manifest::Entry> manifest;
};

// One variable of several that did not arrive whole, told; whether the
// receive ends with it. A cancel, a closed line and a disk that takes no
// more end it: every later variable would fail the same way. A variable
// that ran past its size fails alone.
bool TellNotReceived(JobState& state, const DirEntry& item, const std::string& path, LocalFiles::Receiving& target,
	const Arrival& arrival, const Saved& saved)
{
	const LinkFailure& result = arrival.result;
	bool stop = result == LinkResult::CANCELLED || result == LinkResult::LINE_CLOSED
		|| result == LinkResult::PORT_FAILED || (result == LinkResult::STREAM_ERROR && !arrival.overflowed);
	std::optional<std::string> kept = target.Keep();
	if (result.StoppedHere())
		state.dialogue.Report(AlertKind::Info, StoppedText(item, path) + KeptLine(target, kept) + SavedLine(saved.leaves));
	else
		state.Problem("Error transferring file!\n" + Charset::ToUtf8(item.name) + " into " + path + ": " + arrival.cause + "."
			+ KeptLine(target, kept) + (stop ? SavedLine(saved.leaves) : ""));
	return stop;
}

// The manifest of `directory` told of what a receive saved there, with the
// free memory now.
void RecordReceived(JobState& state, const std::string& directory, const std::vector<Manifest::Entry>& manifest)
{
	std::string failure;
	std::optional<int> free = state.FreeMemory();
	std::optional<uint64_t> freeBytes;
	if (free && *free >= 0)
		freeBytes = uint64_t(*free);
	if (!manifest.empty() && !BackupJobs::RecordInManifest(directory, manifest, freeBytes, &failure))
		state.Problem("Can't write the manifest of " + directory + ": " + failure);
}

Outcome ReceiveSeveral(JobState& state, const std::vector<DirEntry>& items, const std::string& directory)
{
	Outcome outcome;
	state.OpenProgress(Transfer::Receive);
	ShowTotalOf(state, items);
	int64_t planned = 0;
	Saved saved;
	std::vector<std::string> here{"HOME"};
	here.insert(here.end(), state.path.begin(), state.path.end());
	std::vector<std::string> shown;
	for (const DirEntry& item : items)
		shown.push_back(Charset::ToUtf8(item.name));
	const std::vector<std::string> names = LocalFiles::ReceiveNames(directory, shown);
	for (size_t k = 0; k < items.size(); k++) {
		const DirEntry& item = items[k];
		const std::string& name = names[k];
		LocalFiles::Receiving target(directory, name);
		if (!target.Create(false)) {
			state.Problem("Can't write the specified file!\n" + Charset::ToUtf8(item.name) + " into " + InFolder(directory, name)
				+ ": " + std::strerror(target.Error()) + "." + SavedLine(saved.leaves));
			break;
		}
		TellLeftovers(state.dialogue, target);
		if (k > 0)
			Clock::Snooze(state.link->Can().pauses.betweenVariables);
		BackupJobs::Walk::ShowFile(*state.window, name, item.size, k + 1, items.size());
		Arrival arrival = ReceiveInto(state, item, target);
		planned += std::max<int32_t>(0, item.size);
		if (!arrival.cause.empty()) {
			bool stop = TellNotReceived(state, item, InFolder(directory, name), target, arrival, saved);
			if (arrival.result.StoppedHere())
				outcome.status = JobStatus::Cancelled;
			if (stop)
				break;
		} else if (std::optional<std::string> moved = target.Commit(false)) {
			saved.leaves.push_back(LocalFiles::LeafName(*moved));
			saved.manifest.push_back(BackupJobs::EntryFor(item, LocalFiles::LeafName(*moved), *moved, here));
		} else {
			state.Problem("Can't write the specified file!\n" + Charset::ToUtf8(item.name) + " into " + InFolder(directory, name)
				+ ": " + std::strerror(target.Error()) + "." + KeptLine(target, std::nullopt) + SavedLine(saved.leaves));
			break;
		}
		state.window->AdvanceTotal(Clamp32(planned));
	}
	state.CloseProgress();
	RecordReceived(state, directory, saved.manifest);
	if (outcome.Done() && state.problems > 0)
		outcome.status = JobStatus::Failed;
	return outcome;
}

// Backup and restore.

Outcome RunBackupJob(JobState& state, Transfer what, const std::function<Outcome(BackupJobs::Context&)>& job)
{
	assert(state.OnJobThread());
	state.OpenProgress(what);
	BackupJobs::Context context{
		*state.link, *state.window, state.window->Feed(), state.dialogue, state.window->StopToken(), {"HOME"},
		state.StartServerAdvice(), {}};
	// A text compiled as a send compiles it.
	context.compileText = [&state](const std::string& path, const std::string& name) {
		std::string shown = LocalFiles::LeafName(path);
		std::optional<std::vector<uint8_t>> text = TextJobs::PrepareText(state, path, shown);
		return text ? TextJobs::SendText(state, *text, name, shown) : JobStatus::Failed;
	};
	context.path.insert(context.path.end(), state.path.begin(), state.path.end());
	Outcome outcome = job(context);
	state.CloseProgress();
	// Where the job left the calculator: where it started, unless it lost
	// its way (then the path shown is the last one known).
	state.path.assign(context.path.begin() + 1, context.path.end());
	return outcome;
}

// The listed files sent under the open progress window, which closes
// then; `outcome` says how it went.
template <typename SendLike> void SendListed(JobState& state, std::vector<Listed> listed, bool readAfter,
	SendLike& outcome)
{
	int64_t totalSize = 0;
	for (const Listed& entry : listed)
		totalSize += entry.size;
	state.window->SetTotal(0, Clamp32(totalSize));
	Sent sent = SendFiles(state, listed);
	state.CloseProgress();
	outcome.compileMessage = sent.compileMessage;
	if (sent.stopped || (sent.last && sent.last->StoppedHere()))
		outcome.status = JobStatus::Cancelled;
	else if (state.problems > 0)
		outcome.status = JobStatus::Failed;
	if (sent.last == LinkResult::OK && !sent.stopped && readAfter) {
		Clock::Snooze(state.link->Can().pauses.beforeReread);
		outcome.readAgain = true;
	}
}

// What storing the text would replace that the editor did not show.
std::optional<StoreConflict> ConflictOf(const JobTypes::StoreTextInput& input, const std::vector<DirEntry>& listing)
{
	auto found = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == input.name; });
	const DirEntry* now = found == listing.end() ? nullptr : &*found;
	StoreConflict conflict;
	conflict.name = Charset::ToUtf8(input.name);
	if (input.expected && now == nullptr) {
		conflict.kind = StoreConflict::Kind::Gone;
		return conflict;
	}
	if (input.expected) {
		const DirEntry& was = *input.expected;
		bool changed = now->size != was.size || now->nibbles != was.nibbles
			|| (was.checksum && now->checksum && *now->checksum != *was.checksum);
		if (!changed)
			return std::nullopt;
		conflict.kind = StoreConflict::Kind::Changed;
		conflict.wasSize = was.size;
		conflict.nowSize = now->size;
		return conflict;
	}
	if (now == nullptr)
		return std::nullopt;
	conflict.kind = StoreConflict::Kind::Appeared;
	return conflict;
}

}  // namespace

namespace TransferJobs {

JobTypes::SendOutcome Send(JobState& state, const JobTypes::SendInput& input)
{
	assert(state.OnJobThread());
	state.problems = 0;
	JobTypes::SendOutcome outcome;
	// Whether texts go compiled is asked before anything is shown; a
	// cancelled question sends nothing.
	std::optional<bool> compile = TextJobs::CompileTexts(state, input, outcome.compileAnswer);
	if (!compile) {
		outcome.status = JobStatus::Cancelled;
		return outcome;
	}
	state.OpenProgress(Transfer::Send);
	std::vector<Listed> listed = ListFiles(state, input, *compile);
	if (input.askReplace && !ReplaceAsked(state, listed)) {
		state.CloseProgress();
		outcome.status = JobStatus::Cancelled;
		return outcome;
	}
	SendListed(state, std::move(listed), input.readAfter, outcome);
	return outcome;
}

JobTypes::StoreTextOutcome StoreText(JobState& state, const JobTypes::StoreTextInput& input,
	const std::function<void(const JobTypes::Listing&)>& show)
{
	assert(state.OnJobThread());
	state.problems = 0;
	JobTypes::StoreTextOutcome outcome;
	JobTypes::Listing before = DirectoryJobs::ReadDir(state, show);
	if (!before.outcome.Done()) {
		static_cast<Outcome&>(outcome) = Outcome::Failure("Nothing was sent.");
		return outcome;
	}
	if (!input.directory.empty() && before.path != input.directory) {
		outcome.status = JobStatus::Failed;
		outcome.elsewhere = before.path;
		return outcome;
	}
	// Changed on the calculator since the text was opened: asked, never
	// overwritten unseen.
	if (std::optional<StoreConflict> conflict = ConflictOf(input, before.entries);
		conflict && !state.dialogue.ConfirmStoreOver(*conflict)) {
		outcome.status = JobStatus::Cancelled;
		return outcome;
	}
	const std::string shown = Charset::ToUtf8(input.name);
	// Named as the variable: what the calculator refuses is told by it.
	const std::string& label = shown;
	state.OpenProgress(Transfer::Send);
	std::vector<Listed> listed;
	if (std::optional<std::vector<uint8_t>> text = TextJobs::PrepareTextOf(state, input.text, label)) {
		int64_t size = int64_t(text->size());
		listed.push_back({"", label, input.name, size, std::move(text)});
	}
	SendListed(state, std::move(listed), input.readAfter, outcome);
	if (!outcome.Done() || !input.readBack)
		return outcome;
	JobTypes::Listing after = DirectoryJobs::ReadDir(state, show);
	if (after.outcome.Done()) {
		auto made = std::find_if(after.entries.begin(), after.entries.end(),
			[&](const DirEntry& entry) { return entry.name == input.name; });
		if (made != after.entries.end())
			outcome.stored = *made;
	}
	return outcome;
}

Outcome Receive(JobState& state, const JobTypes::ReceiveInput& input)
{
	assert(state.OnJobThread());
	state.problems = 0;
	if (input.items.empty())
		return Outcome::Failure({}, Concern::NothingSelected);
	if (input.asText)
		return TextJobs::ReceiveTexts(state, input);
	if (input.name)
		return ReceiveOne(state, input.items.front(), input.directory, *input.name);
	return ReceiveSeveral(state, input.items, input.directory);
}

Outcome UpgradeROM(JobState& state, const std::string& path)
{
	assert(state.OnJobThread());
	FileStream file;
	int64_t size = 0;
	if (!LocalFiles::OpenForReading(path, file, size))
		return Outcome::Failure("Cannot open flash file");
	// The upload is XModem's whatever server the other jobs use.
	if (state.chosen == ServerProtocol::Kermit || state.serving == ServerProtocol::Kermit)
		state.dialogue.Instruct("The ROM upgrade does not go through the Kermit server: it needs the calculator's "
								"XModem terminal mode (an HP 49G, 49g+ or 50g; an HP 48 has no ROM to upload).");
	state.OpenProgress(Transfer::Rom);
	RomWatcher watcher(state.window->Feed(), state.dialogue);
	LinkFailure result = state.rom->Upload(file, &watcher, state.window->StopToken());
	// Said while the window still shows how far it came.
	state.problems = 0;
	if (result == LinkResult::BAD_FLASH_FILE)
		state.Problem("Bad flash ROM file.");
	else if (!result.Ok() && !state.rom->RomRequested())
		// The calculator never asked for a part, so it erased nothing.
		state.Problem(std::string(result == LinkResult::CANCELLED ? "ROM upgrade cancelled." : "ROM upgrade failed.")
			+ "\nNothing of the ROM was sent; the calculator's ROM is as it was.");
	else if (result.StoppedHere())
		// The person's own stop is no error, but it leaves the same state.
		state.Problem("ROM upgrade stopped.\nThe calculator now has no complete ROM: upload one again before you use "
					  "it.");
	else if (!result.Ok())
		state.Problem("Error upgrading ROM.\nYou need to reflash it before using it again.", Concern::RomLost);
	Outcome outcome;
	if (result.StoppedHere())
		outcome.status = JobStatus::Cancelled;
	else if (!result.Ok())
		outcome.status = JobStatus::Failed;
	else {
		outcome.text = JobTypes::kRomDone;
		outcome.concern = Concern::RomDone;
	}
	state.CloseProgress();
	file.Close();
	return outcome;
}

Outcome Look(JobState& state, const std::vector<DirEntry>& items, const ObjectJobs::LookShow& show)
{
	assert(state.OnJobThread());
	state.problems = 0;
	if (items.empty())
		return Outcome::Failure({}, Concern::NothingSelected);
	state.OpenProgress(Transfer::Look);
	ShowTotalOf(state, items);
	Outcome outcome;
	int64_t planned = 0;
	// What arrived, shown once the objects are in: a kind that only its
	// calculator text shows asks for that text first, which takes commands
	// and a progress window of its own.
	struct Arrived {
		const DirEntry* item;
		std::vector<uint8_t> bytes;
	};
	std::vector<Arrived> arrived;
	for (size_t k = 0; k < items.size(); k++) {
		const DirEntry& item = items[k];
		if (k > 0)
			Clock::Snooze(state.link->Can().pauses.betweenVariables);
		BackupJobs::Walk::ShowFile(*state.window, Charset::ToUtf8(item.name), item.size, k + 1, items.size());
		std::vector<uint8_t> bytes;
		JobStatus look = ObjectJobs::ReceiveForLook(
			*state.link, item, &state.window->Feed(), state.window->StopToken(), bytes);
		planned += std::max<int32_t>(0, item.size);
		if (look == JobStatus::Cancelled) {
			outcome.status = JobStatus::Cancelled;
			break;
		}
		if (look == JobStatus::Failed)
			state.Problem("Can't look at " + Charset::ToUtf8(item.name) + ": it did not arrive whole.");
		else
			arrived.push_back({&item, std::move(bytes)});
		state.window->AdvanceTotal(Clamp32(planned));
	}
	state.CloseProgress();
	bool stopped = !outcome.Done();
	for (Arrived& one : arrived) {
		std::optional<std::string> text;
		if (!stopped && ObjectJobs::LooksThroughText(one.bytes)) {
			Clock::Snooze(state.link->Can().pauses.betweenVariables);
			text = TextJobs::TextForLook(state, *one.item, stopped);
		}
		// What arrived is shown, also after an abort of its text.
		show(Charset::ToUtf8(one.item->name), std::move(one.bytes), std::move(text));
	}
	if (stopped && outcome.Done() && state.problems == 0)
		outcome.status = JobStatus::Cancelled;
	if (outcome.Done() && state.problems > 0)
		outcome.status = JobStatus::Failed;
	return outcome;
}

Outcome Backup(JobState& state, const BackupJobs::BackupInput& input)
{
	return RunBackupJob(state, Transfer::Backup, [&](BackupJobs::Context& context) { return BackupJobs::Backup(context, input); });
}

Outcome Restore(JobState& state, const BackupJobs::RestoreInput& input, bool readAfter)
{
	Outcome outcome
		= RunBackupJob(state, Transfer::Restore, [&](BackupJobs::Context& context) { return BackupJobs::Restore(context, input); });
	if (readAfter) {
		Clock::Snooze(state.link->Can().pauses.beforeReread);
		outcome.readAgain = true;
	}
	return outcome;
}

Outcome Sync(JobState& state, const BackupJobs::SyncInput& input)
{
	Outcome outcome
		= RunBackupJob(state, Transfer::Sync, [&](BackupJobs::Context& context) { return BackupJobs::Sync(context, input); });
	if (!input.dryRun) {
		Clock::Snooze(state.link->Can().pauses.beforeReread);
		outcome.readAgain = true;
	}
	return outcome;
}

}  // namespace TransferJobs
