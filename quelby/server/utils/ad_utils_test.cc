/*
 * Checks the Active Directory helpers against an in-memory directory, with no LDAP server
 * involved. The fixture installs FakeDirectory as the process's search function and a settable
 * clock, so a helper's search lands in dir_, which answers it and records it; the tests then
 * compare both the SIDs returned and the searches made. Reachability is tested with real loopback
 * sockets whose ports are written into the LDAP port settings. Settings, installed functions and
 * the trusted domain cache are shared by the whole process, so SetUp must run before a helper is
 * called and TearDown must undo what would reach the next test.
 */
#include "quelby/server/utils/ad_utils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <set>

#include "gtest/gtest.h"
#include "util/goflag/goflag.h"

namespace quelby::server::utils {
namespace {

// Registers the settings first, because a name can be set only once the flag table knows it;
// repeated calls are harmless as registration happens once. A failed assertion here leaves this
// helper, not the calling test, which goes on with the old value.
void SetFlag(const std::string& name, const std::string& value) {
  RegisterAdFlags();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set(name, value, &err)) << err;
}

// A loopback listener (connections complete in its backlog) or, with
// listen false, a port on which nothing listens (held bound, so that
// connections are refused and no other socket takes it).
class Listener {
 public:
  explicit Listener(bool listen = true) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed address leaves the port at 0, which asks the kernel for a free one, so tests
    // running side by side don't compete for a fixed number.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Reads back the port that the kernel chose at bind; it arrives in network byte order and is
    // kept in host order for the port settings.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (listen) ::listen(fd_, 64);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// RFC 4515 escapes back to their characters.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // An escape is a backslash with two characters after it: in "a\2ab" the backslash at 1 takes
    // "2a" and gives "a*b". A backslash nearer the end than that is copied as it stands.
    if (s[i] == '\\' && i + 2 < s.size() + 0) {
      out.push_back(static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16)));
      // Steps over the two hex digits; the loop's own increment steps over the backslash.
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// A directory per domain that answers the filters these helpers send, and
// records every search.
struct FakeDirectory {
  // memberOf feeds the upward walk and members feeds the (member=...) filter. The two lists are
  // not derived from each other, so a test must fill in each one that its searches rely on.
  struct Object {
    std::string sid;
    std::vector<std::string> memberOf;
    std::vector<std::string> members;  // DNs or foreign principal DNs
  };
  std::map<std::string, std::map<std::string, Object>> domains;  // domain -> DN -> object
  std::map<std::string, std::vector<std::string>> trusts;        // domain -> trusted domain names
  std::vector<std::pair<std::string, std::string>> searches;     // (domain, filter)
  std::set<std::string> failing;  // filters that fail (a prefix matches)
  int trustSearchFailures = 0;

