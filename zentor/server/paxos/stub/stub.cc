/*
 * Sends the five Paxos RPCs to one peer over SunRPC or gRPC and turns each finished RPC into a
 * Paxos error type. A public call wraps the caller's callback and hands it to Send, which picks
 * the transport through GetStub, builds a sender operation and starts it. On completion the
 * operation asks ProtoRpcErrorConverter for the outcome, and MalformedReply can turn an apparent
 * success into a transport error before the callback sees it. The gRPC service stub is shared with
 * the client wrapper's callback under grpc_lock_. The destructor must silence callbacks and
 * destroy operations before the members they use go away.
 */
#include "zentor/server/paxos/stub/stub.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/random.h"
#include "open_util/misc/protorpc_sender_op.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_error.h"
#include "zentor/server/paxos/base/paxos_utils.h"
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"
#include "zentor/base/round_trace.h"

// Read once per stub, when the constructor passes it to the client wrapper, so a later change does
// not reach existing stubs. Without a gRPC client repository it has no effect.
DEFINE_bool(zentor_paxos_stub_use_grpc, true,
            "Force paxos client to connect to paxos server using grpc directly.If this flag is not "
            "set the client default to sunrpc to connect toserver first.");

namespace tarvex::zentor::server_paxos::stub {

namespace {

using server::stub::ProtoRpcOverGrpcClientWrapper;

// A service stub whose owner also owns its channel: a call in flight holds
// the service stub, so a replaced gRPC client outlives its calls.
std::shared_ptr<PaxosRpcService> ServiceStubOver(net::ProtoRpcClient::Ptr client) {
  struct Held {
    explicit Held(net::ProtoRpcClient::Ptr c) : client(std::move(c)), service(client.get()) {}
    // Member order matters: service is built from this member's raw pointer, so client must be
    // initialised first and destroyed last.
    net::ProtoRpcClient::Ptr client;
    PaxosRpcService_Stub service;
  };
  auto held = std::make_shared<Held>(std::move(client));
  // Aliasing constructor: the pointer handed out is the service inside Held, but the reference
  // count is that of Held, so the service and its hold on the client go together.
  return std::shared_ptr<PaxosRpcService>(held, &held->service);
}

const std::string& ServiceName() {
  static const std::string name = PaxosRpcService::descriptor()->full_name();
  return name;
}

// Allocate and Release both pass this endpoint and ServiceName(), so a client is given back with
// the arguments it was obtained with.
const net::TcpEndpoint& LocalEndpoint() {
  static const net::TcpEndpoint local(net::Ip6Address(std::string("::")), 0);
  return local;
}

// Why a PullChosenInstance result does not describe its payload.
std::string MalformedPullResult(const PullChosenInstanceResult& result, const ZeroCopyBuffer* payload) {
  // Checked first because the loop below walks only the sizes and would not notice an instance
  // without one.
  if (result.instances_size() != result.payload_sizes_size()) {
    return "PullChosenInstance result lists " + std::to_string(result.instances_size()) + " instances and " +
           std::to_string(result.payload_sizes_size()) + " sizes";
  }
  const int64_t payload_size = payload ? payload->size() : 0;
  int64_t sum = 0;
  for (const int64_t size : result.payload_sizes()) {
    // Compares with the bytes left instead of adding first, so a huge size cannot overflow sum.
    // With a 3-byte payload and sizes 2 and 2, the first leaves 1 and the second fails because 2 >
    // 1.
    if (size < 0 || size > payload_size - sum) {
      return "PullChosenInstance record size " + std::to_string(size) + " exceeds the payload of " +
             std::to_string(payload_size) + " bytes";
    }
    sum += size;
  }
  // Catches bytes that belong to no record: a single size of 2 over a 3-byte payload passes the
  // loop but stops here.
  if (sum != payload_size) {
    return "PullChosenInstance record sizes add up to " + std::to_string(sum) + ", the payload holds " +
           std::to_string(payload_size) + " bytes";
  }
  return std::string();
}

}  // namespace

std::shared_ptr<StubInterface> Stub::CreatePtr(net::TcpEndpoint::PtrConst remote_endpt,
                                               std::shared_ptr<Context> context) {
  // The constructor is protected, so std::make_shared cannot reach it. The context is read only
  // during construction; the stub copies the parts it needs.
  return std::shared_ptr<Stub>(new Stub(std::move(remote_endpt), context));
}

Stub::Stub(net::TcpEndpoint::PtrConst remote_endpt, const std::shared_ptr<Context>& context)
    : client_repository_(context->client_repository), remote_endpt_(std::move(remote_endpt)) {
  // Both checks come before the members are first dereferenced. The context itself is dereferenced
  // in the initialiser list and must not be null.
  CHECK(remote_endpt_);
  CHECK(client_repository_);
  event_driver_ = client_repository_->event_driver();
  if (context->grpc_client_repository) {
    CHECK(context->grpc_server_port > 0);
    std::function<void(const net::ProtoRpcClient::Ptr&)> on_grpc_client =
        [this](const net::ProtoRpcClient::Ptr& client) {
          // Built before the lock is taken. The callback touches only grpc_lock_ and
          // grpc_service_stub_, so it does not depend on the rest of the constructor having run.
          auto service = ServiceStubOver(client);
          std::lock_guard<std::mutex> l(grpc_lock_);
          grpc_service_stub_ = std::move(service);
        };
    // The lambda holds a raw this, so it must be wrapped before the wrapper gets it; muting in the
    // destructor is what ends its use.
    callback_muter_.Wrap(&on_grpc_client);
    protorpc_client_grpc_ = ProtoRpcOverGrpcClientWrapper::CreatePtr(
        std::move(on_grpc_client), remote_endpt_->ip(), context->grpc_client_repository,
        static_cast<uint16_t>(context->grpc_server_port), ServiceName(), ProtoRpcOverGrpcClientWrapper::kPaxosStub,
        FLAGS_zentor_paxos_stub_use_grpc);
    CHECK(protorpc_client_grpc_);
  }
  protorpc_client_ = client_repository_->Allocate(*remote_endpt_, ServiceName(), LocalEndpoint());
  service_stub_ = ServiceStubOver(protorpc_client_);
  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = event_driver_;
  // Ties the operations to active_op_set_, which lets the destructor destroy those still running.
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->mem_tracer_component = ServiceName();
  op_context_->clock = context->clock_fn;
}

Stub::~Stub() {
  // The order matters. Muting stops new callbacks and the wait lets running ones finish; then the
  // operations go, because their outcome_fn uses this stub without being muted. Only after that
  // may the wrapper and the service stubs be dropped.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
  protorpc_client_grpc_.reset();
  {
    std::lock_guard<std::mutex> l(grpc_lock_);
    grpc_service_stub_.reset();
  }
  service_stub_.reset();
  if (protorpc_client_) {
    client_repository_->Release(protorpc_client_, *remote_endpt_, ServiceName(), LocalEndpoint());
  }
}

std::string Stub::remote_endpoint() const {
  if (protorpc_client_grpc_ && protorpc_client_grpc_->RequiresGrpc()) {
    // May be null, in which case the text is empty.
    const net::TcpEndpoint::PtrConst endpoint = protorpc_client_grpc_->grpc_endpoint();
    return endpoint ? endpoint->ToString() : std::string();
  }
  return remote_endpt_->ToString();
}

std::shared_ptr<PaxosRpcService> Stub::GetStub() const {
  // Asked anew for each RPC, since the wrapper can change its answer during the stub's life. The
  // gRPC stub is copied under the lock because a client change may replace it; service_stub_ is
  // set once in the constructor and needs none. The wrapper must have delivered a client before it
  // requires gRPC, or the CHECK ends the process.
  if (protorpc_client_grpc_ && protorpc_client_grpc_->RequiresGrpc()) {
    std::lock_guard<std::mutex> l(grpc_lock_);
    CHECK(grpc_service_stub_ != nullptr)
        << "Grpc stub not available . Cannot communicate with server (kEncryptionRequired).";
    return grpc_service_stub_;
  }
  return service_stub_;
}

std::string Stub::MalformedReply(const net::ProtoRpc& rpc, Type type) {
  // Other error types, such as a lease refusal, promise no result, so there is nothing to check.
  if (type != PaxosError::kNoError && type != PaxosError::kPreempted) return std::string();
  const net::ProtoRpc::Response& response = rpc.response();
  const google::protobuf::Message* result = response.result();
  if (type == PaxosError::kPreempted && !response.result_with_app_error()) {
    return "kPreempted reply without the acceptor's state";
  }
  if (!result || !result->IsInitialized()) {
    return std::string(PaxosError::ToString(type)) + " reply without a complete result";
  }
  if (type != PaxosError::kNoError) return std::string();
  const ZeroCopyBuffer* payload = response.result_payload().get();
  // Only these two results have rules about their payload; for the other methods a complete result
  // is enough.
  if (const auto* prepare = dynamic_cast<const PrepareResult*>(result)) {
    if (!payload || payload->size() == 0) return std::string();
    // A proposer picks among returned values by their proposals, so a value without one cannot be
    // used.
    if (!prepare->has_accepted_value_proposal()) return "Prepare value without its accepted proposal";
    std::string reason;
    // A trial decode whose value is discarded: the caller still receives the raw payload.
    if (!PaxosUtils::TryParsePaxosValue(response.result_payload(), &reason)) {
      return "Prepare value does not decode: " + reason;
    }
  } else if (const auto* pull = dynamic_cast<const PullChosenInstanceResult*>(result)) {
    return MalformedPullResult(*pull, payload);
  }
  return std::string();
}

std::pair<Stub::Type, std::string> Stub::ProtoRpcErrorConverter(const net::ProtoRpc& rpc) const {
  // The wrapper looks first, and this is the only place it sees replies. Without this call a stub
  // that started on SunRPC would not learn that its peer demands encryption. Errors outside the
  // three below fall through to the Paxos conversion.
  if (protorpc_client_grpc_) {
    auto [error, text] = protorpc_client_grpc_->ProtoRpcErrorConverter(&rpc);
    if (error == ErrorProto::kTransportError || error == ErrorProto::kEncryptionRequired ||
        error == ErrorProto::kAuthenticationError) {
      return {PaxosError::kTransportError, std::move(text)};
    }
  }
  auto [type, detail] = PaxosError::ProtoRpcErrorConverter(rpc);
  // Runs on the converted type, so the shape is checked only for replies that claim success or
  // preemption.
  const std::string malformed = MalformedReply(rpc, type);
  if (!malformed.empty()) {
    LOG(ERROR) << "Malformed reply to " << rpc.request().GetMethodName() << " from " << remote_endpoint()
               << ": " << malformed;
    return {PaxosError::kTransportError, malformed};
  }
  return {type, std::move(detail)};
}

int32_t Stub::CallTimeoutMsecs() {
  int32_t timeout_msecs = -1;
  if (FLAGS_zentor_paxos_rpc_timeout_override_ms > 0) timeout_msecs = FLAGS_zentor_paxos_rpc_timeout_override_ms;
  if (FLAGS_zentor_paxos_proposer_simulated_timeout_percentage >= 0) {
    ACMRandom random(ACMRandom::HostnamePidTimeSeed());
    // Uniform(100) yields 0 to 99, so 30 shortens about 30 calls in 100 to 1 ms, 0 shortens none
    // and 100 or more shortens all. It is applied last and so wins over the override.
    if (random.Uniform(100) < FLAGS_zentor_paxos_proposer_simulated_timeout_percentage) timeout_msecs = 1;
  }
  return timeout_msecs;
}

// Common path of all five methods. The transport is chosen once, here, and the service is captured
// by value, so an operation keeps its choice when the stub moves to another client.
template <typename Arg, typename Result>
void Stub::Send(const char* name, Method<Arg, Result> method, std::shared_ptr<const Arg> arg,
                Payload request_payload, int32_t timeout_msecs, ReportCb<Result> done) {
  // The service stub is held until the RPC is issued, even if the wrapper
  // replaces it meanwhile.
  std::shared_ptr<PaxosRpcService> service = GetStub();
  using SenderOp = misc::ProtoRpcSenderOp<Arg, Result, Type>;
  typename SenderOp::Params params;
  params.retry_runner = event_driver_;
  params.arg = std::move(arg);
  params.request_payload = std::move(request_payload);
  std::function<void(net::ProtoRpc*, const Arg*, Result*, google::protobuf::Closure*)> call =
      [service, method](net::ProtoRpc* rpc, const Arg* a, Result* r, google::protobuf::Closure* rpc_done) {
        (service.get()->*method)(rpc, a, r, rpc_done);
      };
  callback_muter_.Wrap(&call);
  params.send_fn = std::move(call);
  // Holds a raw this, which is valid because the destructor destroys the operations before the
  // members used here.
  params.outcome_fn = [this](const net::ProtoRpc::Ptr& rpc) { return ProtoRpcErrorConverter(*rpc); };
  params.payload_done_cb = [done = std::move(done)](Type error, std::shared_ptr<std::string> detail,
                                                    std::shared_ptr<Result> result, ZeroCopyBuffer::PtrConst payload) {
    // An empty payload is none.
    if (payload && payload->size() == 0) payload = nullptr;
    done(error, std::move(detail), std::move(result), std::move(payload));
  };
  params.timeout_msecs = timeout_msecs;
  // A null name keeps the call out of the verbose log.
  if (name) VLOG(3) << "Sending Rpc : " << name << "To " << remote_endpoint();
  auto op = std::make_shared<SenderOp>(op_context_, std::move(params));
  op->Start(nullptr, true, op);
}

// The tag is not sent to the peer; it stays in the closure and comes back with the result.
void Stub::Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) {
  Send<PrepareArg, PrepareResult>(
      "Prepare", &PaxosRpcService::Prepare, std::move(arg), nullptr, CallTimeoutMsecs(),
      [tag, done = std::move(done)](Type error, Detail detail, std::shared_ptr<PrepareResult> result,
                                    Payload payload) {
        done(tag, error, std::move(detail), std::move(result), std::move(payload));
      });
}

