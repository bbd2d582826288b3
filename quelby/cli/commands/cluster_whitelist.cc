// Client-subnet whitelist: the external client subnets and the NFS, SMB and
// S3 access each one gets.
#include <string>

#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/client_subnet.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/converters/converters.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"

namespace quelby::cli::commands {

using context::ExecutionContext;
namespace pub = server::data::public_;

namespace {

bool AnySubnetGiven(const ExecutionContext* ec) {
  return Given(ec, "subnet-ip") || Given(ec, "subnet-mask-bits") || Given(ec, "subnet-mask-ip4");
}

std::optional<std::string> V2Access(const std::optional<std::string>& text) {
  if (text && (*text == "kDisabled" || *text == "kReadOnly" || *text == "kReadWrite")) return text;
  return std::nullopt;
}

void PrintWhitelist(ExecutionContext* ec, const record::Ptr<pub::ExternalClientSubnets>& list) {
  output::Show(ec, "cluster", list ? *list : pub::ExternalClientSubnets{}, KClientSubnetWhitelistDetailsTemplate);
}

// Sends the whole record back and prints the whitelist the service returns.
void SendWhitelist(ExecutionContext* ec, const pub::ExternalClientSubnets& list) {
  auto [resp, err] = ec->Ctx->QuelbyService->UpdateClusterClientSubnet(list);
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintWhitelist(ec, resp);
}

}  // namespace

std::optional<pub::Subnet> GetInputClientSubnet(const ExecutionContext* ec) {
  if (!AnySubnetGiven(ec)) return std::nullopt;
  pub::Subnet s;
  s.Ip = ec->GetStringPtr("subnet-ip");
  s.NetmaskBits = ec->GetInt32Ptr("subnet-mask-bits");
  s.NetmaskIp4 = ec->GetStringPtr("subnet-mask-ip4");
  s.NfsRootSquash = ec->GetBoolPtr("subnet-nfs-root-squash");
  auto access = [ec](const char* name) -> std::optional<pub::ProtocolAccessLevel> {
    auto text = ec->GetStringPtr(name);
    return text ? converters::DisplayStringToProtocolAccessLevel(*text) : std::nullopt;
  };
  s.NfsAccess = access("subnet-nfs-permission");
  s.SmbAccess = access("subnet-smb-permission");
  s.S3Access = access("subnet-s3-permission");
  return s;
}

std::optional<std::string> UnknownSubnetPermission(const ExecutionContext* ec, bool v2) {
  for (const char* name : {"subnet-nfs-permission", "subnet-smb-permission", "subnet-s3-permission"}) {
    auto text = ec->GetStringPtr(name);
    if (!text) continue;
    if (v2 && !V2Access(text)) return output::UnknownWordMessage(name, *text, {"kDisabled", "kReadOnly", "kReadWrite"});
    if (!v2 && !converters::DisplayStringToProtocolAccessLevel(*text))
      return output::UnknownWordMessage(name, *text, {"Disabled", "ReadOnly", "ReadWrite"});
  }
  return std::nullopt;
}

std::optional<restApi::v2::models::Subnet> GetInputClientSubnetV2(const ExecutionContext* ec) {
  if (!AnySubnetGiven(ec)) return std::nullopt;
  restApi::v2::models::Subnet s;
  s.IP = ec->GetStringPtr("subnet-ip");
  s.NetmaskBits = ec->GetInt32Ptr("subnet-mask-bits");
  s.NetmaskIp4 = ec->GetStringPtr("subnet-mask-ip4");
  if (ec->GetBoolPtr("subnet-nfs-root-squash").value_or(false)) s.NfsSquash = "kRootSquash";
  s.NfsAccess = V2Access(ec->GetStringPtr("subnet-nfs-permission"));
  s.SmbAccess = V2Access(ec->GetStringPtr("subnet-smb-permission"));
  s.S3Access = V2Access(ec->GetStringPtr("subnet-s3-permission"));
  return s;
}

void GetClusterClientSubnetWhitelist(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterClientSubnet();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  PrintWhitelist(ec, resp);
}

void AddClusterClientSubnetToWhitelist(ExecutionContext* ec) {
  if (auto unknown = UnknownSubnetPermission(ec, false)) {
    output::Error(ec, *unknown);
    return;
  }
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterClientSubnet();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  pub::ExternalClientSubnets list = resp ? *resp : pub::ExternalClientSubnets{};
  // subnet-ip is required, so a record is always built.
  if (auto subnet = GetInputClientSubnet(ec)) list.ClientSubnets.push_back(*subnet);
  SendWhitelist(ec, list);
}

void RemoveClusterClientSubnetFromWhitelist(ExecutionContext* ec) {
  auto [resp, err] = ec->Ctx->QuelbyService->GetClusterClientSubnet();
  if (err) {
    output::Error(ec, err->Message);
    return;
  }
  std::string ip = ec->GetString("subnet-ip");
  util::utils::CanonicalizeIpAddress(&ip);
  pub::ExternalClientSubnets list = resp ? *resp : pub::ExternalClientSubnets{};
  record::Slice<pub::Subnet> kept = record::Slice<pub::Subnet>::Empty();
  for (const auto& s : list.ClientSubnets)
    if (s.Ip.value_or("") != ip) kept.push_back(s);
  if (kept.size() == list.ClientSubnets.size()) {
    output::Error(ec, record::GoSprintf("SubnetIP: %s does not exist.", {ip}));
    return;
  }
  list.ClientSubnets = std::move(kept);
  SendWhitelist(ec, list);
}

}  // namespace quelby::cli::commands
