/*
 * Runs client operations on keys inside a database batch: versioned updates and deletes, counter
 * changes, lookups, and setting or cancelling watches. Each RunImpl fetches records through the
 * DbWrapper and either sets an app error or edits them in place. Writes pass WriteRefusal first
 * and end in QueueWatchNotifications, so watchers are told the version and value just stored. A
 * deleted key keeps its record, version and watchers and loses only its value; version -1 marks a
 * record that has never been written. A watch is held twice, in the key record's watchers and in
 * the session record's resources, and both must change together.
 */
#include "zentor/server/tasks/key_tasks.h"

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/util/message_differencer.h>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "open_util/base/string_util.h"
#include "open_util/base/zero_copy_buffer.h"
#include "open_util/net/protorpc.h"
#include "open_util/thread/spin_lock.h"
#include "util/proto/names.h"
#include "util/proto/text.h"
#include "zentor/base/error.pb.h"
#include "zentor/base/utils.h"
#include "zentor/client/client_interface.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/db_wrapper.h"
#include "zentor/server/key_data_obfuscator.h"
#include "zentor/server/notification_utils.h"
#include "zentor/server/tasks/task_executor.h"

// Read by MaybeSendRetry for each task. While it is false tasks are neither refused nor counted; a
// task counted while it was true carries its own callback to uncount itself, so the flag can
// change between tasks.
DEFINE_bool(zentor_server_update_key_task_retry_flag, false,
            "If this flag is true update key task will send retry on a key that has a lot of contention. The flag "
            "is intended to be set to true to reduce memory pressure in cases where a number of update requests "
            "might be queued when most of them are going to fail anyway.");
// A task is refused only when the count is already above the limit: with 10, eleven tasks can be
// pending on a key and the twelfth gets kRetry. The value must be greater than 5, which
// MaybeSendRetry checks once the retry flag is on.
DEFINE_int32(zentor_server_update_key_task_contention_limit, 10,
             "If 'zentor_server_update_key_task_retry_flag' is true this flag indicates upper limit of the "
             "contention on the key.");
// Refuses about half of the calls, before any record is read or created.
DEFINE_bool(zentor_server_test_atomic_increment_rpc_not_implemented, false,
            "If this flag is true return AtomicIncrement RPC not implemented once in a while. It is useful for "
            "testing.");
// Works on top of the operation type test: a supported operation is refused about half the time,
// an unsupported one in any case.
DEFINE_bool(zentor_server_test_transform_key_rpc_not_implemented, false,
            "If this flag is true return TransformKey RPC not implemented once in a while. It is useful for "
            "testing.");
// The limit itself is allowed: with 4096, a name of 4096 bytes passes and one of 4097 is refused.
// Lookups and watch cancellations do not apply it.
DEFINE_int32(zentor_server_max_key_name_bytes, 4096,
             "Longest key name a client may write or watch; longer names are refused with kCriticalError.");
// The default is 5 MiB (5 * 1024 * 1024). Only UpdateKeyTask passes a value to be measured;
// counters are stored as eight bytes and skip the test.
DEFINE_int64(zentor_server_max_key_value_bytes, 5242880,
             "Largest key value a client may write; larger values are refused with kCriticalError. Keep it "
             "below the task executor's mutation size limit.");

