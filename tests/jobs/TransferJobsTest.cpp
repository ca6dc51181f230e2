// SPDX-License-Identifier: GPL-3.0-or-later
// The send and receive jobs called directly against the virtual calculator
// at 9600 bps: unreadable, refused and failing files, the user's abort, the
// pauses, the progress window's counters, received files written only when
// whole, and receives of several rows, a full disk among them. What the
// dispatcher adds (the panels, a drop, the selection) is tested in
// tests/desktop/TransferJobsTest.cpp.
#include "tests/jobs/JobFixture.h"
#include "objects/Charset.h"
#include "tests/support/SnoozeRecord.h"
#include "tests/support/TotalInStep.h"

#include "jobs/LocalFiles.h"
#include "jobs/XferProgress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/mount.h>
#include <unistd.h>

using namespace apptest;
using State = XferProgress::State;

namespace {

bool StartsWith(const Bytes& data, const Bytes& prefix)
{
	return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// A received file that is no calculator object: the variable, then the last
// block filled up with the sender's fill.
void ExpectWholeBlocksOf(const Bytes& file, const Bytes& variable, uint8_t fill = 0x00)
{
	EXPECT_TRUE(StartsWith(file, variable)) << file.size() << " bytes for " << variable.size();
	EXPECT_EQ(file.size() % 128, 0u);
	EXPECT_LT(file.size() - variable.size(), 1024u);
	for (size_t i = variable.size(); i < file.size(); i++)
		ASSERT_EQ(file[i], fill) << "at " << i;
}

class TransferTest : public JobTest {
protected:
	// What the dispatcher hands the send from the settings: the directory
	// read again afterwards, unless a test says otherwise.
	bool readAfter = true;

	void Send(const std::vector<std::string>& paths, const std::vector<std::string>& names = {})
	{
		Jobs::SendInput input;
		input.files = paths;
		input.names = names;
		input.readAfter = readAfter;
		Tell(jobs->Send(input));
		Quiet();
	}

	// One row into `directory` as `name`, or several into the folder
	// `directory` under their own names.
	void Receive(const std::vector<DirEntry>& items, const std::string& directory,
		std::optional<std::string> name = std::nullopt)
	{
		Jobs::ReceiveInput input;
		input.items = items;
		input.directory = directory;
		input.name = name;
		Tell(jobs->Receive(input));
		Quiet();
	}
};

}  // namespace

TEST_F(TransferTest, SendWithNothingReadableSendsNothing)
{
	StartCalculator();
	StartJobs();
	Send({files.File("x"), files.Path()});
	EXPECT_EQ(fe.AlertLines(), (std::vector<std::string>{"Error reading file: x|OK",
								   "Error reading file: " + LocalFiles::LeafName(files.Path()) + "|OK"}));
	EXPECT_TRUE(Requests().empty()) << "no file, no read afterwards";
	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
}

TEST_F(TransferTest, ANameTheCalculatorCouldNotNameBackIsRefusedAndNothingSentForIt)
{
	StartCalculator();
	StartJobs();
	readAfter = false;
	Bytes spaced = Pattern(300, 4), plain = Pattern(200, 5), renamed = Pattern(100, 6);
	WriteFile(files.File("with space.txt"), spaced);
	WriteFile(files.File("plain"), plain);
	WriteFile(files.File("it's"), renamed);
	Send({files.File("with space.txt"), files.File("plain")});
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{
		"Can't send with space.txt: the calculator could not name it back in a command, because it holds a "
		"space.\nA name that works: withspacetxt. Rename the file to it and send it again.|OK"});
	EXPECT_EQ(RequestWords(), std::vector<std::string>{"P:plain"}) << "nothing at all for the refused file";
	ASSERT_TRUE(fe.WaitForProgressClosed(5s));
	EXPECT_EQ(fe.ProgressWindows()[0].states.back().totalSize, 200) << "the refused file is not counted";

