/*
 * Checks the marking table against the feature list's schema, then runs the marking against a real
 * enabler. The first test needs no cluster: it looks each name up in the protobuf descriptor. The
 * other two write a cluster configuration first and then start a constituent from it, whose
 * enabler they pass on through a non-owning pointer. Since the markings are queued, the outcome is
 * read by waiting for the feature list and not straight after the call.
 */
#include "ostrel/base/feature_readiness.h"

#include <gtest/gtest.h>

#include <string>

#include "pellix/base/feature_enabler.h"
#include "pellix/base/feature_enabler.pb.h"
#include "pellix/base/testing/constituents_fixture.h"
#include "testing/base/log_capture.h"

namespace tarvex::ostrel {
namespace {

// Every name is a boolean legacy feature of the feature list, at the field
// number the storage service's table gives, so the enabler accepts each.
TEST(PostUpgradeReadyFeaturesTest, AreLegacyBooleanFeatures) {
  // Parallel to the table by index, so it follows marking order and not numeric order: 133 stands
  // before 121 because its feature is marked earlier.
  const int kNumbers[] = {21,  22,  25,  26,  39,  40,  41,  44,  46,  50, 54, 55,
                          57,  58,  60,  69,  72,  78,  79,  84,  88,  89, 92, 93,
                          133, 121, 122, 140, 142, 145, 151, 158, 161, 257};
  // Fatal on a mismatch, since the loop below indexes both arrays with one counter.
  ASSERT_EQ(std::size(kNumbers), kPostUpgradeReadyFeatures.size());
  const auto* descriptor = pellix::FeatureListProto::descriptor();
  for (size_t i = 0; i < kPostUpgradeReadyFeatures.size(); ++i) {
    const std::string name(kPostUpgradeReadyFeatures[i]);
    const auto* field = descriptor->FindFieldByName(name);
    ASSERT_NE(field, nullptr) << name;
    EXPECT_EQ(field->number(), kNumbers[i]) << name;
    EXPECT_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_BOOL) << name;
    EXPECT_EQ(field->options().GetExtension(pellix::feature_enable_mode),
              pellix::FeatureEnableMode::kLegacy)
        << name;
  }
}

using pellix::testing::ConstituentsTest;
using MarkFeatureReadyPostUpgradeTest = ConstituentsTest;

// The deleter does nothing because the constituent keeps ownership; the enabler must therefore
// outlive all copies of this pointer.
std::shared_ptr<pellix::FeatureEnabler> Unowned(pellix::FeatureEnabler* enabler) {
  return std::shared_ptr<pellix::FeatureEnabler>(enabler, [](pellix::FeatureEnabler*) {});
}

TEST_F(MarkFeatureReadyPostUpgradeTest, EnablesEveryFeatureOfTheTable) {
  WriteClusterConfig(ClusterConfig(2));
  Constituent* c = NewConstituent(1, {});
  ASSERT_TRUE(c->initialized->WaitFor(1).size() == 1);
  testing::LogCapture log;
  MarkFeatureReadyPostUpgrade(Unowned(c->enabler.get()));
  // A second call on the same enabler must be harmless, and it must log its own line.
  MarkFeatureReadyPostUpgrade(Unowned(c->enabler.get()));
  const auto list = WaitForList([](const pellix::FeatureListProto& l) {
    for (const std::string_view name : kPostUpgradeReadyFeatures) {
      if (!pellix::testing::Flag(l, std::string(name))) return false;
    }
    return true;
  });
  ASSERT_TRUE(list.has_value());
  const std::string text = log.text();
  const auto first = text.find("Marking features as ready.");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.find("Marking features as ready.", first + 1), std::string::npos)
      << "once per call";
}

TEST_F(MarkFeatureReadyPostUpgradeTest, ReadOnlyEnablerStopsAtTheFirstName) {
  // The enabler runs threads: the child must not inherit them half-way.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  WriteClusterConfig(ClusterConfig(1));
  Constituent* c = NewConstituent(1, {}, /*read_only=*/true);
  // The message names the table's first entry, which shows that the process stops before a later
  // name is tried.
  EXPECT_DEATH(MarkFeatureReadyPostUpgrade(Unowned(c->enabler.get())),
               "Features cannot be requested in read-only mode: "
               "ostrel_enable_zstd_compression_algorithm");
}

}  // namespace
}  // namespace tarvex::ostrel
