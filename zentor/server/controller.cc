/*
 * Brings up and tears down the core of a zentor server and screens requests before they are
 * served. Construction builds a serial runner and the task machinery on it, then a write-ahead log
 * in one of three forms: in-memory, local disk or paxos. The first two post mastership acquisition
 * at once; the paxos form leaves it to the paxos side. Request checks compare mastership,
 * incarnation and session, writing the refusal into the reply. Credential changes lead to a
 * delayed gRPC server reset on the event driver, which teardown must stop before the objects it
 * uses go away.
 */
#include "zentor/server/controller.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <json/json.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/operation_id_issuer.h"
#include "open_util/base/walltime.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/ip6_address.h"
#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/write_ahead_log.h"
#include "configs/node_config.pb.h"
#include "util/base/json_util.h"
#include "util/net/zeroconf_interface.h"
#include "zentor/base/async_locker.h"
#include "zentor/base/error.pb.h"
#include "zentor/base/utils.h"
#include "zentor/server/address_manager/address_manager.h"
#include "zentor/server/client_in_server.h"
#include "zentor/server/http_handler.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/op_clock_cache.h"
#include "zentor/server/rpc_drop_filter.h"
#include "zentor/server/paxos/paxos_controller.h"
#include "zentor/server/session_tracker.h"
#include "zentor/server/tasks/keep_alive_tasks.h"
#include "zentor/server/tasks/task_executor.h"
#include "zentor/server/zentor_server.h"

// Read by LocalServerIp() to choose the address given to the address manager.
DECLARE_string(sunrpc_server_bind_address);

// Identity, data directory and write-ahead log.
DEFINE_int64(zentor_node_id, -1,
             "Used to override the node id for this zentor server. If the value is non positive, server will "
             "read the node id from node_id.json.");
// Zero counts as unset here, so a cluster id of 0 can come from the json file but not from this
// flag. The node id flag works the same way.
DEFINE_int64(zentor_cluster_id, -1,
             "Used to override the cluster id for this zentor server. If this flag is non positive, server will "
             "read the cluster id from cluster_id.json.");
// Used exactly as given, whereas the directory from node config gets "/zentor" appended.
DEFINE_string(zentor_data_dir, "",
              "Used to override the data directory used by zentor. When the value of this flag is empty, server "
              "will obtain the data directory from node config.");
DEFINE_bool(zentor_no_paxos, false, "Use a local disk based WAL for persisting the DB.");
DEFINE_bool(zentor_encrypt_wal, true, "When enabled, zentor server enables encryption for its wal.");

// Forming a new cluster.
DEFINE_bool(zentor_form_cluster, false,
            "Whether to bootstrap paxos for creation of a new cluster. This flag is intended to be used only once "
            "during cluster creation. If set on an operational cluster, the flag will have no effect.");
// Also read while serving: a value of 1 turns off the incarnation comparison in
// CheckMastershipAndSetAppError().
DEFINE_int32(zentor_new_cluster_target_view_size, 3,
             "Flag indicating the number of nodes in the zentor view. This flag is used only when creating the "
             "cluster. This flag is ignored on an operational cluster.");

// Master advertisement and discovery.
DEFINE_string(zentor_master_avahi_service_prefix, "zentor_master_",
              "Service name used by Zentor to advertise master on Avahi.");
// May be at most 23 characters, since the constructor reserves 19 of the 42 allowed for the
// cluster id. The default has 18, giving 37 at worst.
DEFINE_string(zentor_view_node_avahi_service_prefix, "zentor_paxos_view_",
              "Prefix of the service name used by nodes in paxos view to advertise over Avahi. This is combined "
              "with the cluster id.");
DEFINE_int64(zentor_master_advertisement_backoff_ms, 500,
             "Backoff before retrying the publishing of mastership over avahi when there are failures.");
// Setting this also means that no zeroconf client is obtained at startup and that requests are
// accepted without comparing incarnation ids.
DEFINE_string(zentor_master_ip, "", "If set, bypass Avahi and use this as the Zentor master's IP address.");
DEFINE_bool(zentor_skip_avahi_resolution_for_master_resolution, false,
            "Bool flag to specify if avahi resolution be skipped while determining master endpoint.");
