// Nodes: the cluster's node list and its edits, removal, the node agent's
// view of the node the interface talks to (status, hardware, packages),
// free nodes, upgrade, network bring-up before a cluster exists, the
// identification light, and the factory reset of the local node.
#include "glog/glog.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/hosts.rec.h"
#include "pellix/server/common/packages.rec.h"
#include "pellix/server/common/services.rec.h"
#include "pellix/server/common/status.rec.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/node_executors.h"
#include "quelby/cli/commands/node_info.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/cluster.rec.h"
#include "util/misc/shell_quote.h"
#include "util/record/text.h"
#include "util/utils/exec_util.h"

namespace quelby::cli::commands {

namespace {

// The output key of the entity's results.
constexpr char kKey[] = "node";

namespace agent = ::pellix::server::common;
namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using namespace output;

// The answer's message as success, or the failure.
template <class T>
void SucceedWithMessage(ExecutionContext* ec, const std::pair<record::Ptr<T>, adapter::MaybeError>& result) {
  if (Failed(ec, result.second)) return;
  Success(ec, ValueOf(result.first).Message);
}

// The id of the node the interface talks to; none after a reported failure.
std::optional<int64_t> OwnNodeId(ExecutionContext* ec) {
  auto [status, err] = Service(ec)->GetNodeStatus();
  if (Failed(ec, err)) return std::nullopt;
  return ValueOf(status).NodeId;
}

template <class T>
record::Slice<T> SliceOf(const std::vector<T>& v) {
  return record::Slice<T>(v.begin(), v.end());
}

// The bonding modes the bring-up takes: 1 (active-backup) and 4 (802.3ad).
std::optional<int32_t> BondingMode(const std::string& text) {
  if (text == "1") return 1;
  if (text == "4") return 4;
  return std::nullopt;
}

}  // namespace

void ListNodes(ExecutionContext* ec) {
  pub::NodeParams q;
  q.Ids = SliceOf(ec->GetInt64Slice("ids"));
  q.IncludeMarkedForRemoval = ec->GetBool("include-marked-for-removal");
  q.IncludeOnlyUnassignedNodes = ec->GetBool("include-only-unassigned-nodes");
  q.ClusterPartitionIds = SliceOf(ec->GetInt64Slice("cluster-partition-ids"));
  q.FetchStats = ec->GetBool("show-stats");
  q.ShowSystemDisks = ec->GetBool("show-system-disks");
  auto [nodes, err] = Service(ec)->ListNodes(q);
  if (Failed(ec, err)) return;
  output::Show(ec, kKey, nodes, KNodeDetailsTemplate);
}

void UpdateNode(ExecutionContext* ec) {
  const int64_t id = ec->GetInt64("id");
  pub::NodeParams q;
  q.Ids = {id};
  // maintenance-mode always has a value, so marked nodes are included.
  q.IncludeMarkedForRemoval = true;
  auto [nodes, err] = Service(ec)->ListNodes(q);
  if (Failed(ec, err)) return;
  if (nodes.empty()) {
    Error(ec, record::GoSprintf("Node ID %d does not exist.", {static_cast<long long>(id)}));
    return;
  }
  pub::Node node = nodes[0];
  const int64_t returned = node.Id.value_or(0);
  if (returned != id) {
    glog::Error("Incorrect node returned from the server");
    Error(ec, record::GoSprintf("Incorrect node returned from the server. Requested: %d Returned: %d",
                                {static_cast<long long>(id), static_cast<long long>(returned)}));
    return;
  }
  if (auto name = ec->GetStringPtr("chassis-name")) {
    pub::ChassisInfo chassis;
    chassis.ChassisName = *name;
    node.ChassisInfo = record::MakePtr(chassis);
  }
  context::FillRecord(ec, &node);
  auto [updated, uerr] = Service(ec)->UpdateNode(node);
  if (Failed(ec, uerr)) return;
  output::Show(ec, kKey, ValueOf(updated), KNodeDetailsTemplate);
}

void MarkNodeForRemoval(ExecutionContext* ec) {
  pub::MarkNodeDeleteRequest req;
  req.Id = ec->GetInt64("id");
  req.Cancel = ec->GetBool("cancel");
  req.Offline = ec->GetBool("is-offline");
  req.ValidateOnly = ec->GetBool("validate-only");
  auto [result, err] = Service(ec)->MarkNodeToDelete(&req);
  if (Failed(ec, err)) return;
  pub::NodeDeleteResult r = ValueOf(result);
  const long long id = req.Id;
  if (r.MarkNodeForRemoval.value_or(false)) {
    if (req.Offline)
      Success(ec, record::GoSprintf(
                      "Node ID:%d marked for removal when the node is down. This operation might be irreversible.",
                      {id}));
    else if (req.Cancel)
      Success(ec, record::GoSprintf("Successfully cancelled node removal of node with ID:%d", {id}));
    else
      Success(ec, record::GoSprintf("Node ID:%d marked for removal successfully.", {id}));
    return;
  }
  if (!r.ValidationChecks.empty()) {
    output::Show(ec, kKey, r, KNodeDeleteResponseTemplate);
    // Outside a validate-only run the node was not marked: its pre-checks failed.
    if (!req.ValidateOnly) output::Refused();
    return;
  }
  Error(ec, "Node removal command unsuccessful with nil error returned.");
}

void MarkNodeforCleanup(ExecutionContext* ec) {
  if (!ec->GetBool("force")) {
    // A failed check is no answer about the cluster: nothing is cleaned.
    auto [cluster, err] = Service(ec)->GetClusterInfo();
    if (Failed(ec, err)) return;
    if (cluster && cluster->Id) {
      Error(ec, "Node is part of cluster, aborting clean-up.");
      return;
    }
  }
  // The shell answers every question of the script with "y".
  const std::string line = " yes | " + tarvex::util::misc::ShellQuote(NodeCleanupScriptPath());
  auto [out, err] = util::utils::Execute("/bin/bash", {"-c", line});
  if (err) {
    Error(ec, err.Message());
    return;
  }
  Success(ec, "Node cleaned successfully ");
}

void ListPackagesOnNode(ExecutionContext* ec) {
  output::Answer(ec, Service(ec)->ListPackagesOnNode(), KNodeListPackagesTemplate, kKey);
}

void GetNodeStatus(ExecutionContext* ec) {
  output::Answer(ec, Service(ec)->GetNodeStatus(), KNodeStatusDetailsTemplate, kKey);
}

void GetNodeInfo(ExecutionContext* ec) {
  output::Answer(ec, Service(ec)->GetNodeInfo(), KNodeInfoDetailsTemplate, kKey);
}

void DiscoverFreeNodes(ExecutionContext* ec) {
  auto [nodes, err] = Service(ec)->DiscoverFreeNodes();
  if (Failed(ec, err)) return;
  pub::ListFreeNodesResponse all;
  for (const auto& n : nodes) all.Body.push_back(n ? *n : pub::FreeNodeInformation{});
  if (all.Body.empty()) all.Body.MakeNonNil();
  output::Show(ec, kKey, all, KDiscoverFreeNodesTemplate);
}

void DeletePackagesFromNode(ExecutionContext* ec) {
  auto id = OwnNodeId(ec);
  if (!id) return;
  agent::NodeDeletePackagesReq req;
  req.NodeId = *id;
  req.PackageNames = ToSlice(ec->GetStringSlice("package-names"));
  output::Answer(ec, Service(ec)->DeletePackagesFromNode(req), KNodeDeletePackagesTemplate, kKey);
}

void NodeUpgrade(ExecutionContext* ec) {
  auto id = OwnNodeId(ec);
  if (!id) return;
  agent::NodeUpgradeReq req;
  req.NodeId = *id;
  req.TargetSwVersion = ec->GetString("target-version");
  req.IgnoreSwIncompatibility = ec->GetBool("force");
  req.NodeIdsToUpgrade = SliceOf(ec->GetInt64Slice("node-ids"));
  req.UpgradeSelf = ec->GetBool("self");
  req.UpgradeAllFreeNodes = ec->GetBool("all-free-nodes");
  SucceedWithMessage(ec, Service(ec)->NodeUpgrade(req));
}

void NetworkBringup(ExecutionContext* ec) {
  agent::NodeBringupNetworkReq req;
  if (auto mode = ec->GetStringPtr("bonding-mode")) {
    auto m = BondingMode(*mode);
    if (!m) {
      Error(ec, record::GoSprintf("Invalid bonding mode %q. Modes 1 (active-backup) and 4 (802.3ad) are supported.",
                                  {*mode}));
      return;
    }
    req.BondingMode = *m;
  }
  req.Mtu = ec->GetInt32("mtu");
  if (auto err = SetBringupNodesAndSubnets(ec, {.ipmiIps = true}, &req)) {
    Error(ec, err->Message);
    return;
  }
  SucceedWithMessage(ec, Service(ec)->NetworkBringup(req));
}

void NodeIdentify(ExecutionContext* ec) {
  agent::NodeIdentifyReq req;
  req.ClusterId = ec->GetInt64("cluster-id");
  req.NodeId = ec->GetInt64("id");
  req.IdentifyStatus = ec->GetBool("identify");
  SucceedWithMessage(ec, Service(ec)->NodeIdentify(req));
}

}  // namespace quelby::cli::commands
