// Patches of the nodes' base operating system.
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/apps.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/records/baseos_patch.rec.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"

namespace quelby::cli::commands {

namespace baseos = ::quelby::restApi::v2::urlparams::operations::baseos_patch_management;
namespace v2 = ::quelby::restApi::v2::models;
using context::ExecutionContext;

namespace {

// Runs the baseos-patch operations against the service and reports their outcome. Four of the
// executors fill a request from the command's parameters with FillRecord and send it, while the
// list takes no parameters. The two queries print their reply through Print, which fixes the
// entity name passed to Show; the three changing operations end in Started.
template <class T, class... R>
void Print(ExecutionContext* ec, const T& value, const Template<R...>& templateText) {
  output::Show(ec, "baseos-patch", value, templateText);
}

// The service call is an argument of this function, so it has already returned when the error is
// tested. The message appears only if Failed reports none.
void Started(ExecutionContext* ec, const server::utils::MaybeError& err, const char* message) {
  if (output::Failed(ec, err)) return;
  output::Success(ec, message);
}

}  // namespace

void GetBaseosPatchLog(ExecutionContext* ec) {
  baseos::GetBaseosPatchLogURL url;
  context::FillRecord(ec, &url);
  auto [log, err] = output::Service(ec)->GetBaseosPatchLog(url);
  if (output::Failed(ec, err)) return;
  Print(ec, output::ValueOf(log), KBaseosPatchLogTemplate);
}

void GetBaseosPatchList(ExecutionContext* ec) {
  auto [list, err] = output::Service(ec)->GetBaseosPatchList(baseos::GetBaseosPatchListURL{});
  if (output::Failed(ec, err)) return;
  PatchListResponse response;
  // A reply without a list leaves Patches empty, and the template is still printed with that empty
  // response.
  if (list) response.Patches = *list;
  Print(ec, response, KBaseosPatchListTemplate);
}

void DownloadBaseosPatch(ExecutionContext* ec) {
  v2::DownloadBaseosPatchRequest req;
  context::FillRecord(ec, &req);
  Started(ec, output::Service(ec)->DownloadBaseosPatch(req), "Base OS patch download started.");
}

void ApplyBaseosPatch(ExecutionContext* ec) {
  v2::ApplyBaseosPatchRequest req;
  context::FillRecord(ec, &req);
  Started(ec, output::Service(ec)->ApplyBaseosPatch(req), "Base OS patch application started.");
}

void RemoveBaseosPatch(ExecutionContext* ec) {
  v2::RemoveBaseosPatchRequest req;
  context::FillRecord(ec, &req);
  Started(ec, output::Service(ec)->RemoveBaseosPatch(req), "Patch removed successfully.");
}

}  // namespace quelby::cli::commands
