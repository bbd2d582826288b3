// The ONC RPC (SunRPC) client.
#pragma once

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>

#include "open_util/net/sunrpc_connection.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/spin_lock.h"

namespace tarvex::net {

// ONC RPC version 2 client of one server over one reconnecting TCP
// connection. All its work runs on one single-threaded component.
class SunRpcClient : public std::enable_shared_from_this<SunRpcClient> {
 public:
  using Ptr = std::shared_ptr<SunRpcClient>;
  using TerminateReason = SunRpcConnection::TerminateReason;

  struct Params {
    std::function<void(TerminateReason::Type, std::shared_ptr<const TcpConnectionHandle>)>
        connection_terminated_cb;
    bool invoke_terminated_cb_inline = false;
    int32_t idle_timeout_secs = 60;
    // When > 0, replaces idle_timeout_secs (finer control for tests).
    int32_t idle_timeout_msecs = 0;
    bool retry_on_connect_failure = false;
    uint32_t ipv6_flowinfo = 0;
    uint32_t ipv6_scope_id = 0;
    bool defer_send = false;
    int32_t tcp_user_timeout_msecs = 0;
    bool force_ipv4 = false;
    bool use_reserved_source_port = false;
  };

  SunRpcClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
               uint16_t server_port, Params params, const Ip6Address& local_addr = Ip6Address());
  SunRpcClient(std::shared_ptr<thread::EventDriver> ed, int sock, Params params);
  ~SunRpcClient();

  // Builds a call; 'args' is encoded at once, 'result' must live until the
  // done callback has run. A null 'auth' is the process's AUTH_UNIX.
  SunRpc::Ptr CreateSunRpc(uint64_t program, uint64_t version, uint64_t procedure,
                           const void* args, xdrproc_t args_xdr, void* result,
                           xdrproc_t result_xdr, const AUTH* auth = nullptr,
                           bool resend_after_connection_loss = true,
                           std::function<void(const char*)> trace_func = nullptr);

  SunRpcConnection::Params ConstructSunRpcConnectionParams() const {
    return {params_.tcp_user_timeout_msecs, true, 0};
  }
  const Ip6Address& server_addr() const { return server_addr_; }
  uint16_t server_port() const { return server_port_; }
  const std::shared_ptr<thread::EventDriver>& event_driver() const { return ed_; }

 private:
  struct SunRpcState {
    int64_t sunrpc_id = 0;
    SunRpc::Ptr sunrpc;
    std::function<void()> done_cb;
    std::list<std::shared_ptr<SunRpcState>>::iterator queue_pos;
    int64_t deadline_usecs = 0;
    bool response_awaited = false;
    std::shared_ptr<SunRpc::Runner> destructor_action;
  };
  using StatePtr = std::shared_ptr<SunRpcState>;
  struct SunRpcStateComparator {
    bool operator()(const StatePtr& a, const StatePtr& b) const {
      if (a->deadline_usecs != b->deadline_usecs) return a->deadline_usecs < b->deadline_usecs;
      return a.get() < b.get();
    }
  };

  SunRpcClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
               uint16_t server_port, int sock, Params params, const Ip6Address& local_addr);

  // Holds lock_ when calls are queued in the callers' threads; a no-op
  // otherwise.
  class QueueLocker;

  void SendSunRpc(SunRpc::Ptr rpc, std::function<void()> done_cb);
  void QueueSunRpc(SunRpc::Ptr rpc, std::function<void()> done_cb);
  void DispatchRequest(bool was_idle, bool defer);
  void MaybeSendRequests();
  std::function<void()> MarkSunRpcCompleted(const StatePtr& state, SunRpc::Status status);
  void HandleResponse(const ZeroCopyBuffer::Ptr& msg);
  // Completes the awaited call of 'xid' with its reply, or, for a null
  // 'msg', as too large.
  void CompleteByXid(uint32_t xid, const ZeroCopyBuffer::Ptr& msg);
  void EpollEventsHandler(uint32_t events);
  void EpollInHandler();
  void ConnectedEpollOutHandler();
  void UnconnectedEpollOutHandler();
  void CreateConnection();
  // Binds a new IPv6 socket to the source address and reserved port asked for.
  void BindSource(int fd);
  void ConnectionEstablished();
  void TerminateConnection(TerminateReason::Type reason);
  void MaybeChangeAlarm();
  void AlarmHandler();
  void MaybeChangeHealthCheckAlarm();
  void ConnHealthCheckAlarmHandler();
  void MaybeRegisterEpollEvents();
  void ClosingSteps();
  void XidRemove(uint32_t xid);
  void Post(std::function<void()> fn);
  int64_t IdleTimeoutUsecs() const;
  std::string ServerText() const;

  std::shared_ptr<thread::EventDriver> ed_;
  thread::EventDriver::Component* ed_component_;
  Ip6Address server_addr_;
  uint16_t server_port_;
  Ip6Address local_addr_;
  Params params_;
  thread::CallbackMuter callback_muter_;
  bool can_reconnect_;
  // --sunrpc_client_enqueue_request_in_caller_ed when the client was made.
  const bool enqueue_in_caller_;
  int64_t alarm_id_ = -1;
  int64_t health_check_alarm_id_ = -1;
  AUTH* default_auth_;
  std::shared_ptr<authunix_parms> cached_deserialized_auth_;
  std::atomic<uint64_t> next_id_{0};
  int unconnected_sock_ = -1;
  std::unique_ptr<SunRpcConnection> sunrpc_conn_;
  uint32_t registered_epoll_events_ = 0;
  std::function<void()> dispatch_cb_;
  TerminateReason::Type last_terminate_reason_ = TerminateReason::kLive;
  thread::SpinLock lock_;
  std::unordered_map<uint32_t, int64_t> xid_2_sunrpc_id_map_;
  int64_t idle_begin_usecs_ = 0;
  bool alarm_needs_update_ = false;
  std::unordered_map<int64_t, StatePtr> sunrpc_id_2_state_map_;
  std::list<StatePtr> sunrpc_state_list_;
  std::list<StatePtr>::iterator sunrpc_state_list_iter_;
  std::set<StatePtr, SunRpcStateComparator> deadline_set_;
};

}  // namespace tarvex::net
