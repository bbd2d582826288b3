/*
 * Drives a WALFilesystem with batches of operations, and in some tests through a WriteAheadLog,
 * and compares the answers and the bytes on disk with what is expected. An operation carries both
 * the request and the store's answer, so tests keep the pointer and read it after RunBatch
 * returns. Most tests plant files with Spit and Frame or write through one store, destroy it, and
 * recover with a second one; the first has to be gone, since a directory admits one store at a
 * time. RecoverAll starts a recovery and then asks for records one by one until none comes.
 */
#include "open_util/storage/WAL_filesystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <linux/magic.h>
#include <signal.h>
#include <sys/resource.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "open_util/base/adler32.h"
#include "testing/base/bounded_wait.h"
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

  // Everything in the directory except the dot entries, subdirectories included, so comparing it
  // with a set also catches files that should not be there.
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

// A file that cannot be opened reads as an empty string, so an empty result alone does not show
// that the file exists.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the whole file. The temporary stream is destroyed at the end of the statement, so the
// bytes are written out before the function returns.
void Spit(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// One record as the store frames it on disk.
std::string Frame(const std::string& record) {
  // The magic number, the length, the payload and the checksum, in the machine's byte order.
  // Everything but the payload takes 12 bytes, so "one" becomes 15; the offsets in the tests below
  // rest on this. The checksum covers the payload alone.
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

// The four bytes that the store puts after the last flushed record, where the next record's magic
// number would stand.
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
  // Only a write carries a record. For a read the field stays unset, and the store's answer fills
  // it or leaves it null.
  if (opcode == Op::kWriteRecord) op->record = ZeroCopyBuffer::FromString(record);
  return op;
}

// Runs one batch and waits for its completion.
void RunBatch(WALFilesystem* store, const std::vector<Op::Ptr>& ops) {
  auto batch = std::make_shared<WriteAheadLog::OpQueue>(ops.begin(), ops.end());
  // Lives on the stack and is captured by reference, which holds because the function does not
  // return before the callback has run. An empty batch is answered too, so tests also use one to
  // wait for earlier work.
  std::promise<void> done;
  store->Queue(batch, [&done]() { done.set_value(); });
  ::tarvex::testing::AwaitOrAbort(done.get_future());
}

// Records in the order they came, each with whether it is from the checkpoint. On an error, those
// read before it remain.
struct Recovered {
  std::vector<std::pair<std::string, bool>> records;
  Error error = WriteAheadLog::kNoError;
};

Recovered RecoverAll(WALFilesystem* store) {
  Recovered out;
  auto init = MakeOp(Op::kInitiateRecovery);
  // Must come first and in a batch of its own: its error decides whether records are asked for at
  // all.
  RunBatch(store, {init});
  out.error = init->error;
  while (out.error == WriteAheadLog::kNoError) {
    auto read = MakeOp(Op::kReadRecord);
    RunBatch(store, {read});
    out.error = read->error;
    // A null record means the end of the log or an error; the error was taken over the line
    // before, so both cases leave here.
    if (!read->record) break;
    out.records.emplace_back(read->record->ToString(), read->is_checkpoint);
  }
  return out;
}

// Recovery through a log over a new store: its error and the payloads.
std::pair<Error, std::vector<std::string>> RecoverThroughLog(const std::string& dir) {
  auto store = std::make_shared<WALFilesystem>(dir, WALFilesystem::Params());
  WriteAheadLog log(store, WriteAheadLog::Params());
  std::vector<std::string> got;
  std::promise<Error> done;
  log.InitiateRecovery(
      [&got](ZeroCopyBuffer::PtrConst p, bool) { got.push_back(p->ToString()); },
      [&done](Error e) { done.set_value(e); });
  // The wait comes before got is copied into the pair, so replay has finished adding to it.
  return {::tarvex::testing::AwaitOrAbort(done.get_future()), got};
}

// An ext2 file system on a loop device whose backing file lies on a tmpfs
// of its own (root only): filling that tmpfs makes the device's writes
// fail, as a failing disk's do, while the file system's page cache keeps
// what was written.
class FailingDisk {
 public:
  // Empty `why` when it is ready; else what is missing.
  FailingDisk() {
    // The constructor reports through why_ instead of failing, so that a test can skip itself on
    // machines where the setup is not possible. Each later step returns early in the same way.
    if (geteuid() != 0) {
      why_ = "needs root (tmpfs, loop device and mount)";
      return;
    }
    back_ = dir_.Path("back");
    mnt_ = dir_.Path("mnt");
    mkdir(back_.c_str(), 0755);
    mkdir(mnt_.c_str(), 0755);
    // 64 MiB, twice the size of the image, so the image alone does not fill it and Fail has to add
    // a filler.
    if (mount("tmpfs", back_.c_str(), "tmpfs", 0, "size=64m") != 0) {
      why_ = std::string("mount tmpfs: ") + strerror(errno);
      return;
    }
    back_mounted_ = true;
    const std::string image = back_ + "/image";
    const int img = open(image.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    // ftruncate sets the 32 MiB size without allocating blocks. The image therefore takes space
    // from the tmpfs only as it is written, which is what lets a full tmpfs make device writes
    // fail.
    if (img < 0 || ftruncate(img, 32 << 20) != 0) {
      why_ = std::string("image: ") + strerror(errno);
      if (img >= 0) close(img);
      return;
    }
    if (!Run({"mkfs.ext2", "-q", "-F", image})) {
      why_ = "mkfs.ext2 (Debian e2fsprogs) failed";
      close(img);
      return;
    }
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    // Asks the kernel for the number of a free loop device; -1 stands for failure in either step
    // and leads to the error branch below.
    const int n = control < 0 ? -1 : ioctl(control, LOOP_CTL_GET_FREE);
    if (control >= 0) close(control);
    loop_path_ = "/dev/loop" + std::to_string(n);
    loop_ = n < 0 ? -1 : open(loop_path_.c_str(), O_RDWR | O_CLOEXEC);
    if (loop_ < 0 || ioctl(loop_, LOOP_SET_FD, img) != 0) {
      why_ = std::string("no loop device: ") + strerror(errno);
      close(img);
      if (loop_ >= 0) close(loop_);
      // Tells the destructor that no loop device is attached, so it does not use the descriptor
      // just closed.
      loop_ = -1;
      return;
    }
    // The loop device holds its own reference to the image by now.
    close(img);
    // errors=continue keeps the file system in use after a failed write, where another setting
    // could make it read-only and so hide the case under test.
    if (mount(loop_path_.c_str(), mnt_.c_str(), "ext2", 0, "errors=continue") != 0) {
      why_ = std::string("mount ext2: ") + strerror(errno);
      return;
    }
    mnt_mounted_ = true;
  }
  ~FailingDisk() {
    // Space has to be free again before unmounting, which writes dirty pages back to the device.
    // The teardown then runs opposite to the setup: the ext2 mount, the loop device, and the tmpfs
    // that holds its image.
    Heal();
    // If the mount is still busy it is detached lazily, so that a failed test does not leave it in
    // the directory tree.
    if (mnt_mounted_ && umount(mnt_.c_str()) != 0) umount2(mnt_.c_str(), MNT_DETACH);
    if (loop_ >= 0) {
      ioctl(loop_, LOOP_CLR_FD, 0);
      close(loop_);
    }
    if (back_mounted_ && umount(back_.c_str()) != 0) umount2(back_.c_str(), MNT_DETACH);
  }

  const std::string& why() const { return why_; }
  std::string Dir(const std::string& name) const {
    const std::string d = mnt_ + "/" + name;
    mkdir(d.c_str(), 0755);
    return d;
  }
  // From now on the device's writes fail.
  void Fail() {
    const int fd = open((back_ + "/filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    std::vector<char> zeros(1 << 16, 0);
    // Writes 64 KiB blocks until one fails, normally because the tmpfs is full. From then on the
    // device cannot store a block for which the image has no space yet.
    while (fd >= 0 && write(fd, zeros.data(), zeros.size()) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  // Gives the space back, so device writes succeed again. Does nothing when the tmpfs was never
  // mounted, and may be called twice.
  void Heal() {
    if (back_mounted_) unlink((back_ + "/filler").c_str());
  }

 private:
  static bool Run(const std::vector<std::string>& argv) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      // Reached only when execvp fails. _exit ends the forked copy at once, without running the
      // test program's exit handlers; the 127 makes Run return false.
      _exit(127);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  ::tarvex::testing::ScopedTempDir dir_{"wal_fs_disk"};
  std::string back_, mnt_, loop_path_, why_;
  // Record which steps of the constructor succeeded, so the destructor undoes those and no others.
  bool back_mounted_ = false, mnt_mounted_ = false;
  int loop_ = -1;
};

// For tests that look at file names and contents and do not depend on durability.
WALFilesystem::Params Fast() {
  WALFilesystem::Params p;
  p.durable_writes = false;
  return p;
}

TEST(WALFilesystemTest, EmptyDirectoryThenRoundTripThroughRestart) {
  TempDir dir;
  {
    // The inner scope ends this store before the second one opens the same directory.
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    Recovered r = RecoverAll(&store);
    EXPECT_EQ(r.error, WriteAheadLog::kNoError);
    EXPECT_TRUE(r.records.empty());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "one"), MakeOp(Op::kWriteRecord, "two")});
    EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0"}));
    // Flushed data ends with the end marker; the rest of the file is zeros.
    const std::string bytes = Slurp(dir.File("wal_delta_0"));
    // Two frames of 15 bytes and a marker of 4 make the 34 bytes compared.
    EXPECT_EQ(bytes.substr(0, 34), Frame("one") + Frame("two") + EndMarker());
  }
  WALFilesystem store(dir.path(), WALFilesystem::Params());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{{"one", false}, {"two", false}}));
  // Every run starts a new delta episode.
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "three")});
  // The recovered file is not appended to; the new record opens episode 1.
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0", "wal_delta_1"}));
}

