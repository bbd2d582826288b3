// Conversion of AWS service errors into cloud error types, and the retry
// rules and delays of the AWS operations.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_ERROR_MAPPING_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_ERROR_MAPPING_H_

#include <cstdint>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/base/error.pb.h"

DECLARE_int32(pellix_cloud_connector_aws_max_retries);
DECLARE_int64(aws_connector_min_retry_interval_msecs);
DECLARE_int64(aws_connector_max_retry_interval_msecs);

namespace tarvex::pellix::cloud::aws {

enum class AwsService { kEC2, kS3, kIAM, kKMS, kEBS, kCloudFormation, kSSM, kRDS, kSTS };

// One service error as the call layer reports it.
struct AwsErrorInfo {
  int type = 0;
  std::string exception_name;
  std::string message;
};

// The cloud error type of a service error. Authentication failures map to
// kPermissionDenied and throttling answers to kRetry for every service;
// everything else follows the service's own table, unknown errors giving
// kInvalidRequest (logged with the service's message).
base::ErrorProto::Type ConvertAwsError(AwsService service, const AwsErrorInfo& error);

// Whether an operation retries a failed call of type 'type' for the
// 'count'-th time in a row.
bool ShouldRetryAwsError(int32_t type, int32_t count);

// Delay before retry number 'n': min interval << n, at most the max interval.
int64_t AwsRetryDelayMsecs(int32_t n);

// Poll spacing of a long task at 'percent' completion that started at
// 'start_usecs'; 'now_usecs' is the wall clock.
int64_t AwsProgressRetryDelayMsecs(int32_t percent, int64_t start_usecs, int64_t now_usecs);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_AWS_ERROR_MAPPING_H_
