// The host's own instance: a loopback stand-in of the instance metadata
// service, and the instance listing against a local AWS.

#include "pellix/cloud/connectors/aws/ops/fetch_cluster_instance_op.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "pellix/cloud/connectors/aws/ops/ec2_test_fixture.h"

DECLARE_int64(pellix_aws_connector_min_curl_delay_ms);
DECLARE_int64(pellix_aws_connector_max_curl_delay_ms);

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

// Answers GETs from a table of path to (status, body); records the paths asked.
class MetadataStandIn {
 public:
  MetadataStandIn() {
    server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> l(mu_);
      asked_.push_back(req.path);
      auto it = answers_.find(req.path);
      if (it == answers_.end()) {
        res.status = 404;
        return;
      }
      res.status = it->second.first;
      res.set_content(it->second.second, "text/plain");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] {
      server_.listen_after_bind();
      ended_ = true;
    });
  }
  ~MetadataStandIn() {
    // A stop before the accept loop has started is lost: wait for the loop.
    while (!server_.is_running() && !ended_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server_.stop();
    thread_.join();
  }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  void Set(std::map<std::string, std::pair<int, std::string>> answers) {
    std::lock_guard<std::mutex> l(mu_);
    answers_ = std::move(answers);
    asked_.clear();
  }
  std::vector<std::string> asked() {
    std::lock_guard<std::mutex> l(mu_);
    return asked_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> ended_{false};
  std::mutex mu_;
  std::map<std::string, std::pair<int, std::string>> answers_;
  std::vector<std::string> asked_;
};

constexpr char kDocument[] = "/latest/dynamic/instance-identity/document";
constexpr char kIdPath[] = "/latest/meta-data/instance-id";
constexpr char kZonePath[] = "/latest/meta-data/placement/availability-zone";

class FetchClusterInstanceOpTest : public Ec2OpsTest {
 protected:
  void SetUp() override {
    Ec2OpsTest::SetUp();
    if (IsSkipped()) return;
    FLAGS_pellix_cloud_aws_instance_metadata_base_url = metadata_.base();
    FLAGS_pellix_aws_connector_min_curl_delay_ms = 1;
    FLAGS_pellix_aws_connector_max_curl_delay_ms = 1;
  }
  void TearDown() override {
    FLAGS_pellix_cloud_aws_instance_metadata_base_url = "http://169.254.169.254";
    FLAGS_pellix_cloud_aws_default_cluster_region = "";
    Ec2OpsTest::TearDown();
  }
  static std::string Document(const std::string& id, const std::string& region) {
    std::string doc = "{\"version\": \"2017-09-30\", \"instanceType\": \"t3.micro\"";
    if (!id.empty()) doc += ", \"instanceId\": \"" + id + "\"";
    if (!region.empty()) doc += ", \"region\": \"" + region + "\"";
    return doc + ", \"accountId\": \"123456789012\", \"unknownField\": 1}";
  }

  MetadataStandIn metadata_;
};

TEST_F(FetchClusterInstanceOpTest, FindsItsInstance) {
  const std::string id = Launch("self", 10);
  using Answers = std::map<std::string, std::pair<int, std::string>>;
  struct Case {
    std::string name;
    Answers answers;
    std::string default_region;
    std::function<void()> rules;
    int32_t type;
    std::string detail;
    std::vector<std::string> asked;
  } cases[] = {
      {"document names both", {{kDocument, {200, Document(id, kRegion)}}}, "", nullptr,
       ErrorProto::kNoError, "", {kDocument}},
      {"region from the zone",
       {{kDocument, {200, Document(id, "")}}, {kZonePath, {200, "us-east-1b"}}}, "", nullptr,
       ErrorProto::kNoError, "", {kDocument, kZonePath}},
      {"id asked separately",
       {{kDocument, {200, Document("", kRegion)}}, {kIdPath, {200, id}}}, "", nullptr,
       ErrorProto::kNoError, "", {kDocument, kIdPath}},
      // The setting wins over the document: the instance is looked for elsewhere.
      {"region setting wins", {{kDocument, {200, Document(id, kRegion)}}}, "eu-west-1", nullptr,
       ErrorProto::kNonExistent, "Failed to get the instance info with error : kNonExistent",
       {kDocument}},
      {"zone of one letter", {{kDocument, {200, Document(id, "")}}, {kZonePath, {200, "a"}}}, "",
       nullptr, ErrorProto::kInvalidRequest, "Could not find the region of QB.",
       {kDocument, kZonePath}},
      {"document not JSON", {{kDocument, {200, "<html>not json</html>"}}}, "", nullptr,
       ErrorProto::kCloudInternalError, "Unable to parse the response.", {kDocument}},
      {"empty document", {{kDocument, {200, ""}}}, "", nullptr, ErrorProto::kInvalidRequest,
       "Got no response for a request.", {kDocument}},
      {"document refused", {{kDocument, {403, "denied"}}}, "", nullptr,
       ErrorProto::kPermissionDenied, "Unable to complete the task. RPC status: 403", {kDocument}},
      {"listing fails", {{kDocument, {200, Document(id, kRegion)}}}, "",
       [this] { FailAction("DescribeInstances", 403, "UnauthorizedOperation", "no"); },
       ErrorProto::kPermissionDenied,
       "Failed to get the instance info with error : kPermissionDenied", {kDocument}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (c.rules) c.rules();
    metadata_.Set(c.answers);
    FLAGS_pellix_cloud_aws_default_cluster_region = c.default_region;
    ClearProgress();
    records::FetchClusterInstanceParams p;
    p.base = Base();
    p.result = std::make_shared<records::Instance>();
    p.result->instance_name = "untouched";
    auto result = p.result;
    auto r = Run(std::make_shared<FetchClusterInstanceOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.detail, r.second.substr(0, c.detail.size())) << r.second;
    if (c.detail.empty()) { EXPECT_EQ("", r.second); }
    EXPECT_EQ(c.asked, metadata_.asked());
    if (c.type == ErrorProto::kNoError) {
      EXPECT_EQ(id, result->instance_id);
      EXPECT_EQ("self", result->instance_name);
      EXPECT_EQ(18LL << 30, result->size_in_bytes);
      std::vector<std::string> fetched;
      for (const auto& text : Progress()) {
        if (text.rfind("Fetched", 0) == 0) fetched.push_back(text);
      }
      EXPECT_EQ((std::vector<std::string>{"Fetched instance id: " + id,
                                          std::string("Fetched region: ") + kRegion}),
                fetched);
    } else {
      EXPECT_EQ("untouched", result->instance_name);
    }
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
