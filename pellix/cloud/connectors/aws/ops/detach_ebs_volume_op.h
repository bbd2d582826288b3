// Detaches one EBS volume from whatever holds it and watches it until it
// shows no attachment.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DETACH_EBS_VOLUME_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DETACH_EBS_VOLUME_OP_H_

#include <cstdint>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(ebs_volume_status_check_retry_delay_msecs);
DECLARE_int32(detach_ebs_volume_max_retry_count);
DECLARE_int32(detach_ebs_volume_force_detach_check_retry_count);

namespace tarvex::pellix::cloud::aws {

class DetachEBSVolumeOp : public StorageOp {
 public:
  explicit DetachEBSVolumeOp(records::DetachEBSVolumeParams params);
  ~DetachEBSVolumeOp() override;

 protected:
  void StartImpl() override;

 private:
  // Both request methods return as soon as the call is sent; the op goes on in their callbacks.
  void DetachEBSVolume();
  void CheckVolumeStatus();
  void Detached();

  records::DetachEBSVolumeParams params_;
  // Wall-clock milliseconds, set in StartImpl; -1 until then.
  int64_t start_time_msecs_ = -1;
  // The three counters add up sightings over the whole op and are never reset, so a volume that
  // moves between states does not start a limit afresh.
  int32_t detaching_state_count_ = 0;
  int32_t attached_state_count_ = 0;
  // Stays 0 unless params_.force_detach is set.
  int32_t busy_state_count_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DETACH_EBS_VOLUME_OP_H_
