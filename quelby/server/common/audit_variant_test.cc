/*
 * These tests check the three process-wide vocabularies by number, then the laziness of the tables
 * on a private AuditVariant. The shared ones keep their state for the whole run, so each test that
 * uses them calls the Init functions itself and does not depend on test order.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "quelby/server/common/draas/draas.h"
#include "quelby/server/common/zelvaas/zelvaas.h"
#include "quelby/server/common/zqk/zqk.h"

namespace quelby::server::common {
namespace {

// Returns the exception's text, or an empty string when nothing was thrown, so a missing throw
// fails the comparison.
std::string EntityError(const AuditVariant& v, int64_t e) {
  try {
    v.EntityString(e);
  } catch (const std::logic_error& err) {
    return err.what();
  }
  return "";
}

TEST(AuditVariantTest, ActionsOfTheThreeVariants) {
  zqk::InitZqk();
  zelvaas::InitZelvaas();
  draas::InitDraas();
  struct Case {
    const AuditVariant* v;
    int64_t action;
    const char* word;
    const char* verb;
  };
  // Clone stands at both 9 and 24 with different verbs, so a word does not identify an action. 50,
  // 7 and 16 are each one past the last row of their table.
  const Case cases[] = {
      {&zqk::Zqk(), 25, "Join", "joined the Cluster to"},
      {&zqk::Zqk(), 9, "Clone", "started"},
      {&zqk::Zqk(), 24, "Clone", "cloned"},
      {&zqk::Zqk(), 49, "Publish", "published"},
      {&zqk::Zqk(), 50, "Unknown Action 50", "Unknown Action 50"},
      {&zqk::Zqk(), -1, "Unknown Action -1", "Unknown Action -1"},
      {&zelvaas::Zelvaas(), 3, "Add", "added"},
      {&zelvaas::Zelvaas(), 7, "Unknown Action 7", "Unknown Action 7"},
      {&draas::Draas(), 6, "PrepareFailover", "prepare failover triggered"},
      {&draas::Draas(), 15, "Fetch", "fetched"},
      {&draas::Draas(), 16, "Unknown Action 16", "Unknown Action 16"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v->String(c.action), c.word) << c.action;
    EXPECT_EQ(c.v->GetActionWord(c.action), c.word) << c.action;
    EXPECT_EQ(c.v->LogVerb(c.action), c.verb) << c.action;
  }
  EXPECT_EQ(zqk::Zqk().auditActionMap().size(), 50u);
  EXPECT_EQ(zelvaas::Zelvaas().auditActionMap().size(), 7u);
  EXPECT_EQ(draas::Draas().auditActionMap().size(), 16u);
}

TEST(AuditVariantTest, EntityListsAndRanges) {
  zqk::InitZqk();
  zelvaas::InitZelvaas();
  draas::InitDraas();
  // The repeated call checks that a second Init changes nothing.
  draas::InitDraas();
  // The order is by byte value, so "DR Plan" precedes "Data Pool": 'R' sorts before 'a'.
  EXPECT_EQ(draas::Draas().entityList(), (std::vector<std::string>{"DR Plan", "Data Pool", "Site", "Source"}));
  EXPECT_EQ(zelvaas::Zelvaas().entityList(),
            (std::vector<std::string>{"Object Protection", "Protection Policy", "Region", "Saas Connector"}));
  EXPECT_EQ(zqk::Zqk().entityList(),
            (std::vector<std::string>{"AuditLog Setting", "Cluster Upgrade", "DraVik Onboarding", "DraVik Region",
                                      "Gflag", "Gflag Recipe", "Whitelabeling Setting"}));
  // Numbers follow the table, not the sorted list: 6 is the last table row, yet "Cluster Upgrade"
  // is second in entityList.
  EXPECT_EQ(zqk::Zqk().EntityString(6), "Cluster Upgrade");
  EXPECT_EQ(EntityError(zqk::Zqk(), 7), "Undefined entity type: 7");
  EXPECT_EQ(EntityError(draas::Draas(), 4), "Undefined entity type: 4");
  EXPECT_EQ(EntityError(zelvaas::Zelvaas(), -1), "Undefined entity type: -1");
}

// Needs its own variant, since the shared ones may already have been initialised by another test.
TEST(AuditVariantTest, TablesAreEmptyUntilInitThenTheSameForEveryReader) {
  const ActionRow actions[] = {{"Add", "added"}, {"Drop", "dropped"}};
  const char* const entities[] = {"Zone", "Area"};
  AuditVariant v(actions, entities);
  EXPECT_EQ(v.String(1), "Unknown Action 1");
  EXPECT_TRUE(v.auditActionMap().empty());
  EXPECT_TRUE(v.entityList().empty());
  EXPECT_EQ(v.EntityString(0), "Zone");  // the table itself needs no Init
  v.Init();
  // Sized before the threads start, so each writes its own element and the vector never
  // reallocates under them. Their reads race for the first build; "Area" comes first only if the
  // list was sorted before they saw it.
  std::vector<std::string> seen(8);
  std::vector<std::thread> readers;
  for (size_t t = 0; t < seen.size(); ++t)
    readers.emplace_back([&, t] { seen[t] = v.LogVerb(t % 2) + "/" + v.entityList().front(); });
  for (auto& r : readers) r.join();
  for (size_t t = 0; t < seen.size(); ++t) EXPECT_EQ(seen[t], t % 2 ? "dropped/Area" : "added/Area");
  EXPECT_EQ(v.auditActionMap().size(), 2u);
}

}  // namespace
}  // namespace quelby::server::common
