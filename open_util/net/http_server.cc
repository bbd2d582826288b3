/*
 * Runs an embedded HTTP/1.1 server whose connections are spread over shards, each with its own
 * event component. An accepted or handed-in socket goes to a random shard, where epoll events read
 * requests, Dispatch picks a handler, and responses are queued back in request order. Connection
 * state is worked on in callbacks of the shard's component, while the handler maps are guarded by
 * a lock because registration may come from elsewhere. Callbacks are wrapped by muters, which the
 * destructors silence and wait for before tearing anything down.
 */
#include "open_util/net/http_server.h"

#include <arpa/inet.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/net_interface_info.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/net/net_utils.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "open_util/w3/http_uri.h"

DEFINE_bool(http_server_allow_only_loopback_with_service_identity, false,
            "Whether to allow only loopback connections when service identity is enabled.");
DEFINE_string(http_server_bind_address, "127.0.0.1",
              "Address the embedded HTTP servers listen on; empty for every address.");
DEFINE_int32(http_server_max_connections, 10000,
             "Default connection limit of an embedded HTTP server: at the limit a new "
             "connection replaces the one idle longest, or is closed when none is idle.");
DEFINE_int32(http_server_request_read_timeout_msecs, 30000,
             "Default time an embedded HTTP server gives a request (headers and body) to "
             "arrive whole after its first byte; 0 for no limit.");

namespace tarvex::net {

using TR = HttpConnection::TerminateReason;

// One shard: it owns its connections from AddSocket to RemoveConnection. A connection is closed
// for idleness, a slow request, an error, a limit or a finished final answer, and all of these go
// through RemoveConnection so that counts and the owner's callback stay in step.
class HttpServer::ShardServer : public std::enable_shared_from_this<ShardServer> {
 public:
  struct ConnectionState {
    // Released after the connection (declared first, destroyed last).
    ConnectionBudget::Slot slot;
    std::unique_ptr<HttpConnection> conn;
    uint32_t registered_events = 0;
    // Finished responses by rpc id, waiting for their turn. Handlers may answer out of order, but
    // HTTP/1.1 requires the answers in request order.
    std::map<int64_t, HttpRpc::Ptr> ready;
    // The id of the next response to queue. It starts at 0 and goes up by one, so rpc ids on a
    // connection must do the same in reading order. It also counts the responses queued so far, so
    // num_read - next_to_write is the number still unanswered.
    int64_t next_to_write = 0;
    int64_t num_read = 0;
    // Set when no more requests are to be read; the connection then goes away once its last due
    // answer is written.
    bool close_after_write = false;
    // The id of the request whose answer ends the connection, or -1 when no request asked for
    // that.
    int64_t close_after_id = -1;
    // Monotonic clock: any event; the last byte read; the last whole
    // request read (or the accept).
    int64_t last_activity_usecs = 0;
    // Also reset when the first bytes of a request arrive, so a long quiet spell before them does
    // not count against the read time-out.
    int64_t last_request_usecs = 0;
    // Bytes of a request came since the last whole one.
    bool in_request = false;
  };

  ShardServer(HttpServer* server, int index)
      : server_(server),
        component_(server->ed_->CreateComponent(1, false, "http_server")),
        pages_component_(server->ed_->CreateComponent(2, false, "http_default_handlers")) {
    (void)index;
  }

  void Init() {
    default_handlers_ = std::make_shared<HttpDefaultHandlers>(
        &muter_, thread::EventDriver::EncapsulateComponent(server_->ed_, pages_component_, false));
    // The built-in pages are registered before the server's user can reach this shard, so a later
    // RegisterHandler for the same URI replaces them.
    default_handlers_->Initialize(this_as_registrar());
    RegisterHandler(kHelpzHandler, [this](HttpRpc::Ptr rpc) { HelpzHandler(std::move(rpc)); },
                    "HttpServer Help", true);
    MaybeArmIdleAlarm();
  }