  std::pair<std::vector<AdEntry>, Error> Search(const std::string& domain, const std::string& tenant,
                                                const std::string& filter, const std::vector<std::string>& attrs,
                                                bool computers) {
    // Recorded before the failure checks, so a search that fails still counts in searches and in
    // Count.
    searches.emplace_back(domain, filter);
    // The helpers under test search with no tenant and without computers; these two expectations
    // check that on each search that reaches the fake.
    EXPECT_EQ(tenant, "");
    EXPECT_FALSE(computers);
    for (const auto& f : failing) {
      if (filter.rfind(f, 0) == 0) return {{}, Error::New("search failed")};
    }
    std::vector<AdEntry> out;
    auto entry = [](const Object& o) {
      AdEntry e;
      // An attribute without values is left out of the entry altogether, so the helpers also meet
      // entries that have no memberOf key, such as G4's.
      if (!o.sid.empty()) e["objectSid"] = {o.sid};
      if (!o.memberOf.empty()) e["memberOf"] = o.memberOf;
      return e;
    };
    // Indexing creates an empty domain for an unknown name, so searching it finds nothing instead
    // of failing.
    auto& objs = domains[domain];
    if (filter == "(objectClass=trustedDomain)") {
      EXPECT_EQ(attrs, std::vector<std::string>{"cn"});
      // Counts down, so that a test can make the next trust listing fail and the one after it
      // succeed.
      if (trustSearchFailures > 0) {
        --trustSearchFailures;
        return {{}, Error::New("trust search failed")};
      }
      for (const auto& t : trusts[domain]) out.push_back({{"cn", {t}}});
      return {out, Error()};
    }
    EXPECT_EQ(attrs, (std::vector<std::string>{"memberOf", "objectSid"}));
    if (filter.rfind("(objectSid=", 0) == 0) {
      // Cuts off the 11 characters of "(objectSid=" and the closing parenthesis, 12 in all, then
      // undoes the escaping so that the SID compares with the stored plain text.
      std::string sid = Unescape(filter.substr(11, filter.size() - 12));
      for (const auto& [dn, o] : objs)
        if (o.sid == sid) out.push_back(entry(o));
    } else if (filter.rfind("(&(objectClass=group)(|", 0) == 0) {
      // The fixed opening of the group filter is 23 characters long; what remains is a run of
      // (distinguishedName=...) terms. Entries come out in the order of the terms, which the order
      // of the expected SIDs depends on.
      std::string rest = filter.substr(23);
      const std::string key = "(distinguishedName=";
      for (size_t p = rest.find(key); p != std::string::npos; p = rest.find(key, p + 1)) {
        // The first closing parenthesis ends the term, because one inside a DN would have been
        // escaped as \29.
        size_t end = rest.find(')', p);
        auto it = objs.find(Unescape(rest.substr(p + key.size(), end - p - key.size())));
        if (it != objs.end()) out.push_back(entry(it->second));
      }
    } else if (filter.rfind("(member=", 0) == 0) {
      // Matches the whole member string exactly. The groups come out in DN order, since objs is a
      // sorted map.
      std::string member = Unescape(filter.substr(8, filter.size() - 9));
      for (const auto& [dn, o] : objs)
        for (const auto& m : o.members)
          if (m == member) out.push_back(entry(o));
    }
    return {out, Error()};
  }
  int Count(const std::string& filterPart) const {
    int n = 0;
    // Adds 1 for each recorded filter that contains the part, whatever domain it was sent to.
    for (const auto& s : searches) n += s.second.find(filterPart) != std::string::npos;
    return n;
  }
};

const std::string kDomain = "corp.example.com";
const std::string kUserSid = "S-1-5-21-7-1104";

class AdUtilsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitAdUtils();
    // Run for each test, so that trusted domains cached by an earlier test don't answer this one's
    // lookups.
    InitTrustedDomainCache();
    SetFlag("quelby_max_ad_group_tree_depth", "10");
    // With this off, GetAdSessionUserGroupSids walks the groups by searching instead of asking the
    // installed group SID function. The searches still go through the search function installed
    // below.
    SetFlag("quelby_use_ostrel_api", "false");
    SetFlag("quelby_enable_trusted_domain", "true");
    SetFlag("quelby_trusted_domain_cache_life_time_seconds", "3600");
    SetFlag("quelby_connection_wait_timeout_msecs", "1000");
    SearchActiveDirectoryUsingOstrel() = [this](const std::string& d, const std::string& t, const std::string& f,
                                                const std::vector<std::string>& a, bool c) {
      return dir_.Search(d, t, f, a, c);
    };
    AdClockForTest() = [this] { return now_ms_; };
    // The user is in G1 and G2; both are in G3 (a DN met twice), G3 in G4.
    auto& objs = dir_.domains[kDomain];
    // The fields are SID, memberOf, members. The user's own entry is the first match of the walk,
    // and its two memberOf DNs are where the walk goes up from.
    objs["CN=user,DC=corp"] = {kUserSid, {"CN=G1,DC=corp", "CN=G2,DC=corp"}, {}};
    objs["CN=G1,DC=corp"] = {"S-G1", {"CN=G3,DC=corp"}, {"CN=user,DC=corp"}};
    objs["CN=G2,DC=corp"] = {"S-G2", {"CN=G3,DC=corp"}, {"CN=user,DC=corp"}};
    objs["CN=G3,DC=corp"] = {"S-G3", {"CN=G4,DC=corp"}, {}};
    objs["CN=G4,DC=corp"] = {"S-G4", {}, {}};
  }
  void TearDown() override {
    // The installed functions capture this fixture, which is about to be destroyed, so they must
    // not stay behind in the process-wide slots.
    SearchActiveDirectoryUsingOstrel() = nullptr;
    GetAdUserGroupSidsUsingOstrel() = nullptr;
    AdClockForTest() = nullptr;
    InitTrustedDomainCache();
    SetFlag("quelby_ldap_port", "389");
    SetFlag("quelby_ldap_tls_port", "636");
    SetFlag("quelby_use_ostrel_api", "true");
  }
  // Takes the TLS port first, which is also the order in which TestDomainReachability tries them.
  void Ports(int tls, int plain) {
    SetFlag("quelby_ldap_tls_port", std::to_string(tls));
    SetFlag("quelby_ldap_port", std::to_string(plain));
  }

  FakeDirectory dir_;
  // Time stands still unless a test moves it, so the age of a cache entry is exact to the
  // millisecond.
  int64_t now_ms_ = 1'700'000'000'000;
};

