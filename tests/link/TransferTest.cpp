// SPDX-License-Identifier: GPL-3.0-or-later
// Block transfers against a scripted calculator on a real pseudo-terminal:
// the exact bytes each side puts on the line, the retry limits, CAN from
// either side, the stop token, stream failures and the progress reports.
#include "link/Timing.h"
#include "link/XModemLine.h"
#include "link/XModemServerLink.h"
#include "platform/Clock.h"
#include "platform/Looper.h"
#include "platform/Message.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "tests/link/TransferSupport.h"
#include "tests/support/FlashRom.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace blocks;

namespace {

// The link's pauses and its 10 s time-out ten times faster: a silent
// calculator costs a second, still ample for the scripted calculator's
// answers on a loaded machine.
constexpr unsigned kSpeedup = 10;

// A stream whose n-th read or write fails, as a file on a dying disk does.
class FailingStream : public PositionIO {
public:
	FailingStream(Bytes data, int failingRead, int failingWrite)
		: fData(std::move(data)), fFailingRead(failingRead), fFailingWrite(failingWrite)
	{
	}
	ssize_t ReadAt(off_t position, void* buffer, size_t size) override
	{
		if (++fReads == fFailingRead)
			return -EIO;
		size_t count = position < off_t(fData.size()) ? std::min(size, fData.size() - size_t(position)) : 0;
		std::copy_n(fData.begin() + position, count, static_cast<uint8_t*>(buffer));
		return ssize_t(count);
	}
	ssize_t WriteAt(off_t position, const void* buffer, size_t size) override
	{
		if (++fWrites == fFailingWrite)
			return -ENOSPC;
		if (fData.size() < size_t(position) + size)
			fData.resize(size_t(position) + size);
		std::copy_n(static_cast<const uint8_t*>(buffer), size, fData.begin() + position);
		return ssize_t(size);
	}
	off_t Size() const override { return off_t(fData.size()); }
	const Bytes& Data() const { return fData; }

private:
	Bytes fData;
	int fFailingRead;
	int fFailingWrite;
	int fReads = 0;
	int fWrites = 0;
};

Bytes Repeat(uint8_t byte, size_t count)
{
	return Bytes(count, byte);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
	Bytes joined;
	for (const Bytes& part : parts)
		joined.insert(joined.end(), part.begin(), part.end());
	return joined;
}

// "S1 S1 EOT": the tokens of Describe, repeated.
std::string Times(const std::string& token, int count)
{
	std::string text;
	for (int i = 0; i < count; i++)
		text += (i > 0 ? " " : "") + token;
	return text;
}

std::string Words(std::initializer_list<std::string> parts)
{
	std::string text;
	for (const std::string& part : parts) {
		if (part.empty())
			continue;
		text += (text.empty() ? "" : " ") + part;
	}
	return text;
}

struct Transfers : ::testing::Test {
	void SetUp() override
	{
		Clock::SetSpeedup(kSpeedup);
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	}
	void TearDown() override
	{
		Clock::SetSpeedup(1);
	}

	PtyPair pty;
	SerialPort port;
	Recorder recorder;
	XModemLine link{&port, &recorder, recorder.StopToken()};
};

}  // namespace

