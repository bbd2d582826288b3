// Uploads the cluster's VHD image into a blob with the outside program
// azure-vhd-utils, retrying the failures that it reports as transient.

#ifndef PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPLOAD_VHD_FILE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPLOAD_VHD_FILE_OP_H_

#include <cstdint>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/azure/ops/cluster_op_base.h"

DECLARE_string(pellix_cloud_azure_vhd_utils_cmd);
DECLARE_int32(pellix_cloud_azure_num_concurrent_upload_vhd_segments);

namespace tarvex::pellix::cloud::azure {

class UploadVHDFileOp : public ClusterOpBase {
 public:
  struct Params {
    AzureConnectorBaseOp::BaseParams base;
    std::string storage_account_name;
    std::string storage_account_key;
    std::string container_name;
    std::string local_vhd_path;
    std::string blob_name;
  };

  explicit UploadVHDFileOp(Params params);

  // The uploader's argument vector, and the line that logs show of it.
  std::vector<std::string> Argv() const;
  std::string Shown() const;

 protected:
  void StartImpl() override;

 private:
  void OnExit(const std::shared_ptr<util::misc::ProcessReturnCode>& code);

  Params params_;
  std::string proxy_host_;
  int32_t proxy_port_ = -1;
};

}  // namespace tarvex::pellix::cloud::azure

#endif  // PELLIX_CLOUD_CONNECTORS_AZURE_OPS_UPLOAD_VHD_FILE_OP_H_
