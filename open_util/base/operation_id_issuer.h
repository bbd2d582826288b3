// Hands out operation ids 0, 1, 2, ..., learns when each finishes and tells
// whether the oldest unfinished one has made no progress for too long. Not
// thread-safe: the owner serialises calls.

#pragma once

#include <cstdint>
#include <functional>

#include "open_util/base/disjoint_range_set.h"

namespace tarvex {

class OperationIdIssuer {
 public:
  using NowUsecsGetter = std::function<int64_t()>;
  using HungTimeSecsGetter = std::function<int32_t()>;

  explicit OperationIdIssuer(
      NowUsecsGetter now_usecs_getter,
      HungTimeSecsGetter hung_time_secs_getter = [] { return 60; });

  int64_t Allocate();
  void ReportProgress(int64_t op_id);
  void Release(int64_t op_id);
  // The oldest unfinished id when it is hung, else -1.
  int64_t HungOperationId() const;
  // Largest L such that every id from 0 to L is released; -1 if none.
  int64_t LatestContiguousReleasedOpId() const;

 private:
  NowUsecsGetter now_usecs_getter_;
  HungTimeSecsGetter hung_time_secs_getter_;
  int64_t next_op_id_ = 0;
  DisjointRangeSet released_op_ids_;
  int64_t last_progress_usecs_ = 0;
};

}  // namespace tarvex
