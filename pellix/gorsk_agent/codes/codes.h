// Error values and named constants of the telemetry agent.
#ifndef PELLIX_GORSK_AGENT_CODES_CODES_H_
#define PELLIX_GORSK_AGENT_CODES_CODES_H_

#include <cstdint>

#include "util/errors/error.h"

namespace pellix::gorsk_agent::codes {

// Made once; compare with these values (an error of the same text made
// elsewhere is another error).
const util::errors::Error& ErrMorvaneApiUnsupported();
const util::errors::Error& ErrMorvaneApiRetry();
const util::errors::Error& ErrMorvaneApiInternal();
// True when err is the very value (or wraps it).
bool Is(const util::errors::Error& err, const util::errors::Error& target);

enum ZentorOpErrorCode : int64_t {
  KNoError = 0,
  KZentorError = 1,
  KInvalidVersion = 2,
  KStaleVersion = 3,
  KNonExistentKey = 4,
  KValidationError = 5,
  KInternalError = 6,
};
enum ZudedRegionPairingAction : int64_t {
  CreateZudedRegionPairing = 1,
  UpdateZudedRegionPairing = 2,
};
inline constexpr int64_t LanthorKeyNotExistent = -1;
inline constexpr int64_t LanthorKeyFailedToUnmarshal = -2;
inline constexpr int64_t LanthorKeyLookupError = -3;
inline constexpr int64_t PellixProxyNotInit = -4;
inline constexpr int64_t KInvalidZentorLookupVersion = -100;
inline constexpr int64_t TIMEOUT_MINS = 20;

void InitCodes();

}  // namespace pellix::gorsk_agent::codes

#endif  // PELLIX_GORSK_AGENT_CODES_CODES_H_
