// Set-up shared by the AWS operation tests: the local AWS and the contexts
// an operation runs with.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_OP_TEST_SETUP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_OP_TEST_SETUP_H_

#include <glog/logging.h>
#include <stdlib.h>

#include <memory>
#include <mutex>
#include <string>

#include "open_util/misc/base_op.h"
#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "testing/aws/moto_fixture.h"

namespace tarvex::pellix::cloud::aws {

// Starts the local AWS and points the SDK at it; null with *why set when it
// cannot start.
inline tarvex::testing::MotoServer* StartMotoServer(std::string* why) {
  tarvex::testing::MotoServer* server = tarvex::testing::MotoServer::Start(why).release();
  if (server) setenv("AWS_ENDPOINT_URL", server->info().endpoint.c_str(), 1);
  return server;
}

// The shared drivers, by their AWS names.
using connectors::MakeOpContext;
using connectors::RunOpToEnd;
using connectors::TestEventDriver;

// A connector context with these keys (none when 'key' is empty) and role.
inline std::shared_ptr<AwsConnectorContext> MakeKeyContext(const std::string& key,
                                                           const std::string& secret,
                                                           const std::string& role_arn = "") {
  AwsCredentials creds;
  if (!key.empty()) {
    creds.set_access_key_id(key);
    creds.set_secret_access_key(secret);
  }
  if (!role_arn.empty()) creds.set_iam_role_arn(role_arn);
  return std::make_shared<AwsConnectorContext>(
      "", -1, 0, nullptr, std::make_shared<AwsCredentials>(creds), "", -1, "", "", false, false);
}

// The text of every log line, one a line, while it is registered.
class LogText : public google::LogSink {
 public:
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&,
            const char* message, size_t len) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_OP_TEST_SETUP_H_
