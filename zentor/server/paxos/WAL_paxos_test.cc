/*
 * Tests the Paxos-backed record store at three levels, with no threads or network. The format
 * tests pin the bytes of a bulk value and the malformed inputs that unpacking refuses. The queue
 * tests hand batches straight to the store, run a fake runner by hand, and inspect which values an
 * in-memory log chose. The recovery tests put a real write-ahead log on top and imitate a change
 * of master by rebuilding log and store over the same replicated log, so whatever the next master
 * replays must have come from chosen values.
 */
#include "zentor/server/paxos/WAL_paxos.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "open_util/misc/testing/fake_runner.h"
#include "zentor/server/paxos/WAL_paxos.pb.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/testing/in_memory_paxos_log.h"

namespace tarvex::zentor::server_paxos {
namespace {

using storage::WriteAheadLog;
using Op = WriteAheadLog::RecordStoreOp;
using Unit = WALPaxos::EncapsulatedRecordStoreOp;
using misc::testing::FakeRunner;
using testing::InMemoryPaxosLog;

// The record is set only for writes, so markers and recovery ops keep whatever record a new Op
// starts with. An empty string still gives a write a buffer, which the empty-record cases depend
// on.
Op::Ptr MakeOp(Op::Opcode opcode, std::string record = {}, bool is_checkpoint = false) {
  auto op = std::make_shared<Op>();
  op->opcode = opcode;
  if (opcode == Op::kWriteRecord) op->record = ZeroCopyBuffer::FromString(std::move(record));
  op->is_checkpoint = is_checkpoint;
  return op;
}

ZeroCopyBuffer::PtrConst Bytes(const std::string& s) { return ZeroCopyBuffer::FromString(s); }

// ---------------------------------------------------------------------------
// The bulk value format.

TEST(WALPaxosFormatTest, GoldenEntries) {
  // The prefixes contain zero bytes, so each string is built with an explicit length; without it
  // the text would stop at the first zero. The 300-byte record needs a two-byte varint for its
  // length (ac 02), which raises the header from 4 bytes to 5 and the whole prefix from 8 to 9.
  struct Case {
    const char* name;
    size_t record_bytes;
    bool is_checkpoint;
    std::string prefix;
  } cases[] = {
      {"300-byte delta", 300, false, std::string("\x00\x00\x00\x05\x08\x00\x10\xac\x02", 9)},
      {"100-byte checkpoint", 100, true, std::string("\x00\x00\x00\x04\x08\x01\x10\x64", 8)},
      {"empty delta", 0, false, std::string("\x00\x00\x00\x04\x08\x00\x10\x00", 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string record(c.record_bytes, 'r');
    auto entry = Unit::SerializeOpForBulkData(*MakeOp(Op::kWriteRecord, record, c.is_checkpoint));
    EXPECT_EQ(entry->ToString(), c.prefix + record);
  }
}

// The three entries differ in flag and size, and the last is empty. An empty record at the very
// end must still yield a third element, although no bytes follow its header.
TEST(WALPaxosFormatTest, UnpackRoundTripSharesEntriesInOrder) {
  auto bulk = std::make_shared<ZeroCopyBuffer>();
  bulk->Append(*Unit::SerializeOpForBulkData(*MakeOp(Op::kWriteRecord, "delta one")));
  bulk->Append(*Unit::SerializeOpForBulkData(*MakeOp(Op::kWriteRecord, "ckpt", true)));
  bulk->Append(*Unit::SerializeOpForBulkData(*MakeOp(Op::kWriteRecord, "")));
  auto unpacked = Unit::UnpackBulkRecord(bulk);
  ASSERT_TRUE(unpacked);
  ASSERT_EQ(unpacked->size(), 3u);
  EXPECT_EQ((*unpacked)[0].first, false);
  EXPECT_EQ((*unpacked)[0].second->ToString(), "delta one");
  EXPECT_EQ((*unpacked)[1].first, true);
  EXPECT_EQ((*unpacked)[1].second->ToString(), "ckpt");
  EXPECT_EQ((*unpacked)[2].second->size(), 0);
}

TEST(WALPaxosFormatTest, UnpackRefusesMalformedValues) {
  const std::string good = Unit::SerializeOpForBulkData(*MakeOp(Op::kWriteRecord, "abc"))->ToString();
  // The declared lengths are chosen against the bytes present: a header length of 9 with only 4
  // bytes left, or a record length of 5 followed by 2 bytes. The negative record length is a
  // ten-byte varint, so that header is 3 + 10 = 13 bytes (0x0d). The literal is split before "ab"
  // because a and b are hex digits and would otherwise be absorbed into the \x05 escape.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"only a length", std::string("\x00\x00\x00\x04", 4)},
      {"negative header length", std::string("\xff\xff\xff\xfc\x08\x00\x10\x00", 8)},
      {"header past the end", std::string("\x00\x00\x00\x09\x08\x00\x10\x00", 8)},
      {"unparsable header", std::string("\x00\x00\x00\x02\xff\xff", 6)},
      {"header without record_length", std::string("\x00\x00\x00\x02\x08\x00", 6)},
      {"negative record length",
       std::string("\x00\x00\x00\x0d\x08\x00\x10\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 17)},
      {"record past the end", std::string("\x00\x00\x00\x04\x08\x00\x10\x05" "ab", 10)},
      {"trailing bytes", good + std::string("\x00\x00", 2)},
      {"second entry cut short", good + std::string("\x00\x00\x00\x04\x08\x00", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The empty case goes in as a null pointer, so both forms of empty are covered: null here and
    // a non-null buffer of size zero after the loop.
    EXPECT_FALSE(Unit::UnpackBulkRecord(c.bytes.empty() ? nullptr : Bytes(c.bytes)));
  }
  EXPECT_FALSE(Unit::UnpackBulkRecord(std::make_shared<ZeroCopyBuffer>()));
}

// ---------------------------------------------------------------------------
// Batching, driven through Queue on a fake runner.

class WALPaxosQueueTest : public ::testing::Test {
 protected:
  // Store and test share the runner and the log. Work posted to the runner waits for RunReady, so
  // a test decides exactly when the store makes progress.
  void SetUp() override {
    runner_ = std::make_shared<FakeRunner>();
    log_ = std::make_shared<InMemoryPaxosLog>();
    store_ = std::make_shared<WALPaxos>(runner_, log_);
  }

  // Queues a batch and runs it to its end; true when batch_done_cb ran.
  bool RunBatch(std::vector<Op::Ptr> ops) {
    // The queue is a new container but holds the same op pointers, so a caller that kept its ops
    // can read their error fields afterwards. The callback refers to a local, so the batch has to
    // finish within RunReady; tests that hold submissions back call Queue themselves instead.
    auto batch = std::make_shared<WriteAheadLog::OpQueue>(ops.begin(), ops.end());
    bool done = false;
    store_->Queue(batch, [&done] { done = true; });
    runner_->RunReady();
    return done;
  }

  // (client value type, client value) of every chosen value, in order.
  std::vector<std::pair<PaxosValueHeader::ClientValueType, std::string>> Chosen() const {
    // Positions in the result equal instance numbers only until collection removes the front of
    // the log. The type check also means this helper suits only logs without the controller's own
    // values.
    std::vector<std::pair<PaxosValueHeader::ClientValueType, std::string>> out;
    for (const auto& [instance, value] : log_->chosen()) {
      EXPECT_EQ(value->header->value_type(), PaxosValueHeader::kClientValue);
      out.emplace_back(value->header->client_value_type(), value->client_value->ToString());
    }
    return out;
  }

  // Puts the payload limit flag back after each test, so a test that lowers it to 8192 does not
  // change the batching seen by the next.
  gflags::FlagSaver saver_;
  std::shared_ptr<FakeRunner> runner_;
  std::shared_ptr<InMemoryPaxosLog> log_;
  std::shared_ptr<WALPaxos> store_;
};

TEST_F(WALPaxosQueueTest, ConsecutiveWritesShareOneValue) {
  ASSERT_TRUE(RunBatch({MakeOp(Op::kWriteRecord, std::string(100, 'a')),
                        MakeOp(Op::kWriteRecord, std::string(100, 'b')),
                        MakeOp(Op::kWriteRecord, std::string(100, 'c'))}));
  auto chosen = Chosen();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].first, PaxosValueHeader::kBulkDataRecord);
  // Each entry is 8 bytes of prefix plus 100 of record, so three make 324. The second entry
  // therefore starts at offset 108 and its record at 116.
  ASSERT_EQ(chosen[0].second.size(), 324u);
  EXPECT_EQ(chosen[0].second.substr(108, 8), std::string("\x00\x00\x00\x04\x08\x00\x10\x64", 8));
  EXPECT_EQ(chosen[0].second.substr(116, 100), std::string(100, 'b'));
}

TEST_F(WALPaxosQueueTest, NonWriteEndsTheBulkValue) {
  ASSERT_TRUE(RunBatch({MakeOp(Op::kWriteRecord, "w1"), MakeOp(Op::kWriteRecord, "w2"),
                        MakeOp(Op::kStartCheckpoint), MakeOp(Op::kWriteRecord, "c1", true),
                        MakeOp(Op::kWriteRecord, "w3")}));
  auto chosen = Chosen();
  // The units take instances 0 (w1, w2), 1 (the start marker) and 2 (c1, w3). A checkpoint record
  // and a delta may share a value because each entry carries its own flag.
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[0].first, PaxosValueHeader::kBulkDataRecord);
  EXPECT_EQ(chosen[1].first, PaxosValueHeader::kStartCheckpointRecord);
  EXPECT_EQ(chosen[1].second, "");
  EXPECT_EQ(chosen[2].first, PaxosValueHeader::kBulkDataRecord);
  auto unpacked = Unit::UnpackBulkRecord(log_->chosen().at(2)->client_value);
  ASSERT_TRUE(unpacked);
  ASSERT_EQ(unpacked->size(), 2u);
  EXPECT_TRUE((*unpacked)[0].first);
  EXPECT_FALSE((*unpacked)[1].first);

  // The finalize marker names the start marker's instance, and everything
  // below the start is handed to collection.
  ASSERT_TRUE(RunBatch({MakeOp(Op::kFinalizeCheckpoint)}));
  // The finalize marker takes instance 3. Collection up to 0, one below the start marker at 1,
  // leaves instances 1, 2 and 3.
  auto after = log_->chosen();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after.begin()->first, 1);
  EXPECT_EQ(after.at(3)->header->client_value_type(), PaxosValueHeader::kFinalizeCheckpointRecord);
  EXPECT_EQ(after.at(3)->header->start_checkpoint_instance(), 1);
  EXPECT_EQ(log_->gc_requests(), std::vector<int64_t>{0});
}

TEST_F(WALPaxosQueueTest, ExactLimitSharesOneByteMoreSplits) {
  // The limit is computed from the flag, so the flag must be lowered before BulkValueLimitBytes is
  // called.
  FLAGS_zentor_paxos_protorpc_payload_limit_bytes = 8192;
  const int64_t limit = WALPaxos::BulkValueLimitBytes();
  // These bounds keep the second record within the range where an entry costs 9 extra bytes: above
  // 1000 it is at least 783 bytes, and at 8192 it is 7974.
  ASSERT_GT(limit, 1000);
  ASSERT_LE(limit, 8192);
  // Records of 128 to 16383 bytes make entries of 9 bytes more.
  const size_t first = 200;
  // The first entry takes 209 bytes, and this leaves room for the second record plus its own 9, so
  // the two entries add up to exactly the limit.
  const size_t second = static_cast<size_t>(limit) - (first + 9) - 9;
  ASSERT_TRUE(RunBatch({MakeOp(Op::kWriteRecord, std::string(first, 'x')),
                        MakeOp(Op::kWriteRecord, std::string(second, 'y'))}));
  ASSERT_EQ(Chosen().size(), 1u);
  EXPECT_EQ(static_cast<int64_t>(Chosen()[0].second.size()), limit);

  ASSERT_TRUE(RunBatch({MakeOp(Op::kWriteRecord, std::string(first, 'x')),
                        MakeOp(Op::kWriteRecord, std::string(second + 1, 'y'))}));
  auto chosen = Chosen();
  // One value comes from the first batch and two from this one, because the extra byte pushes the
  // second entry into a value of its own.
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(chosen[1].second.size(), first + 9);
  EXPECT_EQ(chosen[2].second.size(), second + 1 + 9);
}

TEST_F(WALPaxosQueueTest, RecordTooLargeIsRefusedBeforeAnythingIsProposed) {
  FLAGS_zentor_paxos_protorpc_payload_limit_bytes = 8192;
  const int64_t limit = WALPaxos::BulkValueLimitBytes();
  // The record alone fills the limit, so its length prefix and header push the entry over. The op
  // is kept in a variable to read its error later.
  auto big = MakeOp(Op::kWriteRecord, std::string(static_cast<size_t>(limit), 'z'));
  auto small = MakeOp(Op::kWriteRecord, "fits");
  ASSERT_TRUE(RunBatch({big, small}));
  EXPECT_EQ(big->error, WriteAheadLog::kUnableToWrite);
  EXPECT_EQ(small->error, WriteAheadLog::kNoError);
  // Only the small write was proposed: 8 bytes of prefix and 4 of record. A refused op does not
  // hold back the rest of its batch.
  auto chosen = Chosen();
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].second.size(), 4u + 8u);

