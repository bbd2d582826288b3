// The cluster deployment operations on the cloud REST fake: resource group
// check, creation and listing, parameter validation, the template
// deployment with its readback, and the pure helpers they use.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/check_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/fan_out.h"
#include "pellix/cloud/connectors/azure/ops/get_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/ops/list_resource_groups_op.h"
#include "pellix/cloud/connectors/azure/ops/log_mask.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/validate_params_op.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kGroups[] = "/subscriptions/sub-1/resourcegroups";
constexpr char kNics[] = "/subscriptions/sub-1/providers/Microsoft.Network/networkInterfaces";

std::string Nic(const std::string& name, const std::vector<std::string>& ips, const std::string& subnet = "/sn") {
  Json::Value nic;
  nic["name"] = name;
  nic["id"] = "/nics/" + name;
  Json::Value configs(Json::arrayValue);
  for (const auto& ip : ips) {
    Json::Value c;
    c["properties"]["privateIPAddress"] = ip;
    c["properties"]["subnet"]["id"] = subnet;
    configs.append(c);
  }
  nic["properties"]["ipConfigurations"] = configs;
  Json::StreamWriterBuilder w;
  w["indentation"] = "";
  return Json::writeString(w, nic);
}

std::string NicPage(const std::vector<std::string>& nics) {
  std::string out = R"({"value":[)";
  for (size_t i = 0; i < nics.size(); ++i) out += (i ? "," : "") + nics[i];
  return out + "]}";
}

std::string Vnet(const std::string& subnet_name, const std::string& subnet_id, const std::string& prefix) {
  return R"({"id":"/vnet","name":"vnet","properties":{"subnets":[{"id":")" + subnet_id + R"(","name":")" +
         subnet_name + R"(","properties":{"addressPrefix":")" + prefix + R"("}}]}})";
}

TEST(GatewayAndMaskTest, PrefixesGiveGatewayAndMask) {
  struct Case {
    std::string prefix;
    bool ok;
    std::string gateway;
    std::string mask;
  };
  const std::vector<Case> cases = {
      {"10.0.0.0/24", true, "10.0.0.1", "255.255.255.0"},
      {"172.16.8.128/25", true, "172.16.8.129", "255.255.255.128"},
      {"10.1.2.64/26", true, "10.1.2.65", "255.255.255.192"},
      {"10.0.0.254/31", true, "10.0.0.255", "255.255.255.254"},
      {"0.0.0.0/0", true, "0.0.0.1", "0.0.0.0"},
      {"10.0.0.255/24", false, "", ""},
      {"10.0.0.0/32", false, "", ""},
      {"10.0.0.0", false, "", ""},
      {"10.0.0/24", false, "", ""},
      {"10.0.0.x/24", false, "", ""},
      {"10.0.0.0/24/1", false, "", ""},
      {"10.0.0.0/-1", false, "", ""},
  };
  for (const Case& c : cases) {
    std::string gateway;
    std::string mask;
    EXPECT_EQ(GatewayAndMask(c.prefix, &gateway, &mask), c.ok) << c.prefix;
    EXPECT_EQ(gateway, c.gateway) << c.prefix;
    EXPECT_EQ(mask, c.mask) << c.prefix;
  }
}

TEST(TemplateChoiceTest, SizeAndDiskOptionNameTheFlag) {
  gflags::FlagSaver saver;
  FLAGS_pellix_cloud_azure_small_cluster_template_managed = "small-m";
  FLAGS_pellix_cloud_azure_small_cluster_template_unmanaged = "small-u";
  FLAGS_pellix_cloud_azure_medium_cluster_template_managed = "medium-m";
  FLAGS_pellix_cloud_azure_medium_cluster_template_unmanaged = "medium-u";
  FLAGS_pellix_cloud_azure_large_cluster_template_managed = "large-m";
  FLAGS_pellix_cloud_azure_large_cluster_template_unmanaged = "large-u";
  FLAGS_pellix_cloud_azure_xlarge_cluster_template_unmanaged = "xlarge-u";
  FLAGS_pellix_cloud_azure_nextgen_cluster_template_one_disk_tiers = "ng-1";
  FLAGS_pellix_cloud_azure_nextgen_cluster_template_one_disk_msid = "ng-1-msid";
  FLAGS_pellix_cloud_azure_nextgen_cluster_template_two_disk_tiers = "ng-2";
  FLAGS_pellix_cloud_azure_nextgen_cluster_template_two_disk_msid = "ng-2-msid";
  struct Case {
    int type;
    bool managed;
    bool two_tiers;
    bool identity;
    std::string want;
  };
  const std::vector<Case> cases = {
      {CloudClusterInfo::kSmall, false, false, false, "small-u"},
      {CloudClusterInfo::kSmall, true, false, false, "small-m"},
      {CloudClusterInfo::kMedium, false, false, false, "medium-u"},
      {CloudClusterInfo::kMedium, true, false, false, "medium-m"},
      {CloudClusterInfo::kLarge, false, false, false, "large-u"},
      {CloudClusterInfo::kLarge, true, false, false, "large-m"},
      {7, false, false, false, "large-u"},
      {7, true, false, false, "large-m"},
      {CloudClusterInfo::kXLarge, false, false, false, "xlarge-u"},
      // The xlarge managed flag still names the large file by default.
      {CloudClusterInfo::kXLarge, true, false, false,
       "/home/tarvex/software/sprall/conf/platform/cloud/azure/azuredeploy3_vhd_image_vpn_large_managed.json"},
      {CloudClusterInfo::kNextGen, true, false, false, "ng-1"},
      {CloudClusterInfo::kNextGen, true, false, true, "ng-1-msid"},
      {CloudClusterInfo::kNextGen, true, true, false, "ng-2"},
      {CloudClusterInfo::kNextGen, true, true, true, "ng-2-msid"},
      {CloudClusterInfo::kNextGen, false, true, true, ""},
  };
  for (const Case& c : cases) {
    FLAGS_pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers = c.two_tiers;
    FLAGS_pellix_cloud_azure_nextgen_cluster_use_managed_identity = c.identity;
    std::string why;
    EXPECT_EQ(ChooseTemplatePath(c.type, c.managed, &why), c.want) << c.type << " " << c.managed;
    EXPECT_EQ(why.empty(), !c.want.empty());
  }
  std::string why;
  ChooseTemplatePath(CloudClusterInfo::kNextGen, false, &why);
  EXPECT_EQ(why, "Only managed disk option is supported for deploying Next Gen CE");
}

