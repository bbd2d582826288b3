#include "quelby/server/utils/ad_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <exception>
#include <set>
#include <thread>

#include "glog/glog.h"
#include "quelby/server/utils/time_utils.h"
#include "util/goflag/flag_table.h"
#include "util/goflag/goflag.h"
#include "util/utils/http_util.h"
#include "util/utils/panic.h"
#include "util/utils/version_util.h"

namespace quelby::server::utils {
namespace {

// The default text form of a list of texts: "[a b c]".
std::string ListText(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) out += (i ? " " : "") + v[i];
  return out + "]";
}

std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

int64_t NowMillis() {
  auto& f = AdClockForTest();
  return f ? f() : util::utils::CurrentTimeInMillis();
}

std::string TimeText(int64_t ms) { return ConvertTimeStampToHumanReadableTimeFormat(&ms).first; }

// The peer address of a connected socket as host:port.
std::string PeerAddress(int fd) {
  sockaddr_storage ss{};
  socklen_t len = sizeof ss;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len) != 0) return "";
  char host[INET6_ADDRSTRLEN] = {};
  if (ss.ss_family == AF_INET6) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&ss);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  auto* a = reinterpret_cast<sockaddr_in*>(&ss);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

// Opens a TCP connection to domain:port within the connection wait time-out.
bool Connect(const std::string& domain, uint64_t port, DomainReachabilityResult* r) {
  auto dial = util::utils::TimeoutDialer(std::chrono::milliseconds(*RegisterAdFlags().ConnectionWaitTimeoutMsecs));
  auto [fd, err] = dial("tcp", domain + ":" + std::to_string(port));
  if (err) {
    r->ErrorMsg = err.Message();
    return false;
  }
  r->Reachable = true;
  r->ResolvedAddress = PeerAddress(fd);
  r->ErrorMsg.clear();
  ::close(fd);
  return true;
}

}  // namespace

SearchAdFunc& SearchActiveDirectoryUsingOstrel() {
  static SearchAdFunc* f = new SearchAdFunc();
  return *f;
}

GetAdUserGroupSidsFunc& GetAdUserGroupSidsUsingOstrel() {
  static GetAdUserGroupSidsFunc* f = new GetAdUserGroupSidsFunc();
  return *f;
}

std::function<int64_t()>& AdClockForTest() {
  static std::function<int64_t()>* f = new std::function<int64_t()>();
  return *f;
}

namespace {
using goflag::FlagDef;
using goflag::FlagType;
constexpr FlagDef kAdFlags[] = {
    {"quelby_max_ad_search_size_limit", FlagType::kInt64, "1000", "Maximum entries limit in active directory search"},
    {"quelby_max_ad_search_time_limit", FlagType::kInt64, "60", "Maximum time limit for an active directory search"},
    {"quelby_max_ad_group_tree_depth", FlagType::kInt64, "10",
     "Maximum limit on the active directory group tree depth for searching"},
    {"quelby_ldap_port", FlagType::kUint64, "389", "Non-standard LDAP port to connect to Active Directory server"},
    {"quelby_ldap_tls_port", FlagType::kUint64, "636",
     "Non-standard LDAP TLS port to connect to Active Directory server"},
    {"quelby_ldap_server_ip_address", FlagType::kString, "NotGiven", "IP Address of the Active Directory server"},
    {"quelby_enable_trusted_domain", FlagType::kBool, "true", "Enable trusted domain support"},
    {"quelby_use_ostrel_api", FlagType::kBool, "true", "Use Ostrel APIs for AD and LDAP related operations"},
    {"quelby_connection_wait_timeout_msecs", FlagType::kUint64, "1000",
     "Connection Wait Timeout in milliseconds. Default is 1 second."},
    {"quelby_trusted_domain_cache_life_time_seconds", FlagType::kInt64, "3600",
     "Trusted domain cache life time in seconds. Default is 60 minutes."},
    {"quelby_search_user_certificate", FlagType::kString, "(&(objectClass=Person)(userCertificate=*))",
     "Search for User Object from AD for certificate mapped user."},
    {"quelby_use_wbinfo", FlagType::kBool, "false", "Use wbinfo to resolve AD Domain Controller IP address."},
};
}  // namespace

