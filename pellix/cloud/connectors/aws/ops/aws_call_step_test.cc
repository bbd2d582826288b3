#include "pellix/cloud/connectors/aws/ops/aws_call_step.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "aws/cloudformation/CloudFormationErrors.h"
#include "aws/core/client/CoreErrors.h"
#include "aws/core/utils/Outcome.h"
#include "aws/ebs/EBSErrors.h"
#include "aws/ec2/EC2Errors.h"
#include "aws/iam/IAMErrors.h"
#include "aws/kms/KMSErrors.h"
#include "aws/s3/S3Errors.h"
#include "aws/ssm/SSMErrors.h"
#include "aws/sts/STSErrors.h"
#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using Core = Aws::Client::AWSError<Aws::Client::CoreErrors>;

// The smallest operation that composes a call step.
class StepOp : public misc::BaseOp {
 public:
  explicit StepOp(Context::PtrConst ctx)
      : BaseOp(std::move(ctx)),
        step_({this, &muter_,
               [this] {
                 error_ = step_.error();
                 error_detail_ = step_.error_detail();
                 Finish();
               }},
              [this](const std::string& text) { reports_.push_back(text); }) {}
  ~StepOp() override {
    muter_.MuteCallbacks();
    muter_.WaitForCompletion(__FILE__, __LINE__);
  }
  void Fail(int32_t type, std::string detail) { step_.SetError(type, std::move(detail)); }
  // As an AWS operation's: the step's error while the operation runs.
  int32_t error() const { return step_.error(); }
  const std::string& error_detail() const { return step_.error_detail(); }
  AwsCallStep& step() { return step_; }
  const std::vector<std::string>& reports() const { return reports_; }

 protected:
  void StartImpl() override {}

 private:
  std::vector<std::string> reports_;
  AwsCallStep step_;
};

struct Fixture {
  Fixture() {
    auto ctx = std::make_shared<misc::BaseOp::Context>();
    ctx->closure_runner = runner;
    ctx->clock = [r = runner.get()] { return r->now_usecs(); };
    ctx->op_id_func = [this](bool alive, int64_t* id) {
      if (alive) *id = ++ids_issued;
    };
    op = std::make_shared<StepOp>(ctx);
  }
  std::shared_ptr<misc::testing::FakeRunner> runner = std::make_shared<misc::testing::FakeRunner>();
  int64_t ids_issued = 0;
  std::shared_ptr<StepOp> op;
};

// The rule over a run of failures: seven retries, each after the doubled
// back-off (2 s << n, at most 30 s), then the error stays.
TEST(AwsCallStep, RetriesWithBackoffUntilTheBudgetEnds) {
  Fixture f;
  std::vector<int64_t> ran_at;
  std::function<void()> attempt = [&] {
    ran_at.push_back(f.runner->now_usecs());
    f.op->Fail(ErrorProto::kRetry, "throttled");
    if (!f.op->step().RetryLater("Retrying Describe", attempt)) return;
    EXPECT_EQ(ErrorProto::kNoError, f.op->error());
    EXPECT_EQ("", f.op->error_detail());
  };
  const int64_t start = f.runner->now_usecs();
  attempt();
  // Nothing runs before its back-off has passed.
  f.runner->Advance(3'999'000);
  EXPECT_EQ(1u, ran_at.size());
  f.runner->Advance(300'000'000);
  const int64_t want_delays_ms[] = {4000, 8000, 16000, 30000, 30000, 30000, 30000};
  ASSERT_EQ(8u, ran_at.size());
  int64_t at = start;
  for (size_t i = 0; i < 7; ++i) {
    at += want_delays_ms[i] * 1000;
    EXPECT_EQ(at, ran_at[i + 1]) << "retry " << i + 1;
  }
  EXPECT_EQ(8, f.op->step().retries());
  EXPECT_EQ(ErrorProto::kRetry, f.op->error());
  EXPECT_EQ("throttled", f.op->error_detail());
  EXPECT_EQ(std::vector<std::string>(7, "Retrying Describe"), f.op->reports());
  // 148 s of retries renew the operation id on the way.
  EXPECT_GE(f.ids_issued, 3);
}

TEST(AwsCallStep, RetriesOnlyRetryableTypes) {
  const struct {
    int32_t type;
    bool retried;
  } cases[] = {
      {ErrorProto::kRetry, true},
      {ErrorProto::kCloudNetworkConnectionError, true},
      {ErrorProto::kTimeout, false},
      {ErrorProto::kInvalidRequest, false},
      {ErrorProto::kNonExistent, false},
      {ErrorProto::kPermissionDenied, false},
      {ErrorProto::kCloudInternalError, false},
  };
  for (const auto& c : cases) {
    Fixture f;
    bool ran = false;
    f.op->Fail(c.type, "why");
    EXPECT_EQ(c.retried, f.op->step().RetryLater("again", [&] { ran = true; })) << c.type;
    f.runner->Advance(60'000'000);
    EXPECT_EQ(c.retried, ran) << c.type;
    EXPECT_EQ(c.retried ? ErrorProto::kNoError : c.type, f.op->error()) << c.type;
    EXPECT_EQ(c.retried ? 1u : 0u, f.op->reports().size()) << c.type;
  }
}

