// Crash recovery of the file store: a writer process is killed at seeded
// random points; every record it acknowledged must come back, in order.
//
// The kill and power-loss runs (WALFilesystemKillTest): a writer child
// recovers, then appends records and reports on its standard output every
// sync ("S <file> <durable bytes>", "D" for the directory) and every
// acknowledgement ("A <index>"). The parent kills it with SIGKILL at a
// seeded point, optionally emulates a power loss by cutting each file back
// to its durable extent (keeping a torn prefix of the rest, zeros after it,
// or the end marker the lost flush overwrote), and recovers: every
// acknowledged record must come back, in order. At the end of some runs the
// parent plants damage before a valid record, and recovery must then answer
// kCorrupt and write nothing. Every run is one seed; a failure prints the
// seed and the command that replays it (kill points follow the child's
// progress, so a replay is close, not identical). run_kill_test.sh makes
// hundreds of runs.

#include <fcntl.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "open_util/base/adler32.h"
#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/testing/power_loss.h"
#include "testing/base/bounded_wait.h"
#include "testing/base/scoped_temp_dir.h"

DEFINE_int64(kill_test_seed, 1, "Seed of the first kill run.");
DEFINE_int32(kill_test_runs, 10, "Number of kill runs (seeds) to make.");
DEFINE_string(kill_test_dir, "/dev/shm",
              "Where the kill runs make their directories (/dev/shm: a sync costs nothing); "
              "empty or absent: $TMPDIR or /tmp.");

extern char** environ;

namespace tarvex::storage {
namespace {

using Error = WriteAheadLog::Error;

// Path of the running binary, read from /proc/self/exe in main before any mode is chosen. Spawn
// executes it, so writers are this same program started with a different first argument.
std::string g_self;

// What one recovery delivered. The deltas are kept as they came, including ones whose index is
// below covered, because a delta may repeat a record that the checkpoint already holds.
struct State {
  int64_t covered = 0;          // records 0..covered-1 are in the checkpoint
  std::vector<int64_t> deltas;  // indexes of the replayed deltas, in order
  std::vector<std::string> payloads;  // the deltas themselves
  Error error = WriteAheadLog::kNoError;

