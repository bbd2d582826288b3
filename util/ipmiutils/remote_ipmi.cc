#include "util/ipmiutils/remote_ipmi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "glog/glog.h"
#include "util/utils/setup.h"

namespace util::ipmiutils {

namespace {

// Removes the password file when the operation returns, also when a fatal
// parse error unwinds it.
struct FileGone {
  std::string path;
  ~FileGone() { ::unlink(path.c_str()); }
};

}  // namespace

RemoteIpmi NewRemoteIpmi(const std::string& ip, const std::string& username, const std::string& password) {
  return RemoteIpmi(ip, username, password);
}

std::pair<std::vector<std::string>, std::string> RemoteIpmi::GetCommonArgs() const {
  std::string dir = CommandFileDir().empty() ? std::filesystem::temp_directory_path().string() : CommandFileDir();
  std::string path = dir + "/ipmiXXXXXX";
  int fd = mkstemp(path.data());  // exclusive, mode 0600
  if (fd < 0) util::utils::RaiseFatal("Failed to create the ipmitool password file in " + dir + ": " + strerror(errno));
  fchmod(fd, 0600);
  size_t done = 0;
  while (done < Password.size()) {
    ssize_t n = ::write(fd, Password.data() + done, Password.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::string why = strerror(errno);
      ::close(fd);
      ::unlink(path.c_str());
      util::utils::RaiseFatal("Failed to write the ipmitool password file " + path + ": " + why);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    ::unlink(path.c_str());
    util::utils::RaiseFatal("Failed to write the ipmitool password file " + path);
  }
  return {{"-I", "lanplus", "-H", Ip, "-N", "5", "-U", Username, "-f", path}, path};
}

Result<std::string> RemoteIpmi::Run(const std::vector<std::string>& words, bool timed) const {
  auto [common, path] = GetCommonArgs();
  FileGone gone{path};
  util::utils::Args args;
  for (const auto& a : common) args.emplace_back(a);
  for (const auto& w : words) args.emplace_back(w);
  auto& ex = util::utils::ExUtils();
  const std::string& tool = util::utils::Tools().ipmitool;
  return timed ? ex.SudoTimedExecute(FLAGS_IpmiCommandTimeoutSecs(), tool, args) : ex.SudoExecute(tool, args);
}

Result<bool> RemoteIpmi::IsReachable() const {
  Error e = Run({"power", "status"}, true).second;
  return {!e, e};
}
Result<std::string> RemoteIpmi::GetChassisStatus() const { return Run({"chassis", "status"}, true); }
Result<std::string> RemoteIpmi::IdentifyChassisLocation(bool on) const {
  return Run({"chassis", "identify", on ? "force" : "0"}, true);
}
Result<std::string> RemoteIpmi::SendNmiInterrupt() const { return Run({"chassis", "power", "diag"}, true); }
Result<std::string> RemoteIpmi::SendRawCommand(const std::vector<std::string>& args) const {
  std::vector<std::string> w = {"raw"};
  w.insert(w.end(), args.begin(), args.end());
  return Run(w, true);
}
Result<std::string> RemoteIpmi::PowerCycleNode() const { return Run({"chassis", "power", "cycle"}, true); }
Result<std::string> RemoteIpmi::PowerOnNode() const { return Run({"chassis", "power", "on"}, true); }
Result<std::string> RemoteIpmi::PowerOffNode() const { return Run({"chassis", "power", "off"}, false); }
Result<std::string> RemoteIpmi::ResetBmcCold() const { return Run({"bmc", "reset", "cold"}, true); }
Result<std::string> RemoteIpmi::ResetBmcWatchdog() const { return Run({"bmc", "watchdog", "reset"}, true); }
Result<std::string> RemoteIpmi::ActivateSOL() const { return Run({"sol", "activate"}, true); }

Result<IpmiUserList> RemoteIpmi::GetIpmiUserList(int64_t channel) const {
  auto [out, err] = Run({"user", "list", std::to_string(channel)}, false);
  IpmiUserList list = parseIpmiUserList(out);
  list.Channel = channel;
  return {list, err};
}

Result<IpmiLanInfo> RemoteIpmi::GetIpmiLanInfo(int64_t channel) const {
  auto [out, err] = Run({"lan", "print", std::to_string(channel)}, false);
  return {parseIpmiLanInfo(out), err};
}

Result<IpmiFruInfo> RemoteIpmi::GetIpmiFruInfo(int64_t id) const {
  auto [out, err] = Run({"fru", "print", std::to_string(id)}, false);
  IpmiFruInfo f = parseIpmiFruInfo(out);
  f.Id = id;
  return {f, err};
}

namespace {
Result<std::vector<IpmiSdrRecord>> RemoteEntity(const RemoteIpmi& bmc, const char* entity, const char* what) {
  glog::Infof("Getting %s info for node %s ...", what, bmc.Ip);
  auto run = bmc.Run({"sdr", "entity", entity}, true);
  if (run.second) {
    glog::Infoln("Failed to get SDR entity:", run.first, run.second.Message());
    return {{}, run.second};
  }
  return ParseIpmiSdrRecord(run.first);
}
}  // namespace

Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetCpuInfo() const { return RemoteEntity(*this, "3", "processor"); }
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetMotherboardInfo() const {
  return RemoteEntity(*this, "7", "motherboard");
}
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetMemoryInfo() const { return RemoteEntity(*this, "8", "DIMM"); }
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetPowerSupplyInfo() const {
  return RemoteEntity(*this, "10", "power supply");
}
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetPowerUnitInfo() const {
  return RemoteEntity(*this, "19", "power unit");
}
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetFanInfo() const { return RemoteEntity(*this, "29", "fan device"); }
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetDriveInfo() const {
  return RemoteEntity(*this, "4", "drive backplane");
}
Result<std::vector<IpmiSdrRecord>> RemoteIpmi::GetPowerManagementInfo() const {
  return RemoteEntity(*this, "21", "power management");
}

Result<std::string> RemoteIpmi::GetSdrListAll() const { return Run({"sdr", "elist", "all"}, true); }
Result<std::string> RemoteIpmi::GetSelRecord(const std::string& recordId) const {
  return Run({"sel", "get", recordId}, true);
}
Result<std::string> RemoteIpmi::ClearSelRecord() const { return Run({"sel", "clear"}, true); }
Result<std::string> RemoteIpmi::GetSelEntriesVerbose() const { return Run({"sel", "list", "-v"}, true); }
Result<std::string> RemoteIpmi::GetNewSelEntries(int32_t newEntries) const {
  return Run({"sel", "list", "last", std::to_string(newEntries)}, true);
}
Result<std::string> RemoteIpmi::GetSelTime() const { return Run({"sel", "time", "get"}, true); }
Result<std::string> RemoteIpmi::GetSelInfo() const { return Run({"sel", "info"}, true); }
Result<std::string> RemoteIpmi::GetSelList() const { return Run({"sel", "elist"}, false); }

}  // namespace util::ipmiutils
