// Active Directory helpers of the management service: the SIDs of the
// groups a user belongs to, directly or through nested groups, in the
// user's domain and in the domains the cluster's domain trusts; whether a
// domain answers on the LDAP ports; a per-process cache of the reachable
// trusted domains; base DNs and LDAP filter escaping. Directory searches go
// through an installable search function: no LDAP client lives here.
#ifndef QUELBY_SERVER_UTILS_AD_UTILS_H_
#define QUELBY_SERVER_UTILS_AD_UTILS_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "quelby/server/utils/ldap_filter.h"
#include "util/errors/error.h"
#include "util/goflag/flag_table.h"

namespace quelby::server::utils {

using util::errors::Error;

// One directory entry: attribute name -> its values.
using AdEntry = std::map<std::string, std::vector<std::string>>;

// (domain, tenant id, filter, attributes, include computers) -> entries.
using SearchAdFunc = std::function<std::pair<std::vector<AdEntry>, Error>(
    const std::string& domain, const std::string& tenantId, const std::string& filter,
    const std::vector<std::string>& attributes, bool includeComputers)>;
// user SID -> group SIDs.
using GetAdUserGroupSidsFunc = std::function<std::pair<std::vector<std::string>, Error>(const std::string& sid)>;

// The installed operations; empty until something installs them.
SearchAdFunc& SearchActiveDirectoryUsingOstrel();
GetAdUserGroupSidsFunc& GetAdUserGroupSidsUsingOstrel();

struct DomainReachabilityResult {
  std::string Domain;
  bool Reachable = false;
  std::string ResolvedAddress;  // host:port of the peer that accepted
  std::string ErrorMsg;         // of the last attempt when unreachable
};

struct AdTrustedDomains {
  std::vector<std::shared_ptr<DomainReachabilityResult>> Results;
  int64_t LastUpdatedTimeMsecs = 0;
};

struct TrustedDomainCache {
  std::map<std::string, std::shared_ptr<AdTrustedDomains>> AdToTrustedDomainsMap;
  std::mutex Mutex;
};

// The process's cache; made by InitTrustedDomainCache.
TrustedDomainCache& trustedDomainCache();
void InitTrustedDomainCache();

// The settings, registered once.
struct AdFlags {
  int64_t* MaxAdSearchSizeLimit;
  int64_t* MaxAdSearchTimeLimit;
  int64_t* MaxAdGroupTreeDepth;
  uint64_t* LdapPort;
  uint64_t* LdapTlsPort;
  std::string* LdapServerIpAddress;
  bool* EnableTrustedDomain;
  bool* UseOstrelApi;
  uint64_t* ConnectionWaitTimeoutMsecs;
  int64_t* TrustedDomainCacheLifeTimeSeconds;
  std::string* SearchUserCertificate;
  bool* UseWbinfo;
};
const AdFlags& RegisterAdFlags();
// The settings' table, as registered.
std::span<const goflag::FlagDef> AdFlagTable();
// Registers the settings, then makes the cache; once.
void InitAdUtils();

// The time of the cache entries, in milliseconds since the epoch (tests
// put a fake clock in; an empty function means the real clock).
std::function<int64_t()>& AdClockForTest();

std::shared_ptr<DomainReachabilityResult> TestDomainReachability(const std::string& domain);

std::pair<std::vector<AdEntry>, Error> SearchActiveDirectory(const std::string& domain, const std::string& tenantId,
                                                             const std::string& machine, const std::string& search,
                                                             const std::vector<std::string>& attributes,
                                                             bool includeComputers);
std::pair<std::vector<std::string>, Error> GetGroupSidsForUser(const std::string& sid);

// (SIDs of the entries found, DNs of their parent groups, error).
std::tuple<std::vector<std::string>, std::vector<std::string>, Error> searchGroupSidsAndParentGroups(
    const std::string& domain, const std::string& machine, const std::string& filter);
// SIDs of the groups above the entries that the filter matches, level by
// level up to quelby_max_ad_group_tree_depth.
std::pair<std::vector<std::string>, Error> getGroupSids(const std::string& domain, const std::string& machine,
                                                        const std::string& filter);
// The reachable domains that adDomain trusts, through the cache.
std::vector<std::string> GetTrustedDomains(const std::string& adDomain, const std::string& machine);
// The user's group SIDs in domains other than userDomain; userDn optional.
std::pair<std::vector<std::string>, Error> GetTrustedGroupSids(const std::string& userDomain,
                                                               const std::string& adDomain,
                                                               const std::string& machine, const std::string& userSid,
                                                               const std::string* userDn);
// Every group SID of the session's user, the domain users group last.
std::pair<std::vector<std::string>, Error> GetAdSessionUserGroupSids(const std::string& domain,
                                                                     const std::string& adDomain,
                                                                     const std::string& machine,
                                                                     const std::string& sid);

}  // namespace quelby::server::utils

#endif  // QUELBY_SERVER_UTILS_AD_UTILS_H_
