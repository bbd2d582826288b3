#include "pellix/cloud/connectors/azure/ops/list_resource_groups_op.h"

#include <glog/logging.h>

namespace tarvex::pellix::cloud::azure {

ListResourceGroupsOp::ListResourceGroupsOp(AzureConnectorInterface::ListResourceGroupsParams params)
    : ClusterOpBase(params.base_params, ""), result_(std::move(params.result)) {}

void ListResourceGroupsOp::StartImpl() {
  ListPages<ResourceGroupResponse>(
      ArmUrl("resourcegroups", "2018-05-01"), [](const ResourceGroupResponse& page) { return page.next_url(); },
      [this](const ResourceGroupResponse& page, std::function<void()> more) {
        RefreshOperationId();
        VLOG(2) << "Number of resource groups received: " << page.value_size();
        if (result_) {
          for (const ResourceGroupDetails& group : page.value()) {
            AzureConnectorInterface::ListEntityResult entry;
            entry.name = group.name();
            entry.id = group.id();
            entry.location = group.location();
            result_->push_back(std::move(entry));
          }
        }
        more();
      },
      [this] { EndOp(); });
}

}  // namespace tarvex::pellix::cloud::azure
