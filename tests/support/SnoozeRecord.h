// SPDX-License-Identifier: GPL-3.0-or-later
// The pauses the program asked for while one of these lived, in order: what
// a pause test checks its upper side against, since a pause measured on the
// wall only grows on a busy machine, and a second pause behind the first
// would hide in that growth.
#pragma once

#include "platform/Clock.h"

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

namespace apptest {

class SnoozeRecord {
public:
	SnoozeRecord()
	{
		Clock::WatchSnoozes([this](Clock::Duration d) {
			std::lock_guard<std::mutex> lock(fLock);
			fAsked.push_back(d);
		});
	}
	~SnoozeRecord() { Clock::WatchSnoozes({}); }
	SnoozeRecord(const SnoozeRecord&) = delete;
	SnoozeRecord& operator=(const SnoozeRecord&) = delete;

	// In milliseconds, as the pauses are written.
	std::vector<long long> Milliseconds() const
	{
		std::lock_guard<std::mutex> lock(fLock);
		std::vector<long long> asked;
		for (Clock::Duration d : fAsked)
			asked.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
		return asked;
	}

private:
	mutable std::mutex fLock;
	std::vector<Clock::Duration> fAsked;
};

}  // namespace apptest
