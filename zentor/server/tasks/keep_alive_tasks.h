// The server side of KeepAlive. KeepAliveTask checks mastership and the
// session, validates the client's acknowledgement, pushes the session's
// expiry forward, drops the acknowledged notifications and hands the call
// to the session tracker, which holds it. KeepAliveResponseTask answers a
// held call: it starts a NotifyTask (after its batch) when notifications
// wait, or, when forced (the hold time ran out) and nothing waits, answers
// with an empty list. NotifyTask hands the session's persisted
// notifications up to an id to the held call.
//
// All three are internal tasks (no RPC of their own in the base): the base
// runs no admission checks. Threads: the executor's serial runner inside a
// batch. Exactly one party answers a keep-alive: the keep-alive task on a
// refusal, otherwise the session tracker.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "zentor/server/keep_alive_rpc_context.h"
#include "zentor/server/tasks/task_interface.h"

namespace tarvex::zentor::server {

class Controller::KeepAliveTask : public Controller::TaskInterface {
 public:
  KeepAliveTask(TaskExecutor* executor, KeepAliveRpcContext::Ptr rpc_context);
  ~KeepAliveTask() override;

  // True when the acknowledgement fits the record; otherwise sets the
  // refusal (kCriticalError or kStaleKeepAlive) on the response.
  bool ValidateKeepAlive(const SessionRecord& session_record);

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  KeepAliveRpcContext::Ptr rpc_context_;
  const int64_t session_id_;
  const std::string session_key_;
};

class Controller::KeepAliveResponseTask : public Controller::TaskInterface {
 public:
  KeepAliveResponseTask(TaskExecutor* executor, int64_t session_id, bool force);
  ~KeepAliveResponseTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const int64_t session_id_;
  const bool force_;
  const std::string session_key_;
};

class Controller::NotifyTask : public Controller::TaskInterface {
 public:
  NotifyTask(TaskExecutor* executor, int64_t session_id, int64_t max_persisted_notification_id);
  ~NotifyTask() override;

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const int64_t session_id_;
  const int64_t max_persisted_notification_id_;
};

}  // namespace tarvex::zentor::server
