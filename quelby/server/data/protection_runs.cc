/*
 * Walks from the first wrapper to the base record of its first run and gives up with nullopt at
 * the first missing step.
 */
#include "quelby/server/data/protection_runs.h"

#include "morvane/master/base/enums.pb.h"
#include "morvane/master/base/master.pb.h"

namespace quelby::server::data {

std::optional<int64_t> ActiveRunInstanceId(const record::Slice<BackupJobRunsWrapper>& runs) {
  if (runs.empty() || !runs[0].BackupJobRuns) return std::nullopt;
  const auto& job = *runs[0].BackupJobRuns;
  if (job.protection_runs_size() == 0) return std::nullopt;
  const auto& base = job.protection_runs(0).backup_run().base();
  // An unset status would read as its default, so presence is tested before the value.
  if (!base.has_status()) return std::nullopt;
  const int status = base.status();
  if (status == tarvex::morvane::master::kFinished || status == tarvex::morvane::master::kCancelled)
    return std::nullopt;
  return base.job_instance_id();
}

}  // namespace quelby::server::data
