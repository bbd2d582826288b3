/*
 * Exercises a locker that grants shared and exclusive holds on sets of ids, through immediate,
 * callback, blocking and timed requests. A typical test takes a hold, queues a conflicting
 * request, releases the hold, then polls until a callback running on the event driver has bumped a
 * counter. Every grant has to be given back by a matching release, which is why many tests end by
 * checking that the locker is idle. The fixture's locker reads its time from a counter that only
 * the tests move, so progress intervals pass without real waiting.
 */
#include "open_util/thread/id_set_locker.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <typeindex>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

namespace tarvex::thread {
namespace {

using Locker = IDSetLocker<int64_t>;
constexpr auto kA = Locker::kEquivalenceClassA;
constexpr auto kB = Locker::kEquivalenceClassB;
constexpr auto kNone = Locker::kNoEquivalenceClass;

class IDSetLockerTest : public testing::Test {
 protected:
  IDSetLockerTest()
      : ed_(std::make_shared<EventDriver>(2, "locker")),
        locker_(std::make_unique<Locker>(ed_, 10, [this] { return now_.load(); })) {}
  // The flag is global to the process. Resetting it here keeps a failed ASSERT in the look-ahead
  // test, which returns early, from leaving the limit at 1 for later tests.
  ~IDSetLockerTest() override { FLAGS_id_set_locker_shared_lock_queue_look_ahead_limit = 0; }

