// SPDX-License-Identifier: GPL-3.0-or-later
#include "jobs/Manifest.h"

#include "objects/Charset.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace Manifest {

namespace {

constexpr std::string_view kMagic = "quillon-backup";
constexpr std::string_view kComment = "# Quillon backup manifest; the format is in docs/backup-manifest.md";
constexpr char kFieldSeparator = '\t';
constexpr size_t kFieldCount = 6;
constexpr size_t kMaxNameLength = 127;  // a listing's name length byte
// A manifest of many thousand variables is far below this; anything larger
// is no manifest of ours.
constexpr off_t kMaxFileSize = 16 * 1024 * 1024;
constexpr std::string_view kCrcPrefix = "crc32:";
constexpr std::string_view kNoChecksum = "-";
// A line a reader that does not know it passes over as a comment.
constexpr std::string_view kCalculatorChecksum = "#calc-checksum ";
constexpr std::string_view kFromText = "#from-text";
constexpr std::string_view kHome = "HOME";

constexpr std::string_view kKindWords[] = {"DIR", "LIST", "PRG", "LIB", "LDAT", "GROB", "STRNG", "ELSE"};

bool NeedsEscape(uint8_t byte)
{
	return byte <= 0x20 || byte >= 0x7F || byte == '\\' || byte == '/';
}

std::string Escaped(std::string_view bytes)
{
	static constexpr char kHex[] = "0123456789ABCDEF";
	std::string out;
	for (char ch : bytes) {
		uint8_t byte = uint8_t(ch);
		if (NeedsEscape(byte)) {
			out += '\\';
			out += kHex[byte >> 4];
			out += kHex[byte & 0x0F];
		} else {
			out += ch;
		}
	}
	return out;
}

int HexValue(char ch)
{
	if (ch >= '0' && ch <= '9')
		return ch - '0';
	if (ch >= 'A' && ch <= 'F')
		return ch - 'A' + 10;
	if (ch >= 'a' && ch <= 'f')
		return ch - 'a' + 10;
	return -1;
}

// False for a backslash without two hex digits, or a byte that should have
// been escaped and was not (a line edited by hand into something else).
bool Unescape(std::string_view text, std::string& out)
{
	out.clear();
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] != '\\') {
			if (NeedsEscape(uint8_t(text[i])))
				return false;
			out += text[i];
			continue;
		}
		int high = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
		int low = i + 2 < text.size() ? HexValue(text[i + 2]) : -1;
		if (high < 0 || low < 0)
			return false;
		out += char(high * 16 + low);
		i += 2;
	}
	return true;
}

std::string DirectoryText(const std::vector<std::string>& directory)
{
	std::string out;
	for (const std::string& part : directory) {
		if (!out.empty())
			out += '/';
		out += Escaped(part);
	}
	return out;
}

bool ParseDecimal(std::string_view text, uint64_t limit, uint64_t& value)
{
	if (text.empty() || text.size() > 20)
		return false;
	uint64_t result = 0;
	for (char ch : text) {
		if (ch < '0' || ch > '9')
			return false;
		uint64_t digit = uint64_t(ch - '0');
		if (result > (limit - digit) / 10)
			return false;
		result = result * 10 + digit;
	}
	value = result;
	return true;
}

