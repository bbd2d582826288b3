// The GCP cluster manager's stop, start, restart, node addition, VM deletion
// and destruction, on its own event driver against the Compute mode of the
// cloud REST fake.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/gcp/flags.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/gcp/gcp_cluster_manager.h"
#include "testing/base/log_capture.h"

// glog's verbosity flag, raised during the calls so that verbose lines are searched for the token
// too.
DECLARE_int32(v);

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::Error;
using base::ErrorProto;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
const std::string kToken = "ya29.lifecycle-secret";

// Hands the manager a GCP connector context on its runner, signed in.
class ContextFactory : public ConnectorContextFactory {
 public:
  // The base gets no component context, as the override below makes the connector context itself.
  ContextFactory() : ConnectorContextFactory(nullptr) {}
  void NewConnectorContext(const Credentials& credentials,
                           std::shared_ptr<thread::ClosureRunner> runner,
                           std::shared_ptr<ProxyConfig>, DoneCb done_cb, bool, bool) override {
    auto context = std::make_shared<GcpConnectorContext>(
        "gcp", -1, 0, runner, std::make_shared<const GcpCredentials>(credentials.gcp_credentials()),
        "", 0, "", "");
    // A ready token takes the place of a sign-in, so Initialize sends no request and the request
    // lists below hold the operations' requests alone.
    context->set_access_token(kToken);
    done_cb(context, Error());
  }
};

// The fake and the Google API settings of the operation tests; the manager
// runs on its own driver, in real time.
class GcpClusterLifecycleTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }
  void SetUp() override {
    GcpOpTest::SetUp();
    // A skip or a fatal failure in the base's SetUp returns from that function alone, so it has to
    // be asked for here.
    if (IsSkipped() || HasFatalFailure()) return;
    // Real time here: short pauses between status reads.
    FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs = 20;
    auto creds = std::make_shared<pellix::cloud::Credentials>();
    *creds->mutable_gcp_credentials() = Credentials();
    ClusterManagerInterface::Params params;
    params.cloud_credentials = creds;
    params.component_context = std::make_shared<ComponentContext>();
    auto factory = std::make_shared<ContextFactory>();
    // The getter's capture keeps the factory alive as long as the component context holds the
    // getter.
    params.component_context->connector_factory_getter = [factory] { return factory; };
    manager_ = std::make_unique<GcpClusterManager>(std::move(params));
    ASSERT_TRUE(Await([&](auto cb) { manager_->Initialize(cb); }).ok());
  }
  void TearDown() override {
    // Destroyed before the interval is put back, so that the flag changes after the manager has
    // shut its core down.
    manager_.reset();
    FLAGS_pellix_cloud_gcp_resource_status_check_interval_msecs = 5000;
  }

  // Runs one call; its answer within 20 s, and no second answer after it.
  Error Await(const std::function<void(ClusterManagerInterface::DoneCb)>& call) {
    // Shared with the callback, which may still come after a timeout has ended this function.
    auto answers = std::make_shared<std::atomic<int>>(0);
    auto promise = std::make_shared<std::promise<Error>>();
    std::future<Error> answer = promise->get_future();
    call([promise, answers](Error error) {
      // The first answer alone fulfils the promise, as a second set_value would throw; later ones
      // show in the count.
      if (answers->fetch_add(1) == 0) promise->set_value(std::move(error));
    });
    if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 20 s; requests: " << fake_->Requests().size();
      return Error(ErrorProto::kTimeout, "no answer");
    }
    // Leaves a wrong second answer time to arrive before the count is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(answers->load(), 1);
    return answer.get();
  }
  static CloudClusterInfo Cluster() { return NodeCluster(); }
  void PutVMs(const NamedStatuses& vms) { PutInstances(kZone, vms); }
  std::map<std::string, std::string> Statuses() { return InstanceStatuses(kZone); }
  // The start and stop requests, in order: "start c1-vm-1", ...
  std::vector<std::string> PowerRequests() {
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      const std::string path = r["path"].asString();
      const size_t slash = path.rfind('/');
      const std::string action = path.substr(slash + 1);
      // From .../instances/c1-vm-1/start the last segment is the action and the one before it the
      // VM, giving "start c1-vm-1". Status reads and other requests are left out.
      if (r["method"].asString() != "POST" || (action != "start" && action != "stop")) continue;
      const std::string vm = path.substr(0, slash);
      out.push_back(action + " " + vm.substr(vm.rfind('/') + 1));
    }
    return out;
  }

  std::unique_ptr<GcpClusterManager> manager_;
};

