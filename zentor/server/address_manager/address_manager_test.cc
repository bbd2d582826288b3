// The address manager and its operations on a fake serial runner, with
// scripted peer stubs, a recording coordination client and a temporary
// data directory.
#include "zentor/server/address_manager/address_manager.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/protorpc.h"
#include "open_util/net/testing/counted_done.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/storage/proto_file_util.h"
#include "zentor/client/client_interface.h"

namespace tarvex::zentor::server {
namespace {

using misc::testing::FakeRunner;

constexpr int64_t kNodeId = 1;
constexpr int64_t kClusterId = 77;
// Differs from the port 22222 used for SunRPC. The tests present an rpc as gRPC by letting it
// arrive on this local port.
constexpr int32_t kGrpcPort = 22223;

// Collects log lines that contain one of the watched texts.
class LogCapture : public google::LogSink {
 public:
  // The sink is registered from construction on, so Count sees only lines logged while the object
  // exists. A test creates it after the steps whose log lines it does not want to count.
  LogCapture() { google::AddLogSink(this); }
  ~LogCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const google::LogMessageTime&, const char* message,
            size_t message_len) override {
    // Lines may come from any thread that logs. Nothing in here may log itself, since glog calls
    // the sink while it is handling a message.
    std::lock_guard<std::mutex> l(mu_);
    lines_.emplace_back(message, message_len);
  }
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> l(mu_);
    // Counts lines, not occurrences: a line that contains the text twice adds one.
    return static_cast<int>(std::count_if(lines_.begin(), lines_.end(),
                                          [&](const std::string& line) { return line.find(text) != std::string::npos; }));
  }

 private:
  std::mutex mu_;
  std::vector<std::string> lines_;
};

// What the peer at one endpoint answers; the default is no answer at all.
struct PeerScript {
  bool reachable = false;
  int64_t node_id = -1;
  int64_t master_incarnation_id = -1;  // -1: not master
  std::shared_ptr<ZentorEndpointProto> map;
  bool hold = false;  // answers wait for Release
};

// The scripted peers and the calls the stubs made.
class FakePeers {
 public:
  void Set(const std::string& endpt, PeerScript script) {
    std::lock_guard<std::mutex> l(mu_);
    scripts_[endpt] = std::move(script);
  }
  // Counts over all endpoints together. A master look-up with two peers in the map adds 2 for
  // "Probe".
  int Calls(const std::string& method) {
    std::lock_guard<std::mutex> l(mu_);
    return static_cast<int>(std::count(calls_.begin(), calls_.end(), method));
  }
  std::vector<std::string> probed() {
    std::lock_guard<std::mutex> l(mu_);
    return probed_;
  }
  // Answers the held calls to 'endpt'.
  void Release(const std::string& endpt) {
    std::vector<std::function<void()>> answers;
    {
      std::lock_guard<std::mutex> l(mu_);
      // The answers are taken out under the lock but run without it: an answer can lead the
      // manager to send another call, which needs mu_ in Record. Calls held after this point wait
      // for another Release.
      answers.swap(held_[endpt]);
    }
    for (auto& answer : answers) answer();
  }

  void Probe(const std::string& endpt, AddressManagerStubInterface::ProbeDoneCb done) {
    PeerScript script = Record("Probe", endpt);
    // The script is copied when the call is made, so a later Set does not change an answer that is
    // already held.
    std::function<void()> answer = [script, done] {
      if (!script.reachable) {
        done(ErrorProto::kTimeout, nullptr, std::make_shared<ProbeResult>());
        return;
      }
      auto result = std::make_shared<ProbeResult>();
      result->set_node_id(script.node_id);
      // The field is left out for a peer that is not master, as the real Probe does; its absence,
      // not a value, tells the caller so.
      if (script.master_incarnation_id >= 0) result->set_zentor_master_incarnation_id(script.master_incarnation_id);
      done(ErrorProto::kNoError, nullptr, result);
    };
    Answer(endpt, script, std::move(answer));
  }
  void FetchIpInfo(const std::string& endpt, AddressManagerStubInterface::FetchIpInfoDoneCb done) {
    PeerScript script = Record("FetchIpInfo", endpt);
    std::function<void()> answer = [script, done] {
      auto result = std::make_shared<FetchIpInfoResult>();
      if (!script.reachable) {
        // An unreachable peer fails a fetch with kTransportError and a probe with kTimeout, so
        // both kinds of error pass through the manager.
        done(ErrorProto::kTransportError, nullptr, result);
        return;
      }
      // Copying an empty map still sets the field. A script can therefore tell "answered with an
      // empty map" from "answered without one", which leaves it unset.
      if (script.map) result->mutable_endpoint_proto()->CopyFrom(*script.map);
      done(ErrorProto::kNoError, nullptr, result);
    };
    Answer(endpt, script, std::move(answer));
  }

 private:
  PeerScript Record(const std::string& method, const std::string& endpt) {
    std::lock_guard<std::mutex> l(mu_);
    calls_.push_back(method);
    if (method == "Probe") probed_.push_back(endpt);
    // An endpoint that was never scripted gets a default entry here, which means it is unreachable
    // and answers at once.
    return scripts_[endpt];
  }
  void Answer(const std::string& endpt, const PeerScript& script, std::function<void()> answer) {
    if (script.hold) {
      std::lock_guard<std::mutex> l(mu_);
      held_[endpt].push_back(std::move(answer));
      return;
    }
    // Runs inside the caller's own call, before the stub method returns, and without mu_. The
    // manager thus gets the answer while it is still sending, the tightest order it has to cope
    // with.
    answer();
  }

  std::mutex mu_;
  std::map<std::string, PeerScript> scripts_;
  std::vector<std::string> calls_;
  std::vector<std::string> probed_;
  std::map<std::string, std::vector<std::function<void()>>> held_;
};

// Ties one endpoint to the shared FakePeers, so a test can script and count calls without knowing
// which stub objects the manager has created. It also checks the cluster id of each call that
// carries one to a peer.
class FakeStub : public AddressManagerStubInterface {
 public:
  FakeStub(std::string endpt, std::shared_ptr<FakePeers> peers) : endpt_(std::move(endpt)), peers_(std::move(peers)) {}
  void FetchIpInfo(std::shared_ptr<const FetchIpInfoArg> arg, FetchIpInfoDoneCb done) override {
    EXPECT_EQ(arg->cluster_id(), kClusterId);
    peers_->FetchIpInfo(endpt_, std::move(done));
  }
  // The manager answers pushes but is not expected to send them; 'done' is dropped without being
  // called.
  void PushIpInfo(std::shared_ptr<const PushIpInfoArg>, PushIpInfoDoneCb) override { ADD_FAILURE() << "no pushes"; }
  void Probe(std::shared_ptr<const ProbeArg> arg, ProbeDoneCb done) override {
    EXPECT_EQ(arg->cluster_id(), kClusterId);
    peers_->Probe(endpt_, std::move(done));
  }

 private:
  const std::string endpt_;
  std::shared_ptr<FakePeers> peers_;
};

