/*
 * Runs the load driver against in-memory targets and judges the history lines it writes. Two tests
 * put three drivers in threads on one shared model store, let a further client read every key once
 * they have ended, and pass the whole history to CheckHistory, first with a faultless store and
 * then with one fault at a time. The other tests give a single driver fixed answers and a counted
 * clock, so versions, times and outcomes can be compared exactly. The model store's mutex guards
 * its state, and watch callbacks run while it is held.
 */
#include "zentor/testing/load/load_driver.h"

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "zentor/testing/history.h"

namespace tarvex::zentor::testing {
namespace {

// A linearizable store shared by the clients of a test, with faults a
// broken server could show.
struct ModelStore {
  // A delete keeps the entry and raises its version, so has_value false with version 0 or more is
  // a deleted key, while version -1 is one never written.
  struct Entry {
    int64_t version = -1;
    bool has_value = false;
    std::string value;
  };
  struct Faults {
    bool lose_last_writes = false;   // a restart loses each key's last acknowledged write
    bool stale_reads = false;        // reads answer the value before the last write
    bool double_grant = false;       // a held lock is granted again
    bool false_stale = false;        // every third matching write is refused as stale
    bool watches_fall_silent = false;  // watches are told of no version past 10
  };

  std::mutex mu;
  std::condition_variable cv;
  std::map<std::string, Entry> keys;
  // The entry a key had before its last accepted write; a key has none here until its first write.
  // Both stale_reads and lose_last_writes draw on it.
  std::map<std::string, Entry> previous;
  // The client holding each lock. An empty name means free, which is also what operator[] creates
  // for a lock not seen before.
  std::map<std::string, std::string> holder;
  // Per key: each watch's callback, called under mu with the new entry.
  std::map<std::string, std::vector<std::function<void(const Entry&)>>> watchers;
  int64_t sequencer = 0;
  int64_t matching_writes = 0;
  Faults faults;
};

class ModelTarget : public LoadTarget {
 public:
  ModelTarget(ModelStore* store, std::string client) : store_(store), client_(std::move(client)) {}

  // With stale_reads the answer comes from the entry before the last write. A key without one
  // falls back to keys, where operator[] creates it at version -1.
  KeyAnswer Lookup(const std::string& key, int64_t) override {
    std::lock_guard<std::mutex> l(store_->mu);
    const auto& src = store_->faults.stale_reads && store_->previous.count(key)
                          ? store_->previous[key]
                          : store_->keys[key];
    KeyAnswer a;
    a.outcome = LoadOutcome::kOk;
    a.version = src.version;
    a.has_value = src.has_value;
    a.value = src.value;
    return a;
  }
  KeyAnswer Update(const std::string& key, const std::string& value, int64_t expected,
                   int64_t) override {
    return Write(key, &value, expected);
  }
  KeyAnswer Delete(const std::string& key, int64_t expected, int64_t) override {
    return Write(key, nullptr, expected);
  }
  // Ignores the time limit: it blocks until the holder releases, so the answer is always a grant,
  // and a driver that kept its lock would hang the test. With double_grant it skips the wait and
  // overwrites the holder.
  LockAnswer Acquire(const std::string& lock, int64_t) override {
    std::unique_lock<std::mutex> l(store_->mu);
    if (!store_->faults.double_grant) {
      store_->cv.wait(l, [&] { return store_->holder[lock].empty(); });
    }
    store_->holder[lock] = client_;
    LockAnswer a;
    a.outcome = LoadOutcome::kOk;
    // One counter serves all locks, so a later grant has the higher number whichever lock it is
    // for.
    a.sequencer = ++store_->sequencer;
    // Taken while the store is locked, so the grant times cannot run against the order of the
    // grants.
    a.granted_ns = LoadDriver::MonotonicNs();
    return a;
  }
  void Release(const std::string& lock) override {
    std::lock_guard<std::mutex> l(store_->mu);
    // After a double grant the lock may already name another client; the release of the first
    // holder must not free it.
    if (store_->holder[lock] == client_) store_->holder[lock].clear();
    // Waiters for every lock share one condition variable. Waking a single one could pick a waiter
    // for another lock and leave the right one asleep.
    store_->cv.notify_all();
  }
  bool Watch(const std::string& key) override {
    std::lock_guard<std::mutex> l(store_->mu);
    // The closure put into the store outlives this target. It keeps the callbacks block alive and
    // captures no `this`, so a later write finds an empty callback instead of a dead target.
    std::shared_ptr<Callbacks> callbacks = callbacks_;
    auto tell = [callbacks, key](const ModelStore::Entry& e) {
      // Lock order is the store's mutex first, then the callbacks' mutex. Code that holds the
      // callbacks' mutex must not call into the store.
      std::lock_guard<std::mutex> cl(callbacks->mu);
      if (callbacks->watch) {
        callbacks->watch(key, e.has_value, e.value, e.version, LoadDriver::MonotonicNs());
      }
    };
    const ModelStore::Entry& now = store_->keys[key];
    // A key that already has a version is told at once. Telling and registering happen under one
    // lock, so no write can fall between them unnoticed.
    if (now.version >= 0) tell(now);
    store_->watchers[key].push_back(tell);
    return true;
  }

