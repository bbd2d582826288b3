/*
 * Keeps a write-ahead log as numbered files in one directory: delta files take the running
 * records, and a checkpoint of episode N replaces everything before delta N. Queue passes a batch
 * to a single worker thread, which runs its operations in order and then flushes the open files.
 * Recovery must come before writing; it reads the newest finalized checkpoint, then the deltas
 * from that episode upward. The open files, the episode numbers and error_ are shared by all these
 * steps. Once error_ is set, no further operation runs, and every operation of the batch reports
 * it.
 */
#include "open_util/storage/WAL_filesystem.h"

#include <fcntl.h>
#include <glog/logging.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "open_util/base/adler32.h"
#include "open_util/base/string_util.h"
#include "open_util/base/walltime.h"
#include "open_util/thread/thread_pool.h"

// Below 1 nothing is reserved ahead and the file grows by its writes alone.
DEFINE_int32(wal_filesystem_extend_incr, 131072,
             "The amount by which a file needs to be extended before writing. ");
DEFINE_bool(wal_filesystem_gc_old_files, true,
            "Whether or not to garbage collect old unneeded WAL files.");
DEFINE_int32(wal_filesystem_latency_threshold_msecs, 750,
             "Log a warning whenever serving a batch takes more time than this threshold. "
             "Disabled if 0.");
DEFINE_int32(wal_filesystem_max_buffered_file_data, 65536,
             "The max number of bytes we'll buffer in memory per WAL file before making it "
             "durable.");
DEFINE_bool(wal_filesystem_use_fallocate, true,
            "Whether to use fallocate for extending a file. If not set to true, we will try to "
            "use ftruncate if enabled. If the file size is less than or equal to "
            "wal_filesystem_extend_file_size_threshold_for_ftruncate flag's value, we will "
            "always use ftruncate even if this flag is set to true.");
// ExtendFile sets this to 0 when the filesystem refuses the mode, which then holds for every log
// in the process.
DEFINE_int32(wal_filesystem_fallocate_mode, 16,
             "Mode used for fallocate. The default value of 0x10 is FALLOC_FL_ZERO_RANGE.");
DEFINE_bool(wal_filesystem_use_ftruncate, true,
            "Whether to use ftruncate when fallocate is not available.");
// The bound is exclusive, so a record of exactly this size is refused. Recovery applies the same
// bound: lowering it makes larger records already on disk count as damaged.
DEFINE_int32(wal_filesystem_max_record_size_bytes, 20971520,
             "Max wal record size allowed in bytes.");
DEFINE_int64(wal_filesystem_extend_file_size_threshold_for_ftruncate, 1048576,
             "If the size in bytes of the file being extended is less than or equal to this "
             "threshold, we will use ftruncate instead of fallocate even if "
             "wal_filesystem_use_fallocate flag is set to true. This flag will not have any "
             "impact if wal_filesystem_use_ftruncate flag is set to false.");
DEFINE_int64(wal_filesystem_injected_fdatasync_latency_msecs, 0,
             "Debug flag for injecting additional latency to disk writes.");
DEFINE_int64(wal_filesystem_injected_read_latency_msecs, 0,
             "Debug flag to inject latency during reads.");
DEFINE_int64(wal_filesystem_right_trim_record_bytes_test_only, 0,
             "Debug flag to remove N bytes at the end of a record. It is only used by UT to "
             "inject partial writes at the end of the delta record file.");
DEFINE_int32(wal_filesystem_inject_parital_read_one_in_chance, 5,
             "If set to a positive value, WALFilesystem will randomly inject partial reads with "
             "1/N chance during crash recovery. This is only relevant in QA mode.");

namespace tarvex::storage {

using Error = WriteAheadLog::Error;
using RecordStoreOp = WriteAheadLog::RecordStoreOp;

namespace {

// Bucket bounds in microseconds, from 1 ms to 10 s.
std::vector<int64_t> HistogramBounds() {
  return {1000, 2000, 5000, 10000, 20000, 50000, 100000, 500000, 1000000, 10000000};
}

// Runs a function when the scope ends.
class ScopedAction {
 public:
  explicit ScopedAction(std::function<void()> fn) : fn_(std::move(fn)) {}
  ~ScopedAction() {
    if (fn_) fn_();
  }

 private:
  std::function<void()> fn_;
};

}  // namespace

// ---------------------------------------------------------------------------
// One open file.

class WALFilesystem::OpenFile {
 public:
  // Takes over fd, which the destructor closes. Whether the file is read or written is fixed here
  // for its whole life.
  OpenFile(WALFilesystem* owner, std::string path, int fd, int64_t episode, bool reading)
      : owner_(owner), path_(std::move(path)), fd_(fd), episode_(episode), reading_(reading) {}

  // Dropping the last reference to a written file flushes what is still buffered and, with durable
  // writes, syncs it. That can set the owner's error_, so callers test error_ after resetting
  // delta_ or checkpoint_.
  ~OpenFile() {
    if (!reading_ && zcbuf_ && zcbuf_->size() > 0) {
      if (FlushBufferedData() && owner_->durable_writes_) PersistFile();
    }
    for (;;) {
      if (close(fd_) == 0) break;
      if (errno == EINTR) continue;
      PLOG(FATAL) << "Closing descriptor " << fd_ << " failed";
    }
  }

  bool reading() const { return reading_; }
  int64_t episode() const { return episode_; }
  const std::string& path() const { return path_; }
  int record_count() const { return record_count_; }
  int fd() const { return fd_; }
  // Offset of the next byte Read returns.
  int64_t read_offset() const { return read_offset_; }
  // Only marks the file. MaybeMakeDurable does the work at the end of the batch, so several
  // durable records share one flush and sync.
  void MarkDurable() { needs_durability_ = true; }

  // Makes everything recovery read from this file durable (the bytes may
  // still be only in the page cache when their writer died before its sync).
  void SyncRead() {
    CHECK(reading_);
    if (!owner_->durable_writes_) return;
    struct stat st;
    if (fdatasync(fd_) != 0 || fstat(fd_, &st) != 0) {
      PLOG(ERROR) << "Unable to sync " << path_;
      owner_->error_ = WriteAheadLog::kUnableToWrite;
      return;
    }
    owner_->NotifySynced(path_, st.st_size);
  }

