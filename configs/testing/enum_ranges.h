// Checks that an enumeration of a schema file declares exactly the listed
// values, found by its generated C++ name ("ClusterConfigProto_Disk_Component").
#pragma once

#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tarvex::configs::testing {

struct EnumRange {
  const char* cc_name;  // message path and name joined by "_"
  const char* values;   // "0-48,99-122"
  int count;
};

inline std::set<int> ParseValues(const std::string& text) {
  std::set<int> out;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, ',')) {
    const auto dash = part.find('-');
    const int lo = std::atoi(part.substr(0, dash).c_str());
    const int hi = dash == std::string::npos ? lo : std::atoi(part.substr(dash + 1).c_str());
    for (int v = lo; v <= hi; ++v) out.insert(v);
  }
  return out;
}

inline void CollectEnums(const google::protobuf::Descriptor* m,
                         std::vector<const google::protobuf::EnumDescriptor*>* out) {
  for (int i = 0; i < m->enum_type_count(); ++i) out->push_back(m->enum_type(i));
  for (int i = 0; i < m->nested_type_count(); ++i) CollectEnums(m->nested_type(i), out);
}

// The generated name of an enumeration: its full name without the package,
// "." replaced by "_".
inline std::string CcName(const google::protobuf::EnumDescriptor* e) {
  std::string name = e->full_name().substr(e->file()->package().size() + 1);
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name;
}

// Every row names an enumeration of 'file' whose values are exactly the
// row's; returns the number of rows matched.
inline int CheckEnumRanges(const google::protobuf::FileDescriptor* file,
                           const std::vector<EnumRange>& rows) {
  std::vector<const google::protobuf::EnumDescriptor*> enums;
  for (int i = 0; i < file->enum_type_count(); ++i) enums.push_back(file->enum_type(i));
  for (int i = 0; i < file->message_type_count(); ++i) CollectEnums(file->message_type(i), &enums);
  int matched = 0;
  for (const EnumRange& row : rows) {
    const google::protobuf::EnumDescriptor* found = nullptr;
    for (const auto* e : enums) {
      if (CcName(e) == row.cc_name) found = e;
    }
    if (!found) {
      ADD_FAILURE() << file->name() << " has no enumeration " << row.cc_name;
      continue;
    }
    ++matched;
    const std::set<int> want = ParseValues(row.values);
    EXPECT_EQ(static_cast<int>(want.size()), row.count) << row.cc_name;
    std::set<int> have;
    for (int i = 0; i < found->value_count(); ++i) have.insert(found->value(i)->number());
    EXPECT_EQ(have, want) << row.cc_name;
    EXPECT_EQ(found->FindValueByNumber(-1), nullptr) << row.cc_name;
    EXPECT_EQ(found->FindValueByNumber(INT_MAX), nullptr) << row.cc_name;
  }
  return matched;
}

}  // namespace tarvex::configs::testing
