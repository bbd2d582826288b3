// Cluster snapshots and the snapfs traffic route through quelby_cli against
// the stand-in service.
#include "quelby/cli/main/exchange_table.h"

namespace cluster_test {
namespace {

using cli_runner::CliRun;
using cli_runner::SameText;

// Jobs are started through paths under /cluster, while their progress is read from paths under
// /node.
const std::string kCreate = Agent("/cluster/create_snapshot");
const std::string kRestore = Agent("/cluster/restore_snapshot");
const std::string kCreateStatus = Agent("/node/create_snapshot_status");
const std::string kRestoreStatus = Agent("/node/restore_snapshot_status");
const std::string kConfigUpdate = Agent("/cluster/config_update");

// The text has to be distinctive: the log search at the end of CreateAndRestore proves something
// only while nothing else prints these characters.
constexpr char kPlantedToken[] = "PLANTED-SNAP-TOKEN-3k";

class ClusterSnapshotsTest : public ExchangeTest {};

TEST_F(ClusterSnapshotsTest, CreateAndRestore) {
  // A whole name=value word, shared by the restore that is sent and the one that is refused, so
  // the log search covers both outcomes.
  const std::string token = std::string("remote-storage-api-token=") + kPlantedToken;
  // A version left out still travels as an empty string, and an empty message in the answer prints
  // nothing. A plain restore likewise sends the remote members with their empty values. The remote
  // address and token without restore-to-new-cluster end in exit code 1. The 409 row answers with
  // plain text instead of JSON, and that text becomes the error line.
  Check({
      {"create without a version", {"cluster", "create-snapshot", "cluster-id=7"}, "POST", kCreate,
       R"({"message":"snapshot started"})", R"({"clusterId":7,"snapshotVersion":""})",
       "MESSAGE                       : snapshot started\n"},
      {"create with a version", {"cluster", "create-snapshot", "cluster-id=7", "snapshot-version=v-2"}, "POST",
       kCreate, R"({"message":""})", R"({"clusterId":7,"snapshotVersion":"v-2"})", ""},
      {"restore in place", {"cluster", "restore-snapshot", "cluster-id=7", "snapshot-version=v-2"}, "POST", kRestore,
       R"({"message":"restore started"})",
       R"({"clusterId":7,"snapshotVersion":"v-2","restoreToNewCluster":false,"remoteStorageMgtIp":"",)"
       R"("remoteStorageApiToken":""})",
       "MESSAGE                       : restore started\n"},
      {"restore to a new cluster",
       {"cluster", "restore-snapshot", "cluster-id=7", "snapshot-version=v-2", "restore-to-new-cluster=true",
        "remote-storage-mgt-ip=10.2.2.2", token},
       "POST", kRestore, R"({"message":"restore started"})",
       std::string(R"({"clusterId":7,"snapshotVersion":"v-2","restoreToNewCluster":true,)"
                   R"("remoteStorageMgtIp":"10.2.2.2","remoteStorageApiToken":")") +
           kPlantedToken + R"("})",
       "MESSAGE                       : restore started\n"},
      {"the three remote parameters only together",
       {"cluster", "restore-snapshot", "cluster-id=7", "snapshot-version=v-2", "remote-storage-mgt-ip=10.2.2.2", token},
       "", "", "", "", "Error: ", 1, {}, 200, true},
      {"the agent's refusal", {"cluster", "create-snapshot", "cluster-id=7"}, "POST", kCreate,
       "another snapshot is running", "?", "Error: another snapshot is running\n", 1, {}, 409},
  });
  // This has to follow the table, since only then have the commands carrying the token run.
  EXPECT_EQ(Logs().find(kPlantedToken), std::string::npos);
}

TEST_F(ClusterSnapshotsTest, TheStateOfEachJobByItsName) {
  // The number is printed by name: 5 gives kBackingUpLocalDataToRemote and 14 gives
  // kBgOpCompleted. State 0 and an empty operation drop their lines. The create answer spells the
  // member "state" and the restore answer "State", so the two cannot share one key. JSON output
  // keeps the service's spelling and the bare number, here 11.
  Check({
      {"create", {"cluster", "create-snapshot-status"}, "GET", kCreateStatus,
       R"({"request":"create v-2","currentOperation":"uploading","state":5})", "",
       "REQUEST                       : create v-2\n"
       "STATE                         : kBackingUpLocalDataToRemote\n"
       "CURRENT OPERATION             : uploading\n"},
      {"create, state 0 left out", {"cluster", "create-snapshot-status"}, "GET", kCreateStatus,
       R"({"request":"create v-2","currentOperation":"","state":0})", "",
       "REQUEST                       : create v-2\n"},
      {"restore: its state under a capital S", {"cluster", "restore-snapshot-status"}, "GET", kRestoreStatus,
       R"({"request":"restore v-2","currentOperation":"","State":14})", "",
       "REQUEST                       : restore v-2\n"
       "STATE                         : kBgOpCompleted\n"},
      {"restore as json", {"cluster", "restore-snapshot-status"}, "GET", kRestoreStatus,
       R"({"request":"r","currentOperation":"c","State":11})", "",
       "{\"request\":\"r\",\"currentOperation\":\"c\",\"State\":11}\n", 0, {"-output=json"}},
  });
}

TEST_F(ClusterSnapshotsTest, TrafficRouteSendsOnlyItsFlag) {
  // No cluster id is given, so the body carries clusterId 0. The flag is written out for false as
  // well as for true, so turning the route off is an explicit request.
  Check({
      {"off", {"cluster", "route-snapfs-traffic-broker", "enable=false"}, "POST", kConfigUpdate,
       R"({"message":"snapfs traffic goes direct"})", R"({"clusterId":0,"RouteSnapFsTrafficThroughBroker":false})",
       "Success: snapfs traffic goes direct\n"},
      {"on", {"cluster", "route-snapfs-traffic-broker", "enable=true"}, "POST", kConfigUpdate,
       R"({"message":"through the broker"})", R"({"clusterId":0,"RouteSnapFsTrafficThroughBroker":true})",
       "Success: through the broker\n"},
  });
}

}  // namespace
}  // namespace cluster_test
