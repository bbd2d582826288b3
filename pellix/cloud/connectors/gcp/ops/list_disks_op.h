// Lists the disks of one zone (optionally those whose names begin with a
// prefix), then the regional disks of a region, page by page.

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_DISKS_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_DISKS_OP_H_

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"
#include "pellix/cloud/connectors/gcp/rest_api.pb.h"

namespace tarvex::pellix::cloud::gcp {

class ListDisksOp : public GcpResourceOp {
 public:
  struct Params : GcpConnectorBaseOp::BaseParams {
    std::string name_prefix;
    std::string zone;
    std::string region;  // when set, its regional disks are listed too
    std::string project_id;
    bool collect_disk_sizes = false;
  };

  explicit ListDisksOp(Params params);
  ~ListDisksOp() override;

  // The last page read (null when none was) and, when asked for, every
  // listed disk's size in GB by name (the first size seen for a name).
  const std::shared_ptr<ListDisksResult>& result() const { return result_; }
  const std::shared_ptr<std::unordered_map<std::string, int64_t>>& disk_sizes() const {
    return disk_sizes_;
  }
  // Every disk of every page read, zonal ones first, in the answers' order.
  const std::vector<DiskInfo>& all_disks() const { return all_disks_; }

 protected:
  void StartImpl() override;

 private:
  void ListDisks(bool regional, const std::string& page_token);

  const Params params_;
  std::shared_ptr<ListDisksResult> result_;
  std::shared_ptr<std::unordered_map<std::string, int64_t>> disk_sizes_;
  std::vector<DiskInfo> all_disks_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_DISKS_OP_H_
