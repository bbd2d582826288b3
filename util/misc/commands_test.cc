#include "util/misc/commands.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "testing/base/log_capture.h"

namespace tarvex::util::misc {
namespace {

// Every tool is a recording script: it appends its name and arguments to a
// log, prints <name>.out and <name>.err and exits with <name>.rc. The fake
// sudo records itself and runs the rest of its arguments.
class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("commands_test");
    dir_ = tmp_dir_->path();
    saver_ = std::make_unique<gflags::FlagSaver>();
    FLAGS_util_misc_sudo_command = Tool("sudo", "exec \"$@\"\n");
    for (auto* flag : {&FLAGS_util_misc_chmod_command, &FLAGS_util_misc_chown_command,
                       &FLAGS_util_misc_mount_command, &FLAGS_util_misc_umount_command,
                       &FLAGS_util_misc_timeout_command, &FLAGS_util_misc_nproc_command,
                       &FLAGS_util_misc_findmnt_command, &FLAGS_util_misc_readlink_command,
                       &FLAGS_util_misc_lvchange_command, &FLAGS_util_misc_chattr_command}) {
      *flag = Tool(flag->substr(flag->rfind('/') + 1), "");
    }
    FLAGS_util_misc_stat_command = "/usr/bin/stat";
    FLAGS_util_misc_cp_command = "/bin/cp";
  }
  void TearDown() override {
    saver_.reset();
    tmp_dir_.reset();
  }

  std::string Tool(const std::string& name, const std::string& tail) {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path) << "#!/bin/bash\n"
                        << "{ echo -n " << name << "; printf ' [%s]' \"$@\"; echo; } >> " << dir_
                        << "/calls\n"
                        << tail << "d=" << dir_ << "/" << name << "\n"
                        << "[ -f $d.out ] && cat $d.out\n"
                        << "[ -f $d.err ] && cat $d.err >&2\n"
                        << "exit $(cat $d.rc 2>/dev/null || echo 0)\n";
    chmod(path.c_str(), 0755);
    return path;
  }
  void Script(const std::string& name, const std::string& out, int rc = 0,
              const std::string& err = "") {
    std::ofstream(dir_ + "/" + name + ".out") << out;
    std::ofstream(dir_ + "/" + name + ".err") << err;
    std::ofstream(dir_ + "/" + name + ".rc") << rc;
  }
  std::vector<std::string> Calls() {
    std::ifstream in(dir_ + "/calls");
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) {
      // Tools are recorded by name.
      for (size_t pos; (pos = line.find(dir_ + "/")) != std::string::npos;) {
        line.erase(pos, dir_.size() + 1);
      }
      out.push_back(line);
    }
    std::remove((dir_ + "/calls").c_str());
    return out;
  }

  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string dir_;
  std::unique_ptr<gflags::FlagSaver> saver_;
};

using Lines = std::vector<std::string>;

TEST_F(CommandsTest, ArgumentVectors) {
  struct Case {
    std::function<CommandResult()> run;
    Lines calls;
  } cases[] = {
      {[] { return ChmodCommand({"/a", "/b"}, "755", true); },
       {"sudo [chmod] [755] [/a] [/b] [-R]", "chmod [755] [/a] [/b] [-R]"}},
      {[] { return ChownCommand({"/p q"}, "", "g", false); },
       {"sudo [chown] [:g] [/p q]", "chown [:g] [/p q]"}},
      {[] { return ChownCommand({"/p"}, "u", "", true); },
       {"sudo [chown] [u:] [/p] [-R]", "chown [u:] [/p] [-R]"}},
      {[] { return UmountCommand({"-l", "/mnt/x"}, 0); },
       {"sudo [umount] [-l] [/mnt/x]", "umount [-l] [/mnt/x]"}},
      {[] { return UmountCommand({"/mnt/x"}, 30); },
       {"sudo [timeout] [30] [umount] [/mnt/x]", "timeout [30] [umount] [/mnt/x]"}},
      {[] { return MountCommand({"-t", "nfs", "h:/e", "/m"}, "-E", "", 5); },
       {"sudo [-E] [timeout] [5] [mount] [-t] [nfs] [h:/e] [/m]",
        "-E [timeout] [5] [mount] [-t] [nfs] [h:/e] [/m]"}},
      {[] { return SetImmutableBit("/data"); }, {"sudo [chattr] [+i] [/data]", "chattr [+i] [/data]"}},
      {[] { return ActivateLvmVolume("vg/lv"); }, {"lvchange [-a] [y] [vg/lv]"}},
  };
  for (auto& c : cases) {
    const CommandResult r = c.run();
    EXPECT_EQ(r.first, 0);
    EXPECT_EQ(r.second, "");
    // The fake sudo hands its arguments on, so "-E" of the mount case runs as a program.
    Lines got = Calls();
    if (!got.empty() && got[0].rfind("sudo [-E]", 0) == 0) got.resize(1), c.calls.resize(1);
    EXPECT_EQ(got, c.calls);
  }
}

