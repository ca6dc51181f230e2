// SPDX-License-Identifier: GPL-3.0-or-later
// Directory operations end to end against the virtual calculator at 9600 bps:
// reading, entering and leaving directories, deleting, executing a command,
// and the pauses between the commands as the calculator saw them.
#include "tests/desktop/AppFixture.h"
#include "tests/support/SnoozeRecord.h"

#include "desktop/RowOrder.h"
#include "jobs/Entries.h"
#include "objects/Charset.h"
#include "settings/ServerMemory.h"
#include "tests/support/Rows.h"

#include <algorithm>

using namespace apptest;
using namespace AppMessage;

namespace {

const char* const kReading = "     Reading remote directory...     ";
const char* const kExecuting = "   Executing command...   ";

// The names of a calculator directory in the order the list sorts them.
std::vector<std::string> SortedNames(const sim::Object& directory)
{
	std::vector<DirEntry> items;
	for (const sim::Object& entry : directory.entries) {
		DirEntry item;
		item.name = entry.name;
		items.push_back(item);
	}
	std::stable_sort(items.begin(), items.end(),
		[](const DirEntry& a, const DirEntry& b) { return CompareRows(a, b, 0) < 0; });
	std::vector<std::string> names;
	for (const DirEntry& item : items)
		names.push_back(item.name);
	return names;
}

sim::Object Variable(std::string name, std::string text)
{
	return sim::Object{std::move(name), sim::kString, Bytes(text.begin(), text.end()), {}};
}

// The default memory and two names that need care: a quote, and the
// calculator's own upper-half characters (pi, then a right arrow).
sim::Options WithOddNames()
{
	sim::Options options;
	options.memory.home.entries.push_back(Variable("A'B", "quoted"));
	options.memory.home.entries.push_back(Variable("\x87R\x8d", "pi arrow"));
	options.memory.home.entries.push_back(Variable("\x8CR\xE9", "alpha"));
	options.memory.home.entries.push_back(Variable("A/B", "divided"));
	return options;
}

}  // namespace

TEST_F(AppTest, ReadingFillsTheListSortedAndShowsTheFreeMemory)
{
	StartCalculator();
	StartApp();
	fe.ClearRecord();
	Run(kReadDir);

	std::vector<std::string> expected = SortedNames(calc->MemoryState().home);
	EXPECT_EQ(fe.RowNames(), expected);
	EXPECT_EQ(fe.WindowTitle(), "Quillon: 241318 bytes free");
	std::vector<DirEntry> rows = fe.Rows();
	auto games = std::find_if(rows.begin(), rows.end(), [](const DirEntry& i) { return i.name == "GAMES"; });
	ASSERT_NE(games, rows.end());
	EXPECT_TRUE(IsDirectory(*games));

	// Notice, empty, one add per entry, sort, title, notice gone.
	std::vector<RecordingFrontEnd::Event> events = fe.Events();
	ASSERT_EQ(events.size(), expected.size() + 5);
	EXPECT_EQ(events.front().kind, Kind::BusyOpen);
	EXPECT_EQ(events.front().text, kReading);
	EXPECT_EQ(events[1].kind, Kind::EmptyList);
	for (size_t i = 0; i < expected.size(); i++)
		EXPECT_EQ(events[2 + i].kind, Kind::AddItem);
	EXPECT_EQ(events[expected.size() + 2].kind, Kind::SortItems);
	EXPECT_EQ(events[expected.size() + 3].kind, Kind::Title);
	EXPECT_EQ(events.back().kind, Kind::BusyClose);
	EXPECT_TRUE(fe.AlertLines().empty());
}

