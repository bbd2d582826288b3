#include "util/utils/system_context.h"

#include <arpa/inet.h>
#include <grp.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "glog/glog.h"
#include "util/utils/context-logger/context_logger.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/string_util.h"

namespace util::utils {
namespace {

std::string Octal(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%o", v);
  return b;
}

int Prefix(const sockaddr* mask) {
  if (!mask) return 0;
  const uint8_t* b;
  size_t n;
  if (mask->sa_family == AF_INET) {
    b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in*>(mask)->sin_addr);
    n = 4;
  } else {
    b = reinterpret_cast<const uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(mask)->sin6_addr);
    n = 16;
  }
  int bits = 0;
  for (size_t i = 0; i < n; ++i) bits += __builtin_popcount(b[i]);
  return bits;
}

class SystemNetlink : public Netlink {
 public:
  Result<std::vector<LinkAddr>> AddrList(const Link& link, int family) override {
    ifaddrs* ifa = nullptr;
    if (::getifaddrs(&ifa) != 0) return {{}, Error::New(std::string("getifaddrs: ") + std::strerror(errno))};
    std::vector<LinkAddr> out;
    for (ifaddrs* p = ifa; p; p = p->ifa_next) {
      if (!p->ifa_addr || link.name != p->ifa_name) continue;
      int fam = p->ifa_addr->sa_family;
      if (fam != AF_INET && fam != AF_INET6) continue;
      if ((family == 4 && fam != AF_INET) || (family == 6 && fam != AF_INET6)) continue;
      char buf[INET6_ADDRSTRLEN] = {};
      const void* a = fam == AF_INET ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(p->ifa_addr)->sin_addr)
                                     : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(p->ifa_addr)->sin6_addr);
      ::inet_ntop(fam, a, buf, sizeof buf);
      out.push_back({std::string(buf) + "/" + std::to_string(Prefix(p->ifa_netmask))});
    }
    ::freeifaddrs(ifa);
    return {out, Error()};
  }
  Result<Link> LinkByName(const std::string& name) override {
    auto [links, err] = LinkList();
    if (err) return {Link(), err};
    for (const auto& l : links)
      if (l.name == name) return {l, Error()};
    return {Link(), Error::New("Link not found")};
  }
  Result<std::vector<Link>> LinkList() override {
    ifaddrs* ifa = nullptr;
    if (::getifaddrs(&ifa) != 0) return {{}, Error::New(std::string("getifaddrs: ") + std::strerror(errno))};
    std::vector<Link> out;
    int sock = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    for (ifaddrs* p = ifa; p; p = p->ifa_next) {
      if (!p->ifa_addr || p->ifa_addr->sa_family != AF_PACKET) continue;
      Link l;
      l.name = p->ifa_name;
      l.index = static_cast<int>(::if_nametoindex(p->ifa_name));
      auto* ll = reinterpret_cast<sockaddr_ll*>(p->ifa_addr);
      bool any = false;
      std::string mac;
      for (int i = 0; i < ll->sll_halen; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, "%s%02x", i ? ":" : "", ll->sll_addr[i]);
        mac += b;
        any |= ll->sll_addr[i] != 0;
      }
      l.mac = any ? mac : "";
      uint32_t f = p->ifa_flags;
      l.flags = (f & IFF_UP ? 1 : 0) | (f & IFF_BROADCAST ? 2 : 0) | (f & IFF_LOOPBACK ? 4 : 0) |
                (f & IFF_POINTOPOINT ? 8 : 0) | (f & IFF_MULTICAST ? 16 : 0);
      ifreq r{};
      std::strncpy(r.ifr_name, p->ifa_name, IFNAMSIZ - 1);
      if (sock >= 0 && ::ioctl(sock, SIOCGIFMTU, &r) == 0) l.mtu = r.ifr_mtu;
      out.push_back(l);
    }
    if (sock >= 0) ::close(sock);
    ::freeifaddrs(ifa);
    return {out, Error()};
  }
};

std::string ArgsText(const std::vector<std::string>& args) {
  std::string s = "[";
  for (size_t i = 0; i < args.size(); ++i) s += (i ? " " : "") + args[i];
  return s + "]";
}

}  // namespace

std::shared_ptr<Netlink> NewSystemNetlink() { return std::make_shared<SystemNetlink>(); }

SystemContext SystemContext::Standard() {
  return SystemContext{NewOsFs(), std::make_shared<DefaultCmdExecutor>(), NewSystemNetlink()};
}

