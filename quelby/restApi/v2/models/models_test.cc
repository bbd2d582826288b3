// The REST v2 records as the management service writes and reads them: the
// view composites, their validation, and the value-list catalogue.
#include <algorithm>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "quelby/restApi/v2/models/models.rec.h"
#include "util/record/composite.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace quelby::restApi::v2::models {
namespace {

// Validation in these tests compares enumerated texts with the registered v2 lists, so
// registration comes before each test body and no test depends on another having run.
class Models : public ::testing::Test {
 protected:
  void SetUp() override { RegisterModelsValueLists(); }
};

// Encodes a record with default options. A failure is reported with the encoder's message but does
// not stop the test, so the comparison that follows will then fail as well.
template <class T>
std::string Enc(const T& v) {
  std::string out, err;
  EXPECT_TRUE(record::ToJson(v, &out, &err)) << err;
  return out;
}

// Turns an error tree into a short text. A composite becomes braces around its entries and a
// single error becomes code|name, so the depth of the braces shows how many records the error
// passed through. For example, "{{606|status}}" is a status error in a record held by another
// record. Values and messages are left out.
std::string Describe(const std::optional<record::ValidationError>& e) {
  if (!e) return "ok";
  if (e->IsComposite()) {
    std::string s = "{";
    for (size_t i = 0; i < e->errors.size(); ++i) s += (i ? "; " : "") + Describe(e->errors[i]);
    return s + "}";
  }
  // Errors of string enumeration types carry no name, which gives texts such as "606|" with
  // nothing after the bar and no braces.
  return std::to_string(e->code) + "|" + e->name;
}

// One validation case: what it shows, the check it runs, the result it
// gives in Describe's form.
struct ValidationCase {
  const char* what;
  // The check runs inside ExpectValidations, not when the table is built. Many of these lambdas
  // capture the test's local helpers by reference, so the table must be used while those helpers
  // are alive.
  std::function<std::optional<record::ValidationError>()> run;
  const char* want;
};

// The array size is deduced from the table, so rows can be added without a count. A mismatch does
// not end the loop, and its message names the case.
template <size_t N>
void ExpectValidations(const ValidationCase (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(Describe(c.run()), c.want) << c.what;
}

// Shows which unset members are written and which are left out. That depends on the member: some
// lists appear as null, while most single values vanish.
TEST_F(Models, ViewWriting) {
  EXPECT_EQ(Enc(View{}), R"({"nfsMountPaths":null,"smbMountPaths":null,"aliases":null,"fileCountBySize":null})");
  View v;
  v.ViewID = 5;
  v.UpdateViewParam.Name = "v";
  // The fields of UpdateViewParam are written into the same object as the view's own, after them,
  // with no key for the part itself.
  EXPECT_EQ(Enc(v),
            R"({"viewId":5,"nfsMountPaths":null,"smbMountPaths":null,"aliases":null,"fileCountBySize":null,)"
            R"("name":"v"})");
  EXPECT_EQ(Enc(CreateView{}), "{}");
  EXPECT_EQ(Enc(CreateViewRequest{}), "{}");
  CreateViewRequest r;
  r.CreateView.UpdateViewParam.Name = "n";
  r.CreateView.StorageDomainID = 3;
  // Merging works through two levels: storageDomainId belongs to CreateView and name to the
  // UpdateViewParam inside it, yet both end up side by side.
  EXPECT_EQ(Enc(r), R"({"storageDomainId":3,"name":"n"})");
  UpdateViewParam u;
  // This list is left out when empty, whereas the page's views list below is written as [] when
  // empty and as null when nil. The treatment of empty lists is therefore set per field.
  u.ProtocolAccess = record::Slice<record::Ptr<ViewProtocol>>::Empty();
  EXPECT_EQ(Enc(u), "{}");
  GetViewsResult g;
  EXPECT_EQ(Enc(g), R"({"views":null})");
  g.Views = record::Slice<record::Ptr<View>>::Empty();
  EXPECT_EQ(Enc(g), R"({"views":[]})");
  // A required member that is unset is still written, as null.
  EXPECT_EQ(Enc(ViewProtectionConfig{}), R"({"protectionGroupType":null})");
}

// One flat object fills the view and its nested parts: viewId goes to the view itself, name to the
// update part, and the SMB and Swift keys to their settings. The unknown key is dropped and does
// not come back on encoding.
TEST_F(Models, ViewReadingSpreadsKeysOverParts) {
  View v;
  std::string err;
  ASSERT_TRUE(record::FromJson(
      R"({"viewId":9,"name":"a","enableSmbOplock":true,"swiftUsername":"s","noSuchKey":1})", &v, &err))
      << err;
  EXPECT_EQ(Enc(v),
            R"({"viewId":9,"nfsMountPaths":null,"smbMountPaths":null,"aliases":null,"fileCountBySize":null,)"
            R"("name":"a","enableSmbOplock":true,"swiftUsername":"s"})");
  // A null value succeeds and leaves the member unset, while a number given as text is refused.
  View w;
  EXPECT_TRUE(record::FromJson(R"({"viewId":null})", &w));
  EXPECT_FALSE(w.ViewID.has_value());
  EXPECT_FALSE(record::FromJson(R"({"viewId":"7"})", &w));
  // Keys are matched without regard to letter case. Enumerated values are not, as the validation
  // tests show.
  ASSERT_TRUE(record::FromJson(R"({"VIEWID":7})", &w));
  EXPECT_EQ(*w.ViewID, 7);
}

// Reading also stores the whole object in a part without typed fields. That part writes what it
// holds after the typed ones, so each key appears twice. A request built in code, as in
// ViewWriting, leaves that part empty and writes each key once.
TEST_F(Models, UntypedPartEchoesEveryKey) {
  CreateViewRequest r;
  ASSERT_TRUE(record::FromJson(R"({"name":"n","storageDomainId":3})", &r));
  EXPECT_EQ(Enc(r), R"({"storageDomainId":3,"name":"n","name":"n","storageDomainId":3})");
}

TEST_F(Models, ViewValidation) {
  const ValidationCase cases[] = {
      {"protection type absent", [] { return record::Validate(ViewProtectionConfig{}); },
       "{602|protectionGroupType}"},
      {"protection type in other letter case",
       [] {
         // The text differs from the list's value just in letter case and is refused, so values
         // must be spelled exactly.
         ViewProtectionConfig c;
         c.ProtectionGroupType = "existinggroup";
         return record::Validate(c);
       },
       "{606|protectionGroupType}"},
      {"the part's error is one entry",
       [] {
         // NtfsMode passes and Archive does not. The update part returns a composite with one
         // entry, and the view stores that composite as one entry of its own, which gives two
         // pairs of braces.
         View v;
         v.UpdateViewParam.SecurityMode = "NtfsMode";
         v.UpdateViewParam.Category = "Archive";
         return record::Validate(v);
       },
       "{{606|category}}"},
      {"second alias fails",
       [] {
         // The first alias has nothing set and passes. The error from the second is stored without
         // its index, so the name alone does not tell which alias failed.
         View v;
         v.Aliases = {record::MakePtr(ViewAliasInfo{}), record::MakePtr(ViewAliasInfo{})};
         v.Aliases[1]->FileAuditLoggingState = "On";
         return record::Validate(v);
       },
       "{{606|fileAuditLoggingState}}"},
      {"second view of a page fails",
       [] {
         // An element of a page behaves like any nested record: its composite becomes one entry in
         // the page's list.
         GetViewsResult g;
         g.Views = {record::MakePtr(View{}), record::MakePtr(View{})};
         g.Views[1]->ObjectServicesMappingConfig = "Tiny";
         return record::Validate(g);
       },
       "{{606|objectServicesMappingConfig}}"},
      {"rule-less members pass",
       [] {
         // The members are created but left empty, to show that a member being present does not by
         // itself bring in a required field.
         View v;
         v.Stats = record::MakePtr(ViewStats{});
         v.ViewFailover = record::MakePtr(ViewFailover{});
         v.FileCountBySize = {record::MakePtr(FileCount{})};
         return record::Validate(v);
       },
       "ok"},
  };
  ExpectValidations(cases);
}

// Protocol and SMB settings: plain texts of a protocol entry are unset when
// empty, SMB texts are set when present; permission lists stop at the first
// failing entry and nest their composites.
TEST_F(Models, ViewProtocolAndSmbSettings) {
  // A null argument leaves the member unset, while an empty text sets it to "". The cases below
  // depend on that difference, because an empty type is refused and an absent one is not.
  auto perm = [](const char* type, const char* mode, const char* access) {
    SmbPermission p;
    if (type) p.Type = type;
    if (mode) p.Mode = mode;
    if (access) p.Access = access;
    return p;
  };
  // The three-fault row shows that one record gathers all its own errors in field order. Stopping
  // at the first fault applies to the elements of a list, not to the members of a record.
  const ValidationCase cases[] = {
      {"NFS4 read-write", [] { ViewProtocol v; v.Type = "NFS4"; v.Mode = "ReadWrite"; return record::Validate(v); },
       "ok"},
      {"protocol in lower case", [] { ViewProtocol v; v.Type = "nfs"; return record::Validate(v); }, "{606|type}"},
      {"empty protocol texts are unset", [] { return record::Validate(ViewProtocol{}); }, "ok"},
      {"full control", [&] {
         auto p = perm("Allow", "FolderSubFoldersAndFiles", "FullControl");
         p.Sid = "S-1-1-0";
         return record::Validate(p);
       }, "ok"},
      {"bad access", [&] { return record::Validate(perm("Allow", nullptr, "Everything")); }, "{606|access}"},
      {"three faults in order", [&] { return record::Validate(perm("Maybe", "Folder", "All")); },
       "{606|type; 606|mode; 606|access}"},
      {"special type without raw value", [&] { return record::Validate(perm("SpecialType", nullptr, nullptr)); }, "ok"},
      {"empty SMB type is set", [&] { return record::Validate(perm("", nullptr, nullptr)); }, "{606|type}"},
      {"absent entry then a good one", [&] {
         // A null element is passed over and the walk goes on to the next one.
         ViewSharePermissions s;
         s.Permissions = {record::Ptr<SmbPermission>(), record::MakePtr(perm("Deny", nullptr, nullptr))};
         return record::Validate(s);
       }, "ok"},
      {"only the first bad entry", [&] {
         // The second and third permissions are both faulty, but the walk ends at the second, so
         // the bad mode in the third is not reported.
         ViewSharePermissions s;
         s.Permissions = {record::MakePtr(perm("Allow", nullptr, nullptr)), record::MakePtr(perm("x", nullptr, nullptr)),
                          record::MakePtr(perm("Allow", "y", nullptr))};
         return record::Validate(s);
       }, "{{606|type}}"},
      {"share permissions inside the SMB settings", [&] {
         // Each holder adds one pair of braces: the permission, the share permissions and the SMB
         // settings make three.
         SmbConfig c;
         c.SharePermissions.emplace();
         c.SharePermissions->Permissions = {record::MakePtr(perm(nullptr, "Everywhere", nullptr))};
         return record::Validate(c);
       }, "{{{606|mode}}}"},
      {"NFS settings have no rules", [] {
         // Both nested records are created so that their checks would run if there were any.
         NfsConfig c;
         c.NfsAllSquash.emplace();
         c.NfsRootPermissions.emplace();
         c.NfsRootPermissions->Mode = 0777;
         return record::Validate(c);
       }, "ok"},
  };
  ExpectValidations(cases);

  // An empty plain text counts as unset and is left out. The SMB type below is an optional value,
  // so a stored empty text is written.
  EXPECT_EQ(Enc(ViewProtocol{}), "{}");
  EXPECT_EQ(Enc(perm("", nullptr, nullptr)), R"({"type":""})");
  EXPECT_EQ(Enc(ViewSharePermissions{}), R"({"superUserSids":null,"permissions":null})");
  EXPECT_EQ(Enc(SmbPermissionsInfo{}), R"({"permissions":null})");
  // Id 0 is a real value here: presence decides whether a member is written, so both zeros appear.
  NfsSquash zero;
  zero.Gid = 0;
  zero.UID = 0;
  EXPECT_EQ(Enc(zero), R"({"gid":0,"uid":0})");
  // For these two lists an empty list is left out. The lists of the two permission records above
  // appear as null when they are nil.
  SelfServiceSnapshotConfig self;
  self.AllowAccessSids = record::Slice<std::string>::Empty();
  self.DenyAccessSids = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(self), "{}");

  NfsRootPermissions root;
  root.UID = 5;
  std::string err;
  // The id is unsigned, so -1 is refused while reading, and the 5 stored before stays.
  EXPECT_FALSE(record::FromJson(R"({"uid":-1})", &root, &err));
  EXPECT_EQ(*root.UID, 5u);
}

// Quota, QoS, pinning, antivirus and file-lock settings.
TEST_F(Models, ViewQosPinningAntivirusAndLockSettings) {
  // The two texts belong to separate members with separate lists: the principal name is spelled
  // with blanks and the name without. Null leaves a member unset.
  auto qos = [](const char* principal, const char* name) {
    QoS q;
    if (principal) q.PrincipalName = principal;
    if (name) q.Name = name;
    return q;
  };
  // The same priority is tried in both spellings on both members, so swapping the two lists would
  // fail four rows. "TestAndDev High" keeps its first three words together, and splitting them is
  // refused.
  const ValidationCase cases[] = {
      {"principal with blanks", [&] { return record::Validate(qos("Backup Target High", nullptr)); }, "ok"},
      {"principal without blanks", [&] { return record::Validate(qos("BackupTargetHigh", nullptr)); },
       "{606|principalName}"},
      {"name without blanks", [&] { return record::Validate(qos(nullptr, "BackupTargetHigh")); }, "ok"},
      {"name with blanks", [&] { return record::Validate(qos(nullptr, "Backup Target High")); }, "{606|name}"},
      {"test and dev", [&] { return record::Validate(qos("TestAndDev High", nullptr)); }, "ok"},
      {"test and dev split", [&] { return record::Validate(qos("Test AndDev High", nullptr)); }, "{606|principalName}"},
      {"both bad, principal first", [&] { return record::Validate(qos("x", "y")); }, "{606|principalName; 606|name}"},
      {"empty principal is set", [&] { return record::Validate(qos("", nullptr)); }, "{606|principalName}"},
      {"pinning without the switch", [] { return record::Validate(ViewPinningConfig{}); }, "{602|enabled}"},
      {"pinning off", [] { ViewPinningConfig p; p.Enabled = false; return record::Validate(p); }, "ok"},
      {"scan filter mode", [] {
         // The filter is created explicitly because an absent filter is valid and would hide the
         // check of its mode.
         AntivirusScanConfig a;
         a.ScanFilter.emplace();
         a.ScanFilter->Mode = "Greylist";
         return record::Validate(a);
       }, "{{606|mode}}"},
      {"no scan filter", [] { return record::Validate(AntivirusScanConfig{}); }, "ok"},
      {"file lock administrative", [] { FileLevelKepSafeConfig f; f.Mode = "Administrative"; return record::Validate(f); },
       "{606|mode}"},
      {"constraints enterprise", [] { KepSafeConstraints k; k.Mode = "Enterprise"; return record::Validate(k); },
       "{606|mode}"},
      {"compliance both", [] {
         // Returns the first record's error if there is one and otherwise checks the second, so
         // "ok" means that both passed. The retention of -1 has no lower bound.
         FileLevelKepSafeConfig f;
         f.Mode = "Compliance";
         f.MinRetentionDurationMsecs = -1;
         KepSafeConstraints k;
         k.Mode = "Compliance";
         auto e = record::Validate(f);
         return e ? e : record::Validate(k);
       }, "ok"},
      {"rule-less records", [] {
         // Each later check runs just when the earlier ones passed, so one row covers three
         // records. The negative limit shows that the quota has no range rule.
         QuotaPolicy q;
         q.HardLimitBytes = -5;
         auto e = record::Validate(q);
         if (!e) e = record::Validate(WormProperties{});
         return e ? e : record::Validate(StoragePolicyOverride{});
       }, "ok"},
  };
  ExpectValidations(cases);

  QoS only;
  only.PrincipalID = 7;
  EXPECT_EQ(Enc(only), R"({"principalId":7})");
  // The required switch is written as null when unset and as false when it was set to false, so a
  // reader can tell the two apart.
  EXPECT_EQ(Enc(ViewPinningConfig{}), R"({"enabled":null})");
  ViewPinningConfig off;
  off.Enabled = false;
  EXPECT_EQ(Enc(off), R"({"enabled":false})");
  FileExtensionFilter none;
  EXPECT_EQ(Enc(none), R"({"fileExtensionsList":null})");
  none.FileExtensionsList = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(none), R"({"fileExtensionsList":[]})");

