/*
 * Serves Sun RPC calls over TCP, with the connections spread over shards that share one
 * event-driver component. An accepted or handed-over socket goes to a random shard, which
 * registers it for epoll; its events run the connection's loop, which reads and parses messages
 * and passes them to the handler for their program and version. A reply comes back by connection
 * id, waits in a queue ordered by call id and is written by the same loop. The counts of messages
 * read and written drive the limits, the idle checks and the all-answered notice.
 */
#include "open_util/net/sunrpc_server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/net_utils.h"

DEFINE_bool(sunrpc_server_batch_responses, false,
            "If true, server will pass all queued responses to the connection instead of one at "
            "at time.");
DEFINE_bool(sunrpc_server_drop_disconneced_requests, false,
            "If true, server will drop the requests disconnected by the client.");
DEFINE_bool(sunrpc_server_use_epollrdhup, false,
            "If set, we will use EPOLLRDHUP for sunrpc sockets. EPOLLRDHUP will help with early "
            "detection of closed connections without having to drain the socket.");
DEFINE_string(sunrpc_server_bind_address, "127.0.0.1",
              "Address the SunRPC servers listen on; empty for every address.");
DEFINE_int64(sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs, 0,
             "When set, we will run periodic epoll handlers on connections. Applicable only when "
             "max_unresponded_requests_all_connections parameter is set on the sunrpc server. This "
             "gflag effectively disables the idle connection check because of periodically "
             "checking for epoll events.");
DEFINE_int32(sunrpc_server_max_unresponded_requests_per_connection, 1024,
             "Default of a SunRPC server's limit of unanswered calls per connection: reading "
             "of a connection pauses while this many of its calls wait for answers; below 1 no "
             "limit.");
DEFINE_int32(sunrpc_server_max_connections, 10000,
             "Default connection limit of a SunRPC server: at the limit a new connection "
             "replaces the one idle longest, or is closed when none is idle.");
DEFINE_int32(sunrpc_server_message_read_timeout_msecs, 60000,
             "Default time a SunRPC server gives a message to arrive whole after its first "
             "byte; below 1 no limit.");
DEFINE_int64(sunrpc_server_max_buffered_read_bytes, int64_t{512} << 20,
             "Default of the bytes a SunRPC server's connections may hold together while "
             "reading (unconsumed input and incomplete messages); a connection whose read "
             "finds none left is closed. Below 1 no limit.");
DECLARE_int32(sunrpc_connection_health_check_interval_msecs);

namespace tarvex::net {

using TR = SunRpcConnection::TerminateReason;

namespace {
// Never reported by epoll: asks a connection's loop to re-register its events.
}  // namespace

// Owns a part of the connections and its own copy of the service table. Epoll and reply callbacks
// carry a connection's id and look it up with Find, so one that comes after the removal finds
// nothing and is dropped. Loops are run after lock_ is released, because a loop that ends in
// RemoveConnectionState takes lock_ itself.
class SunRpcServer::ShardServer : public std::enable_shared_from_this<ShardServer> {
 public:
  // One connection with its queue of replies. kInLoop lets one thread at a time run the loop,
  // which does the reading, the writing and, after the first time in AddSocket, the epoll
  // registration; lock_ guards the reply queue and its times, which other threads fill.
  class ConnectionState : public std::enable_shared_from_this<ConnectionState> {
   public:
    ConnectionState(ShardServer* shard, int64_t id, int fd,
                    std::shared_ptr<TcpConnectionHandle> handle,
                    const SunRpcConnection::Params& params)
        : shard_(shard),
          conn_id_(id),
          sunrpc_conn_(std::make_unique<SunRpcConnection>(fd, std::move(handle), params)),
          last_activity_usecs_(MonotonicTime::NowUsecs()) {}

    ~ConnectionState() {
      muter_.MuteCallbacks();
      muter_.WaitForCompletion(__FILE__, __LINE__);
    }

    int MaybeRunEventLoop(uint32_t events);
    // Runs the loop as if the socket were readable, and writable while a
    // reply is being written; what is being written is read in the loop.
    void Wake() {
      event_loop_state_.fetch_or(kWakeRequested);
      MaybeRunEventLoop(0);
    }
    std::vector<SunRpc::Ptr> EpollEventsHandler(uint32_t events);
    std::vector<SunRpc::Ptr> EpollInHandler();
    void EpollOutHandler();
    void SendResponse(SunRpc::Ptr rpc);
    bool IsIdle() const;
    // Calls read minus replies written. Oversized messages count as read and their refusals as
    // written, and a dropped reply is added to the written side by SendResponse, so the difference
    // returns to 0 once everything is settled. With 7 read and 5 written, 2 are unanswered.
    int64_t Unanswered() const {
      return static_cast<int64_t>(sunrpc_conn_->read_state()->num_messages_read()) -
             static_cast<int64_t>(sunrpc_conn_->write_state()->num_messages_written());
    }

    thread::CallbackMuter muter_;
    ShardServer* shard_;
    int64_t conn_id_;
    // Released after the connection (declared first, destroyed last).
    ConnectionBudget::Slot slot_;
    std::unique_ptr<SunRpcConnection> sunrpc_conn_;
    uint32_t registered_epoll_events_ = 0;
    thread::SpinLock lock_;
    std::map<int64_t, SunRpc::Ptr> outgoing_response_q_;
    // When the replies not yet written were queued, oldest first. Filled only with
    // mark_idle_on_blocked_writes, where the front tells how long writing has been stuck.
    std::deque<int64_t> queued_response_times_;
    std::atomic<int64_t> last_activity_usecs_;
    // When the message being read began (monotonic); 0 between messages.
    std::atomic<int64_t> message_started_usecs_{0};
    // Low half: in the loop (kInLoop), a wake asked (kWakeRequested); high
    // half: pending events.
    static constexpr uint64_t kInLoop = 1;
    static constexpr uint64_t kWakeRequested = 2;
    std::atomic<uint64_t> event_loop_state_{0};
  };

  explicit ShardServer(SunRpcServer* server) : server_(server), component_(server->component_) {}

