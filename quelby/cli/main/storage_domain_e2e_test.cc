// quelby_cli storage-domain (sd, and the hidden view-box) against the
// stand-in service: the creation body, the listing query, the
// read-modify-write of update and update-hidden (the write equals the read
// but for the named fields), the whitelist edits, the removal mark, the
// deployment tool's lines and the refusals that send nothing.
#include <memory>
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using cli_runner::SameText;
using fake_mgmt::RecordedRequest;
using fake_mgmt::Reply;
using nlohmann::json;

// Creation uses the v2 record, whose names and values differ from the v1 record used by the other
// commands: a compression is "Low" under compressionParams here and "kCompressionLow" under
// compressionPolicy there. The bodies of kCreatedBase and kStoredBox are therefore not
// interchangeable.
constexpr char kCreatePath[] = "/v2/storage-domains";
// The listing, and also the lookup that update, the whitelist edits and the removal make first.
// Filters travel in the query, so a test that cares about them has to compare the query as well.
constexpr char kBoxesPath[] = "/quelbyservices/api/v1/public/viewBoxes";
// The 5 is the id in the stored records. A record stored with another id would be written to a
// path that Store does not serve.
constexpr char kBoxPath[] = "/quelbyservices/api/v1/public/viewBoxes/5";
// The removal goes to a path without "public", unlike the write of the same domain.
constexpr char kMarkPath[] = "/quelbyservices/api/v1/viewBoxes/5";
constexpr char kVaultsPath[] = "/quelbyservices/api/v1/public/vaults";
constexpr char kPartitionsPath[] = "/quelbyservices/api/v1/public/clusterPartitions";

// A storage domain with every field of the record set.
constexpr char kStoredBox[] = R"({
  "id": 5, "name": "DefaultStorageDomain", "clusterPartitionId": 3,
  "clientSubnetWhiteList": [
    {"id": 1, "ip": "10.1.0.0", "netmaskBits": 16, "netmaskIp4": "255.255.0.0", "description": "lab",
     "component": "c", "nfsRootSquash": true, "nfsAccess": "kReadWrite", "smbAccess": "kReadOnly",
     "s3Access": "kDisabled", "nfsAllSquash": false, "tenantId": "t1"},
    {"ip": "10.2.0.0", "netmaskBits": 16}],
  "storagePolicy": {
    "deduplicationEnabled": true, "inlineDeduplicate": false, "compressionPolicy": "kCompressionLow",
    "inlineCompress": true, "deduplicateCompressDelaySecs": 0,
    "erasureCodingInfo": {"numDataStripes": 4, "numCodedStripes": 2, "erasureCodingEnabled": true,
                          "inlineErasureCoding": false, "erasureCodeDelaySecs": 14400},
    "encryptionPolicy": "kEncryptionStrong", "aesEncryptionMode": "GCM", "downTierDelaySecsList": [0, 0, 7200, 0],
    "cloudSpillVaultId": 8, "numFailuresTolerated": 1, "numNodeFailuresTolerated": 1, "appMarkerDetection": true},
  "physicalQuota": {"hardLimitBytes": 1099511627776, "alertLimitBytes": 966367641600},
  "cloudDownWaterfallThresholdPct": 70, "cloudDownWaterfallThresholdSecs": 7200,
  "defaultViewQuotaPolicy": {"hardLimitBytes": 10737418240, "alertLimitBytes": 8589934592},
  "defaultUserQuotaPolicy": {"hardLimitBytes": 1073741824, "alertLimitBytes": 858993459},
  "s3BucketsAllowed": true, "adDomainName": "corp.example.com", "nisDomainNameVec": ["nis1"],
  "kerberosRealmName": "EXAMPLE.COM", "ldapProviderId": 12, "tenantIdVec": ["t1"], "directArchiveEnabled": false,
  "brickSize": 65536, "updatedBrickSize": 65536, "kmsServerId": 2, "dekRotationEnabled": true,
  "clusterPartitionName": "DefaultPartition", "removalState": "kMarkedForRemoval", "treatFileSyncAsDataSync": false,
  "stats": {"id": 5, "usagePerfStats": {"physicalCapacityBytes": 100, "totalPhysicalUsageBytes": 50}},
  "schemaInfoList": [{"key": "k", "entityId": "e", "metricName": "m", "schemaName": "s"}],
  "isRecommended": true, "cloudDomainId": 4, "vaultId": 8})";

// The stored domain merged with a JSON merge patch (null removes a member).
std::string Patched(const std::string& patch) {
  // Objects merge member by member and arrays are replaced whole. Patching physicalQuota with only
  // a hardLimitBytes of 5368709120 thus keeps the stored alertLimitBytes of 966367641600, while a
  // whitelist patch has to give the full list. A null cannot be left in the result this way, since
  // it removes the member.
  json j = json::parse(kStoredBox);
  j.merge_patch(json::parse(patch));
  return j.dump();
}

// Gives the tests a service with memory. Store installs a read and a write handler over one shared
// record, so a later command sees what an earlier one wrote, and Box reads the same record from
// the test's side. Vault is separate, because only commands that name an external target look one
// up.
class StorageDomainTest : public cli_runner::CliTest {
 protected:
  // The service holds one storage domain (the listing answers it for any
  // filter); a write replaces it and answers it.
  void Store(const std::string& box = kStoredBox) {
    // The handlers capture this shared pointer by value rather than the fixture. Members of this
    // class are destroyed before its base, where server() comes from, so a handler holding only
    // the fixture could be left with a dead record.
    auto state = state_;
    {
      // The handlers take the same mutex when a request arrives. The block ends the lock before
      // the handlers are installed below.
      std::lock_guard<std::mutex> l(state->mu);
      // Parsing first makes a malformed record fail in the test itself instead of inside a
      // command. The dump also gives compact text with sorted keys, which is what Box returns
      // until the first write.
      state->box = json::parse(box).dump();
    }
    // The listing answers an array even for one domain, so the record's text is put between
    // brackets. The query is ignored, which lets UpdateRefusals ask for one domain and be given
    // another.
    server().On("GET", kBoxesPath, [state](const RecordedRequest&) {
      std::lock_guard<std::mutex> l(state->mu);
      return Reply::Json(200, "[" + state->box + "]");
    });
    // The body replaces the record whole, with no merging. A field that a command forgot to send
    // back is therefore gone from every later read, as well as from the recorded request.
    server().On("PUT", kBoxPath, [state](const RecordedRequest& r) {
      std::lock_guard<std::mutex> l(state->mu);
      state->box = r.body;
      return Reply::Json(200, r.body);
    });
  }
  // Returns a copy made under the lock, so the caller's text stays the same when a later command
  // writes.
  std::string Box() {
    std::lock_guard<std::mutex> l(state_->mu);
    return state_->box;
  }
  // The external target the lookups find.
  void Vault(int id, const std::string& name) {
    // The id and the name are captured by value because the handler runs after this call has
    // returned. Any query gets the same target, so tests check the query separately. In the braces
    // the inner list of pairs becomes an object and json::array keeps the outer one an array:
    // [{"id":21,"name":"spill"}].
    server().On("GET", kVaultsPath, [id, name](const RecordedRequest&) {
      return Reply::Json(200, json::array({{{"id", id}, {"name", name}}}).dump());
    });
  }

