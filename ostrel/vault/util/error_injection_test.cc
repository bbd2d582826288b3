/*
 * Covers parsing of the flag text, caching of the parsed table, and the random draws for errors
 * and delays. Log capture tells pieces that are dropped silently from those that warn. The
 * generators have fixed seeds and the limits on the counts are wide, so the frequency checks do
 * not hang on one exact sequence of draws.
 */
#include "ostrel/vault/util/error_injection.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <map>

#include "util/misc/testing/log_capture.h"

namespace tarvex::ostrel::vault::util {
namespace {

using E = ErrorProto;

TEST(ErrorInjectionTest, ParsesTypeLists) {
  ::tarvex::util::misc::testing::LogCapture log;
  // The blank piece vanishes and the spaces around names are cut, so kBogus is the piece that
  // warns.
  EXPECT_EQ(ParseSupportedErrorTypeGflag("kRetry,,kTimeout , kBogus"),
            (ErrorTypeList{E::kRetry, E::kTimeout}));
  EXPECT_NE(log.text().find("Could not parse error type string, ignoring: kBogus"),
            std::string::npos);
  // Repeats stay in the list, so a type named twice gets twice the weight in the draw.
  EXPECT_EQ(ParseSupportedErrorTypeGflag("kRetry,kRetry"), (ErrorTypeList{E::kRetry, E::kRetry}));
  EXPECT_EQ(ParseSupportedErrorTypeGflag("kretry"), ErrorTypeList{});
  ::tarvex::util::misc::testing::LogCapture quiet;
  // kNoError is a known name, so it is dropped without a warning.
  EXPECT_EQ(ParseSupportedErrorTypeGflag("kNoError"), ErrorTypeList{});
  EXPECT_EQ(quiet.text(), "");
}

TEST(ErrorInjectionTest, ParsesOperationTables) {
  // The warns column is about malformed entries. A well-formed entry whose list comes out empty,
  // such as op1:kNoError, stays in the table and does not warn.
  struct Row {
    const char* text;
    std::map<std::string, ErrorTypeList> want;
    bool warns;
  } rows[] = {
      {"", {}, false},
      {"op1:kRetry,kTimeout;op2:kPermissionDenied",
       {{"op1", {E::kRetry, E::kTimeout}}, {"op2", {E::kPermissionDenied}}}, false},
      {"op1:kRetry;op1:kTimeout", {{"op1", {E::kTimeout}}}, false},
      {" op1 : kRetry ; ; ", {{"op1", {E::kRetry}}}, false},
      {"op1:", {}, true},
      {"op1:kRetry:kTimeout", {}, true},
      {":kRetry", {}, true},
      {"op1:kNoError", {{"op1", {}}}, false},
  };
  for (const Row& r : rows) {
    ::tarvex::util::misc::testing::LogCapture log;
    const auto got = ParseOpWiseSupportedErrorsGflag(r.text);
    const std::map<std::string, ErrorTypeList> sorted(got.begin(), got.end());
    EXPECT_EQ(sorted, r.want) << r.text;
    EXPECT_EQ(log.text().find("Unable to properly parse op wise supported errors") !=
                  std::string::npos,
              r.warns)
        << r.text;
  }
}

TEST(ErrorInjectionTest, InjecterCachesAndDraws) {
  AdapterErrorInjecter injecter;
  ACMRandom random(7);
  EXPECT_FALSE(injecter.ErrorInjectionSupported("", "op1"));
  const std::string text = "op1:kRetry,kTimeout;op2:kNoError";
  EXPECT_TRUE(injecter.ErrorInjectionSupported(text, "op1"));
  // The list of op2 is empty after kNoError is dropped, yet its entry still counts as supported.
  EXPECT_TRUE(injecter.ErrorInjectionSupported(text, "op2"));
  EXPECT_FALSE(injecter.ErrorInjectionSupported(text, "op3"));
  EXPECT_EQ(injecter.parses(), 1);
  std::map<E::Type, int> seen;
  for (int i = 0; i < 1000; ++i) ++seen[injecter.GetRandomError(&random, "op1")];
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_GT(seen[E::kRetry], 400);
  EXPECT_GT(seen[E::kTimeout], 400);
  EXPECT_EQ(injecter.GetRandomError(&random, "op2"), E::kNoError);
  // New text replaces the whole table, so op1 from the old text is gone.
  EXPECT_FALSE(injecter.ErrorInjectionSupported("op2:kRetry", "op1"));
  EXPECT_EQ(injecter.parses(), 2);
}

TEST(ErrorInjectionTest, DelaysOnlyWithBothFlags) {
  ACMRandom random(11);
  auto count = [&] {
    int n = 0;
    for (int i = 0; i < 10000; ++i) n += ShouldAddDelay(&random);
    return n;
  };
  EXPECT_EQ(count(), 0);  // the defaults inject nothing
  // Puts the changed flags back at the end of the test, so later tests see the earlier values.
  gflags::FlagSaver saver;
  FLAGS_ostrel_vault_adapter_delay_probability_pct = 100;
  EXPECT_EQ(count(), 0);
  FLAGS_ostrel_vault_adapter_inject_adapter_delay_msecs = 5;
  EXPECT_EQ(count(), 10000);
  FLAGS_ostrel_vault_adapter_delay_probability_pct = 1;
  const int n = count();
  // One percent of 10000 draws is about 100, and the limits leave room on both sides.
  EXPECT_GT(n, 40);
  EXPECT_LT(n, 200);
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
