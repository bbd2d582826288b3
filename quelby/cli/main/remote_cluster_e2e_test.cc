// remote-cluster against a stand-in that keeps one registration: create,
// list, update and delete; the override windows added (twice), removed and
// refused; the remote storage domains listed; no output holds the password
// or the encryption key.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quelby/cli/main/secret_check.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;
using nlohmann::json;

// The tests drive remote-cluster commands against one registration held in stored_. The GET
// handler lists it and the PUT handler replaces it, so a change can be checked twice: in the body
// that was sent, through LastPut(), and in what stored_ holds afterwards. Tests also edit stored_
// directly to set up a starting state, and script single replies where the handlers do not fit, as
// for storage domain lookups. Commands whose output must hide secrets go through RunHiding, the
// others through Run.
constexpr char kPath[] = "/quelbyservices/api/v1/public/remoteClusters";
// The 5 here has to agree with clusterId in kStored and with the query that the GET handler looks
// for.
constexpr char kPath5[] = "/quelbyservices/api/v1/public/remoteClusters/5";
// Remote storage domains are asked for here first; kPlainBoxes is asked after this path fails.
constexpr char kRelayBoxes[] = "/quelbyservices/api/v1/public/remoteClusterApi/5/public/viewBoxes";
constexpr char kPlainBoxes[] = "/quelbyservices/api/v1/remoteClusterApi/5/public/viewBoxes";
// Local storage domains, looked up when a mapping is added, or removed by name.
constexpr char kLocalBoxes[] = "/quelbyservices/api/v1/public/viewBoxes";

// A registration with every field the record declares: one window, one
// mapping, access credentials with their secrets.
constexpr char kStored[] =
    R"({"isStale":false,"localIps":["10.1.0.1"],"tenantId":"t1","multiTenancyEnabled":true,)"
    R"("tenantViewBoxSharingEnabled":false,"clusterId":5,"clusterIncarnationId":77,)"
    R"("name":"dr-site","remoteIps":["10.0.0.1","10.0.0.2"],"bandwidthLimit":{"rateLimitBytesPerSec":1048576,)"
    R"("bandwidthLimitOverrides":[{"bytesPerSecond":2048,"timePeriods":{"days":["kMonday"],)"
    R"("startTime":{"hour":8,"minute":0},"endTime":{"hour":18,"minute":30}}}],"timezone":"Europe/Oslo",)"
    R"("ioRate":"kHigh"},)"
    R"("allEndpointsReachable":true,"viewBoxPairInfo":[{"localViewBoxId":3,"remoteViewBoxId":12}],)"
    R"("userName":"admin","compressionEnabled":true,"encryptionKey":"Stored-Key-1","networkInterface":"bond0",)"
    R"("purposeReplication":true,"purposeRemoteAccess":false,"remoteAccessCredentials":{"username":"ra",)"
    R"("domain":"LOCAL","password":"Cred-Pass-1","certificate":"CERT","privateKey":"Priv-Key-1","otpCode":"Otp-991",)"
    R"("otpType":"Totp","skipForcePasswordChange":true,"primaryClusterUsername":"pu","primaryClusterUserSid":"S-1",)"
    R"("primaryClusterId":9},"autoRegistration":true,"description":"dr pair","autoRegisterTarget":true,)"
    R"("reverseRegisted":false})";
// Its secrets: none is ever printed.
const std::vector<std::string> kStoredSecrets = {"Stored-Key-1", "Cred-Pass-1", "Priv-Key-1", "Otp-991"};

// A registration as a change sends it back: the listing-only members left out.
json Sent(json rc) {
  // Works on a copy, so the caller's record stays whole. Erasing a key that is absent does
  // nothing, so a record that has already lost these members passes through unchanged.
  for (const char* k : {"isStale", "localIps", "tenantId", "multiTenancyEnabled", "tenantViewBoxSharingEnabled"})
    rc.erase(k);
  return rc;
}

