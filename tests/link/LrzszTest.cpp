// The link against lrzsz, an XModem implementation of its own: rx receives
// what XSend sends, sx sends what XRecv receives. lrzsz gets its end of the
// line through socat's EXEC (a socket pair): on a bare pseudo-terminal rx
// flushes the terminal as it exits and throws its last ACK away.
#include "link/XModem.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "tests/link/TransferSupport.h"
#include "tests/support/SocatRelay.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// socat's own pseudo-terminal, reachable as <dir>/tty, joined to `command`.
class Relay : public SocatRelay {
public:
	Relay(const std::string& dir, const std::string& command)
		: SocatRelay(dir, "PTY,link=" + dir + "/tty,raw,echo=0", command), fTty(dir + "/tty")
	{
	}

	const std::string& TtyPath() const { return fTty; }

	bool WaitForTty(std::chrono::milliseconds limit) const
	{
		auto end = std::chrono::steady_clock::now() + limit;
		while (std::chrono::steady_clock::now() < end) {
			if (std::filesystem::exists(fTty))
				return true;
			std::this_thread::sleep_for(10ms);
		}
		return false;
	}

private:
	std::string fTty;
};

struct Lrzsz : ::testing::Test {
	void SetUp() override
	{
		if (!OnPath("socat") || !OnPath("rx") || !OnPath("sx"))
			GTEST_SKIP() << "lrzsz (rx, sx) and socat are needed as peers: apt-get install lrzsz socat";
		char pattern[] = "/tmp/quillon-lrzsz-XXXXXX";
		ASSERT_NE(::mkdtemp(pattern), nullptr);
		dir = pattern;
	}
	void TearDown() override
	{
		if (!dir.empty())
			std::filesystem::remove_all(dir);
	}

	Bytes ReadFile(const std::string& path)
	{
		std::ifstream in(path, std::ios::binary);
		return Bytes(std::istreambuf_iterator<char>(in), {});
	}

	std::string dir;
};

}  // namespace

TEST_F(Lrzsz, RxReceivesWhatXSendSends)
{
	struct Row {
		const char* command;
		size_t size;
		size_t block;  // the receiver keeps whole blocks
	} rows[] = {
		{"rx file", 1, 128},
		{"rx file", 130, 128},
		{"rx file", 5000, 128},
		{"rx -c file", 1, 1024},
		{"rx -c file", 1024, 1024},
		{"rx -c file", 40000, 1024},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.command) + ", " + std::to_string(row.size) + " bytes");
		std::filesystem::remove(dir + "/file");
		Bytes data = blocks::Pattern(row.size, uint8_t(row.size));
		Relay relay(dir, row.command);
		ASSERT_TRUE(relay.WaitForTty(5s)) << relay.Log();
		SerialPort port;
		ASSERT_EQ(port.Open(relay.TtyPath()), SerialError::None);
		XModem link(&port, nullptr);
		MemoryStream stream(data.data(), data.size());
		EXPECT_EQ(link.XSend(stream), XModem::OK) << relay.Log();
		port.Close();
		EXPECT_TRUE(relay.Wait(10s)) << relay.Log();

		Bytes expected = data;
		expected.resize((row.size + row.block - 1) / row.block * row.block, 0x00);
		EXPECT_EQ(ReadFile(dir + "/file"), expected) << relay.Log();
	}
}

TEST_F(Lrzsz, XRecvReceivesWhatSxSends)
{
	struct Row {
		const char* command;
		size_t size;
	} rows[] = {
		{"sx file", 1},
		{"sx file", 128},
		{"sx file", 3000},
		{"sx -k file", 1024},
		{"sx -k file", 1025},
		{"sx -k file", 40000},
	};
	for (const Row& row : rows) {
		SCOPED_TRACE(std::string(row.command) + ", " + std::to_string(row.size) + " bytes");
		Bytes data = blocks::Pattern(row.size, uint8_t(row.size + 1));
		{
			std::ofstream out(dir + "/file", std::ios::binary | std::ios::trunc);
			out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
		}
		Relay relay(dir, row.command);
		ASSERT_TRUE(relay.WaitForTty(5s)) << relay.Log();
		SerialPort port;
		ASSERT_EQ(port.Open(relay.TtyPath()), SerialError::None);
		XModem link(&port, nullptr);
		DynamicMemoryStream stream;
		EXPECT_EQ(link.XRecv(stream), XModem::OK) << relay.Log();
		port.Close();
		EXPECT_TRUE(relay.Wait(10s)) << relay.Log();

		// Every block is kept whole, sx's fill (CP/M's end-of-file byte)
		// included.
		const Bytes& got = stream.Data();
		ASSERT_GE(got.size(), data.size());
		EXPECT_EQ(got.size() % 128, 0u);
		EXPECT_LT(got.size() - data.size(), 1024u);
		EXPECT_TRUE(std::equal(data.begin(), data.end(), got.begin()));
		EXPECT_EQ(Bytes(got.begin() + long(data.size()), got.end()), Bytes(got.size() - data.size(), 0x1A));
	}
}
