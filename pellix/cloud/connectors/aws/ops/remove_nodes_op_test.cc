// Node removal against a local AWS with signature checks on: the edited
// template, the stack update and the refusals.

#include "pellix/cloud/connectors/aws/ops/remove_nodes_op.h"

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace fs = std::filesystem;
using base::ErrorProto;
using testing::ClusterTemplate;
using testing::FixtureVm;

std::vector<std::string> Refs(const Json::Value& t) {
  std::vector<std::string> refs;
  for (const Json::Value& r : t["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1]) {
    refs.push_back(r["Ref"].asString());
  }
  return refs;
}

class RemoveNodesTest : public testing::StackTestFixture {
 protected:
  void SetUp() override {
    StackTestFixture::SetUp();
    if (IsSkipped()) return;
    dir_ = fs::temp_directory_path() / ("remove_nodes_test." + std::to_string(getpid()));
    fs::create_directories(dir_);
    FLAGS_tarvex_aws_cloud_formation_templates_dir = dir_.string();
  }
  void TearDown() override {
    FLAGS_tarvex_aws_tool_allow_deleting_multiple_vms = false;
    StackTestFixture::TearDown();
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A stack named 'name' with the VMs c1VM1, c1VM2 and c1VM10 in 'vpc'
  // (10.N.0.0/16): addresses 10.N.0.11, .12 and .20.
  std::string MakeCluster(const std::string& name, int vpc, bool extra = true) {
    const std::string net = "10." + std::to_string(vpc) + ".0.";
    subnet_ = MakeNetwork(net + "0/16", net + "0/24").first;
    CreateStack(name, ClusterTemplate({{"c1VM1", net + "11"}, {"c1VM2", net + "12"},
                                       {"c1VM10", net + "20"}},
                                      subnet_, extra));
    return net;
  }

  std::pair<int32_t, std::string> Remove(const std::string& name, const std::string& ips) {
    info_.set_name(name);
    info_.set_physical_location(kRegion);
    info_.set_vm_ip_addresses(ips);
    RemoveNodesOp::Params p{Base(), &info_};
    return Run(std::make_shared<RemoveNodesOp>(std::move(p)));
  }

  fs::path dir_;
  std::string subnet_;
  CloudClusterInfo info_;
};

TEST_F(RemoveNodesTest, RemovesOneVMAndKeepsTheOneWithALongerName) {
  const std::string net = MakeCluster("rm-one", 21);
  auto [type, detail] = Remove("rm-one", net + "11");
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;

  const Json::Value t = StackTemplate("rm-one");
  EXPECT_EQ((std::vector<std::string>{"Bucket", "c1VM10", "c1VM10Eth0", "c1VM10HDD1", "c1VM2",
                                      "c1VM2Eth0", "c1VM2HDD1"}),
            t["Resources"].getMemberNames());
  // One reference per kept interface, in the order of the interfaces' names.
  EXPECT_EQ((std::vector<std::string>{"c1VM10", "c1VM2"}), Refs(t));
  EXPECT_EQ(":", t["Outputs"]["InstanceId"]["Value"]["Fn::Join"][0].asString());
  // The edited template stays in the templates directory.
  EXPECT_TRUE(fs::exists(dir_ / "rm-one_template.json"));

  auto states = StatesByAddress();
  EXPECT_EQ("terminated", states[net + "11"]);
  EXPECT_EQ("running", states[net + "12"]);
  EXPECT_EQ("running", states[net + "20"]);
  const std::vector<std::string> progress = Progress();
  const std::vector<std::string> want = {
      "Checking if a cluster with the given name exists.",
      "Deleting VMs from the template.",
      "Writing the updated template to file: " + (dir_ / "rm-one_template.json").string(),
      "Loading cloud formation template.",
      "Validating cloud formation template.",
      "Updating the stack using the template.",
  };
  ASSERT_GE(progress.size(), want.size() + 1);
  EXPECT_EQ(want, std::vector<std::string>(progress.begin(), progress.begin() + want.size()));
  EXPECT_EQ("Cloud formation stack: rm-one is updated", progress.back());
}

TEST_F(RemoveNodesTest, SeveralVMsWithTheFlagGoInOneUpdate) {
  const std::string net = MakeCluster("rm-two", 22);
  FLAGS_tarvex_aws_tool_allow_deleting_multiple_vms = true;
  auto [type, detail] = Remove("rm-two", net + "11, " + net + "20");
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;
  const Json::Value t = StackTemplate("rm-two");
  EXPECT_EQ((std::vector<std::string>{"Bucket", "c1VM2", "c1VM2Eth0", "c1VM2HDD1"}),
            t["Resources"].getMemberNames());
  EXPECT_EQ((std::vector<std::string>{"c1VM2"}), Refs(t));
  EXPECT_EQ(1, Count(Actions(), "UpdateStack"));
  auto states = StatesByAddress();
  EXPECT_EQ("terminated", states[net + "11"]);
  EXPECT_EQ("terminated", states[net + "20"]);
  EXPECT_EQ("running", states[net + "12"]);
}

// Each refusal leaves the stack as it was.
TEST_F(RemoveNodesTest, Refusals) {
  const std::string net = MakeCluster("rm-refuse", 23);
  const std::string validation_refused =
      R"([{"match": {"action": "ValidateTemplate"}, "status": 400, "body": "<ErrorResponse><Error><Type>Sender</Type><Code>ValidationError</Code><Message>Template format error</Message></Error><RequestId>r</RequestId></ErrorResponse>"}])";
  const std::string update_refused =
      R"([{"match": {"action": "UpdateStack"}, "status": 403, "body": "<ErrorResponse><Error><Type>Sender</Type><Code>AccessDenied</Code><Message>no updates for you</Message></Error><RequestId>r</RequestId></ErrorResponse>"}])";
  struct Case {
    std::string name;
    std::string stack;
    std::string ips;
    bool flag;
    std::string rules;
    int32_t type;
    std::string detail;
    std::string progress;  // a line the run must report, if any
  } cases[] = {
      {"two addresses without the flag", "rm-refuse", net + "11, " + net + "12", false, "",
       ErrorProto::kInvalidRequest,
       "Multiple VMs can't be deleted at the same time; set "
       "--tarvex_aws_tool_allow_deleting_multiple_vms to delete several in one run.",
       "Multiple VMs can't be deleted at the same time."},
      {"an address no VM has", "rm-refuse", net + "99", false, "", ErrorProto::kNonExistent,
       "No VM of the stack: rm-refuse has the IP address: " + net + "99",
       "No VM of the cluster has the IP address: " + net + "99"},
      {"one known and one unknown address", "rm-refuse", net + "11," + net + "98", true, "",
       ErrorProto::kNonExistent, "No VM of the stack: rm-refuse has the IP address: " + net + "98",
       ""},
      {"no address at all", "rm-refuse", " , ,", false, "", ErrorProto::kInvalidRequest,
       "Invalid ip addresses specified", ""},
      {"a missing stack", "rm-nothing", net + "11", false, "", ErrorProto::kNonExistent,
       "Stack: rm-nothing is not found", ""},
      {"a template the service refuses", "rm-refuse", net + "11", false, validation_refused,
       ErrorProto::kInvalidRequest, "Template format error", ""},
      {"an update the service refuses", "rm-refuse", net + "11", false, update_refused,
       ErrorProto::kPermissionDenied, "no updates for you", ""},
  };
  const Json::Value before = StackTemplate("rm-refuse");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (!c.rules.empty()) { ASSERT_TRUE(server_->AddRules(c.rules)); }
    FLAGS_tarvex_aws_tool_allow_deleting_multiple_vms = c.flag;
    progress_.clear();
    logs_.Clear();
    auto [type, detail] = Remove(c.stack, c.ips);
    EXPECT_EQ(c.type, type) << detail;
    EXPECT_EQ(c.detail, detail);
    if (!c.progress.empty()) { EXPECT_EQ(1, Count(Progress(), c.progress)); }
    EXPECT_NE(std::string::npos, logs_.text().find(c.detail)) << logs_.text();
    ASSERT_TRUE(server_->ClearRules());
    EXPECT_EQ(before, StackTemplate("rm-refuse"));
  }
  EXPECT_EQ("running", StatesByAddress()[net + "11"]);
}

// The last VM stays, with or without other resources in the stack, and the
// refusal is a failure.
TEST_F(RemoveNodesTest, LastVMStays) {
  const std::string net = "10.24.0.";
  const std::string subnet = MakeNetwork(net + "0/16", net + "0/24").first;
  for (bool extra : {false, true}) {
    SCOPED_TRACE(extra ? "with a bucket" : "VMs only");
    const std::string stack = extra ? "rm-last-extra" : "rm-last";
    const std::string ip = net + (extra ? "12" : "11");
    CreateStack(stack, ClusterTemplate({{"c1VM1", ip}}, subnet, extra));
    progress_.clear();
    auto [type, detail] = Remove(stack, ip);
    EXPECT_EQ(ErrorProto::kInvalidRequest, type) << detail;
    EXPECT_EQ("Deleting all the VMs is not supported. Try cluster destroy.", detail);
    EXPECT_EQ(1, Count(Progress(), "Deleting all the VMs is not supported. Try cluster destroy."));
    EXPECT_EQ(0, Count(Actions(), "UpdateStack"));
    EXPECT_EQ("running", StatesByAddress()[ip]);
  }
}

// A cluster name with "Eth" in it: the VM is found by its own interface and
// only its own resources go.
TEST_F(RemoveNodesTest, PrefixWithEthRemovesOnlyTheNamedVM) {
  const std::string net = "10.25.0.";
  const std::string subnet = MakeNetwork(net + "0/16", net + "0/24").first;
  CreateStack("rm-eth", ClusterTemplate({{"myEthVM1", net + "11"}, {"myEthVM2", net + "12"},
                                         {"myEthVM3", net + "13"}},
                                        subnet, true));
  auto [type, detail] = Remove("rm-eth", net + "12");
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;
  const Json::Value t = StackTemplate("rm-eth");
  EXPECT_EQ((std::vector<std::string>{"Bucket", "myEthVM1", "myEthVM1Eth0", "myEthVM1HDD1",
                                      "myEthVM3", "myEthVM3Eth0", "myEthVM3HDD1"}),
            t["Resources"].getMemberNames());
  EXPECT_EQ((std::vector<std::string>{"myEthVM1", "myEthVM3"}), Refs(t));
  auto states = StatesByAddress();
  EXPECT_EQ("running", states[net + "11"]);
  EXPECT_EQ("terminated", states[net + "12"]);
  EXPECT_EQ("running", states[net + "13"]);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