	// Under a name given with the files (one per file), the file goes as
	// that; a given name is held to the same rule.
	fe.ClearRecord();
	Send({files.File("it's")}, {"ITS"});
	EXPECT_TRUE(fe.AlertLines().empty()) << ::testing::PrintToString(fe.AlertLines());
	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), 2u);
	EXPECT_EQ(received[1].name, "ITS");
	EXPECT_TRUE(StartsWith(received[1].data, renamed));

	fe.ClearRecord();
	Send({files.File("plain")}, {"a{b"});
	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{
		"Can't send plain as \"a{b\": the calculator could not name it back in a command, because it holds "
		"{, which ends a name on the calculator's command line.\nA name that works: ab. Rename the file to it "
		"and send it again.|OK"});
	EXPECT_EQ(calc->Received().size(), 2u);
}

TEST_F(TransferTest, AFileTheCalculatorCancelsIsReportedAndEndsTheSend)
{
	// Its memory is full: it takes the first blocks, then cancels with its
	// CANs. The remaining files are not sent, the directory is not read.
	sim::Options options;
	options.memory.freeBytes = 1500;
	StartCalculator(options);
	StartJobs();
	std::vector<std::string> paths = {files.File("big"), files.File("small")};
	WriteFile(paths[0], Pattern(4000, 1));
	WriteFile(paths[1], Pattern(100, 2));
	Send(paths);

	EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Error sending big\nbig (" + paths[0]
									+ "): the calculator cancelled the transfer; its memory is probably full.|OK"});
	EXPECT_EQ(RequestWords(), std::vector<std::string>{"P:big"});
	ASSERT_EQ(calc->Received().size(), 1u);
	EXPECT_EQ(calc->Received()[0].outcome, sim::Outcome::NoMemory);
	EXPECT_TRUE(fe.WaitForProgressClosed(5s));
}

TEST_F(TransferTest, AFailedFileIsReportedAndTheTotalCatchesUp)
{
	// The calculator refuses a file named like one of its directories.
	struct Row {
		const char* what;
		std::vector<std::string> names;
		std::string failing;
		bool readAgain;
	} rows[] = {
		{"the second fails, the last succeeds: read again", {"a", "GAMES", "c"}, "GAMES", true},
		{"the last fails: no read", {"a", "b", "MATH"}, "MATH", false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		StartCalculator();
		StartJobs();
		fe.ClearRecord();
		std::vector<std::string> paths;
		for (size_t i = 0; i < row.names.size(); i++) {
			paths.push_back(files.File(row.names[i]));
			WriteFile(paths.back(), Pattern(900 + 100 * i, uint8_t(i)));
		}
		Send(paths);
		EXPECT_EQ(fe.AlertLines(), std::vector<std::string>{"Error sending " + row.failing + "\n" + row.failing + " ("
										+ files.File(row.failing) + "): the calculator kept refusing it.|OK"});
		std::vector<std::string> words = RequestWords();
		bool readAgain = std::find(words.begin(), words.end(), "L") != words.end();
		EXPECT_EQ(readAgain, row.readAgain);
		ASSERT_TRUE(fe.WaitForProgressClosed(5s));
		std::vector<State> states = fe.ProgressWindows().back().states;
		ExpectTotalInStep(states, 900 + 1000 + 1100);
		// The failed file counts as done with at its alert: the total then
		// holds every file up to it, and at the end every file.
		int32_t throughFailing = 0;
		for (size_t i = 0; i < row.names.size() && (i == 0 || row.names[i - 1] != row.failing); i++)
			throughFailing += int32_t(900 + 100 * i);
		EXPECT_TRUE(std::any_of(states.begin(), states.end(),
			[&](const State& state) { return state.totalDone == throughFailing; }))
			<< "in step at the alert: " << throughFailing;
		EXPECT_EQ(states.back().totalDone, 3000) << "every file counted once it is done with";
		jobs.reset();
		fe.ClearRecord();
	}
}

TEST_F(TransferTest, AbortDuringTheSecondOfThreeFilesEndsTheSendQuietly)
{
	StartCalculator();
	StartJobs();
	std::vector<std::string> paths;
	for (const char* name : {"ONE", "TWO", "THREE"}) {
		paths.push_back(files.File(name));
		WriteFile(paths.back(), Pattern(3000, uint8_t(name[1])));
	}
	// Once TWO's block 1 is in, the calculator holds its answer to block 2
	// until the computer speaks, and Abort is pressed then.
	sim::Faults held;
	held.holdTransfer = 2;
	held.holdBlock = 2;
	calc->SetFaults(held);
	calc->OnHold([&] { fe.PressAbort(); });
	Send(paths);
	calc->OnHold({});
	std::optional<XferProgress::State> pressed = fe.AbortPressed();
	ASSERT_TRUE(pressed);
	EXPECT_EQ(pressed->totalTrail, "2 of 3");
	EXPECT_TRUE(fe.AlertLines().empty());
	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), 2u) << "the third is not sent";
	EXPECT_EQ(received[0].outcome, sim::Outcome::Done);
	EXPECT_EQ(received[1].name, "TWO");
	EXPECT_EQ(received[1].outcome, sim::Outcome::Cancelled);
	EXPECT_EQ(RequestWords(), (std::vector<std::string>{"P:ONE", "P:TWO"})) << "no read afterwards";
	EXPECT_TRUE(fe.WaitForProgressClosed(5s));
}

