// Adds a user's SSH public key to, or removes that exact key from, the
// "ssh-keys" item of a project's common instance metadata. The write carries
// the fingerprint read; when the metadata changed meanwhile (412) the project
// is read again and the change made anew, within --gcp_ops_max_retries.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_PROJECT_METADATA_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_PROJECT_METADATA_OP_H_

#include <map>
#include <string>

#include <json/json.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class UpdateProjectMetadataOp : public GcpResourceOp {
 public:
  static const char* const kProjectWideSSHMetadataKey;

  explicit UpdateProjectMetadataOp(GcpConnectorInterface::UpdateProjectMetadataParams params);
  ~UpdateProjectMetadataOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchProjectMetadata();
  void CalculateProjectMetadata();
  void UpdateProjectMetadata();

  const GcpConnectorInterface::UpdateProjectMetadataParams params_;
  std::map<std::string, std::string> metadata_map_;
  std::string fingerprint_;
  Json::Value metadata_json_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_PROJECT_METADATA_OP_H_
