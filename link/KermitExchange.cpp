// SPDX-License-Identifier: GPL-3.0-or-later
// The Kermit exchange: packets on the line, the sender, the receiver and the
// server commands' first answer.
#include "link/KermitExchange.h"

#include "link/LinkLine.h"
#include "link/Timing.h"

#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"

#include <algorithm>
#include <array>
#include <utility>

using namespace Kermit;
using enum LinkResult;
using Heard = LinkLine::Heard;

namespace {

// What our error packets say to the other side (its display shows them).
constexpr std::string_view kStopWords = "Cancelled";
constexpr std::string_view kFileWords = "Local file error";
constexpr std::string_view kParamWords = "Bad Send-Init";
constexpr std::string_view kGiveUpWords = "Too many retries";
constexpr std::string_view kOneFileWords = "One file at a time";

// The 8th-bit prefix we ask for when the line has parity.
constexpr uint8_t kOwnQbin = '&';

// How much of the file is read at a time: several packets' worth, so a run
// of one byte is seen whole up to the longest repeat count.
constexpr size_t kReadAhead = 4096;

// Bytes taken off the line at a time.
constexpr size_t kReadPiece = 256;

}  // namespace

KermitExchange::KermitExchange(LinkLine& line) : fLine(line), fPeerWait(Timing::kKermitInitWait)
{
	fOwn.time = int(Timing::kKermitTime.count());
}

void KermitExchange::Idle()
{
	fCheck = 1;
}

void KermitExchange::Reset()
{
	fCheck = 1;
	fAgreed = Unnegotiated();
	fSeen = {};
}

std::chrono::microseconds KermitExchange::PacketWait(size_t sent) const
{
	std::chrono::microseconds wait = std::max<std::chrono::microseconds>(
		std::chrono::seconds(fAgreed.peerTime), Timing::kKermitShortestWait);
	// The write only queues the packet; its crossing does not speed up in
	// tests.
	return wait + fLine.CrossingTime(sent) * Clock::Speedup();
}

std::chrono::microseconds KermitExchange::InitWait(const Packet& init) const
{
	return std::max<std::chrono::microseconds>(fPeerWait, Timing::kKermitShortestWait)
		+ fLine.CrossingTime(init.data.size() * 2) * Clock::Speedup();
}

std::chrono::microseconds KermitExchange::Left(std::chrono::steady_clock::time_point deadline)
{
	auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
	return std::max<std::chrono::microseconds>(left, std::chrono::microseconds(0)) * Clock::Speedup();
}

Params KermitExchange::Offered() const
{
	Params offered = fOwn;
	if (fParity != Parity::None && (offered.qbin == QBIN_WILLING || offered.qbin == QBIN_REFUSED))
		offered.qbin = kOwnQbin;
	return offered;
}

void KermitExchange::AgreeWith(const Params& ours, const Params& peer)
{
	fAgreed = Agree(ours, peer);
	fPeerWait = std::chrono::seconds(fAgreed.peerTime);
}

size_t KermitExchange::Capacity() const
{
	// LEN counts SEQ, TYPE, the data and the check.
	return size_t(fAgreed.sendLength) - 2 - CheckLength(fCheck);
}

DataEncoder KermitExchange::Encoder() const
{
	return DataEncoder(fAgreed.ourQctl, fAgreed.qbin, fAgreed.rept);
}

bool KermitExchange::Unprefix(const Packet& packet, Bytes& out) const
{
	return DecodeData(packet.data, fAgreed.peerQctl, fAgreed.qbin, fAgreed.rept, out);
}

bool KermitExchange::WritePacket(const Packet& packet)
{
	std::string wire(size_t(fAgreed.padCount), char(fAgreed.padChar));
	wire += Encode(packet, fCheck);
	wire.push_back(char(fAgreed.eol));
	if (fParity != Parity::None) {
		for (char& c : wire)
			c = char(WithParity(uint8_t(c), fParity));
	}
	return fLine.WriteAll(wire.data(), wire.size());
}

bool KermitExchange::WritePacket(Type type, int seq, std::string data)
{
	return WritePacket(Packet{type, seq, std::move(data)});
}

