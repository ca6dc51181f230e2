// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-cli end to end: the program as a shell starts it, against the
// virtual calculator: quillon-sim as a child process for what each command
// prints and its exit status, a sim::VirtualCalculator in this process where
// the bytes on the wire matter. Every run gets a settings directory of its
// own, and the program must leave it as it found it.
#include "tests/cli/Processes.h"

#include "objects/Charset.h"
#include "objects/Shown.h"
#include "link/XModemLine.h"
#include "settings/ServerMemory.h"
#include "sim/VirtualCalculator.h"
#include "tests/support/FlashRom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>

namespace {

using namespace std::chrono_literals;
using clitest::Child;
using clitest::Outcome;
using clitest::Terminal;
namespace fs = std::filesystem;

// Generous: the sanitizer build on a loaded machine is slow, and the jobs
// have real pauses of their own (2 s before each file sent, 1 s around a
// directory read).
constexpr auto kRunTimeout = 120s;
constexpr auto kSimStart = 10s;
// The simulator writes what it served every tenth of a second; a busy
// machine may write it much later. Only a wait for a line that comes costs
// this long, so it can be generous.
constexpr auto kSimLogWait = 30s;
constexpr size_t kBlock = 1024;  // the calculator's XModem block

std::string ReadText(const std::string& path)
{
	std::ifstream in(path, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteText(const std::string& path, const std::string& text)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out << text;
}

std::string AsText(const sim::Bytes& bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

// What a received file holds when its bytes are no object that can be sized:
// the variable in whole blocks, the last one filled with zeros.
std::string InBlocks(std::string data)
{
	data.resize((data.size() + kBlock - 1) / kBlock * kBlock, '\0');
	return data;
}

// Deterministic, every byte value, no two blocks alike.
std::string Pattern(size_t size, uint8_t seed)
{
	std::string data(size, '\0');
	for (size_t i = 0; i < size; i++)
		data[i] = char(uint8_t(seed + i * 13 + i / 251));
	return data;
}

std::string KindWord(sim::Kind kind)
{
	if (kind == sim::kDirectory) return "DIR";
	if (kind == sim::kProgram) return "PRG";
	if (kind == sim::kGrob) return "GROB";
	if (kind == sim::kLibraryData) return "LDAT";
	if (kind == sim::kLibrary) return "LIB";
	if (kind == sim::kString) return "STRNG";
	if (kind == sim::kList) return "LIST";
	return "ELSE";
}

// `ls` of a directory of the calculator, as the calculator lists it.
std::string Listing(const sim::Object& directory, uint64_t freeBytes)
{
	std::string text;
	for (const sim::Object& entry : directory.entries)
		text += Charset::ToUtf8(entry.name) + "\t" + std::to_string(entry.Size()) + "\t" + KindWord(entry.kind) + "\n";
	return text + "free: " + std::to_string(freeBytes) + "\n";
}

const sim::Object& Entry(const sim::Object& directory, std::string_view name)
{
	const sim::Object* entry = directory.Find(name);
	EXPECT_NE(entry, nullptr) << name;
	static const sim::Object kNone;
	return entry != nullptr ? *entry : kNone;
}

std::map<std::string, std::string> FilesIn(const std::string& directory)
{
	std::map<std::string, std::string> files;
	std::error_code error;
	for (const auto& entry : fs::recursive_directory_iterator(directory, error)) {
		if (entry.is_regular_file())
			files[fs::relative(entry.path(), directory).string()] = ReadText(entry.path().string());
		else if (!entry.is_directory())
			files[fs::relative(entry.path(), directory).string()] = "(not a file)";
	}
	return files;
}

struct CliTest : ::testing::Test {
	void SetUp() override
	{
		char pattern[] = "/tmp/quillon-cli-test-XXXXXX";
		ASSERT_NE(::mkdtemp(pattern), nullptr);
		root = pattern;
		config = root + "/config";
		work = root + "/work";
		fs::create_directories(config);
		fs::create_directories(work);
	}

	void TearDown() override
	{
		// The program reads the settings and never writes them: no first-run
		// file, no save on exit, nothing beside them.
		EXPECT_EQ(FilesIn(config), settingsFiles);
		sims.clear();
		std::error_code error;
		fs::remove_all(root, error);
	}

	// A settings file the desktop program could have written.
	void WriteSettings(const std::string& text)
	{
		WriteText(config + "/Quillon_prefs", text);
		settingsFiles["Quillon_prefs"] = text;
	}

	// quillon-cli runs at the in-process tests' speed-up: its jobs' fixed
	// pauses and its port's time-outs are a tenth as long. The variable is
	// the program's hook for this suite alone; realSpeed leaves it out.
	std::vector<std::string> Environment()
	{
		std::vector<std::string> assignments = {
			"XDG_CONFIG_HOME=" + config, "XDG_STATE_HOME=" + root + "/state", "HOME=" + root};
		assignments.push_back(realSpeed ? "QUILLON_TEST_ONLY_SPEEDUP=" : "QUILLON_TEST_ONLY_SPEEDUP=10");
		assignments.insert(assignments.end(), extraEnvironment.begin(), extraEnvironment.end());
		return clitest::EnvironmentWith(assignments);
	}

	Child::Launch CliLaunch(std::vector<std::string> args, bool withDevice = true)
	{
		Child::Launch launch;
		launch.argv = {QUILLON_CLI};
		if (withDevice && !device.empty())
			launch.argv.insert(launch.argv.end(), {"--device", device});
		launch.argv.insert(launch.argv.end(), args.begin(), args.end());
		launch.environment = Environment();
		launch.directory = work;
		return launch;
	}

	// Runs quillon-cli to its end, standard input /dev/null, standard output
	// and error pipes (no terminal anywhere).
	Outcome Cli(std::vector<std::string> args, bool withDevice = true)
	{
		Child child(CliLaunch(std::move(args), withDevice));
		Outcome outcome = child.Finish(kRunTimeout);
		EXPECT_FALSE(outcome.timedOut) << "quillon-cli did not end in time";
		return outcome;
	}

	// Runs quillon-cli on `terminal` as a person would, till its end.
	Outcome CliOnTerminal(Terminal& terminal, std::vector<std::string> args,
		const std::function<void(Child&)>& meanwhile = {})
	{
		Child::Launch launch = CliLaunch(std::move(args));
		launch.terminal = terminal.Path();
		Child child(launch);
		terminal.LetGo();
		if (meanwhile)
			meanwhile(child);
		Outcome outcome = child.Finish(kRunTimeout);
		EXPECT_FALSE(outcome.timedOut) << "quillon-cli did not end in time";
		return outcome;
	}

	// quillon-sim with these options; its terminal becomes the device.
	void StartSim(std::vector<std::string> args = {"--rate", "unlimited"})
	{
		Child::Launch launch;
		launch.argv = {QUILLON_SIM};
		launch.argv.insert(launch.argv.end(), args.begin(), args.end());
		launch.environment = Environment();
		simLog = root + "/sim-" + std::to_string(sims.size()) + ".log";
		launch.errFile = simLog;
		sims.push_back(std::make_unique<Child>(launch));
		std::optional<std::string> path = sims.back()->ReadLine(kSimStart);
		ASSERT_TRUE(path.has_value()) << "quillon-sim printed no terminal";
		device = *path;
	}

	// What quillon-sim reported of the requests it served, once `text` is
	// among it (it reports every tenth of a second).
	std::string SimLog(const std::string& text)
	{
		auto deadline = std::chrono::steady_clock::now() + kSimLogWait;
		std::string log = ReadText(simLog);
		while (log.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
			std::this_thread::sleep_for(50ms);
			log = ReadText(simLog);
		}
		return log;
	}

	// The simulator's log from byte `mark` on, up to a command run now: all
	// that reached the calculator before it is surely written then. For a
	// check that something was not sent, which no wait for a line can make.
	std::string SimLogUpToNow(size_t mark)
	{
		const std::string sentinel = "\"up to " + std::to_string(++sentinels) + "\" DROP";
		Outcome ran = Cli({"--protocol", "xmodem", "exec", sentinel});
		EXPECT_EQ(ran.status, 0) << ran.err;
		const std::string line = "E " + sentinel + ": ";
		std::string log = SimLog(line);
		size_t end = log.find(line, mark);
		EXPECT_NE(end, std::string::npos) << log;
		return mark < log.size() ? log.substr(mark, end - mark) : std::string();
	}

	// A calculator in this process, on its own pseudo-terminal.
	std::unique_ptr<sim::VirtualCalculator> StartCalculator(sim::Options options)
	{
		auto calculator = std::make_unique<sim::VirtualCalculator>(std::move(options));
		std::string failure;
		EXPECT_TRUE(calculator->Start(&failure)) << failure;
		device = calculator->SlavePath();
		return calculator;
	}

	std::string root, config, work, device, simLog;
	int sentinels = 0;
	bool realSpeed = false;
	// NAME=VALUE each, for the next runs of quillon-cli.
	std::vector<std::string> extraEnvironment;
	std::map<std::string, std::string> settingsFiles;
	std::vector<std::unique_ptr<Child>> sims;
};

const sim::Memory kMemory = sim::DefaultMemory();

TEST_F(CliTest, UsageErrorsExitWithTwoAndAShortUsage)
{
	struct Row {
		std::vector<std::string> args;
		std::string problem;
	};
	const Row rows[] = {
		{{}, "quillon-cli: no command given"},
		{{"dir"}, "quillon-cli: unknown command 'dir'"},
		{{"get"}, "quillon-cli: get needs NAME"},
		{{"put"}, "quillon-cli: put needs FILE"},
		{{"cd"}, "quillon-cli: cd needs NAME"},
		{{"exec"}, "quillon-cli: exec needs COMMAND-LINE"},
		{{"backup"}, "quillon-cli: backup needs DIR"},
		{{"flash"}, "quillon-cli: flash needs FILE"},
		{{"rm", "A", "B"}, "quillon-cli: too many arguments for rm"},
		{{"--speed", "300", "ls"},
			"quillon-cli: bad speed '300': give 1200, 2400, 4800, 9600 (any calculator), 19200, 38400, 57600 or 115200 "
			"(49G/50g)"},
		{{"--frobnicate", "ls"}, "quillon-cli: unknown option '--frobnicate'"},
		{{"--parity", "high", "ls"}, "quillon-cli: bad parity 'high': give none, even, odd, mark or space"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.problem);
		Outcome outcome = Cli(row.args, false);
		EXPECT_EQ(outcome.status, 2);
		EXPECT_EQ(outcome.out, "");
		EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), row.problem);
		EXPECT_NE(outcome.err.find("\nUsage: quillon-cli"), std::string::npos) << outcome.err;
	}

	Outcome help = Cli({"--help"}, false);
	EXPECT_EQ(help.status, 0);
	EXPECT_NE(help.out.find("backup DIR"), std::string::npos);
	EXPECT_EQ(help.err, "");
	Outcome commandHelp = Cli({"rm", "--help"}, false);
	EXPECT_EQ(commandHelp.status, 0);
	EXPECT_NE(commandHelp.out.find("Usage: quillon-cli [OPTION]... rm NAME"), std::string::npos);
}

TEST_F(CliTest, ADeviceThatDoesNotExistIsTheProgramsAlert)
{
	// Given on the command line, and named in the settings file.
	Outcome given = Cli({"--device", "/dev/quillon-no-such-port", "ls"}, false);
	EXPECT_EQ(given.status, 1);
	EXPECT_EQ(given.out, "");
	EXPECT_EQ(given.err.substr(0, given.err.find('\n') + 1), "quillon-cli: Can't open serial port!\n");
	EXPECT_NE(given.err.find("There is no serial port \"/dev/quillon-no-such-port\"."), std::string::npos)
		<< given.err;
	// The advice in a terminal's words: there are no Options here.
	EXPECT_NE(given.err.find("Otherwise choose another port with --device."), std::string::npos) << given.err;
	EXPECT_EQ(given.err.find("Options"), std::string::npos) << given.err;
	// The port alert is all: no command is tried on a port that is not open.
	EXPECT_EQ(given.err.find("Could not talk"), std::string::npos) << given.err;
	EXPECT_EQ(std::count(given.err.begin(), given.err.end(), '\n'), 2) << given.err;

	WriteSettings("BPS LONG 9600\nDEVNAME CSTR \"quillon-no-such-port\"\n");
	Outcome fromSettings = Cli({"mem"}, false);
	EXPECT_EQ(fromSettings.status, 1);
	EXPECT_NE(fromSettings.err.find("quillon-cli: Can't open serial port!\nThere is no serial port "
									"\"quillon-no-such-port\"."),
		std::string::npos)
		<< fromSettings.err;
}

TEST_F(CliTest, PortsListsTheDevicesWithTheirDescriptions)
{
	Outcome outcome = Cli({"ports"}, false);
	EXPECT_EQ(outcome.status, 0);
	EXPECT_EQ(outcome.err, "");
	EXPECT_NE(outcome.out.find("simulator\tVirtual HP 49G\n"), std::string::npos) << outcome.out;
	for (size_t start = 0; start < outcome.out.size();) {
		size_t end = outcome.out.find('\n', start);
		std::string line = outcome.out.substr(start, end - start);
		EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 1) << line;
		start = end + 1;
	}
}