  // The record as text, together with the mutex that guards it. It is a type of its own so that
  // the handlers can share ownership of it without the fixture.
  struct State {
    std::mutex mu;
    std::string box;
  };
  // Made once for each test. A second Store changes the text inside this same State, so handlers
  // installed earlier also see the new record.
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// ---- create ---------------------------------------------------------------------

constexpr char kCreatedBase[] = R"({"name":"sd1","clusterPartitionId":3,"subnetWhitelist":null,"nisDomainNames":null,
  "tenantIds":null,"schemas":null,"fileCountBySize":null,
  "storagePolicy":{"compressionParams":{"type":"None"},"deduplicationParams":{"enabled":true}}})";

// The base is what "create name=sd1 cluster-partition-id=3" sends, where lists that were not given
// travel as null. Nulls already in the base survive the merge, and only a null in the patch
// removes a member. An empty object in the patch is added as one, which is how the row for
// quota=-1 expects "physicalQuota":{} and not a missing member.
std::string CreatedWith(const std::string& patch) {
  json j = json::parse(kCreatedBase);
  j.merge_patch(json::parse(patch));
  return j.dump();
}

// Each row adds parameters to one plain command and states only the difference in the body. Quotas
// are multiplied by 1073741824, so quota=10 gives 10737418240. Erasure coding switched on without
// details sends a delay of 14400 and both stripe counts as 0. With ec-num-data=4 and
// ec-num-failures=2 the counts are 4 data stripes and 2 coded ones.
TEST_F(StorageDomainTest, CreateBody) {
  struct Case {
    std::vector<std::string> extra;
    std::string patch;  // over the body of the plain line
  } cases[] = {
      {{}, "{}"},
      // Quotas in GiB travel in bytes; a negative one is no limit.
      {{"quota=-1"}, R"({"physicalQuota":{}})"},
      {{"quota=10"}, R"({"physicalQuota":{"hardLimitBytes":10737418240}})"},
      {{"default-view-quota-alert-limit=1"}, R"({"defaultViewQuota":{"alertLimitBytes":1073741824}})"},
      {{"default-user-quota=2", "default-user-quota-alert-threshold-percentage=80"},
       R"({"defaultUserQuota":{"hardLimitBytes":2147483648,"alertThresholdPercentage":80}})"},
      {{"default-user-quota-alert-limit=-1"}, R"({"defaultUserQuota":{}})"},
      // A compression sends a delay of 0 unless one is given; off sends none.
      {{"compression=low"},
       R"({"storagePolicy":{"compressionParams":{"type":"Low"},"deduplicationCompressionDelaySecs":0}})"},
      {{"compression=High", "dedup-delay-secs=90"},
       R"({"storagePolicy":{"compressionParams":{"type":"High"},"deduplicationCompressionDelaySecs":90}})"},
      {{"compression=OFF", "inline-compress-enabled=true"},
       R"({"storagePolicy":{"compressionParams":{"type":"None","inlineEnabled":true}}})"},
      // The delay is held in 32 bits (a wider one is refused, below).
      {{"dedup-delay-secs=2147483647", "dedup-enabled=false", "inline-dedup-enabled=false",
        "encryption-enabled=true"},
       R"({"storagePolicy":{"deduplicationParams":{"enabled":false,"inlineEnabled":false},
           "deduplicationCompressionDelaySecs":2147483647,"encryptionType":"Strong"}})"},
      {{"erasure-coding-enabled=true", "inline-erasure-coding=false"},
       R"({"storagePolicy":{"erasureCodingParams":{"enabled":true,"inlineEnabled":false,"delaySecs":14400,
           "numDataStripes":0,"numCodedStripes":0}}})"},
      {{"erasure-coding-enabled=true", "inline-erasure-coding=true", "ec-delay-secs=60", "ec-num-failures=2",
        "ec-num-data=4"},
       R"({"storagePolicy":{"erasureCodingParams":{"enabled":true,"inlineEnabled":true,"delaySecs":60,
           "numDataStripes":4,"numCodedStripes":2}}})"},
      // Permissions by their exact schema names (another text is refused, CreateRefusals).
      {{"subnet-ip=10.3.0.0", "subnet-mask-bits=16", "subnet-nfs-root-squash=true", "subnet-nfs-permission=kReadOnly",
        "subnet-smb-permission=kDisabled"},
       R"({"subnetWhitelist":[{"ip":"10.3.0.0","netmaskBits":16,"nfsSquash":"kRootSquash","nfsAccess":"kReadOnly",
           "smbAccess":"kDisabled"}]})"},
      // downtier-delay-threshold-secs is accepted and has no effect.
      {{"num-failures=1", "num-node-failures-tolerated=0", "app-marker-detection=true", "s3-buckets-allowed=true",
        "active-directory-domain-name=corp", "ldap-id=12", "brick-size=8192", "file-sync-as-data-sync=false",
        "downtier-delay-threshold-secs=1,2,3"},
       R"({"storagePolicy":{"numDiskFailuresTolerated":1,"numNodeFailuresTolerated":0,
           "appMarkerDetectionEnabled":true},"s3BucketsEnabled":true,"adDomainName":"corp","ldapProviderId":12,
           "blobBrickSizeBytes":8192,"treatFileSyncAsDataSync":false})"},
  };
  // A running total, because the server counts requests over the whole test and not for each row.
  int sent = 0;
  for (const Case& c : cases) {
    std::vector<std::string> words = {"sd", "create", "name=sd1", "cluster-partition-id=3"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    // The mandatory words come first, so back() is valid even for the row with no extras, which is
    // then labelled "cluster-partition-id=3".
    SCOPED_TRACE(words.back());
    server().Script("POST", kCreatePath, {Reply::Json(200, R"({"id":9,"name":"sd1"})")});
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    // This stops the test on a mismatch. If nothing had been sent, LastBody below would return the
    // previous row's body and the comparison would mislead.
    ASSERT_EQ(Count("POST", kCreatePath), ++sent);
    EXPECT_TRUE(SameJson(LastBody("POST", kCreatePath), CreatedWith(c.patch)));
  }
  // Counts requests to every path, not just the creation. It shows that giving the partition by id
  // sends no lookup first: one command, one request.
  EXPECT_EQ(ApiRequests().size(), static_cast<size_t>(sent));
}

