// The gRPC companion of a coordination-service peer stub (the coordination
// stub, the Paxos peer stub, the address-manager stub): owns the stub's gRPC
// ProtoRpc client, keeps the mode that tells the stub which transport its
// next call takes, turns every finished call into a coordination error and
// switches the mode on transport, encryption-required and authentication
// failures, rebuilding the gRPC client when TLS rejects the server.
//
// The network mode fails closed: once TLS is in force (Utils::IsTlsInForce)
// neither a transport error nor unreadable credentials move the peer from
// gRPC to plaintext SunRPC. Starting on SunRPC stays an explicit choice
// (use_grpc false, or coordination test mode without secure gRPC).
//
// Threads: RequiresGrpc and ProtoRpcErrorConverter may be called from any
// thread, several at once. The set-client callback runs on the thread of the
// conversion that resets (and once in the constructor). Reset completions run
// on the wrapper's own one-thread event driver "grpc_stub_ed" (or the runner
// a test gives); destruction mutes them and waits for a running one.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/net/ip6_address.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_client_repository.h"
#include "open_util/net/transport_endpoint.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/stub/grpc_client_switch.h"

DECLARE_int64(zentor_grpc_stub_reset_hold_time_ms);

namespace tarvex::zentor::server::stub {

class ProtoRpcOverGrpcClientWrapper : public GrpcClientSwitch {
 public:
  enum ZentorStubServiceType { kCoordinationStub = 0, kPaxosStub = 1, kAddressManagerStub = 2 };
  enum RpcMode { GrpcMode = 0, SunrpcMode = 1 };
  enum RpcModeSwitchEvent {
    TransportErrorEvent = 0,
    EncryptionRequiredErrorEvent = 1,
    AuthenticationErrorEvent = 2,
    AuthenticationErrorCnMismatchEvent = 3,
  };
  using SetClientCb = std::function<void(const net::ProtoRpcClient::Ptr&)>;
  using Ptr = std::unique_ptr<ProtoRpcOverGrpcClientWrapper>;

  // Allocates the first gRPC client (in either mode) and hands it to
  // 'set_client_cb' before returning. 'grpc_port' must be positive.
  // 'reset_runner' (tests) replaces the wrapper's own event driver.
  static Ptr CreatePtr(SetClientCb set_client_cb, const net::Ip6Address& server_ip,
                       std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository,
                       uint16_t grpc_port, std::string service_name,
                       ZentorStubServiceType service_type, bool use_grpc,
                       thread::ClosureRunner::Ptr reset_runner = nullptr);
  ProtoRpcOverGrpcClientWrapper(SetClientCb set_client_cb, const net::Ip6Address& server_ip,
                                std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository,
                                uint16_t grpc_port, std::string service_name,
                                ZentorStubServiceType service_type, bool use_grpc,
                                thread::ClosureRunner::Ptr reset_runner);
  ~ProtoRpcOverGrpcClientWrapper() override;

  // The coordination stub's switch creator (Stub::Context): a wrapper of
  // 'service_type' per remote stub.
  static GrpcClientSwitch::Creator SwitchCreator(ZentorStubServiceType service_type);

  // True in GrpcMode; in SunrpcMode when secure gRPC is enforced on the node.
  bool RequiresGrpc() const override;
  // The coordination error of a finished call (as Error::ProtoRpcErrorConverter),
  // feeding the mode switch.
  std::pair<ErrorProto::Type, std::string> ProtoRpcErrorConverter(
      const net::ProtoRpc* rpc) override;
  // The server's address and gRPC port.
  net::TcpEndpoint::PtrConst grpc_endpoint() const override { return endpt_; }
  bool HadAuthError() const override { return had_auth_error(); }

  const net::TcpEndpoint::Ptr& endpt() const { return endpt_; }
  bool had_auth_error() const { return had_auth_error_.load(); }
  RpcMode mode() const { return mode_.load(); }
  int32_t num_resets() const { return num_resets_.load(); }

  static const char* ModeName(int mode);
  static const char* EventName(int event);

 private:
  bool DisableGrpcModeInUnitTestMode() const;
  bool HasEncryptionRequiredError(const net::ProtoRpc* rpc) const;
  void RpcModeSwitchHandler(RpcModeSwitchEvent event, const std::string& peer);
  bool MaybeResetGrpcStub(const std::string& peer);
  net::ProtoRpcClient::Ptr client() const;

  thread::CallbackMuter muter_;
  std::shared_ptr<net::ProtoRpcClientRepository> grpc_client_repository_;
  net::TcpEndpoint::Ptr endpt_;
  // Read by conversions on other threads while a reset swaps it.
  mutable std::mutex client_mu_;
  net::ProtoRpcClient::Ptr protorpc_grpc_client_;
  std::string service_name_;
  const ZentorStubServiceType service_type_;
  std::atomic<RpcMode> mode_;
  std::atomic_flag reset_pending_ = ATOMIC_FLAG_INIT;
  std::atomic<bool> use_default_cn_{true};
  SetClientCb set_client_cb_;
  std::atomic<bool> had_auth_error_{false};
  thread::ClosureRunner::Ptr event_driver_;
  std::atomic<int32_t> num_resets_{0};
};

}  // namespace tarvex::zentor::server::stub
