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
#include "util/utils/file_util.h"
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

namespace {

struct DiskFlags {
  int64_t* command_timeout;
  std::string* prefixes_to_skip;
  bool* blacklist;
  bool* whitelist;
  std::string* extra_ext4;
};

constexpr goflag::FlagDef kDiskFlags[] = {
    {"default_command_timeout_secs", goflag::FlagType::kInt64, "300", "Default timeout for Linux commands."},
    {"disk_prefixes_to_skip", goflag::FlagType::kString, "fd",
     "Comma separated list of disk prefixes to ignore when finding attached disks"},
    {"disk_blacklist", goflag::FlagType::kBool, "true", "Enable disk black list feature."},
    {"disk_whitelist", goflag::FlagType::kBool, "true",
     "Enable disk whitelist feature. Used to avoid skipping certain external disks such as "
     "AHV VE boot and data disks."},
    {"use_xfs", goflag::FlagType::kBool, "false",
     "If set to true, formats the data partitions using xfs instead of ext4."},
    {"disk_health_check_timeout_secs", goflag::FlagType::kUint64, "180", "Timeout for disk health checks."},
    {"sas_hdd_error_threshold", goflag::FlagType::kUint64, "200",
     "Threshold for number of acceptable read/write errors for SAS HDDs. If the errors are above this "
     "threshold, raise an alert and mark for removal."},
    {"sas_hdd_unc_error_threshold", goflag::FlagType::kUint64, "200",
     "Threshold for total uncorrected errors on read and write in SAS HDDs. If the errors are above "
     "this threshold, raise an alert and mark for removal."},
    {"sata_hdd_ata_error_threshold", goflag::FlagType::kUint64, "200",
     "Threshold for number of ATA errors for SATA HDDs. If the errors are above this threshold, raise "
     "an alert and mark for removal."},
    {"hdd_medium_error_threshold", goflag::FlagType::kUint64, "20",
     "Threshold for number of acceptable medium errors for HDDs. If the errors are above this "
     "threshold, raise an alert and mark for removal."},
    {"hdd_hardware_error_threshold", goflag::FlagType::kUint64, "20",
     "Threshold for number of acceptable hardware errors for HDDs. If the errors are above this "
     "threshold,raise and alert and mark for removal."},
    {"nvme_ssd_medium_error_threshold", goflag::FlagType::kUint64, "2000",
     "Threshold for number of acceptable medium errors for NVMe SSD. If the errors are above this "
     "threshold, raise an alert and mark for removal."},
    {"skip_nvme_ssd_medium_error_check", goflag::FlagType::kBool, "true", "Skip NVMe SSD medium errors check."},
    {"smart_ctl_helper_path", goflag::FlagType::kString, "/home/tarvex/bin/smartctl_helper.sh",
     "Path for smartctl helper script."},
    {"extra_ext4_options", goflag::FlagType::kString, "",
     "Additional options when creating ext4 fileystem using mke2fs. It would override default options if it has. "
     "format: lazy_itable_init=0,lazy_journal_init=0\n"},
};

// The flags this file reads, made on first use.
DiskFlags& Flags() {
  static DiskFlags* f = [] {
    goflag::RegisterFlagTable(kDiskFlags);
    auto* x = new DiskFlags;
    x->command_timeout = &goflag::MustVar<int64_t>("default_command_timeout_secs");
    x->prefixes_to_skip = &goflag::MustVar<std::string>("disk_prefixes_to_skip");
    x->blacklist = &goflag::MustVar<bool>("disk_blacklist");
    x->whitelist = &goflag::MustVar<bool>("disk_whitelist");
    x->extra_ext4 = &goflag::MustVar<std::string>("extra_ext4_options");
    return x;
  }();
  return *f;
}

const bool kRegistered = (RegisterDiskFlags(), true);

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string SysBlockPath(const std::string& devPath, const std::string& rest) {
  return RootPath("/sys/block/" + BaseName(devPath) + rest);
}

template <class T>
void SaveList(const std::string& path, const T& list) {
  std::string tmp = path + ".tmp";
  if (auto err = WriteDataToJsonFile(tmp, list)) RaiseFatal(err.Message());
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) RaiseFatal("rename " + tmp + " " + path + ": " + ec.message());
}

