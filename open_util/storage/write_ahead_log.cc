/*
 * Turns deltas and checkpoint records into framed, optionally encrypted records and passes them in
 * batches to a RecordStore, and replays them on recovery. Adding a record builds an op under
 * lock_, appends it to the pending batches and lets ProcessPendingOpsLocked submit what the
 * store's limits allow. Completions arrive in OpBatchCompleted, which runs callbacks without the
 * lock, submits more work and, during recovery, asks for the next record. Each record names the
 * logical timestamp of its predecessor, which lets recovery notice a missing one. Methods ending
 * in Locked expect lock_ to be held by the caller.
 */
#include "open_util/storage/write_ahead_log.h"

#include <arpa/inet.h>
#include <glog/logging.h>

#include <cstring>

#include "open_util/base/walltime.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/module.h"

namespace tarvex::thread {
DECLARE_MODULE_INITIALIZER(open_util_thread_crash_injector);
}  // namespace tarvex::thread

DEFINE_int32(write_ahead_log_max_batch_ops, 100, "Max number of ops to put in a batch.");
// Covers only breaks in the timestamp chain: recovery then goes on from the record it found. A
// record that does not parse is still an error.
DEFINE_bool(write_ahead_log_ignore_lost_records_during_recovery, false,
            "Used only when a data loss has occured and recover the WAL as much possible. Dont "
            "set the gflag under normal conditions.");

namespace tarvex::storage {

using thread::FaultSiteRegistry;
using thread::FaultSiteType;

namespace {

constexpr const char kCrashGroup[] = "write_ahead_log";
constexpr const char kDocLink[] = "the write-ahead log recovery runbook";

}  // namespace

// Runs the crash injector's own initializer before adding to its registry. The site name is turned
// into a string and must match the one given to InjectCrash.
#define WAL_CRASH_SITE(site, probability)                                                    \
  REGISTER_MODULE_INITIALIZER(crash_site_write_ahead_log_##site, {                            \
    thread::ModuleInitializer_open_util_thread_crash_injector();                              \
    FaultSiteRegistry::InsertFaultSiteToMap(FaultSiteType::kCrashSite, kCrashGroup, #site,   \
                                            probability);                                    \
  })

WAL_CRASH_SITE(crash_after_recovery_complete, 0.01f);
WAL_CRASH_SITE(crash_before_add_delta_record, 0.000001f);
WAL_CRASH_SITE(crash_after_add_delta_record, 0.000001f);
WAL_CRASH_SITE(crash_before_add_checkpoint_record, 0.00001f);
WAL_CRASH_SITE(crash_after_add_checkpoint_record, 0.00001f);

const char* WriteAheadLog::ErrorToString(Error error) {
  switch (error) {
    case kNoError:
      return "Error::kNoError";
    case kMissingData:
      return "Error::kMissingData";
    case kCorrupt:
      return "Error::kCorrupt";
    case kUnableToWrite:
      return "Error::kUnableToWrite";
    case kUnableToRead:
      return "Error::kUnableToRead";
    case kIncrementalRecoveryInvalid:
      return "Error::kIncrementalRecoveryInvalid";
  }
  LOG(FATAL) << "Unknown error " << static_cast<int>(error);
  return "";
}

// ---------------------------------------------------------------------------
// Store base versions.

std::pair<int64_t, std::vector<int64_t>> WriteAheadLog::RecordStore::GetPersistLatencies(
    const std::vector<double>& percentiles, int64_t /*window*/) {
  // One zero per requested percentile, so the result has the expected length for stores that
  // measure nothing.
  return {0, std::vector<int64_t>(percentiles.size(), 0)};
}

std::pair<int64_t, std::vector<int64_t>>
WriteAheadLog::RecordStore::GetFinalizeCheckpointLatencies(const std::vector<double>& percentiles,
                                                           int64_t /*window*/) {
  return {0, std::vector<int64_t>(percentiles.size(), 0)};
}

void WriteAheadLog::RecordStore::DropOldDeltaEpisodes(int64_t, int) {
  CHECK(CanDropOldDeltaEpisodes());
  LOG(FATAL) << "Implemented by subclasses.";
}

// ---------------------------------------------------------------------------
// Records.

