// SPDX-License-Identifier: GPL-3.0-or-later
// quillon-sim: a virtual HP 49G (or, with --kermit, an HP 48's Kermit
// server) on a pseudo-terminal. Prints the path of the
// terminal to open on its first line and serves until interrupted.
#include "sim/DemoObjects.h"
#include "sim/VirtualCalculator.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr char kHelp[] = R"(Usage: quillon-sim [OPTION]... [FILE]
A virtual HP 49G calculator (or, in kermit mode, an HP 48) on a
pseudo-terminal, for Quillon and any other serial program. The first line
printed is the terminal to open (for example /dev/pts/7); the calculator
serves it until interrupted (Ctrl-C) and outlives the program closing and
reopening it, as a calculator on a cable does.

Line
  --rate BPS|unlimited   bits per second, 8N1 (default 9600): bytes cross the
                         line at BPS/10 a second in both directions
  --patience MS          how long the calculator waits for the computer within
                         one exchange (default 10000)
  --trace                print every byte on the line to standard error

Modes (--mode, default server)
  server     the XModem server (XSERV). It answers the command frames
             letter, 0x00 [, n, n bytes, their checksum, 0x00]:
               L  the current directory's listing: two length bytes (high
                  first), per variable its name length, name, two prolog
                  bytes, its size in nibbles (three bytes, low first) and
                  two check bytes; then one checksum byte; waits for ACK
               M  the free memory as decimal text, framed the same way
               V  the version text, framed the same way
               E  ACK, then runs the command line as an HP 49G does:
                  numbers, strings, names, lists, programs, + - * /, DUP
                  DROP SWAP CLEAR, STO RCL PURGE CRDIR, HOME UPDIR, EVAL,
                  VARS, BYTES, →STR STR→, IFERR ... THEN ERRM ... END and
                  more (see the README); the stack does not come back
               P  ACK, then receives the file with XModem and stores it
                  under the name (free memory goes down)
               G  ACK and sends the variable with XModem; NAK when the
                  current directory has no such name
               Q  ACK and leaves the server: the line is ignored from then on
             A damaged name packet (wrong checksum) is answered with NAK.
             The memory holds a realistic HOME: programs, strings, lists, a
             GROB, a library and its data, other kinds, sub-directories and
             BIG, a directory of 300 variables.
  xrecv      a plain XModem receiver; each file received is written to FILE
  xsend      a plain XModem sender of FILE, whenever a receiver asks
  terminal   ROM upload: waits for the announcement 02 B8 03 00, then asks
             for each part of --parts in turn ('G', 0x00, length, name, the
             name's checksum), waits for ACK and receives the part with XModem
  kermit     an HP 48's Kermit server (also --kermit), with an HP 48's memory
             of "HPHP48-E" objects. While idle it sends a NAK for packet 0
             every TIME seconds. It answers Send-Init with MAXL 94, TIME, '#'
             for control characters, no 8th-bit prefix and no repeat counts,
             and offers its block check in its own S packet; commands and
             Send-Init go with block check 1, the check both named applies
             from the transfer that follows. It serves:
               R NAME    sends the variable (S, F, D..., Z, B) as a binary
                         transfer file; E "Undefined Name" when it is not there
               S         receives files into the current directory; a name
                         the calculator cannot hold gets an E packet
               G D       the directory as text (S, X, D..., Z, B): first
                         "{ HOME DIR } FREE", then per variable its name, size
                         in bytes, kind and checksum, lines ending CR LF; the
                         size counts the name as the directory stores it
                         (2 x length + 9 nibbles more), as a real HP 48 lists
                         it, so it differs from the object's own size (HELLO,
                         a program of 30 bytes, is listed as 39.5)
               C TEXT    runs the command line as an HP 48 does (reals
                         only: 1 2 + gives 3) and answers with the stack as
                         text ("1: 3", "Empty Stack"), or "Error: ..." when a
                         command failed ("Error: Undefined Name")
               G F       leaves the server: the line is ignored from then on
             Anything else gets an E packet "Invalid Server Cmd.".

