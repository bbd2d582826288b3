// Write-ahead log: delta and checkpoint records batched over a pluggable store.
#pragma once

#include <gflags/gflags.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_util/base/aes_encryptor_interface.h"
#include "open_util/base/stats.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/storage/write_ahead_log.pb.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"

DECLARE_int32(write_ahead_log_max_batch_ops);
DECLARE_bool(write_ahead_log_ignore_lost_records_during_recovery);

namespace tarvex::storage {

class WriteAheadLog {
 public:
  using Ptr = std::shared_ptr<WriteAheadLog>;

  enum Error {
    kNoError = 0,
    kMissingData = 1,
    kCorrupt = 2,
    kUnableToWrite = 3,
    kUnableToRead = 4,
    kIncrementalRecoveryInvalid = 5,
  };
  static const char* ErrorToString(Error error);

  using DoneCb = std::function<void(Error)>;
  using RecordCb =
      std::function<void(ZeroCopyBuffer::PtrConst payload, bool is_checkpoint, int64_t ts)>;
  using RecordCbNoTs = std::function<void(ZeroCopyBuffer::PtrConst payload, bool is_checkpoint)>;

  // One request to a store and its answer.
  struct RecordStoreOp {
    using Ptr = std::shared_ptr<RecordStoreOp>;
    enum Opcode {
      kInitiateRecovery = 0,
      kReadRecord = 1,
      kStartCheckpoint = 2,
      kFinalizeCheckpoint = 3,
      kWriteRecord = 4,
    };
    Opcode opcode = kWriteRecord;
    Error error = kNoError;
    ZeroCopyBuffer::Ptr record;
    bool is_checkpoint = false;
    bool make_durable = true;
    ZeroCopyBuffer::PtrConst recovery_position;
  };
  using OpQueue = std::deque<RecordStoreOp::Ptr>;

  // Where the records are kept. Queue performs a batch in order and calls
  // `done` once, from any thread, possibly before it returns.
  class RecordStore {
   public:
    using Ptr = std::shared_ptr<RecordStore>;
    virtual ~RecordStore() = default;
    virtual int OutstandingBatchesLimit() const { return 1; }
    virtual int MaxBatchOpsLimit() const { return FLAGS_write_ahead_log_max_batch_ops; }
    virtual bool CanDropOldDeltaEpisodes() const { return false; }
    // Records of this many bytes or more are refused.
    virtual int64_t RecordSizeLimit() const { return INT64_MAX; }
    virtual void Queue(std::shared_ptr<const OpQueue> batch, std::function<void()> done) = 0;
    virtual std::pair<int64_t, std::vector<int64_t>> GetPersistLatencies(
        const std::vector<double>& percentiles, int64_t window);
    virtual std::pair<int64_t, std::vector<int64_t>> GetFinalizeCheckpointLatencies(
        const std::vector<double>& percentiles, int64_t window);
    virtual void DropOldDeltaEpisodes(int64_t max_total_bytes, int min_episodes_to_keep);
    virtual ZeroCopyBuffer::PtrConst GetRecoveryPosition() const { return nullptr; }
  };

  struct Params {
    bool start_with_empty_checkpoint = false;
    bool crash_on_error = false;
    int32_t latency_histogram_window_secs = 0;
    std::string encryption_key;
  };

  WriteAheadLog(RecordStore::Ptr store, const Params& params);
  ~WriteAheadLog();

  // `done` runs on the store's thread once the record is durable (or failed),
  // never after destruction began. A record too large for the store is
  // refused: its `done` runs with kUnableToWrite before the call returns,
  // nothing is logged, and the log goes on. A checkpoint with a refused
  // record is not finalized: FinalizeCheckpoint answers kUnableToWrite and
  // the previous checkpoint stays where recovery starts.
  void AddDeltaRecord(ZeroCopyBuffer::PtrConst payload, DoneCb done, bool make_durable = true);
  void AddCheckpointRecord(ZeroCopyBuffer::PtrConst payload, DoneCb done,
                           int64_t logical_timestamp = -1);
  bool StartCheckpoint(bool ensure_exclusivity, DoneCb done);
  void FinalizeCheckpoint(DoneCb done, bool make_durable = true);
  void InitiateRecovery(RecordCb record_cb, DoneCb done,
                        ZeroCopyBuffer::PtrConst recovery_position = nullptr);
  void InitiateRecovery(RecordCbNoTs record_cb, DoneCb done,
                        ZeroCopyBuffer::PtrConst recovery_position = nullptr);
  int64_t GetLogicalTimestamp(int count);
  void InvokeCallbackAfterPersistence(std::function<void()> cb);
  void WaitForNewCheckpoint(std::function<void()> cb) const;
  int64_t GetDeltaCount() const;
  int64_t GetDeltaRecordTotalSizeBytes() const;
  std::pair<int64_t, std::vector<int64_t>> GetAddDeltaRecordLatencies(
      const std::vector<double>& quantiles, int64_t window);
  bool RecoveryInProgress() const { return static_cast<bool>(recovery_done_cb_); }
  // Whether a checkpoint has been started and not yet finalized.
  bool checkpointing() const { return checkpoint_info_.checkpointing.load(); }

