/*
 * Holds the small rules shared by Azure connector code: which hosts and suffixes belong to each
 * kind of cloud, how resource names are formed and checked, how long to wait between retries, and
 * whether two URLs share an origin. The functions keep no state of their own; besides their
 * arguments they read command-line flags at the time of the call. Host rules for Azure Stack are
 * templates filled in by ApplyStackRule, and URL comparison rests on Origin.
 */
#include "pellix/cloud/connectors/azure/util.h"

#include <algorithm>
#include <cctype>

#include <gflags/gflags.h>

#include "pellix/cloud/connectors/azure/flags.h"
#include "util/misc/oauth2_utils.h"

// A floor that GetRetryDelayMsecs applies last, so it wins even over a smaller maximum.
DEFINE_int64(azure_pellix_connector_min_retry_interval_msecs, 5000,
             "The time after which retry is performed when waiting for Azure connector operations.");
// The value the doubling in GetRetryDelayMsecs starts from.
DEFINE_int64(azure_pellix_connector_backoff_retry_interval_msecs, 2000,
             "Minimum retry interval for Azure connector operations.");
DEFINE_int64(azure_pellix_connector_max_retry_interval_msecs, 30000,
             "Maximum retry interval for Azure connector operations.");

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

// Fills the placeholders of a host rule: "login.{region}.{domain}" with "east" and "example.com"
// becomes "login.east.example.com". A rule without placeholders comes back unchanged.
std::string ApplyStackRule(std::string rule, const std::string& region, const std::string& domain) {
  for (const auto& [key, value] : {std::pair<std::string, const std::string&>{"{region}", region},
                                   std::pair<std::string, const std::string&>{"{domain}", domain}}) {
    // The search resumes behind the inserted value; a value that contains its own placeholder
    // would otherwise be replaced forever.
    for (size_t at = rule.find(key); at != std::string::npos; at = rule.find(key, at + value.size())) {
      rule.replace(at, key.size(), value);
    }
  }
  return rule;
}

std::string Lower(std::string s) {
  // Taken as unsigned char because std::tolower is undefined for negative values, which a plain
  // char can hold.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// Scheme, host and port of a URL; false when it has no "scheme://" or holds
// user information.
bool Origin(const std::string& url, std::string* scheme, std::string* host, std::string* port) {
  const size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  *scheme = Lower(url.substr(0, sep));
  const size_t start = sep + 3;
  const size_t end = url.find_first_of("/?#", start);
  const std::string authority = url.substr(start, end == std::string::npos ? end : end - start);
  if (authority.empty() || authority.find('@') != std::string::npos) return false;
  const size_t colon = authority.rfind(':');
  // A colon followed later by "]" lies inside an IPv6 literal and does not start a port: "[::1]"
  // is all host, while "[::1]:8443" splits at its last colon.
  if (colon != std::string::npos && authority.find(']', colon) == std::string::npos) {
    *host = Lower(authority.substr(0, colon));
    *port = authority.substr(colon + 1);
  } else {
    *host = Lower(authority);
    port->clear();
  }
  if (port->empty()) *port = *scheme == "https" ? "443" : *scheme == "http" ? "80" : "";
  return !host->empty();
}

}  // namespace

const char kTarvexAzureProviderGuid[] = "5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f";

std::string GetStorageServiceUrlSuffix(SubscriptionType type, const std::string& azure_stack_region,
                                       const std::string& azure_stack_hub_domain_name) {
  switch (type) {
    case kAzureCommercial:
      return FLAGS_pellix_azure_public_storage_suffix;
    case kAzureGovCloud:
      return FLAGS_pellix_azure_gov_storage_suffix;
    // Both Azure Stack types land here and build the suffix from region and domain, which the
    // other two clouds ignore.
    default:
      return azure_stack_region + "." + azure_stack_hub_domain_name;
  }
}

// The index is added only when there are several groups: base "rg" stays "rg" for a count of 1,
// but index 0 of 2 gives "rg0".
std::string GetResourceGroupName(int index, int count, const std::string& base_name) {
  return count < 2 ? base_name : base_name + std::to_string(index);
}

std::string GetSSDStorageAccountName(int account_index, int group_index, const std::string& base_name,
                                     const std::string& suffix) {
  // The group index comes before the account index, the reverse of the parameter order.
  return base_name + suffix + "ssd" + std::to_string(group_index) + std::to_string(account_index);
}

std::string GetClonedVMNicName(const std::string& vm_name) { return vm_name + "VMNic"; }