TEST_F(AppTest, EnteringADirectoryAndGoingBack)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	std::vector<std::string> home = fe.RowNames();

	fe.Select({"GAMES"});
	Run(kInvoke);
	EXPECT_EQ(calc->CurrentPath(), "HOME/GAMES");
	EXPECT_EQ(fe.RowNames(), (std::vector<std::string>{"SAVES", "SCORES", "TETRIS"}));

	Run(kParentDir);
	EXPECT_EQ(calc->CurrentPath(), "HOME");
	EXPECT_EQ(fe.RowNames(), home);
	// Previous directory at the top still sends UPDIR and reads again.
	Run(kParentDir);
	EXPECT_EQ(RequestWords(), (std::vector<std::string>{"L", "M", "E:GAMES", "L", "M", "E:UPDIR", "L", "M",
								  "E:UPDIR", "L", "M"}));
	EXPECT_EQ(fe.RowNames(), home);
	EXPECT_TRUE(fe.AlertLines().empty());
	EXPECT_TRUE(fe.EventsOf(Kind::BusyOpen).size() == 4u) << "the reads only, not the moves";
}

TEST_F(AppTest, ARefusedMoveIsReportedAndTheDirectoryReadAgain)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	std::vector<std::string> home = fe.RowNames();

	// The calculator stays in HOME; the list says so, and so does the alert.
	sim::Faults refuseEnter;
	refuseEnter.refuseEnter = 1;
	calc->SetFaults(refuseEnter);
	fe.Select({"GAMES"});
	Run(kInvoke);
	EXPECT_EQ(calc->CurrentPath(), "HOME");
	EXPECT_EQ(fe.RowNames(), home);
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Could not enter the directory GAMES.\nThe calculator did "
														 "not take the command; it is still in the directory shown.|OK"});

	// The same for going up from GAMES.
	fe.ClearRecord();
	fe.Select({"GAMES"});
	Run(kInvoke);
	ASSERT_EQ(calc->CurrentPath(), "HOME/GAMES");
	sim::Faults refuseAll;
	refuseAll.nakExecute = true;
	calc->SetFaults(refuseAll);
	calc->ClearTranscript();
	size_t before = Requests().size();
	Run(kParentDir);
	EXPECT_EQ(calc->CurrentPath(), "HOME/GAMES");
	EXPECT_EQ(fe.RowNames(), (std::vector<std::string>{"SAVES", "SCORES", "TETRIS"}));
	std::vector<std::string> words = RequestWords();
	EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()),
		(std::vector<std::string>{"E:UPDIR", "L", "M"}));
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Could not go to the parent directory.\nThe calculator did "
														 "not take the command; it is still in the directory shown.|OK"});
}

TEST_F(AppTest, InvokingWhatIsNoDirectoryReceivesItAndNothingSelectedIsReported)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	fe.ClearRecord();
	Run(kInvoke);
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Select something!!|Oops..."});

	fe.ClearRecord();
	fe.Select({"HELLO"});
	Run(kInvoke);  // the save panel is cancelled
	std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::ChooseSave);
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0].text, "HELLO");
	EXPECT_EQ(RequestWords(), (std::vector<std::string>{"L", "M"}));
}

TEST_F(AppTest, DirectoriesOfSeveralHundredEntriesAndNone)
{
	sim::Options options;
	options.memory.home.entries.push_back(sim::Object{"NEW", sim::kDirectory, {}, {}});
	StartCalculator(options);
	StartApp();
	Run(kReadDir);
	fe.Select({"BIG"});
	Run(kInvoke);
	sim::Memory memory = calc->MemoryState();
	const sim::Object* big = memory.home.Find("BIG");
	ASSERT_NE(big, nullptr);
	ASSERT_EQ(big->entries.size(), 300u);
	EXPECT_EQ(fe.RowNames(), SortedNames(*big));

	// An empty directory empties the list; the title still has the figure.
	Run(kParentDir);
	fe.Select({"NEW"});
	fe.ClearRecord();
	Run(kInvoke);
	EXPECT_EQ(calc->CurrentPath(), "HOME/NEW");
	EXPECT_TRUE(fe.Rows().empty());
	EXPECT_TRUE(fe.AlertLines().empty());
	EXPECT_EQ(fe.WindowTitle(), "Quillon: " + std::to_string(calc->FreeMemory()) + " bytes free");

	// Every entry becomes a row.
	app->SetDir({{"ONE", ObjectKind::Program, 12}, {"TWO", ObjectKind::Directory, 7}});
	EXPECT_EQ(fe.RowNames(), (std::vector<std::string>{"ONE", "TWO"}));
}

