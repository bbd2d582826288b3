// The active-directory entity of quelby_cli against the stand-in service:
// joining and leaving, credentials, CA paths, the Kerberos plug-in and the
// caches, the domain layout, and the read-modify-writes of the preferred
// domain controllers, the id mapping and the trusted domains.
#include <cstring>

#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using fake_mgmt::Reply;

// Create, delete and list all address this one path. For create and delete the domain travels in
// the body, not in the path.
const std::string kAd = V1Public("/activeDirectory");
// The zones of a domain are chosen by the query string, so the path stays the same for every
// domain and the query needs a check of its own.
const std::string kZones = V1Public("/activeDirectory/centrifyZones");
// Adding and removing a CA path both POST here; the AddCaPath flag in the body is what tells them
// apart.
const std::string kCaPaths = V1("/activeDirectory/caPaths");
const std::string kKerberos = V1("/activeDirectory/kerberosPlugin");
const std::string kOstrel = V1("/cluster/ostrelCache/clear");
// The v2 rewrites read this collection and then write to one member of it, whose path is this one
// with the numeric id appended, as in "/v2/active-directories/12".
const std::string kV2Domains = "/v2/active-directories";
const std::string kTrusted = "/v2/trusted-domains";

// Path of an operation on one domain: "corp.example" and "machineAccounts" give kAd +
// "/corp.example/machineAccounts". The name goes in unescaped, so a non-ASCII name is compared
// with the recorded path as raw UTF-8.
std::string Domain(const std::string& domain, const std::string& what) { return kAd + "/" + domain + "/" + what; }

// Marker password that is searched for in the request body, the audit record and the logs. Its
// length matters too: the audit record must show 16 asterisks in its place.
constexpr char kPlanted[] = "PLANTED-AD-PW-41";
// What the text layout prints for a record that holds a domain name and nothing else. Missing
// machine accounts still get a line, shown as "-", while the other missing fields get none. The
// blank line closes the record, so the text of a listing is simply these blocks joined.
constexpr char kBare[] =
    "ACTIVE DIRECTORY              :\n"
    "DOMAIN NAME                   : corp.example\n"
    "MACHINE ACCOUNTS              : -\n"
    "\n";

// Adds nothing to ExchangeTest except a suite name, and serves as the base that
// ActiveDirectoryV2Test extends.
class ActiveDirectoryE2eTest : public ExchangeTest {};

// These operations build their body from the typed parameters, without reading a record first. An
// optional parameter that was not typed is left out, so a plain delete has no forceRemove and bind
// credentials for a domain alone send "{}". A typed false is still sent, as with
// isKrbPluginEnabled. The cache operation is the exception: allNodes and clearAdCache go out as
// true when not typed, and clearAdCache stays true when only other caches are named.
TEST_F(ActiveDirectoryE2eTest, JoinLeaveAndAccounts) {
  // Create prints the answer and not the request: with this answer the output is kBare even though
  // m1 was sent. The machine-accounts update does the opposite, printing "A, B" while its answer
  // says "Z".
  const std::string bare = R"({"domainName":"corp.example"})";
  Check({
      // The one preferred-controller entry holds the domain name alone.
      {"create", {"ad", "create", "domain-name=corp.example", "user-name=adm", "password=pw", "machine-accounts=m1"},
       "POST", kAd, bare,
       R"({"domainName":"corp.example","userName":"adm","password":"pw","machineAccounts":["m1"],)"
       R"("preferredDomainControllers":[{"domainName":"corp.example"}]})",
       kBare},
      {"create in full",
       {"active-directory", "add", "domain-name=corp.example", "user-name=adm", "password=pw", "ou=Servers",
        "workgroup=CORP", "machine-accounts=m1,m2", "overwrite-existing-accounts=true", "domain-controllers=dc2,dc1",
        "enable-trusted-domain=false"},
       "POST", kAd, bare,
       R"({"domainName":"corp.example","userName":"adm","password":"pw","machineAccounts":["m1","m2"],)"
       R"("ouName":"Servers","workgroup":"CORP","preferredDomainControllers":[{"domainName":"corp.example",)"
       R"("domainControllers":["dc2","dc1"]}],"trustedDomainsEnabled":false,"overwriteExistingAccounts":true})",
       kBare},
      {"create refused", {"ad", "create", "domain-name=corp.example", "user-name=adm", "password=pw",
                          "machine-accounts=m1"},
       "POST", kAd, "Join failed", "?", "Error: Join failed\n", 1, {}, 500},
      {"delete", {"ad", "delete", "domain-name=corp.example", "user-name=adm", "password=pw"}, "DELETE", kAd, "",
       R"({"domainName":"corp.example","userName":"adm","password":"pw"})",
       "Success: Active directory domain corp.example is deleted.\n"},
      {"delete by force", {"ad", "rm", "domain-name=corp.example", "user-name=adm", "password=pw", "force=true"},
       "DELETE", kAd, "", R"({"domainName":"corp.example","userName":"adm","password":"pw","forceRemove":true})",
       "Success: Active directory domain corp.example is deleted.\n"},
      // The accounts printed are the ones given.
      {"machine accounts", {"ad", "update-machine-accounts", "domain-name=corp.example", "user-name=adm",
                            "password=pw", "machine-accounts=A,B"},
       "POST", Domain("corp.example", "machineAccounts"), R"({"domainName":"corp.example","machineAccounts":["Z"]})",
       R"({"userName":"adm","password":"pw","machineAccounts":["A","B"]})",
       "ACTIVE DIRECTORY              :\n"
       "DOMAIN NAME                   : corp.example\n"
       "MACHINE ACCOUNTS              : A, B\n"
       "\n"},
      {"bind credentials alone", {"ad", "update-ldap-bind-credentials", "domain-name=corp.example"}, "POST",
       V1("/activeDirectory/ldapBindCredentials/corp.example"), "", "{}",
       "Success: Ldap bind credentials successfully updated.\n"},
      {"bind credentials cleared", {"ad", "update-ldap-bind-credentials", "domain-name=corp.example",
                                    "clear-credentials=true"},
       "POST", V1("/activeDirectory/ldapBindCredentials/corp.example"), "", R"({"clearBindCredentials":true})",
       "Success: Ldap bind credentials successfully updated.\n"},
      {"bind credentials incomplete", {"ad", "update-ldap-bind-credentials", "domain-name=corp.example",
                                       "user-name=adm", "clear-credentials=false"},
       "", "", "", "", "Error: username and password has to be provided\n", 1},
      {"kerberos plug-in set", {"ad", "set-kerberos-closest-dc-locator-plugin", "enable-plugin=true"}, "PUT",
       kKerberos, R"({"isKrbPluginEnabled":true})", R"({"isKrbPluginEnabled":true})",
       "KERBEROS PLUGIN ENABLED       : true\n"
       "Success: This change will be applied after ostrel service is restarted.\n"},
      {"kerberos plug-in set as json", {"ad", "set-kerberos-closest-dc-locator-plugin", "enable-plugin=false"}, "PUT",
       kKerberos, R"({"isKrbPluginEnabled":false})", "?",
       "{\"isKrbPluginEnabled\":false}\n{\"message\":\"This change will be applied after ostrel service is "
       "restarted.\"}\n",
       0, {"-output=json"}},
      {"kerberos plug-in listed", {"ad", "list-kerberos-closest-dc-locator-plugin"}, "GET", kKerberos, "{}", "",
       "KERBEROS PLUGIN ENABLED       : <nil>\n"},
      {"caches with defaults", {"ad", "clear-ostrel-cache"}, "POST", kOstrel, "", R"({"allNodes":true,"clearAdCache":true})",
       "Success: Ostrel cache successfully cleared.\n"},
      {"caches chosen", {"ad", "clear-ostrel-cache", "all-nodes=false", "clear-ldap=true", "clear-nis=false"}, "POST",
       kOstrel, "", R"({"allNodes":false,"clearAdCache":true,"clearLdapCache":true,"clearNisCache":false})",
       "Success: Ostrel cache successfully cleared.\n"},
  });
}

