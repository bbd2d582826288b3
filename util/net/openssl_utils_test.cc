/*
 * Tests the fingerprint fetch against loopback servers and a listener that never answers. The
 * expected fingerprint comes from the openssl command-line tool, so the result is checked by a
 * separate route. The failure tests compare the start of the error text, and the last one also
 * counts open descriptors to show that failed calls release their sockets and epoll sets.
 */
#include "util/net/openssl_utils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "testing/net/loopback_servers.h"

namespace tarvex::net {
namespace {

// Returns an empty string if the tool can't be started. Without a '=' in the output, find gives
// npos, npos + 1 wraps to 0 and the whole line is kept.
std::string OpensslFingerprint(const std::string& pem) {
  // "SHA1 Fingerprint=AB:CD:..." from the openssl tool, lower-cased.
  const std::string cmd = "openssl x509 -noout -fingerprint -sha1 -in '" + pem + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[256] = {0};
  std::string out = fgets(buf, sizeof buf, p) ? buf : "";
  pclose(p);
  out = out.substr(out.find('=') + 1);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The count includes "." and ".." and the descriptor opendir itself uses. These are the same on
// each call, so only differences between two counts mean anything.
int OpenDescriptors() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

// A loopback listener that never accepts: connects succeed, nothing answers.
int SilentListener(int* port) {
  // sin_port stays 0, so the kernel picks a free port and getsockname reads it back. The kernel
  // completes connections into the backlog without an accept.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(fd, 4) != 0) return -1;
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  *port = ntohs(sa.sin_port);
  return fd;
}

TEST(OpenSSLUtils, InitReturnsOneWrapper) {
  EXPECT_NE(OpenSSLUtils::Init(), nullptr);
  EXPECT_EQ(OpenSSLUtils::Init(), OpenSSLUtils::Init());
}

TEST(OpenSSLUtils, ThumbprintOfTheServersCertificate) {
  std::string why;
  auto servers = tarvex::testing::LoopbackServers::Start(&why);
  if (!servers) GTEST_SKIP() << why;
  const std::string expected =
      OpensslFingerprint(servers->file("dir") + "/server.pem");
  // 20 bytes as hex pairs with 19 colons; this also stops the test if the tool gave nothing.
  ASSERT_EQ(expected.size(), 59u);
  const std::string port = std::to_string(servers->port("https"));
  for (const std::string& url : {"HTTPS://127.0.0.1:" + port, "127.0.0.1:" + port}) {
    // 0 takes the blocking SSL_connect, 5 the epoll loop.
    for (int timeout : {0, 5}) {
      // The preset text shows that the fingerprint is appended.
      std::string thumb = "old;", err;
      ASSERT_TRUE(OpenSSLUtils::GetSHA1ThumbPrint(url, &thumb, &err, timeout)) << err;
      EXPECT_EQ(thumb, "old;" + expected);
    }
  }
  // A peer that closes without a handshake.
  std::string thumb, err;
  EXPECT_FALSE(OpenSSLUtils::GetSHA1ThumbPrint(
      "127.0.0.1:" + std::to_string(servers->port("nothing")), &thumb, &err, 5));
  EXPECT_NE(err.find("Could not SSL connect to 127.0.0.1:"), std::string::npos) << err;
  EXPECT_TRUE(thumb.empty());
}

TEST(OpenSSLUtils, BadUrls) {
  struct Case {
    const char* url;
    const char* message_start;
  };
  // The .invalid domain is reserved and never resolves.
  const Case cases[] = {
      {"127.0.0.1:443/x", "Error while parsing the hostname and port number from the URL: "},
      {"127.0.0.1:abc", "Error while parsing the hostname and port number from the URL: "},
      {"no-such-host.invalid", "Cannot resolve hostname no-such-host.invalid"},
  };
  for (const Case& c : cases) {
    std::string thumb, err;
    EXPECT_FALSE(OpenSSLUtils::GetSHA1ThumbPrint(c.url, &thumb, &err, 1));
    EXPECT_EQ(err.rfind(c.message_start, 0), 0u) << c.url << ": " << err;
  }
}

TEST(OpenSSLUtils, SilentServerTimesOutAndFailuresLeaveNoDescriptor) {
  int port = 0;
  const int listener = SilentListener(&port);
  ASSERT_GE(listener, 0);
  const std::string url = "127.0.0.1:" + std::to_string(port);
  // Counted with the listener already open, so it is part of the baseline.
  const int before = OpenDescriptors();
  std::string thumb, err;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(OpenSSLUtils::GetSHA1ThumbPrint(url, &thumb, &err, 1));
  const auto took = std::chrono::steady_clock::now() - start;
  // The limit is 1 s; the lower bound leaves some slack for timer rounding.
  EXPECT_GE(took, std::chrono::milliseconds(900));
  EXPECT_LT(took, std::chrono::seconds(5));
  EXPECT_EQ(err.rfind("Reading from socket timed out. Error code ", 0), 0u) << err;
  // The handshake's own reason comes first and the caller's sentence last, so both ends of the
  // text are checked.
  const std::string tail = "Could not SSL connect to " + url + ", error: -1";
  ASSERT_GE(err.size(), tail.size());
  EXPECT_EQ(err.substr(err.size() - tail.size()), tail) << err;
  EXPECT_EQ(OpenDescriptors(), before);

  // Nobody listens any more: the connect fails and its socket is closed.
  close(listener);
  // err still holds the timeout text, but a connect failure assigns its message, so the check on
  // the start holds.
  EXPECT_FALSE(OpenSSLUtils::GetSHA1ThumbPrint(url, &thumb, &err, 1));
  EXPECT_EQ(err.rfind("Error: Cannot connect to host 127.0.0.1:" + std::to_string(port) + " ip: ", 0), 0u)
      << err;
  // One fewer than the baseline, for the listener just closed.
  EXPECT_EQ(OpenDescriptors(), before - 1);
  EXPECT_TRUE(thumb.empty());
}

}  // namespace
}  // namespace tarvex::net
