/*
 * Checks the generated AWS schema through the linked descriptor pool, then pins wire bytes and an
 * enumeration number that stored or exchanged data depends on.
 */
#include <gtest/gtest.h>

#include "morvane/connectors/aws/aws_param.pb.h"
#include "open_util/proto/deferred/deferred_descriptors.h"

namespace {

using google::protobuf::DescriptorPool;

TEST(AwsSchemaTest, FilesDeclareTheirMessages) {
  tarvex::proto::AddAllLinkedDescriptors();  // looked up by file name
  const auto* pool = DescriptorPool::generated_pool();
  const auto* aws = pool->FindFileByName("morvane/connectors/aws/aws_param.proto");
  ASSERT_NE(aws, nullptr);
  EXPECT_EQ(aws->message_type_count(), 63);
  ASSERT_EQ(aws->dependency_count(), 1);
  EXPECT_EQ(aws->dependency(0)->name(), "morvane/base/entities/s3.proto");
  EXPECT_NE(pool->FindEnumTypeByName("tarvex.morvane.aws.BootMode.Type"), nullptr);
}

TEST(AwsSchemaTest, EncodingFollowsFieldNumbers) {
  tarvex::morvane::aws::BlockDeviceMapping m;
  m.set_is_marketplace(false);
  // Tag 0x48 is field 9 as a varint (9 << 3 | 0); an explicitly set false is still written.
  EXPECT_EQ(m.SerializeAsString(), std::string("\x48\x00", 2));
  m.Clear();
  m.set_is_encrypted(true);
  m.set_kms_key_id("k");
  // 0x32 is field 6 with a length, 0x38 field 7 as a varint.
  EXPECT_EQ(m.SerializeAsString(), std::string("\x32\x01k\x38\x01", 5));
}

TEST(AwsSchemaTest, DeclaredDefaults) {
  tarvex::morvane::aws::BootMode::Type t = tarvex::morvane::aws::BootMode::kUEFI;
  EXPECT_EQ(t, 1);
}

}  // namespace
