/*
 * Holds the cluster's endpoint map as a pointer to an immutable message, replaced as a whole under
 * the exclusive lock. A new map, whether pushed by a peer or built from a changed address, goes
 * through MaybeUpdateWithNewEndpointProto, which writes the file before it swaps the pointer.
 * Look-ups and FetchIpInfo read the map under a shared hold, so they see either the old map or the
 * new one. GetMaster answers from this node's own incarnation or from the last master found, and
 * queues a probe when that may be out of date. Slower work runs as operations on the serial
 * runner, which the destructor silences before it lets go of the state.
 */
#include "zentor/server/address_manager/address_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/util/message_differencer.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/string_util.h"
#include "open_util/net/function_closure.h"
#include "open_util/net/protorpc.h"
#include "util/storage/proto_file_util.h"
#include "zentor/base/utils.h"
#include "zentor/client/client_interface.h"
#include "zentor/server/address_manager/address_manager_ops.h"
#include "zentor/server/rpc_drop_filter.h"

// Read by the constructor, and only when no map came out of the endpoint file, so an existing file
// takes precedence over this flag.
DEFINE_string(zentor_endpt_info_remote_endpt_for_bootstrap, "",
              "Endpoint (ip:port) of a node from which a node being added to the cluster fetches the endpoint "
              "info when it has no endpoint file.");
DEFINE_bool(zentor_disable_endpt_info_auto_recovery, false,
            "If true, the address manager does not write a changed local ip of this node into the cluster "
            "config.");
DEFINE_bool(zentor_address_manager_allow_sunrpc, false,
            "If true, the address manager service accepts calls over any transport from any peer. If false, "
            "PushIpInfo and Probe in plain text are taken only from loopback, and while grpc is enforced "
            "every call must come over the grpc port.");

namespace tarvex::zentor::server {

namespace {

constexpr char kInsecureRpcDetail[] = "Secure grpc transport must be used to communicate with Zentor Server.";
constexpr int64_t kResolveLogEvery = 5000;

// Puts an application error on the response and leaves the detail unset when the text is empty. It
// does not run the call's 'done'; the caller still has to.
void Refuse(net::ProtoRpc* protorpc, ErrorProto::Type error, const std::string& detail) {
  net::ProtoRpc::Response* response = protorpc->mutable_response();
  response->SetAppError(error);
  if (!detail.empty()) response->SetErrorDetail(detail);
}

// The first success and every kResolveLogEvery-th after it.
bool SampledLog(std::atomic<int64_t>* count) {
  // fetch_add returns the old count, so adding 1 gives this call's ordinal: 1, 5001 and 10001
  // leave remainder 1 and are logged.
  return (count->fetch_add(1) + 1) % kResolveLogEvery == 1;
}

}  // namespace

std::string AddressManager::EndpointFilePath(const std::string& data_dir) {
  return data_dir + "/endpoint_info.protobin";
}

AddressManager::AddressManager(ControllerView controller, std::shared_ptr<thread::ClosureRunner> cr,
                               std::string endpoint_file_path, int32_t grpc_port,
                               std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository)
    : controller_(std::move(controller)),
      cr_(std::move(cr)),
      endpoint_file_path_(std::move(endpoint_file_path)),
      lock_("AddressManager"),
      grpc_port_(grpc_port) {
  CHECK(cr_);
  // Pushes and operations count on never overlapping on this runner; with two closures at a time,
  // their read-then-change steps could interleave.
  CHECK(cr_->MaxConcurrency().first == 1);
  CHECK(controller_.event_driver);

  update_op_locker_ = std::make_shared<thread::IDSetLocker<int64_t>>(cr_, 10, [] {
    return ApproxMonotonicTime::NowUsecs();
  });
  auto stub_context = std::make_shared<AddressManagerStub::Context>();
  stub_context->protorpc_client_repository = std::make_shared<net::ProtoRpcClientRepository>(
      controller_.event_driver, -1,
      RpcDropFilter::WrapCreator(net::ProtoRpcClientRepository::SunRpcTransportCreator));
  stub_context->grpc_client_repository = std::move(grpc_client_repository);
  stub_context->grpc_server_port = grpc_port_;
  // Copied out of the const view, so that it can be given a default and then moved into the cache.
  StubCacheType::StubCreator creator = controller_.stub_creator;
  if (!creator) creator = &AddressManagerStub::CreatePtr;
  // No own endpoint: this node's entry is probed like any other.
  stub_cache_ = std::make_shared<StubCacheType>(nullptr, std::move(stub_context), std::move(creator), nullptr, 1);

  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = cr_;
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->mem_tracer_component = "AddressManager";
  op_context_->op_id_func = controller_.op_id_func;

  std::string error;
  // A load error is only logged. What decides about bootstrapping is whether a map came back, so
  // without one a damaged file takes the same path as an absent file.
  endpoint_proto_ = ProtoFileUtil::LoadProtoFromFile<ZentorEndpointProto>(endpoint_file_path_, false, &error);
  if (!error.empty()) LOG(ERROR) << "Ignoring the damaged endpoint file " << endpoint_file_path_ << ": " << error;
  if (endpoint_proto_) return;
  LOG(INFO) << "Could not load the endpoint file from " << endpoint_file_path_;
  const std::string& bootstrap = FLAGS_zentor_endpt_info_remote_endpt_for_bootstrap;
  if (bootstrap.empty()) return;
  std::shared_ptr<const net::TcpEndpoint> remote = net::TcpEndpoint::Create(bootstrap);
  if (!remote) {
    LOG(ERROR) << "Not bootstrapping the endpoint info from the invalid endpoint " << bootstrap;
    return;
  }
  LOG(INFO) << "Starting the op to bootstrap endpoint info from " << bootstrap;
  // Stays the last step, because the operation may start on the runner's thread at once and needs
  // the members above. It gets a plain 'this', since shared_from_this() does not work inside a
  // constructor; the destructor destroys live operations before the members go away.
  StartOp(std::make_shared<FetchInfoFromAnotherNodeOp>(op_context_, this, std::move(remote)));
}

// The order matters: a guarded closure that is still running can start an operation, as a delayed
// NotifyClusterConfig does. Muting and waiting come first, so that no such closure adds one after
// DestroyOps.
AddressManager::~AddressManager() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
}

