// The in-server client over a real coordination client against a scripted
// service, all on one fake runner.
#include "zentor/server/client_in_server.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/value.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "configs/node_config.h"
#include "open_util/misc/testing/fake_runner.h"
#include "pellix/base/services_gflags.pb.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/base/json_util.h"
#include "zentor/base/utils.h"
#include "zentor/client/testing/client_fixture.h"
#include "zentor/client/testing/key_store.h"
#include "zentor/client/testing/scripted_stub.h"
#include "open_util/storage/write_ahead_log.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/memory_record_store.h"
#include "zentor/server/peer_info.pb.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using client::testing::KeyStore;
using client::testing::ScriptedService;
using configs::ClusterConfigProto;
using testing::ControllerTestPeer;

// Config() puts this node first, so in the tests node_vec(0) is node 3, the server's own, and
// node_vec(1) is node 4.
constexpr int64_t kNodeId = 3;
// Acks are combined as bits: a record that already holds ack 1 must end as 1 | kZentorAck, with
// the earlier ack kept.
constexpr int32_t kZentorAck = ClusterConfigProto::RemovalState::kZentor;

// Tests put keys into store_, call Start() to bring up the in-server client against service_, then
// drive runner_ by hand. Results are read from the calls the service recorded, the stored keys and
// the files under dir_. Keys written before Start() are there for the first watch; later writes
// need a run of the runner to be noticed.
class ClientInServerTest : public client::testing::ClientFixture {
 protected:
  void SetUp() override {
    ClientFixture::SetUp();
    Controller::CoreParams params;
    params.serial_runner = runner_;
    // The lambda holds the runner by raw pointer, so the runner must outlive the controller. It
    // does, as an inherited member is destroyed after those of this class. Both clocks read the
    // same fake time, in microseconds.
    params.monotonic_now_usecs = [r = runner_.get()] { return r->now_usecs(); };
    params.wall_now_usecs = params.monotonic_now_usecs;
    controller_ = std::make_unique<Controller>(std::move(params));
    ControllerTestPeer::SetNodeId(controller_.get(), kNodeId);
  }
  void TearDown() override {
    // The in-server client goes first, while the controller it points to and the fixture's runner
    // and service are still in place.
    cis_.reset();
    ClientFixture::TearDown();
  }

  void Start() {
    Controller::ClientInServer::Environment env;
    env.client_env = service_->Environment();
    env.data_dir = dir_.path();
    // The callbacks capture the fixture, and secure_ is read at each call, so a test can change
    // the listener's state after Start().
    env.using_secure_grpc = [this] { return secure_; };
    env.reset_grpc_server = [this](bool secure) { resets_.push_back(secure); };
    cis_ = std::make_shared<Controller::ClientInServer>(controller_.get(), node_config_, env);
    // The constructor leaves the creation of the client to the runner, so this run is what brings
    // up the session, the constituent id and the watches.
    runner_->RunReady();
  }

  // A configuration holding this node (and node 4), as stored.
  static ClusterConfigProto Config() {
    ClusterConfigProto config;
    config.set_cluster_id(1);
    config.set_cluster_incarnation_id(2);
    for (int64_t id : {kNodeId, int64_t{4}}) {
      auto* node = config.add_node_vec();
      node->set_id(id);
      node->set_node_incarnation_id(1);
    }
    return config;
  }
  // RunReady lets the watch notification and the work it posts run; the further 1000 microseconds
  // let short timers fire. A test can then read back the acknowledged configuration with Stored().
  void WriteConfig(const ClusterConfigProto& config) {
    store_.Write("cluster_config", config.SerializeAsString());
    runner_->RunReady();
    runner_->Advance(1000);
  }
  ClusterConfigProto Stored() {
    ClusterConfigProto config;
    // ASSERT_TRUE would not compile in a function that returns a value. A failed parse is recorded
    // as a failure and the caller still gets a config, perhaps an incomplete one.
    EXPECT_TRUE(config.ParseFromString(store_.Get("cluster_config").value));
    return config;
  }
  int64_t IdInFile() {
    Json::Value obj;
    // A missing or unreadable file gives -1, which no allocated id in these tests equals. A file
    // without "id" would give 0, since jsoncpp converts a null value to 0.
    if (!JsonUtil::ReadFile(dir_.Path("constituent_id.json"), &obj)) return -1;
    return obj["id"].asInt64();
  }

