// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/RowOrder.h"
#include "tests/support/RecordingFrontEnd.h"

#include <algorithm>

namespace {

bool SameState(const XferProgress::State& a, const XferProgress::State& b)
{
	return a.totalSize == b.totalSize && a.totalDone == b.totalDone && a.currentSize == b.currentSize
		&& a.currentDone == b.currentDone && a.totalBar == b.totalBar && a.currentBar == b.currentBar
		&& a.totalLabel == b.totalLabel && a.totalTrail == b.totalTrail && a.currentLabel == b.currentLabel
		&& a.currentTrail == b.currentTrail && a.closed == b.closed;
}

}  // namespace

class RecordingFrontEnd::Notice : public BusyNotice {
public:
	Notice(RecordingFrontEnd& owner, std::string text) : fOwner(owner), fText(std::move(text)) {}
	~Notice() override
	{
		Event event{Kind::BusyClose};
		event.text = fText;
		fOwner.Record(event);
	}

private:
	RecordingFrontEnd& fOwner;
	std::string fText;
};

RecordingFrontEnd::RecordingFrontEnd() : fDrainer(&RecordingFrontEnd::DrainLoop, this) {}

RecordingFrontEnd::~RecordingFrontEnd()
{
	{
		std::lock_guard lock(fLock);
		fStopping = true;
	}
	fWake.notify_all();
	fDrainer.join();
	for (ProgressWindow& window : fWindows)
		window.progress->SetChanged({});
}

size_t RecordingFrontEnd::Record(Event event)
{
	event.time = std::chrono::steady_clock::now();
	std::function<void(const Event&)> hook;
	size_t index;
	{
		std::lock_guard lock(fLock);
		index = fEvents.size();
		fEvents.push_back(event);
		hook = fEventHook;
	}
	if (hook)
		hook(event);
	return index;
}

template <typename T> T RecordingFrontEnd::Answer(std::deque<T>& script, size_t event, T cancelled)
{
	std::lock_guard lock(fLock);
	if (script.empty()) {
		fEvents[event].scripted = false;
		return cancelled;
	}
	T answer = std::move(script.front());
	script.pop_front();
	return answer;
}

void RecordingFrontEnd::ScriptAsk(int answer)
{
	std::lock_guard lock(fLock);
	fAsks.push_back(answer);
}

void RecordingFrontEnd::ScriptText(std::optional<std::string> text)
{
	std::lock_guard lock(fLock);
	fTexts.push_back(std::move(text));
}

void RecordingFrontEnd::ScriptFiles(std::vector<std::string> files)
{
	std::lock_guard lock(fLock);
	fFiles.push_back(std::move(files));
}

void RecordingFrontEnd::ScriptSaveTarget(std::optional<SaveTarget> target)
{
	std::lock_guard lock(fLock);
	fSaveTargets.push_back(std::move(target));
}

void RecordingFrontEnd::ScriptFolder(std::optional<std::string> folder)
{
	std::lock_guard lock(fLock);
	fFolders.push_back(std::move(folder));
}

void RecordingFrontEnd::ScriptRom(std::optional<std::string> file)
{
	std::lock_guard lock(fLock);
	fRoms.push_back(std::move(file));
}

void RecordingFrontEnd::ScriptLook(std::optional<std::string> file)
{
	std::lock_guard lock(fLock);
	fLooks.push_back(std::move(file));
}

void RecordingFrontEnd::OnEvent(std::function<void(const Event&)> hook)
{
	std::lock_guard lock(fLock);
	fEventHook = std::move(hook);
}

void RecordingFrontEnd::OnProgress(std::function<void(XferProgress&, const XferProgress::State&)> hook)
{
	std::lock_guard lock(fLock);
	fProgressHook = std::move(hook);
}

std::vector<DirEntry> RecordingFrontEnd::Rows()
{
	std::lock_guard lock(fLock);
	std::vector<DirEntry> rows;
	for (const Row& row : fRows)
		rows.push_back(row.item);
	return rows;
}

std::vector<std::string> RecordingFrontEnd::RowNames()
{
	std::vector<std::string> names;
	for (const DirEntry& item : Rows())
		names.push_back(item.name);
	return names;
}

std::string RecordingFrontEnd::WindowTitle()
{
	std::lock_guard lock(fLock);
	return fTitle;
}

bool RecordingFrontEnd::Shown()
{
	std::lock_guard lock(fLock);
	return fShown;
}

