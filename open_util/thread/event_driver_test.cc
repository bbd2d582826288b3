#include "open_util/thread/event_driver.h"

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <chrono>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/thread/trigger.h"

DECLARE_int32(event_driver_stack_threshold_percentage);
DECLARE_int32(event_driver_outlier_epoll_threshold_usecs);
DECLARE_int32(event_driver_outlier_epoll_logging_interval_usecs);

namespace tarvex::thread {
namespace {

using Clock = std::chrono::steady_clock;

// Waits (bounded) until `pred` holds.
template <typename Pred>
bool Eventually(Pred pred, int max_ms = 20000) {
  const auto end = Clock::now() + std::chrono::milliseconds(max_ms);
  while (Clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return pred();
}

TEST(EventDriverTest, ConstructorWaitsForWorkers) {
  auto ed = std::make_shared<EventDriver>(4, "ed4");
  EXPECT_EQ(ed->MaxConcurrency(), std::make_pair(4, true));
  EXPECT_EQ(ed->WorkerKernelThreadIds().size(), 4u);
  EXPECT_FALSE(ed->IsWorkerThread());
  bool visited = false;
  EventDriverRegistry::Singleton()->Visit([&](const EventDriver* d) {
    if (d == ed.get()) visited = true;
  });
  EXPECT_TRUE(visited);
}

TEST(EventDriverTest, ClosuresRunOnWorkers) {
  EventDriver ed(2, "run");
  Trigger done;
  std::atomic<int> on_worker{0};
  for (int i = 0; i < 100; ++i) {
    ed.Add([&] {
      if (ed.IsWorkerThread()) ++on_worker;
      done.Invoke();
    });
  }
  done.Wait(100);
  EXPECT_EQ(on_worker.load(), 100);
}

TEST(EventDriverTest, ZeroThreadDriverRunsOnlyOnListeners) {
  EventDriver ed(0, "zero");
  std::atomic<bool> ran{false};
  ed.Add([&] { ran = true; });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(ran.load());
  std::thread listener([&] { ed.Listen(); });
  EXPECT_TRUE(Eventually([&] { return ran.load(); }));
  ed.Shutdown();
  listener.join();
}

TEST(EventDriverTest, DelayedIdsAndCancel) {
  EventDriver ed(1, "ids");
  std::atomic<int> ran{0};
  EXPECT_EQ(ed.Add([&] { ++ran; }, 100000), 0);
  ed.Add([] {});
  EXPECT_EQ(ed.AddUnique(Function<void()>([&] { ++ran; }), 100000), 1);
  EXPECT_EQ(ed.Cancel(0), 2);
  EXPECT_EQ(ed.Cancel(0), 0);
  EXPECT_EQ(ed.Cancel(1), 2);
  EXPECT_EQ(ed.Cancel(-1), 0);
  EXPECT_EQ(ed.Cancel(77), 0);
  EXPECT_EQ(ran.load(), 0);
}

TEST(EventDriverTest, CancelWhileRunningAndAfter) {
  EventDriver ed(1, "running");
  std::atomic<bool> started{false}, release{false};
  int64_t id = ed.Add(
      [&] {
        started = true;
        while (!release) std::this_thread::yield();
      },
      1);
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  EXPECT_EQ(ed.Cancel(id), 1);
  release = true;
  Trigger done;
  ed.Add([&] { done.Invoke(); });
  done.Wait();
  EXPECT_TRUE(Eventually([&] { return ed.Cancel(id) == 0; }));
}

TEST(EventDriverTest, DelayedClosureRunsAfterDelay) {
  EventDriver ed(2, "delay");
  Trigger done;
  const auto start = Clock::now();
  ed.Add([&] { done.Invoke(); }, 2);
  done.Wait();
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(2));
}

// Idle workers: one sleeps in epoll until the earliest deadline (a minute
// away here), the others park on their futex words. A closure due sooner
// wakes the epoll sleeper to wait less; an immediate one wakes a worker at
// once. A lost wake-up would leave either closure waiting for the minute.
TEST(EventDriverTest, IdleWorkersWakeForEarlierAndImmediateWork) {
  for (int threads : {1, 2, 3}) {
    SCOPED_TRACE(threads);
    Trigger done;  // outlives the driver's workers
    EventDriver ed(threads, "idle");
    ed.Add([] {}, 60000);
    for (int round = 0; round < 3; ++round) {
      // Long enough for every worker to be asleep again.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto start = Clock::now();
      ed.Add([&] { done.Invoke(); }, 20);
      done.Wait();
      const auto took = Clock::now() - start;
      EXPECT_GE(took, std::chrono::milliseconds(20));
      EXPECT_LT(took, std::chrono::seconds(20));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      const auto again = Clock::now();
      ed.Add([&] { done.Invoke(); });
      done.Wait();
      EXPECT_LT(Clock::now() - again, std::chrono::seconds(20));
    }
  }
}

TEST(EventDriverTest, DueClosuresBecomeReadyInDeadlineOrder) {
  // All are due before anyone listens; a single listener runs them in
  // readiness order, which is deadline then id. The first closure's deadline
  // is 2 ms later than the others' only if all five were posted within 2 ms,
  // so a round the scheduler stretched is repeated.
  bool checked = false;
  for (int attempt = 0; attempt < 50 && !checked; ++attempt) {
    EventDriver ed(0, "order");
    std::vector<int> order;
    std::atomic<int> count{0};
    const int64_t first_posted = MonotonicUsecs();
    for (int i = 0; i < 5; ++i) {
      ed.Add(
          [&order, &count, i] {
            order.push_back(i);
            ++count;
          },
          i == 0 ? 3 : 1);
    }
    const bool posted_in_time = MonotonicUsecs() - first_posted < 2000;
    std::this_thread::sleep_for(std::chrono::milliseconds(4));
    std::thread listener([&] { ed.Listen(); });
    ASSERT_TRUE(Eventually([&] { return count.load() == 5; }));
    ed.Shutdown();
    listener.join();
    if (!posted_in_time) continue;
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4, 0}));
    checked = true;
  }
  EXPECT_TRUE(checked) << "posting five closures never took less than 2 ms";
}

