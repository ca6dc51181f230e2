// SPDX-License-Identifier: GPL-3.0-or-later
#include "sim/KermitServer.h"

#include "objects/Object.h"
#include "sim/DemoObjects.h"
#include "sim/Wire.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace sim {

namespace {

using namespace kermit;

constexpr char kHeader48[] = "HPHP48-E";
constexpr size_t kHeaderSize = 8;
constexpr std::string_view kInvalidCommand = "Invalid Server Cmd.";
constexpr std::string_view kCancelled = "Transfer Cancelled";
constexpr size_t kMaxName = 127;
// A directory entry's name, as the calculator stores it before the object.
constexpr size_t kLinkNibbles = 5;
constexpr size_t kNameLengthNibbles = 2;

Bytes Text(std::string_view text)
{
	return Bytes(text.begin(), text.end());
}

std::string String(const Bytes& bytes)
{
	return std::string(bytes.begin(), bytes.end());
}

bool HasObjectHeader(const Bytes& data)
{
	return data.size() >= kHeaderSize
		&& (std::memcmp(data.data(), "HPHP49-", 7) == 0 || std::memcmp(data.data(), "HPHP48-", 7) == 0);
}

struct KindRow {
	uint16_t prolog;  // its low four nibbles: the fifth is 0
	const char* words;
};

// The HP 48's type names, by prolog; those of the HP 49 beyond them last.
constexpr KindRow kKindWords[] = {
	{0x2933, "Real Number"},
	{0x2977, "Complex Number"},
	{0x2A2C, "String"},
	{0x29E8, "Real Array"},
	{0x2A74, "List"},
	{0x2E48, "Global Name"},
	{0x2E6D, "Local Name"},
	{0x2D9D, "Program"},
	{0x2AB8, "Algebraic"},
	{0x2A4E, "Binary Integer"},
	{0x2B1E, "Graphic"},
	{0x2AFC, "Tagged"},
	{0x2ADA, "Unit"},
	{0x2E92, "XLIB Name"},
	{0x2A96, "Directory"},
	{0x2B40, "Library"},
	{0x2B62, "Backup"},
	{0x2911, "System Binary"},
	{0x2955, "Extended Real"},
	{0x299D, "Extended Complex"},
	{0x2A0A, "Linked Array"},
	{0x29BF, "Character"},
	{0x2DCC, "Code"},
	{0x2B88, "Library Data"},
	{0x2614, "Integer"},
	{0x2686, "Symbolic Matrix"},
};
constexpr uint32_t kComplexProlog = 0x02977;

}  // namespace

std::string KindWords(const Object& object)
{
	uint16_t prolog = uint16_t(object.kind.first | object.kind.second << 8);
	if (prolog == 0x29E8 && HasObjectHeader(object.data)) {
		// An array names the kind of its elements: its third field.
		objects::Nibbles nibbles(std::span(object.data).subspan(kHeaderSize));
		uint32_t element = 0;
		if (nibbles.Read(2 * objects::kFieldNibbles, int(objects::kFieldNibbles), element) && element == kComplexProlog)
			return "Complex Array";
	}
	for (const KindRow& row : kKindWords) {
		if (row.prolog == prolog)
			return row.words;
	}
	return "Unknown";
}

Bytes Hp48File(const Object& object)
{
	Bytes file;
	if (object.IsDirectory())
		file = DirectoryImage(object);
	else if (HasObjectHeader(object.data))
		file = object.data;
	else
		file = StringObject(std::string(object.data.begin(), object.data.end())).File();
	std::copy_n(kHeader48, kHeaderSize, file.begin());
	return file;
}

