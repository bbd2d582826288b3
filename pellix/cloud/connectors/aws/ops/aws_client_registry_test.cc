#include "pellix/cloud/connectors/aws/ops/aws_client_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aws/cloudformation/CloudFormationClient.h"
#include "aws/ec2/EC2Client.h"
#include "aws/iam/IAMClient.h"
#include "aws/kms/KMSClient.h"
#include "aws/s3/S3Client.h"

namespace tarvex::pellix::cloud::aws {
namespace {

std::shared_ptr<AwsConnectorContext> KeysContext(SubscriptionType type = kAWSCommercial) {
  auto creds = std::make_shared<AwsCredentials>();
  creds->set_access_key_id("AK");
  creds->set_secret_access_key("SK");
  creds->set_subscription_type(type);
  return std::make_shared<AwsConnectorContext>("", -1, 0, nullptr, creds, "", -1, "", "", false,
                                               false);
}

// One client per service and region, shared by every registry over the
// same account, made (and traced) once.
TEST(AwsClientRegistry, OneClientPerServiceAndRegion) {
  auto context = KeysContext();
  std::vector<std::string> traced;
  AwsClientRegistry one(context, [&](const std::string& t) { traced.push_back(t); });
  AwsClientRegistry two(context, nullptr);

  auto ec2 = one.EC2("eu-west-1");
  ASSERT_TRUE(ec2);
  EXPECT_EQ(ec2, one.EC2("eu-west-1"));
  EXPECT_EQ(ec2, two.EC2("eu-west-1"));
  EXPECT_NE(ec2, one.EC2("us-west-2"));
  // The empty region is the account's default one.
  auto east = one.EC2("us-east-1");
  EXPECT_EQ(east, one.EC2(""));
  auto s3 = one.S3("eu-west-1");
  EXPECT_EQ(s3, two.S3("eu-west-1"));
  auto cf = one.CloudFormation("eu-west-1");
  EXPECT_EQ(cf, two.CloudFormation("eu-west-1"));
  EXPECT_EQ((std::vector<std::string>{"Creating New EC2 Client for region eu-west-1",
                                      "Creating New EC2 Client for region us-west-2",
                                      "Creating New EC2 Client for region us-east-1",
                                      "Creating New S3 Client for region eu-west-1",
                                      "Creating New Cloud formation Client for region eu-west-1"}),
            traced);

  // Another account keeps clients of its own.
  AwsClientRegistry other(KeysContext(), nullptr);
  EXPECT_NE(ec2, other.EC2("eu-west-1"));

  // KMS and IAM clients are made for each ask.
  EXPECT_NE(one.KMS("eu-west-1"), one.KMS("eu-west-1"));
  EXPECT_NE(one.IAM(), one.IAM());
}

TEST(AwsClientRegistry, SettingsFromOnePlace) {
  const struct {
    SubscriptionType type;
    const char* region;
    const char* iam_endpoint;
  } cases[] = {
      {kAWSCommercial, "us-east-1", ""},
      {kAWSGovCloud, "us-gov-west-1", "iam.us-gov.amazonaws.com"},
      {kAWSC2S, "us-iso-east-1", ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> traced;
    AwsClientRegistry r(KeysContext(c.type), [&](const std::string& t) { traced.push_back(t); });
    EXPECT_EQ(c.region, r.DefaultRegion());
    EXPECT_EQ(c.region, r.ClientConfig("").region);
    EXPECT_EQ("ap-south-1", r.ClientConfig("ap-south-1").region);
    ASSERT_TRUE(r.IAM());
    ASSERT_EQ(1u, traced.size());
    EXPECT_EQ(std::string("AWS client region: ") + c.region + ", endpoint: " + c.iam_endpoint,
              traced[0]);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
