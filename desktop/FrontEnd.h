// SPDX-License-Identifier: GPL-3.0-or-later
// What the desktop program's dispatcher needs of a front end besides what
// every job needs (jobs/Dialogue.h): the main window's list and title, file
// panels, the text entry, the object window and the preferences window. It
// also words the jobs' questions and reports for the windows (FrontEnd.cpp):
// their texts, titles and buttons, the busy notices' padding, so a window
// front end only shows alerts, questions with buttons, notices and progress
// windows.
// HPApp runs every command on its own thread and reaches the user only
// through these, so the Qt windows and the tests' recording front end run
// the same dispatcher.
//
// Every call comes from the application thread. The calls that ask the user
// something block that thread until the user answers (the front end stays
// responsive meanwhile); all the others return at once or after a short
// change of what is shown. Once the front end is shutting down, each call
// returns at once with its "cancelled" answer.
#pragma once

#include "jobs/Dialogue.h"
#include "jobs/Entries.h"
#include "link/ServerProtocol.h"

#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

class Looper;
class Settings;

// What the main window says of the link: which port, which server, whether
// the calculator answers, and why the list may not show it now.
struct LinkStatus {
	enum class Answer { Unknown, Answering, NotAnswering };
	// The port as the settings name it.
	std::string port;
	bool portOpen = false;
	// The server in use; Auto while none has answered.
	ServerProtocol protocol = ServerProtocol::Auto;
	Answer answer = Answer::Unknown;
	// Why the list is not the calculator's as it stands now, and what to do;
	// empty when it is.
	std::string stale;
	bool operator==(const LinkStatus&) const = default;
};

// "serial1 (not present)": a port the system does not have, said so in
// every window.
std::string MissingPortText(const std::string& port);

// The main window: the directory rows and the title.
class MainView {
public:
	virtual ~MainView() = default;

	virtual void Show() = 0;
	virtual void SetTitle(const std::string& title) = 0;
	// The three steps of filling the list; each is one short change.
	virtual void EmptyList() = 0;
	virtual void AddItem(const DirEntry& item) = 0;
	virtual void SortItems() = 0;
	// The selected rows, in the list's order; empty when none is selected.
	virtual std::vector<DirEntry> SelectedItems() = 0;
	// Which calculator directory the list shows ("HOME", "HOME/GAMES"), as
	// far as the program entered and left it; and the row to select, by its
	// name (the directory just left). A front end may show neither.
	virtual void ShowPath(const std::string& /*path*/) {}
	virtual void SelectItem(const std::string& /*name*/) {}
	// A command is in hand (true) or every one is over (false): a front end
	// may offer no other meanwhile.
	virtual void SetRunning(bool /*running*/) {}
	// Where the window stands on the screen ("x y width height"), kept in
	// the settings between runs; empty: the front end has no such place.
	virtual std::string Place() { return {}; }
	virtual void SetPlace(const std::string& /*place*/) {}
	// The link as it stands; the list is shown greyed while `stale` says why.
	virtual void ShowLinkStatus(const LinkStatus& /*status*/) {}
	// How the window's panes stand (the computer's folder shown, and which
	// one), kept in the settings between runs as the front end writes it.
	// The colours the settings choose (Settings::Palette as a number).
	virtual void SetColours(int /*palette*/) {}
	virtual std::string Panes() { return {}; }
	virtual void SetPanes(const std::string& /*panes*/) {}
};

class FrontEnd : public Dialogue {
public:
	// What the windows show. A one-button alert, returning when it is
	// dismissed.
	virtual void Alert(AlertKind kind, const std::string& title, const std::string& text,
		const std::string& button) = 0;
	// An alert with several buttons; the index of the one pressed, or -1
	// when the front end shuts down meanwhile. The last button is the one
	// that changes nothing: a window's Escape and close box answer with it.
	virtual int Ask(AlertKind kind, const std::string& title, const std::string& text,
		const std::vector<std::string>& buttons) = 0;
	// A progress window titled so, and a busy notice of exactly this text.
	virtual void OpenProgress(std::shared_ptr<XferProgress> progress, const std::string& title) = 0;
	virtual std::unique_ptr<BusyNotice> ShowNotice(const std::string& text) = 0;

	// The jobs' Dialogue in the windows' words.
	void ShowProgress(std::shared_ptr<XferProgress> progress, Transfer what) override;
	std::unique_ptr<BusyNotice> ShowBusy(Busy what) override;
	void Report(AlertKind kind, const std::string& text, Concern concern = Concern::General) override;
	bool ConfirmDelete(const std::vector<std::string>& names) override;
	std::optional<bool> AskCompile() override;
	Replace AskReplace(const std::string& name) override;
	Keep AskKeep(const std::string& where, const std::string& calculator, const std::string& folder) override;
	bool ConfirmRomStart() override;
	bool ConfirmStoreOver(const StoreConflict& conflict) override;
	std::string Where(Setting setting) const override;
	std::string HowToRename() const override;
	// The dispatcher's own question.
	bool ConfirmQuit();

