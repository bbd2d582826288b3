// The tasks that open sessions: ReserveSessionIdTask hands out a fresh
// session id, EstablishSessionTask creates the session's record (a retried
// establishment of an existing record succeeds without change) and puts
// the session under the tracker's expiry watch, FindHealthySessionsTask
// answers which of a list of sessions have records.
//
// Threads: the executor's serial runner, inside a batch under the global
// lock. The argument and result messages belong to the RPC layer and stay
// valid until the done callback has run.
#pragma once

#include <functional>
#include <memory>

#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

// Session-less: the base skips the session check; the body checks
// mastership.
class Controller::ReserveSessionIdTask : public Controller::TaskInterface {
 public:
  ReserveSessionIdTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                       const stub::ReserveSessionIdArg* arg, stub::ReserveSessionIdResult* result,
                       std::function<void()> done_cb);
  ~ReserveSessionIdTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const stub::ReserveSessionIdArg* const arg_;
  stub::ReserveSessionIdResult* const result_;
};

class Controller::EstablishSessionTask : public Controller::TaskInterface {
 public:
  EstablishSessionTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                       const stub::EstablishSessionArg* arg, stub::EstablishSessionResult* result,
                       std::function<void()> done_cb);
  ~EstablishSessionTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const stub::EstablishSessionArg* const arg_;
  stub::EstablishSessionResult* const result_;
};

// Session-bound: the base checks the caller's own session first.
class Controller::FindHealthySessionsTask : public Controller::TaskInterface {
 public:
  FindHealthySessionsTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                          const stub::SessionInfo* session_info,
                          const stub::FindHealthySessionsArg* arg,
                          stub::FindHealthySessionsResult* result, std::function<void()> done_cb);
  ~FindHealthySessionsTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const stub::FindHealthySessionsArg* const arg_;
  stub::FindHealthySessionsResult* const result_;
};

}  // namespace tarvex::zentor::server
