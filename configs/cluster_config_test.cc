// The configuration wrapper over the fixtures of testdata/: a table of
// queries with their answers and not-found values, the refusals of the
// validating entry, the local-address search over a fake interface map, and
// the constructor ending the process.
#include "configs/cluster_config.h"

#include <net/if.h>

#include <algorithm>
#include <functional>
#include <sstream>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "configs/node_network.pb.h"
#include "configs/remote_storage_object_checker.h"
#include "configs/testing/fixtures.h"

namespace tarvex::configs {

// Stands outside the unnamed namespace below, because a class of this name inside it would be a
// different type with internal linkage, which no header could name. It gives the tests one way to
// run the index step again on an object that already exists.
class ClusterConfigTestPeer {
 public:
  // Runs BuildIndexes a second time and hands back its refusal text. An empty string is the good
  // outcome. The step's own result is not looked at, so a caller has to compare the text to learn
  // whether a check failed.
  static std::string RebuildIndexes(ClusterConfig* config) {
    std::string refusal;
    config->BuildIndexes(&refusal);
    return refusal;
  }
};

namespace {

using CCP = ClusterConfigProto;
using testing::FakeNodeIdentity;
using testing::ParseConfig;
using testing::ReadFixture;

// Joins items into one bracketed string so that a whole list can be compared in one expectation.
// Order and duplicates are kept: two items "a" and "b" give "[a,b]". No items give "[]", and so
// does a single empty string, while two items of which the second is empty give "[a,]".
std::string Join(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}
// Prints numbers through std::to_string and then Join, in the order in which the container is
// walked. Duplicates stay visible, as in "[5,5,6]". An expectation written with it therefore pins
// the order of the answer as well as its contents.
template <class T>
std::string JoinNums(const T& items) {
  std::vector<std::string> texts;
  for (const auto& v : items) texts.push_back(std::to_string(v));
  return Join(texts);
}
// For string answers whose order is not part of the expectation. The items are copied into a
// vector first, since std::sort needs random access, which a set does not offer. Sorting is by
// text, so "10" would come before "9".
template <class T>
std::string Sorted(T items) {
  std::vector<std::string> texts(items.begin(), items.end());
  std::sort(texts.begin(), texts.end());
  return Join(texts);
}
// The rows below chain several of these without a separator, so "truefalse" means that the first
// question answered yes and the second no.
std::string B(bool v) { return v ? "true" : "false"; }
// Works for message types with a name() accessor. A null pointer, which the lookups return when
// they find nothing, prints as "null", so such a row fails with readable text instead of ending
// the test binary.
template <class M>
std::string NameOf(const M* m) {
  return m ? m->name() : "null";
}
// The same null convention as NameOf, but a key server is told apart by its id, since the rows
// expect ids such as 70 and 71.
std::string IdOf(const CCP::KMSConfig* m) { return m ? std::to_string(m->id()) : "null"; }
std::string Subnet(const CCP::Subnet& s) {
  return s.ip() + "/" + (s.has_netmask_ip4() ? s.netmask_ip4() : std::to_string(s.netmask_bits()));
}
// Folds the parts of an endpoint that the tests compare into one line: VLAN id, host name, address
// list and, at the end, " default" if the match came with is_default_route set. An empty pointer,
// the not-found answer, prints as "null".
std::string Endpoint(const std::shared_ptr<ClusterConfig::VlanEndpointInfo>& e) {
  if (!e) return "null";
  return std::to_string(e->vlan_id) + " " + e->hostname + " " + Join(e->ip_vec) +
         (e->is_default_route ? " default" : "");
}
std::string Addrs(const std::vector<net::Ip6Address>& addrs) {
  std::vector<std::string> texts;
  for (const auto& a : addrs) texts.push_back(a.IpAddrStr(false));
  return Join(texts);
}
// Builds an id from its three parts. The first two name the cluster and its incarnation: the rows
// expect (1000, 7, 5) to be local and (1000, 8, 5) not to be, although only the incarnation
// differs.
UniversalIdProto Uid(int64_t cluster, int64_t incarnation, int64_t object) {
  UniversalIdProto uid;
  uid.set_cluster_id(cluster);
  uid.set_cluster_incarnation_id(incarnation);
  uid.set_object_id(object);
  return uid;
}

// Shared setup of the tests. Each test gets its own fixture object, and with it its own fake
// identity and its own snapshot of the flags, so a test may change identity_ or assign FLAGS_
// variables without any cleanup of its own. State in process-wide singletons is not covered by
// this and has to be reset by the test that fills it.
class ClusterConfigTest : public ::testing::Test {
 protected:
  // Registers the fake by address, so identity_ has to stay alive as long as it is registered.
  // Changes a test makes to it later are seen by code that asks for the identity afterwards. Tests
  // that need another identity at construction set its fields before they load a configuration.
  void SetUp() override { SetNodeIdentity(&identity_); }
  // Takes the pointer back while identity_ still exists. The member is destroyed right after this
  // with the fixture object, and a pointer left registered would then dangle into the next test.
  void TearDown() override { SetNodeIdentity(nullptr); }

  // Parses the fixture's text with 'extra' appended, so repeated entries in 'extra' follow the
  // fixture's own and indexes into the fixture's lists stay valid. Version 4 is an arbitrary
  // non-negative number; -1 is refused for a non-null message. The constructor ends the process on
  // an inconsistent configuration, so a broken fixture stops the whole run rather than failing one
  // test. Refusals are therefore tested through Validate instead.
  std::shared_ptr<ClusterConfig> Load(const std::string& fixture,
                                      const std::string& extra = "") {
    return std::make_shared<ClusterConfig>("cluster_config",
                                           ParseConfig(ReadFixture(fixture) + extra), 4);
  }

