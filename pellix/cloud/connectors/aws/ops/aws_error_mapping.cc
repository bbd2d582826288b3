/*
 * Turns an AWS service error into a cloud error type and decides whether and when an operation
 * tries again. ConvertAwsError is the entry point: checks shared by all services look for
 * authentication failures first and throttling second, and only then does the converter of the
 * given service search its own number table. ShouldRetryAwsError takes such a result and accepts
 * two of the types up to a configured count. The two delay functions do not look at the error: one
 * grows with the retry number, the other follows a task's progress, and both read the same
 * interval flags on each call.
 */
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

// Highest count that ShouldRetryAwsError accepts: with 7, counts 1 to 7 retry and 8 stops.
DEFINE_int32(pellix_cloud_connector_aws_max_retries, 7,
             "Maximum number of times to retry ops in case of retryable errors");
// Starting value of the doubling in AwsRetryDelayMsecs and lower bound in
// AwsProgressRetryDelayMsecs.
DEFINE_int64(aws_connector_min_retry_interval_msecs, 2000,
             "Minimum retry interval while polling the AWS API.");
// Upper bound of both delays. It is applied last, so it wins if the minimum is set above it.
DEFINE_int64(aws_connector_max_retry_interval_msecs, 30000,
             "Maximum retry interval while polling the AWS API.");

