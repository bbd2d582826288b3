// A sweep over generated records: every record, empty and filled, comes back
// the same through its JSON form, and an empty record fails exactly on its
// required members.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "util/record/record.h"

namespace record::testing {

// Sets every member to a non-empty value: texts "x", numbers 1, truth values
// true, one element per list; nested records down to the given depth.
// A message held by pointer is made present and empty; enumerations, maps
// and messages held by value are left as they are.
void Fill(const TypeInfo& t, void* v, int depth);
// As Fill with integers set to number, and every map gets one entry keyed
// "x", filled the same way.
void FillWithMaps(const TypeInfo& t, void* v, int depth, int64_t number = 1);

// The problems found (one line each, naming the record); empty when none.
std::vector<std::string> SweepRecords(const std::vector<const RecordInfo*>& all, int depth = 2);

}  // namespace record::testing