void AddressManager::StartOp(const std::shared_ptr<misc::BaseOp>& op) { op->Start(nullptr, true, op); }

std::shared_ptr<AddressManagerStubInterface> AddressManager::FetchStub(std::shared_ptr<const net::TcpEndpoint> endpt) {
  return stub_cache_->FetchStub(std::move(endpt), -1);
}

// The returned message is const and an update swaps the pointer instead of editing it, so the
// caller may go on reading its map after the lock is released.
std::shared_ptr<const ZentorEndpointProto> AddressManager::endpoint_proto() const {
  thread::ScopedSpinLocker l(&lock_, true);
  return endpoint_proto_;
}

int64_t AddressManager::remote_master_incarnation_id() const {
  thread::ScopedSpinLocker l(&lock_, true);
  return remote_master_incarnation_id_;
}

bool AddressManager::FailInsecureRpc(net::ProtoRpc* protorpc, bool loopback_only) {
  if (FLAGS_zentor_address_manager_allow_sunrpc) return false;
  CHECK(protorpc);
  const std::shared_ptr<const net::TcpConnectionHandle>& connection = protorpc->connection();
  // The in-process transport has no connection: the caller is this process.
  if (!connection) return false;
  const std::shared_ptr<const net::TcpEndpoint> local = connection->local_endpoint();
  const std::shared_ptr<const net::TcpEndpoint> remote = connection->remote_endpoint();
  const int local_port = local ? local->port() : -1;
  // The check for a non-negative port keeps an unknown local endpoint, -1 here, from matching a
  // grpc_port_ that is itself -1.
  if (local_port >= 0 && local_port == grpc_port_) return false;
  // A view without this hook counts as not enforcing grpc.
  const bool enforce_grpc = controller_.enforce_grpc && controller_.enforce_grpc();
  // A peer whose address is unknown does not count as loopback, so a 'loopback_only' call from it
  // is refused.
  if (!enforce_grpc && (!loopback_only || (remote && remote->ip().IsLoopbackAddress()))) return false;
  Refuse(protorpc, ErrorProto::kEncryptionRequired, kInsecureRpcDetail);
  LOG(INFO) << "Failing insecure rpc from client : " << (remote ? remote->ToString() : std::string("unknown"))
            << " Recieved on port : " << local_port;
  return true;
}

