// Service identity through quelby_cli against the stand-in node agent.
#include "quelby/cli/main/flow_table.h"

namespace service_identity_test {
namespace {

using cluster_test::Agent;
using cluster_test::Call;
using cluster_test::V1Public;

const std::string kCluster = V1Public("/cluster");
const std::string kPorts = Agent("/service_identity/disabled_ports");
const std::string kStatus = Agent("/service_identity/status");

Call Cluster(const std::string& reply = R"({"id":77,"name":"c1"})") { return {"GET", kCluster, reply, ""}; }

class ServiceIdentityTest : public cluster_test::FlowTest {};

TEST_F(ServiceIdentityTest, PortsSentAsTyped) {
  CheckFlows({
      {"add trims and drops empty items", {"service-identity", "add-disabled-ports", "ports= 8080, ,9090 "},
       {Cluster(), {"POST", kPorts, R"({"message":"added"})", R"({"disabled_ports":["8080","9090"],"is_add":true})"}},
       "MESSAGE                       : added\n"},
      {"remove sends texts unchecked", {"service-identity", "rm-disable-ports", "ports=http,70000"},
       {Cluster(), {"POST", kPorts, R"({"message":""})", R"({"disabled_ports":["http","70000"],"is_add":false})"}},
       ""},
      {"as json", {"service-identity", "add-disabled-ports", "ports=1"},
       {Cluster(), {"POST", kPorts, R"({"message":""})", "?"}}, "{\"message\":\"\"}\n", 0, {"-output=json"}},
      {"cluster without id", {"service-identity", "add-disabled-ports", "ports=1"}, {Cluster("{}")},
       "Error: Invalid state. Cluster cannot be nil.\n", 1},
      {"cluster unreadable", {"service-identity", "rm-disable-ports", "ports=1"},
       {{"GET", kCluster, "no cluster", "?", 500}}, "Error: no cluster\n", 1},
      {"agent failure", {"service-identity", "add-disabled-ports", "ports=1"},
       {Cluster(), {"POST", kPorts, "agent down", "?", 500}}, "Error: agent down\n", 1},
  });
}

TEST_F(ServiceIdentityTest, Status) {
  CheckFlows({
      {"message and ports on one line", {"service-identity", "status"},
       {{"GET", kStatus, R"({"message":"partly applied","global_enable":true,"disabled_ports":[8080,9090]})", ""}},
       "MESSAGE                       : partly applied DISABLED PORTS                : [8080 9090]\n"},
      {"off without ports", {"service-identity", "status"},
       {{"GET", kStatus, R"({"message":"","global_enable":false,"disabled_ports":[]})", ""}},
       "GLOBAL-ENABLED                : false\n"},
      {"on with ports", {"service-identity", "status"},
       {{"GET", kStatus, R"({"global_enable":true,"disabled_ports":[22]})", ""}},
       "GLOBAL-ENABLED                : true\nDISABLED PORTS                : [22]\n"},
      {"as json", {"service-identity", "status"},
       {{"GET", kStatus, R"({"message":"","global_enable":true,"disabled_ports":[22]})", ""}},
       "{\"message\":\"\",\"global_enable\":true,\"disabled_ports\":[22]}\n", 0, {"-output=json"}},
  });
}

}  // namespace
}  // namespace service_identity_test
