// SPDX-License-Identifier: GPL-3.0-or-later
// Backup and restore called directly against the virtual calculator: the demo
// HOME saved and put back onto an empty calculator byte for byte, a tree of
// two levels, the replace question's four answers, an abort in the middle,
// manifests that are damaged or name a missing file, folders made to harm
// (command text in names, links, a file too large), and calculator names
// that are the program's own file names or hold control characters.
#include "tests/jobs/JobFixture.h"

#include "jobs/LocalFiles.h"
#include "jobs/Manifest.h"
#include "jobs/XferProgress.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace apptest;
using State = XferProgress::State;

namespace {

const sim::Object& Find(const sim::Object& directory, const std::string& name)
{
	for (const sim::Object& entry : directory.entries) {
		if (entry.name == name)
			return entry;
	}
	static const sim::Object none{"", sim::kDirectory, {}, {}};
	ADD_FAILURE() << name << " is missing";
	return none;
}

// Every name, kind and byte of `expected` in `found`, directories all the
// way down, in any order; and nothing else.
void ExpectSameTree(const sim::Object& expected, const sim::Object& found, const std::string& where)
{
	ASSERT_EQ(found.entries.size(), expected.entries.size()) << where;
	for (const sim::Object& entry : expected.entries) {
		const sim::Object& twin = Find(found, entry.name);
		std::string path = where + "/" + entry.name;
		EXPECT_EQ(twin.kind, entry.kind) << path;
		EXPECT_EQ(twin.Size(), entry.Size()) << path;
		if (entry.IsDirectory())
			ExpectSameTree(entry, twin, path);
		else
			EXPECT_EQ(twin.data, entry.data) << path;
	}
}

// The demo HOME with a name in the upper half of the character set (Σ) and
// one no file can be called ('/'), next to the name it is made into.
sim::Memory DemoWithHardNames()
{
	sim::Memory memory = sim::DefaultMemory();
	sim::Object sigma = Find(memory.home, "NOTE");
	sigma.name = "\x85" "DAT";
	sim::Object slash = Find(memory.home, "L1");
	slash.name = "A/B";
	sim::Object plain = Find(memory.home, "X");
	plain.name = "A_B";
	memory.home.entries.push_back(sigma);
	memory.home.entries.push_back(slash);
	memory.home.entries.push_back(plain);
	return memory;
}

// A small HOME: GAMES with a program and SAVES below it, and two variables.
sim::Memory SmallTree()
{
	sim::Memory full = sim::DefaultMemory();
	sim::Memory memory = full;
	memory.home.entries = {Find(full.home, "GAMES"), Find(full.home, "HELLO"), Find(full.home, "NOTE")};
	// EMPTY: a directory with nothing in it comes back too.
	memory.home.entries.push_back(Find(full.home, "EMPTY"));
	return memory;
}

std::vector<std::string> Warnings(RecordingFrontEnd& fe)
{
	std::vector<std::string> lines;
	for (const auto& event : fe.EventsOf(Kind::Alert)) {
		if (event.alertKind == AlertKind::Warning)
			lines.push_back(event.text);
	}
	return lines;
}

std::string LastAlert(RecordingFrontEnd& fe)
{
	std::vector<RecordingFrontEnd::Event> alerts = fe.EventsOf(Kind::Alert);
	return alerts.empty() ? "" : alerts.back().text;
}

class BackupTest : public JobTest {
protected:
	void Start(sim::Memory memory)
	{
		sim::Options options;
		options.rate = 0;  // the files and names are what is tested, not the line
		options.memory = std::move(memory);
		StartCalculator(options);
		StartJobs();
	}

	// The jobs as the dispatcher runs them, the directory read again after a
	// restore (the settings' default), the summary told last.
	void Backup(const std::string& folder, bool tree = false)
	{
		Tell(jobs->Backup({folder, tree}));
		Quiet();
	}

	void Restore(const std::string& folder, int existing = 0)
	{
		Tell(jobs->Restore({folder, BackupJobs::RestoreInput::Existing(existing)}, true));
		Quiet();
	}

	// Several rows into one folder, as the dispatcher receives them.
	void Receive(const std::vector<DirEntry>& items, const std::string& folder)
	{
		Jobs::ReceiveInput input;
		input.items = items;
		input.directory = folder;
		Tell(jobs->Receive(input));
		Quiet();
	}

