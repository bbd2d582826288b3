// Grants SAS access to a snapshot or disk and waits for the SAS URL.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SAS_URL_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SAS_URL_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetSASUrlOp : public AzureRestOp {
 public:
  explicit GetSASUrlOp(AzureConnectorInterface::GetSASUrlParams params);

  const std::shared_ptr<AzureConnectorInterface::GetSASUrlResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  // Reads the SAS from the final result of the grant, at its Location, when
  // the status body carried none.
  void FetchResult(const std::string& location);
  AzureConnectorInterface::GetSASUrlParams params_;
  std::shared_ptr<AzureConnectorInterface::GetSASUrlResult> result_ =
      std::make_shared<AzureConnectorInterface::GetSASUrlResult>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_SAS_URL_OP_H_
