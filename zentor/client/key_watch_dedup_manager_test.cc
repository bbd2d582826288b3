/*
 * Tests the manager against a fake owner and a runner whose queued steps run only when told to.
 * FakeOwner records server watches and cancels, and a test plays the server by calling a recorded
 * callback through Notify. What the watchers receive is collected as strings in seen_, and
 * released id locks in released_. Tests about ordering call the manager directly and delay
 * RunReady, so that a cancel or the destruction comes before the queued step.
 */
#include "zentor/client/key_watch_dedup_manager.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::zentor::client {
namespace {

// Records the server watches the manager asks for.
class FakeOwner : public KeyWatchDedupManagerOwner {
 public:
  struct Watch {
    std::string key;
    int64_t known_version;
    KeyWatchCallback notify_cb;
    bool deliver_current_value;
    int64_t watch_id;
  };
  // The manager calls this with its lock held, so the fake only records and releases; it sends no
  // establishing value, which each test supplies through Notify.
  void WatchKeyInl(const std::string& key, int64_t known_version, KeyWatchCallback notify_cb,
                   bool deliver_current_value, int64_t watch_id,
                   std::function<void()> watch_id_lock_release_cb) override {
    watches.push_back({key, known_version, std::move(notify_cb), deliver_current_value, watch_id});
    watch_id_lock_release_cb();
  }
  void CancelWatchKeyInl(int64_t watch_id) override { cancels.push_back(watch_id); }

  std::vector<Watch> watches;
  std::vector<int64_t> cancels;
};

class KeyWatchDedupManagerTest : public ::testing::Test {
 protected:
  KeyWatchDedupManagerTest()
      : runner_(std::make_shared<misc::testing::FakeRunner>()),
        manager_(std::make_unique<KeyWatchDedupManager>(runner_, &owner_)) {}

  // Watcher 'id' of 'key'; its deliveries are recorded as "id:value@version".
  void Watch(const std::string& key, int64_t id, int64_t known_version, bool deliver_current) {
    manager_->WatchKey(
        key, known_version,
        [this, id](std::shared_ptr<const ZeroCopyBuffer> value, int64_t version) {
          seen_.push_back(std::to_string(id) + ":" + (value ? value->ToString() : "null") + "@" +
                          std::to_string(version));
        },
        deliver_current, id, [this, id] { released_.push_back(id); });
    // Runs the new watch step together with steps queued earlier, such as a pending cancel. A test
    // that needs the step to stay queued calls WatchKey itself.
    runner_->RunReady();
  }

  // The server watch reports a change.
  void Notify(size_t watch, const char* value, int64_t version) {
    // The index counts registrations in owner_.watches and is not a watch id. It stays usable
    // after the watch is cancelled, so late notifications can be simulated.
    owner_.watches.at(watch).notify_cb(value ? ZeroCopyBuffer::FromString(value) : nullptr,
                                       version);
  }

  // Empties the record, so each expectation covers only deliveries since the last call.
  std::vector<std::string> TakeSeen() { return std::exchange(seen_, {}); }

  std::shared_ptr<misc::testing::FakeRunner> runner_;
  // Declared before manager_, so it is destroyed after it and the manager's owner pointer stays
  // valid throughout.
  FakeOwner owner_;
  std::unique_ptr<KeyWatchDedupManager> manager_;
  std::vector<std::string> seen_;
  std::vector<int64_t> released_;
};

TEST_F(KeyWatchDedupManagerTest, TwoWatchersShareOneServerWatch) {
  Watch("k", 2, 5, false);
  Watch("k", 3, -1, false);
  ASSERT_EQ(owner_.watches.size(), 1u);
  EXPECT_EQ(owner_.watches[0].watch_id, 2);
  // Watcher 2 passed false; the manager still asks the server for the current value.
  EXPECT_TRUE(owner_.watches[0].deliver_current_value);
  EXPECT_EQ(released_, (std::vector<int64_t>{2, 3}));

  // The establishing value (5): watcher 2 knows it already, watcher 3 not.
  Notify(0, "v5", 5);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"3:v5@5"});
  Notify(0, "v6", 6);
  auto seen = TakeSeen();
  // Watchers sit in an unordered map, so the order of delivery is not fixed.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"2:v6@6", "3:v6@6"}));
  auto cached = manager_->GetCachedKeyValue("k");
  EXPECT_TRUE(cached.present);
  EXPECT_EQ(cached.version, 6);
  EXPECT_EQ(cached.value->ToString(), "v6");
}

TEST_F(KeyWatchDedupManagerTest, AStaleVersionIsNeverDelivered) {
  Watch("k", 2, -1, false);
  Notify(0, "v5", 5);
  Notify(0, "old", 4);
  // An equal version is dropped as well, and the cache keeps the first value seen for it.
  Notify(0, "again", 5);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"2:v5@5"});
  EXPECT_EQ(manager_->GetCachedKeyValue("k").value->ToString(), "v5");
  // Nor to a watcher that joins later and knows an older version.
  Watch("k", 3, 1, false);
  Notify(0, "older", 3);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"3:v5@5"});
}

