// Reports the state of one instance export task and, once it has completed,
// the exported disk file and its size in the bucket.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EXPORT_TASK_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EXPORT_TASK_STATUS_OP_H_

#include <memory>

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace Aws::S3 {
class S3Client;
}

namespace tarvex::pellix::cloud::aws {

class GetExportTaskStatusOp : public StorageOp {
 public:
  explicit GetExportTaskStatusOp(records::GetExportTaskStatusParams params);
  ~GetExportTaskStatusOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchExportTask();
  void GetDiskSize();

  records::GetExportTaskStatusParams params_;
  std::shared_ptr<Aws::S3::S3Client> s3_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EXPORT_TASK_STATUS_OP_H_
