// Cluster subnets, DNS, domain names, NTP and proxies. Every change fetches
// the record, changes only what the command gives and sends it back whole.
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/server/data/cluster_settings.rec.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {

namespace data = ::quelby::server::data;
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;

// ---- NTP --------------------------------------------------------------------

// Key values are never shown, in JSON neither.
void DropKeyValues(data::NtpServers* servers) {
  for (auto& key : servers->NtpServerAuthInfo)
    if (key) key->clear_ntp_server_auth_key_value();
}

void PrintNtp(ExecutionContext* ec, const std::pair<record::Ptr<data::NtpServers>, adapter::MaybeError>& result) {
  if (result.second) {
    output::Error(ec, result.second->Message);
    return;
  }
  data::NtpServers servers;
  if (result.first) servers = *result.first;
  DropKeyValues(&servers);
  output::Print(ec, servers, KNtpServersTemplate);
}

// ---- Proxies ----------------------------------------------------------------

// Passwords are never shown, in JSON neither.
void PrintProxies(ExecutionContext* ec, record::Slice<data::ProxyServer> list) {
  for (auto& p : list) p.Password.clear();
  output::Print(ec, list, KClusterProxyServersTemplate);
}

// ---- DNS servers and domain names ---------------------------------------------

// The cluster record, or none (the error printed).
record::Ptr<pub::Cluster> FetchCluster(ExecutionContext* ec) {
  auto [cluster, err] = ec->Ctx->QuelbyService->GetClusterInfo();
  if (err) {
    output::Error(ec, err->Message);
    return nullptr;
  }
  if (!cluster) cluster.emplace();
  return std::move(cluster);
}

void SendCluster(ExecutionContext* ec, const pub::Cluster& cluster, const Template<pub::Cluster>& templateText) {
  auto [updated, err] = ec->Ctx->QuelbyService->UpdateCluster(cluster);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Print(ec, updated ? *updated : pub::Cluster(), templateText);
}

}  // namespace

void GetClusterSubnets(ExecutionContext* ec) {
  auto [subnets, err] = ec->Ctx->QuelbyService->GetClusterSubnets();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  output::Print(ec, subnets, KSubnetDetailsTemplate);
}

void UpdateClusterSubnet(ExecutionContext* ec) {
  // Checked before anything is sent: the record holds 32 bits.
  std::optional<int64_t> bits = ec->GetInt64Ptr("subnet-mask-bits");
  if (bits && (*bits < std::numeric_limits<int32_t>::min() || *bits > std::numeric_limits<int32_t>::max())) {
    output::Error(ec, "Invalid subnet mask bits " + std::to_string(*bits) + ".");
    return;
  }
  auto [subnets, err] = ec->Ctx->QuelbyService->GetClusterSubnets();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  std::optional<int32_t> id = ec->GetInt32Ptr("subnet-id");
  pub::Subnet* subnet = nullptr;
  if (id) {
    for (auto& s : subnets) {
      if (s.Id == id) {
        subnet = &s;
        break;
      }
    }
  }
  if (!subnet) {
    subnets.emplace_back();
    subnet = &subnets.back();
  }
  context::FillRecord(ec, subnet);
  if (bits) {
    subnet->NetmaskBits = static_cast<int32_t>(*bits);
    subnet->NetmaskIp4.reset();
  }
  if (auto mask = ec->GetStringPtr("subnet-mask-ip4")) {
    subnet->NetmaskIp4 = mask;
    subnet->NetmaskBits.reset();
  }
  auto [updated, uerr] = ec->Ctx->QuelbyService->UpdateClusterSubnets(subnets);
  if (uerr) {
    output::Error(ec, uerr->Message);
    return;
  }
  output::Print(ec, updated, KSubnetDetailsTemplate);
}

