// SPDX-License-Identifier: GPL-3.0-or-later
// The send and receive through the dispatcher against the virtual calculator
// at 9600 bps: files chosen and dropped, the save panel and the folder panel,
// a selection gone before the panel answers (the jobs' own behaviour:
// tests/jobs/TransferJobsTest.cpp).
#include "tests/desktop/AppFixture.h"
#include "tests/support/TotalInStep.h"

#include "jobs/LocalFiles.h"
#include "jobs/XferProgress.h"

#include <algorithm>
#include <atomic>

using namespace apptest;
using namespace AppMessage;
using State = XferProgress::State;

namespace {

Message SendRequest(const std::vector<std::string>& paths)
{
	Message message(kSendChosen);
	for (const std::string& path : paths)
		message.AddString("refs", path);
	return message;
}

bool StartsWith(const Bytes& data, const Bytes& prefix)
{
	return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

std::vector<std::string> Trails(const std::vector<State>& states)
{
	std::vector<std::string> trails;
	for (const State& state : states) {
		if (trails.empty() || trails.back() != state.totalTrail)
			trails.push_back(state.totalTrail);
	}
	return trails;
}

std::vector<std::string> ReceivedNames(const sim::VirtualCalculator& calc)
{
	std::vector<std::string> names;
	for (const sim::Transfer& transfer : calc.Received())
		names.push_back(transfer.name);
	return names;
}

}  // namespace

TEST_F(AppTest, SendLeavesOutWhatCannotBeReadAndCountsTheRest)
{
	StartCalculator();
	StartApp();
	Bytes a = Pattern(1500, 1), c = Pattern(700, 3);
	WriteFile(files.File("a"), a);
	WriteFile(files.File("c"), c);
	fe.ScriptFiles({files.File("a"), files.File("b"), files.File("c")});
	Run(kSend);

	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Error reading file: b|OK"});
	ASSERT_EQ(fe.EventsOf(Kind::ChooseFiles).size(), 1u);
	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[0].name, "a");
	EXPECT_TRUE(StartsWith(received[0].data, a));
	EXPECT_EQ(received[1].name, "c");
	EXPECT_TRUE(StartsWith(received[1].data, c));
	// What is there is looked at first (a variable to replace is asked
	// about), and read again afterwards, as the settings ask.
	EXPECT_EQ(RequestWords(), (std::vector<std::string>{"L", "P:a", "P:c", "L", "M"}));

	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
	std::vector<RecordingFrontEnd::ProgressWindow> windows = fe.ProgressWindows();
	ASSERT_EQ(windows.size(), 1u);
	EXPECT_EQ(windows[0].title, "Uploading files");
	const std::vector<State>& states = windows[0].states;
	ExpectTotalInStep(states, 2200);
	EXPECT_EQ(Trails(states), (std::vector<std::string>{" ", "1 of 2", "2 of 2"}));
	auto second = std::find_if(states.begin(), states.end(), [](const State& s) { return s.totalTrail == "2 of 2"; });
	ASSERT_NE(second, states.end());
	EXPECT_EQ(second->currentSize, 700);
	EXPECT_EQ(second->currentTrail, "c");
	EXPECT_TRUE(states.back().closed);
	EXPECT_EQ(states.back().totalDone, 2200);
	EXPECT_EQ(states.back().currentLabel, "700/700 bytes");
}

TEST_F(AppTest, DroppedFilesAreSentLikeChosenOnes)
{
	StartCalculator();
	StartApp([](Settings& s) { s.fReadXfer = false; });
	Bytes data = Pattern(300, 9);
	WriteFile(files.File("DROPPED"), data);
	// What the main window posts for a drop: the paths, folders included.
	Run(SendRequest({files.File("DROPPED"), files.Path()}));
	EXPECT_EQ(fe.AlertLines(),
		std::vector<std::string>{"Error reading file: " + LocalFiles::LeafName(files.Path()) + "|OK"});
	EXPECT_TRUE(fe.EventsOf(Kind::ChooseFiles).empty());
	ASSERT_EQ(ReceivedNames(*calc), std::vector<std::string>{"DROPPED"});
	EXPECT_TRUE(StartsWith(calc->Received()[0].data, data));
	EXPECT_EQ(RequestWords(), (std::vector<std::string>{"L", "P:DROPPED"}));
}

