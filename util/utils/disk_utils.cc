/*
 * Identifies the disks of a node through tools such as sg_inq, lsblk and nvme, groups them and
 * maps them to chassis slots. GetBasicDiskInfo gives the identity, NewDiskInfo adds capacity and
 * SSD and system flags, and GetAllAttachedDiskInfo runs that for each attached path. The ratio,
 * the limits and the location maps start from a fresh scan, as no inventory is kept between calls.
 * A slot map is a join on the PHY text: slot to PHY from the chassis, serial to PHY from the
 * controller. The other functions change disks: they wipe, format, blacklist or switch locator
 * LEDs.
 */
#include "util/utils/disk_utils.h"

#include <glob.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/disk_probes.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/lsscsi_utils.h"
#include "util/utils/json_file_util.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/nvme_utils.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/mdadm_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"
#include "util/utils/udevadm_utils.h"

namespace util::utils {

// The digit class right after the disk name keeps other disks out: "/dev/sda[1-9]*" takes
// /dev/sda1 and /dev/sda10 but not /dev/sdaa1. NVMe names end in a digit themselves, so their
// partitions are told apart by the "p". The result is sorted as text, which puts sda10 before
// sda2.
Result<std::vector<std::string>> GetDevicePartitions(const std::string& devPath) {
  std::string pattern = devPath + (devPath.find("nvme") != std::string::npos ? "p[1-9]*" : "[1-9]*");
  std::vector<std::string> out;
  glob_t g{};
  int rc = ::glob(RootPath(pattern).c_str(), 0, nullptr, &g);
  if (rc == 0) {
    // The matches carry the root directory, which callers must not see. If RootPath("/") is
    // "/tmp/r/" (7 characters), strip is 6 and "/tmp/r/dev/sda1" becomes "/dev/sda1"; the slash
    // stays.
    size_t strip = RootPath("/").size() - 1;
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(std::string(g.gl_pathv[i]).substr(strip));
  }
  // g was zeroed before the call, so it can be freed after a failed glob as well.
  globfree(&g);
  std::sort(out.begin(), out.end());
  // No match just means a disk without partitions and gives an empty list without an error.
  if (rc != 0 && rc != GLOB_NOMATCH) return {{}, Error::New("syntax error in pattern")};
  return {out, Error()};
}

// Passes all paths to a single partprobe run, limited to 60 seconds. A failure is logged with the
// tool's output and also returned; WipeoutDiskPartitionTable ignores the returned error.
Error NotifyOsPartitionChange(const std::vector<std::string>& devPaths) {
  Args args(devPaths.begin(), devPaths.end());
  auto [out, err] = ExUtils().SudoTimedExecute(60, "/usr/sbin/partprobe", args);
  if (err) {
    glog::Info("Output: " + out + " err= " + err.Message());
    return err;
  }
  return Error();
}

// The order matters. Partitions are listed while the table still exists, an array is stopped
// before the superblock of its member is cleared because mdadm refuses a member in use, and the
// table goes last. Failed commands do not stop the sequence, but GetRaidByMemberName raises a
// fatal error for a partition held by several arrays, and the table is then left as it was.
void WipeoutDiskPartitionTable(const std::string& devPath) {
  for (const auto& part : GetDevicePartitions(devPath).first) {
    std::string raid = GetRaidByMemberName(BaseName(part));
    if (!raid.empty()) {
      glog::Info("Deactivate RAID device " + raid);
      DeactivateRaid(raid);
    }
    glog::Info("Wipeout RAID superblock on device " + part);
    RaidWipeoutSuperblock(part);
  }
  glog::Info("Wipeout partition table on disk " + devPath);
  // Zapping destroys the GPT and MBR structures, then clearing writes a new empty table. The
  // kernel is told only after both, so that it reads the final state.
  ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/sgdisk", {"--zap-all", devPath});
  ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/sgdisk", {"--clear", devPath});
  NotifyOsPartitionChange({devPath});
}

// Both bounds are exclusive: 64000000001 bytes pass, while 64000000000 and 800000000000 do not. A
// disk whose capacity cannot be read counts as no system disk.
bool IsSystemDiskBySize(const std::string& devPath) {
  auto [cap, err] = FindDiskCapacity(devPath);
  if (err) {
    glog::Info("Failed to get disk size of : " + devPath + " " + err.Message());
    return false;
  }
  return cap > 64000000000ull && cap < 800000000000ull;
}

// Needs both a boot label and enough space. lsblk lists the partitions below the disk too, and the
// label is searched as a substring of the whole output, so "tqv-boot-efi" on some partition is
// enough.
bool IsVirtualSystemDisk(const std::string& devPath) {
  glog::V(2).Info("Getting lsblk info for block device : " + devPath);
  auto [out, err] = ExUtils().SudoExecute("lsblk", {"-p", devPath, "-o", "LABEL"});
  if (err) {
    glog::Info("Failed to get lsblk output : " + out + " " + err.Message());
    return false;
  }
  if (out.find("tqv-boot") == std::string::npos) return false;
  auto [cap, cerr] = FindDiskCapacity(devPath);
  if (cerr) {
    glog::Info("Failed to get disk size of : " + devPath + " " + cerr.Message());
    return false;
  }
  // Integer division rounds down, so the limit is exactly 62 GiB: 66571993088 bytes give 62 and
  // pass, one byte less gives 61 and fails.
  return cap / (1ull << 30) >= 62;
}

// Fills in everything except capacity and the SSD, USB and system flags, which NewDiskInfo adds.
// An error always comes with an empty optional, and success with a filled one, so callers may
// dereference after testing the error. For NVMe paths the nvme queries can raise a fatal error
// instead of returning one.
Result<std::optional<DiskInfo>> GetBasicDiskInfo(const std::string& devPath) {
  DiskInfo d;
  d.Path = devPath;
  if (!FileExists(RootPath(devPath))) return {std::nullopt, Error::New("Disk " + devPath + " does not exist.")};
  if (devPath.find("xvd") != std::string::npos)
    return {std::nullopt, Error::New("Disk " + devPath + " is not a SCSI disk.")};
  auto [out, err] = ExUtils().SudoTimedExecute(30, "/usr/bin/sg_inq", {devPath});
  if (err) return {std::nullopt, Error::New("Failed to execute /usr/bin/sg_inq, err=" + err.Message() + ".")};
  auto has = [](const std::string& s, const char* w) { return s.find(w) != std::string::npos; };
  for (const auto& raw : Split(out, "\n", false, false)) {
    std::string line = TrimSpace(raw);
    // The vendor gives a first type, which the model and then the removable flag may override
    // below. "HPE" first yields SasDisk; once the model line "LOGICAL VOLUME" is read, it becomes
    // HwRaidDisk.
    if (auto v = GetKeyLineValue(line, "Vendor identification", ":")) {
      d.Vendor = *v;
      if (d.Vendor == "ATA") d.Type = "SataDisk";
      else if (d.Vendor == "NVMe") d.Type = "NvmeDisk";
      else if (d.Vendor == "Google" || d.Vendor == "VMware" || d.Vendor == "Nutanix") d.Type = "VirtualDisk";
      else d.Type = "SasDisk";
    }
    if (auto v = GetKeyLineValue(line, "Product identification", ":")) d.Model = *v;
    if (has(d.Model, "Virtual") || has(d.Model, "VBOX") || has(d.Model, "QEMU")) d.Type = "VirtualDisk";
    else if (has(d.Model, "LOGICAL VOLUME")) d.Type = "HwRaidDisk";
    // Comes after the other type rules so that it wins: a removable disk of vendor ATA ends as
    // SataDomDisk, not SataDisk.
    if (has(d.Model, "ServerDOM") || has(d.Model, "SATADOM") || IsDiskRemovable(devPath)) d.Type = "SataDomDisk";
    if (auto v = GetKeyLineValue(line, "Product revision level", ":")) d.Revision = *v;
    if (auto v = GetKeyLineValue(line, "Unit serial number", ":")) d.Serial = *v;
  }
  // The fallback has to run before the whitelist test, which looks the disk up by serial.
  if (d.Serial.empty()) d.Serial = GetDiskSerialNumberFromLsBlk(devPath);
  std::string tran = GetDiskTranportTypeFromLsBlk(devPath);
  // External disks, such as iSCSI volumes, are refused here and thereby drop out of the inventory
  // and the slot maps, unless their serial was whitelisted.
  if (IsDiskExternalDisk(tran, devPath) && !IsDiskInWhitelist(d.Serial))
    return {std::nullopt, Error::New("Found external disk " + d.Model + ".")};
  // Address is the SCSI host:channel:target:lun for ordinary disks and the PCIe address for NVMe.
  // For NVMe the serial, model and revision from sg_inq are replaced by what the nvme tool
  // reports.
  if (devPath.find("nvme") == std::string::npos) {
    d.Address = GetDiskHctlFromLsBlk(devPath);
  } else {
    d.Serial = FindNvmeSsdSerialNumber(devPath);
    d.Model = FindNvmeSsdModel(devPath);
    d.Revision = FindNvmeSsdFirmware(devPath);
    d.Address = GetNvmeSsdPcieDeviceBus(devPath);
  }
  return {d, Error()};
}

Result<std::optional<DiskInfo>> NewDiskInfo(const std::string& devPath) {
  auto [basic, err] = GetBasicDiskInfo(devPath);
  if (err) {
    glog::Info("Failed to get basic disk info for " + devPath + " " + err.Message());
    return {std::nullopt, err};
  }
  DiskInfo d = *basic;
  auto [cap, cerr] = FindDiskCapacity(devPath);
  if (cerr) {
    glog::Info("Failed to get disk capacity for " + devPath + " " + std::to_string(cap) + " " + cerr.Message());
    return {std::nullopt, cerr};
  }
  d.Capacity = cap;
  // A VMware virtual disk is asked through IsVirtualSsd instead of the rotational flag. Only IsSsd
  // is set for it, so GetAllAttachedDiskInfo puts it among the HDDs unless it is the system disk.
  if (d.Vendor == "VMware" && d.Type == "VirtualDisk") {
    auto [ssd, verr] = IsVirtualSsd(devPath);
    if (verr) {
      glog::Info(verr.Message());
      return {std::nullopt, verr};
    }
    d.IsSsd = ssd;
  } else {
    d.IsSsd = IsSsdByRotational(devPath);
    // The conditional picks one of the two fields and sets it, so a non-rotating disk gets exactly
    // one of them. Any path without "nvme" counts as SATA here, a SAS SSD included.
    if (d.IsSsd) (devPath.find("nvme") != std::string::npos ? d.IsNvmeSsd : d.IsSataSsd) = true;
  }
  d.IsUSB = IsDeviceOnUsbBus(devPath);
  // Virtual disks are judged by boot label and size, all others by size alone. There is no lower
  // bound here, unlike in IsSystemDiskBySize: 480103981056 bytes is a system disk, 800000000000 is
  // not.
  d.IsSystemDisk = d.Type == "VirtualDisk" ? IsVirtualSystemDisk(devPath) : d.Capacity < 800000000000ull;
  return {d, Error()};
}

// A disk that returns an error is logged and left out, so the result can hold fewer disks than are
// attached. Fatal errors are not caught here and end the whole scan.
AllAttachedDiskInfo GetAllAttachedDiskInfo() {
  AllAttachedDiskInfo all;
  for (const auto& path : FindAllAttachedDiskPaths()) {
    auto [d, err] = NewDiskInfo(path);
    if (err) {
      glog::Error("Error when find disk info for " + path + ", err=" + err.Message());
      continue;
    }
    // The system test comes first, so a small SSD counts as a system disk and not as SSD capacity.
    // HddInfo takes whatever no other group claimed.
    AttachedDiskInfo& g = d->IsSystemDisk ? all.SystemDiskInfo
                          : d->IsNvmeSsd  ? all.NvmeSsdInfo
                          : d->IsSataSsd  ? all.SataSsdInfo
                                          : all.HddInfo;
    // List and counter must grow together, since CheckDiskConf reads NumOfDisk and not the list
    // size.
    g.DiskList.push_back(std::make_shared<DiskInfo>(*d));
    g.NumOfDisk++;
  }
  return all;
}

// The returned pointer belongs to the disk lists of this object, so do not keep it after a
// temporary inventory is gone. With duplicate serials the first hit wins, in the order system,
// NVMe, SATA SSD, HDD.
const DiskInfo* AllAttachedDiskInfo::FindDiskInfoBySerial(const std::string& serial) const {
  for (const auto* g : {&SystemDiskInfo, &NvmeSsdInfo, &SataSsdInfo, &HddInfo})
    for (const auto& d : g->DiskList)
      if (d->Serial == serial) return d.get();
  return nullptr;
}

void DiskInfo::Print(bool debugMode) const {
  if (!debugMode) return;
  auto b = [](bool v) { return v ? "true" : "false"; };
  std::cout << "Path : " << Path << "\nVendor identification : " << Vendor << "\nProduct identification : " << Model
            << "\nType : " << Type << "\nProduct revision level : " << Revision << "\nUnit serial number : " << Serial
            << "\nCapacity : " << Capacity << "\nIsSSD : " << b(IsSsd) << "\nIsNvmeSSD : " << b(IsNvmeSsd)
            << "\nIsSataSSD : " << b(IsSataSsd) << "\nIsUSB : " << b(IsUSB) << "\nIsSystemDisk : " << b(IsSystemDisk)
            << "\n";
}

// The flag was tested above, so each disk is printed unconditionally.
void AllAttachedDiskInfo::Print(bool debugMode) const {
  if (!debugMode) return;
  for (const auto* g : {&SystemDiskInfo, &NvmeSsdInfo, &SataSsdInfo, &HddInfo}) {
    std::cout << g->NumOfDisk << "\n";
    for (const auto& d : g->DiskList) d->Print(true);
  }
}

// An extended partition is only a container for logical ones and gets no file system. "none" still
// formats as ext4 under a fixed label. FormatPartition returns nothing, so a failed format shows
// in the log and the blacklist, not in the Error returned here.
Error PreparePartition(const std::string& devPath, const std::string& diskSlot, const std::string& diskType,
                       const PartitionDef& partitionDef) {
  (void)diskSlot;
  (void)diskType;
  if (partitionDef.Type == "extended") return Error();
  if (partitionDef.FsType == "none") {
    FormatPartition(devPath, "tqv-biosgrub", "ext4");
  } else {
    FormatPartition(devPath, partitionDef.Label, partitionDef.FsType);
  }
  return Error();
}

// A try succeeds only if mke2fs and e2label both do. The tries are numbered 0 to 2 in the log, and
// cause keeps the text of the last failure, which becomes the reason in the blacklist. The call
// blocks while it retries.
void FormatPartition(const std::string& devicePath, const std::string& volumeLabel, const std::string& fsType) {
  const std::string extra = ExtraExt4Options();
  glog::Info("Starting to format partition: " + devicePath + " label: " + volumeLabel + " using " + fsType +
             " with option " + extra);
  // An ext volume label holds at most 16 bytes; "tqv-biosgrub" has 12. Checked before the first
  // command, so a bad label never touches the partition.
  if (volumeLabel.empty() || volumeLabel.size() > 16)
    RaiseFatal("Label length constraint failed. Label: " + volumeLabel);
  const std::string none = "<nil>";
  std::string cause;
  for (int attempt = 0; attempt < kFormatMaxTries; ++attempt) {
    // -F keeps mke2fs from stopping to ask, and -m 0.1 reserves 0.1 percent of the blocks for
    // root. The arguments are rebuilt for each try because the extra options and the path are
    // appended.
    Args args = {"-t", fsType, "-F", "-L", volumeLabel, "-m", "0.1"};
    if (fsType == "ext4" && !extra.empty()) {
      args.push_back("-E");
      args.push_back(extra);
    }
    args.push_back(devicePath);
    auto [out, err] = ExUtils().SudoExecute("/usr/sbin/mke2fs", args);
    // Given only a device, e2label prints the label and changes nothing, so it serves as a
    // read-back check. It runs even after a failed mke2fs, to add its own error to the message.
    auto [lout, lerr] = ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/e2label", {devicePath});
    if (err) {
      cause = "Failed to format partition " + devicePath + " with label " + volumeLabel + " on try " +
              std::to_string(attempt) + " " + err.Message() + " " + (lerr ? lerr.Message() : none);
      glog::Error(cause);
    } else if (!lerr) {
      glog::Info("Succeeded to format partition " + devicePath + " with label " + volumeLabel + " on try " +
                 std::to_string(attempt));
      return;
    } else {
      cause = "Failed to label partition " + devicePath + " with  " + volumeLabel + " on try " +
              std::to_string(attempt) + " " + none + " " + lerr.Message();
      glog::Error(cause);
    }
    // Also waits after the last failure, so three failed tries spend 9 seconds sleeping before the
    // disk is blacklisted.
    RetrySleep(std::chrono::seconds(kFormatRetryDelaySecs));
  }
  glog::Error("Failed to format partition with type " + fsType + " label " + volumeLabel + " " + devicePath);
  glog::Error("Adding disk " + devicePath + " to blacklist");
  // The blacklist goes by serial, so the disk has to be identified first. If that fails, nothing
  // is added and only the log tells of it.
  auto [d, err] = NewDiskInfo(devicePath);
  if (!err && d) AddDiskIntoBlacklist(d->Vendor, d->Model, d->Serial, cause);
}

}  // namespace util::utils

