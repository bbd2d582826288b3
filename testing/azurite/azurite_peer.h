// azurite's Blob service started for a test: HTTPS on loopback with a
// certificate the test gives, one account with a key the test makes, its
// data in a temp dir removed with the object.
#pragma once

#include <memory>
#include <string>

#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"

namespace tarvex::testing {

class AzuritePeer {
 public:
  // Null with *why set when azurite-blob is not installed (scripts/test.sh
  // installs it from testing/azurite) or does not start.
  static std::unique_ptr<AzuritePeer> Start(const std::string& account, const std::string& key,
                                            const std::string& cert_file, const std::string& key_file,
                                            std::string* why);
  ~AzuritePeer();

  // "127.0.0.1:<port>".
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }
  const std::string& output() const { return process_->output(); }

 private:
  AzuritePeer() = default;
  std::unique_ptr<ScopedTempDir> dir_;
  std::unique_ptr<PeerProcess> process_;
  int port_ = 0;
};

}  // namespace tarvex::testing
