// SPDX-License-Identifier: GPL-3.0-or-later
// The Kermit exchange on a line, one packet at a time (window 1): reading
// and writing packets, the Send-Init negotiation, the sender (S F D... Z B),
// the receiver, server commands and their first answer, and the error
// packets both ways. Every wait is bounded and looks at the stop token; a
// stop tells the other side with an error packet and drains the line.
#pragma once

#include "link/KermitPacket.h"
#include "link/LinkResult.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class LinkLine;
class PositionIO;

class KermitExchange {
public:
	explicit KermitExchange(LinkLine& line);
	KermitExchange(const KermitExchange&) = delete;
	KermitExchange& operator=(const KermitExchange&) = delete;

	// What we say in our Send-Init and in the ACK of the peer's.
	void SetOwn(const Kermit::Params& params) { fOwn = params; }
	const Kermit::Params& Own() const { return fOwn; }
	// The line's parity, made and checked by the exchange: with any but
	// None we ask for 8th-bit prefixing.
	void SetParity(Kermit::Parity parity) { fParity = parity; }
	Kermit::Parity LineParity() const { return fParity; }
	// What the last negotiation agreed on.
	const Kermit::Agreement& Agreed() const { return fAgreed; }
	// The words of the peer's last error packet, for the person; empty when
	// the last exchange ended without one.
	const std::string& PeerMessage() const { return fPeerMessage; }
	// What the last operation saw of the line, for a failure's cause.
	struct Clues {
		// Bytes whose 8th bit was not the one the line's parity makes.
		int wrongParity = 0;
		// It gave up as receiver on the peer's packets, which kept coming
		// damaged or out of place: its own refusals, not the peer's.
		bool refusedHere = false;
	};
	const Clues& Seen() const { return fSeen; }

	// Where received data goes: false when it could not be kept.
	class Sink {
	public:
		virtual ~Sink() = default;
		virtual bool Take(const uint8_t* data, size_t size) = 0;
	};

	// Sends `file` under `name`: S, F, D..., Z, B. NAME_TOO_LONG, nothing
	// sent, when the name does not fit in one packet; RECEIVER_STOPPED when
	// the receiver asked to stop the file (the file then ends discarded).
	LinkResult SendFile(PositionIO& file, std::string_view name);
	// Receives what the peer sends from its Send-Init `sendInit` on, into
	// `sink`; text headers and file headers alike. One file only: a second
	// header is refused with an error packet (SEVERAL_FILES), so two files
	// are never joined into one.
	LinkResult Receive(const Kermit::Packet& sendInit, Sink& sink);
	// The name the last file header said.
	const std::string& ReceivedName() const { return fReceivedName; }

	// A server command with check 1: `type` (R, G or C) and its data, sent
	// until the server answers with its Send-Init, an ACK (not for R) or an
	// error packet; the answer in `answer`. The server's parameters are
	// asked for first with an I packet, whose ACK, should it come again, is
	// no answer. A get or a generic command is sent again after a time-out
	// or a NAK while nothing of its answer came; a host command (C) goes
	// once; once anything of the answer came, a damaged one is NAKed and
	// the command is not sent again. NAME_TOO_LONG,
	// nothing sent, when the text does not fit in one packet.
	LinkResult Command(Kermit::Type type, std::string_view text, Kermit::Packet& answer);
	// The data field of a packet of the peer, unprefixed; false when it
	// does not decode.
	bool Unprefix(const Kermit::Packet& packet, Kermit::Bytes& out) const;

