// The database over its log: delta records, checkpoints, recovery.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <dirent.h>

#include <map>
#include <mutex>
#include <random>
#include <memory>
#include <string>
#include <vector>

#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/testing/power_loss.h"
#include "testing/base/log_capture.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"

namespace tarvex::zentor::server {
namespace {

using testing::CheckDbInvariants;
using testing::MemoryRecordStore;
using testing::TestDb;

// With empty `data` the value field stays unset instead of being set to an empty string, so the
// record carries just its name and version.
std::shared_ptr<const DbValue> KeyValue(const std::string& name, int64_t version, const std::string& data = "") {
  auto value = std::make_shared<DbValue>();
  value->mutable_key_record()->set_key(name);
  value->mutable_key_record()->set_version(version);
  if (!data.empty()) value->mutable_key_record()->set_value(data);
  return value;
}

// The database key is not the bare name: the record for 3 holds "k3", while the map entry sits
// under the key DbUtils derives from it.
std::string KeyOf(int i) { return DbUtils::GetDbKeyForKeyRecord("k" + std::to_string(i)); }

// One call is one batch and so one delta record, which the threshold tests count on. A failed
// ASSERT here leaves only this helper, not the calling test.
void Put(TestDb* t, int i, int64_t version = 1) {
  ASSERT_TRUE(t->Update({{KeyOf(i), KeyValue("k" + std::to_string(i), version)}}));
}

// Every (key, encoded value) of the database.
std::map<std::string, std::string> Contents(const Db& db) {
  std::map<std::string, std::string> contents;
  for (const Db::Shard& shard : db.shards()) {
    for (const auto& [key, value] : shard) contents[key] = value.SerializeAsString();
  }
  return contents;
}

size_t Count(const std::string& text, const std::string& line) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping hits count too: "aa" is found
  // twice in "aaa".
  for (size_t pos = text.find(line); pos != std::string::npos; pos = text.find(line, pos + 1)) ++n;
  return n;
}

// With a threshold of 3, three batches leave three deltas and no checkpoint; the fourth makes 4 >
// 3, and that 4 is the number ending the logged message. No delay between shards is set, so the
// checkpoint has finished when Put returns.
TEST(DbPersistenceTest, CountThresholdIsCrossedNotReached) {
  gflags::FlagSaver saver;
  FLAGS_delta_record_count_threshold = 3;
  TestDb t;
  tarvex::testing::LogCapture log;
  for (int i = 0; i < 3; ++i) Put(&t, i);
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 0);
  Put(&t, 3);
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 1);
  EXPECT_FALSE(t.db().checkpoint_running());
  EXPECT_EQ(Count(log.text(), "Checkpointing as delta record count threshold exceeded.4"), 1u);
  EXPECT_EQ(Count(log.text(), "size threshold"), 0u);
  // The checkpoint holds every key (and the log's closing record); the log
  // forgot the older deltas.
  EXPECT_EQ(t.store().num_checkpoint_records(), 4u + 1);
  EXPECT_EQ(t.store().num_delta_records(), 0u);
  // The log keeps its own delta count apart from the store's records; both must drop to zero, or
  // the next batch would cross the threshold again at once.
  EXPECT_EQ(t.wal().GetDeltaCount(), 0);
}

TEST(DbPersistenceTest, SizeThresholdIsCrossedNotReached) {
  gflags::FlagSaver saver;
  TestDb t;
  Put(&t, 0, 1);
  // The unit is measured rather than written as a constant, so the test does not depend on the
  // record encoding. The threshold is set only afterwards: two records of this size equal it and
  // do nothing, the third makes 3 * one and crosses it.
  const int64_t one = t.wal().GetDeltaRecordTotalSizeBytes();
  ASSERT_GT(one, 0);
  FLAGS_delta_record_size_threshold_bytes = 2 * one;
  tarvex::testing::LogCapture log;
  Put(&t, 0, 2);  // same size: exactly at the threshold
  EXPECT_EQ(t.wal().GetDeltaRecordTotalSizeBytes(), 2 * one);
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 0);
  Put(&t, 0, 3);
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 1);
  EXPECT_EQ(Count(log.text(), "Checkpointing as delta record size threshold exceeded." + std::to_string(3 * one)),
            1u);
  EXPECT_EQ(Count(log.text(), "count threshold"), 0u);
}