  ~ShardServer() {
    // No callback may run while the members are torn down, so muting and waiting come before
    // everything else.
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
    if (alarm_id_ >= 0) component_->Cancel(alarm_id_);
    // Every open connection is removed as shutting down, so the owner's
    // termination callback sees each one.
    monitoring_ = false;
    // The ids are copied first because RemoveConnection erases from conns_, which would invalidate
    // the loop's iterator.
    std::vector<int64_t> ids;
    ids.reserve(conns_.size());
    for (const auto& [id, cs] : conns_) ids.push_back(id);
    for (int64_t id : ids) {
      HttpConnection* conn = conns_[id]->conn.get();
      // A reason that was already recorded is kept, so the callback reports the original cause.
      if (conn->terminate_reason() == TR::kLive) conn->set_terminate_reason(TR::kShuttingDown);
      RemoveConnection(id);
    }
    // Comes after the removals, which still unregister descriptors on this component.
    server_->ed_->DeactivateComponent(component_);
    server_->ed_->DeactivateComponent(pages_component_);
  }

  HttpDefaultHandlers::Registrar this_as_registrar() {
    return [this](const std::string& uri, Handler h, const std::string& desc, bool log) {
      RegisterHandler(uri, std::move(h), desc, log);
    };
  }

  void RegisterHandler(const std::string& uri, Handler handler, const std::string& desc,
                       bool log) {
    thread::ScopedSpinLocker l(&lock_);
    uri_map_[uri] = {std::move(handler), log};
    help_[uri] = desc;
  }

  void UnregisterHandler(const std::string& uri) {
    thread::ScopedSpinLocker l(&lock_);
    uri_map_.erase(uri);
    help_.erase(uri);
  }

  // Takes over 'fd' on every path: it is either closed here or handed to the HttpConnection. Two
  // limits apply in turn, this server's share per shard and then the budget behind
  // ConnectionBudget, and each tries to evict an idle connection before refusing the new one.
  void AddSocket(int64_t id, int fd, TcpConnectionHandle::Ptr handle, ConnectionBudget::Slot slot) {
    auto cs = std::make_shared<ConnectionState>();
    // The limit is divided among the shards and rounded up: 10 connections over 4 shards give (10
    // + 3) / 4 = 3 per shard, so the total can reach 12. A limit of 0 or less means no limit.
    const int per_shard = server_->params_.max_connections <= 0
                              ? 0
                              : (server_->params_.max_connections +
                                 static_cast<int>(server_->shards_.size()) - 1) /
                                    static_cast<int>(server_->shards_.size());
    if (per_shard > 0 && static_cast<int>(conns_.size()) >= per_shard && !EvictIdlest()) {
      LOG_EVERY_N(WARNING, 100) << "HTTP server at its limit of "
                                << server_->params_.max_connections
                                << " busy connections; closing a new one";
      handle->set_alive(false);
      TEMP_FAILURE_RETRY(close(fd));
      return;
    }
    // A slot that came with the socket is used as it is. Otherwise one is taken now, with eviction
    // on this shard offered as a way to free one.
    if (!slot) slot = ConnectionBudget::Take([this] { return EvictIdlest(); });
    if (!slot) {
      LOG_EVERY_N(WARNING, 100) << "HTTP server: all " << ConnectionBudget::Describe()
                                << " are in use; closing a new one";
      handle->set_alive(false);
      TEMP_FAILURE_RETRY(close(fd));
      return;
    }
    cs->slot = std::move(slot);
    cs->conn = std::make_unique<HttpConnection>(fd, std::move(handle), true);
    cs->last_activity_usecs = MonotonicTime::NowUsecs();
    cs->last_request_usecs = cs->last_activity_usecs;
    conns_[id] = cs;
    // A new connection has nothing to write, so this starts it off waiting for input.
    MaybeRegisterEpollEvents(id, cs.get());
  }

  int NumConnections() {
    thread::ScopedSpinLocker l(&lock_, true);
    return num_conns_.load();
  }

  thread::EventDriver::Component* component() const { return component_; }

  // Closes the connection idle longest (nothing unanswered, nothing being
  // written); false when every connection is busy. On the component.
  bool EvictIdlest() {
    std::vector<std::pair<int64_t, int64_t>> idle;  // last activity, id
    for (auto& [id, cs] : conns_) {
      if (cs->next_to_write < cs->num_read || cs->conn->write_state()->writing() ||
          cs->in_request) {
        continue;
      }
      idle.emplace_back(cs->last_activity_usecs, id);
    }
    // Pairs sort by time first, so the longest idle connection is tried first; the id breaks ties.
    std::sort(idle.begin(), idle.end());
    int64_t victim = -1;
    for (const auto& [at, id] : idle) {
      // Bytes not read yet: a request is coming, not an idle peer.
      if (!NetUtils::HasUnreadBytes(conns_[id]->conn->fd())) {
        victim = id;
        break;
      }
    }
    if (victim < 0) return false;
    VLOG(1) << "Closing the connection idle longest to make room";
    // The reason must be set before the removal, which reads it for the termination callback.
    conns_[victim]->conn->set_terminate_reason(TR::kIdleTooLong);
    RemoveConnection(victim);
    return true;
  }

