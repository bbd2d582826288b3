// Notifications to watching sessions, kept in the coordination database.
//
// A notification reaches a session in one of two stored forms: a full copy
// in the session's legacy list (sessions of a database without reference
// counted notifications, or with legacy copies still unacknowledged), or a
// reference {shared record id, session-local id, request id} to one
// ActiveNotificationRecord that every refcounted recipient of the same
// event shares. A newer notification of the same watch may replace the last
// queued reference that was not yet sent (deduplication).
//
// NotificationUtils is a class of static functions without state. They are
// called only from request tasks, on the task executor's runner while a
// batch holds the global lock, and read and change records only through
// the batch's DbWrapper, so what they queue becomes durable with the batch
// that caused it. They take no lock and have no callbacks. Broken record
// invariants end the process with a "Check failed: " line.
#ifndef ZENTOR_SERVER_NOTIFICATION_UTILS_H_
#define ZENTOR_SERVER_NOTIFICATION_UTILS_H_

#include <gflags/gflags_declare.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "zentor/server/controller.h"
#include "zentor/server/db/record.pb.h"

DECLARE_bool(zentor_dedup_notifications);

namespace tarvex::zentor::server {

class NotificationUtils {
 public:
  using DbWrapperPtr = std::shared_ptr<Controller::DbWrapper>;

  NotificationUtils() = delete;

  // Queues 'notification' to every recipient of 'recipients' (elements with
  // session_id and request_id), in list order, stamping each recipient's
  // request id. Refcounted recipients share one new ActiveNotificationRecord
  // (created on the first of them, holding the notification without request
  // id); legacy recipients get full copies. A session listed several times
  // gets one entry per listing. Instantiated for a vector of
  // LockRecord::LockRequester and the watcher lists of lock, namespace and
  // key records.
  template <typename RecipientList>
  static void QueueNotifications(const stub::ClientNotification& notification, const RecipientList& recipients,
                                 const DbWrapperPtr& db_wrapper);

  // Writes 'request_id' into the one kind that is set (looked for in the
  // order lock acquired, lock watch, lock yield, namespace watch, key
  // watch); a notification without a kind ends the process.
  static void SetRequestId(int64_t request_id, stub::ClientNotification* notification);

  // Raises the shared-record id generator (created at 0) and returns the
  // new id: the first id is 1.
  static int64_t GenerateIdForActiveNotification(const DbWrapperPtr& db_wrapper);

  // A new value under a fresh "ActiveNotification:" key holding a record
  // with only its id set; the caller fills the notification and the
  // reference count.
  static std::shared_ptr<DbValue> CreateNewActiveNotificationRecord(const DbWrapperPtr& db_wrapper);

  // True when new notifications of 'session_id' go to its legacy list: the
  // database has no data-format record or no refcounted notifications, or
  // the session still holds legacy copies.
  static bool ShouldUseDeprecatedNotificationForSession(int64_t session_id, const DbWrapperPtr& db_wrapper);

  // The shared record a queued reference points at, inside the batch's
  // mutable copy; valid while the calling task runs.
  static ActiveNotificationRecord* GetActiveNotificationRecord(
      const SessionRecord::QueuedNotification& queued_notification, const DbWrapperPtr& db_wrapper);

  // Drops one reference to shared record 'id'; the record is deleted with
  // its last reference.
  static void DecrementActiveNotificationRecordRefCount(int64_t id, const DbWrapperPtr& db_wrapper);

  // The legacy path: numbers 'notification' (which carries its request id)
  // with the session's next id and appends a copy to the legacy list.
  static void AssignIdAndQueueNotificationDeprecated(const std::shared_ptr<stub::ClientNotification>& notification,
                                                     int64_t session_id, const DbWrapperPtr& db_wrapper);

  // Whether 'curr' may replace 'last', two notifications of one watch: lock
  // and namespace watches of the same constituent, key watches one version
  // apart; never lock grants or yields.
  static bool AreDeliveredNotificationsCompatibleForDedup(const stub::ClientNotification& last,
                                                          const stub::ClientNotification& curr);

  // Whether 'new_notification' may take the place of the session's last
  // queued reference 'last_notification': deduplication on, same request
  // id, the last one not yet sent, compatible notifications.
  static bool CanDedupLastNotification(const SessionRecord& session,
                                       const SessionRecord::QueuedNotification& last_notification,
                                       const SessionRecord::QueuedNotification& new_notification,
                                       const DbWrapperPtr& db_wrapper);

  // The refcounted path: queues a reference to 'notify_record' with the
  // session's next local id and 'request_id' (or, deduplicated, in place of
  // the last one, keeping its local id) and counts the reference.
  static void AddQueuedNotificationToSession(int64_t session_id, int64_t request_id,
                                             ActiveNotificationRecord* notify_record, const DbWrapperPtr& db_wrapper);

  // Drops what the client acknowledged: the leading legacy copies or queued
  // references with an id up to 'max_id' (INT64_MAX: all), releasing each
  // reference's shared record.
  static void RemoveNotificationsFromSession(SessionRecord* session_record, int64_t max_id,
                                             const DbWrapperPtr& db_wrapper);

  // Appends to 'delivered_notification_vec' every notification of the
  // session with an id up to 'max_persisted_notification_id' (above 0),
  // numbered, with its request id and clipped for the session's tenant:
  // what a keep-alive answer carries until the client acknowledges it.
  static void PopulateDeliveredNotifications(
      const SessionRecord& session_record, int64_t max_persisted_notification_id,
      google::protobuf::RepeatedPtrField<stub::ClientNotification>* delivered_notification_vec,
      const DbWrapperPtr& db_wrapper);

  // Logs a key-watch notification (others: nothing).
  static void DumpKeyWatchNotificationIfAny(const stub::ClientNotification& notification);

 private:
  // The session's record inside the batch's mutable copy of its value.
  static SessionRecord* MutableSessionRecord(int64_t session_id, const DbWrapperPtr& db_wrapper);
};

extern template void NotificationUtils::QueueNotifications(
    const stub::ClientNotification&, const std::vector<LockRecord::LockRequester>&,
    const NotificationUtils::DbWrapperPtr&);
extern template void NotificationUtils::QueueNotifications(
    const stub::ClientNotification&, const google::protobuf::RepeatedPtrField<LockRecord::Watcher>&,
    const NotificationUtils::DbWrapperPtr&);
extern template void NotificationUtils::QueueNotifications(
    const stub::ClientNotification&, const google::protobuf::RepeatedPtrField<NamespaceRecord::NamespaceWatcher>&,
    const NotificationUtils::DbWrapperPtr&);
extern template void NotificationUtils::QueueNotifications(
    const stub::ClientNotification&, const google::protobuf::RepeatedPtrField<KeyRecord::KeyWatcher>&,
    const NotificationUtils::DbWrapperPtr&);

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_NOTIFICATION_UTILS_H_