ZeroCopyBuffer::Ptr WriteAheadLog::MakeRecordStoreRecord(const WriteAheadLogRecord& header,
                                                         ZeroCopyBuffer::PtrConst payload) {
  auto record = std::make_shared<ZeroCopyBuffer>(0);
  record->Append(header.SerializeAsString());
  // The length is taken before the prefix goes in, so it covers the header alone. A 10-byte header
  // with a 20-byte payload gives a 34-byte record: 4 + 10 + 20.
  const uint32_t be_len = htonl(static_cast<uint32_t>(record->size()));
  record->Insert(0, &be_len, sizeof(be_len));
  if (payload) record->Append(*payload, 0, -1);
  return record;
}

std::pair<std::shared_ptr<WriteAheadLogRecord>, ZeroCopyBuffer::Ptr>
WriteAheadLog::ParseRecordStoreRecord(ZeroCopyBuffer::PtrConst record,
                                      const AESEncryptorInterface* encryptor) {
  // A null header is how callers recognise a rejected record; a null payload beside a valid header
  // means the record has none.
  const std::pair<std::shared_ptr<WriteAheadLogRecord>, ZeroCopyBuffer::Ptr> rejected;
  if (!record || record->size() < 4) return rejected;
  uint32_t be_len = 0;
  record->CopyToBuffer(&be_len, 0, 4);
  const uint32_t hdr_len = ntohl(be_len);
  // Refuses header lengths of 2^31 and above before the length is used to size a buffer.
  if (hdr_len & 0x80000000u) return rejected;
  if (record->size() < 4 + static_cast<int64_t>(hdr_len)) return rejected;

  auto header = std::make_shared<WriteAheadLogRecord>();
  std::string hdr_bytes(hdr_len, '\0');
  if (hdr_len > 0) record->CopyToBuffer(hdr_bytes.data(), 4, hdr_len);
  if (!header->ParseFromString(hdr_bytes)) return rejected;

  int64_t stored = 0;
  if (header->has_morphed_payload_size()) {
    stored = header->morphed_payload_size();
  } else if (header->has_payload_size()) {
    stored = header->payload_size();
  }
  // The sizes must add up exactly: a 10-byte header announcing 20 stored bytes needs a record of
  // 34, so both truncated and overlong records are rejected.
  if (stored < 0 || 4 + static_cast<int64_t>(hdr_len) + stored != record->size()) return rejected;
  if (!header->has_payload_size()) return {header, nullptr};

  ZeroCopyBuffer::Ptr payload = record->MakeClone(4 + hdr_len, stored);
  if (!header->has_morphed_payload_size()) return {header, payload};

  if (!encryptor) {
    // A log without a key cannot read this record; it is refused, not fatal.
    LOG(ERROR) << "Recovered record is encrypted, but no encryption key specified.";
    return rejected;
  }
  ZeroCopyBuffer::Ptr plain = encryptor->Decrypt(payload->GetIOVecArray());
  // A failed decryption counts as length -1 and so cannot match a real payload size.
  const int64_t plain_len = plain ? plain->size() : -1;
  if (plain_len != header->payload_size()) {
    LOG(WARNING) << "Recovered buffer size " << plain_len << " does not match with hdr size "
                 << header->payload_size();
    return rejected;
  }
  return {header, plain};
}

// ---------------------------------------------------------------------------
// Log.

WriteAheadLog::WriteAheadLog(RecordStore::Ptr store, const Params& params)
    : record_store_(std::move(store)),
      crash_on_error_(params.crash_on_error),
      latency_histogram_window_secs_(params.latency_histogram_window_secs),
      lock_("write_ahead_log") {
  CHECK(record_store_);
  // Without a window of at least one second there is no histogram, and GetAddDeltaRecordLatencies
  // must not be called. The window is converted to microseconds, the unit of the samples.
  if (latency_histogram_window_secs_ >= 1) {
    latency_histogram_ = std::make_shared<SlidingWindowHistogram>(
        static_cast<int64_t>(latency_histogram_window_secs_) * 1000000, 60,
        std::vector<int64_t>{1000, 2000, 5000, 10000, 20000, 50000, 100000, 500000, 1000000,
                             10000000});
  }
  if (!params.encryption_key.empty()) {
    encryptor_ = AESEncryptorInterface::CreatePtr(params.encryption_key);
    CHECK(encryptor_);
  }
  // Comes last because both calls already queue ops on the store and use the members set up above.
  if (params.start_with_empty_checkpoint) {
    StartCheckpoint(false, nullptr);
    FinalizeCheckpoint(nullptr, true);
  }
}

