/*
 * Answers what kind of storage a vault record describes and, from that, which operations,
 * retention periods and restore times apply to it. A kind is read from the vault's type, from the
 * tier in its cloud properties, or from both, because a record may express it either way. The
 * small classifiers come first, and the policy functions combine them with gflags and cluster
 * features. Categories can overlap, so the order of tests in a policy function decides its result.
 * Feature-dependent functions do their work on a feature list, and the forms taking an enabler
 * fetch its current list and delegate to them.
 */
#include "ostrel/vault/util/vault_kinds.h"

#include <glog/logging.h>

#include <set>

#include "configs/cluster_config.h"
#include "ostrel/vault/base/azure.pb.h"
#include "ostrel/vault/base/s3.pb.h"
#include "pellix/base/feature_enabler.h"
#include "pellix/base/feature_enabler.pb.h"

namespace tarvex::ostrel::vault::util {

namespace {

using CCP = configs::ClusterConfigProto;
using Props = CCP::Vault::CloudProperties;

// Kerberos comes in three strengths, plain, with integrity and with privacy, and all three count
// here.
const std::set<int32_t> kKerberosSecurityTypes = {
    CCP::kNfsSecurityTypeKRB5, CCP::kNfsSecurityTypeKRB5I, CCP::kNfsSecurityTypeKRB5P};
const std::set<int32_t> kNfs4VersionNumbers = {CCP::kNfsVersionNumber4, CCP::kNfsVersionNumber4_0,
                                               CCP::kNfsVersionNumber4_1,
                                               CCP::kNfsVersionNumber4_2};

// The cloud properties when the cloud configuration carries them.
const Props* CloudProperties(const Vault& vault) {
  // Null tells an absent message from one with default values, a difference the protobuf getters
  // alone would hide. The pointer refers into the vault, so it must not outlive the record or a
  // change to it.
  if (!vault.has_config() || !vault.config().has_cloud_vault_config()) return nullptr;
  const auto& cloud = vault.config().cloud_vault_config();
  return cloud.has_cloud_properties() ? &cloud.cloud_properties() : nullptr;
}

const Props::AmazonProperties* Amazon(const Vault& vault) {
  const auto* props = CloudProperties(vault);
  return props && props->has_amazon_properties() ? &props->amazon_properties() : nullptr;
}
const Props::AzureProperties* Azure(const Vault& vault) {
  const auto* props = CloudProperties(vault);
  return props && props->has_azure_properties() ? &props->azure_properties() : nullptr;
}
const Props::GoogleProperties* Google(const Vault& vault) {
  const auto* props = CloudProperties(vault);
  return props && props->has_google_properties() ? &props->google_properties() : nullptr;
}
const Props::OracleProperties* Oracle(const Vault& vault) {
  const auto* props = CloudProperties(vault);
  return props && props->has_oracle_properties() ? &props->oracle_properties() : nullptr;
}

// The vault type is not consulted here; callers that care about it test it themselves. Without
// Amazon properties no tier matches.
bool AmazonTierIs(const Vault& vault, int tier) {
  const auto* amazon = Amazon(vault);
  return amazon && amazon->tier_type() == tier;
}

bool TypeIn(const Vault& vault, std::initializer_list<int> types) {
  for (int type : types)
    if (vault.type() == type) return true;
  return false;
}

// For these types the name says nothing of the storage class, so the tier in the Amazon properties
// has to decide it.
bool IsAmazonFamilyType(const Vault& vault) {
  return TypeIn(vault, {CCP::Vault::kAmazon, CCP::Vault::kAmazonC2S, CCP::Vault::kS3Gov});
}

// Covers the S3 hot tiers, S3 Glacier and Deep Archive. Vaults matched by IsGlacierVault are a
// separate kind, which callers add where they want it.
bool IsS3Family(const Vault& vault) {
  return IsS3Vault(vault) || IsS3GlacierVault(vault) || IsS3GlacierDeepArchiveVault(vault);
}

// Gives -1 when there is no cloud configuration or no Amazon credentials, so that a default auth
// method is not taken for a configured one.
int32_t AuthMethod(const Vault& vault) {
  if (!vault.has_config() || !vault.config().has_cloud_vault_config()) return -1;
  const auto& credentials = vault.config().cloud_vault_config().credentials();
  return credentials.has_amazon() ? credentials.amazon().auth_method() : -1;
}

// A recorded version of 1 passes for min_version 1 and fails for 2; with the feature disabled the
// version does not matter.
template <typename Properties>
bool LambdaEnabled(const Properties& props, int min_version) {
  return props.enable_lambda_based_gc() && props.lambda_function_version() >= min_version;
}

// Whether a previous record's lambda settings call for a new deployment.
template <typename Properties>
bool LambdaOutdated(const Properties& props, int32_t current_version) {
  // A record that never stated the setting calls for deployment, while an explicit false declines
  // it. When enabled, the version decides: recorded 2 against current 3 is outdated, 3 against 3
  // is not.
  if (!props.has_enable_lambda_based_gc()) return true;
  return props.enable_lambda_based_gc() && props.lambda_function_version() < current_version;
}

// The enabler's current list; null for a null enabler.
std::shared_ptr<const pellix::FeatureListProto> ListOf(const FeatureEnablerPtrConst& enabler) {
  if (!enabler) return nullptr;
  auto features = enabler->feature_list_proto();
  // An enabler without a list ends the process, so a null result can mean just one thing to
  // callers: there was no enabler.
  CHECK(features);
  return features;
}

// The flag can veto WORM archives for everyone. A null list leaves the decision to the flag alone;
// otherwise the feature must be on as well.
bool WormEnabled(const pellix::FeatureListProto* features, bool feature) {
  if (!FLAGS_ostrel_vault_enable_worm_archives) return false;
  return !features || feature;
}

}  // namespace

// Either a listed type or the presence of Azure properties is enough. The Azure Stack types are
// not listed, so they do not match by type.
bool IsAzureVault(const Vault& vault) {
  return TypeIn(vault, {CCP::Vault::kAzureStandard, CCP::Vault::kAzureGovCloud,
                        CCP::Vault::kAzureArchive, CCP::Vault::kAzure}) ||
         Azure(vault) != nullptr;
}

// Needs a cloud configuration even for type kAzureArchive. Such a record without one is an Azure
// vault by its type but not an archive vault.
bool IsAzureArchiveVault(const Vault& vault) {
  if (!vault.has_config() || !vault.config().has_cloud_vault_config()) return false;
  const auto* azure = Azure(vault);
  return vault.type() == CCP::Vault::kAzureArchive ||
         (azure && azure->tier_type() == Props::AzureProperties::kAzureTierArchive);
}

bool IsAzureCoolTierVault(const Vault& vault) {
  const auto* azure = Azure(vault);
  return azure && azure->tier_type() == Props::AzureProperties::kAzureTierCool;
}

bool IsAzureStackVault(configs::ClusterConfigProto_Vault_Type type) {
  return type == CCP::Vault::kAzureStackCommercial || type == CCP::Vault::kAzureStackADFS;
}

bool IsGoogleVault(const Vault& vault) {
  return TypeIn(vault, {CCP::Vault::kNearline, CCP::Vault::kGoogleStandard, CCP::Vault::kGoogleDRA,
                        CCP::Vault::kColdline, CCP::Vault::kGoogle}) ||
         Google(vault) != nullptr;
}

bool IsGoogleColdlineVault(const Vault& vault) {
  const auto* google = Google(vault);
  return vault.type() == CCP::Vault::kColdline ||
         (google && google->tier_type() == Props::GoogleProperties::kGoogleColdline);
}

bool IsGoogleNearlineVault(const Vault& vault) {
  const auto* google = Google(vault);
  return vault.type() == CCP::Vault::kNearline ||
         (google && google->tier_type() == Props::GoogleProperties::kGoogleNearline);
}

// Matches the kGlacier type or the kAmazonGlacier tier. The kAmazonS3Glacier tier is a different
// value and belongs to IsS3GlacierVault.
bool IsGlacierVault(const Vault& vault) {
  return vault.type() == CCP::Vault::kGlacier ||
         AmazonTierIs(vault, Props::AmazonProperties::kAmazonGlacier);
}

// The first two types count as S3 whatever tier is recorded, while the Amazon family types need
// properties with a hot tier. For example, kAmazon with kAmazonS3StandardIA matches, but kAmazon
// with kAmazonS3Glacier or without properties does not.
bool IsS3Vault(const Vault& vault) {
  if (TypeIn(vault, {CCP::Vault::kS3, CCP::Vault::kAmazonS3StandardIA})) return true;
  const auto* amazon = Amazon(vault);
  return IsAmazonFamilyType(vault) && amazon &&
         IsS3HotTier(static_cast<AmazonTierType>(amazon->tier_type()));
}

bool IsS3HotTier(AmazonTierType tier) {
  using A = Props::AmazonProperties;
  switch (static_cast<int>(tier)) {
    case A::kAmazonS3Standard:
    case A::kAmazonS3StandardIA:
    case A::kAmazonS3OneZoneIA:
    case A::kAmazonS3IntelligentTiering:
    // Counted as hot in spite of its name: Glacier Instant Retrieval serves objects without a
    // restore step.
    case A::kAmazonS3GlacierIR:
      return true;
  }
  return false;
}

// The type is tested too, so a kS3 vault does not match even if its properties name this tier.
bool IsS3IntelligentTieringVault(const Vault& vault) {
  return IsAmazonFamilyType(vault) &&
         AmazonTierIs(vault, Props::AmazonProperties::kAmazonS3IntelligentTiering);
}

// Goes by tier alone. A kS3 vault with this tier therefore satisfies both IsS3Vault and this
// function, which makes the order of tests matter in callers that treat the two differently.
bool IsS3GlacierVault(const Vault& vault) {
  return AmazonTierIs(vault, Props::AmazonProperties::kAmazonS3Glacier);
}

bool IsS3GlacierDeepArchiveVault(const Vault& vault) {
  return AmazonTierIs(vault, Props::AmazonProperties::kAmazonS3GlacierDeepArchive);
}

bool IsS3CompatibleVault(const Vault& vault) { return vault.type() == CCP::Vault::kS3Compatible; }

// There is no type test for Oracle; the presence of Oracle properties decides.
bool IsOracleVault(const Vault& vault) { return Oracle(vault) != nullptr; }

bool IsOracleArchiveVault(const Vault& vault) {
  const auto* oracle = Oracle(vault);
  return oracle && oracle->tier_type() == Props::OracleProperties::kOracleTierArchive;
}

bool IsNASVault(const Vault& vault) { return vault.type() == CCP::Vault::kNAS; }

bool IsQStarVault(const Vault& vault) { return vault.type() == CCP::Vault::kQStarTape; }

bool IsNonScalableVault(const Vault& vault) {
  return TypeIn(vault, {CCP::Vault::kS3Compatible, CCP::Vault::kQStarTape, CCP::Vault::kNAS});
}

// Google Coldline and Nearline are not included, nor is S3 Glacier Instant Retrieval unless
// another test here matches.
bool IsArchiveTierVault(const Vault& vault) {
  return IsS3GlacierDeepArchiveVault(vault) || IsS3GlacierVault(vault) || IsGlacierVault(vault) ||
         IsAzureArchiveVault(vault) || IsOracleArchiveVault(vault);
}

bool IsSnowballTarget(const Vault& vault) {
  return vault.has_on_prem_vault_info() && vault.on_prem_vault_info().is_aws_snowball();
}

bool IsVaultUsingIAMRole(const Vault& vault) {
  return AuthMethod(vault) == CCP::CloudCredentials::kUseIAMRole;
}

// Answers for the kind of vault, not its current tier: every S3 family or Azure vault qualifies,
// hot ones included. For other kinds the on-disk implementation's flag decides.
bool CanHaveObjectsInArchiveTier(const Vault& vault) {
  if (IsS3Family(vault) || IsGlacierVault(vault) || IsAzureVault(vault) || IsOracleVault(vault)) {
    return true;
  }
  return FLAGS_vault_adapter_use_on_disk_impl;
}

bool IsExpeditedRestoreSupported(const Vault& vault) {
  // Tested before IsS3Vault, so a vault matching both gets expedited restore whatever the flag
  // says. Deep Archive by itself reaches the final false.
  if (IsS3GlacierVault(vault) || IsGlacierVault(vault)) return true;
  if (IsS3Vault(vault)) return FLAGS_ostrel_vault_s3_expedite_restore;
  return false;
}

bool ShouldUseStandardRetrievalForFLR(const Vault& vault) {
  return FLAGS_ostrel_enable_flr_using_standard_retrieval_from_glacier &&
         (IsGlacierVault(vault) || IsS3Family(vault));
}

bool IsKepSafeAPISupported(const Vault& vault) {
  if (IsS3Family(vault) || IsAzureVault(vault)) return true;
  if (IsS3CompatibleVault(vault)) return FLAGS_vault_s3_compatible_enable_worm_support;
  return false;
}

bool ShouldSkipObjectPreparation(const Vault& vault) {
  // Comes first so that the flag below cannot skip preparation for archive tiers. NAS skips it
  // regardless of the flag.
  if (IsArchiveTierVault(vault)) return false;
  if (vault.type() == CCP::Vault::kNAS) return true;
  return FLAGS_frimble_skip_object_preparation_for_restores;
}

bool ShouldMarkVaultAsRemote(const Vault& vault) {
  // Presence is what counts: a record that states the field, even as false, is not marked again.
  if (vault.has_is_data_in_remote_env()) return false;
  if (FLAGS_frimble_master_enable_local_csr_copy_for_s3_compatible_targets &&
      vault.type() == CCP::Vault::kS3Compatible) {
    return true;
  }
  return FLAGS_frimble_master_enable_local_csr_copy_for_nas_targets &&
         vault.type() == CCP::Vault::kNAS;
}

bool ShouldValidateVaultCredentials(
    const Vault& vault, const std::shared_ptr<const configs::ClusterConfig>& cluster_config) {
  // Decided before the configuration is needed, so such a vault may come with a null
  // cluster_config. For the others null ends the process.
  if (configs::ClusterConfig::IsZUdeDVault(vault)) return false;
  CHECK(cluster_config);
  const auto& proto = cluster_config->cluster_config_proto();
  // Without a cluster proto nothing exempts the vault, and its credentials are validated.
  return !(proto && proto->is_zelvaas());
}

// The first matching kind sets the minimum, and 0 means that none applies. Order shows where type
// and tier disagree: type kNearline with the Coldline tier gets the Coldline days.
int32_t GetMinimumObjectRetentionDays(const Vault& vault) {
  if (IsS3GlacierVault(vault) || IsGlacierVault(vault)) {
    return FLAGS_ostrel_vault_s3_glacier_min_retention_days;
  }
  if (IsS3GlacierDeepArchiveVault(vault))
    return FLAGS_ostrel_vault_s3_deep_glacier_min_retention_days;
  if (IsAzureArchiveVault(vault)) return FLAGS_ostrel_vault_azure_archive_min_retention_days;
  if (IsGoogleColdlineVault(vault)) return FLAGS_ostrel_vault_google_coldline_min_retention_days;
  if (IsGoogleNearlineVault(vault)) return FLAGS_vault_google_nearline_min_retention_days;
  if (IsAzureCoolTierVault(vault)) return FLAGS_vault_azure_cool_tier_min_retention_days;
  return 0;
}

// Gives the longest time, in seconds, that bringing an object up from its tier may take, chosen by
// vault kind and retrieval type.
int32_t GetUptierTimeSecs(const Vault& vault, VaultParams params) {
  const int32_t max_uptier_time = FLAGS_vault_max_uptier_time;
  // Here -1 means "not set". Any other value, 0 included, replaces the whole table below.
  if (max_uptier_time != -1) return max_uptier_time;
  using Glacier = VaultParams::RestoreParams::Glacier;
  // Without a glacier message the getter still returns a default retrieval type, so presence is
  // recorded separately and tested before the type is used.
  const bool has_retrieval_type = params.restore_params().has_glacier();
  const int retrieval_type = params.restore_params().glacier().retrieval_type();
  // Bulk gives 43200 s (12 hours), expedited 300 s (5 minutes), and any other or absent choice
  // 18000 s (5 hours).
  if (IsGlacierVault(vault) || IsS3Vault(vault) || IsS3GlacierVault(vault)) {
    if (!has_retrieval_type) return 18000;
    if (retrieval_type == Glacier::kBulk) return 43200;
    if (retrieval_type == Glacier::kExpedited) return 300;
    return 18000;
  }
  if (IsS3GlacierDeepArchiveVault(vault)) {
    // Bulk takes 172800 s (48 hours); everything else, expedited included, gets 43200 s (12
    // hours).
    return has_retrieval_type && retrieval_type == Glacier::kBulk ? 172800 : 43200;
  }
  if (IsAzureVault(vault)) return 54000;
  if (IsOracleVault(vault)) return 3600;
  // Reached just when the flag is -1, so callers get -1 for vault kinds without a figure.
  return max_uptier_time;
}

// The vault must opt in first; after that its kind has to be supported, for several kinds subject
// to a flag of their own.
bool IsForeverIncrementalArchiveSupported(const Vault& vault) {
  if (!vault.forever_incremental_archives_enabled()) return false;
  if (TypeIn(vault, {CCP::Vault::kNAS, CCP::Vault::kS3Compatible})) return true;
  if (IsS3Vault(vault) && !IsS3IntelligentTieringVault(vault)) return true;
  if (FLAGS_vault_forever_incremental_glacier_supported &&
      (IsS3GlacierVault(vault) || IsS3GlacierDeepArchiveVault(vault))) {
    return true;
  }
  // Despite the flag's name this covers every Azure vault outside the archive tier, the cool tier
  // included.
  if (FLAGS_vault_forever_incremental_azure_hot_tier_supported && IsAzureVault(vault) &&
      !IsAzureArchiveVault(vault)) {
    return true;
  }
  if (FLAGS_vault_forever_incremental_azure_archive_tier_supported && IsAzureArchiveVault(vault)) {
    return true;
  }
  if (FLAGS_vault_forever_incremental_gcp_hot_tier_supported) return IsGoogleVault(vault);
  return false;
}

// Tells whether the record has a lambda function enabled at min_version or later. The S3 family
// and Azure outside the archive tier can qualify; the rest get false.
bool IsLambdaFunctionSupported(const Vault& vault, int min_version) {
  if (IsS3Family(vault)) {
    if (!FLAGS_ostrel_vault_s3_enable_lambda_for_sts &&
        AuthMethod(vault) == CCP::CloudCredentials::kUseSTS) {
      return false;
    }
    const auto* amazon = Amazon(vault);
    // Missing properties are read as the message's defaults, which spares LambdaEnabled a null
    // case.
    return LambdaEnabled(amazon ? *amazon : Props::AmazonProperties::default_instance(),
                         min_version);
  }
  if (IsAzureVault(vault) && !IsAzureArchiveVault(vault)) {
    const auto* azure = Azure(vault);
    return LambdaEnabled(azure ? *azure : Props::AzureProperties::default_instance(), min_version);
  }
  return false;
}

// Copying ranges needs lambda version 1 and validating them version 2, so a vault recorded at
// version 1 can copy but not validate.
bool IsCopyRangesAPISupported(const Vault& vault) { return IsLambdaFunctionSupported(vault, 1); }

bool IsValidateObjectRangesAPISupported(const Vault& vault) {
  return IsLambdaFunctionSupported(vault, 2);
}

// Rules out vaults that cannot use the function, then compares the previous record with the
// current version. The configuration is checked after the vault tests, so a null one ends the
// process just for vaults that pass them.
bool ShouldDeployLambdaFunction(const std::shared_ptr<const configs::ClusterConfig>& cluster_config,
                                const Vault& vault, const Vault* previous) {
  if (vault.usage_type() != CCP::Vault::kArchival) return false;
  if (!IsForeverIncrementalArchiveSupported(vault)) return false;
  if (!IsS3Family(vault) && !IsAzureVault(vault)) return false;
  CHECK(cluster_config);
  if (cluster_config->IsAWSOrAzureCE()) return false;
  // Without a previous record there is no earlier deployment to compare, so the function is
  // deployed.
  if (!previous) return true;
  const auto* props = CloudProperties(*previous);
  if (props && props->has_amazon_properties()) {
    // The current version is the default value of the LambdaConfig message's field, so raising
    // that default makes older records outdated.
    return LambdaOutdated(props->amazon_properties(), s3::LambdaConfig().version());
  }
  if (props && props->has_azure_properties()) {
    return LambdaOutdated(props->azure_properties(), azure::LambdaConfig().version());
  }
  LOG(ERROR) << "Not an AWS or Azure vault" << previous->ShortDebugString();
  return false;
}

bool IsObjectInHotTier(const VaultDownloadContextProto& download_context) {
  const auto& d = download_context;
  return (d.has_s3_download_context() && d.s3_download_context().restore_finished()) ||
         (d.has_azure_download_context() && d.azure_download_context().restore_finished()) ||
         (d.has_on_disk_vault_download_context() &&
          d.on_disk_vault_download_context().restore_finished());
}

bool IsAdapterThrottlerEnabled(const pellix::FeatureListProto& features) {
  return FLAGS_vault_enable_adapter_throttler && features.frimble_adapter_throttler_enabled();
}

bool IsS3WORMArchivalEnabled(const pellix::FeatureListProto* features) {
  // The null test here protects the dereference; WormEnabled itself treats a null list as no
  // objection.
  return WormEnabled(features, features && features->frimble_enable_worm_archives());
}

bool IsAzureWORMArchivalEnabled(const pellix::FeatureListProto* features) {
  return WormEnabled(features, features && features->frimble_enable_worm_archives_for_azure());
}

bool IsAzureADSASTokenEnabled(const pellix::FeatureListProto& features) {
  return features.ostrel_azure_auth_sas_token();
}

// Starts from the capability stored in the record and then asks for the switch that belongs to the
// vault's kind. Kinds without a branch here are not capable.
bool IsVaultWORMCapable(const Vault& vault, const pellix::FeatureListProto* features) {
  if (!vault.is_worm_capable()) return false;
  if (IsS3Vault(vault)) return IsS3WORMArchivalEnabled(features);
  if (IsS3CompatibleVault(vault) && FLAGS_vault_s3_compatible_enable_worm_support) {
    return IsS3WORMArchivalEnabled(features);
  }
  if (IsAzureVault(vault)) return IsAzureWORMArchivalEnabled(features);
  return false;
}

// Unlike IsVaultWORMCapable, does not read the record's is_worm_capable. It rejects kinds whose
// switch is off, then requires KepSafe support and no forever-incremental archives.
bool IsWORMArchivalSupported(const Vault& vault, const pellix::FeatureListProto* features) {
  if (IsAzureVault(vault) && !IsAzureWORMArchivalEnabled(features)) return false;
  if (IsS3Vault(vault) && !IsS3WORMArchivalEnabled(features)) return false;
  if (IsS3CompatibleVault(vault) &&
      (!FLAGS_vault_s3_compatible_enable_worm_support || !IsS3WORMArchivalEnabled(features))) {
    return false;
  }
  return IsKepSafeAPISupported(vault) && !vault.forever_incremental_archives_enabled();
}

bool HasKerberosSecurityType(const configs::ClusterConfigProto_NASServerCredentials& credentials) {
  return credentials.has_nfs_security_type() &&
         kKerberosSecurityTypes.count(credentials.nfs_security_type()) > 0;
}

// An unset version does not count as version 4, whatever default the getter would return.
bool IsNfs4Vault(const configs::ClusterConfigProto_NASServerCredentials& credentials) {
  return credentials.has_nfs_version_number() &&
         kNfs4VersionNumbers.count(credentials.nfs_version_number()) > 0;
}

// Without Kerberos there is nothing to object to. Kerberos over NFS 4.1, for example, passes if
// the cluster feature is on and otherwise gets the upgrade message; with a lower or unset version
// it gets the second message.
Error HasValidNfsSecurityConfiguration(
    const configs::ClusterConfigProto_NASServerCredentials& credentials,
    const pellix::FeatureListProto& features) {
  if (!HasKerberosSecurityType(credentials)) return Error();
  if (IsNfs4Vault(credentials)) {
    if (features.kerberos_secured_nfs4_external_targets()) return Error();
    return Error(ErrorProto::kInvalid,
                 "Upgrade in progress. NFSv4 external NAS targets with Kerberos security not yet "
                 "enabled.");
  }
  return Error(ErrorProto::kInvalid,
               "Kerberos NFS security type supported only for NFS version numbers four and "
               "greater.");
}

bool IsAdapterThrottlerEnabled(const FeatureEnablerPtrConst& enabler) {
  // Tested before the enabler, so a null enabler is accepted while the flag is off.
  if (!FLAGS_vault_enable_adapter_throttler) return false;
  CHECK(enabler);
  return IsAdapterThrottlerEnabled(*ListOf(enabler));
}

bool IsS3WORMArchivalEnabled(const FeatureEnablerPtrConst& enabler) {
  // The temporary shared pointer lives until the end of the full expression, so the raw pointer
  // stays valid during the call. Storing it for later use would not be covered.
  return IsS3WORMArchivalEnabled(ListOf(enabler).get());
}

bool IsAzureWORMArchivalEnabled(const FeatureEnablerPtrConst& enabler) {
  return IsAzureWORMArchivalEnabled(ListOf(enabler).get());
}

bool IsAzureADSASTokenEnabled(const FeatureEnablerPtrConst& enabler) {
  // ListOf returns null for a null enabler and the next line dereferences its result, so the
  // process ends here instead.
  CHECK(enabler);
  return IsAzureADSASTokenEnabled(*ListOf(enabler));
}

bool IsVaultWORMCapable(const Vault& vault, const FeatureEnablerPtrConst& enabler) {
  // A null enabler passes a null list on, which leaves WORM support to the flags and the vault.
  return IsVaultWORMCapable(vault, ListOf(enabler).get());
}

bool IsWORMArchivalSupported(const Vault& vault, const FeatureEnablerPtrConst& enabler) {
  return IsWORMArchivalSupported(vault, ListOf(enabler).get());
}

Error HasValidNfsSecurityConfiguration(
    const configs::ClusterConfigProto_NASServerCredentials& credentials,
    const pellix::FeatureEnabler& feature_enabler) {
  // Holding the shared pointer keeps this list alive through the check, even if the enabler moves
  // on to a newer one.
  const auto features = feature_enabler.feature_list_proto();
  CHECK(features);
  return HasValidNfsSecurityConfiguration(credentials, *features);
}

}  // namespace tarvex::ostrel::vault::util
