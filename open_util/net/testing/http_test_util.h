// Small HTTP helpers of the server and page tests: a shell command's output
// and one raw exchange over a loopback socket.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace tarvex::net::testing {

inline std::string RunCommand(const std::string& cmd) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

// Sends 'bytes' on one connection and reads until the server closes or
// 'expect' occurrences of "HTTP/1.1 " arrived.
inline std::string RawExchange(uint16_t port, const std::string& bytes, int expect) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  std::string out;
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) break;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof(buf));
    if (n <= 0) break;
    out.append(buf, n);
    size_t count = 0;
    for (size_t pos = 0; (pos = out.find("HTTP/1.1 ", pos)) != std::string::npos; ++pos) ++count;
    if (expect > 0 && static_cast<int>(count) >= expect && out.find("\r\n\r\n") != std::string::npos) {
      // Give the last body a chance to arrive.
      pollfd q{fd, POLLIN, 0};
      if (poll(&q, 1, 20) <= 0) break;
    }
  }
  close(fd);
  return out;
}

}  // namespace tarvex::net::testing