void SyncClusterNTPServers(ExecutionContext* ec) {
  auto [answer, err] = ec->Ctx->QuelbyService->SyncClusterNTPServers();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  utils::HandleSuccessMessage("NTP server sync successful.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

void GetClusterNTPServers(ExecutionContext* ec) { PrintNtp(ec, ec->Ctx->QuelbyService->GetClusterNTPServers()); }

void UpdateClusterNTPServers(ExecutionContext* ec) {
  auto [current, err] = ec->Ctx->QuelbyService->GetClusterNTPServers();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  data::NtpServers servers;
  if (current) servers = *current;
  servers.NtpAuthenticationEnabled = ec->GetBool("ntp-auth-enable");
  std::vector<std::string> names = ec->GetStringSlice("ntp-servers");
  std::vector<std::string> keys = ec->GetStringSlice("ntp-auth-keys");
  NtpAuthKeyList built;
  if (!keys.empty()) {
    Built<NtpAuthKeyList> paired = PairNtpAuthKeys(names, ec->GetInt32Slice("ntp-auth-key-ids"), keys);
    if (paired.err) {
      output::Error(ec, paired.err->Message);
      return;
    }
    built = std::move(paired.value);
  }
  std::vector<std::string> unique = util::utils::RemoveDuplicateStrings(names);
  if (!unique.empty()) servers.NtpServers_ = ToSlice(unique);
  if (!built.empty()) servers.NtpServerAuthInfo = std::move(built);
  PrintNtp(ec, ec->Ctx->QuelbyService->UpdateClusterNTPServers(servers));
}

void GetClusterProxyServers(ExecutionContext* ec) {
  auto [list, err] = ec->Ctx->QuelbyService->GetClusterProxyServers();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintProxies(ec, std::move(list));
}

void RemoveClusterProxyServer(ExecutionContext* ec) {
  if (auto err = ec->Ctx->QuelbyService->RemoveClusterProxyServer(ec->GetString("name"))) {
    output::Error(ec, err->Message);
    return;
  }
  utils::HandleSuccessMessage("Deletion of the Proxy Server is successful.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

void UpdateClusterProxyServer(ExecutionContext* ec) {
  auto [list, err] = ec->Ctx->QuelbyService->GetClusterProxyServers();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  std::string name = ec->GetString("name");
  data::ProxyServer server;
  server.Name = name;
  for (const auto& p : list) {
    if (p.Name == name) {
      server = p;
      break;
    }
  }
  context::FillRecord(ec, &server);
  auto [updated, uerr] = ec->Ctx->QuelbyService->UpdateClusterProxyServer(server);
  if (uerr) {
    output::Error(ec, uerr->Message);
    return;
  }
  record::Slice<data::ProxyServer> one = record::Slice<data::ProxyServer>::Empty();
  one.push_back(updated ? *updated : data::ProxyServer());
  PrintProxies(ec, std::move(one));
}

void GetClusterDNSServerIP(ExecutionContext* ec) {
  record::Ptr<pub::Cluster> cluster = FetchCluster(ec);
  if (!cluster) return;
  if (cluster->UpdateClusterParams.DnsServerIps.empty()) {
    output::Error(ec,
         "Cluster level DNS query is not supported in multiple subnets cluster environment. Please use node-group "
         "list instead.\n");
    return;
  }
  output::Print(ec, *cluster, KClusterDNSServerTemplate);
}

void UpdateClusterDNSServerIP(ExecutionContext* ec) {
  record::Ptr<pub::Cluster> cluster = FetchCluster(ec);
  if (!cluster) return;
  // One text, split here; an empty one clears the list.
  cluster->UpdateClusterParams.DnsServerIps = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("dns-server-ips")));
  SendCluster(ec, *cluster, KClusterDNSServerTemplate);
}

void GetClusterDomainNames(ExecutionContext* ec) {
  record::Ptr<pub::Cluster> cluster = FetchCluster(ec);
  if (!cluster) return;
  output::Print(ec, *cluster, KDomainNamesTemplate);
}

void UpdateClusterDomainNames(ExecutionContext* ec) {
  record::Ptr<pub::Cluster> cluster = FetchCluster(ec);
  if (!cluster) return;
  cluster->UpdateClusterParams.DomainNames = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("domain-names")));
  SendCluster(ec, *cluster, KDomainNamesTemplate);
}

}  // namespace quelby::cli::commands