  // Nothing reaches the disk here. A record without make_durable may stay in memory over many
  // batches, until a durable record follows, the buffer reaches its limit or the file is closed.
  void WriteRecord(ZeroCopyBuffer::Ptr framed) {
    CHECK(!reading_);
    if (!zcbuf_) {
      zcbuf_ = std::move(framed);
    } else {
      zcbuf_->Append(std::move(*framed));
    }
    ++record_count_;
    if (zcbuf_->size() >= FLAGS_wal_filesystem_max_buffered_file_data) needs_durability_ = true;
  }

  // Called once per batch for each open file. A start of 0 means that the batch was not timed, and
  // the latency then counts from here.
  void MaybeMakeDurable(int64_t batch_start_usecs) {
    if (reading_ || !needs_durability_) return;
    needs_durability_ = false;
    if (!zcbuf_ || zcbuf_->size() == 0) return;
    // Runs when the method returns, so the sample includes the sync and a failed flush is recorded
    // too.
    std::unique_ptr<ScopedAction> record_latency;
    if (owner_->latency_histogram_) {
      const int64_t start = batch_start_usecs > 0 ? batch_start_usecs : WallTime::NowUsecs();
      record_latency = std::make_unique<ScopedAction>([this, start]() {
        const int64_t now = WallTime::NowUsecs();
        thread::ScopedSpinLocker locker(&owner_->histogram_lock_);
        owner_->latency_histogram_->Add(now - start, now);
      });
    }
    if (!FlushBufferedData()) return;
    if (owner_->durable_writes_) PersistFile();
  }

  // Up to `num_bytes` from the current position; fewer at the end of the
  // file; null on a read error.
  std::shared_ptr<std::string> Read(int64_t num_bytes) {
    CHECK_GT(num_bytes, 0) << "num_bytes > 0";
    auto out = std::make_shared<std::string>(num_bytes, '\0');
    int64_t done = 0;
    // read may return less than asked for before the end of the file; only 0 means the end.
    while (done < num_bytes) {
      const ssize_t n = read(fd_, out->data() + done, num_bytes - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        LOG(ERROR) << "An error has happened: remaining_bytes=" << (num_bytes - done);
        return nullptr;
      }
      if (n == 0) break;
      done += n;
    }
    out->resize(done);
    read_offset_ += done;
    return out;
  }

 private:
  // Writes the buffer with an end marker behind it, then steps back over the marker so that the
  // next flush overwrites it. A first flush of one 88-byte record writes 8 + 88 + 4 bytes and the
  // 4-byte marker, 104 in all, and leaves write_offset_ at 100. The buffer must not be empty.
  bool FlushBufferedData() {
    CHECK_GT(zcbuf_->size(), 0) << "zcbuf_->size() > 0";
    const uint32_t end_marker = kInvalidMagicNumber;
    zcbuf_->Insert(zcbuf_->size(), &end_marker, sizeof(end_marker));
    // Reserves space in steps until the write fits; with the defaults a first flush of 104 bytes
    // reserves 131072. Failing to reserve is no error, because the write itself can still extend
    // the file.
    while (allocated_size_ < write_offset_ + zcbuf_->size() && FLAGS_wal_filesystem_extend_incr >= 1) {
      const int64_t extended =
          ExtendFile(fd_, allocated_size_, FLAGS_wal_filesystem_extend_incr);
      if (extended == 0) break;
      allocated_size_ += extended;
    }
    const std::pair<bool, int64_t> ret = zcbuf_->WriteToDescriptor(fd_, write_offset_);
    if (!ret.first) {
      PLOG(ERROR) << "Unable to to flush file " << path_;
      owner_->error_ = WriteAheadLog::kUnableToWrite;
      return false;
    }
    CHECK_EQ(ret.second, zcbuf_->size()) << "ret.second == zcbuf_->size()";
    write_offset_ += ret.second;
    // Matters when reserving failed or is turned off: the write has then gone past the reserved
    // size.
    allocated_size_ = std::max(allocated_size_, write_offset_);
    zcbuf_.reset();
    // Back onto the marker. Without this step the next records would follow a marker, and recovery
    // would stop before them.
    write_offset_ -= 4;
    return true;
  }

  // Returns the bytes added, or 0 on failure. Only EPERM sets retry: ftruncate is then switched
  // off for the process and the caller chooses again.
  static int64_t Ftruncate(int fd, int64_t offset, int64_t length, bool* retry) {
    *retry = false;
    for (;;) {
      if (ftruncate(fd, offset + length) == 0) return length;
      if (errno == EINTR) continue;
      if (errno == EPERM) {
        PLOG(INFO) << "File system doesn't support extending the file. "
                   << "Permanently disabling ftruncate.";
        FLAGS_wal_filesystem_use_ftruncate = false;
        *retry = true;
        return 0;
      }
      PLOG(ERROR) << "ftruncate() failed";
      return 0;
    }
  }

