// Lists the zone names of a region.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_AVAILABILITY_ZONES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_AVAILABILITY_ZONES_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

// Names are appended to the zones in the caller's result, so entries already there are kept. The
// caller must supply that result, and params_ must outlive the callbacks that use it.
class FetchAvailabilityZonesOp : public GcpResourceOp {
 public:
  explicit FetchAvailabilityZonesOp(GcpConnectorInterface::FetchAvailabilityZonesParams params);
  ~FetchAvailabilityZonesOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::FetchAvailabilityZonesParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_AVAILABILITY_ZONES_OP_H_