TEST_F(KeyWatchDedupManagerTest, JoiningWatcherIsServedFromTheCache) {
  Watch("k", 2, -1, false);
  // A null value is still a cached entry with a version, so watcher 3, who knows 3, is served
  // version 5 below.
  Notify(0, nullptr, 5);
  TakeSeen();
  Watch("k", 3, 3, false);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"3:null@5"}) << "a valueless entry stays null";
  Watch("k", 4, 5, false);
  EXPECT_TRUE(TakeSeen().empty()) << "nothing newer than what watcher 4 knows";
  Watch("k", 5, 5, true);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"5:null@5"});
  // Watcher 4 got nothing from the cache, so its first notification is still open; 6 is newer than
  // the 5 it knows and is delivered.
  Notify(0, "v6", 6);
  auto seen = TakeSeen();
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"2:v6@6", "3:v6@6", "4:v6@6", "5:v6@6"}));
  EXPECT_EQ(owner_.watches.size(), 1u);
}

TEST_F(KeyWatchDedupManagerTest, LastCancelEndsTheServerWatch) {
  Watch("k", 2, -1, false);
  Watch("k", 3, -1, false);
  Notify(0, "v1", 1);
  TakeSeen();
  manager_->CancelWatchKey(2);
  runner_->RunReady();
  EXPECT_TRUE(owner_.cancels.empty()) << "watcher 3 still uses it";
  Notify(0, "v2", 2);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"3:v2@2"});

  manager_->CancelWatchKey(3);
  runner_->RunReady();
  EXPECT_EQ(owner_.cancels, std::vector<int64_t>{2}) << "under the creating watcher's id";
  EXPECT_FALSE(manager_->GetCachedKeyValue("k").present);
  EXPECT_TRUE(manager_->GetAllWatchedKeys().empty());
  // The old server callback fires once more after the cancel. It finds no state for the key, so
  // nobody is told.
  Notify(0, "v3", 3);
  EXPECT_TRUE(TakeSeen().empty());

  manager_->CancelWatchKey(3);  // logged, nothing else
  // The erased state makes watcher 4 a first watcher again, which needs a server watch of its own.
  Watch("k", 4, -1, false);
  ASSERT_EQ(owner_.watches.size(), 2u);
  EXPECT_EQ(owner_.watches[1].watch_id, 4);
}

TEST_F(KeyWatchDedupManagerTest, AWatcherJoiningBeforeTheQueuedCancelKeepsTheServerWatch) {
  Watch("k", 2, -1, false);
  // The cancel step is only queued here. It runs inside the next Watch, after watcher 3 has been
  // recorded, and therefore leaves the server watch alone.
  manager_->CancelWatchKey(2);
  Watch("k", 3, -1, false);
  EXPECT_TRUE(owner_.cancels.empty());
  EXPECT_EQ(owner_.watches.size(), 1u);
  Notify(0, "v1", 1);
  EXPECT_EQ(TakeSeen(), std::vector<std::string>{"3:v1@1"});
}

TEST_F(KeyWatchDedupManagerTest, CancelBeforeTheWatchStepRuns) {
  Watch("k", 2, -1, false);
  manager_->WatchKey(
      "k", -1, [this](std::shared_ptr<const ZeroCopyBuffer>, int64_t) { seen_.push_back("3"); },
      true, 3, [this] { released_.push_back(3); });
  // Watcher 2 keeps the key alive, so the step of 3 finds the key but not its own id, and gives up
  // after releasing the lock.
  manager_->CancelWatchKey(3);
  runner_->RunReady();
  EXPECT_EQ(released_, (std::vector<int64_t>{2, 3})) << "the lock of 3 is still released";
  Notify(0, "v1", 1);
  EXPECT_TRUE(std::find(seen_.begin(), seen_.end(), "3") == seen_.end());

  // A watch followed at once by its cancel still registers, then cancels.
  manager_->WatchKey(
      "j", -1, [](std::shared_ptr<const ZeroCopyBuffer>, int64_t) {}, false, 4, [] {});
  // The steps run in the order queued: the registration of 4 goes out although its watcher has
  // gone, and the cancel step behind it ends that watch.
  manager_->CancelWatchKey(4);
  runner_->RunReady();
  ASSERT_EQ(owner_.watches.size(), 2u);
  EXPECT_EQ(owner_.watches[1].key, "j");
  EXPECT_EQ(owner_.cancels, std::vector<int64_t>{4});
}

TEST_F(KeyWatchDedupManagerTest, NothingRunsAfterDestruction) {
  manager_->WatchKey(
      "k", -1, [](std::shared_ptr<const ZeroCopyBuffer>, int64_t) {}, false, 2,
      [this] { released_.push_back(2); });
  // The runner still holds the watch step. Muted by the destructor, it neither reaches the owner
  // nor releases the id.
  manager_.reset();
  runner_->RunReady();
  EXPECT_TRUE(owner_.watches.empty());
  EXPECT_TRUE(released_.empty());
}

}  // namespace
}  // namespace tarvex::zentor::client
