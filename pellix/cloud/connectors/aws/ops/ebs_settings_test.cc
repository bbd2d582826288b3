// The EBS operations' settings: type, default and help text of each.

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "testing/base/flag_rows.h"

// Each flag lives in its operation's source file; naming it here links that file in.
DECLARE_int32(morvane_aws_start_snapshot_delay_msecs);
DECLARE_int64(pellix_aws_list_snaphot_block_max_results);
DECLARE_int32(aws_connector_max_error_retry_count);
DECLARE_int32(ebs_volume_status_check_retry_delay_msecs);
DECLARE_int32(detach_ebs_volume_max_retry_count);
DECLARE_int32(detach_ebs_volume_force_detach_check_retry_count);
DECLARE_int32(pellix_aws_describe_volumes_batch_size);
DECLARE_bool(aws_connector_delete_snapshot_retry_all_errors);
DECLARE_int32(aws_connector_presigned_url_validity_secs);
DECLARE_bool(aws_create_snapshot_dry_run);

namespace tarvex::pellix::cloud::aws {
namespace {

// Each row holds a flag's name, gflags type name, default and help text, all as strings, so a
// number is written "10000" and a bool "false". A change to a flag's default or wording in its
// operation's source needs the same change in its row here.
TEST(EbsSettings, EveryFlagHasItsTypeDefaultAndHelp) {
  // DECLARE alone makes no reference to the variable; taking its address does. The linker must
  // then find the definition, and the object file that holds it brings in the static initializer
  // that registers the flag with gflags. A flag renamed in its source thus fails at link time. A
  // new flag needs a DECLARE above, an entry here and a row below.
  const void* linked[] = {&FLAGS_morvane_aws_start_snapshot_delay_msecs, &FLAGS_pellix_aws_list_snaphot_block_max_results, &FLAGS_aws_connector_max_error_retry_count, &FLAGS_ebs_volume_status_check_retry_delay_msecs, &FLAGS_detach_ebs_volume_max_retry_count, &FLAGS_detach_ebs_volume_force_detach_check_retry_count, &FLAGS_pellix_aws_describe_volumes_batch_size, &FLAGS_aws_connector_delete_snapshot_retry_all_errors, &FLAGS_aws_connector_presigned_url_validity_secs, &FLAGS_aws_create_snapshot_dry_run};
  // The address of a linked variable is not null, so the loop mainly puts the array to use and
  // keeps the references from looking unused.
  for (const void* p : linked) ASSERT_NE(p, nullptr);
  // The rows look flags up by name, so this step relies on the references above having linked
  // their definitions.
  tarvex::testing::ExpectFlagRows({
      {"morvane_aws_start_snapshot_delay_msecs", "int32", "10000",
       "Time (in msec) to wait before finishing the start snapshot op if snapshot is successfully started."},
      {"pellix_aws_list_snaphot_block_max_results", "int64", "100000",
       "Maximum number of blocks to fetch in diff API calls, can usepagination. This should be less than 100000."},
      {"aws_connector_max_error_retry_count", "int32", "3",
       "Maximum number of times to retry in case of errors while polling the AWS API."},
      {"ebs_volume_status_check_retry_delay_msecs", "int32", "10000",
       "Retry delay in msecs to check the ebs volume status."},
      {"detach_ebs_volume_max_retry_count", "int32", "5",
       "Max retry count for detaching EBS volume while we keep finding it in attached or detaching state."},
      {"detach_ebs_volume_force_detach_check_retry_count", "int32", "5",
       "Max retry count for checking status of EBS volume when doing a force detach"},
      {"pellix_aws_describe_volumes_batch_size", "int32", "100",
       "Number of volumes that need to be fetched per request"},
      {"aws_connector_delete_snapshot_retry_all_errors", "bool", "false",
       "This flag enables retry of the op in case of all error."},
      {"aws_connector_presigned_url_validity_secs", "int32", "86400",
       "Time in seconds for which the presigned URL is valid in AWS"},
      {"aws_create_snapshot_dry_run", "bool", "false",
       "Do a dry run of this op."},
  });
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
