// SPDX-License-Identifier: GPL-3.0-or-later
// The line model: bytes take their time both ways, the transcript keeps
// them, and the line behaves like a cable when the program closes its port
// or the calculator hangs up.
#include "tests/sim/Computer.h"

#include <gtest/gtest.h>

namespace {

using namespace simtest;
using Clock = std::chrono::steady_clock;

// A directory whose listing is `size` bytes: entries of 8 + name bytes.
sim::Memory MemoryWithListingOf(size_t size)
{
	sim::Memory memory;
	memory.freeBytes = 1000;
	while (size > 0) {
		size_t entry = std::min<size_t>(size, 8 + 127);
		if (size - entry > 0 && size - entry < 8)
			entry = size - 8;  // leave room for one more entry
		memory.home.entries.push_back({std::string(entry - 8, 'A' + char(memory.home.entries.size() % 26)),
			sim::kString, Bytes(4, 0), {}});
		size -= entry;
	}
	return memory;
}

double Seconds(Clock::duration d)
{
	return std::chrono::duration<double>(d).count();
}

TEST(Line, TakesTheTimeOfTheRateBothWays)
{
	const int rate = 9600;
	const double byteTime = 10.0 / rate;
	sim::Options options;
	options.rate = rate;
	options.memory = MemoryWithListingOf(1997);  // with length and checksum, 2000 bytes
	sim::VirtualCalculator calculator(options);
	ASSERT_TRUE(calculator.Start());
	Computer computer(calculator.SlavePath());

	// Calculator to computer: from the command to the reply's last byte,
	// the command's two bytes and the reply's 2,000 each a byte time. A
	// reader scheduled late only adds to that, so the upper bound leaves
	// room for a busy machine; a line paced twice over still exceeds it.
	Clock::time_point asked = Clock::now();
	computer.Send({'L', 0x00});
	uint8_t buffer[256];
	size_t got = 0;
	Clock::time_point last{};
	while (got < 2000) {
		size_t n = computer.Port().Read(buffer, sizeof buffer, 1000ms).count;
		if (n == 0)
			break;
		last = Clock::now();
		got += n;
	}
	ASSERT_EQ(got, 2000u);
	double expected = 2002 * byteTime;
	double measured = Seconds(last - asked);
	EXPECT_GT(measured, expected * 0.99) << "faster than the line";
	EXPECT_LT(measured, expected * 1.5) << "slower than the line";
	computer.Send({0x06});

	// Computer to calculator: 1,998 filler bytes and 'M', 0x00 written at
	// once; the calculator can answer only once the last has crossed, and
	// the answer's first byte takes one more byte time.
	Bytes burst(1998, 0xFF);
	burst.push_back('M');
	burst.push_back(0x00);
	Clock::time_point sent = Clock::now();
	computer.Send(burst);
	ASSERT_TRUE(computer.ReceiveByte(3000ms));
	expected = 2001 * byteTime;
	measured = Seconds(Clock::now() - sent);
	EXPECT_GT(measured, expected * 0.99) << "faster than the line";
	EXPECT_LT(measured, expected * 1.5) << "slower than the line";
}

TEST(Line, TranscriptHoldsBothWaysInOrderWithTheirTimes)
{
	sim::Options options;
	options.rate = 9600;
	options.memory.freeBytes = 42;
	sim::VirtualCalculator calculator(options);
	ASSERT_TRUE(calculator.Start());
	Computer computer(calculator.SlavePath());
	computer.Send({'M', 0x00});
	EXPECT_EQ(computer.Receive(5), (Bytes{0x00, 0x02, '4', '2', uint8_t('4' + '2')}));
	std::this_thread::sleep_for(300ms);  // the computer's pause before its ACK
	computer.Send({0x06});
	ASSERT_TRUE(calculator.WaitUntil([&] { return calculator.Transcript().size() == 8; }, 30s));

	std::vector<sim::LineByte> transcript = calculator.Transcript();
	using sim::Direction;
	const std::pair<Direction, uint8_t> expected[] = {
		{Direction::ToCalculator, 'M'}, {Direction::ToCalculator, 0x00},
		{Direction::FromCalculator, 0x00}, {Direction::FromCalculator, 0x02},
		{Direction::FromCalculator, '4'}, {Direction::FromCalculator, '2'},
		{Direction::FromCalculator, uint8_t('4' + '2')}, {Direction::ToCalculator, 0x06},
	};
	for (size_t i = 0; i < transcript.size(); i++) {
		EXPECT_EQ(transcript[i].direction, expected[i].first) << i;
		EXPECT_EQ(transcript[i].value, expected[i].second) << i;
		if (i > 0) {
			EXPECT_GE(transcript[i].time, transcript[i - 1].time) << i;
		}
	}
	// The pause shows between the reply's last byte and the ACK.
	EXPECT_GE(transcript[7].time - transcript[6].time, 300ms);
	EXPECT_EQ(calculator.TranscriptBytes(Direction::ToCalculator), (Bytes{'M', 0x00, 0x06}));
	calculator.ClearTranscript();
	EXPECT_TRUE(calculator.Transcript().empty());
}

TEST(Line, OutlivesThePortAndHangsUpOnDemand)
{
	sim::Options options;
	options.rate = 0;
	options.memory.freeBytes = 7;
	sim::VirtualCalculator calculator(options);
	ASSERT_TRUE(calculator.Start());
	const Bytes reply{0x00, 0x01, '7', '7'};
	for (int open = 0; open < 3; open++) {
		Computer computer(calculator.SlavePath());
		computer.Send({'M', 0x00});
		EXPECT_EQ(computer.Receive(4), reply) << "open " << open;
		computer.Send({0x06});
	}
	Computer computer(calculator.SlavePath());
	calculator.HangUp();
	EXPECT_TRUE(calculator.WaitUntil([&] { return !calculator.Running(); }, 3000ms));
	EXPECT_TRUE(calculator.HungUp());
	const uint8_t frame[] = {'M', 0x00};
	(void)computer.Port().Write(frame, sizeof frame);  // may fail now, as on a dead line
	EXPECT_EQ(computer.Receive(4, 300ms), Bytes{});
	SerialPort again;
	EXPECT_NE(again.Open(calculator.SlavePath()), SerialError::None) << "the line is gone";
}

TEST(Line, UnlimitedIsNotPaced)
{
	sim::Options options;
	options.rate = 0;
	options.memory = MemoryWithListingOf(1997);
	sim::VirtualCalculator calculator(options);
	ASSERT_TRUE(calculator.Start());
	Computer computer(calculator.SlavePath());
	Clock::time_point start = Clock::now();
	computer.Send({'L', 0x00});
	EXPECT_EQ(computer.Receive(2000).size(), 2000u);
	// 2.1 s at 9600 bps; even a loaded machine does this far quicker.
	EXPECT_LT(Clock::now() - start, 1000ms);
}

}  // namespace
