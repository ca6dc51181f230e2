// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-cli's command line: what each argument list runs, and which ones
// are usage errors (exit status 2) with what problem named first.
#include "cli/CommandLine.h"

#include "platform/SerialPort.h"

#include <gtest/gtest.h>

namespace {

using Action = Invocation::Action;
using Args = std::vector<std::string>;

struct Row {
	const char* what;
	Args args;
	Action action;
	std::string command;
	Args operands;
	// Usage: the first line of the text; Help: a piece of it.
	std::string text = "";
};

const Row kRows[] = {
	{"a plain command", {"ls"}, Action::Run, "ls", {}},
	{"options before the command", {"--device", "/dev/pts/9", "--speed", "4800", "--yes", "--quiet", "mem"},
		Action::Run, "mem", {}},
	{"options with =", {"--device=ttyUSB0", "--speed=1200", "ls"}, Action::Run, "ls", {}},
	{"options after the command", {"put", "a.hp", "--quiet", "b.hp"}, Action::Run, "put", {"a.hp", "b.hp"}},
	{"-- keeps a name that looks like an option", {"put", "--", "-odd", "--quiet"}, Action::Run, "put",
		{"-odd", "--quiet"}},
	{"a lone dash is a name", {"get", "X", "-"}, Action::Run, "get", {"X", "-"}},
	{"exec joins its words", {"exec", "2", "3", "+"}, Action::Run, "exec", {"2 3 +"}},
	{"exec keeps words that look like options", {"exec", "-1", "ABS", "--quiet"}, Action::Run, "exec",
		{"-1 ABS --quiet"}},
	{"exec takes an empty command line", {"exec", ""}, Action::Run, "exec", {""}},
	{"exec after --", {"exec", "--", "--help"}, Action::Run, "exec", {"--help"}},
	{"cd up", {"cd", "up"}, Action::Run, "cd", {"up"}},
	{"cd ..", {"cd", ".."}, Action::Run, "cd", {".."}},
	{"up", {"up"}, Action::Run, "up", {}},
	{"put with --as", {"put", "with space.txt", "--as", "WITH"}, Action::Run, "put", {"with space.txt"}},
	{"put with --as=", {"put", "--as=WITH", "with space.txt"}, Action::Run, "put", {"with space.txt"}},
	{"get into a file", {"get", "NOTE", "note.txt"}, Action::Run, "get", {"NOTE", "note.txt"}},
	{"show a file", {"show", "pic.hp"}, Action::Run, "show", {"pic.hp"}},
	{"show with a picture to write", {"show", "--png", "out.png", "pic.hp"}, Action::Run, "show", {"pic.hp"}},
	{"--png belongs to show", {"ls", "--png", "out.png"}, Action::Usage, "", {},
		"quillon-cli: unknown option '--png'"},
	{"--png without its file", {"show", "pic.hp", "--png"}, Action::Usage, "", {},
		"quillon-cli: option '--png' needs a file to write"},
	{"show needs its file", {"show"}, Action::Usage, "", {}, "quillon-cli: show needs FILE"},
	{"UTF-8 names pass as they are", {"rm", "\xce\xb1\xe2\x86\x92" "B"}, Action::Run, "rm",
		{"\xce\xb1\xe2\x86\x92" "B"}},

	{"--help", {"--help"}, Action::Help, "", {}, "Exit status"},
	{"--help after options", {"--yes", "-h"}, Action::Help, "", {}, "backup DIR"},
	{"a command's --help", {"get", "--help"}, Action::Help, "", {}, "Usage: quillon-cli [OPTION]... get NAME [FILE]"},
	{"exec --help", {"exec", "--help"}, Action::Help, "", {}, "COMMAND-LINE"},
	{"--version", {"--version"}, Action::Help, "", {}, "quillon-cli " QUILLON_PROJECT_VERSION "\n"},
	{"--version after options", {"--quiet", "--version", "ls"}, Action::Help, "", {}, "quillon-cli "},

	{"nothing at all", {}, Action::Usage, "", {}, "quillon-cli: no command given"},
	{"only options", {"--quiet"}, Action::Usage, "", {}, "quillon-cli: no command given"},
	{"an unknown command", {"list"}, Action::Usage, "", {}, "quillon-cli: unknown command 'list'"},
	{"an unknown option", {"--loud", "ls"}, Action::Usage, "", {}, "quillon-cli: unknown option '--loud'"},
	{"a protocol", {"--protocol", "kermit", "-v", "ls"}, Action::Run, "ls", {}},
	{"an unknown protocol", {"--protocol", "zmodem", "ls"}, Action::Usage, "", {},
		"quillon-cli: bad protocol 'zmodem': give auto, xmodem or kermit"},
	{"an unknown option after the command", {"ls", "-l"}, Action::Usage, "", {},
		"quillon-cli: unknown option '-l'"},
	{"a device without its value", {"ls", "--device"}, Action::Usage, "", {},
		"quillon-cli: option '--device' needs a device name or path"},
	{"a speed the calculator lacks", {"--speed", "14400", "ls"}, Action::Usage, "", {},
		"quillon-cli: bad speed '14400': give 1200, 2400, 4800, 9600 (any calculator), 19200, 38400, 57600 or 115200 "
		"(49G/50g)"},
	{"a flag with a value", {"--yes=no", "ls"}, Action::Usage, "", {},
		"quillon-cli: option '--yes' takes no value"},
	{"get without a name", {"get"}, Action::Usage, "", {}, "quillon-cli: get needs NAME"},
	{"put without a file", {"put"}, Action::Usage, "", {}, "quillon-cli: put needs FILE"},
	{"--as for two files", {"put", "a", "b", "--as", "C"}, Action::Usage, "", {},
		"quillon-cli: --as names one FILE"},
	{"--as without its name", {"put", "a", "--as"}, Action::Usage, "", {},
		"quillon-cli: option '--as' needs a name"},
	{"--as belongs to put", {"get", "A", "--as", "B"}, Action::Usage, "", {},
		"quillon-cli: unknown option '--as'"},
	{"up with an argument", {"up", "GAMES"}, Action::Usage, "", {}, "quillon-cli: too many arguments for up"},
	{"a trace without its file", {"--trace"}, Action::Usage, "", {},
		"quillon-cli: option '--trace' needs a file"},
	{"an empty device", {"--device=", "ls"}, Action::Usage, "", {},
		"quillon-cli: option '--device' needs a device name or path"},
	{"an empty trace file", {"--trace=", "ls"}, Action::Usage, "", {},
		"quillon-cli: option '--trace' needs a file"},
	{"a protocol without its value", {"ls", "--protocol"}, Action::Usage, "", {},
		"quillon-cli: option '--protocol' needs a protocol"},
	{"an empty protocol", {"--protocol=", "ls"}, Action::Usage, "", {},
		"quillon-cli: bad protocol '': give auto, xmodem or kermit"},
	{"a parity without its value", {"ls", "--parity"}, Action::Usage, "", {},
		"quillon-cli: option '--parity' needs a parity"},
	{"a speed without its value", {"ls", "--speed"}, Action::Usage, "", {},
		"quillon-cli: option '--speed' needs a speed"},
	{"-v with a value is no -v", {"-v=1", "ls"}, Action::Usage, "", {}, "quillon-cli: unknown option '-v=1'"},
	{"--verbose with a value", {"--verbose=1", "ls"}, Action::Usage, "", {},
		"quillon-cli: option '--verbose' takes no value"},
	{"exec without a line", {"exec"}, Action::Usage, "", {}, "quillon-cli: exec needs COMMAND-LINE"},
	{"cd with two names", {"cd", "A", "B"}, Action::Usage, "", {}, "quillon-cli: too many arguments for cd"},
	{"ls with an argument", {"ls", "GAMES"}, Action::Usage, "", {}, "quillon-cli: too many arguments for ls"},
	{"get with three", {"get", "A", "B", "C"}, Action::Usage, "", {}, "quillon-cli: too many arguments for get"},
};

TEST(CommandLine, EachArgumentListRunsHelpsOrIsAUsageError)
{
	for (const Row& row : kRows) {
		SCOPED_TRACE(row.what);
		Invocation invocation = ParseCommandLine(row.args);
		ASSERT_EQ(invocation.action, row.action);
		switch (row.action) {
			case Action::Run:
				EXPECT_EQ(invocation.command, row.command);
				EXPECT_EQ(invocation.args, row.operands);
				break;
			case Action::Help:
				EXPECT_NE(invocation.text.find(row.text), std::string::npos) << invocation.text;
				break;
			case Action::Usage:
				EXPECT_EQ(invocation.text.substr(0, invocation.text.find('\n')), row.text);
				// A short usage text follows the problem.
				EXPECT_NE(invocation.text.find("\nUsage: quillon-cli"), std::string::npos);
				EXPECT_NE(invocation.text.find("--help'."), std::string::npos);
				break;
		}
	}
}

TEST(CommandLine, OptionsReachTheInvocation)
{
	Invocation invocation =
		ParseCommandLine({"--device", "simulator", "--speed", "2400", "rm", "--yes", "X"});
	ASSERT_EQ(invocation.action, Action::Run);
	EXPECT_EQ(invocation.device, "simulator");
	EXPECT_EQ(invocation.dataRate, kBps2400);
	EXPECT_TRUE(invocation.yes);
	EXPECT_FALSE(invocation.quiet);

	Invocation plain = ParseCommandLine({"ls"});
	EXPECT_FALSE(plain.device.has_value()) << "the settings file's device stays";
	EXPECT_FALSE(plain.dataRate.has_value());
	EXPECT_FALSE(plain.trace.has_value());
	EXPECT_FALSE(plain.sendAs.has_value());

	Invocation traced = ParseCommandLine({"--trace", "/tmp/line.trace", "put", "a b", "--as", "AB"});
	ASSERT_EQ(traced.action, Action::Run);
	EXPECT_EQ(traced.trace, "/tmp/line.trace");
	EXPECT_EQ(traced.sendAs, "AB");

	// Each flag sets its own field and no other.
	Invocation quiet = ParseCommandLine({"--quiet", "ls"});
	EXPECT_TRUE(quiet.quiet);
	EXPECT_FALSE(quiet.yes);
	EXPECT_FALSE(quiet.verbose);
	for (const char* flag : {"-v", "--verbose"}) {
		Invocation verbose = ParseCommandLine({flag, "ls"});
		EXPECT_TRUE(verbose.verbose) << flag;
		EXPECT_FALSE(verbose.yes || verbose.quiet) << flag;
	}
	Invocation server = ParseCommandLine({"--protocol=kermit", "--parity", "odd", "ls"});
	ASSERT_EQ(server.action, Action::Run);
	EXPECT_EQ(server.protocol, ServerProtocol::Kermit);
	EXPECT_EQ(server.parity, LineParity::Odd);
	EXPECT_EQ(ParseCommandLine({"--protocol", "auto", "ls"}).protocol, ServerProtocol::Auto);
	EXPECT_FALSE(plain.protocol.has_value());
	EXPECT_FALSE(plain.parity.has_value());
}

TEST(CommandLine, HelpNamesEveryCommandAndOption)
{
	std::string help = HelpText();
	for (const char* word : {"ports", "ls", "mem", "cd NAME | ..", "  up  ", "exec COMMAND-LINE", "rm NAME",
			 "put FILE...", "put FILE --as NAME", "get NAME [FILE]", "backup DIR", "flash FILE", "--device DEV",
			 "--speed BPS", "--yes", "--quiet", "--trace FILE", "--version", "Ctrl-C", "Exit status"})
		EXPECT_NE(help.find(word), std::string::npos) << word;
}

}  // namespace

TEST(CommandLine, TheOptionsOfOneCommandAreKeptForIt)
{
	Invocation listed = ParseCommandLine({"ls", "--long"});
	EXPECT_TRUE(listed.longListing);
	EXPECT_FALSE(ParseCommandLine({"ls"}).longListing);
	for (const std::vector<std::string>& args :
		{std::vector<std::string>{"show", "a.hp", "--png", "b.png"}, {"show", "--png=b.png", "a.hp"}}) {
		Invocation shown = ParseCommandLine(args);
		ASSERT_EQ(shown.action, Invocation::Action::Run);
		EXPECT_EQ(shown.png, "b.png");
		EXPECT_EQ(shown.args, std::vector<std::string>{"a.hp"});
	}
	EXPECT_FALSE(ParseCommandLine({"show", "a.hp"}).png);
}
