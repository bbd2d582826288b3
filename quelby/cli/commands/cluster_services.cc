// Cluster service start, stop, restart and reboot.
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "pellix/server/common/services.rec.h"
#include "pellix/server/service/service.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_services.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/utils/printer.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {

namespace agent = ::pellix::server::common;
namespace svc = ::pellix::server::service;
using context::ExecutionContext;

record::Slice<int64_t> NodeIdSlice(const std::vector<int64_t>& v) {
  record::Slice<int64_t> s = record::Slice<int64_t>::Empty();
  for (int64_t x : v) s.push_back(x);
  return s;
}

// The service names of the command, repeated ones dropped.
std::vector<std::string> ServiceNames(ExecutionContext* ec) {
  return util::utils::RemoveDuplicateStrings(ec->GetStringSlice("service-names"));
}

// Fetches the cluster record; false (the error printed) when that fails.
bool FetchCluster(ExecutionContext* ec, std::optional<int64_t>* recordId) {
  auto [cluster, err] = ec->Ctx->QuelbyService->GetClusterInfo();
  if (err) {
    output::Error(ec, err->Message);
    return false;
  }
  *recordId = cluster ? cluster->Id : std::nullopt;
  return true;
}

// The given id, else the record's; none when neither is there (the error
// printed).
std::optional<int64_t> ResolveClusterId(ExecutionContext* ec, const std::optional<int64_t>& recordId) {
  if (auto id = ec->GetInt64Ptr("id")) return id;
  if (recordId) return recordId;
  output::Error(ec, "Cluster cannot be nil.");
  return std::nullopt;
}

// The node ids of the command; none when one repeats (the error printed).
std::optional<std::vector<int64_t>> NodeIds(ExecutionContext* ec) {
  std::vector<int64_t> ids = ec->GetInt64Slice("node-ids");
  if (util::utils::ContainsDuplicatesInt64(ids)) {
    std::string list = "[";
    for (size_t i = 0; i < ids.size(); ++i) list += (i ? " " : "") + std::to_string(ids[i]);
    output::Error(ec, "Node IDs:" + list + "] cannot contain duplicates.");
    return std::nullopt;
  }
  return ids;
}

template <class Resp>
void PrintAnswer(ExecutionContext* ec, const std::pair<record::Ptr<Resp>, adapter::MaybeError>& result) {
  if (result.second) {
    output::Error(ec, result.second->Message);
    return;
  }
  utils::HandleSuccessMessage(result.first ? result.first->Message : "", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

// The cluster and node ids of a restart or reboot request; false after a
// refusal (reported).
bool RestartTarget(ExecutionContext* ec, agent::ClusterRestartReq* req) {
  std::optional<int64_t> recordId;
  if (!FetchCluster(ec, &recordId)) return false;
  std::optional<int64_t> id = ResolveClusterId(ec, recordId);
  if (!id) return false;
  std::optional<std::vector<int64_t>> nodeIds = NodeIds(ec);
  if (!nodeIds) return false;
  req->ClusterId = *id;
  req->NodeIds = NodeIdSlice(*nodeIds);
  return true;
}

// Start and stop: the same steps, stop asking first in the shell.
template <class Req>
void StartOrStop(ExecutionContext* ec) {
  std::optional<int64_t> recordId;
  if (!FetchCluster(ec, &recordId)) return;
  std::vector<std::string> names = ServiceNames(ec);
  if (auto err = validateAdminStoppableServices(names)) {
    output::Error(ec, *err);
    return;
  }
  std::optional<int64_t> id = ResolveClusterId(ec, recordId);
  if (!id) return;
  Req req;
  req.ClusterId = *id;
  req.Services = ToSlice(names);
  context::ClientContext* ctx = ec->Ctx;
  if constexpr (std::is_same_v<Req, agent::ClusterStopReq>) {
    if (ctx->IsInteractiveMode && !utils::PromptForConfirmation(ctx->CmdLine, "stop cluster services")) return;
    PrintAnswer(ec, ctx->QuelbyService->ClusterStopServices(req));
  } else {
    PrintAnswer(ec, ctx->QuelbyService->ClusterStartServices(req));
  }
}

std::string Sentence(const std::string& a, const std::string& name, const std::string& b) {
  return a + " " + name + " " + b + "\n";
}

}  // namespace

std::optional<std::string> validateAdminStoppableServices(const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (svc::ValidateServiceName(name)) return Sentence("Invalid service", name, "specified.");
    if (!svc::CanAdminStopService(name)) return Sentence("Service", name, "cannot be started/stopped.");
  }
  return std::nullopt;
}

std::optional<std::string> validateAdminRestartableServices(const std::vector<std::string>& names, bool quick) {
  for (const std::string& name : names) {
    if (svc::ValidateServiceName(name)) return Sentence("Invalid service", name, "specified.");
    if (!svc::CanAdminRestartService(name)) return Sentence("Service", name, "cannot be restarted.");
    if (quick && !svc::IsCPlusPlusService(name))
      return Sentence("Service", name, "is not C++ and cannot be quick restarted.");
  }
  return std::nullopt;
}

void ClusterStartServices(ExecutionContext* ec) { StartOrStop<agent::ClusterStartReq>(ec); }

void ClusterStopServices(ExecutionContext* ec) { StartOrStop<agent::ClusterStopReq>(ec); }

void ClusterRestartServices(ExecutionContext* ec) {
  agent::ClusterRestartReq req;
  if (!RestartTarget(ec, &req)) return;
  std::vector<std::string> names = ServiceNames(ec);
  req.Services = ToSlice(names);
  req.Quick = ec->GetBool("quick-restart");
  req.Cancel = ec->GetBool("cancel");
  req.IgnoreDependentServices = ec->GetBool("ignore-dependent-services");
  if (auto err = validateAdminRestartableServices(names, req.Quick)) {
    output::Error(ec, *err);
    return;
  }
  PrintAnswer(ec, ec->Ctx->QuelbyService->ClusterRestartServices(req));
}

void ClusterReboot(ExecutionContext* ec) {
  agent::ClusterRestartReq req;
  if (!RestartTarget(ec, &req)) return;
  req.Cancel = ec->GetBool("cancel");
  // The node's operating system; a cancel names no service.
  if (!req.Cancel) req.Services = {"os"};
  PrintAnswer(ec, ec->Ctx->QuelbyService->ClusterRestartServices(req));
}

}  // namespace quelby::cli::commands