  // Answers questions about the local node in place of the real machine. Tests set its node id,
  // its interface map, the helper's interface name, the non-virtual address and the reset state.
  FakeNodeIdentity identity_;
  // Records the gflags values when the fixture is built and restores them when it is destroyed.
  // Without it, a flag assigned in one test would change the answers in the tests that run after
  // it.
  gflags::FlagSaver flag_saver_;
};

// One question with its expected answer. Answers of every type are turned into strings so that
// booleans, ids, lists and messages fit in one table.
struct QueryRow {
  // Used only as the label of a failure; it is not parsed, so it may carry a remark such as
  // "unknown" or "none".
  const char* query;
  // Takes the configuration by mutable reference, so methods that are not const can be called too.
  // Rows that call static helpers ignore the argument and capture the message or a VLAN pointer by
  // reference, which is fine as long as the table is run before those locals go away.
  std::function<std::string(ClusterConfig&)> ask;
  std::string want;
};

// Uses EXPECT_EQ rather than ASSERT_EQ, so one wrong answer does not hide the rows after it. All
// rows share one object, and a row that changed it would affect the following ones.
void RunRows(ClusterConfig& config, const std::vector<QueryRow>& rows) {
  for (const auto& row : rows) EXPECT_EQ(row.ask(config), row.want) << row.query;
}

// Covers lookups on the small fixture together with the values they give when nothing is found: an
// empty string for names and serials, -1 for resource amounts, and 0 for disk and node types.
TEST_F(ClusterConfigTest, SmallClusterQueries) {
  auto config = Load("small_cluster.textproto");
  using C = ClusterConfig;
  // A reference into the message that the configuration holds. It stays valid because 'config'
  // lives until the end of the test, and the row that captures it runs before that.
  const CCP& proto = *config->cluster_config_proto();
  // Enum answers are compared as plain numbers, so renumbering an enum breaks these rows even if
  // its names stay. The default host name of node 1 contains "ab12cd", which is the serial
  // "AB:12:CD" in lower case without its colons. The two CPU answers for node 1, 8000 for apps and
  // 24000 for services, add up to 32000 millicores.
  RunRows(*config, {
    {"IsLocalUid", [](C& c) { return B(c.IsLocalUid(Uid(1000, 7, 5))); }, "true"},
    {"IsLocalUid other incarnation", [](C& c) { return B(c.IsLocalUid(Uid(1000, 8, 5))); }, "false"},
    {"GetLocalUid", [](C& c) { return c.GetLocalUid(42).ShortDebugString(); },
     "cluster_id: 1000 cluster_incarnation_id: 7 object_id: 42"},
    {"GetCurrentNodeId", [](C& c) { return std::to_string(c.GetCurrentNodeId()); }, "1"},
    {"GetNodeHostname default", [](C& c) { return c.GetNodeHostname(1); }, "alpha-ab12cd-node-2"},
    {"GetNodeHostname set", [](C& c) { return c.GetNodeHostname(2); }, "beta-2"},
    {"GetNodeHostname unknown", [](C& c) { return c.GetNodeHostname(9); }, ""},
    {"GetChassisSerial", [](C& c) { return c.GetChassisSerial(7); }, "AB:12:CD"},
    {"GetChassisSerial unknown", [](C& c) { return c.GetChassisSerial(8); }, ""},
    {"GetDiskType SSD", [](C& c) { return std::to_string(c.GetDiskType(11)); }, "1"},
    {"GetDiskType HDD", [](C& c) { return std::to_string(c.GetDiskType(12)); }, "2"},
    {"GetDiskType unknown", [](C& c) { return std::to_string(c.GetDiskType(99)); }, "0"},
    {"GetNodeCpuMillicoresForApps", [](C& c) { return std::to_string(c.GetNodeCpuMillicoresForApps(1)); }, "8000"},
    {"GetNodeCpuMillicoresForTarvexServices",
     [](C& c) { return std::to_string(c.GetNodeCpuMillicoresForTarvexServices(1)); }, "24000"},
    {"GetNodeMemoryBytesForApps unset", [](C& c) { return std::to_string(c.GetNodeMemoryBytesForApps(1)); }, "-1"},
    {"GetNodeCpuMillicoresForApps unknown", [](C& c) { return std::to_string(c.GetNodeCpuMillicoresForApps(9)); }, "-1"},
    {"GetNodeType pure", [](C& c) { return std::to_string(c.GetNodeType(1)); }, "5"},
    {"GetNodeType unknown", [](C& c) { return std::to_string(c.GetNodeType(9)); }, "0"},
    {"GetNodeCount", [](C& c) { return std::to_string(c.GetNodeCount(false)); }, "2"},
    {"ClusterUpgradeInProgress", [](C& c) { return B(c.ClusterUpgradeInProgress()); }, "false"},
    {"is_hetero_cluster", [](C& c) { return B(c.is_hetero_cluster()); }, "true"},
    {"primary interface", [](C& c) { return c.primary_iface() + " " + c.primary_iface_base() + " " +
                                            std::to_string(c.primary_iface_vlan_id()); }, "eth0 eth0 0"},
    {"IsClusterIpAddress interface ip", [](C& c) { return B(c.IsClusterIpAddress("10.0.0.61")); }, "true"},
    {"IsClusterIpAddress vip", [](C& c) { return B(c.IsClusterIpAddress("10.0.0.100")); }, "true"},
    {"IsClusterIpAddress ipmi", [](C& c) { return B(c.IsClusterIpAddress("10.1.0.11")); }, "false"},
    {"GetHostNameForViewBox host name", [](C& c) { return c.GetHostNameForViewBox(5, false); }, "alpha.example.com"},
    {"GetHostNameForViewBox vip", [](C& c) { return c.GetHostNameForViewBox(5, true); }, "10.0.0.100"},
    {"GetHostNameForViewBox unknown", [](C& c) { return c.GetHostNameForViewBox(9, true); }, ""},
    {"GetPrimaryInterfaceSubnet", [](C& c) { return Subnet(c.GetPrimaryInterfaceSubnet()); }, "10.0.0.0/255.255.255.0"},
    {"GetStaticIpOnNodeInterface", [](C& c) { return c.GetStaticIpOnNodeInterface("eth1", 1, false); }, "10.0.0.61"},
    {"GetStaticIpOnNodeInterface v6", [](C& c) { return c.GetStaticIpOnNodeInterface("eth1", 1, true); }, ""},
    {"GetMatchingDisksForNode", [](C& c) {
       std::vector<int64_t> ids;
       // The predicate accepts every disk, so what remains is the selection by node. JoinNums
       // below also fixes the order, 11 before 12.
       for (const auto& d : c.GetMatchingDisksForNode(1, [](const CCP::Disk&) { return true; })) ids.push_back(d.id());
       return JoinNums(ids); }, "[11,12]"},
    {"GetMatchingDisksForNode unknown", [](C& c) {
       // The predicate would end the process if it were called, so this row shows two things at
       // once: a node that is not found yields no disks, and no disk is offered to the predicate
       // on the way. The explicit bool return type is needed because the body has no return
       // statement.
       return std::to_string(c.GetMatchingDisksForNode(5, [](const CCP::Disk&) -> bool { abort(); }).size()); }, "0"},
    {"GetRandomIoPrefIndex first tier with disks", [](C& c) { return std::to_string(c.GetRandomIoPrefIndex()); }, "0"},
    {"GetSequentialIoPrefIndex deprecated", [](C& c) { return std::to_string(c.GetSequentialIoPrefIndex()); }, "0"},
    {"WendleNearFull", [](C& c) { return B(c.WendleNearFull()); }, "false"},
    {"GetDiskReservationBytesForComponent", [&](C&) {
       // A static helper that works on a disk message alone, hence the capture of 'proto' and the
       // unused configuration argument. The row depends on disk 0 of the fixture reserving 100
       // bytes for kWendle.
       return std::to_string(C::GetDiskReservationBytesForComponent(proto.disk_vec(0), CCP::Disk::kWendle)); }, "100"},
  });
}

// The counterpart with racks, VLANs, vaults, tenants and interface groups. Most rows come in
// pairs, one where the lookup succeeds and one where an entry is absent, marked for removal or of
// another kind, so a change to one branch shows up next to the other.
TEST_F(ClusterConfigTest, MultiRackClusterQueries) {
  auto config = Load("multi_rack_cluster.textproto");
  using C = ClusterConfig;
  const CCP& proto = *config->cluster_config_proto();
  // These two point into the message held by 'config' and rely on the order of the fixture: entry
  // 0 is VLAN 100 and entry 1 is VLAN 200. A VLAN put before them in the fixture would shift both
  // and break the rows on gateways, netmasks and subnets.
  const CCP::Vlan* vlan100 = &proto.cluster_network_vec(0);
  const CCP::Vlan* vlan200 = &proto.cluster_network_vec(1);
  // Cloud domain 502 is the removed case and recurs through the table. Its prefix is empty, its
  // vault id is -1 and its tenant is empty, yet GetCloudDomainIdsForVault(50, true) still lists
  // it, while the same call with false gives only 500, 501 and 503. Domain 510 belongs to vault
  // 51, which is remote, and so has a remote counterpart, 9510, where 500 gives -1.
  RunRows(*config, {
    // Nodes and editions.
    {"AreOstrelMorvaneConstituentIdsInitialized", [](C& c) { return B(c.AreOstrelMorvaneConstituentIdsInitialized()); }, "false"},
    {"IsUpgradeOpScheduled", [](C& c) { return B(c.IsUpgradeOpScheduled()); }, "true"},
    {"ClusterUpgradeInProgress", [](C& c) { return B(c.ClusterUpgradeInProgress()); }, "true"},
    {"GetNodeType all-flash", [](C& c) { return std::to_string(c.GetNodeType(1)); }, "2"},
    {"GetNodeType robo", [](C& c) { return std::to_string(c.GetNodeType(3)); }, "4"},
    {"GetNodeType app by memory reservation", [](C& c) { return std::to_string(c.GetNodeType(4)); }, "3"},
    {"GetNodeCount excluding app nodes", [](C& c) { return std::to_string(c.GetNodeCount(true)); }, "3"},
    {"GetNodeHostname slot 2", [](C& c) { return c.GetNodeHostname(4); }, "multi-c3-node-2"},
    {"GetNodeHostname slot 1", [](C& c) { return c.GetNodeHostname(3); }, "multi-c3-node-1"},
    {"IsXLargeCloudEditionCluster", [](C& c) { return B(c.IsXLargeCloudEditionCluster()); }, "false"},
    {"HasCloudNode", [](C& c) { return B(c.HasCloudNode()); }, "false"},
    {"IsVirtualNode unknown", [](C& c) { return B(c.IsVirtualNode(99)); }, "false"},
    // View boxes, vaults, cloud domains, KMS.
    {"GetCloudDomainIdForViewBox", [](C& c) { return std::to_string(c.GetCloudDomainIdForViewBox(6, false)); }, "500"},
    {"GetCloudDomainIdForViewBox CAD metadata", [](C& c) { return std::to_string(c.GetCloudDomainIdForViewBox(61, true)); }, "500"},
    {"GetCloudDomainIdForViewBox metadata without CAD", [](C& c) { return std::to_string(c.GetCloudDomainIdForViewBox(61, false)); }, "-1"},
    {"GetCloudDomainIdForViewBox unknown", [](C& c) { return std::to_string(c.GetCloudDomainIdForViewBox(99, true)); }, "-1"},
    {"GetVaultForViewBox", [](C& c) { return NameOf(c.GetVaultForViewBox(6)); }, "s3-vault"},
    {"GetVaultForViewBox none", [](C& c) { return NameOf(c.GetVaultForViewBox(5)); }, "null"},
    {"IsCADViewBox", [](C& c) { return B(c.IsCADViewBox(6)) + B(c.IsCADViewBox(5)); }, "truefalse"},
    {"IsInternalViewBox", [&](C&) { return B(C::IsInternalViewBox(proto.view_box_vec(2))); }, "true"},
    {"GetAuxiliaryViewBoxId", [](C& c) { return std::to_string(c.GetAuxiliaryViewBoxId(5, CCP::ViewBox::AuxiliaryViewBoxInfo::kMetadataViewBox)); }, "60"},
    {"GetAuxiliaryViewBoxId none", [](C& c) { return std::to_string(c.GetAuxiliaryViewBoxId(62, CCP::ViewBox::AuxiliaryViewBoxInfo::kMetadataViewBox)); }, "-1"},
    {"GetCADViewboxForCADMetadataViewbox", [](C& c) { return NameOf(c.GetCADViewboxForCADMetadataViewbox(61)); }, "cad-box"},
    {"GetCADViewboxForCADMetadataViewbox none", [](C& c) { return NameOf(c.GetCADViewboxForCADMetadataViewbox(5)); }, "null"},
    {"GetCloudDomainPrefix", [](C& c) { return c.GetCloudDomainPrefix(500); }, "ns500"},
    {"GetCloudDomainPrefix removed", [](C& c) { return c.GetCloudDomainPrefix(502); }, ""},
    {"GetVaultIdForCloudDomain", [](C& c) { return std::to_string(c.GetVaultIdForCloudDomain(510)); }, "51"},
    {"GetVaultIdForCloudDomain removed", [](C& c) { return std::to_string(c.GetVaultIdForCloudDomain(502)); }, "-1"},
    {"IsReadWriteCloudDomain unset/false/removed", [](C& c) {
       // Three answers in one string, for 500, 501 and 502 in that order. A domain whose setting
       // is absent counts as read-write, one with an explicit false does not, and neither does a
       // removed one.
       return B(c.IsReadWriteCloudDomain(500)) + B(c.IsReadWriteCloudDomain(501)) + B(c.IsReadWriteCloudDomain(502)); }, "truefalsefalse"},
    {"IsCloudDomainReadOnly unset/false/missing", [](C& c) {
       // Not the plain opposite of the query above: domain 500 answers true to both. The missing
       // domain 502 answers false here although true is passed as the second argument, so that
       // argument is not simply the answer for an unknown id.
       return B(c.IsCloudDomainReadOnly(500, false)) + B(c.IsCloudDomainReadOnly(501, false)) + B(c.IsCloudDomainReadOnly(502, true)); }, "truetruefalse"},
    {"IsMigratedCloudDomain", [](C& c) { return B(c.IsMigratedCloudDomain(501)) + B(c.IsMigratedCloudDomain(500)); }, "truefalse"},
    {"GetViewboxForCloudDomain", [](C& c) { return std::to_string(c.GetViewboxForCloudDomain(500)); }, "6"},
    {"GetViewboxForCloudDomain read-only", [](C& c) { return std::to_string(c.GetViewboxForCloudDomain(501)); }, "5"},
    {"IsCADCloudDomain", [](C& c) { return B(c.IsCADCloudDomain(500)) + B(c.IsCADCloudDomain(503)); }, "truefalse"},
    {"GetCloudDomainIdForCAD", [](C& c) { return std::to_string(c.GetCloudDomainIdForCAD(50)); }, "500"},
    {"GetCloudDomainId", [](C& c) { return std::to_string(c.GetCloudDomainId(50, 6)); }, "500"},
    {"GetCloudDomainId read-only", [](C& c) { return std::to_string(c.GetCloudDomainId(50, 7)); }, "-1"},
    {"GetCloudDomainId remote vault", [](C& c) { return std::to_string(c.GetCloudDomainId(51, 6)); }, "-1"},
    {"GetCloudDomainIdsForVault", [](C& c) { return JoinNums(c.GetCloudDomainIdsForVault(50, false)); }, "[500,501,503]"},
    {"GetCloudDomainIdsForVault with removed", [](C& c) { return JoinNums(c.GetCloudDomainIdsForVault(50, true)); }, "[500,501,502,503]"},
    {"GetCloudDomainIdsForVault unknown", [](C& c) { return JoinNums(c.GetCloudDomainIdsForVault(99, true)); }, "[]"},
    {"IsCloudDomainDataInRemoteEnv S3 off AWS", [](C& c) { return B(c.IsCloudDomainDataInRemoteEnv(500)); }, "true"},
    {"IsCloudDomainDataInRemoteEnv NAS", [](C& c) { return B(c.IsCloudDomainDataInRemoteEnv(510)); }, "false"},
    {"GetRemoteCloudDomainForLocal", [](C& c) { return std::to_string(c.GetRemoteCloudDomainForLocal(510)); }, "9510"},
    {"GetRemoteCloudDomainForLocal local vault", [](C& c) { return std::to_string(c.GetRemoteCloudDomainForLocal(500)); }, "-1"},
    {"GetKMSForCloudDomain", [](C& c) { return IdOf(c.GetKMSForCloudDomain(500)); }, "70"},
    {"GetKMSForCloudDomain none", [](C& c) { return IdOf(c.GetKMSForCloudDomain(510)); }, "null"},
    {"GetKMSForViewbox own", [](C& c) { return IdOf(c.GetKMSForViewbox(6)); }, "70"},
    {"GetKMSForViewbox cluster level", [](C& c) { return IdOf(c.GetKMSForViewbox(5)); }, "71"},
    {"GetKMSForViewbox unknown", [](C& c) { return IdOf(c.GetKMSForViewbox(99)); }, "null"},
    {"IsRemoteVault", [](C& c) { return B(c.IsRemoteVault(51)) + B(c.IsRemoteVault(50)); }, "truefalse"},
    {"IsVaultMarkedForRemoval", [](C& c) {
       // Vault 99 does not exist and is reported as marked when the second argument is true. Vault
       // 51 exists and is not marked; vault 52 is marked whatever the not-found case says, since
       // false is passed for it.
       return B(c.IsVaultMarkedForRemoval(52, false)) + B(c.IsVaultMarkedForRemoval(51, false)) + B(c.IsVaultMarkedForRemoval(99, true)); }, "truefalsetrue"},
    {"IsZUdeDVault", [](C& c) { return std::to_string(c.IsZUdeDVault(51)) + std::to_string(c.IsZUdeDVault(50)) + std::to_string(c.IsZUdeDVault(99)); }, "10-1"},
    {"IsRPaaSKMS", [](C& c) { return std::to_string(c.IsRPaaSKMS(70)) + std::to_string(c.IsRPaaSKMS(71)) + std::to_string(c.IsRPaaSKMS(99)); }, "10-1"},
    {"GetVaultsEncryptedByKMS", [](C& c) {
       // The names keep the order of the answer. The count appended after the list asks about key
       // server id 0 and has to be 0, so vaults without a key server must not be collected under
       // that id.
       std::vector<std::string> names;
       for (const auto* v : c.GetVaultsEncryptedByKMS(70)) names.push_back(v->name());
       return Join(names) + std::to_string(c.GetVaultsEncryptedByKMS(0).size()); }, "[s3-vault]0"},
    {"cloud chunk file parameters", [](C& c) {
       // The four numbers are the defaults of the cloud chunk file flags, in the order desired
       // size, chunk count, maximum size and compression factor. They are the same values that the
       // flag table further down expects, so changing a default means editing both places.
       return std::to_string(c.GetDesiredCloudChunkFileSize(500)) + " " + std::to_string(c.GetDesiredCloudChunkFileMaxChunks(500)) + " " +
              std::to_string(c.GetMaximumCloudChunkFileSize(500)) + " " + std::to_string(c.GetCompressionFactor(500)); },
     "8388608 20000 16777216 3"},
    // Disks, tiers, QoS.
    {"GetDiskType cloud", [](C& c) { return std::to_string(c.GetDiskType(1003)); }, "3"},
    {"GetMinSoftwareEncrptionLevelForDisk vault wins", [](C& c) { return std::to_string(c.GetMinSoftwareEncrptionLevelForDisk(1003)); }, "2"},
    {"GetMinSoftwareEncrptionLevelForDisk unknown", [](C& c) { return std::to_string(c.GetMinSoftwareEncrptionLevelForDisk(9)); }, "0"},
    {"is_hetero_cluster SSD-only node counts 0", [](C& c) { return B(c.is_hetero_cluster()); }, "true"},
    {"GetQoSPrincipal by id", [](C& c) { return NameOf(c.GetQoSPrincipal(int64_t{2})); }, "Backup"},
    {"GetQoSPrincipal by name", [](C& c) { return NameOf(c.GetQoSPrincipal(std::string("TestAndDev"))); }, "TestAndDev"},
    {"GetQoSPrincipal unknown", [](C& c) { return NameOf(c.GetQoSPrincipal(int64_t{9})); }, "null"},
    {"GetSequentialIoPrefIndex", [](C& c) { return std::to_string(c.GetSequentialIoPrefIndex()); }, "1"},
    {"GetRandomIoPrefIndex", [](C& c) { return std::to_string(c.GetRandomIoPrefIndex()); }, "0"},
    // Tenants and directory providers.
    {"GetTenantIdForVault", [](C& c) { return c.GetTenantIdForVault(50) + "|" + c.GetTenantIdForVault(52); }, "tenant-a/|"},
    {"GetTenantIdForCloudDomain", [](C& c) { return c.GetTenantIdForCloudDomain(500) + "|" + c.GetTenantIdForCloudDomain(502); }, "tenant-a/|"},
    {"IsTenantOwnerOfCloudDomain", [](C& c) {
       // Ownership looks at all tenants of the domain: "tenant-b/" is an owner of 500 although the
       // single-tenant query above answers "tenant-a/" for it. A tenant not on the list gets
       // false.
       return B(c.IsTenantOwnerOfCloudDomain(500, "tenant-b/")) + B(c.IsTenantOwnerOfCloudDomain(500, "tenant-z/")); }, "truefalse"},
    {"GetViewboxesForTenant", [](C& c) { return JoinNums(c.GetViewboxesForTenant("tenant-a/")); }, "[5,5,6]"},
    {"GetViewboxesForTenant own list of a cloud-domain box ignored", [](C& c) { return JoinNums(c.GetViewboxesForTenant("tenant-z/")); }, "[]"},
    {"GetTenantIdVecForViewBox cloud domain", [](C& c) { return Sorted(c.GetTenantIdVecForViewBox(6)); }, "[tenant-a/,tenant-b/]"},
    {"GetTenantIdVecForViewBox own", [](C& c) { return Join(c.GetTenantIdVecForViewBox(5)); }, "[tenant-a/,tenant-a/]"},
    {"GetTenantIdVecForViewBox unknown", [](C& c) { return Join(c.GetTenantIdVecForViewBox(99)); }, "[]"},
    {"HasMatchingLdapProvider", [](C& c) { return B(c.HasMatchingLdapProvider(81)) + B(c.HasMatchingLdapProvider(82)); }, "truefalse"},
    // Network.
    {"primary interface", [](C& c) { return c.primary_iface() + " " + c.primary_iface_base(); }, "bond0 bond0"},
    {"GetPrimaryInterfaceSubnet from node group", [](C& c) { return Subnet(c.GetPrimaryInterfaceSubnet()); }, "192.168.10.0/255.255.255.0"},
    {"GetSubnetIdxForComponent none", [](C& c) { return std::to_string(c.GetSubnetIdxForComponent(CCP::Subnet::unknown)); }, "-1"},
    {"GetActiveVlans", [](C& c) {
       // Prints the tags in the order of the answer, so the row expects VLAN 100 before VLAN 200.
       std::vector<std::string> tags;
       for (const auto& v : c.GetActiveVlans()) tags.push_back(std::to_string(v.vlan_tag()));
       return Join(tags); }, "[100,200]"},
    {"GetVlanEndpointInfo by name", [](C& c) { return Endpoint(c.GetVlanEndpointInfo("intf_group1.100")); },
     "100 vlan100.example.com [172.16.100.10,172.16.100.11]"},
    {"GetVlanEndpointInfo name without tag", [](C& c) { return Endpoint(c.GetVlanEndpointInfo("intf_group1")); }, "null"},
    {"GetVlanEndpointInfo interface name", [](C& c) { return Endpoint(c.GetVlanEndpointInfo(200, "eth9")); }, "200 ecmp.example.com [fd00:200::10]"},
    {"GetNonRoutableVlanEndpointInfoFromHostIp", [](C& c) { return Endpoint(c.GetNonRoutableVlanEndpointInfoFromHostIp("172.16.100.50")); },
     "100 vlan100.example.com [172.16.100.10,172.16.100.11]"},
    {"GetRoutableVlanEndpointInfoFromHostIp longest prefix", [](C& c) { return Endpoint(c.GetRoutableVlanEndpointInfoFromHostIp("10.20.30.5")); },
     "100 vlan100.example.com [172.16.100.10,172.16.100.11]"},
    {"GetRoutableVlanEndpointInfoFromHostIp default route", [](C& c) { return Endpoint(c.GetRoutableVlanEndpointInfoFromHostIp("8.8.8.8")); },
     "100 vlan100.example.com [172.16.100.10,172.16.100.11] default"},
    {"GetVlanEndpointInfoFromHostIp not an address", [](C& c) { return Endpoint(c.GetVlanEndpointInfoFromHostIp("not-an-ip")); }, "null"},
    {"GetMatchingRoutes", [](C& c) {
       std::vector<std::string> routes;
       for (const auto& r : c.GetMatchingRoutes("10.20.30.5"))
         routes.push_back(r.dest_network().ip() + "/" + std::to_string(r.dest_network().netmask_bits()));
       return Join(routes); }, "[10.20.30.0/24,10.20.0.0/16,0.0.0.0/0]"},
    {"GetDnsServers from node group", [](C& c) { return Join(c.GetDnsServers()); }, "[192.168.10.53]"},
    {"IsDnsDelegationConfigured", [](C& c) { return B(c.IsDnsDelegationConfigured()); }, "true"},
    {"GetZonePeerVipsByVip zone 0 of both VLANs", [](C& c) { return Addrs(c.GetZonePeerVipsByVip(net::Ip6Address("172.16.100.10"))); },
     "[172.16.100.10,fd00:200::10]"},
    {"GetZonePeerVipsByVip none", [](C& c) { return Addrs(c.GetZonePeerVipsByVip(net::Ip6Address("1.2.3.4"))); }, "[]"},
    {"GetMatchingProxyServers by type", [](C& c) {
       // The proxy made for the asked type is expected alone, without the one that serves all
       // types. The next row shows when that one is used instead: no proxy of type kData matches,
       // so the general one answers.
       std::vector<std::string> names;
       for (const auto& p : c.GetMatchingProxyServers(CCP::ProxyServerConfig::kManagement, 1)) names.push_back(p.name());
       return Join(names); }, "[mgmt-proxy]"},
    {"GetMatchingProxyServers falls back to kAll", [](C& c) {
       // The last argument selects the scheme. With 2 the general proxy is found, while the row
       // after this one asks for the same type with 1 and gets nothing, so the fallback still has
       // to match the scheme.
       std::vector<std::string> names;
       for (const auto& p : c.GetMatchingProxyServers(CCP::ProxyServerConfig::kData, 2)) names.push_back(p.name());
       return Join(names); }, "[all-proxy]"},
    {"GetMatchingProxyServers no scheme bit", [](C& c) { return std::to_string(c.GetMatchingProxyServers(CCP::ProxyServerConfig::kData, 1).size()); }, "0"},
    {"IsClusterIpAddress apps range", [](C& c) { return B(c.IsClusterIpAddress("10.100.0.1")) + B(c.IsClusterIpAddress("10.200.0.1")); }, "truefalse"},
    {"GetGatewayFromVlan", [&](C&) { return C::GetGatewayFromVlan(vlan100, false) + " " + C::GetGatewayFromVlan(vlan100, true); }, "172.16.100.1 fd00:100::1"},
    {"GetNetmaskBitsFromVlan", [&](C&) { return std::to_string(C::GetNetmaskBitsFromVlan(vlan100, false)) + " " +
                                               std::to_string(C::GetNetmaskBitsFromVlan(vlan200, true)); }, "24 64"},
    {"GetSubnetIpFromVlan", [&](C&) { return C::GetSubnetIpFromVlan(vlan200, true) + "|" + C::GetSubnetIpFromVlan(vlan200, false); }, "fd00:200::|"},
    // Interface groups.
    {"ConvertInterfaceGroupToGroupId", [](C& c) { return std::to_string(c.ConvertInterfaceGroupToGroupId("intf_group2")) + " " +
                                                         std::to_string(c.ConvertInterfaceGroupToGroupId("nope")); }, "2 -1"},
    {"GetInterfaceGroup by pair", [](C& c) { return c.GetInterfaceGroup(1, "bond1").name(); }, "intf_group2"},
    {"GetInterfaceGroup by interface ids", [](C& c) { return c.GetInterfaceGroup(4, "bond0").name(); }, "intf_group1"},
    {"GetInterfaceGroup none", [](C& c) { return B(c.GetInterfaceGroup(3, "eno1").has_name()); }, "false"},
    {"MaybeConvertInterfaceGroupToInterfaceName model wins", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("intf_group1", 3, false); }, "eno1"},
    {"MaybeConvertInterfaceGroupToInterfaceName last pair wins", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("intf_group1", 2, false); }, "bond0x"},
    {"MaybeConvertInterfaceGroupToInterfaceName loopback", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("lo_group", 1, false); }, "lo"},
    {"MaybeConvertInterfaceGroupToInterfaceName primary default", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("intf_group1", 4, true); }, "bond0"},
    {"MaybeConvertInterfaceGroupToInterfaceName secondary default", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("intf_group2", 4, true); }, "bond1"},
    {"MaybeConvertInterfaceGroupToInterfaceName unmapped", [](C& c) { return c.MaybeConvertInterfaceGroupToInterfaceName("other", 4, false); }, "other"},
    {"GetNodeIdsPerInterfaceGroup", [](C& c) { return Sorted([&] {
       // The inner lambda is called on the spot to turn the ids into strings, because Sorted takes
       // text. Of the two candidate nodes 1 and 3 only node 1 remains for "intf_group1.100".
       // Sorting keeps the row independent of the order in which ids come back.
       std::vector<std::string> ids;
       for (int64_t id : c.GetNodeIdsPerInterfaceGroup("intf_group1.100", {1, 3})) ids.push_back(std::to_string(id));
       return ids; }()); }, "[1]"},
    {"GetAllPrimaryInterfaceGroups", [](C& c) {
       // The answer holds two groups, and the second has no name. That is what the comma before
       // the closing bracket in "[intf_group1,]" means; it is not a typing slip in the expected
       // text.
       std::vector<std::string> names;
       for (const auto& g : c.GetAllPrimaryInterfaceGroups()) names.push_back(g.name());
       return Join(names); }, "[intf_group1,]"},
    {"GetClusterPrimaryIfaceVips partition VLAN IPs", [](C& c) { return Join(c.GetClusterPrimaryIfaceVips()); }, "[172.16.100.10]"},
    {"GetClusterPrimaryIfaceHostName none for VLAN 0", [](C& c) { return c.GetClusterPrimaryIfaceHostName(); }, ""},
    {"GetClusterInterfaceVirtualIps", [](C& c) { return Join(c.GetClusterInterfaceVirtualIps("intf_group1.100")); }, "[172.16.100.10,172.16.100.11]"},
    {"GetClusterInterfaceVirtualIps bond0 is bond0.0", [](C& c) { return Join(c.GetClusterInterfaceVirtualIps("bond0")); }, "[]"},
    {"GetHostNameForViewBox", [](C& c) { return c.GetHostNameForViewBox(5, false); }, "multi.example.com"},
  });
}

