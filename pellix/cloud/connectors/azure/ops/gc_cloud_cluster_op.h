// Deletes the resource groups a cluster left, all at once, each followed
// to its end; the first failure is reported once every group has ended.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GC_CLOUD_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GC_CLOUD_CLUSTER_OP_H_

#include <functional>
#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class GCCloudClusterOp : public ClusterOpBase {
 public:
  struct Params {
    AzureConnectorBaseOp::BaseParams base;
    // Comma-separated resource group names.
    std::string azure_resource_groups;
  };

  explicit GCCloudClusterOp(Params params);

 protected:
  void StartImpl() override;

 private:
  void GCCloudService(const std::string& name, SubDone done);

  std::string azure_resource_groups_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_GC_CLOUD_CLUSTER_OP_H_
