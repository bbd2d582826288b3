// Deletes one EBS snapshot; a flag also retries errors that are not
// retryable.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_SNAPSHOT_OP_H_

#include <cstdint>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_bool(aws_connector_delete_snapshot_retry_all_errors);

namespace tarvex::pellix::cloud::aws {

class DeleteSnapshotOp : public StorageOp {
 public:
  explicit DeleteSnapshotOp(records::DeleteSnapshotParams params);
  ~DeleteSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteSnapshot();
  bool ShouldRetryAllErrors();

  records::DeleteSnapshotParams params_;
  int32_t all_errors_retry_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_SNAPSHOT_OP_H_
