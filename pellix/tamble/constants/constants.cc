/*
 * Holds lookup tables that translate between schema enumeration numbers, REST texts and OVN ACL
 * action texts. Each accessor keeps a function-local static pointer to a map allocated on its
 * first call, and later calls return a reference to that same map. C++ runs such an initialization
 * once even when threads race to it, and because the maps are not deleted, a reference stays
 * usable while other static objects are destroyed. The reverse IPAM table is computed from the
 * forward one, whereas the ACL and network pairs are written out in both directions, so a change
 * to one of those must be repeated in its partner.
 */
#include "pellix/tamble/constants/constants.h"

#include <utility>
#include <vector>

namespace pellix::tamble::constants {

namespace {

// Swaps keys and values into a new map. emplace leaves an existing key alone, so if two keys
// shared a value, the smaller key, visited first, would win and the result would be shorter:
// {1:"a", 2:"a"} gives {"a":1}. A full round trip therefore needs distinct values.
template <class K, class V>
std::map<V, K> Reversed(const std::map<K, V>& m) {
  std::map<V, K> out;
  for (const auto& [k, v] : m) out.emplace(v, k);
  return out;
}

}  // namespace

const std::map<base::SecurityGroupRule_ACLAction, util::utils::libovn::nb::ACLAction>& ProtoToOVNAction() {
  static const auto* t = new std::map<base::SecurityGroupRule_ACLAction, util::utils::libovn::nb::ACLAction>{
      {base::SecurityGroupRule_ACLAction_ALLOW, "allow"},
      {base::SecurityGroupRule_ACLAction_ALLOW_RELATED, "allow-related"},
      {base::SecurityGroupRule_ACLAction_DROP, "drop"},
      {base::SecurityGroupRule_ACLAction_REJECT, "reject"},
  };
  return *t;
}

// Has one entry more than ProtoToACLAction: at("") yields -1 here instead of throwing
// std::out_of_range. Callers must handle that -1 before using it as a key, since neither
// ProtoToOVNAction nor ProtoToACLAction contains it.
const std::map<models::SecurityGroupRuleAction, base::SecurityGroupRule_ACLAction>& ACLActionToProto() {
  static const auto* t = new std::map<models::SecurityGroupRuleAction, base::SecurityGroupRule_ACLAction>{
      {"allow", base::SecurityGroupRule_ACLAction_ALLOW},
      {"allow-related", base::SecurityGroupRule_ACLAction_ALLOW_RELATED},
      {"drop", base::SecurityGroupRule_ACLAction_DROP},
      {"reject", base::SecurityGroupRule_ACLAction_REJECT},
      {"", static_cast<base::SecurityGroupRule_ACLAction>(-1)},
  };
  return *t;
}

const std::map<base::SecurityGroupRule_ACLAction, models::SecurityGroupRuleAction>& ProtoToACLAction() {
  static const auto* t = new std::map<base::SecurityGroupRule_ACLAction, models::SecurityGroupRuleAction>{
      {base::SecurityGroupRule_ACLAction_ALLOW, "allow"},
      {base::SecurityGroupRule_ACLAction_ALLOW_RELATED, "allow-related"},
      {base::SecurityGroupRule_ACLAction_DROP, "drop"},
      {base::SecurityGroupRule_ACLAction_REJECT, "reject"},
  };
  return *t;
}

const std::map<base::Network_Type, models::NetworkType>& RestNetworkTypeMap() {
  static const auto* t = new std::map<base::Network_Type, models::NetworkType>{
      {base::Network_Type_INTERNAL, "internal"},
      {base::Network_Type_PROVIDER, "provider"},
  };
  return *t;
}

const std::map<models::NetworkType, base::Network_Type>& ModelToProtoNetworkTypeMap() {
  static const auto* t = new std::map<models::NetworkType, base::Network_Type>{
      {"internal", base::Network_Type_INTERNAL},
      {"provider", base::Network_Type_PROVIDER},
  };
  return *t;
}

const std::map<base::Network_Provider_Segment_SubType, models::SegmentType>& RestSegmentTypeMap() {
  static const auto* t = new std::map<base::Network_Provider_Segment_SubType, models::SegmentType>{
      {base::Network_Provider_Segment_SubType_VLAN_NORMAL, "normal"},
      {base::Network_Provider_Segment_SubType_VLAN_TREVAN_NODE_FACING, "trevan:node-facing"},
      {base::Network_Provider_Segment_SubType_VLAN_TREVAN_TENANT_FACING, "trevan:tenant-facing"},
  };
  return *t;
}

// The texts must stay distinct, because ModelToProtoIPAMTypeMap is derived from this table and
// would silently lose an entry for a repeated text.
const std::map<base::IPAMType, models::IPAMType>& RestIPAMTypeMap() {
  static const auto* t = new std::map<base::IPAMType, models::IPAMType>{
      {base::OVN, "ovn"},
      {base::RINDLE, "rindle"},
      {base::TREVAN_NODEFACING_CNI, "trevan:node-facing:cni"},
      {base::TREVAN_NODEFACING_SERVICEACCESS, "trevan:node-facing:serviceaccess"},
      {base::TREVAN_TENANTFACING_CNI, "trevan:tenant-facing:cni"},
      {base::TEST, "test"},
  };
  return *t;
}

const std::map<models::IPAMType, base::IPAMType>& ModelToProtoIPAMTypeMap() {
  // Calling the forward accessor here builds its table first if need be, so the order in which
  // callers reach the two does not matter. A new forward entry appears here without a second edit.
  static const auto* t = new std::map<models::IPAMType, base::IPAMType>(Reversed(RestIPAMTypeMap()));
  return *t;
}

const std::map<base::Port_PortNodeBindingType, models::PortNodeBindingType>& ProtoToNodeBindTypeMap() {
  static const auto* t = new std::map<base::Port_PortNodeBindingType, models::PortNodeBindingType>{
      {base::Port_PortNodeBindingType_UNBOUND, "unbound"},
      {base::Port_PortNodeBindingType_INTERNAL, "internal"},
      {base::Port_PortNodeBindingType_VIF, "vif"},
      {base::Port_PortNodeBindingType_SERVICE_ACCESS, "serviceaccess"},
  };
  return *t;
}

const std::map<base::ServiceAccessConfig_Type, models::ServiceAccessType>& RestServiceAccessTypeMap() {
  static const auto* t = new std::map<base::ServiceAccessConfig_Type, models::ServiceAccessType>{
      {base::ServiceAccessConfig_Type_APP, "app"},
      {base::ServiceAccessConfig_Type_TREVAN, "trevan"},
  };
  return *t;
}

}  // namespace pellix::tamble::constants
