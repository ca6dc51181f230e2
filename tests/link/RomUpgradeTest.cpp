// SPDX-License-Identifier: GPL-3.0-or-later
// The ROM upload against a calculator in terminal mode: the virtual
// calculator at 9600 bps for the upload itself, and a calculator scripted on
// a real pseudo-terminal for requests that arrive slowly, cut short or
// damaged, a silent or noisy line, and the user's abort while the link waits.
#include "link/PartFile.h"
#include "link/Timing.h"
#include "link/XModemLine.h"
#include "platform/Clock.h"
#include "platform/Message.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "sim/VirtualCalculator.h"
#include "tests/support/FlashRom.h"
#include "tests/support/ProgressRecorder.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// The link's pauses and its 10 s time-out twenty times faster: a part costs
// about a third of a second, the port gives up after half a second.
constexpr unsigned kSpeedup = 20;

const Bytes kAnnouncement{0x02, 0xB8, 0x03, 0x00};

// The calculator's request for a part: the head of a get command.
Bytes Request(std::string_view name)
{
	Bytes request{'G', 0x00, uint8_t(name.size())};
	uint8_t sum = 0;
	for (char c : name) {
		request.push_back(uint8_t(c));
		sum = uint8_t(sum + uint8_t(c));
	}
	request.push_back(sum);
	request.push_back(0x00);
	return request;
}

// The link's time to give up on a silent calculator, as the test sees it:
// before the first request, and before every later one.
std::chrono::milliseconds FirstRequestWait()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Scaled(Timing::kFirstRequestWait));
}

std::chrono::milliseconds RequestWait()
{
	return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::Scaled(Timing::kRequestWait));
}

const std::string kFirstWaitLabel = "Choose the system download on the calculator; it erases its flash first";

// The progress events but the per-block ones, as "what field": "total"
// and "current" for the counters' sizes, "label", "trail" and "count" for
// the current label, its trail and the total's trail.
std::vector<std::string> Labels(ProgressRecorder& recorder)
{
	std::vector<std::string> labels;
	for (const Xfer::Event& event : recorder.Posted()) {
		if (const auto* total = std::get_if<Xfer::TotalSize>(&event))
			labels.push_back("total " + std::to_string(total->size));
		else if (const auto* current = std::get_if<Xfer::CurrentSize>(&event))
			labels.push_back("current " + std::to_string(current->size));
		else if (const auto* label = std::get_if<Xfer::CurrentLabel>(&event))
			labels.push_back("label " + label->text);
		else if (const auto* trail = std::get_if<Xfer::CurrentTrail>(&event))
			labels.push_back("trail " + trail->text);
		else if (const auto* count = std::get_if<Xfer::TotalTrail>(&event))
			labels.push_back("count " + count->text);
	}
	return labels;
}

struct Upgrade : ::testing::Test {
	void SetUp() override
	{
		Clock::SetSpeedup(kSpeedup);
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	}
	void TearDown() override
	{
		Clock::SetSpeedup(1);
	}

	XModemLine::Result Run(const Bytes& image)
	{
		MemoryStream file(static_cast<const void*>(image.data()), image.size());
		return link.UpgradeROM(file);
	}

	// The calculator's side of one part in checksum mode: asks with NAK,
	// takes every block and acknowledges it, then the EOT. The data comes
	// back with the sender's zero fill.
	Bytes ReceivePart()
	{
		Bytes data;
		pty.Send({XModemLine::NAK});
		for (;;) {
			Bytes header = pty.Receive(1);
			if (header.empty()) {
				ADD_FAILURE() << "the link stopped in the middle of a part";
				return data;
			}
			if (header[0] == XModemLine::EOT) {
				pty.Send({XModemLine::ACK});
				return data;
			}
			Bytes rest = pty.Receive(131);
			EXPECT_EQ(header[0], XModemLine::SOH);
			EXPECT_EQ(rest.size(), 131u);
			if (rest.size() != 131)
				return data;
			data.insert(data.end(), rest.begin() + 2, rest.begin() + 130);
			pty.Send({XModemLine::ACK});
		}
	}

