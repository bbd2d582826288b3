#include "pellix/cloud/connectors/aws/aws_connector.h"

#include <utility>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "pellix/cloud/connectors/aws/ops/associate_address_op.h"
#include "pellix/cloud/connectors/aws/ops/associate_tgw_route_table_op.h"
#include "pellix/cloud/connectors/aws/ops/attach_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/attach_vpn_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"
#include "pellix/cloud/connectors/aws/ops/call_ops.h"
#include "pellix/cloud/connectors/common/op_start.h"
#include "pellix/cloud/connectors/aws/ops/copy_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/create_ebs_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/create_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/create_image_from_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/create_instance_profile_op.h"
#include "pellix/cloud/connectors/aws/ops/create_network_interface_op.h"
#include "pellix/cloud/connectors/aws/ops/create_network_security_group_op.h"
#include "pellix/cloud/connectors/aws/ops/create_object_op.h"
#include "pellix/cloud/connectors/aws/ops/create_role_op.h"
#include "pellix/cloud/connectors/aws/ops/create_s3_bucket_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_multicast_domain_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_route_table_op.h"
#include "pellix/cloud/connectors/aws/ops/create_transit_gateway_vpc_attachment_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vm_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/create_vmimport_role_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_s3_buckets_op.h"
#include "pellix/cloud/connectors/aws/ops/describe_volumes_op.h"
#include "pellix/cloud/connectors/aws/ops/detach_ebs_volume_op.h"
#include "pellix/cloud/connectors/aws/ops/disassociate_tgw_route_table_op.h"
#include "pellix/cloud/connectors/aws/ops/export_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_cluster_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_iam_user_info_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_instances_op.h"
#include "pellix/cloud/connectors/aws/ops/get_ebs_snapshot_status_op.h"
#include "pellix/cloud/connectors/aws/ops/get_export_task_status_op.h"
#include "pellix/cloud/connectors/aws/ops/get_import_snapshot_task_status_op.h"
#include "pellix/cloud/connectors/aws/ops/get_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/import_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/import_vm_op.h"
#include "pellix/cloud/connectors/aws/ops/launch_vm_from_exported_image_op.h"
#include "pellix/cloud/connectors/aws/ops/list_snapshot_blocks_op.h"
#include "pellix/cloud/connectors/aws/ops/modify_instance_security_group_op.h"
#include "pellix/cloud/connectors/aws/ops/put_snapshot_block_op.h"
#include "pellix/cloud/connectors/aws/ops/refresh_c2s_credentials_op.h"
#include "pellix/cloud/connectors/aws/ops/register_image_op.h"
#include "pellix/cloud/connectors/aws/ops/set_role_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/set_s3_bucket_tags_op.h"
#include "pellix/cloud/connectors/aws/ops/ssm_send_command_op.h"
#include "pellix/cloud/connectors/aws/ops/start_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/start_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/stop_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/terminate_instance_op.h"
#include "pellix/cloud/connectors/aws/ops/update_bucket_acl_op.h"

DEFINE_int32(pellix_cloud_aws_cluster_manager_http_connection_timeout_msecs, 600000,
             "Timeout for http requests in milliseconds.");
DEFINE_int64(pellix_aws_connector_snapshot_wait_time_msecs, 5000,
             "Time in microseconds to wait before checking the status of the snapshot in AWS");

namespace tarvex::pellix::cloud::aws {

using connectors::CompletionHolding;
using connectors::ErrorOf;

AwsConnector::~AwsConnector() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

void AwsConnector::StartOp(std::shared_ptr<AwsConnectorBaseOp> op, DoneCb done) {
  CHECK(op);
  CHECK(done);
  AwsConnectorBaseOp* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw)); };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

template <typename Op, typename Result>
void AwsConnector::StartWithResult(
    std::shared_ptr<Op> op, std::function<void(base::Error, std::shared_ptr<Result>)> done) {
  CHECK(op);
  CHECK(done);
  Op* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] {
    done(ErrorOf(*raw), raw->result());
  };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

