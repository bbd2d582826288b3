/*
 * Sends HTTP requests to one server over a single TCP connection, pipelining them and matching
 * responses to requests by order alone. A send moves to one component, which appends the request
 * to a queue; an iterator splits that queue into requests already written and those still to
 * write. Socket events and one alarm drive connecting, writing, reading, deadlines, idle closing
 * and retries. When a connection ends, the iterator returns to the front, so unanswered requests
 * go out again on the next one, or fail if none is allowed. Handlers that change state end in
 * Finish, which updates the epoll registration and the alarm.
 */
#include "open_util/net/http_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/thread/module.h"

DEFINE_bool(http_client_enable_adaptive_connection_retry_duration, true,
            "Flag to adaptively adjust the retry duration when there is a connection failure. "
            "Retry duration is decided based on the earliest deadline among all the pending "
            "requests.");
DEFINE_int32(http_client_min_retry_connect_msecs, 250,
             "Minimum amount of time to wait before retrying a connection establishment.");
DEFINE_string(http_client_internode_socks_proxy_endpoint, "",
              "Specifies the socks proxy endpoint for making this connection. Example: "
              "127.0.0.1:29997.");

namespace tarvex::net {

// Null until a library linked into the program sets it. It is read under the lock of
// socksify_factory_sl(), so a writer must hold that lock too.
SocksifyFactory* socksify_factory_singleton = nullptr;

thread::SpinLock* socksify_factory_sl() {
  static thread::SpinLock* lock = new thread::SpinLock("");
  return lock;
}

// The factory pointer is left alone: a library may have set it already.
REGISTER_MODULE_INITIALIZER(http_client_cc, { socksify_factory_sl(); });

HttpClient::HttpClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
                       uint16_t server_port, const Params& params)
    : HttpClient(std::move(ed), server_addr, server_port, -1, params) {}

// Wraps a socket that the caller has connected. With sock at zero or above, can_reconnect_ is
// false, so requests sent after this connection ends fail. The empty address gives way to the
// peer's once getpeername succeeds.
HttpClient::HttpClient(std::shared_ptr<thread::EventDriver> ed, int sock, const Params& params)
    : HttpClient(std::move(ed), Ip6Address(), 0, sock, params) {}

// ed_ is declared before ed_component_, so it is already set when CreateComponent is called on it;
// swapping the two fields would break this.
HttpClient::HttpClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
                       uint16_t server_port, int sock, const Params& params)
    : ed_(std::move(ed)),
      ed_component_(ed_->CreateComponent(1, false, "http_client")),
      server_addr_(server_addr),
      server_port_(server_port),
      params_(params),
      can_reconnect_(sock < 0) {
  // This applies to the whole process. By default a write to a socket whose peer has closed would
  // kill it with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
  request_state_list_iter_ = request_state_list_.end();
  if (sock < 0) MaybeSocksify();
  if (sock >= 0) {
    // Kept as unconnected until one of the callables below has run, so a client destroyed before
    // that still closes the socket through TerminateConnection.
    unconnected_sock_ = sock;
    sockaddr_storage ss{};
    socklen_t len = sizeof(ss);
    std::function<void()> fn;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
      PLOG(ERROR) << "getpeername failed on " << sock;
      fn = [this] {
        TerminateConnection(TerminateReason::kSystemCallError);
        Finish();
      };
    } else {
      auto peer = NetUtils::GetRemoteTcpEndpoint(sock);
      server_addr_ = peer->ip();
      server_port_ = peer->port();
      fn = [this] {
        ConnectionEstablished();
        Finish();
      };
    }
    callback_muter_.Wrap(&fn);
    ed_component_->ExecuteOrAdd(std::move(fn));
  }
}