TEST_F(AppTest, AFailedReadKeepsTheRowsAndTheTitle)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	std::vector<std::string> rows = fe.RowNames();
	fe.ClearRecord();
	sim::Faults silent;
	silent.silentAfter = 0;
	calc->SetFaults(silent);
	Run(kReadDir);
	EXPECT_EQ(fe.AlertLines(),
		std::vector<std::string>{"Can't read directory.\nMake sure the calc is in XSERV mode.|I'll check."});
	EXPECT_EQ(fe.RowNames(), rows);
	// The free memory of a calculator that no longer answers may not hold:
	// the title goes back to the program's name.
	EXPECT_EQ(fe.WindowTitle(), "Quillon");
	std::vector<RecordingFrontEnd::Event> events = fe.Events();
	ASSERT_EQ(events.size(), 4u);
	EXPECT_EQ(events[0].kind, Kind::BusyOpen);
	EXPECT_EQ(events[1].kind, Kind::Alert);
	EXPECT_EQ(events[2].kind, Kind::BusyClose);
	EXPECT_EQ(events[3].kind, Kind::Title);

	// A line that hung up is said to be closed, at once.
	fe.ClearRecord();
	calc->HangUp();
	Run(kReadDir);
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Can't read directory.\nMake sure the calc is in XSERV "
														 "mode.\nThe calculator's line was closed.|I'll check."});
	EXPECT_EQ(fe.RowNames(), rows);
}

// A listing that never comes whole (noise in front of it made its length
// too large) fails the read; the receive asked for at once works, and so
// does the read after it: the calculator was not left holding the listing,
// taking the next command for its ACK.
TEST_F(AppTest, AReadThatFailedMidReplyLeavesTheCalculatorReadyForTheNextCommand)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	std::vector<std::string> rows = fe.RowNames();
	sim::Faults noise;
	noise.noise = {0xFF};
	calc->SetFaults(noise);
	fe.ClearRecord();
	Run(kReadDir);
	EXPECT_EQ(fe.AlertLines(),
		std::vector<std::string>{"Can't read directory.\nMake sure the calc is in XSERV mode.|I'll check."});

	fe.ClearRecord();
	fe.Select({"NOTE"});
	fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "note.bin"});
	Run(kReceive);
	EXPECT_TRUE(fe.AlertLines().empty()) << fe.AlertLines().front();
	std::optional<sim::Object> note = calc->Variable("NOTE");
	ASSERT_TRUE(note);
	EXPECT_EQ(ReadFile(files.File("note.bin")), note->data);

	fe.ClearRecord();
	Run(kReadDir);
	EXPECT_TRUE(fe.AlertLines().empty()) << fe.AlertLines().front();
	EXPECT_EQ(fe.RowNames(), rows);
}