	virtual MainView& Main() = 0;

	// One line of text; nullopt for Cancel.
	virtual std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
		const std::string& okButton, const std::string& cancelButton, size_t maxLength) = 0;

	// The Execute window's next command line (UTF-8, at most `maxLength`
	// bytes); nullopt when the person is done. `again` once a line has run
	// there. The default asks once, in the text entry.
	virtual std::optional<std::string> AskCommand(bool again, size_t maxLength);
	// What that line did: it ran (`done`), leaving this stack, or nullopt
	// where the server tells nothing back; or it failed, and the window
	// closes before the failure is told. The default shows a stack in an
	// alert.
	virtual void CommandDone(bool done, const std::optional<std::string>& stack);

	// File panels. Paths in the local file system; empty or nullopt when
	// the user cancels.
	virtual std::vector<std::string> ChooseFilesToSend() = 0;
	// The folder and the file name for a received variable, the name preset.
	struct SaveTarget {
		std::string directory;
		std::string name;
		// Receive as text: UTF-8 («, ») rather than the published form.
		bool utf8 = false;
	};
	virtual std::optional<SaveTarget> ChooseSaveTarget(const std::string& presetName) = 0;
	// The same for Receive as text, a panel that says so and lets the form
	// be chosen; `presetName` is empty for several rows: a folder is chosen
	// (directory alone). The default is the plain panels, in the published
	// form.
	virtual std::optional<SaveTarget> ChooseTextTarget(const std::string& presetName)
	{
		if (!presetName.empty())
			return ChooseSaveTarget(presetName);
		std::optional<std::string> folder = ChooseFolder();
		if (!folder)
			return std::nullopt;
		return SaveTarget{*folder, {}};
	}
	// One folder for several received variables.
	virtual std::optional<std::string> ChooseFolder() = 0;
	// A folder for a backup or a restore, the panel titled so; the default
	// is the panel of ChooseFolder.
	virtual std::optional<std::string> ChooseFolderTitled(const std::string& title)
	{
		(void)title;
		return ChooseFolder();
	}
	virtual std::optional<std::string> ChooseRomFile() = 0;
	// One local file to look at; the default has no panel.
	virtual std::optional<std::string> ChooseFileToLook() { return std::nullopt; }

	// What a calculator object holds, shown in a window of its own: a
	// variable received into memory or a local file, by its name and its
	// bytes (a binary transfer file, or whatever the file holds), with the
	// calculator's own text of it where a look asked for one (in the
	// calculator's characters). Returns at once; a front end without such
	// a window shows nothing.
	virtual void ShowObject(const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text)
	{
		(void)name, (void)bytes, (void)text;
	}

	// A variable's text in an editor window, and what became of a save the
	// window asked for (AppMessage::kEditSave). Both return at once; a front
	// end without an editor shows nothing.
	struct EditDocument {
		std::string name;       // the calculator's bytes
		std::string directory;  // where it is: "HOME", "HOME/GAMES"
		std::string text;       // UTF-8, the calculator's characters
		// It was on the calculator, with this size and checksum, when
		// opened; false for a new program.
		bool exists = false;
		int32_t size = 0;
		int32_t nibbles = 0;
		std::optional<uint16_t> checksum;
	};
	struct EditSaved {
		bool done = false;
		bool cancelled = false;
		// What went wrong, as the jobs said it.
		std::string text;
		// The variable as the listing gives it after the save.
		int32_t size = 0;
		int32_t nibbles = 0;
		std::optional<uint16_t> checksum;
	};
	virtual void OpenEditor(const EditDocument& document) { (void)document; }
	virtual void EditorSaved(int editor, const EditSaved& saved) { (void)editor, (void)saved; }
	// How many editor windows hold changes not saved; the quit question
	// says so.
	virtual int UnsavedEdits() { return 0; }
	// While set, the warnings the jobs report are kept in `into` instead of
	// shown: an editor's save shows them in its window.
	void KeepReports(std::vector<std::string>* into) { fKeptReports = into; }
	// Whether a report since the last call said the calculator did not
	// answer as its server does; the dispatcher asks after each command.
	bool TakeNotServing()
	{
		bool told = fNotServing;
		fNotServing = false;
		return told;
	}

	// A preferences window on the application's settings; returns at once.
	// The window posts "MPCG" to `application` after Use or Save.
	virtual void OpenPreferences(Settings& settings, Looper& application) = 0;

	// The application has decided to end: the front end closes its windows
	// and ends its event loop. Returns at once.
	virtual void Quit() = 0;

private:
	std::vector<std::string>* fKeptReports = nullptr;
	bool fNotServing = false;
};
