// Describes EBS volumes of one region, by id in batches and/or by their
// unique tag (an empty id list and no tag: every volume of the region), into
// one record per volume; optionally marks the volumes that carry a
// Marketplace product code and names the key aliases of encrypted volumes.
// Created and started on the connector's runner; every step runs there, one
// AWS request at a time; nothing runs after the op is muted.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_VOLUMES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_VOLUMES_OP_H_

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/aws/aws_connector_records_instances.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_storage.h"
#include "pellix/cloud/connectors/aws/ops/storage_op.h"

DECLARE_int32(pellix_aws_describe_volumes_batch_size);

namespace Aws::EC2::Model {
class Volume;
}

namespace tarvex::pellix::cloud::aws {

class DescribeVolumesOp : public StorageOp {
 public:
  explicit DescribeVolumesOp(records::DescribeEBSVolumesParams params);
  ~DescribeVolumesOp() override;

  // The record of one EC2 volume.
  static records::BlockDeviceMapping ToRecord(const Aws::EC2::Model::Volume& volume);

 protected:
  void StartImpl() override;

 private:
  // The volume phase: the next batch of ids (all of them from 100 on, by
  // the batch-size flag) or the single call of an empty id list.
  void MaybeDescribeVolumes();
  void BeginAttributePhase();
  // The marketplace phase: one volume's product codes at a time.
  void MaybeDescribeVolumeAttribute();
  // Replaces the key ids of encrypted volumes by their alias names.
  void MaybePopulateKMSAliases();

  records::DescribeEBSVolumesParams params_;
  size_t next_volume_index_ = 0;  // first id of volume_ids not yet sent
  std::vector<std::string> attribute_ids_;
  size_t next_attribute_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_VOLUMES_OP_H_
