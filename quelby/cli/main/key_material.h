// Keys, certificates and CSRs made with the openssl program for the tests
// of commands that send or store key material.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_runner.h"

namespace key_material {

// Runs openssl with the arguments; a test failure shows its output.
inline bool Openssl(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/openssl"};
  argv.insert(argv.end(), args.begin(), args.end());
  cli_runner::CliRun r = cli_runner::RunProgram(argv);
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  return r.code == 0;
}

struct Files {
  std::string key, cert, csr;
};

// A new EC key, a self-signed certificate and a CSR for it, as
// dir/<stem>.key, .crt and .csr.
inline Files Make(const std::string& dir, const std::string& stem) {
  Files f{dir + "/" + stem + ".key", dir + "/" + stem + ".crt", dir + "/" + stem + ".csr"};
  Openssl({"genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256", "-out", f.key});
  Openssl({"req", "-new", "-x509", "-key", f.key, "-subj", "/CN=" + stem, "-days", "2", "-out", f.cert});
  Openssl({"req", "-new", "-key", f.key, "-subj", "/CN=" + stem, "-out", f.csr});
  return f;
}

}  // namespace key_material
