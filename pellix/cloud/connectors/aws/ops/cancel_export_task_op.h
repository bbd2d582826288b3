// Cancels one instance export task.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_EXPORT_TASK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_EXPORT_TASK_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

// The constructor checks the parameters and gets the client; StartImpl then sends the request.
class CancelExportTaskOp : public StorageOp {
 public:
  explicit CancelExportTaskOp(records::CancelExportTaskParams params);
  ~CancelExportTaskOp() override;

 protected:
  void StartImpl() override;

 private:
  // Sends one request; its answer handler schedules this method again for a retry.
  void CancelExportTask();

  // Kept as a member because each attempt builds its request from it.
  records::CancelExportTaskParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_EXPORT_TASK_OP_H_
