// The process-wide connection budget: its size from RLIMIT_NOFILE and the
// reserve, and the listeners that keep to it (the shared port and the HTTP
// server), with all but a few slots held by the test.
#include "open_util/net/connection_budget.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/net/connection_multiplexer.h"
#include "open_util/net/http_server.h"
#include "open_util/net/sunrpc_server.h"

DECLARE_int32(tcp_server_descriptor_reserve);

namespace tarvex::net {
namespace {

// The soft RLIMIT_NOFILE set to `soft` while it lives.
class ScopedSoftLimit {
 public:
  explicit ScopedSoftLimit(rlim_t soft) {
    getrlimit(RLIMIT_NOFILE, &saved_);
    struct rlimit rl = saved_;
    rl.rlim_cur = soft;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &rl), 0);
  }
  ~ScopedSoftLimit() { setrlimit(RLIMIT_NOFILE, &saved_); }

 private:
  struct rlimit saved_ {};
};

// Every slot but `left` taken by the test while it lives.
class ScopedBudgetUse {
 public:
  explicit ScopedBudgetUse(int64_t left) {
    while (ConnectionBudget::Limit() - ConnectionBudget::InUse() > left) {
      held_.push_back(ConnectionBudget::Take());
      if (!held_.back()) break;
    }
  }
  void Release() { held_.clear(); }

 private:
  std::vector<ConnectionBudget::Slot> held_;
};

TEST(ConnectionBudgetTest, SizeIsTheSoftLimitLessTheReserve) {
  gflags::FlagSaver saver;
  ScopedSoftLimit limit(400);
  struct Row {
    int32_t reserve;
    int64_t slots;
  } rows[] = {{100, 300}, {0, 400}, {200, 200}, {350, 200}, {-5, 400}};
  for (const Row& row : rows) {
    FLAGS_tcp_server_descriptor_reserve = row.reserve;
    EXPECT_EQ(ConnectionBudget::Limit(), row.slots) << row.reserve;
  }
  FLAGS_tcp_server_descriptor_reserve = 100;
  EXPECT_EQ(ConnectionBudget::Describe(),
            "300 connections (descriptor limit 400 less a reserve of 100)");
}

TEST(ConnectionBudgetTest, SlotsAreTakenUpToTheLimitAndGiveBack) {
  gflags::FlagSaver saver;
  ScopedSoftLimit limit(100);
  FLAGS_tcp_server_descriptor_reserve = 90;  // at most half: 50 slots
  ASSERT_EQ(ConnectionBudget::InUse(), 0);
  std::vector<ConnectionBudget::Slot> slots;
  for (int i = 0; i < 50; ++i) {
    slots.push_back(ConnectionBudget::Take());
    ASSERT_TRUE(slots.back()) << i;
  }
  EXPECT_FALSE(ConnectionBudget::Take());
  EXPECT_EQ(ConnectionBudget::InUse(), 50);
  // A moved slot is held once; releasing twice gives back one.
  ConnectionBudget::Slot moved = std::move(slots.back());
  slots.pop_back();
  EXPECT_EQ(ConnectionBudget::InUse(), 50);
  moved.Release();
  moved.Release();
  EXPECT_EQ(ConnectionBudget::InUse(), 49);
  EXPECT_TRUE(ConnectionBudget::Take());  // taken and given back at once
  ConnectionBudget::Slot again = ConnectionBudget::Take();
  EXPECT_TRUE(again);
  // A lower limit counts at the next take.
  ScopedSoftLimit lower(60);
  again = ConnectionBudget::Slot();
  EXPECT_FALSE(ConnectionBudget::Take());
  slots.clear();
  EXPECT_EQ(ConnectionBudget::InUse(), 0);
}

int Connect(uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  return fd;
}

// What the server sends before it closes or 5 s pass: "" when it closed at
// once without an answer.
std::string Exchange(int fd, const std::string& request) {
  if (!request.empty()) {
    EXPECT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(request.size()));
  }
  std::string got;
  char buf[4096];
  while (got.find("\r\n\r\n") == std::string::npos || got.find("hi") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) != 1) break;
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got;
}