TEST(WALFilesystemTest, EpisodeOrderAndMissingDelta) {
  TempDir dir;
  // Recovery begins at checkpoint 3, goes on with delta 3 of the same episode and then delta 4.
  // The newest file has no end marker, which is accepted there.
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
    // Delta 1 is gone, and the new record went to episode 5, one past the newest that was found.
    EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_checkpoint_3", "wal_delta_3",
                                                   "wal_delta_4", "wal_delta_5"}));
  }

  TempDir gap;
  Spit(gap.File("wal_delta_0"), Frame("a") + EndMarker());
  // Episode 1 is absent. The record of episode 0 is still returned, and the error comes when
  // recovery has to go on to the next file.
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

// Planted damage and what recovery makes of it. Only a tail of the newest
// delta file that no valid record follows is dropped (and sealed with an end
// marker, so that it stays readable once a newer file exists); everything
// else is corruption, and recovery then writes nothing.
TEST(WALFilesystemTest, PlantedDamageTable) {
  using Records = std::vector<std::pair<std::string, bool>>;
  const std::vector<std::string> cp = {"c1", "c2", "c3"};
  const std::vector<std::string> older = {"d1", "d2", "d3"};
  const std::vector<std::string> newest = {"e1", "e2-longer", "e3", "e4-the-last"};
  auto framed = [](const std::vector<std::string>& recs) {
    std::string out;
    for (const auto& r : recs) out += Frame(r);
    return out;
  };
  // Offset of record i of a file.
  auto at = [](const std::vector<std::string>& recs, size_t i) {
    // Each record before i adds 12 bytes of framing and its payload. For newest the records start
    // at 0, 14, 35 and 49.
    int64_t off = 0;
    for (size_t k = 0; k < i; ++k) off += 12 + recs[k].size();
    return off;
  };
  const std::string kCp = "wal_checkpoint_1", kOlder = "wal_delta_1", kNewest = "wal_delta_2";
  struct Case {
    const char* name;
    std::string file;
    std::function<void(std::string*)> damage;
    Error want;
    // Counts into c1 to c3, d1 to d3, e1 to e4: 6 is the whole checkpoint and older delta, 7 adds
    // e1, 9 lacks only the last record, and 10 is everything.
    size_t returned;  // records returned, in order, before the end or the error
  };
  // The last record starts at 49 and the end marker stands at 72. A cut at last + 9 = 58 thus
  // leaves the 8-byte preamble and one payload byte, while a cut at end + 2 = 74 splits the marker
  // and costs no record.
  const int64_t last = at(newest, 3);
  const int64_t end = at(newest, 4);
  const Case cases[] = {
      // Torn tails.
      {"newest cut inside its last record", kNewest, [&](std::string* f) { f->resize(last + 9); },
       WriteAheadLog::kNoError, 9},
      {"newest cut inside its last preamble", kNewest, [&](std::string* f) { f->resize(last + 5); },
       WriteAheadLog::kNoError, 9},
      {"newest cut inside the end marker", kNewest, [&](std::string* f) { f->resize(end + 2); },
       WriteAheadLog::kNoError, 10},
      {"newest cut at a record boundary", kNewest, [&](std::string* f) { f->resize(end); },
       WriteAheadLog::kNoError, 10},
      {"newest: zeros where the end marker was", kNewest,
       [&](std::string* f) { f->replace(end, 4, std::string(4, '\0')); }, WriteAheadLog::kNoError,
       10},
      {"newest: a half-written record then zeros", kNewest,
       [&](std::string* f) { f->replace(last + 10, f->size() - last - 10, 40, '\0'); },
       WriteAheadLog::kNoError, 9},
      // Indistinguishable from a torn flush: nothing valid follows.
      {"newest: flipped byte in its last record", kNewest,
       [&](std::string* f) { (*f)[last + 9] ^= 0x20; }, WriteAheadLog::kNoError, 9},
      // Corruption.
      {"newest: flipped byte in the middle", kNewest,
       [&](std::string* f) { (*f)[at(newest, 1) + 10] ^= 0x01; }, WriteAheadLog::kCorrupt, 7},
      {"newest: flipped record size in the middle", kNewest,
       [&](std::string* f) { (*f)[at(newest, 1) + 4] ^= 0x40; }, WriteAheadLog::kCorrupt, 7},
      {"newest: flipped magic in the middle", kNewest,
       [&](std::string* f) { (*f)[at(newest, 2)] ^= 0x01; }, WriteAheadLog::kCorrupt, 8},
      {"newest: zero range in the middle", kNewest,
       [&](std::string* f) { f->replace(at(newest, 1) + 3, 20, 20, '\0'); },
       WriteAheadLog::kCorrupt, 7},
      {"checkpoint: flipped byte", kCp, [&](std::string* f) { (*f)[at(cp, 1) + 8] ^= 0x01; },
       WriteAheadLog::kCorrupt, 1},
      {"checkpoint: flipped byte in its last record", kCp,
       [&](std::string* f) { (*f)[at(cp, 2) + 9] ^= 0x01; }, WriteAheadLog::kCorrupt, 2},
      {"checkpoint: truncated", kCp, [&](std::string* f) { f->resize(at(cp, 2) + 5); },
       WriteAheadLog::kCorrupt, 2},
      {"older delta: flipped byte in its last record", kOlder,
       [&](std::string* f) { (*f)[at(older, 2) + 8] ^= 0x01; }, WriteAheadLog::kCorrupt, 5},
      {"older delta: cut inside its last record", kOlder,
       [&](std::string* f) { f->resize(at(older, 2) + 9); }, WriteAheadLog::kCorrupt, 5},
  };
  // Each case plants the same three files with one of them damaged. The damage is applied in
  // memory, so files also tells what an untouched directory must look like afterwards.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::map<std::string, std::string> files = {
        {kCp, framed(cp) + EndMarker()},
        {kOlder, framed(older) + EndMarker()},
        {kNewest, framed(newest) + EndMarker() + std::string(64, '\0')},
    };
    c.damage(&files[c.file]);
    for (const auto& [name, bytes] : files) Spit(dir.File(name), bytes);
    Records want;
    for (const auto& r : cp) want.emplace_back(r, true);
    for (const auto& r : older) want.emplace_back(r, false);
    for (const auto& r : newest) want.emplace_back(r, false);
    // Cuts the full list of ten down to those expected before the end or the error.
    want.resize(c.returned);
    {
      WALFilesystem store(dir.path(), WALFilesystem::Params());
      Recovered r = RecoverAll(&store);
      EXPECT_EQ(r.error, c.want);
      EXPECT_EQ(r.records, want);
      // Tried in both outcomes: after corruption it must leave no trace on disk, after a torn tail
      // it must go to a new file.
      RunBatch(&store, {MakeOp(Op::kWriteRecord, "after")});
    }
    // Comparing names and contents catches a new file, a seal written over the damage and a
    // collected file alike.
    if (c.want != WriteAheadLog::kNoError) {
      // Nothing written: no new file, no byte changed.
      EXPECT_EQ(dir.Names(), std::set<std::string>({kCp, kOlder, kNewest}));
      for (const auto& [name, bytes] : files) EXPECT_EQ(Slurp(dir.File(name)), bytes) << name;
      continue;
    }
    // The torn tail was sealed: the next recovery reads the damaged file as
    // an older one, then the new record.
    want.emplace_back("after", false);
    // wal_delta_2 is no longer the newest here, so an unsealed tail in it would now count as
    // corruption.
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    Recovered again = RecoverAll(&store);
    EXPECT_EQ(again.error, WriteAheadLog::kNoError);
    EXPECT_EQ(again.records, want);
  }
}

