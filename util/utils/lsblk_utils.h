// The node's block devices as lsblk lists them: one attribute map per disk
// or partition, with the devices the node ignores left out, partitions
// enriched by blkid, and each entry's SCSI generic device.
#ifndef UTIL_UTILS_LSBLK_UTILS_H_
#define UTIL_UTILS_LSBLK_UTILS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "util/errors/error.h"

namespace util::utils {

using lsBlkType = std::string;
inline const lsBlkType KLsBlkTypeDisk = "disk";
inline const lsBlkType KLsBlkTypeLoop = "loop";
inline const lsBlkType KLsBlkTypePart = "part";
inline constexpr const char* KLsBlkDevPathLoop = "/dev/loop";
inline constexpr const char* KLsBlkDevPathMapperLoop = "/dev/mapper/loop";

// The columns asked of lsblk, in order.
inline constexpr const char* kLsBlkColumns =
    "TYPE,NAME,PKNAME,FSTYPE,MOUNTPOINT,UUID,LABEL,VENDOR,MODEL,SERIAL,ROTA,SIZE,RM,HCTL,DISC-MAX,MAJ:MIN,TRAN";
inline constexpr int kLsBlkColumnCount = 17;

// One lsblk line: the columns by name, plus SGDEV.
class LsBlkDeviceAttrs : public std::map<std::string, std::string> {
 public:
  using std::map<std::string, std::string>::map;
  // The value under key; a missing key is an unrecoverable failure.
  std::string GetValue(const std::string& key) const;
  // "map[KEY:value ...]".
  std::string Text() const;
  // The lsblk line the entry was read from.
  const std::string& Line() const { return line_; }
  void SetLine(std::string line) { line_ = std::move(line); }

 private:
  std::string line_;
};
using LsBlkOutput = std::vector<LsBlkDeviceAttrs>;

struct LsBlkFilterParams {
  std::optional<bool> IsRemovable;
  std::set<std::string> SkipDevicesWithLabelsMap;
  std::optional<lsBlkType> LsBlkType;
  int64_t MinSizeBytes = 0;
};
LsBlkFilterParams NewLsBlkFilterParams(bool isRemovable, const std::vector<std::string>& skipLabels,
                                       std::optional<lsBlkType> lsBlkTypeVal, int64_t minSizeBytes);

// Parses lsblk -P output into attribute maps (no filtering); lines with a
// wrong number of pairs are logged and skipped.
std::vector<LsBlkDeviceAttrs> ParseLsBlkPairs(const std::string& output);

// device empty: every block device.
std::pair<LsBlkOutput, std::string> runLsBlk(const std::string& device, bool skipExternal);
util::errors::Result<LsBlkOutput> GetFilteredLsBlkEntries(const LsBlkFilterParams& params);
std::vector<std::string> FindAllAttachedDiskPaths();
std::vector<std::string> FindAllAttachedHddDisks();
bool IsSkippedDisk(const std::string& devPath);
bool shouldSkipPartitions(const std::vector<std::string>& skippedDisks, const std::string& partPath);
bool PartitionExistOnDiskWithGivenLabel(const std::string& label, const std::string& devPath);
std::string GetDiskSerialNumberFromLsBlk(const std::string& devPath);
std::string GetDiskTranportTypeFromLsBlk(const std::string& devPath);
std::string GetDiskHctlFromLsBlk(const std::string& devPath);
std::pair<std::vector<std::string>, LsBlkDeviceAttrs> GetAllSerialsForDisk(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_LSBLK_UTILS_H_
