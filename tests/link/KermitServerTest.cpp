// SPDX-License-Identifier: GPL-3.0-or-later
// The Kermit link against a scripted calculator server on a pseudo-terminal:
// the habits C-Kermit lacks (idle NAKs, short answers in the ACK, a host
// command's error as text, "Invalid Server Cmd."), and a stop while the
// server is silent. The script builds its packets itself, bit by bit, not
// with the link's code.
#include "link/KermitLine.h"
#include "link/KermitServerLink.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;

namespace {

struct Raw {
	char type = 0;
	int seq = 0;
	std::string data;
	int check = 1;  // the check it came with
};

std::string CheckChars(const std::string& chars, int check)
{
	if (check == 3) {
		unsigned crc = 0;
		for (unsigned char c : chars) {
			crc ^= c;
			for (int bit = 0; bit < 8; bit++)
				crc = (crc & 1) != 0 ? (crc >> 1) ^ 0x8408 : crc >> 1;
		}
		return {char(32 + ((crc >> 12) & 15)), char(32 + ((crc >> 6) & 63)), char(32 + (crc & 63))};
	}
	unsigned sum = 0;
	for (unsigned char c : chars)
		sum += c;
	if (check == 2)
		return {char(32 + ((sum >> 6) & 63)), char(32 + (sum & 63))};
	return {char(32 + ((sum + ((sum >> 6) & 3)) & 63))};
}

std::string Wire(char type, int seq, const std::string& data, int check = 1)
{
	std::string chars;
	chars += char(32 + 2 + int(data.size()) + check);
	chars += char(32 + seq);
	chars += type;
	chars += data;
	return "\x01" + chars + CheckChars(chars, check) + "\r";
}

// A calculator's Send-Init: MAXL 94, TIME 6, no padding, CR, '#', no 8th-bit
// prefix, check 3, no repeat counts.
const std::string kCalculatorInit = "~& @-#N3 ";

// Text with the calculator's control prefix.
std::string Prefixed(const std::string& text)
{
	std::string field;
	for (unsigned char c : text) {
		if (c < 32 || c == 127) {
			field += '#';
			field += char(c ^ 64);
		} else {
			if (c == '#')
				field += '#';
			field += char(c);
		}
	}
	return field;
}

// Answers each packet of the link with what `answer` returns (wire
// strings); keeps every packet it took.
class Server {
public:
	using Answer = std::function<std::vector<std::string>(const Raw& packet)>;

	Server(PtyPair& pty, Answer answer) : fPty(pty), fAnswer(std::move(answer)), fThread([this] { Run(); }) {}
	~Server()
	{
		fDone = true;
		fThread.join();
	}
	std::vector<Raw> Taken()
	{
		std::lock_guard lock(fMutex);
		return fTaken;
	}

private:
	void Run()
	{
		std::string input;
		while (!fDone) {
			Bytes got = fPty.Receive(256, 20ms);
			input.append(got.begin(), got.end());
			for (size_t end; (end = input.find('\r')) != std::string::npos;) {
				std::string unit = input.substr(0, end);
				input.erase(0, end + 1);
				size_t mark = unit.find('\x01');
				if (mark == std::string::npos || unit.size() < mark + 5)
					continue;
				std::string chars = unit.substr(mark + 1);
				Raw packet;
				packet.check = chars.size() >= 6 && CheckChars(chars.substr(0, chars.size() - 3), 3) == chars.substr(chars.size() - 3) ? 3 : 1;
				size_t checkLength = size_t(packet.check);
				packet.seq = chars[1] - 32;
				packet.type = chars[2];
				packet.data = chars.substr(3, chars.size() - 3 - checkLength);
				{
					std::lock_guard lock(fMutex);
					fTaken.push_back(packet);
				}
				for (const std::string& reply : fAnswer(packet))
					fPty.Send(ToBytes(reply));
			}
		}
	}

