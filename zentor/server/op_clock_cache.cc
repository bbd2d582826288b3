/*
 * Keeps timestamped copies of op clocks, thinned out over several time scales, and finds the
 * newest copy older than a given time. FillCache wraps one set of clocks in a shared snapshot and
 * offers it to the buckets, which each decide by their own due time whether to take it. FlushCache
 * writes the buckets changed since the last flush into database records, and
 * InitializeCacheBuckets rebuilds the buckets from such records. One of the two initialisers has
 * to run first: without buckets a fill takes nothing and a lookup returns null.
 */
#include "zentor/server/op_clock_cache.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <limits>

#include "open_util/base/walltime.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"

DEFINE_bool(zentor_server_disable_opclock_caching, false, "Flag to disable opclock caching in zentor.");
DEFINE_int32(zentor_server_num_opclock_cache_buckets_supported, 12,
             "The number of opclock cache buckets supported. Increasing this number will increase the number of "
             "zentor keys for opclock cache.");
DEFINE_int64(zentor_server_opclock_cache_bucket_min_duration_secs, 900,
             "Minimum duration of the opclock cache bucket supported. All subsequent bucket duration is twice that "
             "of previous bucket.");

namespace tarvex::zentor::server {
namespace {

// How far another node's clock may be ahead of ours.
constexpr int64_t kMaxFutureSkewMsecs = 10000;
// At most three snapshots per bucket.
constexpr size_t kSnapshotsPerBucket = 3;
// Durations whose milliseconds fit in an int64.
constexpr int64_t kMaxDurationSecs = std::numeric_limits<int64_t>::max() / 1000;

// A fill time past the end of time stays there.
int64_t AddSaturated(int64_t a, int64_t b) {
  // Overflow in either direction would give the maximum, which fits because the callers in this
  // file pass a positive b, so a sum can only run over the top.
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<int64_t>::max() : sum;
}

}  // namespace

OpClockCacheBucket::OpClockCacheBucket(int64_t duration_secs, const OpClockVectorCacheBucket& stored,
                                       int64_t now_msecs)
    : duration_secs_(duration_secs) {
  CHECK_GT(duration_secs_, 0);
  // Keeps duration_secs_ * 500 in HalfDurationMsecs within an int64.
  CHECK_LE(duration_secs_, kMaxDurationSecs);
  for (const OpClockVectorSnapshot& snapshot : stored.opclock_vector_list()) {
    if (snapshot.timestamp_msecs() > AddSaturated(now_msecs, kMaxFutureSkewMsecs)) {
      LOG(ERROR) << "Detected ntp sync issues across two zentor nodes.";
      continue;
    }
    // The stored list is not cut here: one with more than three snapshots is loaded whole and
    // trimmed by the next accepted fill.
    snapshots_.push_back(std::make_shared<const OpClockVectorSnapshot>(snapshot));
  }
  if (!snapshots_.empty()) {
    // Takes the last entry as the newest, so the stored list must be oldest first. A 900 s bucket
    // whose last snapshot is at T is due again at T + 450,000 ms. If nothing was kept, the due
    // time stays 0 and the first fill is accepted.
    next_fill_time_msecs_ = AddSaturated(snapshots_.back()->timestamp_msecs(), HalfDurationMsecs());
  }
}

bool OpClockCacheBucket::CheckAndFillCache(const SnapshotPtr& opclock_snapshot) {
  CHECK(opclock_snapshot);
  // A time equal to the due time is accepted: after a fill at T, a 900 s bucket refuses T +
  // 449,999 and takes T + 450,000. This refusal also keeps snapshots_ in ascending time order,
  // which the lookup relies on.
  if (next_fill_time_msecs_ > opclock_snapshot->timestamp_msecs()) return false;
  snapshots_.push_back(opclock_snapshot);
  next_fill_time_msecs_ = AddSaturated(opclock_snapshot->timestamp_msecs(), HalfDurationMsecs());
  while (snapshots_.size() > kSnapshotsPerBucket) snapshots_.pop_front();
  dirty_ = true;
  return true;
}

OpClockCacheBucket::SnapshotPtr OpClockCacheBucket::GetOpClockVectorCacheOlderThan(int64_t timestamp_msecs) const {
  CHECK(timestamp_msecs >= 0);
  SnapshotPtr found;
  for (const SnapshotPtr& snapshot : snapshots_) {
    // The scan runs from oldest to newest, so the first snapshot that is not older ends it and the
    // one before is the answer. With 1000, 2000 and 3000, asking for 2000 gives 1000.
    if (snapshot->timestamp_msecs() >= timestamp_msecs) break;
    found = snapshot;
  }
  return found;
}

void OpClockCacheBucket::Serialize(OpClockVectorCacheBucket* opclock_vector_cache_bucket) const {
  CHECK(opclock_vector_cache_bucket);
  opclock_vector_cache_bucket->Clear();
  opclock_vector_cache_bucket->set_duration_secs(duration_secs_);
  for (const SnapshotPtr& entry : snapshots_) {
    CHECK(entry);
    *opclock_vector_cache_bucket->add_opclock_vector_list() = *entry;
  }
}

OpClockCache::OpClockCache(std::function<int64_t()> wall_now_msecs) : wall_now_msecs_(std::move(wall_now_msecs)) {
  // AddBucket calls this function without a check, and calling an empty std::function throws, so
  // the wall clock fills in, cut from microseconds to milliseconds.
  if (!wall_now_msecs_) wall_now_msecs_ = [] { return WallTime::NowUsecs() / 1000; };
}

bool OpClockCache::IsOpclockCachingEnabled(const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  // Tested before the record is fetched, so the flag wins whatever the database says.
  if (FLAGS_zentor_server_disable_opclock_caching) return false;
  const auto db_value = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForDataFormatRecord());
  if (!db_value) return false;
  CHECK(db_value->has_data_format_record()) << DbUtils::LogText(*db_value);
  return db_value->data_format_record().enable_opclock_caching();
}

