/*
 * Sends ONC RPC calls over one TCP connection, started when a call needs it, and reports each
 * outcome through the call's done_cb. CreateSunRpc encodes a call; sending it leads through
 * SendSunRpc and QueueSunRpc into a list that sunrpc_state_list_iter_ splits into written calls
 * and unwritten ones. Replies are matched by xid, and MarkSunRpcCompleted takes a call out of the
 * list, the id map and the deadline set. Connection work runs in the single-threaded
 * ed_component_. lock_ guards the xid map, and the queue as well when callers enqueue from their
 * own threads.
 */
#include "open_util/net/sunrpc_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/random.h"
#include "open_util/base/walltime.h"
#include "open_util/net/net_utils.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/module.h"

DEFINE_bool(sunrpc_client_enable_adaptive_connection_retry_duration, true,
            "Flag to adaptively adjust the retry duration when there is a connection failure. "
            "Retry duration is decided based on the earliest deadline among all the pending "
            "requests.");
DEFINE_int32(sunrpc_client_min_retry_connect_msecs, 250,
             "Minimum amount of time to wait before retrying a connection establishment.");
DEFINE_bool(sunrpc_client_graceful_drop_large_requests, true,
            "Fail calls larger than the largest message at once, with kRequestTooLarge, instead "
            "of sending them.");
DEFINE_int32(sunrpc_client_max_request_delay_injection_msecs, 100,
             "When injecting delay to a SunRPC request, a uniform random delay in the range of "
             "[1, this_value] will be picked. This flag is only relevant when request delay "
             "injection is enabled.");
DEFINE_int32(sunrpc_client_max_response_delay_injection_msecs, 100,
             "When injecting delay to a SunRPC response, a uniform random delay in the range of "
             "[1, this_value] will be picked. This flag is only relevant when response delay "
             "injection is enabled.");
DEFINE_int32(sunrpc_client_error_injection_max_delay_msecs, 100,
             "When injecting error to a SunRPC, a uniform random delay in the range of [0, "
             "this_value] will be picked. The RPC will fail after this amount of delay or when "
             "other termination events happen (such as RPC timeout, connection termination, "
             "response arrival, etc). This flag is only relevant when error injection is "
             "enabled.");
// Read once per client, in the constructor, so a later change affects only clients made after it.
DEFINE_bool(sunrpc_client_enqueue_request_in_caller_ed, false,
            "If false, the method to enqueue a request is run in the single threaded component "
            "of the client. If true, it runs in the caller's thread.");
DECLARE_int32(sunrpc_max_message_size);
DECLARE_int32(sunrpc_connection_health_check_interval_msecs);

namespace tarvex::thread {
DECLARE_MODULE_INITIALIZER(open_util_thread_crash_injector);
}  // namespace tarvex::thread

namespace tarvex::net {

using thread::FaultSiteRegistry;
using thread::FaultSiteType;

constexpr const char kFaultGroup[] = "sunrpc_client";

// Calling the injector's initializer first makes it run before this site is inserted, whatever
// order the module initializers are started in.
REGISTER_MODULE_INITIALIZER(error_site_sunrpc_client_request_delay, {
  thread::ModuleInitializer_open_util_thread_crash_injector();
  FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType::kErrorSite, kFaultGroup, "request_delay",
                                          0.01f);
});
REGISTER_MODULE_INITIALIZER(error_site_sunrpc_client_response_delay, {
  thread::ModuleInitializer_open_util_thread_crash_injector();
  FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType::kErrorSite, kFaultGroup,
                                          "response_delay", 0.01f);
});
REGISTER_MODULE_INITIALIZER(error_site_sunrpc_client_rpc_error, {
  thread::ModuleInitializer_open_util_thread_crash_injector();
  FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType::kErrorSite, kFaultGroup, "rpc_error",
                                          0.01f);
});

// Guards the queue, the id map, the deadline set and the alarm flag with lock_, but only when
// callers enqueue from their own threads; otherwise just the component touches them and both
// operations do nothing. held_ belongs to one locker, so a second locker in the same call chain
// would acquire lock_ twice. That is why holders unlock before calling TerminateConnection or
// running callbacks.
class SunRpcClient::QueueLocker {
 public:
  explicit QueueLocker(SunRpcClient* client) : client_(client) { Lock(); }
  QueueLocker(const QueueLocker&) = delete;
  QueueLocker& operator=(const QueueLocker&) = delete;
  ~QueueLocker() { Unlock(); }
  void Lock() {
    if (!client_->enqueue_in_caller_ || held_) return;
    client_->lock_.ExclusiveAcquire();
    held_ = true;
  }
  void Unlock() {
    if (held_) client_->lock_.Release();
    held_ = false;
  }

 private:
  SunRpcClient* client_;
  bool held_ = false;
};

namespace {
// Whether the site fires; sites exist once their initializers ran.
bool InjectFault(const char* site) {
  return FaultSiteRegistry::HasFaultSite(FaultSiteType::kErrorSite, kFaultGroup, site) &&
         FaultSiteRegistry::ShouldInjectFault(FaultSiteType::kErrorSite, kFaultGroup, site);
}

// xdr_free walks the message as decoding did and would run the results procedure in free mode over
// the result struct, so xdr_void takes its place first. What remains to be freed is the reply's
// own data, such as the verifier body.
struct ReplyMsgDestroyer {
  void operator()(rpc_msg* msg) const {
    // The results belong to the caller.
    msg->acpted_rply.ar_results.proc = reinterpret_cast<xdrproc_t>(xdr_void);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_replymsg), reinterpret_cast<char*>(msg));
    free(msg);
  }
};

// The credential body is an opaque byte run inside the call header, so it needs an XDR stream of
// its own. Returns null when the bytes do not decode; callers check for the AUTH_UNIX flavor
// first.
std::shared_ptr<authunix_parms> DecodeAuthUnix(const opaque_auth& cred) {
  std::shared_ptr<authunix_parms> parms(
      static_cast<authunix_parms*>(calloc(1, sizeof(authunix_parms))),
      SunRpc::AuthUnixParmsDestroyer());
  XDR mem;
  xdrmem_create(&mem, cred.oa_base, cred.oa_length, XDR_DECODE);
  const bool ok = xdr_authunix_parms(&mem, parms.get());
  xdr_destroy(&mem);
  return ok ? parms : nullptr;
}
}  // namespace

