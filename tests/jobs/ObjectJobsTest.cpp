// SPDX-License-Identifier: GPL-3.0-or-later
// Received variables cut to their object, and the look at a variable, the
// jobs called directly against the virtual calculator.
#include "tests/jobs/JobFixture.h"

#include "jobs/XferProgress.h"
#include "sim/DemoObjects.h"

#include <algorithm>
#include <atomic>

using namespace apptest;

namespace {

Bytes WithTail(Bytes bytes, const Bytes& tail)
{
	bytes.insert(bytes.end(), tail.begin(), tail.end());
	return bytes;
}

// What arrives of a variable kept as it came: its bytes, the last block
// filled with zeros.
void ExpectWholeBlocksOf(const Bytes& file, const Bytes& variable)
{
	ASSERT_GE(file.size(), variable.size());
	EXPECT_TRUE(std::equal(variable.begin(), variable.end(), file.begin()));
	EXPECT_EQ(file.size() % 128, 0u) << file.size();
	EXPECT_LT(file.size() - variable.size(), 1024u);
	for (size_t i = variable.size(); i < file.size(); i++)
		ASSERT_EQ(file[i], 0x00) << "at " << i;
}

struct TrimRow {
	const char* what;
	sim::Object variable;
	bool trimmed;  // the file is the variable's bytes, else whole blocks
};

std::vector<TrimRow> TrimRows()
{
	const sim::Bytes real = sim::RealObject({"25", -2, true}).File();  // 21 nibbles: an odd count
	const sim::Bytes string = sim::StringObject("Buy batteries").File();
	// The calculator holds the object alone: it lists that one's size and
	// checksum, whatever follows it here.
	sim::Object after{"AFT", sim::kString, WithTail(string, {'x', 'y'}), {}};
	after.nibbles = uint32_t(2 * (string.size() - 8));
	// A real is 21 nibbles: the calculator lists (and sums) those alone.
	sim::Object negative{"NEG", sim::kReal, real, {}};
	negative.nibbles = 21;
	sim::Bytes unsized = sim::ListObject({sim::RealObject({"1", 0})}).File();
	unsized.resize(unsized.size() - 3);  // the end marker gone
	return {
		{"an object with fill", {"STR", sim::kString, string, {}}, true},
		{"an odd nibble count keeps the byte of its last nibble", negative, true},
		{"a file that doesn't parse", {"TXT", sim::kString, sim::Bytes{'P', 'l', 'a', 'i', 'n'}, {}}, false},
		{"an object that cannot be sized", {"LST", sim::kList, unsized, {}}, false},
		{"bytes after the object that are no fill", after, false},
	};
}

sim::Options WithVariables(const std::vector<TrimRow>& rows)
{
	sim::Options options;
	for (const TrimRow& row : rows)
		options.memory.home.entries.push_back(row.variable);
	return options;
}

}  // namespace

TEST_F(JobTest, AReceivedFileEndsWithTheObjectWhenOnlyFillFollowsIt)
{
	std::vector<TrimRow> rows = TrimRows();
	StartCalculator(WithVariables(rows));
	StartJobs();

	// Several rows into one folder (as a backup takes them), then each one
	// on its own.
	std::vector<std::string> names;
	for (const TrimRow& row : rows)
		names.push_back(row.variable.name);
	std::vector<DirEntry> items = Rows(names);
	Jobs::ReceiveInput several;
	several.items = items;
	several.directory = files.Path();
	Tell(jobs->Receive(several));
	EXPECT_TRUE(fe.AlertLines().empty());
	TempDir single;
	for (const TrimRow& row : rows) {
		SCOPED_TRACE(row.what);
		auto item = std::find_if(
			items.begin(), items.end(), [&](const DirEntry& i) { return i.name == row.variable.name; });
		ASSERT_NE(item, items.end());
		Jobs::ReceiveInput one;
		one.items = {*item};
		one.directory = single.Path();
		one.name = "one";
		Tell(jobs->Receive(one));
		for (const std::string& path : {files.File(row.variable.name), single.File("one")}) {
			SCOPED_TRACE(path);
			if (row.trimmed)
				EXPECT_EQ(ReadFile(path), row.variable.data);
			else
				ExpectWholeBlocksOf(ReadFile(path), row.variable.data);
		}
	}
	EXPECT_TRUE(fe.AlertLines().empty());
}

