/*
 * Sends RPC frames over one TLS connection at a time and matches the responses to their calls by
 * id. SendRequest records a call, opens the connection on first use, and either writes the frame
 * or parks it until the connect callback flushes the waiting list. A response, a deadline or a
 * connection reset ends a recorded call by taking done out of its shared RpcContext, so done runs
 * at most once. lock_ guards this state, and done callbacks are handed to the locker to run when
 * it lets go. Socket callbacks carry the id of their connection and are ignored once it has been
 * replaced.
 */
#include "open_util/net/tls_client_transport.h"

#include <time.h>

#include <algorithm>

#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/base/random.h"

DECLARE_int32(sunrpc_max_message_size);

// The first delay after a failure, used when no back-off is in progress.
DEFINE_int64(fizz_client_starting_backoff_interval_msecs, 500,
             "Default value for when to start exponential backoff.");
// In seconds, while the back-off itself is counted in milliseconds. It limits the doubled value,
// not the random part added on top.
DEFINE_int64(fizz_client_transport_exponential_backoff_max_value_secs, 30,
             "Exponential backoff when retrying failed connections.");

namespace tarvex::net {

using ::tarvex::thread::ScopedSpinLocker;

// Opens no connection; the first SendRequest does. server_text_ is computed from server_, so
// server_ must stay declared before it.
FizzClientTransport::FizzClientTransport(const std::string& server_address,
                                         SunRpcConnection::Params params,
                                         TrustChainPtr trust_chain,
                                         std::shared_ptr<EventDriver> driver)
    : server_(TcpEndpoint::Create(server_address)),
      server_text_(server_ ? server_->ToString() : server_address),
      params_(params),
      trust_chain_(std::move(trust_chain)),
      driver_(std::move(driver)) {
  CHECK(server_) << "Invalid server address " << server_address;
}

FizzClientTransport::~FizzClientTransport() {
  // Callbacks hold a raw this, so they are muted and the running ones awaited before any member
  // goes away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  std::unique_ptr<ConnectionState> conn;
  {
    // Pending calls are dropped here without running their done. The connection is only moved out
    // under the lock and is destroyed after its release.
    ScopedSpinLocker sl(&lock_);
    waiting_.clear();
    heap_.clear();
    in_flight_.clear();
    conn = std::move(conn_);
  }
}

std::string FizzClientTransport::ServerDescription() const { return "Fizz: " + server_text_; }

// Moves fn onto the driver, muted with this transport. The returned function owns a reference to
// the driver and does not touch this itself.
std::function<void()> FizzClientTransport::Repost(std::function<void()> fn) {
  muter_.Wrap(&fn);
  std::shared_ptr<EventDriver> driver = driver_;
  return [driver, fn]() { driver->Add(fn); };
}

void FizzClientTransport::SendRequest(ZeroCopyBuffer::Ptr frame, int timeout_msecs, bool,
                                      ProtoRpcClient::DoneCb done, ProtoRpcClient::TraceCb,
                                      const std::string& service_name,
                                      const std::string& method_name) {
  // An oversized first call does not even open the connection. The failure is posted to the
  // driver, so done does not run inside SendRequest.
  if (frame->size() > FLAGS_sunrpc_max_message_size) {
    // Refused before it is queued; the connection and the other calls stay.
    LOG(ERROR) << "Request of " << frame->size() << " bytes to " << server_text_
               << " exceeds the maximum message size " << FLAGS_sunrpc_max_message_size;
    std::function<void()> fail = [done = std::move(done)]() {
      done(ProtoRpcStatus::kTransportError, kProtoRpcRequestTooLargeError, nullptr, nullptr);
    };
    muter_.Wrap(&fail);
    driver_->Add(std::move(fail));
    return;
  }
  ScopedSpinLocker sl(&lock_);
  if (!initialized_) {
    VLOG(1) << "Initializing transport to " << ServerDescription()
            << " when sending the first rpc: " << service_name << " : " << method_name;
    initialized_ = true;
    // Must come before the call is recorded, because a reset fails everything in in_flight_.
    ResetConnection(connection_id_, false, sl);
  }
  const int64_t now = ApproxMonotonicTime::NowUsecs() / 1000;
  auto ctx = std::make_shared<RpcContext>();
  // Calls and connections draw from one counter: the first SendRequest makes connection 1 and call
  // 2. No id repeats after a reconnect.
  ctx->rpc_id = ++counter_;
  ctx->request = std::move(frame);
  ctx->done = std::move(done);
  // A timeout of zero or less means no deadline; such a call ends only with a response or a reset.
  if (timeout_msecs > 0) {
    ctx->deadline = now + timeout_msecs;
    heap_.push_back(ctx);
    std::push_heap(heap_.begin(), heap_.end(), RpcContext::DeadlineIsGreater);
  }
  in_flight_[ctx->rpc_id] = ctx;
  // conn_ is null during back-off, so calls made then are parked as well.
  if (!conn_ || conn_->connect_in_progress) {
    waiting_.push_back(ctx);
  } else {
    WriteContext(ctx);
  }
  ProcessDeadlineQueue(now, sl);
}

void FizzClientTransport::WriteContext(const Ctx& ctx) {
  // A parked call may have timed out before the connection came up; its done is empty and its
  // frame is not sent.
  if (ctx->done) conn_->socket->Write(ctx->rpc_id, ctx->request);
}

void FizzClientTransport::WriteWaitingList() {
  CHECK(conn_ && !conn_->connect_in_progress) << "!ConnectInProgress(ssl)";
  while (!waiting_.empty()) {
    Ctx ctx = std::move(waiting_.front());
    waiting_.pop_front();
    WriteContext(ctx);
  }
}

void FizzClientTransport::ResetConnection(int64_t connection_id, bool backoff,
                                          const ScopedSpinLocker& sl) {
  // The connection was already replaced, for example by ReloadCerts while a back-off timer was
  // pending. Going on would tear down the new one.
  if (connection_id != connection_id_) {
    LOG(INFO) << "Stale callback.";
    return;
  }
  if (conn_) {
    // The socket is destroyed after lock_ is released. The shared pointer is needed because
    // std::function requires a copyable capture.
    std::shared_ptr<ConnectionState> old(conn_.release());
    sl.RegisterReleaseOrDestructionCallback([old]() mutable { old.reset(); });
  }
  if (backoff) {
    const int64_t cap = FLAGS_fizz_client_transport_exponential_backoff_max_value_secs * 1000;
    // With the default flags, failures in a row give 500, 1000, 2000, 4000, 8000, 16000 and then
    // 30000 ms.
    backoff_ = backoff_ == 0 ? FLAGS_fizz_client_starting_backoff_interval_msecs
                             : std::min(2 * backoff_, cap);
    ACMRandom rng(ACMRandom::HostnamePidTimeSeed());
    const int64_t delay =
        backoff_ + rng.Uniform(static_cast<int32_t>(std::min<int64_t>(backoff_, INT32_MAX - 1)) + 1);
    LOG(INFO) << "Backing off for(msecs) " << delay << " when re-connecting to " << server_text_;
    // connection_id_ is left unchanged during the wait, so this timer still matches unless another
    // reset comes first. The recorded calls stay in flight meanwhile, where their deadlines still
    // run; those left are failed when the timer fires.
    std::function<void()> fn = [this, connection_id] {
      ScopedSpinLocker inner(&lock_);
      ResetConnection(connection_id, false, inner);
    };
    muter_.Wrap(&fn);
    driver_->Add(std::move(fn), static_cast<int>(delay));
    return;
  }
  for (auto& [id, ctx] : in_flight_) {
    (void)id;
    if (ctx->done) {
      sl.RegisterReleaseOrDestructionCallback(
          std::bind(std::move(ctx->done), ProtoRpcStatus::kTransportError,
                    last_error_.empty() ? std::string("TLS connection to " + server_text_ +
                                                      " reset")
                                        : last_error_,
                    std::shared_ptr<const TcpConnectionHandle>(), ZeroCopyBuffer::Ptr()));
      // A moved-from std::function is not guaranteed to be empty, and empty is the mark that the
      // call was answered.
      ctx->done = nullptr;
    }
  }
  in_flight_.clear();
  heap_.clear();
  waiting_.clear();
  last_error_.clear();
  connection_id_ = ++counter_;
  const int64_t cid = connection_id_;
  conn_ = std::make_unique<ConnectionState>();
  auto read_cb = [this, cid](int64_t rpc_id, ZeroCopyBuffer::Ptr response) {
    ProcessRpcResponse(cid, rpc_id, std::move(response));
  };
  std::function<void(const std::string&)> on_error = [this, cid](const std::string& why) {
    ScopedSpinLocker inner(&lock_);
    if (cid == connection_id_) last_error_ = "TLS connection to " + server_text_ + " failed: " + why;
    ResetConnection(cid, true, inner);
  };
  muter_.Wrap(&on_error);
  // Posted to the driver because the reset takes lock_ and drops the socket, neither of which
  // should happen inside the socket's own call.
  TlsClientSocket::ErrorCb error_cb = [driver = driver_, on_error](const std::string& why) {
    driver->Add([on_error, why] { on_error(why); });
  };
  std::function<void(int64_t, ZeroCopyBuffer::Ptr)> muted_read = read_cb;
  muter_.Wrap(&muted_read);
  conn_->socket = std::make_unique<TlsClientSocket>(server_, params_, trust_chain_, driver_,
                                                    muted_read, error_cb);
  conn_->socket->Connect(Repost([this, cid] {
    ScopedSpinLocker inner(&lock_);
    // Both checks are needed: during back-off the id still matches but conn_ is null, and after a
    // reconnect conn_ is set but the id differs.
    if (!conn_) {
      LOG(INFO) << "Connection state not present. This can happen during " << "backoff.";
      return;
    }
    if (cid != connection_id_) {
      LOG(INFO) << "Stale callback " << cid << " vs " << connection_id_;
      return;
    }
    // Cleared first, since WriteWaitingList checks it.
    conn_->connect_in_progress = false;
    WriteWaitingList();
  }));
}

void FizzClientTransport::ProcessRpcResponse(int64_t connection_id, int64_t rpc_id,
                                             ZeroCopyBuffer::Ptr response) {
  ScopedSpinLocker sl(&lock_);
  if (connection_id != connection_id_) return;
  // Only a response ends the back-off, not a successful connect, so a server that accepts and then
  // drops connections is still retried ever more slowly.
  backoff_ = 0;
  auto it = in_flight_.find(rpc_id);
  if (it == in_flight_.end()) {
    LOG(INFO) << "Response received for an already timed out rpc: " << rpc_id;
    return;
  }
  // A copy, because the map entry that it refers to is erased while ctx is still in use.
  Ctx ctx = it->second;
  // A null buffer is reported as a response over the size limit; the connection stays up.
  if (!response) {
    InvokeResponseCallbackIfActive(ctx, ProtoRpcStatus::kTransportError,
                                   kProtoRpcResponseTooLargeError, nullptr, sl);
    return;
  }
  InvokeResponseCallbackIfActive(ctx, ProtoRpcStatus::kNoError, std::string(), std::move(response),
                                 sl);
}

void FizzClientTransport::InvokeResponseCallbackIfActive(const Ctx& ctx,
                                                         ProtoRpcStatus::Type status,
                                                         const std::string& error,
                                                         ZeroCopyBuffer::Ptr response,
                                                         const ScopedSpinLocker& sl) {
  if (ctx->done) {
    // done runs when the locker releases, so it may call SendRequest, which takes lock_ again.
    sl.RegisterReleaseOrDestructionCallback(std::bind(std::move(ctx->done), status, error,
                                                      std::shared_ptr<const TcpConnectionHandle>(),
                                                      std::move(response)));
    ctx->done = nullptr;
  }
  in_flight_.erase(ctx->rpc_id);
}

void FizzClientTransport::ProcessDeadlineQueue(int64_t now, const ScopedSpinLocker& sl) {
  while (!heap_.empty()) {
    const Ctx& top = heap_.front();
    // Answered calls are not searched for in the heap; they are discarded when they reach the
    // front.
    if (!top->done) {
      std::pop_heap(heap_.begin(), heap_.end(), RpcContext::DeadlineIsGreater);
      heap_.pop_back();
      continue;
    }
    if (top->deadline <= now) {
      Ctx ctx = top;
      InvokeResponseCallbackIfActive(ctx, ProtoRpcStatus::kTimeout, "Timed out", nullptr, sl);
      // done is empty now, so the next pass pops this entry.
      continue;
    }
    // One alarm serves the earliest deadline. If it is set for 5000, a call due at 3000 replaces
    // it, while one due at 8000 leaves it alone.
    if (alarm_deadline_ < 1 || top->deadline < alarm_deadline_) {
      if (alarm_id_ > 0) driver_->Cancel(alarm_id_);
      alarm_deadline_ = top->deadline;
      std::function<void()> fn = [this] { DeadlineAlarmHandler(); };
      muter_.Wrap(&fn);
      alarm_id_ = driver_->Add(std::move(fn), static_cast<int32_t>(alarm_deadline_ - now));
    }
    return;
  }
}

void FizzClientTransport::DeadlineAlarmHandler() {
  ScopedSpinLocker sl(&lock_);
  // Cleared before the queue is processed, or the expired deadline would look earlier than any
  // later one and no new alarm would be set.
  alarm_deadline_ = -1;
  alarm_id_ = -1;
  ProcessDeadlineQueue(ApproxMonotonicTime::NowUsecs() / 1000, sl);
}

void FizzClientTransport::ReloadCerts(TrustChainPtr trust_chain) {
  ScopedSpinLocker sl(&lock_);
  LOG(INFO) << "Reloading certificates for client transport " << server_text_;
  trust_chain_ = std::move(trust_chain);
  // Reconnects at once, without back-off, and fails the calls in flight. Before first use the new
  // chain is simply stored for the first connection.
  if (initialized_) ResetConnection(connection_id_, false, sl);
}

int64_t FizzClientTransport::backoff_msecs() {
  ScopedSpinLocker sl(&lock_);
  return backoff_;
}

int64_t FizzClientTransport::current_connection_id() {
  ScopedSpinLocker sl(&lock_);
  return connection_id_;
}

}  // namespace tarvex::net
