// Replaceable system access: a file system, a command executor and the
// network links, with helpers over them (directories, permissions, kernel
// settings, key=value configuration files).
#ifndef UTIL_UTILS_SYSTEM_CONTEXT_H_
#define UTIL_UTILS_SYSTEM_CONTEXT_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/cli-wrapper/cli_wrapper.h"
#include "util/utils/fs.h"

namespace util::utils {

using cliwrapper::Context;
using cliwrapper::ExecOptions;

// Starts a program; the command-line builder's executer interface.
using CmdExecutor = cliwrapper::CmdExecuter;

// Starts children directly (the privileged form when asked).
class DefaultCmdExecutor : public CmdExecutor {
 public:
  Result<cliwrapper::Started> Execute(const Context& c, const ExecOptions& opts, const std::string& name,
                                      const std::vector<std::string>& args) override {
    return cliwrapper::StartCommand(c, opts, name, args);
  }
};

// One address of a link: its text form with prefix ("10.0.0.5/24").
struct LinkAddr {
  std::string cidr;
};
struct Link {
  int index = 0;
  std::string name;
  std::string mac;    // lower-case pairs with colons; empty when none
  uint32_t flags = 0;  // up, broadcast, loopback, point-to-point, multicast as bits 0..4
  int mtu = 0;
};

class Netlink {
 public:
  virtual ~Netlink() = default;
  // family: 0 all, 4 or 6.
  virtual Result<std::vector<LinkAddr>> AddrList(const Link& link, int family) = 0;
  virtual Result<Link> LinkByName(const std::string& name) = 0;
  virtual Result<std::vector<Link>> LinkList() = 0;
};
std::shared_ptr<Netlink> NewSystemNetlink();

class FSUtil : public FsHelpers {
 public:
  using FsHelpers::FsHelpers;
  // Creates the directory with perm when missing; otherwise makes its mode
  // perm. Reports whether anything changed.
  Result<bool> EnsureDir(const std::string& dirName, uint32_t perm) const;
  Result<std::string> SysctlGet(const std::string& variable) const;
  Error SysctlSet(const std::string& variable, const std::string& value) const;
  Result<bool> UpdateKeyValueFile(const Context& c, const std::string& filePath,
                                  const std::map<std::string, std::string>& conf, const std::string& delem) const;
};

struct SystemContext {
  std::shared_ptr<FS> fs;
  std::shared_ptr<CmdExecutor> executor;
  std::shared_ptr<Netlink> netlink;

  static SystemContext Standard();
  static ExecOptions DefaultExecOptions();
  Error Execute(const Context& c, ExecOptions& execOpts, const std::string& command,
                const std::vector<std::string>& args) const;
  Result<std::string> ExecuteOutput(const Context& c, ExecOptions& execOpts, const std::string& command,
                                    const std::vector<std::string>& args) const;
  Error SudoExecute(const Context& c, const std::string& command, const std::vector<std::string>& args) const;
  Result<std::string> SudoExecuteOutput(const Context& c, const std::string& command,
                                        const std::vector<std::string>& args) const;
  FSUtil GetFSUtil() const { return FSUtil(fs); }
  Result<std::string> SysctlGet(const std::string& variable) const { return GetFSUtil().SysctlGet(variable); }
  Error SysctlSet(const std::string& variable, const std::string& value) const {
    return GetFSUtil().SysctlSet(variable, value);
  }
  Result<bool> EnsurePermission(const Context& c, const std::string& path, const std::string& fUser,
                                const std::string& fGroup, uint32_t perm) const;
};

std::string SysctlParamToPath(const std::string& name);
Error UpdateProcFsKeyValue(const std::string& key, const std::string& value);

}  // namespace util::utils

#endif  // UTIL_UTILS_SYSTEM_CONTEXT_H_
