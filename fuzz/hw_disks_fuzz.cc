// What the node's disk tools print (the RAID tools storcli/perccli, ssacli
// and arcconf, lsblk, blkid, the sg tools, udevadm, lsscsi, parted), as the
// node library reads it. The first byte picks the reader; the rest is the
// output of the tool runs, one piece per run (see tool_runner.h). Nothing may
// end the process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tool_runner.h"
#include "util/utils/blkid_utils.h"
#include "util/utils/disk_utils.h"
#include "util/utils/hbainfo_utils.h"
#include "util/utils/lsblk_utils.h"
#include "util/utils/lsscsi_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/parted_utils.h"
#include "util/utils/setup.h"
#include "util/utils/sg3_utils.h"
#include "util/utils/udevadm_utils.h"

namespace uu = util::utils;

namespace {

// The one fatal error of these readers: a listing without any disk.
constexpr char kNoDisks[] = "lsblk did not return any disks";

void Run(uint8_t which, const std::string& text) {
  switch (which % 11) {
    case 0:
      uu::GetHbaFirmwareInfoFromStorCli("Dell Inc.");
      uu::HasEnclosureInStorCli("Broadcom");
      break;
    case 1:
      uu::GetHbaDeviceMapFromStorCli();
      break;
    case 2:
      uu::GetHbaFirmwareInfoFromSsaCli();
      uu::GetHbaDeviceMapFromSsaCli();
      break;
    case 3:
      uu::GetHbaFirmwareInfoFromArcconf();
      uu::GetHbaDeviceMapFromArcconf();
      break;
    case 4:
      uu::ParseLsBlkPairs(text);
      try {
        uu::GetFilteredLsBlkEntries(uu::NewLsBlkFilterParams(false, {"x"}, std::nullopt, 1));
        uu::GetDiskHctlFromLsBlk("/dev/sda");
        uu::GetAllSerialsForDisk("/dev/sda");
      } catch (const uu::FatalError& e) {
        fuzz::ExpectFatal(e, kNoDisks);
      }
      break;
    case 5:
      uu::RunBlkidCmd("/dev/sda2");
      break;
    case 6:
      uu::FindBlock2SgDevMap();
      uu::FindDiskCapacity("/dev/sda");
      uu::IsVirtualSsd("/dev/sda");
      break;
    case 7:
      uu::GetDiskPropertyFromUdevadm("/dev/sda", "DEVLINKS");
      break;
    case 8:
      uu::GetHostDriverList();
      uu::GetScsiHosts("mpt3sas");
      uu::GetDevPathToPhyMap("0");
      uu::GetDevPhyFromHbtl("0:0:1:0");
      uu::GetSataUsbDevPhyFromHbtl("0:0:1:0");
      break;
    case 9:
      uu::GetPartitionSchemeFromDisk("/dev/sda");
      break;
    case 10:
      try {
        uu::GetBasicDiskInfo("/dev/sda");
      } catch (const uu::FatalError& e) {
        fuzz::ExpectFatal(e, kNoDisks);
      }
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A root with the one disk the readers are asked about and nothing else.
  const std::string root = fuzz::ScratchDir("hw_disks_fuzz");
  uu::Paths().root_dir = root;
  ::mkdir((root + "/dev").c_str(), 0700);
  ::close(::open((root + "/dev/sda").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
  uu::SetRetrySleeperForTest([](std::chrono::milliseconds) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::RunSelected(data, size, Run); }
