#include "open_util/net/tls_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "open_util/net/testing/tls_test_certs.h"
#include "testing/base/log_capture.h"
#include "testing/net/peer_process.h"

DECLARE_int32(sunrpc_max_message_size);
DECLARE_int32(tls_server_handshake_timeout_msecs);
DECLARE_string(grpc_net_server_default_cn);

namespace tarvex::net {
namespace {

using Chain = CertificateTrustChain;
using tarvex::testing::PeerProcess;
using tarvex::testing::TestCertificates;
using testing::CertSpec;
using testing::MakeChain;
using namespace std::chrono_literals;

// What callbacks saw, with bounded waits.
class Seen {
 public:
  void Add(const std::string& what) {
    std::lock_guard<std::mutex> l(mu_);
    ++counts_[what];
    cv_.notify_all();
  }
  bool WaitFor(const std::string& what, int n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] { return counts_[what] >= n; });
  }
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> l(mu_);
    return counts_[what];
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int> counts_;
};

class Listener {
 public:
  Listener() { fd_ = testing::ListenOnLoopback(&port_); }
  ~Listener() { close(fd_); }
  int port() const { return port_; }
  // A non-blocking accepted descriptor, or -1 after the limit.
  int Accept(int limit_msecs = 10000) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, limit_msecs) != 1) return -1;
    const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return fd;
  }

 private:
  int fd_ = -1;
  int port_ = 0;
};

class TlsSocketTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string cn = FLAGS_grpc_net_server_default_cn;
    certs_ = testing::IssueCertificates({{"server", cn, "ca"},
                                         {"client", "client.test", "ca"},
                                         {"wrong_name", "wrong.name.test", "ca"},
                                         {"other_server", cn, "other_ca"},
                                         {"other_client", "client.test", "other_ca"}},
                                        pairs_, &why_)
                 .release();
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    if (!certs_) GTEST_SKIP() << why_;
    saved_max_ = FLAGS_sunrpc_max_message_size;
    driver_ = std::make_shared<EventDriver>(2, "tls_socket_test");
  }
  void TearDown() override {
    server_.reset();
    client_.reset();
    // A request handler may still be running on the driver (it counts the
    // request before keeping its respond function): the driver's shutdown
    // waits for it, before the members it writes are destroyed.
    driver_.reset();
    pending_.clear();
    FLAGS_sunrpc_max_message_size = saved_max_;
  }
  static std::shared_ptr<Chain> ChainOf(const std::string& name) {
    return MakeChain(certs_->CaPem("ca"), &(*pairs_)[name]);
  }

  void StartClient(std::shared_ptr<Chain> chain) {
    auto peer = TcpEndpoint::Create("127.0.0.1:" + std::to_string(listener_.port()));
    client_ = std::make_unique<TlsClientSocket>(
        peer, SunRpcConnection::Params(), std::move(chain), driver_,
        [this](int64_t id, ZeroCopyBuffer::Ptr frame) {
          {
            std::lock_guard<std::mutex> l(mu_);
            responses_[id] = frame->ToString();
          }
          seen_.Add("response");
        },
        [this](const std::string& why) { ClientError(why); });
    client_->Connect([this] { seen_.Add("connected"); });
  }

  // Accepts one connection; 'respond' false keeps the respond functions.
  void StartServer(std::shared_ptr<Chain> chain, int max_unresponded = 0, bool respond = true) {
    const int fd = listener_.Accept();
    ASSERT_GE(fd, 0);
    std::shared_ptr<SSL_CTX> ctx(TlsTransportCommon::MakeServerContext(chain).release(),
                                 SSL_CTX_free);
    auto handle = std::make_shared<const TcpConnectionHandle>(
        1, TcpEndpoint::Create("127.0.0.1:" + std::to_string(listener_.port())),
        TcpEndpoint::Create("127.0.0.1:1"));
    TlsServerSocket::Params params;
    params.max_unresponded_requests = max_unresponded;
    server_ = std::make_unique<TlsServerSocket>(
        driver_, TlsThreadPoolRegistry::PickRandomEventBase(driver_.get()), fd, handle, params,
        ctx,
        [this, respond](ZeroCopyBuffer::Ptr frame, std::shared_ptr<const TcpConnectionHandle>,
                        TlsServerSocket::RespondFn fn) {
          // Counted before the reply goes out (the client may check the count as soon as it
          // has the reply), or after the respond function is kept (a test takes it as soon
          // as it sees the count).
          if (respond) {
            seen_.Add("request");
            auto reply = ZeroCopyBuffer::FromString("re:" + frame->ToString());
            fn(reply, nullptr);
          } else {
            {
              std::lock_guard<std::mutex> l(mu_);
              pending_.push_back(std::move(fn));
            }
            seen_.Add("request");
          }
        },
        [this] { seen_.Add("server_destroy"); });
  }

  void ClientError(const std::string& why) {
    {
      std::lock_guard<std::mutex> l(mu_);
      client_errors_.push_back(why);
    }
    seen_.Add("client_error");
  }
  std::string LastClientError() {
    std::lock_guard<std::mutex> l(mu_);
    return client_errors_.empty() ? "" : client_errors_.back();
  }

  static TestCertificates* certs_;
  static std::string why_;
  static std::map<std::string, TestCertificates::Pair>* pairs_;
  int32_t saved_max_ = 0;
  std::shared_ptr<EventDriver> driver_;
  Listener listener_;
  Seen seen_;
  std::mutex mu_;
  std::map<int64_t, std::string> responses_;
  std::vector<std::string> client_errors_;
  std::vector<TlsServerSocket::RespondFn> pending_;
  std::unique_ptr<TlsClientSocket> client_;
  std::unique_ptr<TlsServerSocket> server_;
};
TestCertificates* TlsSocketTest::certs_ = nullptr;
std::string TlsSocketTest::why_;
std::map<std::string, TestCertificates::Pair>* TlsSocketTest::pairs_ =
    new std::map<std::string, TestCertificates::Pair>();

