// SPDX-License-Identifier: GPL-3.0-or-later
// The application's life and its dispatcher; the jobs it calls are in
// jobs/Jobs.h.
#include "desktop/HPApp.h"

#include "jobs/LocalFiles.h"
#include "jobs/ObjectJobs.h"
#include "objects/Charset.h"
#include "settings/ServerMemory.h"
#include "settings/Settings.h"

#include <cassert>
#include <filesystem>

namespace {

// Our own first message: the thread is running, ReadyToRun may begin.
constexpr uint32_t kStarted = FourCC("_RTR");

constexpr const char* kAppName = "Quillon";

constexpr const char* kAboutText =
	"Quillon " QUILLON_VERSION "\n"
	"Links a computer to an HP 49G calculator over a serial cable.\n"
	"\n"
	"2026, the Quillon developers.\n"
	"\n"
	"The windows are made with Qt; serial ports are listed with libserialport.";

// What the title adds after the free memory for the server that answers: a
// case each, so the compiler asks for a new server's.
const char* TitleServerNote(ServerProtocol server)
{
	switch (server) {
		case ServerProtocol::Auto:
		case ServerProtocol::XModem: return "";
		case ServerProtocol::Kermit: return " (Kermit server)";
	}
	return "";
}

}  // namespace

HPApp::HPApp(FrontEnd& frontEnd) : HPApp(frontEnd, Options()) {}

HPApp::HPApp(FrontEnd& frontEnd, Options options)
	: fFrontEnd(frontEnd),
	  fOptions(std::move(options)),
	  fSettings(fOptions.settingsDirectory.empty() ? std::make_unique<Settings>()
												   : std::make_unique<Settings>(fOptions.settingsDirectory)),
	  fJobs(frontEnd)
{
	std::string state = fOptions.stateDirectory;
	if (state.empty() && fOptions.settingsDirectory.empty())
		state = ServerMemory::UserStateDirectory();
	if (!state.empty()) {
		fServerMemory = std::make_unique<ServerMemory>(state);
		fJobs.RememberServersIn(fServerMemory.get());
	}
	// Queued now, so it is the first message whatever a front end posts
	// before Start.
	PostMessage(Message(kStarted));
}

HPApp::~HPApp()
{
	// The job in hand ends first (the front end answers every question with
	// "cancelled" once it shuts down); what still waits is dropped.
	Quit();
	fJobs.ClosePort();
	if (!fOptions.writeSettings)
		fSettings->fSaveExit = false;
	fSettings.reset();
}

void HPApp::Start()
{
	Run();
}

bool HPApp::PostMessage(const Message& message)
{
	bool busy;
	{
		std::lock_guard lock(fIdleLock);
		busy = fPending > 0;
		fPending++;
	}
	// A quit asked while a command runs or waits is asked about first.
	if (message.what == AppMessage::kQuit && busy && message.GetInt32("busy", 0) == 0) {
		Message marked = message;
		marked.AddInt32("busy", 1);
		if (Looper::PostMessage(marked))
			return true;
	} else if (Looper::PostMessage(message)) {
		return true;
	}
	{
		std::lock_guard lock(fIdleLock);
		fPending--;
	}
	fIdle.notify_all();
	return false;
}

bool HPApp::WaitUntilIdle(std::chrono::milliseconds timeout)
{
	std::unique_lock lock(fIdleLock);
	return fIdle.wait_for(lock, timeout, [this] { return fPending == 0; });
}

