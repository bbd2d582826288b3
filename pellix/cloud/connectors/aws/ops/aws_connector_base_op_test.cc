#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "aws/core/auth/AWSCredentials.h"
#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/DescribeVpcsRequest.h"
#include "aws/ec2/model/DescribeVpcsResponse.h"
#include "aws/ec2/model/Snapshot.h"
#include "aws/ec2/model/Tag.h"
#include "aws/s3/S3Client.h"
#include "morvane/connectors/aws/aws_param.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "open_util/misc/testing/fake_runner.h"
#include "pellix/cloud/connectors/aws/ops/aws_retry_strategy.h"
#include "testing/aws/moto_fixture.h"
#include "util/net/curl/curl_http_rpc.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using tarvex::testing::MotoServer;

class ProbeOp : public AwsConnectorBaseOp {
 public:
  ProbeOp(misc::BaseOp::Context::PtrConst ctx, std::shared_ptr<ConnectorContext> cc)
      : AwsConnectorBaseOp(std::move(ctx), std::move(cc)) {}
  using AwsConnectorBaseOp::SetErrorFromAws;
  void SetError(int32_t type, std::string detail) { call_.SetError(type, std::move(detail)); }

 protected:
  void StartImpl() override { Finish(); }
};

std::shared_ptr<AwsConnectorContext> MakeContext(const AwsCredentials& creds,
                                                 std::string proxy_user = "",
                                                 std::string proxy_password = "") {
  return std::make_shared<AwsConnectorContext>(
      "", -1, 0, nullptr, std::make_shared<AwsCredentials>(creds), "proxy.local", 3128,
      std::move(proxy_user), std::move(proxy_password), false, false);
}

misc::BaseOp::Context::PtrConst MakeOpContext() {
  auto ctx = std::make_shared<misc::BaseOp::Context>();
  ctx->closure_runner = std::make_shared<misc::testing::FakeRunner>();
  ctx->mem_tracer_component = "aws_test";
  return ctx;
}

AwsCredentials Keys(const std::string& id, const std::string& secret) {
  AwsCredentials c;
  c.set_access_key_id(id);
  c.set_secret_access_key(secret);
  return c;
}

TEST(AwsConnectorBaseOp, ClientSettings) {
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(Keys("AK", "SK"), "user", ""));
  auto config = op->CreateAwsClientConfig("");
  EXPECT_EQ("us-east-1", config.region);
  EXPECT_EQ("proxy.local", config.proxyHost);
  EXPECT_EQ(3128u, config.proxyPort);
  EXPECT_EQ("", config.proxyUserName);  // a user without a password sets neither
  EXPECT_EQ("", config.proxyPassword);
  EXPECT_EQ("APN/1.0 Tarvex/1.0 Standard/1.0", config.userAgent);
  EXPECT_EQ(25000, config.connectTimeoutMs);
  EXPECT_EQ(75u, config.maxConnections);
  auto strategy = std::dynamic_pointer_cast<AwsRetryStrategy>(config.retryStrategy);
  ASSERT_TRUE(strategy);
  EXPECT_EQ(1, strategy->max_retries());
  EXPECT_EQ(5000, strategy->scale_factor());
  EXPECT_FALSE(config.executor);
  EXPECT_EQ("eu-west-1", op->CreateAwsClientConfig("eu-west-1").region);

  auto both = std::make_shared<ProbeOp>(MakeOpContext(),
                                        MakeContext(Keys("AK", "SK"), "user", "pw"));
  EXPECT_EQ("pw", both->CreateAwsClientConfig("").proxyPassword);
}

TEST(AwsConnectorBaseOp, DefaultRegionBySubscription) {
  const std::pair<SubscriptionType, const char*> cases[] = {
      {kAWSCommercial, "us-east-1"}, {kAWSGovCloud, "us-gov-west-1"}, {kAWSC2S, "us-iso-east-1"}};
  for (const auto& [type, want] : cases) {
    AwsCredentials c = Keys("AK", "SK");
    c.set_subscription_type(type);
    auto op = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(c));
    EXPECT_EQ(want, op->GetAwsClientDefaultRegion());
  }
}

