// The generic and per-kind vault schemas field by field against the compiled
// descriptors: numbers, labels, types, declaration order and the defaults an
// unset field reads.
#include <gtest/gtest.h>

#include "ostrel/vault/base/azure.pb.h"
#include "ostrel/vault/base/glacier.pb.h"
#include "ostrel/vault/base/nas.pb.h"
#include "ostrel/vault/base/nearline.pb.h"
#include "ostrel/vault/base/qstar.pb.h"
#include "ostrel/vault/base/s3.pb.h"
#include "ostrel/vault/base/vault.pb.h"
#include "testing/base/schema_rows.h"

namespace tarvex::ostrel::vault {
namespace {

using ::tarvex::testing::ExpectFields;
using ::tarvex::testing::MessageRows;

// Pins the wire contract of the vault messages: a table holds the expected fields, and the test
// links each schema, then hands the table to ExpectFields one message at a time. An entry pairs a
// full message name with rows of field name, number, label, type and default. Rows follow
// declaration order, not number order, so s3_create_context, number 8, sits second in
// VaultObjectCreateContextProto, between 1 and 2. Types drop the package they share with the
// message: azure.CreateContext under tarvex.ostrel.vault, but BlobType inside azure. Types from
// tarvex.configs keep their full name. Nested messages have entries of their own.
const MessageRows kMessages[] = {
    {"tarvex.ostrel.vault.AdapterAttributes",
     {
         {"max_object_size_bytes", 1, "optional", "int64", "1099511627776"},
         {"max_object_part_size_bytes", 2, "optional", "int64", "1099511627776"},
         {"max_parts_per_object", 3, "optional", "int32", "1"},
         {"is_streaming_supported", 4, "optional", "bool", "true"},
         {"finalize_with_data", 5, "optional", "bool", ""},
         {"parallel_upload_per_object", 6, "optional", "bool", ""},
         {"cloud_spill_upload_block_size", 7, "optional", "int32", "1048576"},
         {"prepare_for_upload_required", 8, "optional", "bool", ""},
         {"overwriting_data_supported", 9, "optional", "bool", "true"},
         {"journal_data_before_upload", 10, "optional", "bool", ""},
         {"allow_finalizing_objects_multiple_times", 11, "optional", "bool", ""},
         {"supports_object_range_preparation", 12, "optional", "bool", "false"},
         {"supports_objects_caching", 13, "optional", "bool", "false"},
         {"curl_throttling_supported", 14, "optional", "bool", "false"},
         {"copy_object_ranges_supported", 15, "optional", "bool", "false"},
         {"prefix_deletion_supported", 16, "optional", "bool", "false"},
         {"get_kep_safe_supported", 17, "optional", "bool", "false"},
         {"versioning_enabled", 18, "optional", "bool", "false"},
         {"validate_md5_checksum_for_uploads", 19, "optional", "bool", "false"},
         {"validate_object_ranges_supported", 20, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.vault.VaultObjectCreateContextProto",
     {
         {"azure_create_context", 1, "optional", "azure.CreateContext", ""},
         {"s3_create_context", 8, "optional", "s3.CreateContext", ""},
         {"max_object_part_size_bytes", 2, "optional", "int64", ""},
         {"is_object_empty", 4, "optional", "bool", "false"},
         {"compute_part_size", 5, "optional", "bool", "false"},
         {"object_logical_size", 6, "optional", "int64", ""},
         {"can_skip_empty_object_creation", 7, "optional", "bool", "true"},
     }},
    {"tarvex.ostrel.vault.VaultUploadContextProto",
     {
         {"nearline_upload_context", 1, "optional", "nearline.UploadContext", ""},
         {"glacier_upload_context", 2, "optional", "glacier.UploadContext", ""},
         {"s3_upload_context", 3, "optional", "s3.UploadContext", ""},
         {"azure_upload_context", 4, "optional", "azure.UploadContext", ""},
         {"qstar_upload_context", 5, "optional", "qstar.UploadContext", ""},
         {"nas_upload_context", 6, "optional", "nas.UploadContext", ""},
         {"object_name", 7, "optional", "string", ""},
         {"optimal_part_size", 8, "optional", "int64", ""},
         {"object_version_id", 9, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.VaultDownloadContextProto",
     {
         {"nearline_download_context", 1, "optional", "nearline.DownloadContext", ""},
         {"glacier_download_context", 2, "optional", "glacier.DownloadContext", ""},
         {"azure_download_context", 3, "optional", "azure.DownloadContext", ""},
         {"qstar_download_context", 4, "optional", "qstar.DownloadContext", ""},
         {"nas_download_context", 5, "optional", "nas.DownloadContext", ""},
         {"s3_download_context", 6, "optional", "s3.DownloadContext", ""},
         {"on_disk_vault_download_context", 7, "optional", "on_disk_vault.DownloadContext", ""},
     }},
    {"tarvex.ostrel.vault.VaultListObjectsContextProto",
     {
         {"params", 1, "optional", "VaultListObjectsContextProto.Params", ""},
         {"cookie", 2, "optional", "string", ""},
         {"glacier_list_objects_context", 3, "optional", "glacier.ListObjectsContext", ""},
     }},
    {"tarvex.ostrel.vault.VaultListObjectsContextProto.Params",
     {
         {"prefix", 1, "optional", "string", ""},
         {"cookie", 2, "optional", "string", ""},
         {"max_objects", 3, "optional", "int32", "1024"},
         {"start_time_usecs", 4, "optional", "int64", ""},
         {"end_time_usecs", 5, "optional", "int64", ""},
         {"is_prefix_directory", 6, "optional", "bool", "false"},
         {"starts_after_key", 7, "optional", "string", ""},
         {"delimiter", 8, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.MediaInfoData",
     {
         {"barcode", 1, "optional", "string", ""},
         {"location", 2, "optional", "string", ""},
         {"is_online", 3, "optional", "bool", ""},
     }},
    {"tarvex.ostrel.vault.ObjectFileBlockInfo",
     {
         {"offset", 1, "optional", "int64", ""},
         {"size", 2, "optional", "int64", ""},
         {"media_info", 3, "optional", "MediaInfoData", ""},
     }},
    {"tarvex.ostrel.vault.VaultObjectInfo",
     {
         {"name", 1, "optional", "string", ""},
         {"description", 2, "optional", "string", ""},
         {"size", 3, "optional", "int64", "0"},
         {"storage_class", 4, "optional", "string", ""},
         {"archive_tier", 5, "optional", "bool", "false"},
         {"s3_restore_status", 6, "optional", "s3.DownloadContext", ""},
         {"cloud_tier_type", 7, "optional", "tarvex.configs.ClusterConfigProto.Vault.CloudTierType", ""},
         {"last_modified_epoch", 8, "optional", "int64", "-1"},
         {"version_id", 9, "optional", "string", ""},
         {"ctag", 10, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.LifecyclePolicyInfo",
     {
         {"name", 1, "optional", "string", ""},
         {"lifecycle_enabled", 2, "optional", "bool", ""},
         {"downtier_days", 3, "optional", "int32", ""},
         {"deletion_days", 4, "optional", "int32", ""},
         {"expiration_enabled", 5, "optional", "bool", ""},
     }},
    {"tarvex.ostrel.vault.VaultExtInfo",
     {
         {"certs_data", 1, "optional", "VaultExtInfo.CertsData", ""},
     }},
    {"tarvex.ostrel.vault.VaultExtInfo.CertsData",
     {
         {"ca_trusted_cert_pem", 1, "optional", "bytes", ""},
         {"client_cert_pem", 2, "optional", "string", ""},
         {"client_cert_private_key_pem", 3, "optional", "string", ""},
         {"create_timestamp_usec", 4, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.VaultParams",
     {
         {"restore_params", 1, "optional", "VaultParams.RestoreParams", ""},
     }},
    {"tarvex.ostrel.vault.VaultParams.RestoreParams",
     {
         {"glacier", 1, "optional", "VaultParams.RestoreParams.Glacier", ""},
         {"allow_marked_for_removal", 2, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.vault.VaultParams.RestoreParams.Glacier",
     {
         {"retrieval_type", 1, "optional", "VaultParams.RestoreParams.Glacier.RetrievalType", ""},
     }},
    {"tarvex.ostrel.vault.VaultUptierContextProto",
     {
         {"s3_uptier_context", 1, "optional", "s3.DownloadContext", ""},
         {"on_disk_vault_uptier_context", 2, "optional", "on_disk_vault.DownloadContext", ""},
     }},
    {"tarvex.ostrel.vault.KepSafePolicyInfo",
     {
         {"kepsafe_enabled", 1, "optional", "bool", ""},
         {"retention_days", 2, "optional", "int32", ""},
         {"retention_years", 3, "optional", "int32", ""},
         {"retention_secs", 4, "optional", "int32", ""},
         {"bucket_worm_lock_enabled", 5, "optional", "bool", ""},
     }},
    {"tarvex.ostrel.vault.azure.CreateContext",
     {
         {"object_size", 1, "optional", "int64", ""},
         {"blob_type", 2, "optional", "BlobType", "kBlockBlob"},
     }},
    {"tarvex.ostrel.vault.azure.UploadContext",
     {
         {"part_vec", 1, "repeated", "UploadContext.Part", ""},
         {"blob_type", 2, "optional", "BlobType", "kBlockBlob"},
         {"object_finalized", 3, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.vault.azure.UploadContext.Part",
     {
         {"part_num", 1, "required", "int32", ""},
         {"block_id", 2, "required", "string", ""},
     }},
    {"tarvex.ostrel.vault.azure.DownloadContext",
     {
         {"restore_in_progress", 1, "optional", "bool", "false"},
         {"restore_finished", 2, "optional", "bool", "false"},
         {"download_context_id", 3, "optional", "string", ""},
         {"version_id", 4, "optional", "string", ""},
         {"snapshot_id", 5, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.azure.LambdaConfig",
     {
         {"version", 1, "optional", "int32", "2"},
     }},
    {"tarvex.ostrel.vault.glacier.UploadContext",
     {
         {"upload_id", 1, "optional", "string", ""},
         {"upload_part_vec", 2, "repeated", "UploadContext.UploadPart", ""},
         {"object_name", 3, "optional", "string", ""},
         {"archive_object_finalized", 4, "optional", "bool", ""},
         {"archive_object_size_bytes", 5, "optional", "int64", ""},
         {"max_object_part_size_bytes", 6, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.glacier.UploadContext.UploadPart",
     {
         {"part_num", 1, "required", "int32", ""},
         {"sha256_tree_hash", 2, "optional", "bytes", ""},
     }},
    {"tarvex.ostrel.vault.glacier.DownloadContext",
     {
         {"job_id", 1, "optional", "string", ""},
         {"offset", 2, "optional", "int64", ""},
         {"size", 3, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListObjectsContext",
     {
         {"job_id", 1, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.glacier.JobStatusProto",
     {
         {"action", 1, "optional", "string", ""},
         {"archive_id", 2, "optional", "string", ""},
         {"archive_size_in_bytes", 3, "optional", "int64", ""},
         {"archive_SHA256_tree_hash", 4, "optional", "string", ""},
         {"completed", 5, "optional", "bool", ""},
         {"completion_date", 6, "optional", "string", ""},
         {"creation_date", 7, "optional", "string", ""},
         {"inventory_size_in_bytes", 8, "optional", "int64", ""},
         {"job_description", 9, "optional", "string", ""},
         {"job_id", 10, "optional", "string", ""},
         {"retrieval_byte_range", 11, "optional", "string", ""},
         {"SHA256_tree_hash", 12, "optional", "string", ""},
         {"SNS_topic", 13, "optional", "string", ""},
         {"status_code", 14, "optional", "string", ""},
         {"status_message", 15, "optional", "string", ""},
         {"tier", 16, "optional", "string", ""},
         {"vault_ARN", 17, "optional", "string", ""},
         {"inventory_retrieval_parameters", 18, "optional", "JobStatusProto.InventoryRetrievalParams", ""},
     }},
    {"tarvex.ostrel.vault.glacier.JobStatusProto.InventoryRetrievalParams",
     {
         {"format", 1, "optional", "string", ""},
         {"start_date", 2, "optional", "string", ""},
         {"end_date", 3, "optional", "string", ""},
         {"limit", 4, "optional", "string", ""},
         {"marker", 5, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListObjectsResultProto",
     {
         {"vault_ARN", 1, "optional", "string", ""},
         {"inventory_date", 2, "optional", "string", ""},
         {"archive_list", 3, "repeated", "ListObjectsResultProto.Archive", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListObjectsResultProto.Archive",
     {
         {"archive_id", 1, "optional", "string", ""},
         {"archive_description", 2, "optional", "string", ""},
         {"creation_date", 3, "optional", "string", ""},
         {"size", 4, "optional", "int64", ""},
         {"SHA256_tree_hash", 5, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListJobsResultProto",
     {
         {"job_list", 1, "repeated", "ListJobsResultProto.Job", ""},
         {"marker", 2, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListJobsResultProto.Job",
     {
         {"action", 1, "optional", "string", ""},
         {"archive_id", 2, "optional", "string", ""},
         {"archive_size_in_bytes", 3, "optional", "int64", ""},
         {"completed", 4, "optional", "bool", ""},
         {"completion_date", 5, "optional", "string", ""},
         {"creation_date", 6, "optional", "string", ""},
         {"job_description", 7, "optional", "string", ""},
         {"job_id", 8, "optional", "string", ""},
         {"retrieval_byte_range", 9, "optional", "string", ""},
         {"status_code", 10, "optional", "string", ""},
         {"status_message", 11, "optional", "string", ""},
         {"completion_timestamp_secs", 12, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListObjectPartsProto",
     {
         {"archive_description", 1, "optional", "string", ""},
         {"creation_date", 2, "optional", "string", ""},
         {"marker", 3, "optional", "string", ""},
         {"multi_part_upload_id", 4, "optional", "string", ""},
         {"part_vec", 5, "repeated", "ListObjectPartsProto.Parts", ""},
         {"vault_ARN", 6, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.glacier.ListObjectPartsProto.Parts",
     {
         {"range_in_bytes", 1, "optional", "string", ""},
         {"sha256_tree_hash", 2, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.nas.UploadContext",
     {
         {"object_name", 1, "optional", "string", ""},
         {"archive_object_finalized", 2, "optional", "bool", ""},
         {"archive_object_file_size_bytes", 3, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.nas.DownloadContext",
     {
         {"object_size", 1, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.s3.UploadContext",
     {
         {"upload_id", 1, "optional", "string", ""},
         {"part_vec", 2, "repeated", "UploadContext.Part", ""},
         {"object_finalized", 3, "optional", "bool", ""},
         {"object_size_bytes", 4, "optional", "int64", ""},
         {"part_size", 6, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.s3.UploadContext.Part",
     {
         {"part_num", 1, "required", "int32", ""},
         {"etag", 2, "required", "string", ""},
     }},
    {"tarvex.ostrel.vault.s3.DownloadContext",
     {
         {"restore_in_progress", 1, "optional", "bool", ""},
         {"restore_finished", 2, "optional", "bool", ""},
         {"expiry_time", 3, "optional", "string", ""},
         {"version_id", 4, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.s3.LambdaConfig",
     {
         {"version", 1, "optional", "int32", "2"},
     }},
    {"tarvex.ostrel.vault.s3.VaultObjectACLInfo",
     {
         {"owner_id", 1, "optional", "string", ""},
         {"grants", 2, "repeated", "VaultObjectACLInfo.Grant", ""},
     }},
    {"tarvex.ostrel.vault.s3.VaultObjectACLInfo.Grant",
     {
         {"grantee", 1, "optional", "string", ""},
         {"permission", 2, "optional", "string", ""},
         {"grantee_type", 3, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.s3.CreateContext",
     {
         {"tier_type", 1, "optional", "tarvex.configs.ClusterConfigProto.Vault.CloudProperties.AmazonProperties.TierType", ""},
         {"grants", 2, "repeated", "VaultObjectACLInfo.Grant", ""},
     }},
    {"tarvex.ostrel.vault.nearline.UploadContext",
     {
         {"resumable_upload_url", 1, "optional", "bytes", ""},
         {"intent_object_info_vec", 2, "repeated", "UploadContext.ObjectInfo", ""},
         {"finalized_object_info", 3, "optional", "UploadContext.ObjectInfo", ""},
         {"is_object_empty", 4, "optional", "bool", "false"},
         {"is_multipart_disabled", 5, "optional", "bool", "false"},
     }},
    {"tarvex.ostrel.vault.nearline.UploadContext.ObjectInfo",
     {
         {"context", 1, "optional", "UploadContext.MD5Ctx", ""},
         {"checksum", 2, "optional", "bytes", ""},
         {"size", 3, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.nearline.UploadContext.MD5Ctx",
     {
         {"a", 1, "optional", "uint64", ""},
         {"b", 2, "optional", "uint64", ""},
         {"c", 3, "optional", "uint64", ""},
         {"d", 4, "optional", "uint64", ""},
         {"nl", 5, "optional", "uint64", ""},
         {"nh", 6, "optional", "uint64", ""},
         {"data_vec", 7, "repeated", "uint64", ""},
         {"num", 8, "optional", "uint32", ""},
     }},
    {"tarvex.ostrel.vault.nearline.ListObjectsResultProto",
     {
         {"item_vec", 1, "repeated", "ListObjectsResultProto.Item", ""},
         {"next_page_token", 2, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.nearline.ListObjectsResultProto.Item",
     {
         {"name", 1, "optional", "string", ""},
         {"size", 2, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.nearline.LifecycleProto",
     {
         {"lifecycle", 1, "optional", "LifecycleProto.Lifecycle", ""},
     }},
    {"tarvex.ostrel.vault.nearline.LifecycleProto.Lifecycle",
     {
         {"rule", 1, "repeated", "LifecycleProto.Lifecycle.Rule", ""},
     }},
    {"tarvex.ostrel.vault.nearline.LifecycleProto.Lifecycle.Rule",
     {
         {"action", 1, "optional", "LifecycleProto.Lifecycle.Rule.Action", ""},
         {"condition", 2, "optional", "LifecycleProto.Lifecycle.Rule.Condition", ""},
     }},
    {"tarvex.ostrel.vault.nearline.LifecycleProto.Lifecycle.Rule.Action",
     {
         {"type", 1, "optional", "string", ""},
     }},
    {"tarvex.ostrel.vault.nearline.LifecycleProto.Lifecycle.Rule.Condition",
     {
         {"age", 1, "optional", "int64", ""},
         {"created_before", 2, "optional", "string", ""},
         {"is_live", 3, "optional", "bool", ""},
         {"matches_storage_class", 4, "repeated", "string", ""},
         {"num_newer_versions", 5, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.qstar.UploadContext",
     {
         {"object_name", 1, "optional", "string", ""},
         {"archive_object_finalized", 2, "optional", "bool", ""},
         {"archive_object_file_size_bytes", 3, "optional", "int64", ""},
     }},
    {"tarvex.ostrel.vault.qstar.DownloadContext",
     {
         {"job_id", 1, "optional", "int64", ""},
         {"object_size", 2, "optional", "int64", ""},
     }},
};

// Runs in two phases whose order matters: first one descriptor per included schema header, then
// the table. The table knows messages only as strings, which give the linker no reason to keep any
// generated code, while the descriptor calls are real symbol references. ASSERT_NE is used rather
// than EXPECT_NE because it returns from the test at once, so no rows are compared after a schema
// has failed to load. A new vault kind therefore needs three edits: its header among the includes,
// a descriptor line here, and its entries in kMessages. Rows alone would compile without the other
// two.
TEST(VaultSchemaFields, NumbersLabelsTypesAndDefaults) {
  // Each schema's code is linked, which puts its file into the generated pool.
  ASSERT_NE(AdapterAttributes::descriptor(), nullptr);
  // One message is enough for a whole schema, since generated code registers a .proto file as a
  // unit: the nested UploadContext.Part comes along with UploadContext. The namespace qualifier
  // matters, because six vault kinds each declare an UploadContext. This one is written two ways
  // in the table: azure.UploadContext where VaultUploadContextProto uses it as field 4, and the
  // full tarvex.ostrel.vault.azure.UploadContext as the name of its own entry. A rename must
  // change both, along with the part_vec type. Its blob_type default is written as the enum
  // value's name, kBlockBlob, not as a number.
  ASSERT_NE(azure::UploadContext::descriptor(), nullptr);
  // The glacier entries look alike but can't be copied from one another. JobStatusProto and
  // ListJobsResultProto.Job share many field names under different numbers: completed is 5 in the
  // first and 4 in the second, job_id 10 and 8, status_code 14 and 10. The tree hash also changes
  // type, being bytes in UploadContext.UploadPart and string in ListObjectPartsProto.Parts.
  // Protobuf field names are case sensitive, so archive_SHA256_tree_hash, SNS_topic and vault_ARN
  // must keep their capitals. In UploadPart only part_num is required, unlike the azure and s3
  // parts, where both fields are.
  ASSERT_NE(glacier::UploadContext::descriptor(), nullptr);
  // The nas and qstar UploadContext entries hold the same three rows, yet they are separate
  // messages in separate packages, so a change to one schema must not be carried over to the
  // other's rows by habit. Their DownloadContext entries already differ: object_size is field 1
  // here and field 2 in qstar, where job_id takes number 1. The glacier UploadContext is close
  // too, but it puts object_name at 3 and archive_object_finalized at 4, where nas has 1 and 2,
  // and it names the size archive_object_size_bytes, without the word file.
  ASSERT_NE(nas::UploadContext::descriptor(), nullptr);
  // The nearline schema nests deepest. Inside it a type is spelled from the outermost message
  // down, so the rule field of LifecycleProto.Lifecycle has the type
  // LifecycleProto.Lifecycle.Rule, not plain Rule, and each level down to Action and Condition has
  // its own entry. Renaming an outer message thus touches the entry names and type strings of
  // everything below it. UploadContext.ObjectInfo is used twice by its parent, repeated as field 2
  // and single as field 3, and it holds an MD5Ctx whose fields are uint64 except num, which is
  // uint32.
  ASSERT_NE(nearline::UploadContext::descriptor(), nullptr);
  // In qstar.DownloadContext job_id is an int64, while glacier.DownloadContext has a string of the
  // same name and the same number, 1. The two aren't interchangeable on the wire: protobuf writes
  // an int64 as a varint and a string as length-delimited bytes, so the tag byte for field 1 is
  // 0x08 in one and 0x0a in the other. This is why the table records the type beside the number;
  // name and number alone would match for both. VaultDownloadContextProto keeps the two apart as
  // well, with glacier in field 2 and qstar in field 4.
  ASSERT_NE(qstar::UploadContext::descriptor(), nullptr);
  // The s3 UploadContext numbers its fields 1, 2, 3, 4 and 6, so a row's number can't be worked
  // out from its position: part_size is the fifth row but field 6. Other messages lean on this
  // schema. s3.DownloadContext is the type of s3_download_context, s3_restore_status and
  // s3_uptier_context in three vault messages, and VaultObjectACLInfo.Grant is shared by
  // VaultObjectACLInfo and CreateContext, as repeated field 2 in both. Renaming either type means
  // changing those rows too. It is the last of the link checks, so past this line all seven
  // schemas have given a descriptor.
  ASSERT_NE(s3::UploadContext::descriptor(), nullptr);
  // Entries are visited in table order, from AdapterAttributes with its 20 rows to
  // qstar.DownloadContext with 2, and the reference avoids copying an entry on each pass. Only the
  // entry is passed, so its name string must identify the message by itself; a misspelled name
  // still compiles and can show up only when the test runs. The loop doesn't test for failures
  // between calls. In GoogleTest a fatal failure inside a called function returns from that
  // function alone, so one mismatched message doesn't hide the results of those after it.
  for (const MessageRows& m : kMessages) ExpectFields(m);
}

}  // namespace
}  // namespace tarvex::ostrel::vault
