// Static addresses of node interfaces: one address entry per IP family,
// each with its address, subnet and gateway; older records carry a single
// IPv4 address, subnet and gateway on the interface instead.
#ifndef CONFIGS_DATA_INTERFACE_CONFIG_H_
#define CONFIGS_DATA_INTERFACE_CONFIG_H_

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "configs/cluster_config.pb.h"
#include "util/errors/error.h"

namespace tarvex::configs::data {

class ClusterConfig;
using ClusterSubnet = ClusterConfigProto_Subnet;
using NetworkInterface = ClusterConfigProto_NetworkInterface;

// A subnet record: the message's own, or a new one that this holds.
struct SubnetRef {
  ClusterSubnet* subnet = nullptr;
  std::unique_ptr<ClusterSubnet> owned;

  ClusterSubnet* get() const { return subnet; }
  ClusterSubnet* operator->() const { return subnet; }
  explicit operator bool() const { return subnet != nullptr; }
};

// Subnet records, duplicates kept; the new ones among them are held by
// owned.
struct SubnetList {
  std::vector<ClusterSubnet*> subnets;
  std::vector<std::unique_ptr<ClusterSubnet>> owned;
};

// The position of the first address entry of the family (an entry without
// ip is IPv4); -1 and "Subnet not found. Ipv6 <bool>" when there is none.
util::errors::Result<int> getIpConfigVectorIndex(const NetworkInterface* iface, bool isIp6);
// Sets the gateway of the entry of the gateway's own family, or appends an
// entry holding only the gateway.
void SetInterfaceGateway(NetworkInterface* iface, const std::string& gateway);

// The older single field when IPv4 is asked and it is present, else the
// field of the family's entry; absent or empty when there is none.
ClusterSubnet* GetInterfaceSubnet(NetworkInterface* iface, bool isIp6);
std::string GetInterfaceStaticIp(const NetworkInterface* iface, bool isIp6);
std::string GetInterfaceGateway(const NetworkInterface* iface, bool isIp6);

// Node id -> interface name -> static IP of the family, for every
// interface that has one.
std::map<int64_t, std::map<std::string, std::string>> GetInterfaceToHostIPsMap(const ClusterConfig& c,
                                                                               bool isIp6);

}  // namespace tarvex::configs::data

#endif  // CONFIGS_DATA_INTERFACE_CONFIG_H_
