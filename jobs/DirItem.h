// SPDX-License-Identifier: GPL-3.0-or-later
// One entry of the calculator's current directory, made from the link's
// entry, and the comparison the directory list sorts by. No toolkit in here:
// the windows and the terminal front end both use it.
#pragma once

#include "link/DirEntry.h"
#include "objects/Object.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class DirItem {
public:
	// The longest kind word and name a listing line keeps (a listing entry
	// keeps its name whole: a name cut short would name another variable).
	static constexpr size_t kMaxKindWord = 7;
	static constexpr size_t kMaxName = 255;

	DirItem() = default;
	// The entry as the link read it; the name keeps every byte.
	explicit DirItem(const DirEntry& entry);
	// The text form "size <tabs> KIND <tabs> NAME", where the name ends at
	// whitespace: for rows a test or a person types. Fields the line lacks
	// keep 0, "ELSE" and the empty name.
	explicit DirItem(std::string_view line);

	bool IsDirectory() const { return fKind == ObjectKind::Directory; }
	// The name as a person reads it: the calculator's own characters in
	// UTF-8. fName keeps the bytes the calculator sent, for sending back.
	std::string DisplayName() const;
	// What the Size column shows: "1234 bytes".
	std::string SizeText() const;
	// Whether a size from elsewhere (a manifest, in whole bytes) is this
	// entry's: the object's own, or the figure the listing printed where
	// that counts the name too (what manifests held before).
	bool SameSize(int64_t bytes) const;

	// The sort function: key 0 name, 1 size, 2 kind; negative when a sorts
	// before b in the column's normal direction. Names and kinds ignore
	// case; the larger size sorts first.
	static int Compare(const DirItem& a, const DirItem& b, int key);

	// The object's kind as the objects name it (objects/Object.h): by its
	// kind bytes, else by the kind the listing names; Unknown when neither
	// names one. What the windows and the terminal show of a row's kind.
	objects::Kind ExactKind() const;

	// The kind the listing names, the few the link tells apart in any
	// protocol's listing; only a directory has behaviour (it can be
	// entered).
	ObjectKind fKind = ObjectKind::Other;
	std::string fKindName = "ELSE";
	std::string fName;
	int32_t fSize = 0;
	// The listing's two kind bytes (the first the low byte), which name
	// every kind the calculator has; 0 when the link did not give them.
	uint16_t fKindBytes = 0;
	// The object's own size in every protocol: fSize in whole bytes,
	// fNibbles in nibbles (an odd count is half a byte more than fSize;
	// 0 when the listing did not give it).
	int32_t fNibbles = 0;
	// The listing's own figure, in nibbles, where it counts more than the
	// object (a Kermit listing counts the name as stored); else 0.
	int32_t fListedNibbles = 0;
	// The object's checksum, where the listing gave it: what a receive of
	// it is checked against.
	std::optional<uint16_t> fChecksum;
	// Whether fChecksum is in the byte order the calculator means, or may
	// be either way round (DirEntry::checksumOrderKnown).
	bool fChecksumOrderKnown = true;
};