  // Tests assign FLAGS_ variables directly, and this restores them. Being declared first it is
  // destroyed last of this class's members, so the flags hold their test values while the objects
  // below are torn down.
  gflags::FlagSaver saver_;
  KeyStore store_{service_};
  // The server's node configuration: the fixture's.
  std::shared_ptr<configs::NodeConfigProto> node_config_ = params_.node_config_proto;
  // Must stay above cis_: members are destroyed in reverse order, and the in-server client keeps a
  // raw pointer to its controller.
  std::unique_ptr<Controller> controller_;
  std::shared_ptr<Controller::ClientInServer> cis_;
  // The answer given to using_secure_grpc. A requested reset is just recorded in resets_ and does
  // not change this value, so a test that wants a secure listener sets it by hand.
  bool secure_ = false;
  std::vector<bool> resets_;
};

// The first session allocates the constituent id from the counter key and
// keeps it in the file; the next session reads it back.
TEST_F(ClientInServerTest, ConstituentIdOncePerDataDirectory) {
  Start();
  // The counter key was absent, so the first increment yields 1; the member, the file and the
  // single AtomicIncrement call must all agree on that.
  EXPECT_EQ(cis_->constituent_id(), 1);
  EXPECT_EQ(IdInFile(), 1);
  EXPECT_EQ(service_->CallsOf("AtomicIncrement").size(), 1u);
  EXPECT_EQ(store_.Get("constituent_id").version, 0);

  // The session expires: a new client, the same id, no new allocation.
  ::tarvex::testing::LogCapture log;
  // The next KeepAlive is answered as if the service no longer knew the session. The 120 seconds
  // that follow leave room for the expiry, the release of the old client and a second
  // EstablishSession.
  service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
  runner_->Advance(120 * 1000000LL);
  EXPECT_NE(log.text().find("ClientInServer session for master expired."), std::string::npos);
  EXPECT_NE(log.text().find("became unhealthy before receiving a watch notification"), std::string::npos);
  ASSERT_TRUE(cis_->client());
  EXPECT_EQ(service_->CallsOf("EstablishSession").size(), 2u);
  EXPECT_GE(cis_->client()->SessionId(), 0);
  EXPECT_EQ(cis_->constituent_id(), 1);
  EXPECT_EQ(service_->CallsOf("AtomicIncrement").size(), 1u);
  // The watches are set again for the new session.
  EXPECT_EQ(service_->CallsOf("WatchKey").size(), 4u);
}

// One client per process: while something still holds the client whose
// session ended, no second one is made (that would end the process); the
// new one comes once the old one is gone.
TEST_F(ClientInServerTest, NewClientOnlyAfterTheOldOneIsGone) {
  Start();
  ASSERT_EQ(client::Client::InstanceCount(), 1);
  FLAGS_zentor_client_disable_crash_signal = false;
  // This extra reference stands in for an operation in flight: the in-server client lets go of its
  // own pointer on expiry, but the object lives on.
  std::shared_ptr<client::Client> held = cis_->client();
  service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
  runner_->Advance(60 * 1000000LL);
  // The pointer is already empty while the instance count is still 1, and that one is `held`. The
  // replacement is waiting in its polling loop, hence still one EstablishSession.
  EXPECT_EQ(cis_->client(), nullptr);
  EXPECT_EQ(client::Client::InstanceCount(), 1);
  EXPECT_EQ(service_->CallsOf("EstablishSession").size(), 1u);

  held.reset();
  // The old client is looked for every 100 ms, so one second covers about ten polls, enough to see
  // it gone and create the new one. The ten seconds further down are for its session.
  runner_->Advance(1000000);
  ASSERT_TRUE(cis_->client());
  EXPECT_EQ(client::Client::InstanceCount(), 1);
  runner_->Advance(10 * 1000000LL);
  EXPECT_EQ(service_->CallsOf("EstablishSession").size(), 2u);
  EXPECT_GE(cis_->client()->SessionId(), 0);
}

