// Creates one EBS volume, blank or from a snapshot, at most once per unique
// tag value: a volume that already carries the tag is adopted. Waits until
// the volume is available; one that reaches a bad state is deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_VOLUME_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_VOLUME_OP_H_

#include <cstdint>
#include <string>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int64(aws_connector_create_ebs_volume_wait_limit_secs);

namespace tarvex::pellix::cloud::aws {

inline constexpr char kEBSVolumeTypesFlagDelimiter[] = ",";

class CreateEBSVolumeOp : public StorageOp {
 public:
  explicit CreateEBSVolumeOp(records::CreateEBSVolumeParams params);
  ~CreateEBSVolumeOp() override;

 protected:
  void StartImpl() override;

 private:
  // The lookup by tag; also where a failed create call is retried.
  void MaybeCreateEBSVolume();
  void CreateEBSVolume();
  void WaitForVolumeCreationCompletion();
  // Removes a volume that reached a bad state, then finishes.
  void DeleteEBSVolume();
  void SetResult(int32_t size_gib);

  records::CreateEBSVolumeParams params_;
  std::string volume_id_;
  int64_t create_time_usecs_ = -1;
  int64_t wait_start_usecs_ = -1;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_EBS_VOLUME_OP_H_
