// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/Commands.h"

#include "jobs/Jobs.h"
#include "jobs/LocalFiles.h"
#include "jobs/SendNames.h"
#include "cli/Edit.h"
#include "cli/TerminalFrontEnd.h"
#include "objects/Charset.h"
#include "objects/Object.h"
#include "objects/Shown.h"
#include "platform/SerialPort.h"
#include "settings/Settings.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace {

constexpr const char* kPrefix = "quillon-cli: ";

class Session {
public:
	Session(Jobs& jobs, const Settings& settings, TerminalFrontEnd& frontEnd)
		: fJobs(jobs), fSettings(settings), fFrontEnd(frontEnd)
	{
	}

	// What a job ended with, said, and the directory read again when the
	// job asks for it. True when it did what was asked: a cancel is the
	// person's answer, unless nobody could be asked or Ctrl-C stopped it.
	bool Finish(const Outcome& outcome)
	{
		fFrontEnd.Settle();
		if (outcome.Told())
			fFrontEnd.Report(outcome.Done() ? AlertKind::Info : AlertKind::Warning, outcome.text, outcome.concern);
		bool done = outcome.status != Outcome::Status::Failed && !fFrontEnd.Refused() && !fFrontEnd.Interrupted();
		// After Ctrl-C the person waits for the end, not for a listing that
		// nothing here shows.
		if (outcome.readAgain && !fFrontEnd.Interrupted() && !ReadDir())
			done = false;
		return done;
	}

	// The current directory; nullopt once the failure is said.
	std::optional<Jobs::Listing> ReadDir()
	{
		Jobs::Listing listing = fJobs.ReadDir();
		if (!Finish(listing.outcome))
			return std::nullopt;
		return listing;
	}

	// The entry named NAME of the current directory, read now; nullopt once
	// the failure is said. NAME is as ls shows it (a control character or a
	// backslash escaped), or the name itself in UTF-8; the form ls shows
	// wins, since it stands for one name only.
	std::optional<DirEntry> ReadAndFind(const std::string& name)
	{
		std::optional<Jobs::Listing> listing = ReadDir();
		if (!listing)
			return std::nullopt;
		if (std::optional<DirEntry> found = Find(*listing, name))
			return found;
		Fail(name + ": not in the calculator's current directory");
		return std::nullopt;
	}

	static std::optional<DirEntry> Find(const Jobs::Listing& listing, const std::string& name)
	{
		for (const DirEntry& entry : listing.entries) {
			if (Shown::Name(entry.name) == name)
				return entry;
		}
		std::string bytes;
		if (Charset::FromUtf8(name, bytes)) {
			for (const DirEntry& entry : listing.entries) {
				if (entry.name == bytes)
					return entry;
			}
		}
		return std::nullopt;
	}

	int Fail(const std::string& text)
	{
		fFrontEnd.Out().Message(kPrefix + text);
		return 1;
	}

	Jobs& fJobs;
	const Settings& fSettings;
	TerminalFrontEnd& fFrontEnd;
};

// The full name of an entry's kind: from its kind bytes, else from the
// kind the listing names.
std::string FullKindName(const DirEntry& item)
{
	objects::Kind kind = ExactKind(item);
	if (kind == objects::Kind::Unknown && item.kindBytes == 0)
		return "Other (the listing names it no further)";
	return std::string(objects::KindName(kind));
}

int List(Session& session, bool longListing)
{
	std::optional<Jobs::Listing> listing = session.ReadDir();
	if (!listing)
		return 1;
	// One entry a line, its fields apart by tabs: a name's own tab, line
	// break or NUL, and anything that would talk to the terminal, is escaped.
	// The long form, for people, first says which size it gives.
	if (longListing)
		std::fputs("Name\tSize (the object's bytes)\tKind\tKind in full\n", stdout);
	for (const DirEntry& entry : listing->entries) {
		const DirEntry& item = entry;
		std::string line = Shown::Name(item.name) + "\t" + std::to_string(item.size) + "\t" + KindWord(item.kind);
		if (longListing)
			line += "\t" + FullKindName(item);
		line += "\n";
		std::fwrite(line.data(), 1, line.size(), stdout);
	}
	if (!listing->freeMemory)
		return session.Fail("the calculator did not say how much memory is free");
	std::printf("free: %lld\n", static_cast<long long>(*listing->freeMemory));
	return 0;
}

