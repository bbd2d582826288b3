// Our own TLS 1.3 sockets: non-blocking SSL_* on a descriptor of one event
// loop (a one-thread EventDriver of the owner's pool). Frames travel in the
// fizz frame format; application callbacks go back to the owner's driver.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/fizz_transport_utils.h"
#include "open_util/net/sunrpc_connection.h"
#include "open_util/net/tls_transport_common.h"
#include "open_util/net/transport_endpoint.h"

DECLARE_bool(fizz_server_limit_max_unresponded_requests);
DECLARE_int32(tls_client_connect_timeout_msecs);

namespace tarvex::net {

// One non-blocking TLS connection on one loop. Every method but the
// constructor and Post runs on the loop's thread.
class TlsStream {
 public:
  struct Callbacks {
    std::function<void()> handshake_done;
    std::function<void(ZeroCopyBuffer&&)> data;
    std::function<void(const std::string&)> error;
    std::function<void()> write_done;  // once per completely written buffer
  };

  // Takes the descriptor and the SSL object.
  TlsStream(EventDriver* loop, int fd, SSL* ssl, bool connecting, Callbacks cbs,
            const CallbackMuter* muter);
  ~TlsStream();

  void Start();
  void Write(ZeroCopyBuffer::Ptr buf);
  void SetReading(bool on);
  bool reading() const { return reading_; }
  bool good() const { return state_ == State::kOpen; }
  bool connecting() const { return state_ == State::kConnecting || state_ == State::kHandshaking; }
  // Whether the failure came before the handshake completed.
  bool failed_before_open() const { return failed_before_open_; }
  bool tcp_connecting() const { return state_ == State::kConnecting; }
  // Whether the failure came while the TCP connection was being made.
  bool failed_in_tcp_connect() const { return failed_in_tcp_connect_; }
  int fd() const { return fd_; }
  void Fail(const std::string& why);
  // The last TLS alert the peer sent, as text; empty when none came.
  const std::string& peer_alert() const { return peer_alert_; }

 private:
  enum class State { kConnecting, kHandshaking, kOpen, kFailed };
  void OnEvents(uint32_t events);
  void Drive();
  void DoHandshake();
  void DoRead();
  void DoWrite();
  void UpdateInterest();
  // OpenSSL's reason for a failed call, with the peer's alert.
  std::string FailureText() const;
  static void InfoCallback(const SSL* ssl, int where, int ret);

  EventDriver* loop_;
  int fd_;
  SSL* ssl_;
  State state_;
  Callbacks cbs_;
  const CallbackMuter* muter_;
  bool reading_ = true;
  bool failed_before_open_ = false;
  bool failed_in_tcp_connect_ = false;
  bool want_read_ = false, want_write_ = false;
  uint32_t registered_ = 0;
  std::deque<ZeroCopyBuffer::Ptr> out_;
  int64_t out_offset_ = 0;
  std::unique_ptr<char[]> read_buf_;
  std::string peer_alert_;
};

class TlsClientSocket {
 public:
  // A response: its request id and frame; a null frame for a response over
  // the size limit, skipped unread.
  using ReadCb = std::function<void(int64_t, ZeroCopyBuffer::Ptr)>;
  // Why the connection failed: the system's, OpenSSL's and the peer's reason.
  using ErrorCb = std::function<void(const std::string& why)>;
  TlsClientSocket(TcpEndpoint::PtrConst peer, SunRpcConnection::Params params,
                  std::shared_ptr<const CertificateTrustChain> chain, std::shared_ptr<EventDriver> driver,
                  ReadCb read_cb, ErrorCb error_cb);
  ~TlsClientSocket();

  // 'done' runs on the loop once the handshake succeeded. At most once.
  void Connect(std::function<void()> done);
  // Only after 'done' ran; from any thread.
  void Write(int64_t rpc_id, ZeroCopyBuffer::Ptr frame);

 private:
  void OnConnectStarted(int fd);
  void OnData(ZeroCopyBuffer&& data);

  TcpEndpoint::PtrConst peer_;
  SunRpcConnection::Params params_;
  std::shared_ptr<const CertificateTrustChain> chain_;
  std::shared_ptr<EventDriver> driver_;
  EventDriver* loop_;
  ReadCb read_cb_;
  ErrorCb error_cb_;
  std::function<void()> connect_done_cb_;
  SslCtxPtr ctx_;
  std::unique_ptr<TlsStream> stream_;
  PayloadExtractor extractor_;
  CallbackMuter muter_;
};

class TlsServerSocket {
 public:
  using RespondFn = std::function<void(ZeroCopyBuffer::Ptr, std::function<void()>)>;
  using RequestHandler = std::function<void(ZeroCopyBuffer::Ptr,
                                            std::shared_ptr<const TcpConnectionHandle>, RespondFn)>;
  struct Params {
    int32_t max_unresponded_requests = 0;
    SunRpcConnection::Params connection_params;
  };

  TlsServerSocket(std::shared_ptr<EventDriver> driver, EventDriver* loop, int fd,
                  std::shared_ptr<const TcpConnectionHandle> handle, Params params,
                  std::shared_ptr<SSL_CTX> ctx, RequestHandler handler,
                  std::function<void()> destroy_cb);
  ~TlsServerSocket();

  void WriteResponseToWire(int64_t rpc_id, ZeroCopyBuffer::Ptr response);
  int64_t unresponded() const { return unresponded_.load(); }
  // Monotonic time of the last request read or response written.
  int64_t last_activity_usecs() const { return last_activity_usecs_.load(); }

 private:
  void OnData(ZeroCopyBuffer&& data);
  void OnWriteDone();
  std::string Remote() const;

  std::shared_ptr<EventDriver> driver_;
  EventDriver* loop_;
  std::shared_ptr<const TcpConnectionHandle> handle_;
  Params params_;
  std::shared_ptr<SSL_CTX> ctx_;
  RequestHandler handler_;
  std::function<void()> destroy_cb_;
  std::unique_ptr<TlsStream> stream_;
  std::atomic<int64_t> unresponded_{0};
  std::atomic<int64_t> last_activity_usecs_{0};
  SpinLock extractor_lock_;
  PayloadExtractor extractor_;
  CallbackMuter muter_;
};

// Runs 'fn' on the loop's thread and waits for it (directly when already there).
void RunOnLoopAndWait(EventDriver* loop, const std::function<void()>& fn);

}  // namespace tarvex::net