namespace tarvex::zentor::server {

namespace {

using misc::MemTracer;

// A write that replaces an existing value of this key also logs which config fields changed.
constexpr char kClusterConfigKey[] = "cluster_config";

// The tracer may be null, in which case the text is dropped.
void Trace(const std::shared_ptr<MemTracer>& tracer, int32_t level, std::string text) {
  if (tracer) tracer->Print(level, std::move(text));
}

// The tenant recorded in the session (empty without one or without record).
std::string SessionTenant(Controller::DbWrapper* db_wrapper, int64_t session_id) {
  std::shared_ptr<const DbValue> value = db_wrapper->LookupDbValue(DbUtils::GetDbKeyForSessionRecord(session_id));
  if (!value || !value->has_session_record()) return std::string();
  return KeyDataObfuscator::TenantOf(value->session_record());
}

// The refusal text for a key name or value a client may not write, or empty.
std::string BadKeyArgument(const std::string& key, const std::string* value) {
  // The first failed test decides the text. An empty result means the arguments are accepted, so
  // each refusal must return a non-empty string.
  if (key.empty()) return "Key name is empty.";
  if (static_cast<int64_t>(key.size()) > FLAGS_zentor_server_max_key_name_bytes) {
    return StringPrintf("Key name of %zu bytes is longer than the limit of %d bytes.", key.size(),
                        FLAGS_zentor_server_max_key_name_bytes);
  }
  // Covers watches as well as writes, since WatchKeyTask calls this function too.
  if (key == Controller::DbWrapper::GetKeyForQuorumReader()) {
    return StringPrintf("Key %s is reserved for the server.", key.c_str());
  }
  // The value is null for deletes, counters and watches, which leaves only the name to be tested.
  if (value && static_cast<int64_t>(value->size()) > FLAGS_zentor_server_max_key_value_bytes) {
    return StringPrintf("Value of key %s has %zu bytes, more than the limit of %ld bytes.", key.c_str(),
                        value->size(), FLAGS_zentor_server_max_key_value_bytes);
  }
  return std::string();
}

// Why a session may not write 'value' (null for a counter) under 'key': a bad
// name or value, or a session of a tenant; nothing when it may.
struct Refusal {
  // Goes to the client through SetAppError: kCriticalError for a bad argument or a record that is
  // no counter, kUnauthorized for a tenant's session.
  ErrorProto::Type error;
  std::string detail;
};

// The arguments are judged before the tenant, so a tenant's session that sends an empty key gets
// kCriticalError, not kUnauthorized. Nothing is changed in the batch here, which lets callers run
// it before they fetch a mutable record.
std::optional<Refusal> WriteRefusal(Controller::DbWrapper* db_wrapper, int64_t session_id, const std::string& key,
                                    const std::string* value) {
  if (std::string bad = BadKeyArgument(key, value); !bad.empty()) return Refusal{ErrorProto::kCriticalError, bad};
  const std::string tenant_id = SessionTenant(db_wrapper, session_id);
  if (tenant_id.empty()) return std::nullopt;
  std::string detail =
      StringPrintf("Tenant's Zentor client is not authorized to update any key. (Tenant: %s)", tenant_id.c_str());
  LOG(ERROR) << detail;
  return Refusal{ErrorProto::kUnauthorized, std::move(detail)};
}

// The key record of a counter with its version and value (null: none).
struct Counter {
  // Points into a DbValue whose shared pointer LoadCounterForWrite drops on return, so it relies
  // on the batch's wrapper to keep that value alive. Use it only within the same RunImpl.
  KeyRecord* record = nullptr;
  // Starts at -1 so that the first StoreCounter on a new record writes version 0, the same as a
  // first write by UpdateKeyTask.
  int64_t version = -1;
  ZeroCopyBuffer::PtrConst value;
};

// The counter under 'db_key' for a write by the session, its record created
// when absent; or why it may not be written (nothing is created then).
std::optional<Refusal> LoadCounterForWrite(Controller::DbWrapper* db_wrapper, int64_t session_id,
                                           const std::string& db_key, const std::string& key, Counter* counter) {
  // Must come before the record is fetched or created, so that a refused session leaves no empty
  // record behind.
  if (std::optional<Refusal> refusal = WriteRefusal(db_wrapper, session_id, key, nullptr)) return refusal;
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(db_key);
  if (!db_value) {
    counter->record = db_wrapper->CreateNewDbValue(db_key)->mutable_key_record();
    counter->record->set_key(key);
    // Only a placeholder within this run: StoreCounter soon replaces it with version 0.
    counter->record->set_version(-1);
    return std::nullopt;
  }
  if (!db_value->has_key_record()) {
    return Refusal{ErrorProto::kCriticalError,
                   StringPrintf("Key name: %s specified in the request is not valid key record.", key.c_str())};
  }
  counter->record = db_value->mutable_key_record();
  counter->version = counter->record->version();
  // The key was deleted, or is only watched so far. The version read above is kept, so a counter
  // deleted at version 4 comes back at version 5 and its versions never repeat.
  if (!counter->record->has_value()) return std::nullopt;
  // Each path that stores a value also raises the version from at least -1, so a value under a
  // negative version means a damaged record.
  CHECK(counter->version >= 0) << "current_version >= 0";
  // The size is the only test of what the bytes are: any eight-byte value, even one written by
  // UpdateKeyTask, is taken as a counter, while a three-byte value such as "abc" is refused and
  // left as it is.
  if (counter->record->value().size() != sizeof(int64_t)) {
    return Refusal{ErrorProto::kCriticalError,
                   StringPrintf("Key: %s's value size: %zu is not sizeof(int64) = 8 bytes", key.c_str(),
                                counter->record->value().size())};
  }
  counter->value = ZeroCopyBuffer::FromString(counter->record->value());
  return std::nullopt;
}

// For a stored counter, LoadCounterForWrite has already made sure that there are exactly eight
// bytes to decode.
int64_t CounterValue(const ZeroCopyBuffer::PtrConst& value) {
  int64_t count = 0;
  Utils::ExtractInt64(value, &count);
  return count;
}

// Queues a key-watch notification of the record's new state to each of its
// watchers.
void QueueWatchNotifications(const KeyRecord& record, const std::shared_ptr<Controller::DbWrapper>& db_wrapper) {
  // Call this only after the record has its new version and value, because the notification is
  // filled from the record as it stands.
  if (record.watchers_size() == 0) return;
  stub::ClientNotification notification;
  stub::ClientNotification::KeyWatchNotification* key_watch = notification.mutable_key_watch_notification();
  key_watch->set_key(record.key());
  key_watch->set_version(record.version());
  // After a delete the notification carries the new version but no value.
  if (record.has_value()) key_watch->set_value(record.value());
  NotificationUtils::QueueNotifications(notification, record.watchers(), db_wrapper);
}

// Stores 'count' as the counter's value one version up and tells the
// watchers.
void StoreCounter(const Counter& counter, int64_t count, const std::shared_ptr<Controller::DbWrapper>& db_wrapper) {
  // The record must come from a successful LoadCounterForWrite, which sets its key name. The
  // version rises and watchers are notified even when the count equals the old one, so an
  // UpdateKeyTask that expects the former version then fails with kStale.
  KeyRecord* mutable_key_record = counter.record;
  CHECK(!mutable_key_record->key().empty());
  auto buffer = std::make_shared<ZeroCopyBuffer>();
  Utils::StoreInt64(count, buffer);
  mutable_key_record->set_value(buffer->ToString());
  mutable_key_record->set_version(counter.version + 1);
  QueueWatchNotifications(*mutable_key_record, db_wrapper);
}

// Reports differences as the stream reporter does, but a secret field's value
// as "****" and a whole sub-message (added, deleted, moved) in its compact
// text, which masks the secrets inside.
class MaskingReporter : public google::protobuf::util::MessageDifferencer::StreamReporter {
 public:
  using StreamReporter::StreamReporter;

