/*
 * Puts pairs of stored and proposed cluster configurations through ValidateClusterConfigUpdate and
 * compares the text it returns. Both sides of a pair normally start as the same small cluster
 * parsed from text, are altered by edit functions, and are serialized just before the call,
 * because the validator takes bytes. One test walks a table of edits, flag settings and expected
 * refusals; the other covers null, unparsable and inconsistent values. The rules are switched by
 * process-wide gflags, so a FlagSaver has to exist before a flag is changed, or the setting would
 * leak into later cases.
 */
#include "zentor/client/cluster_config_validation.h"

#include <functional>
#include <string>
#include <vector>

#include <gflags/gflags.h>
#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include "configs/cluster_config.pb.h"

namespace tarvex::zentor::client {
namespace {

using configs::ClusterConfigProto;
using Edit = std::function<void(ClusterConfigProto*)>;

// Two nodes, one with resource figures; disks 11 and 12 on node 1, 21 on
// node 2.
constexpr char kSmallCluster[] = R"(
  cluster_id: 1000
  cluster_incarnation_id: 7
  node_vec { id: 1 node_incarnation_id: 1 total_cpu_millicores: 32000
             apps_reserved_cpu_pct: 25 total_memory_bytes: 68719476736 }
  node_vec { id: 2 node_incarnation_id: 1 }
  storage_tier_vec { name: "PCIeSSD" }
  storage_tier_vec { name: "SATA-HDD" }
  disk_vec { id: 11 tier: "PCIeSSD" current_node_id: 1 max_capacity_bytes: 1000 }
  disk_vec { id: 12 tier: "SATA-HDD" current_node_id: 1 max_capacity_bytes: 1000 }
  disk_vec { id: 21 tier: "SATA-HDD" current_node_id: 2 max_capacity_bytes: 1000 }
)";

// Parses the text anew on every call, so an edit made for one case cannot reach another. A parse
// failure is recorded but does not stop the calling test.
ClusterConfigProto SmallCluster() {
  ClusterConfigProto proto;
  EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(kSmallCluster, &proto));
  return proto;
}

// Goes through the wire format, so the validator sees what a stored value would give it and shares
// no memory with the message, which may be edited afterwards.
std::shared_ptr<const ZeroCopyBuffer> Bytes(const ClusterConfigProto& proto) {
  return ZeroCopyBuffer::FromString(proto.SerializeAsString());
}

// The pointer refers into p and is not owned by the caller. An unknown id gives null, and the
// edits dereference the result unchecked, so they must name node 1 or 2 while that node is still
// in the list.
ClusterConfigProto::Node* Node(ClusterConfigProto* p, int64_t id) {
  for (auto& node : *p->mutable_node_vec()) {
    if (node.id() == id) return &node;
  }
  return nullptr;
}

// Removes node 2 together with its disk 21, the disk fully acknowledged.
Edit RemoveNode2(std::function<void(ClusterConfigProto::Node*)> before) {
  return [before](ClusterConfigProto* p) {
    before(Node(p, 2));
    // Both removals go by position: node 2 and disk 21 are the last entries of kSmallCluster. An
    // earlier edit that appended a node or disk would make these lines remove the wrong one.
    p->mutable_node_vec()->RemoveLast();
    p->mutable_disk_vec()->RemoveLast();
  };
}

