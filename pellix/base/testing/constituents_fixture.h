// Feature enablers as constituents of one cluster, all in the test's process
// against the in-process coordination server: a client (and session) per
// enabler, the stored records written and read by a client of the test's
// own, and every wait bounded.
//
// ObservedClient forwards to a real client and records each UpdateKey with
// its answer; it can hold the next writes of a key until a number of them
// are waiting, then send them together, so that writers race for one
// version.
//
// Threads: the fixture's members from the test's thread; ObservedClient
// from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/module.h"
#include "pellix/base/feature_enabler.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/client/client_interface.h"
#include "zentor/client/qa/in_memory_zentor_client.h"
#include "zentor/client/testing/inbox.h"

namespace tarvex::pellix::testing {

using zentor::ErrorProto;
using zentor::client::ClientInterface;
using zentor::client::testing::Inbox;

constexpr auto kLimit = std::chrono::seconds(60);

// Writes held back until a number of them wait; shared by the clients of
// one test so that writers of different constituents race.
struct WriteGate {
  std::mutex mu;
  std::string key;
  int64_t min_expected_version = -1;
  int count = 0;
  std::vector<std::function<void()>> held;
  // Lookups and watch notifications of this key are answered this late.
  std::string late_read_key;
  int late_read_ms = 0;
};

class ObservedClient : public ClientInterface {
 public:
  struct Write {
    std::string key;
    int64_t expected_version;
    ErrorType error;
  };

  ObservedClient(Ptr inner, std::shared_ptr<WriteGate> gate)
      : ClientInterface(Params()), gate_(std::move(gate)), inner_(std::move(inner)) {}

  std::vector<Write> Writes() {
    std::lock_guard<std::mutex> l(mu_);
    return writes_;
  }
  // Writes of 'key' expecting at least 'min_expected_version' and answered
  // 'error'.
  int CountWrites(const std::string& key, ErrorType error, int64_t min_expected_version = -1) {
    int n = 0;
    for (const Write& w : Writes()) {
      n += w.key == key && w.error == error && w.expected_version >= min_expected_version;
    }
    return n;
  }
  int NumUpdateCalls() {
    std::lock_guard<std::mutex> l(mu_);
    return update_calls_;
  }

