// SPDX-License-Identifier: GPL-3.0-or-later
// One entry of the calculator's current directory, as a listing gives it: the
// name's bytes as the calculator holds them (any byte, spaces too), the kind
// of object and its size. Words for the kinds belong to whoever shows them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

enum class ObjectKind : uint8_t {
	Directory,
	List,
	Program,
	Library,
	LibraryData,
	Grob,
	String,
	Other,
};

// The listing's two kind bytes of a kind it names (the first the low
// byte); 0 for Other.
uint16_t ListingBytesOf(ObjectKind kind);

// More than any calculator's memory holds: a size or a free memory figure
// above this is no calculator's, and a reply that claims one is refused.
inline constexpr int64_t kMostCalculatorBytes = 8 * 1024 * 1024;

struct DirEntry {
	std::string name;
	ObjectKind kind = ObjectKind::Other;
	int32_t size = 0;
	// The object's two prolog bytes (the first the low byte), which name
	// every kind the calculator has; `kind` names the few the link knows.
	uint16_t kindBytes = 0;
	// size is the object's own, in whole bytes, in every protocol; nibbles
	// the same in nibbles (0 when not known).
	int32_t nibbles = 0;
	// The figure the listing itself printed, in nibbles, where it counts
	// more than the object: a Kermit listing's size is BYTES of the name,
	// the name as stored included. 0 where the listing gives the object's.
	int32_t listedNibbles = 0;
	// The object's checksum, where the protocol's listing gives it.
	std::optional<uint16_t> checksum = std::nullopt;
	// Whether `checksum` was read in the byte order the calculator means;
	// false for one read while the link did not know that order yet
	// (CalculatorLink::Capabilities::checksumOrderKnown): it may then be
	// either way round, even after the link has learnt the order.
	bool checksumOrderKnown = true;

	bool operator==(const DirEntry&) const = default;
};
