// The one queue that runs the coordination server's request tasks.
//
// Tasks are taken strictly in arrival order and run in batches: one
// ExecuteTaskOp takes the controller's global lock exclusively, runs queued
// tasks against one database view (Controller::DbWrapper) until a stop rule
// fires (task count, the earliest RPC deadline less the time reserved for
// the flush, the mutation size), flushes the view as one database update,
// and only once that update is durable releases the lock and completes the
// batch's tasks. A held store therefore delays every answer of the batch.
// At most one batch runs at a time; the next starts when one ends and tasks
// wait.
//
// Threads: QueueTask may be called on any thread (it re-posts itself to the
// executor's runner); everything else runs on `cr_`, the controller's
// serial runner. `backlogged()` may be read on any thread. `lock_` guards
// the per-class counts (read by the exporter on its own thread).
//
// Callbacks: the destructor mutes the executor's callbacks, destroys a
// batch still running (its tasks are not completed) and drops the queued
// tasks without completing them.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>

#include <gflags/gflags_declare.h>

#include "open_util/misc/base_op.h"
#include "open_util/misc/var_exporter.h"
#include "open_util/thread/callback_muter.h"
#include "open_util/thread/spin_lock.h"
#include "zentor/server/controller.h"

DECLARE_int64(zentor_task_executor_task_batch_cnt);
DECLARE_int64(zentor_task_executor_mutation_size_limit_bytes);
DECLARE_int64(zentor_time_reserved_for_db_flush_usecs);
DECLARE_bool(zentor_server_enabled_backlog_checks);
DECLARE_int64(zentor_server_backlog_op_time_limit_ms);
DECLARE_int64(zentor_session_id_generator_initial_value);

namespace tarvex::zentor::server {

class Controller::TaskExecutor : public std::enable_shared_from_this<Controller::TaskExecutor> {
 public:
  using Ptr = std::shared_ptr<TaskExecutor>;

  // One batch.
  class ExecuteTaskOp;

  // The controller's global lock and serial runner must exist.
  explicit TaskExecutor(Controller* owner);
  ~TaskExecutor();

  TaskExecutor(const TaskExecutor&) = delete;
  TaskExecutor& operator=(const TaskExecutor&) = delete;

  // Queues `task` (any thread). A task whose MaybeSendRetry answers true is
  // completed at once and never queued.
  void QueueTask(std::shared_ptr<TaskInterface> task);

  // The verdict of the last batch: it left too many tasks behind or took
  // too long. Any thread.
  bool backlogged() const { return backlogged_.load(); }

  Controller* owner() const { return owner_; }
  const std::shared_ptr<thread::ClosureRunner>& cr() const { return cr_; }
  int64_t max_db_mutation_size_bytes() const { return max_db_mutation_size_bytes_.load(); }
  // Serial runner only.
  size_t pending_task_count() const { return pending_tasks_.size(); }
  bool batch_outstanding() const { return execute_task_op_outstanding_; }

  // Outstanding key-update tasks per key ("Key:" + name); read and written
  // only by UpdateKeyTask, under `lock()`.
  std::unordered_map<std::string, int32_t>* key_update_contention_counts() {
    return &key_update_contention_counts_;
  }
  thread::SpinLock* lock() { return &lock_; }

  // Called on `cr_` after each batch has answered its tasks, before the
  // next batch starts (tests check the database there). Set before the
  // first task is queued.
  void set_batch_done_observer(std::function<void()> observer) { batch_done_observer_ = std::move(observer); }

  // The class name of a task without namespaces or enclosing classes
  // ("EstablishSessionTask").
  static std::string TaskClassName(const std::type_index& type);

 private:
  void ScheduleNextExecuteTaskOp();
  void ExecuteTaskOpDoneCb();
  void ExportHandler(const std::shared_ptr<misc::VarExporter>& exporter);

  Controller* const owner_;
  const std::shared_ptr<thread::ClosureRunner> cr_;
  // Changed on `cr_` under `lock_` (the exporter reads its length).
  std::deque<std::shared_ptr<TaskInterface>> pending_tasks_;
  bool execute_task_op_outstanding_ = false;
  thread::CallbackMuter muter_;
  misc::BaseOp::ActiveOpSet active_op_set_;
  misc::BaseOp::Context::Ptr context_;
  std::atomic<int64_t> max_db_mutation_size_bytes_{-1};
  thread::SpinLock lock_;
  std::unordered_map<std::string, int32_t> key_update_contention_counts_;
  std::unordered_map<std::type_index, int32_t> queued_task_counts_;
  std::unordered_map<std::type_index, int32_t> running_task_counts_;
  std::atomic<bool> backlogged_{false};
  int64_t var_exporter_registration_id_ = -1;
  std::function<void()> batch_done_observer_;
};

// A batch: the global lock, the tasks, the flush, then the answers.
class Controller::TaskExecutor::ExecuteTaskOp : public misc::BaseOp {
 public:
  ExecuteTaskOp(misc::BaseOp::Context::PtrConst context, TaskExecutor* owner);
  ~ExecuteTaskOp() override;

 protected:
  void StartImpl() override;

 private:
  void GlobalLockAcquiredCb();
  void ProcessTask(const std::shared_ptr<TaskInterface>& task);
  void FlushDbAndFinish();
  void Trace(int level, const std::string& text);

  TaskExecutor* const owner_;
  int64_t op_deadline_usecs_ = -1;
  std::shared_ptr<DbWrapper> db_wrapper_;
  int64_t num_tasks_executed_ = 0;
};

}  // namespace tarvex::zentor::server
