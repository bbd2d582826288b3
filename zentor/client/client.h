// Client: the one implementation of ClientInterface. One object holds one
// session with the coordination service's master: it finds the master,
// establishes the session once, keeps it alive with held keep-alive calls,
// delivers the session's notifications, and runs every request as one
// operation on its own single-threaded component.
//
// Threads: the request slots may be called from any thread; each only
// creates and starts an operation. Every operation, RPC completion, retry,
// the keep-alive, notification delivery and the hang check run on the
// client's component (encapsulated_component_), one closure at a time, so the
// session state below needs no lock. Callers' callbacks run on the callback runner
// ("zentor_client_cb"), except where a slot says otherwise.
//
// Timers: every delay, deadline and hang check runs on the monotonic clock
// of the operation context (Environment::clock), never on the wall clock.
//
// Destruction: the destructor closes the own session (when there is one),
// mutes every callback the client handed out, waits for those running on
// other threads and destroys the operations still active; none of their
// callbacks runs afterwards.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/base/fast_scoped_runner.h"
#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/random.h"
#include "open_util/misc/base_op.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/stub_cache.h"
#include "open_util/thread/id_set_locker.h"
#include "zentor/base/async_locker.h"
#include "zentor/base/utils.h"
#include "zentor/client/client_interface.h"
#include "zentor/client/key_watch_dedup_manager.h"
#include "zentor/client/ops/rpc_ops.h"
#include "zentor/server/stub/stub.h"

DECLARE_int32(zentor_port);
DECLARE_int32(zentor_grpc_port);
DECLARE_string(zentor_cluster_endpt_ip);
DECLARE_int64(zentor_client_hang_check_interval_ms);
DECLARE_bool(zentor_client_disable_hung_ops);
DECLARE_bool(zentor_test_server_session_timeout);
DECLARE_bool(zentor_client_disable_cache_watch);
DECLARE_int64(zentor_client_max_atomic_increment_for_metadata_id);
DECLARE_int64(zentor_client_max_key_size_bytes);
DECLARE_bool(zentor_client_disable_crash_signal);
DECLARE_bool(zentor_use_spire_service_identity);
DECLARE_string(zentor_spire_service_identity_cert);
DECLARE_string(zentor_spire_service_identity_key);
DECLARE_string(zentor_node_ip_cn_map_json_file_name);

namespace tarvex::zentor::client {

class NotificationRegistry;

class Client : public ClientInterface, public KeyWatchDedupManagerOwner {
 public:
  using Ptr = std::shared_ptr<Client>;
  using StubInterface = server::stub::StubInterface;
  using StubContext = server::stub::Stub::Context;
  using StubCreator = std::function<std::shared_ptr<StubInterface>(
      std::shared_ptr<const net::TcpEndpoint>, std::shared_ptr<StubContext>)>;

  // What a client runs on. Left empty, each is the production one; tests
  // give a fake runner and its clock, and stubs of their own.
  struct Environment {
    // Runs every operation of the client, one closure at a time. Default:
    // a component of the event driver, concurrency 1, "zentor_client".
    std::shared_ptr<thread::ClosureRunner> component;
    // Runs the callers' callbacks. Default: its own 1-thread driver,
    // "zentor_client_cb".
    std::shared_ptr<thread::ClosureRunner> callback_runner;
    // Monotonic microseconds. Default: thread::MonotonicUsecs.
    std::function<int64_t()> clock;
    // Makes the stub of an endpoint. Default: Stub::CreatePtr over the
    // client's SunRPC and gRPC repositories; when set, the client builds
    // no repository.
    StubCreator stub_creator;
    // Wraps every transport of the client's own repositories (unused with
    // stub_creator). Default: none.
    net::ProtoRpcClientRepository::TransportWrapper transport_wrapper;
  };

  // Operation classes: the base (client_base_op.h), the session road and
  // the keep-alive, and one per row of ZENTOR_CLIENT_RPC_OPS
  // (ops/rpc_ops.h) on RpcOp, made as FinalOp by NewRpcOp (ops/rpc_op.h).
  class ClientBaseOp;
  class GetMasterOp;
  class EstablishSessionOp;
  class KeepAliveOp;
  template <class Op>
  struct RpcRow;
  template <class Op>
  class RpcOp;
  template <class Op>
  class FinalOp;
  ZENTOR_CLIENT_RPC_OPS(ZENTOR_CLIENT_DECLARE_RPC_OP)

  // Builds everything; contacts nobody. Only one client per process unless
  // --zentor_client_disable_crash_signal or in_memory.
  Client(const Params& params, bool in_memory, Environment env = Environment());
  ~Client() override;

  // Takes the session lock and starts session establishment. Once.
  void Start();
  static int64_t InstanceCount();

