#include "util/utils/http_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "configs/cluster_config.pb.h"
#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/node_paths.h"

namespace util::utils {
namespace {

int Listen(int* port) {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(s, 16);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  *port = ntohs(a.sin_port);
  return s;
}

bool ReadN(int fd, void* p, size_t n) {
  auto* c = static_cast<char*>(p);
  while (n) {
    ssize_t r = read(fd, c, n);
    if (r <= 0) return false;
    c += r;
    n -= r;
  }
  return true;
}

// {"a":1} compressed with gzip.
const std::string kGzipA("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xab\x56\x4a\x54\xb2\x32\xac\x05\x00\xaf\xac\x1b\x56\x07\x00"
                         "\x00\x00",
                         27);

// A loopback HTTP server: GET /s/<code> answers with that status and the
// body {"a":1}, GET /gz with that body compressed (Content-Encoding gzip);
// every request line and header block is recorded.
class HttpServer {
 public:
  HttpServer() {
    fd_ = Listen(&port_);
    t_ = std::thread([this] { Loop(); });
  }
  ~HttpServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    t_.join();
  }
  int port() const { return port_; }
  std::string last() {
    std::lock_guard<std::mutex> l(mu_);
    return last_;
  }

 private:
  void Loop() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string req;
      char buf[4096];
      while (req.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        req.append(buf, n);
      }
      {
        std::lock_guard<std::mutex> l(mu_);
        last_ = req;
      }
      int code = 200;
      auto at = req.find("/s/");
      if (at != std::string::npos) code = std::atoi(req.c_str() + at + 3);
      const bool gzip = req.rfind("GET /gz ", 0) == 0;
      std::string body = code == 204 ? "" : gzip ? kGzipA : "{\"a\":1}";
      std::string reason = code == 201 ? "Created" : code == 202 ? "Accepted" : code == 204 ? "No Content" : code == 404 ? "Not Found" : "OK";
      std::string resp = "HTTP/1.1 " + std::to_string(code) + " " + reason + "\r\nContent-Length: " +
                         std::to_string(body.size()) + (gzip ? "\r\nContent-Encoding: gzip" : "") +
                         "\r\nConnection: close\r\n\r\n" + body;
      (void)!write(c, resp.data(), resp.size());
      close(c);
    }
  }
  int fd_, port_;
  std::atomic<bool> stop_{false};
  std::thread t_;
  std::mutex mu_;
  std::string last_;
};

// A loopback SOCKS5 proxy without authentication that records the
// destinations it is asked for and relays the bytes.
class Socks5Proxy {
 public:
  Socks5Proxy() {
    fd_ = Listen(&port_);
    t_ = std::thread([this] { Loop(); });
  }
  ~Socks5Proxy() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    t_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> targets() {
    std::lock_guard<std::mutex> l(mu_);
    return targets_;
  }

 private:
  void Loop() {
    for (;;) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      Serve(c);
      close(c);
    }
  }
  void Serve(int c) {
    uint8_t hello[2];
    if (!ReadN(c, hello, 2) || hello[0] != 5) return;
    std::vector<uint8_t> methods(hello[1]);
    if (!ReadN(c, methods.data(), methods.size())) return;
    uint8_t choose[2] = {5, 0};
    (void)!write(c, choose, 2);
    uint8_t head[4];
    if (!ReadN(c, head, 4) || head[1] != 1) return;
    std::string host;
    if (head[3] == 1) {
      uint8_t a[4];
      ReadN(c, a, 4);
      char t[32];
      snprintf(t, sizeof t, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
      host = t;
    } else if (head[3] == 3) {
      uint8_t n;
      ReadN(c, &n, 1);
      host.resize(n);
      ReadN(c, host.data(), n);
    } else {
      return;
    }
    uint8_t pb[2];
    ReadN(c, pb, 2);
    int port = pb[0] << 8 | pb[1];
    {
      std::lock_guard<std::mutex> l(mu_);
      targets_.push_back(host + ":" + std::to_string(port));
    }
    int up = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, host == "localhost" ? "127.0.0.1" : host.c_str(), &a.sin_addr);
    uint8_t reply[10] = {5, 0, 0, 1, 0, 0, 0, 0, 0, 0};
    if (connect(up, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) reply[1] = 5;
    (void)!write(c, reply, sizeof reply);
    if (reply[1] == 0) {
      pollfd p[2] = {{c, POLLIN, 0}, {up, POLLIN, 0}};
      char buf[4096];
      for (bool open = true; open;) {
        if (poll(p, 2, 2000) <= 0) break;
        for (int i = 0; i < 2; ++i) {
          if (!(p[i].revents & (POLLIN | POLLHUP))) continue;
          ssize_t n = read(p[i].fd, buf, sizeof buf);
          if (n <= 0 || write(p[1 - i].fd, buf, n) != n) open = false;
        }
      }
    }
    close(up);
  }
  int fd_, port_;
  std::thread t_;
  std::mutex mu_;
  std::vector<std::string> targets_;
};

class HttpUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    Set("logtostderr", "true");
    saved_ = Paths();
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("httputil");
    dir_ = tmp_dir_->path();
    Paths().cached_cluster_config = dir_ + "/cached_cluster_config.protobin";
    Paths().node_id_file = dir_ + "/node_id.json";
    Paths().service_identity_file = dir_ + "/service_identity.json";
  }
  void TearDown() override {
    Paths() = saved_;
    Set("socks_redirect_in_test_mode", "false");
    Set("use_socks_proxy", "true");
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  static void Set(const std::string& n, const std::string& v) {
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(n, v, &err)) << err;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  NodePaths saved_;
};

std::function<Error(const std::string&)> JsonInto(nlohmann::json* out) {
  return [out](const std::string& body) {
    *out = nlohmann::json::parse(body, nullptr, false);
    return out->is_discarded() ? Error::New("invalid character") : Error();
  };
}

TEST_F(HttpUtilTest, JsonCallsAndStatuses) {
  HttpServer server;
  HttpClient client;
  nlohmann::json out;
  auto decode = JsonInto(&out);
  std::string base = "http://127.0.0.1:" + std::to_string(server.port());
  HttpRequest ok{"GET", base + "/s/200", {{"Accept", "text/plain"}}, ""};
  EXPECT_FALSE(MakeHttpJsonDoCall(&client, &ok, &decode));
  EXPECT_EQ(out["a"], 1);
  EXPECT_NE(server.last().find("Accept: text/plain\r\nAccept: application/json\r\n"), std::string::npos)
      << server.last();
  HttpRequest accepted{"GET", base + "/s/202", {}, ""};
  EXPECT_FALSE(MakeHttpJsonDoCall(&client, &accepted, &decode));

  HttpRequest created{"POST", base + "/s/201", {}, "{}"};
  HttpBaseError e = MakeHttpJsonDoCall(&client, &created, &decode);
  EXPECT_EQ(e.Error(), "[201 Created] {\"a\":1}");
  EXPECT_EQ(e.HttpStatusCode(), 201);
  EXPECT_EQ(e.Body(), "{\"a\":1}");

  auto [resp, err] = client.Do({"GET", base + "/s/204", {}, ""});
  ASSERT_FALSE(err);
  EXPECT_TRUE(ParseResponseBytes(&resp).second);
  EXPECT_TRUE(ParseResponseBytes(&resp, false).second);
  EXPECT_FALSE(ParseResponseBytes(&resp, true).second);

  EXPECT_EQ(MakeHttpJsonDoCall(&client, nullptr, &decode).Error(), "Nil request parameter passed as the parameter");
  HttpRequest r{"GET", base + "/x", {}, ""};
  EXPECT_EQ(MakeHttpJsonDoCall(nullptr, &r, &decode).Error(),
            "Nil client argument passed for the GET request to the URL " + base + "/x");
  EXPECT_EQ(MakeHttpJsonDoCall(&client, &r, nullptr).Error(),
            "Nil result argument passed for the GET request to the URL " + base + "/x");
  std::function<Error(const std::string&)> bad = [](const std::string&) { return Error::New("boom"); };
  EXPECT_EQ(MakeHttpJsonDoCall(&client, &r, &bad).Error(),
            "Unmarshaling error for the GET request to the URL " + base + "/x: boom");
}

