/*
 * Exercises the write-ahead log against an in-memory store: record layout and parsing, encryption,
 * batching, timestamp chains, checkpoints, recovery and error handling. Operations queued by the
 * log reach MemoryStore, which applies them to plain vectors and runs the completion on the
 * calling thread, so results can be asserted right after a call. When a test holds the batches,
 * completions wait until it releases them one at a time. Tests of restarts destroy one log and
 * open another on the same store, then replay it through Recover and compare what came back.
 */
#include "open_util/storage/write_ahead_log.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace tarvex::storage {
namespace {

using Error = WriteAheadLog::Error;
using Op = WriteAheadLog::RecordStoreOp;

ZeroCopyBuffer::Ptr Buf(const std::string& s) { return ZeroCopyBuffer::FromString(s); }

// In-memory store with the file store's episode semantics. With hold() set,
// batches wait until Release() completes them.
class MemoryStore : public WriteAheadLog::RecordStore {
 public:
  struct Stored {
    std::string bytes;
    bool is_checkpoint;
  };

  void Queue(std::shared_ptr<const WriteAheadLog::OpQueue> batch,
             std::function<void()> done) override {
    // Recorded at hand-over, before the hold check, so a batch that is still waiting is counted
    // too.
    batch_sizes.push_back(batch->size());
    if (hold) {
      held.emplace_back(batch, std::move(done));
      return;
    }
    Perform(*batch);
    done();
  }

  void Release() {
    // The batch is taken off the queue before done runs, because done lets the log submit its next
    // batch, and that call to Queue appends to held.
    auto [batch, done] = std::move(held.front());
    held.pop_front();
    Perform(*batch);
    done();
  }

  void Perform(const WriteAheadLog::OpQueue& batch) {
    for (const auto& op : batch) {
      ++ops_seen;
      // Operations are counted from 1 over the store's whole life, across batches. Setting the
      // error does not skip the switch below, so a write chosen to fail still lands in the
      // vectors; only the reported result changes.
      if (fail_at_op == ops_seen) op->error = WriteAheadLog::kUnableToWrite;
      switch (op->opcode) {
        case Op::kInitiateRecovery:
          // Takes a snapshot to read from: finalized checkpoint records first, then deltas.
          // Records of a checkpoint that was started but not finalized stay in pending_checkpoint
          // and are not replayed.
          reading.clear();
          for (auto& r : checkpoint) reading.push_back({r, true});
          for (auto& r : deltas) reading.push_back({r, false});
          break;
        case Op::kReadRecord:
          // With nothing left to read, op->record stays null and no error is set, which is how the
          // reader learns that the records have ended.
          if (!reading.empty()) {
            op->record = Buf(reading.front().bytes);
            op->is_checkpoint = reading.front().is_checkpoint;
            reading.pop_front();
          }
          break;
        case Op::kStartCheckpoint:
          // Only the pending side is reset. The previous checkpoint and its deltas stay readable
          // until the new one is finalized.
          pending_checkpoint.clear();
          new_deltas.clear();
          in_checkpoint = true;
          break;
        case Op::kFinalizeCheckpoint:
          // The new checkpoint replaces the old one, and deltas shrinks to those written since
          // kStartCheckpoint. With d0 and d1 written before the start and d2 after it, only d2
          // remains.
          checkpoint = pending_checkpoint;
          deltas = new_deltas;
          in_checkpoint = false;
          break;
        case Op::kWriteRecord:
          all.push_back({op->record->ToString(), op->is_checkpoint});
          if (op->is_checkpoint) {
            pending_checkpoint.push_back(op->record->ToString());
          } else {
            // During a checkpoint a delta goes to both lists: deltas keeps recovery complete if
            // the checkpoint is not finalized, and new_deltas is what survives if it is.
            deltas.push_back(op->record->ToString());
            if (in_checkpoint) new_deltas.push_back(op->record->ToString());
          }
          break;
      }
    }
  }

