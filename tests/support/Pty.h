// SPDX-License-Identifier: GPL-3.0-or-later
// A pseudo-terminal pair for tests: the program opens the slave through the
// real serial layer, the test plays the calculator on the master.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(std::string_view text);

class PtyPair {
public:
	PtyPair();
	~PtyPair();
	PtyPair(const PtyPair&) = delete;
	PtyPair& operator=(const PtyPair&) = delete;

	const std::string& SlavePath() const { return fSlavePath; }
	int Master() const { return fMaster; }

	// Master side, as the calculator.
	void Send(const Bytes& bytes);
	// Sends in pieces of `piece` bytes with `gap` between them.
	void SendSlowly(const Bytes& bytes, size_t piece, std::chrono::milliseconds gap);
	// Reads until `count` bytes came or nothing more came for `quiet`.
	Bytes Receive(size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(2000));
	// Everything that arrives until the line is quiet for `quiet`.
	Bytes ReceiveAll(std::chrono::milliseconds quiet);
	// How many bytes the slave side holds unread: what the master sent
	// that has crossed to the program's side of the line.
	size_t Waiting() const;
	// Closes the master, as a cable pulled or an adapter gone: the
	// program's writes to the slave fail from then on.
	void HangUp();

private:
	int fMaster = -1;
	int fSlave = -1;  // kept open so the line stays up between the program's opens
	std::string fSlavePath;
};

// Runs the calculator's part of an exchange on its own thread; joins when
// it goes out of scope.
class Peer {
public:
	explicit Peer(std::function<void()> script) : fThread(std::move(script)) {}
	~Peer() { Join(); }
	void Join()
	{
		if (fThread.joinable())
			fThread.join();
	}

private:
	std::thread fThread;
};
