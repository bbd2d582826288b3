#include "util/utils/net/cluster_ssh_util/cluster_ssh_util.h"

#include <regex>

#include "glog/glog.h"
#include "util/goflag/goflag.h"
#include "util/utils/file_util.h"
#include "util/utils/string_util.h"

namespace util::utils::net::cluster_ssh_util {
void RegisterClusterSshFlags() {
  static const bool once = [] {
    ssh_util::DefineFlags();
    goflag::Int("max_num_concurrent_ssh_cmds", 8, "Max number of concurrent SSH commands to run at a time.");
    return true;
  }();
  (void)once;
}

namespace {
const bool kRegistered = (RegisterClusterSshFlags(), true);
}  // namespace

std::string& KSshConfigFile() {
  static std::string* p = new std::string("/etc/ssh/sshd_config");
  return *p;
}

int32_t GetSshPort() {
  auto [content, err] = util::utils::ReadFile(KSshConfigFile());
  if (err) {
    glog::Warning("ssh config read failed ", err.Message());
    return 22;
  }
  static const std::regex re("Port \\s*(\\d+)");
  int32_t port = 22;
  for (const auto& line : util::utils::Split(content, "\n", false, false)) {
    if (line.rfind("Port", 0) != 0) continue;
    std::smatch m;
    if (!std::regex_search(line, m, re)) continue;
    std::string digits = m[1].str();
    if (digits.size() > 9) continue;
    port = std::stoi(digits);
    if (port == 22) {
      glog::Info("Returning sshPort ", 22);
      return 22;
    }
  }
  glog::Info("sshPort ", port);
  return port;
}

std::vector<Result> ExecuteDualIpStack(const std::string& cmd, const std::vector<std::string>& ips, int timeoutSecs,
                                       bool skip, std::optional<int32_t> port) {
  const auto& f = ssh_util::Flags();
  ssh_util::ClientConfig c =
      ssh_util::Config(*f.default_cluster_username, *f.default_cluster_password, *f.default_private_ssh_key_path);
  return ssh_util::ExecuteDualIpStack(cmd, ips, c, timeoutSecs, skip, port ? port : std::optional<int32_t>(GetSshPort()));
}

std::vector<Result> ClusterSshUtils::Execute(const std::string& cmd, const std::vector<std::string>& ips,
                                             int timeoutSecs, std::optional<int32_t> port) {
  return ExecuteDualIpStack(cmd, ips, timeoutSecs, false, port);
}

namespace {
ClusterSshUtilServicer* DefaultServ() {
  static ClusterSshUtils* s = new ClusterSshUtils();
  return s;
}
ClusterSshUtilServicer*& CurrentServ() {
  static ClusterSshUtilServicer* current = DefaultServ();
  return current;
}
}  // namespace

ClusterSshUtilServicer& SshUtilsServ() { return *CurrentServ(); }

ClusterSshUtilServicer* SetSshUtilsServ(ClusterSshUtilServicer* s) {
  ClusterSshUtilServicer* previous = CurrentServ();
  CurrentServ() = s ? s : DefaultServ();
  return previous;
}

}  // namespace util::utils::net::cluster_ssh_util