  bool hold = false;
  // 1-based number of the operation to fail. The default of -1 matches none, since ops_seen is at
  // least 1 when compared.
  int fail_at_op = -1;
  int ops_seen = 0;
  bool in_checkpoint = false;
  std::vector<size_t> batch_sizes;
  std::deque<std::pair<std::shared_ptr<const WriteAheadLog::OpQueue>, std::function<void()>>> held;
  std::vector<std::string> checkpoint, pending_checkpoint, deltas, new_deltas;
  std::deque<Stored> reading;
  // Each written record in write order, checkpoint or delta. Finalizing removes nothing from it,
  // so tests can index it by the order of their calls.
  std::vector<Stored> all;
};

// The header of a stored record, read straight from its bytes.
WriteAheadLogRecord HeaderOf(const std::string& record) {
  // The length prefix is copied out with memcpy because the string's bytes need not be aligned for
  // a uint32_t. The record must hold at least these four bytes.
  uint32_t be_len;
  memcpy(&be_len, record.data(), 4);
  WriteAheadLogRecord header;
  EXPECT_TRUE(header.ParseFromString(record.substr(4, ntohl(be_len))));
  return header;
}

// What one recovery delivered. Entries of records and timestamps correspond by index, and
// done_calls lets a test check that completion came exactly once.
struct Replayed {
  std::vector<std::pair<std::string, bool>> records;
  std::vector<int64_t> timestamps;
  int done_calls = 0;
  Error error = WriteAheadLog::kNoError;
};

// Both callbacks write through out, so it must outlive the recovery. With a MemoryStore that is
// not holding batches, recovery has finished by the time this returns.
void Recover(WriteAheadLog* log, Replayed* out) {
  log->InitiateRecovery(
      [out](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint, int64_t ts) {
        out->records.emplace_back(payload->ToString(), is_checkpoint);
        out->timestamps.push_back(ts);
      },
      [out](Error e) {
        ++out->done_calls;
        out->error = e;
      });
}

TEST(WriteAheadLogRecordTest, GoldenLayoutAndHeaderOnlyRecord) {
  WriteAheadLogRecord header;
  header.set_logical_timestamp(5);
  header.set_last_logical_timestamp(4);
  header.set_payload_size(3);
  auto record = WriteAheadLog::MakeRecordStoreRecord(header, Buf("abc"));
  // Length 6, then three tag and value pairs for 5, 4 and 3, then the payload: 4 + 6 + 3 = 13
  // bytes. The explicit size is needed because the literal contains zero bytes. The payload is a
  // separate literal because a, b and c are hex digits and would otherwise be read as part of the
  // \x03 escape.
  EXPECT_EQ(record->ToString(), std::string("\x00\x00\x00\x06\x08\x05\x10\x04\x20\x03" "abc", 13));

  WriteAheadLogRecord bare;
  bare.set_logical_timestamp(300);
  auto only = WriteAheadLog::MakeRecordStoreRecord(bare, nullptr);
  // 300 takes two varint bytes: 0x2c + 2 * 128 = 44 + 256. The header is therefore 3 bytes long,
  // and the record ends right after it.
  EXPECT_EQ(only->ToString(), std::string("\x00\x00\x00\x03\x08\xac\x02", 7));
  auto parsed = WriteAheadLog::ParseRecordStoreRecord(only, nullptr);
  ASSERT_TRUE(parsed.first);
  EXPECT_EQ(parsed.first->logical_timestamp(), 300);
  EXPECT_FALSE(parsed.second);
}

TEST(WriteAheadLogRecordTest, Rejections) {
  WriteAheadLogRecord header;
  header.set_logical_timestamp(1);
  header.set_payload_size(10);
  const std::string good = WriteAheadLog::MakeRecordStoreRecord(header, Buf("0123456789"))->ToString();
  // A header without its required timestamp: field 4 only.
  const std::string no_ts("\x00\x00\x00\x02\x20\x00", 6);
  // Each row but the last breaks one rule. The prefix needs four bytes, its value must not be
  // negative as a signed number nor exceed the bytes that follow (9 claimed, 2 present), and the
  // payload must be exactly payload_size long, so 9 or 11 bytes instead of 10 are both refused.
  struct Case {
    const char* name;
    std::string bytes;
    bool accepted;
  } cases[] = {
      {"three bytes", std::string("\x00\x00\x00", 3), false},
      {"sign bit in length", std::string("\x80\x00\x00\x02\x08\x01", 6), false},
      {"shorter than its header", std::string("\x00\x00\x00\x09\x08\x01", 6), false},
      {"one payload byte missing", good.substr(0, good.size() - 1), false},
      {"one extra byte", good + "x", false},
      {"missing timestamp", no_ts, false},
      {"exact", good, true},
  };
  for (const auto& c : cases) {
    auto parsed = WriteAheadLog::ParseRecordStoreRecord(Buf(c.bytes), nullptr);
    EXPECT_EQ(static_cast<bool>(parsed.first), c.accepted) << c.name;
    if (c.accepted) { EXPECT_EQ(parsed.second->ToString(), "0123456789"); }
  }
}

TEST(WriteAheadLogRecordTest, EncryptedPayloadRoundTripAndKeylessReader) {
  auto store = std::make_shared<MemoryStore>();
  WriteAheadLog::Params params;
  params.encryption_key = std::string(32, 'k');
  {
    WriteAheadLog log(store, params);
    log.AddDeltaRecord(Buf("secret payload"), nullptr);
  }
  ASSERT_EQ(store->deltas.size(), 1u);
  EXPECT_EQ(store->deltas[0].find("secret payload"), std::string::npos);
  const WriteAheadLogRecord header = HeaderOf(store->deltas[0]);
  // payload_size keeps the length of the plain text, 14 bytes, even though the stored payload is
  // encrypted. The presence of morphed_payload_size marks the difference.
  EXPECT_EQ(header.payload_size(), 14);
  EXPECT_TRUE(header.has_morphed_payload_size());

  {
    WriteAheadLog log(store, params);
    Replayed out;
    Recover(&log, &out);
    ASSERT_EQ(out.error, WriteAheadLog::kNoError);
    ASSERT_EQ(out.records.size(), 1u);
    EXPECT_EQ(out.records[0].first, "secret payload");
  }
  {
    // A header whose plain size does not match what the payload decrypts to.
    WriteAheadLog log(store, params);
    uint32_t be_len;
    memcpy(&be_len, store->deltas[0].data(), 4);
    WriteAheadLogRecord wrong = header;
    wrong.set_payload_size(13);
    // The encrypted bytes are reused untouched, starting after the prefix and header, so the plain
    // size in the header (13 against 14) is the only thing that can cause the refusal. The
    // unmodified record is parsed afterwards to show that the key itself works.
    const std::string sealed = store->deltas[0].substr(4 + ntohl(be_len));
    auto record = WriteAheadLog::MakeRecordStoreRecord(wrong, Buf(sealed));
    EXPECT_FALSE(log.ParseRecordStoreRecord(record).first);
    EXPECT_TRUE(log.ParseRecordStoreRecord(Buf(store->deltas[0])).first);
  }
  {
    // Without the key the record is refused, not fatal.
    WriteAheadLog log(store, WriteAheadLog::Params());
    Replayed out;
    Recover(&log, &out);
    EXPECT_EQ(out.error, WriteAheadLog::kCorrupt);
    EXPECT_TRUE(out.records.empty());
  }
}

// What a store inherits, and what a new operation asks for.
TEST(WriteAheadLogRecordTest, StoreBaseAndNewOperation) {
  const WriteAheadLog::RecordStoreOp op;
  EXPECT_EQ(op.opcode, WriteAheadLog::RecordStoreOp::kWriteRecord);
  EXPECT_EQ(op.error, WriteAheadLog::kNoError);
  EXPECT_FALSE(op.record);
  EXPECT_FALSE(op.is_checkpoint);
  EXPECT_TRUE(op.make_durable);
  EXPECT_FALSE(op.recovery_position);

  // Completes each batch without performing it, leaving every other method at its inherited
  // behaviour.
  class BareStore : public WriteAheadLog::RecordStore {
   public:
    void Queue(std::shared_ptr<const WriteAheadLog::OpQueue>, std::function<void()> done) override { done(); }
  } store;
  EXPECT_EQ(store.OutstandingBatchesLimit(), 1);
  // This is the default of the batch size flag, so the check holds only while the flag is left
  // unset.
  EXPECT_EQ(store.MaxBatchOpsLimit(), 100);
  EXPECT_FALSE(store.CanDropOldDeltaEpisodes());
  EXPECT_FALSE(store.GetRecoveryPosition());
  const auto persist = store.GetPersistLatencies({0.5, 0.9, 0.99}, 60);
  EXPECT_EQ(persist.first, 0);
  // With no samples there is still one zero for each requested percentile, so callers may index
  // the result by their own list.
  EXPECT_EQ(persist.second, (std::vector<int64_t>{0, 0, 0}));
  EXPECT_EQ(store.GetFinalizeCheckpointLatencies({0.5}, 60).second, std::vector<int64_t>{0});
  // The base method aborts unless the store says it can drop episodes. The expected message is a
  // regular expression, hence the escaped parentheses.
  EXPECT_DEATH(store.DropOldDeltaEpisodes(1, 1), "Check failed: CanDropOldDeltaEpisodes\\(\\)");
}

TEST(WriteAheadLogTest, BatchesFollowTheStoreAndCallbacksRunInOrder) {
  auto store = std::make_shared<MemoryStore>();
  store->hold = true;
  WriteAheadLog log(store, WriteAheadLog::Params());
  std::vector<int> completed;
  // The store allows one outstanding batch, so the first record leaves alone and the other 249
  // pile up behind it. They then go out as 100, 100 and 49, one batch for each completion.
  for (int i = 0; i < 250; ++i) {
    log.AddDeltaRecord(Buf("r" + std::to_string(i)), [&completed, i](Error e) {
      EXPECT_EQ(e, WriteAheadLog::kNoError);
      completed.push_back(i);
    });
  }
  ASSERT_EQ(store->batch_sizes, std::vector<size_t>({1}));
  store->Release();
  EXPECT_EQ(store->batch_sizes, std::vector<size_t>({1, 100}));
  // The second batch has been handed over but is held, so only the first record's callback has
  // run.
  EXPECT_EQ(completed.size(), 1u);
  while (!store->held.empty()) store->Release();
  EXPECT_EQ(store->batch_sizes, std::vector<size_t>({1, 100, 100, 49}));
  ASSERT_EQ(completed.size(), 250u);
  for (int i = 0; i < 250; ++i) ASSERT_EQ(completed[i], i);
}

TEST(WriteAheadLogTest, TimestampChainsAcrossCheckpointsAndRestarts) {
  auto store = std::make_shared<MemoryStore>();
  {
    WriteAheadLog log(store, WriteAheadLog::Params());
    log.AddDeltaRecord(Buf("d0"), nullptr);  // ts 0
    log.AddDeltaRecord(Buf("d1"), nullptr);  // ts 1
    ASSERT_TRUE(log.StartCheckpoint(true, nullptr));
    log.AddCheckpointRecord(Buf("c0"), nullptr);  // ts 2
    log.AddDeltaRecord(Buf("d2"), nullptr);       // ts 3
    log.AddCheckpointRecord(Buf("c1"), nullptr);  // ts 4
    log.FinalizeCheckpoint(nullptr);              // closing record ts 5
    EXPECT_EQ(log.GetDeltaCount(), 1);
    // Only d2 was added after the checkpoint began, and the size counts its 2 payload bytes, not
    // the header.
    EXPECT_EQ(log.GetDeltaRecordTotalSizeBytes(), 2);
  }
  ASSERT_EQ(store->all.size(), 6u);
  auto h = [&](int i) { return HeaderOf(store->all[i].bytes); };
  EXPECT_FALSE(h(0).has_last_logical_timestamp());
  EXPECT_EQ(h(1).last_logical_timestamp(), 0);
  EXPECT_FALSE(h(2).has_last_logical_timestamp());  // first checkpoint record
  // Deltas and checkpoint records form separate chains: d2 (ts 3) links to d1 (ts 1) and skips c0
  // (ts 2), while c1 links to c0.
  EXPECT_EQ(h(3).last_logical_timestamp(), 1);
  EXPECT_EQ(h(4).last_logical_timestamp(), 2);
  // The closing record links to the last checkpoint record and names the
  // last delta before the checkpoint began.
  EXPECT_EQ(h(5).logical_timestamp(), 5);
  EXPECT_EQ(h(5).last_logical_timestamp(), 4);
  // This equals the link stored in d2, although finalizing has dropped d1 itself from the store.
  EXPECT_EQ(h(5).saved_last_delta_logical_timestamp(), 1);
  EXPECT_FALSE(h(5).has_payload_size());

  {
    WriteAheadLog log(store, WriteAheadLog::Params());
    Replayed out;
    Recover(&log, &out);
    EXPECT_EQ(out.done_calls, 1);
    EXPECT_EQ(out.error, WriteAheadLog::kNoError);
    const std::vector<std::pair<std::string, bool>> want = {
        {"c0", true}, {"c1", true}, {"d2", false}};
    EXPECT_EQ(out.records, want);
    // Timestamps are not in rising order here, because the checkpoint is replayed before the
    // deltas written while it was being made. The closing record is not passed to the callback.
    EXPECT_EQ(out.timestamps, std::vector<int64_t>({2, 4, 3}));
    EXPECT_EQ(log.GetDeltaCount(), 1);
    log.AddDeltaRecord(Buf("d3"), nullptr);
    const WriteAheadLogRecord next = HeaderOf(store->all.back().bytes);
    // Numbering resumes after the closing record's 5, even though the callback did not see it,
    // while the delta chain resumes from d2 at 3.
    EXPECT_EQ(next.logical_timestamp(), 6);
    EXPECT_EQ(next.last_logical_timestamp(), 3);
  }
}

TEST(WriteAheadLogTest, NoClosingRecordWithoutEarlierDelta) {
  auto store = std::make_shared<MemoryStore>();
  WriteAheadLog log(store, WriteAheadLog::Params());
  log.StartCheckpoint(false, nullptr);
  log.AddCheckpointRecord(Buf("c"), nullptr);
  log.FinalizeCheckpoint(nullptr);
  // No delta came before the checkpoint, so there is no earlier timestamp to save and finalizing
  // writes no record of its own.
  ASSERT_EQ(store->all.size(), 1u);
  // A header-only delta joins the chain but is not counted.
  log.AddDeltaRecord(nullptr, nullptr);
  log.AddDeltaRecord(Buf("x"), nullptr);
  EXPECT_EQ(HeaderOf(store->all[2].bytes).last_logical_timestamp(),
            HeaderOf(store->all[1].bytes).logical_timestamp());
  EXPECT_EQ(log.GetDeltaCount(), 1);
}

TEST(WriteAheadLogTest, ErrorStaysOnceSet) {
  auto store = std::make_shared<MemoryStore>();
  store->fail_at_op = 2;
  WriteAheadLog log(store, WriteAheadLog::Params());
  std::vector<Error> errors;
  for (int i = 0; i < 4; ++i) {
    log.AddDeltaRecord(Buf("r"), [&errors](Error e) { errors.push_back(e); });
  }
  // The store completes each call at once, so each record is its own batch. Only the second
  // operation is marked as failed by the store; the errors for the third and fourth come from the
  // one the log remembers.
  EXPECT_EQ(errors, std::vector<Error>({WriteAheadLog::kNoError, WriteAheadLog::kUnableToWrite,
                                        WriteAheadLog::kUnableToWrite,
                                        WriteAheadLog::kUnableToWrite}));
}

TEST(WriteAheadLogTest, StartCheckpointExclusivity) {
  auto store = std::make_shared<MemoryStore>();
  WriteAheadLog log(store, WriteAheadLog::Params());
  int first = 0, second = 0;
  EXPECT_TRUE(log.StartCheckpoint(true, [&first](Error) { ++first; }));
  // An exclusive start is refused while a checkpoint is running, and its callback is not run. The
  // caller must go by the return value.
  EXPECT_FALSE(log.StartCheckpoint(true, [&second](Error) { ++second; }));
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
  // Without exclusivity the start is accepted even though the earlier checkpoint has not been
  // finalized.
  EXPECT_TRUE(log.StartCheckpoint(false, [&second](Error) { ++second; }));
  EXPECT_EQ(second, 1);
  int waiter = 0;
  log.WaitForNewCheckpoint([&waiter]() { ++waiter; });
  log.FinalizeCheckpoint(nullptr);
  EXPECT_EQ(waiter, 0);  // attached to the next checkpoint, not this one
  log.StartCheckpoint(true, nullptr);
  log.FinalizeCheckpoint(nullptr);
  EXPECT_EQ(waiter, 1);
}

TEST(WriteAheadLogTest, BrokenChainGivesMissingData) {
  WriteAheadLogRecord a, b;
  a.set_logical_timestamp(5);
  a.set_payload_size(1);
  b.set_logical_timestamp(8);
  // The delta before this one has timestamp 5, not 7, so at least one record between them is lost.
  // The first record has no link, and it is accepted as the start of the chain.
  b.set_last_logical_timestamp(7);
  b.set_payload_size(1);
  for (bool ignore : {false, true}) {
    auto store = std::make_shared<MemoryStore>();
    store->deltas = {WriteAheadLog::MakeRecordStoreRecord(a, Buf("a"))->ToString(),
                     WriteAheadLog::MakeRecordStoreRecord(b, Buf("b"))->ToString()};
    // The flag is global to the process, so it is put back right after the recovery to keep other
    // tests on the strict behaviour.
    FLAGS_write_ahead_log_ignore_lost_records_during_recovery = ignore;
    WriteAheadLog log(store, WriteAheadLog::Params());
    Replayed out;
    Recover(&log, &out);
    FLAGS_write_ahead_log_ignore_lost_records_during_recovery = false;
    EXPECT_EQ(out.done_calls, 1);
    if (ignore) {
      EXPECT_EQ(out.error, WriteAheadLog::kNoError);
      EXPECT_EQ(out.records.size(), 2u);
      // Skipping the gap still moves the counter past the highest timestamp replayed: 8 + 1.
      EXPECT_EQ(log.GetLogicalTimestamp(1), 9);
    } else {
      EXPECT_EQ(out.error, WriteAheadLog::kMissingData);
      // Records ahead of the gap have already been delivered when the error is reported, so a
      // caller must expect a partial replay.
      EXPECT_EQ(out.records.size(), 1u);
    }
  }
}

TEST(WriteAheadLogTest, PersistenceCallbacksAndTimestampReservation) {
  auto store = std::make_shared<MemoryStore>();
  WriteAheadLog log(store, WriteAheadLog::Params());
  int ran = 0;
  log.InvokeCallbackAfterPersistence([&ran]() { ++ran; });
  // Nothing is waiting to be persisted yet, so the callback runs before the call returns. The
  // second one is added while a batch is held and has to wait for its release.
  EXPECT_EQ(ran, 1);
  store->hold = true;
  log.AddDeltaRecord(Buf("x"), nullptr);
  log.InvokeCallbackAfterPersistence([&ran]() { ++ran; });
  EXPECT_EQ(ran, 1);
  store->Release();
  EXPECT_EQ(ran, 2);
  // Next timestamp is 1: three reserved, the highest returned.
  EXPECT_EQ(log.GetLogicalTimestamp(3), 3);
  EXPECT_EQ(log.GetLogicalTimestamp(1), 4);
  EXPECT_STREQ(WriteAheadLog::ErrorToString(WriteAheadLog::kIncrementalRecoveryInvalid),
               "Error::kIncrementalRecoveryInvalid");
}

}  // namespace
}  // namespace tarvex::storage
