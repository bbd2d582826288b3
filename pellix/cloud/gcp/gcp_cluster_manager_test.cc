// The GCP cluster manager: built by the factory for GCP credentials, on its
// own driver or a shared one; Initialize and the answers before it; cluster
// creation end to end through the factory and the GCP connector on the
// Compute mode of the cloud REST fake, with recording stand-ins for the
// outside programs, and its rollback.

#include "pellix/cloud/gcp/gcp_cluster_manager.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "open_util/thread/event_driver.h"
#include "pellix/cloud/aws/aws_cluster_manager.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/common/testing/recording_factory.h"
#include "pellix/cloud/connectors/common/testing/recording_stub.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/gcp_connector.h"
#include "pellix/cloud/connectors/gcp/ops/batch_create_vm_instances_op.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_authorize_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_cluster_create_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/issue_register_target_request_op.h"
#include "pellix/cloud/connectors/gcp/ops/login_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/cloud_rest/compute_fake.h"
#include "testing/creator/creator_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::Error;
using base::ErrorProto;

// Enough to choose the GCP manager and to be recognised in a recording factory; without a private
// key it fits only the tests that do not sign in.
std::shared_ptr<Credentials> GcpCreds() {
  auto creds = std::make_shared<Credentials>();
  creds->mutable_gcp_credentials()->set_project_id("proj-1");
  creds->mutable_gcp_credentials()->set_client_email_address("svc@proj-1.iam.example");
  return creds;
}

using connectors::testing::MakeParams;
using connectors::testing::RecordingFactory;

// A plain ConnectorContext without a runner. It only has to be non-null and comparable, since no
// operation is started on it.
std::shared_ptr<ConnectorContext> SomeContext() {
  return std::make_shared<ConnectorContext>("gcp", -1, 0, nullptr);
}

// Waits (bounded) for one answer of a call.
Error Await(const std::function<void(ClusterManagerInterface::DoneCb)>& call) {
  // Shared with the callback, so that an answer after the timeout still finds the promise alive. A
  // second answer would make set_value throw.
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
  // The accessors read below are the concrete class's own, hence the cast.
  auto* gcp = dynamic_cast<GcpClusterManager*>(manager.get());
  ASSERT_TRUE(gcp);
  // Its own driver, with the flag's two workers.
  EXPECT_TRUE(gcp->owns_event_driver());
  EXPECT_EQ(gcp->event_driver()->MaxConcurrency().first, 2);
  EXPECT_EQ(gcp->op_context()->mem_tracer_component, "gcp_cluster_manager");

  // AWS credentials beside the GCP ones: the AWS manager, as the tool's verbs need.
  auto both = GcpCreds();
  // The GCP part stays set, so this shows that AWS credentials win when both are there.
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
  // Compared by pointer, as a second driver with equal settings would otherwise go unnoticed.
  EXPECT_EQ(manager.event_driver(), driver);
}

TEST(GcpClusterManagerTest, AnswersBeforeAndAfterInitialize) {
  // Left empty: the initialisation check comes before any field of the description is read.
  const CloudClusterInfo info;
  const auto progress = [](std::string) {};
  using Call = std::function<void(GcpClusterManager*, ClusterManagerInterface::DoneCb)>;
  // Each entry takes the manager as an argument because every row below builds its own. Restart is
  // covered through its stop: the stop's kInvalidRequest is passed on unchanged and the start is
  // not tried.
  const std::vector<std::pair<const char*, Call>> cluster_calls = {
      {"create", [&](GcpClusterManager* m, auto cb) { m->CreateCloudCluster(&info, progress, cb); }},
      {"destroy", [&](GcpClusterManager* m, auto cb) { m->GarbageCollectCloudCluster(&info, progress, cb); }},
      {"stop", [&](GcpClusterManager* m, auto cb) { m->ShutdownCloudCluster(&info, progress, cb); }},
      {"start", [&](GcpClusterManager* m, auto cb) { m->StartupCloudCluster(&info, progress, cb); }},
      {"restart", [&](GcpClusterManager* m, auto cb) { m->RestartCloudCluster(&info, progress, cb); }},
      {"add", [&](GcpClusterManager* m, auto cb) { m->CreateTarvexVMs(&info, progress, cb); }},
      {"delete", [&](GcpClusterManager* m, auto cb) { m->DeleteTarvexVMs(&info, progress, cb); }},
  };
  // Three ways to be uninitialised. The second hands over an error together with a context, and
  // the third success without one, so neither alone is enough; initialized_ needs both.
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
    if (r.context) factory->context = SomeContext();
    GcpClusterManager manager(MakeParams(GcpCreds(), factory));
    if (r.initialize) {
      const Error error = Await([&](auto cb) { manager.Initialize(cb); });
      // Initialize repeats the factory's outcome as it is. In the last row that is kNoError,
      // although the cluster calls below are still refused.
      EXPECT_EQ(error.type(), r.factory_error.type());
      EXPECT_EQ(error.error_detail(), r.factory_error.error_detail());
      EXPECT_EQ(factory->calls, 1);
    }
    for (const auto& [what, call] : cluster_calls) {
      SCOPED_TRACE(what);
      // 'call' is a structured binding, which a C++17 lambda cannot capture by plain reference,
      // hence the init-capture.
      const Error error = Await([&, &call = call](auto cb) { call(&manager, cb); });
      EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
      EXPECT_EQ(error.error_detail(), "The GCP cluster manager is not initialized");
    }
    // No GCP work stands behind these two.
    EXPECT_TRUE(Await([&](auto cb) { manager.RefreshAccessToken(cb); }).ok());
    EXPECT_TRUE(Await([&](auto cb) { manager.ValidateCloudTargetConfig(cb); }).ok());
  }
}