namespace tarvex::pellix::cloud::aws {

using base::ErrorProto;

namespace {

// Core error numbers shared by every service.
constexpr int kInternalFailure = 1;
constexpr int kInvalidClientTokenId = 3;
constexpr int kInvalidParameterCombination = 4;
constexpr int kInvalidQueryParameter = 5;
constexpr int kInvalidParameterValue = 6;
constexpr int kMissingAuthenticationToken = 8;
constexpr int kServiceUnavailable = 12;
constexpr int kThrottling = 13;
constexpr int kValidation = 14;
// Not covered by IsAuthFailure; the nine service tables list it themselves. A new table needs its
// own row, or a denied call ends as kInvalidRequest.
constexpr int kAccessDenied = 15;
constexpr int kResourceNotFound = 16;
constexpr int kUnrecognizedClient = 17;
constexpr int kSlowDown = 19;
constexpr int kInvalidSignature = 21;
constexpr int kSignatureDoesNotMatch = 22;
constexpr int kInvalidAccessKeyId = 23;
constexpr int kNetworkConnection = 99;
// Leaves only the exception name to tell errors apart. EC2 and S3 look at that name, IAM and EBS
// retry without looking, and the other tables have no row for it.
constexpr int kUnknown = 100;

// Service errors that need more than the per-service table.
constexpr int kStsExpiredToken = 129;
// Must be tested together with kEBS, because the S3 table maps the same 132 to kNonExistent.
constexpr int kEbsRequestThrottled = 132;

// Compares whole names and is case-sensitive: "requestlimitexceeded" does not match
// "RequestLimitExceeded".
bool NameIn(const std::string& name, std::initializer_list<const char*> names) {
  for (const char* n : names) {
    if (name == n) return true;
  }
  return false;
}

// The number is tried first, then the name, which catches errors that arrive as kUnknown, such as
// type 100 with "ExpiredToken".
bool IsAuthFailure(AwsService service, const AwsErrorInfo& e) {
  switch (e.type) {
    case kInvalidClientTokenId:
    case kMissingAuthenticationToken:
    case kUnrecognizedClient:
    case kInvalidSignature:
    case kSignatureDoesNotMatch:
    case kInvalidAccessKeyId:
      return true;
    default:
      break;
  }
  // Service numbers overlap, so 129 counts as an expired token for STS alone; KMS maps it to
  // kAlreadyExists and EBS to kRetry.
  if (service == AwsService::kSTS && e.type == kStsExpiredToken) return true;
  return NameIn(e.exception_name,
                {"AuthFailure", "InvalidClientTokenId", "SignatureDoesNotMatch",
                 "IncompleteSignature", "InvalidSignatureException", "InvalidAccessKeyId",
                 "UnrecognizedClientException", "MissingAuthenticationToken",
                 "MissingAuthenticationTokenException", "ExpiredToken", "ExpiredTokenException",
                 "InvalidToken", "RequestExpired"});
}

// A throttling name wins over the service's own reading: type 100 with "SlowDown" gives kRetry for
// S3, where ConvertS3 would answer kInvalidRequest.
bool IsThrottled(AwsService service, const AwsErrorInfo& e) {
  if (e.type == kThrottling || e.type == kSlowDown) return true;
  if (service == AwsService::kEBS && e.type == kEbsRequestThrottled) return true;
  return NameIn(e.exception_name,
                {"Throttling", "ThrottlingException", "ThrottledException",
                 "RequestThrottledException", "TooManyRequestsException", "RequestLimitExceeded",
                 "RequestThrottled", "SlowDown", "EC2ThrottledException",
                 "PriorRequestNotComplete"});
}

// The list only refers to its numbers and does not own them. The tables are therefore written
// directly in the Lookup call, which keeps them alive until it returns; a stored Row could dangle.
struct Row {
  std::initializer_list<int> types;
  ErrorProto::Type result;
};

// Rows are searched in order and the first match wins. On a miss *out is left untouched, so
// callers may read their uninitialized result only after true.
bool Lookup(std::initializer_list<Row> rows, int type, ErrorProto::Type* out) {
  for (const Row& row : rows) {
    if (std::find(row.types.begin(), row.types.end(), type) != row.types.end()) {
      *out = row.result;
      return true;
    }
  }
  return false;
}

// For message "msg", name "MissingParameter" and type 9 this gives "msg, Exception name:
// MissingParameter, Code: 9".
std::string Details(const AwsErrorInfo& e, bool with_name) {
  std::string s = e.message;
  if (with_name) s += ", Exception name: " + e.exception_name;
  s += ", Code: " + std::to_string(e.type);
  return s;
}

// kUnknown is settled entirely by name and never reaches the number table; other types are settled
// by number and ignore the name.
ErrorProto::Type ConvertEC2(const AwsErrorInfo& e) {
  if (e.type == kUnknown) {
    LOG(ERROR) << "Unknown EC2 error: " << e.message;
    if (NameIn(e.exception_name,
               {"RequestLimitExceeded", "SnapshotCreationPerVolumeRateExceeded", "Unavailable"})) {
      return ErrorProto::kRetry;
    }
    if (e.exception_name == "ResourceCountLimitExceeded") {
      return ErrorProto::kResourceCountLimitExceeded;
    }
    if (e.exception_name == "InvalidAMIName.Duplicate") return ErrorProto::kAlreadyExists;
    if (NameIn(e.exception_name, {"AuthFailure", "UnauthorizedOperation"})) {
      return ErrorProto::kPermissionDenied;
    }
    return ErrorProto::kInvalidRequest;
  }
  ErrorProto::Type t;
  // Numbers above the core range are valid for EC2 only: 205 is kNonExistent here but kRetry in
  // the SSM table.
  if (Lookup({{{kInternalFailure, 134, 270}, ErrorProto::kRetry},
              {{kInvalidParameterValue}, ErrorProto::kInvalidRequest},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{kNetworkConnection}, ErrorProto::kCloudNetworkConnectionError},
              {{145, 146, 158, 204, 268}, ErrorProto::kInvalidState},
              {{148, 274, 275}, ErrorProto::kCloudResourceLimitExceeded},
              {{161, 162, 183, 186, 189, 205, 230, 245}, ErrorProto::kNonExistent},
              {{163, 181, 195, 207}, ErrorProto::kAlreadyExists},
              {{288}, ErrorProto::kCloudResourceUnsupported}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown EC2 error: " << Details(e, true);
  return ErrorProto::kInvalidRequest;
}

// Splits on kUnknown like ConvertEC2, with its own names: "NoSuchTagSet" has no number in this
// table and is recognised only by name.
ErrorProto::Type ConvertS3(const AwsErrorInfo& e) {
  if (e.type == kUnknown) {
    LOG(ERROR) << "Unknown S3 error: " << e.message;
    if (NameIn(e.exception_name, {"RequestLimitExceeded", "OperationAborted"})) {
      return ErrorProto::kRetry;
    }
    if (e.exception_name == "NoSuchTagSet") return ErrorProto::kNonExistent;
    return ErrorProto::kInvalidRequest;
  }
  ErrorProto::Type t;
  if (Lookup({{{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{129, 130}, ErrorProto::kAlreadyExists},
              {{132, 133}, ErrorProto::kNonExistent}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unhandled S3 error: " << e.message << ", code: " << e.type;
  return ErrorProto::kInvalidRequest;
}

// kUnknown sits in the retry row, so an unrecognised IAM error is tried again instead of failing
// as kInvalidRequest.
ErrorProto::Type ConvertIAM(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kInternalFailure, kThrottling, kUnknown}, ErrorProto::kRetry},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{kNetworkConnection}, ErrorProto::kCloudNetworkConnectionError},
              {{136}, ErrorProto::kAlreadyExists},
              {{144}, ErrorProto::kCloudResourceLimitExceeded},
              {{147}, ErrorProto::kNonExistent}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown IAM error: " << e.message << ", code: " << e.type;
  return ErrorProto::kInvalidRequest;
}

ErrorProto::Type ConvertKMS(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kThrottling}, ErrorProto::kRetry},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{kResourceNotFound, 160}, ErrorProto::kNonExistent},
              {{129}, ErrorProto::kAlreadyExists}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown KMS error: " << Details(e, true);
  return ErrorProto::kInvalidRequest;
}

// A lost connection becomes kRetry here rather than kCloudNetworkConnectionError;
// ShouldRetryAwsError accepts both alike.
ErrorProto::Type ConvertEBS(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kInternalFailure, kThrottling, kNetworkConnection, kUnknown, 129, 131},
               ErrorProto::kRetry},
              {{kValidation, 130}, ErrorProto::kInvalidState},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{kResourceNotFound}, ErrorProto::kNonExistent}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown EBS error: " << Details(e, true);
  return ErrorProto::kInvalidRequest;
}