// Disk inventory checks and the disk location map.
namespace util::utils {

namespace {

// Renders for the log, sorted by key: {"1": "3", "2": "5"} gives "map[1:3 2:5]".
std::string PhyMapText(const PhyMap& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

// Each value is printed as model, path, serial and vendor, without field names.
std::string IdentifierMapText(const record::Map<DiskIdentifier>& m) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    if (!first) out += ' ';
    first = false;
    out += k + ":{" + v.Model + " " + v.Path + " " + v.Serial + " " + v.Vendor + "}";
  }
  return out + "]";
}

void LogSerialToPhy(const PhyMap& m) {
  if (glog::V(2)) glog::Infoln("devSerialToPhyMap:", PhyMapText(m));
}

}  // namespace

// System disks add to neither sum. A zero on either side is an error: without HDDs the division
// has no meaning, and without SSDs the ratio is treated as unknown rather than 0.
Result<float> GetSsdHddRatio() {
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  uint64_t ssd = 0, hdd = 0;
  for (const auto* g : {&all.NvmeSsdInfo, &all.SataSsdInfo})
    for (const auto& d : g->DiskList) ssd += d->Capacity;
  for (const auto& d : all.HddInfo.DiskList) hdd += d->Capacity;
  if (ssd == 0 || hdd == 0)
    return {0, Error::New("Failed to get SSD or HDD capacity, ssdTotalCapacity=" + std::to_string(ssd) +
                          ", hddTotalCapacity=" + std::to_string(hdd))};
  return {static_cast<float>(ssd) / static_cast<float>(hdd), Error()};
}

