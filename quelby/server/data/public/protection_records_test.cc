// The protection-job, run, source and deployment-parameter records where their
// JSON is not the plain rule: shadowed and capitalised keys, always-written
// and left-out-at-zero members, numbers past the signed range, the number-
// written schema enumeration, query parameters and masked secrets.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "quelby/server/data/public/cloud_sources.rec.h"
#include "quelby/server/data/public/job_parameters.rec.h"
#include "quelby/server/data/public/physical_hosts.rec.h"
#include "quelby/server/data/public/protection_jobs.rec.h"
#include "quelby/server/data/public/protection_runs.rec.h"
#include "quelby/server/data/public/protection_sources.rec.h"
#include "quelby/server/data/public/schedules.rec.h"
#include "quelby/server/data/public/source_registration.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

// EXPECT_TRUE records a failed read without ending the test, so the caller still gets v and its
// later checks run too. Inputs that must be refused call record::FromJson directly instead.
template <class T>
T Read(const std::string& json) {
  T v;
  std::string err;
  EXPECT_TRUE(record::FromJson(json, &v, &err)) << json << ": " << err;
  return v;
}

// A write failure comes back as text beginning with "error: ", so the comparison with the wanted
// JSON fails and shows the reason. Callers compare whole strings, which makes member order and
// spacing part of what they expect.
template <class T>
std::string Write(const T& v) {
  std::string out, err;
  if (!record::ToJson(v, &out, &err)) return "error: " + err;
  return out;
}

// A key that an embedded record shares with its holder fills only the
// holder's own field, and the embedded one never reaches the JSON.
TEST(ProtectionRecords, ShadowedKeysBelongToTheHolder) {
  auto job = Read<ProtectionJob>(R"({"isPaused":true,"name":"nightly"})");
  EXPECT_EQ(job.IsPaused, true);
  EXPECT_FALSE(job.ProtectionJobRequestBody.IsPaused.has_value());
  EXPECT_EQ(job.ProtectionJobRequestBody.Name, "nightly");
  // Now only the embedded copy holds a value. The writer does not fall back to it when the
  // holder's field is unset, so isPaused is missing from the output.
  job.IsPaused.reset();
  job.ProtectionJobRequestBody.IsPaused = true;
  EXPECT_EQ(Write(job), R"({"name":"nightly"})");

  auto gcp = Read<GcpProtectionSource>(R"({"projectId":"own","clientEmailAddress":"a@b"})");
  EXPECT_EQ(gcp.ProjectId, "own");
  EXPECT_FALSE(gcp.GcpCredentials.ProjectId.has_value());
  EXPECT_EQ(gcp.GcpCredentials.ClientEmailAddress, "a@b");
  // The same holds for projectId: a value set only in the embedded credentials is lost on writing.
  // Code that wants the key in the JSON has to set the holder's ProjectId.
  gcp.ProjectId.reset();
  gcp.GcpCredentials.ProjectId = "credentials";
  EXPECT_EQ(Write(gcp), R"({"clientEmailAddress":"a@b"})");
}

