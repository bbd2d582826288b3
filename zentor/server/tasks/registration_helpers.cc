/*
 * Edits the list of resources in a session's record and words the refusal of oversized request
 * arguments. Adding and removing both reach the record through one accessor that ends the process
 * when it is missing, so neither can create a session by accident. The size check works on its
 * arguments alone.
 */
#include "zentor/server/tasks/registration_helpers.h"

#include "open_util/base/string_util.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"

namespace tarvex::zentor::server {

namespace {

SessionRecord* MutableSessionRecord(const std::shared_ptr<Controller::DbWrapper>& db_wrapper,
                                    const std::string& session_db_key) {
  const std::shared_ptr<DbValue> value = db_wrapper->MutableDbValue(session_db_key);
  CHECK(value) << session_db_key << " has no record.";
  // Without this, mutable_session_record() would create an empty session inside a value of another
  // kind.
  CHECK(value->has_session_record());
  return value->mutable_session_record();
}

}  // namespace

void AddSessionResource(const std::shared_ptr<Controller::DbWrapper>& db_wrapper, const std::string& session_db_key,
                        SessionRecord::RegisteredRequest::Type type, const std::string& entity_name,
                        int64_t request_id) {
  // Appends without searching the list, so the caller must make sure that the resource is not
  // there yet.
  SessionRecord::RegisteredRequest* resource = MutableSessionRecord(db_wrapper, session_db_key)->add_resources();
  resource->set_type(type);
  resource->set_entity_name(entity_name);
  resource->set_request_id(request_id);
}

int64_t RemoveSessionResource(const std::shared_ptr<Controller::DbWrapper>& db_wrapper, const std::string& session_db_key,
                              SessionRecord::RegisteredRequest::Type type, const std::string& entity_name,
                              int64_t request_id, bool duplicate_check) {
  SessionRecord* session = MutableSessionRecord(db_wrapper, session_db_key);
  int64_t index = -1;
  CHECK(DbUtils::FindResourceInSession(*session, type, entity_name, request_id, &index, duplicate_check))
      << session_db_key << " has no resource " << SessionRecord::RegisteredRequest::Type_Name(type) << " "
      << entity_name << " " << request_id;
  // Removing index 1 from A, B, C, D leaves A, D, C. Indexes of this list taken earlier may
  // therefore be stale.
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(session->mutable_resources(), index);
  return index;
}

std::string OversizedArgument(const char* kind, const std::string& name, int64_t max_name_bytes,
                              const std::string* data, int64_t max_data_bytes) {
  // A name of exactly the limit passes. The name is checked first, so the data message only ever
  // quotes a name within its limit. The casts keep the comparison signed.
  if (static_cast<int64_t>(name.size()) > max_name_bytes) {
    return StringPrintf("The %s name has %zu bytes, more than the limit of %ld bytes.", kind, name.size(),
                        max_name_bytes);
  }
  if (data && static_cast<int64_t>(data->size()) > max_data_bytes) {
    return StringPrintf("The data of %s %s has %zu bytes, more than the limit of %ld bytes.", kind, name.c_str(),
                        data->size(), max_data_bytes);
  }
  return std::string();
}

}  // namespace tarvex::zentor::server
