// The text layouts of views: the whole view with its blocks, the lines shown
// only when their fields are present, and the two blocks printed alone.
#include <gtest/gtest.h>

#include "quelby/cli/commands/templates.h"
#include "quelby/cli/utils/printer.h"
#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/data/public/views.rec.h"
#include "util/gotemplate/template.h"
#include "util/record/json.h"

namespace quelby::cli::commands {
namespace {

using gotemplate::Value;
namespace v2 = restApi::v2::models;
namespace pub = server::data::public_;

// Reads a record of type T from JSON text. A parse failure is reported through EXPECT_TRUE, which
// does not stop the test, so the caller goes on with whatever was read up to then and later
// comparisons may fail as well.
template <class T>
T Decode(const std::string& json) {
  T v;
  std::string err;
  // The parser's own message is streamed into the failure, since the bare false would not tell
  // which field was at fault.
  EXPECT_TRUE(record::FromJson(json, &v, &err)) << err;
  return v;
}

// Runs one layout over a record with the printer's function map, so helpers such as
// humanReadableTimeStamp are available to the template text. Taking any T lets the same helper
// print v2 views and the v1 alias answer.
template <class T>
std::string Render(const std::string& text, const T& v) {
  std::string out, err;
  // A template that fails to run yields its error as the text. An exact comparison then fails with
  // the reason in its diff, and no separate check is needed in each test.
  if (!utils::TemplatizeValue("view", text, utils::KPrintFuncMap(), Value::Of(v), &out, &err)) return "ERROR: " + err;
  return out;
}

// A view that fills every block.
constexpr char kFullView[] = R"({
  "viewId": 1001, "name": "team share", "storageDomainName": "sd1", "category": "FileServices",
  "tenantId": "org1/", "createTimeMsecs": 1700000000000,
  "protocolAccess": [{"type": "NFS", "mode": "ReadWrite"}, {"type": "S3"}],
  "s3AccessPath": "/team share", "nfsMountPath": "node1:/team share", "smbMountPaths": ["\\\\node1\\team", "\\\\n2\\t"],
  "enableSmbAccessBasedEnumeration": false, "caseInsensitiveNamesEnabled": true, "s3FolderSupportEnabled": false,
  "kepSafeExpiryUsecs": 99, "description": "the team's files", "objectServicesMappingConfig": "Hierarchical",
  "storagePolicyOverride": {"disableInlineDedupAndCompression": true},
  "logicalQuota": {"hardLimitBytes": 10737418240, "alertLimitBytes": 1536},
  "qos": {"principalName": "Backup Target High"}, "enableMinion": true, "enableLiveIndexing": false,
  "enableFilerAuditLogging": true, "securityMode": "NtfsMode", "enableSmbViewDiscovery": true,
  "enableNfsViewDiscovery": false, "enableSmbEncryption": true, "enableOfflineCaching": false,
  "enableSmbOplock": true, "enableFastDurableHandle": false, "swiftProjectName": "pn", "swiftProjectDomain": "pd",
  "swiftUsername": "un", "swiftUserDomain": "ud", "viewLockEnabled": false, "intent": {"templateName": "General"},
  "fileExtensionFilter": {"isEnabled": true, "mode": "Blacklist", "fileExtensionsList": [".mp3", ".avi"]},
  "subnetWhitelist": [
    {"ip": "10.2.0.0", "netmaskIp4": "255.255.0.0", "description": "lab", "nfsSquash": "kRootSquash",
     "nfsAccess": "kReadWrite", "smbAccess": "kDisabled", "s3Access": "kReadOnly"},
    {"ip": "fd00::", "netmaskBits": 64}],
  "aliases": [{"aliasName": "a1", "viewPath": "/dir"}, {"aliasName": "a2"}],
  "fileLockConfig": {"lockingProtocol": "SetReadOnly", "autoLockAfterDurationIdleMsecs": 5400000,
    "defaultRetentionDurationMsecs": -1, "minRetentionDurationMsecs": 70070400000,
    "maxRetentionDurationMsecs": 0, "mode": "Enterprise", "expiryTimestampMsecs": 1700000000000},
  "antivirusScanConfig": {"isEnabled": true, "scanOnAccess": false},
  "viewPinningConfig": {"enabled": true, "pinnedTimeSecs": 9223372036854775807, "lastUpdatedTimestampSecs": 7},
  "enableMetadataAccelerator": true
})";

