// BMC firmware over the tool's PICMG HPM.1 agent: the component inventory,
// whether an image upgrades a component (and needs a cold reset), upload
// and activation, the one-time credential that the BMC issues for the
// upload session, and the node's IPMB-0 address.
#ifndef UTIL_IPMIUTILS_HPM_H_
#define UTIL_IPMIUTILS_HPM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "util/errors/error.h"
#include "util/ipmiutils/remote_ipmi.h"
#include "util/utils/yafuflash2_utils.h"

namespace util::ipmiutils {

// One entry per component line of "hpm check"; empty when the run fails or
// a component line is not a table row. Never null.
std::shared_ptr<util::utils::PlatformFirmwareInfo> GetPlatformFirmwareInfoFromIpmi();

struct HpmCheck {
  bool needUpgrade = false;    // a row marked "^"
  bool needColdReset = false;  // a row marked "*"
};
// The marks of "hpm check <filePath>"; both false when the run fails.
HpmCheck CheckFirmwareForUpgradeViaIpmi(const std::string& filePath);

Result<std::string> CheckFirmwareViaIpmi();
Result<std::string> ActivateFirmwareViaIpmi();

// A user name and password the BMC issues (15 bytes each); both empty on
// failure. The password is a secret.
struct DynamicCredential {
  std::string username;
  std::string password;
};
DynamicCredential CreateDynamicIpmiCredential();

// A session to the node's own BMC on the channel's address with a fresh
// credential; an error when the BMC does not answer with it.
std::pair<std::unique_ptr<RemoteIpmi>, Error> CreateDynamicRemoteIpmi(int64_t ipmiLanChannel);

// The "IPMB-0 Address" of "picmg addrinfo" ("0x00" without one); a failed
// run is fatal.
std::string GetIpmb0Address();

}  // namespace util::ipmiutils

#endif  // UTIL_IPMIUTILS_HPM_H_
