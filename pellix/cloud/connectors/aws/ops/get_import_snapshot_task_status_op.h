// Reports the state of one snapshot import task and, when asked, polls while
// it is active; on completion hands back the new snapshot's id.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_IMPORT_SNAPSHOT_TASK_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_IMPORT_SNAPSHOT_TASK_STATUS_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int64(aws_connector_import_snapshot_wait_limit_secs);

namespace tarvex::pellix::cloud::aws {

class GetImportSnapshotTaskStatusOp : public StorageOp {
 public:
  explicit GetImportSnapshotTaskStatusOp(records::GetImportSnapshotTaskStatusParams params);
  ~GetImportSnapshotTaskStatusOp() override;

 protected:
  void StartImpl() override;

 private:
  void GetImportSnapshotTaskStatus();

  records::GetImportSnapshotTaskStatusParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_IMPORT_SNAPSHOT_TASK_STATUS_OP_H_
