/*
 * Pins how the user, tenant and privilege enumerations read from and write to JSON, and how they
 * convert to and from plain text. Most tests are tables: a case holds a pointer to a helper
 * instantiated for one enumeration, so a single loop can run cases of different types. Reading
 * yields the stored numbers or an error text, and writing yields the JSON or a text starting with
 * "error: ". One test also changes the logger's process-wide state and resets it before it ends.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "quelby/server/data/public/cluster_enums.rec.h"
#include "quelby/server/data/public/enum_test_helpers.h"
#include "quelby/server/data/public/protection_source_enums.rec.h"
#include "quelby/server/data/public/user_enums.rec.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/goflag/goflag.h"

namespace quelby::server::data::public_ {
namespace {

using testing::ReadAs;
using testing::ReadCase;
using testing::WriteAs;
using testing::WriteCase;

TEST(UserEnumsTest, OwnTableAndTenantDeletionReaders) {
  // The fourth column holds the stored numbers joined by commas in input order, so
  // ["Swift","Idps"] gives "14,13". The last column is the expected error, empty when the read
  // succeeds. Strictness differs by type: DomainType refuses the number 1, while PrivilegeIdValue
  // stores 99999 unchecked.
  const ReadCase cases[] = {
      {"domain", &ReadAs<DomainType>, R"(["kIdentityProvider"])", "2", ""},
      {"domain, a number", &ReadAs<DomainType>, "[1]", "", "Invalid DomainType 1"},
      {"deletion state", &ReadAs<TenantDeletionState>, R"(["Finished"])", "2", ""},
      {"deletion state, other case", &ReadAs<TenantDeletionState>, R"(["finished"])", "",
       "invalid tenant deletion state"},
      {"deletion category", &ReadAs<TenantDeletionCategory>, R"(["Swift","Idps"])", "14,13", ""},
      {"deletion category, unknown", &ReadAs<TenantDeletionCategory>, R"(["Vaults"])", "",
       "invalid tenant deletion category"},
      {"privilege outside its table", &ReadAs<PrivilegeIdValue>, "[99999]", "99999", ""},
  };
  for (const auto& c : cases) {
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    // The numbers are compared only when success is expected; what a failed read leaves in the
    // string is not part of the contract.
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
}

TEST(UserEnumsTest, Writers) {
  // For DomainType, 3 is a real value that happens to be called kUnknown, whereas 4 lies outside
  // the table and fails. The privilege number 99999, which the reader accepts, is refused only
  // here.
  const WriteCase cases[] = {
      {"deletion state", &WriteAs<TenantDeletionState>, 2, R"(["Finished"])"},
      {"domain", &WriteAs<DomainType>, 3, R"(["kUnknown"])"},
      {"domain outside", &WriteAs<DomainType>, 4,
       "error: json: error calling MarshalJSON for type *public.DomainType: Invalid DomainType 4"},
      {"privilege read outside its table", &WriteAs<PrivilegeIdValue>, 99999,
       "error: json: error calling MarshalJSON for type *public.PrivilegeIdValue: Unknown PrivilegeIdValue Type 99999"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.write(c.n), c.want) << c.what;
}

// The management vocabulary's names as the REST records exchange them:
// numbers without a name are read but not written.
TEST(UserEnumsTest, ManagementVocabularyEdgeValues) {
  // Privilege 53 and service 60 are stored as bare numbers even though no name belongs to them.
  // Names must match exactly: "kRack" gives 2, but "krack" is an error that quotes the input.
  const ReadCase reads[] = {
      {"privilege 53 has no name", &ReadAs<PrivilegeIdValue>, "[53]", "53", ""},
      {"service 60 has no name", &ReadAs<ClusterServiceName>, "[60]", "60", ""},
      {"declared beside 74", &ReadAs<PrivilegeIdValue>, R"(["kManageProtectionSourceAcropolisGenericStandaloneCluster"])",
       "119", ""},
      {"rack with its k", &ReadAs<FaultToleranceLevel>, R"(["kRack"])", "2", ""},
      {"rack in lower case", &ReadAs<FaultToleranceLevel>, R"(["krack"])", "",
       R"(unrecognized enum FaultToleranceLevel value "krack")"},
  };
  for (const auto& c : reads) {
    std::string numbers;
    EXPECT_EQ(c.read(c.json, &numbers), c.err) << c.what;
    if (!*c.err) { EXPECT_EQ(numbers, c.numbers) << c.what; }
  }
  // The same 53 and 60 that were read without complaint fail on the way out. ZqkTenantType has a
  // gap in its names, so 3 is written as "Zqk" while 1 is an error.
  const WriteCase writes[] = {
      {"privilege 53", &WriteAs<PrivilegeIdValue>, 53,
       "error: json: error calling MarshalJSON for type *public.PrivilegeIdValue: Unknown PrivilegeIdValue Type 53"},
      {"service 60", &WriteAs<ClusterServiceName>, 60,
       "error: json: error calling MarshalJSON for type *public.ClusterServiceName: Unknown ClusterServiceName Type 60"},
      {"tenant type 3", &WriteAs<ZqkTenantType>, 3, R"(["Zqk"])"},
      {"tenant type 1", &WriteAs<ZqkTenantType>, 1,
       "error: json: error calling MarshalJSON for type *public.ZqkTenantType: Unknown ZqkTenantType Type 1"},
      {"not locked", &WriteAs<LockoutReason>, 0, R"(["NotLocked"])"},
      {"e-mail code", &WriteAs<OtpCodeType>, 1, R"(["Email"])"},
  };
  for (const auto& c : writes) EXPECT_EQ(c.write(c.n), c.want) << c.what;
}

// This writer's message ends in a line break, unlike the other writers' messages in these tables.
// The break has to survive both in the returned error and in the log file.
TEST(UserEnumsTest, TenantDeletionWriterLogsItsFailureWithALineBreak) {
  tarvex::testing::ScopedTempDir dir;
  // The logger is reset and its flags pointed at the temporary directory before the failing write,
  // so that the ERROR line lands in a file this test owns. Raising stderrthreshold to FATAL keeps
  // that line off standard error.
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir.path(), &err)) << err;
  ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;

  EXPECT_EQ(WriteAs<TenantDeletionCategory>(20),
            "error: json: error calling MarshalJSON for type *public.TenantDeletionCategory: "
            "Invalid Tenant Deletion Category 20\n");
  // Log lines may still sit in a buffer, so they are flushed before the file is opened.
  glog::Flush();
  std::ifstream f(dir.Path("prog.ERROR"));
  std::stringstream log;
  log << f.rdbuf();
  const std::string line = "] Invalid Tenant Deletion Category 20\n";
  // Guards the subtraction below: with a log shorter than the expected line the unsigned
  // difference would wrap round and substr would throw.
  ASSERT_GE(log.str().size(), line.size()) << log.str();
  // Only the tail is compared, because the prefix that ends in "]" varies from run to run.
  EXPECT_EQ(log.str().substr(log.str().size() - line.size()), line) << log.str();
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest(nullptr);
}

// Numbers without a name are rendered differently by type: DomainType 4 becomes an empty text,
// ZqkTenantType 1 becomes its digits "1", and lockout reason 9 becomes a fixed phrase.
TEST(UserEnumsTest, TextsAndDisplayConverters) {
  EXPECT_EQ(String(DomainType::kActiveDirectory), "kActiveDirectory");
  EXPECT_EQ(String(static_cast<DomainType>(4)), "");
  EXPECT_EQ(Enum(TenantDeletionState::Waiting), TenantDeletionState::Waiting);
  EXPECT_EQ(String(TenantDeletionCategory::RemoteClusters), "RemoteClusters");
  EXPECT_EQ(String(ZqkTenantType::Zqk), "Zqk");
  EXPECT_EQ(String(static_cast<ZqkTenantType>(1)), "1");
  EXPECT_EQ(LockoutReasonToString(LockoutReason::FailedLoginAttempts), "FailedLoginAttempts");
  EXPECT_EQ(LockoutReasonToString(static_cast<LockoutReason>(9)), "Unknown lockout reason");

  // The display converters ignore letter case but not spacing, so "tarvexmanaged" matches and
  // "Tarvex Managed" does not. They do not take the enumerator's own name either:
  // "kAzureClientSecret" gives no value.
  EXPECT_EQ(DisplayStringToVaultOwnerType("tarvexmanaged"), VaultOwnerType::kTarvexManaged);
  EXPECT_EQ(DisplayStringToVaultOwnerType("Tarvex Managed"), std::nullopt);
  EXPECT_EQ(DisplayStringToMSAuthmenthodType("CLIENTSECRET"), MicrosoftAuthMethodType::kAzureClientSecret);
  EXPECT_EQ(DisplayStringToMSAuthmenthodType("kAzureClientSecret"), std::nullopt);
  EXPECT_EQ(DisplayStringToAuthmenthodType("sts"), AwsAuthMethodType::kUseSTS);
  EXPECT_EQ(DisplayStringToAuthmenthodType("UseLanthor"), std::nullopt);
}

}  // namespace
}  // namespace quelby::server::data::public_
