/*
 * Checks the common task base through small lambda-bodied tasks on an in-process test controller:
 * which requests are refused before their body, how completion runs, how deadlines are computed
 * and how ids are handed out. Most tests queue a task, run the executor until idle, and then read
 * the RPC's response, the task's own state and the stored records. Tasks keep plain pointers to
 * the RPC and the session info, so each test holds both in locals that outlive the run. Flags
 * changed by a test are restored when it ends.
 */
#include "zentor/server/tasks/task_interface.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/testing/task_test_controller.h"

namespace tarvex::zentor::server {
namespace {

using testing::LambdaTask;
using testing::TaskTestController;

// The expected detail of the SessionNotFound case spells this number out, so the two must change
// together.
constexpr int64_t kSession = 42;
const char kWrittenKey[] = "Key:written_by_body";

// A body that writes one key, so that a refused task shows no change.
void WriteKey(LambdaTask*, const std::shared_ptr<Controller::DbWrapper>& db) {
  auto value = db->CreateNewDbValue(kWrittenKey);
  value->mutable_key_record()->set_key("written_by_body");
  value->mutable_key_record()->set_version(1);
}

// The cases fill this struct by position, so a new or moved field means editing every row.
struct AdmissionCase {
  // Becomes the gtest name suffix, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
  int64_t master_incarnation_id;   // below 0: not master
  int64_t request_incarnation_id;
  bool session_exists;
  bool timed_out;
  bool session_less;
  const char* master_ip;           // --zentor_master_ip
  ErrorProto::Type error;
  const char* detail;              // empty: not checked
};

class AdmissionTest : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(AdmissionTest, RefusesOrRunsTheBody) {
  const AdmissionCase& c = GetParam();
  // Must come before the flag is set: it restores the old values at scope exit, so one case's
  // master address does not reach the next.
  gflags::FlagSaver saver;
  FLAGS_zentor_master_ip = c.master_ip;
  TaskTestController::Options options;
  options.master_incarnation_id = c.master_incarnation_id;
  TaskTestController t(options);
  if (c.session_exists) t.AddSession(kSession, "the_client");

  stub::SessionInfo info;
  // Filled by hand so that the session id and incarnation can disagree with what the controller
  // holds.
  info.set_session_id(kSession);
  info.set_master_incarnation_id(c.request_incarnation_id);
  // A request sent 20 s ago with a 10 s time-out has timed out.
  auto rpc = t.MakeRpc(10000, c.timed_out ? t.NowUsecs() - 20'000'000 : -1);
  // A counter, not a bool, so that a task completed twice fails the test.
  int answered = 0;
  auto task = std::make_shared<LambdaTask>(t.executor(), rpc.get(), c.session_less ? nullptr : &info,
                                           [&answered] { ++answered; }, WriteKey);
  t.Queue(task);
  t.RunUntilIdle();