void HPApp::MessageReceived(const Message& message)
{
	// The message counts as pending until its handler, and the job in it,
	// has returned; what the job posts is counted before that.
	struct Handled {
		HPApp& app;
		~Handled()
		{
			// The windows offer their commands again once none waits.
			bool last;
			{
				std::lock_guard lock(app.fIdleLock);
				last = app.fPending == 1;
			}
			if (last)
				app.fFrontEnd.Main().SetRunning(false);
			{
				std::lock_guard lock(app.fIdleLock);
				app.fPending--;
			}
			app.fIdle.notify_all();
		}
	} handled{*this};

	if (fQuit)
		return;
	// Another command now would only wait behind this one.
	fFrontEnd.Main().SetRunning(true);

	using namespace AppMessage;
	switch (message.what) {
		case kStarted: Started(); break;
		case kOptions: fFrontEnd.OpenPreferences(*fSettings, *this); break;
		case kPrefsChanged: PrefChanged(); break;
		case kReadDir: WithPort([this] { ReadDir(); }); break;
		case kInvoke: WithPort([this] { Invoke(); }); break;
		case kParentDir: WithPort([this] { Show(fJobs.ParentDir()); }); break;
		case kExecute: WithPort([this] { Execute(); }); break;
		case kDelete: WithPort([this] { Delete(); }); break;
		case kSend: WithPort([this] { ChooseAndSend(); }); break;
		case kSendChosen: WithPort([&] { SendFiles(SendInputOf(message)); }); break;
		case kReceive: WithPort([this] { Receive(kSaveChosen); }); break;
		case kSaveChosen: WithPort([&] { RecvFiles(message, false); }); break;
		case kReceiveText: WithPort([this] { Receive(kSaveTextChosen, ".txt"); }); break;
		case kSaveTextChosen: WithPort([&] { RecvFiles(message, true); }); break;
		case kLook: WithPort([this] { Look(); }); break;
		case kEdit: WithPort([this] { Edit(); }); break;
		case kNewProgram: WithPort([this] { NewProgram(); }); break;
		case kEditSave: EditSave(message); break;
		case kLookAtFile: LookAtFile(); break;
		case kBackup: WithPort([this] { ChooseBackupFolder(kBackupChosen); }); break;
		case kRestore: WithPort([this] { ChooseBackupFolder(kRestoreChosen); }); break;
		case kBackupChosen: WithPort([&] { RunBackupJob(message, false); }); break;
		case kRestoreChosen: WithPort([&] { RunBackupJob(message, true); }); break;
		case kSync: WithPort([this] { ChooseBackupFolder(kSyncChosen); }); break;
		case kSyncChosen: WithPort([&] { RunSyncJob(message); }); break;
		case kUpgrade: AskForRom(); break;
		case kUpgradeChosen: UpgradeChosen(message.GetString("refs")); break;
		case kQuit: QuitAsked(message.GetInt32("busy", 0) != 0); break;
		case kAbout: AboutRequested(); break;
		default: break;
	}
}

// The handlers of the commands that are more than one call.

void HPApp::Started()
{
	fThread = std::this_thread::get_id();
	ReadyToRun();
}

void HPApp::WithPort(const std::function<void()>& handler)
{
	if (PortTest())
		handler();
}

void HPApp::Invoke()
{
	std::vector<DirEntry> selected = fFrontEnd.Main().SelectedItems();
	if (selected.empty())
		fFrontEnd.Report(AlertKind::Warning, {}, Concern::NothingSelected);
	else if (IsDirectory(selected.front()))
		Show(fJobs.EnterDir(selected.front()));
	else
		Receive(AppMessage::kSaveChosen);
}

void HPApp::Execute()
{
	// Line after line while the window stays open and each one runs.
	for (bool again = false;; again = true) {
		std::optional<std::string> command = fFrontEnd.AskCommand(again, Jobs::kLongestTypedCommand);
		if (!command)
			return;
		Jobs::ExecuteOutcome outcome = fJobs.Execute(*command, fSettings->Snapshot().fReadXfer);
		fFrontEnd.CommandDone(outcome.Done(), outcome.stack);
		// What the command did shows in the list, as after a delete.
		Show(outcome);
		if (!outcome.Done())
			return;
	}
}

void HPApp::Delete()
{
	Settings settings = fSettings->Snapshot();
	Show(fJobs.Delete({fFrontEnd.Main().SelectedItems(), settings.fAskDel, settings.fReadXfer}));
}

