#include "util/goflag/flag_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace goflag {
namespace {

using std::chrono::nanoseconds;

constexpr FlagDef kTable[] = {
    {"on", FlagType::kBool, "true", "a switch"},
    {"port", FlagType::kInt, "-7", "a port"},
    {"big", FlagType::kInt64, "9000000000", "a big one"},
    {"count", FlagType::kUint64, "18446744073709551615", "a count"},
    {"ratio", FlagType::kFloat64, "0.015", "a ratio"},
    {"dir", FlagType::kString, "/home/x", "a dir"},
    {"wait", FlagType::kDuration, "1s", "a wait"},
    {"empty", FlagType::kString, "", "an empty text"},
};

TEST(FlagTableTest, DefinesEveryTypeWithItsDefaultAndReadsTheCommandLine) {
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(kTable, fs);
  EXPECT_TRUE(MustVar<bool>("on", fs));
  EXPECT_EQ(MustVar<int>("port", fs), -7);
  EXPECT_EQ(MustVar<int64_t>("big", fs), 9000000000);
  EXPECT_EQ(MustVar<uint64_t>("count", fs), UINT64_MAX);
  EXPECT_DOUBLE_EQ(MustVar<double>("ratio", fs), 0.015);
  EXPECT_EQ(MustVar<std::string>("dir", fs), "/home/x");
  EXPECT_EQ(MustVar<nanoseconds>("wait", fs), std::chrono::seconds(1));
  for (const FlagDef& d : kTable) {
    const Flag* f = fs.Lookup(d.name);
    ASSERT_NE(f, nullptr) << d.name;
    EXPECT_EQ(f->usage, d.usage);
    EXPECT_EQ(f->def_value, d.def) << d.name;
  }
  ASSERT_TRUE(fs.Parse({"-on=false", "-port", "3", "-wait", "2m", "-dir=/y", "rest"}));
  EXPECT_FALSE(MustVar<bool>("on", fs));
  EXPECT_EQ(MustVar<int>("port", fs), 3);
  EXPECT_EQ(MustVar<nanoseconds>("wait", fs), std::chrono::minutes(2));
  EXPECT_EQ(MustVar<std::string>("dir", fs), "/y");
  EXPECT_EQ(fs.Args(), std::vector<std::string>{"rest"});
}

TEST(FlagTableTest, ANameAlreadyDefinedKeepsItsFirstDefinition) {
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  bool* mine = fs.Bool("on", false, "defined by a library");
  RegisterFlagTable(kTable, fs);
  RegisterFlagTable(kTable, fs);  // a second registration changes nothing
  EXPECT_EQ(&MustVar<bool>("on", fs), mine);
  EXPECT_FALSE(*mine);
  EXPECT_EQ(fs.Lookup("on")->usage, "defined by a library");
  int n = 0;
  fs.VisitAll([&](const Flag&) { ++n; });
  EXPECT_EQ(n, 8);
}

TEST(FlagTableTest, VarOfIsNullForAnotherTypeOrAMissingName) {
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(kTable, fs);
  EXPECT_EQ(VarOf<int64_t>("port", fs), nullptr);
  EXPECT_EQ(VarOf<std::string>("on", fs), nullptr);
  EXPECT_EQ(VarOf<bool>("nope", fs), nullptr);
  EXPECT_NE(VarOf<int64_t>("big", fs), nullptr);
}

TEST(FlagTableDeathTest, ABadDefaultOrAWrongReaderAborts) {
  const FlagDef bad[] = {{"n", FlagType::kInt64, "ten", "a number"}};
  EXPECT_DEATH(
      {
        FlagSet fs("prog", ErrorHandling::kContinueOnError);
        RegisterFlagTable(bad, fs);
      },
      "bad default");
  EXPECT_DEATH(
      {
        FlagSet fs("prog", ErrorHandling::kContinueOnError);
        RegisterFlagTable(kTable, fs);
        MustVar<uint64_t>("port", fs);
      },
      "not defined with the type");
}

}  // namespace
}  // namespace goflag