// The text form of kStored, compared byte for byte. Rates are scaled: 1048576 prints as 1.00 MiBps
// and 2048 as 2.00 KiBps. Hours and minutes are padded, so hour 8, minute 0 gives 08:00. The
// domain names are <nil> because the stored mapping holds only ids. Of the two blank lines at the
// end, one closes the mapping and one the record.
const char kStoredText[] =
    "REMOTE CLUSTER ID             : 5\n"
    "REMOTE CLUSTER INCARNATION ID : 77\n"
    "REMOTE CLUSTER NAME           : dr-site\n"
    "CLUSTER SETTINGS STALE        : false\n"
    "BANDWIDTH LIMIT (BYTES PER SEC): 1.00 MiBps\n"
    "BANDWIDTH LIMIT TIMEZONE      : Europe/Oslo\n"
    "BANDWIDTH LIMIT OVERRIDE WINDOWS:\n"
    "    BANDWIDTH LIMIT (BYTES PER SEC): 2.00 KiBps\n"
    "    DAYS OF WEEK              : [Mon]\n"
    "    START TIME                : 08:00\n"
    "    END TIME                  : 18:30\n"
    "\n"
    "ALL REMOTE NODES REACHABLE    : true\n"
    "REMOTE IPS                    : 10.0.0.1, 10.0.0.2\n"
    "USER NAME                     : admin\n"
    "INTERFACE NAME                : bond0\n"
    "LOCAL IPS                     : 10.1.0.1\n"
    "COMPRESSION ENABLED           : true\n"
    "STORAGE DOMAIN MAPPING        :\n"
    "    LOCAL STORAGE DOMAIN ID   : 3\n"
    "    LOCAL STORAGE DOMAIN NAME : <nil>\n"
    "    REMOTE STORAGE DOMAIN ID  : 12\n"
    "    REMOTE STORAGE DOMAIN NAME: <nil>\n"
    "\n"
    "\n";

// Holds the registration and the two handlers that nearly all the tests rely on; the fixture is
// built anew for each test, so changes to stored_ do not leak between tests.
class RemoteClusterTest : public cli_runner::SecretCliTest {
 protected:
  void SetUp() override {
    // The base class is set up before any handler is put on server().
    SecretCliTest::SetUp();
    stored_ = json::parse(kStored);
    // The handler captures this and reads stored_ at the time of the request, so a test can change
    // the record between commands.
    server().On("GET", kPath, [this](const fake_mgmt::RecordedRequest& r) {
      // A query such as clusterIds=6 or clusterNames=a gets an empty list, which is what leads to
      // the "does not exist" errors.
      if (stored_.is_null() || r.query.find("clusterIds=5") == std::string::npos) return Reply::Json(200, "[]");
      // The listing is an array even for one record; json::array makes that explicit.
      return Reply::Json(200, json::array({stored_}).dump());
    });
    // The service keeps what it is sent, but never the password.
    server().On("PUT", kPath5, [this](const fake_mgmt::RecordedRequest& r) {
      // The body replaces the record and is not merged into it, so a member left out of the PUT is
      // gone from stored_ too.
      stored_ = json::parse(r.body);
      stored_.erase("password");
      return Reply::Json(200, stored_.dump());
    });
  }
  // Puts the entity name in front, so callers start with the operation. RunHiding does not do this
  // and needs "remote-cluster" spelled out.
  CliRun Run(std::vector<std::string> words, std::vector<std::string> flags = {}) {
    words.insert(words.begin(), "remote-cluster");
    return Cli(words, flags);
  }
  // Parsed, so comparisons do not depend on member order. Call it after a command that has sent a
  // PUT.
  json LastPut() { return json::parse(LastBody("PUT", kPath5)); }

  // The registration as the service holds it, shared by the handlers and the tests.
  json stored_;
};

