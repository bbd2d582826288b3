// Creates one node VM of a cloud cluster: checks that its chosen internal IP
// is free, creates its SSD and HDDs, waits for them, creates the instance
// with the disks attached, waits until it runs, and reserves its IP when the
// cloud chose it.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_INSTANCE_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_INSTANCE_OP_H_

#include <string>
#include <vector>

#include <gflags/gflags_declare.h>
#include <json/json.h>

#include "pellix/cloud/base/cloud_cluster.pb.h"
#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_bool(pellix_cloud_gcp_cluster_manager_use_external_nat);
DECLARE_bool(pellix_cloud_gcp_cluster_manager_use_static_internal_ip);
DECLARE_bool(pellix_cloud_gcp_cluster_manager_add_cluster_metadata);

namespace tarvex::pellix::cloud::gcp {

class CreateVMInstanceOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string instance_name;
    const CloudClusterInfo* cluster_info = nullptr;  // kept alive by the caller; not null
    std::string node_ip;                             // empty: the cloud chooses
    int32_t instance_num = 0;
  };

  explicit CreateVMInstanceOp(Params params);
  ~CreateVMInstanceOp() override;

  // The body of the instance request for the data disks named so far.
  Json::Value InstanceBody() const;

 protected:
  void StartImpl() override;

 private:
  void CheckIpAddress();
  void CreateSSD();
  void CreateHDDs();
  void WaitForDisksCreation();
  void CreateVM();
  void AddDataDisk(const std::string& disk_name, Json::Value* body) const;
  void CheckVMStatus();
  void PromoteEphemeralIpToStaticIp(const std::string& ip);
  // The disk request shared by the SSD and the HDDs.
  GcpConnectorInterface::CreateDiskParams DiskParams(const std::string& name, const char* type,
                                                     int32_t size_gb) const;
  bool RegionalDisks() const { return zone_ != replica_zone_; }
  // Takes a failed sub-operation's outcome and finishes; false when it passed.
  bool FinishOnFailure(const misc::BaseOp& sub);

  const Params params_;
  const GoogleCloudClusterInfo& gcp_;
  std::string image_name_;
  std::string network_name_;
  std::string subnetwork_name_;
  std::string network_project_id_;
  std::string machine_type_;
  std::string region_;
  std::string zone_;
  std::string replica_zone_;
  int32_t num_pending_hdds_ = 0;
  std::vector<std::string> disk_names_;
  bool deletion_protection_ = false;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_CREATE_VM_INSTANCE_OP_H_
