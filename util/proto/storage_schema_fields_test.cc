// Records of the storage service's and the storage utilities' schema files
// (S3 bucket configuration, ACLs and bucket policy, the file-level
// retention settings of a view, the directory walker's entity metadata,
// changed-block deltas, agent certificates), field by field against the
// compiled schema: numbers, labels, types and the defaults an unset field
// reads. A style A map is a list of key/value entry records here.
#include <gtest/gtest.h>

#include "util/cert/ssl_certificate.pb.h"
#include "util/proto/registry.h"
#include "util/proto/text.h"
#include "util/storage/error.pb.h"
#include "testing/base/schema_rows.h"
#include "util/proto/json.h"
#include "util/proto/wire.h"

namespace tarvex::proto {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// Columns are field name, number, label, type and default. A type from the message's own package
// is written without the package, as in "GranteeProto.Type"; one from elsewhere is written in
// full, as in "tarvex.storage.ErrorProto". Rows need not follow the numbers: EntityMetadata begins
// with root_dir at 15 and then path at 1. Gaps are part of the schema too, such as 3 in
// AgentCertificate or 27 and 30 in EntityMetadata. Do not close them, since the number is what
// identifies a field in stored or transmitted data. Some bool rows give "false" as the default and
// others leave it empty; keep that difference when editing.
const MessageRows kMessages[] = {
    {"tarvex.ostrel.s3.GranteeProto",
     {
         {"type", 1, "required", "GranteeProto.Type", ""},
         {"user_id", 2, "optional", "string", ""},
         {"email_address", 3, "optional", "string", ""},
         {"group", 4, "optional", "GroupProto.Type", ""},
     }},
    {"tarvex.ostrel.s3.KeystoneACLProto.Grantees",
     {
         {"all_users", 1, "optional", "bool", "false"},
         {"project_id_vec", 2, "repeated", "string", ""},
         {"user_id_vec", 3, "repeated", "string", ""},
         {"project_users_map", 4, "repeated", "KeystoneACLProto.Grantees.ProjectUsersMapEntry", ""},
         {"role_name_vec", 5, "repeated", "string", ""},
     }},
    {"tarvex.ostrel.s3.CommonACLProto",
     {
         {"read_grantees", 1, "optional", "CommonACLProto.Grantees", ""},
         {"write_rlistings", 2, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.s3.CommonACLProto.Grantees",
     {
         {"all_users", 1, "optional", "bool", "false"},
         {"granted_referrer_vec", 2, "repeated", "string", ""},
         {"denied_referrer_vec", 3, "repeated", "string", ""},
         {"rlistings", 4, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.s3.ACLProto.Grant",
     {
         {"grantee", 1, "required", "GranteeProto", ""},
         {"permission_vec", 2, "repeated", "ACLPermissionProto.Type", ""},
     }},
    {"tarvex.ostrel.s3.OwnershipControlsRule",
     {
         {"object_ownership", 1, "optional", "ObjectOwnerShipProto.Type", ""},
     }},
    {"tarvex.ostrel.s3.S3BucketConfigProto",
     {
         {"versioning_state", 1, "optional", "S3BucketConfigProto.VersioningState", "kUnVersioned"},
         {"owner_info", 2, "required", "OwnerInfo", ""},
         {"acl", 3, "required", "ACLProto", ""},
         {"lifecycle_config", 4, "optional", "LifecycleConfigProto", ""},
         {"tag_map", 5, "repeated", "S3BucketConfigProto.TagMapEntry", ""},
         {"protocol_type", 6, "optional", "ProtocolType", "kS3"},
         {"swift_container_tag", 7, "optional", "SwiftContainerTaggingProto", ""},
         {"init_cluster_id", 8, "optional", "int64", ""},
         {"init_cluster_incarnation_id", 9, "optional", "int64", ""},
         {"bucket_policy", 10, "optional", "BucketPolicy", ""},
         {"enable_obj_store_access", 11, "optional", "bool", "true"},
         {"ownership_controls", 12, "optional", "BucketOwnershipControls", ""},
         {"object_tags_added", 13, "optional", "bool", ""},
         {"prefix_to_child_bucket_map", 14, "repeated", "S3BucketConfigProto.PrefixToChildBucketMapEntry", ""},
         {"prefix_delimiter", 15, "optional", "string", ""},
         {"efficient_mpu_enabled", 16, "optional", "bool", ""},
     }},
    {"tarvex.ostrel.s3.Principal",
     {
         {"wildcard_entry", 1, "optional", "bool", "false"},
         {"canonical_user_id_vec", 2, "repeated", "string", ""},
     }},
    {"tarvex.ostrel.s3.Condition",
     {
         {"condition_key_values_map", 2, "repeated", "Condition.ConditionKeyValuesMapEntry", ""},
         {"cond_operator", 3, "optional", "ConditionOperator", ""},
         {"for_any_value", 4, "optional", "bool", ""},
         {"for_all_values", 5, "optional", "bool", ""},
         {"if_exists", 6, "optional", "bool", ""},
     }},
    {"tarvex.ostrel.s3.BucketPolicy",
     {
         {"version", 1, "optional", "string", "2012-10-17"},
         {"id", 2, "optional", "string", ""},
         {"statement_vec", 3, "repeated", "Statement", ""},
         {"raw_policy_str", 4, "optional", "string", ""},
     }},
    {"tarvex.ostrel.view.ViewIdMappingProto.FileLevelKepSafeConfig",
     {
         {"protocol", 1, "optional",
          "ViewIdMappingProto.FileLevelKepSafeConfig.ExplicitLockingProtocol", "kSetReadOnly"},
         {"auto_lock_duration_usecs", 2, "optional", "int64", "-1"},
         {"default_retention_duration_usecs", 3, "optional", "int64", "-1"},
         {"min_retention_duration_usecs", 4, "optional", "int64", "-1"},
         {"max_retention_duration_usecs", 5, "optional", "int64", "-1"},
         {"hold_timestamp_usecs", 6, "optional", "int64", "-1"},
         {"mode", 7, "optional", "ViewIdMappingProto.FileLevelKepSafeConfig.ExplicitLockingMode", "kCompliance"},
         {"coexisting_lock_mode", 8, "optional", "bool", ""},
         {"default_retention_duration_years", 9, "optional", "int64", "-1"},
         {"ignore_existing_files", 10, "optional", "bool", ""},
     }},
    {"tarvex.storage.dir_walker.EntityMetadata",
     {
         {"root_dir", 15, "optional", "bytes", ""},
         {"path", 1, "optional", "bytes", ""},
         {"type", 2, "optional", "EntityMetadata.EntityType", ""},
         {"mode", 3, "optional", "uint32", ""},
         {"uid", 4, "optional", "uint32", ""},
         {"gid", 5, "optional", "uint32", ""},
         {"ctime_usecs", 6, "optional", "int64", ""},
         {"mtime_usecs", 7, "optional", "int64", ""},
         {"create_time_usecs", 18, "optional", "int64", ""},
         {"access_time_usecs", 22, "optional", "int64", ""},
         {"size", 8, "optional", "int64", ""},
         {"physical_size", 23, "optional", "int64", ""},
         {"symlink_target", 9, "optional", "bytes", ""},
         {"num_hardlinks", 10, "optional", "uint32", "1"},
         {"major_device_number", 19, "optional", "uint32", ""},
         {"minor_device_number", 20, "optional", "uint32", ""},
         {"inode_id", 11, "optional", "int64", ""},
         {"smb2_attributes", 17, "optional", "uint32", ""},
         {"first_path_to_hardlink", 12, "optional", "bytes", ""},
         {"extended_attributes", 13, "repeated", "EntityMetadata.ExtendedAttribute", ""},
         {"cifs_xattr", 14, "optional", "bytes", ""},
         {"error", 16, "optional", "tarvex.storage.ErrorProto", ""},
         {"serialized_metadata", 21, "optional", "bytes", ""},
         {"protocol", 24, "optional", "tarvex.morvane.NasProtocol.Type", ""},
         {"follow_nas_target", 25, "optional", "bool", "false"},
         {"acl_attributes", 26, "repeated", "EntityMetadata.ACL", ""},
         {"owner", 29, "optional", "string", ""},
         {"owner_group", 28, "optional", "string", ""},
         {"reparse_point_info", 31, "optional", "EntityMetadata.ReparsePointInfo", ""},
     }},
    {"tarvex.util.CBTDeltaInfo",
     {
         {"base_snapshot_uuid", 1, "optional", "string", ""},
         {"block_size_bytes", 2, "optional", "int32", ""},
         {"bitmap", 3, "optional", "bytes", ""},
         {"zlib_compressed", 4, "optional", "bool", "false"},
         {"fullbackup_message", 5, "optional", "string", ""},
         {"incremental_after_restart", 6, "optional", "bool", "false"},
     }},
    {"tarvex.cert.AgentCertificate",
     {
         {"certificate", 1, "required", "bytes", ""},
         {"encrypted_private_key", 2, "required", "bytes", ""},
         {"id", 4, "optional", "string", ""},
     }},
};

// The expectations live in the table, so covering another message means adding an entry to
// kMessages and no new code here.
TEST(StorageSchemaFields, NumbersLabelsTypesAndDefaults) {
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

// The storage utilities' error record and its catalogued message, and the
// certificate reply, in their JSON and wire forms.
TEST(StorageSchemaForms, ErrorMessageAndCertificate) {
  // Starts from a record with nothing but the detail set. Reading type() gives the schema's
  // default, kNoError, yet the JSON does not mention a type: the printed form follows which fields
  // are present, not what their getters return.
  storage::ErrorProto detail_only;
  detail_only.set_error_detail("d");
  EXPECT_EQ(detail_only.type(), storage::ErrorProto::kNoError);
  EXPECT_EQ(::util::proto::MarshalJson(detail_only).first, R"({"errorDetail":"d"})");
  // Calling the mutable accessor is enough to make the sub-message present, even though nothing is
  // written into it. That is why the same record now prints an empty object for detailedErrorMsg;
  // code that wants merely to look at the field should use the const getter.
  detail_only.mutable_detailed_error_msg();
  EXPECT_EQ(::util::proto::MarshalJson(detail_only).first, R"({"errorDetail":"d","detailedErrorMsg":{}})");

  util::MessageProto m;
  m.set_short_message_string("s");
  m.set_message_guid("g");
  // The arguments are added as b and then a, against alphabetical order, so that any sorting on
  // the way through JSON or the wire would show up. The values become "vb" and "va".
  for (const char* n : {"b", "a"}) {
    auto* arg = m.add_message_args_vec();
    arg->set_arg_name(n);
    arg->set_arg_value(std::string("v") + n);
  }
  // MarshalJson returns a pair, and the text is its first member. The guid is printed ahead of the
  // short message although it was set second, so the order of the keys does not come from the
  // order of the setter calls. The repeated arguments, in contrast, keep the order in which they
  // were added.
  const std::string json = ::util::proto::MarshalJson(m).first;
  EXPECT_EQ(json, R"({"messageGuid":"g","messageArgsVec":[{"argName":"b","argValue":"vb"},)"
                  R"({"argName":"a","argValue":"va"}],"shortMessageString":"s"})");
  util::MessageProto from_json, from_wire;
  // The two parsers report in opposite ways: UnmarshalJson returns something that tests true on an
  // error, ParseFromString returns true on success. Hence ASSERT_FALSE here and ASSERT_TRUE on the
  // next line.
  ASSERT_FALSE(::util::proto::UnmarshalJson(json, &from_json));
  ASSERT_TRUE(from_wire.ParseFromString(m.SerializeAsString()));
  // Both copies have to pass the same checks, so the JSON and the wire form are shown to carry the
  // same content. The size is asserted first because the indexed getters below need two elements
  // to exist.
  for (const auto* back : {&from_json, &from_wire}) {
    ASSERT_EQ(back->message_args_vec_size(), 2);
    EXPECT_EQ(back->message_args_vec(0).arg_name(), "b");
    EXPECT_EQ(back->message_args_vec(1).arg_value(), "va");
  }

  // The reply of the binary certificate request: Base64 to bytes, other keys
  // ignored, required fields not checked until the wire form.
  cert::AgentCertificate c;
  // Bytes fields travel as Base64 in JSON: the eight characters carry 48 bits, which make the six
  // bytes compared below. The key "other" matches no field of the message and does not cause an
  // error.
  ASSERT_FALSE(::util::proto::UnmarshalJson(R"({"certificate":"AP9jZXJ0","other":1})", &c));
  // The explicit length 6 is needed because the data begins with a zero byte, at which a plain C
  // string would end. The literal is split after \xff since a hex escape takes in as many hex
  // digits as follow, and the c and e of "cert" would be read as part of it.
  EXPECT_EQ(c.certificate(), std::string("\x00\xff" "cert", 6));
  // The required key is absent and parsing still succeeded, so a caller that reads JSON has to
  // check for it separately.
  EXPECT_FALSE(c.has_encrypted_private_key());
  // Marshal is where the required fields are enforced, and the error is the second member of its
  // result. The certificate is set and id is optional, so encrypted_private_key is the field
  // reported, spelled in the message as EncryptedPrivateKey.
  EXPECT_EQ(::util::proto::Marshal(c).second.Message(), R"(proto: required field "EncryptedPrivateKey" not set)");

  // Names without the k prefix, and numbers without a name.
  EXPECT_EQ(::util::proto::Enums().Value("tarvex.util.CBTDeltaType_Type", "None"), 0);
  // The reverse of the lookup above: 0 leads back to "None", so the value's declared name really
  // lacks the prefix, and no k is added or stripped on the way in either direction.
  EXPECT_EQ(::util::proto::Enums().Find("tarvex.util.CBTDeltaType_Type")->FindValueByNumber(0)->name(), "None");
  // A number the enumeration does not declare gives null, so code that turns a stored number into
  // a name must be ready for that before calling name().
  EXPECT_EQ(::util::proto::Enums().Find("tarvex.disklib.base.DiskFormat_Type")->FindValueByNumber(5), nullptr);
}

}  // namespace
}  // namespace tarvex::proto
