// SPDX-License-Identifier: GPL-3.0-or-later
// A virtual HP 49G on a pseudo-terminal: the calculator's side of the XModem
// server, plain XModem transfers and the ROM upload of terminal mode, over a
// line that moves bytes no faster than a real cable at the chosen rate. The
// program opens the slave side like any serial port; tests read back what the
// calculator saw, holds and received, and switch faults on while it runs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using Bytes = std::vector<uint8_t>;

// The first two bytes of an object's prolog, least significant first, as the
// calculator puts them into a listing.
struct Kind {
	uint8_t first = 0;
	uint8_t second = 0;
	bool operator==(const Kind&) const = default;
};

inline constexpr Kind kDirectory{0x96, 0x2A};
inline constexpr Kind kList{0x74, 0x2A};
inline constexpr Kind kProgram{0x9D, 0x2D};
inline constexpr Kind kLibrary{0x40, 0x2B};
inline constexpr Kind kLibraryData{0x88, 0x2B};
inline constexpr Kind kGrob{0x1E, 0x2B};
inline constexpr Kind kString{0x2C, 0x2A};
inline constexpr Kind kReal{0x33, 0x29};
inline constexpr Kind kComplex{0x77, 0x29};
inline constexpr Kind kAlgebraic{0xB8, 0x2A};
inline constexpr Kind kInteger{0x14, 0x26};   // exact integer (ZINT)
inline constexpr Kind kArray{0xE8, 0x29};
inline constexpr Kind kBinary{0x4E, 0x2A};    // binary integer (#1234h)
inline constexpr Kind kTagged{0xFC, 0x2A};
inline constexpr Kind kBackup{0x62, 0x2B};
inline constexpr Kind kGlobalName{0x48, 0x2E};

// One variable or directory. A directory's size is that of the object it
// makes in the calculator's layout (see DirectoryObject); an object built
// nibble by nibble has the calculator's own size (its nibbles, as the
// listing gives it); any other variable's size is its bytes.
struct Object {
	std::string name;
	Kind kind;
	Bytes data;                   // what 'G' sends; empty for a directory
	std::vector<Object> entries;  // a directory's variables, in listing order
	uint32_t nibbles = 0;         // the object's size, when it was built as one
	// What \x8DSTR makes of it (the calculator's bytes), when known; see
	// sim/README.md.
	std::string text = {};

	bool IsDirectory() const { return kind == kDirectory; }
	uint32_t Size() const;         // in bytes, as the listing's size decodes
	uint32_t Nibbles() const;      // as the listing gives it
	const Object* Find(std::string_view name) const;
};

// The calculator's memory: HOME, where the user stands, and what is free.
struct Memory {
	Object home{"HOME", kDirectory, {}, {}};
	std::vector<std::string> current;  // directory names below HOME
	uint64_t freeBytes = 0;
	// The number display mode the flags hold: "STD", or e.g. "FIX 2"
	// (decompiled reals are rounded to it).
	std::string displayMode = "STD";

	// "HOME/GAMES/X" from HOME, or "X" / "GAMES/X" from the current directory.
	const Object* Find(std::string_view path) const;
	const Object& CurrentDirectory() const;
	Object& CurrentDirectory();
	std::string CurrentPath() const;  // "HOME" or "HOME/GAMES"
};

// A realistic memory: programs, strings, lists, a GROB, a library and its
// data, reals and other kinds, nested directories, and one directory (BIG)
// of several hundred entries.
Memory DefaultMemory();
// A fresh calculator's: HOME empty, the default free memory.
Memory EmptyMemory();
// A small HP 48's: strings, a program, reals, a list, a GROB and a directory
// with entries, every object an "HPHP48-E" file as a 48 sends it.
Memory Hp48Memory();

// The characters of a string variable: of a string object's transfer file
// ("HPHP49-C", the prolog, the length in nibbles, the characters), or the
// bytes themselves for a string held as plain characters.
std::optional<std::string> StringContent(const Object& object);

