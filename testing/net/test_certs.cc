/*
 * Runs the openssl CLI as a child process to build two self-signed CAs and to sign leaf
 * certificates in a temp dir. Make creates the dir first, since the CA steps write their files
 * into it; Issue then finds the CA key and certificate there by name. A step succeeds only if
 * openssl exits with 0; otherwise its output goes to *why.
 */
#include "testing/net/test_certs.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "testing/net/peer_process.h"

namespace tarvex::testing {

namespace {

// args must not be empty, because args[0] names the subcommand in the failure text. A child still
// running after 60 seconds counts as failed and is stopped when p is destroyed.
bool RunOpenssl(const std::vector<std::string>& args, std::string* why) {
  std::vector<std::string> argv = {"openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  auto p = PeerProcess::Start(argv, {}, why);
  if (!p) return false;
  int status = 0;
  if (!p->Wait(std::chrono::seconds(60), &status) || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    // The pattern can match no line, so this call only gathers output, for at most 100 ms, before
    // output() is copied into *why.
    p->WaitForLine(std::regex("(?!x)x"), std::chrono::milliseconds(100));
    *why = "openssl " + args[0] + " failed: " + p->output();
    return false;
  }
  return true;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// -nodes leaves the key unencrypted, so openssl asks for no passphrase.
const std::vector<std::string> kEcKey = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                                         "-nodes"};

}  // namespace

std::unique_ptr<TestCertificates> TestCertificates::Make(std::string* why) {
  if (!FindProgram("openssl")) {
    *why = "openssl not found (package openssl)";
    return nullptr;
  }
  std::unique_ptr<TestCertificates> c(new TestCertificates);
  c->dir_ = std::make_unique<ScopedTempDir>("test_certs");
  if (!c->MakeCa("ca", why) || !c->MakeCa("other_ca", why)) return nullptr;
  return c;
}

TestCertificates::~TestCertificates() = default;

bool TestCertificates::MakeCa(const std::string& ca, std::string* why) {
  std::vector<std::string> args = {"req", "-x509"};
  args.insert(args.end(), kEcKey.begin(), kEcKey.end());
  args.insert(args.end(), {"-keyout", dir_->Path(ca + ".key"), "-out", CaFile(ca), "-days", "2",
                           "-subj", "/CN=Test " + ca});
  return RunOpenssl(args, why);
}

std::string TestCertificates::CaPem(const std::string& ca) const { return ReadFile(CaFile(ca)); }

// The name is the stem of the files written, so it must differ from the CA names: "ca" would write
// over ca.key. *out is filled only after both openssl runs succeed.
bool TestCertificates::Issue(const std::string& name, const std::string& cn, const std::string& ca,
                             int days, Pair* out, std::string* why) {
  const std::string base = dir_->Path(name);
  std::vector<std::string> req = {"req"};
  req.insert(req.end(), kEcKey.begin(), kEcKey.end());
  req.insert(req.end(), {"-keyout", base + ".key", "-out", base + ".csr", "-subj", "/CN=" + cn});
  if (!RunOpenssl(req, why)) return false;
  // The temporary stream closes at the end of this statement, so the file is complete before
  // openssl reads it.
  std::ofstream(base + ".ext") << "subjectAltName=DNS:" << cn
                               << "\nextendedKeyUsage=serverAuth,clientAuth\n";
  if (!RunOpenssl({"x509", "-req", "-in", base + ".csr", "-CA", CaFile(ca), "-CAkey",
                   dir_->Path(ca + ".key"), "-CAcreateserial", "-out", base + ".pem", "-days",
                   std::to_string(days), "-extfile", base + ".ext"},
                  why)) {
    return false;
  }
  out->key_file = base + ".key";
  out->cert_file = base + ".pem";
  out->key_pem = ReadFile(out->key_file);
  out->cert_pem = ReadFile(out->cert_file);
  return true;
}

}  // namespace tarvex::testing