TEST(ResourceGroupTagsTest, FlagItemsAreTrimmedAndCounted) {
  struct Case {
    std::string flag;
    std::vector<std::pair<std::string, std::string>> want;
    int bad;
  };
  const std::vector<Case> cases = {
      {"env:prod, owner : ops", {{"env", "prod"}, {"owner", "ops"}}, 0},
      {"a:b:c", {}, 1},
      {"a:,:b", {}, 2},
      {"a::b", {{"a", "b"}}, 0},
      {",, ,", {}, 0},
      {"k:1,k:2", {{"k", "1"}, {"k", "2"}}, 0},
      {"", {}, 0},
  };
  for (const Case& c : cases) {
    int bad = 0;
    EXPECT_EQ(ParseResourceGroupTags(c.flag, &bad), c.want) << c.flag;
    EXPECT_EQ(bad, c.bad) << c.flag;
  }
}

TEST(StorageAccountBaseTest, CutsTheSsdSeries) {
  EXPECT_EQ(StorageAccountBase("abc123ssd00"), "abc123");
  EXPECT_EQ(StorageAccountBase("abcssd10"), "abc");
  EXPECT_EQ(StorageAccountBase("xyz123"), "xyz123");
  EXPECT_EQ(StorageAccountBase("xs9"), "xs9");
}

TEST(FanOutTest, FirstFailureEndsAndLaterReportsAreIgnored) {
  std::vector<FanOut::ItemDone> pending;
  std::vector<base::Error> ends;
  FanOut::Run(
      3, FanOut::Policy::kEndOnFirstFailure, [&](int, FanOut::ItemDone done) { pending.push_back(done); },
      [&](const base::Error& e) { ends.push_back(e); });
  ASSERT_EQ(pending.size(), 3u);
  pending[1](base::Error(ErrorProto::kRetry, "second"));
  pending[0](base::Error());
  pending[2](base::Error(ErrorProto::kTimeout, "third"));
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].error_detail(), "second");

  ends.clear();
  pending.clear();
  FanOut::Run(
      3, FanOut::Policy::kWaitForAll, [&](int, FanOut::ItemDone done) { pending.push_back(done); },
      [&](const base::Error& e) { ends.push_back(e); });
  pending[2](base::Error(ErrorProto::kTimeout, "third"));
  pending[0](base::Error(ErrorProto::kRetry, "first"));
  EXPECT_TRUE(ends.empty());
  pending[1](base::Error());
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].error_detail(), "third");

  ends.clear();
  int started = 0;
  FanOut::Run(
      0, FanOut::Policy::kEndOnFirstFailure, [&](int, FanOut::ItemDone) { ++started; },
      [&](const base::Error& e) { ends.push_back(e); });
  EXPECT_EQ(started, 0);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_TRUE(ends[0].ok());

  // A failure while the items are started stops the starting.
  ends.clear();
  FanOut::Run(
      3, FanOut::Policy::kEndOnFirstFailure,
      [&](int i, FanOut::ItemDone done) {
        ++started;
        if (i == 0) done(base::Error(ErrorProto::kRetry, "at once"));
      },
      [&](const base::Error& e) { ends.push_back(e); });
  EXPECT_EQ(started, 1);
  ASSERT_EQ(ends.size(), 1u);
}

TEST(LogMaskTest, SecretsAndJsonMembersAreMasked) {
  const std::string json = R"({"parameters":{"adminPassword":{"value":"K7vu&5qd"},"vmSize":{"value":"big"}}})";
  const std::string masked = MaskJsonMember(json, "adminPassword", {});
  EXPECT_EQ(masked.find("K7vu"), std::string::npos) << masked;
  EXPECT_NE(masked.find("big"), std::string::npos);
  EXPECT_EQ(MaskSecrets(R"(pw "K7vu\u00265qd" and K7vu&5qd)", {"K7vu&5qd"}), R"(pw "*****" and *****)");
  EXPECT_EQ(MaskJsonMember("not json K7vu&5qd", "adminPassword", {"K7vu&5qd"}), "not json *****");
  // Nested past the reader's limit: masked as text, not a crash.
  const std::string deep = std::string(300, '[') + "K7vu&5qd";
  EXPECT_EQ(MaskJsonMember(deep, "adminPassword", {"K7vu&5qd"}), std::string(300, '[') + "*****");
}

class DeployOpsTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    // An answer lost under load ends its exchange within seconds.
    FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs = 20000;
  }
  std::shared_ptr<CheckCloudServiceOp> NewCheck(bool must_exist) {
    CheckCloudServiceOp::Params p;
    p.op_context = op_context_;
    p.connector_context = ctx_;
    p.resource_group_name = "rg1";
    p.use_existing_resource_group = must_exist;
    p.progress_reporter = Base().progress_reporter;
    return std::make_shared<CheckCloudServiceOp>(std::move(p));
  }
  std::shared_ptr<ValidateParamsOp> NewValidate(const std::string& ips) {
    ValidateParamsOp::Params p;
    p.op_context = op_context_;
    p.connector_context = ctx_;
    p.resource_group_name = "rg1";
    p.progress_reporter = Base().progress_reporter;
    p.vm_ip_addresses = ips;
    p.vpn_resource_group_name = "vpnrg";
    p.vpn_virtual_network_name = "vnet";
    p.vpn_subnet_name = "sn";
    return std::make_shared<ValidateParamsOp>(std::move(p));
  }
  AzureConnectorBaseOp::BaseParams OpBase(const std::string& group) {
    AzureConnectorBaseOp::BaseParams b;
    b.context = op_context_;
    b.connector_context = ctx_;
    b.progress_reporter = Base().progress_reporter;
    b.resource_group = group;
    return b;
  }
  CreateDeploymentOp::Params Deployment(const std::string& template_path) {
    FLAGS_pellix_cloud_azure_xlarge_cluster_template_managed = template_path;
    CreateDeploymentOp::Params p;
    p.base = OpBase("c10");
    p.ssd_storage_account_name = "abc123ssd00";
    p.cluster_type = CloudClusterInfo::kXLarge;
    p.ssd_capacity_gb = 2047;
    p.hdd_capacity_gb = 2048;
    p.vm_size = "Standard_D8s";
    p.admin_username = "azureuser";
    p.admin_password = "K7vu&5qd";
    p.os_file_name = "os.vhd";
    p.vpn_resource_group_name = "vpnrg";
    p.vpn_virtual_network_name = "vnet";
    p.vpn_subnet_name = "sn";
    p.num_vms = 2;
    p.vm_ip_addresses = "10.0.0.4,10.0.0.5";
    p.num_vms_per_storage_account = 1;
    p.num_storage_accounts = 2;
    p.num_vms_per_resource_group = 8;
    p.resource_group_index = 2;
    p.deployment_name = "dep1";
    p.custom_vm_name = "stem";
    p.use_managed_disks = true;
    p.result = std::make_shared<CreateDeploymentOp::Result>();
    return p;
  }
  std::string WriteTemplate(const std::string& text) {
    const std::string path = dir_.path() + "/template.json";
    std::ofstream(path) << text;
    return path;
  }
  void ScriptReadback() {
    fake_->Script("GET", "/subscriptions/sub-1/resourcegroups/c10/providers/Microsoft.Network/networkInterfaces",
                  CloudRestFake::Answer(200, NicPage({Nic("n5", {"10.0.0.5"}, "/sn-id"), Nic("n9", {"10.0.0.9"}),
                                                      Nic("n4", {"10.0.0.4"}, "/other")})));
    fake_->Script("GET", "/subscriptions/sub-1/resourcegroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet",
                  CloudRestFake::Answer(200, Vnet("sn", "/sn-id", "10.0.0.0/24")));
  }
  Json::Value FirstBody(const std::string& method) {
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == method) {
        Json::Value body;
        Json::Reader().parse(r["body"].asString(), body);
        return body;
      }
    }
    return Json::Value();
  }

  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_;
};

TEST_F(DeployOpsTest, ResourceGroupCheckJudgesWhatTheCallerNeeds) {
  struct Case {
    std::string name;
    bool must_exist;
    Json::Value answer;
    ErrorProto::Type want;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"absent, must be free", false, CloudRestFake::Answer(404, R"({"error":{}})"), ErrorProto::kNoError, ""},
      {"absent, must exist", true, CloudRestFake::Answer(404, ""), ErrorProto::kNonExistent,
       "The given resource group does not exist.Provide a valid resource group name"},
      {"present, must be free", false, CloudRestFake::Answer(200, R"({"id":"/rg1","name":"rg1"})"),
       ErrorProto::kAlreadyExists,
       "Cloud cluster has a conflict with existing azure cloud service. Try a different name for the cloud cluster."},
      {"present, must exist", true, CloudRestFake::Answer(200, R"({"id":"/rg1"})"), ErrorProto::kNoError, ""},
      {"no id, must be free", false, CloudRestFake::Answer(200, R"({"name":"rg1"})"), ErrorProto::kNoError, ""},
      {"no id, must exist", true, CloudRestFake::Answer(200, R"({"name":"rg1"})"), ErrorProto::kNoError, ""},
      {"empty body", false, CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest,
       "Got no response for a request sent to Azure."},
      {"not json", true, CloudRestFake::Answer(200, "{nope"), ErrorProto::kCloudInternalError,
       "Unable to parse authentication response."},
      {"403", false, CloudRestFake::Answer(403, ""), ErrorProto::kPermissionDenied, "Invalid credentials provided."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("GET", std::string(kGroups) + "/rg1", c.answer);
    auto op = NewCheck(c.must_exist);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Seen(), std::vector<std::string>{"GET " + std::string(kGroups) + "/rg1?api-version=2018-05-01"});
  }
}