	// The limit of every retry loop; and how many time-outs in a row, with
	// nothing heard, make a peer that is gone.
	static constexpr int kMaxRetries = 10;
	static constexpr int kMaxSilences = 3;
	// How many error packets a stop sends at most: the first, and again to
	// a peer that NAKs it for its sequence.
	static constexpr int kStopSends = 3;

private:
	enum class Got { Packet, Damaged, Silence, LineClosed, Abort };
	// The next packet, within `wait` (scaled by the test clock); a packet
	// whose check does not match the check in force is tried with
	// `alsoCheck` too (0: no other).
	// `heedStop` false: the stop token is not looked at (the wait after our
	// own error packet).
	Got ReadPacket(std::chrono::microseconds wait, Kermit::Packet& packet, int alsoCheck = 0, bool heedStop = true);
	// Padding, the packet with the check in force, the peer's end of line.
	bool WritePacket(const Kermit::Packet& packet);
	bool WritePacket(Kermit::Type type, int seq, std::string data = {});
	// Sends `out` until it is answered (see Answers), within `wait` each
	// time; an error packet ends it with PEER_ERROR. Giving up tells the
	// peer with our error packet.
	LinkResult Transact(const Kermit::Packet& out, Kermit::Packet& reply, std::chrono::microseconds wait);
	// A Send-Init or an I packet, sent again only when its answer (an ACK
	// of sequence 0) has not come within the peer's TIME: an idle
	// server's NAKs and noise are waited past.
	LinkResult AskParams(const Kermit::Packet& init, Kermit::Packet& reply);
	// A server command's answer (see Command); `initAnswer` the data of the
	// I packet's ACK, which a second ACK of it repeats.
	LinkResult AskServer(const Kermit::Packet& command, const std::optional<std::string>& initAnswer,
		Kermit::Packet& answer);
	// What is left of `deadline`, in the test clock's units (ReadPacket
	// scales what it is given).
	static std::chrono::microseconds Left(std::chrono::steady_clock::time_point deadline);
	// Our parameters as they go: with parity, 8th-bit prefixing asked for.
	Kermit::Params Offered() const;
	// The agreement with `peer`, whose TIME is kept for the next I packet.
	void AgreeWith(const Kermit::Params& ours, const Kermit::Params& peer);
	static bool Answers(const Kermit::Packet& out, const Kermit::Packet& reply);
	// How long we wait for the peer's next packet, `sent` characters of ours
	// still crossing the line.
	std::chrono::microseconds PacketWait(size_t sent = 0) const;
	// How long a Send-Init or I packet waits for its answer before it goes
	// again (it and the answer crossing the line).
	std::chrono::microseconds InitWait(const Kermit::Packet& init) const;
	// The largest data field a packet of ours may have now.
	size_t Capacity() const;
	Kermit::DataEncoder Encoder() const;
	// The peer's error packet: its words kept, the line back to check 1.
	LinkResult PeerError(const Kermit::Packet& packet);
	// Our error packet with `words`, with the sequence the peer expects
	// now (sent again with the one a peer's NAK asks for), the line
	// drained; `result` returned.
	LinkResult Quit(LinkResult result, std::string_view words);
	// The user's stop: our error packet, CANCELLED.
	LinkResult Stop();
	// The file's data packets after packet `seq`, which ends at the last
	// one sent; RECEIVER_STOPPED when an ACK asks to stop.
	LinkResult SendData(PositionIO& file, int& seq);
	// Where a receive stands between two packets.
	struct Receiving {
		// Our last ACK and the check it went with, sent again when the
		// peer repeats the packet it answered.
		Kermit::Packet lastAck;
		int lastCheck = 1;
		int expected = 0;
		bool discarded = false;
		// A header after a whole file: a second file, which is refused.
		bool fileEnded = false;
		int tries = 0;
		int silences = 0;
	};
	bool Acknowledge(Receiving& receiving, int seq, std::string data = {});
	// A packet that came whole but cannot be taken: asked for again, a
	// bounded number of times; OK while it may be.
	LinkResult Refuse(Receiving& receiving);
	// What came instead of the packet expected (nothing, a damaged one, a
	// repeat, another sequence) answered; OK to go on waiting.
	LinkResult Misplaced(Receiving& receiving, Got got, const Kermit::Packet& packet, bool repeat);
	// The packet expected, taken: nullopt to go on (`acknowledged`: it is
	// answered and the next one expected), else what the receive ends with.
	std::optional<LinkResult> Take(Receiving& receiving, const Kermit::Packet& packet, Sink& sink, bool& acknowledged);
	// Back to check 1 between transfers; what was agreed stays readable.
	void Idle();
	// Before an operation: check 1, nothing agreed.
	void Reset();

	LinkLine& fLine;
	Kermit::Params fOwn;
	Kermit::Agreement fAgreed = Kermit::Unnegotiated();
	int fCheck = 1;      // the block check in force
	int fStopSeq = 0;    // the sequence our error packet carries now
	Kermit::Parity fParity = Kermit::Parity::None;
	// How long the answer to an I or Send-Init may take: the TIME the peer
	// last said, the Kermit book's before it said any.
	std::chrono::microseconds fPeerWait;
	std::string fInput;  // what came off the line and is no whole packet yet
	std::string fPeerMessage;
	std::string fReceivedName;
	Clues fSeen;
};