// The two operations with a clear flag treat false differently. For set-ldap-provider, naming the
// flag is enough and false clears as well; set-ignored-trusted-domains refuses false with an error
// and exit code 1. Sharing one rule between them would break one of these rows.
TEST_F(ActiveDirectoryE2eTest, CaPathsProviderAndTrustedDomains) {
  // Both the body that add-ca-path sends and, with a newline added, its JSON output. The scripted
  // answer is empty, so what is printed has to come from the request.
  const std::string path = R"({"authDomain":"child.example","clusterDomain":"corp.example",)"
                           R"("intermediateDomain":"mid.example","AddCaPath":true})";
  // Text form of the path above. The listing row reuses it, which ties add and list to the same
  // layout; AddCaPath has no line in it.
  const std::string block =
      "CA PATHS                      :\n"
      "CHILD DOMAIN                  : child.example\n"
      "INTERMEDIATE DOMAIN           : mid.example\n"
      "CLUSTER DOMAIN                : corp.example\n"
      "\n";
  // The complete set of parameters for a CA path. The row that gives auth-domain alone shows that
  // an incomplete set is refused.
  const std::vector<std::string> caPath = {"auth-domain=child.example", "cluster-domain=corp.example",
                                           "intermediate-domain=mid.example"};
  // Takes the operation words by value and returns them with the three parameters appended, so
  // caPath itself is left unchanged for the next row.
  auto words = [&](std::vector<std::string> w) {
    w.insert(w.end(), caPath.begin(), caPath.end());
    return w;
  };
  // Missing values print as "<nil>" in the CA path and zone listings, where each line is present
  // for each entry. The domain layout instead drops the line of a missing field. Both listings
  // expect a JSON array, so an object in the answer ends in an error and exit code 1.
  Check({
      {"add ca path", words({"ad", "add-ca-path"}), "POST", kCaPaths, "", path, block},
      {"add ca path as json", words({"ad", "add-ca-path"}), "POST", kCaPaths, "", path, path + "\n", 0,
       {"-output=json"}},
      {"remove ca path", words({"ad", "remove-ca-path"}), "POST", kCaPaths, "",
       R"({"authDomain":"child.example","clusterDomain":"corp.example","intermediateDomain":"mid.example",)"
       R"("AddCaPath":false})",
       "Success: Removed CA PATH for auth-domain: child.example\n"},
      {"ca path needs all three", {"ad", "add-ca-path", "auth-domain=a"}, "", "", "", "",
       "Error: Required parameter: ", 1, {}, 200, true},
      {"list ca paths", {"ad", "list-ca-paths"}, "GET", kCaPaths, "[" + path + R"(,{"authDomain":"b"}])", "",
       block +
           "CA PATHS                      :\n"
           "CHILD DOMAIN                  : b\n"
           "INTERMEDIATE DOMAIN           : <nil>\n"
           "CLUSTER DOMAIN                : <nil>\n"
           "\n"},
      {"list ca paths undecodable", {"ad", "list-ca-paths"}, "GET", kCaPaths, R"({"authDomain":"b"})", "",
       "Error: json: cannot unmarshal object into Go value of type []public.CaPathsParams\n", 1, {}, 200, true},
      {"zones", {"ad", "list-centrify-zones", "domain-name=corp.example"}, "GET", kZones,
       R"([{"zoneName":"z1","description":"d1","distinguishedName":"CN=z1","centrifySchema":"kCentrifySfu_4_0"},)"
       R"({"zoneName":"z2"}])",
       "",
       "ZONE NAME                     : z1\n"
       "DESCRIPTION                   : d1\n"
       "DISTINGUISHED NAME            : CN=z1\n"
       "CENTRIFY SCHEMA               : kCentrifySfu_4_0\n"
       "ZONE NAME                     : z2\n"
       "DESCRIPTION                   : <nil>\n"
       "DISTINGUISHED NAME            : <nil>\n"
       "CENTRIFY SCHEMA               : <nil>\n"},
      {"zones undecodable", {"ad", "list-centrify-zones", "domain-name=corp.example"}, "GET", kZones, "{}", "",
       "Error: Incorrect API response=", 1, {}, 200, true},
      {"provider set", {"ad", "set-ldap-provider", "domain-name=corp.example", "ldap-id=5"}, "PUT",
       Domain("corp.example", "ldapProvider"), R"({"domainName":"corp.example","ldapProviderId":5})",
       R"({"ldapProviderId":5})",
       "ACTIVE DIRECTORY              :\n"
       "DOMAIN NAME                   : corp.example\n"
       "MACHINE ACCOUNTS              : -\n"
       "LDAP PROVIDER ID              : 5\n"
       "\n"},
      // Clearing sends an empty body, whatever the flag's value.
      {"provider cleared", {"ad", "set-ldap-provider", "domain-name=corp.example", "clear-ldap-mapping=true"}, "PUT",
       Domain("corp.example", "ldapProvider"), R"({"domainName":"corp.example"})", "{}", kBare},
      {"provider cleared with false", {"ad", "set-ldap-provider", "domain-name=corp.example",
                                       "clear-ldap-mapping=false"},
       "PUT", Domain("corp.example", "ldapProvider"), R"({"domainName":"corp.example"})", "{}", kBare},
      {"provider rule", {"ad", "set-ldap-provider", "domain-name=corp.example"}, "", "", "", "",
       "Error: Exactly one of [ldap-id clear-ldap-mapping] params should be specified.\n", 1, {}, 200, true},
      {"ignored domains", {"ad", "set-ignored-trusted-domains", "domain-name=corp.example",
                           "ignored-trusted-domains=t1.example,t2.example"},
       "PUT", Domain("corp.example", "ignoredTrustedDomains"),
       R"({"domainName":"corp.example","ignoredTrustedDomains":["t1.example","t2.example"]})",
       R"({"ignoredTrustedDomains":["t1.example","t2.example"]})",
       "ACTIVE DIRECTORY              :\n"
       "DOMAIN NAME                   : corp.example\n"
       "MACHINE ACCOUNTS              : -\n"
       "BLACKLISTED TRUSTED DOMAINS   : t1.example, t2.example\n"
       "\n"},
      {"ignored domains cleared", {"ad", "set-ignored-trusted-domains", "domain-name=corp.example",
                                   "clear-ignored-trusted-domains=true"},
       "PUT", Domain("corp.example", "ignoredTrustedDomains"), R"({"domainName":"corp.example"})", "{}", kBare},
      {"ignored domains clear false", {"ad", "set-ignored-trusted-domains", "domain-name=corp.example",
                                       "clear-ignored-trusted-domains=false"},
       "", "", "", "",
       "Error: Cannot remove the current mapping between this Active Directory to ignored trusted domains. Please set "
       "\"clear-ignored-trusted-domains\" to true.\n",
       1},
      {"discovery on", {"ad", "enable-trusted-domains-discovery", "domain-name=corp.example",
                        "enable-trusted-domain=true"},
       "POST", Domain("corp.example", "enableTrustedDomainState"),
       R"({"domainName":"corp.example","trustedDomainsEnabled":true,"trustedDomains":["t1.example"]})",
       R"({"trustedDomainsEnabled":true})",
       "ACTIVE DIRECTORY              :\n"
       "DOMAIN NAME                   : corp.example\n"
       "MACHINE ACCOUNTS              : -\n"
       "DISCOVERED TRUSTED DOMAINS    : t1.example\n"
       "TRUSTED DOMAIN ENABLED        : true\n"
       "\n"},
      {"rediscovery", {"ad", "rediscover-trusted-domains", "domain-name=corp example&x"}, "PUT", kTrusted, "", "",
       "Success: Successfully triggered trusted domain discovery.\n"},
  });
  // The table rows carry no query string, so it is checked here from the recorded requests. Both
  // zones rows ask for the same domain, so the first request can stand for either.
  EXPECT_EQ(RequestsTo("GET", kZones).front().query, "domainName=corp.example");
  // The name typed was "corp example&x". The space must become "+" and the ampersand "%26"; left
  // bare, the ampersand would end the value and start another parameter called x.
  EXPECT_EQ(RequestsTo("PUT", kTrusted).back().query, "domainName=corp+example%26x&rediscover=true");
}

