/*
 * Pins down the JSON, plain text and query forms of the cluster, node and network records. The
 * JSON tests read a text into a record, write it again and compare the result exactly, so they
 * cover key order and the choice between leaving a member out and writing null, 0 or false. The
 * remaining tests fill records in code and compare the text made from them, or check that masked
 * output holds no secret.
 */
#include <gtest/gtest.h>

#include "quelby/server/data/public/cluster.rec.h"
#include "quelby/server/data/public/network.rec.h"
#include "quelby/server/data/public/record_golden.h"
#include "quelby/server/data/public/stats.rec.h"
#include "util/record/json.h"
#include "util/record/query.h"
#include "util/record/text.h"

namespace quelby::server::data::public_ {
namespace {

using testing::GoldenCase;

// Each golden must survive a read and a write byte for byte, so its keys stand in the order in
// which the record writes them. A new or moved member in a record shows up here.
TEST(ClusterRecordsTest, GoldenJsonRoundTrips) {
  // A case holds a label, the read-write function for its record type and the golden text. The
  // partition case adds a list of names kept verbatim: ipPoolMap holds a map whose keys, like "p",
  // are data rather than member names.
  const GoldenCase goldens[] = {
    {"cluster with its settings at the top level and false flags written", testing::ReadWrite<Cluster>,
     R"({"id":42,"incarnationId":7,"nodeCount":4,"clusterSoftwareVersion":"7.1","currentOperation":"kUpgrade",)"
     R"("hardwareInfo":{"hardwareModels":["C6000","C4000"],"hardwareVendors":["Tarvex"]},)"
     R"("stats":{"id":null,"usagePerfStats":{"physicalCapacityBytes":1000,"readLatencyMsecs":0.25}},)"
     R"("encryptionEnabled":false,"fipsModeEnabled":false,"authType":"kPasswordOnly","clusterType":"kPhysical",)"
     R"("usedMetadataSpacePct":12.5,"name":"c1","dnsServerIps":["10.0.0.2"],"reverseTunnelEnabled":false,)"
     R"("syslogServers":[{"address":"10.0.0.9","port":514,"protocol":"kTCP","isDodaRororurionEnabled":true}],)"
     R"("faultToleranceLevel":"kNode","appsSubnet":{"ip":"192.168.0.0","netmaskBits":16,"tenantId":"t1/"},)"
     R"("schemaInfoList":[{"key":"k","schemaName":"s"}],"isClusterMfaEnabled":false,"clusterSize":"kSmall",)"
     R"("diskCountByTier":[{"storageTier":"SATA-HDD","diskCount":12}]})"},
    {"cluster with both rarely-sent flags on", testing::ReadWrite<Cluster>,
     R"({"hardwareEncryptionEnabled":true,"splitKeyHostAccess":true})"},
    {"node with the removal pre-checks and progress embedded", testing::ReadWrite<Node>,
     R"({"id":3,"ip":"10.0.0.3","slotNumber":2,"removalState":"kMarkedForRemoval",)"
     R"("removalReason":["kUserGracefulRemoval"],"offlineDiskCount":1,)"
     R"("capacityByTier":[{"storageTier":"PCIeSSD","tierMaxPhysicalCapacityBytes":9}],"stats":null,)"
     R"("systemDisks":[{"id":1,"devicePath":"/dev/sda","offline":false}],)"
     R"("precheckTimestampSecs":1700000000,"validationChecks":[{"validation":"quorum","isPassed":true},{"isPassed":false}],)"
     R"("servicesAckedList":["ostrel"],"removalProgressList":[{"serviceName":"ostrel","removalProgress":"kDone",)"
     R"("progressPercentage":100,"timeRemaining":0,"isRemovalStuck":false}],"progressPercentage":50})"},
    {"empty node still carries stats", testing::ReadWrite<Node>, R"({"stats":null})"},
    {"node delete result always says whether the node was marked", testing::ReadWrite<NodeDeleteResult>,
     R"({"markNodeForRemoval":false,"timestampSecs":5,"validationChecks":[{"validation":"space","isPassed":false,"message":"low"}]})"},
    {"mark request leaves out its plain members", testing::ReadWrite<MarkNodeDeleteRequest>, R"({"id":3,"validateOnly":true})"},
    {"partition", testing::ReadWrite<ClusterPartition>,
     R"({"id":0,"name":"","nodeIds":null,"vlans":[{"id":10,"ipRanges":[{"startIp":"a"}],"ipPoolMap":{"p":["x"]}}]})",
     {"ipPoolMap"}},
    {"free nodes under body", testing::ReadWrite<ListFreeNodesResponse>,
     R"({"body":[{"id":1,"ips":["a","b"],"slotNumber":"1","connectedTo":true,"numSlotsInChassis":4}]})"},
    {"import configuration names its file always", testing::ReadWrite<ImportConfigurations>,
     R"({"roles":["r"],"sql":[1,2],"file":null})"},
    {"apps settings", testing::ReadWrite<AppsConfig>,
     R"({"appsMode":"kBareMetal","marketplaceAppsMode":"kDisabled","allowUnrestictedViewAccess":true,"reservedMemoryPct":0})"},
    {"support user access", testing::ReadWrite<LinuxSupportUserBashShellAccessReqParams>, R"({"regenerateToken":null})"},
    {"interface group network params are always an object", testing::ReadWrite<InterfaceGroup>,
     R"({"id":1,"networkParams":{"mtu":null,"bondingOpts":{"mode":null,"xmitHashPolicy":null,"lacpRate":null}}})"},
    {"interface change", testing::ReadWrite<Interface>,
     R"({"name":"bond0","networkParams":{"mtu":9000,"bondingOpts":{"mode":"802.3ad","xmitHashPolicy":null,"lacpRate":"fast"}}})"},
    {"node interfaces with counters written at 0", testing::ReadWrite<NodeNetworkInterfaces>,
     R"({"nodeId":1,"interfaces":[{"name":"eth0","type":1,"isUp":false,"bondSlavesDetails":[{"name":"eth1",)"
     R"("uplinkSwitchInfo":{"portId":"Eth1/1"},"stats":{"rxPkts":0,"rxBytes":0,"rxErrors":0,"rxDropped":0,)"
     R"("txPkts":0,"txBytes":0,"txErrors":0,"txDropped":0}}]}]})"},
    {"vlan with MTU 0 carries no mtu", testing::ReadWrite<Vlan>,
     R"({"id":20,"subnet":{"ip":"10.1.0.0","netmaskBits":24,"nfsAccess":"kReadWrite","smbAccess":"kDisabled"},)"
     R"("allTenantAccess":false,"ipRange":{"endIp":"10.1.0.9"},"dnsDelegationZones":[{"dnsZoneName":"z"}]})"},
    {"delete interface group names the group always", testing::ReadWrite<DeleteInterfaceGroupRequest>, R"({"name":null})"},
    {"tenant gateway vlan with its capitalised image key", testing::ReadWrite<TrevanConfig>,
     R"({"ifaceGroupName":"g","subnet":{"ipCidr":"10.2.0.0/24","ips":["10.2.0.1"]},"ImageVersion":"1.2","cpu":2})"},
    {"route", testing::ReadWrite<Route>, R"({"destNetwork":"10.3.0.0/16","nextHop":"10.0.0.1","mtu":0,"advmss":1460})"},
    {"data usage with timestamps", testing::ReadWrite<ViewBoxStats>,
     R"({"id":8,"dataUsageStats":{"totalLogicalUsageBytes":1,"totalLogicalUsageBytesTimestampUsec":2,"numDirectoriesPrev":0}})"},
  };
  for (const GoldenCase& c : goldens) {
    // Names the case in the failure output of both checks below.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.read_write(c.golden), c.golden);
    // The second pass starts from an altered copy of the golden and still expects the golden
    // itself, so none of the alterations may survive in the output. The altered input is printed
    // on failure, since it appears nowhere in the source.
    std::string shouted = testing::ShoutedWithUnknownKeys(c.golden, c.verbatim);
    EXPECT_EQ(c.read_write(shouted), c.golden) << shouted;
  }
}

// Shows which members vanish at their zero value and which stay. In the first case two false flags
// are dropped while encryptionEnabled and turboMode, equally false, are kept, because an explicit
// false carries meaning there.
TEST(ClusterRecordsTest, PlainValuesAreLeftOutAtZero) {
  // Some results gain a member that the input lacks: the delete result, the node and the SNMP trap
  // write markNodeForRemoval, stats and message as null when they are unset.
  const testing::RewriteCase cases[] = {
      {"cluster flags", testing::ReadWrite<Cluster>,
       R"({"hardwareEncryptionEnabled":false,"splitKeyHostAccess":false,"encryptionEnabled":false,"turboMode":false})",
       R"({"encryptionEnabled":false,"turboMode":false})"},
      {"vlan mtu", testing::ReadWrite<Vlan>, R"({"mtu":0,"ipFamily":0})", R"({"ipFamily":0})"},
      {"ip range", testing::ReadWrite<IpRange>, R"({"startIp":"","endIp":""})", "{}"},
      {"delete result", testing::ReadWrite<NodeDeleteResult>, R"({"id":0})", R"({"markNodeForRemoval":null})"},
      {"mark request", testing::ReadWrite<MarkNodeDeleteRequest>,
       R"({"id":0,"cancel":false,"offline":false,"validateOnly":false})", "{}"},
      {"node", testing::ReadWrite<Node>, R"({"offlineDiskCount":0,"diskCount":0})", R"({"diskCount":0,"stats":null})"},
      {"identifier", testing::ReadWrite<ClusterIdentifier>, R"({"clusterId":0,"clusterIncarnationId":0})", "{}"},
      {"led info", testing::ReadWrite<ShowSystemLedInfoResult>, R"({"ledInfo":""})", "{}"},
      {"linux password", testing::ReadWrite<UpdateLinuxPasswordReqParams>,
       R"({"linuxUsername":"","linuxPassword":"","linuxCurrentPassword":"","verifyPassword":false})", "{}"},
      {"snmp trap", testing::ReadWrite<SendSnmpTestTrapResult>, "{}", R"({"message":null})"},
  };
  // The label is attached to the check, so a failing row can be found without counting.
  for (const testing::RewriteCase& c : cases) EXPECT_EQ(c.read_write(c.input), c.want) << c.what;
}

// The JSON is flat, but the record is nested: name and gateway must land in UpdateClusterParams,
// and writing must put them back at the top level beside id.
TEST(ClusterRecordsTest, ReadClusterKeepsSettingsInTheEmbeddedPart) {
  Cluster c;
  std::string err;
  ASSERT_TRUE(record::FromJson(R"({"id":1,"name":"c1","gateway":"10.0.0.1","splitKeyHostAccess":false})", &c, &err))
      << err;
  EXPECT_EQ(c.UpdateClusterParams.Name, "c1");
  EXPECT_EQ(c.UpdateClusterParams.Gateway, "10.0.0.1");
  // Sets the flag in code, while splitKeyHostAccess came in as false from the JSON; neither may
  // appear in the output below.
  c.HardwareEncryptionEnabled = false;
  EXPECT_EQ(record::ToJsonString(c), R"({"id":1,"name":"c1","gateway":"10.0.0.1"})");
}

TEST(ClusterRecordsTest, TextForms) {
  ClusterHardwareInfo hw;
  // Checked before any model is set, to cover the empty list.
  EXPECT_EQ(ClusterHardwareInfoText(hw), "");
  hw.HardwareModels = {"A", "B"};
  // Vendors are filled only to show that they stay out of the text.
  hw.HardwareVendors = {"V1", "V2"};
  EXPECT_EQ(ClusterHardwareInfoText(hw), "A, B");

  Cluster c;
  // Thirteen values, all unset. The eleventh is the DNS server list, which prints as "[]" because
  // an empty list has a text of its own and is not "<nil>".
  EXPECT_EQ(ClusterText(c), "<nil> <nil> <nil> <nil> <nil> <nil> <nil> <nil> <nil> <nil> [] <nil> <nil>\n");
  c.UpdateClusterParams.Name = "c1";
  c.Id = 42;
  c.IncarnationId = 7;
  c.CreatedTimeMsecs = 1000;
  c.NodeCount = 3;
  c.ClusterSoftwareVersion = "7.1";
  // A number without a name, chosen to show that the text falls back to "kInvalid" instead of
  // failing.
  c.CurrentOperation = static_cast<OperationType>(9);
  c.CurrentOpScheduledTimeSecs = 5;
  c.HardwareInfo = record::MakePtr(hw);
  // Only the id is set. The expected text shows the pointed-to record in Go's style, with "&{",
  // the id 42 and "<nil>" for each of the other members.
  ClusterStats stats;
  stats.Id = 42;
  c.Stats = record::MakePtr(stats);
  c.UpdateClusterParams.DnsServerIps = {"10.0.0.2", "10.0.0.3"};
  // An explicit false must print as "false", not as the "<nil>" of an unset flag.
  c.UpdateClusterParams.EnableUpgradePkgPolling = false;
  c.UpdateClusterParams.EnableActiveMonitoring = true;
  // The comparison below is exact, so it fails if this key ever gets into the text.
  c.UpdateClusterParams.UpgradePkgPollingAuthKey = "not-in-text";
  EXPECT_EQ(ClusterText(c),
            "c1 42 7 1000 3 7.1 kInvalid 5 A, B &{42 <nil> <nil> <nil> <nil> <nil> <nil>} [10.0.0.2 10.0.0.3] false true\n");
}

// Compares whole query strings, which fixes the order of the keys as well as their values.
TEST(ClusterRecordsTest, QueryRecords) {
  struct Case {
    const char* what;
    std::string query;
    const char* want;
  };
  // Ids is set first but comes out after clusterPartitionIds and fetchStats, since the expected
  // keys are in alphabetical order. Its two values become a repeated key, ids=1&ids=2, not a
  // joined list.
  NodeParams nodes;
  nodes.Ids = {1, 2};
  nodes.FetchStats = false;
  nodes.ClusterPartitionIds = {3};
  ClusterParams cluster;
  cluster.FetchStats = true;
  InterfaceQueryParameters ifaces;
  ifaces.NodeId = 7;
  ifaces.IncludeStats = true;
  ShowSystemLedInfoParameters led;
  led.NodeIp = "10.0.0.1";
  // The query strings are built while this array is initialised, so the records above must be
  // filled before it.
  const Case cases[] = {
      // Plain truth values go out even when false.
      {"no filter", record::BuildQueryParams(NodeParams{}),
       "fetchStats=false&includeMarkedForRemoval=false&includeOnlyUnassignedNodes=false&showSystemDisks=false"},
      {"nodes", record::BuildQueryParams(nodes), "clusterPartitionIds=3&fetchStats=false&ids=1&ids=2&includeMarkedForRemoval=false&"
                                                    "includeOnlyUnassignedNodes=false&showSystemDisks=false"},
      {"cluster", record::BuildQueryParams(cluster), "fetchStats=true"},
      {"interfaces", record::BuildQueryParams(ifaces), "includeStats=true&nodeId=7"},
      {"led", record::BuildQueryParams(led), "nodeIp=10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.query, c.want) << c.what;
}

// The secrets sit at two depths: two keys among the cluster's settings and a password inside
// amqpTargetConfig. Masking has to reach both.
TEST(ClusterRecordsTest, AmqpAndSettingsSecretsAreMasked) {
  Cluster c;
  std::string err;
  // The read must succeed first, as an empty record would pass the search below without proving
  // anything. All three values share the prefix "SeKrit", so one search finds any of them.
  ASSERT_TRUE(record::FromJson(R"({"upgradePkgPollingAuthKey":"SeKrit-1","activeMonitoringAuthKey":"SeKrit-2",)"
                               R"("amqpTargetConfig":{"username":"u","password":"SeKrit-3"}})",
                               &c, &err))
      << err;
  // Checks both ways out, JSON and the plain text form. A new secret member is covered only if it
  // is added to the input above with the same prefix.
  for (const std::string& shown : std::vector<std::string>{record::ToJsonString(c, {.mask_secrets = true}),
                                                          record::FormatV(c, true)})
    EXPECT_EQ(shown.find("SeKrit"), std::string::npos) << shown;
}

}  // namespace
}  // namespace quelby::server::data::public_
