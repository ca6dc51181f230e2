// SPDX-License-Identifier: GPL-3.0-or-later
// The directory, memory and execute exchanges against a scripted calculator
// on a real pseudo-terminal.
#include "link/XModemLine.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "tests/support/Pty.h"
#include "tests/support/ListingText.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// The link's pauses and its 10 s time-out, twenty times faster: a silent
// calculator costs half a second.
constexpr unsigned kSpeedup = 20;

struct Queries : ::testing::Test {
	void SetUp() override
	{
		Clock::SetSpeedup(kSpeedup);
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	}
	void TearDown() override { Clock::SetSpeedup(1); }

	// What the link wrote after the calculator's reply. Asked once the link
	// has returned: by then all of it is on the line, so a short quiet
	// period takes it whole, however busy the machine.
	Bytes AnsweredSoFar() { return pty.ReceiveAll(100ms); }

	PtyPair pty;
	SerialPort port;
	XModemLine link{&port, nullptr};
};

struct Entry {
	std::string name;
	uint8_t kind0, kind1;
	uint32_t nibbles;  // the size field as the calculator stores it
};

Bytes EntryBytes(const Entry& entry)
{
	Bytes bytes{uint8_t(entry.name.size())};
	bytes.insert(bytes.end(), entry.name.begin(), entry.name.end());
	bytes.push_back(entry.kind0);
	bytes.push_back(entry.kind1);
	bytes.push_back(uint8_t(entry.nibbles));
	bytes.push_back(uint8_t(entry.nibbles >> 8));
	bytes.push_back(uint8_t(entry.nibbles >> 16));
	bytes.push_back(0xAB);
	bytes.push_back(0xCD);
	return bytes;
}

// Length, body, and the trailing check byte the calculator adds.
Bytes Reply(const Bytes& body)
{
	Bytes reply(body.size() + 3);
	reply[0] = uint8_t(body.size() >> 8);
	reply[1] = uint8_t(body.size());
	std::copy(body.begin(), body.end(), reply.begin() + 2);
	reply.back() = 0x5A;
	return reply;
}

Bytes Listing(const std::vector<Entry>& entries)
{
	Bytes body;
	for (const Entry& entry : entries) {
		Bytes bytes = EntryBytes(entry);
		body.insert(body.end(), bytes.begin(), bytes.end());
	}
	return body;
}

}  // namespace

TEST_F(Queries, ListingOfEveryKind)
{
	std::vector<Entry> entries = {
		{"HOME", 0x96, 0x2A, 4660},
		{"L1", 0x74, 0x2A, 20},
		{"PROG", 0x9D, 0x2D, 101},
		{"LIB1", 0x40, 0x2B, 2000},
		{"LD", 0x88, 0x2B, 0},
		{"PIC", 0x1E, 0x2B, 16777215},
		{"S", 0x2C, 0x2A, 9},
		{"WRONG", 0x2A, 0x96, 8},  // the DIR pair reversed
		{"", 0x33, 0x29, 10},
	};
	std::string expected =
		"2330\t\t DIR \t\tHOME\n"
		"10\t\t LIST \t\tL1\n"
		"50\t\t PRG \t\tPROG\n"
		"1000\t\t LIB \t\tLIB1\n"
		"0\t\t LDAT \t\tLD\n"
		"8388607\t\t GROB \t\tPIC\n"
		"4\t\t STRNG \t\tS\n"
		"4\t\t ELSE \t\tWRONG\n"
		"5\t\t ELSE \t\t\n";
	Bytes wire;
	Peer calc([&] {
		wire = pty.Receive(2);
		pty.Send(Reply(Listing(entries)));
		Bytes ack = pty.Receive(1);
		wire.insert(wire.end(), ack.begin(), ack.end());
	});
	std::vector<DirEntry> listing{{"old"}};
	EXPECT_EQ(link.List(listing), XModemLine::OK);
	calc.Join();
	EXPECT_EQ(ListingText(listing), expected);
	EXPECT_EQ(wire, (Bytes{'L', 0x00, XModemLine::ACK}));
}

