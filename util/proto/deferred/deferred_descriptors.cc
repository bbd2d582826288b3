/*
 * Keeps a list of the descriptor tables noted at start-up and, on the first
 * AddAllLinkedDescriptors call, has protobuf assign the descriptors of each.
 */
#include "util/proto/deferred/deferred_descriptors.h"

#include <mutex>
#include <vector>

namespace tarvex::proto {

namespace {

using Table = google::protobuf::internal::DescriptorTable;

// Filled by static initialisers, one thread, before main.
std::vector<const Table*>& Noted() {
  // Made on first use, so it exists whichever static initialiser runs first.
  static auto* tables = new std::vector<const Table*>();
  return *tables;
}

}  // namespace

DeferredDescriptors::DeferredDescriptors(const Table* table) { Noted().push_back(table); }

void AddAllLinkedDescriptors() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Table* t : Noted()) google::protobuf::internal::AssignDescriptors(t);
  });
}

}  // namespace tarvex::proto
