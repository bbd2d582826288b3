#include "pellix/cloud/connectors/aws/aws_connector_base.h"

#include <gtest/gtest.h>

#include <future>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/aws_connector_context.h"
#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

std::shared_ptr<thread::EventDriver> Driver() {
  static auto* const driver = new std::shared_ptr<thread::EventDriver>(
      std::make_shared<thread::EventDriver>(1, "connector_test"));
  return *driver;
}

AWSConnectorBase::NewConnectorContextParams Params(AwsCredentials creds) {
  AWSConnectorBase::NewConnectorContextParams p;
  p.aws_credentials = std::make_shared<AwsCredentials>(std::move(creds));
  p.closure_runner = thread::EventDriver::EncapsulateComponent(
      Driver(), Driver()->CreateComponent(1, true, "ops"), true);
  p.base_op_context = std::make_shared<misc::BaseOp::Context>();
  p.base_op_context->mem_tracer_component = "connector_test";
  return p;
}

TEST(AWSConnectorBase, RoleOnlyContextIsReportedAtOnce) {
  AWSConnectorBase connector;
  AwsCredentials creds;
  creds.set_iam_role_arn("arn:aws:iam::123456789012:role/r");
  auto params = Params(creds);
  auto op_context = params.base_op_context;
  auto runner = params.closure_runner;
  bool called = false;
  connector.NewConnectorContext(std::move(params),
                                [&](std::shared_ptr<ConnectorContext> cc, base::Error e) {
                                  called = true;
                                  EXPECT_TRUE(e.ok());
                                  EXPECT_EQ("", e.error_detail());
                                  auto aws = std::dynamic_pointer_cast<AwsConnectorContext>(cc);
                                  ASSERT_TRUE(aws);
                                  EXPECT_FALSE(aws->NeedsRefresh());
                                  EXPECT_EQ(runner, cc->closure_runner);
                                });
  EXPECT_TRUE(called);
  EXPECT_EQ(runner, op_context->closure_runner);  // handed the context's runner
}

// A secret-region account whose credential service cannot be reached: the
// context still comes, with the refresh's error.
TEST(AWSConnectorBase, SecretRegionContextComesWithTheRefreshError) {
  FLAGS_pellix_data_dir_path = "/nonexistent-data-dir/";
  AWSConnectorBase connector;
  AwsCredentials creds;
  creds.set_subscription_type(kAWSC2S);
  C2SCAPServerInfo* cap = creds.mutable_c2s_server_cap_info();
  cap->set_agency("a");
  cap->set_mission("m");
  cap->set_role("r");
  cap->set_base_url("127.0.0.1:1");
  cap->set_decrypted_password("pw");
  cap->set_server_ca_certificate("ca");
  cap->set_client_certificate("cert");
  cap->set_client_private_key("key");
  auto done = std::make_shared<std::promise<std::pair<std::shared_ptr<ConnectorContext>,
                                                      base::Error>>>();
  auto result = done->get_future();
  connector.NewConnectorContext(Params(creds),
                                [done](std::shared_ptr<ConnectorContext> cc, base::Error e) {
                                  done->set_value({cc, e});
                                });
  ASSERT_EQ(std::future_status::ready, result.wait_for(std::chrono::seconds(20)));
  auto [cc, error] = result.get();
  ASSERT_TRUE(cc);
  EXPECT_TRUE(cc->NeedsRefresh());
  EXPECT_EQ(ErrorProto::kPermissionDenied, error.type());
  EXPECT_EQ("Could not create AWS C2S certificate directory.", error.error_detail());
  FLAGS_pellix_data_dir_path = "/home/tarvex/data/";
}

TEST(AWSConnectorBaseDeathTest, KeyWithoutSecretStops) {
  AwsCredentials creds;
  creds.set_access_key_id("AK");
  EXPECT_DEATH(
      {
        AWSConnectorBase connector;
        connector.NewConnectorContext(Params(creds), [](auto, auto) {});
      },
      "Check failed: params.aws_credentials->has_secret_access_key\\(\\)");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
