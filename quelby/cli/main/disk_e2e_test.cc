// The disk entity through quelby_cli against the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;

// V1 puts "/quelbyservices/api/v1" in front, so this is "/quelbyservices/api/v1/disks". Check uses
// a row's path twice, to script the answer and to compare the request that came in, so a wrong
// path here fails both. The query is recorded apart from the path, which is why rows with filters
// can still name the plain path.
const std::string kDisks = V1("/disks");
// Read when an operation needs a cluster ID and the command line has none; the rows that pass
// cluster-id must not cause this request.
const std::string kCluster = V1Public("/cluster");
// The operations on a node's disks go to the node agent as POSTs with a JSON body, unlike the GET,
// PUT and DELETE requests on the disks path above.
const std::string kMarkOffline = Agent("/disk/mark_offline");
const std::string kForget = Agent("/disk/forget");
const std::string kDiscover = Agent("/disk/discover");
const std::string kAssimilate = Agent("/disk/assimilate");
const std::string kIdentify = Agent("/disk/disk_identify");
const std::string kExtend = Agent("/disk/extend");
const std::string kInventory = Agent("/disk/node_disk_inventory");

class DiskTest : public ExchangeTest {};

// Covers the text report, the JSON form and the query string. The rule is that the two removal
// filters exclude each other; that row has an empty method, so the refusal must come before
// anything is sent.
TEST_F(DiskTest, ListingAndItsRule) {
  // Sizes are powers of two so the units come out round: 1099511627776 bytes is 1.00 TiB and
  // 1073741824 is 1.00 GiB. The used percentage is not in the reply but worked out from the stats,
  // 1024 of 4096 bytes giving 25.00%. Counters left out of usagePerfStats print as "- ", while
  // avoidAccess false prints no line at all; the next row has it true and gets one.
  constexpr char kOneDisk[] =
      R"([{"id":11,"currentNodeId":3,"currentNodeIp":"10.0.0.3","removalState":"kMarkedForRemoval","removalReason":["kUserGracefulRemoval"],)"
      R"("storageTier":"PCIeSSD","hardwareInfo":{"serial":"S-11"},"locationInChassis":"slot 2",)"
      R"("maxPhysicalCapacityBytes":1099511627776,"usageInPercentage":12,"spaceUsed":1073741824,)"
      R"("reservations":[{"component":"kZorrel","reservedBytes":2147483648}],)"
      R"("stats":{"usagePerfStats":{"readIos":5,"readLatencyMsecs":1.5,"physicalCapacityBytes":4096,)"
      R"("totalPhysicalUsageBytes":1024}},"validationChecks":[{"validation":"kSpace","isPassed":true}],)"
      R"("avoidAccess":false}])";
  // Times arrive in seconds and are split into units: 3700 is 1 hour, 1 minute and 40 seconds, and
  // 90 is 1 minute and 30 seconds, with no hour part. The refused row ends with out_prefix true,
  // so just the start of its output is compared. In JSON, stats, vaultId and desiredWalLocation
  // are written as null even when the reply lacks them, while other absent members stay out.
  Check({
      {"one disk",
       {"disk", "list"},
       "GET",
       kDisks,
       kOneDisk,
       "",
       "DISK ID                       : 11\n"
       "CURRENT NODE ID               : 3\n"
       "CURRENT NODE IP               : 10.0.0.3\n"
       "REMOVAL STATE                 : MARKED FOR REMOVAL\n"
       "REMOVAL REASON                : GRACEFUL REMOVAL\n"
       "VALIDATION CHECKS             :\n"
       "    VALIDATION TYPE           : kSpace\n"
       "    VALIDATION PASSED         : true\n"
       "  STORAGE TIER                  : PCIeSSD\n"
       "DISK SERIAL                   : S-11\n"
       "LOCATION IN CHASSIS           : slot 2\n"
       "MAXIMUM PHYSICAL CAPACITY     : 1.00 TiB\n"
       "DISK SPACE USED               : 1.00 GiB\n"
       "USAGE IN PERCENTAGE           : 12\n"
       "DISK RESERVATIONS             :\n"
       "    zorrel                    : 2.00 GiB\n"
       "STATISTICS                    :\n"
       "    READ IOS                  : 5\n"
       "    WRITE IOS                 : - \n"
       "    BYTES READ                : - \n"
       "    BYTES WRITTEN             : - \n"
       "    READ LATENCY (ms)         : 1.5000\n"
       "    WRITE LATENCY (ms)        : - \n"
       "    PHYSICAL SPACE USED       : 1.00 KiB\n"
       "    TOTAL RAW SPACE USED      : - \n"
       "    PHYSICAL CAPACITY         : 4.00 KiB\n"
       "    TOTAL RAW CAPACITY        : - \n"
       "    PHYSICAL USED PERCENTAGE  : 25.00%\n"
       "\n"},
      {"removal in progress",
       {"disk", "list", "include-marked-for-removal=true"},
       "GET",
       kDisks,
       R"([{"id":12,"removalState":"kOkToRemove","servicesAckedList":["hollin","zorrel"],)"
       R"("servicesNotAcked":"wendle","removalProgressList":[{"serviceName":"hollin","removalProgress":"copying",)"
       R"("progressPercentage":40,"timeRemaining":3700,"isRemovalStuck":false}],"progressPercentage":40,)"
       R"("timeRemaining":90,"avoidAccess":true}])",
       "",
       "DISK ID                       : 12\n"
       "REMOVAL STATE                 : OK TO REMOVE\n"
       "REMOVAL REASON                : \n"
       "SERVICES ACKED                : hollin, zorrel\n"
       "SERVICES NOT ACKED            : wendle\n"
       "DATA HEALING STATUS           :\n"
       "    hollin                    : copying\n"
       "    PROGRESS                  : 40%\n"
       "    ESTIMATED TIME REMAINING  : 1 Hour 1 Minutes 40 Seconds \n"
       "    IS REMOVAL STUCK          : false\n"
       "\n"
       "OVERALL PROGRESS              : 40%\n"
       "OVERALL ESTIMATED TIME REMAINING : 1 Minutes 30 Seconds \n"
       "DISK AVOID ACCESS             : true\n"
       "\n"},
      {"both removal filters: refused",
       {"disk", "ls", "include-marked-for-removal=true", "only-ready-for-removal=true"},
       "", "", "", "",
       "Error: At most one of [include-marked-for-removal only-ready-for-removal] params should be specified.\n", 1, {}, 200, true},
      {"json is the list", {"disk", "ls"}, "GET", kDisks, R"([{"id":1},{"id":2}])", "",
       R"([{"id":1,"stats":null,"vaultId":null,"desiredWalLocation":null},)"
       R"({"id":2,"stats":null,"vaultId":null,"desiredWalLocation":null}])"
       "\n",
       0, {"--output=json"}},
  });
  // The query carries the filters; fetch-disk-usage-details always.
  Check({{"filters", {"disk", "ls", "ids=1,2", "node-ids=3", "show-stats=true", "only-ready-for-removal=true"},
          "GET", kDisks, "[]", "", ""}});
  // Earlier rows sent GETs to the same path, so back() picks the request of the filters row. The
  // string is compared whole, which fixes the parameter order (by name), the repeated key for a
  // list (ids=1,2 becomes ids=1&ids=2) and the flags that are sent as false instead of being left
  // out.
  EXPECT_EQ(RequestsTo("GET", kDisks).back().query,
            "fetchDiskUsage=false&fetchStats=true&ids=1&ids=2&includeMarkedForRemoval=false&nodeIds=3&"
            "onlyReadyForRemoval=true");
}

