/*
 * Carries RPC frames over TLS on non-blocking sockets driven by an event loop. One stream state
 * machine takes a connection from TCP connect through the handshake to open or failed; the client
 * and server sockets sit on top of it and turn bytes into frames and back. Readiness events enter
 * the stream, which calls back with decrypted data. Complete frames go to the driver for the
 * owner's handlers, and replies return to the loop to be written. An owner mutes its callbacks
 * first and then destroys the stream on the loop.
 */
#include "open_util/net/tls_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>

#include <glog/logging.h>

#include "open_util/base/monotonic_time.h"
#include "open_util/net/protorpc.h"

DEFINE_bool(fizz_server_limit_max_unresponded_requests, true,
            "Gflag to allow the parameter max_unresponded_requests.");
DEFINE_int32(tls_client_connect_timeout_msecs, 5000,
             "How long a TLS client socket waits for its TCP connection.");
DEFINE_int32(tls_server_handshake_timeout_msecs, 10000,
             "Time a peer of a TLS server socket has to complete the handshake; 0 for no "
             "limit.");
DECLARE_int32(sunrpc_max_message_size);
DECLARE_string(grpc_net_server_default_cn);

namespace tarvex::net {

using ::tarvex::thread::ScopedSpinLocker;

namespace {

constexpr int kReadChunk = 16 * 1024;
// Caps one wakeup at 1000 reads of 16 KiB, about 16 MB, so that a peer sending without pause
// cannot keep the loop to itself.
constexpr int kMaxReadsPerWakeup = 1000;

// The verification result is added because the queued library error may not say what was wrong
// with the certificate. The "; " goes in only when there is library text before it.
std::string SslFailure(SSL* ssl) {
  std::string why = TlsTransportCommon::LastSslError();
  const long verify = SSL_get_verify_result(ssl);
  if (verify != X509_V_OK) {
    why += (why.empty() ? "" : "; ") + std::string("certificate: ") +
           X509_verify_cert_error_string(verify);
  }
  return why.empty() ? std::string("connection failed") : why;
}

bool IsVersionRefusal(unsigned long err) {
  return ERR_GET_REASON(err) == SSL_R_UNSUPPORTED_PROTOCOL ||
         ERR_GET_REASON(err) == SSL_R_TLSV1_ALERT_PROTOCOL_VERSION;
}

// Sets TCP_QUICKACK; false when the call fails.
bool SetQuickAck(int fd) {
  const int one = 1;
  return setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &one, sizeof(one)) == 0;
}

}  // namespace

// Runs fn on the loop and returns after it has finished. On the loop's own thread fn must run
// inline, since waiting there would block the thread that has to do the work. Capturing fn and
// done by reference works because this call waits for set_value.
void RunOnLoopAndWait(EventDriver* loop, const std::function<void()>& fn) {
  if (loop->IsWorkerThread()) {
    fn();
    return;
  }
  std::promise<void> done;
  loop->Add([&fn, &done] {
    fn();
    done.set_value();
  });
  done.get_future().wait();
}

//----------------------------------------------------------------------------

TlsStream::TlsStream(EventDriver* loop, int fd, SSL* ssl, bool connecting, Callbacks cbs,
                     const CallbackMuter* muter)
    : loop_(loop),
      fd_(fd),
      ssl_(ssl),
      state_(connecting ? State::kConnecting : State::kHandshaking),
      cbs_(std::move(cbs)),
      muter_(muter) {
  // SSL_write to a peer that went away must fail, not stop the process.
  signal(SIGPIPE, SIG_IGN);
  SSL_set_app_data(ssl_, this);
  SSL_set_info_callback(ssl_, &TlsStream::InfoCallback);
}

void TlsStream::InfoCallback(const SSL* ssl, int where, int ret) {
  if (!(where & SSL_CB_READ_ALERT)) return;
  auto* self = static_cast<TlsStream*>(SSL_get_app_data(ssl));
  if (self) self->peer_alert_ = SSL_alert_desc_string_long(ret);
}

std::string TlsStream::FailureText() const {
  std::string why = SslFailure(ssl_);
  if (!peer_alert_.empty()) why += "; peer sent alert: " + peer_alert_;
  return why;
}

