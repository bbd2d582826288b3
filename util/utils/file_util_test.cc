#include "util/utils/file_util.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "glog/glog_testing.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"
#include "util/utils/exec_util.h"
#include "util/utils/fs.h"

namespace util::utils {
namespace {

class FileUtilTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("fileutil");
    dir_ = tmp_dir_->path();
    saved_ = Tools();
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest([] { return true; });
    std::string err;
    goflag::CommandLine().Set("logtostderr", "true", &err);
    goflag::CommandLine().Set("stderrthreshold", "FATAL", &err);
    // Privileged runs go through a stand-in that runs the command as is.
    Tools().sudo_wrapper = dir_ + "/none";
    Tools().sudo = Write("sudo", "#!/bin/sh\nshift\nexec \"$@\"\n", 0755);
  }
  void TearDown() override {
    Tools() = saved_;
    glog::testing::ResetForTest(glog::testing::Identity());
    glog::testing::SetFlagsParsedForTest(nullptr);
    tmp_dir_.reset();
  }
  std::string Write(const std::string& name, const std::string& body, mode_t mode = 0644) {
    std::string p = dir_ + "/" + name;
    std::ofstream(p) << body;
    chmod(p.c_str(), mode);
    return p;
  }
  std::vector<std::string> Names() {
    auto [names, err] = NewOsFs()->ReadDir(dir_);
    return names;
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  ToolPaths saved_;
};

TEST_F(FileUtilTest, ExistenceTests) {
  std::string f = Write("f", "x");
  std::string sub = dir_ + "/d";
  mkdir(sub.c_str(), 0755);
  symlink(sub.c_str(), (dir_ + "/dlink").c_str());
  symlink((dir_ + "/gone").c_str(), (dir_ + "/dangling").c_str());
  struct Case {
    std::string path;
    bool dir, regular, exists;
  } cases[] = {
      {f, false, true, true},
      {sub, true, false, true},
      {dir_ + "/dlink", true, false, true},
      {dir_ + "/dangling", false, false, false},
      {dir_ + "/missing", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DirExists(c.path), c.dir) << c.path;
    EXPECT_EQ(RegularFileExists(c.path), c.regular) << c.path;
    EXPECT_EQ(FileExists(c.path), c.exists) << c.path;
  }
  EXPECT_TRUE(IsDirEmpty(sub));
  EXPECT_FALSE(IsDirEmpty(dir_));
  EXPECT_FALSE(IsDirEmpty(f));
}

TEST_F(FileUtilTest, FilesListByKeywords) {
  for (const char* n : {"ifcfg-eth0", "ifcfg-eth0.bak", "route-eth0", ".ifcfg-hidden"}) Write(n, "");
  auto [names, err] = GetFilesList(dir_ + "/", {"ifcfg-"}, {".bak"});
  EXPECT_FALSE(err);
  EXPECT_EQ(names, (std::vector<std::string>{".ifcfg-hidden", "ifcfg-eth0"}));
  EXPECT_TRUE(GetFilesList(dir_ + "/", {}, {}).first.empty());
  auto [none, nerr] = GetFilesList(dir_ + "/missing", {"x"}, {});
  EXPECT_EQ(nerr.Message(), "Dir: " + dir_ + "/missing not exist.");
}

TEST_F(FileUtilTest, WriteContentReplacesSafely) {
  std::string target = dir_ + "/ifcfg-eth0";
  ASSERT_FALSE(WriteContentToFile(target, "MTU=9000\n"));
  EXPECT_EQ(ReadFile(target).first, "MTU=9000\n");
  EXPECT_EQ(Names(), (std::vector<std::string>{"ifcfg-eth0", "sudo"})) << "no staging file left";
  // A link planted at the old fixed staging name is not followed.
  std::string victim = Write("victim", "keep");
  symlink(victim.c_str(), (target + ".tmp").c_str());
  ASSERT_FALSE(WriteContentToFile(target, "MTU=1500\n"));
  EXPECT_EQ(ReadFile(victim).first, "keep");
  EXPECT_EQ(ReadFile(target).first, "MTU=1500\n");
  EXPECT_TRUE(WriteContentToFile(dir_ + "/no/such/dir/f", "x"));
}

TEST_F(FileUtilTest, WriteToFileReportsWriteFailure) {
  EXPECT_FALSE(WriteToFile(dir_ + "/plain", "abc"));
  EXPECT_EQ(ReadFile(dir_ + "/plain").first, "abc");
  Error err = WriteToFile("/dev/full", "abc");
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message().find("No space left on device"), std::string::npos);
}

TEST_F(FileUtilTest, PrivilegedMoves) {
  std::string dst = Write("dst", "old", 0600);
  std::string src = Write("src", "new", 0600);
  ASSERT_FALSE(AtomicMoveTempFileToDst(src, dst));
  EXPECT_EQ(ReadFile(dst).first, "new");
  struct stat st;
  stat(dst.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"dst", "src", "sudo"})) << "src kept, no staging file";

  Write("src", "newer", 0600);
  ASSERT_FALSE(MoveTempFileToDst(src, dst));
  EXPECT_EQ(ReadFile(dst).first, "newer");
  EXPECT_EQ(Names(), (std::vector<std::string>{"dst", "sudo"}));

  ASSERT_FALSE(WriteToFileWithRootPermission(dst, "viaroot"));
  EXPECT_EQ(ReadFile(dst).first, "viaroot");
  EXPECT_TRUE(AtomicMoveTempFileToDst(dir_ + "/nosuch", dst));
}

TEST_F(FileUtilTest, ProgressIndicator) {
  std::string data = "0123456789";
  size_t pos = 0;
  auto reader = [&](char* p, size_t n) -> Result<size_t> {
    size_t k = std::min(n, data.size() - pos);
    std::copy(data.begin() + pos, data.begin() + pos + k, p);
    pos += k;
    return {k, Error()};
  };
  char buf[4];
  DownloadProgressIndicator zero(reader, 0, 0);
  zero.Read(buf, 4);
  EXPECT_EQ(zero.PercentageCompleted.load(), 100);
  pos = 0;
  DownloadProgressIndicator small(reader, 5, 0);
  small.Read(buf, 4);
  EXPECT_EQ(small.PercentageCompleted.load(), 80);
  small.Read(buf, 4);
  EXPECT_EQ(small.PercentageCompleted.load(), 100);
  EXPECT_EQ(small.TotalDownloadedBytes.load(), 8);
}

TEST_F(FileUtilTest, JsonSizeAndCreateDir) {
  EXPECT_TRUE(IsJsonSameSize("{ \"a\": 1,\n \"b\": \"x y\" }", "{\"a\":1,\"b\":\"x y\"}"));
  EXPECT_FALSE(IsJsonSameSize("{\"a\":1}", "{\"a\":1,\"b\":0}"));
  CreateDir(dir_ + "/x/y/z");
  EXPECT_TRUE(DirExists(dir_ + "/x/y/z"));
  Write("file", "");
  EXPECT_EXIT(CreateDir(dir_ + "/file/sub"), ::testing::ExitedWithCode(255), "Failed to create dir");
}

}  // namespace
}  // namespace util::utils
