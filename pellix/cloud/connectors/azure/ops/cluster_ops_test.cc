// The cluster manager's operations on the cloud REST fake: cluster
// formation with a stub creator and Run Command, the post-create command
// sets, resource group deletion, cluster-wide VM actions and VM deletion.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/cluster_wide_action_base_op.h"
#include "pellix/cloud/connectors/azure/ops/create_tarvex_cluster_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_ip_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_tarvex_vms_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_vm_compute_op.h"
#include "pellix/cloud/connectors/azure/ops/gc_cloud_cluster_op.h"
#include "pellix/cloud/connectors/azure/ops/list_vm_entities_op.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/testing/cluster_script.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using testing::StubProgram;

constexpr char kRg[] = "/subscriptions/sub-1/resourcegroups/";
constexpr char kDone[] = "Tarvex script completed successfully.";

class ClusterOpsTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    if (IsSkipped()) return;
    creator_ = std::make_unique<StubProgram>(dir_.path(), "creator");
    FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd = creator_->path();
    // An answer lost under load ends its exchange within seconds.
    FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs = 20000;
  }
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
  AzureConnectorBaseOp::BaseParams OpBase(const std::string& group = "") {
    AzureConnectorBaseOp::BaseParams b;
    b.context = op_context_;
    b.connector_context = ctx_;
    b.progress_reporter = Base().progress_reporter;
    b.resource_group = group;
    return b;
  }
  CreateTarvexClusterOp::Params Cluster(int type) {
    CreateTarvexClusterOp::Params p;
    p.op_context = op_context_;
    p.connector_context = ctx_;
    p.name = "c1";
    p.progress_reporter = Base().progress_reporter;
    p.node_ips = {"10.0.0.4", "10.0.0.5"};
    p.ntp_servers = "ntp1";
    p.dns_server = "8.8.8.8";
    p.domain_name = "corp.example";
    p.replication_factor = 2;
    p.cluster_name = "tc1";
    p.host_name = "host1";
    p.cluster_type = type;
    p.external_target = std::make_shared<CreateTarvexClusterOp::ExternalTargetParams>();
    p.external_target->storage_account_name = "tgtacct";
    p.external_target->storage_container_name = "bucket one";
    p.external_target->storage_access_key = "KEY$(rm -rf /)";
    p.external_target->target_name = "tgt";
    p.vm_name = "vm0";
    p.resource_group_name = "c10";
    return p;
  }
  // Run Command on vm0 of c10: each run answers 'outputs' in turn.
  void ScriptRunCommand(const std::vector<std::string>& outputs) {
    const std::string post = std::string(kRg) + "c10/providers/Microsoft.Compute/virtualMachines/vm0/runcommand";
    fake_->Script("POST", post, Repeat(CloudRestFake::Answer(202, "", Headers("Location", Url("/rc/status")))));
    Json::Value answers(Json::arrayValue);
    for (const auto& out : outputs) {
      Json::Value value(Json::arrayValue);
      Json::Value entry;
      entry["code"] = "ComponentStatus/StdOut/succeeded";
      entry["message"] = out;
      value.append(entry);
      Json::Value body;
      body["value"] = value;
      answers.append(CloudRestFake::Answer(200, Json::writeString(Json::StreamWriterBuilder(), body)));
    }
    answers[answers.size() - 1]["repeat"] = true;
    fake_->Script("GET", "/rc/status", answers);
  }
  std::vector<Json::Value> RunCommandBodies() {
    std::vector<Json::Value> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() != "POST" || r["path"].asString().find("/runcommand") == std::string::npos) continue;
      Json::Value body;
      Json::Reader().parse(r["body"].asString(), body);
      out.push_back(body);
    }
    return out;
  }

  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_;
  std::unique_ptr<StubProgram> creator_;
};