// Records UpdateKey; nothing else is called.
class RecordingClient : public client::ClientInterface {
 public:
  struct Update {
    std::string key;
    std::string value;
    int64_t expected_version;
    // Kept so that the test decides when and with what error the update completes; until then it
    // stays unanswered.
    ErrorCb done;
    CASMode mode;
  };
  // Static, because it runs to build the argument of the base constructor, when this object does
  // not exist yet. The configuration is empty but not null.
  static Params MakeParams() {
    Params params;
    params.node_config_proto = std::make_shared<configs::NodeConfigProto>();
    return params;
  }
  RecordingClient() : ClientInterface(MakeParams()) {}

  void UpdateKey(const std::string& key, Buffer value, int64_t expected_version, ErrorCb done_cb,
                 CASMode mode) override {
    // A null buffer is recorded as an empty string, so a test that parses the value has to check
    // its content as well.
    updates.push_back({key, value ? value->ToString() : std::string(), expected_version, std::move(done_cb), mode});
  }
  std::vector<Update> updates;

  int64_t SessionId() const override { return 1; }
  void GracefulExit() override { Unused(); }
  void CloseSession(int64_t, DoneCb) override { Unused(); }
  void FindHealthySessions(SessionSet, HealthySessionsCb) override { Unused(); }
  void LookupKey(const std::string&, LookupKeyCb) override { Unused(); }
  void DeleteKey(const std::string&, int64_t, ErrorCb) override { Unused(); }
  int64_t WatchKey(const std::string&, int64_t, KeyNotifyCb, bool) override { return Unused(); }
  void CancelWatchKey(int64_t) override { Unused(); }
  void RegisterLiveness(const std::string&, int64_t, Buffer, std::function<void(bool)>, bool, bool) override {
    Unused();
  }
  int64_t WatchLiveness(const std::string&, LivenessNotifyCb, DoneCb) override { return Unused(); }
  void CancelWatchLiveness(int64_t) override { Unused(); }
  void FetchLive(const std::string&, int64_t, FetchLiveCb) override { Unused(); }
  void LookupConstituentHealth(const std::string&, int64_t, HealthCb) override { Unused(); }
  void LookupConstituentStats(const std::string&, std::vector<int64_t>, StatsCb) override { Unused(); }
  int64_t AcquireLock(int64_t, bool, const std::string&, bool, LockAcquiredCb, LockReleaseRequestCb, Buffer, bool,
                      const LockPriorityParam&) override {
    return Unused();
  }
  void ReleaseLock(int64_t) override { Unused(); }
  void FetchLockHolders(const std::string&, FetchLockHoldersCb) override { Unused(); }
  int64_t WatchLock(const std::string&, LockNotifyCb, DoneCb) override { return Unused(); }
  void CancelWatchLock(int64_t) override { Unused(); }
  void RecordLatestContiguousCompletedOpClock(const OpClock&, DoneCb) override { Unused(); }
  void RemoveLatestContiguousCompletedOpClock(int64_t) override { Unused(); }
  void FetchLatestContiguousCompletedOpClocks(int64_t, FetchOpClocksCb) override { Unused(); }
  void FetchCachedCompletedOpClocksOlderThan(int64_t, int64_t, FetchOpClocksCb) override { Unused(); }
  std::shared_ptr<thread::EventDriver> ed() override { return nullptr; }
  void UpdateKeyInl(const std::string&, Buffer, int64_t, ErrorCb, CASMode) override { Unused(); }

 private:
  // Fails the test but lets it go on. The int64_t result is there for the methods that return an
  // id; the void ones ignore it.
  static int64_t Unused() {
    ADD_FAILURE() << "not used by the address manager";
    return -1;
  }
};

using Done = net::testing::CountedDone;

std::shared_ptr<thread::EventDriver> Driver() {
  // A real driver with one thread, used for the view alone. The manager's own work goes to the
  // fake runner, which a test steps by hand.
  static auto* ed = new std::shared_ptr<thread::EventDriver>(std::make_shared<thread::EventDriver>(1, "am_test"));
  return *ed;
}

std::shared_ptr<ZentorEndpointProto> Map(const std::map<int64_t, std::string>& entries) {
  auto proto = std::make_shared<ZentorEndpointProto>();
  for (const auto& [id, text] : entries) (*proto->mutable_endpoint_map())[id] = text;
  return proto;
}

std::map<int64_t, std::string> Entries(const std::shared_ptr<const ZentorEndpointProto>& proto) {
  // A null proto and an empty map both become an empty std::map. Tests that need to know whether a
  // map exists look at endpoint_proto() directly.
  if (!proto) return {};
  return std::map<int64_t, std::string>(proto->endpoint_map().begin(), proto->endpoint_map().end());
}

struct NodeRow {
  int64_t id;
  const char* ip;  // null: no ip
  int32_t port = -1;  // -1: no node_config_proto
};

std::shared_ptr<const configs::ClusterConfig> Config(int64_t version, const std::vector<NodeRow>& nodes) {
  auto proto = std::make_shared<configs::ClusterConfigProto>();
  for (const NodeRow& row : nodes) {
    auto* node = proto->add_node_vec();
    node->set_id(row.id);
    if (row.ip) node->set_ip(row.ip);
    // The nested message is created only for a given port, because its absence is a case of its
    // own: the manager then falls back to its own Zentor port.
    if (row.port >= 0) node->mutable_node_config_proto()->set_zentor_port(row.port);
  }
  // The name and version given here are the ones OwnAddressChangeIsWrittenBackWithCompareAndSet
  // expects back in the update.
  return std::make_shared<configs::ClusterConfig>("cluster_config", proto, version);
}

class AddressManagerTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The manager goes first and the runner is drained afterwards, while peers_, client_ and the
    // arguments still exist. Work left behind by the manager then runs without it and would show
    // if it still touched it.
    am_.reset();
    cr_->RunReady();
  }

  AddressManager::ControllerView View() {
    AddressManager::ControllerView view;
    view.node_id = kNodeId;
    view.cluster_id = kClusterId;
    view.zentor_port = 22222;
    // These lambdas read the fixture when they are called, so a test can change the role, the
    // enforcement or the addresses of a manager that is already running.
    view.master_incarnation_id = [this] { return master_incarnation_id_.load(); };
    view.enforce_grpc = [this] { return enforce_grpc_.load(); };
    view.event_driver = Driver();
    view.compute_local_ip = [this](const configs::ClusterConfig&) { return net::Ip6Address(local_ip_); };
    view.non_vip_ip_address = [this] { return non_vip_; };
    // Unlike the lambdas above this one copies the pointer. A test that replaces peers_ has to
    // create a new manager before the new script takes effect.
    view.stub_creator = [peers = peers_](std::shared_ptr<const net::TcpEndpoint> endpt,
                                         std::shared_ptr<const AddressManagerStub::Context>) {
      return std::make_shared<FakeStub>(endpt->ToString(), peers);
    };
    return view;
  }
  void Make() {
    // The endpoint file is read by the new manager, so WriteMap and the bootstrap flag must come
    // before this call.
    am_ = std::make_shared<AddressManager>(View(), cr_, path_, kGrpcPort, nullptr);
    cr_->RunReady();
  }
  void WriteMap(const std::map<int64_t, std::string>& entries) {
    // The ASSERT returns from this helper only; the test itself would carry on, already marked as
    // failed.
    ASSERT_TRUE(ProtoFileUtil::WriteProtoToFile(*Map(entries), path_, "_tmp", false, false));
  }
  std::map<int64_t, std::string> FileEntries() {
    std::string error;
    // A file that is missing or cannot be loaded yields an empty map; the error text is not looked
    // at.
    return Entries(ProtoFileUtil::LoadProtoFromFile<ZentorEndpointProto>(path_, false, &error));
  }
  // Lets a test see whether the file was replaced even when its content is the same. A missing
  // file gives 0.
  ino_t FileInode() {
    struct stat st;
    return ::stat(path_.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // The address manager's map, read on its runner's thread.
  std::map<int64_t, std::string> MapEntries() { return Entries(am_->endpoint_proto()); }
  void Notify(std::shared_ptr<const configs::ClusterConfig> config) {
    // Delay 0 queues the pass and RunReady carries it out. With peers that answer at once, the
    // pass has finished when this returns.
    am_->NotifyClusterConfig(std::move(config), client_, 0);
    cr_->RunReady();
  }
  void Reachable(const std::string& endpt, int64_t node_id, int64_t master = -1) {
    // Replaces the whole script of the endpoint; what was set before, such as 'hold' or a map, is
    // gone.
    PeerScript script;
    script.reachable = true;
    script.node_id = node_id;
    script.master_incarnation_id = master;
    peers_->Set(endpt, script);
  }

  // An RPC from 'remote' arriving on 'local_port'; no connection: in-process.
  static net::ProtoRpc::Ptr Rpc(const char* remote, int local_port = 22222) {
    net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(true);
    if (remote) {
      // The local port is what varies between transports here: 22222 stands for SunRPC, kGrpcPort
      // for gRPC. The remote address decides whether the caller counts as loopback.
      rpc->set_connection(std::make_shared<net::TcpConnectionHandle>(
          1, std::make_shared<net::TcpEndpoint>(net::Ip6Address(std::string("10.0.0.1")), local_port),
          net::TcpEndpoint::Create(remote)));
    }
    return rpc;
  }
  void PushFrom(const char* remote, const std::map<int64_t, std::string>& entries, net::ProtoRpc* rpc,
                google::protobuf::Closure* done, int64_t cluster_id = kClusterId) {
    // The argument and result are members, not locals, because a push is answered later on the
    // runner, after this helper has returned. One push must therefore be finished before the next
    // is made.
    push_arg_.set_cluster_id(cluster_id);
    push_arg_.mutable_endpoint_proto()->CopyFrom(*Map(entries));
    am_->PushIpInfo(rpc, &push_arg_, &push_result_, done);
  }

  // Restores the flags when the fixture goes, so a test may set them without cleaning up.
  gflags::FlagSaver flag_saver_;
  ::tarvex::testing::ScopedTempDir dir_{"address_manager"};
  // Initialized from dir_, which therefore has to stay declared above it.
  const std::string path_ = AddressManager::EndpointFilePath(dir_.path());
  std::shared_ptr<FakeRunner> cr_ = std::make_shared<FakeRunner>();
  std::shared_ptr<FakePeers> peers_ = std::make_shared<FakePeers>();
  std::shared_ptr<RecordingClient> client_ = std::make_shared<RecordingClient>();
  // Atomic, since the view's functions may be asked from threads other than the test's. -1 means
  // this node is not the master.
  std::atomic<int64_t> master_incarnation_id_{-1};
  std::atomic<bool> enforce_grpc_{false};
  // Two separate sources: local_ip_ is compared with the cluster configuration, while non_vip_ is
  // the address GetMaster reports when this node is master.
  std::string local_ip_ = "10.0.0.1";
  std::string non_vip_ = "10.0.0.1";
  PushIpInfoArg push_arg_;
  PushIpInfoResult push_result_;
  std::shared_ptr<AddressManager> am_;
};

// Covers a first start without file or bootstrap endpoint. A fetch is then no error but a success
// without a map, so the caller has to check for the field.
TEST_F(AddressManagerTest, WithoutAFileThereIsNoMapButTheOwnNodeResolves) {
  LogCapture log;
  Make();
  net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:5000");
  FetchIpInfoArg arg;
  arg.set_cluster_id(kClusterId);
  FetchIpInfoResult result;
  Done done;
  am_->FetchIpInfo(rpc.get(), &arg, &result, done.Take());
  EXPECT_EQ(done.runs(), 1);
  EXPECT_EQ(rpc->response().AppError(), 0);
  EXPECT_FALSE(result.has_endpoint_proto());
  EXPECT_EQ(am_->ResolveNode(2), nullptr);
  EXPECT_EQ(log.Count("Failing resolve for node 2 because we don't have an endpoint info file."), 1);
  auto own = am_->ResolveNode(kNodeId);
  ASSERT_TRUE(own);
  // The own node needs no map: it resolves to loopback at the port from the view. Other nodes stay
  // unresolved until a map exists.
  EXPECT_EQ(own->ToString(), "[::1]:22222");
  EXPECT_EQ(log.Count("Could not load the endpoint file from " + path_), 1);
  EXPECT_EQ(peers_->Calls("FetchIpInfo"), 0);
}

TEST_F(AddressManagerTest, TheFileIsLoadedAndWinsOverTheBootstrapFlag) {
  WriteMap({{1, "10.0.0.1:22222"}, {2, "[fd00::2]:22222"}});
  // The flag is set to show that it is not used: with a loaded file no fetch is sent, although
  // this endpoint would be asked otherwise.
  FLAGS_zentor_endpt_info_remote_endpt_for_bootstrap = "10.0.0.9:22222";
  Make();
  EXPECT_EQ(peers_->Calls("FetchIpInfo"), 0);
  auto two = am_->ResolveNode(2);
  ASSERT_TRUE(two);
  EXPECT_EQ(two->ToString(), "[fd00::2]:22222");
  EXPECT_EQ(am_->ResolveNode(3), nullptr);
}

TEST_F(AddressManagerTest, ADamagedFileIsReportedAndIgnored) {
  std::ofstream(path_) << "\xff\xff\xff garbage";
  LogCapture log;
  Make();
  // A damaged file counts as no file: the manager starts and has no map, rather than ending the
  // process.
  EXPECT_EQ(am_->endpoint_proto(), nullptr);
  EXPECT_EQ(log.Count("Ignoring the damaged endpoint file"), 1);
  // A damaged entry resolves to nothing instead of a wrong endpoint.
  am_.reset();
  // The file itself is well formed this time; just the text of one entry is not an endpoint.
  WriteMap({{2, "not an endpoint"}});
  Make();
  EXPECT_EQ(am_->ResolveNode(2), nullptr);
}

TEST_F(AddressManagerTest, RefusalsOfTheThreeMethods) {
  struct Row {
    const char* name;
    const char* method;
    const char* remote;  // null: in-process
    int local_port;
    bool enforce_grpc;
    bool allow_sunrpc;
    int64_t cluster_id;
    int32_t app_error;
    const char* detail;  // null: none
  };
  const char* kInsecure = "Secure grpc transport must be used to communicate with Zentor Server.";
  const char* kMismatch = "Cluster Id in arg: 5, cluster id of server: 77";
  // Read the rows as rules. A foreign cluster id is refused for each method, and the fetch carries
  // no detail. In plaintext a peer may fetch, but push and probe need a loopback caller, and all
  // of 127.x.x.x counts, hence 127.0.0.3. Enforcement also refuses the plaintext fetch and
  // loopback. The allow flag lifts both restrictions, and a call without connection passes.
  const Row rows[] = {
      {"fetch from another cluster", "FetchIpInfo", "10.0.0.2:9", 22222, false, false, 5, 14, nullptr},
      {"push from another cluster", "PushIpInfo", "127.0.0.1:9", 22222, false, false, 5, 14, kMismatch},
      {"probe from another cluster", "Probe", "127.0.0.1:9", 22222, false, false, 5, 14, kMismatch},
      {"plaintext fetch from a peer", "FetchIpInfo", "10.0.0.2:9", 22222, false, false, kClusterId, 0, nullptr},
      {"plaintext push from a peer", "PushIpInfo", "10.0.0.2:9", 22222, false, false, kClusterId, 18, kInsecure},
      {"plaintext probe from a peer", "Probe", "[fd00::2]:9", 22222, false, false, kClusterId, 18, kInsecure},
      {"plaintext probe from loopback", "Probe", "127.0.0.3:9", 22222, false, false, kClusterId, 0, nullptr},
      {"probe from a peer over grpc", "Probe", "10.0.0.2:9", kGrpcPort, false, false, kClusterId, 0, nullptr},
      {"probe from a peer allowed", "Probe", "10.0.0.2:9", 22222, false, true, kClusterId, 0, nullptr},
      {"enforced: fetch in plaintext", "FetchIpInfo", "10.0.0.2:9", 22222, true, false, kClusterId, 18, kInsecure},
      {"enforced: probe from loopback", "Probe", "127.0.0.1:9", 22222, true, false, kClusterId, 18, kInsecure},
      {"enforced: fetch over grpc", "FetchIpInfo", "10.0.0.2:9", kGrpcPort, true, false, kClusterId, 0, nullptr},
      {"enforced but allowed", "PushIpInfo", "10.0.0.2:9", 22222, true, true, kClusterId, 0, nullptr},
      {"enforced, in-process", "Probe", nullptr, 0, true, false, kClusterId, 0, nullptr},
  };
  // A successful fetch has to return a map for the loop's check to hold, so one must be installed
  // beforehand.
  WriteMap({{2, "10.0.0.2:22222"}});
  Make();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Both switches are set again for each row, so no row depends on the one before it.
    enforce_grpc_ = row.enforce_grpc;
    FLAGS_zentor_address_manager_allow_sunrpc = row.allow_sunrpc;
    net::ProtoRpc::Ptr rpc = Rpc(row.remote, row.local_port);
    Done done;
    const std::string method = row.method;
    if (method == "FetchIpInfo") {
      FetchIpInfoArg arg;
      arg.set_cluster_id(row.cluster_id);
      FetchIpInfoResult result;
      am_->FetchIpInfo(rpc.get(), &arg, &result, done.Take());
      // The result has to stay empty on a refusal: the map must not leak out next to an error.
      EXPECT_EQ(result.has_endpoint_proto(), row.app_error == 0);
    } else if (method == "PushIpInfo") {
      // Pushes the map that is already installed. Accepted or refused, the push leaves the map as
      // the check after the loop expects it.
      PushFrom(row.remote, {{2, "10.0.0.2:22222"}}, rpc.get(), done.Take(), row.cluster_id);
      // Of the three methods only the push is answered on the runner; fetch and probe have already
      // run 'done' when they return.
      cr_->RunReady();
    } else {
      ProbeArg arg;
      arg.set_cluster_id(row.cluster_id);
      ProbeResult result;
      am_->Probe(rpc.get(), &arg, &result, done.Take());
      EXPECT_EQ(result.has_node_id(), row.app_error == 0);
    }
    EXPECT_EQ(done.runs(), 1);
    EXPECT_EQ(rpc->response().AppError(), row.app_error);
    EXPECT_EQ(rpc->response().HasErrorDetail(), row.detail != nullptr);
    if (row.detail) {
      EXPECT_EQ(rpc->response().ErrorDetail(), row.detail);
    }
  }
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{2, "10.0.0.2:22222"}}));
}