 private:
  // Shared compare-and-set of Update and Delete; a null value means delete. A first write expects
  // -1 and leaves version 0, the next expects 0 and leaves 1.
  KeyAnswer Write(const std::string& key, const std::string* value, int64_t expected) {
    std::lock_guard<std::mutex> l(store_->mu);
    ModelStore::Entry& e = store_->keys[key];
    KeyAnswer a;
    // The counter moves only when the version matches and false_stale is on: matching writes 1 and
    // 2 pass, the third is refused although its expected version was right.
    if (e.version != expected ||
        (store_->faults.false_stale && ++store_->matching_writes % 3 == 0)) {
      a.outcome = LoadOutcome::kRefused;
      a.error = "stale";
      return a;
    }
    a.outcome = LoadOutcome::kOk;
    // Must come before the fields change, since it saves the state that the faults bring back.
    store_->previous[key] = e;
    e.version = expected + 1;
    e.has_value = value != nullptr;
    e.value = value ? *value : "";
    // With watches_fall_silent, version 10 is still told and version 11 is not, though the write
    // itself succeeds.
    if (!store_->faults.watches_fall_silent || e.version <= 10) {
      for (const auto& tell : store_->watchers[key]) tell(e);
    }
    return a;
  }

  ModelStore* store_;
  std::string client_;
};

// Runs `clients` drivers at once on one store, then a final pass, and checks
// the whole history.
HistoryVerdict RunAndCheck(ModelStore* store, int clients, uint64_t seed, std::string* text) {
  // Sized before the threads start, because each driver keeps a pointer to its own stream.
  std::vector<std::ostringstream> out(clients + 1);
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c) {
    threads.emplace_back([&, c] {
      ModelTarget target(store, "c" + std::to_string(c));
      LoadOptions o;
      o.client_id = "c" + std::to_string(c);
      // Keeps the mixes of one run apart: seed 2 with three clients gives 200, 201 and 202.
      o.seed = seed * 100 + c;
      o.ops = 300;
      o.keys = 4;
      o.max_hold_ms = 2;
      // Keeps the silent-watch case short, as a driver there waits for a notification that does
      // not come.
      o.watch_sync_ms = 200;
      LoadDriver d(o, &target, &out[c]);
      d.Run();
    });
  }
  for (auto& t : threads) t.join();
  // Plays the restart after all writers have ended and before the final reads: a key at version 7
  // goes back to 6, a write its client saw acknowledged.
  if (store->faults.lose_last_writes) {
    for (auto& [key, entry] : store->previous) store->keys[key] = entry;
  }
  ModelTarget target(store, "final");
  LoadOptions o;
  o.client_id = "final";
  // With no operations and duration_ms left at 0, this client is there for its final reads.
  o.ops = 0;
  o.keys = 4;
  o.final_pass = true;
  o.watch_sync_ms = 200;
  LoadDriver(o, &target, &out[clients]).Run();