// The hidden operation and parameter stay out of help; they still run.
TEST_F(ActiveDirectoryE2eTest, HiddenItemsStayOutOfHelp) {
  // Naming the entity without an operation prints the list of its operations.
  CliRun entity = Cli({"ad"});
  // The line break and indent tie the match to the start of a listing row. Finding a visible
  // operation first proves that help was printed at all; on empty output the absence check below
  // would pass for nothing.
  EXPECT_NE(entity.out.find("\n    set-ldap-provider "), std::string::npos) << entity.out;
  EXPECT_EQ(entity.out.find("clear-ostrel-cache"), std::string::npos) << entity.out;
  // Here "help" follows an operation, so the listing is of that operation's parameters.
  CliRun del = Cli({"ad", "delete", "help"});
  EXPECT_NE(del.out.find("\n    password "), std::string::npos) << del.out;
  // The delete-by-force case in JoinLeaveAndAccounts sends this parameter successfully. The search
  // is for the bare word, so a description of another parameter that used "force" would fail here
  // as well.
  EXPECT_EQ(del.out.find("force"), std::string::npos) << del.out;
}

// A domain record with every line of the layout.
constexpr char kFullDomain[] =
    R"({"domainName":"corp.example","machineAccounts":["m1","m2"],"ouName":"Servers","tenantId":"org1/",)"
    R"("workgroup":"CORP","trustedDomains":["t1.example"],"trustedDomainsEnabled":false,)"
    R"("onlyUseWhitelistedDomains":true,"whitelistedDomains":["t1.example"],"ignoredTrustedDomains":["t9.example"],)"
    R"("ldapProviderId":3,"taskPath":"/tasks/1","preferredDomainControllers":[{"domainName":"corp.example",)"
    R"("domainControllers":["dc1","dc2"]},{"domainName":"t1.example"}],)"
    R"("userIdMappingInfo":{"type":"kCentrify","centrifyZoneMapping":{"description":"z","distinguishedName":"CN=z"},)"
    R"("fixedMapping":{"uid":1000,"gid":100},"customAttributesMapping":{"uidAttrName":"uidNumber"}},)"
    R"("fallbackUserIdMappingInfo":{"type":"kFixed","fixedMapping":{"uid":2000}},"unixRootSid":"S-1-5-21-500",)"
    R"("userName":"adm","password":"secret-in-answer"})";

