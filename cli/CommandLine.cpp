// SPDX-License-Identifier: GPL-3.0-or-later
#include "cli/CommandLine.h"

#include "jobs/Servers.h"
#include "platform/SerialPort.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace {

constexpr const char* kSynopsis =
	"Usage: quillon-cli [--device DEV] [--speed BPS] [--protocol PROTO]\n"
	"                  [--parity PARITY] [--yes] [--quiet] [-v] [--trace FILE]\n"
	"                  COMMAND [ARGS]\n";

struct Command {
	const char* name;
	const char* arguments;  // as the synopsis writes them
	int minArgs;
	int maxArgs;  // -1: any number
	const char* help;
};

// The commands in the order --help lists them.
constexpr Command kCommands[] = {
	{"ports", "", 0, 0,
		"Lists the serial devices, one a line: the name to give --device, a tab and\n"
		"the system's description of it where it has one. The device \"simulator\"\n"
		"is a virtual HP 49G inside quillon-cli, fresh on every run.\n"},
	{"ls", "[--long]", 0, 0,
		"Reads the calculator's current directory and prints one line per entry:\n"
		"its name, a tab, its size in bytes, a tab and its kind (DIR, PRG, GROB,\n"
		"LDAT, LIB, STRNG, LIST or ELSE), in the order the calculator lists them;\n"
		"then \"free: N\", the free memory in bytes, on the last line. The size is\n"
		"the object's own in either protocol (a Kermit listing counts the name\n"
		"too; its share is taken off). With --long a heading line comes first and\n"
		"a fourth column gives the kind's full name (\"Real number\", \"Graphics\n"
		"object (GROB)\").\n"},
	{"mem", "", 0, 0, "Prints the calculator's free memory in bytes.\n"},
	{"cd", "NAME | ..", 1, 1,
		"Enters the sub-directory NAME of the current directory, or with \"..\" goes\n"
		"to the parent directory, then reads the directory it arrived in. A\n"
		"directory named \"up\" is entered like any other.\n"},
	{"up", "", 0, 0,
		"Goes to the parent directory (as cd .. does), then reads it. At HOME the\n"
		"calculator stays where it is.\n"},
	{"exec", "COMMAND-LINE", 1, -1,
		"Has the calculator execute the command line; several words are joined\n"
		"with spaces (quote the line to keep it as it is). Example:\n"
		"  quillon-cli exec '2 3 + HOME'\n"},
	{"rm", "NAME", 1, 1,
		"Deletes the variable NAME from the current directory. On a terminal it\n"
		"asks first, unless --yes is given or \"ask before deleting\" is off in the\n"
		"settings; with a standard input that is no terminal it refuses without\n"
		"asking unless one of the two says not to ask.\n"},
	{"put", "FILE... [--as NAME] [--text | --raw]", 1, -1,
		"Sends the files to the current directory, each under its own name (the\n"
		"last part of its path), or one FILE under the name NAME. A name the\n"
		"calculator could not write back in a command (empty, or holding a space,\n"
		"a control character, a quote or one of # [ ] ( ) { } , ; : @ \u00ab \u00bb) is refused\n"
		"before anything is sent, with a name that would work; --as sends the file\n"
		"under that one.\n"
		"A text file (one that starts with \"%%HP:\", or any file with --text) is a\n"
		"program's text, with backslash codes (\\<< \\-> \\GS) or in UTF-8: it is\n"
		"sent as a string under a temporary name and compiled by the calculator\n"
		"into the variable named after the file without its extension (AREA.txt\n"
		"gives AREA; --as names it otherwise). A character the calculator has not\n"
		"is refused with its line and column before anything is sent; a text the\n"
		"calculator cannot compile is reported with the calculator's reason\n"
		"(\"Invalid Syntax\") and nothing is stored. --raw sends every file as it\n"
		"is.\n"},
	{"get", "NAME [FILE] [--text [--utf8]]", 1, 2,
		"Receives the variable NAME into FILE, or into NAME in the current folder\n"
		"when FILE is not given; FILE may be a folder to receive into. The data is\n"
		"written beside the final name and put in its place only once the transfer\n"
		"has succeeded, so a failed or interrupted transfer never destroys a file.\n"
		"With --text the calculator turns the variable into its text first (its\n"
		"numbers in the standard format, so no digit is lost) and FILE, NAME.txt\n"
		"by default, gets that text in the published form: the \"%%HP: T(3)A(R)F(.);\"\n"
		"header and backslash codes for the characters outside ASCII; --utf8\n"
		"writes them in UTF-8 instead, without the header.\n"},
	{"edit", "NAME", 1, 1,
		"Edits the program NAME of the current directory in a text editor and has\n"
		"the calculator take it back: the calculator turns the variable into its\n"
		"text (as get --text --utf8 does) in a temporary file, $VISUAL runs on it,\n"
		"else $EDITOR, else vi (through the shell, so \"emacs -nw\" works), and when\n"
		"the file changed the text is compiled on the calculator into NAME (as\n"
		"put --text does); unchanged, nothing is sent. A NAME the current\n"
		"directory does not hold starts as an empty program. When the calculator\n"
		"cannot compile the text, nothing is stored, its reason (\"Invalid\n"
		"Syntax\") is printed and put at the top of the text as a comment (@ ...,\n"
		"taken off again before the text is sent), and edit asks whether to edit\n"
		"it again; quitting keeps the text in its file and says where. Needs a\n"
		"terminal: with a standard input that is no terminal it refuses.\n"},
	{"backup", "DIR [--tree]", 1, 1,
		"Receives every variable of the current directory into the folder DIR,\n"
		"each under its name; a sub-directory comes as one file. DIR is made when\n"
		"it does not exist; files already there are not overwritten. Beside the\n"
		"files goes quillon-manifest.txt, which remembers each variable's own\n"
		"name, kind, size and directory (also when the backup stops early). With\n"
		"--tree each sub-directory is entered and its variables saved into a\n"
		"sub-folder, so each program is a file of its own.\n"},
	{"restore", "DIR [--skip-existing]", 1, 1,
		"Sends every variable the manifest of the folder DIR lists into the\n"
		"current directory under its own calculator name, sub-directories of a\n"
		"--tree backup made first; a folder without a manifest has each file sent\n"
		"under its own name. A variable that exists already is replaced only after\n"
		"the question \"Replace NAME?\" (Replace, Replace all, Skip, Cancel);\n"
		"--yes replaces, --skip-existing keeps it, and a standard input that is no\n"
		"terminal, with neither, refuses. Afterwards each directory is read and\n"
		"compared with the manifest; every difference is printed, exit status 1.\n"},
	{"sync", "DIR [--delete] [--dry-run]", 1, 1,
		"Keeps the folder DIR and the current directory equal, sub-directories as\n"
		"sub-folders, both ways, by the calculator's checksums: what changed on\n"
		"one side since the last sync goes to the other (a program's text with\n"
		"the %%HP header is compiled on the calculator, as put --text does), what\n"
		"is new on one side is copied to the other. The first sync into a new or\n"
		"empty folder fetches everything; a backup folder is taken as the last\n"
		"agreed state, and a synced folder restores. A variable deleted on one\n"
		"side is deleted on the other only with --delete (else it is told). One\n"
		"changed on both sides is a conflict: both are printed and kept, exit\n"
		"status 1. --dry-run prints what would move and changes nothing. The\n"
		"state of the sync is kept in the folder's quillon-manifest.txt.\n"},
	{"show", "FILE [--png OUT]", 1, 1,
		"Shows what the local FILE holds, without a calculator: the header, the\n"
		"kind, the size and the checksum as the calculator's BYTES gives them, the\n"
		"bytes after the object (a received file's fill), then the content where\n"
		"a terminal can show it: a string as text, a number, a directory's\n"
		"entries, a picture's size. --png OUT writes a graphics object (GROB) as a\n"
		"PNG picture, one pixel for each of the calculator's.\n"},
	{"flash", "FILE", 1, 1,
		"Uploads a new ROM from the flash ROM file FILE to a calculator in terminal\n"
		"mode. Asks first that the calculator is in terminal mode, unless --yes is\n"
		"given (and refuses on a standard input that is no terminal). On the\n"
		"calculator choose the system download when it offers it; it erases its\n"
		"flash before the transfer starts.\n"},
};

