// The heart of one coordination server: it serves the coordination service
// (RpcService) and owns every component that serves it (task executor,
// session tracker, client request queue, database, write-ahead log, Paxos
// controller, address manager, in-server client, status pages), the runners
// on which they work and the watchdog alarms.
//
// Threads: request tasks, the task executor, the session tracker's alarms
// and the status pages run on `encapsulated_component_`, a runner of
// concurrency 1; the members they share are touched only there, under the
// global lock for the database view. RPC entry points may be called on any
// ProtoRpc thread: they only build a task and queue it. `supports_grpc_`
// and `grpc_reset_pending_` are atomics read on any thread.
//
// Callbacks: every closure the controller posts or registers is wrapped by
// `muter_`; the destructor mutes it first, so nothing the controller posted
// runs after destruction has begun. Tasks still queued are dropped without
// being answered.
//
// The nested classes are defined in their own headers (tasks/, db_wrapper.h
// and so on) as `class Controller::X`.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "open_util/base/random.h"
#include "open_util/misc/base_op.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"
#include "util/qos/qos_queue.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/peer_info.pb.h"
#include "zentor/server/stub/zentor.pb.h"

// Identity, data directory and write-ahead log.
DECLARE_int64(zentor_node_id);
DECLARE_int64(zentor_cluster_id);
DECLARE_string(zentor_data_dir);
DECLARE_bool(zentor_no_paxos);
DECLARE_bool(zentor_encrypt_wal);
// Forming a new cluster.
DECLARE_bool(zentor_form_cluster);
DECLARE_int32(zentor_new_cluster_target_view_size);
// Master advertisement and discovery.
DECLARE_string(zentor_master_avahi_service_prefix);
DECLARE_string(zentor_view_node_avahi_service_prefix);
DECLARE_int64(zentor_master_advertisement_backoff_ms);
DECLARE_string(zentor_master_ip);
DECLARE_bool(zentor_skip_avahi_resolution_for_master_resolution);
DECLARE_int64(avahi_daemon_disconnect_duration_secs);
DECLARE_bool(zentor_address_manager_disable);
DECLARE_int32(zentor_force_use_view_record_for_resolve_percentage);
DECLARE_int32(zentor_get_ip_addr_max_retries);
DECLARE_int32(zentor_get_ip_addr_delay_ms);
// Transport security (the node-ip map and the service-identity files are
// defined by the coordination client, which reads them too).
DECLARE_bool(zentor_allow_sunrpc);
DECLARE_int64(zentor_grpc_server_restart_wait_interval_ms);
DECLARE_string(zentor_node_ip_cn_map_json_file_name);
DECLARE_bool(zentor_use_spire_service_identity);
DECLARE_string(zentor_spire_service_identity_key);
DECLARE_string(zentor_spire_service_identity_cert);
DECLARE_bool(zentor_test_grpc_disable);
// Housekeeping alarms and load.
DECLARE_int64(zentor_server_hang_check_interval_ms);
DECLARE_int64(memory_usage_checker_alarm_interval_ms);
DECLARE_int64(zentor_data_format_alarm_interval_ms);
DECLARE_int32(zentor_admctl_client_req_threshold);
DECLARE_bool(zentor_server_test_forced_to_be_backlogged);
// Defined by the stub; the session time-out the controller scales.
DECLARE_int64(zentor_session_timeout_ms);

