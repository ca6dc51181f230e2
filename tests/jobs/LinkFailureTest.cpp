// SPDX-License-Identifier: GPL-3.0-or-later
// Every way a link's call can fail, made on purpose by a link double and
// carried through the jobs that move files (send, receive, backup, restore)
// and those that run a command, as each front end words it: the desktop
// program's alerts and quillon-cli's lines on standard error say the same
// cause. The person's own stop ends each job as cancelled, with no error.
#include "tests/support/LinkDouble.h"
#include "tests/support/RecordingFrontEnd.h"
#include "tests/support/TestFiles.h"

#include "cli/TerminalFrontEnd.h"
#include "jobs/Jobs.h"
#include "objects/Object.h"
#include "objects/TextForm.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Op = LinkDouble::Op;
using apptest::Pattern;
using apptest::TempDir;
using apptest::WriteFile;

// What standard error receives while it lives.
class StderrCapture {
public:
	StderrCapture()
	{
		std::fflush(stderr);
		fSaved = ::dup(STDERR_FILENO);
		fFile = std::tmpfile();
		::dup2(::fileno(fFile), STDERR_FILENO);
	}
	~StderrCapture()
	{
		::dup2(fSaved, STDERR_FILENO);
		::close(fSaved);
		std::fclose(fFile);
	}
	std::string Text()
	{
		std::fflush(stderr);
		std::string text;
		std::rewind(fFile);
		char buffer[4096];
		while (size_t got = std::fread(buffer, 1, sizeof buffer, fFile))
			text.append(buffer, got);
		return text;
	}

private:
	int fSaved = -1;
	FILE* fFile = nullptr;
};

DirEntry Program(const std::string& name)
{
	DirEntry entry;
	entry.name = name;
	entry.kind = ObjectKind::Program;
	entry.kindBytes = 0x2D9D;
	return entry;
}

// A job run through a double, and what a front end made of it: every text
// it showed, the outcome's last.
struct Told {
	JobStatus status = JobStatus::Done;
	std::string text;
};

using Job = std::function<Outcome(Jobs&, const TempDir&)>;

struct JobRow {
	const char* name;
	Op op;
	Job run;
};

// The folder holds the file A, the calculator the program A.
const JobRow kTransfers[] = {
	{"send", Op::Put,
		[](Jobs& jobs, const TempDir& files) {
			Jobs::SendInput input;
			input.files = {files.File("A")};
			input.text = Jobs::TextMode::Raw;
			return Outcome(jobs.Send(input));
		}},
	{"receive", Op::Get,
		[](Jobs& jobs, const TempDir& files) {
			Jobs::ReceiveInput input;
			input.items = {Program("A")};
			input.directory = files.Path();
			input.name = "got";
			return jobs.Receive(input);
		}},
	{"receive of several", Op::Get,
		[](Jobs& jobs, const TempDir& files) {
			Jobs::ReceiveInput input;
			input.items = {Program("A"), Program("B")};
			input.directory = files.File("into");
			::mkdir(input.directory.c_str(), 0755);
			return jobs.Receive(input);
		}},
	{"backup", Op::Get,
		[](Jobs& jobs, const TempDir& files) {
			BackupJobs::BackupInput input;
			input.folder = files.File("backup");
			return jobs.Backup(input);
		}},
	{"restore", Op::Put,
		[](Jobs& jobs, const TempDir& files) {
			BackupJobs::RestoreInput input;
			input.folder = files.File("restore");
			input.existing = BackupJobs::RestoreInput::Existing::Replace;
			return jobs.Restore(input, false);
		}},
};

class LinkFailureTest : public ::testing::Test {
protected:
	void SetUp() override
	{
		Clock::SetSpeedup(100);
		WriteFile(files.File("A"), Pattern(300, 1));
		::mkdir(files.File("restore").c_str(), 0755);
		WriteFile(files.File("restore") + "/A", Pattern(300, 2));
	}
	void TearDown() override { Clock::SetSpeedup(1); }

