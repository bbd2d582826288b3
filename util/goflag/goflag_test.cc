/*
 * Checks the flag set's parsing, messages, usage text and text conversions against fixed strings
 * that follow Go's rules. The parsing tests feed argument lists to a set whose output goes to a
 * string, then compare the flag variables, the leftover words, the error and the printed text.
 * Paths that exit or abort run in death-test children, as does the one test that defines a flag on
 * the process-wide set, so the parent's sets keep their state. The last two tests call the parsers
 * and formatters directly, without a set.
 */
#include "util/goflag/goflag.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace goflag {
namespace {

using std::chrono::nanoseconds;

// A set with one flag of each kind, writing to a string.
struct Fixture {
  // Members are initialised in declaration order, so the set must come first: every pointer below
  // is returned by a call on it.
  FlagSet fs{"prog", ErrorHandling::kContinueOnError};
  std::ostringstream out;
  std::string* s = fs.String("name", "def", "a name");
  bool* b = fs.Bool("b", false, "a bool");
  // The default is not zero, so a case that leaves the port alone (7) can be told from one that
  // stores a zero.
  int64_t* i = fs.Int("port", 7, "a port");
  int64_t* i64 = fs.Int64("big", 0, "an int64");
  uint64_t* u64 = fs.Uint64("u", 0, "a uint64");
  double* f = fs.Float64("ratio", 0, "a float");
  nanoseconds* d = fs.Duration("wait", nanoseconds(0), "a duration");
  Fixture() { fs.SetOutput(&out); }
};

TEST(GoflagTest, ParseForms) {
  struct Case {
    std::vector<std::string> args;
    std::string name;
    bool b;
    int64_t port;
    // What Args() must hold after the parse: the words from the first non-flag on, without a "--"
    // that ended the flags.
    std::vector<std::string> rest;
  };
  // A leading 0 means octal, so "-port=010" gives 8. A lone "-" is an ordinary word and stays in
  // the rest, while the first "--" is dropped and only a second one is kept. Once a plain word is
  // met nothing later is parsed: after "a", "-port 1" leaves the port at 7.
  const Case cases[] = {
      {{}, "def", false, 7, {}},
      {{"-name", "x"}, "x", false, 7, {}},
      {{"--name=y", "-port", "9"}, "y", false, 9, {}},
      {{"-name="}, "", false, 7, {}},
      {{"-name", "-port"}, "-port", false, 7, {}},  // the next word is the value
      {{"-b", "rest"}, "def", true, 7, {"rest"}},   // a bool takes no next word
      {{"-b=false", "-port=010"}, "def", false, 8, {}},
      {{"--b=T", "a", "-port", "1"}, "def", true, 7, {"a", "-port", "1"}},
      {{"-port", "1", "--", "-b"}, "def", false, 1, {"-b"}},
      {{"-", "-b"}, "def", false, 7, {"-", "-b"}},
      {{"-port=0x1F", "--", "--"}, "def", false, 31, {"--"}},
      {{"-port=-1_000"}, "def", false, -1000, {}},
      // Go's int is 64 bits.
      {{"-port=99999999999"}, "def", false, 99999999999, {}},
      {{"-port=-0x8000000000000000"}, "def", false, INT64_MIN, {}},
  };
  for (const auto& c : cases) {
    // Made anew for each case, because parsed values stay in the set and would leak into the next
    // case.
    Fixture fx;
    std::string err;
    ASSERT_TRUE(fx.fs.Parse(c.args, &err)) << c.args.size() << " " << err;
    EXPECT_EQ(*fx.s, c.name);
    EXPECT_EQ(*fx.b, c.b);
    EXPECT_EQ(*fx.i, c.port);
    EXPECT_EQ(fx.fs.Args(), c.rest);
    EXPECT_TRUE(fx.out.str().empty());
  }
}

TEST(GoflagTest, ParseErrorsPrintMessageThenUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // Messages name the flag with one dash and without its value, whatever was typed: "--nope=1" is
  // reported as -nope. 9223372036854775808 is 2^63, one above the int64 maximum, so it is out of
  // range and not a parse error. In the last case the odd value is accepted as a string, and the
  // failure comes from the second word.
  const Case cases[] = {
      {{"-x"}, "flag provided but not defined: -x"},
      {{"--nope=1"}, "flag provided but not defined: -nope"},
      {{"-port", "abc"}, "invalid value \"abc\" for flag -port: parse error"},
      {{"-port=9223372036854775808"}, "invalid value \"9223372036854775808\" for flag -port: value out of range"},
      {{"-port="}, "invalid value \"\" for flag -port: parse error"},
      {{"-port=1_"}, "invalid value \"1_\" for flag -port: parse error"},
      {{"-u=-1"}, "invalid value \"-1\" for flag -u: parse error"},
      {{"-big=9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -big: value out of range"},
      {{"-ratio=1e400"}, "invalid value \"1e400\" for flag -ratio: value out of range"},
      {{"-ratio=1.5x"}, "invalid value \"1.5x\" for flag -ratio: parse error"},
      {{"-wait=5"}, "invalid value \"5\" for flag -wait: parse error"},
      {{"-b=yes"}, "invalid boolean value \"yes\" for -b: parse error"},
      {{"-port"}, "flag needs an argument: -port"},
      {{"---port=1"}, "bad flag syntax: ---port=1"},
      {{"-=1"}, "bad flag syntax: -=1"},
      {{"-name=\"q\"\n", "-x"}, "flag provided but not defined: -x"},
  };
  for (const auto& c : cases) {
    Fixture fx;
    std::string err;
    EXPECT_FALSE(fx.fs.Parse(c.args, &err)) << c.err;
    EXPECT_EQ(err, c.err);
    // 16 is the length of the text after the message: a newline, the 14 characters of "Usage of
    // prog:" and another newline. The flag list that follows is not compared here.
    EXPECT_EQ(fx.out.str().substr(0, c.err.size() + 16), c.err + "\nUsage of prog:\n");
  }
}

TEST(GoflagTest, HelpPrintsUsageUnlessDefined) {
  for (const char* h : {"-h", "--help"}) {
    Fixture fx;
    std::string err;
    EXPECT_FALSE(fx.fs.Parse({h}, &err));
    EXPECT_EQ(err, kErrHelp);
    // rfind with position 0 can match only at the start, so this is a prefix test. The list is
    // sorted by name, which puts -b first.
    EXPECT_EQ(fx.out.str().rfind("Usage of prog:\n  -b\ta bool\n", 0), 0u) << fx.out.str();
  }
  // Once the set defines h itself, -h is parsed like any other bool flag and the parse succeeds.
  Fixture fx;
  bool* h = fx.fs.Bool("h", false, "own help");
  EXPECT_TRUE(fx.fs.Parse({"-h"}));
  EXPECT_TRUE(*h);
}

TEST(GoflagTest, PrintDefaultsMatchesGoFormat) {
  FlagSet fs("", ErrorHandling::kContinueOnError);
  std::ostringstream out;
  fs.SetOutput(&out);
  // The word in backquotes replaces the type name after the flag, and the quotes are dropped from
  // the text: "-server host", then "management host name".
  fs.String("server", "", "management `host` name");
  fs.String("user", "admin", "user name");
  fs.Bool("v", true, "verbose");
  fs.Bool("debug", false, "debug output");
  fs.Int("port", 443, "port\nsecond line");
  fs.Int("zero", 0, "zero int");
  fs.Int64("n", -5, "");
  fs.Uint64("count", 3, "how many");
  fs.Float64("ratio", 1.5, "ratio");
  fs.Float64("big", 1234567, "big");
  fs.Duration("wait", std::chrono::seconds(90), "wait time");
  fs.Duration("none", nanoseconds(0), "no wait");
  fs.String("quoted", "a\"b\tc", "q");
  std::string* pw = fs.SecretString("pw", "factory", "password");
  fs.PrintDefaults();
  EXPECT_EQ(*pw, "factory");
  // A successful parse prints nothing, so the output compared below is still just the listing made
  // above.
  ASSERT_TRUE(fs.Parse({"-pw=given"}));
  EXPECT_EQ(*pw, "given");
  EXPECT_EQ(fs.Lookup("pw")->value->String(), "");
  // Entries come sorted by name, not in definition order. Zero defaults (0, 0s, false, empty
  // string) are left out, and string defaults are quoted. Only a bool with a one-letter name, such
  // as -v, has its help on the same line; -debug goes to a second line. The secret's default
  // "factory" must not appear.
  EXPECT_EQ(out.str(),
            "  -big float\n    \tbig (default 1.234567e+06)\n"
            "  -count uint\n    \thow many (default 3)\n"
            "  -debug\n    \tdebug output\n"
            "  -n int\n    \t (default -5)\n"
            "  -none duration\n    \tno wait\n"
            "  -port int\n    \tport\n    \tsecond line (default 443)\n"
            "  -pw string\n    \tpassword\n"
            "  -quoted string\n    \tq (default \"a\\\"b\\tc\")\n"
            "  -ratio float\n    \tratio (default 1.5)\n"
            "  -server host\n    \tmanagement host name\n"
            "  -user string\n    \tuser name (default \"admin\")\n"
            "  -v\tverbose (default true)\n"
            "  -wait duration\n    \twait time (default 1m30s)\n"
            "  -zero int\n    \tzero int\n");
}

TEST(GoflagTest, SetVisitAndLookup) {
  Fixture fx;
  EXPECT_FALSE(fx.fs.IsSet("port"));
  ASSERT_TRUE(fx.fs.Parse({"-port=7", "-b"}));
  EXPECT_TRUE(fx.fs.IsSet("port"));  // set even to its default
  std::string err;
  EXPECT_FALSE(fx.fs.Set("missing", "1", &err));
  EXPECT_EQ(err, "no such flag -missing");
  EXPECT_FALSE(fx.fs.Set("port", "x", &err));
  // Set() returns the bare reason; the "invalid value ... for flag" wording seen in the parse
  // tests is added by Parse().
  EXPECT_EQ(err, "parse error");
  EXPECT_FALSE(fx.fs.IsSet("wait"));
  ASSERT_TRUE(fx.fs.Set("wait", "1.5h"));
  EXPECT_EQ(*fx.d, std::chrono::minutes(90));
  std::vector<std::string> set;
  fx.fs.Visit([&](const Flag& f) { set.push_back(f.name); });
  // Sorted by name although -port was given before -b, and a flag set through Set() counts like a
  // parsed one. The failed Set() of port does not undo its earlier setting.
  EXPECT_EQ(set, (std::vector<std::string>{"b", "port", "wait"}));
  std::vector<std::string> all;
  fx.fs.VisitAll([&](const Flag& f) { all.push_back(f.name); });
  EXPECT_EQ(all.size(), 7u);
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));
  const Flag* f = fx.fs.Lookup("wait");
  ASSERT_NE(f, nullptr);
  // The default text is fixed at definition: it stays "0s" while the current value already reads
  // "1h30m0s".
  EXPECT_EQ(f->def_value, "0s");
  EXPECT_EQ(f->value->String(), "1h30m0s");
  EXPECT_EQ(fx.fs.Lookup("nope"), nullptr);
}