 protected:
  // The differencer's reporter calls this for the values it prints, with the message that directly
  // holds the field. The last element of the path names that field.
  void PrintValue(const google::protobuf::Message& message,
                  const std::vector<google::protobuf::util::MessageDifferencer::SpecificField>& field_path,
                  bool left_side) override {
    const google::protobuf::FieldDescriptor* field = field_path.back().field;
    // The field is null for an unknown field, hence the test. The secret test comes before the
    // sub-message test so that a secret sub-message is masked as a whole.
    if (field && util::proto::IsSecret(field)) {
      Print("\"****\"");
      return;
    }
    if (field && field->cpp_type() == google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) {
      const google::protobuf::Reflection* reflection = message.GetReflection();
      // An element of a repeated field can stand at different positions in the two messages: one
      // moved from 2 to 0 has index 2 on the left and new_index 0 on the right. The wrong one
      // would print another element or run past the end.
      const int index = left_side ? field_path.back().index : field_path.back().new_index;
      const google::protobuf::Message& sub = field->is_repeated()
                                                 ? reflection->GetRepeatedMessage(message, field, index)
                                                 : reflection->GetMessage(message, field);
      Print("{ " + util::proto::CompactText(sub) + "}");
      return;
    }
    // What remains is a plain value that is not secret, or an unknown field.
    StreamReporter::PrintValue(message, field_path, left_side);
  }
};

// The text is empty both when nothing differs and when either value does not parse; the new
// version is logged in either case.
void LogClusterConfigChange(const std::string& old_value, const std::string& new_value, int64_t new_version) {
  if (std::string differences = ClusterConfigChangeText(old_value, new_value); !differences.empty()) {
    LOG(INFO) << "Change in cluster config: " << differences;
  }
  LOG(INFO) << "New version of cluster config: " << new_version;
}

}  // namespace

// Takes serialized configs and returns one text with all reported differences, secrets masked. An
// empty result does not prove that the configs are equal, since it also stands for a value that
// could not be parsed.
std::string ClusterConfigChangeText(const std::string& old_value, const std::string& new_value) {
  configs::ClusterConfigProto old_config;
  configs::ClusterConfigProto new_config;
  if (!old_config.ParseFromString(old_value) || !new_config.ParseFromString(new_value)) return std::string();
  std::string differences;
  {
    // The order of these declarations matters: locals are destroyed in reverse, so the reporter
    // flushes into the stream while the stream still exists, and both are gone before the string
    // is returned.
    google::protobuf::io::StringOutputStream output(&differences);
    MaskingReporter reporter(&output);
    google::protobuf::util::MessageDifferencer differencer;
    differencer.ReportDifferencesTo(&reporter);
    reporter.SetMessages(old_config, new_config);
    // The boolean result is not needed, because the differences arrive through the reporter.
    differencer.Compare(old_config, new_config);
  }  // the reporter writes out when it goes
  return differences;
}

// ---- UpdateKeyTask

Controller::UpdateKeyTask::UpdateKeyTask(TaskExecutor* executor, net::ProtoRpc* protorpc,
                                         const stub::SessionInfo* session_info, std::string key,
                                         const std::string* data, int64_t expected_version, bool is_delete,
                                         std::string* value_at_server, std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb)),
      key_(std::move(key)),
      data_(data),
      expected_version_(expected_version),
      is_delete_(is_delete),
      value_at_server_(value_at_server),
      db_key_(DbUtils::GetDbKeyForKeyRecord(key_)) {
  // A delete must come without data and a write with it; a wrong combination ends the process, so
  // callers have to get it right. Both data_ and value_at_server_ are kept as plain pointers and
  // must stay valid until the task has run.
  if (is_delete_) {
    CHECK(!data_);
  } else {
    CHECK(data_);
  }
  CHECK(!db_key_.empty());
  if (!is_delete_) CHECK(value_at_server_);
}

