#include "util/goflag/flag_table.h"

#include <gtest/gtest.h>

#include <sstream>
#include <thread>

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
  EXPECT_EQ(MustVar<int64_t>("port", fs), -7);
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
  EXPECT_EQ(MustVar<int64_t>("port", fs), 3);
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
  EXPECT_EQ(VarOf<uint64_t>("port", fs), nullptr);
  EXPECT_EQ(VarOf<std::string>("on", fs), nullptr);
  EXPECT_EQ(VarOf<bool>("nope", fs), nullptr);
  EXPECT_NE(VarOf<int64_t>("big", fs), nullptr);
  // Go's int is 64 bits: an int flag is read as an int64 one.
  EXPECT_NE(VarOf<int64_t>("port", fs), nullptr);
}

TEST(FlagTableTest, AnEarlierTableKeepsANameThoughNothingWasMadeYet) {
  constexpr FlagDef kOther[] = {
      {"port", FlagType::kString, "none", "another module's port"},
      {"extra", FlagType::kInt, "5", "only here"},
      // Never made (the name is taken), so its default is not checked.
      {"dir", FlagType::kInt, "not a number", "shadowed"},
  };
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(kTable, fs);
  RegisterFlagTable(kOther, fs);
  EXPECT_EQ(MustVar<int64_t>("port", fs), -7);
  EXPECT_EQ(VarOf<std::string>("port", fs), nullptr);
  EXPECT_EQ(fs.Lookup("port")->usage, "a port");
  EXPECT_EQ(MustVar<int64_t>("extra", fs), 5);
  EXPECT_EQ(MustVar<std::string>("dir", fs), "/home/x");
  std::vector<std::string> names;
  fs.VisitAll([&](const Flag& f) { names.push_back(f.name); });
  EXPECT_EQ(names, (std::vector<std::string>{"big", "count", "dir", "empty", "extra", "on", "port", "ratio", "wait"}));
}

