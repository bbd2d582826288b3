// Builds the CloudFormation resources of one cluster VM: its SSD and HDD
// data volumes, its network interface and its instance.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_VM_TEMPLATE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_VM_TEMPLATE_OP_H_

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <gflags/gflags_declare.h>
#include <json/value.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/aws/ops/aws_connector_base_op.h"

DECLARE_string(tarvex_aws_root_volume_device_name);
DECLARE_string(tarvex_aws_root_volume_type);
DECLARE_int32(tarvex_aws_root_volume_provisioned_iops);

namespace tarvex::pellix::cloud::aws {

class GenerateVMTemplateOp : public AwsConnectorBaseOp {
 public:
  struct Params {
    BaseParams base;
    const CloudClusterInfo* cloud_cluster_info = nullptr;
    std::string vm_name;
    std::string ip_address;
  };

  using ResourceMap = std::unordered_map<std::string, Json::Value>;

  explicit GenerateVMTemplateOp(Params params);
  ~GenerateVMTemplateOp() override;

  // Logical name -> resource; complete after a successful run.
  const ResourceMap& resource_map() const { return resource_map_; }

  static Json::Value GetReferenceJson(const std::string& name);

 protected:
  void StartImpl() override;

 private:
  std::string AddVolume(const std::string& volume_type, int index, int64_t size_gb,
                        int64_t provisioned_iops);
  std::string AddNetworkInterface();
  void AddEC2Instance(const std::string& ssd_volume_name,
                      const std::vector<std::string>& hdd_volume_name_vec,
                      const std::string& nic_name);
  const AWSCloudClusterInfo& aws_info() const {
    return params_.cloud_cluster_info->provider_cluster_info().aws_cluster_info();
  }

  Params params_;
  ResourceMap resource_map_;
};

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_GENERATE_VM_TEMPLATE_OP_H_
