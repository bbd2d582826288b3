#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class GetOperationStatusOpTest : public AzureOpTest {
 protected:
  void SetUp() override {
    AzureOpTest::SetUp();
    if (IsSkipped()) return;
    ctx_ = MakeContext(Credentials(kAzureCommercial));
    ctx_->SetAccessToken("tok-7", 1);
  }
  std::shared_ptr<GetOperationStatusOp> NewOp(const std::string& location, int try_after,
                                              const std::string& operation_id = "") {
    AzureConnectorInterface::GetOperationStatusParams p;
    p.base_params.context = op_context_;
    p.base_params.connector_context = ctx_;
    auto* runner = runner_.get();
    p.base_params.progress_reporter = [this, runner](const std::string& text) {
      if (text == "Sending Throttled Curl Rpc") send_msecs_.push_back(runner->now_usecs() / 1000);
    };
    p.location = location;
    p.try_after_secs = try_after;
    p.operation_id = operation_id;
    p.result = result_;
    return std::make_shared<GetOperationStatusOp>(std::move(p));
  }
  std::string Url(const std::string& path) const { return "https://" + fake_->host() + path; }
  static Json::Value Loc(const std::string& url) {
    Json::Value h;
    h["Location"] = url;
    return h;
  }

  std::shared_ptr<AzureConnectorContext> ctx_;
  std::shared_ptr<AzureConnectorInterface::GetOperationStatusResult> result_ =
      std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  std::vector<int64_t> send_msecs_;
};

TEST_F(GetOperationStatusOpTest, FollowsLocationsUntilDone) {
  ASSERT_TRUE(fake_->Script("GET", "/op/1", CloudRestFake::Answer(202, "", Loc(Url("/op/2?x=1")))));
  Json::Value answers(Json::arrayValue);
  answers.append(CloudRestFake::Answer(429, ""));
  answers.append(CloudRestFake::Answer(503, ""));
  answers.append(CloudRestFake::Answer(200, R"({"done":true})"));
  ASSERT_TRUE(fake_->Script("GET", "/op/2", answers));
  const int64_t start = runner_->now_usecs() / 1000;
  auto op = NewOp(Url("/op/1"), 60);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(result_->response, R"({"done":true})");
  // First GET after the wait, the new location after another; the request
  // retrier sends a 429 and a 503 again after its own delays.
  ASSERT_EQ(send_msecs_.size(), 4u);
  const int64_t want[] = {60000, 120000, 180000, 300000};
  for (size_t i = 0; i < send_msecs_.size(); ++i) EXPECT_EQ(send_msecs_[i] - start, want[i]) << i;
  const Json::Value reqs = fake_->Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_EQ(reqs[1]["path"].asString(), "/op/2?x=1");
  EXPECT_EQ(reqs[3]["path"].asString(), "/op/2?x=1");
  EXPECT_EQ(reqs[0]["headers"]["Authorization"][0].asString(), "Bearer tok-7");
}

TEST_F(GetOperationStatusOpTest, LocationEndings) {
  const struct {
    const char* name;
    Json::Value answer;
    int32_t error;
    const char* detail;
  } cases[] = {
      {"201", CloudRestFake::Answer(201, "{}"), ErrorProto::kCloudInternalError,
       "Request was not accepted, status: 201"},
      {"404", CloudRestFake::Answer(404, ""), ErrorProto::kNonExistent,
       "Unable to complete the task, rpc status: 404"},
      {"202 without Location", CloudRestFake::Answer(202, ""), ErrorProto::kCloudInternalError,
       "Unable to find Location in the response."},
      {"Location elsewhere", CloudRestFake::Answer(202, "", Loc("https://other.example/op")),
       ErrorProto::kInvalidRequest, "Operation status location is not on the management endpoint."},
      {"204", CloudRestFake::Answer(204, ""), ErrorProto::kNoError, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    result_->response = "untouched";
    ASSERT_TRUE(fake_->Script("GET", "/op", c.answer));
    auto op = NewOp(Url("/op"), 5);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.error);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(result_->response, "untouched");
    EXPECT_EQ(fake_->Requests().size(), 1u);
  }
}

TEST_F(GetOperationStatusOpTest, EndsAfterTheOverallLimit) {
  gflags::FlagSaver saver;
  FLAGS_pellix_azure_operation_status_max_wait_secs = 600;
  Json::Value again = CloudRestFake::Answer(202, "", Loc(Url("/op")));
  again["repeat"] = true;
  ASSERT_TRUE(fake_->Script("GET", "/op", again));
  auto op = NewOp(Url("/op"), 60);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout);
  EXPECT_EQ(fake_->Requests().size(), 10u);
}

TEST_F(GetOperationStatusOpTest, RefusesBadRecords) {
  for (auto op : {NewOp("", 60), NewOp(Url("/op"), 0), NewOp(Url("/op"), -1, "id"), NewOp("", 5, "id"),
                  NewOp("https://other.example/op", 5)}) {
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  }
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

TEST_F(GetOperationStatusOpTest, OperationIdMode) {
  const std::string xml_head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  const struct {
    const char* name;
    std::vector<std::string> bodies;
    int32_t error;
    const char* detail;
  } cases[] = {
      {"in progress then succeeded",
       {"<Operation><Status>InProgress</Status></Operation>", "<Operation><Status>Succeeded</Status></Operation>"},
       ErrorProto::kNoError, ""},
      {"failed", {"<Operation><Status>Failed</Status></Operation>"}, ErrorProto::kCloudInternalError,
       "Async operation failed."},
      {"not xml", {"{\"status\":\"Succeeded\"}"}, ErrorProto::kRetry,
       "Create cloud service failed, return invalid xml."},
      {"no status", {"<Operation><Id>1</Id></Operation>"}, ErrorProto::kRetry,
       "Get operation status failed. Unable to extract xPath."},
      {"namespaced root",
       {xml_head + "<Operation xmlns=\"http://schemas.microsoft.com/windowsazure\"><Status>Succeeded</Status></Operation>"},
       ErrorProto::kNoError, ""},
      {"letter case differs", {"<Operation><Status>succeeded</Status></Operation>"},
       ErrorProto::kCloudInternalError, "Unknown operation status: succeeded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value answers(Json::arrayValue);
    for (const auto& b : c.bodies) answers.append(CloudRestFake::Answer(200, b));
    ASSERT_TRUE(fake_->Script("GET", "//sub-1/operations/op-9", answers));
    auto op = NewOp("", -1, "op-9");
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(reqs.size(), c.bodies.size());
    EXPECT_EQ(reqs[0]["headers"]["x-ms-version"][0].asString(), "2014-02-01");
    EXPECT_EQ(reqs[0]["headers"]["Content-Type"][0].asString(), "application/xml");
    EXPECT_FALSE(reqs[0]["headers"].isMember("Authorization"));
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
