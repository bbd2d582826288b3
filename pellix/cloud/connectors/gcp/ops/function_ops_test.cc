#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/delete_cloud_function_op.h"
#include "pellix/cloud/connectors/gcp/ops/deploy_cloud_function_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/trigger_cloud_function_op.h"
#include "util/misc/base64_utils.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using Answers = std::vector<std::pair<int, std::string>>;

const std::string kFunctions = "/v1/projects/p/locations/r1/functions";
const std::string kFunction = kFunctions + "/f1";
const std::string kTrigger = "https://r1-p.cloudfunctions.net/f1";
const std::string kTokenPost = "POST /o/oauth2/token";
const std::pair<std::string, Answers> kIdToken = {kTokenPost, {{200, R"({"id_token":"idt-1"})"}}};

std::string Info(const std::string& status, const std::string& url = "") {
  return R"({"name":"projects/p/locations/r1/functions/f1","status":")" + status + R"(")" +
         (url.empty() ? "" : R"(,"httpsTrigger":{"url":")" + url + R"("})") + "}";
}

// 'n' reads of a deployment in progress, then the function serving.
Answers Deploying(int n) {
  Answers a(n, {200, Info("DEPLOY_IN_PROGRESS")});
  a.push_back({200, Info("ACTIVE", kTrigger)});
  return a;
}

TEST(TriggerUrlTest, OnlyHttpsHostsOfTheDomain) {
  const struct {
    std::string url;
    bool ok;
  } rows[] = {
      {"https://r1-p.cloudfunctions.net/f1", true},
      {"https://cloudfunctions.net/f1", true},
      {"https://R1-P.CloudFunctions.NET/f1?x=1", true},
      {"https://r1-p.cloudfunctions.net:443/f1", true},
      {"https://r1-p.cloudfunctions.net", true},
      {"http://r1-p.cloudfunctions.net/f1", false},
      {"https://evilcloudfunctions.net/f1", false},
      {"https://r1-p.cloudfunctions.net.evil.example/f1", false},
      {"https://r1-p.cloudfunctions.net@evil.example/f1", false},
      {"https://user@r1-p.cloudfunctions.net/f1", false},
      {"https://r1-p.cloudfunctions.net:x/f1", false},
      {"https://evil.example/r1-p.cloudfunctions.net", false},
      {"ftp://r1-p.cloudfunctions.net/f1", false},
      {"", false},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(TriggerCloudFunctionOp::IsTriggerUrl(r.url, "cloudfunctions.net"), r.ok) << r.url;
  }
  EXPECT_FALSE(TriggerCloudFunctionOp::IsTriggerUrl("https://a.example/", ""));
  EXPECT_EQ(FLAGS_gcp_cloud_function_http_connection_timeout_msecs, 600000);
  EXPECT_NE(std::string("deploy_in_progress"), kGCPCloudFunctionDeployingStatus);
  EXPECT_EQ(kGCPCloudFunctionActiveStatus, "ACTIVE");
}

// Deployment, deletion and trigger of cloud functions against scripted
// answers of the fake.
class FunctionOpsTest : public GcpOpTest {
 public:
  template <typename P>
  P Plain() {
    P p;
    p.op_context = op_context_;
    auto context = MakeContext();
    context->set_access_token("tok-1");
    p.connector_context = context;
    p.progress_reporter = [](const std::string&) {};
    return p;
  }
  template <typename P>
  P Base() {
    P p = Plain<P>();
    p.function_name = "f1";
    p.project_id = "p";
    p.region = "r1";
    return p;
  }
  static std::string FakeHost() { return fake_->host(); }
};

using Made = MadeOp;

