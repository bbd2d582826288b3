// Retry strategy of every AWS client: the client's own quick repeats of one
// failed HTTP request.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_RETRY_STRATEGY_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_RETRY_STRATEGY_H_

#include <cstdint>

#include "aws/core/client/RetryStrategy.h"

namespace tarvex::pellix::cloud::aws {

class AwsRetryStrategy : public Aws::Client::RetryStrategy {
 public:
  AwsRetryStrategy(int32_t max_retries, int32_t scale_factor_msecs)
      : max_retries_(max_retries), scale_factor_(scale_factor_msecs) {}

  // Retries while attempts remain when the error is retryable or the
  // request was refused as throttled.
  bool ShouldRetry(const Aws::Client::AWSError<Aws::Client::CoreErrors>& error,
                   long attempted_retries) const override;

  // A uniform draw in [s << (a - 1), s << a] (s for a < 2 as the low end).
  long CalculateDelayBeforeNextRetry(const Aws::Client::AWSError<Aws::Client::CoreErrors>& error,
                                     long attempted_retries) const override;

  int32_t max_retries() const { return max_retries_; }
  int32_t scale_factor() const { return scale_factor_; }

 private:
  const int32_t max_retries_;
  const int32_t scale_factor_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_RETRY_STRATEGY_H_
