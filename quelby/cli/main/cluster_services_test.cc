// quelby_cli's cluster service commands against the stand-in service: which
// service names the catalogue lets an operator start, stop and restart, the
// request bodies of start, stop, restart and reboot, and the refusals that
// send nothing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "testing/cli_runner/cli_test.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;

constexpr char kClusterPath[] = "/quelbyservices/api/v1/public/cluster";
constexpr char kStartPath[] = "/quelbyservices/api/v1/pellix/cluster/start";
constexpr char kStopPath[] = "/quelbyservices/api/v1/pellix/cluster/stop";
constexpr char kRestartPath[] = "/quelbyservices/api/v1/pellix/cluster/restart";

class ClusterServicesTest : public cli_runner::CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    server().On("GET", kClusterPath, [](const fake_mgmt::RecordedRequest&) {
      return Reply::Json(200, R"({"id":42,"name":"c1"})");
    });
    for (const char* path : {kStartPath, kStopPath, kRestartPath}) {
      server().On("POST", path, [](const fake_mgmt::RecordedRequest&) {
        return Reply::Json(200, R"({"message":"queued"})");
      });
    }
  }
  // The bodies sent to the node agent's service paths.
  std::vector<std::string> AgentBodies() {
    std::vector<std::string> out;
    for (const auto& r : ApiRequests())
      if (r.path != kClusterPath) out.push_back(r.method + " " + r.path + " " + r.body);
    return out;
  }
};

