/*
 * Runs a client of the coordination service inside the server process and points it at the local
 * server. Construction queues the client's creation on cr_; once a session is up, the server's
 * constituent id is read from disk or allocated, and watches on the cluster configuration and the
 * services gflags begin. A configuration notification refreshes the on-disk cache, registers
 * liveness, acknowledges pending removals and may switch the listener to secure mode. Session
 * expiry clears the per-session state and starts the cycle again after the old client is gone. The
 * client pointer is replaced on cr_, while master_lock_ lets other threads read it and the master
 * endpoint.
 */
#include "zentor/server/client_in_server.h"

#include <glog/logging.h>
#include <json/value.h>

#include <algorithm>
#include <utility>

#include "open_util/base/security_util.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "open_util/net/ip6_address.h"
#include "pellix/base/services_gflags.pb.h"
#include "util/base/json_util.h"
#include "util/storage/proto_file_util.h"
#include "zentor/base/utils.h"
#include "zentor/server/ack_for_removal_op.h"
#include "zentor/server/address_manager/address_manager.h"
#include "zentor/server/paxos/paxos_controller.h"
#include "zentor/server/rpc_drop_filter.h"
#include "zentor/server/paxos/view_health_manager.h"
#include "zentor/server/peer_info.pb.h"

namespace tarvex::zentor::server {
namespace {

using configs::ClusterConfigProto;
using RemovalState = ClusterConfigProto::RemovalState;

// One bit in the ack mask of a removal state, so it is tested with & and added with |.
constexpr int32_t kZentorAck = RemovalState::kZentor;

// Whether the entity with this removal state still needs the coordination
// service's acknowledgement.
bool NeedsAck(const RemovalState& state) {
  // An entry that already carries the bit is skipped, which makes it harmless to run the
  // acknowledgement again on the same configuration.
  return state.status() == RemovalState::kMarkedForRemoval && (state.ack() & kZentorAck) == 0;
}

// The OR keeps the bits that are already set in the mask; a plain assignment would wipe them.
void SetAck(RemovalState* state) { state->set_ack(state->ack() | kZentorAck); }

// Acks every entry of 'entries' that needs it, logging 'what' and its name.
template <typename Entries, typename Name>
bool AckEntries(Entries* entries, const char* what, Name name) {
  // The result tells the caller whether the configuration was modified at all, not how many
  // entries were acked.
  bool changed = false;
  for (auto& entry : *entries) {
    if (!NeedsAck(entry.removal_state())) continue;
    LOG(INFO) << "Zentor is acking " << what << name(entry) << " for removal.";
    SetAck(entry.mutable_removal_state());
    changed = true;
  }
  return changed;
}

// A failed write ends the process, so code after a call can rely on the file having been written.
// The data is stored in binary form.
void WriteCacheFile(const google::protobuf::Message& proto, const std::string& path) {
  CHECK(ProtoFileUtil::WriteProtoToFile(proto, path, ".tmp", /*text_format=*/false, /*checksum=*/false))
      << "Unable to write " << path;
}

}  // namespace

Controller::ClientInServer::ClientInServer(Controller* owner,
                                           std::shared_ptr<const configs::NodeConfigProto> node_config,
                                           Environment env)
    : owner_(owner),
      node_config_(std::move(node_config)),
      cr_(owner->encapsulated_component_),
      env_(std::move(env)),
      master_lock_("") {
  CHECK(owner_);
  CHECK(node_config_);
  CHECK(cr_);
  // An empty directory falls back to the owner's. The three path helpers build on this value, so
  // it has to be settled before the creation task runs.
  if (env_.data_dir.empty()) env_.data_dir = owner_->data_dir_path_;
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = cr_;
  op_context_->mem_tracer_component = "ZentorClientInServer";
  op_context_->op_name_prefix = "ZentorClientInServer";
  // Ops started with this context are tracked in active_ops_, which lets the destructor destroy
  // those still pending.
  op_context_->active_op_mutator = active_ops_.FetchMutator();
  // Creation is queued instead of done here because CreateNewClient insists on running on a cr_
  // worker thread. The muter wrap keeps the task from touching this object once destruction has
  // begun.
  std::function<void()> create = [this] { CreateNewClient(); };
  callback_muter_.Wrap(&create);
  cr_->Add(std::move(create));
}

// The order matters: muting stops further callbacks from entering, waiting lets the running ones
// finish, and the ops are destroyed last because a callback that was still running could have
// started another one.
Controller::ClientInServer::~ClientInServer() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_ops_.DestroyOps();
}

