// Disk partitioning with parted: argument lists of a partition scheme,
// writing a scheme to a disk, and reading a disk's layout back.
#ifndef UTIL_UTILS_PARTED_UTILS_H_
#define UTIL_UTILS_PARTED_UTILS_H_

#include <optional>
#include <string>
#include <vector>

#include "util/errors/error.h"
#include "util/utils/partition_scheme.rec.h"

namespace util::utils {

using util::errors::Error;
using util::errors::Result;

// Partition sizes in MiB.
inline constexpr int KPartitionSizeMbrReserveInMiB = 1;
inline constexpr int KPartitionSizeBiosGrubInMiB = 1;
inline constexpr int KPartitionSizeBootEfiInMiB = 200;
inline constexpr int KPartitionSizeBootInMiB = 400;
inline constexpr int KPartitionSizeRootInMiB = 15360;
inline constexpr int KPartitionSizeRoot20GiBInMiB = 20480;
inline constexpr int KPartitionSizeRoot30GiBInMiB = 30720;
inline constexpr int KPartitionSizeSpareInMiB = 15360;
inline constexpr int KPartitionSizeSpare20GiBInMiB = 20480;
inline constexpr int KPartitionSizeSpare30GiBInMiB = 30720;
inline constexpr int KPartitionSizeHomeDataInMiB = 21504;
inline constexpr int KPartitionSizeHomeData50GiBInMiB = 51200;
inline constexpr int KPartitionSizeHomeData100GiBInMiB = 102400;
inline constexpr int KPartitionSizeHomeData200GiBInMiB = 204800;
inline constexpr int KPartitionSizeLogsInMiB = 51200;
inline constexpr int KPartitionSizeLogs80GiBInMiB = 81920;
inline constexpr int KPartitionSizeUsersHomeInMiB = 4096;
inline constexpr int KPartitionSizeRootVarInMiB = 2048;
inline constexpr int KPartitionSizeSpareVarInMiB = 2048;
inline constexpr int KPartitionSizeAuditInMiB = 1024;
inline constexpr int KPartitionSizeScratchInMiB = 66560;
inline constexpr int KPartitionSizeRescueInMiB = 15360;
inline constexpr int KPartitionSizeVirtualScratchInMiB = 10240;
inline constexpr int KPartitionSizeRestAllInMiB = -1;

inline constexpr int kMaxPartedRetries = 5;

// One column of parted's partition table: its name and byte positions in
// the header line.
struct PartedProperty {
  std::string Name;
  int StartIndex = 0;
  int EndIndex = 0;
};

Result<std::vector<std::string>> CreatePartitionCmdArgs(const std::string& diskPath, const std::string& diskType,
                                                        const std::string& diskLabel, const std::string& partLabel,
                                                        int partNumber, const PartitionDef& partitionDef);
// Fills in starts, ends and boot/raid flags of the scheme's partitions.
Result<std::vector<std::string>> CreateDiskPartitionCmdArgs(const std::string& diskPath, const std::string& diskType,
                                                            const std::string& diskSlot,
                                                            DiskPartitionScheme* scheme);
// Wipes and partitions the disk; after kMaxPartedRetries failed attempts an
// unrecoverable failure.
Error InitializeAndPartitionDisk(const std::string& diskPath, const std::string& diskType,
                                 const std::string& diskSlot, DiskPartitionScheme* scheme);
Result<std::optional<DiskPartitionScheme>> GetPartitionSchemeFromDisk(const std::string& devPath);

}  // namespace util::utils

#endif  // UTIL_UTILS_PARTED_UTILS_H_
