#include "configs/data/cluster_config.h"
#include "util/record/json.h"

#include <gtest/gtest.h>

#include <functional>

#include "configs/data/test_fixture.h"
#include "util/utils/setup.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::ParseText;
using util::utils::FatalError;

// Runs f and returns the text of the FatalError it raised ("" for none).
std::string FatalText(const std::function<void()>& f) {
  try {
    f();
  } catch (const FatalError& e) {
    return e.what();
  }
  return "";
}

TEST(ClusterConfigTest, IndexesTheFixture) {
  auto proto = LoadFixture();
  auto c = NewClusterConfig(proto, 12);
  EXPECT_TRUE(c->Exists());
  EXPECT_EQ(c->GetClusterId(), 4401);
  EXPECT_EQ(c->GetClusterIncarnationId(), 77);
  EXPECT_EQ(c->GetClusterName(), "fixture");
  EXPECT_FALSE(c->GetTurboMode());
  EXPECT_EQ(c->GetProto(), proto.get());
  EXPECT_EQ(c->StorageTierMap().size(), 3u);
  EXPECT_EQ(c->StorageTierMap().at("SSD"), &proto->storage_tier_vec(0));
  EXPECT_EQ(c->SubnetIdMap().at(2), &proto->cluster_subnet_vec(1));
  // Views point at the message's own records.
  EXPECT_EQ(c->GetNodes()->GetNode(2), &proto->node_vec(1));
  EXPECT_EQ(c->GetDisks()->GetDisk(13), &proto->disk_vec(2));
  EXPECT_EQ(c->GetMigratableDisks()->GetDisk(21), &proto->migratable_disk_vec(0));
  EXPECT_EQ(c->GetChassis()->GetChassisBySerial("CH-B"), &proto->chassis_vec(1));
  EXPECT_EQ(c->GetViewBoxes()->ClusterProto(), proto.get());
  EXPECT_EQ(c->GetVlans()->GetVlanByName("intf_group1.20"), &proto->cluster_network_vec(0));
  EXPECT_EQ(c->GetKmsConfigs()->GetKmsConfigByID(6), &proto->kms_server_vec(1));
  EXPECT_EQ(c->GetRemoteClusters()->GetRemoteCluster(900), &proto->remote_cluster_vec(0));
  EXPECT_EQ(c->GetProxyServers()->GetProxyServerByName("P3"), &proto->proxy_server_vec(2));
  EXPECT_EQ(c->GetBulletin()->GetProto(), proto->mutable_bulletin_board());
  EXPECT_EQ(c->GetNodeSoftwareVersion(3), "6.5.1");
  EXPECT_EQ(c->GetNodeSoftwareVersion(42), "");
}

TEST(ClusterConfigTest, AbsentMessage) {
  auto c = NewClusterConfig(nullptr, 5);
  EXPECT_FALSE(c->Exists());
  EXPECT_EQ(c->GetNodes(), nullptr);
  EXPECT_EQ(c->GetDisks(), nullptr);
  EXPECT_EQ(c->GetMigratableDisks(), nullptr);
  EXPECT_EQ(c->GetClusterId(), 0);
  EXPECT_FALSE(c->IsClusterPreferenceV6());
  EXPECT_EQ(c->GetNodeSoftwareVersion(1), "");
  EXPECT_EQ(c->Clone()->GetProto(), nullptr);
  // The forms that accept an absent object.
  EXPECT_FALSE(Exists(nullptr));
  EXPECT_EQ(Clone(nullptr), nullptr);
  EXPECT_EQ(GetProto(nullptr), nullptr);
  EXPECT_EQ(GetNodes(nullptr), nullptr);
  EXPECT_EQ(GetDisks(nullptr), nullptr);
  EXPECT_EQ(GetClusterId(nullptr), 0);
  EXPECT_EQ(GetClusterIncarnationId(nullptr), 0);
}