TEST_F(AddressManagerTest, ProbeReportsTheIncarnationOnlyOnTheMaster) {
  Make();
  ProbeArg arg;
  arg.set_cluster_id(kClusterId);
  // 0 is a valid incarnation, so the test for being master is "not negative" rather than "not
  // zero".
  for (int64_t incarnation : {-1, 0, 9}) {
    master_incarnation_id_ = incarnation;
    net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
    ProbeResult result;
    Done done;
    am_->Probe(rpc.get(), &arg, &result, done.Take());
    EXPECT_EQ(result.node_id(), kNodeId);
    EXPECT_EQ(result.has_zentor_master_incarnation_id(), incarnation >= 0);
    // This also holds for -1, where the field is unset: the getter then returns the field's
    // default, which has to be -1.
    EXPECT_EQ(result.zentor_master_incarnation_id(), incarnation);
  }
}

TEST_F(AddressManagerTest, PushReplacesTheMapOnTheRunnerBeforeItAnswers) {
  WriteMap({{2, "10.0.0.2:22222"}});
  Make();
  LogCapture log;
  {
    // From another thread than the runner's: answered once committed there.
    net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
    Done done;
    PushFrom("127.0.0.1:9", {{3, "10.0.0.3:22222"}, {4, "10.0.0.4:22222"}}, rpc.get(), done.Take());
    // Neither the answer nor the file may change before the runner gets its turn; a caller that
    // sees success can rely on the map being committed.
    EXPECT_EQ(done.runs(), 0);
    EXPECT_EQ(FileEntries(), (std::map<int64_t, std::string>{{2, "10.0.0.2:22222"}}));
    cr_->RunReady();
    EXPECT_EQ(done.runs(), 1);
    EXPECT_EQ(rpc->response().AppError(), 0);
  }
  const std::map<int64_t, std::string> pushed{{3, "10.0.0.3:22222"}, {4, "10.0.0.4:22222"}};
  EXPECT_EQ(MapEntries(), pushed);
  EXPECT_EQ(FileEntries(), pushed);
  EXPECT_EQ(log.Count("Committed new endpoint file with contents "), 1);
  ASSERT_TRUE(am_->ResolveNode(4));
  // Node 2 is gone because a push replaces the whole map and does not merge into it.
  EXPECT_EQ(am_->ResolveNode(2), nullptr);

  // The same map again: the file is not rewritten.
  const ino_t inode = FileInode();
  {
    net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
    Done done;
    PushFrom("127.0.0.1:9", pushed, rpc.get(), done.Take());
    cr_->RunReady();
    EXPECT_EQ(done.runs(), 1);
    EXPECT_EQ(rpc->response().AppError(), 0);
  }
  // An unchanged inode shows that an equal map is recognized and the file left alone, while the
  // sender still gets a success.
  EXPECT_EQ(FileInode(), inode);
  EXPECT_EQ(log.Count("Committed new endpoint file with contents "), 1);

  // An empty map is refused and replaces nothing.
  {
    net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
    Done done;
    PushFrom("127.0.0.1:9", {}, rpc.get(), done.Take());
    cr_->RunReady();
    EXPECT_EQ(done.runs(), 1);
    // If an empty map were accepted, this node could no longer resolve its peers; the checks below
    // show that map and file survive.
    EXPECT_EQ(rpc->response().AppError(), ErrorProto::kCriticalError);
  }
  EXPECT_EQ(MapEntries(), pushed);
  EXPECT_EQ(FileEntries(), pushed);
  EXPECT_EQ(FileInode(), inode);
}