std::string DirectoryText(const Memory& memory, const Faults& faults)
{
	std::string text = "{";
	text += " " + memory.home.name;
	const Object* at = &memory.home;
	for (const std::string& name : memory.current) {
		at = at->Find(name);
		if (at == nullptr || !at->IsDirectory())
			break;
		text += " " + name;
	}
	text += " } " + faults.kermitFree.value_or(std::to_string(memory.freeBytes)) + "\r\n";
	for (const Object& entry : memory.CurrentDirectory().entries) {
		Bytes file = Hp48File(entry);
		std::span<const uint8_t> object = std::span(file).subspan(kHeaderSize);
		// A directory is sized by the layout that wrote it; any other
		// object as objects/ sizes it, or as the memory does when objects/
		// cannot (a stand-in).
		std::optional<objects::ObjectFile> parsed = objects::ParseFile(file);
		size_t nibbles = !entry.IsDirectory() && parsed && parsed->nibbles ? *parsed->nibbles : entry.Nibbles();
		uint16_t checksum = objects::Checksum(objects::Nibbles(object), 0, nibbles);
		// The size is what BYTES gives for the name: the object, and the
		// name as the directory holds it (a link, the length, the
		// characters, the length again), as a real 48 lists it: "A 16 Real
		// Number" for a real of 21 nibbles. The checksum is the object's.
		size_t named = nibbles + kLinkNibbles + 2 * kNameLengthNibbles + 2 * entry.name.size();
		text += entry.name + " " + faults.kermitSize.value_or(objects::FormatBytes(named)) + " " + KindWords(entry) + " "
			+ std::to_string(checksum) + "\r\n";
	}
	return text;
}

bool Hp48Name(std::string_view name)
{
	if (name.empty() || name.size() > kMaxName)
		return false;
	if ((name[0] >= '0' && name[0] <= '9') || name[0] == '.')
		return false;
	constexpr std::string_view kForbidden = " #'\"()[]{}:;,+-*/^=<>!&|\\`@$%";
	for (char c : name) {
		uint8_t byte = uint8_t(c);
		if (byte < 32 || byte == 127 || kForbidden.find(c) != std::string_view::npos
			|| byte == 171 || byte == 187)  // the program delimiters
			return false;
	}
	return true;
}

KermitServer::KermitServer(Line& line, CalculatorState& state, const Options& options, Host host)
	: fLine(line), fState(state), fOptions(options), fHost(std::move(host))
{
}

Parameters KermitServer::Mine() const
{
	Parameters mine;
	mine.maxLength = kMaxLength;
	auto seconds = std::chrono::ceil<std::chrono::seconds>(fOptions.kermitTime).count();
	mine.time = int(std::clamp<long long>(seconds, 1, 94));
	mine.eighthBit = 'N';
	mine.check = std::clamp(fOptions.kermitCheck, 1, 3);
	mine.repeat = ' ';
	return mine;
}

Parameters KermitServer::Answer() const
{
	// A real 48GX answers a Send-Init with "~& @-# 1" whatever it was
	// offered (captured with C-Kermit): block check 1, no 8th-bit prefix,
	// no repeat field.
	Parameters answer = Mine();
	answer.eighthBit = ' ';
	answer.check = 1;
	return answer;
}

Bytes KermitServer::AnswerBytes() const
{
	// A blank last field is one not given: the capture ends at the check.
	Bytes bytes = EncodeParameters(Answer());
	while (!bytes.empty() && bytes.back() == ' ')
		bytes.pop_back();
	return bytes;
}

Line::Clock::duration KermitServer::OwnTime() const
{
	return std::max<Line::Clock::duration>(fOptions.kermitTime, std::chrono::milliseconds(1));
}

Line::Clock::duration KermitServer::PeerTime() const
{
	// The computer says how long to wait for it; a test's short TIME of
	// our own is the lower of the two.
	Line::Clock::duration theirs = std::chrono::seconds(std::max(fPeer.time, 1));
	return std::min(theirs, OwnTime() + std::chrono::seconds(1));
}

void KermitServer::Note(Direction direction, const Packet& packet)
{
	std::lock_guard guard(fState.lock);
	fState.packets.push_back({direction, packet.seq, packet.type, packet.data, fCheck});
}

void KermitServer::ArmOutputLimits()
{
	Faults faults;
	{
		std::lock_guard guard(fState.lock);
		if (!fState.limitsPending)
			return;
		fState.limitsPending = false;
		faults = fState.faults;
	}
	fLine.SetOutputLimits(faults.silentAfter, faults.hangUpAfter);
}

void KermitServer::Record(char letter, std::string text, Outcome outcome)
{
	fState.Record({letter, std::move(text), outcome});
}

