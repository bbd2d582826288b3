#include "util/utils/lsblk_utils.h"

#include <charconv>

#include "glog/glog.h"
#include "util/utils/blkid_utils.h"
#include "util/utils/disk_probes.h"
#include "util/utils/exec_util.h"
#include "util/utils/setup.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/string_util.h"
#include "util/utils/udevadm_utils.h"

namespace util::utils {

using util::errors::Error;

namespace {

bool HasPrefix(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }

std::string Get(const LsBlkDeviceAttrs& e, const std::string& key) {
  auto it = e.find(key);
  return it == e.end() ? "" : it->second;
}

// KEY="value" pairs of one line. lsblk quotes every value and escapes
// quotes inside one, so a value holding a comma or a blank is read whole.
// nullopt when the line is not made of such pairs.
std::optional<std::vector<std::pair<std::string, std::string>>> Pairs(const std::string& line) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  while (true) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    size_t eq = line.find("=\"", i);
    if (eq == std::string::npos) return std::nullopt;
    std::string key = line.substr(i, eq - i);
    if (key.empty() || key.find_first_of(" \t\"") != std::string::npos) return std::nullopt;
    size_t close = line.find('"', eq + 2);
    if (close == std::string::npos) return std::nullopt;
    out.emplace_back(key, TrimSpace(line.substr(eq + 2, close - eq - 2)));
    i = close + 1;
  }
  return out;
}

bool ParseGoBool(const std::string& v, bool* out) {
  if (v == "1" || v == "t" || v == "T" || v == "TRUE" || v == "true" || v == "True") return *out = true, true;
  if (v == "0" || v == "f" || v == "F" || v == "FALSE" || v == "false" || v == "False") return *out = false, true;
  return false;
}

LsBlkDeviceAttrs FirstEntry(const std::string& devPath, bool skipExternal) {
  auto [entries, raw] = runLsBlk(devPath, skipExternal);
  return entries.front();  // runLsBlk never returns an empty list
}

}  // namespace

std::string LsBlkDeviceAttrs::GetValue(const std::string& key) const {
  auto it = find(key);
  if (it == end()) RaiseFatal("Attribute " + key + " not found in lsblk output");
  return it->second;
}

std::string LsBlkDeviceAttrs::Text() const {
  std::string out = "map[";
  bool first = true;
  for (const auto& [k, v] : *this) {
    if (!first) out += ' ';
    first = false;
    out += k + ":" + v;
  }
  return out + "]";
}

LsBlkFilterParams NewLsBlkFilterParams(bool isRemovable, const std::vector<std::string>& skipLabels,
                                       std::optional<lsBlkType> lsBlkTypeVal, int64_t minSizeBytes) {
  LsBlkFilterParams p;
  p.IsRemovable = isRemovable;
  p.SkipDevicesWithLabelsMap = std::set<std::string>(skipLabels.begin(), skipLabels.end());
  p.LsBlkType = std::move(lsBlkTypeVal);
  p.MinSizeBytes = minSizeBytes;
  return p;
}