int Memory(Session& session)
{
	std::optional<Jobs::Listing> listing = session.ReadDir();
	if (!listing)
		return 1;
	if (!listing->freeMemory)
		return session.Fail("the calculator did not say how much memory is free");
	std::printf("%lld\n", static_cast<long long>(*listing->freeMemory));
	return 0;
}

int ParentDir(Session& session)
{
	return session.Finish(session.fJobs.ParentDir()) ? 0 : 1;
}

int ChangeDir(Session& session, const std::string& name)
{
	// ".." is no name the calculator can hold; every other one, "up"
	// included, is a directory of its own.
	if (name == "..")
		return ParentDir(session);
	std::optional<DirEntry> item = session.ReadAndFind(name);
	if (!item)
		return 1;
	if (!IsDirectory(*item))
		return session.Fail(name + ": not a directory");
	return session.Finish(session.fJobs.EnterDir(*item)) ? 0 : 1;
}

int Execute(Session& session, const std::string& line)
{
	// The desktop program's entry takes no more; cutting the line would
	// have the calculator execute something else than was asked.
	if (line.size() > Jobs::kLongestTypedCommand)
		return session.Fail("the command line is longer than " + std::to_string(Jobs::kLongestTypedCommand)
			+ " bytes; nothing was sent");
	Jobs::ExecuteOutcome outcome = session.fJobs.Execute(line);
	// The stack the calculator answered with, as it gave it.
	if (outcome.stack) {
		std::string shown = *outcome.stack;
		if (!shown.empty() && shown.back() != '\n')
			shown += '\n';
		shown = Shown::Escaped(shown, Shown::Form::Message);
		std::fwrite(shown.data(), 1, shown.size(), stdout);
	}
	return session.Finish(outcome) ? 0 : 1;
}

int Remove(Session& session, const std::string& name)
{
	std::optional<DirEntry> item = session.ReadAndFind(name);
	if (!item)
		return 1;
	Settings settings = session.fSettings.Snapshot();
	return session.Finish(session.fJobs.Delete({{*item}, settings.fAskDel, settings.fReadXfer})) ? 0 : 1;
}

int Put(Session& session, const std::vector<std::string>& files, const std::optional<std::string>& sendAs,
	Jobs::TextMode textMode)
{
	Settings settings = session.fSettings.Snapshot();
	Jobs::SendInput input;
	input.files = files;
	if (sendAs)
		input.names.push_back(*sendAs);
	input.text = textMode;
	input.compileAnswer = settings.fCompileText;
	input.readAfter = settings.fReadXfer;
	return session.Finish(session.fJobs.Send(input)) ? 0 : 1;
}

int Get(Session& session, const std::string& name, const std::string& file, const Invocation& invocation)
{
	namespace fs = std::filesystem;
	Jobs::ReceiveInput input;
	input.asText = invocation.asText;
	input.utf8 = invocation.utf8;
	// A path that cannot be looked at (a loop of links, a name too long, a
	// folder we may not enter) is the user's to mend, not a crash.
	std::error_code error;
	bool folder = !file.empty() && file.back() != '/' && fs::is_directory(file, error);
	if (error && error != std::errc::no_such_file_or_directory)
		return session.Fail(file + ": " + error.message());
	std::optional<DirEntry> item = session.ReadAndFind(name);
	if (!item)
		return 1;
	if (file.empty() || file.back() == '/' || folder) {
		input.directory = file.empty() ? "." : file;
		// The file is named for the person to find, after the variable's
		// own name (not the escapes it was typed with): made safe (no '/',
		// no control character, not hidden, no leading '-'), as a backup
		// names its files, and never one of the program's own (a folder's
		// manifest, a kept .partial).
		std::string leaf = LocalFiles::SafeFileName(Charset::ToUtf8(item->name)) + (invocation.asText ? ".txt" : "");
		if (LocalFiles::IsOwnFileName(leaf)) {
			std::optional<std::string> free = LocalFiles::FreeName(input.directory, leaf);
			if (!free)
				return session.Fail(leaf + ": no free name for it in " + input.directory);
			leaf = *free;
		}
		input.name = leaf;
	} else {
		fs::path path(file);
		input.directory = path.has_parent_path() ? path.parent_path().string() : ".";
		input.name = path.filename().string();
	}
	input.items = {*item};
	return session.Finish(session.fJobs.Receive(input)) ? 0 : 1;
}