void HPApp::ChooseAndSend()
{
	Jobs::SendInput input;
	input.files = fFrontEnd.ChooseFilesToSend();
	if (input.files.empty())
		return;
	// Sent at once, in this same turn: nothing else may come between the
	// choice and the send.
	SendFiles(std::move(input));
}

void HPApp::Look()
{
	Show(fJobs.Look(fFrontEnd.Main().SelectedItems(),
		[this](const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text) {
			fFrontEnd.ShowObject(name, std::move(bytes), std::move(text));
		}));
}

void HPApp::UpgradeChosen(const std::string& file)
{
	// Terminal mode is no server: it says nothing of whether one answers.
	Show(fJobs.UpgradeROM(file), false);
	// The free memory told was the calculator's before its new ROM.
	fFrontEnd.Main().SetTitle(kAppName);
	fTitleTellsMemory = false;
}

void HPApp::QuitAsked(bool busy)
{
	// Nothing is lost by ending when nothing ran and nothing is unsaved:
	// no question then.
	if (!busy && fFrontEnd.UnsavedEdits() == 0 ? true : QuitRequested()) {
		KeepWindowPlace();
		fQuit = true;
		fFrontEnd.Quit();
	}
}

void HPApp::ReadyToRun()
{
	// Without leave to write, a missing file is not created by Load.
	std::error_code error;
	if (fOptions.writeSettings || std::filesystem::exists(fSettings->FilePath(), error))
		fSettings->Load();
	if (fOptions.afterLoad)
		fOptions.afterLoad(*fSettings);
	PrefChanged(true);
	fFrontEnd.Main().SetPlace(fSettings->Snapshot().fWindowPlace);
	fFrontEnd.Main().SetPanes(fSettings->Snapshot().fPanes);
	fFrontEnd.Main().SetColours(int(fSettings->Snapshot().fPalette));
	fFrontEnd.Main().Show();
	if (fJobs.PortOpen() && fSettings->Snapshot().fReadStart)
		PostMessage(AppMessage::kReadDir);
}

bool HPApp::QuitRequested()
{
	return fFrontEnd.ConfirmQuit();
}

void HPApp::KeepWindowPlace()
{
	std::string place = fFrontEnd.Main().Place();
	std::string panes = fFrontEnd.Main().Panes();
	if ((place.empty() && panes.empty()) || !fOptions.writeSettings)
		return;
	Settings settings = fSettings->Snapshot();
	if (!place.empty())
		settings.fWindowPlace = place;
	if (!panes.empty())
		settings.fPanes = panes;
	fSettings->Apply(settings);
	// Saved on exit with the rest; otherwise the file gets the place alone,
	// and keeps what it holds of the rest.
	if (settings.fSaveExit)
		return;
	Settings onDisk(fSettings->Directory());
	if (!onDisk.Load())
		return;
	if (!place.empty())
		onDisk.fWindowPlace = place;
	if (!panes.empty())
		onDisk.fPanes = panes;
	onDisk.Save();
}

void HPApp::AboutRequested()
{
	fFrontEnd.Alert(AlertKind::Info, "About...", kAboutText, "Cool!");
}

void HPApp::Alarm(const std::string& text, const std::string& button) const
{
	fFrontEnd.Alert(AlertKind::Warning, kAppName, text, button);
}

bool HPApp::PortTest()
{
	if (fJobs.PortOpen()) {
		fJobs.WarnOfOtherHolders();
		return true;
	}
	Alarm("Could not talk to selected serial port", "OK");
	return false;
}