// The service methods the controller serves, one row each: how the task is
// built from the call (rpc_entry_points.cc), the method, its task class and,
// for the cancel rows, the argument's name field. LOCAL rows are answered
// by the controller itself. A method without a row (GetMaster, answered by
// the master lookup) keeps RpcService's "not implemented" answer until it
// has one.
#define ZENTOR_CONTROLLER_RPCS(X)                                          \
  X(ARG_RESULT, ReserveSessionId, ReserveSessionIdTask, )                  \
  X(ARG_RESULT, EstablishSession, EstablishSessionTask, )                  \
  X(HEADER_ARG_RESULT, FindHealthySessions, FindHealthySessionsTask, )     \
  X(CLOSE, CloseSession, ExpireSessionTask, )                              \
  X(KEEPALIVE, KeepAlive, KeepAliveTask, )                                 \
  X(LOCAL, RegisterSession, , )                                            \
  X(UPDATE, UpdateKey, UpdateKeyTask, )                                    \
  X(ARG_RESULT, LookupKey, LookupKeyTask, )                                \
  X(DELETE, DeleteKey, UpdateKeyTask, )                                    \
  X(ARG_RESULT, WatchKey, WatchKeyTask, )                                  \
  X(CANCEL, CancelWatchKey, CancelWatchKeyTask, key)                       \
  X(ARG, AcquireLock, AcquireLockTask, )                                   \
  X(CANCEL, ReleaseLock, ReleaseLockTask, lock_name)                       \
  X(ARG_RESULT, FetchLockHolders, FetchLockHoldersTask, )                  \
  X(ARG, WatchLock, WatchLockTask, )                                       \
  X(CANCEL, CancelWatchLock, CancelWatchLockTask, lock_name)               \
  X(ARG_RESULT, AtomicIncrement, AtomicIncrementTask, )                    \
  X(ARG_RESULT, TransformKey, TransformKeyTask, )                          \
  X(ARG_RESULT, RegisterLiveness, RegisterLivenessTask, )                  \
  X(ARG, WatchLiveness, WatchLivenessTask, )                               \
  X(CANCEL, CancelWatchLiveness, CancelWatchLivenessTask, name_space)      \
  X(ARG_RESULT, FetchLive, FetchLiveTask, )                                \
  X(ARG_RESULT, LookupConstituentHealth, LookupConstituentHealthTask, )    \
  X(ARG_RESULT, LookupConstituentStats, LookupConstituentStatsTask, )      \
  X(ARG, RecordOpClock, RecordOpClockTask, )                               \
  X(ARG, RemoveOpClock, RemoveOpClockTask, )                               \
  X(ARG_RESULT, FetchOpClocks, FetchOpClocksTask, )                        \
  X(ARG_RESULT, FetchCachedOpClocks, FetchCachedOpClocksTask, )

namespace google::protobuf {
class Closure;
class RpcController;
}  // namespace google::protobuf
namespace tarvex {
class OperationIdIssuer;
}
namespace tarvex::configs {
class ClusterConfigProto;
class NodeConfigProto;
}
namespace tarvex::net {
class FileWatcher;
class HttpServer;
class ProtoRpc;
class ProtoRpcClientRepository;
class ProtoRpcServer;
class TcpEndpoint;
class ZeroconfClientInterface;
}  // namespace tarvex::net
namespace tarvex::storage {
class WriteAheadLog;
}
namespace tarvex::zentor {
class AsyncLocker;
}
namespace tarvex::zentor::server_paxos {
class PaxosController;
}

namespace tarvex::zentor::server {

class AddressManager;
class Db;
class OpClockCache;
class ZentorServer;

namespace testing {
class ControllerTestPeer;
}

class Controller : public stub::RpcService {
 public:
  // Request tasks and their machinery (zentor/server/tasks/).
  class TaskInterface;
  class TaskExecutor;
  // The batch's transactional view of the database (db_wrapper.h).
  class DbWrapper;
  // Session expiry and held keep-alives.
  class SessionTracker;
  // A held KeepAlive call: {protorpc, arg, result, done_cb}.
  class KeepAliveRpcContext;
  // The coordination client inside the server.
  class ClientInServer;
  // The status pages.
  class HttpHandler;
  // Master-state initialisation after mastership is acquired.
  class InitMasterStateOp;

  // The request tasks, one class per kind.
  class ReserveSessionIdTask;
  class EstablishSessionTask;
  class FindHealthySessionsTask;
  class KeepAliveTask;
  class KeepAliveResponseTask;
  class NotifyTask;
  class ExpireSessionTask;
  class UpdateKeyTask;
  class AtomicIncrementTask;
  class TransformKeyTask;
  class LookupKeyTask;
  class WatchKeyTask;
  class CancelWatchKeyTask;
  class RecordOpClockTask;
  class RemoveOpClockTask;
  class FetchOpClocksTask;
  class FetchCachedOpClocksTask;
  class AcquireLockTask;
  class ReleaseLockTask;
  class FetchLockHoldersTask;
  class WatchLockTask;
  class CancelWatchLockTask;
  class RegisterLivenessTask;
  class RemoveLivenessTask;
  class WatchLivenessTask;
  class CancelWatchLivenessTask;
  class FetchLiveTask;
  class LookupConstituentHealthTask;
  class LookupConstituentStatsTask;
  class DataFormatTask;

