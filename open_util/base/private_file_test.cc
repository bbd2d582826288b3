/*
 * Checks private file writing first in a plain directory, then against entries another user has
 * put at the target path. The second test crosses four kinds of planted entry with sticky and
 * non-sticky directories and with a root or ordinary writer, rebuilding the directory each round.
 * It changes file owners and runs code under other user ids, so it needs root privileges.
 */
#include "open_util/base/private_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "testing/base/run_as.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex {
namespace {

namespace fs = std::filesystem;
using ::tarvex::testing::kOtherUid;
using ::tarvex::testing::kVictimUid;

std::string Read(const std::string& p) {
  std::ifstream f(p);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

TEST(WritePrivateFileTest, NewAndReplacedFilesAreWholeAndPrivate) {
  ::tarvex::testing::ScopedTempDir tmp("private_file");
  const std::string path = tmp.Path("dump.html");
  std::string err;
  ASSERT_TRUE(WritePrivateFile(path, "first, and longer", &err)) << err;
  ASSERT_TRUE(WritePrivateFile(path, "second", &err)) << err;
  EXPECT_EQ(Read(path), "second");
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // One entry in the directory means that neither write left its temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp.path()), fs::directory_iterator()), 1);
  // The parent directory does not exist, so creating the temporary file fails and the reported
  // step is "open".
  EXPECT_FALSE(WritePrivateFile(tmp.Path("missing/dump.html"), "x", &err));
  EXPECT_EQ(err, "open " + tmp.Path("missing/dump.html") + ": No such file or directory");
}

// Another user plants something at the dump's path in a shared log
// directory (sticky or not); the dumping process runs as root or as an
// ordinary user. Nothing is followed, written through or blocked on.
TEST(WritePrivateFileTest, WhatAnotherUserPlantsIsNeverWrittenThrough) {
  ::tarvex::testing::ScopedTempDir tmp("private_file");
  // Lets the other user ids pass through the temporary directory to reach the paths below it.
  ASSERT_EQ(chmod(tmp.path().c_str(), 0755), 0);
  const std::string victim = tmp.Path("victims_file");
  const std::string path = tmp.Path("shared/tool.tracez.42.html");
  struct Plant {
    const char* name;
    std::function<void()> make;
  } plants[] = {
      {"symlink", [&] { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
      {"hard link", [&] { ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); }},
      {"fifo", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
      {"file", [&] { std::ofstream(path) << "theirs"; }},
  };
  // In the sticky directory an ordinary user may rename only over an entry they own. There the
  // writer running as kVictimUid is refused for the symlink, FIFO and file of kOtherUid, but may
  // replace the hard link, whose inode it owns.
  for (mode_t dir_mode : {mode_t{01777}, mode_t{0777}}) {
    for (bool as_root : {true, false}) {
      for (auto& p : plants) {
        SCOPED_TRACE(std::string(p.name) + (as_root ? " as root" : " as a user") +
                     (dir_mode & S_ISVTX ? " in a sticky directory" : ""));
        fs::remove_all(tmp.Path("shared"));
        ASSERT_TRUE(fs::create_directory(tmp.Path("shared")));
        ASSERT_EQ(chmod(tmp.Path("shared").c_str(), dir_mode), 0);
        { std::ofstream(victim) << "keep"; }
        ASSERT_EQ(chown(victim.c_str(), kVictimUid, kVictimUid), 0);
        p.make();
        // A hard link shares its inode with the victim's file, so changing its owner would give
        // that file away too.
        if (std::string(p.name) != "hard link") {
          // Changes the owner of the symlink itself; chown would follow it to the victim's file.
          ASSERT_EQ(lchown(path.c_str(), kOtherUid, kOtherUid), 0);
        }
        auto dump = [&]() -> std::string {
          std::string err;
          // Replaced, or refused where the sticky bit keeps their entry.
          if (!WritePrivateFile(path, "dump", &err) && err.find("rename") == std::string::npos) return err;
          return "";
        };
        EXPECT_EQ(as_root ? dump() : ::tarvex::testing::RunAsUser(kVictimUid, dump, std::chrono::seconds(10)), "");
        EXPECT_EQ(Read(victim), "keep");
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        // Picks out the entry that was really replaced: a planted symlink or FIFO is not a regular
        // file, a planted file still belongs to kOtherUid, and a planted hard link has a link
        // count of 2.
        if (S_ISREG(st.st_mode) && st.st_uid != kOtherUid && st.st_nlink == 1) {
          EXPECT_EQ(Read(path), "dump");
          EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        // The owner is unchanged, so the rename was refused and the contents must be as planted.
        if (std::string(p.name) == "file" && st.st_uid == kOtherUid) {
          EXPECT_EQ(Read(path), "theirs");
        }
        // Temporary names are the target plus a dot and a suffix, so they contain ".html."; the
        // target itself ends in ".html" and does not match.
        for (auto& e : fs::directory_iterator(tmp.Path("shared")))
          EXPECT_EQ(e.path().string().find(".html."), std::string::npos) << "left behind: " << e.path();
      }
    }
  }
}

}  // namespace
}  // namespace tarvex