TEST_F(CommandsTest, EmptySudoRunsToolDirectly) {
  FLAGS_util_misc_sudo_command = "";
  testing::LogCapture logs;
  EXPECT_EQ(ChmodCommand({"/a"}, "600", false).first, 0);
  EXPECT_EQ(Calls(), Lines({"chmod [600] [/a]"}));
  EXPECT_NE(logs.text().find("Running chmod command: " + dir_ + "/chmod 600 /a"),
            std::string::npos);
}

TEST_F(CommandsTest, ExitStatusesAsSignedBytes) {
  for (auto [rc, status] : {std::pair{1, 1}, {137, -119}, {255, -1}, {124, 124}}) {
    Script("chmod", "", rc, "denied\n");
    const CommandResult r = ChmodCommand({"/a"}, "600", false);
    EXPECT_EQ(r.first, status);
    EXPECT_EQ(r.second, "denied\n");
  }
}

TEST_F(CommandsTest, MountHidesSecretLeadingArgument) {
  FLAGS_util_misc_sudo_command = Tool("sudo", "shift\nexec \"$@\"\n");
  Script("mount", "", 32, "mount failed\n");
  testing::LogCapture logs;
  const CommandResult r = MountCommand({"-o", "ro", "/dev/x", "/m"}, "", "pw=hunter2", 0);
  EXPECT_EQ(r.first, 32);
  EXPECT_EQ(r.second, "mount failed\n");
  EXPECT_EQ(Calls(), Lines({"sudo [pw=hunter2] [mount] [-o] [ro] [/dev/x] [/m]",
                            "mount [-o] [ro] [/dev/x] [/m]"}));
  const std::string shown = FLAGS_util_misc_sudo_command + " <password hidden> " +
                            FLAGS_util_misc_mount_command + " -o ro /dev/x /m";
  const std::string text = logs.text();
  EXPECT_NE(text.find("Running mount command: " + shown), std::string::npos) << text;
  EXPECT_NE(text.find("Failed command: " + shown + " status: 32 stderr: mount failed"),
            std::string::npos);
  EXPECT_EQ(text.find("hunter2"), std::string::npos);
}

TEST_F(CommandsTest, Nproc) {
  int32_t n = 0;
  Script("nproc", "8\n");
  EXPECT_EQ(NprocCommand(&n), CommandResult(0, ""));
  EXPECT_EQ(n, 8);
  EXPECT_EQ(Calls(), Lines({"nproc [--all]"}));
  Script("nproc", "eight\n");
  EXPECT_EQ(NprocCommand(&n), CommandResult(1, "Not able to convert string eight to integer."));
  Script("nproc", "", 2, "boom");
  EXPECT_EQ(NprocCommand(&n), CommandResult(2, "boom"));
}

TEST_F(CommandsTest, LvchangeNotConfigured) {
  FLAGS_util_misc_lvchange_command = "";
  testing::LogCapture logs;
  EXPECT_EQ(ActivateLvmVolume("vg/lv"), CommandResult(-1, "lvchange may not be installed"));
  EXPECT_TRUE(Calls().empty());
  EXPECT_NE(logs.text().find("Failed command: -a y vg/lv status -1 stderr: lvchange may not be installed"),
            std::string::npos)
      << logs.text();
}