// A module may move its flags from direct definitions to a table: the usage
// text stays the same, zero defaults (left out of it) included.
TEST(FlagTableTest, ATableFlagPrintsAsTheSameFlagDefinedDirectly) {
  using std::chrono::seconds;
  constexpr FlagDef kMoved[] = {
      {"b_on", FlagType::kBool, "true", "a switch"},
      {"b_off", FlagType::kBool, "false", "a switch that is off"},
      {"i", FlagType::kInt, "1048576", "an int"},
      {"i_zero", FlagType::kInt, "0", "an int at zero"},
      {"i_max", FlagType::kInt, "9223372036854775807", "the largest int"},
      {"i64", FlagType::kInt64, "17179869184", "an `int64` with a name in quotes"},
      {"u64", FlagType::kUint64, "32677", "a count"},
      {"f", FlagType::kFloat64, "0.25", "a ratio"},
      {"s", FlagType::kString, "-rw,no_root_squash", "a text\nover two lines"},
      {"s_empty", FlagType::kString, "", "an empty text"},
      {"d", FlagType::kDuration, "10s", "a wait"},
      {"d_long", FlagType::kDuration, "1h1m30s", "a longer wait"},
      {"d_zero", FlagType::kDuration, "0s", "no wait"},
  };
  FlagSet direct("prog", ErrorHandling::kContinueOnError);
  direct.Bool("b_on", true, "a switch");
  direct.Bool("b_off", false, "a switch that is off");
  direct.Int("i", 1048576, "an int");
  direct.Int("i_zero", 0, "an int at zero");
  direct.Int("i_max", INT64_MAX, "the largest int");
  direct.Int64("i64", int64_t{17179869184}, "an `int64` with a name in quotes");
  direct.Uint64("u64", 32677, "a count");
  direct.Float64("f", 0.25, "a ratio");
  direct.String("s", "-rw,no_root_squash", "a text\nover two lines");
  direct.String("s_empty", "", "an empty text");
  direct.Duration("d", seconds(10), "a wait");
  direct.Duration("d_long", seconds(3690), "a longer wait");
  direct.Duration("d_zero", seconds(0), "no wait");
  FlagSet table("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(kMoved, table);
  std::ostringstream want, got;
  direct.SetOutput(&want);
  direct.PrintDefaults();
  table.SetOutput(&got);
  table.PrintDefaults();
  EXPECT_EQ(got.str(), want.str());
  EXPECT_NE(want.str().find("(default 1h1m30s)"), std::string::npos) << want.str();
}

TEST(FlagTableTest, ManyTablesAreAllFoundByNameAndListed) {
  // More entries than the first index holds, over several tables.
  std::vector<std::string> names;
  for (int i = 0; i < 1500; ++i) names.push_back("flag_" + std::to_string(i * 7919 % 100003));
  std::vector<FlagDef> defs;
  for (const std::string& n : names) defs.push_back({n, FlagType::kInt64, "0", "a number"});
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  for (size_t at = 0; at < defs.size(); at += 100)
    RegisterFlagTable(std::span<const FlagDef>(defs).subspan(at, 100), fs);
  ASSERT_TRUE(fs.Parse({"-" + names[1234] + "=42", "-" + names[0], "7"}));
  EXPECT_EQ(MustVar<int64_t>(names[1234], fs), 42);
  EXPECT_EQ(MustVar<int64_t>(names[0], fs), 7);
  EXPECT_TRUE(fs.IsSet(names[0]));
  EXPECT_FALSE(fs.IsSet(names[1]));
  for (const std::string& n : names) ASSERT_NE(fs.Lookup(n), nullptr) << n;
  EXPECT_EQ(fs.Lookup("flag_x"), nullptr);
  int listed = 0;
  fs.VisitAll([&](const Flag&) { ++listed; });
  EXPECT_EQ(listed, 1500);
  std::string err;
  EXPECT_FALSE(fs.Parse({"-flag_x=1"}, &err));
  EXPECT_EQ(err, "flag provided but not defined: -flag_x");
}

TEST(FlagTableTest, EachOfManyTablesIsAddedOnce) {
  // More tables than the first index of tables holds; each registered
  // twice, and a longer view of the same entries after them.
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back("t" + std::to_string(i));
  std::vector<FlagDef> defs;
  for (const std::string& n : names) defs.push_back({n, FlagType::kInt, "1", "one of many"});
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  for (int round = 0; round < 2; ++round)
    for (size_t at = 0; at < 300; ++at) RegisterFlagTable(std::span<const FlagDef>(defs).subspan(at, 1), fs);
  RegisterFlagTable(std::span<const FlagDef>(defs).subspan(0, 2), fs);  // t0 and t1 keep their first table
  RegisterFlagTable(std::span<const FlagDef>(defs).subspan(299, 2), fs);  // only t300 is new
  int listed = 0;
  fs.VisitAll([&](const Flag&) { ++listed; });
  EXPECT_EQ(listed, 301);
  EXPECT_NE(fs.Lookup("t300"), nullptr);
  EXPECT_EQ(fs.Lookup("t301"), nullptr);
  ASSERT_TRUE(fs.Parse({"-t0=5", "-t299=6"}));
  EXPECT_EQ(MustVar<int64_t>("t0", fs), 5);
  EXPECT_EQ(MustVar<int64_t>("t299", fs), 6);
}

TEST(FlagTableTest, ATableOfMoreThan65536EntriesIsFoundWhole) {
  // Names repeat across the 65,536-entry boundary and in a second table:
  // the first entry of a name wins wherever it lies.
  constexpr size_t kCount = 70000;
  std::vector<std::string> names;
  for (size_t i = 0; i < kCount; ++i) names.push_back("f" + std::to_string(i));
  names[66000] = names[5];
  names[69999] = names[65536];
  std::vector<std::string> values;
  for (size_t i = 0; i < kCount; ++i) values.push_back(std::to_string(i));
  std::vector<FlagDef> defs;
  for (size_t i = 0; i < kCount; ++i) defs.push_back({names[i], FlagType::kInt, values[i], "n"});
  const FlagDef later[] = {{"f65535", FlagType::kInt, "-1", "later"}, {"extra", FlagType::kInt, "-2", "later"}};
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(defs, fs);
  RegisterFlagTable(later, fs);
  for (size_t i : {size_t{0}, size_t{5}, size_t{65535}, size_t{65536}, size_t{65537}, size_t{69998}}) {
    const Flag* f = fs.Lookup(names[i]);
    ASSERT_NE(f, nullptr) << names[i];
    EXPECT_EQ(f->def_value, std::to_string(i)) << names[i];
  }
  ASSERT_NE(fs.Lookup("extra"), nullptr);
  EXPECT_EQ(fs.Lookup("extra")->def_value, "-2");
  ASSERT_TRUE(fs.Parse({"-f66001=7"}));
  EXPECT_EQ(MustVar<int64_t>("f66001", fs), 7);
  size_t listed = 0;
  fs.VisitAll([&](const Flag&) { ++listed; });
  EXPECT_EQ(listed, kCount - 2 + 1);
}

TEST(FlagTableTest, AnEmptyTableIsRegisteredOnce) {
  const size_t before = RegisteredFlagTables().size();
  RegisterFlagTable({});
  RegisterFlagTable({});
  RegisterFlagTable(std::span<const FlagDef>(kTable, 0));  // another address
  EXPECT_EQ(RegisteredFlagTables().size(), before + 2);
}

TEST(FlagTableTest, ThreadsRegisterTablesWithTheCommandLineAtOnce) {
  // Enough tables that the registry grows while the threads add theirs.
  constexpr int kThreads = 8, kTablesEach = 40;
  static std::vector<std::vector<FlagDef>> tables;
  static std::vector<std::string> names;
  names.reserve(kThreads * kTablesEach);
  for (int i = 0; i < kThreads * kTablesEach; ++i) names.push_back("race_table_flag_" + std::to_string(i));
  for (int i = 0; i < kThreads * kTablesEach; ++i) tables.push_back({{names[i], FlagType::kInt, "1", "a number"}});
  const size_t before = RegisteredFlagTables().size();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int i = t * kTablesEach; i < (t + 1) * kTablesEach; ++i) {
        RegisterFlagTable(tables[i]);
        RegisterFlagTable(tables[i]);  // again, as a module's first use does
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(RegisteredFlagTables().size(), before + kThreads * kTablesEach);
  for (const std::string& n : names) EXPECT_NE(CommandLine().Lookup(n), nullptr) << n;
}

TEST(FlagTableTest, FirstLookupsFromSeveralThreadsMakeEachFlagOnce) {
  std::vector<std::string> names;
  for (int i = 0; i < 800; ++i) names.push_back("t" + std::to_string(i));
  std::vector<FlagDef> defs;
  for (const std::string& n : names) defs.push_back({n, FlagType::kInt, "3", "a number"});
  FlagSet fs("prog", ErrorHandling::kContinueOnError);
  RegisterFlagTable(defs, fs);
  constexpr int kThreads = 6;
  std::vector<std::vector<const Flag*>> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      // Each thread walks the names from its own start.
      for (size_t k = 0; k < names.size(); ++k) seen[t].push_back(fs.Lookup(names[(k * 7 + t * 131) % names.size()]));
    });
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t k = 0; k < names.size(); ++k) {
      const Flag* f = seen[t][k];
      ASSERT_NE(f, nullptr);
      EXPECT_EQ(f, fs.Lookup(names[(k * 7 + t * 131) % names.size()]));
      EXPECT_EQ(f->def_value, "3");
    }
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

TEST(FlagTableDeathTest, ABadNameOrALaterDefinitionOfATableNameAborts) {
  const FlagDef dash[] = {{"-n", FlagType::kBool, "false", "a switch"}};
  const FlagDef eq[] = {{"a=b", FlagType::kBool, "false", "a switch"}};
  EXPECT_DEATH(
      {
        FlagSet fs("prog", ErrorHandling::kContinueOnError);
        RegisterFlagTable(dash, fs);
      },
      "flag \"-n\" begins with -");
  EXPECT_DEATH(
      {
        FlagSet fs("prog", ErrorHandling::kContinueOnError);
        RegisterFlagTable(eq, fs);
      },
      "flag \"a=b\" contains =");
  // The table's flag is not made yet, but the name is taken.
  EXPECT_DEATH(
      {
        FlagSet fs("prog", ErrorHandling::kContinueOnError);
        RegisterFlagTable(kTable, fs);
        fs.Bool("wait", false, "again");
      },
      "prog flag redefined: wait");
}

}  // namespace
}  // namespace goflag
