// WALPaxos: the record store beneath the coordination database's
// write-ahead log. It keeps no file of its own: consecutive record writes
// are packed into bulk values submitted to the replicated log of the Paxos
// controller, a checkpoint's start and end become marker values, recovery
// reads the chosen values back in instance order, and the instances below a
// finalized checkpoint are handed to garbage collection.
//
// Threads: all work runs on `task_runner_`, which must be single-threaded.
// Queue may be called from any thread (it re-posts itself); the log keeps
// one batch outstanding (OutstandingBatchesLimit 1) and within a batch one
// value is being agreed at a time. The destructor must run on a thread that
// is not a worker of the runner: it mutes every callback handed to the
// runner or the controller and waits for running ones; a pending batch is
// dropped without its done callback.
//
// Errors: the controller reports only chosen instances, so every operation
// answers kNoError, except a record too large for one bulk value: that
// write answers kUnableToWrite and nothing of it is proposed (the log
// normally refuses such a record itself through RecordSizeLimit).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "open_util/misc/base_op.h"
#include "open_util/storage/write_ahead_log.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/closure_runner.h"
#include "zentor/server/paxos/paxos_controller_interface.h"

namespace tarvex::zentor::server_paxos {

class WALPaxos : public storage::WriteAheadLog::RecordStore {
 public:
  using Ptr = std::shared_ptr<WALPaxos>;
  using RecordStoreOp = storage::WriteAheadLog::RecordStoreOp;
  using OpQueue = storage::WriteAheadLog::OpQueue;

  // Most operations in one batch.
  static constexpr int kMaxBatchOps = 100000;
  // Largest encoded OpHeader plus its 4-byte length.
  static constexpr int64_t kMaxEntryOverheadBytes = 16;

  // One unit submitted to Paxos: a bulk value of write entries, or one
  // operation that is not a write.
  struct EncapsulatedRecordStoreOp {
    using PtrConst = std::shared_ptr<const EncapsulatedRecordStoreOp>;
    // (is_checkpoint, record) in entry order.
    using UnpackedRecords = std::vector<std::pair<bool, ZeroCopyBuffer::PtrConst>>;

    explicit EncapsulatedRecordStoreOp(ZeroCopyBuffer::PtrConst bulk);
    explicit EncapsulatedRecordStoreOp(RecordStoreOp::Ptr op);

    // One entry for a write: 4-byte big-endian header length, the OpHeader,
    // then the record's bytes (shared, not copied).
    static ZeroCopyBuffer::Ptr SerializeOpForBulkData(const RecordStoreOp& op);
    // The entries of a bulk value; nullopt when the value is malformed
    // (empty, a bad header length or header, a record past the end,
    // trailing bytes). The records share the value's bytes.
    static std::optional<UnpackedRecords> UnpackBulkRecord(const ZeroCopyBuffer::PtrConst& bulk_record);

    const bool is_bulk_data;
    const ZeroCopyBuffer::PtrConst bulk_data_record;
    const RecordStoreOp::Ptr non_bulk_op;
  };

  WALPaxos(std::shared_ptr<thread::ClosureRunner> task_runner,
           std::shared_ptr<PaxosControllerInterface> paxos_controller);
  ~WALPaxos() override;

  WALPaxos(const WALPaxos&) = delete;
  WALPaxos& operator=(const WALPaxos&) = delete;

  int MaxBatchOpsLimit() const override { return kMaxBatchOps; }
  // Below the bulk value limit less the largest entry overhead, so that any
  // record the log accepts fits one bulk value.
  int64_t RecordSizeLimit() const override;
  void Queue(std::shared_ptr<const OpQueue> batch, std::function<void()> batch_done_cb) override;

  // The largest bulk value: --zentor_paxos_protorpc_payload_limit_bytes, and
  // no more than the proposer takes with the bulk header.
  static int64_t BulkValueLimitBytes();

 private:
  class InitiateRecoveryOp;
  struct PendingBatchState {
    std::vector<EncapsulatedRecordStoreOp::PtrConst> encapsulated_ops;
    int64_t outstanding_ops = 0;
    std::function<void()> batch_done_cb;
  };
  struct RecoveryState {
    std::deque<ZeroCopyBuffer::PtrConst> checkpoint_records;
    int64_t checkpoint_records_bytes = 0;
    std::deque<ZeroCopyBuffer::PtrConst> delta_records;
    int64_t delta_records_bytes = 0;
  };
  struct CheckpointState {
    int64_t start_checkpoint_instance = -1;
  };

  // The units of a batch; writes too large for one value get kUnableToWrite
  // and no unit.
  static std::vector<EncapsulatedRecordStoreOp::PtrConst> ConstructEncapsulatedOpsBatch(
      const OpQueue& batch);
  // Posts fn to the runner through the muter.
  void Post(std::function<void()> fn);
  // Index of the batch's next unit (checked on the runner, batch pending).
  int64_t NextUnitPos() const;
  void ScheduleNextOpFromBatch();
  void OpDoneCb(const EncapsulatedRecordStoreOp::PtrConst& op);
  void WriteRecord(const EncapsulatedRecordStoreOp::PtrConst& bulk_op, std::function<void()> done);
  void InitiateRecovery(std::function<void()> done);
  void ReadRecord(const RecordStoreOp::Ptr& op, std::function<void()> done);
  void StartCheckpoint(std::function<void()> done);
  void StartCheckpointDoneCb(int64_t instance, const std::function<void()>& done);
  void FinalizeCheckpoint(std::function<void()> done);
  void FinalizeCheckpointDoneCb(int64_t instance, const std::function<void()>& done);
  // Submits a client value; done runs on the runner with the instance.
  void SubmitValue(std::shared_ptr<const PaxosValueHeader> header, ZeroCopyBuffer::PtrConst value,
                   std::function<void(int64_t)> done);

  const std::shared_ptr<thread::ClosureRunner> task_runner_;
  const std::shared_ptr<PaxosControllerInterface> paxos_controller_;
  std::shared_ptr<PendingBatchState> pending_batch_state_;
  std::shared_ptr<RecoveryState> recovery_state_;
  std::shared_ptr<CheckpointState> checkpoint_state_;
  thread::CallbackMuter muter_;
  misc::BaseOp::ActiveOpSet active_ops_;
};

}  // namespace tarvex::zentor::server_paxos
