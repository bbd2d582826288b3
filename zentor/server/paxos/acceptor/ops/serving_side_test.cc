// The acceptor's serving side on one acceptor: what PullChosenInstance
// returns, what ReadChosenRecord hands back, which GarbageCollect limits are
// refused and what collection erases.
#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "open_util/net/protorpc.h"
#include "zentor/server/paxos/acceptor/testing/acceptor_fixture.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/paxos/base/paxos_utils.h"

namespace tarvex::zentor::server_paxos::acceptor::testing {
namespace {

using std::chrono::milliseconds;
using PullCall = PendingCall<PullChosenInstanceArg, PullChosenInstanceResult>;
using GcCall = PendingCall<GarbageCollectArg, GarbageCollectResult>;

// How long a test waits before it takes silence as proof that a call is blocked. A passing run
// waits this out in full, so it is kept short; a longer value only makes the check stricter.
constexpr milliseconds kNoReply(300);

// A chosen log of instances 1..n on nodes {1, 2, 3}: a view at 1 and at
// view_at, a checkpoint's start and finalize records where given, bulk
// values "v<i>" elsewhere.
struct Log {
  // Tests fill this by position, so the field order matters: Log{6, 5, 3, 4} is six instances, the
  // view at 5, the checkpoint's start at 3 and its finalize at 4. The -1 defaults match no
  // instance, because instances count from 1.
  int n = 0;
  int view_at = 1;
  int checkpoint_start = -1;
  int checkpoint_finalize = -1;
};

// A negative start leaves start_checkpoint_instance unset. ValueAt uses that for the start record,
// while the finalize record names the instance where its checkpoint began.
ZeroCopyBuffer::Ptr CheckpointValue(PaxosValueHeader::ClientValueType type, int64_t start) {
  auto header = std::make_shared<PaxosValueHeader>();
  header->set_value_type(PaxosValueHeader::kClientValue);
  header->set_client_value_type(type);
  if (start >= 0) header->set_start_checkpoint_instance(start);
  auto value = std::make_shared<PaxosControllerInterface::PaxosValue>();
  value->header = header;
  value->client_value = ZeroCopyBuffer::FromString("checkpoint");
  return PaxosUtils::SerializePaxosValue(value);
}

// Depends on nothing but its arguments, so Seed can store a value and CheckedBatch can later
// rebuild the same bytes to compare. The view is tested first and wins if positions coincide.
// Log{6, 5, 3, 4} gives view, "v2", start, finalize, view, "v6".
ZeroCopyBuffer::Ptr ValueAt(const Log& log, int i) {
  if (i == 1 || i == log.view_at) return AcceptorFixture::ViewValue({1, 2, 3});
  if (i == log.checkpoint_start) {
    return CheckpointValue(PaxosValueHeader::kStartCheckpointRecord, -1);
  }
  if (i == log.checkpoint_finalize) {
    return CheckpointValue(PaxosValueHeader::kFinalizeCheckpointRecord, log.checkpoint_start);
  }
  return AcceptorFixture::Value(PaxosValueHeader::kClientValue, "v" + std::to_string(i));
}

// One value handed to a callback on another thread.
template <typename T>
class Waiter {
 public:
  // Notifies while still holding the lock: the waiter usually lives on the waiting thread's stack,
  // and that thread must not return and destroy cv_ before notify_all is done.
  void Set(T value) {
    std::lock_guard<std::mutex> l(mu_);
    value_ = std::move(value);
    set_ = true;
    cv_.notify_all();
  }
  // The set_ predicate covers a value that arrived before the wait as well as spurious wakeups. On
  // a timeout *out is left alone and the waiter stays usable, so a test can first check that
  // nothing comes and then wait again.
  bool Wait(T* out, milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> l(mu_);
    if (!cv_.wait_for(l, limit, [this] { return set_; })) return false;
    *out = value_;
    return true;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool set_ = false;
  T value_{};
};

class ServingSideTest : public ::testing::Test {
 protected:
  void SetUp() override { f_.Start(); }