void HPApp::PrefChanged(bool atStart)
{
	assert(OnApplicationThread());
	Settings settings = fSettings->Snapshot();
	fJobs.SetLineParity(settings.fParity);
	Outcome opened;
	if (atStart) {
		opened = fJobs.OpenPort(settings.fDevName, DataRate(settings.fDataRate), settings.fProtocol);
	} else {
		// The list and the free memory were another port's, or another
		// calculator's: gone, until this one is read.
		fFrontEnd.Main().EmptyList();
		fFrontEnd.Main().ShowPath("");
		ForgetFreeMemory();
		// Opening and looking for the server takes a moment; the window says so.
		std::unique_ptr<BusyNotice> notice
			= fFrontEnd.ShowNotice("Opening " + settings.fDevName + " and looking for the calculator's server...");
		opened = fJobs.OpenPort(settings.fDevName, DataRate(settings.fDataRate), settings.fProtocol);
	}
	fStatus = LinkStatus();
	fStatus.port = settings.fDevName;
	fStatus.portOpen = fJobs.PortOpen();
	fStatus.protocol = fJobs.Server();
	const std::string options = fFrontEnd.Where(Setting::Port);
	// A first start tries the default port, which the person never chose:
	// the window says so and how to choose one, without an alert.
	const bool neverChosen = atStart && settings.fDevName == Settings().fDevName;
	if (!fStatus.portOpen) {
		std::string first = opened.text.substr(0, opened.text.find('\n'));
		std::string advice = opened.text.find('\n') == std::string::npos ? "" : opened.text.substr(opened.text.find('\n') + 1);
		fStatus.stale = neverChosen
			? "No calculator yet: the port " + settings.fDevName + " was tried and did not open. Choose the calculator's port "
				+ options + " (Help \u203A Connecting a calculator says which)."
			: first + " " + advice;
		if (!neverChosen)
			Show(opened, false);
	} else {
		Show(opened, false);
		if (fStatus.protocol != ServerProtocol::Auto) {
			fStatus.answer = LinkStatus::Answer::Answering;
		} else if (settings.fProtocol == ServerProtocol::Auto) {
			fStatus.answer = LinkStatus::Answer::NotAnswering;
			fStatus.stale = neverChosen
				? "No calculator yet: none answers on " + settings.fDevName + ", the port tried first. Choose the "
					"calculator's port " + options + " and start its server (Help \u203A Connecting a calculator says how)."
				: "The calculator does not answer on " + settings.fDevName
					+ ". Start its server (Help \u203A Connecting a calculator says how), then Read dir.";
		}
		if (fStatus.stale.empty())
			fStatus.stale = "Not read yet: Read dir shows the calculator's directory.";
		// A port changed while the program runs shows the calculator at once.
		if (!atStart && fStatus.answer == LinkStatus::Answer::Answering)
			PostMessage(AppMessage::kReadDir);
	}
	ShowStatus();
}

void HPApp::ShowStatus()
{
	fFrontEnd.Main().ShowLinkStatus(fStatus);
}

void HPApp::ForgetFreeMemory()
{
	if (!fTitleTellsMemory)
		return;
	fTitleTellsMemory = false;
	fFrontEnd.Main().SetTitle(kAppName);
}

void HPApp::TellFreeMemory(const std::optional<int>& bytes)
{
	if (!bytes)
		return;
	fFrontEnd.Main().SetTitle(std::string(kAppName) + ": " + std::to_string(*bytes) + " bytes free"
		+ TitleServerNote(fJobs.Server()));
	fTitleTellsMemory = true;
}

void HPApp::Answered(const Outcome& outcome)
{
	if (!fJobs.PortOpen())
		return;
	fStatus.protocol = fJobs.Server();
	bool notServing = fFrontEnd.TakeNotServing() || outcome.concern == Concern::NotServing;
	if (notServing) {
		bool was = fStatus.answer != LinkStatus::Answer::NotAnswering;
		fStatus.answer = LinkStatus::Answer::NotAnswering;
		if (was || fStatus.stale.empty())
			fStatus.stale = "The calculator does not answer: the list is as it was last read. Start its server "
				"(Help \u203A Connecting a calculator says how), then Read dir.";
		ForgetFreeMemory();
	} else if (outcome.status != JobStatus::Failed || outcome.concern == Concern::CommandRefused) {
		bool wasSilent = fStatus.answer == LinkStatus::Answer::NotAnswering;
		fStatus.answer = LinkStatus::Answer::Answering;
		// It answers again: the list is read, so it shows it as it stands.
		if (wasSilent && !fStatus.stale.empty())
			PostMessage(AppMessage::kReadDir);
	}
	ShowStatus();
}

