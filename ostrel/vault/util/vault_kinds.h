// Which kind of external vault a cluster configuration's vault record
// describes (cloud object stores, tape, NAS, on-disk), which storage tier it
// writes to, and which capabilities apply to it: WORM archives, lambda
// functions, forever-incremental archives, expedited or standard retrieval,
// minimum retention, the time an object takes to leave an archive tier, and
// acceptable NFS security settings.
//
// Pure functions of their arguments, the flags below (read at each call)
// and, where named, the cluster's feature list; any thread. A nested record
// that is absent makes a test false. The feature tests take the feature
// list (a null pointer where the enabler may be absent); the overloads that
// take the enabler read its current list.
#pragma once

#include <gflags/gflags_declare.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "ostrel/base/error.h"
#include "ostrel/vault/base/vault.pb.h"

DECLARE_bool(vault_enable_adapter_throttler);
DECLARE_bool(ostrel_vault_enable_worm_archives);
DECLARE_bool(vault_s3_compatible_enable_worm_support);
DECLARE_bool(ostrel_vault_s3_expedite_restore);
DECLARE_bool(ostrel_enable_flr_using_standard_retrieval_from_glacier);
DECLARE_bool(vault_adapter_use_on_disk_impl);
DECLARE_int32(vault_max_uptier_time);
DECLARE_bool(frimble_skip_object_preparation_for_restores);
DECLARE_bool(vault_forever_incremental_glacier_supported);
DECLARE_bool(vault_forever_incremental_azure_hot_tier_supported);
DECLARE_bool(vault_forever_incremental_azure_archive_tier_supported);
DECLARE_bool(vault_forever_incremental_gcp_hot_tier_supported);
DECLARE_bool(ostrel_vault_s3_enable_lambda_for_sts);
DECLARE_int32(ostrel_vault_s3_glacier_min_retention_days);
DECLARE_int32(ostrel_vault_s3_deep_glacier_min_retention_days);
DECLARE_int32(ostrel_vault_azure_archive_min_retention_days);
DECLARE_int32(ostrel_vault_google_coldline_min_retention_days);
DECLARE_int32(vault_google_nearline_min_retention_days);
DECLARE_int32(vault_azure_cool_tier_min_retention_days);
DECLARE_bool(frimble_master_enable_local_csr_copy_for_s3_compatible_targets);
DECLARE_bool(frimble_master_enable_local_csr_copy_for_nas_targets);

namespace tarvex::configs {
class ClusterConfig;
}  // namespace tarvex::configs

namespace tarvex::pellix {
class FeatureEnabler;
class FeatureListProto;
}  // namespace tarvex::pellix

