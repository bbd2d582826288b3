// The client against a hostile HTTPS server on loopback: a gzip bomb, an
// endless body, a trickled body, endless headers, a server that never
// answers the handshake, one that closes mid-body, control characters. Every
// case ends within its bounds with a clear error, memory stays near the
// bound, and nothing thrown inside a callback crosses libcurl.
#include "util/net/http_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "quelby/server/utils/call.h"
#include "testing/fake_mgmt/certs.h"
#include "testing/fake_mgmt/fake_mgmt.h"

namespace quelby::server::utils {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Writes bytes to the peer; false once it is gone or the server stops.
struct Peer {
  SSL* ssl;
  const std::atomic<bool>* stop;
  bool Send(const std::string& bytes) {
    if (*stop) return false;
    return SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size());
  }
};

// Accepts TLS connections on a loopback port and hands each, after its
// request head was read, to the scripted answer. With `handshake` false it
// accepts and says nothing at all.
class HostileServer {
 public:
  using Answer = std::function<void(Peer&)>;
  explicit HostileServer(Answer answer, bool handshake = true) : answer_(std::move(answer)), handshake_(handshake) {
    std::string err;
    fake_mgmt::CertPair cert = fake_mgmt::MakeCert({}, nullptr, &err);
    EXPECT_FALSE(cert.cert_pem.empty()) << err;
    ctx_ = SSL_CTX_new(TLS_server_method());
    BIO* cb = BIO_new_mem_buf(cert.cert_pem.data(), static_cast<int>(cert.cert_pem.size()));
    X509* x = PEM_read_bio_X509(cb, nullptr, nullptr, nullptr);
    BIO* kb = BIO_new_mem_buf(cert.key_pem.data(), static_cast<int>(cert.key_pem.size()));
    EVP_PKEY* k = PEM_read_bio_PrivateKey(kb, nullptr, nullptr, nullptr);
    EXPECT_EQ(SSL_CTX_use_certificate(ctx_, x), 1);
    EXPECT_EQ(SSL_CTX_use_PrivateKey(ctx_, k), 1);
    X509_free(x);
    EVP_PKEY_free(k);
    BIO_free(cb);
    BIO_free(kb);
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    EXPECT_EQ(listen(fd_, 8), 0);
    thread_ = std::thread([this] { Serve(); });
  }
  ~HostileServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    SSL_CTX_free(ctx_);
  }
  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_) + "/x"; }

 private:
  void Serve() {
    // A write to a client that has gone raises SIGPIPE on this thread; kept
    // blocked, the write just fails.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    for (;;) {
      int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      if (!handshake_) {
        while (!stop_) std::this_thread::sleep_for(10ms);
        close(c);
        continue;
      }
      timeval tv{0, 200000};  // so a stop is seen while the peer is silent
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
      SSL* ssl = SSL_new(ctx_);
      SSL_set_fd(ssl, c);
      if (SSL_accept(ssl) == 1) {
        std::string head;
        char buf[4096];
        while (head.find("\r\n\r\n") == std::string::npos && !stop_) {
          int n = SSL_read(ssl, buf, sizeof buf);
          if (n <= 0) break;
          head.append(buf, n);
        }
        Peer peer{ssl, &stop_};
        if (head.find("\r\n\r\n") != std::string::npos) answer_(peer);
        SSL_shutdown(ssl);
      }
      SSL_free(ssl);
      close(c);
      ERR_clear_error();
    }
  }

  Answer answer_;
  bool handshake_;
  SSL_CTX* ctx_ = nullptr;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// 256 MiB of zeros in about 256 KiB.
const std::string& GzipBomb() {
  static const std::string bomb = fake_mgmt::GzipOfZeros(256);
  return bomb;
}

int64_t StatusKiB(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string k;
  int64_t v = 0;
  while (f >> k) {
    if (k == key) {
      f >> v;
      return v;
    }
  }
  return -1;
}

