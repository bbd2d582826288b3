// The Google Cloud connector as its callers see it: asynchronous operations,
// each taking its argument record by value and a done callback, and the
// records the operations are made from. Any thread may call: each call runs
// as an operation on its record's op_context and calls done once when it
// ends.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_INTERFACE_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_INTERFACE_H_

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "open_util/misc/base_op.h"
#include "pellix/base/error.h"
#include "pellix/cloud/base/credentials.pb.h"
#include "pellix/cloud/connector_context.h"
#include "pellix/cloud/connectors/gcp/gcp_entities.pb.h"

namespace tarvex::pellix::cloud::gcp {

class GcpConnectorInterface {
 public:
  using DoneCb = std::function<void(base::Error)>;
  using NewConnectorContextDoneCb =
      std::function<void(std::shared_ptr<ConnectorContext>, base::Error)>;

  // The common front of every argument record.
  struct BaseParams {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    int64_t task_id = -1;  // only for log texts
    std::function<void(const std::string&)> progress_reporter;
  };

  struct KeyValue {
    std::string key;
    std::string value;
  };
  struct Scheduling {
    bool automatic_restart = true;
    std::string on_host_maintenance = "MIGRATE";
    bool preemptible = false;
  };
  struct ServiceAccount {
    std::string email;
    std::vector<std::string> scopes;
  };
  struct VMTags {
    std::vector<std::string> items;
  };
  struct VMMetadata {
    std::string fingerprint;  // sent back by a metadata update
    std::vector<std::shared_ptr<KeyValue>> items;
  };
  struct VMNetworkInterfaceAccessConfigs {
    std::string type;
    std::string name;
    std::string nat_ip;
    std::string network_tier;
  };
  struct VMNetworkInterface {
    std::string network_ip;
    std::string name;
    std::string network;     // resource URLs, as the Compute API returns them
    std::string subnetwork;
    std::vector<std::shared_ptr<VMNetworkInterfaceAccessConfigs>> access_configs;
  };
  struct VMDisk {
    struct GuestOsFeatures {
      std::string type;
    };
    struct DiskEncryptionKey {
      std::string kms_key_name;
    };
    int64_t id = -1;  // index on the instance, where known
    std::string name;
    bool is_bootable = false;
    std::string device_name;
    std::string type;
    int32_t disk_size_gb = -1;
    std::string mode;
    std::string description;
    std::string status;
    std::string source;
    bool auto_delete = false;
    std::string interface;
    std::string region;  // set only for a regional disk
    std::vector<std::string> replica_zones;
    std::vector<std::string> licenses;
    std::vector<std::shared_ptr<GuestOsFeatures>> guest_os_features;
    std::shared_ptr<DiskEncryptionKey> disk_encryption_key;
    std::map<std::string, std::string> labels;
  };
  struct VMInfo {
    std::string id;
    std::string name;
    std::string description;
    std::string status;
    std::string status_message;
    std::string zone;
    std::string region;
    std::string machine_type;
    std::vector<std::shared_ptr<VMNetworkInterface>> network_interfaces;
    std::shared_ptr<VMMetadata> metadata;
    std::vector<std::shared_ptr<VMDisk>> disks;  // local SSDs are not listed
    std::shared_ptr<VMTags> tags;
    std::shared_ptr<Scheduling> scheduling;
    std::vector<std::shared_ptr<ServiceAccount>> service_accounts;
    std::map<std::string, std::string> labels;
    bool deletion_protection = false;
    bool can_ip_forward = false;
  };
  struct Instance {
    std::string id;
    std::string name;
    std::string network;
    std::string subnetwork;
    std::string network_ip;
    std::shared_ptr<VMMetadata> metadata;
    std::shared_ptr<VMTags> tags;
    std::map<std::string, std::string> labels;
    bool is_running = false;
    int64_t size_gb = -1;  // -1 when a disk's size is missing
    std::vector<std::shared_ptr<VMDisk>> disks;
  };

  struct FetchVMInfoResult {
    std::shared_ptr<VMInfo> vm_info;  // set when the read succeeds
  };
  struct CreateVMFromDisksResult {
    std::string id;
    std::string name;
  };
  struct CreateVMFromImageResult {
    std::string instance_name;
    std::string ip_address;  // internal address of the first network interface
  };
  struct FetchAvailabilityZonesResult {
    std::vector<std::string> zones;  // appended in the order of the answer
  };
  struct FetchSubnetPropertiesResult {
    std::string region;
    std::string zone;
  };
  struct TriggerCloudFunctionResult {
    std::string status_message;
    std::string response;
  };
  struct GetCloudFunctionInfoResult {
    std::string name;
    std::string status;
    std::string https_trigger_url;
  };