SunRpcClient::SunRpcClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
                           uint16_t server_port, Params params, const Ip6Address& local_addr)
    : SunRpcClient(std::move(ed), server_addr, server_port, -1, std::move(params), local_addr) {}

SunRpcClient::SunRpcClient(std::shared_ptr<thread::EventDriver> ed, int sock, Params params)
    : SunRpcClient(std::move(ed), Ip6Address(), 0, sock, std::move(params), Ip6Address()) {}

// A negative sock means the client opens connections itself. With a given socket the server
// address is read from its peer and can_reconnect_ is false, so the end of that connection fails
// the queued calls and the alarm plans no retry.
SunRpcClient::SunRpcClient(std::shared_ptr<thread::EventDriver> ed, const Ip6Address& server_addr,
                           uint16_t server_port, int sock, Params params,
                           const Ip6Address& local_addr)
    : ed_(std::move(ed)),
      server_addr_(server_addr),
      server_port_(server_port),
      local_addr_(local_addr),
      params_(std::move(params)),
      can_reconnect_(sock < 0),
      enqueue_in_caller_(FLAGS_sunrpc_client_enqueue_request_in_caller_ed),
      default_auth_(authunix_create_default()) {
  // Writing to a socket whose peer has closed would otherwise kill the process; with the signal
  // ignored the write returns an error. The setting holds for the whole process.
  signal(SIGPIPE, SIG_IGN);
  if (sock >= 0) {
    auto peer = NetUtils::GetRemoteTcpEndpoint(sock);
    server_addr_ = peer->ip();
    server_port_ = peer->port();
  }
  // Must follow the peer lookup above, because the component's name contains the server address.
  ed_component_ = ed_->CreateComponent(
      1, false, "sunrpc_client." + server_addr_.IpAddrStr(false) + ":" + std::to_string(server_port_));
  // end() stands for "no unwritten call", the state QueueSunRpc tests for.
  sunrpc_state_list_iter_ = sunrpc_state_list_.end();
  cached_deserialized_auth_ = DecodeAuthUnix(default_auth_->ah_cred);
  CHECK(cached_deserialized_auth_);
  dispatch_cb_ = [this] { DispatchRequest(true, false); };
  callback_muter_.Wrap(&dispatch_cb_);
  if (sock >= 0) {
    unconnected_sock_ = sock;
    // Posted so that the connection is set up in the component, like all later work on it, and not
    // in the constructing thread.
    Post([this] {
      ConnectionEstablished();
    });
  }
}

SunRpcClient::~SunRpcClient() {
  // Muting comes first and waits for running callbacks, so that none of the wrapped ones touches
  // the members torn down below.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
  if (alarm_id_ >= 0) ed_component_->Cancel(alarm_id_);
  if (health_check_alarm_id_ >= 0) ed_component_->Cancel(health_check_alarm_id_);
  if (sunrpc_conn_) sunrpc_conn_->set_terminate_reason(TerminateReason::kShuttingDown);
  // Also needed without any socket: calls still in the list get their kConnectionError report from
  // TerminateConnection.
  if (sunrpc_conn_ || unconnected_sock_ >= 0 || !sunrpc_state_list_.empty()) {
    TerminateConnection(TerminateReason::kShuttingDown);
  }
  ed_->DeactivateComponent(ed_component_);
  auth_destroy(default_auth_);
}

std::string SunRpcClient::ServerText() const {
  return "IP=" + server_addr_.IpAddrStr(false) + " port=" + std::to_string(server_port_);
}

// Milliseconds win over seconds: 1500 ms together with 10 s gives 1,500,000 us. Zero means that
// idle connections are not closed.
int64_t SunRpcClient::IdleTimeoutUsecs() const {
  if (params_.idle_timeout_msecs > 0) return params_.idle_timeout_msecs * 1000LL;
  return params_.idle_timeout_secs > 0 ? params_.idle_timeout_secs * 1000000LL : 0;
}

void SunRpcClient::Post(std::function<void()> fn) {
  callback_muter_.Wrap(&fn);
  ed_component_->ExecuteOrAdd(std::move(fn));
}

