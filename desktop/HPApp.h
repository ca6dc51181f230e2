// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's dispatcher: owns the settings and the jobs
// (jobs/Jobs.h, which own the port and the link), and runs every command of
// the windows on a thread of its own, one after another. Commands arrive as
// messages (desktop/Messages.h); the dispatcher asks the person what a command
// needs (the selected rows, a file panel, a question) through the FrontEnd,
// calls the job with it and shows what the job ended with.
#pragma once

#include "jobs/Entries.h"
#include "desktop/FrontEnd.h"
#include "jobs/Jobs.h"
#include "desktop/Messages.h"
#include "platform/Looper.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <vector>

class ServerMemory;
class Settings;

class HPApp : public Looper {
public:
	struct Options {
		// Where the settings file lives; empty: the user's settings directory.
		std::string settingsDirectory;
		// Called on the application thread right after the settings are
		// loaded, before the port is opened: a caller's overrides (the
		// tests' device).
		std::function<void(Settings&)> afterLoad;
		// False: the settings file is only read, never written (no first-run
		// file, no save on exit); the terminal front end runs so.
		bool writeSettings = true;
		// Where Auto keeps the server that answered last on each port.
		// Empty: the user's state folder when the settings are the user's
		// too, else nowhere (each port's questions in the table's order).
		std::string stateDirectory;
	};

	// Two constructors, not a default argument: GCC does not take "= {}" for
	// a nested struct with member initialisers inside its own class.
	explicit HPApp(FrontEnd& frontEnd);
	HPApp(FrontEnd& frontEnd, Options options);
	// Ends the application thread (after the job in hand), closes the port
	// and lets the settings save themselves when fSaveExit is set.
	~HPApp() override;

	// Starts the application thread; ReadyToRun is its first work, before
	// any message posted earlier.
	void Start();

	// Counts the messages not yet handled, so WaitUntilIdle can tell when
	// every command (and what it posted in turn) is done.
	bool PostMessage(const Message& message) override;
	using Looper::PostMessage;
	// True once no message waits and no job runs, false after `timeout`.
	bool WaitUntilIdle(std::chrono::milliseconds timeout);
	// True once a confirmed quit request has ended the application.
	bool HasQuit() const { return fQuit; }

	// The parts of the program's life, each on the application thread.
	void ReadyToRun();
	bool QuitRequested();
	void AboutRequested();
	// The port opened again with the settings: on the person's Use or Save,
	// or at the start (`atStart`), where a port they never chose is not
	// worth an alert.
	void PrefChanged(bool atStart = false);

	// The directory read and shown.
	void ReadDir();
	// The main window's list filled with `listing`.
	void SetDir(const std::vector<DirEntry>& listing);

	// Every error the application reports goes through here: a warning
	// titled "Quillon" with one button.
	void Alarm(const std::string& text, const std::string& button) const;

	// Read-only views for front ends and tests.
	const Settings& CurrentSettings() const { return *fSettings; }
	bool PortOpen() const { return fJobs.PortOpen(); }
	// The free memory of the last directory read that told it, as a number;
	// none before.
	std::optional<int> FreeMemory() const { return fJobs.FreeMemory(); }

protected:
	void MessageReceived(const Message& message) override;

private:
	// The rule of every job and every call into the link: the application
	// thread only. Checked in debug builds.
	bool OnApplicationThread() const { return std::this_thread::get_id() == fThread; }

	// False (after the alert) when the port is not open.
	bool PortTest();
	// What a job ended with, shown: its text as an alert, and the directory
	// read again when the job says so.
	// `server`: the job talked to the calculator's server, so its outcome
	// says whether the calculator answers.
	void Show(const Outcome& outcome, bool server = true);
	// The handlers of the commands that are more than one call.
	void Started();
	// `handler`, when the port is open; the alert otherwise.
	void WithPort(const std::function<void()>& handler);
	// A double-click or Enter on a row: a directory entered, a variable
	// received.
	void Invoke();
	void Execute();
	void Delete();
	void ChooseAndSend();
	void Look();
	// `busy`: asked while a command ran.
	void QuitAsked(bool busy);
	void UpgradeChosen(const std::string& file);
	// The save panel for one selected row (its name and `extension`
	// preset), a folder for several; then `reply` with what was chosen.
	void Receive(uint32_t reply, const std::string& extension = "");
	void RecvFiles(const Message& message, bool asText);
	// What a kSendChosen message asks to send.
	static Jobs::SendInput SendInputOf(const Message& message);
	void SendFiles(Jobs::SendInput input);
	void AskForRom();
	void ChooseBackupFolder(uint32_t chosen);
	void RunBackupJob(const Message& message, bool restore);
	void RunSyncJob(const Message& message);
	void LookAtFile();
	// The editor's commands: the selected variable's text into an editor,
	// a new program's name asked, an editor's text compiled back.
	void Edit();
	void NewProgram();
	void EditSave(const Message& message);
	// The main window's place, into the settings file.
	void KeepWindowPlace();
	// What the status bar says of the link, after `outcome` of a command
	// that used the port: whether the calculator answers, and the list
	// read again once it answers after it did not.
	void Answered(const Outcome& outcome);
	void ShowStatus();
	// The title without a free memory that may no longer hold.
	void ForgetFreeMemory();
	// The title with the free memory a listing read, when it read one.
	void TellFreeMemory(const std::optional<int>& bytes);

	FrontEnd& fFrontEnd;
	Options fOptions;
	LinkStatus fStatus;
	// The title says a free memory, which a port changed or a calculator
	// gone silent makes stale.
	bool fTitleTellsMemory = false;
	std::unique_ptr<Settings> fSettings;
	std::unique_ptr<ServerMemory> fServerMemory;
	Jobs fJobs;
	// The application thread, once it runs.
	std::thread::id fThread;
	std::atomic<bool> fQuit{false};

	std::mutex fIdleLock;
	std::condition_variable fIdle;
	int fPending = 0;
};
