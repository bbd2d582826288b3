// Masks secrets in texts bound for logs, traces and progress reports.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOG_MASK_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOG_MASK_H_

#include <string>
#include <vector>

namespace tarvex::pellix::cloud::azure {

// What a masked secret shows as.
extern const char kSecretMask[];

// 'text' with every occurrence of each non-empty secret, as written and as
// a JSON string would carry it, replaced by the mask.
std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets);

// A JSON document with the value of every member named 'key' (any letter
// case; for an object, its "value" member) replaced by the mask. Text that
// is not JSON comes back with only the secrets of MaskSecrets masked.
std::string MaskJsonMember(const std::string& json, const std::string& key,
                           const std::vector<std::string>& secrets);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_LOG_MASK_H_
