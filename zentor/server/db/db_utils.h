// The key scheme of the coordination server's database and the record
// helpers that the database and the request tasks share.
//
// DbUtils is a class of static functions without state; any thread may call
// them, they take no lock (the tasks call them under the task executor's
// global lock, the database on its own runner). Broken internal invariants
// end the process with a "Check failed: " line; there are no callbacks.
#ifndef ZENTOR_SERVER_DB_DB_UTILS_H_
#define ZENTOR_SERVER_DB_DB_UTILS_H_

#include <glog/logging.h>
#include <google/protobuf/message.h>
#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <string>

#include "zentor/server/db/record.pb.h"

namespace tarvex::zentor::server {

// The prefix of session keys.
inline constexpr char kSessionPrefixStr[] = "Session:";

class DbUtils {
 public:
  DbUtils() = delete;

  // Keys of the record kinds: a prefix and the name verbatim, or the number
  // in decimal.
  static std::string GetDbKeyForSessionRecord(int64_t session_id);
  static std::string GetDbKeyForLockRecord(const std::string& lock_name);
  static std::string GetDbKeyForKeyRecord(const std::string& key_name);
  static std::string GetDbKeyForNamespaceRecord(const std::string& name_space);
  static std::string GetDbKeyForConstituentRecord(const std::string& name_space, int64_t constituent_id);
  static std::string GetDbKeyForActiveNotificationRecord(int64_t record_id);
  static std::string GetDbKeyForOpClockBucketCacheRecord(int64_t duration_secs);

  // The fixed keys.
  static std::string GetDbKeyForOpClockRecord();
  static std::string GetDbKeyForSessionIdGenerator();
  static std::string GetDbKeyForIncarnationIdGenerator();
  static std::string GetDbKeyForNewLockSequencerGenerator();
  static std::string GetDbKeyForActiveNotificationRecordIdGenerator();
  static std::string GetDbKeyForDataFormatRecord();

  // True when 'key' begins with a record prefix (the rest is not examined)
  // or is one of the fixed keys. Case matters.
  static bool SanityCheckDbKey(const std::string& key);

  // False, leaving '*session_id' alone, for a key that is not a session key.
  // A session key whose remainder is not a decimal number ends the process.
  static bool ExtractSessionIdFromDbKey(const std::string& key, int64_t* session_id);

  // How many notification kinds are set (a valid notification has one).
  static int NotificationKindCount(const stub::ClientNotification& notification);

  // Exactly one kind must be set; with 'check_ids' (a notification about to
  // be delivered) the notification id and the kind's request id too.
  static void ValidateDeliveredNotification(const stub::ClientNotification& notification, bool check_ids);

  // Finds the resource of 'type', 'entity_name' and 'request_id' in
  // 'session_record'; '*result_index' is its position or -1. With
  // 'perform_duplicate_check' every resource is scanned and a second match
  // ends the process; without it the first match is taken.
  static bool FindResourceInSession(const SessionRecord& session_record, SessionRecord::RegisteredRequest::Type type,
                                    const std::string& entity_name, int64_t request_id, int64_t* result_index,
                                    bool perform_duplicate_check);

  // The one-line text form of a record for the log, with the bytes of every
  // value or data field (a key's value, a lock's data, at any depth) shown as
  // "<N bytes>": values hold what the clients store, passwords and keys too.
  static std::string LogText(const google::protobuf::Message& record);

  // Removes entry 'index' in constant time: the last entry moves into its
  // place, so the order is not kept. The removed object stays in the field,
  // cleared, for reuse. A bad index ends the process. Not for a lock's
  // requesters, whose queue order matters.
  template <typename T>
  static void DeleteEntryFromRepeatedFieldWithoutOrdering(google::protobuf::RepeatedPtrField<T>* mutable_repeated_field,
                                                          int64_t index) {
    const int64_t size = mutable_repeated_field->size();
    CHECK_LT(index, size);
    CHECK_GE(index, 0);
    mutable_repeated_field->SwapElements(static_cast<int>(index), static_cast<int>(size - 1));
    mutable_repeated_field->RemoveLast();
    CHECK_EQ(mutable_repeated_field->size(), size - 1);
  }
};

}  // namespace tarvex::zentor::server

#endif  // ZENTOR_SERVER_DB_DB_UTILS_H_
