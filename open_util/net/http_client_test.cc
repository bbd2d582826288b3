/*
 * Runs HttpClient against real loopback sockets and checks request statuses, reported connection
 * ends and the number of connections a server saw. The fixture owns the event driver and the
 * client; a scripted HTTP server and a small SOCKS5 proxy each run on a thread of their own. Tests
 * block on condition variables until callbacks from the driver have arrived, and then read the
 * results. Servers and waiters are locals of a test, so the callbacks that refer to them have to
 * be finished before they go out of scope.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/http_client.h"
#include "open_util/net/socks5_socksifier.h"
#include "open_util/net/tls_transport_hooks.h"

DECLARE_string(http_client_internode_socks_proxy_endpoint);

namespace tarvex::net {
namespace {

// A listening socket on an ephemeral loopback port.
int ListenOnLoopback(uint16_t* port) {
  // The port in the zeroed address is 0, which makes bind pick a free one. getsockname then reads
  // back which port it was.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  *port = ntohs(addr.sin_port);
  listen(fd, 8);
  return fd;
}

// A loopback HTTP server of its own: answers each request with a scripted
// reply, one connection at a time.
class ScriptedServer {
 public:
  // 'reply' maps a request line to the raw bytes sent back; an empty answer
  // holds the request unanswered; "CLOSE" closes the connection after the reply.
  explicit ScriptedServer(std::function<std::string(const std::string&)> reply)
      : reply_(std::move(reply)) {
    listen_ = ListenOnLoopback(&port_);
    // Started in the constructor body, when the members declared after thread_, such as stop_ and
    // the counters, are initialized as well.
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedServer() {
    // The thread is joined before the listening socket is closed, so Run never polls a closed
    // descriptor.
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }
  int requests() const { return requests_.load(); }

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      // The 10 ms limit bounds how long the loop takes to notice stop_.
      if (poll(&p, 1, 10) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      connections_.fetch_add(1);
      Serve(fd);
      close(fd);
    }
  }
  // Collects bytes until a blank line ends a request head. The inner loop answers each head
  // already in the buffer, since a pipelining client can deliver several in one read.
  void Serve(int fd) {
    std::string buf;
    while (!stop_) {
      size_t end;
      while ((end = buf.find("\r\n\r\n")) != std::string::npos) {
        std::string head = buf.substr(0, end);
        buf.erase(0, end + 4);
        size_t cl = head.find("Content-Length: ");
        // Skips the request body so that the next head starts at the front of the buffer. The
        // label with its space is 16 characters long, and stoul stops at the first non-digit:
        // "Content-Length: 7" removes 7 bytes.
        if (cl != std::string::npos) buf.erase(0, std::stoul(head.substr(cl + 16)));
        // Counted before the reply is made, so a test can also wait for requests that are held
        // unanswered.
        requests_.fetch_add(1);
        std::string answer = reply_(head.substr(0, head.find("\r\n")));
        bool close_after = false;
        // The marker itself is not sent: "CLOSEabc" writes "abc" and then ends the connection.
        if (answer.rfind("CLOSE", 0) == 0) {
          close_after = true;
          answer = answer.substr(5);
        }
        if (!answer.empty()) write(fd, answer.data(), answer.size());
        if (close_after) return;
      }
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      char tmp[4096];
      ssize_t n = read(fd, tmp, sizeof(tmp));
      if (n <= 0) return;
      buf.append(tmp, n);
    }
  }

  std::function<std::string(const std::string&)> reply_;
  int listen_;
  uint16_t port_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> requests_{0};
};

// Counts completed requests and lets a test wait for them. The callables point at this object, so
// it must outlive each request it was given to. The count is never reset: a second request on the
// same Waiter needs WaitFor(2).
class Waiter {
 public:
  std::function<void()> Done() {
    return [this] {
      std::lock_guard<std::mutex> l(mu_);
      ++done_;
      // Notified with the lock held, so WaitFor cannot return, and the test cannot destroy this
      // object, before notify_all is done.
      cv_.notify_all();
    };
  }
  bool WaitFor(int n) {
    std::unique_lock<std::mutex> l(mu_);
    // The limit turns a lost callback into a failed assertion instead of a hanging test.
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return done_ >= n; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  int done_ = 0;
};

std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override { ed_ = std::make_shared<thread::EventDriver>(2, "http_client_test"); }
  // The client goes first because its destructor still posts to the driver and deactivates its
  // component there.
  void TearDown() override {
    client_.reset();
    ed_->Shutdown();
  }
  HttpRpc::Ptr Get(const std::string& uri) {
    auto rpc = client_->CreateHttpRpc();
    rpc->request()->uri = uri;
    return rpc;
  }
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<HttpClient> client_;
};

// Ten requests are sent without waiting for answers. The client pairs responses by order, so a
// body that names another path would reveal a slip in the pipeline.
TEST_F(HttpClientTest, PipelinedRequestsOverOneConnection) {
  ScriptedServer server([](const std::string& line) {
    // Cuts the path out of the request line: in "GET /p3 HTTP/1.1" the path starts at 4 and the
    // next space is at 7, which gives "/p3".
    const size_t start = line.find(' ') + 1;
    return Ok("for " + line.substr(start, line.find(' ', start) - start));
  });
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                         HttpClient::Params());
  Waiter waiter;
  std::vector<HttpRpc::Ptr> rpcs;
  for (int i = 0; i < 10; ++i) rpcs.push_back(Get("/p" + std::to_string(i)));
  // One request with a body in the middle checks that the requests after it still start at the
  // right byte.
  rpcs[3]->set_type(HttpRpc::kPost);
  rpcs[3]->request()->body = ZeroCopyBuffer::FromString("payload");
  for (auto& r : rpcs) r->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(10));
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(rpcs[i]->rpc_status(), HttpRpc::kResponseParsed) << i;
    EXPECT_EQ(rpcs[i]->response()->status_code, 200);
    EXPECT_EQ(rpcs[i]->response()->body->ToString(), "for /p" + std::to_string(i));
  }
  EXPECT_EQ(server.connections(), 1);
}

// The old reply has no Content-Length, so its body ends where the connection does, and the close
// must count as the end of a good response and not as an error. The client then has no connection
// and opens one for the next request.
TEST_F(HttpClientTest, BodyUntilCloseAndReconnect) {
  ScriptedServer server([](const std::string& line) -> std::string {
    if (line.find("/old") != std::string::npos) return "CLOSEHTTP/1.0 200 OK\r\n\r\nuntil close";
    return Ok("fresh");
  });
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                         HttpClient::Params());
  Waiter waiter;
  auto old = Get("/old");
  old->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  ASSERT_EQ(old->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(old->response()->body->ToString(), "until close");
  // The next request opens a new connection.
  auto next = Get("/new");
  next->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(2));
  ASSERT_EQ(next->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(next->response()->body->ToString(), "fresh");
  EXPECT_EQ(server.connections(), 2);
}

TEST_F(HttpClientTest, DeadlineAndRefusedConnection) {
  {
    // An empty answer holds the request, so only the deadline can complete it.
    ScriptedServer server([](const std::string&) { return std::string(); });
    client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                           HttpClient::Params());
    Waiter waiter;
    auto slow = Get("/slow");
    slow->SendRequest(waiter.Done(), 20);
    ASSERT_TRUE(waiter.WaitFor(1));
    EXPECT_EQ(slow->rpc_status(), HttpRpc::kTimeout);
    client_.reset();
  }
  // Nothing listens on the port any more.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Binding and closing again yields a port number that was free a moment ago and has no listener.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), ntohs(addr.sin_port),
                                         HttpClient::Params());
  Waiter waiter;
  auto rpc = Get("/x");
  // The default parameters do not retry a failed connect, so the refusal completes the request
  // long before its timeout of 10000.
  rpc->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(rpc->rpc_status(), HttpRpc::kConnectionError);
}

// Records each connection end the client reports; the record outlives the
// client, which may report once more from its destructor.
class Ends {
 public:
  HttpClient::Params Params() {
    HttpClient::Params p;
    p.invoke_terminated_cb_inline = true;
    // Captures the shared state and not this object, so a late report finds it alive.
    p.connection_terminated_cb = [st = st_](HttpClient::TerminateReason::Type reason,
                                            std::shared_ptr<const TcpConnectionHandle> handle) {
      std::lock_guard<std::mutex> l(st->mu);
      st->reasons.push_back(reason);
      st->with_handle.push_back(handle != nullptr);
      st->cv.notify_all();
    };
    return p;
  }
  // Waits for the n-th end; its reason and whether a connection had formed.
  bool Wait(size_t n, HttpClient::TerminateReason::Type* reason, bool* with_handle) {
    std::unique_lock<std::mutex> l(st_->mu);
    if (!st_->cv.wait_for(l, std::chrono::seconds(20),
                          [&] { return st_->reasons.size() >= n; })) {
      return false;
    }
    *reason = st_->reasons[n - 1];
    *with_handle = st_->with_handle[n - 1];
    return true;
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<HttpClient::TerminateReason::Type> reasons;
    std::vector<bool> with_handle;
  };
  std::shared_ptr<State> st_ = std::make_shared<State>();
};

// Returns a blocking socket that is already connected. The listen backlog lets connect succeed
// before the server thread calls accept. The client built around the descriptor takes charge of
// it.
int ConnectTo(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(port);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  return fd;
}

// A client around a connected socket uses it, and once that connection has
// ended it answers every request with a connection error.
TEST_F(HttpClientTest, AroundAConnectedSocketNeverReconnects) {
  ScriptedServer server([](const std::string& line) -> std::string {
    if (line.find("/bye") != std::string::npos) return "CLOSE" + Ok("bye");
    return Ok("hello");
  });
  Ends ends;
  client_ = std::make_shared<HttpClient>(ed_, ConnectTo(server.port()), ends.Params());
  Waiter waiter;
  auto first = Get("/bye");
  first->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  ASSERT_EQ(first->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(first->response()->body->ToString(), "bye");
  HttpClient::TerminateReason::Type reason;
  bool with_handle = false;
  // This reply has a Content-Length, so it can complete before the close is seen. Waiting for the
  // end makes sure that the next request meets a client without a connection.
  ASSERT_TRUE(ends.Wait(1, &reason, &with_handle));
  EXPECT_EQ(reason, HttpClient::TerminateReason::kTerminatedByPeer);
  auto later = Get("/again");
  later->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(2));
  EXPECT_EQ(later->rpc_status(), HttpRpc::kConnectionError);
  EXPECT_EQ(server.connections(), 1);
}

// A socket without a peer is not taken for a connection: the attempt ends at
// once with a system call error and no connection handle.
TEST_F(HttpClientTest, AroundASocketWithoutPeer) {
  Ends ends;
  // The socket was never connected, so getpeername fails in the constructor and the callable
  // queued there ends the attempt.
  client_ = std::make_shared<HttpClient>(ed_, socket(AF_INET, SOCK_STREAM, 0), ends.Params());
  HttpClient::TerminateReason::Type reason;
  // Starts as true so that the check below can only pass if Wait has stored false.
  bool with_handle = true;
  ASSERT_TRUE(ends.Wait(1, &reason, &with_handle));
  EXPECT_EQ(reason, HttpClient::TerminateReason::kSystemCallError);
  EXPECT_FALSE(with_handle);
  Waiter waiter;
  auto rpc = Get("/x");
  rpc->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(rpc->rpc_status(), HttpRpc::kConnectionError);
  client_.reset();
}

// A response that no request awaits ends the connection as a protocol
// error; the next request opens a new one.
TEST_F(HttpClientTest, SpuriousResponseEndsTheConnection) {
  ScriptedServer server([](const std::string& line) -> std::string {
    // Both responses go out in one write. The first completes the request and empties the client's
    // queue, so the second has nothing to match.
    if (line.find("/twice") != std::string::npos) return Ok("one") + Ok("two");
    return Ok("fresh");
  });
  Ends ends;
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                         ends.Params());
  Waiter waiter;
  auto twice = Get("/twice");
  twice->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  ASSERT_EQ(twice->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(twice->response()->body->ToString(), "one");
  HttpClient::TerminateReason::Type reason;
  bool with_handle = false;
  ASSERT_TRUE(ends.Wait(1, &reason, &with_handle));
  EXPECT_EQ(reason, HttpClient::TerminateReason::kProtocolError);
  EXPECT_TRUE(with_handle);
  auto next = Get("/next");
  next->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(2));
  ASSERT_EQ(next->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(next->response()->body->ToString(), "fresh");
  EXPECT_EQ(server.connections(), 2);
  client_.reset();
}

// A connection that carries no request for the idle time is closed.
TEST_F(HttpClientTest, IdleConnectionIsClosed) {
  ScriptedServer server([](const std::string&) { return Ok("x"); });
  Ends ends;
  HttpClient::Params params = ends.Params();
  // Replaces the default of 60 seconds. The idle time counts from the moment the last request
  // leaves the queue, not from the connect.
  params.idle_timeout_msecs = 100;
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(), params);
  Waiter waiter;
  auto rpc = Get("/x");
  rpc->SendRequest(waiter.Done(), 10000);
  ASSERT_TRUE(waiter.WaitFor(1));
  ASSERT_EQ(rpc->rpc_status(), HttpRpc::kResponseParsed);
  HttpClient::TerminateReason::Type reason;
  bool with_handle = false;
  ASSERT_TRUE(ends.Wait(1, &reason, &with_handle));
  EXPECT_EQ(reason, HttpClient::TerminateReason::kIdleTooLong);
  client_.reset();
}

// With retries on connect failure a refused connection keeps the request
// queued until its deadline.
TEST_F(HttpClientTest, RetryOnConnectFailureWaitsForTheDeadline) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  Ends ends;
  HttpClient::Params params = ends.Params();
  params.retry_on_connect_failure = true;
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), ntohs(addr.sin_port),
                                         params);
  Waiter waiter;
  auto rpc = Get("/x");
  // The timeout of 700 leaves room for another attempt after the minimum retry wait, which is 250
  // ms by default. The request is not on the wire, so at its deadline it simply leaves the queue.
  rpc->SendRequest(waiter.Done(), 700);
  ASSERT_TRUE(waiter.WaitFor(1));
  EXPECT_EQ(rpc->rpc_status(), HttpRpc::kTimeout);
  HttpClient::TerminateReason::Type reason;
  bool with_handle = true;
  // A second reported end proves that the client tried again after the first refusal.
  ASSERT_TRUE(ends.Wait(2, &reason, &with_handle)) << "retried after the first refusal";
  EXPECT_EQ(reason, HttpClient::TerminateReason::kConnectionRefused);
  EXPECT_FALSE(with_handle);
  client_.reset();
}

// Requests still in flight when the client goes fail with a connection
// error; their callables were posted before the destructor returned.
TEST_F(HttpClientTest, DestroyedClientFailsItsRequestsInFlight) {
  ScriptedServer server([](const std::string&) { return std::string(); });
  client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                         HttpClient::Params());
  Waiter waiter;
  auto a = Get("/a");
  auto b = Get("/b");
  a->SendRequest(waiter.Done(), 0);
  b->SendRequest(waiter.Done(), 0);
  // Waits up to about 10 seconds, in steps of 5 ms, until the server has read both requests.
  // Before that they might still be queued, and the test would not cover requests in flight.
  for (int i = 0; i < 2000 && server.requests() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(server.requests(), 2);
  client_.reset();
  // The driver is still running here, so it can deliver what the destructor posted.
  ASSERT_TRUE(waiter.WaitFor(2));
  EXPECT_EQ(a->rpc_status(), HttpRpc::kConnectionError);
  EXPECT_EQ(b->rpc_status(), HttpRpc::kConnectionError);
}

// A SOCKS5 proxy of the test's own (no authentication, CONNECT to IPv4
// destinations) that records where it was asked to connect.
class TestSocks5Proxy {
 public:
  TestSocks5Proxy() {
    listen_ = ListenOnLoopback(&port_);
    thread_ = std::thread([this] { Run(); });
  }
  ~TestSocks5Proxy() {
    stop_ = true;
    thread_.join();
    close(listen_);
  }
  uint16_t port() const { return port_; }
  std::vector<uint16_t> connect_ports() {
    std::lock_guard<std::mutex> l(mu_);
    return ports_;
  }

 private:
  // Reads exactly n bytes, since a TCP read may return fewer. An error or the end of the stream
  // gives false.
  static bool Read(int fd, void* buf, size_t n) {
    char* p = static_cast<char*>(buf);
    while (n > 0) {
      ssize_t r = read(fd, p, n);
      if (r <= 0) return false;
      p += r;
      n -= r;
    }
    return true;
  }
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      int fd = accept(listen_, nullptr, nullptr);
      if (fd >= 0) Serve(fd);
      close(fd);
    }
  }
  void Serve(int fd) {
    // The SOCKS5 greeting is the version, a count of methods and the methods themselves. Three
    // bytes fit a client that offers just one; the answer 5, 0 selects no authentication.
    unsigned char hello[3];
    if (!Read(fd, hello, 3) || hello[0] != 5) return;
    write(fd, "\x05\x00", 2);
    // An IPv4 request takes 10 bytes: version, command, a reserved byte and address type, then 4
    // bytes of address and 2 of port. Command 1 is CONNECT and address type 1 is IPv4; others are
    // dropped.
    unsigned char req[10];
    if (!Read(fd, req, 10) || req[1] != 1 || req[3] != 1) return;
    sockaddr_in dst{};
    dst.sin_family = AF_INET;
    // Address and port arrive in network byte order, which is what sockaddr_in holds, so they are
    // copied unchanged. Only the recorded port is converted.
    memcpy(&dst.sin_addr, req + 4, 4);
    memcpy(&dst.sin_port, req + 8, 2);
    {
      std::lock_guard<std::mutex> l(mu_);
      ports_.push_back(ntohs(dst.sin_port));
    }
    int out = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(out, reinterpret_cast<sockaddr*>(&dst), sizeof(dst)) != 0) {
      // Reply code 5 reports a refused connection. The length is passed explicitly because the
      // literal contains zero bytes.
      write(fd, "\x05\x05\x00\x01\x00\x00\x00\x00\x00\x00", 10);
      close(out);
      return;
    }
    write(fd, "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
    char buf[4096];
    while (!stop_) {
      pollfd q[2] = {{fd, POLLIN, 0}, {out, POLLIN, 0}};
      if (poll(q, 2, 10) <= 0) continue;
      ssize_t n = 0;
      // A non-zero revents can also mean a hang-up or an error. The read then returns zero or less
      // once the data is used up, which ends the relay.
      if (q[0].revents) {
        if ((n = read(fd, buf, sizeof(buf))) <= 0 || write(out, buf, n) != n) break;
      }
      if (q[1].revents) {
        if ((n = read(out, buf, sizeof(buf))) <= 0 || write(fd, buf, n) != n) break;
      }
    }
    close(out);
  }

  int listen_;
  uint16_t port_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::vector<uint16_t> ports_;
};

// Goes through three settings in turn: the flag alone, the flag with the TLS hook but no factory,
// and the flag with both. The connection counts build up across the phases, so their order
// matters.
TEST_F(HttpClientTest, InternodeRequestsGoThroughTheSocksProxy) {
  ScriptedServer server([](const std::string&) { return Ok("via proxy"); });
  TestSocks5Proxy proxy;
  FLAGS_http_client_internode_socks_proxy_endpoint = "127.0.0.1:" + std::to_string(proxy.port());
  // Builds a new client each time, because the proxy flag, the hook and the factory are consulted
  // in the constructor. The returned record stays readable after the client is gone.
  auto fetch = [&] {
    client_ = std::make_shared<HttpClient>(ed_, Ip6Address("127.0.0.1"), server.port(),
                                           HttpClient::Params());
    Waiter waiter;
    auto rpc = Get("/x");
    rpc->SendRequest(waiter.Done(), 10000);
    EXPECT_TRUE(waiter.WaitFor(1));
    client_.reset();
    return rpc;
  };
  // Without service identity the proxy setting does not apply.
  EXPECT_EQ(fetch()->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_TRUE(proxy.connect_ports().empty());

  // Answers yes for port 0, the value that MaybeSocksify asks about.
  TlsTransportHooks::InstallShouldOverride([](uint16_t port) { return port == 0; });
  // No factory linked: nothing goes around the proxy.
  EXPECT_EQ(fetch()->rpc_status(), HttpRpc::kConnectionError);
  EXPECT_EQ(server.connections(), 1);

  Socks5SocksifyFactory::Install();
  auto rpc = fetch();
  ASSERT_EQ(rpc->rpc_status(), HttpRpc::kResponseParsed);
  EXPECT_EQ(rpc->response()->body->ToString(), "via proxy");
  // The proxy saw one request, for the server's real port. The server's count rises from 1 to 2
  // because the proxy connects to it on the client's behalf.
  EXPECT_EQ(proxy.connect_ports(), std::vector<uint16_t>{server.port()});
  EXPECT_EQ(server.connections(), 2);

  // The hook, the factory pointer and the flag belong to the whole process, so they are put back
  // for tests that run after this one.
  TlsTransportHooks::InstallShouldOverride(nullptr);
  {
    thread::ScopedSpinLocker l(socksify_factory_sl());
    socksify_factory_singleton = nullptr;
  }
  FLAGS_http_client_internode_socks_proxy_endpoint = "";
}

}  // namespace
}  // namespace tarvex::net