// The stream owns both the SSL object and the descriptor. SSL_set_fd does not make SSL_free close
// fd, so it is closed here, after it has been unregistered from the loop.
TlsStream::~TlsStream() {
  if (registered_) loop_->UnregisterDescriptor(fd_);
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) close(fd_);
}

// A client stream waits for the TCP connect to finish. A server stream starts the handshake now,
// so its callbacks can run before Start returns.
void TlsStream::Start() {
  if (state_ == State::kConnecting) {
    UpdateInterest();
  } else {
    Drive();
  }
}

// The first failure wins and later calls do nothing. Both flags are taken from the old state
// before it is overwritten, and they are set before the error callback, which reads them. Queued
// buffers are dropped without write_done.
void TlsStream::Fail(const std::string& why) {
  if (state_ == State::kFailed) return;
  failed_before_open_ = state_ != State::kOpen;
  failed_in_tcp_connect_ = state_ == State::kConnecting;
  state_ = State::kFailed;
  out_.clear();
  UpdateInterest();
  cbs_.error(why);
}

void TlsStream::OnEvents(uint32_t events) {
  if (state_ == State::kConnecting) {
    int err = 0;
    socklen_t len = sizeof(err);
    // Readiness means that a non-blocking connect has finished, not that it succeeded; SO_ERROR
    // holds the result. If that reads 0 along with EPOLLERR or EPOLLHUP, the failure is reported
    // as a refused connection.
    getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0 || (events & (EPOLLERR | EPOLLHUP))) {
      Fail(std::string("connect: ") + strerror(err ? err : ECONNREFUSED));
      return;
    }
    state_ = State::kHandshaking;
  }
  Drive();
}

// One pass goes as far as it can: a handshake that completes here moves straight on to queued
// writes and then to reads. The want flags start clear, so the interest set at the end reflects
// what this pass ran into.
void TlsStream::Drive() {
  want_read_ = want_write_ = false;
  if (state_ == State::kHandshaking) DoHandshake();
  if (state_ == State::kOpen) DoWrite();
  if (state_ == State::kOpen && reading_) DoRead();
  if (state_ != State::kFailed) UpdateInterest();
}

void TlsStream::DoHandshake() {
  // SSL_get_error also looks at the thread's error queue, so a leftover entry from another
  // connection could distort the result of this call.
  ERR_clear_error();
  const int rc = SSL_do_handshake(ssl_);
  if (rc == 1) {
    state_ = State::kOpen;
    cbs_.handshake_done();
    return;
  }
  const int err = SSL_get_error(ssl_, rc);
  if (err == SSL_ERROR_WANT_READ) {
    want_read_ = true;
  } else if (err == SSL_ERROR_WANT_WRITE) {
    want_write_ = true;
  } else {
    const unsigned long first = ERR_peek_error();
    std::string why = FailureText();
    // TlsServerSocket compares this prefix to choose its log line, so the two texts must change
    // together.
    if (IsVersionRefusal(first)) why = "unsupported protocol version: " + why;
    Fail(why);
  }
}

void TlsStream::DoRead() {
  ZeroCopyBuffer received;
  if (!read_buf_) read_buf_.reset(new char[kReadChunk]);
  for (int i = 0; i < kMaxReadsPerWakeup && reading_ && state_ == State::kOpen; ++i) {
    ERR_clear_error();
    const int n = SSL_read(ssl_, read_buf_.get(), kReadChunk);
    if (n > 0) {
      received.Append(std::string(read_buf_.get(), n));
      continue;
    }
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_WANT_READ) {
      want_read_ = true;
      break;
    }
    if (err == SSL_ERROR_WANT_WRITE) {
      want_write_ = true;
      break;
    }
    // Bytes that came in before the close or error are handed on first, so complete frames among
    // them can still be extracted.
    if (received.size() > 0) cbs_.data(std::move(received));
    // SSL_ERROR_ZERO_RETURN is an orderly TLS close. Both sockets compare this exact text to keep
    // such an end out of the log.
    Fail(err == SSL_ERROR_ZERO_RETURN ? std::string("end of stream") : FailureText());
    return;
  }
  if (received.size() > 0) cbs_.data(std::move(received));
}