	PtyPair pty;
	SerialPort port;
	ProgressRecorder recorder;
	XModemLine link{&port, &recorder, recorder.StopToken()};
};

Bytes Padded(Bytes data)
{
	data.resize((data.size() + 127) / 128 * 128, 0);
	return data;
}

}  // namespace

TEST_F(Upgrade, BadFileWritesNothing)
{
	Bytes damaged = RomFile(2, {RomPart("BOOT", RomData(10, 1))});
	Bytes wire;
	Peer calc([&] { wire = pty.ReceiveAll(300ms); });
	EXPECT_EQ(Run(damaged), XModemLine::BAD_FLASH_FILE);
	calc.Join();
	EXPECT_EQ(wire, Bytes{});
	EXPECT_TRUE(recorder.Posted().empty());
}

TEST_F(Upgrade, FileWithoutPartsOnlyAnnounces)
{
	// At the link's own pace: a wait for a request would take a minute or
	// more, far past any delay of a busy machine.
	Clock::SetSpeedup(1);
	Bytes wire;
	Peer calc([&] { wire = pty.ReceiveAll(300ms); });
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(Run(RomFile(0, {})), XModemLine::OK);
	EXPECT_LT(std::chrono::steady_clock::now() - start, RequestWait() / 2)
		<< "no request is awaited";
	calc.Join();
	EXPECT_EQ(wire, kAnnouncement);
	EXPECT_EQ(Labels(recorder), std::vector<std::string>{"total 0"});
}

// Requests the link must turn down, each ending the upload at once with
// nothing sent in reply.
TEST_F(Upgrade, RequestsThatEndTheUpload)
{
	Bytes request = Request("BOOT");
	struct Row {
		const char* what;
		Bytes request;
		XModemLine::Result result;
	} rows[] = {
		{"name length 0x80", {'G', 0x00, 0x80, 'B', 'O', 'O', 'T'}, XModemLine::UNKNOWN_PART},
		{"name length 0xFF", {'G', 0x00, 0xFF}, XModemLine::UNKNOWN_PART},
		{"name of another part", Request("ROM"), XModemLine::UNKNOWN_PART},
		{"name cut short", Bytes(request.begin(), request.begin() + 5), XModemLine::NO_ANSWER},
		{"only the 'G'", {'G'}, XModemLine::NO_ANSWER},
	};
	Bytes image = RomFile(1, {RomPart("BOOT", RomData(10, 1))});
	for (const Row& row : rows) {
		Bytes wire;
		Peer calc([&] {
			wire = pty.Receive(4);
			pty.Send(row.request);
			Bytes reply = pty.ReceiveAll(300ms);
			wire.insert(wire.end(), reply.begin(), reply.end());
		});
		EXPECT_EQ(Run(image), row.result) << row.what;
		calc.Join();
		EXPECT_EQ(wire, kAnnouncement) << row.what << ": nothing after the announcement";
	}
	EXPECT_EQ(recorder.Posted().size(), 2 * std::size(rows))
		<< "only the totals and the first wait's label were posted";
}

// A calculator at a low speed: the name trickles in long after the pause
// that follows the 'G'.
TEST_F(Upgrade, NameThatArrivesSlowly)
{
	Bytes data = RomData(200, 5);
	Bytes image = RomFile(2, {RomPart("BOOT", RomData(10, 1)), RomPart("ROM1", data)});
	Bytes received;
	Peer calc([&] {
		pty.Receive(4);
		Bytes request = Request("ROM1");
		pty.Send({request[0]});
		// Each gap is longer than the pause after the 'G' and well inside
		// the port's time-out.
		std::this_thread::sleep_for(2 * Clock::Scaled(Timing::kBeforeRequestName));
		pty.SendSlowly(Bytes(request.begin() + 1, request.end()), 1,
			std::chrono::duration_cast<std::chrono::milliseconds>(
				Clock::Scaled(Timing::kBeforeRequestName)));
		EXPECT_EQ(pty.Receive(1), Bytes{XModemLine::ACK});
		received = ReceivePart();
		pty.Send(Request("BOOT"));
		pty.Receive(1);
		ReceivePart();
	});
	EXPECT_EQ(Run(image), XModemLine::OK);
	calc.Join();
	EXPECT_EQ(received, Padded(data));
}

