// The three maintenance action enumerations the command-line programs
// register: numbers, names and the spellings that decoding depends on.
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "ostrel/base/hollin_actions_base.pb.h"
#include "ostrel/hollin/actions_v2.pb.h"
#include "ostrel/hollin/hollin_actions.pb.h"

namespace tarvex::ostrel::hollin {
namespace {

namespace pb = google::protobuf;

TEST(HollinActions, Enumerations) {
  EXPECT_EQ(SnapTreeName_descriptor()->full_name(), "tarvex.ostrel.hollin.SnapTreeName");
  // No 0: an unset field of this type reads the first value.
  EXPECT_EQ(SnapTreeName_descriptor()->FindValueByNumber(0), nullptr);
  EXPECT_EQ(SnapTreeName_descriptor()->value(0)->number(), kBlobSnapTree);
  EXPECT_EQ(kViewSnapTree, 2);
  EXPECT_EQ(kS3ObjectSnapTree, 6);

  const pb::EnumDescriptor* type = ActionProto::Type_descriptor();
  ASSERT_EQ(type->value_count(), 30);
  for (int i = 0; i < type->value_count(); ++i) EXPECT_EQ(type->value(i)->number(), i);
  EXPECT_EQ(type->value(0)->name(), "kSnaptreeRefcount");
  EXPECT_EQ(type->FindValueByName("kSnapTreeRefcount"), nullptr);
  EXPECT_EQ(ActionProto::kFrimbleDeleteStubViewsAction, 24);
  EXPECT_EQ(ActionProto::kArchiveMetadataGCAction, 29);

  EXPECT_EQ(HollinAction::MigrateMode_descriptor()->value_count(), 4);
  EXPECT_EQ(HollinAction::kErasurecode, 2);
  EXPECT_EQ(HollinAction::kEncrypt, 3);
}

}  // namespace
}  // namespace tarvex::ostrel::hollin
