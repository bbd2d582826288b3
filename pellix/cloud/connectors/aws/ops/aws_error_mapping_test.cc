/*
 * Checks the error conversion, the retry decision and the delays, along with the AwsRetryStrategy
 * class that plugs into the AWS SDK. The conversion tests run tables of errors through
 * ConvertAwsError, first for single services and then for the rules that hold across all of them.
 * Expected counts and delays are written for the default flag values, so a changed default needs
 * new numbers here. The strategy tests build SDK errors directly and look only at the answers,
 * with no AWS call involved.
 */
#include "pellix/cloud/connectors/aws/ops/aws_error_mapping.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <set>

#include "aws/core/client/CoreErrors.h"
#include "pellix/cloud/connectors/aws/ops/aws_retry_strategy.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// One conversion and its expected result. The name is also printed on failure, so rows sharing a
// type such as 100 stay distinguishable.
struct Case {
  AwsService service;
  int type;
  const char* name;
  ErrorProto::Type want;
};

// All rows but the EC2 "RequestLimitExceeded" one pass the shared authentication and throttling
// checks, so they exercise the service converters themselves.
TEST(AwsErrorMapping, ServiceTables) {
  // Type 129 appears for three services with three results: kAlreadyExists for KMS, kRetry for EBS
  // and kInvalidRequest for CloudFormation, which has no row for it. The lower-case
  // "requestlimitexceeded" row pins exact name matching; it falls through to kInvalidRequest.
  const Case cases[] = {
      // EC2: core errors, identified service errors and UNKNOWN by name.
      {AwsService::kEC2, 1, "InternalFailure", ErrorProto::kRetry},
      {AwsService::kEC2, 134, "ConcurrentSnapshotLimitExceeded", ErrorProto::kRetry},
      {AwsService::kEC2, 270, "InternalError", ErrorProto::kRetry},
      {AwsService::kEC2, 6, "InvalidParameterValue", ErrorProto::kInvalidRequest},
      {AwsService::kEC2, 15, "AccessDenied", ErrorProto::kPermissionDenied},
      {AwsService::kEC2, 99, "", ErrorProto::kCloudNetworkConnectionError},
      {AwsService::kEC2, 145, "IncorrectInstanceState", ErrorProto::kInvalidState},
      {AwsService::kEC2, 268, "VolumeInUse", ErrorProto::kInvalidState},
      {AwsService::kEC2, 148, "InstanceLimitExceeded", ErrorProto::kCloudResourceLimitExceeded},
      {AwsService::kEC2, 275, "VpcLimitExceeded", ErrorProto::kCloudResourceLimitExceeded},
      {AwsService::kEC2, 183, "InvalidInstanceID.NotFound", ErrorProto::kNonExistent},
      {AwsService::kEC2, 245, "InvalidVpcID.NotFound", ErrorProto::kNonExistent},
      {AwsService::kEC2, 163, "InvalidGroup.Duplicate", ErrorProto::kAlreadyExists},
      {AwsService::kEC2, 288, "Unsupported", ErrorProto::kCloudResourceUnsupported},
      {AwsService::kEC2, 100, "RequestLimitExceeded", ErrorProto::kRetry},
      {AwsService::kEC2, 100, "requestlimitexceeded", ErrorProto::kInvalidRequest},
      {AwsService::kEC2, 100, "SnapshotCreationPerVolumeRateExceeded", ErrorProto::kRetry},
      {AwsService::kEC2, 100, "Unavailable", ErrorProto::kRetry},
      {AwsService::kEC2, 100, "ResourceCountLimitExceeded",
       ErrorProto::kResourceCountLimitExceeded},
      {AwsService::kEC2, 100, "UnauthorizedOperation", ErrorProto::kPermissionDenied},
      {AwsService::kEC2, 100, "SomethingElse", ErrorProto::kInvalidRequest},
      {AwsService::kEC2, 9, "MissingParameter", ErrorProto::kInvalidRequest},
      // S3.
      {AwsService::kS3, 15, "AccessDenied", ErrorProto::kPermissionDenied},
      {AwsService::kS3, 100, "OperationAborted", ErrorProto::kRetry},
      {AwsService::kS3, 100, "NoSuchTagSet", ErrorProto::kNonExistent},
      {AwsService::kS3, 130, "BucketAlreadyOwnedByYou", ErrorProto::kAlreadyExists},
      {AwsService::kS3, 133, "NoSuchKey", ErrorProto::kNonExistent},
      {AwsService::kS3, 131, "InvalidObjectState", ErrorProto::kInvalidRequest},
      // IAM: UNKNOWN is retried.
      {AwsService::kIAM, 100, "Whatever", ErrorProto::kRetry},
      {AwsService::kIAM, 136, "EntityAlreadyExists", ErrorProto::kAlreadyExists},
      {AwsService::kIAM, 144, "LimitExceeded", ErrorProto::kCloudResourceLimitExceeded},
      {AwsService::kIAM, 147, "NoSuchEntity", ErrorProto::kNonExistent},
      {AwsService::kIAM, 99, "", ErrorProto::kCloudNetworkConnectionError},
      {AwsService::kIAM, 141, "InvalidInput", ErrorProto::kInvalidRequest},
      // KMS.
      {AwsService::kKMS, 16, "ResourceNotFoundException", ErrorProto::kNonExistent},
      {AwsService::kKMS, 160, "NotFoundException", ErrorProto::kNonExistent},
      {AwsService::kKMS, 129, "AlreadyExistsException", ErrorProto::kAlreadyExists},
      {AwsService::kKMS, 137, "DisabledException", ErrorProto::kInvalidRequest},
      // EBS.
      {AwsService::kEBS, 129, "ConcurrentLimitExceededException", ErrorProto::kRetry},
      {AwsService::kEBS, 131, "InternalServerException", ErrorProto::kRetry},
      {AwsService::kEBS, 100, "", ErrorProto::kRetry},
      {AwsService::kEBS, 130, "ConflictException", ErrorProto::kInvalidState},
      {AwsService::kEBS, 14, "ValidationException", ErrorProto::kInvalidState},
      {AwsService::kEBS, 16, "ResourceNotFoundException", ErrorProto::kNonExistent},
      {AwsService::kEBS, 133, "ServiceQuotaExceededException", ErrorProto::kInvalidRequest},
      // CloudFormation.
      {AwsService::kCloudFormation, 137, "LimitExceededException", ErrorProto::kRetry},
      {AwsService::kCloudFormation, 15, "AccessDenied", ErrorProto::kPermissionDenied},
      {AwsService::kCloudFormation, 129, "AlreadyExistsException", ErrorProto::kInvalidRequest},
      {AwsService::kCloudFormation, 14, "ValidationError", ErrorProto::kInvalidRequest},
      // SSM.
      {AwsService::kSSM, 12, "ServiceUnavailable", ErrorProto::kCloudInternalError},
      {AwsService::kSSM, 179, "InvalidInstanceId", ErrorProto::kRetry},
      {AwsService::kSSM, 205, "InvocationDoesNotExist", ErrorProto::kRetry},
      {AwsService::kSSM, 167, "InvalidDocument", ErrorProto::kInvalidRequest},
      // RDS.
      {AwsService::kRDS, 1, "InternalFailure", ErrorProto::kCloudInternalError},
      {AwsService::kRDS, 223, "KMSKeyNotAccessibleFault", ErrorProto::kPermissionDenied},
      {AwsService::kRDS, 4, "InvalidParameterCombination", ErrorProto::kInvalidRequest},
      {AwsService::kRDS, 139, "DBClusterAlreadyExistsFault", ErrorProto::kAlreadyExists},
      {AwsService::kRDS, 177, "DBClusterSnapshotNotFoundFault", ErrorProto::kNonExistent},
      {AwsService::kRDS, 236, "StorageQuotaExceeded", ErrorProto::kCloudResourceLimitExceeded},
      {AwsService::kRDS, 209, "InvalidDBClusterSnapshotStateFault", ErrorProto::kInvalidState},
      {AwsService::kRDS, 99, "", ErrorProto::kCloudNetworkConnectionError},
  };
  for (const Case& c : cases) {
    // The braces fill AwsErrorInfo in field order. Name and message are both strings, so swapping
    // those fields in the struct would still compile but break the name-based rows.
    EXPECT_EQ(c.want, ConvertAwsError(c.service, {c.type, c.name, "msg"}))
        << static_cast<int>(c.service) << " " << c.type << " " << c.name;
  }
}

