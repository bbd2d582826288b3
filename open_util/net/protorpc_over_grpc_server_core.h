// The server half of a ProtoRpc-over-gRPC transport on one asynchronous
// unary service: accepts each call, refuses peers the TLS layer did not
// authenticate (UNAUTHENTICATED), optionally drops calls whose deadline has
// passed (--protorpc_over_grpc_drop_timed_out_requests), hands the request
// frame to the ProtoRpc server's handler and sends its response frame back.
// Shared by the zero-copy transport and the coordination service's grpclib
// transport; 'Frames' says how a frame goes into and out of their messages:
//   static ZeroCopyBuffer::Ptr TakeRequest(Request*);  // null: no frame
//   static void PutResponse(Response*, ZeroCopyBuffer* frame);  // null clears
//   static void Discard(Request*, Response*);  // what a context still owns
//
// Threads: the handler and every completion run on the pool's threads; the
// respond function may be called from any thread and does nothing once
// destruction has begun. Destruction answers the unanswered calls CANCELLED
// (it must not run on a pool thread). The service skeleton and the pool's
// server must outlive the transport.
#pragma once

#include <gflags/gflags_declare.h>
#include <glog/logging.h>
#include <grpc/support/time.h>
#include <grpcpp/grpcpp.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_util/net/protorpc_server.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/cq_tpool.h"
#include "open_util/thread/trigger.h"

DECLARE_bool(protorpc_over_grpc_drop_timed_out_requests);

namespace tarvex::net {

template <class GrpcServiceT, class Request, class Response, class Frames>
class GrpcServerTransportCore : public ProtoRpcServer::Transport {
 public:
  using GrpcService = GrpcServiceT;
  // Whether an authenticated caller may go on (for example: does its
  // certificate carry the name expected of its address). Runs on a pool
  // thread for every call.
  using PeerCheck = std::function<bool(const grpc::ServerContext&)>;

  GrpcServerTransportCore(std::shared_ptr<thread::ServerCqThreadPool> cq_tpool,
                          GrpcService* grpc_service, int grpc_port, int gc_threshold)
      : cq_tpool_(std::move(cq_tpool)),
        grpc_service_(grpc_service),
        grpc_port_(grpc_port),
        rpc_context_map_(
            std::make_unique<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>>(
                gc_threshold, false)) {
    CHECK(cq_tpool_);
    CHECK(grpc_service_);
  }

  ~GrpcServerTransportCore() override {
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
    std::vector<std::shared_ptr<RpcContext>> pending;
    for (auto it = rpc_context_map_->NewIterator(); !it->End(); it->Next()) {
      pending.push_back(*it->Value());
    }
    for (const auto& context : pending) {
      thread::Trigger trigger;
      RpcContext* raw = context.get();
      cq_tpool_->Execute(
          [raw](void* tag) {
            Frames::PutResponse(&raw->response, nullptr);
            raw->responder.FinishWithError(grpc::Status::CANCELLED, tag);
          },
          [&trigger](bool) { trigger.Invoke(1); });
      trigger.Wait(1);
    }
    if (!pending.empty()) {
      VLOG(2) << "Destroyed " << pending.size() << " contexts during destruction.";
    }
    rpc_context_map_->Clear();
    request_handler_ = nullptr;
    cq_tpool_.reset();
  }

  bool IsLocalClient() override { return false; }
  // The port belongs to the gRPC server.
  uint16_t ListenPort() const override { return 0; }
  // Set before the first RegisterRequestHandler; empty (the default): every
  // authenticated caller goes on.
  void set_peer_check(PeerCheck check) { peer_check_ = std::move(check); }
  // Replaces the handler and starts one more chain of accepts.
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override {
    request_handler_ = std::move(handler);
    ListenForNewRpc();
  }

  struct RpcContext {
    RpcContext() : responder(&server_context) {}
    ~RpcContext() { Frames::Discard(&request, &response); }
    grpc::ServerContext server_context;
    Request request;
    Response response;
    grpc::ServerAsyncResponseWriter<Response> responder;
  };