Mode options
  --free BYTES           free memory in server and kermit mode (default 241318;
                         124170 in kermit mode)
  --empty                server and kermit mode: a fresh calculator, HOME empty
  --ask hp|crc|checksum  how the receiver asks (128- and 1K-blocks alike):
                         hp as a real HP 49G, 'D' (its 1K mode, CRC-16/KERMIT)
                         a few times, then NAK; crc 'C' (CRC-16/XMODEM) or
                         checksum NAK (8-bit checksum) at once (default hp)
  --hp-requests N        how many 'D' before NAK (default 4)
  --request-interval MS  the receiver's wait after each request (default 3000)
  --block 128|1024       the sender's block size (default 1024)
  --trailing 0|1|2       bytes after a 1K block's checksum (default 0)
  --fill BYTE            fill of the sender's last block (default 0)
  --check-bytes low|high|zero
                         server mode: the listing's two check bytes, each
                         object's checksum low byte first (default), high
                         byte first, or zeros as a calculator that puts
                         something else there
  --parts A,B,...        terminal mode: the part names to ask for, in order;
                         a name the flash file lacks, a name twice or a name in
                         other letter case are asked for just as given
  --part-pause MS        terminal mode: pause after each part (default 100)
  --out DIR              terminal mode: write each received part to DIR/NAME
  --write-demo-rom FILE  write a small flash ROM file whose parts the
                         program's "simulator-rom" port asks for, and exit
  --kermit               the same as --mode kermit
  --kermit-time MS       kermit mode: how long it waits before it asks again,
                         and how often it sends its idle NAK (default 6000;
                         its Send-Init gives it in whole seconds, at least 1)
  --block-check 1|2|3    kermit mode: the block check it offers (default 3)

