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

// A 202 need not repeat its Location; Retry-After sets the next wait (up to
// its limit), a 429 with one too.
TEST_F(GetOperationStatusOpTest, KeepsTheUrlAndHonoursRetryAfter) {
  Json::Value retry;
  retry["Retry-After"] = "7";
  Json::Value too_long;
  too_long["Retry-After"] = "86400";
  Json::Value date;
  date["Retry-After"] = "Wed, 21 Oct 2015 07:28:00 GMT";
  Json::Value answers(Json::arrayValue);
  answers.append(CloudRestFake::Answer(202, "", retry));
  answers.append(CloudRestFake::Answer(202, ""));
  answers.append(CloudRestFake::Answer(202, "", too_long));
  answers.append(CloudRestFake::Answer(202, "", date));
  answers.append(CloudRestFake::Answer(200, R"({"done":true})"));
  ASSERT_TRUE(fake_->Script("GET", "/op", answers));
  const int64_t start = runner_->now_usecs() / 1000;
  auto op = NewOp(Url("/op"), 60);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(result_->response, R"({"done":true})");
  ASSERT_EQ(send_msecs_.size(), 5u);
  const int64_t want[] = {60000, 67000, 127000, 727000, 787000};
  for (size_t i = 0; i < send_msecs_.size(); ++i) EXPECT_EQ(send_msecs_[i] - start, want[i]) << i;
  for (const auto& r : fake_->Requests()) EXPECT_EQ(r["path"].asString(), "/op");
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
                  NewOp("https://other.example/op", 5), NewOp("", -1, "op-9"),
                  NewOp("", -1, "https://other.example/subscriptions/sub-1/operations/op-9")}) {
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  }
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

// The operation id is the operation's status URL on the management
// endpoint; its JSON status is polled with the bearer token until it ends.
TEST_F(GetOperationStatusOpTest, OperationIdMode) {
  const std::string path = "/subscriptions/sub-1/providers/Microsoft.Compute/locations/westus/operations/op-9";
  const struct {
    const char* name;
    std::vector<std::string> bodies;
    int32_t error;
    const char* detail;
  } cases[] = {
      {"in progress then succeeded", {R"({"status":"InProgress"})", R"({"status":"Succeeded","name":"op-9"})"},
       ErrorProto::kNoError, ""},
      {"another state that is not an end", {R"({"status":"Accepted"})", R"({"status":"Succeeded"})"},
       ErrorProto::kNoError, ""},
      {"failed", {R"({"status":"Failed","error":{"code":"Conflict","message":"disk in use"}})"},
       ErrorProto::kCloudInternalError, "Async operation failed: disk in use"},
      {"failed without error", {R"({"status":"Failed"})"}, ErrorProto::kCloudInternalError,
       "Async operation failed."},
      {"canceled", {R"({"status":"Canceled","error":{"code":"Canceled","message":"stopped by user"}})"},
       ErrorProto::kCloudInternalError, "Async operation canceled: stopped by user"},
      {"no status", {R"({"name":"op-9"})"}, ErrorProto::kRetry,
       "Get operation status failed: the answer holds no status."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    result_->response = "untouched";
    Json::Value answers(Json::arrayValue);
    for (const auto& b : c.bodies) answers.append(CloudRestFake::Answer(200, b));
    ASSERT_TRUE(fake_->Script("GET", path, answers));
    auto op = NewOp("", -1, Url(path + "?api-version=2019-07-01"));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(result_->response, c.error == ErrorProto::kNoError ? c.bodies.back() : "untouched");
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(reqs.size(), c.bodies.size());
    EXPECT_EQ(reqs[0]["headers"]["Authorization"][0].asString(), "Bearer tok-7");
    EXPECT_FALSE(reqs[0]["headers"].isMember("x-ms-version"));
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
