// SPDX-License-Identifier: GPL-3.0-or-later
// The sync: a folder and the calculator's current directory kept equal both
// ways. Each side's change since the last sync is found by checksums: the
// calculator's listing gives each variable's, the manifest holds what both
// sides were when they last agreed (the calculator's checksum and the
// file's CRC-32), and a file that holds the very object the calculator
// lists agrees with it whatever the manifest says. What the folder says is
// not trusted: a name goes into a command line only as the calculator
// listed it or as the send name rule made it, and no path of the folder is
// followed through a link.
#include "jobs/BackupJobs.h"

#include "jobs/BackupFolder.h"
#include "jobs/BackupWalk.h"
#include "jobs/CalculatorOps.h"
#include "jobs/FailureText.h"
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
#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace BackupJobs {

namespace {

using Status = Outcome::Status;
using namespace Walk;

// More than the calculator's whole memory holds: no variable of it.
constexpr int64_t kLargestFile = int64_t(ObjectJobs::kMostLookBytes);

// What the folder holds for one variable.
struct Local {
	BackupFolder::Found::Kind kind = BackupFolder::Found::Missing;
	int64_t size = 0;
	std::optional<uint32_t> crc32;
	// Of the object the file holds, where it holds one.
	std::optional<uint16_t> checksum;
	std::optional<uint16_t> kindBytes;
	// A program's text, with the header a send compiles it by.
	bool text = false;
	std::string why;  // what made it unreadable

	bool File() const { return kind == BackupFolder::Found::File; }
	bool Folder() const { return kind == BackupFolder::Found::Folder; }
	bool Absent() const { return kind == BackupFolder::Found::Missing; }
};

// One variable of a directory, on either side or both.
struct Pair {
	std::string name;                   // the calculator's bytes
	const DirEntry* calculator = nullptr;
	std::optional<Manifest::Entry> base;  // the last agreed state
	std::string file;                   // relative to the folder
	Local local;
};

enum class Action { None, Record, Fetch, Send, DeleteOnCalculator, DeleteFile, Forget, Conflict, Told };

// The listing's word for the kind whose prolog is `kindBytes`.
std::string KindWordOfBytes(uint16_t kindBytes)
{
	ObjectKind named = ObjectKind::Other;
	for (ObjectKind kind : {ObjectKind::Directory, ObjectKind::List, ObjectKind::Program, ObjectKind::Library,
			 ObjectKind::LibraryData, ObjectKind::Grob, ObjectKind::String}) {
		if (ListingBytesOf(kind) == kindBytes)
			named = kind;
	}
	return KindWord(named);
}

std::string Article(const std::string& word)
{
	return std::string(std::string("AEIOU").find(word.front()) != std::string::npos ? "an " : "a ") + word;
}

class SyncRun {
public:
	SyncRun(Context& context, const SyncInput& input) : fContext(context), fInput(input), fWalker(context) {}

	Outcome Run()
	{
		std::string why;
		struct stat info;
		bool exists = ::lstat(fInput.folder.c_str(), &info) == 0;
		if (!exists && !fInput.dryRun && !MakeFolder(fInput.folder, why))
			return Failed("Can't make the folder " + fInput.folder + ": " + why + ".");
		if ((exists || !fInput.dryRun) && !fFolder.Open(fInput.folder, why))
			return Failed("Can't sync with " + fInput.folder + ": " + why + ".");
		fOpened = exists || !fInput.dryRun;
		if (!ReadManifest())
			return fTally.Ended();
		fRoot = fContext.path;
		fEitherOrder = !fContext.link.Can().checksumOrderKnown;
		std::vector<DirEntry> listing;
		if (!fWalker.Read(listing))
			return Failed("Can't read directory.\n" + fContext.startServerAdvice);
		fContext.window.CountTotalByFiles();
		SyncDirectory({}, "", listing);
		if (!fInput.dryRun && fChanged)
			WriteManifest();
		return Summary();
	}

private:
	Outcome Failed(const std::string& text) { return fTally.Fail(text); }

	void Problem(const std::string& text)
	{
		fContext.dialogue.Report(AlertKind::Warning, text);
		fTally.problems++;
		fProblemLines.push_back(text.substr(0, text.find('\n')));
	}

	bool Going() const { return fTally.Going(); }

	bool Stopped()
	{
		if (fContext.stop.stop_requested() && Going())
			fTally.status = Status::Cancelled;
		return !Going();
	}

	// The last agreed state: the manifest's entries, their directories made
	// relative to the one it was made in (the shortest of them).
	bool ReadManifest()
	{
		if (!fOpened)
			return true;
		const std::string manifestName(Manifest::kFileName);
		BackupFolder::Found found = fFolder.Look(manifestName);
		if (found.kind == BackupFolder::Found::Link || found.kind == BackupFolder::Found::Unexaminable) {
			Failed("Can't sync with " + fInput.folder + ": its " + manifestName
				+ (found.kind == BackupFolder::Found::Link ? " is a symbolic link" : " can't be examined (" + found.detail + ")")
				+ "; nothing was changed.");
			return false;
		}
		if (found.kind == BackupFolder::Found::Missing)
			return true;
		Manifest::Reading reading = Manifest::Read(fInput.folder);
		if (!reading.readable) {
			Failed("Can't sync with " + fInput.folder + ": its " + manifestName + " can't be used ("
				+ (reading.errors.empty() ? "unreadable" : reading.errors.front().Message()) + "); nothing was changed.");
			return false;
		}
		// A damaged line is no agreed state: its variable is taken as new on
		// both sides, which overwrites nothing.
		for (const Manifest::Error& damaged : reading.errors)
			Problem(manifestName + ", " + damaged.Message() + "; the variable of that line is taken as new.");
		fManifest = std::move(reading.backup);
		std::vector<std::string> shortest;
		for (const Manifest::Entry& entry : fManifest.entries) {
			if (shortest.empty() || entry.directory.size() < shortest.size())
				shortest = entry.directory;
		}
		for (Manifest::Entry& entry : fManifest.entries) {
			if (std::equal(shortest.begin(), shortest.end(), entry.directory.begin()))
				entry.directory.erase(entry.directory.begin(), entry.directory.begin() + long(shortest.size()));
			else
				entry.directory = {"\n"};  // under no directory of this sync: kept as it is
		}
		return true;
	}