enum class Mode {
	Server,    // XSERV: answers L, M, E, P, G, V, Q
	XRecv,     // a plain XModem receiver, one file after another
	XSend,     // a plain XModem sender of one file, whenever a receiver asks
	Terminal,  // ROM upload: waits for the announcement, asks for parts by name; again after each upload
	Kermit,    // an HP 48's Kermit server: answers I, S, R, G D, G F and C (sim/README.md)
};

// How the two check bytes of a listing entry stand. HP's description names
// them the object's CRC without saying in which order (calculator-facts.md,
// XSERV): low byte first as the calculator stores numbers, the other way
// round, or, as a calculator that puts something else there, zeros.
enum class CheckBytes { LowFirst, HighFirst, Zero };

// How the calculator's XModem receiver asks for a transfer.
enum class Ask {
	// As a real HP 49G: 'D' (its 1K mode: blocks of 1,024 or 128 bytes, each
	// with a CRC-16/KERMIT) a few times, then NAK (the 8-bit checksum).
	Hp1k,
	Crc,       // 'C' at once: CRC-16/XMODEM, 128- and 1K-blocks
	Checksum,  // NAK at once: the 8-bit checksum, 128- and 1K-blocks
};

// The check an XModem transfer ran with: the request the sender answered.
enum class XModemMode {
	None,      // no block came
	Checksum,  // NAK
	Crc,       // 'C'
	Hp1k,      // 'D'
};

// Things that go wrong on the line or in the calculator, on demand. Block
// numbers count the blocks of each transfer from 1 (not the number byte), and
// a block fault hits the block's first crossing only: the repeat is clean.
struct Faults {
	// Bytes that go out before a reply (the answer to a command frame, a
	// listing, the memory and version replies, a terminal-mode request), for
	// the next noiseReplies replies; a negative count means every reply.
	Bytes noise;
	int noiseReplies = 1;

	// As sender the calculator sends block k so; as receiver it takes the
	// computer's block k as if the line had done it.
	int damageBlock = 0;       // bad check value
	int wrongNumberBlock = 0;  // number one too high, complement to match
	int dropBlock = 0;         // loses dropCount bytes in its data
	size_t dropCount = 1;
	// Sender: block k goes out again after its acknowledgement, as if that
	// ACK had been lost, and is sent until the repeat is acknowledged too.
	// Receiver: block k is stored but answered with NAK, so the computer
	// sends it again.
	int repeatBlock = 0;
	// Sender: cancelBytes CAN in place of block k. Receiver: in place of the
	// acknowledgement of block k.
	int cancelBlock = 0;
	int cancelBytes = 1;

	// Counted in bytes the calculator sends from the moment these faults are
	// set: after that many it falls silent (keeps listening, sends nothing),
	// or hangs the line up (the pseudo-terminal goes away).
	std::optional<uint64_t> silentAfter;
	std::optional<uint64_t> hangUpAfter;

	bool nakExecute = false;  // answer every 'E' with NAK, do nothing
	// The k-th command line that is one quoted name ('NAME'), and the k-th
	// that enters a directory, counted from the moment these faults are set,
	// are answered with NAK and not carried out, as by a busy calculator.
	int refuseQuoted = 0;
	int refuseEnter = 0;
	// Sender: an EOT in place of block k, as if the data had ended there
	// (k = 1: right after the handshake).
	int eotBlock = 0;

	// STR\x8D fails with "Invalid Syntax" whatever the text, and the rest of
	// its command line is not carried out (unless IFERR catches the error).
	bool refuseCompile = false;

	// Receiver: every block of a 'D' transfer is answered with NAK, as by a
	// calculator whose 1K mode the computer gets wrong; it gives up after
	// its error limit and cancels.
	bool refuseHp1k = false;

