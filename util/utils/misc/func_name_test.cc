#include "util/utils/misc/func_name.h"

#include <gtest/gtest.h>

namespace outer::inner {
struct Probe {
  static std::string Name() { return util::utils::misc::FuncName(); }
};
inline std::string Free(int) { return util::utils::misc::FuncName(); }
}  // namespace outer::inner

TEST(FuncNameTest, QualifiedNameOfCaller) {
  EXPECT_EQ(outer::inner::Probe::Name(), "outer::inner::Probe::Name");
  EXPECT_EQ(outer::inner::Free(1), "outer::inner::Free");
}