  // Refused tasks are completed too; otherwise their clients would wait for an answer.
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(rpc->response().AppError(), c.error);
  const bool should_run = c.error == ErrorProto::kNoError;
  EXPECT_EQ(task->ran(), should_run);
  // Looks at the stored records as well as the task's own flag, so a refused task that still
  // changed the database is caught.
  EXPECT_EQ(t.Lookup(kWrittenKey) != nullptr, should_run);
  if (*c.detail) {
    EXPECT_EQ(rpc->response().ErrorDetail(), c.detail);
  }
  if (!should_run) {
    EXPECT_FALSE(rpc->response().result_with_app_error());
  }
  // The name comes from the session record, which a session-less task does not look up.
  if (should_run && !c.session_less) {
    EXPECT_EQ(task->client_name(), "the_client");
  }
}

// Each refusal differs from the admitted row in what it tests, so the error has one cause. With
// the master at 5, request 4 is stale and request 6 is a critical error, while the fixed-address
// row repeats 5 and 4 and is admitted.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmissionTest,
    ::testing::Values(
        AdmissionCase{"Admitted", 5, 5, true, false, false, "", ErrorProto::kNoError, ""},
        AdmissionCase{"TimedOutBeforeRun", 5, 5, true, true, false, "", ErrorProto::kTimeout, ""},
        AdmissionCase{"TimedOutSessionLess", 5, 5, false, true, true, "", ErrorProto::kTimeout, ""},
        AdmissionCase{"NotMaster", -1, 5, true, false, false, "", ErrorProto::kNotMaster,
                      "This server is not the current Zentor master."},
        AdmissionCase{"OlderIncarnation", 5, 4, true, false, false, "", ErrorProto::kIncarnationIdMismatch,
                      "Received request with stale incarnation id.Received incarnation: 4, Master incarnation: 5."},
        AdmissionCase{"NewerIncarnation", 5, 6, true, false, false, "", ErrorProto::kCriticalError, ""},
        AdmissionCase{"FixedMasterIpSkipsIncarnation", 5, 4, true, false, false, "10.0.0.1", ErrorProto::kNoError,
                      ""},
        AdmissionCase{"SessionNotFound", 5, 5, false, false, false, "", ErrorProto::kClientSessionNotFound,
                      "Session 42 not found/expired at the master."},
        // Session-less tasks check mastership themselves.
        AdmissionCase{"SessionLessOnNonMaster", -1, 0, false, false, true, "", ErrorProto::kNoError, ""}),
    [](const ::testing::TestParamInfo<AdmissionCase>& info) { return std::string(info.param.name); });

TEST(TaskInterfaceTest, TargetViewSizeOneSkipsIncarnationCheck) {
  gflags::FlagSaver saver;
  FLAGS_zentor_new_cluster_target_view_size = 1;
  TaskTestController::Options options;
  options.master_incarnation_id = 5;
  TaskTestController t(options);
  t.AddSession(kSession);
  stub::SessionInfo info = t.MakeSessionInfo(kSession);
  // 0 against the master's 5 would otherwise be refused as stale.
  info.set_master_incarnation_id(0);
  auto rpc = t.MakeRpc();
  auto task = std::make_shared<LambdaTask>(t.executor(), rpc.get(), &info, [] {}, nullptr);
  t.Queue(task);
  t.RunUntilIdle();
  EXPECT_TRUE(task->ran());
  EXPECT_EQ(rpc->response().AppError(), ErrorProto::kNoError);
}

// The controller is not master and has no session, yet the body runs and its write is stored.
TEST(TaskInterfaceTest, InternalTaskRunsWithoutChecks) {
  TaskTestController::Options options;
  options.master_incarnation_id = -1;
  TaskTestController t(options);
  auto task = std::make_shared<LambdaTask>(t.executor(), WriteKey);
  EXPECT_EQ(task->DeadlineUsecs(), -1);
  EXPECT_FALSE(task->HasTimedOut());
  t.Queue(task);
  t.RunUntilIdle();
  EXPECT_TRUE(task->ran());
  EXPECT_NE(t.Lookup(kWrittenKey), nullptr);
}

// 1,000,000 us sent plus 3,000 ms gives 4,000,000 us; a time-out of 0 means no deadline. The tasks
// are never queued, so they can live on the stack.
TEST(TaskInterfaceTest, DeadlineOfRequest) {
  TaskTestController t;
  auto with_timeout = t.MakeRpc(3000, 1'000'000);
  auto without_timeout = t.MakeRpc(0);
  LambdaTask a(t.executor(), with_timeout.get(), nullptr, [] {}, nullptr);
  LambdaTask b(t.executor(), without_timeout.get(), nullptr, [] {}, nullptr);
  EXPECT_EQ(a.DeadlineUsecs(), 4'000'000);
  EXPECT_EQ(b.DeadlineUsecs(), -1);
  EXPECT_FALSE(b.HasTimedOut());
}

TEST(TaskInterfaceTest, DoneCallbacksRunOnceInOrder) {
  TaskTestController t;
  std::vector<std::string> order;
  auto rpc = t.MakeRpc();
  auto task = std::make_shared<LambdaTask>(t.executor(), rpc.get(), nullptr,
                                           [&order] { order.push_back("rpc"); },
                                           [&order](LambdaTask* self, const auto&) {
                                             self->AddDoneCallback([&order] { order.push_back("body 1"); });
                                             self->AddDoneCallback([&order] { order.push_back("body 2"); });
                                           });
  t.Queue(task);
  t.RunUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"rpc", "body 1", "body 2"}));
  // Each callback left the list after running, so a second call finds nothing and the count stays
  // 3.
  task->NotifyTaskDone();
  EXPECT_EQ(order.size(), 3u);

  // Nothing to run.
  LambdaTask internal(t.executor(), nullptr);
  internal.NotifyTaskDone();
}

// The second call in a body must see the first one's increase before the batch is stored: 1, then
// 2. The next task continues from the stored 2 with 3 and 4.
TEST(TaskInterfaceTest, GenerateUniqueIdForSession) {
  TaskTestController t;
  const std::string key = DbUtils::GetDbKeyForSessionIdGenerator();
  std::vector<int64_t> ids;
  auto generate_two = [&ids, &key](LambdaTask* self, const std::shared_ptr<Controller::DbWrapper>& db) {
    ids.push_back(self->GenerateUniqueIdForSession(db.get(), key));
    ids.push_back(self->GenerateUniqueIdForSession(db.get(), key));
  };
  t.Queue(std::make_shared<LambdaTask>(t.executor(), generate_two));
  t.RunUntilIdle();
  // Fatal on failure, because the next line dereferences the record.
  ASSERT_NE(t.Lookup(key), nullptr);
  EXPECT_EQ(t.Lookup(key)->session_id_generator(), 2);
  t.Queue(std::make_shared<LambdaTask>(t.executor(), generate_two));
  t.RunUntilIdle();
  EXPECT_EQ(ids, (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(t.Lookup(key)->session_id_generator(), 4);
}

// The first construction has an RPC but no callback. The second has neither, so that pairing holds
// and the session info without an RPC is what fails.
TEST(TaskInterfaceDeathTest, ConstructionInvariants) {
  TaskTestController t;
  auto rpc = t.MakeRpc();
  stub::SessionInfo info;
  EXPECT_DEATH(LambdaTask(t.executor(), rpc.get(), &info, nullptr, nullptr), "!protorpc_ == !done_cb");
  EXPECT_DEATH(LambdaTask(t.executor(), nullptr, &info, nullptr, nullptr), "protorpc_");
}

}  // namespace
}  // namespace tarvex::zentor::server
