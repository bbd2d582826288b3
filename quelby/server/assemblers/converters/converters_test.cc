#include "quelby/server/assemblers/converters/converters.h"

#include <gtest/gtest.h>

namespace quelby::server::assemblers::converters {
namespace {

using data::public_::ClusterServiceName;

TEST(ConvertersTest, ServiceNames) {
  // The configuration's names, not the wrapper's own.
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kQuelby), "quelby");
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kQuelbyProxy), "quelby_proxy");
  EXPECT_EQ(GetClusterServiceString(ClusterServiceName::kInvalidService), "invalid");
  EXPECT_EQ(GetClusterServiceString(static_cast<ClusterServiceName>(100000)), "");

  struct {
    const char* name;
    ClusterServiceName want;
  } cases[] = {
      {"ostrel", ClusterServiceName::kOstrel},
      {"quelby_proxy", ClusterServiceName::kQuelbyProxy},
      {"kOstrel", static_cast<ClusterServiceName>(0)},
      {"Ostrel", static_cast<ClusterServiceName>(0)},
      {"", static_cast<ClusterServiceName>(0)},
      {"a\"b", static_cast<ClusterServiceName>(0)},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertClusterServiceName(c.name), c.want) << c.name;
}

}  // namespace
}  // namespace quelby::server::assemblers::converters