const Command* FindCommand(const std::string& name)
{
	for (const Command& command : kCommands) {
		if (name == command.name)
			return &command;
	}
	return nullptr;
}

std::string CommandSynopsis(const Command& command)
{
	std::string text = std::string("Usage: quillon-cli [OPTION]... ") + command.name;
	if (*command.arguments != '\0')
		text += std::string(" ") + command.arguments;
	return text + "\n";
}

Invocation Usage(const std::string& problem, const Command* command = nullptr)
{
	Invocation invocation;
	invocation.action = Invocation::Action::Usage;
	invocation.text = "quillon-cli: " + problem + "\n"
		+ (command != nullptr ? CommandSynopsis(*command) : std::string(kSynopsis))
		+ "Try 'quillon-cli " + (command != nullptr ? std::string(command->name) + " " : "")
		+ "--help'.\n";
	return invocation;
}

Invocation Help(std::string text)
{
	Invocation invocation;
	invocation.action = Invocation::Action::Help;
	invocation.text = std::move(text);
	return invocation;
}

std::optional<int32_t> RateFromText(const std::string& text)
{
	struct Speed {
		const char* text;
		int32_t rate;
	};
	// The speeds the calculators offer: an HP 48 up to 9600, a 49G or a
	// 50g faster too.
	constexpr Speed kSpeeds[] = {{"1200", kBps1200}, {"2400", kBps2400}, {"4800", kBps4800}, {"9600", kBps9600},
		{"19200", kBps19200}, {"38400", kBps38400}, {"57600", kBps57600}, {"115200", kBps115200}};
	for (const Speed& speed : kSpeeds) {
		if (text == speed.text)
			return speed.rate;
	}
	return std::nullopt;
}

