// Queries of the record views over the fixture configuration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <fstream>
#include <thread>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"
#include "testing/base/scoped_temp_dir.h"
#include "util/utils/node_paths.h"

namespace tarvex::configs::data {
namespace {

using testing::LoadFixture;
using testing::ParseText;

// Reads through each pointer unchecked, so the list must hold no null entry.
std::vector<int64_t> Ids(const std::vector<Node*>& nodes) {
  std::vector<int64_t> ids;
  for (const Node* n : nodes) ids.push_back(n->id());
  return ids;
}

// Gives each test a freshly parsed fixture and a temporary directory of its own. The node id path
// is process-wide, so it is saved and put back; it points at a file that does not exist until
// WriteNodeId is called, which lets a test start with no node id.
class ViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    proto_ = LoadFixture();
    cfg_ = NewClusterConfig(proto_, 1);
    dir_ = tmp_.path();
    savedNodeIdFile_ = util::utils::Paths().node_id_file;
    util::utils::Paths().node_id_file = (dir_ / "node_id.json").string();
  }
  void TearDown() override {
    util::utils::Paths().node_id_file = savedNodeIdFile_;
    // The override is process-wide as well, so it is reset after every test, including those that
    // did not set one.
    SetSoftwareDirForTest("");
  }
  void WriteNodeId(int64_t id) {
    std::ofstream(dir_ / "node_id.json") << "{\"id\":" << id << "}";
  }

  std::shared_ptr<ClusterConfigProto> proto_;
  std::shared_ptr<ClusterConfig> cfg_;
  tarvex::testing::ScopedTempDir tmp_{"configs_views_test"};
  std::filesystem::path dir_;
  std::string savedNodeIdFile_;
};