SunRpc::Ptr SunRpcClient::CreateSunRpc(uint64_t program, uint64_t version, uint64_t procedure,
                                       const void* args, xdrproc_t args_xdr, void* result,
                                       xdrproc_t result_xdr, const AUTH* auth,
                                       bool resend_after_connection_loss,
                                       std::function<void(const char*)> trace_func) {
  if (!auth) auth = default_auth_;
  int64_t id;
  uint32_t xid;
  // The xid is the low 32 bits of a 64-bit id, so it repeats after 2^32 ids: id 4294967301 gives
  // xid 5. If a call still holds that xid, emplace fails and the next id is tried, which keeps the
  // xids in the map unique.
  for (;;) {
    id = static_cast<int64_t>(next_id_.fetch_add(1));
    xid = static_cast<uint32_t>(id);
    thread::ScopedSpinLocker l(&lock_);
    if (xid_2_sunrpc_id_map_.emplace(xid, id).second) break;
  }
  SunRpc::Ptr rpc = SunRpc::CreatePtr(false, id);
  // The xid is given back through the record's destructor runner, not on completion. QueueSunRpc
  // stores the same runner in the call's state, so the xid stays reserved while either of them is
  // alive.
  std::function<void()> remove = [this, xid] { XidRemove(xid); };
  callback_muter_.Wrap(&remove);
  rpc->SetDestructorAction(std::move(remove));
  std::function<void(SunRpc::Ptr, std::function<void()>)> send =
      [this](SunRpc::Ptr r, std::function<void()> done) { SendSunRpc(std::move(r), std::move(done)); };
  callback_muter_.Wrap(&send);
  // Moves the queueing into the component, which is what lets QueueLocker do without the lock in
  // this mode.
  if (!enqueue_in_caller_) ed_component_->Wrap(&send, {.execute_or_add = true, .single_use = true});
  rpc->request()->send_func_ = std::move(send);

  // Freed with plain free, unlike a decoded message: the credential and verifier copied in below
  // still point at buffers owned by auth, and xdr_free would release those.
  std::shared_ptr<rpc_msg> call(static_cast<rpc_msg*>(calloc(1, sizeof(rpc_msg))),
                                [](rpc_msg* m) { free(m); });
  call->rm_xid = xid;
  call->rm_direction = CALL;
  call->rm_call.cb_rpcvers = 2;
  call->rm_call.cb_prog = program;
  call->rm_call.cb_vers = version;
  call->rm_call.cb_proc = procedure;
  call->rm_call.cb_cred = auth->ah_cred;
  call->rm_call.cb_verf = auth->ah_verf;
  auto buf = std::make_shared<ZeroCopyBuffer>();
  {
    auto xdr = buf->MakeSerializerXDR();
    CHECK(xdr_callmsg(xdr.get(), call.get()));
    // Taken after the header and before the arguments, so that Args() can skip exactly the header.
    rpc->request()->header_length_ = buf->size();
    if (args_xdr) CHECK(args_xdr(xdr.get(), const_cast<void*>(args)));
  }
  rpc->request()->header_body_zcbuf_ = buf;
  rpc->request()->call_msg_ = call;
  // The default credential was decoded once in the constructor and is shared; any other is decoded
  // for each call, and auth_unix_parms_ is null if that fails.
  if (auth->ah_cred.oa_flavor == AUTH_UNIX) {
    rpc->request()->auth_unix_parms_ =
        auth == default_auth_ ? cached_deserialized_auth_ : DecodeAuthUnix(auth->ah_cred);
  }
  std::shared_ptr<rpc_msg> reply(static_cast<rpc_msg*>(calloc(1, sizeof(rpc_msg))),
                                 ReplyMsgDestroyer());
  // Response::Parse decodes straight into this memory, so result must stay valid until the call is
  // reported.
  reply->acpted_rply.ar_results.where = static_cast<caddr_t>(result);
  reply->acpted_rply.ar_results.proc =
      result_xdr ? result_xdr : reinterpret_cast<xdrproc_t>(xdr_void);
  rpc->response()->header_body_ = reply;
  // A resend uses the same buffer and xid, and the server may already have run the call when the
  // connection broke. Pass false for procedures that must not run twice.
  rpc->request()->resend_after_connection_loss_ = resend_after_connection_loss;
  rpc->set_trace_func(std::move(trace_func));
  return rpc;
}

void SunRpcClient::XidRemove(uint32_t xid) {
  thread::ScopedSpinLocker l(&lock_);
  xid_2_sunrpc_id_map_.erase(xid);
}

void SunRpcClient::SendSunRpc(SunRpc::Ptr rpc, std::function<void()> done_cb) {
  // The limit must be at least 1, or the range [1, limit] would be empty. Request::Send has
  // already fixed the deadline, so an injected delay uses up part of the call's time-out.
  if (InjectFault("request_delay") && FLAGS_sunrpc_client_max_request_delay_injection_msecs >= 1) {
    const int d =
        FaultSiteRegistry::UniformRandom(1, FLAGS_sunrpc_client_max_request_delay_injection_msecs);
    LOG(INFO) << "Injecting a delay of " << d << " milliseconds to RPC request to server "
              << ServerText() << " rpc_id=" << rpc->rpc_id();
    rpc->MaybePrintTrace("SunRpc: Injecting request delay");
    std::function<void()> fn = [this, rpc = std::move(rpc), done_cb = std::move(done_cb)]() mutable {
      QueueSunRpc(std::move(rpc), std::move(done_cb));
    };
    callback_muter_.Wrap(&fn);
    ed_component_->Add(std::move(fn), d);
    return;
  }
  QueueSunRpc(std::move(rpc), std::move(done_cb));
}

void SunRpcClient::QueueSunRpc(SunRpc::Ptr rpc, std::function<void()> done_cb) {
  rpc->MaybePrintTrace("QueueSunRpc");
  auto state = std::make_shared<SunRpcState>();
  state->sunrpc_id = rpc->rpc_id();
  state->deadline_usecs = rpc->request()->deadline_usecs_;
  // Keeps the xid mapped after the record has gone to its reporter, so a late reply to a timed-out
  // call is still recognised.
  state->destructor_action = rpc->destructor_runner();
  if (InjectFault("rpc_error")) {
    const int d = FaultSiteRegistry::UniformRandom(
        0, std::max(0, FLAGS_sunrpc_client_error_injection_max_delay_msecs));
    const int64_t now = MonotonicTime::NowUsecs();
    const int64_t deadline = now + d * 1000LL;
    // The error is injected by shortening the deadline, never by extending it. With d = 40, a call
    // due in 500 ms now ends after 40 ms, while one due in 20 ms keeps its 20 ms.
    if (state->deadline_usecs <= 0 || state->deadline_usecs > deadline) {
      state->deadline_usecs = deadline;
    }
    // The record outlives every report of the call, so a plain pointer does.
    SunRpc* record = rpc.get();
    // The wrapper overwrites the status whatever ended the call, so even a reply that comes before
    // the shortened deadline is reported as kConnectionError.
    done_cb = [this, record, now, done = std::move(done_cb)] {
      LOG(INFO) << "Injecting error after " << (MonotonicTime::NowUsecs() - now) / 1000.0
                << " msecs to RPC response from server " << ServerText()
                << " rpc_id=" << record->rpc_id();
      record->MaybePrintTrace("SunRpc: Injecting RPC error");
      record->set_status(SunRpc::kConnectionError);
      done();
    };
  }
  state->sunrpc = std::move(rpc);
  state->done_cb = std::move(done_cb);
  QueueLocker lock(this);
  sunrpc_id_2_state_map_[state->sunrpc_id] = state;
  state->queue_pos = sunrpc_state_list_.insert(sunrpc_state_list_.end(), state);
  // Inserting into a std::list leaves end() and other iterators valid, so this still tells whether
  // unwritten calls existed before. With A and B written and C just added, the iterator moves from
  // end() to C; if B were unwritten, it would stay at B and keep the order.
  const bool was_idle = sunrpc_state_list_iter_ == sunrpc_state_list_.end();
  if (was_idle) sunrpc_state_list_iter_ = state->queue_pos;
  if (state->deadline_usecs > 0) {
    auto it = deadline_set_.insert(state).first;
    // Only a new earliest deadline can move the alarm forward.
    if (it == deadline_set_.begin()) alarm_needs_update_ = true;
  }
  if (!enqueue_in_caller_) {
    DispatchRequest(was_idle, params_.defer_send);
    return;
  }
  // Released first because ExecuteOrAdd may run the dispatch at once, and that takes the lock
  // itself.
  lock.Unlock();
  // Only the first unwritten call needs a dispatch; calls added before it runs are picked up by
  // the same pass over the list.
  if (was_idle) ed_component_->ExecuteOrAdd(dispatch_cb_);
}