TEST_F(Queries, ListingInSmallSlowPiecesAndOf2000Bytes)
{
	struct Row {
		const char* what;
		size_t entries;
		size_t piece;
		std::chrono::milliseconds gap;
	} rows[] = {
		{"slow pieces", 6, 3, 60ms},  // each gap well inside the time-out
		{"2000 bytes", 125, 500, 5ms},
	};
	for (const Row& row : rows) {
		std::vector<Entry> entries;
		for (size_t i = 0; i < row.entries; i++)
			entries.push_back({"VAR" + std::to_string(100000 + i).substr(1), 0x9D, 0x2D, uint32_t(2 * i)});
		Bytes body = Listing(entries);
		if (row.entries == 125) {
			ASSERT_EQ(body.size(), 2000u);
		}
		Peer calc([&] {
			pty.Receive(2);
			pty.SendSlowly(Reply(body), row.piece, row.gap);
			pty.Receive(1);
		});
		std::vector<DirEntry> listing;
		EXPECT_EQ(link.List(listing), XModemLine::OK) << row.what;
		calc.Join();
		EXPECT_EQ(listing.size(), row.entries) << row.what;
		ASSERT_FALSE(listing.empty()) << row.what;
		EXPECT_EQ(listing.back().name, entries.back().name) << row.what;
	}
}

TEST(ListingKinds, EveryEntrysKindBytesInOrderOrNoneForABadListing)
{
	// A real (02933) and an integer (02614), both ELSE in the text.
	Bytes good = Listing({{"X", 0x33, 0x29, 21}, {"N", 0x14, 0x26, 14}, {"S", 0x2C, 0x2A, 9}});
	std::vector<DirEntry> listing{{"old"}};
	ASSERT_TRUE(Frames::DecodeListing(good.data(), good.size(), listing));
	std::vector<uint16_t> kinds;
	for (const DirEntry& entry : listing)
		kinds.push_back(entry.kindBytes);
	EXPECT_EQ(kinds, (std::vector<uint16_t>{0x2933, 0x2614, 0x2A2C}));
	EXPECT_EQ(ListingText(listing), "10\t\t ELSE \t\tX\n7\t\t ELSE \t\tN\n4\t\t STRNG \t\tS\n");

	Bytes pastEnd = good;
	pastEnd.insert(pastEnd.end(), {9, 'N', 'A', 'M', 'E'});
	EXPECT_FALSE(Frames::DecodeListing(pastEnd.data(), pastEnd.size(), listing));
	EXPECT_TRUE(listing.empty());
}

TEST_F(Queries, BadListingsGiveOneAndAnEmptyText)
{
	Bytes good = Listing({{"A", 0x9D, 0x2D, 2}, {"BC", 0x2C, 0x2A, 4}});
	Bytes longName = Listing({{"A", 0x9D, 0x2D, 2}});
	longName.push_back(128);  // a name length of 128 has no place in a listing
	longName.insert(longName.end(), 135, 'x');
	Bytes pastEnd = Listing({{"A", 0x9D, 0x2D, 2}});
	pastEnd.insert(pastEnd.end(), {9, 'N', 'A', 'M', 'E'});
	Bytes goodReply = Reply(good);
	Bytes shortReply(goodReply.begin(), goodReply.end() - 5);

	// A reply that began is acknowledged however it ended, once the line is
	// quiet: the calculator would hold it, and take the next command for
	// its answer. A calculator that said nothing holds nothing.
	struct Row {
		const char* what;
		Bytes reply;
		bool acknowledged;
	} rows[] = {
		{"silence", {}, false},
		{"one length byte only", {0x00}, true},
		{"listing stops short", shortReply, true},
		{"name length of 128", Reply(longName), true},
		{"entry runs past the end", Reply(pastEnd), true},
	};
	for (const Row& row : rows) {
		Peer calc([&] {
			pty.Receive(2);
			pty.Send(row.reply);
		});
		std::vector<DirEntry> listing{{"old"}};
		EXPECT_EQ(link.List(listing), XModemLine::NO_ANSWER) << row.what;
		EXPECT_TRUE(listing.empty()) << row.what;
		calc.Join();
		EXPECT_EQ(AnsweredSoFar(), row.acknowledged ? Bytes{XModemLine::ACK} : Bytes{}) << row.what;
	}
}

TEST_F(Queries, AnEmptyListingIsAnEmptyDirectory)
{
	Peer calc([&] {
		pty.Receive(2);
		pty.Send(Reply({}));
	});
	std::vector<DirEntry> listing{{"old"}};
	EXPECT_EQ(link.List(listing), XModemLine::OK);
	EXPECT_TRUE(listing.empty());
	calc.Join();
	EXPECT_EQ(AnsweredSoFar(), Bytes{XModemLine::ACK});
}

