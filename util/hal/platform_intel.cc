/*
 * Reads and changes hardware state on Intel server nodes, mostly through raw IPMI commands whose
 * replies are hex text. The free functions send a command, parse the reply and return a value with
 * an Error or a fallback, and the class methods below are thin wrappers that turn such errors into
 * a logged empty optional. Local and remote variants send the same bytes and share one parser. The
 * disk locator LED is the one thing written, and that path has to read the present LED state first
 * because the command sets all drive groups at once.
 */
#include "util/hal/platform_intel.h"

#include <cstdio>

#include "glog/glog.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/memory_limits.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/sdr.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/mount_utils.h"
#include "util/utils/string_util.h"

namespace util::hal {

namespace {

// Parses bare hex digits, in either case, into a number of at most the given bits. An empty
// string, a 0x prefix, a blank or any other character gives nullopt, so callers trim first. With 8
// bits ff is accepted, while 1ff fails at its third digit because 0x1ff >> 8 is 1.
std::optional<uint64_t> HexNumber(const std::string& s, int bits) {
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    // The -1 marks a character that is no hex digit.
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<uint64_t>(d);
    if (bits < 64 && v >> bits) return std::nullopt;
  }
  return v;
}

// Formats a byte as a raw command argument with at least two digits, so 5 becomes 0x05. The buffer
// also holds the longest 32-bit value.
std::string Hex2(unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

std::string Trim(const std::string& s) { return util::utils::TrimSpace(s); }

// Drops the text that comes with an error, so callers see an empty optional. A reply that arrived
// but could not be decoded has no Error, and its INVALID text passes through as a value.
std::optional<std::string> LedOrNone(Result<std::string> r) {
  if (r.second) {
    glog::Errorln("Failed to get system LED info, err= " + r.second.Message());
    return std::nullopt;
  }
  return r.first;
}

// Same conversion for node presence: the error ends in the log and the caller only learns that the
// presence is unknown.
std::optional<NodePresence> PresenceOrNone(Result<std::optional<NodePresence>> r) {
  if (r.second) {
    glog::Infoln("Failed to get node presence, err= " + r.second.Message());
    return std::nullopt;
  }
  return r.first;
}

}  // namespace

// Maps the address in the BMC's reply to the node's slot: 20 gives 1 and 26 gives 4. A failed
// command or an unlisted address also gives 1, so callers cannot tell that fallback from a real
// slot 1.
std::string getNodeSlotForIntel2U4N() {
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x3E", "0x50", "2"});
  if (err) {
    glog::Infoln(err);
    return "1";
  }
  static const std::map<std::string, std::string> kSlots = {{"20", "1"}, {"22", "2"}, {"24", "3"}, {"26", "4"}};
  auto it = kSlots.find(Trim(out));
  if (it != kSlots.end()) return it->second;
  glog::Infoln("Unknown i2c addr:", out);
  return "1";
}

// Takes the count from the low five bits of the fourth reply byte: c3 & 1f is 3. Each failure is
// logged and returns 0, which looks the same as having no session.
uint32_t getActiveIpmiSessionForIntel2U4N(const RemoteIpmi& remoteIpmi) {
  auto [out, err] = remoteIpmi.SendRawCommand({"0x06", "0x42", "0x03"});
  if (err) {
    glog::Errorln(err);
    return 0;
  }
  auto tokens = util::utils::Split(Trim(out), " ", true, true);
  // Index 3 is read below, so a shorter reply has to be turned away here.
  if (tokens.size() < 4) {
    glog::Errorln("Output length is less than expected 4.", out);
    return 0;
  }
  auto v = HexNumber(Trim(tokens[3]), 32);
  if (!v) {
    glog::Errorln("Failed to parse active session:", out, "invalid syntax");
    return 0;
  }
  return static_cast<uint32_t>(*v & 0x1F);
}

// Each of the low four bits is one slot, keyed from 0: a reply of 05 marks slots 0 and 2 as
// present and 1 and 3 as absent. Higher bits are ignored. Text that is not hex is logged and
// returned as an error.
Result<std::optional<NodePresence>> parseNodePresenceForIntel2U4N(const std::string& nodePresenceStr) {
  auto v = HexNumber(Trim(nodePresenceStr), 32);
  if (!v) {
    Error e = Error::New("strconv.ParseUint: parsing \"" + Trim(nodePresenceStr) + "\": invalid syntax");
    glog::Infoln("Failed to convert node presence:", nodePresenceStr, e);
    return {std::nullopt, e};
  }
  NodePresence p;
  for (uint32_t i = 0; i < 4; ++i) p.SlotMap[i] = ((*v >> i) & 1u) != 0;
  return {p, Error()};
}

// Asks another node's BMC; the reply has the same form as the local one, so both use the same
// parser.
Result<std::optional<NodePresence>> getNodePresenceFromIpmiInfoForIntel2U4N(const RemoteIpmi& remoteIpmi) {
  auto [out, err] = remoteIpmi.SendRawCommand({"0x30", "0x63"});
  if (err) return {std::nullopt, err};
  return parseNodePresenceForIntel2U4N(out);
}

Result<std::optional<NodePresence>> getNodePresenceFromLocalIpmiInfoForIntel2U4N() {
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x30", "0x63"});
  if (err) return {std::nullopt, err};
  return parseNodePresenceForIntel2U4N(out);
}

// Returns six entries in a fixed order whenever the sensor listing works. A fan without a record
// keeps its slot name and the default speed and state, so a missing sensor does not shift the
// others.
std::optional<FanInfo> getFanInfoForIntel2U4N() {
  auto [records, err] = util::ipmiutils::GetFanInfo();
  if (err) {
    glog::Infoln("Failed to get FAN info via IPMI.");
    return std::nullopt;
  }
  FanInfo info;
  info.NumOfFan = 6;
  for (const char* slot : {"Fan 1A", "Fan 1B", "Fan 2A", "Fan 2B", "Fan 3A", "Fan 3B"}) {
    Fan f;
    f.Slot = slot;
    // The sensor names carry a prefix that the slot names lack: slot Fan 1A is looked up as Sys
    // Fan 1A.
    if (auto r = util::ipmiutils::FindDataRecordByKey(&records, std::string("Sys ") + slot)) {
      f.Rpm = r->Description;
      f.State = r->Status ? "OK" : "NOK";
    }
    info.FanList.push_back(f);
  }
  return info;
}

// State and power come from two separate records, such as PS1 Status and PS1 Power In, so one can
// be filled while the other keeps its default.
std::optional<PsuInfo> getPsuInfoForIntel2U4N() {
  auto [records, err] = util::ipmiutils::GetPowerSupplyInfo();
  if (err) {
    glog::Infoln("Failed to get PSU info via IPMI.");
    return std::nullopt;
  }
  PsuInfo info;
  info.NumOfPsu = 2;
  for (const std::string slot : {"PS1", "PS2"}) {
    Psu p;
    p.Slot = slot;
    if (auto r = util::ipmiutils::FindDataRecordByKey(&records, slot + " Status")) p.State = r->Status ? "OK" : "NOK";
    if (auto r = util::ipmiutils::FindDataRecordByKey(&records, slot + " Power In")) p.Watts = r->Description;
    info.PsuList.push_back(p);
  }
  return info;
}

// Packs two reply bytes into one bit per position. The bytes form a 16-bit word, s1 the low half,
// with two bits for each of eight positions, and the upper bit of each pair is kept. For s1 08 and
// s2 00, bit 3 is set, which is position 1, so the result is 2.
Result<uint16_t> setHddLedValueFromState(const std::string& s1, const std::string& s2) {
  auto a = HexNumber(s1, 8);
  if (!a) {
    Error e = Error::New("strconv.ParseUint: parsing \"" + s1 + "\": invalid syntax");
    glog::Errorln("Failed to convert ledValGetStr1 on node:", s1, e);
    return {0, e};
  }
  auto b = HexNumber(s2, 8);
  if (!b) {
    Error e = Error::New("strconv.ParseUint: parsing \"" + s2 + "\": invalid syntax");
    glog::Errorln("Failed to convert ledValGetStr2 on node:", s2, e);
    return {0, e};
  }
  unsigned word = static_cast<unsigned>(*a | (*b << 8));
  uint16_t out = 0;
  // Position i sits at word bit 2 * i + 1. With s2 02 the word is 0x0200, bit 9 is set and i is 4.
  for (unsigned i = 0; i < 8; ++i)
    if ((word >> (2 * i + 1)) & 1u) out |= static_cast<uint16_t>(1u << i);
  return {out, Error()};
}

// Reads the LED state of up to three groups. Groups that the reply does not contain stay 0, and on
// an error the array may be partly filled, so it is usable only when the Error is empty.
Result<std::array<uint16_t, 3>> getHddLedStateForIntel() {
  std::array<uint16_t, 3> v = {0, 0, 0};
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x30", "0x65"});
  if (err) {
    glog::Errorln("Get disk LED status with error:", err);
    return {v, err};
  }
  std::vector<std::string> f = util::utils::Split(out, " ", false, false);
  // One leading field, which is skipped, and two bytes a group: only 3, 5 or 7 fields make sense.
  // Five fields give (5 - 1) / 2 = 2 groups.
  if (f.size() != 3 && f.size() != 5 && f.size() != 7) {
    glog::Errorln("LED status output format incorrect.");
    return {v, Error::New("LED status output format incorrect.")};
  }
  int groups = static_cast<int>((f.size() - 1) / 2);
  for (int g = groups - 1; g >= 0; --g) {
    // Group g uses fields 2g + 1 and 2g + 2, so group 1 reads fields 3 and 4.
    auto [val, verr] = setHddLedValueFromState(f[2 * g + 1], f[2 * g + 2]);
    if (verr) {
      std::string list = "[";
      for (size_t i = 0; i < f.size(); ++i) list += (i ? " " : "") + f[i];
      glog::Errorln("Failed to analyze disk LED value:", list + "]");
      return {v, verr};
    }
    v[g] = val;
  }
  return {v, Error()};
}

// Finds the LED bit of a UI slot, changes it in the state just read and writes all groups back.
// Each failure is logged and ends the call before anything is written. Two calls at the same time
// could undo each other's change, since read and write are separate commands.
void controlDiskLocatorLedOnIntelPlatform(const std::string& uiSlot, bool turnOn) {
  auto phyMap = GetDefaultDiskUiSlotToPhyMap();
  auto it = phyMap.find(uiSlot);
  if (it == phyMap.end()) {
    glog::Infoln("Can't find PHY slot for UI slot:", uiSlot);
    return;
  }
  // The mapped value may have parts before a colon; only the last part is the number used, so 1:5
  // gives 5.
  auto pieces = util::utils::Split(it->second, ":", false, false);
  auto [phy, perr] = util::utils::ParseToUint32(pieces.back());
  if (perr) {
    glog::Errorln("Error converting disk phyhicial slot:", it->second, perr);
    return;
  }
  std::string nodeSlot = getNodeSlotForIntel2U4N();
  auto [node, nerr] = util::utils::ParseToUint32(nodeSlot);
  if (nerr) {
    glog::Errorln("Error parsing node slot:", nodeSlot, nerr);
    return;
  }
  // The write below carries all three groups, so without this read the LEDs of the other drives
  // would be overwritten.
  auto [state, serr] = getHddLedStateForIntel();
  if (serr) {
    glog::Errorln("Get Hdd LED state failed with error:", serr);
    return;
  }
  // Eight positions make a group, and nodes 3 and 4 use positions shifted by four. Number 10 falls
  // into group 1, at bit 2 for node 1 and at bit 6 for node 3.
  unsigned bit = phy % 8 + (node > 2 ? 4 : 0);
  uint64_t shift = phy / 8;
  // A shift of 64 or more would be undefined, so it becomes range 0, which the next check refuses.
  uint64_t range = shift >= 64 ? 0 : (uint64_t{1} << shift);
  // Accepts only shifts 0 to 2, that is numbers 0 to 23, and so also keeps the index into the
  // three-element state in bounds.
  if (range != 1 && range != 2 && range != 4) {
    glog::Infoln("Unsupported disk range:", range);
    return;
  }
  unsigned group = static_cast<unsigned>(shift);
  if (turnOn) {
    state[group] = static_cast<uint16_t>(state[group] | (1u << bit));
  } else {
    state[group] = static_cast<uint16_t>(state[group] & ~(1u << bit));
  }
  std::vector<std::string> values = {Hex2(state[0]), Hex2(state[1]), Hex2(state[2])};
  std::vector<std::string> args = {"0x30", "0x64", "0x07"};
  args.insert(args.end(), values.begin(), values.end());
  auto [out, werr] = util::ipmiutils::SendRawCommand(args);
  if (werr) {
    glog::Errorln("Failed to control disk LED:", range, "[" + values[0] + " " + values[1] + " " + values[2] + "]", out,
                  werr);
    return;
  }
  glog::Infoln("Successfully control disk locator LED.", uiSlot, turnOn);
}

// Looks only at the bits in 0x0C. Bit 2 alone means blinking and bit 3 alone means on; neither or
// both count as normal. A reply of 44 leaves 04 and reads as blinking. Several bytes with blanks
// between them do not parse and give INVALID.
std::string decodeLedStatus(const std::string& value) {
  glog::Infoln("LED value from ipmi is :", "0x" + value);
  auto v = HexNumber(value, 63);
  if (!v) {
    glog::Errorln("Parse LED value failed.");
    return "INVALID";
  }
  switch (*v & 0x0C) {
    case 0x04:
      return "Amber LED is blinking";
    case 0x08:
      return "Amber LED is on";
    default:
      return "LED normal";
  }
}

// INVALID can come back in two ways: with an Error when the command failed, and without one when
// the reply could not be parsed.
Result<std::string> getRemoteSystemLedInfoForIntel(const RemoteIpmi& remoteIpmi) {
  glog::Infof("Getting System LED info for node %s ...", remoteIpmi.Ip);
  auto [out, err] = remoteIpmi.SendRawCommand({"0x30", "0xb0"});
  if (err) {
    glog::Errorln("Failed to get front panel LED info:", out, err);
    return {"INVALID", err};
  }
  return {decodeLedStatus(Trim(out)), Error()};
}

// Sends the same bytes as the remote variant, but to the node's own BMC.
Result<std::string> getLocalSystemLedInfoForIntel() {
  glog::Infoln("Getting System LED info for local node.");
  auto [out, err] = util::ipmiutils::SendRawCommand({"0x30", "0xb0"});
  if (err) {
    glog::Errorln("Failed to get front panel LED info:", out, err);
    return {"INVALID", err};
  }
  return {decodeLedStatus(Trim(out)), Error()};
}

// The serial is the board serial of the FRU entry chosen by fruId_, not that entry's chassis
// serial.
std::string PlatformIntel2U4N::GetChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(fruId_).BoardSerial; }
std::string PlatformIntel2U4N::GetChassisVendor() const { return util::ipmiutils::GetIpmiFruInfo(fruId_).ProductMfg; }
void PlatformIntel2U4N::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  controlDiskLocatorLedOnIntelPlatform(uiSlot, turnOn);
}
std::optional<FanInfo> PlatformIntel2U4N::GetFanInfo() const { return getFanInfoForIntel2U4N(); }
std::optional<std::string> PlatformIntel2U4N::GetLocalSystemLedInfo() const {
  return LedOrNone(getLocalSystemLedInfoForIntel());
}
std::optional<NodePresence> PlatformIntel2U4N::GetNodePresenceFromIpmiInfo(const RemoteIpmi& remoteIpmi) const {
  return PresenceOrNone(getNodePresenceFromIpmiInfoForIntel2U4N(remoteIpmi));
}
std::optional<NodePresence> PlatformIntel2U4N::GetNodePresenceFromLocalIpmiInfo() const {
  return PresenceOrNone(getNodePresenceFromLocalIpmiInfoForIntel2U4N());
}
std::string PlatformIntel2U4N::GetNodeSlot() const { return getNodeSlotForIntel2U4N(); }
std::optional<PsuInfo> PlatformIntel2U4N::GetPsuInfo() const { return getPsuInfoForIntel2U4N(); }
std::optional<std::string> PlatformIntel2U4N::GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const {
  return LedOrNone(getRemoteSystemLedInfoForIntel(remoteIpmi));
}
// The sensor id already serves as the name here, so no chassis map is consulted.
std::string PlatformIntel2U4N::GetSensorNameFromIpmiInfo(const std::string& ipmiInfo) const { return ipmiInfo; }

