// A presigned EC2 query URL (the PresignedUrl of a cross-region CopySnapshot) made the way
// callers make it: the request's body dumped into a URI, then presigned by the source
// client. Its signature equals botocore's for the same query and clock.
#include <gtest/gtest.h>

#include "aws/ec2/EC2Client.h"
#include "aws/ec2/model/CopySnapshotRequest.h"
#include "test_data.h"

namespace {

TEST(Presign, CopySnapshotUrlMatchesBotocore) {
  const Json::Value cases = LoadGolden("sigv4_goldens.json");
  Json::Value golden;
  for (const Json::Value& c : cases) {
    if (c["name"].asString() == "ec2_presigned_query") golden = c;
  }
  ASSERT_TRUE(golden.isObject());
  Aws::Client::ClientConfiguration cfg;
  cfg.region = "us-west-1";
  cfg.endpointOverride.clear();
  const int64_t pinned = golden["pinned_ms"].asInt64();
  cfg.clock = [pinned] { return pinned; };
  Aws::EC2::EC2Client source(
      Aws::Auth::AWSCredentials(golden["key"].asString(), golden["secret"].asString()), cfg);
  Aws::EC2::Model::CopySnapshotRequest req;
  req.SetSourceRegion("us-west-1");
  req.SetSourceSnapshotId("snap-1");
  Aws::Http::URI uri;
  uri.SetScheme(Aws::Http::Scheme::HTTPS);
  uri.SetAuthority("ec2.us-west-1.amazonaws.com");
  uri.SetPath("/");
  req.DumpBodyToUrl(uri);
  const std::string url =
      source.GeneratePresignedUrl(uri, Aws::Http::HttpMethod::HTTP_GET, golden["expires"].asInt64());
  EXPECT_EQ(url.rfind("https://ec2.us-west-1.amazonaws.com/?Action=CopySnapshot&", 0), 0u) << url;
  EXPECT_NE(url.find("X-Amz-Signature=" + golden["signature"].asString()), std::string::npos)
      << url;
  EXPECT_NE(url.find("X-Amz-Expires=86400"), std::string::npos);
}

}  // namespace