// The rotational flag: 0 for a solid-state disk, 1 for a rotating one, -1
// when it cannot be read.
int ReadRotational(const std::string& devPath, const char* kind) {
  std::string path = SysBlockPath(devPath, "/queue/rotational");
  if (!RegularFileExists(path)) {
    glog::Error("File " + path + " does not exist");
    return -1;
  }
  auto [out, err] = ExUtils().Execute("/usr/bin/cat", {path});
  if (err) {
    glog::Error(err.Message());
    return -1;
  }
  if (out == "0") return 0;
  if (out == "1") return 1;
  glog::Error("Invalid output " + out + " found while checking if the device " + devPath + " is an " + kind);
  return -1;
}

}  // namespace

void RegisterDiskFlags() { goflag::RegisterFlagTable(kDiskFlags); }
int64_t DefaultCommandTimeoutSecs() { return *Flags().command_timeout; }
std::string DiskPrefixesToSkip() { return *Flags().prefixes_to_skip; }
bool DiskBlacklistEnabled() { return *Flags().blacklist; }
bool DiskWhitelistEnabled() { return *Flags().whitelist; }
std::string ExtraExt4Options() { return *Flags().extra_ext4; }

std::string GetDiskBlacklistJsonFilePath() { return Paths().database_dir + "/disk_blacklist.json"; }
std::string GetDiskWhitelistJsonFilePath() { return Paths().database_dir + "/disk_whitelist.json"; }

DiskBlacklist GetDiskBlacklistFromJsonFile(const std::string& path) {
  DiskBlacklist list;
  if (ReadDataFromJsonFile(path, &list)) list = DiskBlacklist();
  return list;
}

DiskWhitelist GetDiskWhitelistFromJsonFile(const std::string& path) {
  DiskWhitelist list;
  if (ReadDataFromJsonFile(path, &list)) list = DiskWhitelist();
  return list;
}

void SaveDiskBlacklistIntoJsonFile(const std::string& path, const DiskBlacklist& list) { SaveList(path, list); }
void SaveDiskWhitelistIntoJsonFile(const std::string& path, const DiskWhitelist& list) { SaveList(path, list); }

void AddDiskIntoBlacklist(const std::string& vendor, const std::string& model, const std::string& serial,
                          const std::string& cause) {
  if (!DiskBlacklistEnabled()) {
    glog::V(2).Info("Disk blacklist feature is disabled.");
    return;
  }
  if (serial.empty()) {
    glog::Error("Disk serial number is empty, unable to add disk to blacklist for cause: " + cause);
    return;
  }
  std::string path = GetDiskBlacklistJsonFilePath();
  DiskBlacklist list = GetDiskBlacklistFromJsonFile(path);
  if (list.Serial2BlacklistDiskMap.count(serial)) return;
  glog::Info("Adding disk into blacklist, vendor= " + vendor + " model= " + model + " serial= " + serial +
             " cause= " + cause);
  BlacklistDisk d;
  d.Vendor = vendor;
  d.Model = model;
  d.Serial = serial;
  d.Cause = cause;
  list.Serial2BlacklistDiskMap[serial] = d;
  SaveDiskBlacklistIntoJsonFile(path, list);
}

void AddDiskIntoWhitelist(const std::string& vendor, const std::string& model, const std::string& serial,
                          const std::string& cause) {
  if (!DiskWhitelistEnabled()) {
    glog::V(2).Info("Disk whitelist feature is disabled.");
    return;
  }
  if (vendor.empty() || model.empty() || serial.empty()) {
    glog::Error("vendor or model or serial is NULL. " + vendor + " " + model + " " + serial + " " + cause);
    return;
  }
  std::string path = GetDiskWhitelistJsonFilePath();
  DiskWhitelist list = GetDiskWhitelistFromJsonFile(path);
  if (list.Serial2WhitelistDiskMap.count(serial)) return;
  glog::Info("Adding disk into whitelist, vendor= " + vendor + " model= " + model + " serial= " + serial +
             " cause= " + cause);
  WhitelistDisk d;
  d.BlacklistDisk.Vendor = vendor;
  d.BlacklistDisk.Model = model;
  d.BlacklistDisk.Serial = serial;
  d.BlacklistDisk.Cause = cause;
  list.Serial2WhitelistDiskMap[serial] = d;
  SaveDiskWhitelistIntoJsonFile(path, list);
}

