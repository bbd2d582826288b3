// Settings of the node agent's server utilities, their derived values, the
// process search path and the service-identity decision, set up once while
// the program starts (before its command line is parsed).
#ifndef PELLIX_SERVER_UTILS_SERVER_UTILS_FLAGS_H_
#define PELLIX_SERVER_UTILS_SERVER_UTILS_FLAGS_H_

#include <chrono>
#include <map>
#include <memory>
#include <string>

namespace re2 {
class RE2;
}

namespace pellix::server::utils {

// The software bin directory added to PATH.
inline constexpr const char* kSoftwareBinDir = "/home/tarvex/software/sprall/bin";

// Runs the start-up of the utilities once (later calls do nothing).
void InitServerUtils();

// The search path after start-up: the old value, ":" and the bin directory,
// or the bin directory alone when the old one is unset or empty.
std::string ExtendedSearchPath(const char* oldPath);

// Values that depend on the build type (spire_svid_ttl "30m" on "qa"); the
// defaults that help shows stay as registered.
void ApplyBuildTypeDefaults(const std::string& buildType);

// Decides enable_service_identity and use_spire_service_identity.
void EnableOrDisableServiceIdentity();

struct TlsConfig {};

// Values fixed at start-up.
struct ServerUtilsState {
  std::string FLAGS_PellixDataDir;
  std::string SpireServerConfigPath;
  std::string SpireAgentConfigPath;
  std::string KSpireServerLogFile;
  std::string KSpireAgentLogFile;
  std::string networkConfigPath;
  std::string resetNetworkConfigPath;
  std::string resetNetworkScriptsPath, goldenNetworkScriptsPath;
  std::string resetNetworkPath, goldenNetworkPath;
  std::string resetIproute2Path, goldenIproute2Path;
  std::string resetOpenvswitchPath, goldenOpenvswitchPath;
  std::string resetSysctlPath, goldenSysctlPath;
  std::map<std::string, TlsConfig> serviceToTlsConfigMap;
};
const ServerUtilsState& ServerUtils();

// The utilities' fixed patterns, compiled on first use (nothing in the
// command-line programs uses them, so start-up does not pay for them): a
// line of a SPIRE entry listing (name and value captured), the root file
// system's UUID in a kernel command line, a major.minor kernel version.
const re2::RE2& spireEntryFieldRx();
const re2::RE2& kReRootUUID();
const re2::RE2& kReKernelVersion();

// Flag variables other code reads (valid after InitServerUtils).
bool& FLAG_DisableIpv4Forward();
bool& FLAGS_EnableSpireServiceIdentity();
bool& FLAGS_UseSpireServiceIdentity();

// Constants of the utilities.
inline constexpr int64_t KGenericNumRetries = 15;
inline constexpr std::chrono::minutes KDefaultCommandTimeout{30};
inline constexpr std::chrono::minutes KRebootWaitingTimeout{3};
inline constexpr int64_t KRootCaDaysValid = 3650;
inline constexpr int64_t KMaxRsaKeyPairSize = 4096;
inline constexpr int64_t KSpireSingleTrustDomain = 1;
inline constexpr int64_t KSpirePerNodeTrustDomain = 2;
inline constexpr int64_t KBgpDefaultKeepaliveTimer = 10;
inline constexpr int64_t KBgpDefaultHoldTimer = 30;
inline constexpr double KVmMinFreeKybtesMinReservation = 0.015;
inline constexpr int64_t KFirmwareNvmeSsd = 1;
inline constexpr int64_t KFirmwareBiosConfig = 2;
inline constexpr int64_t KLanthorOnpremKubeSubnetMinHostBits = 9;

}  // namespace pellix::server::utils

#endif  // PELLIX_SERVER_UTILS_SERVER_UTILS_FLAGS_H_