 private:
  void ListenForNewRpc() {
    VLOG(20) << "ListenForNewRpc";
    auto context = std::make_shared<RpcContext>();
    std::function<void(bool)> arrival = [this, context](bool ok) {
      if (!ok) {
        VLOG(2) << "Not requesting new rpcs as server is shutting down.";
        return;
      }
      ListenForNewRpc();
      // A call without deadline has an infinite one: never dropped.
      if (FLAGS_protorpc_over_grpc_drop_timed_out_requests &&
          gpr_time_cmp(gpr_convert_clock_type(context->server_context.raw_deadline(),
                                              GPR_CLOCK_MONOTONIC),
                       gpr_now(GPR_CLOCK_MONOTONIC)) < 0) {
        VLOG(5) << "Dropping request that already timed out.";
        SendResponse(context, grpc::Status(grpc::StatusCode::CANCELLED, ""), nullptr, nullptr);
        return;
      }
      HandleRpc(context);
    };
    muter_.Wrap(&arrival);
    RpcContext* raw = context.get();
    GrpcService* service = grpc_service_;
    grpc::ServerCompletionQueue* cq = cq_tpool_->server_cq_ptr();
    cq_tpool_->Execute(
        [raw, service, cq](void* tag) {
          CHECK(service);
          service->RequestRpc(&raw->server_context, &raw->request, &raw->responder, cq, cq, tag);
        },
        std::move(arrival));
  }

  void HandleRpc(const std::shared_ptr<RpcContext>& context) {
    VLOG(20) << "HandleRpc" << context.get();
    std::shared_ptr<const grpc::AuthContext> auth = context->server_context.auth_context();
    if (!auth || !auth->IsPeerAuthenticated()) {
      VLOG(2) << "Client is not authenticated";
      SendResponse(context,
                   grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                                "Unauthenticated client request recieved."),
                   nullptr, nullptr);
      return;
    }
    VLOG(2) << "Client is authenticated";
    if (peer_check_ && !peer_check_(context->server_context)) {
      SendResponse(context,
                   grpc::Status(grpc::StatusCode::UNAUTHENTICATED,
                                "Client certificate refused for its address."),
                   nullptr, nullptr);
      return;
    }
    ProtoRpcServer::ResponseSender respond = [this, context](ZeroCopyBuffer::Ptr frame,
                                                             std::function<void()> done) {
      SendResponse(context, grpc::Status::OK, std::move(frame), std::move(done));
      rpc_context_map_->Erase(context.get());
    };
    muter_.Wrap(&respond);
    CHECK(request_handler_);
    ZeroCopyBuffer::Ptr request = Frames::TakeRequest(&context->request);
    if (!request) {
      SendResponse(context,
                   grpc::Status(grpc::StatusCode::INVALID_ARGUMENT,
                                "Request came in without protorpc payload."),
                   nullptr, nullptr);
      return;
    }
    rpc_context_map_->Insert(context.get(), context);
    std::shared_ptr<const TcpConnectionHandle> connection;
    const std::string peer = context->server_context.peer();
    if (peer.rfind("ipv4:", 0) == 0 || peer.rfind("ipv6:", 0) == 0) {
      auto remote = TcpEndpoint::Create(peer.substr(5));
      auto local = TcpEndpoint::Create("127.0.0.1:" + std::to_string(grpc_port_));
      if (remote && local) connection = std::make_shared<const TcpConnectionHandle>(0, local, remote);
    }
    request_handler_(std::move(request), std::move(connection), std::move(respond), nullptr);
  }

  // The frame (may be null) lives until the response is written.
  void SendResponse(const std::shared_ptr<RpcContext>& context, const grpc::Status& status,
                    ZeroCopyBuffer::Ptr frame, std::function<void()> done_cb) {
    ZeroCopyBuffer* frame_ptr = frame.get();
    std::function<void(bool)> written = [context, frame = std::move(frame),
                                         done_cb = std::move(done_cb)](bool ok) {
      VLOG(20) << "Response written to client: " << context.get();
      if (!ok) LOG(INFO) << "Error writing response to client.";
      if (done_cb) done_cb();
    };
    muter_.Wrap(&written);
    RpcContext* raw = context.get();
    cq_tpool_->Execute(
        [raw, frame_ptr, status](void* tag) {
          Frames::PutResponse(&raw->response, frame_ptr);
          if (status.ok()) {
            raw->responder.Finish(raw->response, status, tag);
          } else {
            raw->responder.FinishWithError(status, tag);
          }
        },
        std::move(written));
  }

  std::shared_ptr<thread::ServerCqThreadPool> cq_tpool_;
  GrpcService* grpc_service_;
  const int grpc_port_;
  ProtoRpcServer::RequestHandler request_handler_;
  PeerCheck peer_check_;
  std::unique_ptr<thread::ConcurrentHashMap<void*, std::shared_ptr<RpcContext>>> rpc_context_map_;
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::net
