/*
 * Drives the base operation against a scripted REST fake and a runner with a virtual clock, so
 * that back-offs of minutes take no real time. A small probe op sends one GET through the Azure
 * retry helper and keeps the last rpc and the time of every send. The fixture-based tests script
 * answers first, then run probes and compare send times, throttle use and recorded errors. The
 * remaining tests call the static text helpers directly.
 */
#include "pellix/cloud/connectors/azure/ops/azure_connector_base_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "open_util/thread/async_semaphore.h"
#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

// Sends one GET of 'url' through the Azure retry helper and keeps the answer.
class ProbeOp : public AzureConnectorBaseOp {
 public:
  ProbeOp(misc::BaseOp::Context::PtrConst context, std::shared_ptr<ConnectorContext> cc,
          std::string url, misc::testing::FakeRunner* clock)
      : AzureConnectorBaseOp(std::move(context), std::move(cc), [](const std::string&) {}, "rg"),
        url_(std::move(url)),
        clock_(clock) {}
  // Muting and waiting happen here, before the probe's members are destroyed, because the
  // callbacks below capture 'this'.
  ~ProbeOp() override {
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
  }
  void StartImpl() override {
    helper_ = std::make_shared<CurlRPCRetryHelper>(mem_tracer(), progress_reporter_, runner_, 10);
    // The setup callback is stored inside the helper, so it captures a raw pointer; a shared one
    // would make the helper keep itself alive.
    auto* helper = helper_.get();
    helper_->SetCurlRpcSetupCb([this, helper] {
      // The setup callback runs once per send, re-sends included, which makes this list both the
      // send count and the schedule, in virtual milliseconds.
      send_times_msecs_.push_back(clock_->now_usecs() / 1000);
      auto rpc = azure_connector_context_->http_client()->CreateCurlHttpRpc();
      helper->SetCurlHttpRpc(rpc);
      rpc->set_type(util::net::kGet);
      SetCommonHeaders(rpc);
      rpc->request()->set_url(url_);
    });
    helper_->Send(
        [this](std::shared_ptr<util::net::CurlHttpRpc> rpc) {
          rpc_ = rpc;
          Finish();
        },
        10000);
  }
  using AzureConnectorBaseOp::CleanupAndFinishOp;
  // Plants an error without any exchange, for testing the retry decision alone.
  void set_error(int32_t e) { error_ = e; }

  // Null until the helper reports its final answer.
  std::shared_ptr<util::net::CurlHttpRpc> rpc_;
  std::vector<int64_t> send_times_msecs_;
  std::shared_ptr<CurlRPCRetryHelper> helper_;

 private:
  const std::string url_;
  // Not owned; the fixture's runner has to outlive the probe.
  misc::testing::FakeRunner* clock_;
};

class AzureBaseOpTest : public AzureOpTest {
 protected:
  // The context is made on first use and shared by all probes of a test, so they all send the same
  // token.
  std::shared_ptr<ProbeOp> Probe(const std::string& path) {
    if (!ctx_) {
      ctx_ = MakeContext(Credentials(kAzureCommercial));
      ctx_->SetAccessToken("tok-1", 1);
    }
    return std::make_shared<ProbeOp>(op_context_, ctx_, "https://" + fake_->host() + path, runner_.get());
  }
  std::shared_ptr<AzureConnectorContext> ctx_;
};

// Each row gives an answer and the error and detail it must leave. The two 202 rows differ only in
// the check used: an empty body is fine for the permission check and an error for the full one.
TEST_F(AzureBaseOpTest, ClassifiesAnswers) {
  const struct {
    int status;
    const char* body;
    bool full_check;  // IsCheckAndSetErrors, else the permission check alone
    int32_t error;
    const char* detail;
  } cases[] = {
      {403, "", false, ErrorProto::kPermissionDenied, "Invalid credentials provided."},
      {403, "denied", false, ErrorProto::kPermissionDenied,
       "Unable to complete the task. RPC status: 403,  Azure response: denied"},
      {404, "", false, ErrorProto::kNonExistent, "Unable to complete the task, rpc status: 404"},
      {409, "", false, ErrorProto::kAlreadyExists, "Unable to complete the task, rpc status: 409"},
      {202, "", false, ErrorProto::kNoError, ""},
      {202, "", true, ErrorProto::kInvalidRequest, "Got no response for a request sent to Azure."},
      {200, R"({"status":"InProgress","error":{"code":"x"}})", true, ErrorProto::kNoError, ""},
      {200, "not json", true, ErrorProto::kCloudInternalError, "Unable to parse authentication response."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    // Clears what the previous row left in the fake; otherwise the count of exactly one request
    // below would fail from the second row on.
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(fake_->Script("GET", "/probe", CloudRestFake::Answer(c.status, c.body)));
    auto op = Probe("/probe");
    ASSERT_TRUE(RunToEnd(op));
    ASSERT_TRUE(op->rpc_);
    StatusResponse status;
    const bool failed = c.full_check ? op->IsCheckAndSetErrors(op->rpc_, &status)
                                     : op->IsCheckAndSetPermissionError(op->rpc_, false);
    EXPECT_EQ(failed, c.error != ErrorProto::kNoError);
    EXPECT_EQ(op->error(), c.error);
    if (failed) {
      EXPECT_EQ(op->error_detail(), c.detail);
    }
    // Only a passed full check has filled the proto, so its content is compared in that case
    // alone.
    if (!failed && c.full_check) {
      EXPECT_EQ(status.status(), "InProgress");
    }
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0]["headers"]["Authorization"][0].asString(), "Bearer tok-1");
    EXPECT_EQ(reqs[0]["headers"]["Content-Type"][0].asString(), "application/json");
  }
}

