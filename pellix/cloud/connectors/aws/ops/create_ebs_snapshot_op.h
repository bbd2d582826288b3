// Takes a snapshot of one EBS volume at most once per unique tag value (a
// snapshot that already carries the tag is reused) and, when asked, waits
// until it is complete.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_SNAPSHOT_OP_H_

#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_bool(aws_create_snapshot_dry_run);

namespace tarvex::pellix::cloud::aws {

class CreateEBSSnapshotOp : public StorageOp {
 public:
  explicit CreateEBSSnapshotOp(records::CreateEBSSnapshotParams params);
  ~CreateEBSSnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void CreateEBSSnapshot();
  void WaitForSnapshotCompletion();
  records::CreateEBSSnapshotResult& Result();

  records::CreateEBSSnapshotParams params_;
  std::string snapshot_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_SNAPSHOT_OP_H_