// The totals are added up per component over the whole list and printed after the last disk. They
// come out sorted by name, hollin before zorrel, whereas each disk keeps the order of the reply.
TEST_F(DiskTest, ReservationsSummed) {
  // One component sits on both disks and the other on one, so a sum can be told from a plain
  // listing: 1073741824 + 2147483648 = 3221225472 bytes, which is 3.00 GiB, while hollin stays at
  // 1024.
  constexpr char kDisksWithReservations[] =
      R"([{"id":1,"reservations":[{"component":"kZorrel","reservedBytes":1073741824},)"
      R"({"component":"kHollin","reservedBytes":1024}]},)"
      R"({"id":2,"reservations":[{"component":"kZorrel","reservedBytes":2147483648}]}])";
  // A list without reservations gets no totals heading. A reservation without a component fails
  // the whole command, and not even the disk it belongs to is printed. With JSON output the
  // parameter changes the shape of the result: an object with Disks and TotalDiskReservations
  // replaces the bare list, and the totals are raw byte counts under the shortened component
  // names.
  Check({
      {"one component on two disks is printed once",
       {"disk", "ls", "sum-disk-reservations=true"},
       "GET",
       kDisks,
       kDisksWithReservations,
       "",
       "DISK ID                       : 1\n"
       "DISK RESERVATIONS             :\n"
       "    zorrel                    : 1.00 GiB\n"
       "    hollin                    : 1.00 KiB\n"
       "\n"
       "DISK ID                       : 2\n"
       "DISK RESERVATIONS             :\n"
       "    zorrel                    : 2.00 GiB\n"
       "\n"
       "TOTAL DISK RESERVATIONS       :\n"
       "    hollin                    : 1.00 KiB\n"
       "    zorrel                    : 3.00 GiB\n"},
      {"no reservations: no totals", {"disk", "ls", "sum-disk-reservations=true"}, "GET", kDisks, R"([{"id":4}])",
       "", "DISK ID                       : 4\n\n"},
      {"a reservation without component", {"disk", "ls", "sum-disk-reservations=true"}, "GET", kDisks,
       R"([{"id":4,"reservations":[{"reservedBytes":5}]}])", "", "Error: Component name cannot be nil\n", 1},
      {"json keys", {"disk", "ls", "sum-disk-reservations=true"}, "GET", kDisks, kDisksWithReservations, "",
       R"({"Disks":[{"id":1,"reservations":[{"component":"kZorrel","reservedBytes":1073741824},)"
       R"({"component":"kHollin","reservedBytes":1024}],"stats":null,"vaultId":null,)"
       R"("desiredWalLocation":null},{"id":2,"reservations":[{"component":"kZorrel","reservedBytes":2147483648}],)"
       R"("stats":null,"vaultId":null,"desiredWalLocation":null}],"TotalDiskReservations":{"hollin":1024,"zorrel":3221225472}})"
       "\n",
       0, {"--output=json"}},
  });
}