  void Start() {
    MaybeArmIdleAlarm();
    if (server_->params_.max_unresponded_requests_all_connections >= 1 &&
        FLAGS_sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs >= 1) {
      PeriodicEpollCheckerEng253254();
    }
  }

  // Runs every connection's loop once per period, so a readiness missed
  // while reading was off cannot leave a connection unread.
  void PeriodicEpollCheckerEng253254() {
    WakeConnections();
    std::function<void()> fn = [this] { PeriodicEpollCheckerEng253254(); };
    muter_.Wrap(&fn);
    checker_alarm_id_ =
        component_->Add(std::move(fn), FLAGS_sunrpc_server_periodic_epoll_checker_eng_253254_alarm_msecs);
  }

  // Muting and waiting come first, so none of the shard's wrapped callbacks runs while the alarms
  // are cancelled and the connections taken down. The swapped-out connections are destroyed at the
  // end of this body, while the shard they point to still exists.
  ~ShardServer() {
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
    if (alarm_id_ >= 0) component_->Cancel(alarm_id_);
    if (checker_alarm_id_ >= 0) component_->Cancel(checker_alarm_id_);
    std::unordered_map<int64_t, std::shared_ptr<ConnectionState>> conns;
    {
      thread::ScopedSpinLocker l(&lock_);
      conns.swap(conn_map_);
    }
    for (auto& [id, cs] : conns) {
      if (cs->registered_epoll_events_) component_->UnregisterDescriptor(cs->sunrpc_conn_->fd());
      cs->sunrpc_conn_->set_terminate_reason(TR::kShuttingDown);
    }
  }

  // Milliseconds win when both are set: 1500 ms with 60 s gives 1500000. A result of 0 means no
  // idle limit.
  int64_t IdleTimeoutUsecs() const {
    const auto& p = server_->params_;
    if (p.idle_timeout_msecs > 0) return p.idle_timeout_msecs * 1000LL;
    return p.idle_timeout_secs >= 1 ? p.idle_timeout_secs * 1000000LL : 0;
  }

  int64_t MessageReadTimeoutUsecs() const {
    return std::max<int64_t>(0, server_->params_.message_read_timeout_msecs) * 1000;
  }

  // One alarm serves both the idle and the message read time-out, so it follows the shorter one
  // that is set. With 300 s idle and 60 s for a message, the first check comes after 60 s and
  // later ones every 30 s, so a connection may outlive its limit by about half a period. The lower
  // bound of 1 keeps a time-out of 1 ms, whose half rounds to 0, from arming without delay.
  void MaybeArmIdleAlarm() {
    int64_t idle = IdleTimeoutUsecs();
    const int64_t read = MessageReadTimeoutUsecs();
    if (idle <= 0 || (read > 0 && read < idle)) idle = read;
    if (idle <= 0) return;
    std::function<void()> fn = [this] { AlarmHandler(); };
    muter_.Wrap(&fn);
    // First check after one full time-out, then every half time-out.
    const int64_t delay = alarm_armed_once_ ? idle / 2000 : idle / 1000;
    alarm_armed_once_ = true;
    alarm_id_ = component_->Add(std::move(fn), std::max<int64_t>(1, delay));
  }

  void AlarmHandler() {
    std::vector<std::shared_ptr<ConnectionState>> idle;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      for (auto& [id, cs] : conn_map_) {
        if (cs->IsIdle()) {
          cs->sunrpc_conn_->set_terminate_reason(TR::kIdleTooLong);
          idle.push_back(cs);
        }
      }
    }
    for (auto& cs : idle) cs->MaybeRunEventLoop(0);
    MaybeArmIdleAlarm();
  }

