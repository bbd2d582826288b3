// The Azure connector: each operation turns its argument record into one op
// of the class that serves it and starts it; the caller's callback gets the
// op's error once it finished, unless the connector is gone.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_

#include <memory>

#include "open_util/thread/callback_muter.h"
#include "pellix/cloud/connectors/azure/azure_connector_interface.h"
#include "pellix/cloud/connectors/azure/util.h"

namespace tarvex::pellix::cloud::azure {

class AzureConnectorBaseOp;

class AzureConnector : public AzureConnectorInterface {
 public:
  // Identifies the deploying party in the "provider" tag of what it creates.
  static constexpr const char* kTarvexAzureProviderGuid = azure::kTarvexAzureProviderGuid;

  AzureConnector() = default;
  ~AzureConnector() override;

  void NewConnectorContext(NewConnectorContextParams params, NewConnectorContextDoneCb done) override;
  void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) override;
  void GetOperationStatus(GetOperationStatusParams params, DoneCb done) override;

  void ListResourceGroups(ListResourceGroupsParams params, DoneCb done) override;
  void CreateResourceGroup(CreateResourceGroupParams params, ResultDoneCb<ResourceGroupDetails> done) override;
  void ListStorageAccounts(ListStorageAccountsParams params, DoneCb done) override;
  void ListStorageKey(ListStorageKeyParams params, DoneCb done) override;
  void CreateStorageAccount(CreateStorageAccountParams params,
                            ResultDoneCb<CreateStorageAccountResponse> done) override;
  void ListServiceSAS(ListServiceSASParams params, ResultDoneCb<ListServiceSASResult> done) override;
  void CreateStorageContainer(CreateStorageContainerParams params,
                              ResultDoneCb<CreateStorageContainerResponse> done) override;
  void ListStorageContainers(ListStorageContainersParams params, DoneCb done) override;
  void CreateBlob(CreateBlobParams params, DoneCb done) override;
  void WritePageRange(WritePageRangeParams params, DoneCb done) override;
  void GetPageRanges(GetPageRangesParams params, ResultDoneCb<GetPageRangesResult> done) override;
  void ListStorageBlobs(ListStorageBlobsParams params, DoneCb done) override;
  void GetBlobRange(GetBlobRangeParams params, ResultDoneCb<GetBlobRangeResult> done) override;
  void GetBlobProperties(GetBlobPropertiesParams params, ResultDoneCb<BlobProperties> done) override;
  void SetBlobProperties(SetBlobPropertiesParams params, DoneCb done) override;
  void SnapshotBlob(SnapshotBlobParams params, ResultDoneCb<SnapshotBlobResult> done) override;
  void DeleteBlob(DeleteBlobParams params, DoneCb done) override;
  void CopyBlob(CopyBlobParams params, DoneCb done) override;
  void ListNetworkSecurityGroups(ListNetworkSecurityGroupsParams params, DoneCb done) override;
  void ListVirtualNetworks(ListVirtualNetworksParams params, DoneCb done) override;
  void ListSubnets(ListSubnetsParams params, DoneCb done) override;
  void ListVirtualMachines(ListVirtualMachinesParams params, DoneCb done) override;
  void ListVMOptions(ListVMOptionsParams params, DoneCb done) override;
  void CreateSnapshot(CreateSnapshotParams params, ResultDoneCb<DiskOrSnapshotInfo> done) override;
  void GetSASUrl(GetSASUrlParams params, ResultDoneCb<GetSASUrlResult> done) override;
  void PowerOffVM(PowerOffVMParams params, DoneCb done) override;
  void GetVMInfo(GetVMInfoParams params, ResultDoneCb<VMInfo> done) override;
  void GetSnapshotInfo(ManagedSnapshotParams params, ResultDoneCb<DiskOrSnapshotInfo> done) override;
  void RevokeAccess(ManagedSnapshotParams params, DoneCb done) override;
  void DeleteSnapshot(ManagedSnapshotParams params, DoneCb done) override;
  void GetDiskInfo(ManagedDiskParams params, ResultDoneCb<DiskOrSnapshotInfo> done) override;
  void CreateOrUpdateManagedDisk(CreateOrUpdateManagedDiskParams params,
                                 ResultDoneCb<DiskOrSnapshotInfo> done) override;
  void DeleteManagedDisk(DeleteManagedDiskParams params, DoneCb done) override;
  void DeleteNetworkInterface(DeleteNetworkInterfaceParams params, DoneCb done) override;
  void GetNetworkInterface(GetNetworkInterfaceParams params,
                           ResultDoneCb<NetworkInterfaceResponse> done) override;
  void CreateNetworkInterface(CreateNetworkInterfaceParams params,
                              ResultDoneCb<CreateNetworkInterfaceResult> done) override;
  void CreateVM(CreateVMParams params, ResultDoneCb<VMInfo> done) override;
  void RunCommand(RunCommandParams params, DoneCb done) override;
  void ImportVM(ImportVMParams params, DoneCb done) override;
  void CreateClonedVM(CreateClonedVMParams params, DoneCb done) override;
  void DeleteClonedVM(DeleteClonedVMParams params, DoneCb done) override;
  void UpdateSnapshot(UpdateSnapshotParams params, ResultDoneCb<DiskOrSnapshotInfo> done) override;
  void ListAvailabilitySets(ListAvailabilitySetsParams params, DoneCb done) override;
  void GetAvailabilitySet(GetAvailabilitySetParams params, ResultDoneCb<AvailabilitySet> done) override;
  void DeletePrivateEndpoint(DeletePrivateEndpointParams params, DoneCb done) override;
  void DeleteDiskAccess(DeleteDiskAccessParams params, DoneCb done) override;
  void CreatePrivateEndpoint(CreatePrivateEndpointParams params,
                             ResultDoneCb<CreatePrivateEndpointResult> done) override;
  void CreateDiskAccess(CreateDiskAccessParams params, ResultDoneCb<CreateDiskAccessResult> done) override;

  // The error of credentials that cannot build a context; ok when they can.
  static base::Error CheckCredentials(const AzureCredentials& credentials);

 private:
  void StartOp(std::shared_ptr<AzureConnectorBaseOp> op, DoneCb done);
  template <typename Op, typename Result>
  void StartWithResult(std::shared_ptr<Op> op, ResultDoneCb<Result> done);

  thread::CallbackMuter muter_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_