TEST(ProtectionRecords, EmbeddedKeysStandAtTheHoldersLevel) {
  // TotalBytesTiered keeps its capital in the JSON. It comes first in the input but after
  // startTimeUsecs in the output, because writing follows the order of the record's fields, not
  // that of the keys read.
  auto stats = Read<ProtectionJobRunStats>(R"({"TotalBytesTiered":5,"startTimeUsecs":1,"numFailedTasks":2})");
  EXPECT_EQ(stats.BackupSourceStats.TotalBytesTiered, 5);
  EXPECT_EQ(stats.BackupSourceStats.StartTimeUsecs, 1);
  EXPECT_EQ(stats.NumFailedTasks, 2);
  EXPECT_EQ(Write(stats), R"({"startTimeUsecs":1,"TotalBytesTiered":5,"numFailedTasks":2})");

  // CommonStorageArraySnapshotConfig is embedded in the holder and again in the policy, so its
  // keys can appear at both levels without clashing. The false set inside the policy is written,
  // since only an unset member of this kind is left out.
  StorageArraySnapshotConfigParams config;
  config.CommonStorageArraySnapshotConfig.IsMaxSpaceConfigEnabled = true;
  config.StorageArraySnapshotThrottlingPolicies = {StorageArraySnapshotThrottlingPolicy{}};
  config.StorageArraySnapshotThrottlingPolicies[0].CommonStorageArraySnapshotConfig.IsMaxSnapshotsConfigEnabled =
      false;
  EXPECT_EQ(Write(config), R"({"isMaxSpaceConfigEnabled":true,)"
                           R"("storageArraySnapshotThrottlingPolicies":[{"isMaxSnapshotsConfigEnabled":false}]})");

  // One flat object fills the holder and two embedded records: type goes to the holder, name to
  // CommonCloudInfo, accessKey and awsType to AwsCredentials.
  auto aws = Read<AwsProtectionSource>(R"({"type":"kIAMUser","name":"acct","accessKey":"AKIA1","awsType":"kIAMUser"})");
  EXPECT_EQ(aws.CommonCloudInfo.Name, "acct");
  EXPECT_EQ(aws.AwsCredentials.AccessKey, "AKIA1");
  EXPECT_EQ(aws.Type, aws.AwsCredentials.AwsType);
}