void RemoveDiskFromWhitelist(const std::vector<std::string>& serials) {
  if (!DiskWhitelistEnabled()) {
    glog::V(2).Info("Disk whitelist feature is disabled.");
    return;
  }
  if (serials.empty()) {
    glog::Error("Disk serial list is NULL. []");
    return;
  }
  std::string path = GetDiskWhitelistJsonFilePath();
  DiskWhitelist list = GetDiskWhitelistFromJsonFile(path);
  for (const auto& s : serials) {
    if (list.Serial2WhitelistDiskMap.erase(s)) {
      glog::Info("Removing disk from whitelist, serial= " + s);
    } else {
      glog::Info("Disk with serial " + s + " is not in whitelist.");
    }
  }
  SaveDiskWhitelistIntoJsonFile(path, list);
}

bool IsDiskInWhitelist(const std::string& serial) {
  if (!DiskWhitelistEnabled()) return false;
  return GetDiskWhitelistFromJsonFile(GetDiskWhitelistJsonFilePath()).Serial2WhitelistDiskMap.count(serial) > 0;
}

bool IsSsdByRotational(const std::string& devPath) { return ReadRotational(devPath, "SSD") == 0; }
bool IsHddByRotational(const std::string& devPath) { return ReadRotational(devPath, "HDD") == 1; }

std::string GetHctl(const std::string& devPath) {
  std::error_code ec;
  auto resolved = std::filesystem::canonical(SysBlockPath(devPath, "/device"), ec);
  if (ec) RaiseFatal("lstat " + SysBlockPath(devPath, "/device") + ": " + ec.message());
  return resolved.filename().string();
}

bool IsDeviceOnUsbBus(const std::string& devPath) {
  std::string path = SysBlockPath(devPath, "/device");
  if (!FileExists(path)) return false;
  std::error_code ec;
  auto resolved = std::filesystem::canonical(path, ec);
  if (ec) {
    glog::Error("Failed to resolve " + path + ": " + ec.message());
    return false;
  }
  return resolved.string().find("usb") != std::string::npos;
}

bool IsDiskRemovable(const std::string& devPath) {
  if (IsDeviceOnUsbBus(devPath)) return true;
  std::string path = SysBlockPath(devPath, "/removable");
  if (!RegularFileExists(path)) return false;
  auto [data, err] = ReadFile(path);
  if (err) {
    glog::Error("Could not read file " + path + " " + err.Message());
    data = "0";
  }
  return TrimSpace(data) == "1";
}

bool IsDiskExternalDisk(const std::string& transport, const std::string& devPath) {
  if (transport == "fc" || transport == "iscsi") return true;
  if (!transport.empty()) return false;
  auto [links, err] = GetDiskPropertyFromUdevadm(devPath, "DEVLINKS");
  return !err && links.find("iscsi") != std::string::npos;
}

std::pair<std::string, int> SplitDevPath(const std::string& devPath) {
  size_t slash = devPath.rfind('/');
  std::string dir = slash == std::string::npos ? "" : devPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? devPath : devPath.substr(slash + 1);
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == name.size()) RaiseFatal("Invalid input: " + devPath + " []");
  int number = 0;
  try {
    number = std::stoi(name.substr(digits));
  } catch (const std::exception&) {
    RaiseFatal("Invalid input: " + devPath + " [" + name.substr(digits) + "]");
  }
  std::string disk = name.substr(0, digits);
  if (disk.find("nvme") != std::string::npos && !disk.empty() && disk.back() == 'p') disk.pop_back();
  std::string joined = std::filesystem::path(dir + disk).lexically_normal().string();
  return {joined, number};
}

std::string CreatePartitionDevPath(const std::string& basePath, int partNumber) {
  return basePath + (basePath.find("nvme") != std::string::npos ? "p" : "") + std::to_string(partNumber);
}

