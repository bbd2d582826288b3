// A BMC over the network (IPMI 2.0 over LAN): power, identify, NMI, BMC
// reset, serial over LAN, raw requests and the user, LAN and FRU queries.
// The password reaches the tool in a file of its own, never on its command
// line.
#ifndef UTIL_IPMIUTILS_REMOTE_IPMI_H_
#define UTIL_IPMIUTILS_REMOTE_IPMI_H_

#include <string>
#include <utility>
#include <vector>

#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/sdr.h"

namespace util::ipmiutils {

class RemoteIpmi {
 public:
  RemoteIpmi() = default;
  RemoteIpmi(std::string ip, std::string username, std::string password)
      : Ip(std::move(ip)), Username(std::move(username)), Password(std::move(password)) {}

  std::string Ip;
  std::string Username;
  std::string Password;  // a secret: never logged, printed or on a command line

  // The address alone.
  std::string String() const { return Ip; }
  // The ten options that reach this BMC, the last the path of a new
  // password file (mode 0600, the password without a line end) that the
  // caller removes. Failing to make the file is fatal.
  std::pair<std::vector<std::string>, std::string> GetCommonArgs() const;

  Result<bool> IsReachable() const;
  Result<std::string> GetChassisStatus() const;
  Result<std::string> IdentifyChassisLocation(bool on) const;
  Result<std::string> SendNmiInterrupt() const;
  Result<std::string> SendRawCommand(const std::vector<std::string>& args) const;
  Result<std::string> PowerCycleNode() const;
  Result<std::string> PowerOnNode() const;
  Result<std::string> PowerOffNode() const;
  Result<std::string> ResetBmcCold() const;
  Result<std::string> ResetBmcWatchdog() const;
  Result<std::string> ActivateSOL() const;
  Result<IpmiUserList> GetIpmiUserList(int64_t channel) const;
  Result<IpmiLanInfo> GetIpmiLanInfo(int64_t channel) const;
  Result<IpmiFruInfo> GetIpmiFruInfo(int64_t id) const;

  // Sensor records of one entity (sdr entity N), parsed.
  Result<std::vector<IpmiSdrRecord>> GetCpuInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetMotherboardInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetMemoryInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetPowerSupplyInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetPowerUnitInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetFanInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetDriveInfo() const;
  Result<std::vector<IpmiSdrRecord>> GetPowerManagementInfo() const;
  // The full sensor listing and the event log, as the tool prints them.
  Result<std::string> GetSdrListAll() const;
  Result<std::string> GetSelRecord(const std::string& recordId) const;
  Result<std::string> ClearSelRecord() const;
  Result<std::string> GetSelEntriesVerbose() const;
  Result<std::string> GetNewSelEntries(int32_t newEntries) const;
  Result<std::string> GetSelTime() const;
  Result<std::string> GetSelInfo() const;
  Result<std::string> GetSelList() const;

  // Uploads an HPM image ("hpm upgrade"), the tool's question answered
  // with yes; no time limit. Output: the tool's standard output.
  Result<std::string> UpgradeFirmwareViaIpmi(const std::string& filePath) const;

  // One run with the common options and these words; timed runs use the
  // ipmi_command_timeout_secs limit, the others wait as long as the tool
  // runs. The password file goes on every path.
  Result<std::string> Run(const std::vector<std::string>& words, bool timed) const;
};

RemoteIpmi NewRemoteIpmi(const std::string& ip, const std::string& username, const std::string& password);

}  // namespace util::ipmiutils

#endif  // UTIL_IPMIUTILS_REMOTE_IPMI_H_
