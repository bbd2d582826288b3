// The GCP cluster manager: built by the factory for GCP credentials, on its
// own driver or a shared one; Initialize and the answers before it.

#include "pellix/cloud/gcp/gcp_cluster_manager.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/aws/aws_cluster_manager.h"
#include "pellix/cloud/connector_context_factory.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::Error;
using base::ErrorProto;

std::shared_ptr<Credentials> GcpCreds() {
  auto creds = std::make_shared<Credentials>();
  creds->mutable_gcp_credentials()->set_project_id("proj-1");
  creds->mutable_gcp_credentials()->set_client_email_address("svc@proj-1.iam.example");
  return creds;
}

// Hands back a context (or none) with a chosen error and keeps what it saw.
class RecordingFactory : public ConnectorContextFactory {
 public:
  RecordingFactory() : ConnectorContextFactory(nullptr) {}
  void NewConnectorContext(const Credentials& credentials, std::shared_ptr<thread::ClosureRunner>,
                           std::shared_ptr<ProxyConfig> proxy_config, DoneCb done_cb, bool managed,
                           bool defaults) override {
    ++calls;
    project = credentials.gcp_credentials().project_id();
    proxy = proxy_config;
    flags = {managed, defaults};
    done_cb(context, error);
  }
  int calls = 0;
  std::string project;
  std::shared_ptr<ConnectorContext> context = std::make_shared<ConnectorContext>("gcp", -1, 0, nullptr);
  Error error;
  std::shared_ptr<ProxyConfig> proxy;
  std::vector<bool> flags;
};

ClusterManagerInterface::Params MakeParams(std::shared_ptr<Credentials> creds,
                                           std::shared_ptr<RecordingFactory> factory) {
  ClusterManagerInterface::Params params;
  params.cloud_credentials = std::move(creds);
  params.component_context = std::make_shared<ComponentContext>();
  params.component_context->connector_factory_getter = [factory] { return factory; };
  return params;
}

// Waits (bounded) for one answer of a call.
Error Await(const std::function<void(ClusterManagerInterface::DoneCb)>& call) {
  auto promise = std::make_shared<std::promise<Error>>();
  std::future<Error> answer = promise->get_future();
  call([promise](Error error) { promise->set_value(std::move(error)); });
  if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    ADD_FAILURE() << "no answer within 20 s";
    return Error(ErrorProto::kTimeout, "no answer");
  }
  return answer.get();
}

TEST(GcpClusterManagerTest, TheFactoryBuildsItForGcpCredentialsAlone) {
  auto factory = std::make_shared<RecordingFactory>();
  auto manager = ClusterManagerInterface::CreatePtr(MakeParams(GcpCreds(), factory));
  auto* gcp = dynamic_cast<GcpClusterManager*>(manager.get());
  ASSERT_TRUE(gcp);
  // Its own driver, with the flag's two workers.
  EXPECT_TRUE(gcp->owns_event_driver());
  EXPECT_EQ(gcp->event_driver()->MaxConcurrency().first, 2);
  EXPECT_EQ(gcp->op_context()->mem_tracer_component, "gcp_cluster_manager");

  // AWS credentials beside the GCP ones: the AWS manager, as the tool's verbs need.
  auto both = GcpCreds();
  both->mutable_aws_credentials()->set_access_key_id("AKIA");
  both->mutable_aws_credentials()->set_secret_access_key("secret");
  EXPECT_TRUE(std::dynamic_pointer_cast<aws::AwsClusterManager>(
      ClusterManagerInterface::CreatePtr(MakeParams(both, factory))));
}

TEST(GcpClusterManagerTest, ASharedDriverIsUsedAsIs) {
  auto driver = std::make_shared<thread::EventDriver>(1, "shared", 1);
  auto params = MakeParams(GcpCreds(), std::make_shared<RecordingFactory>());
  params.event_driver = driver;
  GcpClusterManager manager(std::move(params));
  EXPECT_FALSE(manager.owns_event_driver());
  EXPECT_EQ(manager.event_driver(), driver);
}

