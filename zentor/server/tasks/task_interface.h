// The base of every request task of the coordination server.
//
// A task serves one client request (or one internal job of the server: a
// held keep-alive's answer, a session's expiry, notification delivery, the
// data-format update). The controller's RPC entry points build it and queue
// it on the task executor, which runs it in a batch against the batch's
// database view and completes it once the batch's changes are durable.
//
// Three kinds:
//  - session-bound RPC tasks: RPC, session info and done callback; Run
//    checks the RPC's time-out, mastership and the session before RunImpl;
//  - session-less RPC tasks (skip_session_check): RPC and done callback;
//    only the time-out is checked, the body checks mastership itself;
//  - internal tasks: no RPC, no session info, no done callback; no check.
//
// Threads: every method runs on the executor's runner
// (`Controller::encapsulated_component_`); Run only inside a batch, with
// the global lock held exclusively. A task is always held through shared
// pointers (the executor's queue, the batch, the batch's completion) and
// freed with the last one. It runs at most once and is completed exactly
// once (NotifyTaskDone) whether or not its body ran; a task still queued
// when the executor is destroyed is dropped without completion, so its RPC
// is never answered by this server. The destructor never answers the RPC;
// the call's closure goes with the task's last copy, which frees the call.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>

#include "open_util/misc/mem_tracer.h"
#include "zentor/server/controller.h"

namespace tarvex::zentor::server {

class Controller::TaskInterface : public std::enable_shared_from_this<Controller::TaskInterface> {
 public:
  using Ptr = std::shared_ptr<TaskInterface>;

  virtual ~TaskInterface();

  TaskInterface(const TaskInterface&) = delete;
  TaskInterface& operator=(const TaskInterface&) = delete;

  // The common admission (time-out, then mastership and session unless
  // skipped) and the call of RunImpl. Called only by the executor's batch.
  // It does not complete the task.
  virtual void Run(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer);

  // Asked once when the task is queued. True: the task has already answered
  // its RPC (with a retry error) and is completed at once without running.
  virtual bool MaybeSendRetry();

  // Runs the done callbacks one at a time in list order, removing each
  // after it has run, until none is left.
  void NotifyTaskDone();

  // False without an RPC; otherwise whether the request has passed its
  // time-out (no slack).
  bool HasTimedOut() const;
  // -1 without an RPC; otherwise the request's wall-clock deadline in
  // microseconds (-1 when the request carries no time-out).
  int64_t DeadlineUsecs() const;

  // Raises the counter under `db_key` (created at 0 when absent) by one and
  // returns it: 1 on a fresh database, then 2, 3, ... The new value is
  // written with the rest of the batch, before any answer carrying it.
  int64_t GenerateUniqueIdForSession(DbWrapper* db_wrapper, const std::string& db_key);

  // A body may append callbacks; they run after the constructor's.
  void AddDoneCallback(std::function<void()> done_cb);

  Controller* controller() const { return controller_; }
  net::ProtoRpc* protorpc() const { return protorpc_; }
  const stub::SessionInfo* client_session_info() const { return client_session_info_; }
  const std::string& client_name() const { return client_name_; }

 protected:
  // `protorpc` and `done_cb` come together; a session info needs an RPC;
  // without a session info and without skip_session_check there is no RPC
  // either (an internal task). Broken, each is a fatal check failure.
  TaskInterface(TaskExecutor* executor, net::ProtoRpc* protorpc, const stub::SessionInfo* client_session_info,
                std::function<void()> done_cb, bool skip_session_check = false);

  // The task's body: reads and changes records only through `db_wrapper`,
  // fills the result on success and reports failures as the application
  // error (and detail) of the RPC's response. It never runs the done
  // callbacks and never waits.
  virtual void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) = 0;

  // Sets the application error and detail of the RPC's response and marks
  // it as carrying no result message. Needs an RPC.
  void SetAppError(int32_t error, const std::string& detail = std::string());

  TaskExecutor* const executor_;
  Controller* const controller_;
  net::ProtoRpc* const protorpc_;
  const stub::SessionInfo* const client_session_info_;
  std::string client_name_;
  std::list<std::function<void()>> done_cbs_;
  const bool skip_session_check;
};

}  // namespace tarvex::zentor::server
