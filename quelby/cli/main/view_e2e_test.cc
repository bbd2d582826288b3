// Creating and updating views with quelby_cli against the stand-in: the
// request each parameter gives, the refusals that send nothing, and the
// update's read-modify-write of the whole view.
#include <mutex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameJson;
using nlohmann::json;

// Collection path for views: lists and lookups GET it and a create POSTs to it. A write to one
// existing view goes to this path with the id appended, so the tests below build
// "/v2/file-services/views/1001" from it for the PUT.
constexpr char kViews[] = "/v2/file-services/views";
// The name lookup for a storage domain goes to this v1 path, although the create that uses the
// resulting id goes to the v2 path above.
constexpr char kViewBoxes[] = "/quelbyservices/api/v1/public/viewBoxes";

// What every create sends besides its parameters.
const json kBaseCreate = json::parse(R"({
  "storageDomainId": 5, "caseInsensitiveNamesEnabled": false, "s3FolderSupportEnabled": false,
  "name": "v1", "category": "FileServices",
  "protocolAccess": [{"type": "NFS", "mode": "ReadWrite"}, {"type": "SMB", "mode": "ReadWrite"},
                     {"type": "S3", "mode": "ReadOnly"}],
  "fileExtensionFilter": {"fileExtensionsList": null, "isEnabled": false},
  "qos": {},
  "enableSmbAccessBasedEnumeration": false,
  "sharePermissions": {"superUserSids": null,
                       "permissions": [{"type": "Allow", "access": "FullControl", "sid": "S-1-1-0"}]},
  "smbPermissionsInfo": {"ownerSid": "S-1-5-32-544",
                         "permissions": [{"type": "Allow", "mode": "FolderSubFoldersAndFiles",
                                          "access": "FullControl", "sid": "S-1-1-0"}]}
})");

// Fixture with one stored view that behaves like a small service: a GET returns it, a PUT
// overwrites it, and a later GET sees the change. Creates get a fixed answer and do not touch
// stored_. A test that needs another answer scripts it, and the scripted reply is taken before the
// standing handler.
class ViewTest : public cli_runner::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    stored_ = JsonOf(cli_runner::Golden("quelby/cli/main/testdata/view_full.json"));
    // A fatal assertion in SetUp returns from it and keeps the test body from running, so an
    // unreadable golden file shows up as this failure and not as a string of confusing mismatches
    // later.
    ASSERT_FALSE(stored_.is_discarded());
    // The view kept in the handlers: listed by name, replaced by a PUT.
    server().On("GET", kViews, [this](const fake_mgmt::RecordedRequest&) {
      // The handlers and the test body share stored_, so the handler holds mu_ while it copies the
      // view into the reply.
      std::lock_guard<std::mutex> l(mu_);
      // The inner braces around stored_ make a one-element array, which is the shape the lookup
      // reads. The handler ignores the query and answers any name with the same view, so tests
      // that care about the query check the recorded request themselves.
      return fake_mgmt::Reply::Json(200, json{{"views", {stored_}}, {"lastResult", true}}.dump());
    });
    server().On("PUT", std::string(kViews) + "/1001", [this](const fake_mgmt::RecordedRequest& r) {
      std::lock_guard<std::mutex> l(mu_);
      // The body replaces the stored view whole, with no merging. A member that the command failed
      // to send back is therefore gone from stored_, which is what lets the tests notice an
      // incomplete write.
      stored_ = json::parse(r.body);
      // Echoing the body means that what the update prints can be compared with what it sent.
      return fake_mgmt::Reply::Json(200, r.body);
    });
    // The answer is the same for any create, whatever the request said: id 77, name v1 and a QoS
    // policy the command may not have asked for. Tests of the request must look at the recorded
    // body, and tests of the output must expect these fixed values.
    server().On("POST", kViews, [](const fake_mgmt::RecordedRequest&) {
      return fake_mgmt::Reply::Json(200, R"({"viewId": 77, "name": "v1", "storageDomainName": "sd1",)"
                                         R"( "category": "FileServices", "qos": {"principalName": "Filer High"}})");
    });
  }
  // Runs one view operation. The words are taken by value, so putting the entity name in front
  // changes this copy and not the caller's list; callers start with the operation, such as
  // "create", and may still print their own words in failure messages.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "view");
    return Cli(words, flags);
  }
  // Returns a copy made under the lock, so the caller can inspect it while later requests change
  // the stored view.
  json Stored() {
    std::lock_guard<std::mutex> l(mu_);
    return stored_;
  }

  // Guards stored_ once the handlers are registered. Release it before running a command: a
  // handler needs the same mutex to answer, and the command would wait for that answer.
  std::mutex mu_;
  json stored_;
};