// Every tunable of the wrapper with its type and default, as registered.
TEST(ConfigFlags, TypesAndDefaults) {
  // Type and default are kept as text because gflags reports both as strings. A flag changed in
  // the configuration code has to be changed here too, and some query rows above depend on the
  // same defaults.
  const struct {
    const char* name;
    const char* type;
    const char* value;
  } flags[] = {
      {"config_min_blob_brick_size", "int64", "262144"},
      {"config_max_blob_brick_size", "int64", "2097152"},
      {"config_skip_primary_interface_check", "bool", "false"},
      {"config_hetero_cluster_node_capacity_max_ratio", "double", "0.75"},
      {"config_memory_bytes_threshold_for_app_node_designation", "int64", "17179869184"},
      {"config_cpu_millicores_threshold_for_app_node_designation", "int32", "4000"},
      {"config_min_apps_cpu_reservation_for_app_node_designation", "int32", "80"},
      {"config_min_apps_memory_reservation_for_app_node_designation", "int32", "80"},
      {"config_vlan_lookup_use_config_routing_table", "bool", "true"},
      {"config_enable_node_apps_resource_reservations", "bool", "true"},
      {"cloud_chunk_file_desired_size", "int32", "8388608"},
      {"cloud_chunk_file_maximum_size", "int32", "16777216"},
      {"max_chunks_per_cloud_chunk_file_of_desired_size", "int32", "20000"},
      {"cloud_chunk_file_compression_factor", "int32", "3"},
      {"config_enable_self_compression_disk_support", "bool", "true"},
      {"config_self_compression_disk_smoothing_factor", "double", "0.1"},
      {"pellix_primary_interface_group_name", "string", "intf_group1"},
      {"pellix_secondary_interface_group_name", "string", "intf_group2"},
      {"pellix_primary_interface_name", "string", "bond0"},
      {"pellix_secondary_interface_name", "string", "bond1"},
      {"pellix_loopback_interface_name", "string", "lo"},
      {"use_ecmp_hostname_for_view_box", "bool", "false"},
      {"use_ecmp_vips_as_primary_vips", "bool", "false"},
      {"is_cluster_config_on_trevan", "bool", "false"},
      {"cluster_config_use_actual_ip_in_unit_test_mode", "bool", "false"},
      {"config_simulate_veza_in_tests", "bool", "false"},
      {"config_remote_storage_checker_delay_secs", "int64", "300"},
  };
  for (const auto& f : flags) {
    gflags::CommandLineFlagInfo info;
    // ASSERT rather than EXPECT: if the flag is not registered, 'info' is not filled in and the
    // comparisons after it would mean nothing. The loop stops at the first such flag.
    ASSERT_TRUE(gflags::GetCommandLineFlagInfo(f.name, &info)) << f.name;
    EXPECT_EQ(info.type, f.type) << f.name;
    // The text gflags makes from a double need not be spelled like the one in the table, so both
    // sides are parsed and compared as numbers. For the other types the text itself has to match.
    // The default value is used rather than the current one, so assignments to FLAGS_ variables do
    // not disturb the check.
    if (info.type == "double") {
      EXPECT_DOUBLE_EQ(std::stod(info.default_value), std::stod(f.value)) << f.name;
    } else {
      EXPECT_EQ(info.default_value, f.value) << f.name;
    }
  }
}