KermitExchange::Got KermitExchange::ReadPacket(std::chrono::microseconds wait, Packet& packet, int alsoCheck, bool heedStop)
{
	const auto deadline = std::chrono::steady_clock::now() + Clock::Scaled(wait);
	for (;;) {
		size_t mark = fInput.find(char(MARK));
		if (mark == std::string::npos) {
			// Noise, an end of line, padding: nothing of a packet.
			fInput.clear();
		} else {
			fInput.erase(0, mark);
			if (fInput.size() >= kHeadChars) {
				size_t total = LengthAfterMark(uint8_t(fInput[1]));
				if (total == 0) {
					fInput.erase(0, 1);
					return Got::Damaged;
				}
				// A packet cut short: the next one began before its end.
				size_t next = fInput.find(char(MARK), 1);
				if (next != std::string::npos && next <= total) {
					fInput.erase(0, next);
					return Got::Damaged;
				}
				if (fInput.size() >= 1 + total) {
					std::string_view chars = std::string_view(fInput).substr(1, total);
					Damage damage = Decode(chars, fCheck, packet, fOwn.maxLength);
					if (damage != Damage::None && alsoCheck != 0 && alsoCheck != fCheck)
						damage = Decode(chars, alsoCheck, packet, fOwn.maxLength);
					fInput.erase(0, 1 + total);
					return damage == Damage::None ? Got::Packet : Got::Damaged;
				}
			}
		}
		auto left = std::chrono::ceil<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
		if (left <= std::chrono::microseconds(0))
			return Got::Silence;
		std::array<char, kReadPiece> piece;
		size_t got = 0;
		// Not heeding the stop: deaf for the whole wait.
		std::chrono::microseconds deaf = heedStop ? std::chrono::microseconds(0) : left;
		switch (fLine.Listen(piece.data(), piece.size(), left * Clock::Speedup(), got, deaf)) {
			case Heard::Bytes:
				// With parity, the 8th bit is the line's, not the packet's;
				// one that breaks the rule is counted, as a likely cause.
				if (fParity != Parity::None) {
					for (size_t i = 0; i < got; i++) {
						uint8_t byte = uint8_t(piece[i]);
						if (WithParity(byte, fParity) != byte)
							fSeen.wrongParity++;
						piece[i] = char(byte & 0x7F);
					}
				}
				fInput.append(piece.data(), got);
				break;
			case Heard::Silence: return Got::Silence;
			case Heard::LineClosed: return Got::LineClosed;
			case Heard::Abort: return Got::Abort;
		}
	}
}

bool KermitExchange::Answers(const Packet& out, const Packet& reply)
{
	// A NAK of the next packet says this one arrived.
	return (reply.type == Type::Ack && reply.seq == out.seq)
		|| (reply.type == Type::Nak && reply.seq == NextSequence(out.seq));
}

LinkResult KermitExchange::Transact(const Packet& out, Packet& reply, std::chrono::microseconds wait)
{
	fStopSeq = out.seq;
	int silences = 0;
	for (int tries = 0;;) {
		if (!WritePacket(out))
			return PORT_FAILED;
		bool resend = false;
		while (!resend) {
			switch (ReadPacket(wait, reply)) {
				case Got::Abort: return Stop();
				case Got::LineClosed: return LINE_CLOSED;
				case Got::Silence:
					if (++silences >= kMaxSilences)
						return Quit(NO_ANSWER, kGiveUpWords);
					resend = true;
					break;
				case Got::Damaged: resend = true; break;
				case Got::Packet:
					silences = 0;
					if (reply.type == Type::Error)
						return PeerError(reply);
					if (Answers(out, reply))
						return OK;
					if (reply.type == Type::Nak && reply.seq == out.seq) {
						resend = true;
						break;
					}
					// A late answer to the packet before, or a packet of
					// nothing we asked: waited past, but not for ever.
					if (++tries > kMaxRetries)
						return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
					break;
			}
		}
		if (++tries > kMaxRetries)
			return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
	}
}

