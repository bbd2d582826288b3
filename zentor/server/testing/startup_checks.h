// Helpers of the tests that start zentor_server to see it refuse to start:
// a port held in use, and the check of the one error line it ends with.
// For tests only.
#pragma once

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace tarvex::zentor::server::testing {

// Holds a loopback TCP port in use (bound and listening) for as long as it
// lives, so a server started on it fails to listen. A port some earlier
// connection left in TIME_WAIT is taken all the same (SO_REUSEADDR, as the
// servers bind); held() says whether the port is held.
class BusyPort {
 public:
  explicit BusyPort(uint16_t port) : fd_(socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    int reuse = 1;
    sockaddr_in6 addr{};
    addr.sin6_family = AF_INET6;
    addr.sin6_addr = in6addr_loopback;
    addr.sin6_port = htons(port);
    held_ = fd_ >= 0 && setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse)) == 0 &&
            bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(fd_, 1) == 0;
  }
  ~BusyPort() {
    if (fd_ >= 0) close(fd_);
  }
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  bool held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// The server's standard error holds exactly one error line, "zentor_server
// cannot start: " followed by `line`, and no failed check.
inline void ExpectOneStartupError(const std::string& err, const std::string& line) {
  std::istringstream lines(err);
  std::vector<std::string> errors;
  for (std::string l; std::getline(lines, l);) {
    if (!l.empty() && (l[0] == 'E' || l[0] == 'F')) errors.push_back(l);
  }
  ASSERT_EQ(errors.size(), 1u) << err;
  EXPECT_NE(errors[0].find("] zentor_server cannot start: " + line), std::string::npos) << errors[0];
  EXPECT_EQ(err.find("Check failed"), std::string::npos) << err;
}

}  // namespace tarvex::zentor::server::testing
