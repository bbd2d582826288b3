// Cancels one EC2 import task (an image import); a task that EC2 no longer
// knows counts as cancelled.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_IMAGE_TASK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_IMAGE_TASK_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/cancel_import_task_op.h"

namespace tarvex::pellix::cloud::aws {

class CancelImportImageTaskOp : public CancelImportTaskOp {
 public:
  explicit CancelImportImageTaskOp(records::CancelImportImageTaskParams params);
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_IMAGE_TASK_OP_H_
