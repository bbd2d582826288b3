// The Azure cluster manager: built by the factory for Azure credentials, on
// its own driver or a shared one, and a whole cluster creation end to end
// on the cloud REST fake with stub outside programs.

#include "pellix/cloud/azure/azure_cluster_manager.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/azure/azure_connector.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/create_tarvex_cluster_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"
#include "pellix/cloud/connectors/azure/ops/testing/cluster_script.h"
#include "pellix/cloud/connectors/azure/ops/upload_vhd_file_op.h"
#include "pellix/cloud/connectors/common/testing/recording_factory.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::Error;
using base::ErrorProto;
using testing::StubProgram;
using tarvex::testing::CloudRestFake;

std::shared_ptr<Credentials> AzureCreds() {
  auto creds = std::make_shared<Credentials>();
  AzureCredentials* c = creds->mutable_azure_credentials();
  c->set_subscription_id("sub-1");
  c->set_application_id("app-id");
  c->set_application_key("k+y/v=");
  c->set_tenant_id("tenant-1");
  c->set_subscription_type(kAzureCommercial);
  return creds;
}

using connectors::testing::MakeParams;
using connectors::testing::RecordingFactory;

TEST(AzureClusterManagerTest, CredentialsWithoutAFieldAreRefusedNamingIt) {
  struct Case {
    std::function<void(AzureCredentials*)> change;
    std::string detail;
  };
  const std::vector<Case> cases = {
      {[](AzureCredentials* c) { c->clear_tenant_id(); }, "Azure credentials lack the tenant id"},
      {[](AzureCredentials* c) { c->clear_application_key(); }, "Azure credentials lack the application key"},
      {[](AzureCredentials* c) {
         c->clear_application_id();
         c->clear_tenant_id();
       },
       "Azure credentials lack the application id"},
      {[](AzureCredentials* c) {
         c->set_subscription_id("");
         c->clear_application_key();
       },
       "Azure credentials lack the subscription id"},
  };
  for (const Case& c : cases) {
    auto creds = AzureCreds();
    c.change(creds->mutable_azure_credentials());
    auto factory = std::make_shared<RecordingFactory>();
    auto manager = ClusterManagerInterface::CreatePtr(MakeParams(creds, factory));
    ASSERT_TRUE(std::dynamic_pointer_cast<AzureClusterManager>(manager));
    std::vector<Error> seen;
    const auto record = [&seen](Error e) { seen.push_back(e); };
    manager->Initialize(record);
    manager->ValidateCloudTargetConfig(record);
    manager->RefreshAccessToken(record);
    CloudClusterInfo info;
    info.set_name("c1");
    manager->CreateCloudCluster(&info, [](std::string) {}, record);
    manager->ShutdownCloudCluster(&info, [](std::string) {}, record);
    manager->DeleteTarvexVMs(&info, [](std::string) {}, record);
    ASSERT_EQ(seen.size(), 6u);
    for (const Error& e : seen) {
      EXPECT_EQ(e.type(), ErrorProto::kInvalidRequest);
      EXPECT_EQ(e.error_detail(), c.detail);
    }
    EXPECT_EQ(factory->calls, 0);
  }
}

TEST(AzureClusterManagerTest, OwnDriverOrSharedOne) {
  auto factory = std::make_shared<RecordingFactory>();
  AzureClusterManager own(MakeParams(AzureCreds(), factory));
  ASSERT_TRUE(own.event_driver());
  EXPECT_TRUE(own.owns_event_driver());
  EXPECT_EQ(own.event_driver()->MaxConcurrency().first, 2);
  EXPECT_EQ(own.op_context()->mem_tracer_component, "azure_cluster_manager");
  EXPECT_EQ(own.op_context()->closure_runner->MaxConcurrency().first, 1);

  auto params = MakeParams(AzureCreds(), factory);
  params.event_driver = std::make_shared<thread::EventDriver>(3, "", 1);
  auto driver = params.event_driver;
  AzureClusterManager shared(std::move(params));
  EXPECT_EQ(shared.event_driver(), driver);
  EXPECT_FALSE(shared.owns_event_driver());
}

