/*
 * Gives the address manager one peer to call and decides for each call whether it travels over
 * SunRPC or gRPC. The constructor allocates a SunRPC client and, when a gRPC repository is given,
 * a wrapper whose callback swaps the gRPC service stub under grpc_stub_lock_. The calls go through
 * Send, which binds the stub GetStub picks at that moment; the outcome passes through
 * ProtoRpcErrorConverter, where the wrapper can move later calls to gRPC. The destructor depends
 * on its order: silence the callbacks, drop the operations, then let go of the clients.
 */
#include "zentor/server/address_manager/address_manager_stub.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/walltime.h"
#include "open_util/misc/protorpc_sender_op.h"
#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc.h"
#include "zentor/base/error.h"
#include "zentor/server/stub/protorpc_over_grpc_client_wrapper.h"

DEFINE_bool(zentor_address_manager_stub_use_grpc, true,
            "Start the address manager's peer stubs in grpc mode: calls go over grpc from the first one on.");

namespace tarvex::zentor::server {

namespace {

using stub::ProtoRpcOverGrpcClientWrapper;

// A service stub that holds its own channel, so that a call bound to it
// keeps a replaced gRPC client alive until the call is issued.
struct ChannelBoundService {
  // The service is built from the member, because 'c' has been moved from by then. This needs
  // 'channel' to stay declared before 'service': members are initialized in declaration order.
  explicit ChannelBoundService(net::ProtoRpcClient::Ptr c) : channel(std::move(c)), service(channel.get()) {}
  net::ProtoRpcClient::Ptr channel;
  AddressManagerRpcService_Stub service;
};

std::shared_ptr<AddressManagerRpcService> BindService(net::ProtoRpcClient::Ptr channel) {
  auto bound = std::make_shared<ChannelBoundService>(std::move(channel));
  // The aliasing constructor returns a pointer to the service that shares ownership of the whole
  // struct, so the channel lives as long as the last copy of the stub.
  return std::shared_ptr<AddressManagerRpcService>(bound, &bound->service);
}

// The unspecified IPv6 address, port 0: any local endpoint.
const net::TcpEndpoint& AnyLocalEndpoint() {
  // Allocated once and not deleted, so it remains usable by threads that still run while the
  // process exits.
  static const net::TcpEndpoint* const local = new net::TcpEndpoint(net::Ip6Address(std::string("::")), 0);
  return *local;
}

}  // namespace

const std::string& AddressManagerStub::ServiceName() {
  static const std::string* const name = new std::string(AddressManagerRpcService::descriptor()->full_name());
  return *name;
}

std::shared_ptr<AddressManagerStubInterface> AddressManagerStub::CreatePtr(
    std::shared_ptr<const net::TcpEndpoint> remote_endpt, std::shared_ptr<const Context> context) {
  return std::make_shared<AddressManagerStub>(std::move(remote_endpt), context);
}

AddressManagerStub::AddressManagerStub(std::shared_ptr<const net::TcpEndpoint> remote_endpt,
                                       const std::shared_ptr<const Context>& context)
    : protorpc_client_repository_(context->protorpc_client_repository), remote_endpt_(std::move(remote_endpt)) {
  CHECK(remote_endpt_);
  CHECK(protorpc_client_repository_);
  if (context->grpc_client_repository) {
    // The swap leaves the replaced stub in 'service'. That local is declared before the lock
    // guard, so it is destroyed after the lock is released, and a channel that goes with it is not
    // torn down under grpc_stub_lock_.
    std::function<void(const net::ProtoRpcClient::Ptr&)> reset_cb = [this](const net::ProtoRpcClient::Ptr& client) {
      std::shared_ptr<AddressManagerRpcService> service = BindService(client);
      std::lock_guard<std::mutex> l(grpc_stub_lock_);
      grpc_service_stub_.swap(service);
    };
    // The callback captures 'this', so it must be wrapped before the wrapper gets it; otherwise
    // the destructor could neither mute it nor wait for it.
    callback_muter_.Wrap(&reset_cb);
    CHECK(context->grpc_server_port > 0);
    protorpc_client_grpc_ = ProtoRpcOverGrpcClientWrapper::CreatePtr(
        std::move(reset_cb), remote_endpt_->ip(), context->grpc_client_repository,
        static_cast<uint16_t>(context->grpc_server_port), ServiceName(),
        ProtoRpcOverGrpcClientWrapper::kAddressManagerStub, FLAGS_zentor_address_manager_stub_use_grpc);
    CHECK(protorpc_client_grpc_);
  }
  // The destructor hands the client back with the same endpoint, service name and local endpoint;
  // change the arguments in both places.
  protorpc_client_ = protorpc_client_repository_->Allocate(*remote_endpt_, ServiceName(), AnyLocalEndpoint());
  service_stub_ = BindService(protorpc_client_);

  op_context_ = std::make_shared<misc::BaseOp::Context>();
  op_context_->closure_runner = protorpc_client_repository_->event_driver();
  op_context_->active_op_mutator = active_op_set_.FetchMutator();
  op_context_->retry_error = ErrorProto::kRetry;
  op_context_->mem_tracer_component = ServiceName();
  op_context_->clock = [] { return WallTime::ApproxNowUsecs(); };
}

AddressManagerStub::~AddressManagerStub() {
  // Muting and waiting come first: the wrapped callbacks use members that the following lines
  // destroy, and one still running could put a new stub into grpc_service_stub_ after its reset.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  active_op_set_.DestroyOps();
  protorpc_client_grpc_.reset();
  {
    std::lock_guard<std::mutex> l(grpc_stub_lock_);
    grpc_service_stub_.reset();
  }
  service_stub_.reset();
  if (protorpc_client_) {
    protorpc_client_repository_->Release(protorpc_client_, *remote_endpt_, ServiceName(), AnyLocalEndpoint());
  }
}

std::shared_ptr<AddressManagerRpcService> AddressManagerStub::GetStub() const {
  if (protorpc_client_grpc_ && protorpc_client_grpc_->RequiresGrpc()) {
    std::lock_guard<std::mutex> l(grpc_stub_lock_);
    CHECK(grpc_service_stub_) << "Grpc stub not available . Cannot communicate with server (kEncryptionRequired).";
    // The copy is made under the lock, because the client-change callback may swap the member at
    // the same time. The caller then holds its own reference.
    return grpc_service_stub_;
  }
  return service_stub_;
}

std::pair<ErrorProto::Type, std::string> AddressManagerStub::ProtoRpcErrorConverter(const net::ProtoRpc& rpc) const {
  if (protorpc_client_grpc_) {
    // May switch the wrapper's mode or reset its client.
    auto [type, detail] = protorpc_client_grpc_->ProtoRpcErrorConverter(&rpc);
    if (type == ErrorProto::kEncryptionRequired || type == ErrorProto::kAuthenticationError ||
        type == ErrorProto::kTransportError) {
      // With a wrapper, a peer that demands encryption looks like one that could not be reached:
      // kEncryptionRequired comes out as kTransportError with the wrapper's detail. Error types
      // outside these three drop that detail and are converted from the rpc again below.
      return {ErrorProto::kTransportError, std::move(detail)};
    }
  }
  return Error::ProtoRpcErrorConverter(&rpc);
}

template <typename Arg, typename Result>
void AddressManagerStub::Send(Method<Arg, Result> method, std::shared_ptr<const Arg> arg, DoneCb<Result> done) {
  using SenderOp = misc::ProtoRpcSenderOp<Arg, Result, ErrorProto::Type>;
  typename SenderOp::Params params;
  params.retry_runner = protorpc_client_repository_->event_driver();
  params.arg = std::move(arg);
  std::function<void(net::ProtoRpc*, const Arg*, Result*, google::protobuf::Closure*)> call =
      [service = GetStub(), method](net::ProtoRpc* rpc, const Arg* a, Result* r, google::protobuf::Closure* rpc_done) {
        (service.get()->*method)(rpc, a, r, rpc_done);
      };
  callback_muter_.Wrap(&call);
  params.send_fn = std::move(call);
  params.outcome_fn = [this](const net::ProtoRpc::Ptr& rpc) { return ProtoRpcErrorConverter(*rpc); };
  params.done_cb = std::move(done);
  auto op = std::make_shared<SenderOp>(op_context_, std::move(params));
  op->Start(nullptr, true, op);
}

void AddressManagerStub::FetchIpInfo(std::shared_ptr<const FetchIpInfoArg> arg, FetchIpInfoDoneCb done) {
  Send(&AddressManagerRpcService::FetchIpInfo, std::move(arg), std::move(done));
}

void AddressManagerStub::PushIpInfo(std::shared_ptr<const PushIpInfoArg> arg, PushIpInfoDoneCb done) {
  Send(&AddressManagerRpcService::PushIpInfo, std::move(arg), std::move(done));
}

void AddressManagerStub::Probe(std::shared_ptr<const ProbeArg> arg, ProbeDoneCb done) {
  Send(&AddressManagerRpcService::Probe, std::move(arg), std::move(done));
}

}  // namespace tarvex::zentor::server
