// Bandwidth rates in time windows, read in the limit's time zone.
#include <gtest/gtest.h>

#include <ctime>

#include "ostrel/base/utils.h"

namespace tarvex::ostrel {
namespace {

using Limit = configs::ClusterConfigProto::BandwidthLimit;
using Limits = std::map<int64_t, int64_t>;

// Microseconds of a UTC date and time.
int64_t Utc(int year, int month, int day, int hour, int minute) {
  struct tm t = {};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<int64_t>(timegm(&t)) * 1000000;
}

constexpr int64_t kHour = int64_t{3600} * 1000000;

Limit MakeLimit(const char* zone, int64_t rate) {
  Limit l;
  l.set_timezone(zone);
  if (rate != -1) l.set_rate_limit_bytes_per_sec(rate);
  return l;
}

void AddWindow(Limit* l, std::vector<int> days, int fh, int fm, int th, int tm, int64_t rate) {
  auto* w = l->add_bw_change_windows_vec();
  for (int d : days) w->add_day_of_week_vec(d);
  w->set_from_hour(fh);
  w->set_from_minutes(fm);
  w->set_to_hour(th);
  w->set_to_minutes(tm);
  if (rate != -1) w->set_rate_limit_bytes_per_sec(rate);
}

// Monday 2026-12-28 in Los Angeles is UTC-8.
const int64_t kMon0800 = Utc(2026, 12, 28, 16, 0);
const int64_t kMon2000 = Utc(2026, 12, 29, 4, 0);

TEST(BandwidthWindowsTest, Table) {
  struct Row {
    const char* name;
    Limit limit;
    int64_t start, end;
    Limits want;
  };
  std::vector<Row> rows;
  rows.push_back({"no windows", MakeLimit("America/Los_Angeles", -1), kMon0800, kMon2000,
                  {{kMon2000, -1}}});
  {
    Limit l = MakeLimit("America/Los_Angeles", 100);
    AddWindow(&l, {1}, 9, 0, 17, 59, 10);
    rows.push_back({"Monday window", l, kMon0800, kMon2000,
                    {{kMon0800 + kHour, 100}, {kMon0800 + 10 * kHour - 1, 10}, {kMon2000, 100}}});
    rows.push_back({"clipped at the start", l, kMon0800 + 4 * kHour, kMon2000,
                    {{kMon0800 + 4 * kHour, 100}, {kMon0800 + 10 * kHour - 1, 10}, {kMon2000, 100}}});
  }
  {
    Limit l = MakeLimit("America/Los_Angeles", 100);
    AddWindow(&l, {1}, 1, 0, 2, 0, 5);
    const int64_t start = kMon0800 + 4 * kHour;       // Monday 12:00
    const int64_t end = start + 8 * 24 * kHour;        // the next Tuesday 12:00
    const int64_t next_mon_0100 = kMon0800 - 7 * kHour + 7 * 24 * kHour;
    rows.push_back({"ended today: next week", l, start, end,
                    {{next_mon_0100, 100}, {next_mon_0100 + kHour + 60000000 - 1, 5}, {end, 100}}});
  }
  {
    Limit l = MakeLimit("America/Los_Angeles", 100);
    AddWindow(&l, {}, 22, 0, 1, 59, 5);
    rows.push_back({"end before start", l, kMon0800, kMon2000, {{kMon2000, 100}}});
  }
  {
    Limit l = MakeLimit("America/Los_Angeles", 100);
    AddWindow(&l, {1}, 9, 0, 9, 59, 10);
    AddWindow(&l, {1}, 9, 0, 9, 59, 20);
    rows.push_back({"later window wins", l, kMon0800, kMon2000,
                    {{kMon0800 + kHour, 100}, {kMon0800 + 2 * kHour - 1, 20}, {kMon2000, 100}}});
  }
  {
    Limit l = MakeLimit("America/Los_Angeles", 100);
    AddWindow(&l, {}, 0, 0, 23, 59, 7);
    rows.push_back({"covers all", l, kMon0800, kMon2000, {{kMon0800, 100}, {kMon2000 - 1, 7}}});
    rows.push_back({"start after end", l, kMon2000, kMon0800, {{kMon0800, 100}}});
  }
  for (const Row& r : rows) {
    EXPECT_EQ(GetBWLimitsInTimeWindow(&r.limit, r.start, r.end), r.want) << r.name;
  }
  EXPECT_EQ(GetBWLimitsInTimeWindow(nullptr, 1, 2), (Limits{{2, -1}}));
}

// A daily 09:00-09:59 window in Berlin, across the March and October
// changes: 09:00 local is 08:00 UTC in winter and 07:00 UTC in summer.
TEST(BandwidthWindowsTest, FollowsDaylightSavingChanges) {
  Limit l = MakeLimit("Europe/Berlin", 1000);
  AddWindow(&l, {}, 9, 0, 9, 59, 10);
  struct Row {
    int64_t start, end;
    int64_t first_from, second_from;  // UTC starts of the Saturday and Monday windows
  } rows[] = {
      {Utc(2026, 3, 28, 0, 0), Utc(2026, 3, 31, 0, 0), Utc(2026, 3, 28, 8, 0), Utc(2026, 3, 30, 7, 0)},
      {Utc(2026, 10, 24, 0, 0), Utc(2026, 10, 27, 0, 0), Utc(2026, 10, 24, 7, 0),
       Utc(2026, 10, 26, 8, 0)},
  };
  for (const Row& r : rows) {
    const Limits got = GetBWLimitsInTimeWindow(&l, r.start, r.end);
    ASSERT_EQ(got.count(r.first_from), 1u);
    EXPECT_EQ(got.at(r.first_from), 1000);
    EXPECT_EQ(got.at(r.first_from + kHour - 1), 10);
    ASSERT_EQ(got.count(r.second_from), 1u);
    EXPECT_EQ(got.at(r.second_from + kHour - 1), 10);
    // Saturday, Sunday and Monday windows, each with its carry, and the end.
    EXPECT_EQ(got.size(), 7u);
    EXPECT_EQ(got.rbegin()->first, r.end);
  }
}

}  // namespace
}  // namespace tarvex::ostrel
