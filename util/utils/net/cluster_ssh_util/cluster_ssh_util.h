// The SSH runner bound to the cluster: default user, password and key, and
// the local SSH server's port.
#ifndef UTIL_UTILS_NET_CLUSTER_SSH_UTIL_CLUSTER_SSH_UTIL_H_
#define UTIL_UTILS_NET_CLUSTER_SSH_UTIL_CLUSTER_SSH_UTIL_H_

#include <optional>
#include <string>
#include <vector>

#include "util/utils/net/ssh_util/ssh_util.h"

namespace util::utils::net::cluster_ssh_util {

using ssh_util::Result;

// Path of the SSH server configuration read by GetSshPort.
std::string& KSshConfigFile();

class ClusterSshUtilServicer {
 public:
  virtual ~ClusterSshUtilServicer() = default;
  virtual std::vector<Result> Execute(const std::string& cmd, const std::vector<std::string>& ips, int timeoutSecs,
                                      std::optional<int32_t> port = std::nullopt) = 0;
};

class ClusterSshUtils : public ClusterSshUtilServicer {
 public:
  std::vector<Result> Execute(const std::string& cmd, const std::vector<std::string>& ips, int timeoutSecs,
                              std::optional<int32_t> port = std::nullopt) override;
};

// The process-wide runner: a ClusterSshUtils unless SetSshUtilsServ put
// another one in its place. Set it at start-up, before other threads use it.
ClusterSshUtilServicer& SshUtilsServ();
// Puts `s` in place of the process-wide runner (null: the ClusterSshUtils
// again) and returns the one it replaces. The caller keeps `s` alive while
// it is in place.
ClusterSshUtilServicer* SetSshUtilsServ(ClusterSshUtilServicer* s);

std::vector<Result> ExecuteDualIpStack(const std::string& cmd, const std::vector<std::string>& ips, int timeoutSecs,
                                       bool skipAddressParsing, std::optional<int32_t> port = std::nullopt);
int32_t GetSshPort();

// Registers max_num_concurrent_ssh_cmds and the SSH runner's flags.
void RegisterClusterSshFlags();

}  // namespace util::utils::net::cluster_ssh_util

#endif  // UTIL_UTILS_NET_CLUSTER_SSH_UTIL_CLUSTER_SSH_UTIL_H_
