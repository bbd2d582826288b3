/*
 * Follows a command from its tag text to a finished child: tag parsing, both walks over generated
 * records, the masked display and Run with real sh processes. The records and their tags come from
 * commands.rec.h, so the expected words depend on it. For the run tests, small classes add a
 * program name, a parser, execution options or a failing program to the Shell record, and Run
 * discovers these by the interfaces each class implements.
 */
#include "util/utils/cli-wrapper/cmd_gen.h"

#include <gtest/gtest.h>

#include <functional>

#include "util/exec/process.h"
#include "util/record/json.h"
#include "util/record/text.h"
#include "util/utils/cli-wrapper/testdata/commands.rec.h"

namespace util::utils::cliwrapper {
namespace {

using namespace testdata;
using Strings = std::vector<std::string>;

TEST(CmdGenTest, ParsesTags) {
  struct Case {
    const char* text;
    std::string name;
    bool gen_default, optional, preopts, combine;
    std::string enc, join, delim;
  } cases[] = {
      {"-n", "-n", false, false, false, false, "", "", ""},
      {"--size;default;optional;preopts;delim==", "--size", true, true, true, false, "", "", "="},
      {";optional;combine;join=,", "", false, true, false, true, "", ",", ""},
      {"--*;enc=json", "--block-size", false, false, false, false, "json", "", ""},
      {"-", "", false, false, false, false, "-", "", ""},
      {"", "", false, false, false, false, "", "", ""},
  };
  for (const auto& c : cases) {
    // BlockSize is passed for each row, but only the name "--*" makes use of it.
    auto [t, err] = ParseTag(c.text, "BlockSize");
    ASSERT_FALSE(err) << c.text;
    EXPECT_EQ(t.Flag.Name, c.name) << c.text;
    EXPECT_EQ(t.Flag.GenerateDefault, c.gen_default) << c.text;
    EXPECT_EQ(t.Flag.Optional, c.optional) << c.text;
    EXPECT_EQ(t.Flag.Preopts, c.preopts) << c.text;
    EXPECT_EQ(t.Join.Combine, c.combine) << c.text;
    EXPECT_EQ(t.Encoding.Type, c.enc) << c.text;
    EXPECT_EQ(t.Join.Separator, c.join) << c.text;
    EXPECT_EQ(t.Separator.Delimeter, c.delim) << c.text;
  }
  // A null text is accepted like an empty one and gives the empty Tag.
  auto [none, err] = ParseTag(nullptr, "X");
  EXPECT_FALSE(err);
  EXPECT_TRUE(none.Flag.Name.empty() && none.Encoding.Type.empty());
  // A misspelled item is an error and not silently ignored, so a typing mistake in a tag shows up
  // as soon as the field is walked.
  EXPECT_EQ(ParseTag("-n;optinal", "X").second.Message(), "unknown cmd tag item \"optinal\"");
  EXPECT_EQ(KebabName("VolumeID"), "volume-id");
  // A digit before a capital is a boundary too, so the name breaks after "6" and after "2", but
  // not between "v" and "6".
  EXPECT_EQ(KebabName("Ipv6Addr2Mask"), "ipv6-addr2-mask");
}

Mount FullMount() {
  Mount m;
  m.Verbose = true;
  m.Kind = FsKind::Xfs;
  m.Options = {"ro", "noatime"};
  m.Labels = {"a", "b"};
  m.Ports = {80, 443};
  m.BlockSize = 4096;
  m.Ratio = 0.5;
  m.Force = true;
  m.Auth.User = "bob";
  m.Auth.Password = "pw1";
  m.Auth.Token = "tok";
  // Only the user is given in this second Auth, so its Password and Token are the two names the
  // full row expects as skipped.
  m.Jump = record::MakePtr(Auth{"j"});
  // Carries a value on purpose: it must appear neither among the arguments nor among the skipped
  // names.
  m.Note = "not an argument";
  m.Device = "/dev/sdb";
  m.Target = "/mnt";
  m.Extra = {"x", "y"};
  return m;
}

// Each row gives a record, an optional change to the pass options, the real argument values, their
// masked form and the optional fields left out, in walk order. An empty required positional is
// still an argument, which is why some shown lines end in a space.
TEST(CmdGenTest, BuildsCommandLines) {
  struct Case {
    std::string what;
    Mount mount;
    std::function<void(ArgsGenOpts&)> pass;
    Strings args;
    std::string shown;
    Strings skipped;
  } cases[] = {
      {"zero values: defaults and required positionals only", Mount(), nullptr, {"-t", "Ext4", ""}, "-t Ext4 ",
       {"Verbose", "Options", "Labels", "Ports", "BlockSize", "Ratio", "Force", "User", "Password", "Token",
        "Target"}},
      {"every field set; secrets masked when shown",
       FullMount(),
       nullptr,
       {"-v", "-t", "Xfs", "-o", "ro,noatime", "--label", "a", "--label", "b", "--ports", "80:443",
        "--block-size=4096", "--ratio", "0.5", "--force=true", "--user=bob", "--password=pw1", "-t", "tok",
        "--user=j", "/dev/sdb", "/mnt", "x", "y"},
       "-v -t Xfs -o ro,noatime --label a --label b --ports 80:443 --block-size=4096 --ratio 0.5 --force=true "
       "--user=bob --password=*** -t *** --user=j /dev/sdb /mnt x y",
       {"Password", "Token"}},
      {"pass writes defaults; pointer to zero is written",
       [] {
         Mount m;
         // An assigned zero is written as "--ratio", "0", whereas the untouched Ratio of the first
         // row is left out and listed as skipped.
         m.Ratio = 0.0;
         return m;
       }(),
       [](ArgsGenOpts& o) { o.GenerateDefaultVal = true; },
       {"-t", "Ext4", "--block-size=0", "--ratio", "0", "--force=false", "--user=", "-t", "", "", ""},
       "-t Ext4 --block-size=0 --ratio 0 --force=false --user= -t   ",
       {}},
      {"pass separator",
       [] {
         Mount m;
         m.Labels = {"a"};
         // The tag of this field has its own "=", which wins over the pass separator ":"; the
         // label has none and becomes "--label:a".
         m.BlockSize = 1;
         return m;
       }(),
       [](ArgsGenOpts& o) { o.Separator = ":"; },
       {"-t:Ext4", "--label:a", "--block-size=1", ""},
       "-t:Ext4 --label:a --block-size=1 ",
       {"Verbose", "Options", "Ports", "Ratio", "Force", "User", "Password", "Token", "Target"}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Fresh options for each row, because the list of skipped names only grows.
    ArgsGenOpts opts;
    if (c.pass) c.pass(opts);
    auto [args, err] = CommandArgs(c.mount, opts);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(ArgValues(args), c.args);
    EXPECT_EQ(ShownArgs(args), c.shown);
    EXPECT_EQ(opts.skippedOptionalParams, c.skipped);
  }
  // The record's other display forms keep the secrets masked too.
  Mount m = FullMount();
  // Here a three-character secret shows as four stars, while ShownArgs gives it three.
  EXPECT_EQ(record::FormatV(m.Auth, true), "{User:bob Password:**** Token:****}");
  EXPECT_EQ(record::FormatV(m.Auth).find("pw1"), std::string::npos);
}

// The fields of Base are marked as pre-options inside a nested record, so the first pass has to
// enter records to find them.
TEST(CmdGenTest, PreOptionsComeFirstAndNestedRecordsAreWalked) {
  Tool t;
  t.Base.Debug = true;
  t.Base.Config = "x.conf";
  t.Sub = "run";
  // The first item has no key and gets no "--key", yet its zero count is written; the second shows
  // all three options.
  t.Items = {Item{"a", 0, ""}, Item{"b", 2, "k9"}};
  ArgsGenOpts opts;
  auto [args, err] = CommandArgs(t, opts);
  ASSERT_FALSE(err);
  EXPECT_EQ(ArgValues(args), (Strings{"--debug", "-c", "x.conf", "run", "--item", "a", "--count", "0", "--item", "b",
                                      "--count", "2", "--key", "k9"}));
  // "--key **" is eight characters long, and "k9" is masked with one star per character.
  EXPECT_EQ(ShownArgs(args).substr(ShownArgs(args).size() - 8), "--key **");

  // GenerateArgs makes a single pass and leaves GenPreOpts as the caller set it, so only the
  // pre-options come out.
  ArgsGenOpts pre;
  pre.GenPreOpts = true;
  auto [only_pre, err2] = GenerateArgs(Tool::Info(), &t, pre);
  ASSERT_FALSE(err2);
  EXPECT_EQ(ArgValues(only_pre), (Strings{"--debug", "-c", "x.conf"}));
}

// Each row sets one field, so the message must name that field. The three cases stop at different
// checks: the encoding, an option word on a record, and a kind that has no text. No partial
// arguments may come back.
TEST(CmdGenTest, RefusesFieldsItCannotWrite) {
  struct Case {
    std::function<void(Bad&)> set;
    std::string message;
  } cases[] = {
      {[](Bad& b) { b.Raw = "{}"; }, "field Raw: unknown encoding"},
      {[](Bad& b) { b.Proxy = record::MakePtr(Auth{"u"}); }, "field Proxy: a record takes no option word"},
      {[](Bad& b) { b.Meta = {{"k", "v"}}; }, "field Meta: map values make no arguments"},
  };
  for (const auto& c : cases) {
    Bad b;
    c.set(b);
    ArgsGenOpts opts;
    auto [args, err] = CommandArgs(b, opts);
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_TRUE(args.empty());
  }
  Bad b;
  b.Raw = "{}";
  ArgsGenOpts opts;
  // Wrapping adds the field name but keeps the original error as the cause, so a caller can still
  // recognise it.
  EXPECT_EQ(CommandArgs(b, opts).second.Cause().Message(), ErrUnknownEncoding().Message());
}

// sh -c SCRIPT NAME [SECRET]: the script sees the secret as $1.
class ShellCommand : public RecordCommand<Shell>, public CmdName {
 public:
  using RecordCommand::RecordCommand;
  Result<std::string> Name() const override { return {"sh", Error()}; }
};

// Adds a parser and execution options to the shell command, so the run's value is an int and not
// the output text.
class LineCounter : public ShellCommand, public OutputParser, public CmdExecOptions {
 public:
  using ShellCommand::ShellCommand;
  Result<std::any> ParseOutput(const Context&, std::istream& out) const override {
    int n = 0;
    for (std::string line; std::getline(out, line);) ++n;
    return {n, Error()};
  }
  Result<cliwrapper::ExecOptions> ExecOptions(const ArgsGenOpts&) const override {
    cliwrapper::ExecOptions o;
    // A non-empty Env replaces the whole environment, so PATH must be given along with the
    // variable under test.
    o.Env = {"LINES_OF=a b c", "PATH=/usr/bin:/bin"};
    return {o, Error()};
  }
};

// Notes the program and the number of arguments, then really starts the child, so the run's result
// can be checked as well.
class RecordingExecuter : public CmdExecuter {
 public:
  Result<Started> Execute(const Context& c, const cliwrapper::ExecOptions& opts, const std::string& name,
                          const std::vector<std::string>& args) override {
    calls.push_back(name + " " + std::to_string(args.size()));
    return StartCommand(c, opts, name, args);
  }
  Strings calls;
};

TEST(CmdGenTest, RunsCommands) {
  ShellCommand echo(Shell{"printf '%s\\n' \"$1\"", "sh", "value"});
  RecordingExecuter rec;
  auto [out, err] = cliwrapper::Run(Context::Background(), echo, {}, &rec);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(std::any_cast<std::string>(out), "value\n");
  // The four arguments are "-c", the script, "sh" as the script's $0 and "value" as its $1.
  EXPECT_EQ(rec.calls, (Strings{"sh 4"}));
  EXPECT_EQ(ShownCommandLine(echo).first, "sh -c printf '%s\\n' \"$1\" sh *****");

  LineCounter count(Shell{"for w in $LINES_OF; do echo $w; done", "sh", ""});
  auto [n, err2] = cliwrapper::Run(Context::Background(), count);
  ASSERT_FALSE(err2) << err2.Message();
  // The unquoted variable splits into a, b and c, and each is echoed on its own line.
  EXPECT_EQ(std::any_cast<int>(n), 3);

  // Without CmdName the run ends before any child is started.
  RecordCommand<Shell> nameless(Shell{"true"});
  EXPECT_EQ(cliwrapper::Run(Context::Background(), nameless).second.Message(), "command Shell names no program");
}

TEST(CmdGenTest, FailedRunMasksSecretsAndKeepsExitStatus) {
  // The script prints its secret to standard error, so the secret would reach the error text if it
  // were not masked.
  ShellCommand fail(Shell{"echo \"bad $1\" >&2; exit 3", "sh", "hunter2"});
  auto [out, err] = cliwrapper::Run(Context::Background(), fail);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("exited with status 3"), std::string::npos) << err.Message();
  EXPECT_NE(err.Message().find("bad *******"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
  auto ee = util::exec::GetExitError(err);
  ASSERT_TRUE(ee.has_value());
  EXPECT_EQ(ee->exit_code, 3);
  // Masking also covers the captured bytes, seven stars for seven characters, while the exit code
  // stays readable through the wrapped error.
  EXPECT_EQ(ee->stderr_bytes, "bad *******\n");
}

// Names a program that does not exist, so the run fails without any script being executed.
class MissingProgram : public RecordCommand<Shell>, public CmdName {
 public:
  using RecordCommand::RecordCommand;
  Result<std::string> Name() const override { return {"/nonexistent/tool", Error()}; }
};

TEST(CmdGenTest, FailedStartMasksSecrets) {
  MissingProgram missing(Shell{"x", "y", "hunter2"});
  auto [out, err] = cliwrapper::Run(Context::Background(), missing);
  ASSERT_TRUE(err);
  // The error still has to say which program failed; only the secret argument must be gone.
  EXPECT_NE(err.Message().find("/nonexistent/tool"), std::string::npos) << err.Message();
  EXPECT_EQ(err.Message().find("hunter2"), std::string::npos) << err.Message();
}

TEST(CmdGenTest, CancelledContextEndsAChildThatKeepsItsOutputOpen) {
  // With exec, sleep replaces the shell, so the process that gets killed is the one holding the
  // output open. A separate sleep child could outlive the shell and keep the read waiting for its
  // full 30 seconds.
  ShellCommand hang(Shell{"echo started; exec sleep 30", "sh", ""});
  auto start = std::chrono::steady_clock::now();
  auto [out, err] = cliwrapper::Run(Context::Background().WithTimeout(std::chrono::milliseconds(50)), hang);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(err.Message().find("status -1"), std::string::npos) << err.Message();
}

}  // namespace
}  // namespace util::utils::cliwrapper
