// Reads one VM instance and, a bounded number at a time, the persistent
// disks attached to it.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_VM_INFO_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_VM_INFO_OP_H_

#include <map>
#include <string>
#include <vector>

#include <gflags/gflags_declare.h>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

DECLARE_int32(morvane_gcp_connector_max_fetch_disk_info_reqs_in_parallel);

namespace tarvex::pellix::cloud::gcp {

class VMInfo;

class FetchVMInfoOp : public GcpResourceOp {
 public:
  explicit FetchVMInfoOp(GcpConnectorInterface::FetchVMInfoParams params);
  ~FetchVMInfoOp() override;

  // The connector's record of an instance answer (disk sizes and types not
  // yet known).
  static std::shared_ptr<GcpConnectorInterface::VMInfo> ToRecord(const VMInfo& vm);
  // A read of one instance for another operation: that operation's contexts
  // and reporter, the other common fields at their defaults, a new holder.
  static GcpConnectorInterface::FetchVMInfoParams ReadOf(
      const GcpConnectorInterface::BaseParams& of, const std::string& zone,
      const std::string& project_id, const std::string& instance_name);

 protected:
  void StartImpl() override;

 private:
  void FetchVMInfo();
  void FetchDisksInfo();
  void FetchDiskInfo(const std::string& disk_name, const std::string& region,
                     std::function<void(const base::Error&)> done);
  void PopulateDiskInfo();

  const GcpConnectorInterface::FetchVMInfoParams params_;
  std::map<std::string, std::string> disk_info_map_;
  std::map<std::string, std::vector<std::string>> disk_replica_zones_map_;
  std::map<std::string, int32_t> disk_size_map_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_FETCH_VM_INFO_OP_H_