  // Callback-form acquire that bumps `*flag` when granted.
  void AcquireFlag(std::vector<int64_t> shared, std::vector<int64_t> exclusive,
                   std::atomic<int>* flag, Locker::EquivalenceClass c = kA) {
    // The callback holds only the raw pointer, so the counter must outlive the grant. Callers wait
    // for the counter before they return.
    locker_->Acquire(std::move(shared), std::move(exclusive), [flag] { ++*flag; }, false, c);
  }
  // Polls for at least 2 seconds (20000 sleeps of 100 microseconds) before giving up. The
  // predicate runs once more after the loop, even on success, so it must have no side effects and
  // must stay true once it is true.
  static bool Eventually(const std::function<bool()>& pred) {
    for (int i = 0; i < 20000 && !pred(); ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return pred();
  }
  // Settles closures queued on the runner.
  void Drain() {
    // The closures capture t by reference, so each Add needs its Wait before this returns. The
    // second round catches closures that were queued by work running during the first.
    Trigger t;
    ed_->Add([&] { t.Invoke(); });
    t.Wait();
    ed_->Add([&] { t.Invoke(); });
    t.Wait();
  }

  // Declaration order matters: the locker is built from ed_ and its clock callback reads now_, so
  // both must be constructed before locker_ and destroyed after it.
  std::atomic<int64_t> now_{1000000};
  std::shared_ptr<EventDriver> ed_;
  std::unique_ptr<Locker> locker_;
};

TEST_F(IDSetLockerTest, EmptyAndSharedGrants) {
  std::atomic<int> granted{0};
  AcquireFlag({}, {}, &granted);
  EXPECT_TRUE(Eventually([&] { return granted == 1; }));
  // Shared holds are counted per grant: two acquires of id 1 need the two releases below, yet
  // id_vec lists the id once.
  EXPECT_TRUE(locker_->TryAcquire({1}, {}));
  EXPECT_TRUE(locker_->TryAcquire({1}, {}));
  EXPECT_FALSE(locker_->HasWaiter(1));
  EXPECT_EQ(locker_->id_vec(), std::vector<int64_t>{1});
  EXPECT_FALSE(locker_->IsIdle());
  locker_->Release(1);
  locker_->Release(1);
  EXPECT_TRUE(locker_->IsIdle());
}

TEST_F(IDSetLockerTest, ExclusiveWaiterBlocksLaterShared) {
  ASSERT_TRUE(locker_->TryAcquire({1}, {}));
  std::atomic<int> e{0}, s{0};
  AcquireFlag({}, {1}, &e);
  // This request could share with the current holder, but it must queue behind the exclusive
  // waiter. The three releases below end the first hold, then the exclusive one, then this one.
  AcquireFlag({1}, {}, &s);
  EXPECT_TRUE(locker_->HasWaiter(1, Locker::kExclusiveWaiter));
  EXPECT_TRUE(locker_->HasWaiter(1, Locker::kSharedWaiter));
  locker_->Release(1);
  ASSERT_TRUE(Eventually([&] { return e == 1; }));
  // Gives a wrongly granted shared callback time to run; without it the zero check could pass just
  // by being early.
  Drain();
  EXPECT_EQ(s.load(), 0);
  locker_->Release(1);
  EXPECT_TRUE(Eventually([&] { return s == 1; }));
  locker_->Release(1);
  EXPECT_TRUE(locker_->IsIdle());
}

TEST_F(IDSetLockerTest, SharedPassesSharedWaiterAndLookAheadLimit) {
  ASSERT_TRUE(locker_->TryAcquire({}, {2}));
  std::atomic<int> w1{0}, w2{0};
  // Id 2 is held, so the whole request waits and also leaves a shared entry in the queue of id 1,
  // which is otherwise free.
  AcquireFlag({1}, {2}, &w1);
  EXPECT_TRUE(locker_->TryAcquire({1}, {}));  // passes a shared item
  locker_->Release(1);
  FLAGS_id_set_locker_shared_lock_queue_look_ahead_limit = 1;
  // Two shared entries now wait on id 1, more than the limit of 1, so the next shared try is
  // refused although nothing exclusive waits there.
  AcquireFlag({1}, {2}, &w2);
  EXPECT_FALSE(locker_->TryAcquire({1}, {}));
  FLAGS_id_set_locker_shared_lock_queue_look_ahead_limit = 0;
  locker_->Release(2);
  ASSERT_TRUE(Eventually([&] { return w1 == 1; }));
  // Returns both holds of the first waiter, shared on 1 and exclusive on 2. Only then can the
  // second waiter have id 2.
  locker_->Release({1, 2});
  ASSERT_TRUE(Eventually([&] { return w2 == 1; }));
  locker_->Release({1, 2});
  EXPECT_TRUE(locker_->IsIdle());
}

TEST_F(IDSetLockerTest, EquivalenceClasses) {
  ASSERT_TRUE(locker_->TryAcquire({1}, {}, kA));
  std::atomic<int> b{0};
  AcquireFlag({1}, {}, &b, kB);
  // A hold without a class joins the kA holder and passes the queued kB request. It is still held
  // when kB is granted below, so it keeps neither class out. Each release names the class its hold
  // was taken with.
  EXPECT_TRUE(locker_->TryAcquire({1}, {}, kNone));
  locker_->Release(1, kA);
  EXPECT_TRUE(Eventually([&] { return b == 1; }));
  locker_->Release(1, kNone);
  locker_->Release(1, kB);
  EXPECT_TRUE(locker_->IsIdle());
}

TEST_F(IDSetLockerTest, FrontExclusiveWaiterBlocksTryAcquire) {
  ASSERT_TRUE(locker_->TryAcquire({}, {2}));
  std::atomic<int> w{0};
  AcquireFlag({}, {1, 2}, &w);
  // Id 1 is free, but the request at the front of its queue still waits for id 2. Both tries must
  // fail, or newcomers could keep overtaking a request that needs several ids.
  EXPECT_FALSE(locker_->TryAcquire({}, {1}));
  EXPECT_FALSE(locker_->TryAcquire({1}, {}));
  locker_->Release(2);
  ASSERT_TRUE(Eventually([&] { return w == 1; }));
  locker_->Release({1, 2});
}

TEST_F(IDSetLockerTest, WholeRequestGrantedOnce) {
  ASSERT_TRUE(locker_->TryAcquire({}, {1, 2}));
  std::atomic<int> w{0};
  AcquireFlag({}, {1, 2}, &w);
  // Frees both ids the waiter is queued on in one call. Either could complete the request, so the
  // Drain below leaves time for a second callback to show up.
  locker_->Release({1, 2});
  ASSERT_TRUE(Eventually([&] { return w == 1; }));
  Drain();
  EXPECT_EQ(w.load(), 1);
  locker_->Release(std::vector<int64_t>{1});
  EXPECT_FALSE(locker_->IsIdle());
  locker_->Release(std::vector<int64_t>{2});
  EXPECT_TRUE(locker_->IsIdle());
}

TEST_F(IDSetLockerTest, FatalMisuse) {
  // The death statement runs in a child process, so the parent's locker is unchanged and the test
  // can go on. The expected text is a regular expression, hence the escapes.
  EXPECT_DEATH(locker_->Release(42), "Check failed: iter != id_map_.end\\(\\)");
  ASSERT_TRUE(locker_->TryAcquire({5}, {}, kA));
  // Id 5 is held once by kA and not at all by kB, so this release would take the kB count to -1.
  EXPECT_DEATH(locker_->Release(5, kB),
               "id_state->equivalence_class_lockers\\[equivalence_class\\] >= 0");
  locker_->Release(5, kA);
}

TEST_F(IDSetLockerTest, BlockingAcquireAndTimedAcquire) {
  ASSERT_TRUE(locker_->TryAcquire({}, {1}));
  std::atomic<bool> got{false};
  std::thread t([&] {
    locker_->Acquire(std::vector<int64_t>{}, std::vector<int64_t>{1});
    got = true;
  });
  // The sleep only gives a wrong grant a chance to show. If the thread starts late, got is still
  // false and the check holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(got.load());
  locker_->Release(1);
  t.join();
  EXPECT_TRUE(got.load());
  // The hold taken by the finished thread is still in force, since holds are not tied to a
  // thread's life, so this request fails.
  EXPECT_FALSE(locker_->TimedAcquire(std::vector<int64_t>{}, std::vector<int64_t>{1}, 0));
  EXPECT_TRUE(locker_->HasWaiter(1, Locker::kExclusiveWaiter));
  locker_->Release(1);  // removes the timed-out waiter
  EXPECT_TRUE(locker_->TimedAcquire(std::vector<int64_t>{}, std::vector<int64_t>{1}, 1));
  locker_->Release(1);
}

TEST_F(IDSetLockerTest, CallbackTimedAcquire) {
  Trigger done;
  std::atomic<int> answers{0}, trues{0};
  auto cb = [&](bool ok) {
    ++answers;
    trues += ok;
    // Invoked last, so that both counters are up to date when Wait returns.
    done.Invoke();
  };
  locker_->TimedAcquire(std::vector<int64_t>{}, std::vector<int64_t>{1}, cb, 100000, false);
  done.Wait();
  EXPECT_EQ(trues.load(), 1);
  // Held: times out, and the marked waiter stays queued until the release.
  // Long enough for the request to be queued before it times out.
  locker_->TimedAcquire(std::vector<int64_t>{}, std::vector<int64_t>{1}, cb, 10, false);
  done.Wait();
  EXPECT_EQ(answers.load(), 2);
  EXPECT_EQ(trues.load(), 1);
  EXPECT_TRUE(locker_->HasWaiter(1, Locker::kExclusiveWaiter));
  // Granted before the time-out: reports true once.
  std::atomic<int> next{0};
  AcquireFlag({}, {2}, &next);
  ASSERT_TRUE(Eventually([&] { return next == 1; }));
  locker_->TimedAcquire(std::vector<int64_t>{}, std::vector<int64_t>{2}, cb, 100000, false);
  locker_->Release(2);
  done.Wait();
  EXPECT_EQ(trues.load(), 2);
  locker_->Release({1, 2});
  Drain();
  // Three requests, three answers: true, false, true. Releasing id 1 dropped the timed-out waiter,
  // which must not be answered again.
  EXPECT_EQ(answers.load(), 3);
}

TEST_F(IDSetLockerTest, ProgressCallbacks) {
  ASSERT_TRUE(locker_->TryAcquire({}, {1}));
  // Held by the callbacks: a report may still run after the test's end.
  auto progress = std::make_shared<std::atomic<int>>(0);
  auto granted = std::make_shared<std::atomic<int>>(0);
  locker_->Acquire({}, {1}, [granted] { ++*granted; }, false, kA, [progress] { ++*progress; });
  for (int i = 1; i <= 10; ++i) {
    // Each step moves the clock by 2 seconds, so ten steps make the 20 seconds counted below.
    now_ += 2000000;
    locker_->ReportProgress({1});
  }
  // 20 s after queueing with a 10 s interval: two reports.
  ASSERT_TRUE(Eventually([&] { return *progress == 2; }));
  Drain();
  EXPECT_EQ(progress->load(), 2);
  locker_->Release(1);
  ASSERT_TRUE(Eventually([&] { return *granted == 1; }));
  locker_->Release(1);
}

TEST_F(IDSetLockerTest, ProgressOnlyFromTheStalestId) {
  ASSERT_TRUE(locker_->TryAcquire({}, {1}));
  ASSERT_TRUE(locker_->TryAcquire({}, {2}));
  auto progress = std::make_shared<std::atomic<int>>(0);
  locker_->Acquire({}, {1, 2}, [] {}, false, kA, [progress] { ++*progress; });
  // The clock advances 40 seconds, but only id 1 reports. The waiter also needs id 2, which shows
  // no progress, so nothing is passed on.
  for (int i = 0; i < 20; ++i) {
    now_ += 2000000;
    locker_->ReportProgress({1});
  }
  Drain();
  EXPECT_EQ(progress->load(), 0);
  // Freeing the stalest id is its progress: one report, on an event-driver
  // thread, which Drain does not wait for.
  locker_->Release({1, 2});
  ASSERT_TRUE(Eventually([&] { return *progress == 1; }));
  Drain();
  EXPECT_EQ(progress->load(), 1);
  locker_->Release({1, 2});
}

// Stress: a stream of shared requests never starves a queued exclusive one.
TEST_F(IDSetLockerTest, SharedStreamDoesNotStarveExclusive) {
  std::atomic<bool> stop{false};
  std::atomic<int> shared_grants{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop) {
        if (locker_->TryAcquire({7}, {})) {
          ++shared_grants;
          std::this_thread::yield();
          locker_->Release(7);
        }
      }
    });
  }
  while (shared_grants < 100) std::this_thread::yield();
  for (int round = 0; round < 20; ++round) {
    Trigger got;
    locker_->Acquire({}, {7}, [&] { got.Invoke(); }, false);
    got.Wait();  // must come despite the readers
    const int before = shared_grants;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
    // The count is steady because a reader bumps it before its Release, and the exclusive grant
    // comes after those releases. An ASSERT here would return early and destroy joinable threads,
    // which terminates the process.
    EXPECT_EQ(shared_grants.load(), before);  // nobody shares while held exclusive
    locker_->Release(7);
  }
  stop = true;
  // Readers may still hold id 7 until they are joined, so the idle check must come after this.
  for (auto& t : readers) t.join();
  EXPECT_TRUE(locker_->IsIdle());
}