// A request ends in the checksum of the name. On a real port it may come
// after the input has been cleared for the part (a USB adapter hands bytes
// over late); left on the line it would be the first byte of the part's
// handshake, and a checksum that happens to be NAK, 'D' or 'C' would start
// the part before the calculator listens. It is taken right behind the name.
TEST_F(Upgrade, TheRequestsChecksumIsNotTakenForTheCalculatorsChoice)
{
	// A slow rate gives the checksum a wide margin to come in: a few
	// character times at 300 bps.
	ASSERT_EQ(port.SetDataRate(kBps300), SerialError::None);
	for (const char* name : {"SYSTEM0", "LIB49", "ROMU"}) {
		SCOPED_TRACE(name);
		Bytes data = RomData(150, 7);
		Bytes image = RomFile(1, {RomPart(name, data)});
		Bytes request = Request(name);
		request.pop_back();  // no zero after the checksum here
		uint8_t checksum = request.back();
		ASSERT_TRUE(checksum == XModemLine::NAK || checksum == XModemLine::HP_1K_REQUEST || checksum == XModemLine::CRC_REQUEST);
		Bytes early, received;
		Peer calc([&] {
			pty.Receive(4);
			// The name's last byte once the link waits for it, the
			// checksum a moment later.
			pty.Send(Bytes(request.begin(), request.end() - 2));
			std::this_thread::sleep_for(2 * Clock::Scaled(Timing::kBeforeRequestName));
			pty.Send({request[request.size() - 2]});
			std::this_thread::sleep_for(10ms);
			pty.Send({checksum});
			EXPECT_EQ(pty.Receive(1), Bytes{XModemLine::ACK});
			// The calculator gets ready; nothing may come before it asks.
			early = pty.ReceiveAll(std::chrono::duration_cast<std::chrono::milliseconds>(
				3 * Clock::Scaled(Timing::kBeforePart)));
			received = ReceivePart();
		});
		EXPECT_EQ(Run(image), XModemLine::OK);
		calc.Join();
		EXPECT_EQ(early, Bytes{}) << "sent before the calculator asked";
		EXPECT_EQ(received, Padded(data));
	}
}

// A line that is never quiet but never carries a request is given up on
// like a silent one, after the first wait's bound.
TEST_F(Upgrade, NoisyCalculatorThatNeverAsks)
{
	// Far faster: the link gives up after a little over a second.
	Clock::SetSpeedup(500);
	const Bytes noise{'g', 0x00, XModemLine::NAK, 'C', 0xFF};
	Bytes image = RomFile(1, {RomPart("BOOT", RomData(10, 1))});
	std::atomic<bool> done{false};
	Bytes wire;
	Peer calc([&] {
		wire = pty.Receive(4);
		while (!done) {
			pty.Send(noise);
			std::this_thread::sleep_for(20ms);
		}
		Bytes reply = pty.ReceiveAll(100ms);
		wire.insert(wire.end(), reply.begin(), reply.end());
	});
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(Run(image), XModemLine::NO_ANSWER);
	auto waited = std::chrono::steady_clock::now() - start;
	done = true;
	calc.Join();
	EXPECT_GE(waited, FirstRequestWait());
	EXPECT_LT(waited, 3 * FirstRequestWait());
	EXPECT_EQ(wire, kAnnouncement);
}

