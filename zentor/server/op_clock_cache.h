// A thinned history of the cluster's op-clock vector, kept by the master:
// buckets whose durations double from one to the next
// (--zentor_server_opclock_cache_bucket_min_duration_secs, then twice that,
// --zentor_server_num_opclock_cache_buckets_supported in all), each holding
// up to three snapshots taken at least half its duration apart. A query asks
// for the newest snapshot older than a time. Each bucket is stored in its own
// database record ("OpClocksCache:" + duration), so a new master carries the
// history on.
//
// The op-clock recording task calls IsOpclockCachingEnabled and, when true,
// FillCache with the record's clocks and the wall-clock time in ms; then
// FlushCache on every run. The cached fetch task calls
// GetOpClockVectorCacheOlderThan. The controller builds a fresh cache on
// every mastership (InitializeCacheBuckets with the batch's view).
//
// Threads: only the controller's serial runner, under its global lock (the
// request tasks and master-state initialisation); no lock of its own.
// Snapshots are shared read-only between buckets and with callers. No
// callbacks. Negative times and a missing view are programming errors and
// end the process.
#ifndef ZENTOR_SERVER_OP_CLOCK_CACHE_H_
#define ZENTOR_SERVER_OP_CLOCK_CACHE_H_

#include <gflags/gflags_declare.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <queue>
#include <utility>
#include <vector>

#include "util/base/op_clock.pb.h"
#include "zentor/server/controller.h"

DECLARE_bool(zentor_server_disable_opclock_caching);
DECLARE_int32(zentor_server_num_opclock_cache_buckets_supported);
DECLARE_int64(zentor_server_opclock_cache_bucket_min_duration_secs);

namespace tarvex::zentor::server {

class OpClockCacheBucket {
 public:
  using SnapshotPtr = std::shared_ptr<const OpClockVectorSnapshot>;

  // Loads the stored snapshots, oldest first; one stamped more than 10 s
  // after 'now_msecs' (another node's clock ahead) is dropped.
  OpClockCacheBucket(int64_t duration_secs, const OpClockVectorCacheBucket& stored, int64_t now_msecs);

  // Takes the snapshot when the bucket is due at its time, keeping the
  // newest three; true when taken.
  bool CheckAndFillCache(const SnapshotPtr& snapshot);
  // The newest snapshot strictly older than 'timestamp_msecs' (>= 0), or null.
  SnapshotPtr GetOpClockVectorCacheOlderThan(int64_t timestamp_msecs) const;
  // Fills 'out' (cleared first) with the duration and the snapshots.
  void Serialize(OpClockVectorCacheBucket* out) const;

  int64_t duration_secs() const { return duration_secs_; }
  // When the bucket may take its next snapshot (ms since the epoch); 0
  // while it is empty.
  int64_t next_fill_time_msecs() const { return next_fill_time_msecs_; }
  bool dirty() const { return dirty_; }
  void clear_dirty() { dirty_ = false; }

 private:
  int64_t HalfDurationMsecs() const { return duration_secs_ * 500; }

  const int64_t duration_secs_;
  std::deque<SnapshotPtr> snapshots_;
  int64_t next_fill_time_msecs_ = 0;
  bool dirty_ = false;
};

class OpClockCache {
 public:
  using Ptr = std::shared_ptr<OpClockCache>;
  using SnapshotPtr = OpClockCacheBucket::SnapshotPtr;
  using DbWrapperPtr = std::shared_ptr<Controller::DbWrapper>;

  // 'wall_now_msecs' (default: the wall clock) is read when buckets are
  // loaded, for the check of snapshots stamped in the future.
  explicit OpClockCache(std::function<int64_t()> wall_now_msecs = nullptr);

  // False when --zentor_server_disable_opclock_caching is set or the
  // "DataFormat:" record is absent; else its enable_opclock_caching.
  static bool IsOpclockCachingEnabled(const DbWrapperPtr& db_wrapper);
  // The configured bucket durations, shortest first. A series that would
  // overflow milliseconds is cut short (with an error log line); a minimum
  // duration below 1 gives none.
  static std::vector<int64_t> BucketDurations();

  // Lays out the configured buckets, each loaded from its record when it
  // has one.
  void InitializeCacheBuckets(const DbWrapperPtr& db_wrapper);
  // Seeds the cache from the given buckets (a repeated duration replaces
  // the earlier one).
  void InitializeCacheBuckets(const std::vector<std::pair<int64_t, OpClockVectorCacheBucket>>& buckets);

  // Offers a snapshot of 'op_clocks' at 'timestamp_msecs' (>= 0) to every
  // due bucket; true when one took it. Constant time when none is due.
  bool FillCache(const google::protobuf::RepeatedPtrField<OpClock>& op_clocks, int64_t timestamp_msecs);
  // Writes every dirty bucket into its record (creating it when absent);
  // committed with the calling task's batch.
  void FlushCache(const DbWrapperPtr& db_wrapper);

  // The newest snapshot of any bucket strictly older than
  // 'timestamp_msecs' (>= 0), or null.
  SnapshotPtr GetOpClockVectorCacheOlderThan(int64_t timestamp_msecs) const;
  // Durations of the dirty buckets, shortest first.
  std::vector<int64_t> GetListOfDirtyBuckets() const;
  // Fills 'out' (cleared first; left empty when no bucket has that
  // duration) and clears that bucket's dirty flag.
  void SerializeCacheBucketAndClearDirty(int64_t duration_secs, OpClockVectorCacheBucket* out) const;

  size_t num_buckets() const { return cache_buckets_.size(); }

 private:
  void AddBucket(int64_t duration_secs, const OpClockVectorCacheBucket& stored, bool replace);

  std::function<int64_t()> wall_now_msecs_;
  std::map<int64_t, std::shared_ptr<OpClockCacheBucket>> cache_buckets_;
  // The next fill time of each bucket when it was loaded or last filled;
  // the top is the earliest moment some bucket may be due.
  std::priority_queue<int64_t, std::vector<int64_t>, std::greater<int64_t>> pending_due_times_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_OP_CLOCK_CACHE_H_
