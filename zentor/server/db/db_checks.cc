/*
 * Checks the consistency of database records and reports the first violation found as text, with
 * an empty string meaning that everything checked holds. CheckWALRecord looks at the shape of one
 * batch, while CheckDbValue picks the check for the one kind of record a value holds. Records
 * refer to each other by name and id, so those checks follow the references through `reader_`, and
 * a batch has to be fully applied before its values are checked. Links between sessions and keys
 * or locks are tested from both ends. CheckAll runs the value check on everything visited and then
 * compares notification reference counts, which no single value can prove.
 */
#include "zentor/server/db/db_checks.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer_proto.h"
#include "zentor/server/db/db_utils.h"

namespace tarvex::zentor::server {

namespace {

using RequestType = SessionRecord::RegisteredRequest::Type;

// What CheckLockRecord has seen of the holders so far on its walk over the requesters. The enum is
// unscoped, so FailedOp prints it as a number: a waiter found in front of a shared holder reads
// "(1 vs. 0)".
enum LockState { kFree = 0, kShared = 1, kExclusive = 2 };

// The text of a failed plain check.
std::string Failed(std::string_view condition) {
  // The trailing space lets callers append details such as a record's debug text directly.
  return "Check failed: " + std::string(condition) + " ";
}

// The text of a failed comparison: both values in parentheses.
template <typename A, typename B>
std::string FailedOp(std::string_view condition, const A& a, const B& b) {
  std::ostringstream text;
  // With a count of 2 where 1 is required, this gives "Check failed: count == 1 (2 vs. 1) ", again
  // ending in a space for details. Both operands need an output operator for streams.
  text << "Check failed: " << condition << " (" << a << " vs. " << b << ") ";
  return text.str();
}

// The value under `key` as its debug text (empty when absent).
std::string DebugText(const DbValue* value) { return value ? value->DebugString() : std::string(); }

}  // namespace

// Judges the batch by itself, without consulting `reader_`, so it doesn't depend on whether the
// batch has been applied. The values inside are not examined; that is CheckDbValue's part.
std::string DbChecker::CheckWALRecord(const ZentorWALRecord& wal_record) const {
  // A batch that neither writes nor deletes anything is rejected.
  if (!(wal_record.updated_keys_size() || wal_record.deleted_keys_size())) {
    return Failed("wal_record.updated_keys_size() || wal_record.deleted_keys_size()");
  }
  // Keys and values travel as two separate lists that belong together by position, so lists of
  // different length would leave a key without a value or a value without a key.
  if (wal_record.updated_keys_size() != wal_record.updated_values_size()) {
    return FailedOp("wal_record.updated_keys_size() == wal_record.updated_values_size()",
                    wal_record.updated_keys_size(), wal_record.updated_values_size());
  }
  // std::set_intersection needs sorted input, and the lists in the record have no promised order,
  // so both are copied into ordered sets. A key repeated within one list collapses here; only an
  // overlap between the two lists is looked for.
  const std::set<std::string> updated(wal_record.updated_keys().begin(), wal_record.updated_keys().end());
  const std::set<std::string> deleted(wal_record.deleted_keys().begin(), wal_record.deleted_keys().end());
  std::vector<std::string> intersection;
  std::set_intersection(updated.begin(), updated.end(), deleted.begin(), deleted.end(),
                        std::back_inserter(intersection));
  // A key in both lists would make the result depend on the order of application. With deletions
  // applied first, the key would survive with its new value. The key named in the text is the
  // smallest shared one, not the first in the batch.
  if (!intersection.empty()) {
    return Failed("intersection.empty()") + std::to_string(intersection.size()) + " keys found in both " +
           "update and delete values. First key: " + intersection.front();
  }
  return std::string();
}

// Requires exactly one of the known record kinds to be set and then applies that kind's own rules.
// `db_key` is the key the value is stored under; the record checks that receive it derive the key
// again from the record's contents and compare.
std::string DbChecker::CheckDbValue(const std::string& db_key, const DbValue& db_value) const {
  // A value missing a required field would serialise here (the release
  // build skips the check) but could never be parsed back at recovery.
  ZeroCopyBuffer zcbuf;
  // The bytes written are thrown away; only success matters. IsInitialized comes first so that a
  // missing required field stops the check before serialising, and InitializationErrorString then
  // names the missing fields.
  if (!db_value.IsInitialized() || !db_value.SerializeToZeroCopyStream(zcbuf.MakeProtoSerializer().get())) {
    return Failed("db_value.SerializeToZeroCopyStream( zcbuf->MakeProtoSerializer().get())") +
           db_value.InitializationErrorString();
  }
  bool found = false;
  std::string failure;
  // Each set field is checked in full before the next one is looked at.
  auto visit = [&](bool has, const std::function<std::string()>& check) {
    // Once a failure is recorded, later fields are skipped, so the first text is kept. For a value
    // with both a key record and a lock record, the key record is checked first; if it passes, the
    // lock record yields "!found" without its own check being run.
    if (!failure.empty() || !has) return;
    if (found) {
      failure = Failed("!found");
      return;
    }
    found = true;
    failure = check();
  };
  // For kinds without rules of their own. They still go through `visit` so that they count towards
  // the exactly-one rule. A new record kind needs a `visit` line too, or its values would end at
  // the "found" failure below.
  auto none = [] { return std::string(); };
  visit(db_value.has_key_record(), [&] { return CheckKeyRecord(db_key, db_value.key_record()); });
  visit(db_value.has_lock_record(), [&] { return CheckLockRecord(db_key, db_value.lock_record()); });
  visit(db_value.has_name_space_record(), [&] { return CheckNamespaceRecord(db_key, db_value.name_space_record()); });
  visit(db_value.has_session_record(), [&] { return CheckSessionRecord(db_key, db_value.session_record()); });
  visit(db_value.has_op_clock_record(), [&] { return CheckOpclockRecord(db_key, db_value.op_clock_record()); });
  visit(db_value.has_op_clock_bucket_cache_record(), none);
  visit(db_value.has_active_notification_record(),
        [&] { return CheckActiveNotificationRecord(db_key, db_value.active_notification_record()); });
  // The generators are plain numbers with only a lower bound, and the bounds differ: this one and
  // the incarnation generator start at 1, the lock sequencer may be -1 and the notification
  // generator may be 0. A session generator of 0 is reported as "(0 vs. 1)".
  visit(db_value.has_session_id_generator(), [&] {
    return db_value.session_id_generator() >= 1
               ? std::string()
               : FailedOp("db_value.session_id_generator() >= 1", db_value.session_id_generator(), 1);
  });
  visit(db_value.has_incarnation_id_generator(), [&] {
    return db_value.incarnation_id_generator() >= 1
               ? std::string()
               : FailedOp("db_value.incarnation_id_generator() >= 1", db_value.incarnation_id_generator(), 1);
  });
  visit(db_value.has_newlock_sequencer_generator(), [&] {
    return db_value.newlock_sequencer_generator() >= -1
               ? std::string()
               : FailedOp("db_value.newlock_sequencer_generator() >= -1", db_value.newlock_sequencer_generator(), -1);
  });
  visit(db_value.has_active_notification_record_id_generator(), [&] {
    return db_value.active_notification_record_id_generator() >= 0
               ? std::string()
               : FailedOp("db_value.active_notification_record_id_generator() >= 0",
                          db_value.active_notification_record_id_generator(), 0);
  });
  // Data-format and statistics records are accepted whatever they hold.
  visit(db_value.has_data_format_record(), none);
  visit(db_value.has_constituent_stats_record(), none);
  if (!failure.empty()) return failure;
  // Reached when no visited field is set, so an empty value is refused even though it may
  // serialise without trouble.
  if (!found) return Failed("found");
  return std::string();
}

// Checks the key-to-session direction: each watcher must name an existing session that lists this
// key as a kKeyWatch resource with the same request id. CheckSessionRecord covers the opposite
// direction.
std::string DbChecker::CheckKeyRecord(const std::string& db_key, const KeyRecord& record) const {
  if (DbUtils::GetDbKeyForKeyRecord(record.key()) != db_key) {
    return FailedOp("DbUtils::GetDbKeyForKeyRecord(record.key()) == db_key",
                    DbUtils::GetDbKeyForKeyRecord(record.key()), db_key);
  }
  return CheckRequestInSessionRecord(record.watchers(), record.key(), SessionRecord::RegisteredRequest::kKeyWatch);
}

// Checks the stored key, then that watchers and requesters are known to their sessions, and last
// the order of the requesters. The order matters: holders come first in the list and waiters
// follow them.
std::string DbChecker::CheckLockRecord(const std::string& db_key, const LockRecord& lock_record) const {
  if (DbUtils::GetDbKeyForLockRecord(lock_record.lock_name()) != db_key) {
    return FailedOp("DbUtils::GetDbKeyForLockRecord(lock_record.lock_name()) == db_key",
                    DbUtils::GetDbKeyForLockRecord(lock_record.lock_name()), db_key);
  }
  std::string failure = CheckRequestInSessionRecord(lock_record.watchers(), lock_record.lock_name(),
                                                    SessionRecord::RegisteredRequest::kLockWatch);
  // A lock without requesters is valid and may exist just for its watchers. Returning here also
  // keeps it from the final test, which demands a holder.
  if (!failure.empty() || lock_record.requesters().empty()) return failure;
  failure = CheckRequestInSessionRecord(lock_record.requesters(), lock_record.lock_name(),
                                        SessionRecord::RegisteredRequest::kLockRequest);
  if (!failure.empty()) return failure;
  // From the back: waiters, then either one exclusive holder or shared ones.
  LockState lock_state = kFree;
  // Traced from the back, [shared held, shared held, waiting] stays kFree at the waiter, then
  // becomes kShared twice and passes. [waiting, shared held] turns kShared first and fails at the
  // waiter. [shared held, exclusive held] turns kExclusive and fails at the shared entry.
  for (int i = lock_record.requesters_size() - 1; i >= 0; --i) {
    const LockRecord::LockRequester& requester = lock_record.requesters(i);
    // A waiter or an exclusive holder is acceptable only while no holder has been seen behind it.
    // A waiter leaves the state at kFree, so any number of waiters can follow the holders; an
    // exclusive holder changes it, so nothing may stand in front of it.
    if (!requester.is_held() || requester.is_exclusive()) {
      if (lock_state != kFree) return FailedOp("lock_state == kFree", lock_state, kFree);
      if (requester.is_held()) lock_state = kExclusive;
    } else {
      if (lock_state != kFree && lock_state != kShared) return Failed("lock_state == kFree || lock_state == kShared");
      lock_state = kShared;
    }
  }
  // The state is still kFree only if every requester is waiting. A lock that has requesters must
  // have at least one holder.
  if (lock_state == kFree) return Failed("lock_state != kFree");
  return std::string();
}

// On success `*session` points into the value returned by `reader_`, not to a copy, so it is
// usable only as long as that value stays in place. On failure `*session` is left untouched, and
// callers must test the returned text before using it.
std::string DbChecker::FindSession(int64_t session_id, const SessionRecord** session) const {
  const std::string session_key = DbUtils::GetDbKeyForSessionRecord(session_id);
  const DbValue* session_db_value = reader_(session_key);
  // An absent key and a value of another kind give the same failure; they differ in the text,
  // since the debug text is empty for an absent key.
  if (!session_db_value || !session_db_value->has_session_record()) {
    return Failed("session_db_value.has_session_record()") + DebugText(session_db_value) +
           " expected session: " + session_key;
  }
  *session = &session_db_value->session_record();
  return std::string();
}

// For each registered constituent, requires agreement between this record, the constituent's
// statistics record if there is one, and the session that registered it. The session must hold a
// kLivenessRegistration resource whose request id is the constituent id.
std::string DbChecker::CheckNamespaceRecord(const std::string& db_key, const NamespaceRecord& ns_record) const {
  if (DbUtils::GetDbKeyForNamespaceRecord(ns_record.name_space()) != db_key) {
    return FailedOp("DbUtils::GetDbKeyForNamespaceRecord(ns_record.name_space()) == db_key",
                    DbUtils::GetDbKeyForNamespaceRecord(ns_record.name_space()), db_key);
  }
  std::set<int64_t> found_constituents;
  for (const NamespaceRecord::Constituent& constituent : ns_record.registered_constituents()) {
    found_constituents.insert(constituent.constituent_id());
    const DbValue* constituent_db_value =
        reader_(DbUtils::GetDbKeyForConstituentRecord(ns_record.name_space(), constituent.constituent_id()));
    // A missing statistics record is accepted. One that exists must be of the right kind and name
    // the same session as the registration.
    if (constituent_db_value) {
      if (!constituent_db_value->has_constituent_stats_record()) {
        return Failed("constituent_db_value.has_constituent_stats_record()") + constituent_db_value->DebugString();
      }
      const ConstituentStatsProto& constituent_record = constituent_db_value->constituent_stats_record();
      // An unset field reads as its default value, which could equal a real session id by chance,
      // so presence is tested as well as equality.
      if (!(constituent_record.has_last_known_session_id() &&
            constituent_record.last_known_session_id() == constituent.session_id())) {
        return Failed("constituent_record.has_last_known_session_id() && "
                      "constituent_record.last_known_session_id() == constituent.session_id()") +
               "Session id mismatch between constituent record and namespace " + "record. constituent record:\n" +
               constituent_record.DebugString() + "\nnamespace record:\n" + ns_record.DebugString();
      }
    }
    const SessionRecord* session = nullptr;
    std::string failure = FindSession(constituent.session_id(), &session);
    if (!failure.empty()) return failure;
    int64_t index = -1;
    if (!DbUtils::FindResourceInSession(*session, SessionRecord::RegisteredRequest::kLivenessRegistration,
                                        ns_record.name_space(), constituent.constituent_id(), &index, false)) {
      return Failed("found") + StringPrintf("(ns, constituent) - (%s, %ld), not found in session %ld",
                                            ns_record.name_space().c_str(), constituent.constituent_id(),
                                            constituent.session_id());
    }
  }
  // The set holds constituent ids alone, so one id registered twice is caught even under two
  // different sessions: ids 7 and 7 give "(1 vs. 2)". Multiplying by 1ULL makes the signed list
  // size unsigned for the comparison.
  if (found_constituents.size() != ns_record.registered_constituents_size() * 1ULL) {
    return FailedOp("found_constituents.size() == ns_record.registered_constituents_size() * 1ULL",
                    found_constituents.size(), ns_record.registered_constituents_size() * 1ULL) +
           ns_record.DebugString();
  }
  return std::string();
}

// Checks the queue of unacknowledged notifications, in either its older or its current form, and
// then that every resource the session lists is also recorded on the key, lock or namespace it
// names.
std::string DbChecker::CheckSessionRecord(const std::string& db_key, const SessionRecord& session_record) const {
  if (DbUtils::GetDbKeyForSessionRecord(session_record.session_id()) != db_key) {
    return FailedOp("DbUtils::GetDbKeyForSessionRecord(session_record.session_id()) == db_key",
                    DbUtils::GetDbKeyForSessionRecord(session_record.session_id()), db_key);
  }
  // The older list is still read: logs written before the shared records
  // may hold it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const int num_unacked_notifications = session_record.legacy_unacked_notifications_deprecated_size();
  // The older list follows the same numbering rules as the current one: ids rise by exactly one
  // and the last equals highest_notification_id. Ids 4, 5, 6 with a highest of 6 pass; 4, 6 fails
  // with "(6 vs. 5)". A session may not have entries in both lists.
  if (num_unacked_notifications > 0) {
    if (session_record.unacked_queued_notification_vec_size() != 0) {
      return Failed("session_record.legacy_unacked_notifications_deprecated_size() == 0 || "
                    "session_record.unacked_queued_notification_vec_size() == 0");
    }
    // Comparing `ii + 1` with the size keeps the look-ahead inside the list; with a single entry
    // the loop does nothing.
    for (int ii = 0; ii + 1 < num_unacked_notifications; ++ii) {
      const int64_t next = session_record.legacy_unacked_notifications_deprecated(ii + 1).notification_id();
      const int64_t curr = session_record.legacy_unacked_notifications_deprecated(ii).notification_id();
      if (next != curr + 1) {
        return FailedOp("session_record.legacy_unacked_notifications_deprecated(ii+1). notification_id() == "
                        "session_record.legacy_unacked_notifications_deprecated(ii). notification_id() + 1",
                        next, curr + 1);
      }
    }
    const int64_t last =
        session_record.legacy_unacked_notifications_deprecated(num_unacked_notifications - 1).notification_id();
    if (session_record.highest_notification_id() != last) {
      return FailedOp("session_record.highest_notification_id() == "
                      "session_record.legacy_unacked_notifications_deprecated( "
                      "num_unacked_notifications - 1).notification_id()",
                      session_record.highest_notification_id(), last);
    }
  }
#pragma GCC diagnostic pop
  const int num_queued = session_record.unacked_queued_notification_vec_size();
  // Queue entries carry just a session-local number and the id of a shared notification record.
  // The local numbers must be consecutive, and each shared record must exist under the key derived
  // from its id and carry that same id.
  for (int i = 0; i < num_queued; ++i) {
    const SessionRecord::QueuedNotification& curr = session_record.unacked_queued_notification_vec(i);
    if (i > 0) {
      const SessionRecord::QueuedNotification& prev = session_record.unacked_queued_notification_vec(i - 1);
      if (curr.session_local_id() != prev.session_local_id() + 1) {
        return FailedOp("curr.session_local_id() == prev.session_local_id() + 1", curr.session_local_id(),
                        prev.session_local_id() + 1);
      }
    }
    const DbValue* value = reader_(DbUtils::GetDbKeyForActiveNotificationRecord(curr.active_notification_record_id()));
    if (!value) return Failed("iter != shard.end()");
    if (!value->has_active_notification_record()) return Failed("iter->second.has_active_notification_record()");
    const ActiveNotificationRecord& active_notification_record = value->active_notification_record();
    if (active_notification_record.id() != curr.active_notification_record_id()) {
      return FailedOp("active_notification_record.id() == curr.active_notification_record_id()",
                      active_notification_record.id(), curr.active_notification_record_id());
    }
  }
  // An empty queue puts no demand on highest_notification_id, so the session may keep its last
  // number after everything has been acknowledged.
  if (num_queued > 0) {
    const SessionRecord::QueuedNotification& last_notification =
        session_record.unacked_queued_notification_vec(num_queued - 1);
    if (session_record.highest_notification_id() != last_notification.session_local_id()) {
      return FailedOp("session_record.highest_notification_id() == last_notification.session_local_id()",
                      session_record.highest_notification_id(), last_notification.session_local_id());
    }
  }
  const int64_t session_id = session_record.session_id();
  // The session-to-record direction. The resource type decides which record is read and which of
  // its lists must contain the pair of session id and request id; a missing record and one of the
  // wrong kind fail alike.
  for (const SessionRecord::RegisteredRequest& resource : session_record.resources()) {
    std::string failure;
    switch (resource.type()) {
      case SessionRecord::RegisteredRequest::kKeyWatch: {
        const DbValue* db_value = reader_(DbUtils::GetDbKeyForKeyRecord(resource.entity_name()));
        if (!db_value || !db_value->has_key_record()) return Failed("db_value.has_key_record()");
        failure = CheckRequestInRecord(db_value->key_record().watchers(), session_id, resource.request_id());
        break;
      }
      // Watches and requests on a lock live in the same record but in separate lists, so they
      // share the lookup and differ only in the list searched.
      case SessionRecord::RegisteredRequest::kLockWatch:
      case SessionRecord::RegisteredRequest::kLockRequest: {
        const DbValue* db_value = reader_(DbUtils::GetDbKeyForLockRecord(resource.entity_name()));
        if (!db_value || !db_value->has_lock_record()) return Failed("db_value.has_lock_record()");
        const LockRecord& lock_record = db_value->lock_record();
        failure = resource.type() == SessionRecord::RegisteredRequest::kLockRequest
                      ? CheckRequestInRecord(lock_record.requesters(), session_id, resource.request_id())
                      : CheckRequestInRecord(lock_record.watchers(), session_id, resource.request_id());
        break;
      }
      // Both types read the namespace record. For a registration the resource's request id is the
      // constituent id and is matched against the constituents; for a watch it is an ordinary
      // request id matched against the watchers.
      case SessionRecord::RegisteredRequest::kLivenessWatch:
      case SessionRecord::RegisteredRequest::kLivenessRegistration: {
        const DbValue* db_value = reader_(DbUtils::GetDbKeyForNamespaceRecord(resource.entity_name()));
        if (!db_value || !db_value->has_name_space_record()) return Failed("db_value.has_name_space_record()");
        const NamespaceRecord& ns_record = db_value->name_space_record();
        failure = resource.type() == SessionRecord::RegisteredRequest::kLivenessRegistration
                      ? CheckConstituentPresent(ns_record, session_id, resource.request_id())
                      : CheckRequestInRecord(ns_record.watchers(), session_id, resource.request_id());
        break;
      }
      // Any non-empty text is a failure to the caller, so a resource type not handled above fails
      // the whole session record. A new type needs its own case here.
      default:
        return "Control should never reach here.";
    }
    if (!failure.empty()) return failure;
  }
  return std::string();
}

// The key is built without arguments, so there is one place where an op clock record may be
// stored. Within it each constituent id may appear once; two clocks for the same constituent
// shrink the set and fail the size comparison.
std::string DbChecker::CheckOpclockRecord(const std::string& db_key, const OpClockRecord& opclock_record) const {
  if (db_key != DbUtils::GetDbKeyForOpClockRecord()) {
    return FailedOp("db_key == DbUtils::GetDbKeyForOpClockRecord()", db_key, DbUtils::GetDbKeyForOpClockRecord());
  }
  std::set<int64_t> constituents;
  for (const OpClock& op_clock : opclock_record.op_clocks()) constituents.insert(op_clock.constituent_id());
  if (constituents.size() != opclock_record.op_clocks_size() * 1ULL) {
    return FailedOp("constituents.size() == opclock_record.op_clocks_size() * 1ULL", constituents.size(),
                    opclock_record.op_clocks_size() * 1ULL);
  }
  return std::string();
}

// Checks what the record can show by itself: an id above 0 that matches its key, exactly one kind
// of notification in the payload, and a positive reference count. Whether that count is the true
// number of references is left to CheckAll.
std::string DbChecker::CheckActiveNotificationRecord(const std::string& db_key,
                                                     const ActiveNotificationRecord& record) const {
  if (db_key != DbUtils::GetDbKeyForActiveNotificationRecord(record.id())) {
    return FailedOp("db_key == DbUtils::GetDbKeyForActiveNotificationRecord(record.id())", db_key,
                    DbUtils::GetDbKeyForActiveNotificationRecord(record.id()));
  }
  if (record.id() <= 0) return FailedOp("record.id() > 0", record.id(), 0);
  if (!record.has_client_notification()) return Failed("record.has_client_notification()");
  const int count = DbUtils::NotificationKindCount(record.client_notification());
  if (count != 1) return FailedOp("count == 1", count, 1);
  if (record.ref_count() <= 0) return FailedOp("record.ref_count() > 0", record.ref_count(), 0);
  return std::string();
}

// Both ids have to match in the same entry, so a constituent registered by another session counts
// as not present.
std::string DbChecker::CheckConstituentPresent(const NamespaceRecord& ns_record, int64_t session_id,
                                               int64_t constituent_id) {
  for (const NamespaceRecord::Constituent& constituent : ns_record.registered_constituents()) {
    if (constituent.constituent_id() == constituent_id && constituent.session_id() == session_id) {
      return std::string();
    }
  }
  return StringPrintf("(session_id, constituent_id) - (%ld, %ld) not found.", session_id, constituent_id);
}

template <typename List>
std::string DbChecker::CheckRequestInSessionRecord(const List& request_list, const std::string& entity_name,
                                                   RequestType type) const {
  // Duplicates are judged on the pair, so one session may appear several times with different
  // request ids. Entries (3, 1) and (3, 2) pass, while (3, 1) listed twice leaves one element in
  // the set and fails with "(1 vs. 2)" after the loop.
  std::set<std::pair<int64_t, int64_t>> request_set;
  for (const auto& entry : request_list) {
    request_set.emplace(entry.session_id(), entry.request_id());
    const SessionRecord* session = nullptr;
    std::string failure = FindSession(entry.session_id(), &session);
    if (!failure.empty()) return failure;
    int64_t index = -1;
    if (!DbUtils::FindResourceInSession(*session, type, entity_name, entry.request_id(), &index, false)) {
      return Failed("found") + "Resource type " + std::to_string(static_cast<int>(type)) + " with request id " +
             std::to_string(entry.request_id()) + " not found in session " + std::to_string(entry.session_id());
    }
  }
  if (request_set.size() != request_list.size() * 1ULL) {
    return FailedOp("request_set.size() == request_list.size() * 1ULL", request_set.size(),
                    request_list.size() * 1ULL);
  }
  return std::string();
}

// The counterpart of CheckRequestInSessionRecord: searches a record's list for one request known
// from the session. It stops at the first match and so doesn't notice duplicates; those are found
// when the record itself is checked.
template <typename List>
std::string DbChecker::CheckRequestInRecord(const List& list, int64_t session_id, int64_t request_id) {
  for (const auto& entry : list) {
    if (entry.session_id() == session_id && entry.request_id() == request_id) return std::string();
  }
  return StringPrintf("(session_id, request_id) - (%ld, %ld) not found.", session_id, request_id);
}

// `visit` must cover the same values that `reader_` finds, and must pass references to the stored
// values themselves, because pointers to notification records are kept until after the visit has
// ended.
std::string DbChecker::CheckAll(const Visitor& visit) const {
  std::string failure;
  std::map<int64_t, int64_t> notification_ref_count_map;
  std::vector<const ActiveNotificationRecord*> active_notification_record_vec;
  visit([&](const std::string& key, const DbValue& value) {
    // The visitor has no way to stop early, so after the first failure the remaining calls return
    // at once and that text is kept.
    if (!failure.empty()) return;
    failure = CheckDbValue(key, value);
    if (value.has_session_record()) {
      // Counts each queue entry, not each session: if two sessions queue notification 5 once each,
      // its tally is 2 and its record must have a ref_count of 2. The older notification list
      // holds no references to shared records and isn't counted.
      for (const auto& queued : value.session_record().unacked_queued_notification_vec()) {
        ++notification_ref_count_map[queued.active_notification_record_id()];
      }
    } else if (value.has_active_notification_record()) {
      active_notification_record_vec.push_back(&value.active_notification_record());
    }
  });
  if (!failure.empty()) return failure;
  // The comparison has to wait until the visit is over, since sessions and notification records
  // may come in any order and a tally is complete only at the end.
  for (const ActiveNotificationRecord* record : active_notification_record_vec) {
    auto iter = notification_ref_count_map.find(record->id());
    // A notification record that no session has queued is a violation, whatever its ref_count
    // says.
    if (iter == notification_ref_count_map.end()) {
      return Failed("iter != notification_ref_count_map.end()") + record->DebugString();
    }
    if (iter->second != record->ref_count()) {
      return FailedOp("iter->second == record->ref_count()", iter->second, record->ref_count()) +
             record->DebugString();
    }
  }
  // By now every visited record has a matching tally, so a difference in size means that a session
  // refers to a notification whose record was not visited, or that the same record id was visited
  // twice.
  if (notification_ref_count_map.size() != active_notification_record_vec.size()) {
    return FailedOp("notification_ref_count_map.size() == active_notification_record_vec.size()",
                    notification_ref_count_map.size(), active_notification_record_vec.size());
  }
  return std::string();
}

}  // namespace tarvex::zentor::server
