/*
 * Drives FileWatcher against real directories and files, and the polling wait against a real file.
 * The watchers share one event driver with one worker, so their events are handled one after
 * another; the tests lean on that to batch events and to prove that a silent watcher had its turn.
 * Callbacks append to a Recorder on the worker while the test thread waits for a number of calls,
 * and a log sink captures the messages. Recorders are declared before the watchers that call them,
 * so they outlive them.
 */
#include "util/net/file_watcher.h"

#include <fcntl.h>
#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <utility>

#include "testing/base/scoped_temp_dir.h"

DECLARE_int32(sleep_for_file_to_exist_secs);

namespace tarvex::net {
namespace {

using thread::EventDriver;

// One driver for the whole binary, never destroyed.
EventDriver::Ptr Driver() {
  // One worker is part of the tests' logic: with more, events of different watchers could be
  // handled side by side and the order the tests count on would be lost.
  static auto* ed = new EventDriver::Ptr(std::make_shared<EventDriver>(1, "file_watcher_test"));
  return *ed;
}

// Collects what is logged while it lives. Messages may come from the driver's worker as well as
// the test thread, hence the mutex.
class LogLines : public google::LogSink {
 public:
  LogLines() { google::AddLogSink(this); }
  ~LogLines() override { google::RemoveLogSink(this); }
  void send(google::LogSeverity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    std::lock_guard<std::mutex> l(mu_);
    text_.append(message, len).append("\n");
  }
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }
  int Count(const std::string& needle) {
    const std::string t = text();
    int n = 0;
    for (size_t p = t.find(needle); p != std::string::npos; p = t.find(needle, p + 1)) ++n;
    return n;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

// Calls seen by the callbacks: (tag, file name, mask).
struct Seen {
  std::string tag;
  std::string name;
  uint32_t mask;
};

class Recorder {
 public:
  // The returned callback keeps a raw pointer to this Recorder, so a watcher that holds it must be
  // destroyed first.
  FileWatcher::WatchCallback Callback(const std::string& tag) {
    return [this, tag](const std::string& name, uint32_t mask) {
      std::lock_guard<std::mutex> l(mu_);
      seen_.push_back({tag, name, mask});
      cv_.notify_all();
    };
  }
  // Waits until n calls were seen; false after 10 s.
  bool WaitFor(size_t n) {
    std::unique_lock<std::mutex> l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(10), [&] { return seen_.size() >= n; });
  }
  std::vector<Seen> seen() {
    std::lock_guard<std::mutex> l(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Seen> seen_;
};

class TempDir {
 public:
  TempDir() : dir_("file_watcher_test"), path_(dir_.path()) {}
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  ::tarvex::testing::ScopedTempDir dir_;
  // Declared after dir_, since members are initialised in declaration order and this one is read
  // from it.
  std::string path_;
};

// What inotify reports depends on the arguments: a new file gives a create and, for non-empty
// text, a modify; empty text gives the create alone. O_APPEND takes the place of O_TRUNC, so the
// old content stays and the write is the one change. A failed ASSERT leaves only this helper, not
// the calling test.
void WriteText(const std::string& path, const std::string& text, int flags = O_TRUNC) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0600);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
}

constexpr int kCertMask = IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE;

TEST(FileWatcher, ReportsCreateModifyRenameOverAndDeleteOfWatchedNameOnly) {
  TempDir dir;
  Recorder rec;
  LogLines log;
  FileWatcher watcher(Driver(), dir.path(), {"server.key"}, kCertMask, rec.Callback("a"));

  // Events on other names come first in the queue; none may be reported.
  WriteText(dir.File("other.key"), "x");
  WriteText(dir.File("server.key"), "k1");  // create, then modify
  // Waiting before the append matters: inotify merges an event with an identical unread one just
  // before it, so two modifies in a row could arrive as one.
  ASSERT_TRUE(rec.WaitFor(2));
  WriteText(dir.File("server.key"), "more", O_APPEND);  // modify
  ASSERT_TRUE(rec.WaitFor(3));
  WriteText(dir.File("server.key.tmp"), "k2");
  // The rename adds one event: leaving the temporary name is not in kCertMask, and that name is
  // not watched.
  ASSERT_EQ(rename(dir.File("server.key.tmp").c_str(), dir.File("server.key").c_str()), 0);
  ASSERT_TRUE(rec.WaitFor(4));
  ASSERT_EQ(unlink(dir.File("server.key").c_str()), 0);
  ASSERT_TRUE(rec.WaitFor(5));

  const std::vector<Seen> seen = rec.seen();
  ASSERT_EQ(seen.size(), 5u);
  const uint32_t want[] = {IN_CREATE, IN_MODIFY, IN_MODIFY, IN_MOVED_TO, IN_DELETE};
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].name, "server.key") << i;
    EXPECT_EQ(seen[i].mask, want[i]) << i;
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("Starting inotify on directory " + dir.path()), std::string::npos);
  // Two blanks, as the mask text already ends with one.
  EXPECT_NE(text.find("Event IN_MOVED_TO  found on file 'server.key'."), std::string::npos);
  EXPECT_EQ(text.find("other.key"), std::string::npos);
  EXPECT_EQ(text.find("server.key.tmp"), std::string::npos);
}

