// Throughput of the event driver and the concurrent hash map against common
// peers, measured in the same run.

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include "open_util/thread/concurrent_hash_map.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/trigger.h"

namespace tarvex::thread {
namespace {

constexpr int kBatch = 20000;
constexpr int kWorkers = 4;

// Waits until `n` closures have counted down.
class Latch {
 public:
  void Reset(int n) { left_.store(n); }
  void CountDown() {
    if (left_.fetch_sub(1) == 1) trigger_.Invoke();
  }
  void Wait() { trigger_.Wait(); }

 private:
  std::atomic<int> left_{0};
  Trigger trigger_;
};

// A plain mutex and condition variable work queue.
class MutexQueuePool {
 public:
  explicit MutexQueuePool(int n) {
    for (int i = 0; i < n; ++i) threads_.emplace_back([this] { Run(); });
  }
  ~MutexQueuePool() {
    {
      std::lock_guard<std::mutex> l(mu_);
      stop_ = true;
    }
    cv_.notify_all();
    for (auto& t : threads_) t.join();
  }
  void Post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> l(mu_);
      queue_.push_back(std::move(fn));
    }
    cv_.notify_one();
  }

 private:
  void Run() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> l(mu_);
        cv_.wait(l, [this] { return stop_ || !queue_.empty(); });
        if (queue_.empty()) return;
        fn = std::move(queue_.front());
        queue_.pop_front();
      }
      fn();
    }
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

void BM_EventDriverClosures(benchmark::State& state) {
  EventDriver ed(kWorkers, "bench");
  Latch latch;
  for (auto _ : state) {
    latch.Reset(kBatch);
    for (int i = 0; i < kBatch; ++i) ed.Add([&latch] { latch.CountDown(); });
    latch.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_EventDriverClosures)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_AsioThreadPoolClosures(benchmark::State& state) {
  boost::asio::thread_pool pool(kWorkers);
  Latch latch;
  for (auto _ : state) {
    latch.Reset(kBatch);
    for (int i = 0; i < kBatch; ++i) boost::asio::post(pool, [&latch] { latch.CountDown(); });
    latch.Wait();
  }
  pool.join();
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_AsioThreadPoolClosures)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MutexQueueClosures(benchmark::State& state) {
  MutexQueuePool pool(kWorkers);
  Latch latch;
  for (auto _ : state) {
    latch.Reset(kBatch);
    for (int i = 0; i < kBatch; ++i) pool.Post([&latch] { latch.CountDown(); });
    latch.Wait();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_MutexQueueClosures)->UseRealTime()->Unit(benchmark::kMillisecond);

constexpr int kDelayed = 10000;

// Where a batch of delayed closures spends its time, in milliseconds per
// batch: adding them, from the last deadline (the last add plus 4 ms) until
// the last one has run, and the processor time of all the process's threads.
class DelayedBatchClock {
 public:
  void Start() {
    start_ = Now();
    cpu_start_ = CpuNow();
  }
  void AddsDone() { adds_done_ = Now(); }
  void Done() {
    const auto done = Now();
    add_ms_ += Ms(adds_done_ - start_);
    tail_ms_ += Ms(done - adds_done_) - 4;
    cpu_ms_ += Ms(CpuNow() - cpu_start_);
    ++batches_;
  }
  void Report(benchmark::State& state) const {
    if (batches_ == 0) return;
    state.counters["add_ms"] = add_ms_ / batches_;
    state.counters["tail_ms"] = tail_ms_ / batches_;
    state.counters["cpu_ms"] = cpu_ms_ / batches_;
  }

 private:
  static std::chrono::steady_clock::time_point Now() { return std::chrono::steady_clock::now(); }
  static std::chrono::nanoseconds CpuNow() {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
  }
  template <typename Duration>
  static double Ms(Duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  }
  std::chrono::steady_clock::time_point start_, adds_done_;
  std::chrono::nanoseconds cpu_start_{0};
  double add_ms_ = 0, tail_ms_ = 0, cpu_ms_ = 0;
  int64_t batches_ = 0;
};

void BM_EventDriverDelayedClosures(benchmark::State& state) {
  EventDriver ed(kWorkers, "bench_delayed");
  Latch latch;
  DelayedBatchClock clock;
  for (auto _ : state) {
    latch.Reset(kDelayed);
    clock.Start();
    for (int i = 0; i < kDelayed; ++i) ed.Add([&latch] { latch.CountDown(); }, 1 + i % 4);
    clock.AddsDone();
    latch.Wait();
    clock.Done();
  }
  clock.Report(state);
  state.SetItemsProcessed(state.iterations() * kDelayed);
}
// Batches of delayed closures are mostly waits, and now and then the scheduler
// stretches one to a few times its usual length: blocks of a second on both
// sides (whatever --benchmark_min_time says) hold enough batches for those to
// average out.
constexpr double kDelayedBlockSecs = 1.0;
BENCHMARK(BM_EventDriverDelayedClosures)
    ->UseRealTime()
    ->MinTime(kDelayedBlockSecs)
    ->Unit(benchmark::kMillisecond);

void BM_AsioSteadyTimers(benchmark::State& state) {
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < kWorkers; ++i) threads.emplace_back([&io] { io.run(); });
  Latch latch;
  DelayedBatchClock clock;
  for (auto _ : state) {
    latch.Reset(kDelayed);
    clock.Start();
    std::vector<std::unique_ptr<boost::asio::steady_timer>> timers;
    timers.reserve(kDelayed);
    for (int i = 0; i < kDelayed; ++i) {
      timers.push_back(std::make_unique<boost::asio::steady_timer>(
          io, std::chrono::milliseconds(1 + i % 4)));
      timers.back()->async_wait([&latch](const boost::system::error_code&) { latch.CountDown(); });
    }
    clock.AddsDone();
    latch.Wait();
    clock.Done();
  }
  clock.Report(state);
  guard.reset();
  io.stop();
  for (auto& t : threads) t.join();
  state.SetItemsProcessed(state.iterations() * kDelayed);
}
BENCHMARK(BM_AsioSteadyTimers)
    ->UseRealTime()
    ->MinTime(kDelayedBlockSecs)
    ->Unit(benchmark::kMillisecond);

constexpr int64_t kKeys = 100000;

ConcurrentHashMap<int64_t, int64_t>* SharedConcurrentMap() {
  static auto* map = [] {
    auto* m = new ConcurrentHashMap<int64_t, int64_t>(200);
    for (int64_t k = 0; k < kKeys; ++k) m->Insert(k, k);
    return m;
  }();
  return map;
}

// The peers: std::unordered_map in kPeerShards shards, each under its own
// std::mutex or std::shared_mutex (lookups shared), as a careful user spreads
// a hot map; values held as shared pointers like the concurrent map's. On one
// thread a careful user keeps one map under one lock (the OneLock peer):
// with the identity hash and this key stride its lookups walk memory at a
// constant stride the processor prefetches, which sharding breaks.
constexpr int kPeerShards = 16;

template <typename Mutex, int Shards = kPeerShards>
struct LockedMap {
  struct alignas(64) Shard {
    Mutex mu;
    std::unordered_map<int64_t, std::shared_ptr<int64_t>> map;
  };
  Shard shards[Shards];
  Shard& For(int64_t k) { return shards[static_cast<uint64_t>(k) % Shards]; }
};

template <typename Mutex, int Shards = kPeerShards>
LockedMap<Mutex, Shards>* SharedLockedMap() {
  static auto* map = [] {
    auto* m = new LockedMap<Mutex, Shards>();
    for (int64_t k = 0; k < kKeys; ++k) m->For(k).map.emplace(k, std::make_shared<int64_t>(k));
    return m;
  }();
  return map;
}

void BM_ConcurrentHashMapFind(benchmark::State& state) {
  auto* map = SharedConcurrentMap();
  int64_t k = state.thread_index() * 7919;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map->Find(k));
    k = (k + 104729) % kKeys;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcurrentHashMapFind)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