  // What the request-task core of a controller is built from: the runner on
  // which tasks, the executor and the global lock's grants run (concurrency
  // 1), the clocks, and the database's log. The server's own wiring builds
  // these from its event driver; the task-test fixture
  // (zentor/server/testing/) from a fake runner and its clock.
  struct CoreParams {
    // `encapsulated_component_`; maximum concurrency 1.
    std::shared_ptr<thread::ClosureRunner> serial_runner;
    // Monotonic microseconds: the clock of `op_context_` (session expiry,
    // alarms) and of the global lock. Default MonotonicTime::NowUsecs.
    std::function<int64_t()> monotonic_now_usecs;
    // Wall-clock microseconds: the task executor's clock, compared with the
    // RPCs' deadlines. Default WallTime::NowUsecs.
    std::function<int64_t()> wall_now_usecs;
    // The time at which a task asks whether its RPC has timed out; empty
    // (the default) lets the RPC measure it itself (a server RPC on the
    // monotonic clock since it came in).
    std::function<int64_t()> rpc_now_usecs;
    std::shared_ptr<storage::WriteAheadLog> wal;
    bool is_in_memory = true;
  };

  // A controller with only its request-task core: the serial runner, the
  // global lock, the task executor, the operation context and the log.
  // Nothing is started; the database is set when mastership is acquired.
  explicit Controller(CoreParams params);
  // The server's controller, built by the server process object. `ed` needs
  // more than one worker. In-memory mode: node and cluster id 0, the log
  // keeps nothing, mastership is taken at once. With --zentor_no_paxos:
  // the log in files of the data directory, mastership taken at once.
  // `http_server` may be null in in-memory mode.
  Controller(ZentorServer* owner, std::shared_ptr<configs::NodeConfigProto> node_config,
             std::shared_ptr<thread::EventDriver> ed, net::ProtoRpcServer* protorpc_server,
             net::HttpServer* http_server, int32_t grpc_port,
             std::function<void()> master_advertised_callback, bool is_in_memory);
  ~Controller() override;

  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;

  // Admission checks of the request tasks (on the serial runner, inside a
  // batch). Each answers true when the request may go on; otherwise it has
  // set the RPC response's application error and its detail and answers
  // false.
  //
  // kNotMaster when this server is not master; with a master incarnation id
  // other than ours (only compared when --zentor_master_ip is empty and
  // --zentor_new_cluster_target_view_size is not 1) kCriticalError when ours
  // is lower, else kIncarnationIdMismatch.
  virtual bool CheckMastershipAndSetAppError(int64_t master_incarnation_id, net::ProtoRpc* protorpc);
  // kClientSessionNotFound when the session has no record in the batch's
  // view. `db_wrapper` must be set.
  bool CheckSessionIdAndSetAppError(const std::shared_ptr<DbWrapper>& db_wrapper, int64_t session_id,
                                    net::ProtoRpc* protorpc);
  // Both of the above, mastership first.
  bool CheckSessionAndMastershipState(const std::shared_ptr<DbWrapper>& db_wrapper,
                                      const stub::SessionInfo& session_info, net::ProtoRpc* protorpc);

  // The session's time-out scaled by 1.25 (integer arithmetic): the record's
  // own time-out when it has one, else --zentor_session_timeout_ms.
  static int64_t GetScaledSessionTimeout(const SessionRecord& session_record);

  // After a batch's changes are durable, for each session whose record the
  // batch changed: answers the session's held keep-alive when notifications
  // wait for it, unless the server is backlogged (or
  // --zentor_server_test_forced_to_be_backlogged). Serial runner.
  void RespondToKeepAliveIfNotificationsPresent(int64_t session_id);