std::string TakeProtocol(const std::string& protocol, Invocation& invocation)
{
	if (protocol == "auto") {
		invocation.protocol = ServerProtocol::Auto;
		return "";
	}
	if (const Servers::Server* server = Servers::WithKey(protocol)) {
		invocation.protocol = server->id;
		return "";
	}
	std::string keys = "auto";
	std::span<const Servers::Server> servers = Servers::All();
	for (size_t k = 0; k < servers.size(); k++)
		keys += std::string(k + 1 == servers.size() ? " or " : ", ") + servers[k].key;
	return "bad protocol '" + protocol + "': give " + keys;
}

std::string TakeParity(const std::string& parity, Invocation& invocation)
{
	constexpr std::pair<std::string_view, LineParity> kParities[] = {{"none", LineParity::None},
		{"even", LineParity::Even}, {"odd", LineParity::Odd}, {"mark", LineParity::Mark},
		{"space", LineParity::Space}};
	for (const auto& [word, value] : kParities) {
		if (parity == word) {
			invocation.parity = value;
			return "";
		}
	}
	return "bad parity '" + parity + "': give none, even, odd, mark or space";
}

std::string TakeSpeed(const std::string& speed, Invocation& invocation)
{
	std::optional<int32_t> rate = RateFromText(speed);
	if (!rate)
		return "bad speed '" + speed + "': give 1200, 2400, 4800, 9600 (any calculator), 19200, 38400, 57600 or 115200 (49G/50g)";
	invocation.dataRate = rate;
	return "";
}

// The global options without a value, and those with one: what a missing
// value lacks (an empty one too, where `needsText`), and what takes it.
struct Flag {
	const char* name;
	bool Invocation::*on;
};
constexpr Flag kFlags[] = {
	{"--yes", &Invocation::yes},
	{"--quiet", &Invocation::quiet},
	{"-v", &Invocation::verbose},
	{"--verbose", &Invocation::verbose},
};

struct ValueOption {
	const char* name;
	const char* needs;
	bool needsText;
	std::string (*take)(const std::string& value, Invocation& invocation);
};
constexpr ValueOption kValueOptions[] = {
	{"--device", "a device name or path", true,
		[](const std::string& device, Invocation& invocation) { invocation.device = device; return std::string(); }},
	{"--trace", "a file", true,
		[](const std::string& file, Invocation& invocation) { invocation.trace = file; return std::string(); }},
	{"--protocol", "a protocol", false, TakeProtocol},
	{"--parity", "a parity", false, TakeParity},
	{"--speed", "a speed", false, TakeSpeed},
};

