// The protection-job entity: cancelling the latest run of a protection job
// while it is still going.
#include "morvane/master/base/enums.pb.h"
#include "morvane/master/base/master.pb.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/entity_table.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/protection_runs.rec.h"
#include "quelby/server/data/public/protection_jobs.rec.h"
#include "util/record/text.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
using server::utils::CommandError;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;
namespace pub = server::data::public_;
namespace data = server::data;

namespace {

constexpr char kNoActiveRun[] = "No active protection run found";

// The id of the job named name, or the error to print.
std::pair<int64_t, std::optional<CommandError>> getProtectionJobByName(const ExecutionContext* ec,
                                                                       const std::string& name) {
  pub::ProtectionJobQueryParams query;
  query.Names = {name};
  auto [jobs, err] = ec->Ctx->QuelbyService->ListProtectionJobs(&query);
  if (err) return {0, err};
  if (jobs.empty())
    return {0, MakeCommandError(record::GoSprintf("Protection Job having name %q does not exist.", {name}),
                                ErrorCode::kServerError)};
  const pub::ProtectionJob& job = jobs[0];
  const auto& got = job.ProtectionJobRequestBody.Name;
  if (got && *got != name)
    return {0, MakeCommandError(record::GoSprintf("Incorrect Protection Job returned from the server. Requested: %q "
                                                  "Returned: %q",
                                                  {name, *got}),
                                ErrorCode::kServerError)};
  return {job.Id.value_or(0), std::nullopt};
}

// The run id of the job's latest run when it has neither finished nor been
// cancelled; otherwise the error to print.
std::pair<int64_t, std::optional<CommandError>> getActiveProtectionJobRunId(const ExecutionContext* ec,
                                                                            int64_t jobId) {
  data::BackupJobRunParams query;
  query.Id = jobId;
  query.NumRuns = 1;
  auto [wrappers, err] = ec->Ctx->QuelbyService->ListProtectionJobRuns(&query);
  if (err) return {0, err};
  if (!wrappers.empty() && wrappers[0].BackupJobRuns && wrappers[0].BackupJobRuns->protection_runs_size() > 0) {
    const auto& run = wrappers[0].BackupJobRuns->protection_runs(0);
    if (run.has_backup_run() && run.backup_run().has_base() && run.backup_run().base().has_status()) {
      const auto& base = run.backup_run().base();
      if (base.status() != tarvex::morvane::master::kFinished && base.status() != tarvex::morvane::master::kCancelled)
        return {base.job_instance_id(), std::nullopt};
    }
  }
  return {0, MakeCommandError(kNoActiveRun, ErrorCode::kServerError)};
}

void CancelProtectionJob(ExecutionContext* ec) {
  auto* ctx = ec->Ctx;
  std::optional<int64_t> id = ec->GetInt64Ptr("id");
  std::optional<std::string> name = ec->GetStringPtr("name");
  int64_t jobId = 0;
  if (id) {
    jobId = *id;
  } else {
    auto [found, err] = getProtectionJobByName(ec, name.value_or(""));
    if (err) return output::Error(ec, err->Message);
    jobId = found;
  }
  auto [runId, err] = getActiveProtectionJobRunId(ec, jobId);
  if (err) return output::Error(ec, err->Message);

  pub::CancelProtectionJobRunParam param;
  param.JobId = jobId;
  param.JobRunId = runId;
  auto [ok, cancelErr] = ctx->QuelbyService->CancelProtectionJobRun(&param);
  (void)ok;
  if (cancelErr) return output::Error(ec, cancelErr->Message);
  std::string done = id ? record::GoSprintf("Run for Job with Id: %d is being canceled.", {*id})
                        : record::GoSprintf("Run for Job with Name: %q is being canceled.", {*name});
  utils::HandleSuccessMessage(done, ctx->PrintFormat, ctx->CmdLine);
}

using T = context::ParamType;
using R = context::RuleType;

constexpr ParamRow kCancelParams[] = {
    {"id", T::KInt64, 0, "", "Id of the job."},
    {"name", T::KString, 0, "", "Name of the job."},
};
constexpr RuleRow kCancelRules[] = {{R::KExactlyOne, "id,name", ""}};
constexpr OpRow kProtectionJobOps[] = {
    {"", "cancel", "", false, "To cancel a running protection job.", CancelProtectionJob, kCancelParams,
     kCancelRules},
};
constexpr EntityTable kProtectionJobEntity = {"protection-job", "", "To run any Protection Job related operations.",
                                              false, kProtectionJobOps};

}  // namespace

context::Entity RegisterProtectionJobCommands() { return BuildEntity(kProtectionJobEntity); }

}  // namespace quelby::cli::commands