TEST_F(Transfers, SendPutsExactBlocksOnTheLine)
{
	struct Row {
		const char* what;
		uint8_t request;
		size_t size;
		std::vector<int32_t> deltas;
	} rows[] = {
		{"empty stream, 1K", 'C', 0, {}},
		{"empty stream, checksum", NAK, 0, {}},
		{"one byte, 1K", 'C', 1, {1}},
		{"128 bytes, checksum", NAK, 128, {128}},
		{"130 bytes, checksum", NAK, 130, {128, 2}},
		{"1024 bytes, 1K", 'C', 1024, {1024}},
		{"1025 bytes, 1K", 'C', 1025, {1024, 1}},
		{"1025 bytes, checksum", NAK, 1025, {128, 128, 128, 128, 128, 128, 128, 128, 1}},
		{"empty stream, the calculator's 1K", 'D', 0, {}},
		{"one byte, the calculator's 1K", 'D', 1, {1}},
		{"1025 bytes, the calculator's 1K", 'D', 1025, {1024, 1}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Recorder reports;
		link.Observe(&reports, reports.StopToken());
		Bytes data = Pattern(row.size, uint8_t(row.size));
		std::vector<Bytes> expected = SenderBlocks(data, CheckFor(row.request));
		std::string wire;
		for (size_t i = 0; i < expected.size(); i++)
		{
			wire += row.request == NAK ? "S" : "K";
			wire += std::to_string(i + 1) + " ";
		}
		wire += "EOT";

		Calculator calc(pty, {row.request}, Bytewise(Repeat(ACK, expected.size() + 1)));
		MemoryStream stream(data.data(), data.size());
		EXPECT_EQ(link.XSend(stream), XModemLine::OK);
		EXPECT_EQ(Describe(calc.Finish(), expected), wire);
		EXPECT_EQ(reports.Deltas(), row.deltas);
		for (const Xfer::Event& event : reports.Posted())
			EXPECT_TRUE(std::holds_alternative<Xfer::Moved>(event));
	}
}

TEST_F(Transfers, SendNumbersBlocksPast255AndPostsNothingWithoutLooper)
{
	link.Observe(nullptr);
	Bytes data = Pattern(257 * 128 + 5, 9);
	std::vector<Bytes> expected = SenderBlocks(data, false);
	ASSERT_EQ(expected.size(), 258u);
	EXPECT_EQ(expected[255][1], 0x00);  // the 256th block
	EXPECT_EQ(expected[255][2], 0xFF);

	Calculator calc(pty, {NAK}, Bytewise(Repeat(ACK, expected.size() + 1)));
	MemoryStream stream(data.data(), data.size());
	EXPECT_EQ(link.XSend(stream), XModemLine::OK);
	std::vector<Bytes> units = calc.Finish();
	ASSERT_EQ(units.size(), expected.size() + 1);
	for (size_t i = 0; i < expected.size(); i++)
		ASSERT_EQ(units[i], expected[i]) << "block " << i + 1;
	EXPECT_EQ(units.back(), Bytes{EOT});
	EXPECT_TRUE(recorder.Deltas().empty());
}

TEST_F(Transfers, SendAnswersEveryReplyAsTheCalculatorExpects)
{
	// One 100-byte block in checksum mode unless said otherwise.
	struct Row {
		const char* what;
		Bytes opening;
		Bytes answers;
		XModemLine::Result result;
		std::string wire;
	} rows[] = {
		{"garbage before the choice is passed over", {'x', 0x00, ACK, NAK}, {ACK, ACK}, XModemLine::OK,
			"S1 EOT"},
		{"ten wrong bytes, then the choice", Join({Repeat('x', 10), {'C'}}), {ACK, ACK}, XModemLine::OK,
			"K1 EOT"},
		{"eleven wrong bytes end the handshake", Join({Repeat('x', 11), {'C'}}), {},
			XModemLine::RETRIES_EXHAUSTED, ""},
		{"silence instead of a choice", {}, {}, XModemLine::NO_ANSWER, ""},
		{"NAK and other bytes resend the block", {NAK}, {NAK, 'x', ACK, ACK}, XModemLine::OK,
			"S1 S1 S1 EOT"},
		{"ten wrong answers, then ACK", {NAK}, Join({Repeat(NAK, 10), {ACK, ACK}}), XModemLine::OK,
			Words({Times("S1", 11), "EOT"})},
		{"the twelfth answer is too late even as ACK", {NAK}, Join({Repeat(NAK, 11), {ACK}}),
			XModemLine::RETRIES_EXHAUSTED, Times("S1", 12)},
		{"CAN after a block is acknowledged", {NAK}, {CAN}, XModemLine::CANCELLED, "S1 ACK"},
		{"silence after a block", {NAK}, {}, XModemLine::NO_ANSWER, "S1"},
		{"CAN after EOT only asks for EOT again", {NAK}, {ACK, CAN, ACK}, XModemLine::OK, "S1 EOT EOT"},
		{"ten wrong answers to EOT, then ACK", {NAK}, Join({{ACK}, Repeat(NAK, 10), {ACK}}), XModemLine::OK,
			Words({"S1", Times("EOT", 11)})},
		{"eleven wrong answers to EOT", {NAK}, Join({{ACK}, Repeat(NAK, 11), {ACK}}),
			XModemLine::RETRIES_EXHAUSTED, Words({"S1", Times("EOT", 12)})},
		{"silence after EOT", {NAK}, {ACK}, XModemLine::NO_ANSWER, "S1 EOT"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Bytes data = Pattern(100, 3);
		std::vector<Bytes> expected = SenderBlocks(data, false);
		std::vector<Bytes> large = SenderBlocks(data, true);
		expected.insert(expected.end(), large.begin(), large.end());
		Calculator calc(pty, row.opening, Bytewise(row.answers));
		MemoryStream stream(data.data(), data.size());
		EXPECT_EQ(link.XSend(stream), row.result);
		EXPECT_EQ(Describe(calc.Finish(), expected), row.wire);
		// Nothing of the calculator's is read past the handshake's limit.
		uint8_t left = 0;
		if (row.result == XModemLine::RETRIES_EXHAUSTED && row.wire.empty()) {
			EXPECT_EQ(port.Read(&left, 1, 100ms).count, 1u);
			EXPECT_EQ(left, 'C');
		}
		port.ClearInput();
	}
}

// A calculator that never takes the first block of a 'D' transfer ends it as
// such a refusal always ended; the same link then passes over 'D' and waits
// for the NAK that follows it. Refusals later in a transfer, or plain
// silence, are no reason to give the calculator's 1K mode up.
TEST_F(Transfers, SendGoesTheChecksumWayAfterTheCalculatorRefusedItsOwn1K)
{
	Bytes data = Pattern(100, 6);
	Bytes twoBlocks = Pattern(1100, 7);
	struct Row {
		const char* what;
		const Bytes* data;
		Bytes answers;
		XModemLine::Result result;
		std::string wire;
		bool passesOver;  // the next 'D' is passed over
	} rows[] = {
		{"every sending refused", &data, Repeat(NAK, 12), XModemLine::RETRIES_EXHAUSTED, Times("K1", 12), true},
		{"refused, then cancelled", &data, {NAK, 'x', CAN}, XModemLine::CANCELLED, "K1 K1 K1 ACK", true},
		{"refused, then silence", &data, {NAK}, XModemLine::NO_ANSWER, "K1 K1", true},
		{"silence alone", &data, {}, XModemLine::NO_ANSWER, "K1", false},
		{"cancelled at once", &data, {CAN}, XModemLine::CANCELLED, "K1 ACK", true},
		{"the second block refused", &twoBlocks, Join({{ACK}, Repeat(NAK, 12)}), XModemLine::RETRIES_EXHAUSTED,
			Words({"K1", Times("K2", 12)}), false},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		XModemLine fresh(&port, nullptr);
		{
			Calculator calc(pty, {'D'}, Bytewise(row.answers));
			MemoryStream stream(row.data->data(), row.data->size());
			EXPECT_EQ(fresh.XSend(stream), row.result);
			EXPECT_EQ(Describe(calc.Finish(), SenderBlocks(*row.data, Check::Hp)), row.wire);
		}
		port.ClearInput();

		// The user's next try. A real calculator that hears nothing asks
		// with 'D' four times, then with NAK; one that gets a block stops
		// asking.
		Bytes asks = row.passesOver ? Bytes{'D', 'D', 'D', 'D', NAK} : Bytes{'D'};
		Calculator calc(pty, asks, Bytewise({ACK, ACK}));
		MemoryStream stream(data.data(), data.size());
		EXPECT_EQ(fresh.XSend(stream), XModemLine::OK);
		EXPECT_EQ(Describe(calc.Finish(), SenderBlocks(data, row.passesOver ? Check::Sum : Check::Hp)),
			row.passesOver ? "S1 EOT" : "K1 EOT");
		port.ClearInput();
	}
}

TEST_F(Transfers, ReceiveStoresWholeBlocks)
{
	Bytes a = Pattern(128, 1), b = Pattern(1024, 2), c = Pattern(2, 3);
	struct Row {
		const char* what;
		std::vector<Bytes> blocks;
		Bytes stored;
		std::vector<int32_t> deltas;
	} rows[] = {
		{"an empty stream: EOT at once", {}, {}, {}},
		{"two 128-byte blocks, fill included", {Block(SOH, 1, a, false), Block(SOH, 2, c, false)},
			Join({a, c, Repeat(0, 126)}), {128, 128}},
		{"1K block with the checksum alone", {Block(STX, 1, b, false)}, b, {1024}},
		{"1K block with one trailing byte", {Block(STX, 1, b, false, 1)}, b, {1024}},
		{"1K blocks with two trailing bytes", {Block(STX, 1, b, false, 2), Block(STX, 2, a, false, 2)},
			Join({b, a, Repeat(0, 896)}), {1024, 1024}},
		{"sizes mixed", {Block(SOH, 1, a, false), Block(STX, 2, b, false, 2), Block(SOH, 3, c, false)},
			Join({a, b, c, Repeat(0, 126)}), {128, 1024, 128}},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Recorder reports;
		link.Observe(&reports, reports.StopToken());
		std::vector<Reply> replies;
		for (const Bytes& block : row.blocks)
			replies.push_back({block});
		replies.push_back({{EOT}});

		Calculator calc(pty, {}, replies);
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), XModemLine::OK);
		EXPECT_EQ(Describe(calc.Finish()), Words({"NAK", Times("ACK", int(row.blocks.size()) + 1)}));
		EXPECT_EQ(stream.Data(), row.stored);
		EXPECT_EQ(reports.Deltas(), row.deltas);
	}
}