// The second batch makes 2 > 1 and starts a checkpoint that the delay keeps open. The next two
// batches cross the threshold as well, but each only logs that one is running, hence two such
// lines against one start.
TEST(DbPersistenceTest, OneCheckpointAtATime) {
  gflags::FlagSaver saver;
  FLAGS_delta_record_count_threshold = 1;
  FLAGS_zentor_db_injected_delay_between_shard_checkpoints_ms = 10;
  TestDb t;
  tarvex::testing::LogCapture log;
  Put(&t, 0);
  Put(&t, 1);  // starts the checkpoint; its next step waits 10 ms
  EXPECT_TRUE(t.db().checkpoint_running());
  Put(&t, 2);
  Put(&t, 3);
  EXPECT_EQ(Count(log.text(), "Checkpoint already running."), 2u);
  EXPECT_EQ(Count(log.text(), "count threshold exceeded."), 1u);
  // The fake clock counts microseconds: 10'000 is the one 10 ms step the checkpoint was waiting
  // for.
  t.runner().Advance(10'000);
  EXPECT_FALSE(t.db().checkpoint_running());
  // The two refused starts are not made up for later: the count stays at one although two deltas
  // came in meanwhile.
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 1);
  // Shard 0 was written before keys 2 and 3: they come from the deltas.
  const auto before = Contents(t.db());
  t.Restart();
  EXPECT_EQ(Contents(t.db()), before);
}

// At threshold 0 a single batch is enough (1 > 0), even one that only deletes a key that is not
// there. A checkpoint without any element must still be finalized and be recoverable.
TEST(DbPersistenceTest, EmptyDatabaseCheckpoints) {
  gflags::FlagSaver saver;
  FLAGS_delta_record_count_threshold = 0;
  TestDb t;
  ASSERT_TRUE(t.Update({}, {"Key:absent"}));
  EXPECT_FALSE(t.db().checkpoint_running());
  EXPECT_EQ(t.store().num_finalized_checkpoints(), 1);
  t.Restart();
  EXPECT_EQ(t.db().num_elements(), 0u);
  EXPECT_TRUE(t.recovered_sessions().empty());
}

