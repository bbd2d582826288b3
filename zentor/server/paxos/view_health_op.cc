// One health check of the Paxos view: reads the cluster configuration,
// works out the view's spread over chassis and racks and the nodes leaving
// the cluster, then makes at most one change.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <utility>

#include "configs/cluster_config.pb.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/paxos/view_health_manager.h"

namespace tarvex::zentor::server_paxos {

namespace {

using Config = configs::ClusterConfigProto;
using Level = Config::FaultToleranceStrictness;
using NodeSet = ViewHealthManager::NodeSet;
using ContainerMap = ViewHealthManager::ContainerMap;

bool Contains(const NodeSet& set, int64_t id) { return set.count(id) > 0; }

// A spare id that is present but negative counts as no spare, so a caller may use the id after a
// true result without testing its sign again.
bool HasSpare(const ViewDescriptor& view) {
  return view.has_spare_node_id() && view.spare_node_id() >= 0;
}

// At most one member in every container.
bool Spread(const ContainerMap& view_map) {
  for (const auto& [container, members] : view_map) {
    // Empty containers pass, which matters because the caller also enters containers that hold no
    // view member.
    if (members.size() > 1) return false;
  }
  return true;
}

}  // namespace

ViewHealthManager::ViewHealthOp::ViewHealthOp(Context::PtrConst context, ViewHealthManager* owner)
    : ViewHealthBaseOp(std::move(context), owner) {}

// Starts an asynchronous chain: the configuration callback leads to ManageViewHealth, which either
// finishes or starts a spare fetch or a view submission whose callback finishes later. The
// callbacks capture this, so the operation has to stay alive until Finish is reached.
void ViewHealthManager::ViewHealthOp::StartWork() {
  TracePrintf(false, "StartWork");
  const auto params = owner_->component_context_->params_getter();
  CHECK(params->fetch_cluster_config_locked_cb)
      << "Check failed: owner_->component_context_->params_getter()-> "
         "fetch_cluster_config_locked_cb ";
  params->fetch_cluster_config_locked_cb(Post(std::function<void(std::shared_ptr<Config>)>(
      [this](std::shared_ptr<Config> config) { FetchClusterConfigDoneCb(std::move(config)); })));
}

void ViewHealthManager::ViewHealthOp::FetchClusterConfigDoneCb(std::shared_ptr<Config> config) {
  TracePrintf(false, "FetchClusterConfigDoneCb");
  if (!view_) {
    LOG(INFO) << "Ignoring view health check, as local node has not become master yet.";
    Finish();
    return;
  }
  auto nodes_to_ack = std::make_shared<NodeSet>();
  auto nodes_already_acked = std::make_shared<NodeSet>();
  // Without a configuration the chassis and racks are unknown. Empty crowded and avoid sets
  // together with achieved = true switch off changes made for spread, while view size, member
  // health and the spare are still handled.
  if (!config) {
    ManageViewHealth(nodes_to_ack, nodes_already_acked, {}, {}, true);
    return;
  }

  std::map<int64_t, int64_t> rack_of_chassis;
  for (const Config::Chassis& chassis : config->chassis_vec()) {
    rack_of_chassis[chassis.id()] = chassis.rack_id();
  }
  // Per level (node, chassis, rack): every configured node, and the members.
  ContainerMap all_nodes[3];
  ContainerMap view_nodes[3];
  std::map<int64_t, int64_t> chassis_of, rack_of;
  std::vector<int64_t> ack_now;
  for (const Config::Node& node : config->node_vec()) {
    const int64_t id = node.id();
    const auto& removal = node.removal_state();
    if (node.has_removal_state() && removal.status() != Config::RemovalState::kDontRemove) {
      // The ack field is a bit mask, so other bits may be set without this one. Nodes acked here
      // are later barred from becoming a spare and are counted as gone when removal is weighed.
      if (removal.ack() & Config::RemovalState::kZentor) {
        nodes_already_acked->insert(id);
      } else {
        LOG(INFO) << "Found node " << id << " needs zentor ack.";
        // A node that is not being removed from the cluster is acked at once, even if it is a view
        // member, and enters neither set. One that is being removed goes into nodes_to_ack and has
        // to leave the view and the spare slot before it is acked.
        if (!node.remove_from_cluster()) {
          LOG(INFO) << "Acking for node removal from zentor for node id " << id;
          ack_now.push_back(id);
        } else {
          nodes_to_ack->insert(id);
        }
      }
    }
    const int64_t chassis = node.chassis_id();
    auto rack_it = rack_of_chassis.find(chassis);
    // Nodes whose chassis is missing from the configuration fall into rack 0 together, so two such
    // view members count as sharing a rack.
    const int64_t rack = rack_it == rack_of_chassis.end() ? 0 : rack_it->second;
    chassis_of[id] = chassis;
    rack_of[id] = rack;
    all_nodes[Level::kNode][id].insert(id);
    // insert reports false for an id already in the set, so listing a node twice under one chassis
    // aborts the process here.
    CHECK(all_nodes[Level::kChassis][chassis].insert(id).second)
        << "Check failed: chassis_nodes.insert(node.id()).second "
        << "Duplicate nodes with same node id " << id;
    CHECK(all_nodes[Level::kRack][rack].insert(id).second)
        << "Check failed: rack_nodes.insert(node.id()).second "
        << "Duplicate nodes with same node id " << id;
    // operator[] creates the entry even when the node is outside the view. The per-container log
    // below therefore also shows containers with zero members.
    view_nodes[Level::kNode][id];
    view_nodes[Level::kChassis][chassis];
    view_nodes[Level::kRack][rack];
    if (PaxosUtils::BelongsToView(id, view_)) {
      view_nodes[Level::kNode][id].insert(id);
      view_nodes[Level::kChassis][chassis].insert(id);
      view_nodes[Level::kRack][rack].insert(id);
    }
  }
  if (!ack_now.empty()) {
    owner_->component_context_->params_getter()->ack_nodes_for_removal_cb(
        std::make_shared<const std::vector<int64_t>>(std::move(ack_now)));
  }

  // Rack is tested before chassis because it is the stronger result. Example: members 1, 2 and 3
  // sit on chassis 10, 11 and 12, with 10 and 11 in rack 1 and 12 in rack 2. Rack 1 holds two
  // members, so the rack test fails, but no chassis does, so achieved is kChassis and aim is
  // kRack.
  int achieved = Level::kNode;
  if (Spread(view_nodes[Level::kRack])) {
    achieved = Level::kRack;
  } else if (Spread(view_nodes[Level::kChassis])) {
    achieved = Level::kChassis;
  }
  // The level above the achieved one: chassis above node, rack above
  // chassis; past rack, single nodes.
  const int aim = achieved == Level::kNode ? Level::kChassis
                  : achieved == Level::kChassis ? Level::kRack
                                                : Level::kNode;
  const int desired = config->fault_tolerance().level();
  // The view climbs one level at a time: with kRack desired and kNode achieved, members sharing a
  // chassis are dealt with before those sharing a rack.
  int chosen = aim;
  NodeSet group;
  // The comparison relies on the enum values rising with strictness. While the desired spread is
  // not reached, clearing the pending removal lets crowded members drive the change, so a member
  // marked for removal is not replaced on that ground alone.
  if (achieved < desired) {
    node_in_view_to_ack_ = -1;
  } else {
    LOG(INFO) << "User desired fault tolerance is achieved. " << "Aiming for next tolerance level.";
    NodeSet candidates;
    for (const int64_t member : view_->node_ids()) {
      if (Contains(*nodes_to_ack, member)) candidates.insert(member);
    }
    // An earlier pick is kept while it is still a view member waiting for its ack, so the target
    // does not jump between nodes. Otherwise a new one is searched for, and -1 means no removal
    // can be tolerated now.
    if (!Contains(candidates, node_in_view_to_ack_)) {
      const int level = desired == Level::kChassis ? Level::kChassis
                        : desired == Level::kRack  ? Level::kRack
                                                   : Level::kNode;
      node_in_view_to_ack_ = FindAnyViewNodeToTolerateRemoval(
          all_nodes[level], candidates, *nodes_already_acked, view_->target_view_size());
    }
    // With a member to move out, work returns to the desired level, which is already reached, so
    // no container there holds two members and crowded stays empty. Group is the leaving member's
    // own container; its other nodes stay eligible because that place becomes free. Example:
    // members 1, 2 and 3 on separate chassis, node 2 leaving and node 5 beside it: avoid holds the
    // nodes on the chassis of 1 and 3, but not 5.
    if (node_in_view_to_ack_ >= 0) {
      if (desired == Level::kChassis) {
        chosen = Level::kChassis;
        group = all_nodes[Level::kChassis][chassis_of[node_in_view_to_ack_]];
      } else if (desired == Level::kRack) {
        chosen = Level::kRack;
        group = all_nodes[Level::kRack][rack_of[node_in_view_to_ack_]];
      } else if (desired == Level::kNode) {
        chosen = Level::kNode;
      }
    }
  }

  NodeSet crowded, avoid;
  for (const auto& [container, members] : view_nodes[chosen]) {
    LOG(INFO) << container << ": " << members.size();
    // A replacement from an occupied container would create or keep a crowded one, so the nodes
    // there are avoided, whether or not they are in the view.
    if (!members.empty()) {
      for (const int64_t node : all_nodes[chosen][container]) {
        if (!Contains(group, node)) avoid.insert(node);
      }
    }
    if (members.size() >= 2) crowded.insert(members.begin(), members.end());
  }
  ManageViewHealth(nodes_to_ack, nodes_already_acked, crowded, avoid, desired <= achieved);
}

// Counts the containers that keep at least one node once the removed ones are gone; the break
// makes a container count once however many nodes it has. The result says whether the cluster can
// still fill a view of the target size with one member per container.
bool ViewHealthManager::ViewHealthOp::IsContainerFaultTolerant(const ContainerMap& containers,
                                                               const NodeSet& removed,
                                                               int64_t target_view_size) {
  int64_t count = 0;
  for (const auto& [container, nodes] : containers) {
    for (const int64_t node : nodes) {
      if (!Contains(removed, node)) {
        ++count;
        break;
      }
    }
  }
  return count >= target_view_size;
}

// Tries the candidates one by one, not as a group, since a check moves out a single member. With
// target size 3 and four chassis of one node each, losing one node leaves three chassis and is
// accepted; with three such chassis only two remain, and the result is -1.
int64_t ViewHealthManager::ViewHealthOp::FindAnyViewNodeToTolerateRemoval(
    const ContainerMap& containers, const NodeSet& candidates, const NodeSet& acked,
    int64_t target_view_size) {
  for (const int64_t node : candidates) {
    NodeSet copy_nodes_already_acked = acked;
    // Pending and acked nodes are kept in separate sets, so a candidate that is already acked
    // means the inputs contradict each other.
    CHECK(copy_nodes_already_acked.insert(node).second);
    if (IsContainerFaultTolerant(containers, copy_nodes_already_acked, target_view_size)) {
      return node;
    }
  }
  return -1;
}

// Picks a single step under the lock, then turns it into an ack, a spare fetch, a new view record
// or nothing. Larger differences are worked off over several checks: a view of 5 with target 3
// needs two shrinking records.
void ViewHealthManager::ViewHealthOp::ManageViewHealth(std::shared_ptr<NodeSet> nodes_to_ack,
                                                       std::shared_ptr<NodeSet> nodes_already_acked,
                                                       const NodeSet& crowded,
                                                       const NodeSet& avoid, bool achieved) {
  CHECK(view_);
  CHECK(nodes_to_ack);
  CHECK(nodes_already_acked);
  LocalPaxos* local = owner_->local_.get();
  const int64_t self = owner_->node_id_;
  const int64_t n = view_->node_ids_size();
  const int64_t c = view_->target_view_size();
  const int64_t spare = HasSpare(*view_) ? view_->spare_node_id() : -1;

  // What the check does, decided under lock_ and done after it is released.
  enum class Step { kFinish, kSubmit, kSpare, kFetch, kShrink, kAck };
  Step step = Step::kFinish;
  std::shared_ptr<ViewDescriptor> proposed;
  int64_t unhealthy = -1, crowded_pick = -1;
  const int64_t to_ack = node_in_view_to_ack_;
  {
    thread::ScopedSpinLocker locker(&owner_->lock_);
    for (const int64_t member : view_->node_ids()) {
      // The first unhealthy member other than this node is taken. This node is skipped, so its own
      // poor health is logged but does not make it the one to replace.
      if (local->IsNodeHealthy(member)) continue;
      if (member == self) {
        LOG(ERROR) << "This node thinks itself as unhealthy. This means, the "
                   << "zentor server is probably overloaded.";
        continue;
      }
      unhealthy = member;
      break;
    }
    LOG(INFO) << "Unhealthy node : " << unhealthy;
    // A crowded node that is also waiting for removal is preferred, as moving it serves both
    // goals; failing that, the last one visited is kept. This node is passed over, and since a
    // crowded container has at least two members, another one can be found.
    for (const int64_t node : crowded) {
      if (node == self) continue;
      crowded_pick = node;
      if (Contains(*nodes_to_ack, node)) break;
    }
    // Cleared first and set again only in the last branch, so a view with a wrong size, an
    // unhealthy member, too little spread or a pending removal is reported as not operational.
    owner_->view_operational_ = false;
    if (to_ack >= 0) {
      LOG(INFO) << "Found node: " << to_ack << ", which is part of the current view needs ack.";
      // Above the target size the leaving member can simply be dropped. At or below it, a spare
      // has to be ready first, so that the view does not shrink further.
      step = n > c ? Step::kShrink : Step::kSpare;
    } else if (n < c) {
      step = Step::kSpare;
    } else if (n > c) {
      step = Step::kShrink;
    } else if (unhealthy >= 0 || !achieved) {
      step = Step::kSpare;
    } else {
      // Reached with the target size, healthy members other than possibly this node, and the
      // desired spread. Health alone is not enough here: one member that is not operational clears
      // the flag again.
      owner_->view_operational_ = true;
      for (const int64_t member : view_->node_ids()) {
        if (!local->IsNodeOperational(member)) {
          LOG(INFO) << "Node " << member << " is not yet operational.";
          owner_->view_operational_ = false;
          break;
        }
      }
      step = Step::kAck;
    }
  }

  if (step == Step::kAck) {
    // Acks go first and end the check, so cleaning up the spare or improving the spread waits for
    // a later one.
    if (TryAckingNodesNotInView(nodes_to_ack)) {
      Finish();
      return;
    }
    if (spare >= 0) {
      // A spare marked for removal has to go even if it could still improve the spread, because it
      // is not acked while it holds the spare slot. Otherwise it is dropped only when no crowded
      // member is left for it to replace.
      if (Contains(*nodes_to_ack, spare) || crowded_pick < 0) {
        LOG(INFO) << "Removing the spare node " << spare
                  << " as the view is healthy and no nodes in view are marked for"
                  << " removal.";
        // With three times -1 the members stay the same and the spare disappears, because
        // BuildProposedView does not carry the old spare over.
        proposed = BuildProposedView(view_, -1, -1, -1, nullptr);
        CHECK(proposed->node_ids_size() == view_->node_ids_size())
            << "proposed_view->node_ids_size() == view_->node_ids_size()";
        step = Step::kSubmit;
      } else {
        step = Step::kSpare;
      }
    } else if (crowded_pick < 0) {
      Finish();
      return;
    } else {
      // The desired level is met, but members still share a container one level up, so a spare is
      // fetched to improve the spread further.
      FetchSpare(-1, unhealthy, *nodes_to_ack, *nodes_already_acked, avoid);
      return;
    }
  }

  if (step == Step::kSpare) {
    if (spare < 0) {
      FetchSpare(-1, unhealthy, *nodes_to_ack, *nodes_already_acked, avoid);
      return;
    }
    // A spare becomes a member only when it is both healthy and caught up to max_chosen_instance_.
    // A healthy one that lags is given time, while an unhealthy one is replaced even if it has
    // caught up.
    const bool caught_up = local->IsSpareNodeCaughtUp(spare, max_chosen_instance_);
    const bool healthy = local->IsNodeHealthy(spare);
    if (!healthy) {
      if (caught_up) {
        LOG(WARNING) << "Spare node " << spare << " has caught up, but it is also unhealthy.";
      }
      FetchSpare(spare, unhealthy, *nodes_to_ack, *nodes_already_acked, avoid);
      return;
    }
    if (!caught_up) {
      LOG(INFO) << "Spare node " << spare << " still catching up.";
      Finish();
      return;
    }
    // Growing an undersized view comes before replacing an unhealthy member: with 2 of 3 members
    // and one of them unhealthy, the spare is added first, and the unhealthy one is replaced in a
    // later check.
    if (n < c) {
      proposed = BuildProposedView(view_, -1, spare, -1, nullptr);
      CHECK(proposed->node_ids_size() == view_->node_ids_size() + 1)
          << "proposed_view->node_ids_size() == view_->node_ids_size() + 1";
      LOG(INFO) << "Adding caught up spare node " << spare
                << " to under-populated view of current size " << n;
    } else if (unhealthy >= 0) {
      proposed = BuildProposedView(view_, unhealthy, spare, -1, nullptr);
      LOG(INFO) << "Replacing unhealthy node " << unhealthy << " with caught up spare node "
                << spare << " in view.";
    } else {
      CHECK(!((crowded_pick > -1) && (to_ack > -1)))
          << "Check failed: !((view_node_to_replace_for_fault_tolerance > -1) && "
             "(node_in_view_to_ack > -1)) ";
      if (crowded_pick < 0 && to_ack < 0) {
        // The desired level is kDataCenter and the rack level is reached:
        // nothing in the view is to be replaced.
        LOG(INFO) << "No view node to replace with caught up spare node " << spare << ".";
        Finish();
        return;
      }
      // crowded_pick excludes this node, so this node can be replaced here only as the member
      // waiting for removal.
      const int64_t replaced = crowded_pick >= 0 ? crowded_pick : to_ack;
      if (replaced == self) {
        LOG(WARNING) << "Removing the master node " << self
                     << " in paxos from view with a caught up spare node " << spare
                     << ". This node will eventually crash, which is normal.";
      }
      proposed = BuildProposedView(view_, replaced, spare, -1, nullptr);
      LOG(INFO) << "Replacing view node " << replaced << " with caught up spare node " << spare
                << " in view.";
    }
    // Larger views take the shrink step, so the sizes are equal here and the swap has to keep the
    // count. A replaced id that is not a member would make the view grow and trip this check.
    if (n >= c) {
      CHECK(proposed->node_ids_size() == view_->node_ids_size())
          << "proposed_view->node_ids_size() == view_->node_ids_size()";
    }
    step = Step::kSubmit;
  }

  if (step == Step::kShrink) {
    // A view of one has no member to lose, so shrinking to a target of 1 or less is refused unless
    // the flag allows it.
    if (!FLAGS_zentor_force_allow_degradation_to_zero_fault_tolerance && c <= 1) {
      LOG(ERROR) << "Zentor view size " << "degradation to zero fault tolerance is not supported.";
      Finish();
      return;
    }
    // The least useful member goes first: unhealthy, then crowded, then waiting for removal. If
    // none applies, the first member other than this node is taken, so a plain size reduction does
    // not remove this node.
    int64_t removed = unhealthy >= 0 ? unhealthy : crowded_pick >= 0 ? crowded_pick : to_ack;
    if (removed < 0) {
      for (const int64_t member : view_->node_ids()) {
        if (member != self) {
          removed = member;
          break;
        }
      }
    }
    if (removed == self) {
      LOG(WARNING) << "Removing the master node " << self << " from the view as the view size: "
                   << n << " is more than target view size: " << c
                   << " and master node is either unhealthy or marked for removal. "
                   << "This node will eventually crash, which is normal.";
    } else {
      LOG(INFO) << "Removing the node " << removed << " from the view as the view size: " << n
                << " is more than target view size: " << c;
    }
    // The current spare is left out of the smaller view as well.
    proposed = BuildProposedView(view_, removed, -1, -1, nullptr);
    CHECK(view_->node_ids_size() - 1 == proposed->node_ids_size())
        << "view_->node_ids_size() - 1 == proposed_view->node_ids_size()";
    step = Step::kSubmit;
  }

  // Paths that need no new view have returned by now, so a missing proposal here is a logic error.
  CHECK(step == Step::kSubmit && proposed);
  SubmitViewRecord(proposed, [this](bool success, int64_t instance) {
    ViewRecordSubmitDoneCb(success, instance);
  });
}

// Returns true if at least one node was acked, which tells the caller to end the check. Members
// and the current spare are skipped because the view record still names them; they become eligible
// once a later record leaves them out.
bool ViewHealthManager::ViewHealthOp::TryAckingNodesNotInView(
    const std::shared_ptr<const NodeSet>& nodes_to_ack) {
  auto acked = std::make_shared<std::vector<int64_t>>();
  for (const int64_t node : *nodes_to_ack) {
    if (PaxosUtils::BelongsToView(node, view_)) continue;
    if (HasSpare(*view_) && view_->spare_node_id() == node) continue;
    acked->push_back(node);
  }
  if (acked->empty()) return false;
  for (const int64_t node : *acked) {
    LOG(INFO) << "Acking for node removal from zentor for node id " << node;
  }
  owner_->component_context_->params_getter()->ack_nodes_for_removal_cb(std::move(acked));
  return true;
}

// Asks for a node that becomes the spare, not yet a member. A spare argument of 0 or more is the
// unhealthy one being given up, and excluding it keeps the same node from being offered again.
void ViewHealthManager::ViewHealthOp::FetchSpare(int64_t spare, int64_t unhealthy,
                                                 const NodeSet& nodes_to_ack,
                                                 const NodeSet& nodes_already_acked,
                                                 const NodeSet& avoid) {
  LOG(INFO) << "Spare node " << spare << " unhealthy or not found, "
            << "request a new node as spare from zentor.";
  auto excluded = std::make_shared<NodeSet>(view_->node_ids().begin(), view_->node_ids().end());
  excluded->insert(nodes_already_acked.begin(), nodes_already_acked.end());
  if (spare >= 0) excluded->insert(spare);
  // Spread limits the choice only when the view is full and has no unhealthy member. Otherwise
  // regaining size or health matters more, so a node sharing a container with a member is
  // accepted: a view of 3 with target 5 does not exclude its members' neighbours on this ground.
  if (view_->node_ids_size() == view_->target_view_size() && unhealthy == -1) {
    excluded->insert(avoid.begin(), avoid.end());
  }
  auto to_ack = std::make_shared<NodeSet>(nodes_to_ack);
  TracePrintf(false, "Fetching spare node from zentor.");
  owner_->component_context_->params_getter()->fetch_new_node_for_view_cb(
      std::move(excluded), std::move(to_ack),
      Post(std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)>(
          [this](int64_t node, std::shared_ptr<const net::TcpEndpoint> endpoint) {
            GetSpareNodeFromZentorDoneCb(node, std::move(endpoint));
          })));
}

