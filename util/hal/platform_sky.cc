/*
 * Drives the SKY boards through their BMC: identity and slot are read over IPMI, disk slots are
 * powered by raw requests, and firmware is uploaded over a remote session. Differences between the
 * two boards live in a SkyBoard record that the constructors hand to PlatformSky. A firmware
 * upgrade runs in a fixed order: find the image, compare versions, open a session, upload,
 * activate, check, and power cycle if needed. If the session on channel 1 fails, the USB link to
 * the BMC is set up and channel 2 is tried. Progress goes to standard output for the operator and
 * failure details to the log.
 */
#include "util/hal/platform_sky.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "glog/glog.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/platform_board.h"
#include "util/hal/progress_print.h"
#include "util/ipmiutils/hpm.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/utils/disk_utils.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/net_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/string_util.h"

namespace util::hal {

namespace {

// Used just for the log text about a missing image. FindFirmwareImage gets the path from
// "advantech/" on, so changing this constant does not move the search.
constexpr const char* kThirdPartyDir = "/home/tarvex/bin/third-party/";
// The channel that receives the fixed settings and the one used for the second session attempt
// must be the same. Some messages below spell out the number 2 and would have to change with it.
constexpr int64_t kVirtualChannel = 2;

// PlatformSky keeps a reference to its record, so the records must outlive the platform objects;
// at namespace scope they do.
const SkyBoard kSky9232D3 = {"MIC-8320", &configueVirtualIpmiNic2, true, true};
const SkyBoard kSky9240Cra = {"MIC-8312", &configueVirtualIpmiNic, false, false};

// The slot argument of the disk power requests ("0x%02x" of the UI slot);
// nothing for a UI slot that is not a decimal number.
std::optional<std::string> SlotArgument(const std::string& uiSlot) {
  auto [n, err] = util::utils::ParseToInt64(uiSlot);
  // The slot has to fit in one request byte: "12" becomes "0x0c", while "256", "-1" and "A1" are
  // refused before a request is sent.
  if (err || n < 0 || n > 255) {
    glog::Errorln("Disk slot", uiSlot, "is not a slot number; no disk power request sent.");
    return std::nullopt;
  }
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", static_cast<unsigned>(n));
  return std::string(buf);
}

// The host side of the virtual link: the BMC's address with its last byte
// one higher (255 wraps to 0); nothing for a text that is not IPv4.
std::optional<std::string> HostAddress(const std::string& bmc) {
  in_addr a{};
  if (inet_pton(AF_INET, bmc.c_str(), &a) != 1) return std::nullopt;
  auto* b = reinterpret_cast<unsigned char*>(&a.s_addr);
  // inet_pton stores the address in network byte order, so index 3 is the last octet on any host.
  b[3] = static_cast<unsigned char>(b[3] + 1);
  char buf[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &a, buf, sizeof buf);
  return std::string(buf);
}

Error Failure(const std::string& text) {
  glog::Info(text);
  return Error::New(text);
}

}  // namespace

// The order matters: the BMC side is written first and then read back, so the host address follows
// what the BMC reports rather than the constants above it.
Error configueVirtualIpmiNic(int64_t ipmiVirtualChannel) {
  util::ipmiutils::IpmiLanInfo fixed;
  fixed.Channel = kVirtualChannel;
  fixed.IpSrc = "static";
  fixed.Ip = "192.168.2.1";
  fixed.SubnetMask = "255.255.255.0";
  fixed.DefaultGatewayIp = "0.0.0.0";
  util::ipmiutils::AddOrUpdateNetworkConfig(fixed, false);  // the ping below decides
  // Reads the caller's channel, whereas the settings went to kVirtualChannel. The upgrade passes
  // 2, so there the two agree.
  const util::ipmiutils::IpmiLanInfo lan = util::ipmiutils::GetIpmiLanInfo(ipmiVirtualChannel);
  std::string nic;
  // The last match wins: with usb0 and usb2 both on usb@1, the link uses usb2.
  for (const auto& n : util::utils::GetUsbNicInfo().NicList)
    if (n->BusInfo.find("usb@1") != std::string::npos) nic = n->Name;
  auto host = HostAddress(lan.Ip);
  if (!host)
    return Failure("BMC address \"" + lan.Ip + "\" of IPMI channel " + std::to_string(ipmiVirtualChannel) +
                   " is not an IPv4 address\n");
  if (util::utils::SudoExecute("ifconfig", {nic, *host, "netmask", lan.SubnetMask, "up"}).second)
    return Failure("Failed to assign " + *host + " to the virtual IPMI NIC " + nic + " and bring up the interface\n");
  // Ping returns an error, so a false value means that the BMC answered.
  if (!util::utils::Ping(lan.Ip)) return Error();
  return Failure("Unable to ping IPMI channel " + std::to_string(ipmiVirtualChannel) + " IP " + lan.Ip +
                 " from virtual IPMI NIC " + nic + " IP " + *host + "\n");
}

Error configueVirtualIpmiNic2(int64_t ipmiVirtualChannel) { return configueVirtualIpmiNic(ipmiVirtualChannel); }

PlatformSky9232D3::PlatformSky9232D3() : PlatformSky("PlatformSky9232D3", kSky9232D3) {}
PlatformSky9240Cra::PlatformSky9240Cra() : PlatformSky("PlatformSky9240Cra", kSky9240Cra) {}

// Record 5 describes the chassis and record 0 the node. Both hold a product serial, so mixing up
// the numbers would give a plausible but wrong identity.
std::string PlatformSky::GetChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(5).ChassisSerial; }
std::string PlatformSky::GetChassisVendor() const { return util::ipmiutils::GetIpmiFruInfo(5).ProductMfg; }
std::string PlatformSky::GetTarvexChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(5).ProductSerial; }
std::string PlatformSky::GetTarvexNodeSerial() const { return util::ipmiutils::GetIpmiFruInfo(0).ProductSerial; }