Error CheckDiskConf(uint32_t maxHDDDisk, uint64_t maxHDDDiskSize) {
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  // 64 characters are plenty: the largest uint64_t is under 2^34 GiB, so 11 digits, a point and 6
  // decimals.
  auto gib = [](uint64_t v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v) / static_cast<double>(1ull << 30));
    return std::string(buf);
  };
  // Sizes are checked before the count, and the first offending disk ends the check. Both
  // comparisons are strict, so a disk of exactly the maximum size passes.
  if (maxHDDDiskSize != 0)
    for (const auto& d : all.HddInfo.DiskList)
      if (d->Capacity > maxHDDDiskSize)
        return Error::New("Found disk with Size " + gib(d->Capacity) + " GB. Maximum capicatyallowed: " +
                          gib(maxHDDDiskSize) + " GB");
  if (maxHDDDisk != 0 && all.HddInfo.NumOfDisk > maxHDDDisk)
    return Error::New("Maximum number of Hdd disks allowed: " + std::to_string(maxHDDDisk) +
                      ". Totalnumber of Hdd disks present: " + std::to_string(all.HddInfo.NumOfDisk));
  return Error();
}

// The controller side knows device paths while slots are joined by serial, so each path is
// identified here. A disk that GetBasicDiskInfo rejects, for example an external one, is missing
// from the map.
PhyMap GetDevSerialToPhyMap(const std::string& hbaDriverName) {
  PhyMap out;
  for (const auto& host : GetScsiHosts(hbaDriverName)) {
    for (const auto& [devPath, phy] : GetDevPathToPhyMap(host)) {
      auto [d, err] = GetBasicDiskInfo(devPath);
      if (err) {
        glog::Infoln("Failed to get disk info for", devPath, err.Message());
        continue;
      }
      out[d->Serial] = phy;
    }
  }
  LogSerialToPhy(out);
  return out;
}

