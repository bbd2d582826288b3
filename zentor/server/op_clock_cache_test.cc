/*
 * Tests single buckets, caches seeded from given buckets, and caches loaded from and flushed to
 * the test controller's database. Times are fixed offsets from kT and operation ids serve as
 * labels, so the expected snapshots can be named exactly. Database steps go through InBatch, which
 * returns after its task has run, so the checks that follow see the result. A second Loaded call
 * on the same fixture plays the part of the next master.
 */
#include "zentor/server/op_clock_cache.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testing/base/log_capture.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::LambdaTask;
using testing::TaskTestController;
using V = std::vector<int64_t>;

constexpr int64_t kMinute = 60 * 1000;
// Some wall-clock time, in ms since the epoch.
constexpr int64_t kT = 1'700'000'000'000;

// Builds a vector of one clock; just the operation id varies, so a test can tell by it which fill
// a snapshot came from.
google::protobuf::RepeatedPtrField<OpClock> Clocks(int64_t operation_id) {
  google::protobuf::RepeatedPtrField<OpClock> clocks;
  OpClock* clock = clocks.Add();
  clock->set_constituent_id(1);
  clock->set_incarnation_id(2);
  clock->set_operation_id(operation_id);
  return clocks;
}

// The timestamp doubles as the operation id, so distinct times also give distinct clocks.
OpClockVectorSnapshot Snapshot(int64_t timestamp_msecs) {
  OpClockVectorSnapshot snapshot;
  snapshot.set_timestamp_msecs(timestamp_msecs);
  *snapshot.mutable_op_clock() = Clocks(timestamp_msecs);
  return snapshot;
}

class OpClockCacheTest : public ::testing::Test {
 protected:
  // Runs 'body' inside a task batch (global lock held) and waits for the
  // batch's changes to be durable.
  void InBatch(const std::function<void(const OpClockCache::DbWrapperPtr&)>& body) {
    // The task holds 'body' by reference, which works because RunUntilIdle is called before
    // InBatch returns and the referenced function goes away.
    t_.Queue(std::make_shared<LambdaTask>(
        t_.executor(), [&body](LambdaTask*, const OpClockCache::DbWrapperPtr& view) { body(view); }));
    t_.RunUntilIdle();
  }

  // A cache laid out from the database, as a new master builds it.
  std::shared_ptr<OpClockCache> Loaded() {
    // The clock is read through the fixture at load time, so a test can move now_msecs_ before it
    // calls Loaded again.
    auto cache = std::make_shared<OpClockCache>([this] { return now_msecs_; });
    InBatch([&](const OpClockCache::DbWrapperPtr& view) { cache->InitializeCacheBuckets(view); });
    return cache;
  }

  void SetDataFormat(bool present, bool enable) {
    // Stays null when 'present' is false, the case of CachingSwitch without a record.
    std::shared_ptr<DbValue> value;
    if (present) {
      value = std::make_shared<DbValue>();
      value->mutable_data_format_record()->set_enable_opclock_caching(enable);
    }
    t_.Put(DbUtils::GetDbKeyForDataFormatRecord(), value);
  }

  // Puts the flag values back when the fixture goes, so the flags changed in one test do not reach
  // the next. Being the first member, it is destroyed last, after the controller.
  gflags::FlagSaver saver_;
  TaskTestController t_;
  int64_t now_msecs_ = kT;
};

TEST_F(OpClockCacheTest, BucketDurationsDoubleFromTheMinimum) {
  EXPECT_EQ(OpClockCache::BucketDurations(),
            (V{900, 1800, 3600, 7200, 14400, 28800, 57600, 115200, 230400, 460800, 921600, 1843200}));
  FLAGS_zentor_server_num_opclock_cache_buckets_supported = 0;
  EXPECT_TRUE(OpClockCache::BucketDurations().empty());
  FLAGS_zentor_server_num_opclock_cache_buckets_supported = 3;
  FLAGS_zentor_server_opclock_cache_bucket_min_duration_secs = 0;
  EXPECT_TRUE(OpClockCache::BucketDurations().empty());
  // A series that would overflow stops short instead.
  FLAGS_zentor_server_num_opclock_cache_buckets_supported = 100;
  FLAGS_zentor_server_opclock_cache_bucket_min_duration_secs = 900;
  // The limit is 9,223,372,036,854,775 s. 900 * 2^43 is still below it and 900 * 2^44 is above, so
  // the series stops at 44 durations although 100 were asked for.
  const V long_series = OpClockCache::BucketDurations();
  ASSERT_FALSE(long_series.empty());
  EXPECT_LT(long_series.size(), 100u);
  EXPECT_LE(long_series.back(), std::numeric_limits<int64_t>::max() / 1000);
}

