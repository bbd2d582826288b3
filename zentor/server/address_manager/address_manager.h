// The address manager of one coordination server: keeps the endpoint map
// (node id to the "ip:port" of every coordination server of the cluster) in
// the data directory's "endpoint_info.protobin", serves it to the peers
// through AddressManagerRpcService, resolves nodes and answers master
// look-ups for the controller when zeroconf discovery fails, and follows
// the cluster configuration through its operations (address_manager_ops.h).
//
// Threads: the three RPC methods run on the RPC servers' threads,
// ResolveNode and GetMaster on their callers' threads; every change of the
// map and every operation runs on 'cr_', the controller's serial runner (a
// PushIpInfo arriving elsewhere moves itself there). Readers off 'cr_' take
// 'lock_' shared; writers take it exclusively, and only on 'cr_'.
//
// Cancel: destruction mutes 'callback_muter_' and waits for the closures it
// guards that are running; posted pushes and delayed configuration passes
// still queued are then dropped (a push that never reached 'cr_' gets no
// answer), and the live operations are destroyed without calling back.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include <gflags/gflags_declare.h>

#include "configs/cluster_config.h"
#include "open_util/misc/base_op.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/stub_cache.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/id_set_locker.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/address_manager/address_manager.pb.h"
#include "zentor/server/address_manager/address_manager_stub.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_string(zentor_endpt_info_remote_endpt_for_bootstrap);
DECLARE_bool(zentor_disable_endpt_info_auto_recovery);
DECLARE_bool(zentor_address_manager_allow_sunrpc);

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::client {
class ClientInterface;
}

namespace tarvex::zentor::server {

class AddressManager : public AddressManagerRpcService, public std::enable_shared_from_this<AddressManager> {
 public:
  using Ptr = std::shared_ptr<AddressManager>;
  using StubCacheType = net::StubCache<AddressManagerStubInterface, const AddressManagerStub::Context>;

  // What the address manager reads of the controller that owns it; filled
  // once by the controller (tests fill their own).
  struct ControllerView {
    int64_t node_id = -1;
    int64_t cluster_id = -1;
    // This node's plaintext ProtoRpc port (the node configuration's).
    int32_t zentor_port = 22222;
    // The address at which this server reaches itself: loopback, or the
    // bind address of a server that listens on one address only.
    std::string own_ip = "::1";
    // The master incarnation id now, -1 while not master; any thread.
    std::function<int64_t()> master_incarnation_id;
    // Whether the controller enforces gRPC now; any thread.
    std::function<bool()> enforce_grpc;
    // Runs the stubs' SunRPC clients.
    std::shared_ptr<thread::EventDriver> event_driver;
    // The controller's operation-id function, shared by the operations.
    misc::BaseOp::OpIdFunc op_id_func;
    // This node's address in the configuration's network; empty means
    // ClusterConfig::ComputeLocalIp(false, true).
    std::function<net::Ip6Address(const configs::ClusterConfig&)> compute_local_ip;
    // This node's own (non-VIP) address text; empty means
    // Utils::GetNonVipIpAddress.
    std::function<std::string()> non_vip_ip_address;
    // The stub of one peer endpoint; empty means AddressManagerStub.
    StubCacheType::StubCreator stub_creator;
  };

  // The endpoint file under a data directory.
  static std::string EndpointFilePath(const std::string& data_dir);

  // 'cr' must run one closure at a time. Loads the endpoint file; without
  // one, bootstraps from --zentor_endpt_info_remote_endpt_for_bootstrap
  // when set. 'grpc_client_repository' may be null (SunRPC only).
  AddressManager(ControllerView controller, std::shared_ptr<thread::ClosureRunner> cr,
                 std::string endpoint_file_path, int32_t grpc_port,
                 std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository);
  ~AddressManager() override;
  AddressManager(const AddressManager&) = delete;
  AddressManager& operator=(const AddressManager&) = delete;

  // The service. Each runs 'done' exactly once, refusals included (an
  // application error on the response, no result).
  void FetchIpInfo(google::protobuf::RpcController* controller, const FetchIpInfoArg* arg,
                   FetchIpInfoResult* result, google::protobuf::Closure* done) override;
  void PushIpInfo(google::protobuf::RpcController* controller, const PushIpInfoArg* arg,
                  PushIpInfoResult* result, google::protobuf::Closure* done) override;
  void Probe(google::protobuf::RpcController* controller, const ProbeArg* arg, ProbeResult* result,
             google::protobuf::Closure* done) override;