// "HWRAID" is a fixed text that the chassis slot map must use as well. It cannot tell two volumes
// apart, so the map stays empty unless there is exactly one system disk.
PhyMap GetDevSerialToPhyMapHwRaidController() {
  PhyMap out;
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  if (all.SystemDiskInfo.DiskList.size() == 1)
    for (const auto& d : all.SystemDiskInfo.DiskList)
      if (d->Type == "HwRaidDisk") out[d->Serial] = "HWRAID";
  LogSerialToPhy(out);
  return out;
}

// For NVMe the PCIe address takes the place of the PHY, for example "0000:5e:00.0".
PhyMap GetNvmeSerialToPhyMap() {
  PhyMap out;
  for (const auto& path : GetAllNvmeSsdDisks()) {
    std::string bus = GetNvmeSsdPcieDeviceBus(path);
    auto [d, err] = GetBasicDiskInfo(path);
    if (err) {
      glog::Infoln("Failed to get disk info for", path, err.Message());
      continue;
    }
    out[d->Serial] = bus;
  }
  LogSerialToPhy(out);
  return out;
}

// Slots without a matching disk are absent from the result. The path comes from a new inventory
// scan, so a serial known to the controller but not to the inventory is dropped.
record::Map<DiskIdentifier> GetUiSlotToDevIdentifierMap(const PhyMap& uiSlotToPhyMap, const PhyMap& serialToPhyMap) {
  if (glog::V(2)) {
    glog::Infoln("uiSlotToPhyMap:", PhyMapText(uiSlotToPhyMap));
    glog::Infoln("serialToPhyMap:", PhyMapText(serialToPhyMap));
  }
  // Joins on equal PHY text: slot "1" at PHY "3" and serial "S45PNA0M" at PHY "3" give "S45PNA0M"
  // to "1". If two slots name the same PHY, the later slot in key order wins.
  PhyMap serialToUiSlot;
  for (const auto& [slot, slotPhy] : uiSlotToPhyMap)
    for (const auto& [serial, phy] : serialToPhyMap)
      if (slotPhy == phy) serialToUiSlot[serial] = slot;
  if (glog::V(2)) glog::Infoln("serialToUiSlotMap:", PhyMapText(serialToUiSlot));

