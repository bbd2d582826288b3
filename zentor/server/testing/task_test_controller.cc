/*
 * Builds a controller around a database, a write-ahead log and a fake runner, so that tests can
 * queue tasks and decide when they run. Work is put on the runner and happens only when one of the
 * run methods drives it. The constructor recovers the database before handing it to the
 * controller, and from then on each finished batch passes through AfterBatch. With the in-memory
 * store, running means draining the ready closures; with a file log it also means waiting for the
 * disk.
 */
#include "zentor/server/testing/task_test_controller.h"

#include <glog/logging.h>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "open_util/storage/WAL_filesystem.h"
#include "open_util/storage/write_ahead_log.h"
#include "zentor/server/db/db.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db/testing/db_test_util.h"
#include "zentor/server/tasks/task_executor.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server::testing {

TaskTestController::TaskTestController() : TaskTestController(Options()) {}

TaskTestController::TaskTestController(Options options)
    : options_(std::move(options)),
      runner_(std::make_shared<misc::testing::FakeRunner>()) {
  if (!options_.after_batch_check) options_.after_batch_check = [](const Db& db) { return CheckDbInvariants(db); };
  storage::WriteAheadLog::RecordStore::Ptr record_store;
  if (options_.file_log_dir.empty()) {
    store_ = std::make_shared<MemoryRecordStore>();
    record_store = store_;
  } else {
    record_store = std::make_shared<storage::WALFilesystem>(options_.file_log_dir, storage::WALFilesystem::Params());
  }
  wal_ = std::make_shared<storage::WriteAheadLog>(std::move(record_store), storage::WriteAheadLog::Params());

  Controller::CoreParams params;
  params.serial_runner = runner_;
  // The clocks hold a plain pointer, which is enough because runner_ is declared before
  // controller_ and so outlives it. All three read the same fake time, so they never drift apart.
  misc::testing::FakeRunner* runner = runner_.get();
  params.monotonic_now_usecs = [runner] { return runner->now_usecs(); };
  params.wall_now_usecs = [runner] { return runner->now_usecs(); };
  params.rpc_now_usecs = [runner] { return runner->now_usecs(); };
  params.wal = wal_;
  params.is_in_memory = options_.in_memory;
  controller_ = std::make_unique<Controller>(std::move(params));

  bool recovered = false;
  // The callback refers to a local variable, so it has to run before the constructor returns; the
  // run and the CHECK below ensure that.
  db_ = std::make_shared<Db>(nullptr, runner_, wal_, [&recovered](std::vector<SessionRecord>) { recovered = true; });
  RunUntil([&recovered] { return recovered; });
  CHECK(recovered) << "the test database did not recover";
  // Set only after recovery, so no task can see a database that is still being read from its log.
  ControllerTestPeer::SetDb(controller_.get(), db_);
  ControllerTestPeer::SetMasterIncarnationId(controller_.get(), options_.master_incarnation_id);
  executor()->set_batch_done_observer([this] { AfterBatch(); });
}

TaskTestController::~TaskTestController() {
  // Held batches are dropped unanswered with the store.
  controller_.reset();
  db_.reset();
  wal_.reset();
}

Controller::TaskExecutor* TaskTestController::executor() const { return controller_->task_executor().get(); }

void TaskTestController::AfterBatch() {
  // Counted before the check, so a failure in the first batch is reported as batch 1 and the
  // test's own hook already sees the new count.
  ++batches_done_;
  const std::string failure = options_.after_batch_check(*db_);
  if (!failure.empty()) ADD_FAILURE() << "after batch " << batches_done_ << ": " << failure;
  if (on_batch_done_) on_batch_done_();
}

void TaskTestController::Queue(std::shared_ptr<Controller::TaskInterface> task) {
  executor()->QueueTask(std::move(task));
}

void TaskTestController::RunUntilIdle() {
  if (options_.file_log_dir.empty()) {
    // Running a closure may queue more, so this repeats until a pass runs nothing. A batch whose
    // write the store holds stays outstanding.
    while (runner_->RunReady() > 0) {
    }
    return;
  }
  RunUntil([this] { return !executor()->batch_outstanding(); });
}

