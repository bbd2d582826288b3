/*
 * Plants a marker string in secret fields and checks that the text forms do not show it. The first
 * test covers declared fields at several depths, the second a value the parser can only keep as an
 * unknown field.
 */
#include "pellix/cloud/base/redact.h"

#include <gtest/gtest.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/base/credentials.pb.h"

namespace tarvex::pellix::cloud {
namespace {

constexpr char kSecret[] = "PLANTED-SECRET";

TEST(RedactTest, EverySecretFieldIsLeftOut) {
  Credentials creds;
  AwsCredentials* aws = creds.mutable_aws_credentials();
  aws->set_access_key_id("AKIDVISIBLE");
  aws->set_secret_access_key(kSecret);
  aws->set_encrypted_secret_access_key(kSecret);
  C2SCAPServerInfo* c2s = aws->mutable_c2s_server_cap_info();
  c2s->set_role("role-visible");
  c2s->set_password(kSecret);
  c2s->set_decrypted_password(kSecret);
  c2s->set_client_private_key(kSecret);

  CloudClusterInfo info;
  info.set_name("cluster-visible");
  info.mutable_external_target()->set_storage_access_key(kSecret);
  auto* target = info.mutable_provider_cluster_info()->mutable_aws_cluster_info()->mutable_external_target();
  target->set_access_key_id("target-id-visible");
  target->set_secret_access_key(kSecret);

  // The casts give the list one element type, since the two addresses differ in type.
  for (const google::protobuf::Message* m : {static_cast<const google::protobuf::Message*>(&creds),
                                             static_cast<const google::protobuf::Message*>(&info)}) {
    for (const std::string& text : {RedactedTextFormat(*m), RedactedShortDebugString(*m)}) {
      EXPECT_EQ(text.find(kSecret), std::string::npos) << text;
      // Keeps empty output from passing. The search is case-sensitive, so for creds it is
      // role-visible that matches, not AKIDVISIBLE.
      EXPECT_TRUE(text.find("visible") != std::string::npos) << text;
    }
  }
  // The caller's message is untouched.
  EXPECT_EQ(creds.aws_credentials().secret_access_key(), kSecret);
}

TEST(RedactTest, SecretsInUnknownFieldsAreNotShown) {
  Credentials creds;
  // A field number the Azure part does not know lands in its unknown fields.
  std::string bytes = "\xa2\x06" + std::string(1, static_cast<char>(sizeof(kSecret) - 1)) + kSecret;
  // The tag 0xa2 0x06 is 34 + 6 * 128 = 802 = 100 * 8 + 2: field 100, length-delimited. The length
  // byte is 14, the marker without its terminating zero.
  ASSERT_TRUE(creds.mutable_azure_credentials()->ParseFromString(bytes));
  // Without this the last check could pass because the marker was never stored.
  ASSERT_EQ(creds.azure_credentials().unknown_fields().field_count(), 1);
  EXPECT_EQ(RedactedShortDebugString(creds).find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace tarvex::pellix::cloud