 private:
  static constexpr const char* kDefaultHandlerURI = "*";
  static constexpr const char* kHelpzHandler = "/helpz";

  // A positive millisecond setting wins over the one in seconds: 500 ms gives 500,000 us even if
  // the seconds setting is 60.
  int64_t IdleTimeoutUsecs() const {
    if (server_->params_.idle_timeout_msecs > 0) return server_->params_.idle_timeout_msecs * 1000LL;
    return server_->params_.idle_timeout_secs * 1000000LL;
  }

  int64_t RequestReadTimeoutUsecs() const {
    return std::max<int64_t>(0, server_->params_.request_read_timeout_msecs) * 1000;
  }

  // One alarm serves both time-outs and runs at half the shorter enabled one. With 60 s idle and
  // 30 s read, 'idle' becomes 30,000,000 us and the delay 30,000,000 / 2000 = 15,000 ms, so an
  // overdue connection is noticed about half a time-out late at worst. With both disabled no alarm
  // is set.
  void MaybeArmIdleAlarm() {
    int64_t idle = IdleTimeoutUsecs();
    const int64_t read = RequestReadTimeoutUsecs();
    if (idle <= 0 || (read > 0 && read < idle)) idle = read;
    if (idle <= 0) return;
    std::function<void()> fn = [this] { AlarmHandler(); };
    muter_.Wrap(&fn);
    // Time-outs under 2 ms would divide to 0; the minimum of 1 ms keeps the alarm from spinning.
    alarm_id_ = component_->Add(std::move(fn), std::max<int64_t>(1, idle / 2000));
  }

  void AlarmHandler() {
    // The alarm has fired, so its id must not be cancelled later; MaybeArmIdleAlarm sets a new one
    // at the end.
    alarm_id_ = -1;
    const int64_t now = MonotonicTime::NowUsecs();
    const int64_t read_timeout = RequestReadTimeoutUsecs();
    // Collects ids and removes afterwards, since removing inside the loop would invalidate its
    // iterator.
    std::vector<int64_t> idle;
    for (auto& [id, cs] : conns_) {
      // A slow handler must not cost the peer its connection, so one that is owed an answer is
      // exempt from the idle time-out.
      bool unanswered = cs->next_to_write < cs->num_read;
      if (!unanswered && !cs->conn->write_state()->writing() && IdleTimeoutUsecs() > 0 &&
          now - cs->last_activity_usecs > IdleTimeoutUsecs()) {
        const auto& handle = cs->conn->connection_handle();
        const auto remote = handle ? handle->remote_endpoint() : nullptr;
        LOG(INFO) << "Terminating idle connection from peer IP=" << (remote ? remote->ip().ToString() : "")
                  << " port=" << (remote ? remote->port() : 0);
        idle.push_back(id);
      } else if (read_timeout > 0 && cs->in_request &&
                 now - cs->last_request_usecs > read_timeout) {
        // Bytes of a request that is not whole yet: a trickling peer.
        LOG(WARNING) << "Closing a connection whose request did not arrive within "
                     << read_timeout / 1000 << " ms";
        idle.push_back(id);
      }
    }
    for (int64_t id : idle) {
      conns_[id]->conn->set_terminate_reason(TR::kIdleTooLong);
      RemoveConnection(id);
    }
    MaybeArmIdleAlarm();
  }

  // Brings the epoll registration in line with the connection's state, so it must be called after
  // each change to the read, queued or writing state. Reading pauses at the limit of unanswered
  // requests, which pushes back on a pipelining peer: with a limit of 2, num_read 5 and
  // next_to_write 3 drop EPOLLIN until another response is queued.
  void MaybeRegisterEpollEvents(int64_t id, ConnectionState* cs) {
    const int limit = server_->params_.max_unresponded_requests_per_connection;
    uint32_t events = 0;
    const int64_t unanswered = cs->num_read - cs->next_to_write;
    if (!cs->close_after_write && (limit <= 0 || unanswered < limit)) events |= EPOLLIN;
    if (cs->conn->write_state()->writing()) events |= EPOLLOUT;
    if (events == cs->registered_events) return;
    cs->registered_events = events;
    if (events == 0) {
      component_->UnregisterDescriptor(cs->conn->fd());
      return;
    }
    // Captures the id and not the state, so an event that arrives after the removal finds nothing
    // in conns_ and returns.
    std::function<void(uint32_t)> cb = [this, id](uint32_t ev) { EpollEventsHandler(id, ev); };
    muter_.Wrap(&cb);
    component_->RegisterDescriptor(cs->conn->fd(), events, std::move(cb));
  }