TEST(WALFilesystemTest, TemporaryCheckpointDeletedSpuriousEntriesLeft) {
  TempDir dir;
  // An unfinished checkpoint is removed, and its record is not returned. The other names do not
  // count as log files and must stay, even the directory that is named like a delta file.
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
  // The last three fields are compared only when ok is true; in refused rows they are
  // placeholders.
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
  // Two accepted rows are easy to overlook: "wal_delta_7_x" parses as episode 7 in spite of its
  // suffix, and "wal_delta_-1" gives -1. A leading zero is refused, and so is the temporary prefix
  // on a delta.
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
    // Value of the mode flag after the store has run. The store changes the flag itself: in the
    // first row it goes from 16 to 0 when the file system refuses the first mode.
    int mode_after;
    bool blocks_allocated;
  } rows[] = {
      {"zero range refused, plain fallocate", true, 0, true},
      {"fallocate off, ftruncate", false, 16, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Puts the flags back at the end of each row, including the one that the store changes, so
    // neither the next row nor another test sees it.
    gflags::FlagSaver saver;
    FLAGS_wal_filesystem_extend_file_size_threshold_for_ftruncate = 0;
    FLAGS_wal_filesystem_fallocate_mode = 16;
    FLAGS_wal_filesystem_use_fallocate = row.use_fallocate;
    const char* old_tmpdir = getenv("TMPDIR");
    // Copied before setenv, which may invalidate the pointer that getenv returned. TMPDIR points
    // to /dev/shm only while the directory is created.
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
    // st_blocks counts units of 512 bytes. Allocation gives the file real blocks for its extended
    // size, while ftruncate leaves a hole, so the size alone could not tell the two apart.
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
  // Neither record asks to be durable, so the batch completes while both are still held in memory
  // and the file has no bytes.
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "a", false, false),
               MakeOp(Op::kWriteRecord, "b", false, false)});
  EXPECT_EQ(Slurp(dir.File("wal_delta_0")).size(), 0u);
  RunBatch(&store, {MakeOp(Op::kWriteRecord, "c", false, true)});
  // One durable record takes the two buffered ones to disk with it, in order. Each frame is 13
  // bytes, so 39 bytes and the marker are compared.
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
  // Five full batches of 10000 are sent within the loop, and one record, number 50000, is left
  // over for the batch after it.
  for (int i = 0; i < 50001; ++i) {
    batch.push_back(MakeOp(Op::kWriteRecord, std::to_string(i), false, false));
    if (batch.size() == 10000) {
      RunBatch(&store, batch);
      batch.clear();
    }
  }
  // Only this last record asks for durability, which forces it out of the buffer so that its file
  // can be examined.
  batch.back()->make_durable = true;
  RunBatch(&store, batch);
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0", "wal_delta_1"}));
  // The first 50000 records, 0 to 49999, filled wal_delta_0; the new file begins with the next
  // one.
  EXPECT_EQ(Slurp(dir.File("wal_delta_1")).substr(0, Frame("50000").size() + 4),
            Frame("50000") + EndMarker());
}

