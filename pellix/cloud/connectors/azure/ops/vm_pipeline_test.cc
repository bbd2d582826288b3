// The VM creation pipeline of a cluster on the cloud REST fake: the image
// upload through a stub uploader, the extra image copies, and the whole
// chain from the checks to the deployments.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/create_additional_vhd_files_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cluster_op.h"
#include "pellix/cloud/connectors/azure/ops/create_tarvex_vms_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/testing/cluster_script.h"
#include "pellix/cloud/connectors/azure/ops/upload_vhd_file_op.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using testing::StubProgram;

class VmPipelineTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    if (IsSkipped()) return;
    FLAGS_pellix_azure_blob_endpoint = fake_->host();
    // An answer lost under load ends its exchange within seconds, not the
    // production 10 minutes that would hold the virtual clock meanwhile.
    FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs = 20000;
    uploader_ = std::make_unique<StubProgram>(dir_.path(), "uploader");
    FLAGS_pellix_cloud_azure_vhd_utils_cmd = uploader_->path();
    template_ = dir_.path() + "/template.json";
    std::ofstream(template_) << R"({"resources":[]})";
    FLAGS_pellix_cloud_azure_xlarge_cluster_template_managed = template_;
    FLAGS_pellix_cloud_azure_large_cluster_template_managed = template_;
  }

  // Runs 'op' in virtual time; the clock stands still while an exchange or
  // a child program runs.
  bool Run(const std::shared_ptr<misc::BaseOp>& op) {
    bool done = false;
    runner_->Add([op, &done] { op->Start([&done] { done = true; }); });
    const bool ended = runner_->RunUntil(
        [&done] { return done; },
        [] { return CurlRPCRetryHelper::InFlightExchanges() > 0 || ClusterOpBase::RunningChildren() > 0; },
        std::chrono::seconds(60));
    EXPECT_TRUE(ended) << "pending closures: " << runner_->pending()
                       << ", exchanges in flight: " << CurlRPCRetryHelper::InFlightExchanges()
                       << ", children running: " << ClusterOpBase::RunningChildren();
    return ended;
  }
  // Releases every held answer, also of requests that reach the fake after
  // a release, and lets the late answers reach the op after it has finished.
  void Drain() {
    const bool drained = runner_->RunUntil(
        [] {
          if (fake_->Held() > 0) fake_->Release();
          return CurlRPCRetryHelper::InFlightExchanges() == 0 && fake_->Held() == 0;
        },
        [] { return false; }, std::chrono::seconds(20));
    EXPECT_TRUE(drained) << "exchanges in flight: " << CurlRPCRetryHelper::InFlightExchanges()
                         << ", held by the fake: " << fake_->Held();
    runner_->RunReady();
  }

  std::shared_ptr<UploadVHDFileOp> NewUpload(std::shared_ptr<AzureConnectorContext> ctx, const std::string& path) {
    UploadVHDFileOp::Params p;
    p.base.context = op_context_;
    p.base.connector_context = ctx;
    p.base.progress_reporter = Base().progress_reporter;
    p.base.resource_group = "c10";
    p.storage_account_name = "acct";
    p.storage_account_key = "S0VZMQ==";
    p.container_name = "tarvexcontainer";
    p.local_vhd_path = path;
    p.blob_name = "os image.vhd";
    return std::make_shared<UploadVHDFileOp>(std::move(p));
  }
  std::shared_ptr<AzureConnectorContext> ProxyContext(const std::string& host, int32_t port) {
    const AzureCredentials c = Credentials(kAzureCommercial);
    auto ctx = std::make_shared<AzureConnectorContext>(ManagementEndpoint(kAzureCommercial, "", ""), -1, 0, runner_,
                                                       std::make_shared<const AzureCredentials>(c), host, port, "",
                                                       "");
    ctx->SetAccessToken("tok-9", 1);
    return ctx;
  }
  std::vector<std::string> Requests(const std::string& method, const std::string& needle) {
    std::vector<std::string> out;
    for (const auto& s : Seen()) {
      if (s.rfind(method + " ", 0) == 0 && s.find(needle) != std::string::npos) out.push_back(s);
    }
    return out;
  }
  std::vector<Json::Value> Bodies(const std::string& method, const std::string& needle) {
    std::vector<Json::Value> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() != method || r["path"].asString().find(needle) == std::string::npos) continue;
      Json::Value body;
      Json::Reader().parse(r["body"].asString(), body);
      out.push_back(body);
    }
    return out;
  }

  misc::BaseOp::Context::PtrConst op_context() const { return op_context_; }

  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_;
  std::unique_ptr<StubProgram> uploader_;
  std::string template_;
};

