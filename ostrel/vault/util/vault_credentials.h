// Encryption of the secrets with which the cluster reaches its vaults: one
// value, or every secret field of a vault record by the vault's type.
//
// The key is a key text of at most 32 characters, or a ready encryptor. The
// cluster-id forms take the key text from vault_credential_key_text, whose
// default (empty) derives it from the cluster id: that default is
// obfuscation, not protection, since the cluster id is no secret.
// vault_adapter_enable_vault_access_key_encryption=false makes every
// operation but DecryptProxyServerPassword pass values through unchanged.
//
// Stateless; a record being processed must not be used by others meanwhile.
#pragma once

#include <cstdint>
#include <string>

#include <gflags/gflags_declare.h>

#include "configs/cluster_config.pb.h"
#include "open_util/base/aes_encryptor_interface.h"

DECLARE_bool(vault_adapter_enable_vault_access_key_encryption);
DECLARE_string(vault_credential_key_text);

namespace tarvex::ostrel::vault::util {

using Vault = configs::ClusterConfigProto::Vault;
using CloudCredentials = configs::ClusterConfigProto::CloudCredentials;

// Ends the process for a key text longer than 32 characters. Decryption of
// bytes that do not decrypt with the key gives "" (logged, without the bytes).
std::string EncryptVaultKey(const std::string& plain, const std::string& key_text);
std::string EncryptVaultKey(const std::string& plain, int64_t cluster_id);
std::string EncryptVaultKey(const std::string& plain, const AESEncryptorInterface* encryptor);
std::string DecryptVaultKey(const std::string& encrypted, const std::string& key_text);
std::string DecryptVaultKey(const std::string& encrypted, int64_t cluster_id,
                            const AESEncryptorInterface* encryptor, bool use_encryptor);
// "" for an empty blob, without touching the encryption.
std::string DecryptSTSEndpointCredentialBlob(const std::string& blob, int64_t cluster_id);
// Always decrypts, whatever the kill switch says.
std::string DecryptProxyServerPassword(const std::string& encrypted_password, int64_t cluster_id);

// False, with the record unchanged and "Invalid vault type." logged, for a
// vault type without credential fields.
bool EncryptVaultCredentials(Vault* vault, const std::string& key_text);
bool EncryptVaultCredentials(Vault* vault, int64_t cluster_id);
bool EncryptVaultCredentials(Vault* vault, const AESEncryptorInterface* encryptor);
bool DecryptVaultCredentials(Vault* vault, const std::string& key_text);
bool DecryptVaultCredentials(Vault* vault, int64_t cluster_id);
bool DecryptCloudCredentials(int64_t vault_id, int32_t type, const std::string& key_text,
                             CloudCredentials* credentials);

// The key text the cluster-id forms use.
std::string KeyTextForCluster(int64_t cluster_id);

}  // namespace tarvex::ostrel::vault::util