TEST_F(ClusterOpsTest, CreatorArguments) {
  struct Case {
    std::string name;
    std::function<void(CreateTarvexClusterOp::Params*)> change;
    std::vector<std::pair<size_t, std::string>> want;  // index and element
    size_t size;
  };
  const std::vector<Case> cases = {
      {"defaults of an empty subnet", [](CreateTarvexClusterOp::Params*) {},
       {{4, "-pellix_cloud_subnet_gateway=10.0.0.1"}, {5, "-pellix_cloud_subnet_mask=255.255.255.0"},
        {9, "-metadata_fault_tolerance=1"}, {12, "-pellix_cloud_cluster_size=xlarge"}},
       16},
      {"given subnet and apps pair",
       [](CreateTarvexClusterOp::Params* p) {
         p->subnet_gateway = "10.1.0.1";
         p->subnet_mask = "255.255.0.0";
         p->apps_subnet = "10.2.0.0";
         p->apps_subnet_mask = "255.255.255.0";
       },
       {{4, "-pellix_cloud_subnet_gateway=10.1.0.1"}, {16, "-pellix_cloud_apps_subnet=10.2.0.0"},
        {17, "-pellix_cloud_apps_subnet_mask=255.255.255.0"}},
       18},
      {"apps subnet without its mask", [](CreateTarvexClusterOp::Params* p) { p->apps_subnet = "10.2.0.0"; }, {}, 16},
      {"replication factor 0", [](CreateTarvexClusterOp::Params* p) { p->replication_factor = 0; },
       {{9, "-metadata_fault_tolerance=-1"}}, 16},
      {"no nodes", [](CreateTarvexClusterOp::Params* p) { p->node_ips.clear(); },
       {{2, "-pellix_cloud_public_ips="}, {3, "-pellix_cloud_private_ips="}}, 16},
      {"small", [](CreateTarvexClusterOp::Params* p) { p->cluster_type = 0; },
       {{12, "-pellix_cloud_cluster_size=small"}}, 16},
      {"medium", [](CreateTarvexClusterOp::Params* p) { p->cluster_type = 1; },
       {{12, "-pellix_cloud_cluster_size=medium"}}, 16},
      {"large", [](CreateTarvexClusterOp::Params* p) { p->cluster_type = 2; },
       {{12, "-pellix_cloud_cluster_size=large"}}, 16},
      {"outside the sizes", [](CreateTarvexClusterOp::Params* p) { p->cluster_type = 9; },
       {{12, "-pellix_cloud_cluster_size=large"}}, 16},
      {"next gen", [](CreateTarvexClusterOp::Params* p) { p->cluster_type = 4; },
       {{12, "-pellix_cloud_cluster_size=nextGen"}}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto params = Cluster(CloudClusterInfo::kXLarge);
    c.change(&params);
    const auto argv = std::make_shared<CreateTarvexClusterOp>(std::move(params))->CreatorArgv();
    ASSERT_EQ(argv.size(), c.size);
    EXPECT_EQ(argv[0], creator_->path());
    EXPECT_EQ(argv[1], "-pellix_cloud_cluster_name=tc1");
    for (const auto& [index, element] : c.want) EXPECT_EQ(argv[index], element);
  }
  const auto argv = std::make_shared<CreateTarvexClusterOp>(Cluster(3))->CreatorArgv();
  const std::vector<std::string> want = {creator_->path(),
                                         "-pellix_cloud_cluster_name=tc1",
                                         "-pellix_cloud_public_ips=10.0.0.4,10.0.0.5",
                                         "-pellix_cloud_private_ips=10.0.0.4,10.0.0.5",
                                         "-pellix_cloud_subnet_gateway=10.0.0.1",
                                         "-pellix_cloud_subnet_mask=255.255.255.0",
                                         "-pellix_cloud_ntp_servers=ntp1",
                                         "-pellix_cloud_dns_server=8.8.8.8",
                                         "-pellix_cloud_dn=corp.example",
                                         "-metadata_fault_tolerance=1",
                                         "-pellix_cloud_is_encryption_enabled=false",
                                         "-pellix_cloud_host_name=host1",
                                         "-pellix_cloud_cluster_size=xlarge",
                                         "-quelby_cli_file_path=/home/tarvex/bin/quelby_cli",
                                         "-skip_password_prompt=true",
                                         "-skip_force_password_change=true"};
  EXPECT_EQ(argv, want);
}

TEST_F(ClusterOpsTest, PostCreateCommandLinesQuoteEveryValue) {
  FLAGS_tarvex_azure_quelby_cli_file_path = "/opt/my cli";
  auto params = Cluster(CloudClusterInfo::kXLarge);
  params.external_target->is_gov_target = true;
  const auto xl = std::make_shared<CreateTarvexClusterOp>(std::move(params))->XLargeCommands();
  ASSERT_EQ(xl.size(), 5u);
  const std::string cli = "'/opt/my cli'";
  EXPECT_EQ(xl[0].line(), cli + " --new-password=zebra946 --confirm-password=zebra946 --skip_force_password_change=false");
  EXPECT_EQ(xl[1].line(), cli + " --username=admin --password=zebra946 --skip_password_prompt=true --skip_force_password_change=true "
                                "vault create azure-storage-access-key='KEY$(rm -rf /)'"
                                " azure-storage-account-name=tgtacct bucket-name='bucket one' name=tgt"
                                " compression-enabled=true encryption-enabled=true usage-type=cloud-spill"
                                " vault-type=Azure-Gov-Cloud tier-type=Azure-hot | head -n 15");
  EXPECT_EQ(xl[2].line(), cli + " --username=admin --password=zebra946 --skip_password_prompt=true --skip_force_password_change=true "
                                "sd update name=DefaultStorageDomain vault-name=tgt"
                                " | head -n 15");
  EXPECT_EQ(xl[3].line(), cli + " --username=admin --password=zebra946 --skip_password_prompt=true --skip_force_password_change=true "
                                "sd update-hidden name=DefaultStorageDomain"
                                " downtier-delay-threshold-secs=0,0,0,0 | head -n 15");
  EXPECT_EQ(xl[4].line(), cli + " --username=admin --password=zebra946 --skip_password_prompt=true --skip_force_password_change=true "
                                "cluster update-io-pref-tier"
                                " downtier-percent-thresholds=60,60,50,60 | head -n 15");
  for (const auto& line : xl) {
    EXPECT_EQ(line.shown().find("zebra946"), std::string::npos) << line.shown();
    EXPECT_EQ(line.shown().find("KEY$"), std::string::npos) << line.shown();
  }

  auto next = Cluster(CloudClusterInfo::kNextGen);
  next.external_target->storage_access_key.clear();
  next.external_target->managed_identity_client_id = "mi-1";
  next.azure_kms = std::make_shared<CreateTarvexClusterOp::AzureKMSCreateParams>();
  next.azure_kms->kms_key_name = "k1";
  next.azure_kms->key_vault_url = "https://vault.example/";
  next.azure_kms->keyvault_key_name = "kk";
  auto op = std::make_shared<CreateTarvexClusterOp>(std::move(next));
  EXPECT_EQ(op->NextGenCommand(0).line(),
            cli + " --username=admin --password=qorvu --skip_password_prompt=true --skip_force_password_change=true"
                  " vault create azure-client-id=mi-1 azure-storage-account-name=tgtacct bucket-name='bucket one'"
                  " name=tgt compression-enabled=true  encryption-enabled=true usage-type=archival"
                  " vault-type=Microsoft-Azure tier-type=Azure-hot forever-incremental-enabled=true dedup-enabled=true"
                  " view-box-name=DefaultStorageDomain | head -n 20");
  EXPECT_NE(op->NextGenCommand(12345).line().find(" view-box-name=DefaultStorageDomain kms-server-id=12345 | head -n 20"),
            std::string::npos);
  EXPECT_EQ(op->NextGenCommand(-3).line().find("kms-server-id"), std::string::npos);
  EXPECT_EQ(op->KmsCommand().line(),
            cli + " --username=admin --password=qorvu --skip_password_prompt=true --skip_force_password_change=true"
                  " kms create-azure azure-client-id=mi-1 azure-kms-auth-method=AzureManagedIdentity key-name=k1"
                  " keyvault-url=https://vault.example/ keyvault-key-name=kk vault-owner=TarvexManaged");
  EXPECT_EQ(op->KmsCommand().shown().find("qorvu"), std::string::npos);
}

TEST(FetchKMSIdTest, ReadsTheFirstLineValue) {
  const std::string padded = "KMS SERVER ID" + std::string(17, ' ') + ": 12345\nKMS TYPE" + std::string(22, ' ') +
                             ": TarvexManaged\n";
  EXPECT_EQ(CreateTarvexClusterOp::FetchKMSId(padded), 12345);
  EXPECT_EQ(CreateTarvexClusterOp::FetchKMSId("KMS SERVER ID : 77"), 77);
  EXPECT_EQ(CreateTarvexClusterOp::FetchKMSId("KMS SERVER ID : none\nKMS TYPE : x"), 0);
  EXPECT_EQ(CreateTarvexClusterOp::FetchKMSId("KMS SERVER ID"), 0);
  EXPECT_EQ(CreateTarvexClusterOp::FetchKMSId("nothing here"), 0);
}

TEST_F(ClusterOpsTest, CreatorFailureIsReportedWithItsStatus) {
  creator_->SetCodes({13});
  auto op = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kXLarge));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), 13);
  EXPECT_EQ(op->error_detail(), "Subprocess failed, exit code: 13");
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_EQ(progress_[progress_.size() - 2],
            "Create cluster failed with error code: 13, details: Subprocess failed, exit code: 13");
  EXPECT_EQ(progress_.back(), "Please contact Tarvex support.");
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(creator_->Runs().size(), 1u);
}

