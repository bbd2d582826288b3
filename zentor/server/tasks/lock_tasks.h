// The request tasks of the coordination server's named locks: acquire,
// release, list the holders, watch and cancel a watch.
//
// A lock is one LockRecord under "Lock:" + name: its sequencer (the fencing
// number of the current grant), its requester queue (holders first, then
// waiters in arrival order) and its watchers. Acquire queues a requester and
// grants what can be granted; the grant itself reaches the client later as a
// lock-acquired notification. Release removes a requester and, when it was a
// holder, grants the next one and deletes the record once nobody uses it.
//
// Every task is built and queued on the controller's task executor and runs
// there, in a batch under the controller's global lock, through the batch's
// DbWrapper; its answer leaves only after the batch is durable. Nothing here
// takes a lock or calls back later: a task's body does all its work within
// RunImpl, and its done callbacks are the executor's to run (a task dropped
// unrun by the executor is never completed). ReleaseLockTask and
// CancelWatchLockTask built without an RPC are the internal form that session
// expiry runs inline in its own batch; they must name a request that exists.
#ifndef ZENTOR_SERVER_TASKS_LOCK_TASKS_H_
#define ZENTOR_SERVER_TASKS_LOCK_TASKS_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

// The one sequencer generator shared by all locks ("NewLockSequencerGenerator:").
// A lock record starts at the generator's value, and a deleted record raises
// the generator to its sequencer, so a lock name used again never sees its
// sequencer go back.
class SequenceGeneratorHelper {
 public:
  SequenceGeneratorHelper() = delete;

  // The generator's value, or -1 when it has no record yet. Changes nothing.
  static int64_t GetSequencerForNewLock(const std::shared_ptr<Controller::DbWrapper>& db_wrapper);

  // Deletes the lock record under 'lock_db_key' (which must exist) when it
  // is not persistent and has neither requesters nor watchers, raising the
  // generator to its sequencer first.
  static void MaybeDeleteLockRecord(const std::string& lock_db_key,
                                    const std::shared_ptr<Controller::DbWrapper>& db_wrapper);
};

// RPC AcquireLock: queues a requester and grants the lock when it can. The
// result is empty; the grant comes as a lock-acquired notification.
class Controller::AcquireLockTask : public Controller::TaskInterface {
 public:
  AcquireLockTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::AcquireLockArg* arg,
                  std::function<void()> done_cb);
  ~AcquireLockTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  // The RPC's argument; lives as long as the RPC.
  const stub::AcquireLockArg* const arg_;
  const std::string lock_db_key_;
  const std::string session_db_key_;
};

// RPC ReleaseLock, and the release of each lock request of an expiring
// session (no RPC, no session info, no done callback).
class Controller::ReleaseLockTask : public Controller::TaskInterface {
 public:
  ReleaseLockTask(TaskExecutor* executor, std::string lock_name, int64_t request_id, int64_t session_id,
                  net::ProtoRpc* protorpc, const stub::SessionInfo* session_info, std::function<void()> done_cb);
  ~ReleaseLockTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  // Sets '*index' to the position of this session's request in 'lock_record',
  // or -1; answers whether it was found.
  bool FindRequesterIndexInLockRecord(const LockRecord& lock_record, int64_t* index) const;
  // Drops the request's kLockRequest resource from the session record.
  void RemoveRequesterFromSession(const std::shared_ptr<DbWrapper>& db_wrapper);

  const std::string lock_name_;
  const int64_t request_id_;
  const int64_t session_id_;
  const std::string lock_db_key_;
  const std::string session_db_key_;
  int64_t requester_index_in_lock_ = -1;
};

// RPC FetchLockHolders: the current holders, with the lock's sequencer.
class Controller::FetchLockHoldersTask : public Controller::TaskInterface {
 public:
  FetchLockHoldersTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::FetchLockHoldersArg* arg,
                       stub::FetchLockHoldersResult* result, std::function<void()> done_cb);
  ~FetchLockHoldersTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::FetchLockHoldersArg* const arg_;
  stub::FetchLockHoldersResult* const result_;
  const std::string lock_db_key_;
};

// RPC WatchLock: the session hears of every later grant and release of a
// holder. Creates the lock record when the name has none.
class Controller::WatchLockTask : public Controller::TaskInterface {
 public:
  WatchLockTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::WatchLockArg* arg,
                std::function<void()> done_cb);
  ~WatchLockTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  const stub::WatchLockArg* const arg_;
  const std::string lock_db_key_;
  const std::string session_db_key_;
};

// RPC CancelWatchLock, and the cancel of each lock watch of an expiring
// session (no RPC, no session info, no done callback).
class Controller::CancelWatchLockTask : public Controller::TaskInterface {
 public:
  CancelWatchLockTask(TaskExecutor* executor, std::string lock_name, int64_t request_id, int64_t session_id,
                      net::ProtoRpc* protorpc, const stub::SessionInfo* session_info, std::function<void()> done_cb);
  ~CancelWatchLockTask() override;

 private:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

  // Sets '*index' to the position of this session's watch in the lock
  // value's watchers, or -1; answers whether it was found.
  bool FindWatcherIndex(const DbValue& lock_db_value, int64_t* index) const;

  const std::string lock_name_;
  const int64_t request_id_;
  const int64_t session_id_;
  const std::string lock_db_key_;
  const std::string session_db_key_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_LOCK_TASKS_H_
