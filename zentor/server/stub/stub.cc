/*
 * Sends coordination calls to one server, either a remote endpoint or the server in this process.
 * The constructor sets up the SunRPC clients, or a local transport when the endpoint is null, and
 * the optional gRPC switch. Each call picks a service stub through GetStub and hands it to Send,
 * which refuses the call or wraps it in a sender operation whose outcome passes through
 * ProtoRpcErrorConverter to the done callback. The switch can replace the gRPC stub at run time,
 * so grpc_lock_ guards that pointer. The destructor relies on the callback muter and the active
 * operation set to stop work before members go.
 */
#include "zentor/server/stub/stub.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <limits>

#include "open_util/base/random.h"
#include "open_util/misc/program.h"
#include "open_util/misc/protorpc_sender_op.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_transport_local.h"
#include "zentor/base/error.h"
#include "zentor/base/utils.h"

DEFINE_int64(zentor_session_timeout_ms, 30000, "Zentor session timeout in ms.");
// Zero and negative values leave the default of -1 in place. KeepAlive takes its time-out from its
// caller and does not read this flag.
DEFINE_int32(zentor_stub_rpc_timeout_override_ms, -1,
             "Used from tests to override the default timeout for zentor rpcs.");
DEFINE_int32(zentor_stub_rpc_simulated_timeout_percentage, -1,
             "If the value is between 0-100, probabilistically set the timeout on these many "
             "percentage of requests to a very low value to simulate timeouts for testing.");
// Read once per stub, when its constructor fills the switch's parameters, so a later change
// affects only stubs made afterwards.
DEFINE_bool(zentor_stub_use_grpc, true,
            "Force client to connect to zentor server using grpc directly. If this flag is not "
            "set the client defaults to sunrpc to connect to server first.");

namespace tarvex::zentor::server::stub {

namespace {

// A service stub that keeps its channel (the RPC client) alive: a call in
// flight holds the service stub, so a replaced client outlives its calls.
class ClientServiceStub : public RpcService_Stub {
 public:
  // The base class gets the raw pointer before client is moved from, because bases are initialised
  // ahead of members.
  explicit ClientServiceStub(net::ProtoRpcClient::Ptr client)
      : RpcService_Stub(client.get()), client_(std::move(client)) {}

