// nfs-share: the node-agent requests of the share operations (cluster id
// from the parameter or the connected cluster) with their layouts, and the
// remote-storage registration, whose API token no output shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quelby/cli/main/secret_check.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;
using nlohmann::json;

// Checks the nfs-share commands in two groups. The share operations POST to node-agent paths, and
// some first GET the connected cluster to learn its id. The remote-storage commands register,
// update, list and delete entries under kStorage, and their outputs are searched for the API
// token. Tests script the replies, run the command through Run or RunHiding, then compare the
// output, the exit code and often the request body.
const std::string kAgent = fake_mgmt::kAgentPrefix;
constexpr char kCluster[] = "/quelbyservices/api/v1/public/cluster";
constexpr char kStorage[] = "/v2/remote-storage";

class NfsShareTest : public cli_runner::SecretCliTest {
 protected:
  // Gives the tests a connected cluster with id 321. The id differs from the 7 typed as cluster-id
  // below, so a request body shows which source its id came from.
  void SetUp() override {
    SecretCliTest::SetUp();
    server().On("GET", kCluster, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, R"({"id":321})"); });
  }
  // Puts the entity name in front, so callers pass only the operation and its parameters. Calls to
  // RunHiding do not pass through here and name nfs-share themselves.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "nfs-share");
    return Cli(words, flags);
  }
};

TEST_F(NfsShareTest, ShareRequestsAndLayouts) {
  // Bodies are compared as exact text, so field order counts and so do the values sent for
  // parameters left out: nodeId 0, an empty name list, an empty suffix. Sizes print in binary
  // units with two decimals: 1536 bytes is 1536 / 1024 = 1.50 KiB, while 512 stays "512 bytes". A
  // mount prints one indented line per acknowledgement, so node 4, which has none, adds nothing.
  struct Case {
    std::vector<std::string> words;
    std::string path;    // node-agent path
    std::string body;    // request sent
    std::string answer;  // node agent's answer
    std::string out;
  } cases[] = {
      {{"list", "cluster-id=7"}, "/nfsshare/list", R"({"clusterId":7})",
       R"({"nfsShares":[{"fsName":"fs1","fsSizeBytes":1073741824,"fsUsedBytes":0,"dataVip":"10.2.0.5",)"
       R"("exportPath":"/fs1","mountPath":"/mnt/fs1","tier":"SATA-HDD","spaceTotal":2048,"spaceUsed":512,)"
       R"("spaceAvailable":1536,"usageInPercentage":25,"diskId":41,"nodeId":3,"nodeIp":"10.1.0.3",)"
       R"("clusterId":7,"status":"kMounted","reason":""}]})",
       "FILE SYSTEM NAME              : fs1\n"
       "FILE SYSTEM SIZE              : 1.00 GiB\n"
       "DATA VIP                      : 10.2.0.5\n"
       "EXPORT PATH                   : /fs1\n"
       "MOUNT PATH                    : /mnt/fs1\n"
       "STORAGE TIER                  : SATA-HDD\n"
       "MAXIMUM PHYSICAL CAPACITY     : 2.00 KiB\n"
       "DISK SPACE USED               : 512 bytes\n"
       "DISK SPACE AVAILABLE          : 1.50 KiB\n"
       "USAGE IN PERCENTAGE           : 25\n"
       "DISK ID                       : 41\n"
       "CURRENT NODE ID               : 3\n"
       "NODE IP                       : 10.1.0.3\n"
       "STATUS                        : kMounted\n"
       "\n"},
      // Without cluster-id: the connected cluster's id.
      {{"list"}, "/nfsshare/list", R"({"clusterId":321})", R"({"nfsShares":[]})", ""},
      {{"configure", "available-capacity=1000", "data-vips=10.2.0.5,10.2.0.6"}, "/nfsshare/configure",
       R"({"availableCapacity":1000,"dataVips":["10.2.0.5","10.2.0.6"]})", R"({"message":"2 shares created"})",
       "MESSAGE                       : 2 shares created\n"},
      {{"mount", "nfs-share-names=fs1,fs2", "data-vips=10.2.0.5", "storage-tier=SATA-SSD"}, "/nfsshare/mount",
       R"({"nodeId":0,"nfsShareNames":["fs1","fs2"],"dataVips":["10.2.0.5"],"StorageTier":"SATA-SSD"})",
       R"({"nodeRespList":[{"nodeId":3,"nfsShareMountAcks":[{"nfsSharePath":"/fs1","message":"fs1 mounted"},)"
       R"({"nfsSharePath":"/fs2","message":"fs2 mounted"}]},{"nodeId":4,"nfsShareMountAcks":[]}]})",
       "    MESSAGE                   : fs1 mounted\n"
       "    MESSAGE                   : fs2 mounted\n"},
      {{"migrate", "disk-id=41", "node-id=4"}, "/nfsshare/migrate", R"({"diskId":41,"nodeId":4})",
       R"({"message":"moving"})", "MESSAGE                       : moving\n"},
      // Selected by names: the cluster's own id is still sent.
      {{"create-snapshot", "nfs-share-names=fs1", "suffix=daily"}, "/nfsshare/create_snapshot",
       R"({"clusterId":321,"nodeId":0,"nfsShareNames":["fs1"],"suffix":"daily"})",
       R"({"nfsShareSnapshotNames":["fs1.daily"],"message":""})",
       "MESSAGE                       : \n"
       "    FILE SYSTEM SNAPSHOT      : fs1.daily\n"},
      {{"create-snapshot", "node-id=3"}, "/nfsshare/create_snapshot",
       R"({"clusterId":321,"nodeId":3,"nfsShareNames":[],"suffix":""})",
       R"({"nfsShareSnapshotNames":null,"message":"none to take"})", "MESSAGE                       : none to take\n"},
      {{"update-data-vips", "data-vips=10.2.0.9"}, "/nfsshare/update_data_vip", R"({"dataVips":["10.2.0.9"]})",
       R"({"message":"remounted"})", "MESSAGE                       : remounted\n"},
  };
  for (const auto& c : cases) {
    // The reply is scripted on the path the case expects, and LastBody reads that same path, so a
    // request sent elsewhere fails the case.
    server().Script("POST", kAgent + c.path, {Reply::Json(200, c.answer)});
    CliRun r = Run(c.words);
    EXPECT_EQ(r.code, 0) << c.words[0] << r.out;
    EXPECT_EQ(LastBody("POST", kAgent + c.path), c.body) << c.words[0];
    EXPECT_EQ(r.out, c.out) << c.words[0];
  }
  // The answer itself in the JSON mode.
  server().Script("POST", kAgent + "/nfsshare/migrate", {Reply::Json(200, R"({"message":"moving"})")});
  EXPECT_EQ(Run({"migrate", "disk-id=1", "node-id=2"}, {"-output=json"}).out, "{\"message\":\"moving\"}\n");
  // Three cases need the connected cluster's id: the list without cluster-id and the two
  // snapshots. The list with cluster-id=7 and the other operations do not ask for it.
  EXPECT_EQ(Count("GET", kCluster), 3);
}