	void WriteManifest()
	{
		Manifest::Backup written = fManifest;
		for (Manifest::Entry& entry : written.entries) {
			std::vector<std::string> directory = fRoot;
			directory.insert(directory.end(), entry.directory.begin(), entry.directory.end());
			entry.directory = std::move(directory);
			entry.line = 0;
		}
		std::erase_if(written.entries, [](const Manifest::Entry& e) { return e.directory.back() == "\n"; });
		written.date = Manifest::DateText(std::chrono::system_clock::now());
		std::string failure;
		if (!Manifest::Write(fInput.folder, written, &failure)) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't write the manifest of " + fInput.folder + ": " + failure;
		}
	}

	// The agreed state of `name` in `directory` replaced (or, with none,
	// dropped), and the manifest written at once: a stop or a crash after
	// any transfer finds it recorded.
	void Agree(const std::vector<std::string>& directory, const std::string& name, std::optional<Manifest::Entry> entry)
	{
		std::erase_if(fManifest.entries,
			[&](const Manifest::Entry& e) { return e.directory == directory && e.name == name; });
		if (entry) {
			entry->directory = directory;
			std::erase_if(fManifest.entries, [&](const Manifest::Entry& e) { return e.file == entry->file; });
			fManifest.entries.push_back(std::move(*entry));
		}
		fChanged = true;
		WriteManifest();
	}

	std::string Here(const std::vector<std::string>& directory, const std::string& name) const
	{
		std::vector<std::string> path = fRoot;
		path.insert(path.end(), directory.begin(), directory.end());
		return PathText(path) + "/" + Charset::ToUtf8(name);
	}

