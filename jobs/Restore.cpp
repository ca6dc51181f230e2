// SPDX-License-Identifier: GPL-3.0-or-later
// The restore: a backup folder put back into the calculator's current
// directory under the calculator's own names, then checked against the
// listing. What the folder says is not trusted: every name that goes into a
// command line is held to the send name rule, no path of the folder is
// followed through a link, and no file larger than the calculator could
// hold is read.
#include "jobs/BackupJobs.h"

#include "jobs/BackupFolder.h"
#include "jobs/BackupWalk.h"
#include "jobs/CalculatorOps.h"
#include "jobs/FailureText.h"
#include "jobs/ObjectJobs.h"
#include "jobs/SendNames.h"
#include "jobs/XferProgress.h"
#include "link/CalculatorLink.h"
#include "objects/Charset.h"
#include "objects/Object.h"
#include "platform/Clock.h"

#include <algorithm>
#include <set>

namespace BackupJobs {

namespace {

using Status = Outcome::Status;
using namespace Walk;

// More than the calculator's whole memory holds: such a file is no variable
// of it and is not sent.
constexpr int64_t kLargestFile = int64_t(ObjectJobs::kMostLookBytes);

class RestoreRun {
public:
	RestoreRun(Context& context, const RestoreInput& input) : fContext(context), fInput(input), fWalker(context) {}

	Outcome Run()
	{
		std::string why;
		if (!fFolder.Open(fInput.folder, why))
			return Failed("Can't restore from " + fInput.folder + ": " + why + ".");
		if (!Plan())
			return WithProblems();
		fContext.window.SetTotal(0, Clamp32(fTotal));
		std::vector<std::string> start = fContext.path;
		if (!fEntries.empty() && !fContext.stop.stop_requested())
			RestoreDirectory(fRoot, start);
		else if (fContext.stop.stop_requested())
			fTally.status = Status::Cancelled;
		for (const Planned& planned : fEntries) {
			if (!fVisited.count(&planned) && fTally.status == Status::Done)
				Problem(PathText(planned.entry.directory) + "/" + Charset::ToUtf8(planned.entry.name)
					+ " was not restored: the manifest has no directory line that leads to it.");
		}
		std::string restored = Plural(fTally.done.size(), "variable") + " restored";
		if (fSkipped > 0)
			restored += ", " + std::to_string(fSkipped) + " skipped (kept as they were)";
		if (fTally.status == Status::Cancelled)
			fTally.summary = "Restore stopped: " + restored + " (each one whole)"
				+ (fTally.done.empty() ? "." : ":\n" + Lines(fTally.done));
		else if (fTally.status == Status::Failed)
			fTally.summary += "\n" + restored + ".";
		else if (!fTally.differences.empty())
			fTally.summary = restored + "; the calculator differs from the backup:\n" + Lines(fTally.differences);
		else if (fTally.done.empty())
			fTally.summary = restored + ".";
		else
			fTally.summary = restored + (fManifested ? "; every one is on the calculator as the backup has it."
													  : "; every file's name is on the calculator.");
		if (!fLinks.empty())
			fTally.summary += "\nNot sent, being symbolic links (a restore reads nothing outside its folder): "
				+ Joined(fLinks) + ".";
		return WithProblems();
	}

private:
	// One entry to send, as the plan found its file.
	struct Planned {
		Manifest::Entry entry;
		bool asFolder = false;
		int64_t size = 0;
	};

	static std::string Joined(const std::vector<std::string>& parts)
	{
		std::string text;
		for (const std::string& part : parts)
			text += (text.empty() ? "" : ", ") + part;
		return text;
	}

	Outcome Failed(const std::string& text) { return fTally.Fail(text); }

	// A problem is one line of the summary, not an alert of its own: the
	// restore goes on, and the end says everything at once.
	void Problem(const std::string& text)
	{
		fProblems.push_back(text);
		fTally.problems++;
	}

	Outcome WithProblems()
	{
		// A damaged manifest can hold a problem a line: the first ones are
		// shown, the rest counted.
		constexpr size_t kMostShown = 200;
		if (fProblems.size() > kMostShown) {
			size_t more = fProblems.size() - kMostShown;
			fProblems.resize(kMostShown);
			fProblems.push_back("... and " + Plural(more, "more problem") + ".");
			fTally.summary += "\n" + Plural(kMostShown + more, "problem") + ":\n" + Lines(fProblems);
		} else if (!fProblems.empty())
			fTally.summary += "\n" + Plural(fProblems.size(), "problem") + ":\n" + Lines(fProblems);
		return fTally.Ended();
	}