Error PlatformHaswell::CheckBootDiskHealth() const { return util::utils::CheckBootDiskHealth(); }
uint32_t PlatformHaswell::GetActiveIpmiSessions(const RemoteIpmi& remoteIpmi) const {
  return getActiveIpmiSessionForIntel2U4N(remoteIpmi);
}
// Same FRU entry as GetChassisSerial, but its chassis field, so the two serials can differ.
std::string PlatformHaswell::GetTarvexChassisSerial() const {
  return util::ipmiutils::GetIpmiFruInfo(fruId_).ChassisSerial;
}
// Comes from the system's DMI data and needs no BMC.
std::string PlatformHaswell::GetTarvexNodeSerial() const { return util::utils::GetSystemInfo().SerialNumber; }

// Reads the fixed FRU entry 5 instead of a per-object id; the vendor below uses the same entry.
std::string PlatformKvrn::GetChassisSerial() const { return util::ipmiutils::GetIpmiFruInfo(5).BoardSerial; }
std::string PlatformKvrn::GetChassisVendor() const { return util::ipmiutils::GetIpmiFruInfo(5).ProductMfg; }
// The shared routine asks the BMC for the node slot itself and does not use the fixed slot that
// this class reports.
void PlatformKvrn::ControlDiskLocatorLed(const std::string& uiSlot, bool turnOn) const {
  controlDiskLocatorLedOnIntelPlatform(uiSlot, turnOn);
}
// An empty optional tells callers that there is no fan data, which differs from a list with zero
// fans.
std::optional<FanInfo> PlatformKvrn::GetFanInfo() const { return std::nullopt; }
std::optional<std::string> PlatformKvrn::GetLocalSystemLedInfo() const {
  return LedOrNone(getLocalSystemLedInfoForIntel());
}
std::string PlatformKvrn::GetNodeSlot() const { return "1"; }
std::optional<PsuInfo> PlatformKvrn::GetPsuInfo() const { return std::nullopt; }
std::optional<std::string> PlatformKvrn::GetRemoteSystemLedInfo(const RemoteIpmi& remoteIpmi) const {
  return LedOrNone(getRemoteSystemLedInfoForIntel(remoteIpmi));
}

