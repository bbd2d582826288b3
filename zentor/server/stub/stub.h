// The client end of the coordination service for one server endpoint (or
// for the in-process server when the endpoint is null): it owns the RPC
// clients that reach the server, picks the transport afresh for every call
// and sends each of the 29 RpcService calls as one ProtoRpc sender
// operation whose outcome reaches the caller as (error type, detail,
// result). It never retries, caches or tracks sessions: that is the
// coordination client's business.
//
// Threads: any thread may call the methods; the done callbacks run on the
// event driver of the context's client repository. KeepAlive goes over a
// connection of its own, so a held keep-alive never waits behind other
// calls (nor they behind it) at the server's per-connection limit. Calls
// that change the server's state are never re-sent by the RPC layer after
// a connection loss; the ProtoRpc call id lets a server answer a duplicate.
//
// Destruction mutes the stub's callbacks, waits for running ones and
// destroys the operations not yet finished: their done callbacks are not
// called. A call in flight keeps the service stub (and its RPC client) it
// was sent on until its done callback has run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/stub/grpc_client_switch.h"
#include "zentor/server/stub/stub_methods.h"
#include "zentor/server/stub/zentor.pb.h"

DECLARE_int64(zentor_session_timeout_ms);
DECLARE_int32(zentor_stub_rpc_timeout_override_ms);
DECLARE_int32(zentor_stub_rpc_simulated_timeout_percentage);
DECLARE_bool(zentor_stub_use_grpc);

// The declaration of one call, with 'virt' before it and 'tail' after it.
// KeepAlive's 'timeout_msecs' must fit in 32 bits; its hold time travels in
// the argument.
#define ZENTOR_STUB_CALL_READ(name, virt, tail) \
  virt void name(std::shared_ptr<const name##Arg> arg, DoneCb<name##Result> done) tail;
#define ZENTOR_STUB_CALL_MUTATING(name, virt, tail) ZENTOR_STUB_CALL_READ(name, virt, tail)
#define ZENTOR_STUB_CALL_KEEPALIVE(name, virt, tail)                                  \
  virt void name(std::shared_ptr<const name##Arg> arg, int64_t timeout_msecs, \
                 DoneCb<name##Result> done) tail;
#define ZENTOR_STUB_DECLARE_PURE(name, kind) ZENTOR_STUB_CALL_##kind(name, virtual, = 0)
#define ZENTOR_STUB_DECLARE_OVERRIDE(name, kind) ZENTOR_STUB_CALL_##kind(name, , override)

namespace tarvex::zentor::server::stub {

class StubInterface : public std::enable_shared_from_this<StubInterface> {
 public:
  template <typename Result>
  using DoneCb = std::function<void(ErrorProto::Type, std::shared_ptr<std::string>,
                                    std::shared_ptr<Result>)>;

  virtual ~StubInterface() = default;

  // Null for the in-process server.
  virtual net::TcpEndpoint::PtrConst remote_endpoint() const = 0;

  ZENTOR_STUB_METHODS(ZENTOR_STUB_DECLARE_PURE)

  // True once the gRPC switch has handled an authentication error.
  virtual bool HadAuthError() const = 0;
};

class Stub : public StubInterface {
 public:
  using Ptr = std::shared_ptr<Stub>;

  // Made once by the client and shared by all its stubs; read-only here.
  struct Context {
    // SunRPC clients; its event driver runs the stubs' operations.
    std::shared_ptr<net::ProtoRpcClientRepository> client_repository;
    // gRPC clients, for the switch of remote stubs.
    std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository;
    // The operations' clock (microseconds).
    std::function<int64_t()> now_usecs_getter;
    // A server's gRPC port from its ProtoRpc port; 0 when unknown.
    std::function<uint16_t(uint16_t)> grpc_port_getter;
    // Makes the transport switch of a remote stub. Without one, remote
    // stubs speak SunRPC only.
    GrpcClientSwitch::Creator grpc_client_switch_creator;
  };

  static Ptr CreatePtr(net::TcpEndpoint::PtrConst remote_endpt, std::shared_ptr<Context> context);
  ~Stub() override;

  net::TcpEndpoint::PtrConst remote_endpoint() const override;

  ZENTOR_STUB_METHODS(ZENTOR_STUB_DECLARE_OVERRIDE)

  bool HadAuthError() const override;

  // The service stub of the next call (gRPC when the switch requires it).
  std::shared_ptr<RpcService> GetStub() const;
  std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc* rpc) const;
  // "sending rpc<name> to <endpoint>" at verbose level 3.
  void LogRpc(const std::string& name) const;
  // Fatal unless the notification has a non-negative id and exactly one kind.
  static void SanityCheckNotification(const ClientNotification& notification);

 protected:
  Stub(net::TcpEndpoint::PtrConst remote_endpt, const std::shared_ptr<Context>& context);

 private:
  template <typename Arg, typename Result>
  using Method = void (RpcService::*)(google::protobuf::RpcController*, const Arg*, Result*,
                                      google::protobuf::Closure*);

  template <typename Arg, typename Result>
  void Send(const std::shared_ptr<RpcService>& service, Method<Arg, Result> method,
            std::shared_ptr<const Arg> arg, DoneCb<Result> done, int32_t timeout_msecs,
            bool mutating);
  // -1, the override flag, then the simulated time-out.
  static int32_t CallTimeoutMsecs();
  static void MaybeSetTestingTimeout(int32_t* timeout_msecs);
  // The local endpoint of the SunRPC clients.
  static const net::TcpEndpoint& LocalEndpoint();

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<net::ProtoRpcClientRepository> client_repository_;
  net::TcpEndpoint::PtrConst remote_endpt_;
  std::shared_ptr<thread::EventDriver> event_driver_;
  net::ProtoRpcClient::Ptr protorpc_client_;
  std::shared_ptr<RpcService> service_stub_;
  // KeepAlive's own client (its own connection) in the remote case.
  net::ProtoRpcClient::Ptr keepalive_client_;
  std::shared_ptr<RpcService> keepalive_service_stub_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  std::unique_ptr<GrpcClientSwitch> protorpc_client_grpc_;
  mutable std::mutex grpc_lock_;
  std::shared_ptr<RpcService> grpc_service_stub_;
};

}  // namespace tarvex::zentor::server::stub

#undef ZENTOR_STUB_DECLARE_OVERRIDE
#undef ZENTOR_STUB_DECLARE_PURE
#undef ZENTOR_STUB_CALL_KEEPALIVE
#undef ZENTOR_STUB_CALL_MUTATING
#undef ZENTOR_STUB_CALL_READ
