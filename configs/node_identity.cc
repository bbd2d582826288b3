/*
 * Supplies the base-class answers for a node about which nothing is known, and holds the
 * process-wide pointer that selects who answers. GetNodeIdentity returns the installed object, or
 * a lasting built-in one while the pointer is null.
 */
#include "configs/node_identity.h"

#include <atomic>

namespace tarvex::configs {

int64_t NodeIdentity::GetCurrentNodeId() { return -1; }

std::string NodeIdentity::GetPrimaryInterfaceNameFromProductHelper() { return ""; }

std::string NodeIdentity::GetPrimaryInterfaceName(const std::string& name) {
  // The helper is virtual, so a derived class that overrides only the helper also changes this
  // answer.
  return name.empty() ? GetPrimaryInterfaceNameFromProductHelper() : name;
}

std::string NodeIdentity::GetNonVipIpAddress() { return ""; }

bool NodeIdentity::IsNetworkInPreRebootStateOrNotInResetState() { return true; }

std::shared_ptr<const net::NetInterfaceInfo::InterfaceMap> NodeIdentity::GetInterfaceMap() {
  return net::NetInterfaceInfo::GetInterfaceMap(false);
}

namespace {
std::atomic<NodeIdentity*> installed{nullptr};
}  // namespace

NodeIdentity* GetNodeIdentity() {
  static NodeIdentity* const unknown = new NodeIdentity();
  NodeIdentity* identity = installed.load();
  return identity ? identity : unknown;
}

void SetNodeIdentity(NodeIdentity* identity) { installed.store(identity); }

}  // namespace tarvex::configs
