/*
 * Supplies the default behaviour platforms can share: classifying disks, partitioning and
 * formatting them, naming their slots, reading sensor and CPU tables, and checking SSD to HDD
 * ratios. Disk preparation picks a partition scheme, writes it, waits for the partitions to show
 * up and then formats them one by one, looking the scheme up again for each. Slot names come from
 * a JSON file that acts as a cache and is rebuilt when a lookup misses. Much of the rest is driven
 * by the product and chassis model records, so a new model is largely a matter of table data.
 */
#include "util/hal/platform_common.h"

#include <dirent.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <vector>

#include "glog/glog.h"
#include "util/hal/chassis_facts.h"
#include "util/hal/hardware_info.h"
#include "util/hal/platform_records.rec.h"
#include "util/hal/product_functions.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/utils/file_util.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/json_file_util.h"
#include "util/utils/lshw_utils.h"
#include "util/utils/node_identity.h"
#include "util/hal/chassis_platform.h"
#include "util/hal/product_identification.h"
#include "util/hal/product_model.h"
#include "util/hal/product_models.h"
#include "util/utils/disk_utils.h"
#include "util/utils/exec_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/parted_utils.h"
#include "util/utils/setup.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/string_util.h"
#include "util/utils/version_util.h"

namespace util::hal {

namespace {

using util::utils::DiskPartitionScheme;
using util::utils::PartitionDef;

bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

// An unreadable file and an empty one both give "", so callers cannot tell them apart.
std::string ReadTrimmed(const std::string& path) {
  std::ifstream in(path);
  if (!in) return "";
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return util::utils::TrimSpace(s);
}

// Removing a partition moves the later ones down, because getPartitionDef finds part N at position
// N-1, so RaidParts must follow. Two RAID parts become just {1}, a single one becomes an empty
// list, and longer lists are left alone. Null entries are kept so that they still hold their
// position. A scheme without the label is not changed at all.
void DropHomedata(DiskPartitionScheme& s) {
  record::Slice<record::Ptr<PartitionDef>> kept;
  bool dropped = false;
  for (auto& p : s.Partitions) {
    if (p && p->Label == "tqv-homedata") {
      dropped = true;
      continue;
    }
    kept.push_back(p);
  }
  if (!dropped) return;
  s.Partitions = kept;
  if (s.RaidParts.size() == 1) {
    s.RaidParts.clear();
  } else if (s.RaidParts.size() == 2) {
    s.RaidParts.clear();
    s.RaidParts.push_back(1);
  }
}

}  // namespace

std::string GrubTemplate(const std::string& name) { return std::string(kGrubConfDir) + "/" + name; }

// The order of the tests decides the result. The model name comes first, then the system disk
// size, and only then the kind of drive, so an NVMe drive that passes the size test is reported as
// a system disk and not as kNvmeSsdDisk.
std::string getDiskTypeDefault(const std::string& devPath, const std::string&, const std::string& diskModel) {
  auto start = std::chrono::steady_clock::now();
  std::string type;
  if (Contains(diskModel, "SATADOM") || Contains(diskModel, "8GB_EM_USB_Drive")) {
    type = kBootDisk;
  } else if (util::utils::IsSystemDiskBySize(devPath)) {
    type = kSystemDisk;
  } else if (Contains(devPath, "nvme")) {
    type = kNvmeSsdDisk;
  } else if (util::utils::IsSsdByRotational(devPath)) {
    type = kSataSsdDisk;
  } else if (util::utils::IsHddByRotational(devPath)) {
    type = kHddDisk;
  } else {
    type = kUnknownDiskType;
  }
  util::utils::TimeTrack(start);
  return type;
}

// There is no unknown result, unlike in getDiskTypeDefault: whatever is neither NVMe nor SSD
// counts as SATA-HDD. CheckSsdHddRatioVirtualWithExtraDisks compares against these exact strings,
// so they must change together.
std::string getDiskTierDefault(const std::string& devPath, const std::string&) {
  if (Contains(devPath, "nvme")) return "PCIeSSD";
  if (util::utils::IsSsdByRotational(devPath)) return "SATA-SSD";
  return "SATA-HDD";
}

// Virtual machines use a MAC address as their serial: the lower-case address of the interface with
// the lowest ifindex. With index 2 at 02:00:00:00:00:0b and index 3 at 02:00:00:00:00:0a, the
// first is chosen, since the address only breaks ties. The text "None" is returned when no
// interface qualifies, while a missing directory is fatal.
std::string getChassisSerialVirtual() {
  const std::string dir = util::utils::RootPath("/sys/class/net");
  DIR* d = opendir(dir.c_str());
  if (!d) {
    std::string msg = "open " + dir + ": no such file or directory";
    glog::Errorln(msg);
    glog::Flush();
    util::utils::RaiseFatal(msg);
  }
  std::vector<std::pair<long, std::string>> found;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string base = dir + "/" + name;
    long index = 0;
    try {
      // Missing or non-numeric text makes stol throw; the interface then stays in the running with
      // index 0.
      index = std::stol(ReadTrimmed(base + "/ifindex"));
    } catch (...) {
      index = 0;
    }
    std::string addr = ReadTrimmed(base + "/address");
    std::transform(addr.begin(), addr.end(), addr.begin(), [](unsigned char c) { return std::tolower(c); });
    // Leaves out interfaces such as loopback, whose address is 00:00:00:00:00:00 and would be the
    // same on every machine.
    bool zero = std::all_of(addr.begin(), addr.end(), [](char c) { return c == '0' || c == ':'; });
    if (!addr.empty() && !zero) found.emplace_back(index, addr);
  }
  closedir(d);
  if (found.empty()) return "None";
  std::sort(found.begin(), found.end());
  return found.front().second;
}

