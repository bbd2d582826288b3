/*
 * Checks the id lookups against what pthreads and getpid report, then feeds the status parser
 * hand-written files through GetFromFile, since the real /proc file cannot be made to hold odd
 * lines. The kernel id test has to run on the main thread, because only there does the thread's id
 * equal the process id.
 */
#include "open_util/thread/thread_id.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "testing/base/descriptor_exhaustion.h"

namespace tarvex::thread {
namespace {

TEST(ThreadIdTest, SelfAndHash) {
  ThreadId a = ThreadId::Self();
  EXPECT_EQ(a, ThreadId::Self());
  EXPECT_EQ(ThreadIdHash()(a), static_cast<size_t>(pthread_self()));
  ThreadId other;
  // Joining first makes the write to other visible here. The calling thread is still alive, so its
  // handle cannot have been given to the new one.
  std::thread([&] { other = ThreadId::Self(); }).join();
  EXPECT_NE(a, other);
}

TEST(ThreadIdTest, KernelIds) {
  EXPECT_EQ(ThreadId::KernelVal(), getpid());
  auto ids = ThreadId::KernelValList();
  ASSERT_GE(ids.size(), 1u);
  bool has_main = false;
  for (int id : ids) has_main |= id == getpid();
  EXPECT_TRUE(has_main);
  EXPECT_EQ(ThreadGroupId::Get(), getpid());
}

// Out of descriptors (the process's connections took them all), the
// files under /proc cannot be opened: no threads listed, the process id as
// the thread-group id, and no crash.
TEST(ThreadIdTest, OutOfDescriptors) {
  ::tarvex::testing::ScopedDescriptorExhaustion none;
  ASSERT_TRUE(none.exhausted());
  EXPECT_TRUE(ThreadId::KernelValList().empty());
  EXPECT_EQ(ThreadGroupId::Get(), getpid());
}

// mkstemp fills in the X's in place, so the path has to be a writable array. The caller unlinks
// the file.
std::string WriteStatus(const std::string& text) {
  char path[] = "/tmp/thread_id_statusXXXXXX";
  int fd = mkstemp(path);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  close(fd);
  return path;
}

// In the third case "abc" is no number, so the parser passes over that line and takes 9 from the
// next.
TEST(ThreadIdTest, StatusParsing) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {"Name:\tx\nTgid:\t4242\nPid:\t1\n", 4242},
      {"TGID:\t17\n", 17},
      {"tgid:\tabc\nTgid:\t9\n", 9},
  };
  for (const auto& c : cases) {
    std::string path = WriteStatus(c.text);
    EXPECT_EQ(ThreadGroupId::GetFromFile(path), c.expected) << c.text;
    unlink(path.c_str());
  }
}

TEST(ThreadIdTest, StatusParsingFailures) {
  // Splits into "Tgid:", "" and "4242\n", three tokens where two are required.
  std::string two_tabs = WriteStatus("Tgid:\t\t4242\n");
  EXPECT_DEATH(ThreadGroupId::GetFromFile(two_tabs), "tokens.size\\(\\) == 2ULL");
  unlink(two_tabs.c_str());
  std::string missing = WriteStatus("Pid:\t3\n");
  EXPECT_DEATH(ThreadGroupId::GetFromFile(missing),
               "Could not find thread group id in /proc/self/status.");
  unlink(missing.c_str());
}

}  // namespace
}  // namespace tarvex::thread