TEST(DbPersistenceTest, ReorganisationRestartsTheCheckpoint) {
  gflags::FlagSaver saver;
  FLAGS_desired_shard_elements = 2;  // 8 shards at 16 keys, 16 at 32
  TestDb t;
  for (int i = 0; i < 16; ++i) Put(&t, i);
  ASSERT_EQ(t.db().shards().size(), 8u);
  // Setting the threshold to the current count, 16, makes exactly the next batch cross it (17 >
  // 16), after the database has settled at 8 shards.
  FLAGS_delta_record_count_threshold = t.wal().GetDeltaCount();
  FLAGS_zentor_db_injected_delay_between_shard_checkpoints_ms = 10;
  Put(&t, 16);  // the checkpoint writes shard 0 now, one shard every 10 ms
  t.runner().Advance(30'000);  // shards 1 to 3
  // These batches arrive with shards 0 to 3 of the old layout already written. The 32nd key
  // doubles the shards to 16, after which the old shard numbers no longer say which keys have been
  // saved.
  for (int i = 17; i < 32; ++i) Put(&t, i);
  ASSERT_EQ(t.db().shards().size(), 16u);
  // One second of fake time, well over the 160 ms that sixteen shards at 10 ms each take from the
  // start.
  t.runner().Advance(1'000'000);
  EXPECT_FALSE(t.db().checkpoint_running());
  ASSERT_EQ(t.store().num_finalized_checkpoints(), 1);
  // Started again after the growth: every key once, none from the old
  // layout, and the log's closing record.
  EXPECT_EQ(t.store().num_checkpoint_records(), 32u + 1);
  // With no delta left, the restart below rebuilds all 32 keys from the checkpoint alone, so a key
  // the restarted pass had missed would show up.
  EXPECT_EQ(t.store().num_delta_records(), 0u);
  const auto before = Contents(t.db());
  t.Restart();
  EXPECT_EQ(Contents(t.db()), before);
  EXPECT_EQ(CheckDbInvariants(t.db()), "");
}

// A Db over a log in files, on a fake runner; the store's own thread
// answers.
class FileDb {
 public:
  // Returns only after recovery. `recovered` is a local the callback refers to, so the wait has to
  // end before the frame does; CHECK is used because a constructor cannot hand back a failure.
  explicit FileDb(const std::string& dir, storage::WALFilesystem::Params params = {})
      : runner_(std::make_shared<misc::testing::FakeRunner>()),
        store_(std::make_shared<storage::WALFilesystem>(dir, params)),
        wal_(std::make_shared<storage::WriteAheadLog>(store_, storage::WriteAheadLog::Params())) {
    bool recovered = false;
    db_ = std::make_unique<Db>(nullptr, runner_, wal_, [&recovered](std::vector<SessionRecord>) { recovered = true; });
    CHECK(Wait([&] { return recovered; }));
  }
  // Holders go before what they hold: the database has the log, the log has the store. The tests
  // open the same directory again right after this.
  ~FileDb() {
    db_.reset();
    wal_.reset();
    store_.reset();
  }

  bool Update(const Db::Updates& updates, const Db::Deletes& deletes = {}) {
    bool done = false;
    db_->Update(updates, deletes, [&done] { done = true; });
    // Also waits for a checkpoint the batch may have started, so consecutive calls do not overlap
    // with one and the files are settled between batches.
    return Wait([&] { return done && !db_->checkpoint_running(); });
  }
  Db& db() { return *db_; }

 private:
  // The result tells whether `done` came to hold: the constructor turns false into a CHECK
  // failure, Update() passes it on to the test.
  bool Wait(const std::function<bool()>& done) {
    return runner_->RunUntil(done, [] { return true; });
  }

  // Members are initialised in this order, whatever the constructor's list says: `store_` has to
  // stay ahead of `wal_`, which is built from it.
  std::shared_ptr<misc::testing::FakeRunner> runner_;
  std::shared_ptr<storage::WALFilesystem> store_;
  std::shared_ptr<storage::WriteAheadLog> wal_;
  std::unique_ptr<Db> db_;
};

// Fifty batches covering insert, overwrite and delete: 30 keys are written, k0, k3 to k27 are
// overwritten with version 99 and no data, and k1, k4 to k28 are deleted. 30 - 10 leaves the 20
// keys the tests expect.
void WriteHistory(FileDb* db) {
  for (int i = 0; i < 30; ++i) {
    ASSERT_TRUE(db->Update({{KeyOf(i), KeyValue("k" + std::to_string(i), i, std::string(100, 'a' + i % 26))}}));
  }
  for (int i = 0; i < 30; i += 3) ASSERT_TRUE(db->Update({{KeyOf(i), KeyValue("k" + std::to_string(i), 99)}}));
  for (int i = 1; i < 30; i += 3) ASSERT_TRUE(db->Update({}, {KeyOf(i)}));
}

TEST(DbPersistenceTest, FileLogReplaysTheSameRecords) {
  // Fifty batches stay below 5000, so that run replays deltas only; at 7 the eighth batch already
  // starts a checkpoint, and recovery has to combine a checkpoint with the deltas after it.
  for (int threshold : {5000, 7}) {
    gflags::FlagSaver saver;
    FLAGS_delta_record_count_threshold = threshold;
    tarvex::testing::ScopedTempDir dir;
    std::map<std::string, std::string> before;
    {
      FileDb db(dir.path());
      WriteHistory(&db);
      before = Contents(db.db());
      EXPECT_EQ(before.size(), 20u);
    }
    FileDb again(dir.path());
    EXPECT_EQ(Contents(again.db()), before) << threshold;
    EXPECT_EQ(CheckDbInvariants(again.db()), "");
  }
}

// The durable bytes of each file, as the store reports its syncs.
class SyncedExtents {
 public:
  // The returned function keeps `this`, so the object must outlive the store that calls it.
  std::function<void(const std::string&, int64_t)> Observer() {
    return [this](const std::string& path, int64_t bytes) {
      if (bytes < 0) return;  // the directory
      std::string name = path.substr(path.rfind('/') + 1);
      // A file synced under its temporary name is recorded under its final one: "tmp_x" counts as
      // "x", the name it has when the directory is cut.
      if (name.rfind("tmp_", 0) == 0) name = name.substr(4);
      std::lock_guard<std::mutex> l(mu_);
      // A later report replaces the earlier one, so the map holds the last synced length of each
      // file. The lock is needed because the store reports from its own thread while the test
      // takes a snapshot.
      extents_[name] = bytes;
    };
  }
  std::map<std::string, int64_t> Snapshot() {
    std::lock_guard<std::mutex> l(mu_);
    return extents_;
  }

 private:
  std::mutex mu_;
  std::map<std::string, int64_t> extents_;
};

TEST(DbPersistenceTest, PowerLossKeepsEveryAnsweredBatch) {
  // A fixed seed makes the cuts the same on each run. The generator is shared by the four
  // combinations, so each gets different draws.
  std::mt19937_64 rng(7);
  for (int threshold : {5000, 7}) {
    for (bool torn : {false, true}) {
      gflags::FlagSaver saver;
      FLAGS_delta_record_count_threshold = threshold;
      tarvex::testing::ScopedTempDir dir;
      // Declared outside the block that holds the database, as the observer writes into it until
      // the store is gone.
      SyncedExtents synced;
      storage::WALFilesystem::Params params;
      params.sync_observer = synced.Observer();
      std::map<std::string, std::string> answered;
      std::map<std::string, int64_t> durable;
      {
        FileDb db(dir.path(), params);
        WriteHistory(&db);
        // The power goes right after the last answer: what was synced by
        // then survives, a batch still in flight may or may not.
        durable = synced.Snapshot();
        answered = Contents(db.db());
        // Goes straight to the database without waiting for an answer, and after both snapshots
        // were taken, so it is neither in `answered` nor promised by `durable`.
        db.db().Update({{KeyOf(100), KeyValue("k100", 1)}}, {}, nullptr);
      }
      // Runs after the block has closed the database; a store still open could write to the files
      // being cut.
      storage::testing::CutUnsyncedBytes(dir.path(), durable, torn, &rng);
      FileDb again(dir.path());
      std::map<std::string, std::string> recovered = Contents(again.db());
      // The unanswered batch may have survived or not, and both are right, so its key is taken out
      // before comparing. Everything else has to match exactly, whether or not the cut tears a
      // record.
      recovered.erase(KeyOf(100));
      EXPECT_EQ(recovered, answered) << threshold << " " << torn;
      EXPECT_EQ(CheckDbInvariants(again.db()), "");
    }
  }
}

// The names of the directory's delta files.
std::vector<std::string> DeltaFiles(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& [name, bytes] : storage::testing::SnapshotDir(dir)) {
    // rfind with position 0 is a prefix test: only names that start with "wal_delta_" are taken,
    // and they are returned with the directory in front.
    if (name.rfind("wal_delta_", 0) == 0) files.push_back(dir + "/" + name);
  }
  return files;
}

