#include "configs/data/flags.h"

#include <gtest/gtest.h>

#include <sstream>

#include "configs/cconfig/config_watcher.h"
#include "configs/data/cluster_config.h"
#include "configs/nconfig/node_config.h"
#include "util/goflag/goflag.h"

namespace tarvex::configs::data {
namespace {

TEST(ConfigFlagsTest, DefaultsAndNames) {
  RegisterConfigDataFlags();
  RegisterConfigDataFlags();
  cconfig::RegisterCconfigFlags();
  nconfig::RegisterNconfigFlags();
  const DataFlags& f = Flags();
  EXPECT_EQ(*f.cloud_tier_admission_control_threshold, 65);
  EXPECT_EQ(*f.config_memory_bytes_threshold_for_app_node_designation, 17179869184);
  EXPECT_EQ(*f.support_server_v2_default_port, 443);
  EXPECT_EQ(*f.viewbox_max_deup_chunk_size, 49152);
  EXPECT_TRUE(*f.config_enable_node_apps_resource_reservations);
  EXPECT_EQ(cconfig::WatchRetryIntervalMsecs(), 10000);
  EXPECT_EQ(nconfig::TestingReadNodeConfigFromPath(), "");
  EXPECT_NE(goflag::CommandLine().Lookup("viewbox_max_deup_chunk_size"), nullptr);
  EXPECT_EQ(goflag::CommandLine().Lookup("viewbox_max_dedup_chunk_size"), nullptr);
  const goflag::Flag* help = goflag::CommandLine().Lookup("viewbox_non_dedup_chunk_size");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(help->usage,
            "Non-dedup chunk size used for a new view-box. This  needs to be smaller than the brick size.\n");
}

TEST(ConfigFlagsTest, TunnelKeyIsNeverShown) {
  RegisterConfigDataFlags();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("support_server_v2_tunnel_key", "c2VjcmV0LWtleQ==", &err)) << err;
  EXPECT_EQ(*Flags().support_server_v2_tunnel_key, "c2VjcmV0LWtleQ==");
  std::ostringstream out;
  goflag::CommandLine().SetOutput(&out);
  goflag::CommandLine().PrintDefaults();
  goflag::CommandLine().SetOutput(nullptr);
  EXPECT_NE(out.str().find("support_server_v2_tunnel_key"), std::string::npos);
  EXPECT_NE(out.str().find("Version 2 Support server key."), std::string::npos);
  EXPECT_EQ(out.str().find("c2VjcmV0LWtleQ"), std::string::npos);
}

}  // namespace
}  // namespace tarvex::configs::data
