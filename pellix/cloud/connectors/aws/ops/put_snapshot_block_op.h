// Writes one block into a snapshot started through the EBS direct API; the
// caller's checksum is sent unchanged.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_PUT_SNAPSHOT_BLOCK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_PUT_SNAPSHOT_BLOCK_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::EBS {
class EBSClient;
}

namespace tarvex::pellix::cloud::aws {

class PutSnapshotBlockOp : public StorageOp {
 public:
  explicit PutSnapshotBlockOp(records::PutSnapshotBlockParams params);
  ~PutSnapshotBlockOp() override;

 protected:
  void StartImpl() override;

 private:
  void PutSnapshotBlock();

  records::PutSnapshotBlockParams params_;
  std::shared_ptr<Aws::EBS::EBSClient> ebs_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_PUT_SNAPSHOT_BLOCK_OP_H_