// The partition and the cloud-spill target are found by name first; the
// answer is printed in the creation layout.
TEST_F(StorageDomainTest, CreateByNamesPrintsTheAnswer) {
  // The ids found by name, 7 here and 21 for the target, appear nowhere on the command line, so
  // finding them in the body proves that they came from the lookups.
  server().Script("GET", kPartitionsPath, {Reply::Json(200, R"([{"id":7,"name":"P 1"}])")});
  Vault(21, "spill");
  server().Script("POST", kCreatePath,
                  {Reply::Json(200, R"({"id":9,"name":"sd1","clusterPartitionId":7,"clusterPartitionName":"P 1",
                     "storagePolicy":{"compressionParams":{"type":"Low","inlineEnabled":true},"cloudSpillVaultId":21,
                     "numDiskFailuresTolerated":1,"numNodeFailuresTolerated":0,"encryptionType":"Strong"},
                     "s3BucketsEnabled":true,"adDomainName":"corp"})")});
  // Uses the long entity name and the "add" spelling of create, where the other tests use "sd
  // create". The space in "P 1" stays inside one word.
  CliRun r = Cli({"storage-domain", "add", "name=sd1", "cluster-partition-name=P 1", "vault-name=spill"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto partitions = RequestsTo("GET", kPartitionsPath);
  ASSERT_EQ(partitions.size(), 1u);
  // The space is sent as a plus sign. The two lookups differ in their parameter, "names" for
  // partitions and "name" for external targets, so neither query can serve as a model for the
  // other.
  EXPECT_EQ(partitions[0].query, "includeMarkedForRemoval=false&names=P+1");
  auto vaults = RequestsTo("GET", kVaultsPath);
  ASSERT_EQ(vaults.size(), 1u);
  EXPECT_EQ(vaults[0].query, "name=spill");
  // The json object is not const, so indexing a missing member yields null. A missing field then
  // fails the comparison below instead of ending the test with an exception.
  json body = JsonOf(LastBody("POST", kCreatePath));
  EXPECT_EQ(body["clusterPartitionId"], 7);
  EXPECT_EQ(body["storagePolicy"]["cloudSpillVaultId"], 21);
  // The text follows the scripted answer, not the request. Fields the answer lacks do not all
  // behave alike: the file-sync line prints true, the delay prints 0, the app marker prints <nil>,
  // and the deduplication switches print no line. Encryption shows the text "Strong" here, where
  // the listing shows true.
  EXPECT_TRUE(SameText(r.out,
                       "STORAGE DOMAIN ID             : 9\n"
                       "STORAGE DOMAIN NAME           : sd1\n"
                       "CLUSTER PARTITION ID          : 7\n"
                       "CLUSTER PARTITION NAME        : P 1\n"
                       "TREAT FILE SYNC AS DATA SYNC  : true\n"
                       "APP MARKER DETECTION ENABLED  : <nil>\n"
                       "DEDUP COMPRESSION DELAY SECS  : 0\n"
                       "ENCRYPTION ENABLED            : Strong\n"
                       "COMPRESSION                   : Low\n"
                       "INLINE COMPRESSION ENABLED    : true\n"
                       "NUMBER OF DISK FAILURES TOLERATED: 1\n"
                       "NUMBER OF NODE FAILURES TOLERATED: 0\n"
                       "S3 BUCKETS ALLOWED            : true\n"
                       "ACTIVE DIRECTORY DOMAIN NAME  : corp\n"
                       " \n"));
  // A minimal answer shows that the JSON output is not the raw reply: the five lists that the
  // service left out are printed as null.
  server().Script("POST", kCreatePath, {Reply::Json(200, R"({"id":9,"name":"sd1","clusterPartitionId":7})")});
  CliRun j = Cli({"sd", "create", "name=sd1", "cluster-partition-id=7"}, {"-output=json"});
  EXPECT_EQ(j.code, 0) << j.out;
  EXPECT_TRUE(SameJson(j.out, R"({"id":9,"name":"sd1","clusterPartitionId":7,"subnetWhitelist":null,
    "nisDomainNames":null,"tenantIds":null,"schemas":null,"fileCountBySize":null})"));
}

// Refused before the creation is sent.
TEST_F(StorageDomainTest, CreateRefusals) {
  // Both lookups succeed but find nothing, which the rows with a partition name, a vault name or a
  // vault id depend on.
  server().On("GET", kPartitionsPath, [](const RecordedRequest&) { return Reply::Json(200, "[]"); });
  server().On("GET", kVaultsPath, [](const RecordedRequest&) { return Reply::Json(200, "[]"); });
  struct Case {
    std::vector<std::string> extra;
    std::string first_line;
  } cases[] = {
      {{"cluster-partition-id=3", "compression=medium"}, "Error: Invalid compression level: medium specified."},
      // A permission that is not a schema name would leave the subnet at the service's default access.
      {{"cluster-partition-id=3", "subnet-ip=10.3.0.0", "subnet-smb-permission=ReadOnly"},
       "Error: Invalid subnet-smb-permission \"ReadOnly\": it must be kDisabled, kReadOnly or kReadWrite."},
      {{"cluster-partition-id=3", "quota=9000000000"}, "Error: Invalid quota: 9000000000 GiB is too large."},
      {{"cluster-partition-name=nope"}, "Error: Cluster Partition having name \"nope\" does not exist."},
      {{"cluster-partition-id=3", "vault-name=v9"}, "Error: Invalid Vault name v9: Vault having name: v9 does not exist."},
      {{"cluster-partition-id=3", "vault-id=9"}, "Error: Invalid Vault id 9: Vault having ID: 9 does not exist."},
      {{"cluster-partition-id=3", "cluster-partition-name=p"},
       "Error: Exactly one of [cluster-partition-id cluster-partition-name] params should be specified."},
      {{}, "Error: Exactly one of [cluster-partition-id cluster-partition-name] params should be specified."},
      {{"cluster-partition-id=3", "vault-id=1", "vault-name=v"},
       "Error: At most one of [vault-id vault-name] params should be specified."},
      {{"cluster-partition-id=3", "default-user-quota-alert-threshold-percentage=80"},
       "Error: All params from the set default-user-quota must be specified, if parameter: "
       "default-user-quota-alert-threshold-percentage is given."},
      {{"cluster-partition-id=3", "num-failures=1"},
       "Error: All params from the set: num-failures, num-node-failures-tolerated need to be specified"},
      {{"cluster-partition-id=x"},
       "Error: Invalid value: x specified for param: cluster-partition-id. Details: Failed to parse to the required "
       "type.."},
      // 32-bit fields: a wider value is refused rather than cut (4294967297 would send 1, 4294967312 a /16).
      {{"cluster-partition-id=3", "dedup-delay-secs=4294967297"},
       "Error: Invalid value: 4294967297 specified for param: dedup-delay-secs. Details: Failed to parse to the "
       "required type.."},
      {{"cluster-partition-id=3", "subnet-ip=10.3.0.0", "subnet-mask-bits=4294967312"},
       "Error: Invalid value: 4294967312 specified for param: subnet-mask-bits. Details: Failed to parse to the "
       "required type.."},
  };
  // The rows cover parameter rules, value ranges and failed lookups alike. The quota row is a
  // range case: 9000000000 GiB is about 9.66e18 bytes, while a signed 64-bit number ends near
  // 9.22e18.
  for (const Case& c : cases) {
    std::vector<std::string> words = {"sd", "create", "name=sd1"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    SCOPED_TRACE(words.back());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 can match only at the start, so this asks whether the first output
    // line begins with the expected text. A row may therefore give just the opening of a long
    // message, as the one for num-failures does.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')).rfind(c.first_line, 0), 0u) << r.out;
  }
  // Checked once after the loop, and covers every row, since the count runs over the whole test.
  EXPECT_EQ(Count("POST", kCreatePath), 0);
}

// ---- list -------------------------------------------------------------------------

TEST_F(StorageDomainTest, ListQueryTextAndJson) {
  Store();
  // Comma lists become repeated query parameters, so ids=5,6 is sent as ids=5&ids=6. The space in
  // "a b" stays within one name, and only the comma separates names.
  CliRun r = Cli({"sd", "ls", "ids=5,6", "names=a b,c", "cluster-partition-ids=3", "show-stats=true"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto gets = RequestsTo("GET", kBoxesPath);
  ASSERT_EQ(gets.size(), 1u);
  // The parameters are in alphabetical order, and the flags that were not given are sent as false.
  // The record is marked for removal and is printed even so, because the handler does not apply
  // the filter.
  EXPECT_EQ(gets[0].query,
            "clusterPartitionIds=3&fetchStats=true&ids=5&ids=6&includeHidden=false&includeMarkedForRemoval=false&"
            "names=a+b&names=c");
  // Sizes are printed in the largest fitting unit with two decimals: 966367641600 bytes are 900.00
  // GiB and 858993459 bytes are 819.20 MiB. Statistics that the record lacks print a dash. The
  // used percentage comes from the 50 bytes used out of a capacity of 100.
  EXPECT_TRUE(SameText(r.out,
                       "STORAGE DOMAIN ID             : 5\n"
                       "STORAGE DOMAIN NAME           : DefaultStorageDomain\n"
                       "CLUSTER PARTITION ID          : 3\n"
                       "CLUSTER PARTITION NAME        : DefaultPartition\n"
                       "REMOVAL STATE                 : MARKED FOR REMOVAL\n"
                       "TREAT FILE SYNC AS DATA SYNC  : false\n"
                       "DEDUPLICATION ENABLED         : true\n"
                       "INLINE DEDUPLICATION ENABLED  : false\n"
                       "APP MARKER DETECTION ENABLED  : true\n"
                       "DEDUP COMPRESSION DELAY SECS  : 0\n"
                       "ENCRYPTION ENABLED            : true\n"
                       "COMPRESSION                   : LOW COMPRESSION\n"
                       "INLINE COMPRESSION ENABLED    : true\n"
                       "NUMBER OF DISK FAILURES TOLERATED: 1\n"
                       "NUMBER OF NODE FAILURES TOLERATED: 1\n"
                       "ERASURE CODING ENABLED        : true\n"
                       "INLINE ERASURE CODING         : false\n"
                       "ERASURE CODE DELAY SECONDS    : 14400\n"
                       "NUMBER DATA STRIPES           : 4\n"
                       "NUMBER CODED STRIPES          : 2\n"
                       "DOWNTIER THRESHOLD SECONDS    : 0, 0, 7200, 0\n"
                       "DOWNTIER THRESHOLD PERCENTS   :70\n"
                       "QUOTA                         : 1.00 TiB\n"
                       "ALERT LIMIT                   : 900.00 GiB\n"
                       "DEFAULT VIEW QUOTA            : 10.00 GiB\n"
                       "DEFAULT VIEW ALERT LIMIT      : 8.00 GiB\n"
                       "DEFAULT USER QUOTA            : 1.00 GiB\n"
                       "DEFAULT USER ALERT LIMIT      : 819.20 MiB\n"
                       "S3 BUCKETS ALLOWED            : true\n"
                       "ACTIVE DIRECTORY DOMAIN NAME  : corp.example.com\n"
                       "LDAP PROVIDER ID              : 12\n"
                       "STATISTICS                    :\n"
                       "    READ IOS                  : - \n"
                       "    WRITE IOS                 : - \n"
                       "    BYTES READ                : - \n"
                       "    BYTES WRITTEN             : - \n"
                       "    READ LATENCY (ms)         : - \n"
                       "    WRITE LATENCY (ms)        : - \n"
                       "    PHYSICAL SPACE USED       : 50 bytes\n"
                       "    TOTAL RAW SPACE USED      : - \n"
                       "    PHYSICAL CAPACITY         : 100 bytes\n"
                       "    TOTAL RAW CAPACITY        : - \n"
                       "    PHYSICAL USED PERCENTAGE  : 50.00%\n"
                       "\n"));
  // The JSON form holds every field that was read.
  CliRun j = Cli({"view-box", "list", "include-internal=true", "include-marked-for-removal=true"},
                 {"-output=json"});
  // The listing goes through the hidden entity name this time. A field of the record that the
  // command did not know would be missing from its JSON output, so kStoredBox should gain each
  // field that is added to the record.
  ASSERT_EQ(j.code, 0) << j.out;
  EXPECT_TRUE(SameJson(j.out, std::string("[") + kStoredBox + "]"));
  // Filters that were not given are left out of the query altogether, while the three flags are
  // sent in either case.
  EXPECT_EQ(RequestsTo("GET", kBoxesPath).back().query,
            "fetchStats=false&includeHidden=true&includeMarkedForRemoval=true");
}

// The default user alert threshold is a percentage and reads as one.
TEST_F(StorageDomainTest, ListShowsTheUserAlertThresholdWithItsPercentSign) {
  // The null removes the stored alert limit, so the record holds the percentage alone, the same
  // state that an update with that percentage leaves behind.
  Store(Patched(R"({"defaultUserQuotaPolicy":{"alertLimitBytes":null,"alertThresholdPercentage":80}})"));
  CliRun r = Cli({"sd", "ls"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // The newlines on both sides make this match a whole line, so text after the percent sign would
  // fail it.
  EXPECT_NE(r.out.find("\nDEFAULT USER ALERT THRESHOLD PERCENT: 80%\n"), std::string::npos) << r.out;
}

// ---- update and update-hidden: read-modify-write ------------------------------------

TEST_F(StorageDomainTest, UpdateWritesBackWhatItReadButTheNamedFields) {
  // Each row is a command and the only differences allowed between the record read and the record
  // written. Some parameters reach further than their name: inline-erasure-coding=true also sets
  // the stored delay of 14400 to 0. Others reach less far: brick-size changes updatedBrickSize and
  // leaves brickSize alone. With downtier-delay-threshold-secs=5,6 there is no third number, so
  // nothing changes, yet the record is still written.
  struct Case {
    std::vector<std::string> words;
    std::string patch;  // over the stored domain; null removes a member
  } cases[] = {
      {{"sd", "update", "name=DefaultStorageDomain", "new-name=sd2", "dedup-enabled=false",
        "inline-dedup-enabled=true", "inline-compress-enabled=false", "app-marker-detection=false"},
       R"({"name":"sd2","storagePolicy":{"deduplicationEnabled":false,"inlineDeduplicate":true,"inlineCompress":false,
           "appMarkerDetection":false}})"},
      // A limit not given keeps its value; a negative one is removed.
      {{"sd", "update", "id=5", "quota=5"}, R"({"physicalQuota":{"hardLimitBytes":5368709120}})"},
      {{"sd", "update", "id=5", "quota-alert-limit=-1", "default-view-quota=-1"},
       R"({"physicalQuota":{"alertLimitBytes":null},"defaultViewQuotaPolicy":{"hardLimitBytes":null}})"},
      // The threshold percentage and the alert limit replace each other.
      {{"sd", "update", "id=5", "default-user-quota-alert-threshold-percentage=80"},
       R"({"defaultUserQuotaPolicy":{"alertLimitBytes":null,"alertThresholdPercentage":80}})"},
      {{"sd", "update", "id=5", "default-user-quota=3", "default-user-quota-alert-limit=2"},
       R"({"defaultUserQuotaPolicy":{"hardLimitBytes":3221225472,"alertLimitBytes":2147483648}})"},
      // Removing the LDAP mapping also removes the AD domain, and back.
      {{"sd", "update", "id=5", "remove-ldap-provider-mapping=true"}, R"({"ldapProviderId":null,"adDomainName":null})"},
      {{"sd", "update", "id=5", "remove-active-directory-domain-mapping=true"},
       R"({"ldapProviderId":null,"adDomainName":null})"},
      {{"sd", "update", "id=5", "active-directory-domain-name=other", "ldap-id=13"},
       R"({"ldapProviderId":13,"adDomainName":"other"})"},
      {{"sd", "edit", "id=5", "compression=HIGH", "num-failures=2", "num-node-failures-tolerated=0"},
       R"({"storagePolicy":{"compressionPolicy":"kCompressionHigh","numFailuresTolerated":2,
           "numNodeFailuresTolerated":0}})"},
      // Erasure coding already on: its counts change alone.
      {{"sd", "update", "id=5", "ec-num-data=6", "inline-erasure-coding=true"},
       R"({"storagePolicy":{"erasureCodingInfo":{"numDataStripes":6,"inlineErasureCoding":true,
           "erasureCodeDelaySecs":0}}})"},
      {{"sd", "update", "id=5", "erasure-coding-enabled=false", "ec-num-failures=1"},
       R"({"storagePolicy":{"erasureCodingInfo":{"erasureCodingEnabled":false,"numCodedStripes":1}}})"},
      {{"sd", "update", "id=5", "s3-buckets-allowed=false", "brick-size=4096"},
       R"({"s3BucketsAllowed":false,"updatedBrickSize":4096})"},
      // update-hidden: only the third tier's delay is used.
      {{"sd", "update-hidden", "name=DefaultStorageDomain", "downtier-delay-threshold-secs=0,0,3600,0"},
       R"({"cloudDownWaterfallThresholdSecs":3600})"},
      {{"sd", "update-hidden", "name=DefaultStorageDomain", "downtier-delay-threshold-secs=5,6"}, "{}"},
      {{"vb", "edit-hidden", "id=5", "downtier-percent-thresholds=50", "file-sync-as-data-sync=true",
        "dedup-delay-secs=30"},
       R"({"cloudDownWaterfallThresholdPct":50,"treatFileSyncAsDataSync":true,
           "storagePolicy":{"deduplicateCompressDelaySecs":30}})"},
  };
  // Counts writes over all rows, as the server does. Every row must add exactly one, including the
  // row whose patch is empty.
  int puts = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    // Needed before each row, because the last write replaced the record. Without it the first
    // row's new name, sd2, would stay, and later rows that ask for DefaultStorageDomain would be
    // given a domain of another name and be refused.
    Store();
    CliRun r = Cli(c.words);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    ASSERT_EQ(Count("PUT", kBoxPath), ++puts);
    // The whole body is compared, so a stored field that the command failed to carry over fails
    // here even though no row mentions it.
    EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), Patched(c.patch)));
    EXPECT_EQ(r.out.rfind("STORAGE DOMAIN ID             : 5\n", 0), 0u) << r.out;
  }
}

