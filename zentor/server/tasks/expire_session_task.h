// Ends a session, by a client's CloseSession (session-bound: only a live
// session may close one) or by the controller's expiry (internal). In one
// batch it undoes everything the session registered (key, lock and
// liveness watches, lock requests, liveness registrations: each by the
// task that undoes it, run inline), drops the session's notifications,
// deletes its record and marks its op clocks done. After the batch is
// durable the session tracker forgets the session (answering a held
// keep-alive with kClientSessionNotFound).
//
// Threads: the executor's serial runner, inside a batch.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "zentor/server/tasks/task_interface.h"

DECLARE_bool(zentor_fixup_opclocks_during_session_expiry);

namespace tarvex::zentor::server {

class Controller::ExpireSessionTask : public Controller::TaskInterface {
 public:
  ExpireSessionTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                    const stub::SessionInfo* session_info, int64_t session_to_expire,
                    std::function<void()> done_cb);
  ~ExpireSessionTask() override;

  // Marks the op clocks of the expired session (incarnation id = session
  // id) as done (operation id INT64_MAX).
  void FixupOpClocks(const std::shared_ptr<DbWrapper>& db_wrapper);

 protected:
  void RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<misc::MemTracer> tracer) override;

 private:
  const int64_t session_to_expire_;
  const std::string session_key_;
};

}  // namespace tarvex::zentor::server
