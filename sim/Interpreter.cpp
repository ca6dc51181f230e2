// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's command line: cut into objects and words as its parser
// cuts them, then run word by word on the one stack. Sources: the HP 50g
// Advanced User's Reference on EVAL ("If no variable exists for a given
// name, evaluating the name returns the name to the stack"; a program's
// name runs it, a directory's enters it, other objects go on the stack),
// the HP 48G User's Guide's table of what a program does with each kind of
// object (the same), and the HP 28S manual's chapter on evaluation. How a
// real shows (an HP 48's 3 and .333333333333, an HP 49's 3.) is the
// calculators' known display, not read off a manual page here; where the
// exponent form starts is a choice. Other choices are marked where made.
#include "sim/Interpreter.h"

#include "sim/DemoObjects.h"
#include "sim/KermitServer.h"
#include "sim/State.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace sim {

namespace {

using Value = CalculatorState::Value;

constexpr char kArrow = char(141);
constexpr char kOpenProgram = char(171);
constexpr char kCloseProgram = char(187);
// The calculator's reals: twelve significant digits, exponents to 499.
constexpr int kDigits = 12;
constexpr int kLargestExponent = 499;
// How deep programs may call programs before the calculator runs out of
// memory for their returns (a program that calls itself ends so).
constexpr int kDeepest = 64;
// The server runs a command line as STR\x8D runs a string; a line it
// cannot read fails as that command would.
const std::string kFromString = std::string("STR") + kArrow;
const std::string kToString = std::string(1, kArrow) + "STR";

bool IsSpace(char c)
{
	return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view Trimmed(std::string_view text)
{
	while (!text.empty() && IsSpace(text.front()))
		text.remove_prefix(1);
	while (!text.empty() && IsSpace(text.back()))
		text.remove_suffix(1);
	return text;
}

char CloserOf(char open)
{
	switch (open) {
		case '{': return '}';
		case '[': return ']';
		case '(': return ')';
		case kOpenProgram: return kCloseProgram;
		default: return 0;
	}
}

bool IsCloser(char c)
{
	return c == '}' || c == ']' || c == ')' || c == kCloseProgram;
}

// The characters that end a word: they start or end an object of their own.
bool Delimiter(char c)
{
	return c == '"' || c == '\'' || CloserOf(c) != 0 || IsCloser(c);
}

size_t WordEnd(std::string_view line, size_t at)
{
	while (at < line.size() && !IsSpace(line[at]) && !Delimiter(line[at]))
		at++;
	return at;
}

// Just past the delimiter that closes the one at `at`, strings and nested
// objects passed over; nothing when it stays open or a comment stands in it.
std::optional<size_t> Closing(std::string_view line, size_t at)
{
	std::vector<char> open;
	for (size_t k = at; k < line.size(); k++) {
		char c = line[k];
		if (c == '"') {
			size_t close = line.find('"', k + 1);
			if (close == std::string_view::npos)
				return std::nullopt;
			k = close;
		} else if (c == '@') {
			return std::nullopt;
		} else if (CloserOf(c) != 0) {
			open.push_back(CloserOf(c));
		} else if (IsCloser(c)) {
			if (open.empty() || open.back() != c)
				return std::nullopt;
			open.pop_back();
			if (open.empty())
				return k + 1;
		}
	}
	return std::nullopt;
}

// Where the piece that starts at `at` ends: a string, a quoted name or
// algebraic, a list, a program, a complex, an array, a binary integer
// ("# FFh") or a tagged object (":T: 1") is one piece, anything else runs
// to a space or a delimiter. Nothing for a delimiter left open or closing
// nothing, and for a comment (this parser takes none).
std::optional<size_t> PieceEnd(std::string_view line, size_t at)
{
	char c = line[at];
	if (c == '"' || c == '\'') {
		size_t close = line.find(c, at + 1);
		if (close == std::string_view::npos)
			return std::nullopt;
		return close + 1;
	}
	if (CloserOf(c) != 0)
		return Closing(line, at);
	if (IsCloser(c) || c == '@')
		return std::nullopt;
	if (c == '#' || c == ':') {
		size_t next = at + 1;
		if (c == ':') {
			size_t close = line.find(':', at + 1);
			if (close == std::string_view::npos)
				return std::nullopt;
			next = close + 1;
		}
		while (next < line.size() && IsSpace(line[next]))
			next++;
		if (next >= line.size())
			return std::nullopt;
		return c == '#' ? WordEnd(line, next) : PieceEnd(line, next);
	}
	return WordEnd(line, at);
}

std::optional<std::vector<std::string>> Pieces(std::string_view line)
{
	std::vector<std::string> pieces;
	size_t at = 0;
	for (;;) {
		while (at < line.size() && IsSpace(line[at]))
			at++;
		if (at >= line.size())
			return pieces;
		std::optional<size_t> end = PieceEnd(line, at);
		if (!end)
			return std::nullopt;
		pieces.emplace_back(line.substr(at, *end - at));
		at = *end;
	}
}

bool WholeNumberText(std::string_view text)
{
	return text.find_first_of(".E") == std::string_view::npos;
}

// A real as the calculator holds it: its significant digits without the
// zeros after them ("0" for zero), the exponent of the first, the sign.
struct RealParts {
	std::string digits = "0";
	int exponent = 0;
	bool negative = false;
};

long double ValueOf(const RealParts& real)
{
	std::string text = real.digits.substr(0, 1) + "." + real.digits.substr(1) + "E" + std::to_string(real.exponent);
	long double value = std::strtold(text.c_str(), nullptr);
	return real.negative ? -value : value;
}

// A result rounded to twelve digits. Beyond the largest real it is the
// largest, below the smallest zero: no error, as with the calculator's
// overflow and underflow flags clear (its default; a choice here, not
// checked against the reference's flag table).
RealParts Rounded(long double value)
{
	RealParts real;
	if (value == 0 || !std::isfinite(value))
		return real;
	char text[64];
	std::snprintf(text, sizeof text, "%.*Le", kDigits - 1, std::fabs(value));
	std::string digits(1, text[0]);
	digits.append(text + 2, size_t(kDigits - 1));
	int exponent = std::atoi(std::strchr(text, 'e') + 1);
	if (exponent < -kLargestExponent)
		return real;
	if (exponent > kLargestExponent) {
		digits = std::string(size_t(kDigits), '9');
		exponent = kLargestExponent;
	}
	digits.erase(digits.find_last_not_of('0') + 1);
	real.digits = digits;
	real.exponent = exponent;
	real.negative = value < 0;
	return real;
}

// The digits of a real object: three exponent nibbles (ten's complement
// when negative), twelve mantissa digits and the sign, each the least
// significant first.
std::optional<RealParts> RealIn(const Object& object)
{
	if (object.kind != kReal)
		return std::nullopt;
	ObjectWriter nibbles = ObjectOf(object);
	constexpr size_t kPrologNibbles = 5;
	if (nibbles.Nibbles() < kPrologNibbles + 3 + size_t(kDigits) + 1)
		return std::nullopt;
	int stored = nibbles.At(5) + 10 * nibbles.At(6) + 100 * nibbles.At(7);
	RealParts real;
	std::string digits;
	for (size_t i = 0; i < size_t(kDigits); i++) {
		uint8_t digit = nibbles.At(kPrologNibbles + 3 + size_t(kDigits) - 1 - i);
		if (digit > 9)
			return std::nullopt;
		digits.push_back(char('0' + digit));
	}
	digits.erase(digits.find_last_not_of('0') + 1);
	if (digits.empty())
		return real;
	real.digits = digits;
	real.exponent = stored >= 500 ? stored - 1000 : stored;
	real.negative = nibbles.At(kPrologNibbles + 3 + size_t(kDigits)) != 0;
	return real;
}

std::optional<RealParts> RealOfText(std::string_view text)
{
	if (!NumberKind(text))
		return std::nullopt;
	std::optional<Object> object = CompileText(std::string(text) + (WholeNumberText(text) ? "." : ""));
	if (!object)
		return std::nullopt;
	return RealIn(*object);
}

// The standard display: all twelve digits where they fit without an
// exponent, else one digit before the point and the exponent after an E
// ("1.E12", "1.23E-15"); no zero before the point (".5"). A whole number
// keeps its point on an HP 49 ("3."), not on an HP 48 ("3"). Where the
// exponent form starts is a choice: where twelve digits no longer hold the
// number.
std::string ShowReal(const RealParts& real, Dialect dialect)
{
	const std::string point = dialect == Dialect::Hp49 ? "." : "";
	if (real.digits == "0")
		return "0" + point;
	const std::string sign = real.negative ? "-" : "";
	const std::string& digits = real.digits;
	int count = int(digits.size());
	int exponent = real.exponent;
	if (exponent >= 0 && exponent < kDigits) {
		std::string whole = digits.substr(0, size_t(std::min(count, exponent + 1)));
		whole.append(size_t(exponent + 1) - whole.size(), '0');
		if (count <= exponent + 1)
			return sign + whole + point;
		return sign + whole + "." + digits.substr(size_t(exponent + 1));
	}
	if (exponent < 0 && -exponent - 1 + count <= kDigits)
		return sign + "." + std::string(size_t(-exponent - 1), '0') + digits;
	return sign + digits.substr(0, 1) + "." + digits.substr(1) + "E" + std::to_string(exponent);
}

Value Held(Object object)
{
	return {std::move(object), false, ""};
}

Value RealValue(const RealParts& real, Dialect dialect)
{
	Object object = Variable("", kReal, RealObject({real.digits, real.exponent, real.negative}));
	object.text = ShowReal(real, dialect);
	return Held(std::move(object));
}

Value IntegerValue(long long value)
{
	unsigned long long magnitude = value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
	Object object = Variable("", kInteger, IntegerObject(std::to_string(magnitude), value < 0));
	object.text = std::to_string(value);
	return Held(std::move(object));
}

Value StringValue(const std::string& characters)
{
	Object object = Variable("", kString, StringObject(characters));
	object.text = characters;
	return Held(std::move(object));
}

Value NameValue(const std::string& name)
{
	Object object = Variable("", kGlobalName, GlobalNameObject(name));
	object.text = "'" + name + "'";
	return Held(std::move(object));
}

std::optional<std::string> NameIn(const Value& value)
{
	const std::string& text = value.object.text;
	if (value.flags || value.object.kind != kGlobalName || text.size() < 2)
		return std::nullopt;
	return text.substr(1, text.size() - 2);
}

// What a list or a program holds, as text between its delimiters.
std::optional<std::string_view> Inside(const Object& object, char open)
{
	std::string_view text = Trimmed(object.text);
	if (text.size() < 2 || text.front() != open || text.back() != CloserOf(open))
		return std::nullopt;
	return text.substr(1, text.size() - 2);
}

struct Item {
	std::optional<Value> literal;  // an object: it goes on the stack
	std::string word;              // else a command or a name
};

class Engine {
public:
	Engine(CalculatorState& state, Dialect dialect) : fState(state), fDialect(dialect) {}

	bool understood = true;

	// The text's objects and words; nothing when the calculator could not
	// read it ("Invalid Syntax"): nothing of it runs then. In a text a
	// quote that holds no name is an algebraic. A command line the server
	// runs takes every quoted piece for a name, spaces and all, the way
	// the program names a variable the listing gave (an assumption: the
	// published notes do not say how the calculator reads such a name).
	std::optional<std::vector<Item>> Parse(std::string_view text, bool wholeQuotes = false) const
	{
		std::optional<std::vector<std::string>> pieces = Pieces(text);
		if (!pieces)
			return std::nullopt;
		std::vector<Item> items;
		for (const std::string& piece : *pieces) {
			Item item;
			char first = piece.front();
			if (first == '\'' && (wholeQuotes || Hp48Name(std::string_view(piece).substr(1, piece.size() - 2)))) {
				item.literal = NameValue(piece.substr(1, piece.size() - 2));
			} else if (NumberKind(piece)) {
				item.literal = NumberLiteral(piece);
				if (!item.literal)
					return std::nullopt;
			} else if (std::string_view("\"'{[(#:").find(first) != std::string_view::npos || first == kOpenProgram) {
				std::optional<Object> object = CompileText(piece);
				if (!object)
					return std::nullopt;
				item.literal = Held(std::move(*object));
			} else {
				item.word = piece;
			}
			items.push_back(std::move(item));
		}
		return items;
	}

	// Runs the items; false when an error ended them (it is recorded).
	// IFERR trap THEN handler END: an error in the trap passes over the
	// rest of it to the handler, and without one the handler is passed
	// over; an error in a program a name ran is the error of that name.
	bool Run(const std::vector<Item>& items)
	{
		if (++fDepth > kDeepest) {
			fDepth--;
			return Error("EVAL", "Insufficient Memory");
		}
		// The IFERR structures open at the item in hand; true for each
		// whose trap is running.
		std::vector<bool> trapping;
		bool ok = true;
		for (size_t at = 0; at < items.size(); at++) {
			const Item& item = items[at];
			if (item.literal) {
				Push(*item.literal);
				continue;
			}
			const std::string& word = item.word;
			if (word == "IFERR") {
				trapping.push_back(true);
				continue;
			}
			if (word == "THEN" && !trapping.empty()) {
				at = MatchingEnd(items, at);
				trapping.pop_back();
				continue;
			}
			if (word == "END" && !trapping.empty()) {
				trapping.pop_back();
				continue;
			}
			if (Word(word))
				continue;
			size_t handler = trapping.empty() || !trapping.back() ? items.size() : MatchingThen(items, at);
			if (handler == items.size()) {
				ok = false;
				break;
			}
			if (items[handler].word == "END")
				trapping.pop_back();
			else
				trapping.back() = false;
			at = handler;
		}
		fDepth--;
		return ok;
	}

	bool Error(const std::string& command, const std::string& message)
	{
		fState.errors.push_back(command + " Error: " + message);
		return false;
	}

	// The text a value shows on the stack (strings in quotes), or \x8DSTR
	// gives (a string bare); nothing for an object this calculator has no
	// text for.
	std::optional<std::string> Shown(const Value& value, bool quoted) const
	{
		if (value.flags)
			return "{ # 0h # 0h }";
		const Object& object = value.object;
		if (object.kind == kString) {
			std::optional<std::string> characters = StringContent(object);
			if (!characters)
				return std::nullopt;
			return quoted ? "\"" + *characters + "\"" : *characters;
		}
		std::optional<std::string> text = FullText(object);
		if (!text)
			return std::nullopt;
		return InDisplayMode(object, *text);
	}

private:
	std::optional<Value> NumberLiteral(const std::string& piece) const
	{
		bool whole = WholeNumberText(piece);
		if (whole && fDialect == Dialect::Hp49) {
			std::optional<Object> object = CompileText(piece);
			if (!object)
				return std::nullopt;
			std::string_view digits = piece;
			bool negative = !digits.empty() && digits.front() == '-';
			digits.remove_prefix(negative ? 1 : 0);
			size_t first = std::min(digits.find_first_not_of('0'), digits.size() - 1);
			digits.remove_prefix(first);
			object->text = (negative && digits != "0" ? "-" : "") + std::string(digits);
			return Held(std::move(*object));
		}
		std::optional<Object> object = CompileText(whole ? piece + "." : piece);
		if (!object)
			return std::nullopt;
		std::optional<RealParts> real = RealIn(*object);
		if (!real)
			return std::nullopt;
		object->text = ShowReal(*real, fDialect);
		return Held(std::move(*object));
	}

	// Its text in the standard display: what it was given (an HP 48 shows
	// the numbers in it its own way), or a real's digits.
	std::optional<std::string> FullText(const Object& object) const
	{
		if (object.text.empty()) {
			if (std::optional<RealParts> real = RealIn(object))
				return ShowReal(*real, fDialect);
			return std::nullopt;
		}
		return fDialect == Dialect::Hp48 ? Hp48Text(object.text) : object.text;
	}

	// The numbers of a text as an HP 48 shows them, within lists, programs
	// and complex numbers too: "{ 1. -.25 }" is "{ 1 -.25 }" there.
	static std::string Hp48Text(const std::string& text)
	{
		std::string_view trimmed = Trimmed(text);
		if (std::optional<RealParts> real = RealOfText(trimmed))
			return ShowReal(*real, Dialect::Hp48);
		if (trimmed.size() < 2)
			return text;
		char open = trimmed.front();
		if ((open == '{' || open == kOpenProgram) && trimmed.back() == CloserOf(open)) {
			std::optional<std::vector<std::string>> pieces = Pieces(trimmed.substr(1, trimmed.size() - 2));
			if (!pieces)
				return text;
			std::string shown(1, open);
			for (const std::string& piece : *pieces)
				shown += " " + Hp48Text(piece);
			return shown + " " + CloserOf(open);
		}
		size_t comma = trimmed.find(',');
		if (open == '(' && trimmed.back() == ')' && comma != std::string_view::npos) {
			std::string_view realPart = trimmed.substr(1, comma - 1);
			std::string_view imaginaryPart = trimmed.substr(comma + 1, trimmed.size() - comma - 2);
			return "(" + Hp48Text(std::string(Trimmed(realPart))) + "," + Hp48Text(std::string(Trimmed(imaginaryPart)))
				+ ")";
		}
		return text;
	}

	// A real's text in the display mode: FIX n rounds it to n decimals, so
	// digits are lost unless the mode is STD.
	std::string InDisplayMode(const Object& object, const std::string& text) const
	{
		const std::string& mode = fState.memory.displayMode;
		if (object.kind != kReal || mode.rfind("FIX ", 0) != 0)
			return text;
		int decimals = std::atoi(mode.c_str() + 4);
		char rounded[64];
		std::snprintf(rounded, sizeof rounded, "%.*f", std::clamp(decimals, 0, 11), std::strtod(text.c_str(), nullptr));
		return rounded;
	}

	void Push(Value value) { fState.stack.push_back(std::move(value)); }
	bool Has(size_t count) const { return fState.stack.size() >= count; }
	Value& Level(size_t n) { return fState.stack[fState.stack.size() - n]; }
	Value Pop()
	{
		Value value = std::move(fState.stack.back());
		fState.stack.pop_back();
		return value;
	}

	// A word: one of the commands, else a name to evaluate. A word that is
	// neither is a command of the calculator's this one lacks: passed over,
	// the line noted.
	bool Word(const std::string& word)
	{
		if (std::optional<bool> done = Command(word))
			return *done;
		if (Hp48Name(word))
			return EvaluateName(word);
		understood = false;
		return true;
	}

	// Nullopt when the word is no command of these; else whether it went
	// without an error. A command that fails leaves its arguments where they
	// were, as the calculator does with its last arguments kept (its
	// default).
	std::optional<bool> Command(const std::string& word)
	{
		if (word == "+" || word == "-" || word == "*" || word == "/")
			return Arithmetic(word[0]);
		if (word == "DUP") {
			if (!Has(1))
				return Error(word, "Too Few Arguments");
			Push(Level(1));
		} else if (word == "DROP") {
			if (!Has(1))
				return Error(word, "Too Few Arguments");
			Pop();
		} else if (word == "SWAP") {
			if (!Has(2))
				return Error(word, "Too Few Arguments");
			std::swap(Level(1), Level(2));
		} else if (word == "CLEAR") {
			fState.stack.clear();
		} else if (word == "HOME") {
			fState.memory.current.clear();
		} else if (word == "UPDIR") {
			if (!fState.memory.current.empty())
				fState.memory.current.pop_back();
		} else if (word == "EVAL") {
			return Eval();
		} else if (word == "STO") {
			return Store();
		} else if (word == "RCL") {
			return Recall();
		} else if (word == "PURGE") {
			return PurgeNames();
		} else if (word == "CRDIR") {
			return CreateDirectory();
		} else if (word == "ERRM") {
			Push(StringValue(LastErrorMessage(fState)));
		} else if (word == kToString || word == "->STR") {
			return ToString(kToString);
		} else if (word == kFromString || word == "STR->") {
			return FromString(kFromString);
		} else if (word == "BYTES") {
			return ByteSize();
		} else if (word == "VARS") {
			Variables();
		} else if (word == "RCLF") {
			fState.stack.push_back({Object{}, true, fState.memory.displayMode});
		} else if (word == "STOF") {
			if (!Has(1))
				return Error(word, "Too Few Arguments");
			if (!Level(1).flags)
				return Error(word, "Bad Argument Type");
			fState.memory.displayMode = Pop().displayMode;
		} else if (word == "STD") {
			fState.memory.displayMode = "STD";
		} else {
			return std::nullopt;
		}
		return true;
	}

	static bool Numeric(const Value& value)
	{
		return !value.flags && (value.object.kind == kReal || value.object.kind == kInteger);
	}

	// A number's value: an HP 49's integer exactly (when it fits in 64 bits),
	// a real as its digits give it.
	struct Number {
		bool exact = false;
		long long integer = 0;
		long double real = 0;
	};
	static std::optional<Number> NumberOf(const Value& value)
	{
		const Object& object = value.object;
		Number number;
		if (object.kind == kInteger) {
			std::string_view digits = object.text;
			if (!NumberKind(digits) || !WholeNumberText(digits) || digits.size() > 18)
				return std::nullopt;
			number.exact = true;
			number.integer = std::atoll(object.text.c_str());
			return number;
		}
		if (!object.text.empty() && NumberKind(object.text)) {
			number.real = std::strtold(object.text.c_str(), nullptr);
			return number;
		}
		std::optional<RealParts> real = RealIn(object);
		if (!real)
			return std::nullopt;
		number.real = ValueOf(*real);
		return number;
	}

	// What this calculator does not work out (an exact fraction, an integer
	// past 64 bits, algebra on names): the line is noted, the arguments stay.
	bool Beyond()
	{
		understood = false;
		return true;
	}

	bool Arithmetic(char op)
	{
		const std::string word(1, op);
		if (!Has(2))
			return Error(word, "Too Few Arguments");
		const Value& a = Level(2);
		const Value& b = Level(1);
		if (a.flags || b.flags)
			return Error(word, "Bad Argument Type");
		std::optional<Value> result;
		if (Numeric(a) && Numeric(b)) {
			std::optional<Number> x = NumberOf(a), y = NumberOf(b);
			if (!x || !y)
				return Beyond();
			if (x->exact && y->exact) {
				long long value = 0;
				bool overflow = false;
				switch (op) {
					case '+': overflow = __builtin_add_overflow(x->integer, y->integer, &value); break;
					case '-': overflow = __builtin_sub_overflow(x->integer, y->integer, &value); break;
					case '*': overflow = __builtin_mul_overflow(x->integer, y->integer, &value); break;
					default:
						if (y->integer == 0)
							return Error(word, "Infinite Result");
						if (x->integer % y->integer != 0 || (x->integer == LLONG_MIN && y->integer == -1))
							return Beyond();  // an exact fraction, 'a/b'
						value = x->integer / y->integer;
				}
				if (overflow)
					return Beyond();
				result = IntegerValue(value);
			} else {
				long double p = x->exact ? static_cast<long double>(x->integer) : x->real;
				long double q = y->exact ? static_cast<long double>(y->integer) : y->real;
				if (op == '/' && q == 0)
					return Error(word, "Infinite Result");
				long double value = op == '+' ? p + q : op == '-' ? p - q : op == '*' ? p * q : p / q;
				result = RealValue(Rounded(value), fDialect);
			}
		} else if (op == '+' && (a.object.kind == kString || b.object.kind == kString)) {
			// A string and anything: the two texts joined.
			std::optional<std::string> left = Shown(a, a.object.kind != kString);
			std::optional<std::string> right = Shown(b, b.object.kind != kString);
			if (!left || !right)
				return Beyond();
			result = StringValue(*left + *right);
		} else if (op == '+' && (a.object.kind == kList || b.object.kind == kList)) {
			std::optional<std::string> joined = JoinedList(a, b);
			if (!joined)
				return Beyond();
			std::optional<Object> list = CompileText(*joined);
			if (!list)
				return Beyond();
			result = Held(std::move(*list));
		} else if (a.object.kind == kGlobalName || b.object.kind == kGlobalName || a.object.kind == kAlgebraic
				   || b.object.kind == kAlgebraic) {
			return Beyond();
		} else {
			return Error(word, "Bad Argument Type");
		}
		Pop();
		Pop();
		Push(std::move(*result));
		return true;
	}

	// "{ 1 2 }" and 3 as "{ 1 2 3 }"; two lists as one.
	std::optional<std::string> JoinedList(const Value& a, const Value& b) const
	{
		std::string elements;
		for (const Value* value : {&a, &b}) {
			std::optional<std::string> part;
			if (value->object.kind == kList) {
				std::optional<std::string_view> inside = Inside(value->object, '{');
				if (inside)
					part = std::string(Trimmed(*inside));
			} else {
				part = Shown(*value, true);
			}
			if (!part)
				return std::nullopt;
			if (!part->empty())
				elements += " " + *part;
		}
		return "{" + elements + " }";
	}

	// A name evaluated: a directory's is entered, a program's runs, any
	// other variable's object goes on the stack; a name no variable has
	// goes on the stack itself (a formal variable), and the line is noted,
	// since it may be a built-in command this calculator lacks. Looked for
	// in the current directory, then each one above it up to HOME.
	bool EvaluateName(const std::string& name)
	{
		size_t depth = 0;
		const Object* found = Lookup(name, &depth);
		if (found == nullptr) {
			Push(NameValue(name));
			understood = false;
			return true;
		}
		if (found->IsDirectory()) {
			fState.memory.current.resize(depth);
			fState.memory.current.push_back(name);
			return true;
		}
		if (found->kind == kProgram)
			return RunProgram(Object(*found));
		if (found->kind == kGlobalName) {
			// A name held in a variable is evaluated in its turn; one that
			// leads back to itself runs out of memory, as nesting does.
			std::optional<std::string> next = NameIn(Held(*found));
			if (!next || fDepth >= kDeepest)
				return Error(name, "Insufficient Memory");
			fDepth++;
			bool ok = EvaluateName(*next);
			fDepth--;
			return ok;
		}
		Push(Held(*found));
		return true;
	}

	bool RunProgram(const Object& program)
	{
		std::optional<std::string_view> inside = Inside(program, kOpenProgram);
		std::optional<std::vector<Item>> items = inside ? Parse(*inside) : std::nullopt;
		if (!items)
			return Beyond();  // a program it has no text for
		return Run(*items);
	}

	bool Eval()
	{
		if (!Has(1))
			return Error("EVAL", "Too Few Arguments");
		Value value = Pop();
		if (!value.flags && value.object.kind == kGlobalName)
			return EvaluateName(*NameIn(value));
		if (!value.flags && value.object.kind == kProgram)
			return RunProgram(value.object);
		if (!value.flags && value.object.kind == kList) {
			// Each of its objects entered: names evaluated, commands run.
			std::optional<std::string_view> inside = Inside(value.object, '{');
			std::optional<std::vector<Item>> items = inside ? Parse(*inside) : std::nullopt;
			if (!items) {
				Push(std::move(value));
				return Beyond();
			}
			return Run(*items);
		}
		bool algebraic = !value.flags && value.object.kind == kAlgebraic;
		Push(std::move(value));
		return algebraic ? Beyond() : true;
	}

	// Where `name` stands: the current directory, else each one above it;
	// `depth` gets how many directories below HOME that one is.
	const Object* Lookup(const std::string& name, size_t* depth = nullptr) const
	{
		const Memory& memory = fState.memory;
		for (size_t level = memory.current.size() + 1; level-- > 0;) {
			const Object* at = &memory.home;
			for (size_t i = 0; i < level && at != nullptr; i++)
				at = at->Find(memory.current[i]);
			if (at == nullptr || !at->IsDirectory())
				continue;
			if (const Object* found = at->Find(name)) {
				if (depth != nullptr)
					*depth = level;
				return found;
			}
		}
		return nullptr;
	}

	bool Store()
	{
		if (!Has(2))
			return Error("STO", "Too Few Arguments");
		std::optional<std::string> name = NameIn(Level(1));
		if (!name || Level(2).flags)
			return Error("STO", "Bad Argument Type");
		if (!StoreObject(*name, Level(2).object))
			return false;
		Pop();
		Pop();
		return true;
	}

	// STO: replaces a variable of that name in the current directory, keeps
	// its place; a new one comes first. A directory is not overwritten.
	bool StoreObject(const std::string& name, Object object)
	{
		Memory& memory = fState.memory;
		Object& directory = memory.CurrentDirectory();
		object.name = name;
		auto it = std::find_if(directory.entries.begin(), directory.entries.end(),
			[&](const Object& entry) { return entry.name == name; });
		uint64_t freed = it != directory.entries.end() ? it->Size() : 0;
		if (it != directory.entries.end() && it->IsDirectory())
			return Error("STO", "Directory Not Allowed");
		if (memory.freeBytes + freed < object.Size())
			return Error("STO", "Insufficient Memory");
		memory.freeBytes = memory.freeBytes + freed - object.Size();
		if (it != directory.entries.end())
			*it = std::move(object);
		else
			directory.entries.insert(directory.entries.begin(), std::move(object));
		return true;
	}

	bool Recall()
	{
		if (!Has(1))
			return Error("RCL", "Too Few Arguments");
		std::optional<std::string> name = NameIn(Level(1));
		if (!name)
			return Error("RCL", "Bad Argument Type");
		size_t depth = 0;
		const Object* found = Lookup(*name, &depth);
		// A directory above the current one is where the user stands, not
		// a variable to copy.
		if (found == nullptr || (found->IsDirectory() && depth < fState.memory.current.size()))
			return Error("RCL", "Undefined Name");
		Value value = Held(*found);
		Pop();
		Push(std::move(value));
		return true;
	}

	// PURGE of a name or a list of names, in the current directory. A
	// directory that holds anything is refused ("Non-Empty Directory", from
	// the calculator's table of messages). A name the directory lacks is
	// passed over: the reference does not say, so this calculator does not
	// make it an error.
	bool PurgeNames()
	{
		if (!Has(1))
			return Error("PURGE", "Too Few Arguments");
		std::vector<std::string> names;
		if (std::optional<std::string> name = NameIn(Level(1))) {
			names.push_back(*name);
		} else if (!Level(1).flags && Level(1).object.kind == kList) {
			std::optional<std::string_view> inside = Inside(Level(1).object, '{');
			std::optional<std::vector<std::string>> pieces = inside ? Pieces(*inside) : std::nullopt;
			for (const std::string& piece : pieces.value_or(std::vector<std::string>{"{"})) {
				std::string bare = piece.size() >= 2 && piece.front() == '\'' ? piece.substr(1, piece.size() - 2) : piece;
				if (!Hp48Name(bare))
					return Error("PURGE", "Bad Argument Type");
				names.push_back(bare);
			}
		} else {
			return Error("PURGE", "Bad Argument Type");
		}
		for (const std::string& name : names) {
			Object& directory = fState.memory.CurrentDirectory();
			auto it = std::find_if(directory.entries.begin(), directory.entries.end(),
				[&](const Object& entry) { return entry.name == name; });
			if (it == directory.entries.end())
				continue;
			if (it->IsDirectory() && !it->entries.empty())
				return Error("PURGE", "Non-Empty Directory");
			fState.memory.freeBytes += it->Size();
			directory.entries.erase(it);
		}
		Pop();
		return true;
	}

	bool CreateDirectory()
	{
		if (!Has(1))
			return Error("CRDIR", "Too Few Arguments");
		std::optional<std::string> name = NameIn(Level(1));
		if (!name)
			return Error("CRDIR", "Bad Argument Type");
		Memory& memory = fState.memory;
		Object& directory = memory.CurrentDirectory();
		if (directory.Find(*name) != nullptr)
			return Error("CRDIR", "Directory Not Allowed");
		Object created{*name, kDirectory, {}, {}};
		directory.entries.insert(directory.entries.begin(), created);
		memory.freeBytes -= std::min<uint64_t>(memory.freeBytes, created.Size());
		Pop();
		return true;
	}

	bool ToString(const std::string& word)
	{
		if (!Has(1))
			return Error(word, "Too Few Arguments");
		const Value& value = Level(1);
		if (value.flags)
			return Error(word, "Bad Argument Type");
		if (value.object.kind == kString)
			return true;  // a string gives itself
		std::optional<std::string> full = FullText(value.object);
		if (!full)
			return Error(word, "Not modelled (no text for " + value.object.name + ")");
		std::string text = InDisplayMode(value.object, *full);
		if (text == *full)
			Remember(value.object, text);
		Value string = StringValue(text);
		Pop();
		Push(std::move(string));
		return true;
	}

	// STR\x8D: the string's text run as a command line; a text it
	// decompiled or compiled before gives that very object, so a round trip
	// is byte-exact.
	bool FromString(const std::string& word)
	{
		if (fState.faults.refuseCompile)
			return Error(word, "Invalid Syntax");
		if (!Has(1))
			return Error(word, "Too Few Arguments");
		std::optional<std::string> text = Level(1).flags ? std::nullopt : StringContent(Level(1).object);
		if (!text)
			return Error(word, "Bad Argument Type");
		std::optional<Object> known = KnownText(*text);
		if (!known)
			known = KnownText(std::string(Trimmed(*text)));
		if (known) {
			Pop();
			Push(Held(std::move(*known)));
			return true;
		}
		std::optional<std::vector<Item>> items = Parse(*text);
		if (!items)
			return Error(word, "Invalid Syntax");
		Pop();
		if (items->size() == 1 && items->front().literal)
			Remember(items->front().literal->object, items->front().literal->object.text);
		return Run(*items);
	}

	void Remember(const Object& object, const std::string& text)
	{
		if (text.empty() || KnownText(text))
			return;
		Object known = object;
		known.name.clear();
		known.text = text;
		fState.knownTexts.push_back(std::move(known));
	}

	std::optional<Object> KnownText(const std::string& text) const
	{
		for (const Object& known : fState.knownTexts) {
			if (known.text == text)
				return known;
		}
		return std::nullopt;
	}

	// BYTES: the checksum (level 2) and the size in bytes (level 1). Of a
	// name, the size counts the name as the directory holds it (a 5-nibble
	// link, its length, the characters, the length again) beside the
	// object, and the checksum is the object's.
	bool ByteSize()
	{
		if (!Has(1))
			return Error("BYTES", "Too Few Arguments");
		const Value& value = Level(1);
		if (value.flags)
			return Error("BYTES", "Bad Argument Type");
		const Object* object = &value.object;
		size_t nameNibbles = 0;
		if (std::optional<std::string> name = NameIn(value)) {
			if (const Object* found = Lookup(*name)) {
				object = found;
				nameNibbles = 2 * name->size() + 9;
			}
		}
		ObjectWriter nibbles = ObjectOf(*object);
		uint16_t checksum = nibbles.Checksum();
		size_t size = nibbles.Nibbles() + nameNibbles;
		Object binary = Variable("", kBinary, BinaryIntegerObject(checksum));
		char text[16];
		std::snprintf(text, sizeof text, "# %Xh", unsigned(checksum));
		binary.text = text;
		Pop();
		Push(Held(std::move(binary)));
		Push(RealValue(Rounded(static_cast<long double>(size) / 2), fDialect));
		return true;
	}

	// VARS: the current directory's names, in its order, as a list.
	void Variables()
	{
		std::vector<ObjectWriter> names;
		std::string text = "{";
		for (const Object& entry : fState.memory.CurrentDirectory().entries) {
			names.push_back(GlobalNameObject(entry.name));
			text += " " + entry.name;
		}
		Object list = Variable("", kList, ListObject(names));
		list.text = text + " }";
		Push(Held(std::move(list)));
	}

	// The THEN (or the END) of the IFERR structure that the item at `at` is
	// inside; items.size() when there is none.
	static size_t MatchingThen(const std::vector<Item>& items, size_t at)
	{
		int depth = 0;
		for (size_t k = at + 1; k < items.size(); k++) {
			const std::string& word = items[k].word;
			if (word == "IFERR")
				depth++;
			else if (word == "END" && depth > 0)
				depth--;
			else if (depth == 0 && (word == "THEN" || word == "END"))
				return k;
		}
		return items.size();
	}

	// The END that closes the structure whose THEN is at `at`; the last
	// item when there is none.
	static size_t MatchingEnd(const std::vector<Item>& items, size_t at)
	{
		int depth = 0;
		for (size_t k = at + 1; k < items.size(); k++) {
			const std::string& word = items[k].word;
			if (word == "IFERR")
				depth++;
			else if (word == "END" && depth-- == 0)
				return k;
		}
		return items.size() - 1;
	}

public:
	static std::string LastErrorMessage(const CalculatorState& state)
	{
		if (state.errors.empty())
			return "";
		const std::string& error = state.errors.back();
		size_t at = error.find("Error: ");
		return at == std::string::npos ? error : error.substr(at + 7);
	}

private:
	CalculatorState& fState;
	Dialect fDialect;
	int fDepth = 0;
};

}  // namespace

Interpreter::Ran Interpreter::Run(std::string_view line)
{
	Engine engine(fState, fDialect);
	Ran ran;
	std::optional<std::vector<Item>> items = engine.Parse(line, true);
	if (!items) {
		engine.Error(kFromString, "Invalid Syntax");
		ran.failed = true;
		return ran;
	}
	ran.failed = !engine.Run(*items);
	ran.understood = engine.understood;
	return ran;
}

std::string Interpreter::StackText() const
{
	Engine engine(fState, fDialect);
	const std::vector<Value>& stack = fState.stack;
	if (stack.empty())
		return "Empty Stack";
	std::string text;
	for (size_t i = 0; i < stack.size(); i++) {
		std::optional<std::string> shown = engine.Shown(stack[i], true);
		text += (i > 0 ? "\r\n" : "") + std::to_string(stack.size() - i) + ": "
			+ (shown ? *shown : KindWords(stack[i].object));
	}
	return text;
}

std::string Interpreter::LastErrorMessage() const
{
	return Engine::LastErrorMessage(fState);
}

}  // namespace sim