void TaskTestController::RunUntil(const std::function<bool()>& done) {
  // The condition is not looked at in memory mode: when the runner is drained, nothing more can
  // happen by itself. Callers that need the condition check it afterwards.
  if (options_.file_log_dir.empty()) {
    while (runner_->RunReady() > 0) {
    }
    return;
  }
  CHECK(runner_->RunUntil(done, [&done] { return !done(); })) << "the file log did not answer in time";
  // Meeting the condition may leave closures ready, so they are run too, as in memory mode.
  while (runner_->RunReady() > 0) {
  }
}

void TaskTestController::Advance(int64_t usecs) { runner_->Advance(usecs); }

void TaskTestController::Put(const std::string& key, std::shared_ptr<const DbValue> value) {
  Db::Updates updates;
  Db::Deletes deletes;
  if (value) {
    updates.emplace(key, std::move(value));
  } else {
    deletes.insert(key);
  }
  bool done = false;
  // The update runs on the runner, like the controller's own work. It refers to locals of this
  // call, which stay alive because RunUntil drains the runner and the CHECK aborts if the write
  // has not completed.
  runner_->Add([this, &updates, &deletes, &done] { db_->Update(updates, deletes, [&done] { done = true; }); });
  RunUntil([&done] { return done; });
  CHECK(done) << "Put of " << key << " is not durable (is the store holding?)";
}

// Also goes through the runner, so whatever else is ready runs during this call, although the
// method is const.
std::shared_ptr<const DbValue> TaskTestController::Lookup(const std::string& key) const {
  std::shared_ptr<const DbValue> value;
  runner_->Add([this, &key, &value] { value = db_->Lookup(key); });
  while (runner_->RunReady() > 0) {
  }
  return value;
}

void TaskTestController::AddSession(int64_t session_id, const std::string& client_name) {
  auto value = std::make_shared<DbValue>();
  SessionRecord* record = value->mutable_session_record();
  record->set_session_id(session_id);
  // The fake clock counts microseconds and the record milliseconds: at 5000000 with a time-out of
  // 20000 the session expires at 25000.
  record->set_expiration_time_msec(NowUsecs() / 1000 + FLAGS_zentor_session_timeout_ms);
  record->set_highest_notification_id(0);
  record->set_client_name(client_name);
  Put(DbUtils::GetDbKeyForSessionRecord(session_id), std::move(value));
}

stub::SessionInfo TaskTestController::MakeSessionInfo(int64_t session_id) const {
  stub::SessionInfo info;
  info.set_session_id(session_id);
  // Read from the controller and not from the options, so the request matches the incarnation the
  // controller has now.
  info.set_master_incarnation_id(controller_->master_incarnation_id());
  return info;
}

net::ProtoRpc::Ptr TaskTestController::MakeRpc(int32_t timeout_msecs, int64_t sent_usecs) const {
  net::ProtoRpc::Ptr rpc = net::ProtoRpc::CreatePtr(/*is_server=*/false);
  auto* header = rpc->mutable_request()->mutable_header();
  // Any negative value means now, while 0 is taken as a real send time.
  header->set_client_send_time_usecs(sent_usecs >= 0 ? sent_usecs : NowUsecs());
  if (timeout_msecs > 0) rpc->mutable_request()->SetTimeoutMsecs(timeout_msecs);
  return rpc;
}

// ---------------------------------------------------------------- LambdaTask

LambdaTask::LambdaTask(Controller::TaskExecutor* executor, Body body)
    : Controller::TaskInterface(executor, nullptr, nullptr, nullptr), body_(std::move(body)) {}

// Without session info the session check is skipped, which is what makes the task session-less.
LambdaTask::LambdaTask(Controller::TaskExecutor* executor, net::ProtoRpc* protorpc,
                       const stub::SessionInfo* session_info, std::function<void()> done_cb, Body body)
    : Controller::TaskInterface(executor, protorpc, session_info, std::move(done_cb),
                                /*skip_session_check=*/session_info == nullptr),
      body_(std::move(body)) {}

LambdaTask::~LambdaTask() = default;

bool LambdaTask::MaybeSendRetry() { return send_retry_; }

void LambdaTask::RunImpl(std::shared_ptr<Controller::DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer>) {
  // Set before the body runs, so a task with an empty body also counts as run.
  ran_ = true;
  if (body_) body_(this, db_wrapper);
}

}  // namespace tarvex::zentor::server::testing