  record::Map<DiskIdentifier> out;
  // Makes a result without disks an empty map, which the JSON file shows as {}.
  out.MakeNonNil();
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  for (const auto& [serial, slot] : serialToUiSlot) {
    const DiskInfo* d = all.FindDiskInfoBySerial(serial);
    if (!d) {
      glog::Infoln("Failed to find disk info for serial:", serial);
      continue;
    }
    DiskIdentifier id;
    id.Path = d->Path;
    id.Serial = serial;
    // If this second query fails, the slot is still reported, with path and serial but empty model
    // and vendor.
    auto [basic, err] = GetBasicDiskInfo(d->Path);
    if (err) {
      glog::Warningln("Failed to get basic disk info for", d->Path, err.Message());
    } else {
      id.Model = basic->Model;
      id.Vendor = basic->Vendor;
    }
    out[slot] = id;
  }
  if (glog::V(2)) glog::Infoln("devUiSlotToDevIdentifierMap:", IdentifierMapText(out));
  return out;
}

// The driver name decides who supplies the serial to PHY map. An unknown driver leaves that map
// empty, and the result is an empty slot map, not an error.
DiskLocationMap ComputeDiskLocationMap(const std::string& hbaDriverName, const PhyMap& uiSlotToPhyMap) {
  PhyMap serialToPhy;
  const std::string& d = hbaDriverName;
  if (d == "ahci" || d == "isci" || d == "usb-storage") {
    serialToPhy = GetDevSerialToPhyMap(d);
  } else if (d == "nvme") {
    serialToPhy = GetNvmeSerialToPhyMap();
  } else if (d == "mpt3sas" || d == "megaraid_sas") {
    serialToPhy = GetHbaDeviceMapFromStorCli().second;
  } else if (d == "hpsa") {
    serialToPhy = GetHbaDeviceMapFromSsaCli().second;
  } else if (d == "smartpqi") {
    // Controllers of two tool families share this driver, so the HBA model decides which tool to
    // ask.
    serialToPhy = GetDefaultHbaModel() == KHbaModelIDHpSmartStoragePqi ? GetHbaDeviceMapFromSsaCli().second
                                                                       : GetHbaDeviceMapFromArcconf().second;
  } else if (d == "hardware-raid") {
    serialToPhy = GetDevSerialToPhyMapHwRaidController();
  }
  DiskLocationMap m;
  m.SlotMap = GetUiSlotToDevIdentifierMap(uiSlotToPhyMap, serialToPhy);
  if (glog::V(2)) {
    glog::Infoln("HBA driver:", hbaDriverName);
    glog::Infoln("Disk location map:", IdentifierMapText(m.SlotMap));
  }
  return m;
}