TEST_F(TransferTest, TheSendJobsPausesAreAsWritten)
{
	Clock::SetSpeedup(1);
	StartCalculator();
	StartJobs();
	WriteFile(files.File("P1"), Bytes(200, 'A'));
	WriteFile(files.File("P2"), Bytes(200, 'B'));
	calc->ClearTranscript();
	auto start = std::chrono::steady_clock::now();
	std::vector<long long> asked;
	{
		SnoozeRecord pauses;
		Send({files.File("P1"), files.File("P2")});
		asked = pauses.Milliseconds();
	}
	std::vector<sim::LineByte> transcript = calc->Transcript();
	// The last byte the computer sent before `at`: the end of what went on.
	auto endBefore = [&](Time at) {
		Time last = start;
		for (const sim::LineByte& byte : transcript) {
			if (byte.direction == sim::Direction::ToCalculator && byte.time < at)
				last = byte.time;
		}
		return last;
	};
	size_t from = 0;
	std::optional<Span> first = FindSent(transcript, Named('P', "P1"), from);
	std::optional<Span> second = FindSent(transcript, Named('P', "P2"), from);
	std::optional<Span> read = FindSent(transcript, Command('L'), from);
	ASSERT_TRUE(first && second && read);
	// At least the pause, measured on the wall, where it belongs; a busy
	// machine only lengthens it.
	EXPECT_GE(Seconds(first->first - start), 2.0);
	EXPECT_GE(Seconds(second->first - endBefore(second->first)), 2.0 - kLateNoting);
	EXPECT_GE(Seconds(read->first - endBefore(read->first)), 0.8 - kLateNoting);
	// And no pause asked for twice or left out: one before each file, one
	// before the read again, then the read's own (after the listing, before
	// the list is filled, after the memory reply).
	EXPECT_EQ(asked, (std::vector<long long>{2000, 2000, 800, 1000, 1000, 1000}));
}