// A map that cannot be written is not installed, and the push is not
// answered as a success.
TEST_F(AddressManagerTest, AMapThatCannotBeWrittenIsNotInstalled) {
  // The directory "missing" does not exist, so the write fails. Make is not used because it would
  // take path_; the start-up work runs together with the push in the RunReady below.
  am_ = std::make_shared<AddressManager>(View(), cr_, dir_.path() + "/missing/endpoint_info.protobin", kGrpcPort,
                                         nullptr);
  net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
  Done done;
  PushFrom("127.0.0.1:9", {{3, "10.0.0.3:22222"}}, rpc.get(), done.Take());
  cr_->RunReady();
  EXPECT_EQ(done.runs(), 1);
  // kRetry tells the sender that the push may succeed later. File and memory stay in step: what
  // could not be stored is not used for resolving either.
  EXPECT_EQ(rpc->response().AppError(), ErrorProto::kRetry);
  EXPECT_EQ(am_->endpoint_proto(), nullptr);
  EXPECT_EQ(am_->ResolveNode(3), nullptr);
}

TEST_F(AddressManagerTest, PushWaitingForTheRunnerIsDroppedWhenTheManagerGoes) {
  Make();
  net::ProtoRpc::Ptr rpc = Rpc("127.0.0.1:9");
  Done done;
  PushFrom("127.0.0.1:9", {{3, "10.0.0.3:22222"}}, rpc.get(), done.Take());
  // The push is queued on the runner but has not run yet, so its task finds the manager gone.
  am_.reset();
  cr_->RunReady();
  EXPECT_EQ(done.runs(), 0);
  // The closure was destroyed exactly once without being run: the caller hears nothing, but
  // nothing is leaked or freed twice.
  EXPECT_EQ(done.freed(), 1);
  EXPECT_TRUE(FileEntries().empty());
}

