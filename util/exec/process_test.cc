#include "util/exec/process.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"

namespace util::exec {
namespace {

namespace fs = std::filesystem;

// Another user's program in a shared working directory (and a directory of
// the same name on the search path); PATH and the working directory are set
// per test and put back after.
class LookPathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_ = tmp_.Path("shared");
    bin_ = tmp_.Path("bin");
    fs::create_directories(shared_);
    fs::create_directories(bin_ + "/planted_tool");  // a directory is no program
    marker_ = tmp_.Path("ran");
    const std::string tool = shared_ + "/planted_tool";
    { std::ofstream(tool) << "#!/bin/sh\ntouch " << marker_ << "\n"; }
    ASSERT_EQ(::chmod(tool.c_str(), 0755), 0);
    ASSERT_EQ(::chown(tool.c_str(), 65534, 65534), 0);
    const char* p = ::getenv("PATH");
    old_path_ = p ? std::optional<std::string>(p) : std::nullopt;
    old_cwd_ = fs::current_path();
    fs::current_path(shared_);
  }
  void TearDown() override {
    fs::current_path(old_cwd_);
    if (old_path_) {
      ::setenv("PATH", old_path_->c_str(), 1);
    } else {
      ::unsetenv("PATH");
    }
  }

  ::tarvex::testing::ScopedTempDir tmp_{"lookpath"};
  std::string shared_, bin_, marker_;
  std::optional<std::string> old_path_;
  fs::path old_cwd_;
};

TEST_F(LookPathTest, EmptyAndRelativeEntriesNeverMeanTheWorkingDirectory) {
  const std::vector<std::string> paths = {"", ":", "::", ":" + bin_, bin_ + ":", bin_ + "::/nonexistent", ".", "./", "shared/.."};
  for (const std::string& path : paths) {
    SCOPED_TRACE("PATH=" + path);
    ::setenv("PATH", path.c_str(), 1);
    auto [found, err] = LookPath("planted_tool");
    EXPECT_EQ(found, "");
    ASSERT_TRUE(err);
    EXPECT_EQ(err.Message(), "exec: \"planted_tool\": executable file not found in $PATH");
    auto [proc, serr] = Process::Start("planted_tool", {}, SpawnOptions());
    EXPECT_TRUE(serr);
    EXPECT_FALSE(proc);
    EXPECT_FALSE(fs::exists(marker_));
  }
}

TEST_F(LookPathTest, AbsoluteEntriesAndNamesWithASlash) {
  ::setenv("PATH", (":" + bin_ + "::" + shared_).c_str(), 1);
  auto [found, err] = LookPath("planted_tool");
  EXPECT_FALSE(err) << err.Message();
  EXPECT_EQ(found, shared_ + "/planted_tool");  // the directory in bin/ is passed over
  EXPECT_EQ(LookPath("./planted_tool").first, "./planted_tool");  // asked for by path: as it stands
  ::setenv("PATH", "/usr/bin:/bin", 1);
  auto [sh, serr] = LookPath("sh");
  EXPECT_FALSE(serr);
  EXPECT_EQ(sh.front(), '/');
  EXPECT_TRUE(LookPath("").second);
}

}  // namespace
}  // namespace util::exec