TEST_F(AppTest, AFailedFreeMemoryQueryKeepsTheFigureOfTheLastRead)
{
	StartCalculator();
	StartApp();
	calc->ClearTranscript();
	Run(kReadDir);
	// What the calculator sends for this listing: all it sent before the
	// memory query.
	std::vector<sim::LineByte> transcript = calc->Transcript();
	size_t from = 0;
	std::optional<Span> memoryQuery = FindSent(transcript, Command('M'), from);
	ASSERT_TRUE(memoryQuery);
	uint64_t listingBytes = uint64_t(std::count_if(transcript.begin(), transcript.end(), [&](const sim::LineByte& b) {
		return b.direction == sim::Direction::FromCalculator && b.time < memoryQuery->first;
	}));

	// The calculator changes; its listing comes, its memory reply does not.
	sim::Memory memory = calc->MemoryState();
	memory.home.entries.erase(std::remove_if(memory.home.entries.begin(), memory.home.entries.end(),
								  [](const sim::Object& o) { return o.name == "NOTE"; }),
		memory.home.entries.end());
	memory.freeBytes = 999;
	// The same listing length: NOTE gone, a name of its length in its place.
	memory.home.entries.push_back(Variable("NOTF", "Buy batteries: 4 x AAA"));
	calc->SetMemory(memory);
	sim::Faults faults;
	faults.silentAfter = listingBytes;
	calc->SetFaults(faults);
	fe.ClearRecord();
	Run(kReadDir);
	std::vector<std::string> rows = fe.RowNames();
	EXPECT_NE(std::find(rows.begin(), rows.end(), "NOTF"), rows.end());
	EXPECT_EQ(std::find(rows.begin(), rows.end(), "NOTE"), rows.end());
	EXPECT_EQ(fe.WindowTitle(), "Quillon: 241318 bytes free");
	EXPECT_TRUE(fe.AlertLines().empty()) << "the memory query reports nothing";

	// A first read whose memory query fails leaves the plain title.
	app.reset();
	StartCalculator();
	StartApp();
	calc->SetFaults(faults);
	fe.ClearRecord();
	Run(kReadDir);
	EXPECT_FALSE(fe.Rows().empty());
	EXPECT_TRUE(fe.EventsOf(Kind::Title).empty());
}

TEST_F(AppTest, DeleteAsksSendsTheQuotedNameThenPurgeAndRereads)
{
	struct Row {
		const char* what;
		std::vector<std::string> selected;
		bool askDel;
		bool readXfer;
		int answer;  // -1: no question expected
		bool refuse;
		// After the first read; the job's own listing after the purges
		// (its check that they worked) before the window's.
		std::vector<std::string> requests;
		std::vector<std::string> alerts;
		bool stillListed;
		const char* question = "Do you really want to delete the selected file?";
	} rows[] = {
		{"asked, Yes, read again", {"HELLO"}, true, true, 0, false, {"E:'HELLO'", "E:PURGE", "L", "L", "M"}, {}, false},
		{"asked, No", {"HELLO"}, true, true, 1, false, {}, {}, true},
		{"not asked, not read again", {"HELLO"}, false, false, -1, false, {"E:'HELLO'", "E:PURGE", "L"}, {}, true},
		{"the calculator refuses the name: no PURGE", {"HELLO"}, false, true, -1, true, {"E:'HELLO'"},
			{"Could not delete file.|OK"}, true},
		{"nothing selected", {}, true, true, -1, false, {}, {"Select something!!|Oops..."}, true},
		{"upper-half characters go back as they came", {"\x8CR\xE9"}, false, true, -1, false,
			{"E:'\x8CR\xE9'", "E:PURGE", "L", "L", "M"}, {}, false},
		// Shown, but never named back: A/B would run A and B.
		{"a listed name the rule refuses: nothing sent", {"A/B"}, false, true, -1, false, {},
			{"Could not delete file.\nA/B: the calculator could not name it back in a command, because it holds /, "
			 "which the calculator reads as an operator between two names; nothing was deleted.|OK"},
			true},
		{"a listed name with the constant \u03c0: nothing sent", {"\x87R\x8d"}, false, true, -1, false, {},
			{"Could not delete file.\n\u03c0R\u2192: the calculator could not name it back in a command, because it "
			 "holds \u03c0, which the calculator does not read as part of a name; nothing was deleted.|OK"},
			true},
		{"two selected: one question, both deleted", {"HELLO", "NOTE"}, true, true, 0, false,
			{"E:'HELLO'", "E:PURGE", "E:'NOTE'", "E:PURGE", "L", "L", "M"}, {}, false,
			"Do you really want to delete the 2 selected files?"},
		{"two selected, No", {"HELLO", "NOTE"}, true, true, 1, false, {}, {}, true,
			"Do you really want to delete the 2 selected files?"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		StartCalculator(WithOddNames());
		bool askDel = row.askDel, readXfer = row.readXfer;
		StartApp([=](Settings& s) {
			s.fAskDel = askDel;
			s.fReadXfer = readXfer;
		});
		Run(kReadDir);
		calc->ClearTranscript();
		size_t before = Requests().size();
		fe.ClearRecord();
		fe.Select(row.selected);
		if (row.answer >= 0)
			fe.ScriptAsk(row.answer);
		if (row.refuse) {
			sim::Faults refuse;
			refuse.nakExecute = true;
			calc->SetFaults(refuse);
		}
		Run(kDelete);

		std::vector<std::string> words = RequestWords();
		EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()), row.requests);
		EXPECT_EQ(fe.AlertLines(), row.alerts);
		std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::Ask);
		if (row.answer >= 0) {
			ASSERT_EQ(asked.size(), 1u);
			EXPECT_EQ(asked[0].alertKind, AlertKind::Warning);
			EXPECT_EQ(asked[0].title, "Quillon");
			EXPECT_EQ(asked[0].text, row.question);
			EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Yes", "No"}));
		} else {
			EXPECT_TRUE(asked.empty());
		}
		// The reading notice only with the window's own read.
		bool windowRead = std::find(row.requests.begin(), row.requests.end(), "M") != row.requests.end();
		EXPECT_TRUE(fe.EventsOf(Kind::BusyOpen).size() == (windowRead ? 1u : 0u));
		std::vector<std::string> names = fe.RowNames();
		for (const std::string& name : row.selected)
			EXPECT_EQ(std::find(names.begin(), names.end(), name) != names.end(), row.stillListed) << name;
		app.reset();
	}
}