	// What the folder holds at `relative`, read without following a link.
	Local Examine(const std::string& relative) const
	{
		Local local;
		if (!fOpened)
			return local;
		BackupFolder::Found found = fFolder.Look(relative);
		local.kind = found.kind;
		local.size = found.size;
		local.why = found.detail;
		if (found.kind != BackupFolder::Found::File)
			return local;
		if (found.size > kLargestFile) {
			local.kind = BackupFolder::Found::Other;
			local.why = "it holds " + std::to_string(found.size) + " bytes, more than the calculator's memory could hold";
			return local;
		}
		std::string why;
		std::unique_ptr<PositionIO> file = fFolder.OpenFile(relative, why);
		std::vector<uint8_t> bytes(file ? size_t(file->Size()) : 0);
		if (!file || file->ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
			local.kind = BackupFolder::Found::Unexaminable;
			local.why = file ? "it could not be read" : why;
			return local;
		}
		local.size = int64_t(bytes.size());
		local.crc32 = Manifest::Crc32(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
		if (std::optional<objects::ObjectFile> object = objects::ParseFile(bytes); object && object->nibbles) {
			local.checksum = object->checksum;
			local.kindBytes = uint16_t(object->prolog & 0xFFFF);
		}
		local.text = !local.checksum
			&& TextForm::HasPublishedHeader(std::string_view(reinterpret_cast<const char*>(bytes.data()),
				std::min<size_t>(bytes.size(), 8)));
		return local;
	}

	// "a PRG of 57 bytes, checksum #1A2Bh"
	static std::string CalculatorSide(const DirEntry& entry)
	{
		return Article(KindWord(entry.kind)) + " of " + std::to_string(entry.size) + " bytes, "
			+ (entry.checksum ? "checksum " + objects::FormatChecksum(*entry.checksum) : std::string("no checksum given"));
	}

	static std::string FolderSide(const Pair& pair)
	{
		const Local& local = pair.local;
		std::string file = " (" + pair.file + ")";
		if (local.text)
			return "a program's text of " + std::to_string(local.size) + " bytes" + file;
		if (!local.checksum)
			return "a file of " + std::to_string(local.size) + " bytes that holds no object" + file;
		return Article(KindWordOfBytes(local.kindBytes.value_or(0))) + " of " + std::to_string(local.size) + " bytes, checksum "
			+ objects::FormatChecksum(*local.checksum) + file;
	}

	// Either byte order while the link did not know its listing's when the
	// sync began: the listings read since may be in the one it guessed.
	bool SameChecksum(uint16_t a, uint16_t b) const
	{
		return a == b || (fEitherOrder && a == uint16_t(b << 8 | b >> 8));
	}

	// The listing's checksum of the pair's variable, while the link still
	// gives them: one that gave them up meanwhile is believed no more.
	std::optional<uint16_t> Listed(const Pair& pair) const
	{
		if (!pair.calculator || !fContext.link.Can().checksums)
			return std::nullopt;
		return pair.calculator->checksum;
	}

	// Whether the file holds the very object the calculator lists.
	bool Agrees(const Pair& pair)
	{
		std::optional<uint16_t> listed = Listed(pair);
		if (!listed || !pair.local.checksum || pair.local.text)
			return false;
		return SameChecksum(*listed, *pair.local.checksum);
	}

	static bool IsText(const Pair& pair) { return pair.local.text || (pair.base && pair.base->fromText); }

	bool CalculatorChanged(const Pair& pair) const
	{
		const Manifest::Entry& base = *pair.base;
		const DirEntry& now = *pair.calculator;
		if (std::optional<uint16_t> listed = Listed(pair); base.calculatorChecksum && listed)
			return !SameChecksum(*base.calculatorChecksum, *listed);
		// No checksum to go by: kind and size (the object's own, or the
		// listing's figure an older manifest holds).
		return KindWord(now.kind) != base.kindName || !SameSize(now, base.size);
	}

	bool FolderChanged(const Pair& pair) const
	{
		const Manifest::Entry& base = *pair.base;
		return base.crc32 && pair.local.crc32 && *base.crc32 != *pair.local.crc32;
	}

	Action Decide(Pair& pair)
	{
		bool onCalculator = pair.calculator != nullptr;
		bool inFolder = pair.local.File();
		if (!onCalculator && !inFolder)
			return pair.base ? Action::Forget : Action::None;
		if (onCalculator && inFolder) {
			if (Agrees(pair))
				return pair.base && pair.base->crc32 == pair.local.crc32 && pair.base->calculatorChecksum
						&& SameChecksum(*pair.base->calculatorChecksum, *Listed(pair))
					? Action::None
					: Action::Record;
			if (!pair.base)
				return Action::Conflict;
			bool calculator = CalculatorChanged(pair);
			bool folder = FolderChanged(pair);
			if (calculator && folder)
				return Action::Conflict;
			if (calculator)
				return IsText(pair) ? Action::Told : Action::Fetch;
			if (folder)
				return Action::Send;
			return Action::None;
		}
		if (onCalculator) {
			if (!pair.base)
				return Action::Fetch;
			// Changed on the calculator since the file went: fetched again,
			// so nothing of it is lost.
			if (CalculatorChanged(pair))
				return IsText(pair) ? Action::Told : Action::Fetch;
			return fInput.deleteMissing ? Action::DeleteOnCalculator : Action::Told;
		}
		if (!pair.base || FolderChanged(pair))
			return Action::Send;
		return fInput.deleteMissing ? Action::DeleteFile : Action::Told;
	}

	// The pairs of one directory as they are made, found by name, and the
	// files already given to one.
	struct Pairing {
		std::vector<Pair> pairs;
		std::map<std::string, size_t> byName;
		std::set<std::string> claimed;

		Pair& Of(const std::string& name)
		{
			auto found = byName.find(name);
			if (found != byName.end())
				return pairs[found->second];
			byName[name] = pairs.size();
			pairs.push_back(Pair{name, nullptr, std::nullopt, "", {}});
			return pairs.back();
		}
	};

	// The variables of one directory (`directory`, relative to where the
	// sync began) and the files of the sub-folder `sub`, paired by name.
	std::vector<Pair> PairUp(const std::vector<std::string>& directory, const std::string& sub,
		const std::vector<DirEntry>& listing)
	{
		Pairing pairing;
		for (const Manifest::Entry& entry : fManifest.entries) {
			if (entry.directory != directory)
				continue;
			Pair& pair = pairing.Of(entry.name);
			pair.base = entry;
			pair.file = entry.file;
			pairing.claimed.insert(entry.file);
		}
		for (const DirEntry& entry : listing)
			pairing.Of(entry.name).calculator = &entry;
		GiveFiles(pairing, sub);
		// The folder's other files: new ones, each under the name a send
		// gives it (a text under its name without the extension).
		std::string why;
		std::vector<std::string> leaves = fOpened && (sub.empty() || Examine(sub).Folder())
			? fFolder.Names(sub, why) : std::vector<std::string>{};
		if (!why.empty())
			Problem("Can't read the folder " + JoinFile(fInput.folder, sub) + ": " + why + ".");
		for (const std::string& leaf : leaves)
			PairFile(pairing, directory, sub, leaf);
		for (Pair& pair : pairing.pairs) {
			if (pair.local.Absent())
				pair.local = Examine(pair.file);
		}
		return std::move(pairing.pairs);
	}

	// A calculator name without a file gets the one a backup would give
	// it; a file of that name already there is its twin.
	void GiveFiles(Pairing& pairing, const std::string& sub) const
	{
		for (Pair& pair : pairing.pairs) {
			if (!pair.file.empty())
				continue;
			std::string leaf = LocalFiles::SafeFileName(Charset::ToUtf8(pair.name));
			std::string file = JoinFile(sub, leaf);
			if (pairing.claimed.count(file) || LocalFiles::IsOwnFileName(leaf)) {
				std::optional<std::string> free = fOpened ? LocalFiles::FreeName(JoinFile(fInput.folder, sub), leaf) : leaf;
				file = JoinFile(sub, free.value_or(leaf));
			}
			pair.file = file;
			pairing.claimed.insert(file);
		}
	}

	// The name of the variable the folder's `file` (its `leaf` in `sub`)
	// would be sent as; nullopt, told, when the calculator could not name
	// it back.
	std::optional<std::string> VariableNameOf(const std::string& file, const std::string& leaf, const Local& local)
	{
		std::string stem = leaf;
		if (local.text && leaf.rfind('.') != 0 && leaf.rfind('.') != std::string::npos)
			stem = leaf.substr(0, leaf.rfind('.'));
		std::string name;
		if (!Charset::FromUtf8(stem, name))
			name = stem;
		if (std::optional<SendNames::Refusal> refusal = SendNames::Check(name)) {
			Problem("Not synced: " + JoinFile(fInput.folder, file) + ": the calculator could not name it back in a "
				"command, because " + refusal->why + ".\nA name that works: " + Charset::ToUtf8(refusal->suggestion)
				+ ".");
			return std::nullopt;
		}
		return name;
	}

	// One file of the folder that no pair claims yet: paired with the
	// variable of its name, or a new pair of its own.
	void PairFile(Pairing& pairing, const std::vector<std::string>& directory, const std::string& sub,
		const std::string& leaf)
	{
		std::string file = JoinFile(sub, leaf);
		if (pairing.claimed.count(file) || leaf.front() == '.' || LocalFiles::IsOwnFileName(leaf)
			|| leaf.ends_with(".partial"))
			return;
		Local local = Examine(file);
		if (local.kind == BackupFolder::Found::Link) {
			Problem("Not synced: " + JoinFile(fInput.folder, local.why.empty() ? file : local.why)
				+ " is a symbolic link, and a sync reads nothing outside its folder.");
			return;
		}
		if (!local.File() && !local.Folder())
			return;
		std::optional<std::string> name = VariableNameOf(file, leaf, local);
		if (!name)
			return;
		if (auto known = pairing.byName.find(*name); known != pairing.byName.end()) {
			Pair& twin = pairing.pairs[known->second];
			// A variable of the calculator's without a file yet: this is
			// its file, unless the one a backup would give it is there.
			if (twin.base || !Examine(twin.file).Absent()) {
				Problem("Not synced: " + JoinFile(fInput.folder, file) + " would be " + Here(directory, *name)
					+ ", which " + JoinFile(fInput.folder, twin.file) + " is already.");
				return;
			}
			pairing.claimed.erase(twin.file);
		}
		Pair& pair = pairing.Of(*name);
		pair.file = file;
		pairing.claimed.insert(file);
		pair.local = local;
	}

	using Plan = std::vector<std::pair<Pair*, Action>>;

	// The variables of the current directory (`listing`) and the files of
	// `sub`; then each sub-directory.
	void SyncDirectory(const std::vector<std::string>& directory, const std::string& sub, std::vector<DirEntry> listing)
	{
		std::vector<Pair> pairs = PairUp(directory, sub, listing);
		std::vector<const Pair*> folders;
		Plan plan = PlanOf(directory, pairs, folders);
		CountIn(plan);
		std::vector<const Pair*> toCheck;
		if (!Carry(directory, plan, toCheck) || !Going())
			return;
		if (!toCheck.empty()) {
			// One listing for every variable that went: each one's checksum
			// checked against its file, and kept as agreed.
			if (!fWalker.Read(listing)) {
				Problem("The calculator's directory " + PathText(fContext.path) + " could not be read again to check "
					"what was sent; it is sent again next time.");
			} else {
				for (const Pair* pair : toCheck)
					CheckSent(directory, *pair, listing);
			}
		}
		for (const Pair* pair : folders) {
			if (Stopped())
				return;
			SyncFolder(directory, *pair, listing);
		}
	}

	// What to do with each variable of `pairs` that is not a directory; the
	// directories go to `folders`, synced after them.
	Plan PlanOf(const std::vector<std::string>& directory, std::vector<Pair>& pairs, std::vector<const Pair*>& folders)
	{
		Plan plan;
		for (Pair& pair : pairs) {
			bool calculatorDirectory = pair.calculator && pair.calculator->kind == ObjectKind::Directory;
			if (calculatorDirectory || pair.local.Folder() || (pair.base && pair.base->kindName == "DIR")) {
				if (pair.local.File()) {
					fUntouched.push_back(Here(directory, pair.name) + " is a directory, kept whole in "
						+ JoinFile(fInput.folder, pair.file) + " by a backup; a sync leaves both as they are (sync into "
						"a new folder to have it folder by folder)");
					continue;
				}
				folders.push_back(&pair);
				continue;
			}
			if (pair.local.kind == BackupFolder::Found::Link || pair.local.kind == BackupFolder::Found::Unexaminable
				|| pair.local.kind == BackupFolder::Found::Other) {
				Problem("Not synced: " + Here(directory, pair.name) + ": its file " + pair.file + " in " + fInput.folder
					+ (pair.local.kind == BackupFolder::Found::Link ? " is a symbolic link, and a sync reads nothing outside its folder"
						: pair.local.why.empty()                     ? " is no regular file"
																	 : " can't be used (" + pair.local.why + ")")
					+ ".");
				continue;
			}
			Action action = Decide(pair);
			if (action != Action::None)
				plan.push_back({&pair, action});
		}
		return plan;
	}

	// The window's total grown by what `plan` moves.
	void CountIn(const Plan& plan)
	{
		int64_t planned = 0;
		size_t transfers = 0;
		for (const auto& [pair, action] : plan) {
			if (action == Action::Fetch)
				planned += std::max<int32_t>(0, pair->calculator->size);
			if (action == Action::Send)
				planned += pair->local.size;
			transfers += action == Action::Fetch || action == Action::Send || action == Action::Conflict;
		}
		fPlanned += planned;
		fCount += transfers;
		fContext.window.SetTotal(Clamp32(fDone), Clamp32(fPlanned));
	}

	// Each step of `plan` carried out (or, in a dry run, told); what was
	// sent goes to `toCheck`. False when the sync stopped on the way.
	bool Carry(const std::vector<std::string>& directory, Plan& plan, std::vector<const Pair*>& toCheck)
	{
		const bool plannedWithChecksums = fContext.link.Can().checksums;
		for (auto& [pair, action] : plan) {
			if (Stopped())
				return false;
			// The link gave its checksums up on the way: what is left is
			// decided by kinds and sizes.
			if (plannedWithChecksums && !fContext.link.Can().checksums && pair->local.kind != BackupFolder::Found::Other)
				action = Decide(*pair);
			if (action == Action::None)
				continue;
			if (action == Action::Conflict)
				action = Resolve(directory, *pair);
			if (fInput.dryRun) {
				Tell(directory, *pair, action);
				continue;
			}
			switch (action) {
				case Action::Fetch: Fetch(directory, *pair); break;
				case Action::Send:
					if (Send(directory, *pair))
						toCheck.push_back(pair);
					break;
				case Action::DeleteOnCalculator: DeleteOnCalculator(directory, *pair); break;
				case Action::DeleteFile: DeleteFile(directory, *pair); break;
				case Action::Record: Record(directory, *pair, *pair->calculator); break;
				case Action::Forget: Agree(directory, pair->name, std::nullopt); break;
				default: Tell(directory, *pair, action); break;
			}
		}
		return true;
	}

	// Both sides changed: the dialogue decides, unless this is a dry run.
	Action Resolve(const std::vector<std::string>& directory, const Pair& pair)
	{
		if (fInput.dryRun)
			return Action::Conflict;
		switch (fContext.dialogue.AskKeep(Here(directory, pair.name), CalculatorSide(*pair.calculator), FolderSide(pair))) {
			case Dialogue::Keep::Calculator:
				// A text is not overwritten with an object.
				return IsText(pair) ? Action::Told : Action::Fetch;
			case Dialogue::Keep::Folder: return Action::Send;
			case Dialogue::Keep::Both: break;
		}
		return Action::Conflict;
	}

	// What a dry run would do, a conflict left as it is, or a deletion not
	// made: one line of the summary each.
	void Tell(const std::vector<std::string>& directory, const Pair& pair, Action action)
	{
		std::string where = Here(directory, pair.name);
		std::string file = JoinFile(fInput.folder, pair.file);
		switch (action) {
			case Action::Fetch: fWould.push_back("Would fetch " + where + " into " + file); break;
			case Action::Send:
				fWould.push_back("Would send " + file + (pair.local.text ? ", compiled," : "") + " as " + where);
				break;
			case Action::DeleteOnCalculator: fWould.push_back("Would delete " + where + " on the calculator"); break;
			case Action::DeleteFile: fWould.push_back("Would delete " + file); break;
			case Action::Record:
			case Action::Forget: break;
			case Action::Conflict:
				fConflicts.push_back(where + " changed on both sides since the last sync; neither was overwritten.\n"
					"  On the calculator: " + CalculatorSide(*pair.calculator) + ".\n  In the folder: " + FolderSide(pair) + ".");
				break;
			case Action::Told:
				if (pair.calculator && pair.local.File())
					fConflicts.push_back(where + " changed on the calculator, and its file " + file + " is its text, which "
						"a sync does not overwrite with an object: receive it as text to keep both in step.");
				else if (pair.calculator)
					fUntouched.push_back(file + " was deleted; " + where + " is kept (--delete deletes it too)");
				else
					fUntouched.push_back(where + " was deleted on the calculator; " + file + " is kept (--delete deletes it too)");
				break;
			case Action::None: break;
		}
	}

	void Record(const std::vector<std::string>& directory, const Pair& pair, const DirEntry& listed)
	{
		Manifest::Entry entry = EntryFor(listed, pair.file, "", directory);
		entry.crc32 = pair.local.crc32;
		// The file's object is the calculator's: its checksum is the one
		// the listing gives, in whichever order the listing was read.
		std::optional<uint16_t> checksum = fContext.link.Can().checksums ? listed.checksum : std::nullopt;
		entry.calculatorChecksum = pair.local.checksum && !pair.local.text && checksum ? pair.local.checksum : checksum;
		entry.fromText = pair.local.text;
		Agree(directory, pair.name, entry);
	}

	void Fetch(const std::vector<std::string>& directory, const Pair& pair)
	{
		std::string where = Here(directory, pair.name);
		const DirEntry& listed = *pair.calculator;
		std::string parent = pair.file.find('/') == std::string::npos ? "" : pair.file.substr(0, pair.file.rfind('/'));
		std::string leaf = LocalFiles::LeafName(pair.file);
		if (!parent.empty() && !Examine(parent).Folder()) {
			Problem("Not fetched: " + where + ": " + JoinFile(fInput.folder, parent) + " is no folder of its own.");
			return;
		}
		LocalFiles::Receiving target(JoinFile(fInput.folder, parent), leaf);
		if (!target.Create(pair.local.File())) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't write the specified file!\nNothing can be written into "
				+ JoinFile(fInput.folder, parent) + ": " + std::strerror(target.Error()) + ".";
			return;
		}
		Pause();
		ShowFile(fContext.window, leaf, listed.size, ++fIndex, fCount);
		// Bounded as every receive is: a calculator that sends without end
		// fills no disk.
		ObjectJobs::Arrived got = ObjectJobs::ReceiveChecked(fContext.link, fContext.dialogue, listed, target, fEitherOrder);
		fDone += std::max<int32_t>(0, listed.size);
		const LinkFailure& result = got.result;
		const std::string& differs = got.differs;
		const std::optional<uint16_t>& arrived = got.arrived;
		if (result == LinkResult::CANCELLED && fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return;
		}
		if (result != LinkResult::OK || !differs.empty()) {
			std::optional<std::string> kept = target.Keep();
			std::string text = "Error transferring " + where + ": "
				+ (differs.empty() ? FailureText::Cause(result, target.File().IoError()) : differs) + "."
				+ (kept ? "\nWhat arrived is kept in " + *kept + "; the file is as it was." : "");
			if (FailureText::LineGone(result)) {
				fTally.status = Status::Failed;
				fTally.summary = text;
				return;
			}
			Problem(text);
			return;
		}
		std::optional<std::string> path = target.Commit(true);
		if (!path) {
			fTally.status = Status::Failed;
			fTally.summary = "Can't write the specified file!\n" + where + " into " + JoinFile(fInput.folder, pair.file)
				+ ": " + std::strerror(target.Error()) + ".\nWhat arrived is kept in " + target.TemporaryPath() + ".";
			return;
		}
		Manifest::Entry entry = EntryFor(listed, pair.file, *path, directory);
		// The object's own checksum where it agreed with the listing's: in
		// the order the listing is now known to give.
		entry.calculatorChecksum = arrived ? arrived : Listed(pair);
		Agree(directory, pair.name, entry);
		fFetched.push_back(where);
		fContext.window.AdvanceTotal(Clamp32(fDone));
	}

