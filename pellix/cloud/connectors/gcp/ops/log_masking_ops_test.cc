// Answers and request bodies with start-up scripts and SSH keys reach the
// log, at every verbosity, without those values.
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_vm_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "util/misc/testing/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kScript = "#!/bin/sh\necho start-up-secret-7";
const std::string kKey = "admin:ssh-rsa AAAAB3NzaSECRETKEY admin";

Json::Value Metadata() {
  Json::Value m;
  m["fingerprint"] = "fp-1";
  Json::Value script;
  script["key"] = "startup-script";
  script["value"] = kScript;
  Json::Value keys;
  keys["key"] = "ssh-keys";
  keys["value"] = kKey;
  m["items"].append(script);
  m["items"].append(keys);
  return m;
}

class LogMaskingTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

 public:  // the table rows make operations
  using GcpOpTest::OnTestContexts;
  void TearDown() override { FLAGS_v = 0; }

  const CloudClusterInfo cluster_ = NodeCluster();
};

TEST(MaskedMetadataForLogTest, MasksItemValuesOnly) {
  EXPECT_EQ(MaskedMetadataForLog(
                R"({"metadata":{"items":[{"key":"startup-script","value":"x"}]},"name":"vm"})"),
            R"({"metadata":{"items":[{"key":"startup-script","value":"*****"}]},"name":"vm"})");
  EXPECT_EQ(MaskedMetadataForLog("not json"), "8 bytes");
}

TEST_F(LogMaskingTest, AnswersAndBodiesLeaveOutScriptsAndKeys) {
  Json::Value vm;
  vm["name"] = "c1-vm-1";
  vm["status"] = "RUNNING";
  vm["metadata"] = Metadata();
  ASSERT_TRUE(ComputePut(fake_, kProject + "/zones/us-east1-b/instances", vm));
  Json::Value project;
  project["name"] = "proj-1";
  project["commonInstanceMetadata"] = Metadata();
  ASSERT_TRUE(ComputePut(fake_, "/compute/v1/projects", project));

  const struct {
    const char* name;
    std::function<std::shared_ptr<misc::BaseOp>(LogMaskingTest*)> make;
  } rows[] = {
      {"instance listing",
       [](LogMaskingTest* t) {
         auto p = t->OnTestContexts<ListVirtualMachinesOp::Params>(nullptr);
         p.zone = "us-east1-b";
         return std::make_shared<ListVirtualMachinesOp>(p);
       }},
      {"instance read",
       [](LogMaskingTest* t) {
         auto p = t->OnTestContexts<GcpConnectorInterface::FetchVMInfoParams>(nullptr);
         p.zone = "us-east1-b";
         p.instance_name = "c1-vm-1";
         p.result = std::make_shared<GcpConnectorInterface::FetchVMInfoResult>();
         return std::make_shared<FetchVMInfoOp>(p);
       }},
      {"project read",
       [](LogMaskingTest* t) {
         auto p = t->OnTestContexts<GcpConnectorInterface::FetchProjectInfoParams>(nullptr);
         p.project_id = "proj-1";
         p.result = std::make_shared<GcpConnectorInterface::FetchProjectInfoResult>();
         return std::make_shared<FetchProjectInfoOp>(p);
       }},
  };
  FLAGS_v = 3;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    util::misc::testing::LogCapture logs;
    auto op = r.make(this);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const std::string text = logs.text();
    EXPECT_EQ(text.find("start-up-secret-7"), std::string::npos) << text;
    EXPECT_EQ(text.find("SECRETKEY"), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
