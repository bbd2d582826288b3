// The facade of the Google Cloud connector: runs each call of
// GcpConnectorInterface as one operation. Its destructor mutes the done
// callbacks of the calls still running and waits for those already running.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_H_

#include "open_util/thread/callback_muter.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_interface.h"

namespace tarvex::pellix::cloud::gcp {

// Runs each call as one operation of the GCP operation families; calls whose
// operation is not part of this build answer kNotSupported.
class GcpConnector : public GcpConnectorInterface {
 public:
  GcpConnector() = default;
  // May block, as it waits for muted callbacks that are already running. Operations in progress
  // are not cancelled, and their effects in the cloud can still follow.
  ~GcpConnector() override;
  // Reports are bound to the muter of the object that started them, so a copy would have no hold
  // on the calls of its source.
  GcpConnector(const GcpConnector&) = delete;
  GcpConnector& operator=(const GcpConnector&) = delete;

  // Makes a new context and signs it in. The context given to done is null only when the
  // credentials are missing; after a failed sign-in it is set and comes with the error.
  void NewConnectorContext(NewConnectorContextParams params,
                           NewConnectorContextDoneCb done) override;
  // Uses the context in params instead of making one, so other holders of that context share the
  // outcome of the new sign-in.
  void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) override;
  // From here to the end, the methods are defined by macros that derive the record and op class
  // from the method name, so FetchRegions, FetchRegionsParams and FetchRegionsOp must be renamed
  // together.
  void FetchRegions(FetchRegionsParams params, DoneCb done) override;
  void FetchAvailabilityZones(FetchAvailabilityZonesParams params, DoneCb done) override;
  // The first of the calls that register the record's operation-id refresh listener, if set,
  // before the op starts.
  void ListProjects(ListProjectsParams params, DoneCb done) override;
  void FetchProjectInfo(FetchProjectInfoParams params, DoneCb done) override;
  void UpdateProjectMetadata(UpdateProjectMetadataParams params, DoneCb done) override;
  void UpdateInstanceMetadata(UpdateInstanceMetadataParams params, DoneCb done) override;
  void FetchInstances(FetchInstancesParams params, DoneCb done) override;
  void FetchVMInfo(FetchVMInfoParams params, DoneCb done) override;
  void CreateVMFromDisks(CreateVMFromDisksParams params, DoneCb done) override;
  void DeleteSnapshot(DeleteSnapshotParams params, DoneCb done) override;
  void DeleteDisk(DeleteDiskParams params, DoneCb done) override;
  void FetchSnapshotInfo(FetchSnapshotInfoParams params, DoneCb done) override;
  void FetchDiskInfo(FetchDiskInfoParams params, DoneCb done) override;
  void CreateSnapshot(CreateSnapshotParams params, DoneCb done) override;
  void CreateDisk(CreateDiskParams params, DoneCb done) override;
  void AttachDisk(AttachDiskParams params, DoneCb done) override;
  void DetachDisk(DetachDiskParams params, DoneCb done) override;
  void CreateVMFromImage(CreateVMFromImageParams params, DoneCb done) override;
  void DeleteInstance(DeleteInstanceParams params, DoneCb done) override;
  void StopInstance(StopInstanceParams params, DoneCb done) override;
  void FetchSubnetProperties(FetchSubnetPropertiesParams params, DoneCb done) override;
  void ListSubnets(ListSubnetsParams params, DoneCb done) override;
  void ListVpc(ListVpcParams params, DoneCb done) override;
  void GenerateSSHKeys(GenerateSSHKeysParams params, DoneCb done) override;
  void GetHostProject(GetHostProjectParams params, DoneCb done) override;
  void ListUsableSubnets(ListUsableSubnetsParams params, DoneCb done) override;
  // This call and the six below it are unmuted: done may run after the facade has been destroyed,
  // so it must not rely on the facade or on anything freed along with it.
  void ListServerlessVPCLocations(ListServerlessVPCLocationsParams params, DoneCb done) override;
  void ListVPCConnectors(ListVPCConnectorsParams params, DoneCb done) override;
  void UploadFileToStorage(UploadFileToStorageParams params, DoneCb done) override;
  void TriggerCloudFunction(TriggerCloudFunctionParams params, DoneCb done) override;
  void DeployCloudFunction(DeployCloudFunctionParams params, DoneCb done) override;
  void GetCloudFunctionInfo(GetCloudFunctionInfoParams params, DoneCb done) override;
  void DeleteCloudFunction(DeleteCloudFunctionParams params, DoneCb done) override;

 private:
  // Shared by all calls in progress, and muted once, in the destructor.
  thread::CallbackMuter muter_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_GCP_CONNECTOR_H_
