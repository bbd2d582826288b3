// The node entity of quelby_cli against the stand-in: the node list and its
// edits, removal, the node agent's reports, packages (by URL and streamed
// from a local file with its progress and the wait for validation), upgrade,
// network bring-up, the identification light, and the factory reset through
// a recording clean-up script.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "quelby/cli/main/exchange_table.h"
#include "testing/fake_mgmt/platform_stores.h"

namespace {

using cli_runner::CliRun;
using cli_runner::JsonOf;
using cli_runner::SameText;
using cluster_test::Agent;
using cluster_test::Exchange;
using cluster_test::V1;
using cluster_test::V1Public;
using fake_mgmt::Reply;

const std::string kNodes = V1("/nodes");
const std::string kStatus = Agent("/node/status");
const std::string kPackages = Agent("/node/list_packages");
const std::string kSyncUpload = Agent("/node/sync_upload_package");

// The upload tests build a file name as "tarvex-" + kVersion + ".tar.gz" and expect the command to
// get exactly this string back out of it. Its long form matters: a name holding only "7.2" is
// refused as malformed in RefusedBeforeAnythingIsSent.
constexpr char kVersion[] = "7.2.1_release-20261201_1a2b3c4d";

// Node 5 as the service lists it: marked for removal, with its progress,
// pre-checks, chassis, tiers, system disks, statistics and hardware.
constexpr char kNode5[] = R"({"id":5,"ip":"10.0.0.5","hostName":"n5","clusterPartitionId":3,
 "clusterPartitionName":"primary","removalState":"kMarkedForRemoval","removalReason":["kUserGracefulNodeRemoval"],"servicesAckedList":["wendle","zorrel"],
 "servicesNotAcked":"calvex","removalProgressList":[{"serviceName":"wendle","removalProgress":"Moving data",
 "progressPercentage":40,"timeRemaining":3700,"isRemovalStuck":false}],"progressPercentage":40,"timeRemaining":3700,
 "removalTimestampSecs":1700000000,"precheckTimestampSecs":1700000100,"validationChecks":[{"validation":"Capacity",
 "isPassed":true},{"validation":"Quorum","isPassed":false,"message":"Too few nodes."}],"nodeSoftwareVersion":"7.2.1",
 "diskCount":4,"offlineMountPathsOfDisks":["/mnt/d1","/mnt/d2"],"maxPhysicalCapacityBytes":2199023255552,
 "inMaintenanceMode":true,"isAppNode":false,"chassisInfo":{"chassisName":"ch-a","chassisId":11,"rackId":2},
 "capacityByTier":[{"storageTier":"SATA-SSD","tierMaxPhysicalCapacityBytes":1099511627776}],
 "systemDisks":[{"id":1,"devicePath":"/dev/sda","offline":false}],
 "stats":{"usagePerfStats":{"readIos":10,"writeIos":20,"readLatencyMsecs":1.5,"totalPhysicalUsageBytes":1073741824,
 "physicalCapacityBytes":4294967296}},"nodeHardwareInfo":{"cpu":"8 cores","memorySizeBytes":68719476736,
 "network":"2x25G"}})";

// Several rows are computed from kNode5 rather than copied. 3700 seconds is 3600 + 60 + 40, hence
// 1 hour, 1 minute, 40 seconds; 2199023255552 bytes is 2 * 2^40, hence 2.00 TiB; 1 GiB used of 4
// GiB gives 25.00%. The pre-check stamp is 100 seconds after the removal stamp, so 22:13:20
// becomes 22:15:00. A statistic absent from the reply prints as "- ", while the memory size stays
// a plain byte number. Changing a value in kNode5 means working out its row here again.
constexpr char kNode5Text[] =
    "NODE ID                       : 5\n"
    "NODE IP                       : 10.0.0.5\n"
    "HOSTNAME                      : n5\n"
    "CLUSTER PARTITION ID          : 3\n"
    "CLUSTER PARTITION NAME        : primary\n"
    "REMOVAL STATE                 : MARKED FOR REMOVAL\n"
    "REMOVAL REASON                : GRACEFUL REMOVAL\n"
    "SERVICES ACKED                : wendle, zorrel\n"
    "SERVICES NOT ACKED            : calvex\n"
    "DATA HEALING STATUS           :\n"
    "    wendle                    : Moving data\n"
    "    PROGRESS                  : 40%\n"
    "    ESTIMATED TIME REMAINING  : 1 Hour 1 Minutes 40 Seconds \n"
    "    IS REMOVAL STUCK          : false\n"
    "\n"
    "OVERALL PROGRESS              : 40%\n"
    "OVERALL ESTIMATED TIME REMAINING : 1 Hour 1 Minutes 40 Seconds \n"
    "REMOVAL TIME                  : Tuesday, 14-Nov-23 22:13:20 UTC\n"
    "PRE-CHECKS EXECUTION TIMESTAMP: Tuesday, 14-Nov-23 22:15:00 UTC\n"
    "VALIDATION CHECKS             :\n"
    "    VALIDATION TYPE           : Capacity\n"
    "    VALIDATION PASSED         : true\n"
    "    VALIDATION TYPE           : Quorum\n"
    "    VALIDATION PASSED         : false\n"
    "    MESSAGE                   : Too few nodes.\n"
    "SOFTWARE VERSION              : 7.2.1\n"
    "DISK COUNT                    : 4\n"
    "OFFLINE MOUNT PATHS OF DISKS  : /mnt/d1\n"
    "OFFLINE MOUNT PATHS OF DISKS  : /mnt/d2\n"
    "MAXIMUM PHYSICAL CAPACITY     : 2.00 TiB\n"
    "MAINTENANCE MODE              : true\n"
    "APP NODE                      : false\n"
    "CHASSIS NAME                  : ch-a\n"
    "CHASSIS ID                    : 11\n"
    "CHASSIS RACK ID               : 2\n"
    "STORAGE TIER                  :\n"
    "    TIER TYPE                 : SSD\n"
    "    TIER SIZE                 : 1.00 TiB\n"
    "SYSTEM  DISK                  :\n"
    "    DISK ID                   : 1\n"
    "    DISK PATH                 : /dev/sda\n"
    "    OFFLINE                   : false\n"
    "STATISTICS                    :\n"
    "    READ IOS                  : 10\n"
    "    WRITE IOS                 : 20\n"
    "    BYTES READ                : - \n"
    "    BYTES WRITTEN             : - \n"
    "    READ LATENCY (ms)         : 1.5000\n"
    "    WRITE LATENCY (ms)        : - \n"
    "    PHYSICAL SPACE USED       : 1.00 GiB\n"
    "    TOTAL RAW SPACE USED      : - \n"
    "    PHYSICAL CAPACITY         : 4.00 GiB\n"
    "    TOTAL RAW CAPACITY        : - \n"
    "    PHYSICAL USED PERCENTAGE  : 25.00%\n"
    "CPU                           : 8 cores\n"
    "MEMORY                        : 68719476736\n"
    "NETWORK                       : 2x25G\n"
    "\n";

