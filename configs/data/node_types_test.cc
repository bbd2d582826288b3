// Node types, app resources and app-node designation.
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "configs/data/disks_config.h"
#include "configs/data/flags.h"
#include "configs/data/test_fixture.h"
#include "util/goflag/goflag.h"

namespace tarvex::configs::data {
namespace {

using testing::ParseText;

TEST(NodeTypesTest, ResourcesAndDesignation) {
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 product_model: 58 }
      node_vec { id: 2 product_model: 328 }
      node_vec { id: 3 }
      node_vec { id: 4 apps_reserved_cpu_pct: 80 product_model: 1 }
      node_vec { id: 5 apps_reserved_cpu_pct: 79 product_model: 1 }
      node_vec { id: 6 total_cpu_millicores: 4000 apps_reserved_cpu_pct: 10 chassis_id: 3 }
      node_vec { id: 7 total_cpu_millicores: 32000 apps_reserved_cpu_pct: 10 chassis_id: 3 }
      node_vec { id: 8 total_memory_bytes: 17179869184 apps_reserved_memory_pct: 10 chassis_id: 4 }
      node_vec { id: 9 chassis_id: 5 is_upgrade_in_progress: true }
      cluster_partition_vec { id: 1 name: "p" })"), 1);
  struct Case {
    int64_t id;
    const char* type;
    bool app;
    int32_t appsCpu, ownCpu;
    int64_t appsMem, ownMem;
  } cases[] = {
      {1, "AppNode", true, -1, -1, -1, -1},
      {2, "AllFlashNode", false, -1, -1, -1, -1},
      {3, "UnknownNode", false, -1, -1, -1, -1},
      {42, "UnknownNode", false, -1, -1, -1, -1},
      {4, "StorageNode", true, -1, -1, -1, -1},
      {5, "StorageNode", false, -1, -1, -1, -1},
      {6, "UnknownNode", true, 400, 3600, -1, -1},
      {7, "UnknownNode", false, 3200, 28800, -1, -1},
      {8, "UnknownNode", true, -1, -1, 1717986918, 17179869184 - 1717986918},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.id);
    EXPECT_EQ(c->GetNodeType(k.id), k.type);
    EXPECT_EQ(c->IsAppNode(k.id), k.app);
    EXPECT_EQ(c->GetNodeCpuMillicoresForApps(k.id), k.appsCpu);
    EXPECT_EQ(c->GetNodeCpuMillicoresForTarvexServices(k.id), k.ownCpu);
    EXPECT_EQ(c->GetNodeMemoryBytesForApps(k.id), k.appsMem);
    EXPECT_EQ(c->GetNodeMemoryBytesForTarvexServices(k.id), k.ownMem);
  }
  EXPECT_EQ(c->GetNodeIds(true, false), (std::vector<int64_t>{2, 3, 5, 7, 9}));
  EXPECT_EQ(c->GetChassisIds(true, false), (std::vector<int64_t>{3, 5}));
  EXPECT_EQ(c->GetChassisIds(true, true), (std::vector<int64_t>{3, 4, 5}));
  EXPECT_TRUE(c->IsNodeUpgrading(9));
  EXPECT_FALSE(c->IsNodeUpgrading(42));
  EXPECT_EQ(c->GetProductModelsInCluster()[0], "Compute Node");
  EXPECT_FALSE(c->IsClusterMerrow());
}

TEST(NodeTypesTest, RindleDefaultsAndAppModes) {
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 total_cpu_millicores: 16000 }
      node_vec { id: 2 total_cpu_millicores: 4000 }
      node_vec { id: 3 total_memory_bytes: 68719476736 }
      rindle_config { })"), 1);
  EXPECT_EQ(c->GetNodeCpuMillicoresForApps(1), 4500);
  EXPECT_EQ(c->GetNodeCpuMillicoresForTarvexServices(1), 11500);
  EXPECT_EQ(c->GetNodeCpuMillicoresForApps(2), -1);
  EXPECT_EQ(c->GetNodeCpuMillicoresForTarvexServices(2), -1);
  EXPECT_EQ(c->GetNodeMemoryBytesForApps(3), 8246337208);
  EXPECT_EQ(c->IsAppModeDisabled(), std::make_pair(false, util::errors::Error()));
  EXPECT_TRUE(c->IsMarketplaceAppModeDisabled().first);
  EXPECT_EQ(NewClusterConfig(ParseText(""), 1)->IsAppModeDisabled().second.Message(), "Rindle config is empty.");

  RegisterConfigDataFlags();
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("config_enable_node_apps_resource_reservations", "false", &err));
  EXPECT_EQ(c->GetNodeCpuMillicoresForApps(1), -1);
  EXPECT_EQ(c->GetNodeMemoryBytesForApps(3), -1);
  ASSERT_TRUE(goflag::CommandLine().Set("config_enable_node_apps_resource_reservations", "true", &err));
}

TEST(NodeTypesTest, OneApplianceFamily) {
  EXPECT_FALSE(NewClusterConfig(ParseText(""), 1)->IsClusterMerrow());
  EXPECT_TRUE(NewClusterConfig(ParseText("node_vec { id: 1 product_model: 36 } node_vec { id: 2 product_model: 65 }"),
                               1)->IsClusterMerrow());
  EXPECT_FALSE(NewClusterConfig(ParseText("node_vec { id: 1 product_model: 36 } node_vec { id: 2 }"), 1)
                   ->IsClusterMerrow());
}

TEST(NodeTypesTest, AppNodesOfAPartition) {
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 cluster_partition_id: 7 apps_reserved_cpu_pct: 90 }
      node_vec { id: 2 cluster_partition_id: 7 }
      node_vec { id: 3 cluster_partition_id: 8 apps_reserved_cpu_pct: 90 }
      node_vec { id: 4 cluster_partition_id: 7 product_model: 58 }
      cluster_partition_vec { id: 7 name: "p" }
      cluster_partition_vec { id: 8 name: "q" })"), 1);
  EXPECT_EQ(c->GetAppNodesInClusterPartition(7), (std::vector<int64_t>{1, 4}));
  EXPECT_EQ(c->GetAppNodesInClusterPartition(8), (std::vector<int64_t>{3}));
  EXPECT_TRUE(c->GetAppNodesInClusterPartition(9).empty());
}

TEST(NodeTypesTest, AvoidAccessRemovalStates) {
  using State = ClusterConfigProto_RemovalState;
  // Status 0 keep, 1 marked, 2 ok to remove. Reason types: 1 health check,
  // 2 graceful removal, 3 avoid access, 5 removal of a down node, 6 data
  // unavailable.
  EXPECT_FALSE(IsEntityAvoidAccess(nullptr));
  struct Case {
    const char* state;
    bool avoid;
  } cases[] = {
      {"", false},
      {"reasons_vec { type: 3 }", false},
      {"status: 0 reasons_vec { type: 5 }", false},
      {"status: 1", false},
      {"status: 1 reasons_vec { type: 2 }", false},
      {"status: 1 reasons_vec { }", false},
      {"status: 1 reasons_vec { type: 2 } reasons_vec { type: 5 }", true},
      {"status: 2 reasons_vec { type: 3 }", true},
      {"status: 1 reasons_vec { type: 1 }", true},
      {"status: 1 reasons_vec { type: 6 }", false},
  };
  for (const auto& k : cases) {
    State state;
    ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(k.state, &state)) << k.state;
    EXPECT_EQ(IsEntityAvoidAccess(&state), k.avoid) << k.state;
  }
}

}  // namespace
}  // namespace tarvex::configs::data