ErrorProto::Type ConvertCloudFormation(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kAccessDenied}, ErrorProto::kPermissionDenied}, {{137}, ErrorProto::kRetry}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown cloud formation error: " << e.message << ", code: " << e.type;
  return ErrorProto::kInvalidRequest;
}

// Internal and unavailable errors become kCloudInternalError, which ShouldRetryAwsError does not
// retry; 179 and 205 are the retried ones.
ErrorProto::Type ConvertSSM(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kInternalFailure, kServiceUnavailable}, ErrorProto::kCloudInternalError},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{179, 205}, ErrorProto::kRetry}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unhandled SSM error: " << e.message << ", code: " << e.exception_name;
  return ErrorProto::kInvalidRequest;
}

ErrorProto::Type ConvertRDS(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kInternalFailure, kServiceUnavailable}, ErrorProto::kCloudInternalError},
              {{kInvalidClientTokenId, kMissingAuthenticationToken, kAccessDenied, 223},
               ErrorProto::kPermissionDenied},
              {{kInvalidParameterCombination, kInvalidQueryParameter, kInvalidParameterValue},
               ErrorProto::kInvalidRequest},
              {{kThrottling}, ErrorProto::kRetry},
              {{kNetworkConnection}, ErrorProto::kCloudNetworkConnectionError},
              {{139, 150, 152, 176}, ErrorProto::kAlreadyExists},
              {{144, 151, 155, 177}, ErrorProto::kNonExistent},
              {{193, 236}, ErrorProto::kCloudResourceLimitExceeded},
              {{201, 202, 204, 209}, ErrorProto::kInvalidState}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown RDS error: " << Details(e, true);
  return ErrorProto::kInvalidRequest;
}

