// Lists the images of the context's project whose names begin with a name
// (the first page; no retries).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IMAGES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IMAGES_OP_H_

#include <memory>
#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

class ListImagesOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string image_name;  // or its beginning; empty: every image
  };

  explicit ListImagesOp(Params params);
  ~ListImagesOp() override;

  // Null unless an answer arrived; read once the op has finished.
  const std::shared_ptr<ListImagesResult>& result() const { return result_; }

 protected:
  void StartImpl() override;

 private:
  const Params params_;
  std::shared_ptr<ListImagesResult> result_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IMAGES_OP_H_