  void MaybeChangeHealthCheckAlarm() {
    int64_t expected = -1;
    // The id doubles as a state: -1 is no alarm, -2 is one being set up, anything else a pending
    // alarm. The exchange from -1 lets one caller through, so connections added at the same time
    // do not arm several alarms.
    if (!health_check_alarm_id_.compare_exchange_strong(expected, -2)) return;
    bool has_conns;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      has_conns = !conn_map_.empty();
    }
    if (!has_conns || FLAGS_sunrpc_connection_health_check_interval_msecs <= 0) {
      health_check_alarm_id_.store(-1);
      return;
    }
    std::function<void()> fn = [this] { ConnHealthCheckAlarmHandler(); };
    muter_.Wrap(&fn);
    health_check_alarm_id_.store(
        component_->Add(std::move(fn), FLAGS_sunrpc_connection_health_check_interval_msecs));
  }

  void ConnHealthCheckAlarmHandler() {
    health_check_alarm_id_.store(-1);
    std::vector<std::shared_ptr<ConnectionState>> failed;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      for (auto& [id, cs] : conn_map_) {
        // The health check looks just at connections that have calls unanswered; a silent one
        // without calls is left to the idle check.
        if (cs->Unanswered() > 0 && cs->sunrpc_conn_->health_state()->Check() == 1) {
          cs->sunrpc_conn_->set_terminate_reason(TR::kProtocolError);
          failed.push_back(cs);
        }
      }
    }
    for (auto& cs : failed) cs->MaybeRunEventLoop(0);
    MaybeChangeHealthCheckAlarm();
  }

  // Closes the connection idle longest (nothing unanswered, nothing being
  // written); false when every connection is busy.
  bool EvictIdlest() {
    std::shared_ptr<ConnectionState> victim;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      for (auto& [id, cs] : conn_map_) {
        // The test for unread bytes covers a call that has reached the socket but not the read
        // state: by its counters such a connection looks idle, and closing it would lose the call.
        if (cs->Unanswered() > 0 || cs->sunrpc_conn_->write_state()->writing() ||
            cs->sunrpc_conn_->terminate_reason() != TR::kLive ||
            cs->message_started_usecs_.load() > 0 ||
            NetUtils::HasUnreadBytes(cs->sunrpc_conn_->fd())) {
          continue;
        }
        if (!victim || cs->last_activity_usecs_.load() < victim->last_activity_usecs_.load()) {
          victim = cs;
        }
      }
      if (victim) victim->sunrpc_conn_->set_terminate_reason(TR::kIdleTooLong);
    }
    if (!victim) return false;
    VLOG(1) << "Closing the connection idle longest to make room";
    victim->MaybeRunEventLoop(0);
    return true;
  }

  void AddSocket(int64_t id, int fd, std::shared_ptr<TcpConnectionHandle> handle,
                 ConnectionBudget::Slot slot) {
    const int limit = server_->params_.max_connections;
    const int shards = server_->num_shards();
    // The limit is divided over the shards and rounded up: 10 connections on 4 shards give (10 +
    // 3) / 4 = 3 per shard, so the server as a whole may hold up to 12. A full shard evicts from
    // its own connections, even if another shard has room.
    if (limit >= 1 && NumConnections() >= (limit + shards - 1) / shards && !EvictIdlest()) {
      LOG_EVERY_N(WARNING, 100) << "SunRPC server at its limit of " << limit
                                << " busy connections; closing a new one";
      handle->set_alive(false);
      TEMP_FAILURE_RETRY(close(fd));
      return;
    }
    // A socket that came with a slot keeps it; otherwise one is taken now, and EvictIdlest is the
    // means to free one.
    if (!slot) slot = ConnectionBudget::Take([this] { return EvictIdlest(); });
    if (!slot) {
      LOG_EVERY_N(WARNING, 100) << "SunRPC server: all " << ConnectionBudget::Describe()
                                << " are in use; closing a new one";
      handle->set_alive(false);
      TEMP_FAILURE_RETRY(close(fd));
      return;
    }
    auto cs = std::make_shared<ConnectionState>(this, id, fd, std::move(handle),
                                                server_->ConstructSunRpcConnectionParams());
    cs->slot_ = std::move(slot);
    {
      thread::ScopedSpinLocker l(&lock_);
      conn_map_[id] = cs;
    }
    // These two need the map entry made above: the health alarm is not armed for an empty map, and
    // an event arriving before the entry existed would find no connection.
    MaybeChangeHealthCheckAlarm();
    MaybeRegisterEpollEvents(cs.get());
  }

  void RegisterService(uint64_t program, uint64_t version, Handler handler) {
    thread::ScopedSpinLocker l(&lock_);
    service_map_[program][version] = std::move(handler);
  }

  void UnregisterService(uint64_t program, uint64_t version) {
    thread::ScopedSpinLocker l(&lock_);
    auto it = service_map_.find(program);
    if (it == service_map_.end()) return;
    it->second.erase(version);
    // A program leaves with its last version, so a program found in service_map_ has at least one
    // version and ProcessRequest can read the lowest and highest without a test.
    if (it->second.empty()) service_map_.erase(it);
  }

  // Brings the epoll registration in line with the connection's state. Input is asked for while
  // both the per-connection and the server-wide limit leave room: with a limit of 1024, reading
  // stops at 1024 unanswered calls and resumes at 1023. The loop calls this after handling events,
  // so a written reply is what turns reading on again. Unchanged events return early and save a
  // new registration.
  void MaybeRegisterEpollEvents(ConnectionState* cs) {
    SunRpcConnection* conn = cs->sunrpc_conn_.get();
    if (conn->terminate_reason() != TR::kLive) return;
    const int32_t limit = server_->params_.max_unresponded_requests_per_connection;
    const bool input = (limit < 1 || cs->Unanswered() < limit) && server_->CanRegisterEpollInEvents();
    uint32_t events = conn->write_state()->writing() ? EPOLLOUT : 0;
    if (input) events |= EPOLLIN;
    if (FLAGS_sunrpc_server_use_epollrdhup) events |= EPOLLRDHUP;
    conn->set_input_paused(!input);
    if (events == cs->registered_epoll_events_) return;
    cs->registered_epoll_events_ = events;
    if (events == 0) {
      component_->UnregisterDescriptor(conn->fd());
      conn->RegisterDescriptor(0, nullptr, nullptr);
      return;
    }
    const int64_t id = cs->conn_id_;
    std::function<void(uint32_t)> cb = [this, id](uint32_t ev) { EpollEventsHandler(id, ev); };
    muter_.Wrap(&cb);
    conn->RegisterDescriptor(events, std::move(cb), component_);
  }

  std::shared_ptr<ConnectionState> Find(int64_t id) {
    thread::ScopedSpinLocker l(&lock_, true);
    auto it = conn_map_.find(id);
    return it == conn_map_.end() ? nullptr : it->second;
  }

  void EpollEventsHandler(int64_t id, uint32_t events) {
    if (auto cs = Find(id)) cs->MaybeRunEventLoop(events);
  }

  void SendResponse(int64_t id, SunRpc::Ptr rpc) {
    if (auto cs = Find(id)) cs->SendResponse(std::move(rpc));
  }

  // Posts the wakes to the component rather than running them here, as the caller may itself be in
  // a connection's loop that has just written a reply. The weak reference lets a connection go
  // away before its wake runs.
  void WakeConnections() {
    std::vector<std::shared_ptr<ConnectionState>> conns;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      for (auto& [id, cs] : conn_map_) conns.push_back(cs);
    }
    for (auto& cs : conns) {
      std::weak_ptr<ConnectionState> weak = cs;
      // Runs the loop as if the socket were readable, so bytes that arrived
      // while reading was off are read.
      std::function<void()> fn = [weak] {
        if (auto c = weak.lock()) c->Wake();
      };
      cs->muter_.Wrap(&fn);
      // The closure's reference may outlive the shard's own: the shard waits for it.
      muter_.Wrap(&fn);
      component_->Add(std::move(fn));
    }
  }

  // Called from the connection's loop once a terminate reason is set. The map entry goes first, so
  // a second call for the same id returns without doing anything and the unanswered calls are
  // taken off the server-wide count once. The last check comes after the erase, because the calls
  // of a lost connection should no longer hold up the all-answered notice.
  void RemoveConnectionState(int64_t id) {
    std::shared_ptr<ConnectionState> cs;
    {
      thread::ScopedSpinLocker l(&lock_);
      auto it = conn_map_.find(id);
      if (it == conn_map_.end()) return;
      cs = it->second;
      conn_map_.erase(it);
    }
    SunRpcConnection* conn = cs->sunrpc_conn_.get();
    CHECK(conn->terminate_reason() != TR::kLive);
    if (cs->registered_epoll_events_) {
      component_->UnregisterDescriptor(conn->fd());
      cs->registered_epoll_events_ = 0;
    }
    const int64_t unanswered = cs->Unanswered();
    if (server_->params_.max_unresponded_requests_all_connections >= 1 && unanswered > 0) {
      server_->IncrementUnrespondedRequestsAllConnections(-unanswered);
    }
    const auto reason = conn->terminate_reason();
    std::shared_ptr<const TcpConnectionHandle> handle = conn->connection_handle();
    const auto& cb = server_->params_.conn_terminated_cb;
    if (cb) {
      if (server_->params_.run_conn_terminated_cb_inline) {
        cb(reason, handle);
      } else {
        server_->event_driver_->Add([cb, reason, handle] { cb(reason, handle); });
      }
    }
    if (monitor_unresponded_requests_.load() && unanswered > 0) CheckUnrespondedRequests();
  }

  // Rejects in a fixed order: first the RPC version, then the credential flavor, then the program
  // and version. If versions 2 and 4 of a program are registered and 3 is called, the reply is
  // PROG_MISMATCH with low 2 and high 4. The handler is copied under the lock and run without it,
  // so it may take its time or change the service table.
  void ProcessRequest(const SunRpc::Ptr& rpc) {
    const rpc_msg* call = rpc->request()->call_msg();
    if (call->rm_call.cb_rpcvers != 2) {
      rpc_msg reply{};
      reply.rm_xid = call->rm_xid;
      reply.rm_direction = REPLY;
      reply.rm_reply.rp_stat = MSG_DENIED;
      reply.rjcted_rply.rj_stat = RPC_MISMATCH;
      reply.rjcted_rply.rj_vers.low = 2;
      reply.rjcted_rply.rj_vers.high = 2;
      SendRejection(rpc, &reply);
      return;
    }
    const auto flavor = call->rm_call.cb_cred.oa_flavor;
    if (flavor != AUTH_NONE && flavor != AUTH_UNIX && flavor != RPCSEC_GSS) {
      rpc_msg reply{};
      reply.rm_xid = call->rm_xid;
      reply.rm_direction = REPLY;
      reply.rm_reply.rp_stat = MSG_DENIED;
      reply.rjcted_rply.rj_stat = AUTH_ERROR;
      reply.rjcted_rply.rj_why = AUTH_BADCRED;
      SendRejection(rpc, &reply);
      return;
    }
    const uint64_t prog = call->rm_call.cb_prog, vers = call->rm_call.cb_vers;
    Handler handler;
    bool known_prog = false;
    uint64_t low = 0, high = 0;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      auto it = service_map_.find(prog);
      if (it != service_map_.end()) {
        auto vit = it->second.find(vers);
        if (vit != it->second.end()) {
          handler = vit->second;
        } else {
          known_prog = true;
          low = it->second.begin()->first;
          high = it->second.rbegin()->first;
        }
      }
    }
    if (handler) {
      handler(rpc);
      return;
    }
    LOG(WARNING) << "Request received for unregistered service prog=" << prog
                 << " vers=" << vers;
    rpc_msg reply{};
    reply.rm_xid = call->rm_xid;
    reply.rm_direction = REPLY;
    reply.rm_reply.rp_stat = MSG_ACCEPTED;
    reply.acpted_rply.ar_verf = server_->auth_->ah_verf;
    if (known_prog) {
      reply.acpted_rply.ar_stat = PROG_MISMATCH;
      reply.acpted_rply.ar_vers.low = static_cast<uint32_t>(low);
      reply.acpted_rply.ar_vers.high = static_cast<uint32_t>(high);
    } else {
      reply.acpted_rply.ar_stat = PROG_UNAVAIL;
    }
    SendRejection(rpc, &reply);
  }

  // Serialized at once because 'reply' lives on the caller's stack; the posted closure then needs
  // just the buffer and the rpc, both of which it keeps alive.
  void SendRejection(const SunRpc::Ptr& rpc, rpc_msg* reply) {
    auto buf = std::make_shared<ZeroCopyBuffer>();
    auto xdr = buf->MakeSerializerXDR();
    CHECK(xdr_replymsg(xdr.get(), reply)) << "xdr_replymsg(xdr.get(), &response)";
    std::function<void()> fn = [rpc, buf] { rpc->SendResponse(buf); };
    muter_.Wrap(&fn);
    component_->Add(std::move(fn));
  }

  int NumConnections() {
    thread::ScopedSpinLocker l(&lock_, true);
    return conn_map_.size();
  }

  void MonitorUnrespondedRequests() {
    // Set before the check: a reply that finishes after the check has looked then finds the flag
    // and checks again itself.
    monitor_unresponded_requests_.store(true);
    CheckUnrespondedRequests();
  }

  // Reports once per watch, when no connection of the shard has a call
  // unanswered; the last shard to report posts the notifier.
  void CheckUnrespondedRequests() {
    {
      thread::ScopedSpinLocker l(&lock_, true);
      for (const auto& [id, cs] : conn_map_) {
        if (cs->Unanswered() > 0) return;
      }
    }
    bool monitoring = true;
    // The exchange makes a shard report once even when several threads see it without unanswered
    // calls. With three shards the pending count goes 3, 2, 1, 0, and the one that takes it from 1
    // posts the notifier.
    if (!monitor_unresponded_requests_.compare_exchange_strong(monitoring, false)) return;
    if (server_->num_shards_pending_all_responded_.fetch_sub(1) == 1) {
      server_->event_driver_->Add(std::function<void()>(server_->all_responded_notifier_));
    }
  }

  // After replies of 'cs' finished: a monitoring shard checks again once the
  // connection has none left unanswered.
  void MaybeCheckUnrespondedRequests(const ConnectionState& cs) {
    if (monitor_unresponded_requests_.load() && cs.Unanswered() <= 0) CheckUnrespondedRequests();
  }

  thread::CallbackMuter muter_;
  SunRpcServer* server_;
  thread::EventDriver::Component* component_;
  int64_t alarm_id_ = -1;
  int64_t checker_alarm_id_ = -1;
  bool alarm_armed_once_ = false;
  std::atomic<int64_t> health_check_alarm_id_{-1};
  std::atomic<bool> monitor_unresponded_requests_{false};
  thread::SpinLock lock_;
  std::unordered_map<int64_t, std::shared_ptr<ConnectionState>> conn_map_;
  std::unordered_map<uint64_t, std::map<uint64_t, Handler>> service_map_;
};