// The editor's file is read and written only as a regular file, never
// through a link: an editor that swaps its file for a link to another
// (/etc/passwd, as root) must not get that file read, sent or rewritten.
// `why` says what stood there instead.
std::optional<std::string> ReadWhole(const std::string& path, std::string* why = nullptr)
{
	// Far more than any calculator's text.
	constexpr off_t kMostText = 16 * 1024 * 1024;
	int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		if (why != nullptr)
			*why = errno == ELOOP ? "it was replaced by a symbolic link, which is not followed"
				: errno == ENOENT ? "it is gone"
								  : std::strerror(errno);
		return std::nullopt;
	}
	struct stat info;
	if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMostText) {
		if (why != nullptr)
			*why = S_ISREG(info.st_mode) ? "it is far larger than any calculator's text" : "it is no regular file any more";
		::close(fd);
		return std::nullopt;
	}
	std::string text;
	char buffer[65536];
	for (;;) {
		ssize_t got = ::read(fd, buffer, sizeof buffer);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0 || off_t(text.size()) + got > kMostText) {
			if (why != nullptr)
				*why = got < 0 ? std::strerror(errno) : "it is far larger than any calculator's text";
			::close(fd);
			return std::nullopt;
		}
		if (got == 0)
			break;
		text.append(buffer, size_t(got));
	}
	::close(fd);
	return text;
}

// `text` into the regular file `path`, made when missing; never through a
// link, never into anything but a regular file.
bool WriteWhole(const std::string& path, const std::string& text, int flags = 0)
{
	int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | flags, 0600);
	if (fd < 0)
		return false;
	struct stat info;
	bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::ftruncate(fd, 0) == 0;
	for (size_t done = 0; written && done < text.size();) {
		ssize_t put = ::write(fd, text.data() + done, text.size() - done);
		if (put < 0 && errno == EINTR)
			continue;
		written = put > 0;
		done += written ? size_t(put) : 0;
	}
	written = ::close(fd) == 0 && written;
	return written;
}

