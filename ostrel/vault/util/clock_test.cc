/*
 * Checks that the first use settles the process clock, and that mock time is read and printed as
 * GMT. That choice cannot be undone within a process, so the mocked case runs in a death-test
 * child, while the reset test builds a MockClock of its own and leaves the process clock alone.
 */
#include "ostrel/vault/util/clock.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarvex::ostrel::vault::util {
namespace {

constexpr char kFormat[] = "%a, %d %b %Y %H:%M:%S GMT";

TEST(ClockTest, SystemClockUnlessMockedFirst) {
  // This lookup itself creates the process clock, so it finds no mock only if SetMock was not
  // called earlier in the process.
  EXPECT_EQ(MockClock::Instance(), nullptr);
  EXPECT_EQ(Clock::Instance(), Clock::Instance());
  // Too late: the process clock exists already.
  Clock::SetMock("2026-12-17T07:40:05,000+0000");
  EXPECT_EQ(MockClock::Instance(), nullptr);
  EXPECT_NE(GetNowGMTTimestampAsString(kFormat), "Thu, 17 Dec 2026 07:40:05 GMT");
}

TEST(ClockDeathTest, MockedBeforeFirstUse) {
  // A fresh process whose first clock use comes after SetMock.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The threadsafe style starts the test binary anew for the child, so no clock from an earlier
  // test carries over. The 10999 ms print as second 10, since the rest is cut.
  EXPECT_EXIT(
      {
        Clock::SetMock("2026-12-17T07:40:05,123+0000");
        auto mock = MockClock::Instance();
        bool ok = mock != nullptr &&
                  GetNowGMTTimestampAsString(kFormat) == "Thu, 17 Dec 2026 07:40:05 GMT" &&
                  GetNowGMTTimestampAsString(kFormat) == "Thu, 17 Dec 2026 07:40:05 GMT";
        mock->Reset(Clock::TimePoint(std::chrono::milliseconds(10999)));
        ok = ok && GetNowGMTTimestampAsString("%Y-%m-%d %H:%M:%S") == "1970-01-01 00:00:10";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(ClockDeathTest, OnlyZeroOffsetsParse) {
  VerifyParsableTime("2023-05-01T12:00:00,000+0000");
  EXPECT_DEATH(VerifyParsableTime("2023-05-01T12:00:00,000+0100"),
               "only GMT can be parsed correctly, got 2023-05-01T12:00:00,000\\+0100");
  // Three characters are too few for the four-digit comparison, so the size test fails.
  EXPECT_DEATH(VerifyParsableTime("000"), "only GMT can be parsed correctly");
}

TEST(ClockTest, MockResetReadsTheTextAsUtc) {
  MockClock mock("2023-05-01T12:00:00,5+0000");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(mock.Now()), 1682942400);
  mock.Reset("1970-01-01T00:00:10,000+0000");
  EXPECT_EQ(std::chrono::system_clock::to_time_t(mock.Now()), 10);
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
