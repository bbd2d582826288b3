/*
 * Exercises the database core: applying batches, counting records, resharding, durability,
 * recovery, exported variables and the checks that abort on misuse. Most tests drive a TestDb,
 * whose Update reports success, whose store can hold back completions and whose Restart rebuilds
 * the database from what was stored. Tests that care about the moment of an answer call Db::Update
 * directly with their own callback and then run the fake runner by hand. Where durability matters,
 * the contents are read again after a restart or from a copy of the durable data.
 */
#include "zentor/server/db/db.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "open_util/misc/var_exporter.h"
#include "testing/base/log_capture.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"

namespace tarvex::zentor::server {
namespace {

using testing::CheckDbInvariants;
using testing::MemoryRecordStore;
using testing::TestDb;

// The version tells successive writes of one key apart in the tests below.
std::shared_ptr<const DbValue> KeyValue(const std::string& name, int64_t version) {
  auto value = std::make_shared<DbValue>();
  value->mutable_key_record()->set_key(name);
  value->mutable_key_record()->set_version(version);
  return value;
}

std::shared_ptr<const DbValue> SessionValue(int64_t session_id) {
  auto value = std::make_shared<DbValue>();
  SessionRecord* session = value->mutable_session_record();
  session->set_session_id(session_id);
  session->set_expiration_time_msec(1000);
  session->set_highest_notification_id(0);
  return value;
}

// Makes a value that is none of the counted kinds, which lets the count test separate the total
// from the counts per kind.
std::shared_ptr<const DbValue> GeneratorValue(int64_t next) {
  auto value = std::make_shared<DbValue>();
  value->set_session_id_generator(next);
  return value;
}

std::string KeyName(int i) { return "k" + std::to_string(i); }

// Writes one key per batch, so the shard count can be checked at an exact number of keys. A failed
// assertion leaves this helper but does not stop the calling test.
void PutKey(TestDb* t, int i) {
  ASSERT_TRUE(t->Update({{DbUtils::GetDbKeyForKeyRecord(KeyName(i)), KeyValue(KeyName(i), 1)}}));
}

void DeleteKey(TestDb* t, int i) { ASSERT_TRUE(t->Update({}, {DbUtils::GetDbKeyForKeyRecord(KeyName(i))})); }

// Every key 0..n-1 is found with its value.
void ExpectKeys(TestDb* t, int n) {
  for (int i = 0; i < n; ++i) {
    // Lookup returns null for a missing key, so the pointer is asserted before it is read.
    auto value = t->db().Lookup(DbUtils::GetDbKeyForKeyRecord(KeyName(i)));
    ASSERT_TRUE(value) << i;
    EXPECT_EQ(value->key_record().key(), KeyName(i));
  }
}

// The steps fit two limits: the shards double once there are 2 * desired keys per shard and halve
// below desired / 2 per shard. With 200 desired, one shard becomes two at 400 keys and two become
// four at 800, while four fall back to two at 399. The gap between the limits keeps a count that
// hovers around one of them from resharding again and again. Once there are two shards, even 0
// keys does not bring back one.
TEST(DbTest, ShardsGrowAndShrinkOneStepPerRecord) {
  struct Step {
    int keys;  // the key count to reach, adding or deleting one per batch
    size_t shards;
  };
  struct Row {
    int desired;
    std::vector<Step> steps;
  } rows[] = {
      {200, {{399, 1}, {400, 2}, {799, 2}, {800, 4}, {400, 4}, {399, 2}, {1, 2}}},
      {20, {{319, 8}, {320, 16}, {160, 16}, {159, 8}, {80, 8}, {79, 4}, {40, 4}, {39, 2}, {0, 2}}},
  };
  for (const Row& row : rows) {
    // Restores the flag at the end of each row, after the database declared below it has been
    // destroyed.
    gflags::FlagSaver saver;
    // Set before the database is built, so that it applies from the first record on.
    FLAGS_desired_shard_elements = row.desired;
    TestDb t;
    EXPECT_EQ(t.db().shards().size(), 1u);
    int keys = 0;
    // Keys are added at the end and removed from the end, so the live ones are always 0 to keys -
    // 1, which is what ExpectKeys relies on.
    for (const Step& step : row.steps) {
      while (keys < step.keys) PutKey(&t, keys++);
      while (keys > step.keys) DeleteKey(&t, --keys);
      EXPECT_EQ(t.db().shards().size(), step.shards) << row.desired << " at " << keys;
      EXPECT_EQ(t.db().num_elements(), static_cast<uint64_t>(keys));
      EXPECT_EQ(t.db().num_key_records(), static_cast<uint64_t>(keys));
      ExpectKeys(&t, keys);
      // Every key sits in the shard its hash names.
      size_t stored = 0;
      for (size_t i = 0; i < t.db().shards().size(); ++i) {
        // An entry left in its old shard would still be counted but no longer found by Lookup.
        for (const auto& entry : t.db().shards()[i]) EXPECT_EQ(t.db().GetShard(entry.first), i);
        stored += t.db().shards()[i].size();
      }
      // The sum over the shards would be too high if resharding left a second copy behind, and too
      // low if it dropped an entry.
      EXPECT_EQ(stored, static_cast<size_t>(keys));
    }
    EXPECT_EQ(CheckDbInvariants(t.db()), "");
  }
}

TEST(DbTest, UpdateAndDeleteOfOneKeyInOneBatchKeepsTheNewValue) {
  TestDb t;
  const std::string key = DbUtils::GetDbKeyForKeyRecord("a");
  ASSERT_TRUE(t.Update({{key, KeyValue("a", 1)}}));
  // The key is both updated and deleted here. The update wins, whatever the order of the arguments
  // suggests.
  ASSERT_TRUE(t.Update({{key, KeyValue("a", 2)}}, {key}));
  EXPECT_EQ(t.db().Lookup(key)->key_record().version(), 2);
  EXPECT_EQ(t.db().num_elements(), 1u);
  // Replaying the log must settle the same conflict the same way, or a restart would lose the
  // record.
  t.Restart();
  ASSERT_TRUE(t.db().Lookup(key));
  EXPECT_EQ(t.db().Lookup(key)->key_record().version(), 2);
}

TEST(DbTest, CountsFollowTheKindOfNewKeysOnly) {
  TestDb t;
  tarvex::testing::LogCapture log;
  // Deleting an absent key succeeds with a log message, and the total must stay at 0 rather than
  // wrap below it.
  ASSERT_TRUE(t.Update({}, {"Key:absent"}));
  EXPECT_NE(log.text().find("Trying to delete a non-existent key Key:absent"), std::string::npos);
  EXPECT_EQ(t.db().num_elements(), 0u);

  ASSERT_TRUE(t.Update({{DbUtils::GetDbKeyForSessionRecord(1), SessionValue(1)}}));
  EXPECT_EQ(t.db().num_elements(), 1u);
  EXPECT_EQ(t.db().num_session_records(), 1u);

  // The generator adds to the total but to no kind, so the total goes to 2 while the sessions stay
  // at 1.
  ASSERT_TRUE(t.Update({{DbUtils::GetDbKeyForSessionIdGenerator(), GeneratorValue(2)}}));
  EXPECT_EQ(t.db().num_elements(), 2u);
  EXPECT_EQ(t.db().num_session_records(), 1u);

  // Overwrites change no count.
  ASSERT_TRUE(t.Update({{DbUtils::GetDbKeyForSessionRecord(1), SessionValue(1)},
                        {DbUtils::GetDbKeyForSessionIdGenerator(), GeneratorValue(3)}}));
  EXPECT_EQ(t.db().num_elements(), 2u);
  EXPECT_EQ(t.db().num_session_records(), 1u);
  EXPECT_EQ(t.db().num_key_records() + t.db().num_lock_records() + t.db().num_namespace_records(), 0u);

  ASSERT_TRUE(t.Update({}, {DbUtils::GetDbKeyForSessionRecord(1)}));
  EXPECT_EQ(t.db().num_elements(), 1u);
  EXPECT_EQ(t.db().num_session_records(), 0u);
}

TEST(DbTest, LookupReturnsAnIndependentCopy) {
  TestDb t;
  const std::string key = DbUtils::GetDbKeyForKeyRecord("a");
  EXPECT_EQ(t.db().Lookup(key), nullptr);
  ASSERT_TRUE(t.Update({{key, KeyValue("a", 1)}}));
  // Taken at version 1. The later write of version 2 must not reach this copy, and setting version
  // 7 in the copy must not reach the database.
  std::shared_ptr<DbValue> copy = t.db().Lookup(key);
  ASSERT_TRUE(t.Update({{key, KeyValue("a", 2)}}));
  EXPECT_EQ(copy->key_record().version(), 1);
  copy->mutable_key_record()->set_version(7);
  EXPECT_EQ(t.db().Lookup(key)->key_record().version(), 2);
}

// Separates the two effects of a batch: Lookup sees it as soon as it is applied, while its
// callback waits until the store has finished writing.
TEST(DbTest, BatchIsVisibleAtOnceAndAnsweredOnlyWhenDurable) {
  TestDb t;
  // From here on the store keeps its completions back until Release is called.
  t.store().set_hold(true);
  const std::string a = DbUtils::GetDbKeyForKeyRecord("a");
  const std::string b = DbUtils::GetDbKeyForKeyRecord("b");
  std::vector<std::string> answered;
  t.db().Update({{a, KeyValue("a", 1)}}, {}, [&] { answered.push_back("a"); });
  t.db().Update({{b, KeyValue("b", 1)}}, {}, [&] { answered.push_back("b"); });
  t.runner().RunReady();
  EXPECT_TRUE(t.db().Lookup(a));
  EXPECT_TRUE(t.db().Lookup(b));
  EXPECT_TRUE(answered.empty());
  // A crash now loses both batches: neither was answered.
  {
    // Starts a second database from the durable data alone, as a restart after a crash would.
    TestDb lost(t.store().DurableCopy());
    EXPECT_EQ(lost.db().Lookup(a), nullptr);
    EXPECT_EQ(lost.db().num_elements(), 0u);
  }
  while (t.store().Release()) t.runner().RunReady();
  // Answers arrive in the order in which the batches were submitted.
  EXPECT_EQ(answered, (std::vector<std::string>{"a", "b"}));
}

TEST(DbTest, DestroyedDbDropsUnansweredCallbacks) {
  // Held by pointer so the database can be destroyed in the middle of the test. The flag lives
  // outside it and can still be read afterwards.
  auto t = std::make_unique<TestDb>();
  t->store().set_hold(true);
  bool answered = false;
  t->db().Update({{"Key:a", KeyValue("a", 1)}}, {}, [&] { answered = true; });
  t.reset();
  EXPECT_FALSE(answered);
}

TEST(DbTest, RestartRecoversTheSameRecordsAndHandsOverSessions) {
  TestDb t;
  EXPECT_TRUE(t.recovered_sessions().empty());
  ASSERT_TRUE(t.Update({{DbUtils::GetDbKeyForSessionRecord(3), SessionValue(3)},
                        {DbUtils::GetDbKeyForSessionRecord(4), SessionValue(4)},
                        {DbUtils::GetDbKeyForSessionIdGenerator(), GeneratorValue(5)}}));
  for (int i = 0; i < 50; ++i) PutKey(&t, i);
  for (int i = 0; i < 10; ++i) DeleteKey(&t, i);
  // What remains is 40 keys, session 3 and the generator, 42 records in all.
  ASSERT_TRUE(t.Update({}, {DbUtils::GetDbKeyForSessionRecord(4)}));

  // A copy, because the restart replaces the database that owns the shards.
  std::vector<Db::Shard> before = t.db().shards();
  t.Restart();
  EXPECT_EQ(t.db().num_elements(), 42u);
  EXPECT_EQ(t.db().num_session_records(), 1u);
  EXPECT_EQ(t.db().num_key_records(), 40u);
  ASSERT_EQ(t.recovered_sessions().size(), 1u);
  EXPECT_EQ(t.recovered_sessions()[0].session_id(), 3);
  // Records are compared through Lookup, so the shard layout may differ after recovery. Together
  // with the total of 42, this shows that nothing was lost and nothing added.
  for (const Db::Shard& shard : before) {
    for (const auto& [key, value] : shard) {
      auto recovered = t.db().Lookup(key);
      ASSERT_TRUE(recovered) << key;
      EXPECT_EQ(recovered->SerializeAsString(), value.SerializeAsString()) << key;
    }
  }
  EXPECT_EQ(CheckDbInvariants(t.db()), "");
}

TEST(DbTest, ExportedVariables) {
  auto collect = [] {
    // Filled by the callback and returned straight after the call, so this relies on the callback
    // running before GetExportedVariables returns. It stays null if no callback comes.
    std::shared_ptr<misc::VarExporterProto> out;
    misc::VarExporter::GetExportedVariables([&out](const auto& vars) { out = vars; }, nullptr, "db");
    return out;
  };
  {
    // The inner scope destroys the database before the variables are collected a second time.
    TestDb t;
    for (int i = 0; i < 3; ++i) PutKey(&t, i);
    std::shared_ptr<misc::VarExporterProto> vars = collect();
    ASSERT_TRUE(vars);
    EXPECT_EQ(vars->key_value_pair_map().at("db/num_entries_in_db").val_uint64(), 3u);
    // Each PutKey is a batch of its own, so three keys make three delta records.
    EXPECT_EQ(vars->key_value_pair_map().at("db/num_delta_records").val_int64(), 3);
    EXPECT_EQ(vars->key_value_pair_map().at("db/total_delta_record_size_bytes").val_int64(),
              t.wal().GetDeltaRecordTotalSizeBytes());
  }
  // Unregistered with the database.
  std::shared_ptr<misc::VarExporterProto> after = collect();
  // Either no answer at all or an answer without the entry is accepted.
  EXPECT_TRUE(!after || after->key_value_pair_map().count("db/num_entries_in_db") == 0);
}

// The result is the name already registered for the id, or empty when there is no conflict. The
// third call shows that the refused "b" did not displace "a" as the owner of 7.
TEST(DbTest, NamespaceRegistrationConflicts) {
  TestDb t;
  EXPECT_EQ(t.db().CheckForConflictingNsRegistrationAndUpdate("a", 7), "");
  EXPECT_EQ(t.db().CheckForConflictingNsRegistrationAndUpdate("b", 7), "a");
  EXPECT_EQ(t.db().CheckForConflictingNsRegistrationAndUpdate("a", 7), "");
  EXPECT_EQ(t.db().CheckForConflictingNsRegistrationAndUpdate("b", 8), "");
}

// A runner reporting a chosen concurrency.
class ConcurrencyRunner : public misc::testing::FakeRunner {
 public:
  explicit ConcurrencyRunner(std::pair<int, bool> concurrency) : concurrency_(concurrency) {}
  std::pair<int, bool> MaxConcurrency() const override { return concurrency_; }