  // Every op refused: the batch still ends, nothing is proposed.
  auto alone = MakeOp(Op::kWriteRecord, std::string(static_cast<size_t>(limit), 'z'));
  ASSERT_TRUE(RunBatch({alone}));
  EXPECT_EQ(alone->error, WriteAheadLog::kUnableToWrite);
  EXPECT_EQ(Chosen().size(), 1u);

  // The limit the log sees keeps every record it accepts within one value.
  const int64_t largest = store_->RecordSizeLimit() - 1;
  auto edge = MakeOp(Op::kWriteRecord, std::string(static_cast<size_t>(largest), 'e'));
  ASSERT_TRUE(RunBatch({edge}));
  EXPECT_EQ(edge->error, WriteAheadLog::kNoError);
  EXPECT_EQ(Chosen().size(), 2u);
}

TEST_F(WALPaxosQueueTest, OneUnitInFlight) {
  // Held submissions already appear in chosen(), but their completion is withheld from the store.
  // That makes it visible whether a second unit is proposed too early.
  log_->hold_submissions = true;
  auto batch = std::make_shared<WriteAheadLog::OpQueue>(WriteAheadLog::OpQueue{
      MakeOp(Op::kWriteRecord, "w1"), MakeOp(Op::kStartCheckpoint), MakeOp(Op::kWriteRecord, "w2")});
  bool done = false;
  store_->Queue(batch, [&done] { done = true; });  // from outside the runner: posted
  EXPECT_EQ(log_->chosen().size(), 0u);
  // The marker splits the writes, so the batch has three units. Each pass expects one more chosen
  // value and exactly one held, and only the release lets the next RunReady move on. After the
  // third release one more run is needed to deliver the batch callback.
  for (size_t submitted = 1; submitted <= 3; ++submitted) {
    runner_->RunReady();
    EXPECT_EQ(log_->chosen().size(), submitted);
    EXPECT_EQ(log_->held_submissions(), 1u);
    EXPECT_FALSE(done);
    log_->ReleaseSubmissions();
  }
  runner_->RunReady();
  EXPECT_TRUE(done);
}

TEST_F(WALPaxosQueueTest, DestroyedWithABatchPendingDropsItsCallback) {
  log_->hold_submissions = true;
  auto batch = std::make_shared<WriteAheadLog::OpQueue>(WriteAheadLog::OpQueue{MakeOp(Op::kWriteRecord, "w")});
  bool done = false;
  store_->Queue(batch, [&done] { done = true; });
  runner_->RunReady();
  // The submission is still held here, so its completion arrives after the store is gone. It must
  // be muted rather than reach the destroyed object, and the batch callback is dropped.
  store_.reset();
  log_->ReleaseSubmissions();
  runner_->RunReady();
  EXPECT_FALSE(done);
}

TEST_F(WALPaxosQueueTest, MisuseEndsTheProcess) {
  // Death tests run their statement in a child process, so store_ stays usable for the next line.
  // The three cases are an empty batch, a finalize with no checkpoint started, and a write
  // directly after starting recovery with no read in between. The patterns match text of the
  // failed check, so renaming those members means changing them here.
  EXPECT_DEATH(store_->Queue(std::make_shared<WriteAheadLog::OpQueue>(), [] {}), "op_batch|size");
  EXPECT_DEATH(RunBatch({MakeOp(Op::kFinalizeCheckpoint)}), "checkpoint_state_");
  EXPECT_DEATH(RunBatch({MakeOp(Op::kInitiateRecovery), MakeOp(Op::kWriteRecord, "w")}), "recovery_state_");
}

// ---------------------------------------------------------------------------
// Through the write-ahead log: one master writes, the next recovers.

struct Replayed {
  std::vector<std::pair<std::string, bool>> records;
  // Starts as an error so that kNoError can only have come from the callback; done_calls
  // separately shows that it ran exactly once.
  WriteAheadLog::Error error = WriteAheadLog::kMissingData;
  int done_calls = 0;
};

class WALPaxosLogTest : public ::testing::Test {
 protected:
  // A new master: a log over a new WALPaxos over the same replicated log.
  void NewMaster() {
    // The log is dropped before the store it was built on, and both before the replacements are
    // made, so two masters never write to paxos_ at once. Only the replicated log and the runner
    // carry over.
    wal_.reset();
    store_.reset();
    store_ = std::make_shared<WALPaxos>(runner_, paxos_);
    WriteAheadLog::Params params;
    params.crash_on_error = true;
    wal_ = std::make_unique<WriteAheadLog>(store_, params);
  }