Controller::UpdateKeyTask::~UpdateKeyTask() = default;

// Returns true when the task was refused with kRetry; it is then not counted. Otherwise the task
// is counted under its key until its done callback runs. The caller must not hold the executor's
// lock, which is taken here.
bool Controller::UpdateKeyTask::MaybeSendRetry() {
  if (!FLAGS_zentor_server_update_key_task_retry_flag) return false;
  // Guards the map of counts, which the done callbacks change under the same lock.
  thread::ScopedSpinLocker locker(executor_->lock());
  CHECK(FLAGS_zentor_server_update_key_task_contention_limit > 5)
      << "Without contention there is fear of slow/no progress.";
  std::unordered_map<std::string, int32_t>* counts = executor_->key_update_contention_counts();
  auto it = counts->find(db_key_);
  const int32_t outstanding = it == counts->end() ? 0 : it->second;
  // With a limit of 10, a count of 10 still passes and becomes 11; the next task sees 11 and is
  // refused.
  if (FLAGS_zentor_server_update_key_task_contention_limit < outstanding) {
    SetAppError(ErrorProto::kRetry, "Too much contention on the key.");
    return true;
  }
  (*counts)[db_key_] = outstanding + 1;
  // The callback captures the executor and a copy of the key rather than the task, so it does not
  // depend on the task's members when it runs.
  TaskExecutor* executor = executor_;
  AddDoneCallback([executor, db_key = db_key_] {
    thread::ScopedSpinLocker done_locker(executor->lock());
    std::unordered_map<std::string, int32_t>* pending_key_update_map = executor->key_update_contention_counts();
    auto entry = pending_key_update_map->find(db_key);
    // The entry has to exist: this task added one to it, and other tasks take away only their own
    // share.
    CHECK(entry != pending_key_update_map->end());
    const int32_t num_pending_tasks = entry->second;
    CHECK(num_pending_tasks > 0) << "num_pending_tasks > 0";
    // The last pending task removes the entry, so the map holds only keys with work outstanding
    // instead of growing with each key ever updated.
    if (num_pending_tasks == 1) {
      CHECK((*pending_key_update_map).erase(db_key));
    } else {
      entry->second = num_pending_tasks - 1;
    }
  });
  return false;
}