// A removal is judged by markDiskForRemoval in the reply, not by the status, which is 200 in these
// rows. False gives exit code 1, except in a validate-only run, where the report of the checks is
// the result asked for and the code stays 0. With neither a mark nor checks to show, a fixed error
// is printed.
TEST_F(DiskTest, EditsAndRemoval) {
  // Gigabytes are sent as bytes: 2 becomes 2 * 1073741824 = 2147483648. The large value is 2^34 +
  // 1, the second whole number whose size in bytes no longer fits 64 bits; unchecked, the product
  // would wrap round to 1073741824 and ask for 1 GiB. It and the value 0 are refused with no
  // request sent. The DELETE carries a body, in which cancelRemoval is the one member that tells a
  // cancel from a removal.
  Check({
      {"update without a capacity: refused", {"disk", "update", "id=7"}, "", "", "", "",
       "Error: At least one of [max-capacity usable-capacity] params should be specified.\n", 1, {}, 200, true},
      {"update", {"disk", "edit", "id=7", "usable-capacity=100"}, "PUT", V1("/disks/7"), R"({"id":7})",
       R"({"id":7,"maxUsableCapacityBytes":100,"stats":null,"vaultId":null,"desiredWalLocation":null})",
       "DISK ID                       : 7\n\n"},
      {"zorrel reservation in bytes", {"disk", "update-zorrel-reservation", "size-in-gigabytes=2"}, "PUT",
       V1("/updateZorrelDiskReservation"), "[]", R"({"zorrelDiskReservationBytes":2147483648})", ""},
      {"zorrel reservation of 0", {"disk", "edit-zorrel-resv", "size-in-gigabytes=0"}, "", "", "", "",
       "Error: Input Zorrel Disk reservation is invalid.\n", 1},
      {"zorrel reservation too large for bytes", {"disk", "edit-zorrel-resv", "size-in-gigabytes=17179869185"}, "",
       "", "", "", "Error: Invalid value 17179869185 for size-in-gigabytes: the size in bytes does not fit.\n", 1},
      {"remove", {"disk", "remove", "disk-id=7"}, "DELETE", V1("/disks/7"), R"({"id":7,"markDiskForRemoval":true})",
       R"({"id":7,"cancelRemoval":false,"validateOnly":false,"stats":null,"vaultId":null,"desiredWalLocation":null})",
       "Success: Disk ID:7 marked for removal.\n"},
      {"cancel removal", {"disk", "rem", "disk-id=7", "cancel=true"}, "DELETE", V1("/disks/7"),
       R"({"id":7,"markDiskForRemoval":true})",
       R"({"id":7,"cancelRemoval":true,"validateOnly":false,"stats":null,"vaultId":null,"desiredWalLocation":null})",
       "Success: Disk ID:7 marked-for-removal is cancelled\n"},
      {"pre-checks failed", {"disk", "remove", "disk-id=7", "validate-only=true"}, "DELETE", V1("/disks/7"),
       R"({"id":7,"markDiskForRemoval":false,"validationChecks":[{"validation":"kSpace","isPassed":false,)"
       R"("message":"too full"},{"validation":"kNodes","isPassed":true}]})",
       "?",
       "DISK ID                       : 7\n"
       "MARKED FOR REMOVAL            : false\n"
       "VALIDATION CHECKS             :\n"
       "    VALIDATION TYPE           : kSpace\n"
       "    VALIDATION PASSED         : false\n"
       "    MESSAGE                   : too full\n"
       "     VALIDATION TYPE           : kNodes\n"
       "    VALIDATION PASSED         : true\n"
       " "},
      // Not a validate-only run: the disk was not marked, return code 1.
      {"removal refused by its pre-checks", {"disk", "remove", "disk-id=7"}, "DELETE", V1("/disks/7"),
       R"({"id":7,"markDiskForRemoval":false,"validationChecks":[{"validation":"kSpace","isPassed":false}]})", "?",
       "DISK ID                       : 7\n"
       "MARKED FOR REMOVAL            : false\n"
       "VALIDATION CHECKS             :\n"
       "    VALIDATION TYPE           : kSpace\n"
       "    VALIDATION PASSED         : false\n"
       " ",
       1},
      {"refused without checks", {"disk", "remove", "disk-id=7"}, "DELETE", V1("/disks/7"),
       R"({"id":7,"markDiskForRemoval":false})", "?",
       "Error: Disk removal command unsuccessful with nil error returned.\n", 1},
  });
}

