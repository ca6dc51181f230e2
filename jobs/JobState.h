// SPDX-License-Identifier: GPL-3.0-or-later
// What a run of jobs holds between one job and the next, in one place: the
// serial port and the links over it, where the calculator stands (the
// directories entered, the one just left, its free memory), the progress
// window of the job in hand and the problems it told. Every job family
// (DirectoryJobs, TransferJobs, TextJobs) is a set of functions over it;
// Jobs holds it for the front ends.
#pragma once

#include "jobs/Dialogue.h"
#include "jobs/Outcome.h"
#include "link/LineParity.h"
#include "link/ServerProtocol.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class CalculatorLink;
struct LinkFailure;
class RomUploader;
class SerialPort;
class XferProgress;

struct JobState {
	explicit JobState(Dialogue& dialogue);
	~JobState();
	JobState(const JobState&) = delete;
	JobState& operator=(const JobState&) = delete;

	// The link and the port are no thread's to share: true on the thread of
	// the first call, false on any other.
	bool OnJobThread();

	// One thing that went wrong but does not end the job, told at once.
	void Problem(const std::string& text, Concern concern = Concern::General);

	// A transfer job's progress window, shown, told of the link's progress
	// and able to stop it; and its end.
	void OpenProgress(Transfer what);
	void CloseProgress();

	// Where the calculator stands: "HOME", "HOME/GAMES".
	std::string PathText() const;
	// The free memory of the last read that told it; read from any thread.
	std::optional<int> FreeMemory() const;
	void SetFreeMemory(int bytes);

	Dialogue& dialogue;
	std::unique_ptr<SerialPort> port;
	// The link the jobs reach the calculator's server through, and the
	// flash ROM's upload (the calculator in terminal mode, outside any
	// server) on its own XModem line.
	std::unique_ptr<CalculatorLink> link;
	std::unique_ptr<RomUploader> rom;
	// The server chosen when the port was opened, and the one in use: the
	// one chosen, or the one Auto found (Auto while none answered yet).
	ServerProtocol chosen = ServerProtocol::Auto;
	ServerProtocol serving = ServerProtocol::Auto;
	// The line's parity, for the links that know one (Kermit's).
	LineParity parity = LineParity::None;
	// `link` made anew for `which`, as its row of the servers' table makes
	// it, with `parity`; while none is known (Auto), the first row's.
	void UseServer(ServerProtocol which);
	// The words that tell the person to start the server in use; with a
	// parity set on a line that checks one, to check it too.
	std::string StartServerAdvice() const;
	// After a read that failed: why the calculator's answer was refused,
	// where the link could tell (bytes of the wrong parity, a listing's
	// line and its fault, an answer that ran too long), else the advice to
	// start the server.
	std::string ReadFailureAdvice(const LinkFailure& failure) const;
	// The calculator's own words (its error text, its stack) in UTF-8,
	// lines apart by LF as the front ends show them: its CR LF and a CR
	// alone are line ends, not characters to escape.
	static std::string CalculatorText(const std::string& bytes);
	std::atomic<bool> portOpen{false};
	// The job in hand's window; null between transfers.
	std::shared_ptr<XferProgress> window;
	// The other holders of the port warned of since it was opened.
	std::set<int> warnedHolders;
	// Problems told since the job began.
	size_t problems = 0;
	// The directories entered below the one the server started in, by their
	// names as the calculator spells them; and the one just left, to select
	// once the list shows its parent.
	std::vector<std::string> path;
	std::optional<std::string> left;

private:
	std::thread::id fThread;
	mutable std::mutex fFreeMemoryLock;
	std::optional<int> fFreeMemory;
};