// While a connect is under way this sends nothing, since ConnectionEstablished sends the waiting
// calls. Without connection or attempt it starts one.
void SunRpcClient::DispatchRequest(bool was_idle, bool defer) {
  if (sunrpc_conn_) {
    if (!defer) {
      MaybeSendRequests();
    } else if (was_idle) {
      // With deferred sending, only the call that found the queue idle schedules a flush. Three
      // calls queued before it runs therefore go out in one pass. The task needs its own
      // ClosingSteps, because the ones below run before anything is written.
      std::function<void()> fn = [this] {
        MaybeSendRequests();
        ClosingSteps();
      };
      callback_muter_.Wrap(&fn);
      ed_component_->Add(std::move(fn));
    }
  } else if (unconnected_sock_ < 0) {
    CreateConnection();
  }
  ClosingSteps();
}

// Brings epoll interest and both alarms into line with the state a handler leaves behind. Each
// step returns early when nothing needs changing, so repeated calls for one event do no harm.
void SunRpcClient::ClosingSteps() {
  MaybeRegisterEpollEvents();
  MaybeChangeHealthCheckAlarm();
  MaybeChangeAlarm();
}

void SunRpcClient::MaybeSendRequests() {
  const int64_t now = MonotonicTime::NowUsecs();
  // An unfinished write is continued by EpollEventsHandler, which calls this method again
  // afterwards.
  if (!sunrpc_conn_ || sunrpc_conn_->write_state()->writing()) return;
  std::vector<std::function<void()>> callbacks;
  bool queued = false;
  QueueLocker lock(this);
  callbacks.reserve(sunrpc_state_list_.size());
  // MarkSunRpcCompleted moves the iterator past a call it removes, so only the branch that writes
  // advances it here.
  while (sunrpc_state_list_iter_ != sunrpc_state_list_.end()) {
    StatePtr state = *sunrpc_state_list_iter_;
    const auto& rpc = state->sunrpc;
    const int64_t size = rpc->request()->header_body_zcbuf_->size();
    if (state->deadline_usecs > 0 && state->deadline_usecs < now) {
      rpc->MaybePrintTrace("SunRpc: Timed out");
      LOG(INFO) << "Timing out rpc to server " << ServerText() << " before it can be sent.";
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kTimeout));
    } else if (FLAGS_sunrpc_client_graceful_drop_large_requests &&
               size > FLAGS_sunrpc_max_message_size) {
      rpc->MaybePrintTrace("SunRpc: request too large");
      LOG(ERROR) << "Failing rpc to server " << ServerText()
                 << " with kRequestTooLarge due to large payload size: " << size << " > "
                 << FLAGS_sunrpc_max_message_size;
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kRequestTooLarge));
    } else {
      rpc->MaybePrintTrace("SunRpc: queuing to write state");
      sunrpc_conn_->write_state()->Queue(rpc->request()->header_body_zcbuf_, nullptr,
                                         rpc->trace_func());
      // Set when the request is handed to the write state, not when its bytes have left. From here
      // on a time-out may report the call but must not forget it.
      state->response_awaited = true;
      queued = true;
      ++sunrpc_state_list_iter_;
    }
  }
  lock.Unlock();
  // Run without the lock: destroying the last reference to a state can lead to XidRemove, which
  // acquires lock_.
  for (auto& cb : callbacks) cb();
  if (queued) {
    // Writes at once instead of waiting for an epoll event; EPOLLOUT is requested later only if
    // writing() still holds.
    sunrpc_conn_->write_state()->set_writing(true);
    ConnectedEpollOutHandler();
  }
}