TEST(EventDriverTest, CancelsAmongManyDelayedKeepOrderAndDestroyAtOnce) {
  // 300 closures over five delays 10 ms apart, in a scrambled order, every
  // third one cancelled while still waiting: each cancel destroys its closure
  // at once, and the others run by deadline, ties by id. Posting within 10 ms
  // keeps the delays' deadlines apart; a stretched round is repeated.
  constexpr int kNum = 300;
  bool checked = false;
  for (int attempt = 0; attempt < 20 && !checked; ++attempt) {
    EventDriver ed(0, "heap");
    std::vector<int> order;
    std::atomic<int> count{0};
    auto token = std::make_shared<int>(0);
    std::vector<int> delay(kNum);
    std::vector<int64_t> ids(kNum);
    const int64_t first_posted = MonotonicUsecs();
    for (int i = 0; i < kNum; ++i) {
      delay[i] = 1 + 10 * ((i * 7) % 5);
      ids[i] = ed.Add(
          [&order, &count, i, token] {
            order.push_back(i);
            ++count;
          },
          delay[i]);
    }
    const bool posted_in_time = MonotonicUsecs() - first_posted < 10000;
    std::vector<int> expected;
    for (int i = 0; i < kNum; ++i) {
      if (i % 3 != 0) continue;
      const long before = token.use_count();
      EXPECT_EQ(ed.Cancel(ids[i]), 2);
      EXPECT_EQ(token.use_count(), before - 1) << "closure " << i << " outlived its cancel";
      EXPECT_EQ(ed.Cancel(ids[i]), 0);
    }
    for (int d = 1; d <= 41; d += 10) {
      for (int i = 0; i < kNum; ++i) {
        if (i % 3 != 0 && delay[i] == d) expected.push_back(i);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(45));
    std::thread listener([&] { ed.Listen(); });
    ASSERT_TRUE(Eventually([&] { return count.load() == static_cast<int>(expected.size()); }));
    ed.Shutdown();
    listener.join();
    if (!posted_in_time) continue;
    EXPECT_EQ(order, expected);
    checked = true;
  }
  EXPECT_TRUE(checked) << "posting never took less than 10 ms";
}

TEST(EventDriverTest, ManyDistinctDelaysRunByDeadlineAcrossRounds) {
  // More distinct delays than the driver keeps separate queues for, so that
  // some closures wait in queues and others in the heap; a second round on
  // the same driver uses other delays, taking over emptied queues. Every
  // fifth closure is cancelled. The single worker runs the rest by
  // deadline, ties by id. Posting a round within the 4 ms between delays
  // keeps its deadlines apart; a stretched round is repeated.
  struct Round {
    int first_delay;
    int num_delays;
  };
  const Round rounds[] = {{20, 12}, {22, 14}, {20, 3}};
  EventDriver ed(0, "delays");
  std::thread listener([&] { ed.Listen(); });
  int checked = 0;
  for (const Round& round : rounds) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      constexpr int kPerDelay = 15;
      const int num = round.num_delays * kPerDelay;
      std::mutex mu;
      std::vector<int> order;
      std::atomic<int> count{0};
      std::vector<int> delay(num);
      std::vector<int64_t> ids(num);
      const int64_t first_posted = MonotonicUsecs();
      for (int i = 0; i < num; ++i) {
        delay[i] = round.first_delay + 4 * ((i * 7) % round.num_delays);
        ids[i] = ed.Add(
            [&, i] {
              std::lock_guard<std::mutex> l(mu);
              order.push_back(i);
              ++count;
            },
            delay[i]);
      }
      for (int i = 0; i < num; i += 5) ASSERT_EQ(ed.Cancel(ids[i]), 2) << "closure " << i;
      const bool posted_in_time = MonotonicUsecs() - first_posted < 4000;
      std::vector<int> expected;
      for (int d = round.first_delay; d < round.first_delay + 4 * round.num_delays; d += 4) {
        for (int i = 0; i < num; ++i) {
          if (i % 5 != 0 && delay[i] == d) expected.push_back(i);
        }
      }
      ASSERT_TRUE(Eventually([&] { return count.load() == static_cast<int>(expected.size()); }))
          << "ran " << count.load() << " of " << expected.size();
      // Taken before a retry too: the last closure may still be unlocking
      // the round's mutex.
      std::lock_guard<std::mutex> l(mu);
      if (!posted_in_time) continue;
      EXPECT_EQ(order, expected) << "round of " << round.num_delays << " delays";
      ++checked;
      break;
    }
  }
  ed.Shutdown();
  listener.join();
  EXPECT_EQ(checked, 3) << "posting a round never took less than 4 ms";
}

