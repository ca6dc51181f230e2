// SPDX-License-Identifier: GPL-3.0-or-later
// The backup: every variable of the calculator's current directory (and,
// for a tree, of the directories below) received into a file of the folder,
// and the folder's manifest written.
#include "jobs/BackupJobs.h"

#include "jobs/BackupWalk.h"
#include "jobs/FailureText.h"
#include "jobs/LocalFiles.h"
#include "jobs/ObjectJobs.h"
#include "jobs/XferProgress.h"
#include "link/CalculatorLink.h"
#include "objects/Charset.h"
#include "platform/Clock.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupJobs {

namespace {

using Status = Outcome::Status;
using namespace Walk;

class BackupRun {
public:
	BackupRun(Context& context, const BackupInput& input) : fContext(context), fInput(input), fWalker(context) {}

	Outcome Run()
	{
		std::string why;
		if (!MakeFolder(fInput.folder, why))
			return Failed("Can't make the folder " + fInput.folder + ": " + why + ".");
		std::vector<DirEntry> listing;
		if (!fWalker.Read(listing))
			return Failed("Can't read directory.\n" + fContext.startServerAdvice);
		int64_t freeMemory = 0;
		if (fContext.link.FreeMemory(freeMemory) == LinkResult::OK && freeMemory >= 0)
			fManifest.freeBytes = uint64_t(freeMemory);
		fManifest.date = Manifest::DateText(std::chrono::system_clock::now());

		fEitherOrder = !fContext.link.Can().checksumOrderKnown;
		fContext.window.CountTotalByFiles();
		int64_t total = 0;
		for (const DirEntry& entry : listing)
			total += std::max<int32_t>(0, entry.size);
		fContext.window.SetTotal(0, Clamp32(total));
		fCount = listing.size();
		SaveDirectory(listing, "");

		// What stopped the backup comes first, then what else went wrong,
		// then what was saved.
		std::vector<std::string> lines;
		if (fTally.status == Status::Failed)
			lines.push_back(fTally.summary);
		std::string failure;
		bool listed = false;
		if (!fManifest.entries.empty() || fTally.status != Status::Failed) {
			listed = RecordInManifest(fInput.folder, fManifest.entries, fManifest.freeBytes, &failure);
			if (!listed) {
				fTally.status = Status::Failed;
				lines.push_back("Can't write the manifest of " + fInput.folder + ": " + failure);
			}
		}
		std::string saved = Plural(fTally.done.size(), "variable") + " saved in " + fInput.folder;
		std::string record = fTally.done.empty() ? "." : listed ? "; the manifest lists them." : ", with no manifest that lists them.";
		if (fTally.status == Status::Cancelled) {
			lines.push_back("Backup stopped: " + saved + record);
		} else if (fTally.status == Status::Failed) {
			lines.push_back(saved + record);
		} else if (!fProblemLines.empty()) {
			lines.push_back("Backup done, but not all as asked: " + saved + record);
			lines.push_back(Plural(fProblemLines.size(), "problem") + ":");
			lines.insert(lines.end(), fProblemLines.begin(), fProblemLines.end());
		} else {
			lines.push_back("Backup done: " + saved + ".");
		}
		for (const std::string& kept : fLeftovers)
			lines.push_back("An earlier receive into the folder that was stopped before it ended left what it had "
				"received; it is kept in " + kept + ".");
		fTally.summary = Lines(lines);
		return fTally.Ended();
	}

private:
	Outcome Failed(const std::string& text) { return fTally.Fail(text); }

	// Told now, and named again in the summary by its first line.
	void Problem(const std::string& text)
	{
		fContext.dialogue.Report(AlertKind::Warning, text);
		fTally.problems++;
		fProblemLines.push_back(text.substr(0, text.find('\n')));
	}

	bool Going() const { return fTally.Going(); }

	// The variables of the current directory into `subfolder` (relative to
	// the backup's folder, "" for the folder itself).
	void SaveDirectory(const std::vector<DirEntry>& listing, const std::string& subfolder)
	{
		std::string folder = JoinFile(fInput.folder, subfolder);
		for (const DirEntry& entry : listing) {
			if (!Going())
				return;
			const DirEntry& item = entry;
			fIndex++;
			if (fInput.tree && IsDirectory(item)) {
				int64_t before = fPlanned;
				if (SaveTree(item, listing, folder, subfolder)) {
					fPlanned = before + std::max<int32_t>(0, item.size);
					fContext.window.AdvanceTotal(Clamp32(fPlanned));
					continue;
				}
				if (!Going())
					return;
			}
			SaveFile(item, folder, subfolder);
		}
	}