WriteAheadLog::~WriteAheadLog() {
  // Store completions and timed delta callbacks hold a raw `this` and were wrapped by the muter,
  // so it is muted and waited for before the members are destroyed.
  callback_muter_.MuteCallbacks();
  callback_muter_.WaitForCompletion(__FILE__, __LINE__);
}

// Reserves `count` consecutive timestamps and returns the last one. With the next at 5 and a count
// of 3 the caller owns 5 to 7, gets 7, and the next becomes 8.
int64_t WriteAheadLog::GetLogicalTimestampLocked(int count) {
  next_logical_timestamp_ += count;
  return next_logical_timestamp_ - 1;
}

int64_t WriteAheadLog::GetLogicalTimestamp(int count) {
  thread::ScopedSpinLocker locker(&lock_);
  return GetLogicalTimestampLocked(count);
}

// Returns true once the op is queued, with *done moved into the batch. Returns false if the record
// is too large for the store; *done is then untouched and the caller must report the failure
// itself after releasing the lock.
bool WriteAheadLog::AddRecordLocked(bool is_checkpoint, ZeroCopyBuffer::PtrConst payload,
                                    DoneCb* done, bool make_durable, int64_t logical_timestamp) {
  CHECK(!RecoveryInProgress());
  auto op = std::make_shared<RecordStoreOp>();
  op->opcode = RecordStoreOp::kWriteRecord;
  op->is_checkpoint = is_checkpoint;
  op->make_durable = make_durable;
  FaultSiteRegistry::InjectCrash(
      kCrashGroup,
      is_checkpoint ? "crash_before_add_checkpoint_record" : "crash_before_add_delta_record",
      nullptr, false);

  // The log's state changes only once the record is accepted.
  WriteAheadLogRecord header;
  // Only peeks at the counter, which advances after the size check. If a record that would get 7
  // is refused, the next one still gets 7 and the chain has no gap. A timestamp given by the
  // caller does not advance the counter.
  const int64_t ts = logical_timestamp >= 0 ? logical_timestamp : next_logical_timestamp_;
  header.set_logical_timestamp(ts);
  if (is_checkpoint) {
    // The first record of a checkpoint names no predecessor, so recovery can begin there without
    // knowing earlier checkpoints.
    if (checkpoint_info_.record_added) {
      header.set_last_logical_timestamp(last_checkpoint_record_timestamp_);
    }
    // A checkpoint record without payload, as FinalizeCheckpoint adds, carries the last delta
    // before the checkpoint began. If that was delta 4, the next delta names 4 as its predecessor,
    // and recovery accepts it even though delta 4 itself is not replayed.
    if (!payload) header.set_saved_last_delta_logical_timestamp(saved_last_delta_timestamp_);
  } else if (last_delta_timestamp_ >= 0) {
    header.set_last_logical_timestamp(last_delta_timestamp_);
  }

  ZeroCopyBuffer::PtrConst stored = payload;
  if (payload) {
    header.set_payload_size(static_cast<int32_t>(payload->size()));
    if (encryptor_) {
      ZeroCopyBuffer::Ptr enc = encryptor_->EncryptBasedOnMarkerFile(payload->GetIOVecArray());
      CHECK(enc);
      // payload_size stays the plain length while this holds the stored one: parsing needs the
      // stored length to split the record and the plain one to verify the decryption.
      header.set_morphed_payload_size(static_cast<int32_t>(enc->size()));
      stored = enc;
    }
  }
  op->record = MakeRecordStoreRecord(header, stored);
  const int64_t limit = record_store_->RecordSizeLimit();
  // The limit is exclusive and applies to the whole record, with prefix and header: at a limit of
  // 1000, 999 bytes pass and 1000 are refused.
  if (op->record->size() >= limit) {
    LOG(ERROR) << "Refusing a " << (is_checkpoint ? "checkpoint" : "delta") << " record of "
               << op->record->size() << " bytes: the store takes records below " << limit
               << " bytes";
    if (is_checkpoint) checkpoint_info_.record_refused = true;
    return false;
  }

  if (logical_timestamp < 0) GetLogicalTimestampLocked(1);
  if (is_checkpoint) {
    checkpoint_info_.record_added = true;
    last_checkpoint_record_timestamp_ = ts;
  } else {
    last_delta_timestamp_ = ts;
    if (payload) {
      ++delta_count_;
      delta_bytes_ += header.payload_size();
      // Deltas added while a checkpoint runs are counted a second time here, because
      // FinalizeCheckpoint replaces the totals with these.
      if (checkpoint_info_.checkpointing.load()) {
        ++checkpoint_delta_count_;
        checkpoint_delta_bytes_ += header.payload_size();
      }
    }
  }
  QueuePendingOpLocked(std::move(op), std::move(*done));
  return true;
}