// A system disk takes its layout from the first other system disk, because the two are RAID
// mirrors and must match; without such a partner the call fails. Other disk types use the
// product's table, where a lone scheme is accepted as it is and several are tried in order by
// capacity or slot.
Result<DiskPartitionScheme> GetDiskPartitionScheme(uint32_t productID, const std::string& devPath,
                                                   const std::string& diskType) {
  if (diskType == kSystemDisk) {
    auto all = util::utils::GetAllAttachedDiskInfo();
    std::string partner;
    for (const auto& d : all.SystemDiskInfo.DiskList)
      if (d && d->Path != devPath) {
        partner = d->Path;
        break;
      }
    if (partner.empty()) return {{}, Error::New("No RAID mirrored system disk to get partition scheme from.")};
    auto [scheme, err] = util::utils::GetPartitionSchemeFromDisk(partner);
    if (err || !scheme)
      return {{}, Error::New("Failed to get partition scheme from system disk " + partner + " for system disk " +
                             devPath + ".")};
    return {*scheme, Error()};
  }
  std::string slot = GetDiskLocationFromPath(devPath);
  const PartitionSchemesDef* sets = GetPartitionSchemesDef(static_cast<int32_t>(productID));
  std::string name = GetProductModelName(static_cast<int32_t>(productID));
  if (!sets) return {{}, Error::New("No partition scheme for platform " + name)};
  auto it = sets->DiskPartitionSchemeMap.find(diskType);
  if (it == sets->DiskPartitionSchemeMap.end() || it->second.empty())
    return {{}, Error::New("No partition scheme for " + diskType + " on platform " + name)};
  // Works on copies, since DropHomedata edits the schemes and the table entries serve later
  // lookups too. A null entry becomes an empty scheme.
  std::vector<DiskPartitionScheme> list;
  for (const auto& p : it->second) list.push_back(p ? *p : DiskPartitionScheme());
  // When a system disk already holds the tqv-homedata partition, the SSD layouts must not create a
  // second one.
  if ((diskType == kNvmeSsdDisk || diskType == kSataSsdDisk) && IsHomedataPartitionOnSystemDisk())
    for (auto& s : list) DropHomedata(s);
  if (list.size() == 1) return {list.front(), Error()};
  for (const auto& s : list) {
    auto [capacity, cerr] = util::utils::FindDiskCapacity(devPath);
    if (cerr) return {{}, Error::New("Failed to get capacity for disk " + devPath)};
    // Both ends of the window are exclusive: with limits 1000 and 2000, a capacity of 1500 matches
    // but 2000 does not. A scheme outside its window can still be chosen through its slot list,
    // and one with both limits at 0 can be chosen only that way.
    bool window = s.MinCapacity != 0 || s.MaxCapacity != 0;
    if (window && capacity > s.MinCapacity && capacity < s.MaxCapacity) return {s, Error()};
    if (std::find(s.Slots.begin(), s.Slots.end(), slot) != s.Slots.end()) return {s, Error()};
  }
  return {{}, Error::New("No parition scheme for " + diskType + " at slot " + slot + " on platform " +
                         std::to_string(productID) + ".")};
}

