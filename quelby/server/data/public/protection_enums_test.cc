/*
 * Pins how enumeration values move between JSON text, stored numbers and names, including the
 * exact error texts. The table tests go through ReadAs and WriteAs, which wrap values in a list,
 * while later tests use map values or call the run status and week day converters directly. The
 * enumerations do not share one rule: some refuse numbers, some accept numbers that have no name,
 * and the error wording differs by type. Where a direct test reuses one error string, it relies on
 * the converters clearing it on entry.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/enum_test_helpers.h"
#include "quelby/server/data/public/protection_job_enums.h"
#include "quelby/server/data/public/protection_source_enums.rec.h"
#include "util/record/json.h"

namespace quelby::server::data::public_ {
namespace {

using testing::ReadAs;
using testing::ReadCase;
using testing::WriteAs;
using testing::WriteCase;

// The accepted forms differ by type. JobEvent refuses the number 3, although that equals the bits
// of kSuccess (1) and kFailure (2) together, while DiskType stores 7 without having a name for it.
// A null element is an error for NetappDataProtocolType but is stored as 0 by GpfsProtocol, so
// [null,"kNfs4"] gives 0,5.
TEST(ProtectionEnumsTest, Readers) {
  // 4294967296 is 2 to the power 32, one past the unsigned 32-bit range, and its row shows that
  // the value is refused and not wrapped to 0. The double blank in the host check message is part
  // of the expected bytes.
  const ReadCase cases[] = {
      {"environment by name", &ReadAs<ProtectionSourceEnvironment>, R"(["kVMware"])", "1", ""},
      {"environment without its k", &ReadAs<ProtectionSourceEnvironment>, R"(["VMware"])", "",
       "Undefined protection source environment: VMware"},
      {"job events are bits", &ReadAs<JobEvent>, R"(["kSuccess","kAll"])", "1,15", ""},
      {"job event as a number", &ReadAs<JobEvent>, "[3]", "", "Invalid Job Event 3"},
      {"mixed takes a number outside its table", &ReadAs<DiskType>, "[7]", "7", ""},
      {"run status", &ReadAs<BackupRunStatus>, R"(["kWaitingToRetry"])", "10", ""},
      {"run status, lower case", &ReadAs<BackupRunStatus>, R"(["kwaitingtoretry"])", "",
       "Undefined run status: kwaitingtoretry"},
      {"table, null in a list", &ReadAs<NetappDataProtocolType>, R"(["kCifs",null])", "",
       "Invalid Netapp Data Protocol Type null"},
      {"mixed, null in a list", &ReadAs<GpfsProtocol>, R"([null,"kNfs4"])", "0,5", ""},
      {"mixed, lower case", &ReadAs<IsilonProtocol>, R"(["knfs"])", "",
       R"(unrecognized enum MountPointInfo_Type value "knfs")"},
      {"delegating, not a 32-bit number", &ReadAs<AwsAuthMethodType>, "[4294967296]", "",
       "cannot unmarshal `4294967296` into enum AwsAuthMethod"},
      {"security styles", &ReadAs<VolumeSecurityStyle>, R"(["kUnix","kNtfs","kMixed","kUnified","kUnknown"])",
       "1,2,3,4,5", ""},
      {"security style outside", &ReadAs<VolumeSecurityStyle>, R"(["kWindows"])", "",
       "Invalid Netapp Volume Security Style kWindows"},
      {"two blanks kept", &ReadAs<HostSettingCheckType>, R"(["kBad"])", "", "Invalid Host Check Type  kBad"},
      {"pure names", &ReadAs<PureProtectionSourceType>, R"(["kPureProtectionGroup"])", "3", ""},
      {"nimble takes the same names", &ReadAs<NimbleProtectionSourceType>, R"(["kPureProtectionGroup"])", "3", ""},
      {"nimble's own text", &ReadAs<NimbleProtectionSourceType>, R"(["kLun"])", "",
       "Invalid Nimble Protection Source Type kLun"},
  };
  for (const auto& c : cases) {
    // Has to be a new string for each row, because ReadAs appends to it.
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    // ReadAs appends whatever the list holds even after a failed read, so the numbers are compared
    // only for rows that expect success.
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
}

// The error text names the type, with a leading star in these rows except for BackupRunStatus,
// which is written as public.BackupRunStatus. Keep that difference in mind when copying a row.
TEST(ProtectionEnumsTest, Writers) {
  // WriteAs casts the number to the enumeration, so values without a name, such as 99, can reach
  // the writer. A success shows as a list of one element: 8 becomes ["kWarning"].
  const WriteCase cases[] = {
      {"job event", &WriteAs<JobEvent>, 8, R"(["kWarning"])"},
      {"mixed outside its table", &WriteAs<DiskType>, 7,
       "error: json: error calling MarshalJSON for type *public.DiskType: Unknown Azure Disk type 7"},
      {"delegating outside its table", &WriteAs<GcpTagType>, 42,
       "error: json: error calling MarshalJSON for type *public.GcpTagType: Unknown GCPAttributes_TagType Type 42"},
      {"reader text is not the writer text", &WriteAs<SQLFileType>, 99,
       "error: json: error calling MarshalJSON for type *public.SQLFileType: Invalid SQLFileType Type 99"},
      {"run status", &WriteAs<BackupRunStatus>, 0, R"(["kAccepted"])"},
      {"run status outside", &WriteAs<BackupRunStatus>, 11,
       "error: json: error calling MarshalJSON for type public.BackupRunStatus: Invalid run status: 11"},
      {"allocation method outside", &WriteAs<AllocationMethod>, 42,
       "error: json: error calling MarshalJSON for type *public.AllocationMethod: "
       "Unknown Network pool allocation method 42"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(c.n), c.want) << c.what;
}

// The container matters for JobEvent: a list element is written by name, but a map value is
// written as the number 2. BackupRunStatus gives its name in both places.
TEST(ProtectionEnumsTest, RunStatusIsWrittenByNameEvenAsAMapValue) {
  record::Map<BackupRunStatus> m;
  m["a"] = BackupRunStatus::kFinalizing;
  EXPECT_EQ(record::ToJsonString(m), R"({"a":"kFinalizing"})");
  record::Map<JobEvent> events;
  events["a"] = JobEvent::kFailure;
  EXPECT_EQ(record::ToJsonString(events), R"({"a":2})");
}

TEST(ProtectionEnumsTest, RunStatusConverters) {
  std::string err;
  EXPECT_EQ(ConvertStringToRunStatus("kOnHold", &err), BackupRunStatus::kOnHold);
  EXPECT_EQ(err, "");
  // A miss returns kAccepted, which is also the valid status 0, so the error text is what tells
  // the two apart.
  EXPECT_EQ(ConvertStringToRunStatus("Running", &err), BackupRunStatus::kAccepted);
  EXPECT_EQ(err, "Undefined run status: Running");
  EXPECT_EQ(ConvertRunStatusToString(BackupRunStatus::kMissed, &err), "kMissed");
  EXPECT_EQ(ConvertRunStatusToString(static_cast<BackupRunStatus>(-1), &err), "");
  EXPECT_EQ(err, "Invalid run status: -1");
}

TEST(ProtectionEnumsTest, WeekDays) {
  // Failing rows expect kSunday, the same day that "Su" yields, so the error is checked for every
  // row as well. A lone "s" or "T" is refused because it could begin two different days, and "
  // mon" shows that blanks are not trimmed.
  struct {
    const char* text;
    Day day;
    const char* err;
  } cases[] = {
      {"MON", Day::kMonday, ""},          {"m", Day::kMonday, ""},         {"Su", Day::kSunday, ""},
      {"tu", Day::kTuesday, ""},          {"We", Day::kWednesday, ""},     {"thu", Day::kThursday, ""},
      {"F", Day::kFriday, ""},            {"sat", Day::kSaturday, ""},
      {"monday", Day::kSunday, R"(Unknown week day "monday")"},
      {"s", Day::kSunday, R"(Unknown week day "s")"},
      {"T", Day::kSunday, R"(Unknown week day "T")"},
      {" mon", Day::kSunday, R"(Unknown week day " mon")"},
      {"", Day::kSunday, R"(Unknown week day "")"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(GetWeekDayEnum(c.text, &err), c.day) << c.text;
    EXPECT_EQ(err, c.err) << c.text;
  }
  std::string err;
  EXPECT_EQ(GetWeekDayString(Day::kWednesday, &err), "Wed");
  EXPECT_EQ(err, "");
  EXPECT_EQ(GetWeekDayString(static_cast<Day>(7), &err), "");
  EXPECT_EQ(err, "Invalid week day value 7");
}

}  // namespace
}  // namespace quelby::server::data::public_