	// `script` readies the double; the job runs once under each front end.
	std::unique_ptr<LinkDouble> Double(const std::function<void(LinkDouble&)>& script, bool kermit)
	{
		auto link = std::make_unique<LinkDouble>(kermit);
		link->Hold(Program("A"), Pattern(300, 3));
		link->Hold(Program("B"), Pattern(200, 4));
		script(*link);
		return link;
	}

	Told OnDesktop(const Job& job, const std::function<void(LinkDouble&)>& script, bool kermit = false)
	{
		RecordingFrontEnd fe;
		Jobs jobs(fe);
		jobs.UseLink(Double(script, kermit), kermit ? ServerProtocol::Kermit : ServerProtocol::XModem);
		Outcome outcome = job(jobs, files);
		if (outcome.Told())
			fe.Report(outcome.Done() ? AlertKind::Info : AlertKind::Warning, outcome.text, outcome.concern);
		EXPECT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		Told told{outcome.status, {}};
		for (const std::string& line : fe.AlertLines())
			told.text += line + "\n";
		return told;
	}

	Told OnTerminal(const Job& job, const std::function<void(LinkDouble&)>& script, bool kermit = false)
	{
		StderrCapture captured;
		Outcome outcome;
		{
			TerminalFrontEnd terminal(TerminalFrontEnd::Config{true, false, false});
			Jobs jobs(terminal);
			jobs.UseLink(Double(script, kermit), kermit ? ServerProtocol::Kermit : ServerProtocol::XModem);
			outcome = job(jobs, files);
			if (outcome.Told())
				terminal.Report(outcome.Done() ? AlertKind::Info : AlertKind::Warning, outcome.text, outcome.concern);
			terminal.Settle();
		}
		return {outcome.status, captured.Text()};
	}

	TempDir files;
};

struct FailureRow {
	LinkFailure failure;
	// The cause both front ends give, after the job's own first words.
	const char* cause;
};

LinkFailure DamagedHere()
{
	LinkFailure failure(LinkResult::RETRIES_EXHAUSTED);
	failure.damagedHere = true;
	return failure;
}

LinkFailure WrongParity(LinkResult code, LineParity parity, bool damagedHere = false)
{
	LinkFailure failure(code);
	failure.parityFailed = parity;
	failure.damagedHere = damagedHere;
	return failure;
}

const FailureRow kFailures[] = {
	{LinkResult::NO_ANSWER, "the calculator did not answer"},
	{LinkResult::RETRIES_EXHAUSTED, "the calculator kept refusing it"},
	// This side asked again for what came damaged: no refusal of the
	// calculator's.
	{DamagedHere(), "what the calculator sent kept arriving damaged"},
	// Bytes of the wrong parity came: that is named, whoever gave up.
	{WrongParity(LinkResult::RETRIES_EXHAUSTED, LineParity::Space, true),
		"what the calculator sent does not have the space parity set here; set the same parity on both sides"},
	{WrongParity(LinkResult::NO_ANSWER, LineParity::Mark),
		"what the calculator sent does not have the mark parity set here; set the same parity on both sides"},
	{{LinkResult::CANCELLED, "", true}, "the calculator cancelled the transfer"},
	{LinkResult::LINE_CLOSED, "the calculator's line was closed"},
	{LinkResult::PORT_FAILED, "the serial port did not take what was written to it"},
	{LinkResult::NAME_TOO_LONG, "the name is longer than the calculator takes"},
	{LinkResult::STREAM_ERROR, "the file could not be read or written"},
	{{LinkResult::PEER_ERROR, "No Room to Save"}, "the calculator said \"No Room to Save\""},
	{LinkResult::PEER_ERROR, "the calculator refused it"},
	{{LinkResult::COMMAND_FAILED, "Bad Argument Type"}, "the calculator said \"Bad Argument Type\""},
	{LinkResult::BAD_REPLY, "the calculator's answer made no sense"},
	// A get answered with a second file. (A send the calculator stopped
	// receiving says what went and what did not, in a text of its own.)
	{LinkResult::SEVERAL_FILES, "the calculator sent more than one file for this name"},
	// The calculator's words in its own characters, shown in UTF-8.
	{{LinkResult::PEER_ERROR, "Can\x8Dt"}, "the calculator said \"Can\xE2\x86\x92t\""},
};