// The transport is checked before the cluster id, so a call that fails both gets
// kEncryptionRequired and learns nothing about this server's cluster id. 'push_or_probe' selects
// both the loopback rule and whether a mismatch is explained.
bool AddressManager::RefuseCall(net::ProtoRpc* protorpc, int64_t cluster_id, bool push_or_probe) {
  if (FailInsecureRpc(protorpc, push_or_probe)) return true;
  if (cluster_id == controller_.cluster_id) return false;
  // FetchIpInfo's refusal carries no detail.
  Refuse(protorpc, ErrorProto::kClusterIdMismatch,
         push_or_probe ? StringPrintf("Cluster Id in arg: %ld, cluster id of server: %ld", cluster_id,
                                      controller_.cluster_id)
                       : std::string());
  return true;
}

void AddressManager::FetchIpInfo(google::protobuf::RpcController* controller, const FetchIpInfoArg* arg,
                                 FetchIpInfoResult* result, google::protobuf::Closure* done) {
  auto* protorpc = static_cast<net::ProtoRpc*>(controller);
  thread::ScopedSpinLocker l(&lock_, true);
  if (RefuseCall(protorpc, arg->cluster_id(), false)) {
    done->Run();
    return;
  }
  result->Clear();
  // Without a map the call still succeeds and leaves endpoint_proto unset, which a peer can tell
  // apart from a refusal.
  if (endpoint_proto_) result->mutable_endpoint_proto()->CopyFrom(*endpoint_proto_);
  done->Run();
}

void AddressManager::PushIpInfo(google::protobuf::RpcController* controller, const PushIpInfoArg* arg,
                                PushIpInfoResult* result, google::protobuf::Closure* done) {
  (void)result;
  // The closure keeps the raw 'controller' and 'arg', which belong to the call until 'done' has
  // run; that is why 'done' comes after the work.
  std::function<void()> push = [this, controller, arg, done = net::SharedDone(done)] {
    PushOnRunner(static_cast<net::ProtoRpc*>(controller), *arg);
    done();
  };
  if (cr_->IsWorkerThread(thread::ThreadId::Self())) return push();
  // Guarded because the closure uses 'this' and may still be queued when destruction begins. The
  // inline path above needs no guard, as it runs within the call.
  callback_muter_.Wrap(&push);
  cr_->Add(std::move(push));
}

// Leaves 'done' to the closure in PushIpInfo, which runs it after this returns, whatever the
// outcome. Access is checked here, on the runner, rather than when the call arrives.
void AddressManager::PushOnRunner(net::ProtoRpc* protorpc, const PushIpInfoArg& arg) {
  if (RefuseCall(protorpc, arg.cluster_id(), true)) return;
  // Copied because 'arg' belongs to the call, while an installed map outlives it.
  auto proto = std::make_shared<ZentorEndpointProto>(arg.endpoint_proto());
  switch (MaybeUpdateWithNewEndpointProto(std::move(proto), false)) {
    case Commit::kInstalled:
    // Pushing the current map again counts as success, so a peer may repeat a push without causing
    // another file write.
    case Commit::kUnchanged:
      break;
    case Commit::kEmptyRefused:
      Refuse(protorpc, ErrorProto::kCriticalError, "An empty endpoint map does not replace the endpoint map.");
      break;
    case Commit::kWriteFailed:
      // The old map is still in force after a failed write, so the peer may push the same map
      // again.
      Refuse(protorpc, ErrorProto::kRetry, "Could not write the endpoint file.");
      break;
  }
}

void AddressManager::Probe(google::protobuf::RpcController* controller, const ProbeArg* arg, ProbeResult* result,
                           google::protobuf::Closure* done) {
  auto* protorpc = static_cast<net::ProtoRpc*>(controller);
  if (RefuseCall(protorpc, arg->cluster_id(), true)) {
    done->Run();
    return;
  }
  result->Clear();
  result->set_node_id(controller_.node_id);
  const int64_t incarnation = controller_.master_incarnation_id ? controller_.master_incarnation_id() : -1;
  // An incarnation of 0 already means master. Below 0, or without the hook, the field stays unset
  // and the prober gets just the node id.
  if (incarnation >= 0) result->set_zentor_master_incarnation_id(incarnation);
  done->Run();
}

