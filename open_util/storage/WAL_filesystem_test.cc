#include "open_util/storage/WAL_filesystem.h"

#include <dirent.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "open_util/base/adler32.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::storage {
namespace {

using Op = WriteAheadLog::RecordStoreOp;
using Error = WriteAheadLog::Error;

class TempDir {
 public:
  TempDir() : dir_("wal_fs_test"), path_(dir_.path()) {}
  const std::string& path() const { return path_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

  std::set<std::string> Names() const {
    std::set<std::string> out;
    DIR* d = opendir(path_.c_str());
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.insert(n);
    }
    closedir(d);
    return out;
  }

 private:
  ::tarvex::testing::ScopedTempDir dir_;
  std::string path_;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One record as the store frames it on disk.
std::string Frame(const std::string& record) {
  std::string out;
  const uint32_t magic = WALFilesystem::kPreambleMagicNumber;
  const int32_t len = record.size();
  out.append(reinterpret_cast<const char*>(&magic), 4);
  out.append(reinterpret_cast<const char*>(&len), 4);
  out += record;
  Adler32 a;
  a.Accumulate(record.data(), record.size());
  const uint32_t sum = a.value();
  out.append(reinterpret_cast<const char*>(&sum), 4);
  return out;
}

std::string EndMarker() {
  const uint32_t m = WALFilesystem::kInvalidMagicNumber;
  return std::string(reinterpret_cast<const char*>(&m), 4);
}

Op::Ptr MakeOp(Op::Opcode opcode, const std::string& record = "", bool is_checkpoint = false,
               bool durable = true) {
  auto op = std::make_shared<Op>();
  op->opcode = opcode;
  op->is_checkpoint = is_checkpoint;
  op->make_durable = durable;
  if (opcode == Op::kWriteRecord) op->record = ZeroCopyBuffer::FromString(record);
  return op;
}

// Runs one batch and waits for its completion.
void RunBatch(WALFilesystem* store, const std::vector<Op::Ptr>& ops) {
  auto batch = std::make_shared<WriteAheadLog::OpQueue>(ops.begin(), ops.end());
  std::promise<void> done;
  store->Queue(batch, [&done]() { done.set_value(); });
  done.get_future().wait();
}

struct Recovered {
  std::vector<std::pair<std::string, bool>> records;
  Error error = WriteAheadLog::kNoError;
};

Recovered RecoverAll(WALFilesystem* store) {
  Recovered out;
  auto init = MakeOp(Op::kInitiateRecovery);
  RunBatch(store, {init});
  out.error = init->error;
  while (out.error == WriteAheadLog::kNoError) {
    auto read = MakeOp(Op::kReadRecord);
    RunBatch(store, {read});
    out.error = read->error;
    if (!read->record) break;
    out.records.emplace_back(read->record->ToString(), read->is_checkpoint);
  }
  return out;
}

WALFilesystem::Params Fast() {
  WALFilesystem::Params p;
  p.durable_writes = false;
  return p;
}

TEST(WALFilesystemTest, EmptyDirectoryThenRoundTripThroughRestart) {
  TempDir dir;
  {
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    Recovered r = RecoverAll(&store);
    EXPECT_EQ(r.error, WriteAheadLog::kNoError);
    EXPECT_TRUE(r.records.empty());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "one"), MakeOp(Op::kWriteRecord, "two")});
    EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0"}));
    // Flushed data ends with the end marker; the rest of the file is zeros.
    const std::string bytes = Slurp(dir.File("wal_delta_0"));
    EXPECT_EQ(bytes.substr(0, 34), Frame("one") + Frame("two") + EndMarker());
  }
  WALFilesystem store(dir.path(), WALFilesystem::Params());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{{"one", false}, {"two", false}}));
  // Every run starts a new delta episode.
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "three")});
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0", "wal_delta_1"}));
}

