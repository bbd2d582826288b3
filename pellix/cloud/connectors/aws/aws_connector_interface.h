// The AWS connector interface: one asynchronous entry point per AWS action,
// with the argument and result records the actions exchange.
//
// Every operation returns at once and reports exactly once through its done
// callback, on the runner of the operation context of its arguments; data
// comes back through the 'result' object of the arguments (the caller makes
// it and reads it after success), except for the four block and key
// operations, whose callbacks carry their result record.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_INTERFACE_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_INTERFACE_H_

#include <functional>
#include <memory>

#include "pellix/base/error.h"
#include "pellix/cloud/connectors/aws/aws_connector_base.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_common.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_iam_s3.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/call_ops_list.h"
#include "pellix/cloud/connectors/aws/ec2_network_call_records.h"

namespace tarvex::pellix::cloud::aws {

class AwsConnectorInterface : public AWSConnectorBase {
 public:
  using Tag = records::Tag;
  using TagSpecification = records::TagSpecification;
  using NetworkInterface = records::NetworkInterface;
  using DiskFormat = records::DiskFormat;
  using EnvironmentType = records::EnvironmentType;
  using ArchitectureType = records::ArchitectureType;
  using VirtualizationType = records::VirtualizationType;
  using BlockDeviceMapping = records::BlockDeviceMapping;
  using LicenseConfiguration = records::LicenseConfiguration;
  using Instance = records::Instance;
  using FetchInstancesResult = records::FetchInstancesResult;
  using StartInstanceResult = records::StartInstanceResult;
  using FetchRegionsParams = records::FetchRegionsParams;
  using FetchAvailabilityZonesParams = records::FetchAvailabilityZonesParams;
  using FetchInstanceTypesParams = records::FetchInstanceTypesParams;
  using FetchKeyPairsParams = records::FetchKeyPairsParams;
  using CreateVMInstanceParams = records::CreateVMInstanceParams;
  using FetchInstancesParams = records::FetchInstancesParams;
  using FetchClusterInstanceParams = records::FetchClusterInstanceParams;
  using StartInstanceParams = records::StartInstanceParams;
  using StopInstanceParams = records::StopInstanceParams;
  using TerminateInstanceParams = records::TerminateInstanceParams;
  using DescribeInstanceTypesParams = records::DescribeInstanceTypesParams;
  using FetchIAMUserInfoResult = records::FetchIAMUserInfoResult;
  using FetchIAMUserInfoParams = records::FetchIAMUserInfoParams;
  using FetchS3BucketsParams = records::FetchS3BucketsParams;
  using CreateS3BucketParams = records::CreateS3BucketParams;
  using DeleteObjectParams = records::DeleteObjectParams;
  using CreateObjectParams = records::CreateObjectParams;
  using SSMSendCommandResult = records::SSMSendCommandResult;
  using SSMSendCommandParams = records::SSMSendCommandParams;
  using SSMGetCommandOutcomeResult = records::SSMGetCommandOutcomeResult;
  using SSMGetCommandOutcomeParams = records::SSMGetCommandOutcomeParams;
  using SetResourcesTagsParams = records::SetResourcesTagsParams;
  using SetRoleTagsParams = records::SetRoleTagsParams;
  using SetS3BucketTagsParams = records::SetS3BucketTagsParams;
  using CreateInstanceProfileParams = records::CreateInstanceProfileParams;
  using SearchInstanceProfileParams = records::SearchInstanceProfileParams;
  using CreateRoleParams = records::CreateRoleParams;
  using SearchRoleParams = records::SearchRoleParams;
  using DescribeS3BucketsParams = records::DescribeS3BucketsParams;
  using VpcIpv6CidrBlockAssociation = records::VpcIpv6CidrBlockAssociation;
  using TenancyCode = records::TenancyCode;
  using VPC = records::VPC;
  using SubnetIpv6CidrBlockAssociation = records::SubnetIpv6CidrBlockAssociation;
  using Subnet = records::Subnet;
  using Route = records::Route;
  using Association = records::Association;
  using PropagatingVgw = records::PropagatingVgw;
  using RouteTable = records::RouteTable;
  using AttributeValue = records::AttributeValue;
  using DhcpConfiguration = records::DhcpConfiguration;
  using DhcpOption = records::DhcpOption;
  using FetchDhcpOptionsParams = records::FetchDhcpOptionsParams;
  using FetchRouteTablesParams = records::FetchRouteTablesParams;
  using FetchSubnetsParams = records::FetchSubnetsParams;
  using VpcAttributeCode = records::VpcAttributeCode;
  using FetchVpcAttributeParams = records::FetchVpcAttributeParams;
  using FetchVpcClassicLinkDnsSupportParams = records::FetchVpcClassicLinkDnsSupportParams;
  using FetchVPCsParams = records::FetchVPCsParams;
  using CreateVPCParams = records::CreateVPCParams;
  using ModifyVpcAttributeParams = records::ModifyVpcAttributeParams;
  using CreateSubnetParams = records::CreateSubnetParams;
  using ModifySubnetAttributeParams = records::ModifySubnetAttributeParams;
  using AssociateSubnetCidrBlockParams = records::AssociateSubnetCidrBlockParams;
  using CreateRouteTableParams = records::CreateRouteTableParams;
  using AssociateRouteTableParams = records::AssociateRouteTableParams;
  using CreateRouteParams = records::CreateRouteParams;
  using CreateDhcpOptionsParams = records::CreateDhcpOptionsParams;
  using AssociateDhcpOptionsParams = records::AssociateDhcpOptionsParams;
  using InternetGateway = records::InternetGateway;
  using EgressOnlyInternetGateway = records::EgressOnlyInternetGateway;
  using NatGateway = records::NatGateway;
  using CarrierGateway = records::CarrierGateway;
  using CustomerGateway = records::CustomerGateway;
  using GatewayTypeCode = records::GatewayTypeCode;
  using VpnGateway = records::VpnGateway;
  using VpnStateCode = records::VpnStateCode;
  using VpnStaticRouteSourceCode = records::VpnStaticRouteSourceCode;
  using VpnStaticRoute = records::VpnStaticRoute;
  using TelemetryStatusCode = records::TelemetryStatusCode;
  using VgwTelemetry = records::VgwTelemetry;
  using Phase1EncryptionAlgorithmsListValue = records::Phase1EncryptionAlgorithmsListValue;
  using Phase2EncryptionAlgorithmsListValue = records::Phase2EncryptionAlgorithmsListValue;
  using Phase1IntegrityAlgorithmsListValue = records::Phase1IntegrityAlgorithmsListValue;
  using Phase2IntegrityAlgorithmsListValue = records::Phase2IntegrityAlgorithmsListValue;
  using Phase1DHGroupNumbersListValue = records::Phase1DHGroupNumbersListValue;
  using Phase2DHGroupNumbersListValue = records::Phase2DHGroupNumbersListValue;
  using IKEVersionsListValue = records::IKEVersionsListValue;
  using TunnelOption = records::TunnelOption;
  using TunnelInsideIpVersionCode = records::TunnelInsideIpVersionCode;
  using VpnConnectionOptions = records::VpnConnectionOptions;
  using VpnConnection = records::VpnConnection;
  using FetchVpnConnectionsParams = records::FetchVpnConnectionsParams;
  using FetchVpnGatewaysParams = records::FetchVpnGatewaysParams;
  using FetchEgressOnlyInternetGatewaysParams = records::FetchEgressOnlyInternetGatewaysParams;
  using FetchCustomerGatewaysParams = records::FetchCustomerGatewaysParams;
  using FetchNatGatewaysParams = records::FetchNatGatewaysParams;
  using FetchCarrierGatewaysParams = records::FetchCarrierGatewaysParams;
  using FetchInternetGatewaysParams = records::FetchInternetGatewaysParams;
  using CreateInternetGatewayParams = records::CreateInternetGatewayParams;
  using AttachInternetGatewayParams = records::AttachInternetGatewayParams;
  using CreateEgressOnlyInternetGatewayParams = records::CreateEgressOnlyInternetGatewayParams;
  using CreateNatGatewayParams = records::CreateNatGatewayParams;
  using CreateCarrierGatewayParams = records::CreateCarrierGatewayParams;
  using CreateCustomerGatewayParams = records::CreateCustomerGatewayParams;
  using CreateVpnGatewayParams = records::CreateVpnGatewayParams;
  using AttachVpnGatewayParams = records::AttachVpnGatewayParams;
  using VpcEndpointType = records::VpcEndpointType;
  using DnsNameState = records::DnsNameState;
  using RuleAction = records::RuleAction;
  using FlowLogsResourceType = records::FlowLogsResourceType;
  using TrafficType = records::TrafficType;
  using LogDestinationType = records::LogDestinationType;
  using NetworkSecurityGroup = records::NetworkSecurityGroup;
  using NetworkAclEntry = records::NetworkAclEntry;
  using NetworkAclAssociation = records::NetworkAclAssociation;
  using NetworkAcl = records::NetworkAcl;
  using SecurityGroupIdentifier = records::SecurityGroupIdentifier;
  using DnsEntry = records::DnsEntry;
  using VpcEndpoint = records::VpcEndpoint;
  using ServiceTypeDetail = records::ServiceTypeDetail;
  using PrivateDnsName = records::PrivateDnsName;
  using VpcEndpointService = records::VpcEndpointService;
  using ManagedPrefixList = records::ManagedPrefixList;
  using FlowLog = records::FlowLog;
  using CreateNetworkInterfaceResult = records::CreateNetworkInterfaceResult;
  using IngressRule = records::IngressRule;
  using FetchNetworkSecurityGroupsParams = records::FetchNetworkSecurityGroupsParams;
  using FetchNetworkAclsParams = records::FetchNetworkAclsParams;
  using FetchVpcEndpointsParams = records::FetchVpcEndpointsParams;
  using FetchVpcEndpointServicesParams = records::FetchVpcEndpointServicesParams;
  using FetchManagedPrefixListsParams = records::FetchManagedPrefixListsParams;
  using FetchFlowLogsParams = records::FetchFlowLogsParams;
  using CreateFlowLogsParams = records::CreateFlowLogsParams;
  using ReplaceNetworkAclAssociationParams = records::ReplaceNetworkAclAssociationParams;
  using CreateNetworkAclParams = records::CreateNetworkAclParams;
  using CreateNetworkAclEntryParams = records::CreateNetworkAclEntryParams;
  using CreateVpcEndpointParams = records::CreateVpcEndpointParams;
  using GetSecurityGroupInfoParams = records::GetSecurityGroupInfoParams;
  using AssociateAddressParams = records::AssociateAddressParams;
  using CreateNetworkSecurityGroupParams = records::CreateNetworkSecurityGroupParams;
  using ModifyInstanceSecurityGroupParams = records::ModifyInstanceSecurityGroupParams;
  using DescribeNetworkInterfaceParams = records::DescribeNetworkInterfaceParams;
  using CreateNetworkInterfaceParams = records::CreateNetworkInterfaceParams;
  using TransitGatewayState = records::TransitGatewayState;
  using TransitGatewayRouteTableState = records::TransitGatewayRouteTableState;
  using TransitGatewayMulticastDomainState = records::TransitGatewayMulticastDomainState;
  using TransitGatewayAttachmentState = records::TransitGatewayAttachmentState;
  using TransitGatewayAssociationState = records::TransitGatewayAssociationState;
  using TransitGatewayPropagationState = records::TransitGatewayPropagationState;
  using TransitGatewayResourceType = records::TransitGatewayResourceType;
  using TransitGatewayRouteType = records::TransitGatewayRouteType;
  using TransitGatewayRouteState = records::TransitGatewayRouteState;
  using TransitGatewayOptionValue = records::TransitGatewayOptionValue;
  using TransitGatewayOptions = records::TransitGatewayOptions;
  using TransitGateway = records::TransitGateway;
  using TransitGatewayRouteTable = records::TransitGatewayRouteTable;
  using TransitGatewayAttachmentAssociation = records::TransitGatewayAttachmentAssociation;
  using TransitGatewayAttachment = records::TransitGatewayAttachment;
  using TransitGatewayVpcAttachmentOptions = records::TransitGatewayVpcAttachmentOptions;
  using TransitGatewayVpcAttachment = records::TransitGatewayVpcAttachment;
  using TransitGatewayMulticastDomainOptions = records::TransitGatewayMulticastDomainOptions;
  using TransitGatewayMulticastDomain = records::TransitGatewayMulticastDomain;
  using TransitGatewayRouteAttachment = records::TransitGatewayRouteAttachment;
  using TransitGatewayRoute = records::TransitGatewayRoute;
  using TransitGatewayRouteTableAssociation = records::TransitGatewayRouteTableAssociation;
  using TransitGatewayRouteTablePropagation = records::TransitGatewayRouteTablePropagation;
  using TransitGatewayAssociation = records::TransitGatewayAssociation;
  using TransitGatewayCreateOptions = records::TransitGatewayCreateOptions;
  using FetchTransitGatewayMulticastDomainsParams = records::FetchTransitGatewayMulticastDomainsParams;
  using SearchTransitGatewayRoutesParams = records::SearchTransitGatewayRoutesParams;
  using GetTransitGatewayRouteTableAssociationsParams = records::GetTransitGatewayRouteTableAssociationsParams;
  using GetTransitGatewayRouteTablePropagationsParams = records::GetTransitGatewayRouteTablePropagationsParams;
  using FetchTransitGatewayRouteTablesParams = records::FetchTransitGatewayRouteTablesParams;
  using FetchTransitGatewayAttachmentsParams = records::FetchTransitGatewayAttachmentsParams;
  using FetchTransitGatewayVpcAttachmentsParams = records::FetchTransitGatewayVpcAttachmentsParams;
  using FetchTransitGatewaysParams = records::FetchTransitGatewaysParams;
  using CreateTransitGatewayParams = records::CreateTransitGatewayParams;
  using CreateTransitGatewayVpcAttachmentParams = records::CreateTransitGatewayVpcAttachmentParams;
  using CreateTransitGatewayRouteTableParams = records::CreateTransitGatewayRouteTableParams;
  using CreateTransitGatewayRouteParams = records::CreateTransitGatewayRouteParams;
  using EnableTransitGatewayRouteTablePropagationParams = records::EnableTransitGatewayRouteTablePropagationParams;
  using DisassociateTransitGatewayRouteTableParams = records::DisassociateTransitGatewayRouteTableParams;
  using AssociateTransitGatewayRouteTableParams = records::AssociateTransitGatewayRouteTableParams;
  using CreateTransitGatewayMulticastDomainParams = records::CreateTransitGatewayMulticastDomainParams;
  using EBSSnapshotState = records::EBSSnapshotState;
  using ImportSnapshotTaskStatus = records::ImportSnapshotTaskStatus;
  using EBSSnapshot = records::EBSSnapshot;
  using CreateEBSSnapshotResult = records::CreateEBSSnapshotResult;
  using FetchEBSSnapshotsResult = records::FetchEBSSnapshotsResult;
  using GetEBSSnapshotStatusResult = records::GetEBSSnapshotStatusResult;
  using CreateEBSVolumeResult = records::CreateEBSVolumeResult;
  using DescribeEBSVolumesResult = records::DescribeEBSVolumesResult;
  using FetchKMSKeyAliasesResult = records::FetchKMSKeyAliasesResult;
  using GetImportSnapshotTaskStatusResult = records::GetImportSnapshotTaskStatusResult;
  using FetchKMSKeyAliasesParams = records::FetchKMSKeyAliasesParams;
  using CreateEBSSnapshotParams = records::CreateEBSSnapshotParams;
  using FetchEBSSnapshotsParams = records::FetchEBSSnapshotsParams;
  using GetEBSSnapshotStatusParams = records::GetEBSSnapshotStatusParams;
  using CreateEBSVolumeParams = records::CreateEBSVolumeParams;
  using AttachEBSVolumeParams = records::AttachEBSVolumeParams;
  using DeleteEBSVolumeParams = records::DeleteEBSVolumeParams;
  using DetachEBSVolumeParams = records::DetachEBSVolumeParams;
  using DeleteSnapshotParams = records::DeleteSnapshotParams;
  using CopySnapshotParams = records::CopySnapshotParams;
  using ImportSnapshotParams = records::ImportSnapshotParams;
  using GetImportSnapshotTaskStatusParams = records::GetImportSnapshotTaskStatusParams;
  using CancelImportSnapshotTaskParams = records::CancelImportSnapshotTaskParams;
  using DescribeEBSVolumesParams = records::DescribeEBSVolumesParams;
  using AddEBSSnapshotPermissionsParams = records::AddEBSSnapshotPermissionsParams;
  using AWSSnapshotBlock = records::AWSSnapshotBlock;
  using ListSnapshotBlocksResult = records::ListSnapshotBlocksResult;
  using GetSnapshotBlockResult = records::GetSnapshotBlockResult;
  using StartSnapshotResult = records::StartSnapshotResult;
  using DescribeKMSKeyResult = records::DescribeKMSKeyResult;
  using ListSnapshotBlocksParams = records::ListSnapshotBlocksParams;
  using GetSnapshotBlockParams = records::GetSnapshotBlockParams;
  using StartSnapshotParams = records::StartSnapshotParams;
  using PutSnapshotBlockParams = records::PutSnapshotBlockParams;
  using CompleteSnapshotParams = records::CompleteSnapshotParams;
  using DescribeKMSKeyParams = records::DescribeKMSKeyParams;
  using ExportTaskState = records::ExportTaskState;
  using ImportVMSnapshotInfo = records::ImportVMSnapshotInfo;
  using ImportVMResult = records::ImportVMResult;
  using CreateImageFromInstanceResult = records::CreateImageFromInstanceResult;
  using GetExportTaskStatusResult = records::GetExportTaskStatusResult;
  using ImportVMParams = records::ImportVMParams;
  using CreateImageFromInstanceParams = records::CreateImageFromInstanceParams;
  using LaunchVMFromExportedImageParams = records::LaunchVMFromExportedImageParams;
  using ExportInstanceParams = records::ExportInstanceParams;
  using GetExportTaskStatusParams = records::GetExportTaskStatusParams;
  using DeregisterImageParams = records::DeregisterImageParams;
  using UpdateBucketAclParams = records::UpdateBucketAclParams;
  using CreateVMImportRoleParams = records::CreateVMImportRoleParams;
  using CancelImportImageTaskParams = records::CancelImportImageTaskParams;
  using CancelExportTaskParams = records::CancelExportTaskParams;
  using RegisterImageParams = records::RegisterImageParams;
  using BootMode = records::BootMode;
  using InstanceTypeInfo = records::InstanceTypeInfo;
  using DescribeS3BucketsResult = records::DescribeS3BucketsResult;
  using S3BucketInfo = records::S3BucketInfo;