 private:
  net::ProtoRpcClient::Ptr client_;
};

// Builds a stub and its shared-ownership block in one allocation.
class DerivedStub : public Stub {
 public:
  // Stub's constructor is protected, and std::make_shared needs a public one to call.
  DerivedStub(net::TcpEndpoint::PtrConst remote_endpt, const std::shared_ptr<Context>& context)
      : Stub(std::move(remote_endpt), context) {}
  ~DerivedStub() override = default;
};

constexpr char kPlaintextRefused[] =
    "TLS is in force and this stub has no gRPC client switch: plaintext refused.";

// Allocate and Release must be given the same service name and local endpoint, so both come from
// shared accessors.
const std::string& ServiceName() {
  static const std::string name = RpcService::descriptor()->full_name();
  return name;
}

}  // namespace

Stub::Ptr Stub::CreatePtr(net::TcpEndpoint::PtrConst remote_endpt,
                          std::shared_ptr<Context> context) {
  return std::make_shared<DerivedStub>(std::move(remote_endpt), context);
}

const net::TcpEndpoint& Stub::LocalEndpoint() {
  static const net::TcpEndpoint local(net::Ip6Address(std::string("::")), 0);
  return local;
}

// The context must be non-null and carry a client repository, or construction fails. A null remote
// endpoint selects the in-process transport.
Stub::Stub(net::TcpEndpoint::PtrConst remote_endpt, const std::shared_ptr<Context>& context)
    : client_repository_(context->client_repository),
      remote_endpt_(std::move(remote_endpt)) {
  CHECK(client_repository_);
  event_driver_ = client_repository_->event_driver();
  if (remote_endpt_) {
    if (context->grpc_client_switch_creator) {
      CHECK(context->grpc_client_repository);
      CHECK(context->grpc_port_getter);
      const uint16_t grpc_server_port = context->grpc_port_getter(remote_endpt_->port());
      // The port getter returns 0 for an unknown port, which is fatal here rather than a failure
      // on the first call.
      CHECK(grpc_server_port > 0);
      // Receives each client the switch supplies. The new service stub is built outside the lock,
      // and calls already sent keep the old one through their own shared pointer.
      std::function<void(net::ProtoRpcClient::Ptr)> on_grpc_client =
          [this](net::ProtoRpcClient::Ptr client) {
            auto service = std::make_shared<ClientServiceStub>(std::move(client));
            std::lock_guard<std::mutex> l(grpc_lock_);
            grpc_service_stub_.reset();
            grpc_service_stub_ = std::move(service);
          };
      // The wrapping must come before the move into the parameters, so that the copy held by the
      // switch is the one the destructor can mute and wait for.
      callback_muter_.Wrap(&on_grpc_client);
      GrpcClientSwitch::Params params;
      params.new_client_cb = std::move(on_grpc_client);
      params.server_ip = remote_endpt_->ip().ToString();
      params.grpc_client_repository = context->grpc_client_repository;
      params.grpc_port = grpc_server_port;
      params.service_name = ServiceName();
      params.use_grpc = FLAGS_zentor_stub_use_grpc;
      // grpc_lock_ is not held here, so the creator may deliver the first client before it
      // returns.
      protorpc_client_grpc_ = context->grpc_client_switch_creator(std::move(params));
      CHECK(protorpc_client_grpc_);
    } else if (Utils::IsTlsInForce()) {
      // Fail closed: with TLS in force there is no plaintext fallback.
      refuse_plaintext_ = true;
      LOG(ERROR) << "TLS is in force and the stub of " << remote_endpt_->ToString()
                 << " has no gRPC client switch: its calls are refused";
    }
    protorpc_client_ = client_repository_->Allocate(*remote_endpt_, ServiceName(), LocalEndpoint());
    // A second client of the same pair is a connection of its own.
    keepalive_client_ =
        client_repository_->Allocate(*remote_endpt_, ServiceName(), LocalEndpoint());
    CHECK(keepalive_client_ != protorpc_client_);
    keepalive_service_stub_ = std::make_shared<ClientServiceStub>(keepalive_client_);
  } else {
    // The transport name is built from the program name: a program called "foo" gets
    // "foo_ZentorServer".
    auto transport = std::make_shared<net::ClientProtoRpcTransportLocal>(
        misc::Program::ProgramName() + "_ZentorServer", event_driver_);
    protorpc_client_ = std::make_shared<net::ProtoRpcClient>(transport, -1, -1, nullptr, -1,
                                                             nullptr, nullptr);
  }
  service_stub_ = std::make_shared<ClientServiceStub>(protorpc_client_);
  // In the in-process case both pointers name the same stub, so the substitution made in KeepAlive
  // changes nothing.
  if (!keepalive_service_stub_) keepalive_service_stub_ = service_stub_;
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  // Operations register themselves in active_op_set_ through this mutator, which is how the
  // destructor finds the unfinished ones.
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->closure_runner = event_driver_;
  op_context_->op_name_prefix = "Zentor";
  if (context->now_usecs_getter) op_context_->clock = context->now_usecs_getter;
}

// The order matters. Muting and waiting come first so that no wrapped callback still uses this
// object, then the unfinished operations go, since their outcome function holds a raw pointer to
// the stub. Only after that are the clients released.
Stub::~Stub() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
  if (remote_endpt_) {
    if (keepalive_client_) {
      client_repository_->Release(keepalive_client_, *remote_endpt_, ServiceName(),
                                  LocalEndpoint());
    }
    if (protorpc_client_) {
      client_repository_->Release(protorpc_client_, *remote_endpt_, ServiceName(),
                                  LocalEndpoint());
    }
  }
  {
    std::lock_guard<std::mutex> l(grpc_lock_);
    grpc_service_stub_.reset();
  }
  // Reset by hand because grpc_lock_ is declared after the switch and would otherwise be destroyed
  // before it, while the switch's callback locks it.
  protorpc_client_grpc_.reset();
}

// The answer can change during the stub's life: it is the gRPC endpoint while the switch requires
// gRPC, and the endpoint given at construction otherwise.
net::TcpEndpoint::PtrConst Stub::remote_endpoint() const {
  if (protorpc_client_grpc_ && protorpc_client_grpc_->RequiresGrpc()) {
    return protorpc_client_grpc_->grpc_endpoint();
  }
  return remote_endpt_;
}