	// Kermit mode reads the block faults above by data packet: K counts the
	// D packets of each transfer from 1. damageBlock: as sender the packet
	// goes out with a bad check, as receiver it is taken as damaged (NAK).
	// repeatBlock, a lost ACK: as sender the packet goes out again after
	// its ACK; as receiver it is kept but its ACK never goes out, so the
	// computer sends it again. cancelBlock: an E packet in place of the
	// packet (sender) or of its ACK (receiver). noise applies as it is;
	// silentAfter and hangUpAfter count from the computer's first packet
	// after the faults were set, not from the moment (the idle NAKs before
	// it would make the count a matter of timing).
	// A variable sent (R) has its byte at this offset of the file (header
	// included; the last byte when the file is shorter) changed, so the
	// file arrives whole and its checksum no longer matches the listing.
	std::optional<size_t> alterSentByte;

	// Kermit mode, as a real server can behave (not seen in a capture, but
	// to be expected of a slow receiver without flow control). The ACK of
	// the first I packet after the faults were set goes this late, the
	// bytes that come meanwhile kept: a busy calculator.
	std::chrono::milliseconds lateInit{0};
	// Receiver: the ACK of data packet K asks the sender to stop the file
	// (X in its data); the file is thrown away.
	int stopReceiving = 0;
	// The sequence checked before the type: an error packet that does not
	// carry the sequence the calculator waits for is NAKed (receiver) or
	// taken as no answer (sender), and the exchange goes on.
	bool strictSequence = false;
	// After answering an I packet it says nothing more, while this is set.
	bool silentAfterInit = false;
	// The K-th host command (C) since the faults were set runs, but nothing
	// of its answer arrives: the calculator, its tries spent, is idle again.
	int loseReply = 0;
	// Kermit mode, sender: damageBlock's packet goes damaged every time it
	// is sent, not only the first, so the computer's tries run out before
	// the calculator's (it would try ten times).
	bool damageEveryTime = false;

	// A lying calculator. flood: every variable it sends runs on for this
	// many bytes past its object (XModem: more blocks of fill; Kermit:
	// more D packets). floodAnswer: every Kermit text answer (G D, C) runs
	// on for this many bytes of listing lines. kermitSize and kermitFree:
	// the Kermit listing gives every size, and the free memory, as this
	// text. memoryReply: the XSERV M reply says this text.
	uint64_t flood = 0;
	uint64_t floodAnswer = 0;
	std::optional<std::string> kermitSize;
	std::optional<std::string> kermitFree;
	std::optional<std::string> memoryReply;

	// A calculator busy elsewhere at one point of one XModem transfer: the
	// holdTransfer-th transfer since the faults were set (one that got as
	// far as its first block) waits at its block holdBlock, as receiver
	// before it acknowledges the block, as sender before it sends it (or
	// the end in its place). It waits until the computer says something (a
	// cancel), the test releases it (Release) or its patience runs out,
	// then goes on as it would have. A test presses Abort there (see
	// OnHold) knowing the transfer cannot end first, however slowly the
	// program's threads run. Kermit mode holds only as receiver: the
	// holdTransfer-th file waits before its answer to data packet
	// holdBlock; what the computer sent meanwhile is read first, and the
	// packet in hand is answered if it comes again.
	int holdBlock = 0;
	int holdTransfer = 1;
};

struct Options {
	int rate = 9600;  // bits per second, 8N1: rate / 10 bytes a second; 0 = unlimited
	Mode mode = Mode::Server;
	Memory memory = DefaultMemory();
	// Start with EmptyMemory() instead (keeping memory's free bytes).
	bool empty = false;

	// XModem as receiver: how it asks (as a real calculator by default),
	// how many times it asks with 'D' before NAK, and how long it waits for
	// a block after each request before it asks again.
	Ask ask = Ask::Hp1k;
	int hp1kRequests = 4;
	std::chrono::milliseconds requestInterval{3000};
	// XModem as sender: block size 128 or 1024; after a 1K block's checksum
	// (checksum mode only) 0..2 further bytes; fill of the last block.
	size_t blockSize = 1024;
	int trailingBytes = 0;
	uint8_t fill = 0x00;

