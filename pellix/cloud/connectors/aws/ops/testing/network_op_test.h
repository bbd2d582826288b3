// A test base for the EC2 network operations: the local AWS behind its shim,
// the connector facade, the shim's request bodies and awscli read-backs.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_NETWORK_OP_TEST_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_NETWORK_OP_TEST_H_

#include <json/json.h>
#include <stdio.h>

#include <chrono>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/aws_connector.h"
#include "pellix/cloud/connectors/aws/ops/testing/moto_op_test.h"

namespace tarvex::pellix::cloud::aws {

class NetworkOpTest : public MotoOpTest {
 protected:
  static constexpr const char* kRegion = "us-east-1";

  void SetUp() override {
    MotoOpTest::SetUp();
    connector_ = std::make_unique<AwsConnector>();
  }
  void TearDown() override {
    connector_.reset();
    MotoOpTest::TearDown();
  }

  // Runs one facade call and waits for its done callback.
  base::Error Call(const std::function<void(AwsConnector::DoneCb)>& start) {
    auto done = std::make_shared<std::promise<base::Error>>();
    auto result = done->get_future();
    start([done](base::Error e) { done->set_value(std::move(e)); });
    if (result.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 60 s";
      return base::Error(base::ErrorProto::kTimeout, "no answer");
    }
    return result.get();
  }

  records::AWSBaseParams NetBase() {
    records::AWSBaseParams base = Base();
    return base;
  }

  // The form bodies of the requests the shim saw for 'action', in order.
  std::vector<std::string> Bodies(const std::string& action) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::string> out;
    for (const Json::Value& e : log) {
      if (e["action"].asString() == action) out.push_back(e["body"].asString());
    }
    return out;
  }
  std::string LastBody(const std::string& action) {
    auto all = Bodies(action);
    return all.empty() ? "" : all.back();
  }
  // Whether the form body holds the field "name=value" ('value' URL-encoded).
  static bool Has(const std::string& body, const std::string& field) {
    return ("&" + body + "&").find("&" + field + "&") != std::string::npos;
  }
  // Whether the form body names the field at all.
  static bool Names(const std::string& body, const std::string& name) {
    return ("&" + body).find("&" + name + "=") != std::string::npos;
  }

  // awscli's answer, as JSON, to "aws ec2 <args>" against moto itself.
  static Json::Value Aws(const std::string& args) {
    const std::string cmd = "AWS_ACCESS_KEY_ID='" + server_->info().access_key +
                            "' AWS_SECRET_ACCESS_KEY='" + server_->info().secret_key +
                            "' AWS_DEFAULT_REGION=us-east-1 aws --endpoint-url '" +
                            server_->info().moto + "' --output json ec2 " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
    const int rc = p ? pclose(p) : -1;
    EXPECT_EQ(0, rc) << cmd << ": " << out;
    Json::Value v;
    if (out.find_first_not_of(" \n") == std::string::npos) return v;  // no answer body
    std::istringstream in(out);
    in >> v;
    return v;
  }

  static std::vector<records::TagSpecification> Tags(const std::string& record_type,
                                                     const std::string& name) {
    records::TagSpecification call_spec;
    call_spec.resource_type = record_type;
    call_spec.tags = {{"Name", name}, {"team", "net"}};
    return {call_spec};
  }

  bool Fail(const std::string& action, int status, const std::string& code,
            const std::string& message, int times) {
    return server_->AddRules(
        Rule("{\"action\": \"" + action + "\"}", status, Ec2Error(code, message), times));
  }

  std::unique_ptr<AwsConnector> connector_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TESTING_NETWORK_OP_TEST_H_
