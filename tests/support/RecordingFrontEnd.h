// SPDX-License-Identifier: GPL-3.0-or-later
// A front end for tests: answers every question from a script, keeps a record
// of everything the application showed (alerts, questions, panels, the title,
// every change of the list, busy notices) and drains each progress window on
// a thread of its own, as a real window would, keeping every state it shows.
#pragma once

#include "jobs/Entries.h"
#include "desktop/FrontEnd.h"
#include "jobs/XferProgress.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class RecordingFrontEnd : public FrontEnd, public MainView {
public:
	enum class Kind {
		Show,
		Title,
		EmptyList,
		AddItem,
		SortItems,
		BusyOpen,
		BusyClose,
		ProgressShown,
		Alert,
		Ask,
		AskText,
		ChooseFiles,
		ChooseSave,
		ChooseFolder,
		ChooseRom,
		ChooseLook,
		ShowObject,
		Preferences,
		Quit,
	};

	struct Event {
		Event(Kind kind = Kind::Show) : kind(kind) {}

		Kind kind;
		AlertKind alertKind = AlertKind::Info;
		std::string title;  // of an alert, a question, a progress window; the new window title
		std::string text;   // alert text, prompt, busy text, added row's name, preset name
		std::vector<std::string> buttons;
		std::vector<uint8_t> bytes;  // of an object shown
		std::optional<std::string> objectText;  // the calculator's text shown with it
		bool scripted = true;  // false: a question no script answered (it was cancelled)
		std::chrono::steady_clock::time_point time;
	};

	struct ProgressWindow {
		std::string title;
		std::shared_ptr<XferProgress> progress;
		// Every state the window showed, in order; the last one is closed.
		std::vector<XferProgress::State> states;
	};

	RecordingFrontEnd();
	~RecordingFrontEnd() override;

	// Scripted answers, used in order; with none left a question is
	// cancelled (Ask -1, nullopt, no files).
	void ScriptAsk(int answer);
	void ScriptText(std::optional<std::string> text);
	void ScriptFiles(std::vector<std::string> files);
	void ScriptSaveTarget(std::optional<SaveTarget> target);
	void ScriptFolder(std::optional<std::string> folder);
	void ScriptRom(std::optional<std::string> file);
	void ScriptLook(std::optional<std::string> file);

	// Called on the application thread for each event, before any answer
	// is taken from the script; it may change the list or the script.
	void OnEvent(std::function<void(const Event&)> hook);
	// Called on the window thread with each state a progress window shows;
	// it may press Abort or close the window.
	void OnProgress(std::function<void(XferProgress&, const XferProgress::State&)> hook);

	// What the main window shows.
	std::vector<DirEntry> Rows();
	std::vector<std::string> RowNames();
	std::string WindowTitle();
	bool Shown();
	// Selection by the calculator's names; rows of other names are
	// deselected.
	void Select(const std::vector<std::string>& names);
	void SelectAll();

	// The record.
	std::vector<Event> Events();
	std::vector<Event> EventsOf(Kind kind);
	// "text|button" for every alert, in order.
	std::vector<std::string> AlertLines();
	std::vector<ProgressWindow> ProgressWindows();
	// Presses Abort in the newest progress window, from any thread (the
	// virtual calculator's, while it holds a transfer), keeping what the
	// job had set in it at that moment for AbortPressed.
	void PressAbort();
	// What the window held when PressAbort pressed; nullopt when it was
	// not pressed (or there was no window). Until ClearRecord.
	std::optional<XferProgress::State> AbortPressed();
	// Waits until every progress window has shown its closed state.
	bool WaitForProgressClosed(std::chrono::milliseconds timeout);
	void ClearRecord();
	Settings* PreferencesSettings();
	Looper* PreferencesTarget();

	// MainView.
	void Show() override;
	void SetTitle(const std::string& title) override;
	void EmptyList() override;
	void AddItem(const DirEntry& item) override;
	void SortItems() override;
	std::vector<DirEntry> SelectedItems() override;

	// FrontEnd.
	MainView& Main() override { return *this; }
	void OpenProgress(std::shared_ptr<XferProgress> progress, const std::string& title) override;
	std::unique_ptr<BusyNotice> ShowNotice(const std::string& text) override;
	void Alert(AlertKind kind, const std::string& title, const std::string& text, const std::string& button) override;
	int Ask(AlertKind kind, const std::string& title, const std::string& text,
		const std::vector<std::string>& buttons) override;
	std::optional<std::string> AskText(const std::string& title, const std::string& prompt,
		const std::string& okButton, const std::string& cancelButton, size_t maxLength) override;
	std::vector<std::string> ChooseFilesToSend() override;
	std::optional<SaveTarget> ChooseSaveTarget(const std::string& presetName) override;
	std::optional<std::string> ChooseFolder() override;
	std::optional<std::string> ChooseRomFile() override;
	std::optional<std::string> ChooseFileToLook() override;
	// Recorded with the name as the title and its bytes.
	void ShowObject(const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text) override;
	void OpenPreferences(Settings& settings, Looper& application) override;
	void Quit() override;
	// Kept apart from the events: the GUI's progress window shows the
	// instruction already, so the order of events is the same without it.
	void Instruct(const std::string& text) override;
	std::vector<std::string> Instructions();

private:
	class Notice;
	struct Row {
		DirEntry item;
		bool selected = false;
	};

	// The index of the event in the record.
	size_t Record(Event event);
	// The next scripted answer; `cancelled` (and the event marked as not
	// scripted) when the script has none left.
	template <typename T> T Answer(std::deque<T>& script, size_t event, T cancelled);
	void DrainLoop();

	std::mutex fLock;
	std::condition_variable fWake;
	std::condition_variable fProgressChanged;
	std::vector<Event> fEvents;
	std::vector<Row> fRows;
	std::string fTitle = "Quillon";
	bool fShown = false;
	std::deque<int> fAsks;
	std::deque<std::optional<std::string>> fTexts;
	std::deque<std::vector<std::string>> fFiles;
	std::deque<std::optional<SaveTarget>> fSaveTargets;
	std::deque<std::optional<std::string>> fFolders;
	std::deque<std::optional<std::string>> fRoms;
	std::deque<std::optional<std::string>> fLooks;
	std::function<void(const Event&)> fEventHook;
	std::function<void(XferProgress&, const XferProgress::State&)> fProgressHook;
	std::vector<ProgressWindow> fWindows;
	Settings* fPrefsSettings = nullptr;
	Looper* fPrefsTarget = nullptr;
	std::vector<std::string> fInstructions;
	std::optional<XferProgress::State> fPressed;
	bool fDirty = false;
	bool fStopping = false;
	std::thread fDrainer;
};