std::vector<LsBlkDeviceAttrs> ParseLsBlkPairs(const std::string& output) {
  std::vector<LsBlkDeviceAttrs> out;
  for (const auto& line : SplitLines(output)) {
    if (TrimSpace(line).empty()) continue;
    auto pairs = Pairs(line);
    size_t n = pairs ? pairs->size() : 0;
    if (!pairs || n != kLsBlkColumnCount) {
      glog::Info("Number of key/value pairs in lsblk output is " + std::to_string(n) + " expected: " +
                 std::to_string(kLsBlkColumnCount) + " . There is probably an error parsing the line " + line);
      continue;
    }
    LsBlkDeviceAttrs e;
    for (auto& [k, v] : *pairs) e[k] = v;
    e.SetLine(line);
    // Every column the listing asks for, so that readers of an entry find
    // each; a line without one is logged and skipped.
    std::string missing;
    for (const auto& column : Split(kLsBlkColumns, ",", false, false))
      if (!e.count(column)) {
        missing = column;
        break;
      }
    if (!missing.empty()) {
      glog::Error("Attribute " + missing + " not found in lsblk output" + line);
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

bool IsSkippedDisk(const std::string& devPath) {
  size_t slash = devPath.rfind('/');
  std::string base = slash == std::string::npos ? devPath : devPath.substr(slash + 1);
  for (const auto& prefix : Split(DiskPrefixesToSkip(), ",", false, false))
    if (HasPrefix(base, prefix)) return true;
  return false;
}

bool shouldSkipPartitions(const std::vector<std::string>& skippedDisks, const std::string& partPath) {
  std::string disk;
  try {
    disk = SplitDevPath(partPath).first;
  } catch (const FatalError& e) {
    // lsblk named a partition without a usable number: it belongs to none of
    // the skipped disks as far as can be told.
    glog::Error(e.what());
    return false;
  }
  for (const auto& s : skippedDisks)
    if (s == disk) return true;
  return false;
}

std::pair<LsBlkOutput, std::string> runLsBlk(const std::string& device, bool skipExternal) {
  auto sgMap = FindBlock2SgDevMap();
  Args args = {"-npPb", "-o", kLsBlkColumns};
  if (!device.empty()) args.push_back(device);
  auto [raw, err] = ExUtils().TimedExecute(DefaultCommandTimeoutSecs(), "/usr/bin/lsblk", args);
  if (err) glog::Error("lsblk failed: " + err.Message());
  glog::V(1).Info("lsblk output: " + raw);

  LsBlkOutput result;
  std::vector<std::string> skipped;
  for (auto& e : ParseLsBlkPairs(raw)) {
    const std::string name = e["NAME"];
    const std::string type = Get(e, "TYPE");
    if (IsSkippedDisk(name) ||
        (skipExternal && IsDiskExternalDisk(Get(e, "TRAN"), name) && !IsDiskInWhitelist(Get(e, "SERIAL")))) {
      skipped.push_back(name);
      continue;
    }
    auto vendor = e.find("VENDOR");
    if (vendor == e.end()) {
      glog::Error("Attribute VENDOR not found in lsblk output." + e.Line());
      continue;
    }
    if (vendor->second == "TARVEX") {
      glog::Info("Ignoring non-system disk " + e["VENDOR"]);
      continue;
    }
    if (type == KLsBlkTypeLoop || HasPrefix(name, KLsBlkDevPathLoop) || HasPrefix(name, KLsBlkDevPathMapperLoop))
      continue;
    if (type == KLsBlkTypePart && shouldSkipPartitions(skipped, name)) continue;
    if (type == KLsBlkTypePart && Get(e, "SIZE") != "1048576") {
      auto [attrs, berr] = RunBlkidCmd(name);
      if (!berr)
        for (const auto& [k, v] : attrs) e[k] = v;
    }
    auto sg = sgMap.find(name);
    e["SGDEV"] = sg == sgMap.end() ? "" : sg->second;
    result.push_back(std::move(e));
  }
  if (result.empty()) RaiseFatal("lsblk did not return any disks. Output: " + raw);
  return {result, raw};
}

util::errors::Result<LsBlkOutput> GetFilteredLsBlkEntries(const LsBlkFilterParams& params) {
  auto [entries, raw] = runLsBlk("", true);
  std::vector<std::string> skipDisks;
  LsBlkOutput kept;
  for (const auto& e : entries) {
    glog::V(1).Info("Checking lsblk entry: " + e.Text());
    const std::string name = Get(e, "NAME");
    const std::string label = Get(e, "LABEL");
    if (params.SkipDevicesWithLabelsMap.count(label)) {
      glog::V(1).Info("Skipping " + name + " as it has label " + label);
      skipDisks.push_back(Get(e, "PKNAME"));
      continue;
    }
    if (params.LsBlkType && Get(e, "TYPE") != *params.LsBlkType) {
      glog::V(1).Info("Skipping " + name + " as disk type does not match request. " + Get(e, "TYPE") + " vs " +
                      *params.LsBlkType);
      continue;
    }
    bool rm = false;
    if (!ParseGoBool(Get(e, "RM"), &rm)) {
      glog::Error("strconv.ParseBool: parsing \"" + Get(e, "RM") + "\": invalid syntax");
      continue;
    }
    if (params.IsRemovable && rm != *params.IsRemovable) {
      glog::V(1).Info("Skipping " + name + " as removable does not match request. " + (rm ? "true" : "false") +
                      " vs " + (*params.IsRemovable ? "true" : "false"));
      continue;
    }
    const std::string sizeText = Get(e, "SIZE");
    int64_t size = 0;
    auto [p, ec] = std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (sizeText.empty() || ec != std::errc() || p != sizeText.data() + sizeText.size())
      return {{}, Error::New("strconv.ParseInt: parsing \"" + sizeText + "\": invalid syntax")};
    if (params.MinSizeBytes > 0 && size < params.MinSizeBytes) {
      glog::V(1).Info("Skipping " + name + " as size is less than required. " + sizeText + " vs " +
                      std::to_string(params.MinSizeBytes));
      continue;
    }
    kept.push_back(e);
  }
  LsBlkOutput out;
  for (const auto& e : kept) {
    bool drop = false;
    for (const auto& s : skipDisks) {
      std::string t = TrimSpace(s);
      if (TrimSpace(Get(e, "PKNAME")) == t || TrimSpace(Get(e, "NAME")) == t) drop = true;
    }
    if (!drop) out.push_back(e);
  }
  return {out, Error()};
}

std::vector<std::string> FindAllAttachedDiskPaths() {
  std::vector<std::string> out;
  for (const auto& e : runLsBlk("", true).first)
    if (HasPrefix(Get(e, "TYPE"), "disk")) out.push_back(Get(e, "NAME"));
  return out;
}

std::vector<std::string> FindAllAttachedHddDisks() {
  std::vector<std::string> out;
  for (const auto& e : runLsBlk("", true).first)
    if (HasPrefix(Get(e, "TYPE"), "disk") && !IsSsdByRotational(Get(e, "NAME"))) out.push_back(Get(e, "NAME"));
  return out;
}

bool PartitionExistOnDiskWithGivenLabel(const std::string& label, const std::string& devPath) {
  for (const auto& e : runLsBlk(devPath, true).first)
    if (Get(e, "LABEL") == label) return true;
  return false;
}

std::string GetDiskSerialNumberFromLsBlk(const std::string& devPath) {
  return FirstEntry(devPath, true).GetValue("SERIAL");
}
std::string GetDiskTranportTypeFromLsBlk(const std::string& devPath) {
  return FirstEntry(devPath, false).GetValue("TRAN");
}
std::string GetDiskHctlFromLsBlk(const std::string& devPath) { return FirstEntry(devPath, true).GetValue("HCTL"); }

std::pair<std::vector<std::string>, LsBlkDeviceAttrs> GetAllSerialsForDisk(const std::string& devPath) {
  auto [entries, raw] = runLsBlk("", false);
  for (const auto& e : entries) {
    if (Get(e, "NAME") != devPath) continue;
    auto [udevSerial, err] = GetDiskPropertyFromUdevadm(devPath, "ID_SCSI_SERIAL");
    if (err) {
      glog::Error("Failed to get udevadm serial for disk " + devPath);
      udevSerial.clear();
    }
    std::vector<std::string> serials = {Get(e, "SERIAL")};
    if (!udevSerial.empty() && udevSerial != serials[0]) serials.push_back(udevSerial);
    return {serials, e};
  }
  return {{}, {}};
}

}  // namespace util::utils