TEST_F(CliTest, ListingIsInTheCalculatorsOrderWithTheFreeMemoryLast)
{
	// The one run at the program's own timing, as a person runs it: the
	// real pauses around each read and the real port time-outs.
	realSpeed = true;
	StartSim();
	Outcome home = Cli({"ls"});
	EXPECT_EQ(home.status, 0);
	EXPECT_EQ(home.out, Listing(kMemory.home, kMemory.freeBytes));
	// No terminal: no busy notice, no carriage return, nothing at all.
	EXPECT_EQ(home.err, "");

	Outcome memory = Cli({"mem"});
	EXPECT_EQ(memory.status, 0);
	EXPECT_EQ(memory.out, std::to_string(kMemory.freeBytes) + "\n");

	// Several hundred entries, unsorted as they come.
	ASSERT_EQ(Cli({"cd", "BIG"}).status, 0);
	Outcome big = Cli({"ls"});
	EXPECT_EQ(big.status, 0);
	EXPECT_EQ(big.out, Listing(Entry(kMemory.home, "BIG"), kMemory.freeBytes));
}

TEST_F(CliTest, EnteringAndLeavingDirectories)
{
	StartSim();
	const sim::Object& games = Entry(kMemory.home, "GAMES");
	struct Step {
		std::vector<std::string> args;
		int status;
		std::string err;
		const sim::Object* arrived;  // what ls shows afterwards
	};
	const Step steps[] = {
		{{"cd", "GAMES"}, 0, "", &games},
		{{"cd", "SAVES"}, 0, "", &Entry(games, "SAVES")},
		{{"cd", ".."}, 0, "", &games},
		{{"cd", "TETRIS"}, 1, "quillon-cli: TETRIS: not a directory\n", &games},
		{{"cd", "NOPE"}, 1, "quillon-cli: NOPE: not in the calculator's current directory\n", &games},
		{{"up"}, 0, "", &kMemory.home},
		// The top has no parent; the calculator stays, the read still works.
		{{"cd", ".."}, 0, "", &kMemory.home},
	};
	for (const Step& step : steps) {
		SCOPED_TRACE(step.args.back());
		Outcome outcome = Cli(step.args);
		EXPECT_EQ(outcome.status, step.status);
		EXPECT_EQ(outcome.out, "");
		EXPECT_EQ(outcome.err, step.err);
		EXPECT_EQ(Cli({"ls"}).out, Listing(*step.arrived, kMemory.freeBytes));
	}
	// Entering is executing the name; every cd read the directory again.
	std::string log = SimLog("E UPDIR");
	EXPECT_NE(log.find("E GAMES: done\nL : done\nM : done\n"), std::string::npos) << log;
	EXPECT_NE(log.find("E UPDIR: done\nL : done\nM : done\n"), std::string::npos) << log;
}

// A reply that never came whole (noise in front made its length too large)
// fails its command, and the command run right after works: the calculator
// is not left holding the reply, taking the next command for its ACK.
TEST_F(CliTest, AReplyThatDidNotComeWholeLeavesTheCalculatorReadyForTheNext)
{
	const std::string note = AsText(Entry(kMemory.home, "NOTE").data);
	struct Row {
		const char* what;
		std::vector<std::string> failing;
		std::string err;
	} rows[] = {
		{"the listing", {"ls"}, "Can't read directory."},
		{"the free memory", {"mem"}, "Can't read directory."},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		ASSERT_NO_FATAL_FAILURE(StartSim({"--rate", "unlimited", "--noise", "ff"}));
		std::vector<std::string> args = {"--protocol", "xmodem"};
		args.insert(args.end(), row.failing.begin(), row.failing.end());
		Outcome failed = Cli(args);
		EXPECT_EQ(failed.status, 1) << failed.err;
		EXPECT_NE(failed.err.find(row.err), std::string::npos) << failed.err;
		fs::remove(work + "/NOTE");
		Outcome got = Cli({"--protocol", "xmodem", "get", "NOTE"});
		EXPECT_EQ(got.status, 0) << got.err;
		EXPECT_EQ(ReadText(work + "/NOTE"), note);
	}
}

TEST_F(CliTest, TheLineTraceOfMemShowsTheFrameAndTheReply)
{
	StartSim();
	const std::string byOption = root + "/option.trace", byVariable = root + "/variable.trace";
	Outcome traced = Cli({"--trace", byOption, "mem"});
	EXPECT_EQ(traced.status, 0) << traced.err;
	EXPECT_EQ(traced.out, std::to_string(kMemory.freeBytes) + "\n");

	Child::Launch launch = CliLaunch({"mem"});
	launch.environment.push_back("QUILLON_TRACE=" + byVariable);
	Outcome fromEnvironment = Child(launch).Finish(kRunTimeout);
	EXPECT_EQ(fromEnvironment.status, 0) << fromEnvironment.err;

	for (const std::string& path : {byOption, byVariable}) {
		SCOPED_TRACE(path);
		std::string trace = ReadText(path);
		size_t frame = trace.find(" out 2 bytes: 4D 00  |M.|\n");
		ASSERT_NE(frame, std::string::npos) << trace;
		// The calculator's reply after it, in one burst or several: its
		// length, then the digits.
		std::istringstream lines(trace.substr(frame));
		std::string printable;
		for (std::string line; std::getline(lines, line);) {
			if (line.find(" in  ") != std::string::npos)
				printable += line.substr(line.rfind("  |") + 3, line.size() - line.rfind("  |") - 4);
		}
		EXPECT_NE(printable.find(".." + std::to_string(kMemory.freeBytes)), std::string::npos) << trace;
	}

	Outcome unwritable = Cli({"--trace", root + "/no/such/dir/trace", "mem"});
	EXPECT_EQ(unwritable.status, 1);
	EXPECT_EQ(unwritable.err, "quillon-cli: can't write the line trace to " + root
		+ "/no/such/dir/trace: No such file or directory\n");
}

TEST_F(CliTest, CdUpEntersADirectoryNamedUp)
{
	sim::Options options;
	options.rate = 0;
	sim::Object inside{"INSIDE", sim::kString, sim::Bytes{'H', 'P'}, {}};
	options.memory.home.entries = {sim::Object{"up", sim::kDirectory, {}, {inside}}};
	options.memory.freeBytes = 1000;
	auto calculator = StartCalculator(options);
	Outcome entered = Cli({"cd", "up"});
	EXPECT_EQ(entered.status, 0) << entered.err;
	EXPECT_EQ(Cli({"ls"}).out, Listing(options.memory.home.entries[0], 1000));
	EXPECT_EQ(calculator->CurrentPath(), "HOME/up");
	EXPECT_EQ(Cli({"up"}).status, 0);
	EXPECT_EQ(calculator->CurrentPath(), "HOME");
}