TEST_F(CommandsTest, FileSystemOperations) {
  const std::string d = dir_ + "/d";
  EXPECT_EQ(CreateDirectory(d), CommandResult(0, ""));
  EXPECT_EQ(CreateDirectory(d), CommandResult(0, ""));
  auto missing_parent = CreateDirectory(dir_ + "/no/such");
  EXPECT_EQ(missing_parent.first, -1);
  EXPECT_EQ(missing_parent.second.rfind("Create directory failed for " + dir_ + "/no/such. Error: ", 0), 0u);
  EXPECT_EQ(CreateDirectories(dir_ + "/x/y/z"), CommandResult(0, ""));
  auto not_empty = RemovePath(dir_ + "/x");
  EXPECT_EQ(not_empty.first, -1);
  EXPECT_EQ(not_empty.second.rfind("Remove path failed for " + dir_ + "/x. Error: ", 0), 0u);
  EXPECT_EQ(RemovePath(dir_ + "/gone"), CommandResult(0, ""));
  EXPECT_EQ(RemovePathAll(dir_ + "/x"), CommandResult(0, ""));

  bool exists = true;
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), (dir_ + "/dangling").c_str()), 0);
  EXPECT_EQ(PathExists(dir_ + "/dangling", &exists), CommandResult(0, ""));
  EXPECT_FALSE(exists);
  EXPECT_EQ(PathExists(d, &exists), CommandResult(0, ""));
  EXPECT_TRUE(exists);

  std::string target;
  EXPECT_FALSE(IsSoftLink(dir_ + "/sudo", &target));
  ASSERT_EQ(symlink("/x", (dir_ + "/link").c_str()), 0);
  EXPECT_TRUE(IsSoftLink(dir_ + "/link", &target));
  EXPECT_EQ(target, "/x");

  std::ofstream(d + "/f") << "data";
  EXPECT_EQ(CopyFile(d + "/f", dir_ + "/g"), CommandResult(0, ""));
  EXPECT_EQ(CopyDirectory(d, dir_ + "/d2"), CommandResult(0, ""));
  struct stat st;
  EXPECT_EQ(::stat((dir_ + "/d2/f").c_str(), &st), 0);
}

TEST_F(CommandsTest, MountTable) {
  const std::string table = dir_ + "/mounts";
  std::ofstream(table) << "/dev/a /mnt/data xfs rw 0 0\n"
                       << "/dev/b /other ext4 ro 0 0\n"
                       << "/dev/c /mnt/data ext4 rw,noatime 0 0\n";
  FLAGS_util_misc_mount_file_path = table;
  FLAGS_util_misc_use_findmnt_command = false;
  Script("readlink", "", 1);
  std::string dev, type, opts;
  EXPECT_EQ(NumTimesMounted("//mnt//data/", &dev, &type, &opts), 2);
  EXPECT_EQ(Calls(), Lines({"readlink [-fn] [/mnt/data/]"}));
  EXPECT_EQ(dev, "/dev/c");
  EXPECT_EQ(type, "ext4");
  EXPECT_EQ(opts, "rw,noatime");
  Script("readlink", "/other", 0);
  EXPECT_TRUE(IsPathMounted("/link-to-other", false));
  Script("readlink", "/nothing", 0);
  EXPECT_FALSE(IsPathMounted("/nothing", false));
  FLAGS_util_misc_mount_file_path = dir_ + "/none";
  EXPECT_EQ(NumTimesMounted("/mnt/data", &dev, &type, &opts), 0);
}

TEST_F(CommandsTest, FindMnt) {
  testing::LogCapture logs;
  Script("findmnt",
         "TARGET SOURCE FSTYPE OPTIONS\n/m /dev/a xfs rw\n/m  /dev/b\text4  ro,noatime\n");
  std::string dev, type, opts;
  EXPECT_TRUE(IsPathMounted("/m", &dev, &type, &opts, true));
  EXPECT_EQ(dev, "/dev/b");
  EXPECT_EQ(type, "ext4");
  EXPECT_EQ(opts, "ro,noatime");
  EXPECT_NE(logs.text().find("Detect unexpected multiple mounts on the same path. some mount "
                             "paths are stale mounts."),
            std::string::npos);
  EXPECT_EQ(Calls(), Lines({"findmnt [/m]"}));
  Script("findmnt", "", 1);
  EXPECT_FALSE(IsPathMounted("/m", false));
}

TEST_F(CommandsTest, ArgumentChecksAreFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(ChmodCommand({"/a"}, "", false), "!permission.empty\\(\\)");
  EXPECT_DEATH(ChownCommand({"/a"}, "", "", false), "!user.empty\\(\\) \\|\\| !group.empty\\(\\)");
}

}  // namespace
}  // namespace tarvex::util::misc
