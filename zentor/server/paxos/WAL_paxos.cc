/*
 * Carries out write-ahead log operations as values chosen through Paxos. Queue accepts one batch
 * at a time, packs neighbouring writes into size-limited bulk values, and runs the resulting units
 * strictly in turn on a single-threaded runner: ScheduleNextOpFromBatch starts a unit, and
 * OpDoneCb counts it off and goes on to the next or ends the batch. Recovery loads the needed
 * records into memory, and ReadRecord hands them out until it reports the end; writes and
 * checkpoints before that point fail a CHECK. The start and finalize values of a checkpoint are
 * recorded in the same log.
 */
#include "zentor/server/paxos/WAL_paxos.h"

#include <glog/logging.h>

#include <algorithm>
#include <string>

#include "zentor/server/paxos/WAL_paxos.pb.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/proposer/proposer.h"
#include "zentor/base/round_trace.h"

namespace tarvex::zentor::server_paxos {

using storage::WriteAheadLog;

namespace {

std::shared_ptr<const PaxosValueHeader> MakeHeader(PaxosValueHeader::ClientValueType type,
                                                   int64_t start_checkpoint_instance = -1) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(type);
  // A negative instance leaves the field unset, so bulk and start-checkpoint headers do not carry
  // it.
  if (start_checkpoint_instance >= 0) header->set_start_checkpoint_instance(start_checkpoint_instance);
  return header;
}

// Fixes the byte order of the length prefix whatever the host's own order is: 300 is stored as 0,
// 0, 1, 44. GetBigEndian32 reads it back from unsigned bytes, so a byte of 255 does not widen to a
// negative number.
void PutBigEndian32(uint32_t v, char* out) {
  out[0] = static_cast<char>(v >> 24);
  out[1] = static_cast<char>(v >> 16);
  out[2] = static_cast<char>(v >> 8);
  out[3] = static_cast<char>(v);
}

uint32_t GetBigEndian32(const unsigned char* in) {
  return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

}  // namespace

// ---------------------------------------------------------------------------
// The recovery operation: reads the needed chosen values one at a time.

class WALPaxos::InitiateRecoveryOp : public misc::BaseOp {
 public:
  InitiateRecoveryOp(misc::BaseOp::Context::PtrConst context, WALPaxos* owner)
      : BaseOp(std::move(context)), owner_(owner) {
    // The operation changes the owner's recovery state without a lock, so both must run on the
    // same runner.
    CHECK(runner_.get() == owner_->task_runner_.get());
    finish_cbs_.push_back([owner] {
      const RecoveryState* state = owner->recovery_state_.get();
      const int64_t deltas = state ? static_cast<int64_t>(state->delta_records.size()) : 0;
      const int64_t checkpoints = state ? static_cast<int64_t>(state->checkpoint_records.size()) : 0;
      LOG(INFO) << "Delta Records: (" << deltas << ", " << (state ? state->delta_records_bytes : 0)
                << " bytes), Checkpoint Records: (" << checkpoints << ", "
                << (state ? state->checkpoint_records_bytes : 0) << " bytes).";
    });
  }

 protected:
  void StartImpl() override {
    CHECK(runner_->IsWorkerThread());
    std::function<void(std::shared_ptr<const InstanceRange>)> cb =
        [this](std::shared_ptr<const InstanceRange> range) {
          // The controller's answer is passed on to the runner before any state is touched,
          // whatever thread it arrives on.
          runner_->Add(Wrap([this, range] { InstanceInfoReadDoneCb(range); }));
        };
    muter_.Wrap(&cb);
    owner_->paxos_controller_->GetChosenInstanceRange(std::move(cb));
  }

 private:
  void InstanceInfoReadDoneCb(const std::shared_ptr<const InstanceRange>& range) {
    CHECK(runner_->IsWorkerThread());
    CHECK(owner_->recovery_state_);
    CHECK(range);
    // Chooses where reading starts. With a checkpoint started at 25 and finalized at 40 in a log
    // that ends at 60, instances 25 to 60 are read. With no finalized checkpoint, reading begins
    // at the oldest chosen instance and rebuilds from delta records alone.
    if (range->finalize_checkpoint() < 0) {
      if (range->min_chosen_instance() < 0) {
        LOG(INFO) << "No checkpoint or delta records found.";
        Finish();
        return;
      }
      CHECK_GE(range->max_chosen_instance(), 0);
      // Any checkpoint in the log is incomplete.
      ignore_checkpoint_records_ = 1;
      next_record_to_read_ = range->min_chosen_instance();
    } else {
      ignore_checkpoint_records_ = 0;
      next_record_to_read_ = range->start_checkpoint();
      CHECK_GE(next_record_to_read_, 0);
      // The finalize value must lie inside the range read, because reaching it is what turns off
      // the collecting of checkpoint records.
      CHECK_GE(range->max_chosen_instance(), range->finalize_checkpoint());
    }
    max_record_to_read_ = range->max_chosen_instance();
    ReadNextRecord();
  }

