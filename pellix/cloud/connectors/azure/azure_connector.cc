#include "pellix/cloud/connectors/azure/azure_connector.h"

#include <glog/logging.h>

#include <utility>

#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/ops/copy_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/create_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_range_op.h"
#include "pellix/cloud/connectors/azure/ops/get_page_ranges_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_blobs_op.h"
#include "pellix/cloud/connectors/azure/ops/set_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/snapshot_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/write_page_range_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cloned_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/create_cloud_service_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_cloned_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/import_vm_op_factory.h"
#include "pellix/cloud/connectors/azure/ops/create_disk_access_op.h"
#include "pellix/cloud/connectors/azure/ops/create_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/create_or_update_managed_disk_op.h"
#include "pellix/cloud/connectors/azure/ops/create_private_endpoint_op.h"
#include "pellix/cloud/connectors/azure/ops/create_snapshot_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_account_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"
#include "pellix/cloud/connectors/azure/ops/create_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_disk_access_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_managed_disk_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_snapshot_op.h"
#include "pellix/cloud/connectors/azure/ops/get_disk_info_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_private_endpoint_op.h"
#include "pellix/cloud/connectors/azure/ops/find_storage_key_op.h"
#include "pellix/cloud/connectors/azure/ops/get_availability_set_op.h"
#include "pellix/cloud/connectors/azure/ops/get_network_interface_op.h"
#include "pellix/cloud/connectors/azure/ops/get_vm_info_op.h"
#include "pellix/cloud/connectors/azure/ops/list_availability_sets_op.h"
#include "pellix/cloud/connectors/azure/ops/list_network_security_groups_op.h"
#include "pellix/cloud/connectors/azure/ops/list_resource_groups_op.h"
#include "pellix/cloud/connectors/azure/ops/list_service_sas_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_accounts_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_containers_op.h"
#include "pellix/cloud/connectors/azure/ops/list_subnets_op.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/azure/ops/list_virtual_networks_op.h"
#include "pellix/cloud/connectors/azure/ops/list_vm_options_op.h"
#include "pellix/cloud/connectors/azure/ops/power_off_vm_op.h"
#include "pellix/cloud/connectors/azure/ops/run_command_op.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/ops/get_sas_url_op.h"
#include "pellix/cloud/connectors/azure/ops/get_snapshot_info_op.h"
#include "pellix/cloud/connectors/azure/ops/revoke_access_op.h"
#include "pellix/cloud/connectors/azure/ops/update_snapshot_op.h"
#include "pellix/cloud/connectors/azure/ops/login_op.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "pellix/cloud/connectors/common/op_start.h"

namespace tarvex::pellix::cloud::azure {

using base::ErrorProto;
using connectors::CompletionHolding;
using connectors::ErrorOf;


AzureConnector::~AzureConnector() {
  muter_.MuteCallbacks();
  muter_.WaitForCompletion(__FILE__, __LINE__);
}

base::Error AzureConnector::CheckCredentials(const AzureCredentials& c) {
  const auto type = static_cast<SubscriptionType>(c.subscription_type());
  const auto missing = [](const char* what) {
    return base::Error(ErrorProto::kInvalidRequest,
                       std::string("Azure credentials lack the ") + what);
  };
  if (c.subscription_id().empty()) return missing("subscription id");
  if (c.application_id().empty()) return missing("application id");
  if (c.application_key().empty()) return missing("application key");
  if (c.tenant_id().empty() && type != kAzureStackADFS) return missing("tenant id");
  if (type != kAzureCommercial && type != kAzureGovCloud) {
    if (c.azure_stack_region().empty()) return missing("Azure Stack region");
    if (c.azure_stack_hub_domain_name().empty()) return missing("Azure Stack hub domain name");
  }
  return base::Error();
}

void AzureConnector::StartOp(std::shared_ptr<AzureConnectorBaseOp> op, DoneCb done) {
  CHECK(op);
  CHECK(done);
  AzureConnectorBaseOp* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw)); };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

