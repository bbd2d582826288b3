/*
 * Performs a log's operations on in-memory vectors, so that a test decides when a write counts as
 * durable. Queue applies a batch at once or parks it in held_, and Release applies parked batches
 * oldest first; both go through PerformLocked under mu_ and answer after unlocking. A checkpoint
 * is built aside and replaces the live records when it is finalized, so a recovery started before
 * that still sees the old ones.
 */
#include "zentor/server/db/testing/memory_record_store.h"

#include <glog/logging.h>

namespace tarvex::zentor::server::testing {

using Op = storage::WriteAheadLog::RecordStoreOp;

void MemoryRecordStore::Queue(std::shared_ptr<const OpQueue> batch, std::function<void()> done) {
  {
    std::lock_guard<std::mutex> l(mu_);
    if (hold_) {
      held_.push_back({std::move(batch), std::move(done)});
      return;
    }
    PerformLocked(*batch);
  }
  // Called after the lock scope closes: mu_ is not recursive, so a callback that queues another
  // batch would deadlock under it.
  done();
}

void MemoryRecordStore::set_hold(bool hold) {
  std::lock_guard<std::mutex> l(mu_);
  // Batches already held stay in held_, so one queued after the hold is cleared is performed ahead
  // of them.
  hold_ = hold;
}

bool MemoryRecordStore::Release() {
  Held held;
  {
    std::lock_guard<std::mutex> l(mu_);
    if (held_.empty()) return false;
    held = std::move(held_.front());
    held_.pop_front();
    PerformLocked(*held.batch);
  }
  held.done();
  return true;
}

void MemoryRecordStore::ReleaseAll() {
  // Each round takes the lock anew, so batches that a callback queues while the store holds are
  // released too.
  while (Release()) {
  }
}

size_t MemoryRecordStore::num_held() const {
  std::lock_guard<std::mutex> l(mu_);
  return held_.size();
}

MemoryRecordStore::Ptr MemoryRecordStore::DurableCopy() const {
  std::lock_guard<std::mutex> l(mu_);
  auto copy = std::make_shared<MemoryRecordStore>();
  // An unfinished checkpoint is left behind, but deltas written during it are not lost, since they
  // are in deltas_ as well.
  copy->checkpoint_ = checkpoint_;
  copy->deltas_ = deltas_;
  copy->finalized_checkpoints_ = finalized_checkpoints_;
  return copy;
}

void MemoryRecordStore::DropDeltaRecord(size_t index) {
  std::lock_guard<std::mutex> l(mu_);
  CHECK_LT(index, deltas_.size());
  deltas_.erase(deltas_.begin() + static_cast<std::ptrdiff_t>(index));
}

size_t MemoryRecordStore::num_checkpoint_records() const {
  std::lock_guard<std::mutex> l(mu_);
  return checkpoint_.size();
}

size_t MemoryRecordStore::num_delta_records() const {
  std::lock_guard<std::mutex> l(mu_);
  return deltas_.size();
}

int64_t MemoryRecordStore::num_finalized_checkpoints() const {
  std::lock_guard<std::mutex> l(mu_);
  return finalized_checkpoints_;
}

void MemoryRecordStore::PerformLocked(const OpQueue& batch) {
  for (const Op::Ptr& op : batch) {
    switch (op->opcode) {
      case Op::kInitiateRecovery:
        // Recovery reads from a snapshot: clearing first discards the rest of an earlier recovery,
        // and later writes do not alter this one.
        to_read_.clear();
        for (const std::string& record : checkpoint_) to_read_.emplace_back(true, record);
        for (const std::string& record : deltas_) to_read_.emplace_back(false, record);
        break;
      case Op::kReadRecord:
        // No record left ends the recovery.
        if (!to_read_.empty()) {
          auto record = std::make_shared<ZeroCopyBuffer>();
          record->Append(to_read_.front().second);
          op->record = std::move(record);
          op->is_checkpoint = to_read_.front().first;
          to_read_.pop_front();
        }
        break;
      case Op::kStartCheckpoint:
        checkpointing_ = true;
        next_checkpoint_.clear();
        next_deltas_.clear();
        break;
      case Op::kFinalizeCheckpoint:
        CHECK(checkpointing_);
        checkpoint_ = std::move(next_checkpoint_);
        // Deltas older than the checkpoint's start go away here: write d1, start, write d2,
        // finalize leaves just d2.
        deltas_ = std::move(next_deltas_);
        next_checkpoint_.clear();
        next_deltas_.clear();
        checkpointing_ = false;
        ++finalized_checkpoints_;
        break;
      case Op::kWriteRecord: {
        std::string bytes = op->record->ToString();
        if (op->is_checkpoint) {
          CHECK(checkpointing_);
          next_checkpoint_.push_back(std::move(bytes));
        } else {
          // The delta goes to both lists, because until the finalize a recovery needs the old
          // checkpoint with all of its deltas. The copy must precede the move below.
          if (checkpointing_) next_deltas_.push_back(bytes);
          deltas_.push_back(std::move(bytes));
        }
        break;
      }
    }
  }
}

}  // namespace tarvex::zentor::server::testing