  AntivirusScanConfig a;
  std::string err;
  // 180000000 fits in 32 bits. The next text holds 3600000000, above the int32 limit of
  // 2147483647, so it is refused and the earlier value stays.
  ASSERT_TRUE(record::FromJson(R"({"scanTimeoutUsecs":180000000})", &a, &err)) << err;
  EXPECT_EQ(*a.ScanTimeoutUsecs, 180000000);
  EXPECT_FALSE(record::FromJson(R"({"scanTimeoutUsecs":3600000000})", &a, &err));
  EXPECT_EQ(*a.ScanTimeoutUsecs, 180000000);
  FileLevelKepSafeConfig f;
  // The minimum retention is signed and takes -1. The idle time before locking is refused at -1,
  // so the two durations cannot share one type.
  ASSERT_TRUE(record::FromJson(R"({"minRetentionDurationMsecs":-1})", &f, &err)) << err;
  EXPECT_EQ(Enc(f), R"({"minRetentionDurationMsecs":-1})");
  EXPECT_FALSE(record::FromJson(R"({"autoLockAfterDurationIdleMsecs":-1})", &f, &err));
}

// Object summaries hold further summaries as children, so writing, reading and validating all
// recurse through the same type.
TEST_F(Models, ObjectSummaryTreesAndGroupParams) {
  ObjectSummary named;
  named.ObjectType = "kVirtualMachine";
  named.ObjectIdentifier.Name = "vm1";
  EXPECT_EQ(Enc(ObjectSummary{}), R"({"childObjects":null})");
  // The name sits in the embedded identifier part, which is written before the summary's own
  // fields.
  EXPECT_EQ(Enc(named), R"({"name":"vm1","objectType":"kVirtualMachine","childObjects":null})");

  ObjectSummary with_null;
  // A null child is written as null and keeps its place. Dropping it would shift the children
  // after it.
  with_null.ChildObjects = {nullptr, record::MakePtr(ObjectSummary{})};
  EXPECT_EQ(Enc(with_null), R"({"childObjects":[null,{"childObjects":null}]})");

  // The name in this text is readable, but the number given for objectType fails the read. Nothing
  // of the new text is kept, not even the name that came first.
  ObjectSummary kept = named;
  EXPECT_FALSE(record::UnmarshalBinary(R"({"name":"other","objectType":5})", &kept));
  EXPECT_EQ(Enc(kept), Enc(named));

  // Builds a root with two children. The first is faulty only through its own child, so the walk
  // has to go down a level to find the error, and it then ends without reporting anything from the
  // second child.
  auto bad_os_grandchild = [] {
    ObjectSummary s;
    auto child = record::MakePtr(ObjectSummary{});
    auto grandchild = record::MakePtr(ObjectSummary{});
    grandchild->OsType = "kLinux2";
    child->ChildObjects = {grandchild};
    auto second = record::MakePtr(ObjectSummary{});
    second->ProtectionType = "kNone";
    s.ChildObjects = {child, second};
    return s;
  };
  const ValidationCase cases[] = {
      {"environment outside its list", [] {
         // Reading accepts any text for the environment, and validation refuses it afterwards. The
         // member belongs to the embedded part, which accounts for the second pair of braces.
         ObjectSummary s;
         EXPECT_TRUE(record::FromJson(R"({"environment":"kBogus","name":"x"})", &s));
         return record::Validate(s);
       }, "{{606|environment}}"},
      {"first faulty child only", [&] { return record::Validate(bad_os_grandchild()); }, "{{{606|osType}}}"},
      {"null child skipped", [&] { return record::Validate(with_null); }, "ok"},
      {"environment kView", [] {
         // Group types have a list of their own. kView is on it, while kPhysicalFiles, tried in
         // the next row, is refused.
         ProtectionGroupInfo g;
         g.Type = "kView";
         return record::Validate(g);
       }, "ok"},
      {"object environment is no group type", [] {
         ProtectionGroupInfo g;
         g.Type = "kPhysicalFiles";
         return record::Validate(g);
       }, "{606|type}"},
      {"new group empty", [] { return record::Validate(NewGroupParam{}); },
       "{602|name; 602|policyId; 602|storageDomainId}"},
      {"new group zero and empty", [] {
         // Required means present, not filled: an empty name, an empty policy id and a domain id
         // of 0 all pass.
         NewGroupParam n;
         n.Name = "";
         n.PolicyID = "";
         n.StorageDomainID = 0;
         return record::Validate(n);
       }, "ok"},
      {"existing group without id", [] { return record::Validate(ExistingGroupParam{}); }, "{602|id}"},
  };
  ExpectValidations(cases);
  // The three required members stay visible as null, so an incomplete group can be seen in the
  // written text.
  EXPECT_EQ(Enc(NewGroupParam{}), R"({"name":null,"policyId":null,"storageDomainId":null})");
}

TEST_F(Models, FailoverRecords) {
  // This record is written below and also validated by a case that captures it by reference, so
  // later changes to it would change that case.
  PlannedFailoverParams prepare;
  prepare.Type = "Prepare";
  prepare.PreparePlannedFailverParams = record::MakePtr(PreparePlannedFailverParams{});
  prepare.PreparePlannedFailverParams->ReverseReplication = true;
  EXPECT_EQ(Enc(PlannedFailoverParams{}), R"({"type":null})");
  EXPECT_EQ(Enc(prepare), R"({"type":"Prepare","preparePlannedFailverParams":{"reverseReplication":true}})");
  EXPECT_EQ(Enc(Failover{}), R"({"replications":null})");

  // The first replication is always valid. A second one is added when a status is given, so a
  // fault there shows that the walk goes on past a good element.
  auto failover = [](const char* second_status) {
    Failover f;
    f.Type = "Unplanned";
    f.Status = "Succeeded";
    auto first = record::MakePtr(FailoverReplication{});
    first->Status = "Running";
    f.Replications = {first};
    if (second_status) {
      f.Replications.push_back(record::MakePtr(FailoverReplication{}));
      f.Replications.back()->Status = second_status;
    }
    return f;
  };
  const ValidationCase cases[] = {
      {"planned without type", [] { return record::Validate(PlannedFailoverParams{}); }, "{602|type}"},
      {"planned prepare", [&] { return record::Validate(prepare); }, "ok"},
      {"planned is no step", [] {
         // "Planned" names a kind of failover. The planned parameters expect a step such as
         // "Prepare", so the word is refused here.
         PlannedFailoverParams p;
         p.Type = "Planned";
         return record::Validate(p);
       }, "{606|type}"},
      {"failover with a running replication", [&] { return record::Validate(failover(nullptr)); }, "ok"},
      {"second replication outside its list", [&] { return record::Validate(failover("Done")); },
       "{{606|status}}"},
      {"failover status in other case", [] {
         Failover f;
         f.Status = "running";
         return record::Validate(f);
       }, "{606|status}"},
      {"operation Cancel", [] { return record::Validate(AllowedFailoverOperation("Cancel")); }, "ok"},
      {"operation Planned", [] { return record::Validate(AllowedFailoverOperation("Planned")); }, "606|"},
  };
  ExpectValidations(cases);
}

TEST_F(Models, StorageDomainRecords) {
  // The smallest valid domain: the two required members are present though empty and zero. Cases
  // build on it so that no missing key adds its own error.
  auto domain = [] {
    StorageDomain d;
    d.Name = "";
    d.ClusterPartitionID = 0;
    return d;
  };
  // Null leaves the encryption type unset and "" stores an empty text. The first passes and the
  // second fails, so the two must not be treated alike.
  auto policy = [](const char* encryption) {
    StorageDomain d;
    d.Name = "sd";
    d.ClusterPartitionID = 1;
    d.StoragePolicy = record::MakePtr(StoragePolicy{});
    if (encryption) d.StoragePolicy->EncryptionType = std::string(encryption);
    d.StoragePolicy->AesEncryptionMode = "GCM";
    return d;
  };
  const ValidationCase cases[] = {
      {"nothing set", [] { return record::Validate(StorageDomain{}); }, "{602|name; 602|clusterPartitionId}"},
      {"empty name and partition 0", [&] { return record::Validate(domain()); }, "ok"},
      {"null subnet skipped, first bad one reported", [&] {
         // The null subnet is passed over, kReadWrite is valid, "rw" is reported and "ro" is not
         // reached.
         StorageDomain d = domain();
         auto bad = [](const char* access) {
           auto s = record::MakePtr(Subnet{});
           s->NfsAccess = std::string(access);
           return s;
         };
         d.SubnetWhitelist = {nullptr, bad("kReadWrite"), bad("rw"), bad("ro")};
         return record::Validate(d);
       }, "{{606|nfsAccess}}"},
      {"rule-less members pass", [&] {
         // The required members come from the minimal domain, so "ok" shows that the added empty
         // members bring in no rules.
         StorageDomain d = domain();
         d.Schemas = {record::MakePtr(Schema{})};
         d.FileCountBySize = {record::MakePtr(FileCount{})};
         d.CloudDownWaterFallParams = record::MakePtr(CloudDownWaterFallParams{});
         d.DefaultUserQuota = record::MakePtr(QuotaPolicy{});
         d.Stats = record::MakePtr(DataUsageStats{});
         return record::Validate(d);
       }, "ok"},
      {"no encryption type, GCM", [&] { return record::Validate(policy(nullptr)); }, "ok"},
      {"encryption type in other case", [&] { return record::Validate(policy("strong")); }, "{{606|encryptionType}}"},
      {"empty encryption type", [&] { return record::Validate(policy("")); }, "{{606|encryptionType}}"},
      {"erasure coding off with zero stripes", [] {
         ErasureCodingParams e;
         e.Enabled = false;
         e.NumDataStripes = 0;
         e.NumCodedStripes = 0;
         return record::Validate(e);
       }, "ok"},
      {"erasure coding enabled only", [] {
         // Setting the switch does not excuse the two stripe counts. The row above shows that zero
         // counts are accepted as long as they are present.
         ErasureCodingParams e;
         e.Enabled = true;
         return record::Validate(e);
       }, "{602|numDataStripes; 602|numCodedStripes}"},
      {"compression type", [] {
         CompressionParams c;
         c.Type = "Medium";
         return record::Validate(c);
       }, "{606|type}"},
      {"AWS platform with only Azure tiers", [] {
         // The platform is not compared with the tier record that was filled. The Azure tiers are
         // valid in themselves, so the settings pass although the platform says AWS.
         TierLevelSettings t;
         t.CloudPlatform = "AWS";
         t.AzureTiering = record::MakePtr(AzureTiers{});
         t.AzureTiering->Tiers = {record::MakePtr(AzureTier{})};
         t.AzureTiering->Tiers[0]->TierType = "kAzureTierCool";
         return record::Validate(t);
       }, "ok"},
      {"no platform", [] { return record::Validate(TierLevelSettings{}); }, "{602|cloudPlatform}"},
      {"platform in other case", [] {
         TierLevelSettings t;
         t.CloudPlatform = "aws";
         return record::Validate(t);
       }, "{606|cloudPlatform}"},
  };
  ExpectValidations(cases);

  CreateStorageDomainParam create;
  create.StorageDomain = policy("Strong");
  // The wrapper adds nothing of its own to the text, so the domain inside it is written exactly as
  // if it stood alone.
  EXPECT_EQ(Enc(create), Enc(create.StorageDomain));
  EXPECT_EQ(Enc(CreateStorageDomainParam{}),
            R"({"name":null,"clusterPartitionId":null,"subnetWhitelist":null,"nisDomainNames":null,)"
            R"("tenantIds":null,"schemas":null,"fileCountBySize":null})");
}

TEST_F(Models, CloudTargetConfigs) {
  EXPECT_EQ(Enc(AWSTargetConfig{}), R"({"sourceId":null,"region":null})");
  EXPECT_EQ(Enc(AzureTargetConfig{}), R"({"sourceId":null})");
  // Written in full here, and used again at the end of the test as the state that a failed read
  // must keep.
  AWSTargetConfig written;
  written.SourceID = 7;
  written.Region = 3;
  written.RegionName = "us-east-1";
  EXPECT_EQ(Enc(written), R"({"sourceId":7,"region":3,"regionName":"us-east-1"})");
  // A JSON null counts as absent, so it gives the same error as a missing key, while 0 counts as
  // present. With both keys missing the errors come as sourceId, then region.
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"sourceId":0,"region":0})", "ok"},
      {R"({"sourceId":null,"region":5})", "{602|sourceId}"},
      {R"({"region":5})", "{602|sourceId}"},
      {R"({})", "{602|sourceId; 602|region}"},
      {R"({"sourceId":7,"region":3,"vpcId":"v"})", "ok"},
  };
  for (const auto& c : cases) {
    // A new record for each text keeps values of one row from satisfying the required keys of the
    // next.
    AWSTargetConfig t;
    ASSERT_TRUE(record::FromJson(c.json, &t)) << c.json;
    EXPECT_EQ(Describe(record::Validate(t)), c.want) << c.json;
  }
  // The other members are filled first, to show that the source id alone is what the record still
  // lacks.
  AzureTargetConfig azure;
  azure.Name = "n";
  azure.ResourceGroup = 1;
  azure.StorageAccountName = "acct";
  EXPECT_EQ(Describe(record::Validate(azure)), "{602|sourceId}");
  azure.SourceID = 4;
  EXPECT_EQ(Describe(record::Validate(azure)), "ok");
  AWSTargetConfig kept = written;
  // The text fails on the type of sourceId, and the copy must still encode exactly like the
  // original.
  EXPECT_FALSE(record::UnmarshalBinary(R"({"sourceId":"x"})", &kept));
  EXPECT_EQ(Enc(kept), Enc(written));
}

TEST_F(Models, ViewFailoverRequestsAndLists) {
  // With null the parameters exist but lack their required type, which differs from having no
  // parameters at all.
  auto planned = [](const char* type) {
    PlannedFailoverParams p;
    if (type) p.Type = std::string(type);
    return record::MakePtr(p);
  };
  auto failover = [](const char* type, const char* status) {
    Failover f;
    f.Type = std::string(type);
    f.Status = std::string(status);
    return record::MakePtr(f);
  };
  const ValidationCase cases[] = {
      {"kind absent: required only", [] { return record::Validate(CreateViewFailoverRequest{}); }, "{602|type}"},
      {"a planned kind is not a kind",
       [] {
         // Finalize is a step of a planned failover, not a kind of failover, so it is refused at
         // this level.
         CreateViewFailoverRequest r;
         r.Type = std::string("Finalize");
         return record::Validate(r);
       },
       "{606|type}"},
      {"empty kind is present",
       [] {
         // An empty text is a present value. It therefore fails the list check with 606 instead of
         // the missing-key check with 602.
         CreateViewFailoverRequest r;
         r.Type = std::string("");
         return record::Validate(r);
       },
       "{606|type}"},
      {"planned parameters without their type: one entry",
       [&] {
         // The kind itself is valid. The fault lies in the nested parameters, and their composite
         // becomes one entry of the request's error.
         CreateViewFailoverRequest r;
         r.Type = std::string("Planned");
         r.PlannedFailoverParams = planned(nullptr);
         return record::Validate(r);
       },
       "{{602|type}}"},
      {"unplanned with valid planned parameters",
       [&] {
         // Parameters of both kinds are filled, and the request passes. The kind is not compared
         // with the parameters present, and each of them just has to be valid in itself.
         CreateViewFailoverRequest r;
         r.Type = std::string("Unplanned");
         r.PlannedFailoverParams = planned("Prepare");
         r.UnplannedFailoverParams = record::MakePtr(UnplannedFailoverParams{});
         return record::Validate(r);
       },
       "ok"},
      {"no failovers", [] { return record::Validate(GetViewFailoverResponseBody{}); }, "ok"},
      {"the walk stops at the first bad failover",
       [&] {
         // The null is passed over, and the second failover fails on its status. The third has a
         // bad type, but the walk has ended by then.
         GetViewFailoverResponseBody b;
         b.Failovers = {nullptr, failover("Planned", "Done"), failover("Later", "Running")};
         return record::Validate(b);
       },
       "{{606|status}}"},
  };
  ExpectValidations(cases);

  EXPECT_EQ(Enc(CreateViewFailoverRequest{}), R"({"type":null})");
  CreateViewFailoverRequest finalize;
  finalize.Type = std::string("Planned");
  finalize.PlannedFailoverParams = planned("Finalize");
  // The request's type and the type inside the parameters are separate values, and the parameters
  // keep their own key instead of being merged.
  EXPECT_EQ(Enc(finalize), R"({"type":"Planned","plannedFailoverParams":{"type":"Finalize"}})");
  EXPECT_EQ(Describe(record::Validate(finalize)), "ok");
  EXPECT_EQ(Enc(GetViewFailoverResponseBody{}), R"({"failovers":null})");
  GetViewFailoverResponseBody read;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"failovers":[]})", &read, &err)) << err;
  // An empty list of failovers is as valid as an absent one.
  EXPECT_EQ(Describe(record::Validate(read)), "ok");
}