  Replayed Recover() {
    Replayed out;
    // Both callbacks write to a local, so recovery has to finish within RunReady, before this
    // function returns.
    wal_->InitiateRecovery(
        [&out](ZeroCopyBuffer::PtrConst payload, bool is_checkpoint) {
          out.records.emplace_back(payload->ToString(), is_checkpoint);
        },
        [&out](WriteAheadLog::Error e) {
          out.error = e;
          ++out.done_calls;
        });
    runner_->RunReady();
    return out;
  }

  WriteAheadLog::Error AddDelta(const std::string& payload) {
    // A result still equal to kMissingData means that the callback did not run.
    WriteAheadLog::Error result = WriteAheadLog::kMissingData;
    wal_->AddDeltaRecord(Bytes(payload), [&result](WriteAheadLog::Error e) { result = e; });
    runner_->RunReady();
    return result;
  }
  void AddCheckpointRecord(const std::string& payload) {
    // The runner is not run here, so the record stays queued until a later helper or the test runs
    // it, and may then share a batch with other records.
    wal_->AddCheckpointRecord(Bytes(payload), nullptr);
  }
  // The marker is only queued, as with checkpoint records. ASSERT_TRUE returns from this helper
  // alone, so a failed start is reported but the calling test continues.
  void StartCheckpoint() { ASSERT_TRUE(wal_->StartCheckpoint(true, nullptr)); }
  WriteAheadLog::Error FinalizeCheckpoint() {
    WriteAheadLog::Error result = WriteAheadLog::kMissingData;
    wal_->FinalizeCheckpoint([&result](WriteAheadLog::Error e) { result = e; });
    runner_->RunReady();
    return result;
  }

