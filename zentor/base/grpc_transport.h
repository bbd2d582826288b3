// The coordination service's ProtoRpc-over-gRPC transports: each ProtoRpc
// request frame travels as arg_str of one unary call of
// ProtoRpcOverGrpcTransportService/Rpc and its response frame comes back as
// result_str. Framing, time-outs and retries stay in ProtoRpc; these only
// move bytes, apply the deadline and sort gRPC's outcome.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include <grpcpp/grpcpp.h>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_over_grpc_service.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/cq_tpool.h"

namespace tarvex::zentor {

// Client half, one per pooled ProtoRpc client (Utils::CreateGrpcClientRepository
// builds them). SendRequest may be called from any thread; done callbacks run
// once each on the transport's completion-queue thread, always with a null
// connection handle. Destroying the transport cancels the calls in flight
// and runs none of their done callbacks (ProtoRpc keeps its own deadlines).
// Built without credentials (TLS in force but unreadable files), it sends
// nothing: every call ends in kTransportError.
class ZentorGrpcClientTransport : public net::ProtoRpcClient::Transport {
 public:
  ZentorGrpcClientTransport(std::string server_address, int num_cq_threads,
                            const std::shared_ptr<grpc::ChannelCredentials>& credentials,
                            const grpc::ChannelArguments& args);
  ~ZentorGrpcClientTransport() override;

  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "GrpcServer: " + server_address_; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr request, int timeout_msecs,
                   bool enable_retry_on_connection_termination, net::ProtoRpcClient::DoneCb done_cb,
                   net::ProtoRpcClient::TraceCb trace, const std::string& service_name,
                   const std::string& method_name) override;

  // The latest sorted outcome (any thread, no lock): the server failed TLS
  // authentication; the failure named a certificate name mismatch.
  bool auth_failed() const { return auth_failed_.load(); }
  bool cn_mismatch() const { return cn_mismatch_.load(); }
  // Tests of the client wrapper set them without a server.
  void SetAuthFlagsForTesting(bool auth_failed, bool cn_mismatch) {
    auth_failed_ = auth_failed;
    cn_mismatch_ = cn_mismatch;
  }
  const std::string& server_address() const { return server_address_; }

  struct RpcContext {
    grpc::ClientContext client_context;
    util::net::grpclib::ProtoRpcOverGrpcTransportArg arg;
    std::unique_ptr<grpc::ClientAsyncResponseReader<util::net::grpclib::ProtoRpcOverGrpcTransportResult>>
        reader;
    util::net::grpclib::ProtoRpcOverGrpcTransportResult result;
    grpc::Status status;
  };

 private:
  void HandleGrpcResponse(RpcContext* context, bool ok, const net::ProtoRpcClient::DoneCb& done_cb);

  std::string server_address_;
  std::shared_ptr<thread::CqThreadPool> cq_tpool_;
  std::shared_ptr<grpc::Channel> channel_;
  std::unique_ptr<util::net::grpclib::ProtoRpcOverGrpcTransportService::Stub> stub_;
  std::unique_ptr<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>> rpc_context_map_;
  thread::CallbackMuter muter_;
  std::atomic<bool> auth_failed_{false};
  std::atomic<bool> cn_mismatch_{false};
};

// Server half over a gRPC server the caller builds (TLS server credentials,
// the service skeleton, a server completion queue polled by 'cq_tpool').
// Refuses callers the TLS layer did not authenticate (UNAUTHENTICATED) and
// hands every other request frame to the ProtoRpc server's handler. The
// handler and completions run on the pool's threads; the respond function
// may be called from any thread, and does nothing once the transport is
// being destroyed. Destruction answers the unanswered calls CANCELLED.
// The skeleton and the pool must outlive the transport.
class ProtoRpcOverGrpcServerTransport : public net::ProtoRpcServer::Transport {
 public:
  using GrpcService = util::net::grpclib::ProtoRpcOverGrpcTransportService::WithAsyncMethod_Rpc<
      util::net::grpclib::ProtoRpcOverGrpcTransportService::Service>;

  ProtoRpcOverGrpcServerTransport(std::shared_ptr<thread::ServerCqThreadPool> cq_tpool,
                                  GrpcService* grpc_service, int grpc_port);
  ~ProtoRpcOverGrpcServerTransport() override;

  bool IsLocalClient() override { return false; }
  // The port belongs to the gRPC server.
  uint16_t ListenPort() const override { return 0; }
  // Replaces the handler and starts one more chain of accepts; register
  // before the server takes calls.
  void RegisterRequestHandler(net::ProtoRpcServer::RequestHandler handler) override;

  struct RpcContext {
    RpcContext() : responder(&server_context) {}
    grpc::ServerContext server_context;
    util::net::grpclib::ProtoRpcOverGrpcTransportArg arg;
    util::net::grpclib::ProtoRpcOverGrpcTransportResult result;
    grpc::ServerAsyncResponseWriter<util::net::grpclib::ProtoRpcOverGrpcTransportResult> responder;
  };

 private:
  void ListenForNewRpc();
  void HandleRpc(const std::shared_ptr<RpcContext>& context);
  void SendResponse(const std::shared_ptr<RpcContext>& context, const grpc::Status& status,
                    ZeroCopyBuffer::Ptr response, std::function<void()> done_cb);

  std::shared_ptr<thread::ServerCqThreadPool> cq_tpool_;
  GrpcService* grpc_service_;
  const int grpc_port_;
  net::ProtoRpcServer::RequestHandler request_handler_;
  std::unique_ptr<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>> rpc_context_map_;
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::zentor