// Turns a handler into a callback that may be invoked from a client thread but runs on cr_. The
// muter wrap is applied first and so sits inside the cr_ wrap: muting is evaluated when the queued
// task runs, not when it is queued. The type_identity_t parameter blocks deduction, so callers
// spell out the argument types, as in OnRunner<int64_t>, and can pass a plain lambda.
template <typename... Args>
std::function<void(Args...)> Controller::ClientInServer::OnRunner(
    std::type_identity_t<std::function<void(Args...)>> fn) {
  callback_muter_.Wrap(&fn);
  cr_->Wrap(&fn, thread::WrapOptions{});
  return fn;
}

std::string Controller::ClientInServer::ConstituentIdPath() const { return env_.data_dir + "/constituent_id.json"; }
std::string Controller::ClientInServer::CachedClusterConfigPath() const {
  return env_.data_dir + "/cached_cluster_config.protobin";
}
// The base name comes from the node configuration: a data directory of /d and a name of flags give
// /d/flags.protobin.
std::string Controller::ClientInServer::CachedServicesGflagsPath() const {
  return env_.data_dir + "/" + node_config_->cached_services_gflags_file_name() + ".protobin";
}

// Replaces the client, or drops it when given null. The master endpoint was learned through the
// outgoing client, so both change under one lock and a reader cannot pair a new client with an old
// endpoint.
void Controller::ClientInServer::SetClient(std::shared_ptr<client::Client> client) {
  std::shared_ptr<client::Client> old;
  {
    thread::ScopedSpinLocker l(&master_lock_);
    master_endpoint_.reset();
    old = std::move(client_);
    client_ = std::move(client);
  }
  // The old client goes outside the lock: its destructor waits for its
  // callbacks.
  old.reset();
}

// Callbacks are queued on cr_ and can run after their client was dropped or replaced. Handlers
// compare the session id they were given with the present one to detect that; with no client at
// all the answer is false.
bool Controller::ClientInServer::IsCurrentSession(int64_t session_id) const {
  return client_ && client_->SessionId() == session_id;
}

void Controller::ClientInServer::CreateNewClient() {
  CHECK(cr_->IsWorkerThread());
  // Replacement paths must call SetClient(nullptr) before coming here.
  CHECK(!client_);
  client::ClientInterface::Params params;
  params.node_config_proto = std::make_shared<configs::NodeConfigProto>(*node_config_);
  // The local server, also when it listens on one address only.
  params.endpoint_ip = std::make_shared<net::Ip6Address>(LocalServerIp());
  params.session_established_cb = OnRunner<int64_t>([this](int64_t id) { SessionEstablishedFunc(id); });
  params.session_expiry_cb = OnRunner<int64_t>([this](int64_t id) { SessionExpiryFunc(id); });
  params.session_establishment_error_cb = OnRunner<>([this] {
    // The failed client has to be dropped first, since CreateNewClient checks that none is set.
    SetClient(nullptr);
    LOG(INFO) << "Client session establishment failed. Retrying.";
    CreateNewClientOnceOldGone();
  });
  // The master the client finds, for GetMasterHttpEndpoint on any thread.
  params.mastership_change_callback = OnRunner<std::shared_ptr<const net::TcpEndpoint>>(
      [this](std::shared_ptr<const net::TcpEndpoint> master) {
        thread::ScopedSpinLocker l(&master_lock_);
        // A notification that was queued before the client was dropped is ignored, so no endpoint
        // is stored while there is no client.
        if (client_) master_endpoint_ = std::move(master);
      });
  params.check_cluster_config_membership = false;
  // Works on a copy because env_.client_env is needed again for the next client, and the copy is
  // moved away below.
  client::Client::Environment client_env = env_.client_env;
  // Cut off with the server by its drop setting.
  if (!client_env.transport_wrapper) client_env.transport_wrapper = RpcDropFilter::ClientTransportWrapper();
  auto client = std::make_shared<client::Client>(params, /*in_memory=*/false, std::move(client_env));
  // Started before it is published: its stubs are set then (its callbacks
  // come later, on cr_).
  client->Start();
  SetClient(std::move(client));
}

