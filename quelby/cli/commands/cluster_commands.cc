#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/status.rec.h"
#include "quelby/cli/adapter/quelby_service.h"
#include "quelby/cli/commands/cluster_executors.h"
#include "quelby/cli/commands/commands.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

using context::Entity;
using context::ExecutionContext;
using context::Operation;
using context::Param;
using context::ParamType;

namespace {

Param P(const std::string& name, ParamType type, bool required, const std::string& def, const std::string& help) {
  Param p;
  p.Name = name;
  p.Type = type;
  p.IsRequired = required;
  p.DefaultValue = def;
  p.HelpMessage = help;
  return p;
}

void AddParams(Operation* op, std::vector<Param> params) {
  for (auto& p : params) op->Params[p.Name] = std::move(p);
}

std::string ListForm(const std::vector<std::string>& l) {
  std::string s = "[";
  for (size_t i = 0; i < l.size(); ++i) s += (i ? " " : "") + l[i];
  return s + "]";
}

record::Slice<std::string> ToSlice(const std::vector<std::string>& v) {
  record::Slice<std::string> s = record::Slice<std::string>::Empty();
  for (const auto& x : v) s.push_back(x);
  return s;
}

// The node address check of cloud-create: the error text, or none.
std::optional<std::string> CheckNodeIps(const std::vector<std::string>& ips) {
  auto [dup, err] = util::utils::ContainsDuplicateIPs(ips);
  if (err) return record::GoSprintf("Invalid Node IPs:%v found.", {ListForm(ips)});
  if (dup) return record::GoSprintf("Node IPs:%v cannot contain duplicates.", {ListForm(ips)});
  return std::nullopt;
}

}  // namespace

Entity RegisterClusterCommands() {
  Entity e{"cluster", "", "To run any Cluster related operations.", {}, false};

  Operation cloud{"cloud-create", "cloud-add", "To create a new Cloud Cluster.", true, {}, CreateCloudCluster, {}};
  AddParams(&cloud, {
      P("name", ParamType::KString, true, "", "Name of the Cluster."),
      P("node-ips", ParamType::KStringSlice, true, "", "Comma separated list of Node IP addresses (IPv4 or IPv6)."),
      P("subnet-gateway", ParamType::KString, true, "", "Subnet gateway for the Cluster."),
      P("subnet-mask", ParamType::KString, true, "",
        "Subnet mask for the Cluster. Should be either in CIDR prefix or in dotted decimal."),
      P("dns-server-ips", ParamType::KStringSlice, true, "", "Comma separated list of DNS server IP addresses."),
      P("ntp-servers", ParamType::KStringSlice, true, "", "Comma separated list of NTP severs IPs/hostnames."),
      P("apps-subnet", ParamType::KString, false, "", "Configure the subnet IP for apps configuration"),
      P("apps-subnet-mask", ParamType::KString, false, "", "Configure the subnet Mask for apps configuration"),
      P("domain-names", ParamType::KStringSlice, true, "",
        "Comma separated list of search domain names. First name is also the Cluster domain name which is "
        "mandatory."),
      P("hostname", ParamType::KString, false, "", "Hostname for the Virtual IPs of the Cluster Partition."),
      P("enable-software-encryption", ParamType::KBool, false, "false",
        "Enable software encryption at Cluster level.WARNING: This option cannot be disabled later."),
      P("rotation-period-days", ParamType::KInt32, false, "90",
        "Period in days when data encryption key (DEK) is rotated. Default rotation period is 90 days."),
      P("metadata-fault-tolerance", ParamType::KInt32, false, "0", "Metadata fault tolerance to use for the cluster."),
      P("ip-preference", ParamType::KInt32, false, "1",
        "Param to specify IP address preference, 1=IpV4(default) or 2=IpV6."),
      P("cluster-size", ParamType::KString, true, "", "Specifies the size of the cloud cluster."),
  });
  e.Ops[cloud.Name] = std::move(cloud);

  Operation status{"status", "", "To get the status of the Cluster.", false, {}, GetClusterStatus, {}};
  e.Ops[status.Name] = std::move(status);
  return e;
}

void CreateCloudCluster(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  std::string name = ec->GetString("name");
  std::string size = ec->GetString("cluster-size");
  std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  if (auto err = CheckNodeIps(ips)) {
    utils::HandleError(*err, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  pellix::server::common::CloudClusterCreateReq req;
  req.NodeIps = ToSlice(ips);
  req.ClusterName = name;
  req.NtpServers = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("ntp-servers")));
  req.DnsServers = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("dns-server-ips")));
  req.DomainNames = ToSlice(util::utils::RemoveDuplicateStrings(ec->GetStringSlice("domain-names")));
  req.ClusterGateway = ec->GetString("subnet-gateway");
  req.ClusterSubnetCidrLen = ec->GetString("subnet-mask");
  req.AppsSubnetIp = ec->GetString("apps-subnet");
  req.AppsSubnetMask = ec->GetString("apps-subnet-mask");
  req.EnableSoftwareEncryption = ec->GetBool("enable-software-encryption");
  req.RotationPeriod = ec->GetInt32("rotation-period-days");
  req.MetadataFaultTolerance = ec->GetInt32("metadata-fault-tolerance");
  req.ClusterPartitionHostname = ec->GetString("hostname");
  req.IpPreference = ec->GetInt32Ptr("ip-preference");
  req.ClusterSize = size;

  auto [resp, err] = ctx->QuelbyService->CreateCloudCluster(&req);
  if (err) {
    utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  resp->Message += " " + record::GoSprintf(
                             "Please use %q command to get the latest status of the services on each node of the "
                             "cluster.\n",
                             {"cluster status"});
  utils::HandleOutput(*resp, "cluster", KCreateClusterDetailsTemplate, ctx->PrintFormat, ctx->CmdLine);
}

void GetClusterStatus(ExecutionContext* ec) {
  ClientContext* ctx = ec->Ctx;
  auto [resp, err] = ctx->QuelbyService->GetClusterStatus();
  if (err) {
    if (err->MessageCode == server::utils::ErrorCode::kClusterError)
      utils::HandleSuccessMessage(err->Message, ctx->PrintFormat, ctx->CmdLine);
    else
      utils::HandleError(err->Message, ctx->PrintFormat, ctx->CmdLine);
    return;
  }
  utils::HandleOutput(*resp, "cluster", KClusterStatusDetailsTemplate, ctx->PrintFormat, ctx->CmdLine);
}

}  // namespace quelby::cli::commands

namespace quelby::cli::commands {

void NotBuiltYet(ExecutionContext* ec) {
  utils::HandleError("This operation is not available in this build.", ec->Ctx->PrintFormat, ec->Ctx->CmdLine);
}

}  // namespace quelby::cli::commands