	PtyPair& fPty;
	Answer fAnswer;
	std::atomic<bool> fDone{false};
	std::mutex fMutex;
	std::vector<Raw> fTaken;
	std::thread fThread;
};

// The packets a calculator sends for a long answer of `text`: after its
// Send-Init (answered by the link), X, D..., Z, B, each on the ACK of the
// one before; check 3 from X on.
Server::Answer LongAnswer(const std::string& text, char header = 'X', int check = 3)
{
	auto steps = std::make_shared<std::vector<std::string>>();
	std::string init = kCalculatorInit;
	init[7] = char('0' + check);
	steps->push_back(Wire('S', 0, init));
	int seq = 1;
	steps->push_back(Wire(header, seq++, header == 'X' ? "" : "VAR", check));
	std::string field = Prefixed(text);
	for (size_t at = 0; at < field.size();) {
		size_t piece = std::min<size_t>(80, field.size() - at);
		if (field[at + piece - 1] == '#')
			piece--;
		steps->push_back(Wire('D', seq++, field.substr(at, piece), check));
		at += piece;
	}
	steps->push_back(Wire('Z', seq++, "", check));
	steps->push_back(Wire('B', seq++, "", check));
	auto next = std::make_shared<size_t>(0);
	return [steps, next](const Raw& packet) -> std::vector<std::string> {
		if (packet.type == 'I')
			return {Wire('Y', 0, kCalculatorInit)};
		if (packet.type == 'G' || packet.type == 'C' || packet.type == 'R' || packet.type == 'Y') {
			if (*next < steps->size())
				return {(*steps)[(*next)++]};
		}
		return {};
	};
}

struct KermitServer : ::testing::Test {
	void SetUp() override { ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None); }
	PtyPair pty;
	SerialPort port;
};

const std::string kListing =
	"{ HOME DEV } 124170.5\r\n"
	"HELLO 30 Program 41435\r\n"
	"X 10.5 Real Number 1234\r\n";

}  // namespace

TEST_F(KermitServer, IdleNaksBeforeACommandAreSkipped)
{
	// The calculator's NAKs of packet 0 while it waited, already on the line.
	for (int i = 0; i < 3; i++)
		pty.Send(ToBytes(Wire('N', 0, "")));
	std::this_thread::sleep_for(50ms);
	Server server(pty, LongAnswer(kListing));
	KermitLine link(&port, nullptr);
	KermitDirectory directory;
	ASSERT_EQ(link.List(directory), LinkResult::OK);
	EXPECT_EQ(directory.path, (std::vector<std::string>{"HOME", "DEV"}));
	ASSERT_EQ(directory.entries.size(), 2u);
	EXPECT_EQ(directory.entries[1].kindWords, "Real Number");

	// I, G D, then the ACKs of S, X, D, Z, B: the command with check 1,
	// the transfer with check 3.
	std::vector<Raw> taken = server.Taken();
	ASSERT_GE(taken.size(), 4u);
	EXPECT_EQ(taken[0].type, 'I');
	EXPECT_EQ(taken[1].type, 'G');
	EXPECT_EQ(taken[1].data, "D");
	EXPECT_EQ(taken[1].check, 1);
	EXPECT_EQ(taken[2].type, 'Y');
	EXPECT_EQ(taken[2].check, 1) << "the ACK of the Send-Init";
	for (size_t i = 3; i < taken.size(); i++) {
		EXPECT_EQ(taken[i].type, 'Y');
		EXPECT_EQ(taken[i].check, 3);
	}
}

TEST_F(KermitServer, ShortAndLongAnswers)
{
	struct Row {
		const char* what;
		std::string command;
		Server::Answer answer;
		LinkResult result;
		std::string text;
	} rows[] = {
		{"a short stack", "1 2 +", [](const Raw& p) -> std::vector<std::string> {
			 if (p.type == 'I')
				 return {Wire('Y', 0, kCalculatorInit)};
			 return {Wire('Y', 0, Prefixed("1: 3\r\n"))};
		 }, LinkResult::OK, "1: 3\r\n"},
		{"a host command's error", "FOO", [](const Raw& p) -> std::vector<std::string> {
			 if (p.type == 'I')
				 return {Wire('Y', 0, kCalculatorInit)};
			 return {Wire('Y', 0, "Error: Undefined Name")};
		 }, LinkResult::COMMAND_FAILED, "Error: Undefined Name"},
		{"a long stack", "300 SEQ", LongAnswer(std::string(500, '7') + "\r\n"), LinkResult::OK, std::string(500, '7') + "\r\n"},
		{"a server without I packets", "1", [](const Raw& p) -> std::vector<std::string> {
			 if (p.type == 'I')
				 return {Wire('E', 0, "Invalid Server Cmd.")};
			 return {Wire('Y', 0, "1: 1")};
		 }, LinkResult::OK, "1: 1"},
	};
	for (Row& row : rows) {
		SCOPED_TRACE(row.what);
		// A line of its own: the last ACK of the row before is not read by
		// this row's server.
		PtyPair line;
		SerialPort linePort;
		ASSERT_EQ(linePort.Open(line.SlavePath()), SerialError::None);
		Server server(line, row.answer);
		KermitLine link(&linePort, nullptr);
		std::string answer;
		EXPECT_EQ(link.Execute(row.command, answer), row.result);
		EXPECT_EQ(answer, row.text);
		std::vector<Raw> taken = server.Taken();
		ASSERT_GE(taken.size(), 2u);
		EXPECT_EQ(taken[1].type, 'C');
		EXPECT_EQ(taken[1].data, row.command);
	}
}

