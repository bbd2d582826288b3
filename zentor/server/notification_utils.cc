/*
 * Keeps the queue of unacknowledged notifications in each session record: adds to it, trims it and
 * turns it into messages for the client. A notification is stored either as a full copy in the
 * session's legacy list or once in a shared, reference-counted record that small session entries
 * point to. Queueing chooses the form for each recipient, and a session never holds both at once.
 * Ids rise along either list, and the session's highest id equals that of its last entry, which
 * the trimming and delivery loops rely on. Changes are made through the caller's DbWrapper, and
 * flushing is left to the caller.
 */
#include "zentor/server/notification_utils.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <string>

#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/key_data_obfuscator.h"

// Read at each queueing, so switching it off affects later notifications only; entries already
// replaced do not come back.
DEFINE_bool(zentor_dedup_notifications, true, "Whether deduplication of notifications is enabled.");

namespace tarvex::zentor::server {

namespace {

// The legacy list is deprecated for new stored formats; this unit still
// keeps it for sessions that have copies in it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
int LegacySize(const SessionRecord& session) { return session.legacy_unacked_notifications_deprecated_size(); }
// The legacy field is reached only through these small helpers, which keeps the suppressed
// deprecation warning to a few lines.
const stub::ClientNotification& LegacyAt(const SessionRecord& session, int index) {
  return session.legacy_unacked_notifications_deprecated(index);
}
stub::ClientNotification* AddLegacy(SessionRecord* session) {
  return session->add_legacy_unacked_notifications_deprecated();
}
google::protobuf::RepeatedPtrField<stub::ClientNotification>* MutableLegacy(SessionRecord* session) {
  return session->mutable_legacy_unacked_notifications_deprecated();
}
#pragma GCC diagnostic pop

}  // namespace

// Queues one notification for many recipients. The shared record is made when the first recipient
// needs it, so an empty list or one of legacy sessions alone leaves no unused record behind. With
// three different sessions, one of them legacy, the result is one full copy and one shared record
// with a count of 2.
template <typename RecipientList>
void NotificationUtils::QueueNotifications(const stub::ClientNotification& notification,
                                           const RecipientList& recipients, const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  ActiveNotificationRecord* shared_record = nullptr;
  for (const auto& recipient : recipients) {
    if (ShouldUseDeprecatedNotificationForSession(recipient.session_id(), db_wrapper)) {
      // Every legacy recipient needs a copy of its own, because the request id and the session's
      // notification id are written into it.
      auto copy = std::make_shared<stub::ClientNotification>(notification);
      SetRequestId(recipient.request_id(), copy.get());
      AssignIdAndQueueNotificationDeprecated(copy, recipient.session_id(), db_wrapper);
      continue;
    }
    if (!shared_record) {
      std::shared_ptr<DbValue> value = CreateNewActiveNotificationRecord(db_wrapper);
      shared_record = value->mutable_active_notification_record();
      *shared_record->mutable_client_notification() = notification;
      // Starts at zero because AddQueuedNotificationToSession adds one for each entry that points
      // here.
      shared_record->set_ref_count(0);
    }
    AddQueuedNotificationToSession(recipient.session_id(), recipient.request_id(), shared_record, db_wrapper);
  }
}

// The template is defined in this source file, so each recipient list type used elsewhere needs an
// instantiation here or linking fails.
template void NotificationUtils::QueueNotifications(const stub::ClientNotification&,
                                                    const std::vector<LockRecord::LockRequester>&,
                                                    const DbWrapperPtr&);
template void NotificationUtils::QueueNotifications(const stub::ClientNotification&,
                                                    const google::protobuf::RepeatedPtrField<LockRecord::Watcher>&,
                                                    const DbWrapperPtr&);
template void NotificationUtils::QueueNotifications(
    const stub::ClientNotification&, const google::protobuf::RepeatedPtrField<NamespaceRecord::NamespaceWatcher>&,
    const DbWrapperPtr&);
template void NotificationUtils::QueueNotifications(const stub::ClientNotification&,
                                                    const google::protobuf::RepeatedPtrField<KeyRecord::KeyWatcher>&,
                                                    const DbWrapperPtr&);

// The request id sits inside the type-specific part, so each type has its own branch. A type not
// listed ends the process; a new one must be added here before it can be queued.
void NotificationUtils::SetRequestId(int64_t request_id, stub::ClientNotification* notification) {
  CHECK(notification);
  if (notification->has_lock_acquired_notifications()) {
    notification->mutable_lock_acquired_notifications()->set_request_id(request_id);
  } else if (notification->has_lock_watch_notifications()) {
    notification->mutable_lock_watch_notifications()->set_request_id(request_id);
  } else if (notification->has_lock_yield_notifications()) {
    notification->mutable_lock_yield_notifications()->set_request_id(request_id);
  } else if (notification->has_ns_watch_notifications()) {
    notification->mutable_ns_watch_notifications()->set_request_id(request_id);
  } else if (notification->has_key_watch_notification()) {
    notification->mutable_key_watch_notification()->set_request_id(request_id);
  } else {
    LOG(FATAL) << "Unexpected notification type: " << DbUtils::LogText(*notification);
  }
}

// The stored number is the last id given out. Without a generator it starts from 0, so the first
// id is 1 and the next 2. Ids only go up, so the id of a deleted record is not used again.
int64_t NotificationUtils::GenerateIdForActiveNotification(const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  const std::string key = DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator();
  CHECK(!key.empty());
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(key);
  if (db_value) {
    CHECK(db_value->has_active_notification_record_id_generator());
  } else {
    db_value = db_wrapper->CreateNewDbValue(key);
    db_value->set_active_notification_record_id_generator(0);
  }
  const int64_t id = db_value->active_notification_record_id_generator() + 1;
  db_value->set_active_notification_record_id_generator(id);
  return id;
}

std::shared_ptr<DbValue> NotificationUtils::CreateNewActiveNotificationRecord(const DbWrapperPtr& db_wrapper) {
  const int64_t id = GenerateIdForActiveNotification(db_wrapper);
  const std::string new_record_db_key = DbUtils::GetDbKeyForActiveNotificationRecord(id);
  // A record already present under a fresh id would mean that the generator had fallen behind the
  // records.
  CHECK(!db_wrapper->MutableDbValue(new_record_db_key));
  std::shared_ptr<DbValue> value = db_wrapper->CreateNewDbValue(new_record_db_key);
  value->mutable_active_notification_record()->set_id(id);
  VLOG(1) << "CreateNewActiveNotificationRecord: " << DbUtils::LogText(value->active_notification_record());
  return value;
}

// Decides which of the two forms a session gets. A database without a format record, or with
// reference counting off, always uses copies. Otherwise a session that still has copies keeps
// getting them until its list is empty: with two copies left, a third joins them, and after all
// three are acknowledged the next notification uses a shared record. This keeps the order within
// one list.
bool NotificationUtils::ShouldUseDeprecatedNotificationForSession(int64_t session_id,
                                                                  const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  std::shared_ptr<const DbValue> db_value = db_wrapper->LookupDbValue(DbUtils::GetDbKeyForDataFormatRecord());
  if (!db_value) return true;
  CHECK(db_value->has_data_format_record()) << DbUtils::LogText(*db_value);
  if (!db_value->data_format_record().use_refcounted_notifications()) return true;
  std::shared_ptr<const DbValue> session_db_value =
      db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(session_id));
  // From here on the session has to exist. In the two legacy cases above this is not looked at,
  // and MutableSessionRecord makes the check when the copy is queued.
  CHECK(session_db_value);
  CHECK(session_db_value->has_session_record());
  const SessionRecord& session = session_db_value->session_record();
  if (LegacySize(session) == 0) return false;
  CHECK(LegacySize(session) == 0 ||
        session.unacked_queued_notification_vec_size() == 0);
  return true;
}