template <typename Mutex, typename Lock, int Shards = kPeerShards>
void LockedMapFind(benchmark::State& state) {
  auto* locked = SharedLockedMap<Mutex, Shards>();
  int64_t k = state.thread_index() * 7919;
  for (auto _ : state) {
    std::shared_ptr<int64_t> v;
    {
      auto& shard = locked->For(k);
      Lock l(shard.mu);
      auto it = shard.map.find(k);
      if (it != shard.map.end()) v = it->second;
    }
    benchmark::DoNotOptimize(v);
    k = (k + 104729) % kKeys;
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MutexUnorderedMapFind(benchmark::State& state) {
  LockedMapFind<std::mutex, std::lock_guard<std::mutex>>(state);
}
BENCHMARK(BM_MutexUnorderedMapFind)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_SharedMutexMapFind(benchmark::State& state) {
  LockedMapFind<std::shared_mutex, std::shared_lock<std::shared_mutex>>(state);
}
BENCHMARK(BM_SharedMutexMapFind)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_OneLockSharedMutexMapFind(benchmark::State& state) {
  LockedMapFind<std::shared_mutex, std::shared_lock<std::shared_mutex>, 1>(state);
}
BENCHMARK(BM_OneLockSharedMutexMapFind)->Threads(1)->UseRealTime();

// Writes: each thread inserts and erases keys of its own range above the
// preloaded ones, so the map's size stays near kKeys.
constexpr int64_t kWriteRange = 1 << 16;

void BM_ConcurrentHashMapWrite(benchmark::State& state) {
  auto* map = SharedConcurrentMap();
  const int64_t base = kKeys + state.thread_index() * kWriteRange;
  int64_t i = 0;
  for (auto _ : state) {
    const int64_t k = base + (i++ & (kWriteRange - 1));
    map->Insert(k, k);
    map->Erase(k);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConcurrentHashMapWrite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

template <typename Mutex>
void LockedMapWrite(benchmark::State& state) {
  auto* locked = SharedLockedMap<Mutex>();
  const int64_t base = kKeys + state.thread_index() * kWriteRange;
  int64_t i = 0;
  for (auto _ : state) {
    const int64_t k = base + (i++ & (kWriteRange - 1));
    auto v = std::make_shared<int64_t>(k);
    auto& shard = locked->For(k);
    {
      std::lock_guard<Mutex> l(shard.mu);
      shard.map.emplace(k, std::move(v));
    }
    std::shared_ptr<int64_t> old;
    {
      std::lock_guard<Mutex> l(shard.mu);
      auto it = shard.map.find(k);
      if (it != shard.map.end()) {
        old = std::move(it->second);
        shard.map.erase(it);
      }
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_MutexUnorderedMapWrite(benchmark::State& state) { LockedMapWrite<std::mutex>(state); }
BENCHMARK(BM_MutexUnorderedMapWrite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_SharedMutexMapWrite(benchmark::State& state) { LockedMapWrite<std::shared_mutex>(state); }
BENCHMARK(BM_SharedMutexMapWrite)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

}  // namespace
}  // namespace tarvex::thread

BENCHMARK_MAIN();
