/*
 * Runs the op-clock tasks on the executor of a TaskTestController and checks their replies, the
 * stored record and the cache buckets. The helpers build a call, queue its task and run the
 * executor until idle, so most tests read as a series of finished requests. Stored() reads the
 * database directly, which lets a test compare a task's effect with its reply. Time is a fake
 * clock that the tests move with Advance(), and snapshot ages follow from it. The durability test
 * queues its task by hand, because it has to look at a call that is still unanswered.
 */
#include "zentor/server/tasks/op_clock_tasks.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "open_util/net/protorpc.h"
#include "testing/base/log_capture.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/op_clock_cache.h"
#include "zentor/server/testing/task_call.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::ControllerTestPeer;
using testing::TaskTestController;
using Clock = std::tuple<int64_t, int64_t, int64_t>;  // constituent, incarnation, operation

// Must equal the dead mark in the task code, which is local to that file and cannot be used here.
constexpr int64_t kM = std::numeric_limits<int64_t>::max();
// SetUp() registers this session and Queue() names it in each argument, since the tasks are bound
// to a session.
constexpr int64_t kSession = 7;

// Keeps the argument, result, rpc and answered flag of one request together, so that one shared
// pointer can keep them all alive.
template <typename Arg, typename Result>
using Call = testing::TaskCall<Arg, Result>;

class OpClockTasksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t_.AddSession(kSession);
    // Some hours into the fake clock: snapshots are stamped above 0.
    t_.Advance(kStartMsecs * 1000 - t_.NowUsecs());
    // The cache reads the test's fake clock, cut down from microseconds to milliseconds, so
    // Advance() also ages its snapshots.
    cache_ = std::make_shared<OpClockCache>([this] { return t_.NowUsecs() / 1000; });
    ControllerTestPeer::SetOpClockCache(t_.controller(), cache_);
  }

  // Stores the format record first, so that it is in the database when the cache is laid out. The
  // layout needs a database view, which a task gets from the executor, and running until idle
  // makes sure it is finished on return.
  void EnableCaching() {
    auto format = std::make_shared<DbValue>();
    format->mutable_data_format_record()->set_enable_opclock_caching(true);
    t_.Put(DbUtils::GetDbKeyForDataFormatRecord(), format);
    // A new master's cache, laid out from the database.
    auto init = std::make_shared<testing::LambdaTask>(
        t_.executor(), [this](testing::LambdaTask*, const OpClockCache::DbWrapperPtr& view) {
          cache_->InitializeCacheBuckets(view);
        });
    t_.Queue(init);
    t_.RunUntilIdle();
  }

  // The branch is taken at compile time because the constructors differ: the record and remove
  // tasks take no result pointer, so a single call could not compile for all four.
  template <typename Task, typename C>
  std::shared_ptr<C> Queue(std::shared_ptr<C> call, bool with_result) {
    *call->arg.mutable_session_info() = t_.MakeSessionInfo(kSession);
    call->rpc = t_.MakeRpc();
    // The task gets only raw pointers to the argument, result and rpc. The callback's copy of the
    // shared pointer keeps them valid until the answer has been given.
    auto done = [call] { call->answered = true; };
    if constexpr (std::is_same_v<Task, Controller::RecordOpClockTask> ||
                  std::is_same_v<Task, Controller::RemoveOpClockTask>) {
      t_.Queue(std::make_shared<Task>(t_.executor(), call->rpc.get(), &call->arg, done));
    } else {
      t_.Queue(std::make_shared<Task>(t_.executor(), call->rpc.get(), &call->arg, &call->result, done));
    }
    t_.RunUntilIdle();
    EXPECT_TRUE(call->answered);
    return call;
  }

  auto Record(Clock c) {
    auto call = std::make_shared<Call<stub::RecordOpClockArg, stub::RecordOpClockResult>>();
    auto* clock = call->arg.mutable_op_clock();
    clock->set_constituent_id(std::get<0>(c));
    clock->set_incarnation_id(std::get<1>(c));
    clock->set_operation_id(std::get<2>(c));
    return Queue<Controller::RecordOpClockTask>(call, false);
  }
  auto Remove(int64_t constituent) {
    auto call = std::make_shared<Call<stub::RemoveOpClockArg, stub::RemoveOpClockResult>>();
    call->arg.set_constituent_id(constituent);
    return Queue<Controller::RemoveOpClockTask>(call, false);
  }
  auto Fetch(int64_t cookie = 0) {
    auto call = std::make_shared<Call<stub::FetchOpClocksArg, stub::FetchOpClocksResult>>();
    call->arg.set_cookie(cookie);
    return Queue<Controller::FetchOpClocksTask>(call, true);
  }
  // An absent duration and a cookie of 0 are left unset in the argument, so the tests also cover
  // what the task does with missing fields.
  auto FetchCached(std::optional<int64_t> duration_secs, int64_t cookie = 0) {
    auto call = std::make_shared<Call<stub::FetchCachedOpClocksArg, stub::FetchCachedOpClocksResult>>();
    if (cookie != 0) call->arg.set_cookie(cookie);
    if (duration_secs) call->arg.set_duration_secs(*duration_secs);
    return Queue<Controller::FetchCachedOpClocksTask>(call, true);
  }

  // The clocks in the database, sorted.
  std::vector<Clock> Stored() const {
    std::vector<Clock> out;
    const auto value = t_.Lookup(DbUtils::GetDbKeyForOpClockRecord());
    // A missing record and one without clocks both give an empty vector. A test that must tell
    // them apart has to use Lookup().
    if (!value) return out;
    for (const OpClock& c : value->op_clock_record().op_clocks())
      out.emplace_back(c.constituent_id(), c.incarnation_id(), c.operation_id());
    // Sorting keeps the comparisons independent of the order in which the clocks were serialized.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::vector<Clock> Sorted(const google::protobuf::RepeatedPtrField<OpClock>& clocks) {
    std::vector<Clock> out;
    for (const OpClock& c : clocks) out.emplace_back(c.constituent_id(), c.incarnation_id(), c.operation_id());
    std::sort(out.begin(), out.end());
    return out;
  }

  // In milliseconds, so the clock starts at 10,000 seconds, a little under three hours.
  static constexpr int64_t kStartMsecs = 10'000'000;
  // Puts the flags back when the fixture goes away, so a test that reinstates a constituent or
  // disables caching does not affect the next one.
  gflags::FlagSaver saver_;
  TaskTestController t_;
  std::shared_ptr<OpClockCache> cache_;
};

