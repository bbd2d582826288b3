// Measuring helpers: a stop watch, sliding-window sums and histograms, and an
// exponential moving average. None of them locks.

#pragma once

#include <cstdint>
#include <list>
#include <utility>
#include <vector>

#include "open_util/base/walltime.h"

namespace tarvex {

class StopWatch {
 public:
  StopWatch() : start_usecs_(WallTime::NowUsecs()) {}

  int64_t TimeInUsecs() const { return WallTime::NowUsecs() - start_usecs_; }
  double TimeInSecs() const { return TimeInUsecs() / 1e6; }
  int64_t GetElapsedUsecsAndReset() {
    const int64_t now = WallTime::NowUsecs();
    const int64_t elapsed = now - start_usecs_;
    start_usecs_ = now;
    return elapsed;
  }

 private:
  int64_t start_usecs_;
};

// Sum of values over a window split into equal intervals.
class SlidingWindowStat {
 public:
  SlidingWindowStat(int64_t window, int32_t num_intervals);

  void AddValue(int64_t value, int64_t time);
  // Spreads 'duration' over the intervals before 'end_time'.
  void AddTimeValue(int64_t duration, int64_t end_time);
  // Sum over the 'duration' (negative: the whole window) up to 'time'.
  int64_t Get(int64_t time, int64_t duration = -1) const;

 private:
  struct IntervalValue {
    int64_t start_time;
    int64_t value;
  };

  int64_t window_;
  int64_t interval_;
  std::list<IntervalValue> intervals_;
};

// Bucketed histogram over a sliding window.
class SlidingWindowHistogram {
 public:
  struct Interval {
    struct Bucket {
      int64_t min = INT64_MAX;
      int64_t max = -1;
      int64_t count = 0;
      int64_t sum = 0;
    };
    std::vector<Bucket> buckets;
    int64_t start_time = -1;
  };

  SlidingWindowHistogram(int64_t window, int32_t num_intervals,
                         std::vector<int64_t>&& bucket_boundaries);

  void Add(int64_t value, int64_t time);
  int32_t GetBucketForValue(int64_t value) const;
  // (count, sum) of bucket 'index', or the totals for index <= 0.
  std::pair<int64_t, int64_t> GetBucketInfo(int32_t index, int64_t time);
  int64_t GetMean(int64_t time);
  int64_t GetQuantile(double quantile, int64_t time);
  std::vector<int32_t> GetBucketFreqVec(int64_t time);
  void GetCombinedHistogram(int64_t time, Interval* output);
  static void MergeInterval(const Interval& source, double fraction,
                            Interval* output);

 private:
  Interval NewInterval(int64_t start) const;

  int64_t window_;
  int32_t num_intervals_;
  int64_t interval_;
  std::vector<int64_t> bucket_boundaries_;
  std::list<Interval> intervals_;
};

class ExponentialSmoother {
 public:
  explicit ExponentialSmoother(double alpha) : alpha_(alpha) {}

  void Add(double sample) {
    if (!has_value_) {
      value_ = sample;
      has_value_ = true;
    } else {
      value_ = alpha_ * value_ + (1 - alpha_) * sample;
    }
  }
  void Reset() {
    has_value_ = false;
    value_ = 0;
  }
  double value() const { return value_; }
  bool has_value() const { return has_value_; }

 private:
  double alpha_;
  double value_ = 0;
  bool has_value_ = false;
};

}  // namespace tarvex