TEST(GcpClusterManagerTest, InitializeHandsTheFactoryTheCredentialsAndTheProxy) {
  // 'given' is what the caller sets, the rest what the factory must be handed. A password without
  // a user is dropped, and without a host the port becomes -1 and the login goes too, so a
  // half-filled proxy looks like none.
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
    factory->context = SomeContext();
    auto params = MakeParams(GcpCreds(), factory);
    params.proxy_config = r.given;
    GcpClusterManager manager(std::move(params));
    EXPECT_TRUE(Await([&](auto cb) { manager.Initialize(cb); }).ok());
    // The very context the factory made, so operations and callers share one.
    EXPECT_EQ(manager.connector_context(), factory->context);
    EXPECT_EQ(factory->seen.gcp_credentials().project_id(), "proj-1");
    // The two flags that end NewConnectorContext's parameter list; the manager passes both as
    // false.
    EXPECT_EQ(factory->flags, (std::vector<bool>{false, false}));
    // Non-null even in the row without a proxy: "no proxy" is told by the empty host and port -1,
    // not by a null pointer.
    ASSERT_TRUE(factory->proxy);
    EXPECT_EQ(factory->proxy->host, r.host);
    EXPECT_EQ(factory->proxy->port, r.port);
    EXPECT_EQ(factory->proxy->username, r.user);
    EXPECT_EQ(factory->proxy->password, r.password);
  }
}

TEST(GcpClusterManagerDeathTest, CallsWithoutTheirCallbacksOrGcpCredentials) {
  auto factory = std::make_shared<RecordingFactory>();
  // EXPECT_DEATH runs each statement in a child process, so this one manager outlives the crashes
  // below.
  GcpClusterManager manager(MakeParams(GcpCreds(), factory));
  const CloudClusterInfo info;
  EXPECT_DEATH(manager.CreateCloudCluster(&info, [](std::string) {}, nullptr), "Check failed: done_cb ");
  // done_cb is checked first, so it is given here to let the check of progress_reporter be the one
  // that fails.
  EXPECT_DEATH(manager.DeleteTarvexVMs(&info, nullptr, [](Error) {}), "Check failed: progress_reporter ");
  EXPECT_DEATH(manager.RefreshAccessToken(nullptr), "Check failed: done_cb ");
  auto creds = std::make_shared<Credentials>();
  // The credentials object exists, so the check for a null pointer passes and the one for the GCP
  // part is reached. The parentheses below are escaped because the expected text is a regular
  // expression.
  creds->mutable_aws_credentials()->set_access_key_id("AKIA");
  EXPECT_DEATH(GcpClusterManager(MakeParams(creds, factory)),
               "Check failed: cloud_credentials->has_gcp_credentials\\(\\) ");
}

using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeAuth;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;
using connectors::testing::RecordingStub;