TEST_F(AddressManagerTest, GetMasterFromTheDiscoveredMaster) {
  WriteMap({{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22222"}});
  Make();
  Reachable("10.0.0.1:22222", 1);
  Reachable("10.0.0.2:22222", 2, 7);
  stub::GetMasterResult result;
  // Nothing known yet: no master, one probe.
  EXPECT_FALSE(am_->GetMaster(-1, &result));
  cr_->RunReady();
  // One look-up makes one operation, which calls each entry of the map. The own entry, node 1, is
  // among them, hence 2 calls.
  EXPECT_EQ(peers_->Calls("Probe"), 2);
  EXPECT_EQ(am_->remote_master_incarnation_id(), 7);

  struct Row {
    int64_t previous;
    bool found;
    bool probes;
  };
  // The recorded incarnation is 7. A caller that knows 5 gets the newer master without a probe.
  // One that knows 7 gets the same master, and a new probe starts in case there is a newer one.
  // One that knows 8 is ahead of the record, so it gets nothing and a probe starts.
  for (const Row& row : {Row{5, true, false}, Row{7, true, true}, Row{8, false, true}}) {
    SCOPED_TRACE(row.previous);
    const int before = peers_->Calls("Probe");
    EXPECT_EQ(am_->GetMaster(row.previous, &result), row.found);
    cr_->RunReady();
    if (row.found) {
      EXPECT_EQ(result.incarnation_id(), 7);
      EXPECT_EQ(result.ip_address(), "10.0.0.2");
      EXPECT_EQ(result.port(), 22222);
    } else {
      // The row before left incarnation 7 in the same result, so this also shows that GetMaster
      // clears it when it finds nothing.
      EXPECT_FALSE(result.has_incarnation_id());
    }
    EXPECT_EQ(peers_->Calls("Probe") - before, row.probes ? 2 : 0);
  }
}

TEST_F(AddressManagerTest, GetMasterOnTheMasterItself) {
  Make();
  master_incarnation_id_ = 3;
  stub::GetMasterResult result;
  // While this node is master it answers for itself whatever the caller knows, even 99, which is
  // higher than its own 3.
  for (int64_t previous : {-1, 3, 99}) {
    EXPECT_TRUE(am_->GetMaster(previous, &result));
    EXPECT_EQ(result.incarnation_id(), 3);
    EXPECT_EQ(result.ip_address(), "10.0.0.1");
    EXPECT_EQ(result.port(), 22222);
  }
  non_vip_ = "fd00::1";
  EXPECT_TRUE(am_->GetMaster(-1, &result));
  EXPECT_EQ(result.ip_address(), "fd00::1");
  non_vip_.clear();
  LogCapture log;
  EXPECT_TRUE(am_->GetMaster(-1, &result));
  // Without a usable address the master still answers, with loopback, which is of use to callers
  // on the same host.
  EXPECT_EQ(result.ip_address(), "::1");
  EXPECT_EQ(log.Count("Unable to find non-vip ip address, using loopback ip for get master instead."), 1);
  EXPECT_EQ(peers_->Calls("Probe"), 0);
}

// Three peers, two of them masters of incarnations 4 and 6, answering in
// every order; the op ends with the third answer, an error included.
TEST_F(AddressManagerTest, ProbeForMasterKeepsTheNewestWhateverTheOrder) {
  const std::vector<std::string> endpts{"10.0.0.1:22222", "10.0.0.2:22222", "10.0.0.3:22222"};
  WriteMap({{1, endpts[0]}, {2, endpts[1]}, {3, endpts[2]}});
  std::vector<int> order{0, 1, 2};
  // Runs all 3! = 6 orders; next_permutation needs the sorted start above to visit each of them.
  do {
    am_.reset();
    // Replaced before Make, since the stub creator copies the pointer when the manager is built.
    // The new object also starts without recorded calls.
    peers_ = std::make_shared<FakePeers>();
    Make();
    PeerScript unreachable;
    // Held like the others but not reachable, so its Release delivers an error at the chosen place
    // in the order.
    unreachable.hold = true;
    peers_->Set(endpts[0], unreachable);
    for (int i : {1, 2}) {
      PeerScript master;
      master.reachable = true;
      master.node_id = i + 1;
      // Node 2 claims incarnation 4 and node 3 claims 6, so the record must end at node 3 even
      // when the claim of 4 arrives last.
      master.master_incarnation_id = i == 1 ? 4 : 6;
      master.hold = true;
      peers_->Set(endpts[i], master);
    }
    stub::GetMasterResult result;
    EXPECT_FALSE(am_->GetMaster(-1, &result));
    cr_->RunReady();
    for (int i : order) {
      // Checked before each release: the operation must still be there after one and after two
      // answers, even if the newest master has already been seen.
      EXPECT_EQ(am_->NumLiveOps(), 1);
      peers_->Release(endpts[i]);
      cr_->RunReady();
    }
    EXPECT_EQ(am_->NumLiveOps(), 0);
    EXPECT_EQ(am_->remote_master_incarnation_id(), 6);
    // 5 lies between the two incarnations: a record of 4 would give no answer, the record of 6
    // does, and without starting another probe.
    ASSERT_TRUE(am_->GetMaster(5, &result));
    EXPECT_EQ(result.ip_address(), "10.0.0.3");
  } while (std::next_permutation(order.begin(), order.end()));
}

TEST_F(AddressManagerTest, AnEqualIncarnationDoesNotReplaceTheRecordedMaster) {
  WriteMap({{2, "10.0.0.2:22222"}, {3, "10.0.0.3:22222"}});
  Make();
  Reachable("10.0.0.2:22222", 2, 5);
  // At first node 3 is no master, so the record is made from node 2 without doubt about the order
  // of the answers.
  Reachable("10.0.0.3:22222", 3);
  stub::GetMasterResult result;
  am_->GetMaster(-1, &result);
  cr_->RunReady();
  // Now both peers claim incarnation 5. The record changes for a higher incarnation only, so the
  // address must remain that of node 2.
  Reachable("10.0.0.3:22222", 3, 5);
  ASSERT_TRUE(am_->GetMaster(5, &result));  // equal: probes again
  cr_->RunReady();
  ASSERT_TRUE(am_->GetMaster(5, &result));
  EXPECT_EQ(result.ip_address(), "10.0.0.2");
}

// Look-ups while a probe runs queue one more probe, not one each.
TEST_F(AddressManagerTest, LookUpsDuringAProbeQueueOneMore) {
  WriteMap({{2, "10.0.0.2:22222"}});
  Make();
  PeerScript slow;
  slow.reachable = true;
  slow.node_id = 2;
  slow.master_incarnation_id = 3;
  slow.hold = true;
  peers_->Set("10.0.0.2:22222", slow);
  stub::GetMasterResult result;
  // The first look-up queues a probe; the other four find it waiting and add nothing.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(am_->GetMaster(-1, &result));
  cr_->RunReady();
  EXPECT_EQ(am_->NumLiveOps(), 1);
  EXPECT_EQ(peers_->Calls("Probe"), 1);
  // While that one waits for its answer.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(am_->GetMaster(-1, &result));
  cr_->RunReady();
  // The running probe may have asked too early for these callers, so one more is queued. It stays
  // behind the first, which is why the number of calls has not moved yet.
  EXPECT_EQ(am_->NumLiveOps(), 2);
  EXPECT_EQ(peers_->Calls("Probe"), 1);
  peers_->Release("10.0.0.2:22222");
  cr_->RunReady();
  // Answering the first probe lets the queued one start, and it sends its own call.
  EXPECT_EQ(peers_->Calls("Probe"), 2);
  peers_->Release("10.0.0.2:22222");
  cr_->RunReady();
  EXPECT_EQ(am_->NumLiveOps(), 0);
  EXPECT_TRUE(am_->GetMaster(-1, &result));
  EXPECT_EQ(result.incarnation_id(), 3);
}

TEST_F(AddressManagerTest, ProbeWithoutAMapGivesUp) {
  LogCapture log;
  Make();
  stub::GetMasterResult result;
  EXPECT_FALSE(am_->GetMaster(-1, &result));
  // The operation must end by itself when there is no map; otherwise it would stay live and hold
  // back later probes.
  cr_->RunReady();
  EXPECT_EQ(log.Count("Node doesn't have an endpoint file. Giving up."), 1);
  EXPECT_EQ(am_->NumLiveOps(), 0);
}

TEST_F(AddressManagerTest, TheFirstConfigurationFillsTheMapWithoutProbes) {
  Make();
  // Four cases in one configuration: node 1 has no port and gets 22222 from the view, node 2
  // brings its own 22300, node 3 has no address and gets no entry, and node 4 is written with
  // brackets as IPv6.
  Notify(Config(4, {{1, "10.0.0.1"}, {2, "10.0.0.2", 22300}, {3, nullptr}, {4, "fd00::4"}}));
  const std::map<int64_t, std::string> want{{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22300"}, {4, "[fd00::4]:22222"}};
  EXPECT_EQ(MapEntries(), want);
  EXPECT_EQ(FileEntries(), want);
  // With no earlier entry there are no two endpoints to choose between, so new nodes are taken
  // over unasked.
  EXPECT_EQ(peers_->Calls("Probe"), 0);
  EXPECT_EQ(am_->NumLiveOps(), 0);
  EXPECT_EQ(am_->last_cluster_config_version(), 4);
  // The recorded address of node 1 equals local_ip_, so there is nothing to write back.
  EXPECT_TRUE(client_->updates.empty());
}

TEST_F(AddressManagerTest, ConfigurationChangesAddRemoveAndKeepEntries) {
  WriteMap({{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22222"}, {3, "10.0.0.3:22222"}, {5, "bad entry"}});
  Make();
  // 2 dropped, 3 without ip keeps its entry, 4 added, the bad entry of 5
  // replaced by its configured endpoint.
  Notify(Config(4, {{1, "10.0.0.1"}, {3, nullptr}, {4, "10.0.0.4"}, {5, "10.0.0.5"}}));
  const std::map<int64_t, std::string> want{
      {1, "10.0.0.1:22222"}, {3, "10.0.0.3:22222"}, {4, "10.0.0.4:22222"}, {5, "10.0.0.5:22222"}};
  EXPECT_EQ(MapEntries(), want);
  EXPECT_EQ(FileEntries(), want);

  // A lower version is ignored; the same version is handled again.
  LogCapture log;
  // Version 3 is below the 4 handled last. Neither the new node 6 nor the missing ones may have an
  // effect.
  Notify(Config(3, {{1, "10.0.0.1"}, {6, "10.0.0.6"}}));
  EXPECT_EQ(MapEntries(), want);
  EXPECT_EQ(log.Count("Ignoring a stale cluster config."), 1);
  // The comparison lets an equal version through, which the delayed retry of an unsettled address
  // change depends on. Nodes 3, 4 and 5 go and node 6 comes.
  Notify(Config(4, {{1, "10.0.0.1"}, {6, "10.0.0.6"}}));
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}, {6, "10.0.0.6:22222"}}));
}

TEST_F(AddressManagerTest, PassesThatEndEarlyLeaveTheMap) {
  WriteMap({{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22222"}});
  Make();
  LogCapture log;
  // The configuration lacks node 1, this node. The pass stops before the map is touched, so 1
  // stays although it is not configured and 3 is not added.
  Notify(Config(4, {{2, "10.0.0.2"}, {3, "10.0.0.3"}}));
  EXPECT_EQ(log.Count("Could not find our node_id in cluster config (1)"), 1);
  // The unspecified address stands for an unknown local address. Without it the pass cannot tell
  // whether the own record is right, so it ends early again.
  local_ip_ = "::";
  Notify(Config(5, {{1, "10.0.0.1"}, {3, "10.0.0.3"}}));
  EXPECT_EQ(log.Count("Could not infer our local ip address."), 1);
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22222"}}));
}

TEST_F(AddressManagerTest, OwnAddressChangeIsWrittenBackWithCompareAndSet) {
  struct Row {
    const char* name;
    NodeRow own;
    int32_t local_port;
    std::string want_ip;
    int32_t want_port;  // -1: no node_config_proto
  };
  // In the first two rows the port is already the default 22222, so the address alone is written
  // and no node config is added. In the third the local port 22400 differs, so a node config is
  // created to hold it; in the fourth the existing one changes from 22300 to 22222.
  const Row rows[] = {
      {"ip changed, no node config", {1, "10.0.0.9"}, 22222, "10.0.0.1", -1},
      {"ip missing", {1, nullptr}, 22222, "10.0.0.1", -1},
      {"port differs, no node config", {1, "10.0.0.1"}, 22400, "10.0.0.1", 22400},
      {"port differs in node config", {1, "10.0.0.1", 22300}, 22222, "10.0.0.1", 22222},
  };
  // Written once for all rows: a pass that writes the own address back leaves the file alone, so
  // each new manager loads the same map.
  WriteMap({{1, "10.0.0.9:22222"}});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    am_.reset();
    client_ = std::make_shared<RecordingClient>();
    AddressManager::ControllerView view = View();
    view.zentor_port = row.local_port;
    am_ = std::make_shared<AddressManager>(view, cr_, path_, kGrpcPort, nullptr);
    Notify(Config(8, {row.own, {2, "10.0.0.2"}}));
    ASSERT_EQ(client_->updates.size(), 1u);
    const RecordingClient::Update& update = client_->updates[0];
    EXPECT_EQ(update.key, "cluster_config");
    // The update is tied to the version the pass has read. If someone else changes the
    // configuration in between, the write is refused instead of undoing that change.
    EXPECT_EQ(update.expected_version, 8);
    EXPECT_EQ(update.mode, client::ClientInterface::kDefault);
    configs::ClusterConfigProto written;
    // Parsed as partial, so fields that this short configuration does not set are no reason to
    // fail.
    ASSERT_TRUE(written.ParsePartialFromString(update.value));
    ASSERT_EQ(written.node_vec_size(), 2);
    EXPECT_EQ(written.node_vec(0).ip(), row.want_ip);
    EXPECT_EQ(written.node_vec(0).has_node_config_proto(), row.want_port >= 0);
    if (row.want_port >= 0) {
      EXPECT_EQ(written.node_vec(0).node_config_proto().zentor_port(), row.want_port);
    }
    // The value is the complete configuration and not a difference; the other nodes must come back
    // unchanged.
    EXPECT_EQ(written.node_vec(1).ip(), "10.0.0.2");
    // The map is not touched in this pass; a stale answer only logs.
    EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.9:22222"}}));
    LogCapture log;
    // The operation waits for this answer. kStale ends it without a retry of its own, as the count
    // of live operations shows.
    update.done(ErrorProto::kStale);
    cr_->RunReady();
    EXPECT_EQ(log.Count("Received CAS error when updating cluster config."), 1);
    EXPECT_EQ(am_->NumLiveOps(), 0);
  }
}

// The configuration records this node (1) at 10.0.0.9, but it runs at
// 10.0.0.1: a server answering as node 1 at 10.0.0.9 is another server
// given the same id, so the record stays and the map is reconciled.
TEST_F(AddressManagerTest, OwnAddressIsNotWrittenOverAnotherServerWithOurId) {
  struct Row {
    const char* name;
    bool reachable;
    int64_t answers_as;
    bool written;
  };
  const Row rows[] = {
      {"nobody at the recorded endpoint", false, -1, true},
      {"another node there", true, 3, true},
      {"a server with our node id there", true, 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    am_.reset();
    peers_ = std::make_shared<FakePeers>();
    client_ = std::make_shared<RecordingClient>();
    WriteMap({{1, "10.0.0.9:22222"}});
    Make();
    if (row.reachable) Reachable("10.0.0.9:22222", row.answers_as);
    LogCapture log;
    Notify(Config(8, {{1, "10.0.0.9"}, {2, "10.0.0.2"}}));
    // Just the recorded endpoint is asked, and before the write is decided. Node 2 is new to the
    // map and needs no probe.
    EXPECT_EQ(peers_->probed(), std::vector<std::string>{"10.0.0.9:22222"});
    EXPECT_EQ(client_->updates.size(), row.written ? 1u : 0u);
    EXPECT_EQ(log.Count("Another server answers as node 1 at 10.0.0.9:22222, the endpoint the cluster configuration "
                        "records for it: not writing our endpoint 10.0.0.1:22222 there."),
              row.written ? 0 : 1);
    if (!row.written) {
      EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.9:22222"}, {2, "10.0.0.2:22222"}}));
    }
    EXPECT_EQ(am_->NumLiveOps(), 0);
  }
}

TEST_F(AddressManagerTest, WithoutAutoRecoveryTheMapIsReconciled) {
  FLAGS_zentor_disable_endpt_info_auto_recovery = true;
  Make();
  LogCapture log;
  Notify(Config(2, {{1, "10.0.0.9"}, {2, "10.0.0.2"}}));
  EXPECT_TRUE(client_->updates.empty());
  EXPECT_EQ(log.Count("Node ip in cluster_config is different from local ip and zentor node ip recovery is disabled."),
            1);
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.9:22222"}, {2, "10.0.0.2:22222"}}));
}

// A peer moved from A (10.0.0.2) to B (10.0.0.12): the first probe that
// reaches the node itself settles its entry.
TEST_F(AddressManagerTest, PeerAddressChanges) {
  struct Row {
    const char* name;
    bool at_old;
    bool at_new;
    int64_t node_at_new;  // who answers at the new endpoint
    const char* want;
    bool retried;
  };
  // An answer counts only when it carries the node's own id. In the last row node 3 answers at the
  // new endpoint, which is treated like no answer: the old entry stays and the change is tried
  // again.
  const Row rows[] = {
      {"answers at the new endpoint", false, true, 2, "10.0.0.12:22222", false},
      {"still answers at the old one", true, false, 2, "10.0.0.2:22222", false},
      {"answers at neither", false, false, 2, "10.0.0.2:22222", true},
      {"another node at the new one", false, true, 3, "10.0.0.2:22222", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    am_.reset();
    peers_ = std::make_shared<FakePeers>();
    WriteMap({{1, "10.0.0.1:22222"}, {2, "10.0.0.2:22222"}});
    Make();
    if (row.at_old) Reachable("10.0.0.2:22222", 2);
    if (row.at_new) Reachable("10.0.0.12:22222", row.node_at_new);
    LogCapture log;
    Notify(Config(6, {{1, "10.0.0.1"}, {2, "10.0.0.12"}}));
    // One probe to the old endpoint and one to the new; node 1 has not changed and is not asked.
    EXPECT_EQ(peers_->Calls("Probe"), 2);
    EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}, {2, row.want}}));
    EXPECT_EQ(FileEntries(), MapEntries());
    EXPECT_EQ(am_->NumLiveOps(), 0);
    EXPECT_EQ(log.Count("Old and new endpoints 10.0.0.2:22222 and 10.0.0.12:22222 encountered  errors for node 2"),
              row.retried ? 1 : 0);
    // The same configuration is handled again 5000 ms later.
    cr_->Advance(4999 * 1000);
    EXPECT_EQ(peers_->Calls("Probe"), 2);
    cr_->Advance(1000);
    EXPECT_EQ(peers_->Calls("Probe"), row.retried ? 4 : 2);
  }
}

// The nano op ends with the change settled, before the other probe answers.
TEST_F(AddressManagerTest, ASettledChangeDoesNotWaitForTheOtherProbe) {
  WriteMap({{2, "10.0.0.2:22222"}});
  Make();
  PeerScript silent;
  silent.hold = true;
  peers_->Set("10.0.0.2:22222", silent);
  Reachable("10.0.0.12:22222", 2);
  Notify(Config(6, {{1, "10.0.0.1"}, {2, "10.0.0.12"}}));
  // The new endpoint has answered as node 2, which settles the entry, so the operation must not
  // wait for the silent old one.
  EXPECT_EQ(am_->NumLiveOps(), 0);
  EXPECT_EQ(MapEntries().at(2), "10.0.0.12:22222");
  // The late answer belongs to an operation that has ended; it must not bring the old address
  // back.
  peers_->Release("10.0.0.2:22222");
  cr_->RunReady();
  EXPECT_EQ(MapEntries().at(2), "10.0.0.12:22222");
}

TEST_F(AddressManagerTest, BootstrapRetriesAndHoldsBackConfigurationChanges) {
  FLAGS_zentor_endpt_info_remote_endpt_for_bootstrap = "10.0.0.5:22222";
  // Reachable and answering without error, but with no entries. The bootstrap has to treat that
  // like a failure, hence the retry after kNoError below.
  PeerScript empty;
  empty.reachable = true;
  empty.map = Map({});
  peers_->Set("10.0.0.5:22222", empty);
  LogCapture log;
  Make();
  EXPECT_EQ(peers_->Calls("FetchIpInfo"), 1);
  EXPECT_EQ(log.Count("Received error: kNoError"), 1);
  EXPECT_EQ(log.Count(" from 10.0.0.5:22222. Retrying after(ms): 1000"), 1);
  // Called directly instead of through Notify, so that the test advances the clock itself while
  // the configuration is waiting.
  am_->NotifyClusterConfig(Config(3, {{1, "10.0.0.1"}}), client_, 0);
  // 1000 * 1000 microseconds are the 1000 ms of the retry delay, so exactly one more fetch goes
  // out.
  cr_->Advance(1000 * 1000);
  EXPECT_EQ(peers_->Calls("FetchIpInfo"), 2);
  EXPECT_EQ(am_->endpoint_proto(), nullptr);  // the configuration waits for the lock
  PeerScript full;
  full.reachable = true;
  full.map = Map({{1, "10.0.0.1:22222"}, {7, "10.0.0.7:22222"}});
  peers_->Set("10.0.0.5:22222", full);
  cr_->Advance(1000 * 1000);
  EXPECT_EQ(peers_->Calls("FetchIpInfo"), 3);
  // Logged for the map as received; the waiting configuration removes node 7 from it within the
  // same Advance.
  EXPECT_EQ(log.Count("Received endpoint map of size 2."), 1);
  // Then the configuration pass runs: 7 is not configured any more.
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}}));
  EXPECT_EQ(am_->NumLiveOps(), 0);
}