	bool Going() const { return fTally.Going(); }

	// Why the manifest's `entry` cannot go where the restore puts it; empty
	// when it can. A directory made and entered (`asFolder`), and every
	// directory on the way to an entry, is named alone on a command line, so
	// it is held to the whole send name rule; so is a variable's name, which
	// the calculator must be able to name back (a delete, a replace).
	static std::string Unnameable(const Manifest::Entry& entry, bool asFolder)
	{
		SendNames::Refusal refusal;
		if (asFolder && !SendNames::Checked(entry.name, &refusal))
			return "the directory " + Charset::ToUtf8(entry.name) + ": " + refusal.why;
		if (!asFolder && !SendNames::Checked(entry.name, &refusal))
			return "the name " + Charset::ToUtf8(entry.name) + ": " + refusal.why;
		// The first is HOME itself, where the restore does not go by name.
		for (size_t i = 1; i < entry.directory.size(); i++) {
			if (!SendNames::Checked(entry.directory[i], &refusal))
				return "the directory " + PathText(entry.directory) + ": its part "
					+ Charset::ToUtf8(entry.directory[i]) + " " + refusal.why.substr(refusal.why.find(' ') + 1);
		}
		return "";
	}

	// The entries to send: the manifest's, or a folder's files. Each one
	// whose file is missing, a link or too large is reported and left out;
	// a manifest of names the calculator could not name back sends nothing.
	bool Plan()
	{
		BackupFolder::Found manifest = fFolder.Look(std::string(Manifest::kFileName));
		const std::string manifestName(Manifest::kFileName);
		if (manifest.kind == BackupFolder::Found::Link) {
			Failed("Can't restore from " + fInput.folder + ": its " + manifestName
				+ " is a symbolic link, and a restore reads nothing outside its folder; nothing was sent.");
			return false;
		}
		if (manifest.kind == BackupFolder::Found::Unexaminable) {
			Failed("Can't restore from " + fInput.folder + ": its " + manifestName + " can't be examined ("
				+ manifest.detail + "); nothing was sent.");
			return false;
		}
		fManifested = manifest.kind != BackupFolder::Found::Missing;
		std::optional<std::vector<Manifest::Entry>> planned = fManifested ? ManifestEntries() : FolderEntries();
		if (!planned)
			return false;
		for (Manifest::Entry& entry : *planned) {
			if (fContext.stop.stop_requested())
				break;
			BackupFolder::Found found = fFolder.Look(entry.file);
			Planned plan{std::move(entry), false, 0};
			if (!Sendable(plan, found))
				continue;
			plan.size = plan.asFolder ? 0 : found.size;
			fTotal += plan.size;
			fEntries.push_back(std::move(plan));
		}
		if (!fEntries.empty()) {
			fRoot = fEntries.front().entry.directory;
			for (const Planned& plan : fEntries) {
				if (plan.entry.directory.size() < fRoot.size())
					fRoot = plan.entry.directory;
			}
		}
		fCount = fEntries.size();
		return true;
	}

	// The manifest's entries the calculator can name back; nullopt (the
	// job failed) when it cannot be used.
	std::optional<std::vector<Manifest::Entry>> ManifestEntries()
	{
		const std::string manifestName(Manifest::kFileName);
		Manifest::Reading reading = Manifest::Read(fInput.folder);
		if (!reading.readable) {
			Failed("Can't restore from " + fInput.folder + ": its " + manifestName + " can't be used ("
				+ (reading.errors.empty() ? "unreadable" : reading.errors.front().Message()) + "); nothing was sent.");
			return std::nullopt;
		}
		for (const Manifest::Error& damaged : reading.errors) {
			// A calculator's checksum line only checks its variable: that
			// variable still goes.
			bool checksumLine = damaged.what.find("calculator's checksum") != std::string::npos;
			Problem(manifestName + ", " + damaged.Message()
				+ (checksumLine ? "; the line was passed over, and nothing is checked against it."
								: "; nothing was sent for it."));
		}
		// A name the calculator could not name back in a command is
		// passed over, said with its line; the rest goes.
		std::vector<Manifest::Entry> nameable;
		for (Manifest::Entry& entry : reading.backup.entries) {
			bool asFolder = entry.kindName == "DIR" && fFolder.Look(entry.file).kind == BackupFolder::Found::Folder;
			if (std::string why = Unnameable(entry, asFolder); !why.empty()) {
				Problem(manifestName + ", line " + std::to_string(entry.line) + ": " + why
					+ "; the calculator could not name it back in a command, so nothing was sent for it.");
				continue;
			}
			nameable.push_back(std::move(entry));
		}
		return nameable;
	}

