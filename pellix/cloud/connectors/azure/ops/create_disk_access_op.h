// Creates a disk access, waits until it is provisioned and, when asked,
// gives it an approved private endpoint. A failure removes what was made:
// the endpoint, then the disk access.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DISK_ACCESS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DISK_ACCESS_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreateDiskAccessOp : public AzureRestOp {
 public:
  explicit CreateDiskAccessOp(AzureConnectorInterface::CreateDiskAccessParams params);

  const std::shared_ptr<AzureConnectorInterface::CreateDiskAccessResult>& result() const { return result_; }

 protected:
  void StartImpl() override;
  void CleanupAndFinishOpHelper() override;

 private:
  void CreateOrFetchDiskAccess();
  void CreateDiskAccessDone(const Rpc& rpc);
  void MaybeCreatePrivateEndpoint();
  void MaybeDeleteDiskAccess();
  void SanityFail(const std::string& check);

  AzureConnectorInterface::CreateDiskAccessParams params_;
  std::shared_ptr<AzureConnectorInterface::CreateDiskAccessResult> result_ =
      std::make_shared<AzureConnectorInterface::CreateDiskAccessResult>();
  bool fetch_ = false;
  bool endpoint_ = false;
  base::ErrorProto::Type saved_error_ = base::ErrorProto::kNoError;
  std::string saved_detail_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_DISK_ACCESS_OP_H_
