// The link against lrzsz, an XModem implementation of its own: rx receives
// what XSend sends, sx sends what XRecv receives. lrzsz gets its end of the
// line through socat's EXEC (a socket pair): on a bare pseudo-terminal rx
// flushes the terminal as it exits and throws its last ACK away.
#include "link/XModem.h"
#include "platform/SerialPort.h"
#include "platform/Stream.h"
#include "tests/link/Blocks.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

bool OnPath(const std::string& program)
{
	std::istringstream path(std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin");
	for (std::string dir; std::getline(path, dir, ':');) {
		if (!dir.empty() && ::access((dir + "/" + program).c_str(), X_OK) == 0)
			return true;
	}
	return false;
}

// socat joining a pseudo-terminal, reachable as <dir>/tty, to `command` run
// in `dir`; its own and lrzsz's complaints go to <dir>/log.
class Relay {
public:
	Relay(const std::string& dir, const std::string& command) : fDir(dir)
	{
		std::string pty = "PTY,link=" + dir + "/tty,raw,echo=0";
		std::string exec = "EXEC:" + command;
		std::string log = dir + "/log";
		fPid = ::fork();
		if (fPid == 0) {
			int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
			int nullFd = ::open("/dev/null", O_RDONLY);
			if (logFd < 0 || nullFd < 0 || ::chdir(dir.c_str()) != 0)
				::_exit(127);
			::dup2(nullFd, 0);
			::dup2(logFd, 1);
			::dup2(logFd, 2);
			// -t: after lrzsz ends, the last bytes still cross before the
			// terminal goes.
			::execlp("socat", "socat", "-t", "0.5", pty.c_str(), exec.c_str(), static_cast<char*>(nullptr));
			::_exit(127);
		}
	}
	~Relay()
	{
		if (fPid > 0 && !Wait(5s)) {
			::kill(fPid, SIGTERM);
			Wait(5s);
		}
	}

	std::string TtyPath() const { return fDir + "/tty"; }

	bool WaitForTty(std::chrono::milliseconds limit) const
	{
		auto end = std::chrono::steady_clock::now() + limit;
		while (std::chrono::steady_clock::now() < end) {
			if (std::filesystem::exists(TtyPath()))
				return true;
			std::this_thread::sleep_for(10ms);
		}
		return false;
	}

	// Waits for socat to end; true when it has.
	bool Wait(std::chrono::milliseconds limit)
	{
		auto end = std::chrono::steady_clock::now() + limit;
		while (fPid > 0) {
			int status = 0;
			pid_t done = ::waitpid(fPid, &status, WNOHANG);
			if (done == fPid || done < 0) {
				fPid = -1;
				break;
			}
			if (std::chrono::steady_clock::now() > end)
				return false;
			std::this_thread::sleep_for(10ms);
		}
		return true;
	}

	std::string Log() const
	{
		std::ifstream in(fDir + "/log");
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

private:
	std::string fDir;
	pid_t fPid = -1;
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