  struct FetchDiskInfoResult {
    std::shared_ptr<DiskInfo> disk_info;  // a new copy of the decoded disk resource, replacing the previous pointer
  };
  struct FetchSnapshotInfoResult {
    std::string id;  // id
    std::string name;  // name
    std::string description;  // description
    std::string status;  // status
    std::string source_disk;  // the last '/'-separated part of source_disk (the disk's name)
    std::map<std::string, std::string> labels;  // the entries of labels_map, inserted
    int32_t disk_size_gb = -1;  // disk_size_gb (0 when the response has none)
  };
  struct FetchProjectInfoResult {
    std::string id;  // the project resource's id
    std::string name;  // the project resource's name
    std::string default_service_account;  // the project's default service account
    std::shared_ptr<VMMetadata> metadata = std::make_shared<VMMetadata>();  // the project's common instance metadata: fingerprint, and one shared KeyValue per item, app
  };
  struct FetchRegionsParams : BaseParams {
    std::string project_id;  // project whose regions are listed
    std::shared_ptr<std::vector<std::string>> result;  // receives the region names, appended
  };
  struct FetchAvailabilityZonesParams : BaseParams {
    std::string project_id;  // project
    std::string region;  // region whose zones are listed
    std::shared_ptr<FetchAvailabilityZonesResult> result;  // receives the zone names
  };
  struct ListProjectsParams : BaseParams {
    std::function<void()> op_id_refresh_listener;  // registered on the operation as an operation-id refresh listener
    std::shared_ptr<std::vector<std::string>> result;  // receives the id of every listed project, appended in the order of the listing
  };
  struct FetchProjectInfoParams : BaseParams {
    std::string project_id;  // project whose Compute Engine project resource is read
    std::shared_ptr<FetchProjectInfoResult> result;  // receives the project
  };
  struct UpdateProjectMetadataParams : BaseParams {
    std::string project_id;  // project whose common instance metadata is changed
    std::string username;  // user whose SSH key is added
    std::string public_key;  // the user's SSH public key
    bool add_key = true;  // true: add the pair; false: remove exactly this pair
  };
  struct UpdateInstanceMetadataParams : BaseParams {
    std::string instance_name;
    std::string project_id;
    std::string zone;
    std::string username;  // the user whose SSH key is added or removed
    std::string public_key;  // the user's public key
    std::shared_ptr<KeyValue> key_value;  // the metadata item that marks keys added by the calling task
    bool add_key = false;  // true: add the key; false: remove it
    std::function<void()> op_id_refresh_listener;  // an operation-id refresh listener, registered when set
  };
  struct FetchInstancesParams : BaseParams {
    std::string project_id;  // project whose instances are listed
    std::string zone;  // zone whose instances are listed
    std::string region;  // region whose regional disks are also read for disk sizes; may be empty
    std::vector<std::string> instance_ids;  // when not empty, only instances whose id is in the list are returned
    std::function<void()> op_id_refresh_listener;  // an operation-id refresh listener, registered when set
    std::shared_ptr<std::vector<Instance>> instances;  // result holder: the operation appends one Instance per instance kept
  };
  struct FetchVMInfoParams : BaseParams {
    std::string zone;
    std::string project_id;
    std::string instance_name;  // the instance to read
    std::shared_ptr<FetchVMInfoResult> result;  // result holder
  };
  struct CreateVMFromDisksParams : BaseParams {
    std::string instance_name;  // name of the instance to create
    std::string project_id;
    std::string description;
    std::string zone;
    bool deletion_protection = false;
    bool can_ip_forward = false;
    std::string machine_type;  // machine type name
    std::string restore_id;  // identifier of this creation, compared with the instance's metadata item kTarvexRestoreMeta
    std::vector<std::shared_ptr<VMNetworkInterface>> network_interfaces;
    std::vector<std::shared_ptr<VMDisk>> disks;  // existing disks to attach; exactly one has is_bootable set
    std::shared_ptr<VMMetadata> metadata;  // may be empty
    std::shared_ptr<VMTags> tags;  // may be empty
    std::shared_ptr<Scheduling> scheduling;  // may be empty
    std::vector<std::shared_ptr<ServiceAccount>> service_accounts;
    std::map<std::string, std::string> labels;
    std::shared_ptr<CreateVMFromDisksResult> result;  // result holder
  };
  struct DeleteSnapshotParams : BaseParams {
    std::string snapshot_name;  // snapshot to delete
    std::string project_id;  // project that owns the snapshot
  };
  struct DeleteDiskParams : BaseParams {
    std::string zone;  // zone of a zonal disk
    std::string region;  // region of a regional disk; when not empty the disk is regional
    std::string disk_name;  // disk to delete
    std::string project_id;  // project that owns the disk
  };
  struct FetchSnapshotInfoParams : BaseParams {
    std::string snapshot_name;  // snapshot to read
    std::string project_id;  // project that owns the snapshot
    std::shared_ptr<FetchSnapshotInfoResult> result;  // receives the snapshot's properties; must be set
  };
  struct FetchDiskInfoParams : BaseParams {
    std::string zone;  // zone of a zonal disk
    std::string disk_name;  // disk to read
    std::string project_id;  // project that owns the disk
    std::string region;  // region of a regional disk; when not empty the disk is regional, whatever zone holds
    std::shared_ptr<FetchDiskInfoResult> result;  // receives the decoded disk; must be set
  };
  struct CreateSnapshotParams : BaseParams {
    std::string zone;  // zone of the source disk when it is zonal; may be a full zone URL, only its last '/'-separa
    std::string region;  // region of the source disk when it is regional; when not empty it wins over zone
    std::string disk_name;  // source disk
    std::string snapshot_name;  // name of the new snapshot
    std::string project_id;  // project of the disk and the snapshot
    std::string description;  // description of the new snapshot
    bool wait_until_ready = false;  // wait until the snapshot is READY (result then filled)
    std::map<std::string, std::string> labels;  // labels of the new snapshot
    std::shared_ptr<FetchSnapshotInfoResult> result;  // receives the new snapshot's id, name, description and status; must be set
  };
  struct CreateDiskParams : BaseParams {
    std::string disk_name;  // name of the new disk
    std::string disk_type;  // disk type name (for example "pd-ssd"), the last part of the disk type path "zones/%s/diskT
    int32_t size_gb = -1;  // size in GB; a negative value selects creation from a snapshot
    std::string zone;  // zone of a zonal disk
    std::string region;  // region of a regional disk; when not empty the disk is regional
    std::vector<std::string> replica_zones;  // replica zones of a regional disk
    std::string project_id;  // project of the new disk
    std::string description;  // description of the new disk
    bool wait_until_ready = false;  // wait until the new disk reports "READY" before finishing
    std::string snapshot_name;  // source snapshot (creation from a snapshot)
    std::string source_project_id;  // project that holds the source image or snapshot
    std::string image_name;  // source image (creation from an image)
    std::map<std::string, std::string> labels;  // labels of the new disk
    std::vector<std::string> licenses;  // licenses of the new disk
    std::vector<std::string> guest_os_features;  // guest OS feature types of the new disk
    std::shared_ptr<FetchSnapshotInfoResult> result;  // receives the new disk's id, name, description and status when wait_until_ready is set; mus
    std::string kms_key_name;  // Cloud KMS key for the disk's encryption key
  };
  struct AttachDiskParams : BaseParams {
    std::string zone;  // zone of the instance and of the disk
    std::string instance_name;  // instance to attach to
    std::string project_id;  // project of the instance and the disk
    std::string disk_name;  // disk to attach
    std::string type;  // attachment type, sent as the body key "type"
    std::string mode;  // attachment mode, sent as the body key "mode"
    bool boot = false;  // sent as the body key "boot"
    bool auto_delete = false;  // sent as the body key "autoDelete"
    bool wait_until_attached = false;  // wait until the disk shows as attached before finishing
    std::string device_name;  // device name on the instance, sent as "deviceName"
    std::function<void()> op_id_refresh_listener;  // registered on the operation (see Algorithms)
  };
  struct DetachDiskParams : BaseParams {
    std::string zone;  // zone of the instance
    std::string instance_name;  // instance to detach from
    std::string project_id;  // project of the instance
    std::string device_name;  // device to detach; only its last '-'-separated part is sent
    bool wait_until_detached = false;  // wait until the disk is gone from the instance before finishing
    std::function<void()> op_id_refresh_listener;  // registered on the operation
  };
  struct CreateVMFromImageParams : BaseParams {
    std::string instance_name;  // name of the instance to create
    std::string region;  // region of the subnetwork
    std::string zone;
    std::string project_id;
    std::string machine_type;  // machine type name
    std::string image_name;  // source image
    std::string image_project_id;  // project that owns the image
    std::string network;  // a network name, or a path containing "/", used unchanged
    std::string subnetwork;  // a subnetwork name, or a path containing "/", used unchanged
    bool is_fleet_instance = false;  // adds the fleet-instance metadata, startup script, tags, service account and key name below
    std::string startup_script;  // value of the metadata item "startup-script"; may be empty
    std::vector<std::string> tags;  // network tags; may be empty
    std::string service_account;  // may be empty
    std::string kms_key_name;  // may be empty
    std::function<void()> op_id_refresh_listener;  // an operation-id refresh listener, registered when set
    std::shared_ptr<CreateVMFromImageResult> result;  // result holder
  };
  struct DeleteInstanceParams : BaseParams {
    std::string instance_name;  // the instance to delete; also the name of its static internal address
    std::string project_id;
    std::string region;  // region of the static internal address
    std::string zone;
    bool wait_for_completion = false;  // wait until the instance is gone before finishing
    std::function<void()> op_id_refresh_listener;  // an operation-id refresh listener, registered when set
  };
  struct StopInstanceParams : BaseParams {
    std::string instance_name;  // the instance to stop
    std::string project_id;
    std::string zone;
    bool wait_for_completion = false;  // wait until the instance is stopped before finishing
  };
  struct FetchSubnetPropertiesParams : BaseParams {
    std::string subnet_name;  // subnetwork whose region and zone are wanted
    std::string vpc_name;  // VPC network that contains the subnetwork
    std::string project_id;  // project of the network
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<FetchSubnetPropertiesResult> result;  // receives the region and a zone
  };
  struct ListSubnetsParams : BaseParams {
    std::string region;  // region whose subnetworks are listed
    std::string project_id;  // project
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::unordered_map<std::string, std::string>> result;  // receives subnetwork name to VPC network name
  };
  struct ListVpcParams : BaseParams {
    std::string project_id;  // project whose VPC networks are listed
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::vector<std::string>> result;  // receives the network names, appended
  };
  struct GenerateSSHKeysParams : BaseParams {
    std::string username;  // comment of the key and the user named in the log
    std::string key_file_name;  // file name of the private key under the directory of the flag gcp_restore_ssh_keys_filepath
    std::function<void()> op_id_refresh_listener;  // an operation-id refresh listener, registered when set
  };
  struct GetHostProjectParams : BaseParams {
    std::string project_id;  // service project; must not be empty
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::string> result;  // receives the host project's name
  };
  struct ListUsableSubnetsParams : BaseParams {
    std::string project_id;  // project whose usable subnetworks are listed; must not be empty
    std::string region;  // only subnetworks of this region enter the result; must not be empty
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::unordered_map<std::string, std::string>> result;  // receives subnetwork name to VPC network name
  };
  struct ListServerlessVPCLocationsParams : BaseParams {
    std::string project_id;  // project
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::vector<std::string>> result;  // receives the location ids, appended
  };
  struct ListVPCConnectorsParams : BaseParams {
    std::string project_id;  // project
    std::string region;  // location (region) of the connectors
    std::function<void()> op_id_refresh_listener;  // registered on the operation
    std::shared_ptr<std::unordered_map<std::string, std::string>> result;  // receives connector name to network
  };
  struct UploadFileToStorageParams : BaseParams {
    std::string bucket_name;  // Cloud Storage bucket
    std::string local_file_path;  // local file to copy
    std::string object_name;  // object name inside the bucket
    std::function<void()> op_id_refresh_listener;  // registered on the operation
  };
  struct TriggerCloudFunctionParams : BaseParams {
    std::string url;  // the HTTPS trigger URL of the function
    std::function<void()> op_id_refresh_listener;  // as above
    std::shared_ptr<TriggerCloudFunctionResult> result;  // receives the function's answer
  };
  struct DeployCloudFunctionParams : BaseParams {
    std::string function_name;  // short name of the function
    std::string project_id;  // project of the function
    std::string region;  // location of the function
    std::string entry_point;  // sent as entryPoint
    std::string runtime;  // sent as runtime
    int32_t available_memory_mb = -1;  // sent as availableMemoryMb
    std::string timeout;  // sent as timeout ("540s"), unless empty
    std::string vpc_connector;  // sent as vpcConnector
    int32_t max_instances = -1;  // sent as maxInstances
    std::string source_archive_url;  // sent as sourceArchiveUrl
    bool wait_for_deployment = false;  // wait until the function is active before finishing
    std::function<void()> op_id_refresh_listener;  // as above
    std::shared_ptr<std::string> result;  // receives the function's HTTPS trigger URL once the function is active
  };
  struct GetCloudFunctionInfoParams : BaseParams {
    std::string function_name;  // short name of the function
    std::string project_id;  // project of the function
    std::string region;  // location of the function
    std::function<void()> op_id_refresh_listener;  // as above
    std::shared_ptr<GetCloudFunctionInfoResult> result;  // receives the function
  };
  struct DeleteCloudFunctionParams : BaseParams {
    std::string function_name;  // short name of the function
    std::string project_id;  // project of the function
    std::string region;  // location of the function
    bool wait_for_deletion = false;  // wait until the function is gone before finishing
    std::function<void()> op_id_refresh_listener;  // as above
  };
  struct ListIpAddressesParams : BaseParams {
    std::string region;  // region whose addresses are listed
    std::string project_id;  // project
    std::function<void()> op_id_refresh_listener;  // carried into the operation, which neither registers nor calls it
  };

