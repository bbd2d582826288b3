// The coordination client inside a coordination server: one ordinary
// client session with the current master, through which the server
//  - obtains its constituent id once per data directory
//    ("constituent_id.json", allocated from the shared counter key);
//  - registers its liveness with a PeerInfoProto that tells the other
//    servers how to reach it;
//  - watches the cluster configuration: keeps it in
//    "cached_cluster_config.protobin", hands it to the address manager and,
//    on the master, to the Paxos view health manager, acknowledges the
//    removal of partitions, view boxes, disks and tenants (AckForRemovalOp),
//    refuses to run on a node the configuration tells it to avoid, and asks
//    for a secure gRPC listener when the configuration requires one;
//  - watches the services' flag overrides and keeps them in a file;
//  - acknowledges the removal of nodes when the Paxos layer asks.
// A session that expires or cannot be established is replaced by a new
// client, and the registrations are redone for it.
//
// Threads: everything runs on the controller's serial runner (`cr_`); every
// callback handed out is muted with `callback_muter_` and posted there, and
// checks it. The constructor may run on any thread. GetMasterHttpEndpoint
// may be called from any thread.
//
// Callbacks after destruction: the destructor mutes the muter, waits for
// callbacks running on other threads and destroys the operations it
// started; late callbacks of the client do nothing.
#ifndef ZENTOR_SERVER_CLIENT_IN_SERVER_H_
#define ZENTOR_SERVER_CLIENT_IN_SERVER_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "configs/cluster_config.h"
#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/client/client.h"
#include "zentor/server/controller.h"
#include "zentor/server/http_handler.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor::server {

class Controller::ClientInServer : public Controller::HttpHandler::MasterClient {
 public:
  // What the server's wiring may set beyond the controller.
  struct Environment {
    // The client's runners, clock and stubs (client::Client's defaults when
    // empty).
    client::Client::Environment client_env;
    // The directory of the id and cache files; empty: the controller's data
    // directory.
    std::string data_dir;
    // Switches the server's gRPC listener to secure (true) or insecure; the
    // server process object sets it (nothing is reset without it).
    std::function<void(bool secure)> reset_grpc_server;
    // Whether the server's gRPC listener is secure (false without it).
    std::function<bool()> using_secure_grpc;
  };

  // Starts the first client on the controller's runner.
  ClientInServer(Controller* owner, std::shared_ptr<const configs::NodeConfigProto> node_config,
                 Environment env = Environment());
  ~ClientInServer() override;

  ClientInServer(const ClientInServer&) = delete;
  ClientInServer& operator=(const ClientInServer&) = delete;

  // The Paxos layer's ask (on the master, on the serial runner): acknowledge
  // the removal of these nodes for the coordination service.
  void AckNodesForRemovalInClusterConfig(std::shared_ptr<const std::vector<int64_t>> node_ids);

  // What the status pages ask of the server's client (any thread). The
  // master's address with the HTTP port (the node's zentor_port; the
  // master's own port in test mode), or null when no master is at hand.
  std::shared_ptr<const stub::GetMasterResult> GetMasterHttpEndpoint() override;
  // -1 without a client.
  int64_t last_master_incarnation_id() const override;
  // Asks the local coordination server where the master is; without a
  // client (or its stub) 'done' gets kRetry at once.
  void GetMaster(const stub::GetMasterArg& arg, GetMasterDone done) override;
  // Asks the master to expire the session; nothing without a client.
  void CloseSession(int64_t session_id) override;

  // The update functions of the removal acknowledgements: mark the
  // coordination service's ack on what needs it; true when anything changed.
  bool MaybeAckComponentForRemovalInClusterConfig(const std::shared_ptr<configs::ClusterConfigProto>& config) const;
  bool MaybeAckNodesForRemovalInClusterConfig(const std::shared_ptr<const std::vector<int64_t>>& node_ids,
                                              const std::shared_ptr<configs::ClusterConfigProto>& config) const;

  // For tests and status pages (serial runner).
  int64_t constituent_id() const { return constituent_id_; }
  bool liveness_registered() const { return liveness_registered_; }
  const std::shared_ptr<client::Client>& client() const { return client_; }
  const configs::ClusterConfig::PtrConst& cluster_config() const { return cluster_config_; }

  // The file names in the data directory.
  std::string ConstituentIdPath() const;
  std::string CachedClusterConfigPath() const;
  std::string CachedServicesGflagsPath() const;

 private:
  void CreateNewClient();
  // CreateNewClient once no client is left in the process (one per
  // process): a holder of the released one (an operation in flight) may
  // keep it a little longer. Polls every kOldClientPollMsecs on cr_.
  void CreateNewClientOnceOldGone();
  static constexpr int kOldClientPollMsecs = 100;
  void SessionEstablishedFunc(int64_t session_id);
  void SessionExpiryFunc(int64_t session_id);
  void ConstituentIdAllocatedCb(int64_t constituent_id);
  void ClusterConfigWatchCb(configs::ClusterConfig::PtrConst cluster_config, int64_t session_id);
  void ServicesGflagsWatchCb(ZeroCopyBuffer::PtrConst value, int64_t version, int64_t session_id);
  void RegisterLivenessWithIpAddr(const std::string& ip_addr);
  // The node-removal acknowledgement operation with 'update_fn'.
  void StartAckForRemovalOp(std::function<bool(const std::shared_ptr<configs::ClusterConfigProto>&)> update_fn);
  // Replaces (or empties) the client and forgets the master it knew.
  void SetClient(std::shared_ptr<client::Client> client);
  // The current client, from any thread.
  std::shared_ptr<client::Client> LockedClient() const;
  // True for a callback of the current client's session.
  bool IsCurrentSession(int64_t session_id) const;
  // Wraps 'fn' with the muter and posts it to cr_.
  template <typename... Args>
  std::function<void(Args...)> OnRunner(std::type_identity_t<std::function<void(Args...)>> fn);

  Controller* const owner_;
  const std::shared_ptr<const configs::NodeConfigProto> node_config_;
  const std::shared_ptr<thread::ClosureRunner> cr_;
  Environment env_;
  std::shared_ptr<client::Client> client_;
  int64_t constituent_id_ = -1;
  int64_t cluster_config_watch_id_ = -1;
  configs::ClusterConfig::PtrConst cluster_config_;
  bool liveness_registered_ = false;
  // Guards client_ (written on cr_, read by the status pages) and the
  // master the current client last found.
  mutable thread::SpinLock master_lock_;
  std::shared_ptr<const net::TcpEndpoint> master_endpoint_;
  thread::CallbackMuter callback_muter_;
  misc::BaseOp::ActiveOpSet active_ops_;
  misc::BaseOp::Context::Ptr op_context_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_CLIENT_IN_SERVER_H_