TEST(WALFilesystemTest, CheckpointReplacesOlderFiles) {
  TempDir dir;
  {
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "d0")});
    // Starting the checkpoint also opens a new episode: d1 goes to delta 1, which the checkpoint
    // does not cover, while c goes to the temporary file.
    RunBatch(&store, {MakeOp(Op::kStartCheckpoint, "", true), MakeOp(Op::kWriteRecord, "c", true),
                 MakeOp(Op::kWriteRecord, "d1")});
    EXPECT_EQ(dir.Names(),
              std::set<std::string>({"wal_delta_0", "wal_delta_1", "tmp_wal_checkpoint_1"}));
    RunBatch(&store, {MakeOp(Op::kFinalizeCheckpoint, "", true)});
    // Finalizing renames the temporary file and removes delta 0, whose records the checkpoint
    // replaces.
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
  // The four files hold 13 bytes each, 52 in all.
  store.DropOldDeltaEpisodes(/*max_total_bytes=*/1000, 0);  // under the limit: nothing
  // The drop has no callback of its own, so an empty batch is queued behind it to wait for its
  // end.
  RunBatch(&store, {});
  EXPECT_EQ(dir.Names().size(), 4u);
  store.DropOldDeltaEpisodes(0, 0);
  RunBatch(&store, {});  // the drop runs on the disk worker before this batch
  // Even a limit of 0 bytes leaves the newest file.
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_3"}));
}