// Before the first request a person acts on the calculator: the progress
// window says so, and the link waits far longer than for the later
// requests, which keep their own bound.
TEST_F(Upgrade, FirstWaitIsForAPersonLaterOnesKeepTheirBound)
{
	// The first wait six seconds, the later ones 1.2 s; the port's
	// time-out, 0.1 s, still leaves the part's exchange ample room.
	Clock::SetSpeedup(100);
	ASSERT_GT(FirstRequestWait(), 2 * RequestWait());
	Bytes data = RomData(100, 3);
	Bytes image = RomFile(2, {RomPart("BOOT", data), RomPart("ROM", RomData(10, 4))});
	Bytes received;
	std::chrono::steady_clock::time_point partDone;
	Peer calc([&] {
		pty.Receive(4);
		// Longer than any later wait would allow.
		std::this_thread::sleep_for(3 * RequestWait());
		pty.Send(Request("BOOT"));
		pty.Receive(1);
		received = ReceivePart();
		partDone = std::chrono::steady_clock::now();
		// Silent from here on.
	});
	EXPECT_EQ(Run(image), XModemLine::NO_ANSWER);
	auto waited = std::chrono::steady_clock::now() - partDone;
	calc.Join();
	EXPECT_EQ(received, Padded(data));
	EXPECT_GE(waited, RequestWait());
	EXPECT_LT(waited, 3 * RequestWait());
	EXPECT_EQ(Labels(recorder), (std::vector<std::string>{"total 110", "label " + kFirstWaitLabel,
		"label Waiting...", "current 100", "trail BOOT", "count 1 of 2"}));
}

// The progress window's Abort while the calculator says nothing, before its
// first request or a later one: the CANs, and the upload ends long before
// the link would give up by itself.
TEST_F(Upgrade, AbortWhileWaitingForARequest)
{
	for (bool first : {true, false}) {
		SCOPED_TRACE(first ? "the first request" : "a later request");
		// A stop of its own for each round.
		ProgressRecorder recorder;
		link.Observe(&recorder, recorder.StopToken());
		Bytes image = RomFile(2, {RomPart("BOOT", RomData(10, 1)), RomPart("ROM", RomData(10, 2))});
		Bytes wire;
		Peer calc([&] {
			wire = pty.Receive(4);
			if (!first) {
				pty.Send(Request("BOOT"));
				pty.Receive(1);
				ReceivePart();
			}
			// Silent now, as while erasing; the user gives up.
			std::this_thread::sleep_for(RequestWait() / 10);
			recorder.Stop();
			Bytes reply = pty.ReceiveAll(300ms);
			wire.insert(wire.end(), reply.begin(), reply.end());
		});
		auto start = std::chrono::steady_clock::now();
		EXPECT_EQ(Run(image), XModemLine::CANCELLED);
		EXPECT_LT(std::chrono::steady_clock::now() - start, RequestWait() / 2);
		calc.Join();
		Bytes expected = kAnnouncement;
		expected.insert(expected.end(), XModemLine::CANCEL_COUNT, XModemLine::CAN);
		EXPECT_EQ(wire, expected);
	}
}

// The stop in the middle of a part: after the block in hand, one sequence
// of CANs, and what the calculator still sends is taken off the line.
TEST_F(Upgrade, AStopDuringAPartSendsOneCancelAndDrainsTheLine)
{
	struct StopAtFirstBlock : ProgressRecorder {
		void BlockMoved(int32_t bytes) override
		{
			ProgressRecorder::BlockMoved(bytes);
			Stop();
		}
	} stopping;
	link.Observe(&stopping, stopping.StopToken());
	Bytes image = RomFile(1, {RomPart("BOOT", RomData(300, 1))});
	Bytes afterBlock;
	Peer calc([&] {
		pty.Receive(kAnnouncement.size());
		pty.Send(Request("BOOT"));
		pty.Receive(1);
		pty.Send({XModemLine::NAK});
		pty.Receive(132);
		// The acknowledgement and, as a calculator that goes on, more.
		pty.Send({XModemLine::ACK, XModemLine::NAK, XModemLine::NAK});
		afterBlock = pty.ReceiveAll(300ms);
	});
	EXPECT_EQ(Run(image), XModemLine::CANCELLED);
	calc.Join();
	EXPECT_EQ(afterBlock, Bytes(XModemLine::CANCEL_COUNT, XModemLine::CAN));
	uint8_t left;
	EXPECT_EQ(port.Read(&left, 1, 100ms).count, 0u) << "the line is drained";
}

