/*
 * Runs the TLS server transport against real TLS client transports over loopback sockets, covering
 * addresses, refused certificates, idle closing, port sharing, reloads, restarts and misuse. A
 * test starts a server, waits until it listens, reads back the port and points clients at it.
 * Requests and results arrive in callbacks, which record them under mu_ and signal cv_; the test
 * thread waits and then reads copies. Certificates are issued once for the suite, and without them
 * the tests skip. Transports share one driver per test and are destroyed before the fixture state
 * their callbacks use.
 */
#include "open_util/net/tls_server_transport.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "open_util/net/tls_client_transport.h"
#include "open_util/net/testing/tls_test_certs.h"

DECLARE_string(grpc_net_server_default_cn);
DECLARE_string(sunrpc_server_bind_address);

namespace tarvex::net {
namespace {

using Chain = Identity::CertificateTrustChain;
using tarvex::testing::TestCertificates;
using namespace std::chrono_literals;

// What the client callback reported for one call. The status starts as kNoError, so it means
// nothing until calls is above zero; tests therefore go through WaitDone first.
struct Outcome {
  ProtoRpcStatus::Type status = ProtoRpcStatus::kNoError;
  std::string response;
  int calls = 0;
};

struct Request {
  std::string body;
  int64_t connection_id = 0;
  std::string local, remote;
  bool filter = false;
};

class TlsServerTransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Server certificates carry the name in this flag because TlsClientSocket passes the same flag
    // to its client context. The other_ pairs repeat both names under a second CA, so swapping
    // them in changes the issuer while the name stays the same.
    const std::string cn = FLAGS_grpc_net_server_default_cn;
    certs_ = testing::IssueCertificates({{"server", cn, "ca"},
                                         {"client", "client.test", "ca"},
                                         {"other_server", cn, "other_ca"},
                                         {"other_client", "client.test", "other_ca"}},
                                        pairs_, &why_)
                 .release();
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  // The pair 'name' with the roots of 'ca'; no pair for an empty name.
  static std::shared_ptr<Chain> ChainOf(const std::string& name, const std::string& ca = "ca") {
    // Roots and pair are chosen independently: ChainOf("other_client", "ca") trusts ca while
    // presenting a certificate issued by other_ca. operator[] inserts an empty pair for an unknown
    // name, so a misspelt name does not stop here.
    return testing::MakeChain(certs_->CaPem(ca), name.empty() ? nullptr : &(*pairs_)[name]);
  }

  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once, so the flag below is neither saved nor changed.
    // TearDown still runs, and tests certs_ for that reason.
    if (!certs_) GTEST_SKIP() << why_;
    saved_start_ = FLAGS_fizz_client_starting_backoff_interval_msecs;
    // A short first wait keeps the reconnects in these tests quick.
    FLAGS_fizz_client_starting_backoff_interval_msecs = 10;
    driver_ = std::make_shared<EventDriver>(2, "tls_server_transport_test");
  }
  // Handlers and send callbacks capture this, so the transports are destroyed while mu_, cv_ and
  // the result containers still exist.
  void TearDown() override {
    clients_.clear();
    servers_.clear();
    if (certs_) FLAGS_fizz_client_starting_backoff_interval_msecs = saved_start_;
  }

