// Checks registered gflags against a table of rows: each flag's type,
// default and help text as the rows give them. For tests only.
#pragma once

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <initializer_list>

namespace tarvex::testing {

struct FlagRow {
  const char* name;
  const char* type;   // as gflags names it: "bool", "int32", "int64", "uint64", "string", ...
  const char* value;  // the default, as gflags prints it
  const char* help;
};

inline void ExpectFlagRows(std::initializer_list<FlagRow> rows) {
  for (const FlagRow& f : rows) {
    SCOPED_TRACE(f.name);
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(f.name, &info));
    EXPECT_EQ(info.type, f.type);
    EXPECT_EQ(info.default_value, f.value);
    EXPECT_EQ(info.description, f.help);
  }
}

}  // namespace tarvex::testing
