// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Clock.h"
#include "platform/SerialPort.h"
#include "tests/support/DeviceHolder.h"
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(SerialPort, DeviceNames)
{
	struct Row {
		const char* name;
		const char* path;
	} rows[] = {
		{"serial1", "/dev/ttyS0"},
		{"serial4", "/dev/ttyS3"},
		{"ttyUSB0", "/dev/ttyUSB0"},
		{"/dev/pts/7", "/dev/pts/7"},
		{"serial0", "/dev/serial0"},
		{"serialx", "/dev/serialx"},
	};
	for (const Row& row : rows)
		EXPECT_EQ(SerialPort::DevicePath(row.name), row.path) << row.name;
}

TEST(SerialPort, AUsbCalculatorIsNamedFromItsIds)
{
	// What the system reports of a device: its description and, for a USB
	// device, the vendor and product ids.
	struct Row {
		const char* description;
		std::optional<SerialPort::UsbId> usb;
		const char* shown;
	} rows[] = {
		{"", SerialPort::UsbId{0x03F0, 0x0121}, "HP 49g+/50g calculator (USB)"},
		{"USB Serial", SerialPort::UsbId{0x03F0, 0x0121}, "HP 49g+/50g calculator (USB)"},
		{"FT232R USB UART", SerialPort::UsbId{0x0403, 0x6001}, "FT232R USB UART"},
		{"other HP device", SerialPort::UsbId{0x03F0, 0x0122}, "other HP device"},
		{"ttyS0", std::nullopt, "ttyS0"},
		{"", std::nullopt, ""},
	};
	for (const Row& row : rows)
		EXPECT_EQ(SerialPort::Describe(row.description, row.usb), row.shown) << row.description;
}

TEST(SerialPort, OpenFailuresKeepTheSystemsReason)
{
	SerialPort port;
	EXPECT_EQ(port.Open("/dev/quillon-no-such-device"), SerialError::NotFound);
	EXPECT_FALSE(port.IsOpen());
	EXPECT_EQ(port.ErrorText(), "No such file or directory");

	EXPECT_EQ(port.Open("/dev/null"), SerialError::NotATerminal);
	EXPECT_FALSE(port.IsOpen());

	PtyPair pty;
	SerialPort first, second;
	ASSERT_EQ(first.Open(pty.SlavePath()), SerialError::None);
	EXPECT_EQ(second.Open(pty.SlavePath()), SerialError::Busy) << "one program at a time";
	EXPECT_FALSE(second.ErrorText().empty());
	// Who holds it: this very process, through `first`.
	std::string name;
	std::getline(std::ifstream("/proc/self/comm"), name);
	EXPECT_EQ(second.Holders(), (std::vector<PortHolder>{{name, int(::getpid())}}));

	SerialPort closed;
	EXPECT_EQ(closed.Read(nullptr, 1).count, 0u) << "a closed port reads nothing";
	EXPECT_EQ(closed.Read(nullptr, 1).error, SerialError::NotOpen);
	EXPECT_EQ(closed.Write("x", 1).count, 0u) << "nor writes";
	EXPECT_EQ(closed.Write("x", 1).error, SerialError::NotOpen);
}

TEST(SerialPort, AnOpenPortIsTheDevicesAlone)
{
	// A program that opens the device without locking it is kept out while
	// the port is open (but for root, whom the system lets in anyway).
	PtyPair pty;
	auto exclusive = [&] {
		int fd = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
		int flag = -1;
		if (fd >= 0) {
			EXPECT_EQ(::ioctl(fd, TIOCGEXCL, &flag), 0) << std::strerror(errno);
			::close(fd);
		} else {
			EXPECT_EQ(errno, EBUSY);
			flag = 1;
		}
		return flag;
	};
	EXPECT_EQ(exclusive(), 0);
	{
		SerialPort port;
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
		EXPECT_EQ(exclusive(), 1);
		port.Close();
		EXPECT_EQ(exclusive(), 0) << "given back on close";
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	}
	EXPECT_EQ(exclusive(), 0) << "given back when the port goes";
}