// A compare-and-swap: the write goes through only if the client's expected version equals the
// stored one, and then raises it by one. With version 3 stored, an update expecting 3 stores
// version 4, and a second one still expecting 3 gets kStale.
void Controller::UpdateKeyTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<MemTracer> tracer) {
  Trace(tracer, 0,
        StringPrintf("Update key task for %s on behalf of client %s", db_key_.c_str(), client_name_.c_str()));
  // The session id is read from this object just below, so a missing one has to be answered here.
  if (!client_session_info_) {
    LOG(ERROR) << "Encountered internal error." << " (client session info missing).";
    SetAppError(ErrorProto::kCriticalError, "Encountered internal error.");
    return;
  }
  // A session's tenant is the one its record holds, whatever the request says.
  if (std::optional<Refusal> refusal =
          WriteRefusal(db_wrapper.get(), client_session_info_->session_id(), key_, data_)) {
    Trace(tracer, 0, refusal->detail);
    SetAppError(refusal->error, refusal->detail);
    return;
  }
  // Fetched only after the refusal test, so a refused write does not touch the key.
  std::shared_ptr<DbValue> key_db_value = db_wrapper->MutableDbValue(db_key_);
  if (key_db_value) CHECK(key_db_value->has_key_record());

  // Tested before the versions are compared: deleting a key without a value gives kNonExistent
  // whatever version was expected, and a repeated delete does not raise the version again.
  if (is_delete_ && (!key_db_value || !key_db_value->key_record().has_value())) {
    SetAppError(ErrorProto::kNonExistent, StringPrintf("Key %s is deleted, or doesn't exist.", key_.c_str()));
    return;
  }

  int64_t version_at_server = -1;
  bool matches = false;
  if (!key_db_value) {
    // Expecting -1 is how a client asks to create a key. The record is made only on this match, so
    // a failed attempt on an absent key leaves nothing in the database.
    if (expected_version_ == -1) {
      key_db_value = db_wrapper->CreateNewDbValue(db_key_);
      key_db_value->mutable_key_record()->set_key(key_);
      key_db_value->mutable_key_record()->set_version(-1);
      matches = true;
    }
  } else {
    version_at_server = key_db_value->key_record().version();
    // Also covers records without a value. A key deleted at version 5 must be rewritten with 5,
    // not -1, while a key that is only watched still has version -1 and is created by expecting
    // -1.
    matches = version_at_server == expected_version_;
  }

  if (!matches) {
    const std::string detail =
        StringPrintf("CAS Error on key %s. Version passed by client: %ld, Version at server: %ld", key_.c_str(),
                     expected_version_, version_at_server);
    Trace(tracer, 0, detail);
    SetAppError(ErrorProto::kStale, detail);
    // The client gets the current value along with kStale. For a delete, or when the key has no
    // value, value_at_server_ is left untouched.
    if (!is_delete_ && key_db_value && key_db_value->key_record().has_value()) {
      CHECK(value_at_server_);
      *value_at_server_ = key_db_value->key_record().value();
    }
    protorpc_->mutable_response()->set_result_with_app_error(true);
    return;
  }

  KeyRecord* mutable_key_record = key_db_value->mutable_key_record();
  LOG(INFO) << "Updating key " << db_key_ << " on behalf of client " << client_name_
            << ". Current version: " << mutable_key_record->version();
  // Holds on both paths that get here: a new record was given -1, which was the expected version,
  // and an old one has just been compared.
  CHECK(expected_version_ == mutable_key_record->version()) << "expected_version_ == mutable_key_record->version()";
  const int64_t new_version = expected_version_ + 1;
  mutable_key_record->set_version(new_version);
  CHECK(!mutable_key_record->key().empty());
  // Only the value goes. Keeping the record preserves the watchers and the version, so a later
  // write continues the count and an old expected version cannot match by accident.
  if (is_delete_) {
    mutable_key_record->clear_value();
  } else {
    // A first write gives version 0, so a higher version without a value means an earlier delete:
    // written at 0, deleted at 1, written again at 2.
    if (!mutable_key_record->has_value() && new_version > 0) {
      LOG(INFO) << "Resurrecting a deleted key. " << db_key_;
    }
    // Has to run before set_value, while the record still holds the old config. A first write, or
    // one after a delete, has nothing to compare with and logs no difference.
    if (key_ == kClusterConfigKey && mutable_key_record->has_value()) {
      LogClusterConfigChange(mutable_key_record->value(), *data_, new_version);
    }
    mutable_key_record->set_value(*data_);
  }
  QueueWatchNotifications(*mutable_key_record, db_wrapper);
}