// One global option at args[i] (which starts with "-"); advances i past its
// value. An empty string when it was one, else the problem.
std::string TakeOption(const std::vector<std::string>& args, size_t& i, Invocation& invocation)
{
	std::string arg = args[i];
	std::optional<std::string> value;
	if (size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
		value = arg.substr(equals + 1);
		arg = arg.substr(0, equals);
	}
	for (const Flag& flag : kFlags) {
		if (arg != flag.name)
			continue;
		if (value)
			return "option '" + arg + "' takes no value";
		invocation.*flag.on = true;
		return "";
	}
	for (const ValueOption& option : kValueOptions) {
		if (arg != option.name)
			continue;
		if (!value && i + 1 < args.size())
			value = args[++i];
		if (!value || (option.needsText && value->empty()))
			return "option '" + arg + "' needs " + option.needs;
		return option.take(*value, invocation);
	}
	return "unknown option '" + args[i] + "'";
}

// An option of the command itself at args[i]: true when it was one (with
// `problem` set when it is wrong), advancing i past its value.
bool TakeCommandOption(const Command& command, const std::vector<std::string>& args, size_t& i,
	Invocation& invocation, std::string& problem)
{
	const std::string& arg = args[i];
	if (std::string_view(command.name) == "backup" && arg == "--tree") {
		invocation.tree = true;
		return true;
	}
	if (std::string_view(command.name) == "restore" && arg == "--skip-existing") {
		invocation.skipExisting = true;
		return true;
	}
	if (std::string_view(command.name) == "sync" && (arg == "--delete" || arg == "--dry-run")) {
		(arg == "--delete" ? invocation.deleteMissing : invocation.dryRun) = true;
		return true;
	}
	if (std::string_view(command.name) == "ls" && arg == "--long") {
		invocation.longListing = true;
		return true;
	}
	if (std::string_view(command.name) == "show" && (arg == "--png" || arg.rfind("--png=", 0) == 0)) {
		if (arg != "--png")
			invocation.png = arg.substr(6);
		else if (i + 1 < args.size())
			invocation.png = args[++i];
		if (!invocation.png || invocation.png->empty())
			problem = "option '--png' needs a file to write";
		return true;
	}
	std::string_view name = command.name;
	if ((name == "get" || name == "put") && arg == "--text") {
		invocation.asText = true;
		return true;
	}
	if ((name == "get" && arg == "--utf8") || (name == "put" && arg == "--raw")) {
		(name == "get" ? invocation.utf8 : invocation.raw) = true;
		return true;
	}
	if (std::string_view(command.name) == "put" && (arg == "--as" || arg.rfind("--as=", 0) == 0)) {
		if (arg != "--as")
			invocation.sendAs = arg.substr(5);
		else if (i + 1 < args.size())
			invocation.sendAs = args[++i];
		else
			problem = "option '--as' needs a name";
		return true;
	}
	return false;
}

bool IsHelp(const std::string& arg)
{
	return arg == "--help" || arg == "-h";
}

bool IsVersion(const std::string& arg)
{
	return arg == "--version";
}

// "-" alone is a name (a file called so), not an option.
bool LooksLikeOption(const std::string& arg)
{
	return arg.size() > 1 && arg[0] == '-';
}

// What quillon-cli is, after the synopsis.
constexpr const char* kHelpAbout =
	"Every job of Quillon from a terminal: talks to an HP 48, 49 or 50 calculator\n"
	"over a serial line.\n"
	"\n";