// A fresh cluster: the first fill reaches every bucket; the flush creates
// one record per bucket.
TEST_F(OpClockCacheTest, FirstFillAndFlushCreateEveryRecord) {
  auto cache = Loaded();
  ASSERT_EQ(cache->num_buckets(), 12u);
  // Empty buckets are due from time 0, so one fill is enough to make all twelve dirty.
  EXPECT_TRUE(cache->FillCache(Clocks(5), kT));
  EXPECT_EQ(cache->GetListOfDirtyBuckets().size(), 12u);
  InBatch([&](const OpClockCache::DbWrapperPtr& view) { cache->FlushCache(view); });
  EXPECT_TRUE(cache->GetListOfDirtyBuckets().empty());
  for (const int64_t duration : OpClockCache::BucketDurations()) {
    // The key is spelled out instead of taken from DbUtils, so a change of the stored key format
    // makes this test fail.
    const auto value = t_.Lookup("OpClocksCache:" + std::to_string(duration));
    ASSERT_NE(value, nullptr) << duration;
    ASSERT_TRUE(value->has_op_clock_bucket_cache_record());
    const auto& bucket = value->op_clock_bucket_cache_record();
    EXPECT_EQ(bucket.duration_secs(), duration);
    ASSERT_EQ(bucket.opclock_vector_list_size(), 1);
    EXPECT_EQ(bucket.opclock_vector_list(0).timestamp_msecs(), kT);
    EXPECT_EQ(bucket.opclock_vector_list(0).op_clock(0).operation_id(), 5);
  }
  // Nothing dirty: a second flush writes nothing.
  const int64_t batches = t_.batches_done();
  InBatch([&](const OpClockCache::DbWrapperPtr& view) {
    cache->FlushCache(view);
    EXPECT_FALSE(view->IsDirty());
  });
  // The one extra batch is the one this test queued; the flush inside it left its view unchanged.
  EXPECT_EQ(t_.batches_done(), batches + 1);
}

// After the first fill at T, which buckets are due later on.
TEST_F(OpClockCacheTest, BucketsFillWhenHalfTheirDurationPassed) {
  struct Case {
    std::vector<int64_t> later_fills_minutes;
    bool last_taken;
    V dirty;
  };
  // Half durations are 7.5, 15, 30 and 60 minutes. With fills at 8 and 10 minutes, the 900 s
  // bucket takes the first and is next due at 15.5, so the last fill is refused while the bucket
  // is still dirty from the one before. At 16 minutes it is due again, and so is the 1800 s
  // bucket.
  const Case cases[] = {
      {{5}, false, {}},
      {{8}, true, {900}},
      {{16}, true, {900, 1800}},
      {{8, 16}, true, {900, 1800}},
      {{8, 10}, false, {900}},
      {{31}, true, {900, 1800, 3600}},
  };
  for (const Case& c : cases) {
    OpClockCache cache([] { return kT; });
    cache.InitializeCacheBuckets(std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>{
        {900, {}}, {1800, {}}, {3600, {}}, {7200, {}}});
    ASSERT_TRUE(cache.FillCache(Clocks(1), kT));
    // The first fill made the four buckets dirty; clearing them here leaves just the later fills
    // to show up in the dirty list.
    for (int64_t d : {900, 1800, 3600, 7200}) {
      OpClockVectorCacheBucket ignored;
      cache.SerializeCacheBucketAndClearDirty(d, &ignored);
    }
    bool taken = false;
    // Each fill overwrites 'taken', so it ends up with the result of the last one.
    for (const int64_t minutes : c.later_fills_minutes) taken = cache.FillCache(Clocks(minutes), kT + minutes * kMinute);
    EXPECT_EQ(taken, c.last_taken) << c.later_fills_minutes.back();
    EXPECT_EQ(cache.GetListOfDirtyBuckets(), c.dirty) << c.later_fills_minutes.back();
  }
}