	// Whether the entry's file, `found`, can go (`asFolder` set for a
	// sub-folder); each that cannot is told.
	bool Sendable(Planned& plan, const BackupFolder::Found& found)
	{
		const std::string shown = Charset::ToUtf8(plan.entry.name);
		if (found.kind == BackupFolder::Found::Link) {
			fLinks.push_back(found.detail);
			Problem(shown + ": " + found.detail + " in " + fInput.folder + " is a symbolic link, and a restore "
				"reads nothing outside its folder; nothing was sent for it.");
			return false;
		}
		if (found.kind == BackupFolder::Found::Unexaminable) {
			Problem(shown + ": its file " + plan.entry.file + " in " + fInput.folder + " can't be examined ("
				+ found.detail + "); nothing was sent for it.");
			return false;
		}
		plan.asFolder = plan.entry.kindName == "DIR" && found.kind == BackupFolder::Found::Folder;
		if (plan.asFolder)
			return true;
		if (found.kind == BackupFolder::Found::Other || found.kind == BackupFolder::Found::Folder) {
			Problem(shown + ": its file " + plan.entry.file + " in " + fInput.folder
				+ " is no regular file; nothing was sent for it.");
			return false;
		}
		if (found.kind != BackupFolder::Found::File) {
			Problem(shown + ": its file " + plan.entry.file + " is missing from " + fInput.folder
				+ "; nothing was sent for it.");
			return false;
		}
		if (found.size > kLargestFile) {
			Problem(shown + ": its file " + plan.entry.file + " holds " + std::to_string(found.size)
				+ " bytes, more than the calculator's memory could hold; nothing was sent for it.");
			return false;
		}
		return true;
	}

	// A folder without a manifest: each regular file under its own name,
	// as a send would name it; nullopt (the job failed) when the folder
	// cannot be read.
	std::optional<std::vector<Manifest::Entry>> FolderEntries()
	{
		std::string why;
		std::vector<std::string> leaves = fFolder.Names(why);
		if (!why.empty()) {
			Failed("Can't restore from " + fInput.folder + ": " + why + ".");
			return std::nullopt;
		}
		std::vector<Manifest::Entry> entries;
		for (const std::string& leaf : leaves) {
			if (leaf.front() == '.' || leaf.ends_with(".partial"))
				continue;
			BackupFolder::Found found = fFolder.Look(leaf);
			if (found.kind == BackupFolder::Found::Link) {
				fLinks.push_back(leaf);
				Problem("Can't send " + leaf + ": it is a symbolic link, and a restore reads nothing outside its folder.");
				continue;
			}
			if (found.kind != BackupFolder::Found::File)
				continue;
			std::string name;
			if (!Charset::FromUtf8(leaf, name))
				name = leaf;
			if (std::optional<SendNames::Refusal> refusal = SendNames::CheckFileName(name)) {
				Problem("Can't send " + leaf + ": the calculator could not name it back in a command, because "
					+ refusal->why + ".\nA name that works: " + Charset::ToUtf8(refusal->suggestion) + ".");
				continue;
			}
			Manifest::Entry entry;
			entry.name = name;
			entry.file = leaf;
			entry.kindName = "";  // unknown: only the name is checked
			entry.directory = fContext.path;
			entries.push_back(std::move(entry));
		}
		return entries;
	}

	std::vector<const Planned*> EntriesIn(const std::vector<std::string>& directory)
	{
		std::vector<const Planned*> found;
		for (const Planned& plan : fEntries) {
			if (plan.entry.directory == directory)
				found.push_back(&plan);
		}
		return found;
	}

	// Whether the variable `entry` may go over the one of its name in
	// `listing`; false to pass it over. Sets the outcome on Cancel.
	bool MayReplace(const Manifest::Entry& entry, const std::vector<DirEntry>& listing)
	{
		auto existing = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == entry.name; });
		if (existing == listing.end() || fInput.existing == RestoreInput::Existing::Replace || fReplaceAll)
			return true;
		if (fInput.existing == RestoreInput::Existing::Skip)
			return false;
		switch (fContext.dialogue.AskReplace(Charset::ToUtf8(entry.name))) {
			case Dialogue::Replace::Replace:
				return true;
			case Dialogue::Replace::ReplaceAll:
				fReplaceAll = true;
				return true;
			case Dialogue::Replace::Skip:
				return false;
			case Dialogue::Replace::Cancel:
				break;
		}
		fTally.status = Status::Cancelled;
		return false;
	}

