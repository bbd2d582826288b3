#include "util/utils/fs.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>

#include "testing/base/scoped_temp_dir.h"

namespace util::utils {
namespace {

class FsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    if (GetParam() == "os") {
      tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("fstest");
      root_ = tmp_dir_->path();
      fs_ = NewOsFs();
    } else {
      root_ = "/work";
      fs_ = NewMemMapFs();
      ASSERT_FALSE(fs_->MkdirAll(root_, 0755));
    }
  }
  void TearDown() override {
    if (GetParam() == "os") tmp_dir_.reset();
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string root_;
  std::shared_ptr<FS> fs_;
};

TEST_P(FsTest, FilesAndDirectories) {
  FsHelpers h(fs_);
  std::string d = root_ + "/a/b";
  ASSERT_FALSE(fs_->MkdirAll(d, 0750));
  EXPECT_TRUE(h.DirExists(root_ + "/a").first);
  ASSERT_FALSE(h.WriteFile(d + "/f", "hello", 0640));
  EXPECT_EQ(h.ReadFile(d + "/f").first, "hello");
  auto [fi, err] = fs_->Stat(d + "/f");
  ASSERT_FALSE(err);
  EXPECT_TRUE(fi.IsRegular());
  EXPECT_EQ(fi.size, 5);

  auto [f, oerr] = fs_->OpenFile(d + "/f", O_WRONLY | O_APPEND, 0);
  ASSERT_FALSE(oerr);
  f->Write(" world");
  f->Close();
  EXPECT_EQ(h.ReadFile(d + "/f").first, "hello world");
  EXPECT_TRUE(IsExist(fs_->OpenFile(d + "/f", O_RDWR | O_CREAT | O_EXCL, 0600).second));

  ASSERT_FALSE(fs_->Chmod(d + "/f", 0600));
  EXPECT_EQ(fs_->Stat(d + "/f").first.Perm(), 0600u);
  ASSERT_FALSE(fs_->Rename(d + "/f", root_ + "/a/g"));
  EXPECT_TRUE(IsNotExist(fs_->Stat(d + "/f").second));
  EXPECT_EQ(fs_->ReadDir(root_ + "/a").first, (std::vector<std::string>{"b", "g"}));
  EXPECT_TRUE(fs_->Remove(root_ + "/a"));  // not empty
  ASSERT_FALSE(fs_->RemoveAll(root_ + "/a"));
  EXPECT_FALSE(h.Exists(root_ + "/a").first);
  EXPECT_TRUE(IsNotExist(fs_->Open(root_ + "/nope").second));
  EXPECT_TRUE(IsNotExist(fs_->Create(root_ + "/missing/dir/f").second));

  auto [t, terr] = h.TempFile(root_, "cfgXXXXX");
  ASSERT_FALSE(terr);
  EXPECT_EQ(BaseName(t->Name()).rfind("cfgXXXXX", 0), 0u);
  EXPECT_EQ(fs_->Stat(t->Name()).first.Perm(), 0600u);
}

INSTANTIATE_TEST_SUITE_P(Variants, FsTest, ::testing::Values("os", "mem"));

TEST(PathTest, CleanBaseDir) {
  EXPECT_EQ(CleanPath("/proc/sys//net/./ipv4/"), "/proc/sys/net/ipv4");
  EXPECT_EQ(CleanPath("a/../../b"), "../b");
  EXPECT_EQ(BaseName("/etc/sysconfig/"), "sysconfig");
  EXPECT_EQ(DirName("/etc/hosts"), "/etc");
}

}  // namespace
}  // namespace util::utils
