// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs: everything the program does with the calculator, one call each,
// with typed inputs and a typed outcome. Both front ends call them: the
// desktop program's dispatcher (HPApp) with what the person chose in its
// windows, quillon-cli with its arguments. A job reaches the person only
// through its Dialogue (progress, busy notices, questions, problems that do
// not end it); it never chooses files or rows and never reads settings
// files: whatever it needs comes in its input.
//
// Jobs owns the state of a run (jobs/JobState.h: the serial port and the
// link, where the calculator stands, its free memory) and hands each call
// to its job family: DirectoryJobs, TransferJobs (and TextJobs under it).
// Its calls come from one thread, the first that calls (checked in debug
// builds), and each blocks that thread until the job is over; every wait
// inside is bounded.
#pragma once

#include "jobs/BackupJobs.h"
#include "jobs/Dialogue.h"
#include "jobs/Entries.h"
#include "jobs/JobState.h"
#include "jobs/JobTypes.h"
#include "jobs/ObjectJobs.h"
#include "jobs/Outcome.h"
#include "jobs/Servers.h"
#include "link/DirEntry.h"
#include "link/LineParity.h"
#include "link/ServerProtocol.h"
#include "platform/SerialPort.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class ServerMemory;

class Jobs {
public:
	explicit Jobs(Dialogue& dialogue);
	~Jobs();
	Jobs(const Jobs&) = delete;
	Jobs& operator=(const Jobs&) = delete;

	// The port, closed first and opened again on `device` at `rate`;
	// Failed with the advice for the person when it does not open.
	using Listing = JobTypes::Listing;
	using DeleteInput = JobTypes::DeleteInput;
	using TextMode = JobTypes::TextMode;
	using SendInput = JobTypes::SendInput;
	using SendOutcome = JobTypes::SendOutcome;
	using ExecuteOutcome = JobTypes::ExecuteOutcome;
	using ReceiveInput = JobTypes::ReceiveInput;
	static constexpr size_t kLongestTypedCommand = JobTypes::kLongestTypedCommand;

	// `protocol`: the calculator's server to talk to; Auto finds which one
	// listens, now and, while none answered, before the next job (each
	// look bounded to a few seconds, nothing changed on the calculator).
	// What was found is kept while the port stays open.
	Outcome OpenPort(const std::string& device, DataRate rate, ServerProtocol protocol = ServerProtocol::Auto);
	void ClosePort();
	// The jobs go through `link` instead of the port's, as the server
	// `serving`, until the port is opened or closed again: for a front end's
	// tests, with a link that has no line under it.
	void UseLink(std::unique_ptr<CalculatorLink> link, ServerProtocol serving);
	// Where Auto keeps, for each port, the server that answered last, to
	// ask it first next time; none (the default): each port's questions
	// go in the table's order. Borrowed; set before OpenPort.
	void RememberServersIn(ServerMemory* memory) { fMemory = memory; }
	// The server in use: the one chosen, or the one Auto found; Auto while
	// none answered.
	ServerProtocol Server() const { return fState.serving; }
	// The parity of the Kermit server's line (XSERV's is always none).
	void SetLineParity(LineParity parity);
	// Warns of the programs besides this one that have the open port's
	// device open too, each once while the port stays open: OpenPort does
	// so, and a front end before each command that uses the port.
	void WarnOfOtherHolders();
	// Read from any thread.
	bool PortOpen() const { return fState.portOpen; }

	// The current directory; `show` is called with a listing read whole while the reading notice
	// is still up, so the notice goes only once the list shows it; a
	// failure is told while it is up, too.
	Listing ReadDir(const std::function<void(const Listing&)>& show = {});
	// The free memory of the last read that told it; read from any thread.
	std::optional<int> FreeMemory() const;

	// The directory entered or left; read again afterwards either way
	// (readAgain is set), so a list shows where the calculator stands.
	Outcome EnterDir(const DirEntry& item);
	Outcome ParentDir();

	Outcome Delete(const DeleteInput& input);

	// `command` in UTF-8, at most kLongestTypedCommand bytes of it (the
	// calculator takes fewer, which Execute tells). `readAfter`: wait for
	// the calculator afterwards, so it can be read again (readAgain is set).
	// Over a server that answers with the stack, the outcome holds its text.
	ExecuteOutcome Execute(const std::string& command, bool readAfter = false);

	SendOutcome Send(const SendInput& input);

	Outcome Receive(const ReceiveInput& input);

	// An editor's text compiled into its variable, after the listing is
	// compared with what the editor opened (jobs/JobTypes.h); `show` is
	// handed each listing read, as ReadDir's is.
	using StoreTextInput = JobTypes::StoreTextInput;
	using StoreTextOutcome = JobTypes::StoreTextOutcome;
	StoreTextOutcome StoreText(const StoreTextInput& input, const std::function<void(const Listing&)>& show = {});

	// What a finished upgrade says, and what comes next on the calculator.
	static constexpr const char* kRomDone = JobTypes::kRomDone;
	// `path`: a flash ROM file; the calculator in terminal mode (a front
	// end asks Dialogue::ConfirmRomStart first).
	Outcome UpgradeROM(const std::string& path);

	// Backup and restore of the current directory (jobs/BackupJobs.h); the
	// outcome's text is the summary, for the front end to tell last, and the
	// outcome is Done only when nothing went wrong.
	Outcome Backup(const BackupJobs::BackupInput& input);
	Outcome Restore(const BackupJobs::RestoreInput& input, bool readAfter);
	// The folder and the current directory kept equal (BackupJobs::Sync);
	// the directory is read again afterwards unless it was a dry run.
	Outcome Sync(const BackupJobs::SyncInput& input);

	// Each selected variable received into memory, and its bytes given to
	// `show`, with the calculator's text of a kind only that text shows;
	// an item that does not arrive whole is a problem of its own, one whose
	// text cannot be had is shown without it.
	Outcome Look(const std::vector<DirEntry>& items,
		const ObjectJobs::LookShow& show);

	// What the person is told when neither server answers.
	static inline const std::string kNoServer = Servers::NoneAnswers();

private:
	// Before a job: with Auto, the server found if it is not known yet;
	// Failed (kNoServer) when none answers.
	Outcome FindServer();
	std::string PortFailureAdvice(const std::string& device) const;

	JobState fState;
	ServerMemory* fMemory = nullptr;
	// The port's name as OpenPort was given it, for the memory.
	std::string fDevice;
};
