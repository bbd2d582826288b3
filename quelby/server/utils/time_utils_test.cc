#include "quelby/server/utils/time_utils.h"

#include <stdlib.h>
#include <time.h>

#include "gtest/gtest.h"

namespace quelby::server::utils {
namespace {

// Runs with TZ set, restoring it after.
class TimeUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
  }
  void TearDown() override {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  void Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(TimeUtilsTest, Rfc850Dates) {
  struct Case {
    const char* tz;
    int64_t ms;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"UTC", 1614834367000, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"UTC", 1614834367999, "Thursday, 04-Mar-21 05:06:07 UTC"},
      {"UTC", 0, "Thursday, 01-Jan-70 00:00:00 UTC"},
      {"UTC", -1, "Wednesday, 31-Dec-69 23:59:59 UTC"},
      {"EST5EDT,M3.2.0,M11.1.0", 1614834367000, "Thursday, 04-Mar-21 00:06:07 EST"},
      {"EST5EDT,M3.2.0,M11.1.0", 1625375167000, "Sunday, 04-Jul-21 01:06:07 EDT"},
  };
  for (const auto& c : cases) {
    Zone(c.tz);
    EXPECT_EQ(ConvertTimeStampToHumanReadableTimeFormat(&c.ms).first, c.want) << c.tz << " " << c.ms;
  }
  auto [text, err] = ConvertTimeStampToHumanReadableTimeFormat(nullptr);
  EXPECT_EQ(err.Message(), "Input timestamp cannot be nil.");
}

}  // namespace
}  // namespace quelby::server::utils