ExecOptions SystemContext::DefaultExecOptions() {
  ExecOptions o;
  o.RequiresPrevilage = true;
  return o;
}

Error SystemContext::Execute(const Context& c, ExecOptions& opts, const std::string& command,
                             const std::vector<std::string>& args) const {
  // Output nobody asked for is drained, so the child never stalls.
  bool drop = !opts.Stdout;
  ExecOptions run = opts;
  if (drop) run.Stdout = std::make_shared<std::string>();
  auto [started, err] = executor->Execute(c, run, command, args);
  if (err) return Error::Wrap(err, "failed to start command " + command + " with args: " + ArgsText(args));
  if (Error werr = started.wait->Wait())
    return Error::Wrap(werr, "failed to complete command " + command + " with args: " + ArgsText(args));
  return Error();
}

Result<std::string> SystemContext::ExecuteOutput(const Context& c, ExecOptions& opts, const std::string& command,
                                                 const std::vector<std::string>& args) const {
  opts.Stdout = std::make_shared<std::string>();
  if (Error err = Execute(c, opts, command, args)) return {"", err};
  return {*opts.Stdout, Error()};
}

Error SystemContext::SudoExecute(const Context& c, const std::string& command,
                                 const std::vector<std::string>& args) const {
  ExecOptions o = DefaultExecOptions();
  return Execute(c, o, command, args);
}

Result<std::string> SystemContext::SudoExecuteOutput(const Context& c, const std::string& command,
                                                     const std::vector<std::string>& args) const {
  ExecOptions o = DefaultExecOptions();
  return ExecuteOutput(c, o, command, args);
}

std::string SysctlParamToPath(const std::string& name) {
  auto at = name.find_first_of("./");
  std::string p = name;
  if (at != std::string::npos && name[at] == '.') {
    for (char& ch : p) ch = ch == '.' ? '/' : ch == '/' ? '.' : ch;
  }
  return CleanPath("/proc/sys/" + p);
}

Result<std::string> FSUtil::SysctlGet(const std::string& variable) const {
  auto [data, err] = ReadFile(SysctlParamToPath(variable));
  if (err) return {"", Error::Wrap(err, "failed to read sysctl variable " + variable)};
  if (!data.empty()) data.pop_back();
  return {data, Error()};
}

Error FSUtil::SysctlSet(const std::string& variable, const std::string& value) const {
  if (Error err = WriteFile(SysctlParamToPath(variable), value, 0644))
    return Error::Wrap(err, "failed to write " + value + " to sysctl variable " + variable);
  return Error();
}

Result<bool> FSUtil::EnsureDir(const std::string& dirName, uint32_t perm) const {
  auto [fi, err] = fs().Stat(dirName);
  if (err && !IsNotExist(err)) return {false, Error::Wrap(err, "failed to check directory " + dirName)};
  if (err) {
    if (Error e = fs().Mkdir(dirName, perm)) return {false, Error::Wrap(e, "failed to create directory " + dirName)};
    // The creation mask may have narrowed it.
    if (Error e = fs().Chmod(dirName, perm)) return {false, Error::Wrap(e, "failed to create directory " + dirName)};
    return {true, Error()};
  }
  if (!fi.IsDir()) return {false, Error::New("unexpected non directory entity at " + dirName)};
  uint32_t want = perm | S_IFDIR;
  if (fi.mode == want) return {false, Error()};
  if (Error e = fs().Chmod(dirName, perm))
    return {false, Error::Wrap(e, "failed to update directory " + dirName + " permission from " +
                                      std::to_string(fi.mode) + " to " + std::to_string(want))};
  return {true, Error()};
}