TEST_F(VmPipelineTest, UploaderArgumentVector) {
  struct Case {
    std::string name;
    std::string proxy_host;
    int32_t proxy_port;
    int parallelism;
    std::vector<std::string> tail;
  };
  const std::vector<Case> cases = {
      {"no proxy", "", -1, 2, {}},
      {"host without port", "10.1.1.1", -1, 2, {}},
      {"port without host", "", 3128, 2, {}},
      {"both", "proxy.local", 3128, 8, {"--http_proxy_ip", "proxy.local", "--http_proxy_port", "3128"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir_.path() + "/uploader.args").c_str());
    FLAGS_pellix_cloud_azure_num_concurrent_upload_vhd_segments = c.parallelism;
    auto op = NewUpload(ProxyContext(c.proxy_host, c.proxy_port), "/images/my os.vhd");
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    std::vector<std::string> want = {"upload",           "--localvhdpath", "/images/my os.vhd", "--stgaccountname",
                                     "acct",             "--stgaccountkey", "S0VZMQ==",          "--containername",
                                     "tarvexcontainer",  "--blobname",      "os image.vhd",      "--parallelism",
                                     std::to_string(c.parallelism), "--baseurl", "core.windows.net"};
    want.insert(want.end(), c.tail.begin(), c.tail.end());
    const auto runs = uploader_->Runs();
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], want);
  }
}

TEST_F(VmPipelineTest, UploaderExitStatusDecidesRetries) {
  struct Case {
    std::string name;
    std::vector<int> codes;
    ErrorProto::Type want;
    size_t runs;
    int64_t waited_secs;
  };
  const std::vector<Case> cases = {
      {"1 always", std::vector<int>(8, 1), static_cast<ErrorProto::Type>(1), 8u, 5 + 8 + 16 + 30 * 4},
      {"1 then 0", {1, 0}, ErrorProto::kNoError, 2u, 5},
      {"13 at once", {13}, ErrorProto::kInvalidRequest, 1u, 0},
      {"3 at once", {3}, static_cast<ErrorProto::Type>(3), 1u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::unlink((dir_.path() + "/uploader.args").c_str());
    uploader_->SetCodes(c.codes);
    progress_.clear();
    tarvex::util::misc::testing::LogCapture logs;
    auto op = NewUpload(ctx_, "/images/os.vhd");
    const int64_t start = NowSecs();
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(uploader_->Runs().size(), c.runs);
    EXPECT_EQ(NowSecs() - start, c.waited_secs);
    if (c.want != ErrorProto::kNoError) {
      const std::string detail = "Subprocess failed, exit code: " + std::to_string(c.want);
      EXPECT_EQ(op->error_detail(), detail);
      EXPECT_EQ(progress_.back(), "VHD file uploader failed with error code: " + std::to_string(c.want) +
                                      ", details: " + detail);
    }
    EXPECT_EQ(logs.text().find("S0VZMQ=="), std::string::npos);
    EXPECT_NE(logs.text().find("--stgaccountkey '*****'"), std::string::npos) << logs.text();
  }
}

// A killed uploader is not retried; the detail is the return code's text.
TEST_F(VmPipelineTest, KilledUploaderEndsTheUpload) {
  uploader_->SetEnds({"kill"});
  auto op = NewUpload(ctx_, "/images/os.vhd");
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudClusterCreateError);
  EXPECT_EQ(op->error_detail().rfind("killed by signal 9", 0), 0u) << op->error_detail();
  EXPECT_EQ(uploader_->Runs().size(), 1u);
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.back(), "VHD file uploader failed with error code: " +
                                  std::to_string(ErrorProto::kCloudClusterCreateError) +
                                  ", details: " + op->error_detail());
}

