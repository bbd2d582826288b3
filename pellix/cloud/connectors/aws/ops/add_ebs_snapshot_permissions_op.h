// Shares one EBS snapshot with one AWS account: the account may create
// volumes from it.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ADD_EBS_SNAPSHOT_PERMISSIONS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ADD_EBS_SNAPSHOT_PERMISSIONS_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class AddEBSSnapshotPermissionsOp : public StorageOp {
 public:
  explicit AddEBSSnapshotPermissionsOp(records::AddEBSSnapshotPermissionsParams params);
  ~AddEBSSnapshotPermissionsOp() override;

 protected:
  void StartImpl() override;

 private:
  void ModifySnapshotAttribute();

  records::AddEBSSnapshotPermissionsParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ADD_EBS_SNAPSHOT_PERMISSIONS_OP_H_