// YYYY-MM-DDTHH:MM:SSZ with digits where digits belong and the fields in
// their ranges.
bool ValidDate(std::string_view text)
{
	constexpr std::string_view kShape = "0000-00-00T00:00:00Z";
	if (text.size() != kShape.size())
		return false;
	for (size_t i = 0; i < kShape.size(); i++) {
		bool digit = text[i] >= '0' && text[i] <= '9';
		if (kShape[i] == '0' ? !digit : text[i] != kShape[i])
			return false;
	}
	auto field = [&](size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
	int month = field(5), day = field(8), hour = field(11), minute = field(14), second = field(17);
	return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour <= 23 && minute <= 59 && second <= 60;
}

std::vector<std::string_view> Split(std::string_view text, char separator)
{
	std::vector<std::string_view> parts;
	for (;;) {
		size_t at = text.find(separator);
		parts.push_back(text.substr(0, at));
		if (at == std::string_view::npos)
			return parts;
		text.remove_prefix(at + 1);
	}
}

// A file name inside the folder: relative, no empty, "." or ".." part, so a
// manifest can never point a restore at a file outside its folder.
bool InsideFolder(const std::string& file)
{
	if (file.empty() || file.front() == '/')
		return false;
	for (std::string_view part : Split(file, '/')) {
		if (part.empty() || part == "." || part == "..")
			return false;
	}
	return file.find('\0') == std::string::npos;
}

class Parser {
public:
	explicit Parser(Reading& reading) : fReading(reading) {}

	void Line(size_t number, std::string_view line)
	{
		if (!line.empty() && line.back() == '\r')
			line.remove_suffix(1);
		if (line.substr(0, kCalculatorChecksum.size()) == kCalculatorChecksum && fStarted && fReading.readable) {
			CalculatorChecksum(number, line.substr(kCalculatorChecksum.size()));
			return;
		}
		if (line == kFromText && fStarted && fReading.readable) {
			FromText(number);
			return;
		}
		fLastVariable = LastVariable::None;
		if (line.empty() || line.front() == '#')
			return;
		if (!fStarted) {
			Start(number, line);
			return;
		}
		if (!fReading.readable)
			return;
		size_t space = line.find(' ');
		std::string_view keyword = line.substr(0, space);
		std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
		if (keyword == "var")
			Variable(number, rest);
		else if (keyword == "date" || keyword == "free")
			HeaderField(number, keyword, rest);
		else
			Fail(number, "\"" + std::string(keyword.substr(0, 20)) + "\" is no line of a manifest");
	}

	void End()
	{
		if (!fStarted)
			Fail(0, "the file is empty: no backup manifest");
	}

private:
	void Fail(size_t number, std::string what) { fReading.errors.push_back({number, std::move(what)}); }

	void Start(size_t number, std::string_view line)
	{
		fStarted = true;
		uint64_t version = 0;
		if (line.substr(0, kMagic.size() + 1) != std::string(kMagic) + " "
			|| !ParseDecimal(line.substr(kMagic.size() + 1), 1000000, version)) {
			Fail(number, "not a backup manifest: it does not begin with \"quillon-backup 1\"");
			return;
		}
		if (version != uint64_t(kFormatVersion)) {
			Fail(number, "the manifest's format " + std::to_string(version) + " is not format "
				+ std::to_string(kFormatVersion) + ", the one this program reads");
			return;
		}
		fReading.readable = true;
	}

	void HeaderField(size_t number, std::string_view keyword, std::string_view value)
	{
		if (fInEntries) {
			Fail(number, "\"" + std::string(keyword) + "\" belongs before the variables");
			return;
		}
		if (keyword == "date") {
			if (fSeenDate)
				Fail(number, "a second date");
			else if (!ValidDate(value))
				Fail(number, "the date is not of the form 2026-12-24T13:05:00Z");
			else
				fReading.backup.date = std::string(value);
			fSeenDate = true;
			return;
		}
		uint64_t free = 0;
		if (fSeenFree)
			Fail(number, "a second free memory figure");
		else if (!ParseDecimal(value, UINT64_MAX, free))
			Fail(number, "the free memory is not a number");
		else
			fReading.backup.freeBytes = free;
		fSeenFree = true;
	}

	// A file that is a program's text, of the variable of the lines just
	// before (its var line, and its checksum line where it has one).
	void FromText(size_t number)
	{
		LastVariable last = fLastVariable;
		fLastVariable = LastVariable::None;
		if (last == LastVariable::Left)
			return;
		if (last == LastVariable::None || fReading.backup.entries.back().fromText) {
			Fail(number, "a text's mark belongs right after its variable's lines, once");
			return;
		}
		fReading.backup.entries.back().fromText = true;
		fLastVariable = last;
	}

	// The calculator's checksum of the variable of the line just before.
	void CalculatorChecksum(size_t number, std::string_view hex)
	{
		LastVariable last = fLastVariable;
		fLastVariable = LastVariable::None;
		if (last == LastVariable::Left)
			return;
		// Written before the text's mark: an older reader takes the mark for
		// a comment, which would part this line from its var line.
		if (last == LastVariable::None || fReading.backup.entries.back().fromText
			|| fReading.backup.entries.back().calculatorChecksum) {
			Fail(number, "a calculator's checksum belongs right after its variable's line");
			return;
		}
		uint32_t value = 0;
		bool valid = hex.size() == 4;
		for (char c : hex) {
			int digit = HexValue(c);
			valid = valid && digit >= 0;
			value = value * 16 + uint32_t(std::max(digit, 0));
		}
		if (!valid) {
			Fail(number, "the calculator's checksum is not four hex digits");
			return;
		}
		fReading.backup.entries.back().calculatorChecksum = uint16_t(value);
		// The text's mark may follow.
		fLastVariable = last;
	}

	void Variable(size_t number, std::string_view rest)
	{
		fInEntries = true;
		fLastVariable = LastVariable::Left;
		std::vector<std::string_view> fields = Split(rest, kFieldSeparator);
		if (fields.size() != kFieldCount) {
			Fail(number, "a variable's line has " + std::to_string(fields.size()) + " fields, not "
				+ std::to_string(kFieldCount));
			return;
		}
		Entry entry;
		entry.line = number;
		if (!Unescape(fields[0], entry.name) || entry.name.empty() || entry.name.size() > kMaxNameLength) {
			Fail(number, "the calculator name is damaged or empty");
			return;
		}
		if (!Unescape(fields[1], entry.file) || !InsideFolder(entry.file)) {
			Fail(number, "the file name is damaged, empty or outside the backup folder");
			return;
		}
		if (!Kind(fields[2], entry)) {
			Fail(number, "the kind is not one of DIR, LIST, PRG, LIB, LDAT, GROB, STRNG, ELSE (with :XXXX, its two bytes)");
			return;
		}
		uint64_t size = 0;
		if (!ParseDecimal(fields[3], UINT32_MAX, size)) {
			Fail(number, "the size is not a number");
			return;
		}
		entry.size = uint32_t(size);
		if (!Checksum(fields[4], entry)) {
			Fail(number, "the checksum is neither - nor crc32: and eight hex digits");
			return;
		}
		if (!Directory(fields[5], entry)) {
			Fail(number, "the directory is damaged or does not begin with HOME");
			return;
		}
		std::string key = DirectoryText(entry.directory) + '\t' + Escaped(entry.name);
		if (!fNames.insert(key).second) {
			Fail(number, "the variable " + Charset::ToUtf8(entry.name) + " of " + DirectoryText(entry.directory)
				+ " comes a second time");
			return;
		}
		if (!fFiles.insert(entry.file).second) {
			Fail(number, "the file " + entry.file + " belongs to another variable already");
			return;
		}
		fReading.backup.entries.push_back(std::move(entry));
		fLastVariable = LastVariable::Read;
	}

	static bool Kind(std::string_view text, Entry& entry)
	{
		size_t colon = text.find(':');
		std::string_view word = text.substr(0, colon);
		if (std::find(std::begin(kKindWords), std::end(kKindWords), word) == std::end(kKindWords))
			return false;
		entry.kindName = std::string(word);
		if (colon == std::string_view::npos)
			return true;
		std::string_view hex = text.substr(colon + 1);
		if (hex.size() != 4)
			return false;
		std::array<uint8_t, 2> bytes{};
		for (size_t i = 0; i < 2; i++) {
			int high = HexValue(hex[2 * i]), low = HexValue(hex[2 * i + 1]);
			if (high < 0 || low < 0)
				return false;
			bytes[i] = uint8_t(high * 16 + low);
		}
		entry.kindBytes = bytes;
		return true;
	}

	static bool Checksum(std::string_view text, Entry& entry)
	{
		if (text == kNoChecksum)
			return true;
		if (text.substr(0, kCrcPrefix.size()) != kCrcPrefix || text.size() != kCrcPrefix.size() + 8)
			return false;
		uint32_t value = 0;
		for (char ch : text.substr(kCrcPrefix.size())) {
			int digit = HexValue(ch);
			if (digit < 0)
				return false;
			value = value * 16 + uint32_t(digit);
		}
		entry.crc32 = value;
		return true;
	}

	static bool Directory(std::string_view text, Entry& entry)
	{
		entry.directory.clear();
		for (std::string_view part : Split(text, '/')) {
			std::string name;
			if (!Unescape(part, name) || name.empty() || name.size() > kMaxNameLength)
				return false;
			entry.directory.push_back(std::move(name));
		}
		return entry.directory.front() == kHome;
	}

	Reading& fReading;
	bool fStarted = false;
	bool fInEntries = false;
	bool fSeenDate = false;
	bool fSeenFree = false;
	// Whether the line before was a variable's, read or left out.
	enum class LastVariable { None, Read, Left };
	LastVariable fLastVariable = LastVariable::None;
	std::set<std::string> fNames;
	std::set<std::string> fFiles;
};

bool WriteAll(int fd, std::string_view text)
{
	while (!text.empty()) {
		ssize_t written = ::write(fd, text.data(), text.size());
		if (written < 0 && errno == EINTR)
			continue;
		if (written <= 0)
			return false;
		text.remove_prefix(size_t(written));
	}
	return true;
}

std::string FilePath(const std::string& folder)
{
	return folder + "/" + std::string(kFileName);
}

void SetFailure(std::string* failure, const std::string& what, int error)
{
	if (failure != nullptr)
		*failure = what + ": " + std::strerror(error);
}

}  // namespace

