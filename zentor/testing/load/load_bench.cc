/*
 * Measures how many calls a load target completes when several threads each keep one call
 * outstanding for a set time. Keys are prepared before the clock starts; then the threads loop
 * until a common deadline, each holding its own version and sharing two atomic counters. The
 * result is filled in after the join, so it stays untouched when the options or the preparation
 * fail.
 */
#include "zentor/testing/load/load_bench.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "zentor/testing/load/load_driver.h"

namespace tarvex::zentor::testing {
namespace {

std::string Key(const BenchOptions& o, int i) { return o.prefix + "b" + std::to_string(i); }

// Writes the key once when it has no value; returns its version, or -2 when
// the store did not answer.
int64_t Prepare(LoadTarget* target, const BenchOptions& o, const std::string& key) {
  // Either failure starts over with a fresh lookup, so a write that landed without an answer is
  // found by its value on the next try.
  for (int attempt = 0; attempt < 5; ++attempt) {
    KeyAnswer a = target->Lookup(key, o.op_timeout_ms);
    if (a.outcome != LoadOutcome::kOk) continue;
    if (a.has_value) return a.version;
    KeyAnswer w = target->Update(key, std::string(o.value_bytes, 'p'), a.version, o.op_timeout_ms);
    if (w.outcome == LoadOutcome::kOk) return a.version + 1;
  }
  return -2;
}

}  // namespace

bool RunBench(LoadTarget* target, const BenchOptions& o, BenchResult* result,
              std::string* error) {
  if (o.mode != "writes" && o.mode != "reads") {
    *error = "unknown benchmark mode '" + o.mode + "' (writes or reads)";
    return false;
  }
  if (o.inflight < 1 || o.keys < 1) {
    *error = "in-flight count and keys must be at least 1";
    return false;
  }
  const int prepared = o.mode == "writes" ? o.inflight : o.keys;
  std::vector<int64_t> versions(prepared);
  for (int i = 0; i < prepared; ++i) {
    versions[i] = Prepare(target, o, Key(o, i));
    if (versions[i] < -1) {
      *error = "could not prepare key " + Key(o, i);
      return false;
    }
  }

  std::atomic<int64_t> ops{0}, errors{0};
  const int64_t start = LoadDriver::MonotonicNs();
  const int64_t end = start + o.duration_ms * 1000000;
  std::vector<std::thread> threads;
  for (int t = 0; t < o.inflight; ++t) {
    threads.emplace_back([&, t] {
      const std::string value(o.value_bytes, 'v');
      int64_t version = o.mode == "writes" ? versions[t] : 0;
      int next = t;
      while (LoadDriver::MonotonicNs() < end) {
        if (o.mode == "writes") {
          KeyAnswer a = target->Update(Key(o, t), value, version, o.op_timeout_ms);
          if (a.outcome == LoadOutcome::kOk) {
            ++version;
            ++ops;
            continue;
          }
          // The failed write may still have landed, so the version is read again before the next
          // try. If that read fails too, the old version stays and the next write tests it.
          ++errors;
          KeyAnswer r = target->Lookup(Key(o, t), o.op_timeout_ms);
          if (r.outcome == LoadOutcome::kOk) version = r.version;
        } else {
          KeyAnswer a = target->Lookup(Key(o, next), o.op_timeout_ms);
          next = (next + 1) % o.keys;
          if (a.outcome == LoadOutcome::kOk && a.has_value) {
            ++ops;
          } else {
            ++errors;
          }
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  result->ops = ops.load();
  result->errors = errors.load();
  // Taken after the join: calls begun before the deadline may end after it, and both their count
  // and their time belong in the rate.
  result->seconds = (LoadDriver::MonotonicNs() - start) / 1e9;
  return true;
}

}  // namespace tarvex::zentor::testing
