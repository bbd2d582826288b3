// What the node's inventory tools print (lshw, ethtool, readlink, lspci,
// dmidecode, nvme, virsh), as the node library reads it. The first byte
// picks the reader; the rest is the output of the tool runs, one piece per
// run (see tool_runner.h). Nothing may end the process.
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tool_runner.h"
#include "util/utils/dmidecode_utils.h"
#include "util/utils/ethtool_utils.h"
#include "util/utils/lshw_utils.h"
#include "util/utils/lspci_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/nvme_utils.h"
#include "util/utils/setup.h"
#include "util/utils/virsh_utils.h"

namespace uu = util::utils;

namespace {

void Run(uint8_t which, const std::string& text) {
  switch (which % 7) {
    case 0: {
      uu::NicInfo info = uu::GetNicInfo();
      uu::FilterNicInfo(info);
      break;
    }
    case 1:
      uu::GetInterfaceLinkCapacity("eth0");
      uu::GetMacAddress("eth0.20");
      uu::GetNicSlotBusInfo("eth0");
      uu::IsUsbNic("eth0");
      uu::ExtractNicConfigField(text, "firmware");
      break;
    case 2:
      for (const auto& hba : uu::GetHbaHardwareInfo()) uu::ClassifyHba(*hba);
      break;
    case 3:
      uu::GetPciDeviceInfo("0000:3b:00.0");
      break;
    case 4:
      uu::parseBiosInfo(text);
      uu::parseBaseboardInfo(text);
      uu::parseChassisInfo(text);
      uu::parseSystemInfo(text);
      uu::Validate(uu::parseMemInfo(text));
      uu::Validate(uu::parseProcessorInfo(text));
      break;
    case 5:
      try {
        uu::GetAllNvmeSsdDisks();
        uu::FindNvmeSsdSerialNumber("/dev/nvme0n1");
        uu::FindNvmeSsdModel("/dev/nvme0n1");
        uu::FindNvmeSsdFirmware("/dev/nvme0n1");
        uu::GetNvmeSsdPcieDeviceBus("/dev/nvme0n1");
      } catch (const uu::FatalError& e) {
        fuzz::ExpectFatal(e, "Failed to execute /usr/sbin/nvme");
      }
      break;
    case 6:
      uu::GetLocalVMList("--all");
      uu::GetVMState("vm1");
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // An empty root: whatever the readers look up in /sys or /dev is absent.
  uu::Paths().root_dir = fuzz::ScratchDir("hw_inventory_fuzz");
  uu::SetRetrySleeperForTest([](std::chrono::milliseconds) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::RunSelected(data, size, Run); }