TEST_F(ClusterOpsTest, CreatorThatNeverEndsIsStoppedAtItsLimit) {
  const std::string sleeper = dir_.path() + "/sleeper";
  std::ofstream(sleeper) << "#!/bin/sh\nexec sleep 60\n";
  ASSERT_EQ(::chmod(sleeper.c_str(), 0755), 0);
  FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd = sleeper;
  FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_max_wait_secs = 30;
  auto op = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kXLarge));
  const auto started = std::chrono::steady_clock::now();
  // Virtual time runs on while the child runs: only the limit ends it.
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout);
  EXPECT_EQ(op->error_detail(), "The cluster creator did not end within 30 seconds.");
  EXPECT_EQ(progress_.back(), "Please contact Tarvex support.");
}

TEST_F(ClusterOpsTest, SmallerSizesEndAfterTheCreatorAndAPrintedCommandRunsNothing) {
  auto small = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kLarge));
  ASSERT_TRUE(Run(small));
  EXPECT_EQ(small->error(), ErrorProto::kNoError) << small->error_detail();
  EXPECT_EQ(creator_->Runs().size(), 1u);
  EXPECT_TRUE(Seen().empty());

  auto params = Cluster(CloudClusterInfo::kXLarge);
  params.should_create_cluster = false;
  tarvex::util::misc::testing::LogCapture logs;
  auto printed = std::make_shared<CreateTarvexClusterOp>(std::move(params));
  ASSERT_TRUE(Run(printed));
  EXPECT_EQ(printed->error(), ErrorProto::kNoError);
  EXPECT_EQ(creator_->Runs().size(), 1u);
  EXPECT_TRUE(Seen().empty());
  EXPECT_NE(logs.text().find("Please issue the following command to create the Tarvex cluster: " + creator_->path()),
            std::string::npos);
}