TEST_F(GcpClusterLifecycleTest, StopStartAndRestart) {
  using Names = std::vector<std::string>;
  using Statuses_ = std::map<std::string, std::string>;
  const auto progress = [](std::string) {};
  const CloudClusterInfo info = Cluster();
  using Call = std::function<void(ClusterManagerInterface::DoneCb)>;
  // One row per call. 'power' is compared in order, so the restart row proves that both stops go
  // out before the first start. In the stop row c2-vm-1 belongs to another cluster and has to keep
  // running.
  const struct {
    const char* name;
    Call call;
    NamedStatuses before;
    int refused_stop_status;  // of c1-vm-2's stop; 0: none refused
    ErrorProto::Type error;
    Names power;
    Statuses_ after;
  } rows[] = {
      {"stop", [&](auto cb) { manager_->ShutdownCloudCluster(&info, progress, cb); },
       {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}, {"c2-vm-1", "RUNNING"}}, 0, ErrorProto::kNoError,
       {"stop c1-vm-1", "stop c1-vm-2"},
       {{"c1-vm-1", "TERMINATED"}, {"c1-vm-2", "TERMINATED"}, {"c2-vm-1", "RUNNING"}}},
      {"start", [&](auto cb) { manager_->StartupCloudCluster(&info, progress, cb); },
       {{"c1-vm-1", "TERMINATED"}, {"c1-vm-2", "TERMINATED"}}, 0, ErrorProto::kNoError,
       {"start c1-vm-1", "start c1-vm-2"}, {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}}},
      {"restart: every stop, then every start", [&](auto cb) { manager_->RestartCloudCluster(&info, progress, cb); },
       {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}}, 0, ErrorProto::kNoError,
       {"stop c1-vm-1", "stop c1-vm-2", "start c1-vm-1", "start c1-vm-2"},
       {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}}},
      {"restart with a failing stop: one answer, nothing started",
       [&](auto cb) { manager_->RestartCloudCluster(&info, progress, cb); },
       {{"c1-vm-1", "RUNNING"}, {"c1-vm-2", "RUNNING"}}, 403, ErrorProto::kPermissionDenied,
       {"stop c1-vm-1", "stop c1-vm-2"}, {{"c1-vm-1", "STOPPING"}, {"c1-vm-2", "RUNNING"}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    PutVMs(r.before);
    // The refused stop is answered 403, which becomes kPermissionDenied with the body "{}" as its
    // details. The other stop is still sent: c1-vm-1 is left in STOPPING, and no start follows.
    if (r.refused_stop_status) {
      ASSERT_TRUE(
          ScriptAnswers("POST", kZone + "/instances/c1-vm-2/stop", {{r.refused_stop_status, "{}"}}));
    }
    // Made before the call and read after it, so that the operation's whole run is searched.
    util::misc::testing::LogCapture logs;
    FLAGS_v = 2;
    const Error error = Await(r.call);
    FLAGS_v = 0;
    EXPECT_EQ(error.type(), r.error) << error.error_detail();
    if (r.refused_stop_status) {
      EXPECT_EQ(error.error_detail(), "Stopping VM c1-vm-2 failed with error type kPermissionDenied, details: {}");
    }
    EXPECT_EQ(PowerRequests(), r.power);
    EXPECT_EQ(Statuses(), r.after);
    EXPECT_EQ(logs.text().find(kToken), std::string::npos);
  }
}

TEST_F(GcpClusterLifecycleTest, NodesAddedAndDeletedAndTheClusterDestroyed) {
  const auto progress = [](std::string) {};
  // Numbers 2 and 3 are free, yet the added node becomes c1-vm-5, one past the highest number in
  // use. The VMs carry over from call to call in this test.
  PutVMs({{"c1-vm-1", "RUNNING"}, {"c1-vm-4", "RUNNING"}, {"c2-vm-1", "RUNNING"}});

  CloudClusterInfo grow = Cluster();
  // num_vms is the number to add, not the final size: 1 here takes c1 from two nodes to three.
  grow.set_num_vms(1);
  Error error = Await([&](auto cb) { manager_->CreateTarvexVMs(&grow, progress, cb); });
  EXPECT_TRUE(error.ok()) << error.ToString();
  EXPECT_EQ(Statuses(), (std::map<std::string, std::string>{
                            {"c1-vm-1", "RUNNING"}, {"c1-vm-4", "RUNNING"}, {"c1-vm-5", "RUNNING"},
                            {"c2-vm-1", "RUNNING"}}));

  CloudClusterInfo shrink = Cluster();
  shrink.add_vm_vec("c1-vm-4");
  shrink.add_vm_vec("c2-vm-1");  // not this cluster's: left alone
  // A foreign name in the list is passed over, not reported: the call still answers kNoError.
  error = Await([&](auto cb) { manager_->DeleteTarvexVMs(&shrink, progress, cb); });
  EXPECT_TRUE(error.ok()) << error.ToString();
  EXPECT_EQ(Statuses(), (std::map<std::string, std::string>{
                            {"c1-vm-1", "RUNNING"}, {"c1-vm-5", "RUNNING"}, {"c2-vm-1", "RUNNING"}}));

  const CloudClusterInfo whole = Cluster();
  // Takes all that is left of c1, including c1-vm-5, which was not there at the start; the other
  // cluster's VM stays.
  error = Await([&](auto cb) { manager_->GarbageCollectCloudCluster(&whole, progress, cb); });
  EXPECT_TRUE(error.ok()) << error.ToString();
  EXPECT_EQ(Statuses(), (std::map<std::string, std::string>{{"c2-vm-1", "RUNNING"}}));
}

TEST_F(GcpClusterLifecycleTest, ADescriptionWithoutANameStopsNothing) {
  PutVMs({{"c1-vm-1", "RUNNING"}});
  CloudClusterInfo info = Cluster();
  info.set_name("");
  const Error error = Await([&](auto cb) { manager_->ShutdownCloudCluster(&info, [](std::string) {}, cb); });
  EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
  // The refusal comes before any request, even a listing. The list can be expected empty because
  // this fixture's Initialize sends nothing.
  EXPECT_TRUE(fake_->Requests().empty());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