  // The replayed records as one list of indexes.
  std::vector<int64_t> All() const {
    // With covered = 3 and deltas {2, 3, 4} the result is 0, 1, 2, 3, 4: the checkpoint stands for
    // 0 to 2, and delta 2 is skipped so that it is not counted twice.
    std::vector<int64_t> out;
    for (int64_t i = 0; i < covered; ++i) out.push_back(i);
    for (int64_t d : deltas) {
      if (d >= covered) out.push_back(d);
    }
    return out;
  }
};

// Turns the asynchronous recovery into a blocking call. The callbacks write into locals by
// reference, so the wait below must end before the function returns. A failed recovery is not
// fatal here; callers must look at error.
State Recover(WriteAheadLog* log) {
  State state;
  std::promise<void> done;
  log->InitiateRecovery(
      [&state](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint) {
        const std::string s = payload->ToString();
        if (is_checkpoint) {
          // Skips "cp:". stoll stops at the first character that is no digit, so the padded
          // checkpoint record of RunCheckpointWriter also parses.
          state.covered = std::stoll(s.substr(3));
        } else {
          // "rec:<index>" or "rec:<index>:<padding>"
          state.deltas.push_back(std::stoll(s.substr(4, s.find(':', 4) - 4)));
          // Kept at the same position as the index in deltas, so that Verify can compare the full
          // text of record i. For a record without padding the search above finds no second colon,
          // and substr then simply runs to the end of the string.
          state.payloads.push_back(s);
        }
      },
      [&state, &done](Error e) {
        state.error = e;
        done.set_value();
      });
  ::tarvex::testing::AwaitOrAbort(done.get_future());
  return state;
}

// The writer: recovers, then logs records until it is killed, printing the
// index of each acknowledged one. Every 150 records it checkpoints.
int RunWriter(const std::string& dir) {
  auto store = std::make_shared<WALFilesystem>(dir, WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  State state = Recover(&log);
  // The parent expects death by a signal, so a return here makes its WIFSIGNALED check fail and
  // print the 3.
  if (state.error != WriteAheadLog::kNoError) return 3;
  std::vector<int64_t> all = state.All();
  // Continues after the highest index recovered, which keeps the indexes gapless over several
  // writers on one directory.
  int64_t next = all.empty() ? 0 : all.back() + 1;
  std::mutex mu;
  std::condition_variable cv;
  // Records handed to the log but not yet acknowledged. Guarded by mu, since the loop adds and the
  // callbacks subtract; the limit of 16 keeps several records pending when the kill comes.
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
                         // Written straight to the pipe, without stdio buffering: once write
                         // returns, the line outlives a SIGKILL and the parent can still read it.
                         if (write(1, line.data(), line.size()) < 0) _exit(5);
                         std::lock_guard<std::mutex> l(mu);
                         --in_flight;
                         cv.notify_all();
                       });
    // Index 149 leads to "cp:150", which states that records 0 to 149 are covered. The delta is
    // queued before the checkpoint starts, so the claim includes the record just added.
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
  // Record 0 goes into the first checkpoint and record 1 after it, so a recovery that wrongly used
  // the second checkpoint would report covered = 2 and not 1.
  log.AddDeltaRecord(ZeroCopyBuffer::FromString("rec:0"), nullptr);
  log.StartCheckpoint(true, nullptr);
  log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:1"), nullptr);
  log.FinalizeCheckpoint(nullptr, true);
  log.AddDeltaRecord(ZeroCopyBuffer::FromString("rec:1"), nullptr);
  log.StartCheckpoint(true, nullptr);
  // Large enough to be flushed without a finalize.
  log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:2" + std::string(100000, ' ')), nullptr);
  std::promise<void> flushed;
  // Waits until what was queued is persistent. Without this the kill could come before the
  // temporary file exists, and the test would prove nothing.
  log.InvokeCallbackAfterPersistence([&flushed]() { flushed.set_value(); });
  ::tarvex::testing::AwaitOrAbort(flushed.get_future());
  // SIGKILL runs no destructors, so nothing gets a chance to finalize the open checkpoint on the
  // way out.
  kill(getpid(), SIGKILL);
  return 0;
}

// What a seed decides about the writer.
struct WriterConfig {
  int max_delta_file_records;
  int extend_incr;
  int max_buffered;
  int checkpoint_every;
  int max_payload;
  int window;
  int sync_latency_msecs;

