// The AWS connector: runs every operation of the interface as one
// asynchronous operation object and reports its outcome exactly once.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_interface.h"

DECLARE_int32(pellix_cloud_aws_cluster_manager_http_connection_timeout_msecs);
DECLARE_int64(pellix_aws_connector_snapshot_wait_time_msecs);

namespace tarvex::pellix::cloud::aws {

class AwsConnectorBaseOp;

class AwsConnector : public AwsConnectorInterface {
 public:
  AwsConnector() = default;
  // Mutes the completions of running operations and waits for those in
  // progress; their done callbacks are never called afterwards.
  ~AwsConnector() override;

  void FetchIAMUserInfo(FetchIAMUserInfoParams params, DoneCb done) override;
  void AttachVpnGateway(AttachVpnGatewayParams params, DoneCb done) override;
  void CreateTransitGateway(CreateTransitGatewayParams params, DoneCb done) override;
  void CreateTransitGatewayVpcAttachment(CreateTransitGatewayVpcAttachmentParams params, DoneCb done) override;
  void CreateTransitGatewayRouteTable(CreateTransitGatewayRouteTableParams params, DoneCb done) override;
  void DisassociateTransitGatewayRouteTable(DisassociateTransitGatewayRouteTableParams params, DoneCb done) override;
  void AssociateTransitGatewayRouteTable(AssociateTransitGatewayRouteTableParams params, DoneCb done) override;
  void CreateTransitGatewayMulticastDomain(CreateTransitGatewayMulticastDomainParams params, DoneCb done) override;
  void CreateS3Bucket(CreateS3BucketParams params, DoneCb done) override;
  void ImportVM(ImportVMParams params, DoneCb done) override;
  void CreateVMInstance(CreateVMInstanceParams params, DoneCb done) override;
  void CreateImageFromInstance(CreateImageFromInstanceParams params, DoneCb done) override;
  void LaunchVMFromExportedImage(LaunchVMFromExportedImageParams params, DoneCb done) override;
  void ExportInstance(ExportInstanceParams params, DoneCb done) override;
  void GetExportTaskStatus(GetExportTaskStatusParams params, DoneCb done) override;
  void FetchInstances(FetchInstancesParams params, DoneCb done) override;
  void FetchClusterInstance(FetchClusterInstanceParams params, DoneCb done) override;
  void StartInstance(StartInstanceParams params, DoneCb done) override;
  void StopInstance(StopInstanceParams params, DoneCb done) override;
  void TerminateInstance(TerminateInstanceParams params, DoneCb done) override;
  void UpdateBucketAcl(UpdateBucketAclParams params, DoneCb done) override;
  void CreateVMImportRole(CreateVMImportRoleParams params, DoneCb done) override;
  void CreateEBSSnapshot(CreateEBSSnapshotParams params, DoneCb done) override;
  void GetEBSSnapshotStatus(GetEBSSnapshotStatusParams params, DoneCb done) override;
  void CreateEBSVolume(CreateEBSVolumeParams params, DoneCb done) override;
  void AttachEBSVolume(AttachEBSVolumeParams params, DoneCb done) override;
  void DeleteEBSVolume(DeleteEBSVolumeParams params, DoneCb done) override;
  void DetachEBSVolume(DetachEBSVolumeParams params, DoneCb done) override;
  void DeleteSnapshot(DeleteSnapshotParams params, DoneCb done) override;
  void CopySnapshot(CopySnapshotParams params, DoneCb done) override;
  void CreateObject(CreateObjectParams params, DoneCb done) override;
  void ImportSnapshot(ImportSnapshotParams params, DoneCb done) override;
  void GetImportSnapshotTaskStatus(GetImportSnapshotTaskStatusParams params, DoneCb done) override;
  void RegisterImage(RegisterImageParams params, DoneCb done) override;
  void DescribeEBSVolumes(DescribeEBSVolumesParams params, DoneCb done) override;
  void AssociateAddress(AssociateAddressParams params, DoneCb done) override;
  void CreateNetworkSecurityGroup(CreateNetworkSecurityGroupParams params, DoneCb done) override;
  void ModifyInstanceSecurityGroup(ModifyInstanceSecurityGroupParams params, DoneCb done) override;
  void SSMSendCommand(SSMSendCommandParams params, DoneCb done) override;
  void SetRoleTags(SetRoleTagsParams params, DoneCb done) override;
  void SetS3BucketTags(SetS3BucketTagsParams params, DoneCb done) override;
  void ListSnapshotBlocks(ListSnapshotBlocksParams params, ListSnapshotBlocksDoneCb done) override;
  void GetSnapshotBlock(GetSnapshotBlockParams params, GetSnapshotBlockDoneCb done) override;
  void StartSnapshot(StartSnapshotParams params, StartSnapshotDoneCb done) override;
  void PutSnapshotBlock(PutSnapshotBlockParams params, DoneCb done) override;
  void RefreshCredentials(AWSBaseParams params, DoneCb done) override;
  void CreateInstanceProfile(CreateInstanceProfileParams params, DoneCb done) override;
  void CreateRole(CreateRoleParams params, DoneCb done) override;
  void CreateNetworkInterface(CreateNetworkInterfaceParams params, DoneCb done) override;
  void DescribeS3Buckets(DescribeS3BucketsParams params, DoneCb done) override;
#define TARVEX_AWS_OVERRIDE_OP(Method, OpClass) \
  void Method(records::Method##Params params, DoneCb done) override;
#define TARVEX_AWS_OVERRIDE_RESULT_OP(Method, OpClass) \
  void Method(records::Method##Params params,           \
              std::function<void(base::Error, std::shared_ptr<records::Method##Result>)> done) override;
  TARVEX_AWS_CALL_OPS(TARVEX_AWS_OVERRIDE_OP, TARVEX_AWS_OVERRIDE_RESULT_OP)
#undef TARVEX_AWS_OVERRIDE_OP
#undef TARVEX_AWS_OVERRIDE_RESULT_OP

  // Starts 'op' and reports its error to 'done' once it has finished.
  void StartOp(std::shared_ptr<AwsConnectorBaseOp> op, DoneCb done);

 private:
  // Starts an operation whose done callback carries its result record.
  template <typename Op, typename Result>
  void StartWithResult(std::shared_ptr<Op> op,
                       std::function<void(base::Error, std::shared_ptr<Result>)> done);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_H_