TEST_F(Transfers, ReceiveTakesBlocksThatComeSlowlyAndPast255)
{
	// A 1K block in pieces, each gap well inside the time-out, as a slow
	// line delivers it; then enough blocks to wrap the number.
	Bytes big = Pattern(1024, 5);
	std::vector<Reply> replies = {{Block(STX, 1, big, false, 2), 100, 60ms}};
	Bytes expected = big;
	for (int i = 2; i <= 300; i++) {
		Bytes data = Pattern(128, uint8_t(i));
		replies.push_back({Block(SOH, uint8_t(i), data, false)});
		expected.insert(expected.end(), data.begin(), data.end());
	}
	replies.push_back({{EOT}});

	Calculator calc(pty, {}, replies);
	DynamicMemoryStream stream;
	EXPECT_EQ(link.XRecv(stream), XModemLine::OK);
	EXPECT_EQ(Describe(calc.Finish()), Words({"NAK", Times("ACK", 301)}));
	EXPECT_EQ(stream.Data(), expected);
}

TEST_F(Transfers, ReceiveRejectsBadBlocksWithNak)
{
	// Block 1 goes through, then block 2 comes damaged and again whole.
	Bytes a = Pattern(128, 7), b = Pattern(128, 8), big = Pattern(1024, 9);
	Bytes first = Block(SOH, 1, a, false);
	Bytes good = Block(SOH, 2, b, false);
	Bytes badSum = good;
	badSum[131] ^= 0x01;
	Bytes badComplement = good;
	badComplement[2] ^= 0x10;
	Bytes large = Block(STX, 2, big, false, 2);
	Bytes largeBadSum = large;
	largeBadSum[1027] ^= 0x80;
	// Zeros whose checksum is zero: with its last byte missing the block
	// would still pass if the gap were taken for zeros.
	Bytes zeros = Block(SOH, 2, Bytes(128, 0), false);
	Bytes cutShort(zeros.begin(), zeros.end() - 1);

	struct Row {
		const char* what;
		Bytes bad;
		Bytes good;
		Bytes stored;
	} rows[] = {
		{"wrong checksum", badSum, good, b},
		{"number one too high", Block(SOH, 3, b, false), good, b},
		{"wrong complement", badComplement, good, b},
		{"1K block, wrong checksum", largeBadSum, large, big},
		{"1K block with a CRC, not asked for", Block(STX, 2, big, true), large, big},
		{"cut short, then silence", cutShort, zeros, Bytes(128, 0)},
		{"noise before the block", Join({{0x7F, 0x33}, good}), good, b},
		{"noise alone", {0x55}, good, b},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Calculator calc(pty, {}, {{first}, {row.bad}, {row.good}, {{EOT}}});
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), XModemLine::OK);
		EXPECT_EQ(Describe(calc.Finish()), "NAK ACK NAK ACK ACK");
		EXPECT_EQ(stream.Data(), Join({a, row.stored}));
		port.ClearInput();
	}
}

