#include "util/utils/string_util.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"

namespace util::utils {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  static const ::tarvex::testing::ScopedTempDir dir("string_util_test");
  return dir.path();
}

TEST(ParseTest, Integers) {
  struct Case {
    std::string in;
    bool ok;
    int64_t want;
  } cases[] = {
      {"0xff", true, 255}, {"010", true, 8},    {"+10", true, 10},   {"-0X1A", true, -26},
      {"0", true, 0},      {"08", false, 0},    {"1_000", false, 0}, {"12 ", false, 0},
      {"", false, 0},      {"0x", false, 0},    {"9223372036854775807", true, INT64_MAX},
      {"-9223372036854775808", true, INT64_MIN}, {"9223372036854775808", false, 0}, {"0b101", false, 0},
  };
  for (const auto& c : cases) {
    auto [v, err] = ParseToInt64(c.in);
    EXPECT_EQ(!err, c.ok) << c.in;
    EXPECT_EQ(v, c.want) << c.in;
    if (err) {
      EXPECT_EQ(err.Message(), "Failed to parse to the required type.");
    }
  }
  EXPECT_TRUE(ParseToInt32("2147483648").second);
  EXPECT_EQ(ParseToInt32("-2147483648").first, INT32_MIN);
  EXPECT_TRUE(ParseToUint32("-1").second);
  EXPECT_TRUE(ParseToUint32("+1").second);
  EXPECT_TRUE(ParseToUint32("4294967296").second);
  EXPECT_EQ(ParseToUint64("18446744073709551615").first, UINT64_MAX);
}

TEST(ParseTest, FloatsAndBools) {
  EXPECT_EQ(ParseToFloat64("1e3").first, 1000);
  EXPECT_EQ(ParseToFloat64("-.5").first, -0.5);
  EXPECT_TRUE(std::isinf(ParseToFloat64("-Infinity").first));
  EXPECT_TRUE(std::isnan(ParseToFloat64("NaN").first));
  EXPECT_EQ(ParseToFloat64("1e-400").first, 0);
  for (const char* bad : {"-nan", "0x1p3", "1e400", "", ".", "1e", " 1", "1_0"}) {
    EXPECT_TRUE(ParseToFloat64(bad).second) << bad;
  }
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_TRUE(ParseToBool(t).first) << t;
  for (const char* bad : {"tRUE", "yes", "on", ""}) EXPECT_TRUE(ParseToBool(bad).second) << bad;
  auto [list, err] = ParseStringSliceToInt32Slice({"1", "x", "3"});
  EXPECT_TRUE(err);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(ParseStringSliceToInt64Slice({"1", "0x10"}).first, (std::vector<int64_t>{1, 16}));
}

TEST(TextTest, SplitAndLines) {
  using V = std::vector<std::string>;
  EXPECT_EQ(Split("a, ,b", ",", true, true), (V{"a", "b"}));
  EXPECT_EQ(Split("a, ,b", ",", false, false), (V{"a", " ", "b"}));
  EXPECT_EQ(Split("", ",", false, false), (V{""}));
  EXPECT_EQ(Split("ab", "", false, false), (V{"a", "b"}));
  EXPECT_EQ(SplitLines("a\r\nb\n"), (V{"a", "b"}));
  EXPECT_EQ(SplitLines("a\n\nb"), (V{"a", "", "b"}));
  EXPECT_EQ(SplitLines(""), V{});
  std::string longline(65536, 'x');
  EXPECT_EQ(SplitLines("a\n" + longline + "\nb\n"), (V{"a"}));
}

TEST(TextTest, ReadLines) {
  std::string path = ScratchDir() + "/readlines.txt";
  std::ofstream(path) << "x\ny\n";
  EXPECT_EQ(ReadLines(path), (std::vector<std::string>{"x", "y"}));
  EXPECT_EXIT(ReadLines(path + ".missing"), ::testing::ExitedWithCode(255), "Fatal error: open ");
}

