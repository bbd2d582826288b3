#include "util/base/universal_id.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

namespace tarvex {
namespace {

TEST(UniversalIdTest, Parse) {
  struct Case {
    std::string text;
    bool ok;
    bool has_cluster, has_incarnation, has_object;
    int64_t c, i, o;
  } cases[] = {
      {"1:2:3", true, true, true, true, 1, 2, 3},
      {" 1 : 2 : 3 ", true, true, true, true, 1, 2, 3},
      {"1::2:3", true, true, true, true, 1, 2, 3},
      {"1:2:-3", true, true, true, true, 1, 2, -3},
      {"1:2", false, false, false, false, 0, 0, 0},
      {"1:2:3:4", false, false, false, false, 0, 0, 0},
      {"1:-2:3", false, true, false, false, 1, 0, 0},
      {"1:2:x", false, true, true, false, 1, 2, 0},
      {"a:2:3", false, false, false, false, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    UniversalIdProto id;
    EXPECT_EQ(ToUniversalId(c.text, &id), c.ok);
    EXPECT_EQ(id.has_cluster_id(), c.has_cluster);
    EXPECT_EQ(id.has_cluster_incarnation_id(), c.has_incarnation);
    EXPECT_EQ(id.has_object_id(), c.has_object);
    EXPECT_EQ(id.cluster_id(), c.c);
    EXPECT_EQ(id.cluster_incarnation_id(), c.i);
    EXPECT_EQ(id.object_id(), c.o);
  }
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(StringToUniversalIdProto("1:2"), "Failed to populate universal id proto for 1:2");
}

TEST(UniversalIdTest, HashCompareOrder) {
  auto a = CreateUniversalId(3, 1, 2);
  EXPECT_EQ(a->cluster_id(), 1);
  EXPECT_EQ(a->cluster_incarnation_id(), 2);
  EXPECT_EQ(a->object_id(), 3);
  auto b = StringToUniversalIdProto("1:2:3");
  std::shared_ptr<const UniversalIdProto> ca = a, cb = b;
  EXPECT_EQ(UniversalIdHasher()(ca), UniversalIdHasher()(cb));
  EXPECT_TRUE(UniversalIdComparator()(ca, cb));
  // The hash-combine steps over (0, 0, 0), computed by hand.
  UniversalIdProto zero = *CreateUniversalId(0, 0, 0);
  uint64_t h = 0;
  for (int i = 0; i < 3; ++i) h = (h * 0xc6a4a7935bd1e995ULL) + 0xe6546b64;
  EXPECT_EQ(UniversalIdHasher()(zero), h);
  EXPECT_NE(UniversalIdHasher()(*CreateUniversalId(1, 0, 0)),
            UniversalIdHasher()(*CreateUniversalId(0, 1, 0)));

  EXPECT_TRUE(UniversalIdIsLess()(*CreateUniversalId(9, 1, 9), *CreateUniversalId(0, 2, 0)));
  EXPECT_TRUE(UniversalIdIsLess()(*CreateUniversalId(0, -1, 0), *CreateUniversalId(0, 0, 0)));
  EXPECT_TRUE(UniversalIdIsGreater()(CreateUniversalId(0, 2, 0).get(),
                                     CreateUniversalId(9, 1, 9).get()));
  std::unordered_set<std::shared_ptr<const UniversalIdProto>, UniversalIdHasher,
                     UniversalIdComparator>
      set = {ca, cb};
  EXPECT_EQ(set.size(), 1u);
  std::set<UniversalIdProto, UniversalIdIsLess> ordered = {*CreateUniversalId(1, 1, 1),
                                                           *CreateUniversalId(0, 1, 1)};
  EXPECT_EQ(ordered.begin()->object_id(), 0);
}

}  // namespace
}  // namespace tarvex
