#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_subnet_properties_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_cloud_function_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/get_host_project_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_projects_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_serverless_vpc_locations_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_subnets_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_usable_subnets_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_vpc_connectors_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_vpc_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using Answers = std::vector<std::pair<int, std::string>>;
using Map = std::unordered_map<std::string, std::string>;

std::string Join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}
std::string Join(const Map& map) {
  std::vector<std::string> items;
  for (const auto& [k, v] : map) items.push_back(k + "=" + v);
  std::sort(items.begin(), items.end());
  return Join(items);
}

const std::string kLink = "https://compute.example/compute/v1/projects/";

// The discovery and function reads against scripted answers of the fake.
class DiscoveryOpsTest : public GcpOpTest {
 public:
  template <typename P>
  P Base() {
    return OnTestContexts<P>(&reports_);
  }

  std::vector<std::string> reports_;
};

using Made = MadeOp;

TEST_F(DiscoveryOpsTest, ReadsAndLists) {
  using Self = DiscoveryOpsTest;
  auto projects = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::ListProjectsParams>();
    p.result = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"p0"});
    auto r = p.result;
    return Made{std::make_shared<ListProjectsOp>(p), [r] { return Join(*r); }};
  };
  auto host = [](const std::string& project) {
    return [project](Self* t) {
      auto p = t->Base<GcpConnectorInterface::GetHostProjectParams>();
      p.project_id = project;
      p.result = std::make_shared<std::string>("before");
      auto r = p.result;
      return Made{std::make_shared<GetHostProjectOp>(p), [r] { return *r; }};
    };
  };
  auto vpcs = [](const std::string& project) {
    return [project](Self* t) {
      auto p = t->Base<GcpConnectorInterface::ListVpcParams>();
      p.project_id = project;
      p.result = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"old"});
      auto r = p.result;
      return Made{std::make_shared<ListVpcOp>(p), [r] { return Join(*r); }};
    };
  };
  auto locations = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::ListServerlessVPCLocationsParams>();
    p.project_id = "p";
    p.result = std::make_shared<std::vector<std::string>>();
    auto r = p.result;
    return Made{std::make_shared<ListServerlessVPCLocationsOp>(p), [r] { return Join(*r); }};
  };
  auto connectors = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::ListVPCConnectorsParams>();
    p.project_id = "p";
    p.region = "r1";
    p.result = std::make_shared<Map>();
    auto r = p.result;
    return Made{std::make_shared<ListVPCConnectorsOp>(p), [r] { return Join(*r); }};
  };
  auto subnets = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::ListSubnetsParams>();
    p.region = "r1";
    p.result = std::make_shared<Map>(Map{{"s0", "mine"}});
    auto r = p.result;
    return Made{std::make_shared<ListSubnetsOp>(p), [r] { return Join(*r); }};
  };
  auto usable = [](const std::string& region) {
    return [region](Self* t) {
      auto p = t->Base<GcpConnectorInterface::ListUsableSubnetsParams>();
      p.project_id = "p";
      p.region = region;
      p.result = std::make_shared<Map>();
      auto r = p.result;
      return Made{std::make_shared<ListUsableSubnetsOp>(p), [r] { return Join(*r); }};
    };
  };
  auto subnet = [](const std::string& name) {
    return [name](Self* t) {
      auto p = t->Base<GcpConnectorInterface::FetchSubnetPropertiesParams>();
      p.subnet_name = name;
      p.vpc_name = "vpc1";
      p.project_id = "p";
      p.result = std::make_shared<GcpConnectorInterface::FetchSubnetPropertiesResult>();
      auto r = p.result;
      return Made{std::make_shared<FetchSubnetPropertiesOp>(p),
                  [r] { return r->region + "/" + r->zone; }};
    };
  };
  auto function = [](const std::string& name) {
    return [name](Self* t) {
      auto p = t->Base<GcpConnectorInterface::GetCloudFunctionInfoParams>();
      p.function_name = name;
      p.project_id = "p";
      p.region = "r1";
      p.result = std::make_shared<GcpConnectorInterface::GetCloudFunctionInfoResult>();
      p.result->status = "old";
      auto r = p.result;
      return Made{std::make_shared<GetCloudFunctionInfoOp>(p),
                  [r] { return r->name + "|" + r->status + "|" + r->https_trigger_url; }};
    };
  };

  auto project_info = [](const std::string& project) {
    return [project](Self* t) {
      auto p = t->Base<GcpConnectorInterface::FetchProjectInfoParams>();
      p.project_id = project;
      p.result = std::make_shared<GcpConnectorInterface::FetchProjectInfoResult>();
      auto kept = std::make_shared<GcpConnectorInterface::KeyValue>();
      kept->key = "kept";
      p.result->metadata->items.push_back(kept);
      auto r = p.result;
      return Made{std::make_shared<FetchProjectInfoOp>(p), [r] {
                    std::vector<std::string> items;
                    for (const auto& kv : r->metadata->items) items.push_back(kv->key + "=" + kv->value);
                    return r->id + "|" + r->name + "|" + r->default_service_account + "|" +
                           r->metadata->fingerprint + "|" + Join(items);
                  }};
    };
  };
  const std::string kNetworks = "/compute/v1/projects/p/global/networks/vpc1";
  const std::string kZones = "/compute/v1/projects/p/zones";
  const std::string kFunction = "/v1/projects/p/locations/r1/functions/f1";
  const std::string kPage1 =
      R"({"projects":[{"projectId":"p1","lifecycleState":"ACTIVE"},)"
      R"({"projectId":"p2","lifecycleState":"DELETE_REQUESTED"},)"
      R"({"projectId":"p3","lifecycleState":"ACTIVE","labels":{"tarvex-skip-project":""}}],)"
      R"("nextPageToken":"t+1"})";
  const std::string kPage2 = R"({"projects":[{"projectId":"p4","lifecycleState":"ACTIVE"}]})";
  const std::string kVpc =
      R"({"subnetworks":[")" + kLink + R"(p/regions/r2/subnetworks/other",")" + kLink +
      R"(p/regions/r1/subnetworks/s1",")" + kLink + R"(p/regions/r3/subnetworks/s1","s1"]})";

  const struct {
    const char* name;
    std::function<Made(Self*)> make;
    std::vector<std::pair<std::string, Answers>> scripts;  // GET path, answers
    const char* tag;  // the skip label, when not the default
    ErrorProto::Type error;
    std::string detail;
    std::vector<std::string> paths;  // a trailing "*": a prefix
    std::string result;
  } rows[] = {
      {"projects: two pages, inactive and labelled ones left out", projects,
       {{"/v1/projects", {{200, kPage1}, {200, kPage2}}}}, nullptr, ErrorProto::kNoError, "",
       {"/v1/projects", "/v1/projects?pageToken=t%2B1"}, "p0,p1,p4"},
      {"projects: a retried page is asked for again, not listed twice", projects,
       {{"/v1/projects", {{200, kPage1}, {503, ""}, {200, kPage2}}}}, nullptr,
       ErrorProto::kNoError, "",
       {"/v1/projects", "/v1/projects?pageToken=t%2B1", "/v1/projects?pageToken=t%2B1"},
       "p0,p1,p4"},
      {"projects: another skip label", projects, {{"/v1/projects", {{200, kPage1}, {200, "{}"}}}},
       "other-label", ErrorProto::kNoError, "", {"/v1/projects", "/v1/projects?pageToken=t%2B1"},
       "p0,p1,p3"},
      {"projects: a page token that repeats ends the listing", projects,
       {{"/v1/projects", {{200, kPage1}, {200, R"({"nextPageToken":"t+1"})"}}}}, nullptr,
       ErrorProto::kNoError, "", {"/v1/projects", "/v1/projects?pageToken=t%2B1"}, "p0,p1"},
      {"host project", host("svc-p"),
       {{"/compute/v1/projects/svc-p/getXpnHost", {{200, R"({"name":"host-p"})"}}}}, nullptr,
       ErrorProto::kNoError, "", {"/compute/v1/projects/svc-p/getXpnHost"}, "host-p"},
      {"host project: 204, not in a Shared VPC", host("svc-p"),
       {{"/compute/v1/projects/svc-p/getXpnHost", {{204, ""}}}}, nullptr, ErrorProto::kNoError, "",
       {"/compute/v1/projects/svc-p/getXpnHost"}, "before"},
      {"host project: refused, the API's text in the detail", host("svc-p"),
       {{"/compute/v1/projects/svc-p/getXpnHost", {{403, R"({"error":{"message":"no"}})"}}}},
       nullptr, ErrorProto::kPermissionDenied,
       R"(Getting host project of project svc-p failed with error kPermissionDenied. error detail: {"error":{"message":"no"}})",
       {"/compute/v1/projects/svc-p/getXpnHost"}, "before"},
      {"host project: no project, no request", host(""), {}, nullptr, ErrorProto::kInvalidRequest,
       "Invalid project id: ''", {}, "before"},
      {"VPCs of the credentials' project, appended", vpcs(""),
       {{"/compute/v1/projects/proj-1/global/networks",
         {{200, R"({"items":[{"name":"net-a"},{"name":"net-b"}]})"}}}},
       nullptr, ErrorProto::kNoError, "", {"/compute/v1/projects/proj-1/global/networks"},
       "old,net-a,net-b"},
      {"VPCs: a missing project", vpcs("p9"),
       {{"/compute/v1/projects/p9/global/networks", {{404, "{}"}}}}, nullptr,
       ErrorProto::kNonExistent, "Fetching VPCs in project p9 failed with error kNonExistent",
       {"/compute/v1/projects/p9/global/networks"}, "old"},
      {"VPCs: a project id that leaves its path segment", vpcs("p/../q"), {}, nullptr,
       ErrorProto::kInvalidRequest, "Invalid project id: 'p/../q'", {}, "old"},
      {"Serverless VPC locations: short names, every page", locations,
       {{"/v1beta1/projects/p/locations",
         {{200, R"({"locations":[{"name":"projects/p/locations/us-central1"},)"
                R"({"name":"europe-west1"},{"id":"x"}],"nextPageToken":"n"})"}}},
        {"/v1beta1/projects/p/locations?pageToken=n",
         {{200, R"({"locations":[{"name":"projects/p/locations/asia-east1"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"/v1beta1/projects/p/locations", "/v1beta1/projects/p/locations?pageToken=n"},
       "us-central1,europe-west1,asia-east1"},
      {"Serverless VPC locations: retried after a 503", locations,
       {{"/v1beta1/projects/p/locations", {{503, ""}, {200, R"({"locations":[{"name":"a/b"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"/v1beta1/projects/p/locations", "/v1beta1/projects/p/locations"}, "b"},
      {"VPC connectors: the ready ones of every page, networks as given", connectors,
       {{"/v1beta1/projects/p/locations/r1/connectors",
         {{200, R"({"connectors":[{"name":"projects/p/locations/r1/connectors/c1","network":"net-a","state":"READY"},)"
                R"({"name":"projects/p/locations/r1/connectors/c2","network":"projects/p/global/networks/net-b","state":"READY"},)"
                R"({"name":"projects/p/locations/r1/connectors/c4","network":"net-c","state":"CREATING"},)"
                R"({"name":"c3","state":"READY"}],"nextPageToken":"n"})"}}},
        {"/v1beta1/projects/p/locations/r1/connectors?pageToken=n",
         {{200, R"({"connectors":[{"name":"projects/p/locations/r1/connectors/c5","network":"net-d","state":"READY"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"/v1beta1/projects/p/locations/r1/connectors",
        "/v1beta1/projects/p/locations/r1/connectors?pageToken=n"},
       "c1=net-a,c2=projects/p/global/networks/net-b,c5=net-d"},
      {"subnets: first entry of a name kept, the caller's entry kept", subnets,
       {{"/compute/v1/projects/proj-1/regions/r1/subnetworks",
         {{200, R"({"items":[{"name":"s1","network":")" + kLink + R"(p/global/networks/net-a"},)"
                R"({"name":"s1","network":"net-b"},{"name":"s0","network":"net-b"},)"
                R"({"name":"s2","network":"projects/p/global/networks/ net-c /"},)"
                R"({"name":"","network":"net-d"},{"name":"s3"}],"nextPageToken":"n"})"}}},
        {"/compute/v1/projects/proj-1/regions/r1/subnetworks?pageToken=n",
         {{200, R"({"items":[{"name":"s4","network":"net-e"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"/compute/v1/projects/proj-1/regions/r1/subnetworks",
        "/compute/v1/projects/proj-1/regions/r1/subnetworks?pageToken=n"},
       "s0=mine,s1=net-a,s2=net-c,s4=net-e"},
      {"usable subnets of one region, full links only", usable("r1"),
       {{"/compute/v1/projects/p/aggregated/subnetworks/listUsable",
         {{200, R"({"items":[)"
                R"({"subnetwork":")" + kLink + R"(p/regions/r1/subnetworks/sa","network":"net-a"},)"
                R"({"subnetwork":")" + kLink + R"(host/regions/r1/subnetworks/sa","network":"net-x"},)"
                R"({"subnetwork":")" + kLink + R"(host/regions/r1/subnetworks/sb","network":")" + kLink + R"(host/global/networks/net-b"},)"
                R"({"subnetwork":")" + kLink + R"(p/regions/r2/subnetworks/sc","network":"net-a"},)"
                R"({"subnetwork":")" + kLink + R"(p/regions/R1/subnetworks/sd","network":"net-a"},)"
                R"({"subnetwork":"projects/p/regions/r1/subnetworks/se","network":"net-a"},)"
                R"({"subnetwork":")" + kLink + R"(p/regions/r1/subnetworks/sf"}],"nextPageToken":"n"})"}}},
        {"/compute/v1/projects/p/aggregated/subnetworks/listUsable?pageToken=n",
         {{200, R"({"items":[{"subnetwork":")" + kLink + R"(p/regions/r1/subnetworks/sg","network":"net-g"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {"/compute/v1/projects/p/aggregated/subnetworks/listUsable",
        "/compute/v1/projects/p/aggregated/subnetworks/listUsable?pageToken=n"},
       "sa=net-a,sb=net-b,sg=net-g"},
      {"usable subnets: no region, no request", usable(""), {}, nullptr,
       ErrorProto::kInvalidRequest, "Invalid region: ''", {}, ""},
      {"subnet region and its first zone", subnet("s1"),
       {{kNetworks, {{200, kVpc}}},
        {kZones, {{200, R"({"items":[{"name":"r1-c"},{"name":"r1-a"},{"name":"r1-b"}]})"}}}},
       nullptr, ErrorProto::kNoError, "",
       {kNetworks, kZones + "?filter=region%20eq%20.%2A%2Fprojects%2Fp%2Fregions%2Fr1"}, "r1/r1-a"},
      {"subnet name in another case", subnet("S1"), {{kNetworks, {{200, kVpc}}}}, nullptr,
       ErrorProto::kInvalidRequest, "Could not determine region of subnetwork S1", {kNetworks}, "/"},
      {"subnet: the zone listing fails", subnet("s1"),
       {{kNetworks, {{200, kVpc}}}, {kZones, {{403, "{}"}}}}, nullptr,
       ErrorProto::kPermissionDenied, "Fetching zones of region r1 failed with error kPermissionDenied",
       {kNetworks, kZones + "*"}, "/"},
      {"subnet: a region without zones", subnet("s1"),
       {{kNetworks, {{200, kVpc}}}, {kZones, {{200, "{}"}}}}, nullptr, ErrorProto::kNonExistent,
       "No zones found in region r1", {kNetworks, kZones + "*"}, "/"},
      {"subnet: a missing network", subnet("s1"), {{kNetworks, {{404, "{}"}}}}, nullptr,
       ErrorProto::kNonExistent, "Fetching information of vpc network vpc1 failed with error kNonExistent",
       {kNetworks}, "/"},
      {"project properties with common metadata", project_info("p"),
       {{"/compute/v1/projects/p",
         {{200, R"({"id":"123","name":"p","defaultServiceAccount":"sa@p.example",)"
                R"("commonInstanceMetadata":{"fingerprint":"fp1","items":[{"key":"ssh-keys","value":"u:k"},{"key":"b","value":""}]}})"}}}},
       nullptr, ErrorProto::kNoError, "", {"/compute/v1/projects/p"},
       "123|p|sa@p.example|fp1|kept=,ssh-keys=u:k,b="},
      {"project properties without metadata", project_info("proj-1"),
       {{"/compute/v1/projects/proj-1", {{200, R"({"id":"9","name":"proj-1"})"}}}}, nullptr,
       ErrorProto::kNoError, "", {"/compute/v1/projects/proj-1"}, "9|proj-1|||kept="},
      {"project properties: no project, not the credentials' one", project_info(""), {}, nullptr,
       ErrorProto::kInvalidRequest, "Invalid project id: ''", {}, "||||kept="},
      {"project properties: a missing project", project_info("p"),
       {{"/compute/v1/projects/p", {{404, "{}"}}}}, nullptr, ErrorProto::kNonExistent,
       "Fetching properties failed with error kNonExistent", {"/compute/v1/projects/p"}, "||||kept="},
      {"function being deployed", function("f1"),
       {{kFunction, {{200, R"({"name":"projects/p/locations/r1/functions/f1","status":"DEPLOY_IN_PROGRESS",)"
                           R"("httpsTrigger":{"url":"https://r1-p.cloudfunctions.net/f1"}})"}}}},
       nullptr, ErrorProto::kNoError, "", {kFunction},
       "projects/p/locations/r1/functions/f1|DEPLOY_IN_PROGRESS|https://r1-p.cloudfunctions.net/f1"},
      {"function without a trigger", function("f1"),
       {{kFunction, {{200, R"({"name":"f1","status":"ACTIVE"})"}}}}, nullptr, ErrorProto::kNoError,
       "", {kFunction}, "f1|ACTIVE|"},
      {"a deleted function: one request", function("f1"), {{kFunction, {{404, "{}"}}}}, nullptr,
       ErrorProto::kNonExistent, "Fetching info of function of f1 failed with error kNonExistent",
       {kFunction}, "|old|"},
      {"a function name with a slash", function("f/x"), {}, nullptr, ErrorProto::kInvalidRequest,
       "Invalid function name: 'f/x'", {}, "|old|"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& [path, answers] : r.scripts) ASSERT_TRUE(ScriptAnswers("GET", path, answers));
    FLAGS_tarvex_backup_project_tag = r.tag ? r.tag : "tarvex-skip-project";
    Made made = r.make(this);
    ASSERT_TRUE(RunToEnd(made.op));
    EXPECT_EQ(made.op->error(), r.error) << made.op->error_detail();
    EXPECT_EQ(made.op->error_detail(), r.detail);
    EXPECT_EQ(made.result(), r.result);
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), r.paths.size());
    for (Json::ArrayIndex i = 0; i < requests.size(); ++i) {
      const std::string& want = r.paths[i];
      const std::string got = requests[i]["path"].asString();
      if (!want.empty() && want.back() == '*') {
        EXPECT_EQ(got.substr(0, want.size() - 1), want.substr(0, want.size() - 1)) << i;
      } else {
        EXPECT_EQ(got, want) << i;
      }
      EXPECT_EQ(requests[i]["method"].asString(), "GET");
    }
  }
  FLAGS_tarvex_backup_project_tag = "tarvex-skip-project";
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
