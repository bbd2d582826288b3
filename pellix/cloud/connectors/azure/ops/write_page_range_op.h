// Writes, clears or copies from another blob's URL one byte range of a page
// blob (Put Page, Put Page From URL).

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_WRITE_PAGE_RANGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_WRITE_PAGE_RANGE_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class WritePageRangeOp : public AzureRestOp {
 public:
  explicit WritePageRangeOp(AzureConnectorInterface::WritePageRangeParams params);

 protected:
  void StartImpl() override;

 private:
  void WriteDataToBlob();
  void WritePageRangeUsingURL();
  // The request URL and the form of it that may be logged.
  std::string Url() const;
  std::string LoggedUrl() const;

  AzureConnectorInterface::WritePageRangeParams params_;
  Signer signer_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_WRITE_PAGE_RANGE_OP_H_
