/*
 * Checks that directory, key server and certificate records turn into exact JSON and exact URL
 * query text. Two of the tests are tables whose rows pair a record's read_write function with
 * input text, so one loop serves records of many types. A failed read comes back there as text
 * starting with "error: ", which lets errors be compared like any other result. The first table
 * expects output equal to its input, the second expects it to differ, and the last test fills
 * records in memory and looks only at the query string.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/certificates.rec.h"
#include "quelby/server/data/public/directory.rec.h"
#include "quelby/server/data/public/kms.rec.h"
#include "quelby/server/data/public/record_golden.h"
#include "util/record/query.h"

namespace quelby::server::data::public_ {
namespace {

// Equality is on bytes, so key order, spacing and the presence of false, 0 and null all count. The
// row {"domainName":null} pins that a null name is written out as null, and
// "trustedDomainsEnabled":false that a false which was given is not dropped.
TEST(DirectoryRecordsTest, GoldenJsonRoundTrips) {
  // A new row must list its keys in the order the record writes them, or the first comparison
  // fails although the JSON means the same. No row here gives a value for c.verbatim.
  const testing::GoldenCase goldens[] = {
      {"domain entry with admin, id mapping and organisation at the top level",
       testing::ReadWrite<ActiveDirectoryEntry>,
       R"({"domainName":"corp.example","userName":"svc","machineAccounts":["TARVEX1"],"workgroup":"CORP",)"
       R"("userIdMappingInfo":{"type":"kCentrify","centrifyZoneMapping":{"distinguishedName":"CN=z",)"
       R"("centrifySchema":"kCentrifyDynamicSchema_5_0"}},"fallbackUserIdMappingInfo":{"fixedMapping":{"uid":0,"gid":0}},)"
       R"("unixRootSid":"S-1-5-21-500","ldapProviderId":2,)"
       R"("preferredDomainControllers":[{"domainName":"corp.example","domainControllers":["dc1","dc2"]}],)"
       R"("tenantId":"t/","trustedDomainsEnabled":false,"forceRemove":true})"},
      {"domain entry without a name", testing::ReadWrite<ActiveDirectoryEntry>, R"({"domainName":null})"},
      {"join request", testing::ReadWrite<CreateActiveDirectoryEntryParams>,
       R"({"domainName":"corp.example","userName":"svc","overwriteExistingAccounts":false})"},
      {"CA path with its capital key", testing::ReadWrite<CaPathsParams>,
       R"({"authDomain":"a","clusterDomain":"b","AddCaPath":false})"},
      {"centrify zone listing", testing::ReadWrite<ListCentrifyZone>,
       R"({"zoneName":null,"description":"d","distinguishedName":"CN=z"})"},
      {"stored LDAP provider", testing::ReadWrite<LdapProviderResponse>,
       R"({"name":"l","preferredLdapServerList":["s1"],"port":636,"authType":"kSasl","useSsl":true,"tenantId":"t/",)"
       R"("attributeUid":"uidNumber","id":4})"},
      {"key server to add", testing::ReadWrite<KmsCreateRequestParameters>,
       R"({"serverType":"kCryptsoftKMS","id":1,"keyName":"k","cryptsoftKms":{"serverIp":"10.0.0.5","serverPort":5696,)"
       R"("kmipProtocolVersion":"1.2","additionalServerAddress":["10.0.0.6"]},"viewBoxIdList":[5],"usageType":"kArchival",)"
       R"("ownershipContext":"kOwnershipContextLocal","azureKms":{"customerKeyVault":{"azureCredentials":{"clientId":"c",)"
       R"("microsoftAuthMethod":"kAzureClientSecret"},"keyvaultUrl":"https://v"},"vaultOwner":"kCustomerManaged"}})"},
      {"stored key server reports no key material", testing::ReadWrite<KmsConfigurationResponse>,
       R"({"id":1,"serverType":"kAwsKMS","connectionStatus":true,"cryptsoftKms":{"clientCertificateExpiryDate":1700},)"
       R"("awsKms":{"cmkArn":"arn:aws:kms:k","authMethod":"kUseIAMRole","iamRoleArn":"arn:aws:iam::r"},)"
       R"("removalState":"kDontRemove","ownershipContext":"kOwnershipContextLocal"})"},
      {"AWS key without a region", testing::ReadWrite<AwsKmsConfiguration>, R"({"cmkKeyId":"id","verifySSL":false})"},
      {"web server certificate", testing::ReadWrite<SslCertificateConfig>,
       R"({"certificate":"-----BEGIN CERTIFICATE-----\n","lastUpdateTimeMsecs":1})"},
      {"certificate listing", testing::ReadWrite<ListCertResponse>,
       R"({"certificateList":[{"expiryDate":"2030-01-01","type":"kSapHana","hostIps":["10.0.0.7"]}]})"},
      {"certificate deploy", testing::ReadWrite<DeployCertParameters>,
       R"({"certFileName":"c.pem","validDays":365,"type":"kOther","hostsInfoList":[{"serverName":"h1","userName":"u"}]})"},
  };
  for (const testing::GoldenCase& c : goldens) {
    // The comparisons below do not print the row's name, so this trace is what identifies a
    // failing row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read_write(c.golden), c.golden);
    // The second trip changes the input but still expects c.golden, so the record has to restore
    // its own key spelling, such as AddCaPath with its capital. The altered text is printed on
    // failure because it appears nowhere in the table.
    std::string shouted = testing::ShoutedWithUnknownKeys(c.golden, c.verbatim);
    EXPECT_EQ(c.read_write(shouted), c.golden) << shouted;
  }
}

// The first three rows give an empty string or a 0 and expect {}, so for these fields empty and
// absent look the same after a trip.
TEST(DirectoryRecordsTest, PlainValuesAreLeftOutWhenEmpty) {
  // The last two rows concern an enumeration field: the unknown name kNoSuchKMS turns the whole
  // result into an error instead of falling back to a default, while the number 3 is accepted and
  // comes back as the name kAzureKMS.
  const testing::RewriteCase cases[] = {
      {"mapping type", testing::ReadWrite<UserIdMapping>, R"({"type":""})", "{}"},
      {"certificate details", testing::ReadWrite<CertificateDetails>, R"({"expiryDate":"","certFileName":""})", "{}"},
      {"deploy parameters", testing::ReadWrite<DeployCertParameters>, R"({"certFileName":"","validDays":0})", "{}"},
      {"an unknown server type fails the read", testing::ReadWrite<KmsConfiguration>, R"({"serverType":"kNoSuchKMS"})",
       "error: read: unrecognized enum ClusterConfigProto_KMSConfig_Type value \"kNoSuchKMS\""},
      {"a server type by number", testing::ReadWrite<KmsConfiguration>, R"({"serverType":3})",
       R"({"serverType":"kAzureKMS"})"},
  };
  for (const testing::RewriteCase& c : cases) EXPECT_EQ(c.read_write(c.input), c.want) << c.what;
}

// Each expected string is complete, so it also shows that the fields left unset here add nothing
// to the query.
TEST(DirectoryRecordsTest, QueryRecords) {
  ActiveDirectoryQueryParameters ad;
  // A list repeats its key for each element, giving domains=a.example&domains=b.example.
  ad.Domains = {"a.example", "b.example"};
  // Nesting adds no prefix: the value two levels down appears as plain tenantIds, with its slash
  // escaped as %2F.
  ad.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"t/"};
  KmsListQueryParameters kms;
  kms.Id = 3;
  // An assigned false is still sent, so it stays distinct from a field that was not assigned.
  kms.IncludeZudedKms = false;
  ListCentrifyZonesParams zones;
  // The blank is there to show that it becomes + in the query.
  zones.DomainName = "corp example";
  EXPECT_EQ(record::BuildQueryParams(ad), "domains=a.example&domains=b.example&tenantIds=t%2F");
  EXPECT_EQ(record::BuildQueryParams(kms), "id=3&includeZudedKms=false");
  EXPECT_EQ(record::BuildQueryParams(zones), "domainName=corp+example");
}

}  // namespace
}  // namespace quelby::server::data::public_
