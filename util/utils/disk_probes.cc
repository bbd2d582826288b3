/*
 * Answers questions about block devices and keeps the disk blacklist and whitelist. Device facts
 * come mainly from entries under /sys/block, found by the device's base name, with udevadm as a
 * further source for iSCSI links. Each list is a JSON file in the database directory, keyed by
 * serial number; it is read afresh for a lookup or change, and a change writes the whole list
 * back. Flags switch each list on or off and have to be registered before they are read. Two path
 * helpers take partition names apart and build them.
 */
#include "util/utils/disk_probes.h"

#include <filesystem>

#include "glog/glog.h"
#include "util/goflag/flag_table.h"
#include "util/utils/exec_util.h"
#include "util/utils/file_util.h"
#include "util/utils/fs.h"
#include "util/utils/json_file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"
#include "util/utils/udevadm_utils.h"

namespace util::utils {


namespace {

// Holds pointers to the flag variables, not copies, so a value set after the first use is seen by
// the next read.
struct DiskFlags {
  int64_t* command_timeout;
  std::string* prefixes_to_skip;
  bool* blacklist;
  bool* whitelist;
  std::string* extra_ext4;
};

// Defaults are written as text whatever the flag's type. Rows with no pointer in DiskFlags, such
// as use_xfs, are registered here but not read in this file.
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
    // Registers here as well as through kRegistered, because another file's static initializer may
    // call in before this file's statics are set up, and MustVar needs the names to exist.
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


// Writes a temporary file beside the target and renames it into place. Both are in one directory,
// so on POSIX the rename is atomic and a reader finds the old list or the new one, not a
// half-written file. A failure of either step goes to RaiseFatal.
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

// Registers the flags while this file's statics are initialized, normally before main can parse
// the command line. The comma operator supplies the value, since the call returns none.
const bool kRegistered = (RegisterDiskFlags(), true);

}  // namespace


void RegisterDiskFlags() { goflag::RegisterFlagTable(kDiskFlags); }
int64_t DefaultCommandTimeoutSecs() { return *Flags().command_timeout; }
std::string DiskPrefixesToSkip() { return *Flags().prefixes_to_skip; }
bool DiskBlacklistEnabled() { return *Flags().blacklist; }
bool DiskWhitelistEnabled() { return *Flags().whitelist; }
std::string ExtraExt4Options() { return *Flags().extra_ext4; }

// Keeps only the base name: "/dev/sda" with "/removable" becomes /sys/block/sda/removable, which
// then goes through RootPath. Pass a whole disk, because partitions have no entry directly under
// /sys/block.
std::string SysBlockPath(const std::string& devPath, const std::string& rest) {
  return RootPath("/sys/block/" + BaseName(devPath) + rest);
}

std::string GetDiskBlacklistJsonFilePath() { return Paths().database_dir + "/disk_blacklist.json"; }
std::string GetDiskWhitelistJsonFilePath() { return Paths().database_dir + "/disk_whitelist.json"; }

DiskBlacklist GetDiskBlacklistFromJsonFile(const std::string& path) {
  DiskBlacklist list;
  // An error resets the list, dropping anything filled in before it, so callers get an empty list
  // and no sign of the failure.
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
  // The serial is the map key; with an empty one, all disks lacking a serial would share a single
  // entry.
  if (serial.empty()) {
    glog::Error("Disk serial number is empty, unable to add disk to blacklist for cause: " + cause);
    return;
  }
  std::string path = GetDiskBlacklistJsonFilePath();
  DiskBlacklist list = GetDiskBlacklistFromJsonFile(path);
  // The first entry for a serial stands: a later call with another cause changes nothing and skips
  // the write.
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
  // Stricter than the blacklist, which insists on the serial alone: vendor and model must be
  // present too.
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
  // A whitelist entry nests its four values in a BlacklistDisk member, so the JSON layouts of the
  // two lists differ.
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
  // The whole batch shares one read and one save, and the save happens even if no serial matched.
  // A serial given twice is removed the first time and logged as not in the whitelist the second.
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
  // With the feature off the answer is false even for a serial that is in the file.
  if (!DiskWhitelistEnabled()) return false;
  return GetDiskWhitelistFromJsonFile(GetDiskWhitelistJsonFilePath()).Serial2WhitelistDiskMap.count(serial) > 0;
}

// ReadRotational returns -1 on failure, which equals neither 0 nor 1, so an unreadable disk is
// neither SSD nor HDD. Do not treat a false result here as proof of the other kind.
bool IsSsdByRotational(const std::string& devPath) { return ReadRotational(devPath, "SSD") == 0; }
bool IsHddByRotational(const std::string& devPath) { return ReadRotational(devPath, "HDD") == 1; }

std::string GetHctl(const std::string& devPath) {
  std::error_code ec;
  // The device entry is a symlink into the kernel's device tree. For a SCSI disk the last part of
  // the resolved path is host:channel:target:lun, such as 2:0:0:0. Unlike IsDeviceOnUsbBus, a path
  // that cannot be resolved goes to RaiseFatal.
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
  // The resolved path lists the parent devices too, so a disk attached through USB has a part such
  // as usb1 in it. The unresolved link would not show this.
  return resolved.string().find("usb") != std::string::npos;
}

bool IsDiskRemovable(const std::string& devPath) {
  // Checked first because many USB hard disks report 0 in their removable flag.
  if (IsDeviceOnUsbBus(devPath)) return true;
  std::string path = SysBlockPath(devPath, "/removable");
  if (!RegularFileExists(path)) return false;
  auto [data, err] = ReadFile(path);
  if (err) {
    glog::Error("Could not read file " + path + " " + err.Message());
    // Makes a failed read count as not removable, the same result as a missing file.
    data = "0";
  }
  return TrimSpace(data) == "1";
}

bool IsDiskExternalDisk(const std::string& transport, const std::string& devPath) {
  if (transport == "fc" || transport == "iscsi") return true;
  // Any other named transport settles the question; udevadm is asked only when the transport is
  // empty. A failed lookup counts as not external.
  if (!transport.empty()) return false;
  auto [links, err] = GetDiskPropertyFromUdevadm(devPath, "DEVLINKS");
  return !err && links.find("iscsi") != std::string::npos;
}

// Splits a partition path at its trailing digits. "/dev/sda12" gives "/dev/sda" and 12;
// "/dev/nvme0n1p2" first gives "nvme0n1p" and 2, then loses the p to become "/dev/nvme0n1". A path
// with no trailing digits goes to RaiseFatal.
std::pair<std::string, int> SplitDevPath(const std::string& devPath) {
  size_t slash = devPath.rfind('/');
  std::string dir = slash == std::string::npos ? "" : devPath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? devPath : devPath.substr(slash + 1);
  size_t digits = name.size();
  while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
  if (digits == name.size()) RaiseFatal("Invalid input: " + devPath + " []");
  int number = 0;
  // The text is digits only, so stoi throws just when the number does not fit an int.
  try {
    number = std::stoi(name.substr(digits));
  } catch (const std::exception&) {
    RaiseFatal("Invalid input: " + devPath + " [" + name.substr(digits) + "]");
  }
  std::string disk = name.substr(0, digits);
  // The p is a separator only in NVMe names. Without the nvme test, "sdp1" would lose a letter of
  // its disk name and become "sd".
  if (disk.find("nvme") != std::string::npos && !disk.empty() && disk.back() == 'p') disk.pop_back();
  std::string joined = std::filesystem::path(dir + disk).lexically_normal().string();
  return {joined, number};
}

// Reverses SplitDevPath: "/dev/sda" and 1 give "/dev/sda1", while "/dev/nvme0n1" and 1 give
// "/dev/nvme0n1p1". NVMe disk names end in a digit, so the p is needed to keep the partition
// number apart. The whole path is searched for "nvme", not just its last part.
std::string CreatePartitionDevPath(const std::string& basePath, int partNumber) {
  return basePath + (basePath.find("nvme") != std::string::npos ? "p" : "") + std::to_string(partNumber);
}

}  // namespace util::utils
