#include "util/utils/cli/cluster_status.h"

#include <gtest/gtest.h>

#include "util/utils/cli/quelby_cli/cli_log.h"

namespace util::utils::cli {
namespace {

using quelby_cli::LogSeverity;

TEST(ClusterStatusTest, DecodesTheRecord) {
  const std::string out = R"({
  "clusterId": 1234567890123,
  "incarnationId": -7,
  "ClusterName": "c1",
  "bulletinState": {"state": "ok"},
  "nodeStatus": [{"nodeIp": "10.0.0.1"}],
  "systemAppStatus": null,
  "message": "all good",
  "clusterConfig": {"nodes": []},
  "currentUpgradeTicketHolder": 3,
  "currentRestartTicketHolder": 4,
  "isServiceStateSynced": true,
  "healingStatus": "HEALED",
  "ipPreference": 2,
  "airgapConfig": {},
  "unknownKey": [1, 2, 3]
})";
  ClusterStatusResp s;
  std::string err;
  ASSERT_TRUE(ParseClusterStatusJson(out, &s, &err)) << err;
  EXPECT_TRUE(s.is_service_state_synced);
  EXPECT_EQ(s.ToString(),
            "&{ClusterId:1234567890123 IncarnationId:-7 ClusterName:c1 "
            "BulletinState:{\"state\":\"ok\"} NodeStatus:[{\"nodeIp\":\"10.0.0.1\"}] "
            "SystemAppStatus:[] Message:all good ClusterConfig:{\"nodes\":[]} "
            "CurrentUpgradeTicketHolder:3 CurrentRestartTicketHolder:4 "
            "IsServiceStateSynced:true HealingStatus:HEALED IpPreference:2 AirgapConfig:{}}");
}

TEST(ClusterStatusTest, OutcomesTable) {
  struct Case {
    std::string output;
    bool ok;
    bool synced;
    std::string err;
    std::string logged;  // error log line, if any
  };
  const std::string unmarshal = "Failed to unmarshal cluster status response";
  const Case cases[] = {
      {"{\"isServiceStateSynced\": false}", true, false, "", ""},
      {"{\"message\": \"starting\", \"errorCode\": 0}", true, false, "", ""},
      {"{}", true, false, "", ""},
      {"{\"errorCode\": 2, \"message\": \"no cluster\"}", false, false,
       "Failed to get cluster status: errcode: 2, msg: no cluster", ""},
      // quelby_cli's own error record is an error, not "not in sync yet".
      {"{\n  \"Error\": \"Login failed\"\n}", false, false,
       "Failed to get cluster status: errcode: -1, msg: Login failed", ""},
      {"null", false, false, "Failed to get cluster status: errcode: -1, msg: Unexpected CLI output: null",
       ""},
      {"garbage", false, false,
       "Failed to get cluster status: errcode: -1, msg: Wrong parameters for CLI: garbage", ""},
      {"", false, false, unmarshal,
       "Error:unexpected end of JSON input while unmarshalling server response."},
      {"  \n", false, false, unmarshal,
       "Error:unexpected end of JSON input while unmarshalling server response."},
      {"[]", false, false, unmarshal,
       "Error:json: cannot unmarshal array into Go value of type cli.ClusterStatusResp while "
       "unmarshalling server response."},
      {"{\"isServiceStateSynced\": \"yes\"}", false, false, unmarshal,
       "Error:json: cannot unmarshal string into Go struct field "
       "ClusterStatusResp.isServiceStateSynced of type bool while unmarshalling server response."},
      {"{\"ipPreference\": 4294967296}", false, false, unmarshal,
       "Error:json: cannot unmarshal number into Go struct field ClusterStatusResp.ipPreference "
       "of type int32 while unmarshalling server response."},
      {"{\"clusterId\": 1.5, \"isServiceStateSynced\": true}", false, false, unmarshal,
       "Error:json: cannot unmarshal number into Go struct field ClusterStatusResp.clusterId of "
       "type int64 while unmarshalling server response."},
      {"{\"nodeStatus\": {}}", false, false, unmarshal,
       "Error:json: cannot unmarshal object into Go struct field ClusterStatusResp.nodeStatus of "
       "type slice while unmarshalling server response."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> logged;
    quelby_cli::SetLogSink([&](LogSeverity sev, int, const std::string& l) {
      if (sev == LogSeverity::kError) logged.push_back(l);
    });
    ClusterStatusResp s;
    s.is_service_state_synced = true;
    std::string err;
    EXPECT_EQ(ParseClusterStatusJson(c.output, &s, &err), c.ok) << c.output;
    quelby_cli::SetLogSink(nullptr);
    EXPECT_EQ(s.is_service_state_synced, c.synced) << c.output;
    EXPECT_EQ(err, c.err) << c.output;
    EXPECT_EQ(logged, c.logged.empty() ? std::vector<std::string>{}
                                       : std::vector<std::string>{c.logged})
        << c.output;
  }
}

}  // namespace
}  // namespace util::utils::cli
