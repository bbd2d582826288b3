// Field lookup by Go name resolved once per record type: templates and the
// text forms find a field's path on first use and then follow it without
// allocating. Any thread may call these.
#pragma once

#include <string_view>
#include <vector>

#include "util/record/record.h"

namespace record {

// Where Go's FieldByName finds a name in a record type: the embedded fields
// passed through, outermost first, then the field itself.
struct FieldPath {
  std::vector<const FieldInfo*> via;
  const FieldInfo* field = nullptr;
};

// The path of a Go name in a record type (own fields first, then promoted
// fields of embedded records, shallowest unique match wins); null when not
// found or ambiguous. Resolved once per type and name and kept for the
// process.
const FieldPath* FindFieldPath(const RecordInfo& info, std::string_view go_name);

// The field at the end of the path in a record of the path's type (null
// rec: through_nil). A nil embedded pointer on the way gives through_nil
// and no value.
FieldRef FollowFieldPath(const FieldPath& path, const void* rec);

}  // namespace record
