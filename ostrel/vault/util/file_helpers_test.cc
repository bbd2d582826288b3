/*
 * Runs the helpers against real files in a temporary directory that SetUp makes and TearDown
 * removes. The helpers also serve to prepare each other's tests: files written with
 * WriteDataToFile are what the existence checks then look for. The error tables need no files, and
 * the mount test needs root and does its mounting in a child process, whose exit code tells the
 * parent whether each step held.
 */
#include "ostrel/vault/util/file_helpers.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "util/storage/dir_util.h"

namespace tarvex::ostrel::vault::util {
namespace {

class FileHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this must be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/vault_file_helpersXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { DirUtil::RemoveAll(dir_); }
  bool IsDir(const std::string& p) {
    struct stat b = {};
    return stat(p.c_str(), &b) == 0 && S_ISDIR(b.st_mode);
  }
  std::string Read(const std::string& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string dir_;
};

TEST_F(FileHelpersTest, ExistenceTests) {
  EXPECT_EQ(CheckDirExists(dir_), std::make_pair(0, true));
  EXPECT_EQ(CheckDirExists(dir_ + "/none"), std::make_pair(ENOENT, false));
  ASSERT_TRUE(WriteDataToFile(dir_ + "/f", "x"));
  EXPECT_EQ(CheckFileExists(dir_ + "/f"), std::make_pair(0, true));
  // stat works here and only the kind is wrong, so the errno stays 0; a missing path gives ENOENT
  // instead.
  EXPECT_EQ(CheckFileExists(dir_), std::make_pair(0, false));
  EXPECT_EQ(CheckDirExists(dir_ + "/f"), std::make_pair(0, false));
  // The trailing slash is dropped and only the name is matched, so a plain file is found too. A
  // stat of "f/" itself would fail, because f is no directory.
  EXPECT_TRUE(CheckIfMountPointExists(dir_ + "/f/"));
  EXPECT_TRUE(CheckIfMountPointExists(dir_ + "/f"));
  EXPECT_FALSE(CheckIfMountPointExists(dir_ + "/g"));
  EXPECT_FALSE(CheckIfMountPointExists(dir_ + "/none/f"));
  // The parent here is a file, so the S_ISDIR test answers before opendir is reached.
  EXPECT_FALSE(CheckIfMountPointExists(dir_ + "/f/x"));
  EXPECT_DEATH(CheckIfMountPointExists("relative"), "pos != string::npos");
  // The same file system below the base is no mount of its own.
  ASSERT_TRUE(MaybeCreateDir(dir_ + "/sub", 0755));
  EXPECT_EQ(CheckMount(dir_, "sub"), std::make_pair(0, false));
  EXPECT_EQ(CheckMount(dir_, "none").first, ENOENT);
  EXPECT_DEATH(CheckMount(dir_, ""), "relative_mount_path.empty");
}

TEST_F(FileHelpersTest, DirectoryChainsWarningFileAndWrites) {
  ASSERT_TRUE(MaybeCreateDirectories(dir_, "b/c/file", true, 0755));
  EXPECT_TRUE(IsDir(dir_ + "/b/c"));
  EXPECT_FALSE(IsDir(dir_ + "/b/c/file"));
  // Walks the same chain again: b and c are already in place, so only the last level is new.
  ASSERT_TRUE(MaybeCreateDirectories(dir_, "b/c/file", false, 0755));
  EXPECT_TRUE(IsDir(dir_ + "/b/c/file"));
  // A missing parent ends the call before the first mkdir, so the parent is not made on the way.
  EXPECT_FALSE(MaybeCreateDirectories(dir_ + "/missing", "x", false, 0755));
  EXPECT_FALSE(IsDir(dir_ + "/missing"));
  EXPECT_TRUE(MaybeCreateDirectories(dir_, "", false, 0755));
  // An empty parent starts at the root.
  ASSERT_TRUE(MaybeCreateDirectories("", dir_.substr(1) + "/x/y", false, 0755));
  EXPECT_TRUE(IsDir(dir_ + "/x/y"));
  // The path is a directory, which cannot be opened for writing, so the write reports false.
  EXPECT_FALSE(WriteDataToFile(dir_ + "/x/y", "z"));

  // substr(1) cuts the leading slash, which the helper puts back.
  MaybeCreateWarningFile(dir_.substr(1));
  const std::string warning = dir_ + "/" + FLAGS_vault_adapter_warning_file;
  EXPECT_EQ(CheckFileExists(warning), std::make_pair(0, true));
  struct stat b = {};
  ASSERT_EQ(stat(warning.c_str(), &b), 0);
  // The umask can clear bits of 0640 but not add any, so the check asks only that no bit beyond
  // them is set.
  EXPECT_EQ(b.st_mode & 0777 & ~0640, 0u);
  ASSERT_TRUE(WriteDataToFile(warning, "keep"));
  MaybeCreateWarningFile(dir_.substr(1));
  EXPECT_EQ(Read(warning), "keep");

  // The second text is the shorter one, so the tail of the first would show if the file were not
  // emptied.
  ASSERT_TRUE(WriteDataToFile(dir_ + "/w", "a long first content"));
  ASSERT_TRUE(WriteDataToFile(dir_ + "/w", "short"));
  EXPECT_EQ(Read(dir_ + "/w"), "short");
  EXPECT_FALSE(WriteDataToFile(dir_ + "/none/w", "x"));
}

TEST(FileErrorsTest, Tables) {
  struct Row {
    int err;
    ErrorProto::Type type;
  } rows[] = {{0, ErrorProto::kNoError},         {EPERM, ErrorProto::kPermissionDenied},
              {EIO, ErrorProto::kPermissionDenied}, {EACCES, ErrorProto::kPermissionDenied},
              {ENOENT, ErrorProto::kNonExistent},  {EEXIST, ErrorProto::kAlreadyExists},
              {ENOSPC, ErrorProto::kOutOfSpace},   {EHOSTDOWN, ErrorProto::kRetry},
              {EHOSTUNREACH, ErrorProto::kRetry},  {ESTALE, ErrorProto::kRetry},
              {EINVAL, ErrorProto::kRetry}};
  // The EINVAL row expects kRetry and so relies on the retry flag being on at this point; the
  // block below turns it off.
  for (const Row& r : rows) EXPECT_EQ(ConvertFileErrnoToOstrelError(r.err), r.type) << r.err;
  {
    gflags::FlagSaver saver;
    FLAGS_vault_adapter_retry_unhandled_errors = false;
    EXPECT_EQ(ConvertFileErrnoToOstrelError(EINVAL), ErrorProto::kInvalid);
    // ESTALE has a case of its own, so it stays kRetry with the flag off.
    EXPECT_EQ(ConvertFileErrnoToOstrelError(ESTALE), ErrorProto::kRetry);
  }
  using S = storage::ErrorProto;
  struct WalkerRow {
    S::Type in;
    ErrorProto::Type out;
  } walker[] = {
      {S::kNoError, ErrorProto::kNoError},          {S::kTransportError, ErrorProto::kTransportError},
      {S::kTimeout, ErrorProto::kTimeout},          {S::kRetry, ErrorProto::kRetry},
      {S::kCancelled, ErrorProto::kNoError},        {S::kNonExistent, ErrorProto::kNonExistent},
      {S::kNotDirectory, ErrorProto::kNotDirectory}, {S::kNameTooLong, ErrorProto::kNameTooLong},
      {S::kPermissionDenied, ErrorProto::kPermissionDenied}, {S::kInvalid, ErrorProto::kInvalid},
      {S::kNotSupported, ErrorProto::kNotSupported}, {S::kBufferTooSmall, ErrorProto::kInvalid},
      {S::kStale, ErrorProto::kInvalid},            {S::kAttrNonExistent, ErrorProto::kNonExistent},
      {S::kAlreadyExists, ErrorProto::kAlreadyExists}, {S::kExpectedError, ErrorProto::kInvalid},
      {S::kClusterMismatchError, ErrorProto::kInvalid},
  };
  for (const WalkerRow& r : walker) {
    EXPECT_EQ(ConvertDirectoryWalkerErrorToOstrelError(r.in), r.out) << r.in;
  }
  EXPECT_EQ(ErrnoToString(ENOENT), "No such file or directory");
  // The C library has a text even for unknown numbers, so the helper's own "Error number" fallback
  // is not used here.
  EXPECT_EQ(ErrnoToString(99999), "Unknown error 99999");
}

// A tmpfs mounted below a temporary directory is a mount of its own. The
// mount lives in a private mount namespace of a child process, so nothing
// outlives the test. Needs root (CI runs as root); skipped otherwise.
TEST_F(FileHelpersTest, TmpfsMountAsRoot) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(MaybeCreateDir(dir_ + "/mnt", 0755));
  const std::string mnt = dir_ + "/mnt";
  // The mounts are made private, down from the root, before the tmpfs is mounted, because a shared
  // mount would pass it on to the outer namespace. Exit codes 2 to 12 each stand for one failed
  // step. Within the tmpfs "v" has the same f_fsid as its base, so it is no mount of its own, and
  // after umount the same holds for "mnt".
  EXPECT_EXIT(
      {
        auto fail = [](int code) { std::_Exit(code); };
        if (unshare(CLONE_NEWNS) != 0) fail(2);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail(3);
        if (mount("tmpfs", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) fail(4);
        if (CheckMount(dir_, "mnt") != std::make_pair(0, true)) fail(5);
        if (!CheckIfMountPointExists(mnt + "/")) fail(6);
        if (!MaybeCreateDirectories(mnt, "v/w/file", true, 0755)) fail(7);
        if (!WriteDataToFile(mnt + "/v/w/file", "data")) fail(8);
        if (Read(mnt + "/v/w/file") != "data") fail(9);
        if (CheckMount(mnt, "v") != std::make_pair(0, false)) fail(10);
        if (umount(mnt.c_str()) != 0) fail(11);
        if (CheckMount(dir_, "mnt") != std::make_pair(0, false)) fail(12);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  // In the parent process mnt is still a plain directory on the file system of its base.
  EXPECT_EQ(CheckMount(dir_, "mnt"), std::make_pair(0, false));
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