// A queue entry counts as a reference to its record, so a missing record breaks the counting and
// ends the process; callers need not test for null.
ActiveNotificationRecord* NotificationUtils::GetActiveNotificationRecord(
    const SessionRecord::QueuedNotification& queued_notification, const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  CHECK(queued_notification.has_active_notification_record_id());
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(
      DbUtils::GetDbKeyForActiveNotificationRecord(queued_notification.active_notification_record_id()));
  CHECK(db_value);
  CHECK(db_value->has_active_notification_record());
  // The batch's cache keeps the value alive until the batch ends.
  return db_value->mutable_active_notification_record();
}

// Drops one reference. A count of 3 becomes 2, while a count of 1 deletes the record instead of
// storing 0. The caller must remove the matching queue entry as well, or that entry would point to
// nothing.
void NotificationUtils::DecrementActiveNotificationRecordRefCount(int64_t id, const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  const std::string key = DbUtils::GetDbKeyForActiveNotificationRecord(id);
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(key);
  CHECK(db_value);
  CHECK(db_value->has_active_notification_record());
  ActiveNotificationRecord* record = db_value->mutable_active_notification_record();
  const int32_t ref_count = record->ref_count();
  // An entry that still refers to the record must be included in the count, so zero or less means
  // a reference was dropped twice.
  CHECK(ref_count > 0);
  if (ref_count == 1) {
    VLOG(1) << "Notification update record deleted: " << DbUtils::LogText(*record);
    db_wrapper->DeleteDbValue(key);
    return;
  }
  record->set_ref_count(ref_count - 1);
  VLOG(1) << "Notification update record ref count decremented: " << DbUtils::LogText(*record);
}

