// SPDX-License-Identifier: GPL-3.0-or-later
// Objects as the texts \x8DSTR makes of them and STR\x8D reads: string
// objects, the texts of the default memory's objects, and the few kinds of
// text the virtual calculator can compile without knowing them already.
#include "sim/DemoObjects.h"
#include "sim/State.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace sim {

namespace {

constexpr std::string_view kObjectHeader = "HPHP49-C";
constexpr size_t kLengthNibbles = 5;
// Prolog and length: ten nibbles, five bytes, so the characters that follow
// start on a byte.
constexpr size_t kStringHead = 5;

// The calculator's program delimiters, arrow and square root.
constexpr char kOpen = char(171);
constexpr char kClose = char(187);

std::string_view Trimmed(std::string_view text)
{
	auto space = [](char ch) { return ch == ' ' || ch == '\n' || ch == '\r' || ch == '\t'; };
	while (!text.empty() && space(text.front()))
		text.remove_prefix(1);
	while (!text.empty() && space(text.back()))
		text.remove_suffix(1);
	return text;
}

bool Digits(std::string_view text)
{
	if (text.empty())
		return false;
	for (char ch : text) {
		if (!std::isdigit(uint8_t(ch)))
			return false;
	}
	return true;
}

// Opening and closing delimiters balance, and the text holds no other
// program, list or string left open.
bool Balanced(std::string_view text)
{
	int programs = 0, lists = 0;
	bool inString = false;
	for (char ch : text) {
		if (ch == '"')
			inString = !inString;
		else if (inString)
			continue;
		else if (ch == kOpen)
			programs++;
		else if (ch == kClose && --programs < 0)
			return false;
		else if (ch == '{')
			lists++;
		else if (ch == '}' && --lists < 0)
			return false;
	}
	return programs == 0 && lists == 0 && !inString;
}

bool Framed(std::string_view text, char open, char close)
{
	return text.size() >= 2 && text.front() == open && text.back() == close;
}

// A number NumberKind takes for a real: its significant digits (twelve at
// most, the rest cut off) and the exponent of the first.
std::optional<Real> ParseReal(std::string_view text, std::string& digits)
{
	Real real;
	if (!text.empty() && text.front() == '-') {
		real.negative = true;
		text.remove_prefix(1);
	}
	size_t e = text.find('E');
	std::string_view mantissa = text.substr(0, e);
	int exponent = e == std::string_view::npos ? 0 : std::atoi(std::string(text.substr(e + 1)).c_str());
	size_t point = mantissa.find('.');
	std::string_view whole = mantissa.substr(0, point);
	digits = std::string(whole) + std::string(point == std::string_view::npos ? "" : mantissa.substr(point + 1));
	exponent += int(whole.size()) - 1;
	size_t first = digits.find_first_not_of('0');
	if (first == std::string::npos) {
		digits = "0";
		real.negative = false;
		exponent = 0;
	} else {
		digits.erase(0, first);
		exponent -= int(first);
		digits.resize(std::min<size_t>(digits.size(), 12));
	}
	constexpr int kLargestExponent = 499;
	if (exponent > kLargestExponent || exponent < -kLargestExponent)
		return std::nullopt;
	real.exponent = exponent;
	return real;
}

std::optional<ObjectWriter> RealOf(std::string_view text)
{
	std::string digits;
	if (NumberKind(text) != kReal)
		return std::nullopt;
	std::optional<Real> real = ParseReal(text, digits);
	if (!real)
		return std::nullopt;
	real->mantissa = digits;
	return RealObject(*real);
}

// "# FFh", "# 255d", "# 377o", "# 11111111b", "# 255": the number after the
// hash in the base its letter names (decimal without one).
std::optional<uint64_t> BinaryValue(std::string_view text)
{
	text.remove_prefix(2);
	int base = 10;
	if (!text.empty() && std::string_view("hdob").find(text.back()) != std::string_view::npos) {
		base = text.back() == 'h' ? 16 : text.back() == 'o' ? 8 : text.back() == 'b' ? 2 : 10;
		text.remove_suffix(1);
	}
	if (text.empty() || text.size() > 20)
		return std::nullopt;
	uint64_t value = 0;
	for (char ch : text) {
		int digit = std::isdigit(uint8_t(ch)) ? ch - '0' : (ch >= 'A' && ch <= 'F') ? ch - 'A' + 10 : 99;
		if (digit >= base)
			return std::nullopt;
		value = value * uint64_t(base) + uint64_t(digit);
	}
	return value;
}

// The object of a text: numbers, a complex, a binary integer, a string and
// a tagged object as the calculator compiles them; a program, a list or an
// algebraic holds the text itself as one string (this parser goes no
// further), an array the text's characters.
std::optional<ObjectWriter> Compile(std::string_view text, Kind& kind)
{
	if (text.empty() || !Balanced(text))
		return std::nullopt;
	if (Framed(text, kOpen, kClose)) {
		kind = kProgram;
		return ProgramObject({StringObject(text)});
	}
	if (Framed(text, '{', '}')) {
		kind = kList;
		return ListObject({StringObject(text)});
	}
	if (Framed(text, '\'', '\'') && text.find('\'', 1) == text.size() - 1) {
		kind = kAlgebraic;
		return AlgebraicObject({StringObject(text)});
	}
	if (Framed(text, '(', ')')) {
		kind = kComplex;
		std::string_view inside = text.substr(1, text.size() - 2);
		size_t comma = inside.find(',');
		if (comma == std::string_view::npos)
			return std::nullopt;
		std::string realDigits, imaginaryDigits;
		std::string_view realText = Trimmed(inside.substr(0, comma));
		std::string_view imaginaryText = Trimmed(inside.substr(comma + 1));
		if (NumberKind(realText) == std::nullopt || NumberKind(imaginaryText) == std::nullopt)
			return std::nullopt;
		std::optional<Real> realPart = ParseReal(realText, realDigits);
		std::optional<Real> imaginaryPart = ParseReal(imaginaryText, imaginaryDigits);
		if (!realPart || !imaginaryPart)
			return std::nullopt;
		realPart->mantissa = realDigits;
		imaginaryPart->mantissa = imaginaryDigits;
		return ComplexObject(*realPart, *imaginaryPart);
	}
	if (Framed(text, '[', ']')) {
		kind = kArray;
		return CharacterArrayObject(text);
	}
	if (text.size() >= 3 && text.substr(0, 2) == "# ") {
		kind = kBinary;
		std::optional<uint64_t> value = BinaryValue(text);
		if (!value)
			return std::nullopt;
		return BinaryIntegerObject(*value);
	}
	if (text.size() >= 3 && text.front() == ':' && text.find(':', 1) != std::string_view::npos) {
		kind = kTagged;
		size_t close = text.find(':', 1);
		Kind inner;
		std::optional<ObjectWriter> object = Compile(Trimmed(text.substr(close + 1)), inner);
		if (!object)
			return std::nullopt;
		return TaggedObject(text.substr(1, close - 1), *object);
	}
	std::optional<Kind> number = NumberKind(text);
	if (!number)
		return std::nullopt;
	kind = *number;
	if (kind == kReal)
		return RealOf(text);
	bool negative = text.front() == '-';
	std::string_view digits = text.substr(negative ? 1 : 0);
	size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
	return IntegerObject(digits.substr(first), negative && digits.find_first_not_of('0') != std::string_view::npos);
}

struct DemoText {
	const char* name;
	Kind kind;
	const char* text;
};

// \x8D is the arrow, \x83 the square root, \x87 pi, \x85 sigma.
const DemoText kDemoTexts[] = {
	{"HELLO", kProgram, "\xAB 2. 'X' \"Hello\" \xBB"},
	{"QUAD", kProgram, "\xAB \x8D a b c \xAB b NEG b SQ 4 a * c * - \x83 + 2 a * / \xBB \xBB"},
	{"TETRIS", kProgram, "\xAB \"TETRIS\" 1 DISP 3 WAIT \xBB"},
	{"EQ", kAlgebraic, "'\x87*R^2'"},
	{"X", kReal, "3.14159265359"},
	{"N", kInteger, "123456789012345678901234567890"},
	{"L1", kList, "{ 1. -.25 \"three\" }"},
	{"SCORES", kList, "{ 1200 950 400 }"},
	{"Z", kComplex, "(3.,-25.)"},
	{"MASK", kBinary, "# FF00h"},
	{"T", kTagged, ":Speed:.123"},
	{"M1", kArray, "[[ 1. 2. ][ 3. 4. ]]"},
};

}  // namespace

