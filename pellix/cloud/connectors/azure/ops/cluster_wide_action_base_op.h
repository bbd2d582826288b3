// One power action for every VM of a cluster's resource groups: each group
// is listed, each VM gets the action, each accepted action is followed to
// its end; the first error recorded is the outcome.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_WIDE_ACTION_BASE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_WIDE_ACTION_BASE_OP_H_

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class ClusterWideActionBaseOp : public ClusterOpBase {
 public:
  struct Params {
    AzureConnectorBaseOp::BaseParams base;
    // Comma-separated resource group names.
    std::string resource_groups;
  };

 protected:
  explicit ClusterWideActionBaseOp(Params params);

  void StartImpl() override;
  // The printf format of the action's URL: the management endpoint (ending
  // in "/"), the subscription id, the resource group and the VM name.
  virtual const char* ActionUrl() const = 0;

 private:
  void ClusterWideAction(const std::string& resource_group_name, std::function<void()> done_cb);
  void VMSpecificAction(const std::string& resource_group_name, std::function<void()> done_cb, int index);
  // Keeps the first error.
  void RecordError(const base::Error& error);

  std::string resource_groups_;
  std::unordered_map<std::string, AzureConnectorInterface::ListEntityResults> vm_list_map_;
};

class StartupCloudClusterOp : public ClusterWideActionBaseOp {
 public:
  explicit StartupCloudClusterOp(Params params) : ClusterWideActionBaseOp(std::move(params)) {}

 protected:
  const char* ActionUrl() const override {
    return "%ssubscriptions/%s/resourcegroups/%s/providers/Microsoft.Compute/virtualMachines/%s/start"
           "?api-version=2016-04-30-preview";
  }
};

class ShutdownCloudClusterOp : public ClusterWideActionBaseOp {
 public:
  explicit ShutdownCloudClusterOp(Params params) : ClusterWideActionBaseOp(std::move(params)) {}

 protected:
  const char* ActionUrl() const override {
    return "%ssubscriptions/%s/resourcegroups/%s/providers/Microsoft.Compute/virtualMachines/%s/deallocate"
           "?api-version=2016-04-30-preview";
  }
};

class RestartCloudClusterOp : public ClusterWideActionBaseOp {
 public:
  explicit RestartCloudClusterOp(Params params) : ClusterWideActionBaseOp(std::move(params)) {}

 protected:
  const char* ActionUrl() const override {
    return "%ssubscriptions/%s/resourcegroups/%s/providers/Microsoft.Compute/virtualMachines/%s/restart"
           "?api-version=2016-04-30-preview";
  }
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CLUSTER_WIDE_ACTION_BASE_OP_H_
