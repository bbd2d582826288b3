#include "open_util/base/stats.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(SlidingWindowStatTest, GetReadsPartialIntervals) {
  SlidingWindowStat stat(10000, 10);
  stat.AddValue(5, 12345);
  EXPECT_EQ(stat.Get(12999, -1), 5);
  EXPECT_EQ(stat.Get(12499, 500), 3);
  stat.AddValue(7, 12001);
  EXPECT_EQ(stat.Get(12999), 12);
}

TEST(SlidingWindowStatTest, IntervalsSlideAndOldValuesDrop) {
  SlidingWindowStat stat(4000, 4);
  stat.AddValue(1, 10000);
  stat.AddValue(2, 11000);
  stat.AddValue(4, 13000);
  stat.AddValue(8, 12500);  // inserted between, pushes out the oldest
  EXPECT_EQ(stat.Get(13999), 15);
  stat.AddValue(100, 5000);  // before the oldest interval: dropped
  EXPECT_EQ(stat.Get(13999), 15);
  stat.AddValue(16, 14000);  // pushes out 10000
  EXPECT_EQ(stat.Get(14999), 30);
  // Past the window nothing of the old intervals counts.
  EXPECT_EQ(stat.Get(14999, 1000), 16);
}

TEST(SlidingWindowStatTest, AddTimeValueSpreadsDuration) {
  SlidingWindowStat stat(10000, 10);
  stat.AddTimeValue(3000, 20000);
  EXPECT_EQ(stat.Get(20999), 3000);
  EXPECT_EQ(stat.Get(18999, 1000), 1000);
  // The part of the newest interval up to the query time counts pro rata.
  EXPECT_EQ(stat.Get(20000), 2501);
  // Durations longer than the window are capped: 50 units per half interval
  // from 9050 on, of which the ten intervals from 9100 keep 950.
  SlidingWindowStat capped(1000, 10);
  capped.AddTimeValue(5000, 10000);
  EXPECT_EQ(capped.Get(10099), 950);
}

TEST(SlidingWindowStatTest, AddTimeValueWithTinyIntervalsTerminates) {
  for (int64_t window : {1, 2, 3}) {
    SlidingWindowStat stat(window, window);  // interval 1
    stat.AddTimeValue(5, 100);
    EXPECT_GT(stat.Get(100), 0) << window;
  }
}

TEST(SlidingWindowHistogramTest, BucketsMeanAndQuantiles) {
  SlidingWindowHistogram h(10000, 10, {10, 100, 1000});
  EXPECT_EQ(h.GetQuantile(0.5, 0), 0);
  EXPECT_EQ(h.GetBucketForValue(9), 0);
  EXPECT_EQ(h.GetBucketForValue(10), 1);
  EXPECT_EQ(h.GetBucketForValue(5000), 3);
  h.Add(50, 1000);
  for (double q : {0.01, 0.5, 0.99, 1.0}) EXPECT_EQ(h.GetQuantile(q, 1500), 50);
  h.Add(70, 1200);
  h.Add(5, 1300);
  h.Add(2000, 1400);
  EXPECT_EQ(h.GetBucketInfo(-1, 1999), std::make_pair(int64_t{4}, int64_t{2125}));
  EXPECT_EQ(h.GetBucketInfo(0, 1999), h.GetBucketInfo(-1, 1999));
  EXPECT_EQ(h.GetBucketInfo(1, 1999), std::make_pair(int64_t{2}, int64_t{120}));
  EXPECT_EQ(h.GetMean(1999), 532);  // ceil(2125 / 4)
  EXPECT_EQ(h.GetBucketFreqVec(1999), (std::vector<int32_t>{1, 2, 0, 1}));
  EXPECT_EQ(h.GetQuantile(1.0, 1999), 2000);
  EXPECT_EQ(h.GetQuantile(0.25, 1999), 5);
  EXPECT_DEATH(h.GetQuantile(0, 1999), "quantile > 0");
  EXPECT_DEATH(h.GetQuantile(1.5, 1999), "quantile <= 1");
}

TEST(SlidingWindowHistogramTest, MergeRoundsUpPerBucket) {
  SlidingWindowHistogram::Interval src, out;
  src.buckets.resize(2);
  out.buckets.resize(2);
  src.buckets[0] = {3, 9, 3, 20, };
  SlidingWindowHistogram::MergeInterval(src, 0.5, &out);
  EXPECT_EQ(out.buckets[0].count, 2);
  EXPECT_EQ(out.buckets[0].sum, 10);
  EXPECT_EQ(out.buckets[0].min, 3);
  EXPECT_EQ(out.buckets[0].max, 9);
  EXPECT_EQ(out.buckets[1].count, 0);
}

TEST(ExponentialSmootherTest, WeightsHistory) {
  ExponentialSmoother s(0.74);
  s.Add(100);
  EXPECT_DOUBLE_EQ(s.value(), 100);
  s.Add(0);
  EXPECT_DOUBLE_EQ(s.value(), 74);
  s.Reset();
  EXPECT_EQ(s.value(), 0);
  s.Add(8);
  EXPECT_DOUBLE_EQ(s.value(), 8);
}

TEST(StopWatchTest, ElapsedAndReset) {
  StopWatch w;
  WallTime::SleepMsecs(2);
  EXPECT_GE(w.GetElapsedUsecsAndReset(), 2000);
  EXPECT_LT(w.GetElapsedUsecsAndReset(), 1000000);
  EXPECT_GE(w.TimeInSecs(), 0);
}

}  // namespace
}  // namespace tarvex
