// The two gRPC services that carry ProtoRpc frames in unary calls: the
// zero-copy service, whose message bodies are the frames themselves, and the
// coordination service's grpclib service, which copies the frame into a
// bytes field. Written out by hand in the shape the gRPC code generator
// gives, so that the zero-copy message can have its own serialisation.
#pragma once

#include <grpcpp/grpcpp.h>
#include <grpcpp/impl/codegen/async_unary_call.h>
#include <grpcpp/impl/codegen/client_unary_call.h>
#include <grpcpp/impl/codegen/method_handler.h>
#include <grpcpp/impl/codegen/proto_utils.h>
#include <grpcpp/impl/codegen/rpc_method.h>
#include <grpcpp/impl/codegen/rpc_service_method.h>
#include <grpcpp/impl/codegen/service_type.h>
#include <grpcpp/impl/codegen/stub_options.h>

#include <cstdlib>
#include <memory>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc_over_grpc_transport.pb.h"
#include "zentor/base/grpc_transport.pb.h"

namespace grpc {

// The body of a ProtoRpcOverGrpcTransportPayload is the frame its address
// names: slices into the frame's pages out, slices of the received body in.
template <>
class SerializationTraits<tarvex::net::ProtoRpcOverGrpcTransportPayload, void> {
 public:
  static Status Serialize(const tarvex::net::ProtoRpcOverGrpcTransportPayload& msg,
                          ByteBuffer* bb, bool* own_buffer) {
    *own_buffer = true;
    reinterpret_cast<const tarvex::ZeroCopyBuffer*>(msg.payload_zcbuf_ptr())
        ->PopulateGrpcByteBuffer(bb);
    return Status::OK;
  }
  // The new buffer has its owner (the message) before it is filled.
  static Status Deserialize(ByteBuffer* buffer, tarvex::net::ProtoRpcOverGrpcTransportPayload* msg) {
    auto* zcbuf = new tarvex::ZeroCopyBuffer(0);
    msg->set_payload_zcbuf_ptr(reinterpret_cast<uint64_t>(zcbuf));
    Status status = zcbuf->Reset(*buffer);
    buffer->Clear();
    return status;
  }
};

}  // namespace grpc

namespace tarvex::net {

namespace internal {

// One service with the one unary method Rpc at 'Path'.
template <typename Request, typename Response, const char* Path>
class UnaryRpcService {
 public:
  class Stub {
   public:
    explicit Stub(const std::shared_ptr<grpc::ChannelInterface>& channel)
        : channel_(channel),
          rpcmethod_Rpc_(Path, grpc::internal::RpcMethod::NORMAL_RPC, channel) {}

    grpc::Status Rpc(grpc::ClientContext* context, const Request& request, Response* response) {
      return grpc::internal::BlockingUnaryCall<Request, Response, Request, Response>(
          channel_.get(), rpcmethod_Rpc_, context, request, response);
    }
    // Starts at once; the reader lives in the call's memory.
    grpc::ClientAsyncResponseReader<Response>* AsyncRpcRaw(grpc::ClientContext* context,
                                                           const Request& request,
                                                           grpc::CompletionQueue* cq) {
      auto* reader = PrepareAsyncRpcRaw(context, request, cq);
      reader->StartCall();
      return reader;
    }
    grpc::ClientAsyncResponseReader<Response>* PrepareAsyncRpcRaw(grpc::ClientContext* context,
                                                                  const Request& request,
                                                                  grpc::CompletionQueue* cq) {
      return grpc::internal::ClientAsyncResponseReaderHelper::Create<Response, Request, Response,
                                                                      Request>(
          channel_.get(), cq, rpcmethod_Rpc_, context, request);
    }

   private:
    std::shared_ptr<grpc::ChannelInterface> channel_;
    const grpc::internal::RpcMethod rpcmethod_Rpc_;
  };

  static std::unique_ptr<Stub> NewStub(const std::shared_ptr<grpc::ChannelInterface>& channel,
                                       const grpc::StubOptions& options = grpc::StubOptions()) {
    return std::make_unique<Stub>(channel);
  }

  class Service : public grpc::Service {
   public:
    Service() {
      AddMethod(new grpc::internal::RpcServiceMethod(
          Path, grpc::internal::RpcMethod::NORMAL_RPC,
          new grpc::internal::RpcMethodHandler<Service, Request, Response, Request, Response>(
              [](Service* service, grpc::ServerContext* ctx, const Request* req, Response* resp) {
                return service->Rpc(ctx, req, resp);
              },
              this)));
    }
    virtual grpc::Status Rpc(grpc::ServerContext* context, const Request* request,
                             Response* response) {
      return grpc::Status(grpc::StatusCode::UNIMPLEMENTED, "");
    }
  };

  template <class BaseClass>
  class WithAsyncMethod_Rpc : public BaseClass {
   public:
    WithAsyncMethod_Rpc() { grpc::Service::MarkMethodAsync(0); }
    // Served asynchronously only.
    grpc::Status Rpc(grpc::ServerContext*, const Request*, Response*) override { abort(); }
    void RequestRpc(grpc::ServerContext* context, Request* request,
                    grpc::ServerAsyncResponseWriter<Response>* response,
                    grpc::CompletionQueue* new_call_cq, grpc::ServerCompletionQueue* notification_cq,
                    void* tag) {
      grpc::Service::RequestAsyncUnary(0, context, request, response, new_call_cq,
                                       notification_cq, tag);
    }
  };
};

inline constexpr char kZeroCopyRpcPath[] = "/tarvex.net.ProtoRpcOverGrpcZeroCopyService/Rpc";
inline constexpr char kGrpclibRpcPath[] =
    "/tarvex.util.net.grpclib.ProtoRpcOverGrpcTransportService/Rpc";

}  // namespace internal

class ProtoRpcOverGrpcZeroCopyService
    : public internal::UnaryRpcService<ProtoRpcOverGrpcTransportPayload,
                                       ProtoRpcOverGrpcTransportPayload,
                                       internal::kZeroCopyRpcPath> {};

}  // namespace tarvex::net

namespace tarvex::util::net::grpclib {

class ProtoRpcOverGrpcTransportService
    : public tarvex::net::internal::UnaryRpcService<ProtoRpcOverGrpcTransportArg,
                                                    ProtoRpcOverGrpcTransportResult,
                                                    tarvex::net::internal::kGrpclibRpcPath> {};

}  // namespace tarvex::util::net::grpclib
