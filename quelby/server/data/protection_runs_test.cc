// The protection-run listing decodes into the backup engine's run records,
// and the cancel command's reader finds the active run in it.
#include "quelby/server/data/protection_runs.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "morvane/master/base/master.pb.h"
#include "util/record/json.h"

namespace quelby::server::data {
namespace {

// Reads a test file below TARVEX_SOURCE_DIR, or below the working directory when the variable is
// unset. A file that cannot be opened gives an empty string and no error here, so a wrong
// directory shows up in the caller's checks.
std::string Golden(const char* name = "backup_job_runs.json") {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/quelby/server/data/testdata/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Decodes the listing, reads values through the generated accessors, then writes one element back
// and compares the whole text, so presence as well as value is checked.
TEST(ProtectionRunsTest, GoldenListingDecodesIntoTheRunRecords) {
  record::Slice<BackupJobRunsWrapper> runs;
  std::string err;
  ASSERT_TRUE(record::FromJson(Golden(), &runs, &err)) << err;
  ASSERT_EQ(runs.size(), 2u);
  ASSERT_TRUE(runs[0].BackupJobRuns);
  const auto& job = *runs[0].BackupJobRuns;
  EXPECT_EQ(job.job_description().name(), "daily-vms");
  ASSERT_EQ(job.protection_runs_size(), 2);
  const auto& first = job.protection_runs(0);
  EXPECT_EQ(first.backup_run().base().status(), 1);  // kAdmitted, read by name
  ASSERT_EQ(first.backup_run().base().entity_ids_to_cancel_size(), 2);
  // The second entry has key 0 and an explicit value of 0. has_value() is true for it, and both
  // zeros are written back below, unlike a field that was left out.
  EXPECT_EQ(first.backup_run().base().entity_ids_to_cancel(1).key(), 0);
  EXPECT_TRUE(first.backup_run().base().entity_ids_to_cancel(1).has_value());
  EXPECT_EQ(first.backup_run().snapshot_targets_deprecated_size(), 1);
  EXPECT_EQ(first.backup_run().active_attempt().max_attempts(), 3);
  EXPECT_EQ(first.originator_type(), 2);
  EXPECT_EQ(job.protection_runs(1).backup_run().base().status(), 2);
  // Unset fields read their declared defaults and stay unset.
  EXPECT_FALSE(job.protection_runs(1).has_originator_type());
  // Reading the default 1 does not set the field: the second run in the text below has no
  // originatorType.
  EXPECT_EQ(job.protection_runs(1).originator_type(), 1);
  EXPECT_EQ(job.protection_runs(1).protection_run_shell().end_time_usecs(), -1);
  EXPECT_EQ(job.protection_runs(1).backup_run().source_env_type(), 1);
  EXPECT_EQ(job.protection_runs(1).backup_run().deadline_time_usecs(), 0);
  EXPECT_EQ(runs[0].Tenants.size(), 1u);

  // Written back in declaration order, enumerations as numbers, unset
  // fields left out.
  record::Slice<BackupJobRunsWrapper> one{runs[0]};
  // The status read as kAdmitted leaves as 1. The error member keeps type 0 and an empty errorMsg,
  // since set fields are written even at zero.
  EXPECT_EQ(record::ToJsonString(one),
            R"([{"backupJobRuns":{"jobDescription":{"type":1,"name":"daily-vms","jobId":11},"protectionRuns":[)"
            R"({"backupRun":{"base":{"jobId":11,"jobInstanceId":41,"viewBoxId":5,"status":1,)"
            R"("entityIdsToCancel":[{"key":7,"value":1},{"key":0,"value":0}],"startTimeUsecs":1700000000000000},)"
            R"("sourceEnvType":1,"activeAttempt":{"base":{"jobId":11,"jobInstanceId":41,"attemptNum":1,"viewBoxId":5},)"
            R"("maxAttempts":3},"snapshotTargets_DEPRECATED":[{"type":1}],"blackoutWindowAction":2},)"
            R"("copyRun":{"jobInstanceId":41,"status":1},)"
            R"("protectionRunShell":{"startTimeUsecs":1700000000000000,"jobInstanceId":41,"error":{"type":0,"errorMsg":""}},)"
            R"("originatorType":2},{"backupRun":{"base":{"jobId":11,"jobInstanceId":40,"viewBoxId":5,"status":2}}}]},)"
            R"("tenants":[{"tenantId":"org1/"}]}])");
}

TEST(ProtectionRunsTest, CancelReadsTheFirstRunOfTheFirstJob) {
  record::Slice<BackupJobRunsWrapper> golden;
  ASSERT_TRUE(record::FromJson(Golden(), &golden));
  // 41 belongs to the first run; the second, with 40, is finished.
  EXPECT_EQ(ActiveRunInstanceId(golden), 41);

  // Only 2 (kFinished) and 3 (kCancelled) make a set status inactive, so 5, 0 and even the
  // undeclared 9 give the instance id. An explicit 0 differs from an absent or null status, which
  // gives nullopt. In the case with two runs the first is finished, and the active second one with
  // id 9 is not considered.
  struct {
    const char* name;
    const char* json;
    std::optional<int64_t> active;
  } cases[] = {
      {"admitted by name", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":"kAdmitted","jobInstanceId":9}}}]}}])", 9},
      {"waiting for snapshot", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":5,"jobInstanceId":9}}}]}}])", 9},
      {"ready to schedule, set", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":0,"jobInstanceId":9}}}]}}])", 9},
      {"undeclared number", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":9,"jobInstanceId":9}}}]}}])", 9},
      {"finished by number", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":2,"jobInstanceId":9}}}]}}])", std::nullopt},
      {"finished by name", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":"kFinished","jobInstanceId":9}}}]}}])", std::nullopt},
      {"cancelled", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":3,"jobInstanceId":9}}}]}}])", std::nullopt},
      {"status absent", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"jobInstanceId":9}}}]}}])", std::nullopt},
      {"status null", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":null,"jobInstanceId":9}}}]}}])", std::nullopt},
      {"only the first run counts", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"status":2}}},{"backupRun":{"base":{"status":1,"jobInstanceId":9}}}]}}])", std::nullopt},
      {"no protection runs", R"([{"backupJobRuns":{"jobDescription":{"jobId":1}}}])", std::nullopt},
      {"no runs record", R"([{"tenants":[]}])", std::nullopt},
      {"empty list", "[]", std::nullopt},
      {"null", "null", std::nullopt},
  };
  for (const auto& c : cases) {
    record::Slice<BackupJobRunsWrapper> runs;
    std::string err;
    // Decoding has to succeed for every case, the null one included, so each nullopt comes from
    // ActiveRunInstanceId and not from a failed read.
    ASSERT_TRUE(record::FromJson(c.json, &runs, &err)) << c.name << ": " << err;
    EXPECT_EQ(ActiveRunInstanceId(runs), c.active) << c.name;
  }
}

