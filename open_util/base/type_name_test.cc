/*
 * Checks the demangling of real type names, the selection of name components, and a scope guard
 * that runs a callable when its block ends. The component table works on plain strings, so it can
 * cover nesting and level counts without declaring types for them.
 */
#include "open_util/base/type_name.h"

#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "open_util/base/fast_scoped_runner.h"

namespace tarvex {
namespace demo {
// Gives a name with a scope after the template arguments, "Outer<int>::Inner".
template <typename T>
struct Outer {
  struct Inner {};
};
}  // namespace demo

namespace {

TEST(TypeNameTest, Demangles) {
  EXPECT_EQ(TypeName::GetDemangled(typeid(int).name()), "int");
  EXPECT_EQ(TypeName::GetDemangled(typeid(demo::Outer<int>::Inner).name()),
            "tarvex::demo::Outer<int>::Inner");
}

// Level 1 of "a::Outer<x::Y>::Inner" first cuts Inner and then drops the arguments, so the "::"
// inside them is not taken for a scope.
TEST(TypeNameTest, BaseTable) {
  struct Case {
    std::string name, prefix;
    int levels;
    std::string want;
  } cases[] = {
      {"tarvex::misc::Foo<int>", "", 0, "Foo"},
      {"a::Outer<x::Y>::Inner", "", 0, "Inner"},
      {"a::Outer<x::Y>::Inner", "", 1, "Outer"},
      {"a::Outer<x::Y>::Inner", "", 5, "a"},
      {"Foo<std::vector<int> >", "", 0, "Foo"},
      {"int", "", 3, "int"},
      {"a::B", "P.", 0, "P.B"},
      {"a::b::C", "", 1, "b"},
      {"a::b::C", "", 2, "a"},
      {"a::b::C", "", 3, "a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TypeName::GetDemangledBase(c.name, c.prefix, c.levels), c.want)
        << c.name << " " << c.levels;
  }
}

// The '>' has no matching '<', so the backward search ends without an index and the check fails.
TEST(TypeNameDeathTest, UnbalancedTemplate) {
  EXPECT_DEATH(TypeName::GetDemangledBase("a::Foo int>", "", 0),
               "trim_index != string::npos|trim_index");
}

TEST(FastScopedRunnerTest, RunsOnceOnScopeExitAndOnException) {
  int runs = 0;
  { FastScopedRunner<> r([&] { ++runs; }); }
  EXPECT_EQ(runs, 1);
  try {
    FastScopedRunner<> r([&] { ++runs; });
    throw std::runtime_error("x");
  } catch (const std::exception&) {
  }
  EXPECT_EQ(runs, 2);
}

TEST(FastScopedRunnerTest, ResetReplacesCallable) {
  std::vector<int> order;
  {
    FastScopedRunner<> r([&] { order.push_back(1); });
    r.Reset([&] { order.push_back(2); });
    // Only the last callable may run; a replaced one would leave its own number in the vector.
    r.Reset([&] { order.push_back(3); });
  }
  EXPECT_EQ(order, std::vector<int>{3});
}

}  // namespace
}  // namespace tarvex