// Bad signatures, unknown keys and expired tokens are permission failures
// in every service, and throttling answers are retried in every service.
TEST(AwsErrorMapping, AuthenticationAndThrottlingInEveryService) {
  // Listed by hand, so a new enumerator must be added here to be covered.
  const AwsService services[] = {AwsService::kEC2,  AwsService::kS3,  AwsService::kIAM,
                                 AwsService::kKMS,  AwsService::kEBS, AwsService::kCloudFormation,
                                 AwsService::kSSM,  AwsService::kRDS, AwsService::kSTS};
  // The type 100 rows can match by name only; the others carry a number that IsAuthFailure already
  // accepts.
  const AwsErrorInfo auth[] = {
      {22, "SignatureDoesNotMatch", ""}, {3, "InvalidClientTokenId", ""},
      {23, "InvalidAccessKeyId", ""},    {100, "AuthFailure", ""},
      {100, "ExpiredToken", ""},         {100, "ExpiredTokenException", ""},
      {8, "MissingAuthenticationToken", ""}, {17, "UnrecognizedClientException", ""},
  };
  // "RequestLimitExceeded" and "TooManyRequestsException" come as type 100 and so test the name
  // list, while 13 and 19 are accepted by number.
  const AwsErrorInfo throttled[] = {
      {13, "Throttling", ""}, {13, "ThrottlingException", ""}, {100, "RequestLimitExceeded", ""},
      {100, "TooManyRequestsException", ""}, {19, "SlowDown", ""},
  };
  // Nine services with eight authentication and five throttling errors make 117 checks.
  // Expectations do not stop the loop, so one run shows all failing pairs.
  for (AwsService s : services) {
    for (const AwsErrorInfo& e : auth) {
      EXPECT_EQ(ErrorProto::kPermissionDenied, ConvertAwsError(s, e))
          << static_cast<int>(s) << " " << e.exception_name;
    }
    for (const AwsErrorInfo& e : throttled) {
      EXPECT_EQ(ErrorProto::kRetry, ConvertAwsError(s, e))
          << static_cast<int>(s) << " " << e.exception_name;
    }
  }
  // Empty names force the decision onto number and service together. Without the service
  // condition, 132 would also catch a missing S3 object and 129 an existing KMS one.
  EXPECT_EQ(ErrorProto::kRetry, ConvertAwsError(AwsService::kEBS, {132, "", ""}));
  EXPECT_EQ(ErrorProto::kPermissionDenied, ConvertAwsError(AwsService::kSTS, {129, "", ""}));
}