TEST(GoflagTest, CustomValue) {
  struct ListValue : Value {
    // Borrowed, not owned: the vector has to outlive the set that holds this value.
    std::vector<std::string>* items;
    explicit ListValue(std::vector<std::string>* i) : items(i) {}
    std::string String() const override {
      std::string s;
      // The comma is chosen by whether the text so far is empty. That works because Set() refuses
      // empty items, so after the first item the text is never empty; "a" and "b" give "a,b".
      for (const auto& i : *items) s += (s.empty() ? "" : ",") + i;
      return s;
    }
    bool Set(const std::string& v, std::string* err) override {
      if (v.empty()) {
        *err = "empty item";
        return false;
      }
      items->push_back(v);
      return true;
    }
  };
  std::vector<std::string> items;
  FlagSet fs("p", ErrorHandling::kContinueOnError);
  std::ostringstream out;
  fs.SetOutput(&out);
  // The set takes ownership of the value object, while the items stay readable here through the
  // local vector.
  fs.Var(std::make_unique<ListValue>(&items), "item", "an item");
  // Repeating a flag is allowed and calls Set() once per occurrence, which is how the list grows.
  ASSERT_TRUE(fs.Parse({"-item", "a", "--item=b"}));
  EXPECT_EQ(items, (std::vector<std::string>{"a", "b"}));
  std::string err;
  EXPECT_FALSE(fs.Parse({"-item="}, &err));
  EXPECT_EQ(err, "invalid value \"\" for flag -item: empty item");
  // A type the package does not know is listed with the generic word "value".
  EXPECT_NE(out.str().find("  -item value\n    \tan item\n"), std::string::npos);
}

