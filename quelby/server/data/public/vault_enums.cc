/*
 * Sorts external target types by the kind of credentials they need and vault type names by
 * provider group. The two credential functions report an unsuitable type through err and still
 * return an ordinary enumeration value, so a caller has to look at err before using the result.
 * The group table is built on first use and then shared unchanged.
 */
#include "quelby/server/data/public/vault_enums.h"

namespace quelby::server::data::public_ {

using Cloud = tarvex::configs::ClusterConfigProto_CloudCredentials_Type;
using MediaServer = tarvex::configs::ClusterConfigProto_MediaServerCredentials_Type;

// The grouping follows the credentials and not the provider: kOracle and kS3Compatible use the
// Amazon kind here, although VaultGroupMap puts them in groups of their own.
Cloud GetVaultCloudCredentialType(ExternalTargetType t, std::string* err) {
  // Clearing first lets a caller reuse one string over several calls, with empty meaning success.
  // The pointer must not be null.
  err->clear();
  switch (t) {
    case ExternalTargetType::kGoogle:
      return tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle;
    case ExternalTargetType::kS3Compatible:
    case ExternalTargetType::kS3Gov:
    case ExternalTargetType::kAmazon:
    case ExternalTargetType::kOracle:
    case ExternalTargetType::kAmazonC2S:
      return tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kAmazon;
    case ExternalTargetType::kAzureStandard:
    case ExternalTargetType::kAzureGovCloud:
    case ExternalTargetType::kAzureArchive:
    case ExternalTargetType::kAzure:
      return tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kMicrosoft;
    default:
      *err = "Unknown vault type " + std::to_string(static_cast<int32_t>(t));
      // Only err tells this result from a real Google target: type 0 returns kGoogle together with
      // "Unknown vault type 0".
      return tarvex::configs::ClusterConfigProto_CloudCredentials_Type_kGoogle;
  }
}

// The returned value is the same for any input; err alone says whether the type was a tape target.
MediaServer GetVaultMediaServerCredentialType(ExternalTargetType t, std::string* err) {
  err->clear();
  if (t != ExternalTargetType::kQStarTape)
    *err = "Unknown Media Server vault type " + std::to_string(static_cast<int32_t>(t));
  return tarvex::configs::ClusterConfigProto_MediaServerCredentials_Type_kQStar;
}

// Keys are matched exactly. The map is const, so look names up with find, or with at, which throws
// for an unknown name.
const std::map<std::string, std::string>& VaultGroupMap() {
  // "kAWSGovCloud" is not a vault-type name (9 is kS3Gov); kept as the
  // service has it.
  static const std::map<std::string, std::string> groups = {
      {"kGlacier", "kAws"},         {"kS3", "kAws"},           {"kAmazonS3StandardIA", "kAws"},
      {"kAWSGovCloud", "kAws"},     {"kAmazon", "kAws"},       {"kAmazonC2S", "kAws"},
      {"kAzureStandard", "kAzure"}, {"kAzureGovCloud", "kAzure"}, {"kAzureArchive", "kAzure"},
      {"kAzure", "kAzure"},         {"kNearline", "kGcp"},     {"kGoogleStandard", "kGcp"},
      {"kGoogleDRA", "kGcp"},       {"kColdline", "kGcp"},     {"kGoogle", "kGcp"},
      {"kOracle", "kOracle"},       {"kOracleTierStandard", "kOracle"}, {"kOracleTierArchive", "kOracle"},
      {"kS3Compatible", "kS3C"},    {"kQStarTape", "kQStar"},  {"kNAS", "kNas"},
  };
  return groups;
}

}  // namespace quelby::server::data::public_