bool Entry::operator==(const Entry& other) const
{
	// Where an entry was read is no part of what it says.
	return name == other.name && file == other.file && kindBytes == other.kindBytes && kindName == other.kindName
		&& size == other.size && crc32 == other.crc32 && calculatorChecksum == other.calculatorChecksum
		&& fromText == other.fromText && directory == other.directory;
}

std::vector<Entry> Backup::EntriesIn(const std::vector<std::string>& directory) const
{
	std::vector<Entry> found;
	for (const Entry& entry : entries) {
		if (entry.directory == directory)
			found.push_back(entry);
	}
	return found;
}

std::string Error::Message() const
{
	if (line == 0)
		return what;
	return "line " + std::to_string(line) + ": " + what;
}

std::string Text(const Backup& backup)
{
	std::string out(kComment);
	out += '\n';
	out += std::string(kMagic) + " " + std::to_string(kFormatVersion) + "\n";
	if (!backup.date.empty())
		out += "date " + backup.date + "\n";
	if (backup.freeBytes)
		out += "free " + std::to_string(*backup.freeBytes) + "\n";
	for (const Entry& entry : backup.entries) {
		out += "var ";
		out += Escaped(entry.name);
		out += kFieldSeparator;
		out += Escaped(entry.file);
		out += kFieldSeparator;
		out += entry.kindName;
		if (entry.kindBytes) {
			char hex[8];
			std::snprintf(hex, sizeof hex, ":%02X%02X", (*entry.kindBytes)[0], (*entry.kindBytes)[1]);
			out += hex;
		}
		out += kFieldSeparator;
		out += std::to_string(entry.size);
		out += kFieldSeparator;
		if (entry.crc32) {
			char hex[16];
			std::snprintf(hex, sizeof hex, "%08X", unsigned(*entry.crc32));
			out += std::string(kCrcPrefix) + hex;
		} else {
			out += kNoChecksum;
		}
		out += kFieldSeparator;
		out += DirectoryText(entry.directory);
		out += '\n';
		if (entry.calculatorChecksum) {
			char hex[8];
			std::snprintf(hex, sizeof hex, "%04X", unsigned(*entry.calculatorChecksum));
			out += std::string(kCalculatorChecksum) + hex + "\n";
		}
		if (entry.fromText)
			out += std::string(kFromText) + "\n";
	}
	return out;
}