TEST_F(RemoteClusterTest, CreateSendsWhatIsGivenAndPrintsNoSecret) {
  // One reply for each of the two creates. Both return kStored whatever was sent, so the reply
  // brings secrets that the command line never held.
  server().Script("POST", kPath, {Reply::Json(200, kStored), Reply::Json(200, kStored)});
  CliRun r = RunHiding({"remote-cluster", "create", "remote-ips=10.0.0.1,10.0.0.2,10.0.0.1", "user-name=admin",
                        "password=Remote-Pass-1"},
                       {"Remote-Pass-1", "Stored-Key-1", "Cred-Pass-1", "Priv-Key-1", "Otp-991"});
  EXPECT_EQ(r.code, 0) << r.out;
  // Only the given params appear; the optional members are left out, not sent with defaults.
  EXPECT_EQ(json::parse(LastBody("POST", kPath)),
            json::parse(R"({"password":"Remote-Pass-1","remoteIps":["10.0.0.1","10.0.0.2"],"userName":"admin"})"));
  EXPECT_EQ(r.out, kStoredText);

  // Every optional param at once: false is sent as a real value, not dropped, and
  // bandwidth-limit=4096 goes one level down, as rateLimitBytesPerSec inside bandwidthLimit.
  CliRun all = RunHiding({"remote-cluster", "add", "remote-ips=10.0.0.9", "user-name=u", "password=Remote-Pass-2",
                          "all-endpoints-reachable=false", "interface-name=bond1", "bandwidth-limit=4096",
                          "compression-enabled=true", "encryption-key=New-Key-2"},
                         {"Remote-Pass-2", "New-Key-2", "Stored-Key-1", "Cred-Pass-1", "Priv-Key-1", "Otp-991"},
                         {"-output=prettyjson"});
  EXPECT_EQ(all.code, 0) << all.out;
  EXPECT_EQ(json::parse(LastBody("POST", kPath)),
            json::parse(R"({"password":"Remote-Pass-2","remoteIps":["10.0.0.9"],"bandwidthLimit":)"
                        R"({"rateLimitBytesPerSec":4096},"allEndpointsReachable":false,"userName":"u",)"
                        R"("compressionEnabled":true,"encryptionKey":"New-Key-2","networkInterface":"bond1"})"));
  json printed = json::parse(all.out);
  json want = json::parse(kStored);
  // The printed JSON is the reply less four members: the encryption key here, and three inside the
  // access credentials. The certificate and the listing-only members stay.
  want.erase("encryptionKey");
  for (const char* k : {"password", "privateKey", "otpCode"}) want["remoteAccessCredentials"].erase(k);
  EXPECT_EQ(printed, want);
  EXPECT_EQ(all.out.find("encryptionKey"), std::string::npos);
}

TEST_F(RemoteClusterTest, UpdateSendsTheRegistrationBackWithTheNamedChanges) {
  // The bandwidth row changes the rate alone, so the override window, timezone and ioRate have to
  // survive inside the same object. The remote-ips row replaces the old addresses, does not add to
  // them, and drops the repeated 10.0.0.7.
  struct Case {
    std::vector<std::string> params;
    std::map<std::string, json> changed;  // members of the common part, replaced
    std::string password;                 // sent password, empty when none
  } cases[] = {
      {{"bandwidth-limit=999"},
       {{"bandwidthLimit", json::parse(R"({"rateLimitBytesPerSec":999,"bandwidthLimitOverrides":[{"bytesPerSecond":2048,)"
                                       R"("timePeriods":{"days":["kMonday"],"startTime":{"hour":8,"minute":0},)"
                                       R"("endTime":{"hour":18,"minute":30}}}],"timezone":"Europe/Oslo","ioRate":"kHigh"})")}},
       ""},
      {{"remote-ips=10.0.0.7,10.0.0.7,10.0.0.8", "user-name=bob", "password=P-9"},
       {{"remoteIps", json::parse(R"(["10.0.0.7","10.0.0.8"])")}, {"userName", "bob"}},
       "P-9"},
      {{"all-endpoints-reachable=false", "interface-name=vlan10", "compression-enabled=false", "encryption-key=K-3"},
       {{"allEndpointsReachable", false}, {"networkInterface", "vlan10"}, {"compressionEnabled", false},
        {"encryptionKey", "K-3"}},
       ""},
  };
  for (const auto& c : cases) {
    // The PUT of the case before has replaced the record, so each case starts again from kStored.
    stored_ = json::parse(kStored);
    std::vector<std::string> words = {"update", "cluster-id=5"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 0) << r.out;
    json want = json::parse(kStored);
    // The expected body is built in the order of the change: the stored record, less the
    // listing-only members, then each named member replaced whole.
    want = Sent(want);
    for (const auto& [k, v] : c.changed) want[k] = v;
    // The stored record has no password at its top level, so one is expected only where the case
    // gives it.
    if (!c.password.empty()) want["password"] = c.password;
    EXPECT_EQ(LastPut(), want) << c.params[0];
    // Runs for each case, but only the last one sends K-3.
    EXPECT_EQ(r.out.find("K-3"), std::string::npos);
  }
  // The new secrets are sent, and shown nowhere.
  stored_ = json::parse(kStored);
  // The old secrets are in the list as well: the PUT handler returns the record it was sent, less
  // the password, so the stored credentials and the new encryption key come back in the reply.
  std::vector<std::string> secrets = kStoredSecrets;
  secrets.insert(secrets.end(), {"Upd-Pass-5", "Upd-Key-6"});
  CliRun hidden = RunHiding({"remote-cluster", "update", "cluster-id=5", "password=Upd-Pass-5",
                             "encryption-key=Upd-Key-6"},
                            secrets, {"-output=json"});
  EXPECT_EQ(hidden.code, 0) << hidden.out;
  EXPECT_EQ(LastPut()["password"], "Upd-Pass-5");
  EXPECT_EQ(LastPut()["encryptionKey"], "Upd-Key-6");

  // A registration without a bandwidth limit gets one with only the rate.
  stored_ = json::parse(kStored);
  // With no limit object to change, the update has to make one; no timezone or override list may
  // appear in it.
  stored_.erase("bandwidthLimit");
  EXPECT_EQ(Run({"edit", "cluster-id=5", "bandwidth-limit=10"}).code, 0);
  EXPECT_EQ(LastPut()["bandwidthLimit"], json::parse(R"({"rateLimitBytesPerSec":10})"));
}

