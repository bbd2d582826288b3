// Test certificates made at run time: a key pair and an X.509 certificate,
// self-signed or issued by another, as PEM texts.
#pragma once

#include <string>
#include <vector>

namespace fake_mgmt {

struct CertPair {
  std::string cert_pem;
  std::string key_pem;
};

struct CertSpec {
  std::string common_name = "localhost";
  std::vector<std::string> ip_sans = {"127.0.0.1"};
  std::vector<std::string> dns_sans = {"localhost"};
  bool is_ca = true;  // a self-signed certificate that can also be trusted as a root
  int valid_days = 2;
};

// Makes a P-256 key and a certificate; issued by `issuer` when given, else
// self-signed. Empty texts on failure (with *err).
CertPair MakeCert(const CertSpec& spec, const CertPair* issuer, std::string* err);

// Writes text to path with mode 0600; false on failure.
bool WriteFile(const std::string& path, const std::string& text);

}  // namespace fake_mgmt