// ---- AtomicIncrementTask

void Controller::AtomicIncrementTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                              std::shared_ptr<MemTracer> tracer) {
  const std::string& key = arg_->key();
  // The flag is tested first, so no random number is drawn while it is off.
  if (FLAGS_zentor_server_test_atomic_increment_rpc_not_implemented && controller_->random()->OneIn(2)) {
    const std::string text = StringPrintf("Returning AtomicIncrement not implemented for %s on behalf of client %s",
                                          db_key_.c_str(), client_name_.c_str());
    VLOG(1) << text;
    Trace(tracer, 1, text);
    SetAppError(ErrorProto::kMethodError,
                StringPrintf("Method: %s not implemented", protorpc_->request().GetMethodName().c_str()));
    return;
  }
  const std::string text = StringPrintf("AtomicIncrement task for %s on behalf of client %s", db_key_.c_str(),
                                        client_name_.c_str());
  VLOG(1) << text;
  Trace(tracer, 1, text);
  Counter counter;
  if (std::optional<Refusal> refusal =
          LoadCounterForWrite(db_wrapper.get(), client_session_info_->session_id(), db_key_, key, &counter)) {
    SetAppError(refusal->error, refusal->detail);
    return;
  }
  const int64_t incr = arg_->incr();
  // Zero and negative increments are only logged here; they are applied like any other.
  if (incr <= 0) VLOG(1) << "Key: " << key << " being incremented by: " << incr;
  // A new or deleted key counts from 0, so an increment of 5 gives 5.
  const int64_t current = counter.value ? CounterValue(counter.value) : 0;
  // Two's-complement wrap-around, done unsigned to stay defined.
  const int64_t next = static_cast<int64_t>(static_cast<uint64_t>(current) + static_cast<uint64_t>(incr));
  StoreCounter(counter, next, db_wrapper);
  result_->set_result(next);
}

// ---- TransformKeyTask

void Controller::TransformKeyTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                           std::shared_ptr<MemTracer> tracer) {
  std::string text = StringPrintf("TransformKey task with operation type %d for %s on behalf of client %s",
                                  static_cast<int>(arg_->operation_type()), db_key_.c_str(), client_name_.c_str());
  VLOG(1) << text;
  Trace(tracer, 1, text);
  // This is the one operation served; any other type is answered with kMethodError before a record
  // is read.
  bool not_implemented = arg_->operation_type() != TransformKeyOperation::kSetGreaterThanOrEqualTo;
  if (FLAGS_zentor_server_test_transform_key_rpc_not_implemented && controller_->random()->OneIn(2)) {
    text = "Overriding type to kThrowNotImplementedError as gflag to inject kNotImplementedError is enabled.";
    LOG(INFO) << text;
    Trace(tracer, 0, text);
    not_implemented = true;
  }
  if (!not_implemented) {
    PerformSetGreaterThanOrEqualToTask(db_wrapper);
    return;
  }
  text = StringPrintf("Returning TransformKey RPC not implemented for %s on behalf of client %s", db_key_.c_str(),
                      client_name_.c_str());
  VLOG(1) << text;
  Trace(tracer, 1, text);
  SetAppError(ErrorProto::kMethodError,
              StringPrintf("Method: %s not implemented", protorpc_->request().GetMethodName().c_str()));
}

void Controller::TransformKeyTask::PerformSetGreaterThanOrEqualToTask(
    const std::shared_ptr<DbWrapper>& db_wrapper) {
  const std::string& key = arg_->key();
  // Tested before the counter is loaded, so a malformed request does not create a record.
  if (!arg_->has_set_greater_than_or_equal_to_arg()) {
    SetAppError(ErrorProto::kCriticalError,
                "TransformKeyArg is ill formed: set_greater_than_or_equal_to_arg is empty.");
    return;
  }
  Counter counter;
  if (std::optional<Refusal> refusal =
          LoadCounterForWrite(db_wrapper.get(), client_session_info_->session_id(), db_key_, key, &counter)) {
    SetAppError(refusal->error, refusal->detail);
    return;
  }
  // The floor is put into the same eight-byte form as a stored counter, because the client
  // library's function, which holds the actual rule, takes both as buffers. The counter's buffer
  // is null when the key has no value.
  auto floor = std::make_shared<ZeroCopyBuffer>();
  Utils::StoreInt64(arg_->set_greater_than_or_equal_to_arg().floor(), floor);
  const int64_t raised =
      CounterValue(client::ClientInterface::PerformSetGreaterThanOrEqualTo(counter.value, floor));
  // Stored unconditionally: even when the count does not change, the version goes up and watchers
  // are notified.
  StoreCounter(counter, raised, db_wrapper);
  result_->mutable_set_greater_than_or_equal_to_res()->set_result(raised);
}