TEST_F(FunctionOpsTest, DeploysDeletesAndTriggers) {
  using Self = FunctionOpsTest;
  auto deploy = [](bool wait) {
    return [wait](Self* t) {
      auto p = t->Base<GcpConnectorInterface::DeployCloudFunctionParams>();
      p.entry_point = "Main";
      p.runtime = "python311";
      p.available_memory_mb = 256;
      p.timeout = "540s";
      p.vpc_connector = "projects/p/locations/r1/connectors/c1";
      p.max_instances = 2;
      p.source_archive_url = "gs://b1/f1.zip";
      p.wait_for_deployment = wait;
      p.result = std::make_shared<std::string>("none");
      auto r = p.result;
      return Made{std::make_shared<DeployCloudFunctionOp>(p), [r] { return *r; }};
    };
  };
  auto deploy_bare = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::DeployCloudFunctionParams>();
    p.max_instances = 0;
    p.available_memory_mb = 128;
    p.result = std::make_shared<std::string>("none");
    auto r = p.result;
    return Made{std::make_shared<DeployCloudFunctionOp>(p), [r] { return *r; }};
  };
  auto remove = [](bool wait) {
    return [wait](Self* t) {
      auto p = t->Base<GcpConnectorInterface::DeleteCloudFunctionParams>();
      p.wait_for_deletion = wait;
      return Made{std::make_shared<DeleteCloudFunctionOp>(p), [] { return std::string(); }};
    };
  };
  auto trigger = [](const std::string& url) {
    return [url](Self* t) {
      auto p = t->Plain<GcpConnectorInterface::TriggerCloudFunctionParams>();
      p.url = url == "fake" ? "https://" + t->FakeHost() + "/f1?run=1" : url;
      p.result = std::make_shared<GcpConnectorInterface::TriggerCloudFunctionResult>();
      auto r = p.result;
      return Made{std::make_shared<TriggerCloudFunctionOp>(p),
                  [r] { return r->status_message + "|" + r->response; }};
    };
  };
  const std::string kBody =
      R"({"name":"projects/p/locations/r1/functions/f1","httpsTrigger":{},"entryPoint":"Main",)"
      R"("runtime":"python311","availableMemoryMb":256,"timeout":"540s",)"
      R"("vpcConnector":"projects/p/locations/r1/connectors/c1","maxInstances":2,)"
      R"("sourceArchiveUrl":"gs://b1/f1.zip"})";
  // Unset texts and numbers are sent too, but no empty time-out: an empty
  // text is no duration.
  const std::string kBareBody =
      R"({"name":"projects/p/locations/r1/functions/f1","httpsTrigger":{},"entryPoint":"",)"
      R"("runtime":"","availableMemoryMb":128,"vpcConnector":"","maxInstances":0,)"
      R"("sourceArchiveUrl":""})";
  auto times = [](int n, const std::string& request) {
    return std::vector<std::string>(n, request);
  };
  auto then = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };

  const struct {
    const char* name;
    std::function<Made(Self*)> make;
    std::vector<std::pair<std::string, Answers>> scripts;  // "METHOD path", answers
    const char* domain;  // the trigger domain, when not the default
    ErrorProto::Type error;
    std::string detail;
    std::vector<std::string> requests;  // "METHOD path"; empty with 'loose'
    std::string result;
    bool loose = false;  // the number of reads is not checked
    const std::string* body = nullptr;  // the deploy body, when not kBody
  } rows[] = {
      {"deploy and wait until it serves", deploy(true),
       {{"POST " + kFunctions, {{200, R"({"name":"operations/o1"})"}}},
        {"GET " + kFunction, {{200, Info("DEPLOY_IN_PROGRESS")}, {200, Info("ACTIVE", kTrigger)}}}},
       nullptr, ErrorProto::kNoError, "",
       {"POST " + kFunctions, "GET " + kFunction, "GET " + kFunction}, kTrigger},
      {"deploy: one of the name exists already", deploy(true),
       {{"POST " + kFunctions, {{409, "{}"}}}, {"GET " + kFunction, {{200, Info("ACTIVE", kTrigger)}}}},
       nullptr, ErrorProto::kNoError, "", {"POST " + kFunctions, "GET " + kFunction}, kTrigger},
      {"deploy without waiting", deploy(false), {{"POST " + kFunctions, {{409, "{}"}}}}, nullptr,
       ErrorProto::kNoError, "", {"POST " + kFunctions}, "none"},
      {"deploy: refused", deploy(true), {{"POST " + kFunctions, {{403, "{}"}}}}, nullptr,
       ErrorProto::kPermissionDenied,
       "Creating cloud function in project p failed with error kPermissionDenied",
       {"POST " + kFunctions}, "none"},
      {"deploy: retried after a 503", deploy(false), {{"POST " + kFunctions, {{503, ""}, {200, "{}"}}}},
       nullptr, ErrorProto::kNoError, "", times(2, "POST " + kFunctions), "none"},
      {"deploy: every member sent, empty ones too", deploy_bare,
       {{"POST " + kFunctions, {{200, "{}"}}}}, nullptr, ErrorProto::kNoError, "",
       {"POST " + kFunctions}, "none", false, &kBareBody},
      {"deploy: not found on seven reads", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}}, {"GET " + kFunction, {{404, "{}"}}}}, nullptr,
       ErrorProto::kNonExistent, "Fetching info of function of f1 failed with error kNonExistent",
       then({"POST " + kFunctions}, times(7, "GET " + kFunction)), "none"},
      {"deploy: an empty status is a bad one", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}},
        {"GET " + kFunction, {{200, R"({"name":"projects/p/locations/r1/functions/f1"})"}}}},
       nullptr,
       ErrorProto::kCloudInternalError,
       "Function f1 in project p and region r1 isin a bad state. Status ",
       {"POST " + kFunctions, "GET " + kFunction}, "none"},
      {"deploy: the function failed", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}}, {"GET " + kFunction, {{200, Info("OFFLINE")}}}},
       nullptr, ErrorProto::kCloudInternalError,
       "Function f1 in project p and region r1 isin a bad state. Status OFFLINE",
       {"POST " + kFunctions, "GET " + kFunction}, "none"},
      // A deployment takes minutes: DEPLOY_IN_PROGRESS is read past the
      // bound of read retries, up to the wait limit.
      {"deploy: a long deployment is waited for", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}},
        {"GET " + kFunction, Deploying(10)}},
       nullptr, ErrorProto::kNoError, "", then({"POST " + kFunctions}, times(11, "GET " + kFunction)),
       kTrigger},
      {"deploy: the wait ends at its limit", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}},
        {"GET " + kFunction, {{200, Info("DEPLOY_IN_PROGRESS")}}}},
       nullptr, ErrorProto::kTimeout,
       "Waiting for the deployment of cloud function f1 did not end within 60 secs", {}, "none",
       true},
      {"delete and wait until gone", remove(true),
       {{"DELETE " + kFunction, {{200, "{}"}}}, {"GET " + kFunction, {{200, Info("DELETE_IN_PROGRESS")}, {404, "{}"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"DELETE " + kFunction, "GET " + kFunction, "GET " + kFunction}, ""},
      {"delete: gone already, and the read says so", remove(true),
       {{"DELETE " + kFunction, {{404, "{}"}}}}, nullptr, ErrorProto::kNoError, "",
       {"DELETE " + kFunction, "GET " + kFunction}, ""},
      {"delete: still there on seven reads", remove(true),
       {{"DELETE " + kFunction, {{200, "{}"}}}, {"GET " + kFunction, {{200, Info("DELETE_IN_PROGRESS")}}}},
       nullptr, ErrorProto::kCloudInternalError, "Could not delete cloud function",
       then({"DELETE " + kFunction}, times(7, "GET " + kFunction)), ""},
      {"delete without waiting", remove(false), {{"DELETE " + kFunction, {{200, "{}"}}}}, nullptr,
       ErrorProto::kNoError, "", {"DELETE " + kFunction}, ""},
      {"delete: the read while waiting fails", remove(true),
       {{"DELETE " + kFunction, {{200, "{}"}}}, {"GET " + kFunction, {{403, "{}"}}}}, nullptr,
       ErrorProto::kPermissionDenied,
       "Fetching info of function of f1 failed with error kPermissionDenied",
       {"DELETE " + kFunction, "GET " + kFunction}, ""},
      // The call carries an ID token of the trigger URL, fetched first.
      {"trigger a host of the domain", trigger("fake"),
       {kIdToken, {"POST /f1", {{200, R"({"statusMessage":"ok","response":"done"})"}}}}, "127.0.0.1",
       ErrorProto::kNoError, "", {kTokenPost, "POST /f1?run=1"}, "ok|done"},
      {"trigger: no ID token, no call", trigger("fake"),
       {{"POST /o/oauth2/token", {{400, R"({"error":"invalid_grant","error_description":"Bad aud."})"}}}},
       "127.0.0.1", ErrorProto::kPermissionDenied, "Invalid credentials. Bad aud.", {kTokenPost},
       "|"},
      {"trigger: a host outside the domain gets nothing", trigger("fake"), {}, nullptr,
       ErrorProto::kInvalidRequest,
       "Cloud function trigger URL is not an https URL of a host in cloudfunctions.net", {}, "|"},
      {"trigger: plain http", trigger("http://r1-p.cloudfunctions.net/f1"), {}, nullptr,
       ErrorProto::kInvalidRequest,
       "Cloud function trigger URL is not an https URL of a host in cloudfunctions.net", {}, "|"},
      {"trigger: retried after a 503, the token each time", trigger("fake"),
       {kIdToken, {"POST /f1", {{503, ""}, {200, R"({"statusMessage":"ok","response":"again"})"}}}},
       "127.0.0.1", ErrorProto::kNoError, "", {kTokenPost, "POST /f1?run=1", "POST /f1?run=1"},
       "ok|again"},
      {"trigger: every failure retried, a refused call too", trigger("fake"),
       {kIdToken, {"POST /f1", {{403, "{}"}}}}, "127.0.0.1", ErrorProto::kPermissionDenied,
       "Could not trigger cloud function", then({kTokenPost}, times(8, "POST /f1?run=1")), "|"},
      {"trigger: the function's status message is the detail", trigger("fake"),
       {kIdToken, {"POST /f1", {{404, R"({"statusMessage":"no such function"})"}}}}, "127.0.0.1",
       ErrorProto::kNonExistent, "no such function", then({kTokenPost}, times(8, "POST /f1?run=1")),
       "|"},
      {"trigger: an answer that does not parse is not retried", trigger("fake"),
       {kIdToken, {"POST /f1", {{200, "not json"}}}}, "127.0.0.1", ErrorProto::kCloudInternalError,
       "Unable to parse authentication response.", {kTokenPost, "POST /f1?run=1"}, "|"},
  };
  const int32_t wait_max = FLAGS_pellix_cloud_gcp_resource_wait_max_secs;
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 60;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& [what, answers] : r.scripts) {
      const size_t blank = what.find(' ');
      ASSERT_TRUE(ScriptAnswers(what.substr(0, blank), what.substr(blank + 1), answers, true));
    }
    FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain = r.domain ? r.domain : "cloudfunctions.net";
    Made made = r.make(this);
    ASSERT_TRUE(RunToEnd(made.op));
    EXPECT_EQ(made.op->error(), r.error) << made.op->error_detail();
    if (!r.loose || !r.detail.empty()) {
      EXPECT_EQ(made.op->error_detail(), r.detail);
    }
    EXPECT_EQ(made.result(), r.result);
    const Json::Value requests = fake_->Requests();
    if (!r.loose) {
      ASSERT_EQ(requests.size(), r.requests.size());
      for (Json::ArrayIndex i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["method"].asString() + " " + requests[i]["path"].asString(),
                  r.requests[i]);
      }
    }
    for (const Json::Value& request : requests) {
      const std::string path = request["path"].asString();
      if (path == "/o/oauth2/token") {
        // An ID-token sign-in: the trigger URL is the audience, no scopes.
        const std::string body = request["body"].asString();
        const std::string claims = body.substr(body.find('.') + 1, body.rfind('.') - body.find('.') - 1);
        std::string json;
        ASSERT_TRUE(googleapis::strings::WebSafeBase64Unescape(claims.data(),
                                                                static_cast<int>(claims.size()), &json));
        EXPECT_EQ(Parse(json)["target_audience"].asString(), "https://" + fake_->host() + "/f1");
        EXPECT_FALSE(Parse(json).isMember("scope"));
        continue;
      }
      EXPECT_EQ(request["headers"]["Authorization"][0].asString(),
                path == "/f1?run=1" ? "Bearer idt-1" : "Bearer tok-1");
      EXPECT_EQ(request["headers"]["Authorization"].size(), 1u);
      if (request["method"].asString() == "POST" && request["path"].asString() == kFunctions) {
        EXPECT_EQ(Parse(request["body"].asString()), Parse(r.body ? *r.body : kBody));
      }
      // The trigger sends no body.
      if (request["path"].asString() == "/f1?run=1") {
        EXPECT_EQ(request["body"].asString(), "");
      }
    }
  }
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = wait_max;
  FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain = "cloudfunctions.net";
}