TEST_F(LinkFailureTest, EveryFailureOfATransferIsWordedAlikeByEveryJobInBothFrontEnds)
{
	for (const JobRow& job : kTransfers) {
		for (const FailureRow& row : kFailures) {
			SCOPED_TRACE(std::string(job.name) + ": " + row.cause);
			auto script = [&](LinkDouble& link) { link.Fail(job.op, row.failure, "A", 100); };
			for (const Told& told : {OnDesktop(job.run, script), OnTerminal(job.run, script)}) {
				EXPECT_EQ(told.status, JobStatus::Failed);
				EXPECT_NE(told.text.find(std::string(": ") + row.cause), std::string::npos) << told.text;
				EXPECT_EQ(told.text.find("error "), std::string::npos) << told.text;
			}
		}
	}
}

TEST_F(LinkFailureTest, ARestoreTheKermitServerRefusesSaysTheCalculatorsWords)
{
	auto script = [](LinkDouble& link) { link.Fail(Op::Put, {LinkResult::PEER_ERROR, "Insufficient Memory"}, "A"); };
	const Job& restore = kTransfers[4].run;
	for (const Told& told : {OnDesktop(restore, script, true), OnTerminal(restore, script, true)}) {
		EXPECT_EQ(told.status, JobStatus::Failed);
		EXPECT_NE(told.text.find("Error sending HOME/A: the calculator said \"Insufficient Memory\"."), std::string::npos)
			<< told.text;
	}
}

// A receive says how far the file came; it was the person's doing.
TEST_F(LinkFailureTest, ThePersonsStopInsideATransferCancelsEachJobWithoutAnError)
{
	for (const JobRow& job : kTransfers) {
		SCOPED_TRACE(job.name);
		RecordingFrontEnd fe;
		Jobs jobs(fe);
		auto link = Double([](LinkDouble&) {}, false);
		link->During(job.op, [&] { fe.ProgressWindows().back().progress->Abort(); });
		jobs.UseLink(std::move(link), ServerProtocol::XModem);
		Outcome outcome = job.run(jobs, files);
		EXPECT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		EXPECT_EQ(outcome.status, JobStatus::Cancelled) << outcome.text;
		for (const std::string& line : fe.AlertLines()) {
			if (line.find("Error") != std::string::npos) {
				EXPECT_NE(line.find(": the transfer was aborted."), std::string::npos) << line;
			}
			EXPECT_EQ(line.find("the calculator"), std::string::npos) << line;
		}
	}
}

