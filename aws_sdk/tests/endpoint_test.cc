// Endpoints for every region of the commercial, GovCloud and isolated partitions, as
// botocore resolves them.
#include <gtest/gtest.h>

#include <set>

#include "aws/core/endpoint/EndpointResolver.h"
#include "test_data.h"

namespace {

TEST(Endpoints, EqualBotocoreForEveryRegion) {
  const Json::Value cases = LoadGolden("endpoint_goldens.json");
  // Gathers the partitions our resolver returned, so the check after the loop can tell that the
  // goldens really covered several and not just one.
  std::set<std::string> partitions;
  for (const Json::Value& c : cases) {
    const std::string region = c["region"].asString();
    const std::string service = c["service"].asString();
    // Only the service and the region go in; host and partition are both derived from them and
    // compared with the recorded answer.
    const Aws::Endpoint::ResolvedEndpoint ep = Aws::Endpoint::ResolveEndpoint(service, region);
    EXPECT_EQ(ep.host, c["host"].asString()) << service << " in " << region;
    EXPECT_EQ(ep.partition, c["partition"].asString()) << region;
    partitions.insert(ep.partition);
  }
  EXPECT_TRUE(partitions.count("aws") && partitions.count("aws-us-gov") &&
              partitions.count("aws-iso"));
}

TEST(Endpoints, GlobalServicesSignForTheirHomeRegion) {
  // A global service has one host per partition, and requests to it are signed for the region of
  // that host, not the one asked for: iam in eu-west-1 signs for us-east-1. The ec2 row is the
  // regional contrast, where both regions are the same.
  struct Case {
    const char* service;
    const char* region;
    const char* host;
    const char* signing_region;
  };
  const Case cases[] = {
      {"iam", "eu-west-1", "iam.amazonaws.com", "us-east-1"},
      {"iam", "us-gov-east-1", "iam.us-gov.amazonaws.com", "us-gov-west-1"},
      {"ec2", "us-iso-west-1", "ec2.us-iso-west-1.c2s.ic.gov", "us-iso-west-1"},
  };
  for (const Case& c : cases) {
    const auto ep = Aws::Endpoint::ResolveEndpoint(c.service, c.region);
    EXPECT_EQ(ep.host, c.host);
    EXPECT_EQ(ep.signing_region, c.signing_region) << c.service << " " << c.region;
  }
}

TEST(Endpoints, UnknownRegionFollowsItsPartitionPattern) {
  EXPECT_EQ(Aws::Endpoint::ResolveEndpoint("ec2", "us-gov-north-9").host,
            "ec2.us-gov-north-9.amazonaws.com");
  // The prefix picks the partition even for a region nobody listed; a name that matches no special
  // prefix, like xx-new-1, falls to "aws".
  EXPECT_EQ(Aws::Endpoint::ResolveEndpoint("ec2", "us-iso-north-9").partition, "aws-iso");
  EXPECT_EQ(Aws::Endpoint::ResolveEndpoint("ec2", "xx-new-1").partition, "aws");
}

// The known regions are those botocore resolved for the goldens, and no
// look-alike.
TEST(Endpoints, KnownRegionsAreThoseOfThePartitionData) {
  std::set<std::string> golden;
  for (const Json::Value& c : LoadGolden("endpoint_goldens.json")) {
    golden.insert(c["region"].asString());
  }
  // Kept as a vector first, since turning it into a set would hide a region listed twice.
  const std::vector<std::string> known = Aws::Endpoint::KnownRegions();
  EXPECT_EQ(std::set<std::string>(known.begin(), known.end()), golden);
  EXPECT_EQ(known.size(), golden.size());  // each once
  // Guards the goldens themselves: a misspelt region there would otherwise make the same
  // misspelling in the known list pass.
  EXPECT_EQ(golden.count("us-esat-1"), 0u);
}

}  // namespace
