// SPDX-License-Identifier: GPL-3.0-or-later
// Directory entries: a typed listing line into size, kind and name, the
// listing's kind words, and the exact kind of an entry.
#include "jobs/Entries.h"
#include "link/Kinds.h"
#include "objects/Object.h"
#include "tests/support/Rows.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

TEST(DirEntry, ListingLines)
{
	struct Row {
		const char* what;
		std::string line;
		int32_t size;
		ObjectKind kind;
		std::string kindName;
		std::string name;
	} rows[] = {
		{"a program", "1234\tPRG\tMYPROG", 1234, ObjectKind::Program, "PRG", "MYPROG"},
		{"a directory", "10\tDIR\tGAMES", 10, ObjectKind::Directory, "DIR", "GAMES"},
		{"a graphics object", "1100\tGROB\tPIC", 1100, ObjectKind::Grob, "GROB", "PIC"},
		{"library data", "5\tLDAT\tD", 5, ObjectKind::LibraryData, "LDAT", "D"},
		{"a library", "5\tLIB\tL", 5, ObjectKind::Library, "LIB", "L"},
		{"a string", "5\tSTRNG\tS", 5, ObjectKind::String, "STRNG", "S"},
		{"a list", "5\tLIST\tL1", 5, ObjectKind::List, "LIST", "L1"},
		{"a kind word in lower case", "5\tprg\tX", 5, ObjectKind::Other, "ELSE", "X"},
		{"a kind word not in the table", "8\tREAL\tX", 8, ObjectKind::Other, "ELSE", "X"},
		{"a size and nothing else", "77", 77, ObjectKind::Other, "ELSE", ""},
		{"an empty line", "", 0, ObjectKind::Other, "ELSE", ""},
		{"no size: nothing further is read", "PRG\tX", 0, ObjectKind::Other, "ELSE", ""},
		{"spaces and tabs alike, the name ends at whitespace", "  42   LIST  L1 more", 42, ObjectKind::List,
			"LIST", "L1"},
		{"a negative size", "-5\tPRG\tN", -5, ObjectKind::Program, "PRG", "N"},
		{"a size past the int range saturates", "99999999999\tPRG\tN", INT32_MAX, ObjectKind::Program, "PRG",
			"N"},
		{"a kind word is cut to seven characters", "1\tSTRNGXYZ\tN", 1, ObjectKind::Other, "ELSE", "N"},
		{"a name is cut to 255 bytes", "1\tPRG\t" + std::string(300, 'A'), 1, ObjectKind::Program, "PRG",
			std::string(255, 'A')},
		{"the calculator's bytes are kept", "3\tPRG\t\x87R\x8d", 3, ObjectKind::Program, "PRG", "\x87R\x8d"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		DirEntry item = RowOf(row.line);
		EXPECT_EQ(item.size, row.size);
		EXPECT_EQ(item.kind, row.kind);
		EXPECT_EQ(KindWord(item.kind), row.kindName);
		EXPECT_EQ(item.name, row.name);
		EXPECT_EQ(IsDirectory(item), row.kind == ObjectKind::Directory);
	}
}

// The exact kind: the kind bytes win over the listing's coarse kind, which
// stands in only when the listing gave no bytes (a Kermit listing's words).
TEST(DirEntry, ExactKindFromTheBytesElseFromTheListingsKind)
{
	struct Row {
		const char* what;
		ObjectKind kind;
		uint16_t kindBytes;
		objects::Kind exact;
	} rows[] = {
		{"bytes of a kind the link does not tell apart", ObjectKind::Other, 0x2933, objects::Kind::Real},
		{"bytes and the listing's kind agree", ObjectKind::Directory, 0x2A96, objects::Kind::Directory},
		{"the bytes win over the listing's kind", ObjectKind::Program, 0x2A2C, objects::Kind::String},
		{"no bytes: a directory", ObjectKind::Directory, 0, objects::Kind::Directory},
		{"no bytes: library data", ObjectKind::LibraryData, 0, objects::Kind::LibraryData},
		{"no bytes: a graphics object", ObjectKind::Grob, 0, objects::Kind::Grob},
		{"no bytes and no kind", ObjectKind::Other, 0, objects::Kind::Unknown},
		{"bytes of no prolog", ObjectKind::Other, 0x1234, objects::Kind::Unknown},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		DirEntry entry;
		entry.name = "X";
		entry.kind = row.kind;
		entry.kindBytes = row.kindBytes;
		EXPECT_EQ(ExactKind(entry), row.exact);
	}
}

// The link's table of kinds and the objects' name the same prologs: each
// row's bytes are the prolog of a kind the objects know, and the few kinds
// the link tells apart are those kinds.
TEST(DirEntry, TheLinksKindsAreTheObjectsPrologs)
{
	struct Same {
		ObjectKind link;
		objects::Kind object;
	};
	const Same same[] = {
		{ObjectKind::Directory, objects::Kind::Directory},
		{ObjectKind::List, objects::Kind::List},
		{ObjectKind::Program, objects::Kind::Program},
		{ObjectKind::Library, objects::Kind::Library},
		{ObjectKind::LibraryData, objects::Kind::LibraryData},
		{ObjectKind::Grob, objects::Kind::Grob},
		{ObjectKind::String, objects::Kind::String},
	};
	for (const Kinds::Row* row = Kinds::begin(); row != Kinds::end(); ++row) {
		// System Binary is the 48's own; the objects read it as no kind.
		if (row->words == "System Binary")
			continue;
		objects::Kind object = objects::KindOfListingBytes(uint8_t(row->bytes), uint8_t(row->bytes >> 8));
		EXPECT_NE(object, objects::Kind::Unknown) << row->words;
		for (const Same& pair : same) {
			if (pair.link == row->kind) {
				EXPECT_EQ(object, pair.object) << row->words;
			}
		}
	}
	for (const Same& pair : same) {
		EXPECT_EQ(ListingBytesOf(pair.link), objects::PrologOf(pair.object) & 0xFFFF);
		EXPECT_EQ(Kinds::OfBytes(ListingBytesOf(pair.link)), pair.link);
	}
}