// Compares the whole text, so a moved, missing or additional line fails, as does a change of
// padding. Values worth knowing: 10737418240 is 10 * 1024^3 and prints as 10.00 GiB, 1536 prints
// as 1.50 KiB, and 5400000 ms is 90 minutes. The minimum retention of 70070400000 ms is 811 days,
// which is 2 * 360 + 3 * 30 + 1, so the durations count 360 days to a year and 30 to a month.
TEST(ViewLayout, EveryBlockOfAFullView) {
  // The sample has uneven entries on purpose of coverage: S3 has no mode and prints empty
  // parentheses, the second subnet has a prefix length in place of a dotted mask, and the second
  // alias has no path and so no PATH line. The blank in the NFS path brings out the quoting after
  // the slash. Its s3AccessPath prints nothing, because the category is not ObjectServices.
  const v2::View view = Decode<v2::View>(kFullView);
  // The expected time is made by the same template function as the layout uses, so the test need
  // not spell out a date that could vary with the time zone. The creation time and the file lock
  // expiry hold the same 1700000000000, which is why this one text serves for both lines.
  const std::string created = Render(R"({{humanReadableTimeStamp .CreateTimeMsecs}})", view);
  // Retention: -1 (forever) prints nothing; 2Y3M1D prints its parts.
  EXPECT_EQ(Render(KViewDetailsTemplate, view),
            "VIEW NAME                     : team share\n"
            "VIEW ID                       : 1001\n"
            "STORAGE DOMAIN NAME           : sd1\n"
            "CATEGORY                      : FileServices\n"
            "TENANT ID                     : org1/\n"
            "CREATION TIME                 : " + created + "\n"
            "VIEW PROTOCOLS                : 2\n"
            "    TYPE                      : NFS (ReadWrite)\n"
            "    TYPE                      : S3 ()\n"
            "NFS MOUNT PATH                : node1:/'team share'\n"
            "SMB MOUNT PATH                : [\\\\node1\\team \\\\n2\\t]\n"
            "ACCESS BASED ENUMERATION      : false\n"
            "CASE INSENSITIVE NAMES ENABLED: true\n"
            "S3 FOLDER SUPPORT ENABLED     : false\n"
            "KEPSAFE EXPIRY USECS          : 99\n"
            "DESCRIPTION                   : the team's files\n"
            "S3 KEY MAPPING TYPE           : Hierarchical\n"
            "DEDUPLICATION                 : INLINE OFF\n"
            "QUOTA                         : 10.00 GiB\n"
            "ALERT LIMIT                   : 1.50 KiB\n"
            "QOS POLICY                    : Backup Target High\n"
            "ENABLE MINION                 : true\n"
            "ENABLE LIVE INDEXING          : false\n"
            "FILER AUDIT ENABLED           : true\n"
            "SECURITY STYLE                : NtfsMode\n"
            "ENABLE VIEW DISCOVERY IN SMB  : true\n"
            "ENABLE VIEW DISCOVERY IN NFS  : false\n"
            "ENABLE SMB ENCRYPTION         : true\n"
            "ENABLE OFFLINE CACHING        : false\n"
            "ENABLE SMB OPLOCK             : true\n"
            "ENABLE FAST DURABLE HANDLE    : false\n"
            "PROJECT NAME                  : pn\n"
            "PROJECT DOMAIN                : pd\n"
            "USER NAME                     : un\n"
            "USER DOMAIN                   : ud\n"
            "VIEW LOCKED                   : false\n"
            "INTENT                        : General\n"
            "FILE EXTENSION FILTER ENABLED : true\n"
            "FILE EXTENSION FILTER MODE    : Blacklist\n"
            "FILE EXTENSIONS FILTER LIST   : .mp3, .avi\n"
            "VIEW SUBNET WHITELIST ENTRIES : 2\n"
            "    SUBNET IP                 : 10.2.0.0\n"
            "    SUBNET MASK               : 255.255.0.0\n"
            "    DESCRIPTION               : lab\n"
            "    NFS SQUASH                : kRootSquash\n"
            "    NFS PERMISSION            : kReadWrite\n"
            "    SMB PERMISSION            : kDisabled\n"
            "    S3 PERMISSION             : kReadOnly\n"
            "\n"
            "    SUBNET IP                 : fd00::\n"
            "    CIDR LENGTH               : 64\n"
            "\n"
            "ALIASES                       : 2\n"
            "ALIAS                         : a1\n"
            "PATH                          : /dir\n"
            "ALIAS                         : a2\n"
            "FILE LOCKING PROTOCOL         : SetReadOnly\n"
            "AUTO LOCK AFTER IDLE DURATION : 1 hour, 30 minutes\n"
            "DEFAULT RETENTION DURATION    : \n"
            "LOCKED FILE MIN RETENTION DURATION: 2 years, 3 months, 1 day\n"
            "LOCKED FILE MAX RETENTION DURATION: \n"
            "FILE LOCKING MODE             : Enterprise\n"
            "LOCKED FILE EXPIRY TIMESTAMP  : " + created + "\n"
            "ANTIVIRUS CONFIG              : \n"
            "ANTIVIRUS ENABLED             : true\n"
            "SCAN ON ACCESS                : false\n"
            "PIN CONFIG                    : \n"
            "    PINNING ENABLED           : true\n"
            "    PIN TIME SECS             : 9223372036854775807\n"
            "    LAST UPDATE TIME SECS     : 7\n"
            "METADATA ACCELERATOR ENABLED  : true\n"
            "\n");
}