// Part numbers start at 1, so part 1 is Partitions[0]. Zero, a number past the end and a null
// entry all give the same error.
Result<PartitionDef> getPartitionDef(int partNumber, const DiskPartitionScheme& scheme) {
  if (partNumber < 1 || static_cast<size_t>(partNumber) > scheme.Partitions.size() ||
      !scheme.Partitions[partNumber - 1])
    return {{}, Error::New("Part number " + std::to_string(partNumber) + " is out of index.")};
  return {*scheme.Partitions[partNumber - 1], Error()};
}

Error prepareDiskDefault(const std::string& devPath, const std::string& diskType) {
  uint32_t productID = GetCurrentProductModelID();
  std::string slot = GetDiskLocationFromPath(devPath);
  auto [scheme, err] = GetDiskPartitionScheme(productID, devPath, diskType);
  if (err) {
    glog::Errorln("Failed to find disk partition scheme for", devPath);
    return err;
  }
  if (Error perr = util::utils::InitializeAndPartitionDisk(devPath, diskType, slot, &scheme))
    glog::Errorln("Failed to partition the disk", devPath);
  // The system has to learn of the new partition table before the partitions can be listed below.
  util::utils::NotifyOsPartitionChange({devPath});
  std::vector<std::string> parts;
  // Partition devices can appear with a delay, so each try waits 2 seconds first, the first one
  // included. After three empty tries, about 6 seconds, the disk is given up.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    util::utils::RetrySleep(std::chrono::seconds(2));
    auto [found, ferr] = util::utils::GetDevicePartitions(devPath);
    if (!ferr && !found.empty()) {
      parts = found;
      break;
    }
    glog::Errorln("No partition is found for", devPath, "on try:", attempt);
  }
  if (parts.empty()) return Error::New("No partition is found for " + devPath + "\n");
  std::string list = "[";
  for (size_t i = 0; i < parts.size(); ++i) list += (i ? " " : "") + parts[i];
  glog::Infoln("Partitioned", devPath, "and going to format", list + "]");
  // Formatting stops at the first failure, which leaves the remaining partitions unformatted.
  for (const auto& part : parts) {
    if (Error perr = preparePartitionDefault(part, diskType)) {
      glog::Errorln("Failed to format", part);
      return perr;
    }
  }
  return Error();
}

// Splits the path into disk and part number, so /dev/sdb2 becomes /dev/sdb and 2 and uses the
// second entry of the disk's scheme. The scheme is looked up here again, so a single partition can
// be prepared without going through prepareDiskDefault.
Error preparePartitionDefault(const std::string& devPath, const std::string& diskType) {
  uint32_t productID = GetCurrentProductModelID();
  auto [disk, number] = util::utils::SplitDevPath(devPath);
  std::string slot = GetDiskLocationFromPath(disk);
  auto [scheme, err] = GetDiskPartitionScheme(productID, disk, diskType);
  if (err) return err;
  auto [def, derr] = getPartitionDef(number, scheme);
  if (derr) return derr;
  return util::utils::PreparePartition(devPath, slot, diskType, def);
}

bool IsHomedataPartitionOnSystemDisk() {
  auto all = util::utils::GetAllAttachedDiskInfo();
  for (const auto& d : all.SystemDiskInfo.DiskList)
    if (d && util::utils::PartitionExistOnDiskWithGivenLabel("tqv-homedata", d->Path)) return true;
  return false;
}

// The commands go through bash because rm does not expand the * itself. A failure in the first
// folder does not stop the second from being cleaned, and the first error is the one returned.
Error cleanupIscsiFolders() {
  struct Step {
    const char* cmd;
    const char* what;
  } steps[] = {{"/bin/rm -r -f /var/lib/iscsi/send_targets/*", "send_targets"},
               {"/bin/rm -r -f /var/lib/iscsi/nodes/*", "nodes"}};
  Error first;
  for (const auto& s : steps) {
    auto [out, err] = util::utils::ExUtils().SudoExecute("/bin/bash", {"-c", s.cmd});
    if (err) {
      glog::Errorf(std::string("Failed to clean up ") + s.what + " folder: %s, %v", out, err);
      if (!first) first = err;
    } else {
      glog::Infoln(std::string("Successfully cleaned up ") + s.what + " folder");
    }
  }
  return first;
}

}  // namespace util::hal

