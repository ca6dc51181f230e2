// SPDX-License-Identifier: GPL-3.0-or-later
// SendFile and RecvFile against the virtual calculator: streams of every
// awkward length on an unlimited line, small ones on a line paced like a real
// cable, and every fault the calculator can play.
#include "link/XModemLine.h"
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "sim/VirtualCalculator.h"
#include "tests/link/TransferSupport.h"
#include "tests/support/ListingText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>

using namespace std::chrono_literals;
using blocks::Recorder;

namespace {

constexpr const char* kName = "NOTES";

DataRate RateConstant(int bps)
{
	switch (bps) {
		case 1200: return kBps1200;
		case 2400: return kBps2400;
		default: return kBps9600;
	}
}

Bytes Padded(Bytes data, size_t block, uint8_t fill)
{
	data.resize((data.size() + block - 1) / block * block, fill);
	return data;
}

struct SimTransfers : ::testing::Test {
	void SetUp() override
	{
		char pattern[] = "/tmp/quillon-sim-transfer-XXXXXX";
		ASSERT_NE(::mkdtemp(pattern), nullptr);
		dir = pattern;
	}
	void TearDown() override
	{
		Clock::SetSpeedup(1);
		std::filesystem::remove_all(dir);
	}

	// A calculator in server mode with `data` as the variable NOTES and an
	// empty directory SUBDIR; the port is opened on it.
	std::unique_ptr<sim::VirtualCalculator> Start(sim::Options options, const Bytes& data,
		uint64_t freeBytes = 10'000'000)
	{
		options.mode = sim::Mode::Server;
		options.memory.freeBytes = freeBytes;
		options.memory.CurrentDirectory().entries.push_back({kName, sim::kString, data, {}});
		options.memory.CurrentDirectory().entries.push_back({"SUBDIR", sim::kDirectory, {}, {}});
		auto calc = std::make_unique<sim::VirtualCalculator>(std::move(options));
		std::string failure;
		EXPECT_TRUE(calc->Start(&failure)) << failure;
		port.Close();
		EXPECT_EQ(port.SetDataRate(RateConstant(calc->Configuration().rate)), SerialError::None);
		EXPECT_EQ(port.Open(calc->SlavePath()), SerialError::None);
		return calc;
	}

	XModemLine::Result Send(const Bytes& data, const std::string& name = kName)
	{
		std::string path = dir + "/out";
		{
			FileStream out(path, O_WRONLY | O_CREAT | O_TRUNC);
			EXPECT_EQ(out.Write(data.data(), data.size()), ssize_t(data.size()));
		}
		FileStream file(path, O_RDONLY);
		return link.Put(file, name);
	}

	XModemLine::Result Receive(Bytes& got, const std::string& name = kName)
	{
		std::string path = dir + "/in";
		XModemLine::Result result;
		{
			FileStream file(path, O_WRONLY | O_CREAT | O_TRUNC);
			result = link.Get(file, name);
		}
		FileStream file(path, O_RDONLY);
		got.assign(size_t(file.Size()), 0);
		EXPECT_EQ(file.Read(got.data(), got.size()), ssize_t(got.size()));
		return result;
	}

	// What the calculator holds under NOTES after a put.
	static Bytes Held(const sim::VirtualCalculator& calc)
	{
		std::optional<sim::Object> object = calc.Variable(kName);
		return object ? object->data : Bytes{};
	}

	std::string dir;
	SerialPort port;
	Recorder recorder;
	XModemLine link{&port, &recorder, recorder.StopToken()};
};

}  // namespace