void HPApp::Show(const Outcome& outcome, bool server)
{
	assert(OnApplicationThread());
	if (outcome.Told())
		fFrontEnd.Report(outcome.Done() ? AlertKind::Info : AlertKind::Warning, outcome.text, outcome.concern);
	if (server && outcome.concern != Concern::NothingSelected)
		Answered(outcome);
	if (outcome.readAgain)
		PostMessage(AppMessage::kReadDir);
}

// The directory.

void HPApp::ReadDir()
{
	assert(OnApplicationThread());
	Jobs::Listing read = fJobs.ReadDir([this](const Jobs::Listing& listing) {
		SetDir(listing.entries);
		fFrontEnd.Main().ShowPath(listing.path);
		if (listing.select)
			fFrontEnd.Main().SelectItem(*listing.select);
		TellFreeMemory(listing.freeMemory);
		fStatus.stale.clear();
		fStatus.answer = LinkStatus::Answer::Answering;
	});
	if (read.outcome.Done()) {
		fFrontEnd.TakeNotServing();
		fStatus.protocol = fJobs.Server();
		ShowStatus();
	} else {
		Answered(read.outcome);
	}
}

void HPApp::SetDir(const std::vector<DirEntry>& listing)
{
	MainView& main = fFrontEnd.Main();
	main.EmptyList();
	for (const DirEntry& entry : listing)
		main.AddItem(entry);
	main.SortItems();
}

// The steps of the dispatcher that ask for a file or a folder first.

void HPApp::Receive(uint32_t reply, const std::string& extension)
{
	std::vector<DirEntry> selected = fFrontEnd.Main().SelectedItems();
	if (selected.empty()) {
		fFrontEnd.Report(AlertKind::Warning, {}, Concern::NothingSelected);
		return;
	}
	Message chosen(reply);
	if (reply == AppMessage::kSaveTextChosen) {
		std::optional<FrontEnd::SaveTarget> target = fFrontEnd.ChooseTextTarget(selected.size() == 1
				? LocalFiles::SafeFileName(Charset::ToUtf8(selected.front().name)) + extension
				: std::string());
		if (!target)
			return;
		chosen.AddString("directory", target->directory);
		if (selected.size() == 1)
			chosen.AddString("name", target->name);
		chosen.AddInt32("utf8", target->utf8 ? 1 : 0);
	} else if (selected.size() == 1) {
		std::optional<FrontEnd::SaveTarget> target
			= fFrontEnd.ChooseSaveTarget(LocalFiles::SafeFileName(Charset::ToUtf8(selected.front().name)) + extension);
		if (!target)
			return;
		chosen.AddString("directory", target->directory);
		chosen.AddString("name", target->name);
	} else {
		// Several rows: one folder, each variable under its own name.
		std::optional<std::string> folder = fFrontEnd.ChooseFolder();
		if (!folder)
			return;
		chosen.AddString("directory", *folder);
	}
	PostMessage(chosen);
}

void HPApp::AskForRom()
{
	if (!fFrontEnd.ConfirmRomStart())
		return;
	if (!PortTest())
		return;
	std::optional<std::string> file = fFrontEnd.ChooseRomFile();
	if (!file)
		return;
	Message chosen(AppMessage::kUpgradeChosen);
	chosen.AddString("refs", *file);
	PostMessage(chosen);
}

