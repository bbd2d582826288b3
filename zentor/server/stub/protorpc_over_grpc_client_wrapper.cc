/*
 * Holds one gRPC client for a peer and picks, from how finished calls ended, whether later calls
 * go over gRPC or SunRPC. The error converter classes a call as an error type and, for some
 * failures, an event; the switch handler combines that event with the current mode, the
 * credentials and the TLS state to set the next mode, and may rebuild the client. The mode is
 * atomic and the client is swapped under a mutex, so conversions can run in parallel. A pending
 * flag, cleared by a delayed completion, folds a burst of failures into one rebuild.
 */
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/security_util.h"
#include "open_util/thread/event_driver.h"
#include "zentor/base/error.h"
#include "zentor/base/grpc_transport.h"
#include "zentor/base/utils.h"

// The hold starts when a reset is made, not before it: the first failure resets at once and later
// ones are ignored until the time has passed. At 0 the completion still goes through the runner,
// so failures that arrive before it runs are folded too.
DEFINE_int64(zentor_grpc_stub_reset_hold_time_ms, 0,
             " Hold time for grpc stub reset to batch multiple rpc errors into one grpc stub "
             "reset.");

namespace tarvex::zentor::server::stub {

namespace {

// kEncryptionRequired of the Paxos peer service's own error enumeration.
constexpr int32_t kPaxosEncryptionRequired = 17;

// The repository key of the wrapper's client: any local address.
const net::TcpEndpoint& AnyLocal() {
  // Allocated once and not deleted, so the reference stays valid even for a wrapper destroyed
  // during static destruction.
  static const net::TcpEndpoint* const any = new net::TcpEndpoint(net::Ip6Address(), 0);
  return *any;
}

}  // namespace

const char* ProtoRpcOverGrpcClientWrapper::ModeName(int mode) {
  switch (mode) {
    case GrpcMode:
      return "GrpcMode";
    case SunrpcMode:
      return "SunrpcMode";
    default:
      return "Invalid Mode";
  }
}

const char* ProtoRpcOverGrpcClientWrapper::EventName(int event) {
  switch (event) {
    case TransportErrorEvent:
      return "TransportErrorEvent";
    case EncryptionRequiredErrorEvent:
      return "EncryptionRequiredErrorEvent";
    case AuthenticationErrorEvent:
      return "AuthenticationErrorEvent";
    case AuthenticationErrorCnMismatchEvent:
      return "AuthenticationErrorCnMismathEvent";
    default:
      return "Invalid Event";
  }
}

ProtoRpcOverGrpcClientWrapper::Ptr ProtoRpcOverGrpcClientWrapper::CreatePtr(
    SetClientCb set_client_cb, const net::Ip6Address& server_ip,
    std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository, uint16_t grpc_port,
    std::string service_name, ZentorStubServiceType service_type, bool use_grpc,
    thread::ClosureRunner::Ptr reset_runner) {
  return std::make_unique<ProtoRpcOverGrpcClientWrapper>(
      std::move(set_client_cb), server_ip, std::move(grpc_client_repository), grpc_port,
      std::move(service_name), service_type, use_grpc, std::move(reset_runner));
}

GrpcClientSwitch::Creator ProtoRpcOverGrpcClientWrapper::SwitchCreator(
    ZentorStubServiceType service_type) {
  // Leaves out the reset runner, so a wrapper made this way starts its own event driver.
  return [service_type](GrpcClientSwitch::Params params) -> std::unique_ptr<GrpcClientSwitch> {
    return CreatePtr(std::move(params.new_client_cb), net::Ip6Address(params.server_ip),
                     std::move(params.grpc_client_repository), params.grpc_port,
                     std::move(params.service_name), service_type, params.use_grpc);
  };
}

ProtoRpcOverGrpcClientWrapper::ProtoRpcOverGrpcClientWrapper(
    SetClientCb set_client_cb, const net::Ip6Address& server_ip,
    std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository, uint16_t grpc_port,
    std::string service_name, ZentorStubServiceType service_type, bool use_grpc,
    thread::ClosureRunner::Ptr reset_runner)
    : grpc_client_repository_(std::move(grpc_client_repository)),
      service_name_(std::move(service_name)),
      service_type_(service_type),
      mode_(use_grpc ? GrpcMode : SunrpcMode),
      set_client_cb_(std::move(set_client_cb)) {
  // Overrides the caller's choice: in test mode without secure gRPC, a wrapper asked for gRPC
  // still starts in SunrpcMode.
  if (DisableGrpcModeInUnitTestMode()) mode_ = SunrpcMode;
  VLOG(2) << "Connecting to server on grpc port : " << grpc_port
          << "service_name : " << service_name_;
  CHECK(grpc_port > 0) << "grpc_server_port > 0";
  CHECK(grpc_client_repository_);
  CHECK(set_client_cb_);
  endpt_ = std::make_shared<net::TcpEndpoint>(server_ip, grpc_port);
  bool use_default_cn = true;
  protorpc_grpc_client_ =
      grpc_client_repository_->Allocate(*endpt_, service_name_, AnyLocal(), &use_default_cn);
  CHECK(protorpc_grpc_client_);
  // Runs before the constructor returns, so the callback must not reach for the wrapper through
  // its owner, who does not hold it yet.
  set_client_cb_(protorpc_grpc_client_);
  event_driver_ = reset_runner ? std::move(reset_runner)
                               : std::make_shared<thread::EventDriver>(1, "grpc_stub_ed", 1);
  VLOG(2) << "Create Grpc ProtorpcRepository for endpt : " << endpt_->ToString();
}

ProtoRpcOverGrpcClientWrapper::~ProtoRpcOverGrpcClientWrapper() {
  // Muting comes first because a queued completion holds this object's pointer and clears
  // reset_pending_. After the wait none is running, and the members can be taken apart.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  net::ProtoRpcClient::Ptr last;
  {
    std::lock_guard<std::mutex> l(client_mu_);
    last = std::move(protorpc_grpc_client_);
  }
  if (grpc_client_repository_ && endpt_ && last) {
    grpc_client_repository_->Release(last, *endpt_, service_name_, AnyLocal());
  }
  event_driver_.reset();
  set_client_cb_ = nullptr;
}

net::ProtoRpcClient::Ptr ProtoRpcOverGrpcClientWrapper::client() const {
  // Returns a counted copy, so the caller's client stays alive even if a reset replaces the member
  // right after the lock is dropped.
  std::lock_guard<std::mutex> l(client_mu_);
  return protorpc_grpc_client_;
}

bool ProtoRpcOverGrpcClientWrapper::RequiresGrpc() const {
  if (mode_.load() == GrpcMode) return true;
  return Utils::ShouldEnforceSecureGrpc();
}

bool ProtoRpcOverGrpcClientWrapper::DisableGrpcModeInUnitTestMode() const {
  return Utils::IsZentorInTestMode() && !Utils::IsZentorUsingSecureGrpcInTestMode();
}

bool ProtoRpcOverGrpcClientWrapper::HasEncryptionRequiredError(const net::ProtoRpc* rpc) const {
  // The same number means different things per service: 17 is encryption required from a Paxos
  // peer but an ordinary application error from the other two stub types.
  const int32_t code = service_type_ == kPaxosStub ? kPaxosEncryptionRequired
                                                   : static_cast<int32_t>(ErrorProto::kEncryptionRequired);
  return rpc->response().AppError() == code;
}

// Service errors, transport errors and encryption-required replies raise an event and may change
// the mode. Other results, such as a time-out or success, go to the general converter and leave
// mode and client as they are.
std::pair<ErrorProto::Type, std::string> ProtoRpcOverGrpcClientWrapper::ProtoRpcErrorConverter(
    const net::ProtoRpc* rpc) {
  const net::ProtoRpcStatus::Type status = rpc->response().Status();
  std::string detail;
  if (status != net::ProtoRpcStatus::kNoError && rpc->response().HasErrorDetail()) {
    detail = rpc->response().ErrorDetail();
  }
  const std::string peer = rpc->connection() && rpc->connection()->remote_endpoint()
                               ? rpc->connection()->remote_endpoint()->ToString()
                               : "self";
  ErrorProto::Type type;
  RpcModeSwitchEvent event;
  switch (status) {
    case net::ProtoRpcStatus::kServiceError:
      type = ErrorProto::kTransportError;
      event = TransportErrorEvent;
      break;
    case net::ProtoRpcStatus::kAppError:
      if (!HasEncryptionRequiredError(rpc)) return Error::ProtoRpcErrorConverter(rpc);
      type = ErrorProto::kEncryptionRequired;
      event = EncryptionRequiredErrorEvent;
      break;
    case net::ProtoRpcStatus::kTransportError: {
      type = ErrorProto::kTransportError;
      event = TransportErrorEvent;
      // The local copy keeps the transport valid while its flags are read, since another thread
      // may reset the client meanwhile. A transport of another type casts to null and the failure
      // stays a plain transport error.
      net::ProtoRpcClient::Ptr current = client();
      auto* transport = current ? dynamic_cast<ZentorGrpcClientTransport*>(current->GetTransport()->Innermost())
                                : nullptr;
      // TLS in use on this node (not only the Parts' secure-gRPC conditions):
      // an authentication failure then resets rather than leaving the peer
      // unreachable.
      if (mode_.load() == GrpcMode && transport && transport->auth_failed() &&
          Utils::IsTlsInForce()) {
        type = ErrorProto::kAuthenticationError;
        event = transport->cn_mismatch() ? AuthenticationErrorCnMismatchEvent
                                         : AuthenticationErrorEvent;
      }
      break;
    }
    default:
      return Error::ProtoRpcErrorConverter(rpc);
  }
  // The error type is fixed before the switch, so the caller gets the cause of this call's failure
  // whatever the mode becomes.
  RpcModeSwitchHandler(event, peer);
  LOG(INFO) << " Transport error on grpc port." << " peer = " << peer
            << " service=" << rpc->request().GetServiceName()
            << " method=" << rpc->request().GetMethodName() << " returned error="
            << Error::ToString(type) << " detail= " << detail << " event : " << EventName(event)
            << " new mode : " << ModeName(mode_.load());
  return {type, detail};
}

void ProtoRpcOverGrpcClientWrapper::RpcModeSwitchHandler(RpcModeSwitchEvent event,
                                                         const std::string& peer) {
  const bool readable = Utils::ReadGrpcCredentialsFromFlags() != nullptr;
  const RpcMode old_mode = mode_.load();
  // Fails closed: with TLS in force nothing here moves the peer to plaintext.
  const bool tls_in_force = Utils::IsTlsInForce();
  // Without readable credentials and without TLS in force, the mode goes to SunRPC here and the
  // table below is skipped. With TLS in force the table still applies, so a SunRPC peer that
  // demands encryption moves to gRPC.
  if (!readable) {
    LOG(WARNING) << "Failed to read grpc security credentials ";
    if (!tls_in_force) mode_ = SunrpcMode;
  }
  if (readable || tls_in_force) {
    switch (old_mode) {
      case GrpcMode:
        switch (event) {
          case TransportErrorEvent:
            if (!tls_in_force) mode_ = SunrpcMode;
            break;
          case EncryptionRequiredErrorEvent:
            LOG(WARNING) << "Unexpected event : " << EventName(event)
                         << " in state : " << ModeName(old_mode);
            break;
          case AuthenticationErrorEvent:
          case AuthenticationErrorCnMismatchEvent:
            // Set here and not cleared again, so it records that an authentication failure has
            // happened at some time.
            had_auth_error_ = true;
            // Stored before the reset, which reads it: a name mismatch asks for a client that does
            // not expect the default name, other authentication failures keep the default.
            use_default_cn_ = event == AuthenticationErrorEvent;
            CHECK(MaybeResetGrpcStub(peer)) << "MaybeResetGrpcStub(peer)";
            break;
        }
        break;
      case SunrpcMode:
        switch (event) {
          case TransportErrorEvent:
            // Changes the mode without a reset, because the gRPC client has existed since
            // construction whatever the starting mode.
            if (!DisableGrpcModeInUnitTestMode()) mode_ = GrpcMode;
            break;
          case EncryptionRequiredErrorEvent:
            // The mode must change first: MaybeResetGrpcStub does nothing unless the mode is
            // GrpcMode.
            mode_ = GrpcMode;
            CHECK(MaybeResetGrpcStub(peer)) << "MaybeResetGrpcStub(peer)";
            break;
          case AuthenticationErrorEvent:
          case AuthenticationErrorCnMismatchEvent:
            LOG(ERROR) << "Unexpected event : " << EventName(event)
                       << " in state : " << ModeName(old_mode);
            break;
        }
        break;
    }
  }
  LOG(INFO) << " event : " << EventName(event) << " old mode : " << ModeName(old_mode)
            << " new mode : " << ModeName(mode_.load());
}

bool ProtoRpcOverGrpcClientWrapper::MaybeResetGrpcStub(const std::string& peer) {
  // The mode is tested first so that a call in SunrpcMode does not take the pending flag, which
  // nothing would then clear. Having nothing to do counts as success, as callers treat false as
  // fatal.
  if (mode_.load() != GrpcMode || reset_pending_.test_and_set()) return true;
  const int32_t resets = ++num_resets_;
  const bool use_default_cn = use_default_cn_.load();
  LOG(INFO) << "Reset grpc client stub for peer : " << peer << " service_name : " << service_name_
            << " use_default_cn : " << use_default_cn << " num resets : " << resets;
  net::ProtoRpcClient::Ptr fresh;
  {
    // Held over release and allocation together, so client() cannot see the empty pointer in
    // between.
    std::lock_guard<std::mutex> l(client_mu_);
    if (!grpc_client_repository_ || !endpt_ || !protorpc_grpc_client_) {
      LOG(WARNING) << "No valid grpc context exists : " << grpc_client_repository_.get() << " , "
                   << endpt_.get() << " , " << protorpc_grpc_client_.get();
      reset_pending_.clear();
      return false;
    }
    grpc_client_repository_->Release(protorpc_grpc_client_, *endpt_, service_name_, AnyLocal());
    protorpc_grpc_client_.reset();
    bool arg = use_default_cn;
    protorpc_grpc_client_ =
        grpc_client_repository_->Allocate(*endpt_, service_name_, AnyLocal(), &arg);
    CHECK(protorpc_grpc_client_) << "protorpc_grpc_client_";
    fresh = protorpc_grpc_client_;
  }
  // Called after the lock is dropped, so a callback that leads back into client() cannot deadlock.
  set_client_cb_(fresh);
  std::function<void()> done = [this, peer, resets] {
    LOG(INFO) << "Completed Reset grpc client stub for peer : " << peer
              << "num resets :" << resets;
    reset_pending_.clear();
  };
  // Wrapping must come before the closure is queued: the completion uses this object and may still
  // be waiting on the runner when the wrapper is destroyed.
  muter_.Wrap(&done);
  event_driver_->Add(std::move(done), static_cast<int>(FLAGS_zentor_grpc_stub_reset_hold_time_ms));
  return true;
}

}  // namespace tarvex::zentor::server::stub