TEST_F(ViewsTest, NodeQueries) {
  auto n = cfg_->GetNodes();
  EXPECT_EQ(n->GetNodeIds(true), (std::vector<int64_t>{1, 2, 3}));
  // The false flag drops node 3 but keeps node 2, although node 2 is the one
  // GetNodesMarkedForRemoval returns below. The two queries thus go by different marks.
  EXPECT_EQ(n->GetNodeIds(false), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(n->GetChassisIds(true), (std::vector<int64_t>{1, 2}));
  // Chassis 1 holds nodes 1 and 2, so leaving out node 3 leaves chassis 2 without a node to count.
  EXPECT_EQ(n->GetChassisIds(false), (std::vector<int64_t>{1}));
  EXPECT_EQ(n->GetNodeIps(false), (std::vector<std::string>{"10.2.0.11", "10.2.0.12"}));
  EXPECT_EQ(n->GetNodesInClusterPartition(3), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_TRUE(n->GetNodesInClusterPartition(4).empty());
  EXPECT_EQ(n->GetMarkedForRemovalNodesInClusterPartition(3), (std::vector<int64_t>{2}));
  EXPECT_TRUE(n->GetNodesNotInPartition(true).empty());
  EXPECT_EQ(Ids(n->GetNodesInChassis(1)), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(n->GetNodesMarkedForRemovalWithReason(ClusterConfigProto_RemovalState_Reason::kUserRemoveDownNode),
            (std::vector<int64_t>{2}));
  EXPECT_TRUE(n->GetNodesMarkedForRemovalWithReason(ClusterConfigProto_RemovalState_Reason::kUserAvoidAccess).empty());
  EXPECT_EQ(n->GetNodesMarkedForRemoval(), (std::vector<int64_t>{2}));
  EXPECT_TRUE(n->AreNodesRemovalFromClusterPending());
  EXPECT_EQ(n->GetNumOfNodesWithSoftwareVersion("6.6.0", true), 2);
  EXPECT_EQ(n->GetNumOfNodesWithSoftwareVersion("6.5.1", false), 0);
  EXPECT_TRUE(n->IsAnyNodeRunningSoftwareVersion("6.5.1", true));
  EXPECT_FALSE(n->HaveAllNodesRestartedServices(false));
  EXPECT_EQ(n->GetNodeIDProductModelMap().at(1), 5);
  // Comparing addresses shows that the lookup hands out the message's own record and not a copy.
  EXPECT_EQ(n->GetSystemDiskBySerial(1, "SYS-1"), &proto_->node_vec(0).system_disk_vec(0));
  EXPECT_EQ(n->GetSystemDiskBySerial(1, "nope"), nullptr);
  EXPECT_EQ(n->GetSystemDiskBySerial(7, "SYS-1"), nullptr);
  // Node 2 is marked with kUserRemoveDownNode; only the 0.0.0.0 address
  // tells it was replaced.
  EXPECT_FALSE(n->IsNodeReplacedDuringRemoval(2));
  // The address is changed in place through the returned pointer, and the query sees it with no
  // update call on the view.
  n->GetNode(2)->set_ip("0.0.0.0");
  EXPECT_TRUE(n->IsNodeReplacedDuringRemoval(2));
  EXPECT_FALSE(n->IsNodeReplacedDuringRemoval(1));
}

TEST_F(ViewsTest, PartitionPresenceAndRemovalStatus) {
  // Node 1 sets partition 0 explicitly while node 2 has no partition field. Membership goes by
  // presence, so 0 is an ordinary partition id, and reading the field without checking presence
  // would put node 2 in it.
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 cluster_partition_id: 0 }
      node_vec { id: 2 }
      node_vec { id: 3 remove_from_cluster: true }
      node_vec { id: 4 removal_state { status: 2 } cluster_partition_id: 5 })"), 1);
  auto n = c->GetNodes();
  EXPECT_EQ(n->GetNodesInClusterPartition(0), (std::vector<int64_t>{1}));
  EXPECT_EQ(n->GetNodesNotInPartition(true), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(n->GetNodesNotInPartition(false), (std::vector<int64_t>{2}));
  // kOkToRemove counts as marked for the partition query only.
  EXPECT_EQ(n->GetMarkedForRemovalNodesInClusterPartition(5), (std::vector<int64_t>{4}));
  EXPECT_TRUE(n->GetNodesMarkedForRemoval().empty());
}

TEST_F(ViewsTest, NodeUpdatesAndDeletes) {
  auto n = cfg_->GetNodes();
  // The new record carries nothing but its id. Since the node has no ip afterwards, the update
  // replaces the whole record instead of merging fields, and it keeps the old position in the
  // list.
  auto same = std::make_unique<Node>();
  same->set_id(2);
  n->UpdateNode(std::move(same));
  EXPECT_EQ(n->GetAllNodes().size(), 3u);
  EXPECT_EQ(n->GetAllNodes()[1]->id(), 2);
  EXPECT_FALSE(n->GetAllNodes()[1]->has_ip());
  EXPECT_FALSE(n->DeleteNode(42));
  EXPECT_EQ(n->GetAllNodes().size(), 3u);
  EXPECT_TRUE(n->DeleteNode(1));
  // Deleting the first entry shifts the others, so the indexes must follow the list for later
  // lookups by id to stay right.
  EXPECT_EQ(n->GetNodeIds(true), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(n->GetNode(1), nullptr);
}

TEST_F(ViewsTest, UpgradeChecksAndUpgradeState) {
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 upgrade_checks_status: 3 upgrade_checks_error: "a" software_version: "7" }
      node_vec { id: 2 upgrade_checks_status: 3 upgrade_checks_error: "b" software_version: "7" })"), 1);
  auto n = c->GetNodes();
  // The error texts are joined in node order. As soon as one node is still running its checks, the
  // result is false with an empty text, even though node 1 still carries "a".
  EXPECT_EQ(n->HaveAllNodesRunUpgradeChecks(true), std::make_pair(true, std::string("ab")));
  n->GetNode(2)->set_upgrade_checks_status(ClusterConfigProto_Node::kRunning);
  EXPECT_EQ(n->HaveAllNodesRunUpgradeChecks(true), std::make_pair(false, std::string()));
  // With no nodes there is none that lags behind, so the answer is true.
  EXPECT_TRUE(NewClusterConfig(ParseText(""), 1)->GetNodes()->HaveAllNodesUpgraded("7", true));

  // The node running the process must also run the target from its
  // software directory.
  std::filesystem::create_directories(dir_ / "7");
  std::filesystem::create_directories(dir_ / "6");
  std::filesystem::create_directory_symlink(dir_ / "6", dir_ / "software");
  SetSoftwareDirForTest((dir_ / "software").string());
  // Both records already say version 7, so the outcome now depends on where the link of the local
  // node points: first to 6, then to 7.
  WriteNodeId(2);
  EXPECT_FALSE(n->HaveAllNodesUpgraded("7", true));
  // The old link has to go first, as creating a symlink over an existing name throws.
  std::filesystem::remove(dir_ / "software");
  std::filesystem::create_directory_symlink(dir_ / "7", dir_ / "software");
  EXPECT_TRUE(n->HaveAllNodesUpgraded("7", true));
}

TEST_F(ViewsTest, NodeIdIsReadOncePerView) {
  auto n = cfg_->GetNodes();
  EXPECT_EQ(n->GetNodeId(), 0);  // no file yet
  EXPECT_EQ(n->GetCurrentNode(), nullptr);
  // The earlier 0 was not kept, so a file that appears later is still picked up. Once a real id
  // has been read it stays: writing 1 below does not change the answer of this view.
  WriteNodeId(3);
  EXPECT_EQ(n->GetNodeId(), 3);
  EXPECT_EQ(n->GetCurrentNode(), &proto_->node_vec(2));
  WriteNodeId(1);
  EXPECT_EQ(n->GetNodeId(), 3);
  // After the update, GetNodes yields a view that reads the file again and finds 1.
  cfg_->UpdateNodes(n);
  EXPECT_EQ(cfg_->GetNodes()->GetNodeId(), 1);
}

TEST_F(ViewsTest, RandomNodes) {
  auto n = cfg_->GetNodes();
  // Asking for more nodes than exist is no error. For 5 or 3 out of 3 the whole list comes back in
  // its own order, with no shuffling.
  auto [all, err] = n->GetNRandomNodes(5, true);
  EXPECT_FALSE(err);
  EXPECT_EQ(Ids(all), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(Ids(n->GetNRandomNodes(3, true).first), (std::vector<int64_t>{1, 2, 3}));
  std::set<int64_t> seen;
  // If pairs are drawn evenly, one draw misses a given node with chance 1/3, so 200 draws that all
  // miss it are practically impossible. The size is asserted first because the next check indexes
  // both elements.
  for (int i = 0; i < 200; ++i) {
    auto two = Ids(n->GetNRandomNodes(2, true).first);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_NE(two[0], two[1]);
    seen.insert(two.begin(), two.end());
  }
  EXPECT_EQ(seen, (std::set<int64_t>{1, 2, 3}));
}

TEST_F(ViewsTest, SoftwareVersionFromTheDirectoryLink) {
  std::filesystem::create_directories(dir_ / "6.6.0");
  std::filesystem::create_directory_symlink(dir_ / "6.6.0", dir_ / "link");
  // A symlink can be made without its target existing, which is what allows both the dangling link
  // and the two links that point at each other. Resolving the pair must end in an empty version,
  // not in an endless walk.
  std::filesystem::create_symlink(dir_ / "gone", dir_ / "dangling");
  std::filesystem::create_symlink(dir_ / "loop_b", dir_ / "loop_a");
  std::filesystem::create_symlink(dir_ / "loop_a", dir_ / "loop_b");
  // The version is the last name of the directory the link leads to. The trailing slash is a case
  // of its own because path lookup then follows the link instead of stopping at it.
  struct Case {
    std::string path, version;
  } cases[] = {
      {(dir_ / "link").string(), "6.6.0"},
      {(dir_ / "link").string() + "/", "6.6.0"},
      {(dir_ / "dangling").string(), ""},
      {(dir_ / "loop_a").string(), ""},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SetSoftwareDirForTest(c.path);
    EXPECT_EQ(swVersionFromDirSymlink(), c.version) << c.path;
  }
}

TEST_F(ViewsTest, NodeConfigRecordIsOnePerProcess) {
  // The vector is sized up front and each thread writes only its own slot, so no lock is needed;
  // the joins make the slots readable afterwards. Capturing i by value matters, as the loop goes
  // on changing it.
  std::vector<const NodeConfigProto*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back([&seen, i] { seen[i] = &GetNodeConfigProto(); });
  for (auto& t : threads) t.join();
  for (const auto* p : seen) EXPECT_EQ(p, seen[0]);
  EXPECT_EQ(GetNodeConfigProto().software_dirpath(), "/home/tarvex/software");
  // A size of zero bytes means that no field is set, so the path checked above is the field's
  // default and not a stored value.
  EXPECT_EQ(GetNodeConfigProto().ByteSizeLong(), 0u);
}

TEST_F(ViewsTest, DiskQueries) {
  auto d = cfg_->GetDisks();
  EXPECT_EQ(d->GetDiskIdsInNode(1), (std::vector<int64_t>{11, 12, 13}));
  EXPECT_TRUE(d->GetDiskIdsInNode(3).empty());
  EXPECT_EQ(d->GetDiskBySerial("S-12")->id(), 12);
  EXPECT_EQ(d->GetDiskBySerial("")->id(), 14);  // present but empty
  // The flag adds the same 200 bytes to the node's sum and to the cluster's: 1300 - 1100 and 1650
  // - 1450.
  EXPECT_EQ(d->GetNodeMaxCapacityInBytes(1, false), 1100);
  EXPECT_EQ(d->GetNodeMaxCapacityInBytes(1, true), 1300);
  EXPECT_EQ(d->GetNodeUsableCapacityInBytes(1, true), 240);
  // Disk 15 is on no node but counts for the cluster.
  EXPECT_EQ(d->GetClusterCapacityBytes(true), 1650);
  EXPECT_EQ(d->GetClusterCapacityBytes(false), 1450);
  EXPECT_EQ(d->GetMountPathOfflineDisks(1), (std::vector<std::string>{"/mnt/nfs/12"}));
  // Disk 12 is refused until its status is set to kOkToRemove below, and the unknown id 99 gets
  // false instead of an error.
  EXPECT_FALSE(d->IsDiskOkToRemoveFromCluster(12));
  EXPECT_FALSE(d->IsDiskOkToRemoveFromCluster(11));
  EXPECT_FALSE(d->IsDiskOkToRemoveFromCluster(99));
  d->GetDisk(12)->mutable_removal_state()->set_status(ClusterConfigProto_RemovalState::kOkToRemove);
  EXPECT_TRUE(d->IsDiskOkToRemoveFromCluster(12));
  // The sum is 1400, below the 1450 that the cluster reports without the flag.
  EXPECT_EQ(cfg_->GetClusterPartitionMaxCapacityInBytes(3), 100 + 1000 + 300);
}

TEST_F(ViewsTest, AutoMigratableDisks) {
  // A disk needs both a WAL location other than 0 and reach from every node, through its tier or
  // by itself. The first row has the reach and still fails on its location.
  struct Case {
    const char* tier;
    int wal;
    bool diskReach;
    bool result;
  } cases[] = {
      {"CLOUD", 0, true, false},  // home partition never moves
      {"CLOUD", 1, false, true},  // the tier reaches every node
      {"SSD", 1, false, false},
      {"SSD", 2, true, true},  // the disk itself does
      {"HDD", 3, false, false},
  };
  for (const auto& c : cases) {
    // The disk is built on its own and never added to the configuration, so the answer rests on
    // the record passed in and on what cfg_ knows about tiers.
    Disk d;
    d.set_tier(c.tier);
    d.set_current_chunk_repository_wal_location(c.wal);
    d.set_all_nodes_reachable(c.diskReach);
    EXPECT_EQ(cfg_->IsDiskAutoMigratable(d), c.result) << c.tier << " " << c.wal;
  }
}

TEST_F(ViewsTest, MoveCloudDisksAwayFromNode) {
  // The pointer is taken before the move and read after it, so this also checks that the disk is
  // changed in place and not replaced by a new record.
  Disk* cloud = cfg_->GetDisks()->GetDisk(13);
  cfg_->MoveCloudDisksAwayFromNode(1);
  EXPECT_EQ(cloud->current_node_id(), 2);
  EXPECT_EQ(cloud->last_node_id(), 1);
  EXPECT_EQ(cfg_->GetDisks()->GetDisk(11)->current_node_id(), 1);
  // Disk 13 now shows up under node 2, so the per-node index was refreshed along with the record.
  EXPECT_EQ(cfg_->GetDisks()->GetDiskIdsInNode(2), (std::vector<int64_t>{13, 14}));
  // Nothing auto-migratable is left on node 1, so its disks can go.
  auto disks = cfg_->GetDisks();
  disks->DeleteDisksOfNode(*cfg_, 1);
  std::vector<int64_t> left;
  for (const Disk* x : disks->GetAllDisks()) left.push_back(x->id());
  // Disks 11 and 12 went with node 1; disk 13 stays only because it was moved first, and disk 15
  // is on no node.
  EXPECT_EQ(left, (std::vector<int64_t>{13, 14, 15}));
}

TEST_F(ViewsTest, ChassisQueries) {
  auto c = NewClusterConfig(ParseText(R"(
      chassis_vec { id: 9 serial: "X" rack_id: 0 hardware_model: "Haswell" }
      chassis_vec { id: 3 serial: "Y" rack_id: 4 hardware_model: "MicroCloudType2" }
      chassis_vec { id: 5 serial: "__DummyTest__" rack_id: 2 hardware_model: "Haswell" }
      chassis_vec { id: 7 serial: "Y" rack_id: 4 hardware_model: "NoSuchModel" })"), 1);
  auto ch = c->GetChassis();
  // Racks come in list order without repeats, and rack 0 is left out even though chassis 9 sets it
  // explicitly. The ids on the next line, by contrast, are sorted.
  EXPECT_EQ(ch->GetRackIds(), (std::vector<int64_t>{4, 2}));
  EXPECT_EQ(ch->GetSortedChassisIds(), (std::vector<int64_t>{3, 5, 7, 9}));
  // Chassis 3 and 7 share the serial, and the later one in the list wins.
  EXPECT_EQ(ch->GetChassisBySerial("Y")->id(), 7);
  EXPECT_EQ(ch->GetChassisSerial(5), "__DummyTest__");
  EXPECT_EQ(ch->GetChassisSerial(42), "");
  // 4 + 12 + 1 (unknown model); the dummy takes no slots.
  EXPECT_EQ(ch->ComputeNodeBaseForNewChassis(123), 17u);
  auto extra = std::make_unique<Chassis>();
  extra->set_serial("Y");
  extra->set_id(11);
  // The serial "Y" is already taken, so nothing is added although id 11 is new.
  ch->MaybeAddChassisProto(std::move(extra));
  EXPECT_EQ(ch->GetAllChassis().size(), 4u);
  // A repeated id yields one entry and the unknown 42 is skipped.
  auto sub = ch->ChassisSubset({5, 5, 42});
  ASSERT_EQ(sub->GetAllChassis().size(), 1u);
  EXPECT_EQ(sub->GetAllChassis()[0]->id(), 5);
  ch->DeleteChassis(42);
  EXPECT_EQ(ch->GetAllChassis().size(), 4u);
  ch->DeleteChassis(3);
  EXPECT_EQ(ch->GetChassisById(3), nullptr);
  EXPECT_EQ(NewClusterConfig(ParseText(""), 1)->GetChassis()->ComputeNodeBaseForNewChassis(1), 0u);
}

TEST_F(ViewsTest, EmptyChassisAndSerials) {
  auto c = NewClusterConfig(ParseText(R"(
      node_vec { id: 1 chassis_id: 1 } node_vec { id: 2 chassis_id: 2 }
      chassis_vec { id: 1 serial: "A" } chassis_vec { id: 2 serial: "" } chassis_vec { id: 3 serial: "" })"), 1);
  EXPECT_EQ(c->ValidateChassisCorrectness().Message(), "chassis serial number is empty");
  // Empty here means having no nodes, not having an empty serial: chassis 2 stays because node 2
  // is in it, while chassis 3 has no node and goes.
  c->MaybeRemoveEmptyChassis();
  ASSERT_EQ(c->GetProto()->chassis_vec_size(), 2);
  EXPECT_EQ(c->GetProto()->chassis_vec(0).id(), 1);
  EXPECT_EQ(c->GetProto()->chassis_vec(1).id(), 2);
  // The result converts to true when it holds an error, so false means that the fixture's chassis
  // pass.
  EXPECT_FALSE(cfg_->ValidateChassisCorrectness());
}

TEST_F(ViewsTest, PartitionsAndStorageDomains) {
  auto p = cfg_->GetClusterPartitions();
  EXPECT_EQ(p->GetClusterPartition(3)->name(), "P1");
  EXPECT_EQ(p->GetClusterPartitionByName("P1"), p->GetClusterPartition(3));
  // Partition names are matched with their case, unlike the storage domain names just below.
  EXPECT_EQ(p->GetClusterPartitionByName("p1"), nullptr);
  EXPECT_EQ(cfg_->GetVipsFromAllPartitions(), (std::vector<std::string>{"10.2.0.100", "10.2.0.101"}));

  auto v = cfg_->GetViewBoxes();
  EXPECT_EQ(v->GetViewBoxByName("SD1")->id(), 31);
  EXPECT_EQ(v->GetIdsOfViewBoxesInClusterPartition(3, true, true), (std::vector<int64_t>{31, 32, 33, 34, 35}));
  // Two domains drop out for different reasons. The next check lets marked domains in and gets
  // "going" back but still not domain 33, so 33 is the hidden one and 35 the one marked for
  // removal.
  EXPECT_EQ(v->GetIdsOfViewBoxesInClusterPartition(3, false, false), (std::vector<int64_t>{31, 32, 34}));
  EXPECT_EQ(v->GetNamesOfViewBoxesInClusterPartition(3, true, false),
            (std::vector<std::string>{"sd1", "sd2", "cloudy", "going"}));
  // The external target's tenants join the storage domain of its cloud domain.
  EXPECT_EQ(std::vector<std::string>(proto_->view_box_vec(3).tenant_id_vec().begin(),
                                     proto_->view_box_vec(3).tenant_id_vec().end()),
            (std::vector<std::string>{"org3/", "org4/"}));
  // Finding a tenant that came from the external target shows that the merge ran before the tenant
  // index was filled.
  EXPECT_EQ(v->GetViewBoxIdsForTenant(std::string("org4/")), (std::vector<int64_t>{34}));
  EXPECT_EQ(v->GetViewBoxIdsForTenant(std::nullopt), (std::vector<int64_t>{33, 35}));
  auto ids = v->GetViewBoxIdsForTenantHierarchy(std::string("org1/"));
  // The ids come out in hash-map order, so they are sorted before being compared.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int64_t>{31, 32}));
  EXPECT_EQ(v->GetViewBoxIdsForTenantHierarchy(std::string("")).size(), 5u);
  EXPECT_TRUE(v->GetAllViewBoxesForTenant("nobody/").empty());
}

// Names of storage domains match under simple case folding of every
// letter, not only of ASCII ones; a fold that changes the length does not.
TEST(ViewBoxNames, FoundUnderSimpleCaseFolding) {
  // The Polish, Czech, Kelvin and final sigma rows need the C.UTF-8 locale, since the built-in
  // ranges do not cover those letters. Some literals are split because a hex escape would
  // otherwise swallow a following letter such as d or e. The sharp s stays a single code point, so
  // that name has 6 of them against 7 in STRASSE.
  const struct {
    const char* stored;
    const char* asked;
    bool found;
  } cases[] = {
      {"sd1", "SD1", true},
      {"\xc5\x82\xc3\xb3" "d\xc5\xba", "\xc5\x81\xc3\x93" "D\xc5\xb9", true},  // lodz, Polish letters
      {"\xc3\xbf", "\xc5\xb8", true},                                              // y with diaeresis
      {"\xc4\x8c" "esk\xc3\xbd", "\xc4\x8d" "ESK\xc3\x9d", true},              // Czech
      {"k", "\xe2\x84\xaa", true},                                                  // Kelvin sign
      {"\xcf\x83", "\xcf\x82", true},                                              // sigma, final sigma
      {"stra\xc3\x9f" "e", "STRASSE", false},
      {"sd1", "SD2", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    // Declared before the view, which points into it, so it is destroyed after the view.
    ClusterConfigProto proto;
    auto* vb = proto.add_view_box_vec();
    vb->set_id(5);
    vb->set_name(c.stored);
    auto view = NewViewBoxesConfig(&proto);
    const ViewBox* got = view->GetViewBoxByName(c.asked);
    EXPECT_EQ(got != nullptr, c.found);
  }
}

TEST_F(ViewsTest, Vlans) {
  auto v = cfg_->GetVlans();
  EXPECT_EQ(v->GetVlanByIp("10.20.0.6")->vlan_tag(), 20);
  EXPECT_EQ(v->GetVlanByName("bond1.30")->vlan_tag(), 30);
  EXPECT_EQ(v->GetVlanIfaceNamesForTenant("org1/"), (std::vector<std::string>{"intf_group1.20"}));
  EXPECT_EQ(v->GetAllGlobalVlansForTenants().size(), 1u);
  EXPECT_EQ(v->GetAllVlansForTenants().size(), 2u);
  EXPECT_EQ(v->GetAllVlansForTenantHierarchy("org").size(), 1u);
  EXPECT_EQ(v->GetAllVlansForTenant("").size(), 1u);
  EXPECT_EQ(v->GetAllVlanSubnets().size(), 2u);
  auto m = v->GetVlanIfaceNameToIpsMap({"10.20.0.5", "9.9.9.9", "10.30.0.5", "10.20.0.6"});
  EXPECT_EQ(m.at("intf_group1.20"), (std::vector<std::string>{"10.20.0.5", "10.20.0.6"}));
  EXPECT_EQ(m.size(), 2u);
  // A copy of the pointers, taken before the delete, gives GetDeletedVlans something to compare
  // the current list with. Reading the tag afterwards relies on the dropped record still being
  // alive.
  std::vector<Vlan*> earlier = v->GetAllVlans();
  EXPECT_FALSE(v->DeleteVlan("nope"));
  EXPECT_TRUE(v->DeleteVlan("bond1.30"));
  auto deleted = v->GetDeletedVlans(earlier);
  ASSERT_EQ(deleted.size(), 1u);
  EXPECT_EQ(deleted[0]->vlan_tag(), 30);

  auto made = VlansConfig::CreateVlanConfigWithClusterVips("host", {"10.4.0.5"}, "10.4.0.1", "10.4.0.0",
                                                          "255.255.255.0", 24, "intf_group2", 3, 20);
  EXPECT_EQ(made->interface_group(), "intf_group2.20");
  EXPECT_EQ(made->rt_table_id(), 24596);
  // For this IPv4 subnet the dotted mask is stored, and the 24 bits passed along with it are not.
  EXPECT_EQ(made->subnet_vec(0).netmask_ip4(), "255.255.255.0");
  EXPECT_FALSE(made->subnet_vec(0).has_netmask_bits());
  EXPECT_EQ(made->gateway_vec(0), "10.4.0.1");
  // There is one gateway per address family: the IPv6 address is appended to the IPv4 one, and the
  // second IPv4 address then replaces the first, leaving two.
  SetGateway(made.get(), "fd00::1");
  SetGateway(made.get(), "10.4.0.2");
  EXPECT_EQ(made->gateway_vec_size(), 2);
  EXPECT_EQ(made->gateway_vec(0), "10.4.0.2");
  EXPECT_EQ(getSubnetVectorIndex(made.get(), true).second.Message(), "Subnet not found. Ipv6 true");
  v->UpdateVlan(std::move(made));
  // Stores the view's list back into the message, so the deleted VLAN is gone there and the new
  // one stands at the end.
  cfg_->UpdateVlans(v);
  EXPECT_EQ(proto_->cluster_network_vec_size(), 2);
  EXPECT_EQ(proto_->cluster_network_vec(1).hostname(), "host");
}

TEST_F(ViewsTest, ProxiesRemoteClustersAndKms) {
  auto p = cfg_->GetProxyServers();
  auto names = [](const std::vector<ProxyServer*>& l) {
    std::vector<std::string> out;
    for (auto* x : l) out.push_back(x->name());
    return out;
  };
  EXPECT_EQ(names(p->GetProxyServersByType(ClusterConfigProto_ProxyServerConfig::kData)),
            (std::vector<std::string>{"P1", "P2"}));
  // P2 appears twice, so the list for a type can name one server more than once.
  EXPECT_EQ(names(p->GetProxyServersByType(ClusterConfigProto_ProxyServerConfig::kAll)),
            (std::vector<std::string>{"P2", "P2"}));
  EXPECT_EQ(p->GetProxyServer(ClusterConfigProto_ProxyServerConfig::kData, 1)->name(), "P2");
  // The type has two servers, so 2 goes past the end of the list and comes round to the first, P1,
  // while 1 picked the second.
  EXPECT_EQ(p->GetProxyServer(ClusterConfigProto_ProxyServerConfig::kData, 2)->name(), "P1");
  EXPECT_EQ(p->GetProxyServer(ClusterConfigProto_ProxyServerConfig::kCloudTiering, 1)->name(), "P2");
  EXPECT_EQ(p->GetProxyServerBySchemes(3, false)->name(), "P2");
  EXPECT_EQ(p->GetProxyServerBySchemes(3, true)->name(), "P1");
  EXPECT_EQ(p->GetProxyServerBySchemes(0, false)->name(), "P1");
  EXPECT_TRUE(p->DeleteProxyServer("P2"));
  EXPECT_FALSE(p->DeleteProxyServer("P2"));

  auto r = cfg_->GetRemoteClusters();
  for (const char* key : {"4", "7", "bond0.10", "g1"}) EXPECT_EQ(r->GetRemoteClustersByIfaceName(key).size(), 1u);
  // 900 is the cluster's own id, which is not among the keys that name its interfaces.
  EXPECT_TRUE(r->GetRemoteClustersByIfaceName("900").empty());
  // Endpoints are gathered as they stand, so "B" is kept twice.
  EXPECT_EQ(r->GetAllEndpoints(900), (std::vector<std::string>{"A", "B", "B", "C"}));
  EXPECT_TRUE(r->GetAllEndpoints(1).empty());
  EXPECT_EQ(r->GetRemoteClusterByName("peer")->cluster_id(), 900);
  EXPECT_EQ(r->GetRemoteClusterByName(""), nullptr);

  auto k = cfg_->GetKmsConfigs();
  EXPECT_EQ(k->GetKmsConfigByName("ext")->id(), 6);
  // The at call throws for a missing key, so this also checks that id 0 has an entry and is not
  // taken as unset.
  EXPECT_EQ(k->KmsIdIdxMap().at(0), 0u);
}

}  // namespace
}  // namespace tarvex::configs::data
