// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/Entries.h"

namespace {

// One table pairs the listing's words with their kinds, and the two lookups read it in opposite
// directions; ExactKind and SameSize then settle an entry's finer kind and its size.
struct Word {
	std::string_view word;
	ObjectKind kind;
};

constexpr Word kWords[] = {
	{"DIR", ObjectKind::Directory},
	{"PRG", ObjectKind::Program},
	{"GROB", ObjectKind::Grob},
	{"LDAT", ObjectKind::LibraryData},
	{"LIB", ObjectKind::Library},
	{"STRNG", ObjectKind::String},
	{"LIST", ObjectKind::List},
};

}  // namespace

std::string KindWord(ObjectKind kind)
{
	for (const Word& known : kWords) {
		if (known.kind == kind)
			return std::string(known.word);
	}
	return "ELSE";
}

ObjectKind KindOfWord(std::string_view word)
{
	for (const Word& known : kWords) {
		if (known.word == word)
			return known.kind;
	}
	// "ELSE" has no row, so it lands here too.
	return ObjectKind::Other;
}

objects::Kind ExactKind(const DirEntry& entry)
{
	// The low byte is passed first: 0x1234 goes on as 0x34, 0x12.
	uint16_t bytes = entry.kindBytes != 0 ? entry.kindBytes : ListingBytesOf(entry.kind);
	return objects::KindOfListingBytes(uint8_t(bytes), uint8_t(bytes >> 8));
}

bool SameSize(const DirEntry& entry, int64_t bytes)
{
	// Nibbles round up: 5 listed also match 3 bytes.
	if (bytes == entry.size)
		return true;
	// The listing's own figure in whole bytes, as a manifest written before
	// sizes were the object's holds it.
	return entry.listedNibbles > 0 && bytes == (int64_t(entry.listedNibbles) + 1) / 2;
}