// Each row adds parameters to a minimal create, and its patch says how the body differs from
// kBaseCreate. A patch of "{}" is a claim too: those parameters are accepted but leave no trace in
// the request, such as quota=100 without quota-inherit=false, or pin-time-secs=60 with pinning
// switched off.
TEST_F(ViewTest, CreateSendsWhatItsParametersSay) {
  // Worked values: quota=100 is in GiB, so 100 * 2^30 = 107374182400 bytes, while quota=-1 leaves
  // the hard limit out. Durations become milliseconds with a 360-day year and a 30-day month:
  // 1h30m is 90 * 60000 = 5400000, 1Y is 360 * 86400000 = 31104000000, and 2Y3M1D is 720 + 90 + 1
  // = 811 days, or 70070400000. The word forever becomes -1 for a retention duration.
  struct Case {
    // List values are split at commas, trimmed and stripped of repeats, so ".mp3,.mp3, .avi" sends
    // two extensions. An empty value still turns the filter on and sends one empty entry. Modes
    // pair with protocols by position, with r for ReadOnly and w for ReadWrite.
    std::vector<std::string> args;
    // Merging goes into nested objects but replaces arrays whole. So {"qos": {"principalName":
    // ...}} fills the empty qos of the base, while a protocolAccess patch has to list the complete
    // set of protocols and drops the three default ones.
    const char* patch;  // merged into kBaseCreate (null removes a member)
  } cases[] = {
      {{}, "{}"},
      {{"view-box-id=5", "view-category=ObjectServices", "view-description=d", "qos-policy=Filer High",
        "disable-inline-dedup=false", "tenant-id=org1/"},
       R"({"category": "ObjectServices", "description": "d", "qos": {"principalName": "Filer High"},
           "storagePolicyOverride": {"disableInlineDedupAndCompression": false}, "tenantId": "org1/"})"},
      // Modes by place (an unknown mode is refused, RefusalsSendNothing).
      {{"protocol=NFS, S3,Swift,SMB", "protocol-mode=r,ReadWrite,ReadOnly,w"},
       R"({"protocolAccess": [{"type": "NFS", "mode": "ReadOnly"}, {"type": "S3", "mode": "ReadWrite"},
                              {"type": "Swift", "mode": "ReadOnly"}, {"type": "SMB", "mode": "ReadWrite"}]})"},
      {{"protocol=SMB"}, R"({"protocolAccess": [{"type": "SMB", "mode": "ReadWrite"}]})"},
      // Quotas only when not inherited.
      {{"quota=100"}, "{}"},
      {{"quota=100", "quota-inherit=true"}, "{}"},
      {{"quota=100", "quota-inherit=false"}, R"({"logicalQuota": {"hardLimitBytes": 107374182400}})"},
      {{"quota=-1", "quota-alert-limit=2", "quota-inherit=false"}, R"({"logicalQuota": {"alertLimitBytes": 2147483648}})"},
      {{"quota-inherit=false"}, R"({"logicalQuota": {}})"},
      {{"file-extension-filter-whitelist=.mp3,.mp3, .avi"},
       R"({"fileExtensionFilter": {"fileExtensionsList": [".mp3", ".avi"], "isEnabled": true, "mode": "Whitelist"}})"},
      {{"file-extension-filter-blacklist="},
       R"({"fileExtensionFilter": {"fileExtensionsList": [""], "isEnabled": true, "mode": "Blacklist"}})"},
      {{"file-lock-protocol= read-only ", "file-lock-mode=enterprise", "file-autolock-after-idle-duration=1h30m",
        "file-lock-default-retention-duration=forever", "file-lock-min-retention-duration=1Y",
        "file-lock-max-retention-duration=2Y3M1D"},
       R"({"fileLockConfig": {"autoLockAfterDurationIdleMsecs": 5400000, "defaultRetentionDurationMsecs": -1,
           "lockingProtocol": "SetReadOnly", "maxRetentionDurationMsecs": 70070400000,
           "minRetentionDurationMsecs": 31104000000, "mode": "Enterprise"}})"},
      {{"file-lock-protocol=set-atime"}, R"({"fileLockConfig": {"lockingProtocol": "SetAtime"}})"},
      {{"enable-antivirus=true", "enable-scan-on-close=true"},
       R"({"antivirusScanConfig": {"blockAccessOnScanFailure": true, "isEnabled": true,
           "maximumScanFileSize": 52428800, "scanOnClose": true, "scanTimeoutUsecs": 180000000,
           "scanFilter": {"fileExtensionsList": [], "isEnabled": false}}})"},
      {{"enable-antivirus=false", "enable-scan-on-access=true"}, "{}"},
      {{"enable-pinning=true"}, R"({"viewPinningConfig": {"enabled": true, "pinnedTimeSecs": 9223372036854775807}})"},
      {{"enable-pinning=true", "pin-time-secs=60"}, R"({"viewPinningConfig": {"enabled": true, "pinnedTimeSecs": 60}})"},
      {{"enable-pinning=false", "pin-time-secs=60"}, "{}"},
      {{"smb-access-based-enumeration=true", "allow-case-insensitive=true", "enable-s3-folder-support=true",
        "s3-key-mapping-type=Short", "enable-live-indexing=true", "enable-smb-encryption=false",
        "enable-minion=false", "filer-audit-enabled=true", "security-style=NtfsMode",
        "enable-nfs-view-discovery=true", "enable-smb-view-discovery=false", "enable-nfs-kerberos-authentication=true",
        "enable-nfs-kerberos-integrity=false", "enable-nfs-kerberos-privacy=true",
        "enable-nfs-unix-authentication=false", "enable-offline-caching=true", "enable-smb-oplock=false",
        "enable-fast-durable-handle=true", "enable-metadata-accelerator=true", "project-name=pn",
        "project-domain=pd", "user-name=un", "user-domain=ud"},
       R"({"enableSmbAccessBasedEnumeration": true, "caseInsensitiveNamesEnabled": true,
           "s3FolderSupportEnabled": true, "objectServicesMappingConfig": "Short", "enableLiveIndexing": true,
           "enableSmbEncryption": false, "enableMinion": false, "enableFilerAuditLogging": true,
           "securityMode": "NtfsMode", "enableNfsViewDiscovery": true, "enableSmbViewDiscovery": false,
           "enableNfsKerberosAuthentication": true, "enableNfsKerberosIntegrity": false,
           "enableNfsKerberosPrivacy": true, "enableNfsUnixAuthentication": false, "enableOfflineCaching": true,
           "enableSmbOplock": false, "enableFastDurableHandle": true, "enableMetadataAccelerator": true,
           "swiftProjectName": "pn", "swiftProjectDomain": "pd", "swiftUsername": "un", "swiftUserDomain": "ud"})"},
  };
  // Antivirus and pinning rows show the defaults that come with switching them on: a scan limit of
  // 52428800 bytes (50 MiB), a timeout of 180000000 microseconds (three minutes), and, without
  // pin-time-secs, the largest signed 64-bit number as the pinned time.
  for (const Case& c : cases) {
    std::vector<std::string> words = {"create", "name=v1"};
    bool named = false;
    // A create must name its storage domain in exactly one way. Rows that already give view-box-id
    // are found by this prefix test and get no storage-domain-id, since both together would be
    // refused.
    for (const auto& a : c.args) named = named || a.rfind("view-box-id=", 0) == 0;
    // The id is 5 here as in the view-box-id row, because both parameters end up as the
    // storageDomainId of 5 that kBaseCreate expects.
    if (!named) words.push_back("storage-domain-id=5");
    words.insert(words.end(), c.args.begin(), c.args.end());
    // Forget the previous row's requests, so that the last body and the count of one below belong
    // to this row.
    server().ClearRequests();
    CliRun r = Run(words);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.code, 0) << line << r.out << r.err;
    // Work on a copy, because merge_patch changes its object in place and the next row needs the
    // base unpatched.
    json want = kBaseCreate;
    want.merge_patch(json::parse(c.patch));
    EXPECT_TRUE(SameJson(LastBody("POST", kViews), want.dump())) << line;
    // A storage domain given by id needs no lookup, so the POST is the sole request.
    EXPECT_EQ(ApiRequests().size(), 1u) << line;
  }
}

