#include "open_util/base/stats.h"

#include <algorithm>
#include <cmath>

#include <glog/logging.h>

namespace tarvex {

namespace {

// How much of [start, start + interval) lies in [lo, hi]; -1 when nothing,
// and whether the walk from newest to oldest stops after it.
struct Coverage {
  double fraction;  // 1 for wholly inside
  bool whole;
  bool covered;
  bool stop;
};

Coverage ComputeCoverage(int64_t start, int64_t interval, int64_t lo,
                         int64_t hi) {
  const int64_t end = start + interval - 1;
  if (start > hi || end < lo) return {0, false, false, false};
  const bool has_lo = start <= lo && lo <= end;
  const bool has_hi = start <= hi && hi <= end;
  if (!has_lo && !has_hi) return {1, true, true, false};
  if (has_lo && has_hi) {
    return {static_cast<double>(hi - lo + 1) / interval, false, true, true};
  }
  if (has_hi) {
    return {static_cast<double>((hi % interval) + 1) / interval, false, true,
            false};
  }
  return {1 - static_cast<double>(lo % interval) / interval, false, true,
          true};
}

}  // namespace

SlidingWindowStat::SlidingWindowStat(int64_t window, int32_t num_intervals)
    : window_(window),
      interval_(window / num_intervals),
      intervals_(num_intervals, IntervalValue{0, 0}) {}

void SlidingWindowStat::AddValue(int64_t value, int64_t time) {
  const int64_t s = (time / interval_) * interval_;
  if (s > intervals_.back().start_time) {
    intervals_.pop_front();
    intervals_.push_back({s, value});
    return;
  }
  for (auto it = intervals_.end(); it != intervals_.begin();) {
    --it;
    if (it->start_time == s) {
      it->value += value;
      return;
    }
    if (it->start_time < s) {
      intervals_.insert(std::next(it), {s, value});
      intervals_.pop_front();
      return;
    }
  }
}

void SlidingWindowStat::AddTimeValue(int64_t duration, int64_t end_time) {
  int64_t d = std::min(duration, window_);
  // With intervals shorter than 2 half an interval is 0; step by 1 instead
  // so the loop always advances.
  const int64_t h = std::max<int64_t>(interval_ / 2, 1);
  int64_t s = end_time - d;
  while (s < end_time) {
    s += h;
    if (d <= h) {
      AddValue(d, end_time);
    } else {
      AddValue(h, s);
    }
    d -= h;
  }
}

int64_t SlidingWindowStat::Get(int64_t time, int64_t duration) const {
  if (duration < 0) duration = window_;
  const int64_t e = intervals_.back().start_time + interval_;
  const int64_t hi = std::min(time, e - 1);
  const int64_t lo = std::max(e - window_, time - duration + 1);
  if (lo > hi) return 0;
  int64_t sum = 0;
  double fraction_sum = 0;
  for (auto it = intervals_.rbegin(); it != intervals_.rend(); ++it) {
    const Coverage c = ComputeCoverage(it->start_time, interval_, lo, hi);
    if (!c.covered) continue;
    if (c.whole) {
      sum += it->value;
    } else {
      fraction_sum += it->value * c.fraction;
    }
    if (c.stop) break;
  }
  return sum + static_cast<int64_t>(std::ceil(fraction_sum));
}

SlidingWindowHistogram::SlidingWindowHistogram(
    int64_t window, int32_t num_intervals,
    std::vector<int64_t>&& bucket_boundaries)
    : window_(window),
      num_intervals_(num_intervals),
      interval_(window / num_intervals),
      bucket_boundaries_(std::move(bucket_boundaries)) {
  for (int32_t i = 0; i < num_intervals_; ++i) {
    intervals_.push_back(NewInterval(-1));
  }
}

SlidingWindowHistogram::Interval SlidingWindowHistogram::NewInterval(
    int64_t start) const {
  Interval interval;
  interval.buckets.resize(bucket_boundaries_.size() + 1);
  interval.start_time = start;
  return interval;
}

int32_t SlidingWindowHistogram::GetBucketForValue(int64_t value) const {
  for (size_t i = 0; i < bucket_boundaries_.size(); ++i) {
    if (value < bucket_boundaries_[i]) return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(bucket_boundaries_.size());
}

void SlidingWindowHistogram::Add(int64_t value, int64_t time) {
  const int64_t s = (time / interval_) * interval_;
  Interval* target = nullptr;
  if (s > intervals_.back().start_time) {
    intervals_.pop_front();
    intervals_.push_back(NewInterval(s));
    target = &intervals_.back();
  } else {
    for (auto it = intervals_.end(); it != intervals_.begin();) {
      --it;
      if (it->start_time == s) {
        target = &*it;
        break;
      }
      if (it->start_time < s) {
        target = &*intervals_.insert(std::next(it), NewInterval(s));
        intervals_.pop_front();
        break;
      }
    }
  }
  if (target == nullptr) return;
  const int32_t index = GetBucketForValue(value);
  Interval::Bucket* bucket =
      index < static_cast<int32_t>(target->buckets.size())
          ? &target->buckets[index]
          : nullptr;
  CHECK(bucket);
  bucket->count += 1;
  bucket->sum += value;
  bucket->min = std::min(bucket->min, value);
  bucket->max = std::max(bucket->max, value);
}

void SlidingWindowHistogram::MergeInterval(const Interval& source,
                                           double fraction, Interval* output) {
  for (size_t i = 0; i < source.buckets.size() && i < output->buckets.size();
       ++i) {
    const Interval::Bucket& in = source.buckets[i];
    Interval::Bucket& out = output->buckets[i];
    out.min = std::min(out.min, in.min);
    out.max = std::max(out.max, in.max);
    out.count += static_cast<int64_t>(std::ceil(in.count * fraction));
    out.sum += static_cast<int64_t>(std::ceil(in.sum * fraction));
  }
}

void SlidingWindowHistogram::GetCombinedHistogram(int64_t time,
                                                  Interval* output) {
  const int64_t e = intervals_.back().start_time + interval_;
  const int64_t hi = std::min(time, e - 1);
  const int64_t lo = std::max(time - window_ + 1, e - window_);
  if (lo > hi) return;
  for (auto it = intervals_.rbegin(); it != intervals_.rend(); ++it) {
    const Coverage c = ComputeCoverage(it->start_time, interval_, lo, hi);
    if (!c.covered) continue;
    MergeInterval(*it, c.fraction, output);
    if (c.stop) break;
  }
}

std::pair<int64_t, int64_t> SlidingWindowHistogram::GetBucketInfo(
    int32_t index, int64_t time) {
  Interval combined = NewInterval(-1);
  GetCombinedHistogram(time, &combined);
  if (index >= 1 && index < static_cast<int32_t>(combined.buckets.size())) {
    return {combined.buckets[index].count, combined.buckets[index].sum};
  }
  int64_t count = 0, sum = 0;
  for (const auto& b : combined.buckets) {
    count += b.count;
    sum += b.sum;
  }
  return {count, sum};
}

int64_t SlidingWindowHistogram::GetMean(int64_t time) {
  const auto [count, sum] = GetBucketInfo(-1, time);
  if (count == 0) return 0;
  return static_cast<int64_t>(std::ceil(static_cast<double>(sum) / count));
}

std::vector<int32_t> SlidingWindowHistogram::GetBucketFreqVec(int64_t time) {
  Interval combined = NewInterval(-1);
  GetCombinedHistogram(time, &combined);
  std::vector<int32_t> freq;
  freq.reserve(combined.buckets.size());
  for (const auto& b : combined.buckets) {
    freq.push_back(static_cast<int32_t>(b.count));
  }
  return freq;
}

int64_t SlidingWindowHistogram::GetQuantile(double quantile, int64_t time) {
  CHECK_GT(quantile, 0);
  CHECK_LE(quantile, 1);
  Interval combined = NewInterval(-1);
  GetCombinedHistogram(time, &combined);
  int64_t total = 0;
  for (const auto& b : combined.buckets) total += b.count;
  if (total == 0) return 0;
  int64_t largest_max = std::max<int64_t>(0, combined.buckets[0].max);
  int64_t k = 0;
  for (const auto& b : combined.buckets) {
    largest_max = std::max(largest_max, b.max);
    k += b.count;
    if (b.count == 0 || static_cast<double>(k) / total < quantile) continue;
    const double n = b.count;
    const double mean = static_cast<double>(b.sum) / n;
    const double p = std::trunc(quantile * total - (k - b.count)) / n;
    double estimate;
    if (p < 0.5) {
      estimate = b.min + 2 * p * (mean - b.min);
    } else {
      estimate = mean + 2 * (p - 0.5) * (b.max - mean);
    }
    return static_cast<int64_t>(estimate);
  }
  return largest_max;
}

}  // namespace tarvex