void TlsStream::DoWrite() {
  while (!out_.empty() && state_ == State::kOpen) {
    const ZeroCopyBuffer::Ptr& buf = out_.front();
    // A finished buffer leaves the queue, and so does an empty one without a write. Both report
    // write_done, by which the server counts its answers; the client sets no such callback, hence
    // the test.
    if (out_offset_ >= buf->size()) {
      out_.pop_front();
      out_offset_ = 0;
      if (cbs_.write_done) cbs_.write_done();
      continue;
    }
    // SSL_write must be retried with the same bytes. After a WANT result the front buffer and
    // out_offset_ are unchanged, so the next pass comes back to the same region.
    ZeroCopyBuffer::Accessor ac(buf.get());
    ac.Seek(out_offset_);
    const std::pair<const char*, int64_t> region = ac.Peek();
    // At most 1 MiB per call: a region of 2.5 MiB goes out as 1, 1 and 0.5 MiB, with out_offset_
    // keeping the place.
    const int len = static_cast<int>(std::min<int64_t>(region.second, 1 << 20));
    ERR_clear_error();
    const int n = SSL_write(ssl_, region.first, len);
    if (n > 0) {
      out_offset_ += n;
      continue;
    }
    const int err = SSL_get_error(ssl_, n);
    if (err == SSL_ERROR_WANT_WRITE) {
      want_write_ = true;
      return;
    }
    if (err == SSL_ERROR_WANT_READ) {
      want_read_ = true;
      return;
    }
    Fail(FailureText());
    return;
  }
}

// Buffers go out in the order they were queued. A failed stream drops the buffer without a
// callback; before the handshake is done the buffer waits in out_, which Drive works off once the
// stream is open.
void TlsStream::Write(ZeroCopyBuffer::Ptr buf) {
  if (state_ == State::kFailed) return;
  out_.push_back(std::move(buf));
  if (state_ != State::kOpen) return;  // written once the handshake is done
  // Reads wait for their own readiness event.
  want_write_ = false;
  DoWrite();
  if (state_ != State::kFailed) UpdateInterest();
}

void TlsStream::SetReading(bool on) {
  if (reading_ == on) return;
  reading_ = on;
  if (!on) {
    if (state_ != State::kFailed) UpdateInterest();
    return;
  }
  // Decrypted bytes may already wait inside the SSL object: drive from a
  // fresh turn of the loop, not from inside a callback.
  std::function<void()> fn = [this] {
    if (state_ != State::kFailed) Drive();
  };
  TlsTransportCommon::RunCallbackInEventBase(std::move(fn), loop_, *muter_);
}

// Derives the epoll events from the state and registers again only on a change. registered_ also
// records whether the descriptor is registered, with 0 meaning that it is not, so a failed stream
// ends up unregistered.
void TlsStream::UpdateInterest() {
  uint32_t events = 0;
  if (state_ == State::kConnecting) {
    events = EPOLLOUT;
  } else if (state_ != State::kFailed) {
    if (want_read_ || (state_ == State::kOpen && reading_)) events |= EPOLLIN;
    if (want_write_) events |= EPOLLOUT;
    // A handshake with no recorded wish would otherwise register nothing and stall.
    if (state_ == State::kHandshaking && events == 0) events = EPOLLIN;
  }
  if (events == registered_) return;
  registered_ = events;
  if (events == 0) {
    loop_->UnregisterDescriptor(fd_);
    return;
  }
  std::function<void(uint32_t)> handler = [this](uint32_t ev) { OnEvents(ev); };
  muter_->Wrap(&handler);
  loop_->RegisterDescriptor(fd_, events, std::move(handler));
}

//----------------------------------------------------------------------------

TlsClientSocket::TlsClientSocket(TcpEndpoint::PtrConst peer, SunRpcConnection::Params params,
                                 std::shared_ptr<const CertificateTrustChain> chain,
                                 std::shared_ptr<EventDriver> driver, ReadCb read_cb,
                                 ErrorCb error_cb)
    : peer_(std::move(peer)),
      params_(params),
      chain_(std::move(chain)),
      driver_(std::move(driver)),
      loop_(TlsThreadPoolRegistry::PickRandomEventBase(driver_.get())),
      read_cb_(std::move(read_cb)),
      error_cb_(std::move(error_cb)) {
  extractor_.set_skip_oversized(true);
  ctx_ = TlsTransportCommon::MakeClientContext(chain_, FLAGS_grpc_net_server_default_cn);
}

