// The Azure connector as its callers see it: asynchronous operations, each
// taking one argument record by value and a done callback.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"
#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/azure/rest_api.pb.h"

namespace tarvex::pellix::cloud::azure {

class AzureConnectorInterface {
 public:
  using DoneCb = std::function<void(const base::Error&)>;

  // The common part of every argument record.
  struct BaseParams {
    misc::BaseOp::Context::PtrConst context;
    std::shared_ptr<ConnectorContext> connector_context;
    int64_t reserved_id = -1;
    int32_t reserved_interval_msecs = 5000;
    int32_t reserved_count = 3;
    std::function<void(const std::string&)> progress_reporter;
  };

  struct NewConnectorContextParams {
    std::shared_ptr<const AzureCredentials> azure_credentials;
    int32_t instance_id = 0;
    std::shared_ptr<thread::ClosureRunner> closure_runner;
    misc::BaseOp::Context::PtrConst op_context;
    std::string proxy_host;
    int32_t proxy_port = 0;
    std::string proxy_userid;
    std::string proxy_password;
    std::function<void()> op_id_refresh_cb;
  };
  using NewConnectorContextDoneCb =
      std::function<void(std::shared_ptr<ConnectorContext>, const base::Error&)>;

  struct RefreshAccessTokenParams {
    BaseParams base_params;
  };

  struct GetOperationStatusResult {
    std::string response;
  };
  struct GetOperationStatusParams {
    BaseParams base_params;
    std::string location;
    int32_t try_after_secs = -1;
    std::string operation_id;
    std::shared_ptr<GetOperationStatusResult> result;
  };


  // A tag: key and value.
  using Tag = std::shared_ptr<std::pair<std::string, std::string>>;

  // One entry of a list result.
  struct ListEntityResult {
    std::string name;
    std::string id;
    std::string location;
    int32_t number_of_cores = 0;
    int64_t memory_in_mb = 0;
    int32_t os_type = 0;
    bool os_disk_is_managed = false;
    int32_t os_disk_size_gb = 0;
    int32_t data_disks_size_gb = 0;
    int32_t max_data_disk_count = 0;
    std::vector<std::string> private_ips;
    std::map<std::string, std::string> tags;
  };
  using ListEntityResults = std::shared_ptr<std::vector<ListEntityResult>>;

  // Resource groups.
  struct ListResourceGroupsParams {
    BaseParams base_params;
    // Null: the groups are listed and checked, not kept.
    ListEntityResults result;
  };
  struct CreateResourceGroupParams {
    BaseParams base_params;
    std::string location;
    std::string resource_group_name;
    std::vector<Tag> tags;
  };

  // Storage accounts and blob containers.
  struct ListStorageAccountsParams {
    BaseParams base_params;
    std::string resource_group_name;
    ListEntityResults result;
  };
  struct ListStorageKeyParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string storage_account_name;
    std::shared_ptr<ListEntityResult> result;
  };
  struct CreateStorageAccountParams {
    BaseParams base_params;
    std::string storage_account_name;
    std::string location;
    std::string sku_name;
    std::string resource_group_name;
    std::string kind;
    bool supports_https_traffic_only = true;
    std::vector<Tag> tags;
  };
  // The storage-account part of the blob records.
  struct CommonStorageParams {
    std::string resource_group_name;
    std::string storage_account_name;
    std::string storage_container_name;
    // The account's shared key (Base64, as Azure issues it).
    std::string storage_access_key;
  };
  struct ListServiceSASParams {
    BaseParams base_params;
    // The account; its container and key are not read.
    CommonStorageParams storage_params;
    std::string canonicalized_resource_path;
    std::string signed_expiry;
    std::string signed_ip;
    std::string signed_permission;
    std::string signed_protocol;
    std::string signed_resource;
  };
  struct ListServiceSASResult {
    std::string service_sas_token;
  };
  struct CreateStorageContainerParams {
    BaseParams base_params;
    std::string storage_account_name;
    std::string storage_container_name;
    std::string resource_group_name;
  };
  struct ListStorageContainersParams {
    BaseParams base_params;
    std::string storage_account_name;
    std::string storage_access_key;
    ListEntityResults result;
  };

