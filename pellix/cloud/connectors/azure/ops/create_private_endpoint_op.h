// Creates a private endpoint for a private link resource, waits until it is
// provisioned and approved, and keeps an A record for it in the private DNS
// zone of --private_dns_zone_id. An endpoint that fails before it was
// confirmed is deleted again.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_PRIVATE_ENDPOINT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_PRIVATE_ENDPOINT_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CreatePrivateEndpointOp : public AzureRestOp {
 public:
  explicit CreatePrivateEndpointOp(AzureConnectorInterface::CreatePrivateEndpointParams params);

  const std::shared_ptr<AzureConnectorInterface::CreatePrivateEndpointResult>& result() const {
    return result_;
  }

 protected:
  void StartImpl() override;
  void CleanupAndFinishOpHelper() override;

 private:
  void CreateOrFetchPrivateEndpoint();
  void OnEndpoint(const Rpc& rpc);
  void CreateDnsRecord();
  void OnRecord(const Rpc& rpc);
  // Ends the op with the sanity error of 'check'.
  void SanityFail(const std::string& check);
  bool RetryStep(std::function<void()> step);
  std::string RecordUrl() const;

  AzureConnectorInterface::CreatePrivateEndpointParams params_;
  std::shared_ptr<AzureConnectorInterface::CreatePrivateEndpointResult> result_ =
      std::make_shared<AzureConnectorInterface::CreatePrivateEndpointResult>();
  bool fetch_phase_ = false;
  bool record_check_ = true;
  bool record_verify_ = false;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_PRIVATE_ENDPOINT_OP_H_
