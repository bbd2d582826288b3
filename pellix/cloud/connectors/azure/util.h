// Naming, cloud and retry helpers of the Azure connector.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_UTIL_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_UTIL_H_

#include <cstdint>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"

DECLARE_int64(azure_pellix_connector_min_retry_interval_msecs);
DECLARE_int64(azure_pellix_connector_backoff_retry_interval_msecs);
DECLARE_int64(azure_pellix_connector_max_retry_interval_msecs);

namespace tarvex::pellix::cloud::azure {

// Identifies the deploying party in the "provider" tag of what it creates.
extern const char kTarvexAzureProviderGuid[];

std::string GetStorageServiceUrlSuffix(SubscriptionType type, const std::string& azure_stack_region,
                                       const std::string& azure_stack_hub_domain_name);
std::string GetResourceGroupName(int index, int count, const std::string& base_name);
std::string GetSSDStorageAccountName(int account_index, int group_index, const std::string& base_name,
                                     const std::string& suffix);
std::string GetClonedVMNicName(const std::string& vm_name);
// First non-empty dot-separated label, white space trimmed.
std::string GetDomainFromFQDN(const std::string& fqdn);

bool ValidStorageAccountName(const std::string& name, int max_length);
bool IsValidManagedDiskSKU(const std::string& sku);
bool IsValidStorageAccountType(const std::string& kind);
int GetVaultTypeFromSubscriptionType(SubscriptionType type);
bool IsAzureStackEntity(SubscriptionType type);
bool IsAzureStackADFSEntity(SubscriptionType type);

// Operation-level retry delay for an attempt: 2000 * 2^n ms capped at the
// maximum, then raised to the minimum.
int64_t GetRetryDelayMsecs(int attempt);
bool IsRetryableCurlError(int type);

// A name placed into a URL path: refused with kInvalidRequest when empty or
// holding "/", "?", "#", "%" or "..". 'what' names it in the error detail.
base::Error CheckPathName(const std::string& name, const std::string& what);

// "https://<host>/" of the Resource Manager for a subscription type.
std::string ManagementEndpoint(SubscriptionType type, const std::string& azure_stack_region,
                               const std::string& azure_stack_hub_domain_name);
// Host of the token authority: ADFS of the hub for kAzureStackADFS (region and
// domain URL-escaped), else the public or government Active Directory.
std::string LoginHost(SubscriptionType type, const std::string& azure_stack_region,
                      const std::string& azure_stack_hub_domain_name);
// Whether 'url' has the scheme, host and port of 'endpoint'.
bool SameOrigin(const std::string& url, const std::string& endpoint);

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_UTIL_H_
