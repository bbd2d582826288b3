// Resolved JSON field list of a record (Go's typeFields): promoted fields of
// embedded records, dominance by depth and tag, declaration order.
#pragma once

#include <string>
#include <vector>

#include "util/record/record.h"

namespace record {

struct JsonField {
  std::string name;
  std::string fold;  // lower-case name for case-insensitive matching
  bool tagged = false;
  std::vector<const FieldInfo*> path;  // embedded steps, then the field
  std::vector<int> index;
};

const std::vector<JsonField>& JsonFieldsOf(const RecordInfo& info);

}  // namespace record
