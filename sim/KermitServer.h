// SPDX-License-Identifier: GPL-3.0-or-later
// The calculator's Kermit server, as the HP 48 series has it: while idle a
// NAK for packet 0 every TIME seconds; Send-Init answered with MAXL 94, TIME,
// '#' for control characters, no 8th-bit prefix, no repeat counts; its own
// S packet offers its block check; server commands and Send-Init go with
// block check 1, the check both named applies from the transfer that
// follows. R sends a variable, S receives files, G D the directory as text,
// C runs a command line and answers with the stack as text, G F leaves the
// server. The packet faults of Options::faults are read per data packet.
#pragma once

#include "sim/KermitPacket.h"
#include "sim/Line.h"
#include "sim/State.h"

#include <optional>
#include <string>
#include <string_view>

namespace sim {

class KermitServer {
public:
	struct Host {
		// Runs a command line: the stack as text, or "Error: ..." when a
		// command met an error.
		std::function<std::string(const std::string& line)> command;
		// Stores a received file under the name in the current directory.
		std::function<void(const std::string& name, const Bytes& data)> store;
	};

	KermitServer(Line& line, CalculatorState& state, const Options& options, Host host);
	// Serves until the line closes.
	void Run();

	static constexpr int kRetries = 10;
	// The longest silence inside a packet.
	static constexpr std::chrono::milliseconds kByteGap{1000};
	static constexpr std::chrono::milliseconds kIdlePoll{200};

private:
	enum class Got { Packet, Damaged, Nothing };
	struct Incoming {
		Got got = Got::Nothing;
		kermit::Packet packet;
	};
	// How an exchange of one packet ended.
	enum class Reply { Ack, PeerError, Failed, Cancelled };

	Incoming Receive(Line::Clock::time_point deadline);
	void Send(const kermit::Packet& packet, bool damaged = false);
	void SendError(int seq, std::string_view text);
	Reply Exchange(const kermit::Packet& packet, int dataPacket, kermit::Packet* ack = nullptr);
	kermit::Parameters Mine() const;    // in its own S packet
	kermit::Parameters Answer() const;  // in its ACK to the computer's
	Bytes AnswerBytes() const;          // the same as it goes on the line
	Line::Clock::duration OwnTime() const;
	Line::Clock::duration PeerTime() const;
	void Note(Direction direction, const kermit::Packet& packet);
	// Starts the count of silentAfter and hangUpAfter, once after the
	// faults were set.
	void ArmOutputLimits();
	void Record(char letter, std::string text, Outcome outcome);

	void Serve(const kermit::Packet& command);
	// The computer's I packet answered with our parameters (late, when a
	// fault says so).
	void AnswerInit(const kermit::Packet& command);
	// The variable `name` sent for a get, or the calculator's error.
	void SendVariable(int seq, const std::string& name);
	// `flood` bytes more after the data, repeating `floodUnit`, when the
	// faults make the calculator lie.
	Outcome SendFile(char header, const std::string& name, const Bytes& data, uint64_t flood = 0,
		const Bytes& floodUnit = {});
	Outcome ReceiveFiles(const kermit::Packet& sendInit);
	// A file as it arrives, and the data packets counted for the faults.
	struct Arriving {
		std::string name;
		Bytes data;
		int dataPacket = 0;
		int countedSeq = -1;
		bool damaged = false;
		bool lost = false;
		// This file's number since the faults were set, for holdBlock, and
		// whether it was held.
		int transfer = 0;
		bool held = false;
	};
	// A transfer under way: the file arriving, the sequence number due, the
	// answer to repeat when ours was lost, and the faults it runs under.
	struct Receiving {
		Arriving file;
		int expected = 0;
		kermit::Packet lastReply;
		Faults faults;
	};
	// A packet that came: one out of turn asked for again or answered as
	// before, an error packet the end, one in turn taken; an outcome when
	// the transfer ends with it.
	std::optional<Outcome> TakePacket(const kermit::Packet& packet, Receiving& r);
	std::optional<Outcome> TakeInTurn(const kermit::Packet& packet, Receiving& r);
	// What becomes of a data packet: acknowledged (`reply` as it goes), asked
	// for again, left unanswered (held, the computer spoke meanwhile), the
	// file cancelled, or kept with its ACK lost.
	enum class DataStep { Ack, Nak, Unanswered, Cancelled, AckLost };
	DataStep TakeData(Arriving& file, const kermit::Packet& packet, const Faults& faults, int seq,
		kermit::Packet& reply);
	// A header refused with the calculator's error packet: a name it cannot
	// hold, or a directory's.
	bool HeaderRefused(const std::string& name, int seq);
	// The file's end: stored when memory holds it; an outcome when the
	// transfer ends here.
	std::optional<Outcome> FileEnded(const kermit::Packet& packet, Arriving& file, int seq);
	// The file as it came, and how it ended, among what was received.
	void Keep(const Arriving& file, Outcome outcome);

	Line& fLine;
	CalculatorState& fState;
	const Options& fOptions;
	Host fHost;
	int fCheck = 1;  // the block check of packets both ways, now
	kermit::Parameters fPeer;
};

// The text G D sends, lines ending CR LF: the path as a list and the free
// memory ("{ HOME DEV } 124170"), then per variable its name, its size as
// BYTES gives it, its kind in the HP 48's words and its BYTES checksum.
// A lying calculator's faults (kermitSize, kermitFree) change its figures.
std::string DirectoryText(const Memory& memory, const Faults& faults = {});
// What a flooded text answer runs on with: a listing line, again and again.
inline constexpr std::string_view kFloodLine = "X 16 Real Number 0\r\n";
// The HP 48's name of an object's type: "Real Number", "Graphic", ...
std::string KindWords(const Object& object);
// What R sends: the object as an HP 48 transfer file ("HPHP48-E", the
// object); a directory as an image of ours under that header, plain
// characters as a string object.
Bytes Hp48File(const Object& object);
// Whether an HP 48 can hold a variable of this name: one to 127 characters,
// no space or control character, none of the characters its parser takes
// as delimiters or operators, and not starting as a number does.
bool Hp48Name(std::string_view name);

}  // namespace sim
