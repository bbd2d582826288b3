// Helpers that the lock and liveness tasks share for what a session
// registers: a requester or watcher entry in a lock or namespace record,
// and its counterpart resource in the session's record.
//
// Called only from request task bodies, on the executor's runner inside a
// batch that holds the global lock, through the batch's DbWrapper. No
// callbacks, no locks. Broken record invariants (a missing session record,
// an entry listed twice, a resource that must exist and does not) end the
// process with a "Check failed: " line.
#ifndef ZENTOR_SERVER_TASKS_REGISTRATION_HELPERS_H_
#define ZENTOR_SERVER_TASKS_REGISTRATION_HELPERS_H_

#include <glog/logging.h>

#include <cstdint>
#include <memory>
#include <string>

#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"
#include "zentor/server/stub/zentor.pb.h"

namespace tarvex::zentor::server {

// The session a request's argument names; the default one (session 0,
// incarnation 0) when it carries none.
template <typename Arg>
const stub::SessionInfo* SessionInfoOf(const Arg* arg) {
  return arg->has_session_info() ? &arg->session_info() : &stub::SessionInfo::default_instance();
}

// The position of the entry of (session_id, request_id) in 'entries' (a
// repeated field of requesters or watchers), or -1. A second match ends the
// process.
template <typename Entries>
int64_t FindRegistration(const Entries& entries, int64_t session_id, int64_t request_id) {
  int64_t index = -1;
  for (int i = 0; i < entries.size(); ++i) {
    if (entries.Get(i).session_id() != session_id || entries.Get(i).request_id() != request_id) continue;
    CHECK_EQ(index, -1) << "(session_id, request_id) - (" << session_id << ", " << request_id << ") listed twice.";
    index = i;
  }
  return index;
}

// Appends the resource {type, entity_name, request_id} to the session record
// under 'session_db_key', which must exist.
void AddSessionResource(const std::shared_ptr<Controller::DbWrapper>& db_wrapper, const std::string& session_db_key,
                        SessionRecord::RegisteredRequest::Type type, const std::string& entity_name,
                        int64_t request_id);

// Removes that resource, which must exist, moving the last one into its
// place; answers the index it had. 'duplicate_check': a second match ends
// the process (a client's request); without it the first match is taken
// (session expiry).
int64_t RemoveSessionResource(const std::shared_ptr<Controller::DbWrapper>& db_wrapper, const std::string& session_db_key,
                           SessionRecord::RegisteredRequest::Type type, const std::string& entity_name,
                           int64_t request_id, bool duplicate_check);

// The refusal text for a name (lock or namespace) or data that a request may
// not carry into the log, or empty. 'kind' names the name in the text
// ("lock", "namespace"); a null 'data' is not checked.
std::string OversizedArgument(const char* kind, const std::string& name, int64_t max_name_bytes,
                              const std::string* data, int64_t max_data_bytes);

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_TASKS_REGISTRATION_HELPERS_H_