Result<std::vector<std::string>> GetDevicePartitions(const std::string& devPath) {
  std::string pattern = devPath + (devPath.find("nvme") != std::string::npos ? "p[1-9]*" : "[1-9]*");
  std::vector<std::string> out;
  glob_t g{};
  int rc = ::glob(RootPath(pattern).c_str(), 0, nullptr, &g);
  if (rc == 0) {
    size_t strip = RootPath("/").size() - 1;
    for (size_t i = 0; i < g.gl_pathc; ++i) out.push_back(std::string(g.gl_pathv[i]).substr(strip));
  }
  globfree(&g);
  std::sort(out.begin(), out.end());
  if (rc != 0 && rc != GLOB_NOMATCH) return {{}, Error::New("syntax error in pattern")};
  return {out, Error()};
}

Error NotifyOsPartitionChange(const std::vector<std::string>& devPaths) {
  Args args(devPaths.begin(), devPaths.end());
  auto [out, err] = ExUtils().SudoTimedExecute(60, "/usr/sbin/partprobe", args);
  if (err) {
    glog::Info("Output: " + out + " err= " + err.Message());
    return err;
  }
  return Error();
}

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
  ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/sgdisk", {"--zap-all", devPath});
  ExUtils().SudoTimedExecute(DefaultCommandTimeoutSecs(), "/usr/sbin/sgdisk", {"--clear", devPath});
  NotifyOsPartitionChange({devPath});
}

bool IsSystemDiskBySize(const std::string& devPath) {
  auto [cap, err] = FindDiskCapacity(devPath);
  if (err) {
    glog::Info("Failed to get disk size of : " + devPath + " " + err.Message());
    return false;
  }
  return cap > 64000000000ull && cap < 800000000000ull;
}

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
  return cap / (1ull << 30) >= 62;
}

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
    if (has(d.Model, "ServerDOM") || has(d.Model, "SATADOM") || IsDiskRemovable(devPath)) d.Type = "SataDomDisk";
    if (auto v = GetKeyLineValue(line, "Product revision level", ":")) d.Revision = *v;
    if (auto v = GetKeyLineValue(line, "Unit serial number", ":")) d.Serial = *v;
  }
  if (d.Serial.empty()) d.Serial = GetDiskSerialNumberFromLsBlk(devPath);
  std::string tran = GetDiskTranportTypeFromLsBlk(devPath);
  if (IsDiskExternalDisk(tran, devPath) && !IsDiskInWhitelist(d.Serial))
    return {std::nullopt, Error::New("Found external disk " + d.Model + ".")};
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
  if (d.Vendor == "VMware" && d.Type == "VirtualDisk") {
    auto [ssd, verr] = IsVirtualSsd(devPath);
    if (verr) {
      glog::Info(verr.Message());
      return {std::nullopt, verr};
    }
    d.IsSsd = ssd;
  } else {
    d.IsSsd = IsSsdByRotational(devPath);
    if (d.IsSsd) (devPath.find("nvme") != std::string::npos ? d.IsNvmeSsd : d.IsSataSsd) = true;
  }
  d.IsUSB = IsDeviceOnUsbBus(devPath);
  d.IsSystemDisk = d.Type == "VirtualDisk" ? IsVirtualSystemDisk(devPath) : d.Capacity < 800000000000ull;
  return {d, Error()};
}

AllAttachedDiskInfo GetAllAttachedDiskInfo() {
  AllAttachedDiskInfo all;
  for (const auto& path : FindAllAttachedDiskPaths()) {
    auto [d, err] = NewDiskInfo(path);
    if (err) {
      glog::Error("Error when find disk info for " + path + ", err=" + err.Message());
      continue;
    }
    AttachedDiskInfo& g = d->IsSystemDisk ? all.SystemDiskInfo
                          : d->IsNvmeSsd  ? all.NvmeSsdInfo
                          : d->IsSataSsd  ? all.SataSsdInfo
                                          : all.HddInfo;
    g.DiskList.push_back(std::make_shared<DiskInfo>(*d));
    g.NumOfDisk++;
  }
  return all;
}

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