// Flags are assigned after the first configuration has been built, and its answers have to follow.
// Code that copied a flag into a member at construction would fail here.
TEST_F(ClusterConfigTest, FlagsAreReadAtEachQuery) {
  auto config = Load("multi_rack_cluster.textproto");
  // A desired size of 0 is not passed through; the query is expected to answer 1, so callers never
  // receive zero for this setting.
  FLAGS_cloud_chunk_file_desired_size = 0;
  EXPECT_EQ(config->GetDesiredCloudChunkFileSize(500), 1);
  FLAGS_config_enable_node_apps_resource_reservations = false;
  // Makes the already loaded configuration report a next-generation cloud edition, although
  // nothing in its message has changed.
  FLAGS_config_simulate_veza_in_tests = true;
  EXPECT_TRUE(config->IsNextGenCE());
  auto small = Load("small_cluster.textproto");
  // With reservations switched off, both CPU queries give their no-value answer -1. With the flag
  // at its default of true, the same node of the same fixture answers 8000 and 24000.
  EXPECT_EQ(small->GetNodeCpuMillicoresForApps(1), -1);
  EXPECT_EQ(small->GetNodeCpuMillicoresForTarvexServices(1), -1);
}

// Names the two halves of the expected pair, capacity first and logical usage second. The helper
// is also needed for the macro: a braced pair such as {2578, 400} written directly inside
// EXPECT_EQ would be split at its comma into two macro arguments.
std::pair<int64_t, int64_t> Usage(int64_t capacity, int64_t logical) { return {capacity, logical}; }

// Checks two classifications that depend on flag thresholds: whether node capacities differ enough
// for the cluster to count as heterogeneous, and which nodes count as app nodes.
TEST_F(ClusterConfigTest, HeterogeneousCapacityAndAppNodes) {
  // Node capacities outside SSD tiers: 4000 and 10000.
  FLAGS_config_hetero_cluster_node_capacity_max_ratio = 0.5;
  // The smaller capacity over the larger is 4000 / 10000 = 0.4. A limit of 0.5 lies above that, so
  // the cluster is heterogeneous; a limit of 0.3 lies below it, so the second load is not. The
  // fixture is loaded anew for each limit, so this part does not depend on when the flag is read.
  EXPECT_TRUE(Load("small_cluster.textproto")->is_hetero_cluster());
  FLAGS_config_hetero_cluster_node_capacity_max_ratio = 0.3;
  EXPECT_FALSE(Load("small_cluster.textproto")->is_hetero_cluster());
  // Only SSD tiers: no capacity at all.
  EXPECT_FALSE(std::make_shared<ClusterConfig>(
                   "k", ParseConfig("storage_tier_vec { name: \"SSD\" } node_vec { id: 1 } "
                                    "disk_vec { id: 1 tier: \"SSD\" current_node_id: 1 max_capacity_bytes: 9 }"),
                   1)
                   ->is_hetero_cluster());

  // 10 percent of 64 GiB and of 4000 millicores for apps: 3600 millicores left is below 4000.
  auto config = Load("small_cluster.textproto",
                     "node_vec { id: 3 product_model: 63 apps_reserved_cpu_pct: 10 apps_reserved_memory_pct: 10 "
                     "total_memory_bytes: 68719476736 total_cpu_millicores: 4000 } "
                     "node_vec { id: 4 product_model: 63 apps_reserved_cpu_pct: 100 total_cpu_millicores: 32000 } "
                     "node_vec { id: 5 product_model: 120 } node_vec { id: 6 product_model: -3 }");
  // CPU alone decides for node 3: the memory left after 10 percent of 64 GiB is 57.6 GiB, well
  // above the default memory threshold of 17179869184 bytes, which is 16 GiB.
  EXPECT_EQ(config->GetNodeType(3), ClusterConfig::kAppNode);
  // Node 4 reserves all of its CPU for apps. The query for app millicores then gives -1 instead of
  // 32000, while the node type still comes out as app node, since 100 percent lies above the
  // default minimum reservation of 80.
  EXPECT_EQ(config->GetNodeCpuMillicoresForApps(4), -1);
  EXPECT_EQ(config->GetNodeType(4), ClusterConfig::kAppNode);
  // Model 120 counts as a virtual node but not as a virtual edition node, and its type is still
  // plain storage. Node 6 shows that a negative model number is tolerated and also ends up as
  // storage.
  EXPECT_TRUE(config->IsVirtualNode(5));
  EXPECT_FALSE(config->IsVirtualEditionNode(5));
  EXPECT_EQ(config->GetNodeType(5), ClusterConfig::kStorageNode);
  EXPECT_EQ(config->GetNodeType(6), ClusterConfig::kStorageNode);
  // The merged configuration has six nodes. Nodes 3 and 4 are app nodes and are left out, which
  // leaves 1 and 2 from the fixture plus 5 and 6.
  EXPECT_EQ(config->GetNodeCount(true), 4);
}

// Builds small clusters from lists of product models and compares six yes-or-no answers at once,
// which makes the differences between "all nodes are of this cloud" and "some node is in a cloud"
// visible.
TEST_F(ClusterConfigTest, CloudEditions) {
  // 'models' is a space-separated list with one node per number. 'want' is a string of six digits
  // in the order named beside it.
  struct Row {
    std::string models;
    std::string want;  // AWSOrAzure AWS Azure GCP Corvath HasCloud
  };
  // With no nodes, the five questions about the whole cluster answer yes and only HasCloudNode
  // answers no, hence "111110". Mixing 103 with 104 keeps the combined AWS-or-Azure answer but
  // loses both single ones. Adding 123 to 115 turns off the fifth digit, which 115, 117 and 118
  // together keep on.
  for (const auto& row : std::vector<Row>{{"", "111110"},
                                          {"103 124", "110001"},
                                          {"103 104", "100001"},
                                          {"122", "000001"},
                                          {"102", "000101"},
                                          {"115 117 118", "000010"},
                                          {"115 123", "000000"}}) {
    std::string text = "cluster_size: 3 ";
    std::istringstream models(row.models);
    int id = 1;
    // Reads numbers until the stream is exhausted. An empty list fails on the first read, so no
    // node is added and the first row really tests a cluster without nodes. The ids count up from
    // 1 because a repeated node id is refused.
    for (int model; models >> model;) {
      text += "node_vec { id: " + std::to_string(id++) + " product_model: " + std::to_string(model) + " } ";
    }
    ClusterConfig c("k", ParseConfig(text), 1);
    // The first operand is made a std::string on purpose: it turns the following additions into
    // concatenation, where two character pointers could not be added. The order has to match the
    // digits described in Row.
    const std::string got = std::string(c.IsAWSOrAzureCE() ? "1" : "0") + (c.IsAWSCE() ? "1" : "0") +
                            (c.IsAzureCE() ? "1" : "0") + (c.IsGCPCE() ? "1" : "0") +
                            (c.IsCorvathVariant() ? "1" : "0") + (c.HasCloudNode() ? "1" : "0");
    EXPECT_EQ(got, row.want) << row.models;
    // In each of these rows, with the cluster size fixed at 3, the answer is the same as the first
    // digit, so it is checked against that digit instead of getting a seventh one.
    EXPECT_EQ(c.IsXLargeCloudEditionCluster(), row.want[0] == '1') << row.models;
  }
}

// Shows how the order of VLANs and two flags decide which host name and addresses stand for the
// cluster. Both VLANs have tag 0, and only their groups and the ECMP setting tell them apart.
TEST_F(ClusterConfigTest, PrimaryHostNameAndVips) {
  // The common part: node 1 has bond0 as its primary interface, and bond0 belongs to intf_group1,
  // which makes that the primary group. The view box is on partition 3, which has no addresses of
  // its own here.
  const std::string base =
      "cluster_partition_vec { name: \"p\" id: 3 } "
      "node_vec { id: 1 cluster_partition_id: 3 node_interface_vec { id: 1 interface_name: \"bond0\" interface_role: 1 } } "
      "interface_group_vec { id: 1 name: \"intf_group1\" node_interface_pairs { node_id_vec: 1 interface_name: \"bond0\" } } "
      "interface_group_vec { id: 2 name: \"intf_group2\" } "
      "view_box_vec { name: \"vb\" id: 5 cluster_partition_id: 3 } ";
  // A VLAN outside the primary group, but with ECMP enabled. It matters only once the two ECMP
  // flags are set.
  const std::string other =
      "cluster_network_vec { vlan_tag: 0 interface_group: \"intf_group2\" hostname: \"other\" ip_vec: \"10.2.0.5\" "
      "ecmp_enabled: true subnet_vec { ip: \"10.2.0.0\" netmask_bits: 24 netmask_ip4: \"255.255.255.0\" } } ";
  // The group is written with its tag, "intf_group1.0", while the group itself is called
  // "intf_group1". The lookups are expected to match the two all the same.
  const std::string primary =
      "cluster_network_vec { vlan_tag: 0 interface_group: \"intf_group1.0\" hostname: \"primary\" ip_vec: \"10.1.0.5\" "
      "subnet_vec { ip: \"10.1.0.0\" netmask_ip4: \"255.255.255.0\" } } ";
  auto make = [](const std::string& text) {
    return std::make_shared<ClusterConfig>("cluster_config", ParseConfig(text), 4);
  };
  // Only the first VLAN with a group is looked at for the VIPs; the host
  // name is found on a later one.
  auto later = make(base + other + primary);
  // The first VLAN belongs to intf_group2, so the address query gives up with an empty list,
  // whereas the host name query goes on and finds "primary" in the second one. Swapping the two
  // VLANs below makes the addresses appear.
  EXPECT_EQ(Join(later->GetClusterPrimaryIfaceVips()), "[]");
  EXPECT_EQ(later->GetClusterPrimaryIfaceHostName(), "primary");
  auto first = make(base + primary + other);
  EXPECT_EQ(Join(first->GetClusterPrimaryIfaceVips()), "[10.1.0.5]");
  // With true as the second argument the view box is named by an address, here the one from the
  // primary VLAN. It works with this order of VLANs because the address list is not empty.
  EXPECT_EQ(first->GetHostNameForViewBox(5, true), "10.1.0.5");
  FLAGS_use_ecmp_vips_as_primary_vips = true;
  // The flag was set after 'later' had been built, and the answer changes from empty to the
  // address of the ECMP VLAN, so the flag takes effect at the query.
  EXPECT_EQ(Join(later->GetClusterPrimaryIfaceVips()), "[10.2.0.5]");
  FLAGS_use_ecmp_hostname_for_view_box = true;
  // The second flag does the same for host names: "other", the name on the ECMP VLAN, is now used
  // instead of the name found on the primary one.
  EXPECT_EQ(later->GetHostNameForViewBox(5, false), "other");
}