TEST_F(OpClockCacheTest, BucketKeepsItsNewestThree) {
  OpClockCacheBucket bucket(900, {}, kT);
  for (int i = 0; i < 4; ++i) {
    // The fills come at 0, 8, 16 and 24 minutes, each past the 7.5 minutes the bucket waits, so
    // all are taken and the one at kT is pushed out.
    EXPECT_TRUE(bucket.CheckAndFillCache(std::make_shared<OpClockVectorSnapshot>(Snapshot(kT + i * 8 * kMinute))));
  }
  OpClockVectorCacheBucket stored;
  bucket.Serialize(&stored);
  EXPECT_EQ(stored.duration_secs(), 900);
  ASSERT_EQ(stored.opclock_vector_list_size(), 3);
  EXPECT_EQ(stored.opclock_vector_list(0).timestamp_msecs(), kT + 8 * kMinute);
  EXPECT_EQ(stored.opclock_vector_list(2).timestamp_msecs(), kT + 24 * kMinute);
  EXPECT_TRUE(bucket.dirty());
}

TEST_F(OpClockCacheTest, OlderThan) {
  OpClockVectorCacheBucket stored;
  for (const int64_t t : {1000, 2000, 3000}) *stored.add_opclock_vector_list() = Snapshot(t);
  // These snapshots are far closer together than half of 900 s; the spacing is enforced when
  // filling, not when loading.
  OpClockCacheBucket bucket(900, stored, kT);
  // -1 stands for a null answer, as no snapshot in this test has a negative time.
  const auto time_of = [](const OpClockCacheBucket::SnapshotPtr& s) { return s ? s->timestamp_msecs() : -1; };
  EXPECT_EQ(time_of(bucket.GetOpClockVectorCacheOlderThan(2000)), 1000);  // equal: the one before
  EXPECT_EQ(time_of(bucket.GetOpClockVectorCacheOlderThan(2001)), 2000);
  EXPECT_EQ(time_of(bucket.GetOpClockVectorCacheOlderThan(10000)), 3000);
  EXPECT_EQ(time_of(bucket.GetOpClockVectorCacheOlderThan(1000)), -1);  // before every snapshot
  EXPECT_EQ(time_of(bucket.GetOpClockVectorCacheOlderThan(0)), -1);

  // Over the buckets: the newest answer of any.
  OpClockVectorCacheBucket longer;
  for (const int64_t t : {500, 2500}) *longer.add_opclock_vector_list() = Snapshot(t);
  OpClockCache cache([] { return kT; });
  cache.InitializeCacheBuckets(std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>{{900, stored}, {1800, longer}});
  EXPECT_EQ(time_of(cache.GetOpClockVectorCacheOlderThan(2800)), 2500);
  // The 900 s bucket answers 1000 and the 1800 s bucket 500, so the shorter one wins here, while
  // for 2800 the longer one wins with 2500 against 2000.
  EXPECT_EQ(time_of(cache.GetOpClockVectorCacheOlderThan(1500)), 1000);
  EXPECT_EQ(time_of(cache.GetOpClockVectorCacheOlderThan(600)), 500);
  EXPECT_EQ(time_of(cache.GetOpClockVectorCacheOlderThan(100)), -1);
}

// Snapshots stamped up to 10 s ahead of the loading node's clock stay.
TEST_F(OpClockCacheTest, FutureSnapshotsDroppedAtLoad) {
  OpClockVectorCacheBucket stored;
  *stored.add_opclock_vector_list() = Snapshot(kT + 10000);
  *stored.add_opclock_vector_list() = Snapshot(kT + 10001);
  ::tarvex::testing::LogCapture log;
  OpClockCacheBucket bucket(900, stored, kT);
  OpClockVectorCacheBucket kept;
  bucket.Serialize(&kept);
  ASSERT_EQ(kept.opclock_vector_list_size(), 1);
  EXPECT_EQ(kept.opclock_vector_list(0).timestamp_msecs(), kT + 10000);
  EXPECT_NE(log.text().find("Detected ntp sync issues across two zentor nodes."), std::string::npos);
  // Counted from the snapshot that was kept, not from the dropped one: half of 900 s is 450,000
  // ms.
  EXPECT_EQ(bucket.next_fill_time_msecs(), kT + 10000 + 450000);
  EXPECT_FALSE(bucket.dirty());
}

