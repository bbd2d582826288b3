/*
 * Keeps the append in one place; call order becomes table order.
 */
#include "util/record/add_field.h"

namespace record {

void AddField(RecordInfo* info, const FieldInfo& field) { info->fields.push_back(field); }

}  // namespace record