// A domain without a storage policy gets one made for what is written; a
// compression then also sends a delay of 0.
TEST_F(StorageDomainTest, UpdateMakesTheMissingParts) {
  // No storage policy, no quotas and no partition name are stored, so each part that the command
  // sets has to be created first.
  Store(R"({"id":5,"name":"bare","clusterPartitionId":3,"clientSubnetWhiteList":[],"s3BucketsAllowed":false})");
  CliRun r = Cli({"sd", "update", "id=5", "compression=low", "quota=1", "default-user-quota-alert-limit=1"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  // Parts made by the command hold only what was given, but some fields with no value are sent as
  // null rather than left out: the two failure counts in the new policy, and clusterPartitionName.
  // Both quotas of 1 GiB become 1073741824 bytes.
  EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath),
                       R"({"id":5,"name":"bare","clusterPartitionId":3,"clientSubnetWhiteList":[],
                           "storagePolicy":{"compressionPolicy":"kCompressionLow","deduplicateCompressDelaySecs":0,
                                            "numFailuresTolerated":null,"numNodeFailuresTolerated":null},
                           "physicalQuota":{"hardLimitBytes":1073741824},
                           "defaultUserQuotaPolicy":{"alertLimitBytes":1073741824},
                           "s3BucketsAllowed":false,"clusterPartitionName":null})"));
}