TEST_F(AddressManagerTest, DelayedNotificationRunsLaterOrNotAtAll) {
  Make();
  // The client may be null here because the own address matches and nothing has to be written
  // back.
  am_->NotifyClusterConfig(Config(1, {{1, "10.0.0.1"}}), nullptr, 5000);
  cr_->Advance(4999 * 1000);
  EXPECT_EQ(am_->endpoint_proto(), nullptr);
  cr_->Advance(1000);
  EXPECT_EQ(MapEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}}));

  am_->NotifyClusterConfig(Config(2, {{1, "10.0.0.1"}, {2, "10.0.0.2"}}), nullptr, 5000);
  am_.reset();
  // Goes past the 5000 ms, so the delayed task would have run by now. The file still has the first
  // configuration, which shows that the task did nothing without its manager.
  cr_->Advance(6000 * 1000);
  EXPECT_EQ(FileEntries(), (std::map<int64_t, std::string>{{1, "10.0.0.1:22222"}}));
}

TEST_F(AddressManagerTest, DestroyedWithOperationsWaitingForPeers) {
  WriteMap({{2, "10.0.0.2:22222"}});
  Make();
  PeerScript silent;
  silent.hold = true;
  peers_->Set("10.0.0.2:22222", silent);
  stub::GetMasterResult result;
  am_->GetMaster(-1, &result);
  Notify(Config(6, {{1, "10.0.0.1"}, {2, "10.0.0.12"}}));
  cr_->RunReady();
  EXPECT_EQ(am_->NumLiveOps(), 2);
  am_.reset();
  // Both answers arrive after the manager is gone. There is nothing to compare: the test passes if
  // the callbacks reach no destroyed object.
  peers_->Release("10.0.0.2:22222");
  cr_->RunReady();
}