// Settles the constituent id for this server. An id found on disk is reused, so it survives
// restarts and new sessions; otherwise one is allocated through the client and saved. Both ways
// end in ConstituentIdAllocatedCb.
void Controller::ClientInServer::SessionEstablishedFunc(int64_t session_id) {
  CHECK(cr_->IsWorkerThread());
  if (!IsCurrentSession(session_id)) {
    LOG(ERROR) << "Ignoring session established callback received for a stale session.";
    return;
  }
  LOG(INFO) << "Created a client_in_server session with id: " << session_id;
  const std::string fpath = ConstituentIdPath();
  Json::Value obj;
  if (JsonUtil::ReadFile(fpath, &obj, /*fatal_on_error=*/true)) {
    // A file without an id yields -1 and fails the check below: {"id": 7} gives 7, while {} stops
    // the process.
    const int64_t constituent_id = obj.get("id", Json::Int64(-1)).asInt64();
    CHECK(constituent_id >= 0);
    ConstituentIdAllocatedCb(constituent_id);
    return;
  }
  // Raises the shared counter by one and takes the value handed to the callback as this server's
  // id.
  client_->AtomicIncrement(node_config_->zentor_constituent_id_key(), 1,
                           OnRunner<int64_t>([this, fpath, session_id](int64_t constituent_id) {
                             // The session may have expired while the increment was under way. The
                             // number is then abandoned without being saved, and the next session,
                             // finding no file, allocates another.
                             if (!IsCurrentSession(session_id)) {
                               LOG(WARNING) << "Dropping constituent id " << constituent_id
                                            << " allocated for a stale session.";
                               return;
                             }
                             Json::Value obj;
                             obj["id"] = Json::Int64(constituent_id);
                             // Saved before it is used, so an id under which liveness gets
                             // registered is already on disk.
                             PCHECK(JsonUtil::WriteFile(fpath, obj)) << "Unable to write " << fpath;
                             ConstituentIdAllocatedCb(constituent_id);
                           }));
}

void Controller::ClientInServer::ConstituentIdAllocatedCb(int64_t constituent_id) {
  CHECK(cr_->IsWorkerThread());
  constituent_id_ = constituent_id;
  LOG(INFO) << "Waiting to read cluster config before registering self.";
  const int64_t session_id = client_->SessionId();
  // A negative id means that no watch is set. SessionExpiryFunc puts it back to -1, without which
  // this check would fail in the following session.
  CHECK(cluster_config_watch_id_ < 0);
  cluster_config_watch_id_ = configs::ClusterConfig::WatchZentor(
      client_.get(),
      OnRunner<configs::ClusterConfig::PtrConst>([this, session_id](configs::ClusterConfig::PtrConst config) {
        ClusterConfigWatchCb(std::move(config), session_id);
      }),
      node_config_->cluster_config_key(), -1);
  LOG(INFO) << "Started watching on services_gflags_key to update the cached services gflags.";
  client_->WatchKey(node_config_->services_gflags_key(), -1,
                    OnRunner<ZeroCopyBuffer::PtrConst, int64_t>(
                        [this, session_id](ZeroCopyBuffer::PtrConst value, int64_t version) {
                          ServicesGflagsWatchCb(std::move(value), version, session_id);
                        }),
                    /*deliver_current_value=*/true);
}