// With a name instead of an id the command sends two requests: a v1 lookup, whose first answer
// supplies the id, and then the create. The name "sd one" resolves to 12, and 12 is what the body
// must carry.
TEST_F(ViewTest, CreateFindsTheStorageDomainByName) {
  server().Script("GET", kViewBoxes, {fake_mgmt::Reply::Json(200, R"([{"id": 12, "name": "sd one"}])")});
  CliRun r = Run({"create", "name=v1", "storage-domain-name=sd one"});
  EXPECT_EQ(r.code, 0) << r.out;
  auto lookups = RequestsTo("GET", kViewBoxes);
  ASSERT_EQ(lookups.size(), 1u);
  // The space in the name is sent as a plus sign, the form encoding of a query value.
  EXPECT_NE(lookups[0].query.find("names=sd+one"), std::string::npos) << lookups[0].query;
  EXPECT_EQ(JsonOf(LastBody("POST", kViews))["storageDomainId"], 12);

  // The hidden name, and a failed lookup that stops the command.
  server().Script("GET", kViewBoxes, {fake_mgmt::Reply::Json(200, "[]")});
  CliRun none = Run({"create", "name=v1", "view-box-name=gone"});
  // An empty lookup result ends the command with exit code 1 before the create is built. The
  // message says View Box because that was the parameter used.
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "Error: View Box having name \"gone\" does not exist.\n");
  // The requests were not cleared in between, so the count of one is the first create; the failed
  // command added no POST.
  EXPECT_EQ(Count("POST", kViews), 1);
}

