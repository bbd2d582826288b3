// REST v2 records through the call layer against the stand-in service: a
// page of views decodes and re-encodes byte for byte, and a remote-storage
// update carries its API token in clear on the wire but masked in logs.
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "quelby/restApi/v2/models/models.rec.h"
#include "quelby/server/utils/call.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/record/json.h"
#include "util/record/validate.h"

namespace quelby::restApi::v2::models {
namespace {

using quelby::server::utils::HttpClient;
using quelby::server::utils::HttpClientOptions;

// Reads a file below the source root, or below the working directory if the variable is unset. A
// file that cannot be opened gives an empty text, so callers must check for that. Trailing
// newlines are dropped because the text is compared byte for byte with encoder output.
std::string Fixture(const std::string& name) {
  const char* root = std::getenv("TARVEX_SOURCE_DIR");
  std::ifstream in(std::string(root ? root : ".") + "/quelby/restApi/v2/models/testdata/" + name);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

// Each test gets its own service and client, so scripted replies and recorded requests do not leak
// from one test to the next.
class CallLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterModelsValueLists();
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
  }
  // The port is known once the service runs, so this is for use after SetUp.
  std::string Url(const std::string& path) { return "https://127.0.0.1:" + std::to_string(server_.port()) + path; }

  fake_mgmt::FakeMgmtServer server_;
  HttpClient client_{HttpClientOptions{}};
};

// Follows one page from the scripted reply through the call layer into the record and back to
// text. The call succeeds even though the page holds a run type that Validate refuses, so decoding
// and validation are separate steps.
TEST_F(CallLayer, ViewsPageRoundTrip) {
  const std::string page = Fixture("views_page.json");
  ASSERT_FALSE(page.empty());
  // The script names the bare path while the call adds a query, so replies are matched without the
  // query string.
  server_.Script("GET", "/v2/file-services/views", {fake_mgmt::Reply::Json(200, page)});
  GetViewsResult result;
  auto err = quelby::server::utils::MakeJsonHttpCall<GetViewsResult, GetViewsResult>(
      &client_, Url("/v2/file-services/views?maxViewId=9"), "GET", nullptr, &result);
  ASSERT_FALSE(err) << err->Message;
  ASSERT_EQ(result.Views.size(), 1u);
  const View& v = *result.Views[0];
  EXPECT_EQ(*v.UpdateViewParam.Name, "v1");
  EXPECT_EQ(*v.UpdateViewParam.NfsConfig.EnableNfsViewDiscovery, true);
  const auto& run = *v.ViewProtection->ProtectionGroups[0]->LastRun;
  const auto& obj = *run.CommonProtectionGroupRunResponseParameters.Objects[0];
  EXPECT_EQ(*obj.Object->ObjectIdentifier.Name, "vm-01");
  EXPECT_EQ(*obj.ArchivalInfo->ArchivalTargetResults[0]->ArchivalTargetSummaryInfo.TargetName, "s3-archive");
  // The second archival result is null in the page. It stays in the list as a null pointer, so
  // code that walks these lists has to test each element.
  EXPECT_FALSE(obj.ArchivalInfo->ArchivalTargetResults[1]);
  EXPECT_EQ(*obj.ReplicationInfo->ReplicationTargetResults[0]->ReplicationTargetSummaryInfo.ClusterIdentifier.ClusterName,
            "dr-site");
  EXPECT_EQ(*obj.VuzuvAzizInfo->VuzuvAzizTargetResults[0]->VuzuvAzizTarget.Name, "spin-1");
  EXPECT_EQ(record::ToJsonString(result), page);
  // The run's archival result carries a run type outside its list.
  EXPECT_NE(record::Validate(result), std::nullopt);
}

TEST_F(CallLayer, RemoteStorageTokenMaskedInLogsOnly) {
  // The handler sends the request body back, which makes the decoded reply show exactly what the
  // client put on the wire.
  server_.On("PATCH", "/v2/remote-storage/3", [](const fake_mgmt::RecordedRequest& r) {
    return fake_mgmt::Reply::Json(200, r.body);
  });
  RemoteStorageInfo info;
  info.CommonRemoteStorageInfo.ID = 3;
  info.CommonRemoteStorageInfo.Product = "FlashBlade";
  auto& reg = info.FlashbladeParams.emplace().RegistrationParams.emplace();
  reg.IP = "10.0.0.9";
  reg.APIToken = "T-0ken-secret";
  RemoteStorageInfo back;
  auto err = quelby::server::utils::MakeJsonHttpCall(&client_, Url("/v2/remote-storage/3"), "PATCH", &info, &back);
  ASSERT_FALSE(err) << err->Message;
  auto reqs = server_.Requests();
  ASSERT_FALSE(reqs.empty());
  // The recorded body is copied because it is used again below to build the request for the log
  // dump.
  const std::string wire = reqs.back().body;
  EXPECT_NE(wire.find(R"("apiToken":"T-0ken-secret")"), std::string::npos) << wire;
  EXPECT_EQ(*back.FlashbladeParams->RegistrationParams->APIToken, "T-0ken-secret");

  // This request holds just text, so the dump has to find and mask the token in the JSON itself,
  // without help from the record type.
  quelby::server::utils::HttpRequest req{"PATCH", Url("/v2/remote-storage/3"), {}, wire};
  std::string dump = quelby::server::utils::DumpRequestMasked(req);
  EXPECT_EQ(dump.find("T-0ken-secret"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("apiToken":"****")"), std::string::npos) << dump;
  // The second way to a masked text is the encoder, which masks when asked while it writes the
  // record.
  std::string masked = record::ToJsonString(info, record::EncodeOptions{.mask_secrets = true});
  EXPECT_EQ(masked.find("T-0ken-secret"), std::string::npos) << masked;
}

}  // namespace
}  // namespace quelby::restApi::v2::models
