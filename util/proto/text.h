// The compact text form of a message (its String): fields in declaration
// order as name:value pairs each followed by a blank, sub-messages in < >,
// strings and bytes octal-escaped, enumerations by name, unknown fields last.
// Secret fields print as "****".
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace util::proto {

std::string CompactText(const google::protobuf::Message& m);

}  // namespace util::proto