// Two rules for missing values meet in this layout. A missing field of the record, or a controller
// entry without controllers, loses its line. Inside a mapping section that is present, a missing
// member prints "<nil>": the centrify mapping has no schema, and the fallback has a uid of 2000
// but no gid.
TEST_F(ActiveDirectoryE2eTest, DomainLayout) {
  // Labels are padded to 30 columns before the colon. Longer ones are not cut: "ALLOWED TRUSTED
  // DOMAINS ENABLED" has 31 characters, so its colon follows at once. Several labels differ from
  // their keys, such as tenantId under "ORGANIZATION ID" and ignoredTrustedDomains under
  // "BLACKLISTED TRUSTED DOMAINS".
  const std::string full =
      "ACTIVE DIRECTORY              :\n"
      "DOMAIN NAME                   : corp.example\n"
      "MACHINE ACCOUNTS              : m1, m2\n"
      "OU NAME                       : Servers\n"
      "ORGANIZATION ID               : org1/\n"
      "WORKGROUP                     : CORP\n"
      "DISCOVERED TRUSTED DOMAINS    : t1.example\n"
      "TRUSTED DOMAIN ENABLED        : false\n"
      "ALLOWED TRUSTED DOMAINS ENABLED: true\n"
      "ALLOWED TRUSTED DOMAINS       : t1.example\n"
      "BLACKLISTED TRUSTED DOMAINS   : t9.example\n"
      "LDAP PROVIDER ID              : 3\n"
      "TASK PATH                     : /tasks/1\n"
      "PREFERRED DOMAIN CONTROLLER INFO:\n"
      "DOMAIN NAME                   : corp.example\n"
      "DOMAIN CONTROLLERS            : dc1, dc2\n"
      "PREFERRED DOMAIN CONTROLLER INFO:\n"
      "DOMAIN NAME                   : t1.example\n"
      "USER ID MAPPING INFO          :\n"
      "MAPPING TYPE                  : kCentrify\n"
      "DESCRIPTION                   : z\n"
      "DISTINGUISHED NAME            : CN=z\n"
      "CENTRIFY SCHEMA               : <nil>\n"
      "FIXED UNIX UID                : 1000\n"
      "FIXED UNIX GID                : 100\n"
      "CUSTOM UID ATTRIBUTE NAME     : uidNumber\n"
      "CUSTOM GID ATTRIBUTE NAME     : <nil>\n"
      "FALLBACK USER ID MAPPING INFO :\n"
      "MAPPING TYPE                  : kFixed\n"
      "FIXED UNIX UID                : 2000\n"
      "FIXED UNIX GID                : <nil>\n"
      "UNIX ROOT SID                 : S-1-5-21-500\n"
      "\n";
  // A record with nothing but a name follows the full one, so a value carried over from the first
  // record to the second would show up in the second block.
  const std::string list = std::string("[") + kFullDomain + R"(,{"domainName":"corp.example"}])";
  // An empty list is a success that prints nothing, while a 503 turns the text of the answer into
  // the error message and gives exit code 1.
  Check({
      {"list", {"ad", "list"}, "GET", kAd, list, "", full + kBare},
      {"list empty", {"ad", "ls"}, "GET", kAd, "[]", "", ""},
      {"list failure", {"ad", "ls"}, "GET", kAd, "down", "", "Error: down\n", 1, {}, 503},
  });
  // The list commands name no parameters, so this query is what the operation adds by itself.
  EXPECT_EQ(RequestsTo("GET", kAd).front().query, "allUnderHierarchy=true");
  // No text layout prints the account or its password.
  EXPECT_EQ(full.find("secret-in-answer"), std::string::npos);
}

