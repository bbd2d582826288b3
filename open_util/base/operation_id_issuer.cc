/*
 * Detects hangs with a single timestamp, which stands for the oldest unreleased id. That id is one
 * past the run of released ids starting at 0, so it is computed from the range set and never
 * stored. Allocate, ReportProgress and Release refresh the timestamp, and HungOperationId compares
 * it with the clock.
 */
#include "open_util/base/operation_id_issuer.h"

#include <glog/logging.h>

namespace tarvex {

OperationIdIssuer::OperationIdIssuer(NowUsecsGetter now_usecs_getter,
                                     HungTimeSecsGetter hung_time_secs_getter)
    : now_usecs_getter_(std::move(now_usecs_getter)),
      hung_time_secs_getter_(std::move(hung_time_secs_getter)),
      released_op_ids_(false) {
  CHECK(hung_time_secs_getter_);
}

int64_t OperationIdIssuer::LatestContiguousReleasedOpId() const {
  const auto& ranges = released_op_ids_.range_start_map();
  // A first range that starts above 0 means id 0 is still out. The stored end is exclusive: ids 0
  // and 1 released give end 2 and answer 1.
  if (ranges.empty() || ranges.begin()->first != 0) return -1;
  return ranges.begin()->second.first - 1;
}

int64_t OperationIdIssuer::Allocate() {
  // Nothing is outstanding, so the new id becomes the oldest and its wait starts now. Otherwise an
  // older id keeps its own time.
  if (LatestContiguousReleasedOpId() + 1 == next_op_id_) {
    last_progress_usecs_ = now_usecs_getter_();
  }
  return next_op_id_++;
}

void OperationIdIssuer::ReportProgress(int64_t op_id) {
  if (op_id == LatestContiguousReleasedOpId() + 1) {
    last_progress_usecs_ = now_usecs_getter_();
  }
}

void OperationIdIssuer::Release(int64_t op_id) {
  released_op_ids_.Add(op_id, 1);
  const int64_t latest = LatestContiguousReleasedOpId();
  // The id lies beyond a gap, so the oldest unfinished one is the same as before.
  if (op_id > latest) return;
  if (latest + 1 == next_op_id_) return;
  last_progress_usecs_ = now_usecs_getter_();
}

int64_t OperationIdIssuer::HungOperationId() const {
  const int64_t oldest = LatestContiguousReleasedOpId() + 1;
  if (oldest == next_op_id_) return -1;
  const int64_t hung_secs = hung_time_secs_getter_();
  const int64_t now = now_usecs_getter_();
  // Exactly the time-out is not yet hung. hung_secs is 64 bits wide because 3600 s in microseconds
  // already exceeds 32 bits.
  return last_progress_usecs_ + hung_secs * 1000000 < now ? oldest : -1;
}

}  // namespace tarvex
