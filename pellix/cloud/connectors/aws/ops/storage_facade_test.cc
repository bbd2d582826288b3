// Every storage, key, import, export and image operation of the connector
// facade starts its op (each sends AWS a request and reports the answer),
// and the settings of the EBS operations as the tool registers them.

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <type_traits>

#include "open_util/misc/mem_tracer.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/aws/ops/testing/storage_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;

template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

// Operations whose done callback takes an Error only.
#define TARVEX_STORAGE_OPERATIONS(X)                                                         \
  X(CreateEBSVolume) X(AttachEBSVolume) X(DetachEBSVolume) X(DeleteEBSVolume)                \
  X(DescribeEBSVolumes) X(CreateEBSSnapshot) X(FetchEBSSnapshots) X(GetEBSSnapshotStatus)    \
  X(DeleteSnapshot) X(CopySnapshot) X(AddEBSSnapshotPermissions) X(CompleteSnapshot)         \
  X(PutSnapshotBlock) X(CancelImportSnapshotTask) X(ImportSnapshot)                          \
  X(GetImportSnapshotTaskStatus) X(FetchKMSKeyAliases) X(ImportVM) X(CreateVMImportRole)     \
  X(CancelImportImageTask) X(ExportInstance) X(UpdateBucketAcl) X(GetExportTaskStatus)       \
  X(CancelExportTask) X(CreateImageFromInstance) X(RegisterImage) X(DeregisterImage)         \
  X(LaunchVMFromExportedImage)
// Operations whose done callback also takes the op's result record.
#define TARVEX_STORAGE_RESULT_OPERATIONS(X) \
  X(StartSnapshot) X(ListSnapshotBlocks) X(GetSnapshotBlock) X(DescribeKMSKey)

class StorageFacadeTest : public StorageOpTest {
 protected:
  // A record that gets each op to its first AWS call.
  template <typename P>
  P Make() {
    P p{};
    p.base = NetBase();
    if constexpr (requires { p.region_name; }) p.region_name = kRegion;
    if constexpr (requires { p.result; }) {
      if constexpr (IsSharedPtr<decltype(p.result)>::value) {
        p.result = std::make_shared<typename decltype(p.result)::element_type>();
      }
    }
#define TARVEX_SET(field, value) \
  if constexpr (requires { p.field; }) p.field = value;
    TARVEX_SET(volume_id, "vol-1")
    TARVEX_SET(instance_id, "i-1")
    TARVEX_SET(device_name, "/dev/sdf")
    TARVEX_SET(snapshot_id, "snap-1")
    TARVEX_SET(source_snapshot_id, "snap-1")
    TARVEX_SET(source_region, kRegion)
    TARVEX_SET(tag_uuid, "tag")
    TARVEX_SET(availability_zone, kZone)
    TARVEX_SET(volume_size_gib, 1)
    TARVEX_SET(import_snapshot_task_id, "import-snap-1")
    TARVEX_SET(import_image_task_id, "import-ami-1")
    TARVEX_SET(export_task_id, "export-i-1")
    TARVEX_SET(description, "d")
    TARVEX_SET(disk_s3_bucket, "bucket")
    TARVEX_SET(disk_s3_key, "disk")
    TARVEX_SET(s3_bucket, "bucket")
    TARVEX_SET(s3_key, "disk")
    TARVEX_SET(s3_prefix, "vms/")
    TARVEX_SET(client_token, "token")
    TARVEX_SET(ami_name, "ami")
    TARVEX_SET(root_device_name, "/dev/sda1")
    TARVEX_SET(token, "block-token")
    TARVEX_SET(image_name, "image")
    TARVEX_SET(vm_name, "vm")
    TARVEX_SET(source_instance_id, "i-1")
    TARVEX_SET(image_id, "ami-1")
    TARVEX_SET(bucket_name, "bucket")
    TARVEX_SET(key_id, "alias/k")
    TARVEX_SET(account_id, "111122223333")
    TARVEX_SET(volume_ids, std::vector<std::string>{"vol-1"})
#undef TARVEX_SET
    if constexpr (requires { p.block_device_mapping_vec; }) {
      p.block_device_mapping_vec.push_back({});
      p.block_device_mapping_vec[0].device_name = "/dev/sda1";
    }
    if constexpr (requires { p.data; }) p.data = ZeroCopyBuffer::FromString("block");
    // The image import takes either a snapshot or an S3 disk.
    if constexpr (std::is_same_v<P, records::ImportVMParams>) p.snapshot_id.clear();
    return p;
  }
  // The requests the shim saw so far.
  int Requests() {
    Json::Value log;
    std::istringstream in(server_->RequestLog());
    in >> log;
    return static_cast<int>(log.size());
  }
};