TEST(AwsConnectorBaseOp, KeyCredentialsWinOverRole) {
  AwsCredentials c = Keys("AK", "SK");
  c.set_iam_role_arn("arn:aws:iam::123456789012:role/r");
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(c));
  auto keys = op->GetKeyBasedCredentials();
  ASSERT_TRUE(keys);
  EXPECT_EQ("AK", keys->GetAWSAccessKeyId());
  EXPECT_EQ("", keys->GetSessionToken());

  AwsCredentials role_only;
  role_only.set_iam_role_arn("arn:aws:iam::123456789012:role/r");
  EXPECT_FALSE(std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(role_only))
                   ->GetKeyBasedCredentials());
}

TEST(AwsConnectorBaseOp, RetryCountsAndClearsError) {
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(Keys("AK", "SK")));
  op->SetError(ErrorProto::kCloudNetworkConnectionError, "connection refused");
  EXPECT_TRUE(op->ShouldRetry());
  EXPECT_EQ(ErrorProto::kNoError, op->error());
  EXPECT_EQ("", op->error_detail());
  EXPECT_EQ(1, op->num_retries());
  for (int i = 2; i <= 7; ++i) EXPECT_TRUE(op->ShouldRetry(ErrorProto::kRetry)) << i;
  EXPECT_FALSE(op->ShouldRetry(ErrorProto::kRetry));  // the eighth in a row
  op->SetError(ErrorProto::kTimeout, "late");
  EXPECT_FALSE(op->ShouldRetry());
  EXPECT_EQ(ErrorProto::kTimeout, op->error());
  EXPECT_EQ("late", op->error_detail());
}

// RDS clients are cached per region like EC2's; the Create forms build a
// new client on every call.
TEST(AwsConnectorBaseOp, RdsCacheAndNewClients) {
  auto cc = MakeContext(Keys("AKID", "secret"));
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), cc);
  auto rds = op->GetRDSClient("");
  ASSERT_TRUE(rds);
  EXPECT_EQ(rds, op->GetRDSClient("us-east-1"));
  auto other = std::make_shared<ProbeOp>(MakeOpContext(), cc);
  EXPECT_EQ(rds, other->GetRDSClient("us-east-1"));
  EXPECT_NE(rds, op->GetRDSClient("eu-west-1"));
  EXPECT_EQ(2, cc->rds_client_map()->Size());

  const auto config = op->CreateAwsClientConfig("us-east-1");
  auto s3_a = op->CreateS3Client(config);
  auto s3_b = op->CreateS3Client(config);
  ASSERT_TRUE(s3_a && s3_b);
  EXPECT_NE(s3_a, s3_b);
  EXPECT_NE(s3_a, op->GetS3Client("us-east-1"));
  auto rds_new = op->CreateRDSClient(config);
  ASSERT_TRUE(rds_new);
  EXPECT_NE(rds, rds_new);
  EXPECT_EQ(1, cc->s3_client_map()->Size());  // only GetS3Client caches

  AwsCredentials role;
  role.set_iam_role_arn("arn:aws:iam::123456789012:role/r");
  auto role_op = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(role));
  EXPECT_TRUE(role_op->GetAssumeRoleCredentialsProvider(config));
}

// An op that runs its test's steps when it starts.
class ScriptOp : public AwsConnectorBaseOp {
 public:
  ScriptOp(misc::BaseOp::Context::PtrConst ctx, std::shared_ptr<ConnectorContext> cc,
           std::function<void(ScriptOp*)> script)
      : AwsConnectorBaseOp(std::move(ctx), std::move(cc)), script_(std::move(script)) {}
  AwsCallStep& step() { return call_; }
  using AwsConnectorBaseOp::Finish;

