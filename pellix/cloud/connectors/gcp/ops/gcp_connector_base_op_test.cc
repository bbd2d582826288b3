/*
 * Exercises the helpers shared by the GCP operations (names, URLs, headers, decoding, log content,
 * retries and token renewal) against a fake REST server in virtual time. Small operations defined
 * here drive them: one sends, judges the answer and may resend, one decodes a single answer, and
 * one only waits. A test scripts the answer for a path, runs an operation to its end, and then
 * reads the fields the operation filled in or the requests the fake noted. The script has to be in
 * place before the run, and the loops that script answers call Reset before each row.
 */
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"
#include "pellix/cloud/connectors/gcp/util.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

// Reads one disk, retrying as the base decides; notes when each request went
// out (virtual ms) and the token it carried.
class ReadDiskOp : public GcpConnectorBaseOp {
 public:
  // retry_all is handed to ShouldRetryOp on each failure. ask_twice makes the first retried
  // failure go through ShouldRetryOp a second time, which is how a test reaches the state where a
  // sign-in is already running.
  ReadDiskOp(misc::BaseOp::Context::PtrConst context, std::shared_ptr<ConnectorContext> cc,
             bool retry_all = false, bool ask_twice = false)
      : GcpConnectorBaseOp(std::move(context), std::move(cc), [](const std::string&) {}),
        retry_all_(retry_all),
        ask_twice_(ask_twice) {}

  // Send appends one entry to both sent_at and tokens, so index i means the same request in each,
  // and the size is the number of sends.
  std::vector<int64_t> sent_at;
  std::vector<std::string> tokens;
  GcpCredentials decoded;  // any message; the fake answers credentials-shaped JSON

 protected:
  void StartImpl() override { Send(); }

 private:
  // Each attempt builds a new rpc and sets its headers again, so a resend carries the token the
  // context holds at that moment, not the one that had expired.
  void Send() {
    auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
    rpc->set_type(util::net::kGet);
    rpc->request()->set_url(GetURLPrefix("") + "/zones/z1/disks/d1");
    SetCommonHeaders(rpc);
    // NowUsecs gives microseconds; dividing by 1000 gives the milliseconds that the expected gaps
    // are written in, such as 5000000 to 5000.
    sent_at.push_back(NowUsecs() / 1000);
    tokens.push_back(connector_context_->access_token());
    // The closure holds the rpc, so the answer is still there when OnResponse reads it after Send
    // has returned.
    SendOnRunner(rpc, [this, rpc] { OnResponse(rpc); }, 10000);
  }
  void OnResponse(const std::shared_ptr<util::net::CurlHttpRpc>& rpc) {
    error_ = base::Error::FromCurlHttpRpc(rpc);
    if (error_ == ErrorProto::kNoError) {
      IsCheckAndSetParseResponseError(rpc, &decoded);
      Finish();
      return;
    }
    // The detail is recorded before the retry decision, because ShouldRetryOp clears the recorded
    // error only when it decides to retry. After the last attempt the error and this text
    // therefore stay for the test to read.
    error_detail_ = "Reading disk d1 failed";
    const int32_t saved = error_;
    if (ShouldRetryOp(rpc, retry_all_)) {
      // The first ShouldRetryOp call has cleared the error, so it is put back to let the second
      // call judge the same failure. Clearing ask_twice_ keeps later failures to one call.
      if (ask_twice_) {
        error_ = saved;
        ShouldRetryOp(rpc, retry_all_);
        ask_twice_ = false;
      }
      // num_retries_ already counts the retry being scheduled: the first one waits
      // GetRetryDelayMsecs(1), 5000 ms, and the second GetRetryDelayMsecs(2), 8000 ms.
      Continue([this] { Send(); }, GetRetryDelayMsecs(num_retries_));
      return;
    }
    Finish();
  }
  const bool retry_all_;
  bool ask_twice_;
};

// Reads one instance into its schema message.
class ReadInstanceOp : public GcpConnectorBaseOp {
 public:
  ReadInstanceOp(misc::BaseOp::Context::PtrConst context, std::shared_ptr<ConnectorContext> cc)
      : GcpConnectorBaseOp(std::move(context), std::move(cc), [](const std::string&) {}) {}