TEST_F(Transfers, ReceiveAcknowledgesARepeatOfTheBlockJustStoredAndDropsIt)
{
	// The sender repeats a block whose ACK the line lost: all of its data
	// has arrived, so the repeat is acknowledged, not stored, and the
	// transfer goes on. A block numbered as the one before the first is no
	// repeat: it is asked for again.
	Bytes a = Pattern(128, 7), b = Pattern(128, 8), big = Pattern(1024, 9);
	Bytes first = Block(SOH, 1, a, false);
	Bytes second = Block(SOH, 2, b, false);
	Bytes damagedRepeat = first;
	damagedRepeat[60] ^= 0x01;
	auto replies = [](std::initializer_list<Bytes> units) {
		std::vector<Reply> list;
		for (const Bytes& unit : units)
			list.push_back({unit});
		return list;
	};
	struct Row {
		const char* what;
		std::vector<Reply> replies;
		XModemLine::Result result;
		std::string wire;
		Bytes stored;
	} rows[] = {
		{"block 1 twice", replies({first, first, second, {EOT}}), XModemLine::OK, "NAK ACK ACK ACK ACK", Join({a, b})},
		{"block 1 three times", replies({first, first, first, second, {EOT}}), XModemLine::OK,
			"NAK ACK ACK ACK ACK ACK", Join({a, b})},
		{"a 1K block twice", replies({Block(STX, 1, big, false, 2), Block(STX, 1, big, false, 2), {EOT}}),
			XModemLine::OK, "NAK ACK ACK ACK", big},
		{"the last block twice before EOT", replies({first, second, second, {EOT}}), XModemLine::OK,
			"NAK ACK ACK ACK ACK", Join({a, b})},
		{"a damaged repeat is asked for again", replies({first, damagedRepeat, second, {EOT}}), XModemLine::OK,
			"NAK ACK NAK ACK ACK", Join({a, b})},
		{"block 0 before any block", replies({Block(SOH, 0, a, false), first, {EOT}}), XModemLine::OK,
			"NAK NAK ACK ACK", a},
		{"a sender stuck on its repeat is given up on", std::vector<Reply>(13, Reply{first}), XModemLine::RETRIES_EXHAUSTED,
			Words({"NAK", Times("ACK", 12)}), a},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Calculator calc(pty, {}, row.replies);
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), row.result);
		EXPECT_EQ(Describe(calc.Finish()), row.wire);
		EXPECT_EQ(stream.Data(), row.stored);
		port.ClearInput();
	}
}

