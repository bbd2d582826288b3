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

}  // namespace
}  // namespace util::utils::net::cluster_ssh_util