// This node is answered from the view before the map is looked at, so it resolves even without an
// endpoint file and whatever the map says about it. Failures return early and are logged each
// time; successes alone reach the sampled log.
std::shared_ptr<const net::TcpEndpoint> AddressManager::ResolveNode(int64_t node_id) {
  thread::ScopedSpinLocker l(&lock_, true);
  std::shared_ptr<const net::TcpEndpoint> endpt;
  // Own and map resolves are counted apart, so that frequent look-ups of this node do not use up
  // the log samples of the others.
  std::atomic<int64_t>* count = &num_map_resolves_;
  if (node_id == controller_.node_id) {
    endpt = std::make_shared<net::TcpEndpoint>(net::Ip6Address(controller_.own_ip),
                                               static_cast<uint16_t>(controller_.zentor_port));
    count = &num_self_resolves_;
  } else if (!endpoint_proto_) {
    LOG(INFO) << "Failing resolve for node " << node_id << " because we don't " << "have an endpoint info file.";
    return nullptr;
  } else {
    auto it = endpoint_proto_->endpoint_map().find(node_id);
    if (it == endpoint_proto_->endpoint_map().end()) {
      LOG(INFO) << "Failing resolve for node " << node_id << " because it is "
                << "not present in the endpoint info file.";
      return nullptr;
    }
    // Entries are kept as text and parsed on each look-up, so a malformed entry shows up here and
    // not when the map is installed.
    endpt = net::TcpEndpoint::Create(it->second);
    if (!endpt) {
      LOG(ERROR) << "Failing resolve for node " << node_id << ": its entry \"" << it->second
                 << "\" is no endpoint.";
      return nullptr;
    }
  }
  if (SampledLog(count)) {
    LOG(INFO) << "Address manager resolved node " << node_id << " to endpt " << endpt->ToString()
              << "because avahi failed.";
  }
  return endpt;
}

std::string AddressManager::NonVipIpAddress() const {
  return controller_.non_vip_ip_address ? controller_.non_vip_ip_address() : Utils::GetNonVipIpAddress();
}

net::Ip6Address AddressManager::ComputeLocalIp(const configs::ClusterConfig& cluster_config) const {
  if (controller_.compute_local_ip) return controller_.compute_local_ip(cluster_config);
  return cluster_config.ComputeLocalIp(false, true);
}

// Suppose the last master found has incarnation 5. A caller passing -1 gets it without a probe;
// one passing 5 gets it again and starts a probe, since it may be asking because that master
// stopped answering; one passing 6 gets false, a cleared result and a probe. When this node is
// master it answers with itself at once, whatever the caller passed.
bool AddressManager::GetMaster(int64_t previous_incarnation_id, stub::GetMasterResult* result) {
  bool probe = false;
  bool found = false;
  {
    thread::ScopedSpinLocker l(&lock_, true);
    result->Clear();
    const int64_t own = controller_.master_incarnation_id ? controller_.master_incarnation_id() : -1;
    if (own >= 0) {
      std::string ip_text = NonVipIpAddress();
      net::Ip6Address ip;
      // Empty or unparsable text does not fail the look-up: this node is still reported as master,
      // at loopback.
      if (ip_text.empty() || !ip.Reset(ip_text)) {
        LOG(ERROR) << "Unable to find non-vip ip address, using loopback ip for get master instead.";
        ip.Reset(std::string("::1"));
      }
      result->set_incarnation_id(own);
      result->set_ip_address(ip.IpAddrStr(false));
      result->set_port(controller_.zentor_port);
      return true;
    }
    if (remote_master_endpt_ && remote_master_incarnation_id_ >= previous_incarnation_id) {
      // An endpoint is held only together with a valid incarnation; the two must change together
      // under the lock.
      CHECK(remote_master_incarnation_id_ >= 0);
      result->set_incarnation_id(remote_master_incarnation_id_);
      result->set_ip_address(remote_master_endpt_->ip().IpAddrStr(false));
      result->set_port(remote_master_endpt_->port());
      found = true;
      probe = remote_master_incarnation_id_ == previous_incarnation_id;
    } else {
      probe = true;
    }
    // Logged inside the scope because it reads remote_master_incarnation_id_, which the lock
    // guards.
    if (probe) {
      LOG(INFO) << "Kicking off the op to check if there is a master with an " << "incarnation newer than "
                << remote_master_incarnation_id_ << ". User already knows about " << previous_incarnation_id;
    }
  }
  // Started without the shared hold: on 'cr_' the op may run inline and
  // take 'lock_' itself.
  if (probe) StartProbeForMaster(previous_incarnation_id);
  return found;
}

