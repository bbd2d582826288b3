// The embedded HTTP/1.1 client.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>

#include "open_util/net/http_connection.h"
#include "open_util/net/socksify.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"

namespace tarvex::net {

// A pipelining HTTP/1.1 client of one server over one reconnecting TCP
// connection; all its work runs on one single-threaded component.
class HttpClient : public std::enable_shared_from_this<HttpClient> {
 public:
  using Ptr = std::shared_ptr<HttpClient>;
  using TerminateReason = HttpConnection::TerminateReason;

  struct Params {
    // Called for failed connection attempts too, then with a null handle.
    std::function<void(TerminateReason::Type, std::shared_ptr<const TcpConnectionHandle>)>
        connection_terminated_cb;
    // When true, the callback runs inside TerminateConnection, before the queued requests are
    // failed or rewound, and so also inside the destructor. Otherwise it is posted to the driver.
    bool invoke_terminated_cb_inline = false;
    int idle_timeout_secs = 60;
    // When > 0, replaces idle_timeout_secs (finer control for tests).
    int idle_timeout_msecs = 0;
    // When false, a refused or timed-out connect fails the queued requests at once. When true,
    // they wait for another attempt or their deadline.
    bool retry_on_connect_failure = false;
    uint32_t ipv6_flowinfo = 0;
    uint32_t ipv6_scope_id = 0;
    bool force_ipv4 = false;
  };

  HttpClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
             uint16_t server_port, const Params& params);
  HttpClient(std::shared_ptr<thread::EventDriver> ed, int sock, const Params& params);
  ~HttpClient();

  // A request record whose Send queues it on this client (any thread).
  HttpRpc::Ptr CreateHttpRpc();
  // Works on the queue and the connection directly, without moving to the component, so it must
  // not run at the same time as a handler.
  void TerminateConnection(TerminateReason::Type reason);

 private:
  struct HttpRequestState {
    HttpRpc::Ptr http_rpc;
    // Emptied once it has been posted, so a request reports to its sender at most once.
    std::function<void()> done_cb;
    std::list<std::shared_ptr<HttpRequestState>>::iterator queue_pos;
    // Zero means no deadline, or one that has been dealt with. While the record is in
    // deadline_set_ this must not change, because the set is sorted by it.
    int64_t deadline_usecs = 0;
    // True from the moment the whole request is written until its response arrives or the
    // connection ends.
    bool response_awaited = false;
  };
  using StatePtr = std::shared_ptr<HttpRequestState>;
  // Orders by deadline, then by address, so that two requests with the same deadline can both be
  // in the set.
  struct HttpRequestStateComparator {
    bool operator()(const StatePtr& a, const StatePtr& b) const {
      if (a->deadline_usecs != b->deadline_usecs) return a->deadline_usecs < b->deadline_usecs;
      return a.get() < b.get();
    }
  };

  HttpClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
             uint16_t server_port, int sock, const Params& params);
  void QueueHttpRpc(HttpRpc::Ptr rpc, std::function<void()> done_cb);
  void MaybeSendRequests();
  void ConnectedEpollOutHandler();
  void UnconnectedEpollOutHandler();
  void EpollEventsHandler(uint32_t events);
  void EpollInHandler();
  void HandleResponse(const HttpRpc::Ptr& rpc);
  void CreateConnection();
  void ConnectionEstablished();
  void MarkHttpRpcCompleted(const StatePtr& state, HttpRpc::RpcStatus status);
  bool IsRemovable(const HttpRequestState* state) const;
  void AlarmHandler();
  void MaybeChangeAlarm();
  void MaybeRegisterEpollEvents();
  void Finish();
  // Connects through the SOCKS proxy when the proxy setting applies.
  void MaybeSocksify();
  int64_t IdleTimeoutUsecs() const;

  std::shared_ptr<thread::EventDriver> ed_;
  thread::EventDriver::Component* ed_component_;
  Ip6Address server_addr_;
  uint16_t server_port_;
  Params params_;
  thread::CallbackMuter callback_muter_;
  bool can_reconnect_;
  int64_t alarm_id_ = -1;
  std::atomic<int64_t> next_id_{0};
  // At or above zero only while http_conn_ is null.
  int unconnected_sock_ = -1;
  std::shared_ptr<HttpConnection> http_conn_;
  int64_t idle_begin_usecs_ = 0;
  uint32_t registered_epoll_events_ = 0;
  std::list<StatePtr> request_state_list_;
  // The next request to write, or the one being written. Those before it have been sent; end()
  // means nothing is left to send.
  std::list<StatePtr>::iterator request_state_list_iter_;
  std::set<StatePtr, HttpRequestStateComparator> deadline_set_;
  bool alarm_needs_update_ = false;
  // Lets MaybeChangeAlarm tell a lost connection from a failed connect when it plans a retry.
  TerminateReason::Type last_terminate_reason_ = TerminateReason::kLive;
  // The SOCKS proxy carrying the connections, held for the client's life.
  std::shared_ptr<Socksifier> socksifier_;
};

}  // namespace tarvex::net
