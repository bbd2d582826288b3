// Reads one availability set.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_AVAILABILITY_SET_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_AVAILABILITY_SET_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class GetAvailabilitySetOp : public AzureRestOp {
 public:
  explicit GetAvailabilitySetOp(AzureConnectorInterface::GetAvailabilitySetParams params);

  const std::shared_ptr<AvailabilitySet>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  std::string name_;
  std::shared_ptr<AvailabilitySet> result_ = std::make_shared<AvailabilitySet>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GET_AVAILABILITY_SET_OP_H_
