// SPDX-License-Identifier: GPL-3.0-or-later
// Programs as text files, both ways (TextJobs.cpp says how), over a run's
// state: the steps the receive and send jobs take for a text.
#pragma once

#include "jobs/JobTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct JobState;

namespace TextJobs {

// Each selected variable received as its calculator text.
Outcome ReceiveTexts(JobState& state, const JobTypes::ReceiveInput& input);

// The calculator's own text of `item` (what →STR makes of it), in the
// calculator's characters, received into memory under a progress window
// of its own; nullopt after the problem is told. `stopped`: the person
// aborted, or the line cannot go on.
std::optional<std::string> TextForLook(JobState& state, const DirEntry& item, bool& stopped);

// Whether the files that are texts go compiled; the question asked once
// when it is the person's to answer and one of the files is a text;
// nullopt when the person cancelled the send. `asked` keeps an answer
// given now.
std::optional<bool> CompileTexts(JobState& state, const JobTypes::SendInput& input, std::optional<bool>& asked);
bool StartsAsText(const std::string& path);
// A text file read and converted for the calculator; nullopt (after the
// problem is told) when it cannot be, and nothing is sent.
std::optional<std::vector<uint8_t>> PrepareText(JobState& state, const std::string& path,
	const std::string& shownName);
// The same for a text in hand, in UTF-8 as such a file holds it.
std::optional<std::vector<uint8_t>> PrepareTextOf(JobState& state, const std::string& text,
	const std::string& shownName);
// The string sent under a temporary name and compiled into `name`. When
// the calculator cannot compile it, its own message ("Invalid Syntax", its
// bytes) goes into `calculatorMessage` where given, as well as into the
// problem told.
JobStatus SendText(JobState& state, const std::vector<uint8_t>& stringFile, const std::string& name,
	const std::string& shownName, std::optional<std::string>* calculatorMessage = nullptr);

}  // namespace TextJobs
