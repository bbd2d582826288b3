// Record store of the write-ahead log that keeps the log in files of one
// directory: wal_delta_E, wal_checkpoint_E and tmp_wal_checkpoint_E.
//
// All file work runs on one disk thread; Queue may be called from any thread,
// one batch at a time, and `done` runs on the disk thread (never after the
// store's destruction began).
//
// Recovery tells a torn tail from corruption. Only the newest delta file may
// end in a torn tail (the part of a flush that never became durable): it is
// dropped, and an end marker is written and synced in its place so that the
// file reads as complete once a newer file exists. Damage anywhere else, or
// damage in the newest file that a valid record follows, ends recovery with
// kCorrupt; the file and offset are logged and nothing is written. Recovery
// reads a file from the device, not from pages a failed sync left cached (it
// syncs the file, then drops them). Every file recovery read is synced, and
// the directory too, before recovery completes.
#pragma once

#include <dirent.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "open_util/base/stats.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int32(wal_filesystem_extend_incr);
DECLARE_bool(wal_filesystem_gc_old_files);
DECLARE_int32(wal_filesystem_latency_threshold_msecs);
DECLARE_int32(wal_filesystem_max_buffered_file_data);
DECLARE_bool(wal_filesystem_use_fallocate);
DECLARE_int32(wal_filesystem_fallocate_mode);
DECLARE_bool(wal_filesystem_use_ftruncate);
DECLARE_int32(wal_filesystem_max_record_size_bytes);
DECLARE_int64(wal_filesystem_extend_file_size_threshold_for_ftruncate);
DECLARE_int64(wal_filesystem_injected_fdatasync_latency_msecs);
DECLARE_int64(wal_filesystem_injected_read_latency_msecs);

namespace tarvex::storage {

class WALFilesystem : public WriteAheadLog::RecordStore {
 public:
  using Ptr = std::shared_ptr<WALFilesystem>;

  static constexpr uint32_t kPreambleMagicNumber = 0xBADCAFFE;
  static constexpr uint32_t kInvalidMagicNumber = 0xFACEFACE;

  struct Params {
    std::shared_ptr<thread::ClosureRunner> disk_worker;
    bool durable_writes = true;
    int max_delta_file_records = 50000;
    int latency_window_secs = 0;
    bool ensure_exclusivity = true;
    bool can_drop_old_delta_episodes = false;
    // Called on the disk thread after each successful sync: a file's path and
    // the number of bytes from its start that are now durable, or the
    // directory's path and -1. Lets tests emulate a power loss.
    std::function<void(const std::string& path, int64_t durable_bytes)> sync_observer;
  };

  WALFilesystem(const std::string& wal_dir, const Params& params);
  ~WALFilesystem() override;

  bool CanDropOldDeltaEpisodes() const override { return can_drop_old_delta_episodes_; }
  int64_t RecordSizeLimit() const override;
  void Queue(std::shared_ptr<const WriteAheadLog::OpQueue> batch,
             std::function<void()> done) override;
  std::pair<int64_t, std::vector<int64_t>> GetPersistLatencies(
      const std::vector<double>& percentiles, int64_t window) override;
  std::pair<int64_t, std::vector<int64_t>> GetFinalizeCheckpointLatencies(
      const std::vector<double>& percentiles, int64_t window) override;
  void DropOldDeltaEpisodes(int64_t max_total_bytes, int min_episodes_to_keep) override;

  // wal_delta_7 -> (7, false, false); tmp_wal_checkpoint_3 -> (3, true, true).
  static bool ParseFileName(const std::string& name, int64_t* episode, bool* is_checkpoint,
                            bool* is_tmp);
  static std::string FileName(bool is_tmp, bool is_checkpoint, int64_t episode);

 private:
  class OpenFile;

  void NotifySynced(const std::string& path, int64_t durable_bytes) {
    if (sync_observer_) sync_observer_(path, durable_bytes);
  }
  void EnsureExclusivity();
  void InspectWALDirectory();
  void MaybeMakeWALDirectoryDurable(DIR* dir);
  void QueueDiskWorker(const std::shared_ptr<const WriteAheadLog::OpQueue>& batch,
                       const std::function<void()>& done);
  void CreateNewFile(bool is_checkpoint);
  void WriteRecord(WriteAheadLog::RecordStoreOp* op);
  void ReadRecord(WriteAheadLog::RecordStoreOp* op);
  // A damaged record at `offset` of the file being read: a torn tail (true,
  // the file is sealed) or corruption (false, error_ is kCorrupt).
  bool TornTail(OpenFile* file, int64_t offset, const char* what);
  void StartCheckpoint();
  void FinalizeCheckpoint(WriteAheadLog::RecordStoreOp* op);
  void RecoverFromNextFile();
  std::string PathOf(const std::string& name) const { return wal_dir_ + "/" + name; }

  thread::CallbackMuter muter_;
  const std::string wal_dir_;
  const bool durable_writes_;
  const int max_delta_file_records_;
  const int latency_window_secs_;
  const bool ensure_exclusivity_;
  const bool can_drop_old_delta_episodes_;
  const std::function<void(const std::string&, int64_t)> sync_observer_;
  std::shared_ptr<thread::ClosureRunner> disk_worker_;
  WriteAheadLog::Error error_ = WriteAheadLog::kNoError;
  std::atomic<bool> outstanding_batch_{false};
  int64_t last_delta_episode_ = -1;
  int64_t last_closed_checkpoint_episode_ = -1;
  int64_t first_delta_episode_ = INT64_MAX;
  std::shared_ptr<OpenFile> checkpoint_;
  std::shared_ptr<OpenFile> delta_;
  // A record of the open checkpoint was refused: it is never finalized.
  bool checkpoint_refused_ = false;
  thread::SpinLock histogram_lock_;
  std::shared_ptr<SlidingWindowHistogram> latency_histogram_;
  std::shared_ptr<SlidingWindowHistogram> finalize_checkpoint_histogram_;
  DIR* exclusivity_dir_ = nullptr;
};

}  // namespace tarvex::storage