// Needs no chassis slot map, because the disk's own address serves as the slot name. All four
// groups are present in the result, even those without disks.
AllDiskLocationMap GetAddressBasedDiskLocationMap() {
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  AllDiskLocationMap out;
  out.LocationMap.MakeNonNil();
  const std::pair<const char*, const AttachedDiskInfo*> groups[] = {{kDiskGroupSystem, &all.SystemDiskInfo},
                                                                   {kDiskGroupNvmeSsd, &all.NvmeSsdInfo},
                                                                   {kDiskGroupSataSsd, &all.SataSsdInfo},
                                                                   {kDiskGroupHdd, &all.HddInfo}};
  for (const auto& [name, g] : groups) {
    DiskLocationMap m;
    m.SlotMap.MakeNonNil();
    for (const auto& d : g->DiskList) m.SlotMap[d->Address] = DiskIdentifier{d->Model, d->Path, d->Serial, d->Vendor};
    out.LocationMap[name] = m;
  }
  return out;
}

std::string GetDiskLocationJsonFilePath() { return Paths().database_dir + "/disk_location.json"; }

Result<std::optional<AllDiskLocationMap>> GetDiskLocationMapFromJsonFile(const std::string& path) {
  AllDiskLocationMap m;
  if (Error err = ReadDataFromJsonFile(path, &m)) return {std::nullopt, err};
  return {m, Error()};
}

