// The request tasks of the operation-clock service: constituents publish
// their progress as clocks {constituent id, incarnation id, operation id};
// the server keeps the greatest clock of each constituent in the one record
// under "OpClocks:" and serves the whole set, as it is now or as the
// master's op-clock cache saw it at least some seconds ago.
//
// - RecordOpClockTask: merges one clock (a smaller or equal one is stale and
//   changes nothing) and feeds the op-clock cache; a constituent marked dead
//   is refused (kCriticalError) unless
//   --zentor_server_reinstate_opclocks_for_constituent names it.
// - RemoveOpClockTask: marks a constituent dead, (INT64_MAX, INT64_MAX).
// - FetchOpClocksTask: the current set, in one reply (next_cookie -1).
// - FetchCachedOpClocksTask: the clocks of the newest cached snapshot taken
//   at least duration_secs ago (none: an empty list).
//
// All four are session-bound RPC tasks, built by the controller's entry
// points and run by the task executor on its runner with the global lock
// held. A task never answers its RPC itself: the executor runs the done
// callback once the batch is durable. The argument and result messages
// belong to the RPC layer and stay valid until the done callback has run.
#ifndef ZENTOR_SERVER_TASKS_OP_CLOCK_TASKS_H_
#define ZENTOR_SERVER_TASKS_OP_CLOCK_TASKS_H_

#include <gflags/gflags_declare.h>

#include <functional>
#include <memory>

#include "zentor/server/controller.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/tasks/task_interface.h"

DECLARE_int64(zentor_server_reinstate_opclocks_for_constituent);
DECLARE_int64(zentor_simulated_record_opclock_delay_secs);

namespace tarvex::zentor::server {

// The argument (and result, when the RPC has one) of an op-clock task and
// the session info the argument carries (its default when absent).
template <typename Arg, typename Result = void>
class OpClockRequestTask : public Controller::TaskInterface {
 protected:
  OpClockRequestTask(Controller::TaskExecutor* executor, net::ProtoRpc* protorpc, const Arg* arg, Result* result,
                     std::function<void()> done_cb)
      : TaskInterface(executor, protorpc, &arg->session_info(), std::move(done_cb)), arg_(arg), result_(result) {}

  const Arg* const arg_;
  Result* const result_;
};

class Controller::RecordOpClockTask : public OpClockRequestTask<stub::RecordOpClockArg> {
 public:
  RecordOpClockTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::RecordOpClockArg* arg,
                    std::function<void()> done_cb)
      : OpClockRequestTask(executor, protorpc, arg, nullptr, std::move(done_cb)) {}

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

class Controller::RemoveOpClockTask : public OpClockRequestTask<stub::RemoveOpClockArg> {
 public:
  RemoveOpClockTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::RemoveOpClockArg* arg,
                    std::function<void()> done_cb)
      : OpClockRequestTask(executor, protorpc, arg, nullptr, std::move(done_cb)) {}

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

class Controller::FetchOpClocksTask : public OpClockRequestTask<stub::FetchOpClocksArg, stub::FetchOpClocksResult> {
 public:
  FetchOpClocksTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::FetchOpClocksArg* arg,
                    stub::FetchOpClocksResult* result, std::function<void()> done_cb)
      : OpClockRequestTask(executor, protorpc, arg, result, std::move(done_cb)) {}

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

class Controller::FetchCachedOpClocksTask
    : public OpClockRequestTask<stub::FetchCachedOpClocksArg, stub::FetchCachedOpClocksResult> {
 public:
  FetchCachedOpClocksTask(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::FetchCachedOpClocksArg* arg,
                          stub::FetchCachedOpClocksResult* result, std::function<void()> done_cb)
      : OpClockRequestTask(executor, protorpc, arg, result, std::move(done_cb)) {}

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_OP_CLOCK_TASKS_H_