// Handles a new cluster configuration in a fixed order: vet this node's own entry, cache the
// configuration on disk, then pass it on and act on it. Because the vetting comes first, a
// configuration that stops the process there is not written to the cache.
void Controller::ClientInServer::ClusterConfigWatchCb(configs::ClusterConfig::PtrConst cluster_config,
                                                      int64_t session_id) {
  CHECK(cr_->IsWorkerThread());
  if (!IsCurrentSession(session_id)) {
    LOG(WARNING) << "Ignoring a stale watch callback received after client destruction.";
    return;
  }
  CHECK(cluster_config_watch_id_ >= 0);
  CHECK(client_);
  CHECK(cluster_config);
  const std::shared_ptr<const ClusterConfigProto> proto = cluster_config->cluster_config_proto();
  if (!proto) {
    // The key was deleted or holds no readable configuration: keep the last.
    LOG(WARNING) << "The cluster configuration notification (version " << cluster_config->zentor_version()
                 << ") carries no configuration; ignored.";
    return;
  }
  // The parameter is empty from here on. The code below uses the member or proto, which holds its
  // own reference.
  cluster_config_ = std::move(cluster_config);

  for (const auto& node : proto->node_vec()) {
    // Looks for this server's own entry; the removal states of other nodes have no effect in this
    // loop.
    if (node.id() != owner_->node_id_) continue;
    if (configs::ClusterConfig::IsMarkedForRemovalWithReason(node.removal_state(),
                                                             RemovalState::Reason::kUserRemoveDownNode)) {
      CHECK_NE(node.ip(), "0.0.0.0");
    }
    // A node marked with this reason must not keep serving, so the process ends here.
    if (configs::ClusterConfig::IsMarkedForRemovalWithReason(node.removal_state(),
                                                             RemovalState::Reason::kUserAvoidAccess)) {
      LOG(FATAL) << "Check failed: !cluster_config_->IsMarkedForRemovalWithReason( "
                    "node_proto_iter->second->removal_state(), reason) ";
    }
    break;
  }

  WriteCacheFile(*proto, CachedClusterConfigPath());

  if (owner_->address_manager_) owner_->address_manager_->NotifyClusterConfig(cluster_config_, client_, 0);

  // Registers once per session. The flag is cleared on expiry, so the next session's first usable
  // configuration registers again.
  if (!liveness_registered_) {
    const net::Ip6Address ip = cluster_config_->ComputeLocalIp(/*must_find=*/false, /*primary_only=*/false);
    // A zero address means no suitable one was found. The flag stays false, so the next
    // configuration notification tries again.
    if (ip.addr() == 0) {
      LOG(INFO) << "Cannot find a suitable ip address for registering . Waiting until cluster subnet is set "
                   "properly in cluster config.";
    } else {
      RegisterLivenessWithIpAddr(ip.IpAddrStr(/*bracketed=*/false));
    }
  }

  // Applies on the master alone, and both the Paxos controller and its manager may be absent. The
  // manager receives a separate copy of the configuration.
  if (owner_->IsMaster() && owner_->paxos_controller_) {
    if (auto manager = owner_->paxos_controller_->view_health_manager()) {
      manager->NotifyClusterConfigChange(std::make_shared<const ClusterConfigProto>(*proto),
                                         cluster_config_->ClusterUpgradeInProgress());
    }
  }

  // Started for every accepted configuration. Once all marked entries carry the bit, the update
  // function changes nothing and returns false.
  StartAckForRemovalOp([this](const std::shared_ptr<ClusterConfigProto>& config) {
    return MaybeAckComponentForRemovalInClusterConfig(config);
  });

  // A secure-mode cluster gets a secure listener. Multi-tenancy never turns
  // a secure listener back to clear text.
  const bool secure = env_.using_secure_grpc && env_.using_secure_grpc();
  if (!secure && !proto->multi_tenancy_enabled() && proto->is_zentor_secure_mode() &&
      (Utils::IsZentorUsingSecureGrpcInTestMode() || SecurityUtil::IsProtoRpcEncryptionEnabled() ||
       SecurityUtil::IsDodinModeEnabled() || Utils::ShouldEnforceSecureGrpc())) {
    if (env_.reset_grpc_server) {
      env_.reset_grpc_server(true);
    } else {
      LOG(WARNING) << "The cluster asks for secure gRPC but this server cannot reset its listener.";
    }
  }
}

// Publishes this server's node id, address and port as a liveness record. It is keyed by namespace
// and constituent id, so ConstituentIdAllocatedCb must have run before.
void Controller::ClientInServer::RegisterLivenessWithIpAddr(const std::string& ip_addr) {
  CHECK(client_);
  PeerInfoProto peer_info;
  peer_info.set_node_id(owner_->node_id_);
  peer_info.set_ip_addr_str(ip_addr);
  peer_info.set_port(node_config_->zentor_port());
  auto liveness_data = std::make_shared<ZeroCopyBuffer>();
  CHECK(peer_info.SerializeToZeroCopyStream(
      liveness_data->MakeProtoSerializer().get()));
  CHECK(constituent_id_ >= 0);
  client_->RegisterLiveness(peer_info.liveness_namespace(), constituent_id_, std::move(liveness_data), nullptr,
                            /*is_reregister=*/false, /*persist_constituent_stats=*/true);
  LOG(INFO) << "Zentor server registered liveness with master. Liveness Proto: " << peer_info.ShortDebugString();
  liveness_registered_ = true;
}

