// SPDX-License-Identifier: GPL-3.0-or-later
// A backup folder's manifest: its text written and read back whatever the
// names hold, damaged lines named and the rest kept, the atomic write, and
// the comparison with a listing after a restore.
#include "jobs/Manifest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;

Manifest::Entry MakeEntry(std::string name, std::string file, std::string kind, uint32_t size,
	std::vector<std::string> directory = {"HOME"})
{
	Manifest::Entry entry;
	entry.name = std::move(name);
	entry.file = std::move(file);
	entry.kindName = std::move(kind);
	entry.size = size;
	entry.directory = std::move(directory);
	return entry;
}

Manifest::Backup Sample()
{
	Manifest::Backup backup;
	backup.date = "2026-12-24T00:15:30Z";
	backup.freeBytes = 241318;
	Manifest::Entry hello = MakeEntry("HELLO", "HELLO", "PRG", 67);
	hello.kindBytes = std::array<uint8_t, 2>{0x9D, 0x2D};
	hello.crc32 = 0x0123ABCD;
	hello.calculatorChecksum = 0x1A2B;
	backup.entries.push_back(hello);
	// Names with the calculator's upper half, a name made safe for the file
	// system, one with a space and a backslash in its file, a sub-folder.
	backup.entries.push_back(MakeEntry("\x85" "DAT", "\xCE\xA3" "DAT", "LIST", 25));
	backup.entries.push_back(MakeEntry("A/B", "A_B", "STRNG", 12));
	backup.entries.push_back(MakeEntry("N", "N (2)\\x", "ELSE", 0));
	backup.entries.push_back(MakeEntry("SLOT1", "GAMES/SAVES/SLOT1", "STRNG", 30, {"HOME", "GAMES", "SAVES"}));
	backup.entries.push_back(MakeEntry("\x8D" "Q", "x", "DIR", 4000000000u, {"HOME", "\xE9T\xE9"}));
	// A program kept as its text.
	Manifest::Entry quad = MakeEntry("QUAD", "quad.txt", "PRG", 80, {"HOME", "PRGS"});
	quad.fromText = true;
	backup.entries.push_back(quad);
	return backup;
}

TEST(Manifest, TextReadsBackAsItWasWritten)
{
	Manifest::Backup backup = Sample();
	std::string text = Manifest::Text(backup);
	for (char ch : text)
		ASSERT_TRUE(ch == '\n' || ch == '\t' || (ch >= 0x20 && ch < 0x7F)) << "the text is plain ASCII";
	EXPECT_NE(text.find("var HELLO\tHELLO\tPRG:9D2D\t67\tcrc32:0123ABCD\tHOME\n"), std::string::npos) << text;
	EXPECT_NE(text.find("var \\85DAT\t\\CE\\A3DAT\tLIST\t25\t-\tHOME\n"), std::string::npos) << text;
	EXPECT_NE(text.find("var A\\2FB\tA_B\t"), std::string::npos) << text;
	EXPECT_NE(text.find("\tN\\20(2)\\5Cx\t"), std::string::npos) << text;
	EXPECT_NE(text.find("\tHOME/GAMES/SAVES\n"), std::string::npos) << text;

	Manifest::Reading reading = Manifest::Parse(text);
	ASSERT_TRUE(reading.readable);
	EXPECT_TRUE(reading.errors.empty()) << reading.errors[0].Message();
	EXPECT_EQ(reading.backup.date, backup.date);
	EXPECT_EQ(reading.backup.freeBytes, backup.freeBytes);
	EXPECT_EQ(reading.backup.entries, backup.entries);
	EXPECT_EQ(reading.backup.entries[0].line, 5u) << "comment, format, date, free, then the first";

	// CRLF line ends, blank and comment lines, lower-case hex are all fine.
	std::string edited;
	for (char ch : text) {
		if (ch == '\n')
			edited += "\r\n";
		else
			edited += ch;
	}
	edited += "\r\n# the end\r\n";
	reading = Manifest::Parse(edited);
	EXPECT_TRUE(reading.errors.empty());
	EXPECT_EQ(reading.backup.entries, backup.entries);
	EXPECT_EQ(Manifest::Parse("quillon-backup 1\nvar \\8dQ\tq\tDIR\t1\t-\tHOME\n").backup.entries.at(0).name, "\x8DQ");
}

