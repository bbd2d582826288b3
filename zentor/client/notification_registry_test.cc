#include "zentor/client/notification_registry.h"

#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/misc/testing/fake_runner.h"

namespace tarvex::zentor::client {
namespace {

using server::stub::ClientNotification_LockAcquiredNotification;
using server::stub::ClientNotification_LockWatchNotification;
using server::stub::ClientNotification_LockYieldNotification;
using server::stub::ClientNotification_NamespaceWatchNotification;
using State = NotificationRegistry::RequestState;

class NotificationRegistryTest : public ::testing::Test {
 protected:
  NotificationRegistryTest()
      : runner_(std::make_shared<misc::testing::FakeRunner>()),
        registry_(std::make_unique<NotificationRegistry>([] { return 77; }, runner_)) {}

  State::Ptr LockState(const std::string& name) {
    auto state = std::make_shared<State>();
    state->entity_name = name;
    state->lock_acquired_cb = [this](int64_t id, int64_t seq) { acquired_.push_back({id, seq}); };
    state->lock_release_request_cb = [this](int64_t id) { yields_.push_back(id); };
    return state;
  }

  // A key watch as the watch operation registers it; its id lock is held.
  NotificationRegistry::Registration KeyWatch(const std::string& key) {
    auto reg = registry_->ReserveRequestId();
    auto state = std::make_shared<State>();
    state->entity_name = key;
    state->key_watch_cb = [this](NotificationRegistry::BufferPtr value, int64_t version) {
      key_values_.push_back(value ? value->ToString() : "<null>");
      key_versions_.push_back(version);
    };
    registry_->SetNotification(reg.first, state);
    return reg;
  }