// The operation lists the domains, finds the one named, changes its preferred controllers and
// sends the whole array back. Entries that were not addressed therefore have to appear in the body
// too, such as t1.example. The entry changed is that of trusted-domain-name if given, otherwise
// that of the domain itself. Adding C to A and B gives A, B, C under the stored spelling
// "CORP.example", and t2.example, which has no entry yet, gets one at the end.
TEST_F(ActiveDirectoryE2eTest, PreferredDomainControllersReadModifyWrite) {
  // The domain's entry differs in letter case from the name typed.
  const std::string listing =
      R"([{"domainName":"other.example","preferredDomainControllers":[{"domainName":"other.example",)"
      R"("domainControllers":["X"]}]},{"domainName":"Corp.Example","preferredDomainControllers":[)"
      R"({"domainName":"CORP.example","domainControllers":["A","B"]},{"domainName":"t1.example"}]},)"
      R"({"domainName":"ÄDOM.example","preferredDomainControllers":[{"domainName":"äDom.example"}]},)"
      R"({"domainName":"empty.example"}])";
  struct Case {
    std::string name;
    // The active-directory-domain-name parameter must come first, because the loop cuts the domain
    // out of params[0].
    std::vector<std::string> params;
    std::string sent;  // empty: nothing is written
    // Compared only when sent is empty. The cases that write leave it empty, as their output is
    // always kBare.
    std::string out;
  } cases[] = {
      {"appended to the entry of any case", {"active-directory-domain-name=corp.example", "domain-controllers=C"},
       R"([{"domainName":"CORP.example","domainControllers":["A","B","C"]},{"domainName":"t1.example"}])", ""},
      {"duplicates kept", {"active-directory-domain-name=corp.example", "domain-controllers=A"},
       R"([{"domainName":"CORP.example","domainControllers":["A","B","A"]},{"domainName":"t1.example"}])", ""},
      {"new trusted domain entry",
       {"active-directory-domain-name=corp.example", "trusted-domain-name=t2.example", "domain-controllers=C,D"},
       R"([{"domainName":"CORP.example","domainControllers":["A","B"]},{"domainName":"t1.example"},)"
       R"({"domainName":"t2.example","domainControllers":["C","D"]}])",
       ""},
      {"case folded beyond ASCII", {"active-directory-domain-name=ädom.EXAMPLE", "domain-controllers=E"},
       R"([{"domainName":"äDom.example","domainControllers":["E"]}])", ""},
      {"cleared, also with a trusted domain",
       {"active-directory-domain-name=corp.example", "trusted-domain-name=t1.example",
        "clear-preferred-domain-controller=true"},
       "[]", ""},
      {"clear false writes the list unchanged",
       {"active-directory-domain-name=corp.example", "clear-preferred-domain-controller=false"},
       R"([{"domainName":"CORP.example","domainControllers":["A","B"]},{"domainName":"t1.example"}])", ""},
      {"nothing to clear", {"active-directory-domain-name=empty.example", "clear-preferred-domain-controller=true"}, "",
       "Error: There is no preferred domain controller to remove from domain \"empty.example\"\n"},
      {"unknown domain names the trusted domain",
       {"active-directory-domain-name=none.example", "trusted-domain-name=t5.example",
        "clear-preferred-domain-controller=false"},
       "", "Error: There is no preferred domain controller to remove from domain \"t5.example\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks below index and count the requests from zero, so those of the previous case have
    // to go first.
    server().ClearRequests();
    server().Script("GET", kAd, {Reply::Json(200, listing)});
    // The write goes to the name as typed: "corp.example" is used in the path although the listing
    // spells it "Corp.Example".
    const std::string domain = c.params[0].substr(c.params[0].find('=') + 1);
    // The answer holds the domain name alone whatever was written, which is why each successful
    // case prints kBare.
    server().On("PUT", Domain(domain, "preferredDomainControllers"),
                [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, R"({"domainName":"corp.example"})"); });
    std::vector<std::string> words = {"ad", "set-preferred-domain-controllers"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // Fatal on purpose: the next line reads sent[0], which does not exist if the command failed
    // before its first request.
    ASSERT_GE(sent.size(), 1u);
    EXPECT_EQ(sent[0].query, "allUnderHierarchy=true");
    // A refusal comes after the listing has been read, since only the listing shows that there is
    // nothing to clear. The single recorded request is that read, and no PUT may follow it.
    if (c.sent.empty()) {
      EXPECT_EQ(r.code, 1);
      EXPECT_EQ(r.out, c.out);
      EXPECT_EQ(sent.size(), 1u);
      continue;
    }
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, kBare);
    // Exactly one read and one write, also when the list goes back unchanged. It is fatal because
    // sent[1] is read next.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "PUT " + Domain(domain, "preferredDomainControllers"));
    // Compared as text, so key order counts, and so does the difference between a missing key and
    // a null one: t1.example must go back without a domainControllers key.
    EXPECT_EQ(sent[1].body, c.sent);
  }
  // With neither of the two parameters the rule fails; giving the domain name alone does not count
  // as a request to clear.
  Check({{"rule", {"ad", "set-preferred-domain-controllers", "active-directory-domain-name=corp.example"}, "", "", "",
          "", "Error: Exactly one of [domain-controllers clear-preferred-domain-controller] params should be specified.\n",
          1, {}, 200, true}});
}