// A 503 is re-sent after the minimum delay of 60000 ms and the following 200 is what the op
// receives. A 404 is final: one send, and the answer goes to the op as it is.
TEST_F(AzureBaseOpTest, TransportRetriesInVirtualTime) {
  ASSERT_TRUE(fake_->Script("GET", "/busy", CloudRestFake::Answer(503, "")));
  ASSERT_TRUE(fake_->Script("GET", "/busy", CloudRestFake::Answer(200, "{}")));
  ASSERT_TRUE(fake_->Script("GET", "/gone", CloudRestFake::Answer(404, "")));
  auto busy = Probe("/busy");
  ASSERT_TRUE(RunToEnd(busy));
  ASSERT_EQ(busy->send_times_msecs_.size(), 2u);
  EXPECT_EQ(busy->send_times_msecs_[1] - busy->send_times_msecs_[0], 60000);
  EXPECT_EQ(busy->rpc_->response()->http_status(), 200);
  auto gone = Probe("/gone");
  ASSERT_TRUE(RunToEnd(gone));
  EXPECT_EQ(gone->send_times_msecs_.size(), 1u);
  EXPECT_EQ(gone->rpc_->response()->http_status(), 404);
}

TEST_F(AzureBaseOpTest, TenFailedSendsEndOnTheTenth) {
  ASSERT_TRUE(fake_->Script("GET", "/down", [] {
    Json::Value a = CloudRestFake::Answer(500, "");
    // Keeps the same 500 coming for every send, so the test ends through the send limit and not
    // for lack of scripted answers.
    a["repeat"] = true;
    return a;
  }()));
  auto op = Probe("/down");
  ASSERT_TRUE(RunToEnd(op));
  const auto& t = op->send_times_msecs_;
  ASSERT_EQ(t.size(), 10u);
  // Ten sends have nine gaps. They grow by 60000 ms each time until the maximum of 240000 ms, and
  // stay there.
  const int64_t want[] = {60000, 120000, 180000, 240000, 240000, 240000, 240000, 240000, 240000};
  for (size_t i = 1; i < t.size(); ++i) EXPECT_EQ(t[i] - t[i - 1], want[i - 1]) << i;
  // Running out of sends still delivers the last answer, so the op can classify it.
  EXPECT_EQ(op->rpc_->response()->http_status(), 500);
  EXPECT_EQ(fake_->Requests().size(), 10u);
}

TEST_F(AzureBaseOpTest, ThrottleHoldsTheFiftyFirstAndNoSlotDuringBackOff) {
  thread::AsyncSemaphore* throttle = CurlRPCRetryHelper::Throttle();
  // The semaphore is shared by the whole process, so a slot leaked by an earlier test would
  // falsify the counts below.
  ASSERT_EQ(throttle->used_count(), 0);
  Json::Value held = CloudRestFake::Answer(200, "{}");
  held["hold"] = true;
  std::vector<std::shared_ptr<ProbeOp>> ops;
  int done = 0;
  for (int i = 0; i < 51; ++i) {
    // The fifty-first is answered at once when it is sent.
    ASSERT_TRUE(fake_->Script("GET", "/slow" + std::to_string(i), i < 50 ? held : CloudRestFake::Answer(200, "{}")));
    ops.push_back(Probe("/slow" + std::to_string(i)));
    // Starting goes through the runner because ops expect to run on its thread. The closure holds
    // the op, while 'done' is captured by reference and must outlive the run.
    runner_->Add([op = ops.back(), &done] { op->Start([&done] { ++done; }); });
  }
  runner_->RunReady();
  // Exchanges with the fake take real time, unlike the back-offs, hence the sleep: at most 500
  // rounds of 10 ms, about five seconds.
  for (int i = 0; i < 500 && fake_->Held() < 50; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(fake_->Held(), 50);
  EXPECT_EQ(throttle->used_count(), 50);
  // No send time means the setup callback has not run, so the request waits for its slot before it
  // is even built.
  EXPECT_TRUE(ops[50]->send_times_msecs_.empty());
  ASSERT_TRUE(fake_->Release());
  // The second function keeps the virtual clock still while exchanges are in flight, so time does
  // not run ahead of answers that are still on their way.
  ASSERT_TRUE(runner_->RunUntil([&] { return done == 51; }, [] {
    return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0;
  }));
  // The held-back request was sent once, when a slot came free.
  EXPECT_EQ(ops[50]->send_times_msecs_.size(), 1u);
  ops.clear();

  // Fifty requests waiting out a back-off hold no slot.
  ASSERT_TRUE(fake_->Reset());
  done = 0;
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(fake_->Script("GET", "/b" + std::to_string(i), CloudRestFake::Answer(503, "")));
    ASSERT_TRUE(fake_->Script("GET", "/b" + std::to_string(i), CloudRestFake::Answer(200, "{}")));
    ops.push_back(Probe("/b" + std::to_string(i)));
    runner_->Add([op = ops.back(), &done] { op->Start([&done] { ++done; }); });
  }
  // All three conditions are needed: fifty requests arrived, none is still being answered, and the
  // next task lies in the future. Together they mean that every op is waiting out its back-off.
  ASSERT_TRUE(runner_->RunUntil([&] { return fake_->Requests().size() == 50u &&
                                             connectors::CurlRPCRetryHelper::InFlightExchanges() == 0 &&
                                             runner_->NextDue() > runner_->now_usecs(); },
                                // The clock stays put until every first answer is in: moved
                                // early, it would send a retry before the last 503 came back.
                                [] { return true; }));
  EXPECT_EQ(throttle->used_count(), 0);
  ASSERT_TRUE(runner_->RunUntil([&] { return done == 50; }, [] {
    return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0;
  }));
  EXPECT_EQ(throttle->used_count(), 0);
}