using ConnState = SunRpcServer::ShardServer::ConnectionState;

// Adds the events to the pending ones and runs the loop unless a thread is already in it. Then it
// returns 1 and that thread picks the events up, so no event is lost and two threads do not handle
// one connection together. EPOLLIN, which is 1, is kept as 1 << 32 and leaves the low flags alone.
// With events 0 it still acts on a terminate reason set beforehand, which is how the alarms and
// EvictIdlest close a connection.
int ConnState::MaybeRunEventLoop(uint32_t events) {
  if (events) event_loop_state_.fetch_or(static_cast<uint64_t>(events) << 32);
  uint64_t cur = event_loop_state_.load();
  do {
    if (cur & kInLoop) return 1;
  } while (!event_loop_state_.compare_exchange_weak(cur, cur | kInLoop));
  // RemoveConnectionState drops the map's reference, which may be the last; this one keeps the
  // object alive until the loop has been left.
  auto self = shared_from_this();
  auto leave = [this] { CHECK_EQ(event_loop_state_.fetch_and(~kInLoop) & kInLoop, kInLoop); };
  if (sunrpc_conn_->terminate_reason() != TR::kLive) {
    shard_->RemoveConnectionState(conn_id_);
    leave();
    return 0;
  }
  for (;;) {
    // Takes all pending events and the wake request in one step and leaves kInLoop set, so
    // whatever arrives from here on belongs to the next pass.
    const uint64_t prev = event_loop_state_.fetch_and(kInLoop);
    uint32_t ev = static_cast<uint32_t>(prev >> 32);
    if (prev & kWakeRequested) {
      ev |= EPOLLIN;
      if (sunrpc_conn_->write_state()->writing()) ev |= EPOLLOUT;
      if (FLAGS_sunrpc_server_use_epollrdhup) ev |= EPOLLRDHUP;
    }
    if (ev) {
      std::vector<SunRpc::Ptr> calls;
      calls = EpollEventsHandler(ev);
      if (sunrpc_conn_->terminate_reason() != TR::kLive) {
        shard_->RemoveConnectionState(conn_id_);
        leave();
        return 0;
      }
      shard_->MaybeRegisterEpollEvents(this);
      for (auto& call : calls) {
        const int64_t id = conn_id_;
        ShardServer* shard = shard_;
        // Captures the id, not the connection, so a reply that comes after the connection is gone
        // is dropped in the shard's SendResponse. Its call was already taken off the server-wide
        // count at removal. The function is in place before ProcessRequest, since a handler may
        // answer before it returns.
        std::function<void(SunRpc::Ptr)> cb = [shard, id](SunRpc::Ptr r) {
          shard->SendResponse(id, std::move(r));
        };
        shard_->muter_.Wrap(&cb);
        shard_->component_->Wrap(&cb, {.execute_or_add = true, .mute_with_runner = true});
        call->response()->send_func_ = std::move(cb);
        shard_->ProcessRequest(call);
      }
    } else {
      uint64_t expected = kInLoop;
      // Leaves only if nothing arrived since the events were taken: a new event or wake makes the
      // exchange fail and the loop goes round again.
      if (event_loop_state_.compare_exchange_strong(expected, 0)) return 0;
    }
  }
}

