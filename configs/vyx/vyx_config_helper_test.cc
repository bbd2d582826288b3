/*
 * Builds small packages in a temporary folder and compares what ReadConfigFiles returns with the
 * files put there. The cases cover which names are picked up, the least a package must hold, the
 * refusals, symbolic links and a failing read. Each test starts without a package folder; the
 * first Put or Dir creates it.
 */
#include "configs/vyx/vyx_config_helper.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"

namespace tarvex::configs::vyx {
namespace {

namespace fs = std::filesystem;

class ReadConfigFilesTest : public ::testing::Test {
 protected:
  // Writes text to the path under the package, making its folders.
  void Put(const std::string& rel, const std::string& text) {
    fs::path p = fs::path(pkg_) / rel;
    fs::create_directories(p.parent_path());
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before anything reads it.
    std::ofstream(p) << text;
  }
  void Dir(const std::string& rel) { fs::create_directories(fs::path(pkg_) / rel); }

  ::tarvex::testing::ScopedTempDir tmp_{"vyx_pkg"};
  // Initialized from tmp_, so it must stay declared after it. This only forms the path and creates
  // no folder.
  std::string pkg_ = tmp_.Path("pkg");
};

TEST_F(ReadConfigFilesTest, ReadsOnlyTheKnownFiles) {
  Put("index.json", "{\"i\":1}");
  // A known name in the wrong place: registration.json is looked for in the operating-system
  // folders, not at the top.
  Put("registration.json", "not read");
  Put("KLinux/registration.json", "reg");
  Put("KLinux/protection.json", "prot");
  Put("KLinux/notes.json", "not read");
  Put("KAix/index.json", "aix");
  Put("klinux/index.json", "not an os folder");
  Put("Linux/index.json", "not an os folder");
  // The name matches but it is not a folder, so it is skipped and only KLinux and KAix are counted
  // below.
  Put("KWindows", "a file, not a folder");
  Put("messages/ui/ja-jp.json", "ja");
  Put("messages/ui/fr-fr.json", "not read");
  auto [files, err] = ReadConfigFiles(pkg_);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(files.CommonConfigs, (std::map<std::string, std::string>{{"index.json", "{\"i\":1}"}}));
  // Checked before the lookups, because operator[] would add an empty entry for an absent key.
  ASSERT_EQ(files.OsConfigs.size(), 2u);
  EXPECT_EQ(files.OsConfigs["KLinux"].Configs,
            (std::map<std::string, std::string>{{"protection.json", "prot"}, {"registration.json", "reg"}}));
  EXPECT_EQ(files.OsConfigs["KAix"].Configs, (std::map<std::string, std::string>{{"index.json", "aix"}}));
  EXPECT_EQ(files.UiMessageConfigs, (std::map<std::string, std::string>{{"ja-jp.json", "ja"}}));
}

TEST_F(ReadConfigFilesTest, AnEmptyOsFolderIsEnough) {
  Dir("KLinux");
  auto [files, err] = ReadConfigFiles(pkg_ + "/");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(files.CommonConfigs.empty());
  EXPECT_TRUE(files.UiMessageConfigs.empty());
  ASSERT_EQ(files.OsConfigs.count("KLinux"), 1u);
  EXPECT_TRUE(files.OsConfigs["KLinux"].Configs.empty());
}

TEST_F(ReadConfigFilesTest, Refusals) {
  // Must come before the first Put, which would create the folder.
  EXPECT_EQ(ReadConfigFiles(pkg_).second.Message(), "Given package-path does not exist");
  Put("index.json", "{}");
  EXPECT_EQ(ReadConfigFiles(pkg_ + "/index.json").second.Message(), "Given package-path does not exist");
  // Common files and translations together don't make up for a missing operating-system folder.
  Put("messages/ui/en-us.json", "{}");
  EXPECT_EQ(ReadConfigFiles(pkg_).second.Message(), "Atleast one operating system configuration should be specified.");
}

TEST_F(ReadConfigFilesTest, SymbolicLinksAreFollowed) {
  Put("KWindows/index.json", "win");
  // Not a name the reader looks for, so its text can only arrive through the index.json link.
  Put("elsewhere.json", "linked");
  fs::create_symlink(pkg_ + "/elsewhere.json", pkg_ + "/index.json");
  // A dangling link: recovery.json must be left out without failing the whole read.
  fs::create_symlink(pkg_ + "/missing.json", pkg_ + "/KWindows/recovery.json");
  fs::create_symlink(pkg_ + "/KWindows", pkg_ + "/KAix");
  auto [files, err] = ReadConfigFiles(pkg_);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(files.CommonConfigs["index.json"], "linked");
  EXPECT_EQ(files.OsConfigs["KWindows"].Configs, (std::map<std::string, std::string>{{"index.json", "win"}}));
  EXPECT_EQ(files.OsConfigs["KAix"].Configs, files.OsConfigs["KWindows"].Configs);
}

TEST_F(ReadConfigFilesTest, AnUnreadableFileFailsWithItsCleanPath) {
  Put("index.json", "{}");
  Dir("KLinux");
  // A regular file whose read fails for every user, root included.
  fs::create_symlink("/proc/self/mem", pkg_ + "/KLinux/protection.json");
  // The doubled slash must not show up in the path of the error text.
  auto [files, err] = ReadConfigFiles(pkg_ + "//");
  EXPECT_EQ(err.Message(), "Error when reading " + pkg_ + "/KLinux/protection.json");
  EXPECT_TRUE(files.OsConfigs.empty());
}

}  // namespace
}  // namespace tarvex::configs::vyx