TEST(TextTest, Tokenize) {
  using V = std::vector<std::string>;
  struct Case {
    std::string line;
    V want;
  } cases[] = {
      {"view create name=\"a b\"  desc='x'", {"view", "create", "name=\"a b\"", "desc='x'"}},
      {"a\"b\"c", {"a\"b\"", "c"}},
      {"it's fine", {"it's fine"}},
      {"  \t ", {}},
      {"", {}},
      {"x name=café", {"x", "name=café"}},
      {"say \"it's\" ok", {"say", "\"it's\"", "ok"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Tokenize(c.line), c.want) << c.line;
}

TEST(TextTest, TokenizeSpansPointIntoTheLine) {
  using V = std::vector<std::pair<size_t, size_t>>;
  struct Case {
    std::string line;
    V want;
  } cases[] = {
      {" e  o p=\"a b\"\t", {{1, 1}, {4, 1}, {6, 7}}},
      {"\xc2\xa0x y\xc2\xa0", {{2, 1}, {4, 1}}},
      {"a\"b\"c", {{0, 4}, {4, 1}}},
      {"'open end", {{0, 9}}},
      {"   ", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TokenizeSpans(c.line), c.want) << c.line;
    std::vector<std::string> pieces;
    for (auto [off, len] : c.want) pieces.push_back(c.line.substr(off, len));
    EXPECT_EQ(Tokenize(c.line), pieces) << c.line;
  }
}

TEST(TextTest, RemoveQuote) {
  struct Case {
    std::string in;
    bool ok;
    std::string want;
  } cases[] = {
      {"\"a b\"", true, "a b"},       {"\"x\\ty\"", true, "x\ty"},   {"`x\\ty`", true, "x\\ty"},
      {"abc", true, "abc"},           {"abc\"", true, "abc\""},      {"'ab'", false, ""},
      {"'a'", true, "a"},             {"'\\''", true, "'"},          {"'\\\"'", false, ""},
      {"\"\\'\"", false, ""},         {"\"\\x41\\101\\u00e9\"", true, "AAé"}, {"\"a", false, ""},
      {"\"\\400\"", false, ""},       {"\"a\"b\"", false, ""},       {"`a\r\nb`", true, "a\nb"},
      {"\"", false, ""},
  };
  for (const auto& c : cases) {
    auto [v, err] = RemoveQuoteFromString(c.in);
    EXPECT_EQ(!err, c.ok) << c.in;
    EXPECT_EQ(v, c.want) << c.in;
    if (err) {
      EXPECT_EQ(err.Message(), "invalid syntax");
    }
  }
}

TEST(TextTest, NamesAndProperties) {
  std::string a = "Admin", b = "aDMIN", c = "élan", d = "ÉLAN";
  EXPECT_TRUE(IsSameString(&a, &b));
  EXPECT_TRUE(IsSameString(&c, &d));
  EXPECT_FALSE(IsSameString(&a, nullptr));
  EXPECT_EQ(FileNameWithoutExt("/opt/fw/image.tar.gz"), "image.tar");
  EXPECT_EQ(FileNameWithoutExt("/opt/fw/"), "fw");
  EXPECT_EQ(FileNameWithoutExt(".profile"), "");
  EXPECT_EQ(FileNameWithoutExt(""), "");
  EXPECT_EQ(GetPropertyKey("Vendor......: X", ":").first, "Vendor");
  auto [k, err] = GetPropertyKey("novalue", ":");
  EXPECT_EQ(err.Message(), "Failed to find key in novalue");
  EXPECT_EQ(GetPropertyValueOrPanic("Manufacturer: Dell Inc.", "Manufacturer", ":"), "Dell Inc");
  EXPECT_EXIT(GetPropertyValueOrPanic("Model X", "Model", ":"), ::testing::ExitedWithCode(255),
              "Failed to parse line Model X with sep :");
  EXPECT_EXIT(GetPropertyValueOrPanic("Serial: 1", "Model", ":"), ::testing::ExitedWithCode(255),
              "Failed to find Model token Serial");
}

TEST(StringTest, PropertyValuesOfDeviceTextAreLoggedNotFatal) {
  const struct {
    const char* line;
    const char* key;
    std::optional<std::string> any;    // GetPropertyValue
    std::optional<std::string> start;  // GetKeyLineValue
    const char* logged;                // by GetKeyLineValue
  } cases[] = {
      {"vendor: Intel Corp.", "vendor", "Intel Corp", "Intel Corp", ""},
      {"Product Name = X = Y", "Product Name", "X = Y", "X = Y", ""},
      {"vendorX", "vendor", std::nullopt, std::nullopt, "Failed to parse line vendorX with sep :"},
      // A key inside a value (a USB NIC's product string): no key line.
      {"product: USB 10/100 LAN (vendor mode)", "vendor", std::nullopt, std::nullopt, ""},
      {"logical name", "logical name", std::nullopt, std::nullopt, "Failed to parse line logical name with sep :"},
      {"", "vendor", std::nullopt, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GetPropertyValue(c.line, c.key, c.key[0] == 'P' ? "=" : ":"), c.any) << c.line;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(GetKeyLineValue(c.line, c.key, c.key[0] == 'P' ? "=" : ":"), c.start) << c.line;
    const std::string log = ::testing::internal::GetCapturedStderr();
    if (*c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, "") << c.line;
    }
  }
}

TEST(ListTest, MembershipAndDifferences) {
  using V = std::vector<std::string>;
  EXPECT_TRUE(IsStringInSlice({"a b"}, " a b "));
  EXPECT_FALSE(IsStringInSlice({"a b"}, "A B"));
  EXPECT_EQ(RemoveDuplicateStrings({"b", "a", "b", "c", "a"}), (V{"b", "a", "c"}));
  EXPECT_TRUE(ContainsDuplicatesInt64({1, 2, 1}));
  EXPECT_FALSE(ContainsDuplicates({"a", "b"}));
  EXPECT_EQ(GetStringSliceDifference({"a", "b", "a"}, {"b"}), (V{"a", "a"}));
  EXPECT_TRUE(GetInt64SliceDifference({1}, {1}).empty());
  EXPECT_EQ(CreateMapForString({"x"}).at("x"), true);
}

TEST(SortTest, Orders) {
  ByNicSpeed nics{{"1000@bond1", "10000@bond0", "10000@bond0.100"}};
  Sort(nics);
  EXPECT_EQ(nics.v, (std::vector<std::string>{"10000@bond0", "10000@bond0.100", "1000@bond1"}));
  ByBondName bonds{{"bond10", "bond2", "bond0", "nonumber"}};
  Sort(bonds);
  EXPECT_EQ(bonds.v, (std::vector<std::string>{"nonumber", "bond0", "bond2", "bond10"}));
  Int64Arr ints{{5, -1, 3, 3, 0}};
  Sort(ints);
  EXPECT_EQ(ints.v, (std::vector<int64_t>{-1, 0, 3, 3, 5}));
}

}  // namespace
}  // namespace util::utils