// Gives a pointer into the batch's own value, so edits through it become part of the batch. A
// missing session is fatal, so callers may pass only sessions that exist.
SessionRecord* NotificationUtils::MutableSessionRecord(int64_t session_id, const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  std::shared_ptr<DbValue> session_db_value = db_wrapper->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(session_id));
  CHECK(session_db_value);
  CHECK(session_db_value->has_session_record());
  return session_db_value->mutable_session_record();
}

void NotificationUtils::AssignIdAndQueueNotificationDeprecated(
    const std::shared_ptr<stub::ClientNotification>& notification, int64_t session_id,
    const DbWrapperPtr& db_wrapper) {
  CHECK(notification);
  SessionRecord* mutable_session = MutableSessionRecord(session_id, db_wrapper);
  // Copies and shared entries must not mix in one session, as their order relative to each other
  // would be lost.
  CHECK(mutable_session->unacked_queued_notification_vec_size() == 0);
  const int notifications_size = LegacySize(*mutable_session);
  if (notifications_size > 0) {
    // The highest id and the last copy must agree, or the next id could repeat one or leave the
    // list out of order.
    CHECK(mutable_session->highest_notification_id() ==
          LegacyAt(*mutable_session, notifications_size - 1).notification_id());
  }
  // Counts on from the session's highest id and not from the list: if copies up to 7 were all
  // acknowledged and removed, the next one is still 8.
  const int64_t id = mutable_session->highest_notification_id() + 1;
  notification->set_notification_id(id);
  mutable_session->set_highest_notification_id(id);
  *AddLegacy(mutable_session) = *notification;
}

// Tells whether curr may take the place of last. Both must be of the same type and watch the same
// thing: lock name and constituent for locks, namespace and constituent for namespaces. Request
// ids are not compared here; CanDedupLastNotification has done that already.
bool NotificationUtils::AreDeliveredNotificationsCompatibleForDedup(const stub::ClientNotification& last,
                                                                    const stub::ClientNotification& curr) {
  DbUtils::ValidateDeliveredNotification(last, false);
  DbUtils::ValidateDeliveredNotification(curr, false);
  // A client may use one request id for watches of several things, or again
  // after a cancel: such pairs are not of one watch and are both kept.
  if (last.has_lock_watch_notifications()) {
    return curr.has_lock_watch_notifications() &&
           last.lock_watch_notifications().lock_name() == curr.lock_watch_notifications().lock_name() &&
           last.lock_watch_notifications().constituent_id() == curr.lock_watch_notifications().constituent_id();
  }
  if (last.has_ns_watch_notifications()) {
    return curr.has_ns_watch_notifications() &&
           last.ns_watch_notifications().ns() == curr.ns_watch_notifications().ns() &&
           last.ns_watch_notifications().constituent_id() == curr.ns_watch_notifications().constituent_id();
  }
  if (last.has_key_watch_notification()) {
    // Key notifications must also follow each other directly: version 5 may replace version 4, but
    // 6 may not, because the gap shows that the two are not neighbouring changes.
    return curr.has_key_watch_notification() &&
           last.key_watch_notification().key() == curr.key_watch_notification().key() &&
           curr.key_watch_notification().version() == last.key_watch_notification().version() + 1;
  }
  // Lock-acquired and yield notifications end up here, so each of them is kept.
  return false;
}