Jobs::SendInput HPApp::SendInputOf(const Message& message)
{
	Jobs::SendInput input;
	std::string text;
	for (int i = 0; message.FindString("refs", &text, i); i++)
		input.files.push_back(text);
	for (int i = 0; message.FindString("names", &text, i); i++)
		input.names.push_back(text);
	switch (message.GetInt32("text", AppMessage::kTextAsked)) {
		case AppMessage::kTextByHeader: input.text = Jobs::TextMode::ByHeader; break;
		case AppMessage::kTextCompiled: input.text = Jobs::TextMode::Compiled; break;
		case AppMessage::kTextRaw: input.text = Jobs::TextMode::Raw; break;
		default: input.text = Jobs::TextMode::Asked; break;
	}
	return input;
}

void HPApp::SendFiles(Jobs::SendInput input)
{
	assert(OnApplicationThread());
	Settings settings = fSettings->Snapshot();
	input.compileAnswer = settings.fCompileText;
	input.readAfter = settings.fReadXfer;
	input.askReplace = settings.fAskReplace;
	Jobs::SendOutcome outcome = fJobs.Send(input);
	// The answer is kept for the next text files.
	if (outcome.compileAnswer) {
		settings = fSettings->Snapshot();
		settings.fCompileText = *outcome.compileAnswer;
		fSettings->Apply(settings);
		if (fOptions.writeSettings)
			fSettings->Save();
	}
	Show(outcome);
}

void HPApp::RecvFiles(const Message& message, bool asText)
{
	assert(OnApplicationThread());
	Jobs::ReceiveInput input;
	input.items = fFrontEnd.Main().SelectedItems();
	input.directory = message.GetString("directory");
	std::string name;
	if (message.FindString("name", &name))
		input.name = name;
	input.asText = asText;
	input.utf8 = message.GetInt32("utf8", 0) != 0;
	Show(fJobs.Receive(input));
}

void HPApp::ChooseBackupFolder(uint32_t chosen)
{
	std::optional<std::string> folder = fFrontEnd.ChooseFolderTitled(
		chosen == AppMessage::kBackupChosen ? "Back up into folder"
		: chosen == AppMessage::kSyncChosen ? "Sync with folder"
											: "Restore from folder");
	if (!folder)
		return;
	Message request(chosen);
	request.AddString("directory", *folder);
	PostMessage(request);
}

void HPApp::RunBackupJob(const Message& message, bool restore)
{
	assert(OnApplicationThread());
	if (restore) {
		BackupJobs::RestoreInput input;
		input.folder = message.GetString("directory");
		input.existing = BackupJobs::RestoreInput::Existing(message.GetInt32("existing", 0));
		Show(fJobs.Restore(input, fSettings->Snapshot().fReadXfer));
	} else {
		BackupJobs::BackupInput input;
		input.folder = message.GetString("directory");
		input.tree = message.GetInt32("tree", 0) != 0;
		Show(fJobs.Backup(input));
	}
}

void HPApp::RunSyncJob(const Message& message)
{
	assert(OnApplicationThread());
	BackupJobs::SyncInput input;
	input.folder = message.GetString("directory");
	input.deleteMissing = message.GetInt32("delete", 0) != 0;
	input.dryRun = message.GetInt32("dryrun", 0) != 0;
	Show(fJobs.Sync(input));
}

void HPApp::LookAtFile()
{
	assert(OnApplicationThread());
	std::optional<std::string> path = fFrontEnd.ChooseFileToLook();
	if (!path)
		return;
	std::string name = LocalFiles::LeafName(*path);
	FileStream file;
	int64_t size = 0;
	if (!LocalFiles::OpenForReading(*path, file, size)) {
		Alarm("Error reading file: " + name, "OK");
		return;
	}
	if (size > int64_t(ObjectJobs::kMostLookBytes)) {
		Alarm(name + " is larger than anything the calculator holds: it is no calculator object.", "OK");
		return;
	}
	std::vector<uint8_t> bytes(size_t(size), 0);
	if (file.ReadAt(0, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
		Alarm("Error reading file: " + name, "OK");
		return;
	}
	fFrontEnd.ShowObject(name, std::move(bytes), std::nullopt);
}

