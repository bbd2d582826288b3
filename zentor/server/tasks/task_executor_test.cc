/*
 * Drives the executor step by step through TaskTestController, with LambdaTask bodies standing for
 * requests. RunUntilIdle lets the runner work off what is posted, and a store on hold freezes a
 * batch between running its tasks and becoming durable, so a test can look at the state in between
 * or queue tasks behind it. Time passes in the timing tests by setting the runner's clock. Tests
 * that change flags use a FlagSaver to restore them.
 */
#include "zentor/server/tasks/task_executor.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "open_util/misc/var_exporter.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::LambdaTask;
using testing::TaskTestController;

// A body that writes "Key:<name>" with `bytes` bytes of value.
LambdaTask::Body Writer(const std::string& name, size_t bytes = 8) {
  // The name and size are captured by value because the body runs later, inside a batch.
  return [name, bytes](LambdaTask*, const std::shared_ptr<Controller::DbWrapper>& db) {
    auto value = db->CreateNewDbValue("Key:" + name);
    value->mutable_key_record()->set_key(name);
    value->mutable_key_record()->set_version(1);
    value->mutable_key_record()->set_value(std::string(bytes, 'v'));
  };
}

// The executor's exported variables, by name without the prefix.
std::map<std::string, std::string> Exported() {
  std::map<std::string, std::string> out;
  // The callback fills a local by reference that is returned right afterwards, so this relies on
  // it having run before the call returns.
  misc::VarExporter::GetExportedVariables(
      [&out](const std::shared_ptr<misc::VarExporterProto>& vars) {
        for (const auto& [name, value] : vars->key_value_pair_map()) out[name] = misc::ValueToString(value);
      },
      nullptr, "task_executor");
  return out;
}

// Three tasks share one batch and one held write. None may be answered until that write is
// released, and then they are answered in queue order.
TEST(TaskExecutorTest, NoAnswerBeforeTheBatchIsDurable) {
  TaskTestController t;
  t.store()->set_hold(true);
  std::vector<int> answered;
  // Tasks get raw RPC pointers, so this vector keeps the RPCs alive until the answers are in.
  std::vector<net::ProtoRpc::Ptr> rpcs;
  for (int i = 0; i < 3; ++i) {
    rpcs.push_back(t.MakeRpc());
    t.Queue(std::make_shared<LambdaTask>(t.executor(), rpcs.back().get(), nullptr,
                                         [&answered, i] { answered.push_back(i); }, Writer("k" + std::to_string(i))));
  }
  t.RunUntilIdle();
  // Applied in memory, not yet durable: nobody is answered, the lock is held.
  EXPECT_NE(t.Lookup("Key:k2"), nullptr);
  EXPECT_TRUE(answered.empty());
  EXPECT_TRUE(t.executor()->batch_outstanding());

  // A task queued meanwhile waits for the next batch.
  auto late_rpc = t.MakeRpc();
  bool late_answered = false;
  auto late = std::make_shared<LambdaTask>(t.executor(), late_rpc.get(), nullptr,
                                           [&late_answered] { late_answered = true; }, Writer("late"));
  t.Queue(late);
  t.RunUntilIdle();
  // The first batch is still outstanding, so the late task is queued but no op is started for it.
  EXPECT_FALSE(late->ran());
  EXPECT_EQ(t.executor()->pending_task_count(), 1u);

  // One release is enough for all three answers, as the batch is flushed as one update. The hold
  // stays on, so the late task's own write gets stuck next.
  ASSERT_TRUE(t.store()->Release());
  t.RunUntilIdle();
  EXPECT_EQ(answered, (std::vector<int>{0, 1, 2}));
  // The late task's batch started on its own and now waits for its write.
  EXPECT_TRUE(late->ran());
  EXPECT_FALSE(late_answered);
  // The hold is lifted before the release, so that no later write is caught again.
  t.store()->set_hold(false);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  EXPECT_TRUE(late_answered);
  // One batch took the first three tasks and one the late task.
  EXPECT_EQ(t.batches_done(), 2);
  EXPECT_FALSE(t.executor()->batch_outstanding());
}

