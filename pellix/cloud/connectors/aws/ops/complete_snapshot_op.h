// Seals a snapshot written through the EBS direct API with the number of
// blocks written; asks again while AWS says pending.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_COMPLETE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_COMPLETE_SNAPSHOT_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::EBS {
class EBSClient;
}

namespace tarvex::pellix::cloud::aws {

class CompleteSnapshotOp : public StorageOp {
 public:
  explicit CompleteSnapshotOp(records::CompleteSnapshotParams params);
  ~CompleteSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void CompleteSnapshot();

  records::CompleteSnapshotParams params_;
  std::shared_ptr<Aws::EBS::EBSClient> ebs_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_COMPLETE_SNAPSHOT_OP_H_
