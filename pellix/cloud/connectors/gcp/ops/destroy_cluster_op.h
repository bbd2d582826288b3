// Removes what a cluster creation made: the cluster's VMs, then, when the
// settings ask, its custom image, then the raw image object the image was
// built from. The first failure ends it.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_DESTROY_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_DESTROY_CLUSTER_OP_H_

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(pellix_cloud_gcp_cluster_delete_custom_image);
DECLARE_bool(pellix_cloud_gcp_cluster_delete_compressed_raw_image_object);

namespace tarvex::pellix::cloud::gcp {

class DestroyClusterOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    // Kept alive by the caller as long as this operation and the VM deletion
    // it starts exist; not null.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit DestroyClusterOp(Params params);
  ~DestroyClusterOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteVMs();
  void DeleteCustomImage();
  void DeleteImageFile();

  Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_DESTROY_CLUSTER_OP_H_