	// An empty HOME in place of what the calculator held.
	void Empty()
	{
		calc->SetMemory(sim::EmptyMemory());
		fe.ClearRecord();
	}
};

TEST_F(BackupTest, DemoHomeComesBackOntoAnEmptyCalculatorByteForByte)
{
	sim::Memory original = DemoWithHardNames();
	Start(original);
	Backup(files.Path());
	// Saved, each of the two names a command could not carry with a
	// warning of its own.
	std::vector<std::string> warnings = Warnings(fe);
	ASSERT_EQ(warnings.size(), 3u) << "two, and the summary";
	EXPECT_NE(warnings[0].find("HOME/A/B is saved, but a restore could not bring it back by name"), std::string::npos)
		<< warnings[0];
	EXPECT_NE(warnings[1].find("HOME/A_B is saved, but a restore could not bring it back by name"), std::string::npos)
		<< warnings[1];
	Manifest::Reading reading = Manifest::Read(files.Path());
	ASSERT_TRUE(reading.readable);
	EXPECT_TRUE(reading.errors.empty());
	ASSERT_EQ(reading.backup.entries.size(), original.home.entries.size());
	EXPECT_TRUE(reading.backup.freeBytes.has_value());
	// The name no file can take has a file of another name.
	auto slash = std::find_if(reading.backup.entries.begin(), reading.backup.entries.end(),
		[](const Manifest::Entry& e) { return e.name == "A/B"; });
	ASSERT_NE(slash, reading.backup.entries.end());
	EXPECT_NE(slash->file, "A/B");
	EXPECT_TRUE(Exists(files.File(slash->file)));

	Empty();
	size_t windows = fe.ProgressWindows().size();
	Restore(files.Path());
	// The rest comes back; the two are named, and never sent.
	sim::Object expected = original.home;
	std::erase_if(expected.entries, [](const sim::Object& e) { return e.name == "A/B" || e.name == "A_B"; });
	ExpectSameTree(expected, calc->MemoryState().home, "HOME");
	EXPECT_NE(LastAlert(fe).find("every one is on the calculator as the backup has it"), std::string::npos)
		<< LastAlert(fe);
	for (const char* skipped : {"the name A/B: it holds /", "the name A_B: it holds _"})
		EXPECT_NE(LastAlert(fe).find(skipped), std::string::npos) << LastAlert(fe);
	EXPECT_TRUE(fe.EventsOf(Kind::Ask).empty()) << "nothing to replace on an empty calculator";
	EXPECT_EQ(fe.ProgressWindows().size(), windows + 1) << "one window for the whole restore";
}

TEST_F(BackupTest, TreeOfTwoLevelsIsSavedFileByFileAndMadeAgain)
{
	sim::Memory original = SmallTree();
	Start(original);
	Backup(files.Path(), true);
	EXPECT_TRUE(Warnings(fe).empty()) << Warnings(fe).front();
	EXPECT_TRUE(Exists(files.File("GAMES/TETRIS")));
	EXPECT_TRUE(Exists(files.File("GAMES/SAVES/SLOT1")));
	EXPECT_EQ(calc->CurrentPath(), "HOME") << "the backup goes back where it started";

	Empty();
	Restore(files.Path());
	EXPECT_TRUE(Warnings(fe).empty()) << Warnings(fe).front();
	ExpectSameTree(original.home, calc->MemoryState().home, "HOME");
	EXPECT_EQ(calc->CurrentPath(), "HOME");
	// Each directory is made before anything goes into it.
	std::vector<std::string> words = RequestWords();
	auto at = [&](const std::string& word) {
		return std::find(words.begin(), words.end(), word) - words.begin();
	};
	EXPECT_LT(at("E:'GAMES' CRDIR"), at("P:TETRIS"));
	EXPECT_LT(at("E:'SAVES' CRDIR"), at("P:SLOT1"));
	EXPECT_LT(at("P:TETRIS"), at("E:'SAVES' CRDIR"));
}

TEST_F(BackupTest, ARefusedEnterSendsNothingOfThatDirectory)
{
	Start(SmallTree());
	Backup(files.Path(), true);
	Empty();
	sim::Faults faults;
	faults.nakExecute = true;  // neither CRDIR nor the enter is carried out
	calc->SetFaults(faults);
	Restore(files.Path());
	for (const std::string& word : RequestWords())
		EXPECT_TRUE(word != "P:TETRIS" && word != "P:SLOT1") << word;
	ASSERT_FALSE(Warnings(fe).empty());
	EXPECT_NE(Warnings(fe).front().find("GAMES"), std::string::npos) << Warnings(fe).front();
	EXPECT_TRUE(calc->Variable("HOME/HELLO").has_value()) << "the rest still goes";
	EXPECT_FALSE(calc->Variable("HOME/TETRIS").has_value());
}

TEST_F(BackupTest, ATreeBackupWithProblemsSaysInItsSummaryWhatFailed)
{
	sim::Memory memory = SmallTree();
	// A directory the enter could not name: it would run as a command.
	sim::Object spaced = Find(memory.home, "EMPTY");
	spaced.name = "MY DIR";
	memory.home.entries.push_back(spaced);
	Start(memory);
	sim::Faults faults;
	faults.refuseEnter = 1;  // GAMES, the first directory entered
	calc->SetFaults(faults);
	Backup(files.Path(), true);
	for (const std::string& word : RequestWords())
		EXPECT_NE(word, "E:MY DIR") << "never sent bare";
	std::vector<std::string> warnings = Warnings(fe);
	ASSERT_EQ(warnings.size(), 4u);
	EXPECT_EQ(warnings[0], "Could not enter HOME/GAMES; it is saved whole instead.");
	EXPECT_EQ(warnings[1], "Could not enter HOME/MY DIR: the calculator could not name it in a command, because it "
		"holds a space; it is saved whole instead.");
	EXPECT_EQ(warnings[2], "HOME/MY DIR is saved, but a restore could not bring it back by name: the calculator "
		"could not name it back in a command, because it holds a space.");
	EXPECT_EQ(warnings[3], "Backup done, but not all as asked: 4 variables saved in " + files.Path()
		+ "; the manifest lists them.\n3 problems:\n" + warnings[0] + "\n" + warnings[1] + "\n" + warnings[2]);
	EXPECT_TRUE(Exists(files.File("GAMES"))) << "saved whole";
	EXPECT_TRUE(Exists(files.File("MY DIR")));
}

TEST_F(BackupTest, ReplaceQuestionsFourAnswers)
{
	sim::Memory original = sim::DefaultMemory();
	original.home.entries = {Find(original.home, "HELLO"), Find(original.home, "NOTE"),
		Find(original.home, "X"), Find(original.home, "L1"), Find(original.home, "N")};
	Start(original);
	Backup(files.Path());

	// Each present with other contents.
	sim::Memory changed = original;
	const sim::Object mask = Find(sim::DefaultMemory().home, "MASK");
	for (sim::Object& entry : changed.home.entries) {
		std::string name = entry.name;
		entry = mask;
		entry.name = name;
	}
	calc->SetMemory(changed);
	fe.ClearRecord();
	fe.ScriptAsk(0);  // HELLO: Replace
	fe.ScriptAsk(2);  // NOTE: Skip
	fe.ScriptAsk(1);  // X: Replace all (L1 and N without asking)
	Restore(files.Path());
	std::vector<RecordingFrontEnd::Event> asked = fe.EventsOf(Kind::Ask);
	ASSERT_EQ(asked.size(), 3u);
	EXPECT_EQ(asked[0].text, "Replace HELLO?");
	EXPECT_EQ(asked[0].buttons, (std::vector<std::string>{"Replace", "Replace all", "Skip", "Cancel"}));
	EXPECT_EQ(asked[1].text, "Replace NOTE?");
	EXPECT_EQ(asked[2].text, "Replace X?");
	sim::Memory after = calc->MemoryState();
	for (const char* name : {"HELLO", "X", "L1", "N"})
		EXPECT_EQ(Find(after.home, name).data, Find(original.home, name).data) << name;
	EXPECT_EQ(Find(after.home, "NOTE").data, Find(changed.home, "NOTE").data) << "skipped";
	EXPECT_TRUE(Warnings(fe).empty()) << "a skipped variable is no difference";

	// Cancel: nothing more is sent.
	calc->SetMemory(changed);
	fe.ClearRecord();
	fe.ScriptAsk(3);
	size_t before = calc->Received().size();
	Restore(files.Path());
	EXPECT_EQ(fe.EventsOf(Kind::Ask).size(), 1u);
	EXPECT_EQ(calc->Received().size(), before);
	EXPECT_NE(LastAlert(fe).find("Restore stopped: 0 variables restored"), std::string::npos) << LastAlert(fe);
}

TEST_F(BackupTest, AfterReplaceAllEachDirectoryThereIsOneLineOfTheSummary)
{
	// A plain backup saves GAMES and MATH whole; both are still there when
	// it is put back, and a directory is never overwritten.
	sim::Memory original = sim::DefaultMemory();
	original.home.entries = {Find(original.home, "HELLO"), Find(original.home, "GAMES"), Find(original.home, "MATH"),
		Find(original.home, "X")};
	Start(original);
	Backup(files.Path());
	fe.ClearRecord();
	fe.ScriptAsk(1);  // HELLO: Replace all
	Restore(files.Path());
	EXPECT_EQ(fe.EventsOf(Kind::Ask).size(), 1u) << "Replace all asks no more";
	std::vector<RecordingFrontEnd::Event> alerts = fe.EventsOf(Kind::Alert);
	ASSERT_EQ(alerts.size(), 1u) << "no alert of its own for a directory, only the summary";
	const std::string& summary = alerts[0].text;
	EXPECT_EQ(alerts[0].alertKind, AlertKind::Warning);
	EXPECT_NE(summary.find("\n2 problems:\n"), std::string::npos) << summary;
	for (const char* name : {"HOME/GAMES is a directory on the calculator already", "HOME/MATH is a directory"})
		EXPECT_NE(summary.find(name), std::string::npos) << summary;
	EXPECT_EQ(summary.find("see above"), std::string::npos) << summary;
}

TEST_F(BackupTest, AbortLeavesWholeVariablesAndSaysWhichWentIn)
{
	sim::Memory original = sim::DefaultMemory();
	original.home.entries = {Find(original.home, "HELLO"), Find(original.home, "UTILS"),
		Find(original.home, "LDATA"), Find(original.home, "NOTE")};
	Start(original);
	Backup(files.Path());
	Empty();
	// Abort while UTILS (four blocks) is on its way: once its block 1 is
	// in, the calculator holds its answer to block 2 until the computer
	// speaks, and Abort is pressed then, however slowly the threads run.
	sim::Faults held;
	held.holdTransfer = 2;
	held.holdBlock = 2;
	calc->SetFaults(held);
	calc->OnHold([&] { fe.PressAbort(); });
	Restore(files.Path());
	calc->OnHold({});
	std::optional<XferProgress::State> pressed = fe.AbortPressed();
	ASSERT_TRUE(pressed);
	EXPECT_EQ(pressed->totalTrail, "2 of 4");
	sim::Memory after = calc->MemoryState();
	ASSERT_EQ(after.home.entries.size(), 1u) << "HELLO only, whole";
	EXPECT_EQ(after.home.entries[0].name, "HELLO");
	EXPECT_EQ(after.home.entries[0].data, Find(original.home, "HELLO").data);
	EXPECT_EQ(LastAlert(fe), "Restore stopped: 1 variable restored (each one whole):\nHOME/HELLO");
}

TEST_F(BackupTest, DamagedManifestLinesAndMissingFilesAreReportedAndNotSent)
{
	sim::Memory original = sim::DefaultMemory();
	original.home.entries = {Find(original.home, "HELLO"), Find(original.home, "NOTE"), Find(original.home, "X")};
	Start(original);
	Backup(files.Path());
	std::ifstream in(files.File(std::string(Manifest::kFileName)));
	std::string text((std::istreambuf_iterator<char>(in)), {});
	// NOTE's size made no number, X's file gone.
	size_t note = text.find("var NOTE\t");
	ASSERT_NE(note, std::string::npos);
	size_t size = text.find("\tSTRNG", note) + 7;
	text.replace(size, text.find('\t', size) - size, "lots");
	// HELLO's calculator checksum (the line after its var line) damaged:
	// only that check is lost.
	size_t hello = text.find('\n', text.find("var HELLO\t")) + 1;
	ASSERT_EQ(text.compare(hello, 15, "#calc-checksum "), 0) << text;
	text.replace(hello + 15, 4, "ZZZZ");
	std::ofstream(files.File(std::string(Manifest::kFileName)), std::ios::trunc) << text;
	std::remove(files.File("X").c_str());

	Empty();
	Restore(files.Path());
	// One alert, the summary, and every problem a line of it.
	std::vector<std::string> warnings = Warnings(fe);
	ASSERT_EQ(warnings.size(), 1u);
	const std::string& summary = warnings[0];
	EXPECT_NE(summary.find("\n3 problems:\n"), std::string::npos) << summary;
	EXPECT_NE(summary.find("the calculator's checksum is not four hex digits; the line was passed over, and "
						   "nothing is checked against it."),
		std::string::npos)
		<< summary;
	size_t damaged = summary.find("\nquillon-manifest.txt, line ");
	size_t missing = summary.find("\nX: its file X is missing");
	EXPECT_NE(damaged, std::string::npos) << summary;
	EXPECT_NE(missing, std::string::npos) << summary;
	EXPECT_LT(damaged, missing) << "in the order they were found";
	EXPECT_NE(summary.find("nothing was sent for it"), std::string::npos) << summary;
	EXPECT_EQ(summary.find("see above"), std::string::npos) << summary;
	std::vector<std::string> puts;
	for (const std::string& word : RequestWords()) {
		if (word.rfind("P:", 0) == 0)
			puts.push_back(word);
	}
	EXPECT_EQ(puts, (std::vector<std::string>{"P:HELLO"}));

	// A manifest of nothing but damaged lines: nothing restored, said so
	// plainly, the first problems shown and the rest counted.
	{
		std::ofstream damaged(files.File(std::string(Manifest::kFileName)), std::ios::trunc);
		damaged << "quillon-backup 1\n";
		for (int i = 0; i < 250; i++)
			damaged << "var X\n";
	}
	Empty();
	Restore(files.Path());
	ASSERT_FALSE(Warnings(fe).empty());
	const std::string many = Warnings(fe).back();
	EXPECT_EQ(many.find("every one is on the calculator"), std::string::npos) << many.substr(0, 200);
	EXPECT_NE(many.find("0 variables restored.\n250 problems:\n"), std::string::npos) << many.substr(0, 200);
	EXPECT_NE(many.find("\n... and 50 more problems."), std::string::npos);
	EXPECT_LT(std::count(many.begin(), many.end(), '\n'), 210);

	// A file that is no manifest at all: nothing is sent.
	std::ofstream(files.File(std::string(Manifest::kFileName)), std::ios::trunc) << "hello\n";
	Empty();
	Restore(files.Path());
	EXPECT_TRUE(calc->Received().empty() || calc->MemoryState().home.entries.empty());
	ASSERT_FALSE(Warnings(fe).empty());
	EXPECT_NE(Warnings(fe).back().find("can't be used"), std::string::npos) << Warnings(fe).back();
}

TEST_F(BackupTest, FolderWithoutManifestSendsEachFileUnderItsName)
{
	sim::Memory original = sim::DefaultMemory();
	original.home.entries = {Find(original.home, "HELLO"), Find(original.home, "NOTE")};
	Start(original);
	Backup(files.Path());
	std::remove(files.File(std::string(Manifest::kFileName)).c_str());
	WriteFile(files.File("has space"), Find(original.home, "HELLO").data);
	Empty();
	Restore(files.Path());
	ExpectSameTree(original.home, calc->MemoryState().home, "HOME");
	ASSERT_EQ(Warnings(fe).size(), 1u) << "the summary, the refused name one line of it";
	EXPECT_NE(Warnings(fe)[0].find("\n1 problem:\nCan't send has space"), std::string::npos) << Warnings(fe)[0];
}

TEST_F(BackupTest, ReceiveOfSeveralRowsWritesTheManifest)
{
	Start(SmallTree());
	Receive(Rows({"HELLO", "NOTE"}), files.Path());
	Manifest::Reading reading = Manifest::Read(files.Path());
	ASSERT_TRUE(reading.readable);
	ASSERT_EQ(reading.backup.entries.size(), 2u);
	EXPECT_TRUE(reading.backup.entries[0].crc32.has_value());
	EXPECT_EQ(reading.backup.entries[1].directory, (std::vector<std::string>{"HOME"}));
}

// ---- Folders made to harm ----

bool StartsWith(const Bytes& data, const Bytes& prefix)
{
	return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin());
}

