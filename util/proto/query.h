// A request message as URL query parameters: one (JSON key, value) pair per
// set field, one per element of a repeated field, in declaration order.
// Values are the JSON texts without quotes: numbers in decimal, true/false,
// strings as they are, bytes in Base64, enumerations as their JSON form.
// Message-typed fields have no query form and are left out.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include <google/protobuf/message.h>

#include "util/errors/error.h"

namespace util::proto {

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// Fails as the JSON form does on a name-writing enumeration without a name.
util::errors::Result<QueryParams> QueryOf(const google::protobuf::Message& m);

}  // namespace util::proto