// The v2 domain record as stored: its common part, a mapping and keys the
// update does not carry.
constexpr char kV2Stored[] =
    R"({"activeDirectories":[{"machineAccounts":[{"name":"m1","dnsHostName":"m1.corp","encryption":["RC4-HMAC"],)"
    R"("servicePrincipalNames":["cifs/m1"]}],"id":12,"organizationalUnitName":"Servers","workGroupName":"CORP",)"
    R"("preferredDomainControllers":[{"name":"dc1","status":"Reachable"}],"domainControllersDenyList":["dc9"],)"
    R"("ldapProviderId":4,"nisProviderDomainName":"nis.corp","connectionId":8,)"
    R"("trustedDomainParams":{"enabled":true,"trustedDomains":[{"domainName":"t1.example",)"
    R"("preferredDomainControllers":null,"domainControllersDenyList":null}],"blacklistedDomains":["t9.example"],)"
    R"("whitelistedDomains":["t1.example"],"onlyUseWhitelistedDomains":false,"discoveryStatus":"Completed"},)"
    R"("domainName":"corp.example","centrifyZones":null,"domainControllers":null,"securityPrincipals":null,)"
    R"("permissions":null,"transitiveAdTrustLevelLimit":2,)"
    R"("idMappingParams":{"sidMappedToUnixRootUser":"S-1-5-21-500","userIdMappingParams":{"type":"Rid"}}}]})";

// The update body built from the stored record: its common part and limit.
nlohmann::json StoredBody() {
  // The service wraps the records in an array even when one domain is asked for, so the record is
  // the first element.
  nlohmann::json d = JsonOf(kV2Stored)["activeDirectories"][0];
  // These keys have to be missing from the body, not null. JSON equality tells the two apart, so a
  // rewrite that sent "permissions":null would fail the comparison.
  for (const char* k : {"domainName", "centrifyZones", "domainControllers", "securityPrincipals", "permissions"})
    d.erase(k);
  // Each call parses the text again and returns a fresh object, so a test can edit its copy
  // without affecting later ones.
  return d;
}

// Plays one v2 read-modify-write: a GET filtered by domain name, then a PUT to the id found in the
// record. Tests take the body that was written and compare it with StoredBody() plus the one
// change they expect, which also proves that the remaining settings survived the rewrite.
class ActiveDirectoryV2Test : public ActiveDirectoryE2eTest {
 protected:
  // Runs one v2 rewrite; the body written (null when nothing was written).
  nlohmann::json Rewrite(const std::vector<std::string>& params, const std::string& stored, const std::string& answer,
                         CliRun* r, const std::string& op = "set-id-mapping-info") {
    // The body is taken from sent[1], so requests of an earlier rewrite in the same test would
    // shift the index.
    server().ClearRequests();
    // Both answers are set up before the command starts, because a single run makes both requests.
    server().Script("GET", kV2Domains, {Reply::Json(200, stored)});
    // The id is fixed in the path, so a stored record that is meant to be written must have
    // "id":12.
    server().Script("PUT", kV2Domains + "/12", {Reply::Json(200, answer)});
    std::vector<std::string> words = {"ad", op, "domain-name=corp.example"};
    words.insert(words.end(), params.begin(), params.end());
    *r = Cli(words);
    // Position carries meaning here: the first request is the read and the second the write.
    std::vector<fake_mgmt::RecordedRequest> sent = ApiRequests();
    // Not fatal, because the ASSERT macros of GoogleTest work only in functions that return void.
    // The check on the next line does the guarding of sent[0].
    EXPECT_GE(sent.size(), 1u);
    if (sent.empty()) return nullptr;
    EXPECT_EQ(sent[0].query, "domainNames=corp.example");
    // Only the read took place. Tests of refused rewrites rely on null here, and leave the exit
    // code and message to be checked through r.
    if (sent.size() < 2) return nullptr;
    EXPECT_EQ(sent[1].method + " " + sent[1].path, "PUT " + kV2Domains + "/12");
    // Parsed, so callers compare structure and not key order.
    return JsonOf(sent[1].body);
  }
};

