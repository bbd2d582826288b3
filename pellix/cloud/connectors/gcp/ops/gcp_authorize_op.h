// Activates a service-account key for the gcloud tool of the setup host.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_AUTHORIZE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_AUTHORIZE_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_connector_base_op.h"
#include "util/misc/subprocess_op.h"

DECLARE_string(pellix_cloud_gcp_gcloud_auth_cmd);

namespace tarvex::pellix::cloud::gcp {

class GcpAuthorizeOp : public GcpConnectorBaseOp {
 public:
  using Ptr = std::shared_ptr<GcpAuthorizeOp>;

  struct Params {
    misc::BaseOp::Context::PtrConst op_context;
    std::shared_ptr<ConnectorContext> connector_context;
    ProgressReporter progress_reporter;
    std::string key_file_path;
  };

  explicit GcpAuthorizeOp(Params params);
  ~GcpAuthorizeOp() override;

  // The command's words (the setting split at blanks), "--key-file" and the
  // path, each one argument: no shell sees them.
  std::vector<std::string> Argv() const;

 protected:
  void StartImpl() override;

 private:
  void OnExit(const util::misc::SubprocessOp& sub);

  std::string key_file_path_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_GCP_AUTHORIZE_OP_H_
