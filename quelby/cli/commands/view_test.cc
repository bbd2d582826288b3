// Durations of the file-lock parameters in milliseconds, and the antivirus
// record a view gets.
#include "quelby/cli/commands/view.h"

#include <gtest/gtest.h>

#include "util/record/json.h"

namespace quelby::cli::commands {
namespace {

// Pins down the duration parser and the default antivirus record. The table runs each text through
// getDurationMsecs and compares both halves of the returned pair, so a failure must give its exact
// message and no value. Units are case-sensitive, outer spaces are ignored, and units may come in
// any order.
TEST(ViewDurations, Table) {
  // Years count as 360 days and months as 30, so 2Y3M1D is 720 + 90 + 1 = 811 days.
  constexpr int64_t kDay = 86400000;
  struct Case {
    std::optional<std::string> text;
    bool forever;
    // Also empty for an absent text, which yields neither a value nor an error.
    std::optional<int64_t> msecs;
    std::string err;
  } cases[] = {
      {std::nullopt, true, std::nullopt, ""},
      {"0", false, 0, ""},
      {" 2Y3M1D ", false, (2 * 360 + 3 * 30 + 1) * kDay, ""},
      {"1Y", false, 360 * kDay, ""},
      {"1h30m15s", false, 5415000, ""},
      {"30m1D", false, kDay + 1800000, ""},
      {"forever", true, -1, ""},
      {" forever ", true, -1, ""},
      {"forever", false, std::nullopt, "Invalid duration forever"},
      {"Forever", true, std::nullopt, "Invalid duration Forever"},
      {"", true, std::nullopt, "Invalid duration "},
      {"10", true, std::nullopt, "Missing unit in duration 10"},
      {"2y", true, std::nullopt, "Unknown unit y in duration 2y"},
      {"1D x", true, std::nullopt, "Unknown unit D x in duration 1D x"},
      {"h", true, std::nullopt, "Invalid duration h"},
      {"9999999999999999999D", true, std::nullopt, "Invalid duration 9999999999999999999D"},
      {"200000000Y", true, std::nullopt, "Invalid Duration 200000000Y"},
  };
  for (const Case& c : cases) {
    auto [msecs, err] = getDurationMsecs(c.text, c.forever);
    EXPECT_EQ(msecs, c.msecs) << c.text.value_or("(none)");
    EXPECT_EQ(err ? err.Message() : "", c.err) << c.text.value_or("(none)");
  }
}

TEST(ViewDefaults, AntivirusRecord) {
  // Compares serialized text, so field order and the empty list matter too.
  EXPECT_EQ(record::ToJsonString(getDefaultAntivirusConfig()),
            R"({"blockAccessOnScanFailure":true,"isEnabled":true,"maximumScanFileSize":52428800,)"
            R"("scanOnAccess":false,"scanOnClose":false,"scanTimeoutUsecs":180000000,)"
            R"("scanFilter":{"fileExtensionsList":[],"isEnabled":false}})");
}

}  // namespace
}  // namespace quelby::cli::commands
