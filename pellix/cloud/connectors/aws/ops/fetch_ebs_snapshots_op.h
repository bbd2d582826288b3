// Lists EBS snapshots by ids, by volume and by the unique tag (the given
// conditions all apply) into the connector's snapshot records.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_EBS_SNAPSHOTS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_EBS_SNAPSHOTS_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class FetchEBSSnapshotsOp : public StorageOp {
 public:
  explicit FetchEBSSnapshotsOp(records::FetchEBSSnapshotsParams params);
  ~FetchEBSSnapshotsOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchEBSSnapshots();

  records::FetchEBSSnapshotsParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_FETCH_EBS_SNAPSHOTS_OP_H_
