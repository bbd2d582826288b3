// Start-up of the node-agent library's common package: its settings, the
// sizing limits of virtual-edition nodes and the product's public key.
#ifndef PELLIX_SERVER_COMMON_COMMON_H_
#define PELLIX_SERVER_COMMON_COMMON_H_

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string_view>

#include "util/errors/error.h"

namespace pellix::server::common {

using RsaPublicKey = std::shared_ptr<EVP_PKEY>;

// Minimum provision of a virtual node (JSON keys "minVCPU", "minMem").
struct VirtualRoboProvisionDef {
  int64_t MinVCPU = 0;
  int64_t MinMemBytes = 0;
};

struct SizingConstants {
  int64_t KVmSsdTierMinSizeBytes = 0;
  int64_t KVmHddTierMinSizeBytes = 0;
  int64_t KVmSsdDiskMinSizeBytesVE = 0;
  int64_t KVmHddDiskMinSizeBytesVE = 0;
  int64_t KVmSsdTierMaxSizeBytes = 0;
  int64_t KVmHddTierMaxSizeBytes = 0;
  int64_t KVmTotalStorageMaxSizeBytes = 0;
  int64_t KVmDataTierCapacity8TB = 0;
  int64_t KVmDataTierCapacity16TB = 0;
  int64_t KVmMinMemoryBytes = 0;
  int64_t KVmMinMemoryBytesForMaxSsdTier = 0;
  int64_t KVmMinMemoryBytesVE = 0;
  int64_t KVmMinMemoryBytesCorvath = 0;
  int64_t KVmSsdTierMinSizeBytesCorvath = 0;
  int64_t KVmHddTierMinSizeBytesCorvath = 0;
  int64_t KVmMinMemoryBytesTenantVE = 0;
  int64_t KVmSsdTierMinSizeBytesTenantVE = 0;
  int64_t KVmHddTierMinSizeBytesTenantVE = 0;
  int64_t KVmMinCpus = 0;
  int64_t KVmMinCpusForMaxSsdTier = 0;
  float KVmSsdTier2MemDifferential = 0;
  float KVmSsdTierGb2NumCpuDifferential = 0;
  VirtualRoboProvisionDef K8TBDataTierVMProvision;
  VirtualRoboProvisionDef K16TBDataTierVMProvision;
};
// The constants for a data-to-metadata disk ratio.
SizingConstants ComputeSizingConstants(int64_t maxHddSsdRatio);

// The RSA key of the first PEM block of pem: none and no error when there
// is no block or it is not a public key; none and the parser's error when
// its contents do not parse; none and an error for a key of another
// algorithm.
std::pair<RsaPublicKey, util::errors::Error> PopulatePubKey(std::string_view pem);

struct CommonState {
  SizingConstants sizing;
};
const CommonState& Common();

// The built-in key, read on first use (none when it does not read).
RsaPublicKey ProductPublicKey();

// The package's start-up, once: sizing constants from the ratio setting's
// value now, then the settings. external_support_token_version (2) is
// registered with them: the built-in key reads as an RSA key (its test
// checks that), and reading it at every start would cost milliseconds.
void InitCommon();

}  // namespace pellix::server::common

#endif  // PELLIX_SERVER_COMMON_COMMON_H_