TEST_F(KermitServer, AnUnknownCommandGetsTheServersErrorPacket)
{
	Server server(pty, [](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I')
			return {Wire('Y', 0, kCalculatorInit)};
		return {Wire('E', 0, "Invalid Server Cmd.")};
	});
	KermitLine link(&port, nullptr);
	EXPECT_EQ(link.Finish(), LinkResult::PEER_ERROR);
	EXPECT_EQ(link.PeerMessage(), "Invalid Server Cmd.");
}

TEST_F(KermitServer, AGetFromACalculator)
{
	Bytes object = ToBytes("HPHP48-E");
	for (int i = 0; i < 300; i++)
		object.push_back(uint8_t(i * 7));
	std::string text(object.begin(), object.end());
	Server server(pty, LongAnswer(text, 'F'));
	KermitLine link(&port, nullptr);
	DynamicMemoryStream into;
	ASSERT_EQ(link.Get("VAR", into), LinkResult::OK);
	EXPECT_EQ(into.Data(), object);
	EXPECT_EQ(server.Taken()[1].type, 'R');
	EXPECT_EQ(server.Taken()[1].data, "VAR");
}

// An idle server NAKs packet 0 every few seconds; NAKs that come before
// the answer to the I packet do not send it again (each would be answered
// once more, and the extra ACKs come after the command went).
TEST_F(KermitServer, IdleNaksDoNotSendTheIPacketAgain)
{
	Server server(pty, [](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I')
			return {Wire('N', 0, ""), Wire('N', 0, ""), Wire('N', 0, ""), Wire('Y', 0, kCalculatorInit)};
		if (p.type == 'C')
			return {Wire('Y', 0, "1: 3")};
		return {};
	});
	KermitLine link(&port, nullptr);
	std::string answer;
	EXPECT_EQ(link.Execute("1 2 +", answer), LinkResult::OK);
	EXPECT_EQ(answer, "1: 3");
	std::vector<Raw> taken = server.Taken();
	EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const Raw& p) { return p.type == 'I'; }), 1);
}

// The calculator's IOPAR names its check (1, 2 or 3) and its Send-Init
// offers it; our ACK takes it, whatever our own Send-Init asked for, so
// the transfer is checked as the calculator checks it.
TEST_F(KermitServer, AGetIsCheckedAsTheCalculatorOffers)
{
	Bytes object = ToBytes("HPHP48-E");
	for (int i = 0; i < 200; i++)
		object.push_back(uint8_t(i * 5));
	for (int check : {1, 2, 3}) {
		SCOPED_TRACE("check " + std::to_string(check));
		PtyPair line;
		SerialPort linePort;
		ASSERT_EQ(linePort.Open(line.SlavePath()), SerialError::None);
		Server server(line, LongAnswer(std::string(object.begin(), object.end()), 'F', check));
		KermitLine link(&linePort, nullptr);
		DynamicMemoryStream into;
		ASSERT_EQ(link.Get("VAR", into), LinkResult::OK);
		EXPECT_EQ(into.Data(), object);
		EXPECT_EQ(link.Agreed().check, check);
		// The ACK of the calculator's Send-Init names its check.
		std::vector<Raw> taken = server.Taken();
		ASSERT_GE(taken.size(), 3u);
		EXPECT_EQ(taken[2].type, 'Y');
		EXPECT_EQ(taken[2].data.substr(7, 1), std::to_string(check));
	}
}