// The commands by the mode the calculator is in.
constexpr const char* kHelpCommands =
	"Commands, with the calculator in its server: XModem (XSERV, on a 49G, 49g+\n"
	"or 50g) or Kermit (every HP 48, and the 49 series in Kermit):\n"
	"  ls [--long]          the current directory: one line per entry, name TAB\n"
	"                       size TAB kind (TAB full kind name with --long), in\n"
	"                       the calculator's order, then \"free: N\" on the\n"
	"                       last line\n"
	"  mem                  the free memory in bytes\n"
	"  cd NAME | ..         enter a sub-directory | go to the parent directory\n"
	"  up                   go to the parent directory\n"
	"  exec COMMAND-LINE    have the calculator execute it\n"
	"  rm NAME              delete a variable (asks on a terminal unless --yes or\n"
	"                       \"ask before deleting\" is off in the settings;\n"
	"                       refuses without asking otherwise)\n"
	"  put FILE...          send files, each under its own name\n"
	"  put FILE --as NAME   send one file under the name NAME\n"
	"                       (a file that starts with \"%%HP:\" is compiled on the\n"
	"                       calculator; --text: any file, --raw: none)\n"
	"  get NAME [FILE]      receive a variable (into NAME in the current folder\n"
	"                       by default)\n"
	"  get --text NAME [FILE]  receive a variable as its text (NAME.txt by\n"
	"                       default; --utf8 for UTF-8 without the header)\n"
	"  edit NAME            edit a program's text in $VISUAL, $EDITOR or vi and\n"
	"                       have the calculator compile it back when it changed\n"
	"  backup DIR [--tree]  receive every variable of the current directory into\n"
	"                       DIR, with a manifest; --tree: sub-directories too,\n"
	"                       each into a sub-folder\n"
	"  restore DIR [--skip-existing]\n"
	"                       send a backup back under its own names and check\n"
	"                       it (asks before replacing unless --yes)\n"
	"  sync DIR [--delete] [--dry-run]\n"
	"                       keep DIR and the current directory equal, both ways\n"
	"With the calculator in terminal mode:\n"
	"  flash FILE           upload a ROM from a flash ROM file (asks unless --yes)\n"
	"Without the calculator:\n"
	"  show FILE [--png OUT]  a local file's kind, size, checksum and content;\n"
	"                       --png writes a graphics object as a PNG picture\n"
	"  ports                list the serial devices, with descriptions where the\n"
	"                       system has them\n"
	"\n";

// The global options.
constexpr const char* kHelpOptions =
	"Options:\n"
	"  --device DEV   a name from 'ports' (serial1, ttyUSB0, simulator) or a path\n"
	"  --speed BPS    1200, 2400, 4800 or 9600 bits per second; a 49G or 50g\n"
	"                 also 19200, 38400, 57600 or 115200\n"
	"  --protocol P   the calculator's server: auto (the one that answers),\n"
	"                 xmodem (XSERV) or kermit (its Kermit server)\n"
	"  --parity P     the Kermit line's parity, as the calculator's IOPAR sets it:\n"
	"                 none (its default), even, odd, mark or space\n"
	"  -v, --verbose  say on standard error which server answered\n"
	"  --yes          answer every question with yes, without asking\n"
	"  --quiet        no progress line and no busy notice\n"
	"  --trace FILE   append a trace of every byte on the serial line to FILE\n"
	"                 (as QUILLON_TRACE=FILE does)\n"
	"  --help         this text; 'quillon-cli COMMAND --help' for one command\n"
	"  --version      the version of quillon-cli\n"
	"\n";

// Where the settings come from, names, progress, errors and the exit status.
constexpr const char* kHelpNotes =
	"The device, the speed, the protocol and the parity come from Quillon's\n"
	"settings file ($XDG_CONFIG_HOME/Quillon_prefs, else\n"
	"~/.config/Quillon_prefs) unless given; quillon-cli reads that file and\n"
	"never writes it.\n"
	"\n"
	"Names are shown in UTF-8 from the calculator's character set and given in\n"
	"UTF-8; the bytes sent are the calculator's own.\n"
	"\n"
	"On a terminal, transfers show a progress line on standard error: the bytes\n"
	"done of the total, for the file and for the whole job, the rate and the\n"
	"time left; --quiet, or a standard error that is no terminal, shows none.\n"
	"Ctrl-C during a transfer stops it on both sides: the calculator is sent\n"
	"CAN, quillon-cli exits with 1, and a file being received never replaces an\n"
	"existing one. Ctrl-C at any other time ends quillon-cli at once.\n"
	"\n"
	"Errors are Quillon's own alert texts on standard error, prefixed\n"
	"\"quillon-cli: \", with the line that says what to check where there is one.\n"
	"\n"
	"Exit status: 0 when the job ended without an error, 1 when an error was\n"
	"reported (also for an interrupted job and a refused question), 2 for a\n"
	"usage error.\n";

}  // namespace