 private:
  std::pair<int, bool> concurrency_;
};

TEST(DbDeathTest, RefusesUseBeforeRecoveryAndSharedRunners) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto store = std::make_shared<MemoryRecordStore>();
  // Recovery cannot finish while the store holds its reads, which keeps the database in the state
  // under test.
  store->set_hold(true);
  auto wal = std::make_shared<storage::WriteAheadLog>(store, storage::WriteAheadLog::Params());
  auto runner = std::make_shared<misc::testing::FakeRunner>();
  Db db(nullptr, runner, wal, nullptr);
  runner->RunReady();
  EXPECT_FALSE(db.recovery_done());
  EXPECT_DEATH(db.Lookup("Key:a"), "Check failed: recovery_done_ ");
  EXPECT_DEATH(db.Update({{"Key:a", KeyValue("a", 1)}}, {}, nullptr), "Check failed: recovery_done_ ");

  // The pairs fail one check each: (2, false) stops at the concurrency of 2, and (1, true) passes
  // that check and stops at the second.
  EXPECT_DEATH(Db(nullptr, std::make_shared<ConcurrencyRunner>(std::make_pair(2, false)), wal, nullptr),
               "Check failed: cr_->MaxConcurrency\\(\\).first == 1 \\(2 vs. 1\\) Can only run in a single "
               "threaded closure runner.");
  EXPECT_DEATH(Db(nullptr, std::make_shared<ConcurrencyRunner>(std::make_pair(1, true)), wal, nullptr),
               "Check failed: !cr_->MaxConcurrency\\(\\).second Can only run in a single threaded closure runner");
  // Lets the held operations complete before the test's objects go away.
  store->ReleaseAll();
}

// A change of zero shards would do nothing, so such a call counts as a caller's mistake and
// aborts.
TEST(DbDeathTest, ReorganizeByZeroIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TestDb t;
  EXPECT_DEATH(t.db().ReorganizeShards(0), "Check failed: num_shards_to_add != 0 ");
}

}  // namespace
}  // namespace tarvex::zentor::server