namespace util::hal {

namespace {

// A failed read and a null map both become nullopt, so getDiskLocationDefault answers either one
// by rebuilding the file.
std::optional<util::utils::AllDiskLocationMap> ReadLocationFile() {
  auto [m, err] = util::utils::GetDiskLocationMapFromJsonFile(util::utils::GetDiskLocationJsonFilePath());
  if (err || !m) return std::nullopt;
  return m;
}

std::optional<std::string> LookupLogged(const util::utils::AllDiskLocationMap& m, const std::string& devPath,
                                        const std::string& serial, const std::string& diskType) {
  auto [slot, err] = util::utils::LookupUiSlot(m, devPath, serial, diskType);
  if (!err) return slot;
  glog::Infoln(err);
  return std::nullopt;
}

// The member pointer selects which chassis table to search, which lets the disk, power supply and
// fan lookups share this code. Without a chassis model or a matching entry, the sensor id itself
// is returned, so callers still get a name to show.
std::string SlotFromSensor(const std::string& id, record::Map<std::string> ChassisModelInfoDef::*map,
                           const char* message) {
  const ChassisModelInfoDef* c = getChassisModelDef();
  if (c) {
    const auto& m = c->*map;
    auto it = m.find(id);
    if (it != m.end()) return it->second;
  }
  glog::Infoln(message, id);
  return id;
}

// Keeps six significant digits and drops trailing zeros: 0.5 prints as "0.5" and 12.345678 as
// "12.3457".
std::string Num(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%g", v);
  return buf;
}

}  // namespace

// Tries the saved map first and rebuilds it once if the disk is not in it, as happens after a disk
// was added or swapped. If the fresh map does not list the disk either, "A" is returned with a
// warning, so the caller gets no error.
std::string getDiskLocationDefault(const std::string& devPath, const std::string& serial, const std::string& diskType) {
  if (auto m = ReadLocationFile())
    if (auto slot = LookupLogged(*m, devPath, serial, diskType)) return *slot;
  CreateAndSaveDiskLocationJson();
  if (auto m = ReadLocationFile())
    if (auto slot = LookupLogged(*m, devPath, serial, diskType)) return *slot;
  glog::Warningf("Disk location for %s %s %s was not found.", devPath, serial, diskType);
  return "A";
}

// Rebuilds the whole slot file. Generic physical nodes get a map based on addresses and stop
// there; the others get one map per disk type, worked out from the HBA driver and the slot tables
// of the chassis.
void CreateAndSaveDiskLocationJson() {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  if (IsGenericPhysicalPlatform()) {
    util::utils::SaveDiskLocationMapIntoJsonFile(path, util::utils::GetAddressBasedDiskLocationMap());
    return;
  }
  util::utils::AllDiskLocationMap all;
  all.LocationMap.MakeNonNil();
  auto dataMap = GetDefaultDiskUiSlotToPhyMap();
  auto hba = util::utils::GetDefaultHba();
  std::string driver = hba && hba->HwInfo ? hba->HwInfo->Driver : "UnknownHbaModel";
  // With nvme as the default driver there are no separate HDD and SATA SSD maps to build; NVMe
  // disks get their own map at the end in either case.
  if (driver != "nvme") {
    util::utils::DiskLocationMap computed = util::utils::ComputeDiskLocationMap(driver, dataMap);
    util::utils::DiskLocationMap hdd, ssd;
    hdd.SlotMap.MakeNonNil();
    ssd.SlotMap.MakeNonNil();
    // One HBA can carry both kinds of disk, so its slots are sorted by the rotational check. A
    // slot whose disk is neither HDD nor SSD ends up in neither map.
    for (const auto& [slot, id] : computed.SlotMap) {
      if (util::utils::IsHddByRotational(id.Path)) {
        hdd.SlotMap[slot] = id;
      } else if (util::utils::IsSsdByRotational(id.Path)) {
        ssd.SlotMap[slot] = id;
      }
    }
    all.LocationMap[kHddDisk] = hdd;
    all.LocationMap[kSataSsdDisk] = ssd;
  }
  util::utils::DiskLocationMap system;
  system.SlotMap.MakeNonNil();
  const ChassisModelInfoDef* c = getChassisModelDef();
  std::vector<std::string> drivers;
  if (c) drivers.assign(c->SystemHbaDriver.begin(), c->SystemHbaDriver.end());
  // A chassis record that is absent or names no system drivers falls back to ahci.
  if (drivers.empty()) drivers = {"ahci"};
  for (const auto& d : drivers) {
    auto m = util::utils::ComputeDiskLocationMap(d, GetDiskUiSlotToPhyMap(d, "SystemDisk"));
    // Drivers are merged in order, so a slot name reported by two of them keeps the disk of the
    // later one.
    for (const auto& [slot, id] : m.SlotMap) system.SlotMap[slot] = id;
  }
  all.LocationMap[kSystemDisk] = system;
  all.LocationMap[kNvmeSsdDisk] = util::utils::ComputeDiskLocationMap("nvme", GetDiskUiSlotToPhyMap("nvme", "DataDisk"));
  util::utils::SaveDiskLocationMapIntoJsonFile(path, all);
}

// Searches the maps of the different disk types and acts on the first one that has the slot.
// Problems are only logged, and a missing file is not rebuilt here as it is in
// getDiskLocationDefault.
void controlDiskLocatorLedDefault(const std::string& uiSlot, bool turnOn) {
  const std::string path = util::utils::GetDiskLocationJsonFilePath();
  auto [m, err] = util::utils::GetDiskLocationMapFromJsonFile(path);
  if (err || !m) {
    glog::Infoln("Failed to read disk location map from file:", path, err);
    return;
  }
  for (const auto& [type, loc] : m->LocationMap) {
    auto it = loc.SlotMap.find(uiSlot);
    if (it == loc.SlotMap.end()) continue;
    util::utils::ControlDiskLocatorLed(it->second, turnOn);
    return;
  }
  glog::Infoln("Can't find disk path and serial for disk at slot", uiSlot);
}

std::string getDiskSlotFromIpmiInfoDefault(const std::string& id) {
  return SlotFromSensor(id, &ChassisModelInfoDef::DiskSensorIdToSlotMap, "Unknown sensor Id for disk slot:");
}
std::string getPsSlotFromIpmiInfoDefault(const std::string& id) {
  return SlotFromSensor(id, &ChassisModelInfoDef::PsuSensorIdToSlotMap, "Unknown sensor Id for PS slot:");
}
std::string getFanSlotFromIpmiInfoDefault(const std::string& id) {
  return SlotFromSensor(id, &ChassisModelInfoDef::FanSensorIdToSlotMap, "Unknown sensor Id for Fan slot:");
}

// The version must match the table text exactly. An unknown CPU and a missing product model both
// give "", though only the latter is logged.
std::string getProcessorSpeedFromSpecDefault(const std::string& cpuVersion) {
  auto [row, err] = GetCurrentProductModelDef();
  if (err || !row) {
    glog::Errorln("Failed to find current node product model definition.");
    return "";
  }
  for (const auto& p : row->ProcessorModelVec) {
    if (!p) continue;
    for (const auto& cpu : p->CpuModels)
      if (cpu && cpu->Version == cpuVersion) return cpu->Speed;
  }
  return "";
}

// The channel arrives as text and is parsed first, so a bad value returns before the network
// settings are touched.
Error setIpmiNetworkDefault(const std::string& ip, const std::string& netmask, const std::string& gateway) {
  auto [channel, err] = util::utils::ParseToInt64(GetIpmiLanChannel());
  if (err) return Error::New("Failed to get IPMI LAN channel.");
  util::ipmiutils::IpmiLanInfo info;
  info.Channel = channel;
  info.Ip = ip;
  info.SubnetMask = netmask;
  info.DefaultGatewayIp = gateway;
  return util::ipmiutils::AddOrUpdateNetworkConfig(info, false);
}

// Colons are not valid in host names, so they are taken out of the serial: product CorvathVE,
// serial 02:0a:1f and platform AWS give CorvathVE-020a1f-AWS.
Error SetVirtualEditionDefaultHostname(const std::string& product, const std::string& platform) {
  std::string serial = GetTarvexChassisSerialNumber();
  serial.erase(std::remove(serial.begin(), serial.end(), ':'), serial.end());
  std::string name = product + "-" + serial + "-" + platform;
  glog::Infoln("Setting hostname to " + name);
  return util::utils::SetHostname(name);
}

// Returns 0 when the file is missing or cannot be parsed, which lets the ratio of the product
// model decide in checkSsdHddRatioDefault.
float getMinSsdRatioFromJsonFile() {
  const std::string path = util::utils::RootPath(GetDiskConfigJsonFilePath());
  if (!util::utils::RegularFileExists(path)) return 0;
  DiskConfig cfg;
  if (util::utils::ReadDataFromJsonFile(path, &cfg)) return 0;
  return cfg.MinSsdRatio;
}

std::pair<float, Error> checkSsdHddRatioDefault() {
  auto start = std::chrono::steady_clock::now();
  // The destructor reports the elapsed time on whichever return path is taken.
  struct Track {
    std::chrono::steady_clock::time_point t;
    ~Track() { util::utils::TimeTrack(t); }
  } track{start};
  float fileRatio = getMinSsdRatioFromJsonFile();
  auto [row, err] = GetCurrentProductModelDef();
  if (err) util::utils::RaiseFatal(err.Message());
  float modelRatio = 0;
  for (const auto& d : row->DiskModelVec) {
    if (!d) continue;
    // An entry without HDDs leaves nothing to compare, so the check passes with threshold 0.
    if (!d->HddDiskModel || d->HddDiskModel->NumOfDisk == 0) return {0, Error()};
    modelRatio = std::max(modelRatio, d->MinSsdRatio);
  }
  // The stricter of the two minimums wins. With 0.02 in the file and 0.05 in the model the
  // threshold is 0.05, so a measured 0.03 fails. A threshold of 0 or less skips the measurement.
  float threshold = fileRatio > modelRatio ? fileRatio : modelRatio;
  if (threshold <= 0) return {threshold, Error()};
  auto [ratio, rerr] = util::utils::GetSsdHddRatio();
  if (rerr) return {threshold, rerr};
  if (threshold > ratio)
    return {threshold, Error::New("SSD/HDD ratio " + Num(ratio) + " is below than threshold " + Num(threshold) + "\n")};
  return {threshold, Error()};
}

// Works the other way round from checkSsdHddRatioDefault: this ratio is HDD over SSD and the
// threshold is a maximum. With 6 TiB of HDD and 1 TiB of SSD the ratio is 6, which passes a
// threshold of 10 but fails one of 6, since equality is refused. Disks are listed with a 1 GiB
// size filter.
std::pair<float, Error> CheckSsdHddRatioVirtualWithExtraDisks(float ratioThreshold,
                                                              const std::vector<std::string>& extraDataDisks) {
  auto params = util::utils::NewLsBlkFilterParams(false, {}, util::utils::KLsBlkTypeDisk, int64_t{1} << 30);
  auto [entries, err] = util::utils::GetFilteredLsBlkEntries(params);
  if (err) return {ratioThreshold, Error::New("Failed to enumerate disks\n")};
  if (entries.empty()) return {ratioThreshold, Error::New("No valid disks found\n")};
  int64_t sizeHDD = 0, sizeSSD = 0;
  for (const auto& e : entries) {
    std::string name = e.GetValue("NAME");
    auto [size, perr] = util::utils::ParseToInt64(e.GetValue("SIZE"));
    if (perr) util::utils::RaiseFatal(perr.Message());
    std::string tier = GetDiskTier(name, e.GetValue("HCTL"), e.GetValue("SERIAL"));
    glog::Infoln("validation: disk:", name, "tier:", tier);
    // Named extra data disks count as HDD capacity whatever their tier, so this test has to come
    // before the tier tests.
    if (!extraDataDisks.empty() && std::find(extraDataDisks.begin(), extraDataDisks.end(), name) != extraDataDisks.end()) {
      sizeHDD += size;
    } else if (tier == "SATA-HDD") {
      sizeHDD += size;
    } else if (tier == "PCIeSSD" || tier == "SATA-SSD") {
      sizeSSD += size;
    } else if (tier == "RESERVED") {
      glog::Infoln("Skipping disk on reserved tier:", e.Text());
    } else {
      // A tier string not handled above is fatal, so a platform that introduces a new one needs a
      // branch here.
      util::utils::RaiseFatal("Unexpected disk tier " + tier + " for disk: " + e.Text());
    }
  }
  // Both totals must be above zero; this also keeps the division below from dividing by zero.
  if (sizeHDD == 0 || sizeSSD == 0) return {ratioThreshold, Error::New("No metadata and/or data disks found\n")};
  float ratio = static_cast<float>(sizeHDD) / static_cast<float>(sizeSSD);
  glog::Infoln("Validation:HDD-SDD threshold", Num(ratioThreshold), "actual", Num(ratio), sizeHDD, sizeSSD);
  if (ratio < ratioThreshold) return {ratioThreshold, Error()};
  return {ratioThreshold, Error::New("Max HDD-2-SSD ratio violated, actual " + Num(ratio) + " vs threshold " +
                                         Num(ratioThreshold) + "\n")};
}

}  // namespace util::hal
