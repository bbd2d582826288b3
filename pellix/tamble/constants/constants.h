// Conversion tables between the overlay-network service's REST enumerations,
// its schema enumerations and the OVN northbound ACL actions; the token
// signing method and the service's named defaults. Read-only values.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string_view>

#include "pellix/base/tamble.pb.h"
#include "pellix/tamble/models/models.rec.h"
#include "util/utils/libovn/nb/nb_model.h"

namespace pellix::tamble::constants {

namespace base = ::tarvex::pellix::base;

// The signing method of the service's JSON Web Tokens: HMAC with SHA-512.
inline constexpr std::string_view JWTSignAlgo = "HS512";

inline constexpr int K8sPortIDPrefixLen = 12;
inline constexpr int DefaultRaftNodeCount = 3;
inline constexpr int DefaultEtcdNodeCount = 3;
inline constexpr int DefaultNBPort = 6641;
inline constexpr int DefaultSBPort = 6642;
inline constexpr int DefaultNBRaftPort = 6643;
inline constexpr int DefaultSBRaftPort = 6644;
inline constexpr int GeneveHeaderBytes = 58;
inline constexpr int KParseIfaceGrpID = 10;
inline constexpr int16_t SecurityGroupRuleDefaultPriority = 1000;
inline constexpr std::chrono::seconds ObjectCreationTimeout{60};
inline constexpr std::chrono::seconds ObjectCreationCheckInterval{2};
inline constexpr std::chrono::minutes OVNClusterLeaveTimeout{5};
inline constexpr std::chrono::seconds OVNClusterKickTimeout{10};
inline constexpr std::chrono::seconds StatusPollInterval{1};
inline constexpr std::chrono::minutes KubeInformersStartTimeout{5};
inline constexpr int APITimeoutSecs = 90;
inline constexpr int APITimeoutOverallSecs = 360;
inline constexpr std::chrono::seconds APITimeoutDefault{90};
inline constexpr std::chrono::minutes APITimeoutStatus{6};
inline constexpr std::chrono::minutes APITimeoutClientStatus{3};
inline constexpr std::chrono::minutes APITimeoutStatusNode{2};
inline constexpr std::chrono::seconds SAIfaceConfigureAPITimeout{15};
inline constexpr std::chrono::seconds SAIfaceUnconfigureAPITimeout{15};

// Each table is built on first use and never changed.
const std::map<base::SecurityGroupRule_ACLAction, util::utils::libovn::nb::ACLAction>& ProtoToOVNAction();
// The empty action text maps to -1, no value of the schema enumeration.
const std::map<models::SecurityGroupRuleAction, base::SecurityGroupRule_ACLAction>& ACLActionToProto();
const std::map<base::SecurityGroupRule_ACLAction, models::SecurityGroupRuleAction>& ProtoToACLAction();
const std::map<base::Network_Type, models::NetworkType>& RestNetworkTypeMap();
const std::map<models::NetworkType, base::Network_Type>& ModelToProtoNetworkTypeMap();
const std::map<base::Network_Provider_Segment_SubType, models::SegmentType>& RestSegmentTypeMap();
// UNDEFINED has no entry in either IPAM table.
const std::map<base::IPAMType, models::IPAMType>& RestIPAMTypeMap();
const std::map<models::IPAMType, base::IPAMType>& ModelToProtoIPAMTypeMap();
const std::map<base::Port_PortNodeBindingType, models::PortNodeBindingType>& ProtoToNodeBindTypeMap();
const std::map<base::ServiceAccessConfig_Type, models::ServiceAccessType>& RestServiceAccessTypeMap();

}  // namespace pellix::tamble::constants
