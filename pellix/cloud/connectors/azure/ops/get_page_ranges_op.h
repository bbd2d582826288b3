// Lists the valid and the cleared page ranges of a page blob, of one of its
// snapshots, or the difference from an earlier snapshot (Get Page Ranges).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_PAGE_RANGES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_PAGE_RANGES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetPageRangesOp : public AzureRestOp {
 public:
  explicit GetPageRangesOp(AzureConnectorInterface::GetPageRangesParams params);

  const std::shared_ptr<AzureConnectorInterface::GetPageRangesResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  AzureConnectorInterface::GetPageRangesParams params_;
  std::shared_ptr<AzureConnectorInterface::GetPageRangesResult> result_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_PAGE_RANGES_OP_H_