// Clocks of one constituent compare by incarnation first and by operation second: (1, 5, 9) loses
// to (1, 5, 10), while (1, 6, 0) wins over it despite the smaller operation id.
TEST_F(OpClockTasksTest, RecordKeepsTheGreatestClock) {
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(Record({1, 5, 10})->error(), ErrorProto::kNoError);
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 5, 10}}));

  ::tarvex::testing::LogCapture log;
  EXPECT_EQ(Record({1, 5, 9})->error(), ErrorProto::kNoError);  // stale: logged, nothing changes
  EXPECT_NE(log.text().find("OpClock could not be added. This could be stale request."), std::string::npos);
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 5, 10}}));

  Record({1, 6, 0});  // a newer incarnation replaces it
  Record({2, 1, 1});
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 6, 0}, {2, 1, 1}}));
}

TEST_F(OpClockTasksTest, DeadConstituents) {
  Record({1, 5, 10});
  EXPECT_EQ(Remove(1)->error(), ErrorProto::kNoError);
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, kM, kM}}));
  Remove(3);  // never seen: added as dead
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, kM, kM}, {3, kM, kM}}));

  const auto refused = Record({1, 9, 9});
  EXPECT_EQ(refused->error(), ErrorProto::kCriticalError);
  EXPECT_EQ(refused->detail(), "Constituent (id 1) for which opclock is being updated, is already marked dead.");
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, kM, kM}, {3, kM, kM}}));

  // The clock (1, 2, 3) is accepted even though it is smaller than the (1, 5, 10) recorded at the
  // start, because the dead mark had replaced that clock and is itself dropped now. Constituent 3
  // is not named by the flag and stays dead.
  FLAGS_zentor_server_reinstate_opclocks_for_constituent = 1;
  EXPECT_EQ(Record({1, 2, 3})->error(), ErrorProto::kNoError);
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 2, 3}, {3, kM, kM}}));
}

TEST_F(OpClockTasksTest, RemoveWithoutRecordChangesNothing) {
  EXPECT_EQ(Remove(1)->error(), ErrorProto::kNoError);
  // Looks up the key itself, to show that no record was created rather than an empty one.
  EXPECT_EQ(t_.Lookup(DbUtils::GetDbKeyForOpClockRecord()), nullptr);
}

TEST_F(OpClockTasksTest, Fetch) {
  auto empty = Fetch();
  EXPECT_EQ(empty->error(), ErrorProto::kNoError);
  EXPECT_EQ(empty->result.next_cookie(), -1);
  EXPECT_EQ(empty->result.op_clocks_size(), 0);

  Record({1, 5, 10});
  Record({2, 3, 4});
  auto all = Fetch();
  EXPECT_EQ(all->result.next_cookie(), -1);
  EXPECT_EQ(Sorted(all->result.op_clocks()), (std::vector<Clock>{{1, 5, 10}, {2, 3, 4}}));

  // Both fetches refuse the cookie before they read any clocks, so they give the same text.
  for (auto bad : {Fetch(5)->detail(), FetchCached(0, 5)->detail()}) {
    EXPECT_EQ(bad, "Unexpected cookie 5 received. Expecting 0");
  }
  EXPECT_EQ(Fetch(5)->error(), ErrorProto::kCriticalError);
}