// Removes a call from the queue and returns a function that delivers its report. The caller holds
// the queue lock here, clears response_awaited beforehand, and runs the function after unlocking.
std::function<void()> SunRpcClient::MarkSunRpcCompleted(const StatePtr& state,
                                                        SunRpc::Status status) {
  CHECK(!state->response_awaited);
  // Holding the state here postpones its destruction until the caller has dropped the lock. An
  // empty done_cb means the call was already reported as timed out, so nothing more is delivered.
  std::function<void()> out = [state] {};
  if (state->done_cb) {
    state->sunrpc->MaybePrintTrace("SunRpc: Completed");
    int delay = 0;
    if (InjectFault("response_delay") &&
        FLAGS_sunrpc_client_max_response_delay_injection_msecs >= 1) {
      delay = FaultSiteRegistry::UniformRandom(
          1, FLAGS_sunrpc_client_max_response_delay_injection_msecs);
      LOG(INFO) << "Injecting a delay of " << delay << " milliseconds to RPC response from server "
                << ServerText() << " rpc_id=" << state->sunrpc_id
                << ". Waiting for response = " << state->response_awaited;
      state->sunrpc->MaybePrintTrace("SunRpc: Injecting response delay");
    }
    state->sunrpc->set_status(status);
    auto done = std::move(state->done_cb);
    state->done_cb = nullptr;
    auto rpc = std::move(state->sunrpc);
    state->sunrpc.reset();
    // The report is posted to ed_ and is not wrapped by callback_muter_, so calls failed by the
    // destructor are still reported. Owning the record keeps it alive until done_cb has run.
    out = [this, done = std::move(done), rpc = std::move(rpc), state, delay]() mutable {
      std::function<void()> fn = [done = std::move(done), rpc = std::move(rpc)] { done(); };
      if (delay > 0) {
        ed_->Add(std::move(fn), delay);
      } else {
        ed_->Add(std::move(fn));
      }
    };
  }
  if (state->deadline_usecs > 0) {
    auto it = deadline_set_.find(state);
    if (it != deadline_set_.end()) {
      if (it == deadline_set_.begin()) alarm_needs_update_ = true;
      deadline_set_.erase(it);
    }
    // Cleared only after the erase: the set is ordered by deadline, and changing the key of an
    // entry still inside would break lookups.
    state->deadline_usecs = 0;
  }
  // Must come before the erase, which invalidates iterators to this element.
  if (sunrpc_state_list_iter_ == state->queue_pos) ++sunrpc_state_list_iter_;
  sunrpc_state_list_.erase(state->queue_pos);
  state->queue_pos = sunrpc_state_list_.end();
  sunrpc_id_2_state_map_.erase(state->sunrpc_id);
  // The last call has gone while the connection is up, so the idle period starts now.
  if (IdleTimeoutUsecs() > 0 && sunrpc_state_list_.empty() && sunrpc_conn_) {
    idle_begin_usecs_ = MonotonicTime::NowUsecs();
    alarm_needs_update_ = true;
  }
  return out;
}

void SunRpcClient::EpollEventsHandler(uint32_t events) {
  if (!sunrpc_conn_ && unconnected_sock_ < 0) {
    LOG(WARNING) << "Saw spurious epoll events " << events;
    return;
  }
  // Only an error or hang-up arrived, with nothing to read or write.
  if (!(events & (EPOLLIN | EPOLLOUT))) {
    CHECK(events & (EPOLLERR | EPOLLHUP));
    if (!sunrpc_conn_ && unconnected_sock_ >= 0) {
      // A failed connect reports its error through SO_ERROR.
      UnconnectedEpollOutHandler();
    } else {
      LOG(WARNING) << "Saw EPOLLERR/EPOLLHUP";
      sunrpc_conn_->set_terminate_reason(TerminateReason::kSystemCallError);
      TerminateConnection(TerminateReason::kSystemCallError);
    }
    ClosingSteps();
    return;
  }
  bool out = (events & EPOLLOUT) != 0;
  if (events & EPOLLIN) {
    if (!sunrpc_conn_) {
      LOG(WARNING) << "Saw spurious epoll events " << events;
    } else {
      EpollInHandler();
      // If reading ended the connection, the EPOLLOUT bit belonged to the closed socket and must
      // not be applied to a new state.
      if (!sunrpc_conn_) out = false;
    }
  }
  if (out) {
    if (!sunrpc_conn_) {
      // A poll without waiting confirms that the connect has really finished before its result is
      // read.
      pollfd p{unconnected_sock_, POLLOUT, 0};
      if (poll(&p, 1, 0) == 1) {
        UnconnectedEpollOutHandler();
      } else {
        LOG(WARNING) << "Saw spurious EPOLLOUT on " << unconnected_sock_;
      }
    } else if (sunrpc_conn_->write_state()->writing()) {
      ConnectedEpollOutHandler();
      // Calls queued during the write go out now. MaybeSendRequests checks the connection again,
      // since the write may have ended it.
      MaybeSendRequests();
    }
  }
  ClosingSteps();
}

void SunRpcClient::EpollInHandler() {
  auto msgs = sunrpc_conn_->read_state()->HandleEpollIn();
  if (sunrpc_conn_->terminate_reason() != TerminateReason::kLive) {
    TerminateConnection(sunrpc_conn_->terminate_reason());
    return;
  }
  for (auto& msg : msgs) {
    HandleResponse(msg);
    // A reply that breaks the protocol drops the connection, and the read state used below goes
    // with it.
    if (!sunrpc_conn_) return;
  }
  // For these replies only the xid is at hand, so they complete with a null message, which becomes
  // kResponseTooLarge.
  for (uint32_t xid : sunrpc_conn_->read_state()->TakeOversizedXids()) {
    CompleteByXid(xid, nullptr);
    if (!sunrpc_conn_) return;
  }
}

void SunRpcClient::HandleResponse(const ZeroCopyBuffer::Ptr& msg) {
  auto protocol_error = [this] {
    sunrpc_conn_->set_terminate_reason(TerminateReason::kProtocolError);
    TerminateConnection(TerminateReason::kProtocolError);
  };
  // The xid is the first 4-byte word of a reply; anything shorter cannot be matched to a call and
  // ends the connection.
  if (msg->size() < 4) {
    LOG(ERROR) << "Incorrect response size " << msg->size();
    return protocol_error();
  }
  uint32_t xid = 0;
  {
    auto xdr = msg->MakeParserXDR();
    // xdr_u_long takes 4 bytes off the wire even where u_long has 8, hence the narrowing below.
    u_long x = 0;
    xdr_u_long(xdr.get(), &x);
    xid = static_cast<uint32_t>(x);
  }
  CompleteByXid(xid, msg);
}

