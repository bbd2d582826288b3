// The ONC RPC (SunRPC) server.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags.h>

#include "open_util/base/random.h"
#include "open_util/net/connection_budget.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/sunrpc_connection.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int32(sunrpc_server_max_unresponded_requests_per_connection);
DECLARE_int32(sunrpc_server_max_connections);
DECLARE_int32(sunrpc_server_message_read_timeout_msecs);
DECLARE_int64(sunrpc_server_max_buffered_read_bytes);

namespace tarvex::net {

// ONC RPC version 2 server over TCP, connections spread over shards.
class SunRpcServer : public std::enable_shared_from_this<SunRpcServer> {
 public:
  using Ptr = std::shared_ptr<SunRpcServer>;
  using Handler = std::function<void(SunRpc::Ptr)>;

  struct Params {
    std::function<void(SunRpcConnection::TerminateReason::Type,
                       std::shared_ptr<const TcpConnectionHandle>)>
        conn_terminated_cb;
    bool run_conn_terminated_cb_inline = false;
    int32_t idle_timeout_secs = 60;
    // When > 0, replaces idle_timeout_secs (finer control for tests).
    int32_t idle_timeout_msecs = 0;
    // A connection stops being read while this many of its calls are
    // unanswered; below 1 no limit. The default leaves room for calls a
    // service holds (watches, long waits) with quick calls behind them.
    int32_t max_unresponded_requests_per_connection =
        FLAGS_sunrpc_server_max_unresponded_requests_per_connection;
    int32_t max_unresponded_requests_all_connections = 0;
    // At this many connections (spread over the shards) a new one takes the
    // place of the one idle longest, or is closed when none is idle; below 1
    // no limit.
    int32_t max_connections = FLAGS_sunrpc_server_max_connections;
    // A message must arrive whole within this time of its first byte or the
    // connection is closed; below 1 no limit.
    int32_t message_read_timeout_msecs = FLAGS_sunrpc_server_message_read_timeout_msecs;
    // Input and incomplete messages all connections may hold together
    // (SunRpcReadBudget); a connection whose read finds none left is
    // closed. Below 1 no limit.
    int64_t max_buffered_read_bytes = FLAGS_sunrpc_server_max_buffered_read_bytes;
    int32_t max_concurrency = -1;
    int32_t tcp_user_timeout_msecs = 0;
    bool enable_tcp_quick_ack_after_read = true;
    bool use_event_driver_default_component = false;
    int32_t receive_buffer_size = 0;
    bool mark_idle_on_blocked_writes = false;
    // Empty: the setting sunrpc_server_bind_address (loopback by default).
    std::string bind_address;
  };

  class ShardServer;

  SunRpcServer(std::shared_ptr<thread::EventDriver> ed, uint16_t port, int num_shards,
               Params params);
  ~SunRpcServer();

  void StartListening(uint16_t port = 0);
  // Serves the accepted socket 'sock' with the budget slot it holds (an
  // empty slot: it takes one). With no slot left, after closing the
  // connection idle longest where there is one, the socket is closed.
  bool AddConnection(int sock, ConnectionBudget::Slot slot = ConnectionBudget::Slot());
  void RegisterService(uint64_t program, uint64_t version, Handler handler);
  void UnregisterService(uint64_t program, uint64_t version);
  // Once: 'notifier' is posted to the event driver when every call received
  // so far has been answered (each shard reports once; calls arriving on a
  // shard after it reported are not waited for).
  void RegisterAllRespondedNotifier(std::function<void()> notifier);
  void Stop();
  SunRpcConnection::Params ConstructSunRpcConnectionParams() const;
  // An accepted reply to 'xid' that carries an error 'status' and no result
  // (SYSTEM_ERR answers a call over --sunrpc_max_message_size, whose bytes
  // were skipped). PROG_MISMATCH names versions 'low' to 'high'.
  static ZeroCopyBuffer::Ptr MakeAcceptedErrorReply(uint32_t xid, accept_stat status,
                                                    uint32_t low = 0, uint32_t high = 0);
  void IncrementUnrespondedRequestsAllConnections(int delta);
  bool CanRegisterEpollInEvents();

  uint16_t listen_port() const { return listen_port_; }
  const Params& params() const { return params_; }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return event_driver_; }
  int num_shards() const { return static_cast<int>(shards_.size()); }
  bool stopped() const { return stopped_.load(); }
  int32_t num_unresponded_requests_all_connections() const {
    return num_unresponded_requests_all_connections_.load();
  }
  int NumConnections() const;
  // Bytes the connections' readers hold now (0 without a budget).
  int64_t buffered_read_bytes() const { return read_budget_ ? read_budget_->used() : 0; }

 private:
  friend class ShardServer;
  void AcceptConnection(uint32_t events);
  bool AddConnectionHelper(int sock, TcpEndpoint::PtrConst peer, ConnectionBudget::Slot slot);
  void WakeAllShards();

  Params params_;
  thread::CallbackMuter muter_;
  std::shared_ptr<thread::EventDriver> event_driver_;
  thread::EventDriver::Component* component_ = nullptr;
  uint16_t listen_port_;
  std::atomic<int32_t> num_unresponded_requests_all_connections_{0};
  std::shared_ptr<SunRpcReadBudget> read_budget_;
  std::atomic<bool> epoll_in_paused_{false};
  int listen_sock_ = -1;
  AcceptBackoff accept_backoff_;
  std::atomic<int64_t> next_conn_id_{0};
  std::vector<std::shared_ptr<ShardServer>> shards_;
  ACMRandom rng_;
  std::function<void()> all_responded_notifier_;
  std::atomic<int32_t> num_shards_pending_all_responded_{0};
  AUTH* auth_;
  std::atomic<bool> stopped_{false};
  thread::SpinLock lock_;
};

}  // namespace tarvex::net
