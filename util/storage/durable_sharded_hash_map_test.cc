/*
 * Exercises a durable map end to end: updates go into a write-ahead log, the log hands batches to
 * a record store, and a second map built over the same store must come back with the same
 * contents. Two tests use the file store; the remaining durable-map tests use an in-memory one
 * that can hold batches, which turns completion into a step the test takes itself. The event
 * driver has a single thread, so tests wait on callbacks, poll, or queue a marker behind the
 * running work. The last test covers the in-memory sharded map alone.
 */
#include "util/storage/durable_sharded_hash_map.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "open_util/storage/WAL_filesystem.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::storage {
namespace {

using Op = WriteAheadLog::RecordStoreOp;
using IntMap = DurableShardedHashMap<int64_t, int64_t>;

// Keeps records in memory (checkpoint and deltas since, like the file
// store); completes at once unless held; counts what it sees.
class SpyStore : public WriteAheadLog::RecordStore {
 public:
  void Queue(std::shared_ptr<const WriteAheadLog::OpQueue> batch,
             std::function<void()> done) override {
    std::unique_lock<std::mutex> l(mu_);
    // A held batch is not performed at all: its records and counts stay invisible until
    // ReleaseOne, although the log has already handed it over.
    if (hold_) {
      held_.emplace_back(batch, std::move(done));
      return;
    }
    Perform(*batch);
    // The mutex is not recursive, so a callback that queues another batch from inside done() would
    // deadlock if the lock were still held.
    l.unlock();
    done();
  }

  // Affects later batches only. Those already held stay held, which is why tests loop on
  // ReleaseOne after switching the hold off.
  void SetHold(bool hold) {
    std::unique_lock<std::mutex> l(mu_);
    hold_ = hold;
  }

  // Completes the oldest held batch; false when none is held.
  bool ReleaseOne() {
    std::unique_lock<std::mutex> l(mu_);
    if (held_.empty()) return false;
    // The pair is moved out before the pop, so the batch and its callback stay alive through
    // Perform and done().
    auto [batch, done] = std::move(held_.front());
    held_.pop_front();
    Perform(*batch);
    l.unlock();
    done();
    return true;
  }

  // The flag matters for kWriteRecord alone, where checkpoint records and deltas are counted
  // apart; other opcodes ignore it.
  int Count(Op::Opcode opcode, bool checkpoint_records = false) {
    std::lock_guard<std::mutex> l(mu_);
    if (opcode == Op::kWriteRecord) return checkpoint_records ? cp_writes_ : delta_writes_;
    return counts_[opcode];
  }

 private:
  // The caller holds mu_. Ops take effect in batch order, and reads write their result into the op
  // itself.
  void Perform(const WriteAheadLog::OpQueue& batch) {
    for (const auto& op : batch) {
      ++counts_[op->opcode];
      switch (op->opcode) {
        case Op::kInitiateRecovery:
          // The checkpoint is listed ahead of the deltas, so replaying in this order lets a newer
          // delta override the checkpointed value of its key.
          reading_.clear();
          for (auto& r : checkpoint_) reading_.push_back({r, true});
          for (auto& r : deltas_) reading_.push_back({r, false});
          break;
        case Op::kReadRecord:
          // When nothing is left, the op's record stays as it came in, which tells the reader that
          // the log has ended.
          if (!reading_.empty()) {
            op->record = ZeroCopyBuffer::FromString(reading_.front().first);
            op->is_checkpoint = reading_.front().second;
            reading_.pop_front();
          }
          break;
        case Op::kStartCheckpoint:
          // checkpoint_ and deltas_ are left alone here, so a checkpoint that is never finalized
          // costs no data. A second start simply throws away what the first had gathered.
          pending_.clear();
          since_.clear();
          break;
        case Op::kFinalizeCheckpoint:
          // The new checkpoint replaces the old one together with the deltas it covers. With 101
          // deltas before the start and 3 after it, deltas_ shrinks to those 3.
          checkpoint_ = pending_;
          deltas_ = since_;
          break;
        case Op::kWriteRecord:
          if (op->is_checkpoint) {
            ++cp_writes_;
            pending_.push_back(op->record->ToString());
          } else {
            ++delta_writes_;
            // A delta goes on both lists because the checkpoint in progress may or may not be
            // finalized: deltas_ serves recovery until then, since_ afterwards.
            deltas_.push_back(op->record->ToString());
            since_.push_back(op->record->ToString());
          }
          break;
      }
    }
  }

