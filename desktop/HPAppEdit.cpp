// SPDX-License-Identifier: GPL-3.0-or-later
// The dispatcher's editor commands (HPApp.h): a variable's text received
// into an editor window, a new program named, an editor's text compiled back
// under the variable's name after the checks that nothing on the calculator
// is overwritten unasked.
#include "desktop/HPApp.h"

#include "jobs/LocalFiles.h"
#include "jobs/SendNames.h"
#include "objects/Charset.h"
#include "objects/TextForm.h"
#include "settings/Settings.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

// A folder of its own under the temporary directory, removed with this.
class ScratchFolder {
public:
	ScratchFolder()
	{
		std::error_code error;
		std::filesystem::path base = std::filesystem::temp_directory_path(error);
		std::string pattern = (error ? std::filesystem::path("/tmp") : base).string() + "/quillon-edit.XXXXXX";
		if (char* made = mkdtemp(pattern.data()); made != nullptr)
			fPath = made;
	}
	~ScratchFolder()
	{
		std::error_code error;
		if (!fPath.empty())
			std::filesystem::remove_all(fPath, error);
	}
	ScratchFolder(const ScratchFolder&) = delete;
	ScratchFolder& operator=(const ScratchFolder&) = delete;
	bool Made() const { return !fPath.empty(); }
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
};

const DirEntry* EntryNamed(const std::vector<DirEntry>& entries, const std::string& name)
{
	auto found = std::find_if(entries.begin(), entries.end(), [&](const DirEntry& e) { return e.name == name; });
	return found == entries.end() ? nullptr : &*found;
}

// The variable as the editor opened it, as its save message tells it.
DirEntry OpenedEntry(const Message& message)
{
	DirEntry entry;
	entry.name = message.GetString("name");
	entry.size = message.GetInt32("size", 0);
	entry.nibbles = message.GetInt32("nibbles", 0);
	if (int32_t checksum = message.GetInt32("checksum", -1); checksum >= 0)
		entry.checksum = uint16_t(checksum);
	return entry;
}

std::string Joined(const std::vector<std::string>& texts, const std::string& last)
{
	std::string joined;
	for (const std::string& text : texts)
		joined += (joined.empty() ? "" : "\n") + text;
	if (!last.empty() && std::find(texts.begin(), texts.end(), last) == texts.end())
		joined += (joined.empty() ? "" : "\n") + last;
	return joined;
}

}  // namespace

// The editor.

void HPApp::Edit()
{
	assert(OnApplicationThread());
	std::vector<DirEntry> selected = fFrontEnd.Main().SelectedItems();
	if (selected.empty()) {
		fFrontEnd.Report(AlertKind::Warning, {}, Concern::NothingSelected);
		return;
	}
	const DirEntry& item = selected.front();
	if (IsDirectory(item)) {
		Alarm(Charset::ToUtf8(item.name) + " is a directory: it has no text to edit.", "OK");
		return;
	}
	// A string's text is its characters: compiled back, they would run as
	// a command line rather than become the string again.
	if (item.kind == ObjectKind::String) {
		Alarm(Charset::ToUtf8(item.name) + " is a string: compiled back, its text would run as a command line rather "
								   "than be kept. Receive it and send it as it is instead.",
			"OK");
		return;
	}
	// A library is machine code: the calculator shows no text for it to
	// compile back, so nothing is asked of the calculator.
	if (item.kind == ObjectKind::Library || item.kind == ObjectKind::LibraryData) {
		Alarm(Charset::ToUtf8(item.name) + " is a library: the calculator gives no text of it to edit. Receive it and "
								   "send it as it is instead.",
			"OK");
		return;
	}
	// A fresh listing: the size and checksum the save compares with, and
	// where the calculator stands.
	Jobs::Listing listing = fJobs.ReadDir([this](const Jobs::Listing& read) {
		SetDir(read.entries);
		fFrontEnd.Main().ShowPath(read.path);
	});
	if (!listing.outcome.Done()) {
		Show(listing.outcome);
		return;
	}
	const DirEntry* entry = EntryNamed(listing.entries, item.name);
	if (entry == nullptr) {
		Alarm(Charset::ToUtf8(item.name) + " is no longer in the calculator's current directory.", "OK");
		return;
	}
	fFrontEnd.Main().SelectItem(item.name);
	ScratchFolder folder;
	if (!folder.Made()) {
		Alarm("Can't make a temporary folder for the text of " + Charset::ToUtf8(item.name) + ".", "OK");
		return;
	}
	Jobs::ReceiveInput input;
	input.items = {*entry};
	input.directory = folder.Path();
	input.name = "text.txt";
	input.asText = true;
	input.utf8 = true;
	Outcome received = fJobs.Receive(input);
	if (!received.Done()) {
		Show(received);
		return;
	}
	std::ifstream file(folder.Path() + "/text.txt", std::ios::binary);
	std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
	std::string bytes;
	TextForm::TextError error;
	if (!file || !TextForm::FromText(text, bytes, error)) {
		Alarm("Can't read the text of " + Charset::ToUtf8(item.name) + " the calculator sent.", "OK");
		return;
	}
	FrontEnd::EditDocument document;
	document.name = entry->name;
	document.directory = listing.path;
	document.text = Charset::ToUtf8(bytes);
	document.exists = true;
	document.size = entry->size;
	document.nibbles = entry->nibbles;
	document.checksum = entry->checksum;
	fFrontEnd.OpenEditor(document);
}