TEST_F(Transfers, ReceiveLimitsAndCancel)
{
	Bytes a = Pattern(128, 4);
	Bytes good = Block(SOH, 1, a, false);
	Bytes bad = good;
	bad[100] ^= 0xFF;
	auto blocks = [](const Bytes& block, int count) { return std::vector<Reply>(size_t(count), Reply{block}); };
	auto then = [](std::vector<Reply> replies, std::initializer_list<Bytes> more) {
		for (const Bytes& bytes : more)
			replies.push_back({bytes});
		return replies;
	};
	struct Row {
		const char* what;
		std::vector<Reply> replies;
		XModemLine::Result result;
		std::string wire;
		Bytes stored;
	} rows[] = {
		{"eleven rejections, then the block", then(blocks(bad, 11), {good, {EOT}}), XModemLine::OK,
			Words({Times("NAK", 12), "ACK ACK"}), a},
		{"the twelfth bad block ends it", blocks(bad, 12), XModemLine::RETRIES_EXHAUSTED, Times("NAK", 12), {}},
		{"ten wrong answers to the start, then a block", then(Bytewise(Repeat('x', 10)), {good, {EOT}}),
			XModemLine::OK, Words({Times("NAK", 11), "ACK ACK"}), a},
		{"a block answering the twelfth NAK is not taken", then(Bytewise(Repeat('x', 11)), {good}),
			XModemLine::RETRIES_EXHAUSTED, Times("NAK", 12), {}},
		{"CAN answering the start", Bytewise({CAN}), XModemLine::CANCELLED, "NAK", {}},
		{"CAN where a header belongs", then({}, {good, {CAN}}), XModemLine::CANCELLED, "NAK ACK ACK", a},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Calculator calc(pty, {}, row.replies);
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), row.result);
		EXPECT_EQ(Describe(calc.Finish()), row.wire);
		EXPECT_EQ(stream.Data(), row.stored);
		port.ClearInput();
	}
}

TEST_F(Transfers, ReceiveOnALineThatFallsSilentGivesUpAfterOneTimeOut)
{
	// A dead line is not asked again and again: one time-out of silence
	// ends the receive, wherever it falls.
	Clock::SetSpeedup(200);
	Bytes b = Pattern(128, 4);
	struct Row {
		const char* what;
		std::vector<Reply> replies;
		std::string wire;
		Bytes stored;
	} rows[] = {
		{"before the first block", {}, "NAK", {}},
		{"after the first block", {{Block(SOH, 1, b, false)}}, "NAK ACK", b},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Calculator calc(pty, {}, row.replies);
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), XModemLine::NO_ANSWER);
		EXPECT_EQ(Describe(calc.Finish()), row.wire);
		EXPECT_EQ(stream.Data(), row.stored);
	}
}

