/*
 * Checks the JSON and query-string forms of the view, file-lock, open-file, storage-domain and
 * user-quota records. Golden rows must be rewritten unchanged, a second table covers input that is
 * altered or refused, and one test writes an out-of-range value set directly in memory. The last
 * test builds URL queries from filled records. The tables use testing::ReadWrite instances, so one
 * loop can run rows of different record types.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/file_services.rec.h"
#include "quelby/server/data/public/quotas.rec.h"
#include "quelby/server/data/public/record_golden.h"
#include "quelby/server/data/public/storage_domains.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"

namespace quelby::server::data::public_ {
namespace {

// Covers mainly which keys are written when empty, which nested parts appear at the top level of
// their owner, and whether large integers survive. A row's label says which of these it is there
// for.
TEST(ViewRecordsTest, GoldenJsonRoundTrips) {
  // The lock settings carry 18446744073709551615, the largest uint64, and 9223372036854775808, one
  // more than an int64 can hold, so a detour through a signed or floating-point number would show
  // up. Null in a golden marks a key that is written even without a value, such as the three paths
  // of the directory clone. A page without a cookie has no cookie key at all. Spellings like
  // leaseTye belong to the format and must stay.
  const testing::GoldenCase goldens[] = {
      {"view with its settable part at the top level", testing::ReadWrite<View>,
       R"({"name":"v1","viewId":3,"viewBoxId":5,"allSmbMountPaths":["\\\\c\\v1"],"viewProtection":{"inactive":true},)"
       R"("aliases":[{"aliasName":"a","viewPath":"/d"}],"stats":{"id":3,"dataUsageStats":{"numFiles":10}},)"
       R"("s3KeyMappingConfig":"kHierarchical","intent":{"TemplateId":null,"TemplateName":"backup"},)"
       R"("description":"d","qos":{"principalName":"TestAndDev High"},"subnetWhitelist":[{"ip":"10.0.0.0",)"
       R"("netmaskBits":8,"nfsRootSquash":false,"nfsAccess":"kReadOnly"}],"netgroupWhitelist":[{"name":"ng",)"
       R"("nfsAccess":"kReadWrite","nfsSquash":"kRootSquash"}],"logicalQuota":{"hardLimitBytes":1099511627776},)"
       R"("protocolAccess":"kNFSOnly","securityMode":"kUnifiedMode","sharePermissions":[{"type":"kAllow",)"
       R"("mode":"kFolderOnly","access":"kFullControl","sid":"S-1-1-0","specialAccessMask":4294967295}],)"
       R"("fileExtensionFilter":{"mode":"kBlacklist","fileExtensionsList":["exe"]},)"
       R"("fileLockConfig":{"lockingProtocol":"kSetAtime","autoLockAfterDurationIdle":18446744073709551615,)"
       R"("expiryTimestampMsecs":9223372036854775808,"mode":"kCompliance"},)"
       R"("antivirusScanConfig":{"isEnabled":true,"scanTimeoutUsecs":0},)"
       R"("nfsRootPermissions":{"uid":0,"gid":0,"mode":493},"nfsAllSquash":{"uid":65534,"gid":65534},)"
       R"("viewPinningConfig":{"enabled":null,"pinnedTimeSecs":3600}})"},
      {"clone request carries the settable part beside its own keys", testing::ReadWrite<CloneViewRequest>,
       R"({"sourceViewName":"v1","cloneViewName":"v2","kepSafeExpiryUsecs":0,"description":"clone","isReadOnly":true})"},
      {"directory clone writes its three keys always", testing::ReadWrite<CloneDirectoryParams>,
       R"({"sourceDirectoryPath":null,"destinationParentDirectoryPath":null,"destinationDirectoryName":null})"},
      {"alias answer", testing::ReadWrite<CreateViewAliasResponseBody>,
       R"({"aliasName":"a","viewName":"v1","enableFilerAuditLog":false,"message":"ok"})"},
      {"file lock", testing::ReadWrite<FileLockStatus>,
       R"({"state":"kHold","lockTimestampMsecs":1,"holdTimestampMsecs":3,"mode":"kEnterprise"})"},
      {"open files with sessions, opens and leases as spelled", testing::ReadWrite<SmbActiveFileOpensResponse>,
       R"({"activeFilePaths":[{"viewName":"v1","viewId":3,"filePath":"/a.txt","activeSessions":[{"sessionId":9,)"
       R"("clientIp":"10.0.0.8","username":"u","activeOpens":[{"openId":77,)"
       R"("accessInfoList":["kFileReadData","kGenericAll"],"othersCanRead":true,"othersCanDelete":false,)"
       R"("leaseInfo":{"isBreaking":false,"leaseTye":["kReadCacheLease"]}}]}]}],"cookie":"c2"})"},
      {"last page has no cookie", testing::ReadWrite<ListNlmLocksResponse>,
       R"({"filesNlmLocks":[{"nlmLocks":[{"clientId":"host1","lockRanges":[{"offset":18446744073709551615,)"
       R"("length":0,"isExclusive":true}]}],"fileId":{"viewId":3,"rootInodeId":1,"entityId":12}}]})"},
      {"storage domain always names id, partition, subnets and S3", testing::ReadWrite<ViewBox>,
       R"({"id":null,"name":null,"clusterPartitionId":null,"clientSubnetWhiteList":null,"s3BucketsAllowed":null,)"
       R"("clusterPartitionName":null})"},
      {"storage domain with its policy", testing::ReadWrite<ViewBox>,
       R"({"id":5,"name":"DefaultStorageDomain","clusterPartitionId":3,"clientSubnetWhiteList":[{"ip":"10.0.0.0",)"
       R"("s3Access":"kDisabled","tenantId":"t/"}],"storagePolicy":{"deduplicationEnabled":true,)"
       R"("compressionPolicy":"kCompressionLow","erasureCodingInfo":{"numDataStripes":4,"numCodedStripes":2},)"
       R"("encryptionPolicy":"kEncryptionStrong","downTierDelaySecsList":[0,3600],"numFailuresTolerated":1,)"
       R"("numNodeFailuresTolerated":null},"physicalQuota":{"alertThresholdPercentage":85},"s3BucketsAllowed":false,)"
       R"("tenantIdVec":["t/"],"clusterPartitionName":"p","removalState":"kDontRemove",)"
       R"("schemaInfoList":[{"metricName":"m"}],"vaultId":0})"},
      {"empty storage policy names its two failure counts", testing::ReadWrite<StoragePolicy>,
       R"({"numFailuresTolerated":null,"numNodeFailuresTolerated":null})"},
      {"user quota answer embeds the user and quota", testing::ReadWrite<UserQuotaAndUsage>,
       R"({"usageBytes":100,"unixUid":4294967295,"sid":"S-1-5-21","quotaPolicy":{"hardLimitBytes":1000}})"},
      {"user quotas of a view", testing::ReadWrite<ViewUserQuotas>,
       R"({"userQuotaSettings":{"enableUserQuota":true},"summaryForView":{"totalNumUsers":2},)"
       R"("summaryForUser":{"totalNumViews":4294967295},"quotaAndUsageInAllViews":[{"viewId":null,"viewName":null}],)"
       R"("usersQuotaAndUsage":[{"sid":"S-1"}],"cookie":"next"})"},
      {"quota writes name their view always", testing::ReadWrite<ViewUserQuotaParameters>,
       R"({"viewName":null,"userQuotaPolicy":{"unixUid":1000,"quotaPolicy":{"hardLimitBytes":5}}})"},
      {"settings update embeds the settings", testing::ReadWrite<UpdateUserQuotaSettingsForView>,
       R"({"viewName":null,"inheritDefaultPolicyFromViewbox":false,"enableUserQuota":false})"},
      {"quota delete", testing::ReadWrite<DeleteViewUsersQuotaParameters>,
       R"({"viewName":"v1","userIds":[{"unixUid":0},{"sid":"S-1"}],"deleteAll":false})"},
  };
  for (const testing::GoldenCase& c : goldens) {
    // Names the row in the output of both expectations that follow.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read_write(c.golden), c.golden);
    // Second pass over the same row: the altered text must lead to the same output as the golden
    // one, so the reader has to tolerate what the helper changes. The text is printed on failure
    // because it exists only here.
    std::string shouted = testing::ShoutedWithUnknownKeys(c.golden, c.verbatim);
    EXPECT_EQ(c.read_write(shouted), c.golden) << shouted;
  }
}

// Here the expected text differs from the input, either because something is left out or because
// the read fails.
TEST(ViewRecordsTest, ReadsThatChangeOrFail) {
  // An empty list and a null are both dropped, so the lease record becomes {}. For uint64 fields,
  // 18446744073709551616 is one past the maximum and -1 is below zero; both must be refused with
  // the field named, not wrapped around. The unknown compression name and the numeric permission
  // type are stopped by the read as well, so no record gets as far as the writer.
  const testing::RewriteCase cases[] = {
      {"an empty list is left out", testing::ReadWrite<SmbLeaseInfo>, R"({"leaseTye":[],"leaseBreakType":null})", "{}"},
      {"uint64 above its range", testing::ReadWrite<LockRange>, R"({"offset":18446744073709551616})",
       "error: read: json: cannot unmarshal number 18446744073709551616 into Go struct field LockRange.offset of type "
       "uint64"},
      {"negative uint64", testing::ReadWrite<LockRange>, R"({"length":-1})",
       "error: read: json: cannot unmarshal number -1 into Go struct field LockRange.length of type uint64"},
      {"compression outside its table cannot be written", testing::ReadWrite<StoragePolicy>,
       R"({"compressionPolicy":"kCompressionTurbo"})",
       "error: read: Undefined compression policy: kCompressionTurbo"},
      {"a table-kind permission given a number", testing::ReadWrite<SmbPermission>, R"({"type":1})",
       "error: read: Invalid enum 1"},
  };
  for (const testing::RewriteCase& c : cases) EXPECT_EQ(c.read_write(c.input), c.want) << c.what;
}

TEST(ViewRecordsTest, CompressionIsWrittenFromTheValue) {
  StoragePolicy p;
  // The value is set by a cast because the JSON reader would refuse an unknown name before the
  // writer could be reached.
  p.Compression = static_cast<CompressionPolicy>(5);
  std::string out, err;
  // Writing must fail as a whole. The text checked next wraps the message of
  // ConvertCompressionPolicyToString, which has no table row for 5.
  EXPECT_FALSE(record::ToJson(p, &out, &err));
  EXPECT_EQ(err, "json: error calling MarshalJSON for type public.CompressionPolicy: Invalid compression policy: 5");
}

TEST(ViewRecordsTest, QueryRecords) {
  // The query is built while the table is initialised and held as an owned string, so rows made
  // from different record types fit one array.
  struct Case {
    const char* what;
    std::string query;
    const char* want;
  };
  GetSmbConnectionParam smb;
  smb.ViewNames = {"v 1"};
  smb.ViewIds = {3, 4};
  smb.MaxCount = 10;
  SmbActiveOpenQueryParameters opens;
  opens.ViewName = "v1";
  opens.PageCount = 100;
  opens.Cookie = "a/b";
  QueryViewBoxParams boxes;
  boxes.Names = {"a"};
  boxes.FetchStats = true;
  // This field sits two records deep, yet the expected query shows it as plain allUnderHierarchy,
  // with no prefix from the enclosing members.
  boxes.MultiTenancyFilterParams.MultiTenancyBaseParams.AllUnderHierarchy = false;
  ViewUserQuotasQueryParameters quotas;
  quotas.ViewName = "v1";
  // The largest 32-bit unsigned value; it must come out as 4294967295 and not as -1.
  quotas.UnixUid = 4294967295u;
  quotas.UserUnixIdsForView = {1000, 1001};
  FileLockStatusParams lock;
  lock.Path = "/dir/f.txt";
  // Keys are expected in alphabetical order whatever the order of assignment, and lists repeat
  // their key, as in viewIds=3&viewIds=4. The storage-domain row also expects includeHidden and
  // includeMarkedForRemoval as false although neither is set above, so these two are written
  // regardless. A lock query with nothing set gives the empty text, without a stray separator.
  const Case cases[] = {
      {"smb connections", record::BuildQueryParams(smb), "maxCount=10&viewIds=3&viewIds=4&viewNames=v+1"},
      {"open files page", record::BuildQueryParams(opens), "cookie=a%2Fb&pageCount=100&viewName=v1"},
      {"storage domains", record::BuildQueryParams(boxes), "allUnderHierarchy=false&fetchStats=true&includeHidden=false&includeMarkedForRemoval=false&names=a"},
      {"user quotas", record::BuildQueryParams(quotas),
       "unixUid=4294967295&userUnixIdsForView=1000&userUnixIdsForView=1001&viewName=v1"},
      {"lock status", record::BuildQueryParams(lock), "path=%2Fdir%2Ff.txt"},
      {"no filter", record::BuildQueryParams(ListNlmLocksQueryParameters{}), ""},
  };
  // The label tells the rows apart on failure, as they all share this line.
  for (const Case& c : cases) EXPECT_EQ(c.query, c.want) << c.what;
}

}  // namespace
}  // namespace quelby::server::data::public_