// Swaps the server address for the proxy's connect endpoint, so the connection code needs no
// knowledge of a proxy. It has to run before the first CreateConnection, and it changes nothing
// when the flag is empty or the TLS hook declines.
void HttpClient::MaybeSocksify() {
  const std::string& proxy_text = FLAGS_http_client_internode_socks_proxy_endpoint;
  if (proxy_text.empty() || !TlsTransportHooks::ShouldOverrideWithTLSTransport(0)) return;
  // Taken before the address fields are overwritten, because the socksifier needs the real
  // destination.
  auto destination = std::make_shared<const TcpEndpoint>(server_addr_, server_port_);
  auto proxy = TcpEndpoint::Create(proxy_text);
  {
    thread::ScopedSpinLocker l(socksify_factory_sl());
    if (!socksify_factory_singleton) {
      LOG(ERROR) << "Executable must be linked with "
                 << "appropriate library that exports the socksify factory singleton.";
    } else if (!proxy) {
      LOG(ERROR) << "Invalid socks proxy endpoint " << proxy_text;
    } else {
      socksifier_ = socksify_factory_singleton->CreateSocksifier(ed_, proxy, destination);
    }
  }
  TcpEndpoint::PtrConst target = socksifier_ ? socksifier_->GetConnectEndpoint() : nullptr;
  if (!target) {
    // Never connect around a proxy that the settings ask for: every request
    // fails instead.
    can_reconnect_ = false;
    return;
  }
  LOG(INFO) << "Connecting to proxied endpoint " << target->ToString()
            << " instead of destination: " << destination->ToString();
  server_addr_ = target->ip();
  server_port_ = target->port();
}

// The order matters. Muting and waiting first makes sure that no handler is still working on this
// object, so the alarm and the connection can then be taken down from this thread. Requests still
// queued fail with kConnectionError; their callables go to ed_, not to ed_component_, which is
// deactivated last.
HttpClient::~HttpClient() {
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  if (alarm_id_ >= 0) ed_component_->Cancel(alarm_id_);
  if (http_conn_ || unconnected_sock_ >= 0 || !request_state_list_.empty()) {
    if (http_conn_) http_conn_->set_terminate_reason(TerminateReason::kShuttingDown);
    TerminateConnection(TerminateReason::kShuttingDown);
  }
  ed_->DeactivateComponent(ed_component_);
}

// Zero means that idle connections stay open. A millisecond setting wins over seconds: 100 msecs
// gives 100000, while the default 60 secs gives 60000000. The LL factors keep the product from
// overflowing an int, as 3000 secs would.
int64_t HttpClient::IdleTimeoutUsecs() const {
  if (params_.idle_timeout_msecs > 0) return params_.idle_timeout_msecs * 1000LL;
  return params_.idle_timeout_secs > 0 ? params_.idle_timeout_secs * 1000000LL : 0;
}

// The send callable holds a raw pointer to this client, so it goes through callback_muter_ like
// the other callbacks that do.
HttpRpc::Ptr HttpClient::CreateHttpRpc() {
  auto rpc = HttpRpc::CreatePtr(false, next_id_.fetch_add(1));
  std::function<void(HttpRpc::Ptr, std::function<void()>)> send =
      [this](HttpRpc::Ptr r, std::function<void()> done) {
        QueueHttpRpc(std::move(r), std::move(done));
        Finish();
      };
  callback_muter_.Wrap(&send);
  // Wrapped after the muter, so the muter sits inside and takes effect when the call runs on the
  // component, not when the sender makes it.
  ed_component_->Wrap(&send, {.execute_or_add = true, .single_use = true});
  rpc->request()->send_func_ = std::move(send);
  return rpc;
}

// Handlers change state and at most mark the alarm stale; the outcome is applied once here.
// Leaving this out after a change could leave a new socket unregistered or a deadline without an
// alarm.
void HttpClient::Finish() {
  MaybeRegisterEpollEvents();
  MaybeChangeAlarm();
}

void HttpClient::QueueHttpRpc(HttpRpc::Ptr rpc, std::function<void()> done_cb) {
  CHECK(done_cb);
  if (rpc->log_rpc()) {
    done_cb = [rpc, done = std::move(done_cb)] {
      LOG(INFO) << "Received " << rpc->response()->DebugString();
      done();
    };
  }
  // No connection exists, none is under way and none may be opened. The callable is posted, so the
  // sender is not called back from inside its own send.
  if (!http_conn_ && unconnected_sock_ < 0 && !can_reconnect_) {
    rpc->set_rpc_status(HttpRpc::kConnectionError);
    ed_->Add(std::move(done_cb));
    return;
  }
  auto state = std::make_shared<HttpRequestState>();
  state->http_rpc = std::move(rpc);
  state->done_cb = std::move(done_cb);
  state->deadline_usecs = state->http_rpc->request()->deadline_usecs;
  state->queue_pos = request_state_list_.insert(request_state_list_.end(), state);
  // Inserting into a std::list leaves end() unchanged, so this still detects that nothing was
  // waiting, and the new request becomes the next to send.
  if (request_state_list_iter_ == request_state_list_.end()) {
    request_state_list_iter_ = state->queue_pos;
  }
  if (state->deadline_usecs > 0) {
    auto it = deadline_set_.insert(state).first;
    // Only a new earliest deadline matters to the alarm: with 500 and 900 in the set, adding 700
    // changes nothing, while adding 300 marks it stale.
    if (it == deadline_set_.begin()) alarm_needs_update_ = true;
  }
  if (http_conn_) {
    MaybeSendRequests();
  } else if (unconnected_sock_ < 0) {
    CreateConnection();
  }
}