// Over the file log: answered once the synced write is back; a controller
// started again over the same files recovers what was answered.
TEST(TaskExecutorTest, FileLogAnswersAfterTheWriteAndReplays) {
  // Declared outside the inner scope so that the files outlive the first controller and the second
  // can read them.
  tarvex::testing::ScopedTempDir dir;
  TaskTestController::Options options;
  options.file_log_dir = dir.path();
  {
    // The scope ends the first controller before another opens the same directory.
    TaskTestController t(options);
    std::vector<net::ProtoRpc::Ptr> rpcs;
    int answered = 0;
    for (int i = 0; i < 3; ++i) {
      rpcs.push_back(t.MakeRpc());
      t.Queue(std::make_shared<LambdaTask>(t.executor(), rpcs.back().get(), nullptr, [&answered] { ++answered; },
                                           Writer("k" + std::to_string(i))));
    }
    t.RunUntilIdle();
    EXPECT_EQ(answered, 3);
  }
  TaskTestController again(options);
  for (int i = 0; i < 3; ++i) {
    auto value = again.Lookup("Key:k" + std::to_string(i));
    ASSERT_NE(value, nullptr) << i;
    // Writer's default value is 8 bytes of 'v'.
    EXPECT_EQ(value->key_record().value(), std::string(8, 'v'));
  }
}

// The body only looks up a key that was not written, yet its answer still has to wait for the
// store: a batch goes through the flush even without changes.
TEST(TaskExecutorTest, ReadOnlyBatchWaitsForItsQuorumWrite) {
  TaskTestController t;
  t.store()->set_hold(true);
  bool answered = false;
  auto rpc = t.MakeRpc();
  t.Queue(std::make_shared<LambdaTask>(
      t.executor(), rpc.get(), nullptr, [&answered] { answered = true; },
      [](LambdaTask*, const std::shared_ptr<Controller::DbWrapper>& db) { db->LookupDbValue("Key:absent"); }));
  t.RunUntilIdle();
  EXPECT_FALSE(answered);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  EXPECT_TRUE(answered);
}

// One row of flag settings and load, with the batches and the first verdict expected from them.
struct StopCase {
  const char* name;
  int64_t batch_cnt;
  int64_t mutation_limit;
  int num_tasks;
  size_t value_bytes;
  // Per batch, the number of tasks it took.
  std::vector<int> batches;
  bool backlogged_after_first;
  // The default lies above the mutation limits of the other rows, so it decides only where a row
  // sets it lower.
  int64_t payload_limit = 26214400;
};

class StopRuleTest : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopRuleTest, BatchesAsTheRulesSay) {
  const StopCase& c = GetParam();
  // Restores the flags changed below when the test ends, so that one case does not leak into the
  // next.
  gflags::FlagSaver saver;
  FLAGS_zentor_task_executor_task_batch_cnt = c.batch_cnt;
  FLAGS_zentor_task_executor_mutation_size_limit_bytes = c.mutation_limit;
  FLAGS_zentor_paxos_protorpc_payload_limit_bytes = c.payload_limit;
  TaskTestController t;
  std::vector<int> batch_of_task;
  std::vector<bool> backlogged;
  // Adds one entry per finished batch, so the vector's size doubles as the index of the batch now
  // running.
  t.OnBatchDone([&] { backlogged.push_back(t.executor()->backlogged()); });
  for (int i = 0; i < c.num_tasks; ++i) {
    t.Queue(std::make_shared<LambdaTask>(t.executor(), [&, i](LambdaTask* self, const auto& db) {
      // Records the batch this task runs in: 0 while no batch has finished, 1 after the first, and
      // so on.
      batch_of_task.push_back(static_cast<int>(backlogged.size()));
      Writer("k" + std::to_string(i), c.value_bytes)(self, db);
    }));
  }
  t.RunUntilIdle();
  std::vector<int> batches;
  // Turns batch indexes into batch sizes: {0, 0, 1} becomes {2, 1}.
  for (int b : batch_of_task) {
    if (b >= static_cast<int>(batches.size())) batches.resize(b + 1, 0);
    ++batches[b];
  }
  EXPECT_EQ(batches, c.batches);
  // Guards the front() below, which is undefined on an empty vector.
  ASSERT_FALSE(backlogged.empty());
  // Only the first batch's verdict is compared; later batches start with shorter queues and may
  // judge differently.
  EXPECT_EQ(backlogged.front(), c.backlogged_after_first);
}