// The command lines the deployment tool sends to a new cloud cluster.
TEST_F(StorageDomainTest, DeploymentToolLines) {
  Store();
  Vault(21, "CloudTierTarget");
  // The target is given by name, so the command makes two lookups before its write: the domain by
  // its name, then the target by its own.
  CliRun attach = Cli({"sd", "update", "name=DefaultStorageDomain", "vault-name=CloudTierTarget"});
  ASSERT_EQ(attach.code, 0) << attach.out << attach.err;
  EXPECT_EQ(RequestsTo("GET", kBoxesPath).back().query,
            "fetchStats=false&includeHidden=false&includeMarkedForRemoval=false&names=DefaultStorageDomain");
  EXPECT_EQ(RequestsTo("GET", kVaultsPath).back().query, "name=CloudTierTarget");
  // The stored target id 8 gives way to 21, the id that the lookup found, and nothing else in the
  // record may differ.
  EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), Patched(R"({"storagePolicy":{"cloudSpillVaultId":21}})")));

  // The starting point for both passes below. It already holds the new target, so the comparison
  // there also shows that update-hidden keeps it.
  const std::string afterAttach = Box();
  // The second value matters as much as the first: a delay of 0 has to be written as 0, not
  // treated as a parameter that was not given. It also runs on the record the first pass left,
  // where the delay is 3600.
  for (const char* delays : {"0,0,3600,0", "0,0,0,0"}) {
    SCOPED_TRACE(delays);
    CliRun hidden = Cli({"sd", "update-hidden", "name=DefaultStorageDomain",
                         std::string("downtier-delay-threshold-secs=") + delays});
    ASSERT_EQ(hidden.code, 0) << hidden.out << hidden.err;
    json want = json::parse(afterAttach);
    // The third number of the list is the one stored, so "0,0,3600,0" gives 3600.
    want["cloudDownWaterfallThresholdSecs"] = std::string(delays) == "0,0,0,0" ? 0 : 3600;
    EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), want.dump()));
  }
  // One write for the attachment and one for each of the two delays.
  EXPECT_EQ(Count("PUT", kBoxPath), 3);
}