Result<bool> FSUtil::UpdateKeyValueFile(const Context&, const std::string& filePath,
                                        const std::map<std::string, std::string>& conf,
                                        const std::string& delem) const {
  auto [content, err] = ReadFile(filePath);
  if (err) return {false, Error::Wrap(err, "failed to open file " + filePath)};
  std::vector<std::string> kept;
  std::map<std::string, bool> present;
  bool changed = false;
  size_t start = 0;
  while (start < content.size()) {
    size_t nl = content.find('\n', start);
    size_t end = nl == std::string::npos ? content.size() : nl;
    if (end - start >= 65536) return {false, Error::Wrap(Error::New("bufio.Scanner: token too long"),
                                                         "failed to scan lines of file " + filePath)};
    std::string line = content.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    line = TrimSpace(line);
    auto parts = Split(line, delem, false, false);
    if (parts.size() == 2) {
      auto it = conf.find(parts[0]);
      if (it != conf.end()) {
        present[parts[0]] = true;
        if (parts[1] != it->second) {
          line = parts[0] + delem + it->second;
          changed = true;
        }
      }
    }
    kept.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  bool all_present = true;
  for (const auto& [k, v] : conf) all_present &= present.count(k) > 0;
  if (!changed && all_present) {
    glog::V(2).Info("No change in network config");
    return {false, Error()};
  }
  auto [tmp, terr] = TempFile("/tmp", BaseName(filePath) + "XXXXX");
  if (terr) return {false, Error::Wrap(terr, "failed to create temp file")};
  struct Closer {
    File* f;
    ~Closer() { f->Close(); }
  } closer{tmp.get()};
  std::string out;
  for (const auto& l : kept) out += l + "\n";
  for (const auto& [k, v] : conf)
    if (!present.count(k)) out += k + delem + v + "\n";
  if (Error e = tmp->Write(out).second) return {false, Error::Wrap(e, "failed to write to " + tmp->Name())};
  if (Error e = tmp->Sync()) return {false, Error::Wrap(e, "failed to sync config to temp file " + tmp->Name())};
  Error merr = AtomicMoveTempFileToDst(tmp->Name(), filePath);
  fs().Remove(tmp->Name());
  if (merr) return {false, Error::Wrap(merr, "failed to move temp file " + tmp->Name() + " to dst " + filePath)};
  return {true, Error()};
}

Result<bool> SystemContext::EnsurePermission(const Context& c, const std::string& path, const std::string& fUser,
                                             const std::string& fGroup, uint32_t perm) const {
  auto log = ctxlogger::Logger::New(nullptr);
  auto [fi, err] = fs->Stat(path);
  if (err) return {false, Error::Wrap(err, "failed to check file " + path)};
  bool changed = false;
  if (perm != fi.Perm()) {
    log.Z().Log(ctxlogger::ZapLevel::kInfo, "unexpected file mode, updating...", {__FILE__, __LINE__},
                {ctxlogger::ZapField::Int("expected", perm), ctxlogger::ZapField::Int("actual", fi.Perm())});
    Error cerr = fs->Chmod(path, perm);
    std::string what = "failed to update path " + path + " permission from " + std::to_string(fi.Perm()) + " to " +
                       std::to_string(perm);
    if (cerr && IsPermission(cerr)) {
      ExecOptions o = DefaultExecOptions();
      if (Error e = Execute(c, o, Tools().privileged_chmod, {Octal(perm), path}))
        return {false, Error::Wrap(e, what + " using sudo")};
    } else if (cerr) {
      return {false, Error::Wrap(cerr, what)};
    }
    changed = true;
  }
  if (!fi.has_owner) return {changed, Error::New("failed to get stat details")};
  struct passwd pw, *pr = nullptr;
  char buf[8192];
  if (::getpwnam_r(fUser.c_str(), &pw, buf, sizeof buf, &pr) != 0 || !pr)
    return {changed, Error::Wrap(Error::New("user: unknown user " + fUser), "failed to lookup user " + fUser)};
  uint32_t uid = pr->pw_uid;
  struct group gr, *grp = nullptr;
  char gbuf[8192];
  if (::getgrnam_r(fGroup.c_str(), &gr, gbuf, sizeof gbuf, &grp) != 0 || !grp)
    return {changed, Error::Wrap(Error::New("group: unknown group " + fGroup), "failed to lookup group " + fGroup)};
  uint32_t gid = grp->gr_gid;
  if (fi.uid != uid || fi.gid != gid) {
    std::string what = "failed to update path " + path + " ownership from " + std::to_string(fi.uid) + ":" +
                       std::to_string(fi.gid) + " to " + std::to_string(uid) + ":" + std::to_string(gid);
    if (::chown(path.c_str(), uid, gid) != 0) {
      int e = errno;
      if (e == EPERM || e == EACCES) {
        ExecOptions o = DefaultExecOptions();
        if (Error x = Execute(c, o, Tools().privileged_chown, {fUser + ":" + fGroup, path}))
          return {false, Error::Wrap(x, what + " using sudo")};
      } else {
        return {changed, Error::Wrap(FsError("chown", path, e), what)};
      }
    }
    changed = true;
  }
  return {changed, Error()};
}

Error UpdateProcFsKeyValue(const std::string& key, const std::string& value) {
  // The value and the path are positional arguments, never part of the script.
  return SudoTimedExecute(10, Tools().sh, {"-c", "printf '%s\\n' \"$1\" > \"$2\"", "sh", value, key}).second;
}

}  // namespace util::utils
