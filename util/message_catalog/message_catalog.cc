#include "util/message_catalog/message_catalog.h"

namespace tarvex::util {

namespace {

struct Entry {
  const char* guid;
  const char* short_message;
  const char* message;  // null: no template
};

const Entry kEntries[] = {
#include "util/message_catalog/message_definitions.inc"
};

const std::unordered_map<std::string, std::string>& Messages() {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, std::string>();
    for (const Entry& e : kEntries) {
      if (e.message) (*out)[e.guid] = e.message;
    }
    return out;
  }();
  return *m;
}

const std::unordered_map<std::string, std::string>& ShortMessages() {
  static const auto* m = [] {
    auto* out = new std::unordered_map<std::string, std::string>();
    for (const Entry& e : kEntries) (*out)[e.guid] = e.short_message;
    return out;
  }();
  return *m;
}

}  // namespace

const std::unordered_map<std::string, std::string>& message_guid_to_message_string_map = Messages();
const std::unordered_map<std::string, std::string>& message_guid_to_short_message_string_map =
    ShortMessages();

}  // namespace tarvex::util
