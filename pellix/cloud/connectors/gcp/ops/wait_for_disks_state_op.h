// Waits until every disk of a node (the zone's disks whose names begin with
// a prefix, and the region's regional ones with that prefix) has one status.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_DISKS_STATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_DISKS_STATE_OP_H_

#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

class WaitForDisksStateOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string zone;
    std::string name_prefix;
    std::string target_state;
    std::string region;
  };

  explicit WaitForDisksStateOp(Params params);
  ~WaitForDisksStateOp() override;

 protected:
  void StartImpl() override;

 private:
  void QueryDisks();
  void CheckDisksState(const std::vector<DiskInfo>& disks);

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_WAIT_FOR_DISKS_STATE_OP_H_