  // Grows the file from offset by length and returns the bytes added, or 0. Files up to the
  // threshold use ftruncate, larger ones fallocate. With the defaults the steps at offsets 0 to
  // 917504 end at or below 1048576 and use ftruncate; the step at 1048576 would end at 1179648 and
  // uses fallocate.
  static int64_t ExtendFile(int fd, int64_t offset, int64_t length) {
    for (;;) {
      const bool use_fallocate = FLAGS_wal_filesystem_use_fallocate;
      const bool use_ftruncate = FLAGS_wal_filesystem_use_ftruncate;
      const int64_t threshold = FLAGS_wal_filesystem_extend_file_size_threshold_for_ftruncate;
      // With ftruncate turned off, small files use fallocate as well.
      if (use_fallocate && (offset + length > threshold || !use_ftruncate)) {
        bool fall_back = false;
        for (;;) {
          const int mode = FLAGS_wal_filesystem_fallocate_mode;
          if (fallocate(fd, mode, offset, length) == 0) return length;
          if (errno == EINTR) continue;
          if (errno == ENOSYS) {
            LOG(INFO) << "Kernel does not support fallocate(). Falling back to "
                      << "using ftruncate() permanently.";
            FLAGS_wal_filesystem_use_fallocate = false;
            fall_back = true;
          } else if (errno == EOPNOTSUPP && mode != 0) {
            // A filesystem may support plain allocation but not this mode, so mode 0 is tried
            // before fallocate is given up.
            FLAGS_wal_filesystem_fallocate_mode = 0;
            continue;
          } else if (errno == EOPNOTSUPP) {
            PLOG(INFO) << "Filesystem does not support fallocate(). Falling back "
                       << "to ftruncate() permanently.";
            FLAGS_wal_filesystem_use_fallocate = false;
            fall_back = true;
          } else {
            PLOG(ERROR) << "fallocate() failed.";
            return 0;
          }
          break;
        }
        // With ftruncate still allowed, control drops to the call below and the same step is done
        // that way.
        if (fall_back && !FLAGS_wal_filesystem_use_ftruncate) return 0;
      } else if (!use_ftruncate) {
        return 0;
      }
      bool retry = false;
      const int64_t n = Ftruncate(fd, offset, length, &retry);
      // A retry has just turned ftruncate off, so the next round either uses fallocate or returns
      // 0; the loop cannot go on for long.
      if (!retry) return n;
    }
  }

  void PersistFile() {
    if (FLAGS_wal_filesystem_injected_fdatasync_latency_msecs > 0) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(FLAGS_wal_filesystem_injected_fdatasync_latency_msecs));
    }
    if (fdatasync(fd_) != 0) {
      PLOG(ERROR) << "Unable to sync " << path_;
      owner_->error_ = WriteAheadLog::kUnableToWrite;
      return;
    }
    // The data and the end marker behind it.
    owner_->NotifySynced(path_, write_offset_ + 4);
  }

  WALFilesystem* const owner_;
  const std::string path_;
  const int fd_;
  const int64_t episode_;
  const bool reading_;
  // Framed records not yet written; null when there are none.
  ZeroCopyBuffer::Ptr zcbuf_;
  // Where the next flush starts. After a flush this is the position of the end marker, not the end
  // of the written bytes.
  int64_t write_offset_ = 0;
  // File size known to be reserved or written, at least write_offset_ + 4 after a successful
  // flush.
  int64_t allocated_size_ = 0;
  bool needs_durability_ = false;
  // Includes records still in the buffer; decides when WriteRecord moves on to a new delta file.
  int record_count_ = 0;
  int64_t read_offset_ = 0;
};

// ---------------------------------------------------------------------------

std::string WALFilesystem::FileName(bool is_tmp, bool is_checkpoint, int64_t episode) {
  // Episode 7 gives "wal_delta_7" or "wal_checkpoint_7", and "tmp_wal_checkpoint_7" for a
  // checkpoint still being written.
  char buf[96];
  snprintf(buf, sizeof(buf), "%swal_%s_%ld", is_tmp ? "tmp_" : "",
           is_checkpoint ? "checkpoint" : "delta", episode);
  return buf;
}

// The counterpart of FileName. On false the outputs may already be partly set, so callers must not
// use them.
bool WALFilesystem::ParseFileName(const std::string& name, int64_t* episode, bool* is_checkpoint,
                                  bool* is_tmp) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t pos = name.find('_', start);
    parts.push_back(name.substr(start, pos == std::string::npos ? std::string::npos : pos - start));
    if (pos == std::string::npos) break;
    start = pos + 1;
  }
  if (parts.size() != 3 && parts.size() != 4) return false;
  if (parts[0] == "tmp") {
    *is_tmp = true;
    if (parts.size() != 4 || parts[2] != "checkpoint") return false;
    // Without the prefix, both forms have their kind at index 1 and their episode at index 2.
    parts.erase(parts.begin());
  } else {
    *is_tmp = false;
  }
  if (parts[0] != "wal") return false;
  if (parts[1] == "checkpoint") {
    *is_checkpoint = true;
  } else if (parts[1] == "delta") {
    *is_checkpoint = false;
  } else {
    return false;
  }
  long value = 0;
  if (sscanf(parts[2].c_str(), "%ld", &value) != 1) return false;
  // Printing the number back rejects spellings such as "07", "+7" or "7x", which sscanf accepts.
  // Recovery rebuilds paths from the episode number, so a name must be exactly what FileName would
  // give.
  char back[32];
  snprintf(back, sizeof(back), "%ld", value);
  if (parts[2] != back) return false;
  *episode = value;
  return true;
}

WALFilesystem::WALFilesystem(const std::string& wal_dir, const Params& params)
    : wal_dir_(wal_dir),
      durable_writes_(params.durable_writes),
      max_delta_file_records_(params.max_delta_file_records),
      latency_window_secs_(params.latency_window_secs),
      ensure_exclusivity_(params.ensure_exclusivity),
      can_drop_old_delta_episodes_(params.can_drop_old_delta_episodes),
      sync_observer_(params.sync_observer),
      disk_worker_(params.disk_worker) {
  // The lock comes before the inspection is queued, because the inspection deletes files.
  if (ensure_exclusivity_) EnsureExclusivity();
  if (latency_window_secs_ > 0) {
    latency_histogram_ = std::make_shared<SlidingWindowHistogram>(
        static_cast<int64_t>(latency_window_secs_) * 1000000, 60, HistogramBounds());
    // Checkpoints are rarer than flushes, and their window is ten times as long: 60 seconds for
    // flushes means 600 here.
    finalize_checkpoint_histogram_ = std::make_shared<SlidingWindowHistogram>(
        static_cast<int64_t>(latency_window_secs_) * 10000000, 60, HistogramBounds());
  }
  if (!disk_worker_) {
    thread::ThreadPool::Params tp;
    tp.name = "wal_filesystem";
    disk_worker_ = std::make_shared<thread::ThreadPool>(1, tp);
  }
  // The open files, the episode numbers and error_ have no lock; running all work on one thread is
  // what keeps them consistent.
  CHECK_EQ(disk_worker_->MaxConcurrency().first, 1)
      << "disk_worker_->MaxConcurrency().first == 1 disk worker should be single threaded.";
  // Queued before any batch can be, since recovery and new files depend on the episode numbers it
  // finds.
  std::function<void()> inspect = [this]() { InspectWALDirectory(); };
  muter_.Wrap(&inspect);
  disk_worker_->Add(std::move(inspect));
}