TEST_F(KermitServer, ALateAckOfTheIPacketIsNoAnswerToAGet)
{
	// An I packet sent again (its ACK was slow) is acknowledged twice; the
	// second ACK can come after the get went, and a get is answered only
	// by the calculator's Send-Init.
	Bytes object = ToBytes("HPHP48-E");
	for (int i = 0; i < 300; i++)
		object.push_back(uint8_t(i * 7));
	Server::Answer answer = LongAnswer(std::string(object.begin(), object.end()), 'F');
	Server server(pty, [answer](const Raw& packet) {
		std::vector<std::string> replies = answer(packet);
		if (packet.type == 'R')
			replies.insert(replies.begin(), Wire('Y', 0, kCalculatorInit));
		return replies;
	});
	KermitLine link(&port, nullptr);
	DynamicMemoryStream into;
	ASSERT_EQ(link.Get("VAR", into), LinkResult::OK);
	EXPECT_EQ(into.Data(), object);
}

// A server that answered the I and then says nothing more is told within
// 25 s of the calculator's own time (its TIME a try, a bounded number of
// tries), not after a minute; and it is told so with an error packet.
TEST_F(KermitServer, AServerGoneSilentAfterTheIIsToldWithinItsTime)
{
	// The clock twice as fast: the budget, halved, is what the link must keep.
	Clock::SetSpeedup(2);
	// TIME 1: the link waits its shortest wait a try.
	std::string init = kCalculatorInit;
	init[1] = char(32 + 1);
	Server server(pty, [&init](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I')
			return {Wire('Y', 0, init)};
		return {};
	});
	KermitLine link(&port, nullptr);
	KermitDirectory directory;
	auto start = std::chrono::steady_clock::now();
	LinkResult result = link.List(directory);
	auto took = std::chrono::steady_clock::now() - start;
	Clock::SetSpeedup(1);
	EXPECT_EQ(result, LinkResult::NO_ANSWER);
	EXPECT_LT(took, 25s / 2);
	std::vector<Raw> taken = server.Taken();
	int commands = int(std::count_if(taken.begin(), taken.end(), [](const Raw& p) { return p.type == 'G'; }));
	EXPECT_EQ(commands, 3) << "a bounded number of tries";
	ASSERT_FALSE(taken.empty());
	EXPECT_EQ(taken.back().type, 'E') << "giving up is told";
}

