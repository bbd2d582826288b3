// Writes the CloudFormation template of a cluster stack: the source template
// (or the stack's current one) plus the resources of every requested VM, the
// run-command role and instance profile when asked, a launch template that
// carries the cluster's tags, and the "InstanceId" output.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_CLUSTER_TEMPLATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_CLUSTER_TEMPLATE_OP_H_

#include <memory>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>
#include <json/value.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_string(tarvex_aws_src_cloud_formation_template_file_path);
DECLARE_bool(tarvex_aws_skip_external_target_registration);

namespace tarvex::pellix::cloud::aws {

class GenerateClusterTemplateOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    const CloudClusterInfo* cloud_cluster_info = nullptr;
    std::string cf_template_file_path;
    // The stack's current template when expanding; null for a new cluster.
    std::shared_ptr<const Json::Value> stack_template;
    bool add_instance_profile = false;
  };

  explicit GenerateClusterTemplateOp(Params params);
  ~GenerateClusterTemplateOp() override;

 protected:
  void StartImpl() override;

 private:
  void StartExpansion();
  void AddInstanceProfile();
  std::string AddIAMRole();
  void GenerateRequiredTagsLaunchTemplate();
  void GenerateTemplateForNextVM();
  void WriteTemplateFile();
  bool WithInstanceProfile() const;
  // Element 1 of the "InstanceId" output's join list.
  Json::Value& InstanceList();
  const AWSCloudClusterInfo& aws_info() const {
    return params_.cloud_cluster_info->provider_cluster_info().aws_cluster_info();
  }

  Params params_;
  std::shared_ptr<Json::Value> template_json_;
  std::vector<std::string> ip_address_vec_;
  int vm_index_ = 0;
  std::string vm_name_;
  int next_vm_id_ = 1;
  bool has_tags_ = false;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_CLUSTER_TEMPLATE_OP_H_
