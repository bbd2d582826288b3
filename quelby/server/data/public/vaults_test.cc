/*
 * Checks that vault, remote-cluster, alert and service-flag records survive a trip from JSON to a
 * record and back, and that two query records become exact URL query strings. The JSON tests are
 * tables whose rows pick a record type through a testing::ReadWrite instance; it yields the
 * rewritten JSON, or an error text naming the stage that failed, read or write. Rows share no
 * state, so their order within a table does not matter.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/alerts.rec.h"
#include "quelby/server/data/public/record_golden.h"
#include "quelby/server/data/public/remote_clusters.rec.h"
#include "quelby/server/data/public/service_flags.rec.h"
#include "quelby/server/data/public/vaults.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace quelby::server::data::public_ {
namespace {

// A golden text is its own expected output, so it has to be spelled exactly as the writer spells
// it: same key order, no spaces between tokens. Odd keys such as bucketNamesapce are part of the
// format under test, and correcting one here would make the comparison fail.
TEST(VaultRecordsTest, GoldenJsonRoundTrips) {
  // A row holds a label, the read-write function and the golden text; the first row also lists a
  // name for the variant helper used below. Explicit zeros and falses, such as bytesPerSecond 0 or
  // isStale false, must come back rather than be dropped as empty. The nearly empty vault shows
  // another rule: desiredWalLocation is written as null even when it has no value.
  const testing::GoldenCase goldens[] = {
      {"S3 target with its odd keys as spelled", testing::ReadWrite<Vault>,
       R"({"id":12,"name":"s3-archive","type":"kAmazon","externalTargetType":"kS3",)"
       R"("config":{"bucketName":"b","amazon":{"accessKeyId":"AKIA","authMethod":"kUseIAMUser","region":"us-east-1",)"
       R"("signatureVersion":4,"tierType":"kAmazonS3StandardIA","tiers":["kAmazonGlacier"],)"
       R"("c2sAccessPortal":{"baseUrl":"https://p","agency":"a"},"IsLambdaBasedGCEnabled":false}},)"
       R"("compressionPolicy":"kCompressionHigh","encryptionPolicy":"kEncryptionStrong","usageType":"kArchival",)"
       R"("desiredWalLocation":"kDisk","vaultBandwidthLimits":{"upload":{"rateLimitBytesPerSec":1048576,)"
       R"("bandwidthLimitOverrides":[{"bytesPerSecond":0,"timePeriods":{"days":["kMonday"]},"ioRate":"kLow"}],)"
       R"("timezone":"UTC","ioRate":"kHigh"}},"cloudArchivalDirectConfig":{"bucketNamesapce":"ns",)"
       R"("physicalQuota":{"hardLimitBytes":1}},"tenantIds":["t/"],"cloudDomainList":[{"domainId":1,"viewBoxId":5}],)"
       R"("vaultOwnership":"kOwnershipContextLocal"})",
       {"timePeriods"}},
      {"empty target names its WAL place", testing::ReadWrite<Vault>, R"({"desiredWalLocation":null})"},
      {"other stores", testing::ReadWrite<VaultConfig>,
       R"({"google":{"projectId":"p","tierType":"kGoogleColdline"},"azure":{"storageAccountName":"acct",)"
       R"("tierType":"kAzureTierCool","isWormEnabled":true,"authMethod":"kAzureManagedIdentity"},)"
       R"("qstar":{"username":"u","host":"q","port":443,"useHttps":true,"integralVolumeNames":["iv"]},)"
       R"("nas":{"mountPath":"/m","shareType":"kNFS","nfsVersionNumber":"kNfsVersionNumber4_1"},)"
       R"("oracle":{"tenant":"o","tierType":"kOracleTierArchive"}})"},
      {"background activity schedule", testing::ReadWrite<BandwidthLimit>, R"({"ioRate":"kNoActivity"})"},
      {"remote cluster with the common part and intent at the top level", testing::ReadWrite<RemoteCluster>,
       R"({"isStale":false,"localIps":["10.0.0.1"],"clusterId":99,"name":"dr","remoteIps":["10.9.0.1"],)"
       R"("bandwidthLimit":{"rateLimitBytesPerSec":10},"viewBoxPairInfo":[{"localViewBoxId":5,"remoteViewBoxId":6,)"
       R"("remoteViewBoxName":"r"}],"userName":"admin","purposeReplication":true,"purposeRemoteAccess":false,)"
       R"("remoteAccessCredentials":{"username":"admin","otpType":"Totp","skipForcePasswordChange":true},)"
       R"("autoRegisterTarget":false,"reverseRegisted":true})"},
      {"registration", testing::ReadWrite<RegisterRemoteCluster>,
       R"({"remoteQuelbyPorts":[443],"validateOnly":true,"name":"dr","compressionEnabled":true})"},
      {"alert", testing::ReadWrite<Alert>,
       R"({"id":"a1","alertCode":"CE00610012","firstTimestampUsecs":1,"alertCategory":"kDisk","alertType":1007,)"
       R"("severity":"kCritical","alertState":"kResolved","propertyList":[{"key":"node","value":"10.0.0.3"}],)"
       R"("dedupTimestamps":[1,2],"dedupCount":2,"resolutionDetails":{"resolutionId":3,"userName":"admin"},)"
       R"("alertDocument":{"alertName":"Disk failed"},"alertTypeBucket":"kHardware","resolvedTimestampUsecs":5})"},
      {"alerting options of a job", testing::ReadWrite<AlertingConfig>,
       R"({"emailAddresses":["a@example.com"],"emailDeliveryTargets":[{"emailAddress":"b@example.com","locale":"en-us",)"
       R"("recipientType":"kTo"}],"raiseObjectLevelFailureAlert":false})"},
      {"alert filter", testing::ReadWrite<AlertParams>,
       R"({"alertTypeList":[1],"alertCategoryList":["kBackupRestore"],"alertStateList":["kOpen"],)"
       R"("alertSeverityList":["kWarning"],"tenantIds":["t/"],"alertName":"x"})"},
      {"feature flag that is on", testing::ReadWrite<FeatureFlag>,
       R"({"name":"f","isUiFeature":true,"isApproved":true,"reason":"","timestamp":0})"},
      {"service flags", testing::ReadWrite<ServiceGflags>,
       R"({"serviceName":"kOstrel","gflags":[{"name":"v","value":"2","reason":"debug","timestamp":1}]})"},
      {"flag update", testing::ReadWrite<UpdateGflagParameters>,
       R"({"serviceName":"kMorvane","gflags":[{"name":"x","value":"1","productModel":"C6000"}],"effectiveNow":false})"},
  };
  for (const testing::GoldenCase& c : goldens) {
    // Puts the row's label into failure output, since the expectations below have the same line
    // numbers for the whole table.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read_write(c.golden), c.golden);
    // The variant is derived from the golden text and must be rewritten to the golden text itself,
    // so nothing the helper changes may reach the output. It is printed on failure because the
    // table does not contain it.
    std::string shouted = testing::ShoutedWithUnknownKeys(c.golden, c.verbatim);
    EXPECT_EQ(c.read_write(shouted), c.golden) << shouted;
  }
}

TEST(VaultRecordsTest, ReadsThatChangeOrFail) {
  // A feature flag with an empty name and two false booleans shrinks to {}, although the golden
  // table keeps an empty reason and a zero timestamp: omission is decided field by field. The
  // unknown type kFloppy passes the read as -1 and is refused only by the write, while a numeric
  // IO rate already stops the read.
  const testing::RewriteCase cases[] = {
      {"an off feature flag carries no isApproved", testing::ReadWrite<FeatureFlag>,
       R"({"name":"","isUiFeature":false,"isApproved":false})", "{}"},
      {"flag texts are plain", testing::ReadWrite<Gflag>, R"({"name":"","value":"","productModel":""})", "{}"},
      {"alert name is plain", testing::ReadWrite<AlertParams>, R"({"alertName":""})", "{}"},
      {"a target type outside the table is read as -1 and cannot be written back", testing::ReadWrite<Vault>,
       R"({"type":"kFloppy"})",
       "error: write: json: error calling MarshalJSON for type *public.VaultType: Unknown vault type -1"},
      {"an IO rate by number fails", testing::ReadWrite<BandwidthLimit>, R"({"ioRate":1})",
       "error: read: Invalid IO Rate 1"},
  };
  for (const testing::RewriteCase& c : cases) EXPECT_EQ(c.read_write(c.input), c.want) << c.what;
}

TEST(VaultRecordsTest, QueryRecords) {
  VaultQueryParameters v;
  v.Name = "s3 archive";
  // An explicit false still has to appear in the query.
  v.IncludeMarkedForRemoval = false;
  v.TenantIds = {"t/"};
  RemoteClusterParams r;
  r.ClusterIds = {1, 2};
  r.PurposeReplication = true;
  // Keys are expected in alphabetical order, not in the order of assignment above. Values are
  // form-encoded: the space in the name becomes + and the slash in t/ becomes %2F.
  EXPECT_EQ(record::BuildQueryParams(v), "includeMarkedForRemoval=false&name=s3+archive&tenantIds=t%2F");
  // A list repeats its key for each element, in list order, instead of joining 1 and 2 into one
  // value.
  EXPECT_EQ(record::BuildQueryParams(r), "clusterIds=1&clusterIds=2&purposeReplication=true");
}

}  // namespace
}  // namespace quelby::server::data::public_