// What an empty record (or one holding only zero values) writes.
TEST(ProtectionRecords, AlwaysWrittenAndLeftOutAtZero) {
  // For this member false is left out just like an unset value, so a reader of the JSON cannot
  // tell the two apart.
  RegisteredSourceInfo db_off, db_on;
  db_off.IsDbAuthenticated = false;
  db_on.IsDbAuthenticated = true;
  RegisteredAppInfo app_quiet, app_said;
  app_said.AuthenticationErrorMessage = "bad password";
  app_said.RefreshErrorMessage = "timed out";
  // Only the outer list decides whether the key is left out. VmTagIds has two groups, so its empty
  // second group stays and gives [[1,2],[]]; LabelIds has no groups at all, so its key disappears.
  ProtectionJobRequestBody tags;
  tags.VmTagIds = {{1, 2}, record::Slice<int64_t>::Empty()};
  tags.LabelIds = record::Slice<record::Slice<int64_t>>::Empty();
  // The two address lists are separate members with their own keys; neither replaces the other, so
  // both must show.
  RegisteredSourceInfo ips;
  ips.BlacklistedIpAddresses = {"10.0.0.1"};
  ips.DeniedIpAddresses = {"10.0.0.2"};
  // The rows write different record types, and std::function gives them one signature. Rows with
  // [&] refer to the locals above, which must live until the loop has run.
  struct Case {
    const char* what;
    std::function<std::string()> write;
    const char* want;
  };
  // The first three records write null for unset members instead of dropping the key, which is why
  // an empty one is not {}. FleetTag and the others expecting {} drop theirs.
  const Case cases[] = {
      {"volume tag", [] { return Write(EBSVolumeTag{}); }, R"({"key":null,"value":null})"},
      {"key-value pair", [] { return Write(KeyValuePair{}); }, R"({"key":null,"value":null})"},
      {"discovery", [] { return Write(ObjectsDiscoveryParams{}); }, R"({"discoverableObjectTypeList":null})"},
      {"fleet tag", [] { return Write(FleetTag{}); }, "{}"},
      {"extension filter", [] { return Write(FileExtensionFilter{}); }, "{}"},
      {"office 365", [] { return Write(Office365EnvJobParameters{}); }, "{}"},
      {"isDbAuthenticated false", [&] { return Write(db_off); }, "{}"},
      {"isDbAuthenticated true", [&] { return Write(db_on); }, R"({"isDbAuthenticated":true})"},
      {"app messages empty", [&] { return Write(app_quiet); }, "{}"},
      {"app messages", [&] { return Write(app_said); },
       R"({"authenticationErrorMessage":"bad password","refreshErrorMessage":"timed out"})"},
      {"tag groups", [&] { return Write(tags); }, R"({"vmTagIds":[[1,2],[]]})"},
      {"both ip lists", [&] { return Write(ips); },
       R"({"blacklistedIpAddresses":["10.0.0.1"],"deniedIpAddresses":["10.0.0.2"]})"},
      {"network pool", [] { return Write(NetworkPool{}); }, "{}"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.write(), c.want) << c.what;
}

TEST(ProtectionRecords, AbsentPartsStayUnset) {
  auto job = Read<ProtectionJob>(R"({"id":7,"name":"j"})");
  EXPECT_FALSE(job.LastRun);
  EXPECT_FALSE(job.SummaryStats);
  EXPECT_TRUE(job.MissingEntities.IsNil());
  // Reading "copyRun":[] gives an empty list, and writing then drops the key, so this input does
  // not come back unchanged. A missing key gives a nil list, which the last line checks.
  auto run = Read<ProtectionRunInstance>(R"({"jobId":7,"copyRun":[]})");
  EXPECT_TRUE(run.CopyRun.empty());
  EXPECT_EQ(Write(run), R"({"jobId":7})");
  EXPECT_TRUE(Read<ProtectionRunInstance>(R"({"jobId":7})").CopyRun.IsNil());
}

// Members are read as they come: nothing checks them against the
// environment or target kind the record names.
TEST(ProtectionRecords, MembersAreReadAsTheyCome) {
  // The string is laid out as the writer would lay it out, in field order and without spaces,
  // because the output is compared with it byte for byte. Both parts get filled, so a non-null
  // part says nothing about Environment.
  const std::string source =
      R"({"environment":"kPhysical","vmWareProtectionSource":{"type":"kVirtualMachine","name":"vm-1"},)"
      R"("physicalProtectionSource":{"name":"host-1"}})";
  auto s = Read<ProtectionSource>(source);
  EXPECT_EQ(s.Environment, ProtectionSourceEnvironment::kPhysical);
  // ASSERT stops the test here; with EXPECT the next lines would go through a null pointer and
  // crash instead of reporting a failure.
  ASSERT_TRUE(s.VmWareProtectionSource);
  EXPECT_EQ(s.VmWareProtectionSource->Type, VMwareProtectionSourceType::kVirtualMachine);
  EXPECT_EQ(s.VmWareProtectionSource->Name, "vm-1");
  ASSERT_TRUE(s.PhysicalProtectionSource);
  EXPECT_EQ(s.PhysicalProtectionSource->Name, "host-1");
  EXPECT_EQ(Write(s), source);

  const std::string target = R"({"type":"kRemote","archivalTarget":{"vaultId":3,"vaultName":"v"}})";
  EXPECT_EQ(Write(Read<SnapshotTargetSettings>(target)), target);

  const std::string params =
      R"({"sqlSpecialParameters":{"applicationEntityIds":[1]},"adSpecialParameters":{"applicationEntityIds":[2]},)"
      R"("exchangeSpecialParameters":{"applicationEntityIds":[3]}})";
  auto p = Read<SourceSpecialParameter>(params);
  // The three parts use the same key, applicationEntityIds, with 1, 2 and 3. Getting 3 here shows
  // that the parts do not overwrite one another.
  EXPECT_EQ(p.ExchangeSpecialParameters->ApplicationEntityIds, (record::Slice<int64_t>{3}));
  EXPECT_EQ(Write(p), params);
}

// Integers must fit their member exactly: a value outside the range, a fraction or a quoted number
// makes the read fail rather than being wrapped, rounded or converted.
TEST(ProtectionRecords, NumbersOfEveryWidth) {
  // The first number is 2^64 - 1, the second 2^63, one more than int64_t can hold. Passing through
  // a signed integer would spoil both, and a double would round the first up to 2^64.
  auto v = Read<PhysicalVolume>(R"({"logicalSizeBytes":18446744073709551615,"usedSizeBytes":9223372036854775808})");
  EXPECT_EQ(v.LogicalSizeBytes, std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(v.UsedSizeBytes, uint64_t{1} << 63);
  EXPECT_EQ(Write(v), R"({"logicalSizeBytes":18446744073709551615,"usedSizeBytes":9223372036854775808})");
  // One value below zero, one that is exactly 2^64 and so one too large, and a number given as
  // text. A refusal must also leave an error message.
  for (const char* json : {R"({"logicalSizeBytes":-1})", R"({"logicalSizeBytes":18446744073709551616})",
                           R"({"logicalSizeBytes":"1"})"}) {
    PhysicalVolume w;
    std::string err;
    EXPECT_FALSE(record::FromJson(json, &w, &err)) << json;
    EXPECT_FALSE(err.empty()) << json;
  }
  // 4294967295 is 2^32 - 1, the largest value this narrower member takes; 4294967296, one more, is
  // refused below.
  auto u = Read<DataUptierJobParameters>(R"({"numFileAccess":4294967295})");
  EXPECT_EQ(u.NumFileAccess, 4294967295u);
  PhysicalVolume w;
  EXPECT_FALSE(record::FromJson(R"({"usedSizeBytes":1.5})", &w));
  DataUptierJobParameters x;
  EXPECT_FALSE(record::FromJson(R"({"numFileAccess":4294967296})", &x));
}

// The RMAN backup kind is the schema enumeration itself: written as its
// number, read as a name or a number.
TEST(ProtectionRecords, RmanBackupTypeIsWrittenAsANumber) {
  // kSbt has the number 3 and is written as 3, while an enumeration such as
  // ProtectionSourceEnvironment is written by name.
  OracleDatabaseNodeChannel c;
  c.RmanBackupType = OracleRmanBackupType_Type::kSbt;
  EXPECT_EQ(Write(c), R"({"rmanBackupType":3})");
  for (const char* json : {R"({"rmanBackupType":"kSbt"})", R"({"rmanBackupType":3})"}) {
    auto r = Read<OracleDatabaseNodeChannel>(json);
    EXPECT_EQ(r.RmanBackupType, OracleRmanBackupType_Type::kSbt) << json;
  }
  // A name the enumeration does not have fails the read; it is not turned into some default value.
  OracleDatabaseNodeChannel bad;
  EXPECT_FALSE(record::FromJson(R"({"rmanBackupType":"kTape"})", &bad));
}

TEST(ProtectionRecords, JobListingQuery) {
  ProtectionJobQueryParams q;
  EXPECT_EQ(record::BuildQueryParams(q), "");
  // Empty but non-nil lists add nothing to the query, the same as lists never set, so an empty
  // filter cannot be expressed.
  q.Names = record::Slice<std::string>::Empty();
  q.Ids = record::Slice<int64_t>::Empty();
  EXPECT_EQ(record::BuildQueryParams(q), "");
  q.Names = {"nightly backup"};
  q.Ids = {1, 2};
  q.Environments = {"kVMware", "kPhysical"};
  // A false that was set is sent as isActive=false; only unset parameters are left out.
  q.IsActive = false;
  q.IncludeLastRunAndStats = true;
  // TenantIds lies two embedded records down, yet its key stands beside the others. The wanted
  // string shows the remaining rules: keys in alphabetical order, a key repeated for each list
  // element, a space written as + and a slash as %2F.
  q.MultiTenancyFilterParams.MultiTenancyBaseParams.TenantIds = {"org/a"};
  EXPECT_EQ(record::BuildQueryParams(q),
            "environments=kVMware&environments=kPhysical&ids=1&ids=2&includeLastRunAndStats=true&"
            "isActive=false&names=nightly+backup&tenantIds=org%2Fa");
}

TEST(ProtectionRecords, RequestBodies) {
  CancelProtectionJobRunParam cancel;
  cancel.JobId = 12;
  cancel.JobRunId = 3456;
  EXPECT_EQ(Write(cancel), R"({"jobId":12,"jobRunId":3456})");

  // The start minute is 0 and must still be written, so zero is not treated as absent in
  // TimeOfDay. Days are written as names in list order.
  TimeOfAWeek window;
  window.Days = {Day::kMonday, Day::kSunday};
  window.StartTime = record::MakePtr(TimeOfDay{9, 0});
  window.EndTime = record::MakePtr(TimeOfDay{17, 30});
  EXPECT_EQ(Write(window),
            R"({"days":["kMonday","kSunday"],"startTime":{"hour":9,"minute":0},"endTime":{"hour":17,"minute":30}})");

  // A plain write carries the password unchanged, as a request body needs; hiding it takes the
  // mask_secrets option used in SecretsAreMasked.
  HostInfo host;
  host.ServerName = "node-1";
  host.UserName = "admin";
  host.Password = "pw";
  host.Target = "/etc/ssl";
  EXPECT_EQ(Write(host), R"({"serverName":"node-1","userName":"admin","password":"pw","target":"/etc/ssl"})");
}

// Passwords, secret keys and private keys never show in a masked body or a
// text form; identifiers of keys do.
TEST(ProtectionRecords, SecretsAreMasked) {
  // The same marker goes into all the secret fields set below, so one search of an output finds a
  // leak from any of them.
  const char kSecret[] = "s3cr3t-value";
  AwsProtectionSource aws;
  aws.AwsCredentials.AccessKey = "AKIAVISIBLE";
  aws.AwsCredentials.SecretAccessKey = kSecret;
  aws.AwsCredentials.C2sServerInfo = record::MakePtr(C2SServerInfo{});
  aws.AwsCredentials.C2sServerInfo->ClientPrivateKey = kSecret;
  AzureProtectionSource azure;
  azure.AzureCredentials.SubscriptionId = "sub-visible";
  azure.AzureCredentials.ApplicationKey = kSecret;
  GcpProtectionSource gcp;
  gcp.GcpCredentials.VpcNetwork = "vpc-visible";
  gcp.GcpCredentials.ClientPrivateKey = kSecret;
  OracleCloudCredentials oracle;
  oracle.AccessKeyId = "ocid-visible";
  oracle.SecretAccessKey = kSecret;
  // This record holds the marker at three kinds of place: an embedded record, a record behind a
  // pointer and an element of a list. Masking has to reach all of them, as one miss leaves the
  // marker in the output.
  RegisteredSourceInfo reg;
  reg.Credentials.Username = "svc";
  reg.Credentials.Password = kSecret;
  reg.NasMountCredentials = record::MakePtr(NasMountCredentialParams{});
  reg.NasMountCredentials->Password = kSecret;
  reg.Office365ServiceAccountCredentialsList = {Credentials{std::string("o365"), std::string(kSecret)}};
  HostInfo host;
  host.ServerName = "node-visible";
  host.Password = kSecret;
  struct Case {
    const char* what;
    std::function<std::string()> masked_json, text;
    const char* visible;
  };
  auto json = [](const auto& v) { return record::ToJsonString(v, {.mask_secrets = true}); };
  auto text = [](const auto& v) { return record::FormatV(v, true); };
  const Case cases[] = {
      {"aws", [&] { return json(aws); }, [&] { return text(aws); }, "AKIAVISIBLE"},
      {"azure", [&] { return json(azure); }, [&] { return text(azure); }, "sub-visible"},
      {"gcp", [&] { return json(gcp); }, [&] { return text(gcp); }, "vpc-visible"},
      {"oracle", [&] { return json(oracle); }, [&] { return text(oracle); }, "ocid-visible"},
      {"registration", [&] { return json(reg); }, [&] { return text(reg); }, "svc"},
      {"certificate host", [&] { return json(host); }, [&] { return text(host); }, "node-visible"},
  };
  // The three checks need each other. The marker must be gone, but an empty output would pass
  // that, so a visible identifier must remain; and **** must appear, so that a secret is shown as
  // masked and not silently dropped.
  for (const Case& c : cases) {
    for (const std::string& out : {c.masked_json(), c.text()}) {
      EXPECT_EQ(out.find(kSecret), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find(c.visible), std::string::npos) << c.what << ": " << out;
      EXPECT_NE(out.find("****"), std::string::npos) << c.what << ": " << out;
    }
  }
}

}  // namespace
}  // namespace quelby::server::data::public_