TEST_F(DeployOpsTest, ResourceGroupCheckRetriesSevenTimesWithGrowingDelays) {
  fake_->Script("GET", std::string(kGroups) + "/rg1", Repeat(CloudRestFake::Answer(503, "busy")));
  const int64_t start = NowSecs();
  auto op = NewCheck(false);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kRetry);
  EXPECT_EQ(Seen().size(), 8u);
  EXPECT_EQ(NowSecs() - start, 5 + 8 + 16 + 30 * 4);
}

TEST_F(DeployOpsTest, ResourceGroupCreationSendsLocationAndTags) {
  FLAGS_pellix_cloud_azure_resource_group_tags = "env:prod, owner : ops,a:b:c";
  fake_->Script("GET", std::string(kGroups) + "/rg1", CloudRestFake::Answer(404, ""));
  fake_->Script("PUT", std::string(kGroups) + "/rg1",
                CloudRestFake::Answer(201, R"({"id":"/rg1","name":"rg1","location":"westus",)"
                                           R"("properties":{"provisioningState":"Succeeded"}})"));
  AzureConnectorInterface::CreateResourceGroupParams p;
  p.base_params = Base();
  p.location = "westus";
  p.resource_group_name = "rg1";
  p.tags.push_back(std::make_shared<std::pair<std::string, std::string>>("owner", "caller"));
  auto op = std::make_shared<CreateCloudServiceOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->result()->id(), "/rg1");
  const std::vector<std::string> want = {"GET " + std::string(kGroups) + "/rg1?api-version=2018-05-01",
                                         "PUT " + std::string(kGroups) + "/rg1?api-version=2018-05-01"};
  EXPECT_EQ(Seen(), want);
  const Json::Value body = FirstBody("PUT");
  EXPECT_EQ(body["location"].asString(), "westus");
  EXPECT_EQ(body["tags"]["provider"].asString(), kTarvexAzureProviderGuid);
  EXPECT_EQ(body["tags"]["env"].asString(), "prod");
  EXPECT_EQ(body["tags"]["owner"].asString(), "caller");
  EXPECT_EQ(body["tags"].size(), 3u);
  int incorrect = 0;
  for (const auto& text : progress_) incorrect += text.rfind("Incorrect Tag given.", 0) == 0;
  EXPECT_EQ(incorrect, 1);
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Resource group: rg1 created."), progress_.end());
}

TEST_F(DeployOpsTest, ResourceGroupCreationOutcomes) {
  struct Case {
    std::string name;
    Json::Value check;
    Json::Value put;
    ErrorProto::Type want;
    std::string detail;
    std::string result_name;
  };
  const std::vector<Case> cases = {
      {"exists", CloudRestFake::Answer(200, R"({"id":"/rg1","name":"rg1"})"), Json::Value(), ErrorProto::kNoError,
       "", "rg1"},
      {"accepted only", CloudRestFake::Answer(404, ""),
       CloudRestFake::Answer(202, R"({"id":"/rg1","name":"rg1","location":"w","properties":{"provisioningState":"Accepted"}})"),
       ErrorProto::kCloudInternalError, "Unable to find appropriate fields in the result_->", "rg1"},
      {"no location", CloudRestFake::Answer(404, ""),
       CloudRestFake::Answer(200, R"({"id":"/rg1","name":"rg1","properties":{"provisioningState":"Succeeded"}})"),
       ErrorProto::kCloudInternalError, "Unable to find appropriate fields in the result_->", "rg1"},
      {"check refused", CloudRestFake::Answer(401, ""), Json::Value(), ErrorProto::kPermissionDenied,
       "Invalid credentials provided.", ""},
      {"put refused", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(409, "taken"), ErrorProto::kAlreadyExists,
       "Unable to complete the task. RPC status: 409,  Azure response: taken", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    fake_->Script("GET", std::string(kGroups) + "/rg1", c.check);
    if (!c.put.isNull()) fake_->Script("PUT", std::string(kGroups) + "/rg1", c.put);
    AzureConnectorInterface::CreateResourceGroupParams p;
    p.base_params = Base();
    p.location = "westus";
    p.resource_group_name = "rg1";
    auto op = std::make_shared<CreateCloudServiceOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(op->result()->name(), c.result_name);
    EXPECT_EQ(Seen().size(), c.put.isNull() ? 1u : 2u);
  }
  EXPECT_FALSE(progress_.empty());
}

TEST_F(DeployOpsTest, ResourceGroupListingFollowsPages) {
  fake_->Script("GET", kGroups,
                CloudRestFake::Answer(200, R"({"value":[{"id":"/a","name":"a","location":"w"}],"nextLink":")" +
                                               Url("/page2?x=1") + R"("})"));
  fake_->Script("GET", "/page2",
                CloudRestFake::Answer(200, R"({"value":[{"id":"/b","name":"b"},{"id":"/c","name":"c"}],"nextLink":")" +
                                               Url("/page3") + R"("})"));
  fake_->Script("GET", "/page3", CloudRestFake::Answer(200, R"({"value":[{"id":"/d","name":"d"}],"nextLink":""})"));
  AzureConnectorInterface::ListResourceGroupsParams p;
  p.base_params = Base();
  p.result = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>(1);
  auto result = p.result;
  auto op = std::make_shared<ListResourceGroupsOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const std::vector<std::string> want = {"GET " + std::string(kGroups) + "?api-version=2018-05-01",
                                         "GET /page2?x=1", "GET /page3"};
  EXPECT_EQ(Seen(), want);
  ASSERT_EQ(result->size(), 5u);
  EXPECT_EQ((*result)[1].name, "a");
  EXPECT_EQ((*result)[1].location, "w");
  EXPECT_EQ((*result)[2].location, "");
  EXPECT_EQ((*result)[4].id, "/d");
}