// A denied permission is refused without using up an attempt. Seven retryable errors are then
// accepted and cleared, and the eighth stays recorded.
TEST_F(AzureBaseOpTest, OperationRetriesStopAfterSeven) {
  auto op = Probe("/x");
  op->set_error(ErrorProto::kPermissionDenied);
  EXPECT_FALSE(op->ShouldRetryOp());
  EXPECT_EQ(op->attempt(), 0);
  std::vector<int64_t> delays;
  for (int i = 0; i < 7; ++i) {
    op->set_error(ErrorProto::kRetry);
    ASSERT_TRUE(op->ShouldRetryOp()) << i;
    EXPECT_EQ(op->error(), ErrorProto::kNoError);
    // attempt() runs from 1 to 7 here, so the expected list starts with the delay of the first
    // retry and levels off at 30000 ms.
    delays.push_back(GetRetryDelayMsecs(op->attempt()));
  }
  op->set_error(ErrorProto::kTimeout);
  EXPECT_FALSE(op->ShouldRetryOp());
  EXPECT_EQ(op->error(), ErrorProto::kTimeout);
  EXPECT_EQ(delays, (std::vector<int64_t>{5000, 8000, 16000, 30000, 30000, 30000, 30000}));
}

TEST(AzureErrorTextTest, CleanAzureErrorMessage) {
  // A raw string, so the backslashes are really in the text, as in JSON that was embedded in a
  // JSON string.
  const std::string inner = R"({\"error\":{\"details\":[{\"code\":\"InvalidParameter\",\"message\":\"Bad size\"}]}})";
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {R"({"properties":{"error":{"details":[{"message":")" + inner + R"("}]}}})",
       "Error Code: \"InvalidParameter\"\nError Message: \"Bad size\"\n"},
      // Inner details without "code": the body, unescaped.
      {R"({"properties":{"error":{"details":[{"message":"{\"error\":{\"details\":[{\"message\":\"m\"}]}}"}]}}})",
       R"({"properties":{"error":{"details":[{"message":"{"error":{"details":[{"message":"m"}]}}"}]}}})"},
      {"plain\\ntext\\r here", "plaintext here"},
      {"", ""},
      {R"({"properties":{}})", R"({"properties":{}})"},
      // Nested past the reader's limit, outside and inside: the body as it came.
      {std::string(200, '['), std::string(200, '[')},
      {std::string(100000, '{'), std::string(100000, '{')},
      {R"({"properties":{"error":{"details":[{"message":")" + std::string(5000, '[') + R"("}]}}})",
       R"({"properties":{"error":{"details":[{"message":")" + std::string(5000, '[') + R"("}]}}})"},
  };
  for (const auto& c : cases) EXPECT_EQ(AzureConnectorBaseOp::CleanAzureErrorMessage(c.in), c.out) << c.in;
}

TEST(AzureErrorTextTest, AccountNames) {
  EXPECT_EQ(AzureConnectorBaseOp::GenerateAcceptableAccountName("My-Prefix", "_01"), "myprefix01");
  // Both bytes of each accented letter are dropped, leaving "t" and the lowered "X".
  EXPECT_EQ(AzureConnectorBaseOp::GenerateAcceptableAccountName("\xC3\xA9t\xC3\xA9", "X"), "tx");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