// Writes requests until one is only partly written, the queue is used up or the connection is
// gone. The loop tests http_conn_ on each round because ConnectedEpollOutHandler can terminate it.
void HttpClient::MaybeSendRequests() {
  const int64_t now = MonotonicTime::NowUsecs();
  while (http_conn_ && !http_conn_->write_state()->writing() &&
         request_state_list_iter_ != request_state_list_.end()) {
    StatePtr state = *request_state_list_iter_;
    // An expired request is dropped before any byte is written, so no response will arrive for it.
    // The iterator steps off first because the completion erases the list node.
    if (state->deadline_usecs > 0 && state->deadline_usecs < now) {
      ++request_state_list_iter_;
      MarkHttpRpcCompleted(state, HttpRpc::kTimeout);
      continue;
    }
    state->http_rpc->set_connection_handle(http_conn_->connection_handle());
    if (state->http_rpc->log_rpc()) LOG(INFO) << "Sending " << state->http_rpc->request()->DebugString();
    http_conn_->write_state()->Queue(state->http_rpc);
    ConnectedEpollOutHandler();
  }
}

// Continues writing the request at request_state_list_iter_. The iterator moves on only after the
// last byte is out, so during a partial write it still points at the request in progress, which
// IsRemovable relies on.
void HttpClient::ConnectedEpollOutHandler() {
  http_conn_->write_state()->HandleEpollOut();
  if (http_conn_->terminate_reason() != TerminateReason::kLive) {
    TerminateConnection(http_conn_->terminate_reason());
    return;
  }
  if (http_conn_->write_state()->writing()) return;
  (*request_state_list_iter_)->response_awaited = true;
  ++request_state_list_iter_;
}

void HttpClient::EpollEventsHandler(uint32_t events) {
  if (!http_conn_ && unconnected_sock_ < 0) {
    LOG(WARNING) << "Saw spurious epoll events " << events;
    return;
  }
  // Only an error or hang-up was reported. While connecting, the result is still fetched through
  // FinishConnect, which keeps a refusal and a timeout apart from other errors.
  if (!(events & (EPOLLIN | EPOLLOUT))) {
    CHECK(events & (EPOLLERR | EPOLLHUP));
    if (http_conn_) {
      LOG(WARNING) << "Saw EPOLLERR/EPOLLHUP";
      http_conn_->set_terminate_reason(TerminateReason::kSystemCallError);
      TerminateConnection(TerminateReason::kSystemCallError);
    } else {
      UnconnectedEpollOutHandler();
    }
    Finish();
    return;
  }
  if (events & EPOLLIN) {
    if (!http_conn_) {
      LOG(WARNING) << "Saw spurious epoll events " << events;
      Finish();
      return;
    }
    EpollInHandler();
    // Reading may have ended the connection. Without this exit the code below would treat it as a
    // connect still in progress.
    if (!http_conn_ || !(events & EPOLLOUT)) {
      Finish();
      return;
    }
  }
  if (!http_conn_) {
    pollfd p{unconnected_sock_, POLLOUT, 0};
    if (poll(&p, 1, 0) == 1) {
      UnconnectedEpollOutHandler();
    } else {
      LOG(WARNING) << "Saw spurious EPOLLOUT on " << unconnected_sock_;
    }
  } else if (!http_conn_->write_state()->writing()) {
    LOG(WARNING) << "Saw spurious epoll events " << events;
  } else {
    ConnectedEpollOutHandler();
    MaybeSendRequests();
  }
  Finish();
}