	// A sub-directory entered and saved into a sub-folder; false when it
	// could not be entered (it is then saved whole).
	bool SaveTree(const DirEntry& item, const std::vector<DirEntry>& listing, const std::string& folder,
		const std::string& subfolder)
	{
		std::optional<std::string> leaf = LocalFiles::FreeName(folder, LocalFiles::SafeFileName(Charset::ToUtf8(item.name)));
		if (!leaf || ::mkdir(JoinFile(folder, *leaf).c_str(), 0777) != 0) {
			Problem("Can't make a folder for " + fWalker.Here(item.name) + " in " + folder
				+ (leaf ? std::string(": ") + std::strerror(errno) : std::string()) + "; it is saved whole instead.");
			return false;
		}
		std::string inner = JoinFile(subfolder, *leaf);
		std::vector<std::string> directory = fContext.path;
		SendNames::Refusal refusal;
		// The listing that shows the enter worked is the directory's own.
		std::vector<DirEntry> contents;
		Walk::Walker::Entered entered = fWalker.Enter(item.name, listing, &refusal, &contents);
		if (entered != Walker::Entered::Yes) {
			::rmdir(JoinFile(folder, *leaf).c_str());
			if (entered == Walker::Entered::Lost) {
				fTally.status = Status::Failed;
				fTally.summary = "Lost track of the calculator's current directory while entering "
					+ fWalker.Here(item.name) + ".";
				return false;
			}
			if (entered == Walker::Entered::NotNamed)
				Problem("Could not enter " + fWalker.Here(item.name) + ": the calculator could not name it in a "
					"command, because " + refusal.why + "; it is saved whole instead.");
			else
				Problem("Could not enter " + fWalker.Here(item.name) + "; it is saved whole instead.");
			return false;
		}
		fManifest.entries.push_back(EntryFor(item, inner, "", directory));
		fCount += contents.size();
		SaveDirectory(contents, inner);
		if (!fWalker.Up()) {
			fTally.status = Status::Failed;
			fTally.summary = "Could not leave " + fWalker.Here() + " again.";
		}
		return true;
	}

	// What arrives is checked against the calculator's checksum, where its
	// listing gave one.
	void SaveFile(const DirEntry& item, const std::string& folder, const std::string& subfolder)
	{
		std::string leaf = LocalFiles::SafeFileName(Charset::ToUtf8(item.name));
		if (fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return;
		}
		LocalFiles::Receiving target(folder, leaf);
		if (!target.Create(false)) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't write the specified file!\nNothing can be written into " + folder + ": "
				+ std::strerror(target.Error()) + ".";
			return;
		}
		fLeftovers.insert(fLeftovers.end(), target.KeptLeftovers().begin(), target.KeptLeftovers().end());
		if (fMoved)
			Clock::Snooze(fContext.link.Can().pauses.betweenVariables);
		fMoved = true;
		ShowFile(fContext.window, leaf, item.size, fIndex, fCount);
		// A variable that ran past its size fails alone; the backup goes on.
		ObjectJobs::Arrived got = ObjectJobs::ReceiveChecked(fContext.link, fContext.dialogue, item, target, fEitherOrder);
		fPlanned += std::max<int32_t>(0, item.size);
		if (!got.differs.empty()) {
			// Not in the manifest: a restore would put back what the
			// calculator never held.
			std::optional<std::string> kept = target.Keep();
			Problem("Error transferring " + fWalker.Here(item.name) + ": " + got.differs + "."
				+ (kept ? "\nWhat arrived is kept in " + *kept + "." : ""));
		} else if (got.result != LinkResult::OK) {
			if (!TellNotSaved(item, target, got.result))
				return;
		} else if (!Keep(item, target, got.arrived, folder, subfolder)) {
			return;
		}
		fContext.window.AdvanceTotal(Clamp32(fPlanned));
	}

	// A variable whose transfer failed, told; false when the backup ends
	// with it.
	bool TellNotSaved(const DirEntry& item, LocalFiles::Receiving& target, const LinkFailure& result)
	{
		int ioError = target.File().IoError();
		std::optional<std::string> kept = target.Keep();
		if (result == LinkResult::CANCELLED && fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return false;
		}
		std::string where = kept ? *kept : target.WasEmpty() ? std::string() : target.TemporaryPath();
		std::string text = "Error transferring " + fWalker.Here(item.name) + ": " + FailureText::Cause(result, ioError)
			+ "." + (where.empty() ? "\nNothing of it arrived." : "\nWhat arrived is kept in " + where + ".");
		// A closed line, or a disk that takes no more: every later
		// variable would fail the same way.
		if (FailureText::LineGone(result) || result == LinkResult::STREAM_ERROR) {
			fTally.status = Status::Failed;
			fTally.summary = text;
			return false;
		}
		Problem(text);
		return true;
	}

