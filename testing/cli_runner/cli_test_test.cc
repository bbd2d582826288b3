// The fixture over the real program: a one-shot command, the shell on
// standard input, the request log without login and logout, and the shell in
// a tmux window.
#include "testing/cli_runner/cli_test.h"

#include <gtest/gtest.h>

namespace cli_runner {
namespace {

constexpr char kStatusPath[] = "/quelbyservices/api/v1/pellix/cluster/status";

class CliTestTest : public CliTest {};

TEST_F(CliTestTest, OneShotShellAndRequestLog) {
  server().Script("GET", kStatusPath, {fake_mgmt::Reply::Json(200, R"({"clusterName":"c9"})")});
  CliRun r = Cli({"cluster", "status"}, {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(JsonOf(r.out)["clusterName"], "c9");
  ASSERT_EQ(ApiRequests().size(), 1u);  // login and logout left out
  EXPECT_EQ(ApiRequests()[0].path, kStatusPath);
  EXPECT_EQ(Count("POST", fake_mgmt::kLoginPath), 1);

  CliRun shell = Cli({}, {}, "cluster status\nexit\n");
  EXPECT_EQ(shell.code, 0) << shell.err;
  EXPECT_NE(shell.out.find("Exiting Tarvex CLI Shell."), std::string::npos) << shell.out;
  EXPECT_EQ(RequestsTo("GET", kStatusPath).size(), 2u);
  EXPECT_EQ(LastBody("GET", kStatusPath), "");
}

TEST_F(CliTestTest, ShellInATmuxWindow) {
  ASSERT_TRUE(StartTmuxShell());
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  EXPECT_EQ(Count("POST", fake_mgmt::kLogoutPath), 1);
}

}  // namespace
}  // namespace cli_runner