// Which cloud errors an operation retries, and how many times in a row.
TEST(AwsErrorMapping, OperationRetryDecision) {
  // Counts 7 and 8 sit on both sides of the default limit. The types outside the two retried ones
  // are refused even at count 1.
  struct {
    int32_t type;
    int32_t count;
    bool want;
  } cases[] = {
      {ErrorProto::kRetry, 1, true},
      {ErrorProto::kRetry, 7, true},
      {ErrorProto::kRetry, 8, false},
      {ErrorProto::kCloudNetworkConnectionError, 7, true},
      {ErrorProto::kCloudNetworkConnectionError, 8, false},
      {ErrorProto::kTimeout, 1, false},
      {ErrorProto::kInvalidRequest, 1, false},
      {ErrorProto::kPermissionDenied, 1, false},
      {ErrorProto::kNonExistent, 1, false},
      {ErrorProto::kNoError, 1, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.want, ShouldRetryAwsError(c.type, c.count)) << c.type << " " << c.count;
  }
  // Restores the flags when the test ends, so it must be created before the assignment; otherwise
  // the limit of 2 would leak into later tests.
  gflags::FlagSaver saver;
  FLAGS_pellix_cloud_connector_aws_max_retries = 2;
  // The new limit applies at once because the flag is read on each call: 2 is still allowed, 3 is
  // not.
  EXPECT_TRUE(ShouldRetryAwsError(ErrorProto::kRetry, 2));
  EXPECT_FALSE(ShouldRetryAwsError(ErrorProto::kRetry, 3));
}