TEST_F(RemoteClusterTest, LookupAndRuleRefusalsSendNothing) {
  // A listed record without a clusterId counts as not existing, while one with another id, 8 where
  // 5 was asked for, is refused as incorrect. The update without a change and the create without a
  // password break rules on the params themselves.
  struct Case {
    std::vector<std::string> words;
    std::string listed;  // scripted list answer; empty: the stand-in's
    std::string out;     // first line
  } cases[] = {
      {{"update", "cluster-id=5"}, "",
       "Error: At least one of [remote-ips user-name password all-endpoints-reachable interface-name bandwidth-limit "
       "compression-enabled encryption-key] params should be specified."},
      {{"update", "cluster-id=6", "user-name=x"}, "", "Error: Remote Cluster having ID 6 does not exist."},
      {{"delete", "cluster-id=5"}, R"([{"name":"no id"}])", "Error: Remote Cluster having ID 5 does not exist."},
      {{"update", "cluster-id=5", "user-name=x"}, R"([{"clusterId":8}])",
       "Error: Incorrect Remote Cluster returned from the server. Requested: 5 Returned: 8"},
      {{"rm", "cluster-id=5"}, R"([{"clusterId":8}])",
       "Error: Incorrect Remote Cluster returned from the server. Requested: 5 Returned: 8"},
      {{"create", "remote-ips=10.0.0.1", "user-name=u"}, "", "Error: Required parameter: password is missing."},
  };
  for (const auto& c : cases) {
    // Only cases with their own listing script a reply; the rest are answered by the handler from
    // SetUp.
    if (!c.listed.empty()) server().Script("GET", kPath, {Reply::Json(200, c.listed)});
    CliRun r = Run(c.words);
    EXPECT_EQ(r.code, 1) << c.words[1];
    // Compares up to the first newline. If there is none, find gives npos and substr takes the
    // whole output.
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out) << c.words[1];
  }
  // Counted once after the loop, so this covers all the cases together.
  EXPECT_EQ(Count("PUT", kPath5), 0);
  EXPECT_EQ(Count("DELETE", kPath5), 0);
  EXPECT_EQ(Count("POST", kPath), 0);
}

TEST_F(RemoteClusterTest, ListAndDelete) {
  CliRun one = Run({"ls", "ids=5"});
  EXPECT_EQ(one.code, 0);
  // Listing prints the same text as create does for the same record.
  EXPECT_EQ(one.out, kStoredText);
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "clusterIds=5");
  CliRun none = Run({"list", "names=a,b"});
  EXPECT_EQ(none.code, 0);
  // In text form an empty listing prints nothing and still succeeds.
  EXPECT_EQ(none.out, "");
  // A comma list becomes a repeated query parameter, one for each name.
  EXPECT_EQ(RequestsTo("GET", kPath).back().query, "clusterNames=a&clusterNames=b");
  CliRun json_list = RunHiding({"remote-cluster", "list", "ids=5"}, kStoredSecrets, {"-output=json"});
  // The JSON listing is an array even when one id was asked for, hence the [0].
  EXPECT_EQ(json::parse(json_list.out)[0]["clusterId"], 5);
  EXPECT_EQ(json_list.out.find("encryptionKey"), std::string::npos);

  // This handler leaves stored_ alone, so the second delete below still finds the registration.
  server().On("DELETE", kPath5, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, "true"); });
  CliRun del = Run({"delete", "cluster-id=5"});
  EXPECT_EQ(del.code, 0) << del.out;
  EXPECT_EQ(del.out, "Success: Registration for Remote Cluster ID: 5 is removed.\n");
  // The looked-up record travels as the body.
  EXPECT_EQ(json::parse(LastBody("DELETE", kPath5)), json::parse(kStored));
  CliRun j = Run({"rm", "cluster-id=5"}, {"-output=json"});
  // With JSON output the message moves into an object and the "Success: " prefix goes.
  EXPECT_EQ(j.out, "{\"message\":\"Registration for Remote Cluster ID: 5 is removed.\"}\n");
}

