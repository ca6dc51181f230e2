// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore of a calculator directory: every variable saved as a
// file of a folder with the folder's manifest (jobs/Manifest.h) beside them,
// and the folder put back under the calculator's own names, then checked
// against the listing. Each job is one call with its inputs and an outcome;
// it reaches the calculator through the link it is given, reports progress
// to a progress window and asks through the job's Dialogue, each problem
// that does not end it told there at once, so the window and the terminal
// run the same job. Its outcome's text is its summary ("Restored 12
// variables." ...), and it is Done only when nothing went wrong. No toolkit
// here.
//
// A tree backup enters each sub-directory and saves its variables into a
// sub-folder; one manifest at the top lists them all, each with its
// directory, and each sub-directory as a DIR line whose file is its
// sub-folder. A plain backup saves a sub-directory whole, as one file.
#pragma once

#include "jobs/Dialogue.h"
#include "jobs/Entries.h"
#include "jobs/Outcome.h"
#include "jobs/Manifest.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

class XferFeed;
class CalculatorLink;
class XferProgress;

namespace BackupJobs {

// What a job works with, all borrowed. `path` is where the calculator's
// current directory is, from HOME down, as far as the caller knows; the
// job leaves the calculator there again.
struct Context {
	CalculatorLink& link;
	XferProgress& window;
	const XferFeed& counter;
	Dialogue& dialogue;
	std::stop_token stop;
	std::vector<std::string> path{"HOME"};
	// What to start on the calculator when it does not answer (JobState's).
	std::string startServerAdvice;
	// A program's text at `path` compiled on the calculator into the
	// variable `name` (the calculator's bytes) of the current directory, as
	// a send compiles it; its problems told. Empty: texts go as they are.
	std::function<JobStatus(const std::string& path, const std::string& name)> compileText;
};

struct BackupInput {
	std::string folder;  // created when missing
	bool tree = false;
};

// Saves every variable of the current directory (and, with tree, of every
// directory below it) into the folder, and then writes the manifest, also
// when the job stopped early: it lists what was saved.
Outcome Backup(Context& context, const BackupInput& input);

struct RestoreInput {
	std::string folder;
	enum class Existing { Ask, Replace, Skip };
	Existing existing = Existing::Ask;
};

// Sends every variable of the folder's manifest into the current directory
// under its calculator name (sub-directories of a tree backup created
// first), or, in a folder without a manifest, every file under its own
// name; then reads each directory again and compares it with the manifest.
Outcome Restore(Context& context, const RestoreInput& input);

struct SyncInput {
	std::string folder;  // created when missing
	// A variable deleted on one side since the last sync is deleted on the
	// other too; otherwise it is only told.
	bool deleteMissing = false;
	// Says what it would do, and does nothing.
	bool dryRun = false;
};

// Keeps the folder and the calculator's current directory equal, its
// sub-directories as sub-folders: what changed on one side since the last
// sync (the folder's manifest holds each variable's checksums then) goes to
// the other, what changed on both is a conflict the dialogue is asked
// about and, unless it says which stays, left as it is; the manifest then
// records the agreed state of what went through, also when the job stops
// early. A backup folder syncs (its manifest is the last agreed state),
// and a synced folder restores.
Outcome Sync(Context& context, const SyncInput& input);

// The entries of variables received into `folder` (a receive of several
// rows), added to the folder's manifest: entries of the same name and
// directory are replaced. False with the reason in `failure`.
bool RecordInManifest(const std::string& folder, const std::vector<Manifest::Entry>& entries,
	std::optional<uint64_t> freeBytes, std::string* failure);

// The manifest's entry for a listing's row saved as `file` (relative to
// the folder), its checksum taken from the file at `path`.
Manifest::Entry EntryFor(const DirEntry& item, const std::string& file, const std::string& path,
	const std::vector<std::string>& directory);

}  // namespace BackupJobs
