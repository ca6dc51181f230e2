// SPDX-License-Identifier: GPL-3.0-or-later
// What a virtual calculator holds while it runs, shared between its serving
// thread and the accessors tests call from theirs.
#pragma once

#include "sim/Line.h"
#include "sim/VirtualCalculator.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

struct CalculatorState {
	std::unique_ptr<Line> line;
	std::thread thread;
	std::atomic<bool> running{false};

	mutable std::mutex lock;  // guards what follows
	Memory memory;
	bool inServer = true;
	bool terminalDone = false;
	std::vector<Request> requests;
	std::vector<std::string> executed;
	// The stack: objects (names among them), and the flags RCLF recalled
	// (kept as the display mode they hold). The last is level 1.
	struct Value {
		Object object;
		bool flags = false;
		std::string displayMode;
	};
	std::vector<Value> stack;
	std::vector<std::string> errors;
	// Texts the calculator knows the object of: each it decompiled or
	// compiled, so compiling a text again gives the same bytes.
	std::vector<Object> knownTexts;
	// Every object the calculator has held (not directories): where a put's
	// bytes end (see ReceivedObject).
	std::vector<Object> sized;
	void RememberSizes(const Object& directory)
	{
		for (const Object& entry : directory.entries) {
			if (entry.IsDirectory())
				RememberSizes(entry);
			else
				sized.push_back(entry);
		}
	}
	std::vector<Transfer> received;
	std::vector<Transfer> sent;
	std::vector<KermitNote> packets;
	Faults faults;
	int noiseLeft = 0;
	// Kermit mode: silentAfter and hangUpAfter wait for the computer's next
	// packet to start counting.
	bool limitsPending = false;
	// Quoted names and directory entries seen since the faults were set.
	int quotedSeen = 0;
	int entersSeen = 0;
	// Host commands seen since the faults were set (Kermit mode), and
	// whether an I packet was answered since (for silentAfterInit).
	int hostCommandsSeen = 0;
	bool initAnswered = false;
	// XModem transfers begun since the faults were set, the times one
	// waited at holdBlock, and whether the test let it go.
	int transfersBegun = 0;
	int holds = 0;
	bool released = false;
	std::function<void()> onHold;

	Faults CurrentFaults() const
	{
		std::lock_guard guard(lock);
		return faults;
	}
	// The number of the transfer that begins, since the faults were set.
	int BeginTransfer()
	{
		std::lock_guard guard(lock);
		return ++transfersBegun;
	}
	// At block `block` of transfer `transfer`: waits there as holdBlock
	// says, until the computer has sent a byte, the test released it or
	// `patience` passed; true when it waited.
	bool HoldAt(int transfer, int block, std::chrono::milliseconds patience)
	{
		std::function<void()> hook;
		{
			std::lock_guard guard(lock);
			if (faults.holdBlock == 0 || faults.holdBlock != block || faults.holdTransfer != transfer)
				return false;
			holds++;
			hook = onHold;
		}
		if (hook)
			hook();
		auto deadline = Line::Clock::now() + patience;
		for (;;) {
			{
				std::lock_guard guard(lock);
				if (released)
					return true;
			}
			auto now = Line::Clock::now();
			if (now >= deadline || line->WaitForInput(std::min(deadline, now + std::chrono::milliseconds(10))))
				return true;
		}
	}
	void Record(Request request)
	{
		std::lock_guard guard(lock);
		requests.push_back(std::move(request));
	}
};

// The object a text compiles to, for the texts sim/README.md lists; nullopt
// for anything else (a syntax error).
std::optional<Object> CompileText(std::string_view text);
// 12, -12, 1.5, .5, 1.E-3: a number as the parser reads one, an exact
// integer without a point or an exponent, else a real; nullopt for a text
// that is no number.
std::optional<Kind> NumberKind(std::string_view text);
// Texts for the default memory's objects that have none yet.
void GiveDemoTexts(Object& directory);

// Runs the calculator of `options` on the state's line until it closes.
void Serve(const Options& options, CalculatorState& state);

}  // namespace sim
