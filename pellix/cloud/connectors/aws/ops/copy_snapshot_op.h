// Copies one EBS snapshot into a destination region (or its own), reusing a
// copy there that bears the caller's description; an encrypted copy carries
// a URL presigned in the source region. Optionally waits for completion.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_COPY_SNAPSHOT_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_COPY_SNAPSHOT_OP_H_

#include <memory>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(aws_connector_presigned_url_validity_secs);

namespace tarvex::pellix::cloud::aws {

class CopySnapshotOp : public StorageOp {
 public:
  explicit CopySnapshotOp(records::CopySnapshotParams params);
  ~CopySnapshotOp() override;

 protected:
  void StartImpl() override;

 private:
  void CheckSnapshotExists();
  void DescribeSourceSnapshot();
  void CopySnapshot();
  void WaitForSnapshotCompletion();
  // Waits when asked, else finishes.
  void Copied();
  const std::string& DestRegion() const;
  // The request's body in the log and, with the trace verbosity flag, the trace.
  void Dump(const std::string& payload);

  records::CopySnapshotParams params_;
  std::shared_ptr<Aws::EC2::EC2Client> source_ec2_client_;
  std::shared_ptr<Aws::EC2::EC2Client> dest_ec2_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_COPY_SNAPSHOT_OP_H_
