#include "util/message_catalog/message_catalog.h"

#include <glog/logging.h>

#include <regex>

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

namespace tarvex::util {

std::string GetShortErrorStringFromCatalog(const std::string& guid) {
  if (guid.empty()) {
    LOG(INFO) << "Message GUID is empty.";
    return "";
  }
  auto it = message_guid_to_short_message_string_map.find(guid);
  if (it == message_guid_to_short_message_string_map.end()) {
    LOG(INFO) << "ShortMessageString is not defined in the message catalog for this error. "
                 "Message GUID: "
              << guid;
    return "";
  }
  return it->second;
}

CatalogFormatter::CatalogFormatter(const std::string& guid, std::string_view fallback)
    : guid_(guid) {
  if (guid.empty()) {
    LOG(INFO) << "Message GUID is empty. So, " << fallback
              << " from the Error() object will be picked up object as error message string.";
    return;
  }
  auto it = message_guid_to_message_string_map.find(guid);
  if (it == message_guid_to_message_string_map.end()) {
    LOG(INFO) << "Message string is not defined in the Message catalog for this error. "
              << fallback << " from the Error() object will be used instead. Message GUID: " << guid;
    return;
  }
  tmpl_ = &it->second;
  text_ = *tmpl_;
}

void CatalogFormatter::Apply(const std::string& name, const std::string& value) {
  try {
    text_ = std::regex_replace(text_, std::regex("\\$\\(" + name + "\\)"), value);
  } catch (const std::regex_error&) {
    // A name that is no valid expression substitutes nothing.
  }
  if (text_ == *tmpl_) {
    LOG(ERROR) << "There is a mismatch between the entries of msg_args_map and place holders in "
                  "the template string. This may cause the intended arg to be replaced by an "
                  "empty string or the user facing error message might have place holder "
                  "strings due to this. Please fix this message in message_definitions.yaml."
               << " Faulty message arguments map entry: " << name << " : " << value
               << " template string: " << text_ << " message guid: " << guid_;
  }
}

std::string CatalogFormatter::Finish() {
  static const std::regex kLeft("\\$\\([a-zA-Z0-9_]*\\)");
  return "[" + guid_ + "] " + std::regex_replace(text_, kLeft, "");
}

}  // namespace tarvex::util
