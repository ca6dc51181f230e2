// SPDX-License-Identifier: GPL-3.0-or-later
// The directory jobs over a run's state (jobs/JobState.h); their inputs and
// outcomes are the ones the front ends give Jobs (jobs/JobTypes.h).
#pragma once

#include "jobs/JobTypes.h"

#include <functional>
#include <string>

struct JobState;

namespace DirectoryJobs {

JobTypes::Listing ReadDir(JobState& state, const std::function<void(const JobTypes::Listing&)>& show);
Outcome EnterDir(JobState& state, const DirEntry& item);
Outcome ParentDir(JobState& state);
Outcome Delete(JobState& state, const JobTypes::DeleteInput& input);
JobTypes::ExecuteOutcome Execute(JobState& state, const std::string& command, bool readAfter);

}  // namespace DirectoryJobs
