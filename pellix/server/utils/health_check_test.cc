#include "pellix/server/utils/health_check.h"

#include <sys/stat.h>

#include <cstdio>

#include <chrono>
#include <fstream>
#include <sstream>
#include <vector>

#include "gtest/gtest.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/node_paths.h"

namespace pellix::server::utils {
namespace {

// Each test points the three script paths into its temp dir; a stand-in
// script writes each argument on its own line to a record file.
class HealthCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = util::utils::Paths();
    auto& p = util::utils::Paths();
    p.hc_cli_portable = dir_.Path("portable.sh");
    p.hc_cli_staged = dir_.Path("staged.sh");
    p.hc_cli = dir_.Path("installed.sh");
    SetFlag("upgrade_checks_use_portable_option", "false");
    SetFlag("upgrade_checks_skip_tests", "");
    SetFlag("upgrade_checks_max_timeout_secs", "180");
  }
  void TearDown() override {
    util::utils::Paths() = saved_;
    util::utils::Timing() = util::utils::ExecTiming();
  }
  static void SetFlag(const std::string& name, const std::string& value) {
    RegisterHealthCheckFlags();
    std::string err;
    ASSERT_TRUE(goflag::CommandLine().Set(name, value, &err)) << err;
  }
  // A script at path that records its arguments and then runs body.
  void WriteScript(const std::string& path, const std::string& body = "echo listing") {
    std::ofstream f(path);
    f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " << dir_.Path("args") << "\n"
      << "echo \"$0\" > " << dir_.Path("which") << "\n" << body << "\n";
    f.close();
    chmod(path.c_str(), 0755);
  }
  std::vector<std::string> Recorded() {
    std::ifstream f(dir_.Path("args"));
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) out.push_back(line);
    return out;
  }
  std::string Which() {
    std::ifstream f(dir_.Path("which"));
    std::string line;
    std::getline(f, line);
    return line;
  }

  ::tarvex::testing::ScopedTempDir dir_{"hc_test"};
  util::utils::NodePaths saved_;
};

TEST_F(HealthCheckTest, ArgumentVectors) {
  struct Case {
    HealthCheckExecOp op;
    HcCmdOptions options;
    std::string setting;
    std::vector<std::string> want;
  };
  HcCmdOptions skipAndVersion{"a,b", "6.1", KHcShowAll, false};
  const std::vector<Case> cases = {
      {KHealthCheckRunPreupgrade, {}, "", {"run", "--category=kPreUpgrade"}},
      {KHealthCheckRunPostupgrade, {}, "", {"run", "--category=kPostUpgrade"}},
      {KHealthCheckRunPreupgrade, {"a,b", "", KHcShowAll, false}, "c", {"run", "--category=kPreUpgrade", "--skip-tests=a,b"}},
      {KHealthCheckRunPostupgrade, {}, "c", {"run", "--category=kPostUpgrade", "--skip-tests=c"}},
      {KHealthCheckRunPreupgrade, skipAndVersion, "",
       {"run", "--category=kPreUpgrade", "--skip-tests=a,b --custom-test-args='target_sw_version=6.1'"}},
      {KHealthCheckRunPreupgrade, {"", "6.1", KHcShowAll, false}, "",
       {"run", "--category=kPreUpgrade", "--custom-test-args='target_sw_version=6.1'"}},
      {KHealthCheckRunPostupgrade, skipAndVersion, "", {"run", "--category=kPostUpgrade", "--skip-tests=a,b"}},
      {KHealthCheckStatus, skipAndVersion, "c", {"status"}},
      {KHealthCheckShow, {"", "", KHcShowFailed, false}, "", {"show", " --fail"}},
      {KHealthCheckShow, {}, "", {"show"}},
      {KHealthCheckListTestsPreupgrade, skipAndVersion, "c", {"ls-tests --category=kPreUpgrade"}},
      {KHealthCheckListTestsPostupgrade, {}, "", {"ls-tests --category=kPostUpgrade"}},
  };
  WriteScript(util::utils::Paths().hc_cli);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.op) + " setting=" + c.setting);
    SetFlag("upgrade_checks_skip_tests", c.setting);
    auto [out, err] = RunHcCommand(c.op, c.options);
    EXPECT_FALSE(err) << err.Message();
    EXPECT_EQ(out, "listing");
    EXPECT_EQ(Recorded(), c.want);
  }
}

TEST_F(HealthCheckTest, NullOptionsGiveNoExtraText) {
  EXPECT_EQ(getCmdLineAdditionalOptions(KHealthCheckRunPreupgrade, nullptr), "");
}