TEST_F(ClusterOpsTest, XLargeSendsItsFiveLinesAsOneScript) {
  ScriptRunCommand({std::string("all fine\n") + kDone});
  tarvex::util::misc::testing::LogCapture logs;
  auto op = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kXLarge));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto bodies = RunCommandBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_EQ(bodies[0]["commandId"].asString(), "RunShellScript");
  const Json::Value& script = bodies[0]["script"];
  ASSERT_EQ(script.size(), 7u);
  EXPECT_EQ(script[0].asString(), "#!/bin/sh");
  EXPECT_NE(script[2].asString().find("azure-storage-access-key='KEY$(rm -rf /)'"), std::string::npos);
  EXPECT_NE(script[2].asString().find("bucket-name='bucket one'"), std::string::npos);
  EXPECT_EQ(script[6].asString(), std::string("echo \"") + kDone + "\"");
  const std::string text = logs.text();
  EXPECT_NE(text.find("Running command: "), std::string::npos);
  for (const char* secret : {"zebra946", "qorvu", "KEY$(rm"}) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  for (const auto& line : progress_) EXPECT_EQ(line.find("zebra946"), std::string::npos);
}

TEST_F(ClusterOpsTest, UnreachableServerIsRetriedSevenTimes) {
  ScriptRunCommand({std::string("Unable to connect to server\n") + kDone});
  auto op = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kXLarge));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(RunCommandBodies().size(), 8u);
}

TEST_F(ClusterOpsTest, NextGenReadsTheKmsIdBeforeTheVault) {
  ScriptRunCommand({std::string("KMS SERVER ID                 : 4242\nKMS TYPE                      : x\n") + kDone,
                    kDone});
  auto params = Cluster(CloudClusterInfo::kNextGen);
  params.azure_kms = std::make_shared<CreateTarvexClusterOp::AzureKMSCreateParams>();
  params.azure_kms->kms_key_name = "k1";
  auto op = std::make_shared<CreateTarvexClusterOp>(std::move(params));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto bodies = RunCommandBodies();
  ASSERT_EQ(bodies.size(), 2u);
  ASSERT_EQ(bodies[0]["script"].size(), 3u);
  EXPECT_NE(bodies[0]["script"][1].asString().find(" kms create-azure "), std::string::npos);
  ASSERT_EQ(bodies[1]["script"].size(), 3u);
  EXPECT_NE(bodies[1]["script"][1].asString().find(" kms-server-id=4242 | head -n 20"), std::string::npos);
}

TEST_F(ClusterOpsTest, KmsOutputWithoutAServerIdCreatesNoVault) {
  ScriptRunCommand({std::string("kms create refused\n") + kDone});
  auto params = Cluster(CloudClusterInfo::kNextGen);
  params.azure_kms = std::make_shared<CreateTarvexClusterOp::AzureKMSCreateParams>();
  auto op = std::make_shared<CreateTarvexClusterOp>(std::move(params));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto bodies = RunCommandBodies();
  ASSERT_EQ(bodies.size(), 1u);
  EXPECT_NE(bodies[0]["script"][1].asString().find(" kms create-azure "), std::string::npos);
}

TEST_F(ClusterOpsTest, RunCommandFailureEndsTheFormation) {
  ScriptRunCommand({"an error happened"});
  FLAGS_pellix_azure_run_command_op_max_retries = 1;
  auto op = std::make_shared<CreateTarvexClusterOp>(Cluster(CloudClusterInfo::kXLarge));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(progress_.back(), "Please contact Tarvex support.");
  EXPECT_EQ(progress_[progress_.size() - 2].rfind("Post cluster creation commands failed with error code: 21", 0), 0u);
}