std::span<const goflag::FlagDef> AdFlagTable() { return kAdFlags; }

const AdFlags& RegisterAdFlags() {
  static const AdFlags flags = [] {
    goflag::RegisterFlagTable(kAdFlags);
    using goflag::MustVar;
    AdFlags f;
    f.MaxAdSearchSizeLimit = &MustVar<int64_t>("quelby_max_ad_search_size_limit");
    f.MaxAdSearchTimeLimit = &MustVar<int64_t>("quelby_max_ad_search_time_limit");
    f.MaxAdGroupTreeDepth = &MustVar<int64_t>("quelby_max_ad_group_tree_depth");
    f.LdapPort = &MustVar<uint64_t>("quelby_ldap_port");
    f.LdapTlsPort = &MustVar<uint64_t>("quelby_ldap_tls_port");
    f.LdapServerIpAddress = &MustVar<std::string>("quelby_ldap_server_ip_address");
    f.EnableTrustedDomain = &MustVar<bool>("quelby_enable_trusted_domain");
    f.UseOstrelApi = &MustVar<bool>("quelby_use_ostrel_api");
    f.ConnectionWaitTimeoutMsecs = &MustVar<uint64_t>("quelby_connection_wait_timeout_msecs");
    f.TrustedDomainCacheLifeTimeSeconds = &MustVar<int64_t>("quelby_trusted_domain_cache_life_time_seconds");
    f.SearchUserCertificate = &MustVar<std::string>("quelby_search_user_certificate");
    f.UseWbinfo = &MustVar<bool>("quelby_use_wbinfo");
    return f;
  }();
  return flags;
}

TrustedDomainCache& trustedDomainCache() {
  static TrustedDomainCache* c = new TrustedDomainCache();
  return *c;
}

void InitTrustedDomainCache() {
  TrustedDomainCache& c = trustedDomainCache();
  std::lock_guard<std::mutex> l(c.Mutex);
  c.AdToTrustedDomainsMap.clear();
}

void InitAdUtils() {
  static const bool done = [] {
    RegisterAdFlags();
    InitTrustedDomainCache();
    return true;
  }();
  (void)done;
}

std::shared_ptr<DomainReachabilityResult> TestDomainReachability(const std::string& domain) {
  auto r = std::make_shared<DomainReachabilityResult>();
  r->Domain = domain;
  if (Connect(domain, *RegisterAdFlags().LdapTlsPort, r.get())) return r;
  Connect(domain, *RegisterAdFlags().LdapPort, r.get());
  return r;
}

std::pair<std::vector<AdEntry>, Error> SearchActiveDirectory(const std::string& domain, const std::string& tenantId,
                                                             const std::string&, const std::string& search,
                                                             const std::vector<std::string>& attributes,
                                                             bool includeComputers) {
  const SearchAdFunc& f = SearchActiveDirectoryUsingOstrel();
  if (!f) return {{}, Error::New("no active directory search function is installed")};
  return f(domain, tenantId, search, attributes, includeComputers);
}

std::pair<std::vector<std::string>, Error> GetGroupSidsForUser(const std::string& sid) {
  const GetAdUserGroupSidsFunc& f = GetAdUserGroupSidsUsingOstrel();
  if (!f) return {{}, Error::New("no active directory user group function is installed")};
  return f(sid);
}

