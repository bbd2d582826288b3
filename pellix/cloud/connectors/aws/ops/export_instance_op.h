// Exports one EC2 instance into an S3 bucket as a VMware disk image: grants
// the export service access to the bucket, then creates the export task and
// hands back its id (that of a task already running for the instance too).

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPORT_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPORT_INSTANCE_OP_H_

#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/base/error.pb.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_bool(pellix_aws_connector_check_if_exported_before);

namespace tarvex::pellix::cloud::aws {

class ExportInstanceOp : public StorageOp {
 public:
  explicit ExportInstanceOp(records::ExportInstanceParams params);
  ~ExportInstanceOp() override;

  // The id of the export task that 'message' names ("export-i-" and the
  // letters and digits after it); empty when it names none.
  static std::string ExistingExportTaskId(const std::string& message);

 protected:
  void StartImpl() override;

 private:
  base::ErrorProto::Type ValidateRequest() const;
  void UpdateBucketAcl();
  void ExportInstance();

  records::ExportInstanceParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPORT_INSTANCE_OP_H_