  // A listening transport that answers "re:" + request unless 'quiet'.
  FizzServerTransport* StartServer(std::shared_ptr<Chain> chain, int port = 0,
                                   SunRpcServer::Params params = SunRpcServer::Params()) {
    // With port 0 the system picks a free port, which tests read back through ListenPort. The
    // returned raw pointer belongs to servers_ and dangles once that vector is cleared.
    servers_.push_back(std::make_unique<FizzServerTransport>(
        port, params, SunRpcConnection::Params(), std::move(chain), driver_));
    FizzServerTransport* server = servers_.back().get();
    server->RegisterRequestHandler(
        [this](ZeroCopyBuffer::Ptr frame, std::shared_ptr<const TcpConnectionHandle> handle,
               ProtoRpcServer::ResponseSender respond,
               const ProtoRpcServer::RpcFilterInterface* filter) {
          Request r;
          r.body = frame->ToString();
          r.connection_id = handle->id();
          r.local = handle->local_endpoint()->ToString();
          r.remote = handle->remote_endpoint() ? handle->remote_endpoint()->ToString() : "";
          r.filter = filter != nullptr;
          {
            // The request is recorded, and its responder kept when quiet_ is set, before an answer
            // goes out. A test that has seen the reply can therefore read the matching entry
            // without a further wait.
            std::lock_guard<std::mutex> l(mu_);
            requests_.push_back(r);
            if (quiet_) held_.push_back(respond);
            cv_.notify_all();
          }
          if (!quiet_) respond(ZeroCopyBuffer::FromString("re:" + r.body), nullptr);
        });
    return server;
  }
  FizzClientTransport* StartClient(int port, std::shared_ptr<Chain> chain) {
    clients_.push_back(std::make_unique<FizzClientTransport>(
        "127.0.0.1:" + std::to_string(port), SunRpcConnection::Params(), std::move(chain),
        driver_));
    return clients_.back().get();
  }
  // Results are filed under i, so a call needs a number not used before in its test: with a reused
  // one, calls is already above zero and WaitDone returns before the new result.
  void Send(FizzClientTransport* client, int i, const std::string& body) {
    client->SendRequest(
        ZeroCopyBuffer::FromString(body), 0, false,
        [this, i](ProtoRpcStatus::Type status, const std::string&,
                  std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr response) {
          std::lock_guard<std::mutex> l(mu_);
          Outcome& o = outcomes_[i];
          o.status = status;
          o.response = response ? response->ToString() : "";
          ++o.calls;
          cv_.notify_all();
        },
        nullptr, "Svc", "Method");
  }
  bool WaitDone(int i, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] { return outcomes_[i].calls > 0; });
  }
  bool WaitRequests(size_t n, std::chrono::milliseconds limit = 10s) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, limit, [&] { return requests_.size() >= n; });
  }
  // Sends until one call succeeds (a call can land in a reconnect window).
  bool SendUntilAnswered(FizzClientTransport* client, int* next, const std::string& body) {
    // Up to 50 tries with 20 ms between them ride out about a second of failed calls, while a call
    // with no result within 10 s gives up at once. Each try takes a fresh number from *next, so
    // the caller can go on from there without a clash.
    for (int tries = 0; tries < 50; ++tries) {
      const int i = (*next)++;
      Send(client, i, body);
      if (!WaitDone(i)) return false;
      // The first success decides: a wrong body returns false instead of leading to another try.
      // The "re:" prefix ties this helper to the handler that StartServer installs.
      if (Get(i).status == ProtoRpcStatus::kNoError) return Get(i).response == "re:" + body;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  // Polls for state that has no signal to wait on, such as a connection count. 1000 checks 5 ms
  // apart give about 5 s, with one last check after the final sleep.
  static bool WaitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 1000; ++i) {
      if (pred()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return pred();
  }
  Outcome Get(int i) {
    std::lock_guard<std::mutex> l(mu_);
    return outcomes_[i];
  }
  Request RequestAt(size_t i) {
    std::lock_guard<std::mutex> l(mu_);
    return requests_.at(i);
  }

  static TestCertificates* certs_;
  static std::string why_;
  static std::map<std::string, TestCertificates::Pair>* pairs_;
  int64_t saved_start_ = 0;
  std::shared_ptr<EventDriver> driver_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::atomic<bool> quiet_{false};
  std::vector<ProtoRpcServer::ResponseSender> held_;
  std::vector<Request> requests_;
  std::map<int, Outcome> outcomes_;
  std::vector<std::unique_ptr<FizzServerTransport>> servers_;
  std::vector<std::unique_ptr<FizzClientTransport>> clients_;
};
TestCertificates* TlsServerTransportTest::certs_ = nullptr;
std::string TlsServerTransportTest::why_;
std::map<std::string, TestCertificates::Pair>* TlsServerTransportTest::pairs_ =
    new std::map<std::string, TestCertificates::Pair>();

TEST_F(TlsServerTransportTest, ConnectionsGetIdsAndEndpoints) {
  FizzServerTransport* server = StartServer(ChainOf("server"));
  ASSERT_TRUE(server->WaitUntilListening());
  const int port = server->ListenPort();
  ASSERT_GT(port, 0);
  EXPECT_FALSE(server->IsLocalClient());
  FizzClientTransport* a = StartClient(port, ChainOf("client"));
  Send(a, 1, "one");
  // The first client is answered before the second one starts, which fixes the order of the
  // connections and so the expected identifiers 1 and 2.
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(Get(1).response, "re:one");
  FizzClientTransport* b = StartClient(port, ChainOf("client"));
  Send(b, 2, "two");
  ASSERT_TRUE(WaitDone(2));
  EXPECT_EQ(Get(2).response, "re:two");

  const Request first = RequestAt(0), second = RequestAt(1);
  EXPECT_EQ(first.connection_id, 1);
  EXPECT_EQ(second.connection_id, 2);
  EXPECT_EQ(first.local, "127.0.0.1:" + std::to_string(port));
  EXPECT_FALSE(first.filter);
  // The client's own address and port, one port per connection.
  ASSERT_EQ(first.remote.rfind("127.0.0.1:", 0), 0u) << first.remote;
  EXPECT_NE(first.remote, "127.0.0.1:0");
  EXPECT_NE(first.remote, second.remote);
  EXPECT_EQ(server->num_connections(), 2);

  // A dropped client connection is removed from the transport.
  clients_.clear();
  EXPECT_TRUE(WaitFor([&] { return server->num_connections() == 0; }));
}

// The listener's address follows the SunRPC setting; clients' addresses
// read as plain text whatever the listening family.
TEST_F(TlsServerTransportTest, BindAddressesAndClientAddresses) {
  // Binding to ::1 is the real test, since a host can hand out AF_INET6 sockets and still have no
  // IPv6 loopback address. The zeroed port lets the system choose one that is free.
  const bool has_v6 = [] {
    const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = in6addr_loopback;
    const bool ok = bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    close(fd);
    return ok;
  }();
  struct Case {
    const char* bind;
    const char* client_host;  // as written in the client's endpoint
    const char* remote_prefix;
    bool needs_v6;
  };
  const Case cases[] = {
      {"127.0.0.1", "127.0.0.1", "127.0.0.1:", false},
      {"", "127.0.0.1", "127.0.0.1:", false},  // dual stack: no IPv4-mapped text
      {"", "[::1]", "[::1]:", true},
      {"::1", "[::1]", "[::1]:", true},
  };
  int i = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("bind '") + c.bind + "' client " + c.client_host);
    // A skipped row leaves i alone. requests_ grows across the rows, so i - 1 stays the index of
    // the row's own request: after two rows that ran, i is 3 and the next request has index 2.
    if (c.needs_v6 && !has_v6) continue;
    gflags::FlagSaver saver;
    FLAGS_sunrpc_server_bind_address = c.bind;
    FizzServerTransport* server = StartServer(ChainOf("server"));
    ASSERT_TRUE(server->WaitUntilListening());
    clients_.push_back(std::make_unique<FizzClientTransport>(
        std::string(c.client_host) + ":" + std::to_string(server->ListenPort()),
        SunRpcConnection::Params(), ChainOf("client"), driver_));
    Send(clients_.back().get(), i, "hi");
    ASSERT_TRUE(WaitDone(i));
    EXPECT_EQ(Get(i).response, "re:hi");
    const Request r = RequestAt(i - 1);
    EXPECT_EQ(r.remote.rfind(c.remote_prefix, 0), 0u) << r.remote;
    EXPECT_EQ(r.local, "127.0.0.1:" + std::to_string(server->ListenPort()));
    ++i;
    clients_.clear();
    servers_.clear();
  }
}