TEST(Manifest, TheCalculatorsChecksumIsACommentLineAfterItsVariable)
{
	std::string text = Manifest::Text(Sample());
	EXPECT_NE(text.find("\tHOME\n#calc-checksum 1A2B\nvar "), std::string::npos) << text;
	EXPECT_EQ(text.find("#calc-checksum", text.find("#calc-checksum") + 1), std::string::npos) << "only where known";

	// A reader that passes over every comment (as the first format's did)
	// reads the same variables, with no checksum of the calculator.
	std::string older = text;
	older.erase(older.find("#calc-checksum"), std::string("#calc-checksum 1A2B\n").size());
	Manifest::Reading reading = Manifest::Parse(older);
	EXPECT_TRUE(reading.errors.empty());
	ASSERT_EQ(reading.backup.entries.size(), Sample().entries.size());
	EXPECT_FALSE(reading.backup.entries[0].calculatorChecksum);

	struct Case {
		const char* lines;
		std::optional<uint16_t> checksum;
		std::vector<std::string> errors;
		bool fromText = false;
	} cases[] = {
		// A text's mark follows the checksum, which an older reader must
		// still find right after its var line.
		{"var X\tX\tPRG\t1\t-\tHOME\n#calc-checksum 00ff\n#from-text\n", 0x00FF, {}, true},
		{"var X\tX\tPRG\t1\t-\tHOME\n#from-text\n", std::nullopt, {}, true},
		{"var X\tX\tPRG\t1\t-\tHOME\n#from-text\n#calc-checksum 1A2B\n", std::nullopt,
			{"line 4: a calculator's checksum belongs right after its variable's line"}, true},
		{"var X\tX\tPRG\t1\t-\tHOME\n#from-text\n#from-text\n", std::nullopt,
			{"line 4: a text's mark belongs right after its variable's lines, once"}, true},
		{"var X\tX\tPRG\t1\t-\tHOME\n#calc-checksum 1A2B\n#calc-checksum 1A2C\n", 0x1A2B,
			{"line 4: a calculator's checksum belongs right after its variable's line"}},
		{"#from-text\nvar X\tX\tPRG\t1\t-\tHOME\n", std::nullopt,
			{"line 2: a text's mark belongs right after its variable's lines, once"}},
		{"var X\tX\tELSE\t1\t-\tHOME\n#calc-checksum 00ff\n", 0x00FF, {}},
		{"var X\tX\tELSE\t1\t-\tHOME\n#calc-checksum 1A2\n", std::nullopt,
			{"line 3: the calculator's checksum is not four hex digits"}},
		{"var X\tX\tELSE\t1\t-\tHOME\n#calc-checksum 1A2G\n", std::nullopt,
			{"line 3: the calculator's checksum is not four hex digits"}},
		{"#calc-checksum 1A2B\nvar X\tX\tELSE\t1\t-\tHOME\n", std::nullopt,
			{"line 2: a calculator's checksum belongs right after its variable's line"}},
		{"var X\tX\tELSE\t1\t-\tHOME\n\n#calc-checksum 1A2B\n", std::nullopt,
			{"line 4: a calculator's checksum belongs right after its variable's line"}},
		// After a line left out, only that line is named.
		{"var X\tX\tELSE\tmany\t-\tHOME\n#calc-checksum 1A2B\n", std::nullopt,
			{"line 2: the size is not a number"}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.lines);
		Manifest::Reading read = Manifest::Parse(std::string("quillon-backup 1\n") + c.lines);
		std::vector<std::string> errors;
		for (const Manifest::Error& error : read.errors)
			errors.push_back(error.Message());
		EXPECT_EQ(errors, c.errors);
		if (!read.backup.entries.empty()) {
			EXPECT_EQ(read.backup.entries[0].calculatorChecksum, c.checksum);
			EXPECT_EQ(read.backup.entries[0].fromText, c.fromText);
		}
	}
}

