/*
 * Translates the EC2 SDK's transit-gateway enumerations into the connector's own record codes,
 * with one FromSdk overload per enumeration, picked by the argument's type. The overloads are
 * plain switches that keep no state and cannot fail. What differs is the value each default gives:
 * it covers both a named value without a case of its own and any value the SDK does not name. The
 * last two overloads take that fallback from the caller, because listings and single records want
 * different answers.
 */
#include "pellix/cloud/connectors/aws/ops/transit_gateway_records.h"

namespace tarvex::pellix::cloud::aws {

namespace Model = Aws::EC2::Model;

records::TransitGatewayState FromSdk(Model::TransitGatewayState v) {
  using S = records::TransitGatewayState;
  switch (v) {
    case Model::TransitGatewayState::NOT_SET: return S::kTransitGatewayStateNotSet;
    case Model::TransitGatewayState::pending: return S::kPending;
    case Model::TransitGatewayState::available: return S::kAvailable;
    case Model::TransitGatewayState::modifying: return S::kModifying;
    case Model::TransitGatewayState::deleting: return S::kDeleting;
    // Deleted has no case of its own, so a gateway state unknown to this switch also reads as
    // deleted. A new SDK state needs its own case above to be told apart.
    default: return S::kDeleted;
  }
}

records::TransitGatewayRouteTableState FromSdk(Model::TransitGatewayRouteTableState v) {
  using S = records::TransitGatewayRouteTableState;
  switch (v) {
    case Model::TransitGatewayRouteTableState::NOT_SET: return S::kRouteTableStateNotSet;
    case Model::TransitGatewayRouteTableState::pending: return S::kPending;
    case Model::TransitGatewayRouteTableState::available: return S::kAvailable;
    case Model::TransitGatewayRouteTableState::deleting: return S::kDeleting;
    // Shared by deleted and unknown values: a cast 99 comes out as kDeleted, the same as a real
    // deleted.
    default: return S::kDeleted;
  }
}

records::TransitGatewayMulticastDomainState FromSdk(Model::TransitGatewayMulticastDomainState v) {
  using S = records::TransitGatewayMulticastDomainState;
  switch (v) {
    case Model::TransitGatewayMulticastDomainState::NOT_SET: return S::kMulticastDomainStateNotSet;
    case Model::TransitGatewayMulticastDomainState::pending: return S::kPending;
    case Model::TransitGatewayMulticastDomainState::available: return S::kAvailable;
    case Model::TransitGatewayMulticastDomainState::deleting: return S::kDeleting;
    default: return S::kDeleted;
  }
}

records::TransitGatewayAttachmentState FromSdk(Model::TransitGatewayAttachmentState v) {
  using S = records::TransitGatewayAttachmentState;
  using M = Model::TransitGatewayAttachmentState;
  switch (v) {
    case M::NOT_SET: return S::kAttachmentStateNotSet;
    case M::initiating: return S::kInitiating;
    case M::initiatingRequest: return S::kInitiatingRequest;
    case M::pendingAcceptance: return S::kPendingAcceptance;
    case M::rollingBack: return S::kRollingBack;
    case M::pending: return S::kPending;
    case M::available: return S::kAvailable;
    case M::modifying: return S::kModifying;
    case M::deleting: return S::kDeleting;
    case M::deleted: return S::kDeleted;
    case M::failed: return S::kFailed;
    case M::rejected: return S::kRejected;
    case M::failing: return S::kFailing;
    // Rejecting is the one handled here, together with unknown values; deleted, unlike in the
    // gateway and route-table switches, has its own case.
    default: return S::kRejecting;
  }
}

records::TransitGatewayPropagationState FromSdk(Model::TransitGatewayPropagationState v) {
  using S = records::TransitGatewayPropagationState;
  switch (v) {
    case Model::TransitGatewayPropagationState::enabling: return S::kEnabling;
    case Model::TransitGatewayPropagationState::enabled: return S::kEnabled;
    case Model::TransitGatewayPropagationState::disabling: return S::kDisabling;
    case Model::TransitGatewayPropagationState::disabled: return S::kDisabled;
    // The reverse of the other switches: the four real states are listed and NOT_SET falls to the
    // default, so an unknown value reads as not set and is never taken for a real state.
    default: return S::kPropagationStateNotSet;
  }
}

records::TransitGatewayRouteType FromSdk(Model::TransitGatewayRouteType v) {
  using S = records::TransitGatewayRouteType;
  switch (v) {
    case Model::TransitGatewayRouteType::NOT_SET: return S::kRouteTypeNotSet;
    case Model::TransitGatewayRouteType::static_: return S::kStatic;
    // A route is static only when the SDK says so; propagated and unknown types both end here.
    default: return S::kPropagated;
  }
}

records::TransitGatewayRouteState FromSdk(Model::TransitGatewayRouteState v) {
  using S = records::TransitGatewayRouteState;
  switch (v) {
    case Model::TransitGatewayRouteState::NOT_SET: return S::kRouteStateNotSet;
    case Model::TransitGatewayRouteState::pending: return S::kPending;
    case Model::TransitGatewayRouteState::active: return S::kActive;
    case Model::TransitGatewayRouteState::blackhole: return S::kBlackhole;
    case Model::TransitGatewayRouteState::deleted: return S::kDeleted;
    // Deleted is listed above, so the value left for the default is deleting, which unknown states
    // share.
    default: return S::kDeleting;
  }
}

// NOT_SET has its own case, so 'other' is never used for an absent value, only for a set one
// without a case. For example client_vpn gives kTgwPeering when the caller passes that, and
// kResourceTypeNotSet when the argument is left out.
records::TransitGatewayResourceType FromSdk(Model::TransitGatewayAttachmentResourceType v,
                                            records::TransitGatewayResourceType other) {
  using S = records::TransitGatewayResourceType;
  using M = Model::TransitGatewayAttachmentResourceType;
  switch (v) {
    case M::NOT_SET: return S::kResourceTypeNotSet;
    case M::vpc: return S::kVpc;
    case M::vpn: return S::kVpn;
    case M::direct_connect_gateway: return S::kDirectConnectGateway;
    case M::connect: return S::kConnect;
    case M::peering: return S::kPeering;
    case M::tgw_peering: return S::kTgwPeering;
    default: return other;
  }
}

// Works as the resource-type overload does: the four named states and NOT_SET ignore 'other', and
// it decides only for values beyond them.
records::TransitGatewayAssociationState FromSdk(Model::TransitGatewayAssociationState v,
                                                records::TransitGatewayAssociationState other) {
  using S = records::TransitGatewayAssociationState;
  using M = Model::TransitGatewayAssociationState;
  switch (v) {
    case M::NOT_SET: return S::kAssociationStateNotSet;
    case M::associating: return S::kAssociating;
    case M::associated: return S::kAssociated;
    case M::disassociating: return S::kDisassociating;
    case M::disassociated: return S::kDisassociated;
    default: return other;
  }
}

}  // namespace tarvex::pellix::cloud::aws