std::shared_ptr<CreateAdditionalVHDFilesOp> NewCopies(VmPipelineTest* t, int additional) {
  CreateAdditionalVHDFilesOp::Params p;
  p.base.context = t->op_context();
  p.base.connector_context = t->ctx_;
  p.base.progress_reporter = t->Base().progress_reporter;
  p.base.resource_group = "c1";
  p.storage_account_name = "presufssd00";
  p.storage_account_key = "S0VZMQ==";
  p.container_name = "tarvexcontainer";
  p.blob_name = "os.vhd";
  p.num_additional_storage_accounts = additional;
  p.location = "westus";
  p.num_storage_accounts_per_resource_group = 2;
  p.num_resource_groups = 2;
  p.storage_account_prefix = "pre";
  p.storage_account_suffix = "suf";
  return std::make_shared<CreateAdditionalVHDFilesOp>(std::move(p));
}

TEST_F(VmPipelineTest, CopiesFillTheFurtherAccounts) {
  testing::ScriptCluster(fake_, testing::ClusterInfo(4, "/x/os.vhd"));
  tarvex::util::misc::testing::LogCapture logs;
  auto op = NewCopies(this, 3);
  EXPECT_EQ(op->AccountOf(1), "presufssd01");
  EXPECT_EQ(op->GroupOf(1), "c10");
  EXPECT_EQ(op->AccountOf(2), "presufssd10");
  EXPECT_EQ(op->GroupOf(3), "c11");
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const std::vector<std::string> puts = Requests("PUT", "/tarvexcontainer/os.vhd");
  ASSERT_EQ(puts.size(), 3u);
  std::vector<std::string> targets;
  for (const auto& r : fake_->Requests()) {
    if (r["method"].asString() != "PUT" || r["path"].asString().find("/tarvexcontainer/os.vhd") == std::string::npos) {
      continue;
    }
    targets.push_back(r["path"].asString());
    EXPECT_EQ(r["headers"]["x-ms-copy-source"][0].asString(),
              "https://" + fake_->host() + "/presufssd00/tarvexcontainer/os.vhd?" + testing::kSasToken);
  }
  std::sort(targets.begin(), targets.end());
  EXPECT_EQ(targets, (std::vector<std::string>{"/presufssd01/tarvexcontainer/os.vhd",
                                               "/presufssd10/tarvexcontainer/os.vhd",
                                               "/presufssd11/tarvexcontainer/os.vhd"}));
  EXPECT_EQ(Requests("PUT", "c11/providers/Microsoft.Storage/storageAccounts/presufssd10?").size(), 1u);
  const std::vector<std::string> steps = {"----- Finding the SAS token.", "----- Found SAS token: *****",
                                          "----- Creating various storage accounts.",
                                          "----- Finding various storage access keys.",
                                          "----- Creating various storage containers.", "----- Copying VHD files."};
  std::vector<std::string> seen_steps;
  for (const auto& text : progress_) {
    if (text.rfind("----- ", 0) == 0 && text != "----- Copied VHD files.") seen_steps.push_back(text);
  }
  EXPECT_EQ(seen_steps, steps);
  for (const auto& text : progress_) EXPECT_EQ(text.find("SAS-SECRET"), std::string::npos);
  EXPECT_EQ(logs.text().find("SAS-SECRET"), std::string::npos);
}

TEST_F(VmPipelineTest, OneFailedAccountEndsTheCopiesAndLaterAnswersChangeNothing) {
  const std::string accounts = "/subscriptions/sub-1/resourceGroups/";
  fake_->Script("POST", accounts + "c10/providers/Microsoft.Storage/storageAccounts/presufssd00/ListAccountSas",
                CloudRestFake::Answer(200, R"({"accountSasToken":"sv=1"})"));
  fake_->Script("GET", accounts + "c10/providers/Microsoft.Storage/storageAccounts/presufssd01",
                CloudRestFake::Answer(403, "denied"));
  for (const char* held : {"c11/providers/Microsoft.Storage/storageAccounts/presufssd10",
                           "c11/providers/Microsoft.Storage/storageAccounts/presufssd11"}) {
    Json::Value hold = CloudRestFake::Answer(404, "");
    hold["hold"] = true;
    fake_->Script("GET", accounts + held, hold);
    fake_->Script("PUT", accounts + held, CloudRestFake::Answer(200, R"({"name":"x"})"));
  }
  auto op = NewCopies(this, 3);
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  Drain();
  int failures = 0;
  for (const auto& text : progress_) {
    failures += text == "Failure during additional storage account creation.";
    EXPECT_EQ(text.rfind("Created storage account", 0), std::string::npos) << text;
  }
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(Requests("POST", "listKeys").empty());
}

