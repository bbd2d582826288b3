#include "util/ipmiutils/hpm.h"

#include <unistd.h>

#include <cctype>
#include <vector>

#include "glog/glog.h"
#include "util/utils/exec_util.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::ipmiutils {

using util::utils::Args;

namespace {

// Runs the local tool under the time limit with root rights.
Result<std::string> Run(const Args& command) { return LocalRunner()(command); }

// A component line names one of these anywhere (tested in this order).
bool IsComponentLine(const std::string& line) {
  for (const char* name : {"BL", "BMC", "FPGA", "BIOS", "NVRAM", "CPLD"})
    if (line.find(name) != std::string::npos) return true;
  return false;
}

// The pieces of a table row cut at "|": seven for a row of five columns.
std::vector<std::string> Pieces(const std::string& line) { return util::utils::Split(line, "|", true, false); }

std::string ErrorText(const Error& err) { return err ? err.Message() : "<nil>"; }

std::vector<std::string> Fields(const std::string& s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    size_t start = i;
    while (i < s.size() && !std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the hexadecimal text; false when it is not one. The error names
// no byte of the text: the text may be a password.
bool DecodeHex(const std::string& hex, std::string* out) {
  if (hex.size() % 2 != 0) return false;
  out->clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out->push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

// Tokens first..last (counted from 1) of the two replies, joined and
// decoded; false when a reply is short or not hexadecimal.
bool Credential(const std::vector<std::string>& first, size_t firstLast, const std::vector<std::string>& second,
                size_t secondLast, std::string* out) {
  if (first.size() < firstLast || second.size() < secondLast) return false;
  std::string hex;
  for (size_t i = 3; i < firstLast; ++i) hex += first[i];
  for (size_t i = 3; i < secondLast; ++i) hex += second[i];
  return DecodeHex(hex, out);
}

}  // namespace

std::shared_ptr<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfoFromIpmi() {
  auto info = std::make_shared<util::utils::PlatformFirmwareInfo>();
  auto [out, err] = Run({"hpm", "check"});
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", util::utils::Tools().ipmitool, err.Message());
    return info;
  }
  for (const auto& line : OutputLines(out)) {
    if (!IsComponentLine(line)) continue;
    auto p = Pieces(line);
    if (p.size() != 7) {
      glog::Infof("Failed to Parse IPMI Hpm Output: %s, err=%s", line, ErrorText(err));
      return std::make_shared<util::utils::PlatformFirmwareInfo>();
    }
    auto fw = std::make_shared<util::utils::PlatformFirmware>();
    fw->Name = p[2];
    fw->ActiveVersion = p[3];
    fw->BackupVersion = p[4];
    info->PlatformFirmwareList.push_back(fw);
  }
  return info;
}

HpmCheck CheckFirmwareForUpgradeViaIpmi(const std::string& filePath) {
  HpmCheck c;
  auto [out, err] = Run({"hpm", "check", filePath});
  if (err) {
    glog::Infof("Failed to execute %s, err=%s", util::utils::Tools().ipmitool, err.Message());
    return c;
  }
  for (const auto& line : OutputLines(out)) {
    if (!IsComponentLine(line)) continue;
    auto p = Pieces(line);
    if (p.size() != 7) {
      glog::Infof("Failed to Parse IPMI Hpm Output: %s, err=%s", line, ErrorText(err));
      return c;
    }
    if (p[1].find('^') != std::string::npos) {
      glog::Infof("%s can be used for upgrade", filePath);
      c.needUpgrade = true;
    }
    if (p[1].find('*') != std::string::npos) {
      glog::Infof("%s needs cold reset after upgrade", filePath);
      c.needColdReset = true;
    }
  }
  return c;
}

Result<std::string> CheckFirmwareViaIpmi() {
  auto r = Run({"hpm", "check"});
  if (r.second) glog::Infoln("Check platform firmware failed with error:", r.second);
  return r;
}

Result<std::string> ActivateFirmwareViaIpmi() {
  auto r = Run({"hpm", "activate"});
  if (r.second) glog::Infoln("Activate platform firmware failed with error:", r.second);
  return r;
}

Result<std::string> RemoteIpmi::UpgradeFirmwareViaIpmi(const std::string& filePath) const {
  auto [common, path] = GetCommonArgs();
  struct FileGone {
    std::string path;
    ~FileGone() { ::unlink(path.c_str()); }
  } gone{path};
  Args tool = {util::utils::Tools().ipmitool};
  for (const auto& a : common) tool.emplace_back(a);
  for (const char* w : {"hpm", "upgrade"}) tool.emplace_back(w);
  tool.emplace_back(filePath);
  const std::vector<util::utils::PipedCommand> stages = {{"echo", {"yes"}}, {"sudo", tool}};
  auto [out, failed, err] = util::utils::ExUtils().ExecutePipedCommands(stages);
  if (err) {
    glog::Infoln("Failed to execute IPMI hpm upgrade command", "echo yes", "|", "sudo " + util::utils::ShownArgs(tool));
    return {out, err};
  }
  return {out, Error()};
}

DynamicCredential CreateDynamicIpmiCredential() {
  auto send = [](const std::vector<std::string>& args, std::vector<std::string>* reply) {
    auto [out, err] = SendRawCommand(args);
    if (err) {
      glog::Infoln(err);
      return false;
    }
    *reply = Fields(out);
    return true;
  };
  std::vector<std::string> open;
  if (!send({"0x2c", "0x3f", "0x00", "0x00", "0x00", "0x01", "0x02", "0x04", "0x01", "0x0a", "0x00", "0x00", "0x00",
             "0x00", "0x00", "0x00", "0x00"},
            &open))
    return {};
  if (open.size() < 2) {
    glog::Info("The BMC's reply to the credential request holds no handle.");
    return {};
  }
  const std::string handle = "0x" + open[1];
  std::vector<std::string> user2, user1, pass2, pass1;
  DynamicCredential c;
  if (!send({"0x2c", "0x3f", "0x00", handle, "0x03"}, &user2) ||
      !send({"0x2c", "0x3f", "0x00", handle, "0x02"}, &user1))
    return {};
  if (!Credential(user1, 11, user2, 10, &c.username)) {
    glog::Info("The BMC's user name replies are short or not hexadecimal.");
    return {};
  }
  if (!send({"0x2c", "0x3f", "0x00", handle, "0x05"}, &pass2) ||
      !send({"0x2c", "0x3f", "0x00", handle, "0x04"}, &pass1))
    return {};
  if (!Credential(pass1, 13, pass2, 8, &c.password)) {
    glog::Info("The BMC's password replies are short or not hexadecimal.");
    return {};
  }
  return c;
}

std::pair<std::unique_ptr<RemoteIpmi>, Error> CreateDynamicRemoteIpmi(int64_t ipmiLanChannel) {
  const std::string ip = GetIpmiLanInfo(ipmiLanChannel).Ip;
  DynamicCredential c = CreateDynamicIpmiCredential();
  auto remote = std::make_unique<RemoteIpmi>(NewRemoteIpmi(ip, c.username, c.password));
  if (remote->IsReachable().first) return {std::move(remote), Error()};
  glog::Infoln("Unable to connect to IPMI Channel", ipmiLanChannel, "IP", ip, "using dynamic username", c.username,
               "for firmware upgrade.");
  return {nullptr, Error::New("Unable to use IPMI Channel " + std::to_string(ipmiLanChannel) + " IP " + ip +
                              " dynamic seesion for firmware upgrade.\n")};
}

std::string GetIpmb0Address() {
  auto [out, err] = Run({"picmg", "addrinfo"});
  if (err) util::utils::RaiseFatal(err.Message());
  std::string address = "0x00";
  for (const auto& line : OutputLines(out))
    if (line.rfind("IPMB-0 Address", 0) == 0)
      if (auto v = LabelValue(line, "IPMB-0 Address")) address = *v;
  return address;
}

}  // namespace util::ipmiutils