// Reports threshold 0 and no error without measuring any disk, so the SSD to HDD ratio never
// blocks this platform.
std::pair<float, Error> PlatformMicrocloud::CheckSsdHddRatio() const { return {0, Error()}; }
void PlatformMicrocloud::ControlDiskLocatorLed(const std::string&, bool) const {
  glog::Infoln("Disk locator LED is not implemented on Microcloud platform.");
}
// Serial and vendor come from DMI data, the serial from the baseboard and the vendor from the
// chassis record, so neither needs IPMI.
std::string PlatformMicrocloud::GetChassisSerial() const { return util::utils::GetBaseboardInfo().SerialNumber; }
std::string PlatformMicrocloud::GetChassisVendor() const { return util::utils::GetChassisInfo().Manufacturer; }
std::optional<FanInfo> PlatformMicrocloud::GetFanInfo() const { return std::nullopt; }
const MemoryLimitConfig& PlatformMicrocloud::GetMemoryLimitConfig() const {
  return MemoryLimitConfigDef(kSampleMixedMemLimitCfg32G);
}
std::string PlatformMicrocloud::GetNodeSlot() const { return "1"; }
std::optional<PsuInfo> PlatformMicrocloud::GetPsuInfo() const { return std::nullopt; }
// Accepts every disk set; callers get no check of the disks from this platform.
Error PlatformMicrocloud::ValidateDisks() const { return Error(); }

}  // namespace util::hal