TEST(WALFilesystemTest, OldestEpisodeStartsRecoveryWhenEpisodesAreDropped) {
  TempDir dir;
  // The log starts at episode 5 with no checkpoint. Where old episodes may be dropped, the absence
  // of 0 to 4 is expected and recovery begins at the oldest file present.
  Spit(dir.File("wal_delta_5"), Frame("five") + EndMarker());
  Spit(dir.File("wal_delta_6"), Frame("six"));
  WALFilesystem::Params p = Fast();
  p.can_drop_old_delta_episodes = true;
  WALFilesystem store(dir.path(), p);
  EXPECT_EQ(RecoverAll(&store).records,
            (std::vector<std::pair<std::string, bool>>{{"five", false}, {"six", false}}));
}

TEST(WALFilesystemDeathTest, SecondStoreOnTheSameDirectory) {
  // This style starts the test program afresh for the dying statement instead of only forking,
  // which matters because the first store already runs a worker thread.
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
    ::tarvex::testing::AwaitOrAbort(all.get_future());
  }
  // The log and its store were destroyed with the scope above, so the directory is free for a new
  // store.
  EXPECT_EQ(RecoverThroughLog(dir.path()),
            std::make_pair(WriteAheadLog::kNoError, std::vector<std::string>({"p0", "p1", "p2"})));
}