// Allows only the newest queued entry to be replaced, and only while it has not been sent. The
// cheap tests on flag, request id and sent id come before the two records are fetched and
// compared.
bool NotificationUtils::CanDedupLastNotification(const SessionRecord& session,
                                                 const SessionRecord::QueuedNotification& last_notification,
                                                 const SessionRecord::QueuedNotification& new_notification,
                                                 const DbWrapperPtr& db_wrapper) {
  CHECK(db_wrapper);
  if (!FLAGS_zentor_dedup_notifications) return false;
  if (last_notification.request_id() != new_notification.request_id()) return false;
  CHECK(last_notification.has_session_local_id());
  // The last entry has the highest id in the session, so the client cannot have been sent anything
  // beyond it.
  CHECK(session.highest_notification_id_sent_to_client() <= last_notification.session_local_id());
  // With a last id of 5 and 4 sent, the entry may still be changed. With 5 sent the client may
  // already have it, and new content under the same id could be taken for a repeat.
  if (session.highest_notification_id_sent_to_client() == last_notification.session_local_id()) return false;
  const ActiveNotificationRecord* last_record = GetActiveNotificationRecord(last_notification, db_wrapper);
  const ActiveNotificationRecord* new_record = GetActiveNotificationRecord(new_notification, db_wrapper);
  if (!AreDeliveredNotificationsCompatibleForDedup(last_record->client_notification(),
                                                   new_record->client_notification())) {
    return false;
  }
  VLOG(2) << "Overwriting: " << last_notification.ShortDebugString() << " with "
          << new_notification.ShortDebugString() << " for session: " << session.session_id()
          << "\n. Notify records : \n"
          << DbUtils::LogText(*last_record) << "\n"
          << DbUtils::LogText(*new_record);
  return true;
}

// Appends an entry for notify_record or puts it in place of the last one, and takes a reference in
// both cases. With a highest id of 5, a plain append gets 6 and raises the highest to 6; a
// replacement reuses 5 and leaves the highest alone, so no gap appears.
void NotificationUtils::AddQueuedNotificationToSession(int64_t session_id, int64_t request_id,
                                                       ActiveNotificationRecord* notify_record,
                                                       const DbWrapperPtr& db_wrapper) {
  CHECK(notify_record);
  SessionRecord* mutable_session = MutableSessionRecord(session_id, db_wrapper);
  CHECK(LegacySize(*mutable_session) == 0);
  const int queued = mutable_session->unacked_queued_notification_vec_size();
  const SessionRecord::QueuedNotification* last_notification =
      queued > 0 ? &mutable_session->unacked_queued_notification_vec(queued - 1) : nullptr;
  if (last_notification) {
    CHECK(mutable_session->highest_notification_id() == last_notification->session_local_id());
  }
  SessionRecord::QueuedNotification new_notification;
  new_notification.set_active_notification_record_id(notify_record->id());
  // Provisional: a replacement below swaps it for the id of the entry it takes over.
  new_notification.set_session_local_id(mutable_session->highest_notification_id() + 1);
  new_notification.set_request_id(request_id);
  if (last_notification &&
      CanDedupLastNotification(*mutable_session, *last_notification, new_notification, db_wrapper)) {
    LOG(INFO) << "Deduping notification (session id, local id): (" << session_id << ", "
              << last_notification->session_local_id() << ")";
    new_notification.set_session_local_id(last_notification->session_local_id());
    // Copied out before RemoveLast, because last_notification points into the list and must not be
    // read once the element is gone.
    const int64_t last_record_id = last_notification->active_notification_record_id();
    mutable_session->mutable_unacked_queued_notification_vec()->RemoveLast();
    // The replaced entry held a reference of its own. If it was the last one, its record is
    // deleted here; otherwise other sessions go on using it.
    DecrementActiveNotificationRecordRefCount(last_record_id, db_wrapper);
  } else {
    mutable_session->set_highest_notification_id(new_notification.session_local_id());
  }
  *mutable_session->add_unacked_queued_notification_vec() = new_notification;
  // Matches the entry just added, so the count stays equal to the number of entries pointing to
  // the record.
  notify_record->set_ref_count(notify_record->ref_count() + 1);
  CHECK(notify_record->ref_count() > 0);
}