void WriteAheadLog::AddDeltaRecord(ZeroCopyBuffer::PtrConst payload, DoneCb done,
                                   bool make_durable) {
  if (latency_histogram_window_secs_ >= 1) {
    const int64_t start = WallTime::NowUsecs();
    // Measures from the call to the completion, whether or not the caller gave a callback. The
    // histogram lock is dropped before the caller's callback runs, so that callback may use the
    // log.
    DoneCb timed = [this, start, done = std::move(done)](Error e) {
      const int64_t now = WallTime::NowUsecs();
      {
        thread::ScopedSpinLocker locker(&lock_);
        latency_histogram_->Add(now - start, now);
      }
      if (done) done(e);
    };
    callback_muter_.Wrap(&timed);
    done = std::move(timed);
  }
  lock_.ExclusiveAcquire();
  const bool queued = AddRecordLocked(false, std::move(payload), &done, make_durable, -1);
  // Releases lock_, so the failure callback below runs without it, on the calling thread.
  ProcessPendingOpsLocked();
  if (!queued && done) done(kUnableToWrite);
}

void WriteAheadLog::AddCheckpointRecord(ZeroCopyBuffer::PtrConst payload, DoneCb done,
                                        int64_t logical_timestamp) {
  lock_.ExclusiveAcquire();
  // Valid only between StartCheckpoint and FinalizeCheckpoint. The record itself does not ask for
  // durability; the finalizing op carries that flag.
  CHECK(checkpoint_info_.checkpointing.load());
  const bool queued =
      AddRecordLocked(true, std::move(payload), &done, false, logical_timestamp);
  ProcessPendingOpsLocked();
  if (!queued && done) done(kUnableToWrite);
}

void WriteAheadLog::QueuePendingOpLocked(RecordStoreOp::Ptr op, DoneCb done) {
  // Opens a new batch when there is none or the last one is full: with a limit of 100, the 101st
  // op starts a second batch. Batches already handed to the store have left this queue, so they
  // are not appended to.
  if (pending_batches_.empty() ||
      static_cast<int64_t>(pending_batches_.back()->ops->size()) >=
          record_store_->MaxBatchOpsLimit()) {
    auto batch = std::make_shared<PendingBatchInfo>();
    batch->batch_id = ++last_batch_id_;
    pending_batches_.push_back(std::move(batch));
  }
  pending_batches_.back()->ops->push_back(std::move(op));
  // A null callback is stored too, since OpBatchCompleted matches ops and callbacks by index.
  pending_batches_.back()->callbacks->push_back(std::move(done));
}

// Entered with lock_ held and returns with it released, on every path.
void WriteAheadLog::ProcessPendingOpsLocked() {
  // One thread submits at a time, which keeps batches reaching the store in queue order. Others
  // just leave their ops behind: the submitting thread looks at the queue again after each round.
  if (processing_pending_ops_) {
    lock_.Release();
    return;
  }
  for (;;) {
    std::vector<std::shared_ptr<PendingBatchInfo>> to_queue;
    while (!pending_batches_.empty() &&
           num_outstanding_batches_ < record_store_->OutstandingBatchesLimit()) {
      to_queue.push_back(std::move(pending_batches_.front()));
      pending_batches_.pop_front();
      ++num_outstanding_batches_;
    }
    if (to_queue.empty()) {
      lock_.Release();
      return;
    }
    processing_pending_ops_ = true;
    // Queue is called without the lock, because a completion that ran inside it would take lock_
    // in OpBatchCompleted.
    lock_.Release();
    for (auto& batch : to_queue) {
      std::shared_ptr<const PendingBatchInfo> cbatch = batch;
      std::function<void()> done = [this, cbatch]() { OpBatchCompleted(cbatch); };
      callback_muter_.Wrap(&done);
      record_store_->Queue(cbatch->ops, std::move(done));
    }
    lock_.ExclusiveAcquire();
    processing_pending_ops_ = false;
  }
}