  VMInfo vm;
  bool parse_failed = false;

 protected:
  void StartImpl() override {
    auto rpc = connector_context_->http_client()->CreateCurlHttpRpc();
    rpc->set_type(util::net::kGet);
    rpc->request()->set_url(GetURLPrefix("") + "/zones/z1/instances/vm1");
    SetCommonHeaders(rpc);
    SendOnRunner(rpc, [this, rpc] {
      // The return value is kept apart from error(), so the test can check what the helper itself
      // reported.
      parse_failed = IsCheckAndSetParseResponseError(rpc, &vm);
      Finish();
    }, 10000);
  }
};

// Waits 65 s of virtual time with the periodic report running.
class LongWaitOp : public GcpConnectorBaseOp {
 public:
  LongWaitOp(misc::BaseOp::Context::PtrConst context, std::shared_ptr<ConnectorContext> cc,
             std::vector<std::string>* reports)
      : GcpConnectorBaseOp(std::move(context), std::move(cc),
                           [reports](const std::string& text) { reports->push_back(text); }) {}

 protected:
  void StartImpl() override {
    AutoRefresh("the disk");
    // 65000 ms lies past the second report at 60 s and short of a third at 90 s, so a working
    // refresh reports exactly twice.
    Continue([this] { Finish(); }, 65000);
  }
};

class GcpConnectorBaseOpTest : public GcpOpTest {
 protected:
  // Builds a Google error body. Domain and reason become one item of error.errors, and
  // detail_reason one item of error.details; an empty domain or an empty detail_reason leaves its
  // list out. Envelope(403, "global", "forbidden") thus has an errors list and no details.
  static std::string Envelope(int code, const std::string& domain, const std::string& reason,
                              const std::string& detail_reason = "") {
    Json::Value e;
    e["error"]["code"] = code;
    if (!domain.empty()) {
      Json::Value item;
      item["domain"] = domain;
      item["reason"] = reason;
      e["error"]["errors"].append(item);
    }
    if (!detail_reason.empty()) {
      Json::Value d;
      d["reason"] = detail_reason;
      e["error"]["details"].append(d);
    }
    Json::StreamWriterBuilder w;
    return Json::writeString(w, e);
  }
  const std::string kDiskPath = "/compute/v1/projects/proj-1/zones/z1/disks/d1";
};

TEST_F(GcpConnectorBaseOpTest, NamesPrefixesAndHeaders) {
  auto ctx = MakeContext();
  ctx->set_access_token("tok-1");
  // This operation is never started; it only gives access to the name and URL helpers. The empty
  // project id below resolves to proj-1, the project of the test's credentials.
  ReadDiskOp op(op_context_, ctx);
  EXPECT_EQ(op.GetInstanceName("c1", 0), "c1-vm-0");
  EXPECT_EQ(op.GetDiskName("c1-vm-3", 2, true), "c1-vm-3-ssd-2");
  EXPECT_EQ(op.GetDiskName("c1-vm-3", 0, false), "c1-vm-3-hdd-0");
  EXPECT_EQ(op.GetURLPrefix(""), "https://" + fake_->host() + "/compute/v1/projects/proj-1");
  EXPECT_EQ(op.GetURLPrefix("other"), "https://" + fake_->host() + "/compute/v1/projects/other");
  // Empty items are skipped, so "a/b/" gives "b" and "///" gives an empty string. The last row
  // also shows that spaces around the item are trimmed.
  for (const auto& [text, base] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"///", ""}, {"a/b/", "b"}, {"https://h/zones/ us-east1-b ", "us-east1-b"}}) {
    EXPECT_EQ(GcpConnectorBaseOp::GetBaseName(text, "/"), base) << text;
  }
  // The token is taken when the headers are set.
  // The answer is decoded into a message of the test, not a disk.
  ASSERT_TRUE(ScriptMisfitAnswers("GET", kDiskPath, {{200, R"({"projectId":"p","x":1})"}}));
  auto op2 = std::make_shared<ReadDiskOp>(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(op2));
  EXPECT_EQ(op2->error(), ErrorProto::kNoError);
  EXPECT_EQ(op2->decoded.project_id(), "p");  // an unknown member is ignored
  const Json::Value req = fake_->Requests()[0];
  EXPECT_EQ(req["headers"]["Authorization"][0].asString(), "Bearer tok-1");
  EXPECT_EQ(req["headers"]["Content-Type"][0].asString(), "application/json");
}