  // Depends on the seed alone, because the child and the parent's KillRun each build their own
  // copy and must agree, above all on max_payload. Seed 1 gives the generator 7932. The picks draw
  // from one generator in sequence, so reordering them or changing a list's length alters what
  // existing seeds mean.
  explicit WriterConfig(int64_t seed) {
    std::mt19937_64 rng(seed * 7919 + 13);
    auto pick = [&rng](std::vector<int> v) { return v[rng() % v.size()]; };
    max_delta_file_records = pick({3, 10, 40, 50000});
    extend_incr = pick({0, 512, 4096, 131072});
    max_buffered = pick({64, 4096, 65536});
    // With 1 << 30 the first checkpoint would come at index 1073741823, so such a run in practice
    // has deltas only.
    checkpoint_every = pick({25, 90, 400, 1 << 30});
    max_payload = pick({8, 300, 5000});
    window = pick({1, 4, 16});
    sync_latency_msecs = pick({0, 1, 2});
  }
};

// Computes a record's text from seed and index, so the parent can check the content of a recovered
// record without the child sending it.
std::string Payload(int64_t seed, int64_t index, int max_payload) {
  const std::string head = "rec:" + std::to_string(index) + ":";
  // The padding is 0 to max_payload bytes long. With seed 1 and max_payload 8, record 0 gets 1 % 9
  // = 1 byte ("rec:0:a") and record 1 gets 2654435762 % 9 = 8 bytes of 'b'.
  const size_t pad = static_cast<size_t>((index * 2654435761u + seed) % (max_payload + 1));
  return head + std::string(pad, static_cast<char>('a' + index % 26));
}

// One write call per line: the kernel keeps writes this short to a pipe whole, so lines from the
// sync observer and from acknowledgements do not mix even if they come from different threads. A
// failed or short write ends the child with 5.
void WriteLine(const std::string& line) {
  if (write(1, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(5);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is returned.
std::string Basename(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The child: recovers, then appends until it is killed.
int RunKillTestWriter(const std::string& dir, int64_t seed) {
  const WriterConfig config(seed);
  // The flags are global to the process and are set before the store is built, so its whole life
  // runs under the seed's settings.
  FLAGS_wal_filesystem_extend_incr = config.extend_incr;
  FLAGS_wal_filesystem_max_buffered_file_data = config.max_buffered;
  FLAGS_wal_filesystem_injected_fdatasync_latency_msecs = config.sync_latency_msecs;
  WALFilesystem::Params params;
  params.max_delta_file_records = config.max_delta_file_records;
  // The observer gets a negative byte count for a directory sync, which has no extent to report.
  params.sync_observer = [](const std::string& path, int64_t bytes) {
    WriteLine(bytes < 0 ? "D\n" : "S " + Basename(path) + " " + std::to_string(bytes) + "\n");
  };
  auto store = std::make_shared<WALFilesystem>(dir, params);
  WriteAheadLog log(store, WriteAheadLog::Params());
  State replay = Recover(&log);
  if (replay.error != WriteAheadLog::kNoError) {
    // Sent on the pipe before the exit, so that the parent's Observe can name the recovery error
    // as well as see the exit status.
    WriteLine("E " + std::string(WriteAheadLog::ErrorToString(replay.error)) + "\n");
    return 3;
  }
  // The larger of the checkpoint's end and the last delta plus one: covered = 90 with deltas 88 to
  // 93 gives 94, and covered = 90 with no deltas gives 90.
  int64_t next = replay.covered;
  for (int64_t d : replay.deltas) next = std::max(next, d + 1);
  std::mutex mu;
  std::condition_variable cv;
  int in_flight = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> l(mu);
      cv.wait(l, [&] { return in_flight < config.window; });
      ++in_flight;
    }
    const int64_t index = next++;
    log.AddDeltaRecord(ZeroCopyBuffer::FromString(Payload(seed, index, config.max_payload)),
                       [&, index](Error e) {
                         if (e != WriteAheadLog::kNoError) _exit(4);
                         // Reported before the slot is given back, so at most window records are
                         // unreported at any moment.
                         WriteLine("A " + std::to_string(index) + "\n");
                         std::lock_guard<std::mutex> l(mu);
                         --in_flight;
                         cv.notify_all();
                       });
    if (index % config.checkpoint_every == config.checkpoint_every - 1) {
      log.StartCheckpoint(true, nullptr);
      log.AddCheckpointRecord(ZeroCopyBuffer::FromString("cp:" + std::to_string(index + 1)),
                              nullptr);
      log.FinalizeCheckpoint(nullptr, true);
    }
  }
}

// Starts this binary with its standard output on a pipe. The caller gets the read end in out_fd,
// must close it, and must reap the child with waitpid.
pid_t Spawn(const std::vector<std::string>& args, int* out_fd) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn call; argv has to end with a null
  // pointer.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  posix_spawn(&pid, g_self.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to drop its own write end: as long as one is open, reading would block after
  // the child's death instead of reporting the end.
  close(fds[1]);
  *out_fd = fds[0];
  return pid;
}

// Returns only at end of file or on a read error, so on a pipe it also waits for the writer's
// death. It takes over fd and closes it.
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
  // Initialized from dir_, so it has to stay declared after it.
  std::string path_;
};

TEST(WALFilesystemCrashTest, AcknowledgedRecordsSurviveKills) {
  TempDir dir;
  std::mt19937 rng(20261219);
  // The writer dies after a seeded number of acknowledgements, wherever it
  // happens to be in its work at that moment.
  std::uniform_int_distribution<int> acks_before_kill(20, 120);
  // Carried across the rounds: a record acknowledged to an earlier writer must still be there
  // after each later kill.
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
      // The writer ended by itself before enough acknowledgements came; the WIFSIGNALED check
      // below usually reports that with its exit status.
      if (n <= 0) break;
      acked.append(buf, n);
    }
    kill(pid, SIGKILL);
    // Lines still in the pipe were acknowledged before the kill, so they have to count in the
    // promise being checked.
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
    // Indexes start at 0, so a highest acknowledgement of 57 demands at least 58 records. More may
    // come back: a record can be durable while its acknowledgement was not yet printed.
    ASSERT_GT(static_cast<int64_t>(all.size()), max_acked) << "round " << round;
    for (size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], static_cast<int64_t>(i));
  }
  // Eight rounds with at least 20 new acknowledgements each give 160 indexes, so the highest is
  // 159 or more, past the checkpoint asked for at index 149.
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
    ::tarvex::testing::AwaitOrAbort(done.get_future());
  }
  std::ifstream in(src.path() + "/wal_delta_0", std::ios::binary);
  const std::string file((std::istreambuf_iterator<char>(in)), {});
  // A record takes 4 bytes of magic, 4 of length, its payload and 4 of checksum. "first" takes 17
  // and "second" 18, so the last record starts at 35.
  const int64_t last_start = (8 + 5 + 4) + (8 + 6 + 4);
  const int64_t last_end = last_start + 8 + 15 + 4;
  // Runs from 35, where nothing of the last record is left, over 62, where it is complete without
  // an end marker, to 66, which includes the marker.
  for (int64_t cut = last_start; cut <= last_end + 4; ++cut) {
    // A fresh directory per cut, because a store may change the files it recovers.
    TempDir dir;
    std::ofstream(dir.path() + "/wal_delta_0", std::ios::binary) << file.substr(0, cut);
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    std::vector<std::string> got;
    auto op = std::make_shared<WriteAheadLog::RecordStoreOp>();
    op->opcode = WriteAheadLog::RecordStoreOp::kInitiateRecovery;
    Error error = WriteAheadLog::kNoError;
    for (;;) {
      // One operation per batch: the first starts the recovery, the later ones each read a record.
      // The store answers in the operation itself, which is why op is kept and examined after the
      // wait.
      auto batch = std::make_shared<WriteAheadLog::OpQueue>(1, op);
      std::promise<void> done;
      store.Queue(batch, [&done]() { done.set_value(); });
      ::tarvex::testing::AwaitOrAbort(done.get_future());
      error = op->error;
      if (error != WriteAheadLog::kNoError) break;
      if (op->opcode == WriteAheadLog::RecordStoreOp::kReadRecord) {
        // No error and no record is the normal end of the log.
        if (!op->record) break;
        got.push_back(op->record->ToString());
      }
      op = std::make_shared<WriteAheadLog::RecordStoreOp>();
      op->opcode = WriteAheadLog::RecordStoreOp::kReadRecord;
    }
    EXPECT_EQ(error, WriteAheadLog::kNoError) << "cut at " << cut;
    // Cuts 35 to 61 lose the last record; from 62 on all three must come back.
    std::vector<std::string> want(records.begin(), records.end() - (cut < last_end ? 1 : 0));
    EXPECT_EQ(got, want) << "cut at " << cut;
  }
}