TEST_F(StorageDomainTest, UpdateRefusals) {
  // One Store is enough for the whole table, since no row may write. The handler returns domain 5
  // whatever is asked, which is how the rows for id=6 and name=Other come to be given the wrong
  // domain.
  Store();
  server().On("GET", kVaultsPath, [](const RecordedRequest&) { return Reply::Json(200, "[]"); });
  // The third field pins the order of the checks. Mistakes visible in the parameters are refused
  // before any read, while an unknown target or a wrong domain shows only after the domain was
  // fetched. In the downtier row 4294970896 is 4294967296 plus 3600, so cutting it to 32 bits
  // would have written a plausible 3600.
  struct Case {
    std::vector<std::string> words;
    std::string first_line;
    bool fetched;  // the domain was asked for
  } cases[] = {
      {{"sd", "update-hidden", "id=5", "dedup-delay-secs=5000000000"},
       "Error: Invalid value: 5000000000 specified for param: dedup-delay-secs. Details: Failed to parse to the "
       "required type..",
       false},
      // The cloud tier's delay is held in 32 bits: a wider one is refused, not cut.
      {{"sd", "update-hidden", "id=5", "downtier-delay-threshold-secs=0,0,4294970896,0"},
       "Error: Invalid value: 0,0,4294970896,0 specified for param: downtier-delay-threshold-secs. Details: Failed to "
       "parse to the required type..",
       false},
      {{"sd", "update", "id=5", "compression=medium"}, "Error: Invalid compression level: medium specified.", false},
      {{"sd", "update", "id=5", "vault-name=nope"},
       "Error: Invalid Vault name nope: Vault having name: nope does not exist.", true},
      {{"sd", "update", "name=Other"},
       "Error: Incorrect View Box returned from the server. Requested: \"Other\" Returned: \"DefaultStorageDomain\"",
       true},
      {{"sd", "update", "id=6"}, "Error: Incorrect View Box returned from the server. Requested: 6 Returned: 5", true},
      {{"sd", "update", "id=5", "name=DefaultStorageDomain"}, "Error: Exactly one of [id name] params should be specified.",
       false},
      {{"sd", "update-hidden", "id=5"},
       "Error: At least one of [file-sync-as-data-sync downtier-delay-threshold-secs downtier-percent-thresholds "
       "dedup-delay-secs] params should be specified.",
       false},
      {{"sd", "update", "id=5", "ldap-id=3", "remove-ldap-provider-mapping=true"},
       "Error: At most one of [ldap-id remove-ldap-provider-mapping] params should be specified.", false},
      // update-hidden does not take the settings of update.
      {{"sd", "update-hidden", "id=5", "quota=1"}, "Error: Unrecognized param: quota found.", false},
  };
  // The expected number of domain reads so far. It grows only for rows marked as fetched.
  int gets = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.back());
    CliRun r = Cli(c.words);
    EXPECT_EQ(r.code, 1);
    // Unlike in CreateRefusals, the first line has to match in full here, so a row cannot stop
    // partway through a message.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.first_line) << r.out;
    if (c.fetched) ++gets;
    // Compared inside the loop so that a read too many or too few is reported under the row that
    // caused it.
    EXPECT_EQ(Count("GET", kBoxesPath), gets);
  }
  // No row may have written, including those that got as far as reading the domain.
  EXPECT_EQ(Count("PUT", kBoxPath), 0);
  // A listing that finds nothing.
  server().On("GET", kBoxesPath, [](const RecordedRequest&) { return Reply::Json(200, "[]"); });
  // With an empty listing the command reports the name as missing. That is a different message
  // from the one for a listing that returns some other domain.
  CliRun none = Cli({"sd", "update", "name=x y", "quota=1"});
  EXPECT_EQ(none.out, "Error: View Box having name \"x y\" does not exist.\n");
  // The service's refusal of the write is printed as it is.
  Store();
  // The scripted reply answers this write in place of the handler that Store has just installed
  // again. The Store call was needed to replace the empty listing above.
  server().Script("PUT", kBoxPath, {Reply::Error(409, "stale storage domain")});
  CliRun refused = Cli({"sd", "update", "id=5", "quota=1"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: stale storage domain\n");
}

// In the shell, naming a target asks first; declining ends the command with
// nothing written.
TEST_F(StorageDomainTest, ShellAsksBeforeChangingTheTarget) {
  Store();
  Vault(21, "CloudTierTarget");
  // The question is asked in the interactive shell only: DeploymentToolLines runs this same update
  // as a single command and is never asked, which a script depends on.
  ASSERT_TRUE(StartTmuxShell({}, 160, 70));
  tmux().Type("sd update name=DefaultStorageDomain vault-name=CloudTierTarget");
  tmux().Keys({"Enter"});
  // The answer may be typed only after the question is on the screen. It is a single key, with no
  // Enter after it.
  ASSERT_TRUE(tmux().WaitContains("Are you sure you want to update Vault? (y/n):"));
  tmux().Type("n");
  // The returned prompt shows that the command has ended. Counting requests before that could miss
  // one still on its way.
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  EXPECT_EQ(Count("PUT", kBoxPath), 0);
  // No lookup of the target was made either, so the question comes before the command asks the
  // service about the name.
  EXPECT_EQ(Count("GET", kVaultsPath), 0);

  tmux().Type("sd update name=DefaultStorageDomain vault-name=CloudTierTarget");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains("Are you sure you want to update Vault? (y/n):"));
  tmux().Type("y");
  // The domain is printed once the write has been answered, so the count below can be read without
  // a race.
  ASSERT_TRUE(tmux().WaitContains("STORAGE DOMAIN ID             : 5"));
  EXPECT_EQ(Count("PUT", kBoxPath), 1);
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  // The confirmed update writes the same body as the one without a question: only the target id
  // changes.
  EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), Patched(R"({"storagePolicy":{"cloudSpillVaultId":21}})")));
}