  std::mutex mu_;
  bool hold_ = false;
  std::deque<std::pair<std::shared_ptr<const WriteAheadLog::OpQueue>, std::function<void()>>> held_;
  // Indexed directly by opcode, so opcode values must stay below 5.
  int counts_[5] = {};
  int cp_writes_ = 0;
  int delta_writes_ = 0;
  // Recovery reads checkpoint_ and deltas_; pending_ and since_ are their successors, swapped in
  // at finalize. They belong to the store, so a new log over the same store sees what an earlier
  // one wrote.
  std::vector<std::string> checkpoint_, pending_, deltas_, since_;
  std::deque<std::pair<std::string, bool>> reading_;
};

// Records already in the log are brought back while the map is constructed, unless reset is true.
std::unique_ptr<IntMap> MakeMap(std::shared_ptr<thread::EventDriver> ed,
                                std::shared_ptr<WriteAheadLog> wal, bool reset = false) {
  return std::make_unique<IntMap>(ed, wal, reset, Int64ToBuffer, Int64FromBuffer, Int64ToBuffer,
                                  Int64FromBuffer, 100);
}

// Returns once the update is durable, so calling it while the store holds batches would block. The
// callback may refer to the local promise because this function does not return before it has run.
void UpdateSync(IntMap* map, int64_t k, int64_t v) {
  std::promise<void> done;
  map->Update(k, v, [&done]() { done.set_value(); });
  ::tarvex::testing::AwaitOrAbort(done.get_future());
}

// A missing key is reported as {false, 0}.
std::pair<bool, int64_t> LookupSync(IntMap* map, int64_t k) {
  std::promise<std::pair<bool, int64_t>> done;
  map->Lookup(k, [&done](bool found, int64_t v) { done.set_value({found, v}); });
  return ::tarvex::testing::AwaitOrAbort(done.get_future());
}

// Waits, boundedly, for a condition that event-driver work makes true.
bool Eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 5000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One more look after the last sleep, so a condition that came true during it still counts. The
  // loop allows at least 5000 x 1 ms = 5 s.
  return cond();
}

class DurableShardedHashMapTest : public ::testing::Test {
 protected:
  // Lets the event driver (one thread) finish what it is running.
  void Drain() {
    // With one thread the marker cannot run beside the function in progress, so once it has run,
    // that function is finished. A driver with more threads would break this.
    std::promise<void> p;
    ed_->Add([&p]() { p.set_value(); });
    ::tarvex::testing::AwaitOrAbort(p.get_future());
  }

  std::shared_ptr<thread::EventDriver> ed_ = std::make_shared<thread::EventDriver>(1, "dshm");
};

TEST_F(DurableShardedHashMapTest, RestartGivesTheSameContents) {
  // mkdtemp overwrites the X characters in place, so this must be a writable array and not a
  // pointer to a literal.
  char tmpl[] = "/tmp/dshm_test.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  WALFilesystem::Params p;
  p.durable_writes = false;
  {
    auto wal = std::make_shared<WriteAheadLog>(std::make_shared<WALFilesystem>(dir, p),
                                               WriteAheadLog::Params());
    auto map = MakeMap(ed_, wal);
    for (int64_t k = 0; k < 300; ++k) UpdateSync(map.get(), k, k * 10);  // checkpoints on the way
    UpdateSync(map.get(), 7, -7);
    UpdateSync(map.get(), -1, 1);  // a negative key
    std::promise<void> erased;
    // Key 1000 was never stored: erasing it along with real keys must still complete.
    map->Erase({3, 4, 1000}, [&erased]() { erased.set_value(); });
    ::tarvex::testing::AwaitOrAbort(erased.get_future());
    std::promise<void> erased_one;
    map->Erase({5}, [&erased_one]() { erased_one.set_value(); });
    ::tarvex::testing::AwaitOrAbort(erased_one.get_future());
    // The scope should not end with a checkpoint under way, so the second log opens a directory at
    // rest.
    ASSERT_TRUE(Eventually([&] { return !wal->checkpointing(); }));
  }
  auto wal = std::make_shared<WriteAheadLog>(std::make_shared<WALFilesystem>(dir, p),
                                             WriteAheadLog::Params());
  auto map = MakeMap(ed_, wal);
  auto [locker, shards] = map->AcquireShardedHashMap();
  // Keys 0 to 299 plus -1 make 301. Rewriting 7 adds none, and of the erased keys only 3, 4 and 5
  // existed, leaving 298.
  EXPECT_EQ(shards->num_entries(), 298);  // 301 keys, three erased
  // Gives back the lock taken along with the shards before calling the map's own methods again.
  locker.reset();
  EXPECT_EQ(LookupSync(map.get(), 7), std::make_pair(true, int64_t{-7}));
  EXPECT_EQ(LookupSync(map.get(), -1), std::make_pair(true, int64_t{1}));
  EXPECT_EQ(LookupSync(map.get(), 299), std::make_pair(true, int64_t{2990}));
  for (int64_t gone : {3, 4, 5, 1000}) {
    EXPECT_EQ(LookupSync(map.get(), gone), std::make_pair(false, int64_t{0})) << gone;
  }
  // The map and the log go first, so neither is still working in the directory when it is deleted.
  map.reset();
  wal.reset();
  std::system(("rm -rf " + dir).c_str());
}