TEST_F(Models, S3AndSwiftValidation) {
  // Without a type no grantee is created at all, so the grant then reports a missing grantee
  // rather than a grantee without a type.
  auto grant = [](record::Slice<std::string> perms, std::optional<std::string> type) {
    ACLGrant g;
    g.Permissions = std::move(perms);
    if (type) {
      g.Grantee = record::MakePtr(ACLGrantee{});
      g.Grantee->Type = *type;
    }
    return g;
  };
  // Both members are passed as optionals so that an absent status can be told from false. The
  // first is an error, and the second is a valid rule that is switched off.
  auto rule = [](std::optional<std::string> id, std::optional<bool> status) {
    LifecycleRule r;
    r.ID = std::move(id);
    r.Status = status;
    return r;
  };
  // Absent and empty permissions give different errors, 602 and 612. Among {Read, read, Nope} the
  // second is reported at index 1 because of its letter case, and the third is not reached.
  const ValidationCase cases[] = {
      {"grant with nothing", [] { return record::Validate(ACLGrant{}); }, "{602|permissions; 602|grantee}"},
      {"grant with no permissions",
       [&] { return record::Validate(grant(record::Slice<std::string>::Empty(), "RegisteredUser")); },
       "{612|permissions}"},
      {"only the first bad permission",
       [&] { return record::Validate(grant({"Read", "read", "Nope"}, "RegisteredUser")); }, "{606|permissions.1}"},
      {"every permission",
       [&] {
         return record::Validate(grant({"Read", "Write", "ReadACP", "WriteACP", "FullControl"}, "RegisteredUser"));
       },
       "ok"},
      {"grantee of another type", [&] { return record::Validate(grant({"Read"}, "Group")); }, "{{606|type}}"},
      {"grantee without type",
       [] {
         // Other members may be filled, but the type stays required.
         ACLGrantee g;
         g.UserID = "u";
         return record::Validate(g);
       },
       "{602|type}"},
      {"owner without user", [] { return record::Validate(S3OwnerInfo{}); }, "{602|userId}"},
      {"rule without id and status", [&] { return record::Validate(rule(std::nullopt, std::nullopt)); },
       "{602|id; 602|status}"},
      {"rule switched off", [&] { return record::Validate(rule("r", false)); }, "ok"},
      {"versioning in another letter case",
       [] {
         S3Config c;
         c.Versioning = "unversioned";
         return record::Validate(c);
       },
       "{606|versioning}"},
      {"versioning absent, a bad grant inside",
       [&] {
         // Versioning may be absent. The grant has permissions but no grantee, and its error
         // passes through the grant, the ACL settings and the S3 settings, which makes three pairs
         // of braces.
         S3Config c;
         c.ACLConfig = record::MakePtr(ACLConfig{});
         c.ACLConfig->Grants = {record::MakePtr(grant({"Read"}, std::nullopt))};
         return record::Validate(c);
       },
       "{{{602|grantee}}}"},
      {"swift tenant without credentials",
       [] {
         // Credentials are optional: a tenant id alone is enough.
         RegisterSwiftParams p;
         p.TenantID = "t";
         return record::Validate(p);
       },
       "ok"},
      {"swift credentials without scope",
       [] {
         // Once credentials are given, they must be complete. The admin part is filled with its
         // two required texts, so the missing scope is the one error left.
         UnregisterSwiftParams p;
         p.TenantID = "t";
         p.KeystoneCredentials = record::MakePtr(KeystoneCredentials{});
         p.KeystoneCredentials->AdminCreds = record::MakePtr(KeystoneAdminParams{});
         p.KeystoneCredentials->AdminCreds->Domain = "d";
         p.KeystoneCredentials->AdminCreds->Username = "u";
         return record::Validate(p);
       },
       "{{602|scope}}"},
      {"swift without tenant", [] { return record::Validate(RegisterSwiftParams{}); }, "{602|tenantId}"},
  };
  ExpectValidations(cases);
}

TEST_F(Models, KeystoneCredentialsValidation) {
  // Returns a pointer because most uses store it in a record. Cases that check the scope alone
  // dereference it.
  auto scope = [](const char* type) {
    auto s = record::MakePtr(KeystoneScopeParams{});
    s->Type = std::string(type);
    return s;
  };
  const ValidationCase cases[] = {
      {"nothing", [] { return record::Validate(KeystoneCredentials{}); }, "{602|adminCreds; 602|scope}"},
      {"empty admin, domain scope without its record",
       [&] {
         // The domain scope lacks its own record and still passes, so the type does not demand
         // matching parameters. The errors shown come from the empty admin record.
         KeystoneCredentials c;
         c.AdminCreds = record::MakePtr(KeystoneAdminParams{});
         c.Scope = scope("Domain");
         return record::Validate(c);
       },
       "{{602|domain; 602|username}}"},
      {"scope type in lower case", [&] { return record::Validate(*scope("domain")); }, "{606|type}"},
      {"empty texts are present",
       [] {
         // Empty texts satisfy the required check, because presence is tested and not length.
         KeystoneAdminParams a;
         a.Domain = "";
         a.Username = "";
         return record::Validate(a);
       },
       "ok"},
      {"project scope without its names", [] { return record::Validate(ProjectScopeParams{}); },
       "{602|projectName; 602|domainName}"},
      {"project type with a bad domain record",
       [&] {
         // The domain record is checked although the scope type is Project: a nested record that
         // is present is validated whatever the type says.
         auto s = scope("Project");
         s->DomainScopeParams = record::MakePtr(DomainScopeParams{});
         return record::Validate(*s);
       },
       "{{602|domainName}}"},
  };
  ExpectValidations(cases);
  // The unset domain is required and appears as null, so the gap shows in the written text.
  KeystoneAdminParams only_user;
  only_user.Username = "u";
  EXPECT_EQ(Enc(only_user), R"({"domain":null,"username":"u"})");
  EXPECT_EQ(lists::keystoneScopeTypeTypeKeystoneScopeTypePropEnum.values,
            (std::vector<std::string>{"Project", "Domain"}));
}

TEST_F(Models, LifecycleDayCounts) {
  // The same record is read several times, beginning with a text that must fail, so the later
  // reads also show that it stays usable after a refused one.
  LifecycleRule r;
  // Only the expiration's day count is unsigned.
  EXPECT_FALSE(record::FromJson(R"({"id":"r","status":true,"expiration":{"days":-1}})", &r));
  // The other two day counts are signed and have no lower bound, so -1 and -2 are both read and
  // pass validation.
  ASSERT_TRUE(record::FromJson(
      R"({"id":"r","status":true,"nonCurrentVersionExpirationAction":{"days":-1},)"
      R"("abortIncompleteMultipartUploadAction":{"days":-2}})",
      &r));
  EXPECT_EQ(Describe(record::Validate(r)), "ok");
  // This is the largest 64-bit unsigned value, 2^64 - 1. It has to come back digit for digit,
  // which a conversion through a floating-point number would not give.
  ASSERT_TRUE(record::FromJson(R"({"id":"r","status":true,"expiration":{"days":18446744073709551615}})", &r));
  EXPECT_EQ(Enc(*r.Expiration), R"({"days":18446744073709551615})");
  EXPECT_EQ(Enc(ACLConfig{}), R"({"grants":null})");
  // An empty grant list is written as [] and is valid. Permissions inside a grant are stricter and
  // need at least one entry.
  ACLConfig empty;
  empty.Grants = record::Slice<record::Ptr<ACLGrant>>::Empty();
  EXPECT_EQ(Enc(empty), R"({"grants":[]})");
  EXPECT_EQ(Describe(record::Validate(empty)), "ok");
}

// Counts the registered lists per family and checks samples for length, order and content.
TEST_F(Models, Catalogue) {
  std::map<std::string, int> per_family;
  for (auto& [family, list] : ModelsValueListCatalogue()) {
    // A family seen for the first time starts at 0. A family name absent from the catalogue also
    // reads as 0 in the sums below, so a misspelled one shows up as a wrong total.
    ++per_family[family];
    EXPECT_FALSE(list->values.empty()) << list->name;
  }
  // Families are checked in pairs, 532 and 279 lists. A list that moves between the two families
  // of a pair does not change the sums.
  EXPECT_EQ(per_family["data_protection"] + per_family["file_services"], 532);
  EXPECT_EQ(per_family["identity"] + per_family["platform"], 279);
  EXPECT_EQ(lists::clientStatsTypeMetricPropEnum.values.size(), 83u);
  EXPECT_EQ(lists::clientStatsTypeMetricPropEnum.values.back(), "kSMBRenameErr");
  EXPECT_EQ(lists::hostInformationTypeEnvironmentPropEnum.values.size(), 33u);
  EXPECT_EQ(lists::publishLanthorAuditLogRequestTypeEntityTypePropEnum.values.size(), 90u);
  EXPECT_EQ(lists::cipherSuiteTypeCipherPropEnum.values.size(), 12u);
  // The extra parentheses around the vector are needed: without them the macro would take the
  // commas inside the braces as separators between its arguments.
  EXPECT_EQ(lists::healthEnum.values, (std::vector<std::string>{"Critical", "NonCritical"}));
  EXPECT_EQ(lists::viewIntentTypeDefaultTemplateNamePropEnum.values.size(), 17u);
  EXPECT_EQ(lists::viewIntentTypeDefaultTemplateNamePropEnum.values.front(), "Unknown");
  EXPECT_EQ(lists::aclGrantPermissionsItemsEnum.values,
            (std::vector<std::string>{"Read", "Write", "ReadACP", "WriteACP", "FullControl"}));
  EXPECT_EQ(lists::allowedFailoverOperationEnum.values.size(), 5u);
  EXPECT_EQ(lists::objectSummaryTypeObjectTypePropEnum.values.size(), 132u);
}