TEST(FileWatcher, EventsOfOneReadReachEveryCallbackInOrder) {
  TempDir dir;
  Recorder rec;
  LogLines log;
  FileWatcher watcher(Driver(), dir.path(), {"a.pem", "b.pem"}, IN_CREATE, rec.Callback("first"));
  watcher.AddWatchCallback(rec.Callback("second"));
  EXPECT_EQ(log.Count("Number of callbacks sharing the watcher: 2"), 1);
  EXPECT_EQ(log.Count("Starting inotify on directory"), 1);

  // Hold the driver's only worker so both creations are read at once.
  std::mutex mu;
  std::condition_variable cv;
  bool blocked = false, release = false;
  // The task parks the worker on cv, which gives mu up while it waits. The blocked flag tells the
  // test that the worker is really held before the files are written.
  Driver()->Add([&] {
    std::unique_lock<std::mutex> l(mu);
    blocked = true;
    cv.notify_all();
    cv.wait(l, [&] { return release; });
  });
  {
    std::unique_lock<std::mutex> l(mu);
    cv.wait(l, [&] { return blocked; });
  }
  WriteText(dir.File("a.pem"), "a");
  WriteText(dir.File("b.pem"), "b");
  {
    std::lock_guard<std::mutex> l(mu);
    release = true;
    cv.notify_all();
  }
  // Two files for two callbacks make four calls. They can run only after the parked task has
  // returned, so mu and cv are out of use when the test ends.
  ASSERT_TRUE(rec.WaitFor(4));
  const std::vector<Seen> seen = rec.seen();
  ASSERT_EQ(seen.size(), 4u);
  const std::pair<const char*, const char*> want[] = {
      {"first", "a.pem"}, {"second", "a.pem"}, {"first", "b.pem"}, {"second", "b.pem"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].tag, want[i].first) << i;
    EXPECT_EQ(seen[i].name, want[i].second) << i;
    EXPECT_EQ(seen[i].mask, static_cast<uint32_t>(IN_CREATE)) << i;
  }
}

// Registering a callback takes the watcher's lock, so this would hang if callbacks ran with it
// held. The create gives one call, as its calls were fixed before late was registered; the delete
// gives two, three in all.
TEST(FileWatcher, CallbackMayAddAnotherCallback) {
  TempDir dir;
  Recorder rec;
  std::unique_ptr<FileWatcher> watcher;
  bool added = false;
  auto first = rec.Callback("first");
  watcher = std::make_unique<FileWatcher>(
      Driver(), dir.path(), std::unordered_set<std::string>{"f"}, IN_CREATE | IN_DELETE,
      [&](const std::string& name, uint32_t mask) {
        first(name, mask);
        if (!added) {
          added = true;
          watcher->AddWatchCallback(rec.Callback("late"));
        }
      });
  WriteText(dir.File("f"), "");
  // The count reaches 1 before the callback has added late, but the one worker reads the delete
  // only after that callback has returned.
  ASSERT_TRUE(rec.WaitFor(1));
  ASSERT_EQ(unlink(dir.File("f").c_str()), 0);
  ASSERT_TRUE(rec.WaitFor(3));
  const std::vector<Seen> seen = rec.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1].tag, "first");
  EXPECT_EQ(seen[2].tag, "late");
  EXPECT_EQ(seen[2].mask, static_cast<uint32_t>(IN_DELETE));
  // The callback refers to added and first, which are declared after watcher and would otherwise
  // be destroyed before it.
  watcher.reset();
}