// Covers what a create prints, in text and in JSON, from the fixed reply in SetUp. The reply has
// only an id, two names, a category and a QoS policy, so the remaining lines show how absent
// members are presented.
TEST_F(ViewTest, CreatePrintsTheNewView) {
  CliRun text = Run({"create", "name=v1", "storage-domain-id=5"});
  EXPECT_EQ(text.code, 0);
  // Members missing from the reply still get a line: absent lists count as 0, and an absent
  // deduplication override or quota reads as inherited from the storage domain.
  EXPECT_TRUE(cli_runner::SameText(text.out,
                                   "VIEW NAME                     : v1\n"
                                   "VIEW ID                       : 77\n"
                                   "STORAGE DOMAIN NAME           : sd1\n"
                                   "CATEGORY                      : FileServices\n"
                                   "VIEW PROTOCOLS                : 0\n"
                                   "DEDUPLICATION                 : INHERITED FROM STORAGE DOMAIN\n"
                                   "QUOTA                         : INHERITED FROM STORAGE DOMAIN\n"
                                   "QOS POLICY                    : Filer High\n"
                                   "VIEW SUBNET WHITELIST ENTRIES : 0\n"
                                   "ALIASES                       : 0\n"
                                   "\n"));
  CliRun js = Run({"create", "name=v1", "storage-domain-id=5"}, {"-output=json"});
  EXPECT_EQ(js.code, 0);
  // The JSON output is not a plain copy of the reply. Four members that the reply lacks, the two
  // mount path lists, aliases and fileCountBySize, appear as null.
  EXPECT_TRUE(SameJson(js.out, R"({"viewId": 77, "storageDomainName": "sd1", "nfsMountPaths": null,
      "smbMountPaths": null, "aliases": null, "fileCountBySize": null, "name": "v1", "category": "FileServices",
      "qos": {"principalName": "Filer High"}})"));

  // This scripted reply is used in place of the standing POST handler for the next create, and the
  // service's own message is printed after "Error: ".
  server().Script("POST", kViews, {fake_mgmt::Reply::Error(400, "View name already exists")});
  CliRun refused = Run({"create", "name=v1", "storage-domain-id=5"});
  EXPECT_EQ(refused.code, 1);
  EXPECT_EQ(refused.out, "Error: View name already exists\n");
}

