// Lists the region names of a project (the first page of the listing).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_REGIONS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_REGIONS_OP_H_

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class FetchRegionsOp : public GcpResourceOp {
 public:
  explicit FetchRegionsOp(GcpConnectorInterface::FetchRegionsParams params);
  ~FetchRegionsOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchRegions();

  const GcpConnectorInterface::FetchRegionsParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_REGIONS_OP_H_
