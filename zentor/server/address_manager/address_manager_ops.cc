/*
 * Carries out the updates of a node's id-to-endpoint map and of its record of the newest remote
 * master, as callbacks that follow one another on a single runner. The updater ops wait for one
 * shared lock, then run StartWork, and the lock goes back through a finish callback, so a path
 * that does not reach Finish keeps the other updaters waiting. A cluster config change flows from
 * the version check through the local endpoint check to map reconciliation, which hands moved
 * peers to a nested op that works under its parent's lock. Replies touch op state without locking
 * because they are posted to that runner.
 */
#include "zentor/server/address_manager/address_manager_ops.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "zentor/base/error.h"
#include "zentor/client/client_interface.h"

namespace tarvex::zentor::server {

namespace {

// Delay before the same cluster config is handled again after a peer's move could not be settled
// by probing.
constexpr int kPeerChangeRetryDelayMsecs = 5000;
// HandleClusterConfigChangeOp only tests the nano op's error for being nonzero, so this value just
// has to differ from 0.
constexpr int kNanoOpFailed = 255;

// 'cb' guarded by 'muter' and posted to 'runner' when called.
template <typename... Args>
std::function<void(Args...)> PostedGuarded(const thread::CallbackMuter& muter, thread::ClosureRunner* runner,
                                           std::function<void(Args...)> cb) {
  // The order matters: the muter goes on first and so sits inside the posted closure. The guard is
  // then applied when the closure runs on the runner, not when the reply arrives, which covers an
  // owner destroyed while the closure was still queued.
  muter.Wrap(&cb);
  runner->Wrap(&cb, thread::WrapOptions{.mute_with_runner = true});
  return cb;
}

// An information line that is also traced.
void LogAndTrace(const misc::BaseOp& op, const std::string& text) {
  LOG(INFO) << text;
  if (op.mem_tracer()) op.mem_tracer()->Print(text);
}

// A node record's endpoint: its address and zentor_port; null without a
// usable address.
std::shared_ptr<const net::TcpEndpoint> NodeEndpoint(const configs::ClusterConfigProto::Node& node) {
  // A missing address is an ordinary state and gives null silently, while an unparsable one is
  // logged. Callers get null for both and treat them alike.
  if (!node.has_ip()) return nullptr;
  net::Ip6Address ip;
  if (!ip.Reset(node.ip())) {
    LOG(ERROR) << "Node " << node.id() << " has the invalid ip \"" << node.ip() << "\" in the cluster config";
    return nullptr;
  }
  // A record without a node_config_proto yields the schema's default zentor_port here, because
  // protobuf returns the default instance for an unset submessage.
  return std::make_shared<net::TcpEndpoint>(ip, static_cast<uint16_t>(node.node_config_proto().zentor_port()));
}

}  // namespace

// ---- LocalStateUpdaterBaseOp

AddressManager::LocalStateUpdaterBaseOp::LocalStateUpdaterBaseOp(misc::BaseOp::Context::PtrConst context,
                                                                  AddressManager* owner)
    : misc::BaseOp(std::move(context), true), owner_(owner) {}

// Blocks new callbacks, then waits for one that may be running, since the callbacks capture a raw
// 'this'.
AddressManager::LocalStateUpdaterBaseOp::~LocalStateUpdaterBaseOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Queues for the lock and returns; StartWork runs later from the grant callback. The op must be on
// the address manager's own runner, because the state it shares with the owner relies on that
// runner for its ordering.
void AddressManager::LocalStateUpdaterBaseOp::StartImpl() {
  CHECK(runner_.get() == owner_->cr_.get()) << "cr_.get() == owner_->cr_.get()";
  if (mem_tracer_) mem_tracer_->SetAttr("node_id", std::to_string(owner_->controller_.node_id));
  TracePrintf(true, "Acquiring exclusive lock.");
  std::function<void()> granted = [this] {
    TracePrintf(true, "Acquired exclusive lock. Starting work.");
    // Registered only once the lock is granted, so an op that never got it never releases it. The
    // callback captures the locker itself and needs neither the op nor the owner's field when it
    // runs.
    finish_cbs_.push_back([locker = owner_->update_op_locker_] { locker->Release(kLockId); });
    StartWork();
  };
  muter_.Wrap(&granted);
  owner_->update_op_locker_->Acquire(std::vector<int64_t>(), std::vector<int64_t>{kLockId}, std::move(granted),
                                     true);
}

// ---- HandleClusterConfigChangeOp

AddressManager::HandleClusterConfigChangeOp::HandleClusterConfigChangeOp(
    misc::BaseOp::Context::PtrConst context, AddressManager* owner,
    std::shared_ptr<const configs::ClusterConfig> cluster_config)
    : LocalStateUpdaterBaseOp(std::move(context), owner),
      node_id_(owner->controller_.node_id),
      cluster_config_(std::move(cluster_config)) {}

// Repeats the base destructor's work on purpose: cluster_config_ and node_id_ are destroyed before
// the base destructor runs, so callbacks using them have to be stopped here already.
AddressManager::HandleClusterConfigChangeOp::~HandleClusterConfigChangeOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Decides between three outcomes: finish early when the config is stale or this node cannot be
// located, repair this node's own record, or reconcile the map. Each path ends in Finish, directly
// or from a later callback.
void AddressManager::HandleClusterConfigChangeOp::StartWork() {
  CHECK(cluster_config_);
  const int64_t version = cluster_config_->zentor_version();
  // Only strictly older versions are dropped. With version 12 handled last, 11 is ignored but 12
  // passes again, which the delayed retry in ReconcileMap depends on because it resubmits the same
  // config.
  if (version < owner_->last_cluster_config_version_) {
    LogAndTrace(*this, "Ignoring a stale cluster config.");
    Finish();
    return;
  }
  owner_->last_cluster_config_version_ = version;

  const net::Ip6Address local_ip = owner_->ComputeLocalIp(*cluster_config_);
  // A default-constructed address is how ComputeLocalIp's result reads as "unknown". Going on
  // would compare, and possibly write, an empty address as this node's endpoint.
  if (local_ip == net::Ip6Address()) {
    LogAndTrace(*this, "Could not infer our local ip address.");
    Finish();
    return;
  }
  const net::TcpEndpoint local_endpt(local_ip, static_cast<uint16_t>(owner_->controller_.zentor_port));

  const std::shared_ptr<const configs::ClusterConfigProto>& proto = cluster_config_->cluster_config_proto();
  const configs::ClusterConfigProto::Node* own = nullptr;
  if (proto) {
    for (const auto& node : proto->node_vec()) {
      if (node.id() == node_id_) own = &node;
    }
  }
  // A null proto ends here as well, so ReconcileMap and UpdateClusterConfigWithLocalEndpt may
  // dereference the proto and count on a record with our id.
  if (!own) {
    LogAndTrace(*this, StringPrintf("Could not find our node_id in cluster config (%ld)", node_id_));
    Finish();
    return;
  }
  const std::shared_ptr<const net::TcpEndpoint> own_endpt = NodeEndpoint(*own);
  // A record with no usable address counts as different, so it is repaired like a wrong one. With
  // recovery disabled the mismatch is only logged and the peers' entries are still reconciled.
  if (!own_endpt || !own_endpt->IsEqual(local_endpt)) {
    if (!FLAGS_zentor_disable_endpt_info_auto_recovery) {
      UpdateUnlessOurIdAnswersAt(own_endpt, local_endpt);
      return;
    }
    LogAndTrace(*this,
                "Node ip in cluster_config is different from local ip and zentor node ip recovery is disabled.");
  }
  ReconcileMap();
}

void AddressManager::HandleClusterConfigChangeOp::UpdateUnlessOurIdAnswersAt(
    std::shared_ptr<const net::TcpEndpoint> recorded, const net::TcpEndpoint& local_endpt) {
  // With no recorded endpoint there is nobody to ask, so the local one is written at once.
  if (!recorded) {
    UpdateClusterConfigWithLocalEndpt(local_endpt);
    return;
  }
  auto arg = std::make_shared<ProbeArg>();
  arg->set_cluster_id(owner_->controller_.cluster_id);
  std::function<void(ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<ProbeResult>)> done =
      [this, recorded, local_endpt](ErrorProto::Type error, std::shared_ptr<std::string>,
                                    std::shared_ptr<ProbeResult> result) {
        // An rpc error, an empty reply or an answer under another node id all mean that nobody
        // holds our id at the recorded endpoint. Only a reply carrying exactly our id prevents the
        // write.
        if (error != ErrorProto::kNoError || !result || result->node_id() != node_id_) {
          UpdateClusterConfigWithLocalEndpt(local_endpt);
          return;
        }
        LOG(ERROR) << "Another server answers as node " << node_id_ << " at " << recorded->ToString()
                   << ", the endpoint the cluster configuration records for it: not writing our endpoint "
                   << local_endpt.ToString() << " there. Two servers were given node id " << node_id_
                   << "; stop the one that is not that node.";
        ReconcileMap();
      };
  owner_->FetchStub(recorded)->Probe(std::move(arg), PostedGuarded(muter_, runner_.get(), std::move(done)));
}

// Builds the new map from the current one and the config. Example: the config has 1:A, 2:B2, 3
// without an address and 4:D, and the map has 1:A, 2:B, 3:C and 5:E. The new map is 1:A, 2:B, 3:C,
// 4:D, and the pending change is 2:(B, B2). Node 5 is gone from the config and is dropped; node 2
// keeps B until a probe tells which endpoint is right.
void AddressManager::HandleClusterConfigChangeOp::ReconcileMap() {
  const std::shared_ptr<const configs::ClusterConfigProto>& proto = cluster_config_->cluster_config_proto();
  // The configuration's endpoints, null for a record without an address.
  std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>> configured;
  // Records without an address are kept as null on purpose: the key's presence says that the node
  // still exists, which preserves its current map entry below.
  for (const auto& node : proto->node_vec()) configured[node.id()] = NodeEndpoint(node);
  // The map's entries that are endpoints; others are replaced or dropped.
  const std::shared_ptr<const ZentorEndpointProto> current = owner_->endpoint_proto_;
  std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>> local_state;
  if (current) {
    for (const auto& [node_id, text] : current->endpoint_map()) {
      std::shared_ptr<const net::TcpEndpoint> endpt = net::TcpEndpoint::Create(text);
      if (endpt) {
        local_state[node_id] = std::move(endpt);
      } else {
        LOG(ERROR) << "Dropping the entry \"" << text << "\" of node " << node_id << " from the endpoint map";
      }
    }
  }

  std::unordered_map<int64_t, std::shared_ptr<const net::TcpEndpoint>> additions;
  HandlePeerAddressChangeNanoOp::PendingChanges changes;
  for (const auto& [node_id, endpt] : configured) {
    // No configured address is no evidence of a move, so the node is neither added nor changed.
    if (!endpt) continue;
    auto it = local_state.find(node_id);
    // An entry whose text did not parse is absent from 'local_state' too, so it lands here and is
    // replaced by the configured endpoint.
    if (it == local_state.end()) {
      additions[node_id] = endpt;
    } else if (!it->second->IsEqual(*endpt)) {
      changes[node_id] = {it->second, endpt};
    }
  }
  auto new_proto = std::make_shared<ZentorEndpointProto>();
  if (current) {
    for (const auto& [node_id, text] : current->endpoint_map()) {
      // Both conditions are needed: the first drops nodes that left the config, the second drops
      // entries that are not endpoints. Changed nodes pass both and keep their old text for now.
      if (configured.count(node_id) && local_state.count(node_id)) (*new_proto->mutable_endpoint_map())[node_id] = text;
    }
  }
  for (const auto& [node_id, endpt] : additions) {
    // Holds because additions are ids missing from 'local_state', while the copy above took only
    // ids present in it.
    CHECK(!new_proto->endpoint_map().count(node_id)) << "!new_endpoint_proto->endpoint_map().count(entry.first) ";
    (*new_proto->mutable_endpoint_map())[node_id] = endpt->ToString();
  }
  // Goes before the nano op, which then edits single entries of the owner's map through
  // UpdateIpAddressInEndpointProto. In the other order this proto, still carrying the old
  // endpoints, would be submitted over the probed ones.
  owner_->MaybeUpdateWithNewEndpointProto(std::move(new_proto), false);

  // Started even without changes; it then finishes at once with no error, so one callback serves
  // both cases.
  auto nano = std::make_shared<HandlePeerAddressChangeNanoOp>(context_, owner_, std::move(changes));
  HandlePeerAddressChangeNanoOp* const nano_op = nano.get();
  nano->Start(Wrap([this, nano_op] {
                // The retry is handed to the owner as a fresh notification and this op finishes
                // anyway, so the lock is not held during the delay.
                if (nano_op->error() != 0) {
                  LOG(INFO) << "Retrying the ip address change handling after (ms) " << kPeerChangeRetryDelayMsecs;
                  owner_->NotifyClusterConfig(cluster_config_, nullptr, kPeerChangeRetryDelayMsecs);
                }
                Finish();
              }),
              true, nano);
}

// Copies the config, changes this node's record and sends it back conditioned on the version that
// was read. The op finishes without waiting for the reply, so a failed write is logged and not
// repeated here.
void AddressManager::HandleClusterConfigChangeOp::UpdateClusterConfigWithLocalEndpt(
    const net::TcpEndpoint& local_endpt) {
  LogAndTrace(*this, StringPrintf("Updating cluster config with our endpt %s", local_endpt.ToString().c_str()));
  std::shared_ptr<client::ClientInterface> client;
  {
    // The lock covers only the step from the weak to a strong pointer. The strong pointer then
    // keeps the client alive for UpdateKey, which is called without the spin lock held.
    thread::ScopedSpinLocker l(&owner_->lock_, true);
    client = owner_->client_.lock();
  }
  if (!client) {
    LOG(WARNING) << "No coordination client yet to write our endpt into the cluster config.";
    Finish();
    return;
  }
  auto new_proto = std::make_shared<configs::ClusterConfigProto>(*cluster_config_->cluster_config_proto());
  bool found = false;
  for (auto& node : *new_proto->mutable_node_vec()) {
    if (node.id() != node_id_) continue;
    found = true;
    node.set_ip(local_endpt.ip().IpAddrStr(false));
    // The port is written only where a reader would otherwise see a different one. A record
    // without a node_config_proto stays without it if the local port equals the schema default,
    // and gets one only for another port.
    if (node.has_node_config_proto()) {
      if (node.node_config_proto().zentor_port() != local_endpt.port()) {
        node.mutable_node_config_proto()->set_zentor_port(local_endpt.port());
      }
    } else if (local_endpt.port() != configs::NodeConfigProto().zentor_port()) {
      node.mutable_node_config_proto()->set_zentor_port(local_endpt.port());
    }
  }
  // StartWork found this id in the same immutable config, so a miss is a programming error.
  CHECK(found);
  // This method is reached only when the recorded endpoint is missing or differs from the local
  // one, so the edit must have changed something. Writing an identical config would bump nothing
  // but the version.
  CHECK(!google::protobuf::util::MessageDifferencer::Equals(*new_proto, *(cluster_config_->cluster_config_proto())))
      << "!MessageDifferencer::Equals( *new_cluster_config_proto, *(cluster_config_->cluster_config_proto())) ";
  // Partial: the configuration goes back as complete as it was read.
  std::string bytes;
  CHECK(new_proto->SerializePartialToString(&bytes))
      << "new_cluster_config_proto->SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get()) ";
  // The reply comes after this op has finished: it is guarded by the
  // address manager, not by the op.
  std::function<void(ErrorProto::Type)> done = [](ErrorProto::Type error) {
    // Another writer got in between the read and this write. With version 12 read and 13 now
    // stored, the update is refused and the other writer's config stays.
    if (error == ErrorProto::kStale) {
      LOG(INFO) << "Received CAS error when updating cluster config.";
    } else if (error != ErrorProto::kNoError) {
      LOG(WARNING) << "Updating the cluster config with our endpt failed: " << Error::ToString(error);
    }
  };
  client->UpdateKey(cluster_config_->zentor_key(), ZeroCopyBuffer::FromString(std::move(bytes)),
                    cluster_config_->zentor_version(),
                    PostedGuarded(owner_->callback_muter_, runner_.get(), std::move(done)),
                    client::ClientInterface::kDefault);
  Finish();
}

// ---- HandlePeerAddressChangeNanoOp

AddressManager::HandlePeerAddressChangeNanoOp::HandlePeerAddressChangeNanoOp(misc::BaseOp::Context::PtrConst context,
                                                                             AddressManager* owner,
                                                                             PendingChanges pending_changes)
    : misc::BaseOp(std::move(context), true), owner_(owner), pending_changes_(std::move(pending_changes)) {}

// Stops the probe replies before pending_changes_ and the response counter, which they modify, are
// destroyed.
AddressManager::HandlePeerAddressChangeNanoOp::~HandlePeerAddressChangeNanoOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// For each moved peer both the old and the new endpoint are probed, since the config alone does
// not show where the node really answers.
void AddressManager::HandlePeerAddressChangeNanoOp::StartImpl() {
  // Asserts that the lock is already taken, here by the parent op. This op must not queue for it
  // as the updater ops do: the parent waits for this op before it finishes, so neither would ever
  // proceed.
  CHECK(!owner_->update_op_locker_->TryAcquire(std::vector<int64_t>(), std::vector<int64_t>{kLockId}))
      << "!owner_->update_op_locker_->TryAcquire({owner_->kLockId}, {}) ";
  if (pending_changes_.empty()) {
    Finish();
    return;
  }
  // The replies are posted, so none erases an entry while this loop runs.
  for (const auto& [node_id, endpts] : pending_changes_) {
    CHECK(endpts.first->ToString() != endpts.second->ToString())
        << "entry.second.first->ToString() != entry.second.second->ToString()";
    SendProbeRpc(node_id, endpts.first);
    SendProbeRpc(node_id, endpts.second);
  }
}

// Counts the request before sending it. Since replies are posted, StartImpl's loop counts all its
// probes before the first is handled; three moved peers make six.
void AddressManager::HandlePeerAddressChangeNanoOp::SendProbeRpc(int64_t node_id,
                                                                 std::shared_ptr<const net::TcpEndpoint> endpt) {
  LogAndTrace(*this, StringPrintf("Probing endpoint %s for node id %ld", endpt->ToString().c_str(), node_id));
  auto arg = std::make_shared<ProbeArg>();
  arg->set_cluster_id(owner_->controller_.cluster_id);
  ++num_pending_rpc_responses_;
  std::function<void(ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<ProbeResult>)> done =
      [this, node_id, endpt](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                             std::shared_ptr<ProbeResult> result) {
        ProbeDoneCb(node_id, endpt, error, std::move(detail), std::move(result));
      };
  owner_->FetchStub(endpt)->Probe(std::move(arg), PostedGuarded(muter_, runner_.get(), std::move(done)));
}

void AddressManager::HandlePeerAddressChangeNanoOp::ProbeDoneCb(int64_t node_id,
                                                                std::shared_ptr<const net::TcpEndpoint> endpt,
                                                                ErrorProto::Type error,
                                                                std::shared_ptr<std::string> detail,
                                                                std::shared_ptr<ProbeResult> result) {
  // An answer alone is not enough: another node may have taken over the address, so the reply must
  // carry the expected id. Example: node 5 moves from A to B; if B answers as 5, the map gets B
  // and the change is settled, and a later failure from A is only traced.
  if (error == ErrorProto::kNoError && result && result->node_id() == node_id) {
    auto it = pending_changes_.find(node_id);
    // The node's second endpoint answering too, once the first settled it,
    // changes nothing.
    if (it != pending_changes_.end()) {
      owner_->UpdateIpAddressInEndpointProto(node_id, endpt);
      pending_changes_.erase(it);
      if (pending_changes_.empty()) {
        Finish();
        return;
      }
    }
  } else {
    TracePrintf(true, "Probe of %s for node id %ld: %s", endpt->ToString().c_str(), node_id,
                error == ErrorProto::kNoError ? "another node answered" : Error::ToString(error, detail).c_str());
  }
  --num_pending_rpc_responses_;
  CHECK(num_pending_rpc_responses_ >= 0);
  // A failed probe is not final while replies are outstanding, since the node's other endpoint may
  // still answer. Changes settled before a failure stay in the map, and the parent's retry works
  // out the remaining differences afresh.
  if (num_pending_rpc_responses_ > 0) return;
  for (const auto& [id, endpts] : pending_changes_) {
    LOG(INFO) << "Old and new endpoints " << endpts.first->ToString() << " and " << endpts.second->ToString()
              << " encountered " << " errors for node " << id;
  }
  error_ = kNanoOpFailed;
  Finish();
}

// ---- FetchInfoFromAnotherNodeOp

AddressManager::FetchInfoFromAnotherNodeOp::FetchInfoFromAnotherNodeOp(
    misc::BaseOp::Context::PtrConst context, AddressManager* owner, std::shared_ptr<const net::TcpEndpoint> remote_endpt)
    : LocalStateUpdaterBaseOp(std::move(context), owner),
      remote_endpt_(std::move(remote_endpt)),
      arg_(std::make_shared<FetchIpInfoArg>()) {
  CHECK(remote_endpt_);
  arg_->set_cluster_id(owner->controller_.cluster_id);
}

// Also drops a retry waiting on the runner, because that closure is wrapped by this op as well.
AddressManager::FetchInfoFromAnotherNodeOp::~FetchInfoFromAnotherNodeOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Runs once per attempt, the first time from the lock grant and then from the retry timer. The
// request in arg_ is the same each time and is shared by the attempts.
void AddressManager::FetchInfoFromAnotherNodeOp::StartWork() {
  TracePrintf(true, "StartWork");
  TracePrintf(true, "Sending FetchIpInfo rpc to %s", remote_endpt_->ToString().c_str());
  std::function<void(ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<FetchIpInfoResult>)> done =
      [this](ErrorProto::Type error, std::shared_ptr<std::string> detail, std::shared_ptr<FetchIpInfoResult> result) {
        HandleFetchResult(error, std::move(detail), std::move(result));
      };
  owner_->FetchStub(remote_endpt_)->FetchIpInfo(arg_, PostedGuarded(muter_, runner_.get(), std::move(done)));
}

void AddressManager::FetchInfoFromAnotherNodeOp::HandleFetchResult(ErrorProto::Type error,
                                                                   std::shared_ptr<std::string> detail,
                                                                   std::shared_ptr<FetchIpInfoResult> result) {
  TracePrintf(true, "HandleFetchResult");
  if (error == ErrorProto::kNoError) {
    // A missing result or missing map counts as size 0, which leads to a retry just as an rpc
    // error does.
    const int size = result && result->has_endpoint_proto() ? result->endpoint_proto().endpoint_map_size() : 0;
    LogAndTrace(*this, StringPrintf("Received endpoint map of size %d.", size));
    if (size > 0) {
      auto proto = std::make_shared<ZentorEndpointProto>(result->endpoint_proto());
      // Any commit outcome but a failed write ends the bootstrap, so a map that did not need
      // changing is also a success. After a failed write the map is fetched again.
      if (owner_->MaybeUpdateWithNewEndpointProto(std::move(proto), false) != Commit::kWriteFailed) {
        Finish();
        return;
      }
    }
  }
  LOG(INFO) << "Received error: " << Error::ToString(error, detail) << " from " << remote_endpt_->ToString()
            << ". Retrying after(ms): " << kRetryDelayMsecs;
  // Re-enters StartWork, not StartImpl: the op has not finished and still holds the lock, so
  // acquiring it again would wait on itself. The other updater ops stay queued until an attempt
  // succeeds.
  runner_->Add(Wrap([this] { StartWork(); }), kRetryDelayMsecs);
}

// ---- ProbeForMasterOp

AddressManager::ProbeForMasterOp::ProbeForMasterOp(misc::BaseOp::Context::PtrConst context, AddressManager* owner)
    : LocalStateUpdaterBaseOp(std::move(context), owner) {}

// Needed here although the class has no fields of its own, since a reply must not call into a part
// of the object that is already destroyed.
AddressManager::ProbeForMasterOp::~ProbeForMasterOp() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Sends one probe to each parsable endpoint in the map and leaves the choice of master to
// HandleProbeResult. No endpoint at all ends the op at once, as there would be no reply to finish
// it.
void AddressManager::ProbeForMasterOp::StartWork() {
  owner_->num_waiting_master_probes_ = 0;
  // On 'cr_' the map changes only between steps: the pointer taken here
  // stays what this step probes.
  std::shared_ptr<const ZentorEndpointProto> map = owner_->endpoint_proto();
  std::vector<std::shared_ptr<const net::TcpEndpoint>> endpts;
  if (map) {
    for (const auto& [node_id, text] : map->endpoint_map()) {
      std::shared_ptr<const net::TcpEndpoint> endpt = net::TcpEndpoint::Create(text);
      if (endpt) {
        endpts.push_back(std::move(endpt));
      } else {
        LOG(ERROR) << "Not probing the entry \"" << text << "\" of node " << node_id;
      }
    }
  }
  if (endpts.empty()) {
    LogAndTrace(*this, "Node doesn't have an endpoint file. Giving up.");
    Finish();
    return;
  }
  // Shared by the callbacks and counted down once per reply, failures included. A plain integer
  // suffices because the replies run one at a time on the runner. It counts the parsed endpoints,
  // not the map's entries, so skipped entries cannot leave it above zero.
  auto num_pending = std::make_shared<int32_t>(static_cast<int32_t>(endpts.size()));
  TracePrintf(true, "Sending probe rpcs to %d peers", *num_pending);
  auto arg = std::make_shared<ProbeArg>();
  arg->set_cluster_id(owner_->controller_.cluster_id);
  for (const auto& endpt : endpts) {
    TracePrintf(true, "Sending probe rpc to: %s", endpt->ToString().c_str());
    std::shared_ptr<AddressManagerStubInterface> stub = owner_->FetchStub(endpt);
    std::function<void(ErrorProto::Type, std::shared_ptr<std::string>, std::shared_ptr<ProbeResult>)> done =
        [this, endpt, num_pending, stub](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                                         std::shared_ptr<ProbeResult> result) {
          HandleProbeResult(endpt, num_pending, error, std::move(detail), std::move(result));
        };
    stub->Probe(arg, PostedGuarded(muter_, runner_.get(), std::move(done)));
  }
}

void AddressManager::ProbeForMasterOp::HandleProbeResult(std::shared_ptr<const net::TcpEndpoint> endpt,
                                                         std::shared_ptr<int32_t> num_pending, ErrorProto::Type error,
                                                         std::shared_ptr<std::string> detail,
                                                         std::shared_ptr<ProbeResult> result) {
  TracePrintf(true, "HandleProbeResult");
  if (error != ErrorProto::kNoError) {
    TracePrintf(true, "Probe encountered error %s", Error::ToString(error, detail).c_str());
  } else if (result && result->has_zentor_master_incarnation_id() &&
             result->zentor_master_incarnation_id() > owner_->remote_master_incarnation_id_) {
    // Id and endpoint change under one lock, so a reader holding it sees a matching pair.
    thread::ScopedSpinLocker l(&owner_->lock_);
    owner_->remote_master_incarnation_id_ = result->zentor_master_incarnation_id();
    owner_->remote_master_endpt_ = endpt;
    LOG(INFO) << "Discovered a master at " << endpt->ToString() << " with an incarnation id "
              << owner_->remote_master_incarnation_id_;
  }
  if (--*num_pending == 0) {
    Finish();
    return;
  }
  TracePrintf(true, "Waiting for %d more responses.", *num_pending);
}

}  // namespace tarvex::zentor::server