// Two updates of one key must reach the log one after the other, or a restart could bring back the
// older value. A lookup issued after both has to see the second.
TEST_F(DurableShardedHashMapTest, SecondUpdateOfAKeyWaitsForTheFirstToBeDurable) {
  auto store = std::make_shared<SpyStore>();
  auto wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params());
  auto map = MakeMap(ed_, wal);
  store->SetHold(true);
  std::atomic<int> first{0}, second{0};
  std::promise<std::pair<bool, int64_t>> looked;
  map->Update(1, 100, [&first]() { ++first; });
  map->Update(1, 200, [&second]() { ++second; });
  map->Lookup(1, [&looked](bool f, int64_t v) { looked.set_value({f, v}); });
  // GetDeltaCount counts records given to the log, the store's count those performed. One against
  // zero means the first write is in flight but held.
  ASSERT_TRUE(Eventually([&] { return store->Count(Op::kWriteRecord) == 0 && wal->GetDeltaCount() == 1; }));
  // Only the first record is in the log; nothing is durable yet.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The pause gives a second record time to show up, had it been sent early.
  EXPECT_EQ(wal->GetDeltaCount(), 1);
  EXPECT_EQ(first.load() + second.load(), 0);
  // Finishing the first write lets the second into the log, where it is held in turn: the delta
  // count rises to 2 while its callback stays silent.
  ASSERT_TRUE(store->ReleaseOne());
  ASSERT_TRUE(Eventually([&] { return first.load() == 1 && wal->GetDeltaCount() == 2; }));
  EXPECT_EQ(second.load(), 0);
  // The hold goes off first so that batches queued by later completions are not held again; the
  // loop then clears the backlog.
  store->SetHold(false);
  while (store->ReleaseOne()) {
  }
  ASSERT_TRUE(Eventually([&] { return second.load() == 1; }));
  auto answer = ::tarvex::testing::AwaitOrAbort(looked.get_future());
  EXPECT_EQ(answer, std::make_pair(true, int64_t{200}));
  map.reset();
  // The assignment inside the call drops the test's reference to the old log and passes the new
  // one on. Replay meets 100 and then 200, so 200 wins.
  auto again = MakeMap(ed_, wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()));
  EXPECT_EQ(LookupSync(again.get(), 1), std::make_pair(true, int64_t{200}));
}

TEST_F(DurableShardedHashMapTest, WriteCompletingAfterTheMapIsGoneDoesNothing) {
  auto store = std::make_shared<SpyStore>();
  auto wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params());
  auto map = MakeMap(ed_, wal);
  store->SetHold(true);
  std::atomic<int> done{0};
  map->Update(1, 100, [&done]() { ++done; });
  // Without this wait the map might be destroyed before its record reached the log, and no
  // completion would be left to test.
  ASSERT_TRUE(Eventually([&] { return wal->GetDeltaCount() == 1; }));
  map.reset();
  // The log outlives the map; its completion must not reach the map.
  store->SetHold(false);
  ASSERT_TRUE(store->ReleaseOne());
  // Lets work posted by the completion run before the counter is checked; otherwise a late
  // callback would go unnoticed.
  Drain();
  EXPECT_EQ(done.load(), 0);
  // The record itself was written.
  auto again = MakeMap(ed_, wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()));
  EXPECT_EQ(LookupSync(again.get(), 1), std::make_pair(true, int64_t{100}));
}