	// The entries of `directory` (the manifest's) into the calculator's
	// current directory `here`, then the check of what it lists.
	void RestoreDirectory(const std::vector<std::string>& directory, const std::vector<std::string>& here)
	{
		std::vector<DirEntry> listing;
		if (!fWalker.Read(listing)) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't read directory.\n" + fContext.startServerAdvice;
			return;
		}
		std::vector<const Planned*> entries = EntriesIn(directory);
		std::vector<Manifest::Entry> checked;
		for (const Planned* plan : entries) {
			if (!Going())
				break;
			const Manifest::Entry& entry = plan->entry;
			fVisited.insert(plan);
			fIndex++;
			auto existing = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == entry.name; });
			if (!plan->asFolder && existing != listing.end() && existing->kind == ObjectKind::Directory
				&& fInput.existing != RestoreInput::Existing::Skip) {
				Problem(fWalker.Here(entry.name) + " is a directory on the calculator already, and a directory is "
					"not overwritten: delete it first to restore the one of the backup.");
				continue;
			}
			if (!MayReplace(entry, listing)) {
				if (existing != listing.end() && Going())
					fSkipped++;
				continue;
			}
			if (plan->asFolder) {
				bool filled = RestoreTree(entry, directory, listing);
				if (filled && fManifested)
					checked.push_back(entry);
				if (Going())
					fWalker.Read(listing);
				continue;
			}
			if (SendFile(*plan) && fManifested)
				checked.push_back(entry);
			else if (!fManifested)
				checked.push_back(entry);
		}
		// Stopped: the person waits for nothing more, the check included.
		if (fTally.status != Status::Done)
			return;
		CheckRestored(checked, here);
	}

	// The check of the calculator's current directory `here` after its
	// entries went: every variable sent (`checked`) is there, with its kind
	// and size, and its checksum where both sides tell it.
	void CheckRestored(const std::vector<Manifest::Entry>& checked, const std::vector<std::string>& here)
	{
		std::vector<DirEntry> after;
		if (!fWalker.Read(after)) {
			fTally.differences.push_back(PathText(here) + " could not be read for the check");
			return;
		}
		std::vector<DirEntry> items;
		for (const DirEntry& entry : after)
			items.push_back(entry);
		std::vector<Manifest::Entry> compared;
		for (const Manifest::Entry& entry : checked) {
			if (!fManifested) {
				if (std::none_of(items.begin(), items.end(), [&](const DirEntry& i) { return i.name == entry.name; }))
					fTally.differences.push_back(PathText(here) + ": " + Charset::ToUtf8(entry.name) + " is missing");
				continue;
			}
			compared.push_back(entry);
		}
		for (const Manifest::Difference& difference : Manifest::Compare(compared, items)) {
			if (difference.kind != Manifest::Difference::Extra)
				fTally.differences.push_back(PathText(here) + ": " + difference.Message());
		}
		// Where both the listing and the manifest tell the calculator's
		// checksum, of a variable whose size agrees.
		for (const Manifest::Entry& entry : compared) {
			auto held = std::find_if(after.begin(), after.end(), [&](const DirEntry& e) { return e.name == entry.name; });
			if (held == after.end() || !held->checksum || !entry.calculatorChecksum
				|| ObjectJobs::SameChecksum(*held->checksum, *entry.calculatorChecksum, fContext.link.Can())
				|| held->size < 0 || !SameSize(*held, entry.size))
				continue;
			fTally.differences.push_back(PathText(here) + ": " + Charset::ToUtf8(entry.name) + " has the checksum "
				+ objects::FormatChecksum(*held->checksum) + ", not " + objects::FormatChecksum(*entry.calculatorChecksum));
		}
	}

	// A sub-directory of a tree backup: made when missing, entered as the
	// listing gives it, filled, left. True when its contents went in.
	bool RestoreTree(const Manifest::Entry& entry, const std::vector<std::string>& directory,
		std::vector<DirEntry>& listing)
	{
		auto existing = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == entry.name; });
		std::string shown = fWalker.Here(entry.name);
		if (existing != listing.end() && existing->kind != ObjectKind::Directory) {
			Problem(shown + " is no directory on the calculator; what the backup holds in it was not restored.");
			return false;
		}
		// Checked when planned; asked again where the line is made.
		std::optional<SendNames::CheckedName> name = SendNames::Checked(entry.name);
		if (!name) {
			Problem("Could not make the directory " + shown + ": the calculator could not name it back in a command.");
			return false;
		}
		if (existing == listing.end()) {
			LinkFailure made = CalculatorOps::MakeDirectory(fContext.link, *name);
			if (!made.Ok() || !fWalker.Read(listing)) {
				// The calculator's own words where it gave them (over Kermit).
				std::string words = made == LinkResult::COMMAND_FAILED ? made.words : "";
				Problem("Could not make the directory " + shown
					+ (words.empty() ? "" : ": the calculator said \"" + Charset::ToUtf8(words) + "\"")
					+ "; what the backup holds in it was not restored.");
				return false;
			}
		}
		Walker::Entered entered = fWalker.Enter(entry.name, listing);
		if (entered == Walker::Entered::Lost) {
			fTally.status = Status::Failed;
			fTally.summary = "Lost track of the calculator's current directory while entering " + shown
				+ "; the restore stopped there.";
			return false;
		}
		if (entered == Walker::Entered::NotNamed) {
			Problem("Could not make the directory " + shown + ": the calculator lists none of that name afterwards; "
				"what the backup holds in it was not restored.");
			return false;
		}
		if (entered == Walker::Entered::Refused) {
			Problem("Could not enter " + shown + "; what the backup holds in it was not restored.");
			return false;
		}
		std::vector<std::string> inner = directory;
		inner.push_back(entry.name);
		RestoreDirectory(inner, fContext.path);
		if (!fWalker.Up()) {
			fTally.status = Status::Failed;
			fTally.summary = "Could not leave " + fWalker.Here() + " again; the restore stopped there.";
			return false;
		}
		return true;
	}

	bool SendFile(const Planned& plan)
	{
		const Manifest::Entry& entry = plan.entry;
		std::string shown = fWalker.Here(entry.name);
		if (fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return false;
		}
		std::string why;
		std::unique_ptr<PositionIO> file = fFolder.OpenFile(entry.file, why);
		if (!file) {
			fLost += plan.size;
			Problem("Can't open file: " + fInput.folder + "/" + entry.file + " (" + why + ")");
			return false;
		}
		int64_t size = int64_t(file->Size());
		fLost += plan.size - size;
		ShowFile(fContext.window, Charset::ToUtf8(entry.name), Clamp32(size), fIndex, fCount);
		Clock::Snooze(fContext.link.Can().pauses.beforeEachFile);
		// Stopped during the pause: the link would announce the file first.
		if (fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return false;
		}
		int64_t before = fContext.counter.Moved();
		// A program kept as its text goes back compiled, as it came.
		if (entry.fromText && fContext.compileText) {
			file.reset();
			JobStatus compiled = fContext.compileText(fInput.folder + "/" + entry.file, entry.name);
			if (compiled == JobStatus::Done)
				fTally.done.push_back(shown);
			else if (compiled == JobStatus::Cancelled)
				fTally.status = Status::Cancelled;
			else
				Problem("Error sending " + shown + ": its text was not compiled.");
			fContext.window.AdvanceTotal(Clamp32(fContext.counter.Moved() + fLost));
			return compiled == JobStatus::Done;
		}
		LinkFailure result = fContext.link.Put(*file, entry.name);
		if (result == LinkResult::OK) {
			fTally.done.push_back(shown);
		} else if (result == LinkResult::CANCELLED && fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
		} else if (FailureText::LineGone(result)) {
			fTally.status = Status::Failed;
			fTally.summary = "Error sending " + shown + ": " + FailureText::Cause(result) + ".";
		} else {
			fLost += std::max<int64_t>(0, size - (fContext.counter.Moved() - before));
			Problem("Error sending " + shown + ": " + FailureText::Cause(result) + ".");
		}
		fContext.window.AdvanceTotal(Clamp32(fContext.counter.Moved() + fLost));
		return result == LinkResult::OK;
	}

	Context& fContext;
	const RestoreInput& fInput;
	Walker fWalker;
	BackupFolder fFolder;
	Tally fTally;
	bool fManifested = false;
	std::vector<Planned> fEntries;
	std::set<const Planned*> fVisited;
	std::vector<std::string> fRoot;
	std::vector<std::string> fLinks;
	// What went wrong along the way, for the summary.
	std::vector<std::string> fProblems;
	int64_t fTotal = 0;
	int64_t fLost = 0;
	size_t fIndex = 0;
	size_t fCount = 0;
	size_t fSkipped = 0;
	bool fReplaceAll = false;
};

}  // namespace

Outcome Restore(Context& context, const RestoreInput& input)
{
	return RestoreRun(context, input).Run();
}

}  // namespace BackupJobs
