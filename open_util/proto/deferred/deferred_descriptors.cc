#include "open_util/proto/deferred/deferred_descriptors.h"

#include <google/protobuf/descriptor.pb.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace tarvex::proto {

namespace {

using Table = google::protobuf::internal::DescriptorTable;

// Filled by static initialisers, one thread, before main.
std::vector<const Table*>& Noted() {
  static auto* tables = new std::vector<const Table*>();
  return *tables;
}

std::atomic<bool> all_added{false};

}  // namespace

DeferredDescriptors::DeferredDescriptors(const Table* table) { Noted().push_back(table); }

void AddAllLinkedDescriptors() {
  if (all_added.load(std::memory_order_acquire)) return;
  // Set while this thread adds them: reflection used by the adding itself
  // returns at once instead of waiting for itself.
  thread_local bool adding = false;
  if (adding) return;
  static std::once_flag once;
  std::call_once(once, [] {
    adding = true;
    // descriptor.proto first: a program may link it without registering it.
    google::protobuf::internal::AssignDescriptors(&descriptor_table_google_2fprotobuf_2fdescriptor_2eproto);
    // What protobuf's registration before main does: each file (with its
    // imports) goes into the generated database; its descriptors are built
    // at its own first use, as usual.
    for (const Table* t : Noted()) google::protobuf::internal::AddDescriptorsRunner add(t);
    adding = false;
    all_added.store(true, std::memory_order_release);
  });
}

void AssignDescriptors(const Table* table, bool eager) {
  AddAllLinkedDescriptors();
  google::protobuf::internal::AssignDescriptors(table, eager);
}

google::protobuf::Metadata AssignDescriptors(const Table* (*table)(), google::protobuf::internal::once_flag* once,
                                             const google::protobuf::Metadata& metadata) {
  AddAllLinkedDescriptors();
  return google::protobuf::internal::AssignDescriptors(table, once, metadata);
}

}  // namespace tarvex::proto