TEST_F(StorageFacadeTest, EveryOperationStartsItsOp) {
  // Every request is refused, so every op ends after its first call.
  ASSERT_TRUE(server_->AddRules(
      Rule("{}", 403, Ec2Error("UnauthorizedOperation", "denied"), 1000)));
  struct Case {
    const char* operation;
    std::function<void(AwsConnector::DoneCb)> start;
  };
  std::vector<Case> cases;
#define TARVEX_CASE(Operation)                                                  \
  cases.push_back({#Operation, [this](AwsConnector::DoneCb done) {              \
                     connector_->Operation(Make<records::Operation##Params>(), \
                                           std::move(done));                   \
                   }});
#define TARVEX_RESULT_CASE(Operation)                                                   \
  cases.push_back({#Operation, [this](AwsConnector::DoneCb done) {                      \
                     connector_->Operation(Make<records::Operation##Params>(),         \
                                           [done](base::Error e, auto result) {        \
                                             EXPECT_TRUE(result) << #Operation;         \
                                             done(std::move(e));                       \
                                           });                                         \
                   }});
  TARVEX_STORAGE_OPERATIONS(TARVEX_CASE)
  TARVEX_STORAGE_RESULT_OPERATIONS(TARVEX_RESULT_CASE)
#undef TARVEX_CASE
#undef TARVEX_RESULT_CASE
  EXPECT_EQ(32u, cases.size());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.operation);
    const int before = Requests();
    auto e = Call(c.start);
    EXPECT_NE(ErrorProto::kNotSupported, e.type());
    EXPECT_NE(ErrorProto::kNoError, e.type());
    EXPECT_GT(Requests(), before);
  }
}

TEST(EbsSettingsTest, FlagsAsRegistered) {
  struct Row {
    const char* name;
    const char* type;
    const char* value;
    const char* help;
  } rows[] = {
      {"morvane_aws_start_snapshot_delay_msecs", "int32", "10000",
       "Time (in msec) to wait before finishing the start snapshot op if snapshot is "
       "successfully started."},
      {"pellix_aws_list_snaphot_block_max_results", "int64", "100000",
       "Maximum number of blocks to fetch in diff API calls, can usepagination. This should be "
       "less than 100000."},
      {"aws_connector_max_error_retry_count", "int32", "3",
       "Maximum number of times to retry in case of errors while polling the AWS API."},
      {"ebs_volume_status_check_retry_delay_msecs", "int32", "10000",
       "Retry delay in msecs to check the ebs volume status."},
      {"detach_ebs_volume_max_retry_count", "int32", "5",
       "Max retry count for detaching EBS volume while we keep finding it in attached or "
       "detaching state."},
      {"detach_ebs_volume_force_detach_check_retry_count", "int32", "5",
       "Max retry count for checking status of EBS volume when doing a force detach"},
      {"pellix_aws_describe_volumes_batch_size", "int32", "100",
       "Number of volumes that need to be fetched per request"},
      {"aws_connector_delete_snapshot_retry_all_errors", "bool", "false",
       "This flag enables retry of the op in case of all error."},
      {"aws_connector_presigned_url_validity_secs", "int32", "86400",
       "Time in seconds for which the presigned URL is valid in AWS"},
      {"aws_create_snapshot_dry_run", "bool", "false", "Do a dry run of this op."},
      {"mem_tracer_pellix_verbosity", "int32", "0", "MemTracer verbosity flag for component name"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    gflags::CommandLineFlagInfo info;
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(r.name, &info));
    EXPECT_EQ(r.type, info.type);
    EXPECT_EQ(r.value, info.default_value);
    EXPECT_EQ(r.help, info.description);
  }
}

TEST(EbsSettingsTest, TheConnectorTraceComponentFollowsTheVerbosityFlag) {
  cloud::ConnectorContextFactory factory(nullptr);
  ASSERT_TRUE(factory.NewBaseOpContext());
  misc::MemTracer::Component* component =
      misc::MemTracer::GetComponent("PellixCloudConnector", false);
  ASSERT_NE(nullptr, component);
  FLAGS_mem_tracer_pellix_verbosity = 2;
  EXPECT_EQ(2, component->DesiredVerbosity());
  FLAGS_mem_tracer_pellix_verbosity = 0;
  EXPECT_EQ(0, component->DesiredVerbosity());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