TEST(ClusterConfigTest, FatalTexts) {
  auto none = NewClusterConfig(nullptr, 5);
  auto some = NewClusterConfig(LoadFixture(), 1);
  struct Case {
    const char* name;
    std::function<void()> f;
    std::string text;
  } cases[] = {
      {"chassis", [&] { none->GetChassis(); }, "Chassis config is nil"},
      {"partitions", [&] { none->GetClusterPartitions(); }, "Cluster Partitions config is nil"},
      {"view boxes", [&] { none->GetViewBoxes(); }, "View boxes config is nil"},
      {"kms", [&] { none->GetKmsConfigs(); }, "KMS config is nil"},
      {"remote", [&] { none->GetRemoteClusters(); }, "Remote Clusters config is nil"},
      {"proxies", [&] { none->GetProxyServers(); }, "Proxy servers config is nil"},
      {"vlans", [&] { none->GetVlans(); }, "Vlan config is nil"},
      {"bulletin", [&] { none->GetBulletin(); }, "Bulletin config is nil"},
      {"name", [&] { none->GetClusterName(); }, "Config proto is nil"},
      {"turbo", [&] { none->GetTurboMode(); }, "Config proto is nil"},
      {"partition capacity", [&] { none->GetClusterPartitionMaxCapacityInBytes(3); }, "Config proto is nil"},
      {"update nodes", [&] { none->UpdateNodes(nullptr); }, "Attempting to update the nil proto"},
      {"update disks", [&] { none->UpdateDisks(nullptr); }, "Attempting to update the nil proto"},
      {"update migratable", [&] { none->UpdateMigratableDisks(nullptr); }, "Attempting to update the nil proto"},
      {"update partitions", [&] { none->UpdateClusterPartitions(nullptr); }, "Attempting to update the nil proto"},
      {"update bulletin", [&] { none->UpdateBulletin(nullptr); }, "Attempting to update the nil proto"},
      {"update view boxes", [&] { none->UpdateViewBoxes(nullptr); }, "Attempting to update nil proto"},
      {"update kms", [&] { none->UpdateKmsConfigs(nullptr); }, "Attempting to update nil proto"},
      {"update chassis", [&] { none->UpdateChassis(nullptr); }, "Attempting to update nil proto"},
      {"update remote", [&] { none->UpdateRemoteClusters(nullptr); }, "Attempting to update nil proto"},
      {"update proxies", [&] { none->UpdateProxyServers(nullptr); }, "Attempting to update nil proto"},
      {"update vlans", [&] { none->UpdateVlans(nullptr); }, "Attempting to update nil proto"},
      {"duplicate tier",
       [] { NewClusterConfig(ParseText(R"(storage_tier_vec { name: "SSD" } storage_tier_vec { name: "HDD" }
                                          storage_tier_vec { name: "SSD" })"), 1); },
       "Duplicate tier found. SSD\n"},
      {"duplicate subnet",
       [] { NewClusterConfig(ParseText(R"(cluster_subnet_vec { ip: "a" } cluster_subnet_vec { ip: "b" })"), 1); },
       "Duplicate subnet ID found. 0\n"},
      {"update node nil", [&] { some->GetNodes()->UpdateNode(static_cast<Node*>(nullptr)); },
       "UpdateNode: proto is nil"},
      {"update disk nil", [&] { some->GetDisks()->UpdateDisk(static_cast<Disk*>(nullptr)); },
       "UpdateDisk: proto is nil"},
      {"update partition nil",
       [&] { some->GetClusterPartitions()->UpdateClusterPartition(static_cast<ClusterPartition*>(nullptr)); },
       "UpdateClusterPartition: proto is nil"},
      {"update view box nil", [&] { some->GetViewBoxes()->UpdateViewBox(static_cast<ViewBox*>(nullptr)); },
       "UpdateViewBox: proto is nil"},
      {"update view box list", [&] { some->GetViewBoxes()->UpdateViewBoxList({}); },
       "UpdateViewBox: protolist is empty"},
      {"update vlan nil", [&] { some->GetVlans()->UpdateVlan(static_cast<Vlan*>(nullptr)); },
       "UpdateVlan: proto is nil"},
      {"update vlan list", [&] { some->GetVlans()->UpdateVlanList({}); }, "UpdateVlanList: protolist is empty"},
      {"update proxy nil",
       [&] { some->GetProxyServers()->UpdateProxyServer(static_cast<ProxyServer*>(nullptr)); },
       "UpdateProxyServer: proto is nil"},
      {"update remote nil",
       [&] { some->GetRemoteClusters()->UpdateRemoteCluster(static_cast<RemoteCluster*>(nullptr)); },
       "UpdateRemoteCluster: proto is nil"},
      {"bulletin without record",
       [] { NewClusterConfig(std::make_shared<ClusterConfigProto>(), 1)->GetBulletin()->GetCurrentOp(); },
       "Bulletin proto is nil"},
      {"absent bulletin", [] { GetCurrentOp(nullptr); }, "Bulletin is nil"},
      {"tier not found",
       [&] {
         Disk d;
         d.set_tier("NVME");
         some->IsDiskAutoMigratable(d);
       },
       "Tier NVME not found\n"},
      {"one active node",
       [] { NewClusterConfig(ParseText("node_vec { id: 1 }"), 1)->MoveCloudDisksAwayFromNode(1); },
       "Unexpected number of active nodes.\n"},
      {"auto migratable disk", [&] { some->GetDisks()->DeleteDisksOfNode(*some, 1); },
       "Should not remove an auto migratable disk 13\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(FatalText(c.f), c.text) << c.name;
}

TEST(ClusterConfigTest, NegativeVersionIsIndexedButDoesNotExist) {
  auto c = NewClusterConfig(LoadFixture(), -1);
  EXPECT_FALSE(c->Exists());
  EXPECT_NE(c->GetNodes()->GetNode(1), nullptr);
}

TEST(ClusterConfigTest, NetworkConfigAddedOnlyWhenMissing) {
  auto empty = std::make_shared<ClusterConfigProto>();
  NewClusterConfig(empty, 1);
  EXPECT_TRUE(empty->has_network_config());
  EXPECT_EQ(empty->network_config().node_group_vec_size(), 0);
  auto full = LoadFixture();
  NewClusterConfig(full, 1);
  EXPECT_EQ(full->network_config().node_group_vec(0).name(), "zone1");
}

TEST(ClusterConfigTest, EmptyListsGiveEmptyViews) {
  auto m = std::make_shared<ClusterConfigProto>();
  auto c = NewClusterConfig(m, 1);
  EXPECT_TRUE(c->GetNodes()->GetAllNodes().empty());
  EXPECT_EQ(c->GetDisks()->GetDisk(1), nullptr);
  EXPECT_EQ(c->GetVlans()->GetVlanByIp("1.2.3.4"), nullptr);
  // Without storage domains the view refers to a message of its own ...
  EXPECT_NE(c->GetViewBoxes()->ClusterProto(), m.get());
  EXPECT_NE(c->GetViewBoxes()->ClusterProto(), nullptr);
  // ... until it is handed back.
  c->UpdateViewBoxes(c->GetViewBoxes());
  EXPECT_EQ(c->GetViewBoxes()->ClusterProto(), m.get());
}

TEST(ClusterConfigTest, IpPreference) {
  struct Case {
    const char* text;
    bool v6;
  } cases[] = {{"", false}, {"ip_preference: 1", false}, {"ip_preference: 2", true},
               {"ip_preference: 0", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(NewClusterConfig(ParseText(c.text), 1)->IsClusterPreferenceV6(), c.v6) << c.text;
  }
}

TEST(ClusterConfigTest, SoftwareVersionOfTheFirstRecord) {
  auto c = NewClusterConfig(ParseText(R"(node_vec { id: 3 software_version: "a" }
                                         node_vec { id: 3 software_version: "b" })"), 1);
  EXPECT_EQ(c->GetNodeSoftwareVersion(3), "a");
  // The view's index holds the later one.
  EXPECT_EQ(c->GetNodes()->GetNode(3)->software_version(), "b");
}

TEST(ClusterConfigTest, AddedNodeReachesTheMessageOnlyThroughUpdate) {
  auto proto = LoadFixture();
  auto c = NewClusterConfig(proto, 1);
  auto nodes = c->GetNodes();
  auto added = std::make_unique<Node>();
  added->set_id(9);
  added->set_software_version("7.0");
  Node* held = added.get();
  nodes->UpdateNode(std::move(added));
  EXPECT_EQ(nodes->GetNode(9), held);
  EXPECT_EQ(proto->node_vec_size(), 3);
  EXPECT_EQ(c->GetNodeSoftwareVersion(9), "");

  c->UpdateNodes(nodes);
  ASSERT_EQ(proto->node_vec_size(), 4);
  // Moved, not copied: the record the caller holds is the message's.
  EXPECT_EQ(&proto->node_vec(3), held);
  EXPECT_EQ(c->GetNodeSoftwareVersion(9), "7.0");
  EXPECT_NE(c->GetNodes(), nodes);
  EXPECT_EQ(c->GetNodes()->GetNode(9), held);
}

TEST(ClusterConfigTest, ChangesThroughAViewAreInTheMessageAtOnce) {
  auto proto = LoadFixture();
  auto c = NewClusterConfig(proto, 1);
  c->GetNodes()->GetNode(2)->set_ip("10.9.9.9");
  EXPECT_EQ(proto->node_vec(1).ip(), "10.9.9.9");
  c->GetVlans()->GetVlanByIp("10.30.0.5")->set_mtu(1400);
  EXPECT_EQ(proto->cluster_network_vec(1).mtu(), 1400);
}

TEST(ClusterConfigTest, DroppedRecordsStayValidUntilUpdate) {
  auto proto = LoadFixture();
  auto c = NewClusterConfig(proto, 1);
  auto disks = c->GetDisks();
  Disk* held = disks->GetDisk(12);
  ASSERT_TRUE(disks->DeleteDisk(12));
  EXPECT_EQ(disks->GetDisk(12), nullptr);
  // The message still holds it, so the pointer is good.
  EXPECT_EQ(held->serial_number(), "S-12");
  EXPECT_EQ(proto->disk_vec_size(), 5);
  c->UpdateDisks(disks);
  EXPECT_EQ(proto->disk_vec_size(), 4);
  for (const auto& d : proto->disk_vec()) EXPECT_NE(d.id(), 12);
  // Replacing a record keeps its position; an absent view empties the list.
  auto replacement = std::make_unique<Disk>();
  replacement->set_id(11);
  replacement->set_tier("HDD");
  c->GetDisks()->UpdateDisk(std::move(replacement));
  c->UpdateDisks(c->GetDisks());
  EXPECT_EQ(proto->disk_vec(0).tier(), "HDD");
  c->UpdateDisks(nullptr);
  EXPECT_EQ(proto->disk_vec_size(), 0);
  EXPECT_TRUE(c->GetDisks()->GetAllDisks().empty());
}

TEST(ClusterConfigTest, RecordsOfAnotherMessageAreCopied) {
  auto a = NewClusterConfig(LoadFixture(), 1);
  auto b = NewClusterConfig(std::make_shared<ClusterConfigProto>(), 1);
  auto nodes = b->GetNodes();
  Node* foreign = a->GetNodes()->GetNode(1);
  nodes->UpdateNode(foreign);
  nodes->GetAllNodes().push_back(foreign);  // the same record twice
  b->UpdateNodes(nodes);
  ASSERT_EQ(b->GetProto()->node_vec_size(), 2);
  EXPECT_NE(&b->GetProto()->node_vec(0), foreign);
  EXPECT_NE(&b->GetProto()->node_vec(1), &b->GetProto()->node_vec(0));
  EXPECT_EQ(a->GetProto()->node_vec_size(), 3);
}

TEST(ClusterConfigTest, CloneIsDeepAndKeepsUnknownFields) {
  auto proto = LoadFixture();
  proto->mutable_unknown_fields()->AddVarint(9999, 42);
  proto->mutable_node_vec(0)->mutable_unknown_fields()->AddLengthDelimited(8888, "x");
  auto c = NewClusterConfig(proto, 7);
  auto clone = c->Clone();
  EXPECT_EQ(clone->Version, 7);
  EXPECT_NE(clone->GetProto(), proto.get());
  EXPECT_EQ(clone->GetProto()->SerializeAsString(), proto->SerializeAsString());
  EXPECT_EQ(clone->GetProto()->unknown_fields().field_count(), 1);
  EXPECT_EQ(clone->GetProto()->node_vec(0).unknown_fields().field_count(), 1);
  clone->GetNodes()->GetNode(1)->set_ip("1.1.1.1");
  EXPECT_EQ(proto->node_vec(0).ip(), "10.2.0.11");
  c->GetNodes()->GetNode(2)->set_ip("2.2.2.2");
  EXPECT_EQ(clone->GetNodes()->GetNode(2)->ip(), "10.2.0.12");
}

TEST(ClusterConfigTest, JsonForm) {
  auto c = NewClusterConfig(ParseText(R"(cluster_id: 5 cluster_incarnation_id: 6 cluster_name: "x")"), 3);
  auto [text, err] = c->MarshalJson();
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(text.rfind("{\"proto\":{", 0), 0u) << text;
  EXPECT_NE(text.find("\"clusterName\":\"x\""), std::string::npos) << text;
  EXPECT_NE(text.find(",\"version\":3}"), std::string::npos) << text;
  EXPECT_EQ(NewClusterConfig(nullptr, 0)->MarshalJson().first, "{\"proto\":null,\"version\":0}");

  auto back = NewClusterConfig(nullptr, 0);
  ASSERT_FALSE(back->UnmarshalJson(text));
  EXPECT_EQ(back->Version, 3);
  ASSERT_NE(back->GetProto(), nullptr);
  EXPECT_EQ(back->GetClusterName(), "x");
  EXPECT_EQ(back->GetClusterId(), 5);
  EXPECT_TRUE(back->UnmarshalJson("[1]"));
}

TEST(ClusterConfigTest, BulletinBoard) {
  auto proto = LoadFixture();
  auto c = NewClusterConfig(proto, 1);
  auto b = c->GetBulletin();
  EXPECT_EQ(b->GetCurrentOp(), ClusterConfigProto_Bulletin::kUpgrade);
  EXPECT_TRUE(b->IsClusterStopped());
  b->SetTargetSoftwareVersion("7.0");
  b->SetTargetSoftwareVersion("7.0");
  EXPECT_EQ(b->GetTargetBaseOsVersion(), 43);
  b->ResetTargetSoftwareVersion("6.6.0", 41);
  EXPECT_EQ(proto->bulletin_board().cluster_target_base_os_version(), 41);
  b->ResetCurrentOp();
  EXPECT_EQ(b->GetCurrentOp(), ClusterConfigProto_Bulletin::kNone);
  EXPECT_EQ(b->GetOperationStartTimeSecs(), 0);
  EXPECT_FALSE(proto->bulletin_board().has_operation_start_time_secs());
  EXPECT_TRUE(b->IsClusterStopped());
  EXPECT_FALSE(proto->bulletin_board().service_state().ignore_dependent_services());
  b->SetUpgradeCancelRequestFlag(true);
  EXPECT_TRUE(proto->bulletin_board().is_upgrade_cancel_requested());

  auto none = NewClusterConfig(std::make_shared<ClusterConfigProto>(), 1)->GetBulletin();
  EXPECT_EQ(none->GetProto(), nullptr);
  EXPECT_EQ(none->GetTargetSoftwareVersion(), "");
  EXPECT_EQ(none->GetTargetBaseOsVersion(), 0);

  c->UpdateBulletin(std::make_shared<BulletinBoard>(nullptr));
  EXPECT_FALSE(proto->has_bulletin_board());
  EXPECT_EQ(c->GetBulletin()->GetProto(), nullptr);
}

TEST(ClusterConfigTest, EmptyBulletinRecordReadsNoOperationAndRunningCluster) {
  auto proto = std::make_shared<ClusterConfigProto>();
  proto->mutable_bulletin_board();
  auto b = NewClusterConfig(proto, 1)->GetBulletin();
  EXPECT_EQ(b->GetCurrentOp(), ClusterConfigProto_Bulletin::kNone);
  EXPECT_FALSE(b->IsClusterStopped());
  b->ResetCurrentOp();
  EXPECT_FALSE(b->IsClusterStopped());
  EXPECT_EQ(proto->bulletin_board().current_operation(), ClusterConfigProto_Bulletin::kNone);
  b->SetTargetSoftwareVersion("7.1");
  EXPECT_EQ(b->GetTargetBaseOsVersion(), 1);
  EXPECT_EQ(b->GetTargetSoftwareVersion(), "7.1");
}

}  // namespace
}  // namespace tarvex::configs::data