TEST_F(HttpUtilTest, TransportErrors) {
  int port;
  int quiet = Listen(&port);  // accepts connections, never answers
  HttpClient client;
  client.timeout = std::chrono::milliseconds(100);
  auto [r1, timeout_err] = client.Do({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
  HttpBaseError t = ConvertNetErrToBaseErr(timeout_err);
  EXPECT_TRUE(t.IsTimeoutError());
  EXPECT_FALSE(t.IsConnectionError());
  EXPECT_TRUE(t.Timedout());
  close(quiet);

  auto [r2, refused] = client.Do({"GET", "http://127.0.0.1:" + std::to_string(port) + "/", {}, ""});
  HttpBaseError c = ConvertNetErrToBaseErr(refused);
  EXPECT_FALSE(c.IsTimeoutError());
  EXPECT_TRUE(c.IsConnectionError());
  EXPECT_TRUE(c.Timedout());
  // The operation, a blank, the URL, ": " and the transport's own text.
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  const std::string inner = refused.Message().substr(refused.Message().find("\": ") + 3);
  EXPECT_EQ(c.Error(), "Get " + url + ": " + inner);
  HttpBaseError plain = ConvertNetErrToBaseErr(Error::New("other"));
  EXPECT_EQ(plain.Error(), "other");
  EXPECT_FALSE(plain.IsConnectionError());
  EXPECT_EXIT(ConvertNetErrToBaseErr(Error()), ::testing::ExitedWithCode(255), "err is nil");
}

TEST_F(HttpUtilTest, ThroughSocks5Proxy) {
  HttpServer server;
  Socks5Proxy proxy;
  auto client = Socks5TimeoutClient("127.0.0.1", proxy.port(), std::chrono::milliseconds(2000));
  ASSERT_NE(client, nullptr);
  nlohmann::json out;
  auto decode = JsonInto(&out);
  HttpRequest req{"GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/s/200", {}, ""};
  EXPECT_FALSE(MakeHttpJsonDoCall(client.get(), &req, &decode));
  EXPECT_EQ(out["a"], 1);
  const std::string target = "127.0.0.1:" + std::to_string(server.port());
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{target}));
  EXPECT_EQ(Socks5TimeoutClient("", 1, std::chrono::milliseconds(1)), nullptr);

  // A proxy chosen per request; its chooser's error fails the call.
  HttpClient chosen;
  const std::string proxy_url = "socks5://127.0.0.1:" + std::to_string(proxy.port());
  chosen.proxy_func = [&](const HttpRequest* r) -> Result<std::optional<std::string>> {
    if (r->url.find("/s/404") != std::string::npos) return {std::nullopt, Error::New("no proxy for you")};
    return {r->url.find("/s/202") != std::string::npos ? std::optional<std::string>(proxy_url) : std::nullopt,
            Error()};
  };
  const std::string base = "http://" + target;
  EXPECT_EQ(chosen.Do({"GET", base + "/s/202", {}, ""}).first.status_code, 202);
  EXPECT_EQ(chosen.Do({"GET", base + "/s/200", {}, ""}).first.status_code, 200);
  EXPECT_EQ(proxy.targets(), (std::vector<std::string>{target, target}));
  auto [r404, perr] = chosen.Do({"GET", base + "/s/404", {}, ""});
  ASSERT_TRUE(perr);
  EXPECT_EQ(perr.Message(), "Get \"" + base + "/s/404\": no proxy for you");
  EXPECT_TRUE(ConvertNetErrToBaseErr(perr).IsConnectionError());

  // Without a proxy of its own the client ignores the environment's.
  setenv("http_proxy", proxy_url.c_str(), 1);
  setenv("ALL_PROXY", proxy_url.c_str(), 1);
  HttpClient direct;
  EXPECT_EQ(direct.Do({"GET", base + "/s/200", {}, ""}).first.status_code, 200);
  unsetenv("http_proxy");
  unsetenv("ALL_PROXY");
  EXPECT_EQ(proxy.targets().size(), 2u);

  auto dial = TimeoutDialer(std::chrono::milliseconds(500));
  auto [fd, derr] = dial("tcp", "127.0.0.1:" + std::to_string(server.port()));
  ASSERT_FALSE(derr) << derr.Message();
  close(fd);
  EXPECT_TRUE(dial("tcp", "127.0.0.1").second);
}