// Set on the calling thread while its Acquire runs.
thread_local bool in_acquire = false;

// With execute_or_add a request granted at once from a worker of the
// runner runs its callback before Acquire returns; without it, the callback
// is queued: it never runs inside the call (another worker may take it
// before the call returns).
TEST_F(IDSetLockerTest, ExecuteOrAddRunsInlineOnAWorker) {
  auto inline_ran = std::make_shared<std::atomic<bool>>(false);
  auto queued_ran = std::make_shared<std::atomic<bool>>(false);
  auto queued_inside = std::make_shared<std::atomic<bool>>(false);
  bool inline_before_return = false;
  Trigger t;
  ed_->Add([&] {
    locker_->Acquire({}, {5}, [inline_ran] { *inline_ran = true; }, true);
    inline_before_return = inline_ran->load();
    // The flag is thread-local: a callback taken by another worker reads that worker's own false,
    // and only one run inside this call on this thread would read true.
    in_acquire = true;
    locker_->Acquire({}, {6}, [queued_ran, queued_inside] {
      *queued_inside = in_acquire;
      *queued_ran = true;
    }, false);
    in_acquire = false;
    t.Invoke();
  });
  t.Wait();
  EXPECT_TRUE(inline_before_return);
  // The callback writes queued_inside before queued_ran, so waiting for the latter makes the
  // former ready to read.
  EXPECT_TRUE(Eventually([&] { return queued_ran->load(); }));
  EXPECT_FALSE(queued_inside->load());
  locker_->Release(std::vector<int64_t>{5, 6});
  EXPECT_TRUE(locker_->IsIdle());
}