  int64_t SessionId() const override { return inner_->SessionId(); }
  void GracefulExit() override { inner_->GracefulExit(); }
  void CloseSession(int64_t id, DoneCb cb) override { inner_->CloseSession(id, std::move(cb)); }
  void FindHealthySessions(SessionSet s, HealthySessionsCb cb) override {
    inner_->FindHealthySessions(std::move(s), std::move(cb));
  }
  void UpdateKey(const std::string& key, Buffer value, int64_t expected_version, ErrorCb done_cb,
                 CASMode mode = kDefault) override {
    {
      std::lock_guard<std::mutex> l(mu_);
      ++update_calls_;
    }
    ErrorCb recorded = [this, key, expected_version, done_cb = std::move(done_cb)](ErrorType e) {
      {
        std::lock_guard<std::mutex> l(mu_);
        writes_.push_back({key, expected_version, e});
      }
      done_cb(e);
    };
    std::function<void()> send = [this, key, value, expected_version, recorded, mode] {
      inner_->UpdateKey(key, value, expected_version, recorded, mode);
    };
    std::vector<std::function<void()>> ready;
    {
      std::lock_guard<std::mutex> l(gate_->mu);
      if (gate_->count > 0 && key == gate_->key &&
          expected_version >= gate_->min_expected_version) {
        gate_->held.push_back(std::move(send));
        if (static_cast<int>(gate_->held.size()) == gate_->count) {
          ready.swap(gate_->held);
          gate_->count = 0;
        }
      } else {
        ready.push_back(std::move(send));
      }
    }
    for (auto& fn : ready) fn();
  }
  void LookupKey(const std::string& key, LookupKeyCb cb) override {
    inner_->LookupKey(key, Late(key, std::move(cb)));
  }
  void DeleteKey(const std::string& key, int64_t v, ErrorCb cb) override {
    inner_->DeleteKey(key, v, std::move(cb));
  }
  int64_t WatchKey(const std::string& key, int64_t known_version, KeyNotifyCb cb,
                   bool deliver_current_value) override {
    return inner_->WatchKey(key, known_version, Late(key, std::move(cb)), deliver_current_value);
  }
  void CancelWatchKey(int64_t id) override { inner_->CancelWatchKey(id); }
  void RegisterLiveness(const std::string& ns, int64_t c, Buffer data, std::function<void(bool)> cb,
                        bool rereg, bool persist) override {
    inner_->RegisterLiveness(ns, c, std::move(data), std::move(cb), rereg, persist);
  }
  int64_t WatchLiveness(const std::string& ns, LivenessNotifyCb cb, DoneCb done) override {
    return inner_->WatchLiveness(ns, std::move(cb), std::move(done));
  }
  void CancelWatchLiveness(int64_t id) override { inner_->CancelWatchLiveness(id); }
  void FetchLive(const std::string& ns, int64_t cookie, FetchLiveCb cb) override {
    inner_->FetchLive(ns, cookie, std::move(cb));
  }
  void LookupConstituentHealth(const std::string& ns, int64_t c, HealthCb cb) override {
    inner_->LookupConstituentHealth(ns, c, std::move(cb));
  }
  void LookupConstituentStats(const std::string& ns, std::vector<int64_t> ids, StatsCb cb) override {
    inner_->LookupConstituentStats(ns, std::move(ids), std::move(cb));
  }
  int64_t AcquireLock(int64_t c, bool excl, const std::string& name, bool force, LockAcquiredCb a,
                      LockReleaseRequestCb r, Buffer data, bool persistent,
                      const LockPriorityParam& p) override {
    return inner_->AcquireLock(c, excl, name, force, std::move(a), std::move(r), std::move(data),
                               persistent, p);
  }
  void ReleaseLock(int64_t id) override { inner_->ReleaseLock(id); }
  void FetchLockHolders(const std::string& name, FetchLockHoldersCb cb) override {
    inner_->FetchLockHolders(name, std::move(cb));
  }
  int64_t WatchLock(const std::string& name, LockNotifyCb cb, DoneCb done) override {
    return inner_->WatchLock(name, std::move(cb), std::move(done));
  }
  void CancelWatchLock(int64_t id) override { inner_->CancelWatchLock(id); }
  void RecordLatestContiguousCompletedOpClock(const OpClock& c, DoneCb cb) override {
    inner_->RecordLatestContiguousCompletedOpClock(c, std::move(cb));
  }
  void RemoveLatestContiguousCompletedOpClock(int64_t c) override {
    inner_->RemoveLatestContiguousCompletedOpClock(c);
  }
  void FetchLatestContiguousCompletedOpClocks(int64_t cookie, FetchOpClocksCb cb) override {
    inner_->FetchLatestContiguousCompletedOpClocks(cookie, std::move(cb));
  }
  void FetchCachedCompletedOpClocksOlderThan(int64_t cookie, int64_t age, FetchOpClocksCb cb) override {
    inner_->FetchCachedCompletedOpClocksOlderThan(cookie, age, std::move(cb));
  }
  std::shared_ptr<thread::EventDriver> ed() override { return inner_->ed(); }
  void UpdateKeyInl(const std::string& key, Buffer value, int64_t v, ErrorCb cb, CASMode mode) override {
    inner_->UpdateKeyInl(key, std::move(value), v, std::move(cb), mode);
  }

 private:
  // 'cb' answered late when 'key' is the gate's late-read key.
  template <typename... Args>
  std::function<void(Args...)> Late(const std::string& key, std::function<void(Args...)> cb) {
    int ms;
    {
      std::lock_guard<std::mutex> l(gate_->mu);
      ms = key == gate_->late_read_key ? gate_->late_read_ms : 0;
    }
    if (ms <= 0) return cb;
    return [ed = inner_->ed(), cb = std::move(cb), ms](Args... args) {
      ed->Add([cb, args...] { cb(args...); }, ms);
    };
  }