// Finishes the call that a reply belongs to; msg is null for an oversized reply. An xid that is
// unknown, or whose call is not awaiting a reply, counts as a protocol error and ends the
// connection.
void SunRpcClient::CompleteByXid(uint32_t xid, const ZeroCopyBuffer::Ptr& msg) {
  auto protocol_error = [this] {
    sunrpc_conn_->set_terminate_reason(TerminateReason::kProtocolError);
    TerminateConnection(TerminateReason::kProtocolError);
  };
  // Queued in callers' threads, the queue is guarded by lock_ through the
  // whole reply; otherwise only the xid map is.
  QueueLocker queue_lock(this);
  // TerminateConnection takes the queue lock itself, so this one has to be released first.
  auto fail = [&] {
    queue_lock.Unlock();
    protocol_error();
  };
  int64_t id;
  {
    std::optional<thread::ScopedSpinLocker> l;
    // When callers enqueue themselves, queue_lock already holds lock_, and acquiring it again
    // would hang.
    if (!enqueue_in_caller_) l.emplace(&lock_, true);
    auto it = xid_2_sunrpc_id_map_.find(xid);
    if (it == xid_2_sunrpc_id_map_.end()) {
      // fail() can destroy states whose runner calls XidRemove, which needs lock_.
      if (l) l->Unlock();
      LOG(ERROR) << "Unexpected xid " << xid << " seen in response";
      return fail();
    }
    id = it->second;
  }
  auto it = sunrpc_id_2_state_map_.find(id);
  if (it == sunrpc_id_2_state_map_.end()) {
    LOG(ERROR) << "Unexpected sunrpc id " << id;
    return fail();
  }
  StatePtr state = it->second;
  // The call is queued but not written on this connection, for instance because it waits to be
  // resent.
  if (!state->response_awaited) {
    LOG(ERROR) << "Received response for unset request with sunrpc id " << id;
    return fail();
  }
  SunRpc::Status status = msg ? SunRpc::kResponseParsed : SunRpc::kResponseTooLarge;
  // After a time-out has been reported, done_cb is empty and the record is gone. The reply is then
  // not parsed, so the caller's result memory is left alone, and only the tracking ends.
  if (state->done_cb) {
    state->sunrpc->set_connection_handle(sunrpc_conn_->connection_handle());
    if (msg) {
      status = state->sunrpc->response()->Parse(msg) ? SunRpc::kResponseParsed
                                                     : SunRpc::kResponseParseError;
    } else {
      LOG(ERROR) << "Reply of rpc to server " << ServerText()
                 << " exceeds the largest message size " << FLAGS_sunrpc_max_message_size;
    }
  }
  state->response_awaited = false;
  auto report = MarkSunRpcCompleted(state, status);
  state.reset();
  queue_lock.Unlock();
  report();
}

void SunRpcClient::ConnectedEpollOutHandler() {
  sunrpc_conn_->write_state()->HandleEpollOut();
  if (sunrpc_conn_->terminate_reason() != TerminateReason::kLive) {
    TerminateConnection(sunrpc_conn_->terminate_reason());
  }
}

void SunRpcClient::MaybeRegisterEpollEvents() {
  uint32_t wanted;
  int fd;
  if (sunrpc_conn_) {
    // EPOLLOUT is wanted only during an unfinished write; EpollEventsHandler ignores it at other
    // times.
    wanted = sunrpc_conn_->write_state()->writing() ? (EPOLLIN | EPOLLOUT) : EPOLLIN;
    fd = sunrpc_conn_->fd();
  } else if (unconnected_sock_ >= 0) {
    wanted = EPOLLOUT;
    fd = unconnected_sock_;
  } else {
    return;
  }
  // Relies on registered_epoll_events_ going back to 0 whenever the socket is closed or changes
  // hands; otherwise a new socket with the same mask would never be registered.
  if (wanted == registered_epoll_events_) return;
  registered_epoll_events_ = wanted;
  std::function<void(uint32_t)> cb = [this](uint32_t ev) { EpollEventsHandler(ev); };
  callback_muter_.Wrap(&cb);
  if (sunrpc_conn_) {
    sunrpc_conn_->RegisterDescriptor(wanted, std::move(cb), ed_component_);
  } else {
    ed_component_->RegisterDescriptor(fd, wanted, std::move(cb));
  }
}

void SunRpcClient::CreateConnection() {
  CHECK_EQ(registered_epoll_events_, 0u);
  NetUtils::ConnectOptions options;
  options.ipv6_flowinfo = params_.ipv6_flowinfo;
  options.ipv6_scope_id = params_.ipv6_scope_id;
  options.force_ipv4 = params_.force_ipv4;
  options.prepare_v6_socket = [this](int fd) { BindSource(fd); };
  const auto attempt = NetUtils::StartConnect(server_addr_, server_port_, options);
  // Recorded as refused, which is not among the reasons that retry at once.
  if (attempt.fd < 0) {
    // No attempt could begin; the retry rules decide the next one.
    last_terminate_reason_ = TerminateReason::kConnectionRefused;
    QueueLocker lock(this);
    alarm_needs_update_ = true;
    return;
  }
  unconnected_sock_ = attempt.fd;
  // Handled now, through the usual path, instead of waiting for an epoll event.
  if (attempt.failed_at_once) UnconnectedEpollOutHandler();
}

void SunRpcClient::BindSource(int fd) {
  bool bound = false;
  if (params_.use_reserved_source_port) {
    ACMRandom rng(static_cast<int32_t>(WallTime::NowUsecs()));
    const int r = rng.Uniform(512);
    // Walks the ports 512 to 1023 from a random start. With r = 510 it tries 1022, then 1023, then
    // wraps to 512 and goes on upwards; the last step, k = 512, tries 1022 once more.
    for (int k = 0; k <= 512 && !bound; ++k) {
      const int port = k == 0 ? r + 512 : 512 + ((r + k) % 512);
      VLOG(5) << "Trying with port " << port;
      // Leaves out ports that the services database assigns to a TCP service.
      if (getservbyport(htons(port), "tcp")) continue;
      sockaddr_in6 src{};
      src.sin6_family = AF_INET6;
      src.sin6_port = htons(port);
      src.sin6_addr = local_addr_.addr() == 0 ? in6addr_any : local_addr_.in6();
      if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof(src)) == 0) bound = true;
      // Lack of permission applies to the whole reserved range, so trying further ports is
      // pointless; the plain bind below still follows.
      if (!bound && errno == EACCES) {
        PLOG(ERROR) << "Failed to bind to client ip " << local_addr_.ToString()
                    << " on unconnected socket " << fd;
        break;
      }
    }
  }
  // Without a reserved port, a requested local address is still bound, with port 0 so that the
  // kernel chooses one. Failure is only logged, and the connect goes on.
  if (!bound && local_addr_.addr() != 0) {
    sockaddr_in6 src{};
    src.sin6_family = AF_INET6;
    src.sin6_addr = local_addr_.in6();
    if (::bind(fd, reinterpret_cast<sockaddr*>(&src), sizeof(src)) != 0) {
      PLOG(ERROR) << "Failed to bind to client ip " << local_addr_.ToString();
    }
  }
}