void RecordingFrontEnd::Select(const std::vector<std::string>& names)
{
	std::lock_guard lock(fLock);
	for (Row& row : fRows)
		row.selected = std::find(names.begin(), names.end(), row.item.name) != names.end();
}

void RecordingFrontEnd::SelectAll()
{
	std::lock_guard lock(fLock);
	for (Row& row : fRows)
		row.selected = true;
}

std::vector<RecordingFrontEnd::Event> RecordingFrontEnd::Events()
{
	std::lock_guard lock(fLock);
	return fEvents;
}

std::vector<RecordingFrontEnd::Event> RecordingFrontEnd::EventsOf(Kind kind)
{
	std::vector<Event> found;
	for (const Event& event : Events()) {
		if (event.kind == kind)
			found.push_back(event);
	}
	return found;
}

std::vector<std::string> RecordingFrontEnd::AlertLines()
{
	std::vector<std::string> lines;
	for (const Event& event : EventsOf(Kind::Alert))
		lines.push_back(event.text + "|" + (event.buttons.empty() ? "" : event.buttons.front()));
	return lines;
}

std::vector<RecordingFrontEnd::ProgressWindow> RecordingFrontEnd::ProgressWindows()
{
	std::lock_guard lock(fLock);
	return fWindows;
}

void RecordingFrontEnd::PressAbort()
{
	std::shared_ptr<XferProgress> window;
	{
		std::lock_guard lock(fLock);
		if (fWindows.empty())
			return;
		window = fWindows.back().progress;
		// Noted first: the job may end, and the test look, as soon as it
		// is pressed.
		fPressed = window->Snapshot();
	}
	window->Abort();
}

std::optional<XferProgress::State> RecordingFrontEnd::AbortPressed()
{
	std::lock_guard lock(fLock);
	return fPressed;
}

bool RecordingFrontEnd::WaitForProgressClosed(std::chrono::milliseconds timeout)
{
	std::unique_lock lock(fLock);
	return fProgressChanged.wait_for(lock, timeout, [this] {
		return std::all_of(fWindows.begin(), fWindows.end(),
			[](const ProgressWindow& w) { return !w.states.empty() && w.states.back().closed; });
	});
}

void RecordingFrontEnd::ClearRecord()
{
	std::lock_guard lock(fLock);
	fEvents.clear();
	fPressed.reset();
}

Settings* RecordingFrontEnd::PreferencesSettings()
{
	std::lock_guard lock(fLock);
	return fPrefsSettings;
}

Looper* RecordingFrontEnd::PreferencesTarget()
{
	std::lock_guard lock(fLock);
	return fPrefsTarget;
}

void RecordingFrontEnd::Show()
{
	{
		std::lock_guard lock(fLock);
		fShown = true;
	}
	Record({Kind::Show});
}

void RecordingFrontEnd::SetTitle(const std::string& title)
{
	{
		std::lock_guard lock(fLock);
		fTitle = title;
	}
	Event event{Kind::Title};
	event.title = title;
	Record(event);
}

void RecordingFrontEnd::EmptyList()
{
	{
		std::lock_guard lock(fLock);
		fRows.clear();
	}
	Record({Kind::EmptyList});
}

void RecordingFrontEnd::AddItem(const DirEntry& item)
{
	{
		std::lock_guard lock(fLock);
		fRows.push_back({item, false});
	}
	Event event{Kind::AddItem};
	event.text = item.name;
	Record(event);
}

void RecordingFrontEnd::SortItems()
{
	{
		std::lock_guard lock(fLock);
		std::stable_sort(fRows.begin(), fRows.end(),
			[](const Row& a, const Row& b) { return CompareRows(a.item, b.item, 0) < 0; });
	}
	Record({Kind::SortItems});
}

std::vector<DirEntry> RecordingFrontEnd::SelectedItems()
{
	std::lock_guard lock(fLock);
	std::vector<DirEntry> selected;
	for (const Row& row : fRows) {
		if (row.selected)
			selected.push_back(row.item);
	}
	return selected;
}

void RecordingFrontEnd::OpenProgress(std::shared_ptr<XferProgress> progress, const std::string& title)
{
	progress->SetChanged([this] {
		{
			std::lock_guard lock(fLock);
			fDirty = true;
		}
		fWake.notify_all();
	});
	{
		std::lock_guard lock(fLock);
		fWindows.push_back({title, progress, {progress->Snapshot()}});
		fDirty = true;
	}
	fWake.notify_all();
	Event event{Kind::ProgressShown};
	event.title = title;
	Record(event);
}

