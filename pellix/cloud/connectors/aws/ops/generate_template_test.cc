// Cluster and VM template generation: resource layout, numbering, refusals,
// and golden templates that pass cfn-lint.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/reader.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <string>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/connectors/aws/ops/generate_cluster_template_op.h"
#include "pellix/cloud/connectors/aws/ops/generate_vm_template_op.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace fs = std::filesystem;
using base::ErrorProto;

// Set by the build to the source directory, not a copied data directory, so golden files can be
// rewritten in place and the templates directory is found beside it under the same parent.
const fs::path kHere = TARVEX_AWS_OPS_SOURCE_DIR;

// A file that cannot be opened yields an empty string instead of an error, so a missing golden
// file shows up in CheckGolden as a mismatch against empty text.
std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so fit
// only void functions. After a failed read the test goes on with whatever v holds.
Json::Value ParseFile(const fs::path& path) {
  Json::Value v;
  EXPECT_TRUE(JsonUtil::ReadFile(path.string(), &v)) << path;
  return v;
}

// The role name carries the creation time; golden files hold time 0.
std::string WithoutRoleTime(const std::string& text) {
  // Replaces each occurrence, so the role's own key and the Ref entries that point to it stay
  // consistent: SSMRole1700000000000 becomes SSMRole0 in both places.
  return std::regex_replace(text, std::regex("SSMRole[0-9]+"), "SSMRole0");
}

// Baseline that passes each disk check of the VM operation: gp2 without provisioned iops, an SSD
// of 1638 GB below the 2048 GB HDDs, and three HDDs. Tests change single fields from here. Tags,
// permission boundary and deletion protection stay unset, and addresses is comma-separated text
// that must hold as many addresses as num_vms for the cluster operation to succeed.
CloudClusterInfo Cluster(int num_vms, const std::string& addresses) {
  CloudClusterInfo info;
  info.set_name("tv1");
  info.set_physical_location("us-east-1");
  info.set_num_vms(num_vms);
  info.set_vm_ip_addresses(addresses);
  auto* aws = info.mutable_provider_cluster_info()->mutable_aws_cluster_info();
  aws->set_instance_type("m5.4xlarge");
  aws->set_ami_id("ami-0123456789abcdef0");
  aws->set_availability_zone("us-east-1a");
  aws->set_vpn_subnet_id("subnet-0123456789abcdef0");
  aws->set_security_group_id("sg-0123456789abcdef0");
  aws->set_ssd_type("gp2");
  aws->set_ssd_capacity_gb(1638);
  aws->set_hdd_capacity_gb(2048);
  aws->set_num_hdds_per_vm(3);
  aws->set_vm_prefix("tv1");
  return info;
}

