#include "quelby/cli/terminal/history.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <optional>

#include "testing/base/run_as.h"
#include "testing/base/scoped_temp_dir.h"

namespace quelby::cli::terminal {
namespace {

namespace fs = std::filesystem;

class HistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmp_dir_ = std::make_unique<::tarvex::testing::ScopedTempDir>("hist");
    root_ = tmp_dir_->path();
    base_ = root_ + "/quelby";
    tmp_ = root_ + "/tmp";
    fs::create_directory(tmp_);
    const char* old = getenv("TMPDIR");
    old_tmpdir_ = old ? std::optional<std::string>(old) : std::nullopt;
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  void TearDown() override {
    if (old_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    tmp_dir_.reset();
  }
  static std::string Read(const std::string& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::unique_ptr<::tarvex::testing::ScopedTempDir> tmp_dir_;
  std::string root_, base_, tmp_;
  std::optional<std::string> old_tmpdir_;
};

TEST_F(HistoryTest, FallbackWithoutBaseDirectory) {
  History h = NewHistory("admin", "LOCAL", base_);
  EXPECT_EQ(h.hist_file, tmp_ + "/.tarvex_history");
  h.AddHistory("  cluster status  ");
  h.AddHistory("   ");
  ShutdownHistory(h);
  EXPECT_EQ(Read(h.hist_file), "cluster status\n");
  struct stat st;
  ASSERT_EQ(stat(h.hist_file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
}

TEST_F(HistoryTest, UserDirectoryCreatedPrivateAndReloaded) {
  fs::create_directory(base_);
  History h = NewHistory("ops", "LOCAL", base_);
  EXPECT_EQ(h.hist_file, base_ + "/ops@LOCAL/.tarvex_history");
  struct stat st;
  ASSERT_EQ(stat((base_ + "/ops@LOCAL").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  h.AddHistory("a");
  h.AddHistory("b");
  ShutdownHistory(h);
  {
    std::ofstream f(h.hist_file, std::ios::app);
    f << "\nc\r\nd";  // an empty line, a CRLF line, a last line without LF
  }
  History again = NewHistory("ops", "LOCAL", base_);
  EXPECT_EQ(again.lines, (std::vector<std::string>{"a", "b", "", "c", "d"}));
  EXPECT_EQ(again.index, 4);
}

TEST_F(HistoryTest, NamesThatLeaveTheDirectoryGetNoFile) {
  fs::create_directory(base_);
  for (auto [user, domain] : std::vector<std::pair<std::string, std::string>>{
           {"../x", "LOCAL"}, {"a/b", "LOCAL"}, {"admin", ".."}, {"..", "."}, {"", "LOCAL"}}) {
    History h = NewHistory(user, domain, base_);
    EXPECT_EQ(h.hist_file, "") << user << "@" << domain;
    h.AddHistory("x");
    ShutdownHistory(h);
  }
  EXPECT_TRUE(fs::is_empty(base_));
  EXPECT_FALSE(fs::exists(root_ + "/x"));
}

TEST_F(HistoryTest, PlantedSymlinksAreNotFollowed) {
  std::string target = root_ + "/victim";
  { std::ofstream(target) << "keep\n"; }
  fs::create_symlink(target, tmp_ + "/.tarvex_history");
  History h = NewHistory("admin", "LOCAL", base_);
  EXPECT_TRUE(h.lines.empty());
  h.AddHistory("overwrite?");
  ShutdownHistory(h);
  EXPECT_EQ(Read(target), "keep\n");
  // The save put a private file of its own in the link's place.
  EXPECT_FALSE(fs::is_symlink(h.hist_file));
  EXPECT_EQ(Read(h.hist_file), "overwrite?\n");
  // A user directory that is a link is not used either.
  fs::create_directory(base_);
  fs::create_directory(root_ + "/elsewhere");
  fs::create_directory_symlink(root_ + "/elsewhere", base_ + "/admin@LOCAL");
  History h2 = NewHistory("admin", "LOCAL", base_);
  EXPECT_EQ(h2.hist_file, "");
}

TEST_F(HistoryTest, SaveReplacesTheFileWhole) {
  History h = NewHistory("admin", "LOCAL", base_);
  h.AddHistory("first");
  ShutdownHistory(h);
  // A reader of the old file keeps seeing it whole while the new one is
  // written: the save makes a new file and renames it over the old.
  int old_fd = open(h.hist_file.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  h.AddHistory("second");
  ShutdownHistory(h);
  char buf[64] = {0};
  EXPECT_EQ(read(old_fd, buf, sizeof buf - 1), 6);
  EXPECT_STREQ(buf, "first\n");
  close(old_fd);
  EXPECT_EQ(Read(h.hist_file), "first\nsecond\n");
  // Nothing is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()), 1);
  // A directory that is gone: the save fails quietly and leaves no file.
  History lost = h;
  lost.hist_file = root_ + "/gone/.tarvex_history";
  ShutdownHistory(lost);
  EXPECT_FALSE(fs::exists(root_ + "/gone"));
}

TEST_F(HistoryTest, LimitAndWalking) {
  History h;
  for (int i = 0; i < 6000; ++i) h.lines.push_back(std::to_string(i));
  h.AddHistory("new");
  ASSERT_EQ(h.lines.size(), 5000u);
  EXPECT_EQ(h.lines.front(), "1001");
  EXPECT_EQ(h.lines.back(), "new");

  History w;
  for (auto s : {"a", "b", "c"}) w.AddHistory(s);
  std::vector<std::string> got;
  for (int i = 0; i < 4; ++i) got.push_back(w.GetPrev());
  for (int i = 0; i < 5; ++i) got.push_back(w.GetNext());
  for (int i = 0; i < 2; ++i) got.push_back(w.GetPrev());
  EXPECT_EQ(got, (std::vector<std::string>{"c", "b", "a", "a", "a", "b", "c", "", "", "", "c"}));
  EXPECT_EQ(w.GetSuggestions("b"), (std::vector<std::string>{"b"}));
}

TEST_F(HistoryTest, OneShotAppendsWithoutReadingOrRewriting) {
  const std::string file = tmp_ + "/.tarvex_history";
  { std::ofstream(file) << "older\n"; }
  ::chmod(file.c_str(), 0600);
  History once = NewAppendOnlyHistory("admin", "LOCAL", base_);
  EXPECT_EQ(once.hist_file, file);
  EXPECT_TRUE(once.lines.empty());  // nothing read
  // A shell of the same user saves meanwhile: the one-shot line joins it.
  History shell = NewHistory("admin", "LOCAL", base_);
  shell.AddHistory("from the shell");
  ShutdownHistory(shell);
  once.AddHistory("cluster status");
  ShutdownHistory(once);
  EXPECT_EQ(Read(file), "older\nfrom the shell\ncluster status\n");
  // Missing: created private.
  fs::remove(file);
  History fresh = NewAppendOnlyHistory("admin", "LOCAL", base_);
  fresh.AddHistory("user list");
  ShutdownHistory(fresh);
  struct stat st;
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600);
  EXPECT_EQ(Read(file), "user list\n");
}

// A session that added nothing leaves the file as it is; a missing file is
// made, empty.
TEST_F(HistoryTest, NothingAddedNothingWritten) {
  const std::string file = tmp_ + "/.tarvex_history";
  ShutdownHistory(NewAppendOnlyHistory("admin", "LOCAL", base_));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(Read(file), "");
  { std::ofstream(file) << "older\n"; }
  ::chmod(file.c_str(), 0600);
  struct stat before;
  ASSERT_EQ(stat(file.c_str(), &before), 0);
  History shell = NewHistory("admin", "LOCAL", base_);
  shell.AddHistory("   ");
  ShutdownHistory(shell);
  struct stat after;
  ASSERT_EQ(stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);  // not replaced by a rename
  EXPECT_EQ(Read(file), "older\n");
}

TEST_F(HistoryTest, OnlyTheNewestPartOfAHugeFileIsRead) {
  const std::string file = tmp_ + "/.tarvex_history";
  {
    std::ofstream f(file);
    const std::string line(999, 'x');
    for (int i = 0; i < 9000; ++i) f << line << "\n";  // about 9 MB
    f << "newest\n";
  }
  ::chmod(file.c_str(), 0600);
  History h = NewHistory("admin", "LOCAL", base_);
  ASSERT_FALSE(h.lines.empty());
  EXPECT_LT(h.lines.size(), 9000u);
  EXPECT_EQ(h.lines.front(), std::string(999, 'x'));  // whole lines only
  EXPECT_EQ(h.lines.back(), "newest");
}

// A line too long to be read back is skipped: the newer entries after it
// are loaded, and a session that adds one keeps them in the file.
TEST_F(HistoryTest, AnOverLongLineHidesNoNewerEntry) {
  const std::string file = tmp_ + "/.tarvex_history";
  const std::string longest(65534, 'y');  // with its "\r", the longest line read
  { std::ofstream(file) << "older\n" << std::string(65536, 'x') << "\n" << longest << "\r\nnewest"; }
  ::chmod(file.c_str(), 0600);
  History h = NewHistory("admin", "LOCAL", base_);
  EXPECT_EQ(h.lines, (std::vector<std::string>{"older", longest, "newest"}));
  EXPECT_EQ(h.GetPrev(), "newest");
  h.AddHistory("cluster status");
  ShutdownHistory(h);
  EXPECT_EQ(Read(file), "older\n" + longest + "\nnewest\ncluster status\n");
}

// Another user plants something at the shared fallback path (a sticky
// directory like /tmp); the victim, an ordinary user, runs a shell session
// and a one-shot command. Nothing hangs, nothing planted is loaded, followed
// or written, and the victim starts with an empty history.
TEST_F(HistoryTest, WhatAnotherUserPlantsAtTheSharedPathIsLeftAlone) {
  using ::tarvex::testing::kOtherUid;
  using ::tarvex::testing::kVictimUid;
  ASSERT_EQ(::chmod(root_.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(tmp_.c_str(), 01777), 0);
  const std::string file = tmp_ + "/.tarvex_history";
  const std::string target = root_ + "/victims_file";
  struct Case {
    const char* name;
    std::function<void()> plant;
    std::function<std::string()> after;  // empty when the path is as it should be after the runs
  } cases[] = {
      {"fifo",
       [&] {
         ASSERT_EQ(::mkfifo(file.c_str(), 0666), 0);
         ASSERT_EQ(::lchown(file.c_str(), kOtherUid, kOtherUid), 0);
       },
       [&] {
         struct stat st;
         return ::lstat(file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode) ? "" : "the FIFO is gone";
       }},
      {"file of another user",
       [&] {
         { std::ofstream(file) << "cluster destroy id=1\n"; }
         ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
         ASSERT_EQ(::chown(file.c_str(), kOtherUid, kOtherUid), 0);
       },
       [&] { return Read(file) == "cluster destroy id=1\n" ? "" : "the file now holds: " + Read(file); }},
      {"symlink to the victim's file",
       [&] {
         { std::ofstream(target) << "keep\n"; }
         ASSERT_EQ(::chown(target.c_str(), kVictimUid, kVictimUid), 0);
         ASSERT_EQ(::symlink(target.c_str(), file.c_str()), 0);
         ASSERT_EQ(::lchown(file.c_str(), kOtherUid, kOtherUid), 0);
       },
       [&] {
         if (!fs::is_symlink(file)) return std::string("the link is gone");
         return Read(target) == "keep\n" ? std::string() : "the target now holds: " + Read(target);
       }},
      {"victim's own file that others may write",
       [&] {
         { std::ofstream(file) << "planted by a group member\n"; }
         ASSERT_EQ(::chown(file.c_str(), kVictimUid, kVictimUid), 0);
         ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
       },
       // Not loaded; the victim's own save puts a private file in its place.
       [&] {
         struct stat st;
         if (::stat(file.c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) return std::string("not private");
         return Read(file) == "user list\ncluster status\n" ? std::string() : "the file now holds: " + Read(file);
       }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(file);
    fs::remove(target);
    c.plant();
    std::string failure = ::tarvex::testing::RunAsUser(kVictimUid, [&]() -> std::string {
      History shell = NewHistory("admin", "LOCAL", base_);
      if (!shell.lines.empty()) return "loaded: " + shell.lines[0];
      shell.AddHistory("user list");
      ShutdownHistory(shell);
      History once = NewAppendOnlyHistory("admin", "LOCAL", base_);
      once.AddHistory("cluster status");
      ShutdownHistory(once);
      return "";
    }, std::chrono::seconds(10));
    EXPECT_EQ(failure, "");
    EXPECT_EQ(c.after(), "");
    for (auto& e : fs::directory_iterator(tmp_))
      EXPECT_EQ(e.path().filename().string().rfind(".tarvex_history.", 0), std::string::npos) << e.path();
  }
}

}  // namespace
}  // namespace quelby::cli::terminal
