#include "quelby/server/assemblers/old_vault.h"

namespace quelby::server::assemblers {

namespace pub = data::public_;

namespace {

template <class Creds>
Creds& Made(record::Ptr<Creds>* creds) {
  if (!*creds) creds->emplace();
  return **creds;
}

}  // namespace

void SetOldVault(pub::Vault* vault, const pub::VaultType& old) {
  if (!vault->Config) return;
  pub::VaultConfig& config = *vault->Config;
  using V = pub::VaultType;
  using T = pub::ExternalTargetType;
  auto google = [&](pub::GoogleTierType tier) {
    Made(&config.Google).TierType = tier;
    vault->ExternalTargetType = T::kGoogle;
  };
  auto amazon = [&](pub::AmazonTierType tier, T target) {
    Made(&config.Amazon).TierType = tier;
    vault->ExternalTargetType = target;
  };
  auto azure = [&](pub::AzureTierType tier, T target) {
    Made(&config.Azure).TierType = tier;
    vault->ExternalTargetType = target;
  };
  auto oracle = [&](pub::OracleTierType tier) {
    Made(&config.Oracle).TierType = tier;
    vault->ExternalTargetType = T::kOracle;
  };
  switch (old) {
    case V::kNearline: google(pub::GoogleTierType::kGoogleNearline); break;
    case V::kGoogleStandard: google(pub::GoogleTierType::kGoogleMultiRegional); break;
    case V::kGoogleDRA:
    case V::kColdline: google(pub::GoogleTierType::kGoogleColdline); break;
    case V::kGlacier: amazon(pub::AmazonTierType::kAmazonGlacier, T::kAmazon); break;
    case V::kS3: amazon(pub::AmazonTierType::kAmazonS3Standard, T::kAmazon); break;
    case V::kAmazonS3StandardIA: amazon(pub::AmazonTierType::kAmazonS3StandardIA, T::kAmazon); break;
    case V::kS3Gov: amazon(pub::AmazonTierType::kAmazonS3Standard, T::kS3Gov); break;
    case V::kAzureStandard: azure(pub::AzureTierType::kAzureTierHot, T::kAzure); break;
    case V::kAzureGovCloud: azure(pub::AzureTierType::kAzureTierHot, T::kAzureGovCloud); break;
    case V::kAzureArchive: azure(pub::AzureTierType::kAzureTierArchive, T::kAzure); break;
    case V::kOracleTierStandard: oracle(pub::OracleTierType::kOracleTierStandard); break;
    case V::kOracleTierArchive: oracle(pub::OracleTierType::kOracleTierArchive); break;
    case V::kS3Compatible: vault->ExternalTargetType = T::kS3Compatible; break;
    case V::kQStarTape: vault->ExternalTargetType = T::kQStarTape; break;
    case V::kNAS: vault->ExternalTargetType = T::kNAS; break;
    default: break;
  }
}

}  // namespace quelby::server::assemblers
