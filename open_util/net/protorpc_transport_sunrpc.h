// ProtoRpc frames as the argument and result of ONC RPC calls: procedure 1
// plain, procedure 2 with a CRC-32C trailer, negotiated per client.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "open_util/base/random.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_native_sunrpc_whitelist.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/sunrpc_client.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/sunrpc_transport_metrics.h"
#include "open_util/net/tls_transport_interface.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"

DECLARE_bool(protorpc_client_enable_checksums);
DECLARE_int64(fizz_num_connections_per_client);
DECLARE_int64(protorpc_reload_certs_in_debug_builds_secs);
DECLARE_int32(protorpc_random_sleep_min_secs);
DECLARE_int32(protorpc_random_sleep_max_secs);

namespace tarvex::net {

constexpr uint64_t kProtoRpcSunRpcProgram = 0x23456789;
constexpr uint64_t kProtoRpcSunRpcVersion = 1;

uint32_t ComputeCRC32c(const ZeroCopyBuffer& zcbuf);
bool AreChecksumsEqual(uint32_t value, const std::string& bytes);
void MaybeAddChecksum(uint64_t procedure, ZeroCopyBuffer* zcbuf, bool unused = false);
// Removes the trailer of a procedure-2 buffer and checks it.
bool ValidateAndEraseChecksum(uint64_t procedure, ZeroCopyBuffer* zcbuf);
bool DisableChecksumMarkerFilePresent();
std::vector<uint64_t> ConstructServerTransportSupportedProcedures();

class TransportModeDecider {
 public:
  virtual ~TransportModeDecider() = default;
  virtual int GetTransportMode(const TcpEndpoint& endpoint) = 0;
};

class DefaultTransportModeDecider : public TransportModeDecider {
 public:
  int GetTransportMode(const TcpEndpoint&) override { return 0; }
};

class ClientProtoRpcTransportSunRpc : public ProtoRpcClient::Transport {
 public:
  ClientProtoRpcTransportSunRpc(std::shared_ptr<SunRpcClient> client,
                                std::shared_ptr<TransportModeDecider> decider = nullptr,
                                uint64_t program = kProtoRpcSunRpcProgram,
                                uint64_t version = kProtoRpcSunRpcVersion);
  ~ClientProtoRpcTransportSunRpc() override;

  bool IsLocalServer() override { return false; }
  std::string ServerDescription() const override;
  bool IsTransportSecure(const std::string& service_name,
                         const std::string& method_name) const override;
  void SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool retry,
                   ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb trace,
                   const std::string& service_name, const std::string& method_name) override;

  uint64_t negotiated_procedure() const { return negotiated_procedure_.load(); }

  // Reloads the TLS transports' certificates after a random delay, again and
  // again until the transport is destroyed. Nothing starts it by itself.
  void ReloadCertsInQaBuilds();

 private:
  struct InFlight;
  void HandleResponse(std::list<std::shared_ptr<InFlight>>::iterator pos,
                      const ProtoRpcClient::DoneCb& done, uint64_t procedure,
                      std::function<void()> retry);
  void LoadTLSTransport(const std::string& address, uint16_t port,
                        const TLSTransportInterface::TrustChainPtr& trust_chain);
  // Gives every TLS transport the client credentials of now.
  void ReloadCerts();

  thread::CallbackMuter muter_;
  std::shared_ptr<SunRpcClient> client_;
  const uint16_t server_port_;
  const uint64_t program_;
  const uint64_t version_;
  const bool checksums_disabled_;
  std::atomic<uint64_t> negotiated_procedure_{0};
  thread::SpinLock negotiator_lock_;
  std::vector<uint64_t> remaining_procedures_to_try_{2, 1};
  thread::SpinLock lock_;
  std::list<std::shared_ptr<InFlight>> in_flight_;
  std::vector<std::shared_ptr<ProtoRpcClient::Transport>> tls_transport_vec_;
  std::vector<TLSTransportInterface*> tls_transport_raw_ptr_vec_;
  int64_t cert_watch_id_ = -1;
  const NativeSunrpcWhitelist* whitelist_;
  ACMRandom random_;
  int transport_mode_ = 0;
};

class ServerProtoRpcTransportSunRpc : public ProtoRpcServer::Transport {
 public:
  ServerProtoRpcTransportSunRpc(std::shared_ptr<SunRpcServer> server,
                                uint64_t program = kProtoRpcSunRpcProgram,
                                uint64_t version = kProtoRpcSunRpcVersion);
  ~ServerProtoRpcTransportSunRpc() override;

  static ServerProtoRpcTransportSunRpc* GetProtoRpcTransportUsingSunRpcServer(
      const SunRpcServer* server);

  bool IsLocalClient() override { return false; }
  uint16_t ListenPort() const override { return server_->listen_port(); }
  void RegisterRequestHandler(ProtoRpcServer::RequestHandler handler) override;
  bool IsProcedureSupported(uint64_t procedure) const;
  // Starts the TLS listener for `port` when the port moves to TLS.
  void MaybeInitializeGrpcOverride(uint16_t port);
  const ProtoRpcServer::RpcFilterInterface* filter() const { return filter_.get(); }
  // As the client's: reloads the TLS listener's certificates.
  void ReloadCertsInQaBuilds();

 private:
  void LoadTLSTransport(uint16_t port, const TLSTransportInterface::TrustChainPtr& trust_chain);
  // Gives the TLS listener the server credentials of now.
  void ReloadCerts();
  void HandleRequest(SunRpc::Ptr call);
  void SendResponse(ZeroCopyBuffer::Ptr response, SunRpc::Ptr call, uint64_t procedure);
  static void ReplyWithAcceptStatus(const SunRpc::Ptr& call, accept_stat status);

  thread::CallbackMuter muter_;
  std::shared_ptr<SunRpcServer> server_;
  const uint64_t program_;
  const uint64_t version_;
  const std::vector<uint64_t> supported_procedures_;
  // Serializes the TLS start (the connection multiplexer's thread) with the
  // handler's registration.
  std::mutex setup_mu_;
  ProtoRpcServer::RequestHandler request_handler_;
  std::unique_ptr<ProtoRpcServer::RpcFilterInterface> filter_;
  std::shared_ptr<ProtoRpcServer::Transport> tls_transport_;
  TLSTransportInterface* tls_transport_raw_ptr_ = nullptr;
  int64_t cert_watch_id_ = -1;
};

}  // namespace tarvex::net
