// Interface groups: one interface on each of a set of nodes. A change of
// the members is a read-modify-write of the group as listed.
#include "quelby/cli/commands/interface_group.h"

#include <optional>
#include <string>

#include "glog/glog.h"
#include "quelby/cli/commands/cluster_output.h"
#include "quelby/cli/commands/templates.h"
#include "quelby/cli/context/record_fill.h"
#include "quelby/server/data/public/network.rec.h"
#include "util/record/json.h"

namespace quelby::cli::commands {

namespace pub = ::quelby::server::data::public_;
using context::ExecutionContext;
using output::Failed;
using output::Service;

void ListInterfaceGroups(ExecutionContext* ec) {
  auto [groups, err] = Service(ec)->ListInterfaceGroups();
  if (Failed(ec, err)) return;
  output::Show(ec, "interface-group", groups, KInterfaceGroupsTemplate);
}

void CreateInterfaceGroup(ExecutionContext* ec) {
  pub::InterfaceGroup group;
  context::FillRecord(ec, &group);
  const std::optional<std::string> iface = ec->GetStringPtr("interface-name");
  // Every node gets the same interface: ids 1 and 2 with eth0 give the pairs (1, eth0) and (2,
  // eth0). Without interface-name the pairs carry an unset name.
  for (int64_t id : ec->GetInt64Slice("node-ids")) {
    pub::NodeInterfacePair pair;
    pair.NodeId = id;
    pair.IfaceName = iface;
    group.NodeInterfacePairs.push_back(std::move(pair));
  }
  if (Failed(ec, Service(ec)->CreateInterfaceGroup(group))) return;
  output::Success(ec, "Interface group created successfully.\n");
}

// Finds the group by name, copies its members and type into a new record, applies additions and
// then removals, and sends the result. All edits are made on the local copy, so an early return
// leaves the stored group unchanged.
void UpdateInterfaceGroup(ExecutionContext* ec) {
  const std::string name = ec->GetString("group-name");
  pub::InterfaceGroup update;
  update.Name = name;
  // A failed listing shows as the group not being found.
  record::Slice<pub::InterfaceGroup> groups = Service(ec)->ListInterfaceGroups().first;
  // Points into groups, which has to stay alive and unmodified until the members are copied below.
  const pub::InterfaceGroup* found = nullptr;
  for (const pub::InterfaceGroup& g : groups) {
    std::string json, jerr;
    record::ToJson(g, &json, &jerr);
    glog::Infof("Interface group %s, looking for %s", json, name);
    // Groups without a name are passed over; the first exact match is taken.
    if (g.Name && *g.Name == name) {
      found = &g;
      break;
    }
  }
  if (!found) return output::Error(ec, "Interface group " + name + " not found.");
  // The update carries the full member list, so the existing pairs must be copied in for the
  // untouched nodes to remain members.
  update.NodeInterfacePairs = found->NodeInterfacePairs;
  update.GroupType = found->GroupType;

  const std::optional<std::string> iface = ec->GetStringPtr("interface-name");
  const std::vector<int64_t> add = ec->GetInt64Slice("add-node-ids");
  // Only groups of type 1 insist on an interface name for added nodes; with another type, or none
  // set, the name may be left out.
  if (!add.empty() && !iface && update.GroupType && *update.GroupType == 1)
    return output::Error(ec, "interface-name is mandatory for add-node-ids option.");
  auto& pairs = update.NodeInterfacePairs;
  // Captures the list by reference, so it also sees pairs appended during the loop. The iterator
  // it returns must not be kept across a push_back or an erase.
  auto findNode = [&pairs](int64_t id) {
    return std::find_if(pairs.begin(), pairs.end(), [id](const pub::NodeInterfacePair& p) { return p.NodeId == id; });
  };
  for (int64_t id : add) {
    // A node already in the group has its interface replaced instead of getting a second pair.
    // With (1, eth0) and (2, eth0), adding 2 and 3 on eth1 gives (1, eth0), (2, eth1) and (3,
    // eth1).
    if (auto it = findNode(id); it != pairs.end()) {
      it->IfaceName = iface;
    } else {
      pub::NodeInterfacePair pair;
      pair.NodeId = id;
      pair.IfaceName = iface;
      pairs.push_back(std::move(pair));
    }
  }
  // Removals follow additions, so an id given in both lists ends up removed. An unknown id, or one
  // repeated after its only pair is gone, abandons the whole update.
  for (int64_t id : ec->GetInt64Slice("remove-node-ids")) {
    auto it = findNode(id);
    if (it == pairs.end()) return output::Error(ec, "Node " + std::to_string(id) + " is not found.\n");
    pairs.erase(it);
  }
  if (Failed(ec, Service(ec)->UpdateInterfaceGroup(update))) return;
  output::Success(ec, "Interface group updated successfully.\n");
}

// The request comes entirely from the command's parameters; the group is not looked up first, so
// any refusal comes from the service.
void DeleteInterfaceGroup(ExecutionContext* ec) {
  pub::DeleteInterfaceGroupRequest req;
  context::FillRecord(ec, &req);
  if (Failed(ec, Service(ec)->DeleteInterfaceGroup(req))) return;
  output::Success(ec, "Interface group deleted successfully.\n");
}

}  // namespace quelby::cli::commands