// The mapping sent is built from the parameters alone and never merged with the stored one: the
// stored record has a root user SID, yet the "rid" case sends null for it. Type names lose their
// "k", except that kNis becomes "NisProvider". An unknown type or fallback type is sent as null
// instead of being refused, and a fixed mapping has no place for a fallback, so one that is typed
// is dropped.
TEST_F(ActiveDirectoryV2Test, IdMappingIsWhatTheParametersName) {
  // A default-constructed value is JSON null. Giving it a name keeps the nested braces below
  // readable.
  const nlohmann::json null;
  // Returns its argument as it is. The parameter type is the point: it turns the braced pairs into
  // a JSON object before they are nested in the surrounding list.
  auto fallback = [](nlohmann::json f) { return f; };
  struct Case {
    std::string name;
    std::vector<std::string> params;
    nlohmann::json mapping;  // idMappingParams sent; null: none
  } cases[] = {
      {"rid", {"mapping-type=kRid"},
       {{"sidMappedToUnixRootUser", null}, {"userIdMappingParams", {{"type", "Rid"}}}}},
      {"fixed with uid only, fallback ignored", {"mapping-type=kFixed", "uid=1000", "fallback-mapping-type=kRid",
                                                 "unix-root-user-sid=S-1-5-21-500"},
       {{"sidMappedToUnixRootUser", "S-1-5-21-500"},
        {"userIdMappingParams", {{"type", "Fixed"}, {"fixedTypeParams", {{"uid", 1000}, {"gid", null}}}}}}},
      {"centrify as typed, no fallback",
       {"mapping-type=kCentrify", "zone-description=z", "zone-centrify-schema=NotASchema"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams",
         {{"type", "Centrify"},
          {"centrifyTypeParams",
           {{"description", "z"}, {"distinguishedName", null}, {"schema", "NotASchema"}, {"fallbackOption", null}}}}}}},
      {"custom attributes with a fixed fallback",
       {"mapping-type=kCustomAttributes", "uid-attr-name=uidNumber", "gid-attr-name=gidNumber",
        "fallback-mapping-type=kFixed", "fallback-uid=7"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams",
         {{"type", "CustomAttributes"},
          {"customAttributesTypeParams",
           {{"uidAttrName", "uidNumber"}, {"gidAttrName", "gidNumber"},
            {"fallbackOption", fallback({{"type", "Fixed"}, {"fixedTypeParams", {{"uid", 7}, {"gid", null}}}})}}}}}}},
      {"rfc2307 with a rid fallback", {"mapping-type=kRfc2307", "fallback-mapping-type=kRid"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams", {{"type", "Rfc2307"}, {"rfc2307TypeParams", {{"fallbackOption", {{"type", "Rid"}}}}}}}}},
      {"sfu30 with an unknown fallback", {"mapping-type=kSfu30", "fallback-mapping-type=kNis"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams", {{"type", "Sfu30"}, {"sfu30TypeParams", {{"fallbackOption", {{"type", null}}}}}}}}},
      {"ldap provider", {"mapping-type=kLdapProvider"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams", {{"type", "LdapProvider"}, {"ldapProviderTypeParams", {{"fallbackOption", null}}}}}}},
      {"nis", {"mapping-type=kNis"},
       {{"sidMappedToUnixRootUser", null},
        {"userIdMappingParams", {{"type", "NisProvider"}, {"nisProviderTypeParams", {{"fallbackOption", null}}}}}}},
      // Names are compared exactly.
      {"type in other case", {"mapping-type=krid"},
       {{"sidMappedToUnixRootUser", null}, {"userIdMappingParams", {{"type", null}}}}},
      {"sid without a type sends no mapping", {"unix-root-user-sid=S-1-5-21-500"}, null},
      {"removal wins", {"mapping-type=kRid", "remove-user-id-mapping-info=true"}, null},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CliRun r;
    // This answer has no mapping in it, and that is what makes the command print the plain success
    // line checked below.
    nlohmann::json body = Rewrite(c.params, kV2Stored, R"({"id":12})", &r);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Success: Active directory domain user id mapping successfully updated.\n");
    nlohmann::json want = StoredBody();
    // The stored mapping must not show through, so it is taken out before the expected one is put
    // in. For the cases with a null mapping the key stays out entirely: a SID without a type is
    // not sent at all, and a removal overrides the type typed beside it.
    want.erase("idMappingParams");
    if (!c.mapping.is_null()) want["idMappingParams"] = c.mapping;
    // Covers the whole record, so a change of mapping that disturbed the controllers, the trusted
    // domains or the trust level limit would fail here.
    EXPECT_EQ(body, want);
  }
}

TEST_F(ActiveDirectoryV2Test, TrustedDomainListsAndWhatIsPrinted) {
  CliRun r;
  // The allowed list is replaced whole; the mapping travels back as read.
  nlohmann::json body =
      Rewrite({"allowed-trusted-domains=t2.example,t3.example"}, kV2Stored, R"({"id":12})", &r, "set-allowed-trusted-domains");
  EXPECT_EQ(r.out, "Success: Active directory whitelisted trusted domains successfully updated.\n");
  // The expected body still contains idMappingParams, unlike in the id mapping test: these
  // operations leave the mapping alone.
  nlohmann::json want = StoredBody();
  // Two plain strings in braces make a JSON array, not a key with its value. The stored
  // "t1.example" is gone, so the typed list replaces and does not append.
  want["trustedDomainParams"]["whitelistedDomains"] = {"t2.example", "t3.example"};
  EXPECT_EQ(body, want);

  // Only this flag turns from false to true. Its neighbours, including discoveryStatus and the
  // allowed list, must return as they were read.
  body = Rewrite({"enable=true"}, kV2Stored, R"({"id":12})", &r, "enable-allowed-trusted-domains");
  want = StoredBody();
  want["trustedDomainParams"]["onlyUseWhitelistedDomains"] = true;
  EXPECT_EQ(body, want);

  // A domain without trusted-domain settings gets new ones, its other
  // always-written keys null; no list given writes an empty list.
  const std::string bare = R"({"activeDirectories":[{"id":12,"machineAccounts":null}]})";
  // The stored record has no domainName and is still rewritten, so a record returned for the
  // filtered query is taken without a second look at its name.
  body = Rewrite({}, bare, R"({"id":12})", &r, "set-allowed-trusted-domains");
  // The dump gives the exact set of keys, sorted because the JSON library orders object members by
  // name. Here onlyUseWhitelistedDomains is absent, while enabled, blacklistedDomains and
  // trustedDomains are null.
  EXPECT_EQ(body.dump(),
            R"({"domainControllersDenyList":null,"id":12,"machineAccounts":null,"preferredDomainControllers":null,)"
            R"("trustedDomainParams":{"blacklistedDomains":null,"enabled":null,"trustedDomains":null,)"
            R"("whitelistedDomains":[]}})");

  // A mapping in the answer is printed, absent values as empty lines.
  const std::string mapped =
      R"({"id":12,"idMappingParams":{"sidMappedToUnixRootUser":null,"userIdMappingParams":{"type":"Centrify",)"
      R"("centrifyTypeParams":{"description":"z","distinguishedName":null,"schema":"CentrifySfu_4_0",)"
      R"("fallbackOption":{"type":"Fixed","fixedTypeParams":{"uid":7,"gid":null}}}}}})";
  // The typed mapping is kRid but the answer says Centrify, so the text below shows that the
  // output follows the answer.
  Rewrite({"mapping-type=kRid"}, kV2Stored, mapped, &r);
  EXPECT_EQ(r.code, 0);
  // The three empty lines are, in order, the root user SID, the distinguished name and the
  // fallback gid, each null in the answer. The v1 layout would print "<nil>" for such members of a
  // mapping.
  EXPECT_TRUE(SameText(r.out,
                       "\n"
                       "MAPPING TYPE                  : Centrify\n"
                       "DESCRIPTION                   : z\n"
                       "\n"
                       "CENTRIFY SCHEMA               : CentrifySfu_4_0\n"
                       "FALLBACK USER ID MAPPING INFO :\n"
                       "MAPPING TYPE                  : Fixed\n"
                       "FIXED UNIX UID                : 7\n"
                       "\n"));
  // The JSON formats print the mapping record.
  server().Script("GET", kV2Domains, {Reply::Json(200, kV2Stored)});
  // Scripted by hand because Rewrite() has no way to pass the output flag.
  server().Script("PUT", kV2Domains + "/12", {Reply::Json(200, mapped)});
  CliRun json = Cli({"ad", "enable-allowed-trusted-domains", "domain-name=corp.example", "enable=false"},
                    {"-output=json"});
  // Only the mapping is printed, without the id around it, even though the command changed a
  // trusted-domain flag.
  EXPECT_EQ(JsonOf(json.out), JsonOf(mapped)["idMappingParams"]);

  // Nothing is written for a domain the listing lacks, or one without id.
  struct Refusal {
    // The listing is the answer to the read, and out is the complete error text expected for it.
    std::string listing, out;
  } refusals[] = {
      {R"({"activeDirectories":[]})", "Error: Active Directory \"corp.example\" not found\n"},
      {R"({"activeDirectories":[{"domainName":"corp.example"}]})",
       "Error: Active Directory \"corp.example\" has no id\n"},
  };
  for (const Refusal& f : refusals) {
    SCOPED_TRACE(f.listing);
    // Rewrite() scripts an answer for the PUT here as well, so a write would be recorded and
    // returned. The second listing does contain the domain, but without an id there is no path to
    // write to.
    body = Rewrite({"enable=true"}, f.listing, "{}", &r, "enable-allowed-trusted-domains");
    EXPECT_TRUE(body.is_null());
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, f.out);
  }
}

// Secure parameters travel in the body only.
TEST_F(ActiveDirectoryE2eTest, PasswordsStayOutOfHistoryAuditAndLog) {
  // The listener's socket lives in the test's own directory and has to exist before the first
  // command runs.
  cli_runner::AuditListener audit(dir() + "/syslog");
  ASSERT_TRUE(audit.ok());
  // Points the command line tool at the listener, and so must be set before the loop starts it.
  env()["QUELBY_CLI_SYSLOG_SOCKET"] = audit.path();
  const std::string password = std::string("password=") + kPlanted;
  // One command for each operation that takes the password as a parameter, and a second delete
  // that reads it from standard input.
  const std::vector<std::vector<std::string>> commands = {
      {"ad", "create", "domain-name=corp.example", "user-name=adm", password, "machine-accounts=m1"},
      {"ad", "delete", "domain-name=corp.example", "user-name=adm", password},
      {"ad", "update-machine-accounts", "domain-name=corp.example", "user-name=adm", password, "machine-accounts=m1"},
      {"ad", "update-ldap-bind-credentials", "domain-name=corp.example", "user-name=adm", password},
      // Named bare, the password is one line of standard input.
      {"ad", "delete", "domain-name=corp.example", "user-name=adm", "password"},
  };
  for (const auto& words : commands) {
    SCOPED_TRACE(words[1]);
    server().ClearRequests();
    // The password is offered on standard input in every run, though only the last command names
    // the parameter without a value. The verbosity flag applies to every run, so the log search at
    // the end covers what is logged at that level.
    CliRun r = Cli(words, {"-v=3"}, std::string(kPlanted) + "\n");
    ASSERT_EQ(ApiRequests().size(), 1u);
    // Shows that the password really reached the service. Without this, the absence checks that
    // follow would also pass for a command that lost it.
    EXPECT_NE(ApiRequests()[0].body.find(kPlanted), std::string::npos);
    std::optional<std::string> record = audit.Next();
    // Fatal, since the checks below dereference the record; each command is expected to leave one.
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->find(kPlanted), std::string::npos) << *record;
    // The parameter stays visible in the record while its value becomes one asterisk per
    // character, 16 here. The same holds for the password read from standard input, which never
    // appeared among the words.
    EXPECT_NE(record->find("password=" + std::string(std::strlen(kPlanted), '*')), std::string::npos) << *record;
  }
  // Checked once after the loop, so that the logs of all the runs are searched together.
  EXPECT_EQ(Logs().find(kPlanted), std::string::npos);
}

}  // namespace
}  // namespace cluster_test
