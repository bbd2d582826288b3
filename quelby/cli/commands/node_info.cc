#include "quelby/cli/commands/node_info.h"

#include "configs/cluster_config.pb.h"
#include "util/record/text.h"
#include "util/utils/net_util.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace common = pellix::server::common;
using server::utils::ErrorCode;
using server::utils::MakeCommandError;

namespace {

constexpr const char* kSubnetGroupExample = "zone1/10.1.1.1:10.1.1.2/20,zone2/10.2.1.1/20";
constexpr const char* kDnsGroupExample = "dns1/10.1.1.1:10.1.1.2/10.1.0.1,dns2/10.2.1.1/10.2.0.1";

// Go's Sprintln of texts: joined by single blanks, ended by a line feed.
std::string Line(std::initializer_list<std::string> words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out + "\n";
}

CommandError ServerError(std::string text) { return MakeCommandError(std::move(text), ErrorCode::kServerError); }

// strings.Split: every separator splits, empty parts kept.
std::vector<std::string> SplitAll(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? p : p - start));
    if (p == std::string::npos) return out;
    start = p + 1;
  }
}

std::string CountMismatch(const char* format, size_t a, size_t b) {
  return record::GoSprintf(format, {static_cast<long long>(a), static_cast<long long>(b)});
}

}  // namespace

const char* const kNtpMissingKeyMessage = "Missing key ID or key value for some server(s).";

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

record::Slice<std::string> SliceOrNil(const std::vector<std::string>& v) {
  record::Slice<std::string> s;
  s.assign(v.begin(), v.end());
  return s;
}

record::Slice<std::string> Deduplicated(const std::vector<std::string>& v) {
  return ToSlice(util::utils::RemoveDuplicateStrings(v));
}

bool Given(const context::ExecutionContext* ec, const std::string& name) {
  return ec->IsGiven(name);
}

std::string CreateStatusHint() {
  return record::GoSprintf(
      "Please use %q command to get the latest status of the services on each node of the cluster.\n",
      {"cluster status"});
}

std::string AddNodesStatusHint() {
  return record::GoSprintf("Please use %q command to get the latest status for the new nodes added to the cluster.\n",
                           {"cluster status"});
}

Built<record::Slice<common::NodeInfo>> constructNodeInfo(const context::ExecutionContext* ec, NodeLists lists) {
  Built<record::Slice<common::NodeInfo>> out;
  const std::vector<std::string> ips = ec->GetStringSlice("node-ips");
  const std::vector<int64_t> ids = ec->GetInt64Slice("node-ids");
  std::vector<std::string> ipmiIps, gateways, masks;
  std::vector<bool> compute;
  if (lists.ipmiIps) ipmiIps = ec->GetStringSlice("node-ipmi-ips");
  if (lists.computeNodes) compute = ec->GetBoolSlice("use-as-compute-nodes");
  if (lists.ipmiSubnets) {
    gateways = ec->GetStringSlice("node-ipmi-subnet-gateways");
    masks = ec->GetStringSlice("node-ipmi-subnet-masks");
  }

  std::optional<std::string> err;
  if (!ids.empty() && ids.size() != ips.size())
    err = CountMismatch("Number of node IDs:%d and IPs:%d do not match.", ids.size(), ips.size());
  else if (!ipmiIps.empty() && ipmiIps.size() != ips.size())
    err = CountMismatch("Number of node IPs:%d and IPMI IPs:%d do not match.", ips.size(), ipmiIps.size());
  else if (!compute.empty() && compute.size() != ips.size())
    err = CountMismatch("Number of node IPs:%d and Compute node entries:%d do not match.", ips.size(), compute.size());
  else if (!ipmiIps.empty() && !gateways.empty()) {
    if (gateways.size() != ipmiIps.size())
      err = CountMismatch("Number of node IPMI gateways: %d and node IPMI IPs: %d do not match.", gateways.size(),
                          ipmiIps.size());
    else if (gateways.size() != masks.size())
      err = CountMismatch("Number of node IPMI gateways: %d and node IPMI subnet masks: %d do not match.",
                          gateways.size(), masks.size());
  }
  if (err) {
    out.err = ServerError(*err);
    return out;
  }
  const bool ipmiNetwork = !ipmiIps.empty() && !gateways.empty();
  for (size_t i = 0; i < ips.size(); ++i) {
    common::NodeInfo n;
    n.Ip = ips[i];
    if (!ids.empty()) n.Id = ids[i];
    if (!ipmiIps.empty()) n.IpmiIp = ipmiIps[i];
    if (!compute.empty()) n.UseAsComputeNode = compute[i];
    if (ipmiNetwork) {
      n.IpmiGateway = gateways[i];
      n.IpmiSubnetMask = masks[i];
    }
    out.value.push_back(std::move(n));
  }
  return out;
}