TEST_F(Queries, ListingLeavesTheLineClear)
{
	Peer calc([&] {
		pty.Receive(2);
		Bytes reply = Reply(Listing({{"X", 0x9D, 0x2D, 2}}));
		reply.insert(reply.end(), {'j', 'u', 'n', 'k'});
		pty.Send(reply);
	});
	std::vector<DirEntry> listing;
	EXPECT_EQ(link.List(listing), XModemLine::OK);
	calc.Join();
	uint8_t byte;
	EXPECT_EQ(port.Read(&byte, 1, 50ms).count, 0u) << "what the calculator sent after the listing is dropped";
}

TEST_F(Queries, ALineClosedBeforeTheCommandIsSaidToBeClosed)
{
	// Closed before the command frame goes, or while the reply is awaited:
	// the same outcome, and at once.
	pty.HangUp();
	std::vector<DirEntry> listing;
	EXPECT_EQ(link.List(listing), XModemLine::LINE_CLOSED);
	int freeMemory = 0;
	EXPECT_EQ(link.GetFreeMem(&freeMemory), XModemLine::LINE_CLOSED);
}

TEST_F(Queries, FreeMemoryReplies)
{
	struct Row {
		const char* what;
		Bytes reply;
		size_t piece;  // delivered this many bytes at a time, 10 ms apart
		XModemLine::Result result;
		int memory;
		bool acknowledged;
	} rows[] = {
		{"digits", {0x00, 0x06, '1', '2', '3', '4', '5', '6', 0x77}, 100, XModemLine::OK, 123456, true},
		{"a byte at a time", {0x00, 0x06, '2', '4', '6', '8', '0', '9', 0x77}, 1, XModemLine::OK, 246809, true},
		{"digits then other bytes", {0x00, 0x05, '7', '7', 'x', '1', '1'}, 100, XModemLine::OK, 77, true},
		{"leading space and sign", {0x00, 0x04, ' ', '+', '4', '2'}, 100, XModemLine::OK, 42, true},
		// Acknowledged, as the calculator expects, but no figure to show.
		{"no digits", {0x00, 0x03, 'a', 'b', 'c'}, 100, XModemLine::NO_ANSWER, -1, true},
		{"a sign alone", {0x00, 0x02, ' ', '-'}, 100, XModemLine::NO_ANSWER, -1, true},
		{"empty reply", {0x00, 0x00}, 100, XModemLine::NO_ANSWER, -1, true},
		// Acknowledged once the line is quiet, so the calculator lets it go.
		{"reply stops short", {0x00, 0x06, '1', '2'}, 100, XModemLine::NO_ANSWER, -1, true},
		{"one length byte only", {0x00}, 100, XModemLine::NO_ANSWER, -1, true},
		{"silence", {}, 100, XModemLine::NO_ANSWER, -1, false},
	};
	for (const Row& row : rows) {
		Bytes wire;
		Peer calc([&] {
			wire = pty.Receive(2);
			pty.SendSlowly(row.reply, row.piece, 10ms);
		});
		int memory = -1;
		EXPECT_EQ(link.GetFreeMem(&memory), row.result) << row.what;
		EXPECT_EQ(memory, row.memory) << row.what;
		calc.Join();
		Bytes answer = AnsweredSoFar();
		wire.insert(wire.end(), answer.begin(), answer.end());
		Bytes expected{'M', 0x00};
		if (row.acknowledged)
			expected.push_back(XModemLine::ACK);
		EXPECT_EQ(wire, expected) << row.what;
	}
}

TEST_F(Queries, ExecuteIsAcknowledgedOrNot)
{
	struct Row {
		const char* what;
		Bytes answer;
		XModemLine::Result result;
	} rows[] = {
		{"ACK", {XModemLine::ACK}, XModemLine::OK},
		{"NAK", {XModemLine::NAK}, XModemLine::NOT_ACKNOWLEDGED},
		{"silence", {}, XModemLine::NOT_ACKNOWLEDGED},
	};
	for (const Row& row : rows) {
		Bytes wire;
		Peer calc([&] {
			wire = pty.Receive(14);
			pty.Send(row.answer);
		});
		EXPECT_EQ(link.ExecuteCommand("'X' PURGE"), row.result) << row.what;
		calc.Join();
		ASSERT_EQ(wire.size(), 14u) << row.what;
		EXPECT_EQ(wire[0], 'E');
		EXPECT_EQ(wire[2], 9);
	}
}
