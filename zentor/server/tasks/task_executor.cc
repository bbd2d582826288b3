/*
 * Runs queued request tasks in batches on the controller's serial runner. QueueTask brings a task
 * onto that runner and appends it to pending_tasks_, and execute_task_op_outstanding_ keeps a
 * second batch from starting while one is under way. The batch op waits for the global lock, runs
 * tasks against one shared DbWrapper until a stop rule fires, then flushes. Completion callbacks
 * gather in finish_cbs_ along the way and are left for Finish, which a batch that ran tasks
 * reaches only through the flush callback. Callbacks that could outlive the executor or the op are
 * wrapped, so that muting disarms them.
 */
#include "zentor/server/tasks/task_executor.h"

#include <cxxabi.h>
#include <gflags/gflags.h>
#include <glog/logging.h>

#include <algorithm>
#include <cstdlib>
#include <typeinfo>
#include <utility>

#include "open_util/base/walltime.h"
#include "zentor/base/async_locker.h"
#include "zentor/server/paxos/base/config.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/tasks/task_interface.h"
#include "zentor/base/round_trace.h"

DEFINE_int64(zentor_task_executor_task_batch_cnt, -1,
             "Maximum number of tasks executed in one batch. A value of 0 or less sets no limit.");
DEFINE_int64(zentor_task_executor_mutation_size_limit_bytes, 5242880,
             "A batch stops taking tasks once its mutation size reaches this many bytes. Must stay below the "
             "RPC size limit (zentor_paxos_protorpc_payload_limit_bytes) so that the Paxos payload stays small.");
DEFINE_int64(zentor_time_reserved_for_db_flush_usecs, 1000000,
             "A batch stops taking tasks this long before the earliest RPC deadline of its tasks.");
DEFINE_bool(zentor_server_enabled_backlog_checks, true, "Whether a batch may mark the server backlogged.");
DEFINE_int64(zentor_server_backlog_op_time_limit_ms, 400, "A batch that takes longer marks the server backlogged.");
DEFINE_int64(zentor_session_id_generator_initial_value, 0,
             "Accepted for compatibility; a new session-id generator starts at 0.");

