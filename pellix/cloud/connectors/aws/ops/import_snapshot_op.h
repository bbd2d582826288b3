// Starts the import of a disk image in S3 as an EBS snapshot, after making
// sure the VM-import role may read the bucket; hands back the task id.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_SNAPSHOT_OP_H_

#include <string>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class ImportSnapshotOp : public StorageOp {
 public:
  explicit ImportSnapshotOp(records::ImportSnapshotParams params);
  ~ImportSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void ImportSnapshot();

  records::ImportSnapshotParams params_;
  std::string vmimport_role_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_IMPORT_SNAPSHOT_OP_H_