TEST(WALFilesystemTest, EpisodeOrderAndMissingDelta) {
  TempDir dir;
  Spit(dir.File("wal_checkpoint_3"), Frame("c3") + EndMarker());
  Spit(dir.File("wal_delta_3"), Frame("d3") + EndMarker());
  Spit(dir.File("wal_delta_4"), Frame("d4a") + Frame("d4b"));
  Spit(dir.File("wal_delta_1"), Frame("stale"));  // before the checkpoint: collected
  {
    WALFilesystem store(dir.path(), Fast());
    Recovered r = RecoverAll(&store);
    EXPECT_EQ(r.error, WriteAheadLog::kNoError);
    EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{
                             {"c3", true}, {"d3", false}, {"d4a", false}, {"d4b", false}}));
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "new")});
    EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_checkpoint_3", "wal_delta_3",
                                                   "wal_delta_4", "wal_delta_5"}));
  }

  TempDir gap;
  Spit(gap.File("wal_delta_0"), Frame("a"));
  Spit(gap.File("wal_delta_2"), Frame("c"));
  WALFilesystem store(gap.path(), Fast());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kMissingData);
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{{"a", false}}));
  // The error stays: a later write is refused too.
  auto w = MakeOp(Op::kWriteRecord, "x");
  RunBatch(&store, {w});
  EXPECT_EQ(w->error, WriteAheadLog::kMissingData);
}

TEST(WALFilesystemTest, DamagedFilesEndTheirFileOnly) {
  const std::string good = Frame("r1") + Frame("r2");
  std::string bad_sum = Frame("r3");
  bad_sum[bad_sum.size() - 1] ^= 0x5a;
  const std::string torn = Frame("r3-long-record").substr(0, 10);
  struct Case {
    const char* name;
    std::string tail;
  } cases[] = {
      {"truncated tail", torn},
      {"bad checksum", bad_sum + Frame("after")},
      {"unwritten end marker", std::string(64, '\0')},
      {"bad record size", std::string("\xfe\xaf\xdc\xba\xff\xff\xff\xff", 8)},
  };
  for (const auto& c : cases) {
    TempDir dir;
    Spit(dir.File("wal_delta_0"), good + c.tail);
    Spit(dir.File("wal_delta_1"), Frame("next") + EndMarker());
    WALFilesystem store(dir.path(), Fast());
    Recovered r = RecoverAll(&store);
    EXPECT_EQ(r.error, WriteAheadLog::kNoError) << c.name;
    EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{
                             {"r1", false}, {"r2", false}, {"next", false}}))
        << c.name;
  }
}

TEST(WALFilesystemTest, TemporaryCheckpointDeletedSpuriousEntriesLeft) {
  TempDir dir;
  Spit(dir.File("tmp_wal_checkpoint_9"), Frame("half-done"));
  Spit(dir.File("wal_checkpoint_9.bak"), "x");
  Spit(dir.File("wal_snapshot_1"), "x");
  Spit(dir.File("wal_delta_007"), "x");  // not the canonical number
  mkdir(dir.File("wal_delta_2").c_str(), 0755);
  WALFilesystem store(dir.path(), Fast());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  EXPECT_TRUE(r.records.empty());
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_checkpoint_9.bak", "wal_snapshot_1",
                                                "wal_delta_007", "wal_delta_2"}));
}

TEST(WALFilesystemTest, ParseFileNameRows) {
  struct Case {
    const char* name;
    bool ok;
    int64_t episode;
    bool checkpoint;
    bool tmp;
  } cases[] = {
      {"wal_delta_7", true, 7, false, false},
      {"wal_checkpoint_12", true, 12, true, false},
      {"tmp_wal_checkpoint_3", true, 3, true, true},
      {"wal_delta_7_x", true, 7, false, false},
      {"tmp_wal_delta_3", false, 0, false, false},
      {"wal_delta_07", false, 0, false, false},
      {"wal_delta_-1", true, -1, false, false},
      {"wal_snapshot_1", false, 0, false, false},
      {"wal_delta", false, 0, false, false},
  };
  for (const auto& c : cases) {
    int64_t episode = 0;
    bool cp = false, tmp = false;
    EXPECT_EQ(WALFilesystem::ParseFileName(c.name, &episode, &cp, &tmp), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(episode, c.episode) << c.name;
      EXPECT_EQ(cp, c.checkpoint) << c.name;
      EXPECT_EQ(tmp, c.tmp) << c.name;
    }
  }
}