// Whether `path` is a regular file itself (not a link to one).
bool IsRegularFile(const std::string& path)
{
	struct stat info;
	return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A folder of its own for the text, removed on the ways out that keep
// nothing worth keeping.
class EditFolder {
public:
	EditFolder()
	{
		const char* base = std::getenv("TMPDIR");
		std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quillon-edit-XXXXXX";
		if (::mkdtemp(pattern.data()) != nullptr)
			fPath = pattern;
	}
	~EditFolder()
	{
		if (!fPath.empty() && !fKept) {
			std::error_code error;
			std::filesystem::remove_all(fPath, error);
		}
	}
	bool Made() const { return !fPath.empty(); }
	const std::string& Path() const { return fPath; }
	void Keep() { fKept = true; }

private:
	std::string fPath;
	bool fKept = false;
};

// The variable edited: its name as the person gave it and as the
// calculator holds it, the listing's row of it when there is one, and the
// file its text is edited in.
struct Edited {
	std::string name;
	std::string bytes;
	std::optional<DirEntry> expected;
	std::string path;
};

// The person's editor on the text until the calculator stores it, the
// person stops or nothing changed; a text the calculator refuses goes back
// to the editor with the reason at its top.
int EditUntilStored(Session& session, const Edited& edited, EditFolder& folder)
{
	TerminalFrontEnd& frontEnd = session.fFrontEnd;
	const std::string& name = edited.name;
	const std::string& path = edited.path;
	const std::string shownName = Charset::ToUtf8(edited.bytes);
	const std::string editor = Edit::ChosenEditor();
	std::optional<std::string> given = ReadWhole(path);
	if (!given)
		return session.Fail(path + ": can't read the text");
	bool refused = false;
	// The text is said kept only where it is: in the editor's file while
	// that is a regular file, else written anew beside it.
	auto keep = [&](const std::string& why, const std::string& text) {
		folder.Keep();
		if (IsRegularFile(path))
			return session.Fail(why + "; the text is kept in " + path);
		const std::string elsewhere = folder.Path() + "/" + LocalFiles::SafeFileName(shownName) + " (kept).txt";
		if (WriteWhole(elsewhere, text, O_EXCL))
			return session.Fail(why + "; the text is kept in " + elsewhere);
		return session.Fail(why + "; the text could not be kept");
	};
	for (;;) {
		frontEnd.Settle();
		frontEnd.EditorRunning(true);
		int status = Edit::RunEditor(editor, path);
		frontEnd.EditorRunning(false);
		std::string gone;
		std::optional<std::string> text = ReadWhole(path, &gone);
		if (!text && !gone.empty() && (!IsRegularFile(path) || gone != "it is gone"))
			return keep(path + ": " + gone + "; nothing was read from it or written into it, and nothing was sent",
				*given);
		if (status != 0) {
			std::string ended = status < 0 ? "could not be run or did not end by itself"
										   : "ended with status " + std::to_string(status);
			if (text && *text == *given && !refused)
				return session.Fail("the editor (" + editor + ") " + ended + "; nothing was sent");
			return keep("the editor (" + editor + ") " + ended + "; nothing was sent", text.value_or(*given));
		}
		if (!text)
			return keep("can't read the edited text", *given);
		if (*text == *given) {
			if (refused)
				return keep(name + ": no change since the calculator refused it; nothing was sent", *text);
			frontEnd.Out().Message(kPrefix + name + ": no change; nothing was sent");
			return 0;
		}
		Jobs::StoreTextInput input;
		input.name = edited.bytes;
		// The reason's lines never reach the calculator.
		input.text = Edit::WithoutReason(*text);
		input.expected = edited.expected;
		Jobs::StoreTextOutcome stored = session.fJobs.StoreText(input);
		if (session.Finish(stored) && stored.Done()) {
			frontEnd.Out().Message(kPrefix + shownName + " stored");
			return 0;
		}
		if (!stored.compileMessage || frontEnd.Interrupted())
			return keep(name + " was not stored", *text);
		given = Edit::WithReason(input.text, Charset::ToUtf8(*stored.compileMessage));
		refused = true;
		if (!WriteWhole(path, *given))
			return keep("can't write the text back", *given);
		if (!frontEnd.AskEditAgain())
			return keep(name + " was not stored", *given);
	}
}

// edit NAME: the variable's text into a file of its own, the person's
// editor on it, and the text compiled under NAME when it changed, as long
// as the person wants.
int EditVariable(Session& session, const std::string& name)
{
	TerminalFrontEnd& frontEnd = session.fFrontEnd;
	if (!frontEnd.CanAsk())
		return session.Fail("edit runs an editor on the terminal, and the standard input is no terminal");
	std::optional<Jobs::Listing> listing = session.ReadDir();
	if (!listing)
		return 1;
	std::optional<DirEntry> item = Session::Find(*listing, name);
	if (item && IsDirectory(*item))
		return session.Fail(name + ": a directory; edit takes a variable");
	if (item && item->kind == ObjectKind::String)
		return session.Fail(name + ": a string, whose text the calculator would run as a command line rather "
								   "than keep; use get and put");
	if (item && (item->kind == ObjectKind::Library || item->kind == ObjectKind::LibraryData))
		return session.Fail(name + ": a library, of which the calculator gives no text to edit; use get and put");
	// The calculator's name: the variable's own, or the one given for a
	// new program, checked before anything is edited.
	Edited edited{name, {}, std::nullopt, {}};
	if (item)
		edited.bytes = item->name;
	else if (!Charset::FromUtf8(name, edited.bytes))
		return session.Fail(name + ": holds characters the calculator does not have");
	if (std::optional<SendNames::Refusal> refusal = SendNames::Check(edited.bytes))
		return session.Fail(name + ": the calculator could not name it back in a command, because " + refusal->why
			+ ". A name that works: " + Charset::ToUtf8(refusal->suggestion) + ".");
	for (const DirEntry& entry : listing->entries) {
		if (item && entry.name == item->name)
			edited.expected = entry;
	}

	EditFolder folder;
	if (!folder.Made())
		return session.Fail(std::string("can't make a folder for the text: ") + std::strerror(errno));
	const std::string file = LocalFiles::SafeFileName(item ? Charset::ToUtf8(item->name) : Charset::ToUtf8(edited.bytes))
		+ ".txt";
	edited.path = folder.Path() + "/" + file;
	if (item) {
		Jobs::ReceiveInput input;
		input.items = {*item};
		input.directory = folder.Path();
		input.name = file;
		input.asText = true;
		input.utf8 = true;
		if (!session.Finish(session.fJobs.Receive(input)))
			return 1;
	} else {
		frontEnd.Out().Message(kPrefix + name + " is not in the calculator's current directory: a new program");
		if (!WriteWhole(edited.path, std::string(Edit::kNewProgram)))
			return session.Fail(edited.path + ": " + std::strerror(errno));
	}
	return EditUntilStored(session, edited, folder);
}

int Backup(Session& session, const std::string& directory, bool tree)
{
	return session.Finish(session.fJobs.Backup({directory, tree})) ? 0 : 1;
}

int Sync(Session& session, const std::string& directory, bool deleteMissing, bool dryRun)
{
	return session.Finish(session.fJobs.Sync({directory, deleteMissing, dryRun})) ? 0 : 1;
}

int Restore(Session& session, const std::string& directory, bool yes, bool skipExisting)
{
	using Existing = BackupJobs::RestoreInput::Existing;
	BackupJobs::RestoreInput input{directory, skipExisting ? Existing::Skip : yes ? Existing::Replace : Existing::Ask};
	return session.Finish(session.fJobs.Restore(input, session.fSettings.Snapshot().fReadXfer)) ? 0 : 1;
}

int Flash(Session& session, const std::string& file)
{
	// The desktop program's question, asked first there too.
	if (!session.fFrontEnd.ConfirmRomStart())
		return session.Finish(Outcome::Cancel()) ? 0 : 1;
	return session.Finish(session.fJobs.UpgradeROM(file)) ? 0 : 1;
}

}  // namespace

