// Registers the cluster's Cloud Storage bucket as an external target of a
// freshly formed cluster by running tarvex_cloud_register_gcp_target on the
// setup host, again after a pause while attempts remain.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_string(tarvex_gcp_register_target_bin_path);
DECLARE_bool(tarvex_gcp_forever_incremental_archival_enabled);
DECLARE_bool(tarvex_gcp_source_side_dedup_enabled);
DECLARE_int32(tarvex_gcp_max_retries_to_register_external_target);
DECLARE_int32(tarvex_gcp_register_external_target_retry_delay_ms);

namespace tarvex::pellix::cloud::gcp {

class IssueRegisterTargetRequestOp : public GcpResourceOp {
 public:
  static constexpr char kGCPVaultType[] = "Google";
  static constexpr char kArchivalUsageType[] = "archival";
  static constexpr char kTieringUsageType[] = "cloud-spill";
  static constexpr char kDefaultStorageDomain[] = "DefaultStorageDomain";

  struct Params : GcpConnectorBaseOp::BaseParams {
    std::shared_ptr<const CloudClusterInfo> cloud_cluster_info_ptr;
    std::vector<std::string> node_ips;
    bool is_next_gen = false;
  };

  // The description must have a GCP part.
  explicit IssueRegisterTargetRequestOp(Params params);
  ~IssueRegisterTargetRequestOp() override;

  // The program's argument vector.
  std::vector<std::string> RegisterArgs() const;

 protected:
  void StartImpl() override;

 private:
  // One run of the program; 'attempt' counts from 0.
  void RegisterExternalTarget(std::vector<std::string> args, int32_t attempt);

  const Params params_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_ISSUE_REGISTER_TARGET_REQUEST_OP_H_
