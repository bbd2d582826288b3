#include "util/utils/net/cluster_ssh_util/cluster_ssh_util.h"

#include <cstdlib>
#include <gtest/gtest.h>

#include <fstream>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"

namespace util::utils::net::cluster_ssh_util {
namespace {

// Private to this process, so concurrent runs never share files.
const std::string& ScratchDir() {
  static const ::tarvex::testing::ScopedTempDir dir("cluster_ssh_util_test");
  return dir.path();
}

TEST(GetSshPortTest, ConfiguredPorts) {
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  goflag::CommandLine().Set("logtostderr", "true", &err);
  std::string saved = KSshConfigFile();
  std::string path = ScratchDir() + "/sshd_config_test";
  KSshConfigFile() = path;
  struct Case {
    std::string content;
    int32_t want;
  } cases[] = {
      {"Port 2222\nPort 22\n", 22},
      {"Port 2222\n", 2222},
      {"#Port 2222\n", 22},
      {"  Port 2222\n", 22},
      {"Port 2222\nPort    2200\n", 2200},
      {"ListenAddress 0.0.0.0\n", 22},
  };
  for (const auto& c : cases) {
    std::ofstream(path) << c.content;
    EXPECT_EQ(GetSshPort(), c.want) << c.content;
  }
  KSshConfigFile() = path + ".missing";
  EXPECT_EQ(GetSshPort(), 22);
  KSshConfigFile() = saved;
  glog::testing::SetFlagsParsedForTest(nullptr);
}

// Callers reach the runner through SshUtilsServ, so a stand-in can take its
// place; putting null back restores the cluster runner.
TEST(SshUtilsServTest, AnotherRunnerCanTakeItsPlace) {
  struct Recording : ClusterSshUtilServicer {
    std::vector<Result> Execute(const std::string& cmd, const std::vector<std::string>& ips, int timeoutSecs,
                                std::optional<int32_t> port) override {
      calls.push_back(cmd + "@" + ips.at(0) + ":" + std::to_string(port.value_or(-1)) + "/" +
                      std::to_string(timeoutSecs));
      Result r;
      r.CommandCompleted = true;
      r.Stdout = "stand-in";
      return {r};
    }
    std::vector<std::string> calls;
  } fake;
  ClusterSshUtilServicer* before = &SshUtilsServ();
  EXPECT_NE(dynamic_cast<ClusterSshUtils*>(before), nullptr);
  EXPECT_EQ(SetSshUtilsServ(&fake), before);
  auto results = SshUtilsServ().Execute("uptime", {"10.0.0.7"}, 9, 2222);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].Stdout, "stand-in");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"uptime@10.0.0.7:2222/9"}));
  EXPECT_EQ(SetSshUtilsServ(nullptr), &fake);
  EXPECT_EQ(&SshUtilsServ(), before);
}

}  // namespace
}  // namespace util::utils::net::cluster_ssh_util
