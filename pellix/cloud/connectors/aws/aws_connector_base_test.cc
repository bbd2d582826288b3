#include "pellix/cloud/connectors/aws/aws_connector_base.h"

#include <gtest/gtest.h>

#include <functional>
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

// Secret-region settings on a commercial account are copied and checked by
// the context, but start no refresh.
TEST(AWSConnectorBase, SecretRegionSettingsOfACommercialAccountStartNoRefresh) {
  AWSConnectorBase connector;
  AwsCredentials creds;
  creds.set_access_key_id("AK");
  creds.set_secret_access_key("SK");
  C2SCAPServerInfo* cap = creds.mutable_c2s_server_cap_info();
  cap->set_agency("a");
  cap->set_mission("m");
  cap->set_role("r");
  cap->set_base_url("127.0.0.1:1");
  cap->set_decrypted_password("pw");
  cap->set_server_ca_certificate("ca");
  cap->set_client_certificate("cert");
  cap->set_client_private_key("key");
  bool called = false;
  connector.NewConnectorContext(Params(creds), [&](std::shared_ptr<ConnectorContext> cc, base::Error e) {
    called = true;
    EXPECT_TRUE(e.ok()) << e.ToString();
    auto aws = std::dynamic_pointer_cast<AwsConnectorContext>(cc);
    ASSERT_TRUE(aws);
    EXPECT_FALSE(aws->NeedsRefresh());
    EXPECT_EQ("127.0.0.1:1", aws->c2s_cap_base_url());
    EXPECT_EQ("r", aws->c2s_cap_role());
  });
  EXPECT_TRUE(called);
}

// Each broken set of credentials stops the process at its own check, before
// any AWS call.
TEST(AWSConnectorBaseDeathTest, BrokenCredentialsStopAtTheirCheck) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto full_cap = [](AwsCredentials* c) {
    C2SCAPServerInfo* cap = c->mutable_c2s_server_cap_info();
    cap->set_agency("a");
    cap->set_mission("m");
    cap->set_role("r");
    cap->set_base_url("u");
    cap->set_decrypted_password("pw");
    cap->set_server_ca_certificate("ca");
    cap->set_client_certificate("cert");
    cap->set_client_private_key("key");
    return cap;
  };
  struct Case {
    const char* name;
    std::function<void(AwsCredentials*)> make;
    const char* death;
  } cases[] = {
      {"nothing that names an account",
       [](AwsCredentials* c) { c->set_secret_access_key("SK"); },
       "Check failed: params.aws_credentials->has_access_key_id\\(\\) \\|\\| "
       "params.aws_credentials->has_iam_role_arn\\(\\) \\|\\| "
       "params.aws_credentials->has_c2s_server_cap_info\\(\\) Check failed for aws credentials: "},
      {"an empty access key id",
       [](AwsCredentials* c) {
         c->set_access_key_id("");
         c->set_secret_access_key("SK");
       },
       "Check failed: !access_key_id_.empty\\(\\) \\|\\| !iam_role_arn_.empty\\(\\) \\|\\| "
       "!c2s_cap_role_.empty\\(\\) "},
      {"secret region without a mission, agency given",
       [&](AwsCredentials* c) {
         c->set_subscription_type(kAWSC2S);
         full_cap(c)->clear_mission();
       },
       "Check failed: c2s_cap_server_info.has_mission\\(\\) && "
       "!c2s_cap_server_info.mission\\(\\).empty\\(\\) "},
      {"secret region without an agency",
       [&](AwsCredentials* c) {
         c->set_subscription_type(kAWSC2S);
         full_cap(c)->set_agency("");
       },
       "Check failed: c2s_cap_server_info.has_agency\\(\\) && "
       "!c2s_cap_server_info.agency\\(\\).empty\\(\\) "},
      {"commercial account with a role but no base address",
       [&](AwsCredentials* c) {
         c->set_iam_role_arn("arn:aws:iam::1:role/r");
         full_cap(c)->clear_base_url();
       },
       "Check failed: !c2s_cap_base_url_.empty\\(\\) "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AwsCredentials creds;
    c.make(&creds);
    EXPECT_DEATH(
        {
          AWSConnectorBase connector;
          connector.NewConnectorContext(Params(creds), [](auto, auto) {});
        },
        c.death);
  }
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
