// The client end of AddressManagerRpcService towards one coordination
// server: FetchIpInfo, PushIpInfo and Probe, each sent once as a ProtoRpc
// sender operation over SunRPC or, through the coordination service's
// gRPC client wrapper, over gRPC. The address manager keeps one stub per
// peer endpoint in its StubCache and never retries through the stub: a
// retry, or another peer, is the caller's decision.
//
// Threads: the calls may be made from any thread and return at once. The
// done callback runs at most once, on the event driver of the context's
// SunRPC client repository; callers re-post it to their own runner. The
// wrapper's client-change callback may run on any thread; a call in flight
// keeps the service stub (and its channel) it was bound to alive.
//
// Cancel: destruction mutes the stub, waits for its callbacks running on
// other threads and drops the sender operations still running: their done
// callbacks never run. A call made once destruction has begun never
// completes.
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
#include "zentor/base/error.pb.h"
#include "zentor/server/address_manager/address_manager.pb.h"

DECLARE_bool(zentor_address_manager_stub_use_grpc);

namespace tarvex::net {
class ProtoRpc;
}

namespace tarvex::zentor::server::stub {
class ProtoRpcOverGrpcClientWrapper;
}

namespace tarvex::zentor::server {

// The three calls, as the address manager and its operations use them.
// 'arg' must be complete. The callback gets the error (kNoError on
// success), the detail (null when empty) and the result, meaningful only
// with kNoError.
class AddressManagerStubInterface {
 public:
  using Detail = std::shared_ptr<std::string>;
  template <typename Result>
  using DoneCb = std::function<void(ErrorProto::Type, Detail, std::shared_ptr<Result>)>;
  using FetchIpInfoDoneCb = DoneCb<FetchIpInfoResult>;
  using PushIpInfoDoneCb = DoneCb<PushIpInfoResult>;
  using ProbeDoneCb = DoneCb<ProbeResult>;

  virtual ~AddressManagerStubInterface() = default;

  virtual void FetchIpInfo(std::shared_ptr<const FetchIpInfoArg> arg, FetchIpInfoDoneCb done) = 0;
  virtual void PushIpInfo(std::shared_ptr<const PushIpInfoArg> arg, PushIpInfoDoneCb done) = 0;
  virtual void Probe(std::shared_ptr<const ProbeArg> arg, ProbeDoneCb done) = 0;
};

class AddressManagerStub : public AddressManagerStubInterface {
 public:
  // Shared read-only by every stub of one cache.
  struct Context {
    // SunRPC clients; its event driver runs the sender operations. Set.
    std::shared_ptr<net::ProtoRpcClientRepository> protorpc_client_repository;
    // ProtoRpc-over-gRPC clients; null: SunRPC only.
    std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository;
    // The peers' gRPC port; positive when grpc_client_repository is set.
    int32_t grpc_server_port = 0;
  };

  // The stub creator of the address manager's StubCache. 'remote_endpt'
  // (address and SunRPC port) must be set.
  static std::shared_ptr<AddressManagerStubInterface> CreatePtr(
      std::shared_ptr<const net::TcpEndpoint> remote_endpt, std::shared_ptr<const Context> context);

  AddressManagerStub(std::shared_ptr<const net::TcpEndpoint> remote_endpt,
                     const std::shared_ptr<const Context>& context);
  ~AddressManagerStub() override;

  void FetchIpInfo(std::shared_ptr<const FetchIpInfoArg> arg, FetchIpInfoDoneCb done) override;
  void PushIpInfo(std::shared_ptr<const PushIpInfoArg> arg, PushIpInfoDoneCb done) override;
  void Probe(std::shared_ptr<const ProbeArg> arg, ProbeDoneCb done) override;

  // The full name of AddressManagerRpcService.
  static const std::string& ServiceName();

 private:
  template <typename Arg, typename Result>
  using Method = void (AddressManagerRpcService::*)(google::protobuf::RpcController*, const Arg*, Result*,
                                                    google::protobuf::Closure*);

  // The service stub of the next call: gRPC while the wrapper requires it.
  std::shared_ptr<AddressManagerRpcService> GetStub() const;
  std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(const net::ProtoRpc& rpc) const;

  template <typename Arg, typename Result>
  void Send(Method<Arg, Result> method, std::shared_ptr<const Arg> arg, DoneCb<Result> done);

  thread::CallbackMuter callback_muter_;
  std::shared_ptr<net::ProtoRpcClientRepository> protorpc_client_repository_;
  const std::shared_ptr<const net::TcpEndpoint> remote_endpt_;
  net::ProtoRpcClient::Ptr protorpc_client_;
  std::shared_ptr<AddressManagerRpcService> service_stub_;
  std::unique_ptr<stub::ProtoRpcOverGrpcClientWrapper> protorpc_client_grpc_;
  // Replaced by the wrapper's client-change callback.
  mutable std::mutex grpc_stub_lock_;
  std::shared_ptr<AddressManagerRpcService> grpc_service_stub_;
  misc::BaseOp::Context::Ptr op_context_;
  misc::BaseOp::ActiveOpSet active_op_set_;
};

}  // namespace tarvex::zentor::server