TEST(EventDriverTest, CancelsThousandsOfWaitingInScrambledOrder) {
  // Many outstanding ids, cancelled in an order unrelated to their issue:
  // every one is found exactly once, including those whose neighbours went
  // first, and the ones left run.
  constexpr int kNum = 5000;
  EventDriver ed(2, "many");
  std::atomic<int> ran{0};
  std::vector<int64_t> ids(kNum);
  for (int i = 0; i < kNum; ++i) ids[i] = ed.Add([&ran] { ++ran; }, 60000);
  for (int i = 0; i < kNum; ++i) EXPECT_EQ(ids[i], i);
  std::vector<int> order(kNum);
  for (int i = 0; i < kNum; ++i) order[i] = static_cast<int>((i * 7919LL) % kNum);
  for (int k = 0; k < kNum; ++k) {
    if (order[k] % 10 == 9) continue;
    ASSERT_EQ(ed.Cancel(ids[order[k]]), 2) << "id " << ids[order[k]];
  }
  for (int i = 0; i < kNum; ++i) {
    EXPECT_EQ(ed.Cancel(ids[i]), i % 10 == 9 ? 2 : 0) << "id " << ids[i];
  }
  EXPECT_EQ(ed.Cancel(kNum), 0);
  // Re-added after the mass cancel, due at once: all run and leave no id.
  std::vector<int64_t> later;
  for (int i = 0; i < 500; ++i) later.push_back(ed.Add([&ran] { ++ran; }, 1));
  ASSERT_TRUE(Eventually([&] { return ran.load() == 500; }));
  for (int64_t id : later) {
    ASSERT_TRUE(Eventually([&] { return ed.Cancel(id) == 0; })) << "id " << id;
  }
}

TEST(EventDriverTest, LongWaitingClosuresStayCancellableAmongManyShortOnes) {
  // A few closures wait far longer than tens of thousands of short ones
  // added and run after them (ids issued long after theirs), and stay
  // found: cancelled once, and never run.
  EventDriver ed(2, "long");
  std::atomic<int> long_ran{0};
  std::vector<int64_t> long_ids;
  for (int i = 0; i < 3; ++i) long_ids.push_back(ed.Add([&long_ran] { ++long_ran; }, 600000));
  constexpr int kShort = 40000;
  std::atomic<int> short_ran{0};
  int64_t last = -1;
  for (int i = 0; i < kShort; ++i) {
    last = ed.Add([&short_ran] { ++short_ran; }, 1 + i % 2);
    if (i == kShort / 2) {
      EXPECT_EQ(ed.Cancel(long_ids[1]), 2);
    }
  }
  EXPECT_EQ(last, kShort + 2);
  ASSERT_TRUE(Eventually([&] { return short_ran.load() == kShort; })) << short_ran.load();
  EXPECT_EQ(ed.Cancel(long_ids[0]), 2);
  EXPECT_EQ(ed.Cancel(long_ids[0]), 0);
  EXPECT_EQ(ed.Cancel(long_ids[1]), 0);
  EXPECT_EQ(ed.Cancel(long_ids[2]), 2);
  EXPECT_EQ(ed.Cancel(last), 0);
  EXPECT_EQ(long_ran.load(), 0);
}

TEST(EventDriverTest, CancelRacingDueClosuresDecidesEachOnce) {
  // Closures fall due while another thread cancels them: each either ran
  // (cancel said 1 or 0) or was cancelled (cancel said 2), never both.
  constexpr int kNum = 4000;
  EventDriver ed(4, "race");
  std::vector<std::atomic<int>> runs(kNum);
  std::atomic<int> total{0};
  std::vector<int64_t> ids(kNum);
  for (int i = 0; i < kNum; ++i) {
    ids[i] = ed.Add(
        [&runs, &total, i] {
          ++runs[i];
          ++total;
        },
        1 + i % 3);
  }
  // Start cancelling once the first have run, while the rest fall due.
  ASSERT_TRUE(Eventually([&] { return total.load() > 0; }));
  std::vector<int> result(kNum);
  for (int i = 0; i < kNum; ++i) result[i] = ed.Cancel(ids[i]);
  // Shutdown waits for closures still running.
  ed.Shutdown();
  for (int i = 0; i < kNum; ++i) {
    if (result[i] == 2) {
      EXPECT_EQ(runs[i].load(), 0) << "closure " << i << " ran after its cancel";
    } else {
      EXPECT_EQ(runs[i].load(), 1) << "closure " << i << " cancel said " << result[i];
    }
  }
}