// Fixture shared by all tests of the node entity; the upload and reset fixtures derive from it and
// add their own files. Requests stay on record for the whole test, so the counts taken late in a
// test include those of its earlier runs.
class NodeTest : public cluster_test::ExchangeTest {
 protected:
  // The words come by value, so putting "node" in front changes only this copy. Tables handed to
  // Check do not pass through here and must spell out "node" themselves.
  CliRun Node(std::vector<std::string> words, std::vector<std::string> flags = {}, const std::string& input = "") {
    words.insert(words.begin(), "node");
    return Cli(words, flags, input);
  }
  // The waits of a local upload, shortened.
  std::vector<std::string> FastUpload() {
    // At 20 ms, some 25 waits fit into the 500 ms by which two of the upload tests delay the
    // server's answer, so progress can be reported repeatedly while the tests stay quick.
    return {"-node_upload_progress_wait_ms=20", "-node_upload_poll_interval_ms=20"};
  }
};

TEST_F(NodeTest, ListAndItsQuery) {
  // Scripted replies are used up in order, one per request: the first listing gets node 5, the
  // second an empty array, since only its query is of interest.
  server().Script("GET", kNodes, {Reply::Json(200, std::string("[") + kNode5 + "]"), Reply::Json(200, "[]")});
  CliRun r = Node({"list"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(SameText(r.out, kNode5Text));
  // No parameters: all nodes, every flag false.
  EXPECT_EQ(RequestsTo("GET", kNodes)[0].query,
            "fetchStats=false&includeMarkedForRemoval=false&includeOnlyUnassignedNodes=false&showSystemDisks=false");
  // Covers the alias ls and the ways to give a parameter. A bare include-marked-for-removal counts
  // as true, and a list turns into a repeated key, so ids=5,6 is expected as ids=5&ids=6. The
  // expected keys stand in alphabetical order, not in the order typed, and the one flag not given
  // is still sent as false.
  CliRun q = Node({"ls", "ids=5,6", "cluster-partition-ids=3", "include-marked-for-removal", "show-stats=true",
                   "show-system-disks=true"});
  EXPECT_EQ(q.code, 0) << q.err;
  EXPECT_EQ(RequestsTo("GET", kNodes)[1].query,
            "clusterPartitionIds=3&fetchStats=true&ids=5&ids=6&includeMarkedForRemoval=true&"
            "includeOnlyUnassignedNodes=false&showSystemDisks=true");
}

TEST_F(NodeTest, UpdateLooksTheNodeUpFirst) {
  // Missing, another node returned: nothing is written.
  server().Script("GET", kNodes, {Reply::Json(200, "[]"), Reply::Json(200, R"([{"id":6}])")});
  // The empty list answers this lookup, so the node counts as missing. The failure is expected on
  // standard output with return code 1, not on the error stream.
  CliRun missing = Node({"update", "id=5", "chassis-name=ch-b"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.out, "Error: Node ID 5 does not exist.\n");
  // The second reply holds node 6 although 5 was asked for. The command has to compare the ids
  // before writing, or it would send the fields of one node to the address of another.
  CliRun other = Node({"edit", "id=5", "maintenance-mode=true"});
  EXPECT_EQ(other.code, 1);
  EXPECT_EQ(other.out, "Error: Incorrect node returned from the server. Requested: 5 Returned: 6\n");
  EXPECT_EQ(Count("PUT", kNodes + "/5"), 0);
  // Both lookups ask for one id and include nodes marked for removal, so such a node can still be
  // found and edited. The loop runs before the later updates add their own lookups.
  for (const auto& get : RequestsTo("GET", kNodes))
    EXPECT_EQ(get.query,
              "fetchStats=false&ids=5&includeMarkedForRemoval=true&includeOnlyUnassignedNodes=false&"
              "showSystemDisks=false");

  // A node in maintenance mode: a chassis name alone keeps the mode.
  constexpr char kMarked[] = R"([{"id":5,"ip":"10.0.0.5","inMaintenanceMode":true,"diskCount":0}])";
  // Two replies each for GET and PUT, because both updates below go through a full lookup and
  // write of their own.
  server().Script("GET", kNodes, {Reply::Json(200, kMarked), Reply::Json(200, kMarked)});
  server().Script("PUT", kNodes + "/5", {Reply::Json(200, R"({"id":5,"ip":"10.0.0.5","diskCount":0})"),
                                         Reply::Json(200, R"({"id":5,"ip":"10.0.0.5","diskCount":0})")});
  CliRun chassis = Node({"update", "id=5", "chassis-name=ch-b"});
  EXPECT_EQ(chassis.code, 0) << chassis.err;
  // The body is the node as it was read with the new chassis name merged in, so fields the user
  // did not mention, such as ip and diskCount, go back unchanged. inMaintenanceMode has to come
  // from the lookup: leaving it out or sending false could end maintenance as a side effect of a
  // rename. Both sides go through JsonOf, so the order of the keys does not matter.
  EXPECT_EQ(JsonOf(LastBody("PUT", kNodes + "/5")),
            JsonOf(R"({"id":5,"ip":"10.0.0.5","diskCount":0,"chassisInfo":{"chassisName":"ch-b"},)"
                   R"("inMaintenanceMode":true,"stats":null})"));
  // What is printed comes from the reply to the PUT, not from the body sent: the reply has neither
  // mode nor chassis, and no such rows appear. A missing host name or version shows as <nil>,
  // whereas a disk count of 0 is a real value and prints as 0.
  EXPECT_TRUE(SameText(chassis.out,
                       "NODE ID                       : 5\n"
                       "NODE IP                       : 10.0.0.5\n"
                       "HOSTNAME                      : <nil>\n"
                       "SOFTWARE VERSION              : <nil>\n"
                       "DISK COUNT                    : 0\n"
                       "\n"));
  // The opposite case: the lookup says true and the user says false. An explicit false must win
  // over the value read and must be present in the body, not dropped as if it were unset.
  CliRun off = Node({"update", "id=5", "maintenance-mode=false"});
  EXPECT_EQ(off.code, 0) << off.err;
  EXPECT_EQ(JsonOf(LastBody("PUT", kNodes + "/5"))["inMaintenanceMode"], false);
}

// A node the service sends without a disk count prints without the tier
// section: the listing goes on to the next node, and an applied update is
// not reported as a failure.
TEST_F(NodeTest, NodeWithoutDiskCount) {
  // A tier is present but diskCount is not, which is the combination that matters: the tier
  // section depends on the count being there.
  constexpr char kBare[] = R"({"id":7,"ip":"10.0.0.7","capacityByTier":[{"storageTier":"SATA-SSD"}]})";
  // No STORAGE TIER rows although the reply lists a tier, and the count itself prints as <nil>,
  // unlike the 0 of a node that reports zero disks.
  constexpr char kBareText[] =
      "NODE ID                       : 7\n"
      "NODE IP                       : 10.0.0.7\n"
      "HOSTNAME                      : <nil>\n"
      "SOFTWARE VERSION              : <nil>\n"
      "DISK COUNT                    : <nil>\n"
      "\n";
  // The bare node comes first in the list, so if printing stopped at it, node 5 would be missing
  // from the output. The second reply serves the lookup made by the update.
  server().Script("GET", kNodes,
                  {Reply::Json(200, std::string("[") + kBare + "," + kNode5 + "]"),
                   Reply::Json(200, std::string("[") + kBare + "]")});
  // The update prints this reply, so it meets the same missing count after the change has already
  // been applied; return code 1 here would tell the user that a successful write had failed.
  server().Script("PUT", kNodes + "/7", {Reply::Json(200, kBare)});
  CliRun list = Node({"list"});
  EXPECT_EQ(list.code, 0) << list.out << list.err;
  EXPECT_TRUE(SameText(list.out, std::string(kBareText) + kNode5Text));
  CliRun update = Node({"update", "id=7", "chassis-name=ch-c"});
  EXPECT_EQ(update.code, 0) << update.out << update.err;
  EXPECT_TRUE(SameText(update.out, kBareText));
}

TEST_F(NodeTest, Removal) {
  // Marking, cancelling and the check-only run all POST to this one address. Only the body tells
  // them apart: the id alone, or the id with offline, cancel or validateOnly.
  const std::string path = kNodes + "/5";
  // The return code depends on the request as well as on the reply. A reply with
  // markNodeForRemoval false and a failed check gives 0 under validate-only, where the checks are
  // the result asked for, but 1 for a real removal, where the node should have been marked. A
  // reply with neither field is an error, not a silent success. The cancel row gets the same reply
  // as the offline row, so the wording must follow the parameters given. Rows with an empty method
  // and path must end before a request is made.
  Check({
      {"marked", {"node", "delete", "id=5"}, "POST", path, R"({"id":5,"markNodeForRemoval":true})", R"({"id":5})",
       "Success: Node ID:5 marked for removal successfully.\n"},
      {"offline", {"node", "rm", "id=5", "is-offline=true"}, "POST", path, R"({"markNodeForRemoval":true})",
       R"({"id":5,"offline":true})",
       "Success: Node ID:5 marked for removal when the node is down. This operation might be irreversible.\n"},
      {"cancelled", {"node", "delete", "id=5", "cancel=true"}, "POST", path, R"({"markNodeForRemoval":true})",
       R"({"id":5,"cancel":true})", "Success: Successfully cancelled node removal of node with ID:5\n"},
      {"validate only prints the pre-checks", {"node", "delete", "id=5", "validate-only=true"}, "POST", path,
       R"({"id":5,"markNodeForRemoval":false,"timestampSecs":1700000000,)"
       R"("validationChecks":[{"validation":"Capacity","isPassed":false,"message":"Not enough space."}]})",
       R"({"id":5,"validateOnly":true})",
       "NODE ID                       : 5\n"
       "MARKED FOR REMOVAL            : false\n"
       "PRE-CHECKS EXECUTION TIMESTAMP: Tuesday, 14-Nov-23 22:13:20 UTC\n"
       "VALIDATION CHECKS             :\n"
       "    VALIDATION TYPE           : Capacity\n"
       "    VALIDATION PASSED         : false\n"
       "    MESSAGE                   : Not enough space.\n"},
      // Not a validate-only run: the node was not marked, return code 1.
      {"removal refused by its pre-checks", {"node", "delete", "id=5"}, "POST", path,
       R"({"id":5,"markNodeForRemoval":false,"validationChecks":[{"validation":"Quorum","isPassed":false}]})", "?",
       "NODE ID                       : 5\n"
       "MARKED FOR REMOVAL            : false\n"
       "VALIDATION CHECKS             :\n"
       "    VALIDATION TYPE           : Quorum\n"
       "    VALIDATION PASSED         : false\n",
       1},
      {"neither marked nor checked", {"node", "delete", "id=5"}, "POST", path, R"({"id":5})", "?",
       "Error: Node removal command unsuccessful with nil error returned.\n", 1},
      {"offline and cancel together", {"node", "delete", "id=5", "is-offline=true", "cancel=true"}, "", "", "", "",
       "Error: ", 1, {}, 200, true},
      {"update needs a chassis name or the mode", {"node", "update", "id=5"}, "", "", "", "",
       "Error: At least one of [chassis-name maintenance-mode] params should be specified.\n", 1, {}, 200, true},
  });
}

// Apart from the free nodes, which come from the service, these reports are asked of the node
// agent. Its fields are treated differently from those of the node list: where the list prints
// <nil> for a missing value, the short status reply here prints a zero value, such as cluster id
// 0, false, or an empty version. The upgrade time, removal state, maintenance mode and message
// rows are left out altogether when their fields are absent.
TEST_F(NodeTest, AgentReports) {
  // A status without serviceStatus ends in NODE STATUS DOWN; with services, their process ids are
  // listed instead and that row is gone. Package flags match the names by position and may be
  // fewer: with three names and [false,true], 7.2.2 is marked as a cloud package and 7.3, which
  // has no flag, prints as an ordinary one. With -output=json the free nodes are one record with
  // the whole array under body, not a record per node. The text of a 503 answer becomes the error
  // message as it is.
  Check({
      {"status of a node without services", {"node", "status"}, "GET", kStatus,
       R"({"nodeId":5,"nodeIps":["10.0.0.5","fd00::5"],"partOfCluster":true,"clusterId":77,"incarnationId":9,)"
       R"("nodeSwVersion":"7.2.1","lastUpgradeSecs":1700000000,"uptime":"3 days","activeOp":"kNone",)"
       R"("RemovalStateString":"kMarkedForRemoval","removalProgressList":[{"serviceName":"wendle",)"
       R"("removalProgress":"done"}],"inMaintenanceMode":false,"message":"ok"})",
       "",
       "NODE ID                       : 5\n"
       "NODE IPS                      : 10.0.0.5, fd00::5\n"
       "NODE IN CLUSTER               : true\n"
       "CLUSTER ID                    : 77\n"
       "CLUSTER INCARNATION ID        : 9\n"
       "SOFTWARE VERSION              : 7.2.1\n"
       "LAST UPGRADED TIME            : Tuesday, 14-Nov-23 22:13:20 UTC\n"
       "NODE UPTIME                   : 3 days\n"
       "ACTIVE OPERATION              : kNone\n"
       "REMOVAL STATE                 : MARKED FOR REMOVAL\n"
       "DATA HEALING STATUS           :\n"
       "    wendle                    : done\n"
       "MAINTENANCE MODE              : false\n"
       "MESSAGE                       : ok\n"
       "NODE STATUS                   : DOWN\n"},
      {"status with services", {"node", "status"}, "GET", kStatus,
       R"({"nodeId":5,"nodeIps":["10.0.0.5"],"serviceStatus":[{"name":"wendle","processIds":[10,11]}]})", "",
       "NODE ID                       : 5\n"
       "NODE IPS                      : 10.0.0.5\n"
       "NODE IN CLUSTER               : false\n"
       "CLUSTER ID                    : 0\n"
       "CLUSTER INCARNATION ID        : 0\n"
       "SOFTWARE VERSION              : \n"
       "NODE UPTIME                   : \n"
       "ACTIVE OPERATION              : \n"
       "SERVICE NAME                  :\n"
       "    wendle                    : 10, 11\n"},
      {"full information", {"node", "full-info"}, "GET", Agent("/node/info"),
       R"({"nodeId":5,"nodeModel":"T1","tarvexNodeSerial":"TN5","nodeSerial":"N5","slotNumber":"2",)"
       R"("tarvexChassisSerial":"TC1","chassisSerial":"C1","chassisModel":"CM","clusterId":77,"incarnationId":9,)"
       R"("ipmiIp":"10.1.0.5","hostname":"n5","swVersion":"7.2.1","productModel":"PM",)"
       R"("interfaceList":[{"index":1,"name":"bond0","ipAddresses":["10.0.0.5","fd00::5"]}]})",
       "",
       "NODE ID                       : 5\n"
       "NODE MODEL                    : T1\n"
       "TARVEX NODE SERIAL            : TN5\n"
       "NODE SERIAL                   : N5\n"
       "NODE SLOT NUMBER              : 2\n"
       "TARVEX CHASSIS SERIAL         : TC1\n"
       "CHASSIS SERIAL                : C1\n"
       "CHASSIS MODEL                 : CM\n"
       "CLUSTER ID                    : 77\n"
       "CLUSTER INCARNATION ID        : 9\n"
       "IPMI IP                       : 10.1.0.5\n"
       "HOSTNAME                      : n5\n"
       "SOFTWARE VERSION              : 7.2.1\n"
       "PRODUCT MODEL                 : PM\n"
       "INTERFACES LIST               :\n"
       "    INTERFACE INDEX           : 1\n"
       "    INTERFACE NAME            : bond0\n"
       "    NODE IP                   : 10.0.0.5, fd00::5\n"},
      {"packages, one a cloud package", {"node", "ls-pkgs"}, "GET", kPackages,
       R"({"nodeId":5,"nodeIps":["10.0.0.5"],"packageNames":["7.2.1","7.2.2","7.3"],"IsPlimbPackage":[false,true]})",
       "",
       "NODE ID                       : 5\n"
       "NODE IPS                      : 10.0.0.5\n"
       "SOFTWARE PACKAGE              : 7.2.1\n"
       "SOFTWARE PACKAGE              : 7.2.2 (CLOUD PKG)\n"
       "SOFTWARE PACKAGE              : 7.3\n"
       "\n"},
      {"free nodes", {"node", "ls-free-nodes"}, "GET", V1("/public/freeNodes"),
       R"([{"id":8,"softwareVersion":"7.2.1","ip":"10.0.0.8","hostname":"f8","productModel":"PM","nodeSerial":"N8",)"
       R"("chassisSerial":"C8"}])",
       "",
       "NODE ID                       : 8\n"
       "SOFTWARE VERSION              : 7.2.1\n"
       "NODE IP                       : 10.0.0.8\n"
       "HOSTNAME                      : f8\n"
       "PRODUCT MODEL                 : PM\n"
       "NODE SERIAL                   : N8\n"
       "CHASSIS SERIAL                : C8\n"
       "\n"},
      {"free nodes as JSON are one record", {"node", "discover-free-nodes"}, "GET", V1("/public/freeNodes"),
       R"([{"id":8}])", "", R"({"body":[{"id":8}]})" "\n", 0, {"-output=json"}},
      {"identify", {"node", "ident", "cluster-id=77", "id=5", "identify=true"}, "POST", Agent("/node/node_identify"),
       R"({"message":"LED on."})", R"({"clusterId":77,"NodeId":5,"identifyStatus":true})", "Success: LED on.\n"},
      {"a failing agent", {"node", "status"}, "GET", kStatus, "agent down", "?", "Error: agent down\n", 1, {}, 503},
  });
}

// Neither command takes the id of the local node from the user. Each first reads it from the
// agent's status and then puts it into its own request, so a status reply has to be scripted for
// every run that gets that far.
TEST_F(NodeTest, PackageDeletionAndUpgradeAskTheNodeItsId) {
  server().Script("GET", kStatus, {Reply::Json(200, R"({"nodeId":5})"), Reply::Json(200, R"({"nodeId":5})")});
  server().Script("POST", Agent("/node/delete_packages"),
                  {Reply::Json(200, R"({"nodeId":5,"nodeIps":["10.0.0.5"],"message":"Deleted."})")});
  CliRun del = Node({"rm-pkgs", "package-names=7.1,7.2"});
  EXPECT_EQ(del.code, 0) << del.err;
  // Compared as raw text, so the order of the keys counts here, unlike in the comparisons made
  // through JsonOf.
  EXPECT_EQ(LastBody("POST", Agent("/node/delete_packages")), R"({"nodeId":5,"packageNames":["7.1","7.2"]})");
  EXPECT_TRUE(SameText(del.out,
                       "NODE ID                       : 5\n"
                       "NODE IPS                      : 10.0.0.5\n"
                       "MESSAGE                       : Deleted.\n"));
  server().Script("POST", Agent("/node/upgrade"), {Reply::Json(200, R"({"message":"Upgrade started."})")});
  CliRun up = Node({"upgrade", "target-version=7.3", "node-ids=6,7"});
  EXPECT_EQ(up.code, 0) << up.err;
  EXPECT_EQ(up.out, "Success: Upgrade started.\n");
  // nodeId is the node that answered the status request, while the nodes named by the user travel
  // separately in nodeIdsToUpgrade. The options not given are still sent, as false.
  EXPECT_EQ(LastBody("POST", Agent("/node/upgrade")),
            R"({"nodeId":5,"targetSwVersion":"7.3","ignoreSwIncompatibility":false,"nodeIdsToUpgrade":[6,7],)"
            R"("self":true,"allFreeNodes":false})");
  // The id cannot be learned: nothing else is sent.
  server().Script("GET", kStatus, {Reply::Error(500, "no status")});
  CliRun failed = Node({"upgrade", "target-version=7.3"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: no status\n");
  // The one upgrade request is the successful one from before; the run whose status lookup failed
  // added none.
  EXPECT_EQ(Count("POST", Agent("/node/upgrade")), 1);
  CliRun both = Node({"upgrade", "target-version=7.3", "node-ids=6", "all-free-nodes=true"});
  EXPECT_EQ(both.code, 1);
  // Naming nodes and asking for all free nodes exclude each other, and that is decided before the
  // id is looked up. The three status requests are those of the deletion, the first upgrade and
  // the failed one, so this run made none.
  EXPECT_EQ(Count("GET", kStatus), 3);
}

TEST_F(NodeTest, NetworkBringup) {
  // The lists of ids, addresses and IPMI addresses are joined by position: the first entry of each
  // makes node 1, the second node 2. Lists of different lengths therefore cannot be paired and are
  // refused, as with two ids and one address.
  const std::string path = Agent("/node/bringup/network");
  Check({
      {"bonding mode and MTU are sent",
       {"node", "configure-network", "node-ids=1,2", "node-ips=10.0.0.1,10.0.0.2", "node-ipmi-ips=10.1.0.1,10.1.0.2",
        "subnet-gateway=10.0.0.254", "subnet-mask=24", "ipmi-username=root", "ipmi-password=pw-1",
        "ipmi-subnet-gateway=10.1.0.254", "ipmi-subnet-mask=255.255.255.0", "bonding-mode=4", "mtu=9000"},
       "POST", path, R"({"message":"Network configured."})",
       R"({"clusterGateway":"10.0.0.254","clusterSubnetCidrLen":"24","ipmiGateway":"10.1.0.254",)"
       R"("ipmiSubnetCidrLen":"255.255.255.0","ipmiUsername":"root","ipmiPassword":"pw-1","bondingMode":4,)"
       R"("mtu":9000,"nodes":[{"id":1,"ip":"10.0.0.1","ipmiIp":"10.1.0.1","appsReservedMemoryPct":0,)"
       R"("appsReservedCpuPct":0,"useAsComputeNode":false,"secondaryIp":""},{"id":2,"ip":"10.0.0.2",)"
       R"("ipmiIp":"10.1.0.2","appsReservedMemoryPct":0,"appsReservedCpuPct":0,"useAsComputeNode":false,)"
       R"("secondaryIp":""}],"skipValidations":false})",
       "Success: Network configured.\n"},
      {"another bonding mode is refused",
       {"node", "configure-network", "node-ids=1", "node-ips=10.0.0.1", "subnet-gateway=10.0.0.254", "subnet-mask=24",
        "bonding-mode=2"},
       "", "", "", "", "Error: Invalid bonding mode \"2\". Modes 1 (active-backup) and 4 (802.3ad) are supported.\n",
       1},
      {"lists of other lengths are refused",
       {"node", "configure-network", "node-ids=1,2", "node-ips=10.0.0.1", "subnet-gateway=10.0.0.254",
        "subnet-mask=24"},
       "", "", "", "", "Error: Number of node IDs:2 and IPs:1 do not match.\n", 1},
  });
  // The password never reaches the logs.
  EXPECT_EQ(Logs().find("pw-1"), std::string::npos);
}

// A package file of the expected name, with some bytes.
class NodeUploadTest : public NodeTest {
 protected:
  // The base fixture has to be set up first, since the input file is created through it.
  void SetUp() override {
    NodeTest::SetUp();
    // Every 97th byte is replaced by its index modulo 251: 0 at index 0, 97 at 97, 194 at 194, 40
    // at 291. As 251 is prime and there are over 3000 steps, all values from 0 to 250 occur,
    // including zero bytes, CR and LF. Code that treated the file as text or as a C string would
    // damage it and fail the comparison.
    content_.assign(300000, 'p');
    for (size_t i = 0; i < content_.size(); i += 97) content_[i] = static_cast<char>(i % 251);
    // The version sent with the upload is taken from this name, without the prefix and the .tar.gz
    // ending.
    path_ = InputFile(std::string("tarvex-") + kVersion + ".tar.gz", content_);
  }
  // Scripts two polls of the package list. The first has no packageNames, which stands for a node
  // still validating, so the command must ask again; the second ends the wait. Both arguments are
  // JSON array text and are inserted as they are, so the caller supplies the brackets and quotes,
  // and the flags must be in the order of the names.
  void PackagesAfterValidation(const std::string& names, const std::string& plimb) {
    const std::string list = R"({"nodeId":5,"nodeIps":["10.0.0.5"],"packageNames":)" + names +
                             R"(,"IsPlimbPackage":)" + plimb + "}";
    server().Script("GET", kPackages,
                    {Reply::Json(200, R"({"nodeId":5,"uploadStatus":{}})"), Reply::Json(200, list)});
  }
  // content_ is kept to compare with the bytes the server received; path_ is both the argument of
  // the command and the file name expected in the multipart head.
  std::string content_, path_;
};

TEST_F(NodeUploadTest, LocalFileStreamedThenValidated) {
  // The answer waits, so the progress lines go on until the whole body is sent.
  Reply ok = Reply::Json(200, "{}");
  ok.delay = std::chrono::milliseconds(500);
  server().Script("POST", kSyncUpload, {ok});
  // The new version is second in the list, after an older package, so the command has to search
  // the names and read the flag at the same position instead of taking the first entry.
  PackagesAfterValidation(std::string(R"(["7.1",")") + kVersion + R"("])", "[false,false]");
  CliRun r = Node({"upload-package", "software-pkg-file-path=" + path_, "software-pkg-md5=abc123"}, FastUpload());
  EXPECT_EQ(r.code, 0) << r.out << r.err;

  auto posts = RequestsTo("POST", kSyncUpload);
  // An assertion that stops the test, because posts[0] is read right after it.
  ASSERT_EQ(posts.size(), 1u);
  const auto& post = posts[0];
  EXPECT_EQ(post.Header("swVersion"), kVersion);
  EXPECT_EQ(post.Header("checksum"), "abc123");
  // The total length is announced up front, which means the size of the multipart head and closing
  // line is worked out before the file is streamed. Chunked transfer would make the length
  // unknown, hence the next check.
  EXPECT_EQ(post.Header("Content-Length"), std::to_string(post.body.size()));
  EXPECT_FALSE(post.HasHeader("Transfer-Encoding"));
  // The multipart head, the file as it is, the closing line.
  auto parts = fake_mgmt::MultipartParts(post.Header("Content-Type"), post.body);
  // Compared inside EXPECT_TRUE on purpose of output size: EXPECT_EQ would print both 300000-byte
  // strings, binary bytes included, on a mismatch.
  EXPECT_TRUE(parts["uploadFile"] == content_);
  EXPECT_NE(post.body.find("name=\"uploadFile\"; filename=\"" + path_ + "\""), std::string::npos);
  const std::string type = post.Header("Content-Type");
  // 9 is the length of "boundary=", so what remains is the boundary itself.
  const std::string boundary = type.substr(type.find("boundary=") + 9);
  EXPECT_TRUE(post.body.ends_with("\r\n--" + boundary + "--\r\n"));
  // rfind with position 0 can match only at the start, so this tests for a prefix: nothing may
  // precede the first boundary line.
  EXPECT_EQ(post.body.rfind("--" + boundary + "\r\n", 0), 0u);

  // Progress up to 100 %, then the wait while the node validates.
  EXPECT_EQ(r.out.rfind("Transferring package...\n", 0), 0u) << r.out;
  // Progress counts the whole request body, not the file alone, so the total is somewhat above
  // 300000.
  const std::string total = std::to_string(post.body.size());
  // Both numbers are padded to ten columns: a six-digit total gets four spaces in front. The
  // subtraction is unsigned and relies on the total having at most ten digits.
  const std::string last = "Transferred " + std::string(10 - total.size(), ' ') + total + "/" +
                           std::string(10 - total.size(), ' ') + total + " bytes (100.00% done)\n"
                           "Validating package. This may take a few minutes...\n"
                           "Success: Successfully uploaded the software version: " + kVersion + "\n\n";
  // Guards the substr below: with a shorter output the unsigned subtraction would wrap around and
  // substr would throw.
  ASSERT_GE(r.out.size(), last.size()) << r.out;
  // Only the tail is compared, because the number of progress lines before it and their values
  // depend on timing.
  EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << r.out;
  // One poll that found validation unfinished and one that found the version; after that the
  // polling must stop.
  EXPECT_EQ(Count("GET", kPackages), 2);
}

TEST_F(NodeUploadTest, FailedReplyAfterTheWholePackageStillSucceeds) {
  // The 504 arrives once the body has been received, so it does not say whether the node has the
  // package. The package list decides: the version turns up there, and the run succeeds in spite
  // of the reply.
  server().Script("POST", kSyncUpload, {Reply::Error(504, "Gateway timed out.")});
  PackagesAfterValidation(std::string(R"([")") + kVersion + R"("])", "[false]");
  CliRun r = Node({"upload-pkg", "software-pkg-file-path=" + path_}, FastUpload());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(std::string("Success: Successfully uploaded the software version: ") + kVersion),
            std::string::npos);
}

TEST_F(NodeUploadTest, CloudOnlyPackageFailsValidation) {
  server().Script("POST", kSyncUpload, {Reply::Json(200, "{}")});
  // The version is listed, but its flag is true. Finding the name is therefore not enough; with
  // [false] the same list counts as success in the test above.
  PackagesAfterValidation(std::string(R"([")") + kVersion + R"("])", "[true]");
  CliRun r = Node({"upload-package", "software-pkg-file-path=" + path_}, FastUpload());
  EXPECT_EQ(r.code, 1);
  // Only the ending is checked, since transfer progress comes before it.
  EXPECT_TRUE(r.out.ends_with("Error: Validation failed.\n")) << r.out;
}

TEST_F(NodeUploadTest, RefusedBeforeAnythingIsSent) {
  // The file really exists, so the refusal can only be about its name and not about a file that
  // cannot be opened.
  const std::string bad = InputFile("package-7.2.tar.gz", "x");
  // The name is checked in two steps, each with its own message: first the prefix, then the form
  // of what follows. "tarvex-7.2.tar.gz" passes the first and fails the second. The rule that
  // exactly one source be given also counts cancel as a choice.
  Check({
      {"a file name without the prefix", {"node", "upload-package", "software-pkg-file-path=" + bad}, "", "", "", "",
       "Error: Software package package-7.2 does not have 'tarvex' as a prefix\n", 1},
      {"a malformed name", {"node", "upload-package", "software-pkg-url=http://repo/pkgs/tarvex-7.2.tar.gz"}, "", "",
       "", "", "Error: Malformed software package file: tarvex-7.2.tar.gz\n", 1},
      {"URL and file together",
       {"node", "upload-package", "software-pkg-url=http://r/x", "software-pkg-file-path=" + bad}, "", "", "", "",
       "Error: Exactly one of [software-pkg-url software-pkg-file-path cancel] params should be specified.\n", 1, {},
       200, true},
  });
}

TEST_F(NodeUploadTest, ByUrlAndCancel) {
  // The query part has to be cut off to find the version in the file name, yet the URL must reach
  // the agent complete with ?sig=1, as the node needs it in full for the download.
  const std::string url = std::string("https://repo.example/pkgs/tarvex-") + kVersion + ".tar.gz?sig=1";
  // Here the node is only told to fetch the package, so success means the request was accepted and
  // the command returns without polling; the message sends the user to list-packages. Cancelling
  // uses the same address, with empty strings for the other fields and cancel set to true.
  Check({
      {"the version from the URL", {"node", "upload-package", "software-pkg-url=" + url, "software-pkg-md5=ff"},
       "POST", Agent("/node/upload_package"), "{}",
       std::string(R"({"swVersion":")") + kVersion + R"(","url":")" + url + R"(","md5Sum":"ff","cancel":false})",
       std::string("Success: Request to upload the software version: ") + kVersion + " from " + url +
           " is accepted.\nIt may take a few minutes to complete. Please use 'node list-packages' command to check "
           "the upload status.\n"},
      {"cancel", {"node", "upload-package", "cancel"}, "POST", Agent("/node/upload_package"), "{}",
       R"({"swVersion":"","url":"","md5Sum":"","cancel":true})",
       "Success: Request to abort the ongoing package upload is accepted.\n"},
  });
}

// The factory reset runs the clean-up script through a shell that answers
// "y"; the script here records what it was asked and answered.
class NodeResetTest : public NodeTest {
 protected:
  // The script lies in the directory with the quote and the spaces, but its record is written one
  // level up. That keeps the record path free of quotes, which matters because the script puts it
  // between single quotes.
  void SetUp() override {
    NodeTest::SetUp();
    // A directory name the shell would split or unquote.
    const std::string scripts = dir() + "/in/it's a dir";
    std::filesystem::create_directories(scripts);
    script_ = scripts + "/clean_node.sh";
    record_ = dir() + "/in/answers";
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run. It asks twice to show that every prompt is answered, and takes its return
    // code from CLEAN_EXIT, with 0 as the default, so that one test can make it fail.
    std::ofstream(script_) << "#!/bin/bash\n"
                              "read -r -p 'Wipe the node? ' a\n"
                              "read -r -p 'Really? ' b\n"
                              "echo \"$a $b\" > '" + record_ + "'\n"
                              "echo cleaned\n"
                              "exit ${CLEAN_EXIT:-0}\n";
    ::chmod(script_.c_str(), 0700);
  }
  std::vector<std::string> Flags() { return {"-node_cleanup_script=" + script_}; }
  // The record is written only after both prompts were read, so its absence shows that the script
  // did not get that far.
  bool Ran() { return std::filesystem::exists(record_); }
  std::string script_, record_;
};

TEST_F(NodeResetTest, FreeNodeIsCleanedWithYesAnswers) {
  // A cluster reply without an id is what makes the node a free one; the refusal test uses id 77
  // for the opposite.
  server().Script("GET", V1Public("/cluster"), {Reply::Json(200, R"({"name":""})")});
  CliRun r = Node({"reset-to-factory"}, Flags());
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // The script's own "cleaned" does not show on success; it appears only inside the error text
  // when the script fails.
  EXPECT_EQ(r.out, "Success: Node cleaned successfully \n");
  // One "y" for each of the two prompts: the answers must keep coming, not stop after the first.
  EXPECT_EQ(cli_runner::ReadFile(record_), "y y\n");
}

TEST_F(NodeResetTest, RefusalsAndFailures) {
  // A clustered node: refused, the script not run.
  server().Script("GET", V1Public("/cluster"), {Reply::Json(200, R"({"id":77})"), Reply::Error(500, "busy")});
  CliRun clustered = Node({"reset-to-factory"}, Flags());
  EXPECT_EQ(clustered.code, 1);
  EXPECT_EQ(clustered.out, "Error: Node is part of cluster, aborting clean-up.\n");
  // A failed check is no answer: refused too.
  CliRun unknown = Node({"reset-to-factory"}, Flags());
  EXPECT_EQ(unknown.code, 1);
  EXPECT_EQ(unknown.out, "Error: busy\n");
  // Covers both runs above: neither the clustered node nor the failed check may lead to the
  // script.
  EXPECT_FALSE(Ran());

  // force skips the check; the script's failure is the executor's error.
  env()["CLEAN_EXIT"] = "3";
  CliRun failed = Node({"reset-to-factory", "force=true"}, Flags());
  EXPECT_EQ(failed.code, 1);
  // The path is quoted for the shell. A single quote cannot stand inside single quotes, so the
  // string is closed, an escaped quote added, and the string opened again: it's a dir becomes
  // 'it'\''s a dir'. The expected text splits script_ at its first quote, so dir() itself must not
  // contain one.
  EXPECT_EQ(failed.out, "Error: Failed to execute [/bin/bash -c  yes | '" + script_.substr(0, script_.find('\'')) +
                            "'\\''" + script_.substr(script_.find('\'') + 1) +
                            "'], Error: exit status 3, Output: cleaned\n");
  // The script ran to its end and then returned 3, so a failure does not mean that nothing was
  // wiped.
  EXPECT_TRUE(Ran());
  // Still the two requests of the unforced runs: with force the cluster is not even asked.
  EXPECT_EQ(Count("GET", V1Public("/cluster")), 2);

  // No script (any machine but a node): the executor's error.
  CliRun none = Node({"reset-to-factory", "force"}, {"-node_cleanup_script=" + dir() + "/in/none.sh"});
  EXPECT_EQ(none.code, 1);
  // A path without special characters appears without quotes. The search covers just the command,
  // because the shell's own complaint about the missing file follows it and its wording may vary.
  EXPECT_NE(none.out.find("Error: Failed to execute [/bin/bash -c  yes | " + dir() + "/in/none.sh]"),
            std::string::npos)
      << none.out;
}

}  // namespace

namespace {

TEST_F(NodeUploadTest, ShellKeepsTheFinishedProgressLine) {
  Reply ok = Reply::Json(200, "{}");
  ok.delay = std::chrono::milliseconds(500);
  server().Script("POST", kSyncUpload, {ok});
  PackagesAfterValidation(std::string(R"([")") + kVersion + R"("])", "[false]");
  // A progress line is about 54 characters long, so at 120 columns it stays on one row and the row
  // arithmetic below holds.
  ASSERT_TRUE(StartTmuxShell(FastUpload(), 120, 40));
  tmux().Type("node upload-package software-pkg-file-path=" + path_);
  tmux().Keys({"Enter"});
  // The success message is the last output of the upload, so once it shows, the progress line has
  // reached its final state and the screen can be read.
  ASSERT_TRUE(tmux().WaitContains(std::string("Success: Successfully uploaded the software version: ") + kVersion));
  std::vector<std::string> screen = tmux().Screen();
  int rows = 0;
  size_t at = 0;
  for (size_t y = 0; y < screen.size(); ++y)
    if (screen[y].rfind("Transferred ", 0) == 0) {
      // Counting the rows shows whether the line was redrawn in place: progress printed as
      // separate lines would leave several of them on the screen.
      ++rows;
      at = y;
    }
  // Also protects the indexing below: with no match, at would stay 0 and at - 2 would wrap around.
  ASSERT_EQ(rows, 1);
  std::string shown;
  for (auto& row : screen) shown += row + "\n";
  // Attaches the whole screen to any later failure, since one wrong row says little without its
  // neighbours.
  SCOPED_TRACE("screen:\n" + shown);
  EXPECT_NE(screen[at].find("(100.00% done)"), std::string::npos) << screen[at];
  // Each output block of the shell is set off by an empty row.
  EXPECT_EQ(screen[at - 2], "Transferring package...");
  // Two rows down, because the row between is the empty one that separates the blocks.
  EXPECT_EQ(screen[at + 2], "Validating package. This may take a few minutes...");
  // The shell has to be ended by a command of its own before its return code can be read; 0 shows
  // that it was still working after the upload.
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
}

}  // namespace