// Writes a temporary file beside the target and renames it, so a reader finds either the old file
// or the complete new one. Both must be on one file system for that, hence the shared directory.
// The random suffix keeps writers from using the same temporary name.
void SaveDiskLocationMapIntoJsonFile(const std::string& path, const AllDiskLocationMap& m) {
  static std::mt19937 rng{std::random_device{}()};
  std::string tmp = path + ".tmp." + std::to_string(static_cast<uint32_t>(rng()));
  glog::Infoln("Saving the Disk Location Map into", tmp);
  if (Error err = WriteDataToJsonFile(tmp, m)) RaiseFatal(err.Message());
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    RaiseFatal("rename " + tmp + " " + path + ": " + ec.message());
  }
}

// Matches by path alone; serial and diskType only fill the error text. Callers have to test the
// error, since "A" looks like any other slot name.
Result<std::string> LookupUiSlot(const AllDiskLocationMap& m, const std::string& devPath, const std::string& serial,
                                 const std::string& diskType) {
  for (const auto& [group, g] : m.LocationMap)
    for (const auto& [slot, id] : g.SlotMap)
      if (id.Path == devPath) return {slot, Error()};
  return {"A", Error::New("UI slot not found for " + devPath + "/" + serial + "/" + diskType)};
}

// Writes to the fault file of the disk's enclosure slot in sysfs. With no match or several, it is
// unclear which LED belongs to the disk, so the call logs that and changes nothing.
void ControlDiskLocatorLedViaSes(const std::string& devPath, bool turnOn) {
  std::string pattern = SysBlockPath(devPath, "/device/enclosure*/fault");
  glob_t g{};
  int rc = ::glob(pattern.c_str(), 0, nullptr, &g);
  std::vector<std::string> matches;
  if (rc == 0)
    for (size_t i = 0; i < g.gl_pathc; ++i) matches.emplace_back(g.gl_pathv[i]);
  globfree(&g);
  if (rc != 0 && rc != GLOB_NOMATCH) {
    glog::Errorln("Failed to glob", pattern, "error: ", "glob error " + std::to_string(rc));
    return;
  }
  if (matches.size() != 1) {
    std::string list = "[";
    for (size_t i = 0; i < matches.size(); ++i) list += (i ? " " : "") + matches[i];
    glog::Errorln("Glob", pattern, "result is not expected:", list + "]");
    return;
  }
  // Only the write needs root: echo runs plainly and tee, run through sudo, opens the file.
  auto [tee, teeArgs] = GetSudoCommand(Tools().tee, {matches[0]});
  auto [out, prog, err] = ExUtils().ExecutePipedCommands({{Tools().echo, {turnOn ? "1" : "0"}}, {tee, teeArgs}});
  if (err) glog::Errorln("Failed to control disk led", turnOn, "through path", matches[0]);
}

