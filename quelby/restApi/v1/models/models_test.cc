// The v1 I/O preferential tier record and the v1 value lists.
#include <functional>

#include <gtest/gtest.h>

#include "quelby/restApi/v1/models/models.rec.h"
#include "util/record/composite.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace quelby::restApi::v1::models {
namespace {

using Tiers = record::Slice<std::optional<std::string>>;

// gtest builds a new fixture object for each test, so the v1 value lists are registered before
// each test body and a test can run alone under a filter. The enumeration checks in these tests
// compare texts with those lists.
class IoTier : public ::testing::Test {
 protected:
  // In a full run this call is repeated in one process, once per test, so registering the same
  // lists again has to stay harmless.
  void SetUp() override { RegisterModelsValueLists(); }
};

// Flattens a validation result to one line: no error gives "ok", otherwise each entry becomes
// code|name|value, joined by "; ". An empty value leaves a trailing bar, as in
// "606|kelvoIOPreferentialTier.1|".
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  std::string s;
  for (auto& x : e->errors) s += (s.empty() ? "" : "; ") + std::to_string(x.code) + "|" + x.name + "|" + x.value;
  // The wrapper's code and message are checked here, so each failing case tests them too. EXPECT
  // does not stop the function, and the joined text is still returned for the caller's comparison.
  EXPECT_EQ(e->code, 422);
  EXPECT_EQ(e->message, "validation failure list");
  return s;
}

// A default record has nil lists, which pass validation and are written as null, in the fixed
// order of the record's fields.
TEST_F(IoTier, NullListsWrittenAndValid) {
  IoPreferentialTier t;
  EXPECT_EQ(Describe(record::Validate(t)), "ok");
  std::string out;
  ASSERT_TRUE(record::MarshalBinary(&t, &out));
  EXPECT_EQ(out,
            R"({"hollinIOPreferentialTier":null,"hollinWalIOPreferentialTier":null,"rindleIOPreferentialTier":null,)"
            R"("rindleSlowerIOPreferentialTier":null,"cloudChunkRepoIOPreferentialTier":null,)"
            R"("downTierUsagePercentThresholds":null,"osprynIOPreferentialTier":null,)"
            R"("zorrelDowntierIOPreferentialTier":null,"zorrelIOPreferentialTier":null,"kelvoIOPreferentialTier":null,)"
            R"("randomIOPreferentialTier":null,"wendleIOPreferentialTier":null,"sequentialIOPreferentialTier":null,)"
            R"("calvexIOPreferentialTier":null})");
  // The starting "x" shows that encoding a null record succeeds and clears the output instead of
  // leaving it alone. The type is spelled out because nullptr gives the template nothing to deduce
  // from.
  std::string none = "x";
  ASSERT_TRUE(record::MarshalBinary<IoPreferentialTier>(nullptr, &none));
  EXPECT_EQ(none, "");
}

// Each list reports its first element outside the value list and then stops: in {kSataHdd, kFast,
// kSlow} index 1 is reported and kSlow is not. Null elements are passed over but keep their index,
// so the empty text after one is reported at .1.
TEST_F(IoTier, Validation) {
  struct Case {
    const char* what;
    std::function<void(IoPreferentialTier*)> set;
    const char* want;
  } cases[] = {
      {"first bad element only",
       [](IoPreferentialTier* t) { t->HollinIOPreferentialTier = Tiers{"kSataHdd", "kFast", "kSlow"}; },
       "606|hollinIOPreferentialTier.1|kFast"},
      {"field order",
       [](IoPreferentialTier* t) {
         // The later field is assigned first, yet the expected text has hollinWal before calvex:
         // errors follow field order, not the order of assignment.
         t->CalvexIOPreferentialTier = Tiers{"x"};
         t->HollinWalIOPreferentialTier = Tiers{"y"};
       },
       "606|hollinWalIOPreferentialTier.0|y; 606|calvexIOPreferentialTier.0|x"},
      {"null skipped, empty text fails",
       [](IoPreferentialTier* t) { t->KelvoIOPreferentialTier = Tiers{std::nullopt, ""}; },
       "606|kelvoIOPreferentialTier.1|"},
      {"letter case counts",
       [](IoPreferentialTier* t) { t->WendleIOPreferentialTier = Tiers{"kcloud"}; },
       "606|wendleIOPreferentialTier.0|kcloud"},
      {"kCloud everywhere, thresholds unchecked",
       [](IoPreferentialTier* t) {
         for (auto* l : {&t->HollinIOPreferentialTier, &t->RindleIOPreferentialTier, &t->ZorrelIOPreferentialTier,
                         &t->SequentialIOPreferentialTier, &t->CloudChunkRepoIOPreferentialTier})
           *l = Tiers{"kCloud"};
         // Percentages of -5 and 250 pass, since validation applies no range to the thresholds.
         t->DownTierUsagePercentThresholds = {-5, 250};
       },
       "ok"},
  };
  for (auto& c : cases) {
    IoPreferentialTier t;
    c.set(&t);
    EXPECT_EQ(Describe(record::Validate(t)), c.want) << c.what;
  }
  // kFast is outside the list, so an error is certain and errors[0] can be read without a check.
  // The message names the allowed values in list order.
  IoPreferentialTier t;
  t.HollinIOPreferentialTier = Tiers{"kFast"};
  EXPECT_EQ(record::Validate(t)->errors[0].message,
            "hollinIOPreferentialTier.0 in body should be one of [kPcieSsd kSataSsd kSataHdd kCloud]");
}