// Lists that hold a long recurring value set hold exactly its values, each
// registered on its own; a list one value short of a set is not that set.
TEST_F(Models, RecurringValueSets) {
  using V = std::vector<std::string>;
  // Compares whole texts exactly, so letter case and prefixes count.
  auto has = [](const record::ValueList& l, const std::string& v) {
    return std::find(l.values.begin(), l.values.end(), v) != l.values.end();
  };
  // The size fixes how many values a list has, the texts under with must occur, and those under
  // without must not. Together they tell apart lists that differ in a value or two, such as the 45
  // and 44 environments, where kNimble and kPhysicalFiles change places.
  struct Case {
    const record::ValueList* list;
    size_t size;
    V with;
    V without;
  } cases[] = {
      {&lists::backupAttemptTypeStatusPropEnum, 12, {"Paused", "Skipped"}, {}},
      {&lists::recoveryTaskInfoTypeStatusPropEnum, 11, {"Skipped"}, {"Paused"}},
      {&lists::environmentTypeEnvironmentPropEnum, 45, {"kNimble", "kHyperFlex", "kVCD"}, {"kPhysicalFiles"}},
      {&lists::commonProtectionGroupRequestParamsTypeEnvironmentPropEnum, 44, {"kPhysicalFiles"}, {"kNimble", "kHyperFlex"}},
      {&lists::commonProtectionGroupResponseParamsTypeEnvironmentPropEnum, 44, {"kPhysicalFiles"}, {"kNimble"}},
      {&lists::commonRecoveryResponseParamsTypeRecoveryActionPropEnum, 38, {"RecoverVMs", "DeployVMs"}, {}},
      {&lists::commonRecoveryResponseParamsTypeSnapshotEnvironmentPropEnum, 31, {"kRemoteAdapter"}, {"kVCD", "kAwsS3"}},
      {&lists::commonRecoveryResponseParamsTypeStatusPropEnum, 11, {}, {"Paused"}},
      {&lists::objectSummaryTypeProtectionTypePropEnum, 8, {"kFile", "kVolume"}, {}},
      {&lists::protectdObjectsActionRequestTypeObjectActionKeyPropEnum, 44, {"kPhysicalFiles"}, {"kNimble"}},
      {&lists::protectdObjectsActionRequestSnapshotBackendTypesItemsEnum, 8, {"kAwsS3", "kOracle"}, {"kAWS"}},
      {&lists::awsSnapshotParamsTypeProtectionTypePropEnum, 6, {"kAgent", "kAwsS3"}, {"kFile", "kVolume"}},
      {&lists::awsCommonObjectProtectionParamsTypeProtectionTypePropEnum, 6, {"kAwsS3"}, {"kFile", "kVolume"}},
      // A run out of the middle of the object types, each value once.
      {&lists::objectsDiscoveryParamsDiscoverableObjectTypeListItemsEnum, 19, {"kDomain", "kO365Sharepoint"},
       {"kOrganization", "kKeyspace"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.list->values.size(), c.size) << c.list->name;
    for (const auto& v : c.with) EXPECT_TRUE(has(*c.list, v)) << c.list->name << " " << v;
    for (const auto& v : c.without) EXPECT_FALSE(has(*c.list, v)) << c.list->name << " " << v;
  }
  const V& types = lists::objectSummaryTypeObjectTypePropEnum.values;
  // A fatal check, because the fixed indexes below would read past the end of a shorter list.
  ASSERT_EQ(types.size(), 132u);
  // Positions 101 and 103 hold texts that differ in one letter's case. Both are real entries, so
  // the lists must not be folded to one case or stripped of near duplicates.
  EXPECT_EQ(types[101], "kFileSystem");
  EXPECT_EQ(types[103], "kFilesystem");
  EXPECT_EQ(types[5], "kvCloudDirector");
  // Equal lists are still two lists.
  EXPECT_NE(&lists::commonProtectionGroupRequestParamsTypeEnvironmentPropEnum.values,
            &lists::commonProtectionGroupResponseParamsTypeEnvironmentPropEnum.values);
  // The contents agree although the vectors have different addresses, so editing one record's list
  // leaves the other record's rules alone.
  EXPECT_EQ(lists::commonProtectionGroupRequestParamsTypeEnvironmentPropEnum.values,
            lists::commonProtectionGroupResponseParamsTypeEnvironmentPropEnum.values);
}

// Networking lists: like lists differ per record, names are kept as
// spelled (802_3ad, speeds with their unit).
TEST_F(Models, NetworkingLists) {
  using V = std::vector<std::string>;
  // Most texts under without are near misses, such as 802.3ad for 802_3ad or layer3+4 for
  // layer3_4. They guard against a list being tidied to the usual spelling.
  struct Case {
    const record::ValueList* list;
    size_t size;
    V with;
    V without;
  } cases[] = {
      {&lists::interfaceTypeBondingModePropEnum, 2, {"ActiveBackup", "802_3ad"}, {"BalanceAlb", "802.3ad", "802-3ad"}},
      {&lists::networkInterfaceTypeBondingModePropEnum, 4, {"802_3ad", "BalanceAlb", "Invalid"}, {"balancealb"}},
      {&lists::bondingModeTypeTypeBondingModeTypePropEnum, 4, {"BalanceAlb", "Invalid"}, {}},
      {&lists::bondInterfaceNetworkParamsTypeBondingModePropEnum, 2, {"802_3ad"}, {"BalanceAlb"}},
      {&lists::nodeBondInterfaceParamsTypeBondingModePropEnum, 2, {"ActiveBackup"}, {"Invalid"}},
      {&lists::interfaceTypeRolePropEnum, 2, {"Primary", "Secondary"}, {"Undefined"}},
      {&lists::networkInterfaceTypeRolePropEnum, 3, {"Undefined"}, {}},
      {&lists::interfaceRoleTypeTypeInterfaceRoleTypePropEnum, 3, {"Undefined"}, {}},
      {&lists::interfaceTypeSpeedPropEnum, 6, {"10Gbit/s", "Unknown"}, {"10000000000", "10Gbit"}},
      {&lists::nicSpeedTypeTypeNicSpeedTypePropEnum, 6, {"100Gbit/s"}, {"100"}},
      {&lists::interfaceServicesItemsEnum, 4, {"ReplicationService", "ClusterDataService"}, {"Replication"}},
      {&lists::networkInterfaceTypeTypeNetworkInterfaceTypePropEnum, 10, {"VlanBridge", "Invalid"}, {"vlan"}},
      {&lists::bondInterfaceNetworkParamsTypeXmitHashPolicyPropEnum, 3, {"layer3_4", "layer2_3"}, {"layer3+4"}},
      {&lists::firewallProfileParamsTypeDirectionPropEnum, 3, {"NAT_INPUT"}, {"input"}},
      {&lists::firewallProfileParamsTypeActionPropEnum, 3, {"allow", "deny", "return"}, {"Allow"}},
      {&lists::resetOrRestoreNetworkingTypeOperationPropEnum, 2, {"network-reset", "restore"}, {"reset"}},
      {&lists::updateNodeBondInterfaceParamsTypeNodeTypePropEnum, 2, {"ClusterNode", "FreeNode"}, {}},
  };
  // Membership goes through the list's own Contains here, so the exact matching of that method is
  // tested along with the values.
  for (const auto& c : cases) {
    EXPECT_EQ(c.list->values.size(), c.size) << c.list->name;
    for (const auto& v : c.with) EXPECT_TRUE(c.list->Contains(v)) << c.list->name << " " << v;
    for (const auto& v : c.without) EXPECT_FALSE(c.list->Contains(v)) << c.list->name << " " << v;
  }
}

// Catalogue lists of the recovery and search records: single-value lists,
// spellings kept as registered, and equal lists kept apart.
TEST_F(Models, RecoveryAndSearchCatalogues) {
  using V = std::vector<std::string>;
  // The environments shared by the file recovery lists. The volume recovery lists add kView at the
  // end, so the same target is accepted for a volume and refused for files.
  const V nas = {"kElastifile", "kFlashBlade", "kGenericNas", "kGPFS", "kIsilon", "kNetapp"};
  V nasVolume = nas;
  nasVolume.push_back("kView");
  const V hive = {"HiveDatabases", "HiveTables", "HivePartitions"};
  // The whole vector is compared, so order and length count as well as membership. A value added
  // anywhere in one of these lists must be added here too.
  struct Case {
    const record::ValueList* list;
    V want;
  } cases[] = {
      {&lists::recoverKubernetesParamsTypeRecoveryActionPropEnum, {"RecoverNamespaces"}},
      {&lists::recoverKvmParamsTypeRecoveryActionPropEnum, {"RecoverVMs"}},
      {&lists::recoverVmwareParamsTypeRecoveryActionPropEnum,
       {"RecoverVMs", "RecoverFiles", "InstantVolumeMount", "RecoverVmDisks", "RecoverVApps", "RecoverVAppTemplates",
        "UptierSnapshot"}},
      {&lists::recoverIsilonNasVolumeParamsTypeTargetEnvironmentPropEnum, nasVolume},
      {&lists::recoverNetappNasVolumeParamsTypeTargetEnvironmentPropEnum, nasVolume},
      {&lists::recoverIsilonFilesParamsTypeTargetEnvironmentPropEnum, nas},
      {&lists::recoverGpfsFilesParamsTypeTargetEnvironmentPropEnum, nas},
      {&lists::oracleArchiveLogRangeTypeTypeEnvironmentPropEnum, {"Time", "Scn", "Sequence"}},
      {&lists::oracleRecoveryGranularityTypeTypeEnvironmentPropEnum, {"kPDB"}},
      {&lists::recoverVMwareFileAndFolderParamsTypeGlacierRetrievalTypePropEnum,
       {"kStandard", "kExpeditedNoPCU", "kExpeditedWithPCU"}},
      {&lists::constructMetaInfoSfdcParamsTypeMetaInfoTypePropEnum, {"DependentObjects"}},
      {&lists::couchbaseSearchParamsCouchbaseObjectTypesItemsEnum, {"CouchbaseBuckets"}},
      {&lists::searchEmailRequestParamsBaseTypeSourceEnvironmentPropEnum, {"kO365"}},
      {&lists::webSocketRequestStatusTypeEnumPropEnum, {"Running", "Complete", "Error"}},
      {&lists::searchIndexedObjectsWebSocketResponseTypeStatusPropEnum, {"Running", "Complete", "Error"}},
      {&lists::itemTaskStatusTypeTypeTypePropEnum, {"NotStarted", "InProgress", "Completed", "WaitingOnOthers", "Deferred"}},
      {&lists::hdfsSearchParamsHdfsTypesItemsEnum, {"HDFSFolders", "HDFSFiles"}},
      {&lists::hbaseSearchParamsHbaseObjectTypesItemsEnum, {"HbaseNamespaces", "HbaseTables"}},
      {&lists::fileCategoryTypeTypeTypePropEnum, {"Document", "Excel", "Powerpoint", "Image", "OneNote"}},
      {&lists::documentsFilterTypeTypeDocumentsFilterTypePropEnum, {"NONE", "ID", "CONTENT"}},
      {&lists::hiveIndexedObjectTypeTypePropEnum, hive},
      {&lists::indexedHiveTypeTypeTypePropEnum, hive},
      {&lists::hiveSearchParamsHiveObjectTypesItemsEnum, hive},
  };
  for (const auto& c : cases) EXPECT_EQ(c.list->values, c.want) << c.list->name;
  // The Hive lists have equal contents but must be separate objects.
  EXPECT_NE(&lists::hiveIndexedObjectTypeTypePropEnum, &lists::indexedHiveTypeTypeTypePropEnum);

  const V& restore = lists::restoreFilterParamsRecoveryTypesItemsEnum.values;
  // Stops the test when the length is off, since front and back of an empty vector may not be
  // read.
  ASSERT_EQ(restore.size(), 38u);
  EXPECT_EQ(restore.front(), "RecoverVMs");
  EXPECT_EQ(restore.back(), "DeployVMs");

  const V& sources = lists::searchFileRequestParamsBaseSourceEnvironmentsItemsEnum.values;
  ASSERT_EQ(sources.size(), 26u);
  for (const char* v : {"kView", "kRemoteAdapter", "kPhysicalFiles", "kExchange"}) {
    EXPECT_NE(std::find(sources.begin(), sources.end(), v), sources.end()) << v;
  }
  // These environments are absent from the file search list, so the list is not a plain copy of
  // the general environment list.
  for (const char* v : {"kNimble", "kAD", "kCassandra", "kMongoDB", "kCouchbase", "kHdfs", "kHive", "kHBase"}) {
    EXPECT_EQ(std::find(sources.begin(), sources.end(), v), sources.end()) << v;
  }
  auto gpfs = std::find(sources.begin(), sources.end(), "kGPFS");
  // The iterator is dereferenced on both sides below, so the value has to be found first. The
  // neighbours pin its place between kIsilon and kKVM.
  ASSERT_NE(gpfs, sources.end());
  EXPECT_EQ(*(gpfs - 1), "kIsilon");
  EXPECT_EQ(*(gpfs + 1), "kKVM");
}

// Pins the ends of the long metric list and one inner pair, which catches a lost or reordered
// entry without repeating all 99 names.
TEST_F(Models, FileServiceLists) {
  const auto& metric = lists::viewStatsInfoDetailsTypeMetricPropEnum.values;
  ASSERT_EQ(metric.size(), 99u);
  EXPECT_EQ(metric.front(), "kNumBytesRead");
  EXPECT_EQ(metric.back(), "kS3ListIOError");
  auto readdir = std::find(metric.begin(), metric.end(), "kNFSv3ReaddirErr");
  // Has to stop the test when the metric is missing, because stepping past the end iterator would
  // be undefined.
  ASSERT_NE(readdir, metric.end());
  EXPECT_EQ(*(readdir + 1), "kNFSv3ReaddirplusLatUsecs");
  EXPECT_EQ(lists::s3AclGranteeTypeTypeEnumPropEnum.values, (std::vector<std::string>{"RegisteredUser"}));
  EXPECT_EQ(lists::smbActiveOpenAccessInfoListItemsEnum.values.size(), 20u);
  // The two access lists carry different names but must hold the same values in the same order.
  EXPECT_EQ(lists::smbActiveOpenAccessInfoListItemsEnum.values, lists::smbFileAccessTypesTypeValuePropEnum.values);
  EXPECT_EQ(lists::smbActiveOpenAccessPrivilegeItemsEnum.values,
            (std::vector<std::string>{"Read", "Write", "Delete"}));
  EXPECT_EQ(lists::kepSafeConfigTypeModePropEnum.values,
            (std::vector<std::string>{"Compliance", "Administrative"}));
  EXPECT_EQ(lists::kepSafeConfigTypeUnitPropEnum.values,
            (std::vector<std::string>{"Days", "Weeks", "Months", "Years"}));
}

TEST_F(Models, ArchivalRunResults) {
  // The first two summary texts are outside their lists, the ownership context is valid, and the
  // status differs in letter case. The two summary errors form one inner composite, and the status
  // follows as an entry of the result itself.
  ArchivalTargetResult bad;
  bad.ArchivalTargetSummaryInfo.TargetType = "Disk";
  bad.ArchivalTargetSummaryInfo.UsageType = "Backup";
  bad.ArchivalTargetSummaryInfo.OwnershipContext = "DraVik";
  bad.Status = "succeeded";
  EXPECT_EQ(Describe(record::Validate(bad)), "{{606|targetType; 606|usageType}; 606|status}");
  ArchivalTargetResult r;
  // Run types carry a leading k: Regular is refused and kRegular passes.
  r.RunType = "Regular";
  EXPECT_EQ(Describe(record::Validate(r)), "{606|runType}");
  r.RunType = "kRegular";
  r.Status = "";
  EXPECT_EQ(Describe(record::Validate(r)), "{606|status}");
  // Clearing the status removes its error, so the next check shows the ownership fault alone. It
  // lies in the summary part and therefore has two pairs of braces.
  r.Status.reset();
  r.ArchivalTargetSummaryInfo.OwnershipContext = "Remote";
  EXPECT_EQ(Describe(record::Validate(r)), "{{606|ownershipContext}}");

  ArchivalTargetResult two;
  two.ArchivalTargetSummaryInfo.TargetID = 5;
  two.Status = "Running";
  // The summary's targetId is merged into the result's object and comes before the result's own
  // status.
  EXPECT_EQ(Enc(two), R"({"targetId":5,"status":"Running"})");
  EXPECT_EQ(Enc(ArchivalTargetResult{}), "{}");
  ArchivalRun run;
  EXPECT_EQ(Enc(run), R"({"archivalTargetResults":null})");
  run.ArchivalTargetResults = record::Slice<record::Ptr<ArchivalTargetResult>>::Empty();
  EXPECT_EQ(Enc(run), R"({"archivalTargetResults":[]})");
  // Moves the faulty result from the start of the test into the run, so bad must not be used after
  // this line. The run adds one more pair of braces around the same errors.
  run.ArchivalTargetResults = {record::MakePtr(std::move(bad))};
  EXPECT_EQ(Describe(record::Validate(run)), "{{{606|targetType; 606|usageType}; 606|status}}");

  ArchivalTargetResult in;
  std::string err;
  // Reading fills the summary part and the result from one object, ignores the unknown key and
  // takes the null status as unset. Encoding therefore gives back the two known texts alone.
  ASSERT_TRUE(record::FromJson(R"({"targetName":"t","message":"m","other":1,"status":null})", &in, &err)) << err;
  EXPECT_EQ(*in.ArchivalTargetSummaryInfo.TargetName, "t");
  EXPECT_EQ(*in.Message, "m");
  EXPECT_FALSE(in.Status);
  EXPECT_EQ(Enc(in), R"({"targetName":"t","message":"m"})");
}

TEST_F(Models, ProtectionGroupRunRecords) {
  EXPECT_EQ(Enc(ProtectionGroupRun{}), R"({"objects":null,"permissions":null})");
  // The run writes the same text as its common part. Validation does show the difference, because
  // the part adds a level of braces.
  EXPECT_EQ(Enc(ProtectionGroupRun{}), Enc(CommonProtectionGroupRunResponseParameters{}));

  // Null leaves a member unset and an empty text sets it. Run type, status and mode can thus be
  // tested one at a time or together.
  auto summary = [](const char* runType, const char* status, const char* kepSafe) {
    BackupRunSummary s;
    if (runType) s.RunType = runType;
    if (status) s.Status = status;
    if (kepSafe) s.KepSafe = kepSafe;
    return s;
  };
  const ValidationCase cases[] = {
      {"paused is a run status", [&] { return record::Validate(summary(nullptr, "Paused", nullptr)); }, "ok"},
      {"lower case", [&] { return record::Validate(summary(nullptr, "paused", nullptr)); }, "{606|status}"},
      {"empty status", [&] { return record::Validate(summary(nullptr, "", nullptr)); }, "{606|status}"},
      {"absent members", [&] { return record::Validate(summary(nullptr, nullptr, nullptr)); }, "ok"},
      {"hydrate and administrative",
       [&] { return record::Validate(summary("kHydrateCDP", nullptr, "Administrative")); }, "ok"},
      {"kep-safe mode", [&] { return record::Validate(summary(nullptr, nullptr, "Strict")); }, "{606|kepSafe}"},
      {"three faults in member order", [&] { return record::Validate(summary("kWeekly", "Done", "Strict")); },
       "{606|runType; 606|status; 606|kepSafe}"},
  };
  ExpectValidations(cases);

  // A snapshot status fault deep in the second object: composites nest as
  // deep as the records, and the walk stops at the first failing object.
  auto badObject = [] {
    // Each nested record has to be created before the next can be reached. The bad status ends up
    // three records deep: object result, local snapshot and snapshot information.
    ObjectRunResult o;
    o.LocalSnapshotInfo.emplace();
    o.LocalSnapshotInfo->SnapshotInfo.emplace();
    o.LocalSnapshotInfo->SnapshotInfo->Status = "kDone";
    return record::MakePtr(std::move(o));
  };
  CommonProtectionGroupRunResponseParameters part;
  // The first object is empty and passes, the second fails and the third is not reached. The four
  // pairs of braces are the common part and the three records inside it.
  part.Objects = {record::MakePtr(ObjectRunResult{}), badObject(), badObject()};
  // The environment of a run is not compared with any list, so an arbitrary text adds no error.
  part.Environment = "anything";
  part.Permissions = {record::MakePtr(Tenant{})};
  EXPECT_EQ(Describe(record::Validate(part)), "{{{{606|status}}}}");
  ProtectionGroupRun run;
  // The part is copied into a run, whose own composite becomes the fifth pair of braces.
  run.CommonProtectionGroupRunResponseParameters = part;
  EXPECT_EQ(Describe(record::Validate(run)), "{{{{{606|status}}}}}");

  BackupAttempt failed;
  failed.Status = "Failed";
  BackupRun attempts;
  // The null attempt is passed over. Failed is a valid status, so an attempt that went wrong is
  // still a valid record.
  attempts.FailedAttempts = {record::Ptr<BackupAttempt>(), record::MakePtr(std::move(failed))};
  EXPECT_EQ(Describe(record::Validate(attempts)), "ok");

  ProtectionGroupRun in;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"id":"r1","objects":[{"onLegalHold":true}],"unknown":3})", &in, &err)) << err;
  EXPECT_EQ(*in.CommonProtectionGroupRunResponseParameters.ID, "r1");
  ASSERT_EQ(in.CommonProtectionGroupRunResponseParameters.Objects.size(), 1u);
  EXPECT_TRUE(*in.CommonProtectionGroupRunResponseParameters.Objects[0]->OnLegalHold);
  // The text gives the id as a number and is refused, so the id read before stays.
  EXPECT_FALSE(record::FromJson(R"({"id":5})", &in, &err));
  EXPECT_EQ(*in.CommonProtectionGroupRunResponseParameters.ID, "r1");
}