KermitServer::Incoming KermitServer::Receive(Line::Clock::time_point deadline)
{
	for (;;) {
		std::optional<uint8_t> byte = fLine.Read(deadline);
		if (!byte)
			return {};
		while (byte && *byte == kMark) {
			// A MARK inside a packet starts a new one: the rest was lost.
			Bytes body;
			byte = fLine.Read(kByteGap);
			if (!byte)
				return {Got::Damaged, {}};
			if (*byte == kMark)
				continue;
			int length = UnChar(*byte);
			if (length < kMinLength || length > kMaxLength)
				return {Got::Damaged, {}};
			body.push_back(*byte);
			bool restarted = false;
			for (int i = 0; i < length; i++) {
				byte = fLine.Read(kByteGap);
				if (!byte)
					return {Got::Damaged, {}};
				if (*byte == kMark) {
					restarted = true;
					break;
				}
				body.push_back(*byte);
			}
			if (restarted)
				continue;
			std::optional<Packet> packet = Parse(body, fCheck);
			if (!packet)
				return {Got::Damaged, {}};
			Note(Direction::ToCalculator, *packet);
			ArmOutputLimits();
			return {Got::Packet, std::move(*packet)};
		}
	}
}

void KermitServer::Send(const Packet& packet, bool damaged)
{
	{
		std::lock_guard guard(fState.lock);
		if (fState.faults.silentAfterInit && fState.initAnswered)
			return;  // gone silent after the I packet
	}
	Bytes frame = Frame(packet, fCheck);
	if (damaged) {
		// The last check character, changed: the packet no longer adds up.
		uint8_t& last = frame[frame.size() - 2];
		last = ToChar(UnChar(last) ^ 1);
	}
	Bytes noise;
	{
		std::lock_guard guard(fState.lock);
		if (fState.noiseLeft != 0) {
			noise = fState.faults.noise;
			if (fState.noiseLeft > 0)
				fState.noiseLeft--;
		}
	}
	Note(Direction::FromCalculator, packet);
	if (!noise.empty())
		fLine.Write(noise);
	fLine.Write(frame);
}

void KermitServer::SendError(int seq, std::string_view text)
{
	Send({seq, 'E', EncodeData(Text(text))});
}

KermitServer::Reply KermitServer::Exchange(const Packet& packet, int dataPacket, Packet* ack)
{
	Faults faults = fState.CurrentFaults();
	bool repeated = false;
	for (int attempt = 0; attempt < kRetries && fLine.IsOpen(); attempt++) {
		bool first = attempt == 0;
		if (first && dataPacket > 0 && dataPacket == faults.cancelBlock) {
			SendError(packet.seq, kCancelled);
			return Reply::Cancelled;
		}
		Send(packet, (first || faults.damageEveryTime) && dataPacket > 0 && dataPacket == faults.damageBlock);
		auto deadline = Line::Clock::now() + PeerTime();
		bool resend = false;
		while (!resend) {
			Incoming in = Receive(deadline);
			if (in.got != Got::Packet) {
				resend = true;
				break;
			}
			const Packet& reply = in.packet;
			if (reply.type == 'Y' && reply.seq == packet.seq) {
				if (dataPacket > 0 && dataPacket == faults.repeatBlock && !repeated) {
					// As if this ACK had been lost: the packet goes again.
					repeated = true;
					attempt--;
					resend = true;
					break;
				}
				if (ack != nullptr)
					*ack = reply;
				return Reply::Ack;
			}
			// A NAK for the next packet acknowledges this one.
			if (reply.type == 'N' && reply.seq == ((packet.seq + 1) & 63)) {
				if (ack != nullptr)
					*ack = {reply.seq, 'Y', {}};
				return Reply::Ack;
			}
			if (reply.type == 'N')
				resend = true;
			else if (reply.type == 'E' && faults.strictSequence && reply.seq != packet.seq)
				continue;  // not the sequence awaited: no answer, as noise is
			else if (reply.type == 'E')
				return Reply::PeerError;
			// Anything else (an old ACK, a repeated command) is passed over.
		}
	}
	return Reply::Failed;
}

