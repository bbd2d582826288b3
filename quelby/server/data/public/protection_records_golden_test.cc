// Golden JSON of the protection-job, run, source, registration, throttling and
// deployment-parameter records: every record of each family, filled, reads and
// writes back the exact bytes, also with its keys in another case and with
// keys it does not know.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "quelby/server/data/public/ad_domains.rec.h"
#include "quelby/server/data/public/cloud_sources.rec.h"
#include "quelby/server/data/public/job_parameters.rec.h"
#include "quelby/server/data/public/nas_details.rec.h"
#include "quelby/server/data/public/physical_hosts.rec.h"
#include "quelby/server/data/public/protection_jobs.rec.h"
#include "quelby/server/data/public/protection_runs.rec.h"
#include "quelby/server/data/public/protection_sources.rec.h"
#include "quelby/server/data/public/schedules.rec.h"
#include "quelby/server/data/public/source_registration.rec.h"
#include "quelby/server/data/public/source_throttling.rec.h"
#include "quelby/server/data/public/vmware_details.rec.h"
#include "util/record/json.h"

namespace quelby::server::data::public_ {
namespace {

// Reads the text into a T and writes it back; the JSON, or "error: ...".
template <class T>
std::string Trip(std::string_view json) {
  // A failed read returns before any writing, so a partly filled record is not written out. Both
  // kinds of failure come back as text, with a prefix telling which half failed, so a caller
  // comparing with the golden line sees the cause in the mismatch.
  T v;
  std::string err, out;
  if (!record::FromJson(json, &v, &err)) return "error: read: " + err;
  if (!record::ToJson(v, &out, &err)) return "error: write: " + err;
  return out;
}

using TripFn = std::string (*)(std::string_view);

// Maps a record's name to its Trip instance, so that a name read from a text file can select a C++
// type at run time. A record added here needs a golden line too, since the first test compares the
// number of lines with the size of this map.
const std::map<std::string, TripFn>& Trips() {
// #T turns the type name into the key, so the first word of a golden line must be spelled exactly
// like the C++ type.
#define R(T) {#T, &Trip<T>}
  // Built on the first call and kept until the process ends; the map is not deleted, so no
  // destructor runs at exit. A type listed twice would still give a single entry.
  static const auto* all = new std::map<std::string, TripFn>{
      // ad_domains
      R(AdDomainController), R(AdDomain), R(AdDomainIdentity),
      // cloud_sources
      R(AwsProtectionSource), R(AzureProtectionSource), R(GcpProtectionSource), R(EBSVolumeTag),
      R(FleetTag), R(CustomTagParams), R(OracleCloudCredentials), R(AwsCredentials),
      R(C2SServerInfo), R(AzureCredentials), R(GcpCredentials), R(CommonCloudInfo),
      R(EbsVolumeInfo), R(S3EntityInfo), R(GcpDiskInfo), R(FleetNetworkParams), R(AwsFleetParams),
      R(GcpFleetParams), R(GcpFleetNetworkParams), R(AwsParams), R(RdsParams), R(AzureParams),
      R(GcpParams),
      // job_parameters
      R(EnvironmentTypeJobParameters), R(AwsSnapshotManagerParameters), R(ExchangeEnvJobParameters),
      R(ExternallyTriggeredEnvJobParameters), R(HypervEnvJobParameters), R(NasEnvJobParameters),
      R(Office365EnvJobParameters), R(OneDriveEnvJobParameters), R(OutlookEnvJobParameters),
      R(OracleEnvJobParameters), R(PhysicalEnvJobParameters), R(SanEnvJobParameters),
      R(SqlEnvJobParameters), R(VmwareEnvJobParameters), R(DataMigrationJobParameters),
      R(DataUptierJobParameters), R(FilePathFilter), R(FileExtensionFilter), R(SnapshotLabel),
      R(SourceSpecialParameter), R(ApplicationSpecialParameters), R(ApplicationParameters),
      R(OracleSpecialParameters), R(OracleAppParams), R(OracleDatabaseNodeChannel),
      R(OracleDatabaseNode), R(PhysicalSpecialParameters), R(FilePathParameters),
      R(WindowsHostSnapshotParameters), R(VmwareSpecialParameters),
      R(ExternallyTriggeredSbtParameters),
      // nas_details
      R(FilterIpConfig), R(CifsShareInfo), R(VolumeSecurityInfo), R(VserverNetworkInterface),
      R(ZoneConfig), R(NetworkPoolConfig), R(NetworkPool), R(NetworkPoolRange),
      // physical_hosts
      R(PhysicalProtectionSource), R(PhysicalVolume), R(VssWriter), R(AgentInformation), R(CbtInfo),
      R(HostInfo),
      // protection_jobs
      R(ProtectionJob), R(ProtectionJobRequestBody), R(ProtectionJobQueryParams),
      R(CancelProtectionJobRunParam), R(ProtectionJobInfo), R(ViewProtection),
      R(ProtectionJobSummaryStats), R(IndexingPolicy), R(BackupScript), R(RemoteJobScript),
      R(RemoteHost), R(RemoteScriptPathAndParams), R(CloudParameters), R(RemoteViewConfig),
      // protection_runs
      R(ProtectionRunInstance), R(ProtectionShellInfo), R(BackupRun), R(ProtectionJobRunStats),
      R(BackupSourceStats), R(SourceBackupStatus), R(AppEntityBackupStatusInfo), R(SnapshotInfo),
      R(CopyRun), R(CopyRunStats), R(CopySnapshotTaskStatus), R(SnapshotTargetSettings),
      R(ArchivalExternalTarget), R(CloudDeployTargetDetails), R(LegalHoldings),
      R(KepSafeConstraints),
      // protection_sources
      R(ProtectionSource), R(UniversalId),
      // schedules
      R(SchedulingPolicy), R(ContinuousSchedule), R(DailySchedule), R(MonthlySchedule),
      R(RpoSchedule), R(DataMigrationPolicy), R(Time), R(TimeOfDay), R(TimeOfAWeek), R(DayTime),
      R(DayTimeWindow),
      // source_registration
      R(RegistrationIntent), R(RegisteredSourceInfo), R(RegisteredAppInfo),
      R(RegisteredProtectionSourceIsilonParams), R(HostSettingsCheckResult),
      R(NasMountCredentialParams), R(PhysicalParams), R(ConnectorParameters), R(Credentials),
      R(KeyValuePair), R(ObjectsDiscoveryParams), R(UsersDiscoveryParams),
      // source_throttling
      R(NasSourceThrottlingParams), R(SourceThrottlingConfiguration), R(ThrottlingPolicyParameters),
      R(ThrottlingPolicyOverride), R(StorageArraySnapshotConfigParams),
      R(CommonStorageArraySnapshotConfig), R(StorageArraySnapshotMaxSnapshotConfigParams),
      R(StorageArraySnapshotMaxSpaceConfigParams), R(StorageArraySnapshotThrottlingPolicy),
      R(ThrottlingConfiguration), R(ThrottlingWindow), R(LatencyThresholds),
      // vmware_details
      R(CdpIoFilterState), R(IpDetails), R(VCloudDirectorInfo), R(DiskUnit),
  };
#undef R
  return *all;
}

// The lines "<Record> <json>" of a family's golden file.
std::vector<std::pair<std::string, std::string>> Goldens(const std::string& family) {
  // Without the variable the path starts at the current directory, so the test must then be run
  // from the source root.
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/quelby/server/data/public/testdata/" + family +
                   ".golden");
  // Stays empty when the file cannot be opened, as no error is raised here; the caller has to
  // check for that.
  std::vector<std::pair<std::string, std::string>> out;
  std::string line;
  while (std::getline(in, line)) {
    // Only the first blank splits the line, so blanks inside the JSON survive: X {"a":"b c"}
    // yields X and {"a":"b c"}. Lines without a blank, empty ones included, are skipped.
    size_t sp = line.find(' ');
    if (sp != std::string::npos) out.emplace_back(line.substr(0, sp), line.substr(sp + 1));
  }
  return out;
}

// Each entry is the stem of a golden file, for example schedules for testdata/schedules.golden. A
// new golden file is not read until its stem is added here.
const char* const kFamilies[] = {"ad_domains", "cloud_sources", "job_parameters", "nas_details", "physical_hosts", "protection_jobs", "protection_runs", "protection_sources", "schedules", "source_registration", "source_throttling", "vmware_details"};

// Sends each golden line through the type it names and expects the same bytes back, so key order
// and spacing in the files matter.
TEST(ProtectionRecordsGolden, FilledRecordsComeBackExactly) {
  // Summed over all families, because the table it is compared with at the end is not divided by
  // family. With one line per record, a forgotten line makes the sum fall short.
  size_t records = 0;
  for (const char* family : kFamilies) {
    auto goldens = Goldens(family);
    // Without this check an absent or empty file would let the loop below finish without having
    // compared anything for the family.
    ASSERT_FALSE(goldens.empty()) << family << ": no golden file";
    for (const auto& [name, json] : goldens) {
      SCOPED_TRACE(std::string(family) + " " + name);
      auto it = Trips().find(name);
      // Has to be an ASSERT and not an EXPECT: the next line dereferences the iterator, which must
      // not happen when the name is unknown.
      ASSERT_NE(it, Trips().end());
      EXPECT_EQ(it->second(json), json);
      ++records;
    }
  }
  // Every record of the table has its golden line.
  EXPECT_EQ(records, Trips().size());
}

// The same object with its own keys upper-cased and keys it does not know
// (an object, a list, a scalar) in front of them.
std::string Disguised(const std::string& json) {
  // ordered_json keeps keys in insertion order, whereas plain nlohmann::json sorts them by name.
  // This keeps the fields in their golden order and the unknown keys in front.
  nlohmann::ordered_json in = nlohmann::ordered_json::parse(json), out = nlohmann::ordered_json::object();
  // A braced list of pairs that each start with a string becomes an object in nlohmann, while the
  // mixed values on the next line become a list. The inner names isPaused and id belong to the
  // unknown object and must be skipped along with it.
  out["zzUnknownObject"] = {{"isPaused", true}, {"id", 7}};
  out["zzUnknownList"] = {1, "two", nullptr};
  out["zzUnknown"] = "x";
  // Only the outermost keys change; each value is copied whole, so nested objects keep their
  // spelling. For example {"a":{"b":1}} contributes "A":{"b":1} after the unknown keys.
  for (auto& [key, value] : in.items()) {
    std::string up = key;
    // The inner cast avoids passing a negative char to std::toupper, which would be undefined.
    for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    out[up] = value;
  }
  return out.dump();
}

// The expected text is the original line, not the disguised one: the record has to match its keys
// in any case, ignore the three foreign ones and write its own spelling back.
TEST(ProtectionRecordsGolden, KeysInAnotherCaseAndUnknownKeys) {
  for (const char* family : kFamilies) {
    // A family without lines runs no comparison here; the test above is the one that reports it.
    for (const auto& [name, json] : Goldens(family)) {
      SCOPED_TRACE(std::string(family) + " " + name);
      // at() throws std::out_of_range for a name missing from the table, so an unknown record ends
      // this test instead of being passed over.
      EXPECT_EQ(Trips().at(name)(Disguised(json)), json);
    }
  }
}

}  // namespace
}  // namespace quelby::server::data::public_
