// SPDX-License-Identifier: GPL-3.0-or-later
// What the backup and the restore share (jobs/Backup.cpp, jobs/Restore.cpp):
// the walk through the calculator's directories and the labels of the file
// about to move (which a send shows too).
#pragma once

#include "jobs/BackupJobs.h"
#include "jobs/SendNames.h"
#include "link/DirEntry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace BackupJobs::Walk {

int32_t Clamp32(int64_t value);
// "HOME/GAMES", names in UTF-8.
std::string PathText(const std::vector<std::string>& path);
std::string JoinFile(const std::string& folder, const std::string& leaf);
// The folder made when missing, each part in turn; false with the cause.
bool MakeFolder(const std::string& folder, std::string& why);
// "1 variable", "3 variables".
std::string Plural(size_t count, const std::string& one);
std::string Lines(const std::vector<std::string>& lines);

// How far a backup or a restore came while it runs: the summary it ends
// with, what was saved or restored ("HOME/GAMES/SLOT1", names in UTF-8),
// the check's differences after a restore ("HOME/GAMES: SLOT1 is missing")
// and how many problems the dialogue was told of.
struct Tally {
	JobStatus status = JobStatus::Done;
	std::string summary;
	std::vector<std::string> done;
	std::vector<std::string> differences;
	size_t problems = 0;

	// The job's outcome: the summary its text, Done only when nothing went
	// wrong.
	Outcome Ended() const;
	// The job ends here, failed, with `text` as all it says.
	Outcome Fail(const std::string& text)
	{
		status = JobStatus::Failed;
		summary = text;
		return Ended();
	}
	// Nothing has ended the job yet.
	bool Going() const { return status == JobStatus::Done; }
};

// The labels of the file about to move.
void ShowFile(XferProgress& window, const std::string& name, int32_t size, size_t index, size_t count);

// The walk through the calculator's directories that both jobs share. A
// directory is entered only as one of the listing read just before, under
// the name the calculator gave it there, and only when the send name rule
// takes that name: the enter is the name alone on a command line, which
// would run anything else. The enter is believed only when the listing read
// after it differs from the one before (a directory cannot list itself with
// its own size, so a refused enter reads the same listing again), and a
// failed UPDIR leaves the current directory unknown, which ends the job.
class Walker {
public:
	explicit Walker(Context& context) : fContext(context) {}

	bool Read(std::vector<DirEntry>& listing);

	enum class Entered {
		Yes,
		Refused,   // the calculator stayed where it was
		NotNamed,  // nothing was sent: no such directory listed, or a name the rule refuses (see refusal)
		Lost,      // where the calculator is is unknown now
	};
	// `inside`, where given, receives the listing read after the enter.
	Entered Enter(const std::string& name, const std::vector<DirEntry>& before, SendNames::Refusal* refusal = nullptr,
		std::vector<DirEntry>* inside = nullptr);
	bool Up();

	std::string Here() const { return PathText(fContext.path); }
	std::string Here(const std::string& name) const;

private:
	Context& fContext;
};

}  // namespace BackupJobs::Walk