std::vector<SunRpc::Ptr> ConnState::EpollEventsHandler(uint32_t events) {
  const auto reason = sunrpc_conn_->terminate_reason();
  CHECK(reason == TR::kLive || reason == TR::kIdleTooLong) << reason;
  last_activity_usecs_.store(MonotonicTime::NowUsecs());
  SunRpcServer* server = shard_->server_;
  bool end = false;
  if (events & (EPOLLIN | EPOLLOUT)) {
    if (server->stopped()) {
      LOG(INFO) << "Closing connection because sunrpc server is stopped.";
      end = true;
    } else {
      if (events & EPOLLOUT) {
        EpollOutHandler();
        if (sunrpc_conn_->terminate_reason() != TR::kLive) return {};
      }
      if (events & EPOLLIN) return EpollInHandler();
      return {};
    }
  } else {
    // Epoll reports EPOLLHUP and EPOLLERR without being asked, EPOLLRDHUP just when the flag
    // registers it. A hang-up that comes together with EPOLLIN takes the branch above, so bytes
    // still in the socket are read first.
    CHECK(FLAGS_sunrpc_server_use_epollrdhup || (events & (EPOLLHUP | EPOLLERR)))
        << "epoll_events & (EPOLLHUP | EPOLLERR) epoll_events=" << events;
    if (server->stopped()) LOG(INFO) << "Closing connection because sunrpc server is stopped.";
    end = true;
  }
  if (end) {
    auto remote = sunrpc_conn_->connection_handle()->remote_endpoint();
    LOG(WARNING) << "Terminating connection from peer IP=" << remote->ip().IpAddrStr(false)
                 << " port=" << remote->port();
    sunrpc_conn_->set_terminate_reason(TR::kSystemCallError);
    if (FLAGS_sunrpc_server_drop_disconneced_requests) {
      sunrpc_conn_->connection_handle()->set_alive(false);
    }
  }
  return {};
}