TEST(DbPersistenceDeathTest, DamagedFileLogEndsRecoveryUnshortened) {
  // The store runs a thread of its own, and forking a process that has threads is unreliable; this
  // style starts the child afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  tarvex::testing::ScopedTempDir dir;
  {
    FileDb db(dir.path());
    WriteHistory(&db);
  }
  const std::vector<std::string> files = DeltaFiles(dir.path());
  // The whole history must sit in one file. Otherwise the damage could fall at the end of a file,
  // where it might look like an unfinished write.
  ASSERT_EQ(files.size(), 1u);
  std::string bytes = storage::testing::ReadFileBytes(files[0]);
  // The file is allocated ahead: its records end at the last non-zero byte.
  const size_t end = bytes.find_last_not_of('\0');
  ASSERT_NE(end, std::string::npos);
  // XOR with a non-zero value changes the byte whatever it was, and a third of the way in leaves
  // many intact records behind it, so the damage cannot pass for a torn tail.
  bytes[end / 3] ^= 0x5a;  // inside a record that valid ones follow
  storage::testing::WriteFileBytes(files[0], bytes);
  EXPECT_DEATH(FileDb db(dir.path()), "Check failed: error == WriteAheadLog::Error::kNoError ");
  EXPECT_EQ(storage::testing::ReadFileBytes(files[0]), bytes);
}

// A log holding records the database would never write.
MemoryRecordStore::Ptr StoreWith(const std::vector<ZentorWALRecord>& records) {
  // The records go through a real log, so they are framed and linked as in normal use and only
  // their contents are odd. The log's recovery of the empty store is started before the first
  // record is added; the log itself ends with this function, the store lives on with the caller.
  auto store = std::make_shared<MemoryRecordStore>();
  storage::WriteAheadLog wal(store, storage::WriteAheadLog::Params());
  wal.InitiateRecovery([](ZeroCopyBuffer::PtrConst, bool) {}, [](storage::WriteAheadLog::Error) {});
  for (const ZentorWALRecord& record : records) {
    wal.AddDeltaRecord(ZeroCopyBuffer::FromProto(record), [](storage::WriteAheadLog::Error) {});
  }
  return store;
}