TEST_F(DurableShardedHashMapTest, CheckpointStartsWhenDeltasExceedTheLargerOfHundredAndHalf) {
  auto store = std::make_shared<SpyStore>();
  auto wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params());
  auto map = MakeMap(ed_, wal);
  // Exactly 100 deltas sit on the limit without exceeding it, so no checkpoint may start yet.
  for (int64_t k = 0; k < 100; ++k) UpdateSync(map.get(), k, k);
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), 0);
  // A start could be decided after the update's callback has fired, hence a second look once the
  // driver is idle.
  Drain();
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), 0);
  UpdateSync(map.get(), 100, 100);  // 101 deltas > max(100, 101/2)
  ASSERT_TRUE(Eventually([&] { return store->Count(Op::kFinalizeCheckpoint) == 1; }));
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), 1);
  EXPECT_EQ(store->Count(Op::kWriteRecord, true), 101 + 1);  // and the closing record

  // Grow to 1000 entries, then overwrite: the next start comes only once
  // the delta count passes 500.
  for (int64_t k = 101; k < 1000; ++k) UpdateSync(map.get(), k, k);
  ASSERT_TRUE(Eventually([&] { return !wal->checkpointing(); }));
  // Growing to 1000 entries sets off further checkpoints, so the number of starts is read here and
  // not assumed.
  const int starts = store->Count(Op::kStartCheckpoint);
  for (int i = 0; i < 1000; ++i) {
    // Read before the update, because starting a checkpoint may change the count. Overwriting
    // keeps the map at 1000 entries, so the limit stays at max(100, 1000/2) = 500.
    const int64_t before = wal->GetDeltaCount();
    UpdateSync(map.get(), i, -i);
    Drain();
    if (store->Count(Op::kStartCheckpoint) > starts) {
      EXPECT_EQ(before + 1, 501);
      break;
    }
    ASSERT_LE(before + 1, 500);
  }
  // Also fails if the loop ran out without any start.
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), starts + 1);
}

TEST_F(DurableShardedHashMapTest, ShardGrowthDuringACheckpointRestartsIt) {
  auto store = std::make_shared<SpyStore>();
  auto wal = std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params());
  auto map = MakeMap(ed_, wal);
  // Stops right at the limit, so the next update is the one that sets off a checkpoint.
  for (int64_t k = 0; k < 100; ++k) UpdateSync(map.get(), k, k);
  store->SetHold(true);
  // The 101st change starts a checkpoint of the one shard; the store holds
  // everything, so its next step waits while the map grows to two shards.
  std::atomic<int> done{0};
  // Plain Update, since waiting for each callback would block while the store holds its batches.
  for (int64_t k = 100; k < 200; ++k) map->Update(k, k, [&done]() { ++done; });
  ASSERT_TRUE(Eventually([&] {
    // The lock is released when the lambda returns, so updates can be applied between polls.
    auto [l, m] = map->AcquireShardedHashMap();
    return m->num_shards() == 2;
  }));
  // The start has been queued at most; the store has performed nothing since the hold.
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), 0);
  store->SetHold(false);
  while (store->ReleaseOne()) {
  }
  ASSERT_TRUE(Eventually([&] { return store->Count(Op::kFinalizeCheckpoint) == 1; }));
  EXPECT_EQ(done.load(), 100);
  EXPECT_EQ(store->Count(Op::kStartCheckpoint), 2);       // started, then restarted
  // The first attempt wrote the single shard with its 101 entries, the restarted one all 200, and
  // the closing record adds 1.
  EXPECT_EQ(store->Count(Op::kWriteRecord, true), 101 + 200 + 1);
  map.reset();
  auto again = MakeMap(ed_, std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()));
  auto [l, m] = again->AcquireShardedHashMap();
  EXPECT_EQ(m->num_entries(), 200);
}

