// DbChecker: the cross-record invariants of the coordination database.
// A session lists the watches, lock requests and liveness registrations it
// holds, and each is listed again in its key, lock or namespace record;
// queued notifications name shared notification records that count their
// references. The checker verifies that both sides agree.
//
// Every check answers an empty string when the invariant holds, else the
// text of the fatal line the server writes ("Check failed: ..."); Db's
// SanityCheck* members end the process with it, tests compare it. The
// checker keeps no state; it reads other records through `reader`, which
// must see the database as it is after the whole transaction. It runs on
// the caller's thread and takes no lock; there are no callbacks.
#ifndef ZENTOR_SERVER_DB_DB_CHECKS_H_
#define ZENTOR_SERVER_DB_DB_CHECKS_H_

#include <cstdint>
#include <functional>
#include <string>

#include "zentor/server/db/record.pb.h"

namespace tarvex::zentor::server {

class DbChecker {
 public:
  // The value stored under a key, or null when the key is absent. The
  // pointer need only stay valid until the next call.
  using Reader = std::function<const DbValue*(const std::string& key)>;
  // Calls `fn` once for every (key, value) of the database.
  using Visitor = std::function<void(const std::function<void(const std::string&, const DbValue&)>& fn)>;

  explicit DbChecker(Reader reader) : reader_(std::move(reader)) {}

  // One transaction as a whole: not empty, parallel lists, no key both
  // written and deleted.
  std::string CheckWALRecord(const ZentorWALRecord& wal_record) const;
  // One stored value: exactly one field set, then that record's check.
  std::string CheckDbValue(const std::string& db_key, const DbValue& db_value) const;

  std::string CheckKeyRecord(const std::string& db_key, const KeyRecord& record) const;
  std::string CheckLockRecord(const std::string& db_key, const LockRecord& lock_record) const;
  std::string CheckNamespaceRecord(const std::string& db_key, const NamespaceRecord& ns_record) const;
  std::string CheckSessionRecord(const std::string& db_key, const SessionRecord& session_record) const;
  std::string CheckOpclockRecord(const std::string& db_key, const OpClockRecord& opclock_record) const;
  std::string CheckActiveNotificationRecord(const std::string& db_key, const ActiveNotificationRecord& record) const;

  // The namespace has `constituent_id` registered by `session_id`.
  static std::string CheckConstituentPresent(const NamespaceRecord& ns_record, int64_t session_id,
                                             int64_t constituent_id);

  // Every value `visit` yields (CheckDbValue), then the reference counts
  // of the shared notification records against the queued notifications
  // of all sessions: each record named, each count equal.
  std::string CheckAll(const Visitor& visit) const;

 private:
  // Every entry of a key's or lock's watcher or requester list has its
  // resource in its session, and no (session, request) pair repeats.
  template <typename List>
  std::string CheckRequestInSessionRecord(const List& request_list, const std::string& entity_name,
                                          SessionRecord::RegisteredRequest::Type type) const;
  // The list holds the entry (session_id, request_id).
  template <typename List>
  static std::string CheckRequestInRecord(const List& list, int64_t session_id, int64_t request_id);
  // The value under the session key of `session_id` holds a session
  // record: it is stored in *session, else the failure text is returned.
  std::string FindSession(int64_t session_id, const SessionRecord** session) const;

  Reader reader_;
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_DB_DB_CHECKS_H_