TEST_F(TlsServerTransportTest, UntrustedClientsFailAndOthersGoOn) {
  FizzServerTransport* server = StartServer(ChainOf("server"));
  ASSERT_TRUE(server->WaitUntilListening());
  const int port = server->ListenPort();
  struct Case {
    const char* what;
    std::shared_ptr<Chain> chain;
  };
  // Both chains trust ca, so these clients can accept the server's certificate, and the refusal
  // has to come from the server's check of the client.
  const std::vector<Case> cases = {
      {"client without a certificate", ChainOf("", "ca")},
      {"client of another CA", ChainOf("other_client", "ca")},
  };
  int i = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FizzClientTransport* bad = StartClient(port, c.chain);
    Send(bad, i, "x");
    ASSERT_TRUE(WaitDone(i));
    EXPECT_EQ(Get(i).status, ProtoRpcStatus::kTransportError);
    ++i;
    // Destroying the client ends its reconnect attempts, which could otherwise keep adding
    // connections to the count polled below.
    clients_.clear();
  }
  EXPECT_TRUE(WaitFor([&] { return server->num_connections() == 0; }));
  {
    std::lock_guard<std::mutex> l(mu_);
    EXPECT_TRUE(requests_.empty());
  }
  FizzClientTransport* good = StartClient(port, ChainOf("client"));
  Send(good, 10, "fine");
  ASSERT_TRUE(WaitDone(10));
  EXPECT_EQ(Get(10).response, "re:fine");
}

