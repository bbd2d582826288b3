#include "open_util/thread/thread_pool.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "open_util/thread/trigger.h"

namespace tarvex::thread {
namespace {

TEST(ThreadPoolTest, RunsClosuresAndCallbacks) {
  std::atomic<int> starts{0}, exits{0}, ran{0};
  {
    ThreadPool::Params params;
    params.name = "pool";
    params.thread_start_cb = [&] { ++starts; };
    params.thread_exit_cb = [&] { ++exits; };
    ThreadPool pool(3, params);
    EXPECT_EQ(pool.MaxConcurrency(), std::make_pair(3, false));
    for (int i = 0; i < 10; ++i) {
      pool.Add([&] {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        ++ran;
      });
    }
    bool listed = false;
    ThreadPoolRegistry::Singleton()->Visit([&](const ThreadPool* p) { listed |= p == &pool; });
    EXPECT_TRUE(listed);
  }  // the destructor runs everything queued before it
  EXPECT_EQ(ran.load(), 10);
  EXPECT_EQ(starts.load(), 3);
  EXPECT_EQ(exits.load(), 3);
}

TEST(ThreadPoolTest, ExecuteOrAddInlineOnWorker) {
  ThreadPool pool(1);
  Trigger done;
  std::atomic<int> inline_ran{-1};
  pool.Add([&] {
    bool ran = false;
    pool.ExecuteOrAdd([&] { ran = true; });
    inline_ran = ran;
    EXPECT_TRUE(pool.IsWorkerThread());
    done.Invoke();
  });
  done.Wait();
  EXPECT_EQ(inline_ran.load(), 1);
  bool ran_here = false;
  pool.ExecuteOrAdd([&] {
    ran_here = true;
    done.Invoke();
  });
  done.Wait();
  EXPECT_FALSE(pool.IsWorkerThread());
}

TEST(ThreadPoolTest, BoundedQueue) {
  ThreadPool::Params params;
  params.max_queued = 2;
  ThreadPool pool(1, params);
  std::atomic<bool> release{false};
  Trigger started;
  pool.Add([&] {
    started.Invoke();
    while (!release) std::this_thread::yield();
  });
  started.Wait();
  EXPECT_TRUE(pool.QueueWork(Function<void()>([] {}), false));
  EXPECT_TRUE(pool.QueueWork(Function<void()>([] {}), false));
  EXPECT_FALSE(pool.QueueWork(Function<void()>([] {}), false));
  std::atomic<bool> third_added{false};
  std::thread adder([&] {
    pool.Add([] {});
    third_added = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_FALSE(third_added.load());
  release = true;
  adder.join();
  EXPECT_TRUE(third_added.load());
}

TEST(ThreadPoolTest, FatalMisuse) {
  EXPECT_DEATH(ThreadPool(0), "worker_count_ > 0");
  ThreadPool::Params small;
  small.stack_bytes = 8192;
  EXPECT_DEATH(ThreadPool(1, small), "16384 <= stack_bytes_");
  ThreadPool::Params odd;
  odd.stack_bytes = 16384 + 512;
  EXPECT_DEATH(ThreadPool(1, odd), "stack_bytes_ % page_size == 0");
  // A pool stopped from one of its own workers could never join it.
  EXPECT_DEATH(
      {
        auto* own = new ThreadPool(1);
        Trigger never;
        own->Add([own] { delete own; });
        never.Wait();
      },
      "!IsWorkerThread\\(\\)");
  ThreadPool pool(1);
  EXPECT_DEATH(pool.Add([] {}, 5), "Method not implemented");
  EXPECT_DEATH(pool.Cancel(1), "Method not implemented");
}

// The destructor runs what was queued before it, then stops: a closure
// queued by one of those after the stop markers is destroyed unrun.
TEST(ThreadPoolTest, DestructionRunsEarlierClosuresOnly) {
  std::atomic<int> ran{0};
  std::atomic<bool> started{false}, release{false}, late_ran{false}, late_destroyed{false};
  auto* pool = new ThreadPool(1);
  pool->Add([&] {
    started = true;
    while (!release) std::this_thread::yield();
    ++ran;
  });
  for (int i = 0; i < 8; ++i) pool->Add([&] { ++ran; });
  pool->Add([&, pool] {
    ++ran;
    std::shared_ptr<void> witness(nullptr, [&](void*) { late_destroyed = true; });
    pool->Add([&, witness] { late_ran = true; });
  });
  while (!started) std::this_thread::yield();
  ASSERT_EQ(pool->QueueSize(), 9);
  std::thread destroyer([pool] { delete pool; });
  // The first closure holds the only worker until the destructor has queued
  // its stop marker behind the nine others; the pool's members live until
  // the destructor has joined the worker.
  while (pool->QueueSize() < 10) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release = true;
  destroyer.join();
  EXPECT_EQ(ran.load(), 10);
  EXPECT_FALSE(late_ran.load());
  EXPECT_TRUE(late_destroyed.load());
}

}  // namespace
}  // namespace tarvex::thread
