#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/fetch_availability_zones_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_project_info_op.h"
#include "pellix/cloud/connectors/gcp/ops/fetch_regions_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_vpc_connectors_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "util/misc/testing/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using Answers = std::vector<std::pair<int, std::string>>;
using Map = std::unordered_map<std::string, std::string>;

std::string Join(std::vector<std::string> items, bool sorted = false) {
  if (sorted) std::sort(items.begin(), items.end());
  std::string out;
  for (const std::string& item : items) out += (out.empty() ? "" : ",") + item;
  return out;
}

// The region, zone, project and connector lookups against scripted answers:
// what they add to the result, their failure details, retry and failure texts.
class LookupOpsTest : public GcpOpTest {
 public:
  template <typename P>
  P Base() {
    return OnTestContexts<P>(&reports_);
  }

  std::vector<std::string> reports_;
};

using Made = MadeOp;

TEST_F(LookupOpsTest, ReadsWithTheirTexts) {
  using Self = LookupOpsTest;
  auto regions = [](const std::string& project) {
    return [project](Self* t) {
      auto p = t->Base<GcpConnectorInterface::FetchRegionsParams>();
      p.project_id = project;
      p.result = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"old"});
      auto r = p.result;
      return Made{std::make_shared<FetchRegionsOp>(p), [r] { return Join(*r); }};
    };
  };
  auto zones = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::FetchAvailabilityZonesParams>();
    p.project_id = "p";
    p.region = "r1";
    p.result = std::make_shared<GcpConnectorInterface::FetchAvailabilityZonesResult>();
    auto r = p.result;
    return Made{std::make_shared<FetchAvailabilityZonesOp>(p), [r] { return Join(r->zones); }};
  };
  auto project = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::FetchProjectInfoParams>();
    p.project_id = "p";
    p.result = std::make_shared<GcpConnectorInterface::FetchProjectInfoResult>();
    auto r = p.result;
    return Made{std::make_shared<FetchProjectInfoOp>(p), [r] { return r->id; }};
  };
  auto connectors = [](Self* t) {
    auto p = t->Base<GcpConnectorInterface::ListVPCConnectorsParams>();
    p.project_id = "p";
    p.region = "r1";
    p.result = std::make_shared<Map>(Map{{"c0", "mine"}});
    auto r = p.result;
    return Made{std::make_shared<ListVPCConnectorsOp>(p), [r] {
                  std::vector<std::string> items;
                  for (const auto& [k, v] : *r) items.push_back(k + "=" + v);
                  return Join(items, true);
                }};
  };
  const std::string kRegions = "/compute/v1/projects/p/regions";
  const std::string kConnectors = "/v1beta1/projects/p/locations/r1/connectors";
  const struct {
    const char* name;
    std::function<Made(Self*)> make;
    std::string path;  // of the scripted GET
    Answers answers;
    ErrorProto::Type error;
    std::string detail;
    int requests;
    std::string result;
    std::vector<std::string> logs;     // lines the op logs
    std::vector<std::string> reports;  // what the reporter got, in order
  } rows[] = {
      {"regions appended, every page", regions("p"), kRegions,
       {{200, R"({"items":[{"name":"us-east1"},{"name":"europe-west4"}],"nextPageToken":"n"})"},
        {200, R"({"items":[{"name":"asia-east1"}]})"}},
       ErrorProto::kNoError, "", 2, "old,us-east1,europe-west4,asia-east1", {}, {"Fetching regions"}},
      {"regions: an empty answer adds nothing", regions("p"), kRegions, {{200, "{}"}},
       ErrorProto::kNoError, "", 1, "old", {}, {"Fetching regions"}},
      {"regions: a 503 retried with its texts", regions("p"), kRegions,
       {{503, ""}, {200, R"({"items":[{"name":"r9"}]})"}}, ErrorProto::kNoError, "", 2, "old,r9",
       {"Retry attempt: 1"}, {"Fetching regions", "Retry query regions, attempt: 1"}},
      {"regions: a missing project is not retried", regions("p"), kRegions, {{404, "gone"}},
       ErrorProto::kNonExistent, "Fetching regions failed with error kNonExistent", 1, "old",
       {"Fetching regions of project p failed. Curl rpc: ", ", error: kNonExistent, error detail: gone"},
       {"Fetching regions"}},
      {"regions: an answer that does not parse", regions("p"), kRegions, {{200, "not json"}},
       ErrorProto::kCloudInternalError, "Unable to parse authentication response.", 1, "old", {},
       {"Fetching regions"}},
      {"regions: no project is not the credentials' project", regions(""), kRegions, {},
       ErrorProto::kInvalidRequest, "Invalid project id: ''", 0, "old", {}, {}},
      {"zones: failure texts", zones, "/compute/v1/projects/p/zones", {{403, "no"}},
       ErrorProto::kPermissionDenied, "Fetching zones failed with error kPermissionDenied", 1, "",
       {" Fetching zones in the region: r1", "Fetching zones for region r1 failed. Curl rpc: "},
       {"Fetching Availability zones."}},
      {"zones: retry texts", zones, "/compute/v1/projects/p/zones",
       {{429, ""}, {200, R"({"items":[{"name":"r1-b"}]})"}}, ErrorProto::kNoError, "", 2, "r1-b",
       {"Retry attempt 1"}, {"Fetching Availability zones."}},
      {"project: failure texts", project, "/compute/v1/projects/p", {{404, "{}"}},
       ErrorProto::kNonExistent, "Fetching properties failed with error kNonExistent", 1, "",
       {" Fetching properties of project: p", "Fetching properties of project p failed. Curl rpc: "},
       {}},
      {"connectors: ready ones with a network; the first of a name stays", connectors,
       kConnectors,
       {{200, R"({"connectors":[)"
              R"({"name":"projects/p/locations/r1/connectors/ c1 ","network":"net1","state":"READY"},)"
              R"({"name":"projects/p/locations/r1/connectors/c1","network":"net2","state":"READY"},)"
              R"({"name":"projects/p/locations/r1/connectors/c0","network":"net3","state":"READY"},)"
              R"({"name":"projects/p/locations/r1/connectors/c2","network":"","state":"READY"},)"
              R"({"name":"projects/p/locations/r1/connectors/c3","network":"net4","state":"ready"},)"
              R"({"name":"//","network":"net5","state":"READY"}]})"}},
       ErrorProto::kNoError, "", 1, "c0=mine,c1=net1",
       {"Listing connectors in project p in region: r1"}, {}},
      {"connectors: failure texts", connectors, kConnectors, {{403, "no"}},
       ErrorProto::kPermissionDenied,
       "Fetching connectors in project p and region r1  failed with error kPermissionDenied", 1,
       "c0=mine", {"Fetching vpc connectors in project: p in region r1 failed. Curl rpc: "}, {}},
      {"connectors: retry texts", connectors, kConnectors, {{503, ""}, {200, "{}"}},
       ErrorProto::kNoError, "", 2, "c0=mine", {},
       {"Retrying fetching vpc connectors. Retry count: 1"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    if (!r.answers.empty()) ASSERT_TRUE(ScriptAnswers("GET", r.path, r.answers));
    reports_.clear();
    FLAGS_v = 1;
    util::misc::testing::LogCapture logs;
    Made made = r.make(this);
    ASSERT_TRUE(RunToEnd(made.op));
    FLAGS_v = 0;
    EXPECT_EQ(made.op->error(), r.error) << made.op->error_detail();
    EXPECT_EQ(made.op->error_detail(), r.detail);
    EXPECT_EQ(made.result(), r.result);
    const Json::Value requests = fake_->Requests();
    EXPECT_EQ(static_cast<int>(requests.size()), r.requests);
    for (const Json::Value& q : requests) {
      EXPECT_EQ(q["path"].asString().substr(0, r.path.size()), r.path);
    }
    for (const std::string& line : r.logs) {
      EXPECT_NE(logs.text().find(line), std::string::npos) << line << "\n" << logs.text();
    }
    EXPECT_EQ(Join(reports_), Join(r.reports));
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
