// The cloud cluster description: its fields against the compiled schema
// (numbers, labels, types, defaults, reserved numbers) and the bytes that
// example descriptions encode to.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::pellix::cloud {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// Pins the cloud cluster messages to a written table and to exact wire bytes. The first test hands
// each table entry to ExpectFields, then looks at the reserved numbers and the size class range;
// the second encodes small messages and compares the bytes. A row gives name, number, label, type
// and default, the last one empty where no default is listed. Rows need not follow number order:
// azure_resource_groups (7) comes after vm_ip_addresses (18). Message and enum types are written
// without the package that the entry names carry.
const MessageRows kMessages[] = {
    {"tarvex.pellix.cloud.CloudClusterInfo",
     {
         {"name", 1, "required", "string", ""},
         {"description", 2, "optional", "string", ""},
         {"physical_location", 3, "optional", "string", ""},
         {"type", 4, "optional", "CloudClusterInfo.Type", ""},
         {"ntp_servers", 5, "optional", "string", ""},
         {"dns_server", 6, "optional", "string", ""},
         {"domain_name", 15, "optional", "string", ""},
         {"num_vms", 16, "optional", "int32", ""},
         {"vm_ip_addresses", 18, "optional", "string", ""},
         {"azure_resource_groups", 7, "optional", "string", ""},
         {"azure_vpn_resource_group_name", 10, "optional", "string", ""},
         {"azure_storage_resource_group_name", 33, "optional", "string", ""},
         {"azure_vpn_virtual_network_name", 11, "optional", "string", ""},
         {"azure_vpn_subnet_name", 12, "optional", "string", ""},
         {"azure_vhd_file_path", 14, "optional", "string", ""},
         {"azure_vm_type", 19, "optional", "string", ""},
         {"azure_num_vms_per_storage_account", 20, "optional", "int32", ""},
         {"azure_num_vms_per_resource_group", 21, "optional", "int32", ""},
         {"external_kms", 38, "optional", "CloudClusterInfo.ExternalKMS", ""},
         {"external_target", 35, "optional", "CloudClusterInfo.ExternalTarget", ""},
         {"provider_cluster_info", 22, "optional", "CloudClusterInfo.CloudProviderClusterInfo", ""},
         {"replication_factor", 23, "optional", "int32", ""},
         {"vm_vec", 24, "repeated", "string", ""},
         {"is_encryption_enabled", 25, "optional", "bool", ""},
         {"is_ce_in_existing_resource_group", 26, "optional", "bool", ""},
         {"storage_account_prefix", 27, "optional", "string", ""},
         {"existing_storage_account_name", 28, "optional", "string", ""},
         {"tarvex_cluster_name", 29, "optional", "string", ""},
         {"deletion_protection", 30, "optional", "bool", "false"},
         {"host_name", 32, "optional", "string", ""},
         {"use_managed_disks", 34, "optional", "bool", "false"},
         {"apps_subnet", 36, "optional", "string", ""},
         {"apps_subnet_mask", 37, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.CloudClusterInfo.ExternalKMS",
     {
         {"kms_key_name", 1, "optional", "string", ""},
         {"key_vault_url", 2, "optional", "string", ""},
         {"keyvault_key_name", 3, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.CloudClusterInfo.ExternalTarget",
     {
         {"storage_account_name", 1, "optional", "string", ""},
         {"storage_container_name", 2, "optional", "string", ""},
         {"storage_access_key", 3, "optional", "string", ""},
         {"target_name", 4, "optional", "string", ""},
         {"is_gov_target", 5, "optional", "bool", "false"},
         {"managed_identity_client_id", 6, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.CloudClusterInfo.CloudProviderClusterInfo",
     {
         {"aws_cluster_info", 1, "optional", "AWSCloudClusterInfo", ""},
         {"gcp_cluster_info", 2, "optional", "GoogleCloudClusterInfo", ""},
     }},
    {"tarvex.pellix.cloud.AWSCloudClusterInfo",
     {
         {"instance_type", 1, "optional", "string", ""},
         {"ami_id", 2, "optional", "string", ""},
         {"vpn_vpc_id", 3, "optional", "string", ""},
         {"vpn_subnet_id", 4, "optional", "string", ""},
         {"security_group_id", 5, "optional", "string", ""},
         {"num_hdds_per_vm", 6, "optional", "int32", ""},
         {"hdd_capacity_gb", 7, "optional", "int32", "1024"},
         {"ssd_type", 8, "optional", "string", ""},
         {"ssd_capacity_gb", 9, "optional", "int32", "1024"},
         {"provisioned_iops", 10, "optional", "int64", ""},
         {"availability_zone", 11, "optional", "string", ""},
         {"vm_prefix", 12, "optional", "string", ""},
         {"deletion_protection", 13, "optional", "bool", "false"},
         {"host_name", 15, "optional", "string", ""},
         {"s3_bucket_name", 16, "optional", "string", ""},
         {"max_cf_template_size_supported_inline", 17, "optional", "int64", ""},
         {"max_cf_template_size_supported_s3_bucket", 18, "optional", "int64", ""},
         {"tags", 19, "repeated", "AWSCloudClusterInfo.Tag", ""},
         {"external_target", 20, "optional", "AWSCloudClusterInfo.ExternalTarget", ""},
         {"permission_boundary_arn", 21, "optional", "string", ""},
         {"iam_resources_prefix", 22, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.AWSCloudClusterInfo.Tag",
     {
         {"key", 1, "optional", "string", ""},
         {"value", 2, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.AWSCloudClusterInfo.ExternalTarget",
     {
         {"access_key_id", 1, "optional", "string", ""},
         {"secret_access_key", 2, "optional", "string", ""},
         {"region_name", 3, "optional", "string", ""},
         {"bucket_name", 4, "optional", "string", ""},
         {"target_name", 5, "optional", "string", ""},
         {"tier_type", 6, "optional", "string", ""},
         {"is_gov_target", 7, "optional", "bool", "false"},
     }},
    {"tarvex.pellix.cloud.GoogleCloudClusterInfo",
     {
         {"machine_type", 1, "optional", "string", ""},
         {"src_image_file_path", 2, "optional", "string", ""},
         {"bucket_name", 3, "optional", "string", ""},
         {"src_image_name", 4, "optional", "string", ""},
         {"vpc_network_name", 5, "optional", "string", ""},
         {"vpc_subnetwork_name", 6, "optional", "string", ""},
         {"region", 7, "optional", "string", ""},
         {"availability_zone", 8, "optional", "string", ""},
         {"num_hdds_per_vm", 9, "optional", "int32", ""},
         {"hdd_capacity_gb", 10, "optional", "int32", "1024"},
         {"ssd_capacity_gb", 11, "optional", "int32", "1024"},
         {"authentication_filepath", 12, "optional", "string", ""},
         {"src_image_project_id", 13, "optional", "string", ""},
         {"deletion_protection", 14, "optional", "bool", "false"},
         {"replica_zone", 15, "optional", "string", ""},
         {"host_name", 16, "optional", "string", ""},
         {"external_target", 17, "optional", "GoogleCloudClusterInfo.ExternalTarget", ""},
         {"kms_key_name", 18, "optional", "string", ""},
         {"service_account_name", 19, "optional", "string", ""},
         {"labels", 20, "repeated", "GoogleCloudClusterInfo.Label", ""},
         {"network_tags", 21, "repeated", "string", ""},
     }},
    {"tarvex.pellix.cloud.GoogleCloudClusterInfo.ExternalTarget",
     {
         {"project_id", 1, "optional", "string", ""},
         {"client_private_key_file_path", 2, "optional", "string", ""},
         {"client_email_id", 3, "optional", "string", ""},
         {"bucket_name", 4, "optional", "string", ""},
         {"target_name", 5, "optional", "string", ""},
         {"tier_type", 6, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.GoogleCloudClusterInfo.Label",
     {
         {"key", 1, "optional", "string", ""},
         {"value", 2, "optional", "string", ""},
     }},
};

// Covers two things the rows cannot express: which numbers are barred from reuse and which enum
// numbers are valid. The EXPECT checks are non-fatal, so a wrong reserved list does not stop the
// size class loop.
TEST(CloudClusterSchema, NumbersLabelsTypesAndDefaults) {
  for (const MessageRows& m : kMessages) ExpectFields(m);
  // Four single numbers reserved, in this order.
  const auto* d = CloudClusterInfo::descriptor();
  // The pairs are collected in declaration order, so reordering the reserved numbers in the schema
  // also fails the comparison.
  std::vector<std::pair<int, int>> reserved;
  for (int i = 0; i < d->reserved_range_count(); ++i) {
    reserved.emplace_back(d->reserved_range(i)->start, d->reserved_range(i)->end);
  }
  // The end is exclusive, so {17, 18} stands for 17 alone. A merged range {8, 10} would bar the
  // same numbers as {8, 9} and {9, 10} but still fail here.
  EXPECT_EQ(reserved, (std::vector<std::pair<int, int>>{{17, 18}, {8, 9}, {9, 10}, {13, 14}}));
  // The size classes are the numbers 0 to 4.
  for (int n = -1; n <= 5; ++n) EXPECT_EQ(CloudClusterInfo::Type_IsValid(n), n >= 0 && n <= 4) << n;
}

// Example descriptions and the bytes they encode to; a read description is
// written back with what it did not know.
TEST(CloudClusterSchema, ExampleDescriptionsEncodeToTheirBytes) {
  // Each case builds its message in a lambda, checks its state on the way and returns the encoded
  // bytes, which the loop after the table compares with the wanted ones.
  struct Case {
    const char* what;
    std::function<std::string()> encode;
    std::string want;
  } cases[] = {
      {"only the name c1",
       [] {
         // Name is field 1, length-delimited: the tag is 1 * 8 + 2 = 0x0a, the length is 2, and
         // 0x63 0x31 are the letters c1.
         CloudClusterInfo m;
         m.set_name("c1");
         return m.SerializeAsString();
       },
       std::string("\x0a\x02\x63\x31", 4)},
      {"field 4 with the undeclared size class 7",
       [] {
         // The tag 0x20 is 4 * 8 + 0, field 4 as a varint, with the value 7. As 7 is not a
         // declared class, the parser keeps it as an unknown field and leaves type unset.
         CloudClusterInfo m;
         // The partial parse is needed because the required name is missing; ParseFromString would
         // return false.
         EXPECT_TRUE(m.ParsePartialFromString(std::string("\x20\x07", 2)));
         EXPECT_FALSE(m.has_type());
         // With type unset the getter falls back to the default, so only has_type() tells a
         // missing or undeclared class from a real kSmall.
         EXPECT_EQ(m.type(), CloudClusterInfo::kSmall);
         EXPECT_EQ(m.GetReflection()->GetUnknownFields(m).field_count(), 1);
         // Writing has to be partial too, without the name. The unknown field goes out again, so 7
         // survives a read and a write.
         return m.SerializePartialAsString();
       },
       std::string("\x20\x07", 2)},
      {"the reserved number 17",
       [] {
         CloudClusterInfo m;
         // After the name c1, the tag 0x88 0x01 decodes to 8 + 1 * 128 = 136 = 17 * 8 + 0: field
         // 17 as a varint, holding 5.
         EXPECT_TRUE(m.ParseFromString(std::string("\x0a\x02\x63\x31\x88\x01\x05", 7)));
         // Reserving a number bars its declaration; on the wire it is still read and kept like
         // other undeclared fields.
         EXPECT_EQ(m.GetReflection()->GetUnknownFields(m).field_count(), 1);
         // Unknown fields are written after the known ones, which here gives back the input order.
         return m.SerializeAsString();
       },
       std::string("\x0a\x02\x63\x31\x88\x01\x05", 7)},
      {"an AWS part whose disk size was never set",
       [] {
         AWSCloudClusterInfo a;
         // The getter supplies the schema default without marking the field as set, so 1024 is not
         // written.
         EXPECT_EQ(a.hdd_capacity_gb(), 1024);
         EXPECT_FALSE(a.has_hdd_capacity_gb());
         return a.SerializeAsString();
       },
       ""},
      {"an AWS part cleared after its disk size was set",
       [] {
         AWSCloudClusterInfo a;
         a.set_hdd_capacity_gb(2048);
         // Clear drops the presence of the field and restores the schema default, so the getter
         // goes from 2048 to 1024, not to 0.
         a.Clear();
         EXPECT_EQ(a.hdd_capacity_gb(), 1024);
         return a.SerializeAsString();
       },
       ""},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encode(), c.want) << c.what;

  // Without its name a description does not parse as a whole.
  CloudClusterInfo m;
  // The tag 0x12 is 2 * 8 + 2, field 2 as length-delimited, followed by the length 1 and the
  // letter d.
  const std::string no_name("\x12\x01\x64", 3);
  // The bytes are well formed; the parse returns false because the required name is missing.
  EXPECT_FALSE(m.ParseFromString(no_name));
  // Parsing clears the message first, so m can be reused after the failed attempt. The partial
  // form skips the required-field check and leaves has_name() to the caller.
  EXPECT_TRUE(m.ParsePartialFromString(no_name));
  EXPECT_FALSE(m.has_name());
  EXPECT_EQ(m.description(), "d");
}

}  // namespace
}  // namespace tarvex::pellix::cloud