 protected:
  void StartImpl() override { script_(this); }

 private:
  std::function<void(ScriptOp*)> script_;
};

// What the finished operation says, seen as BaseOp by its caller, is what
// its call step held when it finished, by either way of finishing.
TEST(AwsConnectorBaseOp, FinishedOpCarriesTheStepsError) {
  const struct {
    const char* what;
    std::function<void(AwsCallStep&)> steps;
    bool through_step;
    int32_t type;
    const char* detail;
  } cases[] = {
      {"failed", [](AwsCallStep& s) { s.Fail(ErrorProto::kNonExistent, "no such volume"); },
       false, ErrorProto::kNonExistent, "no such volume"},
      {"failed, step finishes", [](AwsCallStep& s) { s.SetError(ErrorProto::kTimeout, "late"); },
       true, ErrorProto::kTimeout, "late"},
      {"retry granted, then done",
       [](AwsCallStep& s) {
         s.SetError(ErrorProto::kRetry, "throttled");
         EXPECT_TRUE(s.GrantsOwnError());
       },
       true, ErrorProto::kNoError, ""},
      {"retry granted, then failed for good",
       [](AwsCallStep& s) {
         s.SetError(ErrorProto::kRetry, "throttled");
         EXPECT_TRUE(s.GrantsOwnError());
         s.SetError(ErrorProto::kPermissionDenied, "denied");
         EXPECT_FALSE(s.GrantsOwnError());
       },
       false, ErrorProto::kPermissionDenied, "denied"},
      {"error cleared", [](AwsCallStep& s) {
         s.SetError(ErrorProto::kInvalidRequest, "bad");
         s.ClearError();
       },
       false, ErrorProto::kNoError, ""},
  };
  for (const auto& c : cases) {
    auto ctx = MakeOpContext();
    auto* runner = static_cast<misc::testing::FakeRunner*>(ctx->closure_runner.get());
    auto op = std::make_shared<ScriptOp>(ctx, MakeContext(Keys("AK", "SK")), [&](ScriptOp* self) {
      c.steps(self->step());
      if (c.through_step) {
        self->step().Finish();
      } else {
        self->Finish();
      }
    });
    const misc::BaseOp& seen = *op;
    int finished = 0;
    op->Start([&] {
      ++finished;
      EXPECT_EQ(c.type, seen.error()) << c.what;
      EXPECT_EQ(c.detail, seen.error_detail()) << c.what;
    });
    runner->RunReady();
    EXPECT_EQ(1, finished) << c.what;
    EXPECT_EQ(c.type, seen.error()) << c.what;
    EXPECT_EQ(c.detail, seen.error_detail()) << c.what;
  }
}

TEST(AwsConnectorBaseOp, EntityNameFromTags) {
  auto tag = [](const char* k, const char* v) {
    Aws::EC2::Model::Tag t;
    t.SetKey(k);
    t.SetValue(v);
    return t;
  };
  EXPECT_EQ("node-1", AwsConnectorBaseOp::GetEntityNameFromTags(
                          {tag("env", "x"), tag("Name", "node-1"), tag("Name", "other")}));
  EXPECT_EQ("", AwsConnectorBaseOp::GetEntityNameFromTags({tag("name", "lower")}));
  EXPECT_EQ("", AwsConnectorBaseOp::GetEntityNameFromTags({}));
}

