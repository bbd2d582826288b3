// Lists the KMS aliases of one region, page by page, into a map from the key
// an alias names to the alias.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_KMS_KEY_ALIASES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_KMS_KEY_ALIASES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::KMS {
class KMSClient;
}

namespace tarvex::pellix::cloud::aws {

class FetchKMSKeyAliasesOp : public StorageOp {
 public:
  explicit FetchKMSKeyAliasesOp(records::FetchKMSKeyAliasesParams params);
  ~FetchKMSKeyAliasesOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchKMSKeyAliases();

  records::FetchKMSKeyAliasesParams params_;
  std::shared_ptr<Aws::KMS::KMSClient> kms_client_;
  std::string marker_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_KMS_KEY_ALIASES_OP_H_