	Bytes sendData;                 // xsend mode: the file
	std::string fileName = "FILE";  // xrecv and xsend modes: its name, for the record

	// Terminal mode: the parts to ask for, in order (a name the file lacks,
	// one asked twice or in other letter case are all just names here), and
	// the pause after each part. A request is 'G', 0x00, the name's length,
	// the name and its checksum.
	std::vector<std::string> parts;
	std::chrono::milliseconds partPause{100};

	// How long the calculator waits for the computer within one exchange
	// (an acknowledgement, the next block, the rest of a frame).
	std::chrono::milliseconds patience{10000};

	// Kermit mode: how long it waits for the computer before it asks again
	// (its TIME, given whole seconds in its Send-Init, at least one), which
	// is also how often it sends a NAK for packet 0 while idle; and the
	// block check it offers and takes (1, 2 or 3).
	std::chrono::milliseconds kermitTime{6000};
	int kermitCheck = 3;

	// Server mode: how the listing's two check bytes stand (sim/Wire.h).
	CheckBytes checkBytes = CheckBytes::LowFirst;

	Faults faults;
};

enum class Direction : uint8_t { ToCalculator, FromCalculator };

// One byte on the line: when it had fully crossed, and which way.
struct LineByte {
	std::chrono::steady_clock::time_point time;
	Direction direction;
	uint8_t value;
};

enum class Outcome {
	Done,
	BadPacket,     // name packet with a wrong checksum: NAK
	UnknownName,   // 'G' of a name the directory lacks: NAK
	Refused,       // NAK to 'E' (fault), or to 'P' of a directory's name
	NoMemory,      // 'P' larger than the free memory: cancelled
	Cancelled,     // a CAN ended the transfer (either side)
	Failed,        // retries or patience ran out
	NoAcknowledge, // a reply the computer never acknowledged
};

// A command frame the server took, or a request of terminal mode; in Kermit
// mode a server command: I, S (the file's name), R (the name), G (the
// generic command's letter and arguments, e.g. "D") or C (the command line).
struct Request {
	char letter;
	std::string text;  // the name packet's text, empty for L, M, V, Q
	Outcome outcome;
};

// A file the calculator received: the raw blocks, so the last one keeps the
// sender's fill; compare the first bytes with what was sent.
struct Transfer {
	std::string name;
	Bytes data;
	Outcome outcome;
	XModemMode mode = XModemMode::None;  // the receiver's: how the blocks were checked
};

// A Kermit packet that crossed, as it crossed: its data still prefixed.
// Damaged packets the calculator received are not noted; a packet sent again
// is noted again.
struct KermitNote {
	Direction direction;
	int seq;
	char type;
	Bytes data;
	int check;  // the block check it went with
};

// Options for Kermit mode with the HP 48's memory.
Options KermitOptions();

// What a running calculator holds; its own business.
struct CalculatorState;

class VirtualCalculator {
public:
	explicit VirtualCalculator(Options options = {});
	~VirtualCalculator();
	VirtualCalculator(const VirtualCalculator&) = delete;
	VirtualCalculator& operator=(const VirtualCalculator&) = delete;

	// Creates the pseudo-terminal and starts serving it. False, with the
	// system's words in failure, when no pseudo-terminal can be had.
	bool Start(std::string* failure = nullptr);
	// Stops serving and closes the pseudo-terminal; bounded.
	void Stop();
	bool Running() const;
	bool HungUp() const;
	const std::string& SlavePath() const { return fSlavePath; }
	const Options& Configuration() const { return fOptions; }

	// Every byte both ways, in order of time.
	std::vector<LineByte> Transcript() const;
	Bytes TranscriptBytes(Direction direction) const;
	void ClearTranscript();