TEST(GoflagTest, ExitAndPanicHandling) {
  // The child's set keeps its default output, because the pattern is matched against the child's
  // stderr.
  EXPECT_EXIT(
      {
        FlagSet fs("prog", ErrorHandling::kExitOnError);
        fs.Int("port", 1, "p");
        fs.Parse({"-port=x"});
      },
      testing::ExitedWithCode(2), "invalid value \"x\" for flag -port: parse error\nUsage of prog:");
  // A help request exits with 2, the same status as a bad flag.
  EXPECT_EXIT(
      {
        FlagSet fs("prog", ErrorHandling::kExitOnError);
        fs.Parse({"-help"});
      },
      testing::ExitedWithCode(2), "Usage of prog:");
  FlagSet fs("prog", ErrorHandling::kPanicOnError);
  std::ostringstream out;
  fs.SetOutput(&out);
  EXPECT_THROW(fs.Parse({"-zz"}), std::runtime_error);
  // Error handling governs Parse() only: a redefinition aborts even under kContinueOnError.
  EXPECT_DEATH(
      {
        FlagSet twice("prog", ErrorHandling::kContinueOnError);
        twice.Int("a", 1, "");
        twice.Int("a", 2, "");
      },
      "prog flag redefined: a");
}

TEST(GoflagTest, CommandLineUsesProgramName) {
  // Kept in a lambda because braces do not shield commas from the preprocessor: the argv
  // initialiser written directly in EXPECT_EXIT would be split into several macro arguments. The
  // flag is defined inside the call too, so only the child's process-wide set gets it.
  auto run = [] {
    String("server", "", "server name");
    char a0[] = "/bin/tool";
    char a1[] = "-bogus";
    char* argv[] = {a0, a1, nullptr};
    Parse(2, argv);
  };
  // The name is argv[0] as given, with its directory.
  EXPECT_EXIT(run(),
      testing::ExitedWithCode(2),
      "flag provided but not defined: -bogus\nUsage of /bin/tool:\n  -server string\n");
}