bool Stub::HadAuthError() const {
  return protorpc_client_grpc_ ? protorpc_client_grpc_->HadAuthError() : false;
}

// Returns a shared pointer so the caller's copy survives a replacement by the switch. It is fatal
// if gRPC is required but no client has been delivered yet.
std::shared_ptr<RpcService> Stub::GetStub() const {
  if (protorpc_client_grpc_ && protorpc_client_grpc_->RequiresGrpc()) {
    std::lock_guard<std::mutex> l(grpc_lock_);
    CHECK(grpc_service_stub_ != nullptr)
        << "Grpc stub not available . Cannot communicate with server (kEncryptionRequired).";
    return grpc_service_stub_;
  }
  return service_stub_;
}

// With a switch present it judges every outcome, including those of calls sent over SunRPC.
std::pair<ErrorProto::Type, std::string> Stub::ProtoRpcErrorConverter(
    const net::ProtoRpc* rpc) const {
  if (protorpc_client_grpc_) return protorpc_client_grpc_->ProtoRpcErrorConverter(rpc);
  return Error::ProtoRpcErrorConverter(rpc);
}

void Stub::LogRpc(const std::string& name) const {
  const net::TcpEndpoint::PtrConst endpoint = remote_endpoint();
  VLOG(3) << "sending rpc" << name << " to " << (endpoint ? endpoint->ToString() : "self");
}

// A second kind trips the check inside the loop and a notification with none trips the one after
// it. An id of 0 is accepted.
void Stub::SanityCheckNotification(const ClientNotification& notification) {
  CHECK_GE(notification.notification_id(), 0);
  bool found = false;
  const bool kinds[] = {notification.has_lock_acquired_notifications(),
                        notification.has_lock_watch_notifications(),
                        notification.has_lock_yield_notifications(),
                        notification.has_ns_watch_notifications(),
                        notification.has_key_watch_notification()};
  for (const bool present : kinds) {
    if (!present) continue;
    CHECK(!found);
    found = true;
  }
  CHECK(found);
}

// Uniform(100) draws from 0 to 99, so with the flag at 30 the draws 0 to 29 cut the time-out to 1
// ms and the rest leave it alone. At 0 no draw qualifies.
void Stub::MaybeSetTestingTimeout(int32_t* timeout_msecs) {
  ACMRandom random(ACMRandom::HostnamePidTimeSeed());
  if (random.Uniform(100) < FLAGS_zentor_stub_rpc_simulated_timeout_percentage) {
    *timeout_msecs = 1;
  }
}

// The simulated time-out is applied last and so wins over the override: with an override of 5000,
// a chosen call still gets 1 ms.
int32_t Stub::CallTimeoutMsecs() {
  int32_t timeout_msecs = -1;
  if (FLAGS_zentor_stub_rpc_timeout_override_ms > 0) {
    timeout_msecs = FLAGS_zentor_stub_rpc_timeout_override_ms;
  }
  if (FLAGS_zentor_stub_rpc_simulated_timeout_percentage >= 0) {
    MaybeSetTestingTimeout(&timeout_msecs);
  }
  return timeout_msecs;
}

