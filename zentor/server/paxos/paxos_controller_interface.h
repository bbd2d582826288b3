// The replicated log as the coordination server sees it, the parameters the
// server core hands to the Paxos controller, and the component context
// through which the Paxos components find each other.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/zero_copy_buffer.h"
#include "zentor/server/paxos/base/paxos.pb.h"

namespace tarvex::configs {
class ClusterConfigProto;
class NodeConfigProto;
}  // namespace tarvex::configs

namespace tarvex::net {
class ProtoRpcClientRepository;
class ProtoRpcServer;
class TcpEndpoint;
template <typename Stub, typename Context>
class StubCache;
}  // namespace tarvex::net

namespace tarvex::thread {
class EventDriver;
class ThreadPool;
}  // namespace tarvex::thread

namespace tarvex::zentor::server_paxos {

namespace acceptor {
class Acceptor;
}
namespace proposer {
class Proposer;
}
namespace stub {
class StubInterface;
// Stub::Context (stub.h names it so).
struct StubContext;
}  // namespace stub

class RpcResultInterceptor;
class ResolveManager;
class ViewHealthManager;

// The replicated log. Implemented by the Paxos controller. Any thread may
// call; the calls return at once and report to their done functions, each
// run at most once on the controller's threads. Done functions still pending
// when the controller is destroyed are dropped without running.
class PaxosControllerInterface {
 public:
  // One value of the log in memory. Both members are immutable once handed
  // over; client_value may be empty.
  struct PaxosValue {
    using Ptr = std::shared_ptr<PaxosValue>;
    using PtrConst = std::shared_ptr<const PaxosValue>;

    std::shared_ptr<const PaxosValueHeader> header;
    std::shared_ptr<const ZeroCopyBuffer> client_value;
  };

  virtual ~PaxosControllerInterface() = default;

  // The value must be a client value (kClientValue). done_cb runs at most
  // once, with the instance the value was chosen in; a value that is not
  // chosen ends the process.
  virtual void Submit(std::shared_ptr<const PaxosValue> value, std::function<void(int64_t)> done_cb) = 0;
  // The log may be collected up to the instance. Nothing is reported; the
  // request may be dropped while the controller is being destroyed.
  virtual void GarbageCollect(int64_t instance) = 0;
  // done_cb receives the acceptor's current range.
  virtual void GetChosenInstanceRange(std::function<void(std::shared_ptr<const InstanceRange>)> done_cb) = 0;
  // done_cb receives the value chosen in the instance, or null when none is
  // held there.
  virtual void ReadChosenRecord(int64_t instance,
                                std::function<void(std::shared_ptr<const PaxosValue>)> done_cb) = 0;
};

// The controller's construction parameters: copied once by the controller,
// then shared read-only. The server core wraps every callback except
// enforce_grpc_cb so that it runs on the server core's runner and is
// dropped once the server core is gone.
struct PaxosControllerParams {
  using NodeIdSet = std::set<int64_t>;

  // Members wanted in the view of a new cluster (above 0 with form_cluster).
  int32_t target_view_size = 0;
  int64_t node_id = -1;
  int64_t cluster_id = -1;
  std::shared_ptr<const configs::NodeConfigProto> node_config;
  // Bootstrap Paxos for a new cluster.
  bool form_cluster = false;
  // The server core's SunRPC server; not owned. The peer service is
  // exported on it for the controller's life.
  net::ProtoRpcServer* rpc_server = nullptr;
  // The server's data directory followed by "/paxos".
  std::string paxos_dir;
  std::string data_dir;
  // This node has become master.
  std::function<void()> mastership_acquired_cb;
  // Asks the server core for a node to add to the view; the answer is the
  // node id and its endpoint.
  std::function<void(std::shared_ptr<const NodeIdSet>, std::shared_ptr<const NodeIdSet>,
                     std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)>)>
      fetch_new_node_for_view_cb;
  std::function<void(std::function<void(std::shared_ptr<configs::ClusterConfigProto>)>)>
      fetch_cluster_config_locked_cb;
  // Acknowledges, in the cluster configuration, nodes removed from the view.
  std::function<void(std::shared_ptr<const std::vector<int64_t>>)> ack_nodes_for_removal_cb;
  std::function<void(int64_t, std::function<void(std::shared_ptr<const net::TcpEndpoint>)>)> resolve_node_cb;
  std::function<void()> notify_view_addition_cb;
  std::function<void()> notify_view_removal_cb;
  std::function<void(bool)> notify_view_supports_grpc_change_cb;
  // The server's gRPC port; never 0.
  int32_t grpc_server_port = 0;
  std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository;
  // Whether secure gRPC is enforced right now; answers at once on the
  // caller's thread. May be empty.
  std::function<bool()> enforce_grpc_cb;
};

// The providers every Paxos component receives, as a shared pointer to
// const. Each getter reads the controller's member at the moment of the
// call: null for a component not built yet or already released. Any thread.
struct ComponentContext {
  using Ptr = std::shared_ptr<ComponentContext>;
  using PtrConst = std::shared_ptr<const ComponentContext>;
  using StubCache = net::StubCache<stub::StubInterface, stub::StubContext>;

  std::function<std::shared_ptr<const PaxosControllerParams>()> params_getter;
  std::function<std::shared_ptr<thread::EventDriver>()> ed_getter;
  // Single-threaded, for write-ahead-log disk work.
  std::function<std::shared_ptr<thread::ThreadPool>()> disk_worker_getter;
  std::function<std::shared_ptr<StubCache>()> stub_cache_getter;
  std::function<std::shared_ptr<acceptor::Acceptor>()> acceptor_getter;
  std::function<std::shared_ptr<proposer::Proposer>()> proposer_getter;
  std::function<std::shared_ptr<RpcResultInterceptor>()> rpc_result_interceptor_getter;
  std::function<std::shared_ptr<ResolveManager>()> resolve_manager_getter;
  std::function<std::shared_ptr<ViewHealthManager>()> view_health_manager_getter;
  // The monotonic clock (microseconds) of the components' timers, leases and
  // operation contexts, so that a harness can run them all on one fake
  // clock. Empty: the process's monotonic clock; read it through Clock().
  std::function<int64_t()> clock_usecs;

  std::function<int64_t()> Clock() const {
    if (clock_usecs) return clock_usecs;
    return [] { return MonotonicTime::NowUsecs(); };
  }
};

}  // namespace tarvex::zentor::server_paxos