WALFilesystem::~WALFilesystem() {
  // Queued work uses this object, so it is muted and waited for before any member goes away.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  // Closing the files may still flush and sync, so it happens while the directory lock is held.
  delta_.reset();
  checkpoint_.reset();
  if (exclusivity_dir_) {
    int res;
    do {
      res = flock(dirfd(exclusivity_dir_), LOCK_UN);
    } while (res != 0 && errno == EINTR);
    CHECK(!res);
    CHECK(!closedir(exclusivity_dir_));
  }
}

// Takes a lock on the directory and keeps the directory open, because the lock lasts only as long
// as this open handle. A second instance in the same process is shut out too, since it opens the
// directory for itself.
void WALFilesystem::EnsureExclusivity() {
  DIR* dir = opendir(wal_dir_.c_str());
  PCHECK(dir) << "Unable to open " << wal_dir_;
  const int fd = dirfd(dir);
  CHECK_GT(fd, 0);
  int res;
  do {
    res = flock(fd, LOCK_EX | LOCK_NB);
  } while (res != 0 && errno == EINTR);
  if (res != 0) {
    if (errno == EWOULDBLOCK) {
      LOG(FATAL) << "WAL directory already in use by another instance of "
                 << "WALFilesystem from this process or another process: " << wal_dir_;
    }
    // Reached with any other errno, for which this check fails and ends the process with the
    // system's message.
    PCHECK(errno == EWOULDBLOCK);
  }
  exclusivity_dir_ = dir;
}

// Reads the episode numbers from the file names and removes what is no longer needed. It runs at
// construction and again after a checkpoint is finalized. It must not run while a checkpoint is
// being written, because it unlinks every temporary one.
void WALFilesystem::InspectWALDirectory() {
  DIR* dir = opendir(wal_dir_.c_str());
  PCHECK(dir) << "Unable to open " << wal_dir_;
  std::multimap<int64_t, std::string> files;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = PathOf(name);
    bool regular = entry->d_type == DT_REG;
    // Some filesystems don't report the entry type in readdir, so lstat has to tell.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st;
      PCHECK(lstat(path.c_str(), &st) == 0) << "Unable to stat " << path;
      regular = S_ISREG(st.st_mode);
    }
    int64_t episode = 0;
    bool is_checkpoint = false;
    bool is_tmp = false;
    if (!regular || !ParseFileName(name, &episode, &is_checkpoint, &is_tmp)) {
      LOG(WARNING) << "Unexpected spurious entry " << path;
      continue;
    }
    if (is_tmp) {
      VLOG(1) << "Unlinking temporary checkpoint " << path;
      // A temporary name means that the checkpoint was never finalized, so its contents may be
      // incomplete and recovery must not use it.
      unlink(path.c_str());
      continue;
    }
    // A checkpoint and a delta may share an episode, hence the multimap.
    files.emplace(episode, path);
    if (is_checkpoint) {
      last_closed_checkpoint_episode_ = std::max(last_closed_checkpoint_episode_, episode);
    } else {
      last_delta_episode_ = std::max(last_delta_episode_, episode);
      first_delta_episode_ = std::min(first_delta_episode_, episode);
    }
  }
  VLOG(1) << "InspectWALDirectory: inspection complete. last_delta_episode_:"
          << last_delta_episode_
          << ", last_closed_checkpoint_episode_:" << last_closed_checkpoint_episode_;
  if (FLAGS_wal_filesystem_gc_old_files) {
    // Nothing is deleted before the files that replace it are durable.
    MaybeMakeWALDirectoryDurable(dir);
  }
  if (FLAGS_wal_filesystem_gc_old_files && error_ == WriteAheadLog::kNoError) {
    for (const auto& [episode, path] : files) {
      // The files are ordered by episode, so the first one to keep ends the loop. With checkpoint
      // 7 finalized, deltas 5 and 6 and checkpoint 5 go, while delta 7 and checkpoint 7 stay.
      if (episode >= last_closed_checkpoint_episode_) break;
      VLOG(1) << "Garbage collecting " << path;
      unlink(path.c_str());
    }
  }
  closedir(dir);
}

// Syncs the directory itself, which is what makes created and renamed files survive a power loss.
// A caller with the directory open passes it and keeps ownership; with null it is opened and
// closed here.
void WALFilesystem::MaybeMakeWALDirectoryDurable(DIR* dir) {
  if (!durable_writes_) return;
  DIR* own = nullptr;
  if (!dir) {
    own = opendir(wal_dir_.c_str());
    PCHECK(own) << "Unable to open " << wal_dir_;
    dir = own;
  }
  if (fsync(dirfd(dir)) != 0) {
    PLOG(ERROR) << "Unable to persist WAL directory " << wal_dir_;
    error_ = WriteAheadLog::kUnableToWrite;
  } else {
    // A directory has no meaningful length, so the observer gets -1 in place of a size.
    NotifySynced(wal_dir_, -1);
  }
  if (own) closedir(own);
}

void WALFilesystem::Queue(std::shared_ptr<const WriteAheadLog::OpQueue> batch,
                          std::function<void()> done) {
  // One batch at a time: calling Queue again before the previous batch has finished ends the
  // process.
  CHECK(!outstanding_batch_.exchange(true)) << "!Atomic::Exchange(&outstanding_batch_, true)";
  std::function<void()> work = [this, batch = std::move(batch), done = std::move(done)]() {
    QueueDiskWorker(batch, done);
  };
  muter_.Wrap(&work);
  disk_worker_->Add(std::move(work));
}