// Common path of all calls, KeepAlive included. The service is passed in rather than fetched here,
// so KeepAlive can substitute its own connection.
template <typename Arg, typename Result>
void Stub::Send(const std::shared_ptr<RpcService>& service, Method<Arg, Result> method,
                std::shared_ptr<const Arg> arg, DoneCb<Result> done, int32_t timeout_msecs,
                bool mutating) {
  if (refuse_plaintext_) {
    // The refusal is delivered from the event driver, not from within the caller's stack, so a
    // caller holding a lock its callback also takes does not deadlock. The result is empty but not
    // null.
    event_driver_->Add([done = std::move(done)]() {
      done(ErrorProto::kTransportError, std::make_shared<std::string>(kPlaintextRefused),
           std::make_shared<Result>());
    });
    return;
  }
  using SenderOp = misc::ProtoRpcSenderOp<Arg, Result, ErrorProto::Type>;
  typename SenderOp::Params params;
  params.retry_runner = event_driver_;
  params.arg = std::move(arg);
  std::function<void(net::ProtoRpc*, const Arg*, Result*, google::protobuf::Closure*)> call =
      [service, method, mutating](net::ProtoRpc* rpc, const Arg* a, Result* r,
                                  google::protobuf::Closure* rpc_done) {
        if (mutating) rpc->mutable_request()->set_retry_on_connection_termination(false);
        (service.get()->*method)(rpc, a, r, rpc_done);
      };
  // Wrapped so that the destructor's mute and wait cover the sending step as well.
  callback_muter_.Wrap(&call);
  params.send_fn = std::move(call);
  params.outcome_fn = [this](const net::ProtoRpc::Ptr& rpc) {
    return ProtoRpcErrorConverter(rpc.get());
  };
  // The service is captured only to keep it and its RPC client alive; the body does not use it.
  params.done_cb = [service, done = std::move(done)](ErrorProto::Type error,
                                                     std::shared_ptr<std::string> detail,
                                                     std::shared_ptr<Result> result) {
    done(error, std::move(detail), std::move(result));
  };
  params.timeout_msecs = timeout_msecs;
  auto op = std::make_shared<SenderOp>(op_context_, std::move(params));
  op->Start(nullptr, true, op);
}

// Generates the body of one call from its name, relying on the Arg and Result message types
// sharing that name as a prefix.
#define ZENTOR_STUB_DEFINE_CALL(name, mutating)                                          \
  void Stub::name(std::shared_ptr<const name##Arg> arg, DoneCb<name##Result> done) {   \
    Send<name##Arg, name##Result>(GetStub(), &RpcService::name, std::move(arg),         \
                                  std::move(done), CallTimeoutMsecs(), mutating);       \
  }
#define ZENTOR_STUB_DEFINE_READ(name) ZENTOR_STUB_DEFINE_CALL(name, false)
#define ZENTOR_STUB_DEFINE_MUTATING(name) ZENTOR_STUB_DEFINE_CALL(name, true)
// Expands to nothing because KeepAlive takes an extra time-out argument and is written by hand
// below.
#define ZENTOR_STUB_DEFINE_KEEPALIVE(name)
#define ZENTOR_STUB_DEFINE(name, kind) ZENTOR_STUB_DEFINE_##kind(name)
// The kind listed beside each method selects the macro by token pasting, so READ gives
// ZENTOR_STUB_DEFINE_READ and a kind without a matching macro does not compile.
ZENTOR_STUB_METHODS(ZENTOR_STUB_DEFINE)
#undef ZENTOR_STUB_DEFINE
#undef ZENTOR_STUB_DEFINE_KEEPALIVE
#undef ZENTOR_STUB_DEFINE_MUTATING
#undef ZENTOR_STUB_DEFINE_READ
#undef ZENTOR_STUB_DEFINE_CALL

void Stub::KeepAlive(std::shared_ptr<const KeepAliveArg> arg, int64_t timeout_msecs,
                     DoneCb<KeepAliveResult> done) {
  // The call's time-out is a 32-bit count.
  const int64_t max_msecs = std::numeric_limits<int32_t>::max();
  LOG_IF(WARNING, timeout_msecs > max_msecs || timeout_msecs < -1)
      << "KeepAlive timeout " << timeout_msecs << " ms is out of range";
  // Clamping comes before the narrowing cast below: 3000000000 becomes 2147483647 instead of
  // wrapping to a negative number, and -5 becomes -1.
  timeout_msecs = std::clamp<int64_t>(timeout_msecs, -1, max_msecs);
  std::shared_ptr<RpcService> service = GetStub();
  // Only the SunRPC stub is swapped for the keep-alive one. When GetStub returned the gRPC stub,
  // the call stays on it.
  if (service == service_stub_) service = keepalive_service_stub_;
  VLOG(1) << "Sending keepalive for session "
          << (arg->has_session_info() ? arg->session_info().session_id() : 0)
          << " with timeout (ms) " << timeout_msecs;
  Send<KeepAliveArg, KeepAliveResult>(service, &RpcService::KeepAlive, std::move(arg),
                                      std::move(done), static_cast<int32_t>(timeout_msecs), true);
}

}  // namespace tarvex::zentor::server::stub