TEST_F(GcpConnectorBaseOpTest, AutoRefreshReportsEveryThirtySeconds) {
  const std::string no_refresh =
      "Auto refresh won't work as operation_id_fun or approx_walltime_usecs_func or both are missing.";
  // The context is copied before its id function is removed, so the shared op_context_ used by the
  // other row keeps its own.
  auto without_ids = std::make_shared<misc::BaseOp::Context>(*op_context_);
  without_ids->op_id_func = nullptr;
  const struct {
    const char* name;
    misc::BaseOp::Context::PtrConst context;
    std::vector<std::string> prefixes;
  } rows[] = {
      {"ids and clock", op_context_,
       {"Waiting for the disk. Elapsed time: 30 secs, Newopid: ",
        "Waiting for the disk. Elapsed time: 60 secs, Newopid: "}},
      {"no id function", without_ids, {no_refresh}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> reports;
    auto op = std::make_shared<LongWaitOp>(r.context, MakeContext(), &reports);
    ASSERT_TRUE(RunToEnd(op));
    ASSERT_EQ(reports.size(), r.prefixes.size());
    for (size_t i = 0; i < reports.size(); ++i) {
      // With a start position of 0, rfind can match only at the beginning, which makes this a
      // prefix check.
      EXPECT_EQ(reports[i].rfind(r.prefixes[i], 0), 0u) << reports[i];
      const std::string id = reports[i].substr(r.prefixes[i].size());
      // What follows the prefix must be digits only. The row without an id function has nothing
      // left there, and an empty string passes as well.
      EXPECT_EQ(id.find_first_not_of("0123456789"), std::string::npos) << reports[i];
    }
  }
}

TEST_F(GcpConnectorBaseOpTest, BodiesThatDoNotDecode) {
  // The bodies fail in different ways: nothing at all, text that is not JSON, JSON that is not an
  // object, and an object with a number where the field holds a string.
  for (const std::string body : {"", "not json", "[1,2]", R"({"projectId":7})"}) {
    SCOPED_TRACE(body);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(ScriptMisfitAnswers("GET", kDiskPath, {{200, body}}));
    auto op = std::make_shared<ReadDiskOp>(op_context_, MakeContext());
    op->decoded.set_client_id("kept");
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
    EXPECT_EQ(op->error_detail(), "Unable to parse authentication response.");
    // The value set before the run must survive, which shows that a failed decode leaves the
    // caller's message as it was.
    EXPECT_EQ(op->decoded.client_id(), "kept");
  }
}

// Instances carry start-up scripts and key names: at verbosity 2, and when
// an answer does not decode, the log names only the answer's kind and size.
TEST_F(GcpConnectorBaseOpTest, AnswersStayOutOfTheLog) {
  Json::Value vm;
  vm["name"] = "vm1";
  vm["metadata"]["items"][0]["key"] = "startup-script";
  vm["metadata"]["items"][0]["value"] = "#!/bin/sh\necho agent-token-5ec12e7 > /etc/agent.conf\n";
  vm["disks"][0]["diskEncryptionKey"]["kmsKeyName"] = "projects/p/locations/l/keyRings/r/cryptoKeys/kms-key-77";
  Json::Value bad = vm;
  // A word in a numeric field makes the decode fail, while the script and the key name stay in the
  // body. The failure path is thus tested with the same secrets as the good one.
  bad["disks"][0]["diskSizeGb"] = "many";
  Json::StreamWriterBuilder w;
  const std::string good_body = Json::writeString(w, vm), bad_body = Json::writeString(w, bad);
  const struct {
    const char* name;
    std::string body;
    bool parse_failed;
    std::string line;
  } rows[] = {
      {"decoded", good_body, false,
       "Response: tarvex.pellix.cloud.gcp.VMInfo, " + std::to_string(good_body.size()) + " bytes"},
      {"not decoded", bad_body, true,
       "Unable to parse authentication response., response: " + std::to_string(bad_body.size()) + " bytes"},
  };
  // The flag is global to the process, so its value is saved here and put back after the loop for
  // the tests that follow.
  const int32_t saved_v = FLAGS_v;
  FLAGS_v = 2;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // The second body does not decode on purpose.
    ASSERT_TRUE(ScriptMisfitAnswers("GET", "/compute/v1/projects/proj-1/zones/z1/instances/vm1",
                                    {{200, r.body}}));
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<ReadInstanceOp>(op_context_, MakeContext());
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->parse_failed, r.parse_failed);
    // Finding the item in the decoded message proves that the secrets did reach the operation, so
    // their absence from the log is not due to an empty answer.
    if (!r.parse_failed) { EXPECT_EQ(op->vm.metadata().items(0).key(), "startup-script"); }
    const std::string text = logs.text();
    EXPECT_NE(text.find(r.line), std::string::npos) << text;
    for (const char* secret : {"agent-token-5ec12e7", "kms-key-77"})
      EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
  FLAGS_v = saved_v;
}

