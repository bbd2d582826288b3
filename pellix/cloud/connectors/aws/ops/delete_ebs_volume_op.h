// Deletes one EBS volume: a forced detach first, then DeleteVolume. A volume
// that is not there counts as deleted.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_EBS_VOLUME_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_EBS_VOLUME_OP_H_

#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

namespace tarvex::pellix::cloud::aws {

class DeleteEBSVolumeOp : public StorageOp {
 public:
  explicit DeleteEBSVolumeOp(records::DeleteEBSVolumeParams params);
  ~DeleteEBSVolumeOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteVolume();

  records::DeleteEBSVolumeParams params_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DELETE_EBS_VOLUME_OP_H_
