// Has the Blob service copy a blob server-side into a destination blob, or
// reads the state of a copy under way, and follows it when asked.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_COPY_BLOB_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_COPY_BLOB_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/azure_rest_op.h"

namespace tarvex::pellix::cloud::azure {

class CopyBlobOp : public AzureRestOp {
 public:
  explicit CopyBlobOp(AzureConnectorInterface::CopyBlobParams params);

 protected:
  void StartImpl() override;

 private:
  void CopyBlob();

  AzureConnectorInterface::CopyBlobParams params_;
  std::string key_;
  std::string src_url_;
  bool is_status_request_ = false;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_COPY_BLOB_OP_H_
