// The client end of PaxosRpcService towards one peer endpoint: every Paxos
// RPC a node sends (the proposer's Prepare, Accept, MarkChosen and
// GarbageCollect, the catch-up puller's PullChosenInstance) goes through a
// stub. It hides the transport (SunRPC, or gRPC through the coordination
// service's client wrapper), sends each call once as a ProtoRpc sender
// operation and reports (tag, Paxos error type, detail, result[, payload])
// to the caller exactly once. It never retries: that is the caller's
// business.
//
// A reply that breaks the protocol fails the call, never the process: an
// application error that is not a Paxos type, a kPreempted or successful
// reply without its full result, a Prepare value without its proposal or
// with an unreadable header, and a PullChosenInstance result whose lists
// do not match its payload reach the caller as kTransportError with a
// detail, and are logged.
//
// Threads: the calls may be made from any thread; the callbacks run on the
// event driver of the context's client repository (callers re-post them to
// their own runner). Destruction mutes the stub, waits for its callbacks
// running on other threads and destroys the operations still running:
// their callbacks are never called.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "zentor/server/paxos/base/paxos.pb.h"

DECLARE_bool(zentor_paxos_stub_use_grpc);

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server::stub {
class ProtoRpcOverGrpcClientWrapper;
}

namespace tarvex::zentor::server_paxos::stub {

// Shared by all stubs of a node; built by the Paxos controller, read-only
// here.
struct StubContext {
  // SunRPC clients; its event driver runs the stubs' operations.
  std::shared_ptr<net::ProtoRpcClientRepository> client_repository;
  // gRPC clients for the client wrapper; empty: SunRPC only.
  std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository;
  // The peers' gRPC port; positive when grpc_client_repository is set.
  int32_t grpc_server_port = 0;
  // The operations' clock, microseconds.
  std::function<int64_t()> clock_fn;
};

class StubInterface : public std::enable_shared_from_this<StubInterface> {
 public:
  using Type = PaxosErrorProto_Type;
  using Detail = std::shared_ptr<std::string>;
  using Payload = std::shared_ptr<const ZeroCopyBuffer>;
  using PrepareCb = std::function<void(int64_t, Type, Detail, std::shared_ptr<PrepareResult>, Payload)>;
  using AcceptCb = std::function<void(int64_t, Type, Detail, std::shared_ptr<AcceptResult>)>;
  using MarkChosenCb = std::function<void(int64_t, Type, Detail, std::shared_ptr<MarkChosenResult>)>;
  using GarbageCollectCb = std::function<void(Type, Detail, std::shared_ptr<GarbageCollectResult>)>;
  using PullChosenInstanceCb =
      std::function<void(Type, Detail, std::shared_ptr<PullChosenInstanceResult>, Payload)>;

  virtual ~StubInterface() = default;

  // The tag comes back unchanged as the callback's first argument. The
  // result is always present (meaningful with kNoError); detail and
  // payload are null when there is none.
  virtual void Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) = 0;
  // 'value' is the encoded Paxos value, sent as the request payload.
  virtual void Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value, AcceptCb done) = 0;
  virtual void MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg, MarkChosenCb done) = 0;
  virtual void GarbageCollect(std::shared_ptr<const GarbageCollectArg> arg, GarbageCollectCb done) = 0;
  virtual void PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg,
                                  PullChosenInstanceCb done) = 0;
  // The endpoint in use, as text.
  virtual std::string remote_endpoint() const = 0;
};

class Stub : public StubInterface {
 public:
  using Ptr = std::shared_ptr<Stub>;
  using Context = StubContext;

  // The only way to make a stub. 'remote_endpt' must be set; with a gRPC
  // repository the context's gRPC port must be positive.
  static std::shared_ptr<StubInterface> CreatePtr(net::TcpEndpoint::PtrConst remote_endpt,
                                                  std::shared_ptr<Context> context);
  ~Stub() override;

  void Prepare(int64_t tag, std::shared_ptr<const PrepareArg> arg, PrepareCb done) override;
  void Accept(int64_t tag, std::shared_ptr<const AcceptArg> arg, Payload value, AcceptCb done) override;
  void MarkChosen(int64_t tag, std::shared_ptr<const MarkChosenArg> arg, MarkChosenCb done) override;
  void GarbageCollect(std::shared_ptr<const GarbageCollectArg> arg, GarbageCollectCb done) override;
  void PullChosenInstance(std::shared_ptr<const PullChosenInstanceArg> arg,
                          PullChosenInstanceCb done) override;
  std::string remote_endpoint() const override;

  // The service stub of the next RPC: gRPC when the wrapper requires it.
  std::shared_ptr<PaxosRpcService> GetStub() const;
  // The Paxos type and detail of a finished RPC, the reply's shape
  // included (see above).
  std::pair<Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc& rpc) const;

  // The time-out of a call other than GarbageCollect: -1 (the schema's),
  // the override flag, then the simulated time-out.
  static int32_t CallTimeoutMsecs();
  // Why a reply of 'type' breaks the protocol; empty when it does not.
  static std::string MalformedReply(const net::ProtoRpc& rpc, Type type);

 protected:
  Stub(net::TcpEndpoint::PtrConst remote_endpt, const std::shared_ptr<Context>& context);

 private:
  template <typename Arg, typename Result>
  using Method = void (PaxosRpcService::*)(google::protobuf::RpcController*, const Arg*, Result*,
                                           google::protobuf::Closure*);
  template <typename Result>
  using ReportCb = std::function<void(Type, Detail, std::shared_ptr<Result>, Payload)>;

  template <typename Arg, typename Result>
  void Send(const char* name, Method<Arg, Result> method, std::shared_ptr<const Arg> arg, Payload request_payload,
            int32_t timeout_msecs, ReportCb<Result> done);

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<net::ProtoRpcClientRepository> client_repository_;
  const net::TcpEndpoint::PtrConst remote_endpt_;
  std::shared_ptr<thread::EventDriver> event_driver_;
  net::ProtoRpcClient::Ptr protorpc_client_;
  std::shared_ptr<PaxosRpcService> service_stub_;
  std::unique_ptr<server::stub::ProtoRpcOverGrpcClientWrapper> protorpc_client_grpc_;
  // Replaced by the wrapper's client-change callback on its own thread.
  mutable std::mutex grpc_lock_;
  std::shared_ptr<PaxosRpcService> grpc_service_stub_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
};

}  // namespace tarvex::zentor::server_paxos::stub