// Stress: a component with cap 1 never runs two closures at once, whatever
// thread posts them.
TEST(EventDriverTest, CapOneComponentNeverOverlaps) {
  EventDriver ed(4, "cap1");
  EventDriver::Component* c = ed.CreateComponent(1, false, "serial");
  EXPECT_EQ(c->MaxConcurrency(), std::make_pair(1, false));
  std::atomic<int> inside{0}, max_inside{0}, count{0};
  Trigger done;
  constexpr int kThreads = 8, kPerThread = 2000;
  auto body = [&] {
    int now = ++inside;
    int prev = max_inside.load();
    while (now > prev && !max_inside.compare_exchange_weak(prev, now)) {
    }
    if (!c->IsWorkerThread()) ADD_FAILURE() << "component does not see its own closure";
    --inside;
    ++count;
    done.Invoke();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < kPerThread; ++i) {
        switch (i % 3) {
          case 0: c->Add(body); break;
          case 1: c->AddUnique(Function<void()>(body)); break;
          default: ed.Add([&] { c->ExecuteOrAdd(body); }); break;
        }
      }
    });
  }
  for (auto& t : posters) t.join();
  done.Wait(kThreads * kPerThread);
  EXPECT_EQ(count.load(), kThreads * kPerThread);
  EXPECT_EQ(max_inside.load(), 1);
  EXPECT_TRUE(Eventually([&] { return c->NumExecutingEvents() == 0; }));
}

TEST(EventDriverTest, CapOneQueuesSecondClosure) {
  EventDriver ed(2, "queue");
  EventDriver::Component* c = ed.CreateComponent(1, false, "serial");
  std::atomic<bool> release{false};
  std::atomic<int> second_ran{0};
  c->Add([&] {
    while (!release) std::this_thread::yield();
  });
  c->Add([&] { ++second_ran; });
  ASSERT_TRUE(Eventually([&] { return c->NumQueuedEvents() == 1; }));
  EXPECT_EQ(c->NumExecutingEvents(), 1);
  EXPECT_EQ(second_ran.load(), 0);
  release = true;
  EXPECT_TRUE(Eventually([&] { return second_ran.load() == 1; }));
}

// Stress: Cancel racing the start of a delayed closure answers consistently
// with whether the closure ran.
TEST(EventDriverTest, CancelRacingStartIsConsistent) {
  EventDriver ed(4, "race");
  constexpr int kRounds = 3000;
  std::vector<std::atomic<int>> ran(kRounds);
  std::vector<int> result(kRounds);
  std::vector<int64_t> ids(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    ids[i] = ed.Add([&ran, i] { ++ran[i]; }, 1);
  }
  std::this_thread::sleep_for(std::chrono::microseconds(900));
  for (int i = 0; i < kRounds; ++i) result[i] = ed.Cancel(ids[i]);
  // Wait until every closure that was not cancelled has finished.
  for (int i = 0; i < kRounds; ++i) {
    ASSERT_TRUE(Eventually([&] { return ed.Cancel(ids[i]) == 0; }));
  }
  int cancelled = 0, running = 0, finished = 0;
  for (int i = 0; i < kRounds; ++i) {
    switch (result[i]) {
      case 2: EXPECT_EQ(ran[i].load(), 0) << i; ++cancelled; break;
      case 1: EXPECT_EQ(ran[i].load(), 1) << i; ++running; break;
      default: EXPECT_EQ(ran[i].load(), 1) << i; ++finished; break;
    }
  }
  EXPECT_EQ(cancelled + running + finished, kRounds);
}

TEST(EventDriverTest, ExecuteOrAddInlineRules) {
  EventDriver ed(2, "inline");
  EventDriver::Component* blocking = ed.CreateComponent(2, true, "blocking");
  EventDriver::Component* serial = ed.CreateComponent(1, false, "serial");
  // From a non-worker: queued.
  std::atomic<bool> ran{false};
  ed.ExecuteOrAdd([&] {
    if (!ed.IsWorkerThread()) ADD_FAILURE();
    ran = true;
  });
  ASSERT_TRUE(Eventually([&] { return ran.load(); }));

  Trigger done;
  struct Result {
    bool default_inline = false, blocking_inline = true, reentry_inline = false;
  } r;
  ed.Add([&] {
    bool flag = false;
    ed.ExecuteOrAdd([&] { flag = true; });
    r.default_inline = flag;
    flag = false;
    blocking->ExecuteOrAdd([&done] { done.Invoke(); });
    serial->Add([&] {
      bool inner = false;
      serial->ExecuteOrAdd([&] { inner = true; });
      r.reentry_inline = inner;
      done.Invoke();
    });
    done.Invoke();
  });
  done.Wait(3);
  EXPECT_TRUE(r.default_inline);
  EXPECT_TRUE(r.reentry_inline);
}