TEST_F(DeployOpsTest, ResourceGroupListingFailuresKeepEarlierPages) {
  fake_->Script("GET", kGroups,
                CloudRestFake::Answer(200, R"({"value":[{"id":"/a","name":"a"}],"nextLink":")" + Url("/page2") +
                                               R"("})"));
  fake_->Script("GET", "/page2", CloudRestFake::Answer(401, R"({"error":"no"})"));
  AzureConnectorInterface::ListResourceGroupsParams p;
  p.base_params = Base();
  p.result = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  auto result = p.result;
  auto op = std::make_shared<ListResourceGroupsOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(op->error_detail(), R"(Unable to complete the task. RPC status: 401,  Azure response: {"error":"no"})");
  EXPECT_EQ(result->size(), 1u);

  // An empty subscription, without a place for the result.
  ASSERT_TRUE(fake_->Reset());
  fake_->Script("GET", kGroups, CloudRestFake::Answer(200, R"({"value":[]})"));
  AzureConnectorInterface::ListResourceGroupsParams q;
  q.base_params = Base();
  auto empty = std::make_shared<ListResourceGroupsOp>(std::move(q));
  ASSERT_TRUE(RunToEnd(empty));
  EXPECT_EQ(empty->error(), ErrorProto::kNoError) << empty->error_detail();
}

TEST_F(DeployOpsTest, ParameterValidation) {
  const std::string vnet_path = "/subscriptions/sub-1/resourceGroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet";
  struct Case {
    std::string name;
    std::string ips;
    std::string nics;
    std::string vnet;  // "" when the network must not be read
    ErrorProto::Type want;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"address taken", "10.0.0.4,10.0.0.5", NicPage({Nic("a", {"10.0.0.5"})}), "", ErrorProto::kAlreadyExists,
       "The private IP is already in use"},
      {"two configurations skipped", "10.0.0.4", NicPage({Nic("a", {"10.0.0.4", "10.0.0.8"})}),
       Vnet("sn", "/sn", "10.0.0.0/24"), ErrorProto::kNoError, ""},
      {"pieces are not trimmed", "10.0.0.3, 10.0.0.4,,", NicPage({Nic("a", {"10.0.0.4"})}),
       Vnet("sn", "/sn", "10.0.0.0/24"), ErrorProto::kNoError, ""},
      {"no interfaces", "10.0.0.4", NicPage({}), Vnet("sn", "/sn", "10.0.0.0/24"), ErrorProto::kNoError, ""},
      {"subnet case differs", "10.0.0.4", NicPage({}), Vnet("SN", "/sn", "10.0.0.0/24"),
       ErrorProto::kCloudInternalError, "Unable to find subnet info in the response."},
      {"subnet without prefix", "10.0.0.4", NicPage({}),
       R"({"name":"vnet","properties":{"subnets":[{"name":"sn","properties":{}}]}})", ErrorProto::kCloudInternalError,
       "Unable to find subnet info in the response."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    fake_->Script("GET", kNics, CloudRestFake::Answer(200, c.nics));
    if (!c.vnet.empty()) fake_->Script("GET", vnet_path, CloudRestFake::Answer(200, c.vnet));
    auto op = NewValidate(c.ips);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Seen().size(), c.vnet.empty() ? 1u : 2u);
  }
  // A missing virtual network fails its request.
  ASSERT_TRUE(fake_->Reset());
  fake_->Script("GET", kNics, CloudRestFake::Answer(200, NicPage({})));
  fake_->Script("GET", vnet_path, CloudRestFake::Answer(404, "gone"));
  auto missing = NewValidate("10.0.0.4");
  ASSERT_TRUE(RunToEnd(missing));
  EXPECT_EQ(missing->error(), ErrorProto::kNonExistent);
  // No address list: nothing is sent.
  ASSERT_TRUE(fake_->Reset());
  auto none = NewValidate("");
  ASSERT_TRUE(RunToEnd(none));
  EXPECT_EQ(none->error(), ErrorProto::kInvalidRequest);
  EXPECT_TRUE(Seen().empty());
}

