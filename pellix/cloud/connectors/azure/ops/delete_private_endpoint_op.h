// Deletes a private endpoint (best effort) and then its A record in the
// private DNS zone, while the record still names the endpoint's address.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_ENDPOINT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_ENDPOINT_OP_H_

#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class DeletePrivateEndpointOp : public AzureRestOp {
 public:
  explicit DeletePrivateEndpointOp(AzureConnectorInterface::DeletePrivateEndpointParams params);

 protected:
  void StartImpl() override;

 private:
  void DeletePrivateEndpoint();
  void DeleteDnsRecord();
  void OnRecord(const Rpc& rpc);

  AzureConnectorInterface::DeletePrivateEndpointParams params_;
  bool record_check_ = true;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_DELETE_PRIVATE_ENDPOINT_OP_H_
