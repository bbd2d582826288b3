// Cluster expansion against a local AWS with signature checks on. The
// service's template validation refuses the generated VMs for warnings only,
// so the shim answers it; everything else is the service's own.

#include "pellix/cloud/connectors/aws/ops/expand_cluster_op.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "aws/s3/model/CreateBucketRequest.h"
#include "aws/s3/model/CreateBucketResult.h"
#include "aws/s3/model/HeadObjectRequest.h"
#include "aws/s3/model/HeadObjectResult.h"
#include "pellix/cloud/connectors/aws/ops/generate_cluster_template_op.h"
#include "pellix/cloud/connectors/aws/ops/testing/stack_test_fixture.h"
#include "util/base/json_util.h"

namespace tarvex::pellix::cloud::aws {
namespace {

namespace fs = std::filesystem;
using base::ErrorProto;
using testing::ClusterTemplate;
using testing::FixtureVm;

// Gives each test its own template directory, network and cluster description, and reads back what
// the op sent from the shim's request log. Tests adjust info_ after MakeCluster and then call
// Expand.
class ExpandClusterTest : public testing::StackTestFixture {
 protected:
  void SetUp() override {
    StackTestFixture::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be tested here. dir_
    // then stays empty, which TearDown relies on.
    if (IsSkipped()) return;
    // The process ID and the test name keep tests that run side by side from sharing generated
    // template files.
    dir_ = fs::temp_directory_path() /
           ("expand_cluster_test." + std::to_string(getpid()) + "." +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    FLAGS_tarvex_aws_cloud_formation_templates_dir = dir_.string();
    // Without the variable the path is relative to the working directory, so the tests must then
    // be started from the source root.
    const char* src = getenv("TARVEX_SOURCE_DIR");
    FLAGS_tarvex_aws_src_cloud_formation_template_file_path =
        std::string(src ? src : ".") + "/pellix/cloud/connectors/aws/templates/cf_template.json";
  }
  void TearDown() override {
    StackTestFixture::TearDown();
    // The base is torn down first. The test for an empty path covers a skipped SetUp, which made
    // no directory.
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // A stack of 'vms' in a new VPC 10.N.0.0/16, and the description of one
  // new VM at 10.N.0.30 of type m5.4xlarge.
  void MakeCluster(const std::string& name, int vpc, const std::vector<FixtureVm>& vms) {
    net_ = "10." + std::to_string(vpc) + ".0.";
    auto [subnet, group] = MakeNetwork(net_ + "0/16", net_ + "0/24");
    std::vector<FixtureVm> placed = vms;
    for (FixtureVm& vm : placed) vm.ip = net_ + vm.ip;
    CreateStack(name, ClusterTemplate(placed, subnet));
    info_.set_name(name);
    info_.set_physical_location(kRegion);
    // Must agree with the single address set next, as both describe the new VMs and not the whole
    // cluster.
    info_.set_num_vms(1);
    info_.set_vm_ip_addresses(net_ + "30");
    AWSCloudClusterInfo* aws = info_.mutable_provider_cluster_info()->mutable_aws_cluster_info();
    // The existing VMs must have this type for an expansion to pass; a test that wants a mismatch
    // names another type in its FixtureVm.
    aws->set_instance_type("m5.4xlarge");
    aws->set_availability_zone("us-east-1a");
    aws->set_ami_id("ami-12c6146b");
    aws->set_vpn_subnet_id(subnet);
    aws->set_security_group_id(group);
    aws->set_ssd_type("gp2");
    aws->set_ssd_capacity_gb(100);
    aws->set_hdd_capacity_gb(200);
    aws->set_num_hdds_per_vm(1);
    aws->set_vm_prefix("c1");
    // Only the name is set here. A test that expects an upload to succeed has to create the bucket
    // with MakeBucket.
    aws->set_s3_bucket_name(name + "-templates");
    // With these limits the small test template travels inline. Tests lower them to force the S3
    // route or a refusal instead of building a huge template.
    aws->set_max_cf_template_size_supported_inline(51200);
    aws->set_max_cf_template_size_supported_s3_bucket(460800);
  }

  // A failed assertion returns from this helper only, so the calling test carries on with the
  // failure recorded.
  void MakeBucket(const std::string& bucket) {
    Aws::S3::Model::CreateBucketRequest request;
    request.SetBucket(bucket);
    auto made = s3_->CreateBucket(request);
    ASSERT_TRUE(made.IsSuccess()) << made.GetError().GetMessage();
  }

  // False means that the HEAD request failed, whatever the reason, so it shows a deletion only for
  // a bucket known to exist.
  bool ObjectExists(const std::string& bucket, const std::string& key) {
    Aws::S3::Model::HeadObjectRequest request;
    request.SetBucket(bucket);
    request.SetKey(key);
    return s3_->HeadObject(request).IsSuccess();
  }

  // The validation as the service answers a sound template: a rule for the
  // shim without the list's brackets.
  static std::string ValidationRule() {
    return R"({"match": {"action": "ValidateTemplate"}, "status": 200, "headers": {"Content-Type": "text/xml"}, "body": "<ValidateTemplateResponse><ValidateTemplateResult><Description>Tarvex cluster</Description></ValidateTemplateResult></ValidateTemplateResponse>"})";
  }

  // info_ is passed by pointer and belongs to the fixture, so it outlives the op, and changes made
  // to it between calls take effect in the next run.
  std::pair<int32_t, std::string> Expand() {
    ExpandClusterOp::Params p{Base(), &info_};
    return Run(std::make_shared<ExpandClusterOp>(std::move(p)));
  }

  // The form parameters of each request with 'action' that the shim saw.
  static std::vector<std::map<std::string, std::string>> Requests(const std::string& action) {
    Json::Value log;
    // The log is fetched and parsed anew at each call, so it must be read after the expansion
    // whose requests are to be examined.
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::map<std::string, std::string>> out;
    for (const Json::Value& r : log) {
      if (r["action"].asString() == action) out.push_back(FormParams(r["body"].asString()));
    }
    return out;
  }

  // Splits the body at '&' and '=' before decoding. In the other order, an encoded separator
  // inside a value such as TemplateBody would break the pairs apart.
  static std::map<std::string, std::string> FormParams(const std::string& body) {
    auto decode = [](const std::string& s) {
      std::string out;
      for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
          out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size()) {
          // Two hex digits make one byte: "%2F" becomes 47, a slash. Adding 2 here and 1 in the
          // loop header steps over all three characters. A percent sign without two characters
          // after it is copied as it stands.
          out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
          i += 2;
        } else {
          out += s[i];
        }
      }
      return out;
    };
    std::map<std::string, std::string> params;
    std::istringstream in(body);
    for (std::string pair; std::getline(in, pair, '&');) {
      const size_t eq = pair.find('=');
      // Only the first '=' separates, so later ones stay in the value. A parameter without one is
      // kept with an empty value.
      params[decode(pair.substr(0, eq))] = eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
    }
    return params;
  }

