// The connector's records of a VPN connection's state codes and options.

#ifndef PELLIX_CLOUD_CONNECTORS_AWS_OPS_VPN_CONNECTION_RECORDS_H_
#define PELLIX_CLOUD_CONNECTORS_AWS_OPS_VPN_CONNECTION_RECORDS_H_

#include <cstdint>

#include "aws/ec2/model/VpnConnectionOptions.h"
#include "aws/ec2/model/VpnState.h"
#include "pellix/cloud/connectors/aws/aws_connector_records_network.h"

namespace tarvex::pellix::cloud::aws {

int32_t VpnStateCode(Aws::EC2::Model::VpnState state);
// A record built afresh from the answer's options, tunnels included.
records::VpnConnectionOptions VpnOptions(const Aws::EC2::Model::VpnConnectionOptions& options);

}  // namespace tarvex::pellix::cloud::aws

#endif  // PELLIX_CLOUD_CONNECTORS_AWS_OPS_VPN_CONNECTION_RECORDS_H_