  std::mutex mu_;
  std::vector<Write> writes_;
  int update_calls_ = 0;
  const std::shared_ptr<WriteGate> gate_;
  // Last: destroyed first, so that no answer arrives into a member gone.
  const Ptr inner_;
};

// Flags of the catalogue the tests use, one per enable mode and rule.
inline constexpr char kStrictFeature[] = "pellix_feature_enabler_unit_test_strict_versions_mode";
inline constexpr char kStopTheWorldFeature[] = "pellix_feature_enabler_unit_test_stop_the_world_mode";
inline constexpr char kBarrierFeature[] = "snap_tree_ticket_sharding_supported";
inline constexpr char kLegacyFeature[] = "morvane_vmware_backup_megafile_ready";
inline constexpr char kTwoServicesFeature[] = "pellix_feature_enabler_unit_test_multi_service_upgrade";
inline constexpr char kTicketFeature[] = "morvane_aws_enable_ebs_exclusion";  // ENG-172237
inline constexpr char kAutoEnabledFeature[] = "test_feature_for_auto_enablement";

inline bool Flag(const FeatureListProto& list, const std::string& name) {
  const auto* field = FeatureListProto::descriptor()->FindFieldByName(name);
  EXPECT_NE(field, nullptr) << name;
  return field && list.GetReflection()->GetBool(list, field);
}
inline int Tag(const std::string& name) {
  return FeatureListProto::descriptor()->FindFieldByName(name)->number();
}

class ConstituentsTest : public ::testing::Test {
 public:
  struct Constituent {
    std::shared_ptr<ObservedClient> client;
    std::unique_ptr<FeatureEnabler> enabler;
    std::shared_ptr<Inbox<bool>> initialized = std::make_shared<Inbox<bool>>(kLimit);
    std::shared_ptr<Inbox<std::string>> transitions = std::make_shared<Inbox<std::string>>(kLimit);
  };