std::string HelpText()
{
	return std::string(kSynopsis) + kHelpAbout + kHelpCommands + kHelpOptions + kHelpNotes;
}

std::string VersionText()
{
	return "quillon-cli " QUILLON_VERSION "\n";
}

namespace {

// The global options before the command, up to the command's name (or just
// past "--"); a result when they end the parse (--help, --version, a problem).
std::optional<Invocation> TakeGlobalOptions(const std::vector<std::string>& args, size_t& i, Invocation& invocation)
{
	for (; i < args.size(); i++) {
		const std::string& arg = args[i];
		if (arg == "--") {
			i++;
			break;
		}
		if (IsHelp(arg))
			return Help(HelpText());
		if (IsVersion(arg))
			return Help(VersionText());
		if (!LooksLikeOption(arg))
			break;
		if (std::string problem = TakeOption(args, i, invocation); !problem.empty())
			return Usage(problem);
	}
	return std::nullopt;
}

// The words after the command's name: its options and the global ones into
// `invocation`, the rest into `operands`; a result when they end the parse.
std::optional<Invocation> TakeCommandWords(const Command& command, const std::vector<std::string>& args, size_t i,
	Invocation& invocation, std::vector<std::string>& operands)
{
	if (invocation.command == "exec") {
		// The command line is the calculator's: words that look like options
		// ("-1 ABS") belong to it.
		if (i < args.size() && IsHelp(args[i]) && i + 1 == args.size())
			return Help(CommandSynopsis(command) + command.help);
		if (i < args.size() && args[i] == "--")
			i++;
		operands.assign(args.begin() + long(i), args.end());
		return std::nullopt;
	}
	for (; i < args.size(); i++) {
		const std::string& arg = args[i];
		if (arg == "--") {
			operands.insert(operands.end(), args.begin() + long(i) + 1, args.end());
			break;
		}
		if (IsHelp(arg))
			return Help(CommandSynopsis(command) + command.help);
		if (std::string problem; TakeCommandOption(command, args, i, invocation, problem)) {
			if (!problem.empty())
				return Usage(problem, &command);
			continue;
		}
		if (LooksLikeOption(arg)) {
			if (std::string problem = TakeOption(args, i, invocation); !problem.empty())
				return Usage(problem, &command);
			continue;
		}
		operands.push_back(arg);
	}
	return std::nullopt;
}

// What is wrong with this many operands and these options together, if anything.
std::optional<Invocation> CheckOperands(const Command& command, const Invocation& invocation, int count)
{
	if (count < command.minArgs) {
		std::string wanted = command.arguments;
		wanted = wanted.substr(0, std::min(wanted.find(' '), wanted.find("...")));
		return Usage(std::string(command.name) + " needs " + wanted, &command);
	}
	if (command.maxArgs >= 0 && count > command.maxArgs)
		return Usage("too many arguments for " + std::string(command.name), &command);
	if (invocation.sendAs && count != 1)
		return Usage("--as names one FILE", &command);
	if (invocation.utf8 && !invocation.asText)
		return Usage("--utf8 goes with --text", &command);
	if (invocation.raw && invocation.asText)
		return Usage("--raw and --text exclude each other", &command);
	return std::nullopt;
}

}  // namespace

Invocation ParseCommandLine(const std::vector<std::string>& args)
{
	Invocation invocation;
	size_t i = 0;
	if (std::optional<Invocation> ended = TakeGlobalOptions(args, i, invocation))
		return *ended;
	if (i >= args.size())
		return Usage("no command given");

	const Command* command = FindCommand(args[i]);
	if (command == nullptr)
		return Usage("unknown command '" + args[i] + "'");
	invocation.command = command->name;

	std::vector<std::string> operands;
	if (std::optional<Invocation> ended = TakeCommandWords(*command, args, i + 1, invocation, operands))
		return *ended;
	if (std::optional<Invocation> wrong = CheckOperands(*command, invocation, int(operands.size())))
		return *wrong;

	if (invocation.command == "exec") {
		std::string line;
		for (size_t k = 0; k < operands.size(); k++)
			line += (k > 0 ? " " : "") + operands[k];
		operands = {line};
	}
	invocation.args = std::move(operands);
	invocation.action = Invocation::Action::Run;
	return invocation;
}
