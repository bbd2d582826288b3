// Attaches one EBS volume to one instance under one device name, waits until
// it is attached and, when asked, marks it to go with the instance. The same
// attachment already in place is accepted; one elsewhere is refused.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_EBS_VOLUME_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_EBS_VOLUME_OP_H_

#include <cstdint>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int64(aws_connector_attach_ebs_volume_wait_limit_secs);

namespace tarvex::pellix::cloud::aws {

class AttachEBSVolumeOp : public StorageOp {
 public:
  explicit AttachEBSVolumeOp(records::AttachEBSVolumeParams params);
  ~AttachEBSVolumeOp() override;

 protected:
  void StartImpl() override;

 private:
  void AttachVolume();
  void WaitForVolumeAttachmentCompletion();
  void SetDeleteOnTermination();
  // Marks the volume when asked, else finishes.
  void Attached();

  records::AttachEBSVolumeParams params_;
  int64_t start_time_msecs_ = -1;
  int64_t wait_start_usecs_ = -1;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_ATTACH_EBS_VOLUME_OP_H_
