// Adds a user's SSH public key to, or removes the user's keys from, the
// "ssh-keys" metadata item of one instance, with a marker item that tells
// which task put the key there. Nothing is written when nothing changes; the
// write carries the fingerprint of the metadata as read.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_INSTANCE_METADATA_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_INSTANCE_METADATA_OP_H_

#include <map>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

// The lines of an "ssh-keys" value: "<user>:<key text>", one a line.
struct SshKeyLine {
  std::string text;  // the line, trimmed
  std::string user;  // empty for a line that names no user and key
  std::string key;   // everything after the first colon, trimmed
  bool has_key() const { return !user.empty() && !key.empty(); }
};
// Non-empty trimmed lines of 'value'; a line without a user and a key text
// is kept as it is and belongs to no user.
std::vector<SshKeyLine> ReadSshKeyLines(const std::string& value);
// Null when the user name and the key may stand in a line of the item, else
// the detail of their refusal: one is empty, or would add or shift lines (a
// line break, or a colon in the user name).
const char* SshKeyLineRefusal(const std::string& user, const std::string& key);

class UpdateInstanceMetadataOp : public GcpResourceOp {
 public:
  static const char* const kInstanceSSHMetadataKey;

  explicit UpdateInstanceMetadataOp(GcpConnectorInterface::UpdateInstanceMetadataParams params);
  ~UpdateInstanceMetadataOp() override;

 protected:
  void StartImpl() override;

 private:
  void FetchInstanceMetadata();
  bool CheckCustomMetadata();
  void CalculateInstanceMetadata();
  void UpdateInstanceMetadata();

  const GcpConnectorInterface::UpdateInstanceMetadataParams params_;
  std::map<std::string, std::string> metadata_map_;
  std::string fingerprint_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_UPDATE_INSTANCE_METADATA_OP_H_
