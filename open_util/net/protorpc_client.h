// Client side of ProtoRpc: a protobuf RpcChannel that frames each call,
// hands it to a transport and decodes the response.
#pragma once

#include <google/protobuf/service.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "open_util/base/encryption_pair.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_encryption_slicer.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"

DECLARE_bool(protorpc_client_allow_missing_required_fields_in_arg);

namespace tarvex::net {

// A forward declaration is enough here, since the header uses the handle just as a shared_ptr
// argument.
class TcpConnectionHandle;

// Being a protobuf RpcChannel, it can be given to a generated service stub, whose calls then
// arrive in CallMethod.
class ProtoRpcClient : public google::protobuf::RpcChannel {
 public:
  using Ptr = std::shared_ptr<ProtoRpcClient>;
  using DoneCb = std::function<void(ProtoRpcStatus::Type status, const std::string& error,
                                    std::shared_ptr<const TcpConnectionHandle> connection,
                                    ZeroCopyBuffer::Ptr response)>;
  using TraceCb = std::function<void(const char*)>;

  // SendRequest returns nothing, so the outcome of a call, failure included, comes back through
  // the status and error given to `done`.
  class Transport {
   public:
    using Ptr = std::shared_ptr<Transport>;
    virtual ~Transport() = default;
    virtual bool IsLocalServer() = 0;
    virtual std::string ServerDescription() const = 0;
    // Asked with a service and a method name, so an implementation can answer differently for each
    // method.
    virtual bool IsTransportSecure(const std::string& service_name,
                                   const std::string& method_name) const = 0;
    // The transport that does the sending: one that wraps another (the
    // fault layers of tests) answers with the wrapped one's.
    virtual Transport* Innermost() { return this; }
    // Delivers the frame; calls `done` exactly once.
    virtual void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs,
                             bool retry_on_connection_termination, DoneCb done, TraceCb trace,
                             const std::string& service_name, const std::string& method_name) = 0;
  };

  using EncryptionPairProvider = std::function<std::shared_ptr<EncryptionPair>()>;
  using TokenCb = std::function<void(std::string token)>;
  using TokenProvider = std::function<void(TokenCb)>;

  // Only the transport is required. cluster_id and constituent_id have the same type and stand on
  // either side of the runner, so swapping them still compiles; the members below are declared in
  // the other order.
  explicit ProtoRpcClient(Transport::Ptr transport, int64_t incarnation_id = -1,
                          int64_t cluster_id = -1,
                          std::shared_ptr<thread::ClosureRunner> runner = nullptr,
                          int64_t constituent_id = -1,
                          EncryptionPairProvider encryption_pair_provider = nullptr,
                          TokenProvider token_provider = nullptr);
  ~ProtoRpcClient() override;

  // The arguments are raw pointers, so the caller keeps the controller and the response alive
  // until `done` has run.
  void CallMethod(const google::protobuf::MethodDescriptor* method,
                  google::protobuf::RpcController* controller,
                  const google::protobuf::Message* request, google::protobuf::Message* response,
                  google::protobuf::Closure* done) override;

  // Returns a shared owner, so the transport can outlive this client.
  Transport::Ptr GetTransport() const { return transport_; }
  int64_t incarnation_id() const { return incarnation_id_; }
  // Returns a bare pointer without a share in ownership: don't keep it beyond the life of the
  // client.
  ProtoRPCEncryptionSlicer* slicer() const { return slicer_.get(); }

 private:
  // The steps below get the call as an argument, and no member holds a current call, so one client
  // can have several under way.
  void MaybeSetupAuthentication(const ProtoRpc::Ptr& call);
  void MaybeSetupCompressionAndEncrytption(const ProtoRpc::Ptr& call);
  void TransformBody(const ProtoRpc::Ptr& call);
  void SendRequest(const ProtoRpc::Ptr& call);
  // After the call, the parameters are those of Transport::DoneCb in the same order, so binding
  // the call gives a callback that fits Transport::SendRequest.
  void HandleResponse(const ProtoRpc::Ptr& call, ProtoRpcStatus::Type status,
                      const std::string& error, std::shared_ptr<const TcpConnectionHandle> conn,
                      ZeroCopyBuffer::Ptr response);
  void ExtractResponseProtoAndPayload(const ProtoRpc::Ptr& call, ZeroCopyBuffer::Ptr body,
                                      bool transformed);
  void ExtractResponseProtoAndPayloadAfterDecryption(const ProtoRpc::Ptr& call,
                                                     ZeroCopyBuffer::Ptr body, bool transformed);
  void MarkCompleted(const ProtoRpc::Ptr& call);
  void LogBinary(const ProtoRpc::Ptr& call, bool with_result);

  thread::CallbackMuter muter_;
  Transport::Ptr transport_;
  int64_t incarnation_id_;
  const int64_t constituent_id_;
  const int64_t cluster_id_;
  std::shared_ptr<thread::ClosureRunner> runner_;
  EncryptionPairProvider encryption_pair_provider_;
  // Hands over its token through a callback, so it may answer later, whereas
  // encryption_pair_provider_ has to return its result directly.
  TokenProvider token_provider_;
  std::shared_ptr<ProtoRPCEncryptionSlicer> slicer_;

  // Static, so all clients in the process draw on one counter; atomic, so threads can do so
  // without a lock.
  static std::atomic<int64_t> request_id_generator_;
};

}  // namespace tarvex::net
