// Removes VMs, named by their private IP addresses, from a cluster's
// CloudFormation stack: edits the stack's template and updates the stack.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_REMOVE_NODES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_REMOVE_NODES_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>
#include <json/value.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_bool(tarvex_aws_tool_allow_deleting_multiple_vms);
DECLARE_string(tarvex_aws_cloud_formation_templates_dir);

namespace tarvex::pellix::cloud::aws {

class RemoveNodesOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    // Not owned; must outlive the op.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit RemoveNodesOp(Params params);
  ~RemoveNodesOp() override;

 protected:
  void StartImpl() override;

 private:
  void DeleteVMsFromTemplate(std::shared_ptr<const Json::Value> existing_template);
  void UpdateCloudFormationStack();
  void WaitForStackUpdateToComplete();
  void Fail(base::ErrorProto::Type type, const std::string& text);

  Params params_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  std::vector<std::string> ip_addresses_;
  std::string cf_template_file_path_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_REMOVE_NODES_OP_H_
