// Forms a cluster on its freshly made, running node VMs: runs
// tarvex_cloud_cluster_creator on the setup host with the cluster's settings
// as its flags and turns the child's end into the operation's error. The
// cluster password travels in the child's environment, never on its
// command line.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_string(tarvex_gcp_cloud_cluster_creator_bin_path);
DECLARE_string(tarvex_gcp_quelby_cli_file_path);
DECLARE_string(issue_quelby_cli_timeout_minutes);
DECLARE_string(wait_cluster_creation_timeout_minutes);
DECLARE_string(wait_node_reachable_timeout_seconds);
DECLARE_bool(tarvex_gcp_disable_rollback_cluster_create_on_failure);
DECLARE_string(gcp_cluster_username);
DECLARE_string(gcp_cluster_password);
DECLARE_bool(gcp_cluster_skip_password_prompt);
DECLARE_bool(gcp_cluster_skip_force_password_change);
DECLARE_int64(tarvex_gcp_cloud_cluster_creator_wait_timeout_secs);

namespace tarvex::pellix::cloud::gcp {

class IssueClusterCreateRequestOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    const CloudClusterInfo* cloud_cluster_info = nullptr;  // kept alive by the caller
    std::vector<std::string> node_ips;
    std::string subnet_mask;
    std::string subnet_gateway;
  };

  // The description must have a GCP part.
  explicit IssueClusterCreateRequestOp(Params params);
  ~IssueClusterCreateRequestOp() override;

  // The creator's argument vector (the password is not in it).
  std::vector<std::string> CreatorArgs() const;

 protected:
  void StartImpl() override;

 private:
  // The description's host name, else the first node's address.
  std::string HostName() const;

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_CLUSTER_CREATE_REQUEST_OP_H_