  // ClientInterface.
  int64_t SessionId() const override { return session_id_.load(); }
  void GracefulExit() override;
  void CloseSession(int64_t session_id, DoneCb done_cb) override;
  void FindHealthySessions(SessionSet sessions, HealthySessionsCb result_cb) override;
  void LookupKey(const std::string& key, LookupKeyCb done_cb) override;
  void DeleteKey(const std::string& key, int64_t expected_version, ErrorCb done_cb) override;
  int64_t WatchKey(const std::string& key, int64_t known_version, KeyNotifyCb notify_cb,
                   bool deliver_current_value = true) override;
  void CancelWatchKey(int64_t watch_id) override;
  void AtomicIncrement(const std::string& key, int64_t increment,
                       std::function<void(int64_t)> callback) override;
  void TransformKey(const std::string& key, TransformKeyOperation::Type operation,
                    Buffer parameter, std::function<void(Buffer)> callback) override;
  void RegisterLiveness(const std::string& ns, int64_t constituent_id, Buffer data,
                        std::function<void(bool)> done_cb, bool is_reregister = false,
                        bool persist_constituent_stats = true) override;
  int64_t WatchLiveness(const std::string& ns, LivenessNotifyCb notify_cb,
                        DoneCb done_cb) override;
  void CancelWatchLiveness(int64_t watch_id) override;
  void FetchLive(const std::string& ns, int64_t cookie, FetchLiveCb fetch_cb) override;
  void LookupConstituentHealth(const std::string& ns, int64_t constituent_id,
                               HealthCb done_cb) override;
  void LookupConstituentStats(const std::string& ns, std::vector<int64_t> constituent_ids,
                              StatsCb done_cb) override;
  int64_t AcquireLock(int64_t constituent_id, bool is_exclusive, const std::string& lock_name,
                      bool force, LockAcquiredCb acquired_cb,
                      LockReleaseRequestCb release_request_cb, Buffer data, bool persistent,
                      const LockPriorityParam& priority) override;
  void ReleaseLock(int64_t request_id) override;
  void FetchLockHolders(const std::string& lock_name, FetchLockHoldersCb fetch_cb) override;
  int64_t WatchLock(const std::string& lock_name, LockNotifyCb notify_cb,
                    DoneCb done_cb) override;
  void CancelWatchLock(int64_t watch_id) override;
  void RecordLatestContiguousCompletedOpClock(const OpClock& op_clock, DoneCb done_cb) override;
  void RemoveLatestContiguousCompletedOpClock(int64_t constituent_id) override;
  void FetchLatestContiguousCompletedOpClocks(int64_t cookie, FetchOpClocksCb fetch_cb) override;
  void FetchCachedCompletedOpClocksOlderThan(int64_t cookie, int64_t age_secs,
                                             FetchOpClocksCb fetch_cb) override;
  std::shared_ptr<thread::EventDriver> ed() override { return ed_; }
  void UpdateKeyInl(const std::string& key, Buffer value, int64_t expected_version,
                    ErrorCb done_cb, CASMode mode) override;

  // Key-watch owner operations: one server watch under watch_id.
  void WatchKeyInl(const std::string& key, int64_t known_version, KeyWatchCallback notify_cb,
                   bool deliver_current_value, int64_t watch_id,
                   std::function<void()> watch_id_lock_release_cb) override;
  void CancelWatchKeyInl(int64_t watch_id) override;

  // The printable endpoint of the master stub, else of the default master
  // stub, else empty.
  std::string GetEndptStr() const;
  // Session id, master incarnation and tenant of a request. Component only.
  void SetSessionInfo(server::stub::SessionInfo* info) const;
  // Runs one master discovery (retries: -1 the default endpoint, n >= 0 a
  // node of the cached cluster configuration). Component only.
  void DiscoverAndUpdateMasterInfo(ErrorCb done_cb, int32_t retries);
  // Completion of session establishment. Component only.
  void SessionEstablishedCb(EstablishSessionOp* op);
  // Tells the local coordination server which program holds the session;
  // retried every 5 s until it succeeds.
  void RegisterSessionWithLocalZentorServer(int64_t session_id);
  // The gRPC credential files: the program's service identity when it is
  // in use and present, else the node's certificates.
  void InitServiceIdentityFilePaths(const std::string& program_name);

  // The session is lost: the owner's callback, or the end of the process
  // after the traces are saved. Component only.
  void NotifyUnhealthySession();
  // Periodic check for an operation that made no progress for the hang
  // time. Component only.
  void HangCheckAlarm();
  // Saves the coordination service's "/tracez" page, then runs crash.
  void LogTracesAndCrash(std::function<void()> crash);
  // Delivers a keep-alive result's notifications in id order, each id
  // once; false when one is missing (a gap). Component only.
  bool DeliverNotifications(const std::shared_ptr<server::stub::KeepAliveResult>& result);
  // Holds keep-alives back from done_cb's call until the last copy of the
  // returned handle goes. done_cb runs on the event driver.
  std::shared_ptr<FastScopedRunner<>> PauseKeepAlive(DoneCb done_cb);
  // Calls cb on the component once the session exists and every delivery
  // and operation under way has finished.
  void Barrier(DoneCb cb);