TEST_F(Models, ReplicationRunResults) {
  ReplicationTargetResult r;
  EXPECT_EQ(Describe(record::Validate(r)), "ok");
  // The record is reused, and the last value tried, "running", stays set after the loop. The check
  // of the whole result below relies on it for its status error.
  for (const char* bad : {"", "running"}) {
    r.Status = bad;
    EXPECT_EQ(Describe(record::Validate(r)), "{606|status}") << bad;
  }
  // Both target configurations miss their required keys: AWS first, then
  // the result's own status.
  r.ReplicationTargetSummaryInfo.AwsTargetConfig.emplace();
  r.ReplicationTargetSummaryInfo.AzureTargetConfig.emplace();
  // Each configuration contributes its own composite: two missing keys for AWS, one for Azure.
  // Both are reported, because they are separate members and not elements of a list.
  EXPECT_EQ(Describe(record::Validate(r.ReplicationTargetSummaryInfo)),
            "{{602|sourceId; 602|region}; {602|sourceId}}");
  EXPECT_EQ(Describe(record::Validate(r)), "{{{602|sourceId; 602|region}; {602|sourceId}}; 606|status}");

  ReplicationTargetResult two;
  two.PercentageCompleted = 50;
  // The cluster name lies two parts down, in the identifier inside the summary, yet it is written
  // at the top level and ahead of the result's own percentage.
  two.ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterName = "dr";
  EXPECT_EQ(Enc(two), R"({"clusterName":"dr","percentageCompleted":50})");
  ReplicationRun run;
  EXPECT_EQ(Enc(run), R"({"replicationTargetResults":null})");

  ReplicationTargetResult in;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"clusterId":7,"isInBound":true})", &in, &err)) << err;
  EXPECT_EQ(*in.ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterID, 7);
  EXPECT_TRUE(*in.IsInBound);
  EXPECT_EQ(Enc(in), R"({"clusterId":7,"isInBound":true})");
  // The summary part is read before the own fields fail.
  ReplicationTargetResult wide;
  // 3000000000 is above the int32 limit, so the result's own fields fail after the summary has
  // been stored. A failed FromJson can therefore leave a record partly updated.
  EXPECT_FALSE(record::FromJson(R"({"clusterName":"x","awsTargetConfig":{"sourceId":1},)"
                                R"("percentageCompleted":3000000000})", &wide, &err));
  EXPECT_EQ(*wide.ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterName, "x");
  EXPECT_EQ(*wide.ReplicationTargetSummaryInfo.AwsTargetConfig->SourceID, 1);
  EXPECT_FALSE(wide.PercentageCompleted);
  ReplicationTargetResult kept;
  kept.ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterName = "old";
  // Here the fault lies inside the summary part itself. The part is then not stored at all, and
  // its old cluster name stays even though the new one was readable.
  EXPECT_FALSE(record::FromJson(R"({"clusterName":"new","awsTargetConfig":7})", &kept, &err));
  EXPECT_EQ(*kept.ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterName, "old");
}

TEST_F(Models, ActiveDirectoryAndNeighbours) {
  // The lists of the embedded part and of the record itself appear as null, while unset single
  // values are left out.
  EXPECT_EQ(Enc(ActiveDirectory{}),
            R"({"machineAccounts":null,"preferredDomainControllers":null,"domainControllersDenyList":null,)"
            R"("centrifyZones":null,"domainControllers":null,"securityPrincipals":null,"permissions":null})");
  AdCentrifyTypeParams centrify;
  // The first three keys come from the zone part and the last from the record itself. All of them
  // are written even when unset.
  EXPECT_EQ(Enc(centrify), R"({"description":null,"distinguishedName":null,"schema":null,"fallbackOption":null})");
  UpdateActiveDirectoryRequest up;
  up.CommonActiveDirectoryParams.ID = 4;
  // The mapping is a nested record with its own key, unlike the common parameters, whose fields
  // are merged into the request.
  up.IDMappingParams.emplace();
  EXPECT_EQ(Enc(up), R"({"machineAccounts":null,"id":4,"preferredDomainControllers":null,)"
                     R"("domainControllersDenyList":null,"idMappingParams":{"sidMappedToUnixRootUser":null,)"
                     R"("userIdMappingParams":null}})");
  AWSTier tier;
  tier.TierType = "kAmazonS3Glacier";
  tier.CommonCloudTierSettings.MoveAfter = 30;
  tier.CommonCloudTierSettings.MoveAfterUnit = "Days";
  // The common tier settings come first and the tier type last, whatever the order of assignment
  // in the code.
  EXPECT_EQ(Enc(tier), R"({"moveAfterUnit":"Days","moveAfter":30,"tierType":"kAmazonS3Glacier"})");
  EXPECT_EQ(Enc(ArchivalTargetTierInfo{}), R"({"cloudPlatform":null})");

  // Builds a new account on each call, so two accounts with one name are separate objects with
  // equal contents.
  auto account = [](const char* name) {
    MachineAccount a;
    a.Name = name;
    return record::MakePtr(std::move(a));
  };
  const ValidationCase cases[] = {
      {"accounts absent", [] { return record::Validate(CommonActiveDirectoryParams{}); }, "{602|machineAccounts}"},
      {"accounts empty",
       [] {
         CommonActiveDirectoryParams c;
         // An empty list is present but too short, which gives 612. An absent one gives 602, as in
         // the row above.
         c.MachineAccounts = record::Slice<record::Ptr<MachineAccount>>::Empty();
         return record::Validate(c);
       },
       "{612|machineAccounts}"},
      {"accounts equal",
       [&] {
         CommonActiveDirectoryParams c;
         // The two pointers differ but the accounts are equal, so the uniqueness check compares
         // what the elements hold, not their addresses.
         c.MachineAccounts = {account("host1"), account("host1")};
         return record::Validate(c);
       },
       "{610|machineAccounts}"},
      {"second account's name too long",
       [&] {
         CommonActiveDirectoryParams c;
         // This name has sixteen letters, one more than the limit. The next case uses fifteen and
         // passes, which fixes the limit at exactly 15.
         c.MachineAccounts = {account("host1"), account("abcdefghijklmnop")};
         return record::Validate(c);
       },
       "{{605|name}}"},
      {"fifteen characters pass",
       [&] {
         CommonActiveDirectoryParams c;
         c.MachineAccounts = {account("abcdefghijklmno")};
         return record::Validate(c);
       },
       "ok"},
      {"part, then own member",
       [] {
         ActiveDirectory a;
         // The empty error code is present and outside its list. The part's missing accounts are
         // reported first, then the record's own member, each as a separate composite.
         a.Error.emplace().ErrorCode = "";
         return record::Validate(a);
       },
       "{{602|machineAccounts}; {606|errorCode}}"},
      {"admin credentials",
       [] {
         UpdateActiveDirectoryRequest r;
         // A valid account list is supplied so that the admin parameters are the one source of
         // errors.
         r.CommonActiveDirectoryParams.MachineAccounts = record::Slice<record::Ptr<MachineAccount>>{
             record::MakePtr(MachineAccount{std::string("h"), std::nullopt, {}, {}})};
         r.ActiveDirectoryAdminParams.emplace();
         return record::Validate(r);
       },
       "{{602|username; 602|password}}"},
      {"subnet enumerations",
       [] {
         Subnet s;
         // kReadOnly is an access value and not a squash value, so it fails on this member. Both
         // errors belong to one record and are both reported.
         s.NfsSquash = "kReadOnly";
         s.S3Access = "kNone";
         return record::Validate(s);
       },
       "{606|nfsSquash; 606|s3Access}"},
      {"tier list element: its part and its own member",
       [] {
         AWSTiers t;
         AWSTier bad;
         bad.CommonCloudTierSettings.MoveAfterUnit = "days";
         // Each MakePtr copies the same tier, so the list holds two equal faults after a null. One
         // element is reported, and its composite holds the part's error first and then its own
         // missing type.
         t.Tiers = {record::Ptr<AWSTier>(), record::MakePtr(bad), record::MakePtr(bad)};
         return record::Validate(t);
       },
       "{{{606|moveAfterUnit}; 602|tierType}}"},
      {"identity mapping: another method's record is validated",
       [] {
         UserIDMappingParams u;
         // The method is Rfc2307, but the record of another method is filled and still validated.
         // Its description is empty yet present, so the schema is the one key reported missing.
         u.Type = "Rfc2307";
         u.CentrifyTypeParams.emplace().CentrifyZone.Description = "";
         u.CentrifyTypeParams->CentrifyZone.DistinguishedName = "dn";
         u.CentrifyTypeParams->FallbackOption.emplace().Type = "Rid";
         return record::Validate(u);
       },
       "{{{602|schema}}}"},
  };
  ExpectValidations(cases);
}

TEST_F(Models, IdentityMapping) {
  // Null leaves the type unset, which is reported as missing. An empty text is reported as outside
  // the list.
  auto user = [](const char* type) {
    UserIDMappingParams u;
    if (type) u.Type = type;
    return u;
  };
  // A method name alone is valid, even for Fixed: the matching record is not demanded. Names must
  // be spelled as in the list, without a leading k and in the same letter case.
  const ValidationCase cases[] = {
      {"rid without a method record", [&] { return record::Validate(user("Rid")); }, "ok"},
      {"fixed without its record", [&] { return record::Validate(user("Fixed")); }, "ok"},
      {"command-line spelling", [&] { return record::Validate(user("kRfc2307")); }, "{606|type}"},
      {"lower case", [&] { return record::Validate(user("rfc2307")); }, "{606|type}"},
      {"empty type", [&] { return record::Validate(user("")); }, "{606|type}"},
      {"absent type", [&] { return record::Validate(user(nullptr)); }, "{602|type}"},
      {"several method records, each checked in order", [&] {
         // Two method records are created empty. Both are checked, the fixed one before the Sfu30
         // one, and neither hides the errors of the other.
         auto u = user("Sfu30");
         u.FixedTypeParams.emplace();
         u.Sfu30TypeParams.emplace();
         return record::Validate(u);
       }, "{{602|uid; 602|gid}; {602|fallbackOption}}"},
      {"fixed ids without bounds", [] {
         // Zero and negative ids pass, since the record asks for presence alone.
         AdFixedTypeParams f;
         f.UID = 0;
         f.Gid = -1;
         return record::Validate(f);
       }, "ok"},
      {"empty texts are held values", [] {
         AdCustomAttributesTypeParams c;
         c.UIDAttrName = "";
         c.GidAttrName = "";
         c.FallbackOption.emplace().Type = "Fixed";
         IDMappingParams m;
         m.SidMappedToUnixRootUser = "";
         m.UserIDMappingParams.emplace().Type = "CustomAttributes";
         // This method record is held through a pointer, while the others in these tests are
         // optional members created in place.
         m.UserIDMappingParams->CustomAttributesTypeParams = record::MakePtr(std::move(c));
         return record::Validate(m);
       }, "ok"},
      {"nothing set", [] { return record::Validate(IDMappingParams{}); },
       "{602|sidMappedToUnixRootUser; 602|userIdMappingParams}"},
      {"fallback deep in the mapping", [] {
         IDMappingParams m;
         m.SidMappedToUnixRootUser = "S-1-5-21";
         m.UserIDMappingParams.emplace().Type = "LdapProvider";
         // Each emplace creates one level and returns it, so the chain reaches the fallback in one
         // statement. The result has four pairs of braces: the mapping, the user mapping, the
         // provider record and the fallback.
         m.UserIDMappingParams->LdapProviderTypeParams.emplace().FallbackOption.emplace().Type = "Auto";
         return record::Validate(m);
       }, "{{{{606|type}}}}"},
  };
  ExpectValidations(cases);

  // Both members are required, so both are written as null when unset.
  EXPECT_EQ(Enc(IDMappingParams{}), R"({"sidMappedToUnixRootUser":null,"userIdMappingParams":null})");
  FallbackUserIDMappingParams rid;
  rid.Type = "Rid";
  EXPECT_EQ(Enc(rid), R"({"type":"Rid"})");

  // The zone part is read first; a bad fallback then fails and keeps the
  // former fallback.
  AdCentrifyTypeParams c;
  // Old values are stored first, so that the test can tell what a failed read replaced from what
  // it left alone.
  c.CentrifyZone.ZoneName = "old";
  c.FallbackOption.emplace().Type = "Rid";
  std::string err;
  // The fallback is a number where a record is expected. The read returns false, yet the zone
  // already has its new name and schema, so callers must not take a refused record as unchanged.
  EXPECT_FALSE(record::FromJson(R"({"zoneName":"new","schema":"CentrifySfu_3_0","fallbackOption":5})", &c, &err));
  EXPECT_EQ(*c.CentrifyZone.ZoneName, "new");
  EXPECT_EQ(*c.CentrifyZone.Schema, "CentrifySfu_3_0");
  EXPECT_EQ(*c.FallbackOption->Type, "Rid");
  UserIDMappingParams in;
  ASSERT_TRUE(record::FromJson(R"({"type":"Centrify","centrifyTypeParams":{"zoneName":"z","fallbackOption":null}})",
                               &in, &err)) << err;
  EXPECT_EQ(*in.CentrifyTypeParams->CentrifyZone.ZoneName, "z");
  // A null for the nested fallback leaves it absent instead of creating an empty record.
  // Validation would then report it as missing.
  EXPECT_FALSE(in.CentrifyTypeParams->FallbackOption);
}

TEST_F(Models, CertificatesCiphersPatchesAndNodeGroups) {
  EXPECT_EQ(Enc(CommonCsrRequestParams{}),
            R"({"organization":null,"organizationUnit":null,"countryCode":null,"state":null,"city":null,)"
            R"("dnsNames":null,"hostIps":null})");
  CommonCsrResponseParams csr;
  csr.CommonCsrRequestParams.Organization = "o";
  csr.ID = "c1";
  // The request part is merged ahead of the id, with its unset members still written as null.
  EXPECT_EQ(Enc(csr), R"({"organization":"o","organizationUnit":null,"countryCode":null,"state":null,"city":null,)"
                      R"("dnsNames":null,"hostIps":null,"id":"c1"})");
  EXPECT_EQ(Enc(RevertPatchesRequest{}), R"({"service":null})");
  AppliedPatch applied;
  // Searches for the key instead of comparing the full text, so the test fixes just that an unset
  // patch level is left out.
  EXPECT_EQ(Enc(applied).find("patchLevel"), std::string::npos);
  NodeGroup group;
  group.Name = "zone";
  // The key is spelled with a hyphen, unlike the camel-case keys of the other records, and has to
  // stay that way.
  EXPECT_EQ(Enc(group), R"({"name":"zone","node-ids":null})");

  EXPECT_EQ(Enc(CiphersResp{}), R"({"enabledCiphers":null,"disabledCiphers":null})");
  CiphersResp empty_enabled;
  empty_enabled.EnabledCiphers = record::Slice<std::string>::Empty();
  // The two lists are independent: the empty one is written as [] and the nil one as null.
  EXPECT_EQ(Enc(empty_enabled), R"({"enabledCiphers":[],"disabledCiphers":null})");
  ModifyObjectStoreCiphersRequestBody disable;
  // False is an explicit value and must be written, since leaving it out would make the required
  // member look unset.
  disable.Enable = false;
  disable.Ciphers = {"TLS_RSA_WITH_AES_128_CBC_SHA"};
  EXPECT_EQ(Enc(disable), R"({"enable":false,"ciphers":["TLS_RSA_WITH_AES_128_CBC_SHA"]})");

  // Taken from the registered list so that it is valid by construction. The duplicate and
  // letter-case rows can then fail for their own reason and not because of an unknown name.
  const std::string suite = lists::cipherSuiteTypeCipherPropEnum.values[0];
  const ValidationCase cases[] = {
      {"csr required keys and an empty key type",
       [] {
         CommonCsrRequestParams c;
         // The empty key type is present and fails its list, after the five missing keys. Missing
         // and invalid members are gathered in one pass.
         c.KeyType = "";
         return record::Validate(c);
       },
       "{602|organization; 602|organizationUnit; 602|countryCode; 602|state; 602|city; 606|keyType}"},
      {"ciphers: empty list allowed on one record",
       [] {
         ModifyCiphersRequestBody b;
         b.Enable = false;
         // This body accepts an empty cipher list. The object store body in the next row refuses
         // the same input with 612, so the two must not share their rules.
         b.Ciphers = record::Slice<std::string>::Empty();
         return record::Validate(b);
       },
       "ok"},
      {"ciphers: too few on the other",
       [] {
         ModifyObjectStoreCiphersRequestBody b;
         b.Enable = false;
         b.Ciphers = record::Slice<std::string>::Empty();
         return record::Validate(b);
       },
       "{612|ciphers}"},
      {"ciphers: duplicates",
       [&] {
         ModifyObjectStoreCiphersRequestBody b;
         b.Enable = true;
         // The suite is valid, so the repetition is what fails, with code 610.
         b.Ciphers = {suite, suite};
         return record::Validate(b);
       },
       "{610|ciphers}"},
      {"ciphers: required",
       [] { return record::Validate(ModifyObjectStoreCiphersRequestBody{}); }, "{602|enable; 602|ciphers}"},
      {"ciphers: second item in other case",
       [&] {
         ModifyCiphersRequestBody b;
         b.Enable = true;
         std::string lower = suite;
         // The cast to unsigned char is needed because tolower is undefined for negative values,
         // which a plain char may hold.
         for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         // A valid suite comes first, which makes the expected index 1 and shows that the index
         // counts from 0.
         b.Ciphers = {"TLS_RSA_WITH_AES_128_CBC_SHA", lower};
         return record::Validate(b);
       },
       "{606|ciphers.1}"},
      {"ciphers: only the first element outside the list",
       [] {
         ModifyCiphersRequestBody b;
         b.Enable = true;
         b.Ciphers = {"TLS_NULL", "TLS_NONE"};
         return record::Validate(b);
       },
       "{606|ciphers.0}"},
      {"cipher states: each list reports its own first element",
       [] {
         CiphersResp r;
         // Each list stops at its own first fault, but the second list is still checked. Two lists
         // can thus give two errors, while "y" goes unreported.
         r.EnabledCiphers = {"x", "y"};
         r.DisabledCiphers = {"z"};
         return record::Validate(r);
       },
       "{606|enabledCiphers.0; 606|disabledCiphers.0}"},
      {"cipher states: absent lists pass", [] { return record::Validate(ObjectStoreCiphersResp{}); }, "ok"},
      {"node groups: the first failing element only",
       [] {
         NodeGroupResponse r;
         r.NodeGroups = {record::MakePtr(NodeGroup{}), record::MakePtr(NodeGroup{})};
         // The first group gets its name, and the two after it lack one. A single error shows that
         // the walk ended at the second.
         r.NodeGroups[0]->Name = "ok";
         r.NodeGroups.push_back(record::MakePtr(NodeGroup{}));
         return record::Validate(r);
       },
       "{{602|name}}"},
      {"list type: an element's composite, unchanged",
       [] {
         // The list is itself the type being validated. The null is passed over, and an empty
         // patch has no required members.
         AvailablePatches list;
         list.push_back(record::Ptr<AvailablePatch>());
         list.push_back(record::MakePtr(AvailablePatch{}));
         return record::Validate(list);
       },
       "ok"},
      {"list type of requests",
       [] {
         // A list type adds no braces of its own. The two pairs here come from the response record
         // and the request part embedded in it.
         GetCsrListResponseBody list;
         list.push_back(record::Ptr<CommonCsrResponseParams>());
         list.push_back(record::MakePtr(CommonCsrResponseParams{}));
         return record::Validate(list);
       },
       "{{602|organization; 602|organizationUnit; 602|countryCode; 602|state; 602|city}}"},
      {"enumeration type",
       [] { return record::Validate(Health("Fine")); }, "606|"},
  };
  ExpectValidations(cases);
}