TEST(AzureClusterManagerTest, ProxyWithoutAddressIsIgnored) {
  struct Case {
    ClusterManagerInterface::Params::ProxyConfig given;
    ConnectorContextFactory::ProxyConfig want;
  };
  const std::vector<Case> cases = {
      {{"", 3128, "bob", "pw"}, {"", -1, "", ""}},
      {{"10.1.1.1", 3128, "", "pw"}, {"10.1.1.1", 3128, "", ""}},
      {{"10.1.1.1", 3128, "bob", "pw"}, {"10.1.1.1", 3128, "bob", "pw"}},
  };
  for (const Case& c : cases) {
    auto factory = std::make_shared<RecordingFactory>();
    factory->context = std::make_shared<ConnectorContext>("", -1, 0, nullptr);
    factory->error = Error(ErrorProto::kTimeout, "slow");
    auto params = MakeParams(AzureCreds(), factory);
    params.proxy_config = std::make_shared<ClusterManagerInterface::Params::ProxyConfig>(c.given);
    AzureClusterManager manager(std::move(params));
    std::vector<Error> seen;
    manager.Initialize([&](Error e) { seen.push_back(e); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].ToString(), "[kTimeout]: slow");
    EXPECT_EQ(manager.connector_context(), factory->context);
    ASSERT_TRUE(factory->proxy);
    EXPECT_EQ(factory->proxy->host, c.want.host);
    EXPECT_EQ(factory->proxy->port, c.want.port);
    EXPECT_EQ(factory->proxy->username, c.want.username);
    EXPECT_EQ(factory->proxy->password, c.want.password);
  }
}

// The manager on the fake, through the factory and the Azure connector.
class AzureManagerFakeTest : public AzureOpTest {
 protected:
  void SetUp() override {
    AzureOpTest::SetUp();
    if (IsSkipped()) return;
    FLAGS_pellix_azure_blob_endpoint = fake_->host();
    // An answer lost under load ends its exchange within seconds.
    FLAGS_pellix_cloud_azure_cluster_manager_http_connection_timeout_msecs = 20000;
    FLAGS_pellix_cloud_azure_deployment_status_poll_interval_msecs = 10;
    FLAGS_pellix_azure_connector_operation_status_retry_interval_secs = 1;
    uploader_ = std::make_unique<StubProgram>(dir_.path(), "uploader");
    creator_ = std::make_unique<StubProgram>(dir_.path(), "creator");
    FLAGS_pellix_cloud_azure_vhd_utils_cmd = uploader_->path();
    FLAGS_pellix_cloud_azure_tarvex_cloud_cluster_creator_cmd = creator_->path();
    const std::string template_path = dir_.path() + "/template.json";
    std::ofstream(template_path) << R"({"resources":[]})";
    FLAGS_pellix_cloud_azure_xlarge_cluster_template_managed = template_path;
    cc_ = std::make_shared<ComponentContext>();
    auto cc = cc_;
    auto connector = std::make_shared<AzureConnector>();
    cc->azure_connector_getter = [connector] { return connector; };
    auto factory = std::make_shared<ConnectorContextFactory>(cc);
    cc->connector_factory_getter = [factory] { return factory; };
    ClusterManagerInterface::Params params;
    params.cloud_credentials = AzureCreds();
    params.component_context = cc;
    manager_ = ClusterManagerInterface::CreatePtr(std::move(params));
    Json::Value token;
    token["resource"] = "https://" + fake_->host() + "/";
    token["token_type"] = "Bearer";
    token["access_token"] = "tok-1";
    token["expires_in"] = "3599";
    token["expires_on"] = std::to_string(static_cast<int64_t>(time(nullptr)) + 3599);
    fake_->Script("POST", "/tenant-1/oauth2/token",
                  CloudRestFake::Answer(200, Json::writeString(Json::StreamWriterBuilder(), token)));
    ASSERT_TRUE(Call([this](ClusterManagerInterface::DoneCb done) { manager_->Initialize(done); }).ok());
  }
  void TearDown() override {
    manager_.reset();
    // The context and the factory hold each other: let go as the tool does.
    if (cc_) cc_->connector_factory_getter = nullptr;
    AzureOpTest::TearDown();
  }

