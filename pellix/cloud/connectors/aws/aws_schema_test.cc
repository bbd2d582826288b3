#include <gtest/gtest.h>

#include "open_util/proto/deferred/deferred_descriptors.h"
#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/rds_params.pb.h"
#include "pellix/cloud/connectors/aws/rest_api.pb.h"

namespace {

using google::protobuf::DescriptorPool;

TEST(AwsConnectorSchemaTest, FilesDeclareTheirMessages) {
  tarvex::proto::AddAllLinkedDescriptors();  // looked up by file name
  const auto* pool = DescriptorPool::generated_pool();
  const auto* rds = pool->FindFileByName("pellix/cloud/connectors/aws/rds_params.proto");
  ASSERT_NE(rds, nullptr);
  EXPECT_EQ(rds->message_type_count(), 51);
  EXPECT_EQ(tarvex::pellix::cloud::aws::InstanceIdentityDocumentInfo::descriptor(),
            pool->FindMessageTypeByName("tarvex.pellix.cloud.aws.InstanceIdentityDocumentInfo"));
}

TEST(AwsConnectorSchemaTest, DeclaredDefaults) {
  tarvex::pellix::cloud::aws::DBInfo db;
  EXPECT_EQ(db.GetDescriptor()->field(0)->name(), "region_name");
  EXPECT_EQ(db.GetDescriptor()->field(0)->number(), 30);
  tarvex::pellix::cloud::AWSCloudClusterInfo info;
  EXPECT_EQ(info.hdd_capacity_gb(), 1024);
  EXPECT_FALSE(info.has_hdd_capacity_gb());
  tarvex::pellix::cloud::CloudClusterInfo c;
  c.set_name("c1");
  EXPECT_EQ(c.SerializeAsString(), "\x0a\x02" "c1");
  c.Clear();
  EXPECT_FALSE(c.IsInitialized());
}

}  // namespace