// The calls go out through util/net's one client: its request head (Go's
// User-Agent, gzip asked for) and its decompression show on the wire, and
// the settings it gets are this client's, not its own defaults.
TEST_F(HttpUtilTest, SendsThroughTheOneClient) {
  HttpServer server;
  HttpClient client;
  nlohmann::json out;
  auto decode = JsonInto(&out);
  HttpRequest req{"GET", "http://127.0.0.1:" + std::to_string(server.port()) + "/gz", {}, ""};
  HttpBaseError e = MakeHttpJsonDoCall(&client, &req, &decode);
  EXPECT_FALSE(e) << e.Error();
  EXPECT_EQ(out["a"], 1);
  EXPECT_NE(server.last().find("\r\nUser-Agent: Go-http-client/1.1\r\n"), std::string::npos) << server.last();
  EXPECT_NE(server.last().find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << server.last();

  auto o = client.NetOptions();
  EXPECT_FALSE(o.skip_verify_cert);
  EXPECT_EQ(o.response_header_timeout.count(), 0);
  EXPECT_EQ(o.connect_timeout.count(), 0);
  client.insecure_skip_verify = true;
  client.ca_file = "/ca.pem";
  client.connect_timeout = std::chrono::milliseconds(7);
  client.response_header_timeout = std::chrono::milliseconds(9);
  o = client.NetOptions();
  EXPECT_TRUE(o.skip_verify_cert);
  EXPECT_EQ(o.ca_file, "/ca.pem");
  EXPECT_EQ(o.connect_timeout.count(), 7);
  EXPECT_EQ(o.response_header_timeout.count(), 9);
}

// Accepts one connection, reads the request head, writes `reply` and keeps
// the connection open until destroyed.
class OneReplyServer {
 public:
  explicit OneReplyServer(std::string reply) : reply_(std::move(reply)) {
    fd_ = Listen(&port_);
    t_ = std::thread([this] {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(c, buf, sizeof buf);
        if (n <= 0) break;
        head.append(buf, n);
      }
      (void)!write(c, reply_.data(), reply_.size());
      while (!stop_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      close(c);
    });
  }
  ~OneReplyServer() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    t_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  std::string reply_;
  int fd_, port_;
  std::atomic<bool> stop_{false};
  std::thread t_;
};

// The whole-call limit running out after the headers came is a reply whose
// body could not be read; before them it is a time-out of the call.
TEST_F(HttpUtilTest, WholeCallLimitAfterTheHeadersFailsTheRead) {
  OneReplyServer server("HTTP/1.1 200\r\nContent-Length: 100\r\n\r\n{\"a\":");
  HttpClient client;
  client.timeout = std::chrono::milliseconds(300);
  auto [resp, err] = client.Do({"GET", server.Url(), {}, ""});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(resp.status_code, 200);
  EXPECT_EQ(resp.status, "200 OK");
  EXPECT_TRUE(resp.read_failed);
  auto [body, perr] = ParseResponseBytes(&resp);
  EXPECT_EQ(perr.Error(), "context deadline exceeded (Client.Timeout or context cancellation while reading body)");
  EXPECT_TRUE(perr.Timedout());
  EXPECT_EQ(perr.HttpStatusCode(), 0);

  OneReplyServer silent("");
  auto [r2, terr] = client.Do({"POST", silent.Url(), {}, "{}"});
  ASSERT_TRUE(terr);
  EXPECT_EQ(terr.Message(),
            "Post \"" + silent.Url() + "\": context deadline exceeded (Client.Timeout exceeded while awaiting headers)");
  EXPECT_TRUE(ConvertNetErrToBaseErr(terr).IsTimeoutError());
}

// A loopback listener whose accept queue is full, so that the next
// handshake to it is dropped and its connect hangs.
class HangingListener {
 public:
  HangingListener() {
    s_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s_, 0), 0);
    socklen_t len = sizeof a;
    getsockname(s_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    for (int i = 0; i < 3; ++i) {
      int f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
      connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
      fillers_.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~HangingListener() {
    for (int f : fillers_) close(f);
    close(s_);
  }
  int port() const { return port_; }

 private:
  int s_ = -1;
  int port_ = 0;
  std::vector<int> fillers_;
};

// A listener whose accept queue is full drops the next handshake: only the
// connect limit ends the call.
TEST_F(HttpUtilTest, ConnectLimitEndsAHangingConnect) {
  HangingListener listener;
  const int port = listener.port();
  HttpClient client;
  client.connect_timeout = std::chrono::milliseconds(300);
  client.timeout = std::chrono::seconds(20);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  auto start = std::chrono::steady_clock::now();
  auto [resp, err] = client.Do({"GET", url, {}, ""});
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Get \"" + url + "\": dial tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout");
  EXPECT_TRUE(ConvertNetErrToBaseErr(err).IsTimeoutError());
  EXPECT_LT(took, std::chrono::seconds(5));
}

// A signal during the dialer's connect wait neither passes for a connection
// nor ends the wait before its limit.
TEST_F(HttpUtilTest, DialerWaitsOutSignalsDuringAConnect) {
  HangingListener listener;
  const int port = listener.port();
  struct sigaction act {}, old {};
  act.sa_handler = [](int) {};
  sigemptyset(&act.sa_mask);
  ASSERT_EQ(sigaction(SIGALRM, &act, &old), 0);  // no SA_RESTART: poll sees EINTR
  itimerval every{{0, 20000}, {0, 20000}}, off{};
  ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
  auto dial = TimeoutDialer(std::chrono::milliseconds(400));
  const auto start = std::chrono::steady_clock::now();
  auto [fd, err] = dial("tcp", "127.0.0.1:" + std::to_string(port));
  const auto took = std::chrono::steady_clock::now() - start;
  setitimer(ITIMER_REAL, &off, nullptr);
  sigaction(SIGALRM, &old, nullptr);
  if (fd >= 0) close(fd);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "dial tcp 127.0.0.1:" + std::to_string(port) + ": i/o timeout");
  EXPECT_GE(took, std::chrono::milliseconds(390));
}