// Collects the callbacks to run under the lock and runs them after releasing it, in op order.
// Recovery is driven from here: each completed step queues the next read until a read returns no
// record or an error occurs.
void WriteAheadLog::OpBatchCompleted(const std::shared_ptr<const PendingBatchInfo>& batch) {
  lock_.ExclusiveAcquire();
  --num_outstanding_batches_;
  std::vector<std::function<void()>> deferred;
  // Takes the callback out, so a second call for the same batch adds nothing. The error is
  // captured now, and the completion is deferred behind the record callbacks collected before it.
  auto end_recovery = [this, &deferred]() {
    recovery_record_cb_ = nullptr;
    DoneCb cb = std::move(recovery_done_cb_);
    recovery_done_cb_ = nullptr;
    if (cb) deferred.push_back([cb = std::move(cb), e = error_]() { cb(e); });
  };

  const OpQueue& ops = *batch->ops;
  const std::deque<DoneCb>& callbacks = *batch->callbacks;
  CHECK_EQ(ops.size(), callbacks.size());
  for (size_t i = 0; i < ops.size(); ++i) {
    const RecordStoreOp& op = *ops[i];
    if (op.error != kNoError) {
      error_ = op.error;
      if (op.opcode == RecordStoreOp::kInitiateRecovery &&
          op.error == kIncrementalRecoveryInvalid) {
        end_recovery();
      } else if (crash_on_error_) {
        LOG(FATAL) << "Record store returned error " << static_cast<int>(op.error);
      }
    }
    if (callbacks[i]) {
      // Passes on the log's error_, not the op's own: an op that succeeded after a failed one in
      // the same batch also reports the failure.
      deferred.push_back([cb = callbacks[i], e = error_]() { cb(e); });
    } else if (op.opcode == RecordStoreOp::kReadRecord && RecoveryInProgress()) {
      // A read that succeeds without a record marks the end of the log; recovery then completes
      // with kNoError.
      if (op.record && error_ == kNoError) {
        std::function<void()> fn = ProcessRecoveryRecordLocked(op.record, op.is_checkpoint);
        if (fn) deferred.push_back(std::move(fn));
        if (error_ == kNoError) continue;
      }
      end_recovery();
    }
  }

  while (!persistence_callbacks_.empty() &&
         persistence_callbacks_.front().second <= batch->batch_id) {
    auto& front = persistence_callbacks_.front();
    CHECK(front.first);
    deferred.push_back(std::move(front.first));
    persistence_callbacks_.pop_front();
  }

  if (RecoveryInProgress()) {
    lock_.Release();
  } else {
    ProcessPendingOpsLocked();
  }
  for (auto& fn : deferred) fn();

  // The recovery state is checked again, since the lock was free while callbacks ran. Queuing the
  // next read only now means the callback for one record has returned before the next record is
  // requested.
  lock_.ExclusiveAcquire();
  if (RecoveryInProgress()) {
    auto op = std::make_shared<RecordStoreOp>();
    op->opcode = RecordStoreOp::kReadRecord;
    QueuePendingOpLocked(std::move(op), nullptr);
    ProcessPendingOpsLocked();
  } else {
    lock_.Release();
  }
}