void Controller::ClientInServer::ServicesGflagsWatchCb(ZeroCopyBuffer::PtrConst value, int64_t version,
                                                       int64_t session_id) {
  CHECK(cr_->IsWorkerThread());
  if (!IsCurrentSession(session_id)) {
    LOG(WARNING) << "Ignoring a stale watch callback received after client destruction.";
    return;
  }
  LOG(INFO) << "Received services gflags watch notification with version " << version;
  pellix::base::ServicesGflagsProto proto;
  // A null value skips the parse and leaves the proto empty, so the cache file is then overwritten
  // with an empty set of gflags. A value that fails to parse leaves the file as it was.
  if (value && !proto.ParseFromZeroCopyStream(value->MakeProtoParser().get())) {
    // A damaged value must not stop the server; the cache keeps the last.
    LOG(ERROR) << "The value of " << node_config_->services_gflags_key() << " (version " << version
               << ") is not a ServicesGflagsProto; the cached services gflags are kept.";
    return;
  }
  WriteCacheFile(proto, CachedServicesGflagsPath());
}

// Tears down the state of the expired session and begins a new one. constituent_id_ needs no
// reset: the next session reads the same id back from disk.
void Controller::ClientInServer::SessionExpiryFunc(int64_t session_id) {
  CHECK(cr_->IsWorkerThread());
  if (!IsCurrentSession(session_id)) {
    LOG(INFO) << "Ignoring expiry callback received for a stale session.";
    return;
  }
  LOG(WARNING) << "ClientInServer session for master expired. Session Id: " << session_id
               << ". Creating a new zentor client for re-registration.";
  if (cluster_config_watch_id_ >= 0) {
    LOG(INFO) << "Zentor session became unhealthy before receiving a watch notification from cluster config!";
  }
  // Both fields belong to the old session. Left alone, the stale watch id would fail the check in
  // ConstituentIdAllocatedCb and the flag would suppress the new liveness registration.
  cluster_config_watch_id_ = -1;
  liveness_registered_ = false;
  SetClient(nullptr);
  CreateNewClientOnceOldGone();
}

// Dropping client_ may not destroy the old client at once, as another thread can still hold a
// reference from LockedClient. This polls the instance count until it is zero, unless the flag
// allows clients to overlap.
void Controller::ClientInServer::CreateNewClientOnceOldGone() {
  CHECK(cr_->IsWorkerThread());
  if (client::Client::InstanceCount() == 0 || FLAGS_zentor_client_disable_crash_signal) {
    CreateNewClient();
    return;
  }
  LOG_EVERY_N(INFO, 50) << "Waiting for the previous zentor client to be destroyed before creating a new one.";
  // Queues itself again with a delay instead of waiting in place, which leaves cr_ free for other
  // work in the meantime.
  std::function<void()> again = [this] { CreateNewClientOnceOldGone(); };
  callback_muter_.Wrap(&again);
  cr_->Add(std::move(again), kOldClientPollMsecs);
}

// Acks partitions, view boxes, disks and tenants in the given configuration, which is modified in
// place. Nodes are left out: they are acked only when their ids are passed to
// AckNodesForRemovalInClusterConfig.
bool Controller::ClientInServer::MaybeAckComponentForRemovalInClusterConfig(
    const std::shared_ptr<ClusterConfigProto>& config) const {
  const auto by_id = [](const auto& e) { return e.id(); };
  bool changed = AckEntries(config->mutable_cluster_partition_vec(), "partition ", by_id);
  // The call stands on the right of |=, which does not short-circuit, so this list is processed
  // even if the previous one already changed something.
  changed |= AckEntries(config->mutable_view_box_vec(), "view box ", by_id);
  changed |= AckEntries(config->mutable_disk_vec(), "disk ", by_id);
  changed |= AckEntries(config->mutable_tenant_deletion_info_vec(), "tenant ",
                        [](const auto& e) { return e.tenant_id(); });
  return changed;
}

// Acks the nodes that are both marked for removal and listed by the caller. With ids {3, 5}, a
// marked node 3 is acked, a node 5 that already has the bit is skipped, and a marked node 7 is
// left alone because it is not listed; the result is true because of node 3.
bool Controller::ClientInServer::MaybeAckNodesForRemovalInClusterConfig(
    const std::shared_ptr<const std::vector<int64_t>>& node_ids,
    const std::shared_ptr<ClusterConfigProto>& config) const {
  bool changed = false;
  for (auto& node : *config->mutable_node_vec()) {
    if (!node.remove_from_cluster() && !node.has_removal_state()) continue;
    if (!NeedsAck(node.removal_state())) continue;
    if (std::find(node_ids->begin(), node_ids->end(), node.id()) == node_ids->end()) continue;
    LOG(INFO) << "Zentor is acking node " << node.id() << " for removal.";
    SetAck(node.mutable_removal_state());
    changed = true;
  }
  return changed;
}

