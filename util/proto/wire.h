// The binary form with the required-field check: encoding still writes
// everything and names the first missing field by its record field names
// ("ClientSubnetWhitelist.Ip"); decoding keeps what it read and names none.
#pragma once

#include <string>
#include <string_view>

#include <google/protobuf/message.h>

#include "util/errors/error.h"

namespace util::proto {

// The record field path of the first missing required field, in field
// number order and depth first; empty when none is missing.
std::string MissingRequired(const google::protobuf::Message& m);

// "proto: required field %q not set".
util::errors::Error RequiredNotSet(std::string_view field);

util::errors::Result<std::string> Marshal(const google::protobuf::Message& m);

// Replaces *m with the decoded bytes.
util::errors::Error Unmarshal(std::string_view bytes, google::protobuf::Message* m);

}  // namespace util::proto