// Zero or a negative value schedules no disconnect. The delay is passed on as 32-bit milliseconds,
// so the default becomes 86400000 and values above 2147483 seconds are out of range.
DEFINE_int64(avahi_daemon_disconnect_duration_secs, 86400,
             "Flag that controls the duration after which zentor should disconnect from avahi-daemon.");
DEFINE_bool(zentor_address_manager_disable, false,
            "Whether to disable the address manager, which is used for resolving addresses of nodes when avahi "
            "is unavailable. This flag is intended to be set only for debugging purposes.");
DEFINE_int32(zentor_force_use_view_record_for_resolve_percentage, 0,
             "This is intended to be set only in tests. When set, zentor will probabilistically not use avahi or "
             "zentor liveness info for resolving nodes in the view. This will force the use of info from view "
             "records.");
DEFINE_int32(zentor_get_ip_addr_max_retries, 6, "Max retry attempts to get Ip Address before fataling.");
DEFINE_int32(zentor_get_ip_addr_delay_ms, 5000, "Wait time before attempting to fetch local ip address on retry.");

// Transport security. The node-ip map and the three service-identity
// settings are defined by the coordination client (zentor/client/client.cc),
// which reads them too and is linked without the server.
DEFINE_bool(zentor_allow_sunrpc, false, " allow client using sunrpc requests to connect to zentor server ");
// Zero or a negative value queues the restart without delay.
DEFINE_int64(zentor_grpc_server_restart_wait_interval_ms, 5000,
             "Time to wait before restarting grpc server to randomize restart when switching to secure TLS "
             "credentials for grpc.");
DEFINE_bool(zentor_test_grpc_disable, false, "To disable grpc in unit test mode for testing upgrade");

// Housekeeping alarms and load.
DEFINE_int64(zentor_server_hang_check_interval_ms, 10000,
             "The frequency of checking for hangs in the zentor server ops.");
DEFINE_int64(memory_usage_checker_alarm_interval_ms, 10000, "The frequency of running the memory usage checker.");
DEFINE_int64(zentor_data_format_alarm_interval_ms, 300000, "The frequency of running the data format updates.");
// The queue gets this through a callback that reads the flag at each call, so a change at run time
// is seen without rebuilding the queue.
DEFINE_int32(zentor_admctl_client_req_threshold, 100, "Admission control threshold for the client QOS queue.");
// Makes RespondToKeepAliveIfNotificationsPresent() return without queueing a response, whatever
// the real state of the task executor.
DEFINE_bool(zentor_server_test_forced_to_be_backlogged, false,
            "Boolean to mark Zentor server backlogged. It is useful for testing.");

