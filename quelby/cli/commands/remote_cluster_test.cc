#include "quelby/cli/commands/remote_cluster.h"

#include <gtest/gtest.h>

#include "util/record/json.h"

namespace quelby::cli::commands {
namespace {

namespace pub = server::data::public_;

pub::BandwidthLimitOverride Window(const std::string& json) {
  pub::BandwidthLimitOverride w;
  std::string err;
  EXPECT_TRUE(record::FromJson(json, &w, &err)) << err;
  return w;
}

TEST(SameBandwidthWindow, EveryFieldCounts) {
  const std::string base =
      R"({"bytesPerSecond":5,"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8,"minute":0},)"
      R"("endTime":{"hour":17,"minute":30}}})";
  struct Case {
    std::string other;
    bool same;
  } cases[] = {
      {base, true},
      {R"({"bytesPerSecond":6,"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8,"minute":0},)"
       R"("endTime":{"hour":17,"minute":30}}})",
       false},
      // Same days in another order.
      {R"({"bytesPerSecond":5,"timePeriods":{"days":["kFriday","kMonday"],"startTime":{"hour":8,"minute":0},)"
       R"("endTime":{"hour":17,"minute":30}}})",
       false},
      // No days list against a list.
      {R"({"bytesPerSecond":5,"timePeriods":{"startTime":{"hour":8,"minute":0},"endTime":{"hour":17,"minute":30}}})",
       false},
      // A minute present against one absent.
      {R"({"bytesPerSecond":5,"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8},)"
       R"("endTime":{"hour":17,"minute":30}}})",
       false},
      {R"({"bytesPerSecond":5,"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8,"minute":0},)"
       R"("endTime":{"hour":17,"minute":30},"isAllDay":false}})",
       false},
      {R"({"bytesPerSecond":5,"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8,"minute":0},)"
       R"("endTime":{"hour":17,"minute":30}},"ioRate":"kLow"})",
       false},
      {R"({"bytesPerSecond":5})", false},
      {R"({"timePeriods":{"days":["kMonday","kFriday"],"startTime":{"hour":8,"minute":0},)"
       R"("endTime":{"hour":17,"minute":30}}})",
       false},
  };
  const pub::BandwidthLimitOverride a = Window(base);
  for (const auto& c : cases) {
    const pub::BandwidthLimitOverride b = Window(c.other);
    EXPECT_EQ(SameBandwidthWindow(a, b), c.same) << c.other;
    EXPECT_EQ(SameBandwidthWindow(b, a), c.same) << c.other;
  }
  // Two windows without time periods, or with the same empty ones.
  EXPECT_TRUE(SameBandwidthWindow(Window(R"({"bytesPerSecond":5})"), Window(R"({"bytesPerSecond":5})")));
  EXPECT_TRUE(SameBandwidthWindow(Window(R"({"timePeriods":{}})"), Window(R"({"timePeriods":{}})")));
  EXPECT_FALSE(SameBandwidthWindow(Window(R"({"timePeriods":{}})"), Window(R"({})")));
}

TEST(SameBandwidthWindow, AnEmptyDaysListIsNotAnAbsentOne) {
  pub::BandwidthLimitOverride absent = Window(R"({"timePeriods":{}})");
  pub::BandwidthLimitOverride empty = absent;
  empty.TimePeriods->Days.MakeNonNil();
  EXPECT_FALSE(SameBandwidthWindow(absent, empty));
  EXPECT_TRUE(SameBandwidthWindow(empty, empty));
}

}  // namespace
}  // namespace quelby::cli::commands