template <typename Op, typename Result>
void AzureConnector::StartWithResult(std::shared_ptr<Op> op, ResultDoneCb<Result> done) {
  CHECK(op);
  CHECK(done);
  Op* raw = op.get();
  std::function<void()> report = [raw, done = std::move(done)] { done(ErrorOf(*raw), raw->result()); };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

void AzureConnector::NewConnectorContext(NewConnectorContextParams params,
                                         NewConnectorContextDoneCb done) {
  CHECK(done);
  if (!params.azure_credentials) {
    done(nullptr, base::Error(ErrorProto::kInvalidRequest, "No Azure credentials"));
    return;
  }
  const AzureCredentials& creds = *params.azure_credentials;
  base::Error error = CheckCredentials(creds);
  if (!error.ok()) {
    LOG(ERROR) << error.error_detail();
    done(nullptr, std::move(error));
    return;
  }
  const auto type = static_cast<SubscriptionType>(creds.subscription_type());
  auto context = std::make_shared<AzureConnectorContext>(
      ManagementEndpoint(type, creds.azure_stack_region(), creds.azure_stack_hub_domain_name()), -1,
      params.instance_id, params.closure_runner, params.azure_credentials, std::move(params.proxy_host),
      params.proxy_port, std::move(params.proxy_userid), std::move(params.proxy_password));
  misc::BaseOp::Context::PtrConst op_context = params.op_context;
  if (op_context && !op_context->closure_runner) {
    auto with_runner = std::make_shared<misc::BaseOp::Context>(*op_context);
    with_runner->closure_runner = params.closure_runner;
    op_context = std::move(with_runner);
  }
  auto op = LoginOp::CreatePtr(op_context, context);
  if (params.op_id_refresh_cb) op->AddOpIdRefreshListener(params.op_id_refresh_cb);
  LoginOp* raw = op.get();
  std::function<void()> report = [raw, context, done = std::move(done)] {
    done(context, ErrorOf(*raw));
  };
  muter_.Wrap(&report);
  raw->Start(CompletionHolding(std::move(op), std::move(report)), true, nullptr);
}

void AzureConnector::RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) {
  StartOp(std::make_shared<LoginOp>(std::move(params.base_params.context),
                                    std::move(params.base_params.connector_context)),
          std::move(done));
}

// The operation table. An operation runs its op class, which takes the
// operation's argument record; a result op hands out what it made through
// result().

#define TARVEX_AZURE_CONNECTOR_OP(Operation, Params, OpClass)                \
  void AzureConnector::Operation(Params params, DoneCb done) {                \
    StartOp(std::make_shared<OpClass>(std::move(params)), std::move(done));   \
  }
#define TARVEX_AZURE_CONNECTOR_RESULT_OP(Operation, Params, Result, OpClass)          \
  void AzureConnector::Operation(Params params, ResultDoneCb<Result> done) {         \
    StartWithResult<OpClass, Result>(std::make_shared<OpClass>(std::move(params)),  \
                                     std::move(done));                              \
  }
TARVEX_AZURE_CONNECTOR_OP(ListResourceGroups, ListResourceGroupsParams, ListResourceGroupsOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateResourceGroup, CreateResourceGroupParams, ResourceGroupDetails,
                                 CreateCloudServiceOp)