// The verdicts follow from the integer division by 3. OneTaskPerBatch leaves 2 of 3 tasks, more
// than 3 / 3 = 1, and is backlogged. In MutationSize each 200-byte value alone passes the 100-byte
// limit, so every task fills a batch, but the three still waiting are not counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, StopRuleTest,
    ::testing::Values(
        // One batch takes everything by default.
        StopCase{"NoLimit", -1, 5242880, 5, 8, {5}, false},
        StopCase{"OneTaskPerBatch", 1, 5242880, 3, 8, {1, 1, 1}, true},
        // 9 queued at the batch's start: 3 left over is fine, 4 is backlogged.
        StopCase{"ThreeOfNineLeft", 6, 5242880, 9, 8, {6, 3}, false},
        StopCase{"FourOfNineLeft", 5, 5242880, 9, 8, {5, 4}, true},
        // The size rule leaves 0 over, whatever waits.
        StopCase{"MutationSize", -1, 100, 4, 200, {1, 1, 1, 1}, false},
        // A size limit above the Paxos payload limit stops at the latter.
        StopCase{"PayloadLimit", -1, 1 << 30, 3, 200, {1, 1, 1}, false, 100}),
    [](const ::testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

TEST(TaskExecutorTest, SlowBatchIsBacklogged) {
  // An elapsed time of exactly the limit (400 ms) is not backlogged.
  for (const int64_t body_msecs : {400, 401}) {
    TaskTestController t;
    t.Queue(std::make_shared<LambdaTask>(t.executor(), [&t, body_msecs](LambdaTask*, const auto&) {
      // Moves the clock from inside the task, so the batch measures exactly this many
      // milliseconds: 400 > 400 is false, 401 > 400 is true.
      t.runner()->set_now_usecs(t.NowUsecs() + body_msecs * 1000);
    }));
    t.RunUntilIdle();
    EXPECT_EQ(t.executor()->backlogged(), body_msecs > 400) << body_msecs;
  }
}

// An RPC deadline ends a batch early, while a request that has already expired has no say in it.
TEST(TaskExecutorTest, DeadlineStopsTheBatch) {
  gflags::FlagSaver saver;
  FLAGS_zentor_time_reserved_for_db_flush_usecs = 1'000'000;
  TaskTestController t;
  // The held first batch lets the four tasks below pile up, so that the next batch finds them
  // together.
  t.store()->set_hold(true);
  t.Queue(std::make_shared<LambdaTask>(t.executor(), Writer("first")));
  t.RunUntilIdle();

  std::vector<net::ProtoRpc::Ptr> rpcs;
  std::vector<int> ran;
  // Task 0 carries a request already timed out: it does not bound the batch.
  rpcs.push_back(t.MakeRpc(1000, t.NowUsecs() - 5'000'000));
  // Task 1's request ends in 1.5 s: with 1 s reserved the batch stops once
  // 0.5 s have passed, which task 1's body makes happen.
  rpcs.push_back(t.MakeRpc(1500));
  rpcs.push_back(t.MakeRpc());
  rpcs.push_back(t.MakeRpc());
  for (int i = 0; i < 4; ++i) {
    t.Queue(std::make_shared<LambdaTask>(t.executor(), rpcs[i].get(), nullptr, [] {},
                                         [&t, &ran, i](LambdaTask*, const auto&) {
                                           ran.push_back(i);
                                           // The jump of 0.6 s passes the stopping point at 0.5 s,
                                           // so the batch ends after this task.
                                           if (i == 1) t.runner()->set_now_usecs(t.NowUsecs() + 600'000);
                                         }));
  }
  std::vector<size_t> left;
  // Entry 0 belongs to the held batch and entry 1 to the one under test.
  t.OnBatchDone([&] { left.push_back(t.executor()->pending_task_count()); });
  t.store()->set_hold(false);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  // Task 0 is answered kTimeout without running; the first batch after the
  // held one ends after task 1.
  EXPECT_EQ(rpcs[0]->response().AppError(), ErrorProto::kTimeout);
  // Run returns before the body for the expired request, so 0 is missing; 2 and 3 run in a later
  // batch.
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
  ASSERT_GE(left.size(), 2u);
  // Tasks 2 and 3 were still queued when that batch ended.
  EXPECT_EQ(left[1], 2u);
}

// With send_retry set the task is completed inside QueueTask: its callback fires, but it starts no
// batch and enters no count.
TEST(TaskExecutorTest, RetryAnsweredAtQueueingNeverRuns) {
  TaskTestController t;
  bool answered = false;
  auto rpc = t.MakeRpc();
  auto task = std::make_shared<LambdaTask>(t.executor(), rpc.get(), nullptr, [&answered] { answered = true; },
                                           Writer("never"));
  task->set_send_retry(true);
  t.Queue(task);
  t.RunUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_FALSE(task->ran());
  EXPECT_EQ(t.batches_done(), 0);
  EXPECT_EQ(Exported().count("task_executor/pending task: LambdaTask"), 0u);
}

TEST(TaskExecutorTest, ExportsCountsPerClass) {
  TaskTestController t;
  t.store()->set_hold(true);
  // This task stays in the running count while its write is held, although its body has returned.
  t.Queue(std::make_shared<LambdaTask>(t.executor(), Writer("a")));
  t.RunUntilIdle();
  t.Queue(std::make_shared<LambdaTask>(t.executor(), Writer("b")));
  t.Queue(std::make_shared<LambdaTask>(t.executor(), Writer("c")));
  t.RunUntilIdle();
  std::map<std::string, std::string> vars = Exported();
  EXPECT_EQ(vars["task_executor/running task: LambdaTask"], "1");
  EXPECT_EQ(vars["task_executor/pending task: LambdaTask"], "2");
  EXPECT_EQ(vars["task_executor/pending_task_queue_size"], "2");
  t.store()->set_hold(false);
  t.store()->ReleaseAll();
  t.RunUntilIdle();
  // Read afresh, because operator[] on the old map adds missing keys. The per-class entries vanish
  // at zero, while the queue size is exported even then.
  vars = Exported();
  EXPECT_EQ(vars.count("task_executor/running task: LambdaTask"), 0u);
  EXPECT_EQ(vars.count("task_executor/pending task: LambdaTask"), 0u);
  EXPECT_EQ(vars["task_executor/pending_task_queue_size"], "0");
  EXPECT_GT(std::stoll(vars["task_executor/max_db_mutation_size_bytes"]), 0);
}

TEST(TaskExecutorTest, QueueFromAnotherThread) {
  TaskTestController t;
  auto task = std::make_shared<LambdaTask>(t.executor(), Writer("remote"));
  std::thread other([&t, task] { t.Queue(task); });
  other.join();
  // The other thread only posted the task; nothing happens until this thread works the runner.
  EXPECT_FALSE(task->ran());
  t.RunUntilIdle();
  EXPECT_TRUE(task->ran());
}

TEST(TaskExecutorTest, QueuedTasksDroppedUnansweredOnDestruction) {
  // Declared outside the scope so that it can be checked after the controller is gone.
  bool answered = false;
  {
    TaskTestController t;
    t.store()->set_hold(true);
    auto rpc = t.MakeRpc();
    t.Queue(std::make_shared<LambdaTask>(t.executor(), rpc.get(), nullptr, [&answered] { answered = true; },
                                         Writer("x")));
    // The task has run by now and its batch waits for the held write, so the controller goes away
    // with a batch unfinished and must not call the done callback.
    t.RunUntilIdle();
  }
  EXPECT_FALSE(answered);
}

}  // namespace
}  // namespace tarvex::zentor::server