// Checks one recovered record against the chain and updates the log's counters. Returns the call
// that delivers the payload, to be run without the lock. Null means either a record without
// payload or a failure; error_ tells them apart.
std::function<void()> WriteAheadLog::ProcessRecoveryRecordLocked(ZeroCopyBuffer::PtrConst record,
                                                                  bool is_checkpoint) {
  auto parsed = ParseRecordStoreRecord(record, encryptor_.get());
  if (!parsed.first) {
    if (crash_on_error_) LOG(FATAL) << "Error parsing record returned by record store";
    error_ = kCorrupt;
    return nullptr;
  }
  const WriteAheadLogRecord& header = *parsed.first;
  int64_t* expected = is_checkpoint ? &last_checkpoint_record_timestamp_ : &last_delta_timestamp_;
  // If the last delta seen was 4 and this one names 5 as its predecessor, delta 5 is missing and
  // recovery stops with kMissingData, or the process dies if crash_on_error_ is set.
  if (header.has_last_logical_timestamp() && header.last_logical_timestamp() != *expected) {
    // A store that drops old deltas may start in the middle of the chain, so the first delta may
    // name a predecessor that is gone.
    if (*expected == -1 && record_store_->CanDropOldDeltaEpisodes()) {
      LOG(INFO) << "Ignoring last_logical_timestamp check for first delta " << "record.";
    } else if (!FLAGS_write_ahead_log_ignore_lost_records_during_recovery) {
      char text[128];
      snprintf(text, sizeof(text), "last_logical_timestamp: expected=%ld, actual=%ld", *expected,
               header.last_logical_timestamp());
      if (crash_on_error_) {
        LOG(FATAL) << text << ". Refer to tarvex internal documentation: " << kDocLink;
      }
      LOG(WARNING) << text;
      error_ = kMissingData;
      return nullptr;
    }
  }
  *expected = header.logical_timestamp();
  // New records must get timestamps above every recovered one: after a record with 9 the next is
  // at least 10.
  if (header.logical_timestamp() >= next_logical_timestamp_) {
    next_logical_timestamp_ = header.logical_timestamp() + 1;
  }
  // Lets the first delta after the checkpoint pass the predecessor check, see AddRecordLocked.
  if (header.has_saved_last_delta_logical_timestamp()) {
    last_delta_timestamp_ = header.saved_last_delta_logical_timestamp();
  }
  if (!parsed.second) return nullptr;
  if (!is_checkpoint) {
    ++delta_count_;
    delta_bytes_ += header.payload_size();
  }
  ZeroCopyBuffer::PtrConst payload = parsed.second;
  // Copies the callback, because end_recovery may clear recovery_record_cb_ before this function
  // is run.
  return [cb = recovery_record_cb_, payload, is_checkpoint, ts = header.logical_timestamp()]() {
    if (cb) cb(payload, is_checkpoint, ts);
  };
}

bool WriteAheadLog::StartCheckpoint(bool ensure_exclusivity, DoneCb done) {
  CHECK(!RecoveryInProgress());
  if (ensure_exclusivity) {
    bool expected = false;
    // Claims the flag atomically, so of two exclusive callers one gets false. Its `done` is not
    // called.
    if (!checkpoint_info_.checkpointing.compare_exchange_strong(expected, true)) {
      LOG(INFO) << "Cannot start checkpointing as one is already running.";
      return false;
    }
  } else {
    checkpoint_info_.checkpointing.store(true);
  }
  lock_.ExclusiveAcquire();
  checkpoint_info_.record_added = false;
  checkpoint_info_.record_refused = false;
  CHECK(current_checkpoint_waiters_.empty());
  // Waiters registered from here on belong to the next checkpoint, since this one has already
  // begun and may not cover what they wait for.
  current_checkpoint_waiters_.splice(current_checkpoint_waiters_.end(), next_checkpoint_waiters_);
  saved_last_delta_timestamp_ = last_delta_timestamp_;
  checkpoint_delta_count_ = 0;
  checkpoint_delta_bytes_ = 0;
  auto op = std::make_shared<RecordStoreOp>();
  op->opcode = RecordStoreOp::kStartCheckpoint;
  op->is_checkpoint = true;
  op->make_durable = false;
  QueuePendingOpLocked(std::move(op), std::move(done));
  ProcessPendingOpsLocked();
  return true;
}

