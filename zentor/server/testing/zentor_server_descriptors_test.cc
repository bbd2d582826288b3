// zentor_server with a low descriptor limit (RLIMIT_NOFILE 512, lowered by
// prlimit in the forked child before it runs the program) under more
// loopback connections than its connection budget (512 less a reserve of
// half): idle connections, then half-sent HTTP requests. It refuses or
// closes the excess, keeps its descriptors below the limit, serves again
// once the peers are gone, and stops cleanly: no abort.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/qa/test_port_allocator.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"
#include "zentor/server/testing/server_process.h"

namespace tarvex::zentor::server::testing {
namespace {

constexpr int kLimit = 512;
constexpr int kBudget = kLimit / 2;  // the reserve (256 by default) is capped at half

int Connect(uint16_t port) {
  const int fd = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in6 addr{};
  addr.sin6_family = AF_INET6;
  addr.sin6_addr = in6addr_loopback;
  addr.sin6_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Connections the server has closed (readable at end of file or reset).
int ClosedByServer(const std::vector<int>& fds) {
  int closed = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) != 1) continue;
    char c;
    if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) <= 0) ++closed;
  }
  return closed;
}

int OpenDescriptors(pid_t pid) {
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
  if (!dir) return -1;
  int n = 0;
  while (struct dirent* e = readdir(dir)) n += e->d_name[0] != '.';
  closedir(dir);
  return n;
}

// One GET of "/" on `fd` (kept open); the status line's code, 0 without one.
int Get(int fd) {
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return 0;
  std::string got;
  char buf[8192];
  // The page is small: its whole body comes in a few reads.
  while (got.find("</html>") == std::string::npos) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10000) != 1) break;
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  return got.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(got.c_str() + 9) : 0;
}

TEST(DescriptorsTest, MoreConnectionsThanTheBudgetEndNothing) {
  ASSERT_TRUE(::tarvex::testing::FindProgram("prlimit")) << "prlimit (Debian util-linux) is needed";
  ::tarvex::testing::ScopedTempDir dir("zentor_server_descriptors");
  ServerProcess::Options o;
  o.binary = ProgramPath("zentor_server");
  o.dir = dir.Path("node");
  o.port = qa::TestPortAllocator::NextPort();
  o.extra_flags = {"--zentor_no_paxos", "--zentor_master_ip=::1"};
  o.command_prefix = {"prlimit", "--nofile=" + std::to_string(kLimit) + ":" + std::to_string(kLimit), "--"};
  ServerProcess server(o);
  ASSERT_TRUE(server.Start()) << server.output();
  auto pump = [&server] { server.Pump(std::chrono::milliseconds(50)); };
  // A served connection, kept open.
  int keeper = -1;
  for (int i = 0; i < 100 && (keeper < 0 || Get(keeper) != 200); ++i) {
    if (keeper >= 0) close(keeper);
    keeper = Connect(o.port);
    pump();
  }
  ASSERT_EQ(Get(keeper), 200) << server.output();

  // Idle connections, more than the process has descriptors: those waiting
  // longest for their first bytes make room for new ones.
  std::vector<int> idle;
  for (int i = 0; i < 2 * kLimit; ++i) {
    const int fd = Connect(o.port);
    if (fd >= 0) idle.push_back(fd);
    if (i % 64 == 0) pump();
  }
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (ClosedByServer(idle) < static_cast<int>(idle.size()) - kBudget && std::chrono::steady_clock::now() < end) {
    pump();
  }
  EXPECT_GE(ClosedByServer(idle), static_cast<int>(idle.size()) - kBudget);
  EXPECT_LT(OpenDescriptors(server.pid()), kLimit);
  EXPECT_EQ(Get(keeper), 200) << "the served connection is still served";
  const int fresh = Connect(o.port);
  EXPECT_EQ(Get(fresh), 200) << "a new connection takes the place of a silent one";
  close(fresh);
  for (int fd : idle) close(fd);

  // Half-sent HTTP requests hold their connections busy: past the budget
  // new ones are closed at once.
  std::vector<int> half;
  const std::string part = "GET / HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 2 * kLimit; ++i) {
    const int fd = Connect(o.port);
    if (fd < 0) continue;
    half.push_back(fd);
    send(fd, part.data(), part.size(), MSG_NOSIGNAL);
    if (i % 64 == 0) pump();
  }
  const auto end2 = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (ClosedByServer(half) < static_cast<int>(half.size()) - kBudget && std::chrono::steady_clock::now() < end2) {
    pump();
  }
  EXPECT_GE(ClosedByServer(half), static_cast<int>(half.size()) - kBudget);
  EXPECT_LT(OpenDescriptors(server.pid()), kLimit);
  for (int fd : half) close(fd);
  close(keeper);

  // The peers gone, the server serves again.
  int code = 0;
  const auto end3 = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (code != 200 && std::chrono::steady_clock::now() < end3) {
    const int fd = Connect(o.port);
    code = fd >= 0 ? Get(fd) : 0;
    if (fd >= 0) close(fd);
    pump();
  }
  EXPECT_EQ(code, 200) << server.output();
  EXPECT_TRUE(server.Stop()) << server.output();
  EXPECT_EQ(server.output().find("Check failed"), std::string::npos) << server.output();
  EXPECT_NE(server.output().find("are in use; closing a new"), std::string::npos) << server.output();
}

}  // namespace
}  // namespace tarvex::zentor::server::testing