TEST_F(TlsServerTransportTest, IdleConnectionsAreClosedAndMakeRoomAtTheLimit) {
  SunRpcServer::Params params;
  // 400 ms leaves time to see the replacement below with one connection still open, and is short
  // enough for the 5 s poll to see that one close.
  params.idle_timeout_msecs = 400;
  params.max_connections = 1;
  FizzServerTransport* server = StartServer(ChainOf("server"), 0, params);
  ASSERT_TRUE(server->WaitUntilListening());
  const int port = server->ListenPort();
  int next = 0;
  FizzClientTransport* first = StartClient(port, ChainOf("client"));
  ASSERT_TRUE(SendUntilAnswered(first, &next, "a"));
  // At the limit of one, a second client's connection replaces the idle one.
  FizzClientTransport* second = StartClient(port, ChainOf("client"));
  ASSERT_TRUE(SendUntilAnswered(second, &next, "b"));
  EXPECT_EQ(server->num_connections(), 1);
  // Idle past the time-out: closed.
  EXPECT_TRUE(WaitFor([&] { return server->num_connections() == 0; }));
  // A client reconnects and is served.
  ASSERT_TRUE(SendUntilAnswered(first, &next, "c"));
}

TEST_F(TlsServerTransportTest, TwoTransportsShareAPort) {
  FizzServerTransport* first = StartServer(ChainOf("server"));
  ASSERT_TRUE(first->WaitUntilListening());
  // The second transport asks for the exact port while the first still listens on it, so both
  // listeners must allow the port to be shared.
  FizzServerTransport* second = StartServer(ChainOf("server"), first->ListenPort());
  EXPECT_TRUE(second->WaitUntilListening());
  EXPECT_EQ(second->ListenPort(), first->ListenPort());
}

TEST_F(TlsServerTransportTest, APortHeldWithoutReuseIsReported) {
  // A plain socket without SO_REUSEPORT. Sharing needs the option on both sides, so the transport
  // cannot bind next to it whatever it sets itself.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  ASSERT_EQ(listen(fd, 4), 0);
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  FizzServerTransport* server = StartServer(ChainOf("server"), ntohs(addr.sin_port));
  EXPECT_FALSE(server->WaitUntilListening());
  close(fd);
}