// Runs one batch on the disk worker. Operations may only fill buffers; the flushes at the end make
// the batch durable, and done is called after them.
void WALFilesystem::QueueDiskWorker(const std::shared_ptr<const WriteAheadLog::OpQueue>& batch,
                                    const std::function<void()>& done) {
  const int64_t start =
      FLAGS_wal_filesystem_latency_threshold_msecs > 0 ? WallTime::NowUsecs() : 0;
  for (const auto& op : *batch) {
    // Also true for an error left by an earlier batch, in which case no operation of this one
    // runs.
    if (error_ != WriteAheadLog::kNoError) break;
    switch (op->opcode) {
      case RecordStoreOp::kInitiateRecovery:
        // Recovery can only start with no file open, so neither a record nor a checkpoint may have
        // been written before it.
        CHECK(!checkpoint_);
        CHECK(!delta_);
        RecoverFromNextFile();
        break;
      case RecordStoreOp::kReadRecord:
        ReadRecord(op.get());
        break;
      case RecordStoreOp::kStartCheckpoint:
        StartCheckpoint();
        break;
      case RecordStoreOp::kFinalizeCheckpoint:
        FinalizeCheckpoint(op.get());
        break;
      case RecordStoreOp::kWriteRecord:
        WriteRecord(op.get());
        break;
      default:
        break;
    }
  }
  // After the loop, so that a batch of many records costs one flush per open file. A file replaced
  // during the batch was already flushed when it was closed.
  if (delta_) delta_->MaybeMakeDurable(start);
  if (checkpoint_) checkpoint_->MaybeMakeDurable(start);
  if (error_ != WriteAheadLog::kNoError) {
    // Operations that ran without trouble get the error too: their records may have been only in
    // the buffer whose flush failed.
    for (const auto& op : *batch) op->error = error_;
  }
  if (start > 0) {
    const int64_t msecs = (WallTime::NowUsecs() - start) / 1000;
    if (msecs > FLAGS_wal_filesystem_latency_threshold_msecs) {
      LOG(WARNING) << "Processing batch of size " << batch->size() << " took " << msecs
                   << " msecs";
    }
  }
  // Cleared before done runs, so that done may queue the next batch.
  CHECK(outstanding_batch_.exchange(false)) << "Atomic::Exchange(&outstanding_batch_, false)";
  done();
}

void WALFilesystem::CreateNewFile(bool is_checkpoint) {
  // A new delta takes the next number, a checkpoint the number of the current delta. The delta
  // that goes with a checkpoint must therefore be created first.
  const int64_t episode = is_checkpoint ? last_delta_episode_ : last_delta_episode_ + 1;
  // A checkpoint starts under its temporary name and gets the final one in FinalizeCheckpoint; a
  // delta has its final name at once.
  const std::string path = PathOf(FileName(is_checkpoint, is_checkpoint, episode));
  int fd;
  do {
    fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    PLOG(ERROR) << "Unable to open " << path << " for writing";
    error_ = WriteAheadLog::kUnableToWrite;
    return;
  }
  auto file = std::make_shared<OpenFile>(this, path, fd, episode, false);
  if (is_checkpoint) {
    checkpoint_ = std::move(file);
  } else {
    delta_ = std::move(file);
    // Advanced only after the open succeeded, so a failed attempt uses up no episode.
    last_delta_episode_ = episode;
    // Records synced into a file are lost if its directory entry is not durable. A checkpoint
    // needs this only after its rename.
    MaybeMakeWALDirectoryDurable(nullptr);
  }
  VLOG(1) << "Created file " << path << " for writing.";
}

int64_t WALFilesystem::RecordSizeLimit() const {
  return FLAGS_wal_filesystem_max_record_size_bytes;
}

void WALFilesystem::WriteRecord(RecordStoreOp* op_ptr) {
  const RecordStoreOp& op = *op_ptr;
  CHECK(op.record);
  const int64_t size = op.record->size();
  if (size >= RecordSizeLimit()) {
    // Only this record is refused; a checkpoint missing it is never finalized.
    LOG(ERROR) << "Refusing a record of " << size << " bytes for " << wal_dir_
               << ": records must be smaller than " << RecordSizeLimit() << " bytes";
    // Set on this operation alone and not in error_, so the log stays usable.
    op_ptr->error = WriteAheadLog::kUnableToWrite;
    if (op.is_checkpoint) checkpoint_refused_ = true;
    return;
  }
  OpenFile* file;
  if (op.is_checkpoint) {
    CHECK(checkpoint_);
    CHECK(!checkpoint_->reading());
    file = checkpoint_.get();
  } else {
    // A delta still open for reading means that recovery was not read to its end, and writing must
    // wait for that.
    if (delta_) CHECK(!delta_->reading());
    // With a limit of 1000 the 1001st record opens a new file. The first write after recovery does
    // so too, so a recovered file gets no more records.
    if (!delta_ || delta_->record_count() >= max_delta_file_records_) {
      // A file whose last flush failed must stay the newest one.
      delta_.reset();
      if (error_ == WriteAheadLog::kNoError) CreateNewFile(false);
      if (error_ != WriteAheadLog::kNoError) return;
    }
    file = delta_.get();
  }
  // Frame layout: 4 bytes magic, 4 bytes length, the record, 4 bytes Adler-32, with integers in
  // host byte order. A record of 5 bytes takes 17. ReadRecord and FindValidRecord rely on this
  // layout.
  auto framed = std::make_shared<ZeroCopyBuffer>(0);
  const uint32_t magic = kPreambleMagicNumber;
  const int32_t len = static_cast<int32_t>(size);
  char head[8];
  memcpy(head, &magic, 4);
  memcpy(head + 4, &len, 4);
  framed->Append(std::string(head, 8));
  framed->Append(*op.record, 0, -1);
  Adler32 adler;
  // Covers the record only; a damaged preamble is caught by the magic number and the size test
  // instead.
  adler.Accumulate(op.record->GetIOVecArray());
  const uint32_t sum = adler.value();
  framed->Append(std::string(reinterpret_cast<const char*>(&sum), 4));
  if (op.make_durable) file->MarkDurable();
  file->WriteRecord(std::move(framed));
}