// Caching on, default buckets: records at T, T + 400 s and T + 500 s.
TEST_F(OpClockTasksTest, CachedFetchAnswersFromTheSnapshots) {
  // Has to come before the first recording, so that the buckets exist and can take it.
  EnableCaching();
  const int64_t t0 = t_.NowUsecs();
  Record({1, 1, 100});  // every bucket takes T
  t_.Advance(400 * 1000000LL);
  Record({1, 1, 400});  // none due
  t_.Advance(100 * 1000000LL);
  Record({1, 1, 500});  // the 900-second bucket (due at T + 450 s)

  // Dereferences the lookup at once, so it may only be asked for a duration whose bucket is
  // already in the database.
  const auto bucket = [this](int64_t duration) {
    return t_.Lookup("OpClocksCache:" + std::to_string(duration))->op_clock_bucket_cache_record();
  };
  // The two entries are from T and T + 500 s, while the recording at T + 400 s left none.
  EXPECT_EQ(bucket(900).opclock_vector_list_size(), 2);
  EXPECT_EQ(bucket(1800).opclock_vector_list_size(), 1);
  EXPECT_EQ(bucket(1800).opclock_vector_list(0).timestamp_msecs(), t0 / 1000);

  t_.Advance(500 * 1000000LL);  // T + 1000 s
  // At T + 1000 s, an age of 600 s asks for a snapshot from T + 400 s or earlier. Operation 400
  // was recorded at just that time but never kept in a snapshot, so the answer is the one from T.
  EXPECT_EQ(Sorted(FetchCached(600)->result.op_clocks()), (std::vector<Clock>{{1, 1, 100}}));
  EXPECT_EQ(Sorted(FetchCached(0)->result.op_clocks()), (std::vector<Clock>{{1, 1, 500}}));
  EXPECT_EQ(Sorted(FetchCached(std::nullopt)->result.op_clocks()), (std::vector<Clock>{{1, 1, 500}}));
  // Older than anything kept, and ages before the epoch or overflowing
  // milliseconds: empty answers, no failure.
  for (const int64_t age : {int64_t{2000}, int64_t{1} << 40, std::numeric_limits<int64_t>::max()}) {
    // The clock stands at 11,000 s. An age of 2000 s reaches T - 1000 s, before the first
    // snapshot; 2^40 s still fits in milliseconds but lands below zero and is raised to 0; the
    // maximum overflows in the multiplication.
    const auto call = FetchCached(age);
    EXPECT_EQ(call->error(), ErrorProto::kNoError) << age;
    EXPECT_EQ(call->result.op_clocks_size(), 0) << age;
    EXPECT_EQ(call->result.next_cookie(), -1);
  }
  // A negative age asks for the newest.
  EXPECT_EQ(Sorted(FetchCached(std::numeric_limits<int64_t>::min())->result.op_clocks()),
            (std::vector<Clock>{{1, 1, 500}}));
}

// Caching off: the record changes, the cache takes nothing.
TEST_F(OpClockTasksTest, CachingOffFillsNothing) {
  EnableCaching();
  // Set after the caching setup, so this shows that the flag wins over a format record that
  // enables caching.
  FLAGS_zentor_server_disable_opclock_caching = true;
  Record({1, 1, 1});
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 1, 1}}));
  EXPECT_EQ(t_.Lookup("OpClocksCache:900"), nullptr);
  // A snapshot taken by the recording would now be one second old, so an age of 0 would find it if
  // there were one.
  t_.Advance(1000000);
  EXPECT_EQ(FetchCached(0)->result.op_clocks_size(), 0);
}

TEST_F(OpClockTasksTest, CachedFetchWithoutCacheIsEmpty) {
  // Replaces the cache that SetUp() installed, to reach the task's branch for a controller without
  // one.
  ControllerTestPeer::SetOpClockCache(t_.controller(), nullptr);
  const auto call = FetchCached(0);
  EXPECT_EQ(call->error(), ErrorProto::kNoError);
  EXPECT_EQ(call->result.op_clocks_size(), 0);
}

// The answers leave only once the batch is durable.
TEST_F(OpClockTasksTest, AnswerWaitsForDurability) {
  // With the store holding its writes, the task body can run while its batch is not yet durable.
  t_.store()->set_hold(true);
  auto call = std::make_shared<Call<stub::RecordOpClockArg, stub::RecordOpClockResult>>();
  *call->arg.mutable_session_info() = t_.MakeSessionInfo(kSession);
  call->arg.mutable_op_clock()->set_constituent_id(1);
  call->arg.mutable_op_clock()->set_incarnation_id(1);
  call->arg.mutable_op_clock()->set_operation_id(1);
  call->rpc = t_.MakeRpc();
  // Queue() cannot be used here, as it expects an answer after its first run.
  t_.Queue(std::make_shared<Controller::RecordOpClockTask>(t_.executor(), call->rpc.get(), &call->arg,
                                                           [call] { call->answered = true; }));
  t_.RunUntilIdle();
  EXPECT_FALSE(call->answered);
  t_.store()->ReleaseAll();
  // The release alone does not answer the call; the executor has to run again to invoke the done
  // callback.
  t_.RunUntilIdle();
  EXPECT_TRUE(call->answered);
  EXPECT_EQ(Stored(), (std::vector<Clock>{{1, 1, 1}}));
}

}  // namespace
}  // namespace tarvex::zentor::server
