// SPDX-License-Identifier: GPL-3.0-or-later
// What the jobs read of a listing's entry (link/DirEntry.h) beyond its
// fields: whether it can be entered, the listing's word for its kind (what
// a manifest records, and what a listing line names), its kind as the
// objects name it, and whether a size from a manifest is its own. No word
// a person reads is made here.
#pragma once

#include "link/DirEntry.h"
#include "objects/Object.h"

#include <cstdint>
#include <string>
#include <string_view>

// Only a directory has behaviour of its own: it can be entered.
inline bool IsDirectory(const DirEntry& entry)
{
	return entry.kind == ObjectKind::Directory;
}

// The listing's word for a kind the link tells apart ("DIR", "PRG", "GROB",
// "LDAT", "LIB", "STRNG", "LIST"); "ELSE" for any other.
std::string KindWord(ObjectKind kind);
// The kind such a word names, as written (upper case); Other for any other
// word.
ObjectKind KindOfWord(std::string_view word);

// The object's kind as the objects name it (objects/Object.h): by its kind
// bytes, else by the kind the listing names; Unknown when neither names
// one.
objects::Kind ExactKind(const DirEntry& entry);

// Whether a size from elsewhere (a manifest, in whole bytes) is the entry's:
// the object's own, or the figure the listing printed where that counts the
// name too (what manifests held before).
bool SameSize(const DirEntry& entry, int64_t bytes);