TARVEX_AZURE_CONNECTOR_OP(ListStorageAccounts, ListStorageAccountsParams, ListStorageAccountsOp)
TARVEX_AZURE_CONNECTOR_OP(ListStorageKey, ListStorageKeyParams, FindStorageKeyOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateStorageAccount, CreateStorageAccountParams, CreateStorageAccountResponse,
                                 CreateStorageAccountOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(ListServiceSAS, ListServiceSASParams, ListServiceSASResult, ListServiceSASOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateStorageContainer, CreateStorageContainerParams,
                                 CreateStorageContainerResponse, CreateStorageContainerOp)
TARVEX_AZURE_CONNECTOR_OP(ListStorageContainers, ListStorageContainersParams, ListStorageContainersOp)
TARVEX_AZURE_CONNECTOR_OP(CreateBlob, CreateBlobParams, CreateBlobOp)
TARVEX_AZURE_CONNECTOR_OP(WritePageRange, WritePageRangeParams, WritePageRangeOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetPageRanges, GetPageRangesParams, GetPageRangesResult, GetPageRangesOp)
TARVEX_AZURE_CONNECTOR_OP(ListStorageBlobs, ListStorageBlobsParams, ListStorageBlobsOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetBlobRange, GetBlobRangeParams, GetBlobRangeResult, GetBlobRangeOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetBlobProperties, GetBlobPropertiesParams, BlobProperties, GetBlobPropertiesOp)
TARVEX_AZURE_CONNECTOR_OP(SetBlobProperties, SetBlobPropertiesParams, SetBlobPropertiesOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(SnapshotBlob, SnapshotBlobParams, SnapshotBlobResult, SnapshotBlobOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteBlob, DeleteBlobParams, DeleteBlobOp)
TARVEX_AZURE_CONNECTOR_OP(CopyBlob, CopyBlobParams, CopyBlobOp)
TARVEX_AZURE_CONNECTOR_OP(ListNetworkSecurityGroups, ListNetworkSecurityGroupsParams,
                          ListNetworkSecurityGroupsOp)
TARVEX_AZURE_CONNECTOR_OP(ListVirtualNetworks, ListVirtualNetworksParams, ListVirtualNetworksOp)
TARVEX_AZURE_CONNECTOR_OP(ListSubnets, ListSubnetsParams, ListSubnetsOp)
TARVEX_AZURE_CONNECTOR_OP(ListVirtualMachines, ListVirtualMachinesParams, ListVirtualMachinesOp)
TARVEX_AZURE_CONNECTOR_OP(ListVMOptions, ListVMOptionsParams, ListVMOptionsOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateSnapshot, CreateSnapshotParams, DiskOrSnapshotInfo, CreateSnapshotOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetSASUrl, GetSASUrlParams, GetSASUrlResult, GetSASUrlOp)
TARVEX_AZURE_CONNECTOR_OP(PowerOffVM, PowerOffVMParams, PowerOffVMOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetVMInfo, GetVMInfoParams, VMInfo, GetVMInfoOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetSnapshotInfo, ManagedSnapshotParams, DiskOrSnapshotInfo,
                                 GetSnapshotInfoOp)
TARVEX_AZURE_CONNECTOR_OP(RevokeAccess, ManagedSnapshotParams, RevokeAccessOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteSnapshot, ManagedSnapshotParams, DeleteSnapshotOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetDiskInfo, ManagedDiskParams, DiskOrSnapshotInfo, GetDiskInfoOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateOrUpdateManagedDisk, CreateOrUpdateManagedDiskParams,
                                 DiskOrSnapshotInfo, CreateOrUpdateManagedDiskOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteManagedDisk, DeleteManagedDiskParams, DeleteManagedDiskOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteNetworkInterface, DeleteNetworkInterfaceParams, DeleteNetworkInterfaceOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetNetworkInterface, GetNetworkInterfaceParams, NetworkInterfaceResponse,
                                 GetNetworkInterfaceOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateNetworkInterface, CreateNetworkInterfaceParams,
                                 CreateNetworkInterfaceResult, CreateNetworkInterfaceOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateVM, CreateVMParams, VMInfo, CreateVMOp)
TARVEX_AZURE_CONNECTOR_OP(RunCommand, RunCommandParams, RunCommandOp)
TARVEX_AZURE_CONNECTOR_OP(CreateClonedVM, CreateClonedVMParams, CreateClonedVMOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteClonedVM, DeleteClonedVMParams, DeleteClonedVMOp)

void AzureConnector::ImportVM(ImportVMParams params, DoneCb done) {
  CHECK(done);
  const std::string type = params.import_kind;
  std::shared_ptr<ConvertVMToAzureInterfaceOp> op = ImportVMOpFactory::CreatePtr(std::move(params));
  if (!op) {
    done(base::Error(ErrorProto::kInvalidRequest, "Unsupported VM import type: '" + type + "'"));
    return;
  }
  StartOp(std::move(op), std::move(done));
}
TARVEX_AZURE_CONNECTOR_OP(GetOperationStatus, GetOperationStatusParams, GetOperationStatusOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(UpdateSnapshot, UpdateSnapshotParams, DiskOrSnapshotInfo, UpdateSnapshotOp)
TARVEX_AZURE_CONNECTOR_OP(ListAvailabilitySets, ListAvailabilitySetsParams, ListAvailabilitySetsOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(GetAvailabilitySet, GetAvailabilitySetParams, AvailabilitySet,
                                 GetAvailabilitySetOp)
TARVEX_AZURE_CONNECTOR_OP(DeletePrivateEndpoint, DeletePrivateEndpointParams, DeletePrivateEndpointOp)
TARVEX_AZURE_CONNECTOR_OP(DeleteDiskAccess, DeleteDiskAccessParams, DeleteDiskAccessOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreatePrivateEndpoint, CreatePrivateEndpointParams,
                                 CreatePrivateEndpointResult, CreatePrivateEndpointOp)
TARVEX_AZURE_CONNECTOR_RESULT_OP(CreateDiskAccess, CreateDiskAccessParams, CreateDiskAccessResult,
                                 CreateDiskAccessOp)

}  // namespace tarvex::pellix::cloud::azure