Outcome KermitServer::SendFile(char header, const std::string& name, const Bytes& data, uint64_t flood,
	const Bytes& floodUnit)
{
	fCheck = 1;
	Packet ack;
	auto outcomeOf = [](Reply reply) {
		return reply == Reply::Failed ? Outcome::Failed : Outcome::Cancelled;
	};
	if (Reply reply = Exchange({0, 'S', EncodeParameters(Mine())}, 0, &ack); reply != Reply::Ack)
		return outcomeOf(reply);
	fPeer = ParseParameters(ack.data);
	fCheck = AgreedCheck(Mine().check, fPeer.check);
	int seq = 1;
	if (Reply reply = Exchange({seq, header, EncodeData(Text(name))}, 0); reply != Reply::Ack)
		return outcomeOf(reply);
	size_t room = size_t(std::max(fPeer.maxLength - 2 - fCheck, 2));
	int dataPacket = 0;
	for (size_t at = 0; at < data.size();) {
		Packet packet{seq = (seq + 1) & 63, 'D', {}};
		at += EncodeData(data, at, room, packet.data);
		if (Reply reply = Exchange(packet, ++dataPacket); reply != Reply::Ack)
			return outcomeOf(reply);
	}
	// A lying sender runs on past its data, a packet at a time, so its own
	// memory stays small however long the flood.
	Bytes unit = floodUnit.empty() ? Bytes(1, 'F') : floodUnit;
	Bytes chunk;
	while (chunk.size() < room * 2)
		chunk.insert(chunk.end(), unit.begin(), unit.end());
	for (uint64_t sent = 0; sent < flood;) {
		Packet packet{seq = (seq + 1) & 63, 'D', {}};
		size_t taken = EncodeData(chunk, size_t(sent % unit.size()), room, packet.data);
		sent += taken;
		if (Reply reply = Exchange(packet, ++dataPacket); reply != Reply::Ack)
			return outcomeOf(reply);
	}
	if (Reply reply = Exchange({seq = (seq + 1) & 63, 'Z', {}}, 0); reply != Reply::Ack)
		return outcomeOf(reply);
	if (Reply reply = Exchange({seq = (seq + 1) & 63, 'B', {}}, 0); reply != Reply::Ack)
		return outcomeOf(reply);
	return Outcome::Done;
}

bool KermitServer::HeaderRefused(const std::string& name, int seq)
{
	bool directory;
	{
		std::lock_guard guard(fState.lock);
		const Object* existing = fState.memory.CurrentDirectory().Find(name);
		directory = existing != nullptr && existing->IsDirectory();
	}
	if (Hp48Name(name) && !directory)
		return false;
	SendError(seq, directory ? "Directory Not Allowed" : "Invalid Name");
	return true;
}

KermitServer::DataStep KermitServer::TakeData(Arriving& file, const Packet& packet, const Faults& faults, int seq,
	Packet& reply)
{
	if (packet.seq != file.countedSeq) {
		file.countedSeq = packet.seq;
		file.dataPacket++;
	}
	if (file.dataPacket == faults.damageBlock && !file.damaged) {
		file.damaged = true;
		return DataStep::Nak;
	}
	if (file.dataPacket == faults.cancelBlock) {
		SendError(seq, kCancelled);
		return DataStep::Cancelled;
	}
	std::optional<Bytes> decoded = DecodeData(packet.data);
	if (!decoded)
		return DataStep::Nak;
	if (!file.held && fState.HoldAt(file.transfer, file.dataPacket, fOptions.patience)) {
		// Busy until the computer spoke: what it sent is read first, and
		// this packet is answered if it comes again.
		file.held = true;
		if (fLine.WaitForInput(Line::Clock::now()))
			return DataStep::Unanswered;
	}
	if (file.dataPacket == faults.stopReceiving) {
		// Asks the sender to stop this file: X in the ACK.
		reply.data = EncodeData(Text("X"));
		return DataStep::Ack;
	}
	file.data.insert(file.data.end(), decoded->begin(), decoded->end());
	if (file.dataPacket == faults.repeatBlock && !file.lost) {
		// Kept, but the ACK is lost on the way.
		file.lost = true;
		return DataStep::AckLost;
	}
	return DataStep::Ack;
}