// ---- LookupKeyTask

void Controller::LookupKeyTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<MemTracer> tracer) {
  Trace(tracer, 0,
        StringPrintf("Lookup key task for %s on behalf of client %s", db_key_.c_str(), client_name_.c_str()));
  std::shared_ptr<const DbValue> db_value = db_wrapper->LookupDbValue(db_key_);
  CHECK(!db_value || db_value->has_key_record()) << "!db_value || db_value->has_key_record()";
  // A record without a value, deleted or only watched, is reported as kNonExistent just like an
  // absent one.
  if (db_value && db_value->key_record().has_value()) {
    result_->set_current_version(db_value->key_record().version());
    result_->set_data(db_value->key_record().value());
    // Clips the copy in the result, so the stored value stays whole. The tenant comes from the
    // session's record.
    KeyDataObfuscator::MaybeClipKeyData(arg_->key(), result_->mutable_data(),
                                        SessionTenant(db_wrapper.get(), client_session_info_->session_id()));
    return;
  }
  SetAppError(ErrorProto::kNonExistent, StringPrintf("Key %s is deleted, or doesn't exist.", arg_->key().c_str()));
  protorpc_->mutable_response()->set_result_with_app_error(true);
  // Sent along with the error, this is the version a client must expect to write the key again:
  // the kept version after a delete, or -1 for an absent key.
  result_->set_current_version(db_value ? db_value->key_record().version() : -1);
}

// ---- WatchKeyTask

void Controller::WatchKeyTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper, std::shared_ptr<MemTracer> tracer) {
  Trace(tracer, 0,
        StringPrintf("Watch key task for %s on behalf of client %s", db_key_.c_str(), client_name_.c_str()));
  const std::string& key = arg_->key();
  const int64_t request_id = arg_->request_id();
  const int64_t session_id = arg_->session_info().session_id();
  // Only the name is judged. A tenant's session, which may not write, may still watch; the value
  // it gets is passed through the clipping below.
  if (std::string refusal = BadKeyArgument(key, nullptr); !refusal.empty()) {
    SetAppError(ErrorProto::kCriticalError, refusal);
    return;
  }
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(db_key_);
  // A key that does not exist can be watched: it gets a record with no value and version -1, which
  // gives the watcher a place and still lets UpdateKeyTask create the key by expecting -1.
  if (!db_value) {
    db_value = db_wrapper->CreateNewDbValue(db_key_);
    db_value->mutable_key_record()->set_key(key);
    db_value->mutable_key_record()->set_version(-1);
  }
  CHECK(db_value->has_key_record());
  KeyRecord* record = db_value->mutable_key_record();
  bool exists = false;
  for (const KeyRecord::KeyWatcher& watcher : record->watchers()) {
    // The session and request id together identify a watch, so two sessions may use the same
    // request id on one key.
    exists = exists || (watcher.session_id() == session_id && watcher.request_id() == request_id);
  }
  if (exists) {
    SetAppError(ErrorProto::kNotificationIdAlreadyExists,
                StringPrintf("Watch with app request id %ld already exists.", request_id));
    protorpc_->mutable_response()->set_result_with_app_error(true);
  } else {
    KeyRecord::KeyWatcher* watcher = record->add_watchers();
    watcher->set_session_id(session_id);
    watcher->set_request_id(request_id);
    // The session's own list is what lets the watch be undone when the session ends. If only one
    // of the two entries were written, CancelWatchKeyTask would later fail its checks or not find
    // the watch.
    std::shared_ptr<DbValue> session_db_value =
        db_wrapper->MutableDbValue(DbUtils::GetDbKeyForSessionRecord(session_id));
    CHECK(session_db_value);
    CHECK(session_db_value->has_session_record());
    SessionRecord::RegisteredRequest* resource = session_db_value->mutable_session_record()->add_resources();
    resource->set_type(SessionRecord::RegisteredRequest::kKeyWatch);
    resource->set_entity_name(key);
    resource->set_request_id(request_id);
  }
  // Reached for a duplicate watch as well, so that error also carries the current state. Since the
  // watch is added and the state read in one run, a later write is announced by notification and
  // no change falls in between.
  result_->set_current_version(record->version());
  if (record->has_value()) {
    result_->set_data(record->value());
    KeyDataObfuscator::MaybeClipKeyData(key, result_->mutable_data(), SessionTenant(db_wrapper.get(), session_id));
  }
}