  // Stores the log in instance order through the catch-up path, waiting for each record before the
  // next one. A failed ASSERT leaves only this helper, not the calling test, which then runs on
  // with a partial log and is reported as failed. A log of 0 stores nothing.
  void Seed(const Log& log) {
    for (int i = 1; i <= log.n; ++i) {
      Waiter<bool> stored;
      f_.acceptor()->AcceptCatchupData(i, AcceptorFixture::Record(i, true, ValueAt(log, i)),
                                       [&stored](bool ok) { stored.Set(ok); });
      bool ok = false;
      ASSERT_TRUE(stored.Wait(&ok));
      ASSERT_TRUE(ok) << "instance " << i;
    }
  }

  // Returns without waiting, so the caller must Wait on the call before reading its result. The
  // call lives on the heap because the acceptor is given raw pointers into it and may reply after
  // this method has returned; it has to stay alive until then.
  std::unique_ptr<PullCall> Pull(int64_t min_instance) {
    auto call = std::make_unique<PullCall>();
    call->arg.set_sender_node_id(2);
    call->arg.set_receiver_node_id(AcceptorFixture::kNodeId);
    call->arg.set_min_instance(min_instance);
    f_.acceptor()->ServePullChosenInstanceRequest(call->rpc.get(), &call->arg, &call->result,
                                                  call->reply.Take());
    return call;
  }

  // A successful reply means the limit was accepted, not that the records are gone: it arrives
  // even while the disk worker is held. Tests that need the erase finished follow up with
  // WaitForMinChosen. The limit is inclusive, so until 2 makes 3 the lowest instance.
  std::unique_ptr<GcCall> Gc(int64_t until, int64_t sender = 2) {
    auto call = std::make_unique<GcCall>();
    call->arg.set_sender_node_id(sender);
    call->arg.set_receiver_node_id(AcceptorFixture::kNodeId);
    call->arg.set_gc_until_instance(until);
    f_.acceptor()->ServeGarbageCollectRequest(call->rpc.get(), &call->arg, &call->result,
                                              call->reply.Take());
    return call;
  }

  // Blocks until the acceptor answers. Null is a legitimate answer for an instance without a
  // chosen value; a timeout also returns null but records a test failure, so the two can be told
  // apart.
  std::shared_ptr<const PaxosControllerInterface::PaxosValue> Read(int64_t instance) {
    Waiter<std::shared_ptr<const PaxosControllerInterface::PaxosValue>> read;
    f_.acceptor()->ReadChosenRecord(instance, [&read](auto value) { read.Set(std::move(value)); });
    std::shared_ptr<const PaxosControllerInterface::PaxosValue> value;
    EXPECT_TRUE(read.Wait(&value)) << "no answer for instance " << instance;
    return value;
  }

  // Waits until the acceptor's lowest chosen instance is `min`.
  bool WaitForMinChosen(int64_t min) {
    // Polls because the collection reply comes before the erase and nothing signals its end. Each
    // round takes a fresh snapshot through State().
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      if (f_.State().range->min_chosen_instance() == min) return true;
      std::this_thread::sleep_for(milliseconds(5));
    }
    return false;
  }

