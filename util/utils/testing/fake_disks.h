// A node's disks for tests of the disk inventory: the /dev, /sys entries
// under the root directory setting and the answers of the tools that
// identify them (lsblk, sg_map, sg_inq, sg_readcap, the rotational flag,
// nvme).
#ifndef UTIL_UTILS_TESTING_FAKE_DISKS_H_
#define UTIL_UTILS_TESTING_FAKE_DISKS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "util/utils/testing/recording_runner.h"

namespace util::utils::testing {

struct FakeDisk {
  std::string path;    // "/dev/sda", "/dev/nvme0n1"
  std::string vendor;  // inquiry vendor ("ATA", "NVMe", "VMware")
  std::string model;
  std::string serial;
  uint64_t capacity = 0;
  bool ssd = false;
  // SCSI address (HCTL); for NVMe the PCIe address.
  std::string address;
  std::string tran = "sata";
};

// Needs Paths().root_dir set to a test directory. Replaces the answers of
// earlier calls.
void AddFakeDisks(RecordingRunner& runner, const std::vector<FakeDisk>& disks);

}  // namespace util::utils::testing

#endif  // UTIL_UTILS_TESTING_FAKE_DISKS_H_
