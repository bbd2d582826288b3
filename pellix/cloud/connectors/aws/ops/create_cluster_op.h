// Creates a cluster as one CloudFormation stack: network checks, a refusal
// when the stack exists, template generation, validation and stack creation,
// the waits for the stack and its instances, a reachability check, cluster
// formation and, for the two largest sizes, external target registration and
// cloud tiering. The first failed step ends the chain; nothing is undone.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_CLUSTER_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_CLUSTER_OP_H_

#include <memory>
#include <string>
#include <type_traits>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_string(tarvex_aws_cloud_formation_templates_dir);
DECLARE_bool(tarvex_aws_skip_cloud_formation_stack_creation);
DECLARE_bool(tarvex_aws_skip_cluster_creation);
DECLARE_bool(check_connectivity_between_setup_vm_and_cluster_instance);
DECLARE_bool(tarvex_aws_skip_network_firewall_validation);
DECLARE_bool(tarvex_aws_skip_cloud_formation_template_creation);
DECLARE_int64(tarvex_aws_cloud_formation_template_manual_edit_wait_secs);
DECLARE_string(tarvex_aws_ping_path);

namespace tarvex::thread {
class EventDriver;
}
namespace tarvex::util::misc {
class SubprocessOp;
}

namespace tarvex::pellix::cloud::aws {

class CreateClusterOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    const CloudClusterInfo* cloud_cluster_info = nullptr;
  };

  explicit CreateClusterOp(Params params);
  ~CreateClusterOp() override;

 protected:
  void StartImpl() override;

 private:
  void GetSubnetInfo();
  void CheckIfStackExists();
  // Refuses the name of a stack that exists, naming a state it is not settled in.
  void RefuseExistingStack();
  void GenerateCloudFormationTemplate();
  void CreateCloudFormationStack();
  void UploadTemplateToS3Bucket(std::string template_text);
  void ValidateAndCreateStack(const std::string& template_text);
  void WaitForStackCreationToComplete();
  void WaitForInstancesToBeRunning();
  // Why the template files cannot serve; empty when they can.
  static std::string TemplateFilesProblem();
  void CheckConnectivityBetweenSetupVMAndClusterInstance();
  void IssueClusterCreateRequest();
  void DescribeAWSCFStack();
  void IssueRegisterTargetRequest();
  void IssueEnableCloudTierRequest();
  // Deletes a staged template object, then runs 'next'.
  void DeleteTemplateFromS3Bucket(std::function<void()> next);

  // Starts 'child'; 'done' runs with it on this op's runner once it has
  // finished.
  template <typename Op>
  void StartChild(std::shared_ptr<Op> child, bool keep_op_id_fresh,
                  std::type_identity_t<std::function<void(Op*)>> done);
  // Releases the last child, then finishes; a failure after the stack was
  // made also logs, as an error, that the stack stays.
  void FinishOp();
  void TakeOverError(const misc::BaseOp& child);
  // Records the error, logs 'log_line' and finishes.
  void Fail(int32_t type, std::string detail, const std::string& log_line);

  const CloudClusterInfo& info() const { return *params_.cloud_cluster_info; }
  const AWSCloudClusterInfo& aws_info() const {
    return params_.cloud_cluster_info->provider_cluster_info().aws_cluster_info();
  }

  Params params_;
  std::string cf_template_file_path_;
  std::shared_ptr<Aws::CloudFormation::CloudFormationClient> cf_client_;
  std::string subnet_ip_;
  std::string subnet_mask_;
  std::string subnet_gateway_;
  std::string instance_id_;
  // Sent with every CreateStack attempt, so that a retry after a lost answer
  // is not taken for a second stack of the same name.
  std::string client_request_token_;
  // The staged template object, when the template went through S3.
  std::string s3_object_key_;
  // Its upload failed: the object may be there all the same.
  bool s3_object_uncertain_ = false;
  // CloudFormation accepted the stack: a later failure leaves it behind.
  bool stack_created_ = false;
  std::shared_ptr<misc::BaseOp> child_;
  std::shared_ptr<thread::EventDriver> ping_ed_;
  std::shared_ptr<util::misc::SubprocessOp> ping_op_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_CREATE_CLUSTER_OP_H_
