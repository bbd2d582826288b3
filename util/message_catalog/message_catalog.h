#pragma once

// The compiled-in message catalog: message GUID to template (with
// "$(name)" placeholders) and to short message string. Filled before main.

#include <string>
#include <unordered_map>

namespace tarvex::util {

extern const std::unordered_map<std::string, std::string>& message_guid_to_message_string_map;
extern const std::unordered_map<std::string, std::string>& message_guid_to_short_message_string_map;

}  // namespace tarvex::util