TEST(AdBaseDnTest, Labels) {
  // Each piece between dots becomes one dc= component, even when it is empty: "corp." has two
  // pieces and gives "dc=corp,dc=". The case of the letters is kept.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"corp.example.com", "dc=corp,dc=example,dc=com"},
      {"", "dc="},
      {"a..b", "dc=a,dc=,dc=b"},
      {"corp.", "dc=corp,dc="},
      {"CORP", "dc=CORP"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(getAdBaseDN(in), want) << in;
}

TEST(LdapEscapeTest, Table) {
  // Escaping works on decoded characters. The listed ASCII specials and NUL become a backslash and
  // two hex digits, while comma, plus, quote, semicolon and valid multi-byte characters pass
  // through. Each byte that is not part of valid UTF-8 becomes its own U+FFFD, so the two bytes E2
  // 82 give two replacements. The NUL case needs an explicit length, or the literal would end at
  // the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a*b(c)d\\e", "a\\2ab\\28c\\29d\\5ce"},
      {"/|<>=~&", "\\2f\\7c\\3c\\3e\\3d\\7e\\26"},
      {std::string("a\0b", 3), "a\\00b"},
      {",+\";é中", ",+\";é中"},
      {"CN=Smith\\, J,OU=x", "CN\\3dSmith\\5c, J,OU\\3dx"},
      {"\xff", "\xEF\xBF\xBD"},
      {"a\xC0\xAF", "a\xEF\xBF\xBD\xEF\xBF\xBD"},        // overlong
      {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},          // cut short
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF0\x9F\x98\x80*", "\xF0\x9F\x98\x80\\2a"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EscapeSpecialLdapSearchCharacters(in), want) << in;
}

TEST_F(AdUtilsTest, GroupWalkLeavesOutTheFirstMatchAndSearchesEachGroupOnce) {
  auto [sids, err] = getGroupSids(kDomain, "node1", "(objectSid=" + kUserSid + ")");
  ASSERT_FALSE(err) << err.Message();
  // The user's own SID is absent because the first match supplies only parent DNs. G1 and G2 come
  // from the first level; both name G3, which is looked up once, and G3 leads to G4. G4 has no
  // parents, which ends the walk before the limit of 10.
  EXPECT_EQ(sids, (std::vector<std::string>{"S-G1", "S-G2", "S-G3", "S-G4"}));
  EXPECT_EQ(dir_.Count("(distinguishedName=CN\\3dG3,DC\\3dcorp)"), 1);
  // First search, then three levels.
  EXPECT_EQ(dir_.searches.size(), 4u);
  EXPECT_EQ(dir_.searches[1].second,
            "(&(objectClass=group)(|(distinguishedName=CN\\3dG1,DC\\3dcorp)(distinguishedName=CN\\3dG2,DC\\3dcorp)))");
}

TEST_F(AdUtilsTest, GroupWalkDepthLimit) {
  struct Case {
    std::string depth;
    std::vector<std::string> want;
    // The first search is made whatever the limit, so the count is one more than the levels
    // walked: depth 2 gives 3 searches, and 0 or -1 gives 1.
    size_t searches;
  };
  const std::vector<Case> cases = {
      {"0", {}, 1}, {"-1", {}, 1}, {"1", {"S-G1", "S-G2"}, 2}, {"2", {"S-G1", "S-G2", "S-G3"}, 3},
      {"3", {"S-G1", "S-G2", "S-G3", "S-G4"}, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    SetFlag("quelby_max_ad_group_tree_depth", c.depth);
    dir_.searches.clear();
    auto [sids, err] = getGroupSids(kDomain, "node1", "(objectSid=" + kUserSid + ")");
    EXPECT_FALSE(err);
    EXPECT_EQ(sids, c.want);
    EXPECT_EQ(dir_.searches.size(), c.searches);
  }
}

TEST_F(AdUtilsTest, GroupWalkFailures) {
  // A prefix of the filter is enough to fail it, so this stops the very first search and there are
  // no SIDs to return.
  dir_.failing = {"(objectSid="};
  auto [none, err] = getGroupSids(kDomain, "node1", "(objectSid=" + kUserSid + ")");
  EXPECT_EQ(err.Message(), "search failed");
  EXPECT_TRUE(none.empty());
  // A failure at the second level keeps the first level's SIDs.
  dir_.failing = {"(&(objectClass=group)(|(distinguishedName=CN\\3dG3"};
  auto [some, err2] = getGroupSids(kDomain, "node1", "(objectSid=" + kUserSid + ")");
  EXPECT_EQ(err2.Message(), "search failed");
  // SIDs and an error can come back together, so a caller has to look at the error to know whether
  // the list is complete.
  EXPECT_EQ(some, (std::vector<std::string>{"S-G1", "S-G2"}));
}

TEST_F(AdUtilsTest, SessionGroupsWithoutOstrel) {
  SetFlag("quelby_enable_trusted_domain", "false");
  auto [sids, err] = GetAdSessionUserGroupSids(kDomain, kDomain, "node1", kUserSid);
  ASSERT_FALSE(err);
  // The last SID is the domain users group, made from the user's SID by replacing what follows the
  // last hyphen with 513: S-1-5-21-7-1104 becomes S-1-5-21-7-513.
  EXPECT_EQ(sids, (std::vector<std::string>{"S-G1", "S-G2", "S-G3", "S-G4", "S-1-5-21-7-513"}));

  SetFlag("quelby_max_ad_group_tree_depth", "0");
  auto [only, err2] = GetAdSessionUserGroupSids(kDomain, kDomain, "node1", kUserSid);
  // The domain users SID is computed, not searched for, so it is there even when the walk may not
  // go up a single level.
  EXPECT_EQ(only, (std::vector<std::string>{"S-1-5-21-7-513"}));
  auto [noHyphen, err3] = GetAdSessionUserGroupSids(kDomain, kDomain, "node1", "S1104");
  // Without a hyphen there is no domain part to keep, and the result is the bare 513.
  EXPECT_EQ(noHyphen, (std::vector<std::string>{"513"}));
}

TEST_F(AdUtilsTest, SessionGroupsThroughOstrel) {
  SetFlag("quelby_use_ostrel_api", "true");
  std::string asked;
  GetAdUserGroupSidsUsingOstrel() = [&](const std::string& sid) {
    asked = sid;
    return std::pair<std::vector<std::string>, Error>{{"S-X", "S-Y"}, Error()};
  };
  auto [sids, err] = GetAdSessionUserGroupSids(kDomain, kDomain, "node1", kUserSid);
  EXPECT_FALSE(err);
  // The list comes back exactly as the installed function gave it: no domain users SID is added on
  // this path, and the directory is not searched.
  EXPECT_EQ(sids, (std::vector<std::string>{"S-X", "S-Y"}));
  EXPECT_EQ(asked, kUserSid);
  EXPECT_TRUE(dir_.searches.empty());
  GetAdUserGroupSidsUsingOstrel() = [](const std::string&) {
    return std::pair<std::vector<std::string>, Error>{{"S-X"}, Error::New("ostrel down")};
  };
  auto [none, err2] = GetAdSessionUserGroupSids(kDomain, kDomain, "node1", kUserSid);
  // Unlike the walk, this path drops the SIDs that came with an error.
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(err2.Message(), "ostrel down");
  // With the switch on and nothing installed, the call returns an error; it does not fall back to
  // the walk.
  GetAdUserGroupSidsUsingOstrel() = nullptr;
  EXPECT_TRUE(GetAdSessionUserGroupSids(kDomain, kDomain, "node1", kUserSid).second);
}

TEST_F(AdUtilsTest, SidEscapedInFilters) {
  SetFlag("quelby_enable_trusted_domain", "false");
  // The explicit length of 11 keeps the trailing NUL, which would otherwise end the string after
  // the last asterisk.
  const std::string sid = std::string("S-1*)(cn=*\0", 11);
  GetAdSessionUserGroupSids(kDomain, "other.example.com", "node1", sid);
  ASSERT_GE(dir_.searches.size(), 2u);
  // The user's SID is escaped before it goes into the filter, so its parentheses and asterisks
  // stay part of the value and cannot add a condition.
  EXPECT_EQ(dir_.searches[0].second, "(objectSid=S-1\\2a\\29\\28cn\\3d\\2a\\00)");
  // The second search looks in adDomain for groups that hold the user as a foreign principal. The
  // DN around the SID is put in unescaped, and its tail is the base DN of the domain being
  // searched.
  EXPECT_EQ(dir_.searches[1],
            std::make_pair(std::string("other.example.com"),
                           std::string("(member=CN=S-1\\2a\\29\\28cn\\3d\\2a\\00,CN=ForeignSecurityPrincipals,"
                                       "dc=other,dc=example,dc=com)")));
}

TEST_F(AdUtilsTest, Reachability) {
  struct Case {
    std::string name;
    bool tls, plain;
    bool reachable;
    bool viaTls;
  };
  const std::vector<Case> cases = {
      {"both", true, true, true, true},
      {"tls only", true, false, true, true},
      {"plain only", false, true, true, false},
      {"neither", false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sockets stay bound until the end of the round, so a port meant to refuse cannot be
    // taken by another process in between.
    Listener tls(c.tls), plain(c.plain);
    Ports(tls.port(), plain.port());
    auto r = TestDomainReachability("127.0.0.1");
    EXPECT_EQ(r->Domain, "127.0.0.1");
    EXPECT_EQ(r->Reachable, c.reachable);
    if (c.reachable) {
      // With both ports open the TLS one is reported, as it is tried first; the plain port is used
      // when the TLS attempt fails.
      EXPECT_EQ(r->ResolvedAddress, "127.0.0.1:" + std::to_string(c.viaTls ? tls.port() : plain.port()));
      EXPECT_EQ(r->ErrorMsg, "");
    } else {
      EXPECT_EQ(r->ResolvedAddress, "");
      // The second attempt's error.
      EXPECT_NE(r->ErrorMsg.find("127.0.0.1:" + std::to_string(plain.port())), std::string::npos) << r->ErrorMsg;
    }
  }
}

TEST_F(AdUtilsTest, TrustedDomainsReachableInOrder) {
  Listener tls(true), plain(false);
  Ports(tls.port(), plain.port());
  // 127.0.0.1 answers; the other loopback addresses refuse.
  dir_.trusts[kDomain] = {"127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.1"};
  EXPECT_EQ(GetTrustedDomains(kDomain, "node1"), (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
  auto& cache = trustedDomainCache();
  ASSERT_EQ(cache.AdToTrustedDomainsMap.count(kDomain), 1u);
  const auto& results = cache.AdToTrustedDomainsMap[kDomain]->Results;
  // The cache holds unreachable domains too, with their error; the filtering is done for the
  // returned list, not for the stored one.
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0]->Domain, "127.0.0.2");
  EXPECT_FALSE(results[0]->Reachable);
  EXPECT_FALSE(results[0]->ErrorMsg.empty());
  EXPECT_EQ(cache.AdToTrustedDomainsMap[kDomain]->LastUpdatedTimeMsecs, now_ms_);
  // Off: no search at all.
  dir_.searches.clear();
  SetFlag("quelby_enable_trusted_domain", "false");
  EXPECT_TRUE(GetTrustedDomains(kDomain, "node1").empty());
  EXPECT_TRUE(dir_.searches.empty());
}

TEST_F(AdUtilsTest, CacheLifetimeBoundary) {
  // A listing without trusted domains is cached like any other, as the second call below shows by
  // not searching.
  dir_.trusts[kDomain] = {};
  GetTrustedDomains(kDomain, "node1");
  EXPECT_EQ(dir_.Count("trustedDomain"), 1);
  // The age is counted in whole seconds and must exceed the lifetime to expire: 3600999 ms counts
  // as 3600 and is fresh, 3601000 ms counts as 3601 and is not.
  now_ms_ += 3600 * 1000 + 999;  // 3600 whole seconds: still fresh
  GetTrustedDomains(kDomain, "node1");
  EXPECT_EQ(dir_.Count("trustedDomain"), 1);
  now_ms_ += 1;  // 3601 seconds: expired
  GetTrustedDomains(kDomain, "node1");
  EXPECT_EQ(dir_.Count("trustedDomain"), 2);
  // Another domain has its own entry (names compared exactly).
  GetTrustedDomains("CORP.example.com", "node1");
  EXPECT_EQ(dir_.Count("trustedDomain"), 3);
}

TEST_F(AdUtilsTest, FailedRefreshKeepsExpiredEntryUnused) {
  Listener tls(true), plain(false);
  Ports(tls.port(), plain.port());
  dir_.trusts[kDomain] = {"127.0.0.1"};
  EXPECT_EQ(GetTrustedDomains(kDomain, "node1").size(), 1u);
  now_ms_ += 3601 * 1000;
  dir_.trustSearchFailures = 1;
  // An expired entry is not used as a fallback when the refresh fails: the caller gets an empty
  // list.
  EXPECT_TRUE(GetTrustedDomains(kDomain, "node1").empty());
  // The failure leaves the old entry and its old time in place, so it still counts as expired and
  // the next call tries again.
  EXPECT_EQ(trustedDomainCache().AdToTrustedDomainsMap[kDomain]->LastUpdatedTimeMsecs, now_ms_ - 3601 * 1000);
  // The next call searches again.
  EXPECT_EQ(GetTrustedDomains(kDomain, "node1").size(), 1u);
  EXPECT_EQ(dir_.Count("trustedDomain"), 3);
}

TEST_F(AdUtilsTest, TrustedGroupSids) {
  Listener tls(true), plain(false);
  Ports(tls.port(), plain.port());
  dir_.trusts[kDomain] = {"127.0.0.1"};
  // In the trusted domain the user is a foreign principal of T1 (in T2),
  // and, by DN, a member of T3.
  auto& t = dir_.domains["127.0.0.1"];
  // This is the DN under which the trusted domain lists the outside user; it must match, once
  // unescaped, the one that GetTrustedGroupSids builds from the SID and the domain's name.
  const std::string fsp = "CN=" + kUserSid + ",CN=ForeignSecurityPrincipals,dc=127,dc=0,dc=0,dc=1";
  t["CN=T1"] = {"S-T1", {"CN=T2"}, {fsp}};
  t["CN=T2"] = {"S-T2", {}, {}};
  t["CN=T3"] = {"S-T3", {}, {"CN=user,DC=corp"}};
  // T4 carries the same SID as T2 on purpose, to show that a SID found by both routes is returned
  // once.
  t["CN=T4"] = {"S-T2", {}, {"CN=user,DC=corp"}};
  const std::string userDn = "CN=user,DC=corp";
  // The user's domain is given in capitals and still matches kDomain, so the comparison that
  // leaves out the user's own domain ignores case.
  auto [sids, err] = GetTrustedGroupSids("CORP.EXAMPLE.COM", kDomain, "node1", kUserSid, &userDn);
  EXPECT_FALSE(err);
  // T1 holds the user directly: only its parents count; by DN, T3 and (already there) T2.
  EXPECT_EQ(sids, (std::vector<std::string>{"S-T2", "S-T3"}));
  // Only the trust listing goes to the user's own domain.
  for (const auto& s : dir_.searches) {
    if (s.first == kDomain) { EXPECT_EQ(s.second, "(objectClass=trustedDomain)"); }
  }

  // Switch off: adDomain itself is still searched unless it is the user's domain.
  SetFlag("quelby_enable_trusted_domain", "false");
  dir_.searches.clear();
  GetTrustedGroupSids("other.example.com", kDomain, "node1", kUserSid, nullptr);
  // With no DN to look for, the foreign principal search is the only one, and it finds nothing to
  // walk up from.
  ASSERT_EQ(dir_.searches.size(), 1u);
  EXPECT_EQ(dir_.searches[0].first, kDomain);
  dir_.searches.clear();
  GetTrustedGroupSids("Corp.Example.Com", kDomain, "node1", kUserSid, nullptr);
  EXPECT_TRUE(dir_.searches.empty());
}

TEST_F(AdUtilsTest, MachineIsNotPassedOn) {
  std::vector<std::string> seen;
  SearchActiveDirectoryUsingOstrel() = [&](const std::string& d, const std::string& t, const std::string& f,
                                           const std::vector<std::string>& a, bool c) {
    // The machine argument has no place in the search function's signature, so what can be checked
    // is that domain, tenant and filter arrive unchanged.
    seen = {d, t, f};
    return std::pair<std::vector<AdEntry>, Error>{{{{"cn", {"x"}}}}, Error()};
  };
  auto [entries, err] = SearchActiveDirectory("d", "tenant", "machine", "(cn=*)", {"cn"}, true);
  EXPECT_EQ(seen, (std::vector<std::string>{"d", "tenant", "(cn=*)"}));
  ASSERT_EQ(entries.size(), 1u);
  SearchActiveDirectoryUsingOstrel() = nullptr;
  // With no search function installed the call returns an error.
  EXPECT_TRUE(SearchActiveDirectory("d", "", "m", "(cn=*)", {}, false).second);
}

TEST(AdFlagsTest, DefaultsAndHelp) {
  // This test has no fixture, so it registers the settings itself and does not depend on another
  // test having run.
  RegisterAdFlags();
  struct Case {
    std::string name, def, usage;
  };
  const std::vector<Case> cases = {
      {"quelby_max_ad_search_size_limit", "1000", "Maximum entries limit in active directory search"},
      {"quelby_max_ad_search_time_limit", "60", "Maximum time limit for an active directory search"},
      {"quelby_max_ad_group_tree_depth", "10", "Maximum limit on the active directory group tree depth for searching"},
      {"quelby_ldap_port", "389", "Non-standard LDAP port to connect to Active Directory server"},
      {"quelby_ldap_tls_port", "636", "Non-standard LDAP TLS port to connect to Active Directory server"},
      {"quelby_ldap_server_ip_address", "NotGiven", "IP Address of the Active Directory server"},
      {"quelby_enable_trusted_domain", "true", "Enable trusted domain support"},
      {"quelby_use_ostrel_api", "true", "Use Ostrel APIs for AD and LDAP related operations"},
      {"quelby_connection_wait_timeout_msecs", "1000", "Connection Wait Timeout in milliseconds. Default is 1 second."},
      {"quelby_trusted_domain_cache_life_time_seconds", "3600",
       "Trusted domain cache life time in seconds. Default is 60 minutes."},
      {"quelby_search_user_certificate", "(&(objectClass=Person)(userCertificate=*))",
       "Search for User Object from AD for certificate mapped user."},
      {"quelby_use_wbinfo", "false", "Use wbinfo to resolve AD Domain Controller IP address."},
  };
  for (const auto& c : cases) {
    const goflag::Flag* f = goflag::CommandLine().Lookup(c.name);
    ASSERT_NE(f, nullptr) << c.name;
    // Compares the registered default, not the current value, so settings changed by other tests
    // in the process don't matter.
    EXPECT_EQ(f->def_value, c.def) << c.name;
    EXPECT_EQ(f->usage, c.usage) << c.name;
  }
}

}  // namespace
}  // namespace quelby::server::utils
