// Makes a new RSA key pair for a user with ssh-keygen, run from an argument
// vector, in the directory of --gcp_restore_ssh_keys_filepath.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GENERATE_SSH_KEYS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GENERATE_SSH_KEYS_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/gcp_connector_interface.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"
#include "util/misc/subprocess_op.h"

DECLARE_string(gcp_restore_ssh_keys_filepath);

namespace tarvex::pellix::cloud::gcp {

class GenerateSSHKeysOp : public GcpConnectorBaseOp {
 public:
  explicit GenerateSSHKeysOp(GcpConnectorInterface::GenerateSSHKeysParams params);
  ~GenerateSSHKeysOp() override;

  // ssh-keygen and its arguments, the key path and the user one each.
  std::vector<std::string> Argv() const;

 protected:
  void StartImpl() override;

 private:
  std::string KeyPath() const;
  void GenerateSSHKeys();
  void OnExit(const util::misc::SubprocessOp& sub);

  const GcpConnectorInterface::GenerateSSHKeysParams params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GENERATE_SSH_KEYS_OP_H_