void AllAttachedDiskInfo::Print(bool debugMode) const {
  if (!debugMode) return;
  for (const auto* g : {&SystemDiskInfo, &NvmeSsdInfo, &SataSsdInfo, &HddInfo}) {
    std::cout << g->NumOfDisk << "\n";
    for (const auto& d : g->DiskList) d->Print(true);
  }
}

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

void FormatPartition(const std::string& devicePath, const std::string& volumeLabel, const std::string& fsType) {
  const std::string extra = ExtraExt4Options();
  glog::Info("Starting to format partition: " + devicePath + " label: " + volumeLabel + " using " + fsType +
             " with option " + extra);
  if (volumeLabel.empty() || volumeLabel.size() > 16)
    RaiseFatal("Label length constraint failed. Label: " + volumeLabel);
  const std::string none = "<nil>";
  std::string cause;
  for (int attempt = 0; attempt < kFormatMaxTries; ++attempt) {
    Args args = {"-t", fsType, "-F", "-L", volumeLabel, "-m", "0.1"};
    if (fsType == "ext4" && !extra.empty()) {
      args.push_back("-E");
      args.push_back(extra);
    }
    args.push_back(devicePath);
    auto [out, err] = ExUtils().SudoExecute("/usr/sbin/mke2fs", args);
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
    RetrySleep(std::chrono::seconds(kFormatRetryDelaySecs));
  }
  glog::Error("Failed to format partition with type " + fsType + " label " + volumeLabel + " " + devicePath);
  glog::Error("Adding disk " + devicePath + " to blacklist");
  auto [d, err] = NewDiskInfo(devicePath);
  if (!err && d) AddDiskIntoBlacklist(d->Vendor, d->Model, d->Serial, cause);
}

}  // namespace util::utils

// Disk inventory checks and the disk location map.
namespace util::utils {

namespace {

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
  auto gib = [](uint64_t v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(v) / static_cast<double>(1ull << 30));
    return std::string(buf);
  };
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

PhyMap GetDevSerialToPhyMapHwRaidController() {
  PhyMap out;
  AllAttachedDiskInfo all = GetAllAttachedDiskInfo();
  if (all.SystemDiskInfo.DiskList.size() == 1)
    for (const auto& d : all.SystemDiskInfo.DiskList)
      if (d->Type == "HwRaidDisk") out[d->Serial] = "HWRAID";
  LogSerialToPhy(out);
  return out;
}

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

record::Map<DiskIdentifier> GetUiSlotToDevIdentifierMap(const PhyMap& uiSlotToPhyMap, const PhyMap& serialToPhyMap) {
  if (glog::V(2)) {
    glog::Infoln("uiSlotToPhyMap:", PhyMapText(uiSlotToPhyMap));
    glog::Infoln("serialToPhyMap:", PhyMapText(serialToPhyMap));
  }
  PhyMap serialToUiSlot;
  for (const auto& [slot, slotPhy] : uiSlotToPhyMap)
    for (const auto& [serial, phy] : serialToPhyMap)
      if (slotPhy == phy) serialToUiSlot[serial] = slot;
  if (glog::V(2)) glog::Infoln("serialToUiSlotMap:", PhyMapText(serialToUiSlot));

  record::Map<DiskIdentifier> out;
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

Result<std::string> LookupUiSlot(const AllDiskLocationMap& m, const std::string& devPath, const std::string& serial,
                                 const std::string& diskType) {
  for (const auto& [group, g] : m.LocationMap)
    for (const auto& [slot, id] : g.SlotMap)
      if (id.Path == devPath) return {slot, Error()};
  return {"A", Error::New("UI slot not found for " + devPath + "/" + serial + "/" + diskType)};
}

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
  auto [tee, teeArgs] = GetSudoCommand(Tools().tee, {matches[0]});
  auto [out, prog, err] = ExUtils().ExecutePipedCommands({{Tools().echo, {turnOn ? "1" : "0"}}, {tee, teeArgs}});
  if (err) glog::Errorln("Failed to control disk led", turnOn, "through path", matches[0]);
}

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
