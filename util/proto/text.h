// The compact text form of a message (its String): fields in declaration
// order as name:value pairs each followed by a blank, sub-messages in < >,
// strings and bytes octal-escaped, enumerations by name, unknown fields last.
// Extensions follow as [full.name]:value; floats print inf, -inf and nan.
// Secret fields print as "****"; an absent message prints "<nil>".
#pragma once

#include <string>

#include <google/protobuf/message.h>

namespace util::proto {

std::string CompactText(const google::protobuf::Message& m);
std::string CompactText(const google::protobuf::Message* m);

}  // namespace util::proto