TEST(Manifest, EachDamagedLineIsNamedAndTheOthersStay)
{
	struct Row {
		std::string line;
		std::string said;
	} rows[] = {
		{"var A\tA\tPRG\t12\t-", "5 fields, not 6"},
		{"var A\tA\tPRG\t12\t-\tHOME\textra", "7 fields"},
		{"var \tA\tPRG\t12\t-\tHOME", "calculator name"},
		{"var A\\4\tA\tPRG\t12\t-\tHOME", "calculator name"},
		{"var A\\ZZ\tA\tPRG\t12\t-\tHOME", "calculator name"},
		{"var A B\tA\tPRG\t12\t-\tHOME", "calculator name"},  // a space unescaped
		{"var " + std::string(128, 'N') + "\tA\tPRG\t12\t-\tHOME", "calculator name"},
		{"var A\t\tPRG\t12\t-\tHOME", "file name"},
		{"var A\t\\2Fetc\\2Fpasswd\tPRG\t12\t-\tHOME", "outside the backup folder"},
		{"var A\t..\\2FA\tPRG\t12\t-\tHOME", "outside"},
		{"var A\tX\\2F.\\2FA\tPRG\t12\t-\tHOME", "outside"},
		{"var A\tA\\00B\tPRG\t12\t-\tHOME", "outside"},
		{"var A\tA\tPROGRAM\t12\t-\tHOME", "the kind"},
		{"var A\tA\tPRG:9D\t12\t-\tHOME", "the kind"},
		{"var A\tA\tPRG:9DXX\t12\t-\tHOME", "the kind"},
		{"var A\tA\tPRG\t-1\t-\tHOME", "the size"},
		{"var A\tA\tPRG\t4294967296\t-\tHOME", "the size"},
		{"var A\tA\tPRG\t\t-\tHOME", "the size"},
		{"var A\tA\tPRG\t12\tcrc32:123\tHOME", "checksum"},
		{"var A\tA\tPRG\t12\tmd5:0123ABCD\tHOME", "checksum"},
		{"var A\tA\tPRG\t12\t-\tGAMES", "directory"},
		{"var A\tA\tPRG\t12\t-\tHOME//X", "directory"},
		{"var A\tA\tPRG\t12\t-\t", "directory"},
		{"var GOOD\tG2\tPRG\t12\t-\tHOME", "comes a second time"},
		{"var OTHER\tGOOD\tPRG\t12\t-\tHOME", "belongs to another variable"},
		{"date yesterday", "belongs before the variables"},
		{"size 12", "is no line of a manifest"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.line);
		std::string text = "quillon-backup 1\ndate 2026-12-24T00:15:30Z\nvar GOOD\tGOOD\tPRG\t12\t-\tHOME\n" + row.line
			+ "\nvar LAST\tLAST\tSTRNG\t3\t-\tHOME/GAMES\n";
		Manifest::Reading reading = Manifest::Parse(text);
		ASSERT_TRUE(reading.readable);
		ASSERT_EQ(reading.errors.size(), 1u);
		EXPECT_EQ(reading.errors[0].line, 4u);
		EXPECT_NE(reading.errors[0].what.find(row.said), std::string::npos) << reading.errors[0].what;
		EXPECT_EQ(reading.errors[0].Message().rfind("line 4: ", 0), 0u);
		ASSERT_EQ(reading.backup.entries.size(), 2u);
		EXPECT_EQ(reading.backup.entries[0].name, "GOOD");
		EXPECT_EQ(reading.backup.entries[1].name, "LAST");
		EXPECT_EQ(reading.backup.entries[1].line, 5u);
	}
}