Reading Parse(std::string_view text)
{
	Reading reading;
	Parser parser(reading);
	size_t number = 1;
	while (!text.empty()) {
		size_t end = text.find('\n');
		parser.Line(number++, text.substr(0, end));
		if (end == std::string_view::npos)
			break;
		text.remove_prefix(end + 1);
	}
	parser.End();
	return reading;
}

bool Write(const std::string& folder, const Backup& backup, std::string* failure)
{
	std::string path = FilePath(folder);
	std::string temporary = path + ".XXXXXX";
	int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
	if (fd < 0) {
		SetFailure(failure, "Can't create a file in " + folder, errno);
		return false;
	}
	bool ok = WriteAll(fd, Text(backup)) && ::fsync(fd) == 0;
	int error = errno;
	ok = ::close(fd) == 0 && ok;
	if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
		error = errno;
		ok = false;
	}
	if (!ok) {
		::unlink(temporary.c_str());
		SetFailure(failure, "Can't write " + path, error);
		return false;
	}
	// Makes the rename itself last; the manifest is whole either way.
	int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	if (directory >= 0) {
		::fsync(directory);
		::close(directory);
	}
	return true;
}

Reading Read(const std::string& folder)
{
	Reading reading;
	std::string path = FilePath(folder);
	int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
	if (fd < 0) {
		reading.errors.push_back({0, errno == ELOOP ? path + " is a symbolic link, which is not followed"
													 : "Can't open " + path + ": " + std::strerror(errno)});
		return reading;
	}
	struct stat info;
	if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
		reading.errors.push_back({0, path + " is no file"});
		::close(fd);
		return reading;
	}
	std::string text;
	char buffer[65536];
	for (;;) {
		ssize_t got = ::read(fd, buffer, sizeof buffer);
		if (got < 0 && errno == EINTR)
			continue;
		if (got < 0) {
			reading.errors.push_back({0, "Can't read " + path + ": " + std::strerror(errno)});
			::close(fd);
			return reading;
		}
		if (got == 0)
			break;
		text.append(buffer, size_t(got));
		if (off_t(text.size()) > kMaxFileSize) {
			reading.errors.push_back({0, path + " is far too large for a backup manifest"});
			::close(fd);
			return reading;
		}
	}
	::close(fd);
	return Parse(text);
}