TEST_F(RemoteClusterTest, WindowAddedTwiceThenRemoved) {
  // A copy, because the PUT handler overwrites stored_ during the first add.
  const json before = stored_;
  // No week-days are given here. The timezone in the expected body stays Europe/Oslo, as stored,
  // although the command names UTC.
  CliRun add = Run({"add-blow", "cluster-id=5", "bandwidth-limit=512", "start-time=08:30", "end-time=17:00",
                    "timezone=UTC"});
  EXPECT_EQ(add.code, 0) << add.out;
  json want = Sent(before);
  // The new window goes after the stored one and has no days member at all.
  want["bandwidthLimit"]["bandwidthLimitOverrides"].push_back(
      json::parse(R"({"bytesPerSecond":512,"timePeriods":{"startTime":{"hour":8,"minute":30},)"
                  R"("endTime":{"hour":17,"minute":0}}})"));
  EXPECT_EQ(LastPut(), want);
  // A window without days is printed as covering all seven.
  EXPECT_NE(add.out.find("    BANDWIDTH LIMIT (BYTES PER SEC): 512 bytesps\n"
                         "    DAYS OF WEEK              : [Sun, Mon, Tue, Wed, Thu, Fri, Sat]\n"
                         "    START TIME                : 08:30\n"
                         "    END TIME                  : 17:00\n\n"),
            std::string::npos)
      << add.out;

  // 8:30 and 17:0 parse to the same numbers as 08:30 and 17:00, so this is the window already
  // stored, however it is written.
  CliRun twice = Run({"add-blow", "cluster-id=5", "bandwidth-limit=512", "start-time=8:30", "end-time=17:0"});
  EXPECT_EQ(twice.code, 1);
  EXPECT_EQ(twice.out, "Error: Error: Bandwidth limit override window exists already.\n");
  // Still the one PUT from the first add: the duplicate is refused before anything is sent.
  EXPECT_EQ(Count("PUT", kPath5), 1);
  // Days in another order make another window.
  stored_["bandwidthLimit"]["bandwidthLimitOverrides"][0]["timePeriods"]["days"] = {"kMonday", "kFriday"};
  CliRun order = Run({"add-bandwidth-limit-override-window", "cluster-id=5", "bandwidth-limit=2048",
                      "week-days=f,mon", "start-time=08:00", "end-time=18:30"});
  EXPECT_EQ(order.code, 0) << order.out;
  EXPECT_EQ(stored_["bandwidthLimit"]["bandwidthLimitOverrides"].size(), 3u);

  // Differs from the stored window only in the rate, 513 against 512, so the rate is part of the
  // match.
  CliRun absent = Run({"delete-blow", "cluster-id=5", "bandwidth-limit=513", "start-time=08:30", "end-time=17:00"});
  EXPECT_EQ(absent.code, 1);
  EXPECT_EQ(absent.out, "Error: Error: Bandwidth limit override window does not exist.\n");
  // F,Mo names the days in the order in which that window was added, so it goes and the Monday,
  // Friday one stays. Short day names are taken in either case.
  CliRun del = Run({"delete-bandwidth-limit-override-window", "cluster-id=5", "bandwidth-limit=2048",
                    "week-days=F,Mo", "start-time=08:00", "end-time=18:30"});
  EXPECT_EQ(del.code, 0) << del.out;
  // The window stored without days is matched by leaving out week-days.
  CliRun del2 = Run({"delete-blow", "cluster-id=5", "bandwidth-limit=512", "start-time=08:30", "end-time=17:00"});
  EXPECT_EQ(del2.code, 0) << del2.out;
  json left = before;
  // What remains is the first window with the days edited above, in a record that lost its
  // listing-only members at the first PUT.
  left["bandwidthLimit"]["bandwidthLimitOverrides"][0]["timePeriods"]["days"] = {"kMonday", "kFriday"};
  left = Sent(left);
  EXPECT_EQ(stored_, left);
  // Two adds and two removals; the duplicate and the absent window sent none.
  EXPECT_EQ(Count("PUT", kPath5), 4);
}