TEST_F(JobTest, ALookReceivesEachSelectedVariableIntoMemoryAndShowsIt)
{
	StartCalculator();
	StartJobs();
	std::vector<DirEntry> items = Rows({"NOTE", "PIC"});
	Quiet();
	calc->ClearTranscript();
	size_t before = Requests().size();
	auto show = [&](const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text) {
		fe.ShowObject(name, std::move(bytes), std::move(text));
	};
	Tell(jobs->Look(items, show));
	Quiet();

	EXPECT_TRUE(fe.AlertLines().empty());
	std::vector<RecordingFrontEnd::Event> shown = fe.EventsOf(Kind::ShowObject);
	ASSERT_EQ(shown.size(), 2u);
	for (size_t k = 0; k < 2; k++) {
		const char* name = k == 0 ? "NOTE" : "PIC";
		std::optional<sim::Object> variable = calc->Variable(name);
		ASSERT_TRUE(variable);
		EXPECT_EQ(shown[k].title, name);
		EXPECT_EQ(shown[k].bytes, variable->data) << name << ": the object, without the fill";
	}
	std::vector<std::string> words = RequestWords();
	EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()),
		(std::vector<std::string>{"G:NOTE", "G:PIC"}));
	EXPECT_EQ(Listing(files.Path()), std::vector<std::string>{}) << "no file written";
	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
	std::vector<RecordingFrontEnd::ProgressWindow> windows = fe.ProgressWindows();
	ASSERT_EQ(windows.size(), 1u) << "one job, one progress window";
	EXPECT_EQ(windows[0].states.back().totalTrail, "2 of 2");

	// Nothing selected: nothing asked of the calculator.
	fe.ClearRecord();
	Tell(jobs->Look({}, show));
	Quiet();
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Select something!!|Oops..."});
	EXPECT_EQ(fe.ProgressWindows().size(), 1u) << "no window more";
	EXPECT_EQ(Requests().size(), before + 2);
}

TEST_F(JobTest, ALookThatFailsSaysSoAndOneTheUserStopsEndsQuietly)
{
	struct Row {
		const char* what;
		int cancelBlock;  // the calculator's CAN in place of this block of PIC
		bool abort;       // the user's Abort after PIC's first block
		std::vector<std::string> alerts;
	} rows[] = {
		{"cancelled by the calculator", 2, false, {"Can't look at PIC: it did not arrive whole.|OK"}},
		{"stopped by the user's Abort", 0, true, {}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		StartCalculator();
		StartJobs();
		std::vector<DirEntry> items = Rows({"PIC"});
		Quiet();
		fe.ClearRecord();
		size_t before = Requests().size();
		sim::Faults faults;
		faults.cancelBlock = row.cancelBlock;
		// The Abort: pressed once PIC's block 1 is in, while the calculator
		// holds block 2 until the computer speaks.
		if (row.abort)
			faults.holdBlock = 2;
		calc->SetFaults(faults);
		calc->OnHold([&] { fe.PressAbort(); });
		Tell(jobs->Look(items, [&](const std::string& name, std::vector<uint8_t> bytes, std::optional<std::string> text) {
			fe.ShowObject(name, std::move(bytes), std::move(text));
		}));
		Quiet();
		calc->OnHold({});
		std::optional<XferProgress::State> pressed = fe.AbortPressed();
		EXPECT_EQ(pressed.has_value(), row.abort);
		EXPECT_EQ(fe.AlertLines(), row.alerts);
		EXPECT_TRUE(fe.EventsOf(Kind::ShowObject).empty()) << "nothing shown of a part";
		std::vector<std::string> words = RequestWords();
		EXPECT_EQ(std::vector<std::string>(words.begin() + long(before), words.end()),
			std::vector<std::string>{"G:PIC"});
		EXPECT_TRUE(fe.WaitForProgressClosed(5s));
		jobs.reset();
		fe.ClearRecord();
	}
}