  // Runs one manager call and waits for its done callback.
  Error Call(const std::function<void(ClusterManagerInterface::DoneCb)>& start) {
    auto promise = std::make_shared<std::promise<Error>>();
    auto future = promise->get_future();
    start([promise](Error e) { promise->set_value(std::move(e)); });
    if (future.wait_for(std::chrono::seconds(90)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer; requests: " << fake_->Requests().size();
      return Error(ErrorProto::kTimeout, "test wait");
    }
    return future.get();
  }
  ClusterManagerInterface::ProgressCb Progress() {
    return [this](std::string text) {
      std::lock_guard<std::mutex> l(mu_);
      progress_.push_back(std::move(text));
    };
  }
  std::vector<std::string> Paths(const std::string& method, const std::string& needle) {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == method && r["path"].asString().find(needle) != std::string::npos) {
        out.push_back(r["path"].asString());
      }
    }
    return out;
  }
  void ScriptRunCommand(const std::string& output) {
    fake_->Script("POST", "/subscriptions/sub-1/resourcegroups/c10/providers/Microsoft.Compute/virtualMachines/*/runcommand",
                  testing::Repeated(CloudRestFake::Answer(202, "", testing::Header("Location", "https://" + fake_->host() + "/rc"))));
    Json::Value entry;
    entry["code"] = "ComponentStatus/StdOut/succeeded";
    entry["message"] = output;
    Json::Value body;
    body["value"].append(entry);
    fake_->Script("GET", "/rc",
                  testing::Repeated(CloudRestFake::Answer(200, Json::writeString(Json::StreamWriterBuilder(), body))));
  }

  gflags::FlagSaver saver_;
  tarvex::testing::ScopedTempDir dir_;
  std::unique_ptr<StubProgram> uploader_;
  std::unique_ptr<StubProgram> creator_;
  std::shared_ptr<ComponentContext> cc_;
  std::shared_ptr<ClusterManagerInterface> manager_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

TEST_F(AzureManagerFakeTest, ValidationOfASubscriptionWithoutGroupsSucceeds) {
  fake_->Script("GET", "/subscriptions/sub-1/resourcegroups", CloudRestFake::Answer(200, R"({"value":[]})"));
  const Error error = Call([this](ClusterManagerInterface::DoneCb done) { manager_->ValidateCloudTargetConfig(done); });
  EXPECT_TRUE(error.ok()) << error.ToString();
  EXPECT_EQ(Paths("GET", "/resourcegroups?api-version=2018-05-01").size(), 1u);
}