TEST_F(RemoteClusterTest, WindowRefusals) {
  // A time needs its colon, so 17 alone is refused. Where both times are bad, as with 8 and x, the
  // start time is the one reported.
  struct Case {
    std::vector<std::string> params;
    std::string out;
  } cases[] = {
      {{"start-time=08:30", "end-time=5pm"}, "Error: End time invalid \"5pm\".\n"},
      {{"start-time=08:30", "end-time=17"}, "Error: End time invalid \"17\".\n"},
      {{"start-time=8", "end-time=x"}, "Error: Start time invalid \"8\".\n"},
      {{"week-days=m,xx", "start-time=08:30", "end-time=17:00"}, "Error: Unknown week day \"xx\"\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = {"add-blow", "cluster-id=5", "bandwidth-limit=1"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, c.out) << c.params.back();
  }
  // No range check on the times.
  EXPECT_EQ(Run({"add-blow", "cluster-id=5", "bandwidth-limit=1", "start-time=25:75", "end-time=-1:+3"}).code, 0);
  // Index 1, since the stored window is at 0. Signs are parsed too: -1:+3 becomes hour -1, minute
  // 3.
  EXPECT_EQ(LastPut()["bandwidthLimit"]["bandwidthLimitOverrides"][1]["timePeriods"],
            json::parse(R"({"startTime":{"hour":25,"minute":75},"endTime":{"hour":-1,"minute":3}})"));

  // Without a limit object both operations refuse; they do not create one, as an update with
  // bandwidth-limit does.
  stored_.erase("bandwidthLimit");
  for (const char* op : {"add-blow", "delete-blow"}) {
    CliRun r = Run({op, "cluster-id=5", "bandwidth-limit=1", "start-time=08:30", "end-time=17:00"});
    EXPECT_EQ(r.out, "Error: Error: Bandwidth Limit is not set for this Remote Cluster. Cannot override.\n");
  }
  // A limit with a rate but no override list gets its own message, different from the one for a
  // window missing from a list.
  stored_["bandwidthLimit"] = json::parse(R"({"rateLimitBytesPerSec":1})");
  CliRun none = Run({"delete-blow", "cluster-id=5", "bandwidth-limit=1", "start-time=08:30", "end-time=17:00"});
  EXPECT_EQ(none.out, "Error: Error: Bandwidth limit override not found.\n");
  // The one PUT is from the 25:75 window; every refusal stopped before sending.
  EXPECT_EQ(Count("PUT", kPath5), 1);
}

TEST_F(RemoteClusterTest, RemoteStorageDomains) {
  const std::string boxes = R"([{"id":12,"name":"remote-sd"}])";
  // Replies are used in order: the first run gets the list, the next two get the failure that
  // sends them on to the plain path.
  server().Script("GET", kRelayBoxes, {Reply::Json(200, boxes), Reply::Error(502, "relay down"),
                                       Reply::Error(502, "relay down")});
  // One reply for each of the two runs whose relay request fails: first a list, then an error.
  server().Script("GET", kPlainBoxes, {Reply::Json(200, boxes), Reply::Error(500, "remote down")});
  CliRun r = Run({"list-remote-storage-domains", "cluster-id=5", "cluster-partition-ids=3"}, {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(json::parse(r.out)[0]["id"], 12);
  EXPECT_EQ(json::parse(r.out)[0]["name"], "remote-sd");
  // The three flags are sent as false when not given, while ids and names are left out.
  EXPECT_EQ(RequestsTo("GET", kRelayBoxes).at(0).query,
            "clusterPartitionIds=3&fetchStats=false&includeHidden=false&includeMarkedForRemoval=false");
  // The relay fails, the plain path answers: its list, no error.
  CliRun fallback = Run({"list-remote-view-boxes", "cluster-id=5", "ids=12", "names=remote-sd",
                         "include-internal=true", "show-stats=true", "include-marked-for-removal=true"},
                        {"-output=json"});
  EXPECT_EQ(fallback.code, 0) << fallback.out;
  EXPECT_EQ(json::parse(fallback.out)[0]["name"], "remote-sd");
  // include-internal is sent as includeHidden and show-stats as fetchStats. The parameters stand
  // in alphabetical order, not in that of the command line.
  EXPECT_EQ(RequestsTo("GET", kPlainBoxes).at(0).query,
            "fetchStats=true&ids=12&includeHidden=true&includeMarkedForRemoval=true&names=remote-sd");
  CliRun both = Run({"list-remote-storage-domains", "cluster-id=5"});
  EXPECT_EQ(both.code, 1);
  // When both paths fail, the error of the second one is shown, not "relay down".
  EXPECT_EQ(both.out, "Error: remote down\n");
  CliRun unknown = Run({"list-remote-storage-domains", "cluster-id=6"});
  EXPECT_EQ(unknown.out, "Error: Remote Cluster having ID 6 does not exist.\n");
  // Three runs reached the relay; the unknown cluster 6 was refused before any storage domain was
  // asked for.
  EXPECT_EQ(Count("GET", kRelayBoxes), 3);
}

TEST_F(RemoteClusterTest, MappingAddedByNameOrIdUnderBothNames) {
  // The cases cross over: local by name with remote by id, then the reverse. An id is looked up as
  // well, not taken on trust. The quote in r"q shows that names are escaped in the query, as %22.
  struct Case {
    std::vector<std::string> words;
    std::string local;   // answer of the local lookup; empty: none asked
    std::string remote;  // answer of the remote lookup
    std::string localQuery, remoteQuery;
    json added;
  } cases[] = {
      {{"add-storage-domain-mapping", "local-storage-domain-name=sd1", "remote-storage-domain-id=12"},
       R"([{"id":3,"name":"sd1"}])", R"([{"id":12,"name":"r12"}])",
       "fetchStats=false&includeHidden=false&includeMarkedForRemoval=false&names=sd1",
       "fetchStats=false&ids=12&includeHidden=false&includeMarkedForRemoval=false",
       json::parse(R"({"localViewBoxId":3,"remoteViewBoxId":12})")},
      {{"add-view-box-mapping", "local-view-box-id=4", "remote-view-box-name=r\"q"},
       R"([{"id":4,"name":"sd4"}])", R"([{"id":13,"name":"r\"q"}])",
       "fetchStats=false&ids=4&includeHidden=false&includeMarkedForRemoval=false",
       "fetchStats=false&includeHidden=false&includeMarkedForRemoval=false&names=r%22q",
       json::parse(R"({"localViewBoxId":4,"remoteViewBoxId":13})")},
  };
  for (const auto& c : cases) {
    stored_ = json::parse(kStored);
    server().Script("GET", kLocalBoxes, {Reply::Json(200, c.local)});
    server().Script("GET", kRelayBoxes, {Reply::Json(200, c.remote)});
    std::vector<std::string> words = c.words;
    // Placed after the operation, which has to stay the first word.
    words.insert(words.begin() + 1, "cluster-id=5");
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 0) << r.out;
    // Requests pile up over the cases, so back() picks the one from this run.
    EXPECT_EQ(RequestsTo("GET", kLocalBoxes).back().query, c.localQuery);
    EXPECT_EQ(RequestsTo("GET", kRelayBoxes).back().query, c.remoteQuery);
    json want = json::parse(kStored);
    want = Sent(want);
    // The new pair goes at the end, with no check for repeats: the first case adds 3 and 12, which
    // kStored already maps, and the pair is expected twice.
    want["viewBoxPairInfo"].push_back(c.added);
    EXPECT_EQ(LastPut(), want) << c.words[0];
  }
}

