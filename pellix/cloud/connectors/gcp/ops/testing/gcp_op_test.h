// Set-up shared by the GCP operation tests: the cloud REST fake with the
// Google API hosts pointed at it, a service-account key made by the openssl
// tool, contexts on a virtual-time runner, and a driver that runs an
// operation to its end.
#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_TESTING_GCP_OP_TEST_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_TESTING_GCP_OP_TEST_H_

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "open_util/misc/base_op.h"
#include "open_util/misc/testing/fake_runner.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/cloud_rest/cloud_rest_fake.h"
#include "testing/cloud_rest/compute_fake.h"
#include "util/base/json_data.h"

namespace tarvex::pellix::cloud::gcp {

// A request or answer body as JSON; a body that does not parse fails the test.
inline Json::Value Parse(const std::string& text) {
  tarvex::JsonData data(text);
  EXPECT_TRUE(data.valid()) << text;
  return data.value();
}

// An operation made by a table row, and its result as text.
struct MadeOp {
  std::shared_ptr<misc::BaseOp> op;
  std::function<std::string()> result;
};

class GcpOpTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { StartFake(false); }
  // The fake checks every request against the published API descriptions;
  // with 'compute' its Compute model serves what no script answers.
  static void StartFake(bool compute) {
    fake_ = (compute ? tarvex::testing::StartComputeFake(why_)
                     : tarvex::testing::StartGcpCheckFake(why_))
                .release();
    if (!fake_) return;
    FLAGS_pellix_cloud_gcp_compute_host = fake_->host();
    FLAGS_pellix_cloud_gcp_token_host = fake_->host();
    FLAGS_pellix_cloud_gcp_storage_host = fake_->host();
    FLAGS_pellix_cloud_gcp_scope_host = "scopes.example";
    FLAGS_pellix_cloud_gcp_resource_manager_host = fake_->host();
    FLAGS_pellix_cloud_gcp_serverless_vpc_host = fake_->host();
    FLAGS_pellix_cloud_gcp_cloud_functions_host = fake_->host();
    FLAGS_pellix_cloud_gcp_trusted_ca_file = fake_->ca_file();
    keys_ = new tarvex::testing::ScopedTempDir("gcp_op_test");
    const std::string d = keys_->path();
    if (std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " + d +
                     "/key.pem 2>/dev/null && openssl pkey -in " + d + "/key.pem -pubout -out " + d +
                     "/pub.pem")
                        .c_str()) != 0) {
      delete fake_;
      fake_ = nullptr;
      *why_ = "openssl could not make a key";
      return;
    }
    std::ifstream in(d + "/key.pem");
    std::stringstream ss;
    ss << in.rdbuf();
    *private_key_ = ss.str();
  }
  static void TearDownTestSuite() {
    delete fake_;
    fake_ = nullptr;
    delete keys_;
    keys_ = nullptr;
  }
  void SetUp() override {
    if (!fake_) GTEST_SKIP() << "GCP fake unavailable: " << *why_;
    ASSERT_TRUE(fake_->Reset());
    runner_ = std::make_shared<misc::testing::FakeRunner>();
    op_context_ = connectors::MakeVirtualTimeOpContext(runner_, "gcp_test");
  }

  static GcpCredentials Credentials() {
    GcpCredentials c;
    c.set_project_id("proj-1");
    c.set_client_email_address("svc@proj-1.iam.example");
    c.set_encrypted_client_private_key(*private_key_);
    return c;
  }
  std::shared_ptr<GcpConnectorContext> MakeContext(const GcpCredentials& c = Credentials()) {
    return std::make_shared<GcpConnectorContext>("gcp", -1, 0, runner_,
                                                 std::make_shared<const GcpCredentials>(c), "", 0,
                                                 "", "");
  }
  int64_t NowSecs() const { return runner_->now_usecs() / 1000000; }

  // A cluster "c1" of node VMs in zone us-east1-b of proj-1: machine type,
  // image, network and subnetwork set, one HDD per VM.
  static CloudClusterInfo NodeCluster() {
    CloudClusterInfo c;
    c.set_name("c1");
    auto* g = c.mutable_provider_cluster_info()->mutable_gcp_cluster_info();
    g->set_machine_type("n2-standard-8");
    g->set_src_image_name("node-img");
    g->set_vpc_network_name("net1");
    g->set_vpc_subnetwork_name("sub1");
    g->set_region("us-east1");
    g->set_availability_zone("us-east1-b");
    g->set_num_hdds_per_vm(1);
    return c;
  }
  // Compute-mode fake: stores instances (name -> status, which stays as
  // given until a start or stop) in a zone collection such as
  // "/compute/v1/projects/proj-1/zones/us-east1-b", and reads them back.
  using NamedStatuses = std::vector<std::pair<std::string, std::string>>;  // stored in this order
  static void PutInstances(const std::string& zone, const NamedStatuses& vms) {
    for (const auto& [name, status] : vms) {
      Json::Value vm;
      vm["name"] = name;
      vm["status"] = status;
      ASSERT_TRUE(tarvex::testing::ComputePut(fake_, zone + "/instances", vm));
    }
  }
  static std::map<std::string, std::string> InstanceStatuses(const std::string& zone) {
    std::map<std::string, std::string> out;
    const Json::Value dump = tarvex::testing::ComputeDump(fake_);
    for (const auto& vm : dump[zone + "/instances"]) out[vm["name"].asString()] = vm["status"].asString();
    return out;
  }
  static std::string PublicKeyFile() { return keys_->Path("pub.pem"); }

  // An argument record on this test's contexts; its reports go to 'reports'
  // (dropped when null), its connector context holds 'token' when given.
  template <typename P>
  P OnTestContexts(std::vector<std::string>* reports, const std::string& token = "") {
    P p;
    p.op_context = op_context_;
    auto context = MakeContext();
    if (!token.empty()) context->set_access_token(token);
    p.connector_context = context;
    p.progress_reporter = [reports](const std::string& t) {
      if (reports) reports->push_back(t);
    };
    return p;
  }
  // Answers (status, body) for requests with 'method' and 'path', in order;
  // with 'repeat_last' the last one stays.
  static bool ScriptAnswers(const std::string& method, const std::string& path,
                            const std::vector<std::pair<int, std::string>>& answers,
                            bool repeat_last = false) {
    Json::Value list(Json::arrayValue);
    for (const auto& [status, body] : answers) {
      list.append(tarvex::testing::CloudRestFake::Answer(status, body));
    }
    if (repeat_last && !list.empty()) list[list.size() - 1]["repeat"] = true;
    return fake_->Script(method, path, list);
  }

  // The same for answers that do not fit the API's description on purpose
  // (bodies that do not parse or decode): the fake sends them unchecked.
  static bool ScriptMisfitAnswers(const std::string& method, const std::string& path,
                                  const std::vector<std::pair<int, std::string>>& answers,
                                  bool repeat_last = false) {
    Json::Value list(Json::arrayValue);
    Json::Value headers(Json::objectValue);
    headers["X-Fake-Unchecked"] = "1";
    for (const auto& [status, body] : answers) {
      list.append(tarvex::testing::CloudRestFake::Answer(status, body, headers));
    }
    if (repeat_last && !list.empty()) list[list.size() - 1]["repeat"] = true;
    return fake_->Script(method, path, list);
  }

  // Starts 'op' and runs the virtual-time runner until its done callback ran.
  bool RunToEnd(const std::shared_ptr<misc::BaseOp>& op) {
    return connectors::RunOpToEndInVirtualTime(op, runner_.get());
  }

  static tarvex::testing::CloudRestFake* fake_;
  static tarvex::testing::ScopedTempDir* keys_;
  static std::string* private_key_;
  static std::string* why_;
  std::shared_ptr<misc::testing::FakeRunner> runner_;
  misc::BaseOp::Context::PtrConst op_context_;
};

inline tarvex::testing::CloudRestFake* GcpOpTest::fake_ = nullptr;
inline tarvex::testing::ScopedTempDir* GcpOpTest::keys_ = nullptr;
inline std::string* GcpOpTest::private_key_ = new std::string;
inline std::string* GcpOpTest::why_ = new std::string;

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_TESTING_GCP_OP_TEST_H_