TEST(SerialPort, TheOtherProgramsThatHoldAnOpenPortAreNamed)
{
	// This process holds the pseudo-terminal too (the test's side of it),
	// and so does a copy that keeps its master: neither takes the bytes
	// meant for the port, so neither is named.
	PtyPair pty;
	DeviceHolder otherEnd(pty.SlavePath(), DeviceHolder::Kind::OtherEnd);
	SerialPort port;
	ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	EXPECT_EQ(port.OtherHolders(), std::vector<PortHolder>{});

	// A reader that took no lock opened it first: the open succeeds, and
	// the reader is named with its process.
	port.Close();
	{
		DeviceHolder reader(pty.SlavePath(), DeviceHolder::Kind::Reader);
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None) << "nothing tells the system it is taken";
		EXPECT_EQ(port.OtherHolders(), (std::vector<PortHolder>{{"sleep", reader.Pid()}}));
	}
	EXPECT_EQ(port.OtherHolders(), std::vector<PortHolder>{}) << "looked for anew each time";

	SerialPort closed;
	EXPECT_EQ(closed.OtherHolders(), std::vector<PortHolder>{});
}

namespace {

// Whether `count` bytes the master sent have crossed to the port's side,
// however long a busy machine takes to carry them (bounded).
bool Crossed(const PtyPair& pty, size_t count)
{
	auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	while (pty.Waiting() < count && std::chrono::steady_clock::now() < deadline)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	return pty.Waiting() >= count;
}

}  // namespace

TEST(SerialPort, ReadsWhatIsThereAndTimesOut)
{
	Clock::SetSpeedup(1);
	PtyPair pty;
	SerialPort port;
	ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	port.SetTimeout(200ms);

	uint8_t buffer[16];
	auto start = std::chrono::steady_clock::now();
	SerialResult silent = port.Read(buffer, sizeof buffer);
	EXPECT_EQ(silent.count, 0u);
	EXPECT_EQ(silent.error, SerialError::None) << "a time-out is no failure";
	EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);

	pty.Send(ToBytes("abc"));
	ASSERT_TRUE(Crossed(pty, 3));
	SerialResult got = port.Read(buffer, sizeof buffer);
	EXPECT_GE(got.count, 1u);
	EXPECT_LE(got.count, 3u);
	EXPECT_EQ(got.error, SerialError::None);

	SerialResult written = port.Write("hello", 5);
	EXPECT_EQ(written.count, 5u);
	EXPECT_EQ(written.error, SerialError::None);
	EXPECT_EQ(pty.Receive(5), ToBytes("hello"));

	pty.Send(ToBytes("stale"));
	ASSERT_TRUE(Crossed(pty, 5));
	port.ClearInput();
	EXPECT_EQ(port.Read(buffer, sizeof buffer).count, 0u) << "cleared input is gone";
}

TEST(SerialPort, ReadFullyWaitsThroughEachSilence)
{
	Clock::SetSpeedup(1);
	PtyPair pty;
	SerialPort port;
	ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	port.SetTimeout(300ms);

	Bytes reply(40);
	for (size_t i = 0; i < reply.size(); i++)
		reply[i] = uint8_t(i);
	// 40 bytes spread over about a second: longer than one time-out, but no
	// single gap is.
	Peer peer([&] { pty.SendSlowly(reply, 4, 100ms); });
	Bytes got(40);
	EXPECT_EQ(ReadFully(port, got.data(), got.size()).count, 40u);
	EXPECT_EQ(got, reply);
	peer.Join();

	pty.Send(ToBytes("ab"));
	SerialResult cut = ReadFully(port, got.data(), 5);
	EXPECT_EQ(cut.count, 2u) << "stops after one silent time-out";
	EXPECT_EQ(cut.error, SerialError::None);
}

// A line gone is told apart from a silent one: its reads fail at once with
// HungUp (the time-out is long enough to stall the test if they waited),
// ReadFully hands on why it stopped, and writes fail.
TEST(SerialPort, AHungUpLineFailsWhereASilentOneTimesOut)
{
	PtyPair pty;
	SerialPort port;
	ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	port.SetTimeout(60s);
	uint8_t buffer[4];
	pty.Send(ToBytes("ab"));
	ASSERT_EQ(ReadFully(port, buffer, 2).count, 2u);
	pty.HangUp();

	SerialResult cut = ReadFully(port, buffer, sizeof buffer);
	EXPECT_EQ(cut.count, 0u);
	EXPECT_EQ(cut.error, SerialError::HungUp);
	SerialResult read = port.Read(buffer, sizeof buffer);
	EXPECT_EQ(read.count, 0u);
	EXPECT_EQ(read.error, SerialError::HungUp);
	SerialResult written = port.Write("hello", 5);
	EXPECT_LT(written.count, 5u);
	EXPECT_EQ(written.error, SerialError::HungUp) << "a write finds the line closed as a read does";
}