TEST(GcpClusterManagerTest, AnswersBeforeAndAfterInitialize) {
  const CloudClusterInfo info;
  const auto progress = [](std::string) {};
  using Call = std::function<void(GcpClusterManager*, ClusterManagerInterface::DoneCb)>;
  const std::vector<std::pair<const char*, Call>> cluster_calls = {
      {"create", [&](GcpClusterManager* m, auto cb) { m->CreateCloudCluster(&info, progress, cb); }},
      {"destroy", [&](GcpClusterManager* m, auto cb) { m->GarbageCollectCloudCluster(&info, progress, cb); }},
      {"stop", [&](GcpClusterManager* m, auto cb) { m->ShutdownCloudCluster(&info, progress, cb); }},
      {"start", [&](GcpClusterManager* m, auto cb) { m->StartupCloudCluster(&info, progress, cb); }},
      {"restart", [&](GcpClusterManager* m, auto cb) { m->RestartCloudCluster(&info, progress, cb); }},
      {"add", [&](GcpClusterManager* m, auto cb) { m->CreateTarvexVMs(&info, progress, cb); }},
      {"delete", [&](GcpClusterManager* m, auto cb) { m->DeleteTarvexVMs(&info, progress, cb); }},
  };
  const struct {
    const char* name;
    bool initialize;
    Error factory_error;
    bool context;
  } rows[] = {
      {"not initialized", false, Error(), true},
      {"initialize failed", true, Error(ErrorProto::kPermissionDenied, "no sign-in"), true},
      {"initialize gave no context", true, Error(), false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto factory = std::make_shared<RecordingFactory>();
    factory->error = r.factory_error;
    if (!r.context) factory->context = nullptr;
    GcpClusterManager manager(MakeParams(GcpCreds(), factory));
    if (r.initialize) {
      const Error error = Await([&](auto cb) { manager.Initialize(cb); });
      EXPECT_EQ(error.type(), r.factory_error.type());
      EXPECT_EQ(error.error_detail(), r.factory_error.error_detail());
      EXPECT_EQ(factory->calls, 1);
    }
    for (const auto& [what, call] : cluster_calls) {
      SCOPED_TRACE(what);
      const Error error = Await([&](auto cb) { call(&manager, cb); });
      EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
      EXPECT_EQ(error.error_detail(), "The GCP cluster manager is not initialized");
    }
    // No GCP work stands behind these two.
    EXPECT_TRUE(Await([&](auto cb) { manager.RefreshAccessToken(cb); }).ok());
    EXPECT_TRUE(Await([&](auto cb) { manager.ValidateCloudTargetConfig(cb); }).ok());
  }
}

TEST(GcpClusterManagerTest, InitializeHandsTheFactoryTheCredentialsAndTheProxy) {
  const struct {
    const char* name;
    std::shared_ptr<ClusterManagerParams::ProxyConfig> given;
    std::string host;
    int64_t port;
    std::string user;
    std::string password;
  } rows[] = {
      {"no proxy", nullptr, "", -1, "", ""},
      {"a proxy with its login",
       std::make_shared<ClusterManagerParams::ProxyConfig>(
           ClusterManagerParams::ProxyConfig{"10.1.1.1", 3128, "bob", "pw"}),
       "10.1.1.1", 3128, "bob", "pw"},
      {"a proxy without a user",
       std::make_shared<ClusterManagerParams::ProxyConfig>(
           ClusterManagerParams::ProxyConfig{"10.1.1.1", 3128, "", "pw"}),
       "10.1.1.1", 3128, "", ""},
      {"a login without a host",
       std::make_shared<ClusterManagerParams::ProxyConfig>(
           ClusterManagerParams::ProxyConfig{"", 3128, "bob", "pw"}),
       "", -1, "", ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto factory = std::make_shared<RecordingFactory>();
    auto params = MakeParams(GcpCreds(), factory);
    params.proxy_config = r.given;
    GcpClusterManager manager(std::move(params));
    EXPECT_TRUE(Await([&](auto cb) { manager.Initialize(cb); }).ok());
    EXPECT_EQ(manager.connector_context(), factory->context);
    EXPECT_EQ(factory->project, "proj-1");
    EXPECT_EQ(factory->flags, (std::vector<bool>{false, false}));
    ASSERT_TRUE(factory->proxy);
    EXPECT_EQ(factory->proxy->host, r.host);
    EXPECT_EQ(factory->proxy->port, r.port);
    EXPECT_EQ(factory->proxy->username, r.user);
    EXPECT_EQ(factory->proxy->password, r.password);
  }
}

TEST(GcpClusterManagerDeathTest, CallsWithoutTheirCallbacksOrGcpCredentials) {
  auto factory = std::make_shared<RecordingFactory>();
  GcpClusterManager manager(MakeParams(GcpCreds(), factory));
  const CloudClusterInfo info;
  EXPECT_DEATH(manager.CreateCloudCluster(&info, [](std::string) {}, nullptr), "Check failed: done_cb ");
  EXPECT_DEATH(manager.DeleteTarvexVMs(&info, nullptr, [](Error) {}), "Check failed: progress_reporter ");
  EXPECT_DEATH(manager.RefreshAccessToken(nullptr), "Check failed: done_cb ");
  auto creds = std::make_shared<Credentials>();
  creds->mutable_aws_credentials()->set_access_key_id("AKIA");
  EXPECT_DEATH(GcpClusterManager(MakeParams(creds, factory)),
               "Check failed: cloud_credentials->has_gcp_credentials\\(\\) ");
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