  void ReadNextRecord() {
    CHECK(runner_->IsWorkerThread());
    CHECK(owner_->recovery_state_);
    CHECK_GE(next_record_to_read_, 0);
    CHECK_LE(next_record_to_read_, max_record_to_read_);
    // Copied so that the answer can be checked against the current position; one read is
    // outstanding at a time, which keeps the records in log order.
    const int64_t instance = next_record_to_read_;
    std::function<void(std::shared_ptr<const PaxosControllerInterface::PaxosValue>)> cb =
        [this, instance](std::shared_ptr<const PaxosControllerInterface::PaxosValue> value) {
          runner_->Add(Wrap([this, instance, value] { ReadRecordResultCb(instance, value); }));
        };
    muter_.Wrap(&cb);
    owner_->paxos_controller_->ReadChosenRecord(instance, std::move(cb));
  }

  void ReadRecordResultCb(int64_t instance,
                          const std::shared_ptr<const PaxosControllerInterface::PaxosValue>& paxos_value) {
    CHECK(runner_->IsWorkerThread());
    RecoveryState* state = owner_->recovery_state_.get();
    CHECK(state);
    CHECK_EQ(instance, next_record_to_read_);
    // A hole in the range ends the process, since going on would silently leave out logged
    // records.
    CHECK(paxos_value && paxos_value->header)
        << "Value with instance number " << instance
        << " not found in paxos. Max instance in the paxos WAL is " << max_record_to_read_;
    CHECK_LE(next_record_to_read_, max_record_to_read_);
    const PaxosValueHeader& header = *paxos_value->header;
    // Values of other types add no records but still move the position forward below.
    if (header.value_type() == PaxosValueHeader::kClientValue) {
      CHECK(header.has_client_value_type());
      switch (header.client_value_type()) {
        case PaxosValueHeader::kBulkDataRecord: {
          // Our own log's data: a malformed value is a broken invariant.
          auto unpacked = EncapsulatedRecordStoreOp::UnpackBulkRecord(paxos_value->client_value);
          CHECK(unpacked) << "Malformed bulk value at instance " << instance;
          CHECK(!unpacked->empty());
          for (auto& [is_checkpoint, record] : *unpacked) {
            // Delta records are kept whatever the ignore flag says, including those between the
            // start and the end of a checkpoint. The size is added before the move, which empties
            // the pointer.
            if (!is_checkpoint) {
              state->delta_records_bytes += record->size();
              state->delta_records.push_back(std::move(record));
            } else if (!ignore_checkpoint_records_) {
              state->checkpoint_records_bytes += record->size();
              state->checkpoint_records.push_back(std::move(record));
            }
          }
          break;
        }
        case PaxosValueHeader::kFinalizeCheckpointRecord:
          // Checkpoint records after it belong to a later, maybe incomplete,
          // checkpoint.
          ignore_checkpoint_records_ = 1;
          break;
        default:
          break;
      }
    }
    ++next_record_to_read_;
    if (next_record_to_read_ > max_record_to_read_) {
      Finish();
      return;
    }
    // Posted rather than called, so other closures on the runner get a turn between two records.
    runner_->Add(Wrap([this] { ReadNextRecord(); }));
  }

