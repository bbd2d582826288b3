/*
 * Runs the TLS client transport against a small echo server on loopback, both using certificates
 * issued once for the suite. Each test starts a server and then a transport, sends numbered
 * requests and waits for their outcomes. Answers arrive on other threads, so the completion
 * callback files each result under its number in a map guarded by a mutex and signals a condition
 * variable. The server's quiet switch and its counters let a test hold a request unanswered or see
 * a reconnect. Teardown stops the transport before the server and the shared map go away.
 */
#include "open_util/net/tls_client_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "open_util/net/testing/tls_test_certs.h"

DECLARE_string(grpc_net_server_default_cn);

namespace tarvex::net {
namespace {

using Chain = CertificateTrustChain;
using tarvex::testing::TestCertificates;
using testing::MakeChain;
using namespace std::chrono_literals;

// What the callback reported for one request. The defaults look like success, so calls == 0 is
// what tells an unanswered request from an answered one.
struct Outcome {
  ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
  std::string error, response;
  int calls = 0;
};

// Accepts connections on a loopback port and answers "re:" + request,
// unless told to keep quiet; counts the requests it read. Drop() closes
// every connection.
class EchoServer {
 public:
  EchoServer(std::shared_ptr<Chain> chain, std::shared_ptr<EventDriver> driver)
      : driver_(std::move(driver)) {
    // The context moves from a unique_ptr into a shared_ptr because every accepted socket shares
    // it; SSL_CTX_free must then be passed by hand.
    ctx_.reset(TlsTransportCommon::MakeServerContext(chain).release(), SSL_CTX_free);
    fd_ = testing::ListenOnLoopback(&port_);
    // Started in the constructor body, when all members exist: Run() uses mu_ and sockets_, which
    // are declared after thread_.
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServer() {
    // The thread is joined before Drop(), so no socket can be added afterwards, and before
    // close(), because Run() still polls fd_ until it ends.
    stop_ = true;
    thread_.join();
    Drop();
    close(fd_);
  }
  int port() const { return port_; }
  std::atomic<bool> quiet{false};
  std::atomic<int> accepted{0};
  std::atomic<int> received{0};
  void Drop() {
    // The sockets are swapped out under mu_ but destroyed when this vector leaves scope, after the
    // lock is released.
    std::vector<std::unique_ptr<TlsServerSocket>> gone;
    {
      std::lock_guard<std::mutex> l(mu_);
      gone.swap(sockets_);
    }
  }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 20 msec limit bounds how long the destructor waits for the loop to see stop_.
      if (poll(&p, 1, 20) != 1) continue;
      const int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      // Held while the socket starts: it may answer before it is listed, and
      // a Drop() in that window would miss it.
      std::lock_guard<std::mutex> l(mu_);
      auto handle = std::make_shared<const TcpConnectionHandle>(
          1, TcpEndpoint::Create("127.0.0.1:1"), TcpEndpoint::Create("127.0.0.1:2"));
      auto sock = std::make_unique<TlsServerSocket>(
          driver_, TlsThreadPoolRegistry::PickRandomEventBase(driver_.get()), fd, handle,
          TlsServerSocket::Params(), ctx_,
          [this](ZeroCopyBuffer::Ptr frame, std::shared_ptr<const TcpConnectionHandle>,
                 TlsServerSocket::RespondFn fn) {
            // Counted before the quiet check, so a test can tell that a request arrived even when
            // it gets no answer.
            ++received;
            if (!quiet) fn(ZeroCopyBuffer::FromString("re:" + frame->ToString()), nullptr);
          },
          [] {});
      sockets_.push_back(std::move(sock));
      ++accepted;
    }
  }
  std::shared_ptr<EventDriver> driver_;
  std::shared_ptr<SSL_CTX> ctx_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::unique_ptr<TlsServerSocket>> sockets_;
};

class TlsClientTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::map<std::string, TestCertificates::Pair> pairs;
    // One CA signs both pairs, so each side can verify the other. The server's name comes from the
    // flag, not from the loopback address.
    certs_ = testing::IssueCertificates({{"server", FLAGS_grpc_net_server_default_cn, "ca"},
                                         {"client", "client.test", "ca"}},
                                        &pairs, &why_)
                 .release();
    if (!certs_) return;
    server_chain_ = new std::shared_ptr<Chain>(MakeChain(certs_->CaPem("ca"), &pairs["server"]));
    client_chain_ = new std::shared_ptr<Chain>(MakeChain(certs_->CaPem("ca"), &pairs["client"]));
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    // When certificates could not be issued the tests are skipped with the reason, not failed.
    if (!certs_) GTEST_SKIP() << why_;
    saved_start_ = FLAGS_fizz_client_starting_backoff_interval_msecs;
    // A 10 msec start keeps the doubling waits short enough to observe in a test.
    FLAGS_fizz_client_starting_backoff_interval_msecs = 10;
    driver_ = std::make_shared<EventDriver>(2, "tls_client_transport_test");
  }
  void TearDown() override {
    // The transport's callbacks use mu_, cv_ and outcomes_, which are declared after it and would
    // be destroyed first if this were left to the fixture's destructor.
    transport_.reset();
    server_.reset();
    // TearDown also runs after a skip in SetUp. Then saved_start_ is still 0 and must not
    // overwrite the flag.
    if (certs_) FLAGS_fizz_client_starting_backoff_interval_msecs = saved_start_;
  }
  void Start(int port) {
    transport_ = std::make_unique<FizzClientTransport>("127.0.0.1:" + std::to_string(port),
                                                       SunRpcConnection::Params(), *client_chain_,
                                                       driver_);
  }
  // Sends one request whose result is filed under 'i'. Use a new number for each request: calls
  // adds up and WaitDone returns at once for a number already answered. A time-out of 0 sets no
  // deadline.
  void Send(int i, const std::string& body, int timeout_msecs = 0) {
    transport_->SendRequest(
        ZeroCopyBuffer::FromString(body), timeout_msecs, false,
        [this, i](ProtoRpcStatus::Type status, const std::string& error,
                  std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr response) {
          std::lock_guard<std::mutex> l(mu_);
          Outcome& o = outcomes_[i];
          o.status = status;
          o.error = error;
          // A failed request may come without a response, which is recorded as an empty string.
          o.response = response ? response->ToString() : "";
          ++o.calls;
          cv_.notify_all();
        },
        nullptr, "Svc", "Method");
  }
  bool WaitDone(int i, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(mu_);
    // Indexing creates a default entry with calls == 0, so waiting before the callback has run is
    // fine.
    return cv_.wait_for(l, limit, [&] { return outcomes_[i].calls > 0; });
  }
  Outcome Get(int i) {
    std::lock_guard<std::mutex> l(mu_);
    return outcomes_[i];
  }

  static TestCertificates* certs_;
  static std::string why_;
  static std::shared_ptr<Chain>* server_chain_;
  static std::shared_ptr<Chain>* client_chain_;
  int64_t saved_start_ = 0;
  std::shared_ptr<EventDriver> driver_;
  std::unique_ptr<EchoServer> server_;
  std::unique_ptr<FizzClientTransport> transport_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<int, Outcome> outcomes_;
};
TestCertificates* TlsClientTransportTest::certs_ = nullptr;
std::string TlsClientTransportTest::why_;
std::shared_ptr<Chain>* TlsClientTransportTest::server_chain_ = nullptr;
std::shared_ptr<Chain>* TlsClientTransportTest::client_chain_ = nullptr;