TEST(Manifest, TheHeaderIsCheckedToo)
{
	struct Row {
		std::string text;
		bool readable;
		size_t line;
		std::string said;
	} rows[] = {
		{"", false, 0, "empty"},
		{"# only a comment\n\n", false, 0, "empty"},
		{"var A\tA\tPRG\t12\t-\tHOME\n", false, 1, "not a backup manifest"},
		{"quillon-backup\n", false, 1, "not a backup manifest"},
		{"quillon-backup x\n", false, 1, "not a backup manifest"},
		{"quillon-backup 2\nvar A\tA\tPRG\t12\t-\tHOME\n", false, 1, "format 2 is not format 1"},
		{"quillon-backup 1\ndate 2026-13-01T00:00:00Z\n", true, 2, "the date"},
		{"quillon-backup 1\ndate 2026-12-24 00:15:30\n", true, 2, "the date"},
		{"quillon-backup 1\ndate 2026-12-24T00:15:30Z\ndate 2026-12-24T00:15:30Z\n", true, 3, "a second date"},
		{"quillon-backup 1\nfree lots\n", true, 2, "free memory"},
		{"quillon-backup 1\nfree 1\nfree 2\n", true, 3, "a second free"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.text);
		Manifest::Reading reading = Manifest::Parse(row.text);
		EXPECT_EQ(reading.readable, row.readable);
		ASSERT_EQ(reading.errors.size(), 1u);
		EXPECT_EQ(reading.errors[0].line, row.line);
		EXPECT_NE(reading.errors[0].what.find(row.said), std::string::npos) << reading.errors[0].what;
		EXPECT_TRUE(reading.backup.entries.empty());
	}
	// Neither date nor free memory is required.
	Manifest::Reading reading = Manifest::Parse("quillon-backup 1\nvar A\tA\tPRG\t12\t-\tHOME\n");
	EXPECT_TRUE(reading.errors.empty());
	EXPECT_FALSE(reading.backup.freeBytes);
	EXPECT_EQ(reading.backup.entries.size(), 1u);
}

struct ManifestFile : ::testing::Test {
	void SetUp() override
	{
		std::string pattern = (fs::temp_directory_path() / "manifest-XXXXXX").string();
		ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
		folder = pattern;
	}
	void TearDown() override { fs::remove_all(folder); }

	std::vector<std::string> Files() const
	{
		std::vector<std::string> names;
		for (const auto& entry : fs::directory_iterator(folder))
			names.push_back(entry.path().filename().string());
		return names;
	}

	std::string folder;
};

TEST_F(ManifestFile, WrittenWholeAndReadBack)
{
	Manifest::Backup backup = Sample();
	std::string failure;
	ASSERT_TRUE(Manifest::Write(folder, backup, &failure)) << failure;
	Manifest::Reading reading = Manifest::Read(folder);
	ASSERT_TRUE(reading.readable);
	EXPECT_EQ(reading.backup.entries, backup.entries);

	// Writing again replaces it and leaves no temporary file behind.
	backup.entries.resize(1);
	ASSERT_TRUE(Manifest::Write(folder, backup, &failure)) << failure;
	EXPECT_EQ(Manifest::Read(folder).backup.entries, backup.entries);
	EXPECT_EQ(Files(), std::vector<std::string>{std::string(Manifest::kFileName)});
}

TEST_F(ManifestFile, WhatCannotBeWrittenOrReadIsSaid)
{
	Manifest::Reading reading = Manifest::Read(folder);
	EXPECT_FALSE(reading.readable);
	ASSERT_EQ(reading.errors.size(), 1u);
	EXPECT_EQ(reading.errors[0].line, 0u);
	EXPECT_NE(reading.errors[0].what.find("Can't open"), std::string::npos);

	std::string failure;
	EXPECT_FALSE(Manifest::Write(folder + "/missing", Sample(), &failure));
	EXPECT_NE(failure.find("missing"), std::string::npos) << failure;

	// A folder where the manifest should be is no manifest.
	fs::create_directory(fs::path(folder) / Manifest::kFileName);
	EXPECT_FALSE(Manifest::Read(folder).readable);
	EXPECT_FALSE(Manifest::Write(folder, Sample(), &failure));
	EXPECT_EQ(Files().size(), 1u) << "the temporary file is gone";
}