// A failed call ends in a retry while the rule grants one, then in one
// finish that keeps the last error.
TEST(AwsCallStep, RetryOrFinishEndsInOneFinish) {
  const struct {
    int32_t type;
    int want_attempts;
  } cases[] = {
      {ErrorProto::kRetry, 8},
      {ErrorProto::kInvalidRequest, 1},
  };
  for (const auto& c : cases) {
    Fixture f;
    int finished = 0;
    int32_t finished_with = ErrorProto::kNoError;
    f.op->Start([&] {
      ++finished;
      finished_with = f.op->error();
    });
    int attempts = 0;
    std::function<void()> attempt = [&] {
      ++attempts;
      f.op->Fail(c.type, "why");
      f.op->step().RetryOrFinish("again", attempt);
    };
    attempt();
    f.runner->Advance(300'000'000);
    EXPECT_EQ(c.want_attempts, attempts) << c.type;
    EXPECT_EQ(1, finished) << c.type;
    EXPECT_EQ(c.type, finished_with) << c.type;
  }
}

// A retry still waiting when the operation goes away never runs.
TEST(AwsCallStep, MutedRetryDoesNotRun) {
  Fixture f;
  bool ran = false;
  f.op->Fail(ErrorProto::kRetry, "why");
  ASSERT_TRUE(f.op->step().RetryLater("again", [&] { ran = true; }));
  f.op.reset();
  f.runner->Advance(60'000'000);
  EXPECT_FALSE(ran);
}

// The answer handler hops to the runner and keeps the operation alive.
TEST(AwsCallStep, AnswerRunsOnTheRunner) {
  Fixture f;
  f.runner->Advance(31'000'000);
  std::vector<int> seen;
  auto handler = f.op->step().OnAnswer<int>([&](const int& o) { seen.push_back(o); });
  handler(static_cast<const void*>(nullptr), 0, 7, nullptr);
  EXPECT_TRUE(seen.empty());
  const int64_t before = f.ids_issued;
  f.runner->RunReady();
  EXPECT_EQ(std::vector<int>{7}, seen);
  EXPECT_EQ(before + 1, f.ids_issued);
}

// A call's policy: the detail of a failure in each of its three forms, a
// failure the operation takes itself, and what a success ends in.
TEST(AwsCallStep, CallSpecSaysHowAnAnswerEndsTheCall) {
  using Ec2Error = Aws::Client::AWSError<Aws::EC2::EC2Errors>;
  using Outcome = Aws::Utils::Outcome<int, Ec2Error>;
  Core missing(static_cast<Aws::Client::CoreErrors>(183), "InvalidInstanceID.NotFound", "gone", false);
  missing.SetResponseCode(400);
  const int32_t type = ErrorProto::kNonExistent;
  const struct {
    const char* what;
    const char* error_text;
    bool formatted;
    const char* subject;  // null: none
    std::string want;
  } failures[] = {
      {"joined", "Error in looking. Error: ", false, nullptr,
       "Error in looking. Error: " + std::to_string(type) + " msg: gone"},
      {"formatted", "Looking failed. Error: %d msg: %s", true, nullptr,
       "Looking failed. Error: " + std::to_string(type) + " msg: gone"},
      {"with a subject", "Looking at %s failed. Error: %d msg: %s", true, "vpc-1",
       "Looking at vpc-1 failed. Error: " + std::to_string(type) + " msg: gone"},
  };
  for (const auto& c : failures) {
    Fixture f;
    int finished = 0;
    f.op->Start([&] { ++finished; });
    AwsCallStep::CallSpec call;
    call.method = "Look";
    call.error_text = c.error_text;
    call.formatted = c.formatted;
    call.with_subject = c.subject != nullptr;
    call.subject = c.subject ? c.subject : "";
    auto handler = f.op->step().Handle<Outcome>(call, [] { FAIL() << "not retried"; }, nullptr);
    handler(static_cast<const void*>(nullptr), 0, Outcome(Ec2Error(missing)), nullptr);
    f.runner->RunReady();
    EXPECT_EQ(1, finished) << c.what;
    EXPECT_EQ(type, f.op->error()) << c.what;
    EXPECT_EQ(c.want, f.op->error_detail()) << c.what;
  }

  // A failure the operation takes stores nothing and does not finish.
  Fixture f;
  int finished = 0;
  f.op->Start([&] { ++finished; });
  AwsCallStep::CallSpec call;
  call.method = "Look";
  call.finish_on_success = false;
  call.reset_retries_on_success = true;
  int32_t taken = 0;
  auto handler = f.op->step().Handle<Outcome>(
      call, nullptr, nullptr, [&](int32_t t) {
        taken = t;
        return true;
      });
  handler(static_cast<const void*>(nullptr), 0, Outcome(Ec2Error(missing)), nullptr);
  f.runner->RunReady();
  EXPECT_EQ(type, taken);
  EXPECT_EQ(ErrorProto::kNoError, f.op->error());
  EXPECT_EQ(0, finished);

  // A success runs its handler, starts the count again and, asked so, goes on.
  f.op->step().SetRetries(3);
  int answered = 0;
  auto ok = f.op->step().Handle<Outcome>(call, nullptr, [&](const Outcome& o) { answered = o.GetResult(); });
  ok(static_cast<const void*>(nullptr), 0, Outcome(7), nullptr);
  f.runner->RunReady();
  EXPECT_EQ(7, answered);
  EXPECT_EQ(0, f.op->step().retries());
  EXPECT_EQ(0, finished);
}

