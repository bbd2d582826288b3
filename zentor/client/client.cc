/*
 * Sets up a coordination-service client, opens its one session and tears it down again. The
 * constructor turns flags, node configuration and params into runners, an operation context, a
 * stub cache and a default stub, but starts no session. Start then takes the session lock and runs
 * the establishing operation, whose completion releases the lock, tells the owner and registers
 * the session with the local server. Closures that capture the client pass through callback_muter_
 * before they are queued or handed out, so the destructor can silence them before the members they
 * use go away.
 */
#include "zentor/client/client.h"

#include <errno.h>
#include <netinet/in.h>

#include <climits>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "configs/node_config.h"
#include "open_util/base/security_util.h"
#include "open_util/base/walltime.h"
#include "open_util/misc/program.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/qa/test_port_allocator.h"
#include "util/misc/containerized_system_services.h"
#include "util/storage/file_util.h"
#include "zentor/base/error.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/establish_session_op.h"
#include "zentor/client/ops/get_master_op.h"
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"

// The constructor narrows the chosen port to 16 bits and then requires it to be nonzero, so 65536
// would become 0 and end the process at the CHECK.
DEFINE_int32(zentor_port, 0,
             "Flag to override the port that zentor listens on. When the value of this flag is "
             "<= 0, the setting from node config is used.");
DEFINE_int32(zentor_grpc_port, 0,
             "When > 0, the coordination service's gRPC port instead of the node "
             "configuration's.");
// Takes precedence over the container service address and params.endpoint_ip, but not over
// params.force_master_endpoint. Text that does not parse as an address ends the process.
DEFINE_string(zentor_cluster_endpt_ip, "",
              "Address of one node of the cluster, for tools that run outside the cluster.");
DEFINE_int64(zentor_client_hang_check_interval_ms, 10000,
             "The frequency of checking for hangs in zentor client ops.");
DEFINE_bool(zentor_client_disable_hung_ops, false,
            "Set to true during tests to disable hung ops check.");
DEFINE_bool(zentor_test_server_session_timeout, false,
            "Set to true if the server side session timeout is being tested.");
DEFINE_bool(zentor_client_disable_cache_watch, false,
            "If set to true, disables cache optimization for watch key.");
DEFINE_int64(zentor_client_max_atomic_increment_for_metadata_id, 100000,
             "Maximum value that can be incremented for metadata_id key using zentor client atomic increment "
             "API.");
DEFINE_int64(zentor_client_max_key_size_bytes, 5242880,
             "Maximum size of key supported for keys stored in zentor.");
// Read by the client and by the coordination server.
DEFINE_bool(zentor_use_spire_service_identity, false,
            "Set to true when Spire service identities can be used. Note, the service should be capable of ID "
            "rotation on TTL expiries.");
DEFINE_string(zentor_spire_service_identity_cert, "svid.pem",
              "Used to override the file name containing zentor node spire certificate signed by CA used for "
              "secure grpc credentials.");
DEFINE_string(zentor_spire_service_identity_key, "svid_key.pem",
              "Used to override the file name containing zentor node private spire key used for secure grpc "
              "credentials.");
DEFINE_string(zentor_node_ip_cn_map_json_file_name, "/home/tarvex/data/pellix/host_mapping.json",
              "JSON object mapping node addresses to the server names their certificates carry.");