// Runs the operations on a real event driver and reads their results back. Each test gets its own
// directory and contexts, while the driver is shared by the whole process. Tests may change the
// gflags, which are process-wide, so SetUp and TearDown put back the ones used here.
class GenerateTemplateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id plus test name keeps parallel runs of this binary, and tests within one run, from
    // seeing each other's tv1_template.json.
    dir_ = fs::temp_directory_path() / ("gen_template_test." + std::to_string(getpid()) + "." +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    // Set again before each test, so a test that points the flag elsewhere cannot affect the next
    // one.
    FLAGS_tarvex_aws_src_cloud_formation_template_file_path =
        (kHere.parent_path() / "templates" / "cf_template.json").string();
    // Kept for the whole run: finished operations may drop the last reference to
    // their runner on a worker thread, where the driver must not be destroyed.
    static auto* const driver = new std::shared_ptr<thread::EventDriver>(
        std::make_shared<thread::EventDriver>(1, "template_test"));
    ed_ = *driver;
    auto component = ed_->CreateComponent(1, false, "ops");
    auto ctx = std::make_shared<misc::BaseOp::Context>();
    ctx->closure_runner = thread::EventDriver::EncapsulateComponent(ed_, component, true);
    ctx->mem_tracer_component = "template_test";
    op_context_ = ctx;
    AwsCredentials creds;
    creds.set_access_key_id("AKIDTEMPLATETEST");
    creds.set_secret_access_key("unused");
    connector_context_ = std::make_shared<AwsConnectorContext>(
        "", -1, 0, nullptr, std::make_shared<AwsCredentials>(creds), "", -1, "", "", false,
        false);
  }
  // Contexts are dropped before the directory is removed. The two flag values are written out as
  // literals; the root volume type must stay equal to its default in the DEFINE, or later tests
  // would run with a different setting than the first.
  void TearDown() override {
    op_context_.reset();
    ed_.reset();
    fs::remove_all(dir_);
    FLAGS_tarvex_aws_root_volume_type = "io1";
    FLAGS_tarvex_aws_skip_external_target_registration = false;
  }

  // The progress callback captures the fixture, so an operation must not report progress after the
  // test object is gone. Texts from several runs in one test pile up in progress_.
  AwsConnectorBaseOp::BaseParams Base() {
    return {op_context_, connector_context_,
            [this](const std::string& text) { progress_.push_back(text); }};
  }

  // Starts the operation on the runner and blocks until its done callback fires, which makes the
  // asynchronous operations usable as plain calls. The queued closure holds a reference to the
  // operation, and the promise is shared, so both remain valid even if the wait gives up first.
  int32_t Run(std::shared_ptr<misc::BaseOp> op) {
    auto done = std::make_shared<std::promise<void>>();
    auto ended = done->get_future();
    op_context_->closure_runner->Add([op, done] { op->Start([done] { done->set_value(); }); });
    // The time limit turns an operation that never finishes into a test failure instead of a hang.
    // The error is still returned afterwards.
    EXPECT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(20)));
    return op->error();
  }

  // Runs the cluster template op; the written document (null on failure).
  Json::Value Generate(const CloudClusterInfo& info, bool profile, int32_t* error,
                       std::shared_ptr<const Json::Value> stack = nullptr) {
    // Params keeps only a pointer to info. That is enough here because Run waits for the operation
    // before Generate returns.
    GenerateClusterTemplateOp::Params p;
    p.base = Base();
    p.cloud_cluster_info = &info;
    p.cf_template_file_path = (dir_ / "tv1_template.json").string();
    p.stack_template = std::move(stack);
    p.add_instance_profile = profile;
    *error = Run(std::make_shared<GenerateClusterTemplateOp>(std::move(p)));
    // A refused operation writes no file, so parsing is skipped; otherwise ParseFile would add a
    // second, misleading failure to tests that expect the refusal.
    if (*error != ErrorProto::kNoError) return Json::Value();
    return ParseFile(dir_ / "tv1_template.json");
  }

  // Name and address are fixed here, so num_vms and the address list inside info play no part in
  // the result. The operation is kept in a local variable because its resource map is read after
  // the run.
  GenerateVMTemplateOp::ResourceMap GenerateVM(const CloudClusterInfo& info, int32_t* error) {
    GenerateVMTemplateOp::Params p;
    p.base = Base();
    p.cloud_cluster_info = &info;
    p.vm_name = "PVM2";
    p.ip_address = "10.0.0.5";
    auto op = std::make_shared<GenerateVMTemplateOp>(std::move(p));
    *error = Run(op);
    return op->resource_map();
  }

  // Compares with a golden file (rewritten when TARVEX_UPDATE_GOLDEN is set).
  void CheckGolden(const std::string& golden_name) {
    const std::string got = WithoutRoleTime(ReadText(dir_ / "tv1_template.json"));
    const fs::path golden = kHere / "testdata" / golden_name;
    // The temporary stream is closed at the end of this statement, so the comparison below reads
    // the finished file. In update mode the check therefore compares the new text with itself and
    // passes.
    if (getenv("TARVEX_UPDATE_GOLDEN")) std::ofstream(golden) << got;
    EXPECT_EQ(ReadText(golden), got) << golden;
  }

  fs::path dir_;
  std::shared_ptr<thread::EventDriver> ed_;
  misc::BaseOp::Context::PtrConst op_context_;
  std::shared_ptr<AwsConnectorContext> connector_context_;
  // Filled from the operation's progress callback; tests read it only after Run has returned.
  std::vector<std::string> progress_;
};

