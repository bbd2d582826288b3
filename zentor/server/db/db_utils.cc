/*
 * Defines how database keys are spelled and holds small helpers for the records stored under them.
 * A key is a kind prefix followed by a name or number, or one fixed string for kinds with a single
 * record, and SanityCheckDbKey accepts the same spellings that the builders produce. Other helpers
 * check client notifications, find a request among a session's resources, and render a record for
 * the log with its bytes fields reduced to sizes. The functions keep no state; broken invariants
 * end the process through CHECK.
 */
#include "zentor/server/db/db_utils.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include <google/protobuf/descriptor.h>

#include "open_util/base/string_util.h"

namespace tarvex::zentor::server {

namespace {

// The closing colon is part of each prefix and keeps similar kinds apart: "OpClocks:" is not the
// beginning of "OpClocksCache:60". These strings are stored in the database, so changing one would
// orphan the existing records.
constexpr char kLockPrefix[] = "Lock:";
constexpr char kKeyPrefix[] = "Key:";
constexpr char kNamespacePrefix[] = "Namespace:";
constexpr char kConstituentPrefix[] = "Constituent:";
constexpr char kActiveNotificationPrefix[] = "ActiveNotification:";
constexpr char kOpClockCachePrefix[] = "OpClocksCache:";

constexpr char kOpClockKey[] = "OpClocks:";
constexpr char kSessionIdGeneratorKey[] = "IdGenSession:";
constexpr char kIncarnationIdGeneratorKey[] = "IdGenIncarnation:";
constexpr char kNewLockSequencerGeneratorKey[] = "NewLockSequencerGenerator:";
constexpr char kActiveNotificationIdGeneratorKey[] = "IdActiveNotificationGenerator:";
constexpr char kDataFormatKey[] = "DataFormat:";

// A new kind of key has to be added here or to kFixedKeys as well, or SanityCheckDbKey will reject
// it.
constexpr std::string_view kPrefixes[] = {kSessionPrefixStr, kConstituentPrefix, kNamespacePrefix,
                                          kLockPrefix,       kKeyPrefix,         kActiveNotificationPrefix,
                                          kOpClockCachePrefix};
constexpr std::string_view kFixedKeys[] = {kOpClockKey,
                                           kSessionIdGeneratorKey,
                                           kActiveNotificationIdGeneratorKey,
                                           kNewLockSequencerGeneratorKey,
                                           kDataFormatKey,
                                           kIncarnationIdGeneratorKey};

bool StartsWith(const std::string& key, std::string_view prefix) {
  // substr shortens the range to the length of the key, so a key shorter than the prefix just
  // compares unequal.
  return std::string_view(key).substr(0, prefix.size()) == prefix;
}

// Every bytes field of 'm', at any depth, as the size it had.
void ShowBytesBySize(google::protobuf::Message* m) {
  using google::protobuf::FieldDescriptor;
  const google::protobuf::Reflection* r = m->GetReflection();
  std::vector<const FieldDescriptor*> fields;
  // Lists the fields that are set, so unset ones are not touched and do not turn up in the text.
  // The list is complete before any field is changed.
  r->ListFields(*m, &fields);
  for (const FieldDescriptor* f : fields) {
    if (f->type() == FieldDescriptor::TYPE_BYTES) {
      // A value of five bytes becomes "<5 bytes>". Fields declared as string are not matched by
      // the type test and keep their text.
      auto size_text = [](const std::string& v) { return "<" + std::to_string(v.size()) + " bytes>"; };
      if (!f->is_repeated()) {
        r->SetString(m, f, size_text(r->GetString(*m, f)));
      } else {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) {
          r->SetRepeatedString(m, f, i, size_text(r->GetRepeatedString(*m, f, i)));
        }
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      // Descends into submessages, since a bytes field may sit at any level below the record.
      if (!f->is_repeated()) {
        ShowBytesBySize(r->MutableMessage(m, f));
      } else {
        for (int i = 0; i < r->FieldSize(*m, f); ++i) ShowBytesBySize(r->MutableRepeatedMessage(m, f, i));
      }
    }
  }
}

}  // namespace

std::string DbUtils::GetDbKeyForSessionRecord(int64_t session_id) {
  return kSessionPrefixStr + std::to_string(session_id);
}

// The name is appended unchanged, whatever characters it holds, and an empty one gives just
// "Lock:".
std::string DbUtils::GetDbKeyForLockRecord(const std::string& lock_name) { return kLockPrefix + lock_name; }

std::string DbUtils::GetDbKeyForKeyRecord(const std::string& key_name) { return kKeyPrefix + key_name; }

std::string DbUtils::GetDbKeyForNamespaceRecord(const std::string& name_space) {
  return kNamespacePrefix + name_space;
}

// The number contains no colon, so the last colon always marks where the namespace ends, even if
// the namespace has colons itself: "a:1" with 2 gives "Constituent:a:1:2".
std::string DbUtils::GetDbKeyForConstituentRecord(const std::string& name_space, int64_t constituent_id) {
  return kConstituentPrefix + name_space + ":" + std::to_string(constituent_id);
}

std::string DbUtils::GetDbKeyForActiveNotificationRecord(int64_t record_id) {
  return kActiveNotificationPrefix + std::to_string(record_id);
}

// The duration identifies the bucket, so there is one record per duration.
std::string DbUtils::GetDbKeyForOpClockBucketCacheRecord(int64_t duration_secs) {
  return kOpClockCachePrefix + std::to_string(duration_secs);
}

std::string DbUtils::GetDbKeyForOpClockRecord() { return kOpClockKey; }
std::string DbUtils::GetDbKeyForSessionIdGenerator() { return kSessionIdGeneratorKey; }
std::string DbUtils::GetDbKeyForIncarnationIdGenerator() { return kIncarnationIdGeneratorKey; }
std::string DbUtils::GetDbKeyForNewLockSequencerGenerator() { return kNewLockSequencerGeneratorKey; }
std::string DbUtils::GetDbKeyForActiveNotificationRecordIdGenerator() { return kActiveNotificationIdGeneratorKey; }
std::string DbUtils::GetDbKeyForDataFormatRecord() { return kDataFormatKey; }

// Checks the kind alone and does not look at what follows a prefix: "Lock:" passes without a name.
// Fixed keys must match in full, so "OpClocks:x" is refused.
bool DbUtils::SanityCheckDbKey(const std::string& key) {
  for (std::string_view prefix : kPrefixes) {
    if (StartsWith(key, prefix)) return true;
  }
  for (std::string_view fixed : kFixedKeys) {
    if (key == fixed) return true;
  }
  return false;
}

// Returns false for keys of other kinds and leaves session_id alone. Behind the session prefix
// there must be a number; anything else is treated as corruption and aborts.
bool DbUtils::ExtractSessionIdFromDbKey(const std::string& key, int64_t* session_id) {
  if (!StartsWith(key, kSessionPrefixStr)) return false;
  CHECK(ToInteger(key.c_str() + strlen(kSessionPrefixStr), session_id));
  return true;
}

// Adds up the presence bits, each counting as 0 or 1. A new kind of notification must be added to
// this sum, or ValidateDeliveredNotification would count it as none and abort.
int DbUtils::NotificationKindCount(const stub::ClientNotification& notification) {
  return notification.has_lock_acquired_notifications() + notification.has_lock_watch_notifications() +
         notification.has_lock_yield_notifications() + notification.has_ns_watch_notifications() +
         notification.has_key_watch_notification();
}

void DbUtils::ValidateDeliveredNotification(const stub::ClientNotification& notification, bool check_ids) {
  const int count = NotificationKindCount(notification);
  // Neither an empty notification nor one that mixes two kinds may be delivered. The chain of
  // branches below depends on this: its last branch can take key watch for granted.
  CHECK_EQ(count, 1);
  if (!check_ids) return;
  // Tests that the ids are present, not what they contain, so an id explicitly set to 0 passes.
  CHECK(notification.has_notification_id());
  if (notification.has_lock_acquired_notifications()) {
    CHECK(notification.lock_acquired_notifications().has_request_id());
  } else if (notification.has_lock_watch_notifications()) {
    CHECK(notification.lock_watch_notifications().has_request_id());
  } else if (notification.has_lock_yield_notifications()) {
    CHECK(notification.lock_yield_notifications().has_request_id());
  } else if (notification.has_ns_watch_notifications()) {
    CHECK(notification.ns_watch_notifications().has_request_id());
  } else {
    CHECK(notification.key_watch_notification().has_request_id());
  }
}

// Finds the resource whose type, name and request id all match, and stores its position, or -1 if
// there is none. With matches at 2 and 5, the plain search returns 2, while the duplicate check
// goes on through the list and aborts at 5.
bool DbUtils::FindResourceInSession(const SessionRecord& session_record, SessionRecord::RegisteredRequest::Type type,
                                    const std::string& entity_name, int64_t request_id, int64_t* result_index,
                                    bool perform_duplicate_check) {
  *result_index = -1;
  const int size = session_record.resources_size();
  for (int i = 0; i < size; ++i) {
    const SessionRecord::RegisteredRequest& resource = session_record.resources(i);
    if (resource.type() != type || resource.entity_name() != entity_name || resource.request_id() != request_id) {
      continue;
    }
    if (!perform_duplicate_check) {
      *result_index = i;
      return true;
    }
    // Still -1 unless an earlier resource matched already, so a second match fails here.
    CHECK_EQ(*result_index, -1);
    *result_index = i;
  }
  return *result_index != -1;
}

std::string DbUtils::LogText(const google::protobuf::Message& record) {
  // The bytes are overwritten in a copy, so the caller's record stays intact. New creates the same
  // concrete type as the record, which lets this work for any message.
  std::unique_ptr<google::protobuf::Message> copy(record.New());
  copy->CopyFrom(record);
  ShowBytesBySize(copy.get());
  // Unknown fields could carry a value as well.
  copy->DiscardUnknownFields();
  return copy->ShortDebugString();
}

}  // namespace tarvex::zentor::server