// A view of the least the service returns: only the lines printed always,
// the inherited dedup and quota, and empty whitelist and aliases.
TEST(ViewLayout, ABareView) {
  // The S3 path is present here but must not show, since the category is BackupTarget. Tenant,
  // creation time and the other optional fields are absent, and their labels have to vanish with
  // them.
  const v2::View view = Decode<v2::View>(R"({"viewId": 7, "name": "v", "storageDomainName": "sd",
                                              "category": "BackupTarget", "s3AccessPath": "/v"})");
  // The counts of protocols, subnets and aliases print as 0 even when their lists are missing,
  // while an absent quota or dedup override prints as inherited. The closing blank line belongs to
  // the layout and is there for the smallest view too.
  EXPECT_EQ(Render(KViewDetailsTemplate, view),
            "VIEW NAME                     : v\n"
            "VIEW ID                       : 7\n"
            "STORAGE DOMAIN NAME           : sd\n"
            "CATEGORY                      : BackupTarget\n"
            "VIEW PROTOCOLS                : 0\n"
            "DEDUPLICATION                 : INHERITED FROM STORAGE DOMAIN\n"
            "QUOTA                         : INHERITED FROM STORAGE DOMAIN\n"
            "VIEW SUBNET WHITELIST ENTRIES : 0\n"
            "ALIASES                       : 0\n"
            "\n");
}

