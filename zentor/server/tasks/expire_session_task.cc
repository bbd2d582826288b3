/*
 * Ends a session and undoes what it had registered. The server queues the task itself for an
 * unresponsive session, or it runs for a client's close request. It works through the session
 * record, running the matching cancel, release or remove task for each registered resource, then
 * drops pending notifications, deletes the record and, if the flag allows, marks the session's op
 * clocks as done. The undo tasks share the caller's database wrapper and must shrink the resource
 * list, because the loop ends only when that list is empty.
 */
#include "zentor/server/tasks/expire_session_task.h"

#include <cstdint>
#include <limits>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/string_util.h"
#include "util/base/op_clock_vector.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/notification_utils.h"
#include "zentor/server/session_tracker.h"
#include "zentor/server/tasks/key_tasks.h"
#include "zentor/server/tasks/liveness_tasks.h"
#include "zentor/server/tasks/lock_tasks.h"
#include "zentor/server/tasks/task_executor.h"

// Turning this off leaves the op clocks of expired sessions at their last recorded operation.
DEFINE_bool(zentor_fixup_opclocks_during_session_expiry, true,
            "Whether to mark all the opclocks belonging to an expired session as done.");

namespace tarvex::zentor::server {

// The server's own path: with no RPC, session info or callback there is nobody to answer, and the
// null RPC is what RunImpl uses to tell this case from a client's request. The work happens later,
// when the executor reaches the task.
void Controller::ExpireSession(int64_t session_id) {
  task_executor_->QueueTask(std::make_shared<ExpireSessionTask>(
      task_executor_.get(), nullptr, nullptr, session_id, nullptr));
}

// The session being expired is separate from session_info, which describes the caller, so one
// session can ask for another to be closed. The record key is derived once here and used for both
// the lookup and the final delete.
Controller::ExpireSessionTask::ExpireSessionTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                                 const stub::SessionInfo* session_info,
                                                 int64_t session_to_expire,
                                                 std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb)),
      session_to_expire_(session_to_expire),
      session_key_(DbUtils::GetDbKeyForSessionRecord(session_to_expire)) {
  // Zero is accepted; a negative id is a programming error and aborts.
  CHECK(session_to_expire_ >= 0) << "session_to_expire_ >= 0";
}

Controller::ExpireSessionTask::~ExpireSessionTask() = default;

