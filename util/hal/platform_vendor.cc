#include "util/hal/platform_vendor.h"

#include <cstdio>
#include <map>

#include "glog/glog.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/sdr.h"
#include "util/hal/hardware_info.h"
#include "util/hal/platform_common.h"
#include "util/utils/disk_utils.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/mount_utils.h"
#include "util/utils/system_context.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::hal {

namespace {

using Names = std::vector<std::string>;

std::string Fill(const std::string& pattern, const std::string& v) {
  std::string out = pattern;
  auto at = out.find("%s");
  if (at != std::string::npos) out.replace(at, 2, v);
  return out;
}

// "<prefix><n><suffix>" for n from first to last.
Names Range(const std::string& prefix, int first, int last, const std::string& suffix = "") {
  Names out;
  for (int n = first; n <= last; ++n) out.push_back(prefix + std::to_string(n) + suffix);
  return out;
}

// Each number's names with every tail, before the next number.
Names Pairs(const std::string& prefix, int first, int last, const Names& tails, const std::string& mid = "") {
  Names out;
  for (int n = first; n <= last; ++n)
    for (const auto& t : tails) out.push_back(prefix + std::to_string(n) + mid + t);
  return out;
}

Names Concat(Names a, const Names& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

PsuSpec StatusAndReading(Names slots, std::string status, std::string reading) {
  return {SdrQuery::kPowerSupply, std::move(slots), PsuVariant::kStatusAndReading, std::move(status), std::move(reading)};
}
PsuSpec Single(Names slots, std::string key, SdrQuery q = SdrQuery::kPowerSupply) {
  return {q, std::move(slots), PsuVariant::kSingleRecord, std::move(key), ""};
}
FanSpec Fans(Names slots, std::string key = "", SdrQuery q = SdrQuery::kFanDevice, bool logs = false) {
  return {q, std::move(slots), std::move(key), logs};
}

const std::map<std::string, VendorRow>& Rows() {
  using S = IdSource;
  static const auto* rows = [] {
    auto* m = new std::map<std::string, VendorRow>();
    auto add = [&](const std::string& name, int64_t fru, S serial, S vendor, PsuSpec psu, FanSpec fan,
                   SlotRule slot = SlotRule::kOne, bool min8 = false, bool mount = false, bool noDiskCheck = false) {
      (*m)[name] = VendorRow{name, fru, serial, vendor, std::move(psu), std::move(fan), slot, min8, mount, noDiskCheck};
    };
    const Names ps12 = {"PS1", "PS2"};
    const PsuSpec dellPsu = Single({"1", "2"}, "Current %s");
    add("PlatformPowerEdgeC6400", 0, S::kDmiChassisSerial, S::kDmiChassisManufacturer, dellPsu,
        Fans(Pairs("FAN", 1, 4, {"A", "B"})), SlotRule::kSlotLocation);
    add("PlatformPowerEdgeR640", 0, S::kFruBoardSerial, S::kFruProductMfg, dellPsu,
        Fans(Pairs("Fan", 1, 8, {"A", "B"}), "", SdrQuery::kSystemBoard));
    add("PlatformPowerEdgeR640L", 0, S::kFruBoardSerial, S::kFruProductMfg, dellPsu,
        Fans(Pairs("Fan", 4, 8, {"A", "B"}), "", SdrQuery::kSystemBoard));
    add("PlatformPowerEdgeR740Xd", 0, S::kFruBoardSerial, S::kFruProductMfg, dellPsu,
        Fans(Range("Fan", 1, 6), "", SdrQuery::kSystemBoard));
    add("PlatformThinkSystemSR645", 0, S::kFruProductSerial, S::kFruProductMfg,
        Single({"PSU 1", "PSU 2"}, "%s AC In Pwr", SdrQuery::kPowerUnit),
        Fans(Concat(Range("Fan ", 1, 8, " Front"), Range("Fan ", 1, 8, " Rear")), "%s Tach"));
    add("PlatformThinkSystemSR650", 0, S::kFruProductSerial, S::kFruProductMfg,
        Single({"PSU1", "PSU2"}, "%s AC In Pwr", SdrQuery::kPowerUnit), Fans(Range("Fan ", 1, 8), "%s Tach"));
    add("PlatformFujitsuRx2540", 2, S::kFruProductSerial, S::kFruProductMfg, Single({"PSU1", "PSU2"}, "%s Power"),
        Fans(Range("FAN", 1, 6, " SYS")));
    add("PlatformR1000WF", 0, S::kFruBoardSerial, S::kFruProductMfg, Single(ps12, "%s Input Power"),
        Fans(Pairs("Fan ", 1, 6, {"A", "B"}), "System %s", SdrQuery::kFanDevice, true));
    add("PlatformR2000WF", 0, S::kFruBoardSerial, S::kFruProductMfg, Single(ps12, "%s Input Power"),
        Fans(Range("Fan ", 1, 6), "System %s", SdrQuery::kFanDevice, true));
    add("Platform6029PE1CR12L", 0, S::kFruChassisSerial, S::kFruProductMfg,
        StatusAndReading(ps12, "%s Status", "%s PwrOut"), Fans(Concat(Range("FAN", 1, 6), {"FANA", "FANB"})));
    add("PlatformSuperServer", 0, S::kDmiChassisSerial, S::kDmiChassisManufacturer,
        StatusAndReading(ps12, "%s Status", "%s PwrOut"), Fans(Range("FAN", 1, 5)), SlotRule::kOne, false, true);
    // HPE.
    const Names hpePs = {"PS 1", "PS 2"};
    auto hpeFans = [&](int n) { return Fans(Range("Fan ", 1, n), "%s DutyCycle"); };
    add("PlatformProLiant", 0, S::kFruBoardSerial, S::kFruProductMfg, Single(hpePs, "%s Output"), hpeFans(7),
        SlotRule::kOne, true);
    for (const char* n : {"PlatformProLiantDl360Gen10", "PlatformProLiantDl360Gen10PlusSN", "PlatformProLiantDl360Gen10SN"})
      add(n, 0, S::kFruBoardSerial, S::kFruProductMfg, Single(hpePs, "%s Output"), hpeFans(7), SlotRule::kOne, true);
    for (const char* n : {"PlatformProLiantDl380Gen10", "PlatformProLiantDl380Gen10Plus", "PlatformProLiantDl380Gen10SN"})
      add(n, 0, S::kFruBoardSerial, S::kFruProductMfg, Single(hpePs, "%s Output"), hpeFans(6), SlotRule::kOne, true);
    add("PlatformApollo4200Gen10", 0, S::kFruBoardSerial, S::kFruProductMfg, Single(hpePs, "%s Output"), hpeFans(14),
        SlotRule::kOne, false, true, true);
    add("PlatformApollo4510Gen10", 0, S::kFruBoardSerial, S::kFruProductMfg,
        Single({"PS 1", "PS 2", "PS 3", "PS 4"}, "%s Output"), hpeFans(10), SlotRule::kOne, false, true, true);
    add("PlatformApolloR2200Gen10", 0, S::kDmiChassisSerial, S::kDmiChassisManufacturer, Single(hpePs, "%s Output"),
        hpeFans(8), SlotRule::kNodeLocation);
    // Cisco UCS.
    const PsuSpec ucsPsu = StatusAndReading({"PSU1", "PSU2"}, "%s_STATUS", "%s_POUT");
    auto modFans = [&](int mods) { return Fans(Pairs("MOD", 1, mods, {"1", "2"}, "_FAN"), "%s_SPEED"); };
    add("PlatformUcs", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, Fans(Range("FAN", 1, 6), "%s_SPEED"),
        SlotRule::kOne, true);
    add("PlatformUcsC220M5", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(7), SlotRule::kOne, true);
    add("PlatformUcsC220M5SN", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(7), SlotRule::kOne, true);
    add("PlatformUcsC220M6SN", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(8), SlotRule::kOne, true);
    add("PlatformUcsC240M5", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(6), SlotRule::kOne, true);
    add("PlatformUcsC240M6", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(6), SlotRule::kOne, true);
    add("PlatformUcsS3260M5", 0, S::kFruChassisSerial, S::kFruProductMfg, ucsPsu, modFans(4), SlotRule::kOne, true,
        true, true);
    add("PlatformUcsX210CM6SN", 0, S::kDmiBaseboardSerial, S::kFruProductMfg, PsuSpec(), FanSpec(), SlotRule::kOne,
        true);
    add("PlatformSC119UHTSR1K22HPT", 0, S::kFruChassisSerial, S::kFruProductMfg,
        StatusAndReading(ps12, "%s Status", "%s PwrOut"), Fans(Range("FAN", 1, 8)));
    add("PlatformNolvex", 0, S::kFruBoardSerial, S::kFruProductMfg, Single(ps12, "%s Input Power"),
        Fans(Pairs("Fan", 1, 4, {"_A", "_B"}), "", SdrQuery::kFanDevice, true));
    add("PlatformGridD52T", 0, S::kFruChassisSerial, S::kFruProductMfg,
        PsuSpec{SdrQuery::kPowerSupply, {"PSU0", "PSU1"}, PsuVariant::kStatusThenReadingWithStatus, "%s_Status",
                "%s_Input"},
        Fans(Concat(Range("Fan_SYS0_", 0, 5), Range("Fan_SYS1_", 0, 5))));
    add("PlatformK900G4", 2, S::kFruChassisSerial, S::kFruProductMfg, Single({"PSU0", "PSU1"}, "%s_PIN"),
        Fans(Range("Fan", 0, 5)));
    const PsuSpec skyPsu = Single({"PSU1", "PSU2"}, "%s_OUT-POWER");
    add("PlatformSky9232D3", 5, S::kFruChassisSerial, S::kFruProductMfg, skyPsu,
        Fans(Pairs("FAN", 1, 4, {"1", "2"}, "_"), "%s-SPEED"));
    add("PlatformSky9240Cra", 5, S::kFruChassisSerial, S::kFruProductMfg, skyPsu,
        Fans(Concat(Pairs("FAN_AB", 1, 2, {"1", "2"}, "_"), Pairs("FAN_CD", 1, 2, {"1", "2"}, "_")), "%s-SPEED"));
    add("PlatformGenericPhysical", 0, S::kDmiChassisSerial, S::kDmiChassisManufacturer, PsuSpec(), FanSpec());
    return m;
  }();
  return *rows;
}

util::errors::Result<std::vector<util::ipmiutils::IpmiSdrRecord>> Query(SdrQuery q) {
  switch (q) {
    case SdrQuery::kPowerSupply:
      return util::ipmiutils::GetPowerSupplyInfo();
    case SdrQuery::kPowerUnit:
      return util::ipmiutils::GetPowerUnitInfo();
    case SdrQuery::kFanDevice:
      return util::ipmiutils::GetFanInfo();
    case SdrQuery::kSystemBoard:
      return util::ipmiutils::GetMotherboardInfo();
  }
  return {{}, Error::New("unknown query")};
}

const char* StateOf(const util::ipmiutils::IpmiSdrRecord& r) { return r.Status ? "OK" : "NOK"; }

// The slot text of a chassis location; "1" for any other text.
std::string SlotOfLocation(const std::map<std::string, std::string>& table, bool logUnknown) {
  std::string location = util::utils::GetBaseboardInfo().LocationInChassis;
  auto it = table.find(location);
  if (it != table.end()) return it->second;
  if (logUnknown) glog::Infoln("Unknown Location In Chassis: " + location);
  return "1";
}

void LogLed(bool ok, bool turnOn, const std::string& uiSlot, const Error& err, const char* what) {
  if (!ok) {
    glog::Infof(std::string("Failed to turn ") + (turnOn ? "on" : "off") + " " + what + " for Slot %s, err=%s", uiSlot,
                err.Message());
  } else {
    glog::Infoln(std::string("Successfuly turned ") + (turnOn ? "on" : "off") + " " + what + " for Slot " + uiSlot);
  }
}

std::string Hex2(unsigned v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", v & 0xFFu);
  return buf;
}

// The bitmap of slots whose locator LED is on (code 2) in a status word.
unsigned BitmapOf(unsigned word) {
  unsigned bitmap = 0;
  for (unsigned s = 0; s < 8; ++s)
    if (((word >> (2 * s)) & 3u) == 2u) bitmap |= 1u << s;
  return bitmap;
}

std::optional<unsigned> Hex(const std::string& s) {
  try {
    size_t used = 0;
    unsigned long v = std::stoul(s, &used, 16);
    if (used != s.size()) return std::nullopt;
    return static_cast<unsigned>(v);
  } catch (...) {
    return std::nullopt;
  }
}

// Reads the backplane bitmaps and the control byte, changes one slot and
// writes them back.
void IntelBackplaneLed(const std::string& uiSlot, bool turnOn, unsigned backplanes) {
  auto [slot, perr] = util::utils::ParseToUint32(uiSlot);
  if (perr) {
    glog::Infoln("Slot number", uiSlot, "is not a number.");
    return;
  }
  if (slot > backplanes * 8 - 1) {
    glog::Infoln("Slot number", slot, "is out of range.");
    return;
  }
  auto [reply, err] = util::ipmiutils::SendRawCommand({"0x30", "0x65"});
  if (err) {
    glog::Errorln(err.Message());
    return;
  }
  std::vector<std::string> f = util::utils::Split(util::utils::TrimSpace(reply), " ", true, true);
  if (f.size() < 1 + 2 * backplanes) {
    glog::Errorln("Unexpected LED state reply:", reply);
    return;
  }
  std::vector<unsigned> bitmaps;
  for (unsigned b = 0; b < backplanes; ++b) {
    auto word = Hex(f[2 * b + 2] + f[2 * b + 1]);
    if (!word) {
      glog::Errorln("Unexpected LED state reply:", reply);
      return;
    }
    bitmaps.push_back(BitmapOf(*word));
  }
  unsigned control = 0;
  if (backplanes > 1) {
    auto c = Hex(f[0]);
    if (!c) {
      glog::Errorln("Unexpected LED state reply:", reply);
      return;
    }
    control = *c;
  }
  unsigned b = slot / 8, bit = slot % 8;
  if (turnOn) {
    bitmaps[b] |= 1u << bit;
  } else {
    bitmaps[b] &= ~(1u << bit);
  }
  for (unsigned i = 0; i < backplanes; ++i) {
    if (bitmaps[i]) {
      control |= 1u << i;
    } else {
      control &= ~(1u << i);
    }
  }
  std::vector<std::string> args = {"0x30", "0x64", Hex2(control)};
  for (unsigned m : bitmaps) args.push_back(Hex2(m));
  while (args.size() < 7) args.push_back("0x00");
  auto [out, werr] = util::ipmiutils::SendRawCommand(args);
  if (werr) {
    glog::Errorln(werr.Message());
    return;
  }
  glog::Infof(std::string("Successfuly turned ") + (turnOn ? "on" : "off") + " LED for Slot %s", uiSlot);
}

}  // namespace

const VendorRow& VendorRowOf(const std::string& className) {
  auto it = Rows().find(className);
  if (it == Rows().end()) util::utils::RaiseFatal("No vendor row for " + className);
  return it->second;
}

std::optional<PsuInfo> ReadPsuInfo(const PsuSpec& psu) {
  if (psu.variant == PsuVariant::kNone) return std::nullopt;
  auto [records, err] = Query(psu.query);
  if (err) return std::nullopt;
  PsuInfo info;
  info.NumOfPsu = static_cast<uint32_t>(psu.slots.size());
  for (const auto& slot : psu.slots) {
    Psu p;
    p.Slot = slot;
    auto status = util::ipmiutils::FindDataRecordByKey(&records, Fill(psu.statusKey, slot));
    if (psu.variant == PsuVariant::kSingleRecord) {
      if (status) {
        p.State = StateOf(*status);
        p.Watts = status->Description;
      }
    } else {
      if (status) p.State = StateOf(*status);
      auto reading = util::ipmiutils::FindDataRecordByKey(&records, Fill(psu.readingKey, slot));
      if (reading) {
        p.Watts = reading->Description;
        if (psu.variant == PsuVariant::kStatusThenReadingWithStatus) p.State = StateOf(*reading);
      }
    }
    info.PsuList.push_back(p);
  }
  return info;
}

std::optional<FanInfo> ReadFanInfo(const FanSpec& fan) {
  if (fan.slots.empty()) return std::nullopt;
  auto [records, err] = Query(fan.query);
  if (err) {
    if (fan.logsFailure) glog::Infoln("Failed to get FAN info via IPMI.");
    return std::nullopt;
  }
  FanInfo info;
  info.NumOfFan = static_cast<uint32_t>(fan.slots.size());
  for (const auto& slot : fan.slots) {
    Fan f;
    f.Slot = slot;
    auto r = util::ipmiutils::FindDataRecordByKey(&records, fan.key.empty() ? slot : Fill(fan.key, slot));
    if (r) {
      f.Rpm = r->Description;
      f.State = StateOf(*r);
    }
    info.FanList.push_back(f);
  }
  return info;
}

std::string PlatformVendor::Read(IdSource source) const {
  switch (source) {
    case IdSource::kFruBoardSerial:
      return util::ipmiutils::GetIpmiFruInfo(row_.fruId).BoardSerial;
    case IdSource::kFruProductSerial:
      return util::ipmiutils::GetIpmiFruInfo(row_.fruId).ProductSerial;
    case IdSource::kFruChassisSerial:
      return util::ipmiutils::GetIpmiFruInfo(row_.fruId).ChassisSerial;
    case IdSource::kFruProductMfg:
      return util::ipmiutils::GetIpmiFruInfo(row_.fruId).ProductMfg;
    case IdSource::kDmiChassisSerial:
      return util::utils::GetChassisInfo().SerialNumber;
    case IdSource::kDmiChassisManufacturer:
      return util::utils::GetChassisInfo().Manufacturer;
    case IdSource::kDmiBaseboardSerial:
      return util::utils::GetBaseboardInfo().SerialNumber;
  }
  return "";
}

std::string PlatformVendor::GetChassisSerial() const { return Read(row_.serial); }
std::string PlatformVendor::GetChassisVendor() const { return Read(row_.vendor); }
std::optional<FanInfo> PlatformVendor::GetFanInfo() const { return ReadFanInfo(row_.fan); }
std::optional<PsuInfo> PlatformVendor::GetPsuInfo() const { return ReadPsuInfo(row_.psu); }

std::string PlatformVendor::GetNodeSlot() const {
  switch (row_.slot) {
    case SlotRule::kSlotLocation:
      return SlotOfLocation({{"Slot 01", "1"}, {"Slot 02", "2"}, {"Slot 03", "3"}, {"Slot 04", "4"}}, true);
    case SlotRule::kNodeLocation:
      return SlotOfLocation({{"Node 1", "1"}, {"Node 2", "2"}, {"Node 3", "3"}, {"Node 4", "4"}}, true);
    case SlotRule::kOne:
      break;
  }
  return "1";
}

bool PlatformVendor::GetPartitionMountPolicy() const {
  return row_.mountPolicy || PlatformPhysical::GetPartitionMountPolicy();
}

Error PlatformVendor::ValidateDisks() const {
  if (row_.noDiskCheck) return Error();
  return PlatformPhysical::ValidateDisks();
}

Error PlatformVendor::ValidateIpmiPassword(const std::string& password) const {
  if (row_.minPassword8 && password.size() < 8)
    return Error::New("IPMI password minimum length should be 8 characters.");
  return PlatformPhysical::ValidateIpmiPassword(password);
}

Error PlatformHpe::ResetBmc(bool cold, bool async) const { return util::ipmiutils::ResetBmc(cold, async); }

Error PlatformHpe::SetIpmiNetwork(const std::string& ip, const std::string& netmask, const std::string& gateway) const {
  auto [channel, err] = util::utils::ParseToInt64(GetIpmiLanChannel());
  if (err) return Error::New("Failed to get IPMI LAN channel.");
  util::ipmiutils::IpmiLanInfo now = util::ipmiutils::GetIpmiLanInfo(channel);
  if (now.Ip == ip && now.SubnetMask == netmask && now.DefaultGatewayIp == gateway) return Error();
  Error set = setIpmiNetworkDefault(ip, netmask, gateway);
  if (!set) util::ipmiutils::ResetBmc(false, true);
  return set;
}

Error PlatformProLiant::CheckBootDiskHealth() const { return util::utils::CheckBootDiskHealth(); }

Error PlatformProLiant::ConfigureNetworkPostBoot() const {
  std::vector<std::string> failures;
  for (const char* port : {"eno49", "eno50"})
    if (Error e = util::utils::UpdateProcFsKeyValue(std::string("/proc/sys/net/ipv6/conf/") + port + "/disable_ipv6",
                                                    "1"))
      failures.push_back(e.Message());
  for (const char* tool : {"rmmod", "modprobe"})
    if (Error e = util::utils::ExUtils().SudoTimedExecute(10, tool, {"i40e"}).second) failures.push_back(e.Message());
  if (failures.empty()) return Error();
  std::string text;
  for (size_t i = 0; i < failures.size(); ++i) text += (i ? "\n" : "") + failures[i];
  return Error::New(text);
}

bool PlatformProLiant::HasUsbDisk() const { return true; }

Error PlatformUcs::SetIpmiNetwork(const std::string& ip, const std::string& netmask, const std::string& gateway) const {
  auto [channel, err] = util::utils::ParseToInt64(GetIpmiLanChannel());
  if (err) return Error::New("Failed to get IPMI LAN channel.");
  if (Error e = util::ipmiutils::SendRawCommand({"0x36", "0x38", "0x01"}).second) return e;
  util::ipmiutils::IpmiLanInfo info;
  info.Channel = channel;
  info.Ip = ip;
  info.SubnetMask = netmask;
  info.DefaultGatewayIp = gateway;
  util::ipmiutils::AddOrUpdateNetworkConfig(info, true);
  return util::ipmiutils::SendRawCommand({"0x36", "0x38", "0x02"}).second;
}

void PlatformPowerEdgeR640::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  std::vector<std::string> args = {"0x30", "0xD5", "0x00", "0x34", "0x0E", "0x00", "0x00", "0x00",
                                   "0x0E", "0x00", "0x01", "0x0" + uiSlot, turnOn ? "0x0b" : "0x03"};
  for (int i = 0; i < 9; ++i) args.push_back("0x00");
  auto [out, err] = util::ipmiutils::SendRawCommand(args);
  LogLed(!err, turnOn, uiSlot, err, "disk LED");
}