TEST_F(NfsShareTest, ShareFailuresAndRefusals) {
  // The two replies are used up in order: list gets the 503 and passes its message on, then
  // create-snapshot gets a cluster without an id and reports it as nil.
  server().Script("GET", kCluster, {Reply::Error(503, "cluster busy"), Reply::Json(200, "{}")});
  CliRun busy = Run({"list"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_EQ(busy.out, "Error: cluster busy\n");
  CliRun nil = Run({"create-snapshot", "node-id=3"});
  EXPECT_EQ(nil.code, 1);
  EXPECT_EQ(nil.out, "Error: Cluster ID is nil\n");
  server().Script("POST", kAgent + "/nfsshare/configure", {Reply::Error(500, "no capacity")});
  CliRun failed = Run({"configure", "available-capacity=1", "data-vips=10.2.0.5"});
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "Error: no capacity\n");

  // Exactly one selector is allowed, so both none and two must be refused.
  for (auto params : std::vector<std::vector<std::string>>{{}, {"cluster-id=1", "node-id=2"}}) {
    std::vector<std::string> words = {"create-snapshot"};
    words.insert(words.end(), params.begin(), params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1);
    // rfind with position 0 matches only at the start, so this is a prefix test that lets more
    // text follow the message.
    EXPECT_EQ(r.out.rfind("Error: Exactly one of [cluster-id node-id nfs-share-names] params should be specified.", 0),
              0u)
        << r.out;
  }
  // Differs from the accepted mount above in having no storage-tier. Only the exit code and the
  // absence of a request are checked, not the message.
  CliRun missing = Run({"mount", "nfs-share-names=fs1", "data-vips=10.2.0.5"});
  EXPECT_EQ(missing.code, 1);
  // Covers the run with the nil cluster id as well as the two refused selections.
  EXPECT_EQ(Count("POST", kAgent + "/nfsshare/create_snapshot"), 0);
  EXPECT_EQ(Count("POST", kAgent + "/nfsshare/mount"), 0);
}

TEST_F(NfsShareTest, RemoteStorageNeverShowsTheToken) {
  // The service echoes the token back; nothing printed may hold it.
  server().On("POST", kStorage, [](const fake_mgmt::RecordedRequest& r) {
    // The reply is the request plus an id and a uuid. The uuid appears in neither expected output
    // below, while the id does.
    json info = json::parse(r.body);
    info["id"] = 17;
    info["flashbladeParams"]["uuid"] = "fb-uuid";
    return Reply::Json(200, info.dump());
  });
  const std::string registered =
      "ID                            : 17\n"
      "PRODUCT                       : FlashBlade\n"
      "FLASHBLADE IP ADDRESS         : 10.9.0.1\n"
      "\n";
  for (const char* format : {"-output=default", "-output=json", "-output=prettyjson"}) {
    CliRun r = RunHiding({"nfs-share", "register-remote-storage", "ip=10.9.0.1", "api-token=T-0ken-77"},
                         {"T-0ken-77"}, {format});
    EXPECT_EQ(r.code, 0) << r.out;
    // JSON output is parsed before it is compared, so one expected value serves both the compact
    // and the pretty format.
    if (std::string(format) == "-output=default")
      EXPECT_EQ(r.out, registered);
    else  // the typed record with the returned id; the always-written token member is null
      EXPECT_EQ(json::parse(r.out),
                json::parse(R"({"id":17,"product":"FlashBlade","flashbladeParams":{"registrationParams":)"
                            R"({"ip":"10.9.0.1","apiToken":null},"assignedDataVips":null,"availableDataVips":null}})"));
  }
  // The service must still receive the real token, as hiding it concerns the output alone.
  EXPECT_EQ(json::parse(LastBody("POST", kStorage)),
            json::parse(R"({"product":"FlashBlade","flashbladeParams":{"registrationParams":{"ip":"10.9.0.1",)"
                        R"("apiToken":"T-0ken-77"},"assignedDataVips":null,"availableDataVips":null}})"));

  server().On("PATCH", std::string(kStorage) + "/17", [](const fake_mgmt::RecordedRequest& r) {
    json info = json::parse(r.body);
    info["id"] = 17;
    return Reply::Json(200, info.dump());
  });
  CliRun up = RunHiding({"nfs-share", "update-remote-storage", "id=17", "ip=10.9.0.2", "api-token=New-T-88"},
                        {"New-T-88"});
  EXPECT_EQ(up.code, 0) << up.out;
  // Compares what is printed before PRODUCT, which has to be the ID line alone. Without a PRODUCT
  // line the whole output would be compared.
  EXPECT_EQ(up.out.substr(0, up.out.find("PRODUCT")), "ID                            : 17\n");
  auto patch = RequestsTo("PATCH", std::string(kStorage) + "/17");
  // Stops the test unless there is exactly one PATCH, since patch[0] is read next.
  ASSERT_EQ(patch.size(), 1u);
  EXPECT_EQ(patch[0].Header("Content-Type"), "application/json");
  EXPECT_EQ(json::parse(patch[0].body)["flashbladeParams"]["registrationParams"]["apiToken"], "New-T-88");
}

TEST_F(NfsShareTest, RemoteStoragesListedAndDeleted) {
  // Three listings in order: two entries, an empty list and a null list.
  server().Script("GET", kStorage,
                  {Reply::Json(200, R"({"remoteStorages":[{"id":17,"product":"FlashBlade","flashbladeParams":)"
                                    R"({"registrationParams":{"ip":"10.9.0.1","apiToken":"Listed-T-1"},"uuid":"u1",)"
                                    R"("assignedDataVips":["10.2.0.5","10.2.0.6"],"assignedCapacityBytes":3221225472}},)"
                                    R"({"id":18,"product":"FlashBlade"}]})"),
                   Reply::Json(200, R"({"remoteStorages":[]})"), Reply::Json(200, R"({"remoteStorages":null})")});
  CliRun two = RunHiding({"nfs-share", "list-remote-storages"}, {"Listed-T-1"});
  EXPECT_EQ(two.code, 0);
  // 3221225472 bytes is 3 * 1073741824, hence 3.00 GiB. Storage 18 has no flashbladeParams, so it
  // shrinks to its id and product instead of printing empty lines.
  EXPECT_EQ(two.out,
            "ID                            : 17\n"
            "PRODUCT                       : FlashBlade\n"
            "FLASHBLADE ID                 : u1\n"
            "ASSIGNED CAPACITY             : 3.00 GiB\n"
            "DATA VIPS                     : 10.2.0.5, 10.2.0.6\n"
            "FLASHBLADE IP ADDRESS         : 10.9.0.1\n"
            "\n"
            "ID                            : 18\n"
            "PRODUCT                       : FlashBlade\n"
            "\n");
  // Uses up the second and third replies: an empty list and a null one print the same message, and
  // neither is an error.
  for (int i = 0; i < 2; ++i) {
    CliRun none = Run({"list-remote-storages"});
    EXPECT_EQ(none.code, 0);
    EXPECT_EQ(none.out, "Success: No registered remote storage in cluster.\n\n");
  }
  const std::string one = std::string(kStorage) + "/17";
  // The same command runs twice, first accepted and then answered with a 404, whose message
  // becomes the error text.
  server().Script("DELETE", one, {Reply::Json(200, "{}"), Reply::Error(404, "unknown storage")});
  CliRun del = Run({"delete-remote-storage", "id=17"});
  EXPECT_EQ(del.code, 0);
  EXPECT_EQ(del.out, "Success: Remote storage with id 17 unregistered succesfully.\n");
  CliRun gone = Run({"delete-remote-storage", "id=17"});
  EXPECT_EQ(gone.code, 1);
  EXPECT_EQ(gone.out, "Error: unknown storage\n");
}

}  // namespace
