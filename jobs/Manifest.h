// SPDX-License-Identifier: GPL-3.0-or-later
// The manifest of a backup folder: what each file of the folder was on the
// calculator (its name in the calculator's own bytes, kind, size, checksum,
// the directory it came from), and when the backup was made. The format is
// plain text, described in docs/backup-manifest.md. Writing replaces the file
// atomically; reading is strict and line by line, so a damaged line is
// reported by its number and the others stay usable. No toolkit, and no I/O
// beyond the manifest's own file.
#pragma once

#include "jobs/Entries.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Manifest {

inline constexpr int kFormatVersion = 1;
// A calculator name holds neither '-' nor '.', so no variable's file can
// take this name.
inline constexpr std::string_view kFileName = "quillon-manifest.txt";

// One variable of the backup.
struct Entry {
	std::string name;                        // the calculator's bytes
	std::string file;                        // relative to the folder, '/' between folders
	std::optional<std::array<uint8_t, 2>> kindBytes;  // the listing's prolog bytes, when known
	std::string kindName = "ELSE";           // the listing's kind word: DIR, PRG, ...
	uint32_t size = 0;                       // the object's bytes, as the listing gave them
	std::optional<uint32_t> crc32;           // of the file's bytes, when known
	std::optional<uint16_t> calculatorChecksum;  // the calculator's own (BYTES'), where its listing gave it
	bool fromText = false;                   // the file is a program's text the calculator compiled
	std::vector<std::string> directory{"HOME"};  // where it was, from HOME down
	size_t line = 0;                         // where it was read; 0 when not read

	bool operator==(const Entry& other) const;
};

struct Backup {
	std::string date;                   // "2026-12-23T23:44:05Z", UTC
	std::optional<uint64_t> freeBytes;  // the calculator's free memory then
	std::vector<Entry> entries;

	// The entries of one directory, in the manifest's order.
	std::vector<Entry> EntriesIn(const std::vector<std::string>& directory) const;
};

// A line that could not be used; line 0 is the file as a whole.
struct Error {
	size_t line = 0;
	std::string what;

	// "line 7: the size is not a number"
	std::string Message() const;
};

struct Reading {
	bool readable = false;  // false: no manifest of ours at all (see errors)
	Backup backup;          // every line that could be read
	std::vector<Error> errors;
};

// The text of the manifest; entries with names, files or directories that
// would make a line ambiguous cannot occur: every field is escaped.
std::string Text(const Backup& backup);
Reading Parse(std::string_view text);

// `folder`/quillon-manifest.txt written through a temporary file, synced,
// then renamed over the old one: a crash leaves the old manifest or the new,
// never half of one. False with the system's words in `failure`.
bool Write(const std::string& folder, const Backup& backup, std::string* failure = nullptr);
// Reads `folder`/quillon-manifest.txt; a missing or unreadable file is not
// readable, with the reason as the error of line 0, and so is a symbolic
// link of that name: what a manifest says is read from the folder itself.
Reading Read(const std::string& folder);

// The date as the manifest writes it.
std::string DateText(std::chrono::system_clock::time_point time);
// CRC-32 (the one of zip and PNG) of a file's bytes, for Entry::crc32.
uint32_t Crc32(std::string_view bytes);
// The same, of bytes that come a part at a time.
class Crc32Sum {
public:
	void Add(std::string_view bytes);
	uint32_t Value() const { return ~fCrc; }

private:
	uint32_t fCrc = 0xFFFFFFFFu;
};

// One way in which a directory's listing differs from its entries.
struct Difference {
	enum Kind { Missing, Extra, KindDiffers, SizeDiffers };
	Kind kind;
	std::string name;      // the calculator's bytes
	std::string expected;  // "PRG", "1234", or empty
	std::string found;

	// "AREA is missing", "AREA is a STRNG, not a PRG", "AREA has 12 bytes,
	// not 57", "QTXT1 was not in the backup"; names shown in UTF-8.
	std::string Message() const;
};

// Every difference between the entries of one directory (see EntriesIn) and
// the listing read after a restore: names missing or extra, kinds and sizes
// that differ. Entries first, in their order, then the extra names in the
// listing's order.
std::vector<Difference> Compare(const std::vector<Entry>& entries, const std::vector<DirEntry>& listing);

}  // namespace Manifest
