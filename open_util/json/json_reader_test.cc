/*
 * Runs a table of texts and options through both ParseJson and ParseJsonStream and expects the
 * same verdict and value from each, then checks that single values survive the parse intact. The
 * table covers comments, trailing commas, extra text, scalar roots, truncated input and nesting on
 * both sides of the stack limit.
 */
#include "open_util/json/json_reader.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tarvex {
namespace {

TEST(JsonReaderTest, ParsesOrFailsWithoutThrowing) {
  JsonReadOptions shallow;
  shallow.stack_limit = 200;
  JsonReadOptions no_trailing;
  no_trailing.allow_trailing_commas = false;
  JsonReadOptions strict;
  strict.fail_if_extra = true;
  strict.strict_root = true;
  const struct {
    std::string text;
    JsonReadOptions options;
    bool ok;
  } cases[] = {
      {R"({"a": [1, 2, {"b": null}]})", {}, true},
      {"// note\n[1] /* end */", {}, true},
      {"7", {}, true},
      {"7", strict, false},
      {"[1] [2]", {}, true},
      {"[1] [2]", strict, false},
      {"{\"a\": 1,}", {}, true},
      {"{\"a\": 1,}", no_trailing, false},
      {"", {}, false},
      {"{\"a\":", {}, false},
      {"not json", {}, false},
      {std::string(150, '[') + std::string(150, ']'), shallow, true},
      {std::string(200, '['), shallow, false},
      {std::string(250, '[') + std::string(250, ']'), shallow, false},
      {std::string(100000, '['), {}, false},
      {std::string(100000, '{'), {}, false},
      {"{\"a\":" + std::string(5000, '[') + "]}", {}, false},
  };
  for (const auto& c : cases) {
    // Starts non-null, so the isNull check below proves that a failed parse cleared it.
    Json::Value v(42);
    std::string error;
    const std::string shown = c.text.substr(0, 40);
    EXPECT_EQ(ParseJson(c.text, &v, &error, c.options), c.ok) << shown;
    if (c.ok) {
      EXPECT_TRUE(error.empty()) << shown;
    } else {
      EXPECT_TRUE(v.isNull()) << shown;
      EXPECT_FALSE(error.empty()) << shown;
    }
    std::istringstream in(c.text);
    Json::Value w;
    EXPECT_EQ(ParseJsonStream(in, &w, nullptr, c.options), c.ok) << shown;
    // Both values are null after a failure, so this holds for the failing cases too.
    EXPECT_EQ(v, w) << shown;
  }
}

TEST(JsonReaderTest, ValuesComeThrough) {
  Json::Value v;
  ASSERT_TRUE(ParseJson(R"({"s": "x\u00e9", "n": -12, "big": 9223372036854775807, "l": [true]})", &v));
  EXPECT_EQ(v["s"].asString(), "x\xc3\xa9");
  EXPECT_EQ(v["n"].asInt64(), -12);
  // Passing through a double would round this value up to 2^63.
  EXPECT_EQ(v["big"].asInt64(), INT64_MAX);
  EXPECT_TRUE(v["l"][0].asBool());
}

}  // namespace
}  // namespace tarvex