std::tuple<std::vector<std::string>, std::vector<std::string>, Error> searchGroupSidsAndParentGroups(
    const std::string& domain, const std::string& machine, const std::string& filter) {
  glog::V(2).Info("searchGroupSidsAndParentGroups " + machine + " Filter " + filter);
  auto [entries, err] = SearchActiveDirectory(domain, "", machine, filter, {"memberOf", "objectSid"}, false);
  if (err) {
    glog::Infof("Could not get trusted group for %s: %s", filter, err.Message());
    return {{}, {}, err};
  }
  glog::V(2).Info("Number of entries in search result " + std::to_string(entries.size()));
  std::vector<std::string> sids, parents;
  for (const auto& e : entries) {
    if (auto it = e.find("objectSid"); it != e.end()) {
      sids.insert(sids.end(), it->second.begin(), it->second.end());
      glog::V(2).Info("Adding objectSid " + ListText(it->second));
    }
    if (auto it = e.find("memberOf"); it != e.end()) {
      parents.insert(parents.end(), it->second.begin(), it->second.end());
      glog::V(2).Info("Parent Group DN found  " + ListText(parents));
    }
  }
  return {sids, parents, Error()};
}

std::pair<std::vector<std::string>, Error> getGroupSids(const std::string& domain, const std::string& machine,
                                                        const std::string& filter) {
  std::vector<std::string> result;
  std::set<std::string> visited;
  auto [first, parents, err] = searchGroupSidsAndParentGroups(domain, machine, filter);
  if (err) {
    glog::V(2).Info("searchGroupSidsAndParentGroups error for filter " + filter + " " + err.Message());
    return {{}, err};
  }
  const int64_t depth = *RegisterAdFlags().MaxAdGroupTreeDepth;
  for (int64_t level = 1; level <= depth; ++level) {
    std::vector<std::string> groups;
    for (const auto& dn : parents) {
      if (!visited.count(dn)) groups.push_back(dn);
      visited.insert(dn);
    }
    if (groups.empty()) {
      glog::V(2).Info("No more new group in Tree Level " + std::to_string(level) + " . Returning");
      return {result, Error()};
    }
    glog::V(2).Infof("Tree Level %d: Total groups: %d", level, static_cast<int64_t>(groups.size()));
    std::string levelFilter = "(&(objectClass=group)(|";
    for (const auto& dn : groups) {
      glog::V(2).Info("Adding filter for DN = " + dn);
      levelFilter += "(distinguishedName=" + EscapeSpecialLdapSearchCharacters(dn) + ")";
    }
    levelFilter += "))";
    auto [sids, next, serr] = searchGroupSidsAndParentGroups(domain, machine, levelFilter);
    if (serr) {
      glog::V(2).Info("Search error for filter " + levelFilter + " " + serr.Message());
      return {result, serr};
    }
    result.insert(result.end(), sids.begin(), sids.end());
    parents = std::move(next);
    glog::V(2).Infof("Group SIDs so far %s Parent Groups to search %s", ListText(result), ListText(parents));
  }
  glog::V(2).Info("Group tree depth search limit exceeded. Aborting");
  return {result, Error()};
}