void KermitServer::Keep(const Arriving& file, Outcome outcome)
{
	std::lock_guard guard(fState.lock);
	fState.received.push_back({file.name, file.data, outcome, XModemMode::None});
	fState.requests.push_back({'S', file.name, outcome});
}

std::optional<Outcome> KermitServer::FileEnded(const Packet& packet, Arriving& file, int seq)
{
	std::optional<Bytes> decoded = DecodeData(packet.data);
	if (decoded && *decoded == Text("D")) {
		Keep(file, Outcome::Cancelled);  // the sender discarded the file
		return std::nullopt;
	}
	uint64_t limit;
	{
		std::lock_guard guard(fState.lock);
		const Object* existing = fState.memory.CurrentDirectory().Find(file.name);
		limit = fState.memory.freeBytes + (existing != nullptr ? existing->Size() : 0);
	}
	if (file.data.size() > limit) {
		SendError(seq, "Insufficient Memory");
		Keep(file, Outcome::NoMemory);
		return Outcome::NoMemory;
	}
	fHost.store(file.name, file.data);
	Keep(file, Outcome::Done);
	file.name.clear();
	return std::nullopt;
}

Outcome KermitServer::ReceiveFiles(const Packet& sendInit)
{
	fCheck = 1;
	fPeer = ParseParameters(sendInit.data);
	Receiving r{{}, (sendInit.seq + 1) & 63, Packet{sendInit.seq, 'Y', AnswerBytes()}, {}};
	Send(r.lastReply);
	fCheck = Answer().check;
	r.faults = fState.CurrentFaults();

	int misses = 0;
	while (fLine.IsOpen()) {
		Incoming in = Receive(Line::Clock::now() + OwnTime());
		if (in.got != Got::Packet) {
			if (++misses > kRetries) {
				if (!r.file.name.empty())
					Keep(r.file, Outcome::Failed);
				return Outcome::Failed;
			}
			Send({r.expected, 'N', {}});
			continue;
		}
		misses = 0;
		if (std::optional<Outcome> ended = TakePacket(in.packet, r))
			return *ended;
	}
	return Outcome::Failed;
}

std::optional<Outcome> KermitServer::TakePacket(const Packet& packet, Receiving& r)
{
	if (packet.type == 'E' && r.faults.strictSequence && packet.seq != r.expected) {
		// The sequence looked at before the type: an error packet out of
		// turn is asked for again, and the transfer goes on.
		Send({r.expected, 'N', {}});
		return std::nullopt;
	}
	if (packet.seq == ((r.expected + 63) & 63) && packet.type != 'N' && packet.type != 'E') {
		Send(r.lastReply);  // our ACK was lost: the same answer again
		return std::nullopt;
	}
	if (packet.type == 'E') {
		if (!r.file.name.empty())
			Keep(r.file, Outcome::Cancelled);
		return Outcome::Cancelled;
	}
	if (packet.seq != r.expected) {
		Send({r.expected, 'N', {}});
		return std::nullopt;
	}
	return TakeInTurn(packet, r);
}

std::optional<Outcome> KermitServer::TakeInTurn(const Packet& packet, Receiving& r)
{
	Arriving& file = r.file;
	Packet reply{r.expected, 'Y', {}};
	switch (packet.type) {
		case 'F': {
			std::optional<Bytes> decoded = DecodeData(packet.data);
			file = Arriving{decoded ? String(*decoded) : "", {}, 0, file.countedSeq, file.damaged, file.lost};
			if (HeaderRefused(file.name, r.expected)) {
				Keep(file, Outcome::Refused);
				return Outcome::Refused;
			}
			file.transfer = fState.BeginTransfer();
			break;
		}
		case 'D':
			switch (TakeData(file, packet, r.faults, r.expected, reply)) {
				case DataStep::Ack: break;
				case DataStep::Nak: Send({r.expected, 'N', {}}); return std::nullopt;
				case DataStep::Unanswered: return std::nullopt;
				case DataStep::Cancelled: Keep(file, Outcome::Cancelled); return Outcome::Cancelled;
				case DataStep::AckLost:
					r.lastReply = reply;
					r.expected = (r.expected + 1) & 63;
					return std::nullopt;
			}
			break;
		case 'Z':
			if (std::optional<Outcome> ended = FileEnded(packet, file, r.expected))
				return *ended;
			break;
		case 'B':
			Send(reply);
			return Outcome::Done;
		default:
			break;  // attributes and the like: taken, not used
	}
	r.lastReply = reply;
	Send(reply);
	r.expected = (r.expected + 1) & 63;
	return std::nullopt;
}

