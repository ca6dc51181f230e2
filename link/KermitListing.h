// SPDX-License-Identifier: GPL-3.0-or-later
// The text a calculator's Kermit server sends for a directory (G D): a first
// line with the path as a list and the free memory in bytes,
//     { HOME DEV } 124170.5
// then a line per variable, its fields separated by single spaces: the
// name, the size in bytes (halves possible), the kind in words (which may
// hold spaces) and the object's checksum last,
//     X 10.5 Real Number 1234
// Lines end with CR LF or LF alone. A pure function of the text.
#pragma once

#include "link/DirEntry.h"
#include "link/ListingFault.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct KermitEntry {
	std::string name;
	ObjectKind kind = ObjectKind::Other;  // the link's kind where it knows one
	std::string kindWords;                // the calculator's words for it: "Real Number"
	double size = 0;                      // bytes; the calculator counts nibbles, so halves occur
	uint16_t checksum = 0;                // the calculator's checksum of the object (as BYTES gives it)

	bool operator==(const KermitEntry&) const = default;
};

struct KermitDirectory {
	std::vector<std::string> path;  // from HOME down: {"HOME", "DEV"}
	double freeBytes = 0;
	std::vector<KermitEntry> entries;  // in the calculator's order

	bool operator==(const KermitDirectory&) const = default;
};

namespace KermitListing {

// Fills `directory` (emptied first) from `text`; a fault leaves it empty.
std::optional<ListingFault> Parse(std::string_view text, KermitDirectory& directory);
// The link's kind for the calculator's words, Other where it has none.
ObjectKind KindOf(std::string_view words);

// A listed size is what BYTES gives for the name: the object and the name
// as the directory stores it, a 5-nibble link, the 2-nibble length, two
// nibbles a character and the length again. The nibbles of that share.
int64_t NameShare(std::string_view name);
// The object's own size in nibbles: the listed size less the name's share;
// the listed size itself where it is too small to hold the share and an
// object (a server that lists the object alone).
int64_t ObjectNibbles(const KermitEntry& entry);

}  // namespace KermitListing
