// Imports one disk image, from S3 or from an EBS snapshot, as a machine
// image: makes sure of the VM-import role, starts the import task, polls it
// until it ends (cancelling it when the caller asks or it takes too long)
// and tags the new image and its snapshot.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_VM_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_VM_OP_H_

#include <cstdint>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_images.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(aws_connector_max_import_vm_retries);
DECLARE_int32(aws_connector_max_import_vm_wait_retries);

namespace tarvex::pellix::cloud::aws {

class ImportVMOp : public StorageOp {
 public:
  explicit ImportVMOp(records::ImportVMParams params);
  ~ImportVMOp() override;

 protected:
  void StartImpl() override;

 private:
  void ImportVM();
  void WaitForImportCompletion();
  void CancelImportImageTask();
  void SetImageAndSnapshotTags(const std::string& image_id, const std::string& snapshot_id);
  void RePoll();

  records::ImportVMParams params_;
  std::string disk_format_;
  std::string license_type_;
  std::string vmimport_role_;
  std::string import_task_id_;
  int32_t retry_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_VM_OP_H_
