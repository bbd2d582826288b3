// ProtoRpc over gRPC: a client transport that carries each request frame in
// one unary call of the zero-copy service over mutual TLS, and a server
// transport that serves that method and hands frames to the ProtoRpc server.
// Both replace their whole gRPC machinery when the certificates change.
#pragma once

#include <gflags/gflags.h>

#include <memory>
#include <optional>
#include <string>

#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_over_grpc_server_core.h"
#include "open_util/net/protorpc_over_grpc_service.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/tls_transport_interface.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/cq_tpool.h"
#include "open_util/thread/spin_lock.h"

DECLARE_string(protorpc_over_grpc_cn_mismatch_errors);
DECLARE_string(protorpc_over_grpc_handshake_failed_errors);
DECLARE_bool(grpc_transport_enable_keepalives);
DECLARE_bool(protorpc_over_grpc_drop_timed_out_requests);
DECLARE_int64(protorpc_over_grpc_server_shutdown_deadline_msecs);
DECLARE_int32(concurrent_hash_map_default_GC_threshold);

namespace tarvex::net {

// What a finished unary call of a ProtoRpc-over-gRPC client means for the
// ProtoRpc layer: the status and text its done callback gets, and what the
// call says about the server's TLS authentication. Shared by every gRPC
// client transport of the tree.
struct GrpcCallOutcome {
  ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
  std::string error;
  // True: the server failed TLS authentication (UNAUTHENTICATED, or a
  // failure sorted as one); false: the call succeeded; unset: no news.
  std::optional<bool> auth_failed;
  // Set for a failure sorted against the error lists: whether its debug
  // text names a certificate name mismatch.
  std::optional<bool> cn_mismatch;
};

// Verbosity of the lines SortGrpcCallOutcome writes (the sorted-failure
// line is INFO).
struct GrpcCallLogLevels {
  int queue_error = 3;
  int status = 2;
  int unauthenticated = 1;
};

// 'ok' is the completion queue's flag for the call; 'context' the call's
// client context (its debug text and authentication context are read).
// Sorts failures by --protorpc_over_grpc_cn_mismatch_errors and
// --protorpc_over_grpc_handshake_failed_errors (each must list one text).
GrpcCallOutcome SortGrpcCallOutcome(bool ok, const grpc::Status& status,
                                    grpc::ClientContext* context,
                                    const GrpcCallLogLevels& levels = GrpcCallLogLevels());

class ProtoRpcOverGrpcClientTransportInl : public ProtoRpcClient::Transport {
 public:
  ProtoRpcOverGrpcClientTransportInl(std::string server_address, int num_threads,
                                     const std::shared_ptr<grpc::ChannelCredentials>& credentials,
                                     const grpc::ChannelArguments& args);
  // Cancels the calls in flight; each ends with "Context destruction".
  ~ProtoRpcOverGrpcClientTransportInl() override;

  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override { return "GrpcServer: " + server_address_; }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                   bool enable_retry_on_connection_termination, ProtoRpcClient::DoneCb done_cb,
                   ProtoRpcClient::TraceCb trace, const std::string& service_name,
                   const std::string& method_name) override;

  struct RpcContext {
    ~RpcContext();
    grpc::ClientContext client_context;
    ZeroCopyBuffer::Ptr request_frame;
    ProtoRpcOverGrpcTransportPayload request;
    std::unique_ptr<grpc::ClientAsyncResponseReader<ProtoRpcOverGrpcTransportPayload>> reader;
    ProtoRpcOverGrpcTransportPayload response;
    grpc::Status status;
    ProtoRpcClient::DoneCb done_cb;
    bool handed_over = false;
  };

 private:
  void HandleGrpcResponse(const std::shared_ptr<RpcContext>& context, bool ok,
                          const ProtoRpcClient::DoneCb& done_cb);

  const std::string server_address_;
  std::shared_ptr<thread::CqThreadPool> cq_tpool_;
  std::shared_ptr<grpc::Channel> channel_;
  std::shared_ptr<ProtoRpcOverGrpcZeroCopyService::Stub> stub_;
  std::unique_ptr<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>> calls_;
  thread::CallbackMuter muter_;
};