  struct NewConnectorContextParams {
    std::shared_ptr<const GcpCredentials> credentials;
    std::string proxy_host;
    int64_t proxy_port = -1;
    std::string proxy_username;
    std::string proxy_password;
    int32_t instance_id = -1;
    std::shared_ptr<thread::ClosureRunner> closure_runner;
    misc::BaseOp::Context::PtrConst op_context;  // required
    std::function<void()> op_id_refresh_listener;
  };
  struct RefreshAccessTokenParams {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
  };

  virtual ~GcpConnectorInterface() = default;
  virtual void NewConnectorContext(NewConnectorContextParams params,
                                   NewConnectorContextDoneCb done) = 0;
  virtual void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) = 0;
  virtual void FetchRegions(FetchRegionsParams params, DoneCb done) = 0;
  virtual void FetchAvailabilityZones(FetchAvailabilityZonesParams params, DoneCb done) = 0;
  virtual void ListProjects(ListProjectsParams params, DoneCb done) = 0;
  virtual void FetchProjectInfo(FetchProjectInfoParams params, DoneCb done) = 0;
  virtual void UpdateProjectMetadata(UpdateProjectMetadataParams params, DoneCb done) = 0;
  virtual void UpdateInstanceMetadata(UpdateInstanceMetadataParams params, DoneCb done) = 0;
  virtual void FetchInstances(FetchInstancesParams params, DoneCb done) = 0;
  virtual void FetchVMInfo(FetchVMInfoParams params, DoneCb done) = 0;
  virtual void CreateVMFromDisks(CreateVMFromDisksParams params, DoneCb done) = 0;
  virtual void DeleteSnapshot(DeleteSnapshotParams params, DoneCb done) = 0;
  virtual void DeleteDisk(DeleteDiskParams params, DoneCb done) = 0;
  virtual void FetchSnapshotInfo(FetchSnapshotInfoParams params, DoneCb done) = 0;
  virtual void FetchDiskInfo(FetchDiskInfoParams params, DoneCb done) = 0;
  virtual void CreateSnapshot(CreateSnapshotParams params, DoneCb done) = 0;
  virtual void CreateDisk(CreateDiskParams params, DoneCb done) = 0;
  virtual void AttachDisk(AttachDiskParams params, DoneCb done) = 0;
  virtual void DetachDisk(DetachDiskParams params, DoneCb done) = 0;
  virtual void CreateVMFromImage(CreateVMFromImageParams params, DoneCb done) = 0;
  virtual void DeleteInstance(DeleteInstanceParams params, DoneCb done) = 0;
  virtual void StopInstance(StopInstanceParams params, DoneCb done) = 0;
  virtual void FetchSubnetProperties(FetchSubnetPropertiesParams params, DoneCb done) = 0;
  virtual void ListSubnets(ListSubnetsParams params, DoneCb done) = 0;
  virtual void ListVpc(ListVpcParams params, DoneCb done) = 0;
  virtual void GenerateSSHKeys(GenerateSSHKeysParams params, DoneCb done) = 0;
  virtual void GetHostProject(GetHostProjectParams params, DoneCb done) = 0;
  virtual void ListUsableSubnets(ListUsableSubnetsParams params, DoneCb done) = 0;
  virtual void ListServerlessVPCLocations(ListServerlessVPCLocationsParams params, DoneCb done) = 0;
  virtual void ListVPCConnectors(ListVPCConnectorsParams params, DoneCb done) = 0;
  virtual void UploadFileToStorage(UploadFileToStorageParams params, DoneCb done) = 0;
  virtual void TriggerCloudFunction(TriggerCloudFunctionParams params, DoneCb done) = 0;
  virtual void DeployCloudFunction(DeployCloudFunctionParams params, DoneCb done) = 0;
  virtual void GetCloudFunctionInfo(GetCloudFunctionInfoParams params, DoneCb done) = 0;
  virtual void DeleteCloudFunction(DeleteCloudFunctionParams params, DoneCb done) = 0;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_INTERFACE_H_
