// Reads the state of one EBS snapshot and, when asked, polls until it is
// complete, sooner the further it has progressed.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EBS_SNAPSHOT_STATUS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EBS_SNAPSHOT_STATUS_OP_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(aws_connector_max_error_retry_count);
DECLARE_int64(aws_connector_snapshot_wait_limit_secs);

namespace tarvex::pellix::cloud::aws {

class GetEBSSnapshotStatusOp : public StorageOp {
 public:
  explicit GetEBSSnapshotStatusOp(records::GetEBSSnapshotStatusParams params);
  ~GetEBSSnapshotStatusOp() override;

 protected:
  void StartImpl() override;

 private:
  using SnapshotCb = std::function<void(std::shared_ptr<const records::EBSSnapshot>)>;
  // One read; 'cb' gets the record, or null after a failure not retried.
  void FetchSnapshotDetails(SnapshotCb cb);
  void WaitForSnapshotCompletion();
  void Store(const records::EBSSnapshot& snapshot);

  records::GetEBSSnapshotStatusParams params_;
  std::string snapshot_id_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GET_EBS_SNAPSHOT_STATUS_OP_H_
