#include "pellix/cloud/cluster_manager_interface.h"

#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/aws/aws_cluster_manager.h"
#include "pellix/cloud/azure/azure_cluster_manager.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/component_context.h"
#include "pellix/cloud/gcp/gcp_cluster_manager.h"

namespace tarvex::pellix::cloud {
namespace {

enum Kind { kAws, kAzure, kGcp };

// The provider part's presence chooses the manager, Azure before AWS before GCP,
// whatever the part holds.
TEST(ClusterManagerFactoryTest, ProviderPartChoosesTheManager) {
  struct Case {
    bool azure, aws, gcp;
    Kind kind;
  } cases[] = {
      {false, true, false, kAws},   {true, true, false, kAzure}, {true, false, true, kAzure},
      {false, true, true, kAws},    {false, false, true, kGcp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.azure << c.aws << c.gcp);
    auto creds = std::make_shared<Credentials>();
    if (c.azure) creds->mutable_azure_credentials();
    if (c.aws) {
      creds->mutable_aws_credentials()->set_access_key_id("AKIDFACTORYTEST");
      creds->mutable_aws_credentials()->set_secret_access_key("factory-test-secret");
    }
    if (c.gcp) creds->mutable_gcp_credentials();
    ClusterManagerInterface::Params params;
    params.event_driver = std::make_shared<thread::EventDriver>(2, "", 1);
    params.cloud_credentials = creds;
    params.component_context = std::make_shared<ComponentContext>();
    auto manager = ClusterManagerInterface::CreatePtr(std::move(params));
    EXPECT_EQ(std::dynamic_pointer_cast<aws::AwsClusterManager>(manager) != nullptr, c.kind == kAws);
    EXPECT_EQ(std::dynamic_pointer_cast<azure::AzureClusterManager>(manager) != nullptr,
              c.kind == kAzure);
    EXPECT_EQ(std::dynamic_pointer_cast<gcp::GcpClusterManager>(manager) != nullptr,
              c.kind == kGcp);
  }
}

// An AWS part without fields still chooses the AWS manager, whose own check
// then refuses it.
TEST(ClusterManagerFactoryDeathTest, EmptyAwsPartReachesTheAwsChecks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto creds = std::make_shared<Credentials>();
  creds->mutable_aws_credentials();
  ClusterManagerInterface::Params params;
  params.event_driver = std::make_shared<thread::EventDriver>(2, "", 1);
  params.cloud_credentials = creds;
  params.component_context = std::make_shared<ComponentContext>();
  EXPECT_DEATH(ClusterManagerInterface::CreatePtr(std::move(params)),
               "Check failed: aws_credentials.has_access_key_id\\(\\)");
}

}  // namespace
}  // namespace tarvex::pellix::cloud