TlsClientSocket::~TlsClientSocket() {
  // Callbacks hold a bare this, so they are muted and waited for before the stream goes. The reset
  // runs on the loop, where the stream's own handlers run.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  RunOnLoopAndWait(loop_, [this] { stream_.reset(); });
}

// Can be called once per socket: connect_done_cb_ stays set, and a second call stops the process.
// done runs after the TLS handshake, not when TCP connects; failures go to error_cb_.
void TlsClientSocket::Connect(std::function<void()> done) {
  CHECK(!connect_done_cb_) << "!connect_done_cb_";
  CHECK(done);
  connect_done_cb_ = std::move(done);
  TlsTransportCommon::RunCallbackInEventBase(
      [this] {
        const Ip6Address& ip = peer_->ip();
        sockaddr_storage addr{};
        socklen_t addr_len = 0;
        const std::string host = ip.ToString();
        sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&addr);
        sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
        // The address text decides the family, with IPv4 tried first. If neither form parses,
        // addr_len stays 0, no socket is created and the error reads "bad address".
        if (inet_pton(AF_INET, host.c_str(), &in4->sin_addr) == 1) {
          in4->sin_family = AF_INET;
          in4->sin_port = htons(peer_->port());
          addr_len = sizeof(*in4);
        } else if (inet_pton(AF_INET6, host.c_str(), &in6->sin6_addr) == 1) {
          in6->sin6_family = AF_INET6;
          in6->sin6_port = htons(peer_->port());
          addr_len = sizeof(*in6);
        }
        const int fd = addr_len ? socket(addr.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0) : -1;
        if (fd < 0) {
          VLOG(9) << "Connect error: no socket When connectin to " << peer_->ToString();
          error_cb_(addr_len ? std::string("socket: ") + strerror(errno) : "bad address");
          return;
        }
        SunRpcConnection::SetSocketOptions(fd, params_);
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), addr_len);
        // EINPROGRESS is the normal answer of a non-blocking connect. A connect that succeeds at
        // once takes the same path, because its socket is then reported writable.
        if (rc != 0 && errno != EINPROGRESS) {
          VLOG(9) << "Connect error: " << strerror(errno) << " When connectin to "
                  << peer_->ToString();
          const std::string why = std::string("connect: ") + strerror(errno);
          close(fd);
          error_cb_(why);
          return;
        }
        SSL* ssl = SSL_new(ctx_.get());
        CHECK(ssl) << TlsTransportCommon::LastSslError();
        SSL_set_fd(ssl, fd);
        SSL_set_connect_state(ssl);
        TlsStream::Callbacks cbs;
        cbs.handshake_done = [this] { connect_done_cb_(); };
        cbs.data = [this](ZeroCopyBuffer&& data) { OnData(std::move(data)); };
        // A connect failure at verbose level 9, a failed handshake with its
        // reason, a read or write failure as its reason alone, the end of
        // the stream silently.
        cbs.error = [this](const std::string& why) {
          // Tested first because failed_before_open() is also true for a failed TCP connect.
          if (stream_->failed_in_tcp_connect()) {
            VLOG(9) << "Connect error: " << why << " When connectin to " << peer_->ToString();
          } else if (stream_->failed_before_open()) {
            LOG(INFO) << "Handshake error: " << why;
          } else if (why != "end of stream") {
            LOG(INFO) << why;
          }
          error_cb_(why);
        };
        stream_ = std::make_unique<TlsStream>(loop_, fd, ssl, true, std::move(cbs), &muter_);
        stream_->Start();
        std::function<void()> alarm = [this] {
          if (stream_ && stream_->tcp_connecting()) stream_->Fail("connect timed out");
        };
        muter_.Wrap(&alarm);
        loop_->Add(std::move(alarm), FLAGS_tls_client_connect_timeout_msecs);
      },
      loop_, muter_);
}