const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kZone = kProject + "/zones/us-east1-b";
// Unusual enough that finding it in a log can only mean a leak.
constexpr char kClusterPassword[] = "Gcp-Cluster-pw-9";
// The scripted status output on which the real creator stops polling.
const std::string kSynced = "{\n  \"clusterName\": \"c1\",\n  \"isServiceStateSynced\": true\n}";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The manager made by the factory, on the Compute mode of the fake with
// sign-in on, the outside programs stand-ins recording their runs.
class GcpManagerFakeTest : public GcpOpTest {
 public:
  static void SetUpTestSuite() { StartFake(true); }

  void SetUp() override {
    GcpOpTest::SetUp();
    if (IsSkipped()) return;
    Fresh();
  }
  // A new manager, fake state and stand-ins.
  void Fresh() {
    // The old manager goes first, while the programs and the fake's state it may be using are
    // still there. Only then is the fake reset and the directory replaced.
    manager_.reset();
    ASSERT_TRUE(fake_->Reset());
    {
      std::lock_guard<std::mutex> l(mu_);
      progress_.clear();
    }
    dir_ = std::make_unique<tarvex::testing::ScopedTempDir>("gcp_manager");
    gcloud_ = std::make_unique<RecordingStub>(dir_->path(), "gcloud");
    gsutil_ = std::make_unique<RecordingStub>(dir_->path(), "gsutil");
    creator_ = std::make_unique<RecordingStub>(dir_->path(), "creator");
    register_ = std::make_unique<RecordingStub>(dir_->path(), "register");
    // These two flags hold a program with its first arguments, so the recorded runs start with
    // "auth" and "cp". The next two are bare paths.
    FLAGS_pellix_cloud_gcp_gcloud_auth_cmd = gcloud_->path() + " auth activate-service-account";
    FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = gsutil_->path() + " cp";
    FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path = creator_->path();
    FLAGS_tarvex_gcp_register_target_bin_path = register_->path();
    FLAGS_gcp_cluster_password = kClusterPassword;
    FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs = 10;
    FLAGS_tarvex_gcp_register_external_target_retry_delay_ms = 10;
    // Verbose logs are on during the tests, so the secret checks cover them as well; saver_ puts
    // this and the other flags back.
    FLAGS_v = 2;
    // The fake learns the key, endpoint, account and scopes that a sign-in must match. Initialize,
    // at the end, signs in through a real GcpConnector, so this has to come before it.
    ASSERT_TRUE(ComputeAuth(fake_, ReadAll(PublicKeyFile()), LoginOp::TokenEndpoint(),
                            "svc@proj-1.iam.example", LoginOp::Scopes()));
    ASSERT_TRUE(fake_->Script("GET", kProject + "/regions/us-east1/subnetworks/sub1",
                              CloudRestFake::Answer(200, R"({"name": "sub1", "gatewayAddress": "10.0.0.1",
                                                             "ipCidrRange": "10.0.0.0/20"})")));
    cc_ = std::make_shared<ComponentContext>();
    auto cc = cc_;
    auto connector = std::make_shared<GcpConnector>();
    cc->gcp_connector_getter = [connector] { return connector; };
    auto factory = std::make_shared<ConnectorContextFactory>(cc);
    cc->connector_factory_getter = [factory] { return factory; };
    ClusterManagerInterface::Params params;
    params.cloud_credentials = std::make_shared<cloud::Credentials>();
    *params.cloud_credentials->mutable_gcp_credentials() = GcpOpTest::Credentials();
    params.component_context = cc;
    manager_ = ClusterManagerInterface::CreatePtr(std::move(params));
    ASSERT_TRUE(dynamic_cast<GcpClusterManager*>(manager_.get()));
    // Cluster calls are refused until this has succeeded, so a test starts with a usable manager.
    ASSERT_TRUE(Call([this](auto done) { manager_->Initialize(done); }).ok());
  }
  void TearDown() override {
    manager_.reset();
    // The context and the factory hold each other: let go as the tool does.
    if (cc_) cc_->connector_factory_getter = nullptr;
  }

  CloudClusterInfo Cluster() const {
    CloudClusterInfo c = NodeCluster();
    c.set_type(CloudClusterInfo::kLarge);
    c.set_num_vms(3);
    // Loopback addresses, so that the real creator can reach listeners opened on them.
    c.set_vm_ip_addresses("127.0.0.2,127.0.0.3,127.0.0.4");
    c.set_dns_server("10.0.0.53");
    c.set_ntp_servers("ntp1,ntp2");
    c.set_domain_name("example.com");
    c.set_replication_factor(2);
    auto* g = c.mutable_provider_cluster_info()->mutable_gcp_cluster_info();
    g->set_bucket_name("bkt");
    g->set_src_image_file_path(dir_->Path("images/node-1.img"));
    g->set_authentication_filepath(dir_->Path("key.json"));
    // Matters to the kNextGen rows, which register the target once the cluster stands.
    auto* t = g->mutable_external_target();
    t->set_target_name("tgt");
    t->set_bucket_name("vault-bkt");
    t->set_client_private_key_file_path(dir_->Path("key.json"));
    return c;
  }

  // Runs one manager call and waits (bounded) for its one answer.
  Error Call(const std::function<void(ClusterManagerInterface::DoneCb)>& start) {
    auto promise = std::make_shared<std::promise<Error>>();
    auto future = promise->get_future();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // Kept in the fixture, so ExpectAnsweredOnce can still see an answer that comes after this
    // function has returned.
    answers_.push_back(calls);
    start([promise, calls](Error e) {
      // A second set_value would throw in the manager's callback; a duplicate is counted instead.
      if (++*calls == 1) promise->set_value(std::move(e));
    });
    if (future.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer; requests: " << fake_->Requests().size();
      return Error(ErrorProto::kTimeout, "test wait");
    }
    return future.get();
  }
  Error Create(const CloudClusterInfo& c) {
    return Call([&](auto done) { manager_->CreateCloudCluster(&c, Progress(), done); });
  }
  ClusterManagerInterface::ProgressCb Progress() {
    return [this](std::string text) {
      // Progress comes from the manager's threads while the test may be reading it, hence mu_.
      std::lock_guard<std::mutex> l(mu_);
      progress_.push_back(std::move(text));
    };
  }
  size_t Reported(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    return std::count(progress_.begin(), progress_.end(), text);
  }
  // "METHOD path" of the requests whose path holds 'needle'.
  std::vector<std::string> Sent(const std::string& method, const std::string& needle) {
    // Holds the paths alone, in the order the fake lists its requests; the rollback test relies on
    // that order.
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      if (r["method"].asString() == method && path.find(needle) != std::string::npos) {
        out.push_back(path);
      }
    }
    return out;
  }
  std::vector<std::string> Names(const std::string& collection) {
    // Read from the fake's state, not from the requests, so it shows what really exists. Sorted
    // because the rows compare whole lists; a collection that is not there gives an empty one.
    const Json::Value items = ComputeDump(fake_)[kProject + collection];
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i["name"].asString());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Every answer count seen so far is one.
  void ExpectAnsweredOnce() {
    // Time for a late duplicate. The counts of all calls made so far in the test are checked,
    // those of Initialize included.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    for (const auto& n : answers_) EXPECT_EQ(n->load(), 1);
  }
  // No secret in the captured log.
  void ExpectNoSecretIn(const std::string& log) {
    EXPECT_EQ(log.find(kClusterPassword), std::string::npos);
    auto* gcp = dynamic_cast<GcpClusterManager*>(manager_.get());
    auto context = std::dynamic_pointer_cast<GcpConnectorContext>(gcp->connector_context());
    ASSERT_TRUE(context);
    // Searching a log for an empty string finds it at position 0, so an empty token would fail the
    // next check for the wrong reason.
    ASSERT_FALSE(context->access_token().empty());
    EXPECT_EQ(log.find(context->access_token()), std::string::npos);
    // A line from the middle of the private key.
    std::istringstream key(*private_key_);
    // The first line read is the key's opening marker and is overwritten; the second is the one
    // searched for. The length check keeps a short or empty line from matching by chance.
    std::string line;
    std::getline(key, line);
    std::getline(key, line);
    ASSERT_GT(line.size(), 20u);
    EXPECT_EQ(log.find(line), std::string::npos);
  }