// What the two checks report, in order: each examined address, then the
// outcome of each check.
TEST_F(DeployOpsTest, ParameterValidationProgress) {
  fake_->Script("GET", kNics,
                CloudRestFake::Answer(200, NicPage({Nic("a", {"10.0.0.7"}), Nic("b", {"10.0.0.8", "10.0.0.9"}),
                                                    Nic("c", {"10.0.0.6"})})));
  fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet",
                CloudRestFake::Answer(200, Vnet("sn", "/sn", "10.0.0.0/24")));
  auto op = NewValidate("10.0.0.4");
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const std::vector<std::string> want = {"-------VM Private Ip: 10.0.0.7", "-------VM Private Ip: 10.0.0.6",
                                         "----- IP address validation was successful.",
                                         "----- VPN validation was successful."};
  std::vector<std::string> own;
  for (const auto& text : progress_) {
    if (text.rfind("-----", 0) == 0) own.push_back(text);
  }
  EXPECT_EQ(own, want);
}

// The used-address check reads every page of the subscription's interfaces.
TEST_F(DeployOpsTest, AddressCheckFollowsEveryPage) {
  std::string first = NicPage({Nic("a", {"10.0.0.7"})});
  first.insert(first.size() - 1,
               R"(,"nextLink":")" + Url(std::string(kNics) + "?api-version=2018-11-01&%24skiptoken=p2") + R"(")");
  Json::Value pages(Json::arrayValue);
  pages.append(CloudRestFake::Answer(200, first));
  pages.append(CloudRestFake::Answer(200, NicPage({Nic("b", {"10.0.0.5"})})));
  fake_->Script("GET", kNics, pages);
  auto op = NewValidate("10.0.0.4,10.0.0.5");
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kAlreadyExists) << op->error_detail();
  EXPECT_EQ(op->error_detail(), "The private IP is already in use");
  EXPECT_EQ(Seen().size(), 2u);
}

TEST_F(DeployOpsTest, ReadbackKeepsTheRequestedAddresses) {
  ScriptReadback();
  GetDeploymentOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.resource_group_name = "c10";
  p.progress_reporter = Base().progress_reporter;
  p.vpn_resource_group_name = "vpnrg";
  p.vpn_virtual_network_name = "vnet";
  p.vpn_subnet_name = "sn";
  p.vm_ip_addresses = "10.0.0.4,10.0.0.5";
  p.result = std::make_shared<CreateDeploymentOp::Result>();
  auto result = p.result;
  auto op = std::make_shared<GetDeploymentOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(result->private_ips, (std::vector<std::string>{"10.0.0.5", "10.0.0.4"}));
  EXPECT_EQ(result->nic_names, (std::vector<std::string>{"n5", "n4"}));
  EXPECT_EQ(result->subnet_id, "/sn-id");
  EXPECT_EQ(result->subnet_gateway, "10.0.0.1");
  EXPECT_EQ(result->subnet_mask, "255.255.255.0");
  const std::vector<std::string> want = {"------- VM Private IP: 10.0.0.5", "------- VM Private IP: 10.0.0.9",
                                         "------- Ignoring VM Private IP: 10.0.0.9", "------- VM Private IP: 10.0.0.4"};
  std::vector<std::string> own;
  for (const auto& text : progress_) {
    if (text.rfind("-------", 0) == 0) own.push_back(text);
  }
  EXPECT_EQ(own, want);
}

TEST_F(DeployOpsTest, ReadbackRefusals) {
  struct Case {
    std::string name;
    std::string nics;
    std::string vnet;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"an interface with two configurations", NicPage({Nic("a", {"10.0.0.4"}), Nic("b", {"1.1.1.1", "1.1.1.2"})}), "",
       "Unable to find private ip address in the response."},
      {"no requested address", NicPage({Nic("a", {"10.0.0.9"})}), "",
       "Unable to find private ip address in the response."},
      {"subnet of another id", NicPage({Nic("a", {"10.0.0.4"}, "/mine")}), Vnet("sn", "/theirs", "10.0.0.0/24"),
       "Unable to find subnet info in the response."},
      {"bad prefix", NicPage({Nic("a", {"10.0.0.4"}, "/sn")}), Vnet("sn", "/sn", "10.0.0.0/32"),
       "Invalid subnet address prefix: 10.0.0.0/32"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("GET", "/subscriptions/sub-1/resourcegroups/c10/providers/Microsoft.Network/networkInterfaces",
                  CloudRestFake::Answer(200, c.nics));
    if (!c.vnet.empty()) {
      fake_->Script("GET", "/subscriptions/sub-1/resourcegroups/vpnrg/providers/Microsoft.Network/virtualNetworks/vnet",
                    CloudRestFake::Answer(200, c.vnet));
    }
    GetDeploymentOp::Params p;
    p.op_context = op_context_;
    p.connector_context = ctx_;
    p.resource_group_name = "c10";
    p.progress_reporter = Base().progress_reporter;
    p.vpn_resource_group_name = "vpnrg";
    p.vpn_virtual_network_name = "vnet";
    p.vpn_subnet_name = "sn";
    p.vm_ip_addresses = "10.0.0.4";
    p.result = std::make_shared<CreateDeploymentOp::Result>();
    auto result = p.result;
    auto op = std::make_shared<GetDeploymentOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_TRUE(result->subnet_gateway.empty());
    EXPECT_TRUE(result->subnet_mask.empty());
  }
}