TEST(ProtectionRunsTest, AnUnknownStatusNameFailsTheWholeListing) {
  std::string listing = Golden();
  // The blank after the colon must match the file's own layout. The assertion stops the test if
  // the text is not there, since replace throws out_of_range for npos.
  const std::string from = R"("status": 2)";
  ASSERT_NE(listing.find(from), std::string::npos);
  listing.replace(listing.find(from), from.size(), R"("status": "kDone")");
  record::Slice<BackupJobRunsWrapper> runs;
  std::string err;
  // An undeclared number is accepted in the table above, but an undeclared name is an error, and a
  // single one makes the listing unreadable as a whole.
  EXPECT_FALSE(record::FromJson(listing, &runs, &err));
  EXPECT_NE(err.find(R"(unrecognized enum BackupJobTaskStatus value "kDone")"), std::string::npos) << err;
}

// Members that the run records take from files of other bindings keep the
// listing's own form: the retention policy under its word-rule keys with
// its type by name, public statuses as numbers (also one without a name),
// a statistics value's members under their own keys.
TEST(ProtectionRunsTest, MembersFromOtherSchemaFilesKeepTheListingsForm) {
  record::Slice<BackupJobRunsWrapper> runs;
  std::string err;
  ASSERT_TRUE(record::FromJson(Golden("backup_job_runs_members.json"), &runs, &err)) << err;
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_TRUE(runs[0].BackupJobRuns);
  const auto& job = *runs[0].BackupJobRuns;
  ASSERT_EQ(job.protection_runs_size(), 2);
  const auto& first = job.protection_runs(0);
  EXPECT_EQ(first.backup_run().worm_retention().policy_type(), 1);
  EXPECT_EQ(first.backup_run().worm_retention().retention_secs(), 86400);
  // The flag is present with the value false, and is written as false below; the second run does
  // not carry it at all.
  EXPECT_TRUE(first.backup_run().worm_retention().has_enable_worm_on_external_target());
  EXPECT_EQ(first.protection_run_shell().public_status(), 4);
  const auto& second = job.protection_runs(1);
  EXPECT_EQ(second.backup_run().worm_retention().policy_type(), 2);
  EXPECT_EQ(second.backup_run().base().public_status(), 6);  // kFailure, read by name
  EXPECT_EQ(second.protection_run_shell().public_status(), 16);
  ASSERT_EQ(job.job_description().user_info().kindel_attribute_vec_size(), 1);
  EXPECT_EQ(job.job_description().user_info().kindel_attribute_vec(0).value().data().int64_value(), 5);
  // The first run has status 1, so its id 90 is returned and not the 89 of the finished second
  // run.
  EXPECT_EQ(ActiveRunInstanceId(runs), 90);

  // Two enumeration styles meet here: policyType is written by name, status and publicStatus as
  // numbers, even where the listing gave a name.
  EXPECT_EQ(record::ToJsonString(runs),
            R"([{"backupJobRuns":{"jobDescription":{"jobId":13,"userInfo":{"kindelAttributeVec":[)"
            R"({"key":"tier","value":{"type":0,"data":{"int64Value":5}}}]}},"protectionRuns":[)"
            R"({"backupRun":{"base":{"jobId":13,"jobInstanceId":90,"status":1,"publicStatus":1},)"
            R"("wormRetention":{"policyType":"kCompliance","retentionSecs":86400,"enableWormOnExternalTarget":false}},)"
            R"("protectionRunShell":{"jobInstanceId":90,"publicStatus":4}},)"
            R"({"backupRun":{"base":{"jobId":13,"jobInstanceId":89,"status":2,"publicStatus":6},)"
            R"("wormRetention":{"policyType":"kAdministrative"}},)"
            R"("protectionRunShell":{"jobInstanceId":89,"publicStatus":16}}]}}])");

  // A policy type without a name cannot be written by name: the listing
  // fails to encode rather than losing it.
  runs[0].BackupJobRuns->mutable_protection_runs(1)->mutable_backup_run()->mutable_worm_retention()->set_policy_type(9);
  // ToJsonString has no way to report the failure and returns an empty string; ToJson returns
  // false and puts the reason in err. The change to runs comes last because the listing cannot be
  // encoded after it.
  EXPECT_EQ(record::ToJsonString(runs), "");
  std::string out;
  EXPECT_FALSE(record::ToJson(runs, &out, &err));
  EXPECT_NE(err.find("Unknown WormRetentionProto_WormPolicyType Type 9"), std::string::npos) << err;
}

}  // namespace
}  // namespace quelby::server::data