  // Blobs. A blob is named by account, container and name, or given whole
  // as a URL.
  struct CreateBlobParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string blob_name;
    int32_t unused_number = 0;
    int64_t blob_size = 0;
  };
  struct WritePageRangeParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    // Put Page From URL: the source blob, sent as x-ms-copy-source.
    std::string source_url;
    std::string dest_blob_name;
    // Given whole, or built from the names.
    std::string dest_blob_url;
    int64_t source_offset = 0;
    int64_t dest_offset = 0;
    int64_t length = 0;
    bool write_from_url = false;
    ZeroCopyBuffer::PtrConst data;
    bool clear_range = false;
    // dest_blob_url carries a shared access signature: sent unsigned.
    bool is_sas_dest = false;
  };
  struct GetPageRangesParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string src_url;
    std::string blob_name;
    std::string prev_snapshot;
    std::string snapshot;
    int64_t start_offset = 0;
    // 0 or less: to the end of the blob.
    int64_t end_offset = 0;
    bool is_sas_src = false;
    std::string prev_snapshot_url;
  };
  struct GetPageRangesResult {
    std::vector<std::pair<int64_t, int64_t>> page_ranges;
    std::vector<std::pair<int64_t, int64_t>> clear_ranges;
  };
  struct ListStorageBlobsParams {
    BaseParams base_params;
    std::string storage_account_name;
    std::string storage_access_key;
    std::string storage_container_name;
    ListEntityResults result;
  };
  struct GetBlobRangeParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string blob_url;
    std::string blob_name;
    int64_t offset = 0;
    // 0 or less: to the end of the blob.
    int64_t length = 0;
    std::string snapshot_id;
    bool get_content_md5 = false;
  };
  struct GetBlobRangeResult {
    std::string blob_name;
    std::string snapshot_id;
    int64_t offset = 0;
    int64_t content_length = 0;
    std::string data;
    std::string content_md5;
  };
  struct GetBlobPropertiesParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string blob_url;
    std::string blob_name;
    std::string snapshot_id;
  };
  struct SetBlobPropertiesParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string blob_url;
    std::string blob_name;
    int64_t blob_size = 0;
  };
  struct SnapshotBlobParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string storage_resource_group_name;
    std::string blob_url;
    std::string blob_name;
  };
  struct SnapshotBlobResult {
    std::string blob_name;
    std::string snapshot_id;
    int64_t blob_size_bytes = -1;
    int64_t blob_logical_size_bytes = -1;
    std::string blob_etag;
  };
  struct DeleteBlobParams {
    BaseParams base_params;
    CommonStorageParams storage_params;
    std::string storage_resource_group_name;
    // The blob's URL; when set, the names above are not read.
    std::string storage_uri;
    std::string blob_name;
    std::string snapshot_id;
  };
  struct CopyBlobParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string src_blob_url;
    std::string src_blob_name;
    std::string src_storage_account_name;
    std::string src_storage_container_name;
    std::string dest_blob_name;
    std::string dest_storage_account_name;
    std::string dest_storage_container_name;
    // Empty: looked up in resource_group_name.
    std::string dest_storage_access_key;
    bool is_status_request = false;
    bool wait_for_completion = false;
  };

  // Networking.
  struct ListNetworkSecurityGroupsParams {
    BaseParams base_params;
    std::string resource_group_name;
    ListEntityResults result;
  };
  struct ListVirtualNetworksParams {
    BaseParams base_params;
    std::string resource_group_name;
    ListEntityResults result;
  };
  struct ListSubnetsParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string virtual_network_name;
    ListEntityResults result;
  };
  struct IpConfiguration {
    std::string name;
    std::string vnet_name;
    std::string subnet_name;
    // Of the virtual network, and of the public IP address when one is named.
    std::string resource_group_name;
    std::string public_ip_name;
    bool primary = false;
  };
  struct CreateNetworkInterfaceParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string location;
    std::string network_interface_name;
    std::string network_security_group_name;
    std::string network_security_group_resource_group_name;
    bool enable_accelerated_networking = false;
    bool primary = false;
    std::shared_ptr<std::vector<IpConfiguration>> ip_configurations;
  };
  struct CreateNetworkInterfaceResult {
    std::string id;
  };
  struct GetNetworkInterfaceParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string network_interface_id;
  };
  struct DeleteNetworkInterfaceParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string network_interface_name;
  };
  struct CreatePrivateEndpointParams {
    BaseParams base_params;
    std::string name;
    std::string location;
    std::string resource_group_name;
    std::string vnet_name;
    std::string private_link_service_id;
    std::string subnet_name;
    std::vector<Tag> tags;
  };
  struct CreatePrivateEndpointResult {
    std::string private_endpoint_id;
    std::string fqdn;
    std::string private_ip;
  };
  struct DeletePrivateEndpointParams {
    BaseParams base_params;
    std::string name;
    std::string resource_group_name;
    // The private DNS record of the endpoint and the address it must name
    // to be removed with it; empty: no record.
    std::string fqdn;
    std::string private_ip;
  };

  // Virtual machines.
  struct GetVMInfoParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string vm_name;
  };
  struct PowerOffVMParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string vm_name;
  };
  struct ListVirtualMachinesParams {
    BaseParams base_params;
    std::string resource_group_name;
    // Empty: every VM of the group.
    std::string vm_name;
    ListEntityResults result;
  };
  struct ListVMOptionsParams {
    BaseParams base_params;
    std::string location;
    ListEntityResults result;
  };
  struct ListAvailabilitySetsParams {
    BaseParams base_params;
    std::string resource_group_name;
    ListEntityResults result;
  };
  struct GetAvailabilitySetParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string availability_set_name;
  };
  struct CreateVMDiskParams {
    std::string caching;
    std::string create_option;
    std::string name;
    int64_t disk_size_gb = 0;
    int64_t lun = 0;
    std::string vhd_uri;
    std::string managed_disk_id;
    std::string storage_account_type;
  };
  struct CreateVMParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string location;
    std::string os_type;
    std::string vm_name;
    std::string vm_size;
    std::shared_ptr<CreateVMDiskParams> os_disk;
    std::shared_ptr<std::vector<CreateVMDiskParams>> data_disks;
    // One per interface, in network-profile order.
    std::shared_ptr<std::vector<CreateNetworkInterfaceParams>> network_interfaces;
    std::string unused_text_1;
    std::string unused_text_2;
    std::vector<Tag> tags;
    bool keep_vm_running = true;
    std::shared_ptr<void> unused_shared;
    std::string license_type;
    std::shared_ptr<Plan> plan;
    std::string availability_set_id;
    std::vector<std::string> zones;
    bool create_from_image = false;
    bool fail_if_nic_exists = false;
  };
  struct DeleteClonedVMParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string vm_name;
    // Empty: the cloned VM's default interface name.
    std::string nic_name;
    bool delete_private_ip = false;
  };
  struct CreateClonedVMParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string os_disk_vhd_uri;
    std::string hyper_v_generation;
    std::string storage_account_id;
    std::string network_resource_group;
    std::string vnet_name;
    std::string subnet_name;
    std::string os_type;
    std::string vm_name;
    std::string vm_size;
    std::vector<std::string> list_data_disk_url;
    // Receives the new VM's description.
    std::shared_ptr<ListEntityResult> result;
    bool use_managed_disks = false;
    bool create_managed_disk = false;
    std::string managed_os_disk_name;
    std::string os_disk_sku;
    std::vector<std::string> list_managed_data_disk_name;
    std::vector<std::string> list_managed_data_disk_sku;
    int32_t max_no_of_data_disks_supported = 0;
    bool has_max_no_of_data_disks_supported = false;
    std::string availability_set_id;
  };
  struct ImportVMParams {
    BaseParams base_params;
    std::string import_kind;
    std::string resource_group_name;
    std::string network_resource_group_name;
    std::string vnet_name;
    std::string subnet_name;
    std::string disk_vhd_uri;
    std::string location;
    std::string storage_resource_group_name;
    std::string storage_account_name;
    std::string storage_container_name;
    int32_t disk_size_gb = 0;
    std::string converter_vm_name;
  };
  struct RunCommandParams {
    BaseParams base_params;
    std::string vm_name;
    std::string resource_group_name;
    std::shared_ptr<RunCommandRequest> run_command_request;
  };

  // Managed disks and snapshots.
  struct ManagedDiskParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string disk_id;
  };
  struct CreateOrUpdateManagedDiskParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::shared_ptr<DiskOrSnapshotInfo> disk_info;
    bool poll_status_only = false;
    bool fail_if_exists = false;
    bool is_update = false;
  };
  struct DeleteManagedDiskParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string disk_name;
  };
  struct ManagedSnapshotParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string snapshot_id;
    bool is_managed_disk = false;
  };
  struct CreateSnapshotParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string disk_id;
    std::string disk_location;
    std::string snapshot_uuid;
    std::string create_option;
    std::string source_resource_id;
    std::string sku_name;
    int64_t disk_size_gb = 0;
    bool incremental = false;
    std::string disk_access_id;
    std::vector<Tag> tags;
  };
  struct UpdateSnapshotParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string snapshot_name;
    std::string sku_name;
    Tag tag;
    bool add_tag = false;
    std::string disk_access_id;
    bool allow_all_network_access = false;
  };
  // What a SAS URL grants: Azure's "Read" or "Write".
  enum AccessLevel : uint8_t { kAccessLevelRead = 0, kAccessLevelWrite = 1 };
  struct GetSASUrlParams {
    BaseParams base_params;
    std::string resource_group_name;
    std::string snapshot_id;
    int64_t duration_secs = 0;
    // kAccessLevelWrite only for a disk.
    AccessLevel access_level = kAccessLevelRead;
    bool is_managed_disk = false;
  };
  struct GetSASUrlResult {
    std::string sas_url;
  };
  struct CreateDiskAccessParams {
    BaseParams base_params;
    std::string name;
    std::string resource_group_name;
    std::string location;
    std::vector<Tag> tags;
    bool create_private_endpoint = false;
    CreatePrivateEndpointParams private_endpoint_params;
  };
  struct CreateDiskAccessResult {
    std::string disk_access_id;
    std::string private_endpoint_id;
    std::string private_endpoint_fqdn;
    std::string private_endpoint_ip_address;
  };
  struct DeleteDiskAccessParams {
    BaseParams base_params;
    std::string name;
    std::string resource_group_name;
  };

  template <typename Result>
  using ResultDoneCb = std::function<void(const base::Error&, std::shared_ptr<Result>)>;

  virtual ~AzureConnectorInterface() = default;

  virtual void NewConnectorContext(NewConnectorContextParams params,
                                   NewConnectorContextDoneCb done) = 0;
  virtual void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) = 0;
  virtual void ListResourceGroups(ListResourceGroupsParams params, DoneCb done) = 0;
  virtual void ListStorageAccounts(ListStorageAccountsParams params, DoneCb done) = 0;
  virtual void ListStorageKey(ListStorageKeyParams params, DoneCb done) = 0;
  virtual void ListStorageContainers(ListStorageContainersParams params, DoneCb done) = 0;
  virtual void ListStorageBlobs(ListStorageBlobsParams params, DoneCb done) = 0;
  virtual void ListNetworkSecurityGroups(ListNetworkSecurityGroupsParams params, DoneCb done) = 0;
  virtual void ListVirtualNetworks(ListVirtualNetworksParams params, DoneCb done) = 0;
  virtual void ListSubnets(ListSubnetsParams params, DoneCb done) = 0;
  virtual void ListVirtualMachines(ListVirtualMachinesParams params, DoneCb done) = 0;
  virtual void ListVMOptions(ListVMOptionsParams params, DoneCb done) = 0;
  virtual void CreateClonedVM(CreateClonedVMParams params, DoneCb done) = 0;
  virtual void CreateSnapshot(CreateSnapshotParams params,
                              ResultDoneCb<DiskOrSnapshotInfo> done) = 0;
  virtual void GetSASUrl(GetSASUrlParams params, ResultDoneCb<GetSASUrlResult> done) = 0;
  virtual void DeleteClonedVM(DeleteClonedVMParams params, DoneCb done) = 0;
  virtual void PowerOffVM(PowerOffVMParams params, DoneCb done) = 0;
  virtual void DeleteBlob(DeleteBlobParams params, DoneCb done) = 0;
  virtual void CopyBlob(CopyBlobParams params, DoneCb done) = 0;
  virtual void SnapshotBlob(SnapshotBlobParams params, ResultDoneCb<SnapshotBlobResult> done) = 0;
  virtual void GetBlobProperties(GetBlobPropertiesParams params, ResultDoneCb<BlobProperties> done) = 0;
  virtual void GetBlobRange(GetBlobRangeParams params, ResultDoneCb<GetBlobRangeResult> done) = 0;
  virtual void GetPageRanges(GetPageRangesParams params, ResultDoneCb<GetPageRangesResult> done) = 0;
  virtual void GetVMInfo(GetVMInfoParams params, ResultDoneCb<VMInfo> done) = 0;
  virtual void GetSnapshotInfo(ManagedSnapshotParams params,
                               ResultDoneCb<DiskOrSnapshotInfo> done) = 0;
  virtual void RevokeAccess(ManagedSnapshotParams params, DoneCb done) = 0;
  virtual void DeleteSnapshot(ManagedSnapshotParams params, DoneCb done) = 0;
  virtual void GetDiskInfo(ManagedDiskParams params, ResultDoneCb<DiskOrSnapshotInfo> done) = 0;
  virtual void CreateOrUpdateManagedDisk(CreateOrUpdateManagedDiskParams params,
                                         ResultDoneCb<DiskOrSnapshotInfo> done) = 0;
  virtual void DeleteManagedDisk(DeleteManagedDiskParams params, DoneCb done) = 0;
  virtual void DeleteNetworkInterface(DeleteNetworkInterfaceParams params, DoneCb done) = 0;
  virtual void GetNetworkInterface(GetNetworkInterfaceParams params,
                                   ResultDoneCb<NetworkInterfaceResponse> done) = 0;
  virtual void CreateNetworkInterface(CreateNetworkInterfaceParams params,
                                      ResultDoneCb<CreateNetworkInterfaceResult> done) = 0;
  virtual void CreateVM(CreateVMParams params, ResultDoneCb<VMInfo> done) = 0;
  virtual void CreateStorageAccount(CreateStorageAccountParams params,
                                    ResultDoneCb<CreateStorageAccountResponse> done) = 0;
  virtual void CreateStorageContainer(CreateStorageContainerParams params,
                                      ResultDoneCb<CreateStorageContainerResponse> done) = 0;
  virtual void CreateResourceGroup(CreateResourceGroupParams params,
                                   ResultDoneCb<ResourceGroupDetails> done) = 0;
  virtual void RunCommand(RunCommandParams params, DoneCb done) = 0;
  virtual void GetOperationStatus(GetOperationStatusParams params, DoneCb done) = 0;
  virtual void ImportVM(ImportVMParams params, DoneCb done) = 0;
  virtual void WritePageRange(WritePageRangeParams params, DoneCb done) = 0;
  virtual void CreateBlob(CreateBlobParams params, DoneCb done) = 0;
  virtual void ListServiceSAS(ListServiceSASParams params, ResultDoneCb<ListServiceSASResult> done) = 0;
  virtual void SetBlobProperties(SetBlobPropertiesParams params, DoneCb done) = 0;
  virtual void UpdateSnapshot(UpdateSnapshotParams params,
                              ResultDoneCb<DiskOrSnapshotInfo> done) = 0;
  virtual void ListAvailabilitySets(ListAvailabilitySetsParams params, DoneCb done) = 0;
  virtual void GetAvailabilitySet(GetAvailabilitySetParams params,
                                  ResultDoneCb<AvailabilitySet> done) = 0;
  virtual void DeletePrivateEndpoint(DeletePrivateEndpointParams params, DoneCb done) = 0;
  virtual void DeleteDiskAccess(DeleteDiskAccessParams params, DoneCb done) = 0;
  virtual void CreatePrivateEndpoint(CreatePrivateEndpointParams params,
                                     ResultDoneCb<CreatePrivateEndpointResult> done) = 0;
  virtual void CreateDiskAccess(CreateDiskAccessParams params,
                                ResultDoneCb<CreateDiskAccessResult> done) = 0;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_INTERFACE_H_