void ViewHealthManager::ViewHealthOp::GetSpareNodeFromZentorDoneCb(
    int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpoint) {
  if (node_id < 0) {
    LOG(INFO) << "Could not get a new node from zentor when the view is "
              << "not fully formed or some nodes are unhealthy or a node in view is marked for "
                 "removal.";
    Finish();
    return;
  }
  // BuildProposedView aborts unless a positive id comes with an endpoint, so an unusable answer
  // ends the check here instead of crashing the process.
  if (!endpoint || node_id == 0) {
    LOG(WARNING) << "Got node " << node_id << " without a usable endpoint; not adding it as spare.";
    Finish();
    return;
  }
  LOG(INFO) << "Got node " << node_id << " for adding to the view as spare.";
  // This record names the spare without changing the members. A later check promotes it once it
  // has caught up, so adding one member takes two view records.
  std::shared_ptr<ViewDescriptor> proposed = BuildProposedView(view_, -1, -1, node_id, endpoint);
  CHECK(proposed->node_ids_size() == view_->node_ids_size())
      << "proposed_view->node_ids_size() == view_->node_ids_size()";
  SubmitViewRecord(proposed, [this](bool success, int64_t instance) {
    ViewRecordSubmitDoneCb(success, instance);
  });
}

// Starts from an empty descriptor and copies what should survive, so the old spare and the
// endpoints of removed nodes drop out by themselves. An argument of -1 turns off its step.
// Replacing node 2 of {1, 2, 3} with spare 4 passes remove = 2, promote = 4, and gives {1, 3, 4}
// with no spare.
std::shared_ptr<ViewDescriptor> ViewHealthManager::ViewHealthOp::BuildProposedView(
    const std::shared_ptr<const ViewDescriptor>& view, int64_t remove, int64_t promote,
    int64_t spare_node, const std::shared_ptr<const net::TcpEndpoint>& spare_node_endpt) {
  auto proposed = std::make_shared<ViewDescriptor>();
  proposed->set_target_view_size(view->target_view_size());
  if (view->has_supports_grpc()) proposed->set_supports_grpc(view->supports_grpc());
  if (view->has_paxos_supports_grpc()) {
    proposed->set_paxos_supports_grpc(view->paxos_supports_grpc());
  }
  // Id and endpoint have to be given together or not at all; an id of 0 counts as no spare here.
  CHECK((spare_node > 0) == (spare_node_endpt != nullptr))
      << spare_node << ", " << (spare_node_endpt ? spare_node_endpt->ToString() : "null");
  auto copy_endpoint = [&](int64_t node) {
    auto it = view->node_endpoints().find(node);
    if (it == view->node_endpoints().end()) return false;
    // A missing endpoint is tolerated and reported as false, but one stored as an empty string
    // aborts.
    CHECK(!it->second.empty()) << "Check failed: !endpt.empty() ";
    (*proposed->mutable_node_endpoints())[node] = it->second;
    return true;
  };
  for (const int64_t member : view->node_ids()) {
    if (member == remove) continue;
    proposed->add_node_ids(member);
    copy_endpoint(member);
  }
  if (promote >= 0) {
    proposed->add_node_ids(promote);
    // The address was written into the record when the node was named as spare, so it is normally
    // found here. If it is not, the node still becomes a member, without an endpoint.
    if (!copy_endpoint(promote)) {
      LOG(WARNING) << "Address of node " << promote << " not found in view record "
                   << PaxosUtils::ViewInfoToStr(*view);
    }
  }
  if (spare_node >= 0) {
    CHECK(spare_node_endpt);
    proposed->set_spare_node_id(spare_node);
    (*proposed->mutable_node_endpoints())[spare_node] = spare_node_endpt->ToString();
  }
  return proposed;
}

void ViewHealthManager::ViewHealthOp::ViewRecordSubmitDoneCb(bool success, int64_t /* instance */) {
  // There is no retry: a failed submission aborts the process.
  CHECK(success);
  Finish();
}

}  // namespace tarvex::zentor::server_paxos