TEST_F(DeployOpsTest, DeploymentInlinesTheTemplateAndPollsEveryMinute) {
  const std::string dep = "/subscriptions/sub-1/resourcegroups/c10/providers/microsoft.resources/deployments/dep1";
  fake_->Script("PUT", dep, CloudRestFake::Answer(201, "{}", Headers("azure-asyncoperation", Url("/async/1"))));
  Json::Value polls(Json::arrayValue);
  polls.append(CloudRestFake::Answer(200, R"({"name":"dep1","properties":{"provisioningState":"Running"}})"));
  polls.append(CloudRestFake::Answer(200, R"({"name":"dep1","properties":{"provisioningState":"Succeeded"}})"));
  fake_->Script("GET", dep, polls);
  ScriptReadback();
  const std::string path = WriteTemplate(R"({"$schema":"x","resources":[]})");
  auto params = Deployment(path);
  auto result = params.result;
  tarvex::util::misc::testing::LogCapture logs;
  FLAGS_v = 1;
  auto op = std::make_shared<CreateDeploymentOp>(std::move(params));
  const int64_t start = NowSecs();
  ASSERT_TRUE(RunToEnd(op));
  FLAGS_v = 0;
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(NowSecs() - start, 120);
  const std::vector<std::string> seen = Seen();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0], "PUT " + dep + "?api-version=2019-05-01");
  EXPECT_EQ(seen[1], "GET " + dep + "?api-version=2019-05-01");
  EXPECT_EQ(seen[2], seen[1]);
  EXPECT_EQ(result->private_ips, (std::vector<std::string>{"10.0.0.5", "10.0.0.4"}));
  EXPECT_EQ(result->subnet_gateway, "10.0.0.1");

  std::string raw;
  for (const auto& r : fake_->Requests()) {
    if (r["method"].asString() == "PUT") raw = r["body"].asString();
  }
  EXPECT_EQ(raw.find(kInlinedTemplate), std::string::npos);
  EXPECT_NE(raw.find(R"("template":{"$schema":"x","resources":[]})"), std::string::npos) << raw;
  const Json::Value body = FirstBody("PUT");
  const Json::Value& props = body["properties"];
  EXPECT_EQ(props["mode"].asString(), "Incremental");
  EXPECT_EQ(props["debugSetting"]["detailLevel"].asString(), "requestContent, responseContent");
  EXPECT_FALSE(props.isMember("templateLink"));
  const Json::Value& p = props["parameters"];
  EXPECT_EQ(p["vmStartIndex"]["value"].asString(), "16");
  EXPECT_EQ(p["resourceGroupIndex"]["value"].asString(), "2");
  EXPECT_EQ(p["storageAccountName"]["value"].asString(), "abc123");
  EXPECT_EQ(p["deletionPrevention"]["value"].asString(), "false");
  EXPECT_EQ(p["sizeOfEachSSDDiskInGB"]["value"].asString(), "2047");
  EXPECT_EQ(p["storageServiceUrlSuffix"]["value"].asString(), "core.windows.net");
  EXPECT_EQ(p["adminPassword"]["value"].asString(), "K7vu&5qd");
  EXPECT_FALSE(p.isMember("productOffer"));
  EXPECT_FALSE(p.isMember("hyperVGeneration"));
  EXPECT_EQ(progress_[0], "Using inlined template: " + path);
  EXPECT_NE(logs.text().find("New clone template: "), std::string::npos);
  EXPECT_EQ(logs.text().find("K7vu"), std::string::npos);
}