// One read can complete several pipelined responses. They are handed out before the terminate
// reason is examined, so responses that came just ahead of a close still reach their requests. If
// one of them ends the connection, the rest of the batch is dropped.
void HttpClient::EpollInHandler() {
  auto rpcs = http_conn_->read_state()->HandleEpollIn();
  for (auto& rpc : rpcs) {
    HandleResponse(rpc);
    if (!http_conn_) return;
  }
  if (http_conn_ && http_conn_->terminate_reason() != TerminateReason::kLive) {
    TerminateConnection(http_conn_->terminate_reason());
  }
}

// A response belongs to the request at the front of the queue. If the queue is empty, or the front
// request has not been fully written yet, the response is a protocol error and ends the
// connection.
void HttpClient::HandleResponse(const HttpRpc::Ptr& rpc) {
  if (request_state_list_.empty()) {
    LOG(ERROR) << "Spurious response received when no request is pending.";
    http_conn_->set_terminate_reason(TerminateReason::kProtocolError);
    TerminateConnection(TerminateReason::kProtocolError);
    return;
  }
  StatePtr state = request_state_list_.front();
  if (!state->response_awaited) {
    LOG(ERROR) << "Received response for unset request with id " << state->http_rpc->rpc_id();
    http_conn_->set_terminate_reason(TerminateReason::kProtocolError);
    TerminateConnection(TerminateReason::kProtocolError);
    return;
  }
  CHECK(rpc == state->http_rpc);
  // An empty done_cb means that AlarmHandler has already reported a timeout. The late response is
  // still consumed here, which keeps the following ones matched to their requests.
  if (state->done_cb) rpc->set_connection_handle(http_conn_->connection_handle());
  state->response_awaited = false;
  MarkHttpRpcCompleted(state, HttpRpc::kResponseParsed);
}

// Takes a request out of the queue and the deadline set, and posts its callable if that has not
// happened yet. Callers clear response_awaited first and pass their own StatePtr, since a
// reference to the list's element would dangle after the erase.
void HttpClient::MarkHttpRpcCompleted(const StatePtr& state, HttpRpc::RpcStatus status) {
  CHECK(!state->response_awaited);
  if (state->done_cb) {
    state->http_rpc->set_rpc_status(status);
    auto done = std::move(state->done_cb);
    state->done_cb = nullptr;
    ed_->Add([done = std::move(done), rpc = state->http_rpc] { done(); });
  }
  if (state->deadline_usecs > 0) {
    // The set is ordered by deadline_usecs, so the entry must be found and erased before that
    // field is zeroed.
    auto it = deadline_set_.find(state);
    if (it != deadline_set_.end()) {
      if (it == deadline_set_.begin()) alarm_needs_update_ = true;
      deadline_set_.erase(it);
    }
    state->deadline_usecs = 0;
  }
  if (request_state_list_iter_ == state->queue_pos) ++request_state_list_iter_;
  request_state_list_.erase(state->queue_pos);
  state->queue_pos = request_state_list_.end();
  if (IdleTimeoutUsecs() > 0 && request_state_list_.empty() && http_conn_) {
    idle_begin_usecs_ = MonotonicTime::NowUsecs();
    alarm_needs_update_ = true;
  }
}

// Tells whether a request can leave the queue without upsetting the pipeline. One that awaits a
// response cannot, and neither can the one at the send position of a live connection, since part
// of it may already be on the wire.
bool HttpClient::IsRemovable(const HttpRequestState* state) const {
  if (state->response_awaited) return false;
  if (!http_conn_) return true;
  return request_state_list_iter_ == request_state_list_.end() ||
         request_state_list_iter_->get() != state;
}

void HttpClient::CreateConnection() {
  CHECK_EQ(registered_epoll_events_, 0u);
  NetUtils::ConnectOptions options;
  options.ipv6_flowinfo = params_.ipv6_flowinfo;
  options.ipv6_scope_id = params_.ipv6_scope_id;
  options.force_ipv4 = params_.force_ipv4;
  const auto attempt = NetUtils::StartConnect(server_addr_, server_port_, options);
  if (attempt.fd < 0) return;
  unconnected_sock_ = attempt.fd;
  if (attempt.failed_at_once) UnconnectedEpollOutHandler();
}