bool FinishOutput()
{
	if (std::fflush(stdout) == 0 && !std::ferror(stdout))
		return true;
	// A reader that went away (ls | head) is no news to the person.
	if (errno != EPIPE)
		std::fprintf(stderr, "%sstandard output: %s\n", kPrefix, std::strerror(errno));
	return false;
}

int ListPorts()
{
	for (const SerialDevice& device : SerialPort::ListDevices()) {
		// A bare name is looked for in /dev, so the shorter one is shown.
		std::string name = device.name;
		if (name.rfind("/dev/", 0) == 0 && name.find('/', 5) == std::string::npos)
			name = name.substr(5);
		// A USB adapter names itself; its words are shown, never obeyed.
		std::string line = Shown::Escaped(name, Shown::Form::Line) + "\t"
			+ Shown::Escaped(device.description, Shown::Form::Line) + "\n";
		std::fwrite(line.data(), 1, line.size(), stdout);
	}
	return FinishOutput() ? 0 : 1;
}

int RunCommand(const Invocation& invocation, Jobs& jobs, const Settings& settings, TerminalFrontEnd& frontEnd)
{
	Session session(jobs, settings, frontEnd);
	const std::string& command = invocation.command;
	const std::vector<std::string>& args = invocation.args;
	int status = 1;
	if (command == "ls")
		status = List(session, invocation.longListing);
	else if (command == "mem")
		status = Memory(session);
	else if (command == "cd")
		status = ChangeDir(session, args[0]);
	else if (command == "up")
		status = ParentDir(session);
	else if (command == "exec")
		status = Execute(session, args[0]);
	else if (command == "rm")
		status = Remove(session, args[0]);
	else if (command == "put")
		status = Put(session, args, invocation.sendAs,
			invocation.asText ? Jobs::TextMode::Compiled : invocation.raw ? Jobs::TextMode::Raw : Jobs::TextMode::ByHeader);
	else if (command == "get")
		status = Get(session, args[0], args.size() > 1 ? args[1] : "", invocation);
	else if (command == "edit")
		status = EditVariable(session, args[0]);
	else if (command == "backup")
		status = Backup(session, args[0], invocation.tree);
	else if (command == "restore")
		status = Restore(session, args[0], invocation.yes, invocation.skipExisting);
	else if (command == "sync")
		status = Sync(session, args[0], invocation.deleteMissing, invocation.dryRun);
	else if (command == "flash")
		status = Flash(session, args[0]);
	if (!FinishOutput())
		status = 1;
	return status;
}