void PlatformR1000WF::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  IntelBackplaneLed(uiSlot, turnOn, 1);
}
void PlatformR2000WF::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  IntelBackplaneLed(uiSlot, turnOn, 3);
}

void PlatformSC119UHTSR1K22HPT::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  auto [out, err] =
      util::ipmiutils::SendRawCommand({"0x30", "0x70", "0x6c", "0x01", "0", uiSlot, turnOn ? "0" : "1"});
  LogLed(!err, turnOn, uiSlot, err, "disk LED");
}

void PlatformGenericPhysical::ControlDiskLocatorLed(const std::string&, bool) const {
  glog::Infoln("Control disk LED is not supported by generic physical platforms.");
}

std::string PlatformGenericPhysical::GetChassisSerial() const {
  if (auto s = util::utils::GetChassisInfo().SerialNumber; !s.empty()) return s;
  if (auto s = util::ipmiutils::GetIpmiFruInfo(0).ChassisSerial; !s.empty()) return s;
  if (auto s = util::utils::GetSystemInfo().SerialNumber; !s.empty()) return s;
  return util::utils::GetBaseboardInfo().SerialNumber;
}

std::string PlatformGenericPhysical::GetChassisVendor() const {
  if (auto s = util::utils::GetChassisInfo().Manufacturer; !s.empty()) return s;
  if (auto s = util::ipmiutils::GetIpmiFruInfo(0).ProductMfg; !s.empty()) return s;
  if (auto s = util::utils::GetSystemInfo().Manufacturer; !s.empty()) return s;
  return util::utils::GetBaseboardInfo().Manufacturer;
}

std::optional<FanInfo> PlatformGenericPhysical::GetFanInfo() const {
  glog::Infoln("Get Fan info is not supported by generic physical platforms.");
  return std::nullopt;
}

std::string PlatformGenericPhysical::GetNodeSlot() const {
  return SlotOfLocation({{"Slot 01", "1"},
                         {"Slot 02", "2"},
                         {"Slot 03", "3"},
                         {"Slot 04", "4"},
                         {"Node 1", "1"},
                         {"Node 2", "2"},
                         {"Node 3", "3"},
                         {"Node 4", "4"}},
                        false);
}

std::optional<PsuInfo> PlatformGenericPhysical::GetPsuInfo() const {
  glog::Infoln("Get PSU info is not supported by generic physical platforms.");
  return std::nullopt;
}

}  // namespace util::hal