namespace tarvex::zentor::server {

namespace {

// Marks the reply of a refused request: the error, its detail, no result.
void SetRefusal(net::ProtoRpc* protorpc, ErrorProto::Type error, std::string detail) {
  // Only fills in the reply. Neither this helper nor the checks that use it send it, so finishing
  // the RPC stays with the caller.
  CHECK(protorpc);
  auto* response = protorpc->mutable_response();
  response->SetAppError(error);
  response->SetErrorDetail(std::move(detail));
  response->set_result_with_app_error(false);
}

// The in-memory mode's record store: every write is durable as soon as it
// is queued, one operation per batch, and nothing is kept.
class DummyRecordStore : public storage::WriteAheadLog::RecordStore {
 public:
  int MaxBatchOpsLimit() const override { return 1; }
  // Runs the completion callback inline, before returning, so a caller sees the write finish
  // within its own Queue() call.
  void Queue(std::shared_ptr<const storage::WriteAheadLog::OpQueue>, std::function<void()> done) override {
    done();
  }
};

// The zeroconf service-name limit the service-name prefixes are checked
// against: a prefix and the decimal cluster id (at most 19 digits).
constexpr size_t kZeroconfServiceNameLimit = 42;
// The largest int64, 9223372036854775807, has 19 digits. No room is kept for a minus sign because
// the constructor rejects negative cluster ids.
constexpr size_t kMaxInt64DecimalDigits = 19;

// Creates a component with concurrency 1 and returns a runner over it, so closures added to that
// runner execute one at a time. The raw component is handed back as well through the out
// parameter.
std::shared_ptr<thread::ClosureRunner> SerialComponent(const std::shared_ptr<thread::EventDriver>& ed,
                                                       thread::EventDriver::Component** component) {
  *component = ed->CreateComponent(1, /*may_block=*/false, "", false);
  return thread::EventDriver::EncapsulateComponent(ed, *component, true);
}

}  // namespace

// Full server start. The steps depend on each other: clocks and the serial runner come before
// InitTaskCore(), which passes them on; ids and the data directory come before the address manager
// and the log, which are built from them. Invalid configuration ends the process through CHECK
// instead of being reported to the caller.
Controller::Controller(ZentorServer* owner, std::shared_ptr<configs::NodeConfigProto> node_config,
                       std::shared_ptr<thread::EventDriver> ed, net::ProtoRpcServer* protorpc_server,
                       net::HttpServer* http_server, int32_t grpc_port,
                       std::function<void()> master_advertised_callback, bool is_in_memory)
    : owner_(owner),
      node_config_proto_(std::move(node_config)),
      scaled_session_timeout_ms_(FLAGS_zentor_session_timeout_ms * 125 / 100),
      ed_(std::move(ed)),
      protorpc_server_(protorpc_server),
      master_advertised_callback_(std::move(master_advertised_callback)),
      is_in_memory_(is_in_memory),
      lock_(""),
      op_id_lock_(""),
      random_(ACMRandom::HostnamePidTimeSeed()),
      monotonic_now_usecs_([] { return MonotonicTime::NowUsecs(); }),
      wall_now_usecs_([] { return WallTime::NowUsecs(); }) {
  CHECK(node_config_proto_);
  CHECK(ed_);
  start_time_usecs_ = wall_now_usecs_();
  // The shared driver must allow more than one closure at a time; serialization is added on top of
  // it by the separate single-concurrency components created below.
  CHECK_GT(ed_->MaxConcurrency().first, 1) << "ed_->MaxConcurrency().first > 1";
  encapsulated_component_ = SerialComponent(ed_, &serial_component_);
  InitTaskCore();
  StartWatchdogs();
  advertisement_runner_ = SerialComponent(ed_, &advertisement_component_);
  thread::EventDriver::Component* resolve_component = nullptr;
  resolve_runner_ = SerialComponent(ed_, &resolve_component);

  // In-memory mode stops here with both ids 0 and a log that keeps nothing. No address manager,
  // in-server client, HTTP handler or credential watch is created, so code reached in this mode
  // has to cope with those members being null.
  if (is_in_memory_) {
    node_id_ = 0;
    cluster_id_ = 0;
    wal_ = std::make_shared<storage::WriteAheadLog>(std::make_shared<DummyRecordStore>(),
                                                    storage::WriteAheadLog::Params());
    PostMastershipAcquired();
    return;
  }

  // The file is read only when the flag is not positive, so a test server with both id flags set
  // needs neither json file. A file without a usable id is fatal inside LoadIdFromJsonFile().
  node_id_ = FLAGS_zentor_node_id > 0 ? FLAGS_zentor_node_id : LoadIdFromJsonFile(node_config_proto_->node_id_filepath());
  cluster_id_ =
      FLAGS_zentor_cluster_id > 0 ? FLAGS_zentor_cluster_id : LoadIdFromJsonFile(node_config_proto_->cluster_id_filepath());
  data_dir_path_ = DataDirPath(*node_config_proto_);
  CHECK_GE(node_id_, 0) << "node_id_ >= 0";
  CHECK_GE(cluster_id_, 0) << "cluster_id_ >= 0";
  CHECK(!data_dir_path_.empty());
  CHECK(node_config_proto_->zentor_port());
  LOG(INFO) << "Starting zentor server on port " << node_config_proto_->zentor_port() << " and using "
            << " data directory " << data_dir_path_;
  struct stat st;
  // Creates a single directory level, so the parent must exist already: with a configured
  // directory of "/data", "/data" has to be there before "/data/zentor" can be made.
  if (stat(data_dir_path_.c_str(), &st) != 0) {
    LOG(INFO) << "Creating the data directory " << data_dir_path_ << " because it doesn't already exist.";
    CHECK(!mkdir(data_dir_path_.c_str(), 0755)) << data_dir_path_ << ": " << strerror(errno);
  }

  master_avahi_service_name_ = FLAGS_zentor_master_avahi_service_prefix + std::to_string(cluster_id_);
  view_node_avahi_service_name_ = FLAGS_zentor_view_node_avahi_service_prefix + std::to_string(cluster_id_);
  // Checks the longest possible id instead of the current one, so an overlong prefix fails on any
  // cluster, not just on one whose id has many digits. For example, the 14-character default gives
  // 14 + 19 = 33, within 42.
  CHECK_LE(FLAGS_zentor_master_avahi_service_prefix.size() + kMaxInt64DecimalDigits, kZeroconfServiceNameLimit);
  CHECK_LE(FLAGS_zentor_view_node_avahi_service_prefix.size() + kMaxInt64DecimalDigits, kZeroconfServiceNameLimit);
  if (!FLAGS_zentor_master_ip.empty()) {
    LOG(INFO) << "Not using avahi. Directly using specified Zentor master IP " << FLAGS_zentor_master_ip
              << " for communication.";
  } else {
    zeroconf_client_ = net::ZeroconfClientInterface::GetInstance();
    if (FLAGS_avahi_daemon_disconnect_duration_secs > 0) {
      LOG(INFO) << "Scheduling a disconnect from avahi daemon after " << FLAGS_avahi_daemon_disconnect_duration_secs
                << " secs.";
      // The closure captures the client pointer and not the controller, and is wrapped by muter_,
      // which the destructor mutes.
      net::ZeroconfClientInterface* client = zeroconf_client_;
      std::function<void()> disconnect = [client] {
        LOG(INFO) << "Disconnecting from avahi-daemon.";
        client->Disconnect();
      };
      muter_.Wrap(&disconnect);
      encapsulated_component_->Add(std::move(disconnect),
                                   static_cast<int32_t>(FLAGS_avahi_daemon_disconnect_duration_secs * 1000));
    }
  }

  std::string credentials_dir =
      (!FLAGS_zentor_grpc_credentials_dir.empty() ? FLAGS_zentor_grpc_credentials_dir
                                                  : node_config_proto_->data_dirpath()) +
      "/";
  LOG(INFO) << "Communication to server using grpc on port : " << grpc_port << "grpc credentials dir : "
            << credentials_dir;
  std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository = Utils::CreateGrpcClientRepository(
      ed_, 1, credentials_dir, FLAGS_zentor_ca_cert_file_name, FLAGS_zentor_node_cert_file_name,
      FLAGS_zentor_node_key_file_name, FLAGS_zentor_node_ip_cn_map_json_file_name, false);
  // Set before the repository is passed to the address manager and the paxos log, which share it,
  // so both work with the wrapped transport.
  grpc_client_repository->set_transport_wrapper(RpcDropFilter::ClientTransportWrapper());

  // Held until the constructor returns, covering the creation of the address manager, the
  // in-server client, the log and the HTTP handler.
  thread::ScopedSpinLocker sl(&lock_);
  if (!FLAGS_zentor_address_manager_disable) {
    AddressManager::ControllerView view;
    view.node_id = node_id_;
    view.cluster_id = cluster_id_;
    view.zentor_port = node_config_proto_->zentor_port();
    view.own_ip = LocalServerIp();
    // These callbacks capture a raw this and read the current value when called, so later changes
    // of mastership or gRPC enforcement are picked up. The controller must outlive their use.
    view.master_incarnation_id = [this] { return master_incarnation_id(); };
    view.enforce_grpc = [this] { return EnforceGrpc(); };
    view.event_driver = ed_;
    view.op_id_func = op_context_->op_id_func;
    address_manager_ = std::make_shared<AddressManager>(std::move(view), encapsulated_component_,
                                                        AddressManager::EndpointFilePath(data_dir_path_), grpc_port,
                                                        grpc_client_repository);
    // The RPC server is given a share of the address manager, which is why the destructor
    // unexports the service before dropping its own reference.
    if (protorpc_server_) protorpc_server_->ExportService(address_manager_);
  }
  ClientInServer::Environment client_env;
  // Answers false until a getter has been installed; the getter is looked up at each call, so it
  // may be set after construction.
  client_env.using_secure_grpc = [this] { return using_secure_grpc_getter_ && using_secure_grpc_getter_(); };
  client_env.reset_grpc_server = [this](bool secure) { ResetGrpcServer(secure); };
  client_in_server_ = std::make_shared<ClientInServer>(this, node_config_proto_, std::move(client_env));
  if (FLAGS_zentor_no_paxos) {
    // Files and directory made durable, a new delta file after 50,000
    // records, the directory's exclusive-use check on: the defaults.
    auto store = std::make_shared<storage::WALFilesystem>(data_dir_path_, storage::WALFilesystem::Params());
    wal_ = std::make_shared<storage::WriteAheadLog>(std::move(store), storage::WriteAheadLog::Params());
    // With a local log there is no election to wait for, so this node takes mastership as soon as
    // the serial runner gets to the posted callback.
    PostMastershipAcquired();
  } else {
    // Expected to set paxos_controller_ as a side effect, which the next check enforces before the
    // view's gRPC support is read from it. Unlike the other two modes, nothing here posts
    // mastership.
    wal_ = CreatePaxosWAL(grpc_port, grpc_client_repository);
    CHECK(paxos_controller_) << "paxos_controller_ ";
    supports_grpc_ = paxos_controller_->SupportsGrpc();
    if (Utils::IsZentorInTestMode() && FLAGS_zentor_test_grpc_disable) supports_grpc_ = false;
    LOG(INFO) << "Read supports_grpc from paxos view : " << (supports_grpc_ ? 1 : 0);
  }
  CHECK(wal_) << "wal_ ";
  if (http_server) http_handler_ = std::make_shared<HttpHandler>(this, http_server, client_in_server_);
  WatchGrpcCredentialFiles();
}

// Registers one shared callback for the CA certificate, node certificate and node key. Does
// nothing without an owner or a credentials directory.
void Controller::WatchGrpcCredentialFiles() {
  if (!owner_ || owner_->grpc_credentials_dir().empty()) return;
  std::function<void(std::shared_ptr<ZeroCopyBuffer>)> changed = [this](std::shared_ptr<ZeroCopyBuffer>) {
    GrpcCredentialFileChanged();
  };
  muter_.Wrap(&changed);
  // Directory and file name are joined without a separator, so the owner's directory string has to
  // end in a slash.
  const std::string& dir = owner_->grpc_credentials_dir();
  ca_cert_watch_ = Utils::SetWatchOnFileUpdate(dir + FLAGS_zentor_ca_cert_file_name, changed);
  node_cert_watch_ = Utils::SetWatchOnFileUpdate(dir + FLAGS_zentor_node_cert_file_name, changed);
  node_key_watch_ = Utils::SetWatchOnFileUpdate(dir + FLAGS_zentor_node_key_file_name, changed);
}

// The watches go first so that file updates stop asking for resets; then callbacks are muted, and
// last comes a wait for a reset already running. Without the wait, that closure could still be
// using this controller and its owner on a driver thread during destruction.
void Controller::StopGrpcResets() {
  ca_cert_watch_.reset();
  node_cert_watch_.reset();
  node_key_watch_.reset();
  grpc_reset_muter_.MuteCallbacks();
  grpc_reset_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Called for a change to any of the three watched files. The owner's own comparison decides
// whether the credentials really differ, so an update that leaves them unchanged causes no
// restart.
void Controller::GrpcCredentialFileChanged() {
  CHECK(owner_) << "owner_ ";
  if (Utils::IsSecureGrpcEnabled() && owner_->CheckGrpcCredentialsChanged()) {
    LOG(INFO) << "server.crt was modified. Restarting grpc server.";
    ResetGrpcServer(true);
  }
}

// Schedules the owner's reset on the event driver, not on the serial runner, after the configured
// delay. The closure is wrapped by its own muter so that StopGrpcResets() can wait for it
// separately.
void Controller::ResetGrpcServer(bool is_secure_mode) {
  CHECK(ed_);
  // The atomic exchange lets one caller through while a reset is pending. If three credential
  // files change within the default 5000 ms delay, the first schedules the reset and the other two
  // return here.
  if (grpc_reset_pending_.exchange(true)) {
    VLOG(1) << "A gRPC server reset is pending already: this one is dropped.";
    return;
  }
  std::function<void()> reset = [this, is_secure_mode] {
    CHECK(owner_) << "owner_ ";
    owner_->ResetGrpcServer(is_secure_mode);
    // Cleared after the owner's reset has returned, so the pending state spans both the delay and
    // the reset itself.
    grpc_reset_pending_ = false;
  };
  grpc_reset_muter_.Wrap(&reset);
  const int32_t delay_ms = static_cast<int32_t>(FLAGS_zentor_grpc_server_restart_wait_interval_ms);
  if (delay_ms > 0) {
    ed_->Add(std::move(reset), delay_ms);
  } else {
    ed_->Add(std::move(reset));
  }
}

// Lets a gRPC server other than the constructor's own expose the address manager. A no-op when
// there is no address manager, as in in-memory mode or when it is disabled by flag.
void Controller::ExportAddressManagerServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server) {
  if (address_manager_ && server) server->ExportService(address_manager_);
}

// Works by service name and so does not need the address manager to exist.
void Controller::UnExportAddressManagerServiceInterface(const std::shared_ptr<net::ProtoRpcServer>& server) {
  if (server) server->UnexportService(AddressManagerRpcService::descriptor()->full_name());
}

// Moves the mastership callback onto the serial runner, where it is serialized with the ops and
// tasks that use the same runner.
void Controller::PostMastershipAcquired() {
  std::function<void()> acquired = [this] { MastershipAcquiredCb(); };
  muter_.Wrap(&acquired);
  encapsulated_component_->Add(std::move(acquired));
}

std::string Controller::LocalServerIp() {
  const std::string& bind = FLAGS_sunrpc_server_bind_address;
  net::Ip6Address address;
  if (bind.empty() || bind == "::" || bind == "0.0.0.0" || !address.Reset(bind)) return "::1";
  return bind;
}

std::string Controller::DataDirPath(const configs::NodeConfigProto& node_config) {
  return !FLAGS_zentor_data_dir.empty() ? FLAGS_zentor_data_dir : node_config.data_dirpath() + "/zentor";
}

// Returns -1 for an unreadable file, a non-object, or a missing or non-integral "id". Thus {"id":
// 7} gives 7 and {"id": "7"} gives -1; negative ids are clamped, so {"id": -5} gives -1 too.
int64_t Controller::ReadIdFromJsonFile(const std::string& path) {
  Json::Value value;
  if (JsonUtil::ReadFile(path, &value) && value.isObject() && value.isMember("id") && value["id"].isIntegral()) {
    return std::max<int64_t>(value["id"].asInt64(), -1);
  }
  return -1;
}

// Turns the -1 of ReadIdFromJsonFile() into a fatal error; an id of 0 is accepted.
int64_t Controller::LoadIdFromJsonFile(const std::string& path) {
  const int64_t id = ReadIdFromJsonFile(path);
  CHECK_GE(id, 0) << "Cannot read a valid id from " << path << ". Override the appropriate flag when bringing up a test "
                  << "server.";
  return id;
}

// Builds just the task core around a runner, log and clocks supplied by the caller. It reads no
// configuration, creates no address manager or paxos log, and posts no mastership callback.
Controller::Controller(CoreParams params)
    : scaled_session_timeout_ms_(FLAGS_zentor_session_timeout_ms * 125 / 100),
      encapsulated_component_(std::move(params.serial_runner)),
      is_in_memory_(params.is_in_memory),
      lock_(""),
      wal_(std::move(params.wal)),
      op_id_lock_(""),
      random_(ACMRandom::HostnamePidTimeSeed()),
      monotonic_now_usecs_(std::move(params.monotonic_now_usecs)),
      wall_now_usecs_(std::move(params.wall_now_usecs)),
      rpc_now_usecs_(std::move(params.rpc_now_usecs)) {
  CHECK(encapsulated_component_);
  // The core relies on closures not overlapping, so a runner with greater concurrency is rejected.
  CHECK_EQ(encapsulated_component_->MaxConcurrency().first, 1);
  // Missing clocks are filled in before InitTaskCore(), which passes the monotonic one to the
  // lock, the id issuer, the op context and the queue.
  if (!monotonic_now_usecs_) monotonic_now_usecs_ = [] { return MonotonicTime::NowUsecs(); };
  if (!wall_now_usecs_) wall_now_usecs_ = [] { return WallTime::NowUsecs(); };
  start_time_usecs_ = wall_now_usecs_();
  InitTaskCore();
}

// Shared by both constructors. The serial runner, the clocks and the scaled timeout must be set
// beforehand.
void Controller::InitTaskCore() {
  auto approx_now = monotonic_now_usecs_;
  global_lock_ = std::make_shared<AsyncLocker>(encapsulated_component_, approx_now);
  task_executor_ = std::make_shared<TaskExecutor>(this);

  // Whole seconds, rounded down: a scaled timeout of 25000 ms gives 25, while 999 ms gives 0 and
  // is raised to 1. The value is captured once, so later flag changes do not affect it.
  int64_t hung_secs = scaled_session_timeout_ms_ / 1000;
  if (hung_secs == 0) {
    LOG(INFO) << "Op hung time is less than one second. This can happen only "
              << "from tests.";
    hung_secs = 1;
  }
  op_id_issuer_ = std::make_shared<OperationIdIssuer>(
      monotonic_now_usecs_, [hung_secs] { return static_cast<int32_t>(hung_secs); });

  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = encapsulated_component_;
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "ZentorServer";
  context->clock = monotonic_now_usecs_;
  // The id function receives a raw pointer to the issuer and the address of its lock, so both must
  // outlive the ops that use this context.
  context->op_id_func = misc::BaseOp::CreateOperationIdFunc(op_id_issuer_.get(), &op_id_lock_);
  op_context_ = std::move(context);

  // Client requests are admitted through this queue; every session gets a
  // principal of its own (the session tracker's).
  qos::QoSQueue::Params qos_params;
  qos_params.internal_sampling_enabled = true;
  qos_params.approx_now_usecs_getter = monotonic_now_usecs_;
  client_qos_queue_ = std::make_shared<qos::QoSQueue>(
      encapsulated_component_, [] { return static_cast<int>(FLAGS_zentor_admctl_client_req_threshold); },
      qos_params);
  // Created once, up front, because a client asking for a session does not yet have a session
  // principal to be queued under.
  establish_session_principal_ = client_qos_queue_->AddPrincipal("EstablishSession", 1, 1, -1, 0.0, false, 1);
  session_tracker_ = std::make_shared<SessionTracker>(this);
}

// Callbacks are shut off before state is released, since they capture a raw this. gRPC resets are
// stopped first, then the remaining callbacks are muted and active ops destroyed; the executor,
// session tracker, database and log follow in that order, so the log goes after the database it
// persists.
Controller::~Controller() {
  VLOG(1) << "Destroying the controller.";
  StopGrpcResets();
  muter_.MuteCallbacks();
  active_op_set_.DestroyOps();
  task_executor_.reset();
  session_tracker_.reset();
  db_.reset();
  wal_.reset();
  if (address_manager_) {
    if (protorpc_server_) protorpc_server_->UnexportService(AddressManagerRpcService::descriptor()->full_name());
    address_manager_.reset();
  }
}

// Returns true if the request may proceed; otherwise the refusal is already in the reply.
bool Controller::CheckMastershipAndSetAppError(int64_t master_incarnation_id, net::ProtoRpc* protorpc) {
  if (!IsMaster()) {
    LOG(INFO) << "Received request when server is not the master.";
    SetRefusal(protorpc, ErrorProto::kNotMaster, "This server is not the current Zentor master.");
    return false;
  }
  // Incarnations are not compared when the master address is fixed by flag or the target view size
  // is 1; being master is then enough.
  const bool compare_incarnation =
      FLAGS_zentor_master_ip.empty() && FLAGS_zentor_new_cluster_target_view_size != 1;
  if (compare_incarnation && master_incarnation_id != master_incarnation_id_) {
    // The error depends on which side is behind. With a master incarnation of 5, a request
    // carrying 7 gets kCriticalError because it claims a later master than this one, while a
    // request carrying 4 gets kIncarnationIdMismatch.
    const ErrorProto::Type error = master_incarnation_id_ < master_incarnation_id
                                       ? ErrorProto::kCriticalError
                                       : ErrorProto::kIncarnationIdMismatch;
    char detail[200];
    snprintf(detail, sizeof(detail),
             "Received request with stale incarnation id.Received incarnation: %ld, Master incarnation: %ld.",
             static_cast<long>(master_incarnation_id), static_cast<long>(master_incarnation_id_));
    SetRefusal(protorpc, error, detail);
    return false;
  }
  return true;
}

// A session counts as known exactly when its record is found through the database wrapper, which
// must not be null.
bool Controller::CheckSessionIdAndSetAppError(const std::shared_ptr<DbWrapper>& db_wrapper, int64_t session_id,
                                              net::ProtoRpc* protorpc) {
  CHECK(db_wrapper);
  if (db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(session_id))) return true;
  char detail[100];
  snprintf(detail, sizeof(detail), "Session %ld not found/expired at the master.", static_cast<long>(session_id));
  SetRefusal(protorpc, ErrorProto::kClientSessionNotFound, detail);
  return false;
}