// The cached cluster configuration as the real message writes it.
std::string ConfigBytes(const std::vector<std::pair<int64_t, std::string>>& nodes) {
  tarvex::configs::ClusterConfigProto c;
  c.set_cluster_id(1);
  c.set_cluster_incarnation_id(1);
  for (const auto& [id, ip] : nodes) {
    auto* n = c.add_node_vec();
    n->set_id(id);
    n->set_node_incarnation_id(1);
    if (!ip.empty()) n->set_ip(ip);
  }
  return c.SerializeAsString();
}

TEST_F(HttpUtilTest, SocksRedirectDecision) {
  std::ofstream(Paths().cached_cluster_config)
      << ConfigBytes({{1, "10.0.0.1"}, {2, "10.0.0.2"}, {3, "2001:DB8:0::3"}, {4, ""}});
  std::ofstream(Paths().node_id_file) << "{\"id\": 1, \"other\": true}";
  struct Case {
    std::string url;
    bool want;
  } cases[] = {
      {"http://10.0.0.2:8080/healthz", true},
      {"http://10.0.0.2/healthz", false},  // no port
      {"http://10.0.0.1:8080/", false},    // own node
      {"http://127.0.0.1:8080/", false},
      {"http://localhost:8080/", false},
      {"http://[::1]:8080/", false},
      {"http://node2:8080/", false},
      {"http://[2001:db8::3]:80/", true},
      {"http://[2001:DB8::3]:80/", false},  // non-canonical URL host
      {"http://10.0.0.9:80/", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SocksRedirectNeeded(&c.url), c.want) << c.url;
  EXPECT_FALSE(SocksRedirectNeeded(nullptr));

  HttpRequest peer{"GET", "http://10.0.0.2:8080/healthz", {}, ""};
  EXPECT_EQ(SocksProxyDecider(&peer).first, std::nullopt) << "service identity file missing";
  std::ofstream(Paths().service_identity_file) << "{\"globalEnabled\": true}";
  EXPECT_EQ(SocksProxyDecider(&peer).first, std::optional<std::string>("socks5://localhost:29997"));
  Set("use_socks_proxy", "false");
  EXPECT_EQ(SocksProxyDecider(&peer).first, std::nullopt);
  Set("use_socks_proxy", "true");
  std::ofstream(Paths().service_identity_file) << "not json";
  EXPECT_TRUE(IsServiceIdentityEnabled()) << "secure by default";

  std::remove(Paths().cached_cluster_config.c_str());
  EXPECT_FALSE(SocksRedirectNeeded(&peer.url));
  Set("socks_redirect_in_test_mode", "true");
  EXPECT_TRUE(SocksRedirectNeeded(&peer.url));
  std::string local = "http://127.0.0.1:1/";
  EXPECT_FALSE(SocksRedirectNeeded(&local));
}

// The lines of the redirect decision are their parts joined by blanks.
TEST_F(HttpUtilTest, RedirectLinesJoinTheirPartsWithBlanks) {
  std::ofstream(Paths().cached_cluster_config) << ConfigBytes({{1, "10.0.0.1"}, {2, "10.0.0.2"}});
  std::ofstream(Paths().node_id_file) << "{\"id\": 1}";
  std::ofstream(Paths().service_identity_file) << "{\"globalEnabled\": true}";
  Set("v", "2");
  HttpRequest peer{"GET", "http://10.0.0.2:8080/healthz", {}, ""};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(SocksProxyDecider(&peer).first, std::optional<std::string>("socks5://localhost:29997"));
  std::remove(Paths().node_id_file.c_str());
  EXPECT_FALSE(SocksRedirectNeeded(&peer.url));
  std::remove(Paths().cached_cluster_config.c_str());
  EXPECT_FALSE(SocksRedirectNeeded(&peer.url));
  std::string out = ::testing::internal::GetCapturedStderr();
  Set("v", "0");
  for (const char* want : {"] Host :  10.0.0.2:8080\n", "] Node Id :  1\n",
                           "] Redirecting to Socks addr :  socks5://localhost:29997  for url :  "
                           "http://10.0.0.2:8080/healthz\n",
                           "] Unable to read node Id from cluster config proto:  ", "] Unable to get cluster config:  "})
    EXPECT_NE(out.find(want), std::string::npos) << want << " in " << out;
}

TEST_F(HttpUtilTest, HostAndUrlTexts) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"10.0.0.1", "10.0.0.1"}, {"fe80::1", "[fe80::1]"}, {"::ffff:10.0.0.1", "[::ffff:10.0.0.1]"}, {"node-1", "node-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrepareIpForUrlFormatting(c.in), c.want);
  EXPECT_EQ(FormatUrl("http://%s:%d/healthz", std::string("fe80::1"), 8080), "http://[fe80::1]:8080/healthz");
  EXPECT_EQ(FormatUrl("http://", std::string("10.0.0.1"), 1, 2), "http://10.0.0.11 2");
}