// Fetches one record for the operation and moves on to the next file as often as needed. When no
// file is left, op->record stays as it was and error_ is unset, which marks the end of recovery.
void WALFilesystem::ReadRecord(RecordStoreOp* op) {
  for (;;) {
    // During recovery at most one of the two is open, the checkpoint before the deltas.
    OpenFile* file = checkpoint_ ? checkpoint_.get() : delta_.get();
    if (!file) {
      LOG(INFO) << "No more files to open, recovery completed.";
      return;
    }
    // Start of this record, needed below to report damage and to seal a torn tail there.
    const int64_t at = file->read_offset();
    std::shared_ptr<std::string> pre = file->Read(8);
    if (!pre) {
      PLOG(WARNING) << "Unable to read from " << file->path();
      error_ = WriteAheadLog::kMissingData;
      return;
    }
    uint32_t magic = 0;
    if (pre->size() >= 4) memcpy(&magic, pre->data(), 4);
    // The end marker, or the end of a file that was never written to.
    const bool clean_end = magic == kInvalidMagicNumber || (pre->empty() && at == 0);
    const char* damage = nullptr;
    int32_t size = 0;
    // Has to be tested first: a marker at the very end of the file gives only 4 bytes, which the
    // length test below would call damage.
    if (clean_end) {
    } else if (pre->empty()) {
      damage = "the file ends without an end marker";
    } else if (pre->size() < 8) {
      damage = "the file ends inside a record preamble";
    } else if (magic != kPreambleMagicNumber) {
      LOG(WARNING) << "Invalid magic number found in " << file->path();
      damage = "invalid magic number";
    } else {
      memcpy(&size, pre->data() + 4, 4);
      // Tested before the size is used to allocate and read the body.
      if (size <= 0 || size >= FLAGS_wal_filesystem_max_record_size_bytes) {
        LOG(WARNING) << "Bad record size read from " << file->path() << " record_sz: " << size;
        damage = "bad record size";
      }
    }
    // TornTail returns true only after it has sealed the file, so both cases go on with the next
    // one.
    if (clean_end || (damage && TornTail(file, at, damage))) {
      RecoverFromNextFile();
      if (error_ != WriteAheadLog::kNoError) return;
      continue;
    }
    // TornTail has set error_ here, and the batch reports it.
    if (damage) return;
    if (FLAGS_wal_filesystem_injected_read_latency_msecs > 0) {
      std::this_thread::sleep_for(
          std::chrono::milliseconds(FLAGS_wal_filesystem_injected_read_latency_msecs));
    }
    // Reads the record together with the 4-byte checksum behind it.
    std::shared_ptr<std::string> body = file->Read(static_cast<int64_t>(size) + 4);
    if (!body) {
      PLOG(WARNING) << "Unable to read from " << file->path();
      error_ = WriteAheadLog::kMissingData;
      return;
    }
    if (static_cast<int64_t>(body->size()) < static_cast<int64_t>(size) + 4) {
      damage = "the file ends inside a record";
    } else {
      Adler32 adler;
      adler.Accumulate(body->data(), size);
      uint32_t stored;
      memcpy(&stored, body->data() + size, 4);
      if (adler.value() != stored) {
        LOG(WARNING) << "Adler32 checksum match failed in " << file->path()
                     << ": record=" << HexString(body->substr(size, 4)) << ", size=" << size
                     << ", chksum=" << adler.value()
                     << ", expected_chksum=" << static_cast<int32_t>(stored);
        damage = "checksum mismatch";
      }
    }
    if (damage) {
      if (!TornTail(file, at, damage)) return;
      RecoverFromNextFile();
      if (error_ != WriteAheadLog::kNoError) return;
      continue;
    }
    // Cuts off the checksum, which is not part of the record.
    body->resize(size);
    op->record = ZeroCopyBuffer::FromString(std::move(*body));
    op->is_checkpoint = file == checkpoint_.get();
    return;
  }
}

namespace {

// Offset of the first complete record with a matching checksum that starts
// after `from` in the file; -1 when there is none, -2 on a read error.
int64_t FindValidRecord(int fd, int64_t from) {
  struct stat st;
  if (fstat(fd, &st) != 0) return -2;
  const int64_t end = st.st_size;
  const uint32_t magic = WALFilesystem::kPreambleMagicNumber;
  constexpr int64_t kChunk = 1 << 20;
  std::string chunk;
  // Starts one byte past the damaged position, so the record in question can't be its own
  // successor. pread leaves the descriptor's read position alone.
  for (int64_t base = from + 1; base + 8 <= end; base += kChunk) {
    // The 3 extra bytes let a magic number that crosses a chunk border be seen: one starting at
    // byte 1048575 of the chunk ends at 1048578, the last byte read. The limit on i keeps each
    // start position to one chunk.
    const int64_t len = std::min<int64_t>(kChunk + 3, end - base);
    chunk.resize(len);
    if (pread(fd, chunk.data(), len, base) != len) return -2;
    for (int64_t i = 0; i + 4 <= len && i < kChunk; ++i) {
      if (memcmp(chunk.data() + i, &magic, 4) != 0) continue;
      const int64_t at = base + i;
      int32_t size = 0;
      if (at + 8 > end) break;
      if (pread(fd, &size, 4, at + 4) != 4) return -2;
      if (size <= 0 || size >= FLAGS_wal_filesystem_max_record_size_bytes) continue;
      // The claimed size runs past the end of the file, so this can't be a complete record.
      if (at + 8 + size + 4 > end) continue;
      std::string body(static_cast<size_t>(size) + 4, '\0');
      if (pread(fd, body.data(), body.size(), at + 8) != static_cast<ssize_t>(body.size())) {
        return -2;
      }
      Adler32 adler;
      adler.Accumulate(body.data(), size);
      uint32_t stored;
      memcpy(&stored, body.data() + size, 4);
      // The magic number can also occur inside record contents by chance; only a matching checksum
      // counts.
      if (adler.value() == stored) return at;
    }
  }
  return -1;
}

}  // namespace