TEST_F(TlsServerTransportTest, ReloadClosesConnectionsAndUsesTheNewChain) {
  FizzServerTransport* server = StartServer(ChainOf("server"));
  ASSERT_TRUE(server->WaitUntilListening());
  const int port = server->ListenPort();
  FizzClientTransport* client = StartClient(port, ChainOf("client"));
  int next = 1;
  ASSERT_TRUE(SendUntilAnswered(client, &next, "before"));

  // A request in service when the reload comes: its connection closes, the
  // late answer is dropped, the client sees a transport error.
  quiet_ = true;
  const int pending = next++;
  Send(client, pending, "pending");
  // The two requests are "before" and "pending". The reload has to wait until the handler holds
  // the second, or the connection could close before that request was in service.
  ASSERT_TRUE(WaitRequests(2));
  server->ReloadCerts(ChainOf("server"));
  ASSERT_TRUE(WaitDone(pending));
  EXPECT_EQ(Get(pending).status, ProtoRpcStatus::kTransportError);
  {
    std::lock_guard<std::mutex> l(mu_);
    // held_ starts with the responder of "pending", whose connection is already closed; calling it
    // must neither crash nor reach the client.
    held_.front()(ZeroCopyBuffer::FromString("late"), nullptr);
  }
  quiet_ = false;
  ASSERT_TRUE(server->WaitUntilListening());
  EXPECT_EQ(server->ListenPort(), port);
  ASSERT_TRUE(SendUntilAnswered(client, &next, "after"));
  // Identifiers go on across the reload.
  {
    std::lock_guard<std::mutex> l(mu_);
    EXPECT_GT(requests_.back().connection_id, requests_.front().connection_id);
  }

  // Another CA from now on: the old client's connections fail, a client of
  // that CA is served.
  server->ReloadCerts(ChainOf("other_server", "other_ca"));
  ASSERT_TRUE(server->WaitUntilListening());
  const int failing = next++;
  // The old client still trusts ca and presents a certificate issued by ca, while the server now
  // uses other_ca for both.
  Send(client, failing, "old ca");
  ASSERT_TRUE(WaitDone(failing));
  EXPECT_EQ(Get(failing).status, ProtoRpcStatus::kTransportError);
  FizzClientTransport* other = StartClient(port, ChainOf("other_client", "other_ca"));
  ASSERT_TRUE(SendUntilAnswered(other, &next, "new ca"));
}

TEST_F(TlsServerTransportTest, ClientsReconnectAfterAServerRestart) {
  FizzServerTransport* server = StartServer(ChainOf("server"));
  ASSERT_TRUE(server->WaitUntilListening());
  const int port = server->ListenPort();
  FizzClientTransport* client = StartClient(port, ChainOf("client"));
  int next = 1;
  ASSERT_TRUE(SendUntilAnswered(client, &next, "before"));

  servers_.clear();
  // While the server is down each failed attempt doubles the wait.
  const int down = next++;
  Send(client, down, "down");
  ASSERT_TRUE(WaitDone(down));
  EXPECT_EQ(Get(down).status, ProtoRpcStatus::kTransportError);
  // The 10 ms from SetUp doubles to 20 and then to 40, so reaching 40 takes more than one failed
  // attempt.
  EXPECT_TRUE(WaitFor([&] { return client->backoff_msecs() >= 40; }));

  server = StartServer(ChainOf("server"), port);
  ASSERT_TRUE(server->WaitUntilListening());
  ASSERT_TRUE(SendUntilAnswered(client, &next, "after"));
  EXPECT_EQ(client->backoff_msecs(), 0);
}