// Estimates the capacity of disks that compress data on their own, from figures kept by the remote
// storage checker. The figures are planted by hand here, so no disk is asked.
TEST_F(ClusterConfigTest, SelfCompressionDiskUsage) {
  auto config = Load("multi_rack_cluster.textproto");
  RemoteStorageObjectChecker::DiskMap disks;
  disks[1002] = {1002, 1000, 5000, 400, 100};
  // Differs from disk 1002 only in its id and in the -1 in the fourth place, where 1002 has 400,
  // its logical usage. With that figure unknown, the expected usage is (0, 0), the same as for the
  // id 9 that has no entry.
  disks[1003] = {1003, 1000, 5000, -1, 100};
  // Puts the figures into a process-wide object, which the fixture does not reset. The matching
  // call at the end of the test is therefore required.
  RemoteStorageObjectChecker::Singleton()->Replace({}, disks);
  // (400 + 0.1 * 900) / (100 + 0.1 * 900) of 1000.
  EXPECT_EQ(config->GetSelfCompressionDiskUsage(1002), Usage(2578, 400));
  EXPECT_EQ(config->GetSelfCompressionDiskUsage(1003), Usage(0, 0));
  EXPECT_EQ(config->GetSelfCompressionDiskUsage(9), Usage(0, 0));
  // Switched off, the disk's plain capacity of 1000 is reported without the compression estimate,
  // while the logical usage of 400 stays the same.
  FLAGS_config_enable_self_compression_disk_support = false;
  EXPECT_EQ(config->GetSelfCompressionDiskUsage(1002), Usage(1000, 400));
  // Empties both maps again, so that tests running later do not see disks 1002 and 1003.
  RemoteStorageObjectChecker::Singleton()->Replace({}, {});
}

// Helpers that judge a message or a name by itself, mostly without a configuration object.
TEST_F(ClusterConfigTest, StaticHelpers) {
  // The name has to end in "SSD", with case respected: "FastSSD" passes, while "SSD-tier" has it
  // at the front and "ssd" is in lower case. "SD" and the empty name are shorter than the suffix
  // and check that the comparison does not run off the start of the string.
  for (const auto& [name, ssd] : std::vector<std::pair<std::string, bool>>{
           {"SSD", true}, {"FastSSD", true}, {"SD", false}, {"", false}, {"SSD-tier", false}, {"ssd", false}}) {
    EXPECT_EQ(ClusterConfig::IsSSDTier(name), ssd) << name;
  }
  // Parses a removal state from text. The check inside is an EXPECT because the lambda returns a
  // value, and the ASSERT macros can be used only in functions that return nothing.
  auto state = [](const std::string& text) {
    CCP::RemovalState s;
    EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, &s));
    return s;
  };
  // Two conditions have to hold together. Status 0 gives false even with reason 3, and status 1
  // gives false with reason 2; only a started removal with a reason such as 6 tells callers to
  // stay away.
  EXPECT_FALSE(ClusterConfig::ShouldAvoidAccessEntity(state("status: 0 reasons_vec { type: 3 }")));
  EXPECT_FALSE(ClusterConfig::ShouldAvoidAccessEntity(state("status: 1 reasons_vec { type: 2 }")));
  EXPECT_TRUE(ClusterConfig::ShouldAvoidAccessEntity(state("status: 1 reasons_vec { type: 6 }")));
  CCP::Disk disk;
  // Only one acknowledgement is recorded. Asking for 3 is then not satisfied, while asking for 0,
  // which demands nothing, is.
  disk.mutable_removal_state()->set_ack(CCP::RemovalState::kWendle);
  EXPECT_FALSE(ClusterConfig::IsDiskRemovalAcked(disk, 3));
  EXPECT_TRUE(ClusterConfig::IsDiskRemovalAcked(disk, 0));
  // An acknowledgement alone does not mark a disk for removal; it is the status, set on the next
  // line, that does.
  EXPECT_FALSE(ClusterConfig::IsDiskMarkedForRemoval(disk));
  disk.mutable_removal_state()->set_status(CCP::RemovalState::kOkToRemove);
  EXPECT_TRUE(ClusterConfig::IsDiskMarkedForRemoval(disk));
  CCP::Disk nfs;
  nfs.mutable_access_method()->set_mount_protocol(CCP::Disk::AccessMethod::kNFS);
  auto config = Load("small_cluster.textproto");
  EXPECT_TRUE(config->IsRemoteNFSDisk(nfs));
  // An NFS mount counts as remote only until the disk is declared to tolerate faults by itself.
  // The same message is changed between the two checks, so this flag is the only difference.
  nfs.set_self_fault_tolerant(true);
  EXPECT_FALSE(config->IsRemoteNFSDisk(nfs));
}

// Covers both sources of routes: the routing table, which a flag can take out of the lookup, and
// the old route list, which displaces the newer one when it is present.
TEST_F(ClusterConfigTest, OldStaticRoutesWinAndTheRoutingTableCanBeOff) {
  // A host outside every VLAN subnet is found only through a route.
  auto config = Load("multi_rack_cluster.textproto");
  FLAGS_config_vlan_lookup_use_config_routing_table = false;
  EXPECT_EQ(Endpoint(config->GetRoutableVlanEndpointInfoFromHostIp("8.8.8.8")), "null");
  EXPECT_EQ(Endpoint(config->GetVlanEndpointInfoFromHostIp("8.8.8.8")), "null");
  // Found without a route: the address lies in the subnet of VLAN 100 itself, and that lookup does
  // not depend on the flag.
  EXPECT_EQ(Endpoint(config->GetVlanEndpointInfoFromHostIp("172.16.100.50")),
            "100 vlan100.example.com [172.16.100.10,172.16.100.11]");
  // Set back by hand, because the restore by the fixture comes only after the test and the second
  // half needs routes to be looked at again.
  FLAGS_config_vlan_lookup_use_config_routing_table = true;

  // The old route list replaces the zone's routes; only destination, next hop
  // and interface group are carried over.
  auto old = Load("multi_rack_cluster.textproto", R"(
      deprecated_static_route_vec {
        dest_subnet { ip: "10.20.0.0" netmask_ip4: "255.255.0.0" netmask_bits: 16 }
        next_hop: "10.9.9.9" interface_group: "intf_group1.100" description: "old" mtu: 9000 }
      deprecated_static_route_vec {
        dest_subnet { ip: "10.30.0.0" netmask_bits: 16 } next_hop: "10.9.9.8" interface_group: "intf_group1.100" })");
  // Compares complete messages as text, so a field that should have been dropped would show up.
  // Neither the description nor the MTU of the first route appears. Its prefix length of 16 is
  // gone too, because the dotted mask was set; the second route has no dotted mask and keeps its
  // prefix length.
  std::vector<std::string> routes;
  for (const auto& r : old->GetStaticRoutes()) routes.push_back(r.ShortDebugString());
  EXPECT_EQ(Join(routes),
            "[dest_network { ip: \"10.20.0.0\" netmask_ip4: \"255.255.0.0\" } next_hop: \"10.9.9.9\" "
            "interface_group: \"intf_group1.100\","
            "dest_network { ip: \"10.30.0.0\" netmask_bits: 16 } next_hop: \"10.9.9.8\" "
            "interface_group: \"intf_group1.100\"]");
  EXPECT_EQ(Endpoint(old->GetVlanEndpointInfoFromHostIp("8.8.8.8")), "null");  // no default route now
  EXPECT_EQ(Endpoint(old->GetVlanEndpointInfoFromHostIp("10.20.30.5")),
            "100 vlan100.example.com [172.16.100.10,172.16.100.11]");
}

// AddDnsServer works on the message it is handed, not on the one the configuration was built from.
// The test watches both.
TEST_F(ClusterConfigTest, DnsEditorsChangeOnlyTheGivenMessage) {
  auto config = Load("multi_rack_cluster.textproto");
  // A full copy. The edits below go into it, so the configuration's own message stays as loaded.
  auto edited = std::make_shared<CCP>(*config->cluster_config_proto());
#pragma GCC diagnostic push
// Deprecated field: the old field is what this test reads.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  edited->add_deprecated_dns_server_vec("10.0.0.1");
  // One call has to extend both places where servers are listed: the deprecated list, which is not
  // empty thanks to the line above, and the list of the node group.
  config->AddDnsServer(edited, "10.0.0.2");
  EXPECT_EQ(Join({edited->deprecated_dns_server_vec().begin(), edited->deprecated_dns_server_vec().end()}),
            "[10.0.0.1,10.0.0.2]");
#pragma GCC diagnostic pop
  // Group 1 is the one in the fixture that supplies the server 192.168.10.53. The new address is
  // appended behind it, so existing servers keep their precedence in the list.
  const auto& dns = edited->network_config().node_group_vec(1).dns().dns_server_vec();
  EXPECT_EQ(Join({dns.begin(), dns.end()}), "[192.168.10.53,10.0.0.2]");
  // The loaded configuration still answers with the single original server, which shows that the
  // edit did not leak into it.
  EXPECT_EQ(Join(config->GetDnsServers()), "[192.168.10.53]");
  // With neither an old list nor a node group to extend, nothing is created: a size of 0 bytes
  // means that no field was set at all.
  auto bare = std::make_shared<CCP>();
  config->AddDnsServer(bare, "10.0.0.3");
  EXPECT_EQ(bare->ByteSizeLong(), 0u);
}

// Converts security identifiers between text and message in both directions. It also pins what
// happens to numbers too large for their field, and what is left in the message after a failure.
TEST_F(ClusterConfigTest, SecurityIdentifiers) {
  // 'ok' is the return value of the parser. 'printed' differs from 'text' where a number was cut
  // to the width of its field.
  struct Row {
    std::string text;
    bool ok;
    std::string printed;  // the message printed back
  };
  // A sub-authority keeps 32 bits: 4294967297 is 2^32 + 1 and comes back as 1. The identifier
  // authority keeps 48 bits: 281474976710657 is 2^48 + 1 and also comes back as 1, while 2^32 fits
  // and survives unchanged. A lower-case "s" and a text without an authority are rejected.
  const std::vector<Row> rows = {
      {"S-1-5-21-7", true, "S-1-5-21-7"},
      {"S-1-5", true, "S-1-5"},
      {"S-1-5-4294967297", true, "S-1-5-1"},
      {"S-1-281474976710657", true, "S-1-1"},
      {"S-1-4294967296", true, "S-1-4294967296"},
      {"s-1-5", false, ""},
      {"S-1", false, ""},
  };
  for (const auto& row : rows) {
    CCP::SID sid;
    EXPECT_EQ(ClusterConfig::ConvertStringSidToProtoSid(row.text, &sid), row.ok) << row.text;
    if (row.ok) {
      EXPECT_EQ(ClusterConfig::ConvertProtoSidToStringSid(sid), row.printed) << row.text;
    } else {
      // A rejected text must leave the message untouched, which is checked by its size of 0 bytes.
      // This holds for rejection by return value; an exception can leave earlier fields set, as
      // shown further down.
      EXPECT_EQ(sid.ByteSizeLong(), 0u) << row.text;
    }
  }
  CCP::SID sid;
  EXPECT_TRUE(ClusterConfig::ConvertStringSidToProtoSid("S-1-5", &sid));
  // The authority is stored as six bytes with the most significant first, so 5 becomes five zero
  // bytes and a 5. The length has to be given, since a string built from the bare literal would
  // end at its first zero byte.
  EXPECT_EQ(sid.identifier_authority(), std::string("\0\0\0\0\0\5", 6));
  EXPECT_EQ(sid.sub_authority_size(), 0);
  // A field without digits raises after the earlier fields were set.
  CCP::SID partial;
  EXPECT_THROW(ClusterConfig::ConvertStringSidToProtoSid("S-2-5-", &partial), std::invalid_argument);
  EXPECT_EQ(partial.revision_level(), 2);
  EXPECT_TRUE(partial.has_identifier_authority());
  // Twenty digits are more than a 64-bit integer can hold, so this raises instead of being cut
  // like the values in the table. Callers that parse text from outside have to expect both kinds
  // of exception besides a false return.
  EXPECT_THROW(ClusterConfig::ConvertStringSidToProtoSid("S-1-99999999999999999999", &partial),
               std::out_of_range);

  CCP::SID built;
  // Put there beforehand to see what happens to existing content. The five-byte authority below is
  // refused and leaves the 99 in place, whereas the successful call replaces it: the printed
  // result has only 21 and 7.
  built.add_sub_authority(99);
  EXPECT_FALSE(ClusterConfig::ConstructProtoSid(1, "12345", {1}, &built));
  EXPECT_EQ(built.sub_authority_size(), 1);
  EXPECT_TRUE(ClusterConfig::ConstructProtoSid(1, std::string("\0\0\0\0\0\5", 6), {21, 7}, &built));
  EXPECT_EQ(ClusterConfig::ConvertProtoSidToStringSid(built), "S-1-5-21-7");
  // Comparison with text is exact: a shorter identifier with the same start does not match, and
  // neither does a lower-case prefix.
  EXPECT_TRUE(ClusterConfig::SidsAreEqual(built, "S-1-5-21-7"));
  EXPECT_FALSE(ClusterConfig::SidsAreEqual(built, "S-1-5-21"));
  EXPECT_FALSE(ClusterConfig::SidsAreEqual(built, "s-1-5-21-7"));
  CCP::SID no_revision = built;
  no_revision.clear_revision_level();
  // An identifier whose revision is not set is equal to the same one with revision 1, so a message
  // that leaves the field out still matches.
  EXPECT_TRUE(ClusterConfig::SidsAreEqual(no_revision, built));
}