TEST_F(TlsClientTransportTest, RequestsWaitForTheHandshakeThenFlow) {
  server_ = std::make_unique<EchoServer>(*server_chain_, driver_);
  Start(server_->port());
  EXPECT_EQ(transport_->ServerDescription(), "Fizz: 127.0.0.1:" + std::to_string(server_->port()));
  EXPECT_TRUE(transport_->IsTransportSecure("any", "thing"));
  // Both requests are sent without waiting for the connection, so they have to be held until the
  // handshake is over.
  Send(1, "one");
  Send(2, "two");
  ASSERT_TRUE(WaitDone(1));
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(Get(1).response, "re:one");
  EXPECT_EQ(Get(2).response, "re:two");
  // Still the first connection: the two requests shared it.
  EXPECT_EQ(transport_->current_connection_id(), 1);
  Send(3, "three", 5000);
  ASSERT_TRUE(WaitDone(3));
  EXPECT_EQ(Get(3).status, ProtoRpcStatus::kNoError);
  // The deadline must not produce a second callback for a request already answered.
  EXPECT_EQ(Get(3).calls, 1);
}

TEST_F(TlsClientTransportTest, DeadlinesTimeOutOnOneAlarm) {
  server_ = std::make_unique<EchoServer>(*server_chain_, driver_);
  server_->quiet = true;
  Start(server_->port());
  // The longer deadline goes first, so the second request must bring the alarm forward from 400 to
  // 100 msecs, and the alarm must then be set again for the first.
  Send(1, "slow", 400);
  Send(2, "fast", 100);
  Send(3, "none", 0);
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(Get(2).status, ProtoRpcStatus::kTimeout);
  EXPECT_EQ(Get(2).error, "Timed out");
  // The expiry of the 100 msec deadline must leave the 400 msec one alone.
  EXPECT_EQ(Get(1).calls, 0);
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(Get(1).status, ProtoRpcStatus::kTimeout);
  // By now about 400 msecs have passed, and the request without a deadline is still waiting.
  EXPECT_FALSE(WaitDone(3, 100ms));
}