constexpr int64_t kLimit = int64_t{8} << 20;
// What an exchange may grow the process by: the limit and a constant.
// AddressSanitizer keeps freed blocks in its quarantine (up to 256 MiB) and
// adds shadow memory, so every TLS record and chunk both peers of a long
// body allocated stays resident: the constant is larger there, still far
// below an unbounded body's growth.
#if defined(__SANITIZE_ADDRESS__)
constexpr int64_t kGrowthBoundKiB = kLimit / 1024 + 128 * 1024;
#else
constexpr int64_t kGrowthBoundKiB = kLimit / 1024 + 24 * 1024;
#endif

HttpClient Client(std::chrono::milliseconds reply_timeout = 3s) {
  HttpClientOptions o;
  o.response_header_timeout = 2s;
  o.response_timeout = reply_timeout;
  o.max_response_bytes = kLimit;
  return HttpClient(o);
}

std::string Chunk(const std::string& data) {
  char len[32];
  std::snprintf(len, sizeof len, "%zx\r\n", data.size());
  return len + data + "\r\n";
}

struct Outcome {
  bool responded = false;
  HttpResponse resp;
  std::string err;
  Clock::duration took{};
  int64_t peak_growth_kib = 0;
};

Outcome Exchange(HttpClient& client, const std::string& url, std::vector<std::pair<std::string, std::string>> headers = {}) {
  Outcome o;
  const int64_t before = StatusKiB("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from now
  const Clock::time_point start = Clock::now();
  o.responded = client.Do({"GET", url, std::move(headers), std::nullopt}, &o.resp, &o.err);
  o.took = Clock::now() - start;
  o.peak_growth_kib = StatusKiB("VmHWM:") - before;
  return o;
}

TEST(HostileServerTest, EveryCaseEndsInItsBoundsWithAClearError) {
  const std::string bomb = GzipBomb();
  const std::string endless_piece(64 << 10, 'z');
  struct Case {
    const char* name;
    HostileServer::Answer answer;
    bool responded;     // a status line came
    const char* error;  // in the read error, or the transport error
  } cases[] = {
      {"gzip bomb",
       [&](Peer& p) {
         p.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: gzip\r\nContent-Length: " +
                std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
       },
       true, "response body exceeds the limit of 8388608 bytes"},
      {"endless chunked body",
       [&](Peer& p) {
         if (!p.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
         while (p.Send(Chunk(endless_piece))) {
         }
       },
       true, "response body exceeds the limit of 8388608 bytes"},
      {"trickled body",
       [](Peer& p) {
         if (!p.Send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
         while (p.Send("x")) std::this_thread::sleep_for(20ms);
       },
       true, "context deadline exceeded (Client.Timeout or context cancellation while reading body)"},
      {"closed mid-body",
       [](Peer& p) { p.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"message\":"); },
       true, "transfer closed with"},
      {"endless headers",
       [](Peer& p) {
         if (!p.Send("HTTP/1.1 200 OK\r\n")) return;
         while (p.Send("X-Filler: " + std::string(1000, 'h') + "\r\n")) {
         }
       },
       false, ""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileServer server(c.answer);
    HttpClient client = Client();
    Outcome o = Exchange(client, server.Url());
    EXPECT_LT(o.took, 6s);
    EXPECT_LT(o.peak_growth_kib, kGrowthBoundKiB);
    EXPECT_EQ(o.responded, c.responded) << o.err;
    if (o.responded) {
      EXPECT_NE(o.resp.read_error.find(c.error), std::string::npos) << o.resp.read_error;
      EXPECT_TRUE(o.resp.body.empty());
    } else {
      EXPECT_EQ(o.err.rfind("Get \"" + server.Url() + "\": ", 0), 0u) << o.err;
    }
  }
}

TEST(HostileServerTest, SilentHandshakeEndsAtTheHeaderWait) {
  HostileServer server([](Peer&) {}, false);
  HttpClientOptions o;
  o.response_header_timeout = 1500ms;
  HttpClient client(o);
  Outcome out = Exchange(client, server.Url());
  EXPECT_FALSE(out.responded);
  EXPECT_EQ(out.err, "Get \"" + server.Url() + "\": net/http: timeout sending request");
  EXPECT_GE(out.took, 1500ms);
  EXPECT_LT(out.took, 5s);
}

// A body kept compressed for the caller is bounded when it is unpacked for
// an error answer.
TEST(HostileServerTest, GzipBombInAnErrorAnswerKeptCompressed) {
  const std::string bomb = GzipBomb();
  HostileServer server([&](Peer& p) {
    p.Send("HTTP/1.1 500 Internal Server Error\r\nContent-Encoding: gzip\r\nContent-Length: " +
           std::to_string(bomb.size()) + "\r\n\r\n" + bomb);
  });
  HttpClient client = Client();
  const int64_t before = StatusKiB("VmRSS:");
  std::ofstream("/proc/self/clear_refs") << "5";
  CallResult r = CallWithSetHeaders(&client, server.Url(), "GET", std::nullopt, {{"Accept-Encoding", "gzip"}});
  EXPECT_LT(StatusKiB("VmHWM:") - before, kGrowthBoundKiB);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->MessageCode, ErrorCode::kConnectionError);
  EXPECT_EQ(r.error->Message,
            "Unable to read response. Error=gzip: decompressed body exceeds the limit of 8388608 bytes occurred.");
}

TEST(HostileServerTest, ControlCharactersReachTheCallerUnchanged) {
  const std::string body = std::string("{\"message\":\"a\x1b]0;owned\x07\r\nb\x9b") + '\0' + "c\"}";
  HostileServer server([&](Peer& p) {
    p.Send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-Odd: \x1b[2J\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body);
  });
  HttpClient client = Client();
  Outcome o = Exchange(client, server.Url());
  ASSERT_TRUE(o.responded) << o.err;
  EXPECT_EQ(o.resp.read_error, "");
  EXPECT_EQ(o.resp.status_code, 200);
  EXPECT_EQ(o.resp.body, body);
}

// Memory running out inside the body callback: the exchange ends with an
// error instead of an exception thrown through libcurl. Run in a child whose
// address space is capped, with no bound on the body.
TEST(HostileServerTest, OutOfMemoryInTheCallbackEndsTheExchange) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "an address-space cap does not fit a sanitizer's shadow memory";
#else
  const std::string piece(64 << 10, 'm');
  HostileServer server([&](Peer& p) {
    if (!p.Send("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n")) return;
    while (p.Send(Chunk(piece))) {
    }
  });
  HttpClient warm = Client();  // libcurl and OpenSSL set up before the fork
  Outcome first = Exchange(warm, server.Url());
  ASSERT_TRUE(first.responded);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    HttpClientOptions o;
    o.response_header_timeout = 2s;
    o.max_response_bytes = 0;
    HttpClient client(o);
    rlimit as;
    getrlimit(RLIMIT_AS, &as);
    const rlim_t now_bytes = static_cast<rlim_t>(StatusKiB("VmSize:")) * 1024;
    rlimit cap{now_bytes + (rlim_t{256} << 20), as.rlim_max};
    setrlimit(RLIMIT_AS, &cap);
    HttpResponse resp;
    std::string err;
    bool responded = client.Do({"GET", server.Url(), {}, std::nullopt}, &resp, &err);
    // Usually the body callback's own text; libcurl or OpenSSL may be the
    // first to find no memory, and say so in their words.
    std::fprintf(stderr, "read error: %s\n", resp.read_error.c_str());
    _exit(responded && !resp.read_error.empty() ? 0 : 3);
  }
  int status = 0;
  const Clock::time_point deadline = Clock::now() + 30s;
  pid_t r = 0;
  while ((r = waitpid(pid, &status, WNOHANG)) == 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
  if (r == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    FAIL() << "the child was still running after 30 s";
  }
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

}  // namespace
}  // namespace quelby::server::utils