// A command the calculator refuses, with its words and without.
TEST_F(LinkFailureTest, ARefusedCommandSaysTheCalculatorsWordsWhereItGaveThem)
{
	struct Row {
		const char* name;
		Job run;
		LinkFailure failure;
		// The job's first line, and the words' line when it gave any.
		const char* first;
		const char* said;
	};
	auto execute = [](Jobs& jobs, const TempDir&) { return Outcome(jobs.Execute("1 0 /")); };
	auto enter = [](Jobs& jobs, const TempDir&) {
		DirEntry games = Program("GAMES");
		games.kind = ObjectKind::Directory;
		return jobs.EnterDir(games);
	};
	const Row rows[] = {
		{"execute", execute, {LinkResult::COMMAND_FAILED, "/ Error: Infinite Result"}, "Command execution failed!",
			"\nThe calculator said: / Error: Infinite Result"},
		{"execute, no words", execute, LinkResult::NOT_ACKNOWLEDGED, "Command execution failed!", nullptr},
		{"enter", enter, {LinkResult::PEER_ERROR, "Undefined Name"}, "Could not enter the directory GAMES.",
			"it is still in the directory shown.\nThe calculator said: Undefined Name"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		auto script = [&](LinkDouble& link) { link.Fail(Op::Run, row.failure); };
		Told desktop = OnDesktop(row.run, script, true);
		Told terminal = OnTerminal(row.run, script, true);
		EXPECT_EQ(desktop.status, JobStatus::Failed);
		EXPECT_EQ(desktop.text.rfind(row.first, 0), 0u) << desktop.text;
		EXPECT_EQ(terminal.text.rfind(std::string("quillon-cli: ") + row.first, 0), 0u) << terminal.text;
		for (const std::string& text : {desktop.text, terminal.text}) {
			if (row.said) {
				EXPECT_NE(text.find(row.said), std::string::npos) << text;
			} else {
				EXPECT_EQ(text.find("The calculator said"), std::string::npos) << text;
			}
		}
	}
}

// A calculator that does not answer is told to start its server; where the
// link checks a parity set here, a parity the calculator does not use is
// named as the other likely cause, and nowhere else.
TEST_F(LinkFailureTest, ASilentCalculatorIsAskedOfItsParityOnlyWhereTheLinkChecksOne)
{
	struct Row {
		const char* name;
		bool kermit;
		LineParity parity;
		bool hint;
	} rows[] = {
		{"a Kermit line of even parity", true, LineParity::Even, true},
		{"a Kermit line of none", true, LineParity::None, false},
		{"XSERV, with a parity set for Kermit", false, LineParity::Even, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		RecordingFrontEnd fe;
		Jobs jobs(fe);
		jobs.SetLineParity(row.parity);
		auto link = std::make_unique<LinkDouble>(row.kermit);
		link->Fail(Op::List, LinkResult::NO_ANSWER);
		jobs.UseLink(std::move(link), row.kermit ? ServerProtocol::Kermit : ServerProtocol::XModem);
		jobs.ReadDir();
		EXPECT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		std::string said;
		for (const std::string& line : fe.AlertLines())
			said += line + "\n";
		EXPECT_NE(said.find(row.kermit ? "Kermit server is running" : "XSERV mode"), std::string::npos) << said;
		EXPECT_EQ(said.find("If it is, check the parity: even is set here") != std::string::npos, row.hint) << said;
	}
}

// A sync deletes a variable on the calculator by way of the stack, its
// name and then PURGE: after a name the calculator refused, PURGE would
// delete whatever name was on the stack before, so none goes.
TEST_F(LinkFailureTest, ASyncDeletesOnTheCalculatorOnlyAfterTheNameWent)
{
	const std::vector<uint8_t> file = TextForm::StringFile("hello");
	DirEntry variable;
	variable.name = "S";
	variable.kind = ObjectKind::String;
	variable.size = int32_t(file.size());
	variable.checksum = objects::ParseFile(file)->checksum;
	struct Row {
		const char* name;
		std::optional<LinkFailure> nameFails;
		bool purged;
	} rows[] = {
		{"the name went: PURGE follows", std::nullopt, true},
		{"the name refused, with words", LinkFailure(LinkResult::PEER_ERROR, "Undefined Name"), false},
		{"the name not taken", LinkFailure(LinkResult::NOT_ACKNOWLEDGED), false},
	};
	int folders = 0;
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		RecordingFrontEnd fe;
		Jobs jobs(fe);
		auto link = std::make_unique<LinkDouble>(true);
		link->Hold(variable, file);
		LinkDouble& calculator = *link;
		jobs.UseLink(std::move(link), ServerProtocol::Kermit);
		BackupJobs::SyncInput input;
		input.folder = files.File("sync" + std::to_string(folders++));
		ASSERT_TRUE(jobs.Sync(input).Done());
		ASSERT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		ASSERT_EQ(::unlink((input.folder + "/S").c_str()), 0);
		if (row.nameFails)
			calculator.Fail(Op::Run, *row.nameFails);
		input.deleteMissing = true;
		Outcome outcome = jobs.Sync(input);
		EXPECT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		const std::vector<std::string> lines = calculator.NamesOf(Op::Run);
		EXPECT_EQ(std::count(lines.begin(), lines.end(), "'S'"), 1);
		EXPECT_EQ(std::count(lines.begin(), lines.end(), "PURGE"), row.purged ? 1 : 0);
		std::string said = outcome.text;
		for (const std::string& line : fe.AlertLines())
			said += line;
		EXPECT_EQ(said.find("Could not delete HOME/S on the calculator") != std::string::npos, !row.purged) << said;
	}
}

}  // namespace