TEST_F(HealthCheckTest, ScriptChoice) {
  const auto& p = util::utils::Paths();
  WriteScript(p.hc_cli_portable);
  WriteScript(p.hc_cli_staged);
  WriteScript(p.hc_cli);
  HcCmdOptions staged;
  staged.UseStagedToolboxPath = true;
  ASSERT_FALSE(RunHcCommand(KHealthCheckStatus, {}).second);
  EXPECT_EQ(Which(), p.hc_cli);
  ASSERT_FALSE(RunHcCommand(KHealthCheckStatus, staged).second);
  EXPECT_EQ(Which(), p.hc_cli_staged);
  SetFlag("upgrade_checks_use_portable_option", "true");
  ASSERT_FALSE(RunHcCommand(KHealthCheckStatus, staged).second);
  EXPECT_EQ(Which(), p.hc_cli_portable);
}

TEST_F(HealthCheckTest, MissingScriptNamesTheChosenPath) {
  WriteScript(util::utils::Paths().hc_cli);
  SetFlag("upgrade_checks_use_portable_option", "true");
  auto [out, err] = RunHcCommand(KHealthCheckStatus, {});
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.Message(), "health check binary " + util::utils::Paths().hc_cli_portable + " does not exist");
  // A directory is not a script either.
  SetFlag("upgrade_checks_use_portable_option", "false");
  util::utils::Paths().hc_cli = dir_.path();
  EXPECT_EQ(RunHcCommand(KHealthCheckStatus, {}).second.Message(),
            "health check binary " + dir_.path() + " does not exist");
}

TEST_F(HealthCheckTest, FailingScript) {
  WriteScript(util::utils::Paths().hc_cli, "echo partial listing; exit 1");
  auto [out, err] = RunHcCommand(KHealthCheckStatus, {});
  EXPECT_EQ(out, "partial listing");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("Failed to execute [" + util::utils::Paths().hc_cli + " status], Error: ", 0), 0u)
      << err.Message();
  EXPECT_NE(err.Message().find(", Output: partial listing"), std::string::npos);

  auto [resp, lerr] = GetHcTestListing({0});
  EXPECT_EQ(resp, nullptr);
  EXPECT_TRUE(lerr);
}

TEST_F(HealthCheckTest, Listing) {
  WriteScript(util::utils::Paths().hc_cli, "printf '  t1\\n  t2\\n\\n'");
  for (int type : {0, 1}) {
    auto [resp, err] = GetHcTestListing({type});
    ASSERT_FALSE(err) << err.Message();
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(resp->tests_listing, "t1\n  t2");
    EXPECT_EQ(resp->message, "");
    EXPECT_EQ(Recorded(), std::vector<std::string>{type == 0 ? "ls-tests --category=kPreUpgrade"
                                                             : "ls-tests --category=kPostUpgrade"});
  }
  // Another request type runs nothing.
  std::remove(dir_.Path("args").c_str());
  auto [resp, err] = GetHcTestListing({2});
  EXPECT_FALSE(err);
  ASSERT_NE(resp, nullptr);
  EXPECT_EQ(resp->tests_listing, "");
  EXPECT_TRUE(Recorded().empty());
}

TEST_F(HealthCheckTest, HungListingEndsAtTheLimit) {
  WriteScript(util::utils::Paths().hc_cli, "exec sleep 30");
  util::utils::Timing().scale = 0.05;  // 1 s limit -> 50 ms
  SetFlag("upgrade_checks_max_timeout_secs", "1");
  auto start = std::chrono::steady_clock::now();
  auto [resp, err] = GetHcTestListing({0});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(resp, nullptr);
  EXPECT_TRUE(err);
}

TEST(HealthCheckFlagsTest, Defaults) {
  RegisterHealthCheckFlags();
  struct Case {
    const char* name;
    const char* def;
    const char* usage;
  };
  const std::vector<Case> cases = {
      {"upgrade_checks_skip_tests", "", "Comma separated list of upgrade check tests to be skipped."},
      {"upgrade_checks_use_portable_option", "false",
       "If true use the portable version of hc_cli instead of installed version of hc_cli"},
      {"upgrade_checks_max_timeout_secs", "180", "Max wait time for upgrade checks on node before deeming timeout error."},
      {"upgrade_checks_poll_interval", "30", "Polling interval to check status of upgrade checks completion."},
  };
  for (const auto& c : cases) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->def_value, c.def);
    EXPECT_EQ(f->usage, c.usage);
  }
}

}  // namespace
}  // namespace pellix::server::utils