TEST(WALFilesystemCrashTest, KillBeforeTheRenameKeepsThePreviousCheckpoint) {
  TempDir dir;
  int fd = -1;
  const pid_t pid = Spawn({g_self, "--checkpoint-writer", dir.path()}, &fd);
  ASSERT_GT(pid, 0);
  // The child prints nothing; the read returns when its death closes the pipe.
  ReadAll(fd);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  // Precondition of the test: the second checkpoint did reach the disk under its temporary name.
  ASSERT_EQ(access((dir.path() + "/tmp_wal_checkpoint_2").c_str(), F_OK), 0);

  auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  State state = Recover(&log);
  EXPECT_EQ(state.error, WriteAheadLog::kNoError);
  // A value of 2 would mean that the checkpoint which was never renamed had been used.
  EXPECT_EQ(state.covered, 1);
  EXPECT_EQ(state.deltas, std::vector<int64_t>({1}));
  EXPECT_NE(access((dir.path() + "/tmp_wal_checkpoint_2").c_str(), F_OK), 0);
}

// Start offsets of the leading complete, valid records of a file.
std::vector<int64_t> ValidRecords(const std::string& bytes) {
  std::vector<int64_t> out;
  int64_t at = 0;
  // Stops at the first place that is not a whole valid record: too few bytes for a preamble, a
  // wrong magic, a size of zero or less, a record past the end, or a wrong checksum. The sums are
  // done in 64 bits, so a large size read from the file cannot overflow them.
  while (at + 8 <= static_cast<int64_t>(bytes.size())) {
    uint32_t magic;
    int32_t size;
    memcpy(&magic, bytes.data() + at, 4);
    memcpy(&size, bytes.data() + at + 4, 4);
    if (magic != WALFilesystem::kPreambleMagicNumber || size <= 0 ||
        at + 12 + size > static_cast<int64_t>(bytes.size())) {
      break;
    }
    Adler32 adler;
    adler.Accumulate(bytes.data() + at + 8, size);
    uint32_t stored;
    memcpy(&stored, bytes.data() + at + 8 + size, 4);
    if (stored != adler.value()) break;
    out.push_back(at);
    at += 12 + size;
  }
  return out;
}