void Controller::ClientInServer::AckNodesForRemovalInClusterConfig(
    std::shared_ptr<const std::vector<int64_t>> node_ids) {
  CHECK(owner_->IsMaster());
  CHECK(node_ids);
  // The shared pointer is captured by value, so the id list stays alive until the op has finished
  // with the function.
  StartAckForRemovalOp([this, node_ids](const std::shared_ptr<ClusterConfigProto>& config) {
    return MaybeAckNodesForRemovalInClusterConfig(node_ids, config);
  });
}

// Runs update_fn against the stored cluster configuration through an op. With no client the
// request is dropped with just a warning, and the caller is not told.
void Controller::ClientInServer::StartAckForRemovalOp(
    std::function<bool(const std::shared_ptr<ClusterConfigProto>&)> update_fn) {
  if (!client_) {
    LOG(WARNING) << "No zentor client to acknowledge components for removal with.";
    return;
  }
  AckForRemovalOp::CreatePtr(op_context_, client_.get(), node_config_->cluster_config_key(), std::move(update_fn))
      ->Start();
}

// The returned reference keeps the client alive for the caller even if cr_ replaces it meanwhile.
// Holding it for long delays the creation of the next client, which waits for the old one to go.
std::shared_ptr<client::Client> Controller::ClientInServer::LockedClient() const {
  thread::ScopedSpinLocker l(&master_lock_);
  return client_;
}

// Returns null while no master is known. The lock covers just the pointer copy; the result is
// built and logged outside it.
std::shared_ptr<const stub::GetMasterResult> Controller::ClientInServer::GetMasterHttpEndpoint() {
  std::shared_ptr<const net::TcpEndpoint> master;
  {
    thread::ScopedSpinLocker l(&master_lock_);
    master = master_endpoint_;
  }
  if (!master) return nullptr;
  auto result = std::make_shared<stub::GetMasterResult>();
  result->set_ip_address(master->ip().IpAddrStr(/*bracketed=*/false));
  // Outside test mode the master's own port is replaced by the configured one: a master seen at
  // port 4000 with zentor_port 9000 is reported as 9000, and as 4000 in test mode.
  result->set_port(Utils::IsZentorInTestMode() ? master->port() : node_config_->zentor_port());
  LOG(INFO) << "GetMasterHttpEndpoint : " << result->ip_address() << ":" << result->port();
  return result;
}

// Returns -1 when there is no client.
int64_t Controller::ClientInServer::last_master_incarnation_id() const {
  const std::shared_ptr<client::Client> client = LockedClient();
  return client ? client->master_incarnation_id() : -1;
}

// Forwards the question to the master through the client's stub. Without a client or stub, done
// runs at once on the calling thread with kRetry; otherwise it runs from the stub's callback,
// which is not moved to cr_ and does not use this object.
void Controller::ClientInServer::GetMaster(const stub::GetMasterArg& arg, GetMasterDone done) {
  const std::shared_ptr<client::Client> client = LockedClient();
  const std::shared_ptr<stub::StubInterface> server_stub = client ? client->default_master_stub() : nullptr;
  if (!server_stub) {
    done(nullptr, ErrorProto::kRetry, std::make_shared<const std::string>("No zentor client in this server yet."));
    return;
  }
  server_stub->GetMaster(std::make_shared<const stub::GetMasterArg>(arg),
                         [done = std::move(done)](ErrorProto::Type error, std::shared_ptr<std::string> detail,
                                                  std::shared_ptr<stub::GetMasterResult> result) {
                           // Ensures that a result is handed on only together with kNoError.
                           if (error != ErrorProto::kNoError) result.reset();
                           done(std::move(result), error, std::move(detail));
                         });
}

// Does nothing when there is no client. The session is the one the caller names, and completion is
// not reported back.
void Controller::ClientInServer::CloseSession(int64_t session_id) {
  if (const std::shared_ptr<client::Client> client = LockedClient()) client->CloseSession(session_id, [] {});
}

}  // namespace tarvex::zentor::server