TEST_F(VmPipelineTest, ChainCreatesGroupsAccountsCopiesAndDeployments) {
  const CloudClusterInfo info = testing::ClusterInfo(3, "/images/os.vhd");
  testing::ScriptCluster(fake_, info);
  CreateTarvexVMsOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.cloud_cluster_info = &info;
  p.progress_reporter = Base().progress_reporter;
  auto op = std::make_shared<CreateTarvexVMsOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();

  EXPECT_EQ(Requests("PUT", "/resourcegroups/c10?").size() + Requests("PUT", "/resourcegroups/c11?").size(), 2u);
  EXPECT_EQ(Requests("PUT", "/providers/Microsoft.Storage/storageAccounts/pre").size(), 3u + 3u);
  EXPECT_EQ(Requests("PUT", "/tarvexcontainer/os.vhd").size(), 2u);
  const auto deployments = Bodies("PUT", "/providers/microsoft.resources/deployments/");
  ASSERT_EQ(deployments.size(), 2u);
  int vms = 0;
  for (const auto& body : deployments) {
    const Json::Value& params = body["properties"]["parameters"];
    vms += std::stoi(params["numVMs"]["value"].asString());
    EXPECT_EQ(params["adminUsername"]["value"].asString(), "azureuser");
    EXPECT_EQ(params["sizeOfEachSSDDiskInGB"]["value"].asString(), "2047");
    EXPECT_EQ(params["sizeOfEachHDDDiskInGB"]["value"].asString(), "2048");
  }
  EXPECT_EQ(vms, 3);
  const auto runs = uploader_->Runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][2], "/images/os.vhd");
  EXPECT_EQ(runs[0][10], "os.vhd");
  ASSERT_EQ(op->deployment_results().size(), 2u);
  EXPECT_EQ(op->deployment_results()[0]->private_ips, (std::vector<std::string>{"10.0.0.4", "10.0.0.5"}));
  EXPECT_EQ(op->deployment_results()[1]->private_ips, (std::vector<std::string>{"10.0.0.6"}));
  EXPECT_EQ(op->deployment_results()[1]->resource_group_name, "c11");
  EXPECT_EQ(op->deployment_results()[0]->subnet_mask, "255.255.255.0");
  EXPECT_EQ(op->deployment_results()[1]->vm_name_prefix.rfind("pre", 0), 0u);
  EXPECT_EQ(progress_[0], "----- Validating parameters specified for clusterdeployment");
}

