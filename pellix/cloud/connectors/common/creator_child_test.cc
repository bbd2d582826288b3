#include "pellix/cloud/connectors/common/creator_child.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

// A child gets the names it is given, and a set value in place of the
// caller's; the caller's AWS keys stay with the caller.
TEST(ChildEnvironmentTest, KeepsOnlyTheNamedEntries) {
  ::setenv("CHILD_ENV_TEST_PATHLIKE", "/bin", 1);
  ::setenv("CHILD_ENV_TEST_LC_A", "a", 1);
  ::setenv("AWS_SECRET_ACCESS_KEY", "planted-secret", 1);
  ::setenv("AWS_SESSION_TOKEN", "planted-token", 1);
  ::setenv("CHILD_ENV_TEST_PASSWORD", "old", 1);
  struct Case {
    std::vector<std::string> keep;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> want;  // its entries of the names above, in order
  } cases[] = {
      {{"CHILD_ENV_TEST_PATHLIKE"}, {}, {"CHILD_ENV_TEST_PATHLIKE=/bin"}},
      {{"CHILD_ENV_TEST_LC_*"}, {}, {"CHILD_ENV_TEST_LC_A=a"}},
      {{"CHILD_ENV_TEST_PATHLIKE", "CHILD_ENV_TEST_PASSWORD"},
       {{"CHILD_ENV_TEST_PASSWORD", "new"}},
       {"CHILD_ENV_TEST_PATHLIKE=/bin", "CHILD_ENV_TEST_PASSWORD=new"}},
      {{"CHILD_ENV_TEST_PATHLIKE_LONGER", "CHILD_ENV_TEST"}, {}, {}},
      {CreatorEnvironment(), {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> got;
    const auto env = ChildEnvironment(c.keep, c.set);
    for (const std::string& e : *env) {
      if (e.rfind("CHILD_ENV_TEST", 0) == 0 || e.rfind("AWS_", 0) == 0) got.push_back(e);
    }
    EXPECT_EQ(got, c.want) << c.keep.front();
  }
  // "*" is the whole environment.
  const auto all = ChildEnvironment({"*"});
  EXPECT_NE(std::find(all->begin(), all->end(), "AWS_SESSION_TOKEN=planted-token"), all->end());
  for (const char* name : {"CHILD_ENV_TEST_PATHLIKE", "CHILD_ENV_TEST_LC_A", "AWS_SECRET_ACCESS_KEY",
                           "AWS_SESSION_TOKEN", "CHILD_ENV_TEST_PASSWORD"}) {
    ::unsetenv(name);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::connectors