// Refused by the rules or the handler's own checks: nothing is sent.
TEST_F(ViewTest, RefusalsSendNothing) {
  // Kept in a variable because two rows expect it: a mode without any protocol, and one mode for
  // two protocols.
  const std::string modeLength =
      "Error: Length of protocol mode options should either match number of protocols or should be empty\n";
  // The update has its own wording of this refusal. The comparison below is exact, so the two
  // operations cannot share one expected text.
  const std::string updateModeLength =
      "Error: Length og protocol mode options should either match number of protocols or should be empty\n";
  // Some limits behind the rows: 9000000000 GiB times 2^30 is about 9.66e18 bytes, more than a
  // signed 64-bit number holds (about 9.22e18). Duration units are case-sensitive, so 1Y is
  // accepted elsewhere but 2y is unknown here. The word forever is fine for a retention duration
  // but not for the autolock idle time.
  struct Case {
    // An update row names "projects", the view that SetUp stores. The lookup could therefore
    // succeed, and the missing PUT is due to the refusal and not to an unknown view.
    std::vector<std::string> words;
    std::string out;  // the first line
  } cases[] = {
      {{"create", "name=v1", "storage-domain-id=5", "protocol-mode=r"}, modeLength},
      {{"create", "name=v1", "storage-domain-id=5", "protocol=NFS,SMB", "protocol-mode=r"}, modeLength},
      // Unknown or capitalised file-lock words are refused rather than left out.
      {{"create", "name=v1", "storage-domain-id=5", "file-lock-protocol=READ-ONLY"},
       "Error: Invalid file-lock-protocol \"READ-ONLY\": it must be read-only or set-atime.\n"},
      {{"update", "name=projects", "file-lock-mode=strict"},
       "Error: Invalid file-lock-mode \"strict\": it must be compliance or enterprise.\n"},
      // A mode the command does not know would reach the service as no mode at all.
      {{"create", "name=v1", "storage-domain-id=5", "protocol=NFS,S3", "protocol-mode=r,readonly"},
       "Error: Invalid protocol mode \"readonly\": it must be ReadOnly (or r) or ReadWrite (or w).\n"},
      {{"update", "name=projects", "protocol=SMB", "protocol-mode=rw"},
       "Error: Invalid protocol mode \"rw\": it must be ReadOnly (or r) or ReadWrite (or w).\n"},
      {{"create", "name=v1", "storage-domain-id=5", "file-autolock-after-idle-duration=forever"},
       "Error: Invalid duration forever\n"},
      {{"create", "name=v1", "storage-domain-id=5", "file-lock-max-retention-duration=10"},
       "Error: Missing unit in duration 10\n"},
      {{"create", "name=v1", "storage-domain-id=5", "file-lock-min-retention-duration=2y"},
       "Error: Unknown unit y in duration 2y\n"},
      // The expiry travels unsigned: a time before 1970 would be one far in the future.
      {{"update", "name=projects", "file-lock-expiry-date=1969-12-31T23:59"},
       "Error: Invalid file-lock-expiry-date 1969-12-31T23:59: it is before 1970-01-01T00:00.\n"},
      {{"create", "name=v1", "storage-domain-id=5", "quota-inherit=false", "quota=9000000000"},
       "Error: Value of quota is too large: 9000000000 GiB.\n"},
      {{"create", "name=v1"},
       "Error: Exactly one of [view-box-id view-box-name storage-domain-id storage-domain-name] params should be "
       "specified.\n"},
      {{"create", "name=v1", "storage-domain-id=5", "view-box-name=x"},
       "Error: Exactly one of [view-box-id view-box-name storage-domain-id storage-domain-name] params should be "
       "specified.\n"},
      {{"create", "name=v1", "storage-domain-id=5", "file-extension-filter-whitelist=a",
        "file-extension-filter-blacklist=b"},
       "Error: At most one of [file-extension-filter-blacklist file-extension-filter-whitelist] params should be "
       "specified.\n"},
      {{"create", "name=v1", "storage-domain-id=5", "quota=lots"}, ""},
      {{"update", "name=projects", "protocol-mode=r", "pin-time-secs=3", "enable-scan-on-access=true"}, ""},
      {{"update", "name=projects", "protocol=NFS,SMB", "protocol-mode=w"}, updateModeLength},
      {{"update", "name=projects", "protocol-mode=w", "view-description=x"}, updateModeLength},
      {{"update", "name=projects", "file-lock-default-retention-duration=3"}, "Error: Missing unit in duration 3\n"},
      {{"update", "name=projects", "use-file-extension-filter=true", "file-extension-filter-whitelist=a"},
       "Error: At most one of [use-file-extension-filter file-extension-filter-whitelist "
       "file-extension-filter-blacklist] params should be specified.\n"},
      {{"update", "name=projects", "enable-live-indexing=true"}, "Error: Unrecognized param: enable-live-indexing found.\n"},
  };
  for (const Case& c : cases) {
    CliRun r = Run(c.words);
    std::string line;
    for (const auto& w : c.words) line += w + " ";
    EXPECT_EQ(r.code, 1) << line << r.out;
    // The expected text includes its newline. If the output has no newline, npos + 1 wraps to 0
    // and the empty string is compared, which fails as it should. Rows with an empty expectation
    // check just the exit code and the absence of writes.
    if (!c.out.empty()) { EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), c.out) << line; }
    // The counts run over the whole loop because nothing clears the requests. Once a row sends a
    // write, the rows after it fail too, so the first failing row is the one to look at.
    EXPECT_EQ(Count("POST", kViews), 0) << line;
    EXPECT_EQ(Count("PUT", std::string(kViews) + "/1001"), 0) << line;
  }
}

// Missing required values and values that are not of their kind stop the
// other operations before anything is sent.
TEST_F(ViewTest, OperationsRefuseBadParameters) {
  // One bad command per row. Some lack a required parameter, such as failover without a type; some
  // give a word where a number, a date or a boolean belongs, such as id=one or enable=maybe; the
  // last one passes a parameter the operation does not know.
  const std::vector<std::vector<std::string>> lines = {
      {"failover", "id=1"},
      {"failover", "id=one", "type=Planned"},
      {"cancel-failover"},
      {"lock-file", "view-name=a"},
      {"lock-file", "view-name=a", "view-path=/f", "file-lock-expiry-date=tomorrow"},
      {"close-sfo", "name=a", "file-path=/f"},
      {"close-sfo", "name=a", "file-path=/f", "open-id=all"},
      {"rename", "name=a"},
      {"create-alias", "alias=a", "view-name=v"},
      {"allow-mount-on-windows", "name=a", "enable=maybe"},
      {"list", "ids=1,x"},
      {"ls-nl", "page-count=many"},
      {"clear-nl", "name=a"},
      {"add-st-wl", "name=a", "subnet-ip=10.0.0.0"},
      {"rm-st-wl", "name=a"},
      {"clone", "name=b"},
      {"get-file-lock-status", "view-name=a", "view-path=/f", "colour=red"},
  };
  for (const auto& words : lines) {
    CliRun r = Run(words);
    std::string line;
    for (const auto& w : words) line += w + " ";
    EXPECT_EQ(r.code, 1) << line << r.out;
    // Checks that the output starts with the error prefix. The exact wording is left open here,
    // unlike in the refusals above.
    EXPECT_EQ(r.out.rfind("Error: ", 0), 0u) << line << r.out;
  }
  // Counted once over the whole loop and for all paths and methods, so even a lookup by name
  // before the parameter check would fail the test.
  EXPECT_EQ(ApiRequests().size(), 0u);
}

