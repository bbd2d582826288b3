/*
 * Exercises both directions of the display-name conversion with tables of cases: text to an
 * optional enum, and an optional enum to a pair of text and error. The from-text tests compare the
 * whole optional, so a refused text shows as nullopt. The to-text table calls the converters while
 * it is being built, and its loop then checks text and message separately. No state is shared
 * between the tests.
 */
#include "quelby/cli/converters/converters.h"

#include <gtest/gtest.h>

namespace quelby::cli::converters {
namespace {

// The prefix is added to whatever is typed, after lower-casing: "kSimple" becomes "kKsimple" and
// "sim ple" becomes "kSim Ple", and neither is a schema name.
TEST(DisplayStrings, AuthTypeFromText) {
  struct Case {
    std::string in;
    std::optional<AuthType> want;
  } cases[] = {
      {"simple", AuthType::kSimple},
      {"SIMPLE", AuthType::kSimple},
      {"Simple", AuthType::kSimple},
      {"sasl", AuthType::kSasl},
      {"anonymous", AuthType::kAnonymous},
      {"", std::nullopt},
      {"kSimple", std::nullopt},
      {"sim ple", std::nullopt},
      {"simplex", std::nullopt},
      // Go's case mappings reach these letters from other runes.
      {"\xC5\xBFimple", AuthType::kSimple},  // long s, title-cased to S
      {"S\xC4\xB0MPLE", AuthType::kSimple},  // dotted capital I, lowered to i
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayStringToAuthType(c.in), c.want) << c.in;
}

// Nothing is lower-cased here, so "readonly" becomes "kReadonly" and misses kReadOnly, while
// "readOnly" only needs its first letter raised.
TEST(DisplayStrings, ProtocolAccessLevelFromText) {
  struct Case {
    std::string in;
    std::optional<ProtocolAccessLevel> want;
  } cases[] = {
      {"ReadOnly", ProtocolAccessLevel::kReadOnly}, {"readOnly", ProtocolAccessLevel::kReadOnly},
      {"readWrite", ProtocolAccessLevel::kReadWrite}, {"disabled", ProtocolAccessLevel::kDisabled},
      {"readonly", std::nullopt},   {"READONLY", std::nullopt},
      {"read only", std::nullopt},  {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(DisplayStringToProtocolAccessLevel(c.in), c.want) << c.in;
}

TEST(DisplayStrings, NamesAndFailures) {
  struct Case {
    std::pair<std::string, util::errors::Error> got;
    std::string text, err;
  } cases[] = {
      {AuthTypeToDisplayString(AuthType::kSasl), "Sasl", ""},
      {AuthTypeToDisplayString(AuthType::kAnonymous), "Anonymous", ""},
      {AuthTypeToDisplayString(std::nullopt), "", "Auth type nil"},
      {AuthTypeToDisplayString(static_cast<AuthType>(7)), "", "Unknown auth type 7"},
      {SecurityModeToDisplayString(SecurityMode::kNtfsMode), "NtfsMode", ""},
      {SecurityModeToDisplayString(SecurityMode::kNativeMode), "NativeMode", ""},
      {SecurityModeToDisplayString(std::nullopt), "", "Security mode nil"},
      {SecurityModeToDisplayString(static_cast<SecurityMode>(9)), "", "Unknown security mode 9"},
      {ProtocolAccessLevelToDisplayString(ProtocolAccessLevel::kReadWrite), "ReadWrite", ""},
      {ProtocolAccessLevelToDisplayString(ProtocolAccessLevel::kDisabled), "Disabled", ""},
      {ProtocolAccessLevelToDisplayString(std::nullopt), "", "Protocol access level nil"},
      {ProtocolAccessLevelToDisplayString(static_cast<ProtocolAccessLevel>(-1)), "",
       "Unknown protocol access level -1"},
  };
  // A default Error has to report an empty message for the successful rows to pass.
  for (const auto& c : cases) {
    EXPECT_EQ(c.got.first, c.text);
    EXPECT_EQ(c.got.second.Message(), c.err) << c.text;
  }
}

}  // namespace
}  // namespace quelby::cli::converters