namespace tarvex::zentor::server {

namespace {

// __cxa_demangle returns a malloc'ed buffer, so the name is copied and the buffer freed; free
// accepts the null of a failed call. On failure the mangled name is returned instead.
std::string Demangle(const char* mangled) {
  int status = 0;
  char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string result = (status == 0 && name) ? name : mangled;
  free(name);
  return result;
}

// typeid on the reference yields the dynamic type, so tasks are counted per concrete class and not
// under TaskInterface.
std::type_index TaskType(const Controller::TaskInterface& task) { return std::type_index(typeid(task)); }

}  // namespace

std::string Controller::TaskExecutor::TaskClassName(const std::type_index& type) {
  std::string name = Demangle(type.name());
  // Keeps what follows the last "::", so "a::B::C" gives "C"; a name without "::" is returned
  // whole.
  const size_t pos = name.rfind("::");
  return pos == std::string::npos ? name : name.substr(pos + 2);
}

// The initializer tests owner before reading its component, so that a null owner reaches the CHECK
// below instead of being dereferenced.
Controller::TaskExecutor::TaskExecutor(Controller* owner)
    : owner_(owner), cr_(owner ? owner->encapsulated_component_ : nullptr), lock_("") {
  CHECK(owner_);
  CHECK(owner_->global_lock_);
  CHECK(cr_);
  auto context = std::make_shared<misc::BaseOp::Context>();
  context->closure_runner = cr_;
  // Ties the batches to active_op_set_, through which the destructor destroys one that is still
  // running.
  context->active_op_mutator = active_op_set_.FetchMutator();
  context->mem_tracer_component = "TaskExecutor";
  context->clock = owner_->wall_now_usecs_;
  context_ = std::move(context);

  misc::VarExporter::FillCallback fill = [this](const misc::VarExporter::Ptr& exporter) {
    ExportHandler(exporter);
  };
  // The exporter may call from its own thread; the wrapping lets the destructor mute this handler
  // before the members it reads go away.
  muter_.Wrap(&fill);
  var_exporter_registration_id_ = misc::VarExporter::Register("task_executor", std::move(fill));
  CHECK_GE(var_exporter_registration_id_, 0);
}

// Muting comes first, so that neither the destroyed batch nor the exporter can call back into an
// executor that is being torn down.
Controller::TaskExecutor::~TaskExecutor() {
  muter_.MuteCallbacks();
  active_op_set_.DestroyOps();
  CHECK_GE(var_exporter_registration_id_, 0);
  misc::VarExporter::Unregister(var_exporter_registration_id_);
  // Dropped unanswered, outside the lock.
  std::deque<std::shared_ptr<TaskInterface>> dropped;
  {
    thread::ScopedSpinLocker sl(&lock_);
    dropped.swap(pending_tasks_);
  }
}

// A call from another thread only posts the task, so its place in the queue is fixed when the
// posted closure runs, not when the caller called. From there on the code is on the serial runner
// and can read the executor's state without a lock.
void Controller::TaskExecutor::QueueTask(std::shared_ptr<TaskInterface> task) {
  CHECK(task);
  if (!cr_->IsWorkerThread()) {
    RoundTrace::Mark("task_post");
    // The closure moves its task out when it runs, so it is good for one call; a second would fail
    // the CHECK above.
    std::function<void()> requeue = [this, task = std::move(task)]() mutable { QueueTask(std::move(task)); };
    muter_.Wrap(&requeue);
    cr_->Add(std::move(requeue));
    return;
  }
  // This comes before any counting or queueing, so a task answered here leaves no trace in the
  // exported counts and starts no batch.
  if (task->MaybeSendRetry()) {
    task->NotifyTaskDone();
    return;
  }
  RoundTrace::Mark("task_queued");
  {
    thread::ScopedSpinLocker sl(&lock_);
    // The type must be read before the next line moves the task away.
    ++queued_task_counts_[TaskType(*task)];
    pending_tasks_.push_back(std::move(task));
  }
  // With a batch outstanding nothing is started here; ExecuteTaskOpDoneCb finds the task in the
  // queue when that batch ends.
  if (!execute_task_op_outstanding_) ScheduleNextExecuteTaskOp();
}

void Controller::TaskExecutor::ScheduleNextExecuteTaskOp() {
  // Set before Start, which may run the op inline.
  execute_task_op_outstanding_ = true;
  std::function<void()> done = [this] { ExecuteTaskOpDoneCb(); };
  muter_.Wrap(&done);
  // The batch's end is posted to the runner instead of handled inside the op's own completion, so
  // the next batch starts from a fresh closure. The outer lambda holds the runner itself and does
  // not touch the executor; the inner one is muted with it.
  std::function<void()> posted = [cr = cr_, done = std::move(done)] { cr->Add(done); };
  auto op = std::make_shared<ExecuteTaskOp>(context_, this);
  op->Start(std::move(posted), /*execute_inline_if_possible=*/true);
}

void Controller::TaskExecutor::ExecuteTaskOpDoneCb() {
  RoundTrace::Mark("batch_done");
  execute_task_op_outstanding_ = false;
  // Runs before the next batch is scheduled, so the observer sees this batch's backlogged()
  // verdict and the tasks it left behind.
  if (batch_done_observer_) batch_done_observer_();
  if (!pending_tasks_.empty()) ScheduleNextExecuteTaskOp();
}

// The maximum is atomic and needs no lock; the queue and both count maps do. It reads -1 until the
// first batch has run tasks.
void Controller::TaskExecutor::ExportHandler(const std::shared_ptr<misc::VarExporter>& exporter) {
  exporter->Export("max_db_mutation_size_bytes", static_cast<long>(max_db_mutation_size_bytes_.load()));
  thread::ScopedSpinLocker sl(&lock_);
  exporter->Export("pending_task_queue_size", static_cast<unsigned long>(pending_tasks_.size()));
  for (const auto& [type, count] : queued_task_counts_) {
    // A class stays in the map after its count falls back to zero, so zeros are filtered out here.
    if (count > 0) exporter->Export("pending task: " + TaskClassName(type), static_cast<int>(count));
  }
  for (const auto& [type, count] : running_task_counts_) {
    if (count > 0) exporter->Export("running task: " + TaskClassName(type), static_cast<int>(count));
  }
}

// ---------------------------------------------------------------- the batch

Controller::TaskExecutor::ExecuteTaskOp::ExecuteTaskOp(misc::BaseOp::Context::PtrConst context,
                                                       TaskExecutor* owner)
    : misc::BaseOp(std::move(context)), owner_(owner) {
  // The batch reads the executor's queue and flags without a lock in places, which holds only if
  // its runner is the controller's own serial runner.
  CHECK(owner_->owner_);
  CHECK(runner_.get() == owner_->cr_.get());
  CHECK(runner_.get() == owner_->owner_->encapsulated_component_.get());
  db_wrapper_ = std::make_shared<DbWrapper>(owner_->owner_, runner_);
}

Controller::TaskExecutor::ExecuteTaskOp::~ExecuteTaskOp() {
  muter_.MuteCallbacks();
  // A finished batch must have no unflushed changes. One destroyed midway may still have some, so
  // it is exempt.
  if (finished_) CHECK(!db_wrapper_->IsDirty());
}

void Controller::TaskExecutor::ExecuteTaskOp::Trace(int level, const std::string& text) {
  // The text goes in as an argument, not as the format, so a percent sign in it is harmless.
  if (mem_tracer_) mem_tracer_->PrintfHelper(false, level, "%s", text.c_str());
}

void Controller::TaskExecutor::ExecuteTaskOp::StartImpl() {
  RoundTrace::Mark("batch_start");
  Callback granted = Wrap([this] { GlobalLockAcquiredCb(); });
  const std::shared_ptr<thread::ClosureRunner> runner = runner_;
  // The grant is posted, not run in place. GlobalLockAcquiredCb therefore starts after this method
  // has returned, and the lock release registered below stands in finish_cbs_ ahead of the tasks'
  // completions.
  owner_->owner_->global_lock_->ExclusiveAcquire([runner, granted] { runner->Add(granted); });
  const std::shared_ptr<AsyncLocker> lock = owner_->owner_->global_lock_;
  finish_cbs_.push_back([lock] { lock->ExclusiveRelease(); });
}

void Controller::TaskExecutor::ExecuteTaskOp::GlobalLockAcquiredCb() {
  Trace(0, "GlobalLockAcquiredCb");
  RoundTrace::Mark("batch_locked");
  TaskExecutor* const executor = owner_;
  // The loop below takes the front task without checking, so an empty queue must leave here.
  // Nothing has touched the database view, so no flush is needed.
  if (executor->pending_tasks_.empty()) {
    Trace(0, "Pending queue is empty. Nothing to do.");
    Finish();
    return;
  }
  // Measured once the lock is granted, so tasks that arrived during the wait count towards the
  // backlog baseline.
  const int64_t start_queue_length = static_cast<int64_t>(executor->pending_tasks_.size());
  const int64_t start_usecs = executor->owner_->WallNowUsecs();
  int64_t left_over = 0;
  int64_t mutation_size = 0;
  char buf[256];
  // The stop rules are tested after a task has run, so a batch that gets here executes at least
  // one task however tight the limits are.
  for (;;) {
    std::shared_ptr<TaskInterface> next_task;
    {
      thread::ScopedSpinLocker sl(&executor->lock_);
      next_task = std::move(executor->pending_tasks_.front());
      executor->pending_tasks_.pop_front();
    }
    CHECK(next_task);
    snprintf(buf, sizeof(buf), "Running a task. Tasks executed in this batch so far: %ld",
             static_cast<long>(num_tasks_executed_));
    VLOG(1) << buf;
    Trace(1, buf);
    const std::type_index type = TaskType(*next_task);
    {
      thread::ScopedSpinLocker sl(&executor->lock_);
      --executor->queued_task_counts_[type];
      ++executor->running_task_counts_[type];
    }
    ProcessTask(next_task);
    // Holding the task here keeps it alive until it is answered. It counts as running until then,
    // which includes the wait for the flush. The spin lock is dropped before NotifyTaskDone, since
    // a done callback may queue a task and take that lock itself.
    finish_cbs_.push_back([executor, type, task = next_task] {
      {
        thread::ScopedSpinLocker sl(&executor->lock_);
        --executor->running_task_counts_[type];
      }
      task->NotifyTaskDone();
    });

    mutation_size = db_wrapper_->ApproxMutationSizeBytes();
    const int64_t queue_length = static_cast<int64_t>(executor->pending_tasks_.size());
    if (FLAGS_zentor_task_executor_task_batch_cnt > 0 &&
        num_tasks_executed_ >= FLAGS_zentor_task_executor_task_batch_cnt) {
      snprintf(buf, sizeof(buf), "Stop processing as task batch count reached. TaskBatch Count: %ld",
               static_cast<long>(FLAGS_zentor_task_executor_task_batch_cnt));
      Trace(0, buf);
      left_over = queue_length;
      break;
    }
    // A value below 1 means that no task so far has set a deadline. With a deadline 1.5 s away and
    // 1 s reserved, the batch stops once 0.5 s have passed.
    if (op_deadline_usecs_ > 0 &&
        executor->owner_->WallNowUsecs() >= op_deadline_usecs_ - FLAGS_zentor_time_reserved_for_db_flush_usecs) {
      Trace(0, "Stop processing as deadline reached.");
      left_over = queue_length;
      break;
    }
    // The batch is written as one Paxos value: a limit set above the
    // payload limit is taken as the payload limit.
    const int64_t size_limit = std::min(FLAGS_zentor_task_executor_mutation_size_limit_bytes,
                                        FLAGS_zentor_paxos_protorpc_payload_limit_bytes);
    // The size is known only after a task has written, so the batch can exceed the limit by what
    // its last task added.
    if (mutation_size >= size_limit) {
      snprintf(buf, sizeof(buf), "Stop processing as mutation size %ld is greater than the limit %ld.",
               static_cast<long>(mutation_size), static_cast<long>(size_limit));
      Trace(0, buf);
      // Tasks left waiting by the size rule do not count towards the backlog verdict.
      left_over = 0;
      break;
    }
    if (executor->pending_tasks_.empty()) {
      left_over = 0;
      break;
    }
  }

  if (mutation_size > executor->max_db_mutation_size_bytes_.load()) {
    executor->max_db_mutation_size_bytes_.store(mutation_size);
  }
  snprintf(buf, sizeof(buf), "Processed %ld tasks. Flushing changes to DB. Total mutation size: %ld",
           static_cast<long>(num_tasks_executed_), static_cast<long>(mutation_size));
  Trace(0, buf);

  // Each time is cut to whole milliseconds before subtracting: 1999 to 2000 usecs counts as 1 ms.
  // The span covers running the tasks, not the wait for the lock or the flush.
  const int64_t elapsed_ms = executor->owner_->WallNowUsecs() / 1000 - start_usecs / 1000;
  executor->backlogged_ = false;
  VLOG(1) << "Pending q size at break: " << left_over << ", pending q size at start: " << start_queue_length;
  // The division is integral: of 9 tasks, 3 left over pass and 4 are a backlog; of 2 tasks, a
  // single one left over already is, as 2 / 3 is 0.
  const bool backlogged = FLAGS_zentor_server_enabled_backlog_checks &&
                          (left_over > start_queue_length / 3 || elapsed_ms > FLAGS_zentor_server_backlog_op_time_limit_ms);
  snprintf(buf, sizeof(buf),
           "%s Could not process %ld out of %ld tasks. Time taken: %ld ms, time limit: %ld",
           backlogged ? "Server is backlogged." : "Server is operating normally.", static_cast<long>(left_over),
           static_cast<long>(start_queue_length), static_cast<long>(elapsed_ms),
           static_cast<long>(FLAGS_zentor_server_backlog_op_time_limit_ms));
  if (backlogged) executor->backlogged_ = true;
  Trace(0, buf);
  FlushDbAndFinish();
}

// Runs one task and lowers the batch deadline to the earliest one seen: deadlines of 9, 7 and 8 s
// give 7. Tasks without a deadline, and those timed out by the time Run returns, are passed over;
// an expired one would otherwise stop the batch at once.
void Controller::TaskExecutor::ExecuteTaskOp::ProcessTask(const std::shared_ptr<TaskInterface>& task) {
  ++num_tasks_executed_;
  task->Run(db_wrapper_, mem_tracer_);
  const int64_t deadline = task->DeadlineUsecs();
  if (deadline < 0 || task->HasTimedOut()) return;
  if (op_deadline_usecs_ < 1 || op_deadline_usecs_ > deadline) op_deadline_usecs_ = deadline;
  CHECK_GT(op_deadline_usecs_, 0);
}

void Controller::TaskExecutor::ExecuteTaskOp::FlushDbAndFinish() {
  Trace(0, "Flushing the changes.");
  RoundTrace::Mark("batch_flush", num_tasks_executed_);
  Callback finish = Wrap([this] {
    RoundTrace::Mark("batch_finish");
    Finish();
  });
  const std::shared_ptr<thread::ClosureRunner> runner = runner_;
  // The callback holds the runner and the wrapped finish by value, not the op, so it can arrive on
  // any thread. Finish itself is kept on the runner, directly if already there and posted
  // otherwise.
  db_wrapper_->Flush([runner, finish] {
    RoundTrace::Mark("batch_durable");
    if (runner->IsWorkerThread()) {
      finish();
    } else {
      runner->Add(finish);
    }
  });
}

}  // namespace tarvex::zentor::server