// Each update reads the whole view and writes it back with only the named
// settings changed.
TEST_F(ViewTest, UpdateWritesBackTheWholeView) {
  // Taken before the first update as the reference copy. Every row starts from it, and the
  // expected result is computed from it.
  const json full = Stored();
  // The complete record that enable-antivirus=true writes when scanOnAccess is given as false. It
  // replaces the stored antivirus record instead of being merged with it, so nothing of the old
  // settings is left.
  const char* kDefaultAntivirus = R"({"blockAccessOnScanFailure": true, "isEnabled": true,
      "maximumScanFileSize": 52428800, "scanOnAccess": false, "scanTimeoutUsecs": 180000000,
      "scanFilter": {"fileExtensionsList": [], "isEnabled": false}})";
  // The quota rows show the merging side: quota=10 sets 10 * 2^30 = 10737418240 and leaves the
  // stored alert limit alone, -1 removes the one limit it is given for, and quota-inherit=true
  // removes the whole quota even when a quota is given beside it. Switching antivirus or pinning
  // off changes nothing in the stored view.
  struct Case {
    std::vector<std::string> args;
    const char* patch;  // merged into the stored view (null removes a member)
    // Needed because a merge cannot drop the old members of an object. Patching fileLockConfig
    // with {"mode": "Enterprise"} would keep the stored durations in the expected view, while the
    // command sends a record that holds the mode alone. The default lets rows without such a
    // member leave it out.
    std::string replace = "{}";  // members that replace the stored ones whole
  } cases[] = {
      {{"view-description=new words", "view-category=BackupTarget", "tenant-id=t2"},
       R"({"description": "new words", "category": "BackupTarget", "tenantId": "t2"})"},
      // One limit given: the other stored limit stays.
      {{"quota=10"}, R"({"logicalQuota": {"hardLimitBytes": 10737418240}})"},
      {{"quota-alert-limit=-1"}, R"({"logicalQuota": {"alertLimitBytes": null}})"},
      {{"quota-inherit=false", "quota=1", "quota-alert-limit=2"},
       R"({"logicalQuota": {"hardLimitBytes": 1073741824, "alertLimitBytes": 2147483648}})"},
      {{"quota-inherit=false"}, "{}"},
      {{"quota-inherit=true", "quota=10"}, R"({"logicalQuota": null})"},
      {{"protocol=SMB,S3", "protocol-mode=w,r"}, "{}",
       R"({"protocolAccess": [{"type": "SMB", "mode": "ReadWrite"}, {"type": "S3", "mode": "ReadOnly"}]})"},
      {{"qos-policy=Backup Target Low"}, "{}", R"({"qos": {"principalName": "Backup Target Low"}})"},
      {{"disable-inline-dedup=false"}, "{}",
       R"({"storagePolicyOverride": {"disableInlineDedupAndCompression": false}})"},
      {{"use-file-extension-filter=false"}, R"({"fileExtensionFilter": {"isEnabled": false}})"},
      {{"file-extension-filter-blacklist=.tmp,.tmp"}, "{}",
       R"({"fileExtensionFilter": {"fileExtensionsList": [".tmp"], "isEnabled": true, "mode": "Blacklist"}})"},
      // A file-lock setting replaces the whole record; a clearing word alone
      // changes nothing.
      {{"file-lock-mode=enterprise"}, "{}", R"({"fileLockConfig": {"mode": "Enterprise"}})"},
      {{"clear-auto-lock=true"}, "{}"},
      {{"file-lock-max-retention-duration=forever", "file-autolock-after-idle-duration=1m",
        "clear-max-retention-time=false", "clear-auto-lock=true"},
       "{}", R"({"fileLockConfig": {}})"},
      {{"file-lock-min-retention-duration=1D", "clear-expiry-timestamp=true"}, "{}",
       R"({"fileLockConfig": {"minRetentionDurationMsecs": 86400000}})"},
      {{"enable-antivirus=false", "enable-pinning=false"}, "{}"},
      {{"enable-antivirus=true", "enable-scan-on-access=false"}, "{}",
       std::string(R"({"antivirusScanConfig": )") + kDefaultAntivirus + "}"},
      {{"enable-pinning=true", "pin-time-secs=5"}, "{}",
       R"({"viewPinningConfig": {"enabled": true, "pinnedTimeSecs": 5}})"},
      {{"smb-access-based-enumeration=false", "enable-minion=false", "filer-audit-enabled=false",
        "enable-smb-view-discovery=false", "enable-nfs-view-discovery=false",
        "enable-nfs-kerberos-authentication=false", "enable-nfs-kerberos-integrity=false",
        "enable-nfs-kerberos-privacy=false", "enable-nfs-unix-authentication=false", "enable-offline-caching=false",
        "enable-smb-oplock=false", "enable-fast-durable-handle=false", "enable-metadata-accelerator=false",
        "security-style=UnifiedMode", "project-name=p2", "project-domain=d2"},
       R"({"enableSmbAccessBasedEnumeration": false, "enableMinion": false, "enableFilerAuditLogging": false,
           "enableSmbViewDiscovery": false, "enableNfsViewDiscovery": false,
           "enableNfsKerberosAuthentication": false, "enableNfsKerberosIntegrity": false,
           "enableNfsKerberosPrivacy": false, "enableNfsUnixAuthentication": false,
           "enableOfflineCaching": false, "enableSmbOplock": false, "enableFastDurableHandle": false,
           "enableMetadataAccelerator": false, "securityMode": "UnifiedMode", "swiftProjectName": "p2",
           "swiftProjectDomain": "d2"})"},
  };
  for (const Case& c : cases) {
    {
      // The inner block ends the lock before the command runs, because the GET and PUT handlers
      // take the same mutex.
      std::lock_guard<std::mutex> l(mu_);
      // The previous row's PUT has overwritten the stored view, so it is put back; otherwise the
      // changes would pile up from row to row.
      stored_ = full;
    }
    server().ClearRequests();
    std::vector<std::string> words = {"update", "name=projects"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    // JSON output prints the view with its members, which makes the comparison with the expected
    // view below possible.
    CliRun r = Run(words, {"-output=json"});
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.code, 0) << line << r.out << r.err;
    json want = full;
    // Patch first, then whole replacements, so a member named in both would end up with the
    // replacement.
    want.merge_patch(json::parse(c.patch));
    const json replace = json::parse(c.replace);
    for (auto& [key, value] : replace.items()) want[key] = value;
    EXPECT_TRUE(SameJson(LastBody("PUT", std::string(kViews) + "/1001"), want.dump())) << line;
    // The PUT handler echoes its body, so the printed view must equal the one that was sent.
    EXPECT_TRUE(SameJson(r.out, want.dump())) << line;
    auto gets = RequestsTo("GET", kViews);
    // Fatal on purpose: the next check indexes the first element, which must exist.
    ASSERT_EQ(gets.size(), 1u) << line;
    EXPECT_EQ(gets[0].query, "viewNames=projects") << line;
    // One GET and one PUT. The result is printed from the PUT's answer without reading the view
    // again.
    EXPECT_EQ(ApiRequests().size(), 2u) << line;
  }
}