TEST_F(OpClockCacheTest, CachingSwitch) {
  struct Case {
    bool present, enabled, disabled_by_flag, expected;
  };
  for (const Case c : {Case{false, false, false, false}, Case{true, false, false, false},
                       Case{true, true, false, true}, Case{true, true, true, false}}) {
    SetDataFormat(c.present, c.enabled);
    FLAGS_zentor_server_disable_opclock_caching = c.disabled_by_flag;
    // Starts as the opposite of the expected value, so a batch that never ran the body would fail
    // the check.
    bool enabled = !c.expected;
    InBatch([&](const OpClockCache::DbWrapperPtr& view) { enabled = OpClockCache::IsOpclockCachingEnabled(view); });
    EXPECT_EQ(enabled, c.expected) << c.present << c.enabled << c.disabled_by_flag;
  }
}

// A new master carries the history on: the loaded buckets answer the same
// and are due when the old ones were.
TEST_F(OpClockCacheTest, NextMasterLoadsTheBuckets) {
  auto cache = Loaded();
  ASSERT_TRUE(cache->FillCache(Clocks(1), kT));
  ASSERT_TRUE(cache->FillCache(Clocks(2), kT + 8 * kMinute));
  InBatch([&](const OpClockCache::DbWrapperPtr& view) { cache->FlushCache(view); });

  // The clock has to move before loading: at kT the snapshot stamped 8 minutes later would be more
  // than 10 s ahead and be dropped.
  now_msecs_ = kT + 9 * kMinute;
  auto next = Loaded();
  ASSERT_EQ(next->num_buckets(), 12u);
  EXPECT_TRUE(next->GetListOfDirtyBuckets().empty());
  const auto snapshot = next->GetOpClockVectorCacheOlderThan(kT + 9 * kMinute);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(snapshot->timestamp_msecs(), kT + 8 * kMinute);
  EXPECT_EQ(snapshot->op_clock(0).operation_id(), 2);
  EXPECT_FALSE(next->FillCache(Clocks(3), kT + 10 * kMinute));
  EXPECT_TRUE(next->FillCache(Clocks(4), kT + 16 * kMinute));
  // The 900 s bucket was last filled at 8 minutes and is due at 15.5; the 1800 s bucket was last
  // filled at kT and is due at 15. Neither was due at 10 minutes, and the 3600 s bucket waits
  // until 30.
  EXPECT_EQ(next->GetListOfDirtyBuckets(), (V{900, 1800}));
}

TEST_F(OpClockCacheTest, SerializeOfAMissingBucketLeavesTheRecordEmpty) {
  OpClockCache cache([] { return kT; });
  cache.InitializeCacheBuckets(std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>{{900, {}}});
  // Filled beforehand, so that the size of 0 below proves the message was cleared and that not
  // even a duration was set.
  OpClockVectorCacheBucket out;
  *out.add_opclock_vector_list() = Snapshot(1);
  cache.SerializeCacheBucketAndClearDirty(1800, &out);
  EXPECT_EQ(out.ByteSizeLong(), 0u);
}

TEST(OpClockCacheDeathTest, NegativeTimesEndTheProcess) {
  OpClockCache cache([] { return kT; });
  cache.InitializeCacheBuckets(std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>{{900, {}}});
  // EXPECT_DEATH runs the call in a child process, so the cache here is still usable for the next
  // line. The pattern matches the condition text that CHECK prints.
  EXPECT_DEATH(cache.FillCache(Clocks(1), -1), "timestamp_msecs >= 0");
  EXPECT_DEATH(cache.GetOpClockVectorCacheOlderThan(-1), "timestamp_msecs >= 0");
}

}  // namespace
}  // namespace tarvex::zentor::server
