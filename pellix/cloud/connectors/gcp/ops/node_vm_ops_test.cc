/*
 * Runs the operations behind node VMs, from creating and deleting a node to disks, addresses,
 * listings, sign-in and zone operations, against an in-memory Compute service, and checks the
 * requests sent, the resulting state, the errors and the time spent waiting. The fixture builds
 * params with test contexts and collects progress texts. A test stores resources in the fake or
 * scripts answers for chosen paths, runs an op to its end and then reads the fake's request log
 * and stored state. Scripts and stored items have to be in place before the op runs, and tables
 * reset the fake between rows wherever state or counts must not carry over. Settings that tests
 * change are process-wide flags, which the fixture puts back after each test.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/common/curl_rpc_retry_helper.h"
#include "pellix/cloud/connectors/gcp/ops/create_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_static_internal_ip_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_vm_instance_op.h"
#include "pellix/cloud/connectors/gcp/ops/disable_vm_protection_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_ip_addresses_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_virtual_machines_op.h"
#include "pellix/cloud/connectors/gcp/ops/login_op.h"
#include "pellix/cloud/connectors/gcp/ops/create_disk_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeAuth;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputeExpireToken;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";

// Node VMs on the Compute mode of the fake: what no script answers is served
// by its in-memory Compute Engine.
class NodeVmOpsTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  // The flags outlive a test, so they are set to fixed values here. A test that changes another
  // flag needs a line for it in this method. One table also calls this by hand between its rows.
  void TearDown() override {
    FLAGS_pellix_cloud_gcp_cluster_manager_use_external_nat = false;
    FLAGS_pellix_cloud_gcp_cluster_manager_use_static_internal_ip = true;
    FLAGS_pellix_cloud_gcp_cluster_manager_add_cluster_metadata = true;
    FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm = true;
  }
  void Script(const std::string& method, const std::string& path,
              std::vector<std::pair<int, std::string>> answers) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers));
  }

  // Returned by value, so a test may change its own copy. The ops get a pointer to that copy.
  static CloudClusterInfo Cluster() { return NodeCluster(); }
  // Fills in what the params have in common. Every call makes a new connector context, so a token
  // obtained by one op is not seen by the next unless the caller puts the same context into both.
  // The reporter captures the fixture, which must outlive the op.
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  // The params keep the bare pointer, so the caller's cluster must stay alive until the op has
  // ended. An empty node_ip leaves the choice of address to the cloud, and the op then reserves
  // that address as its last step. A given one is used as it is.
  std::shared_ptr<CreateVMInstanceOp> Creation(const CloudClusterInfo* cluster,
                                               const std::string& node_ip = "") {
    CreateVMInstanceOp::Params p;
    Base(&p);
    p.instance_name = "c1-vm-1";
    p.cluster_info = cluster;
    p.node_ip = node_ip;
    p.instance_num = 1;
    return std::make_shared<CreateVMInstanceOp>(p);
  }
  // "METHOD path" of every request so far.
  std::vector<std::string> Sent() {
    // Paths keep their query, so a comparison with this list also covers filters and other
    // parameters.
    std::vector<std::string> out;
    for (const auto& r : fake_->Requests()) {
      out.push_back(r["method"].asString() + " " + r["path"].asString());
    }
    return out;
  }
  // The body of the first request with this method and plain path.
  Json::Value BodyOf(const std::string& method, const std::string& path) {
    for (const auto& r : fake_->Requests()) {
      const std::string p = r["path"].asString();
      // Cuts off the query before comparing. If there is no '?', find returns npos and substr
      // gives the whole path.
      if (r["method"].asString() == method && p.substr(0, p.find('?')) == path) {
        return Parse(r["body"].asString());
      }
    }
    // Records the failure without ending the test. The null value returned then differs from any
    // expected body.
    ADD_FAILURE() << "no " << method << " " << path;
    return Json::Value();
  }
  Json::Value Items(const std::string& collection) {
    // Takes the path after the project, such as "/zones/z1/disks". A collection that holds nothing
    // comes back as null, so tests for emptiness use isNull().
    return ComputeDump(fake_)[kProject + collection];
  }
  bool Reported(const std::string& text) const {
    // Looks for the whole text, not for a part of it.
    return std::find(reports_.begin(), reports_.end(), text) != reports_.end();
  }
  // Links that the ops write into their requests name the host they call, here the fake's own.
  // Links made by the fake name the public host instead.
  std::string Url(const std::string& path) const { return "https://" + fake_->host() + path; }
  // The path of the operation whose target is 'path'.
  std::string OperationOf(const std::string& path) {
    // Searches the stored operations, because their names are not known beforehand. The target
    // link is a full URL, so just its end is compared: ".../zones/us-east1-b/instances/c1-vm-1"
    // matches that path whatever host stands before it.
    for (const auto& [collection, items] : Dump()) {
      for (const auto& op : items) {
        const std::string target = op["targetLink"].asString();
        // The length is checked first, since for a shorter target the subtraction in the next
        // condition would wrap around.
        if (collection.find("/operations") != std::string::npos && target.size() >= path.size() &&
            target.compare(target.size() - path.size(), path.size(), path) == 0) {
          return collection + "/" + op["name"].asString();
        }
      }
    }
    // Returned as text, so a missing operation shows up in the caller's comparison of request
    // lists.
    return "no operation of " + path;
  }
  // Turns the dump into pairs of collection path and items that can be looped over. The values are
  // copies, so they stay valid after the dump is gone.
  std::vector<std::pair<std::string, Json::Value>> Dump() {
    std::vector<std::pair<std::string, Json::Value>> out;
    const Json::Value dump = ComputeDump(fake_);
    for (const std::string& name : dump.getMemberNames()) out.push_back({name, dump[name]});
    return out;
  }

  std::vector<std::string> reports_;
};

// Follows one creation through all its steps. The chosen or future address is looked up first,
// then the data disks are created and awaited, then the instance is inserted, its operation polled
// and its state watched, and at the end its address is reserved. Other tests derive their request
// counts from the 15 requests seen here.
TEST_F(NodeVmOpsTest, CreatesANodeFromEndToEnd) {
  const CloudClusterInfo cluster = Cluster();
  auto op = Creation(&cluster);
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();

  const std::string zone = kProject + "/zones/us-east1-b";
  const std::string region = kProject + "/regions/us-east1";
  // The order is part of the check. Both the zonal and the regional disk listing are asked at each
  // look. The filter is the encoded form of "name eq c1-vm-1.*", which is a prefix match and not
  // an exact name.
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "GET " + region + "/addresses",
                        "POST " + zone + "/disks",
                        "POST " + zone + "/disks",
                        // the disks are CREATING at the first look, READY 5 s later
                        "GET " + zone + "/disks?filter=name%20eq%20c1-vm-1.%2A",
                        "GET " + region + "/disks",
                        "GET " + zone + "/disks?filter=name%20eq%20c1-vm-1.%2A",
                        "GET " + region + "/disks",
                        "POST " + zone + "/instances",
                        // its operation: PENDING, RUNNING, DONE
                        "GET " + OperationOf(zone + "/instances/c1-vm-1"),
                        "GET " + OperationOf(zone + "/instances/c1-vm-1"),
                        "GET " + OperationOf(zone + "/instances/c1-vm-1"),
                        // PROVISIONING, STAGING, RUNNING
                        "GET " + zone + "/instances?filter=name%20eq%20c1-vm-1.%2A",
                        "GET " + zone + "/instances?filter=name%20eq%20c1-vm-1.%2A",
                        "GET " + zone + "/instances?filter=name%20eq%20c1-vm-1.%2A",
                        "POST " + region + "/addresses",
                    }));
  // In microseconds: 5 s until the disks are READY, 15 s until the insert's operation is DONE, and
  // 10 s for the two looks that find the VM in PROVISIONING and STAGING, together 30 s.
  EXPECT_EQ(runner_->now_usecs() - start, 30000000);
  // The elapsed time counts from the start of the whole creation, not of the current wait, so the
  // VM texts continue at 25 and 30.
  EXPECT_TRUE(Reported("Waiting for disk to go to state READY. Elapsed time: 5 secs"));
  EXPECT_TRUE(Reported("Waiting for VM to be running. Elapsed time: 25 secs"));
  EXPECT_TRUE(Reported("Waiting for VM to be running. Elapsed time: 30 secs"));

  // The SSD, then the HDD, blank and zonal.
  const Json::Value disks = Items("/zones/us-east1-b/disks");
  // Two, not three: the boot disk is made by the instance request through its initializeParams and
  // has no disk request of its own.
  ASSERT_EQ(disks.size(), 2u);
  EXPECT_EQ(disks[0]["name"].asString(), "c1-vm-1-ssd-1");
  EXPECT_EQ(disks[0]["type"].asString(), "zones/us-east1-b/diskTypes/pd-ssd");
  EXPECT_EQ(disks[0]["sizeGb"].asString(), "1024");
  EXPECT_EQ(disks[1]["name"].asString(), "c1-vm-1-hdd-1");
  EXPECT_EQ(disks[1]["type"].asString(), "zones/us-east1-b/diskTypes/pd-standard");

  const std::string net = Url(kProject + "/global/networks/net1");
  const std::string subnet = Url(kProject + "/regions/us-east1/subnetworks/sub1");
  // Both sides are parsed, so blanks and member order do not matter, but array order does: the
  // boot disk comes first, then the SSD, then the HDD. Without labels the member is still sent, as
  // null.
  EXPECT_EQ(BodyOf("POST", zone + "/instances"), Parse(R"({
    "name": "c1-vm-1",
    "machineType": "zones/us-east1-b/machineTypes/n2-standard-8",
    "disks": [
      {"type": "PERSISTENT", "boot": true, "mode": "READ_WRITE", "autoDelete": true,
       "deviceName": "c1-vm-1",
       "initializeParams": {"sourceImage": "global/images/node-img",
                            "diskType": "zones/us-east1-b/diskTypes/pd-standard"}},
      {"type": "PERSISTENT", "mode": "READ_WRITE", "source": "zones/us-east1-b/disks/c1-vm-1-ssd-1",
       "boot": false, "autoDelete": true, "interface": "SCSI", "deviceName": "c1-vm-1-ssd-1"},
      {"type": "PERSISTENT", "mode": "READ_WRITE", "source": "zones/us-east1-b/disks/c1-vm-1-hdd-1",
       "boot": false, "autoDelete": true, "interface": "SCSI", "deviceName": "c1-vm-1-hdd-1"}],
    "networkInterfaces": [{"network": ")" + net + R"(", "subnetwork": ")" + subnet + R"("}],
    "metadata": {"items": [{"key": "tarvex-cluster-name", "value": "c1"},
                           {"key": "instance-num", "value": "1"}]},
    "tags": {"items": ["tarvex"]},
    "labels": null})"));

  // The IP the cloud chose is now reserved under the VM's name.
  const Json::Value vms = Items("/zones/us-east1-b/instances");
  ASSERT_EQ(vms.size(), 1u);
  // Taken from the stored instance because the fake picks the address. The reservation must name
  // this very one.
  const std::string ip = vms[0]["networkInterfaces"][0]["networkIP"].asString();
  ASSERT_FALSE(ip.empty());
  EXPECT_EQ(BodyOf("POST", region + "/addresses"),
            Parse(R"({"name": "c1-vm-1", "address": ")" + ip +
                  R"(", "addressType": "INTERNAL", "subnetwork": ")" + subnet + R"("})"));
  ASSERT_EQ(Items("/regions/us-east1/addresses").size(), 1u);
}

TEST_F(NodeVmOpsTest, TheChosenAddress) {
  const struct {
    const char* name;
    std::string node_ip;
    ErrorProto::Type error;
    std::string detail;
    // An address in use ends the op after the first request, before any disk exists. The other row
    // sends one request less than the full 15, as the reservation at the end is left out.
    size_t requests;
  } rows[] = {
      {"in use", "10.0.0.5", ErrorProto::kCloudClusterCreateError,
       "Could not proceed as ip address 10.0.0.5 has been taken.", 1},
      // Reserved without users is free; a given IP is not reserved again.
      {"reserved, unused", "10.0.0.6", ErrorProto::kNoError, "", 14},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    const std::string addresses = kProject + "/regions/us-east1/addresses";
    // The users member is what makes an address count as taken. The other address is reserved as
    // well, but nobody uses it.
    Json::Value used = Parse(R"({"name": "a1", "address": "10.0.0.5", "users": ["vm-x"]})");
    Json::Value unused = Parse(R"({"name": "a2", "address": "10.0.0.6"})");
    ASSERT_TRUE(ComputePut(fake_, addresses, used));
    ASSERT_TRUE(ComputePut(fake_, addresses, unused));
    const CloudClusterInfo cluster = Cluster();
    auto op = Creation(&cluster, r.node_ip);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(fake_->Requests().size(), r.requests);
    if (r.error == ErrorProto::kNoError) {
      EXPECT_EQ(BodyOf("POST", kProject + "/zones/us-east1-b/instances")["networkInterfaces"][0]
                      ["networkIP"]
                          .asString(),
                r.node_ip);
      // Still just the two stored above, so nothing was reserved in addition.
      EXPECT_EQ(Items("/regions/us-east1/addresses").size(), 2u);
    }
  }
}

// Each row changes the cluster description or the flags and then looks at the parts of the
// instance request that depend on the change.
TEST_F(NodeVmOpsTest, InstanceBodies) {
  const std::string zone = kProject + "/zones/us-east1-b";
  const struct {
    const char* name;
    std::function<void(GoogleCloudClusterInfo*, CloudClusterInfo*)> setup;
    std::function<void(const Json::Value& body)> check;
  } rows[] = {
      {"deletion protection",
       [](GoogleCloudClusterInfo* g, CloudClusterInfo*) { g->set_deletion_protection(true); },
       [](const Json::Value& b) { EXPECT_TRUE(b["deletionProtection"].asBool()); }},
      {"image of another project, key, service account",
       [](GoogleCloudClusterInfo* g, CloudClusterInfo*) {
         // With a project for the image, the source changes from "global/images/node-img" to
         // "projects/images-p/global/images/node-img".
         g->set_src_image_project_id("images-p");
         g->set_kms_key_name("");  // present, though empty: no key sent
         g->set_service_account_name("sa@p.example");
       },
       [](const Json::Value& b) {
         EXPECT_FALSE(b.isMember("deletionProtection"));
         EXPECT_EQ(b["disks"][0]["initializeParams"]["sourceImage"].asString(),
                   "projects/images-p/global/images/node-img");
         EXPECT_FALSE(b["disks"][0].isMember("diskEncryptionKey"));
         EXPECT_EQ(b["serviceAccounts"], Parse(R"([{"email": "sa@p.example"}])"));
       }},
      {"external NAT, no metadata",
       [](GoogleCloudClusterInfo*, CloudClusterInfo*) {
         // These settings are flags and not part of the cluster, so they would leak into the next
         // row without the TearDown() call at the end of the loop.
         FLAGS_pellix_cloud_gcp_cluster_manager_use_external_nat = true;
         FLAGS_pellix_cloud_gcp_cluster_manager_add_cluster_metadata = false;
       },
       [](const Json::Value& b) {
         EXPECT_EQ(b["networkInterfaces"][0]["accessConfigs"],
                   Parse(R"([{"name": "External NAT", "type": "ONE_TO_ONE_NAT"}])"));
         EXPECT_FALSE(b.isMember("metadata"));
       }},
      {"next generation tags, labels by key",
       [](GoogleCloudClusterInfo* g, CloudClusterInfo* c) {
         // The type adds the tag nextgen after tarvex. The tarvex tag given by the cluster does
         // not appear a second time, while the repeated fw-1 is sent twice as given.
         c->set_type(CloudClusterInfo::kNextGen);
         g->add_network_tags("tarvex");
         g->add_network_tags("fw-1");
         g->add_network_tags("fw-1");
         // Labels become a JSON object, so a key can occur once. Of the two values for team the
         // later one, b, is sent.
         auto* a = g->add_labels();
         a->set_key("team");
         a->set_value("a");
         auto* b = g->add_labels();
         b->set_key("team");
         b->set_value("b");
         auto* e = g->add_labels();
         e->set_key("env");
         e->set_value("dev");
       },
       [](const Json::Value& b) {
         EXPECT_EQ(b["tags"]["items"], Parse(R"(["tarvex", "nextgen", "fw-1", "fw-1"])"));
         EXPECT_EQ(b["labels"], Parse(R"({"team": "b", "env": "dev"})"));
       }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    CloudClusterInfo cluster = Cluster();
    // Has to run before the op is built and started, as the op works from this description.
    r.setup(cluster.mutable_provider_cluster_info()->mutable_gcp_cluster_info(), &cluster);
    auto op = Creation(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    r.check(BodyOf("POST", zone + "/instances"));
    // Puts the flags back between rows. The framework calls it once more after the test, which
    // changes nothing, as it assigns fixed values.
    TearDown();
  }
}

TEST_F(NodeVmOpsTest, RegionalDisksAndASharedNetwork) {
  CloudClusterInfo cluster = Cluster();
  auto* g = cluster.mutable_provider_cluster_info()->mutable_gcp_cluster_info();
  // A replica zone moves the data disks from the zone to the region, where each is kept in both
  // zones.
  g->set_replica_zone("us-east1-c");
  // The part before the slash names the project that owns the network. Addresses are looked up
  // there, while the VM, its disks and the reservation stay in proj-1.
  g->set_vpc_network_name("host-p/net1");
  g->set_vpc_subnetwork_name("host-p/sub1");
  g->set_num_hdds_per_vm(2);
  // A regional disk of another node is not waited for.
  Json::Value other = Parse(R"({"name": "c1-vm-2-hdd-1", "status": "CREATING"})");
  ASSERT_TRUE(ComputePut(fake_, kProject + "/regions/us-east1/disks", other));
  auto op = Creation(&cluster);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();

  const std::string host = "/compute/v1/projects/host-p";
  // The first request is the address lookup. It goes to the network's own project, because that is
  // where the addresses in use are checked.
  EXPECT_EQ(fake_->Requests()[0]["path"].asString(), host + "/regions/us-east1/addresses");
  const Json::Value disks = Items("/regions/us-east1/disks");
  // The stored disk of the other node plus one SSD and two HDDs.
  ASSERT_EQ(disks.size(), 4u);
  // The node's own zone comes first and the replica zone second, both as full links.
  const Json::Value replicas = Parse(R"([")" + Url(kProject + "/zones/us-east1-b") + R"(", ")" +
                                     Url(kProject + "/zones/us-east1-c") + R"("])");
  // Starts at 1 because index 0 is the disk stored above for the other node, which has no replica
  // zones.
  for (Json::ArrayIndex i = 1; i < disks.size(); ++i) {
    EXPECT_EQ(disks[i]["replicaZones"], replicas) << disks[i]["name"];
  }
  EXPECT_TRUE(Items("/zones/us-east1-b/disks").isNull());

  const Json::Value body = BodyOf("POST", kProject + "/zones/us-east1-b/instances");
  // Boot disk, SSD and two HDDs, in that order, so index 3 is the second HDD.
  ASSERT_EQ(body["disks"].size(), 4u);
  // The boot disk keeps its zonal type even when the data disks are regional.
  EXPECT_EQ(body["disks"][0]["initializeParams"]["diskType"].asString(),
            "zones/us-east1-b/diskTypes/pd-standard");
  EXPECT_EQ(body["disks"][1]["source"].asString(), "regions/us-east1/disks/c1-vm-1-ssd-1");
  EXPECT_EQ(body["disks"][3]["source"].asString(), "regions/us-east1/disks/c1-vm-1-hdd-2");
  EXPECT_EQ(body["networkInterfaces"][0]["network"].asString(), Url(host + "/global/networks/net1"));
  // The reservation is made in the VM's project, but its subnetwork link points into the network's
  // project.
  const Json::Value reserve = BodyOf("POST", kProject + "/regions/us-east1/addresses");
  EXPECT_EQ(reserve["subnetwork"].asString(), Url(host + "/regions/us-east1/subnetworks/sub1"));
}

// Shows at which step a failure stops the creation. The request count proves that no later step
// was started.
TEST_F(NodeVmOpsTest, FailuresEndTheCreation) {
  const std::string zone = kProject + "/zones/us-east1-b";
  const struct {
    const char* name;
    std::string method, path;
    std::vector<std::pair<int, std::string>> answers;
    ErrorProto::Type error;
    std::string detail;
    // Counted along the full run: 1 address lookup, 2 disk requests, 4 disk listings and the
    // insert give 8. With 3 polls of its operation and 1 instance listing it is 12. A refused SSD
    // stops after 2, before the HDD is asked for. A 409 for the SSD counts as present, so all 15
    // follow.
    size_t requests;
  } rows[] = {
      {"instance request is not retried", "POST", zone + "/instances", {{503, ""}},
       ErrorProto::kRetry, "Creating instance c1-vm-1 failed with error kRetry", 8},
      {"a terminated instance", "GET", zone + "/instances",
       {{200, R"({"items":[{"name":"c1-vm-1","status":"TERMINATED"}]})"}},
       ErrorProto::kCloudClusterCreateError,
       "Could not proceed as instance c1-vm-1 has been terminated. Please verify the networking "
       "information provided. Please delete the disks created for this VM.",
       12},
      {"the SSD is refused", "POST", zone + "/disks", {{400, R"({"error":{"code":400}})"}},
       ErrorProto::kPermissionDenied, "Creating disk c1-vm-1-ssd-1 failed with error kPermissionDenied",
       2},
      {"an existing SSD is used", "POST", zone + "/disks", {{409, "{}"}}, ErrorProto::kNoError, "", 15},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value list(Json::arrayValue);
    for (const auto& [status, body] : r.answers) list.append(CloudRestFake::Answer(status, body));
    // A path scripted without a query also answers requests that carry one, such as the instance
    // listing with its name filter.
    ASSERT_TRUE(fake_->Script(r.method, r.path, list));
    const CloudClusterInfo cluster = Cluster();
    auto op = Creation(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(fake_->Requests().size(), r.requests);
  }
}

// The listing by name prefix also holds c1-vm-10: only c1-vm-1's own state
// decides.
TEST_F(NodeVmOpsTest, TheVmOfItsOwnNameDecides) {
  // The instances scripted below carry no address, so the step that reserves the VM's address is
  // switched off.
  FLAGS_pellix_cloud_gcp_cluster_manager_use_static_internal_ip = false;
  const struct {
    const char* name;
    std::string items;
    ErrorProto::Type error;
  } rows[] = {
      {"a terminated sibling listed first", R"([{"name":"c1-vm-10","status":"TERMINATED"},)"
                                            R"({"name":"c1-vm-1","status":"RUNNING"}])",
       ErrorProto::kNoError},
      {"a running sibling listed first", R"([{"name":"c1-vm-10","status":"RUNNING"},)"
                                         R"({"name":"c1-vm-1","status":"TERMINATED"}])",
       ErrorProto::kCloudClusterCreateError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("GET", kProject + "/zones/us-east1-b/instances", {{200, R"({"items":)" + r.items + "}"}});
    const CloudClusterInfo cluster = Cluster();
    auto op = Creation(&cluster);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
  }
}

TEST_F(NodeVmOpsTest, TheFirstFailingHddEndsTheCreation) {
  CloudClusterInfo cluster = Cluster();
  cluster.mutable_provider_cluster_info()->mutable_gcp_cluster_info()->set_num_hdds_per_vm(2);
  // The SSD passes; of the two HDDs the first fails, the second passes and
  // reports after the op has finished.
  Json::Value answers(Json::arrayValue);
  // Answers go out in the order of the disk requests: the SSD, then c1-vm-1-hdd-1, then
  // c1-vm-1-hdd-2.
  answers.append(CloudRestFake::Answer(200, "{}"));
  answers.append(CloudRestFake::Answer(403, R"({"error":{"code":403}})"));
  answers.append(CloudRestFake::Answer(200, "{}"));
  ASSERT_TRUE(fake_->Script("POST", kProject + "/zones/us-east1-b/disks", answers));
  auto op = Creation(&cluster);
  // Returns as soon as the op has finished, which the first HDD's failure brings about while the
  // second request may still be under way.
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(op->error_detail(), "Creating disk c1-vm-1-hdd-1 failed with error kPermissionDenied");
  // Whatever is still queued runs into a finished op: nothing more happens
  // (a second finish would end the process).
  EXPECT_TRUE(runner_->RunUntil(
      [this] { return runner_->pending() == 0; },
      [] { return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0; }));
  // One address lookup and three disk requests. Neither a disk listing nor an instance request
  // came after the failure.
  EXPECT_EQ(fake_->Requests().size(), 4u);
  // The second HDD's late success must not replace the error already set.
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
}

TEST_F(NodeVmOpsTest, NoHddsWaitsForTheSsdAlone) {
  CloudClusterInfo cluster = Cluster();
  cluster.mutable_provider_cluster_info()->mutable_gcp_cluster_info()->set_num_hdds_per_vm(0);
  auto op = Creation(&cluster);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // With no HDDs the wait must end once the single SSD is READY, instead of expecting a disk that
  // does not come.
  EXPECT_EQ(Items("/zones/us-east1-b/disks").size(), 1u);
  // The boot disk and the SSD.
  EXPECT_EQ(BodyOf("POST", kProject + "/zones/us-east1-b/instances")["disks"].size(), 2u);
}

TEST_F(NodeVmOpsTest, DeletesANode) {
  // A protected VM and its reserved address: the address goes, the protection
  // is cleared (the service refuses to delete a protected VM), then the VM.
  const std::string zone = kProject + "/zones/us-east1-b";
  const std::string region = kProject + "/regions/us-east1";
  ASSERT_TRUE(ComputePut(fake_, zone + "/instances",
                         Parse(R"({"name": "c1-vm-1", "status": "RUNNING", "deletionProtection": true})")));
  ASSERT_TRUE(ComputePut(fake_, region + "/addresses", Parse(R"({"name": "c1-vm-1", "address": "10.0.0.9"})")));
  const CloudClusterInfo cluster = Cluster();
  DeleteVMInstanceOp::Params p;
  Base(&p);
  p.vm_name = "c1-vm-1";
  p.cluster_info = &cluster;
  auto op = std::make_shared<DeleteVMInstanceOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(Sent(), (std::vector<std::string>{
                        "DELETE " + region + "/addresses/c1-vm-1",
                        "POST " + zone + "/instances/c1-vm-1/setDeletionProtection?deletionProtection=false",
                        "DELETE " + zone + "/instances/c1-vm-1",
                    }));
  // Null and not an empty array: the collection is gone from the dump along with its last item.
  EXPECT_TRUE(Items("/zones/us-east1-b/instances").isNull());
  EXPECT_TRUE(Items("/regions/us-east1/addresses").isNull());
}

// The steps run in the order address, protection, VM. A failed step does not stop the later ones,
// but its error is what the op ends with, even when the VM is then deleted.
TEST_F(NodeVmOpsTest, NodeDeletionOutcomes) {
  const std::string address = kProject + "/regions/us-east1/addresses/c1-vm-1";
  const std::string protect = kProject + "/zones/us-east1-b/instances/c1-vm-1/setDeletionProtection";
  const std::string vm = kProject + "/zones/us-east1-b/instances/c1-vm-1";
  using Answers = std::vector<std::pair<int, std::string>>;
  const struct {
    const char* name;
    // Sets the flag that switches the protection step on or off.
    bool protection_step;
    Answers address, protect, vm;  // empty: the Compute mode answers (nothing exists)
    ErrorProto::Type error;
    std::string detail;
    // With the protection step on, a VM that does not exist costs 2 requests and not 3: the
    // sequence ends early once the VM is reported missing, and this counts as success. With the
    // step off the 2 are the address and the VM itself.
    size_t requests;
  } rows[] = {
      {"already gone, no address", true, {}, {}, {}, ErrorProto::kNoError, "", 2},
      {"already gone, no protection step", false, {}, {}, {}, ErrorProto::kNoError, "", 2},
      {"the address step's failure stays", true, {{403, "{}"}}, {{200, "{}"}}, {{200, "{}"}},
       ErrorProto::kPermissionDenied, "Deleting static internal ip c1-vm-1 failed with error kPermissionDenied",
       3},
      {"a failed protection removal is not retried; the VM is still deleted", true, {{200, "{}"}},
       {{503, ""}}, {{200, "{}"}}, ErrorProto::kRetry,
       "Disabling VM protection on instance c1-vm-1 failed with error: kRetry", 3},
      {"a refused deletion", true, {{200, "{}"}}, {{200, "{}"}}, {{409, "{}"}},
       ErrorProto::kAlreadyExists, "Deleting instance c1-vm-1 failed with error kAlreadyExists", 3},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    FLAGS_pellix_cloud_enable_deletion_protection_proxy_vm = r.protection_step;
    // A script is set just where the row has answers. Elsewhere the fake answers from its empty
    // store, that is, as if neither the address nor the VM existed.
    if (!r.address.empty()) Script("DELETE", address, r.address);
    if (!r.protect.empty()) Script("POST", protect, r.protect);
    if (!r.vm.empty()) Script("DELETE", vm, r.vm);
    const CloudClusterInfo cluster = Cluster();
    DeleteVMInstanceOp::Params p;
    Base(&p);
    p.vm_name = "c1-vm-1";
    p.cluster_info = &cluster;
    auto op = std::make_shared<DeleteVMInstanceOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(fake_->Requests().size(), r.requests);
  }
}

TEST_F(NodeVmOpsTest, DisablingProtection) {
  // An explicit zone and project: no description needed.
  const std::string path =
      "/compute/v1/projects/p2/zones/z9/instances/vm1/setDeletionProtection?deletionProtection=false";
  // This script includes the query, so it fits just the request that turns the protection off.
  Script("POST", path, {{404, "{}"}});
  DisableVMProtectionOp::Params p;
  Base(&p);
  p.vm_name = "vm1";
  // Zone and project are set directly and cluster_info is left out. Both must show up in the
  // request path in place of the connector's own project.
  p.zone = "z9";
  p.project_id = "p2";
  util::misc::testing::LogCapture logs;
  auto op = std::make_shared<DisableVMProtectionOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(op->error_detail(), "Disabling VM protection on instance vm1 failed with error: kNonExistent");
  EXPECT_NE(logs.text().find("Disabling deletion protection on VM:vm1 failed. Curl rpc: "), std::string::npos);
  // The log line gives the error as its number, 17, while the error detail uses the name
  // kNonExistent for the same value.
  EXPECT_NE(logs.text().find(", error: 17, error detail: {}"), std::string::npos) << logs.text();
  const Json::Value requests = fake_->Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0]["path"].asString(), path);
  EXPECT_EQ(requests[0]["body"].asString(), "");
  // A POST without a body must still state its length as 0. Header values are recorded as arrays,
  // hence the list of one.
  EXPECT_EQ(requests[0]["headers"]["Content-Length"], Parse(R"(["0"])"));
  EXPECT_EQ(requests[0]["headers"]["Content-Type"], Parse(R"(["application/json"])"));
  EXPECT_TRUE(requests[0]["headers"].isMember("Authorization"));
}

// The zone from the description, the connector's project, and no retry.
TEST_F(NodeVmOpsTest, DisablingProtectionAnswers) {
  const std::string path = kProject +
      "/zones/us-east1-b/instances/c1-vm-1/setDeletionProtection?deletionProtection=false";
  const struct {
    const char* name;
    int status;
    ErrorProto::Type error;
    std::string detail;
  } rows[] = {
      {"accepted", 200, ErrorProto::kNoError, ""},
      {"busy: not asked again", 503, ErrorProto::kRetry,
       "Disabling VM protection on instance c1-vm-1 failed with error: kRetry"},
  };
  const CloudClusterInfo cluster = Cluster();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Script("POST", path, {{r.status, "{}"}});
    DisableVMProtectionOp::Params p;
    Base(&p);
    p.vm_name = "c1-vm-1";
    p.cluster_info = &cluster;
    auto op = std::make_shared<DisableVMProtectionOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    // A single entry in both rows. After the 503 this is the proof that the op does not ask again.
    EXPECT_EQ(Sent(), (std::vector<std::string>{"POST " + path}));
  }
}

// Reserving and releasing share one table because they follow the same rules. A 502 or 503 is
// tried again after a wait, while an answer meaning the wanted state already holds, 409 when
// reserving and 404 when releasing, counts as success.
TEST_F(NodeVmOpsTest, StaticAddresses) {
  const std::string addresses = kProject + "/regions/r1/addresses";
  using Answers = std::vector<std::pair<int, std::string>>;
  const struct {
    const char* name;
    bool create;
    Answers answers;
    ErrorProto::Type error;
    std::string detail;
    size_t sends;
    // The waits grow. The 502 row shows the first to be 5 s, so in the row with two 503s the
    // second takes 8 s, and 5 + 8 = 13.
    int64_t waited_secs;
  } rows[] = {
      {"reserved after two 503s", true, {{503, ""}, {503, ""}, {200, "{}"}}, ErrorProto::kNoError, "", 3, 13},
      {"a name taken counts as reserved", true, {{409, "{}"}}, ErrorProto::kNoError, "", 1, 0},
      {"a plain refusal", true, {{403, "{}"}}, ErrorProto::kPermissionDenied,
       "Creating static internal ip 10.0.0.7 failed with error kPermissionDenied", 1, 0},
      {"released after a 502", false, {{502, ""}, {200, "{}"}}, ErrorProto::kNoError, "", 2, 5},
      {"a missing address counts as released", false, {{404, "{}"}}, ErrorProto::kNoError, "", 1, 0},
      {"a plain refusal to release", false, {{401, "{}"}}, ErrorProto::kPermissionDenied,
       "Deleting static internal ip vm-a failed with error kPermissionDenied", 1, 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // The base type lets both kinds of op run through the same checks below.
    std::shared_ptr<misc::BaseOp> op;
    if (r.create) {
      Script("POST", addresses, r.answers);
      CreateStaticInternalIpOp::Params p;
      Base(&p);
      p.ip_address = "10.0.0.7";
      p.name = "vm-a";
      p.region = "r1";
      p.subnet_name = "s1";
      // Goes into the subnetwork link alone. The address itself is still requested under proj-1,
      // as the scripted path shows.
      p.subnet_project_id = "host-p";
      op = std::make_shared<CreateStaticInternalIpOp>(p);
    } else {
      Script("DELETE", addresses + "/vm-a", r.answers);
      DeleteStaticInternalIpOp::Params p;
      Base(&p);
      p.name = "vm-a";
      p.region = "r1";
      op = std::make_shared<DeleteStaticInternalIpOp>(p);
    }
    const int64_t start = runner_->now_usecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(fake_->Requests().size(), r.sends);
    // Exact equality works because time is read from the runner's clock. The row's seconds are
    // turned into its microseconds.
    EXPECT_EQ(runner_->now_usecs() - start, r.waited_secs * 1000000);
    // The release names the address in its path, so there is a body to compare just for the
    // reservation.
    if (r.create) {
      EXPECT_EQ(Parse(fake_->Requests()[0]["body"].asString()),
                Parse(R"({"name": "vm-a", "address": "10.0.0.7", "addressType": "INTERNAL",
                          "subnetwork": ")" +
                      Url("/compute/v1/projects/host-p/regions/r1/subnetworks/s1") + R"("})"));
    }
  }
}

// The listing, unlike the one for VMs, is retried after a 503 and follows page tokens until there
// are none left.
TEST_F(NodeVmOpsTest, AddressListing) {
  const std::string addresses = kProject + "/regions/r1/addresses";
  Script("GET", addresses,
         {{503, ""}, {503, ""}, {503, ""},
          {200, R"({"items":[{"address":"10.0.0.1","users":["a"]},{"address":"10.0.0.2"},
                             {"address":"10.0.0.1","users":["b"]},{"address":"10.0.0.3","users":["c","d"]}],
                    "nextPageToken":"more"})"}});
  // An address in use past the first page counts too.
  Script("GET", addresses + "?pageToken=more",
         {{200, R"({"items":[{"address":"10.0.0.9","users":["e"]},{"address":"10.0.0.8"}]})"}});
  GcpConnectorInterface::ListIpAddressesParams p;
  Base(&p);
  p.region = "r1";
  auto op = std::make_shared<ListIpAddressesOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(op->used_ip_addresses(),
            (std::unordered_set<std::string>{"10.0.0.1", "10.0.0.3", "10.0.0.9"}));
  EXPECT_EQ(fake_->Requests().size(), 5u);  // three refused, two pages
  // The retry count in the progress text starts at 1, so three refusals give the texts 1 to 3.
  for (int n = 1; n <= 3; ++n) {
    EXPECT_TRUE(Reported("Retrying fetching ip addresses. Retry count: " + std::to_string(n))) << n;
  }

  ASSERT_TRUE(fake_->Reset());
  // The second half reuses the same params after a reset. A missing region is a final answer: one
  // request and no retry.
  Script("GET", addresses, {{404, "{}"}});
  auto missing = std::make_shared<ListIpAddressesOp>(p);
  ASSERT_TRUE(RunToEnd(missing));
  EXPECT_EQ(missing->error(), ErrorProto::kNonExistent);
  EXPECT_EQ(missing->error_detail(), "Fetching ip addresses in region r1 failed with error kNonExistent");
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(NodeVmOpsTest, VmListing) {
  const std::string instances = kProject + "/zones/z1/instances";
  ASSERT_TRUE(ComputePut(fake_, instances, Parse(R"({"name": "c1-vm-1", "status": "RUNNING"})")));
  ASSERT_TRUE(ComputePut(fake_, instances, Parse(R"({"name": "c1-vmx", "status": "RUNNING"})")));
  ASSERT_TRUE(ComputePut(fake_, instances, Parse(R"({"name": "other", "status": "RUNNING"})")));
  const struct {
    const char* name;
    std::string prefix;
    // The op appends ".*" to the prefix and encodes the whole filter: "c1-vm." becomes "name eq
    // c1-vm..*", where %20 is a blank and %2A the star. An empty prefix sends no filter.
    std::string query;
    std::vector<std::string> names;
  } rows[] = {
      {"every instance", "", "", {"c1-vm-1", "c1-vmx", "other"}},
      // The prefix is a regular expression: its dot matches any character.
      {"by prefix", "c1-vm.", "?filter=name%20eq%20c1-vm..%2A", {"c1-vm-1", "c1-vmx"}},
      {"nothing matches", "zz", "?filter=name%20eq%20zz.%2A", {}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // The rows share the three stored instances, so the fake is not reset between them. The number
    // of requests so far is then the index of this row's first one.
    const Json::ArrayIndex before = fake_->Requests().size();
    ListVirtualMachinesOp::Params p;
    Base(&p);
    p.zone = "z1";
    p.name_prefix = r.prefix;
    auto op = std::make_shared<ListVirtualMachinesOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    EXPECT_EQ(fake_->Requests()[before]["path"].asString(), instances + r.query);
    // The pointer tells success from failure: a listing without matches gives an empty vector, a
    // failed one gives null, as the rate limit below shows.
    ASSERT_TRUE(op->vm_info_vec());
    std::vector<std::string> names;
    for (const auto& vm : *op->vm_info_vec()) names.push_back(vm->name());
    EXPECT_EQ(names, r.names);
  }

  // A rate limit is not retried here.
  ASSERT_TRUE(fake_->Reset());
  Script("GET", instances, {{429, "{}"}});
  ListVirtualMachinesOp::Params p;
  Base(&p);
  p.zone = "z1";
  auto op = std::make_shared<ListVirtualMachinesOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kRetry);
  EXPECT_EQ(op->error_detail(), "Listing VM instances failed with error kRetry");
  EXPECT_FALSE(op->vm_info_vec());
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

// Returns the file's whole content. A file that cannot be opened gives an empty string and no
// error.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Goes through sign-in, use of the token, its expiry and refused sign-ins. The fake is told which
// key, issuer, endpoint and scopes to accept and checks the signed request against them.
TEST_F(NodeVmOpsTest, SignInAndAnExpiredToken) {
  // Spans the whole test, so the search for tokens further down covers the log lines of all the
  // ops before it.
  util::misc::testing::LogCapture logs;
  ASSERT_TRUE(ComputeAuth(fake_, ReadFile(PublicKeyFile()), LoginOp::TokenEndpoint(),
                          "svc@proj-1.iam.example", LoginOp::Scopes()));
  // Kept in a variable, because the sign-in leaves its token in this context and the later ops
  // have to use the same one.
  auto ctx = MakeContext();
  auto login = std::make_shared<LoginOp>(op_context_, ctx);
  ASSERT_TRUE(RunToEnd(login));
  ASSERT_EQ(login->error(), ErrorProto::kNoError) << login->error_detail();
  // Remembered for the log check below, as the later sign-ins replace the token in the context.
  const std::string first = ctx->access_token();
  ASSERT_FALSE(first.empty());

  auto create = [this](std::shared_ptr<GcpConnectorContext> context) {
    GcpConnectorInterface::CreateDiskParams p;
    Base(&p);
    // Must come after Base(), which puts in a new context of its own without the token.
    p.connector_context = std::move(context);
    p.disk_name = "d1";
    p.disk_type = "pd-ssd";
    p.size_gb = 10;
    p.zone = "z1";
    return std::make_shared<CreateDiskOp>(p);
  };
  // A token the endpoint never issued is refused, and not retried.
  auto forged_ctx = MakeContext();
  forged_ctx->set_access_token("forged");
  auto forged = create(forged_ctx);
  ASSERT_TRUE(RunToEnd(forged));
  EXPECT_EQ(forged->error(), ErrorProto::kPermissionDenied);

  // An expired token: one sign-in, and the retry carries the new token.
  ASSERT_TRUE(fake_->Reset());
  // The reset also drops the accepted key and issuer, so they have to be set again before the next
  // sign-in.
  ASSERT_TRUE(ComputeAuth(fake_, ReadFile(PublicKeyFile()), LoginOp::TokenEndpoint(),
                          "svc@proj-1.iam.example", LoginOp::Scopes()));
  ASSERT_TRUE(RunToEnd(std::make_shared<LoginOp>(op_context_, ctx)));
  const std::string before = ctx->access_token();
  // Expires the token on the service's side alone. The context still holds it, so the op finds out
  // through a refused request.
  ASSERT_TRUE(ComputeExpireToken(fake_));
  auto op = create(ctx);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  std::vector<std::string> sent;
  for (const auto& r : fake_->Requests()) {
    // Requests for a token carry no Authorization header. The null default then yields an empty
    // string, and the entry is left without a token part.
    const std::string auth = r["headers"].get("Authorization", Json::Value())[0].asString();
    sent.push_back(r["method"].asString() + " " + r["path"].asString() + (auth.empty() ? "" : " " + auth));
  }
  const std::string disks = "POST " + kProject + "/zones/z1/disks Bearer ";
  // The four requests in order: the sign-in of the test, the creation refused with the old token,
  // the op's own sign-in, and the creation repeated with the new token.
  EXPECT_EQ(sent, (std::vector<std::string>{"POST /o/oauth2/token", disks + before,
                                            "POST /o/oauth2/token", disks + ctx->access_token()}));
  EXPECT_NE(ctx->access_token(), before);
  // No token reaches the log.
  for (const std::string& token : {first, before, ctx->access_token()}) {
    EXPECT_EQ(logs.text().find(token), std::string::npos) << token;
  }
  // The refused attempt left nothing behind, so there is one disk and not two.
  ASSERT_EQ(Items("/zones/z1/disks").size(), 1u);

  // Claims or a signature the endpoint does not accept.
  tarvex::testing::ScopedTempDir other("other_key");
  // Makes a second RSA key pair and keeps its public half. The test therefore needs the openssl
  // program, and because of the && the exit status is 0 just when both commands worked.
  ASSERT_EQ(std::system(("openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out " +
                         other.Path("k.pem") + " 2>/dev/null && openssl pkey -in " +
                         other.Path("k.pem") + " -pubout -out " + other.Path("p.pem"))
                            .c_str()),
            0);
  const struct {
    const char* name;
    std::string key, iss;
    std::string detail;
  } rows[] = {
      {"another issuer", ReadFile(PublicKeyFile()), "other@proj-1.iam.example",
       "Invalid credentials. Invalid JWT claims."},
      {"another key", ReadFile(other.Path("p.pem")), "svc@proj-1.iam.example",
       "Invalid credentials. Invalid JWT Signature."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    // A row changes either the issuer or the key and keeps the other one valid, so the detail
    // shows which of the two checks refused the sign-in.
    ASSERT_TRUE(ComputeAuth(fake_, r.key, LoginOp::TokenEndpoint(), r.iss, LoginOp::Scopes()));
    auto refused = std::make_shared<LoginOp>(op_context_, MakeContext());
    ASSERT_TRUE(RunToEnd(refused));
    EXPECT_EQ(refused->error(), ErrorProto::kPermissionDenied);
    EXPECT_EQ(refused->error_detail(), r.detail);
  }
}

// Creating a disk leaves an operation behind in the fake, which this test then polls by its name
// with a separate op.
TEST_F(NodeVmOpsTest, AZoneOperationGoesFromPendingToDone) {
  GcpConnectorInterface::CreateDiskParams d;
  Base(&d);
  d.disk_name = "d1";
  d.disk_type = "pd-ssd";
  d.size_gb = 10;
  d.zone = "z1";
  auto create = std::make_shared<CreateDiskOp>(d);
  ASSERT_TRUE(RunToEnd(create));
  ASSERT_EQ(create->error(), ErrorProto::kNoError) << create->error_detail();
  // Looking at the dump does not move the operation on: it is PENDING here, and the polling below
  // still sees all three states.
  const Json::Value ops = Items("/zones/z1/operations");
  ASSERT_EQ(ops.size(), 1u);
  EXPECT_EQ(ops[0]["status"].asString(), "PENDING");
  // Links name the service's own host, whichever host was called.
  EXPECT_EQ(ops[0]["targetLink"].asString(),
            "https://www.googleapis.com" + kProject + "/zones/z1/disks/d1");

  GetOperationStatusOp::Params p;
  Base(&p);
  p.zone = "z1";
  p.project_id = "proj-1";
  p.operation_id = ops[0]["name"].asString();
  auto poll = std::make_shared<GetOperationStatusOp>(p);
  ASSERT_TRUE(RunToEnd(poll));
  EXPECT_EQ(poll->error(), ErrorProto::kNoError) << poll->error_detail();
  size_t reads = 0;
  // Adds 1 for each request whose path holds "/operations/" and 0 for the others, so the disk
  // request does not count.
  for (const auto& r : fake_->Requests()) reads += r["path"].asString().find("/operations/") != std::string::npos;
  EXPECT_EQ(reads, 3u);  // PENDING, RUNNING, DONE
}

// Zones name their region by a link on the service's own host, whichever
// host the connector calls: the filter still finds them.
TEST_F(NodeVmOpsTest, ZonesOfARegionByTheirRegionLinks) {
  // Two zones of the wanted region and one of another, which the filter has to leave out.
  for (const auto& [zone, region] : std::vector<std::pair<std::string, std::string>>{
           {"us-east1-b", "us-east1"}, {"us-east1-c", "us-east1"}, {"us-west1-a", "us-west1"}}) {
    Json::Value z;
    z["name"] = zone;
    z["region"] = "https://www.googleapis.com" + kProject + "/regions/" + region;
    ASSERT_TRUE(ComputePut(fake_, kProject + "/zones", z));
  }
  GcpConnectorInterface::FetchAvailabilityZonesParams p;
  Base(&p);
  p.region = "us-east1";
  // The caller creates the result object and the op fills it. The params share it, so it can still
  // be read once the op has ended.
  p.result = std::make_shared<GcpConnectorInterface::FetchAvailabilityZonesResult>();
  auto op = std::make_shared<FetchAvailabilityZonesOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  EXPECT_EQ(p.result->zones, (std::vector<std::string>{"us-east1-b", "us-east1-c"}));
}

TEST_F(NodeVmOpsTest, AnInstanceNotListedYetIsWaitedFor) {
  // One listing without an items member, after which the fake's store answers again. The op has to
  // take this as "not listed yet" and look again, not as a failure.
  ASSERT_TRUE(fake_->Script("GET", kProject + "/zones/us-east1-b/instances",
                            CloudRestFake::Answer(200, "{}")));
  const CloudClusterInfo cluster = Cluster();
  auto op = Creation(&cluster);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  // Disks ready at 5 s, the insert's operation done at 20 s, not listed
  // then, then PROVISIONING, STAGING, RUNNING.
  EXPECT_TRUE(Reported("Waiting for the instances to be created. Elapsed time: 25 secs"));
  // The empty look adds one wait of 5 s, so the last text says 35 where an ordinary creation ends
  // at 30.
  EXPECT_TRUE(Reported("Waiting for VM to be running. Elapsed time: 35 secs"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
