#include "pellix/cloud/connectors/gcp/ops/get_operation_status_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class GetOperationStatusOpTest : public GcpOpTest {
 protected:
  GetOperationStatusOp::Ptr MakeOp(std::vector<std::string>* reports = nullptr) {
    GetOperationStatusOp::Params p;
    p.op_context = op_context_;
    p.connector_context = MakeContext();
    p.progress_reporter = [reports](const std::string& text) {
      if (reports) reports->push_back(text);
    };
    p.zone = "z1";
    p.project_id = "proj-2";
    p.operation_id = "op-7";
    return std::make_shared<GetOperationStatusOp>(std::move(p));
  }
  const std::string kPath = "/compute/v1/projects/proj-2/zones/z1/operations/op-7";
};

TEST_F(GetOperationStatusOpTest, Outcomes) {
  const std::string exhausted =
      R"({"status":"DONE","error":{"errors":[{"code":"QUOTA","message":"q"},{"code":"IP_SPACE_EXHAUSTED","message":"no room"}]}})";
  const std::string other = R"({"status":"DONE","error":{"errors":[{"code":"QUOTA","message":"q"}]}})";
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail_tail;  // the detail ends so, after the failure text
    size_t reads;
    bool misfit = false;  // a body that does not fit an Operation, on purpose
  } rows[] = {
      {"done at once", {{200, R"({"status":"DONE"})"}}, ErrorProto::kNoError, "", 1},
      {"done, subnet exhausted", {{200, exhausted}}, ErrorProto::kGCPSubnetIPExhausted,
       exhausted + "no room", 1},
      // A done operation with errors has failed, with the cloud's text.
      {"done, other errors", {{200, other}}, ErrorProto::kCloudInternalError, other + "QUOTA: q",
       1},
      {"running, then done", {{200, R"({"status":"RUNNING"})"}, {200, R"({"status":"DONE"})"}},
       ErrorProto::kNoError, "", 2},
      {"pending, running, then done",
       {{200, R"({"status":"PENDING"})"}, {200, R"({"status":"RUNNING"})"}, {200, R"({"status":"DONE"})"}},
       ErrorProto::kNoError, "", 3},
      {"not JSON", {{200, "<html>"}}, ErrorProto::kInvalidState, "<html>", 1, true},
      {"503", {{503, "busy"}}, ErrorProto::kRetry, "busy", 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(r.misfit ? ScriptMisfitAnswers("GET", kPath, r.answers)
                         : ScriptAnswers("GET", kPath, r.answers));
    auto op = MakeOp();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    if (r.error == ErrorProto::kNoError) {
      EXPECT_EQ(op->error_detail(), "");
      EXPECT_EQ(op->num_status_checks(), 0);
    } else {
      EXPECT_EQ(op->error_detail(),
                "Get Operation Status failed for operation ID: op-7. Response: " + r.detail_tail);
    }
    EXPECT_EQ(fake_->Requests().size(), r.reads);
  }
  const Json::Value req = fake_->Requests()[0];
  EXPECT_EQ(req["headers"]["Authorization"][0].asString(), "Bearer ");
}

// Zonal, regional and global operations are each read at their own path.
TEST_F(GetOperationStatusOpTest, ReadsTheOperationWhereItLives) {
  const struct {
    const char* zone;
    const char* region;
    std::string path;
  } rows[] = {
      {"z1", "", kPath},
      {"", "r1", "/compute/v1/projects/proj-2/regions/r1/operations/op-7"},
      {"", "", "/compute/v1/projects/proj-2/global/operations/op-7"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    ASSERT_TRUE(fake_->Reset());
    Json::Value answers(Json::arrayValue);
    answers.append(CloudRestFake::Answer(200, R"({"status":"DONE"})"));
    ASSERT_TRUE(fake_->Script("GET", r.path, answers));
    GetOperationStatusOp::Params p;
    p.op_context = op_context_;
    p.connector_context = MakeContext();
    p.progress_reporter = [](const std::string&) {};
    p.zone = r.zone;
    p.region = r.region;
    p.project_id = "proj-2";
    p.operation_id = "op-7";
    auto op = std::make_shared<GetOperationStatusOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    ASSERT_EQ(fake_->Requests().size(), 1u);
    EXPECT_EQ(fake_->Requests()[0]["path"].asString(), r.path);
  }
}

TEST_F(GetOperationStatusOpTest, RunningUntilTheBound) {
  Json::Value answer = CloudRestFake::Answer(200, R"({"status":"RUNNING","progress":1})");
  answer["repeat"] = true;
  ASSERT_TRUE(fake_->Script("GET", kPath, answer));
  std::vector<std::string> reports;
  auto op = MakeOp(&reports);
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidState);
  EXPECT_EQ(op->error_detail(),
            R"(Get Operation Status failed for operation ID: op-7. Response: {"status":"RUNNING","progress":1})");
  EXPECT_EQ(fake_->Requests().size(), 7u);
  EXPECT_EQ(runner_->now_usecs() - start, (5 + 8 + 16 + 30 + 30 + 30) * 1000000LL);
  int retries = 0;
  for (const auto& t : reports) retries += t == "Retrying GetOperationStatus. Operation: op-7 is not in Done state.";
  EXPECT_EQ(retries, 6);
}

TEST_F(GetOperationStatusOpTest, AQueuedReadOfAGoneOperationDoesNothing) {
  ASSERT_TRUE(fake_->Script("GET", kPath, CloudRestFake::Answer(200, R"({"status":"RUNNING"})")));
  {
    auto op = MakeOp();
    runner_->Add([op] { op->Start([] {}); });
    runner_->RunReady();
    ASSERT_EQ(fake_->Requests().size(), 1u);
  }
  runner_->Advance(60 * 1000000LL);
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