TEST_F(TlsServerTransportTest, ReloadBeforeRegistrationKeepsTheChainOnly) {
  servers_.push_back(std::make_unique<FizzServerTransport>(
      0, SunRpcServer::Params(), SunRpcConnection::Params(), ChainOf("server"), driver_));
  FizzServerTransport* server = servers_.back().get();
  server->ReloadCerts(ChainOf("other_server", "other_ca"));
  // No listener exists until a handler is registered, so the wait has to report false and not
  // block.
  EXPECT_FALSE(server->WaitUntilListening());
  server->RegisterRequestHandler(
      [](ZeroCopyBuffer::Ptr frame, std::shared_ptr<const TcpConnectionHandle>,
         ProtoRpcServer::ResponseSender respond, const ProtoRpcServer::RpcFilterInterface*) {
        // Answers with the bare frame and no "re:" prefix, so the reply is compared directly below
        // and SendUntilAnswered would not fit.
        respond(frame, nullptr);
      });
  ASSERT_TRUE(server->WaitUntilListening());
  // This client's certificate and roots belong to other_ca, so it is served only if the chain
  // given to ReloadCerts replaced the constructor's.
  FizzClientTransport* client = StartClient(server->ListenPort(), ChainOf("other_client", "other_ca"));
  Send(client, 1, "echo");
  ASSERT_TRUE(WaitDone(1));
  EXPECT_EQ(Get(1).response, "echo");
}

using TlsServerTransportDeathTest = TlsServerTransportTest;

// Each statement runs in a child process that must die with output matching the pattern.
// GoogleTest runs suites whose names end in DeathTest before the others.
TEST_F(TlsServerTransportDeathTest, Misuse) {
  // The driver's threads may already exist here. The threadsafe style executes the binary anew for
  // the child instead of continuing from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ProtoRpcServer::RequestHandler noop = [](ZeroCopyBuffer::Ptr,
                                           std::shared_ptr<const TcpConnectionHandle>,
                                           ProtoRpcServer::ResponseSender,
                                           const ProtoRpcServer::RpcFilterInterface*) {};
  EXPECT_DEATH(
      {
        FizzServerTransport t(0, SunRpcServer::Params(), SunRpcConnection::Params(),
                              ChainOf("server"), driver_);
        t.RegisterRequestHandler(noop);
        t.RegisterRequestHandler(noop);
      },
      "!request_handler_");
  EXPECT_DEATH(
      {
        FizzServerTransport t(0, SunRpcServer::Params(), SunRpcConnection::Params(),
                              ChainOf("server"), driver_);
        t.RegisterRequestHandler(nullptr);
      },
      "request_handler_");
  // A node without its own certificate cannot serve its first connection.
  auto serve_without_own_certificate = [&] {
    FizzServerTransport t(0, SunRpcServer::Params(), SunRpcConnection::Params(), ChainOf("", "ca"),
                          driver_);
    t.RegisterRequestHandler(noop);
    // If listening itself failed, the child would die here with a different message and the
    // pattern below would not match.
    CHECK(t.WaitUntilListening());
    FizzClientTransport c("127.0.0.1:" + std::to_string(t.ListenPort()),
                          SunRpcConnection::Params(), ChainOf("client"), driver_);
    c.SendRequest(ZeroCopyBuffer::FromString("x"), 0, false,
                  [](ProtoRpcStatus::Type, const std::string&,
                     std::shared_ptr<const TcpConnectionHandle>, ZeroCopyBuffer::Ptr) {},
                  nullptr, "Svc", "Method");
    // Keeps the transport alive for about 10 s while the connection is accepted. If the expected
    // check does not fire, the statement ends normally and EXPECT_DEATH fails.
    for (int i = 0; i < 1000; ++i) std::this_thread::sleep_for(10ms);
  };
  EXPECT_DEATH(serve_without_own_certificate(), "!certs.empty\\(\\)");
}

}  // namespace
}  // namespace tarvex::net