std::vector<SunRpc::Ptr> ConnState::EpollInHandler() {
  auto msgs = sunrpc_conn_->read_state()->HandleEpollIn();
  // Keeps the start time of the message being read. A read that finishes one message and begins
  // another restarts the clock for the new one; a read that merely adds bytes leaves it alone, so
  // bytes that trickle in do not extend the time-out.
  if (!sunrpc_conn_->read_state()->in_message()) {
    message_started_usecs_.store(0);
  } else if (message_started_usecs_.load() == 0 || !msgs.empty()) {
    message_started_usecs_.store(MonotonicTime::NowUsecs());
  }
  const std::vector<uint32_t> oversized = sunrpc_conn_->read_state()->TakeOversizedXids();
  const auto& params = shard_->server_->params_;
  const size_t arrived = msgs.size() + oversized.size();
  if (params.max_unresponded_requests_all_connections >= 1 && arrived > 0) {
    shard_->server_->IncrementUnrespondedRequestsAllConnections(arrived);
  }
  // Comes after the server-wide count was raised, because RemoveConnectionState takes off what was
  // read and not answered, these calls included.
  if (sunrpc_conn_->terminate_reason() != TR::kLive) return {};
  const int64_t read = sunrpc_conn_->read_state()->num_messages_read();
  // The calls of this read take the highest ids, the refusals those below.
  int64_t refused_id = read - static_cast<int64_t>(arrived);
  // Ids follow the running count of messages read. With 10 read so far and 1 oversized and 2 good
  // ones in this read, the refusal gets id 7 and the calls 8 and 9, so no two share a key in the
  // reply queue.
  for (uint32_t xid : oversized) {
    auto rpc = SunRpc::CreatePtr(true, refused_id++);
    rpc->response()->reply_zcbuf_ = SunRpcServer::MakeAcceptedErrorReply(xid, SYSTEM_ERR);
    LOG(WARNING) << "Refusing a call over the largest message size from peer "
                 << sunrpc_conn_->connection_handle()->remote_endpoint()->ToString();
    // This runs inside the loop, so the call only queues the reply and leaves EPOLLOUT pending;
    // the next pass writes it.
    SendResponse(std::move(rpc));
  }
  std::vector<SunRpc::Ptr> out(msgs.size());
  for (size_t i = msgs.size(); i-- > 0;) {
    const int64_t id = read - static_cast<int64_t>(msgs.size() - i);
    CHECK_GE(id, 0) << "sunrpc_id >= 0";
    auto rpc = SunRpc::CreatePtr(true, id);
    rpc->set_connection_handle(sunrpc_conn_->connection_handle());
    // One message that does not parse ends the connection and drops the whole batch, the calls
    // already parsed included.
    if (!rpc->request()->Parse(std::move(msgs[i]))) {
      sunrpc_conn_->set_terminate_reason(TR::kProtocolError);
      return {};
    }
    out[i] = std::move(rpc);
  }
  return out;
}

void ConnState::EpollOutHandler() {
  auto* ws = sunrpc_conn_->write_state();
  SunRpcServer* server = shard_->server_;
  const auto& params = server->params_;
  // Replies leave by lowest waiting id, without waiting for a missing one: if 5 is ready and 3 is
  // not, 5 goes first. More are taken only when the earlier ones are written out, one per pass or
  // the whole queue when batching. The written count before and after tells how many calls to take
  // off the server-wide count and how many queueing times to drop.
  for (;;) {
    std::vector<SunRpc::Ptr> taken;
    if (!ws->writing()) {
      thread::ScopedSpinLocker l(&lock_);
      while (!outgoing_response_q_.empty()) {
        auto it = outgoing_response_q_.begin();
        taken.push_back(std::move(it->second));
        outgoing_response_q_.erase(it);
        if (!FLAGS_sunrpc_server_batch_responses) break;
      }
    }
    for (auto& rpc : taken) {
      ws->Queue(rpc->response()->reply_zcbuf_, rpc->response()->written_runner_, nullptr);
    }
    if (!taken.empty()) ws->set_writing(true);
    if (!ws->writing()) break;
    const uint64_t before = ws->num_messages_written();
    ws->HandleEpollOut();
    const uint64_t after = ws->num_messages_written();
    if (params.max_unresponded_requests_all_connections >= 1 && after > before) {
      server->IncrementUnrespondedRequestsAllConnections(-static_cast<int>(after - before));
    }
    if (after > before) shard_->MaybeCheckUnrespondedRequests(*this);
    if (params.mark_idle_on_blocked_writes) {
      thread::ScopedSpinLocker l(&lock_);
      for (uint64_t i = before; i < after && !queued_response_times_.empty(); ++i) {
        queued_response_times_.pop_front();
      }
    }
    if (sunrpc_conn_->terminate_reason() != TR::kLive) return;
    if (ws->writing()) break;  // The socket is full; wait for EPOLLOUT.
  }
}

void ConnState::SendResponse(SunRpc::Ptr rpc) {
  // Nothing is sent, but the call is counted as written so that it stops being unanswered. The
  // loop still has to run, because reading may be paused at the limit and a pass through the loop
  // is what registers for input again.
  if (rpc->response()->drop_reply_) {
    sunrpc_conn_->write_state()->AddMessagesWritten(1);
    if (shard_->server_->params_.max_unresponded_requests_all_connections >= 1) {
      shard_->server_->IncrementUnrespondedRequestsAllConnections(-1);
    }
    shard_->MaybeCheckUnrespondedRequests(*this);
    MaybeRunEventLoop(EPOLLOUT);
    return;
  }
  {
    thread::ScopedSpinLocker l(&lock_);
    const int64_t id = rpc->rpc_id();
    // A second reply with an id that is still queued aborts the process. The id is read out
    // beforehand because the rpc is moved from here.
    CHECK(outgoing_response_q_.emplace(id, std::move(rpc)).second)
        << "Unable to insert sunprc with id=" << id << " into outgoing_response_q_";
    if (shard_->server_->params_.mark_idle_on_blocked_writes) {
      queued_response_times_.push_back(MonotonicTime::NowUsecs());
    }
  }
  MaybeRunEventLoop(EPOLLOUT);
}

