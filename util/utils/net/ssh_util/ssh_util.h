// Shell commands on other nodes over SSH, with separate time limits for
// logging in and for the command; many nodes at once, results in input
// order. Host keys are checked against a known-hosts file.
#ifndef UTIL_UTILS_NET_SSH_UTIL_SSH_UTIL_H_
#define UTIL_UTILS_NET_SSH_UTIL_SSH_UTIL_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"

namespace util::utils::net::ssh_util {

using util::errors::Error;

struct Result {
  bool CommandCompleted = false;
  int Rv = 0;
  std::string Stdout;
  std::string Stderr;
  Error Err;
  bool Success() const { return Rv == 0 && !Err; }
};

// A parsed private key; empty when none.
class Signer {
 public:
  Signer() = default;
  explicit Signer(std::shared_ptr<void> key) : key_(std::move(key)) {}
  explicit operator bool() const { return key_ != nullptr; }
  void* get() const { return key_.get(); }

 private:
  std::shared_ptr<void> key_;
};

struct ClientConfig {
  std::string user;
  Signer key;            // tried first when present
  std::string password;  // always tried
  std::string known_hosts_file;
};

util::errors::Result<Signer> PrivateKeyFile(const std::string& path);
// known_hosts_file comes from the ssh_known_hosts_file flag.
ClientConfig Config(const std::string& user, const std::string& password, const std::string& keyPath);

// Time base of the login and command limits (1 = seconds; tests shrink it).
void SetTimeScaleForTest(double scale);

Result ExecCommandDualIpStack(const std::string& cmd, const std::string& address, const ClientConfig& config,
                              int timeoutSecs, bool skipAddressParsing, std::optional<int32_t> port = std::nullopt);
std::vector<Result> ExecuteDualIpStack(const std::string& cmd, const std::vector<std::string>& addresses,
                                       const ClientConfig& config, int timeoutSecs, bool skipAddressParsing,
                                       std::optional<int32_t> port = std::nullopt);
std::vector<Result> ExecuteMixedDualIpStack(const std::vector<std::string>& cmds,
                                            const std::vector<std::string>& addresses, const ClientConfig& config,
                                            int timeoutSecs, bool skipAddressParsing,
                                            std::optional<int32_t> port = std::nullopt);

// The destination "host:port" for an address as the runner rewrites it.
std::string Destination(const std::string& address, bool skipAddressParsing, std::optional<int32_t> port);

struct SshFlags {
  std::string* default_cluster_username;
  std::string* default_private_ssh_key_path;
  std::string* default_cluster_password;
  int64_t* default_ssh_connection_timeout_secs;
  std::string* known_hosts_file;
};
// Defines the flags; each is made when first read (Flags() defines them too).
void DefineFlags();
const SshFlags& Flags();

}  // namespace util::utils::net::ssh_util

#endif  // UTIL_UTILS_NET_SSH_UTIL_SSH_UTIL_H_