TEST_F(AzureManagerFakeTest, CreatesAnXLargeClusterOfThreeVmsInTwoGroups) {
  const CloudClusterInfo info = testing::ClusterInfo(3, "/images/os.vhd");
  testing::ScriptCluster(fake_, info);
  ScriptRunCommand("ok\nTarvex script completed successfully.");
  tarvex::util::misc::testing::LogCapture logs;
  const Error error = Call([&](ClusterManagerInterface::DoneCb done) {
    manager_->CreateCloudCluster(&info, Progress(), done);
  });
  ASSERT_TRUE(error.ok()) << error.ToString();

  EXPECT_EQ(Paths("PUT", "/resourcegroups/c10?").size() + Paths("PUT", "/resourcegroups/c11?").size(), 2u);
  const auto accounts = Paths("PUT", "/providers/Microsoft.Storage/storageAccounts/pre");
  int account_puts = 0;
  for (const auto& p : accounts) account_puts += p.find("/blobServices/") == std::string::npos;
  EXPECT_EQ(account_puts, 3);
  EXPECT_EQ(Paths("POST", "/listKeys").size() >= 3u, true);
  EXPECT_EQ(Paths("PUT", "/blobServices/default/containers/tarvexcontainer").size(), 3u);
  EXPECT_EQ(Paths("PUT", "/tarvexcontainer/os.vhd").size(), 2u);
  const auto deployments = Paths("PUT", "/providers/microsoft.resources/deployments/");
  ASSERT_EQ(deployments.size(), 2u);
  EXPECT_EQ(Paths("GET", "/providers/microsoft.resources/deployments/").size(), 2u);
  EXPECT_EQ(Paths("GET", "/providers/Microsoft.Network/networkInterfaces?api-version=2018-11-01").size(), 3u);

  const auto uploads = uploader_->Runs();
  ASSERT_EQ(uploads.size(), 1u);
  ASSERT_EQ(uploads[0].size(), 15u);
  EXPECT_EQ(uploads[0][0], "upload");
  EXPECT_EQ(uploads[0][1], "--localvhdpath");
  EXPECT_EQ(uploads[0][2], "/images/os.vhd");
  EXPECT_EQ(uploads[0][6], "S0VZMQ==");
  EXPECT_EQ(uploads[0][8], "tarvexcontainer");
  EXPECT_EQ(uploads[0][14], "core.windows.net");

  const auto creators = creator_->Runs();
  ASSERT_EQ(creators.size(), 1u);
  const std::vector<std::string> want = {"-pellix_cloud_cluster_name=tc1",
                                         "-pellix_cloud_public_ips=10.0.0.4,10.0.0.5,10.0.0.6",
                                         "-pellix_cloud_private_ips=10.0.0.4,10.0.0.5,10.0.0.6",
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
  EXPECT_EQ(creators[0], want);

  std::vector<Json::Value> scripts;
  for (const auto& r : fake_->Requests()) {
    if (r["method"].asString() != "POST" || r["path"].asString().find("/runcommand") == std::string::npos) continue;
    Json::Value body;
    Json::Reader().parse(r["body"].asString(), body);
    scripts.push_back(body["script"]);
  }
  ASSERT_EQ(scripts.size(), 1u);
  ASSERT_EQ(scripts[0].size(), 7u);
  EXPECT_EQ(scripts[0][1].asString(),
            "/home/tarvex/bin/quelby_cli --new-password=zebra946 --confirm-password=zebra946 "
            "--skip_force_password_change=false");
  EXPECT_NE(scripts[0][2].asString().find(" azure-storage-access-key=TARGET-KEY-SECRET azure-storage-account-name=tgtacct"),
            std::string::npos);

  std::string shown = logs.text();
  {
    std::lock_guard<std::mutex> l(mu_);
    for (const auto& text : progress_) shown += text + "\n";
  }
  for (const char* secret : {"K7vu&5qd", "K7vu\\u00265qd", "zebra946", "S0VZMQ==", "SAS-SECRET", "TARGET-KEY-SECRET",
                             "k+y/v="}) {
    EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
  }
  EXPECT_NE(shown.find("----- Creating Tarvex cluster."), std::string::npos);
}

TEST_F(AzureManagerFakeTest, CreatorExitStatusIsTheErrorType) {
  const CloudClusterInfo info = testing::ClusterInfo(2, "/images/os.vhd");
  testing::ScriptCluster(fake_, info);
  creator_->SetCodes({13});
  const Error error = Call([&](ClusterManagerInterface::DoneCb done) {
    manager_->CreateCloudCluster(&info, Progress(), done);
  });
  EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(error.error_detail(), "Subprocess failed, exit code: 13");
  std::lock_guard<std::mutex> l(mu_);
  ASSERT_GE(progress_.size(), 2u);
  EXPECT_EQ(progress_[progress_.size() - 2],
            "Create cluster failed with error code: 13, details: Subprocess failed, exit code: 13");
  EXPECT_EQ(progress_.back(), "Please contact Tarvex support.");
  EXPECT_TRUE(Paths("POST", "/runcommand").empty());
}

TEST_F(AzureManagerFakeTest, VmsAloneAndTheirDeletion) {
  auto info = std::make_unique<CloudClusterInfo>(testing::ClusterInfo(2, "/images/os.vhd"));
  testing::ScriptCluster(fake_, *info);
  const Error created = Call([&](ClusterManagerInterface::DoneCb done) {
    manager_->CreateTarvexVMs(info.get(), Progress(), done);
  });
  ASSERT_TRUE(created.ok()) << created.ToString();
  EXPECT_EQ(uploader_->Runs().size(), 1u);
  EXPECT_TRUE(creator_->Runs().empty());
  EXPECT_EQ(Paths("PUT", "/providers/microsoft.resources/deployments/").size(), 1u);

  // The deletion copies the description: the caller may drop it at once.
  fake_->Script("GET", "/subscriptions/sub-1/resourceGroups/c1/providers/Microsoft.Compute/virtualMachines/vm0",
                CloudRestFake::Answer(200, R"({"properties":{"vmId":"1"}})"));
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/c1/providers/microsoft.compute/virtualmachines/vm0",
                CloudRestFake::Answer(204, ""));
  info->add_vm_vec("vm0");
  info->set_azure_resource_groups("c1");
  auto promise = std::make_shared<std::promise<Error>>();
  auto future = promise->get_future();
  manager_->DeleteTarvexVMs(info.get(), Progress(), [promise](Error e) { promise->set_value(std::move(e)); });
  info.reset();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  const Error deleted = future.get();
  EXPECT_TRUE(deleted.ok()) << deleted.ToString();
  EXPECT_EQ(Paths("DELETE", "/virtualmachines/vm0").size(), 1u);
}