// Only the first view of the answer is compared, byte for byte.
TEST_F(ViewTest, TheLookupWantsTheExactNameFirst) {
  // Differs from the wanted name in the capital letter alone, which is enough to be a different
  // view.
  const std::string other = R"({"viewId": 5, "name": "Projects"})";
  const std::string same = R"({"viewId": 1001, "name": "projects"})";
  // In the first row the exact name is present but second, and the command still reports the view
  // as not found. A missing views member is handled like an empty list.
  struct Case {
    std::string answer;
    int code;
    std::string out;
  } cases[] = {
      {R"({"views": [)" + other + "," + same + "]}", 1, "Error: View projects not found\n\n"},
      {R"({"views": []})", 1, "Error: View projects not found\n\n"},
      {"{}", 1, "Error: View projects not found\n\n"},
      {R"({"views": [)" + same + "]}", 0, ""},
  };
  for (const Case& c : cases) {
    // One scripted reply for one command. The lookup uses it up, and the PUT in the successful row
    // falls to the handler from SetUp.
    server().Script("GET", kViews, {fake_mgmt::Reply::Json(200, c.answer)});
    CliRun r = Run({"lock", "name=projects"});
    EXPECT_EQ(r.code, c.code) << c.answer;
    // The text is compared for the failing rows; the successful one is judged by its exit code and
    // by the PUT counted after the loop.
    if (c.code) { EXPECT_EQ(r.out, c.out) << c.answer; }
  }
  EXPECT_EQ(Count("PUT", std::string(kViews) + "/1001"), 1);

  // The hidden include-internal goes into the lookup's query.
  server().ClearRequests();
  // With the scripted replies used up, the lookup reaches the stored view again. The last row's
  // PUT has replaced it with the short view, which still has the name projects and id 1001, so
  // this update finds it.
  CliRun internal = Run({"update", "name=projects", "include-internal=true", "view-description=x"});
  EXPECT_EQ(internal.code, 0) << internal.out;
  // Compared as one string, so the order counts: includeInternalViews comes first although the
  // name was given first on the command line.
  EXPECT_EQ(RequestsTo("GET", kViews).at(0).query, "includeInternalViews=true&viewNames=projects");

  server().Script("GET", kViews, {fake_mgmt::Reply::Error(503, "views unavailable")});
  // A failed lookup gives the service's message, not the "not found" text, which is kept for a
  // successful answer without the view.
  CliRun down = Run({"update", "name=projects", "view-description=x"});
  EXPECT_EQ(down.code, 1);
  EXPECT_EQ(down.out, "Error: views unavailable\n");
}

