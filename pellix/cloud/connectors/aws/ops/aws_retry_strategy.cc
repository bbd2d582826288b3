/*
 * Decides whether a failed AWS request is repeated and how long to wait first. The attempt limit
 * outranks every error, then throttling names force a repeat, and other errors follow their own
 * retryable flag. The delay window doubles with the attempts, and neither method changes any
 * state.
 */
#include "pellix/cloud/connectors/aws/ops/aws_retry_strategy.h"

#include <glog/logging.h>

#include "open_util/base/random.h"

namespace tarvex::pellix::cloud::aws {

namespace {

// Throttling answers that the client repeats whatever their retryable flag.
bool IsThrottlingName(const std::string& name) {
  return name == "RequestLimitExceeded" || name == "Throttling" ||
         name == "ThrottlingException" || name == "TooManyRequestsException" ||
         name == "RequestThrottledException" || name == "SlowDown";
}

}  // namespace

bool AwsRetryStrategy::ShouldRetry(const Aws::Client::AWSError<Aws::Client::CoreErrors>& error,
                                   long attempted_retries) const {
  VLOG(2) << "ShouldRetry" << ", attempted retries: " << attempted_retries
          << ", exception: " << error.GetExceptionName();
  // With max_retries_ 3, attempts 0, 1 and 2 may be repeated and 3 ends it, even for throttling.
  if (attempted_retries >= max_retries_) return false;
  if (error.GetExceptionName() == "RequestLimitExceeded") {
    VLOG(2) << "Request limit exceeded exception";
    return true;
  }
  if (IsThrottlingName(error.GetExceptionName())) return true;
  return error.ShouldRetry();
}

long AwsRetryStrategy::CalculateDelayBeforeNextRetry(
    const Aws::Client::AWSError<Aws::Client::CoreErrors>& error, long attempted_retries) const {
  VLOG(2) << "CalculateDelayBeforeNextRetry" << ", attempted retries: " << attempted_retries
          << ", exception: " << error.GetExceptionName();
  const uint32_t s = static_cast<uint32_t>(scale_factor_);
  const uint32_t a = static_cast<uint32_t>(attempted_retries);
  // For s = 100, a = 0 gives exactly 100, a = 1 draws between 100 and 200, and a = 3 between 400
  // and 800. The modulo keeps the shift count below the 32-bit width.
  const int32_t lower = static_cast<int32_t>(a < 2 ? s : s << ((a - 1) % 32));
  const int32_t upper = static_cast<int32_t>(s << (a % 32));
  if (upper <= lower) return lower;
  ACMRandom rng(ACMRandom::HostnamePidTimeSeed());
  return rng.Uniform(lower, upper);
}

}  // namespace tarvex::pellix::cloud::aws