void Stub::Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value, AcceptCb done) {
  // Read before arg is moved into Send, and kept for the trace mark on completion, which is set
  // for failed calls too.
  const int64_t instance = arg->instance_num();
  RoundTrace::Mark("stub_accept_send", instance);
  Send<AcceptArg, AcceptResult>(
      "Accept", &PaxosRpcService::Accept, std::move(arg), std::move(value), CallTimeoutMsecs(),
      [tag, instance, done = std::move(done)](Type error, Detail detail, std::shared_ptr<AcceptResult> result,
                                              Payload) {
        RoundTrace::Mark("stub_accept_back", instance);
        done(tag, error, std::move(detail), std::move(result));
      });
}

void Stub::MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg, MarkChosenCb done) {
  const int64_t instance = arg->instance_num();
  RoundTrace::Mark("stub_mark_send", instance);
  Send<MarkChosenArg, MarkChosenResult>(
      "MarkChosen", &PaxosRpcService::MarkChosen, std::move(arg), nullptr, CallTimeoutMsecs(),
      [tag, instance, done = std::move(done)](Type error, Detail detail,
                                              std::shared_ptr<MarkChosenResult> result, Payload) {
        RoundTrace::Mark("stub_mark_back", instance);
        done(tag, error, std::move(detail), std::move(result));
      });
}

void Stub::GarbageCollect(std::shared_ptr<const GarbageCollectArg> arg, GarbageCollectCb done) {
  // Always the schema's time-out.
  Send<GarbageCollectArg, GarbageCollectResult>(
      "GarbageCollect", &PaxosRpcService::GarbageCollect, std::move(arg), nullptr, -1,
      [done = std::move(done)](Type error, Detail detail, std::shared_ptr<GarbageCollectResult> result,
                               Payload) { done(error, std::move(detail), std::move(result)); });
}

// Passes no name, so these calls are not logged, and hands the payload on because it holds the
// records the result describes.
void Stub::PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg, PullChosenInstanceCb done) {
  Send<PullChosenInstanceArg, PullChosenInstanceResult>(
      nullptr, &PaxosRpcService::PullChosenInstance, std::move(arg), nullptr, CallTimeoutMsecs(),
      [done = std::move(done)](Type error, Detail detail, std::shared_ptr<PullChosenInstanceResult> result,
                               Payload payload) {
        done(error, std::move(detail), std::move(result), std::move(payload));
      });
}

}  // namespace tarvex::zentor::server_paxos::stub
