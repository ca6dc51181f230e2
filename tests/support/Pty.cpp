// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/Pty.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

Bytes ToBytes(std::string_view text)
{
	return Bytes(text.begin(), text.end());
}

PtyPair::PtyPair()
{
	fMaster = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
	if (fMaster < 0 || ::grantpt(fMaster) != 0 || ::unlockpt(fMaster) != 0) {
		ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
		return;
	}
	fSlavePath = ::ptsname(fMaster);
	fSlave = ::open(fSlavePath.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
	struct termios tio;
	// Raw from the start: no echo of what the calculator sends.
	if (fSlave >= 0 && ::tcgetattr(fSlave, &tio) == 0) {
		::cfmakeraw(&tio);
		::tcsetattr(fSlave, TCSANOW, &tio);
	}
}

PtyPair::~PtyPair()
{
	if (fSlave >= 0)
		::close(fSlave);
	if (fMaster >= 0)
		::close(fMaster);
}

size_t PtyPair::Waiting() const
{
	int count = 0;
	return ioctl(fSlave, FIONREAD, &count) == 0 && count > 0 ? size_t(count) : 0;
}

void PtyPair::HangUp()
{
	if (fMaster >= 0)
		::close(fMaster);
	fMaster = -1;
}

void PtyPair::Send(const Bytes& bytes)
{
	size_t done = 0;
	while (done < bytes.size()) {
		ssize_t result = ::write(fMaster, bytes.data() + done, bytes.size() - done);
		if (result < 0 && errno == EINTR)
			continue;
		if (result <= 0) {
			ADD_FAILURE() << "pty write failed: " << std::strerror(errno);
			return;
		}
		done += size_t(result);
	}
}

void PtyPair::SendSlowly(const Bytes& bytes, size_t piece, std::chrono::milliseconds gap)
{
	for (size_t at = 0; at < bytes.size(); at += piece) {
		if (at > 0)
			std::this_thread::sleep_for(gap);
		size_t end = std::min(bytes.size(), at + piece);
		Send(Bytes(bytes.begin() + long(at), bytes.begin() + long(end)));
	}
}

Bytes PtyPair::Receive(size_t count, std::chrono::milliseconds quiet)
{
	Bytes received;
	uint8_t buffer[4096];
	while (received.size() < count) {
		struct pollfd entry = {fMaster, POLLIN, 0};
		int ready = ::poll(&entry, 1, int(quiet.count()));
		if (ready < 0 && errno == EINTR)
			continue;
		if (ready <= 0)
			break;
		ssize_t result = ::read(fMaster, buffer, std::min(sizeof buffer, count - received.size()));
		if (result < 0 && errno == EINTR)
			continue;
		if (result <= 0)
			break;
		received.insert(received.end(), buffer, buffer + result);
	}
	return received;
}

Bytes PtyPair::ReceiveAll(std::chrono::milliseconds quiet)
{
	return Receive(SIZE_MAX, quiet);
}
