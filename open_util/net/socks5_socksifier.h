// Reaching a destination through a SOCKS5 proxy by a local relay.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "open_util/net/socksify.h"

namespace tarvex::net {

// A SOCKS5 (RFC 1928, no authentication) relay: listens on an ephemeral
// loopback port and carries every connection accepted there to the
// destination through the proxy.
class Socks5Socksifier : public Socksifier {
 public:
  Socks5Socksifier(TcpEndpoint::PtrConst proxy, TcpEndpoint::PtrConst destination);
  ~Socks5Socksifier() override;
  TcpEndpoint::PtrConst GetConnectEndpoint() const override { return local_; }

 private:
  void AcceptLoop();
  void Relay(int client);
  // The proxied connection to the destination, or -1.
  int ConnectThroughProxy();

  TcpEndpoint::PtrConst proxy_;
  TcpEndpoint::PtrConst destination_;
  TcpEndpoint::PtrConst local_;
  int listen_fd_ = -1;
  int stop_pipe_[2] = {-1, -1};
  std::thread accept_thread_;
  std::mutex mu_;
  std::vector<std::thread> relays_;
};

class Socks5SocksifyFactory : public SocksifyFactory {
 public:
  std::shared_ptr<Socksifier> CreateSocksifier(std::shared_ptr<thread::EventDriver> ed,
                                               TcpEndpoint::PtrConst proxy,
                                               TcpEndpoint::PtrConst destination) override;
  // Points socksify_factory_singleton at a process-wide instance.
  static void Install();
};

}  // namespace tarvex::net