// Syncs as the observer sees them, in order.
struct SyncLog {
  // Guards events: the observer may be called from another thread than the test's.
  std::mutex mu;
  std::vector<std::pair<std::string, int64_t>> events;
  // The observer keeps a pointer to this object, so the log has to outlive the store; tests
  // declare it first. Directory syncs appear with -1 in place of a size.
  WALFilesystem::Params Params() {
    WALFilesystem::Params p;
    p.sync_observer = [this](const std::string& path, int64_t bytes) {
      std::lock_guard<std::mutex> l(mu);
      events.emplace_back(path.substr(path.rfind('/') + 1), bytes);
    };
    return p;
  }
};

// A writer that died between its write and its sync leaves records only in
// the page cache; recovery makes every file it read durable, then the
// directory, before it completes.
TEST(WALFilesystemTest, RecoverySyncsWhatItReadBeforeCompleting) {
  TempDir dir;
  const std::string dir_name = dir.path().substr(dir.path().rfind('/') + 1);
  Spit(dir.File("wal_checkpoint_1"), Frame("c") + EndMarker());
  Spit(dir.File("wal_delta_1"), Frame("d1") + EndMarker());
  // A whole record of 14 bytes, then 9 bytes of another: its 8-byte preamble and one byte of
  // payload.
  Spit(dir.File("wal_delta_2"), Frame("d2") + Frame("torn").substr(0, 9));
  SyncLog log;
  WALFilesystem store(dir.path(), log.Params());
  auto init = MakeOp(Op::kInitiateRecovery);
  // Driven by hand and not through RecoverAll, so that the order of events can be checked once the
  // last read has been answered.
  RunBatch(&store, {init});
  std::vector<std::string> got;
  for (;;) {
    auto read = MakeOp(Op::kReadRecord);
    RunBatch(&store, {read});
    ASSERT_EQ(read->error, WriteAheadLog::kNoError);
    if (!read->record) break;
    got.push_back(read->record->ToString());
  }
  EXPECT_EQ(got, std::vector<std::string>({"c", "d1", "d2"}));
  const int64_t sealed = 14 + 9;  // d2, then the torn record's 9 bytes
  std::lock_guard<std::mutex> l(log.mu);
  // The order matters: each file read is synced before the closing directory sync. The sizes are
  // the full lengths of the files, 13 + 4 = 17 for the checkpoint, 18 for delta 1 and 23 for the
  // sealed delta 2.
  EXPECT_EQ(log.events, (std::vector<std::pair<std::string, int64_t>>{
                            {dir_name, -1},  // the inspection, before collecting
                            {"wal_checkpoint_1", 13 + 4},
                            {"wal_delta_1", 14 + 4},
                            {"wal_delta_2", sealed},
                            {dir_name, -1}}));
  // The end marker took the place of the torn record's magic number at offset 14, so a later
  // recovery ends this file after d2.
  EXPECT_EQ(Slurp(dir.File("wal_delta_2")).substr(14, 4), EndMarker());
}

// The checkpoint's rename is durable before its finalization is answered,
// with or without garbage collection.
TEST(WALFilesystemTest, FinalizedCheckpointIsDurableBeforeItsAnswer) {
  for (const bool gc : {true, false}) {
    SCOPED_TRACE(gc ? "gc" : "no gc");
    gflags::FlagSaver saver;
    FLAGS_wal_filesystem_gc_old_files = gc;
    TempDir dir;
    const std::string dir_name = dir.path().substr(dir.path().rfind('/') + 1);
    SyncLog log;
    WALFilesystem store(dir.path(), log.Params());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "d0")});
    // Buffered until the finalization closes the file.
    RunBatch(&store, {MakeOp(Op::kStartCheckpoint, "", true),
                      MakeOp(Op::kWriteRecord, "c", true, false)});
    // Number of syncs seen so far, so that only those of the finalization are compared below.
    size_t before;
    {
      std::lock_guard<std::mutex> l(log.mu);
      before = log.events.size();
    }
    auto fin = MakeOp(Op::kFinalizeCheckpoint, "", true);
    RunBatch(&store, {fin});
    EXPECT_EQ(fin->error, WriteAheadLog::kNoError);
    std::lock_guard<std::mutex> l(log.mu);
    const std::vector<std::pair<std::string, int64_t>> after(log.events.begin() + before,
                                                             log.events.end());
    // The file's 17 bytes are synced while it still has its temporary name, then the directory,
    // which makes the rename durable. Both must have been seen by the time RunBatch returns.
    EXPECT_EQ(after, (std::vector<std::pair<std::string, int64_t>>{
                         {"tmp_wal_checkpoint_1", 13 + 4}, {dir_name, -1}}));
    EXPECT_EQ(dir.Names().count("wal_checkpoint_1"), 1u);
    // Without collection the old delta file stays, although the checkpoint covers it.
    EXPECT_EQ(dir.Names().count("wal_delta_0"), gc ? 0u : 1u);
  }
}