// tmpfs allocates space but cannot zero a range: the store falls back to
// plain allocation; with fallocate off it extends the file by ftruncate.
TEST(WALFilesystemTest, AllocationFallbacksOnTmpfs) {
  struct statfs fs;
  if (statfs("/dev/shm", &fs) != 0 || fs.f_type != TMPFS_MAGIC) GTEST_SKIP() << "no tmpfs";
  struct Row {
    const char* name;
    bool use_fallocate;
    int mode_after;
    bool blocks_allocated;
  } rows[] = {
      {"zero range refused, plain fallocate", true, 0, true},
      {"fallocate off, ftruncate", false, 16, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    gflags::FlagSaver saver;
    FLAGS_wal_filesystem_extend_file_size_threshold_for_ftruncate = 0;
    FLAGS_wal_filesystem_fallocate_mode = 16;
    FLAGS_wal_filesystem_use_fallocate = row.use_fallocate;
    const char* old_tmpdir = getenv("TMPDIR");
    const std::string saved = old_tmpdir ? old_tmpdir : "";
    setenv("TMPDIR", "/dev/shm", 1);
    ::tarvex::testing::ScopedTempDir dir("wal_fs_tmpfs");
    if (old_tmpdir) {
      setenv("TMPDIR", saved.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
    {
      WALFilesystem store(dir.path(), WALFilesystem::Params());
      ASSERT_EQ(RecoverAll(&store).error, WriteAheadLog::kNoError);
      RunBatch(&store, {MakeOp(Op::kWriteRecord, "one"), MakeOp(Op::kWriteRecord, "two")});
    }
    EXPECT_EQ(FLAGS_wal_filesystem_fallocate_mode, row.mode_after);
    struct stat st;
    ASSERT_EQ(stat(dir.Path("wal_delta_0").c_str(), &st), 0);
    EXPECT_GE(st.st_size, FLAGS_wal_filesystem_extend_incr);
    EXPECT_EQ(st.st_blocks * 512 >= FLAGS_wal_filesystem_extend_incr, row.blocks_allocated)
        << st.st_blocks;
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    Recovered r = RecoverAll(&store);
    EXPECT_EQ(r.error, WriteAheadLog::kNoError);
    EXPECT_EQ(r.records,
              (std::vector<std::pair<std::string, bool>>{{"one", false}, {"two", false}}));
  }
}

TEST(WALFilesystemTest, BufferedRecordsWaitForADurableOne) {
  TempDir dir;
  WALFilesystem store(dir.path(), WALFilesystem::Params());
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "a", false, false),
               MakeOp(Op::kWriteRecord, "b", false, false)});
  EXPECT_EQ(Slurp(dir.File("wal_delta_0")).size(), 0u);
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "c", false, true)});
  EXPECT_EQ(Slurp(dir.File("wal_delta_0")).substr(0, 3 * 13 + 4),
            Frame("a") + Frame("b") + Frame("c") + EndMarker());
  // Enough buffered bytes flush without a durable request.
  RunBatch(&store, {MakeOp(Op::kWriteRecord, std::string(70000, 'z'), false, false)});
  EXPECT_NE(Slurp(dir.File("wal_delta_0")).find(std::string(70000, 'z')), std::string::npos);
}