TEST_F(TransferTest, AFailedOrAbortedReceiveKeepsTheOldFileAndSaysWhereTheRestIs)
{
	auto cancel = [](int block) {
		sim::Faults faults;
		faults.cancelBlock = block;  // the calculator's CAN in place of this block
		return faults;
	};
	auto endAt = [](int block) {
		sim::Faults faults;
		faults.eotBlock = block;  // the calculator's EOT in place of this block
		return faults;
	};
	auto hold = [](int block) {
		sim::Faults faults;
		faults.holdBlock = block;
		return faults;
	};
	sim::Faults hangUp;
	hangUp.hangUpAfter = 1 + 1029 + 100;  // the command's ACK, block 1, part of block 2
	sim::Faults goneLater;
	goneLater.hangUpAfter = 1 + 1029 + 500;
	struct Row {
		const char* what;
		std::string variable;
		sim::Faults faults;
		bool abort;        // the user's Abort after the first block
		size_t keptBytes;  // 0: nothing arrived, nothing kept
		std::string cause;
	} rows[] = {
		{"cancelled by the calculator after a block", "PIC", cancel(2), false, 1024,
			"the calculator cancelled the transfer"},
		{"cancelled before anything arrived", "PIC", cancel(1), false, 0, "the calculator cancelled the transfer"},
		// Pressed while the calculator holds PIC's block 2, until the
		// computer speaks.
		{"aborted by the user", "PIC", hold(2), true, 1024, ""},
		{"ended before the data", "PIC", endAt(1), false, 0, "the calculator sent only 0 of its 1098 bytes"},
		{"ended after one block", "PIC", endAt(2), false, 1024, "the calculator sent only 1024 of its 1098 bytes"},
		{"the line hung up", "PIC", hangUp, false, 1024, "the calculator's line was closed"},
		{"the line gone later in the second block", "PIC", goneLater, false, 1024, "the calculator's line was closed"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		TempDir folder;
		StartCalculator();
		StartJobs();
		std::vector<DirEntry> items = Rows({row.variable});
		Quiet();
		std::string target = folder.File("saved");
		WriteFile(target, Bytes(77, 'o'));
		fe.ClearRecord();
		calc->SetFaults(row.faults);
		calc->OnHold([&] { fe.PressAbort(); });
		Receive(items, folder.Path(), "saved");
		calc->OnHold({});
		std::optional<XferProgress::State> pressed = fe.AbortPressed();
		EXPECT_EQ(pressed.has_value(), row.abort);

		EXPECT_EQ(ReadFile(target), Bytes(77, 'o')) << "the old file stays as it was";
		std::vector<std::string> alerts = fe.AlertLines();
		ASSERT_EQ(alerts.size(), 1u);
		std::string kept = folder.File("saved.partial");
		// The person's own abort is told as a cancel, without a warning.
		std::string first = row.abort ? "Receive cancelled.\nPIC into " + target + " was not finished."
									  : "Error transferring file!\nPIC into " + target + ": " + row.cause + ".";
		std::vector<RecordingFrontEnd::Event> told = fe.EventsOf(RecordingFrontEnd::Kind::Alert);
		ASSERT_EQ(told.size(), 1u);
		EXPECT_EQ(told[0].alertKind, row.abort ? AlertKind::Info : AlertKind::Warning);
		if (row.keptBytes == 0) {
			EXPECT_EQ(alerts[0], first + "|OK");
			EXPECT_EQ(Listing(folder.Path()), std::vector<std::string>{"saved"});
		} else {
			EXPECT_EQ(alerts[0], first + "\nWhat arrived is kept in " + kept + ".|OK");
			EXPECT_EQ(Listing(folder.Path()), (std::vector<std::string>{"saved", "saved.partial"}));
			Bytes partial = ReadFile(kept);
			EXPECT_GE(partial.size(), row.keptBytes);
			std::optional<sim::Object> variable = calc->Variable(row.variable);
			ASSERT_TRUE(variable);
			EXPECT_TRUE(StartsWith(variable->data, partial) || StartsWith(partial, variable->data));
		}
		EXPECT_TRUE(fe.WaitForProgressClosed(5s));
		jobs.reset();
		fe.ClearRecord();
	}
}

// The rows of a real directory: GAMES (a directory), HELLO and NOTE (one
// block each, far less than a block holds) and PIC (two blocks). At every
// step the total is the sum of what each variable took, up to its listed
// size, and it is full only with the last one.
TEST_F(TransferTest, SeveralRowsTotalIsWhatEachVariableTookAndFullOnlyAtTheEnd)
{
	StartCalculator();
	StartJobs();
	const std::vector<std::string> names{"GAMES", "HELLO", "NOTE", "PIC"};
	std::vector<DirEntry> rows = Rows(names);
	Quiet();
	Receive(rows, files.Path());
	EXPECT_TRUE(fe.AlertLines().empty());
	ASSERT_TRUE(fe.WaitForProgressClosed(5s));

	std::vector<int32_t> sizes;
	for (const DirEntry& row : rows) {
		if (std::find(names.begin(), names.end(), row.name) != names.end())
			sizes.push_back(row.size);
	}
	ASSERT_EQ(sizes.size(), names.size());
	int32_t total = 0;
	for (int32_t size : sizes)
		total += size;
	std::vector<State> states = fe.ProgressWindows().at(0).states;
	ExpectTotalInStep(states, total);
	int32_t last = 0;
	for (const State& state : states) {
		if (state.closed || state.totalSize != total || state.totalTrail.find(" of ") == std::string::npos)
			continue;
		size_t k = std::stoul(state.totalTrail) - 1;
		ASSERT_LT(k, sizes.size());
		int32_t before = 0;
		for (size_t i = 0; i < k; i++)
			before += sizes[i];
		SCOPED_TRACE(state.totalTrail + ": " + state.totalLabel + ", " + state.currentLabel);
		// During a file: the earlier files and what this one took; at its
		// end the job brings the total to all of it.
		bool during = state.totalDone == before + state.currentDone;
		bool atItsEnd = state.totalDone == before + sizes[k];
		EXPECT_TRUE(during || atItsEnd);
		EXPECT_LE(state.currentDone, sizes[k]);
		if (state.totalDone == total) {
			EXPECT_EQ(k, sizes.size() - 1) << "full only with the last variable";
			EXPECT_EQ(state.currentDone, state.currentSize);
		} else {
			EXPECT_LT(state.totalBar, 1.0);
		}
		last = state.totalDone;
	}
	EXPECT_EQ(last, total) << "full at the end";
}

namespace {

// A small file system of its own, where a receive runs out of room. Needs
// the right to mount (root); without it the test says so and is skipped.
class SmallDisk {
public:
	explicit SmallDisk(const std::string& size)
	{
		if (::geteuid() != 0) {
			fReason = "mounting a small tmpfs needs root";
			return;
		}
		char pattern[] = "/tmp/quillon-small-disk-XXXXXX";
		if (::mkdtemp(pattern) == nullptr) {
			fReason = std::strerror(errno);
			return;
		}
		fPath = pattern;
		std::string options = "size=" + size;
		if (::mount("tmpfs", fPath.c_str(), "tmpfs", 0, options.c_str()) != 0) {
			fReason = std::string("mount: ") + std::strerror(errno);
			::rmdir(fPath.c_str());
			fPath.clear();
			return;
		}
		fMounted = true;
	}
	~SmallDisk()
	{
		if (fMounted)
			::umount2(fPath.c_str(), MNT_DETACH);
		if (!fPath.empty())
			::rmdir(fPath.c_str());
	}
	bool Mounted() const { return fMounted; }
	const std::string& Reason() const { return fReason; }
	const std::string& Path() const { return fPath; }

private:
	std::string fPath;
	std::string fReason;
	bool fMounted = false;
};

}  // namespace

TEST_F(TransferTest, ABackupOntoAFullDiskCancelsSaysWhyAndStopsThere)
{
	SmallDisk disk("16k");  // four pages
	if (!disk.Mounted())
		GTEST_SKIP() << "no small file system to fill: " << disk.Reason();
	sim::Options options;
	options.rate = 0;
	sim::Object& home = options.memory.home;
	home.entries.clear();
	home.entries.push_back(sim::Object{"A", sim::kString, Pattern(3000, 1), {}});
	home.entries.push_back(sim::Object{"B", sim::kString, Pattern(3000, 2), {}});
	home.entries.push_back(sim::Object{"C", sim::kString, Pattern(20000, 3), {}});
	home.entries.push_back(sim::Object{"D", sim::kString, Pattern(100, 4), {}});
	StartCalculator(options);
	StartJobs();
	std::vector<DirEntry> rows = Rows();
	Quiet();
	fe.ClearRecord();
	Receive(rows, disk.Path());

	// The full disk takes no manifest either, and says so.
	EXPECT_EQ(fe.AlertLines(),
		(std::vector<std::string>{"Error transferring file!\nC into " + disk.Path() + "/C: No space left on device."
				"\nWhat arrived is kept in " + disk.Path() + "/C.partial."
				"\nThe backup stopped there; saved before it: A, B.|OK",
			"Can't write the manifest of " + disk.Path() + ": Can't write " + disk.Path()
				+ "/quillon-manifest.txt: No space left on device|OK"}));
	EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"A", "B", "C.partial"}));
	ExpectWholeBlocksOf(ReadFile(disk.Path() + "/A"), Pattern(3000, 1));
	// The calculator was told: D was never asked for, and the next command
	// has its own answer.
	std::vector<std::string> words = RequestWords();
	EXPECT_EQ(std::count(words.begin(), words.end(), "G:D"), 0);
	ASSERT_TRUE(calc->WaitUntil([&] { return calc->SentFiles().size() == 3; }, 10s));
	EXPECT_EQ(calc->SentFiles()[2].outcome, sim::Outcome::Cancelled);
	fe.ClearRecord();
	std::vector<std::string> listed;
	for (const DirEntry& row : Rows())
		listed.push_back(row.name);
	std::sort(listed.begin(), listed.end());
	EXPECT_TRUE(fe.AlertLines().empty());
	EXPECT_EQ(listed, (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST_F(TransferTest, ABackupJobOntoAFullDiskSaysFirstWhichVariableFailedAndWhereItsDataIs)
{
	SmallDisk disk("16k");  // four pages
	if (!disk.Mounted())
		GTEST_SKIP() << "no small file system to fill: " << disk.Reason();
	sim::Options options;
	options.rate = 0;
	sim::Object& home = options.memory.home;
	home.entries.clear();
	home.entries.push_back(sim::Object{"A", sim::kString, Pattern(3000, 1), {}});
	home.entries.push_back(sim::Object{"B", sim::kString, Pattern(3000, 2), {}});
	home.entries.push_back(sim::Object{"BIG", sim::kString, Pattern(20000, 3), {}});
	home.entries.push_back(sim::Object{"D", sim::kString, Pattern(100, 4), {}});
	StartCalculator(options);
	StartJobs();
	Tell(jobs->Backup({disk.Path(), false}));
	Quiet();

	// What stopped it, then what else went wrong, then what was saved.
	EXPECT_EQ(fe.AlertLines(), (std::vector<std::string>{
		"Error transferring HOME/BIG: No space left on device.\nWhat arrived is kept in " + disk.Path()
			+ "/BIG.partial.\nCan't write the manifest of " + disk.Path() + ": Can't write " + disk.Path()
			+ "/quillon-manifest.txt: No space left on device\n2 variables saved in " + disk.Path()
			+ ", with no manifest that lists them.|OK"}));
	EXPECT_EQ(Listing(disk.Path()), (std::vector<std::string>{"A", "B", "BIG.partial"}));
	std::vector<std::string> words = RequestWords();
	EXPECT_EQ(std::count(words.begin(), words.end(), "G:D"), 0) << "nothing after the disk was full";
}

TEST_F(TransferTest, EveryRowOfHomeIsABackup)
{
	sim::Options options;
	options.rate = 0;  // what is tested here is the files, not the line
	options.memory.home.entries.push_back(sim::Object{"\x87R", sim::kString, Bytes{'p', 'i'}, {}});
	StartCalculator(options);
	StartJobs();
	std::vector<DirEntry> rows = Rows();
	Quiet();
	Receive(rows, files.Path());
	EXPECT_TRUE(fe.AlertLines().empty());

	std::vector<std::string> expected;
	for (const DirEntry& row : rows)
		expected.push_back(Charset::ToUtf8(row.name));
	expected.push_back("quillon-manifest.txt");  // beside the files: what each was
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(Listing(files.Path()), expected);
	EXPECT_TRUE(Exists(files.File("\u03C0R")));
	for (const sim::Transfer& sent : calc->SentFiles()) {
		SCOPED_TRACE(sent.name);
		EXPECT_EQ(sent.outcome, sim::Outcome::Done);
	}
	EXPECT_EQ(calc->SentFiles().size(), rows.size());
}