// The catalogue decides; the first refused name is the one reported and
// nothing reaches the node agent.
TEST_F(ClusterServicesTest, ServiceNamesTheCatalogueAcceptsOrRefuses) {
  struct Case {
    std::vector<std::string> words;
    std::string sent;  // empty: refused with err
    std::string err;
  } cases[] = {
      {{"start-services", "service-names=kelvo,trevan,kelvo"},
       std::string("POST ") + kStartPath + R"( {"clusterId":42,"services":["kelvo","trevan"]})", ""},
      {{"start-services"}, std::string("POST ") + kStartPath + R"( {"clusterId":42,"services":[]})", ""},
      {{"start-services", "service-names=kelvo,foo,zentor"}, "", "Error: Invalid service foo specified.\n\n"},
      {{"stop-services", "service-names=kelvo,zentor"}, "", "Error: Service zentor cannot be started/stopped.\n\n"},
      // The node agent itself and daemons are never the operator's.
      {{"stop-services", "service-names=pellix"}, "", "Error: Service pellix cannot be started/stopped.\n\n"},
      {{"stop-services", "service-names=logwatcher"}, "",
       "Error: Service logwatcher cannot be started/stopped.\n\n"},
      {{"stop-services", "id=7", "service-names=ostrel"},
       std::string("POST ") + kStopPath + R"( {"clusterId":7,"services":["ostrel"]})", ""},
      {{"restart-services", "service-names=rtclient"}, "", "Error: Service rtclient cannot be restarted.\n\n"},
      {{"restart-services", "service-names=os,gorsk_agent"},
       std::string("POST ") + kRestartPath +
           R"( {"clusterId":42,"services":["os","gorsk_agent"],"quick":false,"nodeIds":[],"cancel":false,)"
           R"("ignoreDependentServices":false})",
       ""},
      {{"restart-services", "service-names=kelvo,gorsk_agent", "quick-restart=true"}, "",
       "Error: Service gorsk_agent is not C++ and cannot be quick restarted.\n\n"},
      {{"restart-services", "service-names=kelvo", "quick-restart=true", "node-ids=3,4",
        "ignore-dependent-services=true", "id=9"},
       std::string("POST ") + kRestartPath +
           R"( {"clusterId":9,"services":["kelvo"],"quick":true,"nodeIds":[3,4],"cancel":false,)"
           R"("ignoreDependentServices":true})",
       ""},
      // All services: no name is read, an empty list is sent.
      {{"restart-services", "all-services=true"},
       std::string("POST ") + kRestartPath +
           R"( {"clusterId":42,"services":[],"quick":false,"nodeIds":[],"cancel":false,)"
           R"("ignoreDependentServices":false})",
       ""},
      {{"restart-services", "cancel=true", "node-ids=1,2,1"}, "", "Error: Node IDs:[1 2 1] cannot contain duplicates.\n"},
  };
  for (const auto& c : cases) {
    server().ClearRequests();
    std::vector<std::string> words = {"cluster"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    CliRun r = Cli(words);
    std::string line = c.words[0] + (c.words.size() > 1 ? " " + c.words[1] : "");
    if (c.sent.empty()) {
      EXPECT_EQ(r.code, 1) << line;
      EXPECT_TRUE(cli_runner::SameText(r.out, c.err)) << line;
      EXPECT_TRUE(AgentBodies().empty()) << line;
    } else {
      EXPECT_EQ(r.code, 0) << line << "\n" << r.err;
      EXPECT_TRUE(cli_runner::SameText(r.out, "Success: queued\n")) << line;
      EXPECT_EQ(AgentBodies(), std::vector<std::string>{c.sent}) << line;
    }
  }
}

TEST_F(ClusterServicesTest, RebootBodies) {
  struct Case {
    std::vector<std::string> params;
    std::string body;
  } cases[] = {
      {{}, R"({"clusterId":42,"services":["os"],"quick":false,"nodeIds":[],"cancel":false,)"
           R"("ignoreDependentServices":false})"},
      {{"node-ids=5,6", "id=3"}, R"({"clusterId":3,"services":["os"],"quick":false,"nodeIds":[5,6],"cancel":false,)"
                                 R"("ignoreDependentServices":false})"},
      // A cancel names no service.
      {{"cancel=true"}, R"({"clusterId":42,"services":null,"quick":false,"nodeIds":[],"cancel":true,)"
                        R"("ignoreDependentServices":false})"},
  };
  for (const auto& c : cases) {
    server().ClearRequests();
    std::vector<std::string> words = {"cluster", "reboot"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words, {"-output=json"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "{\"message\":\"queued\"}\n");
    EXPECT_EQ(AgentBodies(), std::vector<std::string>{std::string("POST ") + kRestartPath + " " + c.body});
  }
  server().ClearRequests();
  CliRun dup = Cli({"cluster", "reboot", "node-ids=3,4,3"});
  EXPECT_EQ(dup.code, 1);
  EXPECT_EQ(dup.out, "Error: Node IDs:[3 4 3] cannot contain duplicates.\n");
  EXPECT_TRUE(AgentBodies().empty());
}

TEST_F(ClusterServicesTest, ClusterIdFromTheRecordOrNone) {
  // A failed fetch ends the command; so does a record without an id when no
  // id is given.
  server().Script("GET", kClusterPath, {Reply::Error(503, "busy"), Reply::Json(200, "{}"), Reply::Json(200, "{}")});
  CliRun busy = Cli({"cluster", "start-services", "service-names=kelvo"});
  EXPECT_EQ(busy.code, 1);
  EXPECT_EQ(busy.out, "Error: busy\n");
  CliRun none = Cli({"cluster", "reboot"});
  EXPECT_EQ(none.code, 1);
  EXPECT_EQ(none.out, "Error: Cluster cannot be nil.\n");
  CliRun given = Cli({"cluster", "start-services", "id=8", "service-names=kelvo"});
  EXPECT_EQ(given.code, 0) << given.out << given.err;
  EXPECT_EQ(AgentBodies(), std::vector<std::string>{std::string("POST ") + kStartPath +
                                                    R"( {"clusterId":8,"services":["kelvo"]})"});
}

TEST_F(ClusterServicesTest, AgentFailureIsTheError) {
  server().Script("POST", kRestartPath, {Reply::Error(500, "restart in progress")});
  CliRun r = Cli({"cluster", "restart-services", "service-names=kelvo"}, {"-output=json"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "{\"Error\":\"restart in progress\"}\n");
}

// In the shell, stop asks first; n sends nothing, y sends. On a one-shot
// command line nobody is asked (the cases above).
TEST_F(ClusterServicesTest, StopAsksInTheShell) {
  const std::string question = "Are you sure you want to stop cluster services? (y/n):";
  ASSERT_TRUE(StartTmuxShell());
  tmux().Type("cluster stop-services service-names=kelvo");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Keys({"n"});
  // The question is drawn on the prompt's row; the prompt comes back.
  ASSERT_TRUE(tmux().WaitRow(3, kPrompt));
  tmux().Type("cluster stop-services service-names=ostrel");
  tmux().Keys({"Enter"});
  ASSERT_TRUE(tmux().WaitContains(question));
  tmux().Keys({"y"});
  ASSERT_TRUE(tmux().WaitContains("Success: queued"));
  tmux().Type("exit");
  tmux().Keys({"Enter"});
  EXPECT_EQ(TmuxExitCode(), 0);
  EXPECT_EQ(AgentBodies(), std::vector<std::string>{std::string("POST ") + kStopPath +
                                                    R"( {"clusterId":42,"services":["ostrel"]})"});
}

}  // namespace