LinkResult KermitExchange::AskParams(const Packet& init, Packet& reply)
{
	fStopSeq = init.seq;
	int others = 0;
	for (int sends = 0; sends < Timing::kKermitTries; sends++) {
		if (!WritePacket(init))
			return PORT_FAILED;
		const auto deadline = std::chrono::steady_clock::now() + Clock::Scaled(InitWait(init));
		for (bool waiting = true; waiting;) {
			switch (ReadPacket(Left(deadline), reply)) {
				case Got::Abort: return Stop();
				case Got::LineClosed: return LINE_CLOSED;
				case Got::Silence: waiting = false; break;
				// An idle NAK of the server damaged, or noise: the answer
				// may still come.
				case Got::Damaged: break;
				case Got::Packet:
					if (reply.type == Type::Error)
						return PeerError(reply);
					if (reply.type == Type::Ack && reply.seq == init.seq)
						return OK;
					// The server's idle NAKs, the rest of an exchange before.
					if (++others > kMaxRetries * Timing::kKermitTries)
						return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
					break;
			}
		}
	}
	return Quit(NO_ANSWER, kGiveUpWords);
}

LinkResult KermitExchange::AskServer(const Packet& command, const std::optional<std::string>& initAnswer, Packet& answer)
{
	fStopSeq = command.seq;
	// A host command sent twice runs twice, and a server that ran it and
	// lost its answer looks no different from one the command never
	// reached: it goes once, and is waited for as long as a get is tried.
	const bool runsOnce = command.type == Type::Host;
	// Once anything of the answer came, the command is not sent again: a
	// damaged Send-Init is NAKed, and the server sends it again.
	bool begun = false;
	int others = 0;
	const std::chrono::microseconds wait = PacketWait(command.data.size());
	for (int sends = 0; sends < Timing::kKermitTries; sends++) {
		bool written = begun ? WritePacket(Type::Nak, command.seq)
			: sends == 0 || !runsOnce ? WritePacket(command)
									  : true;
		if (!written)
			return PORT_FAILED;
		const auto deadline = std::chrono::steady_clock::now() + Clock::Scaled(wait);
		for (bool waiting = true; waiting;) {
			switch (ReadPacket(Left(deadline), answer)) {
				case Got::Abort: return Stop();
				case Got::LineClosed: return LINE_CLOSED;
				case Got::Silence: waiting = false; break;
				case Got::Damaged:
					begun = true;
					if (!WritePacket(Type::Nak, command.seq))
						return PORT_FAILED;
					break;
				case Got::Packet: {
					if (answer.type == Type::Error)
						return PeerError(answer);
					if (answer.seq == command.seq && answer.type == Type::SendInit)
						return OK;
					// A short answer in an ACK, but not a second ACK of the
					// I packet: a get is answered only by a Send-Init.
					bool repeatOfInit = initAnswer && answer.data == *initAnswer;
					if (answer.seq == command.seq && answer.type == Type::Ack && command.type != Type::Receive
						&& !repeatOfInit)
						return OK;
					if (answer.type == Type::Nak && answer.seq == command.seq && !runsOnce && !begun) {
						// The command arrived damaged, or the server was idle:
						// a get or a listing asked again costs nothing.
						waiting = false;
						break;
					}
					if (++others > kMaxRetries * Timing::kKermitTries)
						return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
					break;
				}
			}
		}
	}
	return Quit(NO_ANSWER, kGiveUpWords);
}

LinkResult KermitExchange::PeerError(const Packet& packet)
{
	Bytes words;
	if (!Unprefix(packet, words))
		words.assign(packet.data.begin(), packet.data.end());
	fPeerMessage.assign(words.begin(), words.end());
	Idle();
	return PEER_ERROR;
}

