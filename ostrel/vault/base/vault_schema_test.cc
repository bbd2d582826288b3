// The generic and per-kind vault schemas.
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"
#include "ostrel/base/testing/run_program.h"
#include "ostrel/vault/base/vault.pb.h"
#include "util/proto/json.h"
#include "util/proto/text.h"

namespace tarvex::ostrel::vault {
namespace {

using ostrel::testing::DecodeRaw;

// No setter touches the first message, so each getter reports the default declared in the schema.
// The other two are written and then cleared, which must bring back the declared default and not
// zero: max_objects goes 10, then 1024, and last_modified_epoch goes 5, then -1.
TEST(VaultSchemaTest, DefaultsSurviveClear) {
  AdapterAttributes a;
  EXPECT_EQ(a.max_object_size_bytes(), 1099511627776);
  EXPECT_EQ(a.max_object_part_size_bytes(), 1099511627776);
  EXPECT_EQ(a.max_parts_per_object(), 1);
  EXPECT_TRUE(a.is_streaming_supported());
  EXPECT_EQ(a.cloud_spill_upload_block_size(), 1048576);
  EXPECT_TRUE(a.overwriting_data_supported());
  EXPECT_FALSE(a.versioning_enabled());
  // Reading a default does not make a field present, so the message still takes no bytes on the
  // wire.
  EXPECT_EQ(a.ByteSizeLong(), 0u);
  VaultListObjectsContextProto::Params p;
  p.set_max_objects(10);
  p.Clear();
  EXPECT_EQ(p.max_objects(), 1024);
  VaultObjectInfo info;
  info.set_last_modified_epoch(5);
  info.Clear();
  EXPECT_EQ(info.last_modified_epoch(), -1);
  EXPECT_EQ(azure::LambdaConfig().version(), 2);
  EXPECT_EQ(s3::LambdaConfig().version(), 2);
}

// Compares raw wire output, where only numbers and nesting show. A renumbered field would still
// survive a round trip within one binary, but bytes written under the old numbering would be
// misread; these strings catch that.
TEST(VaultSchemaTest, FieldNumbersOnTheWire) {
  VaultObjectCreateContextProto c;
  c.mutable_azure_create_context()->set_object_size(1);
  c.mutable_s3_create_context()->add_grants()->set_grantee("g");
  c.set_max_object_part_size_bytes(2);
  c.set_is_object_empty(true);
  c.set_compute_part_size(true);
  c.set_object_logical_size(6);
  // Presence is tracked apart from the value, so an explicit false is written and appears below as
  // "7: 0".
  c.set_can_skip_empty_object_creation(false);
  // Fields come out by number and not in the order of the setters: the S3 context is set second
  // but printed last, as field 8.
  EXPECT_EQ(DecodeRaw(c),
            "1 {\n  1: 1\n}\n2: 2\n4: 1\n5: 1\n6: 6\n7: 0\n8 {\n  2 {\n    1: \"g\"\n  }\n}\n");
  VaultObjectCreateContextProto with3;
  // The two appended bytes are a tag and a value: 0x18 is field 3 with varint type (3 << 3 | 0),
  // and 0x07 is 7. The schema has no field 3 here, so the parser keeps it as an unknown field and
  // writes it back after the known ones, behind field 8.
  ASSERT_TRUE(with3.ParseFromString(c.SerializeAsString() + std::string("\x18\x07", 2)));
  EXPECT_NE(DecodeRaw(with3).find("8 {\n  2 {\n    1: \"g\"\n  }\n}\n3: 7\n"), std::string::npos);

  VaultDownloadContextProto d;
  d.mutable_azure_download_context()->set_restore_finished(true);
  d.mutable_s3_download_context()->set_version_id("v");
  d.mutable_on_disk_vault_download_context()->set_job_id(3);
  d.mutable_qstar_download_context()->set_job_id(4);
  d.mutable_nas_download_context()->set_object_size(5);
  d.mutable_glacier_download_context()->set_offset(6);
  // Calling the mutable accessor is enough to mark the submessage present. With nothing set
  // inside, it is written with length zero and printed as an empty string in field 1.
  d.mutable_nearline_download_context();
  EXPECT_EQ(DecodeRaw(d),
            "1: \"\"\n2 {\n  2: 6\n}\n3 {\n  2: 1\n}\n4 {\n  1: 4\n}\n5 {\n  1: 5\n}\n"
            "6 {\n  4: \"v\"\n}\n7 {\n  1: 3\n}\n");

  glacier::UploadContext g;
  g.add_upload_part_vec()->set_part_num(1);
  g.set_max_object_part_size_bytes(9);
  EXPECT_EQ(DecodeRaw(g), "2 {\n  1: 1\n}\n6: 9\n");
  s3::UploadContext s;
  s.set_part_size(8);
  EXPECT_EQ(DecodeRaw(s), "6: 8\n");
  nearline::UploadContext n;
  // Three levels are checked at once: field 3 holds field 1, which holds field 8 with the value 3.
  n.mutable_finalized_object_info()->mutable_context()->set_num(3);
  n.set_is_multipart_disabled(true);
  EXPECT_EQ(DecodeRaw(n), "3 {\n  1 {\n    8: 3\n  }\n}\n5: 1\n");
  qstar::UploadContext q;
  q.set_archive_object_file_size_bytes(3);
  EXPECT_EQ(DecodeRaw(q), "3: 3\n");
  nas::UploadContext na;
  na.set_archive_object_finalized(true);
  EXPECT_EQ(DecodeRaw(na), "2: 1\n");
  azure::UploadContext az;
  // Enums travel as their number, so this also pins kPageBlob to 2.
  az.set_blob_type(azure::kPageBlob);
  EXPECT_EQ(DecodeRaw(az), "2: 2\n");
}

// A part without an etag makes the whole enclosing message uninitialized, however deep it sits.
// The strict parser then reports failure while the partial one accepts the same bytes. The bytes
// come from SerializePartialAsString because the ordinary serializer expects all required fields
// to be set.
TEST(VaultSchemaTest, RequiredPartsAndRetrievalType) {
  VaultUploadContextProto u;
  u.mutable_s3_upload_context()->add_part_vec()->set_part_num(1);
  EXPECT_FALSE(u.IsInitialized());
  VaultUploadContextProto back;
  EXPECT_FALSE(back.ParseFromString(u.SerializePartialAsString()));
  EXPECT_TRUE(back.ParsePartialFromString(u.SerializePartialAsString()));
  u.mutable_s3_upload_context()->mutable_part_vec(0)->set_etag("e");
  EXPECT_TRUE(u.IsInitialized());

  VaultParams::RestoreParams::Glacier g;
  // Field 1 arrives with the value 3, which the enum does not define. The parser moves it to the
  // unknown fields: the field reads as unset, the getter falls back to kStandard, and serializing
  // again gives the same two bytes, so a newer value survives a pass through this schema.
  ASSERT_TRUE(g.ParseFromString(std::string("\x08\x03", 2)));
  EXPECT_FALSE(g.has_retrieval_type());
  EXPECT_EQ(g.retrieval_type(), VaultParams::RestoreParams::Glacier::kStandard);
  EXPECT_EQ(g.SerializeAsString(), std::string("\x08\x03", 2));
  EXPECT_FALSE(VaultParams_RestoreParams_Glacier_RetrievalType_IsValid(3));
  EXPECT_FALSE(VaultParams_RestoreParams_Glacier_RetrievalType_IsValid(-1));
  EXPECT_TRUE(VaultParams_RestoreParams_Glacier_RetrievalType_IsValid(2));

  VaultParams a, b;
  a.mutable_restore_params()->mutable_glacier()->set_retrieval_type(
      VaultParams::RestoreParams::Glacier::kExpedited);
  b.mutable_restore_params()->set_allow_marked_for_removal(true);
  // Merging goes into submessages field by field. Since a never set allow_marked_for_removal, the
  // value in b stays, and the glacier settings are added beside it.
  b.MergeFrom(a);
  EXPECT_TRUE(b.restore_params().allow_marked_for_removal());
  EXPECT_EQ(b.restore_params().glacier().retrieval_type(),
            VaultParams::RestoreParams::Glacier::kExpedited);
}

TEST(VaultSchemaTest, OnDiskDownloadContextBytes) {
  on_disk_vault::DownloadContext c;
  EXPECT_EQ(c.SerializeAsString().size(), 0u);
  c.set_job_id(-1);
  const std::string neg = c.SerializeAsString();
  // A negative value is sign-extended to 64 bits before encoding, which takes ten varint bytes:
  // nine of 0xff carry 63 bits and the final 0x01 carries the last. With the tag byte that makes
  // 11. A zigzag type would be shorter and would not match.
  EXPECT_EQ(neg, std::string("\x08\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01", 11));
  on_disk_vault::DownloadContext back;
  ASSERT_TRUE(back.ParseFromString(neg));
  EXPECT_EQ(back.job_id(), -1);

  on_disk_vault::DownloadContext finished;
  finished.set_restore_finished(false);
  // The length is passed explicitly because the second byte is NUL, where a plain C string would
  // end.
  ASSERT_EQ(finished.SerializeAsString(), std::string("\x10\x00", 2));
  // Here back still holds job_id -1 from the parse above. ParseFromString clears the message
  // first, so the old id must be gone and not merged with the new field.
  ASSERT_TRUE(back.ParseFromString(finished.SerializeAsString()));
  EXPECT_FALSE(back.has_job_id());
  EXPECT_TRUE(back.has_restore_finished());
  EXPECT_FALSE(back.restore_finished());

  VaultUptierContextProto up;
  up.mutable_on_disk_vault_uptier_context()->set_restore_finished(true);
  EXPECT_EQ(DecodeRaw(up), "2 {\n  2: 1\n}\n");
}

// The names differ in origin. By default protobuf derives lowerCamelCase, so job_id would give
// "jobId"; "JobId", "Parts" and "items" therefore depend on an explicit json_name in the schema.
// "completionTimestampSecs" and "uploadPartVec" match the derived form.
TEST(VaultSchemaTest, JsonNames) {
  const auto* job = glacier::JobStatusProto::descriptor();
  const std::pair<const char*, const char*> names[] = {
      {"job_id", "JobId"}, {"completed", "Completed"}, {"vault_ARN", "VaultARN"},
      {"SHA256_tree_hash", "SHA256TreeHash"}, {"archive_SHA256_tree_hash", "ArchiveSHA256TreeHash"},
      {"SNS_topic", "SNSTopic"}};
  for (const auto& [field, json] : names) {
    // The fatal assertion ends the test on a missing field, before the next line would dereference
    // null.
    ASSERT_NE(job->FindFieldByName(field), nullptr) << field;
    EXPECT_EQ(job->FindFieldByName(field)->json_name(), json);
  }
  EXPECT_EQ(glacier::ListObjectPartsProto::descriptor()->FindFieldByName("part_vec")->json_name(),
            "Parts");
  EXPECT_EQ(glacier::ListObjectPartsProto::descriptor()
                ->FindFieldByName("multi_part_upload_id")
                ->json_name(),
            "MultipartUploadId");
  EXPECT_EQ(glacier::ListJobsResultProto::Job::descriptor()
                ->FindFieldByName("completion_timestamp_secs")
                ->json_name(),
            "completionTimestampSecs");
  EXPECT_EQ(glacier::UploadContext::descriptor()->FindFieldByName("upload_part_vec")->json_name(),
            "uploadPartVec");
  EXPECT_EQ(nearline::ListObjectsResultProto::descriptor()->FindFieldByName("item_vec")->json_name(),
            "items");
  EXPECT_EQ(AdapterAttributes::descriptor()
                ->FindFieldByName("validate_md5_checksum_for_uploads")
                ->json_name(),
            "validateMd5ChecksumForUploads");
}

// Each absence check is paired with a neighbouring field that must be printed; otherwise an empty
// text would pass.
TEST(VaultSchemaTest, SecretsStayOutOfText) {
  VaultExtInfo ext;
  ext.mutable_certs_data()->set_client_cert_private_key_pem("PRIVATE-PEM");
  ext.mutable_certs_data()->set_client_cert_pem("PUBLIC-PEM");
  const std::string text = ::util::proto::CompactText(ext);
  EXPECT_EQ(text.find("PRIVATE-PEM"), std::string::npos) << text;
  EXPECT_NE(text.find("PUBLIC-PEM"), std::string::npos) << text;

  configs::ClusterConfigProto::Vault v;
  v.set_name("vault1");
  auto* cred = v.mutable_config()->mutable_cloud_vault_config()->mutable_credentials();
  cred->mutable_amazon()->set_access_key_id("AKIDPLAIN");
  cred->mutable_amazon()->set_encrypted_secret_access_key("SECRETKEY1");
  cred->mutable_microsoft()->set_encrypted_storage_access_key("SECRETKEY2");
  cred->mutable_google()->set_encrypted_client_private_key("SECRETKEY3");
  const std::string vault_text = ::util::proto::CompactText(v);
  // The three secret values share the prefix SECRETKEY, so one search covers the Amazon, Microsoft
  // and Google credentials.
  EXPECT_EQ(vault_text.find("SECRETKEY"), std::string::npos) << vault_text;
  EXPECT_NE(vault_text.find("AKIDPLAIN"), std::string::npos) << vault_text;
}

}  // namespace
}  // namespace tarvex::ostrel::vault