  // Handles writing before reading, because finished writes may end the connection or bring it
  // under its limit. New requests are counted and the closing rules settled before any is
  // dispatched, since a handler may answer at once and that answer relies on both.
  void EpollEventsHandler(int64_t id, uint32_t events) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    // This shared pointer keeps the state alive to the end of the function even if a step below
    // removes the connection.
    auto cs = it->second;
    HttpConnection* conn = cs->conn.get();
    cs->last_activity_usecs = MonotonicTime::NowUsecs();
    if ((events & EPOLLIN) && !cs->in_request) {
      // The first bytes of a request start its clock.
      cs->in_request = true;
      cs->last_request_usecs = cs->last_activity_usecs;
    }
    // Neither readable nor writable leaves just an error or hang-up, so there is nothing more to
    // exchange.
    if (!(events & (EPOLLIN | EPOLLOUT))) {
      auto remote = conn->connection_handle()->remote_endpoint();
      LOG(WARNING) << "Terminating connection from peer IP=" << remote->ip().IpAddrStr(false)
                   << " port=" << remote->port();
      conn->set_terminate_reason(TR::kSystemCallError);
      RemoveConnection(id);
      return;
    }
    if (events & EPOLLOUT) {
      WriteReady(id, cs.get());
      // A peer that has closed its sending side may still be reading, so kTerminatedByPeer does
      // not stop the writing here.
      if (conn->terminate_reason() != TR::kLive &&
          conn->terminate_reason() != TR::kTerminatedByPeer) {
        RemoveConnection(id);
        return;
      }
      MaybeFinish(id, cs.get());
      // MaybeFinish may have removed the connection; reading from it must then not go on.
      if (!conns_.count(id)) return;
      if (!(events & EPOLLIN)) return;
    }
    std::vector<HttpRpc::Ptr> rpcs;
    if (events & EPOLLIN) rpcs = conn->read_state()->HandleEpollIn();
    if (conn->terminate_reason() != TR::kLive) {
      // Requests completed before the peer's close are still answered when
      // the peer only half-closed; other failures drop them.
      if (!(conn->terminate_reason() == TR::kTerminatedByPeer && !rpcs.empty())) {
        RemoveConnection(id);
        return;
      }
    }
    cs->num_read += rpcs.size();
    if (!rpcs.empty()) {
      cs->in_request = false;
      cs->last_request_usecs = MonotonicTime::NowUsecs();
    }
    for (auto& rpc : rpcs) {
      // A refused request is the last the connection answers.
      if (rpc->request()->refused_status != 0 && cs->close_after_id < 0) {
        cs->close_after_id = rpc->rpc_id();
      }
      auto conn_it = rpc->request()->header_map.find("Connection");
      if (conn_it != rpc->request()->header_map.end() &&
          CaseInsensitiveStringEqual()(conn_it->second, "close") && cs->close_after_id < 0) {
        cs->close_after_id = rpc->rpc_id();
      }
    }
    // After a half-close without a final request, close_after_id stays -1 and MaybeFinish waits
    // for every request read so far.
    if (cs->close_after_id >= 0 || conn->terminate_reason() != TR::kLive) {
      cs->close_after_write = true;
    }
    MaybeRegisterEpollEvents(id, cs.get());
    for (auto& rpc : rpcs) Dispatch(id, std::move(rpc));
  }

