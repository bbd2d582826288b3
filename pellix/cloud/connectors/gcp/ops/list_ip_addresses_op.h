// Lists the address resources of a region and keeps the addresses in use
// (those with at least one user).

#ifndef PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IP_ADDRESSES_OP_H_
#define PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IP_ADDRESSES_OP_H_

#include <string>
#include <unordered_set>

#include "pellix/cloud/connectors/gcp/ops/gcp_resource_op.h"

namespace tarvex::pellix::cloud::gcp {

class ListIpAddressesOp : public GcpResourceOp {
 public:
  explicit ListIpAddressesOp(GcpConnectorInterface::ListIpAddressesParams params);
  ~ListIpAddressesOp() override;

  // Read once the operation has finished with kNoError.
  const std::unordered_set<std::string>& used_ip_addresses() const { return used_ip_addresses_; }

 protected:
  void StartImpl() override;

 private:
  void ListIpAddresses();

  const GcpConnectorInterface::ListIpAddressesParams params_;
  std::unordered_set<std::string> used_ip_addresses_;
};

}  // namespace tarvex::pellix::cloud::gcp

#endif  // PELLIX_CLOUD_CONNECTORS_GCP_OPS_LIST_IP_ADDRESSES_OP_H_
