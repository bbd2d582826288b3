// Set-up shared by the Azure operation tests: the cloud REST fake in its Azure
// mode (requests and scripted answers checked against python3-azure's
// management models) with every Azure host pointed at it, contexts on a
// virtual-time runner, and a driver that runs an operation to its end. A
// test fails when the fake refused a request or a scripted answer, unless it
// takes those faults itself (TakeAzureFaults).
#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_AZURE_OP_TEST_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_AZURE_OP_TEST_H_

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <memory>
#include <string>

#include "open_util/misc/base_op.h"
#include "open_util/misc/testing/fake_runner.h"
#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "testing/cloud_rest/cloud_rest_fake.h"

namespace tarvex::pellix::cloud::azure {

class AzureOpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string why;
    fake_ = tarvex::testing::CloudRestFake::Start(&why, "azure_rest_server.py").release();
    if (!fake_) return;
    const std::string host = fake_->host();
    const std::string port = host.substr(host.find(':') + 1);
    FLAGS_pellix_azure_public_resource_manager_host = host;
    FLAGS_pellix_azure_gov_resource_manager_host = "localhost:" + port + "/gov";
    FLAGS_pellix_azure_stack_resource_manager_host_rule = "localhost:" + port + "/{region}.{domain}";
    FLAGS_pellix_azure_public_login_host = host;
    FLAGS_pellix_azure_gov_login_host = "localhost:" + port;
    FLAGS_pellix_azure_stack_adfs_host_rule = host + "/adfs-{region}.{domain}";
    FLAGS_pellix_azure_trusted_ca_file = fake_->ca_file();
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
  }
  void SetUp() override {
    if (!fake_) GTEST_SKIP() << "cloud REST fake unavailable (python3, openssl)";
    ASSERT_TRUE(fake_->Reset());
    TakeAzureFaults();
    runner_ = std::make_shared<misc::testing::FakeRunner>();
    op_context_ = connectors::MakeVirtualTimeOpContext(runner_, "azure_test");
  }
  void TearDown() override {
    if (!fake_) return;
    const Json::Value faults = TakeAzureFaults();
    EXPECT_EQ(faults.size(), 0u) << "refused by the Azure description: " << Json::FastWriter().write(faults);
  }

  // Headers of a scripted answer that the fake sends without checking it
  // against the description: a malformed answer fed on purpose.
  static Json::Value Unchecked() {
    Json::Value h(Json::objectValue);
    h["X-Fake-Unchecked"] = "1";
    return h;
  }

  // The requests and scripted answers the fake refused since the last call
  // (or the test's start): [{"method", "path", "status", "body"}, ...].
  static Json::Value TakeAzureFaults() {
    std::string text;
    Json::Value faults(Json::arrayValue);
    if (fake_->Control("GET", "/azure/faults", "", &text)) Json::Reader().parse(text, faults);
    fake_->Control("POST", "/azure/faults/clear", "", nullptr);
    return faults;
  }

  static AzureCredentials Credentials(SubscriptionType type) {
    AzureCredentials c;
    c.set_subscription_id("sub-1");
    c.set_application_id("app-id");
    c.set_application_key("k+y/v=");
    c.set_tenant_id("tenant-1");
    c.set_subscription_type(type);
    if (IsAzureStackEntity(type)) {
      c.set_azure_stack_region("reg");
      c.set_azure_stack_hub_domain_name("hub.example");
    }
    return c;
  }
  std::shared_ptr<AzureConnectorContext> MakeContext(const AzureCredentials& c) {
    return std::make_shared<AzureConnectorContext>(
        ManagementEndpoint(static_cast<SubscriptionType>(c.subscription_type()),
                           c.azure_stack_region(), c.azure_stack_hub_domain_name()),
        -1, 0, runner_, std::make_shared<const AzureCredentials>(c), "", 0, "", "");
  }
  int64_t NowSecs() const { return runner_->now_usecs() / 1000000; }

  // Starts 'op' and runs the virtual-time runner until its done callback ran.
  bool RunToEnd(const std::shared_ptr<misc::BaseOp>& op) {
    return connectors::RunOpToEndInVirtualTime(op, runner_.get());
  }

  static tarvex::testing::CloudRestFake* fake_;
  std::shared_ptr<misc::testing::FakeRunner> runner_;
  misc::BaseOp::Context::PtrConst op_context_;
};

inline tarvex::testing::CloudRestFake* AzureOpTest::fake_ = nullptr;

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_TESTING_AZURE_OP_TEST_H_