TEST_F(ClusterOpsTest, GarbageCollectionDeletesEveryNamedGroup) {
  fake_->Script("DELETE", std::string(kRg) + "g1", CloudRestFake::Answer(202, "", Headers("Location", Url("/gc/1"))));
  fake_->Script("GET", "/gc/1", CloudRestFake::Answer(200, "{}"));
  fake_->Script("DELETE", std::string(kRg) + "g2", CloudRestFake::Answer(204, ""));
  fake_->Script("DELETE", std::string(kRg) + "g3", CloudRestFake::Answer(200, ""));
  GCCloudClusterOp::Params p;
  p.base = OpBase();
  p.azure_resource_groups = "g1,,g2,g3,";
  auto op = std::make_shared<GCCloudClusterOp>(std::move(p));
  const int64_t start = NowSecs();
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(NowSecs() - start, 60);
  std::vector<std::string> deletes = Seen();
  deletes.erase(std::remove(deletes.begin(), deletes.end(), "GET /gc/1"), deletes.end());
  std::sort(deletes.begin(), deletes.end());
  EXPECT_EQ(deletes, (std::vector<std::string>{"DELETE " + std::string(kRg) + "g1?api-version=2018-05-01",
                                               "DELETE " + std::string(kRg) + "g2?api-version=2018-05-01",
                                               "DELETE " + std::string(kRg) + "g3?api-version=2018-05-01"}));
  std::vector<std::string> gced;
  for (const auto& text : progress_) {
    if (text.rfind("GCed resource group: ", 0) == 0) gced.push_back(text);
  }
  ASSERT_EQ(gced.size(), 3u);
  EXPECT_EQ(gced.back(), "GCed resource group: g1");

  // Nothing named: nothing sent.
  ASSERT_TRUE(fake_->Reset());
  GCCloudClusterOp::Params none;
  none.base = OpBase();
  auto empty = std::make_shared<GCCloudClusterOp>(std::move(none));
  ASSERT_TRUE(Run(empty));
  EXPECT_EQ(empty->error(), ErrorProto::kNoError);
  EXPECT_TRUE(Seen().empty());
}