std::vector<std::string> GetTrustedDomains(const std::string& adDomain, const std::string& machine) {
  if (!*RegisterAdFlags().EnableTrustedDomain) return {};
  TrustedDomainCache& cache = trustedDomainCache();
  std::lock_guard<std::mutex> lock(cache.Mutex);
  std::shared_ptr<AdTrustedDomains> entry;
  if (auto it = cache.AdToTrustedDomainsMap.find(adDomain); it != cache.AdToTrustedDomainsMap.end()) {
    int64_t elapsedSecs = (NowMillis() - it->second->LastUpdatedTimeMsecs) / 1000;
    if (*RegisterAdFlags().TrustedDomainCacheLifeTimeSeconds < elapsedSecs) {
      glog::Infof("Trusted domains cache for %s expired. It was created at %s.", adDomain,
                  TimeText(it->second->LastUpdatedTimeMsecs));
    } else {
      glog::Infof("Trusted domains for %s is taken from cache created at %s.", adDomain,
                  TimeText(it->second->LastUpdatedTimeMsecs));
      entry = it->second;
    }
  }
  if (!entry) {
    auto [entries, err] = SearchActiveDirectory(adDomain, "", machine, "(objectClass=trustedDomain)", {"cn"}, false);
    if (err) {
      glog::Infof("Could not get trusted domains for %s: %s", adDomain, err.Message());
      return {};
    }
    std::vector<std::string> configured;
    for (const auto& e : entries) {
      if (auto it = e.find("cn"); it != e.end()) configured.insert(configured.end(), it->second.begin(), it->second.end());
    }
    std::vector<std::shared_ptr<DomainReachabilityResult>> results(configured.size());
    std::vector<std::thread> tasks;
    tasks.reserve(configured.size());
    for (size_t i = 0; i < configured.size(); ++i) {
      tasks.emplace_back([&results, &configured, i] {
        try {
          results[i] = TestDomainReachability(configured[i]);
        } catch (const std::exception& e) {
          util::utils::Panic(e.what());
        } catch (...) {
          util::utils::Panic("unknown failure in a domain reachability task");
        }
      });
    }
    for (auto& t : tasks) t.join();
    entry = std::make_shared<AdTrustedDomains>();
    entry->Results = std::move(results);
    entry->LastUpdatedTimeMsecs = NowMillis();
    cache.AdToTrustedDomainsMap[adDomain] = entry;
    glog::Infof("Trusted domain cache for %s is initialized at %s.", adDomain, TimeText(entry->LastUpdatedTimeMsecs));
  }
  std::vector<std::string> reachable;
  for (const auto& r : entry->Results) {
    if (r && r->Reachable) reachable.push_back(r->Domain);
  }
  return reachable;
}

std::pair<std::vector<std::string>, Error> GetTrustedGroupSids(const std::string& userDomain,
                                                               const std::string& adDomain,
                                                               const std::string& machine, const std::string& userSid,
                                                               const std::string* userDn) {
  std::vector<std::string> domains = GetTrustedDomains(adDomain, machine);
  domains.push_back(adDomain);
  std::vector<std::string> result;
  const std::string userUpper = Upper(userDomain);
  for (const auto& d : domains) {
    if (Upper(d) == userUpper) continue;
    std::string filter = "(member=CN=" + EscapeSpecialLdapSearchCharacters(userSid) +
                         ",CN=ForeignSecurityPrincipals," + getAdBaseDN(d) + ")";
    if (auto [sids, err] = getGroupSids(d, machine, filter); !err) result.insert(result.end(), sids.begin(), sids.end());
    if (userDn) {
      std::vector<std::string> before = result;
      auto [sids, parents, err] =
          searchGroupSidsAndParentGroups(d, machine, "(member=" + EscapeSpecialLdapSearchCharacters(*userDn) + ")");
      if (err) continue;
      for (const auto& s : sids) {
        if (std::find(before.begin(), before.end(), s) == before.end()) result.push_back(s);
      }
    }
  }
  return {result, Error()};
}

std::pair<std::vector<std::string>, Error> GetAdSessionUserGroupSids(const std::string& domain,
                                                                     const std::string& adDomain,
                                                                     const std::string& machine,
                                                                     const std::string& sid) {
  if (*RegisterAdFlags().UseOstrelApi) {
    auto [sids, err] = GetGroupSidsForUser(sid);
    if (err) return {{}, err};
    return {sids, Error()};
  }
  auto [sids, err] = getGroupSids(domain, machine, "(objectSid=" + EscapeSpecialLdapSearchCharacters(sid) + ")");
  if (err) return {{}, err};
  auto [trusted, terr] = GetTrustedGroupSids(domain, adDomain, machine, sid, nullptr);
  sids.insert(sids.end(), trusted.begin(), trusted.end());
  std::string domainUsers;
  if (auto dash = sid.rfind('-'); dash != std::string::npos) domainUsers = sid.substr(0, dash + 1);
  sids.push_back(domainUsers + "513");
  return {sids, Error()};
}

namespace {
const bool kRegistered = (InitAdUtils(), true);
}  // namespace

}  // namespace quelby::server::utils
