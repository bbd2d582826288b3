#include "util/hal/disk_hints_helper.h"

#include <algorithm>
#include <cstdio>

#include "glog/glog.h"
#include "util/hal/product_functions.h"
#include "util/record/text.h"
#include "util/utils/file_util.h"
#include "util/utils/json_file_util.h"
#include "util/utils/node_paths.h"
#include "util/utils/setup.h"
#include "util/utils/string_util.h"

namespace util::hal {

namespace {

using util::utils::LsBlkDeviceAttrs;
using util::utils::LsBlkOutput;

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

template <class M>
std::optional<std::string> TierHolding(const M& m, const std::string& key) {
  for (const auto& [tier, list] : m)
    if (std::find(list.begin(), list.end(), key) != list.end()) return tier;
  return std::nullopt;
}

std::string ReadBootIdOrDie() {
  auto [content, err] = util::utils::ReadFile(BootIdFilePath());
  if (err) util::utils::RaiseFatal(err.Message());
  return content;
}

int64_t SizeOrDie(const LsBlkDeviceAttrs& e) {
  std::string size = e.GetValue("SIZE");
  try {
    size_t used = 0;
    long long v = std::stoll(size, &used, 10);
    if (used == size.size()) return v;
  } catch (...) {
  }
  util::utils::RaiseFatal("strconv.ParseInt: parsing \"" + size + "\": invalid syntax");
}

}  // namespace

std::string BootIdFilePath() { return util::utils::RootPath("/proc/sys/kernel/random/boot_id"); }
std::string DiskTierFilePath() { return util::utils::RootPath(GetDiskTierJsonFilePath()); }

std::string getCachedDiskTier(const std::string& devPath, const std::string& hctl, const std::string& serial) {
  const std::string path = DiskTierFilePath();
  if (!util::utils::RegularFileExists(path)) {
    glog::V(2).Infoln(path, "does not exist");
    return kTierInvalid;
  }
  DiskTier tier;
  if (Error err = util::utils::ReadDataFromJsonFile(path, &tier)) {
    glog::Warningln("Can't decide disk tier for:", devPath, hctl, serial, "Error:", err);
    return kTierInvalid;
  }
  if (!serial.empty() && !tier.Tier2SerialMap.empty()) {
    if (auto t = TierHolding(tier.Tier2SerialMap, serial)) return *t;
    glog::Warningln("Can't decide disk tier for:", devPath, hctl, serial);
    return kTierInvalid;
  }
  std::string bootId = ReadBootIdOrDie();
  if (bootId != tier.BootId) {
    glog::Infoln("Current boot ID", bootId, "does not match boot Id", tier.BootId, "in disk tiers file.");
    if (std::rename(path.c_str(), (path + ".old").c_str()) != 0)
      glog::Warningln("Failed to rename", path, "to", path + ".old");
    return kTierInvalid;
  }
  if (hctl.empty()) {
    if (auto t = TierHolding(tier.Tier2DevicePathMap, devPath)) return *t;
    glog::Warningln("Can't decide disk tier for:", devPath, hctl, serial);
    return kTierInvalid;
  }
  if (auto t = TierHolding(tier.Tier2HctlMap, hctl)) return *t;
  glog::Warningln("Can't decide disk tier for:", devPath, hctl);
  return kTierInvalid;
}

std::vector<std::string> getDevNamesWithMountpoints(const LsBlkOutput& entries,
                                                    const std::vector<std::string>& mountpoints) {
  std::vector<std::string> out;
  for (const auto& e : entries)
    if (Contains(mountpoints, e.GetValue("MOUNTPOINT"))) out.push_back(e.GetValue("PKNAME"));
  return out;
}

std::vector<std::string> getDevNamesOfSmallestSizeDisks(LsBlkOutput& entries, const std::vector<std::string>& skip) {
  std::vector<std::pair<int64_t, LsBlkDeviceAttrs>> sized;
  for (auto& e : entries) sized.emplace_back(SizeOrDie(e), std::move(e));
  std::stable_sort(sized.begin(), sized.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  for (size_t i = 0; i < sized.size(); ++i) entries[i] = std::move(sized[i].second);

  bool haveData = false, haveAny = false;
  int64_t smallest = 0;
  std::vector<std::string> group;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    if (e.GetValue("TYPE") != util::utils::KLsBlkTypeDisk) continue;
    std::string name = e.GetValue("NAME");
    if (Contains(skip, name)) continue;
    int64_t size = sized[i].first;
    if (!haveAny || size < smallest) {
      if (haveAny) haveData = true;
      haveAny = true;
      smallest = size;
      group = {name};
    } else if (size == smallest) {
      group.push_back(name);
    }
  }
  if (!haveAny) {
    glog::Infoln("No metadata, data disks found. Returning an empty slice.");
    return {};
  }
  if (haveData) return group;
  return {group.front()};
}

DiskTier constructDiskTier(const LsBlkOutput& entries, const std::vector<std::string>& metadata,
                           const std::vector<std::string>& reserved) {
  DiskTier t;
  t.BootId = ReadBootIdOrDie();
  t.Tier2HctlMap.MakeNonNil();
  t.Tier2DevicePathMap.MakeNonNil();
  for (const auto& e : entries) {
    if (e.GetValue("TYPE") != util::utils::KLsBlkTypeDisk) continue;
    std::string name = e.GetValue("NAME");
    std::string hctl = e.GetValue("HCTL");
    std::string tier = Contains(reserved, name) ? kTierReserved : Contains(metadata, name) ? kTierPCIeSSD : kTierSataHDD;
    if (!hctl.empty()) {
      t.Tier2HctlMap[tier].push_back(hctl);
    } else if (!name.empty()) {
      t.Tier2DevicePathMap[tier].push_back(name);
    } else {
      util::utils::RaiseFatal("lsblk output: " + e.Text() + "doesn't contain device path");
    }
  }
  return t;
}

std::string getDiskTierVirtual(const std::string& devPath, const std::string& hctl,
                               const std::vector<std::string>& reserveDisksWithMountpoints) {
  std::string tier = getCachedDiskTier(devPath, hctl, "");
  if (tier != kTierInvalid) return tier;
  auto params = util::utils::NewLsBlkFilterParams(false, {}, std::nullopt, int64_t{1} << 30);
  auto [entries, err] = util::utils::GetFilteredLsBlkEntries(params);
  if (err) util::utils::RaiseFatal(err.Message());
  if (glog::V(2)) {
    std::string all;
    for (const auto& e : entries) all += (all.empty() ? "" : " ") + e.Text();
    glog::V(2).Infoln("Filtered lsblk entries: [" + all + "]");
  }
  std::vector<std::string> reserved = getDevNamesWithMountpoints(entries, reserveDisksWithMountpoints);
  if (!reserveDisksWithMountpoints.empty() && reserved.size() != reserveDisksWithMountpoints.size()) {
    std::string msg = "Not all reserved disks found. Found disks " + ListText(reserved) + " for mountpoints " +
                      ListText(reserveDisksWithMountpoints);
    glog::Errorln(msg);
    glog::Flush();
    util::utils::RaiseFatal(msg);
  }
  std::vector<std::string> metadata = getDevNamesOfSmallestSizeDisks(entries, reserved);
  glog::V(2).Infoln("Reserved, metadata disks:", ListText(reserved), ListText(metadata));
  DiskTier record = constructDiskTier(entries, metadata, reserved);
  glog::V(2).Infoln("DiskTier: " + record::FormatV(record, true));
  if (Error werr = util::utils::WriteDataToJsonFile(DiskTierFilePath(), record))
    util::utils::RaiseFatal(werr.Message());
  return getCachedDiskTier(devPath, hctl, "");
}

std::vector<std::string> getDiskHintForDevPathNoLock(const std::optional<DiskHints>& table,
                                                     const std::string& devPath) {
  static const std::vector<std::string> kDefault = {"HddDisk", kTierSataHDD};
  if (!table || table->empty()) {
    glog::Errorln("Disk-hints empty/not set!!");
    return kDefault;
  }
  auto it = table->find(devPath);
  if (it == table->end()) {
    glog::Warningln("No disk-hint found for devpath", devPath);
    return kDefault;
  }
  if (it->second.size() < 2) {
    glog::Warningln("Incomplete disk-hint for devpath", devPath);
    return kDefault;
  }
  return it->second;
}

}  // namespace util::hal