  WALPaxos* const owner_;
  // Both positions stay -1 until the range is known; ReadNextRecord checks that the next one is no
  // longer negative.
  int64_t next_record_to_read_ = -1;
  int64_t max_record_to_read_ = -1;
  // Used as a yes or no value: set from the start when there is no finalized checkpoint, otherwise
  // once the finalize value has been read.
  int64_t ignore_checkpoint_records_ = 0;
};

// ---------------------------------------------------------------------------
// Units and the bulk value format.

WALPaxos::EncapsulatedRecordStoreOp::EncapsulatedRecordStoreOp(ZeroCopyBuffer::PtrConst bulk)
    : is_bulk_data(true), bulk_data_record(std::move(bulk)) {}

WALPaxos::EncapsulatedRecordStoreOp::EncapsulatedRecordStoreOp(RecordStoreOp::Ptr op)
    : is_bulk_data(false), non_bulk_op(std::move(op)) {
  CHECK(non_bulk_op);
  // Writes must come in through the other constructor as packed bulk data, so the dispatch in
  // ScheduleNextOpFromBatch has no case for them.
  CHECK(non_bulk_op->opcode != RecordStoreOp::kWriteRecord);
}

// Lays out one entry as a 4-byte header length, the header, then the record bytes. A 6-byte header
// and a 100-byte record make 110 bytes, and entries can be joined end to end because each tells
// its own length. A null record is stored with length 0.
ZeroCopyBuffer::Ptr WALPaxos::EncapsulatedRecordStoreOp::SerializeOpForBulkData(const RecordStoreOp& op) {
  CHECK(op.opcode == RecordStoreOp::kWriteRecord);
  OpHeader header;
  header.set_is_checkpoint(op.is_checkpoint);
  header.set_record_length(op.record ? op.record->size() : 0);
  // Leaves room for the prefix, which is filled in once the encoded header's size is known.
  std::string bytes(4, '\0');
  const std::string encoded = header.SerializeAsString();
  PutBigEndian32(static_cast<uint32_t>(encoded.size()), bytes.data());
  bytes += encoded;
  auto entry = std::make_shared<ZeroCopyBuffer>();
  entry->Append(std::move(bytes));
  if (op.record && op.record->size() > 0) entry->Append(*op.record);
  return entry;
}

// Splits a bulk value back into its entries in order. Any malformed entry gives nullopt for the
// whole value, dropping the entries already read. Two entries of 110 bytes are read at offsets 0
// and 110, and the loop ends at 220, exactly the size.
std::optional<WALPaxos::EncapsulatedRecordStoreOp::UnpackedRecords>
WALPaxos::EncapsulatedRecordStoreOp::UnpackBulkRecord(const ZeroCopyBuffer::PtrConst& bulk_record) {
  if (!bulk_record || bulk_record->size() <= 4) return std::nullopt;
  const int64_t size = bulk_record->size();
  UnpackedRecords records;
  int64_t offset = 0;
  while (offset < size) {
    if (size - offset < 4) return std::nullopt;
    unsigned char len_bytes[4];
    bulk_record->CopyToBuffer(len_bytes, offset, 4);
    // Going through int32_t turns a length of 2^31 or more into a negative number, which the next
    // line refuses before a buffer of that size is allocated.
    const int64_t hdr_size = static_cast<int32_t>(GetBigEndian32(len_bytes));
    if (hdr_size < 0 || size - offset - 4 < hdr_size) return std::nullopt;
    std::string hdr_bytes(static_cast<size_t>(hdr_size), '\0');
    if (hdr_size > 0) bulk_record->CopyToBuffer(hdr_bytes.data(), offset + 4, hdr_size);
    OpHeader header;
    if (!header.ParseFromString(hdr_bytes)) return std::nullopt;
    const int64_t record_offset = offset + 4 + hdr_size;
    // Compared with what is left instead of added to the offset, so a huge length cannot overflow
    // the sum.
    if (header.record_length() < 0 || header.record_length() > size - record_offset) return std::nullopt;
    records.emplace_back(header.is_checkpoint(),
                         bulk_record->MakeClone(record_offset, header.record_length()));
    offset = record_offset + header.record_length();
  }
  return records;
}

// ---------------------------------------------------------------------------
// WALPaxos.

WALPaxos::WALPaxos(std::shared_ptr<thread::ClosureRunner> task_runner,
                   std::shared_ptr<PaxosControllerInterface> paxos_controller)
    : task_runner_(std::move(task_runner)), paxos_controller_(std::move(paxos_controller)) {
  CHECK(task_runner_);
  CHECK(paxos_controller_);
  // The code here takes no lock around its batch, recovery and checkpoint state; it relies on the
  // runner executing one closure at a time.
  CHECK_EQ(task_runner_->MaxConcurrency().first, 1) << "Can only run in a single threaded closure runner.";
  CHECK(!task_runner_->MaxConcurrency().second) << "Can only run in a single threaded closure runner";
}

WALPaxos::~WALPaxos() {
  // The destructor waits for callbacks that run on this runner, so waiting on the runner's own
  // thread could block it forever.
  CHECK(!task_runner_->IsWorkerThread());
  // Muting comes first so that no further callback begins while waiting; the operations are
  // destroyed last, when no running callback can still be using them.
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
  active_ops_.DestroyOps();
}

int64_t WALPaxos::BulkValueLimitBytes() {
  // Computed once, from the same kind of header that WriteRecord sends. If WriteRecord's header
  // gained a field, this size would have to follow.
  static const int64_t bulk_header_bytes =
      static_cast<int64_t>(MakeHeader(PaxosValueHeader::kBulkDataRecord)->ByteSizeLong());
  // The proposer counts a 4-byte header length, the header and the value.
  const int64_t proposer_limit = proposer::Proposer::MaxEncodedValueBytes() - 4 - bulk_header_bytes;
  // The smaller limit wins, and a negative result becomes 0. With a flag of 1000, a proposer
  // maximum of 500 and a 6-byte header, the limit is 500 - 4 - 6 = 490. The flag is read on each
  // call, so a change applies to the next batch.
  return std::max<int64_t>(0, std::min<int64_t>(FLAGS_zentor_paxos_protorpc_payload_limit_bytes,
                                                proposer_limit));
}

int64_t WALPaxos::RecordSizeLimit() const {
  // The result is an exclusive bound. With a limit of 1000 and an overhead of 20 it is 981: a
  // record of 980 bytes still fits, one of 981 might not.
  return std::max<int64_t>(0, BulkValueLimitBytes() - kMaxEntryOverheadBytes + 1);
}

void WALPaxos::Post(std::function<void()> fn) {
  // Wrapped because the closures posted here capture 'this' and may still be queued when the
  // object is being destroyed.
  muter_.Wrap(&fn);
  task_runner_->Add(std::move(fn));
}

void WALPaxos::Queue(std::shared_ptr<const OpQueue> batch, std::function<void()> batch_done_cb) {
  CHECK(batch_done_cb);
  CHECK(batch);
  CHECK(batch->size());
  // A call from another thread posts itself to the runner, so the state below is touched on the
  // runner's thread only.
  if (!task_runner_->IsWorkerThread()) {
    Post([this, batch = std::move(batch), cb = std::move(batch_done_cb)]() mutable {
      Queue(std::move(batch), std::move(cb));
    });
    return;
  }
  // The caller must wait for batch_done_cb before queueing again; an overlapping batch ends the
  // process.
  CHECK(!pending_batch_state_);
  // Errors are cleared before packing, because packing is what marks the refused records.
  for (const auto& op : *batch) op->error = WriteAheadLog::kNoError;
  auto state = std::make_shared<PendingBatchState>();
  state->encapsulated_ops = ConstructEncapsulatedOpsBatch(*batch);
  state->outstanding_ops = static_cast<int64_t>(state->encapsulated_ops.size());
  state->batch_done_cb = std::move(batch_done_cb);
  if (state->outstanding_ops == 0) {
    // Every operation was refused.
    auto done = std::move(state->batch_done_cb);
    done();
    return;
  }
  pending_batch_state_ = std::move(state);
  Post([this] { ScheduleNextOpFromBatch(); });
}

std::vector<WALPaxos::EncapsulatedRecordStoreOp::PtrConst> WALPaxos::ConstructEncapsulatedOpsBatch(
    const OpQueue& batch) {
  // Packing example with a limit of 1000: entries of 400, 500 and 200 bytes become one value of
  // 900 and one of 200, since 1100 would be too large. An entry of exactly 1000 is accepted on its
  // own.
  const int64_t limit = BulkValueLimitBytes();
  std::vector<EncapsulatedRecordStoreOp::PtrConst> units;
  ZeroCopyBuffer::Ptr current;
  auto emit_current = [&units, &current] {
    if (!current) return;
    units.push_back(std::make_shared<const EncapsulatedRecordStoreOp>(std::move(current)));
    current.reset();
  };
  for (const auto& op : batch) {
    CHECK(op);
    if (op->opcode != RecordStoreOp::kWriteRecord) {
      // Closes the bulk value before another kind of operation, so a write never moves across a
      // checkpoint mark or a read that stood between it and its neighbours.
      emit_current();
      units.push_back(std::make_shared<const EncapsulatedRecordStoreOp>(op));
      continue;
    }
    ZeroCopyBuffer::Ptr entry = EncapsulatedRecordStoreOp::SerializeOpForBulkData(*op);
    if (entry->size() > limit) {
      LOG(ERROR) << "Refusing a " << (op->is_checkpoint ? "checkpoint" : "delta") << " record of "
                 << (op->record ? op->record->size() : 0) << " bytes: a bulk value may not exceed "
                 << limit << " bytes";
      // Just this record fails. The rest of the batch goes on, so the caller has to look at each
      // operation's error after the batch callback.
      op->error = WriteAheadLog::kUnableToWrite;
      continue;
    }
    if (!current) {
      current = std::move(entry);
    } else if (current->size() + entry->size() > limit) {
      emit_current();
      current = std::move(entry);
    } else {
      current->Append(std::move(*entry));
    }
  }
  // The last run of writes has nothing after it to close it.
  emit_current();
  return units;
}

int64_t WALPaxos::NextUnitPos() const {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(pending_batch_state_);
  CHECK(pending_batch_state_->outstanding_ops);
  // Derived from the count of unfinished units: with 3 units and 2 outstanding, the position is 1.
  // It changes only when OpDoneCb lowers the count, so the start and the end of a unit see the
  // same position.
  const int64_t pos =
      static_cast<int64_t>(pending_batch_state_->encapsulated_ops.size()) - pending_batch_state_->outstanding_ops;
  CHECK_GE(pos, 0);
  return pos;
}

void WALPaxos::ScheduleNextOpFromBatch() {
  const int64_t pos = NextUnitPos();
  EncapsulatedRecordStoreOp::PtrConst op = pending_batch_state_->encapsulated_ops[pos];
  // Completion is posted, so even an operation that finishes at once, as ReadRecord does, ends in
  // a new closure and a long batch does not deepen the stack.
  std::function<void()> done = [this, op] { Post([this, op] { OpDoneCb(op); }); };
  muter_.Wrap(&done);
  if (op->is_bulk_data) {
    CHECK(!op->non_bulk_op);
    CHECK(op->bulk_data_record);
    WriteRecord(op, std::move(done));
    return;
  }
  CHECK(op->non_bulk_op);
  switch (op->non_bulk_op->opcode) {
    case RecordStoreOp::kInitiateRecovery:
      InitiateRecovery(std::move(done));
      break;
    case RecordStoreOp::kReadRecord:
      ReadRecord(op->non_bulk_op, std::move(done));
      break;
    case RecordStoreOp::kStartCheckpoint:
      StartCheckpoint(std::move(done));
      break;
    case RecordStoreOp::kFinalizeCheckpoint:
      FinalizeCheckpoint(std::move(done));
      break;
    default:
      LOG(FATAL) << "Control should never reach here. Opcode: " << op->non_bulk_op->opcode;
  }
}

void WALPaxos::OpDoneCb(const EncapsulatedRecordStoreOp::PtrConst& op) {
  const int64_t pos = NextUnitPos();
  // Catches a completion that arrives twice or out of turn.
  CHECK(pending_batch_state_->encapsulated_ops[pos] == op);
  if (--pending_batch_state_->outstanding_ops > 0) {
    Post([this] { ScheduleNextOpFromBatch(); });
    return;
  }
  // The callback is taken out and the state dropped before the call, so the callback may queue the
  // next batch straight away without failing the check in Queue.
  auto batch_done_cb = std::move(pending_batch_state_->batch_done_cb);
  pending_batch_state_.reset();
  batch_done_cb();
}

void WALPaxos::SubmitValue(std::shared_ptr<const PaxosValueHeader> header, ZeroCopyBuffer::PtrConst value,
                           std::function<void(int64_t)> done) {
  auto paxos_value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  paxos_value->header = std::move(header);
  // Checkpoint marks pass null and are sent as a header with an empty value.
  paxos_value->client_value = value ? std::move(value) : std::make_shared<const ZeroCopyBuffer>();
  RoundTrace::Mark("wal_submit");
  std::function<void(int64_t)> cb = [this, done = std::move(done)](int64_t instance) {
    RoundTrace::Mark("wal_chosen", instance);
    // Moves the result from the controller's callback to the runner, where the completion handlers
    // expect to be.
    Post([done, instance] {
      RoundTrace::Mark("wal_done", instance);
      done(instance);
    });
  };
  muter_.Wrap(&cb);
  paxos_controller_->Submit(std::move(paxos_value), std::move(cb));
}

void WALPaxos::WriteRecord(const EncapsulatedRecordStoreOp::PtrConst& bulk_op, std::function<void()> done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(bulk_op->is_bulk_data);
  CHECK(bulk_op->bulk_data_record);
  CHECK(!bulk_op->non_bulk_op);
  CHECK_GT(bulk_op->bulk_data_record->size(), 0);
  // New records are refused until recovery has been read to its end, which is when ReadRecord
  // drops the state.
  CHECK(!recovery_state_);
  SubmitValue(MakeHeader(PaxosValueHeader::kBulkDataRecord), bulk_op->bulk_data_record,
              [this, done = std::move(done)](int64_t) {
                CHECK(task_runner_->IsWorkerThread());
                done();
              });
}

void WALPaxos::InitiateRecovery(std::function<void()> done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(!recovery_state_);
  // Created before the operation starts, because the operation checks for it and fills it in.
  recovery_state_ = std::make_shared<RecoveryState>();
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = task_runner_;
  context->active_op_mutator = active_ops_.FetchMutator();
  context->mem_tracer_component = "WALPaxos";
  context->op_name_prefix = "WALPaxos";
  auto op = std::make_shared<InitiateRecoveryOp>(std::move(context), this);
  op->Start(std::move(done));
}

void WALPaxos::ReadRecord(const RecordStoreOp::Ptr& op, std::function<void()> done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(recovery_state_);
  op->error = WriteAheadLog::kNoError;
  // Checkpoint records come first and delta records after them, each group in log order. With one
  // checkpoint record and two deltas, the fourth read reports the end.
  if (!recovery_state_->checkpoint_records.empty()) {
    op->record = recovery_state_->checkpoint_records.front()->MakeClone();
    op->is_checkpoint = true;
    recovery_state_->checkpoint_records.pop_front();
  } else if (!recovery_state_->delta_records.empty()) {
    op->record = recovery_state_->delta_records.front()->MakeClone();
    op->is_checkpoint = false;
    recovery_state_->delta_records.pop_front();
  } else {
    // A null record with no error marks the end. Dropping the state lets writes and checkpoints
    // begin; another ReadRecord without a new recovery would fail the check above.
    op->record.reset();
    recovery_state_.reset();
  }
  done();
}

void WALPaxos::StartCheckpoint(std::function<void()> done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(!recovery_state_);
  if (checkpoint_state_) LOG(WARNING) << "Abandoning an incomplete checkpoint.";
  // Replaces any unfinished checkpoint, so a later finalize names the new start. The start
  // instance is filled in when the mark has been chosen, and units run in turn, so a finalize in
  // the same batch finds it set.
  checkpoint_state_ = std::make_shared<CheckpointState>();
  SubmitValue(MakeHeader(PaxosValueHeader::kStartCheckpointRecord), nullptr,
              [this, done = std::move(done)](int64_t instance) { StartCheckpointDoneCb(instance, done); });
}

void WALPaxos::StartCheckpointDoneCb(int64_t instance, const std::function<void()>& done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(!recovery_state_);
  CHECK(checkpoint_state_);
  CHECK_GE(instance, 0);
  checkpoint_state_->start_checkpoint_instance = instance;
  done();
}

void WALPaxos::FinalizeCheckpoint(std::function<void()> done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(!recovery_state_);
  // The checkpoint state lives in memory only, so a checkpoint begun before a restart cannot be
  // finalized afterwards; it has to be started again.
  CHECK(checkpoint_state_);
  SubmitValue(MakeHeader(PaxosValueHeader::kFinalizeCheckpointRecord, checkpoint_state_->start_checkpoint_instance),
              nullptr,
              [this, done = std::move(done)](int64_t instance) { FinalizeCheckpointDoneCb(instance, done); });
}

void WALPaxos::FinalizeCheckpointDoneCb(int64_t, const std::function<void()>& done) {
  CHECK(task_runner_->IsWorkerThread());
  CHECK(checkpoint_state_);
  CHECK(!recovery_state_);
  // Done only once the finalize value has been chosen, because until then recovery may still need
  // the older records. For a start at 25 it passes 24, leaving out the start instance, where the
  // next recovery begins reading.
  paxos_controller_->GarbageCollect(checkpoint_state_->start_checkpoint_instance - 1);
  checkpoint_state_.reset();
  done();
}

}  // namespace tarvex::zentor::server_paxos
