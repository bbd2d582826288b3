// The embedded HTTP/1.1 server of every program.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <gflags/gflags.h>

#include "open_util/base/random.h"
#include "open_util/net/connection_budget.h"
#include "open_util/net/http_connection.h"
#include "open_util/net/net_utils.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int32(http_server_max_connections);
DECLARE_int32(http_server_request_read_timeout_msecs);

namespace tarvex::net {

// The embedded HTTP/1.1 server: connections spread over shards, requests
// routed by URI, responses written in request order.
//
// Handlers run on their connection's shard and may answer later from any
// thread. RegisterHandler and UnregisterHandler may be called from any
// thread; the request filter and Params are read without a lock and are set
// before requests arrive. Destruction mutes every callback the server handed
// out, waits for those running, and removes each open connection as
// "Shutting down", so connection_terminated_cb sees every connection once.
class HttpServer : public std::enable_shared_from_this<HttpServer> {
 public:
  using Ptr = std::shared_ptr<HttpServer>;
  using Handler = std::function<void(HttpRpc::Ptr)>;
  class HttpDefaultHandlers;

  struct Params {
    std::function<void(HttpConnection::TerminateReason::Type,
                       std::shared_ptr<const TcpConnectionHandle>)>
        connection_terminated_cb;
    bool run_terminated_cb_inline = false;
    int32_t idle_timeout_secs = 60;
    // When > 0, replaces idle_timeout_secs (finer control for tests).
    int32_t idle_timeout_msecs = 0;
    int32_t max_unresponded_requests_per_connection = 2;
    // At this many connections (spread over the shards) a new one takes the
    // place of the one idle longest, or is closed when none is idle.
    int32_t max_connections = FLAGS_http_server_max_connections;
    // A request must arrive whole (headers and body) within this time of
    // its first byte or the connection is closed; 0: no limit.
    int32_t request_read_timeout_msecs = FLAGS_http_server_request_read_timeout_msecs;
    bool listen_on_any_port = false;
    // Empty: the setting http_server_bind_address (loopback by default).
    std::string bind_address;
  };

  static constexpr const char* kInitializedzHandlerURI = "/initializedz";

  HttpServer(std::shared_ptr<thread::EventDriver> ed, uint16_t port, int num_shards,
             Params params);
  ~HttpServer();

  void StartListening();
  void StopListening();
  // Serves the accepted socket 'sock' with the budget slot it holds (an
  // empty slot: it takes one). With no slot left, after closing the
  // connection idle longest where there is one, the socket is closed.
  bool AddConnection(int sock, ConnectionBudget::Slot slot = ConnectionBudget::Slot());
  void RegisterHandler(const std::string& uri, Handler handler, const std::string& description,
                       bool log = false);
  void UnregisterHandler(const std::string& uri);
  void RegisterRequestFilter(std::function<std::pair<bool, std::string>(const HttpRpc&)> filter) {
    filter_ = std::move(filter);
  }
  void RegisterInitializedzHandler();
  // Runs `notifier` once (posted to the event driver) when every request
  // read before the call has been answered; allowed once per server.
  void RegisterAllRespondedNotifier(std::function<void()> notifier);
  uint16_t port() const { return port_; }
  int NumConnections() const;

 private:
  class ShardServer;
  void AcceptConnection(uint32_t events);
  bool AddConnectionHelper(int sock, TcpEndpoint::PtrConst peer, ConnectionBudget::Slot slot);

  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> ed_;
  uint16_t port_;
  Params params_;
  int listen_sock_ = -1;
  AcceptBackoff accept_backoff_;
  std::atomic<int64_t> next_conn_id_{0};
  std::vector<std::shared_ptr<ShardServer>> shards_;
  ACMRandom rng_;
  thread::SpinLock rng_lock_;
  std::function<std::pair<bool, std::string>(const HttpRpc&)> filter_;
  std::function<void()> all_responded_notifier_;
  std::atomic<int> num_shards_awaiting_responses_{0};
};

}  // namespace tarvex::net