TEST_F(TlsSocketTest, FramesRoundTripUpToTheMaximumSize) {
  FLAGS_sunrpc_max_message_size = 256 * 1024;
  StartClient(ChainOf("client"));
  StartServer(ChainOf("server"));
  ASSERT_TRUE(seen_.WaitFor("connected", 1));
  const std::string big(256 * 1024 - 3, 'x');  // the echo adds 3 bytes
  client_->Write(7, ZeroCopyBuffer::FromString("a"));
  client_->Write(8, ZeroCopyBuffer::FromString("bc"));
  client_->Write(9, ZeroCopyBuffer::FromString(big));
  ASSERT_TRUE(seen_.WaitFor("response", 3));
  {
    std::lock_guard<std::mutex> l(mu_);
    EXPECT_EQ(responses_[7], "re:a");
    EXPECT_EQ(responses_[8], "re:bc");
    EXPECT_EQ(responses_[9], "re:" + big);
  }
  EXPECT_EQ(seen_.Count("client_error"), 0);
  // One byte past the limit is refused before anything is written.
  client_->Write(10, ZeroCopyBuffer::FromString(std::string(256 * 1024 + 1, 'y')));
  ASSERT_TRUE(seen_.WaitFor("client_error", 1));
  EXPECT_EQ(seen_.Count("request"), 3);
}

