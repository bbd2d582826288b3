#include "util/utils/mount_utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/base/scoped_temp_dir.h"
#include "util/utils/module_utils.h"
#include "util/utils/node_paths.h"
#include "util/utils/testing/recording_runner.h"

namespace util::utils {
namespace {

namespace fs = std::filesystem;

class MountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Paths();
    Paths().root_dir = dir_.path();
    fs::create_directories(dir_.Path("proc"));
    fs::create_directories(dir_.Path("boot"));
    Mounts("/dev/vda1 / ext4 rw 0 0\n/dev/sda2 /boot ext4 rw 0 0\n");
    runner_.Answer({"/bin/readlink", "-f", "/boot"}, "/boot\n");
  }
  void TearDown() override { Paths() = saved_; }
  void Mounts(const std::string& text) { std::ofstream(dir_.Path("proc/mounts")) << text; }
  tarvex::testing::ScopedTempDir dir_{"mount_test"};
  NodePaths saved_;
  testing::RecordingRunner runner_;
};

TEST_F(MountTest, BootMountedOrMountedOnce) {
  EXPECT_FALSE(CheckBootDiskHealth());
  EXPECT_EQ(runner_.CallLines(), std::vector<std::string>{"/bin/readlink -f /boot"});
  // A link resolved by readlink to a mounted directory.
  runner_.Answer({"/bin/readlink", "-f", "/bootlink"}, "/boot");
  EXPECT_TRUE(IsAMountDir("/bootlink"));

  Mounts("/dev/vda1 / ext4 rw 0 0\n");
  runner_.Answer({"/usr/bin/mount", "/boot"}, "", 32);
  EXPECT_EQ(CheckBootDiskHealth().Message(), "Directory /boot not mounted, try to mount failed");
  runner_.Answer({"/usr/bin/mount", "/boot"}, "");
  EXPECT_EQ(CheckBootDiskHealth().Message(), "Directory /boot not mounted");
  fs::remove(dir_.Path("boot"));
  EXPECT_EQ(CheckBootDiskHealth().Message(), "Directory /boot not found");
}

TEST_F(MountTest, Modules) {
  runner_.Answer({"/usr/sbin/modprobe", "-i", "usb-storage"}, "");
  runner_.Answer({"/usr/sbin/modprobe", "", "usb-storage"}, "");
  runner_.Answer({"/usr/sbin/modprobe", "-r", "usb-storage"}, "FATAL: in use", 1);
  EXPECT_FALSE(LoadModuleWithArgs("usb-storage", "-i"));
  EXPECT_FALSE(LoadModuleWithArgs("usb-storage", ""));  // an empty option is still passed
  EXPECT_TRUE(UnloadModule("usb-storage"));
  EXPECT_EQ(LoadModuleWithArgs("", "-i").Message(), "Module name passed is invalid.");
  EXPECT_EQ(runner_.CallLines()[0], "sudo /usr/sbin/modprobe -i usb-storage");
  EXPECT_EQ(runner_.calls()[1].argv, (std::vector<std::string>{"/usr/sbin/modprobe", "", "usb-storage"}));
}

}  // namespace
}  // namespace util::utils
