// Crash recovery of the file store: a writer process is killed at seeded
// random points; every record it acknowledged must come back, in order.

#include <fcntl.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "open_util/storage/WAL_filesystem.h"
#include "testing/base/scoped_temp_dir.h"

extern char** environ;

namespace tarvex::storage {
namespace {

using Error = WriteAheadLog::Error;

std::string g_self;

struct State {
  int64_t covered = 0;          // records 0..covered-1 are in the checkpoint
  std::vector<int64_t> deltas;  // indexes of the replayed deltas, in order
  Error error = WriteAheadLog::kNoError;

  // The replayed records as one list of indexes.
  std::vector<int64_t> All() const {
    std::vector<int64_t> out;
    for (int64_t i = 0; i < covered; ++i) out.push_back(i);
    for (int64_t d : deltas) {
      if (d >= covered) out.push_back(d);
    }
    return out;
  }
};

State Recover(WriteAheadLog* log) {
  State state;
  std::promise<void> done;
  log->InitiateRecovery(
      [&state](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint) {
        const std::string s = payload->ToString();
        if (is_checkpoint) {
          state.covered = std::stoll(s.substr(3));
        } else {
          state.deltas.push_back(std::stoll(s.substr(4)));
        }
      },
      [&state, &done](Error e) {
        state.error = e;
        done.set_value();
      });
  done.get_future().wait();
  return state;
}

// The writer: recovers, then logs records until it is killed, printing the
// index of each acknowledged one. Every 150 records it checkpoints.
int RunWriter(const std::string& dir) {
  auto store = std::make_shared<WALFilesystem>(dir, WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  State state = Recover(&log);
  if (state.error != WriteAheadLog::kNoError) return 3;
  std::vector<int64_t> all = state.All();
  int64_t next = all.empty() ? 0 : all.back() + 1;
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return in_flight < 16; });
      ++in_flight;
    }
    const int64_t index = next++;
    log.AddDeltaRecord(ZeroCopyBuffer::FromString("rec:" + std::to_string(index)),
                       [&, index](Error e) {
                         if (e != WriteAheadLog::kNoError) _exit(4);
                         const std::string line = std::to_string(index) + "\n";
                         if (write(1, line.data(), line.size()) < 0) _exit(5);
                         std::lock_guard<std::mutex> l(mu);
                         --in_flight;
                         cv.notify_all();
                       });
    if (index % 150 == 149) {
      log.StartCheckpoint(true, nullptr);
      log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:" + std::to_string(index + 1)),
                              nullptr);
      log.FinalizeCheckpoint(nullptr, true);
    }
  }
}

// Writes a finalized checkpoint, then a second one that is durable on disk
// but never renamed, and dies.
int RunCheckpointWriter(const std::string& dir) {
  auto store = std::make_shared<WALFilesystem>(dir, WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  log.AddDeltaRecord(ZeroCopyBuffer::FromString("rec:0"), nullptr);
  log.StartCheckpoint(true, nullptr);
  log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:1"), nullptr);
  log.FinalizeCheckpoint(nullptr, true);
  log.AddDeltaRecord(ZeroCopyBuffer::FromString("rec:1"), nullptr);
  log.StartCheckpoint(true, nullptr);
  // Large enough to be flushed without a finalize.
  log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:2" + std::string(100000, ' ')), nullptr);
  std::promise<void> flushed;
  log.InvokeCallbackAfterPersistence([&flushed]() { flushed.set_value(); });
  flushed.get_future().wait();
  kill(getpid(), SIGKILL);
  return 0;
}

pid_t Spawn(const std::vector<std::string>& args, int* out_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

std::string ReadAll(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof(buf));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, n);
  }
  close(fd);
  return out;
}

class TempDir {
 public:
  TempDir() : dir_("wal_crash_test"), path_(dir_.path()) {}
  const std::string& path() const { return path_; }

 private:
  ::tarvex::testing::ScopedTempDir dir_;
  std::string path_;
};