// Collects warning lines while it lives.
class WarningLines : public google::LogSink {
 public:
  WarningLines() { google::AddLogSink(this); }
  ~WarningLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    if (severity != google::GLOG_WARNING) return;
    // Log lines may arrive from several threads, so the text is appended under the mutex and
    // handed out as a copy.
    std::lock_guard<std::mutex> l(mu_);
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

TEST_F(IDSetLockerTest, DestroyingABusyLockerWarns) {
  const std::string warning =
      "IDSetLocker object is being destroyed when some locks or waiters are outstanding";
  {
    // The sink must be registered before the locker is destroyed. The inner scope keeps this text
    // apart from the second half, where a released locker must not warn.
    WarningLines lines;
    ASSERT_TRUE(locker_->TryAcquire({}, {1}));
    locker_.reset();
    EXPECT_NE(lines.text().find(warning), std::string::npos) << lines.text();
  }
  WarningLines lines;
  locker_ = std::make_unique<Locker>(ed_, 10, [this] { return now_.load(); });
  ASSERT_TRUE(locker_->TryAcquire({}, {1}));
  locker_->Release(1);
  locker_.reset();
  EXPECT_EQ(lines.text().find(warning), std::string::npos) << lines.text();
}

// Two distinct ids of each id type the locker is built for.
template <typename T>
T TestId(int i) {
  return static_cast<T>(i + 1);
}
template <>
__int128 TestId<__int128>(int i) {
  // Equal low 64 bits: only the high bits tell the two ids apart.
  return (static_cast<__int128>(i) << 64) | 7;
}
// The general template casts from an integer, which neither this type nor std::string allows, so
// both have their own version.
template <>
std::type_index TestId<std::type_index>(int i) {
  return i == 0 ? std::type_index(typeid(int)) : std::type_index(typeid(double));
}
template <>
std::string TestId<std::string>(int i) {
  return "id" + std::to_string(i);
}

template <typename T>
class IDSetLockerIdTypeTest : public testing::Test {};
using IdTypes =
    testing::Types<int, long, unsigned long, __int128, std::type_index, std::string>;
TYPED_TEST_SUITE(IDSetLockerIdTypeTest, IdTypes);

TYPED_TEST(IDSetLockerIdTypeTest, ExclusiveSharedAndQueuedGrant) {
  using T = TypeParam;
  using Base = IDSetLockerBase<T>;
  auto ed = std::make_shared<EventDriver>(1, "id_types");
  IDSetLocker<T> locker(ed, 10, [] { return int64_t{0}; });
  const T a = TestId<T>(0);
  const T b = TestId<T>(1);
  EXPECT_TRUE(locker.TryAcquire(std::vector<T>{}, std::vector<T>{a}));
  EXPECT_FALSE(locker.TryAcquire(std::vector<T>{a}, std::vector<T>{}));
  // Succeeds only if the locker tells b from a, which is held exclusively.
  EXPECT_TRUE(locker.TryAcquire(std::vector<T>{b}, std::vector<T>{}));
  Trigger granted;
  locker.Acquire(std::vector<T>{a}, std::vector<T>{}, [&granted] { granted.Invoke(); }, false);
  EXPECT_TRUE(locker.HasWaiter(a, Base::kSharedWaiter));
  EXPECT_FALSE(locker.HasWaiter(b, Base::kAnyWaiter));
  EXPECT_EQ(locker.id_vec().size(), 2u);
  locker.Release(a);
  granted.Wait();
  // The request must have left the queue by the time its callback runs.
  EXPECT_FALSE(locker.HasWaiter(a, Base::kAnyWaiter));
  locker.Release(std::vector<T>{a, b});
  EXPECT_TRUE(locker.IsIdle());
}

TEST(IDSetLockerTypesTest, StringIds) {
  auto ed = std::make_shared<EventDriver>(1, "strings");
  IDSetLocker<std::string> locker(ed, 10, [] { return int64_t{0}; });
  EXPECT_TRUE(locker.TryAcquire({"a"}, {"b"}));
  EXPECT_FALSE(locker.TryAcquire({"b"}, {}));
  // A bare pair of literals could also construct one std::string from two iterators, so the vector
  // type is spelled out.
  locker.Release(std::vector<std::string>{"a", "b"});
  EXPECT_TRUE(locker.IsIdle());
}

}  // namespace
}  // namespace tarvex::thread