// A peer that accepts and reads but never answers: the wait for the
// headers ends the call as a time-out; without that limit the whole-call
// limit ends it.
TEST(HttpClientHeaderWait, SilentPeerEndsCall) {
  int port = 0;
  int s = Listen(&port);
  std::atomic<bool> stop{false};
  std::thread peer([&] {
    int c = accept(s, nullptr, nullptr);
    char buf[1024];
    while (!stop && c >= 0) {
      pollfd p{c, POLLIN, 0};
      if (poll(&p, 1, 50) > 0 && read(c, buf, sizeof buf) <= 0) break;
    }
    if (c >= 0) close(c);
  });
  HttpClient client;
  client.response_header_timeout = std::chrono::milliseconds(300);
  client.timeout = std::chrono::seconds(20);
  HttpRequest req;
  req.url = "http://127.0.0.1:" + std::to_string(port) + "/initializedz";
  auto start = std::chrono::steady_clock::now();
  auto [resp, err] = client.Do(req);
  auto took = std::chrono::steady_clock::now() - start;
  stop = true;
  peer.join();
  close(s);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "Get \"" + req.url + "\": net/http: timeout awaiting response headers");
  EXPECT_TRUE(ConvertNetErrToBaseErr(err).IsTimeoutError());
  EXPECT_GE(took, std::chrono::milliseconds(300));
  EXPECT_LT(took, std::chrono::seconds(10));
}

}  // namespace
}  // namespace util::utils