// That nothing happens cannot be waited for, so a second recorder on a later event marks the
// moment to look.
TEST(FileWatcher, MissingDirectoryStaysSilentAfterItAppears) {
  TempDir dir;
  Recorder rec, barrier;
  LogLines log;
  const std::string late = dir.File("later");
  FileWatcher silent(Driver(), late, {"f"}, kCertMask, rec.Callback("silent"));
  EXPECT_EQ(log.Count("Directory " + late + " not found."), 1);

  ASSERT_EQ(mkdir(late.c_str(), 0700), 0);
  WriteText(late + "/f", "x");
  // A watcher on the parent on the same single worker reports after the file
  // was written; the silent one has had its chance by then.
  FileWatcher parent(Driver(), dir.path(), {"mark"}, IN_CREATE, barrier.Callback("mark"));
  WriteText(dir.File("mark"), "");
  ASSERT_TRUE(barrier.WaitFor(1));
  EXPECT_TRUE(rec.seen().empty());
}

TEST(FileWatcher, DestroyedWatcherReportsNothing) {
  TempDir dir;
  Recorder rec, barrier;
  LogLines log;
  auto watcher = std::make_unique<FileWatcher>(Driver(), dir.path(),
                                               std::unordered_set<std::string>{"f"}, IN_CREATE,
                                               rec.Callback("gone"));
  watcher.reset();
  EXPECT_EQ(log.Count("Stopping inotify on directory " + dir.path()), 1);
  FileWatcher other(Driver(), dir.path(), {"f"}, IN_CREATE, barrier.Callback("live"));
  WriteText(dir.File("f"), "");
  // The live watcher saw the same creation, so the event did occur and the worker has handled it.
  ASSERT_TRUE(barrier.WaitFor(1));
  EXPECT_TRUE(rec.seen().empty());
}

TEST(FileWatcher, EmptyCallbackIsFatal) {
  // The threadsafe style runs the test again in a fresh process instead of only forking one that
  // may already have a driver thread.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  EXPECT_DEATH(FileWatcher(Driver(), dir.path(), {"f"}, IN_CREATE, nullptr), "Check failed: fn ");
}

TEST(InotifyEventToString, Masks) {
  const std::pair<int, const char*> cases[] = {
      {0, ""},
      {0x10000000, ""},  // no named bit
      {IN_CREATE | IN_ISDIR, "IN_CREATE IN_ISDIR "},
      {IN_MODIFY | IN_MOVED_TO | IN_CREATE | IN_DELETE, "IN_CREATE IN_DELETE IN_MODIFY IN_MOVED_TO "},
      {IN_CLOSE_WRITE | IN_CLOSE_NOWRITE | IN_ACCESS | IN_ATTRIB,
       "IN_ACCESS IN_ATTRIB IN_CLOSE_NOWRITE IN_CLOSE_WRITE "},
      {IN_Q_OVERFLOW | IN_UNMOUNT | IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_MOVED_FROM |
           IN_OPEN,
       "IN_DELETE_SELF IN_IGNORED IN_MOVE_SELF IN_MOVED_FROM IN_OPEN IN_Q_OVERFLOW IN_UNMOUNT "},
  };
  // The names come in table order, not in the order of the expression: IN_MODIFY is written first
  // in one case and stands third in its result.
  for (const auto& [mask, text] : cases) EXPECT_EQ(InotifyEventToString(mask), text) << mask;
}

TEST(WaitForFileToExist, ReturnsOnceTheFileExistsAndPassesTheCheck) {
  TempDir dir;
  const std::string path = dir.File("cfg");
  WriteText(path, "ready");
  {
    LogLines log;
    FileWatcher::WaitForFileToExist(path, Driver(), nullptr);
    EXPECT_EQ(log.Count("[WaitForFileToExist] Will WAIT until the desired file is present at: " +
                        path),
              1);
    EXPECT_EQ(log.Count("WAIT over. No callback to perform any sanity checks over file contents"),
              1);
  }

  FLAGS_sleep_for_file_to_exist_secs = 0;
  LogLines log;
  int calls = 0;
  std::string content;
  FileWatcher::WaitForFileToExist(path, Driver(), [&](const ZeroCopyBuffer::Ptr& buf) {
    // Each round reads the file afresh; the check refuses twice and accepts the third time, hence
    // two failures and one pass in the log.
    content = buf->ToString();
    return ++calls == 3;
  });
  // Put back to the flag's default for tests that run later in this process.
  FLAGS_sleep_for_file_to_exist_secs = 5;
  EXPECT_EQ(calls, 3);
  EXPECT_EQ(content, "ready");
  EXPECT_EQ(log.Count("WAIT continues. File FAILED sanity check: " + path), 2);
  EXPECT_EQ(log.Count("WAIT over. File passing sanity check: " + path), 1);
}

}  // namespace
}  // namespace tarvex::net
