// OneShotEventQueue and LivenessPoller.
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pellix/base/feature_enabler.h"
#include "pellix/base/testing/constituents_fixture.h"

namespace tarvex::pellix {
namespace {

// Each callback logs its name, and the first also works on the queue from inside the trigger. The
// final log therefore shows both the order of the queued callbacks and how nested calls are
// handled.
TEST(OneShotEventQueueTest, QueuedCallbacksRunAtTheTriggerInOrder) {
  OneShotEventQueue queue;
  std::vector<std::string> log;
  const std::thread::id self = std::this_thread::get_id();
  for (const char* name : {"A", "B", "C"}) {
    queue.QueueOnEvent([&, name] {
      EXPECT_EQ(std::this_thread::get_id(), self);
      EXPECT_TRUE(queue.IsEventTriggered()) << "flag set before the callbacks run";
      log.push_back(name);
      // The size is read after the push, so only A enters this branch: the log then holds 1 entry,
      // while B finds "inner" already there and makes it 3.
      if (log.size() == 1) {
        // Queued during the trigger: runs at once, before B and C.
        queue.QueueOnEvent([&] { log.push_back("inner"); });
        // The event counts as triggered while its callbacks still run, so a nested trigger returns
        // false and must not start B and C a second time.
        EXPECT_FALSE(queue.TriggerEvent());
      }
    });
  }
  EXPECT_FALSE(queue.IsEventTriggered());
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(queue.TriggerEvent());
  EXPECT_EQ(log, (std::vector<std::string>{"A", "inner", "B", "C"}));

  // Afterwards a callback runs at once on the queueing thread; a second
  // trigger runs nothing again.
  queue.QueueOnEvent([&] { log.push_back("late"); });
  EXPECT_EQ(log.back(), "late");
  EXPECT_FALSE(queue.TriggerEvent());
  EXPECT_EQ(log.size(), 5u);
}

TEST(OneShotEventQueueTest, EmptyTriggerAndUntriggeredDestruction) {
  {
    OneShotEventQueue queue;
    // True means that this call fired the event, not that a callback ran: with nothing queued the
    // first call still returns true.
    EXPECT_TRUE(queue.TriggerEvent());
    EXPECT_FALSE(queue.TriggerEvent());
  }
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> alive = token;
  bool ran = false;
  {
    OneShotEventQueue queue;
    queue.QueueOnEvent([&ran, token] { ran = true; });
    // The callback now holds the last reference to the token, so `alive` expires only when the
    // queue destroys the callback it stored.
    token.reset();
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(alive.expired()) << "the dropped callback is destroyed";
}

TEST(OneShotEventQueueTest, EveryCallbackRunsOnceWhenQueueingRacesTheTrigger) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  OneShotEventQueue queue;
  // One counter per callback, indexed by thread and position: thread 1 with i = 5 owns 2005. A
  // lost callback leaves 0 and a repeated one gives 2.
  std::vector<std::atomic<int>> runs(kThreads * kPerThread);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kPerThread; ++i) {
        queue.QueueOnEvent([&runs, k = t * kPerThread + i] { runs[k].fetch_add(1); });
      }
    });
  }
  // Releasing the threads together, just before the trigger, lets queueing overlap with it. The
  // counts must hold whichever side a callback falls on.
  go = true;
  std::this_thread::yield();
  EXPECT_TRUE(queue.TriggerEvent());
  // Callbacks queued after the trigger run on these threads, so the counters are final only after
  // the joins.
  for (auto& t : threads) t.join();
  for (size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "callback " << k;
}

using testing::ConstituentsTest;
using testing::Inbox;
using testing::kLimit;
using zentor::ErrorProto;

class LivenessPollerTest : public ConstituentsTest {
 protected:
  using Answer = std::pair<ErrorProto::Type, std::unordered_set<int64_t>>;
  // Returns without waiting. The callback shares ownership of the inbox, so an answer that comes
  // after the caller let go still has somewhere to land.
  std::shared_ptr<Inbox<Answer>> Ask(LivenessPoller* poller) {
    auto out = std::make_shared<Inbox<Answer>>(kLimit);
    poller->GetHealthySessions([out](ErrorProto::Type e, std::unordered_set<int64_t> s) {
      out->Push({e, std::move(s)});
    });
    return out;
  }
  // No answer becomes kTimeout with an empty set, which can't compare equal to an expected
  // kNoError, not even one with no sessions.
  static Answer Get(const std::shared_ptr<Inbox<Answer>>& inbox) {
    return inbox->Next().value_or(Answer{ErrorProto::kTimeout, {}});
  }
};

TEST_F(LivenessPollerTest, NoRegisteredSessionsAnswersEmpty) {
  LivenessPoller poller(admin_);
  EXPECT_EQ(Get(Ask(&poller)), Answer(ErrorProto::kNoError, {}));
}

TEST_F(LivenessPollerTest, AnswersTheRegisteredSessionsStillAlive) {
  auto a = NewClient();
  auto b = NewClient();
  const int64_t sa = a->SessionId();
  const int64_t sb = b->SessionId();
  LivenessPoller poller(admin_);
  // Ids without a session, 0 and negative ones included, are asked about
  // like any other and never answered.
  for (int64_t id : {sa, sa, int64_t{0}, int64_t{-5}, sb + 1000}) poller.RegisterSession(id);
  EXPECT_EQ(Get(Ask(&poller)), Answer(ErrorProto::kNoError, {sa}));

  // Registered after the call returned: only in the next request.
  auto first = Ask(&poller);
  poller.RegisterSession(sb);
  EXPECT_EQ(Get(first), Answer(ErrorProto::kNoError, {sa}));
  EXPECT_EQ(Get(Ask(&poller)), Answer(ErrorProto::kNoError, {sa, sb}));

  // A client that goes closes its session.
  a.reset();
  EXPECT_EQ(Get(Ask(&poller)), Answer(ErrorProto::kNoError, {sb}));

  // Two calls: two requests, each callback once.
  auto x = Ask(&poller);
  auto y = Ask(&poller);
  EXPECT_EQ(Get(x), Answer(ErrorProto::kNoError, {sb}));
  EXPECT_EQ(Get(y), Answer(ErrorProto::kNoError, {sb}));
  // A callback run twice would leave an unread answer behind, so the pause gives it time to arrive
  // before the inboxes are checked.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(x->Pending() + y->Pending(), 0u);
}

TEST(LivenessPollerDeathTest, MisuseEndsTheProcess) {
  EXPECT_DEATH(LivenessPoller(nullptr), "Check failed: zentor_client_ ");
}

}  // namespace
}  // namespace tarvex::pellix
