// The database's log kept through Paxos: the Paxos controller of this
// server, the callbacks through which it drives the controller, and the
// log's encryption key.
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/client_in_server.h"
#include "zentor/server/controller.h"
#include "zentor/server/paxos/WAL_paxos.h"
#include "zentor/server/paxos/paxos_controller.h"
#include "zentor/server/rpc_drop_filter.h"

DEFINE_string(zentor_wal_key_file, "",
              "File holding the 32-byte key under which the log's records are encrypted (with --zentor_encrypt_wal). "
              "Empty: a key built from the cluster id, the same on every node of the cluster; that default only "
              "obfuscates the log.");

namespace tarvex::zentor::server {

namespace {

constexpr size_t kWalKeyBytes = 32;
// Pads the cluster id to the default key. Fixed for good: every node and
// every release that reads the same logs must build the same key.
constexpr char kWalKeyFiller = '#';

// `fn` wrapped so that a call from any thread is queued on `runner` and is
// dropped once `muter` or the runner's own muter is muted.
template <typename... Args>
std::function<void(Args...)> QueuedOn(const thread::CallbackMuter& muter,
                                      const std::shared_ptr<thread::ClosureRunner>& runner,
                                      std::function<void(Args...)> fn) {
  // The muter's wrapper goes on first and so ends up inside the runner's: a mute that comes while
  // the call waits in the queue still drops it.
  muter.Wrap(&fn);
  thread::WrapOptions options;
  options.mute_with_runner = true;
  runner->Wrap(&fn, options);
  return fn;
}

}  // namespace

// Takes the key from the flag's file, or else builds it from `cluster_id`, which plays no part in
// the first case. A bad file ends the process instead of falling back to the default, since a log
// written under one key cannot be read under another.
std::string Controller::WalEncryptionKey(int64_t cluster_id) {
  if (FLAGS_zentor_wal_key_file.empty()) {
    std::string key = std::to_string(cluster_id);
    // resize() below would cut a longer string, and ids that differ only in their tail would then
    // share a key. An int64_t takes at most 20 characters, sign included, so there is room.
    CHECK_LE(key.size(), kWalKeyBytes);
    // Id 5 gives "5" and 31 fillers. The filler is no digit, so different ids cannot meet after
    // padding; with '0', ids 8 and 80 would build the same key.
    key.resize(kWalKeyBytes, kWalKeyFiller);
    return key;
  }
  std::ifstream in(FLAGS_zentor_wal_key_file, std::ios::binary);
  CHECK(in) << "Cannot read the log key file " << FLAGS_zentor_wal_key_file;
  // Stream-buffer iterators take the bytes raw, with no skipping of white space. The extra
  // parentheses around the first argument keep the line from being parsed as a function
  // declaration.
  std::string key((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is exact, with nothing trimmed: a key of 32 bytes saved with a newline at its end
  // counts 33 and fails here.
  CHECK_EQ(key.size(), kWalKeyBytes) << "The log key file " << FLAGS_zentor_wal_key_file << " must hold exactly "
                                     << kWalKeyBytes << " bytes";
  return key;
}

void Controller::SetViewSupportsGrpc(bool supports_grpc) {
  VLOG(2) << "Setting supports_grpc";
  supports_grpc_ = supports_grpc;
}

void Controller::NotifyViewSupportsGrpcChange(bool supports_grpc) { SetViewSupportsGrpc(supports_grpc); }

// Builds the log from the inside out: parameters and callbacks, the Paxos controller, the store
// over it, then the log over the store. It also sets paxos_controller_, which this object and the
// store then share. The ids, node config, data directory and RPC server are read from the members
// here, so they must be set before the call.
std::shared_ptr<storage::WriteAheadLog> Controller::CreatePaxosWAL(
    int32_t grpc_port, std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository) {
  using NodeIdSet = server_paxos::PaxosControllerParams::NodeIdSet;
  using EndpointCb = std::function<void(std::shared_ptr<const net::TcpEndpoint>)>;
  server_paxos::PaxosControllerParams params;
  params.target_view_size = FLAGS_zentor_new_cluster_target_view_size;
  params.node_id = node_id_;
  params.cluster_id = cluster_id_;
  params.node_config = node_config_proto_;
  params.form_cluster = FLAGS_zentor_form_cluster;
  params.rpc_server = protorpc_server_;
  params.paxos_dir = data_dir_path_ + "/paxos";
  params.data_dir = data_dir_path_;
  // Only a server that forms a cluster needs the size; one that restarts into an existing cluster
  // may leave it at zero.
  if (params.form_cluster) CHECK_GT(params.target_view_size, 0) << "params.target_view_size > 0";

  // The lambdas capture a bare `this`, so a call still queued when the controller goes must be
  // dropped; that is what passing them through QueuedOn with muter_ is for.
  params.mastership_acquired_cb =
      QueuedOn(muter_, encapsulated_component_, std::function<void()>([this] { MastershipAcquiredCb(); }));
  params.fetch_new_node_for_view_cb =
      QueuedOn(muter_, encapsulated_component_,
               std::function<void(std::shared_ptr<const NodeIdSet>, std::shared_ptr<const NodeIdSet>,
                                  std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)>)>(
                   [this](std::shared_ptr<const NodeIdSet> exclude, std::shared_ptr<const NodeIdSet> avoid,
                          std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)> done) {
                     FetchNewNodeForView(std::move(exclude), std::move(avoid), std::move(done));
                   }));
  params.fetch_cluster_config_locked_cb =
      QueuedOn(muter_, encapsulated_component_,
               std::function<void(std::function<void(std::shared_ptr<configs::ClusterConfigProto>)>)>(
                   [this](std::function<void(std::shared_ptr<configs::ClusterConfigProto>)> done) {
                     FetchClusterConfigLocked(std::move(done));
                   }));
  std::function<void(std::shared_ptr<const std::vector<int64_t>>)> ack;
  if (client_in_server_) {
    ack = [this](std::shared_ptr<const std::vector<int64_t>> node_ids) {
      client_in_server_->AckNodesForRemovalInClusterConfig(std::move(node_ids));
    };
  } else {
    // Not in this server's wiring yet: the Paxos layer's asks are logged.
    LOG(ERROR) << "No in-server client: node-removal acknowledgements of the Paxos layer are dropped.";
    ack = [](std::shared_ptr<const std::vector<int64_t>> node_ids) {
      LOG(ERROR) << "Dropping the acknowledgement of the removal of " << (node_ids ? node_ids->size() : 0)
                 << " nodes: no in-server client.";
    };
  }
  params.ack_nodes_for_removal_cb = QueuedOn(muter_, encapsulated_component_, std::move(ack));
  // Lookups queue on resolve_runner_, apart from the other queued callbacks, which share
  // encapsulated_component_.
  params.resolve_node_cb = QueuedOn(muter_, resolve_runner_,
                                    std::function<void(int64_t, EndpointCb)>([this](int64_t node_id, EndpointCb done) {
                                      ResolveNode(node_id, std::move(done));
                                    }));
  params.notify_view_addition_cb =
      QueuedOn(muter_, encapsulated_component_, std::function<void()>([this] { NotifyViewAddition(0); }));
  params.notify_view_removal_cb =
      QueuedOn(muter_, encapsulated_component_, std::function<void()>([this] { NotifyViewRemoval(); }));
  params.notify_view_supports_grpc_change_cb =
      QueuedOn(muter_, encapsulated_component_,
               std::function<void(bool)>([this](bool supports_grpc) { NotifyViewSupportsGrpcChange(supports_grpc); }));
  params.grpc_server_port = grpc_port;
  params.grpc_client_repository = std::move(grpc_client_repository);
  // Not queued like the rest, because the caller needs the returned answer and QueuedOn handles
  // functions without a result. It therefore runs on the thread that asks.
  params.enforce_grpc_cb = [this] { return EnforceGrpc(); };

  auto paxos_ed = std::make_shared<thread::EventDriver>(4, "", 1);
  // A null creator means SunRPC transports. Wrapped, they check the drop setting on each call, so
  // a test can cut these calls too. `params` must be complete by now.
  paxos_controller_ = std::make_shared<server_paxos::PaxosController>(std::move(paxos_ed), params,
                                                                      RpcDropFilter::WrapCreator(nullptr));

  // Work on this component must not block. Its runner goes to the store, and destroying that
  // runner deactivates the component.
  thread::EventDriver::Component* wal_component = ed_->CreateComponent(1, /*may_block=*/false, "");
  std::shared_ptr<thread::ClosureRunner> wal_runner =
      thread::EventDriver::EncapsulateComponent(ed_, wal_component, /*deactivate_on_destroy=*/true);
  auto store = std::make_shared<server_paxos::WALPaxos>(std::move(wal_runner), paxos_controller_);

  storage::WriteAheadLog::Params wal_params;
  if (FLAGS_zentor_encrypt_wal) {
    LOG(INFO) << "Enabling encryption on zentor wal.";
    wal_params.encryption_key = WalEncryptionKey(cluster_id_);
  }
  return std::make_shared<storage::WriteAheadLog>(std::move(store), wal_params);
}

}  // namespace tarvex::zentor::server