TEST_F(AzureManagerFakeTest, LifecycleCallsReachEveryGroup) {
  CloudClusterInfo info;
  info.set_name("c1");
  info.set_azure_resource_groups("c10,c11");
  const std::string list = "/subscriptions/sub-1/resourceGroups/";
  for (const char* group : {"c10", "c11"}) {
    fake_->Script("GET", list + group + "/providers/Microsoft.Compute/virtualMachines",
                  testing::Repeated(CloudRestFake::Answer(200, R"({"value":[{"name":"vm0"}]})")));
    fake_->Script("POST", std::string("/subscriptions/sub-1/resourcegroups/") + group +
                              "/providers/Microsoft.Compute/virtualMachines/vm0/*",
                  testing::Repeated(CloudRestFake::Answer(200, "")));
  }
  // Without a Location header every action reports its error; each VM is still reached.
  for (const char* action : {"start", "deallocate", "restart"}) {
    const std::string a = action;
    const Error error = Call([&](ClusterManagerInterface::DoneCb done) {
      if (a == "start") manager_->StartupCloudCluster(&info, Progress(), done);
      if (a == "deallocate") manager_->ShutdownCloudCluster(&info, Progress(), done);
      if (a == "restart") manager_->RestartCloudCluster(&info, Progress(), done);
    });
    EXPECT_EQ(error.error_detail(), "Unable to find location header in the response.");
    EXPECT_EQ(Paths("POST", "/vm0/" + a + "?").size(), 2u) << a;
  }
  fake_->Script("DELETE", "/subscriptions/sub-1/resourcegroups/*", testing::Repeated(CloudRestFake::Answer(200, "")));
  const Error gc = Call([&](ClusterManagerInterface::DoneCb done) {
    manager_->GarbageCollectCloudCluster(&info, Progress(), done);
  });
  EXPECT_TRUE(gc.ok()) << gc.ToString();
  EXPECT_EQ(Paths("DELETE", "/resourcegroups/c1").size(), 2u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
