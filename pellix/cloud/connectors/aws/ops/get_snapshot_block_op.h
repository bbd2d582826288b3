// Reads one block of a snapshot through the EBS direct API, with the
// checksum AWS sent for it.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SNAPSHOT_BLOCK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SNAPSHOT_BLOCK_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::EBS {
class EBSClient;
}

namespace tarvex::pellix::cloud::aws {

class GetSnapshotBlockOp : public StorageOp {
 public:
  explicit GetSnapshotBlockOp(records::GetSnapshotBlockParams params);
  ~GetSnapshotBlockOp() override;

  // Never null; data_length is -1 and data null until a block was read.
  const std::shared_ptr<records::GetSnapshotBlockResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void GetSnapshotBlock();

  records::GetSnapshotBlockParams params_;
  std::shared_ptr<Aws::EBS::EBSClient> ebs_client_;
  std::shared_ptr<records::GetSnapshotBlockResult> result_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_SNAPSHOT_BLOCK_OP_H_
