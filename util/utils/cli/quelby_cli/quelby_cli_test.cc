#include "util/utils/cli/quelby_cli/quelby_cli.h"

#include <gtest/gtest.h>

#include "testing/creator/creator_fixture.h"
#include "util/goflag/goflag.h"
#include "util/utils/cli/quelby_cli/cli_log.h"

namespace util::utils::cli::quelby_cli {
namespace {

TEST(HasCliErrorTest, Table) {
  struct Case {
    std::string output;
    bool found;
    std::string message;
    int64_t code;
  };
  const Case cases[] = {
      {"", false, "", 0},
      {" \n\t", false, "", 0},
      {"[]", false, "", 0},
      {"[{\"a\": 1}, {}]", false, "", 0},
      {"{\"message\": \"fine\", \"errorCode\": 0}", false, "", 0},
      {"{\"isServiceStateSynced\": true}", false, "", 0},
      {"{\"message\": \"Not found\", \"errorCode\": 2, \"statusCode\": 404}", true, "Not found", 2},
      {"{\"ERRORCODE\": 4, \"Message\": \"busy\"}", true, "busy", 4},
      {"{\"errorCode\": \"KNotFound\", \"message\": \"gone\"}", true, "gone", -1},
      // The error record quelby_cli prints in its JSON output modes.
      {"{\n  \"Error\": \"Login failed\"\n}", true, "Login failed", -1},
      {"{\"error\": {\"reason\": \"x\"}}", true, "{\"reason\":\"x\"}", -1},
      {"{\"error\": null}", false, "", 0},
      {"null", true, "Unexpected CLI output: null", -1},
      {"not json", true, "Wrong parameters for CLI: not json", -1},
      {"42", true, "Wrong parameters for CLI: 42", -1},
      {"[1, 2]", true, "Wrong parameters for CLI: [1, 2]", -1},
      {"{\"a\": 1} trailing", true, "Wrong parameters for CLI: {\"a\": 1} trailing", -1},
  };
  for (const auto& c : cases) {
    CliError e = HasCliError(c.output);
    EXPECT_EQ(e.found, c.found) << c.output;
    EXPECT_EQ(e.message, c.message) << c.output;
    EXPECT_EQ(e.code, c.code) << c.output;
  }
}

TEST(LocalCliExecTest, PutsOutputModeAndLoginFirst) {
  std::vector<std::string> logged;
  SetLogSink([&](LogSeverity, int, const std::string& l) { logged.push_back(l); });
  testing_creator::Recorder rec;
  rec.Script({{"status", {{{"output", "{}"}, {"exit", 0}}}}});
  setenv("QUELBY_RECORDER_DIR", rec.dir().c_str(), 1);
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_cli_file_path", rec.program()));
  ASSERT_TRUE(goflag::CommandLine().Set("quelby_password", "pw"));
  auto r = LocalCliExec({"cluster", "status"}, std::chrono::seconds(20));
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.output, "{}");
  r = LocalCliExec({}, std::chrono::seconds(20));
  EXPECT_FALSE(r.ok);  // unscripted: the stand-in answers an error and exit 1
  EXPECT_EQ(HasCliError(r.output).message, "unscripted command");
  const std::string other = "other pw";
  EXPECT_TRUE(LocalCliExec({"cluster", "status"}, std::chrono::seconds(20), &other).ok);
  const std::vector<std::vector<std::string>> want = {
      {"--output=prettyjson", "--username=admin", "cluster", "status"},
      {"--output=prettyjson", "--username=admin"},
      {"--output=prettyjson", "--username=admin", "cluster", "status"}};
  EXPECT_EQ(rec.Calls(), want);
  // The password travels in the environment, never on the command line.
  EXPECT_EQ(rec.Passwords(), (std::vector<std::string>{"pw", "pw", "other pw"}));
  for (const char* shown : {"password", "=pw", "other pw"}) {
    EXPECT_EQ(rec.CommandLines().find(shown), std::string::npos) << rec.CommandLines();
  }
  SetLogSink(nullptr);
  for (const auto& l : logged) EXPECT_EQ(l.find("=pw"), std::string::npos) << l;
}

}  // namespace
}  // namespace util::utils::cli::quelby_cli