// With the services-flags key absent the cache file still holds an empty
// record; a value written later replaces it.
TEST_F(ClientInServerTest, ServicesGflagsCache) {
  Start();
  std::string bytes;
  {
    std::ifstream in(cis_->CachedServicesGflagsPath(), std::ios::binary);
    // Reading a stream that failed to open would simply yield no bytes, so the file's existence
    // has to be asserted separately.
    ASSERT_TRUE(in.good());
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(bytes, "");
  EXPECT_EQ(cis_->CachedServicesGflagsPath(), dir_.Path("cached_services_gflags.protobin"));

  pellix::base::ServicesGflagsProto flags;
  auto* service = flags.add_services_gflags_vec();
  service->set_service_type(pellix::base::ServicesGflagsProto_ServiceProto::kZentor);
  auto* flag = service->add_gflags_vec();
  flag->set_name("v");
  flag->set_value("2");
  store_.Write("services_gflags", flags.SerializeAsString());
  runner_->RunReady();
  // A new stream is opened for each check, because the earlier one has already been read to its
  // end.
  std::ifstream in(cis_->CachedServicesGflagsPath(), std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(bytes, flags.SerializeAsString());

  // A damaged value leaves the cache as it was and the server running.
  store_.Write("services_gflags", "\xff\xff");
  runner_->RunReady();
  std::ifstream again(cis_->CachedServicesGflagsPath(), std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(again), {});
  EXPECT_EQ(bytes, flags.SerializeAsString());
}

// Every configuration notification is cached and acknowledges what is
// marked for removal; nothing marked: no write.
TEST_F(ClientInServerTest, ConfigurationCachedAndComponentsAcked) {
  // Stored before Start(), so the configuration arrives with the first watch and no later write is
  // needed.
  store_.Write("cluster_config", Config().SerializeAsString());
  Start();
  ASSERT_TRUE(cis_->cluster_config());
  ClusterConfigProto cached;
  {
    std::ifstream in(cis_->CachedClusterConfigPath(), std::ios::binary);
    ASSERT_TRUE(cached.ParseFromIstream(&in));
  }
  EXPECT_EQ(cached.node_vec_size(), 2);
  EXPECT_TRUE(service_->CallsOf("UpdateKey").empty());

  ClusterConfigProto marked = Config();
  auto* partition = marked.add_cluster_partition_vec();
  partition->set_name("p");
  partition->set_id(9);
  partition->mutable_removal_state()->set_status(ClusterConfigProto::RemovalState::kMarkedForRemoval);
  auto* tenant = marked.add_tenant_deletion_info_vec();
  tenant->set_tenant_id("T");
  tenant->mutable_removal_state()->set_status(ClusterConfigProto::RemovalState::kMarkedForRemoval);
  // Tenant T comes with another component's ack already set, which shows that the new ack is added
  // to the mask and does not overwrite it.
  tenant->mutable_removal_state()->set_ack(1);
  auto* done = marked.add_tenant_deletion_info_vec();
  done->set_tenant_id("U");
  // Tenant U is past the marked state, so it must be left with ack 0 although it has a removal
  // state.
  done->mutable_removal_state()->set_status(ClusterConfigProto::RemovalState::kOkToRemove);
  WriteConfig(marked);

  const ClusterConfigProto stored = Stored();
  EXPECT_EQ(stored.cluster_partition_vec(0).removal_state().ack(), kZentorAck);
  EXPECT_EQ(stored.tenant_deletion_info_vec(0).removal_state().ack(), 1 | kZentorAck);
  EXPECT_EQ(stored.tenant_deletion_info_vec(1).removal_state().ack(), 0);
  // The partition and tenant T are acknowledged in one update. That write changes the watched key
  // again, but the acks are then in place, so the update function finds nothing to change and the
  // exchange ends.
  EXPECT_EQ(service_->CallsOf("UpdateKey").size(), 1u);
}

// No usable address: not registered; the first configuration that gives one
// registers the peer record once.
TEST_F(ClientInServerTest, LivenessOnceAnAddressIsKnown) {
  store_.Write("cluster_config", Config().SerializeAsString());
  Start();
  // Without test mode the address depends on the machine's interfaces. Where one is found,
  // registration already happened in Start() and the unregistered case cannot be observed.
  if (cis_->liveness_registered()) GTEST_SKIP() << "this machine has a primary interface address";
  EXPECT_TRUE(service_->CallsOf("RegisterLiveness").empty());
  ClusterConfigProto config = Config();
  config.set_test_mode(true);  // no subnet: the loopback address
  WriteConfig(config);
  // The same configuration again: a registered session must not register a second time, so the
  // count below stays at 1.
  WriteConfig(config);
  const auto calls = service_->CallsOf("RegisterLiveness");
  ASSERT_EQ(calls.size(), 1u);
  // A cast to a reference throws std::bad_cast if the recorded argument has another type, so no
  // null check is needed.
  const auto& arg = dynamic_cast<const stub::RegisterLivenessArg&>(*calls[0].arg);
  EXPECT_EQ(arg.name_space(), "zentor_server");
  EXPECT_EQ(arg.constituent_id(), 1);
  PeerInfoProto peer;
  ASSERT_TRUE(peer.ParseFromString(arg.data()));
  EXPECT_EQ(peer.node_id(), kNodeId);
  EXPECT_EQ(peer.ip_addr_str(), "127.0.0.1");
  EXPECT_EQ(peer.port(), 22222);
  EXPECT_TRUE(cis_->liveness_registered());
}

// Both nodes are marked for removal, yet a configuration notification alone does not acknowledge
// nodes. Just the ids passed in by the explicit request are acknowledged: node 4 gets the ack and
// node 3 stays at 0.
TEST_F(ClientInServerTest, NodesAckedWhenPaxosAsks) {
  ClusterConfigProto config = Config();
  for (auto& node : *config.mutable_node_vec()) {
    node.mutable_removal_state()->set_status(ClusterConfigProto::RemovalState::kMarkedForRemoval);
  }
  store_.Write("cluster_config", config.SerializeAsString());
  Start();
  // The request belongs to the master, so the controller is given a master incarnation first; -1
  // would mean it is not the master.
  ControllerTestPeer::SetMasterIncarnationId(controller_.get(), 1);
  cis_->AckNodesForRemovalInClusterConfig(std::make_shared<const std::vector<int64_t>>(std::vector<int64_t>{4}));
  runner_->RunReady();
  runner_->Advance(1000);
  const ClusterConfigProto stored = Stored();
  EXPECT_EQ(stored.node_vec(0).removal_state().ack(), 0);
  EXPECT_EQ(stored.node_vec(1).removal_state().ack(), kZentorAck);
}

// The reason is put on node_vec(0), the server's own node, and is enough without a removal status
// being set. EXPECT_DEATH runs Start() in a child process and matches the text against its error
// output, so cis_ stays null in the parent.
TEST_F(ClientInServerTest, AvoidAccessStopsTheServer) {
  ClusterConfigProto config = Config();
  config.mutable_node_vec(0)->mutable_removal_state()->add_reasons_vec()->set_type(
      ClusterConfigProto::RemovalState::Reason::kUserAvoidAccess);
  store_.Write("cluster_config", config.SerializeAsString());
  EXPECT_DEATH(Start(), "IsMarkedForRemovalWithReason");
}

// Goes through three states: secure mode with multi-tenancy (no reset), without it (one reset to
// secure), and with it again on a listener that is already secure (no further reset).
TEST_F(ClientInServerTest, SecureModeResetsTheListener) {
  // The node is told to enforce secure gRPC.
  FLAGS_zentor_enforce_secure_grpc_marker_file = dir_.Path("enforce_secure_grpc");
  // The temporary stream is closed at the end of the statement, so the marker file exists before
  // Start() looks at the configuration.
  std::ofstream(FLAGS_zentor_enforce_secure_grpc_marker_file) << "";
  ClusterConfigProto config = Config();
  config.set_is_zentor_secure_mode(true);
  config.set_multi_tenancy_enabled(true);
  store_.Write("cluster_config", config.SerializeAsString());
  Start();
  EXPECT_TRUE(resets_.empty());  // multi-tenancy: left alone
  config.set_multi_tenancy_enabled(false);
  WriteConfig(config);
  EXPECT_EQ(resets_, std::vector<bool>{true});
  // Secure already; multi-tenancy never turns it back to clear text.
  secure_ = true;
  config.set_multi_tenancy_enabled(true);
  WriteConfig(config);
  EXPECT_EQ(resets_, std::vector<bool>{true});
}

TEST_F(ClientInServerTest, MasterHttpEndpoint) {
  // The runner is not run here, so the creation of the client is still pending and there is no
  // master to report. The reset below mutes that pending work before Start() runs the runner, so
  // this instance creates no client.
  cis_ = std::make_unique<Controller::ClientInServer>(controller_.get(), node_config_);
  EXPECT_EQ(cis_->GetMasterHttpEndpoint(), nullptr);  // no client yet
  cis_.reset();
  Start();
  const auto endpoint = cis_->GetMasterHttpEndpoint();
  ASSERT_NE(endpoint, nullptr);
  EXPECT_EQ(endpoint->ip_address(), service_->master_ip);
  // The port is the node configuration's HTTP port, whereas GetMaster in the next test returns the
  // service's own master_port. No configuration is stored, so test mode does not apply.
  EXPECT_EQ(endpoint->port(), 22222);
  EXPECT_FALSE(endpoint->has_incarnation_id());
}

// What the status pages ask through the handler's interface.
TEST_F(ClientInServerTest, StatusPagesMasterClient) {
  Start();
  Controller::HttpHandler::MasterClient* pages = cis_.get();
  EXPECT_EQ(pages->last_master_incarnation_id(), service_->master_incarnation_id);
  std::shared_ptr<const stub::GetMasterResult> found;
  // Starts as an error so that a callback that did not run cannot pass for success.
  ErrorProto::Type error = ErrorProto::kCriticalError;
  stub::GetMasterArg arg;
  arg.set_previous_incarnation_id(-1);
  pages->GetMaster(arg, [&](std::shared_ptr<const stub::GetMasterResult> result, ErrorProto::Type e,
                            std::shared_ptr<const std::string>) {
    found = std::move(result);
    error = e;
  });
  runner_->RunReady();
  EXPECT_EQ(error, ErrorProto::kNoError);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->ip_address(), service_->master_ip);
  EXPECT_EQ(found->port(), service_->master_port);

  // CloseSession reports nothing back, so its effect is checked in the request the service
  // received. The id 77 is the session to expire, not that of the calling client.
  pages->CloseSession(77);
  runner_->RunReady();
  const auto closes = service_->CallsOf("CloseSession");
  // Calling back() on an empty vector is undefined, so the test must stop here if no request
  // arrived.
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(dynamic_cast<const stub::CloseSessionArg&>(*closes.back().arg).session_id_to_expire(), 77);
}


// The data-format switches move on only on a master whose configuration
// shows no upgrade; the alarm keeps running until then.
TEST_F(ClientInServerTest, DataFormatAlarmWaitsForAMasterOutOfUpgrade) {
  FLAGS_zentor_data_format_alarm_interval_ms = 1000;
  auto wal = std::make_shared<storage::WriteAheadLog>(std::make_shared<testing::MemoryRecordStore>(),
                                                      storage::WriteAheadLog::Params());
  bool recovered = false;
  auto db = std::make_shared<Db>(nullptr, runner_, wal,
                                 [&recovered](std::vector<SessionRecord>) { recovered = true; });
  // The database reports its recovery through the runner; it is given to the controller after that
  // has finished.
  runner_->RunReady();
  ASSERT_TRUE(recovered);
  ControllerTestPeer::SetDb(controller_.get(), db);
  // Looks the record up anew at each call, so one lambda shows the state before and after every
  // alarm run. It tests false while no record is written.
  auto format = [&db] { return db->Lookup(DbUtils::GetDbKeyForDataFormatRecord()); };

  store_.Write("cluster_config", Config().SerializeAsString());
  Start();
  ASSERT_TRUE(cis_->cluster_config());
  // The alarm needs the cluster configuration to tell whether an upgrade is under way, and the
  // controller reaches it through this client.
  ControllerTestPeer::SetClientInServer(controller_.get(), cis_);

  ControllerTestPeer::SetMasterIncarnationId(controller_.get(), -1);
  ControllerTestPeer::StartDataFormatAlarm(controller_.get());
  runner_->RunReady();
  EXPECT_FALSE(format()) << "not the master";
  // Two nodes on different software versions: an upgrade is under way.
  ClusterConfigProto upgrading = Config();
  upgrading.mutable_node_vec(0)->set_software_version("1");
  upgrading.mutable_node_vec(1)->set_software_version("2");
  WriteConfig(upgrading);
  ControllerTestPeer::SetMasterIncarnationId(controller_.get(), 1);
  // WriteConfig has moved the clock 1 ms since the alarm started, so this step ends at 1001 ms and
  // crosses the 1000 ms interval with the upgrade still showing.
  runner_->Advance(1000 * 1000);
  EXPECT_FALSE(format()) << "upgrade in progress";
  WriteConfig(Config());
  // The clock is at 1002 ms, and the next run is due around 2000 ms: a changed configuration does
  // not itself trigger the switch. The Advance below reaches 2002 ms.
  EXPECT_FALSE(format()) << "not before the next run";
  runner_->Advance(1000 * 1000);
  ASSERT_TRUE(format());
  EXPECT_TRUE(format()->data_format_record().use_refcounted_notifications());
  EXPECT_TRUE(format()->data_format_record().enable_opclock_caching());
  // Makes the controller let go of the client, so that the reset in TearDown can destroy it while
  // the controller and the fixture still exist.
  ControllerTestPeer::SetClientInServer(controller_.get(), nullptr);
}

}  // namespace
}  // namespace tarvex::zentor::server