TEST_F(TlsSocketTest, UntrustedPeersAreRefused) {
  struct Case {
    const char* what;
    std::shared_ptr<Chain> client, server;
    // Part of the reason the client reports: its own check, or the
    // server's alert.
    const char* reason;
    // How the client logs it: a refused server fails the client's
    // handshake; a refused client learns of it by the server's alert after
    // its own handshake ended, as a read error (the reason alone).
    const char* logged_as;
  };
  const std::vector<Case> cases = {
      {"server without the expected name", ChainOf("client"), ChainOf("wrong_name"),
       "certificate: ", "Handshake error: "},
      {"server of another CA", ChainOf("client"), ChainOf("other_server"), "certificate: ",
       "Handshake error: "},
      {"client of another CA", MakeChain(certs_->CaPem("ca"), &(*pairs_)["other_client"]),
       ChainOf("server"), "peer sent alert: ", ""},
      {"client without a certificate", MakeChain(certs_->CaPem("ca"), nullptr), ChainOf("server"),
       "peer sent alert: ", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seen_.~Seen();
    new (&seen_) Seen();
    tarvex::testing::LogCapture log;
    StartClient(c.client);
    StartServer(c.server);
    EXPECT_TRUE(seen_.WaitFor("client_error", 1));
    EXPECT_TRUE(seen_.WaitFor("server_destroy", 1));
    EXPECT_EQ(seen_.Count("request"), 0);
    EXPECT_NE(LastClientError().find(c.reason), std::string::npos) << LastClientError();
    EXPECT_NE(("\n" + log.text()).find("\n" + std::string(c.logged_as) + LastClientError() + "\n"),
              std::string::npos)
        << log.text();
    server_.reset();
    client_.reset();
  }
}

TEST_F(TlsSocketTest, ReadingPausesPastTheUnansweredLimit) {
  StartClient(ChainOf("client"));
  StartServer(ChainOf("server"), /*max_unresponded=*/2, /*respond=*/false);
  ASSERT_TRUE(seen_.WaitFor("connected", 1));
  for (int id = 1; id <= 3; ++id) client_->Write(id, ZeroCopyBuffer::FromString("r"));
  ASSERT_TRUE(seen_.WaitFor("request", 3));
  for (int id = 4; id <= 5; ++id) client_->Write(id, ZeroCopyBuffer::FromString("r"));
  // Paused: the two later requests stay unread.
  EXPECT_FALSE(seen_.WaitFor("request", 4, 300ms));
  EXPECT_EQ(server_->unresponded(), 3);
  TlsServerSocket::RespondFn fn;
  {
    std::lock_guard<std::mutex> l(mu_);
    fn = pending_.front();
  }
  fn(ZeroCopyBuffer::FromString("done"), nullptr);
  ASSERT_TRUE(seen_.WaitFor("response", 1));
  ASSERT_TRUE(seen_.WaitFor("request", 5));
}

TEST_F(TlsSocketTest, RefusedConnectReportsAnError) {
  int port;
  {
    Listener gone;
    port = gone.port();
  }
  auto peer = TcpEndpoint::Create("127.0.0.1:" + std::to_string(port));
  client_ = std::make_unique<TlsClientSocket>(
      peer, SunRpcConnection::Params(), ChainOf("client"), driver_,
      [](int64_t, ZeroCopyBuffer::Ptr) {}, [this](const std::string& why) { ClientError(why); });
  client_->Connect([this] { seen_.Add("connected"); });
  EXPECT_TRUE(seen_.WaitFor("client_error", 1));
  EXPECT_EQ(seen_.Count("connected"), 0);
}

TEST_F(TlsSocketTest, ConnectGivesUpAfterTheTimeOut) {
  // A listener whose accept queue is full drops further SYNs, so the TCP
  // connect of the socket under test hangs until its time-out.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 0), 0);
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  std::vector<int> fillers;
  for (int i = 0; i < 3; ++i) {
    fillers.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    connect(fillers.back(), reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  }
  std::this_thread::sleep_for(50ms);

  gflags::FlagSaver saver;
  FLAGS_tls_client_connect_timeout_msecs = 200;
  auto peer = TcpEndpoint::Create("127.0.0.1:" + std::to_string(ntohs(addr.sin_port)));
  const auto start = std::chrono::steady_clock::now();
  client_ = std::make_unique<TlsClientSocket>(
      peer, SunRpcConnection::Params(), ChainOf("client"), driver_,
      [](int64_t, ZeroCopyBuffer::Ptr) {}, [this](const std::string& why) { ClientError(why); });
  client_->Connect([this] { seen_.Add("connected"); });
  EXPECT_TRUE(seen_.WaitFor("client_error", 1));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
  EXPECT_EQ(seen_.Count("connected"), 0);
  client_.reset();
  for (int f : fillers) close(f);
  close(fd);
}

TEST_F(TlsSocketTest, APeerThatNeverHandshakesIsDropped) {
  gflags::FlagSaver saver;
  FLAGS_tls_server_handshake_timeout_msecs = 200;
  // A plain TCP peer that says nothing.
  const int raw = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener_.port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  StartServer(ChainOf("server"));
  EXPECT_TRUE(seen_.WaitFor("server_destroy", 1));
  close(raw);
}

// With no positive limit, or with the limit switched off, every request is
// handed on however many are unanswered.
TEST_F(TlsSocketTest, ReadingNeverPausesWithoutALimit) {
  const struct {
    const char* name;
    int max_unresponded;
    bool limit_flag;
  } rows[] = {{"limit 0", 0, true}, {"limit flag off", 2, false}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    gflags::FlagSaver saver;
    FLAGS_fizz_server_limit_max_unresponded_requests = r.limit_flag;
    seen_.~Seen();
    new (&seen_) Seen();
    StartClient(ChainOf("client"));
    StartServer(ChainOf("server"), r.max_unresponded, /*respond=*/false);
    ASSERT_TRUE(seen_.WaitFor("connected", 1));
    // Three first, so that a limit of 2 would be passed, then two more.
    for (int id = 1; id <= 3; ++id) client_->Write(id, ZeroCopyBuffer::FromString("r"));
    ASSERT_TRUE(seen_.WaitFor("request", 3));
    for (int id = 4; id <= 5; ++id) client_->Write(id, ZeroCopyBuffer::FromString("r"));
    EXPECT_TRUE(seen_.WaitFor("request", 5, 2s));
    EXPECT_EQ(server_->unresponded(), 5);
    server_.reset();
    client_.reset();
    // Destroyed: a late answer neither writes nor runs its completion.
    std::vector<TlsServerSocket::RespondFn> fns;
    {
      std::lock_guard<std::mutex> l(mu_);
      fns.swap(pending_);
    }
    bool completed = false;
    fns.front()(ZeroCopyBuffer::FromString("late"), [&completed] { completed = true; });
    EXPECT_FALSE(completed);
  }
}

// A response one byte over the frame limit closes the connection; nothing
// of it reaches the client.
TEST_F(TlsSocketTest, OversizedResponseClosesTheConnection) {
  FLAGS_sunrpc_max_message_size = 4096;
  StartClient(ChainOf("client"));
  StartServer(ChainOf("server"), 0, /*respond=*/false);
  ASSERT_TRUE(seen_.WaitFor("connected", 1));
  client_->Write(1, ZeroCopyBuffer::FromString("r"));
  ASSERT_TRUE(seen_.WaitFor("request", 1));
  TlsServerSocket::RespondFn fn;
  {
    std::lock_guard<std::mutex> l(mu_);
    fn = pending_.front();
  }
  fn(ZeroCopyBuffer::FromString(std::string(4097, 'x')), nullptr);
  EXPECT_TRUE(seen_.WaitFor("server_destroy", 1));
  EXPECT_FALSE(seen_.WaitFor("response", 1, 300ms));
}

TEST_F(TlsSocketTest, DestroyedWithQueuedWrites) {
  // The server stops reading past one unanswered request, so the later
  // frames stay queued in the client when it goes away.
  StartClient(ChainOf("client"));
  StartServer(ChainOf("server"), /*max_unresponded=*/1, /*respond=*/false);
  ASSERT_TRUE(seen_.WaitFor("connected", 1));
  client_->Write(1, ZeroCopyBuffer::FromString("a"));
  client_->Write(2, ZeroCopyBuffer::FromString("b"));
  ASSERT_TRUE(seen_.WaitFor("request", 2));
  for (int id = 3; id < 11; ++id) {
    client_->Write(id, ZeroCopyBuffer::FromString(std::string(2 << 20, 'q')));
  }
  client_.reset();
  EXPECT_EQ(seen_.Count("client_error"), 0);
  // Answering lets the server read on: it meets the closed connection.
  std::vector<TlsServerSocket::RespondFn> fns;
  {
    std::lock_guard<std::mutex> l(mu_);
    fns = pending_;
  }
  for (auto& fn : fns) fn(ZeroCopyBuffer::FromString("late"), nullptr);
  EXPECT_TRUE(seen_.WaitFor("server_destroy", 1));
}

// openssl s_client as the peer: a recorded request frame in, the framed
// answer out; TLS 1.2 is refused.
TEST_F(TlsSocketTest, OpensslClientSpeaksTheFrame) {
  if (!tarvex::testing::FindProgram("openssl")) GTEST_SKIP() << "openssl not found";
  // Version 1, request id 42, payload size 5, magic, then "hello".
  const unsigned char kRecorded[] = {0x01, 0, 0, 0, 0, 0, 0, 0, 0x2a, 0, 0, 0, 0x05,
                                     0xdd, 0xbc, 0xaa, 0xff, 'h', 'e', 'l', 'l', 'o'};
  const std::string dir = certs_->dir();
  {
    std::ofstream f(dir + "/frame.bin", std::ios::binary);
    f.write(reinterpret_cast<const char*>(kRecorded), sizeof(kRecorded));
  }
  const TestCertificates::Pair& c = (*pairs_)["client"];
  auto run = [&](const std::string& version, const std::string& out) {
    std::string why;
    auto peer = PeerProcess::Start(
        {"sh", "-c",
         "exec openssl s_client " + version + " -quiet -connect 127.0.0.1:" +
             std::to_string(listener_.port()) + " -cert " + c.cert_file + " -key " + c.key_file +
             " -CAfile " + certs_->CaFile("ca") + " -verify_return_error < " + dir +
             "/frame.bin > " + out + " 2>/dev/null"},
        {}, &why);
    CHECK(peer) << why;
    return peer;
  };
  auto peer = run("-tls1_3", dir + "/out.bin");
  StartServer(ChainOf("server"));
  ASSERT_TRUE(seen_.WaitFor("request", 1));
  std::string got;
  for (int i = 0; i < 200 && got.size() < 17 + 8; ++i) {
    std::ifstream f(dir + "/out.bin", std::ios::binary);
    got.assign(std::istreambuf_iterator<char>(f), {});
    if (got.size() < 17 + 8) std::this_thread::sleep_for(50ms);
  }
  const std::string expected_header("\x01\0\0\0\0\0\0\0\x2a\0\0\0\x08\xdd\xbc\xaa\xff", 17);
  EXPECT_EQ(got, expected_header + "re:hello");
  peer.reset();
  server_.reset();

  auto old = run("-tls1_2", dir + "/out12.bin");
  StartServer(ChainOf("server"));
  EXPECT_TRUE(seen_.WaitFor("server_destroy", 1));
  EXPECT_EQ(seen_.Count("request"), 1);
}

}  // namespace
}  // namespace tarvex::net