	bool Send(const std::vector<std::string>& directory, const Pair& pair)
	{
		std::string where = Here(directory, pair.name);
		// The name goes in the transfer, and between quotes in a compile;
		// a variable so named is one a later sync can name back.
		if (!SendNames::Checked(pair.name)) {
			Problem("Not sent: " + JoinFile(fInput.folder, pair.file) + ": the calculator could not name " + where
				+ " back in a command.");
			return false;
		}
		if (pair.calculator && pair.calculator->kind == ObjectKind::Directory)
			return false;
		Pause();
		ShowFile(fContext.window, LocalFiles::LeafName(pair.file), Clamp32(pair.local.size), ++fIndex, fCount);
		if (Stopped())
			return false;
		if (pair.local.text && fContext.compileText) {
			JobStatus compiled = fContext.compileText(JoinFile(fInput.folder, pair.file), pair.name);
			fDone += pair.local.size;
			fContext.window.AdvanceTotal(Clamp32(fDone));
			if (compiled == JobStatus::Cancelled)
				fTally.status = Status::Cancelled;
			if (compiled != JobStatus::Done) {
				fTally.problems += compiled == JobStatus::Failed;
				return false;
			}
			fSent.push_back(where);
			return true;
		}
		std::string why;
		std::unique_ptr<PositionIO> file = fFolder.OpenFile(pair.file, why);
		if (!file) {
			Problem("Can't open file: " + JoinFile(fInput.folder, pair.file) + " (" + why + ")");
			return false;
		}
		LinkFailure result = fContext.link.Put(*file, pair.name);
		fDone += pair.local.size;
		fContext.window.AdvanceTotal(Clamp32(fDone));
		if (result == LinkResult::CANCELLED && fContext.stop.stop_requested()) {
			fTally.status = Status::Cancelled;
			return false;
		}
		if (result != LinkResult::OK) {
			std::string text = "Error sending " + where + ": " + FailureText::Cause(result) + ".";
			if (FailureText::LineGone(result)) {
				fTally.status = Status::Failed;
				fTally.summary = text;
			} else {
				Problem(text);
			}
			return false;
		}
		fSent.push_back(where);
		return true;
	}