// Drops everything up to and including max_id. Ids rise along the list, so the entries to drop
// form a run at the front: with 4, 5, 6 and a max_id of 5, the first two go and 6 stays. A max_id
// below the first id removes nothing.
void NotificationUtils::RemoveNotificationsFromSession(SessionRecord* session_record, int64_t max_id,
                                                       const DbWrapperPtr& db_wrapper) {
  CHECK(session_record);
  CHECK(db_wrapper);
  VLOG(1) << "RemoveNotificationsFromSession: " << "MaxId " << max_id << " : " << session_record->ShortDebugString();
  CHECK(LegacySize(*session_record) == 0 || session_record->unacked_queued_notification_vec_size() == 0);
  int legacy_run = 0;
  while (legacy_run < LegacySize(*session_record) &&
         LegacyAt(*session_record, legacy_run).notification_id() <= max_id) {
    ++legacy_run;
  }
  // Copies own their content, so no count has to be adjusted for them.
  if (legacy_run > 0) MutableLegacy(session_record)->DeleteSubrange(0, legacy_run);

  auto* queued = session_record->mutable_unacked_queued_notification_vec();
  int queued_run = 0;
  while (queued_run < queued->size() && queued->Get(queued_run).session_local_id() <= max_id) {
    // The reference is given back while the entry can still be read; the entries themselves are
    // removed in one go after the loop.
    DecrementActiveNotificationRecordRefCount(queued->Get(queued_run).active_notification_record_id(), db_wrapper);
    ++queued_run;
  }
  if (queued_run > 0) queued->DeleteSubrange(0, queued_run);
}

// Appends the messages up to max_persisted_notification_id to the output without clearing what is
// there. The bound holds back entries that are not yet durable, which the client must not see. The
// session is only read, so the same messages come again on a later call until
// RemoveNotificationsFromSession drops them.
void NotificationUtils::PopulateDeliveredNotifications(
    const SessionRecord& session_record, int64_t max_persisted_notification_id,
    google::protobuf::RepeatedPtrField<stub::ClientNotification>* delivered_notification_vec,
    const DbWrapperPtr& db_wrapper) {
  CHECK(max_persisted_notification_id > 0) << "max_persisted_notification_id > 0";
  CHECK(delivered_notification_vec);
  CHECK(db_wrapper);
  // As only one of the lists can have entries, running the two loops one after the other cannot
  // mix up the order of ids.
  CHECK(LegacySize(session_record) == 0 || session_record.unacked_queued_notification_vec_size() == 0);
  const std::string& tenant_id = KeyDataObfuscator::TenantOf(session_record);
  // Takes its argument by value, so clipping the key data changes the outgoing message and not the
  // stored one. The message is validated before clipping and again after it, as clipping must
  // leave it well formed.
  auto deliver = [&](stub::ClientNotification notification) {
    DbUtils::ValidateDeliveredNotification(notification, true);
    KeyDataObfuscator::MaybeClipKeyData(&notification, tenant_id);
    DbUtils::ValidateDeliveredNotification(notification, true);
    *delivered_notification_vec->Add() = std::move(notification);
  };
  for (int i = 0; i < LegacySize(session_record); ++i) {
    const stub::ClientNotification& copy = LegacyAt(session_record, i);
    // Ids rise along the list, so the first one above the limit ends the loop; the later ones are
    // higher still.
    if (copy.notification_id() > max_persisted_notification_id) break;
    deliver(copy);
  }
  for (const SessionRecord::QueuedNotification& queued : session_record.unacked_queued_notification_vec()) {
    if (queued.session_local_id() > max_persisted_notification_id) break;
    std::shared_ptr<const DbValue> db_value = db_wrapper->LookupDbValue(
        DbUtils::GetDbKeyForActiveNotificationRecord(queued.active_notification_record_id()));
    CHECK(db_value);
    CHECK(db_value->has_active_notification_record());
    // A copy is needed because several sessions may share the record. The id and request id of
    // this session are written into the copy, replacing whatever request id the stored
    // notification carries.
    stub::ClientNotification notification = db_value->active_notification_record().client_notification();
    notification.set_notification_id(queued.session_local_id());
    SetRequestId(queued.request_id(), &notification);
    deliver(std::move(notification));
  }
}

// Other types are passed over without a log line. For a key watch the log shows only whether a
// value is present, as 1 or 0, and not the value itself.
void NotificationUtils::DumpKeyWatchNotificationIfAny(const stub::ClientNotification& notification) {
  if (!notification.has_key_watch_notification()) return;
  const stub::ClientNotification::KeyWatchNotification& key_watch = notification.key_watch_notification();
  LOG(INFO) << "Queued Watch Notification " << key_watch.key() << "Version  : " << key_watch.version()
            << "Value : " << (key_watch.has_value() ? 1 : 0);
}

}  // namespace tarvex::zentor::server