namespace {

// Slower than the scripted tests: a block takes 0.14 s to cross at 9600
// bps, and the link's wait for its acknowledgement (the port's time-out)
// must stay well above that under load.
constexpr unsigned kLineSpeedup = 10;

struct UpgradeCase {
	const char* what;
	std::vector<std::string> asked;  // what the calculator asks for, in order
	Bytes noise;                     // sent before every request
};

// Names the row in the test's name and in failures.
void PrintTo(const UpgradeCase& row, std::ostream* out)
{
	*out << row.what;
}

const UpgradeCase kUpgradeCases[] = {
	{"FileOrder", {"BOOT", "ROM", "CONF"}, {}},
	{"ReverseOrder", {"CONF", "ROM", "BOOT"}, {}},
	{"OneAskedTwice", {"ROM", "BOOT", "ROM"}, {}},
	{"NoiseBeforeEachRequest", {"BOOT", "ROM", "CONF"}, {'g', 0x00, XModemLine::NAK, 'C', 0xFF, 'x'}},
};

struct UpgradeOnCalculator : ::testing::Test {
	void SetUp() override
	{
		Clock::SetSpeedup(kLineSpeedup);
	}
	void TearDown() override
	{
		if (calc != nullptr)
			calc->Stop();
		Clock::SetSpeedup(1);
	}

	// A calculator in terminal mode that asks for `asked`; in checksum mode
	// unless told otherwise, so that a part of a few hundred bytes crosses
	// in a fraction of a second.
	void Start(std::vector<std::string> asked, sim::Faults faults = {}, sim::Ask ask = sim::Ask::Checksum)
	{
		sim::Options options;
		options.rate = 9600;
		options.mode = sim::Mode::Terminal;
		options.ask = ask;
		options.parts = std::move(asked);
		options.faults = std::move(faults);
		calc = std::make_unique<sim::VirtualCalculator>(options);
		std::string failure;
		ASSERT_TRUE(calc->Start(&failure)) << failure;
		ASSERT_EQ(port.Open(calc->SlavePath()), SerialError::None);
		ASSERT_EQ(port.SetDataRate(kBps9600), SerialError::None);
	}

	XModemLine::Result Run(const Bytes& image)
	{
		MemoryStream file(static_cast<const void*>(image.data()), image.size());
		return link.UpgradeROM(file);
	}

	SerialPort port;
	ProgressRecorder recorder;
	XModemLine link{&port, &recorder, recorder.StopToken()};
	std::unique_ptr<sim::VirtualCalculator> calc;
};

struct UpgradeServesParts : UpgradeOnCalculator, ::testing::WithParamInterface<UpgradeCase> {};

const std::vector<RomRecord>& ThreeParts()
{
	static const std::vector<RomRecord> parts = {
		RomPart("BOOT", RomData(200, 1)),
		RomPart("ROM", RomData(300, 2)),
		RomPart("CONF", RomData(130, 3)),
	};
	return parts;
}

const RomRecord& PartNamed(const std::string& name)
{
	for (const RomRecord& part : ThreeParts()) {
		if (part.name == ToBytes(name))
			return part;
	}
	throw std::logic_error("no part " + name);
}

}  // namespace