TEST_F(Transfers, AnAbortIsHeardWhileTheCalculatorIsSilent)
{
	// Real time: each of these waits would last the port's 10 s.
	Clock::SetSpeedup(1);
	Bytes b = Pattern(128, 5);
	struct Row {
		const char* what;
		bool send;
		Bytes handshake;
		std::vector<Reply> replies;
		std::string wire;
	} rows[] = {
		{"sender, waiting for the answer to a block", true, {NAK}, {}, "S1 CAN CAN CAN"},
		{"receiver, waiting for the next block", false, {}, {{Block(SOH, 1, b, false)}}, "NAK ACK CAN CAN CAN"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Recorder reports;
		link.Observe(&reports, reports.StopToken());
		Bytes data = Pattern(100);
		MemoryStream source(data.data(), data.size());
		DynamicMemoryStream sink;
		Calculator calc(pty, row.handshake, row.replies);
		std::thread window([&] {
			std::this_thread::sleep_for(300ms);
			reports.Stop();
		});
		auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(row.send ? link.XSend(source) : link.XRecv(sink), XModemLine::CANCELLED);
		EXPECT_LT(std::chrono::steady_clock::now() - start, Timing::kPortTimeout / 2);
		window.join();
		EXPECT_EQ(Describe(calc.Finish(), SenderBlocks(data, false)), row.wire);
		EXPECT_FALSE(link.CancelledByCalculator());
	}
}

TEST_F(Transfers, ReceiveDoesNotWaitForTrailingBytesThatNeverCome)
{
	// Real time: the port would wait 10 s for a byte that is not coming.
	Clock::SetSpeedup(1);
	Bytes b = Pattern(1024, 6);
	Calculator calc(pty, {}, {{Block(STX, 1, b, false)}, {{EOT}}});
	DynamicMemoryStream stream;
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(link.XRecv(stream), XModemLine::OK);
	EXPECT_LT(std::chrono::steady_clock::now() - start, Timing::kPortTimeout / 2);
	EXPECT_EQ(Describe(calc.Finish()), "NAK ACK ACK");
	EXPECT_EQ(stream.Data(), b);
}

TEST_F(Transfers, ReceivePassesOverTrailingBytesThatComeLate)
{
	// A sender scheduled late: each 1K block's two trailing bytes come well
	// after its checksum, once the link has acknowledged the block. They are
	// not the next header, and not noise that costs the next block a NAK.
	Bytes a = Pattern(1024, 7), b = Pattern(1024, 8);
	const size_t beforeTrailing = 3 + 1024 + 1;
	Calculator calc(pty, {},
		{{Block(STX, 1, a, false, 2), beforeTrailing, 200ms}, {Block(STX, 2, b, false, 2), beforeTrailing, 200ms},
			{{EOT}}});
	DynamicMemoryStream stream;
	EXPECT_EQ(link.XRecv(stream), XModemLine::OK);
	EXPECT_EQ(Describe(calc.Finish()), "NAK ACK ACK ACK");
	EXPECT_EQ(stream.Data(), Join({a, b}));
}

TEST_F(Transfers, AStopRequestedBeforeEndsTheTransferAtItsFirstLook)
{
	struct Row {
		const char* what;
		bool send;
		std::string wire;
	} rows[] = {
		{"sender, after the first handshake byte", true, "CAN CAN CAN"},
		{"receiver, after its first NAK", false, "NAK CAN CAN CAN"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		// As the progress window stops it, from its own thread; a second
		// press comes back at once rather than block the window.
		Recorder reports;
		bool first = false, second = true;
		std::thread window([&] {
			first = reports.StopToken().stop_requested() == false;
			reports.Stop();
			reports.Stop();
			second = reports.StopToken().stop_requested();
		});
		window.join();
		ASSERT_TRUE(first);
		EXPECT_TRUE(second);

		link.Observe(&reports, reports.StopToken());
		Bytes data = Pattern(300);
		MemoryStream source(data.data(), data.size());
		DynamicMemoryStream sink;
		{
			Calculator calc(pty, row.send ? Bytes{'C'} : Bytes{}, {});
			EXPECT_EQ(row.send ? link.XSend(source) : link.XRecv(sink), XModemLine::CANCELLED);
			EXPECT_EQ(Describe(calc.Finish()), row.wire);
		}
		EXPECT_TRUE(reports.Deltas().empty());

		// The next transfer has a token of its own: nothing of this stop
		// is left for it.
		Recorder next;
		link.Observe(&next, next.StopToken());
		std::vector<Bytes> expected = SenderBlocks(data, true);
		Calculator calc(pty, {'C'}, Bytewise({ACK, ACK}));
		source.Seek(0, SEEK_SET);
		EXPECT_EQ(link.XSend(source), XModemLine::OK);
		EXPECT_EQ(Describe(calc.Finish(), expected), "K1 EOT");
	}
}

TEST_F(Transfers, AbortDuringTheTransferStopsAfterTheBlockInHand)
{
	// Three CANs, so that peers that take one for noise stop too. What the
	// calculator still sends after them, here slowly and for longer than
	// the pause that follows them, is taken off the line.
	const Reply goingOn{Pattern(600, 1), 60, 15ms};
	recorder.abortAt = 2;
	Bytes data = Pattern(1000, 2);
	std::vector<Bytes> expected = SenderBlocks(data, false);

	{
		Calculator calc(pty, {NAK}, {{{ACK}}, {{ACK}}, goingOn});
		MemoryStream stream(data.data(), data.size());
		EXPECT_EQ(link.XSend(stream), XModemLine::CANCELLED);
		EXPECT_EQ(Describe(calc.Finish(), expected), "S1 S2 CAN CAN CAN");
		EXPECT_EQ(recorder.Deltas(), (std::vector<int32_t>{128, 128}));
		uint8_t left;
		EXPECT_EQ(port.Read(&left, 1, 100ms).count, 0u);
	}
	{
		// The receiver stores the block and sends its CANs instead of ACK.
		Recorder reports;
		reports.abortAt = 2;
		link.Observe(&reports, reports.StopToken());
		Calculator calc(pty, {}, {{expected[0]}, {expected[1]}, goingOn});
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), XModemLine::CANCELLED);
		EXPECT_EQ(Describe(calc.Finish()), "NAK ACK CAN CAN CAN");
		EXPECT_EQ(stream.Data(), Bytes(data.begin(), data.begin() + 256));
		EXPECT_EQ(reports.Deltas(), (std::vector<int32_t>{128, 128}));
		uint8_t left;
		EXPECT_EQ(port.Read(&left, 1, 100ms).count, 0u);
	}
}