void WriteAheadLog::FinalizeCheckpoint(DoneCb done, bool make_durable) {
  lock_.ExclusiveAcquire();
  CHECK(checkpoint_info_.checkpointing.load());
  // The closing record is needed only if a delta came before the checkpoint. It can be refused as
  // well, which is why the refused flag is read after this step.
  if (saved_last_delta_timestamp_ >= 0 && !checkpoint_info_.record_refused) {
    DoneCb none;
    AddRecordLocked(true, nullptr, &none, false, -1);
  }
  const bool refused = checkpoint_info_.record_refused;
  if (refused) {
    // An incomplete checkpoint must not replace the deltas it would cover.
    LOG(ERROR) << "Not finalizing the checkpoint: one of its records was refused";
  } else {
    auto op = std::make_shared<RecordStoreOp>();
    op->opcode = RecordStoreOp::kFinalizeCheckpoint;
    op->is_checkpoint = true;
    op->make_durable = make_durable;
    QueuePendingOpLocked(std::move(op), std::move(done));
    // Deltas from before the checkpoint are covered by it: with 500 earlier ones and 20 added
    // while it ran, the count becomes 20. After a refusal the full totals stay.
    delta_count_ = checkpoint_delta_count_;
    delta_bytes_ = checkpoint_delta_bytes_;
  }
  checkpoint_info_.checkpointing.store(false);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  // Taken while the lock is still held, as a new checkpoint may start as soon as it is released.
  // The waiters run once the finalizing op is queued, not when the store completes it, and also
  // after a refusal.
  std::list<std::function<void()>> waiters = std::move(current_checkpoint_waiters_);
  current_checkpoint_waiters_.clear();
  ProcessPendingOpsLocked();
  if (refused && done) done(kUnableToWrite);
  for (auto& w : waiters) w();
}

// Queues only the opening op; OpBatchCompleted then requests the records one by one. Adding
// records or starting a checkpoint fails a CHECK until recovery has ended.
void WriteAheadLog::InitiateRecovery(RecordCb record_cb, DoneCb done,
                                     ZeroCopyBuffer::PtrConst recovery_position) {
  lock_.ExclusiveAcquire();
  if (recovery_position) {
    LOG(INFO) << "Performing incremental recovery when logical timestamp is at "
              << next_logical_timestamp_;
  }
  recovery_record_cb_ = std::move(record_cb);
  // An empty callback stands in for a missing one, so end_recovery has something to take and clear
  // in either case.
  recovery_done_cb_ = done ? std::move(done) : DoneCb([](Error) {});
  auto op = std::make_shared<RecordStoreOp>();
  op->opcode = RecordStoreOp::kInitiateRecovery;
  op->recovery_position = std::move(recovery_position);
  QueuePendingOpLocked(std::move(op), nullptr);
  ProcessPendingOpsLocked();
}

void WriteAheadLog::InitiateRecovery(RecordCbNoTs record_cb, DoneCb done,
                                     ZeroCopyBuffer::PtrConst recovery_position) {
  RecordCb wrapped;
  // A null callback stays null instead of being wrapped, so the null test before delivery still
  // works.
  if (record_cb) {
    wrapped = [cb = std::move(record_cb)](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint,
                                          int64_t) { cb(std::move(payload), is_checkpoint); };
  }
  InitiateRecovery(std::move(wrapped), std::move(done), std::move(recovery_position));
}

void WriteAheadLog::InvokeCallbackAfterPersistence(std::function<void()> cb) {
  lock_.ExclusiveAcquire();
  // Waits for the batches known at this moment; ops that later join the last pending batch are
  // waited for too. With nothing pending or outstanding, the callback runs at once on the calling
  // thread.
  if (!pending_batches_.empty() || num_outstanding_batches_ != 0) {
    persistence_callbacks_.emplace_back(std::move(cb), last_batch_id_);
    lock_.Release();
    return;
  }
  lock_.Release();
  cb();
}

void WriteAheadLog::WaitForNewCheckpoint(std::function<void()> cb) const {
  CHECK(cb);
  thread::ScopedSpinLocker locker(&lock_);
  next_checkpoint_waiters_.push_back(std::move(cb));
}

int64_t WriteAheadLog::GetDeltaCount() const {
  thread::ScopedSpinLocker locker(&lock_, true);
  return delta_count_;
}

int64_t WriteAheadLog::GetDeltaRecordTotalSizeBytes() const {
  thread::ScopedSpinLocker locker(&lock_, true);
  return delta_bytes_;
}

std::pair<int64_t, std::vector<int64_t>> WriteAheadLog::GetAddDeltaRecordLatencies(
    const std::vector<double>& quantiles, int64_t window) {
  // The histogram exists only if the log was built with a latency window of at least one second.
  CHECK(latency_histogram_);
  thread::ScopedSpinLocker locker(&lock_, true);
  std::pair<int64_t, std::vector<int64_t>> result;
  result.first = latency_histogram_->GetBucketInfo(0, window).first;
  for (double q : quantiles) result.second.push_back(latency_histogram_->GetQuantile(q, window));
  return result;
}

}  // namespace tarvex::storage