// Unlike SSM and RDS, internal and unavailable errors are retried. An expired token needs no row,
// as IsAuthFailure has already answered it.
ErrorProto::Type ConvertSTS(const AwsErrorInfo& e) {
  ErrorProto::Type t;
  if (Lookup({{{kInternalFailure, kServiceUnavailable}, ErrorProto::kRetry},
              {{kAccessDenied}, ErrorProto::kPermissionDenied},
              {{kNetworkConnection}, ErrorProto::kCloudNetworkConnectionError}},
             e.type, &t)) {
    return t;
  }
  LOG(ERROR) << "Unknown STS error: " << Details(e, true);
  return ErrorProto::kInvalidRequest;
}

}  // namespace

// The order decides mixed errors: type 13 with the name "ExpiredToken" is kPermissionDenied, so no
// retries are spent on bad credentials.
ErrorProto::Type ConvertAwsError(AwsService service, const AwsErrorInfo& error) {
  if (IsAuthFailure(service, error)) return ErrorProto::kPermissionDenied;
  if (IsThrottled(service, error)) return ErrorProto::kRetry;
  switch (service) {
    case AwsService::kEC2:
      return ConvertEC2(error);
    case AwsService::kS3:
      return ConvertS3(error);
    case AwsService::kIAM:
      return ConvertIAM(error);
    case AwsService::kKMS:
      return ConvertKMS(error);
    case AwsService::kEBS:
      return ConvertEBS(error);
    case AwsService::kCloudFormation:
      return ConvertCloudFormation(error);
    case AwsService::kSSM:
      return ConvertSSM(error);
    case AwsService::kRDS:
      return ConvertRDS(error);
    case AwsService::kSTS:
      return ConvertSTS(error);
  }
  // Reached only for a value outside the enumerators handled above.
  return ErrorProto::kInvalidRequest;
}

// The count includes the retry being asked about, so the first one is 1. The caller keeps the
// count; nothing is remembered here.
bool ShouldRetryAwsError(int32_t type, int32_t count) {
  if (type != ErrorProto::kRetry && type != ErrorProto::kCloudNetworkConnectionError) {
    return false;
  }
  if (count > FLAGS_pellix_cloud_connector_aws_max_retries) return false;
  LOG(INFO) << "Retrying... (count " << count << " of "
            << FLAGS_pellix_cloud_connector_aws_max_retries << ")";
  return true;
}

// With the default flags, n = 0 gives 2000, 3 gives 16000, and 4 reaches 32000, which is lowered
// to 30000. A negative n behaves like 0.
int64_t AwsRetryDelayMsecs(int32_t n) {
  const int64_t min = FLAGS_aws_connector_min_retry_interval_msecs;
  const int64_t max = FLAGS_aws_connector_max_retry_interval_msecs;
  int64_t delay = min;
  // Stopping at the maximum keeps a large n such as 100 from shifting the value out of range.
  for (int32_t i = 0; i < n && delay < max; ++i) delay <<= 1;
  return std::min(delay, max);
}

// Assumes steady progress and waits half of the predicted remaining time, so polls come closer
// together as the task nears its end.
int64_t AwsProgressRetryDelayMsecs(int32_t percent, int64_t start_usecs, int64_t now_usecs) {
  const int64_t min = FLAGS_aws_connector_min_retry_interval_msecs;
  const int64_t max = FLAGS_aws_connector_max_retry_interval_msecs;
  // Without progress there is nothing to extrapolate from, and zero would divide by zero below.
  if (percent <= 0) return max;
  // Elapsed * (100 - percent) / percent is the remaining time in microseconds; 2000 converts to
  // milliseconds and halves. At 50 percent after 10 s: 10,000,000 * 50 / 50 / 2000 = 5000.
  int64_t estimate = (now_usecs - start_usecs) * (100 - percent) / percent / 2000;
  // At 100 percent the estimate is 0, and a clock set back makes it negative; both are raised to
  // the minimum.
  return std::min(std::max(estimate, min), max);
}

}  // namespace tarvex::pellix::cloud::aws