std::vector<int64_t> OpClockCache::BucketDurations() {
  std::vector<int64_t> durations;
  int64_t duration = FLAGS_zentor_server_opclock_cache_bucket_min_duration_secs;
  if (duration < 1) {
    LOG(ERROR) << "--zentor_server_opclock_cache_bucket_min_duration_secs is " << duration
               << ": no opclock cache buckets.";
    return durations;
  }
  for (int32_t i = 0; i < FLAGS_zentor_server_num_opclock_cache_buckets_supported; ++i) {
    if (duration > kMaxDurationSecs) {
      LOG(ERROR) << "Opclock cache bucket durations stop at " << durations.size()
                 << " buckets: the next would overflow.";
      break;
    }
    durations.push_back(duration);
    // Once doubling would pass the limit, the value is parked one above it, so the next round logs
    // and stops. If the bucket count is reached first, the loop ends without the error line.
    if (duration > kMaxDurationSecs / 2) duration = kMaxDurationSecs + 1;
    else duration *= 2;
  }
  return durations;
}

void OpClockCache::AddBucket(int64_t duration_secs, const OpClockVectorCacheBucket& stored, bool replace) {
  auto bucket = std::make_shared<OpClockCacheBucket>(duration_secs, stored, wall_now_msecs_());
  if (!replace) CHECK(cache_buckets_.count(duration_secs) == 0);
  // A replaced bucket's old due time stays in the heap. A leftover early time merely makes
  // FillCache walk the buckets once without a taker, after which it is popped.
  pending_due_times_.push(bucket->next_fill_time_msecs());
  cache_buckets_[duration_secs] = std::move(bucket);
}

void OpClockCache::InitializeCacheBuckets(const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  cache_buckets_.clear();
  pending_due_times_ = {};
  if (FLAGS_zentor_server_num_opclock_cache_buckets_supported < 1) return;
  for (const int64_t duration_secs : BucketDurations()) {
    const auto db_value = db_wrapper->LookupDbValue(DbUtils::GetDbKeyForOpClockBucketCacheRecord(duration_secs));
    if (!db_value) {
      LOG(INFO) << "Creating the in-memory opclock cache bucket for duration: " << duration_secs;
      // An empty bucket has due time 0, so it takes the first snapshot offered.
      AddBucket(duration_secs, OpClockVectorCacheBucket::default_instance(), /*replace=*/false);
      continue;
    }
    CHECK(db_value->has_op_clock_bucket_cache_record());
    AddBucket(duration_secs, db_value->op_clock_bucket_cache_record(), /*replace=*/false);
  }
}

