/*
 * Checks that secrets come back from encryption and decryption under a key text, a cluster id or a
 * ready encryptor, and that whole vault records do so according to their type. The later part
 * covers the HTTP proxy settings, whose AES password goes through the same encryption. Much of
 * this behaviour hangs on process-wide gflags, so a test that changes one first creates a
 * FlagSaver, which restores the flags when the test ends. Where a test turns encryption off, any
 * ciphertext it needs has to be made while encryption is still on.
 */
#include "ostrel/vault/util/vault_credentials.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "ostrel/vault/util/proxy_config.h"
#include "testing/base/log_capture.h"

namespace tarvex::ostrel::vault::util {
namespace {

using V = configs::ClusterConfigProto::Vault;

TEST(VaultCredentialsTest, ValuesRoundTripWithTheirKeyOnly) {
  const std::string plain = "AKIAsecret/+=\x01";
  const std::string enc = EncryptVaultKey(plain, int64_t{123456789});
  EXPECT_NE(enc, plain);
  EXPECT_EQ(enc.find(plain), std::string::npos);
  EXPECT_EQ(DecryptVaultKey(enc, int64_t{123456789}, nullptr, false), plain);
  // The cluster id serves as its decimal text: a value encrypted for id 123456789 opens with the
  // key text "123456789".
  EXPECT_EQ(DecryptVaultKey(enc, "123456789"), plain);
  // A wrong key may give "" or other bytes, so the test asks just that the plain text does not
  // come back.
  EXPECT_NE(DecryptVaultKey(enc, int64_t{987654321}, nullptr, false), plain);
  const auto encryptor = AESEncryptorInterface::CreatePtr(std::string(32, 'k'));
  const std::string with_obj = EncryptVaultKey(plain, encryptor.get());
  // With use_encryptor true the encryptor supplies the key, so the cluster id of 0 plays no part.
  EXPECT_EQ(DecryptVaultKey(with_obj, 0, encryptor.get(), true), plain);
  EXPECT_EQ(DecryptVaultKey("short", "k"), "");
  // 32 characters is the longest key text accepted; one more, 33, ends the process.
  const std::string key32(32, 'a');
  EXPECT_EQ(DecryptVaultKey(EncryptVaultKey(plain, key32), key32), plain);
  EXPECT_DEATH(EncryptVaultKey(plain, std::string(33, 'a')), "kEncryptionKeyLength");
  EXPECT_EQ(DecryptSTSEndpointCredentialBlob("", 1), "");
  EXPECT_EQ(DecryptSTSEndpointCredentialBlob(EncryptVaultKey("blob", int64_t{1}), 1), "blob");
}

TEST(VaultCredentialsTest, KeySettingReplacesTheClusterIdDerivation) {
  // Encrypted before the flag is set, hence under the key text "42". Once the flag holds another
  // text, the same cluster id no longer opens it.
  const std::string by_id = EncryptVaultKey("v", int64_t{42});
  gflags::FlagSaver saver;
  FLAGS_vault_credential_key_text = "a-better-key-than-the-cluster-id";
  EXPECT_NE(DecryptVaultKey(by_id, int64_t{42}, nullptr, false), "v");
  EXPECT_EQ(DecryptVaultKey(EncryptVaultKey("v", int64_t{42}), "a-better-key-than-the-cluster-id"),
            "v");
}

TEST(VaultCredentialsTest, KillSwitchPassesValuesThrough) {
  gflags::FlagSaver saver;
  FLAGS_vault_adapter_enable_vault_access_key_encryption = false;
  EXPECT_EQ(EncryptVaultKey("plain", int64_t{7}), "plain");
  // These two bytes are no ciphertext; getting them back instead of "" shows that decryption was
  // not attempted.
  EXPECT_EQ(DecryptVaultKey("\x01\x02", "k"), "\x01\x02");
  V v;
  v.set_type(V::kS3);
  auto* a = v.mutable_config()->mutable_cloud_vault_config()->mutable_credentials()->mutable_amazon();
  a->set_encrypted_secret_access_key("s3secret");
  // The serialized bytes are compared, so a change to any field of the record would show. The
  // partial form does not insist on required fields being set.
  const std::string before = v.SerializePartialAsString();
  EXPECT_TRUE(EncryptVaultCredentials(&v, int64_t{7}));
  EXPECT_EQ(v.SerializePartialAsString(), before);
  EXPECT_TRUE(DecryptVaultCredentials(&v, int64_t{7}));
  EXPECT_EQ(v.SerializePartialAsString(), before);
  // The proxy password is decrypted even so.
  FLAGS_vault_adapter_enable_vault_access_key_encryption = true;
  // Encryption has to be on for this line; with the switch off the call would return "proxypw"
  // itself and the check below would prove nothing.
  const std::string enc = EncryptVaultKey("proxypw", int64_t{7});
  FLAGS_vault_adapter_enable_vault_access_key_encryption = false;
  EXPECT_EQ(DecryptProxyServerPassword(enc, 7), "proxypw");
}

TEST(VaultCredentialsTest, RecordsByVaultType) {
  const int64_t cluster = 5;
  {
    V v;
    v.set_type(V::kAzure);
    auto* m = v.mutable_config()->mutable_cloud_vault_config()->mutable_credentials()->mutable_microsoft();
    m->set_encrypted_storage_access_key("sak");
    m->set_encrypted_lambda_function_app_deployment_key("dep");
    ASSERT_TRUE(EncryptVaultCredentials(&v, cluster));
    EXPECT_NE(m->encrypted_storage_access_key(), "sak");
    EXPECT_NE(m->encrypted_lambda_function_app_deployment_key(), "dep");
    // A secret that was absent stays absent; encrypting the record must not create the field.
    EXPECT_FALSE(m->has_encrypted_application_key());
    ASSERT_TRUE(DecryptVaultCredentials(&v, cluster));
    EXPECT_EQ(m->encrypted_storage_access_key(), "sak");
    // Decrypting the record restores the storage key but leaves the deployment key encrypted, so a
    // reader of that field decrypts it separately.
    EXPECT_EQ(DecryptVaultKey(m->encrypted_lambda_function_app_deployment_key(), cluster, nullptr,
                              false),
              "dep");
  }
  {
    V v;
    v.set_type(V::kS3);
    auto* a = v.mutable_config()->mutable_cloud_vault_config()->mutable_credentials()->mutable_amazon();
    // An empty secret stays empty in both directions, while the blob beside it is encrypted.
    a->set_encrypted_secret_access_key("");
    a->set_encrypted_credential_blob("blob");
    ASSERT_TRUE(EncryptVaultCredentials(&v, cluster));
    EXPECT_EQ(a->encrypted_secret_access_key(), "");
    ASSERT_TRUE(DecryptVaultCredentials(&v, cluster));
    EXPECT_EQ(a->encrypted_secret_access_key(), "");
    // The blob is still ciphertext after the record was decrypted; its own function opens it.
    EXPECT_EQ(DecryptSTSEndpointCredentialBlob(a->encrypted_credential_blob(), cluster), "blob");
  }
  {
    V v;
    v.set_type(V::kNAS);
    ASSERT_TRUE(EncryptVaultCredentials(&v, cluster));
    // Encrypting a NAS record without a password creates the credentials message but not the
    // password in it.
    EXPECT_TRUE(v.config().nas_vault_config().has_credentials());
    EXPECT_FALSE(v.config().nas_vault_config().credentials().has_encrypted_password());
    ASSERT_TRUE(DecryptVaultCredentials(&v, cluster));
    EXPECT_FALSE(v.config().nas_vault_config().credentials().has_encrypted_password());
  }
  // Each field function returns a mutable pointer and creates the messages on the way, so one
  // function serves to set the secret and to read it back.
  struct Row {
    V::Type type;
    std::function<std::string*(V*)> field;
  } rows[] = {
      {V::kQStarTape,
       [](V* v) {
         return v->mutable_config()->mutable_tape_vault_config()->mutable_credentials()
             ->mutable_qstar()->mutable_encrypted_password();
       }},
      {V::kColdline,
       [](V* v) {
         return v->mutable_config()->mutable_cloud_vault_config()->mutable_credentials()
             ->mutable_google()->mutable_encrypted_client_private_key();
       }},
      {V::kAmazonC2S,
       [](V* v) {
         return v->mutable_config()->mutable_cloud_vault_config()->mutable_credentials()
             ->mutable_amazon()->mutable_c2s_cap_server_info()->mutable_encrypted_password();
       }},
      {V::kGlacier,
       [](V* v) {
         return v->mutable_config()->mutable_cloud_vault_config()->mutable_credentials()
             ->mutable_amazon()->mutable_encrypted_secret_access_key();
       }},
  };
  for (const Row& r : rows) {
    V v;
    v.set_type(r.type);
    *r.field(&v) = "secret-" + std::to_string(r.type);
    ASSERT_TRUE(EncryptVaultCredentials(&v, cluster)) << r.type;
    EXPECT_NE(*r.field(&v), "secret-" + std::to_string(r.type));
    ASSERT_TRUE(DecryptVaultCredentials(&v, cluster)) << r.type;
    EXPECT_EQ(*r.field(&v), "secret-" + std::to_string(r.type));
  }
  ::tarvex::util::misc::testing::LogCapture log;
  V stack;
  stack.set_type(V::kAzureStackCommercial);
  EXPECT_FALSE(EncryptVaultCredentials(&stack, cluster));
  // A config created on the way to the failure would show here, so this checks that the record was
  // left alone.
  EXPECT_FALSE(stack.has_config());
  EXPECT_NE(log.text().find("Invalid vault type."), std::string::npos);
  CloudCredentials creds;
  // NAS is not among the types accepted for cloud credentials, though the record form above
  // handles it.
  EXPECT_FALSE(DecryptCloudCredentials(1, V::kNAS, "k", &creds));
}

TEST(ProxyConfigTest, FlagsAndClientParameters) {
  gflags::FlagSaver saver;
  EXPECT_EQ(MaybeGetHttpProxyServerConfig(), nullptr);
  FLAGS_ostrel_http_proxy_ip = "10.1.1.1";
  auto proxy = MaybeGetHttpProxyServerConfig();
  ASSERT_NE(proxy, nullptr);
  // Setting the address alone is enough for a proxy; the port is then 80 and no username is
  // present.
  EXPECT_EQ(proxy->port(), 80);
  EXPECT_FALSE(proxy->has_username());
  ::tarvex::util::net::CurlHttpClientInterface::Params params;
  params.proxy_username = "kept";
  MaybeUpdateCurlClientParamsWithProxyConfig(proxy.get(), 1, &params);
  EXPECT_EQ(params.proxy_host, "10.1.1.1");
  EXPECT_EQ(params.proxy_port, 80);
  // A proxy without a username leaves the one already in the parameters.
  EXPECT_EQ(params.proxy_username, "kept");
  FLAGS_ostrel_http_proxy_username = "u";
  FLAGS_ostrel_http_proxy_password = "plainpw";
  proxy = MaybeGetHttpProxyServerConfig();
  MaybeUpdateCurlClientParamsWithProxyConfig(proxy.get(), 1, &params);
  EXPECT_EQ(params.proxy_username, "u");
  EXPECT_EQ(params.proxy_password, "plainpw");
  ProxyServerConfig aes;
  aes.set_ip("p");
  aes.set_port(3128);
  aes.set_username("au");
  aes.set_encryption_type(ProxyServerConfig::kAes);
  aes.set_encrypted_password(EncryptVaultKey("aespw", int64_t{99}));
  // Turned off after the password was encrypted, to show that an AES proxy password is decrypted
  // regardless of the switch.
  FLAGS_vault_adapter_enable_vault_access_key_encryption = false;
  MaybeUpdateCurlClientParamsWithProxyConfig(&aes, 99, &params);
  EXPECT_EQ(params.proxy_port, 3128);
  EXPECT_EQ(params.proxy_password, "aespw");
  MaybeUpdateCurlClientParamsWithProxyConfig(nullptr, 99, &params);
  // A null proxy changes nothing: the host from the previous call remains.
  EXPECT_EQ(params.proxy_host, "p");
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