void TlsClientSocket::OnData(ZeroCopyBuffer&& data) {
  if (FLAGS_fizz_socket_tcp_quickack_after_read && stream_->good() && !SetQuickAck(stream_->fd())) {
    error_cb_("TCP_QUICKACK failed");
    return;
  }
  extractor_.Append(std::move(data));
  for (;;) {
    PayloadExtractor::Result r = extractor_.ExtractNextRpc();
    if (std::get<2>(r)) {
      LOG(INFO) << "Client encountered payload error from peer: " << peer_->ToString();
      // Runs on a later turn with a copy of the callback, so it neither runs inside the stream's
      // data callback nor needs this socket to exist.
      loop_->Add([cb = error_cb_] { cb("malformed frame from the peer"); });
      return;
    }
    // An id without a payload: a response over the size limit, skipped.
    if (!std::get<1>(r) && std::get<0>(r) < 0) return;
    // Responses leave the loop for the driver. If response 7 was over the size limit, read_cb_
    // gets id 7 with a null payload.
    driver_->Add(std::bind(read_cb_, std::get<0>(r), std::get<1>(r)));
  }
}

void TlsClientSocket::Write(int64_t rpc_id, ZeroCopyBuffer::Ptr frame) {
  TlsTransportCommon::RunCallbackInEventBase(
      [this, rpc_id, frame] {
        if (frame->size() > FLAGS_sunrpc_max_message_size) {
          LOG(ERROR) << "Payload too large " << frame->size();
          error_cb_(kProtoRpcRequestTooLargeError);
          return;
        }
        ZeroCopyBuffer::Ptr wire = FizzTransportCommon::ConstructIOBufForWritingToWire(rpc_id, frame);
        CHECK(stream_) << "transport_";
        // Frames are not queued for a stream that is still connecting; the failure goes to
        // error_cb_, so callers have to wait for Connect's callback before writing.
        if (!stream_->connecting() && stream_->good()) {
          stream_->Write(std::move(wire));
        } else {
          LOG(INFO) << "Transport in error state.";
          error_cb_("connection in error state");
        }
      },
      loop_, muter_);
}

//----------------------------------------------------------------------------

TlsServerSocket::TlsServerSocket(std::shared_ptr<EventDriver> driver, EventDriver* loop, int fd,
                                 std::shared_ptr<const TcpConnectionHandle> handle, Params params,
                                 std::shared_ptr<SSL_CTX> ctx, RequestHandler handler,
                                 std::function<void()> destroy_cb)
    : driver_(std::move(driver)),
      loop_(loop),
      handle_(std::move(handle)),
      params_(params),
      ctx_(std::move(ctx)),
      handler_(std::move(handler)),
      destroy_cb_(std::move(destroy_cb)) {
  last_activity_usecs_.store(MonotonicTime::NowUsecs());
  // The stream is built on the loop while the constructor waits. The handshake starts in here, so
  // an early failure can call destroy_cb_ before the constructor returns.
  RunOnLoopAndWait(loop_, [this, fd] {
    SunRpcConnection::SetSocketOptions(fd, params_.connection_params);
    SSL* ssl = SSL_new(ctx_.get());
    CHECK(ssl) << TlsTransportCommon::LastSslError();
    SSL_set_fd(ssl, fd);
    SSL_set_accept_state(ssl);
    LOG(INFO) << "Connection accepted from: " << Remote()
              << ". Max unresponded requests: " << params_.max_unresponded_requests;
    TlsStream::Callbacks cbs;
    // Set although there is nothing to do: DoHandshake calls it without a test, and an empty
    // std::function would throw.
    cbs.handshake_done = [] {};
    cbs.data = [this](ZeroCopyBuffer&& data) { OnData(std::move(data)); };
    cbs.write_done = [this] { OnWriteDone(); };
    cbs.error = [this](const std::string& why) {
      if (stream_->failed_before_open()) {
        if (why.rfind("unsupported protocol version", 0) == 0) {
          LOG(INFO) << "Fallback not supported.";
        } else {
          LOG(ERROR) << "Handshake error: " << why;
        }
      } else if (why == "end of stream") {
      } else {
        LOG(ERROR) << "Read error: " << why;
      }
      destroy_cb_();
    };
    stream_ = std::make_unique<TlsStream>(loop_, fd, ssl, false, std::move(cbs), &muter_);
    stream_->Start();
    // A peer that connects and never completes the handshake is dropped.
    if (FLAGS_tls_server_handshake_timeout_msecs > 0) {
      std::function<void()> alarm = [this] {
        if (stream_ && stream_->connecting()) stream_->Fail("handshake timed out");
      };
      muter_.Wrap(&alarm);
      loop_->Add(std::move(alarm), FLAGS_tls_server_handshake_timeout_msecs);
    }
  });
}