Faults (block K counts the blocks of each transfer from 1; a block fault hits
the block's first crossing only)
  --noise HEX            these bytes go out before the next reply (answer to a
                         command, listing, memory or version reply, terminal
                         request), e.g. --noise ff7f
  --noise-replies N      ... before the next N replies (default 1; -1: all)
  --damage-block K       block K has a bad check value
  --wrong-number K       block K carries the wrong block number
  --drop-block K[,N]     block K loses N bytes of its data (default 1)
  --repeat-block K       block K crosses twice (sender: sent again after its
                         ACK; receiver: answered with NAK although kept)
  --cancel-block K[,N]   N CAN bytes (default 1) in place of block K
                         (sender) or of its acknowledgement (receiver)
  --silent-after BYTES   the calculator falls silent after sending BYTES bytes
  --hang-up-after BYTES  the line hangs up after the calculator sent BYTES bytes
  --nak-execute          every E command is answered with NAK and not done
  --refuse-quoted K      the K-th command that is a quoted name ('NAME') is
                         answered with NAK and not done
  --refuse-enter K       the K-th command that enters a directory likewise
  --eot-block K          sender: EOT in place of block K (1: no data at all)
  --refuse-compile       STR-> (STR and the calculator's arrow) fails with
                         Invalid Syntax whatever the text
  --refuse-hp1k          every block of a 'D' transfer is answered with NAK
  --late-init MS         kermit mode: the first I packet is answered this late
  --stop-receiving K     kermit mode: the ACK of data packet K asks the sender
                         to stop the file (X)
  --strict-sequence      kermit mode: an error packet without the sequence
                         awaited is NAKed, and the transfer goes on
  --silent-after-init    kermit mode: nothing more after answering an I packet
  --lose-reply K         kermit mode: the K-th host command runs, but nothing
                         of its answer arrives
  --damage-every-time    kermit mode: the --damage-block packet it sends is
                         damaged every time, not only the first

In kermit mode K counts the D packets of each transfer from 1: --damage-block
sends packet K with a bad check or takes it as damaged (NAK); --repeat-block
loses the ACK of packet K (sender: sends it again after its ACK; receiver:
keeps it, sends no ACK); --cancel-block sends an E packet in place of packet K
or of its ACK; --noise applies as it is; --silent-after and --hang-up-after
count from the computer's first packet.
  --alter-byte N         kermit mode: byte N of every variable sent (from the
                         file's start, header included) is changed, so the
                         file arrives whole but its checksum is wrong

A lying calculator:
  --flood BYTES          every variable it sends runs on for BYTES bytes past
                         its object (XModem: blocks of fill; Kermit: D packets)
  --flood-answer BYTES   kermit mode: every text answer (the listing, a
                         command's stack) runs on for BYTES bytes of lines
  --kermit-size TEXT     kermit mode: the listing gives every size as TEXT
  --kermit-free TEXT     kermit mode: the listing gives the free memory as TEXT
  --memory-reply TEXT    server mode: the M reply says TEXT (e.g. -5.)
  --variable NAME        a string variable named NAME in HOME, \XX a byte in
                         hex (A\2FB is A/B); may be given more than once

  --help                 this text
  --version              the version of quillon-sim
)";

volatile std::sig_atomic_t gStop = 0;

void OnSignal(int)
{
	gStop = 1;
}

[[noreturn]] void Usage(const std::string& problem)
{
	std::cerr << "quillon-sim: " << problem << "\nTry 'quillon-sim --help'.\n";
	std::exit(2);
}

long Number(const std::string& option, const std::string& text, long low, long high)
{
	char* end = nullptr;
	errno = 0;
	long value = std::strtol(text.c_str(), &end, 0);
	if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
		Usage("bad value '" + text + "' for " + option);
	return value;
}

// "K" or "K,N".
std::pair<long, long> NumberPair(const std::string& option, const std::string& text, long second)
{
	size_t comma = text.find(',');
	long first = Number(option, text.substr(0, comma), 1, 1 << 30);
	if (comma != std::string::npos)
		second = Number(option, text.substr(comma + 1), 0, 1 << 30);
	return {first, second};
}

sim::Bytes Hex(const std::string& text)
{
	if (text.size() % 2 != 0)
		Usage("--noise wants pairs of hex digits");
	sim::Bytes bytes;
	for (size_t i = 0; i < text.size(); i += 2)
		bytes.push_back(uint8_t(Number("--noise", "0x" + text.substr(i, 2), 0, 255)));
	return bytes;
}

// A name with \XX for any byte.
std::string Unescaped(const std::string& text)
{
	std::string bytes;
	for (size_t i = 0; i < text.size(); i++) {
		if (text[i] == '\\' && i + 2 < text.size()) {
			bytes += char(Number("--variable", "0x" + text.substr(i + 1, 2), 0, 255));
			i += 2;
		} else {
			bytes += text[i];
		}
	}
	if (bytes.empty())
		Usage("--variable wants a name");
	return bytes;
}

std::vector<std::string> List(const std::string& text)
{
	std::vector<std::string> names;
	size_t start = 0;
	for (;;) {
		size_t comma = text.find(',', start);
		names.push_back(text.substr(start, comma - start));
		if (comma == std::string::npos)
			return names;
		start = comma + 1;
	}
}

bool WriteFile(const std::string& path, const sim::Bytes& data)
{
	std::ofstream out(path, std::ios::binary | std::ios::trunc);
	out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
	return bool(out);
}

const char* OutcomeName(sim::Outcome outcome)
{
	switch (outcome) {
		case sim::Outcome::Done: return "done";
		case sim::Outcome::BadPacket: return "bad name packet";
		case sim::Outcome::UnknownName: return "unknown name";
		case sim::Outcome::Refused: return "refused";
		case sim::Outcome::NoMemory: return "out of memory";
		case sim::Outcome::Cancelled: return "cancelled";
		case sim::Outcome::Failed: return "failed";
		case sim::Outcome::NoAcknowledge: return "not acknowledged";
	}
	return "?";
}

const char* ModeName(sim::XModemMode mode)
{
	switch (mode) {
		case sim::XModemMode::None: return "no block";
		case sim::XModemMode::Checksum: return "checksum (NAK)";
		case sim::XModemMode::Crc: return "CRC ('C')";
		case sim::XModemMode::Hp1k: return "HP 1K ('D')";
	}
	return "?";
}

void Trace(const std::vector<sim::LineByte>& transcript, size_t& shown)
{
	static sim::Direction last = sim::Direction::ToCalculator;
	static bool started = false;
	for (; shown < transcript.size(); shown++) {
		const sim::LineByte& byte = transcript[shown];
		if (!started || byte.direction != last) {
			std::fprintf(stderr, "%s%s", started ? "\n" : "",
				byte.direction == sim::Direction::ToCalculator ? "computer ->" : "calculator ->");
			started = true;
			last = byte.direction;
		}
		std::fprintf(stderr, " %02x", byte.value);
	}
	std::fflush(stderr);
}

// What the command line asks for.
struct Arguments {
	sim::Options options;
	std::string file;
	std::string outDir;
	bool trace = false;
	std::optional<uint64_t> freeBytes;
	std::vector<std::string> variables;
};

using Value = std::function<std::string()>;

// An option that makes the calculator misbehave on purpose; false for any
// other.
bool FaultOption(const std::string& arg, const Value& value, sim::Faults& faults)
{
	if (arg == "--flood") {
		faults.flood = uint64_t(Number(arg, value(), 0, 1L << 40));
	} else if (arg == "--flood-answer") {
		faults.floodAnswer = uint64_t(Number(arg, value(), 0, 1L << 40));
	} else if (arg == "--kermit-size") {
		faults.kermitSize = value();
	} else if (arg == "--kermit-free") {
		faults.kermitFree = value();
	} else if (arg == "--memory-reply") {
		faults.memoryReply = value();
	} else if (arg == "--alter-byte") {
		faults.alterSentByte = size_t(Number(arg, value(), 0, 1L << 40));
	} else if (arg == "--noise") {
		faults.noise = Hex(value());
	} else if (arg == "--noise-replies") {
		faults.noiseReplies = int(Number(arg, value(), -1, 1 << 30));
	} else if (arg == "--damage-block") {
		faults.damageBlock = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--wrong-number") {
		faults.wrongNumberBlock = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--drop-block") {
		auto [block, count] = NumberPair(arg, value(), 1);
		faults.dropBlock = int(block);
		faults.dropCount = size_t(count);
	} else if (arg == "--repeat-block") {
		faults.repeatBlock = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--cancel-block") {
		auto [block, count] = NumberPair(arg, value(), 1);
		faults.cancelBlock = int(block);
		faults.cancelBytes = int(count);
	} else if (arg == "--silent-after") {
		faults.silentAfter = uint64_t(Number(arg, value(), 0, 1L << 40));
	} else if (arg == "--hang-up-after") {
		faults.hangUpAfter = uint64_t(Number(arg, value(), 0, 1L << 40));
	} else if (arg == "--nak-execute") {
		faults.nakExecute = true;
	} else if (arg == "--refuse-quoted") {
		faults.refuseQuoted = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--refuse-enter") {
		faults.refuseEnter = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--eot-block") {
		faults.eotBlock = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--refuse-compile") {
		faults.refuseCompile = true;
	} else if (arg == "--refuse-hp1k") {
		faults.refuseHp1k = true;
	} else if (arg == "--late-init") {
		faults.lateInit = std::chrono::milliseconds(Number(arg, value(), 0, 600'000));
	} else if (arg == "--stop-receiving") {
		faults.stopReceiving = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--strict-sequence") {
		faults.strictSequence = true;
	} else if (arg == "--silent-after-init") {
		faults.silentAfterInit = true;
	} else if (arg == "--lose-reply") {
		faults.loseReply = int(Number(arg, value(), 1, 1 << 30));
	} else if (arg == "--damage-every-time") {
		faults.damageEveryTime = true;
	} else {
		return false;
	}
	return true;
}

sim::Mode ModeNamed(const std::string& mode)
{
	if (mode == "server")
		return sim::Mode::Server;
	if (mode == "xrecv")
		return sim::Mode::XRecv;
	if (mode == "xsend")
		return sim::Mode::XSend;
	if (mode == "terminal")
		return sim::Mode::Terminal;
	if (mode == "kermit")
		return sim::Mode::Kermit;
	Usage("unknown mode '" + mode + "'");
}

// An option of how the calculator talks on its line; false for any other.
bool LineOption(const std::string& arg, const Value& value, sim::Options& options)
{
	if (arg == "--rate") {
		std::string rate = value();
		options.rate = rate == "unlimited" ? 0 : int(Number(arg, rate, 1, 4'000'000));
	} else if (arg == "--mode") {
		options.mode = ModeNamed(value());
	} else if (arg == "--kermit") {
		options.mode = sim::Mode::Kermit;
	} else if (arg == "--kermit-time") {
		options.kermitTime = std::chrono::milliseconds(Number(arg, value(), 1, 94'000));
	} else if (arg == "--block-check") {
		options.kermitCheck = int(Number(arg, value(), 1, 3));
	} else if (arg == "--check-bytes") {
		std::string order = value();
		if (order == "low")
			options.checkBytes = sim::CheckBytes::LowFirst;
		else if (order == "high")
			options.checkBytes = sim::CheckBytes::HighFirst;
		else if (order == "zero")
			options.checkBytes = sim::CheckBytes::Zero;
		else
			Usage("--check-bytes takes low, high or zero");
	} else if (arg == "--patience") {
		options.patience = std::chrono::milliseconds(Number(arg, value(), 1, 3'600'000));
	} else if (arg == "--empty") {
		options.empty = true;
	} else if (arg == "--ask") {
		std::string ask = value();
		if (ask == "hp")
			options.ask = sim::Ask::Hp1k;
		else if (ask == "crc")
			options.ask = sim::Ask::Crc;
		else if (ask == "checksum")
			options.ask = sim::Ask::Checksum;
		else
			Usage("--ask takes hp, crc or checksum");
	} else if (arg == "--hp-requests") {
		options.hp1kRequests = int(Number(arg, value(), 0, 100));
	} else if (arg == "--request-interval") {
		options.requestInterval = std::chrono::milliseconds(Number(arg, value(), 1, 600'000));
	} else if (arg == "--block") {
		long size = Number(arg, value(), 128, 1024);
		if (size != 128 && size != 1024)
			Usage("--block takes 128 or 1024");
		options.blockSize = size_t(size);
	} else if (arg == "--trailing") {
		options.trailingBytes = int(Number(arg, value(), 0, 2));
	} else if (arg == "--fill") {
		options.fill = uint8_t(Number(arg, value(), 0, 255));
	} else if (arg == "--parts") {
		options.parts = List(value());
	} else if (arg == "--part-pause") {
		options.partPause = std::chrono::milliseconds(Number(arg, value(), 0, 600'000));
	} else {
		return false;
	}
	return true;
}

int WriteDemoRom(const std::string& path)
{
	sim::Bytes rom = sim::DemoRom();
	std::ofstream out(path, std::ios::binary);
	out.write(reinterpret_cast<const char*>(rom.data()), std::streamsize(rom.size()));
	out.close();
	if (!out) {
		std::fprintf(stderr, "quillon-sim: cannot write %s\n", path.c_str());
		return 1;
	}
	return 0;
}

// The command line read into `into`; the program's exit status when it
// ends here (--help, --version, --write-demo-rom).
std::optional<int> ReadArguments(const std::vector<std::string>& args, Arguments& into)
{
	for (size_t i = 0; i < args.size(); i++) {
		const std::string& arg = args[i];
		auto value = [&]() -> std::string {
			if (i + 1 >= args.size())
				Usage(arg + " needs a value");
			return args[++i];
		};
		if (arg == "--help" || arg == "-h") {
			std::fputs(kHelp, stdout);
			return 0;
		} else if (arg == "--version") {
			std::puts("quillon-sim " QUILLON_VERSION);
			return 0;
		} else if (arg == "--write-demo-rom") {
			return WriteDemoRom(value());
		} else if (arg == "--trace") {
			into.trace = true;
		} else if (arg == "--free") {
			into.freeBytes = uint64_t(Number(arg, value(), 0, 1L << 40));
		} else if (arg == "--out") {
			into.outDir = value();
		} else if (arg == "--variable") {
			into.variables.push_back(Unescaped(value()));
		} else if (LineOption(arg, value, into.options) || FaultOption(arg, value, into.options.faults)) {
			continue;
		} else if (!arg.empty() && arg[0] == '-') {
			Usage("unknown option '" + arg + "'");
		} else if (into.file.empty()) {
			into.file = arg;
		} else {
			Usage("one FILE only");
		}
	}
	return std::nullopt;
}

// What the options need besides themselves: the file a mode reads, the
// memory a mode starts with.
void Complete(Arguments& arguments)
{
	sim::Options& options = arguments.options;
	const std::string& file = arguments.file;
	if ((options.mode == sim::Mode::XRecv || options.mode == sim::Mode::XSend) && file.empty())
		Usage("xrecv and xsend need a FILE");
	if (options.mode == sim::Mode::Terminal && options.parts.empty())
		Usage("terminal mode needs --parts");
	if (options.mode == sim::Mode::XSend) {
		std::ifstream in(file, std::ios::binary);
		if (!in)
			Usage("cannot read '" + file + "'");
		options.sendData.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
	}
	if (!file.empty())
		options.fileName = file;
	if (options.mode == sim::Mode::Kermit)
		options.memory = sim::Hp48Memory();
	if (arguments.freeBytes)
		options.memory.freeBytes = *arguments.freeBytes;
	if (!arguments.variables.empty() && options.empty) {
		uint64_t free = options.memory.freeBytes;
		options.memory = sim::EmptyMemory();
		options.memory.freeBytes = free;
		options.empty = false;
	}
	for (const std::string& name : arguments.variables)
		options.memory.home.entries.push_back(sim::Variable(name, sim::kString, sim::StringObject("of " + name)));
}

// What the calculator received since `received`, told and written where
// the mode keeps it.
void TellReceived(const Arguments& arguments, const std::vector<sim::Transfer>& files, size_t& received)
{
	for (; received < files.size(); received++) {
		const sim::Transfer& transfer = files[received];
		std::fprintf(stderr, "%sreceived %s: %zu bytes, %s, %s\n", arguments.trace ? "\n" : "",
			transfer.name.c_str(), transfer.data.size(), OutcomeName(transfer.outcome), ModeName(transfer.mode));
		std::string path;
		if (arguments.options.mode == sim::Mode::XRecv)
			path = arguments.file;
		else if (arguments.options.mode == sim::Mode::Terminal && !arguments.outDir.empty())
			path = arguments.outDir + "/" + transfer.name;
		if (!path.empty() && transfer.outcome == sim::Outcome::Done && !WriteFile(path, transfer.data))
			std::fprintf(stderr, "quillon-sim: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
	}
}

// The calculator on its pseudo-terminal until a signal ends it or it hangs
// up, telling what it serves.
int Serve(const Arguments& arguments)
{
	sim::VirtualCalculator calculator(arguments.options);
	std::string failure;
	if (!calculator.Start(&failure)) {
		std::cerr << "quillon-sim: " << failure << "\n";
		return 1;
	}
	std::printf("%s\n", calculator.SlavePath().c_str());
	std::fflush(stdout);

	std::signal(SIGINT, OnSignal);
	std::signal(SIGTERM, OnSignal);
	std::signal(SIGHUP, OnSignal);
	size_t requests = 0, received = 0, traced = 0;
	while (gStop == 0 && calculator.Running()) {
		struct timespec pause = {0, 100'000'000};
		nanosleep(&pause, nullptr);
		if (arguments.trace)
			Trace(calculator.Transcript(), traced);
		std::vector<sim::Request> served = calculator.Requests();
		for (; requests < served.size(); requests++) {
			const sim::Request& request = served[requests];
			std::fprintf(stderr, "%s%c %s: %s\n", arguments.trace ? "\n" : "", request.letter,
				request.text.c_str(), OutcomeName(request.outcome));
		}
		TellReceived(arguments, calculator.Received(), received);
	}
	if (calculator.HungUp())
		std::fprintf(stderr, "quillon-sim: the line hung up\n");
	calculator.Stop();
	return 0;
}

}  // namespace

int main(int argc, char** argv)
{
	Arguments arguments;
	if (std::optional<int> status = ReadArguments(std::vector<std::string>(argv + 1, argv + argc), arguments))
		return *status;
	Complete(arguments);
	return Serve(arguments);
}
