// Constituent statistics on a clock the test moves, counter values,
// checksum prefixes and the exclusive asynchronous lock.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <mutex>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/bounded_wait.h"
#include "zentor/base/async_locker.h"
#include "zentor/base/common.pb.h"
#include "zentor/base/utils.h"

namespace tarvex::zentor {
namespace {

// Checks uptime statistics, counter bytes, checksum prefixes and the asynchronous lock. The
// statistics tests send up and down events at times they control and work out the expected totals
// themselves. At a down event the earlier totals shrink by base^-seconds, measured from the
// previous down event, and the finished period is added with a count of one. The base is
// 10^(1/window in seconds), so a total falls to a tenth over one window. Event times are in
// microseconds, totals in seconds.
constexpr int64_t kSec = 1000000;

// A constituent's life on a clock the test moves.
class StatsTest : public ::testing::Test {
 protected:
  // An up event with the session id already stored, or a down event with an older one, stops the
  // process, so the tests count ids upwards.
  void Up(int64_t session) { Utils::UpdateConstituentStats(session, true, &stats_, now_); }
  void Down(int64_t session) { Utils::UpdateConstituentStats(session, false, &stats_, now_); }
  void Advance(int64_t usecs) { now_ += usecs; }

  ConstituentStatsProto stats_;
  int64_t now_ = 1700000000 * kSec;
};

TEST_F(StatsTest, WindowBasesAreTenToTheInverseWindow) {
  // Recovered from the decay of one second's worth (x = -1).
  Up(1);
  Advance(10 * kSec);
  Down(1);
  Up(2);
  Advance(kSec / 2);
  Down(2);  // 0.5 s since the last down event: decayed by one second's worth
  // The total is 10 * f + 1: the first period's ten seconds decayed by f, plus the half-second
  // period counted as 1. Solving for f and inverting gives the base, for five minutes 10^(1/300) =
  // 1.0077048.
  const double f5m = (stats_.total_up_time_secs_5_min() - 1.0) / 10.0;
  const double f1w = (stats_.total_up_time_secs_1_week() - 1.0) / 10.0;
  EXPECT_NEAR(1 / f5m, 1.0077048141361042, 1e-12);
  EXPECT_NEAR(1 / f1w, 1.0000038071915942, 1e-12);
  EXPECT_NEAR(1 / ((stats_.total_up_time_secs_1_hour() - 1.0) / 10.0), 1.0006398115624315, 1e-12);
  EXPECT_NEAR(1 / ((stats_.total_up_time_secs_1_day() - 1.0) / 10.0), 1.0000266506455504, 1e-12);
}

TEST_F(StatsTest, FirstRegistrationHasNoAverages) {
  stats_.set_constituent_id(5);
  Up(10);
  // Comparing the whole text also shows that no total and no down time has been set.
  EXPECT_EQ(stats_.ShortDebugString(),
            "constituent_id: 5 last_known_session_id: 10 last_up_time_usecs: " +
                std::to_string(now_));
  // With no finished period there is no count to divide by, and -1 says so.
  EXPECT_EQ(Utils::AverageUptime5Min(stats_), -1.0);
  EXPECT_EQ(Utils::AverageUptime1Hour(stats_), -1.0);
  EXPECT_EQ(Utils::AverageUptime1Day(stats_), -1.0);
  EXPECT_EQ(Utils::AverageUptime1Week(stats_), -1.0);
}

TEST_F(StatsTest, ShortPeriodCountsOneSecond) {
  Up(1);
  Advance(300000);
  Down(1);
  EXPECT_EQ(stats_.total_up_time_secs_5_min(), 1.0);
  EXPECT_EQ(stats_.total_up_count_1_week(), 1.0);
  EXPECT_EQ(Utils::AverageUptime1Day(stats_), 1.0);
  EXPECT_EQ(stats_.last_down_time_usecs(), now_);
}

TEST_F(StatsTest, DownEventOneWindowLaterDecaysTenfold) {
  Up(1);
  Advance(100 * kSec);
  Down(1);  // totals 100 s, 1
  Up(2);
  Advance(300 * kSec);
  Down(2);  // 300 s after the previous down event
  // The up event came one microsecond after the down event.
  const double period = 300 - 1e-6;
  // Over 300 s the five-minute factor is 0.1, so the time is 10 + 299.999999 = 309.999999, the
  // count 0.1 + 1 = 1.1 and the average about 281.8.
  EXPECT_NEAR(stats_.total_up_time_secs_5_min(), 100 * 0.1 + period, 1e-9);
  EXPECT_NEAR(stats_.total_up_count_5_min(), 0.1 + 1, 1e-12);
  const double week = std::pow(1.0000038071915942, -300.0);
  EXPECT_NEAR(week, 0.9989, 1e-4);
  EXPECT_NEAR(stats_.total_up_time_secs_1_week(), 100 * week + period, 1e-9);
  EXPECT_NEAR(Utils::AverageUptime5Min(stats_), (10 + period) / 1.1, 1e-9);
}

TEST_F(StatsTest, EventsInOneMicrosecondAreOrdered) {
  Up(1);
  const int64_t up = stats_.last_up_time_usecs();
  Down(1);  // same microsecond
  // An event that is not later than the last one is placed one microsecond after it, which keeps
  // up and down times in order.
  EXPECT_EQ(stats_.last_down_time_usecs(), up + 1);
  now_ -= 5 * kSec;  // the clock steps back
  Up(2);
  // The last down time was up + 1, so the stepped-back clock is overridden and this event lands on
  // up + 2.
  EXPECT_EQ(stats_.last_up_time_usecs(), up + 2);
}

TEST_F(StatsTest, LookupCopiesCountTheOngoingPeriod) {
  Up(1);
  Advance(50 * kSec);
  Down(1);
  Up(2);
  Advance(20 * kSec);
  const ConstituentStatsProto stored = stats_;
  ConstituentStatsProto copy = stats_;
  Utils::UpdateAverageUptime(&copy, now_);  // up: the current period so far
  // The 50 s decay over the 20 s since the down event to about 49.36, and 19.999999 s of the
  // current period are added.
  EXPECT_NEAR(copy.total_up_time_secs_1_hour(),
              50 * std::pow(1.0006398115624315, -20.0) + 20 - 1e-6, 1e-9);
  EXPECT_NEAR(copy.total_up_count_1_hour(), std::pow(1.0006398115624315, -20.0) + 1, 1e-12);
  // The running period is counted in the copy alone; in the stored record it would be counted
  // again at the next down event.
  EXPECT_EQ(stats_.SerializeAsString(), stored.SerializeAsString());

  Advance(10 * kSec);
  Down(2);
  copy = stats_;
  Advance(30 * kSec);
  Utils::UpdateAverageUptime(&copy, now_);  // down: decayed, one more count, no time
  const double f = std::pow(1.0006398115624315, -30.0);
  EXPECT_NEAR(copy.total_up_time_secs_1_hour(), stats_.total_up_time_secs_1_hour() * f, 1e-9);
  EXPECT_NEAR(copy.total_up_count_1_hour(), stats_.total_up_count_1_hour() * f + 1, 1e-12);
}

TEST_F(StatsTest, DownWithoutUpChangesNothing) {
  stats_.set_constituent_id(3);
  Down(1);
  // Not even the session id is stored when there was no up event before.
  EXPECT_EQ(stats_.ShortDebugString(), "constituent_id: 3");
  ConstituentStatsProto empty;
  Utils::UpdateAverageUptime(&empty, now_);
  EXPECT_EQ(empty.ByteSizeLong(), 0u);
}

TEST_F(StatsTest, AllTotalsPresentAfterAPeriod) {
  Up(1);
  // Follows the up event with no time between; has_ asks whether a field was set, whatever its
  // value.
  Down(1);
  EXPECT_TRUE(stats_.has_total_up_time_secs_5_min() && stats_.has_total_up_count_5_min() &&
              stats_.has_total_up_time_secs_1_hour() && stats_.has_total_up_count_1_hour() &&
              stats_.has_total_up_time_secs_1_day() && stats_.has_total_up_count_1_day() &&
              stats_.has_total_up_time_secs_1_week() && stats_.has_total_up_count_1_week());
}

TEST_F(StatsTest, StaleSessionsAreProgrammingErrors) {
  Up(5);
  // EXPECT_DEATH runs its statement in a child process, so stats_ still holds session 5 for the
  // second check.
  EXPECT_DEATH(Up(5), "last_known_session_id");
  EXPECT_DEATH(Down(4), "last_known_session_id");
}

TEST(CounterValueTest, EightBytesLittleEndian) {
  auto buf = std::make_shared<ZeroCopyBuffer>();
  Utils::StoreInt64(1, buf);
  // The explicit length keeps the zero bytes, at which a plain literal would end.
  EXPECT_EQ(buf->ToString(), std::string("\x01\0\0\0\0\0\0\0", 8));
  int64_t v = 0;
  Utils::ExtractInt64(buf, &v);
  EXPECT_EQ(v, 1);
  Utils::ExtractInt64(ZeroCopyBuffer::FromString(std::string(8, '\xff')), &v);
  EXPECT_EQ(v, -1);
  auto min = std::make_shared<ZeroCopyBuffer>();
  Utils::StoreInt64(INT64_MIN, min);
  // INT64_MIN has just the top bit set, and little-endian order puts that into the last byte.
  EXPECT_EQ(min->ToString(), std::string("\0\0\0\0\0\0\0\x80", 8));
}

TEST(CounterValueDeathTest, WrongSizesStop) {
  int64_t v = 0;
  // Reading needs exactly 8 bytes and writing needs an empty buffer; anything else stops the
  // process.
  EXPECT_DEATH(Utils::ExtractInt64(ZeroCopyBuffer::FromString("1234"), &v),
               "zcbuf->size\\(\\) == sizeof\\(\\*value\\)");
  EXPECT_DEATH(Utils::StoreInt64(1, ZeroCopyBuffer::FromString("x")), "zcbuf->size\\(\\) == 0");
}

TEST(ChecksumPrefixTest, Table) {
  const std::string marker("\x0f\x0f\x0f\x0f", 4);
  const std::string sum("\x12\x34\x56\x78", 4);
  struct Row {
    std::string in;
    std::string want;
  };
  // The prefix takes 4 + 4 + 4 = 12 bytes. An input of exactly 12 becomes empty; one of 11 bytes,
  // or one whose second marker has a wrong byte, stays as it was.
  const Row rows[] = {
      {marker + sum + marker + "record", "record"},
      {marker + sum + marker, ""},
      {(marker + sum + marker).substr(0, 11), (marker + sum + marker).substr(0, 11)},
      {marker + sum + "\x0f\x0f\x0f\x0e" + "record", marker + sum + "\x0f\x0f\x0f\x0e" + "record"},
      {"plain record", "plain record"},
  };
  for (const Row& row : rows) {
    std::string s = row.in;
    Utils::MaybeSkipChecksumInString(&s);
    EXPECT_EQ(s, row.want);
  }
}

TEST(AsyncLockerTest, GrantsInlineOnTheWorkerAndAfterRelease) {
  auto ed = std::make_shared<thread::EventDriver>(1, "async_locker_test");
  AsyncLocker locker(ed, [] { return int64_t{0}; });
  // Needed because the callbacks may add events on the driver's worker while the test thread reads
  // the list.
  std::mutex mu;
  std::vector<std::string> events;
  auto add = [&](const char* e) {
    std::lock_guard<std::mutex> l(mu);
    events.push_back(e);
  };
  auto snapshot = [&] {
    std::lock_guard<std::mutex> l(mu);
    return events;
  };
  std::promise<void> first_done;
  std::promise<void> second_done;
  // Runs on the worker, where a free lock is granted inline: first is recorded before
  // ExclusiveAcquire returns.
  ed->Add([&] {
    locker.ExclusiveAcquire([&] { add("first"); });
    add("returned");
    // The first grant has not been released, so this request has to wait.
    locker.ExclusiveAcquire([&] {
      add("second");
      second_done.set_value();
    });
    first_done.set_value();
  });
  ::tarvex::testing::AwaitOrAbort(first_done.get_future());
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"first", "returned"}));
  auto second = second_done.get_future();
  // The timeout is the expected outcome: the second grant must not come before the release.
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  locker.ExclusiveRelease();  // from another thread: the grant is posted to the driver
  second.wait();
  EXPECT_EQ(snapshot(), (std::vector<std::string>{"first", "returned", "second"}));
  // Gives back the second grant; until then the locker is held and not idle.
  locker.ExclusiveRelease();
  EXPECT_TRUE(locker.IsIdle());
}

}  // namespace
}  // namespace tarvex::zentor