  // Built before SetUp and destroyed after TearDown, so the flags that a test or Fresh changes are
  // back for the next test.
  gflags::FlagSaver saver_;
  std::unique_ptr<tarvex::testing::ScopedTempDir> dir_;
  std::unique_ptr<RecordingStub> gcloud_, gsutil_, creator_, register_;
  std::shared_ptr<ComponentContext> cc_;
  std::shared_ptr<ClusterManagerInterface> manager_;
  std::vector<std::shared_ptr<std::atomic<int>>> answers_;
  std::mutex mu_;
  std::vector<std::string> progress_;
};

TEST_F(GcpManagerFakeTest, CreatesAClusterInItsNineSteps) {
  // The counts say which import steps a row runs. The first row does them all; the second finds an
  // image listed and expects no authorisation and no upload, but still one image request; the
  // third names an image in another project and skips the import.
  const struct {
    const char* name;
    std::function<void(CloudClusterInfo*)> change;
    bool image_listed;  // a longer-named image is there already
    size_t listings, authorisations, uploads, image_posts, registrations;
  } rows[] = {
      {"image imported first", [](CloudClusterInfo*) {}, false, 1, 1, 1, 1, 0},
      {"an image of that name is there; next generation",
       [](CloudClusterInfo* c) { c->set_type(CloudClusterInfo::kNextGen); }, true, 1, 0, 0, 1, 1},
      {"the image lives in another project",
       [](CloudClusterInfo* c) {
         c->mutable_provider_cluster_info()->mutable_gcp_cluster_info()->set_src_image_project_id("imgs");
       },
       false, 0, 0, 0, 0, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    util::misc::testing::LogCapture logs;
    CloudClusterInfo c = Cluster();
    r.change(&c);
    if (r.image_listed) {
      Json::Value image;
      image["name"] = "node-img-2";
      image["status"] = "READY";
      ASSERT_TRUE(ComputePut(fake_, kProject + "/global/images", image));
    }
    const Error error = Create(c);
    EXPECT_TRUE(error.ok()) << error.ToString();
    // A lower bound, so a repeated listing does no harm. With 0 expected it would hold for
    // anything, so the next line checks that case by itself.
    EXPECT_EQ(Sent("GET", "/global/images?filter=name%20eq%20node-img.%2A").size() >= r.listings, true);
    if (r.listings == 0) { EXPECT_TRUE(Sent("GET", "/global/images").empty()); }
    EXPECT_EQ(gcloud_->Runs().size(), r.authorisations);
    if (r.authorisations) {
      // Runs are looked into only where one is expected, which keeps [0] in range.
      EXPECT_EQ(gcloud_->Runs()[0], (std::vector<std::string>{"auth", "activate-service-account",
                                                              "--key-file", dir_->Path("key.json")}));
    }
    EXPECT_EQ(gsutil_->Runs().size(), r.uploads);
    if (r.uploads) {
      // The object name keeps just the file name of the image path, under the fixed prefix
      // tarvex/gcp/images/.
      EXPECT_EQ(gsutil_->Runs()[0],
                (std::vector<std::string>{"cp", dir_->Path("images/node-1.img"),
                                          "gs://bkt/tarvex/gcp/images/node-1.img"}));
    }
    EXPECT_EQ(Sent("POST", kProject + "/global/images").size(), r.image_posts);
    EXPECT_EQ(Names("/zones/us-east1-b/instances"),
              (std::vector<std::string>{"c1-vm-1", "c1-vm-2", "c1-vm-3"}));
    EXPECT_EQ(Sent("GET", "/regions/us-east1/subnetworks/sub1").size(), 1u);
    // The creator: the exact flags, the nodes in listing order, the mask of
    // the subnet's range, no password on its command line.
    ASSERT_EQ(creator_->Runs().size(), 1u);
    // The gateway and mask come from the scripted subnet and -cluster_size from the type. The list
    // is compared as a whole, so one more flag, or the same flags in another order, fails the row.
    const std::vector<std::string> want = {
        "-cluster_name=c1", "-node_ips=127.0.0.2,127.0.0.3,127.0.0.4", "-subnet_gateway=10.0.0.1",
        "-subnet_mask=255.255.240.0", "-dns_server=10.0.0.53", "-ntp_servers=ntp1,ntp2",
        "-domain_name=example.com", "-host_name=127.0.0.2", "-metadata_fault_tolerance=1",
        std::string("-cluster_size=") + (c.type() == CloudClusterInfo::kNextGen ? "nextGen" : "large"),
        "-quelby_cli_file_path=quelby_cli", "-enable_encryption=false", "-cluster_username=admin",
        "-skip_password_prompt=true", "-skip_force_password_change=true",
        "-issue_quelby_cli_timeout_minutes=10", "-wait_cluster_creation_timeout_minutes=30",
        "-wait_node_reachable_timeout_seconds=1200"};
    EXPECT_EQ(creator_->Runs()[0], want);
    // One password for the one run, recorded apart from the arguments.
    EXPECT_EQ(creator_->Passwords(), (std::vector<std::string>{kClusterPassword}));
    EXPECT_EQ(Reported("Successfully created the cluster."), 1u);
    // Registration belongs to the kNextGen row alone, and names the same nodes as the creator.
    ASSERT_EQ(register_->Runs().size(), r.registrations);
    if (r.registrations) {
      EXPECT_EQ(register_->Runs()[0].size(), 21u);
      EXPECT_EQ(register_->Runs()[0][1], "-node_ips=127.0.0.2,127.0.0.3,127.0.0.4");
      EXPECT_EQ(Reported("Successfully registered the external target."), 1u);
    }
    // Nothing was removed.
    EXPECT_TRUE(Sent("DELETE", "/").empty());
    ExpectAnsweredOnce();
    ExpectNoSecretIn(logs.text());
  }
}

// One row with the real tarvex_cloud_cluster_creator: it takes the flags as
// given (reachability port and short intervals added by a wrapper), reads
// the password from its environment and drives the recording quelby_cli.
TEST_F(GcpManagerFakeTest, TheRealCreatorFormsTheCluster) {
  const std::string creator = testing_creator::BuildDir() + "/bin/tarvex_cloud_cluster_creator";
  // A missing binary is a failure here, not a skip.
  ASSERT_EQ(::access(creator.c_str(), X_OK), 0) << creator;
  // The real creator checks that the nodes can be reached, so something must listen on all three
  // addresses; the port the listeners got is passed on through the wrapper.
  auto listeners = testing_creator::Listeners::Open({"127.0.0.2", "127.0.0.3", "127.0.0.4"});
  ASSERT_TRUE(listeners);
  testing_creator::Recorder recorder;
  // One answer for each command: creation succeeds and the first status is already synced, so
  // exactly two calls are expected.
  recorder.Script({{"cloud-create", {{{"output", "{}"}, {"exit", 0}}}},
                   {"status", {{{"output", kSynced}, {"exit", 0}}}}});
  const std::string wrapper = dir_->Path("creator_wrapper");
  // The temporary stream is closed at the end of this statement, so the script is complete on disk
  // before it is run. The extra flags stand after "$@", behind those the manager passes.
  std::ofstream(wrapper) << "#!/bin/sh\nexec '" << creator << "' \"$@\" -node_reachable_port="
                         << listeners->port()
                         << " -node_reachable_poll_interval=5ms -issue_retry_interval=5ms"
                            " -cluster_status_poll_interval=5ms\n";
  ASSERT_EQ(::chmod(wrapper.c_str(), 0755), 0);
  FLAGS_tarvex_gcp_cloud_cluster_creator_bin_path = wrapper;
  FLAGS_tarvex_gcp_quelby_cli_file_path = recorder.program();
  const std::string entry = recorder.EnvEntry();
  // EnvEntry has the form NAME=value, of which the part after the first '=' is set. It goes into
  // this process's environment for child processes to inherit, and is removed again once Create
  // has returned.
  ASSERT_EQ(::setenv("QUELBY_RECORDER_DIR", entry.substr(entry.find('=') + 1).c_str(), 1), 0);
  util::misc::testing::LogCapture logs;
  const CloudClusterInfo c = Cluster();
  const Error error = Create(c);
  ::unsetenv("QUELBY_RECORDER_DIR");
  EXPECT_TRUE(error.ok()) << error.ToString();
  const auto calls = recorder.Calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::string create = [&] {
    std::string joined;
    for (const auto& a : calls[0]) joined += a + " ";
    return joined;
  }();
  EXPECT_NE(create.find("cloud-create"), std::string::npos) << create;
  EXPECT_NE(create.find("127.0.0.2,127.0.0.3,127.0.0.4"), std::string::npos) << create;
  EXPECT_NE(create.find("255.255.240.0"), std::string::npos) << create;
  // The password reached quelby_cli in its environment, never a command line.
  EXPECT_EQ(recorder.Passwords(), (std::vector<std::string>{kClusterPassword, kClusterPassword}));
  EXPECT_EQ(recorder.CommandLines().find(kClusterPassword), std::string::npos);
  EXPECT_EQ(Reported("Successfully created the cluster."), 1u);
  ExpectNoSecretIn(logs.text());
}

TEST_F(GcpManagerFakeTest, AFailedStepIsReportedOnceThenTheClusterIsRolledBack) {
  const std::string refused = R"({"error": {"code": 403, "message": "quota"}})";
  const struct {
    const char* name;
    std::function<void(CloudClusterInfo*)> change;
    std::function<void(GcpManagerFakeTest*)> inject;
    bool keep;  // --tarvex_gcp_disable_rollback_cluster_create_on_failure
    // An integer because it holds two kinds of code: an ErrorProto type, or the exit code of a
    // failed program, such as 13.
    int32_t error;
    std::string detail;
    std::vector<std::string> deleted;  // instances, in order
    std::vector<std::string> left;
    size_t creator_runs;
  } rows[] = {
      {"the batch half made", [](CloudClusterInfo*) {},
       [&](GcpManagerFakeTest* t) {
         // One request at a time, so the scripted answers fall to known VMs: c1-vm-1 is made,
         // c1-vm-2 is refused, and the rollback has c1-vm-1 alone to delete.
         FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel = 1;
         Json::Value answers(Json::arrayValue);
         answers.append(CloudRestFake::Answer(404, "unscripted"));  // made by the Compute model
         answers.append(CloudRestFake::Answer(403, refused));
         ASSERT_TRUE(t->fake_->Script("POST", kZone + "/instances", answers));
       },
       false, ErrorProto::kPermissionDenied,
       "Creating instance c1-vm-2 failed with error kPermissionDenied", {"c1-vm-1"}, {}, 0},
      {"the image import failed", [](CloudClusterInfo*) {},
       [&](GcpManagerFakeTest* t) {
         // Refused before any VM is made, so the rollback finds none to delete and the creator is
         // not run.
         ASSERT_TRUE(t->fake_->Script("POST", kProject + "/global/images",
                                      CloudRestFake::Answer(403, refused)));
       },
       false, ErrorProto::kPermissionDenied, "Creating image node-img failed with error kPermissionDenied",
       {}, {}, 0},
      {"the creator exits 13", [](CloudClusterInfo*) {},
       [](GcpManagerFakeTest* t) { t->creator_->SetEnds({"13"}); }, false, 13,
       "Subprocess failed, exit code: 13", {"c1-vm-1", "c1-vm-2", "c1-vm-3"}, {}, 1},
      {"the registration fails past its retries",
       [](CloudClusterInfo* c) { c->set_type(CloudClusterInfo::kNextGen); },
       [](GcpManagerFakeTest* t) {
         // Lowered from the 10 set for each row, so that the retries run out soon.
         FLAGS_tarvex_gcp_max_retries_to_register_external_target = 1;
         t->register_->SetEnds({"3"});
       },
       false, 3, "Subprocess failed, exit code: 3", {"c1-vm-1", "c1-vm-2", "c1-vm-3"}, {}, 1},
      {"no external target on a next generation cluster",
       [](CloudClusterInfo* c) {
         c->set_type(CloudClusterInfo::kNextGen);
         // Noticed only after the creator has run: the row expects one run of it and then the
         // deletion of all three VMs.
         c->mutable_provider_cluster_info()->mutable_gcp_cluster_info()->clear_external_target();
       },
       [](GcpManagerFakeTest*) {}, false, ErrorProto::kInvalidRequest,
       "External target details should be specified to register target.",
       {"c1-vm-1", "c1-vm-2", "c1-vm-3"}, {}, 1},
      {"the creator exits 13, rollback switched off", [](CloudClusterInfo*) {},
       [](GcpManagerFakeTest* t) { t->creator_->SetEnds({"13"}); }, true, 13,
       "Subprocess failed, exit code: 13", {}, {"c1-vm-1", "c1-vm-2", "c1-vm-3"}, 1},
      // The rollback's own failure is logged; the creator's error stays.
      {"the creator exits 13 and the rollback fails", [](CloudClusterInfo*) {},
       [&](GcpManagerFakeTest* t) {
         t->creator_->SetEnds({"13"});
         Json::Value answer = CloudRestFake::Answer(403, refused);
         // Makes the answer serve deletion after deletion and not just the first, so that no VM is
         // removed in this row.
         answer["repeat"] = true;
         ASSERT_TRUE(t->fake_->Script("DELETE", kZone + "/instances/*", answer));
       },
       false, 13, "Subprocess failed, exit code: 13", {"*"}, {"c1-vm-1", "c1-vm-2", "c1-vm-3"}, 1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Fresh();
    // Set anew for each row because inject() may change them; it therefore runs after these lines,
    // and after Fresh, which would replace the scripts and recorders it sets.
    FLAGS_pellix_cloud_gcp_max_vm_creation_reqs_in_parallel = 3;
    FLAGS_tarvex_gcp_max_retries_to_register_external_target = 10;
    FLAGS_tarvex_gcp_disable_rollback_cluster_create_on_failure = r.keep;
    r.inject(this);
    util::misc::testing::LogCapture logs;
    CloudClusterInfo c = Cluster();
    r.change(&c);
    const Error error = Create(c);
    EXPECT_EQ(static_cast<int32_t>(error.type()), r.error) << error.ToString();
    EXPECT_EQ(error.error_detail(), r.detail);
    std::vector<std::string> deleted;
    for (const auto& path : Sent("DELETE", "/instances/")) deleted.push_back(path.substr(path.rfind('/') + 1));
    // "*" stands for deletions tried but refused. Their number is not fixed, so the row checks
    // that there were some, and that the rollback's error reached the log while the caller still
    // got the creator's.
    if (r.deleted == std::vector<std::string>{"*"}) {
      EXPECT_FALSE(deleted.empty());  // tried, and refused
      EXPECT_NE(logs.text().find("Rollback Cluster create failed with error: kPermissionDenied"),
                std::string::npos);
    } else {
      EXPECT_EQ(deleted, r.deleted);
    }
    // The image and its object stay (their deletion flags are off).
    EXPECT_TRUE(Sent("DELETE", "/global/images").empty());
    EXPECT_TRUE(Sent("DELETE", "/bkt/").empty());
    EXPECT_EQ(Names("/zones/us-east1-b/instances"), r.left);
    EXPECT_EQ(creator_->Runs().size(), r.creator_runs);
    // Holds with rollback switched off too: the message is the same in all three rows with exit
    // code 13.
    if (r.detail == "Subprocess failed, exit code: 13") {
      EXPECT_EQ(Reported("Cluster creation failed with error code: 13, details: Subprocess failed, "
                         "exit code: 13. Proceeding with garbage collection."),
                1u);
      EXPECT_EQ(Reported("Please contact Tarvex support."), 1u);
    }
    ExpectAnsweredOnce();
    ExpectNoSecretIn(logs.text());
  }
}

TEST_F(GcpManagerFakeTest, ADescriptionWithoutAGcpPartIsRefused) {
  CloudClusterInfo c = Cluster();
  c.clear_provider_cluster_info();
  // The sign-in in Fresh has already sent requests, so the count is compared, not expected to be
  // 0.
  const size_t before = fake_->Requests().size();
  const Error error = Create(c);
  EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(error.error_detail(), "The cluster description has no GCP part");
  EXPECT_EQ(fake_->Requests().size(), before);
  EXPECT_TRUE(creator_->Runs().empty());
}

// The manager goes while its creation waits for the creator: the operation
// is destroyed, the caller hears nothing, and the child's later end changes
// nothing.
TEST_F(GcpManagerFakeTest, DestroyingTheManagerMidCreationSilencesIt) {
  // Keeps the creator running for a while after its run is recorded, which gives the test a point
  // in mid-creation.
  creator_->SetEnds({"sleep"});
  const CloudClusterInfo c = Cluster();
  auto answered = std::make_shared<std::atomic<int>>(0);
  // Not through Call, which waits for an answer that must not come here. 'c' lives to the end of
  // the test, past the manager.
  manager_->CreateCloudCluster(&c, Progress(), [answered](Error) { ++*answered; });
  // Waits up to 6000 * 10 ms = 60 s for the recorded run, which shows that the creation has got as
  // far as the creator.
  for (int i = 0; i < 6000 && creator_->Runs().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(creator_->Runs().size(), 1u) << "the creator never started";
  // TearDown resets the pointer again, which does nothing then.
  manager_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the creator has ended
  EXPECT_EQ(answered->load(), 0);
  // Nothing was rolled back either.
  EXPECT_TRUE(Sent("DELETE", "/instances/").empty());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