TEST_F(Models, TrustedCertificateAuthorities) {
  TrustedCaRequest one;
  one.Certificate = "-----BEGIN CERTIFICATE-----";
  one.Name = "corp";
  RegisterTrustedCas reg;
  reg.Certificates = {record::MakePtr(one)};
  EXPECT_EQ(Enc(reg), R"({"certificates":[{"certificate":"-----BEGIN CERTIFICATE-----","name":"corp"}]})");
  // The flag is left out while unset and written as false once set, so a request can state that it
  // wants more than a check.
  reg.OnlyValidate = false;
  EXPECT_EQ(Enc(reg), R"({"certificates":[{"certificate":"-----BEGIN CERTIFICATE-----","name":"corp"}],)"
                      R"("onlyValidate":false})");
  EXPECT_EQ(Enc(TrustedCa{}), "{}");
  EXPECT_EQ(Enc(ListTrustedCasResult{}), R"({"certificates":null})");
  TrustedCa early;
  // A negative time and a zero time are both kept and written, since they count as values and not
  // as absence.
  early.IssuedTimeUsecs = -5;
  early.ExpirationTimeUsecs = 0;
  EXPECT_EQ(Enc(early), R"({"issuedTimeUsecs":-5,"expirationTimeUsecs":0})");

  auto ca = [](const char* status) {
    TrustedCa c;
    c.Status = status;
    return c;
  };
  const ValidationCase cases[] = {
      {"registration: list required", [] { return record::Validate(RegisterTrustedCas{}); }, "{602|certificates}"},
      {"registration: at least one",
       [] {
         RegisterTrustedCas r;
         // Registration needs at least one certificate, so an empty list fails with 612.
         r.Certificates = record::Slice<record::Ptr<TrustedCaRequest>>::Empty();
         return record::Validate(r);
       },
       "{612|certificates}"},
      {"registration: a null element is skipped",
       [] {
         RegisterTrustedCas r;
         // A single null satisfies the minimum count, because elements are counted before they are
         // looked at, and it is then passed over.
         r.Certificates = {record::Ptr<TrustedCaRequest>()};
         return record::Validate(r);
       },
       "ok"},
      {"registration: the first failing element only",
       [] {
         // Each request lacks a different key, so the expected name shows which of them was
         // reported: the first.
         TrustedCaRequest no_name, no_cert;
         no_name.Certificate = "pem";
         no_cert.Name = "n";
         RegisterTrustedCas r;
         r.Certificates = {record::MakePtr(no_name), record::MakePtr(no_cert)};
         return record::Validate(r);
       },
       "{{602|name}}"},
      {"request: both keys required", [] { return record::Validate(TrustedCaRequest{}); },
       "{602|certificate; 602|name}"},
      {"status Valid", [&] { return record::Validate(ca("Valid")); }, "ok"},
      {"status in other case", [&] { return record::Validate(ca("valid")); }, "{606|status}"},
      {"status outside the list", [&] { return record::Validate(ca("Invalid")); }, "{606|status}"},
      {"status absent", [] { return record::Validate(TrustedCa{}); }, "ok"},
      {"list reply: absent list passes", [] { return record::Validate(ListTrustedCasResult{}); }, "ok"},
      {"list reply: elements validated, null skipped",
       [&] {
         // Revoked is a valid status, so the first fault is "x" at the third place, and "y" is not
         // reached.
         ListTrustedCasResult r;
         r.Certificates = {record::Ptr<TrustedCa>(), record::MakePtr(ca("Revoked")), record::MakePtr(ca("x")),
                           record::MakePtr(ca("y"))};
         return record::Validate(r);
       },
       "{{606|status}}"},
  };
  ExpectValidations(cases);
  EXPECT_EQ(lists::certificateValidationStatusTypeTypePropEnum.values,
            (std::vector<std::string>{"Valid", "Expired", "Revoked", "Unknown"}));
}

TEST_F(Models, SecuritySettingsBounds) {
  EXPECT_EQ(Enc(SecurityConfig{}), "{}");
  EXPECT_EQ(Describe(record::Validate(SecurityConfig{})), "ok");
  SecurityConfigPasswordStrength strength;
  strength.IncludeNumber = false;
  EXPECT_EQ(Enc(strength), R"({"includeNumber":false})");

  // Builds the settings and validates them, so each row is just a pair of numbers. An absent bound
  // is passed as nullopt and skipped.
  auto lifetime = [](std::optional<int32_t> min, std::optional<int32_t> max) {
    SecurityConfig c;
    c.PasswordLifetime = record::MakePtr(SecurityConfigPasswordLifetime{});
    c.PasswordLifetime->MinLifetimeDays = min;
    c.PasswordLifetime->MaxLifetimeDays = max;
    return record::Validate(c);
  };
  // Works like the lifetime helper for the lockout settings: attempts first, then days of
  // inactivity.
  auto lockout = [](std::optional<int32_t> attempts, std::optional<int32_t> days) {
    SecurityConfig c;
    c.AccountLockout = record::MakePtr(SecurityConfigAccountLockout{});
    c.AccountLockout->MaxFailedLoginAttempts = attempts;
    c.AccountLockout->InactivityTimeDays = days;
    return record::Validate(c);
  };
  // The rows sit on the edges: 365 passes and 366 fails with 608, while 0 passes as a minimum but
  // fails with 609 as a maximum. The two lifetime values are not compared with each other, so 30
  // above 10 passes.
  const ValidationCase cases[] = {
      {"lifetime 0 and 365 pass", [&] { return lifetime(0, 365); }, "ok"},
      {"lifetime maximum 366", [&] { return lifetime(std::nullopt, 366); }, "{{608|maxLifetimeDays}}"},
      {"lifetime maximum 0", [&] { return lifetime(std::nullopt, 0); }, "{{609|maxLifetimeDays}}"},
      {"lifetime minimum -1", [&] { return lifetime(-1, std::nullopt); }, "{{609|minLifetimeDays}}"},
      {"lifetime minimum above maximum", [&] { return lifetime(30, 10); }, "ok"},
      {"lockout 1 and 365 pass", [&] { return lockout(1, 365); }, "ok"},
      {"lockout inactivity 0", [&] { return lockout(std::nullopt, 0); }, "{{609|inactivityTimeDays}}"},
      {"lockout both fail, one entry", [&] { return lockout(0, 400); },
       "{{609|maxFailedLoginAttempts; 608|inactivityTimeDays}}"},
      {"per-user session limit 0 without limitSessions",
       [] {
         SecurityConfig c;
         c.SessionConfiguration = record::MakePtr(SecurityConfigSessionConfiguration{});
         // The limit is checked although limiting is switched off, so a stored 0 fails whatever
         // the switch says.
         c.SessionConfiguration->LimitSessions = false;
         c.SessionConfiguration->SessionLimitPerUser = 0;
         return record::Validate(c);
       },
       "{{609|sessionLimitPerUser}}"},
      {"reuse counts below 0",
       [] {
         SecurityConfigPasswordReuse r;
         // Both counts are below 0 and both are reported, in field order.
         r.NumDisallowedOldPasswords = -1;
         r.NumDifferentChars = -2;
         return record::Validate(r);
       },
       "{609|numDisallowedOldPasswords; 609|numDifferentChars}"},
      {"certificate mapping in other case, AD mapping outside its list",
       [] {
         SecurityConfigCertificateBasedAuth a;
         // The two mappings have separate lists. CommonName is valid as the certificate mapping
         // but not as the AD mapping, and the first text here differs from it in the case of one
         // letter.
         a.CertificateMapping = "commonName";
         a.AdMapping = "CommonName";
         return record::Validate(a);
       },
       "{606|certificateMapping; 606|adMapping}"},
      {"certificate mappings in their lists",
       [] {
         SecurityConfigCertificateBasedAuth a;
         a.CertificateMapping = "CommonName";
         a.AdMapping = "SamAccountName";
         return record::Validate(a);
       },
       "ok"},
      {"timeouts without bounds",
       [] {
         SecurityConfig c;
         // These timeouts have no range rules, so negative and zero values pass.
         c.AuthTokenTimeoutMinutes = -5;
         c.InactivityTimeoutMSecs = 0;
         c.SSHConfiguration = record::MakePtr(SecurityConfigSSHConfiguration{});
         c.SSHConfiguration->SSHTimeoutInMins = 0;
         return record::Validate(c);
       },
       "ok"},
  };
  ExpectValidations(cases);
}

TEST_F(Models, CertificateRequestsAndReplies) {
  EXPECT_EQ(Enc(CertificateRequestParams{}),
            R"({"organization":null,"organizationUnit":null,"countryCode":null,"state":null,"city":null,)"
            R"("commonName":null,"sanList":null})");
  GenerateSignCsrRequest sign;
  sign.CsrPem = "pem";
  // The unset expiry is left out but the unset name list is written as null, so the two optional
  // members behave differently.
  EXPECT_EQ(Enc(sign), R"({"csrPem":"pem","sanList":null})");
  sign.Expiry = "30d";
  EXPECT_EQ(Enc(sign), R"({"csrPem":"pem","expiry":"30d","sanList":null})");
  GenerateSignCsrResponse signed_cert;
  // In the replies an empty certificate chain is left out, unlike the name list of the request.
  signed_cert.CaCert = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(signed_cert), "{}");
  GenerateNewCertificateResponse fresh;
  fresh.CaCert = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(fresh), "{}");
  GenerateNewCertificateResponse decoded;
  std::string err;
  // Reading [] and writing again gives {}. An empty chain does not survive a round trip.
  ASSERT_TRUE(record::FromJson(R"({"caCert":[]})", &decoded, &err)) << err;
  EXPECT_EQ(Enc(decoded), "{}");

  // Gives all six required members a value, so that each case below can change one thing and see
  // the error of that change alone.
  auto filled = [] {
    CertificateRequestParams p;
    p.Organization = p.OrganizationUnit = p.CountryCode = p.State = p.City = p.CommonName = "x";
    return p;
  };
  // The key type must match its list exactly, while the duration is free text. An absent name list
  // is not counted, an empty one is too short, and its elements are not looked at, so a list with
  // one empty text passes.
  const ValidationCase cases[] = {
      {"six required keys, absent sanList untested",
       [] { return record::Validate(CertificateRequestParams{}); },
       "{602|organization; 602|organizationUnit; 602|countryCode; 602|state; 602|city; 602|commonName}"},
      {"key type of the csr records", [&] { auto p = filled(); p.KeyType = "rsa"; return record::Validate(p); },
       "{606|keyType}"},
      {"key type of its own list",
       [&] { auto p = filled(); p.KeyType = "ECDSA_512"; p.Duration = "a while"; return record::Validate(p); },
       "ok"},
      {"empty san list", [&] { auto p = filled(); p.SanList = record::Slice<std::string>::Empty(); return record::Validate(p); },
       "{612|sanList}"},
      {"san elements untested", [&] { auto p = filled(); p.SanList = {""}; return record::Validate(p); }, "ok"},
      {"sign: csr required, san list too short",
       [] {
         GenerateSignCsrRequest r;
         // The missing request text and the short name list are separate members, so both are
         // reported.
         r.SanList = record::Slice<std::string>::Empty();
         return record::Validate(r);
       },
       "{602|csrPem; 612|sanList}"},
      {"replies always pass", [] { return record::Validate(GenerateCsrResponse{}); }, "ok"},
  };
  ExpectValidations(cases);
  auto p = filled();
  p.SanList = record::Slice<std::string>::Empty();
  auto e = record::Validate(p);
  // Stops the test unless there is exactly one entry, because the entry is read by index below.
  ASSERT_TRUE(e && e->IsComposite() && e->errors.size() == 1);
  // The error carries the limit it was checked against, here a minimum of one element.
  EXPECT_EQ(e->errors[0].bound, 1);
  EXPECT_EQ(e->errors[0].in, "body");
  // A null list reads without error, on top of the empty list set before.
  ASSERT_TRUE(record::FromJson(R"({"sanList":null})", &p, &err)) << err;
}

// Records known by their enumerated properties: each property takes exactly
// its list's values (case included), an absent value passes.
template <class T>
std::string DecodeAndCheck(const char* json) {
  // Reads the text into a new record and describes its validation result. A failed read gives a
  // text that starts with "decode: ", which no expected result matches by accident. Each instance
  // has the same signature, so tables can hold function pointers for different record types side
  // by side.
  T v;
  std::string err;
  if (!record::FromJson(json, &v, &err)) return "decode: " + err;
  return Describe(record::Validate(v));
}

