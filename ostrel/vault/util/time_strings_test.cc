// The time texts, checked against `date -u`.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ostrel/base/testing/run_program.h"
#include "ostrel/vault/util/clock.h"

namespace tarvex::ostrel::vault::util {
namespace {

using ostrel::testing::RunProgram;

std::string DateU(int64_t secs, const std::string& format) {
  std::string out = RunProgram({"date", "-u", "-d", "@" + std::to_string(secs), "+" + format}, "");
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

TEST(TimeStringsTest, AgreeWithDate) {
  const int64_t rows[] = {0, 10, 951782400 /* 2000-02-29 */, 1682942400, 1700000000, 4102444799};
  for (int64_t secs : rows) {
    const std::string iso = DateU(secs, "%Y-%m-%dT%H:%M:%SZ");
    ASSERT_FALSE(iso.empty()) << "date -u did not run";
    EXPECT_EQ(ParseUTCTimeString(iso), secs) << iso;
    const std::string rfc = DateU(secs, "%a, %d %b %Y %H:%M:%S GMT");
    EXPECT_EQ(ParseRFC1123StringToSecs(rfc), secs) << rfc;
    EXPECT_EQ(ConvertTimestampToUTCString(secs * 1000000 + 999999, "%a, %d %b %Y %H:%M:%S GMT"),
              rfc);
    EXPECT_EQ(ConvertTimestampToUTCString(secs * 1000000, "%Y-%m-%dT%H:%M:%SZ"), iso);
  }
  EXPECT_EQ(ConvertTimestampToUTCString(1500000, "%S"), "01");
}

TEST(TimeStringsTest, LocalZoneDoesNotMatter) {
  const char* old = getenv("TZ");
  const std::string saved = old ? old : "";
  setenv("TZ", "Asia/Kolkata", 1);
  tzset();
  EXPECT_EQ(ParseRFC1123StringToSecs("Thu, 01 Jan 1970 00:00:10 GMT"), 10);
  EXPECT_EQ(ParseUTCTimeString("2023-05-01T12:00:00Z"), 1682942400);
  if (old) setenv("TZ", saved.c_str(), 1); else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