  // Installs the response's send function, then answers directly or hands the request to a
  // handler. The order of the checks matters: a request refused by the reader keeps its own status
  // and reaches neither the version check nor the filter. These early answers leave log_rpc false,
  // so they are not logged on sending.
  void Dispatch(int64_t conn_id, HttpRpc::Ptr rpc) {
    std::weak_ptr<ShardServer> weak = weak_from_this();
    // Refers to the connection by id, because the handler may answer long after the connection is
    // gone.
    std::function<void(HttpRpc::Ptr)> send = [this, conn_id](HttpRpc::Ptr r) {
      SendResponse(conn_id, std::move(r));
    };
    muter_.Wrap(&send);
    component_->Wrap(&send, {.execute_or_add = true, .single_use = true, .mute_with_runner = true});
    rpc->response()->send_func_ = std::move(send);
    if (rpc->request()->refused_status != 0) {
      rpc->response()->status_code = rpc->request()->refused_status;
      PostSend(rpc);
      return;
    }
    if (rpc->request()->version != "1.1") {
      rpc->response()->status_code = HttpRpc::Response::kHttpVersionNotSupported;
      PostSend(rpc);
      return;
    }
    if (server_->filter_) {
      auto [drop, reason] = server_->filter_(*rpc);
      if (drop) {
        rpc->response()->status_code = HttpRpc::Response::kForbidden;
        rpc->response()->detail_text = reason.empty() ? "Request dropped from server:" : reason;
        PostSend(rpc);
        return;
      }
    }
    Handler handler;
    bool log = false;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      // Looks for the full URI first, then its path, then the "*" handler. "/helpz?x=1" has no
      // entry of its own, so it is served by the one for "/helpz".
      auto it = uri_map_.find(rpc->request()->uri);
      if (it == uri_map_.end()) {
        w3::HttpUri uri;
        if (uri.Reset(rpc->request()->uri)) it = uri_map_.find(uri.path());
      }
      if (it == uri_map_.end()) it = uri_map_.find(kDefaultHandlerURI);
      if (it != uri_map_.end()) {
        // The handler is copied and called after the lock is released. It may take the lock
        // itself, as HelpzHandler does, and unregistering it meanwhile does not destroy the
        // running copy.
        handler = it->second.first;
        log = it->second.second;
      }
    }
    rpc->set_log_rpc(log);
    if (log) LOG(INFO) << "Received " << rpc->request()->DebugString();
    if (!handler) {
      rpc->response()->status_code = HttpRpc::Response::kNotFound;
      PostSend(rpc);
      return;
    }
    handler(std::move(rpc));
  }

  // Sends from a later callback on the component and not from within the dispatch loop. The
  // closure holds the exchange, keeping it alive until then.
  void PostSend(const HttpRpc::Ptr& rpc) {
    std::function<void()> fn = [rpc] { rpc->SendResponse(); };
    muter_.Wrap(&fn);
    component_->Add(std::move(fn));
  }

  void SendResponse(int64_t conn_id, HttpRpc::Ptr rpc) {
    if (rpc->log_rpc()) LOG(INFO) << "Sending " << rpc->response()->DebugString();
    auto it = conns_.find(conn_id);
    // The peer left before the answer was ready, so the answer is dropped.
    if (it == conns_.end()) return;
    auto cs = it->second;
    // If answer 1 is ready before answer 0, it waits here; the arrival of 0 then lets WriteReady
    // send both.
    cs->ready[rpc->rpc_id()] = std::move(rpc);
    WriteReady(conn_id, cs.get());
    if (cs->conn->terminate_reason() != TR::kLive &&
        cs->conn->terminate_reason() != TR::kTerminatedByPeer) {
      RemoveConnection(conn_id);
      return;
    }
    MaybeFinish(conn_id, cs.get());
  }

  // Writes ready responses in request order.
  void WriteReady(int64_t id, ConnectionState* cs) {
    HttpConnection* conn = cs->conn.get();
    auto* ws = conn->write_state();
    // Each round first pushes out what is being written, then queues the next answer in order. It
    // stops when the socket takes no more, with EPOLLOUT to resume, or when the next answer is not
    // ready yet.
    for (;;) {
      if (ws->writing()) {
        ws->HandleEpollOut();
        if (conn->terminate_reason() != TR::kLive &&
            conn->terminate_reason() != TR::kTerminatedByPeer) {
          return;
        }
        if (ws->writing()) break;
      }
      auto it = cs->ready.find(cs->next_to_write);
      if (it == cs->ready.end()) break;
      HttpRpc::Ptr rpc = std::move(it->second);
      cs->ready.erase(it);
      ++cs->next_to_write;
      ws->Queue(rpc);
    }
    // Queueing may have brought the connection under its unanswered limit, and a partial write
    // needs EPOLLOUT, so the events are worked out anew.
    if (conn->terminate_reason() == TR::kLive || conn->terminate_reason() == TR::kTerminatedByPeer)
      MaybeRegisterEpollEvents(id, cs);
    if (monitoring_ && ws->num_written() == cs->num_read) CheckUnrespondedRequests();
  }

  // Whether every request read so far has been answered; counts this shard
  // out of the all-responded wait once it has.
  void MonitorUnrespondedRequests() {
    monitoring_ = true;
    CheckUnrespondedRequests();
  }

  // Requires every connection of the shard to have written as many responses as it read requests;
  // one that lags ends the check, which is repeated as writes finish or connections go.
  void CheckUnrespondedRequests() {
    for (const auto& [id, cs] : conns_) {
      if (cs->conn->write_state()->num_written() != cs->num_read) return;
    }
    // Cleared first so that this shard is subtracted once. The shard that takes the counter from 1
    // to 0 posts the notifier.
    monitoring_ = false;
    if (server_->num_shards_awaiting_responses_.fetch_sub(1) == 1) {
      server_->ed_->Add(server_->all_responded_notifier_);
    }
  }

  void MaybeFinish(int64_t id, ConnectionState* cs) {
    if (!cs->close_after_write || cs->conn->write_state()->writing()) return;
    // Without a closing request, the last one read is decisive. With close_after_id 2 the
    // connection ends once next_to_write is 3; with nothing read, 'last' is -1 and it ends at
    // once.
    const int64_t last = cs->close_after_id >= 0 ? cs->close_after_id : cs->num_read - 1;
    if (cs->next_to_write > last) {
      if (cs->conn->terminate_reason() == TR::kLive) {
        cs->conn->set_terminate_reason(TR::kShuttingDown);
      }
      RemoveConnection(id);
    }
  }

  // Does nothing for an unknown id, so repeated removal is harmless. The caller sets the terminate
  // reason beforehand. The local 'cs' keeps the connection alive until its descriptor is
  // unregistered and its reason and handle are read.
  void RemoveConnection(int64_t id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    auto cs = it->second;
    const bool had_unanswered = cs->conn->write_state()->num_written() != cs->num_read;
    conns_.erase(it);
    // Runs after the erase, so the answers this connection still owed no longer hold up the wait.
    if (monitoring_ && had_unanswered) CheckUnrespondedRequests();
    if (cs->registered_events) component_->UnregisterDescriptor(cs->conn->fd());
    const auto reason = cs->conn->terminate_reason();
    std::shared_ptr<const TcpConnectionHandle> handle = cs->conn->connection_handle();
    num_conns_.store(conns_.size());
    if (server_->params_.connection_terminated_cb) {
      if (server_->params_.run_terminated_cb_inline) {
        server_->params_.connection_terminated_cb(reason, handle);
      } else {
        // The posted closure carries copies, so it does not depend on the shard still existing
        // when it runs.
        auto cb = server_->params_.connection_terminated_cb;
        server_->ed_->Add([cb, reason, handle] { cb(reason, handle); });
      }
    }
  }

  void HelpzHandler(HttpRpc::Ptr rpc) {
    w3::HtmlPage page("Helpz");
    page.AddBanner("Helpz", "", "");
    auto table = std::make_shared<w3::HtmlTable>("");
    table->SetCell(0, 0, "URI");
    table->SetCell(0, 1, "URI Help");
    // A sorted copy gives the page a steady order and lets the lock go before the table is built.
    std::map<std::string, std::string> sorted;
    {
      thread::ScopedSpinLocker l(&lock_, true);
      sorted.insert(help_.begin(), help_.end());
    }
    int row = 1;
    for (const auto& [uri, desc] : sorted) {
      // The URI is placed inside markup, both as a link target and as text, so it is escaped in
      // both places.
      table->SetCellMarkup(row, 0,
                           w3::Markup("<a href=\"" + w3::HtmlCommon::EscapeString(uri) + "\">" +
                                      w3::HtmlCommon::EscapeString(uri) + "</a>"));
      table->SetCell(row, 1, desc);
      ++row;
    }
    page.AddComponent(table);
    rpc->response()->Send(HttpRpc::Response::kOK, page.ToString());
  }

  friend class HttpServer;
  thread::CallbackMuter muter_;
  HttpServer* server_;
  thread::EventDriver::Component* component_;
  thread::EventDriver::Component* pages_component_;
  int64_t alarm_id_ = -1;
  bool monitoring_ = false;
  std::unordered_map<int64_t, std::shared_ptr<ConnectionState>> conns_;
  std::atomic<int> num_conns_{0};
  std::shared_ptr<HttpDefaultHandlers> default_handlers_;
  thread::SpinLock lock_;
  std::unordered_map<std::string, std::pair<Handler, bool>> uri_map_;
  std::unordered_map<std::string, std::string> help_;

  // conns_ changes only on the component; the count is read elsewhere.
 public:
  // Called after AddSocket, which may have added, refused or evicted; RemoveConnection stores the
  // count itself.
  void UpdateCount() { num_conns_.store(conns_.size()); }
};