// True for any of three reasons: the oldest queued reply has waited longer than the idle time, a
// message has been arriving longer than the read time-out, or nothing is unanswered or being
// written and no event was handled for the idle time. The read time-out is tested first of the
// last two, so it applies even while calls are unanswered.
bool ConnState::IsIdle() const {
  const int64_t idle = shard_->IdleTimeoutUsecs();
  const int64_t now = MonotonicTime::NowUsecs();
  if (shard_->server_->params_.mark_idle_on_blocked_writes) {
    auto* self = const_cast<ConnectionState*>(this);
    thread::ScopedSpinLocker l(&self->lock_);
    if (!queued_response_times_.empty() && now - queued_response_times_.front() > idle) {
      VLOG(1) << "Marking connection from "
              << sunrpc_conn_->connection_handle()->remote_endpoint()->ToString()
              << " as idles as writes are blocked for too long.";
      return true;
    }
  }
  const int64_t started = message_started_usecs_.load();
  const int64_t read_timeout = shard_->MessageReadTimeoutUsecs();
  if (read_timeout > 0 && started > 0 && now - started > read_timeout) {
    LOG(WARNING) << "Closing a connection whose message did not arrive within "
                 << read_timeout / 1000 << " ms";
    return true;
  }
  if (idle <= 0 || Unanswered() > 0 || sunrpc_conn_->write_state()->writing()) return false;
  return now - last_activity_usecs_.load() > idle;
}

SunRpcServer::SunRpcServer(std::shared_ptr<thread::EventDriver> ed, uint16_t port,
                           int num_shards, Params params)
    : params_(std::move(params)),
      event_driver_(std::move(ed)),
      listen_port_(port),
      rng_(ACMRandom::HostnamePidTimeSeed()),
      auth_(authnone_create()) {
  // Writing to a socket whose peer has closed then fails with EPIPE instead of killing the
  // process. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  CHECK_GE(num_shards, 1);
  if (params_.max_buffered_read_bytes >= 1) {
    read_budget_ = std::make_shared<SunRpcReadBudget>(params_.max_buffered_read_bytes);
  }
  const int concurrency = params_.max_concurrency >= 1 ? params_.max_concurrency : num_shards;
  component_ = event_driver_->CreateComponent(concurrency, false, "sunrpc_server");
  for (int i = 0; i < num_shards; ++i) {
    auto shard = std::make_shared<ShardServer>(this);
    shard->Start();
    shards_.push_back(std::move(shard));
  }
}

SunRpcServer::~SunRpcServer() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  if (listen_sock_ >= 0) {
    component_->UnregisterDescriptor(listen_sock_);
    TEMP_FAILURE_RETRY(close(listen_sock_));
    listen_sock_ = -1;
  }
  // The shards go before the component is deactivated, because their destructors cancel alarms and
  // unregister descriptors on it; the authenticator goes last, as shards put its verifier in
  // replies.
  shards_.clear();
  event_driver_->DeactivateComponent(component_);
  auth_destroy(auth_);
}

void SunRpcServer::StartListening(uint16_t port) {
  thread::ScopedSpinLocker l(&lock_);
  if (stopped_) {
    LOG(INFO) << "Sunrpc server already stopped. Not listening. "
              << "This is normal when using a secure transport.";
    return;
  }
  if (listen_port_ == 0) listen_port_ = port;
  const std::string& bind =
      params_.bind_address.empty() ? FLAGS_sunrpc_server_bind_address : params_.bind_address;
  // Port 0 with an address to bind listens on a port of the system's choice.
  if (listen_port_ == 0 && bind.empty()) return;
  CHECK_LT(listen_sock_, 0) << "listen_sock_ < 0";
  listen_sock_ = NetUtils::StartListening(listen_port_, 500, false, bind);
  listen_port_ = NetUtils::GetLocalTcpEndpoint(listen_sock_)->port();
  LOG(INFO) << "Sunrpc server started listening on port " << listen_port_;
  std::function<void(uint32_t)> cb = [this](uint32_t ev) { AcceptConnection(ev); };
  muter_.Wrap(&cb);
  component_->RegisterDescriptor(listen_sock_, EPOLLIN, std::move(cb));
}