TEST_F(SimTransfers, EveryLengthBothWaysOnAnUnlimitedLine)
{
	Clock::SetSpeedup(10);
	const size_t sizes[] = {0, 1, 128, 130, 1024, 1025, 300'000};
	for (size_t size : sizes) {
		Bytes data = blocks::Pattern(size, uint8_t(size));
		for (bool crc : {true, false}) {
			SCOPED_TRACE("SendFile of " + std::to_string(size) + (crc ? " bytes, 1K" : " bytes, checksum"));
			sim::Options options;
			options.rate = 0;
			options.ask = crc ? sim::Ask::Crc : sim::Ask::Checksum;
			auto calc = Start(options, {});
			EXPECT_EQ(Send(data), XModemLine::OK);
			EXPECT_EQ(Held(*calc), Padded(data, crc ? 1024 : 128, 0x00));
		}
		struct Sender {
			size_t block;
			int trailing;
		} senders[] = {{128, 0}, {1024, 0}, {1024, 2}};
		for (const Sender& sender : senders) {
			SCOPED_TRACE("RecvFile of " + std::to_string(size) + " bytes in blocks of "
				+ std::to_string(sender.block) + ", " + std::to_string(sender.trailing) + " trailing");
			sim::Options options;
			options.rate = 0;
			options.blockSize = sender.block;
			options.trailingBytes = sender.trailing;
			options.fill = 0xEE;
			auto calc = Start(options, data);
			Bytes got;
			EXPECT_EQ(Receive(got), XModemLine::OK);
			EXPECT_EQ(got, Padded(data, sender.block, 0xEE));
		}
	}
}

namespace {

struct Paced {
	int rate;
	bool send;
	bool crc;       // send: the calculator asks for 1K/CRC
	size_t block;   // receive: the calculator's block size
	int trailing;
	size_t size;
};

void PrintTo(const Paced& row, std::ostream* out)
{
	*out << row.rate << " bps, " << (row.send ? "SendFile " : "RecvFile ") << row.size << " bytes";
}

}  // namespace

struct PacedTransfers : SimTransfers, ::testing::WithParamInterface<Paced> {};

TEST_P(PacedTransfers, ArriveWhole)
{
	// The link's own waits are shortened; the line keeps real time.
	Clock::SetSpeedup(10);
	const Paced& row = GetParam();
	Bytes data = blocks::Pattern(row.size, 3);
	sim::Options options;
	options.rate = row.rate;
	options.ask = row.crc ? sim::Ask::Crc : sim::Ask::Checksum;
	options.blockSize = row.block;
	options.trailingBytes = row.trailing;
	auto calc = Start(options, data);
	if (row.send) {
		EXPECT_EQ(Send(data), XModemLine::OK);
		EXPECT_EQ(Held(*calc), Padded(data, row.crc ? 1024 : 128, 0x00));
	} else {
		Bytes got;
		EXPECT_EQ(Receive(got), XModemLine::OK);
		EXPECT_EQ(got, Padded(data, row.block, 0x00));
	}
}

// A 1,024-byte block takes 1.1 s at 9600 bps and 8.6 s at 1200 bps.
INSTANTIATE_TEST_SUITE_P(Lines, PacedTransfers,
	::testing::Values(
		Paced{9600, true, true, 0, 0, 2000},
		Paced{9600, true, false, 0, 0, 300},
		Paced{9600, false, false, 1024, 2, 1500},
		Paced{9600, false, false, 1024, 0, 1024},
		Paced{9600, false, false, 128, 0, 300},
		Paced{1200, true, false, 0, 0, 130},
		Paced{1200, true, true, 0, 0, 100},
		Paced{1200, false, false, 128, 0, 200},
		Paced{1200, false, false, 1024, 2, 1000}));

namespace {

// What the calculator said from its acknowledgement of the put to the
// computer's first block (or its EOT): its requests, as "D", "C", "N".
std::string RequestsBeforeTheBlocks(const std::vector<sim::LineByte>& line)
{
	using sim::Direction;
	auto at = std::find_if(line.begin(), line.end(), [](const sim::LineByte& byte) {
		return byte.direction == Direction::FromCalculator && byte.value == blocks::ACK;
	});
	std::string requests;
	for (at = at == line.end() ? at : at + 1; at != line.end(); ++at) {
		if (at->direction == Direction::ToCalculator) {
			if (at->value == blocks::SOH || at->value == blocks::STX || at->value == blocks::EOT)
				return requests;
			continue;
		}
		requests += at->value == blocks::NAK ? 'N' : char(at->value);
	}
	return requests + " (no block)";
}

struct RealLike {
	int rate;
	size_t size;
};

void PrintTo(const RealLike& row, std::ostream* out)
{
	*out << row.size << " bytes at " << row.rate << " bps";
}

}  // namespace

// A calculator that asks as a real one does, with 'D' a few seconds apart:
// the link answers the first 'D' and the data goes in 1K blocks with the
// calculator's CRC.
struct RealLikeSends : SimTransfers, ::testing::WithParamInterface<RealLike> {};

TEST_P(RealLikeSends, GoInTheCalculatorsOwn1K)
{
	Clock::SetSpeedup(10);
	const RealLike& row = GetParam();
	Bytes data = blocks::Pattern(row.size, 11);
	sim::Options options;
	options.rate = row.rate;
	auto calc = Start(options, {});
	EXPECT_EQ(Send(data), XModemLine::OK);
	EXPECT_EQ(Held(*calc), Padded(data, 1024, 0x00));
	ASSERT_FALSE(calc->Received().empty());
	EXPECT_EQ(calc->Received().back().mode, sim::XModemMode::Hp1k);
	EXPECT_EQ(RequestsBeforeTheBlocks(calc->Transcript()), "D") << "the first 'D' is answered";
}

// A 1K block takes 1.1 s at 9600 bps and 8.6 s at 1200 bps.
INSTANTIATE_TEST_SUITE_P(Lines, RealLikeSends,
	::testing::Values(RealLike{9600, 0}, RealLike{9600, 1}, RealLike{9600, 1024}, RealLike{9600, 1025},
		RealLike{9600, 5000}, RealLike{1200, 0}, RealLike{1200, 1}, RealLike{1200, 1024}, RealLike{1200, 1025},
		RealLike{1200, 5000}));

// A calculator that refuses every 'D' block ends the first send as such a
// refusal always ended; the user's next sends wait for its NAK and go in
// checksum blocks, and each command is taken at once.
TEST_F(SimTransfers, AfterTheCalculatorRefusedItsOwn1KSendsGoTheChecksumWay)
{
	Clock::SetSpeedup(10);
	Bytes data = blocks::Pattern(1500, 12);
	sim::Options options;
	options.rate = 0;
	options.requestInterval = 200ms;
	options.faults.refuseHp1k = true;
	auto calc = Start(options, {});
	EXPECT_EQ(Send(data), XModemLine::CANCELLED) << "the calculator cancels after its error limit";
	for (int retry = 1; retry <= 2; retry++) {
		SCOPED_TRACE("retry " + std::to_string(retry));
		EXPECT_EQ(Send(data), XModemLine::OK);
		ASSERT_TRUE(calc->WaitUntil([&] { return calc->Received().size() >= size_t(retry) + 1; }, 10s));
		EXPECT_EQ(Held(*calc), Padded(data, 128, 0x00));
		EXPECT_EQ(calc->Received().back().mode, sim::XModemMode::Checksum);
	}
	// The calculator notes a request once its last ACK is out, which may
	// be after the link has taken that ACK.
	ASSERT_TRUE(calc->WaitUntil([&] { return calc->Requests().size() >= 3; }, 10s));
	std::vector<sim::Request> requests = calc->Requests();
	ASSERT_EQ(requests.size(), 3u);
	EXPECT_EQ(requests[0].outcome, sim::Outcome::Failed);
	EXPECT_EQ(calc->Received()[0].mode, sim::XModemMode::Hp1k);
	EXPECT_EQ(requests[1].outcome, sim::Outcome::Done);
	EXPECT_EQ(requests[2].outcome, sim::Outcome::Done);
}

namespace {

struct Fault {
	const char* what;
	bool send;
	sim::Faults faults;
	XModemLine::Result result;
	unsigned speedup = 10;
	uint64_t freeBytes = 10'000'000;
	const char* name = kName;
};

void PrintTo(const Fault& row, std::ostream* out)
{
	*out << (row.send ? "SendFile, " : "RecvFile, ") << row.what;
}

sim::Faults Noise(Bytes noise)
{
	sim::Faults faults;
	faults.noise = std::move(noise);
	return faults;
}

sim::Faults AtBlock(int sim::Faults::*fault, int block, int cancelBytes = 1)
{
	sim::Faults faults;
	faults.*fault = block;
	faults.cancelBytes = cancelBytes;
	return faults;
}

sim::Faults SilentAfter(uint64_t bytes)
{
	sim::Faults faults;
	faults.silentAfter = bytes;
	return faults;
}

sim::Faults HangUpAfter(uint64_t bytes)
{
	sim::Faults faults;
	faults.hangUpAfter = bytes;
	return faults;
}

sim::Faults Refusing()
{
	sim::Faults faults;
	faults.refuseHp1k = true;
	return faults;
}

// 3,000 bytes: three 1K blocks. What the calculator sends before block 2
// ends: the command's ACK, then for a put its request and one ACK, for a get
// block 1 (1,028 bytes) and part of block 2.
constexpr uint64_t kIntoPutBlock2 = 1 + 1 + 1;
constexpr uint64_t kIntoGetBlock2 = 1 + 1028 + 500;

}  // namespace

struct FaultyTransfers : SimTransfers, ::testing::WithParamInterface<Fault> {};

TEST_P(FaultyTransfers, EndWithTheRightResult)
{
	const Fault& row = GetParam();
	Clock::SetSpeedup(row.speedup);
	Bytes data = blocks::Pattern(3000, 5);
	sim::Options options;
	options.rate = 0;
	options.faults = row.faults;
	auto calc = Start(options, data, row.freeBytes);

	auto start = std::chrono::steady_clock::now();
	Bytes got;
	XModemLine::Result result = row.send ? Send(data, row.name) : Receive(got, row.name);
	EXPECT_EQ(result, row.result);
	// Every cancel here is the calculator's own.
	EXPECT_EQ(link.CancelledByCalculator(), row.result == XModemLine::CANCELLED);
	// Bounded: even the slowest way out, twelve rounds of two time-outs,
	// stays far below this.
	EXPECT_LT(std::chrono::steady_clock::now() - start, 120s);
	if (row.result == XModemLine::OK) {
		if (row.send) {
			// In the calculator's own 1K mode, as it asks by default.
			EXPECT_EQ(Held(*calc), Padded(data, 1024, 0x00));
			EXPECT_EQ(calc->Received().back().mode, sim::XModemMode::Hp1k);
		} else {
			EXPECT_EQ(got, Padded(data, 1024, 0x00));
		}
	}
}

// The sender waits for each answer one time-out, which must outlast the
// calculator's own wait for a block's missing bytes (1 s): hence the smaller
// speedup there. Silence against the receiver costs it twelve rounds of two
// time-outs: hence the larger one.
INSTANTIATE_TEST_SUITE_P(Calculator, FaultyTransfers,
	::testing::Values(
		Fault{"noise before the answer", true, Noise({0x33, 0x7E}), XModemLine::OK},
		Fault{"noise before the answer", false, Noise({0x33, 0x7E}), XModemLine::OK},
		Fault{"block 2 damaged", true, AtBlock(&sim::Faults::damageBlock, 2), XModemLine::OK},
		Fault{"block 2 damaged", false, AtBlock(&sim::Faults::damageBlock, 2), XModemLine::OK},
		Fault{"block 2 misnumbered", true, AtBlock(&sim::Faults::wrongNumberBlock, 2), XModemLine::OK},
		Fault{"block 2 misnumbered", false, AtBlock(&sim::Faults::wrongNumberBlock, 2), XModemLine::OK},
		Fault{"bytes of block 2 lost", true, AtBlock(&sim::Faults::dropBlock, 2), XModemLine::OK, 4},
		Fault{"bytes of block 2 lost", false, AtBlock(&sim::Faults::dropBlock, 2), XModemLine::OK},
		Fault{"block 2 twice", true, AtBlock(&sim::Faults::repeatBlock, 2), XModemLine::OK},
		Fault{"block 2 twice", false, AtBlock(&sim::Faults::repeatBlock, 2), XModemLine::OK},
		Fault{"one CAN at block 2", true, AtBlock(&sim::Faults::cancelBlock, 2), XModemLine::CANCELLED},
		Fault{"one CAN at block 2", false, AtBlock(&sim::Faults::cancelBlock, 2), XModemLine::CANCELLED},
		Fault{"two CANs at block 2", true, AtBlock(&sim::Faults::cancelBlock, 2, 2), XModemLine::CANCELLED},
		Fault{"two CANs at block 2", false, AtBlock(&sim::Faults::cancelBlock, 2, 2), XModemLine::CANCELLED},
		Fault{"silent from the start", true, SilentAfter(0), XModemLine::NO_ANSWER},
		Fault{"silent from the start", false, SilentAfter(0), XModemLine::NO_ANSWER},
		Fault{"silent during block 2", true, SilentAfter(kIntoPutBlock2), XModemLine::NO_ANSWER},
		Fault{"silent during block 2", false, SilentAfter(kIntoGetBlock2), XModemLine::NO_ANSWER, 40},
		Fault{"hung up during block 2", true, HangUpAfter(kIntoPutBlock2), XModemLine::LINE_CLOSED},
		Fault{"hung up during block 2", false, HangUpAfter(kIntoGetBlock2), XModemLine::LINE_CLOSED, 40},
		// NOTES is replaced: its old 3,000 bytes count as free.
		Fault{"no room for the file", true, {}, XModemLine::CANCELLED, 10, 10},
		Fault{"a directory's name", true, {}, XModemLine::RETRIES_EXHAUSTED, 10, 10'000'000, "SUBDIR"},
		Fault{"every 'D' block refused", true, Refusing(), XModemLine::CANCELLED},
		Fault{"a name the calculator lacks", false, {}, XModemLine::RETRIES_EXHAUSTED, 10, 10'000'000, "NOSUCH"}));

// A stop that came before the put or the get (between two files of a job)
// asks the calculator nothing: there would be only a cancel to follow.
TEST_F(SimTransfers, AStopBeforeThePutOrTheGetSendsNothing)
{
	Bytes data = blocks::Pattern(300, 9);
	for (bool send : {true, false}) {
		SCOPED_TRACE(send ? "SendFile" : "RecvFile");
		Recorder reports;
		reports.Stop();
		link.Observe(&reports, reports.StopToken());
		sim::Options options;
		options.rate = 0;
		auto calc = Start(options, data);
		Bytes got;
		EXPECT_EQ(send ? Send(data) : Receive(got), XModemLine::CANCELLED);
		EXPECT_FALSE(link.CancelledByCalculator());
		EXPECT_TRUE(reports.Deltas().empty());
		// The next command is the first the calculator sees.
		link.Observe(nullptr);
		std::vector<DirEntry> listing;
		EXPECT_EQ(link.List(listing), XModemLine::OK);
		ASSERT_TRUE(calc->WaitUntil([&] { return !calc->Requests().empty(); }, 10s));
		std::vector<sim::Request> requests = calc->Requests();
		ASSERT_EQ(requests.size(), 1u);
		EXPECT_EQ(requests[0].letter, 'L');
		EXPECT_EQ(Held(*calc), data) << "the variable is as it was";
	}
}

// A calculator that falls silent in the middle of a transfer (held at block
// 2 until the computer says something) is given up on, and told so: it
// takes the CANs as the end of its transfer, and the next command is its
// own answer's, not a block's or the answer to one.
TEST_F(SimTransfers, ATransferGivenUpOnIsCancelledOnTheCalculatorToo)
{
	Clock::SetSpeedup(10);
	Bytes data = blocks::Pattern(5000, 8);
	for (bool send : {true, false}) {
		SCOPED_TRACE(send ? "SendFile" : "RecvFile");
		sim::Options options;
		options.rate = 0;
		// Only the computer's bytes end the hold.
		options.patience = 60s;
		options.faults.holdBlock = 2;
		auto calc = Start(options, data);
		Bytes got;
		EXPECT_EQ(send ? Send(data) : Receive(got), XModemLine::NO_ANSWER);
		ASSERT_TRUE(calc->WaitUntil([&] { return !calc->Requests().empty(); }, 30s));
		EXPECT_EQ(calc->Requests().back().outcome, sim::Outcome::Cancelled);
		std::vector<DirEntry> listing;
		EXPECT_EQ(link.List(listing), XModemLine::OK);
		EXPECT_NE(ListingText(listing).find(kName), std::string::npos) << ListingText(listing);
		std::vector<sim::Request> requests = calc->Requests();
		ASSERT_EQ(requests.size(), 2u);
		EXPECT_EQ(requests[1].letter, 'L');
		EXPECT_EQ(Held(*calc), data) << "the variable is as it was";
	}
}

TEST_F(SimTransfers, AbortStopsBothSidesMidTransfer)
{
	Clock::SetSpeedup(10);
	Bytes data = blocks::Pattern(5000, 8);
	for (bool send : {true, false}) {
		SCOPED_TRACE(send ? "SendFile" : "RecvFile");
		Recorder reports;
		reports.abortAt = 2;
		link.Observe(&reports, reports.StopToken());
		sim::Options options;
		options.rate = 0;
		auto calc = Start(options, data);
		Bytes got;
		EXPECT_EQ(send ? Send(data) : Receive(got), XModemLine::CANCELLED);
		EXPECT_EQ(reports.Deltas(), (std::vector<int32_t>{1024, 1024}));
		// The calculator takes the CANs as the end of the transfer, and the
		// next command is its own answer's at once.
		ASSERT_TRUE(calc->WaitUntil([&] { return !calc->Requests().empty(); }, 10s));
		EXPECT_EQ(calc->Requests().back().outcome, sim::Outcome::Cancelled);
		if (!send) {
			EXPECT_EQ(got, Bytes(data.begin(), data.begin() + 2048));
		}
		std::vector<DirEntry> listing;
		EXPECT_EQ(link.List(listing), XModemLine::OK);
		EXPECT_NE(ListingText(listing).find(kName), std::string::npos) << ListingText(listing);
		std::vector<sim::Request> requests = calc->Requests();
		ASSERT_EQ(requests.size(), 2u);
		EXPECT_EQ(requests[1].letter, 'L');
		EXPECT_EQ(requests[1].outcome, sim::Outcome::Done);
	}
}