TEST_F(DurableShardedHashMapTest, ResetForgetsTheLog) {
  auto store = std::make_shared<SpyStore>();
  {
    auto map = MakeMap(ed_, std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()));
    UpdateSync(map.get(), 1, 1);
  }
  {
    auto map = MakeMap(ed_, std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()), true);
    EXPECT_EQ(LookupSync(map.get(), 1), std::make_pair(false, int64_t{0}));
  }
  // This map is opened without reset, so finding nothing shows that the previous reset emptied the
  // log itself and not just that map.
  auto map = MakeMap(ed_, std::make_shared<WriteAheadLog>(store, WriteAheadLog::Params()));
  EXPECT_EQ(LookupSync(map.get(), 1), std::make_pair(false, int64_t{0}));
}

// A damaged log never yields a partial map: construction stops the process
// with the log's error.
TEST_F(DurableShardedHashMapTest, DamagedLogStopsConstruction) {
  // The event-driver thread is already running, which makes a plain fork risky. In this style the
  // child process runs the test afresh up to EXPECT_DEATH, so it creates and damages a directory
  // of its own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  char tmpl[] = "/tmp/dshm_test.XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  {
    auto wal = std::make_shared<WriteAheadLog>(
        std::make_shared<WALFilesystem>(dir, WALFilesystem::Params()), WriteAheadLog::Params());
    auto map = MakeMap(ed_, wal);
    // Fifty updates stay below the checkpoint limit, so the records remain together in the first
    // delta file.
    for (int64_t k = 0; k < 50; ++k) UpdateSync(map.get(), k, k);
  }
  // One flipped byte in the sixth of the fifty records: valid ones follow.
  const std::string path = dir + "/wal_delta_0";
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  int64_t at = 0;
  // Steps over five records. Each has a 12-byte header with its payload size at offset 4, so a
  // size of 20 would put the next record 32 bytes further on.
  for (int i = 0; i < 5; ++i) {
    int32_t size = 0;
    memcpy(&size, bytes.data() + at + 4, 4);
    at += 12 + size;
  }
  // Offset 10 lies beyond the size field (bytes 4 to 7) but inside the header, so the record's
  // length stays intact and the records after it can still be located.
  bytes[at + 10] ^= 0x01;
  // The temporary stream closes at the end of this statement, so the damaged bytes are in the file
  // before it is reopened.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  auto construct = [&dir]() {
    auto ed = std::make_shared<thread::EventDriver>(1, "dshm_death");
    auto wal = std::make_shared<WriteAheadLog>(
        std::make_shared<WALFilesystem>(dir, WALFilesystem::Params()), WriteAheadLog::Params());
    MakeMap(ed, wal);
  };
  EXPECT_DEATH(construct(),
               "Recovery of the durable map's write-ahead log failed: Error::kCorrupt");
  std::system(("rm -rf " + dir).c_str());
}

TEST(ShardedHashMapTest, ShardCountFollowsTheEntries) {
  ShardedHashMap<int64_t, int> map(100);
  // Passing true inserts the missing key. 199 entries still fit one shard of target size 100; the
  // 200th brings the second.
  for (int64_t k = 0; k < 199; ++k) map.Lookup(k, true);
  EXPECT_EQ(map.num_shards(), 1);
  map.Lookup(199, true);
  EXPECT_EQ(map.num_shards(), 2);
  for (int64_t k = 200; k < 400; ++k) map.Lookup(k, true);
  EXPECT_EQ(map.num_shards(), 4);
  // Shrinking works as well: 300 erasures leave 100 entries and a single shard.
  for (int64_t k = 399; k >= 100; --k) map.Erase(k);
  EXPECT_EQ(map.num_entries(), 100);
  EXPECT_EQ(map.num_shards(), 1);
  // A negative key lands by its bit pattern.
  ShardedHashMap<int64_t, int> two(1);
  two.Lookup(0, true);
  two.Lookup(1, true);
  ASSERT_EQ(two.num_shards(), 2);
  // As unsigned, -1 is 2^64 - 1, which is odd, so the shard is 1. A signed -1 % 2 would give -1,
  // no valid index.
  EXPECT_EQ(two.ShardOf(-1), static_cast<int64_t>(static_cast<uint64_t>(-1) % 2));
}

}  // namespace
}  // namespace tarvex::storage