TEST_F(VmPipelineTest, ExistingAccountSplitsVmsAndAccountsOverTheGroups) {
  CloudClusterInfo info = testing::ClusterInfo(5, "C:\\images\\os.vhd");
  info.set_azure_num_vms_per_storage_account(2);
  info.set_azure_num_vms_per_resource_group(4);
  info.set_existing_storage_account_name("abcssd00");
  info.set_type(CloudClusterInfo::kLarge);
  testing::ScriptCluster(fake_, testing::ClusterInfo(4, "/x"));
  tarvex::util::misc::testing::LogCapture logs;
  CreateTarvexVMsOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.cloud_cluster_info = &info;
  p.progress_reporter = Base().progress_reporter;
  auto op = std::make_shared<CreateTarvexVMsOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_NE(logs.text().find("Need to create: 3 storage accounts."), std::string::npos);
  EXPECT_TRUE(uploader_->Runs().empty());
  EXPECT_TRUE(Requests("PUT", "/blobServices/default/containers/tarvexcontainer").size() == 2u);
  EXPECT_EQ(Requests("PUT", "/storageAccounts/abcssd01?").size(), 1u);
  EXPECT_EQ(Requests("PUT", "c11/providers/Microsoft.Storage/storageAccounts/abcssd10?").size(), 1u);
  const auto deployments = Bodies("PUT", "/providers/microsoft.resources/deployments/");
  ASSERT_EQ(deployments.size(), 2u);
  std::vector<std::string> shapes;
  for (const auto& body : deployments) {
    const Json::Value& params = body["properties"]["parameters"];
    EXPECT_EQ(params["storageAccountName"]["value"].asString(), "abc");
    EXPECT_EQ(params["osFileName"]["value"].asString(), "os.vhd");
    EXPECT_EQ(params["sizeOfEachSSDDiskInGB"]["value"].asString(), "1020");
    shapes.push_back(params["resourceGroupIndex"]["value"].asString() + ":" + params["numVMs"]["value"].asString() +
                     ":" + params["numStorageAccounts"]["value"].asString() + ":" +
                     params["vmStartIndex"]["value"].asString());
  }
  std::sort(shapes.begin(), shapes.end());
  EXPECT_EQ(shapes, (std::vector<std::string>{"0:4:2:0", "1:1:1:4"}));
}

TEST_F(VmPipelineTest, DescriptionsThatCannotBeDeployedSendNothing) {
  struct Case {
    std::string name;
    std::function<void(CloudClusterInfo*)> change;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"no location", [](CloudClusterInfo* i) { i->clear_physical_location(); },
       "One of the required field is missing, (physical location, cluster type)."},
      {"no type", [](CloudClusterInfo* i) { i->clear_type(); },
       "One of the required field is missing, (physical location, cluster type)."},
      {"group not larger", [](CloudClusterInfo* i) { i->set_azure_num_vms_per_resource_group(1); },
       "Number of VMs per resource group should be more than number of VMs per storage account"},
      {"group not a multiple", [](CloudClusterInfo* i) {
         i->set_azure_num_vms_per_storage_account(2);
         i->set_azure_num_vms_per_resource_group(3);
       },
       "Number of VMs per resource group should be a multiple of number of VMs per storage account"},
      {"no VMs", [](CloudClusterInfo* i) { i->set_num_vms(0); }, "The number of VMs must be at least 1."},
      {"no VMs per account", [](CloudClusterInfo* i) { i->set_azure_num_vms_per_storage_account(0); },
       "The number of VMs per storage account must be at least 1."},
      {"image without directory", [](CloudClusterInfo* i) { i->set_azure_vhd_file_path("os.vhd"); },
       "The VHD file path must name a file in a directory."},
      {"no subnet", [](CloudClusterInfo* i) { i->clear_azure_vpn_subnet_name(); },
       "The cluster description lacks the VM type, the private IP addresses or the VPN details."},
      {"disk sizes", [](CloudClusterInfo*) { FLAGS_pellix_cloud_azure_cluster_ssd_capacity_gb = 4096; },
       "SSD capacity should be less than HDD compacity."},
      {"account named by its first letter", [](CloudClusterInfo* i) { i->set_existing_storage_account_name("sabc"); },
       "The existing storage account name sabc does not name an SSD storage account."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_azure_cluster_ssd_capacity_gb = -1;
    CloudClusterInfo info = testing::ClusterInfo(3, "/x/os.vhd");
    c.change(&info);
    CreateTarvexVMsOp::Params p;
    p.op_context = op_context_;
    p.connector_context = ctx_;
    p.cloud_cluster_info = &info;
    p.progress_reporter = Base().progress_reporter;
    auto op = std::make_shared<CreateTarvexVMsOp>(std::move(p));
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_TRUE(Seen().empty());
  }
}