// Against a local AWS with signature checks on.
TEST(AwsConnectorBaseOp, SnapshotRecord) {
  using records::EBSSnapshotState;
  using State = Aws::EC2::Model::SnapshotState;
  namespace Mapper = Aws::EC2::Model::SnapshotStateMapper;
  struct {
    const char* progress;
    int32_t pct;
    State state;
    EBSSnapshotState want;
  } cases[] = {
      {"45%", 45, State::pending, EBSSnapshotState::kPending},
      {"100%", 100, State::completed, EBSSnapshotState::kComplete},
      {"", -1, State::error, EBSSnapshotState::kError},
      {"%", -1, State::NOT_SET, EBSSnapshotState::kNotSet},
      {"abc%", -1, State::recovering, EBSSnapshotState::kUnknown},
      // A state text the model does not name is not "not set".
      {"1%", 1, Mapper::GetSnapshotStateForName("archived-later"), EBSSnapshotState::kUnknown},
      {"2%", 2, Mapper::GetSnapshotStateForName(""), EBSSnapshotState::kNotSet},
  };
  for (const auto& c : cases) {
    Aws::EC2::Model::Snapshot s;
    s.SetSnapshotId("snap-1");
    s.SetVolumeId("vol-1");
    s.SetVolumeSize(8);
    s.SetProgress(c.progress);
    s.SetState(c.state);
    s.SetStateMessage("why");
    s.AddTags(Aws::EC2::Model::Tag().WithKey("k").WithValue("v"));
    auto r = AwsConnectorBaseOp::ExtractEBSSnapshotDetails(s);
    ASSERT_TRUE(r);
    EXPECT_EQ(c.pct, r->progress_pct) << c.progress;
    EXPECT_EQ(c.want, r->state) << c.progress;
    EXPECT_EQ("snap-1", r->snapshot_id);
    EXPECT_EQ("vol-1", r->volume_id);
    EXPECT_EQ(8, r->volume_size_gib);
    EXPECT_EQ("why", r->state_message);
    ASSERT_EQ(1u, r->tags.size());
    EXPECT_EQ("v", r->tags[0].value);
    EXPECT_EQ(-1, r->start_time_msecs);  // no start time given
    EXPECT_EQ("", r->start_time);
  }
  Aws::EC2::Model::Snapshot started;
  started.SetStartTime(Aws::Utils::DateTime(int64_t{1546336800000}));
  auto r = AwsConnectorBaseOp::ExtractEBSSnapshotDetails(started);
  EXPECT_EQ(1546336800000, r->start_time_msecs);
  EXPECT_EQ("Tue, 01 Jan 2019 10:00:00 GMT", r->start_time);
}

// A finished plain HTTP exchange: 'rpc_status' of the transfer, then the
// HTTP status and the body (none when null).
std::shared_ptr<util::net::CurlHttpRpc> Exchange(util::net::RpcStatusProto rpc_status,
                                                 util::net::HttpStatusCodeProto http,
                                                 const char* body) {
  auto rpc = std::make_shared<util::net::CurlHttpRpc>(1);
  rpc->set_status(rpc_status);
  rpc->response()->set_status_code(http);
  rpc->response()->set_http_status(static_cast<int32_t>(http));
  if (body) {
    auto buffer = std::make_shared<ZeroCopyBuffer>(0);
    buffer->Append(std::string(body));
    rpc->response()->set_body_zcbuf(buffer);
  }
  return rpc;
}