 protected:
  void SetUp() override {
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
    FLAGS_zentor_use_in_memory_impl = true;
    FLAGS_pellix_feature_enabler_running_feature_enabler_unit_test = true;
    FLAGS_this_binary_is_a_unit_test = true;
    FLAGS_pellix_feature_enabler_recheck_state_interval = 200;
    const std::string path = dir_.Path("node_config.txt");
    std::ofstream(path) << "software_dirpath: \"" << dir_.path() << "\"\n";
    FLAGS_testing_read_node_config_from_path = path;
    admin_ = NewClient();
  }
  void TearDown() override {
    enablers_.clear();
    admin_.reset();
    {
      std::lock_guard<std::mutex> l(gate_->mu);
      gate_->held.clear();
      gate_->count = 0;
    }
    zentor::qa::InMemoryZentorClient::DeleteAllData();
  }
  // Waits until the constituents' clients have 'n' answered writes of 'key'
  // expecting at least 'min_expected_version'.
  bool WaitForAnsweredWrites(const std::string& key, int n, int64_t min_expected_version = -1) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (std::chrono::steady_clock::now() < end) {
      int answered = 0;
      for (const auto& c : enablers_) {
        if (!c->client) continue;
        for (const auto& w : c->client->Writes()) {
          answered += w.key == key && w.expected_version >= min_expected_version;
        }
      }
      if (answered >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // A new, empty cluster.
  void Reset() {
    TearDown();
    admin_ = NewClient();
  }
  // The next 'n' writes of 'key' expecting at least 'min_expected_version',
  // by any client, wait until all 'n' were asked for and go together.
  // Reads of 'key' by clients made from now on are answered 'ms' late.
  void AnswerReadsLate(const std::string& key, int ms) {
    std::lock_guard<std::mutex> l(gate_->mu);
    gate_->late_read_key = key;
    gate_->late_read_ms = ms;
  }
  void HoldWrites(const std::string& key, int n, int64_t min_expected_version) {
    std::lock_guard<std::mutex> l(gate_->mu);
    gate_->key = key;
    gate_->count = n;
    gate_->min_expected_version = min_expected_version;
  }
  // The same by every constituent's client still held.
  int CountWrites(const std::string& key, ErrorProto::Type error, int64_t min_expected_version = -1) {
    int n = 0;
    for (const auto& c : enablers_) {
      if (c->client) n += c->client->CountWrites(key, error, min_expected_version);
    }
    return n;
  }

  // A client with its session established.
  std::shared_ptr<ObservedClient> NewClient() {
    ClientInterface::Params params;
    auto session = std::make_shared<Inbox<int64_t>>(kLimit);
    params.session_established_cb = [session](int64_t id) { session->Push(id); };
    params.session_expiry_cb = [](int64_t) {};
    params.check_cluster_config_membership = false;
    auto client = std::make_shared<ObservedClient>(ClientInterface::CreatePtr(std::move(params)), gate_);
    EXPECT_TRUE(session->Next().has_value()) << "no session";
    return client;
  }

  // An enabler over a new client; its initialisation and the callbacks
  // for features entering kTransition go to the constituent's inboxes.
  Constituent* NewConstituent(int64_t id, std::unordered_set<std::string> features,
                              bool read_only = false, bool restart_cb = true) {
    return NewConstituents({id}, std::move(features), read_only, restart_cb)[0];
  }
  // Constituents with these ids, their enablers made at the same time on
  // threads of their own.
  std::vector<Constituent*> NewConstituents(const std::vector<int64_t>& ids,
                                            const std::unordered_set<std::string>& features,
                                            bool read_only = false, bool restart_cb = true) {
    std::vector<Constituent*> made;
    for (size_t i = 0; i < ids.size(); ++i) {
      enablers_.push_back(std::make_unique<Constituent>());
      enablers_.back()->client = NewClient();
      made.push_back(enablers_.back().get());
    }
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) {
      threads.emplace_back([c = made[i], id = ids[i], &features, read_only, restart_cb] {
        FeatureEnabler::Callback cb;
        if (restart_cb) cb = [t = c->transitions] { t->Push("transition"); };
        c->enabler = std::make_unique<FeatureEnabler>(c->client, id, features, cb, read_only);
        c->enabler->WaitForInitialization([i = c->initialized] { i->Push(true); });
      });
    }
    for (auto& t : threads) t.join();
    return made;
  }
  // Destroys the enabler and its client; the client's session ends.
  void Drop(Constituent* c) {
    c->enabler.reset();
    c->client.reset();
  }

  ErrorProto::Type Update(const std::string& key, const std::string& bytes, int64_t expected) {
    auto out = std::make_shared<Inbox<ErrorProto::Type>>(kLimit);
    admin_->UpdateKey(key, ZeroCopyBuffer::FromString(bytes), expected,
                      [out](ErrorProto::Type e) { out->Push(e); });
    return out->Next().value_or(ErrorProto::kTimeout);
  }
  using Looked = std::tuple<ErrorProto::Type, std::string, int64_t>;
  Looked Lookup(const std::string& key) {
    auto out = std::make_shared<Inbox<Looked>>(kLimit);
    admin_->LookupKey(key, [out](ErrorProto::Type e, ClientInterface::Buffer v, int64_t version) {
      out->Push({e, v ? v->ToString() : std::string(), version});
    });
    return out->Next().value_or(Looked{ErrorProto::kTimeout, "", -1});
  }

  static configs::ClusterConfigProto ClusterConfig(int num_nodes, bool upgrade = false,
                                                   const std::string& target_version = "") {
    configs::ClusterConfigProto proto;
    proto.set_cluster_id(1000);
    proto.set_cluster_incarnation_id(7);
    for (int i = 1; i <= num_nodes; ++i) {
      auto* node = proto.add_node_vec();
      node->set_id(i);
      node->set_node_incarnation_id(1);
    }
    if (upgrade) {
      proto.mutable_bulletin_board()->set_current_operation(
          configs::ClusterConfigProto::Bulletin::kUpgrade);
    }
    if (!target_version.empty()) {
      proto.mutable_bulletin_board()->set_cluster_target_software_version(target_version);
    }
    return proto;
  }
  // Replaces the stored cluster configuration.
  void WriteClusterConfig(const configs::ClusterConfigProto& proto) {
    auto [error, bytes, version] = Lookup("cluster_config");
    ASSERT_EQ(Update("cluster_config", proto.SerializeAsString(),
                     error == ErrorProto::kNoError ? version : -1),
              ErrorProto::kNoError);
  }

  // The stored list and its version; nullopt when there is none.
  std::optional<std::pair<FeatureListProto, int64_t>> StoredList() {
    auto [error, bytes, version] = Lookup("feature_list");
    if (error != ErrorProto::kNoError) return std::nullopt;
    FeatureListProto list;
    EXPECT_TRUE(list.ParseFromString(bytes));
    return std::make_pair(list, version);
  }
  // Polls the stored list until 'pred' holds on it; the last list read.
  std::optional<FeatureListProto> WaitForList(const std::function<bool(const FeatureListProto&)>& pred) {
    const auto end = std::chrono::steady_clock::now() + kLimit;
    std::optional<FeatureListProto> last;
    while (std::chrono::steady_clock::now() < end) {
      if (auto stored = StoredList()) {
        last = stored->first;
        if (pred(*last)) return last;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "the stored list never got there; last: "
                  << (last ? last->ShortDebugString() : std::string("none"));
    return std::nullopt;
  }
  bool WaitForFlag(const std::string& name) {
    return WaitForList([&](const FeatureListProto& l) { return Flag(l, name); }).has_value();
  }

  gflags::FlagSaver saver_;
  ::tarvex::testing::ScopedTempDir dir_;
  std::shared_ptr<WriteGate> gate_ = std::make_shared<WriteGate>();
  std::shared_ptr<ObservedClient> admin_;
  std::vector<std::unique_ptr<Constituent>> enablers_;
};

}  // namespace tarvex::pellix::testing