// What the caller's reporter and the log are told along the way.
TEST_F(FunctionOpsTest, ProgressAndLogTexts) {
  std::vector<std::string> reports;
  auto with_reports = [&reports](auto p) {
    p.progress_reporter = [&reports](const std::string& t) { reports.push_back(t); };
    return p;
  };
  const struct {
    const char* name;
    std::function<std::shared_ptr<misc::BaseOp>()> make;
    std::vector<std::pair<std::string, Answers>> scripts;
    std::vector<std::string> reports;
    std::vector<std::string> logs;
  } rows[] = {
      {"deployment retried, then waited for",
       [&] {
         auto p = with_reports(Base<GcpConnectorInterface::DeployCloudFunctionParams>());
         p.wait_for_deployment = true;
         p.result = std::make_shared<std::string>();
         return std::make_shared<DeployCloudFunctionOp>(p);
       },
       {{"POST " + kFunctions, {{503, ""}, {200, "{}"}}},
        {"GET " + kFunction, {{404, "{}"}, {200, Info("DEPLOY_IN_PROGRESS")}, {200, Info("ACTIVE")}}}},
       {"Creating cloud function f1in project p", "Retrying creating cloud function. Retry count: 1",
        "Creating cloud function f1in project p", "Checking creation status of function: f1",
        "Fetching info of function f1", "Retrying get cloud function info. Retry count 1",
        "Checking creation status of function: f1", "Fetching info of function f1",
        "Waiting for the function to be created. Elapsed time: 10 secs",
        "Checking creation status of function: f1", "Fetching info of function f1"},
       {"Retrying creating cloud function. Retry count: 1", "Cloud Function f1 created."}},
      {"deletion retried, then waited for",
       [&] {
         auto p = with_reports(Base<GcpConnectorInterface::DeleteCloudFunctionParams>());
         p.wait_for_deletion = true;
         return std::make_shared<DeleteCloudFunctionOp>(p);
       },
       {{"DELETE " + kFunction, {{503, ""}, {200, "{}"}}}, {"GET " + kFunction, {{404, "{}"}}}},
       {"Deleting cloud function f1", "Deleting cloud function f1", "Deleting cloud function f1",
        "Fetching info of function f1"},
       {"Retry attempt: 1", "URL: https://"}},
      {"trigger retried",
       [&] {
         auto p = with_reports(Plain<GcpConnectorInterface::TriggerCloudFunctionParams>());
         p.url = "https://" + FakeHost() + "/f1?run=1";
         p.result = std::make_shared<GcpConnectorInterface::TriggerCloudFunctionResult>();
         return std::make_shared<TriggerCloudFunctionOp>(p);
       },
       {kIdToken, {"POST /f1", {{500, "{}"}, {200, R"({"statusMessage":"ok","response":"r"})"}}}},
       {"Triggering cloud function url https://" + FakeHost() + "/f1?run=1",
        "Retrying trigger cloud function. Retry count: 1",
        "Triggering cloud function url https://" + FakeHost() + "/f1?run=1"},
       {"Retrying triggering cloud function https://", " Retry attempt: 1",
        "Response of the cloud function is: ok Response body: r"}},
  };
  FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain = "127.0.0.1";
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& [what, answers] : r.scripts) {
      const size_t blank = what.find(' ');
      ASSERT_TRUE(ScriptAnswers(what.substr(0, blank), what.substr(blank + 1), answers));
    }
    reports.clear();
    FLAGS_v = 1;
    util::misc::testing::LogCapture logs;
    auto op = r.make();
    ASSERT_TRUE(RunToEnd(op));
    FLAGS_v = 0;
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(reports, r.reports);
    for (const std::string& line : r.logs) {
      EXPECT_NE(logs.text().find(line), std::string::npos) << line << "\n" << logs.text();
    }
  }
  FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain = "cloudfunctions.net";
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