void SunRpcClient::UnconnectedEpollOutHandler() {
  // The reason matters later: with retry_on_connect_failure off, refused and timed-out connects
  // fail the queued calls, while kSystemCallError alone does not.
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

void SunRpcClient::ConnectionEstablished() {
  sockaddr_storage ss{};
  socklen_t len = sizeof(ss);
  if (getsockname(unconnected_sock_, reinterpret_cast<sockaddr*>(&ss), &len) != 0) {
    PLOG(ERROR) << "getsockname failed, closing socket " << unconnected_sock_;
    TerminateConnection(TerminateReason::kSystemCallError);
    ClosingSteps();
    return;
  }
  auto local = NetUtils::GetLocalTcpEndpoint(unconnected_sock_);
  auto remote = std::make_shared<const TcpEndpoint>(server_addr_, server_port_);
  auto handle = std::make_shared<TcpConnectionHandle>(static_cast<int64_t>(next_id_.fetch_add(1)),
                                                      local, remote);
  LOG(INFO) << "Created connection with server: " << remote->ToString()
            << " Local endpoint: " << local->ToString();
  // The socket may still be registered for the connect. It has to be released so that
  // MaybeRegisterEpollEvents can register it anew through the connection object.
  if (registered_epoll_events_) {
    ed_component_->UnregisterDescriptor(unconnected_sock_);
    registered_epoll_events_ = 0;
  }
  sunrpc_conn_ = std::make_unique<SunRpcConnection>(unconnected_sock_, std::move(handle),
                                                    ConstructSunRpcConnectionParams());
  // The connection object now holds the descriptor; resetting this keeps TerminateConnection from
  // closing it a second time.
  unconnected_sock_ = -1;
  {
    QueueLocker lock(this);
    // A connection that comes up with no calls waiting is idle from the start.
    if (IdleTimeoutUsecs() > 0 && sunrpc_state_list_.empty()) {
      idle_begin_usecs_ = MonotonicTime::NowUsecs();
      alarm_needs_update_ = true;
    }
  }
  MaybeSendRequests();
  ClosingSteps();
}

// Closes the socket, tells the terminated callback, and sorts the queue. Take A (written, already
// timed out), B (written, no resend), C (written, resend allowed) and D (unwritten): A is
// forgotten, B fails with kConnectionError, and C and D stay to be sent on the next connection,
// unless fail_all applies.
void SunRpcClient::TerminateConnection(TerminateReason::Type reason) {
  LOG(INFO) << "Terminated connection to server " << ServerText()
            << " reason=" << TerminateReason::ToString(reason);
  std::shared_ptr<const TcpConnectionHandle> handle;
  if (sunrpc_conn_) {
    ed_component_->UnregisterDescriptor(sunrpc_conn_->fd());
    // Saved before the reset for the callback below; it stays null if the connection was never
    // established.
    handle = sunrpc_conn_->connection_handle();
    if (sunrpc_conn_->terminate_reason() == TerminateReason::kLive) {
      sunrpc_conn_->set_terminate_reason(reason);
    }
    sunrpc_conn_.reset();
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
      // Copied so that the posted call does not depend on the client still existing.
      auto cb = params_.connection_terminated_cb;
      ed_->Add([cb, reason, handle] { cb(reason, handle); });
    }
  }
  last_terminate_reason_ = reason;
  std::vector<std::function<void()>> callbacks;
  QueueLocker lock(this);
  callbacks.reserve(sunrpc_state_list_.size());
  for (auto it = sunrpc_state_list_.begin(); it != sunrpc_state_list_iter_;) {
    // Advances before the element can be erased by MarkSunRpcCompleted.
    StatePtr state = *it++;
    state->response_awaited = false;
    if (!state->done_cb) {
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kTimeout));
    } else if (!state->sunrpc->request()->resend_after_connection_loss_) {
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kConnectionError));
    }
  }
  const bool fail_all =
      !can_reconnect_ || reason == TerminateReason::kShuttingDown ||
      (!params_.retry_on_connect_failure && (reason == TerminateReason::kConnectionRefused ||
                                             reason == TerminateReason::kConnectionTimeout));
  if (fail_all) {
    while (!sunrpc_state_list_.empty()) {
      StatePtr state = sunrpc_state_list_.front();
      state->response_awaited = false;
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kConnectionError));
    }
  }
  // Every call that is left counts as unwritten again, so those written on the lost connection are
  // sent once more, in their old order.
  sunrpc_state_list_iter_ = sunrpc_state_list_.begin();
  alarm_needs_update_ = true;
  lock.Unlock();
  for (auto& cb : callbacks) cb();
}