TEST(EventDriverTest, ExecuteOrAddQueuesWhenCapReachedElsewhere) {
  EventDriver ed(2, "busy");
  EventDriver::Component* serial = ed.CreateComponent(1, false, "serial");
  std::atomic<bool> release{false}, started{false};
  serial->Add([&] {
    started = true;
    while (!release) std::this_thread::yield();
  });
  ASSERT_TRUE(Eventually([&] { return started.load(); }));
  std::atomic<int> inline_run{-1};
  // Outlives the closure below: the queued one runs after it returned.
  std::atomic<bool> ran{false};
  Trigger done;
  ed.Add([&] {
    serial->ExecuteOrAdd([&ran, &done] {
      ran = true;
      done.Invoke();
    });
    inline_run = ran ? 1 : 0;
  });
  ASSERT_TRUE(Eventually([&] { return inline_run.load() >= 0; }));
  EXPECT_EQ(inline_run.load(), 0);
  release = true;
  done.Wait();
}

TEST(EventDriverTest, DeepStackQueuesInsteadOfInline) {
  EventDriver ed(1, "stack");
  Trigger done;
  std::atomic<int> inline_result{-1};
  ed.Add([&] {
    // Use more than half of the recorded stack (144 KiB by default), and
    // not so much that the calls below run out of it: the thread's TLS
    // takes tens of KiB off its top. The array escapes, so no compiler can
    // shrink it away.
    char pad[84 * 1024];
    asm volatile("" : : "r"(pad) : "memory");
    EXPECT_TRUE(ed.StackExceedsThreshold(-1));
    ed.ExecuteOrAdd([&done] { done.Invoke(); });
    inline_result = done.TryWait(1);
    asm volatile("" : : "r"(pad) : "memory");
  });
  ASSERT_TRUE(Eventually([&] { return inline_result.load() >= 0; }));
  ASSERT_EQ(inline_result.load(), 0);
  EXPECT_TRUE(Eventually([&] { return done.TryWait(1) == 1; }));
  EXPECT_FALSE(ed.StackExceedsThreshold(-1));
}

TEST(EventDriverTest, DeactivatedComponentDropsAndIsReused) {
  EventDriver ed(1, "deact");
  EventDriver::Component* c = ed.CreateComponent(1, false, "first");
  std::atomic<bool> release{false};
  std::atomic<int> ran{0};
  Trigger started;
  c->Add([&] {
    started.Invoke();
    while (!release) std::this_thread::yield();
  });
  started.Wait();
  for (int i = 0; i < 3; ++i) c->Add([&] { ++ran; });
  EXPECT_EQ(c->NumQueuedEvents(), 3);
  const int before = ed.NumComponents();
  ed.DeactivateComponent(c);
  EXPECT_EQ(c->NumQueuedEvents(), 0);
  EXPECT_EQ(c->Add([&] { ++ran; }, 0), -1);
  release = true;
  EXPECT_TRUE(Eventually([&] { return c->NumExecutingEvents() == 0; }));
  EventDriver::Component* again = ed.CreateComponent(2, false, "second");
  EXPECT_EQ(again, c);
  EXPECT_EQ(again->name(), "second");
  EXPECT_EQ(again->MaxConcurrency(), std::make_pair(2, false));
  EXPECT_EQ(ed.NumComponents(), before);
  EXPECT_EQ(ran.load(), 0);
}

TEST(EventDriverTest, SetMaxConcurrencyUnlimitedReleasesWaiting) {
  EventDriver ed(2, "unlimit");
  EventDriver::Component* c = ed.CreateComponent(1, false, "c");
  std::atomic<bool> release{false};
  Trigger started, done;
  c->Add([&] {
    started.Invoke();
    while (!release) std::this_thread::yield();
  });
  started.Wait();
  for (int i = 0; i < 5; ++i) c->Add([&] { done.Invoke(); });
  EXPECT_EQ(c->NumQueuedEvents(), 5);
  c->SetMaxConcurrency(-1);
  EXPECT_EQ(c->NumQueuedEvents(), 0);
  EXPECT_EQ(c->NumExecutingEvents(), 0);
  done.Wait(5);  // they run while the first still blocks
  release = true;
}

TEST(EventDriverTest, NestedListenAndUnblock) {
  EventDriver ed(1, "nested");
  std::atomic<uint64_t> tid{0};
  std::atomic<int> inner_nesting{-5}, after_nesting{-5};
  std::atomic<bool> other_ran{false};
  Trigger done;
  ed.Add([&] {
    tid = ThreadId::Self().value();
    ed.Listen([&] { inner_nesting = ed.ListenNesting(tid); });
    after_nesting = ed.ListenNesting(tid);
    done.Invoke();
  });
  ASSERT_TRUE(Eventually([&] { return inner_nesting.load() == 1; }));
  // The nested loop keeps serving other closures.
  ed.Add([&] { other_ran = true; });
  ASSERT_TRUE(Eventually([&] { return other_ran.load(); }));
  ed.UnblockListen(2, tid);  // warning only: nesting is 1
  EXPECT_EQ(ed.ListenNesting(tid), 1);
  ed.UnblockListen(-1, tid);
  done.Wait();
  EXPECT_EQ(after_nesting.load(), 0);
  EXPECT_EQ(ed.ListenNesting(12345), -1);
}