// A send that would replace a variable asks first, one question a variable
// (Replace, Replace all, Skip, Cancel); with the setting off it replaces as
// the calculator does.
TEST_F(AppTest, ASendThatWouldReplaceAVariableAsksFirst)
{
	struct Row {
		const char* what;
		bool ask;
		std::vector<int> answers;         // scripted, in order
		size_t questions;
		std::vector<std::string> sent;
	};
	const Row rows[] = {
		{"replace each", true, {0, 0}, 2, {"NOTE", "X", "FRESH"}},
		{"replace all", true, {1}, 1, {"NOTE", "X", "FRESH"}},
		{"skip one", true, {2, 0}, 2, {"X", "FRESH"}},
		{"cancel", true, {3}, 1, {}},
		{"not asked", false, {}, 0, {"NOTE", "X", "FRESH"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		StartCalculator();
		bool ask = row.ask;
		StartApp([ask](Settings& s) {
			s.fReadXfer = false;
			s.fAskReplace = ask;
		});
		for (const char* name : {"NOTE", "X", "FRESH"})
			WriteFile(files.File(name), Pattern(40, 2));
		fe.ClearRecord();
		for (int answer : row.answers)
			fe.ScriptAsk(answer);
		Run(SendRequest({files.File("NOTE"), files.File("X"), files.File("FRESH")}));
		std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::Ask);
		ASSERT_EQ(asked.size(), row.questions);
		if (!asked.empty()) {
			EXPECT_EQ(asked[0].text, "Replace NOTE?");
			EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Replace", "Replace all", "Skip", "Cancel"}));
		}
		EXPECT_EQ(ReceivedNames(*calc), row.sent);
		EXPECT_TRUE(fe.AlertLines().empty()) << "a cancel the person chose is no error";
		app.reset();
	}
}

TEST_F(AppTest, ReceiveWritesTheVariableAndReplacesTheFileOnlyWhenWhole)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	std::string target = files.File("hello.bin");
	WriteFile(target, Bytes(5000, 'x'));
	fe.Select({"HELLO"});
	fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "hello.bin"});
	calc->ClearTranscript();
	size_t before = Requests().size();
	Run(kReceive);

	std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::ChooseSave);
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0].text, "HELLO");
	EXPECT_TRUE(fe.AlertLines().empty());
	std::optional<sim::Object> hello = calc->Variable("HELLO");
	ASSERT_TRUE(hello);
	EXPECT_EQ(ReadFile(target), hello->data) << "the object, without the XModem fill";
	EXPECT_EQ(Listing(files.Path()), std::vector<std::string>{"hello.bin"}) << "no temporary file left";
	std::vector<std::string> words = RequestWords();
	// What arrived is checked against the checksum its row gives: no
	// listing is read for the check, and the list is not read again.
	EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()),
		(std::vector<std::string>{"G:HELLO"}))
		<< "no read afterwards";

	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
	std::vector<RecordingFrontEnd::ProgressWindow> windows = fe.ProgressWindows();
	ASSERT_EQ(windows.size(), 1u);
	EXPECT_EQ(windows[0].title, "Downloading files");
	// The size and the name come in two calls, so a state between them may
	// have been drawn: look for the one with both.
	auto sized = std::find_if(windows[0].states.begin(), windows[0].states.end(), [&](const State& s) {
		return s.currentSize == int32_t(hello->Size()) && s.currentTrail == "hello.bin";
	});
	ASSERT_NE(sized, windows[0].states.end());
	EXPECT_EQ(sized->totalSize, int32_t(hello->Size()));
}

TEST_F(AppTest, ReceiveAsksNothingOfTheCalculatorWithoutASelectionOrAFolder)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	size_t before = Requests().size();

	// The selection is gone by the time the save panel answers.
	fe.Select({"HELLO"});
	fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.Path(), "hello"});
	fe.OnEvent([&](const RecordingFrontEnd::Event& event) {
		if (event.kind == Kind::ChooseSave)
			fe.Select({});
	});
	Run(kReceive);
	fe.OnEvent({});
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Select something!!|Oops..."});
	EXPECT_TRUE(fe.ProgressWindows().empty());

	// A folder that takes no file.
	fe.ClearRecord();
	fe.Select({"HELLO"});
	fe.ScriptSaveTarget(FrontEnd::SaveTarget{files.File("no-such-folder"), "hello"});
	Run(kReceive);
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Can't write the specified file!\n"
											+ files.File("no-such-folder") + "/hello: No such file or directory.|OK"});
	EXPECT_EQ(fe.ProgressWindows().size(), 1u);
	EXPECT_TRUE(fe.WaitForProgressClosed(5s));
	EXPECT_EQ(Requests().size(), before);
}

TEST_F(AppTest, SeveralRowsGoIntoOneFolderUnderTheirOwnNames)
{
	StartCalculator();
	StartApp();
	Run(kReadDir);
	WriteFile(files.File("NOTE"), Bytes(3, 'n'));
	fe.Select({"HELLO", "NOTE", "L1"});
	fe.ScriptFolder(files.Path());
	Run(kReceive);

	EXPECT_TRUE(fe.AlertLines().empty());
	EXPECT_TRUE(fe.EventsOf(Kind::ChooseSave).empty());
	EXPECT_EQ(fe.EventsOf(Kind::ChooseFolder).size(), 1u);
	EXPECT_EQ(Listing(files.Path()),
		(std::vector<std::string>{"HELLO", "L1", "NOTE", "NOTE (2)", "quillon-manifest.txt"}));
	EXPECT_EQ(ReadFile(files.File("NOTE")), Bytes(3, 'n')) << "never overwritten";
	int32_t total = 0;
	for (const char* name : {"HELLO", "L1", "NOTE"}) {
		std::optional<sim::Object> variable = calc->Variable(name);
		ASSERT_TRUE(variable);
		total += int32_t(variable->Size());
		std::string local = std::string(name) == "NOTE" ? "NOTE (2)" : name;
		EXPECT_EQ(ReadFile(files.File(local)), variable->data) << name << ": the object, without the fill";
	}
	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
	std::vector<RecordingFrontEnd::ProgressWindow> windows = fe.ProgressWindows();
	ASSERT_EQ(windows.size(), 1u) << "one window for the whole job";
	ExpectTotalInStep(windows[0].states, total);
	EXPECT_EQ(Trails(windows[0].states), (std::vector<std::string>{" ", "1 of 3", "2 of 3", "3 of 3"}));
}