TEST(AwsErrorMapping, RetryDelays) {
  // Doubling from 2000 reaches 16000 at 3; at 4 it would be 32000 and is cut to 30000. The entry
  // for 100 guards the early stop of the loop, since that many shifts would overflow.
  const std::pair<int32_t, int64_t> by_count[] = {
      {0, 2000}, {1, 4000}, {2, 8000}, {3, 16000}, {4, 30000}, {5, 30000}, {100, 30000}};
  for (const auto& [n, want] : by_count) EXPECT_EQ(want, AwsRetryDelayMsecs(n)) << n;

  // Arbitrary origin, since only the difference between now and start enters the estimate.
  const int64_t start = 1'000'000'000;
  // At 50 percent after 1 s the estimate is 500, raised to 2000; at 1 percent after 10 s it is
  // 495000, lowered to 30000. The rows for 0 and -1 cover the early return that avoids the
  // division.
  struct {
    int32_t percent;
    int64_t elapsed_usecs;
    int64_t want;
  } by_progress[] = {
      {50, 10'000'000, 5000},  // half of the predicted remaining 10 s
      {50, 1'000'000, 2000},   // raised to the minimum
      {100, 10'000'000, 2000},
      {-1, 10'000'000, 30000},
      {0, 10'000'000, 30000},
      {1, 10'000'000, 30000},  // lowered to the maximum
  };
  for (const auto& c : by_progress) {
    EXPECT_EQ(c.want, AwsProgressRetryDelayMsecs(c.percent, start, start + c.elapsed_usecs))
        << c.percent << " " << c.elapsed_usecs;
  }
}

using CoreError = Aws::Client::AWSError<Aws::Client::CoreErrors>;

TEST(AwsRetryStrategy, RetriesWithinMaximum) {
  // The last constructor argument is the SDK's own retryable flag.
  const CoreError retryable(Aws::Client::CoreErrors::SERVICE_UNAVAILABLE, "ServiceUnavailable",
                            "", true);
  const CoreError fatal(Aws::Client::CoreErrors::VALIDATION, "ValidationError", "", false);
  // Marked as not retryable by the SDK, yet expected to be retried below, so the strategy cannot
  // rely on that flag alone.
  const CoreError limited(Aws::Client::CoreErrors::UNKNOWN, "RequestLimitExceeded", "", false);
  // At most one retry, with a base delay of 5000. The attempt number starts at 0, so 0 is allowed
  // and 1 is already refused.
  AwsRetryStrategy one(1, 5000);
  EXPECT_TRUE(one.ShouldRetry(retryable, 0));
  // Attempt 0 waits exactly the base delay, with no random part.
  EXPECT_EQ(5000, one.CalculateDelayBeforeNextRetry(retryable, 0));
  EXPECT_FALSE(one.ShouldRetry(retryable, 1));
  // The exception for request limits still obeys the maximum.
  EXPECT_FALSE(one.ShouldRetry(limited, 1));
  EXPECT_FALSE(one.ShouldRetry(fatal, 0));
  EXPECT_TRUE(one.ShouldRetry(limited, 0));
}

// Delays from attempt 1 on are random within a range that doubles: 100 to 200 for attempt 1, 200
// to 400 for attempt 2.
TEST(AwsRetryStrategy, DelayGrowsWithAttempts) {
  const CoreError e(Aws::Client::CoreErrors::THROTTLING, "Throttling", "", true);
  AwsRetryStrategy s(3, 100);
  std::set<long> seen;
  // Repeated because a single draw could fall inside the bounds by luck.
  for (int i = 0; i < 200; ++i) {
    const long d1 = s.CalculateDelayBeforeNextRetry(e, 1);
    EXPECT_GE(d1, 100);
    EXPECT_LE(d1, 200);
    // The lower bound equals the upper bound of attempt 1, so a later attempt never waits less
    // than an earlier one.
    const long d2 = s.CalculateDelayBeforeNextRetry(e, 2);
    EXPECT_GE(d2, 200);
    EXPECT_LE(d2, 400);
    seen.insert(d2);
  }
  // Two different values among the 200 draws are enough; a fixed delay would leave one element in
  // the set.
  EXPECT_GT(seen.size(), 1u);  // drawn, not fixed
  // With a maximum of 3, attempt 2 is the last one allowed.
  EXPECT_TRUE(s.ShouldRetry(e, 2));
  EXPECT_FALSE(s.ShouldRetry(e, 3));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