namespace tarvex::zentor::client {

namespace {

// Counts live clients, in-memory ones included: raised at the start of the constructor and lowered
// at the end of the destructor.
std::atomic<int64_t> g_num_clients{0};

// One stub per endpoint: the stub itself keeps held keep-alives on a
// connection of their own.
constexpr int kStubsPerEndpoint = 1;
// The coordination service's number among the containerised services.
constexpr int32_t kZentorServiceNumber = 15;

}  // namespace

// The order of the steps matters: the clock and component come first because the operation
// context, locks and hang check are built on them, and the stub cache must exist before the
// default stub is fetched. Bad configuration ends the process here instead of being reported to
// the caller.
Client::Client(const Params& params, bool in_memory, Environment env)
    : ClientInterface(params),
      params_(params),
      in_memory_(in_memory),
      session_timeout_ms_(FLAGS_zentor_session_timeout_ms),
      random_(ACMRandom::HostnamePidTimeSeed()),
      node_id_(params.node_id) {
  // fetch_add returns the count before this client, so the first one sees 0 and passes. An
  // in-memory client is exempt from the check itself but still counts against a later client that
  // is not in memory.
  const int64_t previous = g_num_clients.fetch_add(1);
  if (previous != 0 && !FLAGS_zentor_client_disable_crash_signal && !in_memory_) {
    LOG(FATAL) << "Only one zentor client allowed per process. Tests can "
               << "set FLAGS_zentor_client_disable_crash_signal to disable this " << "check.";
  }
  // Session ids cannot be chosen by the caller: any value other than -1 ends the process.
  CHECK(params.override_session_id == -1) << "params.override_session_id == -1";
  session_expiry_cb_ = params_.session_expiry_cb;
  clock_ = env.clock ? env.clock : [] { return thread::MonotonicUsecs(); };

  // A driver passed in params is shared and stays the caller's to stop; one made here is shut down
  // by the destructor.
  ed_ = params_.ed ? params_.ed : std::make_shared<thread::EventDriver>(1, "zentor_client", 1);
  if (env.component) {
    encapsulated_component_ = env.component;
  } else {
    thread::EventDriver::Component* component =
        ed_->CreateComponent(1, false, "zentor_client", false);
    encapsulated_component_ = thread::EventDriver::EncapsulateComponent(ed_, component, true);
  }
  cb_runner_ = env.callback_runner
                   ? env.callback_runner
                   : std::make_shared<thread::EventDriver>(1, "zentor_client_cb", 1);

  // One and a half times the session timeout, in whole seconds: 60000 ms gives 180000 / 2000 = 90.
  // The division truncates, so a timeout of 600 ms gives 1800 / 2000 = 0, which is raised to 1
  // below.
  hang_time_secs_ = (3 * session_timeout_ms_) / 2000;
  if (hang_time_secs_ == 0) {
    LOG(INFO) << "Op hung time is less than one second. This can happen only " << "from tests.";
    hang_time_secs_ = 1;
  }
  // Copied to a local so that the issuer's lambda holds a plain value and not a pointer to the
  // client.
  const int64_t hang_time = hang_time_secs_;
  op_id_issuer_ = std::make_shared<OperationIdIssuer>(
      clock_, [hang_time] { return static_cast<int32_t>(hang_time); });
  // Shared by the operations this client creates: it ties them to the client's active-operation
  // set, its component and its monotonic clock.
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->closure_runner = encapsulated_component_;
  context->mem_tracer_component = "ZentorClient";
  // The id function is built on raw pointers to the issuer and the lock, both members of this
  // client, so it must not be called once the client is gone.
  context->op_id_func = misc::BaseOp::CreateOperationIdFunc(op_id_issuer_.get(), &op_id_lock_);
  context->clock = clock_;
  op_context_ = context;

  keepalive_pauser_ = std::make_shared<AsyncLocker>(encapsulated_component_, clock_);

  // Wrapped by the muter before it is queued, because the closure captures this; queued unwrapped,
  // it could still run after the destructor had muted everything else.
  hang_check_closure_ = [this] { HangCheckAlarm(); };
  callback_muter_.Wrap(&hang_check_closure_);
  encapsulated_component_->Add(hang_check_closure_);

  node_config_ = params_.node_config_proto;
  StubCreator creator = env.stub_creator;
  auto stub_context = std::make_shared<StubContext>();
  // With a stub creator supplied, no repository is built, no credential file is looked up and the
  // gRPC port stays 0.
  if (!creator) {
    client_repository_ = std::make_shared<net::ProtoRpcClientRepository>(ed_);
    zentor_grpc_port_ = static_cast<uint16_t>(
        FLAGS_zentor_grpc_port > 0 ? FLAGS_zentor_grpc_port : node_config_->zentor_grpc_port());
    CHECK(zentor_grpc_port_) << "Check failed: zentor_grpc_server_port ";
    InitServiceIdentityFilePaths(program_invocation_short_name);
    // Must follow InitServiceIdentityFilePaths, which sets the directory. An empty directory falls
    // back to the node's data directory, and the slash is added in either case: an empty setting
    // with data directory /d gives "/d/".
    credentials_dir_ = (credentials_dir_.empty() ? node_config_->data_dirpath() : credentials_dir_) + "/";
    LOG(INFO) << "Communication to server using grpc on port : " << zentor_grpc_port_
              << " grpc credentials dir : " << credentials_dir_;
    grpc_client_repository_ = Utils::CreateGrpcClientRepository(
        ed_, 1, credentials_dir_, FLAGS_zentor_ca_cert_file_name, cert_file_name_, key_file_name_,
        FLAGS_zentor_node_ip_cn_map_json_file_name, false);
    // Installed before the repositories go into the stub context, so no stub is created over an
    // unwrapped transport.
    if (env.transport_wrapper) {
      client_repository_->set_transport_wrapper(env.transport_wrapper);
      grpc_client_repository_->set_transport_wrapper(env.transport_wrapper);
    }
    stub_context->client_repository = client_repository_;
    stub_context->grpc_client_repository = grpc_client_repository_;
    stub_context->grpc_client_switch_creator =
        server::stub::ProtoRpcOverGrpcClientWrapper::SwitchCreator(
            server::stub::ProtoRpcOverGrpcClientWrapper::kCoordinationStub);
    // The getter captures the port by value, so the stub context can outlive the client without
    // reading its members.
    const uint16_t grpc_port = zentor_grpc_port_;
    stub_context->grpc_port_getter = [grpc_port](uint16_t port) -> uint16_t {
      uint16_t answer = grpc_port;
      if (Utils::IsZentorInTestMode()) {
        // Test servers each have their own gRPC port.
        // A server the allocator did not place keeps the configured port.
        auto it = qa::TestPortAllocator::server_grpc_port_map_.find(port);
        if (it != qa::TestPortAllocator::server_grpc_port_map_.end()) answer = it->second;
      }
      VLOG(3) << "Lookup  grpc port : " << port << " = " << answer;
      return answer;
    };
    creator = [](std::shared_ptr<const net::TcpEndpoint> endpoint,
                 std::shared_ptr<StubContext> ctx) -> std::shared_ptr<StubInterface> {
      return server::stub::Stub::CreatePtr(std::move(endpoint), std::move(ctx));
    };
  }
  // Stubs are given wall-clock time, whereas operations use the monotonic clock_; the two values
  // must not be compared.
  stub_context->now_usecs_getter = [] { return WallTime::NowUsecs(); };
  // The creator is moved into the cache here, and the local must not be used afterwards. Each stub
  // the cache makes gets this same context.
  stub_cache_ = std::make_shared<net::StubCache<StubInterface, StubContext>>(
      nullptr, stub_context, std::move(creator), nullptr, kStubsPerEndpoint);

  zentor_server_port_ = static_cast<uint16_t>(FLAGS_zentor_port > 0 ? FLAGS_zentor_port
                                                                    : node_config_->zentor_port());
  CHECK(zentor_server_port_) << "Check failed: zentor_server_port_ ";

  // The address is the first of these that applies: the flag, the container service address,
  // params.endpoint_ip, and otherwise the IPv6 loopback, which means the server on this machine.
  net::Ip6Address address(in6addr_loopback);
  if (!FLAGS_zentor_cluster_endpt_ip.empty()) {
    CHECK(address.Reset(FLAGS_zentor_cluster_endpt_ip))
        << "Invalid input " << FLAGS_zentor_cluster_endpt_ip;
  } else if (util::misc::IsRunningAsSystemServiceContainer()) {
    address = *util::misc::ServiceIP(kZentorServiceNumber);
  } else if (params_.endpoint_ip) {
    address = *params_.endpoint_ip;
  }
  std::shared_ptr<const net::TcpEndpoint> endpoint =
      std::make_shared<const net::TcpEndpoint>(address, zentor_server_port_);
  // Replaces both address and port, so the choices above have no effect on the endpoint when this
  // is set. They are still evaluated, and an invalid flag address still ends the process.
  if (params_.force_master_endpoint) {
    endpoint = params_.force_master_endpoint;
    LOG(INFO) << "Force communicating with " << endpoint->ToString()
              << " as the force_master_endpoint param is set.";
  }
  // The in-memory mode's master is the in-process server, reached by the
  // stub without an endpoint (the in-process transport).
  default_master_stub_ = FetchStub(in_memory_ ? nullptr : endpoint);
  // The port is overwritten only after the CHECK above, so an in-memory client also needs a
  // nonzero port from the flag or the node configuration.
  if (in_memory_) {
    zentor_server_port_ = 65535;
  } else {
    LOG(INFO) << "Connecting to zentor server port " << zentor_server_port_;
  }

  // The registry gets a function and not a value because no session exists yet: SessionId()
  // returns -1 until establishment sets it.
  notification_registry_ = std::make_shared<NotificationRegistry>(
      [this] { return SessionId(); }, encapsulated_component_);
  session_established_lock_ =
      std::make_shared<thread::IDSetLocker<int64_t>>(encapsulated_component_, 10, clock_);
  // With the flag set, key_watch_dedup_manager_ stays null, so code that uses it has to allow for
  // that.
  if (!FLAGS_zentor_client_disable_cache_watch) {
    // Its own serialised component; under a test's runner, that runner.
    key_watch_dedup_manager_ =
        env.component ? std::make_shared<KeyWatchDedupManager>(env.component, this)
                      : std::make_shared<KeyWatchDedupManager>(ed_, this);
  }
  // Has to come after the port is final, since the answer depends on it; for an in-memory client
  // that is 65535.
  using_tls_transport_override_ =
      net::ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(zentor_server_port_);
  LOG(INFO) << "using_tls_transport_override_ = " << (using_tls_transport_override_ ? 1 : 0);
}

// Teardown runs in a fixed order: close the session, mute and wait for callbacks, drop the watch
// manager, destroy the remaining operations, then stop the driver. Destroying operations before
// the wait could pull them from under a callback still running on another thread.
Client::~Client() {
  LOG(INFO) << "~Client";
  const int64_t session_id = SessionId();
  // The id starts at -1, so a client that never got a session skips the close and the pause.
  if (session_id >= 0) {
    LOG(INFO) << "Zentor client with session " << session_id << " is being destroyed.";
    CloseSession(session_id, nullptr);
    // The close was given no callback, so nothing reports its end; the pause gives the request a
    // brief chance to go out before the muting below.
    WallTime::SleepMsecs(10);
  }
  // Muting comes before waiting: otherwise new callbacks could start while the wait is under way.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  key_watch_dedup_manager_.reset();
  active_op_set_.DestroyOps();
  // A driver of our own is stopped here, on the destroying thread: a call
  // still in flight holds references to it, and the last one must not drop
  // on one of the driver's own workers.
  if (!params_.ed && !ed_->IsWorkerThread()) ed_->Shutdown();
  --g_num_clients;
}

int64_t Client::InstanceCount() { return g_num_clients.load(); }

// Chooses the directory and the certificate and key names as one set, so that files from the two
// identities are never mixed.
void Client::InitServiceIdentityFilePaths(const std::string& program_name) {
  // The service identity is tried only with the flag on and Dodin mode off, and then only if
  // ProtoRpc encryption is off or the customcerts path is absent. With encryption on and that path
  // present, the node certificates are used.
  if (FLAGS_zentor_use_spire_service_identity && !SecurityUtil::IsDodinModeEnabled() &&
      (!SecurityUtil::IsProtoRpcEncryptionEnabled() ||
       !storage::FileUtil::Exists("/home/tarvex/data/pellix/customcerts/2"))) {
    credentials_dir_ =
        configs::GetNodeConfigProto()->spire_service_identity_base_path() + "/" + program_name;
    cert_file_name_ = FLAGS_zentor_spire_service_identity_cert;
    key_file_name_ = FLAGS_zentor_spire_service_identity_key;
    // Both files must exist. If just one is there, control falls through and all three members set
    // above are overwritten with the node's values.
    if (storage::FileUtil::Exists(credentials_dir_ + "/" + cert_file_name_) &&
        storage::FileUtil::Exists(credentials_dir_ + "/" + key_file_name_)) {
      return;
    }
    LOG(INFO) << "Using node certificates.";
  }
  credentials_dir_ = FLAGS_zentor_grpc_credentials_dir;
  cert_file_name_ = FLAGS_zentor_node_cert_file_name;
  key_file_name_ = FLAGS_zentor_node_key_file_name;
}

std::shared_ptr<Client::StubInterface> Client::FetchStub(
    std::shared_ptr<const net::TcpEndpoint> endpoint) {
  return stub_cache_->FetchStub(std::move(endpoint), -1);
}

// The session lock taken here is held until SessionEstablishedCb sees success. A second call while
// it is held fails the CHECK and ends the process.
void Client::Start() {
  CHECK(session_established_lock_->TryAcquire({}, {kSessionLockId}))
      << "Check failed: session_established_lock_->TryAcquire({}, {kSessionLockId}) ";
  auto op = std::make_shared<EstablishSessionOp>(op_context_, this);
  // The callback holds a raw pointer because a shared one, stored inside the operation it points
  // to, would keep that operation alive through itself. The shared pointer goes to Start
  // separately.
  EstablishSessionOp* raw = op.get();
  std::function<void()> done = [this, raw] { SessionEstablishedCb(raw); };
  callback_muter_.Wrap(&done);
  op->Start(std::move(done), true, op);
}

std::string Client::GetEndptStr() const {
  // The discovered master is preferred. A stub without an endpoint, such as the in-process one, is
  // passed over, so an in-memory client can yield an empty string.
  for (const auto* stub : {&master_stub_, &default_master_stub_}) {
    if (!*stub) continue;
    std::shared_ptr<const net::TcpEndpoint> endpoint = (*stub)->remote_endpoint();
    if (endpoint) return endpoint->ToString();
  }
  return std::string();
}

void Client::SetSessionInfo(server::stub::SessionInfo* info) const {
  // The incarnation is -1 until a master is known, so building a request before discovery ends the
  // process instead of sending a meaningless id.
  CHECK(master_incarnation_id_ >= 0) << "master_incarnation_id_ >= 0";
  info->set_session_id(SessionId());
  info->set_master_incarnation_id(master_incarnation_id_);
  info->set_tenant_id(params_.tenant_id);
}

void Client::DiscoverAndUpdateMasterInfo(ErrorCb done_cb, int32_t retries) {
  CHECK(encapsulated_component_->IsWorkerThread())
      << "Check failed: ed_component_->IsWorkerThread() ";
  auto op = std::make_shared<GetMasterOp>(op_context_, this, std::move(done_cb), retries);
  op->Start(nullptr, true, op);
}

// Success leads to the owner's callback and local registration. Failure goes to the error callback
// if there is one, and otherwise ends the process.
void Client::SessionEstablishedCb(EstablishSessionOp* op) {
  CHECK(op) << "Check failed: raw_op ";
  if (op->error() == ErrorProto::kNoError) {
    // Released on success only. After a failure the lock stays held, so work waiting for the
    // session does not go ahead without one.
    session_established_lock_->Release(std::vector<int64_t>{kSessionLockId});
    const int64_t session_id = SessionId();
    CHECK(session_id >= 0) << "session_id >= 0";
    if (params_.session_established_cb) params_.session_established_cb(session_id);
    RegisterSessionWithLocalZentorServer(session_id);
    return;
  }
  if (params_.session_establishment_error_cb) {
    LOG(ERROR) << op->error_detail() << " Not crashing the client because "
               << "a session establishment error callback is set in params.";
    params_.session_establishment_error_cb();
    return;
  }
  LOG(FATAL) << op->error_detail();
}

// Repeats itself through a delayed closure until the call succeeds, with no limit on attempts.
// In-memory clients skip it.
void Client::RegisterSessionWithLocalZentorServer(int64_t session_id) {
  if (in_memory_) return;
  LOG(INFO) << "Registering our zentor session " << session_id << " with the "
            << "local zentor server.";
  auto arg = std::make_shared<server::stub::RegisterSessionArg>();
  arg->set_session_id(session_id);
  arg->set_exec_name(misc::Program::ProgramName());
  std::function<void(ErrorType, std::shared_ptr<std::string>,
                     std::shared_ptr<server::stub::RegisterSessionResult>)>
      done = [this, session_id](ErrorType error, std::shared_ptr<std::string>,
                                std::shared_ptr<server::stub::RegisterSessionResult>) {
        // Any error is handled alike: a new attempt with a fresh argument is queued 5000 ms later.
        if (error == ErrorProto::kNoError) return;
        constexpr int kRetryMs = 5000;
        LOG(INFO) << "Rpc to local zentor server for registering our session "
                  << "failed. Retrying after(ms) " << kRetryMs;
        std::function<void()> again = [this, session_id] {
          RegisterSessionWithLocalZentorServer(session_id);
        };
        // A retry may still be pending when the client is destroyed; the muter keeps it from
        // calling into the dead object.
        callback_muter_.Wrap(&again);
        encapsulated_component_->Add(std::move(again), kRetryMs);
      };
  // The muter wraps first and the component second, so the mute check is made when the completion
  // runs on the component, not when the RPC hands it over. With the order reversed, a completion
  // could pass the check and then wait in the queue while the client is destroyed.
  callback_muter_.Wrap(&done);
  encapsulated_component_->Wrap(&done, thread::WrapOptions{.mute_with_runner = true});
  // Sent through the default stub and not through master_stub_, since registration is meant for
  // the local server and the master may be on another node.
  default_master_stub_->RegisterSession(arg, std::move(done));
}

}  // namespace tarvex::zentor::client
