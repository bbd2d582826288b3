// Makes sure that one resource group exists: an existing group is accepted
// untouched, an absent one is created with its location and tags.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLOUD_SERVICE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLOUD_SERVICE_OP_H_

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

DECLARE_string(pellix_cloud_azure_resource_group_tags);

namespace tarvex::pellix::cloud::azure {

// The tags of "k1:v1,k2:v2" in order, items and parts trimmed, empty ones
// dropped; an item without exactly two parts is skipped and counted in
// 'bad_items'.
std::vector<std::pair<std::string, std::string>> ParseResourceGroupTags(const std::string& text,
                                                                        int* bad_items);

class CreateCloudServiceOp : public ClusterOpBase {
 public:
  explicit CreateCloudServiceOp(AzureConnectorInterface::CreateResourceGroupParams params);

  const std::shared_ptr<ResourceGroupDetails>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  void CheckResourceGroupExists();
  void CreateResourceGroup();
  void OnCreated(const Rpc& rpc);
  // Logs, traces and reports 'text'.
  void Say(const std::string& text);

  AzureConnectorInterface::CreateResourceGroupParams params_;
  std::shared_ptr<ResourceGroupDetails> result_ = std::make_shared<ResourceGroupDetails>();
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CREATE_CLOUD_SERVICE_OP_H_