TEST_F(TlsClientTransportTest, ReconnectsWithGrowingWaits) {
  int closed_port;
  {
    // Lives just long enough to learn a port; once it is destroyed nothing listens there and
    // connecting fails.
    EchoServer gone(*server_chain_, driver_);
    closed_port = gone.port();
  }
  Start(closed_port);
  Send(1, "x", 0);
  // Connect failures without a response double the step each time.
  int64_t seen_max = 0;
  // Samples for at least 2 seconds at most (400 rounds of 5 msecs). From 10 the steps go 20, 40,
  // 80, so three doublings reach the bound.
  for (int i = 0; i < 400 && seen_max < 80; ++i) {
    seen_max = std::max(seen_max, transport_->backoff_msecs());
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(seen_max, 80);
  // The request sent before the first back-off ended was failed.
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(Get(1).status, ProtoRpcStatus::kTransportError);
  // Gone before the next server starts, in case that server is given the same port.
  transport_.reset();

  // A server restart: the connection drops, the transport reconnects.
  server_ = std::make_unique<EchoServer>(*server_chain_, driver_);
  Start(server_->port());
  Send(2, "a");
  ASSERT_TRUE(WaitDone(2));
  server_->Drop();
  // The first connection counted as 1, so 2 means the transport has come back after the drop.
  for (int i = 0; i < 400 && server_->accepted < 2; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_GE(server_->accepted.load(), 2);
  // The request may land in the back-off window and fail; the next one flows.
  bool ok = false;
  for (int i = 3; i < 50 && !ok; ++i) {
    // A new number per attempt, since an old one would return the earlier failure.
    Send(i, "b");
    ASSERT_TRUE(WaitDone(i));
    ok = Get(i).status == ProtoRpcStatus::kNoError;
    if (!ok) std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(ok);
  // A working connection clears the back-off.
  EXPECT_EQ(transport_->backoff_msecs(), 0);
  EXPECT_GT(transport_->current_connection_id(), 1);
}

TEST_F(TlsClientTransportTest, ReloadCertsFailsCallsInFlight) {
  server_ = std::make_unique<EchoServer>(*server_chain_, driver_);
  Start(server_->port());
  transport_->ReloadCerts(*client_chain_);  // before the first request: kept only
  Send(1, "warm");
  ASSERT_TRUE(WaitDone(1));
  // Switched on only after the warm-up answer, so the connection is up and just the next request
  // stays open.
  server_->quiet = true;
  Send(2, "pending");
  // The request is in flight once the server has read it.
  for (int i = 0; i < 2000 && server_->received < 2; ++i) std::this_thread::sleep_for(5ms);
  // "warm" and "pending" make two. Reloading earlier could catch the second request before it was
  // sent, which is another case.
  ASSERT_EQ(server_->received, 2);
  transport_->ReloadCerts(*client_chain_);
  ASSERT_TRUE(WaitDone(2));
  // The pending request is failed, not sent again on the new connection.
  EXPECT_EQ(Get(2).status, ProtoRpcStatus::kTransportError);
  // Answers are back on before the last request, which shows that the transport connects again
  // after a reload.
  server_->quiet = false;
  Send(3, "after");
  ASSERT_TRUE(WaitDone(3));
  EXPECT_EQ(Get(3).response, "re:after");
}

}  // namespace
}  // namespace tarvex::net