Built<record::Slice<common::NodeGroup>> constructSubnetGroupsInfo(const context::ExecutionContext* ec) {
  Built<record::Slice<common::NodeGroup>> out;
  const std::vector<std::string> gateways = ec->GetStringSlice("subnet-gateways");
  for (const auto& g : gateways) {
    if (!util::utils::ParseIP(g)) {
      out.err = ServerError(Line({"One or more invalid cluster gateway(s)", "specified:", ListForm(gateways)}));
      return out;
    }
  }
  for (const std::string& entry : ec->GetStringSlice("subnet-mask-groups")) {
    std::vector<std::string> parts = SplitAll(entry, '/');
    if (parts.size() != 3) {
      out.err = ServerError(Line({"Invalid subnet group input format.", "example format:", kSubnetGroupExample}));
      return out;
    }
    std::vector<std::string> nodeIps = SplitAll(parts[1], ':');
    auto [info, verr] = util::utils::ValidateSubnet(nodeIps[0], parts[2], "Cluster subnet");
    if (verr) {
      out.err = ServerError(Line({"Invalid subnet info specified:", entry, "example format:", kSubnetGroupExample}));
      return out;
    }
    const std::string network = info.subnet.ip.String();
    common::NodeGroup group;
    group.Name = parts[0];
    group.NodeIps = ToSlice(nodeIps);
    group.SubnetInfo.SubnetIp = network;
    group.SubnetInfo.SubnetCidr = info.prefix;
    group.SubnetInfo.SubnetIpv4Mask = info.mask;
    for (const auto& g : gateways) {
      auto [ip, cerr] = util::utils::IsIpInSubnet(g, network, info.prefix, "Cluster subnet");
      if (!cerr) {
        group.SubnetInfo.Gateway = g;
        break;
      }
    }
    out.value.push_back(std::move(group));
  }
  return out;
}

Built<record::Slice<common::NodeGroup>> constructDnsGroupsInfo(const context::ExecutionContext* ec) {
  Built<record::Slice<common::NodeGroup>> out;
  for (const std::string& entry : ec->GetStringSlice("dns-groups")) {
    std::vector<std::string> parts = SplitAll(entry, '/');
    if (parts.size() != 3) {
      out.err = ServerError(Line({"Invalid dns group input format.", "example format:", kDnsGroupExample}));
      return out;
    }
    common::NodeGroup group;
    group.Name = parts[0];
    group.NodeIps = ToSlice(SplitAll(parts[1], ':'));
    group.DnsInfo.DnsServers = ToSlice(SplitAll(parts[2], ':'));
    out.value.push_back(std::move(group));
  }
  return out;
}

Built<record::Map<int64_t>> GenerateChassisSerialToRackIdMap(const std::vector<std::string>& serials,
                                                             const std::vector<int64_t>& rackIds, bool inSameRack) {
  Built<record::Map<int64_t>> out;
  out.value.MakeNonNil();
  if (inSameRack) {
    if (rackIds.size() != 1) {
      out.err = ServerError("Invalid racks. Please specify one  rack as the new nodes belong to a rack.");
      return out;
    }
    for (const auto& s : serials) out.value[s] = rackIds[0];
    return out;
  }
  if (serials.size() != rackIds.size()) {
    out.err = ServerError("Number of chassis serials and rackIds is not consistent");
    return out;
  }
  for (size_t i = 0; i < serials.size(); ++i) out.value[serials[i]] = rackIds[i];
  return out;
}

Built<record::Map<int64_t>> constructChassisSerialToRackIdMap(const context::ExecutionContext* ec) {
  return GenerateChassisSerialToRackIdMap(ec->GetStringSlice("chassis-serials"), ec->GetInt64Slice("rack-ids"),
                                          ec->GetBool("in-same-rack"));
}

Built<NtpAuthKeyList> PairNtpAuthKeys(const std::vector<std::string>& servers, const std::vector<int32_t>& keyIds,
                                      const std::vector<std::string>& keys) {
  Built<NtpAuthKeyList> out;
  if (servers.size() != keys.size() || servers.size() != keyIds.size()) {
    out.err = ServerError(kNtpMissingKeyMessage);
    return out;
  }
  for (size_t i = 0; i < servers.size(); ++i) {
    util::proto::MessagePtr<tarvex::configs::ClusterConfigProto_NTPAuthKeyInfo> info;
    auto& m = info.emplace();
    m.set_ntp_server_auth_key_id(keyIds[i]);
    m.set_ntp_server_auth_key_value(keys[i]);
    m.set_ntp_server(servers[i]);
    out.value.push_back(std::move(info));
  }
  return out;
}

std::optional<CommandError> SetNtpAuthentication(const context::ExecutionContext* ec,
                                                 pellix::server::common::ClusterBringupReq* req) {
  req->NtpAuthenticationEnabled = ec->GetBool("ntp-auth-enable");
  const std::vector<std::string> ntpKeys = ec->GetStringSlice("ntp-auth-keys");
  if (!req->NtpAuthenticationEnabled || ntpKeys.empty()) return std::nullopt;
  auto keys = PairNtpAuthKeys(ec->GetStringSlice("ntp-servers"), ec->GetInt32Slice("ntp-auth-key-ids"), ntpKeys);
  if (keys.err) return keys.err;
  req->NtpServerAuthInfo = std::move(keys.value);
  return std::nullopt;
}

std::optional<std::string> CheckCloudNodeIps(const std::vector<std::string>& ips) {
  auto [dup, err] = util::utils::ContainsDuplicateIPs(ips);
  if (err) return record::GoSprintf("Invalid Node IPs:%v found.", {ListForm(ips)});
  if (dup) return record::GoSprintf("Node IPs:%v cannot contain duplicates.", {ListForm(ips)});
  return std::nullopt;
}

}  // namespace quelby::cli::commands
