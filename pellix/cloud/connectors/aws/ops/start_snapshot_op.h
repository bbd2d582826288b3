// Starts a snapshot to be written block by block through the EBS direct API:
// resolves a key alias to its ARN, starts the snapshot, confirms it is
// pending (deleting it otherwise) and hands back its id after a settle wait.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_SNAPSHOT_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(morvane_aws_start_snapshot_delay_msecs);

namespace Aws::EBS {
class EBSClient;
}

namespace tarvex::pellix::cloud::aws {

class StartSnapshotOp : public StorageOp {
 public:
  explicit StartSnapshotOp(records::StartSnapshotParams params);
  ~StartSnapshotOp() override;

  // Never null; the id is set only on success.
  const std::shared_ptr<records::StartSnapshotResult>& result() const {
    return start_snapshot_result_;
  }
  // The key reference to resolve through KMS: a bare alias or key id, or the
  // alias of an alias ARN; empty for a key ARN.
  static std::string KeyAliasOf(const std::string& kms_key_arn);

 protected:
  void StartImpl() override;

 private:
  void FetchKMSKeyDetails();
  void StartSnapshot();
  void CheckEBSSnapshot(std::string snapshot_id);
  void DeleteSnapshot(std::string snapshot_id);
  // Passes progress on and keeps this operation's id fresh.
  std::function<void(const std::string&)> ProgressRelay();

  records::StartSnapshotParams params_;
  std::shared_ptr<Aws::EBS::EBSClient> ebs_client_;
  std::shared_ptr<records::StartSnapshotResult> start_snapshot_result_;
  std::string kms_key_alias_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_START_SNAPSHOT_OP_H_
