// What the cancel command of a protection job reads from the run listing.
#pragma once

#include <cstdint>
#include <optional>

#include "quelby/server/data/protection_runs.rec.h"

namespace quelby::server::data {

// The job instance id of the active run: the first run of the first element,
// when its status is set and is neither kFinished nor kCancelled. An absent
// status counts as not active (its default is not applied).
std::optional<int64_t> ActiveRunInstanceId(const record::Slice<BackupJobRunsWrapper>& runs);

}  // namespace quelby::server::data