// One table from (service, HTTP status, error number, exception name) to
// the connector's error; the error number is what the call layer gives the
// status and the name.
template <typename ErrorT>
ErrorProto::Type Map(const Core& e) {
  return AwsCallStep::MapError(Aws::Client::AWSError<ErrorT>(e));
}

TEST(AwsCallStep, ErrorMapping) {
  using Mapper = ErrorProto::Type (*)(const Core&);
  const Mapper ec2 = Map<Aws::EC2::EC2Errors>, s3 = Map<Aws::S3::S3Errors>,
               iam = Map<Aws::IAM::IAMErrors>, kms = Map<Aws::KMS::KMSErrors>,
               ebs = Map<Aws::EBS::EBSErrors>, cf = Map<Aws::CloudFormation::CloudFormationErrors>,
               ssm = Map<Aws::SSM::SSMErrors>, sts = Map<Aws::STS::STSErrors>;
  const struct {
    const char* what;
    Mapper map;
    int status;
    int type;
    const char* name;
    ErrorProto::Type want;
  } cases[] = {
      // Throttling, by number or by name, is retried everywhere.
      {"ec2 throttled by name", ec2, 503, 100, "RequestLimitExceeded", ErrorProto::kRetry},
      {"s3 slow down", s3, 503, 19, "SlowDown", ErrorProto::kRetry},
      {"kms 429 without body", kms, 429, 13, "", ErrorProto::kRetry},
      {"ebs throttled", ebs, 429, 132, "RequestThrottledException", ErrorProto::kRetry},
      {"ssm throttling name", ssm, 400, 100, "ThrottlingException", ErrorProto::kRetry},
      {"cf prior request", cf, 400, 100, "PriorRequestNotComplete", ErrorProto::kRetry},
      // Authentication failures are denied everywhere.
      {"ec2 auth failure", ec2, 401, 100, "AuthFailure", ErrorProto::kPermissionDenied},
      {"iam bad signature", iam, 403, 22, "SignatureDoesNotMatch", ErrorProto::kPermissionDenied},
      {"sts expired token", sts, 400, 129, "ExpiredToken", ErrorProto::kPermissionDenied},
      {"s3 403 without body", s3, 403, 15, "", ErrorProto::kPermissionDenied},
      // Answers with only a status.
      {"ec2 500", ec2, 500, 1, "", ErrorProto::kRetry},
      {"ec2 404", ec2, 404, 16, "", ErrorProto::kInvalidRequest},
      {"ssm 503", ssm, 503, 12, "", ErrorProto::kCloudInternalError},
      {"sts 503", sts, 503, 12, "", ErrorProto::kRetry},
      {"ebs 500", ebs, 500, 1, "", ErrorProto::kRetry},
      {"kms 404", kms, 404, 16, "", ErrorProto::kNonExistent},
      // No answer at all.
      {"ec2 network", ec2, 0, 99, "", ErrorProto::kCloudNetworkConnectionError},
      {"iam network", iam, 0, 99, "", ErrorProto::kCloudNetworkConnectionError},
      {"cf network", cf, 0, 99, "", ErrorProto::kInvalidRequest},
      // Service tables.
      {"ec2 not found", ec2, 400, 183, "InvalidInstanceID.NotFound", ErrorProto::kNonExistent},
      {"s3 no such key", s3, 404, 133, "NoSuchKey", ErrorProto::kNonExistent},
      {"iam exists", iam, 409, 136, "EntityAlreadyExists", ErrorProto::kAlreadyExists},
      {"iam unknown", iam, 400, 100, "Whatever", ErrorProto::kRetry},
      {"cf validation", cf, 400, 14, "ValidationError", ErrorProto::kInvalidRequest},
      {"ebs conflict", ebs, 409, 130, "ConflictException", ErrorProto::kInvalidState},
  };
  for (const auto& c : cases) {
    Core e(static_cast<Aws::Client::CoreErrors>(c.type), c.name, "message", false);
    e.SetResponseCode(c.status);
    EXPECT_EQ(c.want, c.map(e)) << c.what;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