// ---- whitelist --------------------------------------------------------------------

TEST_F(StorageDomainTest, WhitelistAddListRemove) {
  Store();
  // Kept to compare with after the removal at the end, which has to bring back exactly this
  // record.
  const std::string stored = Box();
  // These permissions are written without the "k" and in any letter case: "readOnly" is stored as
  // kReadOnly. Creation differs, since it takes the exact schema names and refuses "ReadOnly".
  CliRun add = Cli({"sd", "add-st-wl", "name=DefaultStorageDomain", "subnet-ip=10.9.0.0", "subnet-mask=24",
                    "desc=new lab", "subnet-nfs-root-squash=false", "subnet-nfs-permission=ReadWrite",
                    "subnet-smb-permission=readOnly"});
  ASSERT_EQ(add.code, 0) << add.out << add.err;
  // Appended at the end; the mask is kept as typed.
  json want = json::parse(stored);
  // subnet-mask fills netmaskIp4 as text, so "24" does not become netmaskBits. The new entry has
  // no bits field at all, nor any other field that was not given.
  want["clientSubnetWhiteList"].push_back(
      {{"ip", "10.9.0.0"}, {"netmaskIp4", "24"}, {"description", "new lab"}, {"nfsRootSquash", false},
       {"nfsAccess", "kReadWrite"}, {"smbAccess", "kReadOnly"}});
  EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), want.dump()));
  // The mask line is worked out from the bits, 16 giving 255.255.0.0. The second entry shows this,
  // as it stores no mask of its own and therefore has no IPV4 line.
  const std::string listed =
      "CLIENT SUBNET IP              : 10.1.0.0\n"
      "CLIENT SUBNET MASK BITS       : 16\n"
      "CLIENT SUBNET MASK            : 255.255.0.0\n"
      "CLIENT NFS ROOT SQUASH        : true\n"
      "CLIENT NFS PERMISSION         : ReadWrite\n"
      "CLIENT SMB PERMISSION         : ReadOnly\n"
      "CLIENT S3 PERMISSION          : Disabled\n"
      "CLIENT SUBNET MASK IPV4       : 255.255.0.0\n"
      "DESCRIPTION                   : lab\n"
      "\n"
      "CLIENT SUBNET IP              : 10.2.0.0\n"
      "CLIENT SUBNET MASK BITS       : 16\n"
      "CLIENT SUBNET MASK            : 255.255.0.0\n"
      "\n";
  // This entry has no mask bits, so both lines that depend on them are absent, and the typed 24
  // appears under IPV4 only.
  const std::string added =
      "CLIENT SUBNET IP              : 10.9.0.0\n"
      "CLIENT NFS ROOT SQUASH        : false\n"
      "CLIENT NFS PERMISSION         : ReadWrite\n"
      "CLIENT SMB PERMISSION         : ReadOnly\n"
      "CLIENT SUBNET MASK IPV4       : 24\n"
      "DESCRIPTION                   : new lab\n"
      "\n";
  // The command prints the whole list after the change, not just the entry it added.
  EXPECT_TRUE(SameText(add.out, listed + added));

  // A separate command reads the list back from the service, so this also shows that the write was
  // kept there.
  CliRun get = Cli({"sd", "ls-st-wl", "id=5"});
  EXPECT_TRUE(SameText(get.out, listed + added));
  // Entries are matched by address alone: this one has a different mask, 16 instead of 24, and is
  // still refused as a duplicate.
  CliRun again = Cli({"sd", "add-subnet-to-whitelist", "id=5", "subnet-ip=10.9.0.0", "subnet-mask=16"});
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.out, "Error: Subnet 10.9.0.0 already in the whitelist.\n\n");
  // A permission that names no level is refused rather than left out.
  CliRun unknown =
      Cli({"sd", "add-st-wl", "id=5", "subnet-ip=10.8.0.0", "subnet-mask=16", "subnet-s3-permission=nonsense"});
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.out,
            "Error: Invalid subnet-s3-permission \"nonsense\": it must be Disabled, ReadOnly or ReadWrite.\n");
  // Still only the first addition: neither the duplicate nor the unknown permission was written.
  EXPECT_EQ(Count("PUT", kBoxPath), 1);

  CliRun remove = Cli({"sd", "rm-st-wl", "id=5", "subnet-ip=10.9.0.0"});
  ASSERT_EQ(remove.code, 0) << remove.out;
  // Equal to the record before the addition, so adding and removing leave no trace and the fields
  // of the other entries survive both writes.
  EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), stored));
  EXPECT_TRUE(SameText(remove.out, listed));
  // The long spelling of rm-st-wl. Removing an address that is no longer there is an error, not a
  // silent success.
  CliRun gone = Cli({"sd", "remove-subnet-from-whitelist", "id=5", "subnet-ip=10.9.0.0"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.out, "Error: Subnet 10.9.0.0 not found in the whitelist.\n\n");
  // One write for the addition and one for the removal. The second removal sent none.
  EXPECT_EQ(Count("PUT", kBoxPath), 2);
}