TEST_F(GcpConnectorBaseOpTest, RetryDelays) {
  // The index is the retry number. Delays stay at 5000 ms at the low end, double from 8000 to
  // 16000, and stop at 30000. The call with 1000 checks that a very large count still gives the
  // ceiling and does not overflow.
  const int64_t expected[] = {5000, 5000, 8000, 16000, 30000, 30000, 30000, 30000};
  for (int n = 0; n < 8; ++n) EXPECT_EQ(GcpConnectorBaseOp::GetRetryDelayMsecs(n), expected[n]) << n;
  EXPECT_EQ(GcpConnectorBaseOp::GetRetryDelayMsecs(1000), 30000);
}

// Each row gives the same answer to every request and checks how often the operation sends before
// it gives up. With 7 retries allowed, a retried error makes 8 sends, the first one included; an
// error that is not retried makes 1. The 404 appears both ways, since retry_all alone turns it
// into a retried error.
TEST_F(GcpConnectorBaseOpTest, RetryRowsInVirtualTime) {
  const std::string rate = Envelope(403, "usageLimits", "rateLimitExceeded");
  const struct {
    const char* name;
    int status;
    std::string body;
    bool retry_all;
    int max_retries;
    int sends;
    ErrorProto::Type error;
  } rows[] = {
      {"rate limit", 403, rate, false, 7, 8, ErrorProto::kPermissionDenied},
      {"other usage reason", 403, Envelope(403, "usageLimits", "dailyLimitExceeded"), false, 7, 1,
       ErrorProto::kPermissionDenied},
      {"plain 403", 403, Envelope(403, "global", "forbidden"), false, 7, 1, ErrorProto::kPermissionDenied},
      {"404", 404, Envelope(404, "global", "notFound"), false, 7, 1, ErrorProto::kNonExistent},
      {"404 retry_all", 404, "", true, 7, 8, ErrorProto::kNonExistent},
      {"503 empty body", 503, "", false, 7, 8, ErrorProto::kRetry},
      {"no retries allowed", 403, rate, false, 0, 1, ErrorProto::kPermissionDenied},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    FLAGS_gcp_ops_max_retries = r.max_retries;
    ASSERT_TRUE(fake_->Reset());
    Json::Value answer = CloudRestFake::Answer(r.status, r.body);
    // The answer has to repeat, because one row may ask for it up to 8 times.
    answer["repeat"] = true;
    ASSERT_TRUE(fake_->Script("GET", kDiskPath, answer));
    auto op = std::make_shared<ReadDiskOp>(op_context_, MakeContext(), r.retry_all);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), "Reading disk d1 failed");
    ASSERT_EQ(op->sent_at.size(), static_cast<size_t>(r.sends));
    // Eight sends have seven gaps between them. The first is the delay for retry 1, so this list
    // is the RetryDelays table without its entry for 0.
    const int64_t gaps[] = {5000, 8000, 16000, 30000, 30000, 30000, 30000};
    for (size_t i = 1; i < op->sent_at.size(); ++i) {
      EXPECT_EQ(op->sent_at[i] - op->sent_at[i - 1], gaps[i - 1]) << i;
    }
  }
  FLAGS_gcp_ops_max_retries = 7;
}