bool Controller::CheckSessionAndMastershipState(const std::shared_ptr<DbWrapper>& db_wrapper,
                                                const stub::SessionInfo& session_info, net::ProtoRpc* protorpc) {
  // The order matters: a server that is not master, or whose incarnation differs, refuses before
  // looking at the database, and the reply carries just the first refusal.
  return CheckMastershipAndSetAppError(session_info.master_incarnation_id(), protorpc) &&
         CheckSessionIdAndSetAppError(db_wrapper, session_info.session_id(), protorpc);
}

// Adds a 25% margin to the session's own timeout, or to the flag's value if the record has none.
// Multiplying before dividing keeps the fraction in integer arithmetic: 10000 ms gives 12500.
int64_t Controller::GetScaledSessionTimeout(const SessionRecord& session_record) {
  const int64_t timeout_ms = session_record.has_client_session_timeout_msecs()
                                 ? session_record.client_session_timeout_msecs()
                                 : FLAGS_zentor_session_timeout_ms;
  return timeout_ms * 125 / 100;
}

void Controller::InitializeOpClockCache(const std::shared_ptr<DbWrapper>& db_wrapper) {
  // Replaces any earlier cache, then fills the new one from the database. The cache's clock is in
  // milliseconds, hence the division of the microsecond wall time.
  op_clock_cache_ = std::make_shared<OpClockCache>([this] { return WallNowUsecs() / 1000; });
  op_clock_cache_->InitializeCacheBuckets(db_wrapper);
}

// Under backlog this queues nothing and sets no timer, so a response needs a later call or another
// path. Otherwise a non-forced response task is queued for the session.
void Controller::RespondToKeepAliveIfNotificationsPresent(int64_t session_id) {
  if ((task_executor_ && task_executor_->backlogged()) || FLAGS_zentor_server_test_forced_to_be_backlogged) {
    VLOG(1) << "Delaying keep alive response.";
    return;
  }
  task_executor_->QueueTask(
      std::make_shared<KeepAliveResponseTask>(task_executor_.get(), session_id, /*force=*/false));
}

}  // namespace tarvex::zentor::server
