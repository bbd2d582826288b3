#pragma once

#include <json/json.h>

#include <memory>
#include <string>

#include "testing/net/helper_process.h"

namespace tarvex::testing {

// The loopback peers of testing/net/loopback_servers.py (HTTP, HTTPS, HTTPS with client
// certificates, an HTTP proxy, a SOCKS5 proxy, a silent server) for one test binary.
class LoopbackServers {
 public:
  // Null with *why set when the peers cannot be started.
  static std::unique_ptr<LoopbackServers> Start(std::string* why);
  ~LoopbackServers();

  // Ports ("http", "https", ...) and file names ("ca", "client_p12", ...).
  const Json::Value& info() const { return info_; }
  int port(const char* name) const { return info_[name].asInt(); }
  std::string file(const char* name) const { return info_[name].asString(); }

 private:
  LoopbackServers() = default;
  Json::Value info_;
  std::unique_ptr<HelperProcess> process_;
};

}  // namespace tarvex::testing