  using DoneCb = std::function<void(base::Error)>;
  using ListSnapshotBlocksDoneCb = std::function<void(base::Error, std::shared_ptr<ListSnapshotBlocksResult>)>;
  using GetSnapshotBlockDoneCb = std::function<void(base::Error, std::shared_ptr<GetSnapshotBlockResult>)>;
  using StartSnapshotDoneCb = std::function<void(base::Error, std::shared_ptr<StartSnapshotResult>)>;
  using DescribeKMSKeyDoneCb = std::function<void(base::Error, std::shared_ptr<DescribeKMSKeyResult>)>;

  ~AwsConnectorInterface() override = default;

  // The operations, in slot order.
  virtual void FetchIAMUserInfo(FetchIAMUserInfoParams params, DoneCb done) = 0;
  virtual void AttachVpnGateway(AttachVpnGatewayParams params, DoneCb done) = 0;
  virtual void CreateTransitGateway(CreateTransitGatewayParams params, DoneCb done) = 0;
  virtual void CreateTransitGatewayVpcAttachment(CreateTransitGatewayVpcAttachmentParams params, DoneCb done) = 0;
  virtual void CreateTransitGatewayRouteTable(CreateTransitGatewayRouteTableParams params, DoneCb done) = 0;
  virtual void DisassociateTransitGatewayRouteTable(DisassociateTransitGatewayRouteTableParams params, DoneCb done) = 0;
  virtual void AssociateTransitGatewayRouteTable(AssociateTransitGatewayRouteTableParams params, DoneCb done) = 0;
  virtual void CreateTransitGatewayMulticastDomain(CreateTransitGatewayMulticastDomainParams params, DoneCb done) = 0;
  virtual void CreateS3Bucket(CreateS3BucketParams params, DoneCb done) = 0;
  virtual void ImportVM(ImportVMParams params, DoneCb done) = 0;
  virtual void CreateVMInstance(CreateVMInstanceParams params, DoneCb done) = 0;
  virtual void CreateImageFromInstance(CreateImageFromInstanceParams params, DoneCb done) = 0;
  virtual void LaunchVMFromExportedImage(LaunchVMFromExportedImageParams params, DoneCb done) = 0;
  virtual void ExportInstance(ExportInstanceParams params, DoneCb done) = 0;
  virtual void GetExportTaskStatus(GetExportTaskStatusParams params, DoneCb done) = 0;
  virtual void FetchInstances(FetchInstancesParams params, DoneCb done) = 0;
  virtual void FetchClusterInstance(FetchClusterInstanceParams params, DoneCb done) = 0;
  virtual void StartInstance(StartInstanceParams params, DoneCb done) = 0;
  virtual void StopInstance(StopInstanceParams params, DoneCb done) = 0;
  virtual void TerminateInstance(TerminateInstanceParams params, DoneCb done) = 0;
  virtual void UpdateBucketAcl(UpdateBucketAclParams params, DoneCb done) = 0;
  virtual void CreateVMImportRole(CreateVMImportRoleParams params, DoneCb done) = 0;
  virtual void CreateEBSSnapshot(CreateEBSSnapshotParams params, DoneCb done) = 0;
  virtual void GetEBSSnapshotStatus(GetEBSSnapshotStatusParams params, DoneCb done) = 0;
  virtual void CreateEBSVolume(CreateEBSVolumeParams params, DoneCb done) = 0;
  virtual void AttachEBSVolume(AttachEBSVolumeParams params, DoneCb done) = 0;
  virtual void DeleteEBSVolume(DeleteEBSVolumeParams params, DoneCb done) = 0;
  virtual void DetachEBSVolume(DetachEBSVolumeParams params, DoneCb done) = 0;
  virtual void DeleteSnapshot(DeleteSnapshotParams params, DoneCb done) = 0;
  virtual void CopySnapshot(CopySnapshotParams params, DoneCb done) = 0;
  virtual void CreateObject(CreateObjectParams params, DoneCb done) = 0;
  virtual void ImportSnapshot(ImportSnapshotParams params, DoneCb done) = 0;
  virtual void GetImportSnapshotTaskStatus(GetImportSnapshotTaskStatusParams params, DoneCb done) = 0;
  virtual void RegisterImage(RegisterImageParams params, DoneCb done) = 0;
  virtual void DescribeEBSVolumes(DescribeEBSVolumesParams params, DoneCb done) = 0;
  virtual void AssociateAddress(AssociateAddressParams params, DoneCb done) = 0;
  virtual void CreateNetworkSecurityGroup(CreateNetworkSecurityGroupParams params, DoneCb done) = 0;
  virtual void ModifyInstanceSecurityGroup(ModifyInstanceSecurityGroupParams params, DoneCb done) = 0;
  virtual void SSMSendCommand(SSMSendCommandParams params, DoneCb done) = 0;
  virtual void SetRoleTags(SetRoleTagsParams params, DoneCb done) = 0;
  virtual void SetS3BucketTags(SetS3BucketTagsParams params, DoneCb done) = 0;
  virtual void ListSnapshotBlocks(ListSnapshotBlocksParams params, ListSnapshotBlocksDoneCb done) = 0;
  virtual void GetSnapshotBlock(GetSnapshotBlockParams params, GetSnapshotBlockDoneCb done) = 0;
  virtual void StartSnapshot(StartSnapshotParams params, StartSnapshotDoneCb done) = 0;
  virtual void PutSnapshotBlock(PutSnapshotBlockParams params, DoneCb done) = 0;
  virtual void RefreshCredentials(AWSBaseParams params, DoneCb done) = 0;
  virtual void CreateInstanceProfile(CreateInstanceProfileParams params, DoneCb done) = 0;
  virtual void CreateRole(CreateRoleParams params, DoneCb done) = 0;
  virtual void CreateNetworkInterface(CreateNetworkInterfaceParams params, DoneCb done) = 0;
  virtual void DescribeS3Buckets(DescribeS3BucketsParams params, DoneCb done) = 0;

  // The operations made from the call tables.
#define TARVEX_AWS_DECLARE_OP(Method, OpClass) \
  virtual void Method(records::Method##Params params, DoneCb done) = 0;
#define TARVEX_AWS_DECLARE_RESULT_OP(Method, OpClass)      \
  virtual void Method(records::Method##Params params,       \
                      std::function<void(base::Error, std::shared_ptr<records::Method##Result>)> done) = 0;
  TARVEX_AWS_CALL_OPS(TARVEX_AWS_DECLARE_OP, TARVEX_AWS_DECLARE_RESULT_OP)
#undef TARVEX_AWS_DECLARE_OP
#undef TARVEX_AWS_DECLARE_RESULT_OP
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_AWS_CONNECTOR_INTERFACE_H_
