// Error numbers that callers map on, and exception names mapping to them.
#include <gtest/gtest.h>

#include "aws/cloudformation/CloudFormationErrors.h"
#include "aws/ebs/EBSErrors.h"
#include "aws/ec2/EC2Errors.h"
#include "aws/iam/IAMErrors.h"
#include "aws/kms/KMSErrors.h"
#include "aws/rds/RDSErrors.h"
#include "aws/s3/S3Errors.h"
#include "aws/ssm/SSMErrors.h"

namespace {

TEST(ErrorNumbers, CoreAndServiceEnumerators) {
  // Pins the numeric value of the enumerators, since code that stores or compares the plain number
  // would break silently if an enumerator were inserted or moved.
  struct Case {
    int value;
    int expected;
  };
  // The enums have different types, so each value is cast to int to share a table. A number has
  // meaning only together with its service: 129 is an existing bucket for S3, an existing resource
  // for KMS and a concurrency limit for EBS. The same name may also differ, as LIMIT_EXCEEDED is
  // 144 for IAM but 137 for CloudFormation.
  const Case cases[] = {
      {int(Aws::EC2::EC2Errors::INTERNAL_FAILURE), 1},
      {int(Aws::EC2::EC2Errors::INVALID_CLIENT_TOKEN_ID), 3},
      {int(Aws::EC2::EC2Errors::INVALID_PARAMETER_COMBINATION), 4},
      {int(Aws::EC2::EC2Errors::INVALID_QUERY_PARAMETER), 5},
      {int(Aws::EC2::EC2Errors::INVALID_PARAMETER_VALUE), 6},
      {int(Aws::EC2::EC2Errors::MISSING_AUTHENTICATION_TOKEN), 8},
      {int(Aws::EC2::EC2Errors::SERVICE_UNAVAILABLE), 12},
      {int(Aws::EC2::EC2Errors::THROTTLING), 13},
      {int(Aws::EC2::EC2Errors::VALIDATION), 14},
      {int(Aws::EC2::EC2Errors::ACCESS_DENIED), 15},
      {int(Aws::EC2::EC2Errors::RESOURCE_NOT_FOUND), 16},
      {int(Aws::EC2::EC2Errors::INVALID_ACCESS_KEY_ID), 23},
      {int(Aws::EC2::EC2Errors::NETWORK_CONNECTION), 99},
      {int(Aws::EC2::EC2Errors::UNKNOWN), 100},
      {int(Aws::EC2::EC2Errors::CONCURRENT_SNAPSHOT_LIMIT_EXCEEDED), 134},
      {int(Aws::EC2::EC2Errors::INCORRECT_INSTANCE_STATE), 145},
      {int(Aws::EC2::EC2Errors::INCORRECT_STATE), 146},
      {int(Aws::EC2::EC2Errors::INSTANCE_LIMIT_EXCEEDED), 148},
      {int(Aws::S3::S3Errors::BUCKET_ALREADY_EXISTS), 129},
      {int(Aws::S3::S3Errors::BUCKET_ALREADY_OWNED_BY_YOU), 130},
      {int(Aws::S3::S3Errors::NO_SUCH_BUCKET), 132},
      {int(Aws::S3::S3Errors::NO_SUCH_KEY), 133},
      {int(Aws::IAM::IAMErrors::ENTITY_ALREADY_EXISTS), 136},
      {int(Aws::IAM::IAMErrors::LIMIT_EXCEEDED), 144},
      {int(Aws::IAM::IAMErrors::NO_SUCH_ENTITY), 147},
      {int(Aws::KMS::KMSErrors::ALREADY_EXISTS), 129},
      {int(Aws::KMS::KMSErrors::NOT_FOUND), 160},
      {int(Aws::EBS::EBSErrors::CONCURRENT_LIMIT_EXCEEDED), 129},
      {int(Aws::EBS::EBSErrors::CONFLICT), 130},
      {int(Aws::EBS::EBSErrors::INTERNAL_SERVER), 131},
      {int(Aws::CloudFormation::CloudFormationErrors::LIMIT_EXCEEDED), 137},
  };
  // The bound comes from the array, so a new row is picked up by itself. Rows carry no name, and
  // the index in the message is what identifies a failing one, counted from zero.
  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
    EXPECT_EQ(cases[i].value, cases[i].expected) << "case " << i;
  }
}

TEST(ErrorNumbers, ExceptionNamesMapToNumbers) {
  struct Case {
    // Each service has its own mapper; a plain function pointer lets one table hold them all.
    int (*map)(const char*);
    const char* name;
    int expected;
  };
  // Names without a number of their own give 100, which is UNKNOWN. AuthFailure and
  // RequestLimitExceeded both end there for EC2, so a caller that must tell them apart has to look
  // at the exception name. InvalidParameterValue shows the step to the core names: EC2 answers
  // with the core number 6.
  const Case cases[] = {
      // Service errors first, then core names, then UNKNOWN.
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "InvalidInstanceID.NotFound", 183},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "IncorrectInstanceState", 145},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "InvalidParameterValue", 6},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "RequestLimitExceeded", 100},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "AuthFailure", 100},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "SignatureDoesNotMatch", 22},
      {&Aws::EC2::EC2ErrorMapper::GetErrorForName, "InvalidClientTokenId", 3},
      {&Aws::S3::S3ErrorMapper::GetErrorForName, "NoSuchKey", 133},
      {&Aws::S3::S3ErrorMapper::GetErrorForName, "InvalidAccessKeyId", 23},
      {&Aws::S3::S3ErrorMapper::GetErrorForName, "NoSuchTagSet", 100},
      {&Aws::IAM::IAMErrorMapper::GetErrorForName, "NoSuchEntity", 147},
      {&Aws::IAM::IAMErrorMapper::GetErrorForName, "Throttling", 13},
      {&Aws::KMS::KMSErrorMapper::GetErrorForName, "NotFoundException", 160},
      {&Aws::EBS::EBSErrorMapper::GetErrorForName, "ValidationException", 14},
      {&Aws::EBS::EBSErrorMapper::GetErrorForName, "ConflictException", 130},
      {&Aws::SSM::SSMErrorMapper::GetErrorForName, "InvalidInstanceId", 179},
      {&Aws::SSM::SSMErrorMapper::GetErrorForName, "InvocationDoesNotExist", 205},
      {&Aws::RDS::RDSErrorMapper::GetErrorForName, "DBInstanceNotFound", 151},
      {&Aws::CloudFormation::CloudFormationErrorMapper::GetErrorForName,
       "LimitExceededException", 137},
  };
  // The name is printed on failure because several rows expect the same number.
  for (const Case& c : cases) EXPECT_EQ(c.map(c.name), c.expected) << c.name;
}

}  // namespace
