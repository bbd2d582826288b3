/*
 * Pins down how the policy, view, file-lock and task enumerations behave as JSON and through their
 * direct converters, including the exact error texts. The JSON tables go through ReadAs and
 * WriteAs, which handle a one-element array and deal in plain numbers, so values outside an
 * enumeration can be tried too. The later tests call the converters and the roll-up lookup tables
 * directly.
 */
#include <cctype>
#include <gtest/gtest.h>

#include "quelby/server/data/public/enum_test_helpers.h"
#include "quelby/server/data/public/task_enums.h"
#include "quelby/server/data/public/view_enums.h"
#include "util/record/json.h"

namespace quelby::server::data::public_ {
namespace {

using testing::ReadAs;
using testing::ReadCase;
using testing::WriteAs;
using testing::WriteCase;

TEST(ViewTaskEnumsTest, Readers) {
  // A row gives the JSON, the expected number as text and the expected error. The enumerations
  // differ in what they accept: roll-up takes the number 6, while protocol access refuses 2
  // although its name kNFSOnly reads as 2. Names are case-sensitive, so backupNow is found and
  // BackupNow is not.
  const ReadCase cases[] = {
      {"protocol access as a number", &ReadAs<ProtocolAccess>, "[2]", "", "Invalid Protocol Type 2"},
      {"protocol access", &ReadAs<ProtocolAccess>, R"(["kNFSOnly"])", "2", ""},
      {"generic texts", &ReadAs<SmbPermissionAccess>, R"(["kRead"])", "", "Invalid enum kRead"},
      {"compression", &ReadAs<CompressionPolicy>, R"(["kCompressionHigh"])", "2", ""},
      {"compression, lower case", &ReadAs<CompressionPolicy>, R"(["kcompressionlow"])", "",
       "Undefined compression policy: kcompressionlow"},
      {"encryption", &ReadAs<EncryptionPolicy>, R"(["kEncryptionWeak"])", "1", ""},
      {"notification task", &ReadAs<NotifTaskType>, R"(["backupNow"])", "2", ""},
      {"notification task, capital", &ReadAs<NotifTaskType>, R"(["BackupNow"])", "",
       "Invalid NotifTaskType BackupNow"},
      {"search type", &ReadAs<Office365SearchType>, R"(["kSharePoint"])", "2", ""},
      {"roll-up is a number", &ReadAs<RollupFunction>, "[6]", "6", ""},
  };
  for (const auto& c : cases) {
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    // The number counts only when no error is expected; failing rows leave it empty and it is not
    // compared.
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
}

TEST(ViewTaskEnumsTest, Writers) {
  // Expected errors include the type as printed in the message, with a star for some enumerations
  // and without one for the two policies, so the star is part of the comparison. Roll-up has no
  // such check on writing: 9 lies outside its nine names and still comes out as a bare number.
  const WriteCase cases[] = {
      {"compression outside", &WriteAs<CompressionPolicy>, 5,
       "error: json: error calling MarshalJSON for type public.CompressionPolicy: Invalid compression policy: 5"},
      {"encryption outside", &WriteAs<EncryptionPolicy>, 3,
       "error: json: error calling MarshalJSON for type public.EncryptionPolicy: Invalid encryption policy: 3"},
      {"recovery info", &WriteAs<RecoveryInfoType>, 1, R"(["archive"])"},
      {"recovery info outside", &WriteAs<RecoveryInfoType>, 2,
       "error: json: error calling MarshalJSON for type *public.RecoveryInfoType: Invalid RecoveryInfoType 2"},
      {"task status outside", &WriteAs<TaskStatus>, 3,
       "error: json: error calling MarshalJSON for type *public.TaskStatus: Invalid TaskStatus 3"},
      {"roll-up as a bare number", &WriteAs<RollupFunction>, 9, "[9]"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(c.n), c.want) << c.what;

  // The same name writing has to apply when the enum is a map value, not only when it is a list
  // element.
  record::Map<CompressionPolicy> m;
  m["c"] = CompressionPolicy::kCompressionLow;
  EXPECT_EQ(record::ToJsonString(m), R"({"c":"kCompressionLow"})");
}

// The view and file-lock enumerations write their names; a number without one
// is read but not written.
TEST(ViewTaskEnumsTest, ViewAndLockNamesBothWays) {
  // Mode 3 is accepted here as a number; the write table below feeds the same 3 back and expects
  // an error.
  const ReadCase reads[] = {
      {"security mode 3", &ReadAs<SecurityMode>, "[3]", "3", ""},
      {"lock mode by name", &ReadAs<FileLockMode>, R"(["kEnterprise"])", "1", ""},
      {"filter mode", &ReadAs<FileExtensionFilterMode>, R"(["kBlacklist"])", "1", ""},
  };
  for (const auto& c : reads) {
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
  const WriteCase writes[] = {
      {"security mode 3", &WriteAs<SecurityMode>, 3,
       "error: json: error calling MarshalJSON for type *public.SecurityMode: "
       "Unknown ViewIdMappingProto_SecurityMode Type 3"},
      {"native mode", &WriteAs<SecurityMode>, 0, R"(["kNativeMode"])"},
      {"hold", &WriteAs<FileLockState>, 4, R"(["kHold"])"},
      {"lock state 5", &WriteAs<FileLockState>, 5,
       "error: json: error calling MarshalJSON for type *public.FileLockState: Unknown FileLevelKepSafeResult_State Type 5"},
      {"whitelist", &WriteAs<FileExtensionFilterMode>, 0, R"(["kWhitelist"])"},
  };
  for (const auto& c : writes) EXPECT_EQ(c.write(c.n), c.want) << c.what;
}

// The calls share one error string on purpose: a success after a failure must leave it empty,
// which shows that the converters clear it themselves.
TEST(ViewTaskEnumsTest, Converters) {
  std::string err;
  EXPECT_EQ(ConvertStringToCompressionPolicy("kcompressionlow", &err), CompressionPolicy::kCompressionNone);
  EXPECT_EQ(err, "Undefined compression policy: kcompressionlow");
  // An empty name is an ordinary miss, so the message checked next ends right after the colon and
  // space.
  EXPECT_EQ(static_cast<int>(ConvertStringToEncryptionPolicy("", &err)), 3);
  EXPECT_EQ(err, "Undefined encryption policy: ");
  EXPECT_EQ(ConvertCompressionPolicyToString(CompressionPolicy::kCompressionHigh, &err), "kCompressionHigh");
  EXPECT_EQ(err, "");
  EXPECT_EQ(ConvertEncryptionPolicyToString(static_cast<EncryptionPolicy>(7), &err), "");
  EXPECT_EQ(err, "Invalid encryption policy: 7");

  EXPECT_EQ(FilterModeToDisplayString(static_cast<FileExtensionFilterMode>(5)), "Unknown mode value");
  EXPECT_EQ(FilterModeToDisplayString(FileExtensionFilterMode::kBlacklist), "Blacklist");
  // An absent value prints as the empty text, a known one loses its leading k, and an unknown one
  // falls back to its digits, 42.
  EXPECT_EQ(String(std::optional<ProtocolAccess>()), "");
  EXPECT_EQ(String(ProtocolAccess::kNFSOnly), "NFSOnly");
  EXPECT_EQ(String(static_cast<ProtocolAccess>(42)), "42");

  EXPECT_EQ(String(RollupFunction::percentile95), "percentile95");
  // Unlike protocol access, roll-up and recovery info give an empty text for an unknown value.
  EXPECT_EQ(String(static_cast<RollupFunction>(9)), "");
  EXPECT_EQ(String(static_cast<RecoveryInfoType>(2)), "");
  EXPECT_EQ(Enum(NotifTaskType::agentUpgrade), NotifTaskType::agentUpgrade);
}

// The side tables cover the nine roll-up names both ways and land on the
// schema value named after the same function (percentile95: kPercentile95).
TEST(ViewTaskEnumsTest, RollupFunctionSideTables) {
  const auto& byName = RollupFunctionValue();
  const auto& toProto = RollupFunctionValueToProto();
  const char* names[] = {"sum", "average", "count", "max", "min", "median", "percentile95", "latest", "rate"};
  // With exactly nine entries and nine names found below, the tables cannot hold an extra name or
  // value.
  ASSERT_EQ(byName.size(), 9u);
  ASSERT_EQ(toProto.size(), 9u);
  // The index doubles as the expected enum value, so the order of names matters: sum must be 0 and
  // rate must be 8.
  for (int n = 0; n < 9; ++n) {
    auto it = byName.find(names[n]);
    // A fatal check, because the iterator is dereferenced next and must not be the end.
    ASSERT_NE(it, byName.end()) << names[n];
    EXPECT_EQ(static_cast<int>(it->second), n) << names[n];
    auto p = toProto.find(it->second);
    ASSERT_NE(p, toProto.end()) << names[n];
    std::string want = std::string("k") + names[n];
    // Index 1 is the first letter after the added k, so "krate" becomes "kRate".
    want[1] = static_cast<char>(std::toupper(want[1]));
    EXPECT_EQ(tarvex::stats::EntitySchemaProto_TimeSeriesDescriptor_RollupFunction_Type_Name(p->second), want);
    EXPECT_EQ(static_cast<int>(p->second), n);
  }
  EXPECT_EQ(byName.count("Sum"), 0u);
  EXPECT_EQ(toProto.count(static_cast<RollupFunction>(9)), 0u);
}

}  // namespace
}  // namespace quelby::server::data::public_