TEST_F(RemoteClusterTest, MappingRefusals) {
  // The cases follow the order of the checks: one local param, one remote param, the local lookup,
  // then the remote one. A lookup has to give exactly one record that matches what was asked;
  // names are compared with case, so R1 does not answer for r1.
  struct Case {
    std::vector<std::string> params;
    std::string local, remote;  // lookup answers; empty: not asked
    std::string out;
  } cases[] = {
      {{"local-storage-domain-id=3", "local-storage-domain-name=sd1", "remote-storage-domain-id=12"}, "", "",
       "Error: Exactly one of [local-storage-domain-id local-storage-domain-name] params should be specified."},
      {{"remote-storage-domain-id=12"}, "", "",
       "Error: Exactly one of [local-storage-domain-id local-storage-domain-name] params should be specified."},
      {{"local-storage-domain-id=3"}, "", "",
       "Error: Exactly one of [remote-storage-domain-id remote-storage-domain-name] params should be specified."},
      {{"local-storage-domain-name=sd1", "remote-storage-domain-id=12"}, "[]", "",
       "Error: View Box having name \"sd1\" does not exist."},
      {{"local-storage-domain-id=3", "remote-storage-domain-id=12"}, R"([{"id":3}])", "[]",
       "Error: View Box having ID: 12 does not exist."},
      {{"local-storage-domain-id=3", "remote-storage-domain-id=12"}, R"([{"id":3}])", R"([{"id":14}])",
       "Error: Incorrect View Box returned from the server. Requested: 12 Returned: 14"},
      {{"local-storage-domain-id=3", "remote-storage-domain-id=12"}, R"([{"id":3}])", R"([{"id":12},{"id":12}])",
       "Error: Multiple View Boxes having ID 12 were found."},
      {{"local-storage-domain-id=3", "remote-storage-domain-name=r1"}, R"([{"id":3}])",
       R"([{"id":12,"name":"r1"},{"id":13,"name":"r1"}])", "Error: Multiple View Boxes having name \"r1\" were found."},
      {{"local-storage-domain-id=3", "remote-storage-domain-name=r1"}, R"([{"id":3}])", R"([{"id":12,"name":"R1"}])",
       "Error: Incorrect View Box returned from the server. Requested: \"r1\" Returned: \"R1\""},
  };
  for (const auto& c : cases) {
    // Replies are scripted only for lookups the case is expected to reach; an empty local list,
    // for example, ends the command before the remote one.
    if (!c.local.empty()) server().Script("GET", kLocalBoxes, {Reply::Json(200, c.local)});
    if (!c.remote.empty()) server().Script("GET", kRelayBoxes, {Reply::Json(200, c.remote)});
    std::vector<std::string> words = {"add-storage-domain-mapping", "cluster-id=5"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Run(words);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out) << c.params.back();
  }
  EXPECT_EQ(Count("PUT", kPath5), 0);
}