// Decides whether damage at offset is merely the unfinished end of the last write. That is
// possible only in the newest delta with no valid record behind the damage; the tail is then
// sealed and the result is true. In other cases error_ is set and the result is false.
bool WALFilesystem::TornTail(OpenFile* file, int64_t offset, const char* what) {
  // Older deltas and finalized checkpoints were flushed in full before their successor or final
  // name appeared, so an interrupted write doesn't explain damage in them.
  const bool newest = file == delta_.get() && file->episode() == last_delta_episode_;
  // An intact record further on means that the damage lies in the middle of the log, and dropping
  // the rest would lose that record.
  const int64_t valid_after = FindValidRecord(file->fd(), offset);
  if (valid_after == -2) {
    PLOG(WARNING) << "Unable to read from " << file->path();
    error_ = WriteAheadLog::kMissingData;
    return false;
  }
  if (!newest || valid_after >= 0) {
    LOG(ERROR) << "Corrupt write-ahead log: " << what << " in " << file->path() << " at offset "
               << offset
               << (valid_after >= 0
                       ? ", followed by a valid record at offset " + std::to_string(valid_after)
                       : std::string(file == checkpoint_.get()
                                         ? ", a finalized checkpoint"
                                         : ", which is not the newest delta file"));
    error_ = WriteAheadLog::kCorrupt;
    return false;
  }
  // What follows the last durable flush of the newest file. The end marker
  // goes in its place so that the file reads as complete once a newer one
  // exists.
  LOG(WARNING) << "Dropping the torn tail of " << file->path() << " at offset " << offset << ": "
               << what;
  int fd;
  do {
    // The file was opened read-only for recovery, so sealing needs a descriptor of its own.
    fd = open(file->path().c_str(), O_WRONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  const uint32_t end_marker = kInvalidMagicNumber;
  bool ok = fd >= 0 && pwrite(fd, &end_marker, 4, offset) == 4 &&
            (!durable_writes_ || fdatasync(fd) == 0);
  // Logged before the close, which could change errno.
  if (!ok) PLOG(ERROR) << "Unable to seal " << file->path() << " at offset " << offset;
  if (fd >= 0) close(fd);
  if (!ok) {
    error_ = WriteAheadLog::kUnableToWrite;
    return false;
  }
  return true;
}

// Opens a new delta and a temporary checkpoint of the same episode. If the last delta was 6, these
// are delta 7 and checkpoint 7: the checkpoint stands for all up to delta 6, while records written
// meanwhile go to delta 7.
void WALFilesystem::StartCheckpoint() {
  // A log either takes checkpoints or drops old deltas by size, not both.
  CHECK(!can_drop_old_delta_episodes_);
  checkpoint_refused_ = false;
  // An unfinished earlier checkpoint is abandoned here; its temporary file is never renamed by a
  // later step.
  checkpoint_.reset();
  // Closing flushes the old delta, and an error from that keeps the new files from being created.
  delta_.reset();
  if (error_ == WriteAheadLog::kNoError) CreateNewFile(false);
  if (error_ == WriteAheadLog::kNoError) CreateNewFile(true);
}

void WALFilesystem::FinalizeCheckpoint(RecordStoreOp* op) {
  std::unique_ptr<ScopedAction> record_latency;
  if (finalize_checkpoint_histogram_) {
    const int64_t start = WallTime::NowUsecs();
    record_latency = std::make_unique<ScopedAction>([this, start]() {
      const int64_t now = WallTime::NowUsecs();
      thread::ScopedSpinLocker locker(&histogram_lock_);
      finalize_checkpoint_histogram_->Add(now - start, now);
    });
  }
  CHECK(checkpoint_);
  // Copied now, because the reset below destroys the file object that holds them.
  const std::string tmp_path = checkpoint_->path();
  const int64_t episode = checkpoint_->episode();
  // Closing writes and, with durable writes, syncs the remaining records. This must precede the
  // rename, or the final name could stand for an incomplete checkpoint.
  checkpoint_.reset();
  if (error_ != WriteAheadLog::kNoError) return;
  if (checkpoint_refused_) {
    LOG(ERROR) << "Not finalizing " << tmp_path << ": one of its records was refused";
    checkpoint_refused_ = false;
    // Only this operation fails. The temporary file stays behind until a later inspection unlinks
    // it or a checkpoint of the same episode truncates it.
    op->error = WriteAheadLog::kUnableToWrite;
    return;
  }
  const std::string final_path = PathOf(FileName(false, true, episode));
  // The rename is the moment the checkpoint begins to count: recovery sees either the whole file
  // or none.
  if (rename(tmp_path.c_str(), final_path.c_str()) != 0) {
    PLOG(ERROR) << "Rename failed from " << tmp_path << " to " << final_path;
    error_ = WriteAheadLog::kUnableToWrite;
    return;
  }
  last_closed_checkpoint_episode_ = episode;
  // Either way the rename is durable before the checkpoint is acknowledged.
  if (FLAGS_wal_filesystem_gc_old_files) {
    InspectWALDirectory();
  } else {
    MaybeMakeWALDirectoryDurable(nullptr);
  }
}

// Closes the file just read and opens the next one; with nothing left, both pointers end up null.
// Given checkpoint 7 and deltas 7 and 8, successive calls open checkpoint 7, delta 7 and delta 8,
// and the fourth finds 9 > 8 and stops.
void WALFilesystem::RecoverFromNextFile() {
  bool is_checkpoint = false;
  int64_t episode;
  if (checkpoint_) {
    // The delta with the checkpoint's own number holds the records written since that checkpoint
    // was started.
    episode = checkpoint_->episode();
  } else if (delta_) {
    episode = delta_->episode() + 1;
  } else if (last_closed_checkpoint_episode_ >= 0) {
    is_checkpoint = true;
    episode = last_closed_checkpoint_episode_;
  } else if (can_drop_old_delta_episodes_ && first_delta_episode_ != INT64_MAX) {
    // The early deltas may have been dropped on purpose, so reading starts at the oldest one
    // present.
    episode = first_delta_episode_;
  } else {
    // Without a checkpoint the log must be complete from episode 0.
    episode = 0;
  }
  // The bytes read may still be only in the page cache; the next file's
  // records, and those written after recovery, build on them.
  for (OpenFile* done : {delta_.get(), checkpoint_.get()}) {
    if (done && done->reading()) done->SyncRead();
  }
  delta_.reset();
  checkpoint_.reset();
  if (error_ != WriteAheadLog::kNoError) return;
  if (episode > last_delta_episode_) {
    // Recovery is complete; the names it read are durable too.
    MaybeMakeWALDirectoryDurable(nullptr);
    return;
  }
  const std::string path = PathOf(FileName(false, is_checkpoint, episode));
  LOG(INFO) << "Opening file " << path << " for recovery.";
  int fd;
  do {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // A gap in the episodes ends up here, so a lost delta is reported as missing data and not
  // skipped.
  if (fd < 0) {
    PLOG(ERROR) << "Unable to open " << path << " for reading";
    error_ = WriteAheadLog::kMissingData;
    return;
  }
  // Read what the device holds. After a failed sync the page cache may keep
  // bytes that never reached it, and a later sync succeeds all the same; so
  // sync what a killed writer left, then drop the cached pages.
  if (durable_writes_) {
    if (fdatasync(fd) != 0) {
      PLOG(ERROR) << "Unable to sync " << path;
      close(fd);
      error_ = WriteAheadLog::kUnableToWrite;
      return;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  }
  auto file = std::make_shared<OpenFile>(this, path, fd, episode, true);
  if (is_checkpoint) {
    checkpoint_ = std::move(file);
  } else {
    delta_ = std::move(file);
  }
}

// Returns the histogram's bucket figure for the window, then one latency in microseconds per
// requested percentile, in the order given. Requires a positive latency window in the
// constructor's parameters; otherwise the check ends the process.
std::pair<int64_t, std::vector<int64_t>> WALFilesystem::GetPersistLatencies(
    const std::vector<double>& percentiles, int64_t window) {
  CHECK(latency_histogram_);
  thread::ScopedSpinLocker locker(&histogram_lock_, true);
  std::pair<int64_t, std::vector<int64_t>> out;
  out.first = latency_histogram_->GetBucketInfo(0, window).first;
  for (double p : percentiles) out.second.push_back(latency_histogram_->GetQuantile(p, window));
  return out;
}

std::pair<int64_t, std::vector<int64_t>> WALFilesystem::GetFinalizeCheckpointLatencies(
    const std::vector<double>& percentiles, int64_t window) {
  CHECK(finalize_checkpoint_histogram_);
  // The samples are added on the disk worker, so a reader on another thread needs this lock.
  thread::ScopedSpinLocker locker(&histogram_lock_, true);
  std::pair<int64_t, std::vector<int64_t>> out;
  out.first = finalize_checkpoint_histogram_->GetBucketInfo(0, window).first;
  for (double p : percentiles) {
    out.second.push_back(finalize_checkpoint_histogram_->GetQuantile(p, window));
  }
  return out;
}

// Deletes the oldest deltas until the total is below max_total_bytes or only the minimum number of
// files is left. Called from another thread, it queues itself on the disk worker and returns
// before anything is deleted.
void WALFilesystem::DropOldDeltaEpisodes(int64_t max_total_bytes, int min_episodes_to_keep) {
  CHECK(can_drop_old_delta_episodes_);
  // At least one file stays whatever the caller asks, so the newest delta, which may be open for
  // writing, is never deleted.
  const int keep = std::max(1, min_episodes_to_keep);
  if (!disk_worker_->IsWorkerThread()) {
    std::function<void()> fn = [this, max_total_bytes, min_episodes_to_keep]() {
      DropOldDeltaEpisodes(max_total_bytes, min_episodes_to_keep);
    };
    muter_.Wrap(&fn);
    disk_worker_->Add(std::move(fn));
    return;
  }
  DIR* dir = opendir(wal_dir_.c_str());
  PCHECK(dir) << "Unable to open " << wal_dir_;
  std::map<int64_t, std::pair<int64_t, std::string>> files;
  int64_t total = 0;
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = PathOf(name);
    int64_t episode = 0;
    bool is_checkpoint = false;
    bool is_tmp = false;
    if (!ParseFileName(name, &episode, &is_checkpoint, &is_tmp)) {
      LOG(WARNING) << "Unexpected spurious entry " << path;
      continue;
    }
    // This mode writes no checkpoints, so finding one means that the directory belongs to a log
    // used the other way, and the process ends.
    CHECK(!is_checkpoint);
    struct stat st;
    PCHECK(lstat(path.c_str(), &st) == 0) << "Unable to stat " << path;
    if (!S_ISREG(st.st_mode)) {
      LOG(WARNING) << "Unexpected spurious entry " << path;
      continue;
    }
    // The size includes space reserved ahead, so a delta with a few short records can already
    // count as 131072 bytes.
    total += st.st_size;
    CHECK(files.emplace(episode, std::make_pair(static_cast<int64_t>(st.st_size), path)).second);
  }
  // Files of 40, 30 and 20 bytes with a limit of 50 and a minimum of 1: 90 drops the first, 50
  // still reaches the limit and drops the second, and 20 stops.
  while (total >= max_total_bytes && static_cast<int>(files.size()) > keep) {
    // The map is ordered by episode, so its first entry is the oldest file. Deleting from this end
    // leaves no gap for recovery to trip over.
    auto it = files.begin();
    LOG(INFO) << "Garbage collecting " << it->second.second << ", size=" << it->second.first;
    unlink(it->second.second.c_str());
    total -= it->second.first;
    files.erase(it);
  }
  closedir(dir);
}

}  // namespace tarvex::storage
