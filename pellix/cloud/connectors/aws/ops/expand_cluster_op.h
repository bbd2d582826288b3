// Adds VMs to a cluster that runs as one CloudFormation stack: checks the
// existing nodes' instance type, extends the stack's template with the new
// VMs and updates the stack, passing a large template through an S3 object.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPAND_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPAND_CLUSTER_OP_H_

#include <functional>
#include <map>
#include <memory>
#include <string>

#include <gflags/gflags_declare.h>
#include <json/value.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_string(tarvex_aws_cloud_formation_templates_dir);

namespace tarvex::pellix::cloud::aws {

class ExpandClusterOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    // Not owned; must outlive the op. Its VM count and addresses describe the
    // new VMs only.
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit ExpandClusterOp(Params params);
  ~ExpandClusterOp() override;

 protected:
  void StartImpl() override;

 private:
  void CheckInstanceType(std::shared_ptr<const Json::Value> existing_template);
  void DescribeClusterNode(const std::string& ip_address, std::function<void()> done);
  void GenerateCloudFormationTemplate(std::shared_ptr<const Json::Value> existing_template);
  void UploadTemplateToS3Bucket();
  void UpdateCloudFormationStack();
  void ValidateAndUpdateStack(const std::string& template_text);
  void WaitForStackUpdateToComplete();
  void WaitForInstancesToBeRunning();
  void FinishOp();
  void DeleteTemplateFromS3Bucket();

  const AWSCloudClusterInfo& aws_info() const {
    return params_.cloud_cluster_info->provider_cluster_info().aws_cluster_info();
  }
  AWSConnectorBase::AWSBaseParams ConnectorBaseParams() const;
  // The generated template file's text; stops the process when it cannot be read.
  std::string ReadTemplateFile() const;

  Params params_;
  std::string cf_template_file_path_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  bool template_via_s3_ = false;
  std::string template_url_;
  std::string s3_object_key_;
  std::string s3_bucket_name_;
  // Its upload failed: the object may be there all the same.
  bool s3_object_uncertain_ = false;
  bool node_check_failed_ = false;
  // The subnet of each node address, as the template names it: an address is
  // unique only within its subnet, and other VPCs may reuse it.
  std::map<std::string, std::string> node_subnets_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_EXPAND_CLUSTER_OP_H_