TEST(Manifest, DatesAndChecksums)
{
	EXPECT_EQ(Manifest::DateText(std::chrono::system_clock::from_time_t(0)), "1970-01-01T00:00:00Z");
	EXPECT_EQ(Manifest::DateText(std::chrono::system_clock::from_time_t(1798071330)), "2026-12-24T00:15:30Z");
	EXPECT_EQ(Manifest::Crc32("123456789"), 0xCBF43926u);  // the standard check value
	EXPECT_EQ(Manifest::Crc32(""), 0u);
}

DirEntry Item(std::string name, std::string kind, int32_t size)
{
	DirEntry item;
	item.name = std::move(name);
	item.kind = KindOfWord(kind);
	item.size = size;
	return item;
}

TEST(Manifest, ComparedWithAListingEveryDifferenceIsListed)
{
	std::vector<Manifest::Entry> entries = {
		MakeEntry("SAME", "SAME", "PRG", 67),
		MakeEntry("GONE", "GONE", "STRNG", 10),
		MakeEntry("KIND", "KIND", "PRG", 20),
		MakeEntry("SIZE", "SIZE", "LIST", 25),
		MakeEntry("BOTH", "BOTH", "GROB", 1100),
		MakeEntry("\x85X", "SX", "PRG", 5),
	};
	std::vector<DirEntry> listing = {
		Item("QTXT1", "STRNG", 30),
		Item("SIZE", "LIST", 26),
		Item("BOTH", "STRNG", 1),
		Item("KIND", "STRNG", 20),
		Item("SAME", "PRG", 67),
		Item("\x85X", "PRG", 5),
		Item("same", "PRG", 67),  // names differ in case
	};
	std::vector<std::string> said;
	for (const Manifest::Difference& difference : Manifest::Compare(entries, listing))
		said.push_back(difference.Message());
	EXPECT_EQ(said, (std::vector<std::string>{
		"GONE is missing",
		"KIND is a STRNG, not a PRG",
		"SIZE has 26 bytes, not 25",
		"BOTH is a STRNG, not a GROB",
		"BOTH has 1 bytes, not 1100",
		"QTXT1 was not in the backup",
		"same was not in the backup",
	}));

	EXPECT_TRUE(Manifest::Compare(entries, {}).size() == entries.size());
	EXPECT_TRUE(Manifest::Compare({}, {}).empty());

	// Over Kermit the object's size is the listing's figure less the name's
	// share; a manifest written before holds that figure rounded up. Both
	// are the variable's; any other size is not.
	DirEntry hello = Item("HELLO", "PRG", 30);
	hello.nibbles = 60;
	hello.listedNibbles = 79;
	for (const auto& [size, differs] : {std::pair{30u, false}, std::pair{40u, false}, std::pair{39u, true},
			 std::pair{31u, true}}) {
		SCOPED_TRACE(size);
		EXPECT_EQ(Manifest::Compare({MakeEntry("HELLO", "HELLO", "PRG", size)}, {hello}).size(), differs ? 1u : 0u);
	}
	listing = {Item("\x85X", "PRG", 5)};
	EXPECT_TRUE(Manifest::Compare({entries.back()}, listing).empty());

	Manifest::Backup backup = Sample();
	EXPECT_EQ(backup.EntriesIn({"HOME"}).size(), 4u);
	EXPECT_EQ(backup.EntriesIn({"HOME", "GAMES", "SAVES"}).at(0).name, "SLOT1");
	EXPECT_TRUE(backup.EntriesIn({"HOME", "GAMES"}).empty());
}

}  // namespace