// A manifest of these `var` lines (each "NAME\tFILE\tKIND\tSIZE\tCHECKSUM\tDIR").
std::string ManifestText(const std::vector<std::string>& lines)
{
	std::string text = "quillon-backup 1\n";
	for (const std::string& line : lines)
		text += "var " + line + "\n";
	return text;
}

void WriteText(const std::string& path, const std::string& text)
{
	std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What the restore asked of the calculator beside the listing and the
// memory: "E:line" and "P:NAME", in order.
std::vector<std::string> Commands(const std::vector<std::string>& words)
{
	std::vector<std::string> commands;
	for (const std::string& word : words) {
		if (word != "L" && word != "M")
			commands.push_back(word);
	}
	return commands;
}

class HostileFolderTest : public BackupTest {
protected:
	// A calculator that holds NOTE and HELLO, what a command run from a
	// manifest would delete.
	void SetUp() override
	{
		BackupTest::SetUp();
		sim::Memory memory = sim::EmptyMemory();
		for (const char* name : {"NOTE", "HELLO"})
			memory.home.entries.push_back(*sim::DefaultMemory().home.Find(name));
		held = memory;
		Start(memory);
		hello = Find(held.home, "HELLO").data;
		note = Find(held.home, "NOTE").data;
	}

	sim::Memory held;
	Bytes hello;
	Bytes note;
	TempDir outside;
};

TEST_F(HostileFolderTest, NothingOfTheFolderRunsAsACommandOrComesFromOutsideIt)
{
	namespace fs = std::filesystem;
	const std::string secret = outside.File("secret.txt");
	WriteFile(secret, Bytes{'s', 'e', 'c', 'r', 'e', 't'});
	fs::create_directory(outside.File("elsewhere"));
	WriteFile(outside.File("elsewhere/X"), Bytes{'f', 'a', 'r'});
	const std::string helloSize = std::to_string(Find(sim::DefaultMemory().home, "HELLO").Size());
	const std::string good = "GOOD\tGOOD\tPRG\t" + helloSize + "\t-\tHOME";

	struct Row {
		const char* what;
		std::function<void(const std::string& folder)> make;
		// What reached the calculator besides L and M.
		std::vector<std::string> commands;
		// In the alerts: the problems as they came, then the summary.
		std::vector<std::string> said;
	} rows[] = {
		{"command text in a directory's name and in the path below it",
			[&](const std::string& folder) {
				fs::create_directory(folder + "/INJ");
				WriteFile(folder + "/INJ/A", hello);
				WriteFile(folder + "/GOOD", hello);
				WriteText(folder + "/quillon-manifest.txt", ManifestText({good,
					"X\\20'NOTE'\\20PURGE\tINJ\tDIR\t12\t-\tHOME",
					"A\tINJ\\2FA\tPRG\t" + helloSize + "\t-\tHOME/X\\20'NOTE'\\20PURGE"}));
			},
			// The rest still goes; each line it passed over is named.
			{"P:GOOD"},
			{"the calculator could not name it back in a command, so nothing was sent for it",
				"line 3: the directory X 'NOTE' PURGE: it holds a space",
				"line 4: the directory HOME/X 'NOTE' PURGE: its part X 'NOTE' PURGE holds a space"}},
		{"a directory called HOME",
			[&](const std::string& folder) {
				fs::create_directory(folder + "/SUB");
				WriteFile(folder + "/SUB/A", hello);
				WriteText(folder + "/quillon-manifest.txt", ManifestText({"HOME\tSUB\tDIR\t12\t-\tHOME",
					"A\tSUB\\2FA\tPRG\t" + helloSize + "\t-\tHOME/HOME"}));
			},
			{},
			{"line 2: the directory HOME: it is HOME, a word of the calculator's own",
				"line 3: the directory HOME/HOME: its part HOME is HOME, a word of the calculator's own"}},
		{"a directory called UPDIR, and one with a space at its end",
			[&](const std::string& folder) {
				fs::create_directory(folder + "/SUB");
				fs::create_directory(folder + "/SP");
				WriteText(folder + "/quillon-manifest.txt", ManifestText({"UPDIR\tSUB\tDIR\t12\t-\tHOME",
					"X\\20\tSP\tDIR\t12\t-\tHOME"}));
			},
			{},
			{"line 2: the directory UPDIR: it is UPDIR", "line 3: the directory X : it holds a space"}},
		{"a variable whose name closes its quote",
			[&](const std::string& folder) {
				WriteFile(folder + "/Q", hello);
				WriteText(folder + "/quillon-manifest.txt", ManifestText({"Q'\tQ\tPRG\t12\t-\tHOME"}));
			},
			{},
			{"line 2: the name Q': it holds a quote"}},
		{"a file that is a link out of the folder, without a manifest",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				fs::create_symlink(secret, folder + "/LINK");
				fs::create_symlink("../" + LocalFiles::LeafName(outside.Path()) + "/secret.txt", folder + "/REL");
			},
			{"P:GOOD"},
			{"1 variable restored", "Not sent, being symbolic links (a restore reads nothing outside its folder): "
				"LINK, REL."}},
		{"a file that links inside the folder, in the manifest",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				fs::create_symlink("GOOD", folder + "/IN");
				WriteText(folder + "/quillon-manifest.txt", ManifestText({good,
					"IN\tIN\tPRG\t" + helloSize + "\t-\tHOME"}));
			},
			{"P:GOOD"},
			{"Not sent, being symbolic links (a restore reads nothing outside its folder): IN."}},
		{"a manifest's file and a folder on its way that link out",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				fs::create_symlink(secret, folder + "/LINK");
				fs::create_directory(folder + "/sub");
				fs::create_symlink(outside.File("elsewhere"), folder + "/sub/up");
				WriteText(folder + "/quillon-manifest.txt", ManifestText({good,
					"LINK\tLINK\tSTRNG\t6\t-\tHOME", "FAR\tsub\\2Fup\\2FX\tSTRNG\t3\t-\tHOME"}));
			},
			{"P:GOOD"},
			{"Not sent, being symbolic links (a restore reads nothing outside its folder): LINK, sub/up."}},
		{"a tree's sub-folder that links out",
			[&](const std::string& folder) {
				fs::create_symlink(outside.File("elsewhere"), folder + "/GAMES");
				WriteText(folder + "/quillon-manifest.txt", ManifestText({"GAMES\tGAMES\tDIR\t12\t-\tHOME",
					"X\tGAMES\\2FX\tSTRNG\t3\t-\tHOME/GAMES"}));
			},
			{},
			{"Not sent, being symbolic links (a restore reads nothing outside its folder): GAMES, GAMES."}},
		{"the manifest itself a link",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				WriteText(outside.File("m.txt"), ManifestText({good}));
				fs::create_symlink(outside.File("m.txt"), folder + "/quillon-manifest.txt");
			},
			{},
			{"its quillon-manifest.txt is a symbolic link, and a restore reads nothing outside its folder; "
				"nothing was sent."}},
		{"a file far larger than the calculator's memory",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				int fd = ::open((folder + "/BIG").c_str(), O_WRONLY | O_CREAT, 0644);
				ASSERT_EQ(::ftruncate(fd, off_t(2) << 30), 0) << std::strerror(errno);  // sparse: 2 GiB of nothing
				::close(fd);
				WriteText(folder + "/quillon-manifest.txt", ManifestText({good, "BIG\tBIG\tSTRNG\t9\t-\tHOME"}));
			},
			{"P:GOOD"},
			{"BIG: its file BIG holds 2147483648 bytes, more than the calculator's memory could hold"}},
		{"a FIFO where a file should be",
			[&](const std::string& folder) {
				WriteFile(folder + "/GOOD", hello);
				ASSERT_EQ(::mkfifo((folder + "/PIPE").c_str(), 0644), 0);
				WriteText(folder + "/quillon-manifest.txt", ManifestText({good, "PIPE\tPIPE\tSTRNG\t9\t-\tHOME"}));
			},
			{"P:GOOD"},
			{"1 variable restored"}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		TempDir folder;
		row.make(folder.Path());
		std::vector<std::string> before = Listing(folder.Path());
		calc->SetMemory(held);
		calc->ClearTranscript();
		size_t requestsBefore = Requests().size();
		fe.ClearRecord();
		Restore(folder.Path(), 1);
		std::vector<std::string> words = RequestWords();
		words.erase(words.begin(), words.begin() + std::ptrdiff_t(requestsBefore));
		EXPECT_EQ(Commands(words), row.commands);
		std::string alerts;
		for (const std::string& warning : Warnings(fe))
			alerts += warning + "\n";
		alerts += LastAlert(fe);
		for (const std::string& said : row.said)
			EXPECT_NE(alerts.find(said), std::string::npos) << "\"" << said << "\" in:\n" << alerts;
		// What the calculator holds: its own, and GOOD when it went.
		sim::Memory after = calc->MemoryState();
		EXPECT_EQ(Find(after.home, "NOTE").data, note);
		EXPECT_EQ(Find(after.home, "HELLO").data, hello);
		for (const sim::Transfer& received : calc->Received()) {
			EXPECT_EQ(received.name, "GOOD");
			EXPECT_TRUE(StartsWith(received.data, hello)) << "only the folder's own file went";
		}
		EXPECT_EQ(Listing(folder.Path()), before) << "the folder is left as it was";
	}
	// The 2 GiB file was never read into memory.
	struct rusage usage {};
	::getrusage(RUSAGE_SELF, &usage);
	EXPECT_LT(usage.ru_maxrss, 512L * 1024) << "kilobytes at most, ever";
}