std::string PlatformSky::GetNodeSlot() const {
  // Slots follow the address in steps of two from 0x82, so 0x86 is slot 3. The lookup compares
  // text, so the address must arrive in exactly this form.
  static const std::map<std::string, std::string> kSlots = {
      {"0x82", "1"}, {"0x84", "2"}, {"0x86", "3"}, {"0x88", "4"}};
  const std::string address = util::ipmiutils::GetIpmb0Address();
  auto it = kSlots.find(address);
  if (it != kSlots.end()) return it->second;
  glog::Infoln("Unknown IPMB-0 address:", address);
  return "1";
}

std::optional<util::utils::PlatformFirmwareInfo> PlatformSky::GetPlatformFirmwareInfo() const {
  return *util::ipmiutils::GetPlatformFirmwareInfoFromIpmi();
}

Error PlatformSky::UpgradePlatformFirmware(const std::string& firmware) const {
  namespace ipmi = util::ipmiutils;
  const std::string vendorDir = std::string("advantech/") + board_.modelDir;
  auto [image, lerr] = FindFirmwareImage(vendorDir, firmware, {".img"});
  // No image can still be a success: if the search itself reports no error, lerr is empty and the
  // caller carries on with the next firmware type.
  if (lerr || image.empty()) {
    glog::Infoln("Cannot find firmware image under",
                 util::utils::RootPath(std::string(kThirdPartyDir) + vendorDir + "/" + firmware));
    PrintLine("No firmware available for", firmware, "upgrade.");
    return lerr;
  }
  const ipmi::HpmCheck check = ipmi::CheckFirmwareForUpgradeViaIpmi(image);
  if (!check.needUpgrade) {
    PrintLine(firmware, "version is up-to-date, skip upgrade.");
    return Error();
  }
  PrintLine(firmware, "firmware is available for upgrade.");
  auto [remote, err] = ipmi::CreateDynamicRemoteIpmi(1);
  if (err) {
    glog::Infoln("Create dynamic remote IPMI channel 1 failed with error:", err, "Use IPMI virtual channel 2 instead.");
    PrintLine(err, "Use IPMI virtual channel 2 instead.");
    board_.virtualNic(kVirtualChannel);  // the second attempt decides
    // Overwrites both results of the first attempt, so the code below works with whichever session
    // was opened.
    std::tie(remote, err) = ipmi::CreateDynamicRemoteIpmi(kVirtualChannel);
    if (err) {
      glog::Infoln("Create dynamic remote IPMI channel 2 failed with error:", err, "Abort firmware upgrade.");
      PrintLine(err, "Abort firmware upgrade.");
      return err;
    }
  }
  PrintLine(firmware, "upgrade started...");
  auto [out, uerr] = remote->UpgradeFirmwareViaIpmi(image);
  PrintLine(out);
  if (uerr) {
    glog::Infoln("Failed to upgrade", firmware, "to", image, "with error:", uerr);
    PrintLine(uerr);
    return uerr;
  }
  PrintLine(firmware, "upgrade completed.");
  PrintLine(firmware, "activate started...");
  auto [aout, aerr] = ipmi::ActivateFirmwareViaIpmi();
  PrintLine(aout);
  // On a board with the flag set, a failed activation of "bmc" goes on to the version check below,
  // which then decides. A failed "bios" activation stops on either board.
  if (aerr && !(board_.bmcActivationFailureIgnored && firmware == "bmc")) {
    glog::Infoln("Failed to activate", firmware, "with error:", aerr);
    PrintLine(aerr);
    return aerr;
  }
  PrintLine(firmware, "activate completed.");
  util::utils::RetrySleep(std::chrono::seconds(2));
  // Three tries at most: a 2 second wait before the first and 5 seconds before each of the others.
  // The third failure returns at once, without a further wait.
  for (int attempt = 1;; ++attempt) {
    auto [cout, cerr] = ipmi::CheckFirmwareViaIpmi();
    if (!cerr) {
      PrintLine(cout);
      break;
    }
    if (attempt == 3) {
      glog::Infoln("Failed to check firmware with error:", cerr);
      PrintLine(cerr);
      return cerr;
    }
    glog::Infoln("Firmware version check failed and retry", attempt);
    util::utils::RetrySleep(std::chrono::seconds(5));
  }
  // Kept to the end because it takes the node down; an earlier cycle would cut off the upload,
  // activation or check.
  if (check.needColdReset) {
    glog::Infoln("Power cycle the node after upgrade", firmware);
    PrintLine("Power cycle the node.");
    ipmi::PowerCycleNode();
  }
  return Error();
}

