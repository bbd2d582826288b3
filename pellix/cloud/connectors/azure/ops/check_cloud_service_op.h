// Whether one resource group exists, judged against what the caller needs:
// a group that must exist, or a name that must still be free.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CHECK_CLOUD_SERVICE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CHECK_CLOUD_SERVICE_OP_H_

#include <functional>
#include <memory>
#include <string>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

namespace tarvex::pellix::cloud::azure {

class CheckCloudServiceOp : public ClusterOpBase {
 public:
  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    std::string resource_group_name;
    // True: the group must exist; false: it must not.
    bool use_existing_resource_group = false;
    std::function<void(const std::string&)> progress_reporter;
  };

  explicit CheckCloudServiceOp(Params params);

 protected:
  void StartImpl() override;

 private:
  void OnAnswer(const Rpc& rpc);

  bool use_existing_resource_group_;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_CHECK_CLOUD_SERVICE_OP_H_
