#include "util/utils/misc/func_name.h"

#include <gtest/gtest.h>

namespace outer::inner {
struct Probe {
  static std::string Name() { return util::utils::misc::FuncName(); }
};
inline std::string Free(int) { return util::utils::misc::FuncName(); }
}  // namespace outer::inner

// clang 14 has no std::source_location; its stand-in knows only the bare
// function name.
#if defined(__clang__) && __clang_major__ < 15
constexpr bool kQualifiedNames = false;
#else
constexpr bool kQualifiedNames = true;
#endif

TEST(FuncNameTest, QualifiedNameOfCaller) {
  EXPECT_EQ(outer::inner::Probe::Name(), kQualifiedNames ? "outer::inner::Probe::Name" : "Name");
  EXPECT_EQ(outer::inner::Free(1), kQualifiedNames ? "outer::inner::Free" : "Free");
}