TEST_P(UpgradeServesParts, EachAsTheCalculatorAsks)
{
	const UpgradeCase& row = GetParam();
	sim::Faults faults;
	faults.noise = row.noise;
	faults.noiseReplies = -1;
	Start(row.asked, faults);
	Bytes image = RomFile(3, ThreeParts());

	EXPECT_EQ(Run(image), XModemLine::OK);
	EXPECT_TRUE(calc->WaitUntil([&] { return calc->TerminalDone(); }, 2000ms));

	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), row.asked.size());
	std::vector<std::string> expected = {"total 630", "label " + kFirstWaitLabel};
	for (size_t k = 0; k < row.asked.size(); k++) {
		const RomRecord& part = PartNamed(row.asked[k]);
		EXPECT_EQ(received[k].name, row.asked[k]);
		EXPECT_EQ(received[k].outcome, sim::Outcome::Done) << row.asked[k];
		// Whole blocks: the part's bytes, then the sender's zero fill.
		EXPECT_EQ(received[k].data, Padded(part.data)) << row.asked[k];
		expected.insert(expected.end(), {"label Waiting...", "current " + std::to_string(part.size),
			"trail " + row.asked[k], "count " + std::to_string(k + 1) + " of 3"});
	}
	EXPECT_EQ(Labels(recorder), expected);

	Bytes wire = calc->TranscriptBytes(sim::Direction::ToCalculator);
	ASSERT_GE(wire.size(), 5u);
	EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 4), kAnnouncement);
	EXPECT_EQ(wire[4], XModemLine::ACK) << "the first request is acknowledged";
}

INSTANTIATE_TEST_SUITE_P(Calculator, UpgradeServesParts, ::testing::ValuesIn(kUpgradeCases),
	[](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.what); });

// As a real calculator asks, with 'D', every part goes in its own 1K mode,
// among them parts whose names' checksums (the last byte of their requests)
// are NAK, 'D' and 'C'.
TEST_F(UpgradeOnCalculator, PartsGoInTheCalculatorsOwn1K)
{
	const std::vector<RomRecord> parts = {
		RomPart("BOOT", RomData(1500, 1)),
		RomPart("SYSTEM0", RomData(300, 2)),
		RomPart("LIB49", RomData(1024, 3)),
		RomPart("ROMU", RomData(10, 4)),
	};
	auto checksum = [](const Bytes& name) {
		uint8_t sum = 0;
		for (uint8_t byte : name)
			sum = uint8_t(sum + byte);
		return sum;
	};
	ASSERT_EQ(checksum(parts[1].name), XModemLine::NAK);
	ASSERT_EQ(checksum(parts[2].name), XModemLine::HP_1K_REQUEST);
	ASSERT_EQ(checksum(parts[3].name), XModemLine::CRC_REQUEST);

	Start({"BOOT", "SYSTEM0", "LIB49", "ROMU"}, {}, sim::Ask::Hp1k);
	EXPECT_EQ(Run(RomFile(4, parts)), XModemLine::OK);
	EXPECT_TRUE(calc->WaitUntil([&] { return calc->TerminalDone(); }, 2000ms));

	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), parts.size());
	size_t blocks = 0;
	for (size_t k = 0; k < parts.size(); k++) {
		const RomRecord& part = parts[k];
		EXPECT_EQ(received[k].outcome, sim::Outcome::Done) << received[k].name;
		EXPECT_EQ(received[k].mode, sim::XModemMode::Hp1k) << received[k].name;
		Bytes whole = part.data;
		whole.resize((whole.size() + 1023) / 1024 * 1024, 0);
		EXPECT_EQ(received[k].data, whole) << received[k].name;
		blocks += whole.size() / 1024;
	}
	// The announcement, then per part its ACK, its blocks once each and the
	// EOT: no block went out before the calculator asked for it.
	EXPECT_EQ(calc->TranscriptBytes(sim::Direction::ToCalculator).size(), 4 + parts.size() * 2 + blocks * 1029);
}

TEST_F(UpgradeOnCalculator, RequestInOtherLetterCase)
{
	Start({"boot"});
	EXPECT_EQ(Run(RomFile(3, ThreeParts())), XModemLine::UNKNOWN_PART);
	EXPECT_EQ(calc->TranscriptBytes(sim::Direction::ToCalculator), kAnnouncement)
		<< "nothing is sent in reply";
	EXPECT_TRUE(calc->Received().empty());
}

