// The AWS connector's database records, field by field against the compiled
// schema: numbers, labels, types and the defaults an unset field reads.
#include <gtest/gtest.h>

#include "pellix/cloud/connectors/aws/rds_params.pb.h"
#include "testing/base/schema_rows.h"

namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// One entry per message: its full name, then a row for each field with name, number, label, type
// and default. Field numbers identify fields in serialized protobuf data, so an existing number
// must not be changed or reused, even though a renamed field would still parse. Rows don't follow
// number order: in DBInfo region_name is 30 yet comes first, and db_tag_vec (41) stands before
// db_cluster_arn (38). DBInfo uses each number from 1 to 41 once, so the next free one is 42.
// Message types are given by short name, such as "Tag" or "DBInfo".
const MessageRows kMessages[] = {
    {"tarvex.pellix.cloud.aws.DBClusterMember",
     {
         {"db_instance_identfier", 1, "optional", "string", ""},
         {"is_writer", 2, "optional", "bool", ""},
         {"promotion_tier", 3, "optional", "int32", ""},
     }},
    {"tarvex.pellix.cloud.aws.DBInfo",
     {
         {"region_name", 30, "optional", "string", ""},
         {"db_cluster_identifier", 1, "optional", "string", ""},
         {"db_instance_arn", 2, "optional", "string", ""},
         {"db_instance_id", 3, "optional", "string", ""},
         {"db_instance_port", 4, "optional", "int32", ""},
         {"db_engine_name", 5, "optional", "string", ""},
         {"db_engine_version", 6, "optional", "string", ""},
         {"master_username", 7, "optional", "string", ""},
         {"db_instance_class", 8, "optional", "string", ""},
         {"storage_type", 9, "optional", "string", ""},
         {"num_iops", 10, "optional", "int32", ""},
         {"storage_size_bytes", 11, "optional", "int64", ""},
         {"db_instance_status", 12, "optional", "string", ""},
         {"iam_db_authentication", 13, "optional", "bool", ""},
         {"kms_key_id", 14, "optional", "string", ""},
         {"license_model", 15, "optional", "string", ""},
         {"multi_az_deployment", 16, "optional", "bool", ""},
         {"availability_zone", 17, "optional", "string", ""},
         {"secondary_availability_zone", 18, "optional", "string", ""},
         {"auto_minor_version_upgrade", 19, "optional", "bool", ""},
         {"backup_retention_period_days", 20, "optional", "int32", ""},
         {"preferred_backup_window", 21, "optional", "string", ""},
         {"preferred_maintenance_window", 22, "optional", "string", ""},
         {"ca_certificate_identifier", 23, "optional", "string", ""},
         {"charset_name", 24, "optional", "string", ""},
         {"deletion_protection", 25, "optional", "bool", ""},
         {"read_replica_cluster_id_vec", 26, "repeated", "string", ""},
         {"read_replica_db_id_vec", 27, "repeated", "string", ""},
         {"read_replica_source_db_id", 28, "optional", "string", ""},
         {"db_name", 29, "optional", "string", ""},
         {"latest_restorable_time_msecs", 31, "optional", "int64", ""},
         {"db_parameter_group", 32, "optional", "string", ""},
         {"db_option_group", 33, "optional", "string", ""},
         {"db_subnet", 34, "optional", "string", ""},
         {"copy_tags_to_snapshots", 35, "optional", "bool", ""},
         {"public_accessibility", 36, "optional", "bool", ""},
         {"vpc_security_group_vec", 37, "repeated", "string", ""},
         {"db_tag_vec", 41, "repeated", "Tag", ""},
         {"db_cluster_arn", 38, "optional", "string", ""},
         {"db_cluster_member_count", 40, "optional", "int32", ""},
         {"db_cluster_members", 39, "repeated", "DBClusterMember", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBInstancesArg",
     {
         {"region_name", 1, "optional", "string", ""},
         {"db_instance_id", 2, "optional", "string", ""},
         {"should_populate_kms_alias", 3, "optional", "bool", "false"},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBInstancesResult",
     {
         {"db_info_vec", 1, "repeated", "DBInfo", ""},
     }},
    {"tarvex.pellix.cloud.aws.RestoreDBInstanceArg",
     {
         {"region_name", 1, "optional", "string", ""},
         {"db_info", 2, "optional", "DBInfo", ""},
         {"db_snapshot_id", 3, "optional", "string", ""},
         {"target_db_instance_id", 4, "optional", "string", ""},
         {"is_point_in_time_restore", 5, "optional", "bool", ""},
         {"point_in_time_msecs", 6, "optional", "int64", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBRegionsResult",
     {
         {"region_names", 1, "repeated", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DeleteDBInstanceArg",
     {
         {"region_name", 1, "optional", "string", ""},
         {"db_instance_id", 2, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DeleteDBInstanceResult",
     {
         {"db_info_vec", 1, "repeated", "DBInfo", ""},
     }},
    {"tarvex.pellix.cloud.aws.DBOptionGroup",
     {
         {"name", 1, "optional", "string", ""},
         {"arn", 2, "optional", "string", ""},
         {"db_engine_type", 3, "optional", "string", ""},
         {"major_engine_version", 4, "optional", "string", ""},
         {"vpc_id", 5, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBOptionGroupsArg",
     {
         {"region_name", 1, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBOptionGroupsResult",
     {
         {"option_group_vec", 1, "repeated", "DBOptionGroup", ""},
     }},
    {"tarvex.pellix.cloud.aws.DBSubnetGroup",
     {
         {"name", 1, "optional", "string", ""},
         {"arn", 2, "optional", "string", ""},
         {"vpc_id", 3, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBSubnetGroupsArg",
     {
         {"region_name", 1, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBSubnetGroupsResult",
     {
         {"subnet_group_vec", 1, "repeated", "DBSubnetGroup", ""},
     }},
    {"tarvex.pellix.cloud.aws.DBParameterGroup",
     {
         {"name", 1, "optional", "string", ""},
         {"arn", 2, "optional", "string", ""},
         {"family", 3, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBParameterGroupsArg",
     {
         {"region_name", 1, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBParameterGroupsResult",
     {
         {"parameter_group_vec", 1, "repeated", "DBParameterGroup", ""},
     }},
    {"tarvex.pellix.cloud.aws.DBClusterParameterGroup",
     {
         {"name", 1, "optional", "string", ""},
         {"arn", 2, "optional", "string", ""},
         {"family", 3, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBClusterParameterGroupsArg",
     {
         {"region_name", 1, "optional", "string", ""},
     }},
    {"tarvex.pellix.cloud.aws.DescribeDBClusterParameterGroupsResult",
     {
         {"parameter_group_vec", 1, "repeated", "DBClusterParameterGroup", ""},
     }},
};

// Pins the schema as a table kept apart from the .proto, so that a changed number, label, type or
// default has to be made in both places. Names count as well: db_instance_identfier is spelled
// this way in the schema, and PopulateDBClusterInfo in util.cc calls the setter generated from
// that spelling, so correcting it in one place alone breaks the build or this test. The only
// default written out is the "false" of should_populate_kms_alias.
TEST(RdsParamsFields, NumbersLabelsTypesAndDefaults) {
  // Every message goes through the same helper, so covering a new one takes only another entry in
  // kMessages. A message missing from the table isn't looked at here, and nothing in this loop
  // would point that out.
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

}  // namespace
