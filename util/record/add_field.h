// For the generated Info() functions: each builds its record's field table
// with calls, so the program holds no table of pointers for the loader to
// relocate at every start.
#pragma once

#include "util/record/record.h"

namespace record {

// Appends the field to the record's table.
void AddField(RecordInfo* info, const FieldInfo& field);

}  // namespace record