  void TearDown() override {
    wal_.reset();
    store_.reset();
  }

  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::shared_ptr<InMemoryPaxosLog> paxos_ = std::make_shared<InMemoryPaxosLog>();
  std::shared_ptr<WALPaxos> store_;
  std::unique_ptr<WriteAheadLog> wal_;
};

using Records = std::vector<std::pair<std::string, bool>>;

TEST_F(WALPaxosLogTest, EmptyLogRecoversNothing) {
  NewMaster();
  Replayed r = Recover();
  EXPECT_EQ(r.done_calls, 1);
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  EXPECT_TRUE(r.records.empty());
  // Recovery that found nothing must still leave the log open for writing.
  EXPECT_EQ(AddDelta("first"), WriteAheadLog::kNoError);
}

TEST_F(WALPaxosLogTest, NextMasterRecoversEveryRecordInOrder) {
  NewMaster();
  ASSERT_EQ(Recover().error, WriteAheadLog::kNoError);
  Records expected;
  for (int i = 0; i < 20; ++i) {
    const std::string payload = "delta-" + std::to_string(i);
    // Several records per batch and per value as well as one by one.
    if (i % 3 == 0) {
      ASSERT_EQ(AddDelta(payload), WriteAheadLog::kNoError);
    } else {
      wal_->AddDeltaRecord(Bytes(payload), nullptr);
    }
    expected.emplace_back(payload, false);
    // The controller's own values interleave.
    if (i % 7 == 0) paxos_->AddForeignValue(PaxosValueHeader::kLeaseRenewal);
  }
  runner_->RunReady();

  NewMaster();
  Replayed r = Recover();
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  // Comparing whole vectors catches lost, repeated, reordered or wrongly flagged records. The
  // foreign values added at 0, 7 and 14 must leave no trace.
  EXPECT_EQ(r.records, expected);
  EXPECT_EQ(wal_->GetDeltaCount(), 20);
  // The recovered master goes on writing, and the one after sees both.
  ASSERT_EQ(AddDelta("after"), WriteAheadLog::kNoError);
  expected.emplace_back("after", false);
  NewMaster();
  EXPECT_EQ(Recover().records, expected);
}

TEST_F(WALPaxosLogTest, FinalizedCheckpointLetsOlderInstancesGo) {
  NewMaster();
  ASSERT_EQ(Recover().error, WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("old-1"), WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("old-2"), WriteAheadLog::kNoError);
  StartCheckpoint();
  runner_->RunReady();
  AddCheckpointRecord("ckpt-1");
  ASSERT_EQ(AddDelta("during"), WriteAheadLog::kNoError);
  AddCheckpointRecord("ckpt-2");
  ASSERT_EQ(FinalizeCheckpoint(), WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("after"), WriteAheadLog::kNoError);

  // Everything below the start marker is collected.
  auto chosen = paxos_->chosen();
  // The start marker's instance is read from the log rather than fixed: once older instances are
  // collected, it has to be the first one left.
  ASSERT_FALSE(chosen.empty());
  const int64_t start = chosen.begin()->first;
  EXPECT_EQ(chosen.begin()->second->header->client_value_type(), PaxosValueHeader::kStartCheckpointRecord);
  EXPECT_EQ(paxos_->gc_requests(), std::vector<int64_t>{start - 1});

  NewMaster();
  Replayed r = Recover();
  EXPECT_EQ(r.error, WriteAheadLog::kNoError);
  // Checkpoint records come back first, although "during" was written between them. That delta is
  // kept because it follows the start marker; the two old ones precede it and are covered by the
  // checkpoint.
  EXPECT_EQ(r.records, (Records{{"ckpt-1", true}, {"ckpt-2", true}, {"during", false}, {"after", false}}));
}

TEST_F(WALPaxosLogTest, UnfinishedCheckpointIsIgnored) {
  NewMaster();
  ASSERT_EQ(Recover().error, WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("d1"), WriteAheadLog::kNoError);
  StartCheckpoint();
  AddCheckpointRecord("complete");
  ASSERT_EQ(FinalizeCheckpoint(), WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("d2"), WriteAheadLog::kNoError);
  // A second checkpoint that never finishes: its records are not recovered.
  StartCheckpoint();
  AddCheckpointRecord("partial");
  ASSERT_EQ(AddDelta("d3"), WriteAheadLog::kNoError);

  NewMaster();
  // The finalized checkpoint remains the base. "d2" lies before the second start marker and must
  // survive, since only a finalized checkpoint may replace earlier deltas.
  EXPECT_EQ(Recover().records, (Records{{"complete", true}, {"d2", false}, {"d3", false}}));
}

TEST_F(WALPaxosLogTest, NoFinalizedCheckpointKeepsDeltasOnly) {
  NewMaster();
  ASSERT_EQ(Recover().error, WriteAheadLog::kNoError);
  ASSERT_EQ(AddDelta("d1"), WriteAheadLog::kNoError);
  StartCheckpoint();
  AddCheckpointRecord("partial");
  ASSERT_EQ(AddDelta("d2"), WriteAheadLog::kNoError);
  NewMaster();
  // Without a finalize marker there is no base to start from, so "d1" is replayed even though a
  // start marker follows it.
  EXPECT_EQ(Recover().records, (Records{{"d1", false}, {"d2", false}}));
}

TEST_F(WALPaxosLogTest, LogRefusesARecordTooLargeForOneValue) {
  // This fixture has no flag saver of its own, so the test restores the limit itself.
  gflags::FlagSaver saver;
  FLAGS_zentor_paxos_protorpc_payload_limit_bytes = 8192;
  NewMaster();
  ASSERT_EQ(Recover().error, WriteAheadLog::kNoError);
  // The refusal reaches the callback even though NewMaster sets crash_on_error, and the log still
  // accepts the next delta. The final recovery shows that nothing of the refused record was
  // stored.
  EXPECT_EQ(AddDelta(std::string(static_cast<size_t>(WALPaxos::BulkValueLimitBytes()), 'z')),
            WriteAheadLog::kUnableToWrite);
  ASSERT_EQ(AddDelta("small"), WriteAheadLog::kNoError);
  NewMaster();
  EXPECT_EQ(Recover().records, (Records{{"small", false}}));
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos
