// Cancels one snapshot import task; a task that is not there counts as
// cancelled.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_SNAPSHOT_TASK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_SNAPSHOT_TASK_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/cancel_import_task_op.h"

namespace tarvex::pellix::cloud::aws {

class CancelImportSnapshotTaskOp : public CancelImportTaskOp {
 public:
  explicit CancelImportSnapshotTaskOp(records::CancelImportSnapshotTaskParams params);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_SNAPSHOT_TASK_OP_H_