// Covers a new cluster without tags or a profile, including how the address list is split.
TEST_F(GenerateTemplateTest, LargeClusterGolden) {
  int32_t error = -1;
  Json::Value doc = Generate(Cluster(3, "10.0.0.11, 10.0.0.12,,10.0.0.13"), false, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  EXPECT_FALSE(doc["Resources"].isMember("InstanceProfile"));
  EXPECT_FALSE(doc["Resources"].isMember("RequiredTagsLaunchTemplate"));
  EXPECT_EQ("10.0.0.13", doc["Resources"]["tv1VM3Eth0"]["Properties"]["PrivateIpAddresses"][0]
                                                                        ["PrivateIpAddress"]
                                                                            .asString());
  // The exact list fixes the order too: the VMs are generated one after another by number, and the
  // file is written once, after the last of them.
  EXPECT_EQ((std::vector<std::string>{"Generating template for VM: tv1VM1",
                                      "Generating template for VM: tv1VM2",
                                      "Generating template for VM: tv1VM3",
                                      "Writing the generated template to file: " +
                                          (dir_ / "tv1_template.json").string()}),
            progress_);
  CheckGolden("large_cluster_template.json");
}

// Switches on the optional parts together: io1 SSDs, tags, which bring in the launch template, a
// permission boundary and deletion protection.
TEST_F(GenerateTemplateTest, XLargeClusterWithTagsAndBoundaryGolden) {
  CloudClusterInfo info = Cluster(2, "10.0.0.11,10.0.0.12");
  auto* aws = info.mutable_provider_cluster_info()->mutable_aws_cluster_info();
  aws->set_ssd_type("io1");
  // Required as soon as the type is io1; without it the VM operation refuses the cluster.
  aws->set_provisioned_iops(3000);
  aws->set_iam_resources_prefix("tv1");
  aws->set_permission_boundary_arn("arn:aws:iam::123456789012:policy/boundary");
  aws->set_deletion_protection(true);
  for (auto [k, v] : {std::pair{"team", "storage"}, std::pair{"cost", "42"}}) {
    auto* t = aws->add_tags();
    t->set_key(k);
    t->set_value(v);
  }
  int32_t error = -1;
  Json::Value doc = Generate(info, true, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  const Json::Value& vm = doc["Resources"]["tv1VM2"]["Properties"];
  EXPECT_EQ("InstanceProfile", vm["IamInstanceProfile"]["Ref"].asString());
  // A launch template that the stack itself creates starts at version 1, so the instance can name
  // that number directly.
  EXPECT_EQ(1, vm["LaunchTemplate"]["Version"].asInt());
  // Text, because AddVolume formats the number as a string, whereas the root volume's Iops is
  // written as an integer.
  EXPECT_EQ("3000", doc["Resources"]["tv1VM1SSD1"]["Properties"]["Iops"].asString());
  CheckGolden("xlarge_cluster_template.json");
}

// Lints the stored golden files, not fresh output. The golden tests above tie the generated text
// to these files, so the two together cover what the operation writes. Needs no fixture, and is
// skipped where the tool is absent.
TEST(GoldenTemplateTest, PassesCfnLint) {
  if (std::system("command -v cfn-lint >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "cfn-lint is not installed";
  }
  // The zone is the cluster's own setting, so the hard-coded-zone warning
  // does not apply.
  std::string cmd = "cfn-lint --regions us-east-1 --ignore-checks W3010 --";
  // The bare -- before the paths ends the options, so file names are not taken as further check
  // ids. The quotes keep a source path with spaces in one piece.
  for (const char* name : {"large_cluster_template.json", "xlarge_cluster_template.json"}) {
    cmd += " '" + (kHere / "testdata" / name).string() + "'";
  }
  FILE* pipe = popen((cmd + " 2>&1").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string out;
  char buf[512];
  while (fgets(buf, sizeof(buf), pipe)) out += buf;
  // pclose returns the command's wait status, which is 0 only on a normal exit with code 0. The
  // output is read to its end first, so the linter can finish writing and its messages appear in
  // the failure text.
  EXPECT_EQ(0, pclose(pipe)) << out;
}

TEST_F(GenerateTemplateTest, RoleNameCarriesTimeAndSkipFlagDropsProfile) {
  int32_t error = -1;
  Json::Value doc = Generate(Cluster(1, "10.0.0.11"), true, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  // The role name changes from run to run, so it is looked up through the profile's Ref instead of
  // being spelled out.
  const std::string role = doc["Resources"]["InstanceProfile"]["Properties"]["Roles"][0]["Ref"]
                               .asString();
  EXPECT_TRUE(std::regex_match(role, std::regex("SSMRole[0-9]{13}"))) << role;
  EXPECT_FALSE(doc["Resources"][role]["Properties"].isMember("PermissionsBoundary"));

  // The flag wins over the request: the profile argument stays true below, yet neither role nor
  // profile may appear.
  FLAGS_tarvex_aws_skip_external_target_registration = true;
  doc = Generate(Cluster(1, "10.0.0.11"), true, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  // One SSD, three HDDs, one network interface and the instance make 1 + 3 + 1 + 1 = 6.
  EXPECT_EQ(3u + 3, doc["Resources"].size());  // the VM's resources only
  EXPECT_FALSE(doc["Resources"]["tv1VM1"]["Properties"].isMember("IamInstanceProfile"));
}

// Expands a stack that already has instances 1, 2 and 5. New numbers continue after the largest,
// giving 6 and 7, and the gap at 3 and 4 is not filled.
TEST_F(GenerateTemplateTest, ExpansionNumbersAfterLargestAndKeepsOutput) {
  Json::Value stack;
  Json::Reader().parse(R"({"Resources": {
      "PVM1": {"Type": "AWS::EC2::Instance"}, "PVM2": {"Type": "AWS::EC2::Instance"},
      "PVM5": {"Type": "AWS::EC2::Instance"}, "PVM5Eth0": {}, "PVM3SSD1": {}, "PVM3HDD2": {},
      "InstanceProfile": {}, "Bucket": {}}})",
                       stack);
  CloudClusterInfo info = Cluster(2, "10.0.0.20,10.0.0.21");
  // VM names are the prefix, then "VM" and the number, so "P" makes the new names line up with the
  // PVM entries of the stack.
  info.mutable_provider_cluster_info()->mutable_aws_cluster_info()->set_vm_prefix("P");
  int32_t error = -1;
  // Passes a copy, which leaves stack free to be extended for the second run below.
  Json::Value doc = Generate(info, false, &error, std::make_shared<Json::Value>(stack));
  ASSERT_EQ(ErrorProto::kNoError, error);
  EXPECT_TRUE(doc["Resources"].isMember("PVM6"));
  EXPECT_TRUE(doc["Resources"].isMember("PVM7Eth0"));
  const Json::Value& join = doc["Outputs"]["InstanceId"]["Value"]["Fn::Join"];
  EXPECT_EQ(":", join[0].asString());
  std::vector<std::string> refs;
  for (const auto& r : join[1]) refs.push_back(r["Ref"].asString());
  // The stack has no outputs, so the list is rebuilt from its instances before the new ones are
  // added. PVM5Eth0 and the PVM3 volumes share the prefix but are not instances and must stay out.
  EXPECT_EQ((std::vector<std::string>{"PVM1", "PVM2", "PVM5", "PVM6", "PVM7"}), refs);

  // An existing output keeps its list; the new instances are appended.
  stack["Outputs"]["InstanceId"]["Value"]["Fn::Join"][0] = ":";
  // "Old" names no resource of the stack, which shows that the list is taken as it is and not
  // rebuilt.
  stack["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1][0]["Ref"] = "Old";
  doc = Generate(info, false, &error, std::make_shared<Json::Value>(stack));
  ASSERT_EQ(ErrorProto::kNoError, error);
  // One kept entry plus two new instances; a rebuilt list would have had five.
  EXPECT_EQ(3u, doc["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1].size());
}

// Each case must end with kInvalidRequest and leave no template file behind, not even a partial
// one.
TEST_F(GenerateTemplateTest, Refusals) {
  Json::Value no_vm;
  // None of these keys has the form of an instance name such as PVM1: PVM3Eth0 belongs to a VM's
  // interface but is no instance itself.
  Json::Reader().parse(R"({"Resources": {"Bucket": {}, "PVM3Eth0": {}, "M1": {}}})", no_vm);
  Json::Value no_profile;
  // Has an instance but no InstanceProfile resource, so the request for a profile on this existing
  // stack must fail.
  Json::Reader().parse(R"({"Resources": {"PVM1": {}}})", no_profile);
  struct Case {
    const char* what;
    int num_vms;
    const char* addresses;
    std::shared_ptr<const Json::Value> stack;
    bool profile;
    // Empty selects the regular source template.
    std::string src;
  } cases[] = {
      {"count differs", 3, "10.0.0.1,,10.0.0.2", nullptr, false, ""},
      {"no source template", 1, "10.0.0.1", nullptr, false, "/nonexistent/cf.json"},
      {"no VM resource", 1, "10.0.0.1", std::make_shared<Json::Value>(no_vm), false, ""},
      {"profile missing", 1, "10.0.0.1", std::make_shared<Json::Value>(no_profile), true, ""},
  };
  const std::string src = FLAGS_tarvex_aws_src_cloud_formation_template_file_path;
  for (const auto& c : cases) {
    FLAGS_tarvex_aws_src_cloud_formation_template_file_path = c.src.empty() ? src : c.src;
    int32_t error = -1;
    Generate(Cluster(c.num_vms, c.addresses), c.profile, &error, c.stack);
    EXPECT_EQ(ErrorProto::kInvalidRequest, error) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "tv1_template.json")) << c.what;
  }
  FLAGS_tarvex_aws_src_cloud_formation_template_file_path = src;

  // A source template without "Resources".
  std::ofstream(dir_ / "src.json") << R"({"Outputs": {}})";
  FLAGS_tarvex_aws_src_cloud_formation_template_file_path = (dir_ / "src.json").string();
  int32_t error = -1;
  Generate(Cluster(1, "10.0.0.1"), false, &error);
  EXPECT_EQ(ErrorProto::kInvalidRequest, error);
  FLAGS_tarvex_aws_src_cloud_formation_template_file_path = src;
}

// An empty address list matches a count of zero and is no error.
TEST_F(GenerateTemplateTest, ZeroVMsWritesTemplateWithoutVMs) {
  int32_t error = -1;
  Json::Value doc = Generate(Cluster(0, ""), true, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  // The total also shows that the source template brings no resources of its own.
  EXPECT_EQ(2u, doc["Resources"].size());  // role and instance profile
}

// Checks one VM's resources by name and content, then the effect of the root volume type.
TEST_F(GenerateTemplateTest, VMResources) {
  CloudClusterInfo info = Cluster(1, "10.0.0.5");
  int32_t error = -1;
  auto map = GenerateVM(info, &error);
  ASSERT_EQ(ErrorProto::kNoError, error);
  EXPECT_EQ(6u, map.size());
  for (const char* name : {"PVM2SSD1", "PVM2HDD1", "PVM2HDD2", "PVM2HDD3", "PVM2Eth0", "PVM2"}) {
    EXPECT_EQ(1u, map.count(name)) << name;
  }
  EXPECT_FALSE(map["PVM2SSD1"]["Properties"].isMember("Iops"));
  const Json::Value& props = map["PVM2"]["Properties"];
  std::vector<std::string> devices;
  for (const auto& v : props["Volumes"]) {
    devices.push_back(v["Device"].asString() + "=" + v["VolumeId"]["Ref"].asString());
  }
  // Letters follow the attach order: the SSD takes b, and the HDDs continue from c in index order.
  EXPECT_EQ((std::vector<std::string>{"/dev/xvdb=PVM2SSD1", "/dev/xvdc=PVM2HDD1",
                                      "/dev/xvdd=PVM2HDD2", "/dev/xvde=PVM2HDD3"}),
            devices);
  // Only the Name tag, since the baseline cluster has no tags.
  EXPECT_EQ(1u, props["Tags"].size());
  EXPECT_EQ(500, props["BlockDeviceMappings"][0]["Ebs"]["Iops"].asInt());
  EXPECT_FALSE(props["DisableApiTermination"].asBool());

  // The flag is read while the instance is built, so a new operation in the same process picks up
  // the change.
  FLAGS_tarvex_aws_root_volume_type = "gp2";
  map = GenerateVM(info, &error);
  EXPECT_FALSE(map["PVM2"]["Properties"]["BlockDeviceMappings"][0]["Ebs"].isMember("Iops"));
}

// Each change breaks one rule of an otherwise valid cluster. The capacity case uses 2048 for both
// sizes, so it shows that equal sizes are refused as well.
TEST_F(GenerateTemplateTest, VMRefusals) {
  struct Case {
    const char* what;
    std::function<void(AWSCloudClusterInfo*)> change;
  } cases[] = {
      {"no SSD type", [](AWSCloudClusterInfo* a) { a->clear_ssd_type(); }},
      {"io1 without iops", [](AWSCloudClusterInfo* a) { a->set_ssd_type("io1"); }},
      {"SSD not smaller", [](AWSCloudClusterInfo* a) { a->set_ssd_capacity_gb(2048); }},
      {"unknown SSD type", [](AWSCloudClusterInfo* a) { a->set_ssd_type("st1"); }},
      {"iops on gp2", [](AWSCloudClusterInfo* a) { a->set_provisioned_iops(100); }},
      {"no HDD", [](AWSCloudClusterInfo* a) { a->set_num_hdds_per_vm(0); }},
  };
  for (const auto& c : cases) {
    // Built anew for each case, so that changes do not add up and hide which rule caused the
    // refusal.
    CloudClusterInfo info = Cluster(1, "10.0.0.5");
    c.change(info.mutable_provider_cluster_info()->mutable_aws_cluster_info());
    int32_t error = -1;
    auto map = GenerateVM(info, &error);
    EXPECT_EQ(ErrorProto::kInvalidRequest, error) << c.what;
    // Holds because the checks all run before the first resource is added.
    EXPECT_TRUE(map.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