TEST(GoflagTest, DurationText) {
  struct Case {
    std::string in;
    int64_t ns;
    std::string out;
  };
  // Both the micro sign (C2 B5) and the Greek mu (CE BC) are read, but the micro sign is written.
  // 1h2m3.5s is 3600 + 120 + 3.5 seconds, or 3723500000000 ns. The last row is exactly INT64_MAX
  // nanoseconds, the longest duration that fits.
  const Case cases[] = {
      {"0", 0, "0s"},
      {"-0", 0, "0s"},
      {"300ms", 300000000, "300ms"},
      {"1.5us", 1500, "1.5\xC2\xB5s"},
      {"2\xCE\xBCs", 2000, "2\xC2\xB5s"},
      {"7ns", 7, "7ns"},
      {"1h2m3.5s", 3723500000000, "1h2m3.5s"},
      {"-1.5h", -5400000000000, "-1h30m0s"},
      {"+10s", 10000000000, "10s"},
      {".5m", 30000000000, "30s"},
      {"1m0.000000001s", 60000000001, "1m0.000000001s"},
      {"2562047h47m16.854775807s", INT64_MAX, "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) {
    nanoseconds d;
    ASSERT_TRUE(ParseDuration(c.in, &d, nullptr)) << c.in;
    EXPECT_EQ(d.count(), c.ns) << c.in;
    EXPECT_EQ(FormatDuration(d), c.out) << c.in;
  }
  struct Bad {
    std::string in, err;
  };
  // Only zero may lack a unit, so "5" fails where "0" passed. 3000000h is over the limit of about
  // 2562047h and is reported as invalid. These are the parser's full messages; a duration flag
  // reports just "parse error".
  const Bad bad[] = {
      {"", "time: invalid duration \"\""},
      {"5", "time: missing unit in duration \"5\""},
      {"1d", "time: unknown unit \"d\" in duration \"1d\""},
      {".s", "time: invalid duration \".s\""},
      {"3000000h", "time: invalid duration \"3000000h\""},
      {"-", "time: invalid duration \"-\""},
  };
  for (const auto& c : bad) {
    nanoseconds d;
    std::string err;
    EXPECT_FALSE(ParseDuration(c.in, &d, &err)) << c.in;
    EXPECT_EQ(err, c.err);
  }
}

TEST(GoflagTest, NumberText) {
  // Exponent form starts at 1e6 and below 0.0001: 123456 and 0.0001 stay plain, while 1e6 and
  // 0.00001 do not.
  const std::pair<double, std::string> floats[] = {
      {0, "0"},         {1.5, "1.5"},          {-2, "-2"},          {123456, "123456"},
      {1e6, "1e+06"},   {0.0001, "0.0001"},    {0.00001, "1e-05"},  {0.1, "0.1"},
      {1e21, "1e+21"},  {3.14159, "3.14159"},  {1e-300, "1e-300"},
  };
  for (const auto& [v, s] : floats) EXPECT_EQ(FormatFloat(v), s);
  const std::pair<std::string, double> parsed[] = {
      {"1_000.5", 1000.5}, {"0x1p4", 16}, {"-Inf", -HUGE_VAL}, {".5e1", 5}, {"+3", 3},
  };
  for (const auto& [s, v] : parsed) {
    double d;
    ASSERT_TRUE(ParseFloat(s, &d, nullptr)) << s;
    EXPECT_EQ(d, v) << s;
  }
  // C's strtod would take " 1", "0x10" and "nan(1)"; these rules do not. A hex float needs a p
  // exponent, so "0x1p4" (1 * 2^4 = 16) passed above and "0x10" fails.
  for (std::string s : {"", " 1", "0x10", "1e", "1__0", "nan(1)", "1.2.3", "e5"}) {
    double d;
    EXPECT_FALSE(ParseFloat(s, &d, nullptr)) << s;
  }
  const std::pair<std::string, int64_t> ints[] = {
      {"0", 0}, {"-0b101", -5}, {"0o17", 15}, {"017", 15}, {"0X_ff", 255}, {"-2147483648", INT32_MIN},
  };
  for (const auto& [s, v] : ints) {
    int64_t n;
    ASSERT_TRUE(ParseInt(s, 32, &n, nullptr)) << s;
    EXPECT_EQ(n, v);
  }
  // 2147483648 is one above the 32-bit maximum. "08" is octal by its leading zero, and 8 is no
  // octal digit. An underscore may follow a base prefix, as in 0X_ff, but may not lead a plain
  // number or be doubled.
  for (std::string s : {"2147483648", "0x", "08", "1__2", "_1", "+", "1 "}) {
    int64_t n;
    // The null err checks that a parser can fail without a place for its message.
    EXPECT_FALSE(ParseInt(s, 32, &n, nullptr)) << s;
  }
  // The control byte and the stray ff, which is not valid UTF-8, become \x escapes; the valid
  // two-byte character C3 A9 is kept as it is.
  EXPECT_EQ(Quote("a\x01\xff\xC3\xA9"), "\"a\\x01\\xff\xC3\xA9\"");
}

}  // namespace
}  // namespace goflag
