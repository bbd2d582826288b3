/*
 * Checks the ordering, expiry and round trip of OpClockVector. Exact ToString comparisons are made
 * only with at most one entry, because the order of the underlying hash map is unspecified; larger
 * vectors are compared with Equals.
 */
#include "util/base/op_clock_vector.h"

#include <gtest/gtest.h>

namespace tarvex {
namespace {

OpClock Clock(int64_t c, int64_t i, int64_t o) {
  OpClock clock;
  clock.set_constituent_id(c);
  clock.set_incarnation_id(i);
  clock.set_operation_id(o);
  return clock;
}

// Each row is added on top of (5, 10). An equal clock changes nothing, and (4, 99) loses despite
// its higher operation id.
TEST(OpClockVectorTest, AddKeepsNewest) {
  struct Case {
    int64_t i, o;
    bool changed;
  } cases[] = {{5, 10, false}, {5, 11, true}, {6, 0, true}, {4, 99, false}};
  for (const auto& c : cases) {
    OpClockVector v;
    EXPECT_TRUE(v.AddInl(1, 5, 10));
    EXPECT_EQ(v.Add(Clock(1, c.i, c.o)), c.changed) << c.i << "," << c.o;
  }
  OpClockVector v;
  // (0, 0) is not newer than the implicit start, yet the constituent is recorded.
  EXPECT_FALSE(v.Add(Clock(9, 0, 0)));
  EXPECT_EQ(v.ToString(), "[(9, 0, 0), ]");
  EXPECT_EQ(OpClockVector().ToString(), "[]");
}

TEST(OpClockVectorTest, ExpireOlderThan) {
  OpClockVector other;
  other.AddInl(1, 5, 10);
  struct Case {
    int64_t i, o;
    bool kept;
  } cases[] = {{5, 9, false}, {4, 20, false}, {5, 10, true}, {6, 0, true}};
  for (const auto& c : cases) {
    OpClockVector v;
    v.AddInl(1, c.i, c.o);
    v.AddInl(2, 1, 1);  // absent from 'other': always kept
    v.ExpireOlderThan(other);
    EXPECT_EQ(v.size(), c.kept ? 2u : 1u) << c.i << "," << c.o;
  }
}

TEST(OpClockVectorTest, ParseSerializeUpdate) {
  OpClockVector v;
  v.Parse(std::vector<OpClock>{Clock(7, 1, 1), Clock(7, 1, 3), Clock(7, 1, 2)});
  EXPECT_EQ(v.ToString(), "[(7, 1, 3), ]");

  OpClockVector::Clocks field;
  *field.Add() = Clock(1, 1, 1);
  *field.Add() = Clock(2, 2, 2);
  *field.Add() = Clock(3, 3, 3);
  // The field holds three old entries and the vector one, so the first is overwritten and two are
  // removed.
  v.Serialize(&field);
  ASSERT_EQ(field.size(), 1);
  EXPECT_EQ(field[0].operation_id(), 3);

  OpClockVector::Clocks current, out;
  *current.Add() = Clock(1, 1, 1);
  *current.Add() = Clock(2, 1, 1);
  OpClockVector dead;
  // Newer than constituent 2's (1, 1), so Update has to drop it.
  dead.AddInl(2, 2, 0);
  OpClockVector::Update(current, dead, Clock(3, 4, 5), &out);
  OpClockVector got, want;
  got.Parse(out);
  want.AddInl(1, 1, 1);
  want.AddInl(3, 4, 5);
  EXPECT_TRUE(got.Equals(want)) << got.ToString();
  want.AddInl(3, 4, 6);
  EXPECT_FALSE(got.Equals(want));
  // 'want' already holds equal or newer clocks.
  EXPECT_TRUE(want.Add(got) == false);
  got.RemoveConstituent(3);
  got.RemoveConstituent(42);
  EXPECT_EQ(got.ToString(), "[(1, 1, 1), ]");
}

}  // namespace
}  // namespace tarvex
