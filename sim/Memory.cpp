// The calculator's memory: directories of named objects held as bytes.
#include "sim/VirtualCalculator.h"

#include <string>

namespace sim {

namespace {

// Roughly what the calculator spends on a directory and on each entry in it
// besides the object itself (prolog, links, the name's length fields).
constexpr uint32_t kDirectoryOverhead = 7;
constexpr uint32_t kEntryOverhead = 6;

std::vector<std::string_view> Split(std::string_view path)
{
	std::vector<std::string_view> parts;
	while (!path.empty()) {
		size_t slash = path.find('/');
		std::string_view part = path.substr(0, slash);
		if (!part.empty())
			parts.push_back(part);
		if (slash == std::string_view::npos)
			break;
		path.remove_prefix(slash + 1);
	}
	return parts;
}

Bytes Text(std::string_view text)
{
	return Bytes(text.begin(), text.end());
}

// An object file as the calculator sends it: the binary header, the prolog,
// then a body that stands in for the object's contents.
Bytes ObjectFile(Kind kind, size_t bodySize, uint8_t seed)
{
	Bytes data = Text("HPHP49-C");
	data.push_back(kind.first);
	data.push_back(kind.second);
	for (size_t i = 0; i < bodySize; i++)
		data.push_back(uint8_t(seed + i * 7 + (i >> 8)));
	return data;
}

Object Variable(std::string name, Kind kind, Bytes data)
{
	return Object{std::move(name), kind, std::move(data), {}};
}

Object Directory(std::string name, std::vector<Object> entries)
{
	return Object{std::move(name), kDirectory, {}, std::move(entries)};
}

}  // namespace

uint32_t Object::Size() const
{
	if (!IsDirectory())
		return uint32_t(data.size());
	uint64_t size = kDirectoryOverhead;
	for (const Object& entry : entries)
		size += entry.Size() + entry.name.size() + kEntryOverhead;
	return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

const Object* Object::Find(std::string_view wanted) const
{
	for (const Object& entry : entries) {
		if (entry.name == wanted)
			return &entry;
	}
	return nullptr;
}

const Object* Memory::Find(std::string_view path) const
{
	std::vector<std::string_view> parts = Split(path);
	const Object* at = &CurrentDirectory();
	size_t first = 0;
	if (!parts.empty() && parts[0] == home.name) {
		at = &home;
		first = 1;
	}
	for (size_t i = first; i < parts.size(); i++) {
		if (at == nullptr || !at->IsDirectory())
			return nullptr;
		at = at->Find(parts[i]);
	}
	return at;
}

const Object& Memory::CurrentDirectory() const
{
	const Object* at = &home;
	for (const std::string& name : current) {
		const Object* next = at->Find(name);
		if (next == nullptr || !next->IsDirectory())
			break;  // a directory purged from under the user: stay above it
		at = next;
	}
	return *at;
}

Object& Memory::CurrentDirectory()
{
	return const_cast<Object&>(static_cast<const Memory&>(*this).CurrentDirectory());
}

std::string Memory::CurrentPath() const
{
	std::string path = home.name;
	const Object* at = &home;
	for (const std::string& name : current) {
		at = at->Find(name);
		if (at == nullptr || !at->IsDirectory())
			break;
		path += '/';
		path += name;
	}
	return path;
}

Memory DefaultMemory()
{
	std::vector<Object> big;
	for (int i = 0; i < 300; i++) {
		std::string number = std::to_string(1000 + i).substr(1);
		if (i % 3 == 0)
			big.push_back(Variable("R" + number, kReal, ObjectFile(kReal, 8, uint8_t(i))));
		else if (i % 3 == 1)
			big.push_back(Variable("S" + number, kString, Text("entry " + number)));
		else
			big.push_back(Variable("P" + number, kProgram, ObjectFile(kProgram, 20 + size_t(i % 40), uint8_t(i))));
	}

	Memory memory;
	memory.freeBytes = 241318;
	memory.home.entries = {
		Directory("GAMES", {
			Variable("TETRIS", kProgram, ObjectFile(kProgram, 2300, 0x11)),
			Variable("SCORES", kList, ObjectFile(kList, 40, 0x22)),
			Directory("SAVES", {
				Variable("SLOT1", kString, Text("level 4, 1200 points")),
			}),
		}),
		Directory("MATH", {
			Variable("QUAD", kProgram, ObjectFile(kProgram, 120, 0x33)),
			Variable("EQ", kAlgebraic, ObjectFile(kAlgebraic, 30, 0x44)),
			Variable("M1", kArray, ObjectFile(kArray, 85, 0x55)),
			Variable("Z", kComplex, ObjectFile(kComplex, 16, 0x66)),
		}),
		Directory("BIG", std::move(big)),
		Directory("EMPTY", {}),
		Variable("HELLO", kProgram, ObjectFile(kProgram, 57, 0x77)),
		Variable("NOTE", kString, Text("Buy batteries: 4 x AAA")),
		Variable("L1", kList, ObjectFile(kList, 25, 0x88)),
		Variable("PIC", kGrob, ObjectFile(kGrob, 1100, 0x99)),
		Variable("UTILS", kLibrary, ObjectFile(kLibrary, 4100, 0xAA)),
		Variable("LDATA", kLibraryData, ObjectFile(kLibraryData, 300, 0xBB)),
		Variable("X", kReal, ObjectFile(kReal, 8, 0xCC)),
		Variable("N", kInteger, ObjectFile(kInteger, 6, 0xDD)),
		Variable("MASK", kBinary, ObjectFile(kBinary, 8, 0xEE)),
		Variable("T", kTagged, ObjectFile(kTagged, 14, 0xF0)),
	};
	return memory;
}

}  // namespace sim
