#pragma once

#include <memory>

#include "aws/core/client/AWSError.h"
#include "aws/core/client/CoreErrors.h"

namespace Aws {
namespace Client {

// Decides whether one failed HTTP request is sent again and after how long.
class RetryStrategy {
 public:
  virtual ~RetryStrategy() = default;
  virtual bool ShouldRetry(const AWSError<CoreErrors>& error, long attemptedRetries) const = 0;
  virtual long CalculateDelayBeforeNextRetry(const AWSError<CoreErrors>& error,
                                             long attemptedRetries) const = 0;
  virtual long GetMaxAttempts() const { return 0; }
  virtual bool GetSendToken() { return true; }
  virtual bool HasSendToken() { return true; }
  virtual void RequestBookkeeping(const AWSError<CoreErrors>& error) {}
  virtual void RequestBookkeeping(const AWSError<CoreErrors>& error, bool success) {}
};

// Retries retryable errors up to maxRetries times, delays scale * 2^attempt ms.
class DefaultRetryStrategy : public RetryStrategy {
 public:
  explicit DefaultRetryStrategy(long maxRetries = 3, long scaleFactor = 25)
      : max_retries_(maxRetries), scale_factor_(scaleFactor) {}
  bool ShouldRetry(const AWSError<CoreErrors>& error, long attemptedRetries) const override;
  long CalculateDelayBeforeNextRetry(const AWSError<CoreErrors>& error,
                                     long attemptedRetries) const override;
  long GetMaxAttempts() const override { return max_retries_ + 1; }

 private:
  long max_retries_;
  long scale_factor_;
};

}  // namespace Client
}  // namespace Aws
