// Reads an account SAS token (blob objects, read only, HTTPS, valid from a
// day before to a day after now) into the caller's record.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_SAS_TOKEN_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_SAS_TOKEN_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class FindSASTokenOp : public AzureRestOp {
 public:
  explicit FindSASTokenOp(AzureConnectorInterface::ListStorageKeyParams params);

  // The request body for a wall-clock time in seconds.
  static std::string Body(int64_t now_secs);

 protected:
  void StartImpl() override;

 private:
  std::string account_;
  std::shared_ptr<AzureConnectorInterface::ListEntityResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_FIND_SAS_TOKEN_OP_H_