HttpServer::HttpServer(std::shared_ptr<thread::EventDriver> ed, uint16_t port, int num_shards,
                       Params params)
    : ed_(std::move(ed)),
      port_(port),
      params_(std::move(params)),
      rng_(ACMRandom::HostnamePidTimeSeed()) {
  // The listening socket lives on shard 0, so there must be at least one.
  CHECK_GE(num_shards, 1);
  // Applies to the whole process: writing to a socket the peer has closed then returns EPIPE
  // instead of killing the process.
  signal(SIGPIPE, SIG_IGN);
  for (int i = 0; i < num_shards; ++i) {
    auto shard = std::make_shared<ShardServer>(this, i);
    shard->Init();
    shards_.push_back(std::move(shard));
  }
}

// Muting comes first so that no accept or queued AddSocket can still use a shard; the listener is
// then removed from shard 0 before the shards are destroyed.
HttpServer::~HttpServer() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  StopListening();
  shards_.clear();
}

// Port 0 without listen_on_any_port means no listener, and connections come through AddConnection
// alone. Must not be called while already listening.
void HttpServer::StartListening() {
  if (port_ == 0 && !params_.listen_on_any_port) return;
  CHECK_LT(listen_sock_, 0);
  const std::string& bind =
      params_.bind_address.empty() ? FLAGS_http_server_bind_address : params_.bind_address;
  listen_sock_ =
      NetUtils::StartListening(params_.listen_on_any_port ? 0 : port_, 500, false, bind);
  // Reads back the port in use, which matters when the system chose it.
  port_ = NetUtils::GetLocalTcpEndpoint(listen_sock_)->port();
  std::function<void(uint32_t)> cb = [this](uint32_t ev) { AcceptConnection(ev); };
  muter_.Wrap(&cb);
  shards_[0]->component()->RegisterDescriptor(listen_sock_, EPOLLIN, std::move(cb));
}