TEST(SerialPort, ProvidedDevicesAreListedAndOpened)
{
	PtyPair pty;
	SerialPort::RegisterDevice({"testdevice", "A test line"}, [&](std::string&) { return pty.SlavePath(); });
	SerialPort::RegisterDevice({"brokendevice", ""}, [](std::string& failure) {
		failure = "no line today";
		return std::string();
	});

	bool listed = false;
	for (const SerialDevice& device : SerialPort::ListDevices())
		listed |= device.name == "testdevice" && device.description == "A test line";
	EXPECT_TRUE(listed);

	SerialPort port;
	ASSERT_EQ(port.Open("testdevice"), SerialError::None);
	EXPECT_EQ(port.Name(), "testdevice");
	EXPECT_EQ(port.Write("x", 1).count, 1u);
	EXPECT_EQ(pty.Receive(1), ToBytes("x"));

	SerialPort broken;
	EXPECT_NE(broken.Open("brokendevice"), SerialError::None);
	EXPECT_EQ(broken.ErrorText(), "no line today");

	SerialPort::UnregisterDevice("testdevice");
	SerialPort::UnregisterDevice("brokendevice");
}

TEST(SerialPort, RatesAndMoves)
{
	PtyPair pty;
	SerialPort port;
	ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
	for (DataRate rate : {kBps1200, kBps2400, kBps4800, kBps9600}) {
		EXPECT_EQ(port.SetDataRate(rate), SerialError::None);
		EXPECT_EQ(port.GetDataRate(), rate);
	}
	EXPECT_EQ(port.SetDataRate(kBps31250), SerialError::BadRate);
	EXPECT_EQ(port.GetDataRate(), kBps9600);
	EXPECT_EQ(BitsPerSecond(kBps2400), 2400);

	SerialPort moved = std::move(port);
	EXPECT_TRUE(moved.IsOpen());
	EXPECT_FALSE(port.IsOpen());
}

namespace {

bool SameSettings(const struct termios& a, const struct termios& b)
{
	return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag
		&& a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0
		&& cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

}  // namespace

TEST(SerialPort, ClosingPutsBackTheSettingsOpenFound)
{
	PtyPair pty;
	// Another program's view of the line, with settings of its own that the
	// port changes: a cooked line at 2400 bps.
	int observer = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
	ASSERT_GE(observer, 0);
	struct termios found;
	ASSERT_EQ(::tcgetattr(observer, &found), 0);
	found.c_lflag |= ICANON | ECHO;
	cfsetispeed(&found, B2400);
	cfsetospeed(&found, B2400);
	ASSERT_EQ(::tcsetattr(observer, TCSANOW, &found), 0);
	ASSERT_EQ(::tcgetattr(observer, &found), 0);

	struct Way {
		const char* what;
		std::function<void(SerialPort&)> close;
	} ways[] = {
		{"Close", [](SerialPort& port) { port.Close(); }},
		{"the destructor", [](SerialPort& port) { SerialPort gone = std::move(port); }},
		{"a change of rate, then Close", [](SerialPort& port) {
			 EXPECT_EQ(port.SetDataRate(kBps1200), SerialError::None);
			 port.Close();
		 }},
		{"opening another device", [](SerialPort& port) {
			 PtyPair other;
			 EXPECT_EQ(port.Open(other.SlavePath()), SerialError::None);
		 }},
	};
	for (const Way& way : ways) {
		SCOPED_TRACE(way.what);
		SerialPort port;
		ASSERT_EQ(port.Open(pty.SlavePath()), SerialError::None);
		struct termios open;
		ASSERT_EQ(::tcgetattr(observer, &open), 0);
		EXPECT_FALSE(SameSettings(open, found)) << "the port sets the line up its own way";
		way.close(port);
		struct termios after;
		ASSERT_EQ(::tcgetattr(observer, &after), 0);
		EXPECT_TRUE(SameSettings(after, found));
	}
	::close(observer);
}