// The whole cluster: its VMs first, then the cluster step on what the VM
// step made (here the printed creator command, which runs nothing).
TEST_F(VmPipelineTest, ClusterIsFormedOnTheVmsOfEveryResourceGroup) {
  const CloudClusterInfo info = testing::ClusterInfo(3, "/images/os.vhd");
  testing::ScriptCluster(fake_, info);
  FLAGS_pellix_cloud_azure_should_create_tarvex_cluster = false;
  FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd = "/opt/creator";
  tarvex::util::misc::testing::LogCapture logs;
  CreateClusterOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.cloud_cluster_info = &info;
  p.progress_reporter = Base().progress_reporter;
  auto op = std::make_shared<CreateClusterOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  ASSERT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), "----- Creating Tarvex VMs.");
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "----- Creating Tarvex cluster."), progress_.end());
  // Both groups' addresses, the first group's first; the first group's subnet.
  const CreateTarvexClusterOp::Params cluster = op->ClusterParams();
  EXPECT_EQ(cluster.node_ips, (std::vector<std::string>{"10.0.0.4", "10.0.0.5", "10.0.0.6"}));
  EXPECT_EQ(cluster.subnet_mask, "255.255.255.0");
  EXPECT_FALSE(cluster.subnet_gateway.empty());
  EXPECT_FALSE(cluster.should_create_cluster);
  EXPECT_EQ(cluster.name, "c1");
  EXPECT_EQ(cluster.cluster_name, "tc1");
  EXPECT_EQ(cluster.resource_group_name, "c10");
  EXPECT_EQ(cluster.vm_name.rfind("pre", 0), 0u);
  ASSERT_TRUE(cluster.external_target);
  EXPECT_EQ(cluster.external_target->storage_access_key, "TARGET-KEY-SECRET");
  EXPECT_FALSE(cluster.azure_kms);
  EXPECT_NE(logs.text().find("-pellix_cloud_private_ips=10.0.0.4,10.0.0.5,10.0.0.6"), std::string::npos);

  // Descriptions that cannot be deployed: nothing is sent, nothing reported.
  struct Case {
    std::string name;
    std::function<void(CloudClusterInfo*)> change;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {"no location", [](CloudClusterInfo* i) { i->clear_physical_location(); },
       "One of the required field is missing, (physical location, cluster type)."},
      {"no VMs", [](CloudClusterInfo* i) { i->set_num_vms(0); }, ""},
      {"no VMs per account", [](CloudClusterInfo* i) { i->clear_azure_num_vms_per_storage_account(); }, ""},
      {"no name", [](CloudClusterInfo* i) { i->clear_name(); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    CloudClusterInfo refused = testing::ClusterInfo(3, "/images/os.vhd");
    c.change(&refused);
    CreateClusterOp::Params q;
    q.op_context = op_context_;
    q.connector_context = ctx_;
    q.cloud_cluster_info = &refused;
    q.progress_reporter = Base().progress_reporter;
    auto refused_op = std::make_shared<CreateClusterOp>(std::move(q));
    ASSERT_TRUE(Run(refused_op));
    EXPECT_EQ(refused_op->error(), ErrorProto::kInvalidRequest);
    if (!c.detail.empty()) {
      EXPECT_EQ(refused_op->error_detail(), c.detail);
    }
    EXPECT_TRUE(progress_.empty());
    EXPECT_TRUE(Seen().empty());
  }
}

TEST(DiskSizesTest, DefaultsBySizeAndTiers) {
  gflags::FlagSaver saver;
  struct Case {
    int type;
    bool two_tiers;
    int32_t ssd;
    int32_t hdd;
  };
  const std::vector<Case> cases = {
      {CloudClusterInfo::kXLarge, false, 2047, 2048}, {CloudClusterInfo::kNextGen, true, 1023, 1024},
      {CloudClusterInfo::kNextGen, false, 2047, 2048}, {CloudClusterInfo::kSmall, false, 1020, 2048},
      {CloudClusterInfo::kLarge, true, 1020, 2048},
  };
  for (const Case& c : cases) {
    FLAGS_pellix_cloud_azure_nextgen_cluster_create_two_disk_tiers = c.two_tiers;
    int32_t ssd = 0;
    int32_t hdd = 0;
    EXPECT_TRUE(CreateTarvexVMsOp::DiskSizes(c.type, &ssd, &hdd));
    EXPECT_EQ(ssd, c.ssd) << c.type;
    EXPECT_EQ(hdd, c.hdd) << c.type;
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
