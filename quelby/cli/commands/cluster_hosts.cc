// The cluster hosts file. The node agent keeps one versioned list; every
// write names the version it replaces plus one, so a write based on a stale
// read is refused there.
#include <optional>
#include <string>
#include <vector>

#include "pellix/server/common/hosts.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/utils/hosts.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
using pellix::server::common::ClusterGetHostsFileResp;
using pellix::server::common::ClusterUploadHostsFileReq;
using util::utils::EtcHostEntry;
using util::utils::HostsList;

namespace {

constexpr char kHostsNotInitialized[] = "Hosts info has not been initialized on this cluster. Please wait for a while .";

HostsList ToList(const record::Slice<EtcHostEntry>& s) { return HostsList(s.begin(), s.end()); }

// The cluster's list; none after the failure has been printed.
std::optional<ClusterGetHostsFileResp> CheckClusterHostsInfo(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterHostsFile();
  if (err) {
    output::Error(ec, err->Message);
    return std::nullopt;
  }
  ClusterGetHostsFileResp r = resp ? *resp : ClusterGetHostsFileResp{};
  if (r.Version == -1) {
    output::Error(ec, kHostsNotInitialized);
    return std::nullopt;
  }
  return r;
}

// Sends the list as the version after fetched; prints message, or the
// agent's own when message is empty.
void UpdateClusterHosts(ExecutionContext* ec, const std::string& message, bool validate, const HostsList& hosts,
                        int64_t version) {
  ClusterUploadHostsFileReq req;
  req.Hosts = record::Slice<EtcHostEntry>::Empty();
  for (const auto& h : hosts) req.Hosts.push_back(h);
  req.Validate = validate;
  req.Version = version;
  auto [resp, err] = ec->Ctx->QuelbyService->UploadClusterHostsFile(req);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  utils::HandleSuccessMessage(message.empty() && resp ? resp->Message : message, ec->Ctx->PrintFormat,
                              ec->Ctx->CmdLine);
}

}  // namespace

void UploadClusterHostsFile(ExecutionContext* ec) {
  auto [hosts, perr] = util::utils::ParseHostsFile(ec->GetString("file-path"), /*skipDefaults=*/false);
  if (perr) {
    output::Error(ec, perr.Message());
    return;
  }
  auto current = CheckClusterHostsInfo(ec);
  if (!current) return;
  UpdateClusterHosts(ec, "", true, hosts, current->Version + 1);
}

void GetClusterHostsFile(ExecutionContext* ec) {
  auto current = CheckClusterHostsInfo(ec);
  if (!current) return;
  output::Show(ec, "cluster", *current, KGetHostsTemplate);
}

void ClearClusterHostsFile(ExecutionContext* ec) {
  auto current = CheckClusterHostsInfo(ec);
  if (!current) return;
  UpdateClusterHosts(ec, "Successfully cleared hosts info on cluster.", false, {}, current->Version + 1);
}

void AddClusterHostEntry(ExecutionContext* ec) {
  // The address count is checked before anything is sent.
  std::vector<std::string> ips = ec->GetStringSlice("host-ip");
  if (ips.size() > 1) {
    output::Error(ec, "Can only accept one host IP.");
    return;
  }
  if (ips.empty()) {
    output::Error(ec, "A host IP is required.");
    return;
  }
  auto current = CheckClusterHostsInfo(ec);
  if (!current) return;
  EtcHostEntry entry;
  entry.IP = ips[0];
  for (const auto& n : ec->GetStringSlice("host-domain-name")) entry.DomainNames.push_back(n);
  entry.Description = ec->GetString("description");
  auto [hosts, err] = util::utils::AddHostEntry(entry, ToList(current->Hosts));
  if (err) {
    output::Error(ec, err.Message());
    return;
  }
  UpdateClusterHosts(ec, "Successfully Added new hosts info to the cluster.", true, hosts, current->Version + 1);
}

void DeleteClusterHostEntry(ExecutionContext* ec) {
  auto current = CheckClusterHostsInfo(ec);
  if (!current) return;
  HostsList hosts = ToList(current->Hosts);
  util::errors::Result<HostsList> left;
  if (Given(ec, "host-ip")) {
    auto [ips, err] = util::utils::ValidateIPs(ec->GetStringSlice("host-ip"));
    if (err) {
      output::Error(ec, err.Message());
      return;
    }
    left = util::utils::DeleteHostsByIP(ips, hosts);
  } else {
    auto [names, err] = util::utils::ValidateDomainNames(ec->GetStringSlice("host-domain-name"));
    if (err) {
      output::Error(ec, err.Message());
      return;
    }
    left = util::utils::DeleteHostsByDomainName(names, hosts);
  }
  if (left.second) {
    output::Error(ec, left.second.Message());
    return;
  }
  UpdateClusterHosts(ec, "Successfully deleted hosts info from cluster.", false, left.first, current->Version + 1);
}

}  // namespace quelby::cli::commands