void KermitServer::AnswerInit(const Packet& command)
{
	fPeer = ParseParameters(command.data);
	Record('I', "", Outcome::Done);
	std::chrono::milliseconds late{0};
	{
		std::lock_guard guard(fState.lock);
		if (!fState.initAnswered)
			late = fState.faults.lateInit;
	}
	// Busy: what comes meanwhile waits in the UART.
	if (late.count() > 0)
		std::this_thread::sleep_for(late);
	Send({command.seq, 'Y', AnswerBytes()});
	std::lock_guard guard(fState.lock);
	fState.initAnswered = true;
}

void KermitServer::SendVariable(int seq, const std::string& name)
{
	Bytes file;
	bool found;
	{
		std::lock_guard guard(fState.lock);
		const Object* object = fState.memory.CurrentDirectory().Find(name);
		found = object != nullptr;
		if (found)
			file = Hp48File(*object);
		if (found && fState.faults.alterSentByte && !file.empty())
			file[std::min(*fState.faults.alterSentByte, file.size() - 1)] ^= 0x01;
	}
	if (!found) {
		Record('R', name, Outcome::UnknownName);
		SendError(seq, "Undefined Name");
		return;
	}
	Outcome outcome = SendFile('F', name, file, fState.CurrentFaults().flood);
	std::lock_guard guard(fState.lock);
	fState.sent.push_back({name, std::move(file), outcome});
	fState.requests.push_back({'R', name, outcome});
}

void KermitServer::Serve(const Packet& command)
{
	std::optional<Bytes> decoded = DecodeData(command.data);
	std::string text = decoded ? String(*decoded) : "";
	switch (command.type) {
		case 'I':
			AnswerInit(command);
			return;
		case 'S':
			ReceiveFiles(command);
			return;
		case 'R':
			SendVariable(command.seq, text);
			return;
		case 'G':
			if (text == "D") {
				std::string listing;
				Faults faults = fState.CurrentFaults();
				{
					std::lock_guard guard(fState.lock);
					listing = DirectoryText(fState.memory, faults);
				}
				Record('G', text, SendFile('X', "", Text(listing), faults.floodAnswer, Text(kFloodLine)));
			} else if (text == "F") {
				{
					std::lock_guard guard(fState.lock);
					fState.inServer = false;
				}
				Record('G', text, Outcome::Done);
				Send({command.seq, 'Y', {}});
			} else {
				Record('G', text, Outcome::Refused);
				SendError(command.seq, kInvalidCommand);
			}
			return;
		case 'C': {
			bool lose;
			{
				std::lock_guard guard(fState.lock);
				lose = ++fState.hostCommandsSeen == fState.faults.loseReply;
			}
			std::string answer = fHost.command(text);
			if (lose) {
				// Run, and every packet of its answer lost on the way.
				Record('C', text, Outcome::NoAcknowledge);
				return;
			}
			Record('C', text, SendFile('X', "", Text(answer), fState.CurrentFaults().floodAnswer, Text(kFloodLine)));
			return;
		}
		case 'Y':
		case 'N':
		case 'E':
			return;  // left over from an exchange that is over
		default:
			Record(command.type, text, Outcome::Refused);
			SendError(command.seq, kInvalidCommand);
			return;
	}
}

void KermitServer::Run()
{
	while (fLine.IsOpen()) {
		bool serving;
		{
			std::lock_guard guard(fState.lock);
			serving = fState.inServer;
		}
		if (!serving) {
			fLine.Read(kIdlePoll);  // at the stack, the calculator ignores the line
			continue;
		}
		fCheck = 1;
		Incoming in = Receive(Line::Clock::now() + OwnTime());
		if (!fLine.IsOpen())
			return;
		if (in.got == Got::Packet)
			Serve(in.packet);
		else
			Send({0, 'N', {}});  // idle, or a damaged command: ask for packet 0
	}
}

}  // namespace sim