LinkResult KermitExchange::Quit(LinkResult result, std::string_view words)
{
	std::string field;
	Bytes text(words.begin(), words.end());
	Encoder().Fill(text.data(), text.size(), Capacity(), field);
	int seq = fStopSeq;
	bool written = WritePacket(Type::Error, seq, field);
	// A peer that checks the sequence before the type NAKs an error packet
	// it did not expect, and stays where it was: told again with the
	// sequence it asks for. What else comes (its packet again) is passed.
	for (int sends = 1, heard = 0; written && sends < kStopSends && heard < kMaxRetries; heard++) {
		Packet packet;
		Got got = ReadPacket(Timing::kKermitStopListen, packet, 0, false);
		if (got == Got::Silence || got == Got::LineClosed || got == Got::Abort)
			break;
		if (got != Got::Packet || (packet.type != Type::Nak && packet.type != Type::Ack))
			continue;
		// A NAK names the packet it waits for; an ACK (the last one again)
		// the one before it.
		int expected = packet.type == Type::Nak ? packet.seq : NextSequence(packet.seq);
		if (expected != seq) {
			seq = expected;
			written = WritePacket(Type::Error, seq, field);
			sends++;
		}
	}
	Idle();
	// What the other side still sends (a packet, its repeats) must not be
	// read as the answer to the next command.
	fInput.clear();
	fLine.DrainLine();
	return written ? result : PORT_FAILED;
}

LinkResult KermitExchange::Stop()
{
	return Quit(CANCELLED, kStopWords);
}

LinkResult KermitExchange::SendFile(PositionIO& file, std::string_view name)
{
	fPeerMessage.clear();
	Reset();
	Bytes nameBytes(name.begin(), name.end());
	// A name must fit in one packet even at the shortest a peer may ask for.
	std::string probe;
	if (DataEncoder(DEFAULT_QCTL, 0, 0).Fill(nameBytes.data(), nameBytes.size(),
			size_t(kMaxNormalLength) - 2 - CheckLength(kMaxCheck), probe) < nameBytes.size())
		return NAME_TOO_LONG;
	// Stopped before it began: the peer is not asked at all.
	if (fLine.AbortWaiting())
		return CANCELLED;
	fInput.clear();

	Packet reply;
	const Params offered = Offered();
	Packet sendInit{Type::SendInit, 0, EncodeParams(offered)};
	if (LinkResult result = AskParams(sendInit, reply); result != OK)
		return result;
	std::optional<Params> peer = DecodeParams(reply.data);
	if (!peer)
		return Quit(BAD_REPLY, kParamWords);
	AgreeWith(offered, *peer);
	fCheck = fAgreed.check;

	int seq = 1;
	std::string field;
	if (Encoder().Fill(nameBytes.data(), nameBytes.size(), Capacity(), field) < nameBytes.size())
		return Quit(NAME_TOO_LONG, kFileWords);
	Packet header{Type::FileHeader, seq, field};
	if (LinkResult result = Transact(header, reply, PacketWait(field.size())); result != OK)
		return result;

	LinkResult sent = SendData(file, seq);
	if (sent != OK && sent != RECEIVER_STOPPED)
		return sent;
	bool peerCancelled = sent == RECEIVER_STOPPED;
	seq = NextSequence(seq);
	std::string end = peerCancelled ? std::string(1, DISCARD) : std::string();
	if (LinkResult result = Transact(Packet{Type::EndOfFile, seq, end}, reply, PacketWait()); result != OK)
		return result;
	seq = NextSequence(seq);
	if (LinkResult result = Transact(Packet{Type::Break, seq, {}}, reply, PacketWait()); result != OK)
		return result;
	Idle();
	return peerCancelled ? RECEIVER_STOPPED : OK;
}