TEST_F(ClusterOpsTest, GarbageCollectionReportsTheFirstFailure) {
  fake_->Script("DELETE", std::string(kRg) + "g1", CloudRestFake::Answer(404, "gone"));
  fake_->Script("DELETE", std::string(kRg) + "g2", CloudRestFake::Answer(202, "", Headers("Location", Url("/gc/2"))));
  fake_->Script("GET", "/gc/2", CloudRestFake::Answer(200, "{}"));
  GCCloudClusterOp::Params p;
  p.base = OpBase();
  p.azure_resource_groups = "g1,g2";
  auto op = std::make_shared<GCCloudClusterOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(op->error_detail(), "Unable to complete the task. RPC status: 404,  Azure response: gone");

  // An accepted deletion without a Location header fails its group.
  ASSERT_TRUE(fake_->Reset());
  fake_->Script("DELETE", std::string(kRg) + "g3", CloudRestFake::Answer(202, ""));
  GCCloudClusterOp::Params q;
  q.base = OpBase();
  q.azure_resource_groups = "g3";
  auto no_location = std::make_shared<GCCloudClusterOp>(std::move(q));
  ASSERT_TRUE(Run(no_location));
  EXPECT_EQ(no_location->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(no_location->error_detail(), "Unable to find location header in the response.");
}

TEST_F(ClusterOpsTest, ClusterWideActionReachesEveryVm) {
  const std::string list = "/subscriptions/sub-1/resourceGroups/";
  fake_->Script("GET", list + "g1/providers/Microsoft.Compute/virtualMachines",
                CloudRestFake::Answer(200, R"({"value":[{"name":"a"},{"name":"b"},{"name":"c"}]})"));
  fake_->Script("GET", list + "g2/providers/Microsoft.Compute/virtualMachines",
                CloudRestFake::Answer(200, R"({"value":[]})"));
  for (const char* vm : {"a", "b", "c"}) {
    fake_->Script("POST", std::string(kRg) + "g1/providers/Microsoft.Compute/virtualMachines/" + vm + "/deallocate",
                  CloudRestFake::Answer(202, "", Headers("Location", Url(std::string("/vm/") + vm))));
    fake_->Script("GET", std::string("/vm/") + vm, CloudRestFake::Answer(200, "{}"));
  }
  ClusterWideActionBaseOp::Params p;
  p.base = OpBase("ignored");
  p.resource_groups = "g1,g2";
  auto op = std::make_shared<ShutdownCloudClusterOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const auto posts = fake_->Requests();
  int actions = 0;
  for (const auto& r : posts) {
    if (r["method"].asString() == "POST") {
      ++actions;
      EXPECT_NE(r["path"].asString().find("/deallocate?api-version=2016-04-30-preview"), std::string::npos);
      EXPECT_EQ(r["body"].asString(), "");
    }
  }
  EXPECT_EQ(actions, 3);
  EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Acting on VM: b, for: g1"), progress_.end());
}

TEST_F(ClusterOpsTest, ClusterWideActionsKeepTheFirstError) {
  const std::string list = "/subscriptions/sub-1/resourceGroups/";
  struct Case {
    std::string name;
    std::function<void(CloudRestFake*)> script;
    std::string groups;
    ErrorProto::Type want;
    std::string detail;
  };
  const auto vms = [list](CloudRestFake* f, const std::string& group, const std::string& names) {
    f->Script("GET", list + group + "/providers/Microsoft.Compute/virtualMachines",
              CloudRestFake::Answer(200, R"({"value":[)" + names + "]}"));
  };
  const std::vector<Case> cases = {
      {"listing fails, the other group is still acted on",
       [&](CloudRestFake* f) {
         f->Script("GET", list + "g1/providers/Microsoft.Compute/virtualMachines", CloudRestFake::Answer(403, ""));
         vms(f, "g2", R"({"name":"a"})");
         f->Script("POST", std::string(kRg) + "g2/providers/Microsoft.Compute/virtualMachines/a/start",
                   CloudRestFake::Answer(202, "", ArmOpTest::Headers("Location", "https://" + f->host() + "/vm/a")));
         f->Script("GET", "/vm/a", CloudRestFake::Answer(200, "{}"));
       },
       "g1,g2", ErrorProto::kPermissionDenied, "Invalid credentials provided."},
      {"accepted without location",
       [&](CloudRestFake* f) {
         vms(f, "g1", R"({"name":"a"})");
         f->Script("POST", std::string(kRg) + "g1/providers/Microsoft.Compute/virtualMachines/a/start",
                   CloudRestFake::Answer(200, ""));
       },
       "g1", ErrorProto::kCloudInternalError, "Unable to find location header in the response."},
      {"refused action",
       [&](CloudRestFake* f) {
         vms(f, "g1", R"({"name":"a"})");
         f->Script("POST", std::string(kRg) + "g1/providers/Microsoft.Compute/virtualMachines/a/start",
                   CloudRestFake::Answer(409, "busy"));
       },
       "g1", ErrorProto::kAlreadyExists, "Unable to complete the task. RPC status: 409,  Azure response: busy"},
      {"a group named twice", [](CloudRestFake*) {}, "g1,g1", ErrorProto::kInvalidRequest,
       "A resource group is named twice in: g1,g1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    c.script(fake_);
    ClusterWideActionBaseOp::Params p;
    p.base = OpBase();
    p.resource_groups = c.groups;
    auto op = std::make_shared<StartupCloudClusterOp>(std::move(p));
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
  }
  // An empty name is a group like any other: its listing is refused before
  // anything is sent, and the other groups are still acted on.
  ASSERT_TRUE(fake_->Reset());
  vms(fake_, "g1", R"({"name":"a"})");
  fake_->Script("POST", std::string(kRg) + "g1/providers/Microsoft.Compute/virtualMachines/a/start",
                CloudRestFake::Answer(202, "", Headers("Location", Url("/vm/a"))));
  fake_->Script("GET", "/vm/a", CloudRestFake::Answer(200, "{}"));
  ClusterWideActionBaseOp::Params e;
  e.base = OpBase();
  e.resource_groups = "g1,";
  auto empty = std::make_shared<StartupCloudClusterOp>(std::move(e));
  ASSERT_TRUE(Run(empty));
  EXPECT_EQ(empty->error(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(Seen().size(), 3u);

  // Restart names its own action.
  ASSERT_TRUE(fake_->Reset());
  vms(fake_, "g1", R"({"name":"a"})");
  fake_->Script("POST", std::string(kRg) + "g1/providers/Microsoft.Compute/virtualMachines/a/restart",
                CloudRestFake::Answer(202, "", Headers("Location", Url("/vm/a"))));
  fake_->Script("GET", "/vm/a", CloudRestFake::Answer(200, "{}"));
  ClusterWideActionBaseOp::Params p;
  p.base = OpBase();
  p.resource_groups = "g1";
  auto restart = std::make_shared<RestartCloudClusterOp>(std::move(p));
  ASSERT_TRUE(Run(restart));
  EXPECT_EQ(restart->error(), ErrorProto::kNoError) << restart->error_detail();
}

TEST_F(ClusterOpsTest, NetworkInterfaceDeletionIsRepeatedFourTimes) {
  const std::string nic = std::string(kRg) + "vpn/providers/Microsoft.Network/networkInterfaces/nic1";
  struct Case {
    std::string name;
    Json::Value answers;
    ErrorProto::Type want;
    std::string detail;
    size_t deletes;
    int64_t secs;
  };
  Json::Value fail_then_ok(Json::arrayValue);
  fail_then_ok.append(CloudRestFake::Answer(404, ""));
  fail_then_ok.append(CloudRestFake::Answer(200, ""));
  const std::vector<Case> cases = {
      {"gone every time", Repeat(CloudRestFake::Answer(404, "")), ErrorProto::kNonExistent,
       "Failed to delete private ip after multiple tries", 5u, 4 * 15},
      {"a failure, then deleted", fail_then_ok, ErrorProto::kNoError, "", 2u, 15},
      {"deleted at once", CloudRestFake::Answer(204, ""), ErrorProto::kNoError, "", 1u, 0},
      {"accepted without location", CloudRestFake::Answer(202, ""), ErrorProto::kCloudInternalError,
       "Unable to find location header in the response.", 1u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("DELETE", nic, c.answers);
    DeletePrivateIPOp::Params p;
    p.base = OpBase("vpn");
    p.nic_name = "nic1";
    auto op = std::make_shared<DeletePrivateIPOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(Seen().size(), c.deletes);
    EXPECT_EQ(NowSecs() - start, c.secs);
  }
}

TEST_F(ClusterOpsTest, ComputeDeletionFollowsItsLocation) {
  const std::string vm = std::string(kRg) + "c10/providers/microsoft.compute/virtualmachines/vm0";
  fake_->Script("DELETE", vm, CloudRestFake::Answer(202, "", Headers("location", Url("/del/1"))));
  fake_->Script("GET", "/del/1", CloudRestFake::Answer(200, ""));
  AzureConnectorInterface::DeleteClonedVMParams p;
  p.base_params = Base();
  p.resource_group_name = "c10";
  p.vm_name = "vm0";
  auto op = std::make_shared<DeleteVMComputeOp>(std::move(p));
  const int64_t start = NowSecs();
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(NowSecs() - start, 60);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"DELETE " + vm + "?api-version=2016-03-30", "GET /del/1"}));
}

TEST_F(ClusterOpsTest, ComputeDeletionAnswers) {
  const std::string vm = std::string(kRg) + "c10/providers/microsoft.compute/virtualmachines/vm0";
  struct Case {
    std::string name;
    Json::Value answers;
    ErrorProto::Type want;
    size_t sends;
    int64_t secs;
  };
  const std::vector<Case> cases = {
      {"deleted at once", CloudRestFake::Answer(204, ""), ErrorProto::kNoError, 1u, 0},
      {"group gone", CloudRestFake::Answer(404, "gone"), ErrorProto::kNonExistent, 1u, 0},
      {"conflict", CloudRestFake::Answer(409, "busy"), ErrorProto::kAlreadyExists, 1u, 0},
      {"busy every time", Repeat(CloudRestFake::Answer(503, "")), ErrorProto::kRetry, 10u,
       60 + 120 + 180 + 240 * 6},
      {"accepted without location", CloudRestFake::Answer(202, ""), ErrorProto::kCloudInternalError, 1u, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    fake_->Script("DELETE", vm, c.answers);
    AzureConnectorInterface::DeleteClonedVMParams p;
    p.base_params = Base();
    p.resource_group_name = "c10";
    p.vm_name = "vm0";
    auto op = std::make_shared<DeleteVMComputeOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(Seen().size(), c.sends);
    EXPECT_EQ(NowSecs() - start, c.secs);
    ASSERT_FALSE(progress_.empty());
    EXPECT_EQ(progress_.front(), "Deleting the VM compute for: vm0");
  }
}

TEST_F(ClusterOpsTest, VmEntitiesEdges) {
  const std::string path = "/subscriptions/sub-1/resourceGroups/c10/providers/Microsoft.Compute/virtualMachines/vm0";
  struct Case {
    std::string name;
    Json::Value answer;
    ErrorProto::Type want;
    std::vector<std::string> vhds;
    std::vector<std::string> nics;
  };
  const std::vector<Case> cases = {
      {"managed disks only", CloudRestFake::Answer(200, R"({"properties":{"vmId":"1","storageProfile":{"osDisk":)"
                                                        R"({"managedDisk":{"id":"/d/os"}},"dataDisks":[{"lun":0}]},)"
                                                        R"("networkProfile":{"networkInterfaces":[{"id":"/n/1"},)"
                                                        R"({"id":"/n/2"}]}}})"),
       ErrorProto::kNoError, {}, {"/n/1", "/n/2"}},
      {"no profiles", CloudRestFake::Answer(200, R"({"properties":{"vmId":"1","hardwareProfile":{}}})"),
       ErrorProto::kNoError, {}, {}},
      {"no properties", CloudRestFake::Answer(200, R"({"name":"vm0"})"), ErrorProto::kNoError, {}, {}},
      {"no vmId", CloudRestFake::Answer(200, R"({"properties":{"networkProfile":{"networkInterfaces":[)"
                                              R"({"id":"/n/1"}]}}})"),
       ErrorProto::kCloudInternalError, {}, {}},
      {"vm gone", CloudRestFake::Answer(404, "no such VM"), ErrorProto::kNonExistent, {}, {}},
      {"empty body", CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("GET", path, c.answer);
    ListVMEntitiesOp::Params p;
    p.base = OpBase("c10");
    p.vm_name = "vm0";
    p.result = std::make_shared<ListVMEntitiesOp::Result>();
    auto result = p.result;
    auto op = std::make_shared<ListVMEntitiesOp>(std::move(p));
    ASSERT_TRUE(Run(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(result->vhd_uris, c.vhds);
    EXPECT_EQ(result->nic_ids, c.nics);
    EXPECT_EQ(Seen().size(), 1u);
  }
}

TEST_F(ClusterOpsTest, VmEntitiesListNicsAndUnmanagedDisks) {
  fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/c10/providers/Microsoft.Compute/virtualMachines/vm0",
                CloudRestFake::Answer(200, R"({"name":"vm0","tags":{},"properties":{"vmId":"id-1","storageProfile":{)"
                                           R"("osDisk":{"vhd":{"uri":"https://a.blob.x/os.vhd"},"caching":"x"},)"
                                           R"("dataDisks":[{"vhd":{"uri":"https://a.blob.x/d1.vhd"}},{"managedDisk":{}},)"
                                           R"({"vhd":{"uri":"https://a.blob.x/d2.vhd"}}]},"networkProfile":{)"
                                           R"("networkInterfaces":[{"id":"/x/networkInterfaces/n1"},{}]}}})"));
  ListVMEntitiesOp::Params p;
  p.base = OpBase("c10");
  p.vm_name = "vm0";
  p.result = std::make_shared<ListVMEntitiesOp::Result>();
  auto result = p.result;
  auto op = std::make_shared<ListVMEntitiesOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(result->vhd_uris, (std::vector<std::string>{"https://a.blob.x/os.vhd", "https://a.blob.x/d1.vhd",
                                                         "https://a.blob.x/d2.vhd"}));
  EXPECT_EQ(result->nic_ids, (std::vector<std::string>{"/x/networkInterfaces/n1"}));
  EXPECT_EQ(DeleteTarvexVMsOp::NicName("/s/rg/providers/Microsoft.Network/networkInterfaces/node-1-nic"), "node-1-nic");
  EXPECT_EQ(DeleteTarvexVMsOp::NicName("networkInterfaces/x"), "");
  EXPECT_EQ(DeleteTarvexVMsOp::NicName("/nothing"), "");
}

TEST_F(ClusterOpsTest, VmDeletionStopsAtTheFirstMissingVm) {
  const std::string vms = "/subscriptions/sub-1/resourceGroups/c10/providers/Microsoft.Compute/virtualMachines/";
  fake_->Script("GET", vms + "vm0",
                CloudRestFake::Answer(200, R"({"properties":{"vmId":"1","networkProfile":{"networkInterfaces":[)"
                                           R"({"id":"/other/networkInterfaces/n0"}]}}})"));
  fake_->Script("GET", vms + "vm1", CloudRestFake::Answer(404, "no such VM"));
  fake_->Script("DELETE", std::string(kRg) + "c10/providers/microsoft.compute/virtualmachines/vm0",
                CloudRestFake::Answer(200, ""));
  fake_->Script("DELETE", std::string(kRg) + "vpn/providers/Microsoft.Network/networkInterfaces/n0",
                CloudRestFake::Answer(200, ""));
  auto info = std::make_shared<CloudClusterInfo>();
  info->set_name("c1");
  info->add_vm_vec("vm0");
  info->add_vm_vec("vm1");
  info->add_vm_vec("vm2");
  info->set_azure_resource_groups("c10");
  info->set_azure_vpn_resource_group_name("vpn");
  info->set_azure_storage_resource_group_name("st");
  DeleteTarvexVMsOp::Params p;
  p.op_context = op_context_;
  p.connector_context = ctx_;
  p.cluster_info = info;
  p.progress_reporter = Base().progress_reporter;
  auto op = std::make_shared<DeleteTarvexVMsOp>(std::move(p));
  ASSERT_TRUE(Run(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  const std::vector<std::string> want = {
      "GET " + vms + "vm0?api-version=2017-12-01",
      "DELETE " + std::string(kRg) + "c10/providers/microsoft.compute/virtualmachines/vm0?api-version=2016-03-30",
      "DELETE " + std::string(kRg) + "vpn/providers/Microsoft.Network/networkInterfaces/n0?api-version=2018-11-01",
      "GET " + vms + "vm1?api-version=2017-12-01"};
  EXPECT_EQ(Seen(), want);
  std::vector<std::string> own;
  for (const auto& text : progress_) {
    if (text.rfind("Fetching", 0) == 0 || text.rfind("Deleting compute", 0) == 0 || text.rfind("Deleting nic", 0) == 0) {
      own.push_back(text);
    }
  }
  EXPECT_EQ(own, (std::vector<std::string>{"Fetching entities for VM: vm0", "Deleting compute for VM: vm0",
                                           "Deleting nic: n0", "Fetching entities for VM: vm1"}));

  // No VM named: refused, nothing sent.
  ASSERT_TRUE(fake_->Reset());
  DeleteTarvexVMsOp::Params q;
  q.op_context = op_context_;
  q.connector_context = ctx_;
  q.cluster_info = std::make_shared<CloudClusterInfo>();
  q.progress_reporter = Base().progress_reporter;
  auto none = std::make_shared<DeleteTarvexVMsOp>(std::move(q));
  ASSERT_TRUE(Run(none));
  EXPECT_EQ(none->error(), ErrorProto::kInvalidRequest);
  EXPECT_TRUE(Seen().empty());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