// The entity's operations with their short names; the two that change
// clients' state are hidden.
TEST_F(ViewTest, EntityHelpAndShortNames) {
  // The complete table of visible operations, in alphabetical order with the short name after the
  // comma. It is matched as a whole, so adding, renaming or hiding an operation needs a change
  // here as well.
  const std::string visible =
      "    activate-saved-aliases                         Activates the saved aliases of a cloned view.\n"
      "    add-subnet-to-whitelist, add-st-wl             To add a subnet to a view's subnet whitelist\n"
      "    allow-mount-on-windows                         Allow mount path of the View to be mounted on windows "
      "machines.\n"
      "    cancel-failover                                This command will cancel an in-progress failover on the "
      "specified view.\n"
      "    clone                                          To clone a View from an existing View.\n"
      "    clone-directory                                To clone (or recursively copy) the contents of a directory "
      "from a source path to a destination path in the same View or a different View.\n"
      "    create, add                                    To create a new View.\n"
      "    create-alias                                   To create a View Alias.\n"
      "    delete, rm                                     To delete an existing View.\n"
      "    delete-alias                                   To delete a View Alias.\n"
      "    failover                                       This command will initiate a failover on the specified "
      "view.\n"
      "    get-file-lock-status                           Fetches the lock details of a file in a view.\n"
      "    get-subnet-whitelist, ls-st-wl                 To get a view's subnet whitelist\n"
      "    list, ls                                       To list View details.\n"
      "    list-failover                                  This command will list all failovers on the specified "
      "view.\n"
      "    list-nfs-connections, ls-nfs-con               To list the active NFS connections for views.\n"
      "    list-nlm-locks, ls-nl                          To list the acquired NLM locks.\n"
      "    list-smb-connections, ls-smb-con               To list the active SMB connections for views.\n"
      "    list-smb-file-opens, ls-sfo                    To list the active SMB file opens for views.\n"
      "    lock                                           To lock a View. A locked view cannot be modified or "
      "deleted.\n"
      "    lock-file                                      Locks a file in a view.\n"
      "    overwrite                                      To overwrite a target view with contents of source view.\n"
      "    remove-subnet-from-whitelist, rm-st-wl         To remove a subnet from a view's subnet whitelist\n"
      "    rename, ren                                    To rename a view.\n"
      "    unlock                                         To unlock a View.\n"
      "    update, edit                                   To update an existing View.\n";
  const std::string head = "  Available operations for the entity \"view\":\n\n";
  const std::string foot = "\n  Type \"help\" after \"view <operation>\" for the list of parameters for that operation.\n\n";
  CliRun help = Cli({"view"});
  // Naming the entity without an operation prints the help but still counts as a failure.
  EXPECT_EQ(help.code, 1);
  EXPECT_TRUE(cli_runner::SameText(help.out, head + visible + foot));
  // With show-hidden the two extra operations appear. They are searched for singly, so the rest of
  // that longer table is not pinned down here.
  CliRun hidden = Cli({"view", "help", "show-hidden"});
  for (const char* line : {"    clear-nlm-locks, clear-nl                      To clear NLM locks of a client.",
                           "    close-smb-file-open, close-sfo                 To close an active SMB file open"})
    EXPECT_NE(hidden.out.find(line), std::string::npos) << hidden.out;
  CliRun params = Cli({"view", "create", "help"});
  // The trailing space ends the name, so a longer parameter name with the same beginning would not
  // satisfy the search.
  EXPECT_NE(params.out.find("    storage-domain-name "), std::string::npos) << params.out;
  // The newline and indent tie the search to the start of a table row, so a mention of the name
  // inside another parameter's description does not count.
  EXPECT_EQ(params.out.find("\n    view-box-name "), std::string::npos) << params.out;  // hidden
  EXPECT_EQ(ApiRequests().size(), 0u);

  // The short names must reach the same operations as create and update: add sends the POST, and
  // edit changes the stored view.
  CliRun add = Run({"add", "name=v1", "storage-domain-id=5"}, {"-output=json"});
  EXPECT_EQ(add.code, 0);
  CliRun edit = Run({"edit", "name=projects", "view-description=x"}, {"-output=json"});
  EXPECT_EQ(edit.code, 0);
  EXPECT_EQ(Count("POST", kViews), 1);
  EXPECT_EQ(Stored()["description"], "x");
}

}  // namespace