TEST(AwsConnectorBaseOp, ExchangeChecksInTheirOrder) {
  using util::net::kResponseParsed;
  struct Case {
    const char* what;
    std::shared_ptr<util::net::CurlHttpRpc> rpc;
    int32_t type;
    std::string detail;
  } cases[] = {
      {"denied, no body", Exchange(kResponseParsed, util::net::kForbidden, nullptr),
       ErrorProto::kPermissionDenied, "Invalid credentials provided."},
      {"denied with body", Exchange(kResponseParsed, util::net::kForbidden, "go away"),
       ErrorProto::kPermissionDenied, "Unable to complete the task. RPC status: 403, response: go away"},
      {"server error", Exchange(kResponseParsed, util::net::kInternalServerError, nullptr),
       ErrorProto::kRetry, "Unable to complete the task, rpc status: 500"},
      {"timed out", Exchange(util::net::kTimeout, util::net::kUnknown, nullptr),
       ErrorProto::kTimeout, "Unable to complete the task, rpc status: 600"},
      {"empty body", Exchange(kResponseParsed, util::net::kOk, ""), ErrorProto::kInvalidRequest,
       "Got no response for a request."},
      {"no body", Exchange(kResponseParsed, util::net::kOk, nullptr), ErrorProto::kInvalidRequest,
       "Got no response for a request."},
      {"not JSON", Exchange(kResponseParsed, util::net::kOk, "<html>"),
       ErrorProto::kCloudInternalError, "Unable to parse the response."},
      {"good", Exchange(kResponseParsed, util::net::kOk,
                        R"({"supported_boot_modes_vec": ["uefi"], "unknown": 1})"),
       ErrorProto::kNoError, ""},
  };
  AwsCredentials creds = Keys("AKID", "secret");
  for (const Case& c : cases) {
    ProbeOp op(MakeOpContext(), MakeContext(creds));
    morvane::aws::InstanceTypeInfo info;
    const bool failed = op.IsCheckAndSetPermissionError(c.rpc) ||
                        op.IsCheckAndSetEmptyResponseError(c.rpc) ||
                        op.IsCheckAndSetParseResponseError(c.rpc, &info);
    EXPECT_EQ(c.type != ErrorProto::kNoError, failed) << c.what;
    EXPECT_EQ(c.type, op.error()) << c.what;
    EXPECT_EQ(c.detail, op.error_detail()) << c.what;
    if (!failed) {
      ASSERT_EQ(1, info.supported_boot_modes_vec_size());
      EXPECT_EQ("uefi", info.supported_boot_modes_vec(0));
    }
  }
}

class AwsConnectorBaseOpMotoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = MotoServer::Start(&why_).release();
    if (!server_) return;
    setenv("AWS_ENDPOINT_URL", server_->info().endpoint.c_str(), 1);
    // Default credentials of the process: what STS is called with.
    setenv("AWS_ACCESS_KEY_ID", server_->info().access_key.c_str(), 1);
    setenv("AWS_SECRET_ACCESS_KEY", server_->info().secret_key.c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    ASSERT_TRUE(server_->ClearRules());
    FLAGS_aws_connector_retry_interval_msecs = 1;
    // moto's first answer can take many seconds on a loaded machine; a timed-out call
    // would be sent again and spoil the call counts.
    FLAGS_pellix_aws_connector_request_timeout_ms = 60000;
  }
  void TearDown() override {
    FLAGS_aws_connector_retry_interval_msecs = 5000;
    FLAGS_pellix_aws_connector_request_timeout_ms = 25000;
  }

  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  static MotoServer* server_;
  static std::string why_;
};

MotoServer* AwsConnectorBaseOpMotoTest::server_ = nullptr;
std::string AwsConnectorBaseOpMotoTest::why_;

TEST_F(AwsConnectorBaseOpMotoTest, AccessKeys) {
  auto op = std::make_shared<ProbeOp>(
      MakeOpContext(), MakeContext(Keys(server_->info().access_key, server_->info().secret_key)));
  // The context's proxy is not reachable here; talk to moto directly.
  auto config = op->CreateAwsClientConfig("us-east-1");
  config.proxyHost.clear();
  auto ec2 = op->CreateEC2Client(config);
  auto vpcs = ec2->DescribeVpcs({});
  ASSERT_TRUE(vpcs.IsSuccess()) << vpcs.GetError().GetMessage();

  auto bad = std::make_shared<ProbeOp>(
      MakeOpContext(), MakeContext(Keys(server_->info().access_key, "wrong-secret")));
  auto refused = bad->CreateEC2Client(config)->DescribeVpcs({});
  ASSERT_FALSE(refused.IsSuccess());
  EXPECT_EQ(ErrorProto::kPermissionDenied, bad->ConvertAWSErrorToPellixError(refused.GetError()))
      << refused.GetError().GetExceptionName();
  bad->SetErrorFromAws(refused.GetError(), "DescribeVpcs");
  EXPECT_FALSE(bad->ShouldRetry());

  auto unknown = std::make_shared<ProbeOp>(MakeOpContext(), MakeContext(Keys("AKIDUNKNOWN", "x")));
  auto refused2 = unknown->CreateEC2Client(config)->DescribeVpcs({});
  ASSERT_FALSE(refused2.IsSuccess());
  EXPECT_EQ(ErrorProto::kPermissionDenied,
            unknown->ConvertAWSErrorToPellixError(refused2.GetError()))
      << refused2.GetError().GetExceptionName();
}

