// Creates a whole cluster: its VMs, then the cluster formed on them.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLUSTER_OP_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"
#include "pellix/cloud/connectors/azure/ops/create_deployment_op.h"
#include "pellix/cloud/connectors/azure/ops/create_tarvex_cluster_op.h"

DECLARE_bool(pellix_cloud_azure_should_create_tarvex_cluster);

namespace tarvex::pellix::cloud::azure {

class CreateClusterOp : public ClusterOpBase {
 public:
  using Params = ClusterInfoOpParams;

  explicit CreateClusterOp(Params params);

  // The cluster step's record for the VM step's results.
  CreateTarvexClusterOp::Params ClusterParams() const;

 protected:
  void StartImpl() override;

 private:
  void TryCreateTarvexCluster();

  const CloudClusterInfo* cloud_cluster_info_;
  std::vector<std::shared_ptr<CreateDeploymentOp::Result>> deployment_results_;
  std::string refusal_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLUSTER_OP_H_
