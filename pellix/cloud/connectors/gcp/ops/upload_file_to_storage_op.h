// Copies one local file into a Cloud Storage bucket with the copy tool of
// the setup host (gsutil), run from an argument vector.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPLOAD_FILE_TO_STORAGE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPLOAD_FILE_TO_STORAGE_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/gcp_connector_interface.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"
#include "util/misc/subprocess_op.h"

DECLARE_string(pellix_cloud_gcp_gsutil_copy_cmd);

namespace tarvex::pellix::cloud::gcp {

class UploadFileToStorageOp : public GcpConnectorBaseOp {
 public:
  explicit UploadFileToStorageOp(GcpConnectorInterface::UploadFileToStorageParams params);
  ~UploadFileToStorageOp() override;

  // The setting's words, then the local file and "gs://<bucket>/<object>",
  // each one argument: no shell sees them.
  std::vector<std::string> Argv() const;

 protected:
  void StartImpl() override;

 private:
  void OnExit(const util::misc::SubprocessOp& sub);

  const GcpConnectorInterface::UploadFileToStorageParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPLOAD_FILE_TO_STORAGE_OP_H_