// A record at the size limit is refused to its caller alone; a checkpoint
// that misses one is never finalized.
TEST(WALFilesystemTest, OversizedRecordsAreRefused) {
  gflags::FlagSaver saver;
  // Makes the boundary cheap to test: a record of 100 bytes is refused, one of 99 is accepted.
  FLAGS_wal_filesystem_max_record_size_bytes = 100;
  TempDir dir;
  {
    WALFilesystem store(dir.path(), WALFilesystem::Params());
    auto big = MakeOp(Op::kWriteRecord, std::string(100, 'b'));
    auto fits = MakeOp(Op::kWriteRecord, std::string(99, 'f'));
    // The refused record stands between two good ones in a single batch, to show that its
    // neighbors are still written.
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "d0"), big, fits});
    EXPECT_EQ(big->error, WriteAheadLog::kUnableToWrite);
    EXPECT_EQ(fits->error, WriteAheadLog::kNoError);
    auto big_cp = MakeOp(Op::kWriteRecord, std::string(200, 'c'), true);
    RunBatch(&store, {MakeOp(Op::kStartCheckpoint, "", true), MakeOp(Op::kWriteRecord, "c", true),
                      big_cp, MakeOp(Op::kWriteRecord, "d1")});
    EXPECT_EQ(big_cp->error, WriteAheadLog::kUnableToWrite);
    auto fin = MakeOp(Op::kFinalizeCheckpoint, "", true);
    RunBatch(&store, {fin});
    // The checkpoint lacks a record, so finalizing it would let it replace delta files whose
    // content it does not fully hold.
    EXPECT_EQ(fin->error, WriteAheadLog::kUnableToWrite);
    auto later = MakeOp(Op::kWriteRecord, "d2");
    RunBatch(&store, {later});
    // The refusals are not sticky, unlike an error found in recovery, which blocks later writes.
    EXPECT_EQ(later->error, WriteAheadLog::kNoError);
  }
  EXPECT_EQ(dir.Names().count("wal_checkpoint_1"), 0u);
  WALFilesystem store(dir.path(), WALFilesystem::Params());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  // The checkpoint's own record "c" is not among them. d0 is still there because no finalization
  // took place to collect its file.
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{
                           {"d0", false}, {std::string(99, 'f'), false}, {"d1", false},
                           {"d2", false}}));
}

// Through the log: the refused record's callback gets the error at once, the
// log goes on and its chain stays whole.
TEST(WALFilesystemTest, LogRefusesOversizedRecordsAndGoesOn) {
  gflags::FlagSaver saver;
  FLAGS_wal_filesystem_max_record_size_bytes = 200;
  TempDir dir;
  {
    auto store = std::make_shared<WALFilesystem>(dir.path(), WALFilesystem::Params());
    WriteAheadLog log(store, WriteAheadLog::Params());
    // Adds one record and waits for its answer, so the order of the calls is the order in the log
    // and each error belongs to one payload.
    auto add = [&log](const std::string& payload) {
      std::promise<Error> done;
      log.AddDeltaRecord(ZeroCopyBuffer::FromString(payload),
                         [&done](Error e) { done.set_value(e); });
      return ::tarvex::testing::AwaitOrAbort(done.get_future());
    };
    EXPECT_EQ(add("first"), WriteAheadLog::kNoError);
    EXPECT_EQ(add(std::string(300, 'x')), WriteAheadLog::kUnableToWrite);
    EXPECT_EQ(add("second"), WriteAheadLog::kNoError);

    ASSERT_TRUE(log.StartCheckpoint(true, nullptr));
    std::promise<Error> cp_done, fin_done;
    log.AddCheckpointRecord(ZeroCopyBuffer::FromString(std::string(300, 'c')),
                            [&cp_done](Error e) { cp_done.set_value(e); });
    EXPECT_EQ(::tarvex::testing::AwaitOrAbort(cp_done.get_future()), WriteAheadLog::kUnableToWrite);
    log.FinalizeCheckpoint([&fin_done](Error e) { fin_done.set_value(e); });
    EXPECT_EQ(::tarvex::testing::AwaitOrAbort(fin_done.get_future()), WriteAheadLog::kUnableToWrite);
    // The failed finalization still ends the checkpoint in the log, which then takes further delta
    // records.
    EXPECT_FALSE(log.checkpointing());
    EXPECT_EQ(add("third"), WriteAheadLog::kNoError);
  }
  EXPECT_EQ(RecoverThroughLog(dir.path()),
            std::make_pair(WriteAheadLog::kNoError,
                           std::vector<std::string>({"first", "second", "third"})));
}