TEST(ClusterConfigValidationTest, RulesAsRefusals) {
  struct Row {
    const char* name;
    // Applied to the stored and the proposed message alike, so it sets the starting state and is
    // not itself a change.
    Edit old_edit;
    // Applied to the proposal only, after old_edit; this is the change being judged.
    Edit new_edit;
    // Runs once a FlagSaver is in place, so a row may set flags without restoring them.
    std::function<void()> flags;
    // Otherwise a piece of the expected text, which may start anywhere in the message.
    const char* refusal;  // empty: accepted
  };
  const Edit none = [](ClusterConfigProto*) {};
  const std::function<void()> defaults = [] {};
  auto disk_acked = [](ClusterConfigProto* p) {
    // 1023 has the ten lowest bits set, which is the complete mask: the rule wants (ack & 1023) ==
    // 1023.
    for (auto& disk : *p->mutable_disk_vec()) disk.mutable_removal_state()->set_ack(1023);
  };
  // Rows for a rule with a flag come in pairs where possible, the same edit with the rule on and
  // off. The resource rows depend on node 1 having figures and node 2 having none: changing
  // 68719476736 to 1 on node 1 is refused, while giving node 2 its first figure is accepted.
  const std::vector<Row> rows = {
      {"unchanged", none, none, defaults, ""},
      {"other cluster id", none, [](ClusterConfigProto* p) { p->set_cluster_id(1001); }, defaults,
       "Check failed: old_proto->cluster_id() == new_proto->cluster_id() (1000 vs. 1001) "
       "Changing cluster id not allowed."},
      {"factor 1 to 2", none,
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(2); }, defaults, ""},
      {"factor 2 to 3",
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(2); },
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(3); }, defaults,
       "new_proto->metadata_fault_tolerance_factor() <= 2 (3 vs. 2)"},
      {"old factor out of range",
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(-1); }, none, defaults,
       "old_proto->metadata_fault_tolerance_factor() >= 0"},
      {"factor switch off", none,
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(2); },
       [] { FLAGS_zentor_allow_metadata_fault_tolerance_factor_switch = false; },
       "old_proto->metadata_fault_tolerance_factor() == "
       "new_proto->metadata_fault_tolerance_factor() (1 vs. 2)"},
      {"unset factor counts as 1", none,
       [](ClusterConfigProto* p) { p->set_metadata_fault_tolerance_factor(1); },
       [] { FLAGS_zentor_allow_metadata_fault_tolerance_factor_switch = false; }, ""},
      {"newwendle switched", none, [](ClusterConfigProto* p) { p->set_newwendle_enabled(true); },
       defaults, "Changing newwendle bit not allowed."},
      {"newwendle switched, check off", none,
       [](ClusterConfigProto* p) { p->set_newwendle_enabled(true); },
       [] { FLAGS_zentor_client_disable_wendle_mode_stickiness_check = true; }, ""},
      {"kelvo switched", none,
       [](ClusterConfigProto* p) { p->set_calvex_cfiledb_use_kelvo(true); }, defaults,
       "Changing calvex cfiledb's kelvo bit not allowed."},
      {"node memory changed", none,
       [](ClusterConfigProto* p) { Node(p, 1)->set_total_memory_bytes(1); }, defaults,
       "old_node.total_memory_bytes() == new_node->total_memory_bytes() (68719476736 vs. 1) "
       "Changing node's total memory bytes is not allowed."},
      {"node cpu dropped", none,
       [](ClusterConfigProto* p) { Node(p, 1)->clear_total_cpu_millicores(); }, defaults,
       "Changing node's total CPU millicores is not allowed."},
      {"node reserved cpu changed", none,
       [](ClusterConfigProto* p) { Node(p, 1)->set_apps_reserved_cpu_pct(30); }, defaults,
       "Changing node's apps reserved CPU percent is not allowed."},
      {"node gains memory figure", none,
       [](ClusterConfigProto* p) { Node(p, 2)->set_total_memory_bytes(5); }, defaults, ""},
      {"node drops a zero figure",
       [](ClusterConfigProto* p) { Node(p, 2)->set_apps_reserved_memory_pct(0); }, none,
       defaults, ""},
      {"node resources, check off", none,
       [](ClusterConfigProto* p) { Node(p, 1)->set_total_memory_bytes(1); },
       [] { FLAGS_zentor_client_disable_node_resources_stickiness_check = true; }, ""},
      {"node removed without removal state", disk_acked,
       RemoveNode2([](ClusterConfigProto::Node*) {}), defaults,
       "Check failed: (removal_state.ack() & done_ack) == done_ack (0 vs. 1023) Node with id 2 "
       "was being removed from cluster without acks from all services."},
      {"node removed, one ack missing",
       [disk_acked](ClusterConfigProto* p) {
         // Disk 21 leaves together with node 2, so its acks are completed here to leave the node's
         // own acks as the only thing to refuse.
         disk_acked(p);
         // The lowest bit is missing: 1022 & 1023 is 1022, not 1023, and the refusal prints both
         // numbers.
         Node(p, 2)->mutable_removal_state()->set_ack(1022);
       },
       RemoveNode2([](ClusterConfigProto::Node*) {}), defaults,
       "(1022 vs. 1023) Node with id 2"},
      {"node removed, all acked and more",
       [disk_acked](ClusterConfigProto* p) {
         disk_acked(p);
         // Bits beyond the mask do no harm: 2047 & 1023 is 1023, so the removal passes.
         Node(p, 2)->mutable_removal_state()->set_ack(2047);
       },
       RemoveNode2([](ClusterConfigProto::Node*) {}), defaults, ""},
      {"disk removed without acks", none,
       [](ClusterConfigProto* p) { p->mutable_disk_vec()->RemoveLast(); }, defaults,
       "Disk with id 21 was being removed from cluster without acks from all services."},
      {"reachable disk moved to the migratable list",
       [](ClusterConfigProto* p) { p->mutable_disk_vec(2)->set_all_nodes_reachable(true); },
       [](ClusterConfigProto* p) {
         *p->add_migratable_disk_vec() = p->disk_vec(2);
         // Must follow the copy into the migratable list, since disk 21 at index 2 is the source
         // of that copy.
         p->mutable_disk_vec()->RemoveLast();
       },
       defaults, ""},
      {"reachable disk dropped without the list",
       [](ClusterConfigProto* p) { p->mutable_disk_vec(2)->set_all_nodes_reachable(true); },
       [](ClusterConfigProto* p) { p->mutable_disk_vec()->RemoveLast(); }, defaults,
       "Disk with id 21"},
      {"removal check off", none,
       RemoveNode2([](ClusterConfigProto::Node*) {}),
       [] { FLAGS_zentor_client_cluster_config_entity_removal_sanity_check = false; }, ""},
      {"inconsistent proposal", none,
       [](ClusterConfigProto* p) { *p->add_node_vec() = p->node_vec(0); }, defaults,
       "Check failed: "},
  };
  for (const Row& row : rows) {
    // Created before the row's flags are set and destroyed at the end of each pass, so the next
    // row starts from the defaults again.
    gflags::FlagSaver saver;
    row.flags();
    ClusterConfigProto old_proto = SmallCluster();
    ClusterConfigProto new_proto = SmallCluster();
    row.old_edit(&old_proto);
    // Giving the proposal the same starting state leaves new_edit as the only difference. In
    // "factor 2 to 3" both sides first get 2, then the proposal gets 3. In "old factor out of
    // range" both hold -1, and the update is refused although nothing changes.
    row.old_edit(&new_proto);
    row.new_edit(&new_proto);
    const std::string refusal = ValidateClusterConfigUpdate(Bytes(old_proto), Bytes(new_proto));
    // An accepted row needs its own comparison: searching for an empty string succeeds in any
    // text, so the find below would pass even on a refusal.
    if (row.refusal[0] == '\0') {
      EXPECT_EQ(refusal, "") << row.name;
    } else {
      EXPECT_NE(refusal.find(row.refusal), std::string::npos) << row.name << ": " << refusal;
    }
  }
}