  // Record layout: 4-byte big-endian header length, header, payload.
  static ZeroCopyBuffer::Ptr MakeRecordStoreRecord(const WriteAheadLogRecord& header,
                                                   ZeroCopyBuffer::PtrConst payload);
  // (header, payload); both null when the record is rejected.
  static std::pair<std::shared_ptr<WriteAheadLogRecord>, ZeroCopyBuffer::Ptr>
  ParseRecordStoreRecord(ZeroCopyBuffer::PtrConst record, const AESEncryptorInterface* encryptor);
  std::pair<std::shared_ptr<WriteAheadLogRecord>, ZeroCopyBuffer::Ptr> ParseRecordStoreRecord(
      ZeroCopyBuffer::PtrConst record) const {
    return ParseRecordStoreRecord(std::move(record), encryptor_.get());
  }

 private:
  struct PendingBatchInfo {
    std::shared_ptr<OpQueue> ops = std::make_shared<OpQueue>();
    std::shared_ptr<std::deque<DoneCb>> callbacks = std::make_shared<std::deque<DoneCb>>();
    int64_t batch_id = 0;
  };
  struct CheckpointInfo {
    std::atomic<bool> checkpointing{false};
    bool record_added = false;
    bool record_refused = false;
  };

  int64_t GetLogicalTimestampLocked(int count);
  // False when the record is refused for its size (nothing queued, `done`
  // left for the caller to run once the lock is released).
  bool AddRecordLocked(bool is_checkpoint, ZeroCopyBuffer::PtrConst payload, DoneCb* done,
                       bool make_durable, int64_t logical_timestamp);
  void QueuePendingOpLocked(RecordStoreOp::Ptr op, DoneCb done);
  void ProcessPendingOpsLocked();
  std::function<void()> ProcessRecoveryRecordLocked(ZeroCopyBuffer::PtrConst record,
                                                    bool is_checkpoint);
  void OpBatchCompleted(const std::shared_ptr<const PendingBatchInfo>& batch);

  thread::CallbackMuter callback_muter_;
  RecordStore::Ptr record_store_;
  const bool crash_on_error_;
  const int32_t latency_histogram_window_secs_;
  RecordCb recovery_record_cb_;
  DoneCb recovery_done_cb_;
  mutable thread::SpinLock lock_;
  CheckpointInfo checkpoint_info_;
  mutable std::list<std::function<void()>> next_checkpoint_waiters_;
  std::list<std::function<void()>> current_checkpoint_waiters_;
  std::shared_ptr<SlidingWindowHistogram> latency_histogram_;
  int64_t next_logical_timestamp_ = 0;
  Error error_ = kNoError;
  std::deque<std::shared_ptr<PendingBatchInfo>> pending_batches_;
  int32_t num_outstanding_batches_ = 0;
  int64_t last_batch_id_ = 0;
  std::list<std::pair<std::function<void()>, int64_t>> persistence_callbacks_;
  bool processing_pending_ops_ = false;
  int64_t delta_count_ = 0;
  int64_t delta_bytes_ = 0;
  int64_t checkpoint_delta_count_ = 0;
  int64_t checkpoint_delta_bytes_ = 0;
  int64_t last_checkpoint_record_timestamp_ = -1;
  int64_t last_delta_timestamp_ = -1;
  int64_t saved_last_delta_timestamp_ = 0;
  AESEncryptorInterface::Ptr encryptor_;
};

}  // namespace tarvex::storage