TlsServerSocket::~TlsServerSocket() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  LOG(INFO) << "Destroying connection from " << Remote();
  RunOnLoopAndWait(loop_, [this] { stream_.reset(); });
}

std::string TlsServerSocket::Remote() const {
  if (handle_ && handle_->remote_endpoint()) return handle_->remote_endpoint()->ToString();
  return "unknown";
}

void TlsServerSocket::OnData(ZeroCopyBuffer&& data) {
  if (FLAGS_fizz_socket_tcp_quickack_after_read && stream_->good() && !SetQuickAck(stream_->fd())) {
    LOG(WARNING) << "Could not disable delayed acks.";
  }
  last_activity_usecs_.store(MonotonicTime::NowUsecs());
  ScopedSpinLocker sl(&extractor_lock_);
  extractor_.Append(std::move(data));
  for (;;) {
    PayloadExtractor::Result r = extractor_.ExtractNextRpc();
    if (std::get<2>(r)) {
      LOG(INFO) << "Server encountered payload error from peer: " << Remote();
      // Deferred to a later turn of the loop, so that it does not run with extractor_lock_ held
      // and DoRead still on the stack.
      loop_->Add(destroy_cb_);
      return;
    }
    // Reached when the buffered bytes hold no further complete frame, so frames already read are
    // dispatched even past the limit. With a limit of 2, three frames in one read raise the count
    // to 3, and 3 > 2 stops reading.
    if (!std::get<1>(r)) {
      const int64_t count = unresponded_.load();
      if (FLAGS_fizz_server_limit_max_unresponded_requests &&
          params_.max_unresponded_requests > 0 && count > params_.max_unresponded_requests &&
          stream_->reading()) {
        LOG(INFO) << "Stopping reads from fizz server socket as number of "
                  << "unresponded requests " << count
                  << " exceeded threshold: " << params_.max_unresponded_requests << " for "
                  << Remote();
        stream_->SetReading(false);
      }
      return;
    }
    CHECK(handle_) << "tcp_connection_handle_";
    const int64_t rpc_id = std::get<0>(r);
    std::function<void(ZeroCopyBuffer::Ptr, std::function<void()>)> respond =
        [this, rpc_id](ZeroCopyBuffer::Ptr response, std::function<void()> done) {
          WriteResponseToWire(rpc_id, std::move(response));
          if (done) done();
        };
    // A handler may answer after the connection has closed, and this closure holds a bare this, so
    // it goes through muter_, which the destructor mutes first.
    muter_.Wrap(&respond);
    // Counted before the handler is queued, so a quick answer cannot lower the count before it was
    // raised.
    unresponded_.fetch_add(1);
    driver_->Add(std::bind(handler_, std::get<1>(r), handle_, std::move(respond)));
  }
}

void TlsServerSocket::WriteResponseToWire(int64_t rpc_id, ZeroCopyBuffer::Ptr response) {
  CHECK(response) << "response_zcbuf";
  TlsTransportCommon::RunCallbackInEventBase(
      [this, rpc_id, response] {
        // A response of exactly the limit passes. A larger one gets no error reply in its place;
        // the connection is given up through destroy_cb_.
        if (response->size() > FLAGS_sunrpc_max_message_size) {
          LOG(ERROR) << "Payload too large " << response->size();
          destroy_cb_();
          return;
        }
        CHECK(stream_) << "fizz_server_connection_";
        stream_->Write(FizzTransportCommon::ConstructIOBufForWritingToWire(rpc_id, response));
      },
      loop_, muter_);
}

// Runs when the last byte of a response has been accepted by SSL_write, and counts as activity
// just as received data does.
void TlsServerSocket::OnWriteDone() {
  last_activity_usecs_.store(MonotonicTime::NowUsecs());
  const int64_t count = unresponded_.fetch_sub(1) - 1;
  if (stream_->reading()) return;
  // Resuming at the limit itself matches the stop above it: with a limit of 2, the answer that
  // takes the count from 3 to 2 turns reads back on.
  if (count <= params_.max_unresponded_requests) {
    LOG(INFO) << "Re-enabling reads from fizz server socket as number of "
              << "unresponded requests " << count
              << " is now below threshold: " << params_.max_unresponded_requests << " for "
              << Remote();
    stream_->SetReading(true);
  }
}

}  // namespace tarvex::net
