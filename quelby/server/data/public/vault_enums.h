// What kind of credentials a vault (external target) type needs, and the
// provider groups of the vault types.
#pragma once

#include <map>
#include <string>

#include "configs/cluster_config.pb.h"
#include "quelby/server/data/public/vault_enums.rec.h"

namespace quelby::server::data::public_ {

// Google, Amazon-style or Microsoft credentials of a cloud target; kGoogle
// with "Unknown vault type %d" for any other type.
tarvex::configs::ClusterConfigProto_CloudCredentials_Type GetVaultCloudCredentialType(ExternalTargetType t,
                                                                                      std::string* err);
// The QStar credentials of a tape target; "Unknown Media Server vault type %d"
// for any other type.
tarvex::configs::ClusterConfigProto_MediaServerCredentials_Type GetVaultMediaServerCredentialType(
    ExternalTargetType t, std::string* err);

// Vault-type name to provider group ("kGlacier" -> "kAws").
const std::map<std::string, std::string>& VaultGroupMap();

}  // namespace quelby::server::data::public_