// ---- The local address over a fake interface map.

std::shared_ptr<net::NetInterfaceInfo::Interface> Iface(const std::string& ip4,
                                                        const std::string& ip6 = "") {
  // Makes an interface that is up, since an address on one that is down would be no use to the
  // search. An empty string leaves that address family unset, so a test can offer IPv4 only, IPv6
  // only or both. IPv6 addresses get a prefix length of 64.
  auto iface = std::make_shared<net::NetInterfaceInfo::Interface>();
  iface->flags = IFF_UP;
  if (!ip4.empty()) iface->ip4_address = net::Ip4Address(ip4);
  if (!ip6.empty()) iface->ip6_addresses.emplace_back(net::Ip6Address(ip6), 64);
  return iface;
}

// Walks the address search through its cases by editing the fake interface map between calls. In
// ComputeLocalIp the first argument decides what a failed search does: true ends the process,
// false returns "::". The second restricts the search to the primary interface.
TEST_F(ClusterConfigTest, ComputeLocalIpOverFakeInterfaces) {
  (*identity_.map)["eth0"] = Iface("10.0.0.11");
  (*identity_.map)["vip0"] = Iface("10.0.0.100");  // the partition VIP
  (*identity_.map)["eth1"] = Iface("10.0.0.61");   // node 1's other interface
  (*identity_.map)["eth7"] = Iface("10.9.0.7");    // outside the subnet
  // Loaded after the map has been filled, so the interfaces are there both at construction and at
  // the later queries.
  auto config = Load("small_cluster.textproto");
  EXPECT_EQ(config->GetPrimaryInterfaceIp(true).IpAddrStr(false), "10.0.0.11");
  // Both calls give the address of eth0, although three other interfaces are up. The second call
  // may look at all of them and has to pass over the VIP, the static address of eth1 and the
  // address outside the subnet.
  EXPECT_EQ(config->ComputeLocalIp(true, true).IpAddrStr(false), "10.0.0.11");
  // VIPs and other interfaces' static IPs are never chosen.
  EXPECT_EQ(config->ComputeLocalIp(true, false).IpAddrStr(false), "10.0.0.11");

  // A live address that is not the primary interface's own.
  (*identity_.map)["eth0"] = Iface("10.0.0.99");
  (*identity_.map)["eth5"] = Iface("10.0.0.55");
  // A new object is loaded now that eth0 has another address, so nothing derived from the earlier
  // map can influence the results that follow.
  auto moved = Load("small_cluster.textproto");
  EXPECT_EQ(moved->GetPrimaryInterfaceIp(true).IpAddrStr(false), "10.0.0.99");
  // Takes the primary interface away. The restricted search then has nothing left to find and
  // returns the unset address. The open search finds eth5: it is in the subnet and is neither a
  // VIP nor listed for a node, which rules out the other three.
  identity_.map->erase("eth0");
  EXPECT_EQ(moved->ComputeLocalIp(false, true).IpAddrStr(false), "::");
  EXPECT_EQ(moved->ComputeLocalIp(false, false).IpAddrStr(false), "10.0.0.55");
  // With the check skipped, the restricted call behaves like the open one and finds the address of
  // eth5 too. The flag is set back right after, so the reset case below runs with the default.
  FLAGS_config_skip_primary_interface_check = true;
  EXPECT_EQ(moved->ComputeLocalIp(false, true).IpAddrStr(false), "10.0.0.55");
  FLAGS_config_skip_primary_interface_check = false;

  // In reset, the node's own non-virtual address.
  identity_.not_in_reset = false;
  // Belongs to no interface in the map, so the result can come only from the identity object and
  // not from a search.
  identity_.non_vip_ip = "10.0.0.42";
  EXPECT_EQ(moved->ComputeLocalIp(true, true).IpAddrStr(false), "10.0.0.42");
}

// The cases in which the search has no subnet to compare with, or has one of the other address
// family.
TEST_F(ClusterConfigTest, ComputeLocalIpWithoutSubnetOrFamily) {
  auto make = [](const std::string& text) {
    return std::make_shared<ClusterConfig>("cluster_config", ParseConfig(text), 4);
  };
  // Test mode, no primary interface and so no primary subnet.
  auto test_mode = make("test_mode: true node_vec { id: 1 }");
  // In test mode the answer is the loopback address, without a look at interfaces. The flag set
  // below turns this shortcut off, and the identity's non-virtual address is returned instead.
  EXPECT_EQ(test_mode->ComputeLocalIp(true, true).IpAddrStr(false), "127.0.0.1");
  identity_.non_vip_ip = "10.0.0.42";
  FLAGS_cluster_config_use_actual_ip_in_unit_test_mode = true;
  EXPECT_EQ(test_mode->ComputeLocalIp(true, true).IpAddrStr(false), "10.0.0.42");

  (*identity_.map)["eth0"] = Iface("10.0.0.11", "fd00::11");
  // Node 1 with eth0 as its primary interface, which in the map has an address of each family.
  const std::string node =
      "node_vec { id: 1 node_interface_vec { id: 1 interface_name: \"eth0\" interface_role: 1 } } ";
  auto v4_preference = make(node + "deprecated_subnet { ip: \"fd00::\" netmask_bits: 64 }");
  // The subnet is IPv6 and no preference is given, so neither address qualifies: the IPv4 one is
  // outside the subnet, and the IPv6 one is not of the wanted family. With ip_preference 2 and
  // everything else the same, the next configuration finds fd00::11.
  EXPECT_EQ(v4_preference->ComputeLocalIp(false, false).IpAddrStr(false), "::");
  auto v6 = make(node + "ip_preference: 2 deprecated_subnet { ip: \"fd00::\" netmask_bits: 64 }");
  EXPECT_EQ(v6->ComputeLocalIp(true, false).IpAddrStr(false), "fd00::11");
}

// Checks how the primary interface name is found and how it is split into a base name and a VLAN
// id. The name comes from the configuration first, then from the product helper, and in test mode
// falls back to "lo".
TEST_F(ClusterConfigTest, PrimaryInterfaceNames) {
  auto make = [](const std::string& text) {
    return std::make_shared<ClusterConfig>("cluster_config", ParseConfig(text), 4);
  };
  struct Row {
    std::string name;
    std::string base;
    int32_t vlan_id;
  };
  // Changed before any object is built, and matched by the node id in the configurations below, so
  // that the local node is found there.
  identity_.node_id = 3;
  // "bond0.100" splits at the dot into "bond0" and 100, and a name without a dot has VLAN id 0.
  // For ".5" there would be nothing before the dot, so the base stays the whole name, while the id
  // is still read as 5.
  for (const auto& row : std::vector<Row>{{"bond0.100", "bond0", 100}, {"bond0", "bond0", 0}, {".5", ".5", 5}}) {
    auto config = make("node_vec { id: 3 node_interface_vec { id: 1 interface_name: \"" + row.name +
                       "\" interface_role: 1 } }");
    EXPECT_EQ(config->primary_iface(), row.name);
    EXPECT_EQ(config->primary_iface_base(), row.base) << row.name;
    EXPECT_EQ(config->primary_iface_vlan_id(), row.vlan_id) << row.name;
  }
  // No primary interface in the configuration: the product helper's name.
  identity_.helper_name = "eno5.7";
  // Node 3 is present but has no interfaces, so the helper's "eno5.7" is used. It is split by the
  // same rule, into "eno5" and 7.
  auto helper = make("node_vec { id: 3 }");
  EXPECT_EQ(helper->primary_iface(), "eno5.7");
  EXPECT_EQ(helper->primary_iface_base(), "eno5");
  EXPECT_EQ(helper->primary_iface_vlan_id(), 7);
  // This node not in the configuration: nothing, or "lo" in test mode.
  identity_.node_id = 9;
  // The helper's name is still set at this point but is not used: it serves a node that is
  // configured without a primary interface, not one that is absent from the configuration.
  EXPECT_EQ(make("node_vec { id: 3 }")->primary_iface_base(), "");
  auto test_mode = make("test_mode: true node_vec { id: 1 }");
  EXPECT_EQ(test_mode->primary_iface(), "lo");
  // Outside the configuration's nodes, the identity says 9, yet test mode answers with node 1,
  // which is the node listed in the message.
  EXPECT_EQ(test_mode->GetCurrentNodeId(), 1);
}

// ---- Refusals of the validating entry.

struct RefusalRow {
  // Label of the case in a failure report.
  const char* what;
  std::string extra;  // merged into the small cluster
  // Either the start of the expected text or a piece of it, which lets a row leave out long or
  // unstable parts such as a printed message.
  std::string refusal;
};

