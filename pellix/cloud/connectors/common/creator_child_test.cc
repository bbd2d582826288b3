#include "pellix/cloud/connectors/common/creator_child.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "testing/base/scoped_temp_dir.h"

namespace tarvex::pellix::cloud::connectors {
namespace {

// The creator child is started with the cluster password in its
// environment: a program another user left in the working directory must
// never be the one found, whatever empty entries PATH holds.
TEST(FindExecutableTest, EmptyPathEntriesDoNotFindTheWorkingDirectory) {
  ::tarvex::testing::ScopedTempDir tmp("creator_child");
  const std::string planted = tmp.Path("demo_creator");
  { std::ofstream(planted) << "#!/bin/sh\nexit 0\n"; }
  ASSERT_EQ(::chmod(planted.c_str(), 0755), 0);
  ASSERT_EQ(::chown(planted.c_str(), 65534, 65534), 0);
  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  const auto old_cwd = std::filesystem::current_path();
  std::filesystem::current_path(tmp.path());
  for (const char* path : {"", ":/usr/bin", "/usr/bin::/bin", "/usr/bin:"}) {
    ::setenv("PATH", path, 1);
    EXPECT_EQ(FindExecutable("demo_creator"), "") << "PATH=" << path;
  }
  ::setenv("PATH", (":" + tmp.path()).c_str(), 1);
  EXPECT_EQ(FindExecutable("demo_creator"), planted);  // named on the path: found there
  EXPECT_EQ(FindExecutable("./demo_creator"), "./demo_creator");
  std::filesystem::current_path(old_cwd);
  ::setenv("PATH", old_path.c_str(), 1);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::connectors