void HttpServer::StopListening() {
  if (listen_sock_ < 0) return;
  shards_[0]->component()->UnregisterDescriptor(listen_sock_);
  if (TEMP_FAILURE_RETRY(close(listen_sock_)) != 0) PLOG(FATAL) << "Closing listen sock failed";
  listen_sock_ = -1;
}

void HttpServer::AcceptConnection(uint32_t events) {
  if (!(events & EPOLLIN)) {
    LOG(ERROR) << "Unexpected epoll events 0x" << std::hex << events << " seen on listen socket";
    return;
  }
  int fd = TEMP_FAILURE_RETRY(accept4(listen_sock_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
  if (fd < 0) {
    const int err = errno;
    if (!AcceptBackoff::IsResourceError(err)) {
      if (err != EAGAIN) PLOG(WARNING) << "accept failed";
      return;
    }
    // Out of descriptors: a connection idle longest of this shard makes
    // room, else accepting pauses (the listener would wake again at once).
    if (shards_[0]->EvictIdlest()) return;
    accept_backoff_.Pause(shards_[0]->component(), listen_sock_, "HTTP port " + std::to_string(port_),
                          err, muter_, [this] {
                            // Listening may have stopped during the pause; the descriptor must not
                            // be registered again then.
                            if (listen_sock_ < 0) return;
                            std::function<void(uint32_t)> cb = [this](uint32_t ev) {
                              AcceptConnection(ev);
                            };
                            muter_.Wrap(&cb);
                            shards_[0]->component()->RegisterDescriptor(listen_sock_, EPOLLIN,
                                                                        std::move(cb));
                          });
    return;
  }
  accept_backoff_.Reset();
  // The slot is left empty, so AddSocket takes one from the budget.
  AddConnectionHelper(fd, NetUtils::GetRemoteTcpEndpoint(fd), ConnectionBudget::Slot());
}

void HttpServer::RegisterAllRespondedNotifier(std::function<void()> notifier) {
  CHECK(!all_responded_notifier_) << "Check failed: !all_responded_notifier_ ";
  all_responded_notifier_ = std::move(notifier);
  // The counter is set before any shard starts checking, since a shard without open requests
  // subtracts itself at once.
  num_shards_awaiting_responses_.store(static_cast<int>(shards_.size()));
  for (auto& shard : shards_) {
    ShardServer* sh = shard.get();
    std::function<void()> fn = [sh] { sh->MonitorUnrespondedRequests(); };
    sh->muter_.Wrap(&fn);
    sh->component()->Add(std::move(fn));
  }
}

// Takes ownership of 'sock' even when it returns false. A result of true means the socket was
// queued for a shard, which may still close it at a limit.
bool HttpServer::AddConnection(int sock, ConnectionBudget::Slot slot) {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    PLOG(WARNING) << "getpeername failed, closing socket " << sock;
    if (TEMP_FAILURE_RETRY(close(sock)) != 0) PLOG(FATAL) << "Closing socket " << sock << " failed";
    return false;
  }
  return AddConnectionHelper(sock, NetUtils::GetRemoteTcpEndpoint(sock), std::move(slot));
}

bool HttpServer::AddConnectionHelper(int sock, TcpEndpoint::PtrConst peer,
                                     ConnectionBudget::Slot slot) {
  if (FLAGS_http_server_allow_only_loopback_with_service_identity &&
      TlsTransportHooks::IsServiceIdentityEnabled() &&
      !(peer && NetInterfaceInfo::IsAddressOnSameNode(peer->ip()))) {
    LOG(WARNING) << "Disallowing HTTP connection from " << (peer ? peer->ToString() : "unknown")
                 << " as service identity is enabled. Only loopback addresses allowed.";
    if (TEMP_FAILURE_RETRY(close(sock)) != 0) PLOG(FATAL) << "Closing socket " << sock << " failed";
    return false;
  }
  const int64_t id = next_conn_id_.fetch_add(1);
  auto handle = std::make_shared<TcpConnectionHandle>(id, NetUtils::GetLocalTcpEndpoint(sock),
                                                      std::move(peer));
  int index;
  {
    // Connections may be added from several threads, and the generator's state is shared among
    // them.
    thread::ScopedSpinLocker l(&rng_lock_);
    index = rng_.Next() % shards_.size();
  }
  ShardServer* shard = shards_[index].get();
  // Closes the socket when the closure is dropped unrun.
  auto owned = std::shared_ptr<int>(new int(sock), [handle](int* fd) {
    if (*fd >= 0) {
      TEMP_FAILURE_RETRY(close(*fd));
      handle->set_alive(false);
    }
    delete fd;
  });
  // std::function needs a copyable closure, so the move-only use of the slot goes through a shared
  // pointer.
  auto kept = std::make_shared<ConnectionBudget::Slot>(std::move(slot));
  std::function<void()> fn = [shard, id, owned, handle, kept] {
    int fd = *owned;
    *owned = -1;
    shard->AddSocket(id, fd, handle, std::move(*kept));
    shard->UpdateCount();
  };
  // Uses the server's muter, which the destructor waits on before it clears shards_, so the raw
  // shard pointer stays valid.
  muter_.Wrap(&fn);
  shard->component()->Add(std::move(fn));
  return true;
}

void HttpServer::RegisterHandler(const std::string& uri, Handler handler,
                                 const std::string& description, bool log) {
  // Each shard keeps its own copy of the handler, so one handler may be running on several shards
  // at the same time.
  for (auto& shard : shards_) shard->RegisterHandler(uri, handler, description, log);
}

void HttpServer::UnregisterHandler(const std::string& uri) {
  for (auto& shard : shards_) shard->UnregisterHandler(uri);
}

void HttpServer::RegisterInitializedzHandler() {
  Handler h = [](HttpRpc::Ptr rpc) { rpc->response()->Send(HttpRpc::Response::kOK, "Ok"); };
  muter_.Wrap(&h);
  RegisterHandler(kInitializedzHandlerURI, h, "Service Initialized", false);
}

int HttpServer::NumConnections() const {
  int n = 0;
  // Shard counts are read one after another, so the sum is a snapshot that may mix slightly
  // different moments.
  for (const auto& shard : shards_) n += shard->NumConnections();
  return n;
}

}  // namespace tarvex::net
