#include "ostrel/base/feature_readiness.h"

#include <gtest/gtest.h>

#include <string>

#include "pellix/base/feature_enabler.pb.h"

namespace tarvex::ostrel {
namespace {

// Every name is a boolean legacy feature of the feature list, at the field
// number the storage service's table gives, so the enabler accepts each.
TEST(PostUpgradeReadyFeaturesTest, AreLegacyBooleanFeatures) {
  const int kNumbers[] = {21, 22, 25, 26, 39, 40, 41, 44, 46, 50, 54, 55, 57, 58, 60, 69, 72,
                          78, 79, 84, 88, 89, 92, 93, 133, 121, 122, 140, 142, 145, 151, 158, 161,
                          257};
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

}  // namespace
}  // namespace tarvex::ostrel