// Goes through Validate, which returns the refusal as text, so a long table can run in one
// process. Each row adds one inconsistency to a fixture that is accepted by itself.
TEST_F(ClusterConfigTest, InconsistentConfigurationsAreRefused) {
  // Left open on purpose: the rows append further fields and then the closing brace. It fills in
  // the node and capacities so that a disk passes the other checks and fails on the one the row is
  // about.
  const std::string disk13 = "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 1 max_capacity_bytes: 1 usable_capacity_bytes: 1000 ";
  // Also without its closing brace, which each row supplies after its own fields.
  const std::string partition = "cluster_partition_vec { name: \"p2\" id: 4 ";
  // A Refusal writes its text only while the output is still empty, so the first failed check
  // wins. A row that broke two rules would report whichever is checked earlier, and reordering the
  // checks can change these results. Comparisons show both values: a disk of type 2 where type 1
  // is required ends in "(2 vs. 1) ", and 600 bytes reserved out of 500 in "(600 vs. 500) ". The
  // conditions are matched as text, so "xx" and odd spaces in them are part of it.
  const std::vector<RefusalRow> rows = {
      {"rack id twice", "rack_vec { name: \"r\" id: 1 }",
       "Check failed: rack_id_map_.emplace(cluster_config_proto_->rack_vec(xx).id(), "
       "&cluster_config_proto_->rack_vec(xx)).second "},
      {"chassis id twice", "chassis_vec { serial: \"X\" id: 7 }",
       "Check failed: chassis_id_map_.emplace( cluster_config_proto_->chassis_vec(xx).id(), "
       "&cluster_config_proto_->chassis_vec(xx)).second "},
      {"partition name twice", "cluster_partition_vec { name: \"DefaultPartition\" id: 4 }",
       "Check failed: cluster_partition_name_map_.emplace(partition->name(), partition).second "},
      {"sub-partition under two partitions",
       "cluster_partition_vec { name: \"a\" id: 4 cluster_sub_partition_vec { id: 41 } } "
       "cluster_partition_vec { name: \"b\" id: 5 cluster_sub_partition_vec { id: 41 } }",
       "Check failed: sub_partition_parent_map.emplace(sub_partition.id(), partition->id()).second "},
      {"node id twice", "node_vec { id: 2 }", "Check failed: node_id_map_.emplace(node->id(), node).second "},
      {"constituent id twice", "node_vec { id: 3 morvane_constituent_id: 5 } node_vec { id: 4 morvane_constituent_id: 5 }",
       "Check failed: morvane_constituent_id_map_.emplace(node->morvane_constituent_id(), node).second "},
      {"unknown partition", "node_vec { id: 3 cluster_partition_id: 9 }",
       "Check failed: cluster_partition_id_map_.count(node->cluster_partition_id()) "},
      {"unknown chassis", "node_vec { id: 3 chassis_id: 9 }",
       "Check failed: chassis_id_map_.count(chassis_id) Node with id 3 belongs to a chassis 9 that doesn't exist."},
      {"chassis without serial", "chassis_vec { id: 8 } node_vec { id: 3 chassis_id: 8 }",
       "Check failed: !chassis_serial.empty() Chassis serial is not found for 8"},
      {"sub-partition of another partition",
       partition + "cluster_sub_partition_vec { id: 41 } } node_vec { id: 3 cluster_partition_id: 3 cluster_sub_partition_id: 41 }",
       "Check failed: parent_of_sub_partition == node->cluster_partition_id() (4 vs. 3) "},
      {"sub-partition without partition",
       partition + "cluster_sub_partition_vec { id: 41 } } node_vec { id: 3 cluster_sub_partition_id: 41 }",
       "Check failed: node->has_cluster_partition_id() "},
      {"IPMI address of another node", "node_vec { id: 3 ipmi_ip: \"10.0.0.12\" }",
       "Check failed: global_ip_set.emplace(ip_str).second Node ipmi ip 10.0.0.12 duplicated in global ip set."},
      {"interface address of another node",
       "node_vec { id: 3 node_interface_vec { id: 1 ip_config_vec { ip: \"10.0.0.61\" } } }",
       "Check failed: global_ip_set.emplace(ip_str).second Node secondary interface ip 10.0.0.61 duplicated in global ip set."},
      {"VIP in two partitions", partition + "virtual_ip_vec: \"10.0.0.100\" }",
       "Vip 10.0.0.100 is listed multiple times."},
      {"VIP equal to a node address", partition + "virtual_ip_vec: \"10.0.0.12\" }",
       "Check failed: global_ip_set.emplace(vip).second Vip 10.0.0.12 duplicated in global ip set."},
      {"VIP outside the primary subnet", partition + "virtual_ip_vec: \"10.9.9.9\" }",
       "Check failed: net::IsIpBelongsToSubnet( entry.first, subnet.ip(), subnet.netmask_ip4(), "
       "subnet.netmask_bits()) Ip 10.9.9.9 doesn't belong to cluster subnet."},
      {"partition VLAN IP on no VLAN", partition + "vlan_ip_vec: \"10.0.0.200\" }",
       "Check failed: iter != vlan_ip_to_vlan_map_.end() Vlan ip: 10.0.0.200 is not associated to a vlan."},
      {"VLAN IP outside its subnets",
       "cluster_network_vec { vlan_tag: 5 interface_group: \"g.5\" ip_vec: \"172.16.5.5\" "
       "subnet_vec { ip: \"172.16.6.0\" netmask_ip4: \"255.255.255.0\" } }",
       "Check failed: ipBelongsToSubnet Ip 172.16.5.5 doesn't belong to any subnet in VLAN."},
      {"one IPv6 VLAN address in two forms",
       "cluster_network_vec { vlan_tag: 5 ip_vec: \"fd00::1\" ip_vec: \"fd00:0::1\" }",
       "Check failed: vlan_ip_to_vlan_map_.emplace(vlan_ip_str, vlan).second "},
      {"VLAN interface twice",
       "cluster_network_vec { vlan_tag: 5 } cluster_network_vec { vlan_tag: 5 interface_name: \"eth0\" }",
       "Check failed: vlan_name_map_.emplace(vlan_iface_name, vlan).second "},
      {"tier name twice", "storage_tier_vec { name: \"PCIeSSD\" }",
       "Check failed: storage_tier_map_.emplace(tier_ptr->name(), tier_ptr).second "},
      {"disk of an unknown tier", "disk_vec { id: 13 tier: \"NVME\" }",
       "Check failed: storage_index_iter != storage_tier_index_map_.end() disk:\nid:13 tier:\"NVME\" cluster_config\n"},
      {"disk of an unknown tier with its key", "disk_vec { id: 13 tier: \"NVME\" encrypted_disk_encryption_key: \"DEK-9\" }",
       "Check failed: storage_index_iter != storage_tier_index_map_.end() disk:\nid:13 tier:\"NVME\" "
       "encrypted_disk_encryption_key:\"****\" cluster_config\n"},
      {"disk id twice", "disk_vec { id: 12 tier: \"SATA-HDD\" }", "Check failed: disk_id_map_.emplace(disk_id, disk_ptr).second "},
      {"disk on an unknown node", "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 9 }",
       "Check failed: niter != node_id_map_.end() Disk with id 13 belongs to a node 9 that doesn't exist."},
      {"serial number twice", disk13 + "serial_number: \"S12\" }",
       "Check failed: disk_serial_number_map_ .emplace(disk_ptr->serial_number(), disk_ptr) .second "},
      {"reservation above usable capacity",
       "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 1 usable_capacity_bytes: 500 reservation_vec { component: 1 reserved_bytes: 600 } }",
       "Check failed: total_reserved_capacity_bytes <= disk_ptr->usable_capacity_bytes() (600 vs. 500) "},
      {"component reserved twice",
       disk13 + "reservation_vec { component: 1 reserved_bytes: 1 } reservation_vec { component: 1 reserved_bytes: 1 } }",
       "Check failed: reserving_components.emplace(reservation.component()).second "},
      {"key-value store disk on HDD", disk13 + "disk_exclusive_for_component: 2 }",
       "Check failed: GetDiskType(disk->id()) == DiskType::kSSD (2 vs. 1) "},
      {"chunk repository disk not on NFS", disk13 + "disk_exclusive_for_component: 9 }",
       "Check failed: disk->access_method().mount_protocol() == "
       "static_cast<int32>(ClusterConfigProto::Disk::AccessMethod::kNFS) (0 vs. 1) "},
      {"mounted disk with a vault",
       "vault_vec { id: 1 name: \"v\" } " + disk13 + "access_method { mount_path: \"/m\" vault_id: 1 } }",
       "Check failed: !disk_ptr->access_method().has_vault_id() "},
      {"mounted disk without node", "disk_vec { id: 13 tier: \"SATA-HDD\" access_method { mount_path: \"/m\" } }",
       "Check failed: disk_ptr->has_current_node_id() "},
      {"disk of an unknown vault", disk13 + "access_method { vault_id: 1 } }",
       "Check failed: vault_id_map_.find(vault_id) != vault_id_map_.end() Vault 1 not found for disk 13"},
      {"vault in two tiers",
       "vault_vec { id: 1 name: \"v\" } disk_vec { id: 13 tier: \"PCIeSSD\" access_method { vault_id: 1 } } "
       "disk_vec { id: 14 tier: \"SATA-HDD\" access_method { vault_id: 1 } }",
       "Vault 1 belongs to multiple tiers: SATA-HDD and PCIeSSD"},
      {"vault id twice", "vault_vec { id: 1 name: \"a\" } vault_vec { id: 1 name: \"b\" }",
       "Check failed: vault_id_map_.emplace(vault.id(), &vault).second "},
      {"vault uuid twice", "vault_vec { id: 1 name: \"a\" global_uuid: \"u\" } vault_vec { id: 2 name: \"b\" global_uuid: \"u\" }",
       "Check failed: vault_uuid_map_.emplace(vault.global_uuid(), &vault).second "},
      {"archival domain twice",
       "archival_domain_vec { domain_uid { cluster_id: 1 cluster_incarnation_id: 2 object_id: 3 } } "
       "archival_domain_vec { domain_uid { cluster_id: 1 cluster_incarnation_id: 2 object_id: 3 } }",
       "Check failed: archival_domain_uid_map_.emplace(move(domain_uid), &archival_domain) .second "},
      {"downtier target not a tier", "storage_tier_vec { name: \"X-HDD\" downtier_target_tier: \"NOPE\" }",
       "Downtier target NOPE not present in storage_tier_vec."},
      {"downtier target without disks",
       "storage_tier_vec { name: \"X-HDD\" downtier_target_tier: \"Y-HDD\" } storage_tier_vec { name: \"Y-HDD\" }",
       "Check failed: storage_tier_2_num_disks_map_[tier_ptr->downtier_target_tier()] > 0 (0 vs. 0) "
       "Downtier target Y-HDD has no disks in it."},
      {"view box name twice", "view_box_vec { name: \"DefaultStorageDomain\" id: 8 cluster_partition_id: 3 }",
       "Check failed: view_box_name_map_.emplace(view_box->name(), view_box).second "},
      {"view box id twice", "view_box_vec { name: \"x\" id: 5 cluster_partition_id: 3 }",
       "Check failed: view_box_id_map_.emplace(view_box->id(), view_box).second "},
      {"brick size not a power of two", "view_box_vec { name: \"vb\" id: 8 brick_size: 100000 }",
       "Check failed: IntMath::IsPowerOf2(brick_size) 100000"},
      {"brick size 0", "view_box_vec { name: \"vb\" id: 8 brick_size: 0 }", "Check failed: IntMath::IsPowerOf2(brick_size) 0"},
      {"brick size above the maximum", "view_box_vec { name: \"vb\" id: 8 updated_brick_size: 4194304 }",
       "Check failed: brick_size <= max_brick_size (4194304 vs. 2097152) "},
      {"waterfall threshold without hard limit", "view_box_vec { name: \"vb\" id: 8 down_waterfall_threshold_pct: 5 }",
       "Check failed: !view_box->has_down_waterfall_threshold_pct() || (view_box->has_physical_quota() && "
       "view_box->physical_quota().has_hard_limit_bytes()) "},
      {"no replicas", "view_box_vec { name: \"vb\" id: 8 storage_policy { replica_count: 0 } }",
       "Check failed: storage_policy.replica_count() > 0 (0 vs. 0) "},
      {"fault tolerance factor of LRC",
       "view_box_vec { name: \"vb\" id: 8 storage_policy { replica_count: 3 fault_tolerance_factor: 2 "
       "ec_info { ec_algo: 2 num_data_stripes: 4 num_coded_stripes: 2 } } }",
       "(2 vs. 1) "},
      {"one waterfall threshold per tier",
       "view_box_vec { name: \"vb\" id: 8 storage_policy { down_waterfall_threshold_secs: 5 } }",
       "Check failed: storage_policy.down_waterfall_threshold_secs_size() * 1ULL == storage_tier_map_.size() (1 vs. 2) "},
      {"data-center fault tolerance",
       "view_box_vec { name: \"vb\" id: 8 storage_policy { fault_tolerance { level: 3 } } }",
       "Fault tolerance level of kDataCenter is not supported. Requested by view box vb"},
      {"rack fault tolerance without rack ids",
       "chassis_vec { serial: \"X\" id: 8 } view_box_vec { name: \"vb\" id: 8 storage_policy { fault_tolerance { level: 2 } } }",
       "Check failed: iter.second->has_rack_id() Fault tolerance level kRack is required by view box but "
       "rack id is not available for chassis: serial: \"X\" id: 8"},
      {"chassis fault tolerance without chassis ids",
       "node_vec { id: 3 } view_box_vec { name: \"vb\" id: 8 storage_policy { fault_tolerance { level: 1 } } }",
       "Check failed: iter.second->has_chassis_id() Fault tolerance level kChassis/kRack is required by view box "
       "but chassis id is not available for node: id:3 "},
      {"metadata view box of two CAD boxes",
       "view_box_vec { name: \"a\" id: 8 aux_view_box_vec { view_box_id: 9 } } view_box_vec { name: \"b\" id: 10 aux_view_box_vec { view_box_id: 9 } }",
       "Check failed: cad_metadata_view_box_id_2_cad_view_box_map_ .emplace(aux_view_box_info.view_box_id(), view_box) .second "},
      {"cloud domain twice",
       "vault_vec { id: 1 name: \"a\" cloud_domain_vec { domain_id: 5 } } vault_vec { id: 2 name: \"b\" cloud_domain_vec { domain_id: 5 } }",
       "Check failed: domain_id_map_ .emplace(cloud_domain.domain_id(), CloudDomain{&cloud_domain, vault.id(), tenant_id_set}) .second "},
      {"QoS mapping without priority", "qos_mapping_vec { qos_context { type: 1 } principal_id: 1 }",
       "Check failed: mapping.qos_context().has_priority() "},
      {"remote cluster without endpoint", "remote_cluster_vec { name: \"r\" }",
       "No proxy endpoint configured for remote cluster r 0"},
      {"remote cluster name twice",
       "remote_cluster_vec { name: \"r\" use_trevan_broker_channel: true } remote_cluster_vec { name: \"r\" use_trevan_broker_channel: true }",
       "Duplicate remote cluster name r"},
      {"AD provider twice, case aside",
       "active_directory_config { provider_vec { dns_domain_name: \"corp.com\" } provider_vec { dns_domain_name: \"CORP.com\" } }",
       "Duplicate active directory provider CORP.com"},
      {"keystone id twice", "keystone_config_vec { id: 1 } keystone_config_vec { id: 1 }",
       "Check failed: keystone_config_id_map_.emplace(keystone_config_id, keystone_config) .second "},
      {"swift tenant twice", "swift_config_vec { tenant_id: \"t\" } swift_config_vec { tenant_id: \"t\" }",
       "Check failed: tenant_2_swift_config_map_.emplace(tenant_id, swift_config).second "},
      {"proxy name twice", "proxy_server_vec { name: \"p\" } proxy_server_vec { name: \"p\" type: 1 }",
       "Duplicate proxy server name p"},
      {"stopped service twice", "bulletin_board { service_state { stopped_services_vec: 3 stopped_services_vec: 3 } }",
       "Service 3duplicated in stopped service vec."},
      {"restarting service twice", "bulletin_board { service_state { restart_services_vec: 4 restart_services_vec: 4 } }",
       "Service 4duplicated in restarting service vec."},
      {"unknown random tier", "random_storage_tier_vec: 5", "Invalid entry in random_storage_tier_vec"},
      {"unknown sequential tier", "sequential_storage_tier_vec: -1", "Invalid entry in sequential_storage_tier_vec"},
      {"WAL incarnation twice",
       "next_chunk_repo_wal_incarnation: 10 " + disk13 + "current_chunk_repository_wal_location: 3 chunk_repo_wal_incarnation: 2 } "
       "disk_vec { id: 14 tier: \"SATA-HDD\" desired_chunk_repository_wal_location: 3 chunk_repo_wal_incarnation: 2 }",
       "Check failed: wal_incarnation_set.emplace( disk.chunk_repo_wal_incarnation()).second "},
      {"WAL incarnation not below the next one",
       "next_chunk_repo_wal_incarnation: 10 " + disk13 + "current_chunk_repository_wal_location: 3 chunk_repo_wal_incarnation: 10 }",
       "Check failed: disk.chunk_repo_wal_incarnation() < cluster_config_proto_->next_chunk_repo_wal_incarnation() (10 vs. 10) "},
      {"WAL table without incarnation", disk13 + "current_chunk_repository_wal_location: 3 }",
       "Check failed: disk.chunk_repo_wal_incarnation() >= 0 (-1 vs. 0) id:13 "},
      {"incarnation on a plain WAL disk", disk13 + "current_chunk_repository_wal_location: 1 chunk_repo_wal_incarnation: 1 }",
       "Check failed: !disk.has_chunk_repo_wal_incarnation() "},
      {"WAL migrations on two nodes",
       disk13 + "desired_chunk_repository_wal_location: 1 } disk_vec { id: 14 tier: \"SATA-HDD\" current_node_id: 2 "
       "usable_capacity_bytes: 1 desired_chunk_repository_wal_location: 1 }",
       "Check failed: node_with_wal_migrate == -1 || node_with_wal_migrate == disk.current_node_id() id:14 "},
  };
  // Each row parses the fixture again, so no message carries over an addition from an earlier row.
  // Version 4 keeps the version check out of the way.
  for (const auto& row : rows) {
    const std::string refusal =
        ClusterConfig::Validate(ParseConfig(ReadFixture("small_cluster.textproto") + row.extra), 4);
    // The comparison is reduced to a boolean, so gtest by itself would report only true or false.
    // The message streamed below it adds the case and both texts.
    EXPECT_EQ(refusal.substr(0, row.refusal.size()) == row.refusal ||
                  refusal.find(row.refusal) != std::string::npos,
              true)
        << row.what << "\n  got:  " << refusal << "\n  want: " << row.refusal;
  }
  // The fixture itself is fine; only the version is wrong. The space at the end of the expected
  // text belongs to it, because Refusal adds one after the condition, ahead of any explanation.
  EXPECT_EQ(ClusterConfig::Validate(ParseConfig(ReadFixture("small_cluster.textproto")), -1),
            "Check failed: zentor_version_ >= 0 (-1 vs. 0) ");
}