TEST_F(GcpConnectorBaseOpTest, AnExpiredTokenStartsOneSignIn) {
  Json::Value answers(Json::arrayValue);
  // The 401 status comes with the reason ACCESS_TOKEN_EXPIRED in error.details, the form in which
  // this test presents an expired token.
  answers.append(CloudRestFake::Answer(401, Envelope(401, "global", "authError", "ACCESS_TOKEN_EXPIRED")));
  Json::Value misfit(Json::objectValue);  // decoded into a message of the test, not a disk
  misfit["X-Fake-Unchecked"] = "1";
  answers.append(CloudRestFake::Answer(200, R"({"projectId":"p"})", misfit));
  ASSERT_TRUE(fake_->Script("GET", kDiskPath, answers));
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token", CloudRestFake::Answer(200, R"({"access_token":"tok-2"})")));
  auto ctx = MakeContext();
  ctx->set_access_token("tok-1");
  util::misc::testing::LogCapture logs;
  // Asked twice before the sign-in's completion ran: one sign-in only.
  auto op = std::make_shared<ReadDiskOp>(op_context_, ctx, false, true);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // The second request carries tok-2, so the sign-in had stored the new token in the context
  // before the resend read it.
  EXPECT_EQ(op->tokens, (std::vector<std::string>{"tok-1", "tok-2"}));
  EXPECT_FALSE(op->token_refresh_in_progress());
  int posts = 0;
  // Adds 1 for each POST. The disk reads are GETs, so the sum is the number of token requests.
  for (const auto& r : fake_->Requests()) posts += r["method"].asString() == "POST";
  EXPECT_EQ(posts, 1);
  const std::string log = logs.text();
  EXPECT_NE(log.find("GCP authentication token expired, initiating refresh."), std::string::npos);
  EXPECT_NE(log.find("Ongoing refresh for current connector context, skipping."), std::string::npos);
  EXPECT_NE(log.find("GCP session refreshed"), std::string::npos);
  // The log must tell of the refresh without showing the new token.
  EXPECT_EQ(log.find("tok-2"), std::string::npos);
}

// The prefix length sets that many leading one bits: /20 fills two bytes and four bits of the
// third, giving 255.255.240.0. Lengths 0 to 31 are accepted, while 32, negative numbers, trailing
// characters and a missing length are refused.
TEST(GcpUtilTest, SubnetMasksAndImageNames) {
  const struct {
    const char* range;
    bool ok;
    const char* mask;
  } rows[] = {{"10.0.0.0/20", true, "255.255.240.0"}, {"10.0.0.0/31", true, "255.255.255.254"},
              {"10.0.0.0/1", true, "128.0.0.0"},      {"10.0.0.0/0", true, "0.0.0.0"},
              {"10.0.0.0/32", false, ""},             {"10.0.0.0/-1", false, ""},
              {"10.0.0.0", false, ""},                {"10.0.0.0/2x", false, ""},
              {"a/b/c", false, ""}};
  for (const auto& r : rows) {
    std::string mask;
    EXPECT_EQ(ConvertIpv4RangeToSubnetMask(r.range, &mask), r.ok) << r.range;
    // The refused rows expect an empty mask, so a failed conversion must not leave a partial
    // result behind.
    EXPECT_EQ(mask, r.mask) << r.range;
  }
  EXPECT_EQ(GetImageBlobName("/images/node.tar.gz"), "tarvex/gcp/images/node.tar.gz");
  // A trailing slash does not change the blob name, and a path of slashes alone gives an empty
  // name, not a bare folder prefix.
  EXPECT_EQ(GetImageBlobName("/images/node.tar.gz/"), "tarvex/gcp/images/node.tar.gz");
  EXPECT_EQ(GetImageBlobName("//"), "");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
