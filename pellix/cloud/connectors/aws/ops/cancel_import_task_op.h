// Cancels one EC2 import task (an image or a snapshot import); a task that EC2
// no longer knows counts as cancelled.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_TASK_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_TASK_OP_H_

#include <string>

#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class CancelImportTaskOp : public StorageOp {
 public:
  ~CancelImportTaskOp() override;

 protected:
  // 'what' names the task in the error text ("image", "snapshot").
  CancelImportTaskOp(const records::AWSBaseParams& base, const std::string& region_name,
                     std::string task_id, std::string cancel_reason, std::string what);

  void StartImpl() override;

 private:
  void CancelImportTask();

  const std::string task_id_;
  const std::string cancel_reason_;
  const std::string what_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CANCEL_IMPORT_TASK_OP_H_