// One seeded run of several kill rounds over one directory; failures are
// reported through gtest assertions.
class KillRun {
 public:
  // config_ repeats what the child works out from the same seed, while rng_ makes the parent's own
  // choices: rounds, kill points, cuts and damage.
  explicit KillRun(int64_t seed) : seed_(seed), config_(seed), rng_(seed), dir_("wal_kill_test") {}

  void Go() {
    // Two to six rounds, all on the same directory and with the same writer configuration.
    const int rounds = 2 + rng_() % 5;
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      KillOneWriter();
      // A failed ASSERT leaves only the helper it is in, so the run has to stop itself. The
      // leading colons pick gtest's namespace; inside tarvex a plain testing finds
      // tarvex::testing.
      if (::testing::Test::HasFatalFailure()) return;
      // 0 is a bare kill, after which written but unsynced bytes survive in the page cache; 1 cuts
      // them off; 2 cuts but may leave a torn tail.
      const int mode = rng_() % 3;
      const int changed = mode > 0 ? CutUnsyncedBytes(mode == 2) : 0;
      summary_ += mode == 0 ? " kill" : (mode == 1 ? " cut:" : " torn:") + std::to_string(changed);
      Verify();
      if (::testing::Test::HasFatalFailure()) return;
    }
    // Last, since the planted damage leaves the log unrecoverable for a further round.
    if (rng_() % 3 == 0) PlantDamageAndExpectCorrupt();
    std::cerr << "seed " << seed_ << ":" << summary_ << ", " << max_acked_ + 1
              << " acknowledged\n";
  }

 private:
  void Observe(const std::string& line) {
    std::istringstream in(line);
    std::string kind, name;
    int64_t value = 0;
    in >> kind;
    if (kind == "A") {
      in >> value;
      // The maximum, so the order in which acknowledgements arrive does not matter.
      max_acked_ = std::max(max_acked_, value);
    } else if (kind == "S") {
      in >> name >> value;
      if (name.rfind("tmp_", 0) == 0) name = name.substr(4);  // renamed when finalized
      synced_[name] = value;
    } else if (kind == "E") {
      ADD_FAILURE() << "writer could not recover: " << line;
    }
  }

  void KillOneWriter() {
    int fd = -1;
    const pid_t pid = Spawn({g_self, "--kill-test-writer", dir_.path(), std::to_string(seed_)},
                            &fd);
    ASSERT_GT(pid, 0);
    const int lines_before_kill = 1 + rng_() % 300;
    // One run in three kills without delay; the others wait up to 2999 microseconds, so that the
    // kill also lands between two reports.
    const int delay_usecs = rng_() % 3 == 0 ? 0 : rng_() % 3000;
    std::string pending;
    int lines = 0;
    char buf[4096];
    bool killed = false;
    for (;;) {
      const ssize_t n = read(fd, buf, sizeof(buf));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      pending.append(buf, n);
      size_t nl;
      // A read can end in the middle of a line; the rest stays in pending until the next read
      // completes it.
      while ((nl = pending.find('\n')) != std::string::npos) {
        Observe(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        ++lines;
      }
      // Reading goes on after the kill until end of file, because syncs and acknowledgements still
      // in the pipe happened and must be observed.
      if (!killed && lines >= lines_before_kill) {
        if (delay_usecs > 0) std::this_thread::sleep_for(std::chrono::microseconds(delay_usecs));
        kill(pid, SIGKILL);
        killed = true;
      }
    }
    close(fd);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "writer exited on its own with " << WEXITSTATUS(status);
  }

  int CutUnsyncedBytes(bool torn) {
    return testing::CutUnsyncedBytes(dir_.path(), synced_, torn, &rng_);
  }

  // The parent's recovery syncs files too, so its observer updates synced_; otherwise the next cut
  // would remove bytes that recovery had made durable.
  std::unique_ptr<WriteAheadLog> OpenLog() {
    WALFilesystem::Params params;
    params.sync_observer = [this](const std::string& path, int64_t bytes) {
      if (bytes >= 0) synced_[Basename(path)] = bytes;
    };
    store_ = std::make_shared<WALFilesystem>(dir_.path(), params);
    return std::make_unique<WriteAheadLog>(store_, WriteAheadLog::Params());
  }

  void Verify() {
    std::unique_ptr<WriteAheadLog> log = OpenLog();
    const State replay = Recover(log.get());
    // Both references to the store have to go: a directory admits one store at a time, and the
    // next user of this one may be another writer.
    log.reset();
    store_.reset();
    ASSERT_EQ(replay.error, WriteAheadLog::kNoError);
    // With covered = 25 and deltas 23 to 40, the first two are skipped, 25 to 40 are checked in
    // order, and next ends at 41.
    int64_t next = replay.covered;
    for (size_t i = 0; i < replay.deltas.size(); ++i) {
      const int64_t index = replay.deltas[i];
      if (index < replay.covered) continue;  // also in the checkpoint
      ASSERT_EQ(index, next) << "records out of order or missing";
      ASSERT_EQ(replay.payloads[i], Payload(seed_, index, config_.max_payload))
          << "record " << index;
      ++next;
    }
    ASSERT_GT(next, max_acked_) << "acknowledged records lost: " << next << " came back, "
                                << max_acked_ + 1 << " were acknowledged";
  }

  // A flipped byte in a record that a valid record follows, in a file that
  // recovery reads.
  void PlantDamageAndExpectCorrupt() {
    std::map<std::string, std::string> files = testing::SnapshotDir(dir_.path());
    // The newest finalized checkpoint, or -1 when there is none, in which case no delta file is
    // ruled out by its age.
    int64_t checkpoint = -1;
    for (const auto& [name, bytes] : files) {
      int64_t episode;
      bool is_checkpoint, is_tmp;
      if (WALFilesystem::ParseFileName(name, &episode, &is_checkpoint, &is_tmp) &&
          is_checkpoint && !is_tmp) {
        checkpoint = std::max(checkpoint, episode);
      }
    }
    std::vector<std::pair<std::string, int64_t>> candidates;  // file, record start
    std::vector<int64_t> ends;
    for (const auto& [name, bytes] : files) {
      int64_t episode;
      bool is_checkpoint, is_tmp;
      if (!WALFilesystem::ParseFileName(name, &episode, &is_checkpoint, &is_tmp) || is_tmp ||
          episode < checkpoint || (is_checkpoint && episode != checkpoint)) {
        continue;
      }
      const std::vector<int64_t> records = ValidRecords(bytes);
      // The last valid record of a file is left out: damage there could pass for a torn tail,
      // which recovery drops without an error.
      for (size_t i = 0; i + 1 < records.size(); ++i) {
        candidates.emplace_back(name, records[i]);
        ends.push_back(records[i + 1]);
      }
    }
    if (candidates.empty()) return;
    const size_t pick = rng_() % candidates.size();
    const auto& [name, start] = candidates[pick];
    // Anywhere from the record's first byte up to the start of the next, so magic, length, payload
    // and checksum can all be hit.
    const int64_t offset = start + rng_() % (ends[pick] - start);
    SCOPED_TRACE("flipped byte at offset " + std::to_string(offset) + " of " + name);
    summary_ += " damage:" + name + "@" + std::to_string(offset);
    // XOR with 1 to 255 is sure to change the byte. The change is made in files as well, which
    // then serves as the expected state of the directory.
    files[name][offset] ^= static_cast<char>(1 + rng_() % 255);
    testing::WriteFileBytes(dir_.path() + "/" + name, files[name]);
    std::unique_ptr<WriteAheadLog> log = OpenLog();
    const State replay = Recover(log.get());
    log.reset();
    store_.reset();
    EXPECT_EQ(replay.error, WriteAheadLog::kCorrupt);
    EXPECT_EQ(testing::SnapshotDir(dir_.path()), files) << "recovery of a corrupt log wrote";
  }

  const int64_t seed_;
  const WriterConfig config_;
  // One stream for all the parent's decisions: an added or removed draw shifts those after it and
  // changes what a seed replays.
  std::mt19937_64 rng_;
  ::tarvex::testing::ScopedTempDir dir_;
  std::shared_ptr<WALFilesystem> store_;
  std::map<std::string, int64_t> synced_;  // durable bytes per file
  int64_t max_acked_ = -1;
  std::string summary_;
};

