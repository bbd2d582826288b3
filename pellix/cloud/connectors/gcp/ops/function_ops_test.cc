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
#include "util/base/json_data.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using Answers = std::vector<std::pair<int, std::string>>;

const std::string kFunctions = "/v1/projects/p/locations/r1/functions";
const std::string kFunction = kFunctions + "/f1";
const std::string kTrigger = "https://r1-p.cloudfunctions.net/f1";

Json::Value Parse(const std::string& text) {
  tarvex::JsonData data(text);
  EXPECT_TRUE(data.valid()) << text;
  return data.value();
}

std::string Info(const std::string& status, const std::string& url = "") {
  return R"({"name":"projects/p/locations/r1/functions/f1","status":")" + status + R"(")" +
         (url.empty() ? "" : R"(,"httpsTrigger":{"url":")" + url + R"("})") + "}";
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
 protected:
  static void SetUpTestSuite() {
    GcpOpTest::SetUpTestSuite();
    if (fake_) FLAGS_pellix_cloud_gcp_cloud_functions_host = fake_->host();
  }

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

struct Made {
  std::shared_ptr<misc::BaseOp> op;
  std::function<std::string()> result;
};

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
      R"("source_archive_url":"gs://b1/f1.zip"})";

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
       ErrorProto::kPermissionDenied, "Deploying function f1 failed with error kPermissionDenied",
       {"POST " + kFunctions}, "none"},
      {"deploy: the function failed", deploy(true),
       {{"POST " + kFunctions, {{200, "{}"}}}, {"GET " + kFunction, {{200, Info("OFFLINE")}}}},
       nullptr, ErrorProto::kCloudInternalError,
       "Cloud function f1 is in status 'OFFLINE', not ACTIVE",
       {"POST " + kFunctions, "GET " + kFunction}, "none"},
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
      {"delete: gone already", remove(true), {{"DELETE " + kFunction, {{404, "{}"}}}}, nullptr,
       ErrorProto::kNoError, "", {"DELETE " + kFunction}, ""},
      {"delete without waiting", remove(false), {{"DELETE " + kFunction, {{200, "{}"}}}}, nullptr,
       ErrorProto::kNoError, "", {"DELETE " + kFunction}, ""},
      {"delete: the read while waiting fails", remove(true),
       {{"DELETE " + kFunction, {{200, "{}"}}}, {"GET " + kFunction, {{403, "{}"}}}}, nullptr,
       ErrorProto::kPermissionDenied,
       "Fetching info of function of f1 failed with error kPermissionDenied",
       {"DELETE " + kFunction, "GET " + kFunction}, ""},
      {"trigger a host of the domain", trigger("fake"),
       {{"POST /f1", {{200, R"({"statusMessage":"ok","response":"done"})"}}}}, "127.0.0.1",
       ErrorProto::kNoError, "", {"POST /f1?run=1"}, "ok|done"},
      {"trigger: a host outside the domain gets nothing", trigger("fake"), {}, nullptr,
       ErrorProto::kInvalidRequest,
       "Cloud function trigger URL is not an https URL of a host in cloudfunctions.net", {}, "|"},
      {"trigger: plain http", trigger("http://r1-p.cloudfunctions.net/f1"), {}, nullptr,
       ErrorProto::kInvalidRequest,
       "Cloud function trigger URL is not an https URL of a host in cloudfunctions.net", {}, "|"},
      {"trigger: retried after a 503, the token each time", trigger("fake"),
       {{"POST /f1", {{503, ""}, {200, R"({"statusMessage":"ok","response":"again"})"}}}},
       "127.0.0.1", ErrorProto::kNoError, "", {"POST /f1?run=1", "POST /f1?run=1"}, "ok|again"},
      {"trigger: a refused call", trigger("fake"), {{"POST /f1", {{403, "{}"}}}}, "127.0.0.1",
       ErrorProto::kPermissionDenied, "Triggering cloud function failed with error kPermissionDenied",
       {"POST /f1?run=1"}, "|"},
  };
  const int32_t wait_max = FLAGS_pellix_cloud_gcp_resource_wait_max_secs;
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = 60;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& [what, answers] : r.scripts) {
      Json::Value list(Json::arrayValue);
      for (const auto& [status, body] : answers) list.append(CloudRestFake::Answer(status, body));
      if (!list.empty()) list[list.size() - 1]["repeat"] = true;
      const size_t blank = what.find(' ');
      ASSERT_TRUE(fake_->Script(what.substr(0, blank), what.substr(blank + 1), list));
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
      EXPECT_EQ(request["headers"]["Authorization"][0].asString(), "Bearer tok-1");
      if (request["method"].asString() == "POST" && request["path"].asString() == kFunctions) {
        EXPECT_EQ(Parse(request["body"].asString()), Parse(kBody));
      }
    }
  }
  FLAGS_pellix_cloud_gcp_resource_wait_max_secs = wait_max;
  FLAGS_pellix_cloud_gcp_cloud_function_trigger_domain = "cloudfunctions.net";
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