  std::vector<HistoryEvent> events;
  for (int c = 0; c <= clients; ++c) {
    std::string error;
    EXPECT_TRUE(ParseHistory(out[c].str(), "c" + std::to_string(c), &events, &error)) << error;
    *text += out[c].str();
  }
  return CheckHistory(events);
}

TEST(LoadDriverTest, HistoryOfALinearizableStoreHolds) {
  for (uint64_t seed : {1, 2, 3}) {
    ModelStore store;
    std::string text;
    HistoryVerdict v = RunAndCheck(&store, 3, seed, &text);
    // The message is built only when the expectation fails, so front() is not called on a passing
    // verdict.
    EXPECT_TRUE(v.ok()) << "seed " << seed << ": " << v.violations.front().message;
    EXPECT_TRUE(v.has_final);
    EXPECT_EQ(v.keys, 4);
    EXPECT_GT(v.locks, 0);
  }
}

TEST(LoadDriverTest, BrokenStoresAreCaught) {
  struct Case {
    const char* name;
    ModelStore::Faults faults;
    ViolationKind expected;
  };
  const Case cases[] = {
      {"lost write", {.lose_last_writes = true}, ViolationKind::kLostWrite},
      {"stale read", {.stale_reads = true}, ViolationKind::kStaleRead},
      {"two holders", {.double_grant = true}, ViolationKind::kTwoHolders},
      {"stale refusal at the expected version", {.false_stale = true},
       ViolationKind::kStaleRefusalAtExpectedVersion},
      {"missed watch notification", {.watches_fall_silent = true}, ViolationKind::kMissedNotification},
  };
  for (const Case& c : cases) {
    ModelStore store;
    store.faults = c.faults;
    std::string text;
    HistoryVerdict v = RunAndCheck(&store, 3, 7, &text);
    // Asks whether the expected kind is among the violations; other kinds may be reported beside
    // it.
    EXPECT_TRUE(v.Has(c.expected)) << c.name;
  }
}

// A fixed store that answers every call, so the lines can be compared.
class ScriptTarget : public LoadTarget {
 public:
  KeyAnswer Lookup(const std::string&, int64_t) override {
    KeyAnswer a;
    a.outcome = next_unknown_ ? LoadOutcome::kUnknown : LoadOutcome::kOk;
    a.version = version_;
    a.has_value = version_ >= 0;
    a.value = "v";
    return a;
  }
  // Refusing every update keeps the store at version 4, so each lookup in the history must show
  // the same version.
  KeyAnswer Update(const std::string&, const std::string&, int64_t expected, int64_t) override {
    KeyAnswer a;
    a.outcome = LoadOutcome::kRefused;
    a.error = "stale";
    last_expected_ = expected;
    return a;
  }
  KeyAnswer Delete(const std::string&, int64_t, int64_t) override { return {}; }
  LockAnswer Acquire(const std::string&, int64_t) override { return {}; }
  void Release(const std::string&) override {}
  bool Watch(const std::string&) override { return false; }

  int64_t version_ = 4;
  bool next_unknown_ = false;
  int64_t last_expected_ = -100;
};

TEST(LoadDriverTest, VersionsAreShiftedIntoTheHistory) {
  ScriptTarget target;
  std::ostringstream out;
  LoadOptions o;
  o.client_id = "x";
  o.ops = 40;
  o.keys = 1;
  o.locks = 0;
  o.watches = 0;
  int64_t now = 0;
  LoadDriver d(o, &target, &out);
  // Every reading is 10 later than the last, so an answer is strictly later than its call.
  d.set_clock([&] { return now += 10; });
  d.Run();
  std::vector<HistoryEvent> events;
  std::string error;
  ASSERT_TRUE(ParseHistory(out.str(), "x", &events, &error)) << error;
  bool saw_update = false;
  for (const HistoryEvent& e : events) {
    if (e.op == HistoryOp::kLookup) {
      EXPECT_EQ(e.version, 5);
      EXPECT_EQ(e.digest, LoadDriver::Digest("v"));
    }
    if (e.op == HistoryOp::kUpdate) {
      saw_update = true;
      EXPECT_EQ(e.version, 6);  // expects the store's 4, writes its 5
      EXPECT_EQ(e.result, HistoryResult::kError);
      EXPECT_EQ(e.error, "stale");
      ASSERT_TRUE(e.call_ns && e.answer_ns);
      EXPECT_LT(*e.call_ns, *e.answer_ns);
    }
  }
  EXPECT_TRUE(saw_update);
  // The target is given the store's own number, 4; the shift by one is confined to the history.
  EXPECT_EQ(target.last_expected_, 4);
}

// Answers as a client may receive them: no answer in time, a refusal, and a
// grant that comes after the acquire gave up.
class LateTarget : public LoadTarget {
 public:
  KeyAnswer Lookup(const std::string&, int64_t) override {
    KeyAnswer a;
    a.outcome = LoadOutcome::kOk;
    a.version = 2;
    a.has_value = true;
    a.value = "v";
    return a;
  }
  KeyAnswer Update(const std::string&, const std::string&, int64_t, int64_t) override {
    return {};  // no answer in time
  }
  KeyAnswer Delete(const std::string&, int64_t, int64_t) override {
    KeyAnswer a;
    a.outcome = LoadOutcome::kRefused;
    a.error = "nonexistent";
    return a;
  }
  LockAnswer Acquire(const std::string& lock, int64_t) override {
    // The grant comes once the driver has withdrawn the request.
    std::lock_guard<std::mutex> l(callbacks_->mu);
    // Queues a copy of the callback, taken under its mutex, which the driver's destructor cannot
    // clear. DeliverLateGrants must therefore run while the driver is alive. The values 9, 100 and
    // 200 come back in the expected history line.
    if (callbacks_->late_grant) late_.push_back([cb = callbacks_->late_grant, lock] { cb(lock, 9, 100, 200); });
    return {};
  }
  void Release(const std::string&) override {}
  bool Watch(const std::string&) override { return false; }