// The other side of the table above: things that look inconsistent but have to load. Tightening a
// check so that it catches one of these would reject configurations that are accepted today.
TEST_F(ClusterConfigTest, ToleratedIrregularitiesAreAccepted) {
  // Several rows mirror a refusal with one decisive difference. A serial number may occur twice if
  // one of the disks is being removed for a reason that makes it one to avoid. An IPMI address may
  // be shared with a removed node whose address is 0.0.0.0. Two WAL migrations are allowed as long
  // as both disks are on node 2.
  const std::vector<std::pair<const char*, std::string>> rows = {
      {"fixtures", ""},
      {"null message with version -1", "null"},
      {"KMS id twice", "kms_server_vec { id: 1 } kms_server_vec { id: 1 }"},
      {"view box names equal in lower case", "view_box_vec { name: \"defaultstoragedomain\" id: 8 cluster_partition_id: 3 }"},
      {"unknown tier name", "storage_tier_vec { name: \"cloud\" } disk_vec { id: 13 tier: \"cloud\" }"},
      {"removed node with 0.0.0.0 shares an IPMI address",
       "node_vec { id: 3 ip: \"0.0.0.0\" ipmi_ip: \"10.0.0.12\" removal_state { status: 1 reasons_vec { type: 5 } } }"},
      {"serial of a disk to avoid reused",
       "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 2 serial_number: \"S1\" usable_capacity_bytes: 1 "
       "removal_state { status: 1 reasons_vec { type: 3 } } } "
       "disk_vec { id: 14 tier: \"SATA-HDD\" current_node_id: 2 serial_number: \"S1\" usable_capacity_bytes: 1 }"},
      {"WAL migrations on one node",
       "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 2 desired_chunk_repository_wal_location: 1 } "
       "disk_vec { id: 14 tier: \"SATA-HDD\" current_node_id: 2 desired_chunk_repository_wal_location: 2 }"},
      {"brick size 262144 with the default policy", "view_box_vec { name: \"vb\" id: 8 brick_size: 262144 }"},
  };
  for (const auto& [what, extra] : rows) {
    // "null" is a marker for this loop and not configuration text, so the row has to leave before
    // the parser sees it.
    if (extra == "null") {
      // Without a message there is nothing to validate, and -1 is accepted as its version. With a
      // message the same version is refused, as the end of the previous test shows.
      EXPECT_EQ(ClusterConfig::Validate(nullptr, -1), "") << what;
      continue;
    }
    EXPECT_EQ(ClusterConfig::Validate(ParseConfig(ReadFixture("small_cluster.textproto") + extra), 4), "")
        << what;
  }
  // Also covers the lower bound of the version check: 0 is accepted.
  EXPECT_EQ(ClusterConfig::Validate(ParseConfig(ReadFixture("multi_rack_cluster.textproto")), 0), "");
  // Goes on from validation to a real object. The two disks share a serial number, and both still
  // have to be found by id, so the conflict must not push either one out of the id lookup.
  auto reused = Load("small_cluster.textproto",
                     "disk_vec { id: 13 tier: \"SATA-HDD\" current_node_id: 2 serial_number: \"S1\" "
                     "removal_state { status: 1 reasons_vec { type: 3 } } } "
                     "disk_vec { id: 14 tier: \"SATA-HDD\" current_node_id: 2 serial_number: \"S1\" }");
  EXPECT_EQ(reused->GetDiskType(14), ClusterConfig::kHDD);
  EXPECT_EQ(reused->GetDiskType(13), ClusterConfig::kHDD);
}

// ---- The constructor ends the process.

using ClusterConfigDeathTest = ClusterConfigTest;

// The alias gives these tests a suite name ending in DeathTest, which gtest runs ahead of the
// other suites, while they keep the same fixture. In the "threadsafe" style the child process runs
// the test again from its start, so the setup before each EXPECT_DEATH is repeated there.
TEST_F(ClusterConfigDeathTest, ConstructorEndsTheProcess) {
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  // The expected text is a regular expression, hence the escaped parentheses. It is searched for
  // in what the child writes to stderr, so the start of the refusal is enough.
  EXPECT_DEATH(Load("small_cluster.textproto", "node_vec { id: 2 }"),
               "Check failed: node_id_map_.emplace\\(node->id\\(\\), node\\).second");
  // The same refusal that Validate returns as a string, but here the constructor has no caller to
  // hand it to and stops the process.
  EXPECT_DEATH(std::make_shared<ClusterConfig>("k", ParseConfig(ReadFixture("small_cluster.textproto")), -1),
               "Check failed: zentor_version_ >= 0 \\(-1 vs. 0\\)");
  // The local node is now not in the configuration, so no primary interface is known. That is
  // tolerated by itself, as the interface name test shows; it becomes fatal here because the added
  // VLAN names neither an interface nor a group and so depends on the primary one.
  identity_.node_id = 9;
  EXPECT_DEATH(Load("small_cluster.textproto", "cluster_network_vec { vlan_tag: 5 }"),
               "No Primary Interface defined");
  // Has to be set back before the next load, which runs in the parent process and must succeed.
  identity_.node_id = 1;
  auto config = Load("small_cluster.textproto");
  // Unlike GetChassisSerial, which answers an unknown chassis with an empty string, building a
  // default host name insists on a serial.
  EXPECT_DEATH(config->GetDefaultNodeHostname(9, 1), "Chassis serial is not found for 9");
  // The fake interface map is empty in this test, so the search fails, and true as the first
  // argument makes that fatal. With false the caller would get "::" instead.
  EXPECT_DEATH(config->ComputeLocalIp(true, true), "Unable to find a suitable local IP address");
  // An unknown domain ends the process here, while GetVaultIdForCloudDomain and
  // GetCloudDomainPrefix answer with -1 and an empty string. Callers of this query have to make
  // sure that the domain exists.
  EXPECT_DEATH(config->IsMigratedCloudDomain(9), "No domain found for domain id:9");
}

// Guards the rule that building the indexes starts from a clean state. A map that was not cleared
// would refuse its own keys as duplicates, and a list that was only appended to would show each
// entry twice.
TEST_F(ClusterConfigTest, IndexesBuiltTwiceAreTheSame) {
  auto config = Load("multi_rack_cluster.textproto");
  // Picks queries that rest on different indexes: vault to domains, host names, VLAN names, zone
  // addresses, node count, address ranges and tenants. A new index is covered by this test only if
  // a query that uses it is added here.
  auto answers = [](ClusterConfig& c) {
    return JoinNums(c.GetCloudDomainIdsForVault(50, false)) + c.GetNodeHostname(4) +
           std::to_string(c.GetCloudDomainId(50, 6)) + Endpoint(c.GetVlanEndpointInfo("intf_group1.100")) +
           Addrs(c.GetZonePeerVipsByVip(net::Ip6Address("172.16.100.10"))) + std::to_string(c.GetNodeCount(false)) +
           B(c.IsClusterIpAddress("10.100.0.1")) + Join(c.GetTenantIdVecForViewBox(5)) +
           JoinNums(c.GetViewboxesForTenant("tenant-a/"));
  };
  const std::string before = answers(*config);
  // An empty refusal shows that no uniqueness check tripped over entries of the first pass. The
  // comparison after it catches the lists, which have no such check and would grow silently.
  EXPECT_EQ(ClusterConfigTestPeer::RebuildIndexes(config.get()), "");
  EXPECT_EQ(answers(*config), before);
}

// A configuration object without a message has to be usable: the constructor accepts it with
// version -1, and simple queries give neutral answers instead of reading through a null pointer.
TEST_F(ClusterConfigTest, NullMessage) {
  ClusterConfig config("cluster_config", nullptr, -1);
  // Comes from the node identity, not from a message, so it is known even here. The count and the
  // lookups after it behave as for an empty cluster.
  EXPECT_EQ(config.GetCurrentNodeId(), 1);
  EXPECT_FALSE(config.IsClusterConfigInTestMode());
  EXPECT_EQ(config.GetNodeCount(false), 0);
  EXPECT_FALSE(config.IsViewBoxPresent(5));
}

}  // namespace
}  // namespace tarvex::configs