std::unique_ptr<BusyNotice> RecordingFrontEnd::ShowNotice(const std::string& text)
{
	Event event{Kind::BusyOpen};
	event.text = text;
	Record(event);
	return std::make_unique<Notice>(*this, text);
}

void RecordingFrontEnd::Alert(AlertKind kind, const std::string& title, const std::string& text,
	const std::string& button)
{
	Event event{Kind::Alert};
	event.alertKind = kind;
	event.title = title;
	event.text = text;
	event.buttons = {button};
	Record(event);
}

int RecordingFrontEnd::Ask(AlertKind kind, const std::string& title, const std::string& text,
	const std::vector<std::string>& buttons)
{
	Event event{Kind::Ask};
	event.alertKind = kind;
	event.title = title;
	event.text = text;
	event.buttons = buttons;
	return Answer(fAsks, Record(event), -1);
}

std::optional<std::string> RecordingFrontEnd::AskText(const std::string& title, const std::string& prompt,
	const std::string& okButton, const std::string& cancelButton, size_t maxLength)
{
	Event event{Kind::AskText};
	event.title = title;
	event.text = prompt + "|" + std::to_string(maxLength);
	event.buttons = {okButton, cancelButton};
	return Answer(fTexts, Record(event), std::optional<std::string>());
}

std::vector<std::string> RecordingFrontEnd::ChooseFilesToSend()
{
	return Answer(fFiles, Record({Kind::ChooseFiles}), std::vector<std::string>());
}

std::optional<FrontEnd::SaveTarget> RecordingFrontEnd::ChooseSaveTarget(const std::string& presetName)
{
	Event event{Kind::ChooseSave};
	event.text = presetName;
	// The hook runs first: it plays what the user does while the panel is
	// open (another row selected, the list emptied).
	return Answer(fSaveTargets, Record(event), std::optional<SaveTarget>());
}

std::optional<std::string> RecordingFrontEnd::ChooseFolder()
{
	return Answer(fFolders, Record({Kind::ChooseFolder}), std::optional<std::string>());
}

std::optional<std::string> RecordingFrontEnd::ChooseRomFile()
{
	return Answer(fRoms, Record({Kind::ChooseRom}), std::optional<std::string>());
}

std::optional<std::string> RecordingFrontEnd::ChooseFileToLook()
{
	return Answer(fLooks, Record({Kind::ChooseLook}), std::optional<std::string>());
}

void RecordingFrontEnd::ShowObject(const std::string& name, std::vector<uint8_t> bytes,
	std::optional<std::string> text)
{
	Event event(Kind::ShowObject);
	event.title = name;
	event.bytes = std::move(bytes);
	event.objectText = std::move(text);
	Record(std::move(event));
}

void RecordingFrontEnd::OpenPreferences(Settings& settings, Looper& application)
{
	{
		std::lock_guard lock(fLock);
		fPrefsSettings = &settings;
		fPrefsTarget = &application;
	}
	Record({Kind::Preferences});
}

void RecordingFrontEnd::Quit()
{
	Record({Kind::Quit});
}

void RecordingFrontEnd::DrainLoop()
{
	std::unique_lock lock(fLock);
	for (;;) {
		// Bounded, so a missed wake costs a moment, never a hang.
		fWake.wait_for(lock, std::chrono::milliseconds(20), [this] { return fDirty || fStopping; });
		if (fStopping)
			return;
		fDirty = false;
		std::vector<std::pair<size_t, std::shared_ptr<XferProgress>>> open;
		for (size_t i = 0; i < fWindows.size(); i++) {
			if (fWindows[i].states.empty() || !fWindows[i].states.back().closed)
				open.emplace_back(i, fWindows[i].progress);
		}
		auto hook = fProgressHook;
		lock.unlock();
		for (auto& [index, progress] : open) {
			XferProgress::State state = progress->Drain();
			bool changed = false;
			{
				std::lock_guard again(fLock);
				std::vector<XferProgress::State>& states = fWindows[index].states;
				if (states.empty() || !SameState(states.back(), state)) {
					states.push_back(state);
					changed = true;
				}
			}
			if (changed && hook && !state.closed)
				hook(*progress, state);
		}
		fProgressChanged.notify_all();
		lock.lock();
	}
}

void RecordingFrontEnd::Instruct(const std::string& text)
{
	std::lock_guard lock(fLock);
	fInstructions.push_back(text);
}

std::vector<std::string> RecordingFrontEnd::Instructions()
{
	std::lock_guard lock(fLock);
	return fInstructions;
}
