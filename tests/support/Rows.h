// SPDX-License-Identifier: GPL-3.0-or-later
// A row for a test to type: the text form "size <tabs> KIND <tabs> NAME"
// made into the entry a listing would give, where the name ends at
// whitespace. Fields the line lacks keep 0, Other and the empty name.
#pragma once

#include "jobs/Entries.h"
#include "link/DirEntry.h"

#include <cctype>
#include <climits>
#include <cstdint>
#include <string>
#include <string_view>

namespace rows {

// The longest kind word and name a typed line keeps.
inline constexpr size_t kMaxKindWord = 7;
inline constexpr size_t kMaxName = 255;

inline bool IsSpace(char c)
{
	return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// The next whitespace-delimited word from `pos`, as "%s" reads it.
inline std::string_view NextWord(std::string_view line, size_t& pos)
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
inline bool ReadDecimal(std::string_view line, size_t& pos, int32_t& value)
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

}  // namespace rows

inline DirEntry RowOf(std::string_view line)
{
	DirEntry entry;
	size_t pos = 0;
	// As a scanf that stops at its first failed conversion: without a size
	// no further field is read.
	if (!rows::ReadDecimal(line, pos, entry.size))
		return entry;
	std::string_view word = rows::NextWord(line, pos).substr(0, rows::kMaxKindWord);
	entry.name = std::string(rows::NextWord(line, pos).substr(0, rows::kMaxName));
	entry.kind = KindOfWord(word);
	return entry;
}
