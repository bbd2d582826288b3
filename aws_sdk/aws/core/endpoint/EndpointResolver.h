#pragma once

#include <string>
#include <vector>

namespace Aws {
namespace Endpoint {

struct ResolvedEndpoint {
  std::string host;            // "ec2.us-east-1.amazonaws.com"
  std::string signing_region;  // region the signature names ("us-east-1" for global IAM)
  std::string partition;       // "aws", "aws-us-gov", "aws-iso", "aws-iso-b"
};

// The endpoint of a service (by endpoint prefix) in a region, from the partition data.
// Regions outside the known lists resolve by the partition whose region pattern matches,
// else the commercial one.
ResolvedEndpoint ResolveEndpoint(const std::string& endpointPrefix, const std::string& region);

// Regions of a partition, as listed in the partition data.
std::vector<std::string> PartitionRegions(const std::string& partition);

// Every region the partition data lists, partition by partition.
std::vector<std::string> KnownRegions();

// The instance metadata service ("http://169.254.169.254"), or the value of the
// environment variable AWS_EC2_METADATA_SERVICE_ENDPOINT.
std::string InstanceMetadataEndpoint();

}  // namespace Endpoint
}  // namespace Aws
