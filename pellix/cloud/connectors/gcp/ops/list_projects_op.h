// Lists the active projects the credentials can see, page by page, leaving out
// those that carry the skip label.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_PROJECTS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_PROJECTS_OP_H_

#include <string>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_string(tarvex_backup_project_tag);

namespace tarvex::pellix::cloud::gcp {

class ListProjectsOp : public GcpResourceOp {
 public:
  explicit ListProjectsOp(GcpConnectorInterface::ListProjectsParams params);
  ~ListProjectsOp() override;

 protected:
  void StartImpl() override;

 private:
  GcpConnectorInterface::ListProjectsParams params_;
  void ListProjects();
  std::string next_page_token_;
  std::string page_token_;  // of the page asked for; a retry asks for it again
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_PROJECTS_OP_H_