TEST_F(UpgradeOnCalculator, CancelDuringAPartEndsTheUpload)
{
	sim::Faults faults;
	faults.cancelBlock = 2;
	Start({"ROM", "BOOT", "CONF"}, faults);
	EXPECT_EQ(Run(RomFile(3, ThreeParts())), XModemLine::CANCELLED);
	// Whatever the calculator does next, the link answers nothing more.
	std::this_thread::sleep_for(300ms);
	Bytes wire = calc->TranscriptBytes(sim::Direction::ToCalculator);
	std::this_thread::sleep_for(4 * Clock::Scaled(Timing::kAfterPart));
	EXPECT_EQ(calc->TranscriptBytes(sim::Direction::ToCalculator), wire);
	ASSERT_FALSE(wire.empty());
	EXPECT_EQ(wire.back(), XModemLine::ACK) << "the CAN is acknowledged";
	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), 1u);
	EXPECT_EQ(received[0].outcome, sim::Outcome::Cancelled);
}

TEST_F(UpgradeOnCalculator, SilentCalculatorIsGivenUpOn)
{
	// The link gives up after a little over a second; no block crosses.
	Clock::SetSpeedup(500);
	sim::Faults faults;
	faults.silentAfter = 0;
	Start({"BOOT"}, faults);
	auto start = std::chrono::steady_clock::now();
	EXPECT_EQ(Run(RomFile(3, ThreeParts())), XModemLine::NO_ANSWER);
	auto waited = std::chrono::steady_clock::now() - start;
	EXPECT_GE(waited, FirstRequestWait());
	EXPECT_LT(waited, 3 * FirstRequestWait());
	EXPECT_EQ(calc->TranscriptBytes(sim::Direction::ToCalculator), kAnnouncement);
}

TEST(DemoDevice, TheTerminalModeCalculatorTakesTheDemoFile)
{
	// What a newcomer tries without a calculator: the "simulator-rom" port
	// and the file quillon-sim --write-demo-rom writes.
	Clock::SetSpeedup(kLineSpeedup);
	sim::RegisterTerminalSimulatorDevice();
	Bytes image = sim::DemoRom();
	{
		SerialPort port;
		ASSERT_EQ(port.Open(sim::kTerminalDeviceName), SerialError::None);
		ASSERT_EQ(port.SetDataRate(kBps9600), SerialError::None);
		XModemLine link{&port, nullptr};
		MemoryStream file(static_cast<const void*>(image.data()), image.size());
		EXPECT_EQ(link.UpgradeROM(file), XModemLine::OK);
	}
	std::shared_ptr<sim::VirtualCalculator> calc = sim::SimulatorInstance(sim::kTerminalDeviceName);
	ASSERT_NE(calc, nullptr);
	EXPECT_TRUE(calc->WaitUntil([&] { return calc->TerminalDone(); }, 5000ms));

	MemoryStream again(static_cast<const void*>(image.data()), image.size());
	XModemLine reader{nullptr, nullptr};
	std::vector<std::unique_ptr<PartFile>> parts;
	long total = 0;
	ASSERT_EQ(reader.UnpackFlash(again, &parts, &total), XModemLine::OK);
	std::vector<sim::Transfer> received = calc->Received();
	ASSERT_EQ(received.size(), parts.size());
	for (size_t k = 0; k < parts.size(); k++) {
		EXPECT_EQ(received[k].name, parts[k]->fName);
		EXPECT_EQ(received[k].outcome, sim::Outcome::Done) << parts[k]->fName;
		EXPECT_EQ(received[k].mode, sim::XModemMode::Hp1k) << parts[k]->fName;
		Bytes data(parts[k]->fData.get(), parts[k]->fData.get() + parts[k]->fSize);
		ASSERT_GE(received[k].data.size(), data.size());
		EXPECT_EQ(Bytes(received[k].data.begin(), received[k].data.begin() + long(data.size())), data)
			<< parts[k]->fName;
	}
	sim::UnregisterTerminalSimulatorDevice();
	Clock::SetSpeedup(1);
}