std::shared_ptr<AwsConnectorContext> NoProxyContext(const AwsCredentials& creds) {
  return std::make_shared<AwsConnectorContext>("", -1, 0, nullptr,
                                               std::make_shared<AwsCredentials>(creds), "", -1, "",
                                               "", false, false);
}

TEST_F(AwsConnectorBaseOpMotoTest, AssumedRole) {
  AwsCredentials role;
  role.set_iam_role_arn(server_->info().role_arn);
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), NoProxyContext(role));
  auto vpcs = op->GetEC2Client("us-east-1")->DescribeVpcs({});
  ASSERT_TRUE(vpcs.IsSuccess()) << vpcs.GetError().GetMessage();
  EXPECT_EQ(1, Count(server_->RequestLog(), "\"AssumeRole\""));

  ASSERT_TRUE(server_->ClearRules());
  AwsCredentials chained = role;
  chained.set_cp_iam_role_arn(server_->info().cp_role_arn);
  auto op2 = std::make_shared<ProbeOp>(MakeOpContext(), NoProxyContext(chained));
  auto vpcs2 = op2->GetEC2Client("us-east-1")->DescribeVpcs({});
  ASSERT_TRUE(vpcs2.IsSuccess()) << vpcs2.GetError().GetMessage();
  EXPECT_EQ(2, Count(server_->RequestLog(), "\"AssumeRole\""));  // control-plane role first
}

// One client per service and region, however many operations ask at once.
TEST_F(AwsConnectorBaseOpMotoTest, OneClientPerRegionUnderConcurrentUse) {
  auto cc = NoProxyContext(Keys(server_->info().access_key, server_->info().secret_key));
  constexpr int kThreads = 8;
  const char* regions[] = {"us-east-1", "eu-west-1"};
  std::vector<std::shared_ptr<Aws::EC2::EC2Client>> ec2(kThreads);
  std::vector<std::shared_ptr<Aws::S3::S3Client>> s3(kThreads);
  std::vector<char> ok(kThreads, 0);  // not vector<bool>: written from several threads
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto op = std::make_shared<ProbeOp>(MakeOpContext(), cc);
      ec2[i] = op->GetEC2Client(regions[i % 2]);
      s3[i] = op->GetS3Client(regions[i % 2]);
      ok[i] = ec2[i]->DescribeVpcs({}).IsSuccess();
    });
  }
  for (auto& t : threads) t.join();
  std::set<Aws::EC2::EC2Client*> distinct_ec2;
  std::set<Aws::S3::S3Client*> distinct_s3;
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_TRUE(ok[i]) << i;
    distinct_ec2.insert(ec2[i].get());
    distinct_s3.insert(s3[i].get());
    EXPECT_EQ(ec2[i], ec2[i % 2]);
  }
  EXPECT_EQ(2u, distinct_ec2.size());
  EXPECT_EQ(2u, distinct_s3.size());
  EXPECT_EQ(2, cc->ec2_client_map()->Size());

  // An empty region is the default region's client.
  auto op = std::make_shared<ProbeOp>(MakeOpContext(), cc);
  EXPECT_EQ(ec2[0], op->GetEC2Client(""));
  EXPECT_EQ(2, cc->ec2_client_map()->Size());

  // New temporary credentials empty the caches.
  cc->SetC2SCredentials("a", "b", "c", 1);
  EXPECT_EQ(0, cc->ec2_client_map()->Size());
  EXPECT_EQ(0, cc->s3_client_map()->Size());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