TEST_F(IoTier, UnmarshalBinary) {
  IoPreferentialTier t;
  t.HollinIOPreferentialTier = Tiers{"kCloud"};
  t.DownTierUsagePercentThresholds = {80};
  // UnmarshalBinary replaces the whole record: the two fields filled above are absent from the
  // text and come back nil. The unknown key "other" is ignored.
  ASSERT_TRUE(record::UnmarshalBinary(R"({"randomIOPreferentialTier":["kSataSsd"],"other":1})", &t));
  EXPECT_TRUE(t.HollinIOPreferentialTier.IsNil());
  EXPECT_TRUE(t.DownTierUsagePercentThresholds.IsNil());
  ASSERT_EQ(t.RandomIOPreferentialTier.size(), 1u);
  // A number among texts, a text among numbers, 2147483648 (one above the largest int32), a
  // cut-off object and plain text must each be refused.
  for (const char* bad : {R"({"randomIOPreferentialTier":[7]})", R"({"downTierUsagePercentThresholds":["7"]})",
                          R"({"downTierUsagePercentThresholds":[2147483648]})", "{", "not json"}) {
    std::string err;
    EXPECT_FALSE(record::UnmarshalBinary(bad, &t, &err)) << bad;
    // The same record goes through all five failures, so the size of 1 shows that a failed read
    // leaves the earlier contents in place.
    EXPECT_EQ(t.RandomIOPreferentialTier.size(), 1u) << bad;
  }
}

// Positions are pinned as well as names. The tier record has thirteen tier lists, which fits its
// first list at index 0 and its last at index 12.
TEST_F(IoTier, Lists) {
  const auto& all = ModelsValueListCatalogue();
  ASSERT_EQ(all.size(), 26u);
  EXPECT_STREQ(all.front().second->name, "ioPreferentialTierHollinIOPreferentialTierItemsEnum");
  EXPECT_STREQ(all[12].second->name, "ioPreferentialTierCalvexIOPreferentialTierItemsEnum");
  EXPECT_STREQ(all.back().second->name, "viewStatInfoProtocolsItemsEnum");
  EXPECT_EQ(lists::viewStatInfoProtocolsItemsEnum.values,
            (std::vector<std::string>{"kNfs", "kSmb", "kS3", "kIscsi"}));
  EXPECT_EQ(lists::lastProtectionRunStatsByEnvTypeEnvironmentPropEnum.values.size(), 32u);
  EXPECT_EQ(lists::lastProtectionRunStatsByEnvTypeEnvironmentPropEnum.values.back(), "kAWSSnapshotManager");
  EXPECT_EQ(lists::vaultStatsInfoTypeTypePropEnum.values.size(), 21u);
  EXPECT_EQ(lists::zqkSupportCaseTypeStatusPropEnum.values.size(), 22u);
}

}  // namespace
}  // namespace quelby::restApi::v1::models
