/*
 * Checks the built upgrade and hardware records against fixed expectations. Up and Hw find a
 * record by its name, List copies a repeated field into a vector, and Tail takes the end of one,
 * so the tests can compare whole lists, heads and tails. Tallies over all records back up the
 * samples: a changed catalogue row can shift a count even when no test names its record. The
 * numbers therefore have to move together with the catalogue data.
 */
#include "pellix/plimb/compat_matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "configs/cluster_config.pb.h"
#include "util/hal/hardware_common.h"
#include "util/hal/product_model.h"
#include "util/hal/product_models.h"

namespace util::hal {
namespace {

using Texts = std::vector<std::string>;

// The expected value is a plain vector, so the repeated field is copied into one; order and
// duplicates survive and count in comparisons.
template <class R>
Texts List(const R& repeated) {
  return Texts(repeated.begin(), repeated.end());
}

// Linear search by tag. A missing tag is reported with ADD_FAILURE, and the empty static record
// gives the calling test a valid reference to run on with.
const UpgradeCompatibility& Up(const std::string& tag) {
  for (const auto& u : UpgradeCompatibilityRecords())
    if (u.upgrade_version() == tag) return u;
  ADD_FAILURE() << "no record " << tag;
  static UpgradeCompatibility none;
  return none;
}

const HardwareCompatibility& Hw(const std::string& name) {
  for (const auto& h : HardwareCompatibilityRecords())
    if (h.hardware_model() == name) return h;
  ADD_FAILURE() << "no record " << name;
  static HardwareCompatibility none;
  return none;
}

// std::min keeps the start inside the vector when it holds fewer than n entries; then the whole
// vector comes back.
Texts Tail(const Texts& t, size_t n) { return Texts(t.end() - std::min(n, t.size()), t.end()); }

TEST(UpgradeCompatibility, ListsEndWithTheirOwnTag) {
  const auto& all = UpgradeCompatibilityRecords();
  ASSERT_EQ(all.size(), 107u);
  std::set<std::string> tags;
  for (const auto& u : all) {
    EXPECT_TRUE(tags.insert(u.upgrade_version()).second) << u.upgrade_version();
    Texts l = List(u.compatible_versions_vec());
    ASSERT_FALSE(l.empty());
    // 6.1 is the one record whose own tag is second to last. Its last entry must begin with "6.1",
    // which rfind at position 0 tests, and be longer than those three characters.
    if (u.upgrade_version() == "6.1") {
      ASSERT_GE(l.size(), 2u);
      EXPECT_EQ(l[l.size() - 2], "6.1");
      EXPECT_EQ(l.back().rfind("6.1", 0), 0u);
      EXPECT_GT(l.back().size(), 3u);
    } else {
      EXPECT_EQ(l.back(), u.upgrade_version());
    }
  }
  EXPECT_EQ(Tail(List(Up("3.1_ucs").compatible_versions_vec()), 2), (Texts{"3.1", "3.1_ucs"}));
  EXPECT_EQ(Tail(List(Up("3.1.1").compatible_versions_vec()), 2), (Texts{"3.1", "3.1.1"}));
  EXPECT_EQ(List(Up("6.6.0").compatible_versions_vec()), (Texts{"6.4.1", "6.5.1", "6.6", "6.6.0"}));
  Texts v66 = List(Up("6.6").compatible_versions_vec());
  Texts v651 = List(Up("6.5.1").compatible_versions_vec());
  // Twenty entries are the 19 of 6.5.1 and then "6.6" itself, which shows a base list standing
  // whole before the record's own tag.
  ASSERT_EQ(v66.size(), 20u);
  EXPECT_EQ(Texts(v66.begin(), v66.end() - 1), v651);
  EXPECT_EQ(v651.front(), "6.0");
  // Each list ends in its own tag, so a sum of 1 over the two tags means that neither record names
  // the other.
  for (const char* t : {"zorq20220701", "zorq20220801"}) {
    Texts l = List(Up(t).compatible_versions_vec());
    EXPECT_EQ(std::count(l.begin(), l.end(), "zorqmaster20220501"), 1) << t;
    EXPECT_EQ(std::count(l.begin(), l.end(), "zorq20220701") + std::count(l.begin(), l.end(), "zorq20220801"), 1)
        << t;
  }
  EXPECT_EQ(List(Up("zqk1.1.0").compatible_versions_vec()),
            (Texts{"qirv20210701", "qirv20210702", "lanthor1.0.0", "zqk1.0.0", "zqk1.1.0"}));
  EXPECT_EQ(List(Up("1.1.1").compatible_versions_vec()), (Texts{"1.0", "1.0.1", "1.1", "1.1.1"}));
  EXPECT_EQ(List(Up("2.8.1_UCS").compatible_versions_vec()),
            (Texts{"2.7.1", "2.7.2", "2.7.3", "2.8", "2.8.1", "2.8.1_UCS"}));
  Texts z = List(Up("zorq20200801").compatible_versions_vec());
  EXPECT_EQ(Texts(z.begin(), z.end() - 1), v651);
  Texts dravik = List(Up("master_dravik_ga").compatible_versions_vec());
  EXPECT_EQ(Texts(dravik.begin(), dravik.end() - 1), List(Up("6.8").compatible_versions_vec()));
}

TEST(UpgradeCompatibility, StopTheWorld) {
  // The builder stores service names as text made from enum numbers, so the expected names in d
  // and e go through the same generated function.
  auto name = [](::tarvex::configs::ClusterConfigProto_Bulletin_ServiceName v) {
    return ::tarvex::configs::ClusterConfigProto_Bulletin_ServiceName_Name(v);
  };
  using S = ::tarvex::configs::ClusterConfigProto_Bulletin;
  const Texts a = {"hollin", "morvane", "calvex"}, b = {"morvane"}, c = {"calvex", "morvane"};
  const Texts d = {name(S::quorrin), name(S::quorrin_gofer)};
  const Texts e = {name(S::quorrin), name(S::quorrin_gofer), "patch"};
  struct Case {
    std::vector<std::string> tags;
    Texts services;
    std::string constraint;
  } cases[] = {
      {{"2.7", "2.7.1", "2.7.2", "2.7.3"}, a, "< 2.7"},
      {{"3.5", "3.5.1"}, b, "< 3.5"},
      {{"4.0", "4.0.1", "4.1", "4.1.1", "4.1.2", "4.2", "4.2.1", "4.2.2", "4.2.3", "5.0", "5.0.1", "5.0.2", "5.1"},
       c,
       "< 4.0"},
      {{"6.3", "6.3.0", "6.3.1", "6.4", "6.4.0", "6.4.1", "6.5", "6.5.0", "6.5.1", "6.5.1b_ent", "zorq20200801",
        "zorqmaster", "zorq20220801"},
       d,
       "< 6.3"},
      {{"6.6", "6.6.0", "6.6.1", "6.6.0b_ent"}, e, "< 6.6"},
      {{"6.7", "6.8", "6.8.1", "7.0", "7.1", "master_dravik_ga"}, e, "< 6.5"},
      {{"5.1.1", "1.0", "6.2", "qirv20210701", "zqk1.1.0", "2.8.1_UCS"}, {}, ""},
  };
  int withServices = 0;
  for (const auto& u : UpgradeCompatibilityRecords()) withServices += u.stop_the_world_service_vec_size() > 0;
  // 58 in all. The table above names 42 tags with services, so this total is what notices a change
  // among the other 16.
  EXPECT_EQ(withServices, 4 + 2 + 13 + 10 + 19 + 4 + 6);
  for (const auto& cs : cases) {
    for (const auto& t : cs.tags) {
      const auto& u = Up(t);
      EXPECT_EQ(List(u.stop_the_world_service_vec()), cs.services) << t;
      EXPECT_EQ(u.stop_the_world_source_version_constraints(), cs.constraint) << t;
      // Presence is tested apart from the text, since an unset field also reads as an empty
      // string.
      EXPECT_EQ(u.has_stop_the_world_source_version_constraints(), !cs.constraint.empty()) << t;
    }
  }
}

TEST(HardwareCompatibility, NamesAndGroups) {
  const auto& all = HardwareCompatibilityRecords();
  ASSERT_EQ(all.size(), 156u);
  std::set<std::string> names;
  for (const auto& h : all) EXPECT_TRUE(names.insert(h.hardware_model()).second) << h.hardware_model();
  // Every display name of the catalogue has a record but three.
  std::set<std::string> display;
  for (const auto& r : KProductModelDB().ProductModelVec) display.insert(r->ProductModelID->Name);
  // These three display names must have no record. Erasing them leaves 150, each of which must
  // have one, and 156 - 150 gives the 6 records outside the display names; five of those are named
  // below.
  for (const char* n : {"Tarvex in AWS VEZA Large", "Virtual Edition Trevan", "Unknown Platform"}) {
    EXPECT_EQ(names.count(n), 0u) << n;
    display.erase(n);
  }
  EXPECT_EQ(display.size(), 150u);
  for (const auto& n : display) EXPECT_EQ(names.count(n), 1u) << n;
  std::set<std::string> others;
  for (const auto& n : names)
    if (!display.count(n)) others.insert(n);
  EXPECT_EQ(others.size(), 6u);
  for (const char* n : {"MicroCloudType1", "Ivybridge", "Haswell", "UCS", "Sky9240Cra"}) EXPECT_EQ(others.count(n), 1u);

  EXPECT_EQ(kHwCompatGroup_Tarvex.size(), 49u);
  EXPECT_EQ(kHwCompatGroup_Tarvex.back(), "All Flash Node");
  ASSERT_EQ(kHwCompatGroup_All.size(), 119u);
  EXPECT_EQ(std::set<std::string_view>(kHwCompatGroup_All.begin(), kHwCompatGroup_All.end()).size(), 119u);
  // Positions 43 to 47 of the whole group are the five virtual editions, in the same order as in
  // their own group.
  EXPECT_EQ((std::vector<std::string_view>(kHwCompatGroup_All.begin() + 43, kHwCompatGroup_All.begin() + 48)),
            (std::vector<std::string_view>(kHwCompatGroup_VE.begin(), kHwCompatGroup_VE.end())));
  // The groups hold exactly the records whose model list is built from them.
  std::set<std::string> fromGroups;
  // A list not built from a group has 0, 1 or 2 models, so more than two marks one that is.
  for (const auto& h : all)
    if (h.compatible_hardware_models_vec_size() > 2) fromGroups.insert(h.hardware_model());
  EXPECT_EQ(fromGroups, std::set<std::string>(kHwCompatGroup_All.begin(), kHwCompatGroup_All.end()));
}

TEST(HardwareCompatibility, ModelLists) {
  std::map<size_t, int> lengths;
  // Counts records per list length. An own-family list is the 49 Tarvex names and the family: 49 +
  // 7 = 56 for seven records, 49 + 24 = 73 for 24. Length 51 counts 6 because three families have
  // two members each.
  for (const auto& h : HardwareCompatibilityRecords()) ++lengths[h.compatible_hardware_models_vec_size()];
  // whole group 41, with the virtual editions 3, own family 2+7+24+2+4+2+29, listed
  // editions 4, with itself 1, itself 8, pair 2, none 27.
  EXPECT_EQ(lengths, (std::map<size_t, int>{{0, 27}, {1, 8}, {2, 2}, {51, 6}, {53, 4}, {56, 7}, {73, 24}, {78, 29},
                                            {119, 41}, {120, 1}, {123, 4}, {124, 3}}));
  Texts compute = List(Hw("Compute Node").compatible_hardware_models_vec());
  // The 119 of the whole group and the five virtual editions again: repeats are kept, so 119 + 5 =
  // 124.
  ASSERT_EQ(compute.size(), 124u);
  EXPECT_EQ(Tail(compute, 5), Texts(kHwCompatGroup_VE.begin(), kHwCompatGroup_VE.end()));
  EXPECT_EQ(List(Hw("Virtual Edition 16TB").compatible_hardware_models_vec()).back(), "Virtual Edition 16TB");
  for (const char* n : {"Virtual Edition on Kvm", "Virtual Edition on Ahv", "Virtual Edition 8TB", "Virtual Edition Hyperv"})
    EXPECT_EQ(Tail(List(Hw(n).compatible_hardware_models_vec()), 4),
              (Texts{"Virtual Edition on Ahv", "Virtual Edition on Kvm", "Virtual Edition 8TB", "Virtual Edition Hyperv"}))
        << n;
  EXPECT_EQ(List(Hw("Virtual Cluster").compatible_hardware_models_vec()), (Texts{"Virtual Cluster"}));
  Texts dell = List(Hw(std::string(kHwCompatGroup_Dell[0])).compatible_hardware_models_vec());
  ASSERT_EQ(dell.size(), 56u);
  EXPECT_EQ(Texts(dell.begin(), dell.begin() + 49), Texts(kHwCompatGroup_Tarvex.begin(), kHwCompatGroup_Tarvex.end()));
  EXPECT_EQ(Texts(dell.begin() + 49, dell.end()), Texts(kHwCompatGroup_Dell.begin(), kHwCompatGroup_Dell.end()));
  EXPECT_EQ(kHwCompatGroup_All.size(), 119u);
}

TEST(HardwareCompatibility, VersionLists) {
  auto nonVersions = getAllVersionsExcept(getVersions(""));
  // These 34 entries are left even when the excluded set comes from an empty constraint, so each
  // hardware record must list every one of them exactly once.
  ASSERT_EQ(nonVersions.size(), 34u);
  for (const auto& h : HardwareCompatibilityRecords()) {
    Texts l = List(h.compatible_versions_vec());
    for (const auto& v : nonVersions) EXPECT_EQ(std::count(l.begin(), l.end(), v), 1) << h.hardware_model() << " " << v;
  }
  Texts gsn = List(Hw("General Storage Node").compatible_versions_vec());
  EXPECT_EQ(gsn, getAllVersionsExcept(getVersions(">=1.0, <7.1")));
  ASSERT_EQ(gsn.size(), 35u);
  EXPECT_EQ(Texts(gsn.begin(), gsn.begin() + 4), (Texts{"master", "6.6.0b_ent", "6.5.1b_ent", "7.1"}));
  // A missing patch number counts as zero at the bound, and no catalogue version falls between "up
  // to 6.1" and "below 6.1.1", so each pair drops the same versions.
  EXPECT_EQ(getAllVersionsExcept(getVersions(">=1.0, <6.6.0")), getAllVersionsExcept(getVersions(">=1.0, <6.6")));
  EXPECT_EQ(getAllVersionsExcept(getVersions(">=1.0, <=6.1")), getAllVersionsExcept(getVersions(">=1.0, <6.1.1")));
  Texts ucs = List(Hw("UCS").compatible_versions_vec());
  ASSERT_EQ(ucs.size(), 95u);
  EXPECT_EQ(Texts(ucs.begin(), ucs.begin() + 2), (Texts{"master", "2.7"}));
  // The ucs form appends its extra tags after the filtered list, which is why they stand last.
  EXPECT_EQ(Tail(ucs, 2), (Texts{"2.8.1_UCS", "3.1_ucs"}));
  int ucsLists = 0, all = 0;
  std::map<size_t, int> byLength;
  for (const auto& h : HardwareCompatibilityRecords()) {
    Texts l = List(h.compatible_versions_vec());
    ucsLists += std::count(l.begin(), l.end(), "3.1_ucs") > 0;
    if (l == ucs) { EXPECT_EQ(std::count(l.begin(), l.end(), "2.8.1_UCS"), 1); }
    all += l.size() == 111;
    // The expected counts add up to the 156 records, so a row that moves to another constraint
    // usually lowers one count and raises another.
    ++byLength[l.size()];
  }
  EXPECT_EQ(ucsLists, 4);
  EXPECT_EQ(all, 4);
  // Entries left by each expression, with the number of records using it.
  EXPECT_EQ(byLength, (std::map<size_t, int>{{111, 4}, {107, 2}, {95, 4}, {79, 1}, {77, 5}, {74, 1}, {72, 7}, {71, 1},
                                              {68, 1}, {64, 1}, {63, 3}, {60, 2}, {57, 9}, {55, 15}, {54, 6}, {51, 2},
                                              {49, 2}, {48, 9}, {45, 9}, {43, 27}, {42, 32}, {40, 4}, {39, 2}, {38, 1},
                                              {37, 1}, {36, 1}, {35, 4}}));
}

}  // namespace
}  // namespace util::hal
