// NFS share migration and fencing.
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "configs/data/test_fixture.h"

namespace tarvex::configs::data {
namespace {

using testing::ParseText;

// Builds the text of one share on the given node. The extra text lands inside access_method, which
// is where the fencing lists belong.
std::string Share(int id, int node, const std::string& extra = "") {
  return "disk_vec { id: " + std::to_string(id) + " tier: 'CLOUD' current_node_id: " + std::to_string(node) +
         " current_chunk_repository_wal_location: 1 access_method { mount_protocol: 1 " + extra + " } }\n";
}

// Node 4 is marked for removal and is no destination, so shares leaving node 1 can only go to
// nodes 2 and 3.
const char kBase[] = R"(storage_tier_vec { name: "CLOUD" all_nodes_reachable: true }
    node_vec { id: 1 } node_vec { id: 2 } node_vec { id: 3 } node_vec { id: 4 remove_from_cluster: true }
)";

// Copies the field into a vector so that EXPECT_EQ can compare and print it.
std::vector<int64_t> Ids(const google::protobuf::RepeatedField<int64_t>& f) { return {f.begin(), f.end()}; }

// Four shares leave node 1 and take turns between nodes 2 and 3. Disk 15 has no access method, so
// it is no share and remains as the only entry of the disk list.
TEST(NfsSharesTest, RoundRobinAwayFromANode) {
  for (bool fencing : {false, true}) {
    SCOPED_TRACE(fencing);
    auto m = ParseText(std::string(kBase) + Share(11, 1) + Share(12, 1) + Share(13, 1) + Share(14, 1) +
                       "disk_vec { id: 15 tier: 'CLOUD' current_node_id: 2 }" +
                       (fencing ? "disaggregated_storage_fencing_enabled: true" : ""));
    auto c = NewClusterConfig(m, 1);
    // The pointer is taken before the migration and compared with the record's address afterwards.
    Disk* held = c->GetDisks()->GetDisk(12);
    c->MigrateNfsSharesAwayFromNode(1);
    ASSERT_EQ(m->disk_vec_size(), 1);
    ASSERT_EQ(m->migratable_disk_vec_size(), 4);
    // Positions 0 to 3 modulo two candidates give nodes 2, 3, 2, 3.
    int64_t want[] = {2, 3, 2, 3};
    for (int i = 0; i < 4; ++i) {
      const auto& d = m->migratable_disk_vec(i);
      EXPECT_EQ(d.id(), 11 + i);
      EXPECT_EQ(d.current_node_id(), want[i]);
      EXPECT_EQ(d.last_node_id(), 1);
      // Node 1 is queued for unmounting only when fencing is on.
      EXPECT_EQ(Ids(d.access_method().pending_unmount_nodes()), fencing ? std::vector<int64_t>{1} : std::vector<int64_t>{});
    }
    // The record moved between the lists, it was not copied.
    EXPECT_EQ(held, &m->migratable_disk_vec(1));
    // These are shares 11 and 13. Disk 15 is also on node 2 but does not count.
    EXPECT_EQ(c->GetNodeNfsSharesMap(2).size(), 2u);
  }
}

// Share 11 has a pending node and stays on node 1, yet it uses up position 0. Share 12 therefore
// gets position 1, which is node 3, and share 13 goes to the last candidate because of its fenced
// off node.
TEST(NfsSharesTest, FencingChoosesTheLastCandidateOrNone) {
  auto m = ParseText(std::string(kBase) + Share(11, 1, "pending_unmount_nodes: 9") + Share(12, 1) +
                     Share(13, 1, "fenced_off_nodes: 5") + "disaggregated_storage_fencing_enabled: true");
  auto c = NewClusterConfig(m, 1);
  c->MigrateNfsSharesAwayFromNode(1);
  ASSERT_EQ(m->disk_vec_size(), 1);
  EXPECT_EQ(m->disk_vec(0).id(), 11);
  EXPECT_EQ(m->disk_vec(0).current_node_id(), 1);
  EXPECT_EQ(m->migratable_disk_vec(0).current_node_id(), 3);  // second round-robin position
  EXPECT_EQ(m->migratable_disk_vec(1).current_node_id(), 3);  // the last candidate
}

// Node 1 is the only active node, so the migration stops at its first check. Comparing the
// serialized message shows that nothing at all was changed.
TEST(NfsSharesTest, NotEnoughNodes) {
  auto m = ParseText("storage_tier_vec { name: 'CLOUD' } node_vec { id: 1 }" + Share(11, 1));
  auto c = NewClusterConfig(m, 1);
  auto before = m->SerializePartialAsString();
  c->MigrateNfsSharesAwayFromNode(1);
  EXPECT_EQ(m->SerializePartialAsString(), before);
}

// Covers two refused moves, then a new destination for a share that is already migratable, and
// last a share that comes from the disk list.
TEST(NfsSharesTest, MigrateOneShare) {
  auto m = ParseText(std::string(kBase) + Share(11, 1) + "disaggregated_storage_fencing_enabled: true " +
                     "migratable_disk_vec { id: 12 tier: 'CLOUD' current_node_id: 2 access_method { mount_protocol: 1 } }");
  auto c = NewClusterConfig(m, 1);
  auto before = m->SerializePartialAsString();
  // A copy is enough here, since the record is looked up again by its id.
  Disk probe = *c->GetDisks()->GetDisk(11);
  c->MigrateNfsShare(probe, 1);  // its own node
  c->MigrateNfsShare(probe, 4);  // marked for removal
  EXPECT_EQ(m->SerializePartialAsString(), before);

  Disk moving = *c->GetMigratableDisks()->GetDisk(12);
  c->MigrateNfsShare(moving, 3);
  EXPECT_EQ(m->migratable_disk_vec(0).current_node_id(), 3);
  // Node 2 was the destination until now, so it is the node that has to unmount the share.
  EXPECT_EQ(Ids(m->migratable_disk_vec(0).access_method().pending_unmount_nodes()), (std::vector<int64_t>{2}));
  // This call passes the view's own record, which is changed and moved during the call.
  c->MigrateNfsShare(*c->GetDisks()->GetDisk(11), 2);
  EXPECT_EQ(m->disk_vec_size(), 0);
  ASSERT_EQ(m->migratable_disk_vec_size(), 2);
  // Share 11 is placed behind share 12 and remembers node 1, which it came from.
  EXPECT_EQ(m->migratable_disk_vec(1).last_node_id(), 1);
  EXPECT_EQ(c->GetAllNfsSharesMap().size(), 2u);
}

// With fencing, a node that still has to unmount the share is refused as
// its destination; without fencing the same move goes ahead.
TEST(NfsSharesTest, PendingUnmountNodeIsNoDestination) {
  for (bool fencing : {true, false}) {
    SCOPED_TRACE(fencing);
    auto m = ParseText(std::string(kBase) + (fencing ? "disaggregated_storage_fencing_enabled: true " : "") +
                       "migratable_disk_vec { id: 12 tier: 'CLOUD' current_node_id: 2 last_node_id: 1 "
                       "access_method { mount_protocol: 1 pending_unmount_nodes: 3 } }");
    // The share is on node 2 and node 3 is still pending, so moving it to node 3 depends on the
    // fencing flag alone.
    auto c = NewClusterConfig(m, 1);
    auto before = m->SerializePartialAsString();
    Disk moving = *c->GetMigratableDisks()->GetDisk(12);
    c->MigrateNfsShare(moving, 3);
    if (fencing) {
      EXPECT_EQ(m->SerializePartialAsString(), before);
    } else {
      EXPECT_EQ(m->migratable_disk_vec(0).current_node_id(), 3);
      // Without fencing the list is neither checked nor extended: node 3 stays in it and node 2 is
      // not added.
      EXPECT_EQ(Ids(m->migratable_disk_vec(0).access_method().pending_unmount_nodes()), (std::vector<int64_t>{3}));
    }
  }
}

// Disk 7 is in the migratable list and goes through both steps. Disk 8 is in the disk list and
// lists node 4 twice, to show that the removal reaches that list and each repeated entry.
TEST(NfsSharesTest, FencingLists) {
  auto m = ParseText(R"(disaggregated_storage_fencing_enabled: true
      migratable_disk_vec { id: 7 tier: "X" access_method { pending_unmount_nodes: 4 pending_unmount_nodes: 5 fenced_off_nodes: 5 } }
      disk_vec { id: 8 tier: "X" access_method { fenced_off_nodes: 4 fenced_off_nodes: 6 fenced_off_nodes: 4 } })");
  auto c = NewClusterConfig(m, 1);
  c->FenceOffPendingUnmountNodes(7);
  // Node 5 was fenced already and is not added again; node 4 is appended behind it.
  EXPECT_EQ(Ids(m->migratable_disk_vec(0).access_method().fenced_off_nodes()), (std::vector<int64_t>{5, 4}));
  EXPECT_EQ(m->migratable_disk_vec(0).access_method().pending_unmount_nodes_size(), 0);
  // Node 4 leaves both disks, which gives 6 for disk 8 and 5 for disk 7.
  c->MaybeRemoveNodeFromAllFencingState(4);
  EXPECT_EQ(Ids(m->disk_vec(0).access_method().fenced_off_nodes()), (std::vector<int64_t>{6}));
  EXPECT_EQ(Ids(m->migratable_disk_vec(0).access_method().fenced_off_nodes()), (std::vector<int64_t>{5}));
}

}  // namespace
}  // namespace tarvex::configs::data
