// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs called directly, as a front end calls them, with the desktop
// program's front end (its words, buttons and progress windows, recorded) as
// their dialogue, against the virtual calculator on a pseudo-terminal. What
// the dispatcher adds (the selection, the panels, the order of questions) is
// tests/desktop's business; here a test hands the job its input itself.
#pragma once

#include "jobs/Jobs.h"
#include "platform/Clock.h"
#include "sim/VirtualCalculator.h"
#include "tests/support/RecordingFrontEnd.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace apptest {

using Kind = RecordingFrontEnd::Kind;

class JobTest : public ::testing::Test {
protected:
	void SetUp() override;
	void TearDown() override;

	void StartCalculator(sim::Options options = {});
	// The jobs on the calculator's port at 9600 bps, as the dispatcher opens
	// it.
	void StartJobs();
	// The rows of the current directory, read now, in the order the main
	// list shows them (by name), as a selection hands them over: those of
	// the names as the calculator spells them, all of them for none. A
	// missing name fails the test.
	std::vector<DirEntry> Rows(const std::vector<std::string>& names = {});
	// The outcome told as the dispatcher tells it, at the job's end, and the
	// directory read again when the job says so.
	void Tell(const Outcome& outcome);
	// Waits until the calculator's line is quiet: it notes an exchange once
	// its last byte is out, which may be a moment after the job has read it.
	void Quiet();
	// "L", "M", "E:UPDIR", "P:NAME" ... for each command the calculator took.
	std::vector<std::string> RequestWords() const;
	std::vector<sim::Request> Requests() const { return calc->Requests(); }

	TempDir files;
	std::unique_ptr<sim::VirtualCalculator> calc;
	RecordingFrontEnd fe;
	std::unique_ptr<Jobs> jobs;
};

}  // namespace apptest
