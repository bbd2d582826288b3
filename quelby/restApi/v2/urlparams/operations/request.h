// An incoming HTTP request as the parameter binders read it, and the route
// that matched it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/record/validate.h"

namespace quelby::restApi::v2::urlparams::operations {

struct Request {
  // Header fields in the order received; names are matched without case.
  std::vector<std::pair<std::string, std::string>> headers;
  std::string raw_query;  // the URL's query string, without "?"
  int64_t content_length = 0;
  std::vector<std::string> transfer_encodings;
  std::string body;
  // Called once when a binder is done with the body.
  std::function<void()> close_body;

  // The values of a header field, in order.
  std::vector<std::string> HeaderValues(const std::string& name) const;
};

struct Route {
  std::map<std::string, std::string> path;  // path parameters by name
  const record::Formats* formats = nullptr;
};

// Decodes a query string: pairs split at "&" or ";", key and value at the
// first "=", both percent-decoded with "+" as a blank; empty pairs and pairs
// that do not decode are skipped. Values stay in order of appearance.
std::map<std::string, std::vector<std::string>> ParseQuery(const std::string& query);

// Percent-decoding of one query component; false on a bad escape.
bool QueryUnescape(const std::string& in, std::string* out);

}  // namespace quelby::restApi::v2::urlparams::operations
