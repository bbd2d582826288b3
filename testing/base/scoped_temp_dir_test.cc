/*
 * Runs ScopedTempDir and TempRoot() against the real file system: where a directory is made, how
 * it goes away, and which root a death-test child uses. Paths are copied out of an inner scope so
 * that they can be checked once the object is gone. Tests that change $TMPDIR hold a
 * TmpdirRestorer, since the environment belongs to the whole process.
 */
#include "testing/base/scoped_temp_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tarvex::testing {
namespace {

namespace fs = std::filesystem;

// Puts $TMPDIR back as it was.
class TmpdirRestorer {
 public:
  TmpdirRestorer() {
    const char* v = getenv("TMPDIR");
    // Unset and empty are kept apart, so an unset variable is unset again and not left as "".
    had_ = v != nullptr;
    if (had_) old_ = v;
  }
  ~TmpdirRestorer() {
    if (had_) {
      setenv("TMPDIR", old_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(ScopedTempDirTest, MakesDirUnderTmpdirAndRemovesItWithContents) {
  ScopedTempDir root("scoped_root");
  // Declared after root, so it is destroyed first: $TMPDIR is back before root's directory goes.
  TmpdirRestorer restore;
  setenv("TMPDIR", (root.path() + "/").c_str(), 1);
  std::string path;
  {
    ScopedTempDir dir("unit");
    path = dir.path();
    EXPECT_EQ(fs::path(path).parent_path(), fs::path(root.path()));
    EXPECT_EQ(fs::path(path).filename().string().rfind("unit.", 0), 0u);
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(dir.Path("a.txt"), path + "/a.txt");
    fs::create_directories(dir.Path("x/y"));
    std::ofstream(dir.Path("x/y/z")) << "z";
    fs::create_symlink("/", dir.Path("root_link"));
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::exists("/bin"));  // the symlink's target is left alone
}

TEST(ScopedTempDirTest, TwoDirsWithOnePrefixDiffer) {
  ScopedTempDir a("same"), b("same");
  EXPECT_NE(a.path(), b.path());
}

TEST(ScopedTempDirTest, RemoveIsEarlyAndOnce) {
  ScopedTempDir dir;
  const std::string path = dir.path();
  dir.Remove();
  EXPECT_FALSE(fs::exists(path));
  fs::create_directory(path);  // someone else's now; the destructor keeps out
  dir.Remove();
  EXPECT_TRUE(fs::exists(path));
  fs::remove(path);
}

TEST(ScopedTempDirTest, RemovesSubdirsWithoutPermissions) {
  std::string path;
  {
    ScopedTempDir dir;
    path = dir.path();
    fs::create_directories(dir.Path("locked/inner"));
    std::ofstream(dir.Path("locked/inner/f")) << "f";
    // Inner first: once the outer directory has mode 0, an ordinary user can no longer reach the
    // inner one.
    chmod(dir.Path("locked/inner").c_str(), 0);
    chmod(dir.Path("locked").c_str(), 0);
  }
  EXPECT_FALSE(fs::exists(path));
}

TEST(ScopedTempDirTest, DeathTestChildMakesItsDirsUnderTheParentsRoot) {
  // This style re-executes the binary, which puts the flag IsDeathTestChild() looks for on the
  // child's command line.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child builds the same name from getppid(), which is this process.
  const std::string root = TempRoot() + "/tarvex_death_test." + std::to_string(getpid());
  EXPECT_DEATH(
      {
        ScopedTempDir dir("in_child");
        fprintf(stderr, "made %s\n", dir.path().c_str());
        abort();
      },
      "made " + root + "/in_child\\.");
  // The child aborted without destructors, so the root remains until this process's reaper runs at
  // exit.
  EXPECT_TRUE(fs::is_directory(root));
}

TEST(ScopedTempDirTest, TempRootFollowsTmpdir) {
  TmpdirRestorer restore;
  setenv("TMPDIR", "/var/tmp//", 1);
  EXPECT_EQ(TempRoot(), "/var/tmp");
  setenv("TMPDIR", "", 1);
  EXPECT_EQ(TempRoot(), "/tmp");
  unsetenv("TMPDIR");
  EXPECT_EQ(TempRoot(), "/tmp");
}

}  // namespace
}  // namespace tarvex::testing