TEST(ClusterConfigValidationTest, MissingAndDamagedValues) {
  const auto good = Bytes(SmallCluster());
  const auto garbage = ZeroCopyBuffer::FromString("\xff\xff\xff");
  ClusterConfigProto other = SmallCluster();
  // Id 5 differs from the 1000 of the small cluster, so accepting this message shows that no
  // stored id was compared.
  other.set_cluster_id(5);

  // A first write is judged on its own.
  EXPECT_EQ(ValidateClusterConfigUpdate(nullptr, Bytes(other)), "");
  // The expected text names new_proto, which tells a refused proposal from a complaint about the
  // stored side.
  EXPECT_NE(ValidateClusterConfigUpdate(nullptr, garbage).find("new_proto->ParseFromZeroCopyStream"),
            std::string::npos);
  // Compared in full, including the space that ends the message.
  EXPECT_EQ(ValidateClusterConfigUpdate(good, nullptr), "Check failed: new_value ");
  // A damaged stored value counts as absent, so it can be replaced.
  EXPECT_EQ(ValidateClusterConfigUpdate(garbage, Bytes(other)), "");
  // An inconsistent stored value likewise, once its cluster id matches.
  ClusterConfigProto inconsistent = SmallCluster();
  *inconsistent.add_node_vec() = inconsistent.node_vec(0);
  // The table shows this switch refused against a readable stored value, so its acceptance here
  // means that the inconsistent one was set aside.
  ClusterConfigProto switched = SmallCluster();
  switched.set_newwendle_enabled(true);
  EXPECT_EQ(ValidateClusterConfigUpdate(Bytes(inconsistent), Bytes(switched)), "");
  // The cluster id rule still applies to an inconsistent stored value: 1000 against 5 is refused.
  EXPECT_NE(ValidateClusterConfigUpdate(Bytes(inconsistent), Bytes(other)).find("cluster id"),
            std::string::npos);

  gflags::FlagSaver saver;
  // Set last, because the checks above need validation on. With it off, even a proposal that does
  // not parse is accepted.
  FLAGS_zentor_client_cluster_config_validation_disabled = true;
  EXPECT_EQ(ValidateClusterConfigUpdate(good, garbage), "");
}

}  // namespace
}  // namespace tarvex::zentor::client