// One alarm serves three purposes: closing an idle connection, timing out the earliest deadline
// and retrying a connect. It is rebuilt only when alarm_needs_update_ is set.
void SunRpcClient::MaybeChangeAlarm() {
  QueueLocker lock(this);
  if (!alarm_needs_update_) return;
  alarm_needs_update_ = false;
  if (alarm_id_ >= 0) {
    ed_component_->Cancel(alarm_id_);
    alarm_id_ = -1;
  }
  NetUtils::ClientAlarmInputs in;
  if (IdleTimeoutUsecs() > 0 && sunrpc_conn_ && sunrpc_state_list_.empty()) {
    in.idle_close_usecs = idle_begin_usecs_ + IdleTimeoutUsecs();
  }
  in.earliest_deadline_usecs =
      deadline_set_.empty() ? 0 : (*deadline_set_.begin())->deadline_usecs;
  in.retry_pending =
      can_reconnect_ && !sunrpc_conn_ && unconnected_sock_ < 0 && !sunrpc_state_list_.empty();
  // After these endings the connection had been working, so no retry pause is asked for.
  in.retry_at_once = last_terminate_reason_ == TerminateReason::kTerminatedByPeer ||
                     last_terminate_reason_ == TerminateReason::kIdleTooLong;
  in.min_retry_msecs = FLAGS_sunrpc_client_min_retry_connect_msecs;
  in.adaptive_retry = FLAGS_sunrpc_client_enable_adaptive_connection_retry_duration;
  const int64_t now = MonotonicTime::NowUsecs();
  const int64_t t = NetUtils::NextClientAlarmUsecs(in, now);
  if (t <= 0) return;
  // Rounded up so that the alarm does not fire early and find nothing due: 2500 us ahead gives 3
  // ms, and 3000 us gives 4 ms.
  const int64_t delay = t < now ? 0 : (t - now) / 1000 + 1;
  std::function<void()> fn = [this] { AlarmHandler(); };
  callback_muter_.Wrap(&fn);
  alarm_id_ = ed_component_->Add(std::move(fn), static_cast<int>(delay));
}

void SunRpcClient::AlarmHandler() {
  const int64_t now = MonotonicTime::NowUsecs();
  alarm_id_ = -1;
  QueueLocker lock(this);
  // The alarm has fired, so the last step must set a new one even if nothing else changes.
  alarm_needs_update_ = true;
  if (IdleTimeoutUsecs() > 0 && sunrpc_state_list_.empty() && sunrpc_conn_ &&
      now > idle_begin_usecs_ + IdleTimeoutUsecs()) {
    sunrpc_conn_->set_terminate_reason(TerminateReason::kIdleTooLong);
    // TerminateConnection acquires the queue lock on its own; the deadline scan below needs it
    // again.
    lock.Unlock();
    TerminateConnection(TerminateReason::kIdleTooLong);
    lock.Lock();
  }
  std::vector<std::function<void()>> callbacks;
  while (!deadline_set_.empty() && (*deadline_set_.begin())->deadline_usecs <= now) {
    StatePtr state = *deadline_set_.begin();
    // Reporting a call takes it out of the deadline set as well, so entries found here are still
    // unreported.
    CHECK(state->done_cb && state->sunrpc);
    LOG(INFO) << "Timing out rpc to server " << ServerText()
              << " since the deadline has elapsed. Waiting for response = "
              << state->response_awaited;
    state->sunrpc->MaybePrintTrace("SunRpc: Timed out");
    // Never written, so no reply can come and the call can be dropped entirely.
    if (!state->response_awaited) {
      callbacks.push_back(MarkSunRpcCompleted(state, SunRpc::kTimeout));
      continue;
    }
    // Written: report now, keep tracking the xid until the reply or the end
    // of the connection.
    state->sunrpc->set_status(SunRpc::kTimeout);
    auto done = std::move(state->done_cb);
    state->done_cb = nullptr;
    auto rpc = std::move(state->sunrpc);
    state->sunrpc.reset();
    // Erased while the deadline is unchanged, since that is the key the set sorts by.
    deadline_set_.erase(deadline_set_.begin());
    state->deadline_usecs = 0;
    callbacks.push_back([this, done = std::move(done), rpc = std::move(rpc)]() mutable {
      ed_->Add([done = std::move(done), rpc = std::move(rpc)] { done(); });
    });
  }
  // Read under the lock, because other threads may be adding calls by the time it is used.
  const bool calls_wait = !sunrpc_state_list_.empty();
  lock.Unlock();
  for (auto& cb : callbacks) cb();
  // Any firing of the alarm, not just one set for a retry, starts a connection if calls wait and
  // no attempt is under way.
  if (can_reconnect_ && !sunrpc_conn_ && unconnected_sock_ < 0 && calls_wait) CreateConnection();
  MaybeRegisterEpollEvents();
  MaybeChangeAlarm();
}

void SunRpcClient::MaybeChangeHealthCheckAlarm() {
  // At most one check is pending at a time; an interval of zero or less turns health checks off.
  if (health_check_alarm_id_ >= 0 || !sunrpc_conn_ ||
      FLAGS_sunrpc_connection_health_check_interval_msecs <= 0) {
    return;
  }
  {
    // Calls without a deadline never start health checks.
    QueueLocker lock(this);
    if (deadline_set_.empty()) return;
  }
  std::function<void()> fn = [this] { ConnHealthCheckAlarmHandler(); };
  callback_muter_.Wrap(&fn);
  health_check_alarm_id_ =
      ed_component_->Add(std::move(fn), FLAGS_sunrpc_connection_health_check_interval_msecs);
}

void SunRpcClient::ConnHealthCheckAlarmHandler() {
  // Takes the lock just for the test, so it is free again when TerminateConnection needs it.
  auto deadlines_wait = [this] {
    QueueLocker lock(this);
    return !deadline_set_.empty();
  };
  if (sunrpc_conn_ && deadlines_wait() && sunrpc_conn_->health_state()->Check() == 1) {
    LOG(INFO) << "Connection terminated to server " << ServerText()
              << " proactively due protocol error. ";
    sunrpc_conn_->set_terminate_reason(TerminateReason::kProtocolError);
    TerminateConnection(TerminateReason::kProtocolError);
    // Re-made at once, without the retry pause.
    if (can_reconnect_ && !sunrpc_conn_ && unconnected_sock_ < 0 && deadlines_wait()) {
      CreateConnection();
    }
  }
  // Until this line the fired id blocks MaybeChangeHealthCheckAlarm, so a connection set up by
  // CreateConnection above cannot arm a second check. The last call then arms the next one if it
  // is still needed.
  health_check_alarm_id_ = -1;
  MaybeRegisterEpollEvents();
  MaybeChangeHealthCheckAlarm();
}

}  // namespace tarvex::net