TEST(WALFilesystemTest, DeltaFileRollsOverAtItsRecordLimit) {
  TempDir dir;
  WALFilesystem store(dir.path(), Fast());
  std::vector<Op::Ptr> batch;
  for (int i = 0; i < 50001; ++i) {
    batch.push_back(MakeOp(Op::kWriteRecord, std::to_string(i), false, false));
    if (batch.size() == 10000) {
      RunBatch(&store, batch);
      batch.clear();
    }
  }
  batch.back()->make_durable = true;
  RunBatch(&store, batch);
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0", "wal_delta_1"}));
  EXPECT_EQ(Slurp(dir.File("wal_delta_1")).substr(0, Frame("50000").size() + 4),
            Frame("50000") + EndMarker());
}

TEST(WALFilesystemTest, CheckpointReplacesOlderFiles) {
  TempDir dir;
  {
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "d0")});
    RunBatch(&store, {MakeOp(Op::kStartCheckpoint, "", true), MakeOp(Op::kWriteRecord, "c", true),
                 MakeOp(Op::kWriteRecord, "d1")});
    EXPECT_EQ(dir.Names(),
              std::set<std::string>({"wal_delta_0", "wal_delta_1", "tmp_wal_checkpoint_1"}));
    RunBatch(&store, {MakeOp(Op::kFinalizeCheckpoint, "", true)});
    EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_1", "wal_checkpoint_1"}));
  }
  WALFilesystem store(dir.path(), Fast());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{{"c", true}, {"d1", false}}));
}

TEST(WALFilesystemTest, DropOldDeltaEpisodesKeepsTheNewest) {
  TempDir dir;
  for (int i = 0; i < 4; ++i) Spit(dir.File("wal_delta_" + std::to_string(i)), Frame("r"));
  WALFilesystem::Params p = Fast();
  p.can_drop_old_delta_episodes = true;
  WALFilesystem store(dir.path(), p);
  store.DropOldDeltaEpisodes(/*max_total_bytes=*/1000, 0);  // under the limit: nothing
  RunBatch(&store, {});
  EXPECT_EQ(dir.Names().size(), 4u);
  store.DropOldDeltaEpisodes(0, 0);
  RunBatch(&store, {});  // the drop runs on the disk worker before this batch
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_3"}));
}

TEST(WALFilesystemTest, OldestEpisodeStartsRecoveryWhenEpisodesAreDropped) {
  TempDir dir;
  Spit(dir.File("wal_delta_5"), Frame("five"));
  Spit(dir.File("wal_delta_6"), Frame("six"));
  WALFilesystem::Params p = Fast();
  p.can_drop_old_delta_episodes = true;
  WALFilesystem store(dir.path(), p);
  EXPECT_EQ(RecoverAll(&store).records,
            (std::vector<std::pair<std::string, bool>>{{"five", false}, {"six", false}}));
}

TEST(WALFilesystemDeathTest, SecondStoreOnTheSameDirectory) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  TempDir dir;
  WALFilesystem first(dir.path(), Fast());
  EXPECT_DEATH(WALFilesystem(dir.path(), Fast()),
               "WAL directory already in use by another instance of WALFilesystem");
}

TEST(WALFilesystemTest, LogOverFileStoreSurvivesRestart) {
  TempDir dir;
  {
    auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
    WriteAheadLog log(store, WriteAheadLog::Params());
    std::promise<void> all;
    int left = 3;
    for (int i = 0; i < 3; ++i) {
      log.AddDeltaRecord(ZeroCopyBuffer::FromString("p" + std::to_string(i)), [&](Error e) {
        EXPECT_EQ(e, WriteAheadLog::kNoError);
        if (--left == 0) all.set_value();
      });
    }
    all.get_future().wait();
  }
  auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  std::vector<std::string> got;
  std::promise<Error> done;
  log.InitiateRecovery(
      [&got](ZeroCopyBuffer::PtrConst p, bool) { got.push_back(p->ToString()); },
      [&done](Error e) { done.set_value(e); });
  EXPECT_EQ(done.get_future().get(), WriteAheadLog::kNoError);
  EXPECT_EQ(got, std::vector<std::string>({"p0", "p1", "p2"}));
}

}  // namespace
}  // namespace tarvex::storage