// Refusal and timeout get reasons of their own because TerminateConnection fails the queue on
// those two unless retry_on_connect_failure is set. After another error a client that can
// reconnect keeps its requests for a retry.
void HttpClient::UnconnectedEpollOutHandler() {
  switch (NetUtils::FinishConnect(unconnected_sock_)) {
    case NetUtils::ConnectResult::kConnected:
      ConnectionEstablished();
      return;
    case NetUtils::ConnectResult::kRefused:
      TerminateConnection(TerminateReason::kConnectionRefused);
      return;
    case NetUtils::ConnectResult::kTimedOut:
      TerminateConnection(TerminateReason::kConnectionTimeout);
      return;
    case NetUtils::ConnectResult::kOtherError:
      TerminateConnection(TerminateReason::kSystemCallError);
      return;
  }
}

void HttpClient::ConnectionEstablished() {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (getsockname(unconnected_sock_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    PLOG(ERROR) << "getsockname failed, closing socket " << unconnected_sock_;
    TerminateConnection(TerminateReason::kSystemCallError);
    return;
  }
  auto handle = std::make_shared<TcpConnectionHandle>(
      next_id_.fetch_add(1), NetUtils::GetLocalTcpEndpoint(unconnected_sock_),
      std::make_shared<const TcpEndpoint>(server_addr_, server_port_));
  if (registered_epoll_events_) {
    ed_component_->UnregisterDescriptor(unconnected_sock_);
    registered_epoll_events_ = 0;
  }
  http_conn_ = std::make_shared<HttpConnection>(unconnected_sock_, std::move(handle), false);
  // HttpConnection has the descriptor now. Clearing this keeps a later TerminateConnection from
  // taking it for a connect still pending.
  unconnected_sock_ = -1;
  if (IdleTimeoutUsecs() > 0 && request_state_list_.empty()) {
    idle_begin_usecs_ = MonotonicTime::NowUsecs();
    alarm_needs_update_ = true;
  }
  MaybeSendRequests();
}

// Drops the connection or the pending attempt, reports it, and then either fails the queue or
// rewinds it. The handle stays null if no connection had formed. The alarm is only marked stale
// here; Finish sets the new one.
void HttpClient::TerminateConnection(TerminateReason::Type reason) {
  LOG(INFO) << "Terminated connection to server IP=" << server_addr_.IpAddrStr(false)
            << " port=" << server_port_ << " reason=" << TerminateReason::ToString(reason);
  std::shared_ptr<const TcpConnectionHandle> handle;
  if (http_conn_) {
    ed_component_->UnregisterDescriptor(http_conn_->fd());
    handle = http_conn_->connection_handle();
    http_conn_.reset();
  } else if (unconnected_sock_ >= 0) {
    if (registered_epoll_events_) ed_component_->UnregisterDescriptor(unconnected_sock_);
    TEMP_FAILURE_RETRY(close(unconnected_sock_));
    unconnected_sock_ = -1;
  }
  registered_epoll_events_ = 0;
  if (params_.connection_terminated_cb) {
    if (params_.invoke_terminated_cb_inline) {
      params_.connection_terminated_cb(reason, handle);
    } else {
      auto cb = params_.connection_terminated_cb;
      ed_->Add([cb, reason, handle] { cb(reason, handle); });
    }
  }
  last_terminate_reason_ = reason;
  // Covers the requests already written, up to and including the one at the send position. Those
  // without a callable had timed out and stayed only to absorb their response, so they are
  // removed; the rest become ready to send again. The position is compared beforehand because
  // MarkHttpRpcCompleted moves the iterator off a node it erases.
  for (auto it = request_state_list_.begin(); it != request_state_list_.end();) {
    StatePtr state = *it++;
    const bool at_position = state->queue_pos == request_state_list_iter_;
    state->response_awaited = false;
    if (!state->done_cb) MarkHttpRpcCompleted(state, HttpRpc::kTimeout);
    if (at_position) break;
  }
  const bool fail_all =
      !can_reconnect_ || reason == TerminateReason::kShuttingDown ||
      (!params_.retry_on_connect_failure && (reason == TerminateReason::kConnectionRefused ||
                                             reason == TerminateReason::kConnectionTimeout));
  if (fail_all) {
    while (!request_state_list_.empty()) {
      StatePtr state = request_state_list_.front();
      state->response_awaited = false;
      MarkHttpRpcCompleted(state, HttpRpc::kConnectionError);
    }
    request_state_list_iter_ = request_state_list_.end();
  } else {
    // Requests that were written but not answered are sent again, whatever their type, so a server
    // can see the same request twice.
    request_state_list_iter_ = request_state_list_.begin();
  }
  alarm_needs_update_ = true;
}

// Asks for EPOLLOUT only during a connect or a partial write; EpollEventsHandler would log it as
// spurious otherwise. An unchanged mask is not registered again.
void HttpClient::MaybeRegisterEpollEvents() {
  uint32_t wanted;
  int fd;
  if (http_conn_) {
    wanted = http_conn_->write_state()->writing() ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    fd = http_conn_->fd();
  } else if (unconnected_sock_ >= 0) {
    wanted = EPOLLOUT;
    fd = unconnected_sock_;
  } else {
    return;
  }
  if (wanted == registered_epoll_events_) return;
  registered_epoll_events_ = wanted;
  std::function<void(uint32_t)> cb = [this](uint32_t ev) { EpollEventsHandler(ev); };
  callback_muter_.Wrap(&cb);
  ed_component_->RegisterDescriptor(fd, wanted, std::move(cb));
}

void HttpClient::MaybeChangeAlarm() {
  if (!alarm_needs_update_) return;
  alarm_needs_update_ = false;
  if (alarm_id_ >= 0) {
    ed_component_->Cancel(alarm_id_);
    alarm_id_ = -1;
  }
  NetUtils::ClientAlarmInputs in;
  if (IdleTimeoutUsecs() > 0 && http_conn_ && request_state_list_.empty()) {
    in.idle_close_usecs = idle_begin_usecs_ + IdleTimeoutUsecs();
  }
  in.earliest_deadline_usecs =
      deadline_set_.empty() ? 0 : (*deadline_set_.begin())->deadline_usecs;
  in.retry_pending =
      can_reconnect_ && !http_conn_ && unconnected_sock_ < 0 && !request_state_list_.empty();
  in.retry_at_once = last_terminate_reason_ == TerminateReason::kTerminatedByPeer ||
                     last_terminate_reason_ == TerminateReason::kIdleTooLong;
  in.min_retry_msecs = FLAGS_http_client_min_retry_connect_msecs;
  in.adaptive_retry = FLAGS_http_client_enable_adaptive_connection_retry_duration;
  const int64_t now = MonotonicTime::NowUsecs();
  const int64_t t = NetUtils::NextClientAlarmUsecs(in, now);
  if (t <= 0) return;
  // Converts to whole milliseconds, rounding up so that the alarm does not fire early: 2500
  // microseconds ahead becomes 3 ms, and exactly 2000 also becomes 3. AlarmHandler closes an idle
  // connection only when its time is strictly past, so an early alarm would find nothing to do.
  const int64_t delay = t <= now ? 0 : (t - now) / 1000 + 1;
  std::function<void()> fn = [this] {
    AlarmHandler();
    Finish();
  };
  callback_muter_.Wrap(&fn);
  alarm_id_ = ed_component_->Add(std::move(fn), static_cast<int>(delay));
}

// One alarm serves idle closing, deadlines and reconnecting, so each is checked on every run,
// whichever of them set the time.
void HttpClient::AlarmHandler() {
  alarm_id_ = -1;
  alarm_needs_update_ = true;
  const int64_t now = MonotonicTime::NowUsecs();
  if (IdleTimeoutUsecs() > 0 && request_state_list_.empty() && http_conn_ &&
      idle_begin_usecs_ + IdleTimeoutUsecs() < now) {
    http_conn_->set_terminate_reason(TerminateReason::kIdleTooLong);
    TerminateConnection(TerminateReason::kIdleTooLong);
  }
  while (!deadline_set_.empty() && (*deadline_set_.begin())->deadline_usecs <= now) {
    StatePtr state = *deadline_set_.begin();
    CHECK(state->done_cb);
    if (IsRemovable(state.get())) {
      MarkHttpRpcCompleted(state, HttpRpc::kTimeout);
      continue;
    }
    // The request is on the wire, so only its sender is told of the timeout. The record stays in
    // the queue without a callable, to take the response when it comes or to be removed when the
    // connection ends.
    state->http_rpc->set_rpc_status(HttpRpc::kTimeout);
    auto done = std::move(state->done_cb);
    state->done_cb = nullptr;
    ed_->Add(std::move(done));
    deadline_set_.erase(deadline_set_.begin());
    state->deadline_usecs = 0;
  }
  if (can_reconnect_ && !http_conn_ && unconnected_sock_ < 0 && !request_state_list_.empty()) {
    CreateConnection();
  }
}

}  // namespace tarvex::net
