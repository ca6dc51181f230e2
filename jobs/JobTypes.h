// SPDX-License-Identifier: GPL-3.0-or-later
// What the jobs take and give back where it is more than one value: the
// front ends build and read them through Jobs (jobs/Jobs.h), the job
// families (DirectoryJobs, TransferJobs, TextJobs) work on them.
#pragma once

#include "jobs/Entries.h"
#include "jobs/Outcome.h"
#include "link/DirEntry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace JobTypes {

// The current directory, in the calculator's order, and its free
// memory (that of an earlier read when the calculator did not say).
struct Listing {
	Outcome outcome;
	std::vector<DirEntry> entries;
	std::optional<int> freeMemory;
	// Where it is ("HOME", "HOME/GAMES") as far as the program entered
	// and left it, and the row to select there (the directory just
	// left), by its calculator name.
	std::string path;
	std::optional<std::string> select;
};

struct DeleteInput {
	std::vector<DirEntry> items;
	// Ask the person first (once, for all of them).
	bool ask = true;
	// Wait for the calculator afterwards, so it can be read again.
	bool readAfter = false;
};

// `command` in UTF-8. A front end takes at most kLongestTypedCommand
// bytes of it; the calculator takes fewer, which Execute tells.
inline constexpr size_t kLongestTypedCommand = 2048;

// What a finished ROM upgrade says, and what comes next on the calculator.
inline constexpr const char* kRomDone = "ROM upgrade done.\nOnce the calculator has restarted (if it does not, "
										"hold ON and press C), start XSERV on it again to read its directory.";

// Whether a file that is a program's text is compiled on the calculator.
enum class TextMode {
	Asked,     // a file that starts as a text does, after the person's answer
	ByHeader,  // a file that starts as a text does, without asking
	Compiled,  // every file, without asking
	Raw,       // none: every file goes as it is
};

struct SendInput {
	std::vector<std::string> files;
	// The name to send each file under, where given (UTF-8), in the
	// order of the files.
	std::vector<std::string> names;
	TextMode text = TextMode::Asked;
	// For TextMode::Asked: the answer kept from before, if any.
	std::optional<bool> compileAnswer;
	bool readAfter = false;
	// Ask (Dialogue::AskReplace) before a file replaces a variable of the
	// same name; off, a send replaces it as the calculator does.
	bool askReplace = false;
};

struct SendOutcome : Outcome {
	// The person's answer to the compile question, when asked now: for
	// the caller to keep.
	std::optional<bool> compileAnswer;
	// What the calculator said (its bytes: "Invalid Syntax") when it could
	// not compile a text; of the last such text when several were sent.
	// The problem told carries it too.
	std::optional<std::string> compileMessage;
};

struct ExecuteOutcome : Outcome {
	// What the calculator's stack holds after the command, where its
	// server tells it, in UTF-8 (the highest level first, lines apart by LF).
	std::optional<std::string> stack;
};

// An edited text stored under a variable's name, compiled on the
// calculator, as an editor saves it.
struct StoreTextInput {
	// The calculator's bytes.
	std::string name;
	// In UTF-8, as a text file of the program holds it.
	std::string text;
	// Where the text was opened ("HOME/GAMES"): it is stored only there.
	// Empty: wherever the calculator is.
	std::string directory;
	// The variable as the listing showed it when the text was opened; none
	// for a new one. What differs now is asked about (Dialogue::
	// ConfirmStoreOver) before it is replaced.
	std::optional<DirEntry> expected;
	// Pause for the calculator afterwards, as a send that reads again does.
	bool readAfter = false;
	// Read the listing afterwards, for `stored`.
	bool readBack = false;
};

struct StoreTextOutcome : Outcome {
	// The calculator's words (its bytes: "Invalid Syntax") when it could
	// not compile the text; the problem told carries them too.
	std::optional<std::string> compileMessage;
	// Nothing sent because the calculator is not where the text was
	// opened: where it is ("HOME/GAMES").
	std::optional<std::string> elsewhere;
	// With readBack: the variable as the listing shows it now, when read.
	std::optional<DirEntry> stored;
};

struct ReceiveInput {
	std::vector<DirEntry> items;
	std::string directory;
	// One item: the file's name in the directory (replaced when it is
	// there). Several: each under its own name, none replaced.
	std::optional<std::string> name;
	// Receive the calculator's text of each, as a published text file
	// or (utf8) in UTF-8.
	bool asText = false;
	bool utf8 = false;
};

}  // namespace JobTypes
