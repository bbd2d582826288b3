#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "open_util/net/transport_endpoint.h"

namespace tarvex::net {

bool IsIpBelongsToSubnet(const std::string& addr, const std::string& subnet,
                         const std::string& netmask, int prefix);
int GetSubnetBits(const std::string& netmask);

class NetUtils {
 public:
  static bool IsIPv6Enabled();
  // Listens on 'port' (0: a port of the system's choice) on the wildcard
  // address when 'bind_address' is empty, else on that address.
  static int StartListening(uint16_t port, int backlog, bool blocking,
                            const std::string& bind_address = std::string());
  static int CreateConnection(const TcpEndpoint::PtrConst& endpoint, bool blocking);
  static TcpEndpoint::PtrConst GetLocalTcpEndpoint(int sock);
  static TcpEndpoint::PtrConst GetRemoteTcpEndpoint(int sock);
  static std::shared_ptr<const TransportEndpoint> GetLocalEndpoint(int sock) {
    return GetLocalTcpEndpoint(sock);
  }
  static int GetSocketError(int sock);
};

}  // namespace tarvex::net
