// A test base for AWS operations against the local AWS of testing/aws: one
// server and one event driver for the whole test binary, a connector context
// with the test user's keys, and helpers to run an operation to its end and
// to script the shim.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_MOTO_OP_TEST_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_MOTO_OP_TEST_H_

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <sstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aws/core/auth/AWSCredentials.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "testing/aws/moto_fixture.h"
#include "pellix/cloud/connectors/aws/ops/testing/op_test_setup.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"

DECLARE_int64(aws_connector_min_retry_interval_msecs);
DECLARE_int64(aws_connector_max_retry_interval_msecs);

namespace tarvex::pellix::cloud::aws {

// Keeps every glog line so a test can look for the ones an operation wrote.
class LogCapture : public google::LogSink {
 public:
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int,
            const google::LogMessageTime&, const char* message, size_t length) override {
    std::lock_guard<std::mutex> l(mu_);
    lines_.push_back(std::string(google::GetLogSeverityName(severity)) + ": " +
                     std::string(message, length));
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> l(mu_);
    return lines_;
  }
  // How many lines hold 'text'.
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  void Clear() {
    std::lock_guard<std::mutex> l(mu_);
    lines_.clear();
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

class MotoOpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!server_) server_ = StartMotoServer(&why_);
  }

  void SetUp() override {
    if (!server_) GTEST_SKIP() << why_;
    ASSERT_TRUE(server_->ClearRules());
    FLAGS_aws_connector_min_retry_interval_msecs = 1;
    FLAGS_aws_connector_max_retry_interval_msecs = 2;
    // The client layer retries nothing, so every retry seen is the operation's.
    FLAGS_aws_connector_max_retries = 0;
    op_context_ = MakeOpContext("moto_op_test");
    connector_context_ = MakeContext(server_->info().access_key, server_->info().secret_key, "");
    logs_.Clear();
    progress_.clear();
  }
  void TearDown() override {
    FLAGS_aws_connector_min_retry_interval_msecs = 2000;
    FLAGS_aws_connector_max_retry_interval_msecs = 30000;
    FLAGS_aws_connector_max_retries = 1;
  }

  static std::shared_ptr<AwsConnectorContext> MakeContext(const std::string& key,
                                                          const std::string& secret,
                                                          const std::string& role_arn) {
    return MakeKeyContext(key, secret, role_arn);
  }

  // Settings of a client of the test's own, for checks beside the operation.
  static Aws::Client::ClientConfiguration Config(const std::string& region = "us-east-1") {
    Aws::Client::ClientConfiguration c;
    c.region = region;
    c.endpointOverride = server_->info().endpoint;
    c.requestTimeoutMs = 20000;
    return c;
  }
  static Aws::Auth::AWSCredentials Keys() {
    return {server_->info().access_key, server_->info().secret_key};
  }

  // Adds the identities of testing/aws/iam_fixtures.py; false with *why set
  // when that fails.
  static bool MakeIamFixtures(const std::string& actions, Json::Value* ids, std::string* why) {
    const char* python = getenv("TARVEX_MOTO_PYTHON");
    const char* root = getenv("TARVEX_SOURCE_DIR");
    const std::string cmd = std::string(python && *python ? python : "python3") + " '" +
                            (root ? root : ".") + "/testing/aws/iam_fixtures.py' " +
                            server_->info().moto + " " + server_->info().access_key + " " +
                            server_->info().secret_key + " " + actions;
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    if (!p || pclose(p) != 0) {
      *why = "the IAM fixtures could not be made: " + out;
      return false;
    }
    std::istringstream in(out);
    in >> *ids;
    return true;
  }

  // The common head of a connector record.
  records::AWSBaseParams Base() {
    records::AWSBaseParams base;
    base.base_op_context = op_context_;
    base.connector_context = connector_context_;
    base.progress_reporter = [this](const std::string& text) {
      std::lock_guard<std::mutex> l(mu_);
      progress_.push_back(text);
    };
    return base;
  }

  std::vector<std::string> Progress() {
    std::lock_guard<std::mutex> l(mu_);
    return progress_;
  }

  // Starts 'op' on its runner and waits for its end: (type, detail).
  std::pair<int32_t, std::string> Run(std::shared_ptr<misc::BaseOp> op) {
    return RunOpToEnd(op, op_context_->closure_runner);
  }

  // The shim's log entries whose action, target or method and path match.
  int Count(const std::string& method, const std::string& path_or_action) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    int n = 0;
    for (const Json::Value& e : log) {
      if (!method.empty() && e["method"].asString() != method) continue;
      if (e["action"].asString() == path_or_action || e["target"].asString() == path_or_action ||
          e["path"].asString() == path_or_action) {
        ++n;
      }
    }
    return n;
  }

  // The shim's log entries of 'method' on 'path' whose query holds 'query'.
  int CountQuery(const std::string& method, const std::string& path, const std::string& query) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    int n = 0;
    for (const Json::Value& e : log) {
      n += e["method"].asString() == method && e["path"].asString() == path &&
           e["query"].asString().find(query) != std::string::npos;
    }
    return n;
  }

  // A shim rule answering 'times' requests that match 'match' (a JSON object text).
  static std::string Rule(const std::string& match, int status, const std::string& body,
                          int times, const std::string& content_type = "text/xml") {
    Json::Value r;
    std::istringstream in(match);
    in >> r["match"];
    r["times"] = times;
    r["status"] = status;
    r["body"] = body;
    r["headers"]["Content-Type"] = content_type;
    Json::Value list(Json::arrayValue);
    list.append(r);
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    return Json::writeString(b, list);
  }

  static std::string S3Error(const std::string& code, const std::string& message) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Error><Code>" + code +
           "</Code><Message>" + message + "</Message></Error>";
  }
  static std::string IamError(const std::string& code, const std::string& message) {
    return "<ErrorResponse><Error><Type>Sender</Type><Code>" + code + "</Code><Message>" +
           message + "</Message></Error><RequestId>r</RequestId></ErrorResponse>";
  }
  static std::string Ec2Error(const std::string& code, const std::string& message) {
    return "<Response><Errors><Error><Code>" + code + "</Code><Message>" + message +
           "</Message></Error></Errors><RequestID>r</RequestID></Response>";
  }

  static tarvex::testing::MotoServer* server_;
  static std::string why_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  LogCapture logs_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

inline tarvex::testing::MotoServer* MotoOpTest::server_ = nullptr;
inline std::string MotoOpTest::why_;

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_MOTO_OP_TEST_H_
