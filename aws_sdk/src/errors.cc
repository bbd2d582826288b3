/*
 * Classifies AWS error names and decides whether and when a failed call is tried again. One table
 * maps the names services send to CoreErrors values, and a second, separate list says which names
 * mean throttling. The retry strategy consults neither: it relies on the flag already carried by
 * the error, on its retry limit and on an exponential delay.
 */
#include <cstring>
#include <random>

#include "aws/core/client/CoreErrors.h"
#include "aws/core/client/RetryStrategy.h"

namespace Aws {
namespace Client {

namespace {

struct NameEntry {
  const char* name;
  CoreErrors error;
};

// Several spellings can share one value, with or without the "Exception" suffix. The first match
// wins, so a name should appear once.
const NameEntry kCoreNames[] = {
    {"IncompleteSignature", CoreErrors::INCOMPLETE_SIGNATURE},
    {"IncompleteSignatureException", CoreErrors::INCOMPLETE_SIGNATURE},
    {"InternalFailure", CoreErrors::INTERNAL_FAILURE},
    {"InternalServerError", CoreErrors::INTERNAL_FAILURE},
    {"InternalFailureException", CoreErrors::INTERNAL_FAILURE},
    {"InvalidAction", CoreErrors::INVALID_ACTION},
    {"InvalidClientTokenId", CoreErrors::INVALID_CLIENT_TOKEN_ID},
    {"InvalidClientTokenIdException", CoreErrors::INVALID_CLIENT_TOKEN_ID},
    {"InvalidParameterCombination", CoreErrors::INVALID_PARAMETER_COMBINATION},
    {"InvalidQueryParameter", CoreErrors::INVALID_QUERY_PARAMETER},
    {"InvalidParameterValue", CoreErrors::INVALID_PARAMETER_VALUE},
    {"InvalidParameterValueException", CoreErrors::INVALID_PARAMETER_VALUE},
    {"MissingAction", CoreErrors::MISSING_ACTION},
    {"MissingAuthenticationToken", CoreErrors::MISSING_AUTHENTICATION_TOKEN},
    {"MissingAuthenticationTokenException", CoreErrors::MISSING_AUTHENTICATION_TOKEN},
    {"MissingParameter", CoreErrors::MISSING_PARAMETER},
    {"OptInRequired", CoreErrors::OPT_IN_REQUIRED},
    {"RequestExpired", CoreErrors::REQUEST_EXPIRED},
    {"ServiceUnavailable", CoreErrors::SERVICE_UNAVAILABLE},
    {"ServiceUnavailableException", CoreErrors::SERVICE_UNAVAILABLE},
    {"Throttling", CoreErrors::THROTTLING},
    {"ThrottlingException", CoreErrors::THROTTLING},
    {"ValidationError", CoreErrors::VALIDATION},
    {"ValidationException", CoreErrors::VALIDATION},
    {"AccessDenied", CoreErrors::ACCESS_DENIED},
    {"AccessDeniedException", CoreErrors::ACCESS_DENIED},
    {"ResourceNotFound", CoreErrors::RESOURCE_NOT_FOUND},
    {"ResourceNotFoundException", CoreErrors::RESOURCE_NOT_FOUND},
    {"UnrecognizedClient", CoreErrors::UNRECOGNIZED_CLIENT},
    {"UnrecognizedClientException", CoreErrors::UNRECOGNIZED_CLIENT},
    {"MalformedQueryString", CoreErrors::MALFORMED_QUERY_STRING},
    {"SlowDown", CoreErrors::SLOW_DOWN},
    {"RequestTimeTooSkewed", CoreErrors::REQUEST_TIME_TOO_SKEWED},
    {"InvalidSignature", CoreErrors::INVALID_SIGNATURE},
    {"InvalidSignatureException", CoreErrors::INVALID_SIGNATURE},
    {"SignatureDoesNotMatch", CoreErrors::SIGNATURE_DOES_NOT_MATCH},
    {"InvalidAccessKeyId", CoreErrors::INVALID_ACCESS_KEY_ID},
    {"RequestTimeout", CoreErrors::REQUEST_TIMEOUT},
    {"RequestTimeoutException", CoreErrors::REQUEST_TIMEOUT},
};

// This list is wider than the throttling rows of kCoreNames. For example,
// "TooManyRequestsException" is UNKNOWN to CoreErrorForName but still counts as throttling here.
const char* const kThrottlingNames[] = {
    "Throttling", "ThrottlingException", "ThrottledException", "RequestThrottledException",
    "TooManyRequestsException", "ProvisionedThroughputExceededException",
    "TransactionInProgressException", "RequestLimitExceeded", "BandwidthLimitExceeded",
    "LimitExceededException", "RequestThrottled", "SlowDown", "PriorRequestNotComplete",
    "EC2ThrottledException",
};

}  // namespace

// The match is exact and case-sensitive, and the name must not be null because it goes straight to
// strcmp.
int CoreErrorForName(const char* name) {
  for (const NameEntry& e : kCoreNames) {
    if (std::strcmp(e.name, name) == 0) return static_cast<int>(e.error);
  }
  return static_cast<int>(CoreErrors::UNKNOWN);
}

bool IsRetryableCoreError(int error) {
  switch (static_cast<CoreErrors>(error)) {
    case CoreErrors::INTERNAL_FAILURE:
    case CoreErrors::SERVICE_UNAVAILABLE:
    case CoreErrors::THROTTLING:
    case CoreErrors::SLOW_DOWN:
    // For a skewed or expired request time, a retry can help only if the request is signed again
    // with a newer time.
    case CoreErrors::REQUEST_TIME_TOO_SKEWED:
    case CoreErrors::REQUEST_EXPIRED:
    case CoreErrors::REQUEST_TIMEOUT:
    // No row of kCoreNames gives this value, so it has to be set by code other than
    // CoreErrorForName.
    case CoreErrors::NETWORK_CONNECTION:
      return true;
    default:
      return false;
  }
}

bool IsThrottlingName(const char* name) {
  for (const char* n : kThrottlingNames) {
    if (std::strcmp(n, name) == 0) return true;
  }
  return false;
}

bool DefaultRetryStrategy::ShouldRetry(const AWSError<CoreErrors>& error,
                                       long attemptedRetries) const {
  // The count covers retries already made. With a limit of 3, the counts 0, 1 and 2 may retry and
  // 3 may not, whatever the error says.
  if (attemptedRetries >= max_retries_) return false;
  return error.ShouldRetry();
}

long DefaultRetryStrategy::CalculateDelayBeforeNextRetry(const AWSError<CoreErrors>& error,
                                                         long attemptedRetries) const {
  // The first retry goes out at once.
  if (attemptedRetries == 0) return 0;
  // The delay doubles with each retry: a scale factor of 25 gives 50, 100 and 200 for the counts
  // 1, 2 and 3. From 20 on the shift stays fixed, so a large count cannot shift past the width of
  // long.
  return (1L << (attemptedRetries > 20 ? 20 : attemptedRetries)) * scale_factor_;
}

}  // namespace Client
}  // namespace Aws