void SunRpcServer::AcceptConnection(uint32_t events) {
  if (!(events & EPOLLIN)) {
    LOG(ERROR) << "Unexpected epoll events 0x" << std::hex << events << " seen on listen socket";
    return;
  }
  int fd;
  {
    // Stop() may close the listener while this event is on its way, so the socket is tested and
    // used under the same lock. The lock is released before AddConnectionHelper, which takes it
    // again.
    thread::ScopedSpinLocker l(&lock_);
    if (listen_sock_ < 0) return;
    fd = TEMP_FAILURE_RETRY(accept4(listen_sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  }
  if (fd < 0) {
    const int err = errno;
    if (!AcceptBackoff::IsResourceError(err)) return;
    // Out of descriptors: the connection idle longest makes room, else
    // accepting pauses (the listener would wake again at once).
    for (auto& shard : shards_) {
      // Returning is enough after an eviction: the waiting connection is still in the listen queue
      // and wakes the listener again.
      if (shard->EvictIdlest()) return;
    }
    thread::ScopedSpinLocker l(&lock_);
    if (listen_sock_ < 0) return;
    accept_backoff_.Pause(component_, listen_sock_, "SunRPC port " + std::to_string(listen_port_),
                          err, muter_, [this] {
                            thread::ScopedSpinLocker relock(&lock_);
                            if (listen_sock_ < 0) return;
                            std::function<void(uint32_t)> cb = [this](uint32_t ev) {
                              AcceptConnection(ev);
                            };
                            muter_.Wrap(&cb);
                            component_->RegisterDescriptor(listen_sock_, EPOLLIN, std::move(cb));
                          });
    return;
  }
  {
    thread::ScopedSpinLocker l(&lock_);
    accept_backoff_.Reset();
  }
  AddConnectionHelper(fd, NetUtils::GetRemoteTcpEndpoint(fd), ConnectionBudget::Slot());
}

// Takes over the socket whatever the outcome: if the peer's address cannot be read, it is closed
// here and false is returned.
bool SunRpcServer::AddConnection(int sock, ConnectionBudget::Slot slot) {
  sockaddr_in6 addr{};
  socklen_t len = sizeof(addr);
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    PLOG(WARNING) << "getpeername failed, closing socket " << sock;
    if (TEMP_FAILURE_RETRY(close(sock)) != 0) LOG(FATAL) << "Closing socket " << sock << " failed";
    return false;
  }
  return AddConnectionHelper(sock, NetUtils::GetRemoteTcpEndpoint(sock), std::move(slot));
}

bool SunRpcServer::AddConnectionHelper(int sock, TcpEndpoint::PtrConst peer,
                                       ConnectionBudget::Slot slot) {
  const int64_t id = next_conn_id_.fetch_add(1);
  auto handle = std::make_shared<TcpConnectionHandle>(id, NetUtils::GetLocalTcpEndpoint(sock),
                                                      std::move(peer));
  size_t index;
  {
    thread::ScopedSpinLocker l(&lock_);
    index = rng_.Next() % shards_.size();
  }
  ShardServer* shard = shards_[index].get();
  // The closure may be dropped without running, for instance when the server is muted; the deleter
  // then closes the socket and marks the handle dead. When it does run, it takes the number and
  // leaves -1, so the socket is not closed twice.
  auto owned = std::shared_ptr<int>(new int(sock), [handle](int* fd) {
    if (*fd >= 0) {
      if (TEMP_FAILURE_RETRY(close(*fd)) != 0) LOG(FATAL) << "Closing socket " << *fd << " failed";
      handle->set_alive(false);
    }
    delete fd;
  });
  // A shared pointer lets the closure be copied, as std::function requires, while the slot inside
  // is still moved out once.
  auto kept = std::make_shared<ConnectionBudget::Slot>(std::move(slot));
  std::function<void()> fn = [shard, id, owned, handle, kept] {
    const int fd = *owned;
    *owned = -1;
    shard->AddSocket(id, fd, handle, std::move(*kept));
  };
  muter_.Wrap(&fn);
  component_->Add(std::move(fn));
  // Means that the socket was handed on; the shard may still close it when it is at its limit.
  return true;
}

void SunRpcServer::RegisterService(uint64_t program, uint64_t version, Handler handler) {
  for (auto& shard : shards_) shard->RegisterService(program, version, handler);
}

void SunRpcServer::UnregisterService(uint64_t program, uint64_t version) {
  for (auto& shard : shards_) shard->UnregisterService(program, version);
}

void SunRpcServer::RegisterAllRespondedNotifier(std::function<void()> notifier) {
  CHECK(!all_responded_notifier_);
  all_responded_notifier_ = std::move(notifier);
  // The notifier and the count must be in place before a shard starts to monitor, since a shard
  // without unanswered calls reports at once.
  num_shards_pending_all_responded_.store(static_cast<int32_t>(shards_.size()));
  for (auto& shard : shards_) {
    std::function<void()> fn = [s = shard.get()] { s->MonitorUnrespondedRequests(); };
    muter_.Wrap(&fn);
    component_->Add(std::move(fn));
  }
}

// Closes the listener and nothing else. Open connections are closed when their next event is
// handled, and a later StartListening does nothing.
void SunRpcServer::Stop() {
  thread::ScopedSpinLocker l(&lock_);
  stopped_ = true;
  if (listen_sock_ >= 0) {
    component_->UnregisterDescriptor(listen_sock_);
    if (TEMP_FAILURE_RETRY(close(listen_sock_)) != 0) PLOG(FATAL) << "Closing listen sock failed";
    listen_sock_ = -1;
  }
}

// Builds the reply from the xid alone, so it also serves calls that were never parsed, such as the
// oversized ones. The version range is written only for PROG_MISMATCH.
ZeroCopyBuffer::Ptr SunRpcServer::MakeAcceptedErrorReply(uint32_t xid, accept_stat status,
                                                         uint32_t low, uint32_t high) {
  rpc_msg reply{};
  reply.rm_xid = xid;
  reply.rm_direction = REPLY;
  reply.rm_reply.rp_stat = MSG_ACCEPTED;
  reply.acpted_rply.ar_verf = _null_auth;
  reply.acpted_rply.ar_stat = status;
  if (status == PROG_MISMATCH) {
    reply.acpted_rply.ar_vers.low = low;
    reply.acpted_rply.ar_vers.high = high;
  }
  auto out = std::make_shared<ZeroCopyBuffer>();
  auto xdr = out->MakeSerializerXDR();
  CHECK(xdr_replymsg(xdr.get(), &reply));
  return out;
}

SunRpcConnection::Params SunRpcServer::ConstructSunRpcConnectionParams() const {
  return {params_.tcp_user_timeout_msecs, params_.enable_tcp_quick_ack_after_read,
          params_.receive_buffer_size, read_budget_};
}

// Positive for calls that arrived, negative for those answered or lost. With a limit of 100 and
// reading paused, the reply that brings the count from 100 to 99 wakes the shards; the exchange
// lets one thread do so when several replies finish together.
void SunRpcServer::IncrementUnrespondedRequestsAllConnections(int delta) {
  const int32_t now = num_unresponded_requests_all_connections_.fetch_add(delta) + delta;
  if (delta < 0 && epoll_in_paused_.load() &&
      now < params_.max_unresponded_requests_all_connections) {
    if (epoll_in_paused_.exchange(false)) WakeAllShards();
  }
}

bool SunRpcServer::CanRegisterEpollInEvents() {
  const int32_t limit = params_.max_unresponded_requests_all_connections;
  if (limit < 1) return true;
  if (num_unresponded_requests_all_connections_.load() >= limit) {
    epoll_in_paused_.store(true);
    // A reply may have finished between the load and the store.
    if (num_unresponded_requests_all_connections_.load() < limit &&
        epoll_in_paused_.exchange(false)) {
      WakeAllShards();
    }
    // Still false if the shards were just woken: the wake runs this connection's loop again, and
    // that pass registers for input.
    return false;
  }
  return true;
}

void SunRpcServer::WakeAllShards() {
  for (auto& shard : shards_) shard->WakeConnections();
}

// The shards are locked one after another, so the sum need not match any single moment.
int SunRpcServer::NumConnections() const {
  int n = 0;
  for (const auto& shard : shards_) n += shard->NumConnections();
  return n;
}

}  // namespace tarvex::net