// Rows that reach the agent pass cluster-id, because Check allows one request per row and fetching
// the ID would add a second. The fetch has its own test below.
TEST_F(DiskTest, NodeLevelOperationsWithClusterId) {
  // Parameters not given still appear in some bodies: node-id as 0, diskSerial as an empty string,
  // diskPaths as null. Nodes with nothing to report are skipped together with their heading, so
  // node 4 leaves no trace in the free disks or in the assimilate answer. Inventory drops the
  // lines of absent fields, which leaves S2 with its serial alone. Identify takes exactly one of
  // disk-id and node-id, hence a row for neither and one for both.
  Check({
      {"mark offline", {"disk", "mark-offline", "cluster-id=9", "disk-id=4"}, "POST", kMarkOffline,
       R"({"message":"offline"})", R"({"clusterId":9,"diskId":4,"offline":true,"clusterConfigUpdateDone":false})",
       "MESSAGE                       : offline\n"},
      {"forget", {"disk", "forget", "cluster-id=9", "disk-id=4", "disk-serial=S4"}, "POST", kForget,
       R"({"message":"forgotten"})", R"({"clusterId":9,"diskId":4,"diskSerial":"S4"})",
       "MESSAGE                       : forgotten\n"},
      {"no free disks print nothing", {"disk", "ls-free-disks", "cluster-id=9"}, "POST", kDiscover,
       R"({"nodeRespList":[{"nodeId":3,"chassisSerial":"C1","slotNumber":1}]})", R"({"clusterId":9,"nodeId":0})",
       ""},
      {"free disks", {"disk", "discover-free-disks", "cluster-id=9", "node-id=3"}, "POST", kDiscover,
       R"({"nodeRespList":[{"nodeId":3,"chassisSerial":"C1","slotNumber":1,"freeDisks":[{"diskSerial":"S5",)"
       R"("diskPath":"/dev/sdc","sizeBytes":1073741824}]},{"nodeId":4}]})",
       R"({"clusterId":9,"nodeId":3})",
       "CHASSIS NAME                  : C1\n"
       "NODE ID                       : 3\n"
       "NODE SLOT NUMBER              : 1\n"
       "\n"
       "    DISK SERIAL               : S5\n"
       "    DISK PATH                 : /dev/sdc\n"
       "    MAXIMUM PHYSICAL CAPACITY : 1.00 GiB\n"
       "\n"},
      {"assimilate", {"disk", "assimilate", "cluster-id=9", "disk-serials=S5,S6"}, "POST", kAssimilate,
       R"({"nodeRespList":[{"nodeId":3,"chassisSerial":"C1","slotNumber":1,"assimilateAcks":["S5 ok","S6 ok"]},)"
       R"({"nodeId":4}]})",
       R"({"clusterId":9,"nodeId":0,"diskSerials":["S5","S6"],"diskPaths":null,"isMetadata":false})",
       "CHASSIS NAME                  : C1\n"
       "NODE ID                       : 3\n"
       "NODE SLOT NUMBER              : 1\n"
       "    MESSAGE                   : S5 ok\n"
       "    MESSAGE                   : S6 ok\n"},
      {"assimilate needs a cluster or a node", {"disk", "assimilate", "disk-serials=S5"}, "", "", "", "",
       "Error: At least one of [cluster-id node-id] params should be specified.\n", 1, {}, 200, true},
      {"identify", {"disk", "ident", "cluster-id=9", "disk-id=4", "identify=false"}, "POST", kIdentify,
       R"({"message":"LED off"})",
       R"({"clusterId":9,"diskId":4,"nodeId":0,"diskSerial":"","identifyStatus":false})", "Success: LED off\n"},
      {"identify by neither", {"disk", "identify", "cluster-id=9", "identify=true"}, "", "", "", "",
       "Error: Exactly one of [disk-id node-id] params should be specified.\n", 1, {}, 200, true},
      {"identify by both", {"disk", "identify", "disk-id=4", "node-id=3", "identify=true"}, "", "", "", "",
       "Error: Exactly one of [disk-id node-id] params should be specified.\n", 1, {}, 200, true},
      {"extend", {"disk", "extend", "cluster-id=9", "node-id=3"}, "POST", kExtend, R"({"message":"extended"})",
       R"({"clusterId":9,"nodeId":3})", "MESSAGE                       : extended\n"},
      {"inventory", {"disk", "inventory", "cluster-id=9", "node-id=3"}, "POST", kInventory,
       R"({"nodeId":3,"disks":[{"serial":"S1","path":"/dev/sda","type":"SSD","diskId":8,"nodeId":3},{"serial":"S2"}]})",
       R"({"clusterId":9,"nodeId":3})",
       "DISK TYPE                     : SSD\n"
       "DISK SERIAL                   : S1\n"
       "DISK PATH                     : /dev/sda\n"
       "DISK ID                       : 8\n"
       "CURRENT NODE ID               : 3\n"
       "\n"
       "DISK SERIAL                   : S2\n"
       "\n"},
  });
}