TEST(EventDriverTest, ShutdownWithNestedWorker) {
  auto ed = std::make_unique<EventDriver>(1, "nested_shutdown");
  std::atomic<bool> inner{false};
  std::atomic<bool> returned{false};
  ed->Add([&] {
    ed->Listen([&] { inner = true; });
    returned = true;
  });
  ASSERT_TRUE(Eventually([&] { return inner.load(); }));
  ed->Shutdown();
  EXPECT_TRUE(returned.load());
  EXPECT_TRUE(ed->WorkerKernelThreadIds().empty());
}

TEST(EventDriverTest, MultiCallerShutdown) {
  auto ed = std::make_unique<EventDriver>(4, "multi");
  std::atomic<bool> long_started{false}, long_done{false};
  ed->Add([&] {
    long_started = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    long_done = true;
  });
  // A closure still queued at shutdown may be dropped; this one must be running.
  ASSERT_TRUE(Eventually([&] { return long_started.load(); }));
  std::vector<std::thread> callers;
  std::atomic<int> returned_before_done{0};
  for (int i = 0; i < 4; ++i) {
    callers.emplace_back([&] {
      ed->Shutdown();
      if (!long_done) ++returned_before_done;
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(returned_before_done.load(), 0);
  // After shutdown closures are dropped and ids are forgotten.
  std::atomic<bool> ran{false};
  ed->Add([&] { ran = true; });
  int64_t id = ed->Add([&] { ran = true; }, 1);
  EXPECT_GE(id, 0);
  EXPECT_EQ(ed->Cancel(id), 0);
  ed.reset();
  EXPECT_FALSE(ran.load());
}

TEST(EventDriverTest, ShutdownFromWorkerIsFatal) {
  EXPECT_DEATH(
      {
        EventDriver ed(1, "fatal_driver");
        ed.Add([&] { ed.Shutdown(); });
        std::this_thread::sleep_for(std::chrono::seconds(5));
      },
      "Check failed: !IsWorkerThread\\(\\) .* - fatal_driver");
}

TEST(EventDriverTest, EncapsulatedComponentKeepsDriverAlive) {
  auto ed = std::make_shared<EventDriver>(2, "encap");
  EventDriver::Component* c = ed->CreateComponent(1, false, "enc");
  std::shared_ptr<EventDriverInterface> runner = EventDriver::EncapsulateComponent(ed, c, true);
  std::weak_ptr<EventDriver> weak = ed;
  ed.reset();
  ASSERT_FALSE(weak.expired());
  Trigger done;
  runner->Add([&] { done.Invoke(); });
  done.Wait();
  EXPECT_EQ(runner->MaxConcurrency(), std::make_pair(1, false));
  runner.reset();  // deactivates, then destroys the driver on this thread
  EXPECT_TRUE(weak.expired());
}

TEST(EventDriverTest, WrapPostsToRunnerAndMutes) {
  auto ed = std::make_unique<EventDriver>(2, "wrap");
  EventDriver::Component* c = ed->CreateComponent(1, false, "w");
  std::atomic<int> sum{0};
  Trigger done;
  std::function<void(int, const std::string&)> cb = [&](int v, const std::string& s) {
    if (!c->IsWorkerThread()) ADD_FAILURE();
    sum += v + static_cast<int>(s.size());
    done.Invoke();
  };
  c->Wrap(&cb, {.mute_with_runner = true});
  for (int i = 1; i <= 3; ++i) {
    std::string temp(i, 'x');
    cb(i, temp);
  }
  done.Wait(3);
  EXPECT_EQ(sum.load(), 12);

  std::function<void()> once = [&] { done.Invoke(); };
  ed->Wrap(&once, {.execute_or_add = true, .single_use = true});
  once();
  done.Wait();

  Function<void()> unique = [&] { done.Invoke(); };
  c->Wrap(&unique, {.mute_with_runner = true});
  unique();
  done.Wait();

  std::function<void(int, const std::string&)> late = cb;
  ed->Shutdown();  // mutes every component
  late(100, "y");
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(sum.load(), 12);
}

TEST(EventDriverTest, PipeDescriptorHandler) {
  EventDriver ed(2, "pipe");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<int> bytes{0};
  std::atomic<int> concurrent{0}, max_concurrent{0};
  ed.RegisterDescriptor(fds[0], EPOLLIN, [&](uint32_t events) {
    int now = ++concurrent;
    if (now > max_concurrent) max_concurrent = now;
    EXPECT_TRUE(events & EPOLLIN);
    char buf[64];
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n > 0) bytes += static_cast<int>(n);
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    --concurrent;
  });
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(write(fds[1], "ab", 2), 2);
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  EXPECT_TRUE(Eventually([&] { return bytes.load() == 40; }));
  EXPECT_EQ(max_concurrent.load(), 1);
  // Replacing the handler keeps one registration.
  std::atomic<int> second{0};
  ed.RegisterDescriptor(fds[0], EPOLLIN, [&](uint32_t) {
    char buf[8];
    if (read(fds[0], buf, sizeof(buf)) > 0) ++second;
  });
  ASSERT_EQ(write(fds[1], "c", 1), 1);
  EXPECT_TRUE(Eventually([&] { return second.load() == 1; }));
  ed.UnregisterDescriptor(fds[0]);
  ASSERT_EQ(write(fds[1], "d", 1), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(second.load(), 1);
  close(fds[0]);
  close(fds[1]);
}

// How many epoll sets of this process watch fd (from /proc/self/fdinfo).
int EpollWatchCount(int fd) {
  int count = 0;
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  while (dirent* e = readdir(dir)) {
    const std::string name = e->d_name;
    char target[64] = {};
    if (readlink(("/proc/self/fd/" + name).c_str(), target, sizeof(target) - 1) <= 0) continue;
    if (std::string(target) != "anon_inode:[eventpoll]") continue;
    std::ifstream info("/proc/self/fdinfo/" + name);
    std::string word;
    while (info >> word) {
      int watched;
      if (word == "tfd:" && info >> watched && watched == fd) ++count;
    }
  }
  closedir(dir);
  return count;
}

TEST(EventDriverTest, UnregisterLeavesTheSetWhileItsCallbackRuns) {
  EventDriver ed(1, "unreg");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int watched = EpollWatchCount(fds[0]);
  std::atomic<bool> release{false};
  Trigger running;
  ed.RegisterDescriptor(fds[0], EPOLLIN, [&](uint32_t) {
    running.Invoke();
    while (!release) std::this_thread::yield();
  });
  ASSERT_EQ(EpollWatchCount(fds[0]), watched + 1);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  running.Wait();
  // The owner may close the descriptor as soon as this returns: the worker
  // that re-arms after the callback must not touch the number again.
  ed.UnregisterDescriptor(fds[0]);
  EXPECT_EQ(EpollWatchCount(fds[0]), watched);
  close(fds[0]);
  close(fds[1]);
  // The number is likely reused at once; that registration is its own.
  int again[2];
  ASSERT_EQ(pipe(again), 0);
  const int watched_again = EpollWatchCount(again[0]);
  std::atomic<int> calls{0};
  ed.RegisterDescriptor(again[0], EPOLLIN, [&](uint32_t) {
    char b;
    if (read(again[0], &b, 1) == 1) ++calls;
  });
  release = true;
  ASSERT_EQ(write(again[1], "y", 1), 1);
  EXPECT_TRUE(Eventually([&] { return calls.load() == 1; }));
  ed.UnregisterDescriptor(again[0]);
  EXPECT_EQ(EpollWatchCount(again[0]), watched_again);
  close(again[0]);
  close(again[1]);
}

TEST(EventDriverTest, SocketPairHangupAndComponent) {
  EventDriver ed(2, "sock");
  EventDriver::Component* c = ed.CreateComponent(1, false, "conn");
  int sv[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
  std::atomic<uint32_t> seen{0};
  std::atomic<bool> in_component{false};
  c->RegisterDescriptor(sv[0], EPOLLIN, [&](uint32_t events) {
    in_component = c->IsWorkerThread();
    seen |= events;
    if (events & EPOLLHUP) {
      c->UnregisterDescriptor(sv[0]);
      return;
    }
    char buf[16];
    (void)!read(sv[0], buf, sizeof(buf));
  });
  ASSERT_EQ(write(sv[1], "hi", 2), 2);
  ASSERT_TRUE(Eventually([&] { return (seen.load() & EPOLLIN) != 0; }));
  close(sv[1]);
  EXPECT_TRUE(Eventually([&] { return (seen.load() & EPOLLHUP) != 0; }));
  EXPECT_TRUE(in_component.load());
  // The serial component runs this only after the handler's event is gone.
  Trigger settled;
  c->Add([&] { settled.Invoke(); });
  settled.Wait();
  close(sv[0]);
}

TEST(EventDriverTest, DeactivatedComponentDropsDescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::atomic<int> calls{0};
  {
    EventDriver ed(1, "desc_deact");
    EventDriver::Component* c = ed.CreateComponent(1, false, "conn");
    c->RegisterDescriptor(fds[0], EPOLLIN, [&](uint32_t) { ++calls; });
    ed.DeactivateComponent(c);
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }  // the descriptors outlive the driver's workers
  EXPECT_EQ(calls.load(), 0);
  close(fds[0]);
  close(fds[1]);
}

TEST(EventDriverTest, ForkedChildLeavesParentEpollAlone) {
  EventDriver ed(1, "fork");
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ed.RegisterDescriptor(fds[0], EPOLLIN, [](uint32_t) {});
  // Death tests run their statement in a forked child.
  EXPECT_EXIT(
      {
        ed.UnregisterDescriptor(fds[0]);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_DEATH(ed.RegisterDescriptor(fds[1], EPOLLOUT, [](uint32_t) {}), "getpid\\(\\) == pid_");
  ed.UnregisterDescriptor(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

TEST(EventDriverTest, SignalsThroughSignalfd) {
  // Block in the main thread first so no other thread takes the signal.
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &mask, nullptr);
  EventDriver ed(1, "signals");
  std::atomic<int> first{0}, second{0};
  ed.RegisterSignal(SIGUSR1, [&](const signalfd_siginfo* info) {
    EXPECT_EQ(info->ssi_signo, static_cast<uint32_t>(SIGUSR1));
    ++first;
  });
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  EXPECT_TRUE(Eventually([&] { return first.load() == 1; }));
  ed.RegisterSignal(SIGUSR1, [&](const signalfd_siginfo*) { ++second; });
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  EXPECT_TRUE(Eventually([&] { return second.load() == 1; }));
  EXPECT_EQ(first.load(), 1);
  ed.UnregisterSignal(SIGUSR1);
  sigset_t current;
  pthread_sigmask(SIG_SETMASK, nullptr, &current);
  EXPECT_FALSE(sigismember(&current, SIGUSR1));
}

TEST(EventDriverTest, WorkerWatcher) {
  auto ed = std::make_unique<EventDriver>(4, "watch");
  std::mutex mu;
  std::vector<std::pair<int, bool>> calls;
  ed->SetWorkerWatcher([&](int tid, bool started) {
    std::lock_guard<std::mutex> l(mu);
    calls.emplace_back(tid, started);
  });
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(calls.size(), 4u);
    for (auto& c : calls) EXPECT_TRUE(c.second);
  }
  ed->Shutdown();
  std::lock_guard<std::mutex> l(mu);
  ASSERT_EQ(calls.size(), 8u);
  for (size_t i = 4; i < 8; ++i) EXPECT_FALSE(calls[i].second);
}

TEST(EventDriverTest, DestructionRunsQueuedDescriptorRearm) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    EventDriver ed(1, "drop");
    std::atomic<bool> release{false};
    Trigger started;
    ed.Add([&] {
      started.Invoke();
      while (!release) std::this_thread::yield();
    });
    started.Wait();
    ed.RegisterDescriptor(fds[0], EPOLLIN, [](uint32_t) {});
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    release = true;
  }  // destruction with pending events must neither crash nor hang
  close(fds[0]);
  close(fds[1]);
}

class WarningCapture : public google::LogSink {
 public:
  WarningCapture() { google::AddLogSink(this); }
  ~WarningCapture() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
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

TEST(EventDriverTest, LateDescriptorEventsAreReported) {
  FLAGS_event_driver_outlier_epoll_threshold_usecs = 1000;
  FLAGS_event_driver_outlier_epoll_logging_interval_usecs = 0;
  WarningCapture logs;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  {
    EventDriver ed(2, "outliers");
    EventDriver::Component* c = ed.CreateComponent(1, false, "serial");
    Trigger handled, busy;
    c->RegisterDescriptor(fds[0], EPOLLIN, [&](uint32_t) {
      char b;
      (void)!read(fds[0], &b, 1);
      handled.Invoke();
    });
    // The handler's event waits behind a closure of the same component that
    // holds on for 3 ms once the event has queued.
    c->Add([&] {
      busy.Invoke();
      EXPECT_TRUE(Eventually([&] { return c->NumQueuedEvents() == 1; }, 20000));
      std::this_thread::sleep_for(std::chrono::milliseconds(3));
    });
    busy.Wait();
    ASSERT_EQ(write(fds[1], "x", 1), 1);
    handled.Wait();
    Trigger after;
    c->Add([&] { after.Invoke(); });
    after.Wait();
    c->UnregisterDescriptor(fds[0]);
  }
  FLAGS_event_driver_outlier_epoll_threshold_usecs = 250000;
  FLAGS_event_driver_outlier_epoll_logging_interval_usecs = 5000000;
  close(fds[0]);
  close(fds[1]);
  EXPECT_NE(logs.text().find(
                "1 outlier EPOLL events with queueing delay exceeded 1000 usecs in the last "),
            std::string::npos)
      << logs.text();
}

TEST(TriggerDestructionTest, WarnsAboutStoredInvocationsOnlyWhenVerbose) {
  WarningCapture logs;
  { Trigger t; t.Invoke(2); }
  EXPECT_EQ(logs.text().find("unconsumed"), std::string::npos);
  FLAGS_v = 1;
  { Trigger t; t.Invoke(2); }
  FLAGS_v = 0;
  EXPECT_NE(logs.text().find("Trigger object is being destroyed even when there are some "
                             "unconsumed invocations"),
            std::string::npos);
}

}  // namespace
}  // namespace tarvex::thread