// A delete the calculator refused, a directory that still holds variables,
// is the job's failure with the name and the reason, on either server; the
// list read again still shows it.
TEST_F(AppTest, ADeleteTheCalculatorRefusedIsToldWithTheReason)
{
	struct Row {
		const char* what;
		sim::Options options;
		ServerProtocol protocol;
		std::string name;
		std::string alert;
	};
	sim::Options kermit = sim::KermitOptions();
	kermit.rate = 0;
	const Row rows[] = {
		{"XSERV: the likely reason", {}, ServerProtocol::XModem, "GAMES",
			"GAMES was not deleted: a directory with variables in it cannot be purged. Delete what it holds "
			"first.|OK"},
		{"Kermit: the calculator's words", kermit, ServerProtocol::Kermit, "DEV",
			"DEV was not deleted: the calculator said \"Non-Empty Directory\".|OK"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		StartCalculator(row.options);
		ServerProtocol protocol = row.protocol;
		StartApp([=](Settings& s) {
			s.fAskDel = false;
			s.fReadXfer = true;
			s.fProtocol = protocol;
		});
		Run(kReadDir);
		fe.ClearRecord();
		fe.Select({row.name});
		Run(kDelete);
		EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{row.alert});
		ASSERT_TRUE(calc->Variable(row.name));
		std::vector<std::string> names = fe.RowNames();
		EXPECT_NE(std::find(names.begin(), names.end(), row.name), names.end()) << "listed again, still there";
		app.reset();
	}
}

TEST_F(AppTest, UpperHalfNamesAreShownInUnicodeAndEnteredWithTheirBytes)
{
	sim::Options options;
	options.memory.home.entries.push_back(sim::Object{"\x85" "DIR", sim::kDirectory, {}, {Variable("IN", "x")}});
	StartCalculator(options);
	StartApp();
	Run(kReadDir);
	std::vector<DirEntry> rows = fe.Rows();
	auto sigma = std::find_if(rows.begin(), rows.end(), [](const DirEntry& i) { return i.name == "\x85" "DIR"; });
	ASSERT_NE(sigma, rows.end());
	EXPECT_EQ(Charset::ToUtf8(sigma->name), "\u03A3DIR");
	fe.Select({"\x85" "DIR"});
	Run(kInvoke);
	EXPECT_EQ(calc->CurrentPath(), "HOME/\x85" "DIR");
	EXPECT_EQ(fe.RowNames(), std::vector<std::string>{"IN"});
}

