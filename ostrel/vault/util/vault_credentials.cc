#include "ostrel/vault/util/vault_credentials.h"

#include <gflags/gflags.h>
#include <glog/logging.h>

#include <functional>

#include "open_util/base/zero_copy_buffer.h"

DEFINE_string(vault_credential_key_text, "",
              "Key text (at most 32 characters) for the vault credentials; empty derives it "
              "from the cluster id, which only obfuscates them.");

namespace tarvex::ostrel::vault::util {

namespace {

constexpr size_t kEncryptionKeyLength = 32;
constexpr char kKeyFiller = '0';

using V = configs::ClusterConfigProto::Vault;

AESEncryptorInterface::Ptr EncryptorFor(const std::string& key_text) {
  CHECK_LE(key_text.length(), kEncryptionKeyLength)
      << "encryption_key.length() <= Constants::kEncryptionKeyLength";
  return AESEncryptorInterface::CreatePtr(
      std::string(kEncryptionKeyLength - key_text.length(), kKeyFiller) + key_text);
}

std::string Encrypt(const std::string& plain, const AESEncryptorInterface& encryptor) {
  const auto buf = ZeroCopyBuffer::FromString(plain);
  return encryptor.EncryptCBC(buf->GetIOVecArray())->ToString();
}

std::string Decrypt(const std::string& encrypted, const AESEncryptorInterface& encryptor) {
  const auto buf = ZeroCopyBuffer::FromString(encrypted);
  const auto plain = encryptor.Decrypt(buf->GetIOVecArray());
  if (!plain) {
    LOG(ERROR) << "A vault credential of " << encrypted.size()
               << " bytes does not decrypt with the key given";
    return "";
  }
  return plain->ToString();
}

using Transform = std::function<std::string(const std::string&)>;

enum class Kind { kGoogle, kAzure, kQStar, kNas, kC2S, kAmazon, kInvalid };

Kind KindOf(int32_t type) {
  switch (type) {
    case V::kNearline:
    case V::kGoogleStandard:
    case V::kGoogleDRA:
    case V::kColdline:
    case V::kGoogle:
      return Kind::kGoogle;
    case V::kAzureStandard:
    case V::kAzureGovCloud:
    case V::kAzureArchive:
    case V::kAzure:
      return Kind::kAzure;
    case V::kQStarTape:
      return Kind::kQStar;
    case V::kNAS:
      return Kind::kNas;
    case V::kAmazonC2S:
      return Kind::kC2S;
    case V::kGlacier:
    case V::kS3:
    case V::kS3Compatible:
    case V::kAmazonS3StandardIA:
    case V::kS3Gov:
    case V::kAmazon:
    case V::kOracle:
      return Kind::kAmazon;
    default:
      return Kind::kInvalid;
  }
}

// The cloud rows; 'encrypting' picks the encryption column.
bool ProcessCloud(Kind kind, CloudCredentials* c, const Transform& f, bool encrypting) {
  CHECK(c) << "Check failed: cloud_credentials ";
  switch (kind) {
    case Kind::kGoogle:
      c->mutable_google()->set_encrypted_client_private_key(
          f(c->google().encrypted_client_private_key()));
      return true;
    case Kind::kAzure: {
      auto* m = c->mutable_microsoft();
      m->set_encrypted_storage_access_key(f(m->encrypted_storage_access_key()));
      if (encrypting && m->has_encrypted_lambda_function_app_deployment_key()) {
        m->set_encrypted_lambda_function_app_deployment_key(
            f(m->encrypted_lambda_function_app_deployment_key()));
      }
      if (encrypting && m->has_encrypted_application_key()) {
        m->set_encrypted_application_key(f(m->encrypted_application_key()));
      }
      return true;
    }
    case Kind::kC2S: {
      auto* info = c->mutable_amazon()->mutable_c2s_cap_server_info();
      info->set_encrypted_password(f(info->encrypted_password()));
      return true;
    }
    case Kind::kAmazon: {
      auto* a = c->mutable_amazon();
      if (!encrypting || !a->encrypted_secret_access_key().empty()) {
        a->set_encrypted_secret_access_key(a->encrypted_secret_access_key().empty()
                                               ? std::string()
                                               : f(a->encrypted_secret_access_key()));
      }
      if (encrypting && !a->encrypted_credential_blob().empty()) {
        a->set_encrypted_credential_blob(f(a->encrypted_credential_blob()));
      }
      return true;
    }
    default:
      LOG(ERROR) << "Invalid vault type.";
      return false;
  }
}

bool ProcessVault(V* vault, const Transform& f, bool encrypting) {
  CHECK(vault) << "Check failed: vault ";
  const Kind kind = KindOf(vault->type());
  if (kind == Kind::kInvalid) {
    LOG(ERROR) << "Invalid vault type.";
    return false;
  }
  auto* config = vault->mutable_config();
  if (kind == Kind::kQStar) {
    auto* q = config->mutable_tape_vault_config()->mutable_credentials()->mutable_qstar();
    q->set_encrypted_password(f(q->encrypted_password()));
    return true;
  }
  if (kind == Kind::kNas) {
    auto* n = config->mutable_nas_vault_config()->mutable_credentials();
    if (n->has_encrypted_password()) n->set_encrypted_password(f(n->encrypted_password()));
    return true;
  }
  if (!encrypting) LOG(INFO) << "Decrypting credentials of the vault: " << vault->id();
  return ProcessCloud(kind, config->mutable_cloud_vault_config()->mutable_credentials(), f,
                      encrypting);
}

}  // namespace

std::string KeyTextForCluster(int64_t cluster_id) {
  return FLAGS_vault_credential_key_text.empty() ? std::to_string(cluster_id)
                                                 : FLAGS_vault_credential_key_text;
}

std::string EncryptVaultKey(const std::string& plain, const std::string& key_text) {
  if (!FLAGS_vault_adapter_enable_vault_access_key_encryption) return plain;
  return Encrypt(plain, *EncryptorFor(key_text));
}

std::string EncryptVaultKey(const std::string& plain, int64_t cluster_id) {
  return EncryptVaultKey(plain, KeyTextForCluster(cluster_id));
}

std::string EncryptVaultKey(const std::string& plain, const AESEncryptorInterface* encryptor) {
  if (!FLAGS_vault_adapter_enable_vault_access_key_encryption) return plain;
  CHECK(encryptor) << "Check failed: encryptor ";
  return Encrypt(plain, *encryptor);
}

std::string DecryptVaultKey(const std::string& encrypted, const std::string& key_text) {
  if (!FLAGS_vault_adapter_enable_vault_access_key_encryption) return encrypted;
  return Decrypt(encrypted, *EncryptorFor(key_text));
}

std::string DecryptVaultKey(const std::string& encrypted, int64_t cluster_id,
                            const AESEncryptorInterface* encryptor, bool use_encryptor) {
  VLOG(5) << "Using encryptor object? " << use_encryptor;
  if (!use_encryptor) return DecryptVaultKey(encrypted, KeyTextForCluster(cluster_id));
  if (!FLAGS_vault_adapter_enable_vault_access_key_encryption) return encrypted;
  CHECK(encryptor) << "Check failed: encryptor ";
  return Decrypt(encrypted, *encryptor);
}

std::string DecryptSTSEndpointCredentialBlob(const std::string& blob, int64_t cluster_id) {
  if (blob.empty()) return "";
  return DecryptVaultKey(blob, cluster_id, nullptr, false);
}

std::string DecryptProxyServerPassword(const std::string& encrypted_password, int64_t cluster_id) {
  return Decrypt(encrypted_password, *EncryptorFor(KeyTextForCluster(cluster_id)));
}

bool EncryptVaultCredentials(Vault* vault, const std::string& key_text) {
  CHECK(vault) << "Check failed: vault ";
  LOG(INFO) << "Encrypting credentials of the vault: " << vault->id();
  return ProcessVault(
      vault, [&](const std::string& v) { return EncryptVaultKey(v, key_text); }, true);
}

bool EncryptVaultCredentials(Vault* vault, int64_t cluster_id) {
  return EncryptVaultCredentials(vault, KeyTextForCluster(cluster_id));
}

bool EncryptVaultCredentials(Vault* vault, const AESEncryptorInterface* encryptor) {
  CHECK(vault) << "Check failed: vault ";
  LOG(INFO) << "Encrypting credentials of the vault: " << vault->id();
  return ProcessVault(
      vault, [&](const std::string& v) { return EncryptVaultKey(v, encryptor); }, true);
}

bool DecryptVaultCredentials(Vault* vault, const std::string& key_text) {
  CHECK(vault) << "Check failed: vault ";
  LOG(INFO) << "Decrypting credentials of the vault: " << vault->id();
  return ProcessVault(
      vault, [&](const std::string& v) { return DecryptVaultKey(v, key_text); }, false);
}

bool DecryptVaultCredentials(Vault* vault, int64_t cluster_id) {
  return DecryptVaultCredentials(vault, KeyTextForCluster(cluster_id));
}

bool DecryptCloudCredentials(int64_t vault_id, int32_t type, const std::string& key_text,
                             CloudCredentials* credentials) {
  LOG(INFO) << "Decrypting credentials of the vault: " << vault_id;
  const Kind kind = KindOf(type);
  if (kind == Kind::kQStar || kind == Kind::kNas) {
    LOG(ERROR) << "Invalid vault type.";
    return false;
  }
  return ProcessCloud(
      kind, credentials, [&](const std::string& v) { return DecryptVaultKey(v, key_text); },
      false);
}

}  // namespace tarvex::ostrel::vault::util