  std::shared_ptr<misc::testing::FakeRunner> runner_;
  std::unique_ptr<NotificationRegistry> registry_;
  std::vector<std::pair<int64_t, int64_t>> acquired_;
  std::vector<int64_t> yields_;
  std::vector<std::string> key_values_;
  std::vector<int64_t> key_versions_;
};

TEST_F(NotificationRegistryTest, IdsStartAtTwoAndGrowByOne) {
  auto a = registry_->ReserveRequestId();
  auto b = registry_->AddNotification(LockState("lock"));
  auto c = registry_->ReserveRequestId();
  EXPECT_EQ(a.first, 2);
  EXPECT_EQ(b.first, 3);
  EXPECT_EQ(c.first, 4);
  a.second();
  b.second();
  c.second();
}

TEST_F(NotificationRegistryTest, TooManyRegistrationsEndTheProcess) {
  FLAGS_zentor_client_request_threshold = 2;
  registry_->AddNotification(LockState("a"));
  registry_->AddNotification(LockState("b"));
  EXPECT_DEATH(registry_->AddNotification(LockState("c")),
               "Too many requests being queued by zentor client.*Current request: c\n"
               "All requests: \\[(, [abc]){3} \\]");
  FLAGS_zentor_client_request_threshold = 1500;
}

TEST_F(NotificationRegistryTest, MalformedStatesAreFatal) {
  struct Row {
    const char* name;
    std::function<void(State*)> fill;
    const char* death;
  };
  const std::vector<Row> rows = {
      {"two watch callbacks",
       [](State* s) {
         s->key_watch_cb = [](NotificationRegistry::BufferPtr, int64_t) {};
         s->lock_watch_cb = [](int64_t, int64_t, int64_t, NotificationRegistry::BufferPtr, bool,
                               bool) {};
       },
       "!found"},
      {"acquired callback alone",
       [](State* s) { s->lock_acquired_cb = [](int64_t, int64_t) {}; },
       "state->lock_release_request_cb"},
      {"watch with a lock callback",
       [](State* s) {
         s->liveness_watch_cb = [](int64_t, int64_t, NotificationRegistry::BufferPtr, bool) {};
         s->lock_release_request_cb = [](int64_t) {};
       },
       "!state->lock_release_request_cb"},
      {"no name",
       [](State* s) {
         s->entity_name.clear();
         s->key_watch_cb = [](NotificationRegistry::BufferPtr, int64_t) {};
       },
       "!state->entity_name.empty\\(\\)"},
  };
  for (const auto& row : rows) {
    auto state = std::make_shared<State>();
    state->entity_name = "x";
    row.fill(state.get());
    EXPECT_DEATH(registry_->AddNotification(state), row.death) << row.name;
  }
}

TEST_F(NotificationRegistryTest, LockAcquiredAndYieldReachTheCallerOnce) {
  auto reg = registry_->AddNotification(LockState("lock"));
  ClientNotification_LockAcquiredNotification acquired;
  acquired.set_lock_name("lock");
  acquired.set_request_id(reg.first);
  acquired.set_sequencer(9);
  registry_->DeliverLockAcquiredNotification(acquired);
  registry_->DeliverLockAcquiredNotification(acquired);
  ASSERT_EQ(acquired_.size(), 1u);
  EXPECT_EQ(acquired_[0], std::make_pair(reg.first, int64_t{9}));

  ClientNotification_LockYieldNotification yield;
  yield.set_lock_name("lock");
  yield.set_request_id(reg.first);
  registry_->DeliverLockYieldNotification(yield);
  registry_->DeliverLockYieldNotification(yield);
  EXPECT_EQ(yields_, std::vector<int64_t>{reg.first});
  reg.second();
}

TEST_F(NotificationRegistryTest, LockNotificationForAnotherNameIsFatal) {
  auto reg = registry_->AddNotification(LockState("lock"));
  ClientNotification_LockAcquiredNotification acquired;
  acquired.set_lock_name("other");
  acquired.set_request_id(reg.first);
  acquired.set_sequencer(1);
  EXPECT_DEATH(registry_->DeliverLockAcquiredNotification(acquired),
               "notification.lock_name\\(\\) == entry->second->entity_name");
  reg.second();
}

TEST_F(NotificationRegistryTest, LivenessAndLockWatchDataIsCopiedOrNull) {
  std::vector<std::string> seen;
  auto live = std::make_shared<State>();
  live->entity_name = "ns";
  live->liveness_watch_cb = [&seen](int64_t cid, int64_t sid, NotificationRegistry::BufferPtr data,
                                    bool alive) {
    seen.push_back(std::to_string(cid) + "/" + std::to_string(sid) + "/" +
                   (data ? data->ToString() : "<null>") + "/" + (alive ? "up" : "down"));
  };
  auto reg = registry_->AddNotification(live);
  ClientNotification_NamespaceWatchNotification n;
  n.set_ns("ns");
  n.set_constituent_id(4);
  n.set_session_id(5);
  n.set_is_alive(true);
  n.set_request_id(reg.first);
  registry_->DeliverLivenessNotification(n);
  n.set_data("bytes");
  n.set_is_alive(false);
  registry_->DeliverLivenessNotification(n);
  n.set_data("");
  registry_->DeliverLivenessNotification(n);
  EXPECT_EQ(seen, (std::vector<std::string>{"4/5/<null>/up", "4/5/bytes/down", "4/5//down"}));

  auto watch = std::make_shared<State>();
  watch->entity_name = "lock";
  watch->lock_watch_cb = [&seen](int64_t cid, int64_t sid, int64_t seq,
                                 NotificationRegistry::BufferPtr data, bool excl, bool acq) {
    seen.push_back(std::to_string(cid + sid + seq) + (data ? data->ToString() : "<null>") +
                   (excl ? "x" : "s") + (acq ? "a" : "r"));
  };
  auto wreg = registry_->AddNotification(watch);
  ClientNotification_LockWatchNotification w;
  w.set_lock_name("lock");
  w.set_request_id(wreg.first);
  w.set_constituent_id(1);
  w.set_session_id(2);
  w.set_sequencer(3);
  w.set_is_exclusive(true);
  w.set_is_acquired(false);
  registry_->DeliverWatchLockNotification(w);
  EXPECT_EQ(seen.back(), "6<null>xr");
  reg.second();
  wreg.second();
}

TEST_F(NotificationRegistryTest, KeyWatchWaitsForTheRegisteringOperation) {
  auto reg = KeyWatch("key");
  auto value = std::make_shared<ZeroCopyBuffer>(0);
  value->Append(std::string("v2"));
  registry_->DeliverWatchKeyNotification(reg.first, "key", value, 2, true);
  runner_->RunReady();
  EXPECT_TRUE(key_versions_.empty()) << "held back while the watch is being established";

  // The establishing operation delivers the current value inline.
  registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 1, false);
  EXPECT_EQ(key_versions_, std::vector<int64_t>{1});
  reg.second();
  EXPECT_EQ(key_versions_.size(), 1u) << "delivered on the runner, not inline";
  runner_->RunReady();
  EXPECT_EQ(key_versions_, (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(key_values_, (std::vector<std::string>{"<null>", "v2"}));

  // Open: later notifications pass one at a time.
  registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 3, true);
  runner_->RunReady();
  EXPECT_EQ(key_versions_.back(), 3);
}

TEST_F(NotificationRegistryTest, InlineKeyDeliveryWithoutTheLockIsFatal) {
  auto reg = KeyWatch("key");
  reg.second();
  runner_->RunReady();
  EXPECT_DEATH(registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 1, false),
               "!TryAcquireRequestIdLock\\(request_id\\)");
}

TEST_F(NotificationRegistryTest, CancelOfAnUnknownIdCallsNothing) {
  bool called = false;
  registry_->CancelRegistration(
      42, [&called](std::string, std::function<void()>) { called = true; });
  runner_->RunReady();
  EXPECT_FALSE(called);
}

TEST_F(NotificationRegistryTest, CancelWaitsForTheRegisteringOperationAndQueuedDeliveries) {
  auto reg = KeyWatch("key");
  registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 5, true);
  std::vector<std::string> cancels;
  std::function<void()> done;
  registry_->CancelRegistration(reg.first,
                                [&](std::string name, std::function<void()> done_cb) {
                                  cancels.push_back(name);
                                  done = std::move(done_cb);
                                });
  EXPECT_EQ(registry_->NumRegistrations(), 0u);
  registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 6, true);
  runner_->RunReady();
  EXPECT_TRUE(cancels.empty()) << "the id is still held by the watch operation";

  reg.second();
  runner_->RunReady();
  // The delivery queued before the cancel runs first; the later one is gone.
  EXPECT_EQ(key_versions_, std::vector<int64_t>{5});
  ASSERT_EQ(cancels, std::vector<std::string>{"key"});
  ASSERT_TRUE(done);
  done();
  // A second cancel of the id finds nothing and calls nothing.
  bool second_cancel = false;
  registry_->CancelRegistration(reg.first, [&](std::string, std::function<void()>) {
    second_cancel = true;
  });
  runner_->RunReady();
  EXPECT_FALSE(second_cancel);
}

TEST_F(NotificationRegistryTest, ClosuresDoNothingAfterDestruction) {
  auto reg = KeyWatch("key");
  auto lock = registry_->AddNotification(LockState("lock"));
  registry_->DeliverWatchKeyNotification(reg.first, "key", nullptr, 5, true);
  registry_.reset();
  reg.second();
  lock.second();
  runner_->RunReady();
  EXPECT_TRUE(key_versions_.empty());
}

}  // namespace
}  // namespace tarvex::zentor::client
