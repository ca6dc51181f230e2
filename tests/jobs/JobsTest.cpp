// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs called directly, as a front end calls them, against the virtual
// calculator on a pseudo-terminal: the outcome each job hands back (done,
// failed, cancelled; read again or not; the compile answer), what reached
// the calculator, and what is left on disk. The alerts' words are the
// desktop program's tests' business; here only how many there are.
#include "jobs/Jobs.h"
#include "jobs/Manifest.h"

#include "jobs/XferProgress.h"
#include "link/XModemLine.h"
#include "objects/Content.h"
#include "platform/Clock.h"
#include "settings/ServerMemory.h"
#include "tests/support/Rows.h"
#include "tests/support/TestFiles.h"
#include "tests/support/FlashRom.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <filesystem>
#include <iostream>
#include <sys/mount.h>

using namespace apptest;
using Status = Outcome::Status;

namespace {

const char* StatusName(Status status)
{
	switch (status) {
		case Status::Done: return "Done";
		case Status::Failed: return "Failed";
		case Status::Cancelled: return "Cancelled";
	}
	return "?";
}

// A front end that answers from a list and keeps a record. Its progress
// windows are drained as soon as they change, on the job's thread, so an
// Abort lands after exactly the block it is set for.
class RecordingDialogue : public Dialogue {
public:
	struct Alerted {
		AlertKind kind;
		std::string text;
	};
	struct Window {
		Transfer what;
		std::shared_ptr<XferProgress> progress;
		int blocks = 0;
	};

	// The answers to the questions, in order, by the place of the answer
	// in a window's row of buttons (0 goes ahead); with none left a
	// question is answered as a closed window (-1).
	std::deque<int> answers;
	// Abort each progress window once this many blocks moved in it (0: as
	// soon as it shows); or at the first change after that block, which
	// is the job's own, between two files.
	std::optional<int> abortAtBlock;
	std::optional<int> abortAfterBlock;

	std::vector<Alerted> alerts;
	// What each question was about: "delete NOTE X", "compile" ...
	std::vector<std::string> asked;
	std::vector<Busy> busy;
	int busyOpen = 0;
	std::vector<Window> windows;
	std::vector<std::string> instructions;

	void ShowProgress(std::shared_ptr<XferProgress> progress, Transfer what) override
	{
		size_t index = windows.size();
		windows.push_back({what, progress, 0});
		std::weak_ptr<XferProgress> weak = progress;
		progress->SetChanged([this, index, weak, last = int32_t(0)]() mutable {
			std::shared_ptr<XferProgress> window = weak.lock();
			if (!window)
				return;
			XferProgress::State state = window->Drain();
			int before = windows[index].blocks;
			if (state.currentDone > last)
				windows[index].blocks++;
			last = state.currentDone;
			if (abortAtBlock && windows[index].blocks == *abortAtBlock)
				window->Abort();
			if (abortAfterBlock && before == *abortAfterBlock && windows[index].blocks == before)
				window->Abort();
		});
		if (abortAtBlock == 0)
			progress->Abort();
	}

	std::unique_ptr<BusyNotice> ShowBusy(Busy what) override
	{
		busy.push_back(what);
		return std::make_unique<Notice>(busyOpen);
	}

	void Report(AlertKind kind, const std::string& text, Concern) override { alerts.push_back({kind, text}); }

	bool ConfirmDelete(const std::vector<std::string>& names) override
	{
		std::string about = "delete";
		for (const std::string& name : names)
			about += " " + name;
		return Answer(about) == 0;
	}

	std::optional<bool> AskCompile() override
	{
		int answer = Answer("compile");
		if (answer < 0 || answer > 1)
			return std::nullopt;
		return answer == 0;
	}

	Replace AskReplace(const std::string& name) override
	{
		switch (Answer("replace " + name)) {
			case 0: return Replace::Replace;
			case 1: return Replace::ReplaceAll;
			case 2: return Replace::Skip;
			default: return Replace::Cancel;
		}
	}

	bool ConfirmRomStart() override { return Answer("rom") == 0; }
	bool ConfirmStoreOver(const StoreConflict& conflict) override { return Answer("store " + conflict.name) == 0; }

	std::string Where(Setting) const override { return "in Options"; }
	std::string HowToRename() const override { return "Rename the file to it and send it again."; }

	void Instruct(const std::string& text) override { instructions.push_back(text); }

	// Every window the job showed is closed again.
	bool AllClosed() const
	{
		return std::all_of(windows.begin(), windows.end(), [](const Window& w) { return w.progress->Closed(); });
	}

private:
	int Answer(const std::string& about)
	{
		asked.push_back(about);
		if (answers.empty())
			return -1;
		int answer = answers.front();
		answers.pop_front();
		return answer;
	}

	class Notice : public BusyNotice {
	public:
		explicit Notice(int& open) : fOpen(open) { fOpen++; }
		~Notice() override { fOpen--; }

	private:
		int& fOpen;
	};
};

class JobsTest : public ::testing::Test {
protected:
	void SetUp() override { Clock::SetSpeedup(10); }

	void TearDown() override
	{
		jobs.reset();
		if (calc)
			calc->Stop();
		Clock::SetSpeedup(1);
	}

	// A calculator and the jobs on its port; whatever ran before is gone.
	void Start(sim::Options options = {}, ServerProtocol protocol = ServerProtocol::Auto)
	{
		jobs.reset();
		if (calc)
			calc->Stop();
		dialogue = std::make_unique<RecordingDialogue>();
		calc = std::make_unique<sim::VirtualCalculator>(std::move(options));
		std::string failure;
		ASSERT_TRUE(calc->Start(&failure)) << failure;
		jobs = std::make_unique<Jobs>(*dialogue);
		jobs->RememberServersIn(memory);
		Outcome opened = jobs->OpenPort(calc->SlavePath(), kBps9600, protocol);
		ASSERT_TRUE(opened.Done()) << opened.text;
	}

	// The current directory's rows as a front end has them, from a read.
	std::vector<DirEntry> Items()
	{
		Jobs::Listing listing = jobs->ReadDir();
		EXPECT_TRUE(listing.outcome.Done());
		std::vector<DirEntry> rows;
		for (const DirEntry& entry : listing.entries)
			rows.emplace_back(entry);
		return rows;
	}

	DirEntry Item(const std::string& name)
	{
		for (const DirEntry& item : Items()) {
			if (item.name == name)
				return item;
		}
		ADD_FAILURE() << "no row " << name;
		return {};
	}

	// From here on, what the computer sends is what the test looks at.
	void Mark()
	{
		calc->ClearTranscript();
		fMark = calc->Requests().size();
		dialogue->alerts.clear();
		dialogue->asked.clear();
	}

	// "L", "E:'NOTE'", "P:a" ... for each command taken since Mark().
	std::vector<std::string> Words() const
	{
		std::vector<std::string> words;
		std::vector<sim::Request> requests = calc->Requests();
		for (size_t i = fMark; i < requests.size(); i++) {
			const sim::Request& request = requests[i];
			words.push_back(request.text.empty() && request.letter != 'E'
					? std::string(1, request.letter)
					: std::string(1, request.letter) + ":" + request.text);
		}
		return words;
	}

	// The same, once at least `count` commands have been taken: the
	// calculator notes a command on its own thread, which may come after
	// the job has its answer.
	std::vector<std::string> Words(size_t count) const
	{
		calc->WaitUntil([&] { return calc->Requests().size() >= fMark + count; }, 5s);
		return Words();
	}

	bool NothingSent() const { return calc->TranscriptBytes(sim::Direction::ToCalculator).empty(); }