LinkResult KermitExchange::SendData(PositionIO& file, int& seq)
{
	Packet reply;
	// The file, a packet at a time; `pending` holds what was read ahead.
	Bytes pending;
	size_t at = 0;
	bool ended = false;
	for (;;) {
		// Between two packets the receiver waits for the next one.
		fStopSeq = NextSequence(seq);
		if (fLine.AbortWaiting())
			return Stop();
		if (!ended && pending.size() - at < size_t(kMaxRepeat) * 2) {
			pending.erase(pending.begin(), pending.begin() + long(at));
			at = 0;
			size_t had = pending.size();
			pending.resize(had + kReadAhead);
			ssize_t taken = file.Read(pending.data() + had, kReadAhead);
			if (taken < 0)
				return Quit(STREAM_ERROR, kFileWords);
			pending.resize(had + size_t(taken));
			ended = taken == 0;
		}
		if (at == pending.size())
			return OK;
		std::string field;
		size_t taken = Encoder().Fill(pending.data() + at, pending.size() - at, Capacity(), field);
		seq = NextSequence(seq);
		if (LinkResult result = Transact(Packet{Type::Data, seq, field}, reply, PacketWait(field.size()));
			result != OK)
			return result;
		at += taken;
		fLine.ReportProgress(int32_t(taken));
		// The receiver asks to stop this file (X) or the whole batch (Z)
		// in its ACK.
		if (reply.type == Type::Ack && !reply.data.empty() && (reply.data[0] == STOP_FILE || reply.data[0] == STOP_BATCH))
			return RECEIVER_STOPPED;
	}
}

LinkResult KermitExchange::Receive(const Packet& sendInit, Sink& sink)
{
	fReceivedName.clear();
	fStopSeq = sendInit.seq;
	std::optional<Params> peer = DecodeParams(sendInit.data);
	if (!peer)
		return Quit(BAD_REPLY, kParamWords);
	// As receiver we take whichever check the sender offers: all three are
	// ours to check.
	Params answer = Offered();
	answer.check = peer->check;
	AgreeWith(answer, *peer);
	// The ACK of a Send-Init goes with check 1, as the Send-Init did.
	fCheck = 1;
	Receiving receiving;
	if (!Acknowledge(receiving, sendInit.seq, EncodeParams(answer)))
		return PORT_FAILED;
	fCheck = fAgreed.check;
	receiving.expected = NextSequence(sendInit.seq);
	for (;;) {
		fStopSeq = receiving.expected;
		if (fLine.AbortWaiting())
			return Stop();
		Packet packet;
		// Until the first packet after it, the peer may repeat its
		// Send-Init (our ACK lost), which goes with check 1.
		int alsoCheck = receiving.expected == NextSequence(sendInit.seq) ? 1 : 0;
		Got got = ReadPacket(PacketWait(), packet, alsoCheck);
		if (got == Got::Abort)
			return Stop();
		if (got == Got::LineClosed)
			return LINE_CLOSED;
		if (got == Got::Silence && ++receiving.silences >= kMaxSilences)
			return Quit(NO_ANSWER, kGiveUpWords);
		bool repeat = got == Got::Packet && packet.seq == PreviousSequence(receiving.expected)
			&& packet.type != Type::Error;
		if (got != Got::Packet || repeat || packet.seq != receiving.expected) {
			if (LinkResult result = Misplaced(receiving, got, packet, repeat); result != OK)
				return result;
			continue;
		}
		receiving.silences = 0;
		bool acknowledged = false;
		if (std::optional<LinkResult> ended = Take(receiving, packet, sink, acknowledged))
			return *ended;
		if (!acknowledged)
			continue;
		receiving.expected = NextSequence(receiving.expected);
		receiving.tries = 0;
	}
}

bool KermitExchange::Acknowledge(Receiving& receiving, int seq, std::string data)
{
	receiving.lastAck = Packet{Type::Ack, seq, std::move(data)};
	receiving.lastCheck = fCheck;
	return WritePacket(receiving.lastAck);
}

LinkResult KermitExchange::Refuse(Receiving& receiving)
{
	if (++receiving.tries > kMaxRetries) {
		fSeen.refusedHere = true;
		return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
	}
	return WritePacket(Type::Nak, receiving.expected) ? OK : PORT_FAILED;
}

LinkResult KermitExchange::Misplaced(Receiving& receiving, Got got, const Packet& packet, bool repeat)
{
	if (got == Got::Packet)
		receiving.silences = 0;
	if (++receiving.tries > kMaxRetries) {
		fSeen.refusedHere = true;
		return Quit(RETRIES_EXHAUSTED, kGiveUpWords);
	}
	if (repeat) {
		// The packet just acknowledged, again: our ACK was lost.
		// Acknowledged again, not kept twice.
		std::swap(fCheck, receiving.lastCheck);
		bool written = WritePacket(receiving.lastAck);
		std::swap(fCheck, receiving.lastCheck);
		return written ? OK : PORT_FAILED;
	}
	if (got == Got::Packet && packet.type == Type::Error)
		return PeerError(packet);
	return WritePacket(Type::Nak, receiving.expected) ? OK : PORT_FAILED;
}