TEST_F(AppTest, ExecuteSendsWhatWasTypedInTheCalculatorsCharacters)
{
	struct Row {
		const char* what;
		std::optional<std::string> typed;
		bool refuse;
		std::vector<std::string> requests;
		std::string alert;  // its start
		bool notice;
	} rows[] = {
		{"Go!", "1 2 +", false, {"E:1 2 +"}, "", true},
		{"Go! with nothing typed", "", false, {"E:"}, "", true},
		{"Cancel", std::nullopt, false, {}, "", false},
		{"the calculator refuses", "DROP", true, {"E:DROP"}, "Command execution failed!|Darn!", true},
		{"an arrow becomes its byte", "1 \u2192X", false, {"E:1 \x8dX"}, "", true},
		{"a character the calculator lacks", "\u65E5", false, {}, "Command execution failed!\n", false},
		{"longer than a name packet", std::string(300, '1'), false, {}, "Command execution failed!\n", false},
	};
	StartCalculator();
	StartApp();
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		size_t before = Requests().size();
		fe.ClearRecord();
		fe.ScriptText(row.typed);
		sim::Faults faults;
		faults.nakExecute = row.refuse;
		calc->SetFaults(faults);
		Run(kExecute);

		std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::AskText);
		ASSERT_EQ(asked.size(), 1u);
		EXPECT_EQ(asked[0].title, "Execute command");
		EXPECT_EQ(asked[0].text, "Which command?|2048");
		EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Go!", "Cancel"}));
		// What a command did shows in the list: read again, as after a
		// delete, once the calculator took it.
		bool took = !row.requests.empty() && !row.refuse;
		std::vector<std::string> expected = row.requests;
		if (took)
			expected.insert(expected.end(), {"L", "M"});
		ASSERT_TRUE(calc->WaitUntil([&] { return Requests().size() >= before + expected.size(); }, 5s));
		std::vector<std::string> words = RequestWords();
		EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()), expected);
		std::vector<std::string> alerts = fe.AlertLines();
		if (row.alert.empty()) {
			EXPECT_TRUE(alerts.empty());
		} else {
			ASSERT_EQ(alerts.size(), 1u);
			EXPECT_EQ(alerts[0].rfind(row.alert, 0), 0u) << alerts[0];
		}
		std::vector<RecordingFrontEnd::Event> notices = fe.EventsOf(Kind::BusyOpen);
		EXPECT_EQ(notices.size(), row.notice ? (took ? 2u : 1u) : 0u) << "the command's notice, then the read's";
		if (row.notice) {
			EXPECT_EQ(notices[0].text, kExecuting);
			// The notice is gone before a failure is reported.
			std::vector<RecordingFrontEnd::Event> events = fe.Events();
			EXPECT_EQ(events.back().kind, row.refuse ? Kind::Alert : Kind::BusyClose);
		}
	}
}