namespace tarvex::ostrel::vault::util {

using Vault = configs::ClusterConfigProto_Vault;
using AmazonTierType = configs::ClusterConfigProto_Vault_CloudProperties_AmazonProperties_TierType;
using FeatureEnablerPtrConst = std::shared_ptr<const pellix::FeatureEnabler>;

// Suffix of coordination-service keys in a multi-tenant setting.
inline constexpr char multitenancy_zentor_key_appending[] = "_mt";
// NFS security flavours that use Kerberos, and the NFS versions of NFSv4.
inline const std::vector<int> kerberos_nfs_security_types{3, 4, 5};
inline const std::vector<int> nfs4_nfs_version_numbers{2, 3, 4, 5};

// ---- Kinds and tiers.
bool IsAzureVault(const Vault& vault);
bool IsAzureArchiveVault(const Vault& vault);
bool IsAzureCoolTierVault(const Vault& vault);
bool IsAzureStackVault(configs::ClusterConfigProto_Vault_Type type);
bool IsGoogleVault(const Vault& vault);
bool IsGoogleColdlineVault(const Vault& vault);
bool IsGoogleNearlineVault(const Vault& vault);
bool IsGlacierVault(const Vault& vault);
// S3 and S3 Standard-IA types, and the Amazon types with a hot tier.
bool IsS3Vault(const Vault& vault);
bool IsS3HotTier(AmazonTierType tier);
bool IsS3IntelligentTieringVault(const Vault& vault);
bool IsS3GlacierVault(const Vault& vault);
bool IsS3GlacierDeepArchiveVault(const Vault& vault);
bool IsS3CompatibleVault(const Vault& vault);
// Recognised by the Oracle properties alone.
bool IsOracleVault(const Vault& vault);
bool IsOracleArchiveVault(const Vault& vault);
bool IsNASVault(const Vault& vault);
bool IsQStarVault(const Vault& vault);
bool IsNonScalableVault(const Vault& vault);
bool IsArchiveTierVault(const Vault& vault);
bool IsSnowballTarget(const Vault& vault);
bool IsVaultUsingIAMRole(const Vault& vault);

// ---- Capabilities.
bool CanHaveObjectsInArchiveTier(const Vault& vault);
bool IsExpeditedRestoreSupported(const Vault& vault);
bool ShouldUseStandardRetrievalForFLR(const Vault& vault);
bool IsKepSafeAPISupported(const Vault& vault);
bool ShouldSkipObjectPreparation(const Vault& vault);
// False for a record that carries is_data_in_remote_env, whatever its value.
bool ShouldMarkVaultAsRemote(const Vault& vault);
bool ShouldValidateVaultCredentials(
    const Vault& vault, const std::shared_ptr<const configs::ClusterConfig>& cluster_config);
// 0 when no archive or cool tier rule applies.
int32_t GetMinimumObjectRetentionDays(const Vault& vault);
// Worst-case seconds to bring an object up from an archive tier;
// vault_max_uptier_time when that is not -1, and -1 when no rule applies.
int32_t GetUptierTimeSecs(const Vault& vault, VaultParams params);
bool IsForeverIncrementalArchiveSupported(const Vault& vault);
// Lambda-based garbage collection enabled at version min_version or later.
bool IsLambdaFunctionSupported(const Vault& vault, int min_version);
bool IsCopyRangesAPISupported(const Vault& vault);
bool IsValidateObjectRangesAPISupported(const Vault& vault);
// Whether the lambda function must be (re)deployed; 'previous' is the
// vault's earlier record or null.
bool ShouldDeployLambdaFunction(const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
                                const Vault& vault, const Vault* previous);
bool IsObjectInHotTier(const VaultDownloadContextProto& download_context);

// ---- Features and WORM. 'features' null: no enabler, which the two WORM
// tests read as enabling their feature (pass a typed null: a bare nullptr
// also matches the enabler overloads). The enabler overloads read the
// enabler's current list; where a null enabler is not allowed it is fatal.
bool IsAdapterThrottlerEnabled(const pellix::FeatureListProto& features);
bool IsAdapterThrottlerEnabled(const FeatureEnablerPtrConst& enabler);
bool IsS3WORMArchivalEnabled(const pellix::FeatureListProto* features);
bool IsS3WORMArchivalEnabled(const FeatureEnablerPtrConst& enabler);
bool IsAzureWORMArchivalEnabled(const pellix::FeatureListProto* features);
bool IsAzureWORMArchivalEnabled(const FeatureEnablerPtrConst& enabler);
bool IsAzureADSASTokenEnabled(const pellix::FeatureListProto& features);
bool IsAzureADSASTokenEnabled(const FeatureEnablerPtrConst& enabler);
bool IsVaultWORMCapable(const Vault& vault, const pellix::FeatureListProto* features);
bool IsVaultWORMCapable(const Vault& vault, const FeatureEnablerPtrConst& enabler);
// Retention-locked and forever-incremental archives exclude each other.
bool IsWORMArchivalSupported(const Vault& vault, const pellix::FeatureListProto* features);
bool IsWORMArchivalSupported(const Vault& vault, const FeatureEnablerPtrConst& enabler);

// ---- NFS security of a NAS vault.
bool HasKerberosSecurityType(const configs::ClusterConfigProto_NASServerCredentials& credentials);
bool IsNfs4Vault(const configs::ClusterConfigProto_NASServerCredentials& credentials);
// kInvalid for Kerberos below NFSv4, or NFSv4 with Kerberos before the
// cluster feature kerberos_secured_nfs4_external_targets is on.
Error HasValidNfsSecurityConfiguration(
    const configs::ClusterConfigProto_NASServerCredentials& credentials,
    const pellix::FeatureListProto& features);
Error HasValidNfsSecurityConfiguration(
    const configs::ClusterConfigProto_NASServerCredentials& credentials,
    const pellix::FeatureEnabler& feature_enabler);

}  // namespace tarvex::ostrel::vault::util