TEST_F(DeployOpsTest, DeploymentFailures) {
  const std::string dep = "/subscriptions/sub-1/resourcegroups/c10/providers/microsoft.resources/deployments/dep1";
  const std::string accepted_header = "Azure-AsyncOperation";
  struct Case {
    std::string name;
    std::string template_text;  // "-" for no file
    Json::Value put;
    Json::Value get;
    ErrorProto::Type want;
    std::string detail_start;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"no template file", "-", Json::Value(), Json::Value(), ErrorProto::kInvalidRequest, "The template file ", 0},
      {"empty template file", "", Json::Value(), Json::Value(), ErrorProto::kInvalidRequest, "The template file ", 0},
      {"no async header", "{}", CloudRestFake::Answer(201, "{}"), Json::Value(), ErrorProto::kCloudInternalError,
       "Unable to find Azure-Asyncoperation in the response.", 1},
      {"refused", "{}", CloudRestFake::Answer(403, "{}"), Json::Value(), ErrorProto::kPermissionDenied,
       "Unable to complete the task. RPC status: 403", 1},
      {"failed", "{}", CloudRestFake::Answer(201, "{}", Headers(accepted_header.c_str(), Url("/a"))),
       CloudRestFake::Answer(200, R"({"name":"dep1","properties":{"provisioningState":"Failed",)"
                                  R"("parameters":{"adminPassword":{"type":"String","value":"K7vu&5qd"}}}})"),
       ErrorProto::kCloudInternalError, R"(Deployment failed: {"name":"dep1","properties":{"provisioningState":"Failed"}})",
       2},
      // A canceled deployment ends at once, with Azure's reason.
      {"canceled", "{}", CloudRestFake::Answer(201, "{}", Headers(accepted_header.c_str(), Url("/a"))),
       CloudRestFake::Answer(200, R"({"name":"dep1","properties":{"provisioningState":"Canceled",)"
                                  R"("error":{"code":"DeploymentCanceled","message":"canceled by an operator"}}})"),
       ErrorProto::kCloudInternalError,
       R"(Deployment canceled: {"name":"dep1","properties":{"provisioningState":"Canceled","error":)"
       R"({"code":"DeploymentCanceled","message":"canceled by an operator"}}})",
       2},
      {"status not json", "{}", CloudRestFake::Answer(201, "{}", Headers(accepted_header.c_str(), Url("/a"))),
       CloudRestFake::Answer(200, "<html>"), ErrorProto::kCloudInternalError,
       "Unable to parse authentication response.", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    if (!c.put.isNull()) fake_->Script("PUT", dep, c.put);
    if (!c.get.isNull()) fake_->Script("GET", dep, c.get);
    const std::string path = c.template_text == "-" ? dir_.path() + "/missing.json" : WriteTemplate(c.template_text);
    tarvex::util::misc::testing::LogCapture logs;
    auto op = std::make_shared<CreateDeploymentOp>(Deployment(path));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail().rfind(c.detail_start, 0), 0u) << op->error_detail();
    EXPECT_EQ(Seen().size(), c.requests);
    EXPECT_EQ(logs.text().find("K7vu"), std::string::npos);
  }
}

TEST_F(DeployOpsTest, DeploymentRefusalsSendNothing) {
  const std::string path = WriteTemplate("{}");
  struct Case {
    std::string name;
    std::function<void(CreateDeploymentOp::Params*)> change;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"partial VPN", [](CreateDeploymentOp::Params* p) { p->vpn_subnet_name.clear(); },
       "Partial VPN details are provided with the request"},
      {"no VPN", [](CreateDeploymentOp::Params* p) {
         p->vpn_subnet_name.clear();
         p->vpn_resource_group_name.clear();
         p->vpn_virtual_network_name.clear();
       },
       "The deployment of c10 needs the OS image file name and the VPN details."},
      {"no image", [](CreateDeploymentOp::Params* p) { p->os_file_name.clear(); },
       "The deployment of c10 needs the OS image file name and the VPN details."},
      {"next gen unmanaged", [](CreateDeploymentOp::Params* p) {
         p->cluster_type = CloudClusterInfo::kNextGen;
         p->use_managed_disks = false;
       },
       "Only managed disk option is supported for deploying Next Gen CE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    auto params = Deployment(path);
    c.change(&params);
    auto op = std::make_shared<CreateDeploymentOp>(std::move(params));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_TRUE(Seen().empty());
  }
}

TEST_F(DeployOpsTest, DeploymentRetriesShareSevenAttempts) {
  const std::string dep = "/subscriptions/sub-1/resourcegroups/c10/providers/microsoft.resources/deployments/dep1";
  Json::Value puts(Json::arrayValue);
  for (int i = 0; i < 3; ++i) puts.append(CloudRestFake::Answer(503, "busy"));
  puts.append(CloudRestFake::Answer(201, "{}", Headers("Azure-AsyncOperation", Url("/a"))));
  fake_->Script("PUT", dep, puts);
  fake_->Script("GET", dep, Repeat(CloudRestFake::Answer(500, "down")));
  auto op = std::make_shared<CreateDeploymentOp>(Deployment(WriteTemplate("{}")));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kRetry);
  const std::vector<std::string> seen = Seen();
  EXPECT_EQ(seen.size(), 4u + 5u);
}

TEST_F(DeployOpsTest, DeploymentThatNeverEndsTimesOut) {
  const std::string dep = "/subscriptions/sub-1/resourcegroups/c10/providers/microsoft.resources/deployments/dep1";
  FLAGS_pellix_azure_operation_status_max_wait_secs = 600;
  fake_->Script("PUT", dep, CloudRestFake::Answer(201, "{}", Headers("Azure-AsyncOperation", Url("/a"))));
  fake_->Script("GET", dep, Repeat(CloudRestFake::Answer(200, R"({"properties":{"provisioningState":"Running"}})")));
  auto op = std::make_shared<CreateDeploymentOp>(Deployment(WriteTemplate("{}")));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout);
  EXPECT_EQ(op->error_detail(), "Deployment dep1 still not done after 600 seconds.");
  EXPECT_EQ(Seen().size(), 1u + 9u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