void HPApp::NewProgram()
{
	assert(OnApplicationThread());
	std::optional<std::string> typed
		= fFrontEnd.AskText("New program", "Name of the new program?", "Edit", "Cancel", SendNames::kMaxLength);
	if (!typed || typed->empty())
		return;
	std::string name;
	if (!Charset::FromUtf8(*typed, name)) {
		Alarm("The calculator has no name " + *typed + ": it holds a character the calculator lacks.", "OK");
		return;
	}
	if (std::optional<SendNames::Refusal> refusal = SendNames::Check(name)) {
		Alarm("The calculator could not name " + *typed + " back in a command, because " + refusal->why
				+ ".\nA name that works: " + Charset::ToUtf8(refusal->suggestion) + ".",
			"OK");
		return;
	}
	Jobs::Listing listing = fJobs.ReadDir([this](const Jobs::Listing& read) {
		SetDir(read.entries);
		fFrontEnd.Main().ShowPath(read.path);
	});
	if (!listing.outcome.Done()) {
		Show(listing.outcome);
		return;
	}
	FrontEnd::EditDocument document;
	document.name = name;
	document.directory = listing.path;
	document.text = "\u00AB\n\n\u00BB";
	// A variable of that name is not replaced unasked: the save asks.
	if (const DirEntry* entry = EntryNamed(listing.entries, name); entry && entry->kind == ObjectKind::Directory) {
		Alarm(*typed + " is a directory on the calculator: choose another name.", "OK");
		return;
	}
	fFrontEnd.OpenEditor(document);
}

void HPApp::EditSave(const Message& message)
{
	assert(OnApplicationThread());
	const int editor = message.GetInt32("editor", 0);
	Jobs::StoreTextInput input;
	input.name = message.GetString("name");
	input.directory = message.GetString("directory");
	if (message.GetInt32("exists", 0) != 0)
		input.expected = OpenedEntry(message);
	input.readAfter = fSettings->Snapshot().fReadXfer;
	input.readBack = true;
	FrontEnd::EditSaved saved;
	auto failed = [&](const std::string& text) {
		saved.text = text;
		fFrontEnd.EditorSaved(editor, saved);
	};
	if (!fJobs.PortOpen()) {
		failed("Could not talk to selected serial port; nothing was sent.");
		return;
	}
	std::string bytes;
	if (!Charset::FromUtf8(message.GetString("text"), bytes)) {
		failed("The text holds a character the calculator lacks; nothing was sent.");
		return;
	}
	input.text = TextForm::ToUtf8(bytes);
	std::vector<std::string> reports;
	fFrontEnd.KeepReports(&reports);
	struct Restore {
		FrontEnd& frontEnd;
		~Restore() { frontEnd.KeepReports(nullptr); }
	} restore{fFrontEnd};
	Jobs::StoreTextOutcome outcome = fJobs.StoreText(input, [this](const Jobs::Listing& read) {
		SetDir(read.entries);
		fFrontEnd.Main().ShowPath(read.path);
		TellFreeMemory(read.freeMemory);
	});
	if (outcome.elsewhere) {
		failed("The calculator is in " + *outcome.elsewhere + " now, not in " + input.directory + " where "
			+ Charset::ToUtf8(input.name) + " was opened; nothing was sent.\nGo back to " + input.directory
			+ " in the main window and save again.");
		return;
	}
	if (outcome.status == JobStatus::Cancelled && reports.empty() && outcome.text.empty()) {
		saved.cancelled = true;
		fFrontEnd.EditorSaved(editor, saved);
		return;
	}
	if (!outcome.Done()) {
		failed(Joined(reports, outcome.text));
		return;
	}
	if (outcome.stored) {
		saved.size = outcome.stored->size;
		saved.nibbles = outcome.stored->nibbles;
		saved.checksum = outcome.stored->checksum;
	} else {
		// Saved, but what the listing says of it is not known: the next
		// save asks.
		saved.size = -1;
	}
	saved.done = true;
	fFrontEnd.EditorSaved(editor, saved);
}