TEST(AddressManagerDeathTest, ProgrammingErrorsEndTheProcess) {
  auto view = AddressManager::ControllerView();
  view.event_driver = Driver();
  // The manager depends on its runner to execute one task at a time, so a driver with two threads
  // is refused. The pattern is a regular expression, hence the escaped parentheses.
  EXPECT_DEATH(std::make_shared<AddressManager>(view, std::make_shared<thread::EventDriver>(2, "two"),
                                                "/nonexistent/x", kGrpcPort, nullptr),
               "cr_->MaxConcurrency\\(\\).first == 1");
  auto cr = std::make_shared<FakeRunner>();
  // Made outside the death checks and never run. Each check dies in a child process, so this
  // object is unchanged for the next one.
  auto am = std::make_shared<AddressManager>(view, cr, "/nonexistent/x", kGrpcPort, nullptr);
  EXPECT_DEATH(am->NotifyClusterConfig(nullptr, nullptr, 0), "Check failed: cluster_config ");
  EXPECT_DEATH(am->NotifyClusterConfig(Config(1, {}), nullptr, -1), "delay_ms == 0");
  EXPECT_DEATH(am->MaybeUpdateWithNewEndpointProto(nullptr, false), "Check failed: proto ");
  // An address can only be changed in an existing map; this manager has none, since its start-up
  // work was not run and no map was given to it.
  EXPECT_DEATH(am->UpdateIpAddressInEndpointProto(2, net::TcpEndpoint::Create("10.0.0.2:1")),
               "Check failed: endpoint_proto_ ");
}

}  // namespace
}  // namespace tarvex::zentor::server