	Memory MemoryState() const;
	void SetMemory(Memory memory);
	std::optional<Object> Variable(std::string_view path) const;
	std::string CurrentPath() const;
	uint64_t FreeMemory() const;
	bool InServer() const;  // false after 'Q'
	void EnterServer();     // the user starts the server again

	std::vector<Request> Requests() const;
	// Command lines the calculator could not carry out wholly itself (a word
	// beyond its command line, a name no variable has: sim/README.md), as
	// they came.
	std::vector<std::string> Executed() const;
	// The errors commands met, as the calculator would show them
	// ("RCL Error: Undefined Name"); each ends its command line there.
	std::vector<std::string> Errors() const;
	// What the command lines left on the stack.
	size_t StackDepth() const;
	// The stack as the calculator shows it ("2: 3\r\n1: \"A\"", "Empty
	// Stack"): the answer of a Kermit host command, what a 49G's screen
	// shows after an execute command.
	std::string StackText() const;
	// Files received: 'P' in server mode, every file of xrecv mode, every
	// part of terminal mode.
	std::vector<Transfer> Received() const;
	// Files sent by 'G' or xsend mode, with how each ended.
	std::vector<Transfer> SentFiles() const;
	// Kermit mode: every packet both ways, in order.
	std::vector<KermitNote> KermitPackets() const;
	// True once terminal mode's first upload has ended (every part asked
	// for, or one failed).
	bool TerminalDone() const;

	void SetFaults(Faults faults);
	Faults CurrentFaults() const;
	// How many times a transfer has waited at holdBlock since the faults
	// were set.
	int Holds() const;
	// Called on the calculator's thread as a transfer begins to wait at
	// holdBlock: a test presses the progress window's Abort there, as a
	// person would while the transfer runs, and the transfer cannot end
	// before the program has heard it. Not called under the calculator's
	// lock, so it may call its accessors.
	void OnHold(std::function<void()> action);
	// Lets the held transfer go on, as if the computer had spoken: for a
	// test whose person chooses to go on. Until the faults are set again.
	void Release();
	void HangUp();

	// Polls `condition` until it holds or `timeout` passes; for tests that
	// wait on the calculator's thread. The condition may call accessors.
	bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout) const;

private:
	Options fOptions;
	std::string fSlavePath;
	std::unique_ptr<CalculatorState> fState;
};

// The device "simulator" ("Virtual HP 49G") of the serial layer: opening it
// starts a virtual calculator with these options in this process, or reuses
// the one that runs, and opens its slave side. Registering again replaces
// the options for the next calculator started.
inline constexpr const char* kDeviceName = "simulator";
inline constexpr const char* kDeviceDescription = "Virtual HP 49G";
// Its description when the options ask for Kermit mode (KermitOptions()).
inline constexpr const char* kKermitDeviceDescription = "Virtual HP 48 (Kermit)";
void RegisterSimulatorDevice(Options options = {});
// Removes the device and stops its calculator.
void UnregisterSimulatorDevice();
// The calculator behind the device (or another of the simulator's devices),
// or null before the first open.
std::shared_ptr<VirtualCalculator> SimulatorInstance(std::string_view device = kDeviceName);

// The device "simulator-kermit": a virtual HP 48's Kermit server
// (KermitOptions()), beside the HP 49G's XSERV of "simulator".
inline constexpr const char* kKermitDeviceName = "simulator-kermit";
void RegisterKermitSimulatorDevice();
void UnregisterKermitSimulatorDevice();

// The device "simulator-rom": a virtual calculator in terminal mode, waiting
// for a ROM upload, that asks for the parts of DemoRom(), so the upgrade can
// be tried without a calculator.
inline constexpr const char* kTerminalDeviceName = "simulator-rom";
inline constexpr const char* kTerminalDeviceDescription = "Virtual HP 49G in terminal mode";
void RegisterTerminalSimulatorDevice();
void UnregisterTerminalSimulatorDevice();
// A small flash ROM file: two parts of made-up data.
Bytes DemoRom();

}  // namespace sim