  // The service methods of ZENTOR_CONTROLLER_RPCS. Any thread: each logs
  // the call, refuses it when it came in clear while secure gRPC is
  // enforced (kEncryptionRequired), builds its task and queues it; the
  // task answers after its batch is durable. `done` runs exactly once.
#define ZENTOR_CONTROLLER_DECLARE_RPC(kind, method, task, field)                                      \
  void method(google::protobuf::RpcController* rpc, const stub::method##Arg* arg, stub::method##Result* result, \
              google::protobuf::Closure* done) override;
  ZENTOR_CONTROLLER_RPCS(ZENTOR_CONTROLLER_DECLARE_RPC)
#undef ZENTOR_CONTROLLER_DECLARE_RPC

  // Writes the trace line of one request (network requests only).
  // Where the master is (master_lookup.cc): --zentor_master_ip when set,
  // else the newest master record of zeroconf for this cluster, else the
  // address manager; kRetry ("No records returned from Avahi.") when none
  // is known or only masters older than the client's. Any thread; `done`
  // runs before it returns.
  void GetMaster(google::protobuf::RpcController* rpc, const stub::GetMasterArg* arg,
                 stub::GetMasterResult* result, google::protobuf::Closure* done) override;
  // The Paxos layer's resolver: zeroconf view records, the address manager,
  // then (on the master only, later on the serial runner) the registered
  // peers. `done` runs exactly once with the endpoint, or empty; dropped
  // when the controller goes away first.
  void ResolveNode(int64_t node_id, std::function<void(std::shared_ptr<const net::TcpEndpoint>)> done);
  // The coordination servers registered in the "zentor_server" namespace
  // (master only: reads the database). A registration whose data does not
  // decode is logged and left out.
  virtual std::shared_ptr<std::vector<PeerInfoProto>> GetActiveZentorPeersList();

  void LogRpc(const char* name, net::ProtoRpc* protorpc) const;
  // True when the request came over the plaintext port while secure gRPC
  // is enforced: the RPC then carries kEncryptionRequired and `done` (when
  // given) has run.
  bool FailInsecureRpc(net::ProtoRpc* protorpc, google::protobuf::Closure* done) const;
  // Whether clients must use gRPC: the view supports it, SunRPC is not
  // allowed (--zentor_allow_sunrpc) and the server process uses secure gRPC.
  bool EnforceGrpc() const;
  // The server process object tells whether it uses secure gRPC.
  void set_using_secure_grpc_getter(std::function<bool()> getter) { using_secure_grpc_getter_ = std::move(getter); }