	std::unique_ptr<RecordingDialogue> dialogue;
	std::unique_ptr<sim::VirtualCalculator> calc;
	std::unique_ptr<Jobs> jobs;
	TempDir files;
	// Where Auto keeps each port's server; none unless a test sets it.
	ServerMemory* memory = nullptr;

private:
	size_t fMark = 0;
};

std::vector<std::string> Names(const std::vector<DirEntry>& entries)
{
	std::vector<std::string> names;
	for (const DirEntry& entry : entries)
		names.push_back(entry.name);
	return names;
}

std::vector<std::string> Names(const std::vector<sim::Object>& objects)
{
	std::vector<std::string> names;
	for (const sim::Object& object : objects)
		names.push_back(object.name);
	return names;
}

bool StartsWith(const Bytes& data, const Bytes& prefix)
{
	return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

}  // namespace

// The port.

TEST_F(JobsTest, APortThatDoesNotOpenFailsWithItsAdviceAndStaysClosed)
{
	Start();
	for (const std::string& device : {std::string("/dev/quillon-no-such-port"), std::string()}) {
		SCOPED_TRACE(device);
		Outcome opened = jobs->OpenPort(device, kBps9600);
		EXPECT_EQ(opened.status, Status::Failed);
		EXPECT_EQ(opened.text.rfind("Can't open serial port!\n", 0), 0u) << opened.text;
		EXPECT_FALSE(jobs->PortOpen());
		EXPECT_TRUE(dialogue->alerts.empty()) << "the front end tells it, from the outcome";
	}
	// The port opens again on the calculator, and the jobs work on it.
	ASSERT_TRUE(jobs->OpenPort(calc->SlavePath(), kBps9600).Done());
	EXPECT_TRUE(jobs->PortOpen());
	EXPECT_TRUE(jobs->ReadDir().outcome.Done());
}

// The directory.

TEST_F(JobsTest, ReadDirHandsBackTheListingOrFailsWithOnlyItsAlert)
{
	sim::Faults silent;
	silent.silentAfter = 0;
	sim::Faults hungUp;
	hungUp.hangUpAfter = 0;
	struct Row {
		const char* what;
		sim::Faults faults;
		bool done;
	} rows[] = {
		{"a calculator that answers", {}, true},
		{"a silent line", silent, false},
		{"a line hung up", hungUp, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		sim::Options options;
		options.memory.freeBytes = 123456;
		Start(options);
		calc->SetFaults(row.faults);
		int shown = 0;
		int busyWhileShown = 0;
		Jobs::Listing listing = jobs->ReadDir([&](const Jobs::Listing& whole) {
			shown++;
			busyWhileShown = dialogue->busyOpen;
			EXPECT_EQ(Names(whole.entries), Names(calc->MemoryState().home.entries));
		});
		EXPECT_EQ(dialogue->busyOpen, 0) << "the reading notice is gone afterwards";
		EXPECT_EQ(dialogue->busy.size(), 1u);
		EXPECT_FALSE(listing.outcome.readAgain);
		if (row.done) {
			EXPECT_EQ(listing.outcome.status, Status::Done);
			EXPECT_EQ(Names(listing.entries), Names(calc->MemoryState().home.entries));
			EXPECT_EQ(listing.freeMemory, std::optional<int>(123456));
			EXPECT_EQ(jobs->FreeMemory(), std::optional<int>(123456));
			EXPECT_EQ(listing.path, "HOME");
			EXPECT_EQ(listing.select, std::nullopt);
			EXPECT_EQ(shown, 1);
			EXPECT_EQ(busyWhileShown, 1) << "the list is shown while the notice is up";
			EXPECT_TRUE(dialogue->alerts.empty());
		} else {
			EXPECT_EQ(listing.outcome.status, Status::Failed);
			EXPECT_TRUE(listing.entries.empty());
			EXPECT_EQ(listing.freeMemory, std::nullopt);
			EXPECT_EQ(shown, 0);
			// Said once, as it happened; nothing left for the front end to say.
			ASSERT_EQ(dialogue->alerts.size(), 1u);
			EXPECT_EQ(dialogue->alerts[0].kind, AlertKind::Warning);
			EXPECT_TRUE(listing.outcome.text.empty()) << listing.outcome.text;
		}
	}
}

TEST_F(JobsTest, ReadDirKeepsTheLastFreeMemoryWhenTheCalculatorDoesNotTellIt)
{
	sim::Options options;
	options.memory.freeBytes = 50000;
	Start(options);
	calc->ClearTranscript();
	ASSERT_EQ(jobs->ReadDir().freeMemory, std::optional<int>(50000));
	// The bytes of the listing's reply: those the calculator sent before the
	// computer asked for the memory.
	std::vector<sim::LineByte> transcript = calc->Transcript();
	Bytes sentM = Command('M');
	size_t from = 0;
	std::optional<Span> askedM = FindSent(transcript, sentM, from);
	ASSERT_TRUE(askedM);
	uint64_t listingReply = 0;
	for (const sim::LineByte& byte : transcript) {
		if (byte.direction == sim::Direction::FromCalculator && byte.time < askedM->first)
			listingReply++;
	}
	ASSERT_GT(listingReply, 0u);

	sim::Memory memory = calc->MemoryState();
	memory.freeBytes = 40000;
	calc->SetMemory(memory);
	sim::Faults mute;
	mute.silentAfter = listingReply;
	calc->SetFaults(mute);
	Jobs::Listing listing = jobs->ReadDir();
	EXPECT_EQ(listing.outcome.status, Status::Done);
	EXPECT_EQ(Names(listing.entries), Names(memory.home.entries));
	EXPECT_EQ(listing.freeMemory, std::optional<int>(50000)) << "the figure of the read that told it";
	EXPECT_EQ(jobs->FreeMemory(), std::optional<int>(50000));
}

TEST_F(JobsTest, EnteringAndLeavingFollowsTheCalculatorOrStaysWhereItIs)
{
	Start();
	DirEntry games = Item("GAMES");
	auto faultsOf = [](bool refuseEnter, bool nakExecute) {
		sim::Faults faults;
		faults.refuseEnter = refuseEnter ? 1 : 0;
		faults.nakExecute = nakExecute;
		return faults;
	};
	enum class Step { Enter, Parent, Execute };
	struct Row {
		const char* what;
		Step step;
		std::string name;  // entered or executed
		sim::Faults faults;
		Status status;
		bool readAgain;
		std::string path;  // the next read's, and where the calculator is
		std::optional<std::string> select;
	} rows[] = {
		{"enter GAMES", Step::Enter, "GAMES", {}, Status::Done, true, "HOME/GAMES", std::nullopt},
		{"entering SAVES refused", Step::Enter, "SAVES", faultsOf(true, false), Status::Failed, true, "HOME/GAMES",
			std::nullopt},
		{"enter SAVES", Step::Enter, "SAVES", {}, Status::Done, true, "HOME/GAMES/SAVES", std::nullopt},
		{"up to GAMES", Step::Parent, "", {}, Status::Done, true, "HOME/GAMES", "SAVES"},
		{"up refused", Step::Parent, "", faultsOf(false, true), Status::Failed, true, "HOME/GAMES", std::nullopt},
		{"a typed UPDIR", Step::Execute, "UPDIR", {}, Status::Done, false, "HOME", std::nullopt},
		{"enter GAMES again", Step::Enter, "GAMES", {}, Status::Done, true, "HOME/GAMES", std::nullopt},
		{"a typed HOME refused", Step::Execute, "HOME", faultsOf(false, true), Status::Failed, false, "HOME/GAMES",
			std::nullopt},
		{"a typed HOME", Step::Execute, "HOME", {}, Status::Done, false, "HOME", std::nullopt},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		calc->SetFaults(row.faults);
		Outcome outcome;
		switch (row.step) {
			case Step::Enter: {
				DirEntry item = games;
				item.name = row.name;
				outcome = jobs->EnterDir(item);
				break;
			}
			case Step::Parent: outcome = jobs->ParentDir(); break;
			case Step::Execute: outcome = jobs->Execute(row.name); break;
		}
		calc->SetFaults({});
		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(outcome.readAgain, row.readAgain);
		EXPECT_EQ(outcome.text.empty(), row.status == Status::Done) << outcome.text;
		EXPECT_EQ(calc->CurrentPath(), row.path);
		Jobs::Listing listing = jobs->ReadDir();
		EXPECT_EQ(listing.path, row.path);
		EXPECT_EQ(listing.select, row.select);
		std::optional<sim::Object> here = calc->Variable(row.path);
		std::vector<sim::Object> expected = row.path == "HOME" ? calc->MemoryState().home.entries
			: here ? here->entries : std::vector<sim::Object>{};
		EXPECT_EQ(Names(listing.entries), Names(expected));
		// The row to select is handed back once.
		EXPECT_EQ(jobs->ReadDir().select, std::nullopt);
	}
}

TEST_F(JobsTest, ADirectoryWhoseNameWouldRunAsACommandIsNotEntered)
{
	// A calculator that holds directories of names its command line would
	// read as more than a name: each alone on a line would run.
	sim::Options options;
	options.rate = 0;
	options.memory = sim::EmptyMemory();
	options.memory.home.entries.push_back(*sim::DefaultMemory().home.Find("NOTE"));
	for (const char* name : {"MY DIR", "HOME", "PURGE", "A'B", "X\nPURGE"})
		options.memory.home.entries.push_back(sim::Object{name, sim::kDirectory, {}, {}});
	Start(options);
	for (const char* name : {"MY DIR", "HOME", "PURGE", "A'B", "X\nPURGE"}) {
		SCOPED_TRACE(name);
		DirEntry item = Item(name);
		Mark();
		Outcome outcome = jobs->EnterDir(item);
		EXPECT_EQ(outcome.status, Status::Failed) << StatusName(outcome.status);
		EXPECT_NE(outcome.text.find("could not name it in a command"), std::string::npos) << outcome.text;
		EXPECT_FALSE(outcome.readAgain) << "nothing changed";
		EXPECT_TRUE(NothingSent());
		EXPECT_EQ(calc->CurrentPath(), "HOME");
	}
	EXPECT_TRUE(calc->Variable("HOME/NOTE").has_value());
}

TEST_F(JobsTest, DeleteSendsNothingUnlessConfirmedAndNoPurgeAfterARefusedName)
{
	auto refuseQuoted = [](int k) {
		sim::Faults faults;
		faults.refuseQuoted = k;
		return faults;
	};
	struct Row {
		const char* what;
		std::vector<std::string> names;
		bool ask;
		std::deque<int> answers;
		sim::Faults faults;
		bool readAfter;
		Status status;
		bool readAgain;
		std::vector<std::string> words;  // what the calculator took
		std::vector<std::string> gone;
	} rows[] = {
		{"declined", {"NOTE"}, true, {1}, {}, true, Status::Cancelled, false, {}, {}},
		{"the question's window closed", {"NOTE"}, true, {}, {}, true, Status::Cancelled, false, {}, {}},
		// After the purges the job reads the listing itself, whatever the
		// settings, to see that the calculator did delete.
		{"confirmed", {"NOTE"}, true, {0}, {}, false, Status::Done, false, {"E:'NOTE'", "E:PURGE", "L"}, {"NOTE"}},
		{"confirmed, read after", {"NOTE"}, true, {0}, {}, true, Status::Done, true, {"E:'NOTE'", "E:PURGE", "L"},
			{"NOTE"}},
		{"not asked", {"NOTE", "X"}, false, {}, {}, true, Status::Done, true,
			{"E:'NOTE'", "E:PURGE", "E:'X'", "E:PURGE", "L"}, {"NOTE", "X"}},
		{"the name refused", {"NOTE"}, true, {0}, refuseQuoted(1), true, Status::Failed, false, {"E:'NOTE'"}, {}},
		{"the second name refused", {"NOTE", "X"}, true, {0}, refuseQuoted(2), true, Status::Failed, true,
			{"E:'NOTE'", "E:PURGE", "E:'X'", "L"}, {"NOTE"}},
		{"the second name refused, no read after", {"NOTE", "X"}, true, {0}, refuseQuoted(2), false,
			Status::Failed, false, {"E:'NOTE'", "E:PURGE", "E:'X'", "L"}, {"NOTE"}},
		{"a quote in the name", {"A'B"}, true, {0}, {}, true, Status::Failed, false, {}, {}},
		{"nothing selected", {}, true, {0}, {}, true, Status::Failed, false, {}, {}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Start();
		std::vector<DirEntry> rowsNow = Items();
		Jobs::DeleteInput input;
		for (const std::string& name : row.names) {
			auto found = std::find_if(rowsNow.begin(), rowsNow.end(), [&](const DirEntry& i) { return i.name == name; });
			DirEntry item = found != rowsNow.end() ? *found : RowOf("10 PROG " + name);
			input.items.push_back(item);
		}
		input.ask = row.ask;
		input.readAfter = row.readAfter;
		dialogue->answers = row.answers;
		calc->SetFaults(row.faults);
		Mark();
		Outcome outcome = jobs->Delete(input);

		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(outcome.readAgain, row.readAgain);
		EXPECT_EQ(Words(row.words.size()), row.words);
		if (row.words.empty()) {
			EXPECT_TRUE(NothingSent());
		}
		bool asks = row.ask && !row.names.empty() && row.names[0].find('\'') == std::string::npos;
		EXPECT_EQ(dialogue->asked.size(), asks ? 1u : 0u);
		for (const std::string& name : row.names) {
			bool gone = std::find(row.gone.begin(), row.gone.end(), name) != row.gone.end();
			if (name.find('\'') == std::string::npos) {
				EXPECT_EQ(!calc->Variable(name).has_value(), gone) << name;
			}
		}
		EXPECT_TRUE(dialogue->alerts.empty()) << "a failure is the front end's to tell";
		EXPECT_EQ(!outcome.Told(), row.status != Status::Failed) << outcome.text;
	}
}

TEST_F(JobsTest, ExecuteSendsOnlyALineTheCalculatorCanTake)
{
	const size_t longest = XModemLine::MAX_NAME_LENGTH;
	sim::Faults refused;
	refused.nakExecute = true;
	struct Row {
		const char* what;
		std::string line;
		sim::Faults faults;
		Status status;
		bool sent;
	} rows[] = {
		{"a line the calculator runs", "1 2 +", {}, Status::Done, true},
		{"the longest line", std::string(longest, '7'), {}, Status::Done, true},
		// One character of the calculator's is two bytes of UTF-8: what
		// counts is the calculator's.
		{"the longest line in the calculator's characters", std::string(longest - 1, '7') + "\xC3\x97", {},
			Status::Done, true},
		{"one character too long", std::string(longest + 1, '7'), {}, Status::Failed, false},
		{"a character the calculator lacks", "1 \xF0\x9F\x98\x80 +", {}, Status::Failed, false},
		{"refused by the calculator", "1 2 +", refused, Status::Failed, true},
	};
	Start();
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		calc->SetFaults(row.faults);
		Mark();
		dialogue->busy.clear();
		Outcome outcome = jobs->Execute(row.line);
		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_FALSE(outcome.readAgain);
		EXPECT_EQ(outcome.text.empty(), row.status == Status::Done) << outcome.text;
		EXPECT_EQ(!NothingSent(), row.sent);
		EXPECT_EQ(Words(row.sent ? 1 : 0).size(), row.sent ? 1u : 0u);
		EXPECT_EQ(dialogue->busy.size(), row.sent ? 1u : 0u) << "the notice only while the calculator works";
		EXPECT_EQ(dialogue->busyOpen, 0);
		EXPECT_TRUE(dialogue->alerts.empty());
	}
	// The lines the calculator took, in its own characters.
	std::vector<std::string> taken;
	for (const sim::Request& request : calc->Requests()) {
		if (request.letter == 'E' && request.outcome == sim::Outcome::Done)
			taken.push_back(request.text);
	}
	ASSERT_EQ(taken.size(), 3u);
	EXPECT_EQ(taken[0], "1 2 +");
	EXPECT_EQ(taken[2], std::string(longest - 1, '7') + "\xD7");
}

// Sending.

TEST_F(JobsTest, ASendWithOneFileRefusedFailsAndTheOtherArrives)
{
	struct Row {
		const char* what;
		std::vector<std::string> files;  // written unless named "missing"
		std::vector<std::string> names;  // to send under
		uint64_t freeBytes;
		std::vector<std::string> arrived;  // whole, on the calculator
		bool readAgain;
	} rows[] = {
		{"a name the calculator could not name back", {"GOOD", "TWO WORDS"}, {}, 200000, {"GOOD"}, true},
		{"a given name the calculator could not name back", {"GOOD", "b"}, {"GOOD", "TWO WORDS"}, 200000, {"GOOD"},
			true},
		{"a file that is not there", {"missing", "GOOD"}, {}, 200000, {"GOOD"}, true},
		{"the calculator kept refusing the name of a directory", {"GAMES", "GOOD"}, {}, 200000, {"GOOD"}, true},
		// Its memory full, the calculator cancels: the send ends there.
		{"the calculator's memory full", {"GOOD", "BIG"}, {}, 2500, {"GOOD"}, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		sim::Options options;
		options.memory.freeBytes = row.freeBytes;
		Start(options);
		TempDir folder;
		Jobs::SendInput input;
		for (const std::string& name : row.files) {
			input.files.push_back(folder.File(name));
			if (name != "missing")
				WriteFile(input.files.back(), Pattern(name == "BIG" ? 5000 : 1500, uint8_t(name[0])));
		}
		input.names = row.names;
		input.readAfter = true;
		Mark();
		Jobs::SendOutcome outcome = jobs->Send(input);

		EXPECT_EQ(outcome.status, Status::Failed) << StatusName(outcome.status);
		EXPECT_EQ(outcome.readAgain, row.readAgain);
		EXPECT_EQ(outcome.compileAnswer, std::nullopt);
		EXPECT_EQ(dialogue->alerts.size(), 1u) << "the refused file's alert, as it came";
		EXPECT_TRUE(outcome.text.empty()) << outcome.text;
		EXPECT_TRUE(dialogue->asked.empty()) << "no text among the files: nothing to ask";
		for (const std::string& name : row.arrived) {
			std::optional<sim::Object> arrived = calc->Variable(name);
			ASSERT_TRUE(arrived) << name;
			EXPECT_TRUE(StartsWith(arrived->data, ReadFile(folder.File(name))));
		}
		EXPECT_EQ(Names(calc->MemoryState().home.entries).size(),
			Names(sim::DefaultMemory().home.entries).size() + row.arrived.size());
		ASSERT_EQ(dialogue->windows.size(), 1u);
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

TEST_F(JobsTest, ASendReadsAgainOnlyWhenAskedAndStopsAtTheAbort)
{
	struct Row {
		const char* what;
		bool readAfter;
		std::optional<int> abortAt;  // block
		Status status;
		bool readAgain;
		std::vector<std::string> taken;  // the calculator's 'P' requests
		std::vector<sim::Outcome> how;
		std::optional<int> abortAfter = std::nullopt;  // block
	} rows[] = {
		{"done, read after", true, std::nullopt, Status::Done, true, {"P:ONE", "P:TWO"},
			{sim::Outcome::Done, sim::Outcome::Done}},
		{"done, no read after", false, std::nullopt, Status::Done, false, {"P:ONE", "P:TWO"},
			{sim::Outcome::Done, sim::Outcome::Done}},
		// The first file has two blocks, so the third is the second file's first.
		{"aborted in the second file", true, 3, Status::Cancelled, false, {"P:ONE", "P:TWO"},
			{sim::Outcome::Done, sim::Outcome::Cancelled}},
		{"aborted between the files", true, std::nullopt, Status::Cancelled, false, {"P:ONE"},
			{sim::Outcome::Done}, 2},
		{"aborted in the first file", true, 1, Status::Cancelled, false, {"P:ONE"}, {sim::Outcome::Cancelled}},
		{"aborted before anything went", true, 0, Status::Cancelled, false, {}, {}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Start();
		TempDir folder;
		Jobs::SendInput input;
		for (const char* name : {"ONE", "TWO"}) {
			input.files.push_back(folder.File(name));
			WriteFile(input.files.back(), Pattern(2048, uint8_t(name[1])));
		}
		input.readAfter = row.readAfter;
		dialogue->abortAtBlock = row.abortAt;
		dialogue->abortAfterBlock = row.abortAfter;
		Mark();
		Jobs::SendOutcome outcome = jobs->Send(input);

		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(outcome.readAgain, row.readAgain);
		EXPECT_TRUE(dialogue->alerts.empty()) << "an abort is said by nobody";
		EXPECT_EQ(Words(row.taken.size()), row.taken);
		std::vector<sim::Outcome> how;
		// A cancelled transfer is noted when the calculator has taken the
		// cancel in, which may come after the job has drained the line.
		calc->WaitUntil([&] { return calc->Received().size() >= row.how.size(); }, 5s);
		for (const sim::Transfer& transfer : calc->Received())
			how.push_back(transfer.outcome);
		EXPECT_EQ(how, row.how);
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

TEST_F(JobsTest, TheCompileAnswerIsHandedBackOnlyWhenAskedNow)
{
	const std::string program = "%%HP: T(3)A(R)F(.);\n\\<< 1 2 + \\>>\n";
	struct Row {
		const char* what;
		Jobs::TextMode mode;
		std::optional<bool> kept;  // the answer from before
		std::deque<int> answers;
		bool text;  // the file is a program's text
		Status status;
		size_t asked;
		std::optional<bool> handedBack;
		// What the calculator holds afterwards: PLUS compiled, PLUS.txt as it is.
		std::string stored;
	} rows[] = {
		{"asked, compile", Jobs::TextMode::Asked, std::nullopt, {0}, true, Status::Done, 1, true, "PLUS"},
		{"asked, as it is", Jobs::TextMode::Asked, std::nullopt, {1}, true, Status::Done, 1, false, "PLUS.txt"},
		{"asked, cancelled", Jobs::TextMode::Asked, std::nullopt, {2}, true, Status::Cancelled, 1, std::nullopt, ""},
		{"asked, window closed", Jobs::TextMode::Asked, std::nullopt, {}, true, Status::Cancelled, 1, std::nullopt,
			""},
		{"kept from before", Jobs::TextMode::Asked, true, {}, true, Status::Done, 0, std::nullopt, "PLUS"},
		{"no text among the files", Jobs::TextMode::Asked, std::nullopt, {}, false, Status::Done, 0, std::nullopt,
			"PLUS.txt"},
		{"by the header, not asked", Jobs::TextMode::ByHeader, std::nullopt, {}, true, Status::Done, 0,
			std::nullopt, "PLUS"},
		{"raw, not asked", Jobs::TextMode::Raw, std::nullopt, {}, true, Status::Done, 0, std::nullopt, "PLUS.txt"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		sim::Options options;
		options.empty = true;
		Start(options);
		TempDir folder;
		std::string path = folder.File("PLUS.txt");
		std::string content = row.text ? program : "not a program's text\n";
		WriteFile(path, Bytes(content.begin(), content.end()));
		Jobs::SendInput input;
		input.files = {path};
		input.text = row.mode;
		input.compileAnswer = row.kept;
		dialogue->answers = row.answers;
		Mark();
		Jobs::SendOutcome outcome = jobs->Send(input);

		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(dialogue->asked.size(), row.asked);
		EXPECT_EQ(outcome.compileAnswer, row.handedBack);
		EXPECT_TRUE(dialogue->alerts.empty());
		std::vector<std::string> held = Names(calc->MemoryState().home.entries);
		if (row.stored.empty()) {
			EXPECT_TRUE(NothingSent()) << "a cancelled question sends nothing";
			EXPECT_TRUE(dialogue->windows.empty());
			EXPECT_TRUE(held.empty());
		} else {
			EXPECT_EQ(held, std::vector<std::string>{row.stored});
			if (row.stored == "PLUS") {
				EXPECT_EQ(calc->Variable("PLUS")->kind, sim::kProgram);
			}
		}
	}
}

TEST_F(JobsTest, ATextTheCalculatorRefusesGivesItsMessageAndLeavesNothing)
{
	// A text the virtual calculator cannot read, and one it refuses
	// whatever the text; the variable of that name stays as it was, and the
	// message's variable and the text's go.
	struct Row {
		const char* what;
		const char* text;
		bool refuseEvery;
	} rows[] = {
		{"a program left open", "%%HP: T(3)A(R)F(.);\n\\<< 1 2 +\n", false},
		{"any text", "%%HP: T(3)A(R)F(.);\n\\<< 1 2 + \\>>\n", true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		sim::Options options;
		options.faults.refuseCompile = row.refuseEvery;
		Start(options);
		std::optional<sim::Object> before = calc->Variable("HELLO");
		ASSERT_TRUE(before);
		std::string path = files.File("HELLO.txt");
		WriteFile(path, Bytes(row.text, row.text + std::strlen(row.text)));
		Jobs::SendInput input;
		input.files = {path};
		input.text = Jobs::TextMode::Compiled;
		Jobs::SendOutcome outcome = jobs->Send(input);

		EXPECT_EQ(outcome.status, Status::Failed) << StatusName(outcome.status);
		EXPECT_EQ(outcome.compileMessage, std::optional<std::string>("Invalid Syntax"));
		ASSERT_EQ(dialogue->alerts.size(), 1u);
		EXPECT_EQ(dialogue->alerts[0].text,
			"The calculator could not compile HELLO.txt: Invalid Syntax.\nNothing was stored as HELLO.");
		std::optional<sim::Object> after = calc->Variable("HELLO");
		ASSERT_TRUE(after);
		EXPECT_EQ(after->data, before->data);
		for (const std::string& name : Names(calc->MemoryState().home.entries)) {
			EXPECT_NE(name.rfind("QTXT", 0), 0u) << name;
			EXPECT_NE(name.rfind("QERR", 0), 0u) << name;
		}
	}
}

// Receiving.

// A folder on a file system mounted read-only, with one file in it; needs
// the right to mount (root), and without it the case is skipped.
class ReadOnlyFolder {
public:
	explicit ReadOnlyFolder(const std::string& path, const std::string& file, const Bytes& data) : fPath(path)
	{
		std::filesystem::create_directory(fPath);
		if (::geteuid() != 0) {
			fReason = "mounting a tmpfs needs root";
			return;
		}
		if (::mount("tmpfs", fPath.c_str(), "tmpfs", 0, "size=1m") != 0) {
			fReason = std::string("mount: ") + std::strerror(errno);
			return;
		}
		fMounted = true;
		WriteFile(fPath + "/" + file, data);
		if (::mount("tmpfs", fPath.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=1m") != 0)
			fReason = std::string("remount read-only: ") + std::strerror(errno);
	}
	~ReadOnlyFolder()
	{
		if (fMounted)
			::umount2(fPath.c_str(), MNT_DETACH);
	}
	// Why it is not there; empty when it is.
	const std::string& Reason() const { return fReason; }

private:
	std::string fPath;
	std::string fReason;
	bool fMounted = false;
};

TEST_F(JobsTest, AReceiveIntoWhatCannotBeWrittenFailsAsksNothingAndReplacesNothing)
{
	enum class Where { UnderAFile, OntoAFolder, ReadOnly };
	struct Row {
		const char* what;
		Where where;
		bool several;
	} rows[] = {
		{"one variable into a path under a file", Where::UnderAFile, false},
		{"several into a path under a file", Where::UnderAFile, true},
		{"one variable over a folder of that name", Where::OntoAFolder, false},
		{"one variable into a read-only folder", Where::ReadOnly, false},
		{"several into a read-only folder", Where::ReadOnly, true},
	};
	Bytes old(77, 'o');
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Start();
		TempDir folder;
		std::string directory;
		std::string name = "NOTE";
		std::optional<ReadOnlyFolder> readOnly;
		switch (row.where) {
			case Where::UnderAFile:
				WriteFile(folder.File("plain"), old);
				directory = folder.File("plain");
				break;
			case Where::OntoAFolder:
				directory = folder.Path();
				std::filesystem::create_directory(folder.File("NOTE"));
				WriteFile(folder.File("NOTE/inside"), old);
				break;
			case Where::ReadOnly:
				directory = folder.File("ro");
				readOnly.emplace(directory, "NOTE", old);
				if (!readOnly->Reason().empty()) {
					std::cout << "skipped: " << readOnly->Reason() << "\n";
					continue;
				}
				break;
		}
		Jobs::ReceiveInput input;
		input.items = {Item("NOTE"), Item("X")};
		if (!row.several) {
			input.items.resize(1);
			input.name = name;
		}
		input.directory = directory;
		Mark();
		Outcome outcome = jobs->Receive(input);

		EXPECT_EQ(outcome.status, Status::Failed) << StatusName(outcome.status);
		EXPECT_EQ(dialogue->alerts.size(), 1u);
		EXPECT_TRUE(Words().empty()) << "nothing asked of the calculator";
		switch (row.where) {
			case Where::UnderAFile: EXPECT_EQ(ReadFile(folder.File("plain")), old); break;
			case Where::OntoAFolder:
				EXPECT_EQ(Listing(folder.File("NOTE")), std::vector<std::string>{"inside"});
				EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"NOTE"});
				break;
			case Where::ReadOnly:
				EXPECT_EQ(ReadFile(directory + "/NOTE"), old);
				EXPECT_EQ(Listing(directory), std::vector<std::string>{"NOTE"});
				break;
		}
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

TEST_F(JobsTest, AReceiveStoppedByAbortIsCancelledAndKeepsTheOldFile)
{
	struct Row {
		const char* what;
		std::vector<std::string> variables;
		bool named;
		std::optional<int> abortAt;     // block
		std::optional<int> abortAfter;  // block
		std::vector<std::string> asked;  // the calculator's 'G' requests
		bool firstArrived;               // as "PIC (2)", beside the old file
	} rows[] = {
		{"one variable, after its first block", {"PIC"}, true, 1, std::nullopt, {"G:PIC"}, false},
		{"one variable, at once", {"PIC"}, true, 0, std::nullopt, {}, false},
		{"the first of two, after its first block", {"PIC", "UTILS"}, false, 1, std::nullopt, {"G:PIC"}, false},
		// PIC comes in two blocks, and is checked against its row's
		// checksum once it is whole: no listing is read for it.
		{"between the first of two and the second", {"PIC", "UTILS"}, false, std::nullopt, 2, {"G:PIC"}, true},
	};
	Bytes old(77, 'o');
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Start();
		TempDir folder;
		WriteFile(folder.File("PIC"), old);
		Jobs::ReceiveInput input;
		for (const std::string& variable : row.variables)
			input.items.push_back(Item(variable));
		if (row.named)
			input.name = "PIC";
		input.directory = folder.Path();
		dialogue->abortAtBlock = row.abortAt;
		dialogue->abortAfterBlock = row.abortAfter;
		Mark();
		Outcome outcome = jobs->Receive(input);

		EXPECT_EQ(outcome.status, Status::Cancelled) << StatusName(outcome.status);
		EXPECT_FALSE(outcome.readAgain);
		EXPECT_EQ(Words(row.asked.size()), row.asked) << "the rest is not asked for";
		EXPECT_EQ(ReadFile(folder.File("PIC")), old) << "the old file stays";
		EXPECT_EQ(Exists(folder.File("PIC (2)")), row.firstArrived);
		if (row.firstArrived) {
			EXPECT_EQ(ReadFile(folder.File("PIC (2)")), calc->Variable("PIC")->data);
		}
		EXPECT_FALSE(Exists(folder.File("UTILS")));
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

TEST_F(JobsTest, AReceiveWritesWhatArrivedWholeAndReplacesOnlyWhenNamed)
{
	Start();
	TempDir folder;
	Bytes old(77, 'o');
	WriteFile(folder.File("mine"), old);
	WriteFile(folder.File("NOTE"), old);
	std::optional<sim::Object> note = calc->Variable("NOTE");
	std::optional<sim::Object> x = calc->Variable("X");
	ASSERT_TRUE(note && x);

	// One variable under the name given: the file there is replaced.
	Jobs::ReceiveInput one;
	one.items = {Item("NOTE")};
	one.name = "mine";
	one.directory = folder.Path();
	Outcome outcome = jobs->Receive(one);
	EXPECT_EQ(outcome.status, Status::Done) << StatusName(outcome.status);
	EXPECT_FALSE(outcome.readAgain);
	EXPECT_EQ(ReadFile(folder.File("mine")), note->data);

	// Several, each under its own name: none replaced.
	Jobs::ReceiveInput several;
	several.items = {Item("NOTE"), Item("X")};
	several.directory = folder.Path();
	Mark();
	outcome = jobs->Receive(several);
	EXPECT_EQ(outcome.status, Status::Done) << StatusName(outcome.status);
	// Each checked against its row's checksum: no listing is read for it.
	EXPECT_EQ(Words(2), (std::vector<std::string>{"G:NOTE", "G:X"}));
	EXPECT_EQ(ReadFile(folder.File("NOTE")), old);
	EXPECT_EQ(ReadFile(folder.File("NOTE (2)")), note->data);
	EXPECT_EQ(ReadFile(folder.File("X")), x->data);
	EXPECT_TRUE(dialogue->alerts.empty());

	// Nothing selected: nothing asked.
	Mark();
	outcome = jobs->Receive(Jobs::ReceiveInput{{}, folder.Path(), std::nullopt, false, false});
	EXPECT_EQ(outcome.status, Status::Failed);
	EXPECT_TRUE(NothingSent());
}

// The ROM upgrade.

TEST_F(JobsTest, UpgradeROMFailsOnABadFileAndIsCancelledByAbort)
{
	const std::vector<RomRecord> parts = {RomPart("BOOT", RomData(600, 1)), RomPart("ROM", RomData(1500, 2))};
	struct Row {
		const char* what;
		std::optional<Bytes> file;  // none: no such file
		std::vector<std::string> asked;
		std::optional<int> abortAt;
		Status status;
		bool window;
		size_t alerts;
		size_t received;  // parts the calculator took, whole or not
	} rows[] = {
		{"a good file", RomFile(2, parts), {"BOOT", "ROM"}, std::nullopt, Status::Done, true, 0, 2},
		{"no such file", std::nullopt, {"BOOT"}, std::nullopt, Status::Failed, false, 0, 0},
		{"not a flash file", ToBytes("NOTAROM and more"), {"BOOT"}, std::nullopt, Status::Failed, true, 1, 0},
		{"a part the file lacks", RomFile(2, parts), {"CONF"}, std::nullopt, Status::Failed, true, 1, 0},
		{"aborted during a part", RomFile(2, parts), {"ROM"}, 1, Status::Cancelled, true, 1, 1},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		sim::Options options;
		options.mode = sim::Mode::Terminal;
		options.parts = row.asked;
		Start(options);
		std::string path = files.File("system.flash");
		std::filesystem::remove(path);
		if (row.file)
			WriteFile(path, *row.file);
		dialogue->abortAtBlock = row.abortAt;
		Outcome outcome = jobs->UpgradeROM(path);

		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(dialogue->windows.size(), row.window ? 1u : 0u);
		EXPECT_EQ(dialogue->alerts.size(), row.alerts);
		// A file that does not open is told by the front end, from the
		// outcome; so is an upgrade done, with what comes next.
		if (row.status == Status::Done)
			EXPECT_EQ(outcome.text, Jobs::kRomDone);
		else
			EXPECT_EQ(outcome.text.empty(), row.file.has_value()) << outcome.text;
		ASSERT_TRUE(calc->WaitUntil([&] { return calc->Received().size() >= row.received; }, 5s));
		EXPECT_EQ(calc->Received().size(), row.received);
		if (row.status == Status::Done) {
			EXPECT_TRUE(calc->TerminalDone());
			EXPECT_EQ(dialogue->instructions.size(), 1u) << "what to do on the calculator, once";
		}
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

// A look.

TEST_F(JobsTest, ALookHandsOverWhatArrivedWholeAndFailsForTheRest)
{
	struct Row {
		const char* what;
		std::vector<std::string> names;
		std::optional<int> abortAt;  // block
		Status status;
		std::vector<std::string> shown;
		size_t alerts;
	} rows[] = {
		{"two variables", {"NOTE", "X"}, std::nullopt, Status::Done, {"NOTE", "X"}, 0},
		// A program, a list and a tagged object come with the calculator's
		// text of them.
		{"a program, a real, a list and a tagged object", {"HELLO", "X", "L1", "T"}, std::nullopt, Status::Done,
			{"HELLO", "X", "L1", "T"}, 0},
		{"one the calculator lacks, then one it has", {"GONE", "X"}, std::nullopt, Status::Failed, {"X"}, 1},
		{"aborted in the first", {"PIC", "X"}, 1, Status::Cancelled, {}, 0},
		{"nothing selected", {}, std::nullopt, Status::Failed, {}, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Start();
		std::vector<DirEntry> items;
		for (const std::string& name : row.names)
			items.push_back(name == "GONE" ? RowOf("40 PROG GONE") : Item(name));
		dialogue->abortAtBlock = row.abortAt;
		Mark();
		std::vector<std::string> shown;
		Outcome outcome = jobs->Look(items,
			[&](const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text) {
				shown.push_back(name);
				EXPECT_EQ(bytes, calc->Variable(name)->data) << name;
				// Only the kinds no content form shows ask the calculator.
				if (name == "HELLO") {
					EXPECT_EQ(text, "\xAB 2. 'X' \"Hello\" \xBB");
				} else if (name == "L1") {
					EXPECT_EQ(text, "{ 1. -.25 \"three\" }");
				} else if (name == "T") {
					EXPECT_EQ(text, ":Speed:.123");
				} else {
					EXPECT_FALSE(text.has_value()) << name;
				}
			});
		EXPECT_EQ(outcome.status, row.status) << StatusName(outcome.status);
		EXPECT_EQ(shown, row.shown);
		EXPECT_EQ(dialogue->alerts.size(), row.alerts);
		if (row.names.empty()) {
			EXPECT_TRUE(NothingSent());
		}
		EXPECT_FALSE(calc->Variable("QTXT1").has_value()) << "the text's temporary is gone";
		EXPECT_TRUE(dialogue->AllClosed());
	}
}

// Backup and restore.

TEST_F(JobsTest, BackupAndRestoreAreDoneOnlyWhenNothingWentWrong)
{
	sim::Memory small = sim::EmptyMemory();
	for (const char* name : {"NOTE", "X", "PIC"})
		small.home.entries.push_back(*sim::DefaultMemory().home.Find(name));
	sim::Options options;
	options.rate = 0;  // the outcomes are what is tested, not the line
	options.memory = small;
	Start(options);
	TempDir folder;
	// The summary is the outcome's text, told by the front end as it tells
	// any outcome: as a note when it is Done, as a warning otherwise.
	auto summaryKind = [](const Outcome& outcome) {
		return outcome.text.empty() ? std::nullopt
									: std::optional(outcome.Done() ? AlertKind::Info : AlertKind::Warning);
	};

	Outcome saved = jobs->Backup({folder.Path(), false});
	EXPECT_EQ(saved.status, Status::Done) << StatusName(saved.status);
	EXPECT_EQ(summaryKind(saved), AlertKind::Info) << "the summary, in the outcome";
	EXPECT_TRUE(dialogue->alerts.empty()) << "nothing told of its own";
	EXPECT_FALSE(saved.readAgain);

	struct Row {
		const char* what;
		bool readAfter;
		bool removeAFile;  // from the folder, before the restore
		Status status;
		AlertKind summary;
	} rows[] = {
		{"onto an empty calculator, read after", true, false, Status::Done, AlertKind::Info},
		{"onto an empty calculator, no read after", false, false, Status::Done, AlertKind::Info},
		{"a file of the backup gone", true, true, Status::Failed, AlertKind::Warning},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		calc->SetMemory(sim::EmptyMemory());
		if (row.removeAFile)
			std::filesystem::remove(folder.File("X"));
		dialogue->alerts.clear();
		Outcome restored = jobs->Restore({folder.Path(), BackupJobs::RestoreInput::Existing::Replace}, row.readAfter);
		EXPECT_EQ(restored.status, row.status) << StatusName(restored.status);
		EXPECT_EQ(restored.readAgain, row.readAfter);
		EXPECT_EQ(summaryKind(restored), row.summary);
		std::vector<std::string> held = Names(calc->MemoryState().home.entries);
		std::sort(held.begin(), held.end());
		EXPECT_EQ(held, row.removeAFile ? (std::vector<std::string>{"NOTE", "PIC"})
										: (std::vector<std::string>{"NOTE", "PIC", "X"}));
	}

	// Stopped in the middle: cancelled, whatever the summary says.
	calc->SetMemory(small);
	TempDir second;
	dialogue->abortAtBlock = 1;
	Outcome stopped = jobs->Backup({second.Path(), false});
	EXPECT_EQ(stopped.status, Status::Cancelled) << StatusName(stopped.status);
	EXPECT_TRUE(dialogue->AllClosed());
}

// Every job on either server.

namespace {

const char* ProtocolName(ServerProtocol protocol)
{
	switch (protocol) {
		case ServerProtocol::Auto: return "Auto";
		case ServerProtocol::XModem: return "XModem";
		case ServerProtocol::Kermit: return "Kermit";
	}
	return "?";
}

// The calculator for a server: XSERV with the default memory, or an HP 48's
// Kermit server with its own.
sim::Options CalculatorFor(ServerProtocol protocol)
{
	sim::Options options = protocol == ServerProtocol::Kermit ? sim::KermitOptions() : sim::Options{};
	options.rate = 0;  // what each job does is tested, not the line
	// Every variable a job below works on, on both calculators.
	for (const char* name : {"HELLO", "NOTE", "X", "L1", "PIC"})
		EXPECT_TRUE(options.memory.home.Find(name)) << name;
	return options;
}

}  // namespace

TEST_F(JobsTest, EveryJobWorksOnEitherServer)
{
	struct Job {
		const char* what;
		std::function<void(ServerProtocol)> run;
	};
	const Job table[] = {
		{"list",
			[this](ServerProtocol protocol) {
				Jobs::Listing listing = jobs->ReadDir();
				ASSERT_TRUE(listing.outcome.Done());
				std::vector<std::string> names = Names(listing.entries);
				for (const char* name : {"HELLO", "NOTE", "X"})
					EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
				ASSERT_TRUE(listing.freeMemory);
				EXPECT_EQ(uint64_t(*listing.freeMemory), calc->FreeMemory());
				EXPECT_EQ(listing.path, "HOME");
				for (const DirEntry& entry : listing.entries) {
					EXPECT_TRUE(entry.checksum.has_value()) << entry.name;
					EXPECT_GT(entry.size, 0) << entry.name;
				}
				DirEntry note(*std::find_if(listing.entries.begin(), listing.entries.end(),
					[](const DirEntry& e) { return e.name == "NOTE"; }));
				EXPECT_EQ(KindWord(note.kind), "STRNG");
				// The object's own size on either server: a 48 lists the name
				// as stored too (2 x 4 + 9 nibbles for NOTE), taken off.
				EXPECT_EQ(note.nibbles, int32_t(calc->Variable("NOTE")->Nibbles()));
				EXPECT_EQ(note.size, int32_t(calc->Variable("NOTE")->Size()));
				EXPECT_EQ(note.listedNibbles, protocol == ServerProtocol::Kermit ? note.nibbles + 17 : 0);
			}},
		{"enter and leave a directory",
			[this](ServerProtocol) {
				std::vector<DirEntry> rows = Items();
				auto dir = std::find_if(rows.begin(), rows.end(), [](const DirEntry& i) { return IsDirectory(i); });
				ASSERT_NE(dir, rows.end());
				Outcome entered = jobs->EnterDir(*dir);
				EXPECT_TRUE(entered.Done()) << entered.text;
				Jobs::Listing inside = jobs->ReadDir();
				EXPECT_EQ(inside.path, "HOME/" + dir->name);
				EXPECT_EQ(calc->CurrentPath().find(dir->name) != std::string::npos, true) << calc->CurrentPath();
				Outcome left = jobs->ParentDir();
				EXPECT_TRUE(left.Done()) << left.text;
				Jobs::Listing back = jobs->ReadDir();
				EXPECT_EQ(back.path, "HOME");
				EXPECT_EQ(back.select, dir->name);
			}},
		{"send, and a name the calculator cannot take",
			[this](ServerProtocol) {
				Bytes data = calc->Variable("NOTE")->data;
				WriteFile(files.File("note.hp"), data);
				Jobs::SendOutcome sent = jobs->Send({{files.File("note.hp")}, {"COPY"}, Jobs::TextMode::Raw, std::nullopt, false});
				EXPECT_TRUE(sent.Done()) << sent.text;
				ASSERT_TRUE(calc->Variable("COPY"));
				EXPECT_TRUE(StartsWith(calc->Variable("COPY")->data, data));
				Jobs::SendOutcome refused = jobs->Send({{files.File("note.hp")}, {"2 X"}, Jobs::TextMode::Raw, std::nullopt, false});
				EXPECT_FALSE(refused.Done());
				EXPECT_FALSE(calc->Variable("2 X"));
				ASSERT_EQ(dialogue->alerts.size(), 1u);
				EXPECT_NE(dialogue->alerts[0].text.find("V2X"), std::string::npos) << dialogue->alerts[0].text;
				dialogue->alerts.clear();
			}},
		{"receive",
			[this](ServerProtocol) {
				Outcome received = jobs->Receive({{Item("HELLO")}, files.Path(), "hello.hp"});
				EXPECT_TRUE(received.Done()) << received.text;
				Bytes file = ReadFile(files.File("hello.hp"));
				Bytes held = calc->Variable("HELLO")->data;
				// The same object behind the header each server sends.
				ASSERT_GE(file.size(), 8u);
				ASSERT_GE(held.size(), 8u);
				EXPECT_EQ(Bytes(file.begin() + 8, file.end()), Bytes(held.begin() + 8, held.end()));
			}},
		{"delete",
			[this](ServerProtocol) {
				Outcome deleted = jobs->Delete({{Item("X")}, false, false});
				EXPECT_TRUE(deleted.Done()) << deleted.text;
				EXPECT_FALSE(calc->Variable("X"));
				EXPECT_TRUE(calc->Variable("NOTE"));
			}},
		{"execute: the stack where the server tells it, the calculator's error as the failure",
			[this](ServerProtocol protocol) {
				Jobs::ExecuteOutcome done = jobs->Execute("'X' RCL");
				EXPECT_TRUE(done.Done()) << done.text;
				if (protocol == ServerProtocol::Kermit) {
					ASSERT_TRUE(done.stack);
					EXPECT_NE(done.stack->find("1: 3.14159265359"), std::string::npos) << *done.stack;
					Jobs::ExecuteOutcome failed = jobs->Execute("'NOSUCH' RCL");
					EXPECT_EQ(failed.status, Status::Failed);
					EXPECT_NE(failed.text.find("Undefined Name"), std::string::npos) << failed.text;
					EXPECT_FALSE(failed.stack);
				} else {
					EXPECT_FALSE(done.stack);
				}
			}},
		{"receive as text",
			[this](ServerProtocol) {
				Jobs::ReceiveInput input{{Item("HELLO")}, files.Path(), "hello.txt"};
				input.asText = true;
				input.utf8 = true;
				Outcome received = jobs->Receive(input);
				EXPECT_TRUE(received.Done()) << received.text;
				Bytes text = ReadFile(files.File("hello.txt"));
				std::string words(text.begin(), text.end());
				EXPECT_NE(words.find("Hello"), std::string::npos) << words;
				EXPECT_FALSE(calc->Variable("QTMP")) << "no temporary left";
			}},
		{"send as text",
			[this](ServerProtocol) {
				std::string text = "%%HP: T(3)A(R)F(.);\n\\<< \"from a text\" \\>>\n";
				WriteFile(files.File("t.txt"), Bytes(text.begin(), text.end()));
				Jobs::SendOutcome sent = jobs->Send({{files.File("t.txt")}, {"FROMT"}, Jobs::TextMode::Compiled, std::nullopt, false});
				EXPECT_TRUE(sent.Done()) << sent.text;
				std::optional<sim::Object> made = calc->Variable("FROMT");
				ASSERT_TRUE(made);
				EXPECT_FALSE(sim::StringContent(*made)) << "compiled, not kept as a string";
			}},
		{"look",
			[this](ServerProtocol) {
				std::vector<std::string> shown;
				Outcome looked = jobs->Look({Item("NOTE"), Item("L1")},
					[&](const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string>) {
					shown.push_back(name);
					Bytes held = calc->Variable(name)->data;
					ASSERT_GE(bytes.size(), 8u);
					EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.end()), Bytes(held.begin() + 8, held.end())) << name;
				});
				EXPECT_TRUE(looked.Done()) << looked.text;
				EXPECT_EQ(shown, (std::vector<std::string>{"NOTE", "L1"}));
				// A directory as the calculator sends it (7FF after its
				// prolog) holds its variables, the newest first.
				std::vector<DirEntry> rows = Items();
				auto dir = std::find_if(rows.begin(), rows.end(), [](const DirEntry& i) { return IsDirectory(i); });
				ASSERT_NE(dir, rows.end());
				std::optional<sim::Object> held = calc->Variable(dir->name);
				ASSERT_TRUE(held);
				Outcome directory = jobs->Look({*dir}, [&](const std::string&, std::vector<uint8_t> bytes, std::optional<std::string>) {
					std::optional<objects::ObjectFile> parsed = objects::ParseFile(bytes);
					ASSERT_TRUE(parsed && parsed->nibbles) << "sized";
					objects::Content content = objects::ContentOf(bytes, *parsed);
					ASSERT_EQ(content.form, objects::Content::Form::Entries);
					ASSERT_EQ(content.entries.size(), held->entries.size());
					for (size_t i = 0; i < held->entries.size(); i++)
						EXPECT_EQ(content.entries[i].name, held->entries[i].name);
				});
				EXPECT_TRUE(directory.Done()) << directory.text;
			}},
		{"backup and restore",
			[this](ServerProtocol) {
				sim::Memory small = calc->MemoryState();
				small.home.entries.erase(std::remove_if(small.home.entries.begin(), small.home.entries.end(),
											 [](const sim::Object& o) { return o.name != "NOTE" && o.name != "X" && o.name != "PIC"; }),
					small.home.entries.end());
				calc->SetMemory(small);
				Outcome saved = jobs->Backup({files.Path(), false});
				EXPECT_TRUE(saved.Done()) << saved.text;
				EXPECT_FALSE(saved.text.empty()) << "its summary";
				EXPECT_TRUE(dialogue->alerts.empty()) << "the summary is the outcome's, told by the front end";
				sim::Memory empty = small;
				empty.home.entries.clear();
				calc->SetMemory(empty);
				Outcome restored = jobs->Restore({files.Path(), BackupJobs::RestoreInput::Existing::Replace}, false);
				EXPECT_TRUE(restored.Done()) << restored.text;
				EXPECT_NE(restored.text.find("every one is on the calculator"), std::string::npos) << restored.text;
				EXPECT_TRUE(dialogue->alerts.empty()) << "the summary is the outcome's, told by the front end";
				std::vector<std::string> held = Names(calc->MemoryState().home.entries);
				std::sort(held.begin(), held.end());
				EXPECT_EQ(held, (std::vector<std::string>{"NOTE", "PIC", "X"}));
			}},
	};
	for (ServerProtocol protocol : {ServerProtocol::XModem, ServerProtocol::Kermit}) {
		for (const Job& job : table) {
			SCOPED_TRACE(std::string(ProtocolName(protocol)) + ": " + job.what);
			Start(CalculatorFor(protocol), protocol);
			EXPECT_EQ(jobs->Server(), protocol);
			job.run(protocol);
			for (const RecordingDialogue::Alerted& alert : dialogue->alerts)
				ADD_FAILURE() << "alert: " << alert.text;
			EXPECT_TRUE(dialogue->AllClosed());
		}
	}
}

TEST_F(JobsTest, AutoFindsEachServerAndSaysWhatToStartWhenNoneAnswers)
{
	for (ServerProtocol protocol : {ServerProtocol::XModem, ServerProtocol::Kermit}) {
		SCOPED_TRACE(ProtocolName(protocol));
		Start(CalculatorFor(protocol), ServerProtocol::Auto);
		EXPECT_EQ(jobs->Server(), protocol);
		// Nothing on the calculator changed: no variable, no directory, no
		// command but the questions.
		EXPECT_TRUE(calc->Executed().empty());
		EXPECT_TRUE(calc->Received().empty());
		for (const sim::Request& request : calc->Requests())
			EXPECT_TRUE(request.letter == 'M' || request.letter == 'I') << request.letter << " " << request.text;
		EXPECT_TRUE(jobs->ReadDir().outcome.Done());
	}

	// A server chosen is not looked for: Kermit chosen on XSERV's line fails
	// with the Kermit server's advice.
	Start(CalculatorFor(ServerProtocol::XModem), ServerProtocol::Kermit);
	EXPECT_EQ(jobs->Server(), ServerProtocol::Kermit);
	EXPECT_FALSE(jobs->ReadDir().outcome.Done());
	ASSERT_EQ(dialogue->alerts.size(), 1u);
	EXPECT_EQ(dialogue->alerts[0].text, "Can't read directory.\nMake sure the calc's Kermit server is running.");
	// So does every job that reads the directory first.
	dialogue->alerts.clear();
	Outcome backup = jobs->Backup({files.Path(), false});
	EXPECT_EQ(backup.status, Status::Failed);
	EXPECT_EQ(backup.text, "Can't read directory.\nMake sure the calc's Kermit server is running.");
	Jobs::ReceiveInput asText{{RowOf("40 PROG HELLO")}, files.Path(), "hello.txt"};
	asText.asText = true;
	EXPECT_FALSE(jobs->Receive(asText).Done());
	ASSERT_FALSE(dialogue->alerts.empty());
	EXPECT_EQ(dialogue->alerts.back().text, "Can't read directory.\nMake sure the calc's Kermit server is running.");

	// A silent line: the open is done, each job after it says what to start.
	Start(CalculatorFor(ServerProtocol::XModem), ServerProtocol::XModem);
	sim::Faults silent;
	silent.silentAfter = 0;
	calc->SetFaults(silent);
	ASSERT_TRUE(jobs->OpenPort(calc->SlavePath(), kBps9600, ServerProtocol::Auto).Done());
	EXPECT_EQ(jobs->Server(), ServerProtocol::Auto);
	dialogue->alerts.clear();
	Jobs::Listing listing = jobs->ReadDir();
	EXPECT_EQ(listing.outcome.status, Status::Failed);
	ASSERT_EQ(dialogue->alerts.size(), 1u);
	EXPECT_EQ(dialogue->alerts[0].text, Jobs::kNoServer);
	Outcome entered = jobs->EnterDir(RowOf("40 DIR GAMES"));
	EXPECT_EQ(entered.status, Status::Failed);
	EXPECT_EQ(entered.text, Jobs::kNoServer);

	// Each job asked again, in case the server was started meanwhile.
	auto questions = [&] {
		std::vector<sim::Request> requests = calc->Requests();
		return std::count_if(requests.begin(), requests.end(), [](const sim::Request& r) { return r.letter == 'M'; });
	};
	long before = questions();
	EXPECT_FALSE(jobs->Execute("HOME").Done());
	EXPECT_TRUE(calc->WaitUntil([&] { return questions() > before; }, 5s));
	EXPECT_TRUE(calc->Executed().empty());
}

TEST_F(JobsTest, AutoAsksThePortsLastServerFirstAndLearnsWhenAnotherAnswers)
{
	TempDir state;
	ServerMemory kept(state.Path());
	memory = &kept;
	// What went to the calculator first after the port was opened.
	auto firstSent = [&] {
		Bytes sent = calc->TranscriptBytes(sim::Direction::ToCalculator);
		return sent.empty() ? -1 : int(sent[0]);
	};

	// Nothing known: XSERV's question first, the Kermit server's next, and
	// the one that answered is kept for the port.
	Start(CalculatorFor(ServerProtocol::Kermit), ServerProtocol::Auto);
	EXPECT_EQ(jobs->Server(), ServerProtocol::Kermit);
	EXPECT_EQ(firstSent(), 'M');
	EXPECT_EQ(kept.Recall(calc->SlavePath()), ServerProtocol::Kermit);

	// The same port again: the Kermit server is asked first, once, and no
	// memory question goes at all.
	jobs = std::make_unique<Jobs>(*dialogue);
	jobs->RememberServersIn(memory);
	calc->ClearTranscript();
	ASSERT_TRUE(jobs->OpenPort(calc->SlavePath(), kBps9600, ServerProtocol::Auto).Done());
	EXPECT_EQ(jobs->Server(), ServerProtocol::Kermit);
	Bytes sent = calc->TranscriptBytes(sim::Direction::ToCalculator);
	EXPECT_EQ(firstSent(), 0x01) << "an I packet";
	EXPECT_EQ(std::count(sent.begin(), sent.end(), uint8_t('M')), 0);
	EXPECT_EQ(std::count(sent.begin(), sent.end(), uint8_t(0x01)), 1) << "one I packet";
	EXPECT_TRUE(jobs->ReadDir().outcome.Done());

	// The port now has XSERV on it: the Kermit server's I packets go
	// unanswered, XSERV is found after them, takes its commands as ever,
	// and is what the port answers with from now on.
	Start(CalculatorFor(ServerProtocol::XModem), ServerProtocol::XModem);
	ASSERT_TRUE(kept.Remember(calc->SlavePath(), ServerProtocol::Kermit));
	jobs = std::make_unique<Jobs>(*dialogue);
	jobs->RememberServersIn(memory);
	calc->ClearTranscript();
	ASSERT_TRUE(jobs->OpenPort(calc->SlavePath(), kBps9600, ServerProtocol::Auto).Done());
	EXPECT_EQ(jobs->Server(), ServerProtocol::XModem);
	EXPECT_EQ(firstSent(), 0x01);
	EXPECT_EQ(kept.Recall(calc->SlavePath()), ServerProtocol::XModem);
	Jobs::Listing listing = jobs->ReadDir();
	EXPECT_TRUE(listing.outcome.Done());
	EXPECT_FALSE(listing.entries.empty());
	EXPECT_TRUE(calc->Executed().empty());
	for (const RecordingDialogue::Alerted& alert : dialogue->alerts)
		ADD_FAILURE() << "alert: " << alert.text;
}

TEST_F(JobsTest, AReceiveOverKermitWhoseChecksumDiffersFromTheListingsFailsAndKeepsWhatCame)
{
	sim::Options options = CalculatorFor(ServerProtocol::Kermit);
	options.faults.alterSentByte = 16;  // among NOTE's characters
	Start(options, ServerProtocol::Kermit);
	Outcome received = jobs->Receive({{Item("NOTE")}, files.Path(), "note.hp"});
	EXPECT_EQ(received.status, Status::Failed);
	ASSERT_EQ(dialogue->alerts.size(), 1u);
	const std::string& said = dialogue->alerts[0].text;
	EXPECT_NE(said.find("its checksum #"), std::string::npos) << said;
	EXPECT_NE(said.find("differs from the calculator's #"), std::string::npos) << said;
	EXPECT_FALSE(Exists(files.File("note.hp")));
	EXPECT_TRUE(Exists(files.File("note.hp.partial"))) << said;

	// The same calculator without the fault: the two agree.
	calc->SetFaults({});
	dialogue->alerts.clear();
	Outcome whole = jobs->Receive({{Item("NOTE")}, files.Path(), "note.hp"});
	EXPECT_TRUE(whole.Done()) << (dialogue->alerts.empty() ? "" : dialogue->alerts[0].text);
	EXPECT_TRUE(Exists(files.File("note.hp")));
}

TEST_F(JobsTest, ABackupOverKermitChecksEachVariableAgainstTheListingAndListsOnlyWhatAgrees)
{
	sim::Options options = CalculatorFor(ServerProtocol::Kermit);
	options.faults.alterSentByte = 16;
	Start(options, ServerProtocol::Kermit);
	sim::Memory small = calc->MemoryState();
	small.home.entries.erase(std::remove_if(small.home.entries.begin(), small.home.entries.end(),
								 [](const sim::Object& o) { return o.name != "NOTE" && o.name != "X"; }),
		small.home.entries.end());
	calc->SetMemory(small);
	Outcome altered = jobs->Backup({files.Path(), false});
	EXPECT_FALSE(altered.Done()) << altered.text;
	ASSERT_EQ(dialogue->alerts.size(), 2u) << altered.text;
	for (const RecordingDialogue::Alerted& alert : dialogue->alerts) {
		EXPECT_NE(alert.text.find("differs from the calculator's #"), std::string::npos) << alert.text;
		EXPECT_NE(alert.text.find(".partial"), std::string::npos) << alert.text;
	}
	Manifest::Reading none = Manifest::Read(files.Path());
	EXPECT_TRUE(none.backup.entries.empty());

	// Without the fault each agrees, and the manifest lists both.
	calc->SetFaults({});
	dialogue->alerts.clear();
	Outcome whole = jobs->Backup({files.Path(), false});
	EXPECT_TRUE(whole.Done()) << whole.text;
	EXPECT_TRUE(dialogue->alerts.empty());
	// Each with the calculator's checksum, the one its listing gives.
	std::vector<Manifest::Entry> listed = Manifest::Read(files.Path()).backup.entries;
	EXPECT_EQ(listed.size(), 2u);
	std::vector<DirEntry> now = jobs->ReadDir().entries;
	for (const Manifest::Entry& entry : listed) {
		auto held = std::find_if(now.begin(), now.end(), [&](const DirEntry& e) { return e.name == entry.name; });
		ASSERT_NE(held, now.end()) << entry.name;
		ASSERT_TRUE(held->checksum) << entry.name;
		EXPECT_EQ(entry.calculatorChecksum, held->checksum) << entry.name;
	}

	// A restore's last check compares them: a manifest whose checksum of
	// NOTE is another finds NOTE differing.
	Manifest::Backup changed = Manifest::Read(files.Path()).backup;
	for (Manifest::Entry& entry : changed.entries) {
		if (entry.name == "NOTE")
			entry.calculatorChecksum = uint16_t(*entry.calculatorChecksum ^ 0x0101);
	}
	ASSERT_TRUE(Manifest::Write(files.Path(), changed));
	Outcome restored = jobs->Restore({files.Path(), BackupJobs::RestoreInput::Existing::Replace}, false);
	EXPECT_NE(restored.text.find("NOTE has the checksum #"), std::string::npos) << restored.text;
	EXPECT_EQ(restored.text.find("X has the checksum"), std::string::npos) << restored.text;
}