  // The endpoint of a node: own_ip ("::1") and the own port for this node,
  // else the map's entry; null without one. Any thread.
  std::shared_ptr<const net::TcpEndpoint> ResolveNode(int64_t node_id);
  // Fills 'result' with this node when it is master, else with the newest
  // master probing found if it is not older than 'previous_incarnation_id';
  // true when 'result' holds a master. Starts a probe for a newer master
  // when the caller already knows the one handed out, or none is known.
  // Any thread.
  bool GetMaster(int64_t previous_incarnation_id, stub::GetMasterResult* result);
  // A new cluster configuration: handled by an operation after 'delay_ms'
  // (0: now). A non-null 'client' replaces the one through which this
  // node's changed address is written back. Any thread.
  void NotifyClusterConfig(std::shared_ptr<const configs::ClusterConfig> cluster_config,
                           std::shared_ptr<client::ClientInterface> client, int64_t delay_ms);

  // Outcome of installing a map.
  enum class Commit { kInstalled, kUnchanged, kEmptyRefused, kWriteFailed };
  // Installs 'proto' and writes the file, unless it equals the current map
  // or is empty (an empty map never replaces one); a failed write keeps the
  // current map. 'lock_held': the caller holds 'lock_' exclusively. On 'cr_'.
  Commit MaybeUpdateWithNewEndpointProto(std::shared_ptr<const ZentorEndpointProto> proto, bool lock_held);
  // Sets the node's entry to 'endpt' (adding it) and installs the map. A
  // map must exist. On 'cr_'.
  void UpdateIpAddressInEndpointProto(int64_t node_id, std::shared_ptr<const net::TcpEndpoint> endpt);
  // Refuses (kEncryptionRequired, true) a call that must not come in plain
  // text: while gRPC is enforced, a call not on the gRPC port; with
  // 'loopback_only', also a plaintext call from a peer that is not on
  // loopback. --zentor_address_manager_allow_sunrpc admits every call.
  bool FailInsecureRpc(net::ProtoRpc* protorpc, bool loopback_only);

  // For tests and status pages.
  std::shared_ptr<const ZentorEndpointProto> endpoint_proto() const;
  int64_t remote_master_incarnation_id() const;
  int64_t last_cluster_config_version() const { return last_cluster_config_version_; }
  int64_t NumLiveOps() const { return active_op_set_.Size(); }

  class LocalStateUpdaterBaseOp;
  class HandleClusterConfigChangeOp;
  class HandlePeerAddressChangeNanoOp;
  class FetchInfoFromAnotherNodeOp;
  class ProbeForMasterOp;

 private:
  // Sets the refusal of a call that fails FailInsecureRpc or comes from
  // another cluster; true when refused.
  bool RefuseCall(net::ProtoRpc* protorpc, int64_t cluster_id, bool push_or_probe);
  // PushIpInfo's work, on 'cr_': installs the pushed map or refuses it.
  void PushOnRunner(net::ProtoRpc* protorpc, const PushIpInfoArg& arg);
  // Starts an operation on 'cr_' (inline when already there).
  void StartOp(const std::shared_ptr<misc::BaseOp>& op);
  // Queues a master probe unless one is waiting to start already.
  void StartProbeForMaster(int64_t previous_incarnation_id);
  std::string NonVipIpAddress() const;
  net::Ip6Address ComputeLocalIp(const configs::ClusterConfig& cluster_config) const;
  // The stub of a peer endpoint.
  std::shared_ptr<AddressManagerStubInterface> FetchStub(std::shared_ptr<const net::TcpEndpoint> endpt);

  const ControllerView controller_;
  std::shared_ptr<thread::ClosureRunner> cr_;
  const std::string endpoint_file_path_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  std::shared_ptr<thread::IDSetLocker<int64_t>> update_op_locker_;
  static constexpr int64_t kLockId = 0;
  std::shared_ptr<StubCacheType> stub_cache_;
  thread::CallbackMuter callback_muter_;
  mutable thread::SpinLock lock_;
  std::shared_ptr<const ZentorEndpointProto> endpoint_proto_;
  std::shared_ptr<const net::TcpEndpoint> remote_master_endpt_;
  int64_t remote_master_incarnation_id_ = -1;
  int64_t last_cluster_config_version_ = -1;
  // Not owned: the in-server client is replaced when its session ends.
  std::weak_ptr<client::ClientInterface> client_;
  const int32_t grpc_port_;
  // Successes of ResolveNode (own node, map entry), for the sampled log.
  std::atomic<int64_t> num_self_resolves_{0};
  std::atomic<int64_t> num_map_resolves_{0};
  // 1 while a master probe waits for the lock (StartProbeForMaster).
  std::atomic<int64_t> num_waiting_master_probes_{0};
};

}  // namespace tarvex::zentor::server
