// The shared listening port of a process's HTTP and SunRPC servers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <unordered_map>

#include "open_util/net/connection_budget.h"
#include "open_util/net/http_server.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::net {

// One listening port for the HTTP and the SunRPC server: the first four bytes
// of each connection decide which server takes it. A connection that has not
// sent them within --connection_multiplexer_first_bytes_timeout_msecs is
// closed; past --connection_multiplexer_max_pending_connections the oldest
// waiting one is. A waiting connection holds a slot of the process's
// connection budget (connection_budget.h): when none is left the oldest
// waiting one makes room, else the new one is closed. All its work runs on
// one single-threaded component.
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
  // Drops 'fd' from the waiting connections and from the event loop.
  void ForgetPending(int fd);
  // Closes the connection that waited longest for its first bytes; false
  // when none waits.
  bool CloseOldestPending();
  void ArmTimeoutAlarm();
  void PauseAccepting(int err);

  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  uint16_t port_;
  std::shared_ptr<HttpServer> http_server_;
  std::shared_ptr<SunRpcServer> sunrpc_server_;
  thread::EventDriver::Component* component_;
  int listen_sock_ = -1;
  AcceptBackoff accept_backoff_;
  int64_t alarm_id_ = -1;
  // Connections waiting for their first bytes: descriptor -> accepted at
  // (monotonic usecs) and its budget slot, and the same in accept order.
  struct Pending {
    int64_t accepted_usecs;
    ConnectionBudget::Slot slot;
  };
  std::unordered_map<int, Pending> clisock_set_;
  std::multimap<int64_t, int> pending_by_time_;
};

}  // namespace tarvex::net