// Each type goes through the util::hal function, not this object's method, and the first error
// ends the walk, leaving later types untouched.
Error PlatformSky::UpgradeAllPlatformFirmware() const {
  for (const std::string type : {"bootloader", "bmc", "fpga", "bios", "cpld"}) {
    if (type == "cpld" && util::hal::GetNodeSlot() != "1") {
      PrintLine(type, "can only be upgraded through Node A, skip firmware upgrade");
      continue;
    }
    if (type == "bmc" || type == "cpld") {
      // The same upgrade is run once per partition, and the number is used just in the log. Each
      // pass compares versions again, so a second pass that finds nothing newer is skipped.
      for (int partition = 1; partition <= 2; ++partition) {
        if (Error err = util::hal::UpgradePlatformFirmware(type)) {
          glog::Infoln("Upgrade firmware", type, "partition", partition, "failed with error:", err);
          return err;
        }
      }
      continue;
    }
    if (Error err = util::hal::UpgradePlatformFirmware(type)) {
      glog::Infoln("Upgrade firmware", type, "failed with error:", err);
      return err;
    }
  }
  return Error();
}

void PlatformSky::ControlDiskPower(const std::string& uiSlot, bool powerOn) const {
  auto slot = SlotArgument(uiSlot);
  if (!slot) return;
  // The last two bytes carry slot and state: switching slot 12 on ends in "0x0c 0x01".
  auto [out, err] = util::ipmiutils::SendRawCommand(
      {"0x2e", "0xb3", "0x39", "0x28", "0x00", "0x00", *slot, powerOn ? "0x01" : "0x00"});
  if (err) {
    glog::Errorln(err);
    return;
  }
  glog::Infoln("Successfuly power", powerOn ? "on" : "off", "disk slot", uiSlot);
}

std::string PlatformSky::GetDiskPowerStatus(const std::string& uiSlot) const {
  auto slot = SlotArgument(uiSlot);
  if (!slot) return "";
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x2e", "0xb4", "0x39", "0x28", "0x00", "0x00", *slot});
  if (err) {
    glog::Errorln(err);
    return "";
  }
  std::vector<std::string> words;
  std::istringstream in(out);
  for (std::string w; in >> w;) words.push_back(w);
  // A reply such as "39 28 00 01" has four words, with the state in the last. Fewer or more would
  // make index 3 missing or meaningless.
  if (words.size() != 4) {
    glog::Info("The format of IPMI raw command output is not corret.");
    return "";
  }
  if (words[3] == "00") return "Disk Power is Off";
  if (words[3] == "01") return "Disk Power is On";
  return "Disk Power is Unknown";
}

void PlatformSky::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  auto [m, err] = util::utils::GetDiskLocationMapFromJsonFile(path);
  if (err || !m) {
    glog::Infoln("Failed to read disk location map from file:", path, err);
    return;
  }
  auto hdd = m->LocationMap.find("HddDisk");
  // A map without the hard-disk category returns silently, whereas an unknown slot within it is
  // logged.
  if (hdd == m->LocationMap.end()) return;
  auto disk = hdd->second.SlotMap.find(uiSlot);
  if (disk == hdd->second.SlotMap.end()) {
    glog::Info("Slot number is invalid");
    return;
  }
  // The board flag is tested first, so a board that has it set does not query the HBA model at
  // all.
  if (board_.ledAlwaysSgpio || util::utils::GetDefaultHbaModel() == util::utils::KHbaModelIDAHCI) {
    util::utils::ControlDiskLocatorLedViaSgpio(disk->second, turnOn);
    return;
  }
  util::utils::ControlDiskLocatorLed(disk->second, turnOn);
}

}  // namespace util::hal