// Similar records use similar words with different lists: UpToDate is valid for an upgrade detail
// and refused for an upgrade info. Each row names its record type, so a list attached to the wrong
// type fails.
TEST_F(Models, ClusterAndUpgradeVocabularies) {
  // The pointer selects the record type for each row, which lets one array cover many types.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({"status":"UpToDate"})", DecodeAndCheck<UpgradeDetail>, "ok"},
      {R"({"status":"uptodate"})", DecodeAndCheck<UpgradeDetail>, "{606|status}"},
      {R"({"upgradeStatus":"Complete"})", DecodeAndCheck<UpgradeInfo>, "ok"},
      {R"({"upgradeStatus":"UpToDate"})", DecodeAndCheck<UpgradeInfo>, "{606|upgradeStatus}"},
      {R"({"type":"UploadPackageAndUpgrade"})", DecodeAndCheck<ClusterUpradeParams>, "ok"},
      {R"({"releaseType":"GA","stage":"GA","status":"Active"})", DecodeAndCheck<Release>, "ok"},
      {R"({"releaseType":"ControlledRollout","stage":"Feature","status":""})", DecodeAndCheck<Release>,
       "{606|releaseType; 606|stage; 606|status}"},
      {R"({"action":"Cancel"})", DecodeAndCheck<AgentUpgradeTaskActionRequest>, "ok"},
      {R"({"action":"Abort"})", DecodeAndCheck<AgentUpgradeTaskActionRequest>, "{606|action}"},
      {R"({"status":"PartiallyFailed","type":"Retry"})", DecodeAndCheck<AgentUpgradeTaskState>, "ok"},
      {R"({"status":"Retry","type":"Canceled"})", DecodeAndCheck<AgentUpgradeTaskState>, "{606|status; 606|type}"},
      {R"({"type":"LanthorOnPremVM","clusterSize":"NextGen"})", DecodeAndCheck<Cluster>, "ok"},
      {R"({"type":"VMRobo","clusterSize":"Huge"})", DecodeAndCheck<Cluster>, "{606|type; 606|clusterSize}"},
      {R"({"clusterType":"Corvath"})", DecodeAndCheck<ClusterType>, "ok"},
      {R"({"type":"Unknown"})", DecodeAndCheck<CreateClusterParams>, "ok"},
      {R"({"type":"Corvath"})", DecodeAndCheck<ClusterExpandParams>, "{606|type}"},
      {R"({"clusterSize":"XLarge"})", DecodeAndCheck<ClusterSize>, "ok"},
      {R"({"ipPreference":"Ipv6"})", DecodeAndCheck<ClusterCreateNetworkConfig>, "ok"},
      {R"({"ipPreference":"IPv6"})", DecodeAndCheck<ClusterCreateNetworkConfig>, "{606|ipPreference}"},
      {R"({"health":"NonCritical","status":"Scheduled","type":"VMRobo"})", DecodeAndCheck<ClusterInfo>, "ok"},
      {R"({"health":"Fine","status":"Complete","type":"Virtual"})", DecodeAndCheck<ClusterInfo>,
       "{606|health; 606|status; 606|type}"},
      {R"({"type":"Warning"})", DecodeAndCheck<ClusterLogType>, "ok"},
      {R"({"status":"Success"})", DecodeAndCheck<ClusterNodeOperationStatus>, "ok"},
      {R"({"type":"PackageRemoval","status":"InProgress"})", DecodeAndCheck<ClusterOperationStatus>, "ok"},
      {R"({"type":"Clean","status":"Running"})", DecodeAndCheck<ClusterOperationStatus>, "{606|type; 606|status}"},
      {R"({"operations":["None","SystemServiceRestart"]})", DecodeAndCheck<ClusterStateParams>, "ok"},
      {R"({"operations":["Clean","Create","Nope"]})", DecodeAndCheck<ClusterStateParams>, "{606|operations.1}"},
      {R"({"value":"BaseOSUpgrade"})", DecodeAndCheck<CurrentClusterOperations>, "ok"},
      {R"({})", DecodeAndCheck<ClusterInfo>, "ok"},
  };
  // The text itself labels a mismatch, since the table has no separate description.
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;
  // The operation list and the operation type list have different lengths, 13 and 8, so one cannot
  // stand in for the other.
  EXPECT_EQ(lists::clusterStateParamsOperationsItemsEnum.values.size(), 13u);
  EXPECT_EQ(lists::clusterOperationStatusTypeTypePropEnum.values.size(), 8u);
}

TEST_F(Models, BaseosPatchRecords) {
  // The log accepts the spelling "UnKnown" and refuses "Unknown". The patch list is a list type,
  // so its element's error comes back with a single pair of braces, and nulls in it are passed
  // over.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({"status":"Succeeded"})", DecodeAndCheck<BaseosPatchListItem>, "ok"},
      {R"({"name":"p"})", DecodeAndCheck<BaseosPatchListItem>, "ok"},
      {R"({"status":"UnKnown"})", DecodeAndCheck<BaseosPatchLog>, "ok"},
      {R"({"status":"succeeded"})", DecodeAndCheck<BaseosPatchListItem>, "{606|status}"},
      {R"({"status":"Unknown"})", DecodeAndCheck<BaseosPatchLog>, "{606|status}"},
      {R"([{"status":"Failed"},{"status":"bad"},{"status":"worse"}])", DecodeAndCheck<BaseosPatchList>,
       "{606|status}"},
      {R"([null,{"status":"InProgress"},null])", DecodeAndCheck<BaseosPatchList>, "ok"},
      {R"({"setOperation":false})", DecodeAndCheck<MarkBaseosUpgradeInfo>, "ok"},
      {R"({"message":"m"})", DecodeAndCheck<MarkBaseosUpgradeInfo>, "{602|setOperation}"},
      {R"({"patchUrl":""})", DecodeAndCheck<DownloadBaseosPatchRequest>, "ok"},
      {R"({})", DecodeAndCheck<ApplyBaseosPatchRequest>, "{602|patchName}"},
      {R"({"forceRemove":true})", DecodeAndCheck<RemoveBaseosPatchRequest>, "{602|patchName}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;
  MarkBaseosUpgradeInfo mark;
  EXPECT_EQ(Enc(mark), R"({"setOperation":null})");
  // Once set to false the required member is written as false, which the reading side accepts as
  // present.
  mark.SetOperation = false;
  EXPECT_EQ(Enc(mark), R"({"setOperation":false})");
  RemoveBaseosPatchRequest remove;
  // Just the required name is set, and the unset force flag is left out of the text.
  remove.PatchName = "p";
  EXPECT_EQ(Enc(remove), R"({"patchName":"p"})");
  EXPECT_EQ(Enc(BaseosPatchLog{}), "{}");
}

TEST_F(Models, AirgapSchemaAndStringEnumerations) {
  // The status is compared exactly, and an empty text counts as present. Exception profiles have
  // no rule for their elements, so an empty profile name passes.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({"airgapStatus":"Enable"})", DecodeAndCheck<AirgapConfig>, "ok"},
      {R"({"airgapStatus":"enable"})", DecodeAndCheck<AirgapConfig>, "{606|airgapStatus}"},
      {R"({"airgapStatus":""})", DecodeAndCheck<AirgapConfig>, "{606|airgapStatus}"},
      {R"({"exceptionProfiles":[""]})", DecodeAndCheck<AirgapConfig>, "ok"},
      {R"({})", DecodeAndCheck<Schema>, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;
  // A string enumeration type fails with one nameless error, not a list.
  EXPECT_EQ(Describe(record::Validate(Health("NonCritical"))), "ok");
  // Letter case, an added hyphen and an empty text each make the value a different one.
  for (const char* bad : {"noncritical", "Non-Critical", ""}) {
    EXPECT_EQ(Describe(record::Validate(Health(bad))), "606|") << bad;
  }
  EXPECT_EQ(Describe(record::Validate(SettingType("mastheadDetails"))), "ok");
  EXPECT_EQ(Describe(record::Validate(SettingType("MastheadDetails"))), "606|");
  EXPECT_EQ(Describe(record::Validate(RuleName("DaysToWaitBeforeRevertingWhitelistedClusters"))), "ok");
  AirgapConfig a;
  a.AirgapStatus = "Enable";
  // The empty profile list is left out of the text instead of being written as [].
  a.ExceptionProfiles = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(a), R"({"airgapStatus":"Enable"})");
  EXPECT_EQ(Enc(Schema{}), "{}");
}

TEST_F(Models, RemoteStorageRecords) {
  // The product belongs to the embedded common part, so its errors carry an extra pair of braces.
  // An empty token passes but a missing one does not. In the list the third entry lacks its
  // product and ends the walk before the fourth.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({"id":3})", DecodeAndCheck<RemoteStorageInfo>, "{{602|product}}"},
      {R"({"product":"flashblade"})", DecodeAndCheck<RemoteStorageInfo>, "{{606|product}}"},
      {R"({"product":"FlashBlade"})", DecodeAndCheck<RemoteStorageInfo>, "ok"},
      {R"({"product":"Isilon","flashbladeParams":{"registrationParams":{"ip":"10.0.0.1"}}})",
       DecodeAndCheck<RemoteStorageInfo>, "{{606|product}; {{602|apiToken}}}"},
      {R"({"apiToken":""})", DecodeAndCheck<FlashBladeRegistrationInfo>, "ok"},
      {R"({"ip":"anything"})", DecodeAndCheck<FlashBladeRegistrationInfo>, "{602|apiToken}"},
      {R"({})", DecodeAndCheck<RegisteredRemoteStorageList>, "ok"},
      {R"({"remoteStorages":[null,{"product":"FlashBlade"},{},{"product":"x"}]})",
       DecodeAndCheck<RegisteredRemoteStorageList>, "{{{602|product}}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;

  RemoteStorageInfo r;
  r.CommonRemoteStorageInfo.Product = "FlashBlade";
  EXPECT_EQ(Enc(r), R"({"product":"FlashBlade"})");
  r.CommonRemoteStorageInfo.ID = 4;
  r.FlashbladeParams.emplace();
  // Calling rfind with position 0 tests just the start of the text and returns 0 on a match. The
  // contents of the empty nested record are left open here.
  EXPECT_EQ(Enc(r).rfind(R"({"id":4,"product":"FlashBlade","flashbladeParams":{)", 0), 0u) << Enc(r);
  EXPECT_EQ(Enc(RegisteredRemoteStorageList{}), R"({"remoteStorages":null})");
}

// Hardware records as the chassis and rack commands write them, the client
// subnet entry, and the alert, audit, tenant and source vocabularies.
TEST_F(Models, HardwareSubnetAndPlatformVocabularies) {
  // The node list is unset and still appears as null between the single values.
  Chassis update;
  update.ID = 3;
  update.Name = "c";
  update.RackID = 9;
  EXPECT_EQ(Enc(update), R"({"id":3,"name":"c","nodeIds":null,"rackId":9})");
  Racks create;
  Rack named;
  named.Name = "r1";
  // The member has a trailing underscore in C++, but its JSON key is plain "racks".
  create.Racks_ = {record::MakePtr(std::move(named))};
  EXPECT_EQ(Enc(create), R"({"racks":[{"name":"r1","chassisIds":null}]})");
  Rack r;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"chassisIds":[]})", &r, &err)) << err;
  EXPECT_EQ(Enc(r), R"({"chassisIds":[]})");
  // The largest signed 64-bit value is read and written without loss. The null also replaces the
  // empty list that the previous read had stored.
  ASSERT_TRUE(record::FromJson(R"({"chassisIds":null,"id":9223372036854775807})", &r, &err)) << err;
  EXPECT_EQ(Enc(r), R"({"id":9223372036854775807,"chassisIds":null})");
  // One more than the largest value does not fit, so the read fails and the former id stays.
  EXPECT_FALSE(record::FromJson(R"({"id":9223372036854775808})", &r, &err));
  EXPECT_EQ(*r.ID, INT64_MAX);
  // An absent list, an empty list and a list with a null and an empty chassis are all valid, so
  // the record has no count or element rule that these inputs would break.
  for (const char* json : {R"({"chassis":null})", R"({"chassis":[]})", R"({"chassis":[null,{}]})"}) {
    ChassisList l;
    ASSERT_TRUE(record::FromJson(json, &l, &err)) << json;
    EXPECT_EQ(Describe(record::Validate(l)), "ok") << json;
  }

  // Takes the three access texts in the order NFS access, NFS squash, SMB access. Null leaves one
  // unset, and an empty text is stored and then refused.
  auto subnet = [](const char* nfs, const char* squash, const char* smb) {
    Subnet s;
    if (nfs) s.NfsAccess = nfs;
    if (squash) s.NfsSquash = squash;
    if (smb) s.SmbAccess = smb;
    return s;
  };
  const ValidationCase cases[] = {
      {"empty entry", [&] { return record::Validate(Subnet{}); }, "ok"},
      {"read-only, root squash", [&] { return record::Validate(subnet("kReadOnly", "kRootSquash", nullptr)); }, "ok"},
      {"other case", [&] { return record::Validate(subnet("kreadonly", nullptr, nullptr)); }, "{606|nfsAccess}"},
      {"without k", [&] { return record::Validate(subnet(nullptr, "RootSquash", nullptr)); }, "{606|nfsSquash}"},
      {"empty text is checked", [&] { return record::Validate(subnet(nullptr, nullptr, "")); }, "{606|smbAccess}"},
      {"address and mask unchecked", [] {
         Subnet s;
         // Neither the address nor the mask length is checked, so such values reach whoever uses
         // the record.
         s.IP = "not an address";
         s.NetmaskBits = 99;
         return record::Validate(s);
       }, "ok"},
  };
  ExpectValidations(cases);
  EXPECT_EQ(Enc(Subnet{}), "{}");

  auto has = [](const record::ValueList& l, const std::string& v) {
    return std::find(l.values.begin(), l.values.end(), v) != l.values.end();
  };
  // These rows fix spellings that look irregular, such as ZUdedRegion beside ZUdeDOnboarding. The
  // variants under without would be accepted if the lists were tidied or compared without regard
  // to case.
  struct Case {
    const record::ValueList* list;
    std::vector<std::string> with, without;
  } vocab[] = {
      {&lists::alertTypeSeverityPropEnum, {"kCritical"}, {"Critical", "kNote"}},
      {&lists::alertTypeAlertStatePropEnum, {"kNote"}, {}},
      {&lists::auditActionsTypeActionsPropEnum, {"Fetch", "Add"}, {}},
      {&lists::zelvaasAuditActionsTypeActionsPropEnum, {"Fetch", "Add"}, {}},
      {&lists::draasAuditActionsTypeActionsPropEnum, {"Fetch"}, {"Add"}},
      {&lists::publishLanthorAuditLogRequestTypeEntityTypePropEnum, {"Region", "ZUdedRegion", "ZUdeDOnboarding"},
       {"ZUDedRegion"}},
      {&lists::auditEntityTypesTypeEntityTypesPropEnum, {"NetworkInerfaceGroup"}, {"Region"}},
      {&lists::zqkAuditEntityTypesTypeEntityTypesPropEnum, {"ZUdedRegion", "ZUdeDOnboarding"},
       {"ZUdeDRegion", "ZUdedOnboarding"}},
      {&lists::lanthorAuditLogTypeSourceTypePropEnum, {"cluster"}, {"Cluster"}},
      {&lists::zqkSourceTypeTypePropEnum, {"kFileSystem", "kFilesystem"}, {"kFILESYSTEM"}},
      {&lists::zqkSourceTypeEnvironmentPropEnum, {"kNimble", "kSfdc"}, {"kPhysicalFiles", "kView"}},
  };
  for (const auto& c : vocab) {
    for (const auto& v : c.with) EXPECT_TRUE(has(*c.list, v)) << c.list->name << " " << v;
    for (const auto& v : c.without) EXPECT_FALSE(has(*c.list, v)) << c.list->name << " " << v;
  }
  // The audit actions are held under two names that must agree, so a new action has to be added to
  // both lists.
  EXPECT_EQ(lists::auditActionsTypeActionsPropEnum.values, lists::publishLanthorAuditLogRequestTypeActionPropEnum.values);
  EXPECT_EQ(lists::auditActionsTypeActionsPropEnum.values.size(), 58u);
  EXPECT_EQ(lists::auditEntityTypesTypeEntityTypesPropEnum.values.size(), 78u);
  EXPECT_EQ(lists::publishLanthorAuditLogRequestTypeEntityTypePropEnum.values.size(), 90u);
  EXPECT_EQ(lists::zqkSourceTypeTypePropEnum.values.size(), 132u);
}

