// The Azure connector: each operation turns its argument record into one op
// of the class that serves it and starts it; the caller's callback gets the
// op's error once it finished, unless the connector is gone.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_

#include <memory>

#include "open_util/thread/callback_muter.h"
#include "pellix/cloud/connectors/azure/azure_connector_interface.h"

namespace tarvex::pellix::cloud::azure {

class AzureConnectorBaseOp;

class AzureConnector : public AzureConnectorInterface {
 public:
  // Identifies the deploying party in the "provider" tag of what it creates.
  static const char kTarvexAzureProviderGuid[];

  AzureConnector() = default;
  ~AzureConnector() override;

  void NewConnectorContext(NewConnectorContextParams params, NewConnectorContextDoneCb done) override;
  void RefreshAccessToken(RefreshAccessTokenParams params, DoneCb done) override;
  void GetOperationStatus(GetOperationStatusParams params, DoneCb done) override;

  // The error of credentials that cannot build a context; ok when they can.
  static base::Error CheckCredentials(const AzureCredentials& credentials);

 private:
  void StartOp(std::shared_ptr<AzureConnectorBaseOp> op, DoneCb done);

  thread::CallbackMuter muter_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_AZURE_CONNECTOR_H_