// A calculator or program that cancels may send many CANs (lrzsz sends ten
// and ten backspaces); the first ends the transfer and the rest is taken off
// the line, so the next command reads its own answer.
TEST_F(Transfers, TheOtherSidesWholeCancelIsTakenOffTheLine)
{
	Bytes data = Pattern(300, 3);
	std::vector<Bytes> expected = SenderBlocks(data, false);
	Bytes cancel = Join({Repeat(CAN, 10), Repeat(0x08, 10)});
	struct Row {
		const char* what;
		bool send;
		Bytes opening;
		std::vector<Reply> replies;
		std::string wire;
	} rows[] = {
		{"sender, after a block", true, {NAK}, {{cancel}}, "S1 ACK"},
		{"receiver, at the start", false, {}, {{cancel}}, "NAK"},
		{"receiver, where a header belongs", false, {}, {{expected[0]}, {cancel}}, "NAK ACK ACK"},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		MemoryStream source(data.data(), data.size());
		DynamicMemoryStream sink;
		Calculator calc(pty, row.opening, row.replies);
		EXPECT_EQ(row.send ? link.XSend(source) : link.XRecv(sink), XModemLine::CANCELLED);
		EXPECT_EQ(Describe(calc.Finish(), expected), row.wire);
		uint8_t left;
		EXPECT_EQ(port.Read(&left, 1, 100ms).count, 0u);
	}
}

TEST_F(Transfers, StreamFailuresCancelAndEndWithTwo)
{
	// The calculator is told, so it stops sending or waiting for blocks.
	Bytes data = Pattern(300, 1);
	std::vector<Bytes> expected = SenderBlocks(data, false);
	struct Row {
		const char* what;
		bool send;
		int failing;  // which read or write fails
		std::vector<Reply> replies;
		std::string wire;
		size_t stored;
	} rows[] = {
		{"first read", true, 1, {}, "CAN CAN CAN", 0},
		{"second read", true, 2, Bytewise({ACK}), "S1 CAN CAN CAN", 0},
		{"first write", false, 1, {{expected[0]}}, "NAK CAN CAN CAN", 0},
		{"second write", false, 2, {{expected[0]}, {expected[1]}}, "NAK ACK CAN CAN CAN", 128},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		FailingStream stream(row.send ? data : Bytes{}, row.send ? row.failing : 0, row.send ? 0 : row.failing);
		Calculator calc(pty, row.send ? Bytes{NAK} : Bytes{}, row.replies);
		EXPECT_EQ(row.send ? link.XSend(stream) : link.XRecv(stream), XModemLine::STREAM_ERROR);
		EXPECT_EQ(Describe(calc.Finish(), expected), row.wire);
		if (!row.send) {
			EXPECT_EQ(stream.Data().size(), row.stored);
		}
		port.ClearInput();
	}
}

namespace {

struct TempDir {
	TempDir()
	{
		char pattern[] = "/tmp/quillon-transfer-XXXXXX";
		path = ::mkdtemp(pattern);
	}
	~TempDir() { std::filesystem::remove_all(path); }
	std::string path;
};

}  // namespace

TEST_F(Transfers, AWriteThePortDoesNotTakeEndsTheExchangeWithPortFailed)
{
	// A line that stops taking bytes mid-transfer: the calculator asked
	// for blocks and acknowledges each in advance, but reads none of them,
	// so the port's output fills and a block's write stalls a whole
	// time-out. The transfer ends there, not with success.
	Bytes data = Pattern(400 * 1024, 3);
	Bytes answers = Join({{'C'}, Repeat(ACK, 400)});
	pty.Send(answers);
	MemoryStream stream(data.data(), data.size());
	EXPECT_EQ(link.XSend(stream), XModemLine::PORT_FAILED);
	EXPECT_LT(recorder.Deltas().size(), 400u) << "the blocks that crossed are reported, no more";
}

TEST_F(Transfers, AHungUpLineEndsEveryExchangeAtItsFirstWrite)
{
	// The other side is gone: the first write of each exchange fails; a
	// command that could not go says the line was closed.
	pty.HangUp();
	DynamicMemoryStream received;
	EXPECT_EQ(link.XRecv(received), XModemLine::PORT_FAILED);
	EXPECT_TRUE(received.Data().empty());
	std::vector<DirEntry> listing;
	EXPECT_EQ(link.List(listing), XModemLine::LINE_CLOSED);
	int free = -1;
	EXPECT_EQ(link.GetFreeMem(&free), XModemLine::LINE_CLOSED);
	EXPECT_EQ(free, -1);
	EXPECT_EQ(link.ExecuteCommand("HOME"), XModemLine::LINE_CLOSED);
	FileStream none;
	EXPECT_EQ(link.Get(none, "A"), XModemLine::LINE_CLOSED);
	// The ROM upload fails at its announcement, before any request.
	Bytes rom = RomFile(1, {RomPart("ROM", RomData(300, 1))});
	MemoryStream flash(rom.data(), rom.size());
	EXPECT_EQ(link.UpgradeROM(flash), XModemLine::PORT_FAILED);
	EXPECT_FALSE(link.RomRequested());
}