  void DeliverLateGrants() {
    for (auto& fn : late_) fn();
    late_.clear();
  }

 private:
  std::vector<std::function<void()>> late_;
};

TEST(LoadDriverTest, OutcomesAreRecordedAsReceivedWithTheirEndTimes) {
  LateTarget target;
  std::ostringstream out;
  LoadOptions o;
  o.client_id = "x";
  o.ops = 60;
  o.keys = 1;
  o.locks = 1;
  o.watches = 0;
  int64_t now = 1000;
  LoadDriver d(o, &target, &out);
  d.set_clock([&] { return now += 10; });
  d.Run();
  target.DeliverLateGrants();
  std::vector<HistoryEvent> events;
  std::string error;
  ASSERT_TRUE(ParseHistory(out.str(), "x", &events, &error)) << error << "\n" << out.str();
  std::map<std::string, int> seen;
  for (const HistoryEvent& e : events) {
    const std::string line = FormatHistoryEvent(e);
    if (e.op == HistoryOp::kUpdate || e.op == HistoryOp::kAcquire) {
      // Unknown, with the time the client stopped waiting.
      EXPECT_EQ(e.result, HistoryResult::kUnknown) << line;
      ASSERT_TRUE(e.call_ns && e.answer_ns) << line;
      EXPECT_LT(*e.call_ns, *e.answer_ns) << line;
    } else if (e.op == HistoryOp::kDelete) {
      EXPECT_EQ(e.result, HistoryResult::kError) << line;
      EXPECT_EQ(e.error, "nonexistent") << line;
      EXPECT_TRUE(e.answer_ns) << line;
    } else if (e.op == HistoryOp::kLateGrant) {
      EXPECT_EQ(line, "x lategrant 100 200 ok load/l0 - - 9");
    }
    // Counts lines by client and operation. The search starts at index 2, past the space after the
    // one-letter client id, so "x update 1010 ..." gives "x update".
    ++seen[line.substr(0, line.find(' ', 2))];
  }
  EXPECT_GT(seen["x update"], 0) << out.str();
  EXPECT_GT(seen["x delete"], 0) << out.str();
  EXPECT_GT(seen["x acquire"], 0) << out.str();
  // Each acquire queued one late grant, so none may be dropped or written twice.
  EXPECT_EQ(seen["x lategrant"], seen["x acquire"]) << out.str();
  EXPECT_EQ(out.str().find('#'), std::string::npos) << "no comment lines: " << out.str();
}

// Each run gets a fresh clock from 0 and the same client id, so equal seeds must give identical
// text and a difference can come only from the seed.
TEST(LoadDriverTest, SameSeedSameMix) {
  auto run = [](uint64_t seed) {
    ScriptTarget target;
    std::ostringstream out;
    LoadOptions o;
    o.seed = seed;
    o.ops = 50;
    o.locks = 0;
    LoadDriver d(o, &target, &out);
    int64_t now = 0;
    d.set_clock([&] { return now += 1; });
    d.Run();
    return out.str();
  };
  EXPECT_EQ(run(5), run(5));
  EXPECT_NE(run(5), run(6));
}

}  // namespace
}  // namespace tarvex::zentor::testing