std::string DateText(std::chrono::system_clock::time_point time)
{
	std::time_t seconds = std::chrono::system_clock::to_time_t(time);
	std::tm parts{};
	gmtime_r(&seconds, &parts);
	char text[32];
	std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
	return text;
}

uint32_t Crc32(std::string_view bytes)
{
	Crc32Sum sum;
	sum.Add(bytes);
	return sum.Value();
}

void Crc32Sum::Add(std::string_view bytes)
{
	// Reflected polynomial 0xEDB88320, initial and final value all ones.
	uint32_t crc = fCrc;
	for (char ch : bytes) {
		crc ^= uint8_t(ch);
		for (int bit = 0; bit < 8; bit++)
			crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
	}
	fCrc = crc;
}

std::string Difference::Message() const
{
	std::string shown = Charset::ToUtf8(name);
	switch (kind) {
		case Missing: return shown + " is missing";
		case Extra: return shown + " was not in the backup";
		case KindDiffers: return shown + " is a " + found + ", not a " + expected;
		case SizeDiffers: return shown + " has " + found + " bytes, not " + expected;
	}
	return shown;
}

std::vector<Difference> Compare(const std::vector<Entry>& entries, const std::vector<DirEntry>& listing)
{
	std::vector<Difference> differences;
	std::set<std::string> expected;
	for (const Entry& entry : entries) {
		expected.insert(entry.name);
		auto found = std::find_if(listing.begin(), listing.end(),
			[&](const DirEntry& item) { return item.name == entry.name; });
		if (found == listing.end()) {
			differences.push_back({Difference::Missing, entry.name, entry.kindName, ""});
			continue;
		}
		if (KindWord(found->kind) != entry.kindName)
			differences.push_back({Difference::KindDiffers, entry.name, entry.kindName, KindWord(found->kind)});
		if (found->size < 0 || !SameSize(*found, entry.size))
			differences.push_back({Difference::SizeDiffers, entry.name, std::to_string(entry.size),
				std::to_string(found->size)});
	}
	for (const DirEntry& item : listing) {
		if (!expected.count(item.name))
			differences.push_back({Difference::Extra, item.name, "", KindWord(item.kind)});
	}
	return differences;
}

}  // namespace Manifest