  AcceptorFixture f_;
  // Puts back the flags a test changes, so that one test's batch size or payload limit does not
  // leak into the next. Being declared after f_, it saves the flags once the fixture's constructor
  // has switched test mode on, and so leaves that setting on.
  gflags::FlagSaver flags_;
};

// ---- PullChosenInstance ----

// The instances of a successful reply, each checked against its slice of
// the payload: a chosen record of that instance holding the stored value.
std::vector<int64_t> CheckedBatch(const PullCall& call, const Log& log) {
  // The payload is the records laid end to end, and payload_sizes gives the length of each. Sizes
  // 40 and 42 would make the slices [0, 40) and [40, 82). The checks are EXPECTs because gtest's
  // ASSERT macros need a function returning void.
  const PullChosenInstanceResult& result = call.result;
  EXPECT_EQ(result.payload_sizes_size(), result.instances_size());
  ZeroCopyBuffer::Ptr payload = call.rpc->response().result_payload();
  std::vector<int64_t> instances;
  int64_t offset = 0;
  for (int i = 0; i < result.instances_size(); ++i) {
    const int64_t size = result.payload_sizes(i);
    std::string error;
    Acceptor::InstanceState::PtrConst state =
        Acceptor::InstanceState::TryDeSerializer(payload->MakeClone(offset, size), &error);
    EXPECT_TRUE(state) << error;
    // Without a state there is nothing to compare. Stopping here also leaves offset short of the
    // payload's size, so the final sum check reports the batch too.
    if (!state) break;
    EXPECT_TRUE(state->header.is_chosen());
    EXPECT_EQ(state->header.instance(), result.instances(i));
    EXPECT_EQ(state->serialized_paxos_value->ToString(),
              ValueAt(log, static_cast<int>(result.instances(i)))->ToString());
    instances.push_back(result.instances(i));
    offset += size;
  }
  EXPECT_EQ(offset, payload ? payload->size() : 0) << "sizes do not add up to the payload";
  return instances;
}

// Both ends are included; the result is empty when first is greater than last.
std::vector<int64_t> Range(int64_t first, int64_t last) {
  std::vector<int64_t> out;
  for (int64_t i = first; i <= last; ++i) out.push_back(i);
  return out;
}

TEST_F(ServingSideTest, PullReturnsConsecutiveChosenInstancesWithinTheBatchSize) {
  const Log log{25};
  Seed(log);
  struct Case {
    int64_t batch_size;
    int64_t min_instance;
    std::vector<int64_t> expected;
  };
  // The batch size caps the count and the end of the log can cut it shorter: 10 from 1 gives
  // 1..10, but 10 from 20 gives only the six instances 20..25.
  const Case cases[] = {
      {10, 1, Range(1, 10)}, {10, 20, Range(20, 25)}, {10, 25, {25}}, {100, 3, Range(3, 25)},
      {1, 7, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("batch " + std::to_string(c.batch_size) + " from " +
                 std::to_string(c.min_instance));
    FLAGS_zentor_paxos_acceptor_catchup_batch_size = c.batch_size;
    auto call = Pull(c.min_instance);
    ASSERT_TRUE(call->Wait());
    ASSERT_EQ(call->app_error(), 0) << call->detail();
    EXPECT_EQ(CheckedBatch(*call, log), c.expected);
  }
}

TEST_F(ServingSideTest, PullStopsAtThePayloadLimitButTakesAnExactFit) {
  const Log log{4};
  Seed(log);
  // Far above the four seeded instances, so only the payload limit can end a batch in this test.
  FLAGS_zentor_paxos_acceptor_catchup_batch_size = 100;
  // Instances 2..4 hold bulk values of one size.
  auto first = Pull(2);
  ASSERT_TRUE(first->Wait());
  ASSERT_EQ(first->result.instances_size(), 3);
  const int64_t record = first->result.payload_sizes(0);

  // The limit is inclusive. With records of 100 bytes, 300 admits all three.
  FLAGS_zentor_paxos_acceptor_catchup_payload_limit = 3 * record;
  auto exact = Pull(2);
  ASSERT_TRUE(exact->Wait());
  EXPECT_EQ(CheckedBatch(*exact, log), Range(2, 4));

  // One byte too few for a second record: with records of 100 bytes the limit is 199, so the batch
  // ends after instance 2.
  FLAGS_zentor_paxos_acceptor_catchup_payload_limit = 2 * record - 1;
  auto cut = Pull(2);
  ASSERT_TRUE(cut->Wait());
  EXPECT_EQ(CheckedBatch(*cut, log), std::vector<int64_t>{2});

  // A single record over the limit is refused, not fatal.
  FLAGS_zentor_paxos_acceptor_catchup_payload_limit = record - 1;
  auto none = Pull(2);
  ASSERT_TRUE(none->Wait());
  EXPECT_EQ(none->app_error(), PaxosErrorProto::kNoValueForInstance);
  EXPECT_EQ(none->rpc->response().result_payload(), nullptr);
}

TEST_F(ServingSideTest, PullRefusals) {
  // Nothing held: the maximum is -1.
  auto empty = Pull(1);
  ASSERT_TRUE(empty->Wait());
  EXPECT_EQ(empty->app_error(), PaxosErrorProto::kNoValueForInstance);
  EXPECT_EQ(empty->detail(),
            "Requested instance 1 greater than the maximum instance the node has: -1");

  Seed(Log{6, 5, 3, 4});
  auto above = Pull(7);
  ASSERT_TRUE(above->Wait());
  EXPECT_EQ(above->app_error(), PaxosErrorProto::kNoValueForInstance);
  EXPECT_EQ(above->detail(),
            "Requested instance 7 greater than the maximum instance the node has: 6");
  EXPECT_FALSE(above->rpc->response().result_with_app_error());

  auto negative = Pull(-3);
  ASSERT_TRUE(negative->Wait());
  EXPECT_EQ(negative->app_error(), PaxosErrorProto::kNoValueForInstance);

  // Collected instances are gone: the detail names the range held.
  auto gc = Gc(2);
  ASSERT_TRUE(gc->Wait());
  ASSERT_EQ(gc->app_error(), 0) << gc->detail();
  // Without this wait the pull could run before the erase and still find instance 2.
  ASSERT_TRUE(WaitForMinChosen(3));
  auto below = Pull(2);
  ASSERT_TRUE(below->Wait());
  EXPECT_EQ(below->app_error(), PaxosErrorProto::kNoValueForInstance);
  EXPECT_EQ(below->detail(),
            "Instance 2 not found. Node has: " + PaxosUtils::InstanceRangeToStr(*f_.State().range));
}

TEST_F(ServingSideTest, PullOfAnAcceptorHoldingOnlyAnUnchosenInstanceIsRefused) {
  // The record is written directly to the map because Seed stores only chosen ones, and
  // WriteRecords insists on a stopped acceptor.
  f_.Stop();
  f_.WriteRecords({{1, AcceptorFixture::Record(1, false, ValueAt(Log{1}, 1))}});
  f_.Start();
  // Below, at and above the stored instance. The maximum counts chosen instances only, so it stays
  // -1 in all three cases although instance 1 is on disk.
  for (int64_t min_instance : {0, 1, 2}) {
    auto call = Pull(min_instance);
    ASSERT_TRUE(call->Wait());
    EXPECT_EQ(call->app_error(), PaxosErrorProto::kNoValueForInstance);
    EXPECT_EQ(call->detail(), "Requested instance " + std::to_string(min_instance) +
                                  " greater than the maximum instance the node has: -1");
  }
}

// ---- ReadChosenRecord ----

TEST_F(ServingSideTest, ReadReturnsTheChosenValueOrNull) {
  Seed(Log{3});
  // Restarting on the same directory keeps the three seeded records and adds an unchosen one at 4,
  // which gives the reads below a stored but undecided instance.
  f_.Stop();
  f_.WriteRecords({{4, AcceptorFixture::Record(4, false, ValueAt(Log{4}, 4))}});
  f_.Start();

  std::shared_ptr<const PaxosControllerInterface::PaxosValue> chosen = Read(3);
  ASSERT_TRUE(chosen);
  EXPECT_EQ(chosen->header->value_type(), PaxosValueHeader::kClientValue);
  EXPECT_EQ(chosen->header->client_value_type(), PaxosValueHeader::kBulkDataRecord);
  EXPECT_EQ(chosen->client_value->ToString(), "v3");

  EXPECT_EQ(Read(4), nullptr) << "unchosen";
  EXPECT_EQ(Read(9), nullptr) << "absent";
  EXPECT_EQ(Read(0), nullptr) << "never an instance";
}

TEST_F(ServingSideTest, ReadQueuedBehindACollectionSeesTheInstanceGone) {
  Seed(Log{6, 5, 3, 4});
  // Parks the collector's disk write, so the erase of 1 and 2 starts but cannot finish until
  // Release. The read of instance 2 must then wait, and afterwards find nothing instead of the
  // stored "v2".
  f_.disk_worker()->Hold();
  auto gc = Gc(2);
  ASSERT_TRUE(gc->Wait());
  ASSERT_EQ(gc->app_error(), 0) << gc->detail();
  // The collector holds the state lock until its erase is durable.
  Waiter<std::shared_ptr<const PaxosControllerInterface::PaxosValue>> read;
  f_.acceptor()->ReadChosenRecord(2, [&read](auto value) { read.Set(std::move(value)); });
  std::shared_ptr<const PaxosControllerInterface::PaxosValue> value;
  EXPECT_FALSE(read.Wait(&value, kNoReply)) << "read beside a running erase";
  f_.disk_worker()->Release();
  ASSERT_TRUE(read.Wait(&value));
  EXPECT_EQ(value, nullptr);
}

// ---- GarbageCollect ----

TEST_F(ServingSideTest, GarbageCollectRefusesLimitsThatReachTheCheckpointOrTheView) {
  struct Case {
    Log log;
    int64_t until;
    std::string refusal;  // empty: accepted
  };
  const std::string view_text =
      "Garbage collection denied because it will end up deleting the record with view info at "
      "instance ";
  const std::string checkpoint_text =
      "Garbage collection denied because it will end up deleting critical checkpoint records "
      "starting at instance ";
  // The limit is the last instance to erase, so the boundary pairs sit one apart: with the view at
  // 4, until 3 passes and until 4 is refused. The view at instance 1 does not count, since a later
  // one replaces it.
  const Case cases[] = {
      // The view (at 4) below the checkpoint's start (5): the view text wins.
      {{8, 4, 5, 6}, 3, ""},
      {{8, 4, 5, 6}, 4, view_text + "4"},
      {{8, 4, 5, 6}, 5, view_text + "4"},
      // The view (at 8) above it.
      {{8, 8, 5, 6}, 4, ""},
      {{8, 8, 5, 6}, 5, checkpoint_text + "5"},
      {{8, 8, 5, 6}, 7, checkpoint_text + "5"},
      {{8, 8, -1, -1}, 2, "Cannot garbage collect because there is no checkpoint."},
      {{0}, 2, "Cannot garbage collect because node does not have any instances"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("until " + std::to_string(c.until) + ", view at " + std::to_string(c.log.view_at) +
                 ", log of " + std::to_string(c.log.n));
    // Every case needs an empty acceptor. It is stopped before its directory is removed, and the
    // directory is made again because the fixture creates it only once, in its constructor.
    f_.Stop();
    std::filesystem::remove_all(f_.dir() + "/acceptor");
    PaxosUtils::MaybeCreateDir(f_.dir() + "/acceptor");
    f_.Start();
    Seed(c.log);
    auto call = Gc(c.until);
    ASSERT_TRUE(call->Wait());
    if (c.refusal.empty()) {
      EXPECT_EQ(call->app_error(), 0) << call->detail();
      ASSERT_TRUE(WaitForMinChosen(c.until + 1));
      // Nothing above the limit went, the view and the checkpoint stayed.
      EXPECT_EQ(Read(c.until), nullptr);
      for (int64_t i = c.until + 1; i <= c.log.n; ++i) EXPECT_TRUE(Read(i)) << i;
      const std::shared_ptr<const InstanceRange> range = f_.State().range;
      EXPECT_EQ(range->max_chosen_instance(), c.log.n);
      EXPECT_EQ(range->start_checkpoint(), c.log.checkpoint_start);
      EXPECT_EQ(range->finalize_checkpoint(), c.log.checkpoint_finalize);
      EXPECT_TRUE(f_.State().view);
    } else {
      EXPECT_EQ(call->app_error(), PaxosErrorProto::kCannotGarbageCollect);
      EXPECT_EQ(call->detail(), c.refusal);
      EXPECT_FALSE(call->rpc->response().result_with_app_error());
      // A refusal must leave the log untouched. The empty log is skipped because it has no
      // instance 1 to look for.
      if (c.log.n > 0) {
        EXPECT_EQ(f_.State().range->min_chosen_instance(), 1);
      }
    }
  }
}

TEST_F(ServingSideTest, GarbageCollectFromANodeOtherThanTheLeaseHolderIsRefused) {
  Seed(Log{6, 6, 3, 4});
  // An accept from node 2 at the next free instance makes it the lease holder. Its proposal number
  // 7 is above the 3 that Record puts in the seeded records.
  auto accept = f_.Accept(2, AcceptorFixture::Proposal(7, 2), 7,
                          AcceptorFixture::Value(PaxosValueHeader::kClientValue, "x"));
  ASSERT_TRUE(accept->Wait());
  ASSERT_EQ(accept->app_error(), 0) << accept->detail();

  auto other = Gc(2, 3);
  ASSERT_TRUE(other->Wait());
  EXPECT_EQ(other->app_error(), PaxosErrorProto::kLeasedToAnotherNode);
  EXPECT_FALSE(other->rpc->response().result_with_app_error());
  EXPECT_EQ(f_.State().range->min_chosen_instance(), 1) << "nothing queued";

  auto holder = Gc(2, 2);
  ASSERT_TRUE(holder->Wait());
  EXPECT_EQ(holder->app_error(), 0) << holder->detail();
  EXPECT_TRUE(WaitForMinChosen(3));
}

TEST_F(ServingSideTest, LimitsQueuedDuringAnEraseCoalesceIntoTheHighest) {
  // The checkpoint starts at 10 and the view is at 12, so every limit used below, up to 8, is
  // allowed.
  Seed(Log{12, 12, 10, 11});
  f_.disk_worker()->Hold();
  auto first = Gc(2);
  ASSERT_TRUE(first->Wait());
  ASSERT_EQ(first->app_error(), 0) << first->detail();
  // These wait for the state lock behind the running erase.
  auto a = Gc(5);
  auto b = Gc(8);
  auto c = Gc(6);
  EXPECT_FALSE(a->Wait(kNoReply));
  f_.disk_worker()->Release();
  // Raw pointers, because an initializer list would have to copy the unique_ptrs.
  for (auto* call : {a.get(), b.get(), c.get()}) {
    ASSERT_TRUE(call->Wait());
    EXPECT_EQ(call->app_error(), 0) << call->detail();
  }
  // The highest limit, 8, decides, so 9 becomes the lowest instance. If the last one queued had
  // won, 6 would have left 7.
  ASSERT_TRUE(WaitForMinChosen(9));
  // A limit below the lowest instance is accepted and erases nothing.
  auto low = Gc(1);
  ASSERT_TRUE(low->Wait());
  EXPECT_EQ(low->app_error(), 0);
  // The reply does not wait for an erase, so an immediate check could pass before a wrong one took
  // effect.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(f_.State().range->min_chosen_instance(), 9);
  EXPECT_EQ(f_.State().range->max_chosen_instance(), 12);
}

}  // namespace
}  // namespace tarvex::zentor::server_paxos::acceptor::testing
