/*
 * Checks the file and directory helpers against real files, each test in its own directory made by
 * mkdtemp under /tmp. The fixture writes its input through plain streams and lists directories
 * itself, so leftovers are judged independently of the code under test. TearDown does rely on
 * DirUtil to delete the directory. The preallocation test also uses /dev/shm when it exists and
 * unlinks its files itself.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "util/storage/dir_util.h"
#include "util/storage/file_util.h"

namespace tarvex::storage {
namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/file_util_test.XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { DirUtil::RemoveAll(dir_); }
  std::string P(const std::string& name) const { return dir_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) {
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before the next step reads it.
    std::ofstream(P(name), std::ios::binary) << bytes;
  }
  std::set<std::string> Names(const std::string& d) {
    std::set<std::string> out;
    DIR* dd = opendir(d.c_str());
    while (dirent* e = readdir(dd)) {
      // Skipping names with a leading dot drops `.` and `..`; a leftover temporary such as
      // f.XXXXXX does not start with a dot and would show up.
      if (e->d_name[0] != '.') out.insert(e->d_name);
    }
    closedir(dd);
    return out;
  }
  std::string dir_;
};

TEST_F(FileUtilTest, AtomicWriteLeavesNoTemporary) {
  ASSERT_TRUE(FileUtil::AtomicWriteFile(P("f"), ZeroCopyBuffer::FromString("content")));
  EXPECT_EQ(FileUtil::ReadFile(P("f"))->ToString(), "content");
  ASSERT_TRUE(FileUtil::AtomicWriteFile(P("f"), ZeroCopyBuffer::FromString("v2")));
  EXPECT_EQ(FileUtil::ReadFile(P("f"))->ToString(), "v2");
  EXPECT_EQ(Names(dir_), std::set<std::string>({"f"}));
  EXPECT_FALSE(FileUtil::AtomicWriteFile(P("missing/f"), ZeroCopyBuffer::FromString("x")));
  // A rename onto a directory fails after the temporary was written.
  mkdir(P("d").c_str(), 0755);
  mkdir(P("d/sub").c_str(), 0755);
  Write("d/sub/keep", "k");
  // The temporary is named d/sub.XXXXXX, so it is d that must be listed for leftovers, not d/sub.
  EXPECT_FALSE(FileUtil::AtomicWriteFile(P("d/sub"), ZeroCopyBuffer::FromString("x")));
  EXPECT_EQ(Names(P("d")), std::set<std::string>({"sub"}));
}

TEST_F(FileUtilTest, ReadRows) {
  Write("empty", "");
  Write("five", "12345");
  EXPECT_EQ(FileUtil::ReadFile(P("empty"))->size(), 0);
  EXPECT_EQ(FileUtil::ReadFile(P("five"), -1, 8)->size(), 0);
  EXPECT_EQ(FileUtil::ReadFile(P("five"), 2, 1)->ToString(), "23");
  EXPECT_FALSE(FileUtil::MaybeReadFile(P("absent")));
  EXPECT_FALSE(FileUtil::MaybeReadFile(P("five"), 10, 0));
  EXPECT_EQ(FileUtil::MaybeReadFile(P("five"))->ToString(), "12345");
  EXPECT_EQ(FileUtil::Size(P("five")), 5);
  EXPECT_TRUE(FileUtil::Remove(P("five")));
  EXPECT_FALSE(FileUtil::Remove(P("five")));
}

// Links are judged by what they point to, so a dangling one counts as absent even for AnyExists.
TEST_F(FileUtilTest, ExistsFollowsLinksToTheRightKind) {
  Write("file", "x");
  mkdir(P("dir").c_str(), 0755);
  symlink(P("file").c_str(), P("to_file").c_str());
  symlink(P("dir").c_str(), P("to_dir").c_str());
  symlink(P("nothing").c_str(), P("dangling").c_str());
  struct Row {
    const char* name;
    bool file, dir, any;
  } rows[] = {{"file", true, false, true},    {"dir", false, true, true},
              {"to_file", true, false, true}, {"to_dir", false, true, true},
              {"dangling", false, false, false}, {"nothing", false, false, false}};
  for (const Row& r : rows) {
    EXPECT_EQ(FileUtil::Exists(P(r.name)), r.file) << r.name;
    EXPECT_EQ(DirUtil::Exists(P(r.name)), r.dir) << r.name;
    EXPECT_EQ(FileUtil::AnyExists(P(r.name)), r.any) << r.name;
  }
  EXPECT_EQ(DirUtil::GetParentDir("/a/b"), "/a");
  EXPECT_EQ(DirUtil::GetParentDir("/a"), "/");
  EXPECT_EQ(DirUtil::GetParentDir("a"), "");
  EXPECT_EQ(DirUtil::GetFileName("/a/b"), "b");
}

TEST_F(FileUtilTest, MkDirWithParentsCreatesAndUndoes) {
  errno = 0;
  EXPECT_FALSE(DirUtil::MkDirWithParents("relative/x", 0750));
  EXPECT_EQ(errno, EINVAL);

  // With umask 077 a plain mkdir of mode 0750 would yield 0700, so the check below shows that the
  // full mode reaches each level.
  const mode_t old = umask(077);
  ASSERT_TRUE(DirUtil::MkDirWithParents(P("a/b/c"), 0750));
  umask(old);
  for (const char* d : {"a", "a/b", "a/b/c"}) {
    struct stat st;
    ASSERT_EQ(stat(P(d).c_str(), &st), 0) << d;
    EXPECT_EQ(st.st_mode & 0777, 0750u) << d;
  }
  // The last component cannot be made: what was created is removed again.
  const std::string too_long(300, 'n');
  EXPECT_FALSE(DirUtil::MkDirWithParents(P("x/y/" + too_long), 0755));
  // errno must survive the removal of x/y and x and still name the cause: 300 characters exceed
  // the usual limit of 255 bytes for one name.
  EXPECT_EQ(errno, ENAMETOOLONG);
  EXPECT_FALSE(FileUtil::AnyExists(P("x")));

  Write("plain", "x");
  EXPECT_FALSE(DirUtil::MkDirWithParents(P("plain"), 0755));
  EXPECT_EQ(errno, ENOTDIR);
  // The third argument lets a directory take the place of the regular file; the same call without
  // it has just failed with ENOTDIR.
  EXPECT_TRUE(DirUtil::MkDirWithParents(P("plain"), 0755, true));
  EXPECT_TRUE(DirUtil::Exists(P("plain")));
  EXPECT_TRUE(DirUtil::MkDirAndSync(P("plain"), 0755));
}

TEST_F(FileUtilTest, IsEmptyAndCopyDir) {
  mkdir(P("src").c_str(), 0755);
  mkdir(P("dst").c_str(), 0755);
  bool empty = false;
  EXPECT_EQ(DirUtil::IsEmpty(P("src"), &empty).first, 0);
  EXPECT_TRUE(empty);
  auto missing = DirUtil::IsEmpty(P("none"), &empty);
  EXPECT_EQ(missing.first, ENOENT);
  EXPECT_EQ(missing.second.rfind("Cannot open directory ", 0), 0u);

  Write("src/a.json", "a");
  Write("src/b.json", "b");
  Write("src/c.txt", "c");
  mkdir(P("src/sub.json").c_str(), 0755);
  Write("dst/b.json", "old");
  // b.json already exists and may not be overwritten, so the call reports false, yet a.json is
  // still copied. c.txt lacks the suffix, and sub.json is a directory.
  EXPECT_FALSE(DirUtil::CopyDir(P("src"), P("dst"), ".json", false));
  EXPECT_EQ(Names(P("dst")), std::set<std::string>({"a.json", "b.json"}));
  EXPECT_EQ(FileUtil::ReadFile(P("dst/b.json"))->ToString(), "old");
  EXPECT_TRUE(DirUtil::CopyDir(P("src"), P("dst"), "", true));
  EXPECT_EQ(FileUtil::ReadFile(P("dst/b.json"))->ToString(), "b");
  // The message is empty because the directory could be listed; the answer itself arrives in
  // `empty`.
  EXPECT_TRUE(DirUtil::IsEmpty(P("dst"), &empty).second.empty());
  EXPECT_FALSE(empty);
}

// tmpfs has no zero-range mode: the call falls back and still gives the file
// its length; the truncating form also shortens.
TEST_F(FileUtilTest, ExtendFileGivesTheLength) {
  struct Row {
    std::string dir;
    bool use_fallocate;
  };
  std::vector<Row> rows = {{dir_, false}, {dir_, true}};
  if (DirUtil::Exists("/dev/shm")) {
    rows.push_back({"/dev/shm", true});
    rows.push_back({"/dev/shm", true});  // after the fallback was learnt
  }
  for (const Row& r : rows) {
    char tmpl[256];
    snprintf(tmpl, sizeof(tmpl), "%s/extend.XXXXXX", r.dir.c_str());
    const int fd = mkstemp(tmpl);
    ASSERT_GE(fd, 0) << r.dir;
    // The owner closes fd when the round ends, after the path has been unlinked.
    auto desc = FileDescriptor::Create(fd);
    const std::string path = tmpl;
    EXPECT_TRUE(FileUtil::ExtendFile(fd, 0, 4096, r.use_fallocate)) << path;
    EXPECT_EQ(FileUtil::Size(path), 4096) << path;
    // The second step starts where the first ended: 8192 is the new end, so 4096 bytes are added.
    EXPECT_TRUE(FileUtil::ExtendFile(fd, 4096, 8192, r.use_fallocate)) << path;
    EXPECT_EQ(FileUtil::Size(path), 8192) << path;
    if (!r.use_fallocate) {
      // Shrinking is asked only of the ftruncate form, since preallocation extends a file and does
      // not shorten it.
      EXPECT_TRUE(FileUtil::ExtendFile(fd, 0, 100, false));
      EXPECT_EQ(FileUtil::Size(path), 100);
    }
    unlink(path.c_str());
  }
}

}  // namespace
}  // namespace tarvex::storage
