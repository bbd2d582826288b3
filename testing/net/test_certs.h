#pragma once

#include <memory>
#include <string>

#include "testing/base/scoped_temp_dir.h"

namespace tarvex::testing {

// Certificates made for one test by the openssl CLI in a temp dir (removed
// with the object): two CAs, "ca" and "other_ca", and leaf certificates
// issued by either. No key is kept anywhere else.
class TestCertificates {
 public:
  struct Pair {
    std::string key_file, cert_file;
    std::string key_pem, cert_pem;
  };

  // Null with *why set when openssl is missing or fails.
  static std::unique_ptr<TestCertificates> Make(std::string* why);
  ~TestCertificates();

  // A certificate whose subject CN and DNS name are 'cn', for server and
  // client use, signed by 'ca', valid for 'days' (negative: already expired).
  bool Issue(const std::string& name, const std::string& cn, const std::string& ca, int days,
             Pair* out, std::string* why);
  std::string CaPem(const std::string& ca) const;
  std::string CaFile(const std::string& ca) const { return dir_->Path(ca + ".pem"); }
  const std::string& dir() const { return dir_->path(); }

 private:
  TestCertificates() = default;
  bool MakeCa(const std::string& ca, std::string* why);
  std::unique_ptr<ScopedTempDir> dir_;
};

}  // namespace tarvex::testing