// Returns the first label that is not blank, trimmed of whitespace: "host.example.com" gives
// "host" and " .corp.local" gives "corp". Empty if there is none.
std::string GetDomainFromFQDN(const std::string& fqdn) {
  size_t start = 0;
  while (start <= fqdn.size()) {
    size_t end = fqdn.find('.', start);
    if (end == std::string::npos) end = fqdn.size();
    std::string part = fqdn.substr(start, end - start);
    const auto space = [](unsigned char c) { return std::isspace(c); };
    part.erase(part.begin(), std::find_if_not(part.begin(), part.end(), space));
    part.erase(std::find_if_not(part.rbegin(), part.rend(), space).base(), part.end());
    if (!part.empty()) return part;
    // After the last label, end equals the size, so start moves past it and the loop stops.
    start = end + 1;
  }
  return std::string();
}

bool ValidStorageAccountName(const std::string& name, int max_length) {
  // The cast keeps the comparison signed; a negative max_length then rejects every name instead of
  // turning into a huge limit.
  if (static_cast<int64_t>(name.size()) > max_length) return false;
  return std::all_of(name.begin(), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

bool IsValidManagedDiskSKU(const std::string& sku) {
  return sku == "Premium_LRS" || sku == "StandardSSD_LRS" || sku == "Standard_LRS";
}

bool IsValidStorageAccountType(const std::string& kind) {
  return kind == "Storage" || kind == "StorageV2" || kind == "BlobStorage" ||
         kind == "BlockBlobStorage";
}

int GetVaultTypeFromSubscriptionType(SubscriptionType type) {
  switch (type) {
    case kAzureCommercial:
      return 3;
    case kAzureGovCloud:
      return 12;
    case kAzureStackCommercial:
      return 21;
    default:
      return 22;
  }
}

bool IsAzureStackEntity(SubscriptionType type) {
  return type == kAzureStackCommercial || type == kAzureStackADFS;
}

bool IsAzureStackADFSEntity(SubscriptionType type) { return type == kAzureStackADFS; }

// Doubles the backoff for each attempt, then applies the cap and the floor. With the default
// flags, attempts 0 to 4 compute 2000, 4000, 8000, 16000 and 32000 and return 5000, 5000, 8000,
// 16000 and 30000.
int64_t GetRetryDelayMsecs(int attempt) {
  const int64_t cap = FLAGS_azure_pellix_connector_max_retry_interval_msecs;
  int64_t delay = FLAGS_azure_pellix_connector_backoff_retry_interval_msecs;
  // Stopping at the cap also keeps a large attempt number from overflowing the delay.
  for (int i = 0; i < attempt && delay < cap; ++i) delay *= 2;
  delay = std::min(delay, cap);
  return std::max(delay, FLAGS_azure_pellix_connector_min_retry_interval_msecs);
}

bool IsRetryableCurlError(int type) {
  return type == ErrorProto::kRetry || type == ErrorProto::kTimeout ||
         type == ErrorProto::kTransportError;
}

base::Error CheckPathName(const std::string& name, const std::string& what) {
  if (name.empty()) return base::Error(ErrorProto::kInvalidRequest, "Empty " + what + " name");
  // These characters could end the path segment, start a query or fragment, or introduce an
  // escape. Two dots are refused anywhere, so "a..b" fails too.
  if (name.find_first_of("/?#%") != std::string::npos || name.find("..") != std::string::npos) {
    return base::Error(ErrorProto::kInvalidRequest, "Invalid " + what + " name: " + name);
  }
  return base::Error();
}

// The result ends in a slash, so a path is appended without a leading one.
std::string ManagementEndpoint(SubscriptionType type, const std::string& azure_stack_region,
                               const std::string& azure_stack_hub_domain_name) {
  switch (type) {
    case kAzureCommercial:
      return "https://" + FLAGS_pellix_azure_public_resource_manager_host + "/";
    case kAzureGovCloud:
      return "https://" + FLAGS_pellix_azure_gov_resource_manager_host + "/";
    default:
      return "https://" +
             ApplyStackRule(FLAGS_pellix_azure_stack_resource_manager_host_rule, azure_stack_region,
                            azure_stack_hub_domain_name) +
             "/";
  }
}

std::string LoginHost(SubscriptionType type, const std::string& azure_stack_region,
                      const std::string& azure_stack_hub_domain_name) {
  using googleapis::client::EscapeForUrl;
  // Only the ADFS variant of Azure Stack logs in at a host of its own; kAzureStackCommercial falls
  // through to the public login host.
  if (type == kAzureStackADFS) {
    return ApplyStackRule(FLAGS_pellix_azure_stack_adfs_host_rule, EscapeForUrl(azure_stack_region),
                          EscapeForUrl(azure_stack_hub_domain_name));
  }
  return type == kAzureGovCloud ? FLAGS_pellix_azure_gov_login_host
                                : FLAGS_pellix_azure_public_login_host;
}

bool SameOrigin(const std::string& url, const std::string& endpoint) {
  std::string s1, h1, p1, s2, h2, p2;
  return Origin(url, &s1, &h1, &p1) && Origin(endpoint, &s2, &h2, &p2) && s1 == s2 && h1 == h2 &&
         p1 == p2;
}

}  // namespace tarvex::pellix::cloud::azure