TEST(WALFilesystemKillTest, AcknowledgedRecordsSurviveKillsAndPowerLoss) {
  for (int i = 0; i < FLAGS_kill_test_runs; ++i) {
    const int64_t seed = FLAGS_kill_test_seed + i;
    {
      SCOPED_TRACE("seed " + std::to_string(seed));
      KillRun(seed).Go();
    }
    // Stops at the first failing seed, so the replay command printed last belongs to the failure.
    if (::testing::Test::HasFailure()) {
      std::cerr << "FAILED seed " << seed << "; replay: " << g_self
                << " --gtest_filter='WALFilesystemKillTest.*' --kill_test_seed=" << seed
                << " --kill_test_runs=1\n";
      return;
    }
  }
}

}  // namespace
}  // namespace tarvex::storage

int main(int argc, char** argv) {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  // readlink adds no terminating zero, so the length has to be passed along.
  if (n > 0) tarvex::storage::g_self.assign(self, n);
  // The writer modes are recognized before gtest and gflags see the arguments, which would not
  // know these flags.
  if (argc == 3 && std::string(argv[1]) == "--writer") {
    return tarvex::storage::RunWriter(argv[2]);
  }
  if (argc == 3 && std::string(argv[1]) == "--checkpoint-writer") {
    return tarvex::storage::RunCheckpointWriter(argv[2]);
  }
  if (argc == 4 && std::string(argv[1]) == "--kill-test-writer") {
    return tarvex::storage::RunKillTestWriter(argv[2], std::stoll(argv[3]));
  }
  // gtest takes its own flags out of argv first; gflags then parses the rest and would reject the
  // ones it does not know.
  testing::InitGoogleTest(&argc, argv);
  gflags::ParseCommandLineFlags(&argc, &argv, true);
  struct stat st;
  if (!FLAGS_kill_test_dir.empty() && stat(FLAGS_kill_test_dir.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    setenv("TMPDIR", FLAGS_kill_test_dir.c_str(), 1);
  }
  return RUN_ALL_TESTS();
}