TEST_F(RemoteClusterTest, MappingRemoved) {
  // Mappings: a full pair, one without ids, one with only the local id 3, another pair.
  const json pairs = json::parse(R"([{"localViewBoxId":3,"remoteViewBoxId":12},{"localViewBoxName":"x"},)"
                                 R"({"localViewBoxId":3},{"localViewBoxId":4,"remoteViewBoxId":12}])");
  // Starts with one full pair only, since mappings that lack ids are dropped by a removal, as the
  // next step shows.
  stored_["viewBoxPairInfo"] = json::parse(R"([{"localViewBoxId":3,"remoteViewBoxId":12}])");
  // The remote id 12 matches but the local id 9 does not, and one matching side is not enough.
  CliRun none = Run({"delete-storage-domain-mapping", "cluster-id=5", "local-storage-domain-id=9",
                     "remote-storage-domain-id=12"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "Error: View Box mapping Local View Box: 9 --> Remote View Box :12 could not be found.\n");
  EXPECT_EQ(Count("PUT", kPath5), 0);
  stored_["viewBoxPairInfo"] = pairs;

  // Ids are used as given; the mapping without ids and the one with only
  // the local id go too.
  CliRun del = Run({"delete-view-box-mapping", "cluster-id=5", "local-view-box-id=3", "remote-view-box-id=99"});
  EXPECT_EQ(del.code, 0) << del.out;
  // Four mappings become two. The pair 3 and 12 stays because its remote id is not 99, and 4 and
  // 12 because neither id matches.
  EXPECT_EQ(LastPut()["viewBoxPairInfo"], json::parse(R"([{"localViewBoxId":3,"remoteViewBoxId":12},)"
                                                      R"({"localViewBoxId":4,"remoteViewBoxId":12}])"));
  // Removing by id makes no lookup, unlike adding by id.
  EXPECT_EQ(Count("GET", kLocalBoxes) + Count("GET", kRelayBoxes), 0);

  // By names: both looked up, then the last pair dropped.
  server().Script("GET", kLocalBoxes, {Reply::Json(200, R"([{"id":4,"name":"sd4"}])")});
  server().Script("GET", kRelayBoxes, {Reply::Json(200, R"([{"id":12,"name":"r12"}])")});
  CliRun named = Run({"delete-storage-domain-mapping", "cluster-id=5", "local-storage-domain-name=sd4",
                      "remote-storage-domain-name=r12"});
  EXPECT_EQ(named.code, 0) << named.out;
  // The names resolve to 4 and 12, so that pair goes, and 3 and 12 stays although it has the same
  // remote id.
  EXPECT_EQ(stored_["viewBoxPairInfo"], json::parse(R"([{"localViewBoxId":3,"remoteViewBoxId":12}])"));
}

}  // namespace
