/*
 * Plays the server's key methods over one in-memory map of versioned entries. The constructor
 * installs a handler for each method. A handler that changes an entry replaces it whole, one
 * version higher, and then calls Notify, which turns the key's watch set into queued
 * notifications. Write takes the same path without a version check. Since a handler runs before
 * the service posts its answer, a change's notifications are queued ahead of the reply to the call
 * that made it.
 */
#include "zentor/client/testing/key_store.h"

#include <cstring>

namespace tarvex::zentor::client::testing {

namespace stub = server::stub;
using google::protobuf::Message;

namespace {

// Reads the value as eight bytes in the host's order. An absent value, or one of another length
// such as "abc", counts as 0.
int64_t Counter(const KeyStore::Entry& e) {
  int64_t v = 0;
  if (e.has_value && e.value.size() == sizeof(v)) memcpy(&v, e.value.data(), sizeof(v));
  return v;
}

std::string CounterBytes(int64_t v) { return std::string(reinterpret_cast<char*>(&v), sizeof(v)); }

}  // namespace

// The handlers keep a plain 'this', so the store must outlive the last call the service answers.
KeyStore::KeyStore(std::shared_ptr<ScriptedService> service) : service_(std::move(service)) {
  service_->SetHandler("LookupKey", [this](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::LookupKeyArg&>(m);
    auto* result = dynamic_cast<stub::LookupKeyResult*>(r);
    // The map creates an unseen key here with version -1, and that version goes out even with
    // kNonExistent.
    const Entry& e = entries_[arg.key()];
    result->set_current_version(e.version);
    if (!e.has_value) return ErrorProto::kNonExistent;
    result->set_data(e.value);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("UpdateKey", [this](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::UpdateKeyArg&>(m);
    Entry& e = entries_[arg.key()];
    // Creating a key means naming the version of its absence: -1 for a new key, which then gets
    // version 0.
    if (e.version != arg.expected_version()) {
      if (e.has_value) dynamic_cast<stub::UpdateKeyResult*>(r)->set_value_at_server(e.value);
      return ErrorProto::kStale;
    }
    e = Entry{e.version + 1, true, arg.data()};
    Notify(arg.key(), e);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("DeleteKey", [this](const Message& m, Message*, int64_t*) {
    const auto& arg = dynamic_cast<const stub::DeleteKeyArg&>(m);
    Entry& e = entries_[arg.key()];
    if (!e.has_value) return ErrorProto::kNonExistent;
    if (e.version != arg.expected_version()) return ErrorProto::kStale;
    // The delete itself raises the version: a key deleted at 3 is absent at 4, and an update that
    // recreates it must name 4.
    e = Entry{e.version + 1, false, ""};
    Notify(arg.key(), e);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("AtomicIncrement", [this](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::AtomicIncrementArg&>(m);
    Entry& e = entries_[arg.key()];
    const int64_t v = Counter(e) + arg.incr();
    e = Entry{e.version + 1, true, CounterBytes(v)};
    dynamic_cast<stub::AtomicIncrementResult*>(r)->set_result(v);
    Notify(arg.key(), e);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("TransformKey", [this](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::TransformKeyArg&>(m);
    Entry& e = entries_[arg.key()];
    const int64_t floor = arg.set_greater_than_or_equal_to_arg().floor();
    // With 7 stored, a floor of 10 writes 10, while a floor of 3 answers 7 and leaves version and
    // watches alone. An absent key takes the floor, even a negative one.
    const int64_t v = e.has_value ? std::max(Counter(e), floor) : floor;
    if (!e.has_value || v != Counter(e)) {
      e = Entry{e.version + 1, true, CounterBytes(v)};
      Notify(arg.key(), e);
    }
    dynamic_cast<stub::TransformKeyResult*>(r)->mutable_set_greater_than_or_equal_to_res()->set_result(v);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("WatchKey", [this](const Message& m, Message* r, int64_t*) {
    const auto& arg = dynamic_cast<const stub::WatchKeyArg&>(m);
    // Ids are unique per key only; the same id may watch two keys.
    if (!watches_[arg.key()].insert(arg.request_id()).second) {
      return ErrorProto::kNotificationIdAlreadyExists;
    }
    const Entry& e = entries_[arg.key()];
    auto* result = dynamic_cast<stub::WatchKeyResult*>(r);
    result->set_current_version(e.version);
    if (e.has_value) result->set_data(e.value);
    return ErrorProto::kNoError;
  });
  service_->SetHandler("CancelWatchKey", [this](const Message& m, Message*, int64_t*) {
    const auto& arg = dynamic_cast<const stub::CancelWatchKeyArg&>(m);
    return watches_[arg.key()].erase(arg.request_id()) ? ErrorProto::kNoError
                                                       : ErrorProto::kRequestIdNotFound;
  });
}

void KeyStore::Write(const std::string& key, const std::string& value) {
  Entry& e = entries_[key];
  e = Entry{e.version + 1, true, value};
  Notify(key, e);
}

// Collects the notifications of all watches before queueing them: queued singly, the first would
// use up the held keep-alive and the others would wait for the next one.
void KeyStore::Notify(const std::string& key, const Entry& entry) {
  std::vector<stub::ClientNotification> out;
  for (int64_t request_id : watches_[key]) {
    stub::ClientNotification n;
    n.set_notification_id(next_notification_id_++);
    auto* k = n.mutable_key_watch_notification();
    k->set_key(key);
    k->set_version(entry.version);
    if (entry.has_value) k->set_value(entry.value);
    k->set_request_id(request_id);
    out.push_back(std::move(n));
  }
  if (!out.empty()) service_->QueueNotifications(std::move(out));
}

}  // namespace tarvex::zentor::client::testing