void Controller::ExpireSessionTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                            std::shared_ptr<misc::MemTracer> tracer) {
  std::shared_ptr<DbValue> session_db_value = db_wrapper->MutableDbValue(session_key_);
  // The session may already be gone, for example when two expiries were queued for it. A client
  // gets an error, the server's own request only a log line, and neither goes on to register the
  // cleanup callback.
  if (!session_db_value) {
    if (protorpc_) {
      SetAppError(ErrorProto::kSessionToCloseNotFound,
                  StringPrintf("Session %ld not found.", session_to_expire_));
    }
    VLOG(1) << "Session to expire " << session_to_expire_ << " not found.";
    return;
  }
  Controller* controller = controller_;
  const int64_t session_id = session_to_expire_;
  // Captures copies of the controller pointer and the id instead of the task, so the callback does
  // not depend on the task's members. It is added only once the session is known to exist.
  AddDoneCallback([controller, session_id] {
    controller->session_tracker()->MaybeCleanupExpiredSession(session_id);
  });
  if (protorpc_) {
    LOG(INFO) << "Expiring session " << session_to_expire_ << " in response "
              << "to a client request from ." << client_name_;
  } else {
    LOG(INFO) << "Expiring session " << session_to_expire_ << " because it is "
              << "unresponsive.";
  }
  CHECK(session_db_value->has_session_record());

  // The starting size bounds the loop. With 3 resources, processed goes 1, 2, 3 and the list is
  // empty; a fourth pass would mean that some undo left its entry in place, and the check aborts
  // instead of looping forever.
  const int init_size = session_db_value->session_record().resources_size();
  int processed = 0;
  // The size is read again on each pass, since the undo tasks edit this same record through the
  // shared wrapper. For that reason the loop takes entry 0 each time and advances no index.
  while (session_db_value->session_record().resources_size() > 0) {
    ++processed;
    CHECK(processed <= init_size) << "processed <= init_size";
    // A copy, not a reference: the undo removes this entry from the record while name, which
    // points into the copy, is still in use.
    const SessionRecord::RegisteredRequest resource =
        session_db_value->session_record().resources(0);
    const std::string& name = resource.entity_name();
    const int64_t request_id = resource.request_id();
    std::shared_ptr<TaskInterface> undo;
    // Each registration type has one inverse task, built with the original request id and the
    // expiring session's id. No RPC or callback is passed on, so an undo does not answer the
    // client on its own. A new registration type needs a case here, or expiring a session that
    // holds one is fatal.
    switch (resource.type()) {
      case SessionRecord::RegisteredRequest::kKeyWatch:
        undo = std::make_shared<CancelWatchKeyTask>(executor_, name, request_id, session_id,
                                                    nullptr, nullptr, nullptr);
        break;
      case SessionRecord::RegisteredRequest::kLockWatch:
        undo = std::make_shared<CancelWatchLockTask>(executor_, name, request_id, session_id,
                                                     nullptr, nullptr, nullptr);
        break;
      case SessionRecord::RegisteredRequest::kLockRequest:
        undo = std::make_shared<ReleaseLockTask>(executor_, name, request_id, session_id, nullptr,
                                                 nullptr, nullptr);
        break;
      case SessionRecord::RegisteredRequest::kLivenessWatch:
        undo = std::make_shared<CancelWatchLivenessTask>(executor_, name, request_id, session_id,
                                                         nullptr, nullptr, nullptr);
        break;
      case SessionRecord::RegisteredRequest::kLivenessRegistration:
        undo = std::make_shared<RemoveLivenessTask>(executor_, name, request_id, session_id);
        break;
      default:
        LOG(FATAL) << "Control cannot reach here.";
    }
    // Run directly instead of queued, so the undo works on the same wrapper and finishes before
    // the session record it edits is deleted.
    undo->Run(db_wrapper, tracer);
  }
  CHECK(session_db_value->session_record().resources_size() == 0)
      << "session_db_value->session_record().resources_size() == 0";
  // The largest int64 as the upper bound covers every notification id. This must come before the
  // delete below, because the list of pending notifications is read from the session record.
  NotificationUtils::RemoveNotificationsFromSession(session_db_value->mutable_session_record(),
                                                    std::numeric_limits<int64_t>::max(),
                                                    db_wrapper);
  db_wrapper->DeleteDbValue(session_key_);
  if (FLAGS_zentor_fixup_opclocks_during_session_expiry) FixupOpClocks(db_wrapper);
}

// Marks the expired session's clocks as finished. An op clock belongs to the session when its
// incarnation id equals the session id. For session 12, a clock of constituent 7 at operation 10
// leads to one for constituent 7, incarnation 12, with the largest int64 as its operation.
void Controller::ExpireSessionTask::FixupOpClocks(const std::shared_ptr<DbWrapper>& db_wrapper) {
  std::shared_ptr<DbValue> op_clock_db_value =
      db_wrapper->MutableDbValue(DbUtils::GetDbKeyForOpClockRecord());
  // No op-clock record means that no clock was ever stored, so there is nothing to mark.
  if (!op_clock_db_value) return;
  CHECK(op_clock_db_value->has_op_clock_record());
  OpClockRecord* record = op_clock_db_value->mutable_op_clock_record();
  OpClockVector vector;
  vector.Parse(record->op_clocks());
  // Finished clocks are gathered first and applied after the loop, so neither the vector nor the
  // list being walked changes during the scan.
  std::vector<OpClock> fixed;
  for (const OpClock& clock : record->op_clocks()) {
    if (clock.incarnation_id() != session_to_expire_) continue;
    LOG(INFO) << "Fixing up opclock for constituent, session: " << clock.constituent_id() << ", "
              << session_to_expire_;
    OpClock done;
    done.set_constituent_id(clock.constituent_id());
    done.set_incarnation_id(session_to_expire_);
    // No operation number can exceed this, so every operation of that incarnation counts as done.
    done.set_operation_id(std::numeric_limits<int64_t>::max());
    fixed.push_back(done);
  }
  // Other sessions' clocks alone give no reason to rewrite the record.
  if (fixed.empty()) return;
  for (const OpClock& clock : fixed) vector.Add(clock);
  // Writes the merged vector back into the same record field it was parsed from.
  vector.Serialize(record->mutable_op_clocks());
}

}  // namespace tarvex::zentor::server