  // For the operations and tests.
  const std::shared_ptr<thread::ClosureRunner>& component() const {
    return encapsulated_component_;
  }
  const std::shared_ptr<thread::ClosureRunner>& callback_runner() const { return cb_runner_; }
  const misc::BaseOp::Context::Ptr& op_context() const { return op_context_; }
  const std::shared_ptr<NotificationRegistry>& notification_registry() const {
    return notification_registry_;
  }
  int64_t NowUsecs() const { return clock_(); }
  int64_t hang_time_secs() const { return hang_time_secs_; }
  // The gRPC credential files InitServiceIdentityFilePaths chose.
  const std::string& credentials_dir() const { return credentials_dir_; }
  const std::string& cert_file_name() const { return cert_file_name_; }
  const std::string& key_file_name() const { return key_file_name_; }
  int64_t highest_processed_notification_id() const { return highest_processed_notification_id_; }
  int64_t master_incarnation_id() const { return master_incarnation_id_; }
  const std::shared_ptr<StubInterface>& master_stub() const { return master_stub_; }
  const std::shared_ptr<StubInterface>& default_master_stub() const {
    return default_master_stub_;
  }
  std::shared_ptr<StubInterface> FetchStub(std::shared_ptr<const net::TcpEndpoint> endpoint);
  uint16_t zentor_server_port() const { return zentor_server_port_; }
  bool in_memory() const { return in_memory_; }
  bool own_session_closed() const { return own_session_closed_.load(); }
  int64_t node_id() const { return node_id_; }
  bool is_app_node() const { return is_app_node_; }

 private:
  // Registers state under a new request id and starts the operation
  // make_op(id) builds; the id's lock goes back when it finishes, then done_cb
  // runs (registered_requests.h). Returns the id.
  template <class State, class MakeOp>
  int64_t StartRegistered(State state, std::function<void()> done_cb, MakeOp make_op);
  // Ends the registration under id with Op(name, id) once its registering
  // request was answered (registered_requests.h).
  template <class Op>
  void CancelRegistered(int64_t id);
  // A table operation Op(op_context_, this, args...) (ops/rpc_op.h).
  template <class Op, class... Args>
  std::shared_ptr<Op> NewRpcOp(Args&&... args);
  // The crash message's suffix after a certificate switch.
  std::string AuthErrorSuffix() const;
  // Where the trace dump before a crash goes.
  std::string TracesFilePath() const;
  // One notification to the registry.
  void Deliver(const server::stub::ClientNotification& notification);
  static bool WellFormedNotification(const server::stub::ClientNotification& notification);
  // Runs crash now (no log directory), else after the trace dump.
  void CrashAfterTraces(std::function<void()> crash);

 // The operations are nested classes and reach these members directly.
  struct NameIdHash {
    size_t operator()(const std::pair<std::string, int64_t>& p) const {
      return std::hash<std::string>()(p.first) * 31 + std::hash<int64_t>()(p.second);
    }
  };

  Params params_;
  const bool in_memory_;
  const int64_t retry_delay_ms_ = 1000;
  const int64_t session_timeout_ms_;
  std::shared_ptr<thread::EventDriver> ed_;
  std::function<int64_t()> clock_;
  // The client's component: the runner of every operation, of the
  // notification registry and of the session lock.
  std::shared_ptr<thread::ClosureRunner> encapsulated_component_;
  std::shared_ptr<thread::ClosureRunner> cb_runner_;
  std::shared_ptr<configs::NodeConfigProto> node_config_;
  std::function<void(int64_t)> session_expiry_cb_;
  std::shared_ptr<StubInterface> master_stub_;
  int64_t master_incarnation_id_ = -1;
  int64_t highest_processed_notification_id_ = 0;
  std::shared_ptr<thread::IDSetLocker<int64_t>> session_established_lock_;
  static constexpr int64_t kSessionLockId = 0;
  std::shared_ptr<net::ProtoRpcClientRepository> client_repository_;
  std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository_;
  std::shared_ptr<net::StubCache<StubInterface, StubContext>> stub_cache_;
  std::shared_ptr<StubInterface> default_master_stub_;
  std::atomic<int64_t> session_id_{-1};
  std::function<void()> hang_check_closure_;
  std::shared_ptr<NotificationRegistry> notification_registry_;
  std::shared_ptr<KeyWatchDedupManager> key_watch_dedup_manager_;
  std::atomic<bool> own_session_closed_{false};
  // Set by GracefulExit: a session lost meanwhile ends the process with 0.
  std::atomic<bool> graceful_exit_{false};
  uint16_t zentor_server_port_ = 0;
  uint16_t zentor_grpc_port_ = 0;
  int64_t hang_time_secs_ = 1;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  std::atomic<int32_t> num_keepalive_ops_{0};
  std::shared_ptr<AsyncLocker> keepalive_pauser_;
  std::unordered_map<std::string, int32_t> stale_update_counts;
  ACMRandom random_;
  thread::SpinLock op_id_lock_;
  std::shared_ptr<OperationIdIssuer> op_id_issuer_;
  thread::SpinLock liveness_lock_;
  std::unordered_set<std::pair<std::string, int64_t>, NameIdHash> liveness_registrations_;
  bool is_app_node_ = false;
  int64_t node_id_ = 0;
  bool using_tls_transport_override_ = false;
};

}  // namespace tarvex::zentor::client
