// Node groups: named sets of nodes sharing a subnet (zone), DNS servers or a
// BGP instance. A change reads the group, checks its kind and writes the
// whole record back.
#include "quelby/cli/commands/node_group.h"

#include <optional>

#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "util/utils/string_util.h"

namespace quelby::cli::commands {

namespace {
namespace v2 = ::quelby::restApi::v2::models;
namespace groups = ::quelby::restApi::v2::urlparams::operations::node_group;
using context::ExecutionContext;

constexpr int32_t kZone = 1;
constexpr int32_t kBgp = 2;
constexpr int32_t kDns = 4;

template <class T>
record::Slice<T> SliceOf(const std::vector<T>& v) {
  record::Slice<T> out = record::Slice<T>::Empty();
  for (const T& x : v) out.push_back(x);
  return out;
}

// Sends the group and reports the outcome.
void Send(ExecutionContext* ec, const v2::NodeGroup& group, bool create, const char* done) {
  auto result = create ? output::Service(ec)->CreateNodeGroup(group) : output::Service(ec)->UpdateNodeGroup(group);
  if (output::Failed(ec, result.second)) return;
  output::Success(ec, std::string(done) + "\n");
}

v2::NodeGroup NewGroup(ExecutionContext* ec, int32_t type) {
  v2::NodeGroup g;
  g.Name = ec->GetString("group-name");
  g.Type = type;
  g.NodeIds = SliceOf(ec->GetInt64Slice("node-ids"));
  return g;
}

// The stored group of the name, as the record to send back; absent (and
// reported) when there is none or it is of another kind.
std::optional<v2::NodeGroup> getNodeGroup(ExecutionContext* ec, int32_t type) {
  v2::NodeGroup g;
  const std::string name = ec->GetString("group-name");
  g.Name = name;
  groups::GetNodeGroupsURL url;
  url.GroupNames = {name};
  auto [resp, err] = output::Service(ec)->ListNodeGroups(url);
  const v2::NodeGroup* found = nullptr;
  if (!err && resp)
    for (const auto& p : resp->NodeGroups)
      if (p && p->Name && *p->Name == name) {
        found = p.get();
        break;
      }
  if (!found) {
    output::Error(ec, "Group " + name + " not found.");
    return std::nullopt;
  }
  if (found->Type != type) {
    output::Error(ec, "Group " + name + " type mismatch.");
    return std::nullopt;
  }
  g.NodeIds = found->NodeIds;
  g.Type = found->Type;
  g.BgpInstance = found->BgpInstance;
  g.SubnetInfo = found->SubnetInfo;
  g.DNSServersInfo = found->DNSServersInfo;
  return g;
}

// The group's node ids: add-node-ids merged by its row, then those of
// remove-node-ids taken out.
void updateNodeIds(ExecutionContext* ec, v2::NodeGroup* g) {
  context::FillRecord(ec, g);
  const std::vector<int64_t> remove = ec->GetInt64Slice("remove-node-ids");
  if (!remove.empty()) {
    std::vector<int64_t> ids(g->NodeIds.begin(), g->NodeIds.end());
    g->NodeIds = SliceOf(util::utils::GetInt64SliceDifference(ids, remove));
  }
}

// Fills the instance from the parameters; the error text, or empty. Only
// create-bgp has local-as.
std::string initBgpInstance(ExecutionContext* ec, v2::BgpInstance* b) {
  const std::vector<std::string> addresses = ec->GetStringSlice("peer-address");
  const std::vector<std::string> descriptions = ec->GetStringSlice("peer-description");
  const std::vector<uint32_t> remote = ec->GetUint32Slice("peer-remote-as");
  const std::vector<int32_t> keepalive = ec->GetInt32Slice("peer-keepalive-time");
  const std::vector<int32_t> hold = ec->GetInt32Slice("peer-hold-time");
  for (size_t n : {descriptions.size(), remote.size(), keepalive.size(), hold.size()})
    if (n != 0 && n != addresses.size()) return "Invalid input. Number of peers has different number of parameters.";
  record::Slice<record::Ptr<v2::BgpPeer>> peers = record::Slice<record::Ptr<v2::BgpPeer>>::Empty();
  for (size_t i = 0; i < addresses.size(); ++i) {
    v2::BgpPeer p;
    p.AddressOrTag = addresses[i];
    if (!descriptions.empty()) p.Description = descriptions[i];
    if (!remote.empty()) p.RemoteAS = remote[i];
    v2::BgpTimers t;
    if (!keepalive.empty()) t.KeepAlive = keepalive[i];
    if (!hold.empty()) t.HoldTime = hold[i];
    p.Timers = record::Ptr<v2::BgpTimers>(t);
    peers.push_back(record::Ptr<v2::BgpPeer>(p));
  }
  if (!peers.empty()) b->Peers = peers;
  if (!b->Timers) b->Timers = record::Ptr<v2::BgpTimers>(v2::BgpTimers{});
  context::FillRecord(ec, b);
  return "";
}

}  // namespace

void ListNodeGroups(ExecutionContext* ec) {
  groups::GetNodeGroupsURL url;
  context::FillRecord(ec, &url);
  auto [resp, err] = output::Service(ec)->ListNodeGroups(url);
  if (output::Failed(ec, err)) return;
  record::Slice<record::Ptr<v2::NodeGroup>> list = resp ? resp->NodeGroups : record::Slice<record::Ptr<v2::NodeGroup>>{};
  output::Show(ec, "node-group", list, KNodeGroupsTemplate);
}

void CreateZoneNodeGroup(ExecutionContext* ec) {
  v2::NodeGroup g = NewGroup(ec, kZone);
  g.SubnetInfo.emplace();
  context::FillRecord(ec, &g);
  Send(ec, g, true, "Zone node group created successfully.");
}

void CreateDnsNodeGroup(ExecutionContext* ec) {
  v2::NodeGroup g = NewGroup(ec, kDns);
  const std::vector<std::string> servers = ec->GetStringSlice("dns-server-ips");
  if (!servers.empty()) {
    v2::DNSServersInfo d;
    d.DNSServers = SliceOf(servers);
    g.DNSServersInfo = record::Ptr<v2::DNSServersInfo>(d);
  }
  Send(ec, g, true, "Node group created successfully.");
}

void CreateBgpNodeGroup(ExecutionContext* ec) {
  v2::NodeGroup g = NewGroup(ec, kBgp);
  v2::BgpInstance b;
  if (std::string err = initBgpInstance(ec, &b); !err.empty()) {
    output::Error(ec, err);
    return;
  }
  g.BgpInstance = record::Ptr<v2::BgpInstance>(b);
  Send(ec, g, true, "Node group created successfully.");
}

void UpdateZoneNodeGroup(ExecutionContext* ec) {
  std::optional<v2::NodeGroup> g = getNodeGroup(ec, kZone);
  if (!g) return;
  // The rows fill the subnet too: a stored zone group without a subnet
  // record gets one for what is given.
  updateNodeIds(ec, &*g);
  Send(ec, *g, false, "Zone node group updated successfully.");
}

void UpdateDnsNodeGroup(ExecutionContext* ec) {
  std::optional<v2::NodeGroup> g = getNodeGroup(ec, kDns);
  if (!g) return;
  updateNodeIds(ec, &*g);
  const std::vector<std::string> servers = ec->GetStringSlice("dns-server-ips");
  if (!servers.empty()) {
    v2::DNSServersInfo d;
    d.DNSServers = SliceOf(servers);
    g->DNSServersInfo = record::Ptr<v2::DNSServersInfo>(d);
  }
  Send(ec, *g, false, "Node group updated successfully.");
}

void UpdateBgpNodeGroup(ExecutionContext* ec) {
  std::optional<v2::NodeGroup> g = getNodeGroup(ec, kBgp);
  if (!g) return;
  updateNodeIds(ec, &*g);
  // A stored BGP group without an instance gets one from the parameters.
  if (!g->BgpInstance) g->BgpInstance = record::Ptr<v2::BgpInstance>(v2::BgpInstance{});
  if (std::string err = initBgpInstance(ec, g->BgpInstance.get()); !err.empty()) {
    output::Error(ec, err);
    return;
  }
  Send(ec, *g, false, "Node group updated successfully.");
}

void DeleteNodeGroup(ExecutionContext* ec) {
  if (output::Failed(ec, output::Service(ec)->DeleteNodeGroup(ec->GetString("group-name")))) return;
  output::Success(ec, "Node group deleted successfully.\n");
}

}  // namespace quelby::cli::commands