TEST_F(AppTest, ThePausesBetweenCommandsAreAsWritten)
{
	// Real time: these pauses are what the calculator needs.
	Clock::SetSpeedup(1);
	StartCalculator();
	StartApp([](Settings& s) { s.fAskDel = false; });
	calc->ClearTranscript();
	std::vector<long long> asked;
	{
		SnoozeRecord pauses;
		Run(kReadDir);
		fe.Select({"GAMES"});
		Run(kInvoke);
		Run(kParentDir);
		fe.Select({"HELLO"});
		Run(kDelete);
		asked = pauses.Milliseconds();
	}
	std::vector<sim::LineByte> transcript = calc->Transcript();

	size_t from = 0;
	auto next = [&](const Bytes& frame) {
		std::optional<Span> span = FindSent(transcript, frame, from);
		EXPECT_TRUE(span);
		return span.value_or(Span{});
	};
	const Bytes ack{0x06};
	struct Gap {
		const char* what;
		double seconds;  // at least
	};
	std::vector<std::pair<Gap, double>> gaps;
	auto gap = [&](const char* what, double at_least, const Span& a, const Span& b) {
		gaps.push_back({{what, at_least}, Seconds(b.first - a.last)});
	};

	next(Command('L'));
	Span listingAck = next(ack);
	// The link's pause after a listing, then the application's before the
	// list is filled; the memory query comes after both.
	gap("listing to memory query", 2.0, listingAck, next(Command('M')));
	Span enter = next(Named('E', "GAMES"));
	gap("entering to reading", 0.5, enter, next(Command('L')));
	Span updir = next(Named('E', "UPDIR"));
	gap("UPDIR to reading", 1.0, updir, next(Command('L')));
	Span quoted = next(Named('E', "'HELLO'"));
	Span purge = next(Named('E', "PURGE"));
	gap("quoted name to PURGE", 0.3, quoted, purge);
	gap("PURGE to reading", 1.0, purge, next(Command('L')));
	// Each pause where it belongs, measured on the wall: a busy machine
	// only lengthens it.
	for (const auto& [expected, seconds] : gaps) {
		SCOPED_TRACE(expected.what);
		EXPECT_GE(seconds, expected.seconds - kLateNoting);
	}
	// And none asked for twice or left out, as the program asked for them.
	const std::vector<long long> read{1000, 1000, 1000};  // after the listing, before filling, after the memory
	std::vector<long long> expected = read;
	expected.push_back(500);  // entering
	expected.insert(expected.end(), read.begin(), read.end());
	expected.push_back(1000);  // going up
	expected.insert(expected.end(), read.begin(), read.end());
	expected.push_back(300);  // between the quoted name and PURGE
	expected.push_back(1000);  // after the delete
	expected.push_back(1000);  // after the listing that shows what went
	expected.insert(expected.end(), read.begin(), read.end());
	EXPECT_EQ(asked, expected);
}

TEST_F(AppTest, NamesWithSpacesAndEveryByteAreListedAndReceivedButNeverDeletedByName)
{
	// A space, and every byte from 0x21 on (the listing's names stop at 127
	// bytes, so in two names). A receive carries the name in its own
	// packet; a delete would put it in a command line, which it would
	// break, so none is sent.
	std::string low, high;
	for (int byte = 0x21; byte <= 0x8F; byte++) {
		if (byte != '\'')
			low += char(byte);
	}
	for (int byte = 0x90; byte <= 0xFF; byte++)
		high += char(byte);
	const std::vector<std::string> names = {"MY VAR", low, high};
	sim::Options options;
	for (const std::string& name : names)
		options.memory.home.entries.push_back(Variable(name, "of " + name));
	StartCalculator(options);
	StartApp([](Settings& s) { s.fAskDel = false; });
	Run(kReadDir);
	for (const std::string& name : names) {
		SCOPED_TRACE(name);
		std::vector<std::string> rows = fe.RowNames();
		ASSERT_NE(std::find(rows.begin(), rows.end(), name), rows.end()) << "listed whole";

		fe.ClearRecord();
		fe.Select({name});
		fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "received.bin"});
		Run(kReceive);
		EXPECT_TRUE(fe.AlertLines().empty());
		std::string text = "of " + name;
		Bytes got = ReadFile(files.File("received.bin"));
		ASSERT_GE(got.size(), text.size());
		EXPECT_EQ(Bytes(got.begin(), got.begin() + long(text.size())), Bytes(text.begin(), text.end()));

		size_t before = Requests().size();
		fe.Select({name});
		Run(kDelete);
		ASSERT_EQ(fe.AlertLines().size(), 1u);
		EXPECT_NE(fe.AlertLines()[0].find("the calculator could not name it back in a command"), std::string::npos)
			<< fe.AlertLines()[0];
		EXPECT_EQ(Requests().size(), before) << "nothing sent";
		EXPECT_NE(calc->MemoryState().home.Find(name), nullptr) << "still on the calculator";
	}
}