// A flush that fails (here past a file size limit, as on a full disk) when a
// delta file rolls over leaves that file the newest: no new file follows it,
// so its unfinished tail still reads as a torn tail and not as corruption.
TEST(WALFilesystemTest, FailedFlushAtRolloverCreatesNoNewerFile) {
  gflags::FlagSaver saver;
  // Keeps the file from being extended ahead of the data, which would run into the size limit set
  // below before the flush under test.
  FLAGS_wal_filesystem_extend_incr = 0;
  TempDir dir;
  WALFilesystem::Params params;
  // r1 and the 500-byte record fill the file, so r3 has to roll over, and that first flushes what
  // is still buffered.
  params.max_delta_file_records = 2;
  {
    WALFilesystem store(dir.path(), params);
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "r1")});
    // Not durable, so it stays in memory until the rollover has to write it out.
    RunBatch(&store, {MakeOp(Op::kWriteRecord, std::string(500, 'b'), false, false)});
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default a write past the limit raises SIGXFSZ and ends the process; when the signal is
    // ignored the write fails with an error that the store can report.
    sighandler_t old = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // The file already holds 18 bytes, so a frame of 512 cannot fit under 100. Only the soft limit
    // is lowered, because a process may raise that one again.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    auto third = MakeOp(Op::kWriteRecord, "r3");
    RunBatch(&store, {third});
    // The limit applies to the whole process, so it is restored before the checks and before the
    // store is destroyed.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, old);
    EXPECT_EQ(third->error, WriteAheadLog::kUnableToWrite);
  }
  EXPECT_EQ(dir.Names(), std::set<std::string>({"wal_delta_0"}));
  WALFilesystem store(dir.path(), WALFilesystem::Params());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  // The 500-byte record was not flushed whole and is dropped as a torn tail. Had wal_delta_1 been
  // created, the same tail would make recovery answer with corruption.
  EXPECT_EQ(r.records, (std::vector<std::pair<std::string, bool>>{{"r1", false}}));
}

// A sync that failed leaves its bytes in the page cache, and a later sync
// succeeds: recovery must read what the device holds, not those bytes.
TEST(WALFilesystemTest, RecoveryReadsTheDeviceAfterAFailedSync) {
  // Declared before the stores, so that it is destroyed after them and its file system is no
  // longer in use when it is unmounted.
  FailingDisk disk;
  if (!disk.why().empty()) GTEST_SKIP() << disk.why();
  const std::string dir = disk.Dir("wal");
  {
    WALFilesystem store(dir, WALFilesystem::Params());
    RunBatch(&store, {MakeOp(Op::kWriteRecord, "kept")});
    // Brings the first record and the file system's own metadata to the device while it still
    // works.
    sync();
    disk.Fail();
    // Large enough to need blocks for which the image has no space yet; with the tmpfs full, its
    // sync fails.
    auto lost = MakeOp(Op::kWriteRecord, std::string(20000, 'l'));
    RunBatch(&store, {lost});
    EXPECT_EQ(lost->error, WriteAheadLog::kUnableToWrite);
  }
  // From here on syncs succeed, which is the dangerous moment: the lost bytes may still be
  // readable from the page cache although the device does not hold them.
  disk.Heal();
  WALFilesystem store(dir, WALFilesystem::Params());
  Recovered r = RecoverAll(&store);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  std::vector<std::string> got;
  for (const auto& [record, is_checkpoint] : r.records) {
    // Long records are shown by their size only, to keep a failure message readable.
    got.push_back(record.size() > 16 ? std::to_string(record.size()) + " bytes" : record);
  }
  EXPECT_EQ(got, std::vector<std::string>({"kept"}));
}

}  // namespace
}  // namespace tarvex::storage