void OpClockCache::InitializeCacheBuckets(
    const std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>& buckets) {
  cache_buckets_.clear();
  pending_due_times_ = {};
  for (const auto& [bucket_duration_secs, stored] : buckets) {
    CHECK(bucket_duration_secs > 0);
    AddBucket(bucket_duration_secs, stored, /*replace=*/true);
  }
}

bool OpClockCache::FillCache(const google::protobuf::RepeatedPtrField<OpClock>& op_clocks, int64_t timestamp_msecs) {
  CHECK(timestamp_msecs >= 0);
  // The heap holds the current due time of the buckets, perhaps with leftovers, so a top later
  // than this time means that no bucket is due and no snapshot need be built.
  if (!pending_due_times_.empty() && pending_due_times_.top() > timestamp_msecs) return false;
  auto snapshot = std::make_shared<OpClockVectorSnapshot>();
  snapshot->set_timestamp_msecs(timestamp_msecs);
  *snapshot->mutable_op_clock() = op_clocks;
  // The buckets that take it share this one object, const so that no holder can change what
  // another one sees.
  const SnapshotPtr shared = std::move(snapshot);
  bool taken = false;
  for (const auto& [duration_secs, bucket] : cache_buckets_) {
    CHECK(bucket);
    if (!bucket->CheckAndFillCache(shared)) continue;
    // Pushed before the times up to now are popped below. With 900 s and 1800 s buckets filled at
    // T, the heap holds T+450,000 and T+900,000; a fill at T+480,000 adds T+930,000 and drops
    // T+450,000, leaving the 1800 s bucket on top.
    pending_due_times_.push(bucket->next_fill_time_msecs());
    taken = true;
  }
  while (!pending_due_times_.empty() && pending_due_times_.top() <= timestamp_msecs) pending_due_times_.pop();
  return taken;
}

void OpClockCache::FlushCache(const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  for (const int64_t duration_secs : GetListOfDirtyBuckets()) {
    const std::string key = DbUtils::GetDbKeyForOpClockBucketCacheRecord(duration_secs);
    auto db_value = db_wrapper->MutableDbValue(key);
    if (!db_value) {
      LOG(INFO) << "Creating the opclock cache bucket record for duration: " << duration_secs;
      db_value = db_wrapper->CreateNewDbValue(key);
      CHECK(db_value);
    }
    // The mutable accessor makes the field present even in a new value, which the loading code
    // checks for.
    SerializeCacheBucketAndClearDirty(duration_secs, db_value->mutable_op_clock_bucket_cache_record());
  }
}

OpClockCache::SnapshotPtr OpClockCache::GetOpClockVectorCacheOlderThan(int64_t timestamp_msecs) const {
  CHECK(timestamp_msecs >= 0);
  SnapshotPtr best;
  int64_t best_msecs = 0;
  for (const auto& [duration_secs, bucket] : cache_buckets_) {
    CHECK(bucket);
    SnapshotPtr answer = bucket->GetOpClockVectorCacheOlderThan(timestamp_msecs);
    // On equal times the earlier answer stays, that of the shorter bucket, because the map runs in
    // ascending order of duration.
    if (answer && answer->timestamp_msecs() > best_msecs) {
      best_msecs = answer->timestamp_msecs();
      best = std::move(answer);
    }
  }
  return best;
}

std::vector<int64_t> OpClockCache::GetListOfDirtyBuckets() const {
  std::vector<int64_t> dirty;
  for (const auto& [duration_secs, bucket] : cache_buckets_) {
    CHECK(bucket);
    if (bucket->dirty()) dirty.push_back(duration_secs);
  }
  return dirty;
}

void OpClockCache::SerializeCacheBucketAndClearDirty(int64_t duration_secs,
                                                     OpClockVectorCacheBucket* opclock_vec_cache_bucket) const {
  CHECK(opclock_vec_cache_bucket);
  CHECK(duration_secs > 0);
  opclock_vec_cache_bucket->Clear();
  const auto it = cache_buckets_.find(duration_secs);
  if (it == cache_buckets_.end()) return;
  // The map holds pointers to non-const buckets, which is why this const method can clear the
  // flag.
  const std::shared_ptr<OpClockCacheBucket>& cache_bucket = it->second;
  CHECK(cache_bucket);
  cache_bucket->Serialize(opclock_vec_cache_bucket);
  cache_bucket->clear_dirty();
}

}  // namespace tarvex::zentor::server