	// A variable sent, as the listing read afterwards shows it: its
	// checksum against the file's object, and kept as agreed.
	void CheckSent(const std::vector<std::string>& directory, const Pair& pair, const std::vector<DirEntry>& listing)
	{
		std::string where = Here(directory, pair.name);
		auto listed = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == pair.name; });
		if (listed == listing.end()) {
			Problem(where + " is not on the calculator after it was sent; it is sent again next time.");
			return;
		}
		if (listed->checksum && pair.local.checksum) {
			std::string differs = ObjectJobs::ArrivedChecksumDifference(fContext.link, fContext.dialogue, pair.name,
				*pair.local.checksum, *listed->checksum, fEitherOrder);
			if (!differs.empty()) {
				Problem("Error sending " + where + ": the calculator's checksum of it, "
					+ objects::FormatChecksum(*listed->checksum) + ", differs from the file's "
					+ objects::FormatChecksum(*pair.local.checksum) + "; it is sent again next time.");
				return;
			}
		}
		Record(directory, pair, *listed);
	}

	bool DeleteOnCalculator(const std::vector<std::string>& directory, const Pair& pair)
	{
		std::string where = Here(directory, pair.name);
		std::optional<SendNames::CheckedName> name = SendNames::Checked(pair.calculator->name);
		if (!name) {
			Problem("Could not delete " + where + ": the calculator could not name it back in a command.");
			return false;
		}
		if (!CalculatorOps::Delete(fContext.link, *name).Ok()) {
			Problem("Could not delete " + where + " on the calculator; it is deleted again next time.");
			return false;
		}
		Clock::Snooze(fContext.link.Can().pauses.betweenDeletes);
		Agree(directory, pair.name, std::nullopt);
		fDeleted.push_back(where + " on the calculator");
		return true;
	}

	void DeleteFile(const std::vector<std::string>& directory, const Pair& pair)
	{
		std::string path = JoinFile(fInput.folder, pair.file);
		// Looked at again just before: a link put there meanwhile is not
		// followed, and is not a file.
		if (!Examine(pair.file).File() || ::unlink(path.c_str()) != 0) {
			Problem("Could not delete " + path + (errno != 0 ? std::string(": ") + std::strerror(errno) : "") + ".");
			return;
		}
		Agree(directory, pair.name, std::nullopt);
		fDeleted.push_back(path);
	}

	// A sub-directory on either side: made on the other when new, then
	// entered and synced, then left.
	void SyncFolder(const std::vector<std::string>& directory, const Pair& pair,
		std::vector<DirEntry>& listing)
	{
		std::string where = Here(directory, pair.name);
		std::string folder = JoinFile(fInput.folder, pair.file);
		std::vector<std::string> inner = directory;
		inner.push_back(pair.name);
		bool onCalculator = std::any_of(listing.begin(), listing.end(),
			[&](const DirEntry& e) { return e.name == pair.name && e.kind == ObjectKind::Directory; });
		if (!onCalculator && !pair.local.Folder()) {
			// Gone from both sides, or from one: a directory is deleted by
			// hand only, its contents are not looked at one by one.
			if (pair.base && !fInput.dryRun)
				Agree(directory, pair.name, std::nullopt);
			return;
		}
		if (pair.base && (!onCalculator || !pair.local.Folder())) {
			fUntouched.push_back(onCalculator ? folder + " was deleted; " + where + " is kept (a sync deletes no directory)"
											  : where + " was deleted on the calculator; " + folder
					+ " is kept (a sync deletes no directory)");
			return;
		}
		if (!pair.local.Folder() && !MakeFolderFor(pair, where, folder, listing, inner))
			return;
		if (!onCalculator && !MakeDirectoryFor(pair, where, folder, listing))
			return;
		auto listed = std::find_if(listing.begin(), listing.end(), [&](const DirEntry& e) { return e.name == pair.name; });
		if (Unchanged(pair, *listed, inner))
			return;
		size_t movedBefore = Moved();
		// A directory new to the manifest is in it before what it holds, so
		// a sync stopped inside leaves a folder that restores.
		if (!pair.base && !fInput.dryRun)
			Agree(directory, pair.name, EntryFor(*listed, pair.file, "", directory));
		if (!WalkInto(pair, listing, inner, pair.file, false) || fInput.dryRun)
			return;
		// Recorded as agreed only when nothing inside moved: the checksum
		// of the listing read before is that of what it holds now.
		Manifest::Entry entry = EntryFor(*listed, pair.file, "", directory);
		if (Moved() == movedBefore && fContext.link.Can().checksums && Going())
			entry.calculatorChecksum = listed->checksum;
		if (!pair.base || *pair.base != entry)
			Agree(directory, pair.name, entry);
	}

	// The folder of a directory only the calculator has, made; false when
	// the sync goes no further into it (a dry run tells what it holds).
	bool MakeFolderFor(const Pair& pair, const std::string& where, const std::string& folder,
		const std::vector<DirEntry>& listing, const std::vector<std::string>& inner)
	{
		// Entered by its name alone on a command line: a name the rule
		// refuses gets no folder either.
		SendNames::Refusal refusal;
		if (!SendNames::Checked(pair.name, &refusal)) {
			Problem("Could not enter " + where + ": the calculator could not name it in a command, because "
				+ refusal.why + "; it was not synced.");
			return false;
		}
		if (fInput.dryRun) {
			fWould.push_back("Would make the folder " + folder + " and fetch what " + where + " holds");
			WalkInto(pair, listing, inner, pair.file, true);
			return false;
		}
		if (::mkdir(folder.c_str(), 0777) != 0) {
			Problem("Can't make the folder " + folder + " for " + where + ": " + std::strerror(errno) + ".");
			return false;
		}
		fMadeFolders.push_back(folder);
		return true;
	}

	// The directory of a folder only this side has, made on the calculator
	// and `listing` read again to show it; false when the sync goes no
	// further into it.
	bool MakeDirectoryFor(const Pair& pair, const std::string& where, const std::string& folder,
		std::vector<DirEntry>& listing)
	{
		std::optional<SendNames::CheckedName> name = SendNames::Checked(pair.name);
		if (!name)
			return false;  // told when the folder was paired
		if (fInput.dryRun) {
			fWould.push_back("Would make the directory " + where + " and send what " + folder + " holds");
			return false;
		}
		if (!CalculatorOps::MakeDirectory(fContext.link, *name).Ok()
			|| !fWalker.Read(listing)) {
			Problem("Could not make the directory " + where + "; what " + folder + " holds was not sent.");
			return false;
		}
		fMadeDirectories.push_back(where);
		return true;
	}

	// A directory's checksum covers all it holds: unchanged, and its folder
	// unchanged too, it is not entered at all.
	// Its size too: a calculator whose directory checksum did not cover
	// what it holds would most often still show a change there.
	bool Unchanged(const Pair& pair, const DirEntry& listed, const std::vector<std::string>& inner) const
	{
		return pair.base && pair.base->calculatorChecksum && listed.checksum && fContext.link.Can().checksums
			&& SameChecksum(*pair.base->calculatorChecksum, *listed.checksum) && SameSize(listed, pair.base->size)
			&& FolderUnchanged(inner, pair.file);
	}

	// What changed on the calculator, or may have: a fetch changes nothing
	// there, so a directory's checksum read before stays true after it.
	size_t Moved() const
	{
		return fSent.size() + fDeleted.size() + fMadeDirectories.size() + fTally.problems + fConflicts.size()
			+ fUntouched.size();
	}

	// Whether the sub-folder `sub` holds what the manifest says of
	// `directory`, sub-folders too: every file as it was agreed, nothing new.
	bool FolderUnchanged(const std::vector<std::string>& directory, const std::string& sub) const
	{
		std::string why;
		std::vector<std::string> leaves = fFolder.Names(sub, why);
		if (!why.empty())
			return false;
		std::set<std::string> known;
		for (const Manifest::Entry& entry : fManifest.entries) {
			if (entry.directory != directory)
				continue;
			known.insert(entry.file);
			Local local = Examine(entry.file);
			if (entry.kindName == "DIR" && local.Folder()) {
				std::vector<std::string> inner = directory;
				inner.push_back(entry.name);
				if (!entry.calculatorChecksum || !FolderUnchanged(inner, entry.file))
					return false;
			} else if (!local.File() || !entry.crc32 || local.crc32 != entry.crc32) {
				return false;
			}
		}
		return std::all_of(leaves.begin(), leaves.end(), [&](const std::string& leaf) {
			return known.count(JoinFile(sub, leaf)) || leaf.front() == '.' || LocalFiles::IsOwnFileName(leaf)
				|| leaf.ends_with(".partial");
		});
	}

	bool WalkInto(const Pair& pair, const std::vector<DirEntry>& listing, const std::vector<std::string>& inner,
		const std::string& subfolder, bool listOnly)
	{
		std::string where = Here(std::vector<std::string>(inner.begin(), inner.end() - 1), pair.name);
		SendNames::Refusal refusal;
		std::vector<DirEntry> contents;
		Walker::Entered entered = fWalker.Enter(pair.name, listing, &refusal, &contents);
		if (entered == Walker::Entered::Lost) {
			fTally.status = Status::Failed;
			fTally.summary = "Lost track of the calculator's current directory while entering " + where + ".";
			return false;
		}
		if (entered != Walker::Entered::Yes) {
			Problem("Could not enter " + where
				+ (entered == Walker::Entered::NotNamed ? ": the calculator could not name it in a command, because "
						+ refusal.why : std::string())
				+ "; it was not synced.");
			return false;
		}
		if (listOnly) {
			for (const DirEntry& entry : contents)
				fWould.push_back("Would fetch " + Here(inner, entry.name));
		} else {
			SyncDirectory(inner, subfolder, contents);
		}
		if (!fWalker.Up()) {
			fTally.status = Status::Failed;
			fTally.summary = "Could not leave " + PathText(fContext.path) + " again.";
			return false;
		}
		return true;
	}

	// Between two transfers, the pause the calculator needs.
	void Pause()
	{
		if (fMoved)
			Clock::Snooze(fContext.link.Can().pauses.betweenVariables);
		fMoved = true;
	}

	Outcome Summary()
	{
		std::vector<std::string> lines;
		if (fTally.status == Status::Failed)
			lines.push_back(fTally.summary);
		// A long list is cut: the person wants to see what kind of thing
		// happened, the manifest keeps the rest.
		constexpr size_t kShown = 20;
		auto section = [&](const std::string& head, const std::vector<std::string>& items) {
			if (items.empty())
				return;
			lines.push_back(head + ":");
			for (size_t i = 0; i < items.size() && i < kShown; i++)
				lines.push_back("  " + items[i]);
			if (items.size() > kShown)
				lines.push_back("  ... and " + std::to_string(items.size() - kShown) + " more");
		};
		if (fInput.dryRun) {
			if (fWould.empty() && fConflicts.empty() && fUntouched.empty())
				lines.push_back("Nothing changed: " + fInput.folder + " and " + PathText(fRoot) + " agree; nothing would move.");
			for (const std::string& line : fWould)
				lines.push_back(line + ".");
			if (!fWould.empty() || !fConflicts.empty() || !fUntouched.empty())
				lines.push_back("A dry run: nothing was changed.");
		} else {
			bool moved = !fFetched.empty() || !fSent.empty() || !fDeleted.empty() || !fMadeFolders.empty()
				|| !fMadeDirectories.empty();
			std::string counts = std::to_string(fFetched.size()) + " fetched, " + std::to_string(fSent.size()) + " sent, "
				+ std::to_string(fDeleted.size()) + " deleted";
			if (fTally.status == Status::Cancelled)
				lines.push_back("Sync stopped (" + counts + "); what went through is recorded, the rest goes at the next sync.");
			else if (!moved && fConflicts.empty() && fUntouched.empty() && fTally.problems == 0 && Going())
				lines.push_back("Nothing changed: " + fInput.folder + " and " + PathText(fRoot) + " agree.");
			else if (Going())
				lines.push_back("Synced " + fInput.folder + " with " + PathText(fRoot)
					+ (fConflicts.empty() && fTally.problems == 0 ? "" : ", but not all of it") + ": " + counts + ".");
			section("Fetched", fFetched);
			section("Sent", fSent);
			section("Deleted", fDeleted);
			for (const std::string& made : fMadeFolders)
				lines.push_back("Made the folder " + made + ".");
			for (const std::string& made : fMadeDirectories)
				lines.push_back("Made the directory " + made + ".");
		}
		for (const std::string& line : fUntouched)
			lines.push_back(line + ".");
		if (!fConflicts.empty()) {
			lines.push_back(Plural(fConflicts.size(), "conflict") + ":");
			lines.insert(lines.end(), fConflicts.begin(), fConflicts.end());
		}
		if (!fProblemLines.empty()) {
			lines.push_back(Plural(fProblemLines.size(), "problem") + ":");
			lines.insert(lines.end(), fProblemLines.begin(), fProblemLines.end());
		}
		fTally.summary = Lines(lines);
		// A conflict left as it is, or a deletion only told, is no failure of
		// the job's; a conflict is a failure of the sync.
		fTally.problems += fConflicts.size();
		return fTally.Ended();
	}

	Context& fContext;
	const SyncInput& fInput;
	Walker fWalker;
	BackupFolder fFolder;
	bool fOpened = false;
	Tally fTally;
	Manifest::Backup fManifest;
	std::vector<std::string> fRoot;
	bool fChanged = false;
	bool fEitherOrder = false;
	std::vector<std::string> fProblemLines;
	std::vector<std::string> fFetched;
	std::vector<std::string> fSent;
	std::vector<std::string> fDeleted;
	std::vector<std::string> fMadeFolders;
	std::vector<std::string> fMadeDirectories;
	std::vector<std::string> fWould;
	std::vector<std::string> fConflicts;
	std::vector<std::string> fUntouched;
	int64_t fPlanned = 0;
	int64_t fDone = 0;
	size_t fIndex = 0;
	size_t fCount = 0;
	bool fMoved = false;
};

}  // namespace

Outcome Sync(Context& context, const SyncInput& input)
{
	return SyncRun(context, input).Run();
}

}  // namespace BackupJobs