class ProtoRpcOverGrpcClientTransport : public ProtoRpcClient::Transport,
                                        public TLSTransportInterface {
 public:
  // server_address: "host:port" of the gRPC TLS port.
  ProtoRpcOverGrpcClientTransport(std::string server_address, TrustChainPtr trust_chain);
  ~ProtoRpcOverGrpcClientTransport() override;

  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override {
    return "GRPC Client Transport to: " + server_address_;
  }
  bool IsTransportSecure(const std::string&, const std::string&) const override { return true; }
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                   bool enable_retry_on_connection_termination, ProtoRpcClient::DoneCb done_cb,
                   ProtoRpcClient::TraceCb trace, const std::string& service_name,
                   const std::string& method_name) override;
  // Calls in flight end with kTransportError "Context destruction"; later
  // calls use the new certificates.
  void ReloadCerts(TrustChainPtr trust_chain) override;

 private:
  const std::string server_address_;
  std::shared_ptr<ProtoRpcOverGrpcClientTransportInl> inl_;
  thread::SpinLock lock_;
};

// Frames of the zero-copy service: the message holds the frame's address.
struct ZeroCopyGrpcFrames {
  static ZeroCopyBuffer::Ptr TakeRequest(ProtoRpcOverGrpcTransportPayload* request);
  static void PutResponse(ProtoRpcOverGrpcTransportPayload* response, ZeroCopyBuffer* frame);
  static void Discard(ProtoRpcOverGrpcTransportPayload* request,
                      ProtoRpcOverGrpcTransportPayload* response);
};

class ProtoRpcOverGrpcServerTransportInl
    : public GrpcServerTransportCore<
          ProtoRpcOverGrpcZeroCopyService::WithAsyncMethod_Rpc<ProtoRpcOverGrpcZeroCopyService::Service>,
          ProtoRpcOverGrpcTransportPayload, ProtoRpcOverGrpcTransportPayload, ZeroCopyGrpcFrames> {
 public:
  // Each registration keeps one request for a new call pending; destruction
  // finishes the calls the handler has not answered with CANCELLED.
  ProtoRpcOverGrpcServerTransportInl(std::shared_ptr<thread::ServerCqThreadPool> cq_tpool,
                                     GrpcService* grpc_service, int port)
      : GrpcServerTransportCore(std::move(cq_tpool), grpc_service, port,
                                FLAGS_concurrent_hash_map_default_GC_threshold) {}
};

class ProtoRpcOverGrpcServerTransport : public ProtoRpcServer::Transport,
                                        public TLSTransportInterface {
 public:
  // Listens on every address of 'port' (0 picks one: see bound_port()).
  ProtoRpcOverGrpcServerTransport(int port, int num_threads, TrustChainPtr trust_chain);
  ~ProtoRpcOverGrpcServerTransport() override;

  bool IsLocalClient() override { return false; }
  // 0: the ProtoRpc server lists no port for this transport.
  uint16_t ListenPort() const override { return 0; }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override;
  // Rebuilds the server with the new certificates on the same port.
  void ReloadCerts(TrustChainPtr trust_chain) override;
  void ShutdownServer();
  int bound_port() const { return port_; }

 private:
  void ReloadCertsInl(const TrustChainPtr& trust_chain);

  int port_;
  const int num_threads_;
  std::shared_ptr<thread::ServerCqThreadPool> cq_tpool_;
  std::shared_ptr<grpc::ServerBuilder> builder_;
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<
      ProtoRpcOverGrpcZeroCopyService::WithAsyncMethod_Rpc<ProtoRpcOverGrpcZeroCopyService::Service>>
      service_;
  std::shared_ptr<ProtoRpcOverGrpcServerTransportInl> inl_;
  ProtoRpcServer::RequestHandler request_handler_;
  thread::SpinLock lock_;
};

// The gRPC members of the SunRPC transport's TLS seam.
ProtoRpcTlsHooks::Transports GrpcTlsTransports();
// Puts only these transports into the seam (with the TLS selection of
// protorpc_over_grpc_util): every port that moves to TLS uses gRPC on its
// gRPC port. InstallTlsTransports (tls_transport_install.h) adds ours.
void InstallGrpcTlsTransports();

}  // namespace tarvex::net