// Builds one batch with session 1 holding a single queued reference to the notification. The two
// switches break it in different ways: without `with_record` the reference points to nothing, and
// a `ref_count` other than 1 disagrees with the one reference that exists.
ZentorWALRecord SessionQueueing(int64_t notification_id, int ref_count, bool with_record) {
  ZentorWALRecord record;
  record.add_updated_keys(DbUtils::GetDbKeyForSessionRecord(1));
  SessionRecord* session = record.add_updated_values()->mutable_session_record();
  session->set_session_id(1);
  session->set_expiration_time_msec(5);
  session->set_highest_notification_id(1);
  SessionRecord::QueuedNotification* queued = session->add_unacked_queued_notification_vec();
  queued->set_active_notification_record_id(notification_id);
  queued->set_session_local_id(1);
  queued->set_request_id(3);
  if (with_record) {
    // Keys and values are parallel lists, the n-th key belonging to the n-th value, so each added
    // key needs its value added in the same order.
    record.add_updated_keys(DbUtils::GetDbKeyForActiveNotificationRecord(notification_id));
    ActiveNotificationRecord* shared = record.add_updated_values()->mutable_active_notification_record();
    shared->set_id(notification_id);
    shared->set_ref_count(ref_count);
    shared->mutable_client_notification()->mutable_lock_yield_notifications()->set_lock_name("L");
  }
  return record;
}

TEST(DbPersistenceTest, RecoveryHandsOverSessionsOfAConsistentLog) {
  // One reference and a stored count of 1 agree, so recovery passes its checks and hands the
  // session over.
  TestDb t(StoreWith({SessionQueueing(4, 1, true)}));
  ASSERT_EQ(t.recovered_sessions().size(), 1u);
  EXPECT_EQ(t.recovered_sessions()[0].session_id(), 1);
}

// A log whose records do not chain (the nodes' logs disagreed): the abort
// says so and what the operator can do, after the check's own text.
TEST(DbPersistenceDeathTest, BrokenLogChainEndsWithWhatTheOperatorCanDo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  MemoryRecordStore::Ptr store;
  {
    TestDb t;
    for (int i = 0; i < 3; ++i) Put(&t, i);
    // A copy, because the database and its store end with this block while the damaged log is
    // opened after it.
    store = t.store().DurableCopy();
  }
  ASSERT_EQ(store->num_delta_records(), 3u);
  // Taking out one of three linked records leaves the other two readable, so what fails is the
  // chain and not the parsing: kMissingData.
  store->DropDeltaRecord(1);
  // The expected text is a regular expression: the parentheses are escaped, and ".*" skips the
  // wording between the phrases that matter.
  EXPECT_DEATH(TestDb t(store),
               "Check failed: error == WriteAheadLog::Error::kNoError \\(Error::kMissingData\\) Replaying the "
               "log failed: the records read do not form one chain.*the nodes' logs disagree.*double fault.*"
               "Keep every node's data directory.*start the nodes that are down.*"
               "--write_ahead_log_ignore_lost_records_during_recovery");
}

TEST(DbPersistenceTest, RecoveryFailureTextNamesTheError) {
  using Error = storage::WriteAheadLog::Error;
  for (Error error : {Error::kMissingData, Error::kCorrupt, Error::kUnableToRead}) {
    const std::string text = Db::RecoveryFailureText(error);
    // Position 0 makes this a prefix test: the error's name in parentheses has to come first,
    // since the text is appended to the output of the failed check.
    EXPECT_EQ(text.rfind(std::string("(") + storage::WriteAheadLog::ErrorToString(error) + ") ", 0), 0u) << text;
    EXPECT_NE(text.find("the nodes' logs disagree"), std::string::npos) << text;
  }
  EXPECT_NE(Db::RecoveryFailureText(Error::kCorrupt).find("does not parse"), std::string::npos);
}

TEST(DbPersistenceDeathTest, RecoveryOfBrokenReferencesEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The session refers to notification 4, which has no record, so looking it up ends at
  // shard.end().
  EXPECT_DEATH(TestDb t(StoreWith({SessionQueueing(4, 1, false)})), "Check failed: iter != shard.end\\(\\) ");
  // Here the record exists but claims two references while the sessions hold one, which gives the
  // "1 vs. 2" in the message.
  EXPECT_DEATH(TestDb t(StoreWith({SessionQueueing(4, 2, true)})),
               "Check failed: iter->second == record->ref_count\\(\\) \\(1 vs. 2\\) ");
}

}  // namespace
}  // namespace tarvex::zentor::server