TEST(WALFilesystemCrashTest, AcknowledgedRecordsSurviveKills) {
  TempDir dir;
  std::mt19937 rng(20261219);
  // The writer dies after a seeded number of acknowledgements, wherever it
  // happens to be in its work at that moment.
  std::uniform_int_distribution<int> acks_before_kill(20, 120);
  int64_t max_acked = -1;
  for (int round = 0; round < 8; ++round) {
    int fd = -1;
    const pid_t pid = Spawn({g_self, "--writer", dir.path()}, &fd);
    ASSERT_GT(pid, 0);
    const int wanted = acks_before_kill(rng);
    std::string acked;
    char buf[256];
    while (std::count(acked.begin(), acked.end(), '\n') < wanted) {
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      acked.append(buf, n);
    }
    kill(pid, SIGKILL);
    acked += ReadAll(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited on its own with " << WEXITSTATUS(status);
    std::istringstream lines(acked);
    std::string line;
    while (std::getline(lines, line)) max_acked = std::max<int64_t>(max_acked, std::stoll(line));

    auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
    WriteAheadLog log(store, WriteAheadLog::Params());
    State state = Recover(&log);
    ASSERT_EQ(state.error, WriteAheadLog::kNoError) << "round " << round;
    const std::vector<int64_t> all = state.All();
    ASSERT_GT(static_cast<int64_t>(all.size()), max_acked) << "round " << round;
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<int64_t>(i));
  }
  EXPECT_GT(max_acked, 150) << "the writer never reached a checkpoint";
}

TEST(WALFilesystemCrashTest, TruncatingTheLastRecordAnywhereKeepsTheCompleteOnes) {
  TempDir src;
  const std::vector<std::string> records = {"first", "second", "the-last-record"};
  {
    WALFilesystem store(src.path(), WALFilesystem::Params());
    auto batch = std::make_shared<WriteAheadLog::OpQueue>();
    for (const auto& r : records) {
      auto op = std::make_shared<WriteAheadLog::RecordStoreOp>();
      op->record = ZeroCopyBuffer::FromString(r);
      batch->push_back(op);
    }
    std::promise<void> done;
    store.Queue(batch, [&done]() { done.set_value(); });
    done.get_future().wait();
  }
  std::ifstream in(src.path() + "/wal_delta_0", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  const int64_t last_start = (8 + 5 + 4) + (8 + 6 + 4);
  const int64_t last_end = last_start + 8 + 15 + 4;
  for (int64_t cut = last_start; cut <= last_end + 4; ++cut) {
    TempDir dir;
    std::ofstream(dir.path() + "/wal_delta_0", std::ios::binary) << file.substr(0, cut);
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    std::vector<std::string> got;
    auto op = std::make_shared<WriteAheadLog::RecordStoreOp>();
    op->opcode = WriteAheadLog::RecordStoreOp::kInitiateRecovery;
    Error error = WriteAheadLog::kNoError;
    for (;;) {
      auto batch = std::make_shared<WriteAheadLog::OpQueue>(1, op);
      std::promise<void> done;
      store.Queue(batch, [&done]() { done.set_value(); });
      done.get_future().wait();
      error = op->error;
      if (error != WriteAheadLog::kNoError) break;
      if (op->opcode == WriteAheadLog::RecordStoreOp::kReadRecord) {
        if (!op->record) break;
        got.push_back(op->record->ToString());
      }
      op = std::make_shared<WriteAheadLog::RecordStoreOp>();
      op->opcode = WriteAheadLog::RecordStoreOp::kReadRecord;
    }
    EXPECT_EQ(error, WriteAheadLog::kNoError) << "cut at " << cut;
    std::vector<std::string> want(records.begin(), records.end() - (cut < last_end ? 1 : 0));
    EXPECT_EQ(got, want) << "cut at " << cut;
  }
}

TEST(WALFilesystemCrashTest, KillBeforeTheRenameKeepsThePreviousCheckpoint) {
  TempDir dir;
  int fd = -1;
  const pid_t pid = Spawn({g_self, "--checkpoint-writer", dir.path()}, &fd);
  ASSERT_GT(pid, 0);
  ReadAll(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(access((dir.path() + "/tmp_wal_checkpoint_2").c_str(), F_OK), 0);

  auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  State state = Recover(&log);
  EXPECT_EQ(state.error, WriteAheadLog::kNoError);
  EXPECT_EQ(state.covered, 1);
  EXPECT_EQ(state.deltas, std::vector<int64_t>({1}));
  EXPECT_NE(access((dir.path() + "/tmp_wal_checkpoint_2").c_str(), F_OK), 0);
}

}  // namespace
}  // namespace tarvex::storage

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n > 0) tarvex::storage::g_self.assign(self, n);
  if (argc == 3 && std::string(argv[1]) == "--writer") {
    return tarvex::storage::RunWriter(argv[2]);
  }
  if (argc == 3 && std::string(argv[1]) == "--checkpoint-writer") {
    return tarvex::storage::RunCheckpointWriter(argv[2]);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
