#pragma once

#include <cstdint>
#include <memory>
#include <unordered_set>

#include "open_util/net/http_server.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::net {

// One listening port for the HTTP and the SunRPC server: the first four bytes
// of each connection decide which server takes it.
class ConnectionMultiplexer {
 public:
  // Port 0 listens on a port of the system's choice (see port()). The
  // address is the setting connection_multiplexer_bind_address when
  // 'bind_address' is empty.
  ConnectionMultiplexer(std::shared_ptr<thread::EventDriver> ed, uint16_t port,
                        std::shared_ptr<HttpServer> http_server,
                        std::shared_ptr<SunRpcServer> sunrpc_server,
                        const std::string& bind_address = std::string());
  ~ConnectionMultiplexer();

  uint16_t port() const { return port_; }
  // The port recorded for a SunRPC server whose port moves to TLS; 0 when none.
  static uint16_t GetListenPortForSunrpcServer(const SunRpcServer* server);

 private:
  void AcceptConnection(uint32_t events);
  void EpollEventsHandler(int fd, uint32_t events);
  void CloseSocket(int fd);

  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  uint16_t port_;
  std::shared_ptr<HttpServer> http_server_;
  std::shared_ptr<SunRpcServer> sunrpc_server_;
  thread::EventDriver::Component* component_;
  int listen_sock_ = -1;
  std::unordered_set<int> clisock_set_;
};

}  // namespace tarvex::net