// An address that is in the list twice is not removed; one that is there
// once goes and the others keep their order.
TEST_F(StorageDomainTest, WhitelistRemoveNeedsExactlyOneEntry) {
  // Besides the repeated address, the list has an entry with no address at all. It must match
  // nothing, and it must be carried through the write.
  Store(R"({"id":5,"name":"sd","clientSubnetWhiteList":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2"},{"ip":"10.0.0.1"},
           {"ip":"10.0.0.3"},{"description":"no address"}]})");
  CliRun twice = Cli({"sd", "rm-st-wl", "id=5", "subnet-ip=10.0.0.1"});
  // A repeated address gets the same message as a missing one, so the text alone does not tell the
  // two cases apart.
  EXPECT_EQ(twice.out, "Error: Subnet 10.0.0.1 not found in the whitelist.\n\n");
  EXPECT_EQ(Count("PUT", kBoxPath), 0);
  CliRun once = Cli({"sd", "rm-st-wl", "id=5", "subnet-ip=10.0.0.2"});
  ASSERT_EQ(once.code, 0) << once.out;
  // The arrays are compared element by element, so this checks the order as well as the contents.
  EXPECT_EQ(JsonOf(LastBody("PUT", kBoxPath))["clientSubnetWhiteList"],
            json::parse(R"([{"ip":"10.0.0.1"},{"ip":"10.0.0.1"},{"ip":"10.0.0.3"},{"description":"no address"}])"));
  // The JSON output names the list "clientSubnetWhitelist", with a small l, while the stored
  // record has "clientSubnetWhiteList". A script that reads one cannot use the key of the other.
  CliRun json_out = Cli({"sd", "get-subnet-whitelist", "id=5"}, {"-output=json"});
  EXPECT_TRUE(SameJson(json_out.out, R"({"clientSubnetWhitelist":[{"ip":"10.0.0.1"},{"ip":"10.0.0.1"},
                                          {"ip":"10.0.0.3"},{"description":"no address"}]})"));
}

// ---- delete -------------------------------------------------------------------------

TEST_F(StorageDomainTest, DeleteMarksForRemoval) {
  Store();
  // This handler leaves the stored record alone, so the second removal below still finds the
  // domain.
  server().On("DELETE", kMarkPath, [](const RecordedRequest&) { return Reply::Json(200, "{}"); });
  CliRun byId = Cli({"sd", "rm", "id=5"});
  EXPECT_EQ(byId.out, "Success: View Box ID: 5 marked for removal.\n");
  // The request carries the full record, so the command reads the domain first even when it was
  // given the id.
  EXPECT_TRUE(SameJson(LastBody("DELETE", kMarkPath), kStoredBox));
  // Given only a name, the command takes the id for the path from the domain it read, and it
  // repeats the name, not the id, in its message.
  CliRun byName = Cli({"view-box", "delete", "name=DefaultStorageDomain"});
  EXPECT_EQ(byName.out, "Success: View Box Name: \"DefaultStorageDomain\" marked for removal.\n");
  EXPECT_EQ(Count("DELETE", kMarkPath), 2);
  // Overrides the handler for one request. The service's message is then printed after "Error: "
  // in place of the success line.
  server().Script("DELETE", kMarkPath, {Reply::Error(400, "in use")});
  CliRun refused = Cli({"sd", "delete", "id=5"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: in use\n");
}

// ---- the two entity names -------------------------------------------------------------

TEST_F(StorageDomainTest, ViewBoxIsTheSameTableHidden) {
  // The hidden name is left out of the help but still accepted, as the loop below shows for both
  // its long and its short form.
  CliRun help = Cli({"help"});
  EXPECT_NE(help.out.find("storage-domain"), std::string::npos) << help.out;
  EXPECT_EQ(help.out.find("view-box"), std::string::npos) << help.out;
  for (const char* entity : {"sd", "storage-domain", "vb", "view-box"}) {
    SCOPED_TRACE(entity);
    // Restores the record for each name. Otherwise the second pass would read a domain that
    // already has the 2 GiB quota, and would pass even if that name ignored the parameter.
    Store();
    CliRun r = Cli({entity, "update", "id=5", "quota=2"});
    ASSERT_EQ(r.code, 0) << r.out;
    EXPECT_TRUE(SameJson(LastBody("PUT", kBoxPath), Patched(R"({"physicalQuota":{"hardLimitBytes":2147483648}})")));
  }
  // update-hidden is missing from the entity's own help too, although it runs under "sd" in the
  // tests above. The second check makes sure that the help text did list the ordinary commands, so
  // the absence means something.
  CliRun sdHelp = Cli({"sd", "help"});
  EXPECT_EQ(sdHelp.out.find("update-hidden"), std::string::npos) << sdHelp.out;
  EXPECT_NE(sdHelp.out.find("add-subnet-to-whitelist"), std::string::npos) << sdHelp.out;
}

}  // namespace