// Tiering, storage-class and external-target vocabularies: look-alike
// lists keep their differences.
TEST_F(Models, TieringAndTargetVocabularies) {
  auto has = [](const record::ValueList& l, const std::string& v) {
    return std::find(l.values.begin(), l.values.end(), v) != l.values.end();
  };
  // Neighbouring lists differ on purpose: the capacity tiers include INVALID and the count tiers
  // do not, and the archival storage types hold both Nas and NAS while the tiering ones hold
  // neither.
  struct Case {
    const record::ValueList* list;
    size_t size;
    std::vector<std::string> with, without;
  } cases[] = {
      {&lists::capacityByTierTypeStorageTierPropEnum, 5, {"SATASSD", "INVALID"}, {"SATA-SSD"}},
      {&lists::countByTierTypeStorageTierPropEnum, 4, {"SATAHDD"}, {"SATA-HDD", "INVALID"}},
      {&lists::tieringInfoTypeStatusPropEnum, 11, {"OnHold"}, {"Paused"}},
      {&lists::commonArchivalExternalTargetParamsTypeStorageTypePropEnum, 8, {"Nas", "NAS", "QStarTape"}, {"nas"}},
      {&lists::commonTieringExternalTargetParamsTypeStorageTypePropEnum, 5, {"S3Compatible"}, {"Nas", "NAS", "nas"}},
      {&lists::commonArchivalAzureExternalTargetParamsTypeStorageClassPropEnum, 3, {"AzureCoolBlob", "AzureHotBlob"},
       {}},
      {&lists::commonTieringAzureExternalTargetParamsTypeStorageClassPropEnum, 1, {"AzureHotBlob"}, {"AzureCoolBlob"}},
      {&lists::archivalNasExternalTargetParamsTypeNfsVersionNumberPropEnum, 5, {"NFSv4", "NFSv4_0"}, {"NFSv4.1"}},
      {&lists::archivalNasExternalTargetParamsTypeNfsSecurityTypePropEnum, 6, {"KRB5I"}, {"krb5"}},
      {&lists::commonExternalTargetParamsTypeOwnershipContextPropEnum, 2, {"Local", "DraVik"}, {"local"}},
      {&lists::upTieringFileSelectionTypeTypeTypePropEnum, 2, {"LastAccessed"}, {"OlderThan"}},
      {&lists::downTieringFileSelectionTypeTypeTypePropEnum, 3, {"LastAccessed", "OlderThan"}, {}},
      {&lists::cloudRetrieveTaskTypeStatusPropEnum, 11, {"SucceededWithWarning", "OnHold"}, {"Paused", "succeeded"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.list->values.size(), c.size) << c.list->name;
    for (const auto& v : c.with) EXPECT_TRUE(has(*c.list, v)) << c.list->name << " " << v;
    for (const auto& v : c.without) EXPECT_FALSE(has(*c.list, v)) << c.list->name << " " << v;
  }
  EXPECT_EQ(lists::commonArchivalAwsExternalTargetParamsTypeStorageClassPropEnum.values[6], "AmazonGlacier");

  CloudDownWaterFallParams w;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"thresholdPercentage":80})", &w, &err)) << err;
  EXPECT_FALSE(w.ThresholdSecs);
  EXPECT_EQ(Enc(w), R"({"thresholdPercentage":80})");
  // UnmarshalBinary starts afresh, so the percentage read before is gone and just the new key is
  // written. The zero counts as a value and is kept.
  ASSERT_TRUE(record::UnmarshalBinary(R"({"thresholdSecs":0})", &w, &err)) << err;
  EXPECT_EQ(Enc(w), R"({"thresholdSecs":0})");
  // 4294967296 is 2^32 and does not fit, so the read fails and the earlier 0 stays.
  EXPECT_FALSE(record::FromJson(R"({"thresholdSecs":4294967296})", &w, &err));
  EXPECT_EQ(*w.ThresholdSecs, 0);
  // A percentage of 150 and a negative time pass, since the record has no range rules.
  w.ThresholdPercentage = 150;
  w.ThresholdSecs = -1;
  EXPECT_EQ(Describe(record::Validate(w)), "ok");
  EXPECT_EQ(Enc(CloudDownWaterFallParams{}), "{}");
}

// Encodes one record with and without masking. The comparison with the clear text matters: without
// it an encoder that dropped the token altogether would pass too.
TEST_F(Models, ApiTokenMaskedInLogsOnly) {
  RemoteStorageInfo r;
  r.CommonRemoteStorageInfo.Product = "FlashBlade";
  r.FlashbladeParams.emplace().RegistrationParams.emplace().APIToken = "tok";
  std::string masked, clear, err;
  ASSERT_TRUE(record::ToJson(r, &masked, &err, record::EncodeOptions{.mask_secrets = true})) << err;
  ASSERT_TRUE(record::ToJson(r, &clear, &err)) << err;
  EXPECT_EQ(masked.find("tok"), std::string::npos) << masked;
  EXPECT_NE(clear.find(R"("apiToken":"tok")"), std::string::npos) << clear;
}

// Usage figures, histogram buckets, tags, task logs, fixed issues and the
// FlashBlade state: what each writes when empty and what each accepts.
TEST_F(Models, SmallSharedRecords) {
  // Several rows separate absent from empty: assigned addresses may be missing, but an empty list
  // fails with 612. A null among the available addresses is accepted, and empty texts satisfy the
  // required key and value of a tag.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({})", DecodeAndCheck<CustomTagParams>, "{602|key; 602|value}"},
      {R"({"value":"v"})", DecodeAndCheck<CustomTagParams>, "{602|key}"},
      {R"({"key":"","value":""})", DecodeAndCheck<CustomTagParams>, "ok"},
      {R"({"assignedDataVips":[]})", DecodeAndCheck<FlashbladeParams>, "{612|assignedDataVips}"},
      {R"({"assignedDataVips":["10.0.0.1"],"availableDataVips":[null]})", DecodeAndCheck<FlashbladeParams>, "ok"},
      {R"({})", DecodeAndCheck<FlashbladeParams>, "ok"},
      {R"({"registrationParams":{"ip":"10.0.0.1"}})", DecodeAndCheck<FlashbladeParams>, "{{602|apiToken}}"},
      {R"({"registrationParams":{"apiToken":"t"},"assignedDataVips":[]})", DecodeAndCheck<FlashbladeParams>,
       "{612|assignedDataVips}"},
      {R"({"numFiles":-1,"count":3})", DecodeAndCheck<DataUsageStats>, "ok"},
      {R"({"count":-3})", DecodeAndCheck<FileCount>, "ok"},
      {R"({"editTaskId":null})", DecodeAndCheck<TaskLogs>, "ok"},
      {R"({"id":null,"releaseNote":null})", DecodeAndCheck<FixedIssue>, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;

  EXPECT_EQ(Enc(DataUsageStats{}), "{}");
  DataUsageStats stats;
  // A count of zero is written, so an unset figure and a true zero can be told apart.
  stats.NumFiles = 0;
  EXPECT_EQ(Enc(stats), R"({"numFiles":0})");
  stats.UniquePhysicalDataBytes = 5;
  stats.CloudDataWrittenBytes = 1;
  // The figures are assigned in one order and written in another, which is fixed by the record.
  EXPECT_EQ(Enc(stats), R"({"cloudDataWrittenBytes":1,"uniquePhysicalDataBytes":5,"numFiles":0})");
  EXPECT_EQ(Enc(FileCount{}), "{}");
  EXPECT_EQ(Enc(TaskLogs{}), R"({"editTaskId":null})");
  EXPECT_EQ(Enc(CustomTagParams{}), R"({"key":null,"value":null})");
  EXPECT_EQ(Enc(FlashbladeParams{}), R"({"assignedDataVips":null,"availableDataVips":null})");

  // The id and the note are plain members without an unset state. Reading 0 and "" stores them,
  // but writing leaves them out, so for this record a zero cannot be told from an absent value.
  FixedIssue issue;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"id":0,"releaseNote":""})", &issue, &err)) << err;
  EXPECT_EQ(Enc(issue), "{}");
  EXPECT_EQ(issue.ID, 0);
  EXPECT_EQ(issue.ReleaseNote, "");
  ASSERT_TRUE(record::FromJson(R"({"id":7,"releaseNote":"fixed"})", &issue, &err)) << err;
  EXPECT_EQ(Enc(issue), R"({"id":7,"releaseNote":"fixed"})");
}

// The cluster's and the support user's MFA settings: the first bad method
// name ends the list check, and the TOTP key and the setting share one object.
TEST_F(Models, MfaRecords) {
  // Method names are compared exactly and the first bad one is reported with its index. Repeated
  // names and an empty list are both allowed.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({"authenticationTypes":["totp","sms"]})", DecodeAndCheck<MfaConfigInfo>, "{606|authenticationTypes.1}"},
      {R"({"authenticationTypes":["sms","Email"]})", DecodeAndCheck<MfaConfigInfo>, "{606|authenticationTypes.0}"},
      {R"({"authenticationTypes":["email","email"]})", DecodeAndCheck<MfaConfigInfo>, "ok"},
      {R"({"authenticationTypes":[]})", DecodeAndCheck<MfaConfigInfo>, "ok"},
      {R"({"mfaType":"TOTP"})", DecodeAndCheck<SupportMfaConfigInfo>, "{606|mfaType}"},
      {R"({"mfaType":""})", DecodeAndCheck<SupportMfaConfigInfo>, "{606|mfaType}"},
      {R"({"mfaType":"totp"})", DecodeAndCheck<SupportMfaConfigInfo>, "ok"},
      {R"({"email":"a@b"})", DecodeAndCheck<SupportMfaConfigInfo>, "ok"},
      {R"({"mfaType":"sms","totpUri":"u"})", DecodeAndCheck<UpdateMFAResult>, "{{606|mfaType}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;

  MfaConfigInfo cfg;
  EXPECT_EQ(Enc(cfg), R"({"authenticationTypes":null})");
  cfg.AuthenticationTypes = record::Slice<std::string>::Empty();
  EXPECT_EQ(Enc(cfg), R"({"authenticationTypes":[]})");

  UpdateMFAResult r;
  EXPECT_EQ(Enc(r), "{}");
  r.SupportMfaConfigInfo.Enabled = true;
  EXPECT_EQ(Enc(r), R"({"enabled":true})");
  r.SupportTotpKeyInfo.AccountName = "support";
  // The two parts share one object, with the keys of the TOTP part ahead of those of the setting,
  // although the setting was filled first.
  EXPECT_EQ(Enc(r), R"({"accountName":"support","enabled":true})");

  UpdateMFAResult back;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"totpUri":"otpauth://x","mfaType":"totp"})", &back, &err)) << err;
  EXPECT_EQ(back.SupportTotpKeyInfo.TotpURI, "otpauth://x");
  // The member called Environment holds what the JSON carries under mfaType.
  EXPECT_EQ(back.SupportMfaConfigInfo.Environment, "totp");
  // A wrong type in the second part fails after the first part is stored.
  UpdateMFAResult half;
  // The first part is complete and stored before the second fails on a text where a flag is
  // expected. As with other merged records, the refused read has changed the record.
  EXPECT_FALSE(record::FromJson(R"({"totpUri":"u2","enabled":"yes"})", &half, &err));
  EXPECT_EQ(half.SupportTotpKeyInfo.TotpURI, "u2");
  EXPECT_FALSE(half.SupportMfaConfigInfo.Enabled.has_value());
  EXPECT_EQ(lists::mfaAuthenticationTypesTypeEnumPropEnum.values,
            (std::vector<std::string>{"email", "totp", "salesforce"}));
}

// Cloud-spin targets and their results: the AWS region is required, Azure
// placement ids are integers with no rules, and a result merges its target.
TEST_F(Models, CloudSpinResults) {
  // The target is merged into the result, but in errors it is still a level of its own: a missing
  // region passes through the AWS parameters, the target and the result. The region's error comes
  // ahead of those from the tags.
  struct Case {
    const char* json;
    std::string (*check)(const char*);
    const char* want;
  } cases[] = {
      {R"({})", DecodeAndCheck<AwsVuzuvAzizParams>, "{602|region}"},
      {R"({"region":null})", DecodeAndCheck<AwsVuzuvAzizParams>, "{602|region}"},
      {R"({"region":0,"customTagList":[]})", DecodeAndCheck<AwsVuzuvAzizParams>, "ok"},
      {R"({"customTagList":[{"value":"v"}]})", DecodeAndCheck<AwsVuzuvAzizParams>, "{602|region; {602|key}}"},
      {R"({"awsParams":{}})", DecodeAndCheck<VuzuvAzizTarget>, "{{602|region}}"},
      {R"({"azureParams":{"resourceGroupId":7,"tempVmSubnetId":-1}})", DecodeAndCheck<VuzuvAzizTarget>, "ok"},
      {R"({"awsParams":{},"status":"Done"})", DecodeAndCheck<VuzuvAzizTargetResult>, "{{{602|region}}; 606|status}"},
      {R"({"status":""})", DecodeAndCheck<VuzuvAzizTargetResult>, "{606|status}"},
      {R"({"status":"Paused"})", DecodeAndCheck<VuzuvAzizTargetResult>, "ok"},
      {R"({"vuzuvAzizTargetResults":[null,{"status":"x"}]})", DecodeAndCheck<VuzuvAzizRun>, "{{606|status}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.check(c.json), c.want) << c.json;

  EXPECT_EQ(Enc(AwsVuzuvAzizParams{}), R"({"region":null,"customTagList":null})");
  EXPECT_EQ(Enc(VuzuvAzizRun{}), R"({"vuzuvAzizTargetResults":null})");
  VuzuvAzizTargetResult r;
  r.Status = "Running";
  r.VuzuvAzizTarget.Name = "spin";
  // The name belongs to the target part and is written ahead of the result's status, in one flat
  // object.
  EXPECT_EQ(Enc(r), R"({"name":"spin","status":"Running"})");

  // The keys are listed in the order in which the record writes them, because the text is compared
  // with the encoder's output below. Each id has its own number, so two swapped members would
  // show.
  const std::string azure =
      R"({"azureParams":{"networkResourceGroupId":1,"resourceGroupId":2,"storageAccountId":3,"storageContainerId":4,)"
      R"("storageResourceGroupId":5,"availabilitySetId":6,"tempVmResourceGroupId":7,"tempVmStorageAccountId":8,)"
      R"("tempVmStorageContainerId":9,"tempVmSubnetId":10,"tempVmVirtualNetworkId":11},"startTimeUsecs":12})";
  VuzuvAzizTargetResult back;
  std::string err;
  ASSERT_TRUE(record::FromJson(azure, &back, &err)) << err;
  EXPECT_EQ(*back.VuzuvAzizTarget.AzureParams->TempVMVirtualNetworkID, 11);
  EXPECT_EQ(Enc(back), azure);
  // The ids are numbers, so a resource group given by name is refused while reading.
  EXPECT_FALSE(record::FromJson(R"({"azureParams":{"resourceGroupId":"rg"}})", &back, &err));
  EXPECT_EQ(lists::onPremDeployTargetResultTypeEnvironmentPropEnum.values, (std::vector<std::string>{"kVMware"}));
  EXPECT_EQ(lists::onpremDeployTargetEnvironmentTypeTypeEnumPropEnum.values, (std::vector<std::string>{"kVMware"}));
  EXPECT_EQ(lists::onPremDeployTargetResultTypeStatusPropEnum.values.size(), 12u);
}

// One replication of a failover: only its status has a rule; the target
// value lists keep their own spellings.
TEST_F(Models, FailoverReplicationAndTargetLists) {
  // The status is optional in the table as well, so an absent status and an empty one are separate
  // rows with different results.
  struct Case {
    std::optional<std::string> status;
    const char* want;
  } cases[] = {
      {std::nullopt, "ok"}, {"Running", "ok"}, {"Failed", "ok"},
      {"running", "{606|status}"}, {"Canceled", "{606|status}"}, {"", "{606|status}"},
  };
  for (const auto& c : cases) {
    FailoverReplication r;
    r.Status = c.status;
    // The label prints "(absent)" for the missing status, so a mismatch there is not mistaken for
    // the row with the empty text.
    EXPECT_EQ(Describe(record::Validate(r)), c.want) << c.status.value_or("(absent)");
  }
  FailoverReplication r;
  r.TargetClusterID = 12;
  r.PercentageCompleted = 50;
  EXPECT_EQ(Enc(r), R"({"percentageCompleted":50,"targetClusterId":12})");
  EXPECT_EQ(Enc(FailoverReplication{}), "{}");

  using V = std::vector<std::string>;
  auto has = [](const record::ValueList& l, const std::string& v) {
    return std::find(l.values.begin(), l.values.end(), v) != l.values.end();
  };
  // The vectors stand in parentheses because the macro would otherwise split them at their commas.
  // Whole lists are compared, so the order of the target types counts.
  EXPECT_EQ(lists::replicationConfigTypeTargetTypePropEnum.values, (V{"RemoteCluster", "AWS", "Azure"}));
  EXPECT_EQ(lists::runCloudReplicationConfigTypeTargetTypePropEnum.values, (V{"AWS", "Azure"}));
  EXPECT_EQ(lists::archivalTargetsTypeArchivalTargetsPropEnum.values, (V{"Tape", "Cloud", "Nas"}));
  EXPECT_EQ(lists::commonTargetConfigurationTypeBackupRunTypePropEnum.values,
            (V{"Regular", "Full", "Log", "System"}));
  EXPECT_EQ(lists::targetScheduleTypeUnitPropEnum.values, (V{"Runs", "Hours", "Days", "Weeks", "Months", "Years"}));
  // Bound to a shorter name for the checks below. The list holds kAwsS3 and not kAWSS3, and its
  // first and last entries are pinned with its length of 44.
  const record::ValueList& envs = lists::replicationBackupActivationTypeTargetFailoverEnvironmentPropEnum;
  EXPECT_EQ(envs.values.size(), 44u);
  EXPECT_TRUE(has(envs, "kAwsS3"));
  EXPECT_FALSE(has(envs, "kAWSS3"));
  EXPECT_EQ(envs.values.front(), "kVMware");
  EXPECT_EQ(envs.values.back(), "kSfdc");
}

}  // namespace
}  // namespace quelby::restApi::v2::models