// ---- CancelWatchKeyTask

Controller::CancelWatchKeyTask::CancelWatchKeyTask(TaskExecutor* executor, std::string key, int64_t request_id,
                                                   int64_t session_id, net::ProtoRpc* protorpc,
                                                   const stub::SessionInfo* session_info,
                                                   std::function<void()> done_cb)
    : TaskInterface(executor, protorpc, session_info, std::move(done_cb)),
      key_(std::move(key)),
      request_id_(request_id),
      session_id_(session_id),
      db_key_(DbUtils::GetDbKeyForKeyRecord(key_)),
      session_db_key_(DbUtils::GetDbKeyForSessionRecord(session_id_)) {}

Controller::CancelWatchKeyTask::~CancelWatchKeyTask() = default;

// Sets the index to -1 when there is no such watch. The scan goes on after a match in order to
// check that the pair of session and request id occurs only once, as WatchKeyTask ensures.
bool Controller::CancelWatchKeyTask::FindWatcherIndex(const DbValue& db_value, int64_t* result) const {
  CHECK(db_value.has_key_record());
  *result = -1;
  const KeyRecord& record = db_value.key_record();
  for (int i = 0; i < record.watchers_size(); ++i) {
    const KeyRecord::KeyWatcher& watcher = record.watchers(i);
    if (watcher.session_id() != session_id_ || watcher.request_id() != request_id_) continue;
    CHECK(*result == -1) << "*result == -1";
    *result = i;
  }
  return *result >= 0;
}

void Controller::CancelWatchKeyTask::RunImpl(std::shared_ptr<DbWrapper> db_wrapper,
                                             std::shared_ptr<MemTracer> tracer) {
  Trace(tracer, 0,
        StringPrintf("Cancel watch key task for %s on behalf of client %s", db_key_.c_str(), client_name_.c_str()));
  std::shared_ptr<DbValue> db_value = db_wrapper->MutableDbValue(db_key_);
  int64_t watcher_index = -1;
  if (!db_value || !FindWatcherIndex(*db_value, &watcher_index)) {
    // Only a cancellation by RPC may name an unknown watch. A run without an RPC has no client to
    // answer and works from the session's own registrations, so a missing watch there means the
    // two records disagree.
    CHECK(protorpc_);
    SetAppError(ErrorProto::kRequestIdNotFound,
                StringPrintf("Watch with app request id %ld not found.", request_id_));
    return;
  }
  CHECK(watcher_index >= 0) << "watcher_index >= 0";
  // Entries may change places here, so watcher_index must not be used afterwards. The key record
  // itself stays, even without watchers, and its version does not change.
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(db_value->mutable_key_record()->mutable_watchers(),
                                                       watcher_index);
  std::shared_ptr<DbValue> session_db_value = db_wrapper->MutableDbValue(session_db_key_);
  CHECK(session_db_value);
  CHECK(session_db_value->has_session_record());
  int64_t watcher_index_in_session = -1;
  // The check also performs the search that sets the index, so the call cannot be dropped as a
  // mere assertion. The watch was found in the key record, so its counterpart must be in the
  // session.
  CHECK(DbUtils::FindResourceInSession(session_db_value->session_record(),
                                       SessionRecord::RegisteredRequest::kKeyWatch, key_, request_id_,
                                       &watcher_index_in_session, !!protorpc_));
  CHECK(watcher_index_in_session >= 0) << "watcher_index_in_session >= 0";
  DbUtils::DeleteEntryFromRepeatedFieldWithoutOrdering(
      session_db_value->mutable_session_record()->mutable_resources(), watcher_index_in_session);
}

}  // namespace tarvex::zentor::server
