/*
 * Exercises the per-field decisions and the child waiter directly, with hand-made tags and no
 * record walk. The first two tests call the static functions of ArgsGenOpts, with a pass record or
 * with null; the last two start real children through StartCommand and read the outcome from the
 * Error that Wait returns. They need sh, echo and sleep on the machine.
 */
#include "util/utils/cli-wrapper/cli_wrapper.h"

#include <gtest/gtest.h>

#include "util/exec/process.h"

namespace util::utils::cliwrapper {
namespace {

Tag Flag(const std::string& name, const std::string& delim = "") {
  Tag t;
  t.Flag.Name = name;
  t.Separator.Delimeter = delim;
  return t;
}

TEST(CliWrapperTest, ArgumentForms) {
  ArgsGenOpts pass;
  EXPECT_EQ(ArgsGenOpts::GenArg(&pass, Flag("-n"), "5"), (std::vector<std::string>{"-n", "5"}));
  EXPECT_EQ(ArgsGenOpts::GenArg(&pass, Flag("-n", "="), "5"), (std::vector<std::string>{"-n=5"}));
  // The pass-wide separator serves a tag that has no delimiter of its own, so "--size" and "10"
  // become one word.
  pass.Separator = "=";
  EXPECT_EQ(ArgsGenOpts::GenArg(&pass, Flag("--size"), "10"), (std::vector<std::string>{"--size=10"}));
  EXPECT_EQ(ArgsGenOpts::GenArg(nullptr, Flag(""), "pos"), (std::vector<std::string>{"pos"}));
  Tag enc;
  EXPECT_EQ(ArgsGenOpts::EncodingOf(nullptr, enc), "cmd-args");
  pass.DefaultEncoding = "json";
  EXPECT_EQ(ArgsGenOpts::EncodingOf(&pass, enc), "json");
  EXPECT_EQ(ErrUnknownEncoding().Message(), "unknown encoding");
}

TEST(CliWrapperTest, SkipDecisions) {
  ArgsGenOpts pass;
  Tag positional;  // no flag name, not optional
  Tag optional;
  optional.Flag.Optional = true;
  Tag skipped;
  skipped.Encoding.Type = "-";
  // With GenerateDefault set and a value of 7, neither emptiness nor a missing default can explain
  // the skip; encoding "-" alone decides it.
  skipped.Flag.GenerateDefault = true;
  Tag named = Flag("-x");
  struct Case {
    Tag tag;
    FieldValue v;
    bool pre_pass;
    bool skip;
  } cases[] = {
      {positional, FieldValue::Int(0), false, false},
      {optional, FieldValue::Int(0), false, true},
      {skipped, FieldValue::Int(7), false, true},
      {named, FieldValue::Text("v"), true, true},     // not a pre-option in the pre pass
      {named, FieldValue::Pointer(false), true, false},  // pointers are visited
      {named, FieldValue::Record(), true, false},
      {named, FieldValue::Text(""), false, true},
      {named, FieldValue::Bool(true), false, false},
  };
  for (const auto& c : cases) {
    pass.GenPreOpts = c.pre_pass;
    EXPECT_EQ(ArgsGenOpts::Skip(&pass, c.tag, c.v), c.skip);
  }
  // Either switch, the tag's or the pass's, is enough to keep an optional zero, so each is tried
  // with the other one off.
  optional.Flag.GenerateDefault = true;
  pass.GenPreOpts = false;
  EXPECT_FALSE(ArgsGenOpts::Skip(&pass, optional, FieldValue::Int(0)));
  optional.Flag.GenerateDefault = false;
  pass.GenerateDefaultVal = true;
  EXPECT_FALSE(ArgsGenOpts::Skip(&pass, optional, FieldValue::Int(0)));
}

TEST(CliWrapperTest, WaitReportsStatusAndStderr) {
  struct Case {
    std::string script;
    // A child ended by a signal has no exit code of its own and is expected as status -1.
    int status;
  } cases[] = {{"echo oops >&2; exit 3", 3}, {"echo gone >&2; kill -9 $$", -1}};
  for (const auto& c : cases) {
    auto [s, err] = StartCommand(Context::Background(), {}, "sh", {"-c", c.script});
    ASSERT_FALSE(err);
    Error werr = s.wait->Wait();
    ASSERT_TRUE(werr);
    EXPECT_NE(werr.Message().find("exited with status " + std::to_string(c.status) + " and stderr: \""),
              std::string::npos)
        << werr.Message();
    auto ee = util::exec::GetExitError(werr);
    ASSERT_TRUE(ee.has_value());
    EXPECT_FALSE(ee->stderr_bytes.empty());
  }
  auto [s, err] = StartCommand(Context::Background(), {}, "echo", {"hi"});
  // The reader exists because the options name no Stdout buffer; it is read to the end before
  // Wait.
  EXPECT_EQ(s.stdout_reader->ReadAll().first, "hi\n");
  EXPECT_FALSE(s.wait->Wait());
}

TEST(CliWrapperTest, ContextDeadlineKillsChild) {
  auto start = std::chrono::steady_clock::now();
  auto [s, err] = StartCommand(Context::Background().WithTimeout(std::chrono::milliseconds(50)), {}, "sleep", {"30"});
  ASSERT_FALSE(err);
  Error werr = s.wait->Wait();
  // Well before the child's own end, with room for a busy machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(werr.Message().find("status -1"), std::string::npos) << werr.Message();
}

}  // namespace
}  // namespace util::utils::cliwrapper
