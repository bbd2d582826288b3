// Deletes a cluster's CloudFormation stack and waits until it is deleted. A
// cluster whose stack CloudFormation does not know is reported as such and
// counts as destroyed; a look-up that fails for another reason goes on with
// the deletion.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESTROY_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESTROY_CLUSTER_OP_H_

#include <memory>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

namespace tarvex::pellix::cloud::aws {

class DestroyClusterOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit DestroyClusterOp(Params params);
  ~DestroyClusterOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteStack();
  void WaitForStackDeletionToComplete();

  Params params_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_DESTROY_CLUSTER_OP_H_