// 12, -12, 1.5, .5, 1.E-3, 1.23456789012E499: a real when it has a point or
// an exponent, else an exact integer.
std::optional<Kind> NumberKind(std::string_view text)
{
	if (!text.empty() && text.front() == '-')
		text.remove_prefix(1);
	size_t e = text.find('E');
	std::string_view mantissa = text.substr(0, e);
	if (e != std::string_view::npos) {
		std::string_view exponent = text.substr(e + 1);
		if (!exponent.empty() && exponent.front() == '-')
			exponent.remove_prefix(1);
		if (!Digits(exponent))
			return std::nullopt;
	}
	size_t point = mantissa.find('.');
	std::string_view whole = mantissa.substr(0, point);
	std::string_view fraction = point == std::string_view::npos ? std::string_view() : mantissa.substr(point + 1);
	if ((whole.empty() && fraction.empty()) || (!whole.empty() && !Digits(whole))
		|| (!fraction.empty() && !Digits(fraction)))
		return std::nullopt;
	if (point == std::string_view::npos && e == std::string_view::npos)
		return kInteger;
	return kReal;
}

Memory EmptyMemory()
{
	Memory memory;
	memory.freeBytes = DefaultMemory().freeBytes;
	return memory;
}

std::optional<std::string> StringContent(const Object& object)
{
	if (object.kind != kString)
		return std::nullopt;
	const Bytes& data = object.data;
	size_t head = kObjectHeader.size();
	// An HP 48's file ("HPHP48-" and a letter) holds its string alike.
	std::string_view opening(reinterpret_cast<const char*>(data.data()), std::min(data.size(), head));
	if (data.size() < head || (opening != kObjectHeader && opening.substr(0, 7) != "HPHP48-"))
		return std::string(data.begin(), data.end());  // plain characters
	if (data.size() < head + kStringHead || data[head] != kString.first || data[head + 1] != kString.second)
		return std::nullopt;
	uint32_t nibbles = uint32_t(data[head + 2] >> 4) | uint32_t(data[head + 3]) << 4 | uint32_t(data[head + 4]) << 12;
	if (nibbles < kLengthNibbles || (nibbles - kLengthNibbles) % 2 != 0)
		return std::nullopt;
	size_t count = (nibbles - kLengthNibbles) / 2;
	size_t start = head + kStringHead;
	// A received file keeps the sender's fill after the object.
	if (data.size() < start + count)
		return std::nullopt;
	return std::string(data.begin() + long(start), data.begin() + long(start + count));
}

std::optional<Object> CompileText(std::string_view source)
{
	std::string_view text = Trimmed(source);
	if (Framed(text, '"', '"') && text.find('"', 1) == text.size() - 1 && Balanced(text)) {
		Object string = Variable("", kString, StringObject(text.substr(1, text.size() - 2)));
		string.text = std::string(text.substr(1, text.size() - 2));
		return string;
	}
	Kind kind;
	std::optional<ObjectWriter> compiled = Compile(text, kind);
	if (!compiled)
		return std::nullopt;
	Object object = Variable("", kind, *compiled);
	object.text = std::string(text);
	return object;
}

void GiveDemoTexts(Object& directory)
{
	for (Object& entry : directory.entries) {
		if (entry.IsDirectory()) {
			GiveDemoTexts(entry);
			continue;
		}
		if (!entry.text.empty())
			continue;
		if (std::optional<std::string> characters = StringContent(entry)) {
			entry.text = *characters;  // a string decompiles to itself
			continue;
		}
		for (const DemoText& demo : kDemoTexts) {
			if (entry.name == demo.name && entry.kind == demo.kind)
				entry.text = demo.text;
		}
	}
}

}  // namespace sim