  // ---- The server's gRPC stack.
  //
  // Schedules the owner's ResetGrpcServer(is_secure_mode) on the event
  // driver after --zentor_grpc_server_restart_wait_interval_ms; a request
  // made while one is pending is dropped. Any thread. Called when a watched
  // credential file changes and by the in-server client when the cluster
  // configuration asks for secure gRPC. A pending reset never runs once
  // StopGrpcResets (or destruction) has begun.
  void ResetGrpcServer(bool is_secure_mode);
  // Ends the credential watches and waits for a reset already running
  // (not on the event driver's own threads). The owner calls it before it
  // touches its gRPC stack in destruction; the destructor calls it too.
  void StopGrpcResets();
  // A watched credential file changed (watcher thread): in secure mode, and
  // when the owner's credentials differ from those its stack was built
  // with, a reset to secure mode.
  void GrpcCredentialFileChanged();
  // The address-manager service on (off) `server`; exported only when the
  // address manager exists, unexported by name in any case.
  void ExportAddressManagerServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server);
  void UnExportAddressManagerServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server);

  // The executable names of local programs and the highest session id each
  // registered (serial runner).
  const std::unordered_map<std::string, int64_t>& registered_session_ids() const { return registered_session_ids_; }

  // A fresh op-clock cache loaded from the database (every mastership, in
  // the master-state initialisation's batch). Serial runner, global lock
  // held.
  void InitializeOpClockCache(const std::shared_ptr<DbWrapper>& db_wrapper);
  // The session road's alarms (serial runner): the session tracker's expiry
  // alarm queues an internal expire-session task; its hold alarm a forced
  // keep-alive response task, so a session without notifications is
  // answered before its held keep-alive lets it expire.
  void ExpireSession(int64_t session_id);
  void ForceSendKeepAliveResponse(int64_t session_id);

  // True while this server holds mastership (an incarnation id is set).
  // Any thread.
  bool IsMaster() const { return __atomic_load_n(&master_incarnation_id_, __ATOMIC_SEQ_CST) >= 0; }

  // Mastership road (serial runner): the database is built over the log
  // and recovered, then the master state is initialised under the global
  // lock, made durable, and the new incarnation id advertised.
  void MastershipAcquiredCb();
  // Records `master_incarnation_id` (from then on IsMaster), then publishes
  // the master record and runs the master-advertised callback once this
  // node has an address (looked up again after --zentor_get_ip_addr_delay_ms,
  // at most --zentor_get_ip_addr_max_retries times).
  void AdvertiseAsMaster(int64_t master_incarnation_id, int32_t num_retries);

  // ---- View membership (view_membership.cc) and watchdogs (watchdogs.cc).
  // Serial runner unless said otherwise; the Paxos controller's callbacks
  // are queued there.
  //
  // Publishes this server's view-node record (instance: the node id) once
  // this node has an address (looked up again after
  // --zentor_get_ip_addr_delay_ms, at most --zentor_get_ip_addr_max_retries
  // times); nothing without zeroconf. The zeroconf call runs on the
  // advertisement runner.
  void NotifyViewAddition(int32_t num_retries);
  // Withdraws the view-node record (advertisement runner).
  void NotifyViewRemoval();
  // A registered coordination server to add to the view: the first peer in
  // registration order that is a node of the known cluster configuration,
  // not in `exclude` and not in `avoid`, else the last such peer in `avoid`,
  // else node -1 without endpoint (also when not master). `done` runs once,
  // before this returns.
  void FetchNewNodeForView(std::shared_ptr<const std::set<int64_t>> exclude,
                           std::shared_ptr<const std::set<int64_t>> avoid,
                           std::function<void(int64_t, std::shared_ptr<const net::TcpEndpoint>)> done);
  // The walk of FetchNewNodeForView over the registered peers, in order:
  // `config_nodes` (null: no configuration known) leaves out peers that are
  // no node of the configuration; a peer whose address does not parse is
  // left out. Node -1 and no endpoint when nothing fits.
  static std::pair<int64_t, std::shared_ptr<const net::TcpEndpoint>> PickViewNode(
      const std::vector<PeerInfoProto>& peers, const std::unordered_set<int64_t>* config_nodes,
      const std::set<int64_t>* exclude, const std::set<int64_t>* avoid);
  // This node's address as the zeroconf records carry it
  // (Utils::GetNonVipIpAddress); empty when there is none yet. Tests
  // replace it.
  void set_own_ip_getter(std::function<std::string()> getter) { own_ip_getter_ = std::move(getter); }

  // ---- The log kept through Paxos (paxos_wal.cc).
  //
  // Builds the Paxos controller (paxos_controller_, on an event driver of
  // its own) and the log over WALPaxos on a runner of `ed_`, encrypted
  // under WalEncryptionKey with --zentor_encrypt_wal. Every callback the
  // Paxos controller gets is queued on the serial runner (node resolution
  // on the resolve runner) and dropped once the controller is gone.
  // Construction only.
  std::shared_ptr<storage::WriteAheadLog> CreatePaxosWAL(
      int32_t grpc_port, std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository);
  // The log's 32-byte key: the --zentor_wal_key_file's bytes, else (the
  // default) the cluster id's decimal text padded with a fixed filler,
  // which every node of the cluster builds alike: obfuscation, not secrecy.
  static std::string WalEncryptionKey(int64_t cluster_id);
  // The Paxos controller's report of its view's gRPC support (serial runner).
  void SetViewSupportsGrpc(bool supports_grpc);
  void NotifyViewSupportsGrpcChange(bool supports_grpc);

  // The data-format alarm (serial runner; first queued when mastership is
  // acquired): on a master whose cluster configuration is known and shows
  // no upgrade, queues a DataFormatTask; then runs again after
  // --zentor_data_format_alarm_interval_ms. An in-memory server runs it
  // once and never again.
  void DataFormatAlarm();

  // Arms the watchdogs (construction): the hang check on the serial runner,
  // the memory check on the event driver; each run arms the next, and a
  // run dropped by the muted muter ends its chain.
  void StartWatchdogs();
  // A hung operation (no progress for the operation hang limit) ends the
  // process: at once without --log_dir, else after its traces are saved
  // (LogTracesAndCrash). Then the next check after
  // --zentor_server_hang_check_interval_ms.
  void HangCheckAlarm();
  // The memory checker's own policy, then the next check after
  // --memory_usage_checker_alarm_interval_ms (event driver).
  void MemoryUsageCheckerAlarm();
  // Saves the traces of this server's status pages to the log directory,
  // then ends the process; returns at once.
  void LogTracesAndCrash(int64_t hung_op_id);
  // The stored cluster configuration (the key record named by the node
  // configuration's cluster_config_key), read under the global lock, for
  // the Paxos controller. `done` runs exactly once: empty when this server
  // is not master (without the lock) or nothing is stored (the lock still
  // held), else with the configuration once the lock is given back. A
  // stored configuration that does not parse ends the process.
  void FetchClusterConfigLocked(std::function<void(std::shared_ptr<configs::ClusterConfigProto>)> done);

  // The id in the JSON file's member "id"; ends the process when it is
  // unreadable or below 0.
  static int64_t LoadIdFromJsonFile(const std::string& path);
  // The same id, or -1 when it is unreadable or below 0.
  static int64_t ReadIdFromJsonFile(const std::string& path);

  int64_t node_id() const { return node_id_; }
  int64_t cluster_id() const { return cluster_id_; }
  int64_t master_incarnation_id() const { return __atomic_load_n(&master_incarnation_id_, __ATOMIC_SEQ_CST); }
  const std::string& data_dir_path() const { return data_dir_path_; }
  // The data directory a network-mode server uses: --zentor_data_dir, else
  // the node configuration's data_dirpath + "/zentor".
  static std::string DataDirPath(const configs::NodeConfigProto& node_config);
  // The address at which this server reaches its own RPC port: the SunRPC
  // bind address when it names one address (servers sharing a port on
  // 127.0.0.1 to .3), else "::1".
  static std::string LocalServerIp();
  const std::string& master_avahi_service_name() const { return master_avahi_service_name_; }
  const std::string& view_node_avahi_service_name() const { return view_node_avahi_service_name_; }
  bool is_in_memory() const { return is_in_memory_; }
  int64_t start_time_usecs() const { return start_time_usecs_; }
  int64_t scaled_session_timeout_ms() const { return scaled_session_timeout_ms_; }
  const std::shared_ptr<thread::ClosureRunner>& encapsulated_component() const {
    return encapsulated_component_;
  }
  const std::shared_ptr<AsyncLocker>& global_lock() const { return global_lock_; }
  const std::shared_ptr<TaskExecutor>& task_executor() const { return task_executor_; }
  const std::shared_ptr<SessionTracker>& session_tracker() const { return session_tracker_; }
  const std::shared_ptr<Db>& db() const { return db_; }
  const std::shared_ptr<storage::WriteAheadLog>& wal() const { return wal_; }
  const misc::BaseOp::Context::Ptr& op_context() const { return op_context_; }
  const std::shared_ptr<OpClockCache>& op_clock_cache() const { return op_clock_cache_; }
  const std::shared_ptr<AddressManager>& address_manager() const { return address_manager_; }
  const std::shared_ptr<server_paxos::PaxosController>& paxos_controller() const { return paxos_controller_; }
  const std::shared_ptr<qos::QoSQueue>& client_qos_queue() const { return client_qos_queue_; }
  const thread::CallbackMuter& muter() const { return muter_; }
  ACMRandom* random() { return &random_; }

  // The executor's clock (wall-clock microseconds) and the time at which a
  // task tests its RPC's time-out (-1: the RPC's own clock).
  int64_t WallNowUsecs() const { return wall_now_usecs_(); }
  int64_t RpcNowUsecs() const { return rpc_now_usecs_ ? rpc_now_usecs_() : -1; }

 private:
  friend class TaskInterface;
  friend class TaskExecutor;
  friend class DbWrapper;
  friend class testing::ControllerTestPeer;

  // The common road of a task-served method: log, refuse in clear, build
  // the task with `make_task(executor, protorpc, done_cb)` and queue it.
  template <typename MakeTask>
  void QueueRpcTask(const char* name, google::protobuf::RpcController* rpc, google::protobuf::Closure* done,
                    MakeTask&& make_task);

  // Steps of construction shared by every mode: the global lock and the
  // task executor, the operation-id issuer and the operation context.
  void InitTaskCore();
  // After the log's replay: the recovered sessions, then the master state.
  void RecoveryDoneCb(std::vector<SessionRecord> sessions);
  // Posts MastershipAcquiredCb to the serial runner (in-memory and
  // local-files modes).
  void PostMastershipAcquired();

  // Members, in declaration order.
  ZentorServer* owner_ = nullptr;
  std::shared_ptr<configs::NodeConfigProto> node_config_proto_;
  int64_t scaled_session_timeout_ms_ = 0;
  int64_t node_id_ = -1;
  int64_t cluster_id_ = -1;
  std::string data_dir_path_;
  std::shared_ptr<thread::EventDriver> ed_;
  net::ProtoRpcServer* protorpc_server_ = nullptr;
  thread::EventDriver::Component* serial_component_ = nullptr;
  std::shared_ptr<thread::ClosureRunner> encapsulated_component_;
  thread::EventDriver::Component* advertisement_component_ = nullptr;
  std::shared_ptr<thread::ClosureRunner> advertisement_runner_;
  // Whether this node's view record is published (advertisement runner
  // only): the Paxos layer may report the same membership twice.
  bool view_record_published_ = false;
  std::shared_ptr<thread::ClosureRunner> resolve_runner_;
  std::function<void()> master_advertised_callback_;
  bool is_in_memory_ = false;
  std::shared_ptr<SessionTracker> session_tracker_;
  int64_t master_incarnation_id_ = -1;
  thread::SpinLock lock_;
  thread::CallbackMuter muter_;
  std::shared_ptr<Db> db_;
  std::shared_ptr<AsyncLocker> global_lock_;
  std::shared_ptr<TaskExecutor> task_executor_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::shared_ptr<server_paxos::PaxosController> paxos_controller_;
  net::ZeroconfClientInterface* zeroconf_client_ = nullptr;
  std::string master_avahi_service_name_;
  std::string view_node_avahi_service_name_;
  std::shared_ptr<AddressManager> address_manager_;
  std::shared_ptr<ClientInServer> client_in_server_;
  std::shared_ptr<HttpHandler> http_handler_;
  misc::BaseOp::Context::Ptr op_context_;
  std::function<void()> hang_check_alarm_;
  std::function<void()> memory_usage_checker_alarm_;
  std::function<void()> data_format_alarm_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  thread::SpinLock op_id_lock_;
  std::shared_ptr<OperationIdIssuer> op_id_issuer_;
  std::shared_ptr<qos::QoSQueue> client_qos_queue_;
  qos::QoSQueue::PrincipalPtr establish_session_principal_;
  std::unordered_map<std::string, int64_t> registered_session_ids_;
  int64_t start_time_usecs_ = 0;
  ACMRandom random_;
  std::atomic<bool> supports_grpc_{false};
  std::shared_ptr<net::FileWatcher> ca_cert_watch_;
  std::shared_ptr<net::FileWatcher> node_cert_watch_;
  // A key changed alone reloads the credentials too.
  std::shared_ptr<net::FileWatcher> node_key_watch_;
  std::atomic<bool> grpc_reset_pending_{false};
  std::shared_ptr<OpClockCache> op_clock_cache_;

  // The clocks of CoreParams.
  std::function<int64_t()> monotonic_now_usecs_;
  std::function<int64_t()> wall_now_usecs_;
  std::function<int64_t()> rpc_now_usecs_;
  // The owner's using_secure_grpc_; empty: not secure.
  std::function<bool()> using_secure_grpc_getter_;
  // Guards the delayed gRPC reset: muted, and waited for, first thing in
  // destruction (the reset works on the owner's gRPC stack).
  thread::CallbackMuter grpc_reset_muter_;
  // Construction, network mode with a gRPC stack: the watches of the
  // credential files.
  void WatchGrpcCredentialFiles();

  // View membership: this node's address for the zeroconf records, and
  // its lookup with the retry rule (empty: asked again later through
  // `again`, which is queued on the serial runner).
  std::function<std::string()> own_ip_getter_;
  std::string OwnAddressOrRetry(int32_t num_retries, std::function<void()> again);
};

}  // namespace tarvex::zentor::server