namespace {

// A receive checks what arrived against the checksum of the row it was
// chosen by, with no listing read for it; only a difference has the
// directory read once more, since the variable may have changed since its
// row was read: what the calculator lists now decides. A row read before
// the link knew its listing's byte order may hold the checksum either way
// round.
TEST_F(LinkFailureTest, AReceiveChecksTheRowsOwnChecksumAndReadsTheDirectoryOnlyOnADifference)
{
	const std::vector<uint8_t> file = TextForm::StringFile("hello");
	const uint16_t checksum = objects::ParseFile(file)->checksum;
	const uint16_t other = uint16_t(checksum ^ 1);
	const uint16_t swapped = uint16_t(checksum << 8 | checksum >> 8);
	struct Row {
		const char* name;
		std::optional<uint16_t> rowChecksum;
		bool rowOrderKnown;
		uint16_t listedNow;
		size_t lists;
		bool differs;
	} rows[] = {
		{"the row's agrees", checksum, true, checksum, 0, false},
		{"the row's differs, and so does the listing now", other, true, other, 1, true},
		{"the row's is older than the variable", other, true, checksum, 1, false},
		{"the row's differs, the listing now another again", other, true, uint16_t(checksum ^ 2), 1, true},
		{"none on the row: nothing to compare", std::nullopt, true, other, 0, false},
		{"read before the order was known, the other way round", swapped, false, checksum, 0, false},
		{"read in a known order, the other way round", swapped, true, swapped, 1, true},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.name);
		RecordingFrontEnd fe;
		Jobs jobs(fe);
		auto link = std::make_unique<LinkDouble>(true);
		DirEntry listed;
		listed.name = "S";
		listed.kind = ObjectKind::String;
		listed.size = int32_t(file.size());
		listed.checksum = row.listedNow;
		link->Hold(listed, file);
		LinkDouble& calculator = *link;
		jobs.UseLink(std::move(link), ServerProtocol::Kermit);
		DirEntry chosen = listed;
		chosen.checksum = row.rowChecksum;
		chosen.checksumOrderKnown = row.rowOrderKnown;
		Jobs::ReceiveInput input;
		input.items = {chosen};
		input.directory = files.Path();
		input.name = "S.hp";
		Outcome outcome = jobs.Receive(input);
		EXPECT_TRUE(fe.WaitForProgressClosed(std::chrono::seconds(10)));
		EXPECT_EQ(calculator.NamesOf(Op::List).size(), row.lists);
		EXPECT_EQ(outcome.Done(), !row.differs);
		std::string said;
		for (const std::string& line : fe.AlertLines())
			said += line;
		// Named by the figure the calculator lists now.
		const std::string differs = "differs from the calculator's " + objects::FormatChecksum(row.listedNow);
		EXPECT_EQ(said.find(differs) != std::string::npos, row.differs) << said;
		EXPECT_EQ(said.find("differs") != std::string::npos, row.differs) << said;
	}
}

}  // namespace