std::optional<LinkResult> KermitExchange::Take(Receiving& receiving, const Packet& packet, Sink& sink,
	bool& acknowledged)
{
	acknowledged = false;
	// Asked again: nothing to acknowledge.
	auto refused = [&]() -> std::optional<LinkResult> {
		if (LinkResult result = Refuse(receiving); result != OK)
			return result;
		return std::nullopt;
	};
	Bytes data;
	switch (packet.type) {
		case Type::Error: return PeerError(packet);
		case Type::FileHeader:
			if (receiving.fileEnded)
				return Quit(SEVERAL_FILES, kOneFileWords);
			if (!Unprefix(packet, data))
				return refused();
			fReceivedName.assign(data.begin(), data.end());
			break;
		case Type::Data:
			// Whole by its check, yet no valid field: asked again.
			if (!Unprefix(packet, data))
				return refused();
			if (!data.empty() && !sink.Take(data.data(), data.size()))
				return Quit(STREAM_ERROR, kFileWords);
			fLine.ReportProgress(int32_t(data.size()));
			// Kept, not yet acknowledged.
			if (fLine.AbortWaiting())
				return Stop();
			break;
		case Type::EndOfFile:
			receiving.discarded = receiving.discarded || (!packet.data.empty() && packet.data[0] == DISCARD);
			receiving.fileEnded = true;
			break;
		case Type::Break:
			if (!Acknowledge(receiving, receiving.expected))
				return PORT_FAILED;
			Idle();
			return receiving.discarded ? CANCELLED : OK;
		case Type::TextHeader:
			if (receiving.fileEnded)
				return Quit(SEVERAL_FILES, kOneFileWords);
			break;
		case Type::Attributes: break;
		default:
			// Nothing a receiver expects: asked again.
			return refused();
	}
	if (!Acknowledge(receiving, receiving.expected))
		return PORT_FAILED;
	acknowledged = true;
	return std::nullopt;
}

LinkResult KermitExchange::Command(Type type, std::string_view text, Packet& answer)
{
	fPeerMessage.clear();
	Reset();
	Bytes textBytes(text.begin(), text.end());
	std::string field;
	// Check 1 and the longest packet any server takes; the server's own
	// limit is known after the I packet.
	if (Encoder().Fill(textBytes.data(), textBytes.size(), size_t(kMaxNormalLength) - 2 - CheckLength(1), field)
		< textBytes.size())
		return NAME_TOO_LONG;
	if (fLine.AbortWaiting())
		return CANCELLED;
	// An idle server NAKs packet 0 every few seconds: those already here
	// answer nothing of ours.
	fLine.Port().ClearInput();
	fInput.clear();

	// The server's parameters for the command: its longest packet, its
	// time-out, its prefix. A server that knows no I packet says so with
	// an error packet and is taken at the defaults.
	const Params offered = Offered();
	Packet init{Type::Init, 0, EncodeParams(offered)};
	Packet reply;
	std::optional<std::string> initAnswer;
	LinkResult result = AskParams(init, reply);
	if (result == OK) {
		initAnswer = reply.data;
		if (std::optional<Params> peer = DecodeParams(reply.data))
			AgreeWith(offered, *peer);
		// The command itself goes with check 1 whatever was agreed; the
		// agreed check applies from the transfer that follows on.
		fCheck = 1;
	} else if (result != PEER_ERROR) {
		return result;
	}
	fPeerMessage.clear();

	field.clear();
	if (Encoder().Fill(textBytes.data(), textBytes.size(), Capacity(), field) < textBytes.size())
		return NAME_TOO_LONG;
	return AskServer(Packet{type, 0, field}, initAnswer, answer);
}
