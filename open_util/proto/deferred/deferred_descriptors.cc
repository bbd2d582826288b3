#include "open_util/proto/deferred/deferred_descriptors.h"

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

std::vector<const Table*>& NotedWithExtensions() {
  static auto* tables = new std::vector<const Table*>();
  return *tables;
}

std::atomic<bool> extensions_added{false};

void AddExtensionFiles() {
  if (extensions_added.load(std::memory_order_acquire)) return;
  // Set while this thread adds them: a nested call returns at once.
  thread_local bool adding = false;
  if (adding) return;
  static std::once_flag once;
  std::call_once(once, [] {
    adding = true;
    for (const Table* t : NotedWithExtensions()) google::protobuf::internal::AssignDescriptors(t);
    adding = false;
    extensions_added.store(true, std::memory_order_release);
  });
}

}  // namespace

DeferredDescriptors::DeferredDescriptors(const Table* table) { Noted().push_back(table); }

DeferredExtensionDescriptors::DeferredExtensionDescriptors(const Table* table) {
  NotedWithExtensions().push_back(table);
}

void AddAllLinkedDescriptors() {
  AddExtensionFiles();
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Table* t : Noted()) google::protobuf::internal::AssignDescriptors(t);
  });
}

void AssignDescriptors(const Table* table, bool eager) {
  AddExtensionFiles();
  google::protobuf::internal::AssignDescriptors(table, eager);
}

google::protobuf::Metadata AssignDescriptors(const Table* (*table)(), google::protobuf::internal::once_flag* once,
                                             const google::protobuf::Metadata& metadata) {
  AddExtensionFiles();
  return google::protobuf::internal::AssignDescriptors(table, once, metadata);
}

}  // namespace tarvex::proto