	// A variable that came whole put in place and listed in the manifest;
	// false when it could not be written, which ends the backup.
	bool Keep(const DirEntry& item, LocalFiles::Receiving& target, std::optional<uint16_t> arrived,
		const std::string& folder, const std::string& subfolder)
	{
		std::optional<std::string> path = target.Commit(false);
		if (!path) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't write the specified file!\n" + fWalker.Here(item.name) + " into " + folder
				+ ": " + std::strerror(target.Error()) + ".\nWhat arrived is kept in " + target.TemporaryPath() + ".";
			return false;
		}
		fManifest.entries.push_back(
			EntryFor(item, JoinFile(subfolder, LocalFiles::LeafName(*path)), *path, fContext.path));
		// The object's own where it could be sized (what BYTES gives),
		// else the listing's while the link gives them.
		if (arrived || fContext.link.Can().checksums)
			fManifest.entries.back().calculatorChecksum = arrived ? arrived : item.checksum;
		fTally.done.push_back(fWalker.Here(item.name));
		// Saved, but a restore names every variable in a command line.
		SendNames::Refusal refusal;
		if (!SendNames::Checked(item.name, &refusal))
			Problem(fWalker.Here(item.name) + " is saved, but a restore could not bring it back by name: the "
				"calculator could not name it back in a command, because " + refusal.why + ".");
		return true;
	}

	Context& fContext;
	const BackupInput& fInput;
	Walker fWalker;
	Tally fTally;
	Manifest::Backup fManifest;
	std::vector<std::string> fProblemLines;
	// What receives the program was killed in had left in the folder, kept
	// now as ".partial".
	std::vector<std::string> fLeftovers;
	int64_t fPlanned = 0;
	size_t fIndex = 0;
	size_t fCount = 0;
	bool fMoved = false;
	// The listings were read before the link knew the byte order of their
	// checksums: either order is the object's.
	bool fEitherOrder = false;
};

// The CRC-32 of the file at `path`, read a block at a time.
std::optional<uint32_t> FileCrc32(const std::string& path)
{
	int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
	if (fd < 0)
		return std::nullopt;
	Manifest::Crc32Sum sum;
	char buffer[65536];
	for (;;) {
		ssize_t got = ::read(fd, buffer, sizeof buffer);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			::close(fd);
			return std::nullopt;
		}
		if (got == 0)
			break;
		sum.Add(std::string_view(buffer, size_t(got)));
	}
	::close(fd);
	return sum.Value();
}

}  // namespace

Outcome Backup(Context& context, const BackupInput& input)
{
	return BackupRun(context, input).Run();
}

bool RecordInManifest(const std::string& folder, const std::vector<Manifest::Entry>& entries,
	std::optional<uint64_t> freeBytes, std::string* failure)
{
	Manifest::Backup backup;
	Manifest::Reading old = Manifest::Read(folder);
	if (old.readable)
		backup = std::move(old.backup);
	backup.date = Manifest::DateText(std::chrono::system_clock::now());
	if (freeBytes)
		backup.freeBytes = freeBytes;
	for (const Manifest::Entry& entry : entries) {
		std::erase_if(backup.entries, [&](const Manifest::Entry& kept) {
			return (kept.name == entry.name && kept.directory == entry.directory) || kept.file == entry.file;
		});
	}
	backup.entries.insert(backup.entries.end(), entries.begin(), entries.end());
	for (Manifest::Entry& entry : backup.entries)
		entry.line = 0;
	return Manifest::Write(folder, backup, failure);
}

Manifest::Entry EntryFor(const DirEntry& item, const std::string& file, const std::string& path,
	const std::vector<std::string>& directory)
{
	Manifest::Entry entry;
	entry.name = item.name;
	entry.file = file;
	if (item.kindBytes != 0)
		entry.kindBytes = std::array<uint8_t, 2>{uint8_t(item.kindBytes), uint8_t(item.kindBytes >> 8)};
	entry.kindName = KindWord(item.kind);
	entry.size = uint32_t(std::max<int32_t>(0, item.size));
	if (!path.empty())
		entry.crc32 = FileCrc32(path);
	entry.directory = directory;
	return entry;
}

}  // namespace BackupJobs