TEST_F(HostileFolderTest, AFolderThatCannotBeExaminedIsAClearError)
{
	namespace fs = std::filesystem;
	fs::create_symlink(outside.File("loop"), outside.File("loop"));
	std::string tooLong = outside.Path() + "/" + std::string(300, 'x');
	struct Row {
		std::string folder;
		std::string said;
	} rows[] = {
		{outside.File("loop"), "Can't restore from " + outside.File("loop") + ": Too many levels of symbolic links."},
		{tooLong, "Can't restore from " + tooLong + ": File name too long."},
		{outside.File("none"), "Can't restore from " + outside.File("none") + ": No such file or directory."},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.folder);
		fe.ClearRecord();
		size_t requestsBefore = Requests().size();
		Restore(row.folder, 1);
		EXPECT_EQ(LastAlert(fe), row.said);
		std::vector<std::string> words = RequestWords();
		words.erase(words.begin(), words.begin() + std::ptrdiff_t(requestsBefore));
		EXPECT_EQ(Commands(words), std::vector<std::string>{}) << "nothing is sent";
	}
}

// ---- Calculator names that are the program's own, or hold control characters ----

TEST_F(BackupTest, NamesThatAreTheProgramsOwnFileNamesGetFilesOfTheirOwnAndComeBack)
{
	sim::Memory memory = sim::EmptyMemory();
	const std::vector<std::string> names = {"quillon-manifest.txt", "NOTE.partial", ".quillon-abc.receiving",
		"quillon-manifest.txt.AbC123", "\x1B]0;title\x07", "A\nB", "NOTE"};
	// A string object, so its file can end where the object does.
	const sim::Object note = Find(sim::DefaultMemory().home, "NOTE");
	for (const std::string& name : names) {
		memory.home.entries.push_back(note);
		memory.home.entries.back().name = name;
	}
	Start(memory);
	Backup(files.Path());
	// Every one saved; each but NOTE one a command could not name back,
	// said so.
	std::vector<std::string> warnings = Warnings(fe);
	ASSERT_EQ(warnings.size(), names.size());
	for (size_t i = 0; i + 1 < names.size(); i++)
		EXPECT_NE(warnings[i].find("is saved, but a restore could not bring it back by name"), std::string::npos)
			<< warnings[i];
	Manifest::Reading reading = Manifest::Read(files.Path());
	ASSERT_TRUE(reading.readable);
	ASSERT_EQ(reading.backup.entries.size(), names.size());
	std::vector<std::string> expected = {"quillon-manifest.txt", "quillon-manifest.txt (2)", "NOTE.partial (2)",
		"_.quillon-abc.receiving", "quillon-manifest.txt.AbC123 (2)", "_]0;title_", "A_B", "NOTE"};
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(Listing(files.Path()), expected);
	for (size_t i = 0; i < names.size(); i++) {
		SCOPED_TRACE(i);
		EXPECT_EQ(reading.backup.entries[i].name, names[i]) << "the calculator's name is kept";
		EXPECT_EQ(ReadFile(files.File(reading.backup.entries[i].file)), note.data)
			<< "its own file, without the transfer's fill";
	}

	// A receive of the rows into a folder names them the same way.
	TempDir rows;
	fe.ClearRecord();
	Receive(Rows(), rows.Path());
	EXPECT_TRUE(Warnings(fe).empty()) << Warnings(fe).front();
	EXPECT_EQ(Listing(rows.Path()), expected);
	ASSERT_EQ(Manifest::Read(rows.Path()).backup.entries.size(), names.size());

	// NOTE comes back; the others are named, line by line, and never sent.
	Empty();
	Restore(files.Path());
	sim::Object restored = memory.home;
	std::erase_if(restored.entries, [](const sim::Object& e) { return e.name != "NOTE"; });
	ExpectSameTree(restored, calc->MemoryState().home, "HOME");
	// (Each var line is followed by its calculator's checksum.)
	for (const char* line : {"line 5: the name quillon-manifest.txt", "line 7: the name NOTE.partial",
			 "line 15: the name A\nB: it holds a control character"})
		EXPECT_NE(LastAlert(fe).find(line), std::string::npos) << LastAlert(fe);
	EXPECT_NE(LastAlert(fe).find("1 variable restored"), std::string::npos) << LastAlert(fe);
}

}  // namespace