// Written as its own loop because the command makes two requests, the GET of the cluster and then
// the POST to the agent, which Check would reject.
TEST_F(DiskTest, ClusterIdFetchedWhenNotGiven) {
  struct Case {
    const char* name;
    // The scripted answer to the cluster request, and the one input that differs between the
    // cases.
    fake_mgmt::Reply cluster;
    std::string out;
    int code;
    // POSTs expected at the agent: 0 when no ID could be had, so the operation must stop before it
    // touches a node.
    int agentCalls;
  } cases[] = {
      {"fetched", fake_mgmt::Reply::Json(200, R"({"id":77,"name":"c"})"), "MESSAGE                       : ok\n", 0,
       1},
      {"no ID", fake_mgmt::Reply::Json(200, R"({"name":"c"})"), "Error: Cluster ID is nil\n", 1, 0},
      {"refused", fake_mgmt::Reply::Error(500, "down"), "Error: down\n", 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counts below are exact per case; requests left from the case before would be added to
    // them.
    server().ClearRequests();
    server().Script("GET", kCluster, {c.cluster});
    // Scripted for the failing cases too, so a POST sent by mistake would find an answer and show
    // up in the count.
    server().Script("POST", kExtend, {fake_mgmt::Reply::Json(200, R"({"message":"ok"})")});
    CliRun r = Cli({"disk", "extend", "node-id=3"});
    EXPECT_EQ(r.code, c.code) << r.err;
    EXPECT_TRUE(cli_runner::SameText(r.out, c.out));
    EXPECT_EQ(Count("GET", kCluster), 1);
    EXPECT_EQ(Count("POST", kExtend), c.agentCalls);
    // A body exists just when the agent was called. The 77 can come from nowhere but the cluster's
    // reply, since the command line gives no more than the node.
    if (c.agentCalls) { EXPECT_EQ(LastBody("POST", kExtend), R"({"clusterId":77,"nodeId":3})"); }
  }
}

}  // namespace
}  // namespace cluster_test
