// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/DirItem.h"

#include "objects/Charset.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

namespace {

struct KindWord {
	std::string_view word;
	ObjectKind kind;
};

constexpr KindWord kKindWords[] = {
	{"DIR", ObjectKind::Directory},
	{"PRG", ObjectKind::Program},
	{"GROB", ObjectKind::Grob},
	{"LDAT", ObjectKind::LibraryData},
	{"LIB", ObjectKind::Library},
	{"STRNG", ObjectKind::String},
	{"LIST", ObjectKind::List},
};

bool IsSpace(char c)
{
	return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The next whitespace-delimited word from `pos`, as "%s" reads it.
std::string_view NextWord(std::string_view line, size_t& pos)
{
	while (pos < line.size() && IsSpace(line[pos]))
		pos++;
	size_t start = pos;
	while (pos < line.size() && !IsSpace(line[pos]))
		pos++;
	return line.substr(start, pos - start);
}

// "%d": optional sign and digits after leading whitespace; saturates at the
// int range instead of overflowing. False when no digits stand there.
bool ReadDecimal(std::string_view line, size_t& pos, int32_t& value)
{
	while (pos < line.size() && IsSpace(line[pos]))
		pos++;
	size_t p = pos;
	bool negative = false;
	if (p < line.size() && (line[p] == '+' || line[p] == '-'))
		negative = line[p++] == '-';
	if (p >= line.size() || !std::isdigit(static_cast<unsigned char>(line[p])))
		return false;
	long long v = 0;
	for (; p < line.size() && std::isdigit(static_cast<unsigned char>(line[p])); p++) {
		if (v <= INT32_MAX)
			v = v * 10 + (line[p] - '0');
	}
	if (negative)
		v = -v;
	value = int32_t(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
	pos = p;
	return true;
}

int CompareIgnoringCase(std::string_view a, std::string_view b)
{
	size_t n = a.size() < b.size() ? a.size() : b.size();
	for (size_t i = 0; i < n; i++) {
		int ca = std::tolower(static_cast<unsigned char>(a[i]));
		int cb = std::tolower(static_cast<unsigned char>(b[i]));
		if (ca != cb)
			return ca - cb;
	}
	return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

}  // namespace

DirItem::DirItem(const DirEntry& entry)
	: fName(entry.name), fSize(entry.size), fKindBytes(entry.kindBytes), fNibbles(entry.nibbles),
	  fListedNibbles(entry.listedNibbles), fChecksum(entry.checksum),
	  fChecksumOrderKnown(entry.checksumOrderKnown)
{
	for (const KindWord& known : kKindWords) {
		if (known.kind == entry.kind) {
			fKind = known.kind;
			fKindName = std::string(known.word);
		}
	}
}

DirItem::DirItem(std::string_view line)
{
	size_t pos = 0;
	// As a scanf that stops at its first failed conversion: without a size
	// no further field is read.
	if (!ReadDecimal(line, pos, fSize))
		return;
	std::string_view word = NextWord(line, pos).substr(0, kMaxKindWord);
	fName = std::string(NextWord(line, pos).substr(0, kMaxName));
	for (const KindWord& known : kKindWords) {
		if (known.word == word) {
			fKind = known.kind;
			fKindName = std::string(word);
			return;
		}
	}
}

objects::Kind DirItem::ExactKind() const
{
	uint16_t bytes = fKindBytes != 0 ? fKindBytes : ListingBytesOf(fKind);
	return objects::KindOfListingBytes(uint8_t(bytes), uint8_t(bytes >> 8));
}

std::string DirItem::DisplayName() const
{
	return Charset::ToUtf8(fName);
}

std::string DirItem::SizeText() const
{
	return std::to_string(fSize) + " bytes";
}

bool DirItem::SameSize(int64_t bytes) const
{
	if (bytes == fSize)
		return true;
	// The listing's own figure in whole bytes, as a manifest written before
	// sizes were the object's holds it.
	return fListedNibbles > 0 && bytes == (int64_t(fListedNibbles) + 1) / 2;
}

int DirItem::Compare(const DirItem& a, const DirItem& b, int key)
{
	switch (key) {
		case 0:
			return CompareIgnoringCase(a.fName, b.fName);
		case 1:
			return a.fSize > b.fSize ? -1 : a.fSize < b.fSize ? 1 : 0;
		case 2:
			return CompareIgnoringCase(a.fKindName, b.fKindName);
		default:
			return 0;
	}
}