TEST_F(AppTest, OverKermitTheTitleSaysSoAndACommandShowsTheStackOrTheCalculatorsError)
{
	sim::Options options = sim::KermitOptions();
	options.rate = 0;
	StartCalculator(options);
	TempDir state;
	stateDirectory = state.Path();
	StartApp([](Settings& s) { s.fProtocol = ServerProtocol::Auto; });
	Run(kReadDir);
	EXPECT_EQ(fe.WindowTitle(), "Quillon: 124170 bytes free (Kermit server)");
	// The server found is kept for the port, for the next start to ask first.
	EXPECT_EQ(ServerMemory(state.Path()).Recall(calc->SlavePath()), ServerProtocol::Kermit);
	std::vector<std::string> names = fe.RowNames();
	EXPECT_NE(std::find(names.begin(), names.end(), "HELLO"), names.end());

	fe.ClearRecord();
	fe.ScriptText("'X' RCL");
	Run(kExecute);
	std::vector<RecordingFrontEnd::Event> alerts = fe.EventsOf(Kind::Alert);
	ASSERT_FALSE(alerts.empty());
	EXPECT_EQ(alerts[0].title, "Stack");
	EXPECT_EQ(alerts[0].text, "1: 3.14159265359");
	EXPECT_EQ(alerts[0].alertKind, AlertKind::Info);

	fe.ClearRecord();
	fe.ScriptText("'NOSUCH' RCL");
	Run(kExecute);
	std::vector<std::string> lines = fe.AlertLines();
	ASSERT_EQ(lines.size(), 1u);
	EXPECT_NE(lines[0].find("The calculator said: Error: Undefined Name"), std::string::npos) << lines[0];
}

namespace {

// The directory list's order, one column at a time.
TEST(RowOrder, SortKeys)
{
	auto make = [](int32_t size, const char* kind, const char* name) {
		return RowOf(std::to_string(size) + "\t" + kind + "\t" + name);
	};
	struct Row {
		const char* what;
		DirEntry a;
		DirEntry b;
		int key;
		int sign;
	} rows[] = {
		{"names alphabetically", make(1, "PRG", "alpha"), make(1, "PRG", "Beta"), 0, -1},
		{"names ignore case", make(1, "PRG", "ABC"), make(2, "DIR", "abc"), 0, 0},
		{"a shorter name first", make(1, "PRG", "AB"), make(1, "PRG", "ABC"), 0, -1},
		{"the larger size first", make(500, "PRG", "A"), make(20, "PRG", "B"), 1, -1},
		{"the smaller size after", make(10, "PRG", "A"), make(20, "PRG", "B"), 1, 1},
		{"equal sizes", make(10, "PRG", "A"), make(10, "DIR", "B"), 1, 0},
		{"kinds alphabetically", make(1, "DIR", "Z"), make(1, "PRG", "A"), 2, -1},
		{"an unknown kind sorts as ELSE", make(1, "REAL", "Z"), make(1, "DIR", "A"), 2, 1},
		{"an unknown key", make(1, "DIR", "A"), make(2, "PRG", "B"), 3, 0},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		int result = CompareRows(row.a, row.b, row.key);
		EXPECT_EQ((result > 0) - (result < 0), row.sign);
		int reverse = CompareRows(row.b, row.a, row.key);
		EXPECT_EQ((reverse > 0) - (reverse < 0), -row.sign);
	}

	std::vector<DirEntry> items{make(10, "PRG", "A"), make(500, "PRG", "B"), make(20, "PRG", "C")};
	std::sort(items.begin(), items.end(), [](const DirEntry& a, const DirEntry& b) { return CompareRows(a, b, 1) < 0; });
	EXPECT_EQ(items[0].size, 500);
	EXPECT_EQ(items[1].size, 20);
	EXPECT_EQ(items[2].size, 10);
}

}  // namespace
