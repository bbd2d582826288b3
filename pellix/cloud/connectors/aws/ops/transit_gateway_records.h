// The connector's codes of transit-gateway states, types and options, to and
// from the SDK's enumerations.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_TRANSIT_GATEWAY_RECORDS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_TRANSIT_GATEWAY_RECORDS_H_

#include "aws/ec2/model/TransitGatewayAssociationState.h"
#include "aws/ec2/model/TransitGatewayAttachmentResourceType.h"
#include "aws/ec2/model/TransitGatewayAttachmentState.h"
#include "aws/ec2/model/TransitGatewayMulticastDomainState.h"
#include "aws/ec2/model/TransitGatewayPropagationState.h"
#include "aws/ec2/model/TransitGatewayRouteState.h"
#include "aws/ec2/model/TransitGatewayRouteTableState.h"
#include "aws/ec2/model/TransitGatewayRouteType.h"
#include "aws/ec2/model/TransitGatewayState.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"

namespace tarvex::pellix::cloud::aws {

// Enable 1, not set 3, disable (and any other value) 2; for any SDK
// enable/disable enumeration.
template <typename Sdk>
Sdk ToSdkOption(records::TransitGatewayOptionValue v) {
  switch (v) {
    case records::TransitGatewayOptionValue::kOptionValueNotSet: return Sdk::NOT_SET;
    case records::TransitGatewayOptionValue::kEnable: return Sdk::enable;
    default: return Sdk::disable;
  }
}

// 'other' is the code of a set value that is neither enable nor disable.
template <typename Sdk>
records::TransitGatewayOptionValue FromSdkOption(
    Sdk v, records::TransitGatewayOptionValue other = records::TransitGatewayOptionValue::kDisable) {
  if (v == Sdk::enable) return records::TransitGatewayOptionValue::kEnable;
  if (v == Sdk::disable) return records::TransitGatewayOptionValue::kDisable;
  if (v == Sdk::NOT_SET) return records::TransitGatewayOptionValue::kOptionValueNotSet;
  return other;
}

records::TransitGatewayState FromSdk(Aws::EC2::Model::TransitGatewayState v);
records::TransitGatewayRouteTableState FromSdk(Aws::EC2::Model::TransitGatewayRouteTableState v);
records::TransitGatewayMulticastDomainState FromSdk(
    Aws::EC2::Model::TransitGatewayMulticastDomainState v);
records::TransitGatewayAttachmentState FromSdk(Aws::EC2::Model::TransitGatewayAttachmentState v);
records::TransitGatewayPropagationState FromSdk(Aws::EC2::Model::TransitGatewayPropagationState v);
records::TransitGatewayRouteType FromSdk(Aws::EC2::Model::TransitGatewayRouteType v);
records::TransitGatewayRouteState FromSdk(Aws::EC2::Model::TransitGatewayRouteState v);
// Unknown values give 'other': not set for associations and routes, the
// last known value for an attachment's own record.
records::TransitGatewayResourceType FromSdk(
    Aws::EC2::Model::TransitGatewayAttachmentResourceType v,
    records::TransitGatewayResourceType other = records::TransitGatewayResourceType::kResourceTypeNotSet);
records::TransitGatewayAssociationState FromSdk(
    Aws::EC2::Model::TransitGatewayAssociationState v,
    records::TransitGatewayAssociationState other =
        records::TransitGatewayAssociationState::kAssociationStateNotSet);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_TRANSIT_GATEWAY_RECORDS_H_
