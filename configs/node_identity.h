// What the cluster configuration wrapper asks of the node it runs on: the
// node's id, its primary interface as the product names it, its own
// non-virtual address, the network reset state and the host's interfaces.
//
// The answers come from the coordination service's node helpers, which live
// on a floor above this one: the program installs them at start
// (zentor::Utils::InstallNodeIdentity), tests install a fake. Until then a
// node that knows nothing answers (id -1, no names, no address, not in
// reset, the host's real interface map).
//
// Any thread may ask; the installed object must be safe for that and must
// outlive every user. Install before the first configuration is built.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "open_util/net/net_interface_info.h"

namespace tarvex::configs {

class NodeIdentity {
 public:
  virtual ~NodeIdentity() = default;

  // The id of this node; -1 when unknown.
  virtual int64_t GetCurrentNodeId();
  // The primary interface's name printed by the product helper; empty when
  // unknown.
  virtual std::string GetPrimaryInterfaceNameFromProductHelper();
  // 'name' (or the product helper's name when empty), replaced by its bridge
  // when the interface is bridged.
  virtual std::string GetPrimaryInterfaceName(const std::string& name);
  // This host's own address that is neither a VIP nor on a VLAN; empty when
  // none.
  virtual std::string GetNonVipIpAddress();
  // False while the cluster network is being reset.
  virtual bool IsNetworkInPreRebootStateOrNotInResetState();
  // The host's interfaces.
  virtual std::shared_ptr<const net::NetInterfaceInfo::InterfaceMap> GetInterfaceMap();
};

// The installed identity, or the built-in one that knows nothing.
NodeIdentity* GetNodeIdentity();
// Not owned; null restores the built-in one.
void SetNodeIdentity(NodeIdentity* identity);

}  // namespace tarvex::configs
