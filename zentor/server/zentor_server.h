// The process-level object of one coordination server: the endpoints through
// which clients reach it and the Controller that serves them. In-memory mode
// (the coordination client's in-process server) serves over the in-process
// ProtoRpc transport only; network mode serves SunRPC and the status pages
// on the node's zentor_port through one connection multiplexer, and ProtoRpc
// over gRPC on its gRPC port (--zentor_grpc_server_bind_address).
//
// The gRPC listener uses mutual TLS when the node's credential files are
// there. In secure mode without them it stays closed (an error line says
// so) rather than listen in clear; outside secure mode it listens in clear.
// A caller whose address has an entry in the address-to-name map
// (--zentor_node_ip_cn_map_json_file_name) must present a certificate of
// that common name. ResetGrpcServer rebuilds the gRPC stack from freshly
// read files; the SunRPC side is never touched.
//
// Threads: construction and destruction on any one thread; the service runs
// on the controller's event driver and the network event driver. The
// service exports carry `muter_`: destruction mutes it first and waits for
// calls already running, so no call reaches a destroyed controller.
// ResetGrpcServer runs only on the controller's event driver, one at a time
// (the controller's ResetGrpcServer schedules it); CheckGrpcCredentialsChanged
// and the accessors may be called on any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "zentor/base/utils.h"

namespace tarvex::configs {
class NodeConfigProto;
}
namespace grpc {
class Server;
class ServerContext;
}
namespace tarvex::thread {
class ServerCqThreadPool;
}
namespace tarvex::zentor {
class ProtoRpcOverGrpcServerTransport;
}
namespace tarvex::net {
class ConnectionMultiplexer;
class HttpServer;
class ProtoRpcServer;
class ServerProtoRpcTransportLocal;
class ServerProtoRpcTransportSunRpc;
class SunRpcServer;
}  // namespace tarvex::net

namespace tarvex::zentor::server {

class Controller;

class ZentorServer {
 public:
  // The name of the in-process transport the client's in-memory stub
  // reaches: the program name followed by "_ZentorServer".
  static std::string LocalServerName();

  // `ed` runs the controller's work (more than one worker). Ends the process
  // on any failure.
  ZentorServer(std::shared_ptr<thread::EventDriver> ed, std::shared_ptr<configs::NodeConfigProto> node_config,
               std::function<void()> master_advertised_callback, bool in_memory);
  ~ZentorServer();

  ZentorServer(const ZentorServer&) = delete;
  ZentorServer& operator=(const ZentorServer&) = delete;

  const std::shared_ptr<Controller>& controller() const { return controller_; }
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_server() const { return protorpc_server_; }
  // Network mode: the multiplexed port (SunRPC and HTTP); 0 in memory.
  uint16_t port() const;
  // True while the gRPC server runs in secure mode (read by the controller).
  bool using_secure_grpc() const { return using_secure_grpc_.load(); }
  // Network mode with the log kept through Paxos: the gRPC port (also while
  // the listener is closed); else 0.
  int32_t grpc_port() const { return grpc_port_; }
  // The directory of the TLS files, ending in "/"; empty without gRPC.
  const std::string& grpc_credentials_dir() const { return grpc_credentials_dir_; }
  // Completed ResetGrpcServer runs that rebuilt the stack.
  uint64_t grpc_reset_count() const { return grpc_reset_count_.load(); }
  // The ProtoRpc server fed by gRPC; empty while the listener is closed.
  // Controller's event driver (construction: the constructing thread).
  const std::shared_ptr<net::ProtoRpcServer>& protorpc_grpc_server() const { return protorpc_grpc_server_; }

  // Tears the gRPC stack down and builds it again from freshly read
  // credential files, with `is_secure_mode` as the new secure-mode state.
  // Unreadable files change nothing, except that secure mode then closes a
  // listener that ran in clear. Only on the controller's event driver, never
  // two at a time.
  void ResetGrpcServer(bool is_secure_mode);
  // True when the credential files are readable and the CA certificate,
  // the node certificate or the node key differ from those the gRPC stack
  // was last built with (always, once readable, after a build without
  // them).
  bool CheckGrpcCredentialsChanged();

  // Network mode with the log kept through Paxos: the gRPC port
  // (--zentor_grpc_port, else the node configuration's) and the address it
  // listens on (--zentor_grpc_server_bind_address, else the SunRPC
  // server's).
  static int32_t GrpcPort(const configs::NodeConfigProto& node_config);
  static std::string GrpcBindAddress();

  // The address of a gRPC peer text ("ipv4:10.0.0.1:5000",
  // "ipv6:[fe80::1]:5000"; IPv4-mapped IPv6 as IPv4, no zone), as the
  // address-to-name map spells it; empty for other peers (Unix sockets).
  static std::string CallerAddress(const std::string& peer);

 private:
  std::shared_ptr<net::SunRpcServer> sunrpc_server_;
  std::shared_ptr<net::ServerProtoRpcTransportSunRpc> sunrpc_transport_;
  std::shared_ptr<net::ServerProtoRpcTransportLocal> local_transport_;
  std::shared_ptr<net::ProtoRpcServer> protorpc_server_;
  std::shared_ptr<net::HttpServer> http_server_;
  std::shared_ptr<net::ConnectionMultiplexer> connection_multiplexer_;
  // Network mode: ProtoRpc frames over gRPC (the Paxos peers' transport),
  // with mutual TLS when the credential files are there.
  std::shared_ptr<void> grpc_service_;
  std::unique_ptr<grpc::Server> grpc_server_;
  std::shared_ptr<thread::ServerCqThreadPool> grpc_server_cq_tpool_;
  std::shared_ptr<ProtoRpcOverGrpcServerTransport> grpc_server_transport_;
  std::shared_ptr<net::ProtoRpcServer> protorpc_grpc_server_;
  // Holds the gRPC calls the test cut-off drops (rpc_drop_filter.h).
  std::shared_ptr<thread::ClosureRunner> drop_runner_;
  int32_t grpc_port_ = 0;
  std::string grpc_credentials_dir_;
  std::atomic<uint64_t> grpc_reset_count_{0};
  // What the running stack was built with (empty: built without TLS or
  // closed); under credentials_mu_.
  std::mutex credentials_mu_;
  std::string ca_cert_md5_;
  std::string node_cert_md5_;
  std::string node_key_md5_;
  std::shared_ptr<Controller> controller_;
  thread::CallbackMuter muter_;
  std::atomic<bool> using_secure_grpc_{false};

  enum class GrpcStart { kListening, kClosedWithoutCredentials, kListenFailed };
  // Builds the gRPC stack on `port` from the credential files and the
  // address-to-name map as they are now.
  GrpcStart CreateGrpcServer(int32_t port, bool is_secure_mode);
  Utils::GrpcCredentialContent ReadCredentials() const;
  // The digests CheckGrpcCredentialsChanged compares with (null: none).
  void RememberCredentials(const Utils::GrpcCredentialContent& credentials);
  // A caller whose address the map names must present a certificate of
  // that common name; other callers pass.
  static bool CallerMatchesNameMap(const Utils::IpToCommonNameMap& map, const grpc::ServerContext& context);
  // Stops the running stack (if any) and drops it; calls in flight end at
  // `deadline_usecs` from now (negative: they finish).
  void DestroyGrpcServer(int64_t deadline_usecs);
  // The coordination, Paxos and address-manager services on (off) the
  // gRPC-fed ProtoRpc server, when there is one.
  void ExportOnGrpcServer();
  void UnexportFromGrpcServer();
};

}  // namespace tarvex::zentor::server
