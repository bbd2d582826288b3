// Every operation that prints a record with a secret field, against a
// service whose answers carry a secret in that field: in every output format
// the secret prints as **** (or not at all), unless the operation's table row
// says it hands the secret out.
#include <filesystem>
#include <fstream>

#include "quelby/cli/main/exchange_table.h"

namespace secret_output_test {
namespace {

using cli_runner::CliRun;
using fake_mgmt::RecordedRequest;
using fake_mgmt::Reply;

// Distinctive enough not to turn up by chance, and made of letters, digits and hyphens, so JSON
// output would show it unescaped and a plain text search finds it. The Typed- values in the rows
// below are different texts, which this test does not search for.
constexpr char kSecret[] = "Planted-Secret-7731";

// One answer document per record type, the secret in its secret field(s).
std::string Doc(const std::string& json) {
  std::string out = json;
  // Each search starts again from the front until no marker is left, so a document may hold
  // several; kKms has two. The loop ends because kSecret does not itself contain $S.
  for (size_t at; (at = out.find("$S")) != std::string::npos;) out.replace(at, 2, kSecret);
  return out;
}

const std::string kRemoteStorage = Doc(
    R"({"id":17,"product":"FlashBlade","flashbladeParams":{"registrationParams":{"ip":"10.9.0.1","apiToken":"$S"}}})");
// Built from the finished kRemoteStorage, so it needs no Doc call of its own. It must stay below
// that constant, since namespace-scope strings in one source file are initialized in the order
// they are defined.
const std::string kRemoteStorages = R"({"remoteStorages":[)" + kRemoteStorage + "]}";
const std::string kProxy = Doc(R"({"name":"corp","address":"10.0.0.7","port":8080,"username":"u","password":"$S"})");
const std::string kAd = Doc(R"({"domainName":"corp.example","userName":"adm","password":"$S","workgroup":"CORP"})");
// Holds both an AWS and an Azure secret, the second one nested three objects down, so masking that
// looked at top-level fields alone would miss them.
const std::string kKms = Doc(
    R"({"id":6,"serverName":"k2","awsKms":{"accessKeyId":"A","secretAccessKey":"$S"},)"
    R"("azureKms":{"tarvexKeyVault":{"azureCredentials":{"clientSecretKey":"$S"}}}})");
const std::string kLdap = Doc(R"({"id":7,"name":"corp","userDistinguishedName":"cn=admin","userPassword":"$S"})");
const std::string kPostgres = Doc(R"({"nodeId":1,"nodeIp":"10.0.0.1","defaultUsername":"u","defaultPassword":"$S"})");
// Two secret fields in one record: masking the password but not the encryption key would still
// fail the row.
const std::string kRemoteCluster = Doc(
    R"({"clusterId":5,"name":"r1","remoteIps":["10.0.0.9"],"encryptionKey":"$S","userName":"u","password":"$S"})");
const std::string kUser = Doc(
    R"({"username":"u1","domain":"LOCAL","roles":["TARVEX_VIEWER"],"sid":"S-1","password":"$S","s3SecretKey":"$S"})");
const std::string kVault = Doc(
    R"({"id":7,"name":"v","config":{"amazon":{"accessKeyId":"K","secretAccessKey":"$S"}}})");
const std::string kNodeAccess = Doc(R"({"enableTshNodeAccess":true,"nodeAccessToken":"$S"})");
// Both secrets sit inside readUser, one level below the top of the record.
const std::string kSnmp = Doc(
    R"({"operation":"kOperationEnable","systemInfo":{"sysName":"n1"},"readUser":{"userName":"r","authPassword":"$S","privPassword":"$S"}})");
const std::string kSupportServer = Doc(R"({"hostname":"s.example","port":22,"reverseTunnelKey":"$S"})");
// Two secrets lie at the top level and a third inside amqpTargetConfig. The DNS servers and domain
// names are there because the same record also answers the rows that deal with just those parts of
// the cluster.
const std::string kCluster = Doc(
    R"({"id":4211,"name":"c1","upgradePkgPollingAuthKey":"$S","activeMonitoringAuthKey":"$S",)"
    R"("amqpTargetConfig":{"password":"$S"},"dnsServerIps":["10.0.0.53"],"domainNames":["a.com"],)"
    R"("clusterAuditLogConfig":{"enabled":true}})");
const std::string kSslCert = Doc(R"({"certificate":"CERT","privateKey":"$S","lastUpdateTimeMsecs":1})");
// Used by two rows with opposite results: get-linux-user-mfa must mask the secret, while
// update-linux-user-mfa must show it.
const std::string kMfaConfig = Doc(R"({"enabled":true,"mfaCode":"$S","totpSecretKey":"$S","totpUri":"$S"})");

// One command and the replies it gets. The defaults of the last two members describe the common
// strict case, so a row that names neither must print **** in JSON and never the secret.
struct Row {
  std::vector<std::string> words;
  std::string get;    // the answer to every GET
  std::string write;  // the answer to every other request
  bool handsOut = false;           // the JSON output shows the secret
  // The JSON output holds the secret field masked (false: the command
  // leaves it out itself).
  bool printsSecretField = true;
};

// Wraps one record in a JSON array. Many rows answer a GET with this form and a write with the
// bare record.
std::string List(const std::string& doc) { return "[" + doc + "]"; }

// A row ending in "false, false" must keep the secret out but need not show ****; a row ending in
// "true" must show it in JSON. Both replies are given even where a command may use just one, so a
// row does not depend on how many requests its command makes. An operation that prints a record
// with a secret needs a row here to be covered.
std::vector<Row> Rows() {
  return {
      {{"nfs-share", "list-remote-storages"}, kRemoteStorages, kRemoteStorages, false, false},
      {{"cluster", "get-proxy-servers"}, List(kProxy), kProxy, false, false},
      {{"cluster", "update-proxy-server", "name=corp", "address=10.0.0.8", "port=8080"}, List(kProxy), kProxy,
       false, false},
      {{"ad", "list"}, List(kAd), kAd},
      {{"ad", "enable-trusted-domains-discovery", "domain-name=corp.example", "enable-trusted-domain=true"}, List(kAd),
       kAd},
      {{"ad", "set-ldap-provider", "domain-name=corp.example", "ldap-id=5"}, List(kAd), kAd},
      {{"kms", "list"}, List(kKms), kKms, false, false},
      {{"ldap", "list"}, List(kLdap), kLdap},
      {{"ldap", "edit", "ldap-id=7", "port=636"}, List(kLdap), kLdap},
      {{"custom-reporting", "database"}, List(kPostgres), kPostgres, false, false},
      {{"remote-cluster", "list", "ids=5"}, List(kRemoteCluster), kRemoteCluster, false, false},
      {{"remote-cluster", "update", "cluster-id=5", "bandwidth-limit=999"}, List(kRemoteCluster), kRemoteCluster,
       false, false},
      {{"user", "list"}, List(kUser), kUser},
      {{"user", "create", "user-name=u1", "password=Typed-Pw-1"}, List(kUser), kUser},
      {{"user", "update", "user-name=u1", "user-description=new"}, List(kUser), kUser},
      {{"vault", "list"}, List(kVault), kVault, false, false},
      {{"vault", "edit", "id=7", "desc=new"}, List(kVault), kVault, false, false},
      {{"snmp", "get-info"}, kSnmp, kSnmp, false, false},
      {{"support-server", "list"}, kSupportServer, kSupportServer, false, false},
      {{"support-server", "update", "hostname=new.example", "port=2022"}, kSupportServer, kSupportServer, false,
       false},
      {{"cluster", "get-info"}, kCluster, kCluster},
      {{"cluster", "get-dns-server"}, kCluster, kCluster},
      {{"cluster", "update", "new-name=c2"}, kCluster, kCluster},
      {{"cluster", "update-upgrade-pkg-polling", "enable=false"}, kCluster, kCluster},
      {{"cluster", "list-ssl-cert-details"}, kSslCert, kSslCert, false, false},
      {{"user", "get-linux-user-mfa"}, kMfaConfig, kMfaConfig},
      {{"nfs-share", "register-remote-storage", "ip=10.9.0.1", "api-token=Typed-T-1"}, kRemoteStorage, kRemoteStorage,
       false, false},
      {{"nfs-share", "update-remote-storage", "id=17", "ip=10.9.0.2", "api-token=Typed-T-2"}, kRemoteStorage,
       kRemoteStorage, false, false},
      {{"ad", "create", "domain-name=corp.example", "user-name=adm", "password=Typed-Pw-2", "machine-accounts=m1"},
       List(kAd), kAd},
      {{"ad", "update-machine-accounts", "domain-name=corp.example", "user-name=adm", "password=Typed-Pw-3",
        "machine-accounts=A,B"},
       List(kAd), kAd},
      {{"ad", "set-ignored-trusted-domains", "domain-name=corp.example", "clear-ignored-trusted-domains=true"},
       List(kAd), kAd},
      {{"ad", "set-preferred-domain-controllers", "active-directory-domain-name=corp.example", "domain-controllers=A"},
       List(kAd), kAd},
      {{"kms", "create-aws", "key-name=k2", "arn=arn:1", "auth-method=iamrole"}, List(kKms), kKms, false, false},
      {{"kms", "create-azure", "key-name=k3", "azure-kms-auth-method=clientsecret", "azure-client-id=c1",
        "azure-client-secret-key=Typed-Az-1", "keyvault-url=https://v", "vault-owner=TarvexManaged"},
       List(kKms), kKms, false, false},
      {{"ldap", "create", "ldap-name=corp", "user-distinguished-name=cn=admin", "user-password=Typed-Pw-4",
        "base-distinguished-name=dc=corp", "auth-type=simple", "domain-name=corp.example"},
       List(kLdap), kLdap},
      {{"remote-cluster", "create", "remote-ips=10.0.0.1", "user-name=admin", "password=Typed-Pw-5"},
       List(kRemoteCluster), kRemoteCluster, false, false},
      {{"vault", "create", "name=t", "compression-enabled=false", "encryption-enabled=false", "usage-type=Archival",
        "vault-type=amazon", "tier-type=Amazon-glacier", "aws-access-key-id=AKID", "aws-secret-access-key=Typed-S-1",
        "aws-region=us-east-1", "bucket-name=b1"},
       List(kVault), kVault, false, false},
      {{"vault", "update", "id=7", "aws-secret-access-key=Typed-S-2"}, List(kVault), kVault, false, false},
      {{"snmp", "set-option", "nms-server=10.0.0.9", "operation=enable", "user=public", "user-type=read"}, kSnmp, kSnmp,
       false, false},
      {{"support-server", "rt", "enable=false"}, kSupportServer, kSupportServer, false, false},
      {{"support-server", "remove-authorized-user", "clear-all=true"}, kSupportServer, kSupportServer, false, false},
      {{"cluster", "info", "show-stats=true"}, kCluster, kCluster},
      {{"cluster", "get-domain-names"}, kCluster, kCluster},
      {{"cluster", "ls-ssh-keys"}, kCluster, kCluster},
      {{"cluster", "edit-active-mon", "enable=false"}, kCluster, kCluster},
      {{"cluster", "update-active-monitoring", "enable=true", "auth-key=Typed-K-1"}, kCluster, kCluster},
      {{"cluster", "update-dns-servers", "dns-server-ips=10.0.0.54"}, kCluster, kCluster},
      {{"cluster", "update-domain-names", "domain-names=b.com"}, kCluster, kCluster},
      {{"cluster", "ls-ssl-cert"}, kSslCert, kSslCert, false, false},
      // Those that hand a secret out.
      {{"user", "update-linux-user-mfa", "current-password=p", "disable=true"}, kMfaConfig, kMfaConfig, true},
      {{"support-server", "host-access-token"}, kNodeAccess, kNodeAccess, true},
      {{"support-server", "ls-host-access"}, kNodeAccess, kNodeAccess, true},
      {{"support-server", "host-access", "tsh-enable=false", "ssh-enable=false"}, kNodeAccess, kNodeAccess, true},
  };
}

class SecretOutputTest : public cluster_test::ExchangeTest {};

TEST_F(SecretOutputTest, MaskedInEveryFormatUnlessHandedOut) {
  // The handlers below capture this pointer by reference, so they are registered once and follow
  // whichever row is current. Commands must therefore run inside the loop, while it points to a
  // live row.
  const Row* current = nullptr;
  for (const char* method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
    // Captured by value below, because this variable ends with its loop pass while the handler
    // stays registered.
    const bool get = std::string(method) == "GET";
    // The prefix "/" matches every path, so a row does not have to name the endpoints its command
    // calls.
    server().OnPrefix(method, "/", [&current, get](const RecordedRequest&) {
      return Reply::Json(200, get ? current->get : current->write);
    });
  }
  // The stand-in's own user route (a password change) stands aside too.
  server().On("PUT", cluster_test::V1Public("/users"),
              [&current](const RecordedRequest&) { return Reply::Json(200, current->write); });
  // The vector returned by Rows() lives until the loop ends, which keeps the address stored in
  // current valid during each run.
  for (const Row& row : Rows()) {
    current = &row;
    // The empty string stands for the default text output, for which no -output flag is passed.
    for (const std::string format : {"", "json", "prettyjson"}) {
      std::string line;
      for (const auto& w : row.words) line += w + " ";
      // Names the command and format in any failure message, since all rows share the same
      // assertions.
      SCOPED_TRACE(line + "-output=" + format);
      std::vector<std::string> flags;
      if (!format.empty()) flags.push_back("-output=" + format);
      CliRun r = Cli(row.words, flags);
      // Without this check a command that failed early would pass the absence checks below, having
      // printed no record at all.
      EXPECT_EQ(r.code, 0) << r.out << r.err;
      const bool shown = r.out.find(kSecret) != std::string::npos;
      if (!row.handsOut) {
        EXPECT_FALSE(shown) << r.out;
        if (!format.empty() && row.printsSecretField) {
          // Absence alone could mean that the field was lost on the way. Finding **** shows that
          // something was masked; text output is exempt, as it may leave the field out.
          EXPECT_NE(r.out.find("****"), std::string::npos) << r.out;
        }
      } else if (!format.empty()) {
        // Asked of the two JSON formats only. For a row that hands its secret out, the text output
        // is not checked either way.
        EXPECT_TRUE(shown) << r.out;
      }
      // Applies to every row: handing a secret out on standard output does not allow it on
      // standard error.
      EXPECT_EQ(r.err.find(kSecret), std::string::npos) << r.err;
    }
  }
  // Read after the loop and without regard to handsOut, so the logs may not hold the secret even
  // when a command prints it.
  EXPECT_EQ(Logs().find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace secret_output_test