// The operation table, in slot order. An operation runs its op class, which
// takes the operation's argument record.

#define TARVEX_AWS_CONNECTOR_OP(Operation, OpClass)                            \
  void AwsConnector::Operation(Operation##Params params, DoneCb done) {       \
    StartOp(std::make_shared<OpClass>(std::move(params)), std::move(done));   \
  }
// The op class keeps the result record it made and hands it out through
// result().
#define TARVEX_AWS_CONNECTOR_RESULT_OP(Operation, OpClass)                             \
  void AwsConnector::Operation(Operation##Params params, Operation##DoneCb done) {    \
    StartWithResult<OpClass, Operation##Result>(                                       \
        std::make_shared<OpClass>(std::move(params)), std::move(done));                \
  }

TARVEX_AWS_CONNECTOR_OP(FetchIAMUserInfo, FetchIAMUserInfoOp)
TARVEX_AWS_CONNECTOR_OP(AttachVpnGateway, AttachVpnGatewayOp)
TARVEX_AWS_CONNECTOR_OP(CreateTransitGateway, CreateTransitGatewayOp)
TARVEX_AWS_CONNECTOR_OP(CreateTransitGatewayVpcAttachment, CreateTransitGatewayVpcAttachmentOp)
TARVEX_AWS_CONNECTOR_OP(CreateTransitGatewayRouteTable, CreateTransitGatewayRouteTableOp)
TARVEX_AWS_CONNECTOR_OP(DisassociateTransitGatewayRouteTable, DisassociateTransitGatewayRouteTableOp)
TARVEX_AWS_CONNECTOR_OP(AssociateTransitGatewayRouteTable, AssociateTransitGatewayRouteTableOp)
TARVEX_AWS_CONNECTOR_OP(CreateTransitGatewayMulticastDomain, CreateTransitGatewayMulticastDomainOp)
TARVEX_AWS_CONNECTOR_OP(CreateS3Bucket, CreateS3BucketOp)
TARVEX_AWS_CONNECTOR_OP(ImportVM, ImportVMOp)
TARVEX_AWS_CONNECTOR_OP(CreateVMInstance, CreateVMInstanceOp)
TARVEX_AWS_CONNECTOR_OP(CreateImageFromInstance, CreateImageFromInstanceOp)
TARVEX_AWS_CONNECTOR_OP(LaunchVMFromExportedImage, LaunchVMFromExportedImageOp)
TARVEX_AWS_CONNECTOR_OP(ExportInstance, ExportInstanceOp)
TARVEX_AWS_CONNECTOR_OP(GetExportTaskStatus, GetExportTaskStatusOp)
TARVEX_AWS_CONNECTOR_OP(FetchInstances, FetchInstancesOp)
TARVEX_AWS_CONNECTOR_OP(FetchClusterInstance, FetchClusterInstanceOp)
TARVEX_AWS_CONNECTOR_OP(StartInstance, StartInstanceOp)
TARVEX_AWS_CONNECTOR_OP(StopInstance, StopInstanceOp)
TARVEX_AWS_CONNECTOR_OP(TerminateInstance, TerminateInstanceOp)
TARVEX_AWS_CONNECTOR_OP(UpdateBucketAcl, UpdateBucketAclOp)
TARVEX_AWS_CONNECTOR_OP(CreateVMImportRole, CreateVMImportRoleOp)
TARVEX_AWS_CONNECTOR_OP(CreateEBSSnapshot, CreateEBSSnapshotOp)
TARVEX_AWS_CONNECTOR_OP(GetEBSSnapshotStatus, GetEBSSnapshotStatusOp)
TARVEX_AWS_CONNECTOR_OP(CreateEBSVolume, CreateEBSVolumeOp)
TARVEX_AWS_CONNECTOR_OP(AttachEBSVolume, AttachEBSVolumeOp)
TARVEX_AWS_CONNECTOR_OP(DeleteEBSVolume, DeleteEBSVolumeOp)
TARVEX_AWS_CONNECTOR_OP(DetachEBSVolume, DetachEBSVolumeOp)
TARVEX_AWS_CONNECTOR_OP(DeleteSnapshot, DeleteSnapshotOp)
TARVEX_AWS_CONNECTOR_OP(CopySnapshot, CopySnapshotOp)
TARVEX_AWS_CONNECTOR_OP(CreateObject, CreateObjectOp)
TARVEX_AWS_CONNECTOR_OP(ImportSnapshot, ImportSnapshotOp)
TARVEX_AWS_CONNECTOR_OP(GetImportSnapshotTaskStatus, GetImportSnapshotTaskStatusOp)
TARVEX_AWS_CONNECTOR_OP(RegisterImage, RegisterImageOp)
TARVEX_AWS_CONNECTOR_OP(DescribeEBSVolumes, DescribeVolumesOp)
TARVEX_AWS_CONNECTOR_OP(AssociateAddress, AssociateAddressOp)
TARVEX_AWS_CONNECTOR_OP(CreateNetworkSecurityGroup, CreateNetworkSecurityGroupOp)
TARVEX_AWS_CONNECTOR_OP(ModifyInstanceSecurityGroup, ModifyInstanceSecurityGroupOp)
TARVEX_AWS_CONNECTOR_OP(SSMSendCommand, SSMSendCommandOp)
TARVEX_AWS_CONNECTOR_OP(SetRoleTags, SetRoleTagsOp)
TARVEX_AWS_CONNECTOR_OP(SetS3BucketTags, SetS3BucketTagsOp)
TARVEX_AWS_CONNECTOR_RESULT_OP(ListSnapshotBlocks, ListSnapshotBlocksOp)
TARVEX_AWS_CONNECTOR_RESULT_OP(GetSnapshotBlock, GetSnapshotBlockOp)
TARVEX_AWS_CONNECTOR_RESULT_OP(StartSnapshot, StartSnapshotOp)
TARVEX_AWS_CONNECTOR_OP(PutSnapshotBlock, PutSnapshotBlockOp)
void AwsConnector::RefreshCredentials(AWSBaseParams params, DoneCb done) {
  StartOp(std::make_shared<RefreshC2SCredentialsOp>(params), std::move(done));
}
TARVEX_AWS_CONNECTOR_OP(CreateInstanceProfile, CreateInstanceProfileOp)
TARVEX_AWS_CONNECTOR_OP(CreateRole, CreateRoleOp)
TARVEX_AWS_CONNECTOR_OP(CreateNetworkInterface, CreateNetworkInterfaceOp)
TARVEX_AWS_CONNECTOR_OP(DescribeS3Buckets, DescribeS3BucketsOp)
// The operations made from the call tables (ops/*_calls.yaml).
#define TARVEX_AWS_CALL_RESULT_OP(Operation, OpClass)                                      \
  void AwsConnector::Operation(                                                              \
      records::Operation##Params params,                                                     \
      std::function<void(base::Error, std::shared_ptr<records::Operation##Result>)> done) {  \
    StartWithResult<OpClass, records::Operation##Result>(                                    \
        std::make_shared<OpClass>(std::move(params)), std::move(done));                      \
  }
#define TARVEX_AWS_CALL_OP(Operation, OpClass)                                    \
  void AwsConnector::Operation(records::Operation##Params params, DoneCb done) {  \
    StartOp(std::make_shared<OpClass>(std::move(params)), std::move(done));       \
  }
TARVEX_AWS_CALL_OPS(TARVEX_AWS_CALL_OP, TARVEX_AWS_CALL_RESULT_OP)
#undef TARVEX_AWS_CALL_OP
#undef TARVEX_AWS_CALL_RESULT_OP

#undef TARVEX_AWS_CONNECTOR_OP
#undef TARVEX_AWS_CONNECTOR_RESULT_OP

}  // namespace tarvex::pellix::cloud::aws