// Sends the request to the tool that fits the default HBA model. Each supported branch first looks
// the serial up in that controller's device list and does nothing but log if it is absent.
void ControlDiskLocatorLed(const DiskIdentifier& id, bool turnOn) {
  int model = GetDefaultHbaModel();
  auto notFound = [&] { glog::Infoln("Device is not found in HBA device map.", id.Serial); };
  switch (model) {
    case KHbaModelIDMegaRaid:
    case KHbaModelIDFusionMptSas3:
    case KHbaModelIDFusionMptTriMode:
    case KHbaModelIDFusionMptSecure: {
      auto devs = GetHbaDeviceMapFromStorCli().first;
      auto it = devs.find(id.Serial);
      if (it == devs.end()) return notFound();
      ControlDiskLocatorLedViaStorCli(*it->second, turnOn);
      return;
    }
    case KHbaModelIDSmartArrayGen9:
    case KHbaModelIDHpSmartStoragePqi: {
      // The list only confirms that the controller knows the serial; the LED itself is switched
      // through sysfs by device path.
      auto devs = GetHbaDeviceMapFromSsaCli().first;
      if (!devs.count(id.Serial)) return notFound();
      ControlDiskLocatorLedViaSes(id.Path, turnOn);
      return;
    }
    case KHbaModelIDSmartStoragePqi: {
      auto devs = GetHbaDeviceMapFromArcconf().first;
      auto it = devs.find(id.Serial);
      if (it == devs.end()) return notFound();
      ControlDiskLocatorLedViaArcconf(*it->second, turnOn);
      return;
    }
    default:
      glog::Infoln("Disk Locator LED control is not implemented for HBA model:", model);
  }
}

}  // namespace util::utils