// True when the server closed the connection within 5 s.
bool ClosedByServer(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 5000) != 1) return false;
  char c;
  return read(fd, &c, 1) <= 0;
}

constexpr char kRequest[] = "GET /hello HTTP/1.1\r\nHost: x\r\n\r\n";

class ListenersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ed_ = std::make_shared<thread::EventDriver>(4, "budget_test");
    HttpServer::Params params;
    params.listen_on_any_port = true;
    http_ = std::make_shared<HttpServer>(ed_, 0, 1, params);
    http_->RegisterHandler("/hello", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "hi");
    }, "hello");
    sunrpc_ = std::make_shared<SunRpcServer>(ed_, 0, 1, SunRpcServer::Params());
  }
  void TearDown() override {
    for (int fd : fds_) close(fd);
    mux_.reset();
    http_.reset();
    sunrpc_.reset();
    ed_->Shutdown();
    EXPECT_EQ(ConnectionBudget::InUse(), 0);
  }
  int Open(uint16_t port) {
    fds_.push_back(Connect(port));
    return fds_.back();
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<HttpServer> http_;
  std::shared_ptr<SunRpcServer> sunrpc_;
  std::unique_ptr<ConnectionMultiplexer> mux_;
  std::vector<int> fds_;
};

TEST_F(ListenersTest, HttpServerMakesRoomFromIdleConnectionsOnly) {
  http_->StartListening();
  ScopedBudgetUse use(/*left=*/2);
  // Two connections with a request under way hold the last slots: a third
  // is closed at once, and they are still served.
  const int a = Open(http_->port());
  const int b = Open(http_->port());
  ASSERT_EQ(send(a, "GET /hel", 8, MSG_NOSIGNAL), 8);
  ASSERT_EQ(send(b, "GET /hel", 8, MSG_NOSIGNAL), 8);
  EXPECT_TRUE(ClosedByServer(Open(http_->port())));
  EXPECT_NE(Exchange(a, "lo HTTP/1.1\r\nHost: x\r\n\r\n").find("hi"), std::string::npos);
  EXPECT_NE(Exchange(b, "lo HTTP/1.1\r\nHost: x\r\n\r\n").find("hi"), std::string::npos);
  // Answered, they are idle: a new connection takes the place of the one
  // idle longest.
  const int c = Open(http_->port());
  EXPECT_TRUE(ClosedByServer(a));
  EXPECT_NE(Exchange(c, kRequest).find("hi"), std::string::npos);
  EXPECT_NE(Exchange(b, kRequest).find("hi"), std::string::npos);
  // Slots given back: new connections are served beside them.
  use.Release();
  EXPECT_NE(Exchange(Open(http_->port()), kRequest).find("hi"), std::string::npos);
  EXPECT_NE(Exchange(c, kRequest).find("hi"), std::string::npos);
}

TEST_F(ListenersTest, SharedPortMakesRoomByClosingTheOldestSilentConnection) {
  mux_ = std::make_unique<ConnectionMultiplexer>(ed_, 0, http_, sunrpc_);
  ScopedBudgetUse use(/*left=*/3);
  // Three silent peers hold the last slots; each new connection closes the
  // one that waited longest, and its request is served.
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) silent.push_back(Open(mux_->port()));
  for (int i = 0; i < 2; ++i) {
    const int fd = Open(mux_->port());
    EXPECT_TRUE(ClosedByServer(silent[i])) << i;
    EXPECT_NE(Exchange(fd, kRequest).find("hi"), std::string::npos) << i;
  }
  // The served connections keep their slots (handed from the shared port
  // to the HTTP server): with the last silent one gone too, a fourth peer
  // finds no room and is closed.
  const int last = Open(mux_->port());
  EXPECT_TRUE(ClosedByServer(silent[2]));
  EXPECT_NE(Exchange(last, kRequest).find("hi"), std::string::npos);
  EXPECT_TRUE(ClosedByServer(Open(mux_->port())));
  EXPECT_EQ(ConnectionBudget::InUse(), ConnectionBudget::Limit());
}

}  // namespace
}  // namespace tarvex::net
