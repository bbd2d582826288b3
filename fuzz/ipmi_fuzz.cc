// What a BMC answers through ipmitool (FRU, LAN and user listings, HPM
// component tables, sensor records), as the IPMI library reads it. The
// first byte picks the reader; the rest is the tool's output, one piece per
// run (see tool_runner.h). Nothing may end the process, and a user listing
// never yields an id outside the table's range.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tool_runner.h"
#include "util/ipmiutils/hpm.h"
#include "util/ipmiutils/ipmiutils.h"
#include "util/ipmiutils/remote_ipmi.h"
#include "util/ipmiutils/sdr.h"
#include "util/utils/setup.h"

namespace ipmi = util::ipmiutils;

namespace {

void Users(const std::string& text) {
  ipmi::IpmiUserList list = ipmi::parseIpmiUserList(text);
  for (const auto& u : list.UserList)
    if (u.Id < 1 || u.Id > 255) std::abort();
  auto [found, id] = ipmi::HasUser(list, "admin", false);
  if (!found && (id < 1 || id > 256)) std::abort();
}

void Run(uint8_t which, const std::string& text) {
  switch (which % 4) {
    case 0:
      ipmi::parseIpmiFruInfo(text);
      ipmi::parseIpmiLanInfo(text);
      Users(text);
      break;
    case 1:
      ipmi::GetPlatformFirmwareInfoFromIpmi();
      ipmi::CheckFirmwareForUpgradeViaIpmi("/tmp/x.hpm");
      try {
        ipmi::GetIpmb0Address();
      } catch (const util::utils::FatalError& e) {
        // The tool failing is fatal there; its output never is.
        fuzz::ExpectFatal(e, "exit status 1");
      }
      break;
    case 2: {
      ipmi::RemoteIpmi bmc("10.0.0.1", "admin", "pw");
      bmc.GetCpuInfo();
      bmc.GetFanInfo();
      bmc.GetIpmiUserList(1);
      bmc.GetIpmiLanInfo(1);
      bmc.GetIpmiFruInfo(0);
      break;
    }
    case 3: {
      for (const auto& line : ipmi::OutputLines(text)) ipmi::LabelValue(line, "IP Address");
      auto [records, err] = ipmi::ParseIpmiSdrRecord(text);
      ipmi::FindDataRecordByKey(&records, "CPU1 Temp");
      ipmi::ParseIpmiSdrOutputLine(text);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ipmi::CommandFileDir() = fuzz::ScratchDir("ipmi_fuzz");
  ipmi::BmcWait() = [](std::chrono::seconds) {};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return fuzz::RunSelected(data, size, Run); }
