#include "util/net/openssl_utils.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/net/loopback_servers.h"

namespace tarvex::net {
namespace {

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
  ASSERT_EQ(expected.size(), 59u);
  const std::string port = std::to_string(servers->port("https"));
  for (const std::string& url : {"HTTPS://127.0.0.1:" + port, "127.0.0.1:" + port}) {
    for (int timeout : {0, 5}) {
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

}  // namespace
}  // namespace tarvex::net