void AddressManager::StartProbeForMaster(int64_t /*previous_incarnation_id*/) {
  // A probe that has not started yet sees the newest state when it does:
  // one waiting probe serves every look-up until then, so the queue stays
  // bounded while peers are slow.
  int64_t waiting = 0;
  // Of several callers at once, the one that turns 0 into 1 starts the operation; the others find
  // 1 and return.
  if (!num_waiting_master_probes_.compare_exchange_strong(waiting, 1)) return;
  StartOp(std::make_shared<ProbeForMasterOp>(op_context_, this));
}

void AddressManager::NotifyClusterConfig(std::shared_ptr<const configs::ClusterConfig> cluster_config,
                                         std::shared_ptr<client::ClientInterface> client, int64_t delay_ms) {
  // The client is stored at once, even when the configuration itself is delayed. A null client
  // leaves the stored one in place.
  if (client) {
    thread::ScopedSpinLocker l(&lock_);
    client_ = std::move(client);
  }
  CHECK(cluster_config);
  if (delay_ms <= 0) {
    // Zero is the one value allowed here; a negative delay is a caller's mistake and ends the
    // process.
    CHECK(delay_ms == 0);
    StartOp(std::make_shared<HandleClusterConfigChangeOp>(op_context_, this, std::move(cluster_config)));
    return;
  }
  // Passes a null client, so a pass that fires late does not put back a client that was replaced
  // in the meantime. The zero delay makes the second call take the branch above.
  std::function<void()> later = [this, cluster_config] { NotifyClusterConfig(cluster_config, nullptr, 0); };
  callback_muter_.Wrap(&later);
  cr_->Add(std::move(later), static_cast<int>(delay_ms));
}

// The checks go from cheap to costly: empty, then equal, then the file write. Every return before
// the swap leaves the current map in force.
AddressManager::Commit AddressManager::MaybeUpdateWithNewEndpointProto(std::shared_ptr<const ZentorEndpointProto> proto,
                                                                      bool lock_held) {
  // When created, the hold lasts until the function returns, so comparing, writing and swapping
  // form one step for readers.
  std::unique_ptr<thread::ScopedSpinLocker> hold;
  if (!lock_held) hold = std::make_unique<thread::ScopedSpinLocker>(&lock_);
  CHECK(proto);
  if (proto->endpoint_map().empty()) {
    LOG(WARNING) << "Not replacing the endpoint map by an empty one.";
    return Commit::kEmptyRefused;
  }
  if (endpoint_proto_ && google::protobuf::util::MessageDifferencer::Equals(*endpoint_proto_, *proto)) {
    return Commit::kUnchanged;
  }
  // Written before it is installed: a map that is not in the file is never
  // served.
  std::string error;
  if (!ProtoFileUtil::WriteProtoToFile(*proto, endpoint_file_path_, "_tmp", false, false, &error)) {
    LOG(ERROR) << "Keeping the current endpoint map: " << error;
    return Commit::kWriteFailed;
  }
  endpoint_proto_ = std::move(proto);
  // Reads the member, because 'proto' was emptied by the move.
  LOG(INFO) << "Committed new endpoint file with contents " << endpoint_proto_->ShortDebugString();
  return Commit::kInstalled;
}

// Edits a copy, since readers may still hold the current map. The lock is kept from the copy to
// the install, so no other change can slip in between and be lost. With {1: a, 2: b}, setting node
// 2 to c gives {1: a, 2: c}, and setting node 3 adds an entry; setting node 2 to b again changes
// nothing and writes no file.
void AddressManager::UpdateIpAddressInEndpointProto(int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpt) {
  thread::ScopedSpinLocker l(&lock_);
  CHECK(endpoint_proto_);
  CHECK(endpt);
  auto proto = std::make_shared<ZentorEndpointProto>(*endpoint_proto_);
  (*proto->mutable_endpoint_map())[node_id] = endpt->ToString();
  MaybeUpdateWithNewEndpointProto(std::move(proto), true);
}

}  // namespace tarvex::zentor::server
