// SPDX-License-Identifier: GPL-3.0-or-later
// The jobs with a progress window, over a run's state (jobs/JobState.h):
// sending files, receiving variables, a look at variables, backup and
// restore, and the ROM upgrade. Their inputs and outcomes are the ones the
// front ends give Jobs (jobs/JobTypes.h).
#pragma once

#include "jobs/BackupJobs.h"
#include "jobs/JobTypes.h"
#include "jobs/ObjectJobs.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct JobState;

namespace TransferJobs {

JobTypes::SendOutcome Send(JobState& state, const JobTypes::SendInput& input);
Outcome Receive(JobState& state, const JobTypes::ReceiveInput& input);
// `show` is handed each listing read, as ReadDir's is.
JobTypes::StoreTextOutcome StoreText(JobState& state, const JobTypes::StoreTextInput& input,
	const std::function<void(const JobTypes::Listing&)>& show);
Outcome Look(JobState& state, const std::vector<DirEntry>& items,
	const ObjectJobs::LookShow& show);
Outcome UpgradeROM(JobState& state, const std::string& path);
Outcome Backup(JobState& state, const BackupJobs::BackupInput& input);
Outcome Restore(JobState& state, const BackupJobs::RestoreInput& input, bool readAfter);
Outcome Sync(JobState& state, const BackupJobs::SyncInput& input);

}  // namespace TransferJobs