// A host command runs at most once: not sent again on a NAK (an idle one
// may cross it), nor on a damaged answer, which is NAKed so the server
// sends its Send-Init again.
TEST_F(KermitServer, AHostCommandGoesOnceWhateverComesBack)
{
	struct Row {
		const char* what;
		std::function<std::vector<std::string>(int commandsSeen, int naksSeen)> afterCommand;
	} rows[] = {
		{"an idle NAK crossing it, then the answer",
			[](int, int) -> std::vector<std::string> { return {Wire('N', 0, ""), Wire('Y', 0, "1: 3")}; }},
		{"its answer damaged once",
			[](int, int naks) -> std::vector<std::string> {
				std::string answer = Wire('Y', 0, "1: 3");
				if (naks == 0)
					answer[answer.size() - 2] ^= 1;
				return {answer};
			}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		PtyPair line;
		SerialPort linePort;
		ASSERT_EQ(linePort.Open(line.SlavePath()), SerialError::None);
		int commands = 0, naks = 0;
		Server server(line, [&](const Raw& p) -> std::vector<std::string> {
			if (p.type == 'I')
				return {Wire('Y', 0, kCalculatorInit)};
			if (p.type == 'C')
				return row.afterCommand(commands++, naks);
			if (p.type == 'N' && commands > 0)
				return row.afterCommand(commands, ++naks);
			return {};
		});
		KermitLine link(&linePort, nullptr);
		std::string answer;
		EXPECT_EQ(link.Execute("1 2 +", answer), LinkResult::OK);
		EXPECT_EQ(answer, "1: 3");
		std::vector<Raw> taken = server.Taken();
		EXPECT_EQ(std::count_if(taken.begin(), taken.end(), [](const Raw& p) { return p.type == 'C'; }), 1);
	}
}

// The stop while the server runs a command and says nothing: heard long
// before the wait for the answer would end (which would be NO_ANSWER), and
// the server is told with an error packet.
TEST_F(KermitServer, AStopWhileTheServerIsSilentIsHeardAndTold)
{
	std::atomic<bool> commandTaken{false};
	Server server(pty, [&](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I')
			return {Wire('Y', 0, kCalculatorInit)};
		if (p.type == 'C')
			commandTaken = true;
		return {};
	});
	std::stop_source stop;
	KermitLine link(&port, nullptr, stop.get_token());
	std::thread person([&] {
		for (int i = 0; i < 1000 && !commandTaken; i++)
			std::this_thread::sleep_for(10ms);
		stop.request_stop();
	});
	std::string answer;
	EXPECT_EQ(link.Execute("LONG", answer), LinkResult::CANCELLED);
	person.join();
	// Bounded generously: a busy machine may carry it late.
	for (int i = 0; i < 3000 && server.Taken().back().type != 'E'; i++)
		std::this_thread::sleep_for(10ms);
	EXPECT_EQ(server.Taken().back().type, 'E');
}

// A name or a command line that does not fit in one packet is refused
// before anything goes out.
TEST_F(KermitServer, TextTooLongForAPacketIsRefusedUnsent)
{
	Server server(pty, [](const Raw&) -> std::vector<std::string> { return {}; });
	KermitLine link(&port, nullptr);
	std::string answer;
	DynamicMemoryStream into;
	Bytes data(10, 1);
	MemoryStream file(data.data(), data.size());
	EXPECT_EQ(link.Execute(std::string(92, 'A'), answer), LinkResult::NAME_TOO_LONG);
	// Each control takes two characters.
	EXPECT_EQ(link.Get(std::string(46, '\x01'), into), LinkResult::NAME_TOO_LONG);
	EXPECT_EQ(link.Put(file, std::string(90, 'N')), LinkResult::NAME_TOO_LONG);
	std::this_thread::sleep_for(100ms);
	EXPECT_TRUE(server.Taken().empty());
}

// Where a retry loop ran out, who gave up: this side, asking again for
// packets that kept arriving damaged, is no refusal of the calculator's;
// a calculator that NAKs every data packet of a put is. The line has no
// parity here, so none is blamed.
TEST_F(KermitServer, APacketAskedForAgainTillTheTriesRanOutIsThisSidesRefusal)
{
	std::string broken = Wire('D', 2, "ABC", 3);
	broken[broken.size() - 2] = char(broken[broken.size() - 2] ^ 1);
	const Server::Answer damagedData = [&broken](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I')
			return {Wire('Y', 0, kCalculatorInit)};
		if (p.type == 'R')
			return {Wire('S', 0, kCalculatorInit)};
		if (p.type == 'Y' && p.seq == 0)
			return {Wire('F', 1, "VAR", 3)};
		return {broken};  // the ACK of F, and every NAK of D
	};
	const Server::Answer refusedData = [](const Raw& p) -> std::vector<std::string> {
		if (p.type == 'I' || p.type == 'S')
			return {Wire('Y', 0, kCalculatorInit)};
		if (p.type == 'F')
			return {Wire('Y', p.seq, "", 3)};
		return {Wire('N', p.seq, "", 3)};
	};
	struct Row {
		const char* what;
		const Server::Answer& answer;
		bool put;
		bool damagedHere;
	} rows[] = {
		{"a get whose data packets all come damaged", damagedData, false, true},
		{"a put whose data packets the calculator all NAKs", refusedData, true, false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Server server(pty, row.answer);
		KermitLine line(&port, nullptr);
		KermitServerLink link(line);
		DynamicMemoryStream into;
		Bytes data(200, 'a');
		MemoryStream file(data.data(), data.size());
		LinkFailure failure = row.put ? link.Put(file, "VAR") : link.Get("VAR", into);
		EXPECT_EQ(failure.code, LinkResult::RETRIES_EXHAUSTED);
		EXPECT_EQ(failure.damagedHere, row.damagedHere);
		EXPECT_FALSE(failure.parityFailed);
		pty.ReceiveAll(300ms);  // our error packet, before the next row
	}
}