TEST_F(CliTest, ExecuteHasTheCalculatorRunTheLine)
{
	StartSim();
	Outcome plain = Cli({"exec", "2", "3", "+"});
	EXPECT_EQ(plain.status, 0);
	EXPECT_EQ(plain.out + plain.err, "");
	Outcome quoted = Cli({"exec", "-1 ABS"});
	EXPECT_EQ(quoted.status, 0);
	std::string log = SimLog("E -1 ABS");
	EXPECT_NE(log.find("E 2 3 +: done\n"), std::string::npos) << log;
	EXPECT_NE(log.find("E -1 ABS: done\n"), std::string::npos) << log;

	Outcome tooLong = Cli({"exec", std::string(300, 'X')});
	EXPECT_EQ(tooLong.status, 1);
	EXPECT_EQ(tooLong.err.substr(0, tooLong.err.find('\n') + 1), "quillon-cli: Command execution failed!\n");

	StartSim({"--rate", "unlimited", "--nak-execute"});
	Outcome refused = Cli({"exec", "HOME"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_EQ(refused.err, "quillon-cli: Command execution failed!\n");
}

TEST_F(CliTest, OverKermitExecutePrintsTheStackAndTheCalculatorsErrorFails)
{
	StartSim({"--rate", "unlimited", "--kermit"});
	// Auto finds the Kermit server, and -v says so.
	Outcome found = Cli({"-v", "exec", "'X' RCL"});
	EXPECT_EQ(found.status, 0) << found.err;
	EXPECT_EQ(found.out, "1: 3.14159265359\n");
	EXPECT_EQ(found.err, "quillon-cli: the calculator's Kermit server, found\n");
	// Kept for the port in the state folder, so the next run asks it first.
	EXPECT_EQ(ServerMemory(root + "/state/quillon").Recall(device), ServerProtocol::Kermit);
	Outcome again = Cli({"-v", "exec", "'X' RCL"});
	EXPECT_EQ(again.status, 0) << again.err;
	EXPECT_EQ(again.err, "quillon-cli: the calculator's Kermit server, found\n");

	// The calculator computes, and shows a whole number as an HP 48 does;
	// its stack stays from one command to the next (X recalled twice above).
	Outcome sum = Cli({"--protocol", "kermit", "exec", "1 2 +"});
	EXPECT_EQ(sum.status, 0) << sum.err;
	EXPECT_EQ(sum.out, "3: 3.14159265359\n2: 3.14159265359\n1: 3\n");

	Outcome failed = Cli({"--protocol", "kermit", "exec", "'NOSUCH' RCL"});
	EXPECT_EQ(failed.status, 1);
	EXPECT_EQ(failed.out, "");
	EXPECT_EQ(failed.err, "quillon-cli: Command execution failed!\nThe calculator said: Error: Undefined Name\n");

	// The listing over Kermit, as over XSERV.
	Outcome listed = Cli({"--protocol", "kermit", "ls"});
	EXPECT_EQ(listed.status, 0) << listed.err;
	EXPECT_NE(listed.out.find("HELLO\t30\tPRG\n"), std::string::npos) << listed.out;
	EXPECT_NE(listed.out.find("free: 124170\n"), std::string::npos) << listed.out;
}

// The faults of a real HP 48's Kermit server, as the terminal's person
// meets them: each row a fault of the virtual HP 48 (its TIME of 6 s, which
// the program's faster clock here waits as 0.6 s), a command, what it
// prints and how it ends, and a command after it that shows where things
// stand.
TEST_F(CliTest, OverKermitEachFaultOfARealServerEndsAsItReallyWent)
{
	WriteText(work + "/A", Pattern(50, 1));
	WriteText(work + "/B", Pattern(6000, 2));
	WriteText(work + "/C", Pattern(50, 3));
	struct Row {
		const char* what;
		std::vector<std::string> fault;
		std::vector<std::string> args;
		int status;
		std::string out;
		std::string err;  // found in what it says
		std::vector<std::string> then;
		std::string thenOut;  // found in what that prints
		std::string once;     // a request the calculator's log shows once
		std::string thenLacks = {};  // not in what the command after prints
	} rows[] = {
		{"the I packet answered late", {"--late-init", "1000"}, {"exec", "'X' RCL"}, 0, "1: 3.14159265359\n", "",
			{"exec", "'X' RCL"}, "1: 3.14159265359\n", ""},
		{"a receiver's stop", {"--stop-receiving", "3"}, {"put", "A", "B", "C"}, 1, "",
			"quillon-cli: Error sending B\nThe calculator stopped receiving B.\nSent before it: A.\nNot sent: C.\n",
			{"ls"}, "A\t", ""},
		{"a server gone silent after the I", {"--silent-after-init"}, {"ls"}, 1, "", "Can't read directory.", {}, "", ""},
		{"cd whose answer was lost", {"--lose-reply", "1"}, {"cd", "DEV"}, 0, "", "", {"ls"}, "TODO\t", "C DEV: "},
		{"rm whose PURGE lost its answer", {"--lose-reply", "2"}, {"--yes", "rm", "NOTE"}, 0, "", "", {"ls"},
			"HELLO\t", "C PURGE: ", "NOTE\t"},
		{"a command whose answer was lost", {"--lose-reply", "1"}, {"exec", "DEV"}, 1, "",
			"The calculator's answer was lost; it stands in HOME/DEV.", {"ls"}, "TODO\t", "C DEV: "},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::vector<std::string> simArgs = {"--rate", "unlimited", "--kermit"};
		simArgs.insert(simArgs.end(), row.fault.begin(), row.fault.end());
		ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
		std::vector<std::string> args = {"--protocol", "kermit"};
		args.insert(args.end(), row.args.begin(), row.args.end());
		Outcome outcome = Cli(args);
		EXPECT_EQ(outcome.status, row.status) << outcome.err;
		EXPECT_EQ(outcome.out, row.out);
		EXPECT_NE(outcome.err.find(row.err), std::string::npos) << outcome.err;
		if (row.then.empty())
			continue;
		args = {"--protocol", "kermit"};
		args.insert(args.end(), row.then.begin(), row.then.end());
		Outcome then = Cli(args);
		EXPECT_EQ(then.status, 0) << then.err;
		EXPECT_NE(then.out.find(row.thenOut), std::string::npos) << then.out;
		if (!row.thenLacks.empty()) {
			EXPECT_EQ(then.out.find(row.thenLacks), std::string::npos) << then.out;
		}
		if (row.once.empty())
			continue;
		// A host command runs at most once: it is not sent again.
		std::string log = SimLog("G D: ");
		size_t first = log.find(row.once);
		EXPECT_NE(first, std::string::npos) << log;
		EXPECT_EQ(log.find(row.once, first + 1), std::string::npos) << log;
	}
}

// A parity set here that the calculator does not use: the failure says so,
// and a receive whose packets this side kept asking for again never says
// the calculator refused them. The virtual HP 48 uses none, as a calculator
// does unless its IOPAR says otherwise; its idle NAKs come every second, so
// bytes of the wrong parity arrive well within the link's tries.
TEST_F(CliTest, AParityTheCalculatorDoesNotUseIsNamedInTheFailure)
{
	const std::string kept = " parity set here: set the same parity on both sides (a calculator's is none unless its "
							 "IOPAR says otherwise).\n";
	struct Row {
		const char* parity;
		std::vector<std::string> fault;
		std::vector<std::string> args;
		int status;
		std::string err;  // what it says, whole, or (`part`) a part of it
		bool part = false;
		// Only the calculator's idle NAKs come back: at the program's own
		// pace, they come many times over within the link's tries, however
		// busy the machine.
		bool ownPace = false;
	} rows[] = {
		{"even", {}, {"ls"}, 1,
			"quillon-cli: Can't read directory.\nWhat came from the calculator does not have the even" + kept, false,
			true},
		{"odd", {}, {"ls"}, 1,
			"quillon-cli: Can't read directory.\nWhat came from the calculator does not have the odd" + kept, false,
			true},
		{"mark", {}, {"ls"}, 1,
			"quillon-cli: Can't read directory.\nWhat came from the calculator does not have the mark" + kept, false,
			true},
		// Space leaves the packets' characters as they are: the listing
		// goes, but the variable's bytes of 0x80 and up arrive changed.
		{"space", {}, {"ls"}, 0, ""},
		{"space", {}, {"get", "PIC"}, 1,
			": what the calculator sent does not have the space parity set here; set the same parity on both "
			"sides.\n",
			true},
		// Nothing at all comes back, not even an idle NAK: the parity may
		// be why.
		{"even", {"--kermit-time", "94000"}, {"ls"}, 1,
			"quillon-cli: Can't read directory.\nMake sure the calc's Kermit server is running.\nIf it is, check "
			"the parity: even is set here, and a calculator's is none unless its IOPAR says otherwise.\n"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.parity) + " " + row.args[0]);
		std::vector<std::string> simArgs = {"--rate", "unlimited", "--kermit", "--kermit-time", "1000"};
		simArgs.insert(simArgs.end(), row.fault.begin(), row.fault.end());
		ASSERT_NO_FATAL_FAILURE(StartSim(simArgs));
		realSpeed = row.ownPace;
		std::vector<std::string> args = {"--protocol", "kermit", "--parity", row.parity};
		args.insert(args.end(), row.args.begin(), row.args.end());
		Outcome outcome = Cli(args);
		EXPECT_EQ(outcome.status, row.status) << outcome.err;
		if (row.part)
			EXPECT_NE(outcome.err.find(row.err), std::string::npos) << outcome.err;
		else
			EXPECT_EQ(outcome.err, row.err);
		EXPECT_EQ(outcome.err.find("refus"), std::string::npos) << outcome.err;
	}
}

// Ctrl-C during a put to a calculator that checks an error packet's
// sequence before its type: the packet carries the one it waits for, so it
// leaves its receive at once and the next command works.
TEST_F(CliTest, CtrlCDuringAKermitPutLeavesTheCalculatorReady)
{
	sim::Options options = sim::KermitOptions();
	options.rate = 9600;
	options.faults.strictSequence = true;
	auto calculator = StartCalculator(options);
	WriteText(work + "/big.bin", Pattern(20000, 5));
	Child child(CliLaunch({"--protocol", "kermit", "put", "big.bin"}));
	EXPECT_TRUE(calculator->WaitUntil(
		[&] { return calculator->TranscriptBytes(sim::Direction::ToCalculator).size() > 1000; }, kRunTimeout));
	child.Signal(SIGINT);
	Outcome stopped = child.Finish(kRunTimeout);
	EXPECT_EQ(stopped.status, 1);
	EXPECT_TRUE(calculator->WaitUntil(
		[&] {
			std::vector<sim::Request> requests = calculator->Requests();
			return !requests.empty() && requests.back().letter == 'S';
		},
		10s));
	std::vector<sim::Request> requests = calculator->Requests();
	ASSERT_FALSE(requests.empty());
	EXPECT_EQ(requests.back().outcome, sim::Outcome::Cancelled) << "the calculator took the error packet";
	Outcome listed = Cli({"--protocol", "kermit", "ls"});
	EXPECT_EQ(listed.status, 0) << listed.err;
	EXPECT_NE(listed.out.find("HELLO\t"), std::string::npos) << listed.out;
}

TEST_F(CliTest, WhenNeitherServerAnswersTheMessageSaysWhatToStartForEach)
{
	StartSim({"--rate", "unlimited", "--silent-after", "0"});
	Outcome silent = Cli({"-v", "ls"});
	EXPECT_EQ(silent.status, 1);
	EXPECT_NE(silent.err.find("no server of the calculator answered yet"), std::string::npos) << silent.err;
	EXPECT_NE(silent.err.find("start XSERV"), std::string::npos) << silent.err;
	EXPECT_NE(silent.err.find("start its Kermit server"), std::string::npos) << silent.err;
}

TEST_F(CliTest, TransfersMoveTheBytesBothWays)
{
	StartSim();
	const std::string sent = Pattern(3000, 7);
	WriteText(work + "/prog.bin", sent);

	// One file that cannot be read: its alert, the other still goes.
	Outcome put = Cli({"put", "prog.bin", "missing.bin"});
	EXPECT_EQ(put.status, 1);
	EXPECT_EQ(put.err, "quillon-cli: Error reading file: missing.bin\n");
	std::string log = SimLog("received prog.bin");
	// The simulator reports each tenth of a second, its requests in their
	// order and then the files that came meanwhile.
	EXPECT_NE(log.find("received prog.bin: 3072 bytes, done"), std::string::npos) << log;
	size_t putDone = log.find("P prog.bin: done\n");
	EXPECT_NE(putDone, std::string::npos) << log;
	// A good send reads the directory again, as the settings ask by default.
	EXPECT_NE(log.find("L : done", putDone), std::string::npos) << log;

	// A name the calculator could not name back: refused, nothing sent,
	// the name that works given in the CLI's words; --as sends under it.
	WriteText(work + "/with space.txt", sent.substr(0, 500));
	Outcome refused = Cli({"put", "with space.txt"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_EQ(refused.err, "quillon-cli: Can't send with space.txt: the calculator could not name it back in a "
		"command, because it holds a space.\nA name that works: withspacetxt. Send it with put FILE --as NAME.\n");
	// A name given is held to the whole rule: A-B is A, B and a subtraction.
	for (const char* given : {"A-B", "..", ".", "with_space.txt"}) {
		Outcome wrong = Cli({"put", "with space.txt", "--as", given});
		EXPECT_EQ(wrong.status, 1) << given;
		EXPECT_NE(wrong.err.find("the calculator could not name it back in a command"), std::string::npos) << wrong.err;
	}
	Outcome renamed = Cli({"put", "with space.txt", "--as", "withspacetxt"});
	EXPECT_EQ(renamed.status, 0) << renamed.err;
	log = SimLog("received withspacetxt");
	EXPECT_EQ(log.find("P with space.txt"), std::string::npos) << log;
	EXPECT_EQ(log.find("P A-B"), std::string::npos) << log;
	EXPECT_NE(log.find("P withspacetxt: done\n"), std::string::npos) << log;
	EXPECT_NE(log.find("received withspacetxt: "), std::string::npos) << log;

	// Back again: what was sent, in whole blocks.
	Outcome back = Cli({"get", "prog.bin", "back.bin"});
	EXPECT_EQ(back.status, 0);
	EXPECT_EQ(back.out + back.err, "");
	EXPECT_EQ(ReadText(work + "/back.bin"), InBlocks(sent));

	// A variable of the calculator's own, into its name here by default,
	// into a folder, and over a file that was there: each ends with the
	// object's last byte.
	const std::string tetris = AsText(Entry(Entry(kMemory.home, "GAMES"), "TETRIS").data);
	const std::string note = AsText(Entry(kMemory.home, "NOTE").data);
	ASSERT_EQ(Cli({"get", "NOTE"}).status, 0);
	EXPECT_EQ(ReadText(work + "/NOTE"), note);
	fs::create_directory(work + "/into");
	ASSERT_EQ(Cli({"get", "NOTE", "into"}).status, 0);
	EXPECT_EQ(ReadText(work + "/into/NOTE"), note);
	WriteText(work + "/old.txt", "what was there");
	ASSERT_EQ(Cli({"get", "PIC", "old.txt"}).status, 0);
	EXPECT_EQ(ReadText(work + "/old.txt"), AsText(Entry(kMemory.home, "PIC").data));
	ASSERT_EQ(Cli({"cd", "GAMES"}).status, 0);
	ASSERT_EQ(Cli({"get", "TETRIS"}).status, 0);
	EXPECT_EQ(ReadText(work + "/TETRIS"), tetris);

	// A name the directory lacks: nothing asked of the calculator, no file.
	Outcome missing = Cli({"get", "NOTE", "none.txt"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, "quillon-cli: NOTE: not in the calculator's current directory\n");
	EXPECT_FALSE(fs::exists(work + "/none.txt"));
}

TEST_F(CliTest, ProgramsGoToTextFilesAndTextFilesAreCompiled)
{
	StartSim();
	// To text: the published form by default, into NAME.txt; UTF-8 asked for.
	Outcome text = Cli({"get", "--text", "HELLO"});
	EXPECT_EQ(text.status, 0) << text.err;
	EXPECT_EQ(text.out + text.err, "");
	EXPECT_EQ(ReadText(work + "/HELLO.txt"), "%%HP: T(3)A(R)F(.);\n\\<< 2. 'X' \"Hello\" \\>>\n");
	ASSERT_EQ(Cli({"get", "--text", "--utf8", "HELLO", "hello-utf8.txt"}).status, 0);
	EXPECT_EQ(ReadText(work + "/hello-utf8.txt"), "\u00ab 2. 'X' \"Hello\" \u00bb\n");
	std::string log = SimLog("'QTXT1' PURGE");
	EXPECT_NE(log.find("E RCLF STD 'HELLO' RCL \x8DSTR 'QTXT1' STO STOF"), std::string::npos) << log;

	// And back, compiled, under the file's name and under --as; byte-exact.
	fs::copy_file(work + "/HELLO.txt", work + "/HI.txt");
	Outcome put = Cli({"put", "HI.txt"});
	EXPECT_EQ(put.status, 0) << put.err;
	Outcome as = Cli({"put", "--text", "hello-utf8.txt", "--as", "HI2"});
	EXPECT_EQ(as.status, 0) << as.err;
	ASSERT_EQ(Cli({"get", "HELLO", "hello.bin"}).status, 0);
	ASSERT_EQ(Cli({"get", "HI", "hi.bin"}).status, 0);
	ASSERT_EQ(Cli({"get", "HI2", "hi2.bin"}).status, 0);
	EXPECT_EQ(ReadText(work + "/hi.bin"), ReadText(work + "/hello.bin"));
	EXPECT_EQ(ReadText(work + "/hi2.bin"), ReadText(work + "/hello.bin"));
	Outcome listing = Cli({"ls"});
	EXPECT_EQ(listing.out.find("QTXT"), std::string::npos) << listing.out;
	EXPECT_NE(listing.out.find("HI\t"), std::string::npos) << listing.out;

	// --raw sends the file as it is, under its whole name.
	Outcome raw = Cli({"put", "--raw", "HI.txt"});
	ASSERT_EQ(raw.status, 0) << raw.err;
	EXPECT_NE(Cli({"ls"}).out.find("HI.txt\t"), std::string::npos);

	// A character the calculator lacks: its line and column, nothing sent.
	WriteText(work + "/BAD.txt", "%%HP: T(3);\n\\<< 1\n  \\Gq \\>>\n");
	size_t mark = ReadText(simLog).size();
	Outcome bad = Cli({"put", "BAD.txt"});
	EXPECT_EQ(bad.status, 1);
	EXPECT_EQ(bad.err, "quillon-cli: Can't send BAD.txt: line 3, column 3: \\Gq is no character code "
		"(a backslash is written \\\\).\nNothing was sent.\n");
	// Nothing reached the calculator.
	std::string since = SimLogUpToNow(mark);
	EXPECT_EQ(since.find("P "), std::string::npos) << since;
}

TEST_F(CliTest, ATextTheCalculatorRefusesIsReportedAndNoTemporaryStays)
{
	StartSim({"--rate", "unlimited", "--refuse-compile"});
	WriteText(work + "/AREA.txt", "%%HP: T(3)A(R)F(.);\n\\<< \\-> r \\<< \\pi r SQ * \\>> \\>>\n");
	Outcome put = Cli({"put", "AREA.txt"});
	EXPECT_EQ(put.status, 1);
	EXPECT_EQ(put.err, "quillon-cli: The calculator could not compile AREA.txt: Invalid Syntax.\n"
		"Nothing was stored as AREA.\n");
	Outcome listing = Cli({"ls"});
	EXPECT_EQ(listing.out.find("QTXT"), std::string::npos) << listing.out;
	EXPECT_EQ(listing.out.find("QERR"), std::string::npos) << listing.out;
	EXPECT_EQ(listing.out.find("AREA"), std::string::npos) << listing.out;
	// Usage: the options belong together as documented.
	EXPECT_EQ(Cli({"get", "--utf8", "HELLO"}).status, 2);
	EXPECT_EQ(Cli({"put", "--raw", "--text", "AREA.txt"}).status, 2);
}

// The editor scripts of the edit tests: each notes its arguments and what
// the file held when it started, one line of the log a run, and, run for
// the n-th time, writes the n-th of its texts (none: leaves the file; no
// text holds a single quote).
std::string EditorScript(const std::string& log, const std::vector<std::string>& texts)
{
	// The file is the last argument.
	std::string script = "#!/bin/sh\n"
		"for f; do :; done\n"
		"n=$(( $(cat \"" + log + ".count\" 2>/dev/null || echo 0) + 1 ))\n"
		"echo $n > \"" + log + ".count\"\n"
		"{ printf '%s|' \"$@\"; printf '\\n'; cat \"$f\"; printf '=====\\n'; } >> \"" + log + "\"\n";
	for (size_t i = 0; i < texts.size(); i++)
		script += "[ $n = " + std::to_string(i + 1) + " ] && printf '%s' '" + texts[i] + "' > \"$f\"\n";
	return script + "exit 0\n";
}

TEST_F(CliTest, EditRunsTheEditorAndCompilesWhatChanged)
{
	StartSim({"--rate", "unlimited"});
	// A temporary folder whose name the shell would run, were it pasted into
	// the editor's command.
	const std::string tmp = root + "/tmp $(touch PASTED)";
	fs::create_directories(tmp);
	const std::string log = root + "/editor.log";
	auto editor = [&](const std::string& name, const std::vector<std::string>& texts) {
		WriteText(root + "/" + name, EditorScript(log, texts));
		fs::permissions(root + "/" + name, fs::perms::owner_all);
		fs::remove(log);
		fs::remove(log + ".count");
		// With an argument of its own: the shell reads the editor's words.
		extraEnvironment = {"TMPDIR=" + tmp, "VISUAL=", "EDITOR=\"" + root + "/" + name + "\" --wait"};
	};
	auto runs = [&] {
		std::vector<std::string> each;
		std::string text = ReadText(log);
		for (size_t at = 0, end; (end = text.find("=====\n", at)) != std::string::npos; at = end + 6)
			each.push_back(text.substr(at, end - at));
		return each;
	};

	// Without a terminal: refused before anything is received.
	editor("change.sh", {"\u00ab 2. \"Bye\" \u00bb\n"});
	Outcome unasked = Cli({"edit", "HELLO"});
	EXPECT_EQ(unasked.status, 1);
	EXPECT_EQ(unasked.err, "quillon-cli: edit runs an editor on the terminal, and the standard input is no terminal\n");
	EXPECT_FALSE(fs::exists(log));
	// A directory, and a string whose text the calculator would run: refused
	// before the editor runs.
	for (auto [name, why] : {std::pair{"GAMES", "a directory; edit takes a variable"},
			 std::pair{"NOTE", "a string, whose text the calculator would run"},
			 std::pair{"UTILS", "a library, of which the calculator gives no text to edit"}}) {
		Terminal terminal;
		EXPECT_EQ(CliOnTerminal(terminal, {"edit", name}).status, 1);
		EXPECT_NE(terminal.ReadToEnd(kRunTimeout).find(std::string("quillon-cli: ") + name + ": " + why),
			std::string::npos);
	}
	EXPECT_FALSE(fs::exists(log));
	EXPECT_TRUE(fs::is_empty(tmp));

	// Changed: compiled under the name, the folder gone.
	{
		Terminal terminal;
		Outcome changed = CliOnTerminal(terminal, {"edit", "HELLO"});
		EXPECT_EQ(changed.status, 0) << terminal.ReadToEnd(kRunTimeout);
		std::vector<std::string> seen = runs();
		ASSERT_EQ(seen.size(), 1u);
		const std::string file = tmp + "/";
		EXPECT_EQ(seen[0].substr(0, 7), "--wait|");
		EXPECT_NE(seen[0].find("/HELLO.txt|\n\u00ab 2. 'X' \"Hello\" \u00bb\n"), std::string::npos) << seen[0];
		EXPECT_NE(seen[0].find(file), std::string::npos) << "the file's name as one argument: " << seen[0];
		EXPECT_NE(terminal.ReadToEnd(kRunTimeout).find("quillon-cli: HELLO stored"), std::string::npos);
	}
	ASSERT_EQ(Cli({"get", "--text", "--utf8", "HELLO", "hello.txt"}).status, 0);
	EXPECT_EQ(ReadText(work + "/hello.txt"), "\u00ab 2. \"Bye\" \u00bb\n");
	EXPECT_TRUE(fs::is_empty(tmp)) << "no text left behind";
	EXPECT_FALSE(fs::exists(work + "/PASTED"));
	EXPECT_FALSE(fs::exists(root + "/PASTED"));

	// Left as it was: nothing sent.
	editor("leave.sh", {});
	size_t mark = ReadText(simLog).size();
	{
		Terminal terminal;
		Outcome left = CliOnTerminal(terminal, {"edit", "HELLO"});
		EXPECT_EQ(left.status, 0);
		EXPECT_NE(terminal.ReadToEnd(kRunTimeout).find("quillon-cli: HELLO: no change; nothing was sent"),
			std::string::npos);
	}
	EXPECT_EQ(runs().size(), 1u);
	std::string since = SimLogUpToNow(mark);
	EXPECT_EQ(since.find("P "), std::string::npos) << since;
	EXPECT_TRUE(fs::is_empty(tmp));

	// A new program, refused, edited again from the reason, then taken.
	editor("twice.sh", {"\u00ab 1 2 +\n", "\u00ab 1 2 + \u00bb\n"});
	{
		Terminal terminal;
		Outcome again = CliOnTerminal(terminal, {"edit", "NEWP"}, [&](Child&) {
			std::string shown = terminal.ReadUntil("[Edit again/Quit] ", kRunTimeout);
			EXPECT_NE(shown.find("quillon-cli: The calculator could not compile NEWP: Invalid Syntax.\r\n"
								 "Nothing was stored as NEWP."),
				std::string::npos)
				<< shown;
			terminal.Type("e\n");
		});
		EXPECT_EQ(again.status, 0) << terminal.ReadToEnd(kRunTimeout);
	}
	std::vector<std::string> seen = runs();
	ASSERT_EQ(seen.size(), 2u);
	EXPECT_NE(seen[0].find("|\n\u00ab\n\u00bb\n"), std::string::npos) << "an empty program: " << seen[0];
	EXPECT_NE(seen[1].find("|\n@ quillon-cli: the calculator refused this text: Invalid Syntax\n@ quillon-cli: "),
		std::string::npos)
		<< seen[1];
	EXPECT_NE(seen[1].find("\n\u00ab 1 2 +\n"), std::string::npos) << "the text kept: " << seen[1];
	ASSERT_EQ(Cli({"get", "--text", "--utf8", "NEWP", "newp.txt"}).status, 0);
	EXPECT_EQ(ReadText(work + "/newp.txt"), "\u00ab 1 2 + \u00bb\n");
	Outcome listing = Cli({"ls"});
	EXPECT_EQ(listing.out.find("QTXT"), std::string::npos) << listing.out;
	EXPECT_EQ(listing.out.find("QERR"), std::string::npos) << listing.out;
	EXPECT_TRUE(fs::is_empty(tmp));

	// Refused and left: nothing stored, the text kept where it says.
	editor("bad.sh", {"\u00ab 3 4 *\n"});
	{
		Terminal terminal;
		Outcome quit = CliOnTerminal(terminal, {"edit", "OTHER"}, [&](Child&) {
			terminal.ReadUntil("[Edit again/Quit] ", kRunTimeout);
			terminal.Type("q\n");
		});
		EXPECT_EQ(quit.status, 1);
		std::string shown = terminal.ReadToEnd(kRunTimeout);
		size_t at = shown.find("quillon-cli: OTHER was not stored; the text is kept in " + tmp + "/quillon-edit-");
		ASSERT_NE(at, std::string::npos) << shown;
	}
	ASSERT_EQ(std::distance(fs::directory_iterator(tmp), fs::directory_iterator()), 1);
	const std::string kept = fs::directory_iterator(tmp)->path().string() + "/OTHER.txt";
	EXPECT_NE(ReadText(kept).find("Invalid Syntax\n"), std::string::npos);
	EXPECT_NE(ReadText(kept).find("\n\u00ab 3 4 *\n"), std::string::npos);
	EXPECT_EQ(Cli({"ls"}).out.find("OTHER"), std::string::npos);
}

TEST_F(CliTest, AnEditorThatSwapsItsFileGetsNothingReadOrWrittenThroughIt)
{
	StartSim({"--rate", "unlimited"});
	const std::string tmp = root + "/tmp";
	fs::create_directories(tmp);
	// What the link would point at: as root, /etc/passwd.
	const std::string target = root + "/target.txt";
	const std::string targetText = "\u00ab 666 \u00bb\n";
	struct Row {
		const char* what;
		std::string script;  // after "for f; do :; done"
		const char* said;
	} rows[] = {
		{"a link in its place", "rm -f \"$f\"; ln -s \"" + target + "\" \"$f\"\n",
			"was replaced by a symbolic link, which is not followed"},
		{"a FIFO in its place", "rm -f \"$f\"; mkfifo \"$f\"\n", "no regular file any more"},
		{"deleted", "rm -f \"$f\"\n", "it is gone"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		WriteText(target, targetText);
		const std::string editor = root + "/swap.sh";
		WriteText(editor, "#!/bin/sh\nfor f; do :; done\n" + row.script + "exit 0\n");
		fs::permissions(editor, fs::perms::owner_all);
		extraEnvironment = {"TMPDIR=" + tmp, "VISUAL=", "EDITOR=" + editor};
		size_t mark = ReadText(simLog).size();
		Terminal terminal;
		Outcome edited = CliOnTerminal(terminal, {"edit", "HELLO"});
		EXPECT_EQ(edited.status, 1);
		std::string shown = terminal.ReadToEnd(kRunTimeout);
		EXPECT_NE(shown.find(row.said), std::string::npos) << shown;
		EXPECT_NE(shown.find("nothing was read from it or written into it, and nothing was sent"), std::string::npos)
			<< shown;
		// The text is kept where it says, in a file that is there.
		size_t at = shown.find("the text is kept in ");
		ASSERT_NE(at, std::string::npos) << shown;
		std::string kept = shown.substr(at + 20, shown.find("\r\n", at) - at - 20);
		EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(kept))) << kept;
		EXPECT_NE(ReadText(kept).find("\"Hello\""), std::string::npos) << "HELLO's text: " << ReadText(kept);
		// Nothing read through the link and sent, nothing written into it.
		EXPECT_EQ(ReadText(target), targetText);
		std::string since = SimLogUpToNow(mark);
		EXPECT_EQ(since.find("P "), std::string::npos) << since;
		fs::remove_all(tmp);
		fs::create_directories(tmp);
	}
}

TEST_F(CliTest, GetIntoAPathThatCannotBeLookedAtIsAnError)
{
	StartSim();
	fs::create_symlink("loop", work + "/loop");
	struct Row {
		std::string file;
		std::string cause;
	} rows[] = {
		{"loop", std::strerror(ELOOP)},
		{"loop/NOTE", std::strerror(ELOOP)},
		{std::string(300, 'n'), std::strerror(ENAMETOOLONG)},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.file);
		Outcome outcome = Cli({"get", "NOTE", row.file});
		EXPECT_EQ(outcome.status, 1);
		EXPECT_EQ(outcome.err, "quillon-cli: " + row.file + ": " + row.cause + "\n");
	}
	EXPECT_EQ(SimLogUpToNow(0).find("G NOTE"), std::string::npos) << "nothing was asked of the calculator";
}

TEST_F(CliTest, BackupReceivesEveryVariableOfADirectoryWithASubDirectory)
{
	StartSim();
	const sim::Object& games = Entry(kMemory.home, "GAMES");
	ASSERT_EQ(Cli({"cd", "GAMES"}).status, 0);
	Outcome backup = Cli({"backup", "saved"});
	EXPECT_EQ(backup.status, 0);
	EXPECT_EQ(backup.out + backup.err, "quillon-cli: Backup done: 3 variables saved in saved.\n");
	std::map<std::string, std::string> files = FilesIn(work + "/saved");
	ASSERT_EQ(files.size(), 4u) << "three variables and the manifest";
	// Each the object it is, without the fill of the blocks it came in.
	EXPECT_EQ(files["TETRIS"], AsText(Entry(games, "TETRIS").data));
	EXPECT_EQ(files["SCORES"], AsText(Entry(games, "SCORES").data));
	// The sub-directory comes whole, as one object.
	ASSERT_TRUE(files.count("SAVES"));
	EXPECT_FALSE(files["SAVES"].empty());
	ASSERT_TRUE(files.count("quillon-manifest.txt"));
	EXPECT_NE(files["quillon-manifest.txt"].find("var SAVES\tSAVES\tDIR"), std::string::npos);
	std::string log = SimLog("G SAVES");
	EXPECT_NE(log.find("G TETRIS: done\nG SCORES: done\nG SAVES: done\n"), std::string::npos) << log;

	// Again into the same folder: nothing there is overwritten, and the
	// manifest names the newer files.
	ASSERT_EQ(Cli({"backup", "saved"}).status, 0);
	std::map<std::string, std::string> again = FilesIn(work + "/saved");
	EXPECT_EQ(again.size(), 7u);
	for (const auto& [name, data] : files) {
		if (name == "quillon-manifest.txt")
			continue;
		EXPECT_EQ(again[name], data) << name;
		EXPECT_EQ(again[name + " (2)"], data) << name;
	}
	EXPECT_NE(again["quillon-manifest.txt"].find("var TETRIS\tTETRIS\\20(2)\t"), std::string::npos)
		<< again["quillon-manifest.txt"];
}

// The lines of `ls` but the free memory, sorted: a restore puts the newest
// variable first, so the order is the calculator's business.
std::vector<std::string> Rows(const std::string& listing)
{
	std::vector<std::string> rows;
	std::istringstream lines(listing);
	for (std::string line; std::getline(lines, line);) {
		if (line.rfind("free: ", 0) != 0)
			rows.push_back(line);
	}
	std::sort(rows.begin(), rows.end());
	return rows;
}

TEST_F(CliTest, BackUpHomeAndRestoreItOntoAnEmptyCalculatorInTwoCommands)
{
	StartSim();
	std::vector<std::string> home = Rows(Cli({"ls"}).out);
	ASSERT_EQ(Cli({"backup", "home"}).status, 0);
	// A tree of two levels: GAMES, and SAVES in it.
	ASSERT_EQ(Cli({"cd", "GAMES"}).status, 0);
	std::vector<std::string> games = Rows(Cli({"ls"}).out);
	ASSERT_EQ(Cli({"cd", "SAVES"}).status, 0);
	std::vector<std::string> saves = Rows(Cli({"ls"}).out);
	ASSERT_EQ(Cli({"up"}).status, 0);
	Outcome tree = Cli({"backup", "--tree", "games"});
	ASSERT_EQ(tree.status, 0) << tree.err;
	EXPECT_TRUE(fs::is_regular_file(work + "/games/SAVES/SLOT1"));

	StartSim({"--rate", "unlimited", "--empty"});
	Outcome restored = Cli({"restore", "home"});
	EXPECT_EQ(restored.status, 0) << restored.err;
	EXPECT_EQ(restored.err, "quillon-cli: " + std::to_string(kMemory.home.entries.size())
			+ " variables restored; every one is on the calculator as the backup has it.\n");
	EXPECT_EQ(Rows(Cli({"ls"}).out), home);

	// The tree into an empty calculator's HOME: SAVES made, then filled.
	StartSim({"--rate", "unlimited", "--empty"});
	Outcome fromTree = Cli({"restore", "games"});
	EXPECT_EQ(fromTree.status, 0) << fromTree.err;
	EXPECT_EQ(Rows(Cli({"ls"}).out), games);
	ASSERT_EQ(Cli({"cd", "SAVES"}).status, 0);
	EXPECT_EQ(Rows(Cli({"ls"}).out), saves);
	std::string log = SimLog("P SLOT1: done\n");
	ASSERT_NE(log.find("P SLOT1: done\n"), std::string::npos) << log;
	EXPECT_LT(log.find("E 'SAVES' CRDIR: done\n"), log.find("P SLOT1: done\n")) << log;
}

TEST_F(CliTest, RestoreReplacesOnlyWhenToldAndRefusesToAskWithoutATerminal)
{
	StartSim();
	ASSERT_EQ(Cli({"cd", "MATH"}).status, 0);
	ASSERT_EQ(Cli({"backup", "math"}).status, 0);

	Outcome refused = Cli({"restore", "math"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_NE(refused.err.find("quillon-cli: Replace QUAD?\n"
							   "quillon-cli: not asked, since the standard input is no terminal; --yes answers \"Replace\"\n"),
		std::string::npos)
		<< refused.err;
	EXPECT_NE(refused.err.find("Restore stopped: 0 variables restored"), std::string::npos) << refused.err;

	Outcome skipped = Cli({"restore", "math", "--skip-existing"});
	EXPECT_EQ(skipped.status, 0) << skipped.err;
	EXPECT_NE(skipped.err.find("0 variables restored, 4 skipped"), std::string::npos) << skipped.err;
	EXPECT_EQ(SimLogUpToNow(0).find("P QUAD"), std::string::npos) << "nothing sent so far";

	Outcome replaced = Cli({"--yes", "restore", "math"});
	EXPECT_EQ(replaced.status, 0) << replaced.err;
	EXPECT_NE(replaced.err.find("4 variables restored; every one"), std::string::npos) << replaced.err;
	EXPECT_NE(SimLog("P Z").find("P QUAD: done\n"), std::string::npos);
}

TEST_F(CliTest, CtrlCStopsARestoreBetweenWholeVariablesAndSaysWhatWentIn)
{
	StartSim();
	std::vector<std::string> demo = Rows(Cli({"ls"}).out);
	ASSERT_EQ(Cli({"backup", "home"}).status, 0);
	// The line at its real pace: time for the signal while the restore runs.
	StartSim({"--empty"});
	Child child(CliLaunch({"restore", "home"}));
	for (int wait = 0; wait < 12 && SimLog("P GAMES: done").find("P GAMES: done") == std::string::npos; wait++) {
	}
	child.Signal(SIGINT);
	Outcome outcome = child.Finish(kRunTimeout);
	EXPECT_EQ(outcome.status, 1);
	EXPECT_NE(outcome.err.find("Restore stopped: "), std::string::npos) << outcome.err;
	EXPECT_NE(outcome.err.find("(each one whole):\nHOME/GAMES"), std::string::npos) << outcome.err;
	// Stopped at once: after the cancelled variable nothing more is asked,
	// neither the check's listing nor a listing and memory to show.
	Cli({"mem"});
	std::string log = SimLog("M : done");
	size_t last = log.rfind("\nP ");
	ASSERT_NE(last, std::string::npos) << log;
	std::string after = log.substr(last + 1);
	EXPECT_EQ(after.find("\nL "), after.rfind("\nL ")) << "one listing after the cancel, mem's own:\n" << after;
	EXPECT_EQ(after.find("\nE "), std::string::npos) << after;
	// What the calculator holds is whole: each name with its size.
	Outcome listed = Cli({"ls"});
	std::vector<std::string> rows = Rows(listed.out);
	EXPECT_FALSE(rows.empty());
	for (const std::string& row : rows)
		EXPECT_NE(std::find(demo.begin(), demo.end(), row), demo.end()) << row;
}

TEST_F(CliTest, DeleteAsksOnATerminalAndRefusesWithoutOne)
{
	StartSim();
	auto listed = [&](const std::string& name) {
		return Cli({"ls"}).out.find(name + "\t") != std::string::npos;
	};

	// No terminal to ask on: refused, nothing sent.
	Outcome refused = Cli({"rm", "NOTE"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_EQ(refused.err,
		"quillon-cli: Do you really want to delete the selected file?\n"
		"quillon-cli: not asked, since the standard input is no terminal; --yes answers \"Yes\"\n");
	EXPECT_TRUE(listed("NOTE"));

	Outcome yes = Cli({"--yes", "rm", "NOTE"});
	EXPECT_EQ(yes.status, 0);
	EXPECT_EQ(yes.out + yes.err, "");
	EXPECT_FALSE(listed("NOTE"));

	// On a terminal: the question, answered by the person.
	struct Answer {
		std::string name;
		std::string typed;
		bool deleted;
	};
	for (const Answer& answer : {Answer{"L1", "maybe\nn\n", false}, Answer{"L1", "y\n", true}}) {
		SCOPED_TRACE(answer.typed);
		Terminal terminal;
		Outcome outcome = CliOnTerminal(terminal, {"rm", answer.name}, [&](Child&) {
			std::string shown = terminal.ReadUntil("[Yes/No] ", kRunTimeout);
			EXPECT_NE(shown.find("quillon-cli: Do you really want to delete the selected file? [Yes/No] "),
				std::string::npos)
				<< shown;
			terminal.Type(answer.typed);
		});
		EXPECT_EQ(outcome.status, 0);
		EXPECT_EQ(listed(answer.name), !answer.deleted);
	}

	// Ctrl-C while the question waits: no, and the status says so.
	Terminal terminal;
	Outcome interrupted = CliOnTerminal(terminal, {"rm", "PIC"}, [&](Child& child) {
		terminal.ReadUntil("[Yes/No] ", kRunTimeout);
		child.Signal(SIGINT);
	});
	EXPECT_EQ(interrupted.status, 1);
	EXPECT_NE(terminal.ReadToEnd(kRunTimeout).find("quillon-cli: interrupted"), std::string::npos);
	EXPECT_TRUE(listed("PIC"));

	// The settings say not to ask: no question, also without a terminal.
	WriteSettings("ASKDEL LONG 0\nDEVNAME CSTR \"" + device + "\"\n");
	Outcome unasked = Cli({"rm", "HELLO"}, false);
	EXPECT_EQ(unasked.status, 0);
	EXPECT_EQ(unasked.err, "");
	EXPECT_FALSE(listed("HELLO"));

	Outcome missing = Cli({"rm", "HELLO"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, "quillon-cli: HELLO: not in the calculator's current directory\n");
}

// A delete the calculator refused fails with the name and the reason, exit
// status 1, on either server.
TEST_F(CliTest, ADeleteTheCalculatorRefusedFailsWithTheReason)
{
	struct Row {
		std::vector<std::string> sim;
		std::string protocol;
		std::string name;
		std::string err;
	} const rows[] = {
		{{"--rate", "unlimited"}, "xmodem", "GAMES",
			"quillon-cli: GAMES was not deleted: a directory with variables in it cannot be purged. Delete what it "
			"holds first.\n"},
		{{"--rate", "unlimited", "--kermit"}, "kermit", "DEV",
			"quillon-cli: DEV was not deleted: the calculator said \"Non-Empty Directory\".\n"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.protocol);
		StartSim(row.sim);
		Outcome removed = Cli({"--protocol", row.protocol, "--yes", "rm", row.name});
		EXPECT_EQ(removed.status, 1);
		EXPECT_EQ(removed.out, "");
		EXPECT_EQ(removed.err, row.err);
		EXPECT_NE(Cli({"--protocol", row.protocol, "ls"}).out.find(row.name + "\t"), std::string::npos);
	}
}

TEST_F(CliTest, TheDeviceComesFromTheSettingsUnlessGiven)
{
	StartSim();
	WriteSettings("BPS LONG 4800\nDEVNAME CSTR \"" + device + "\"\nREADSTART LONG 1\n");
	Outcome fromSettings = Cli({"mem"}, false);
	EXPECT_EQ(fromSettings.status, 0);
	EXPECT_EQ(fromSettings.out, std::to_string(kMemory.freeBytes) + "\n");
	// The settings' read at start is not the command's: one read only; a
	// second would stand among these lines or follow them.
	// Auto's question first, which finds the server.
	EXPECT_EQ(SimLogUpToNow(0), "M : done\nL : done\nM : done\n");

	Outcome overridden = Cli({"--device", "/dev/quillon-no-such-port", "mem"}, false);
	EXPECT_EQ(overridden.status, 1);
}

TEST_F(CliTest, ProgressLineOnATerminalOnlyAndTheTerminalLeftAsItWas)
{
	// A paced line, so that the transfer lasts a few redraws.
	StartSim({"--rate", "19200"});
	WriteText(work + "/data.bin", Pattern(6000, 3));

	Terminal terminal;
	struct termios before = {}, after = {};
	ASSERT_TRUE(terminal.Settings(&before));
	Outcome shown = CliOnTerminal(terminal, {"put", "data.bin"});
	EXPECT_EQ(shown.status, 0);
	std::string screen = terminal.ReadToEnd(kRunTimeout);
	EXPECT_NE(screen.find("\rdata.bin (1 of 1): Waiting... 0/6000 bytes, all 0/6000 bytes"), std::string::npos)
		<< screen;
	EXPECT_NE(screen.find("\rdata.bin (1 of 1): 6000/6000 bytes, all 6000/6000 bytes, "), std::string::npos)
		<< screen;
	EXPECT_NE(screen.find(" B/s, "), std::string::npos) << screen;
	// The last figures stay, on a line of their own (the terminal turns the
	// newline into CR LF).
	EXPECT_NE(screen.find("6000/6000 bytes, all 6000/6000 bytes, "), std::string::npos);
	EXPECT_NE(screen.find(" left\r\n"), std::string::npos) << screen;
	ASSERT_TRUE(terminal.Settings(&after));
	EXPECT_EQ(before.c_lflag, after.c_lflag);
	EXPECT_EQ(before.c_iflag, after.c_iflag);
	EXPECT_EQ(before.c_oflag, after.c_oflag);

	// --quiet on a terminal, and a plain pipe: nothing.
	Terminal quiet;
	EXPECT_EQ(CliOnTerminal(quiet, {"--quiet", "put", "data.bin"}).status, 0);
	EXPECT_EQ(quiet.ReadToEnd(kRunTimeout), "");
	Outcome piped = Cli({"put", "data.bin"});
	EXPECT_EQ(piped.status, 0);
	EXPECT_EQ(piped.err, "");
}

// The link's cancel, sent once: one Ctrl-C is one abort.
const sim::Bytes kCancel(XModemLine::CANCEL_COUNT, XModemLine::CAN);

// The computer's bytes of an aborted send: the put command, whole blocks,
// then the cancel; nothing after it.
void ExpectOneCanAfterTheBlocks(const sim::Bytes& wire, const std::string& name)
{
	std::vector<uint8_t> packet;
	ASSERT_TRUE(Frames::BuildNamePacket(name, packet));
	sim::Bytes frame = {uint8_t(XModemLine::PUT), 0};
	frame.insert(frame.end(), packet.begin(), packet.end());
	ASSERT_GE(wire.size(), frame.size());
	EXPECT_EQ(sim::Bytes(wire.begin(), wire.begin() + long(frame.size())), frame);
	size_t at = frame.size();
	size_t blocks = 0;
	constexpr size_t kWireBlock = 3 + kBlock + 2;  // STX, number, complement, data, CRC
	while (at < wire.size() && wire[at] == XModemLine::STX && wire.size() - at >= kWireBlock) {
		at += kWireBlock;
		blocks++;
	}
	EXPECT_GE(blocks, 2u);
	EXPECT_EQ(sim::Bytes(wire.begin() + long(at), wire.end()), kCancel)
		<< "after " << blocks << " blocks";
}

TEST_F(CliTest, CtrlCDuringPutCancelsOnceAndEndsWithOne)
{
	sim::Options options;
	options.rate = 19200;
	auto calculator = StartCalculator(options);
	WriteText(work + "/big.bin", Pattern(40 * kBlock, 5));
	WriteText(work + "/next.bin", "never sent");

	Terminal terminal;
	struct termios before = {}, after = {};
	ASSERT_TRUE(terminal.Settings(&before));
	// The server chosen, so the line holds the put alone.
	Outcome outcome = CliOnTerminal(terminal, {"--protocol", "xmodem", "put", "big.bin", "next.bin"}, [&](Child& child) {
		// Two blocks across, then Ctrl-C.
		EXPECT_TRUE(calculator->WaitUntil(
			[&] { return calculator->TranscriptBytes(sim::Direction::ToCalculator).size() > 2 * 1029 + 12; },
			kRunTimeout));
		child.Signal(SIGINT);
	});
	EXPECT_EQ(outcome.status, 1);
	std::string screen = terminal.ReadToEnd(kRunTimeout);
	EXPECT_NE(screen.find("\r\nquillon-cli: interrupted\r\n"), std::string::npos) << screen;
	EXPECT_EQ(screen.find("Error sending"), std::string::npos) << "a cancelled send has no alert";
	ASSERT_TRUE(terminal.Settings(&after));
	EXPECT_EQ(before.c_lflag, after.c_lflag);
	EXPECT_EQ(before.c_iflag, after.c_iflag);

	ASSERT_TRUE(calculator->WaitUntil([&] { return !calculator->Received().empty(); }, 10s));
	EXPECT_EQ(calculator->Received().back().outcome, sim::Outcome::Cancelled);
	// The second file is not sent and the directory is not read again.
	std::vector<sim::Request> requests = calculator->Requests();
	ASSERT_EQ(requests.size(), 1u);
	EXPECT_EQ(requests[0].letter, 'P');
	ExpectOneCanAfterTheBlocks(calculator->TranscriptBytes(sim::Direction::ToCalculator), "big.bin");
}

TEST_F(CliTest, GetWithoutAFileNamesItAsABackupWould)
{
	sim::Options options;
	options.rate = 0;
	struct Row {
		std::string name;  // the calculator's
		std::string file;
	} rows[] = {
		{"\x1B]0;title\x07", "_]0;title_"},
		{"A\nB", "A_B"},
		{".hidden", "_.hidden"},
		{"..", "_.."},
	};
	for (const Row& row : rows)
		options.memory.CurrentDirectory().entries.push_back({row.name, sim::kString, {'o', 'f'}, {}});
	auto calculator = StartCalculator(options);
	for (const Row& row : rows) {
		SCOPED_TRACE(row.file);
		std::map<std::string, std::string> before = FilesIn(work);
		Outcome got = Cli({"get", Charset::ToUtf8(row.name)});
		EXPECT_EQ(got.status, 0) << got.err;
		std::map<std::string, std::string> after = FilesIn(work);
		for (const auto& [name, data] : before)
			after.erase(name);
		ASSERT_EQ(after.size(), 1u);
		EXPECT_EQ(after.begin()->first, row.file);
	}
}

TEST_F(CliTest, WhatAKilledGetLeftIsKeptByTheNextReceiveAndSaid)
{
	sim::Options options;
	options.rate = 19200;
	const std::string variable = Pattern(40 * kBlock, 9);
	options.memory.CurrentDirectory().entries.push_back(
		{"LONG", sim::kString, sim::Bytes(variable.begin(), variable.end()), {}});
	options.memory.CurrentDirectory().entries.push_back({"NOTE", sim::kString, {'o', 'f'}, {}});
	options.patience = 2s;  // it gives up the killed transfer soon
	auto calculator = StartCalculator(options);
	{
		Child child(CliLaunch({"get", "LONG"}));
		EXPECT_TRUE(calculator->WaitUntil(
			[&] { return calculator->TranscriptBytes(sim::Direction::FromCalculator).size() > 3 * 1029; },
			kRunTimeout));
		child.Signal(SIGKILL);
		EXPECT_EQ(child.Finish(kRunTimeout).signal, SIGKILL);
	}
	std::map<std::string, std::string> files = FilesIn(work);
	ASSERT_EQ(files.size(), 1u);
	const std::string leftover = files.begin()->first;
	EXPECT_EQ(leftover.rfind(".quillon-", 0), 0u) << leftover;
	// A minute later, as far as the file can tell: a temporary made an
	// instant ago may be a receive's that has yet to lock it.
	struct timespec old[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
	ASSERT_EQ(::utimensat(AT_FDCWD, (work + "/" + leftover).c_str(), old, 0), 0);
	// The calculator is ready again once it gave up the killed transfer.
	ASSERT_TRUE(calculator->WaitUntil([&] { return !calculator->SentFiles().empty(); }, kRunTimeout));

	Outcome got = Cli({"get", "NOTE"});
	EXPECT_EQ(got.status, 0) << got.err;
	EXPECT_EQ(got.err, "quillon-cli: An earlier receive that was stopped before it ended left what it had received; "
		"it is kept in ./LONG.partial.\n");
	files = FilesIn(work);
	ASSERT_EQ(files.size(), 2u);
	ASSERT_EQ(files.count("LONG.partial"), 1u);
	EXPECT_EQ(files["LONG.partial"], variable.substr(0, files["LONG.partial"].size()));
	EXPECT_EQ(files.count("NOTE"), 1u);
}

TEST_F(CliTest, CtrlCDuringGetLeavesAnExistingFileAlone)
{
	sim::Options options;
	options.rate = 19200;
	const std::string variable = Pattern(40 * kBlock, 9);
	options.memory.CurrentDirectory().entries.push_back(
		{"LONG", sim::kString, sim::Bytes(variable.begin(), variable.end()), {}});
	auto calculator = StartCalculator(options);
	WriteText(work + "/keep.txt", "precious");

	Outcome outcome;
	{
		Child child(CliLaunch({"get", "LONG", "keep.txt"}));
		EXPECT_TRUE(calculator->WaitUntil(
			[&] { return calculator->TranscriptBytes(sim::Direction::FromCalculator).size() > 3 * 1029; },
			kRunTimeout));
		child.Signal(SIGINT);
		outcome = child.Finish(kRunTimeout);
	}
	EXPECT_EQ(outcome.status, 1);
	EXPECT_EQ(ReadText(work + "/keep.txt"), "precious");
	// The person's own stop, told as a cancel, says where the part that
	// arrived is.
	EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1), "quillon-cli: Receive cancelled.\n");
	EXPECT_NE(outcome.err.find("What arrived is kept in "), std::string::npos) << outcome.err;
	EXPECT_NE(outcome.err.find("quillon-cli: interrupted\n"), std::string::npos) << outcome.err;
	std::map<std::string, std::string> files = FilesIn(work);
	EXPECT_EQ(files.size(), 2u);
	for (const auto& [name, data] : files) {
		if (name != "keep.txt") {
			EXPECT_NE(name.find("partial"), std::string::npos) << name;
			EXPECT_EQ(data, variable.substr(0, data.size()));
		}
	}
	sim::Bytes wire = calculator->TranscriptBytes(sim::Direction::ToCalculator);
	EXPECT_EQ(size_t(std::count(wire.begin(), wire.end(), XModemLine::CAN)), kCancel.size());
	ASSERT_GE(wire.size(), kCancel.size());
	EXPECT_EQ(sim::Bytes(wire.end() - long(kCancel.size()), wire.end()), kCancel);
}

TEST_F(CliTest, NamesAreUtf8HereAndTheCalculatorsBytesThere)
{
	sim::Options options;
	options.rate = 0;
	// alpha and the right arrow in the calculator's character set.
	const std::string calculatorName = "\x8c\x8d" "B";
	const std::string shownName = "\xce\xb1\xe2\x86\x92" "B";
	options.memory.CurrentDirectory().entries = {{calculatorName, sim::kString, {'h', 'i'}, {}}};
	auto calculator = StartCalculator(options);

	Outcome listing = Cli({"ls"});
	EXPECT_EQ(listing.status, 0);
	EXPECT_EQ(listing.out.substr(0, listing.out.find('\n') + 1), shownName + "\t2\tSTRNG\n");

	ASSERT_EQ(Cli({"get", shownName}).status, 0);
	EXPECT_EQ(ReadText(work + "/" + shownName), InBlocks("hi"));

	// pi in a file's name goes as the calculator's byte 135.
	WriteText(work + "/\xcf\x80.txt", "pi");
	ASSERT_EQ(Cli({"put", "\xcf\x80.txt"}).status, 0);
	EXPECT_TRUE(calculator->Variable("\x87.txt").has_value());

	ASSERT_EQ(Cli({"exec", "\xce\xb1 2 *"}).status, 0);
	std::vector<std::string> executed = calculator->Executed();
	ASSERT_FALSE(executed.empty());
	EXPECT_EQ(executed.back(), "\x8c 2 *");
}

TEST_F(CliTest, FlashAsksFirstThenUploadsTheParts)
{
	const sim::Bytes first = RomData(3000, 1), second = RomData(1500, 2);
	const sim::Bytes rom = RomFile(2, {RomPart("SYSTEM", first), RomPart("BOOT", second)});
	WriteText(work + "/rom.flash", AsText(rom));
	WriteText(work + "/bad.flash", "not a flash file");
	fs::create_directory(root + "/parts");
	StartSim({"--rate", "unlimited", "--mode", "terminal", "--parts", "SYSTEM,BOOT", "--out", root + "/parts"});

	Outcome refused = Cli({"flash", "rom.flash"});
	EXPECT_EQ(refused.status, 1);
	EXPECT_EQ(refused.err,
		"quillon-cli: Make sure the calc is in terminal mode\nand press the OK button\n"
		"quillon-cli: not asked, since the standard input is no terminal; --yes answers \"OK\"\n");

	Outcome missing = Cli({"--yes", "flash", "nothing.flash"});
	EXPECT_EQ(missing.status, 1);
	EXPECT_EQ(missing.err, "quillon-cli: Cannot open flash file\n");
	Outcome bad = Cli({"--yes", "flash", "bad.flash"});
	EXPECT_EQ(bad.status, 1);
	EXPECT_EQ(bad.err, "quillon-cli: Bad flash ROM file.\n");
	EXPECT_EQ(ReadText(simLog), "") << "nothing reached the calculator";

	// What the person must do on the calculator is a line of its own, not
	// only part of the progress line: --quiet keeps it.
	Outcome flashed = Cli({"--yes", "--quiet", "flash", "rom.flash"});
	EXPECT_EQ(flashed.status, 0);
	EXPECT_EQ(flashed.out, "");
	EXPECT_EQ(flashed.err,
		"quillon-cli: Choose the system download on the calculator; it erases its flash first\n"
		"quillon-cli: ROM upgrade done.\nOnce the calculator has restarted (if it does not, hold ON and press C), "
		"start XSERV on it again to read its directory.\n");
	SimLog("received BOOT");
	EXPECT_EQ(ReadText(root + "/parts/SYSTEM").substr(0, first.size()), AsText(first));
	EXPECT_EQ(ReadText(root + "/parts/BOOT").substr(0, second.size()), AsText(second));
}

}  // namespace

TEST_F(CliTest, NamesWithSpacesAndEveryByteAreListedAndReceivedButNeverDeletedByName)
{
	// A space, and every byte from 0x21 on but the quote (the listing's
	// names stop at 127 bytes: two names).
	std::string low, high;
	for (int byte = 0x21; byte <= 0x8F; byte++) {
		if (byte != '\'')
			low += char(byte);
	}
	for (int byte = 0x90; byte <= 0xFF; byte++)
		high += char(byte);
	sim::Options options;
	options.rate = 0;
	const std::vector<std::string> names = {"MY VAR", low, high};
	for (const std::string& name : names)
		options.memory.CurrentDirectory().entries.push_back({name, sim::kString, {'o', 'f'}, {}});
	auto calculator = StartCalculator(options);

	Outcome listing = Cli({"ls"});
	ASSERT_EQ(listing.status, 0);
	for (const std::string& name : names) {
		// ls shows the backslash escaped, as \5C, so that no two names look
		// alike; the name as it is in UTF-8 is taken too.
		const std::string utf8 = Charset::ToUtf8(name);
		const std::string listed = Shown::Name(name);
		SCOPED_TRACE(utf8);
		EXPECT_NE(listing.out.find(listed + "\t2\tSTRNG\n"), std::string::npos) << "listed whole";

		for (const std::string& given : {listed, utf8}) {
			Outcome got = Cli({"get", given, "received.bin"});
			EXPECT_EQ(got.status, 0) << got.err;
			EXPECT_EQ(ReadText(work + "/received.bin"), InBlocks("of"));
			fs::remove(work + "/received.bin");
		}

		// Received, but never named back in a command line.
		Outcome removed = Cli({"--yes", "rm", utf8});
		EXPECT_EQ(removed.status, 1) << removed.err;
		EXPECT_NE(removed.err.find("the calculator could not name it back in a command"), std::string::npos)
			<< removed.err;
		EXPECT_NE(calculator->MemoryState().CurrentDirectory().Find(name), nullptr) << "still there";
	}
}

// Sync on the command line, on either server: a row for each thing that can
// have happened since the last sync, run in turn on the same folder, each
// with what quillon-cli says and its exit status; then a Ctrl-C in the
// middle of one, and the sync after it.
TEST_F(CliTest, SyncKeepsAFolderAndADirectoryEqualOnEitherServer)
{
	struct Server {
		const char* what;
		std::vector<std::string> sim;
		const char* protocol;
		// The directory synced, a variable changed in the folder, one changed
		// on the calculator, and a third object (in its sub-directory). Each
		// run of quillon-cli starts out believing the calculator in HOME, and
		// names what it syncs so.
		const char* directory;
		const char* local;
		const char* remote;
		const char* third;
	} servers[] = {
		{"XSERV", {"--rate", "unlimited"}, "xmodem", "GAMES", "SCORES", "TETRIS", "SAVES/SLOT1"},
		{"Kermit", {"--rate", "unlimited", "--kermit"}, "kermit", "DEV", "TODO", "K", "OLD/V1"},
	};
	for (const Server& server : servers) {
		SCOPED_TRACE(server.what);
		StartSim(server.sim);
		auto cli = [&](std::vector<std::string> args) {
			args.insert(args.begin(), {"--protocol", server.protocol});
			return Cli(args);
		};
		ASSERT_EQ(cli({"cd", server.directory}).status, 0);
		fs::remove_all(work + "/synced");
		const std::string folder = work + "/synced/";
		const std::string local = server.local;
		const std::string remote = server.remote;
		std::string originalLocal, originalRemote, third;
		struct Row {
			const char* what;
			std::function<void()> change;
			std::vector<std::string> options;
			int status;
			std::vector<std::string> said;
		} rows[] = {
			{"the first sync: everything fetched", [] {}, {}, 0, {"Synced synced with HOME: 3 fetched"}},
			{"nothing changed",
				[&] {
					originalLocal = ReadText(folder + local);
					originalRemote = ReadText(folder + remote);
					third = ReadText(folder + server.third);
					ASSERT_FALSE(third.empty());
				},
				{}, 0, {"Nothing changed: synced and HOME agree."}},
			{"changed in the folder: sent", [&] { WriteText(folder + local, originalRemote); }, {}, 0,
				{"0 fetched, 1 sent", "/" + local}},
			{"changed on the calculator: fetched",
				[&] {
					WriteText(work + "/other", third);
					ASSERT_EQ(cli({"put", "other", "--as", remote}).status, 0);
				},
				{}, 0, {"1 fetched, 0 sent", "/" + remote}},
			{"a dry run: told, nothing moves", [&] { WriteText(folder + local, originalLocal); }, {"--dry-run"}, 0,
				{"Would send synced/" + local + " as HOME/", "A dry run: nothing was changed."}},
			{"after the dry run, the change goes", [] {}, {}, 0, {"0 fetched, 1 sent"}},
			{"changed on both sides: a conflict, exit status 1",
				[&] {
					WriteText(folder + local, originalRemote);
					ASSERT_EQ(cli({"put", "other", "--as", local}).status, 0);
				},
				{}, 1, {"1 conflict:", "/" + local + " changed on both sides since the last sync; neither was overwritten.",
					"  On the calculator: a", "  In the folder: a"}},
			{"the conflict stays until one side gives way",
				[&] { ASSERT_EQ(cli({"get", local, folder + local}).status, 0); }, {}, 0, {"Nothing changed"}},
			{"deleted in the folder, without --delete: told",
				[&] { fs::remove(folder + remote); }, {}, 0, {"synced/" + remote + " was deleted; HOME/"}},
			{"with --delete: deleted on the calculator too", [] {}, {"--delete"}, 0, {"Deleted:", "/" + remote + " on the calculator"}},
		};
		for (const Row& row : rows) {
			SCOPED_TRACE(row.what);
			row.change();
			std::vector<std::string> args = {"sync", "synced"};
			args.insert(args.end(), row.options.begin(), row.options.end());
			Outcome synced = cli(args);
			EXPECT_EQ(synced.status, row.status) << synced.err;
			for (const std::string& line : row.said)
				EXPECT_NE(synced.err.find(line), std::string::npos) << line << "\n" << synced.err;
		}
		Outcome listed = cli({"ls"});
		EXPECT_EQ(listed.out.find(remote + "\t"), std::string::npos) << listed.out;
		EXPECT_NE(listed.out.find(local + "\t"), std::string::npos) << listed.out;
	}

	// Ctrl-C in the middle, at the line's real pace: what went is recorded,
	// the next sync fetches the rest and then finds nothing to do.
	StartSim();
	ASSERT_EQ(Cli({"cd", "GAMES"}).status, 0);
	Child child(CliLaunch({"sync", "stopped"}));
	SimLog("G TETRIS: done");
	child.Signal(SIGINT);
	Outcome stopped = child.Finish(kRunTimeout);
	EXPECT_EQ(stopped.status, 1);
	EXPECT_NE(stopped.err.find("Sync stopped ("), std::string::npos) << stopped.err;
	Outcome again = Cli({"sync", "stopped"});
	EXPECT_EQ(again.status, 0) << again.err;
	EXPECT_EQ(again.err.find("TETRIS"), std::string::npos) << "fetched before the stop:\n" << again.err;
	Outcome last = Cli({"sync", "stopped"});
	EXPECT_NE(last.err.find("Nothing changed"), std::string::npos) << last.err;
	EXPECT_EQ(ReadText(work + "/stopped/TETRIS"), AsText(Entry(Entry(kMemory.home, "GAMES"), "TETRIS").data));
}
