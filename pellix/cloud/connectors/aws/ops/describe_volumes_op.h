// Describes EBS volumes, by id in batches or by their unique tag, into one
// record per volume; optionally marks the volumes that carry a Marketplace
// product code and names the key aliases of encrypted volumes.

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
  // One page of one batch (or of the tag query).
  void DescribeVolumes();
  void FetchAttributes();
  void FetchNextAttribute();
  // Replaces the key ids of encrypted volumes by their alias names.
  void MaybePopulateKMSAliases();

  records::DescribeEBSVolumesParams params_;
  size_t next_batch_ = 0;
  std::vector<std::string> batch_;
  std::string next_token_;
  std::vector<std::string> attribute_ids_;
  size_t next_attribute_ = 0;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESCRIBE_VOLUMES_OP_H_