// Each case sets just the record it is about and looks for one piece of text. Several cases
// separate an absent record from an empty one: without logicalQuota the quota is inherited, but
// with only an alert limit the quota line shows a dash. An empty storagePolicyOverride still reads
// as inherited, just as an explicit false does.
TEST(ViewLayout, LinesThatDependOnTheirRecords) {
  struct Case {
    // Fields left out of this JSON stay unset in the decoded view, so the case depends on nothing
    // but what it names.
    const char* json;
    // Cases that expect the line mostly give it in full with its newline, which pins the value.
    // Cases that expect it to be missing give only the label, so that the line is caught whatever
    // value it carries.
    const char* line;  // a line the view prints
    // False turns the case round: the text must not occur anywhere in the output.
    bool printed;
  } cases[] = {
      {R"({"category": "ObjectServices", "s3AccessPath": "/b"})", "S3 ONLY MOUNT PATH            : /b\n", true},
      {R"({"category": "ObjectServices"})", "S3 ONLY MOUNT PATH", false},
      {R"({"category": "FileServices", "s3AccessPath": "/b"})", "S3 ONLY MOUNT PATH", false},
      {R"({"storagePolicyOverride": {"disableInlineDedupAndCompression": false}})",
       "DEDUPLICATION                 : INHERITED FROM STORAGE DOMAIN\n", true},
      {R"({"storagePolicyOverride": {}})", "DEDUPLICATION                 : INHERITED FROM STORAGE DOMAIN\n", true},
      {R"({"logicalQuota": {"alertLimitBytes": 2048}})", "QUOTA                         : -\n", true},
      {R"({"logicalQuota": {"alertLimitBytes": 2048}})", "ALERT LIMIT                   : 2.00 KiB\n", true},
      {R"({})", "ALERT LIMIT", false},
      {R"({"qos": {}})", "QOS POLICY", true},
      {R"({"nfsMountPath": "n:/plain"})", "NFS MOUNT PATH                : n:/plain\n", true},
      {R"({"smbMountPaths": []})", "SMB MOUNT PATH", false},
      {R"({"fileExtensionFilter": {"isEnabled": false}})", "FILE EXTENSION FILTER ENABLED : false\n", true},
      {R"({"fileExtensionFilter": {"isEnabled": false}})", "FILE EXTENSION FILTER MODE", false},
      {R"({"fileLockConfig": {}})", "FILE LOCKING", false},
      {R"({"antivirusScanConfig": {}})", "ANTIVIRUS CONFIG              : \n", true},
      {R"({"antivirusScanConfig": {}})", "ANTIVIRUS ENABLED", false},
      {R"({"viewPinningConfig": {"enabled": false}})", "    PINNING ENABLED           : false\n", true},
      {R"({"enableMetadataAccelerator": false})", "METADATA ACCELERATOR ENABLED  : false\n\n", true},
  };
  // The checks are non-fatal, so one run reports every failing row and not just the first.
  for (const Case& c : cases) {
    const std::string out = Render(KViewDetailsTemplate, Decode<v2::View>(c.json));
    // The search result is compared with the flag, so one expression covers both presence and
    // absence. The JSON and the full output go into the message, because the row has no name to
    // find it by.
    EXPECT_EQ(out.find(c.line) != std::string::npos, c.printed) << c.json << "\n" << out;
  }
}

// The blocks have templates of their own for commands that print only the whitelist or only the
// aliases. They are given a complete record here, to show that they pick out their part of it.
TEST(ViewLayout, TheWhitelistAndAliasBlocksAlone) {
  const v2::View view = Decode<v2::View>(kFullView);
  const std::string whitelist = Render(KSubnetWhitelistDetailsTemplate, view);
  // 33 is the length of the expected heading including its count, so the comparison ends right
  // after the 2.
  EXPECT_EQ(whitelist.substr(0, 33), "VIEW SUBNET WHITELIST ENTRIES : 2");
  EXPECT_EQ(whitelist.find("VIEW NAME"), std::string::npos);
  // The last subnet has a prefix length of 64 followed by its newline and the blank line that ends
  // each subnet. Finding exactly these four characters at the end shows that no alias or later
  // block follows.
  EXPECT_EQ(whitelist.substr(whitelist.size() - 4), "64\n\n");

  // The alias block also prints the v1 answer of alias activation.
  const auto activated = Decode<pub::ActivateViewAliasesResult>(
      R"({"aliases": [{"aliasName": "x", "viewPath": "/p", "viewName": "v"}, {"viewPath": "/q"}]})");
  // The first alias carries a viewName that the layout leaves out. The second has no aliasName, so
  // its ALIAS line is dropped and its PATH line follows straight on, yet it still counts towards
  // the 2.
  EXPECT_EQ(Render(KViewAliasTemplate, activated),
            "ALIASES                       : 2\n"
            "ALIAS                         : x\n"
            "PATH                          : /p\n"
            "PATH                          : /q\n");
}

}  // namespace
}  // namespace quelby::cli::commands