TEST_F(Transfers, FilesGoUnderTheirNameOnceTheCommandIsAcknowledged)
{
	TempDir dir;
	Bytes data = Pattern(130, 4);
	std::vector<Bytes> expected = SenderBlocks(data, false);
	std::string frame = "P:NOTES";
	struct Row {
		const char* what;
		Bytes commandAnswers;  // the last one is answered with the transfer
		XModemLine::Result result;
		std::string wire;
	} rows[] = {
		{"acknowledged at once", {ACK}, XModemLine::OK, "P:NOTES S1 S2 EOT"},
		{"ten refusals, then ACK", Join({Repeat(NAK, 10), {ACK}}), XModemLine::OK,
			Words({Times(frame, 11), "S1 S2 EOT"})},
		{"the twelfth answer is too late", Join({Repeat(NAK, 11), {ACK}}), XModemLine::RETRIES_EXHAUSTED,
			Times(frame, 12)},
		{"no answer", {}, XModemLine::NO_ANSWER, frame},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		std::vector<Reply> replies = Bytewise(row.commandAnswers);
		if (!replies.empty() && row.result == XModemLine::OK) {
			replies.back().bytes.push_back(NAK);  // the calculator's choice
			for (Reply& reply : Bytewise({ACK, ACK, ACK}))
				replies.push_back(reply);
		}
		std::string path = dir.path + "/notes";
		{
			FileStream out(path, O_WRONLY | O_CREAT | O_TRUNC);
			ASSERT_EQ(out.Write(data.data(), data.size()), ssize_t(data.size()));
		}
		FileStream file(path, O_RDONLY);
		Calculator calc(pty, {}, replies);
		EXPECT_EQ(link.Put(file, "NOTES"), row.result);
		EXPECT_EQ(Describe(calc.Finish(), expected), row.wire);
	}
}

TEST_F(Transfers, ReceivedFileHoldsWholeBlocks)
{
	TempDir dir;
	Bytes a = Pattern(128, 1), b = Pattern(5, 2);
	std::string path = dir.path + "/got";
	FileStream file(path, O_WRONLY | O_CREAT | O_TRUNC);
	Calculator calc(pty, {},
		{{{ACK}}, {Block(SOH, 1, a, false)}, {Block(SOH, 2, b, false)}, {{EOT}}});
	EXPECT_EQ(link.Get(file, "abc"), XModemLine::OK);
	std::vector<Bytes> units = calc.Finish();
	ASSERT_FALSE(units.empty());
	EXPECT_EQ(units[0], (Bytes{0x47, 0x00, 0x03, 0x61, 0x62, 0x63, 0x26, 0x00}));
	EXPECT_EQ(Describe(units), "G:abc NAK ACK ACK ACK");
	file.Close();
	FileStream check(path, O_RDONLY);
	Bytes stored(300);
	stored.resize(size_t(std::max<ssize_t>(0, check.Read(stored.data(), stored.size()))));
	EXPECT_EQ(stored, Join({a, b, Repeat(0, 123)}));
}

TEST_F(Transfers, NamesThatDoNotFitAreRefusedBeforeAnythingIsSent)
{
	FileStream file;
	Calculator calc(pty, {}, {});
	EXPECT_EQ(link.Put(file, std::string(256, 'n')), XModemLine::NAME_TOO_LONG);
	EXPECT_EQ(link.Get(file, std::string(300, 'n')), XModemLine::NAME_TOO_LONG);
	EXPECT_TRUE(calc.Finish().empty());
}

// Where a get's retries ran out, who gave up: this side, asking again for
// blocks that kept arriving damaged, is no refusal of the calculator's; a
// calculator that NAKs the get's name each time is.
TEST_F(Transfers, AGetWhoseBlocksThisSideKeptAskingForIsNoRefusalOfTheCalculators)
{
	Bytes bad = Block(SOH, 1, Pattern(128, 4), false);
	bad[100] ^= 0xFF;
	std::vector<Reply> damaged{Reply{{ACK}}};
	damaged.insert(damaged.end(), 13, Reply{bad});
	struct Row {
		const char* what;
		std::vector<Reply> replies;
		bool damagedHere;
	} rows[] = {
		{"every block damaged", damaged, true},
		{"the name refused each time", std::vector<Reply>(13, Reply{{NAK}}), false},
	};
	XModemServerLink server(link);
	for (const Row& row : rows) {
		SCOPED_TRACE(row.what);
		Calculator calc(pty, {}, row.replies);
		DynamicMemoryStream stream;
		LinkFailure failure = server.Get("VAR", stream);
		calc.Finish();
		EXPECT_EQ(failure.code, LinkResult::RETRIES_EXHAUSTED);
		EXPECT_EQ(failure.damagedHere, row.damagedHere);
		port.ClearInput();
	}
}