  // Returns method and key of each object request in log order, such as "PUT cftemplate17", so
  // tests can check that the deletion follows the upload.
  static std::vector<std::string> S3Requests(const std::string& bucket) {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    std::vector<std::string> out;
    for (const Json::Value& r : log) {
      const std::string path = r["path"].asString();
      // The closing slash keeps out buckets whose names merely begin the same way, and requests
      // whose path ends at the bucket name.
      if (path.rfind("/" + bucket + "/", 0) == 0) {
        // The offset skips the bucket name and the slash on each side of it, leaving the bare key.
        out.push_back(r["method"].asString() + " " + path.substr(bucket.size() + 2));
      }
    }
    return out;
  }

  // Reads the file the op wrote, using the same naming rule as GenerateCloudFormationTemplate. If
  // it cannot be read the failure is recorded and the test continues.
  Json::Value GeneratedTemplate() {
    Json::Value t;
    EXPECT_TRUE(JsonUtil::ReadFile((dir_ / (info_.name() + "_template.json")).string(), &t));
    return t;
  }

  fs::path dir_;
  // Set by MakeCluster; empty before that.
  std::string net_;
  CloudClusterInfo info_;
};

// Inline route from end to end: checks the generated file, the requests sent, the resulting stack
// and the order of progress lines.
TEST_F(ExpandClusterTest, AddsAVMInline) {
  MakeCluster("ex-inline", 41, {{"c1VM1", "11"}, {"c1VM2", "12"}});
  ASSERT_TRUE(server_->AddRules("[" + ValidationRule() + "]"));
  auto [type, detail] = Expand();
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;

  const Json::Value t = GeneratedTemplate();
  // The existing resources stay; the new VM is numbered after the highest.
  for (const char* name : {"c1VM1", "c1VM1Eth0", "c1VM1HDD1", "c1VM2", "c1VM2Eth0", "c1VM3",
                           "c1VM3Eth0", "c1VM3HDD1", "c1VM3SSD1"}) {
    EXPECT_TRUE(t["Resources"].isMember(name)) << name;
  }
  EXPECT_EQ(net_ + "30",
            t["Resources"]["c1VM3Eth0"]["Properties"]["PrivateIpAddresses"][0]["PrivateIpAddress"]
                .asString());
  // Fn::Join takes a separator and a list, so index 1 is the list of instance references: two
  // existing VMs and the new one, which comes last.
  const Json::Value& refs = t["Outputs"]["InstanceId"]["Value"]["Fn::Join"][1];
  ASSERT_EQ(3u, refs.size());
  EXPECT_EQ("c1VM3", refs[2]["Ref"].asString());

  const auto updates = Requests("UpdateStack");
  ASSERT_EQ(1u, updates.size());
  // Exactly one of the two template parameters may be sent, and a small template has to use the
  // body.
  EXPECT_EQ(1u, updates[0].count("TemplateBody"));
  EXPECT_EQ(0u, updates[0].count("TemplateURL"));
  EXPECT_EQ("CAPABILITY_NAMED_IAM", updates[0].at("Capabilities.member.1"));
  // The stack now runs the new VM as well.
  auto states = StatesByAddress();
  EXPECT_EQ("running", states[net_ + "30"]);
  EXPECT_EQ("running", states[net_ + "11"]);
  // Asks for the template the stack holds, which shows that the update was applied and not just
  // that a file was generated.
  EXPECT_TRUE(StackTemplate("ex-inline")["Resources"].isMember("c1VM3"));
  EXPECT_TRUE(S3Requests("ex-inline-templates").empty());

  const std::vector<std::string> progress = Progress();
  auto at = [&](const std::string& line) {
    // A line that is absent gives the index one past the end.
    return std::find(progress.begin(), progress.end(), line) - progress.begin();
  };
  EXPECT_EQ(0, at("Checking if a cluster with the given name already exists."));
  // One lookup for each of the two existing nodes.
  EXPECT_EQ(2, Count(progress, "Fetching the node instance type."));
  std::vector<std::string> order = {"Generating cloud formation template.",
                                    "Loading cloud formation template.",
                                    "Validating cloud formation template.",
                                    "Updating the stack using the template.",
                                    "Cloud formation stack: ex-inline is created",
                                    "Instances are up and running."};
  for (size_t i = 1; i < order.size(); ++i) {
    EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i];
  }
  // Needed beside the order check: an absent final line would get the past-the-end index and still
  // compare as later than the others.
  EXPECT_EQ("Instances are up and running.", progress.back());
  EXPECT_EQ(0, Count(progress, "Uploading the cloud formation template to S3 bucket."));
}

// S3 route: the object must be uploaded, used by URL for both validation and update, and gone at
// the end.
TEST_F(ExpandClusterTest, LargeTemplateGoesThroughTheBucketAndIsDeleted) {
  MakeCluster("ex-s3", 42, {{"c1VM1", "11"}});
  MakeBucket("ex-s3-templates");
  // The generated template is larger than 1000 bytes but below the S3 limit left at 460800, so it
  // has to pass through the bucket.
  info_.mutable_provider_cluster_info()->mutable_aws_cluster_info()
      ->set_max_cf_template_size_supported_inline(1000);
  ASSERT_TRUE(server_->AddRules("[" + ValidationRule() + "]"));
  auto [type, detail] = Expand();
  ASSERT_EQ(ErrorProto::kNoError, type) << detail;

  const std::vector<std::string> s3 = S3Requests("ex-s3-templates");
  ASSERT_EQ(2u, s3.size());
  // The key contains the upload time and cannot be known beforehand, so it is taken from the first
  // request and then expected in the second.
  const std::string key = s3[0].substr(s3[0].find(' ') + 1);
  EXPECT_EQ("PUT " + key, s3[0]);
  EXPECT_EQ("DELETE " + key, s3[1]);
  // "cftemplate" and the milliseconds of the upload, nothing between.
  ASSERT_GT(key.size(), 10u);
  EXPECT_EQ("cftemplate", key.substr(0, 10));
  EXPECT_EQ(std::string::npos, key.find_first_not_of("0123456789", 10)) << key;
  EXPECT_FALSE(ObjectExists("ex-s3-templates", key));

  const std::string url = "https://ex-s3-templates.s3-us-east-1.amazonaws.com/" + key;
  // Both requests must refer to the uploaded object; sending the body in either would mean that
  // the routes were mixed.
  for (const char* action : {"ValidateTemplate", "UpdateStack"}) {
    const auto requests = Requests(action);
    ASSERT_EQ(1u, requests.size()) << action;
    EXPECT_EQ(url, requests[0].at("TemplateURL")) << action;
    EXPECT_EQ(0u, requests[0].count("TemplateBody")) << action;
  }
  EXPECT_EQ("running", StatesByAddress()[net_ + "30"]);
  const std::vector<std::string> progress = Progress();
  EXPECT_EQ(1, Count(progress, "Uploading the cloud formation template to S3 bucket."));
  // That progress line belongs to the inline branch of UpdateCloudFormationStack, which the S3
  // route leaves out.
  EXPECT_EQ(0, Count(progress, "Loading cloud formation template."));
  // Guards the index size() - 2 below, which would wrap around for a shorter list.
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ("Deleting the object from the S3 Bucket.", progress[progress.size() - 2]);
  EXPECT_EQ("Template deleted from the bucket successfully.", progress.back());
}

// One matching node and one differing node: a single mismatch is enough to refuse, and it has to
// happen before a template is written.
TEST_F(ExpandClusterTest, NodeOfAnotherInstanceTypeIsRefused) {
  MakeCluster("ex-type", 43, {{"c1VM1", "11"}, {"c1VM2", "12", "c4.8xlarge"}});
  auto [type, detail] = Expand();
  EXPECT_EQ(ErrorProto::kNotSupported, type) << detail;
  // Both nodes were looked up; nothing was generated or sent.
  EXPECT_EQ(2, Count(Progress(), "Fetching the node instance type."));
  // The lookups are started in one loop and awaited together, so the mismatch of c1VM2 does not
  // cancel the one for c1VM1.
  EXPECT_EQ(2u, Requests("DescribeInstances").size());
  EXPECT_FALSE(fs::exists(dir_ / "ex-type_template.json"));
  EXPECT_TRUE(Requests("ValidateTemplate").empty());
  EXPECT_TRUE(Requests("UpdateStack").empty());
  EXPECT_NE(std::string::npos,
            logs_.text().find("Node instance type m5.4xlarge does not match with the existing "
                              "instance type c4.8xlarge of the cluster."))
      << logs_.text();
}

// Each case stops the op at a different step and checks the error, the bucket traffic and the log.
// All but the missing-stack case run against the one stack made here.
TEST_F(ExpandClusterTest, Failures) {
  MakeCluster("ex-fail", 44, {{"c1VM1", "11"}});
  MakeBucket("ex-fail-templates");
  const std::string validation_refused =
      R"([{"match": {"action": "ValidateTemplate"}, "status": 400, "body": "<ErrorResponse><Error><Type>Sender</Type><Code>ValidationError</Code><Message>Template format error</Message></Error><RequestId>r</RequestId></ErrorResponse>"}])";
  // Validation is answered as sound so that the run gets through the update, and only the deletion
  // fails.
  const std::string deletion_refused =
      "[" + ValidationRule() +
      R"(, {"match": {"method": "DELETE", "path_prefix": "/ex-fail-templates/"}, "status": 403, "body": "<Error><Code>AccessDenied</Code><Message>Access Denied</Message></Error>"}])";
  struct Case {
    std::string name;
    std::string stack;
    // The pair of limits selects the route: 1000 with 2000 makes the template too large for
    // either, 1000 with 460800 sends it through the bucket, and 51200 leaves it inline.
    int64_t inline_limit;
    int64_t s3_limit;
    std::string bucket;
    std::string rules;
    int32_t type;
    // A refused upload still expects "DELETE", since the op tries to remove an object that might
    // have been stored.
    std::vector<std::string> s3;  // methods of the bucket requests
    std::string log;
    std::string address = "30";  // of the new VM, after the network's prefix
    std::string detail = "";     // the start of the error's detail
  } cases[] = {
      {"missing stack", "ex-none", 51200, 460800, "ex-fail-templates", "",
       ErrorProto::kNonExistent, {},
       "Unable to fetch the cloud formation stack: ex-none, error: kNonExistent"},
      {"above the largest size", "ex-fail", 1000, 2000, "ex-fail-templates", "",
       ErrorProto::kCloudInternalError, {}, "is greater than2000, S3 based CF deployment"},
      {"no bucket for a large template", "ex-fail", 1000, 460800, "", "",
       ErrorProto::kInvalidRequest, {}, "S3 bucket not provided to upload the CF Template"},
      {"upload refused", "ex-fail", 1000, 460800, "ex-no-such-bucket", "",
       ErrorProto::kNonExistent, {"PUT", "DELETE"}, "Failed to upload the template file to S3 bucket: "
                                     "ex-no-such-bucket with error: "},
      {"validation refused after the upload", "ex-fail", 1000, 460800, "ex-fail-templates",
       validation_refused, ErrorProto::kInvalidRequest, {"PUT", "DELETE"},
       "Failed to validate cloud formation template with error: Template format error"},
      {"deletion refused after success", "ex-fail", 1000, 460800, "ex-fail-templates",
       deletion_refused, ErrorProto::kPermissionDenied, {"PUT", "DELETE"},
       "Failed to delete the template file from S3 bucket: ex-fail-templates with error: ", "30",
       "The VMs were added to the stack: ex-fail. The template object cftemplate"},
      {"address of a node", "ex-fail", 51200, 460800, "ex-fail-templates", "",
       ErrorProto::kAlreadyExists, {},
       "The IP address 10.44.0.11 is already held by the VM c1VM1 of the cluster: ex-fail",
       "11"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rules from the case before would otherwise still answer, for example by refusing a
    // validation that this case needs.
    ASSERT_TRUE(server_->ClearRules());
    if (!c.rules.empty()) { ASSERT_TRUE(server_->AddRules(c.rules)); }
    logs_.Clear();
    // Changes only the description passed to the op. No stack is made here, so "ex-none" names one
    // that does not exist.
    info_.set_name(c.stack);
    info_.set_vm_ip_addresses(net_ + c.address);
    AWSCloudClusterInfo* aws = info_.mutable_provider_cluster_info()->mutable_aws_cluster_info();
    aws->set_max_cf_template_size_supported_inline(c.inline_limit);
    aws->set_max_cf_template_size_supported_s3_bucket(c.s3_limit);
    aws->set_s3_bucket_name(c.bucket);
    auto [type, detail] = Expand();
    EXPECT_EQ(c.type, type) << detail;
    // A search limited to position 0 tests for a prefix, which suits a detail that goes on with an
    // object key that varies by time.
    EXPECT_EQ(0u, detail.rfind(c.detail, 0)) << detail;
    std::vector<std::string> methods;
    // Cuts each entry at the space, leaving the method, because the keys differ from run to run.
    for (const std::string& r : S3Requests(c.bucket)) methods.push_back(r.substr(0, r.find(' ')));
    EXPECT_EQ(c.s3, methods);
    EXPECT_NE(std::string::npos, logs_.text().find(c.log)) << logs_.text();
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
