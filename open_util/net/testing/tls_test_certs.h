// Certificates, trust chains and a loopback listener the TLS tests share.
#pragma once

#include <arpa/inet.h>
#include <glog/logging.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "testing/net/test_certs.h"
#include "open_util/net/tls_identity.h"

namespace tarvex::net::testing {

using ::tarvex::testing::TestCertificates;

// A chain that trusts 'roots' and, unless 'pair' is null, presents 'pair'.
inline std::shared_ptr<CertificateTrustChain> MakeChain(
    const std::string& roots, const TestCertificates::Pair* pair) {
  auto chain = std::make_shared<CertificateTrustChain>();
  chain->pem_root_certs = roots;
  if (pair) chain->pem_key_cert_pairs.push_back({pair->key_pem, pair->cert_pem});
  return chain;
}

// One leaf certificate: its name, subject CN, the CA that signs it and the
// days it is valid (negative: already expired).
struct CertSpec {
  const char* name;
  std::string cn;
  const char* ca;
  int days = 2;
};

// Makes the two CAs and issues every requested pair into (*pairs)[name]. Null with *why
// set when openssl is missing or one certificate fails.
inline std::unique_ptr<TestCertificates> IssueCertificates(
    const std::vector<CertSpec>& specs, std::map<std::string, TestCertificates::Pair>* pairs,
    std::string* why) {
  std::unique_ptr<TestCertificates> certs = TestCertificates::Make(why);
  if (!certs) return nullptr;
  for (const CertSpec& want : specs) {
    TestCertificates::Pair pair;
    if (!certs->Issue(want.name, want.cn, want.ca, want.days, &pair, why)) return nullptr;
    (*pairs)[want.name] = pair;
  }
  return certs;
}

// A TCP socket listening on an ephemeral loopback port; *port gets the port.
inline int ListenOnLoopback(int* port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  CHECK_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  CHECK_EQ(listen(fd, 16), 0);
  socklen_t len = sizeof(addr);
  CHECK_EQ(getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  *port = ntohs(addr.sin_port);
  return fd;
}

}  // namespace tarvex::net::testing
