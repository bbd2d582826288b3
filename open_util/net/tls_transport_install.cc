/*
 * Builds the table of TLS transports and installs it: the gRPC entries come from
 * GrpcTlsTransports, the fizz decisions from ProtoRpcOverTLSUtil, and two lambdas create the
 * client and server transports.
 */
#include "open_util/net/tls_transport_install.h"

#include "open_util/net/protorpc_over_grpc_transport.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/net/protorpc_tls_hooks.h"
#include "open_util/net/tls_client_transport.h"
#include "open_util/net/tls_server_transport.h"

namespace tarvex::net {

void InstallTlsTransports() {
  ProtoRpcOverTLSUtil::InstallTransportHooks();
  ProtoRpcTlsHooks::Transports t = GrpcTlsTransports();
  // Stored as functions, so the choice and the port are worked out at each call and not frozen at
  // install time.
  t.should_use_fizz = &ProtoRpcOverTLSUtil::ShouldUseFizzForTLSTransport;
  t.get_fizz_port = &ProtoRpcOverTLSUtil::GetFizzPort;
  // Captures nothing, so it stays usable after this function returns; ed comes by value and its
  // share of the driver moves on to the transport.
  t.make_fizz_client = [](const std::string& endpoint, const SunRpcConnection::Params& conn_params,
                          const TLSTransportInterface::TrustChainPtr& trust_chain,
                          std::shared_ptr<thread::EventDriver> ed)
      -> std::shared_ptr<ProtoRpcClient::Transport> {
    return std::make_shared<FizzClientTransport>(endpoint, conn_params, trust_chain, std::move(ed));
  };
  t.make_fizz_server = [](uint16_t port, const SunRpcServer::Params& server_params,
                          const SunRpcConnection::Params& conn_params,
                          const TLSTransportInterface::TrustChainPtr& trust_chain,
                          std::shared_ptr<thread::EventDriver> ed)
      -> std::shared_ptr<ProtoRpcServer::Transport> {
    return std::make_shared<FizzServerTransport>(port, server_params, conn_params, trust_chain,
                                                 std::move(ed));
  };
  ProtoRpcTlsHooks::InstallTransports(std::move(t));
}

}  // namespace tarvex::net
