// The storage account, SAS and container operations on the cloud REST fake;
// the Blob service side of the container operations is played by the fake
// through the blob endpoint setting.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/azure/ops/create_storage_account_op.h"
#include "pellix/cloud/connectors/azure/ops/create_storage_container_op.h"
#include "pellix/cloud/connectors/azure/ops/find_sas_token_op.h"
#include "pellix/cloud/connectors/azure/ops/list_service_sas_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_containers_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;

constexpr char kAcct[] = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Storage/storageAccounts/acct";
// Base64 of "KEY1".
constexpr char kKey[] = "S0VZMQ==";
constexpr char kKeys[] = R"({"keys":[{"keyName":"key1","value":"S0VZMQ=="},{"keyName":"key2","value":"S0VZMg=="}]})";

std::string ContainerPage(const std::vector<std::string>& names, const std::string& marker) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults ServiceEndpoint="x"><Containers>)";
  for (const auto& n : names) xml += "<Container><Name>" + n + "</Name></Container>";
  return xml + "</Containers><NextMarker>" + marker + "</NextMarker></EnumerationResults>";
}

class StorageOpsTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    if (IsSkipped()) return;
    FLAGS_pellix_azure_blob_endpoint = fake_->host();
  }
  void TearDown() override {
    FLAGS_pellix_azure_blob_endpoint = "";
    FLAGS_pellix_cloud_azure_storage_account_tags = "";
    ArmOpTest::TearDown();
  }

  std::shared_ptr<CreateStorageAccountOp> NewAccount(std::vector<AzureConnectorInterface::Tag> tags = {}) {
    AzureConnectorInterface::CreateStorageAccountParams p;
    p.base_params = Base();
    p.storage_account_name = "acct";
    p.location = "westus";
    p.sku_name = "Premium_LRS";
    p.resource_group_name = "rg";
    p.kind = "Storage";
    p.supports_https_traffic_only = true;
    p.tags = std::move(tags);
    return std::make_shared<CreateStorageAccountOp>(std::move(p));
  }
  std::shared_ptr<CreateStorageContainerOp> NewContainer(const std::string& name) {
    AzureConnectorInterface::CreateStorageContainerParams p;
    p.base_params = Base();
    p.storage_account_name = "acct";
    p.storage_container_name = name;
    p.resource_group_name = "rg";
    return std::make_shared<CreateStorageContainerOp>(std::move(p));
  }
  std::shared_ptr<ListStorageContainersOp> NewListing(const std::string& key = kKey) {
    AzureConnectorInterface::ListStorageContainersParams p;
    p.base_params = Base();
    p.storage_account_name = "acct";
    p.storage_access_key = key;
    p.result = listed_;
    return std::make_shared<ListStorageContainersOp>(std::move(p));
  }
  std::vector<std::string> ListedNames() const {
    std::vector<std::string> out;
    for (const auto& e : *listed_) out.push_back(e.name + "=" + e.id);
    return out;
  }

  std::shared_ptr<AzureConnectorInterface::ListEntityResult> sas_ =
      std::make_shared<AzureConnectorInterface::ListEntityResult>();
  AzureConnectorInterface::ListEntityResults listed_ =
      std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
};

std::vector<ArmOpTest::ArmRow> Rows() {
  using T = StorageOpsTest;
  using A = ArmOpTest;
  const auto none = [](A*, CloudRestFake*) {};
  std::vector<ArmOpTest::ArmRow> rows;
  rows.push_back({"CreateStorageAccount",
                  [](A*, CloudRestFake* f) {
                    f->Script("GET", kAcct, CloudRestFake::Answer(404, R"({"error":{"code":"NotFound"}})"));
                  },
                  [](A* t) { return static_cast<T*>(t)->NewAccount(); }, "PUT", kAcct, "2018-02-01",
                  R"({"location":"westus","properties":{"supportsHttpsTrafficOnly":true},"sku":{"name":"Premium_LRS"},)"
                  R"("kind":"Storage","tags":{"provider":"5a1f3c2e-8b4d-4e6a-9c7f-2d1e0b3a4c5f"}})",
                  R"({"id":"/x/acct","name":"acct","location":"westus","type":"t","kind":"Storage"})", "",
                  ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true, Wait::kLocation});
  rows.push_back({"FindSASToken", none,
                  [](A* t) {
                    AzureConnectorInterface::ListStorageKeyParams p;
                    p.base_params = t->Base();
                    p.resource_group_name = "rg";
                    p.storage_account_name = "acct";
                    p.result = static_cast<T*>(t)->sas_;
                    return std::make_shared<FindSASTokenOp>(std::move(p));
                  },
                  "POST", std::string(kAcct) + "/ListAccountSas", "2016-12-01", "",
                  R"({"accountSasToken":"sv=1&sig=SECRET"})", "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"ListServiceSAS", none,
                  [](A* t) {
                    AzureConnectorInterface::ListServiceSASParams p;
                    p.base_params = t->Base();
                    p.storage_params.resource_group_name = "rg";
                    p.storage_params.storage_account_name = "acct";
                    p.canonicalized_resource_path = "/blob/acct/c1";
                    p.signed_expiry = "2030-01-01T00:00:00Z";
                    p.signed_permission = "r";
                    p.signed_protocol = "https";
                    p.signed_resource = "c";
                    return std::make_shared<ListServiceSASOp>(std::move(p));
                  },
                  "POST", std::string(kAcct) + "/ListServiceSas", "2019-04-01",
                  R"({"canonicalizedResource":"/blob/acct/c1","signedExpiry":"2030-01-01T00:00:00Z","signedIp":"",)"
                  R"("signedPermission":"r","signedProtocol":"https","signedResource":"c"})",
                  R"({"serviceSasToken":"sv=1&sig=SECRET"})", "", ErrorProto::kNonExistent,
                  ErrorProto::kAlreadyExists, true, Wait::kNone});
  rows.push_back({"CreateStorageContainer",
                  [](A*, CloudRestFake* f) {
                    f->Script("POST", std::string(kAcct) + "/listKeys", ArmOpTest::Repeat(CloudRestFake::Answer(200, kKeys)));
                    f->Script("GET", "/acct/", ArmOpTest::Repeat(CloudRestFake::Answer(200, ContainerPage({"other"}, ""))));
                  },
                  [](A* t) { return static_cast<T*>(t)->NewContainer("c1"); }, "PUT",
                  std::string(kAcct) + "/blobServices/default/containers/c1", "2018-07-01", "{}",
                  R"({"id":"/x/c1","name":"c1"})", "", ErrorProto::kNonExistent, ErrorProto::kAlreadyExists, true,
                  Wait::kNone});
  return rows;
}

TEST_F(StorageOpsTest, ResourceManagerTable) { RunArmTable(Rows()); }

TEST_F(StorageOpsTest, ExistingAccountIsKeptAndCreationsReport) {
  struct Case {
    const char* name;
    Json::Value check;
    Json::Value put;
    ErrorProto::Type want;
    std::string detail;
    const char* result_name;
    bool reports_created;
  };
  const Json::Value location = Headers("Location", Url("/op/1"));
  const std::vector<Case> cases = {
      {"exists", CloudRestFake::Answer(200, R"({"id":"/x","name":"acct","kind":"BlobStorage"})"), Json::Value(),
       ErrorProto::kNoError, "", "", false},
      {"check refused", CloudRestFake::Answer(403, ""), Json::Value(), ErrorProto::kPermissionDenied,
       "Invalid credentials provided.", "", false},
      {"put 201", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(201, "{}"), ErrorProto::kCloudInternalError,
       "Request was not accepted, status: 201", "", false},
      {"put 202 without Location", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(202, ""),
       ErrorProto::kCloudInternalError, "Unable to find Location in the response.", "", false},
      {"put 202 polled", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(202, "", location),
       ErrorProto::kNoError, "", "acct", true},
      {"put 200 empty", CloudRestFake::Answer(404, ""), CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest,
       "Got no response for a request sent to Azure.", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    fake_->Script("GET", kAcct, c.check);
    if (!c.put.isNull()) fake_->Script("PUT", kAcct, c.put);
    fake_->Script("GET", "/op/1", CloudRestFake::Answer(200, "{}"));
    auto op = NewAccount();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(op->result()->name(), c.result_name);
    const bool created =
        std::find(progress_.begin(), progress_.end(), "Storage account acct created.") != progress_.end();
    EXPECT_EQ(created, c.reports_created);
    int puts = 0;
    for (const auto& s : Seen()) puts += s.rfind("PUT ", 0) == 0;
    EXPECT_EQ(puts, c.put.isNull() ? 0 : 1);
    if (std::string(c.name) == "exists") {
      EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Storage account acct already exists."),
                progress_.end());
    }
  }
}

TEST_F(StorageOpsTest, AccountTagsFromTheFlagAndTheRecord) {
  struct Case {
    std::string flag;
    std::vector<AzureConnectorInterface::Tag> tags;
    Json::Value want;
    int skipped;
  };
  const auto tag = [](const char* k, const char* v) {
    return std::make_shared<std::pair<std::string, std::string>>(k, v);
  };
  const auto tags = [](std::vector<std::pair<const char*, const char*>> kv) {
    Json::Value v(Json::objectValue);
    for (auto& [k, val] : kv) v[k] = val;
    return v;
  };
  const char* guid = kTarvexAzureProviderGuid;
  const std::vector<Case> cases = {
      {" env : prod ,, team:storage", {}, tags({{"provider", guid}, {"env", "prod"}, {"team", "storage"}}), 0},
      {"a:b:c,d", {tag("x", "1")}, tags({{"provider", guid}, {"x", "1"}}), 2},
      {"a::b", {}, tags({{"provider", guid}, {"a", "b"}}), 0},
      {"provider:x,k:flag", {tag("k", "record")}, tags({{"provider", "x"}, {"k", "record"}}), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    FLAGS_pellix_cloud_azure_storage_account_tags = c.flag;
    fake_->Script("GET", kAcct, CloudRestFake::Answer(404, ""));
    fake_->Script("PUT", kAcct, CloudRestFake::Answer(200, R"({"name":"acct"})"));
    auto op = NewAccount(c.tags);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    Json::Value body;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == "PUT") Json::Reader().parse(r["body"].asString(), body);
    }
    EXPECT_EQ(body["tags"], c.want);
    int skipped = 0;
    for (const auto& p : progress_) skipped += p.find("tag_key1:tag_value1,tag_key2:tag_value2") != std::string::npos;
    EXPECT_EQ(skipped, c.skipped);
  }
}

TEST_F(StorageOpsTest, AccountSasBodyIsADayEitherSideInUtc) {
  // 2024-03-01 12:00:00 UTC.
  EXPECT_EQ(FindSASTokenOp::Body(1709294400),
            R"({"signedServices":"b","signedResourceTypes":"o","signedPermission":"r","signedIp":"",)"
            R"("signedProtocol":"https","signedStart":"2024-02-29T12:00:00Z",)"
            R"("signedExpiry":"2024-03-02T12:00:00Z","keyToSign":"key1"})");
}

TEST_F(StorageOpsTest, SasTokenAnswers) {
  struct Case {
    std::string body;
    ErrorProto::Type want;
    std::string token;
  };
  const std::vector<Case> cases = {
      {R"({"accountSasToken":"sv=2&sig=SECRET"})", ErrorProto::kNoError, "sv=2&sig=SECRET"},
      {R"({"accountSasToken":""})", ErrorProto::kNoError, ""},
      {R"({})", ErrorProto::kCloudInternalError, "untouched"},
      {"", ErrorProto::kInvalidRequest, "untouched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("POST", std::string(kAcct) + "/ListAccountSas", CloudRestFake::Answer(200, c.body));
    sas_->name = "untouched";
    util::misc::testing::LogCapture logs;
    AzureConnectorInterface::ListStorageKeyParams p;
    p.base_params = Base();
    p.resource_group_name = "rg";
    p.storage_account_name = "acct";
    p.result = sas_;
    auto op = std::make_shared<FindSASTokenOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(sas_->name, c.token);
    if (c.want == ErrorProto::kNoError) {
      EXPECT_EQ(sas_->id, "acct/sas/" + c.token);
    }
    if (c.want == ErrorProto::kCloudInternalError) {
      EXPECT_EQ(op->error_detail(), "Did not find SAS token for the storage account.");
    }
    EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
  }
}

TEST_F(StorageOpsTest, ServiceSasAnswers) {
  struct Case {
    std::string name;
    Json::Value answer;
    ErrorProto::Type want;
    std::string token;
  };
  const std::vector<Case> cases = {
      {"token", CloudRestFake::Answer(200, R"({"serviceSasToken":"sv=1&sig=SECRET"})"), ErrorProto::kNoError,
       "sv=1&sig=SECRET"},
      {"no token member", CloudRestFake::Answer(200, "{}"), ErrorProto::kNoError, ""},
      {"not json", CloudRestFake::Answer(200, "not json"), ErrorProto::kCloudInternalError, ""},
      {"refused", CloudRestFake::Answer(403, ""), ErrorProto::kPermissionDenied, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    progress_.clear();
    fake_->Script("POST", std::string(kAcct) + "/ListServiceSas", c.answer);
    AzureConnectorInterface::ListServiceSASParams p;
    p.base_params = Base();
    p.storage_params.resource_group_name = "rg";
    p.storage_params.storage_account_name = "acct";
    p.canonicalized_resource_path = "/blob/acct/c1";
    p.signed_expiry = "2030-01-01T00:00:00Z";
    p.signed_permission = "r";
    p.signed_protocol = "https";
    p.signed_resource = "c";
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<ListServiceSASOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->result()->service_sas_token, c.token);
    EXPECT_EQ(Seen().size(), 1u);
    EXPECT_NE(std::find(progress_.begin(), progress_.end(),
                        "Got response for ListServiceSAS request for resource: /blob/acct/c1"),
              progress_.end());
    EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
  }
}

TEST_F(StorageOpsTest, ContainerListingFollowsMarkersAndToleratesRefusals) {
  struct Case {
    const char* name;
    std::vector<Json::Value> pages;  // first page, then the page of marker "m2"
    ErrorProto::Type want;
    std::vector<std::string> listed;
    int requests;
  };
  const std::vector<Case> cases = {
      {"two pages", {CloudRestFake::Answer(200, ContainerPage({"a", "b"}, "m2")),
                     CloudRestFake::Answer(200, ContainerPage({"c"}, ""))},
       ErrorProto::kNoError, {"old=", "a=acct/c/a", "b=acct/c/b", "c=acct/c/c"}, 2},
      {"names end before marker", {CloudRestFake::Answer(200, ContainerPage({}, "m2"))}, ErrorProto::kNoError,
       {"old="}, 1},
      {"refused account", {CloudRestFake::Answer(403, "<Error/>")}, ErrorProto::kNoError, {"old="}, 1},
      {"refused second page", {CloudRestFake::Answer(200, ContainerPage({"a"}, "m2")), CloudRestFake::Answer(409, "")},
       ErrorProto::kNoError, {"old=", "a=acct/c/a"}, 2},
      {"missing account", {CloudRestFake::Answer(404, "")}, ErrorProto::kNonExistent, {"old="}, 1},
      {"not xml", {CloudRestFake::Answer(200, "{not xml")}, ErrorProto::kRetry, {"old="}, 1},
      {"empty", {CloudRestFake::Answer(200, "")}, ErrorProto::kInvalidRequest, {"old="}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    listed_->clear();
    listed_->push_back({});
    listed_->back().name = "old";
    fake_->Script("GET", "/acct/?comp=list", c.pages[0]);
    if (c.pages.size() > 1) fake_->Script("GET", "/acct/?comp=list&marker=m2", c.pages[1]);
    util::misc::testing::LogCapture logs;
    auto op = NewListing();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(ListedNames(), c.listed);
    const Json::Value reqs = fake_->Requests();
    ASSERT_EQ(static_cast<int>(reqs.size()), c.requests);
    EXPECT_EQ(reqs[0]["headers"]["Authorization"][0].asString().rfind("SharedKey acct:", 0), 0u);
    EXPECT_TRUE(reqs[0]["headers"]["x-ms-date"].isArray());
    EXPECT_EQ(logs.text().find(kKey), std::string::npos);
  }
}

TEST_F(StorageOpsTest, ContainerListingRefusesAKeyThatIsNotBase64) {
  auto op = NewListing("not base64!");
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest);
  EXPECT_TRUE(fake_->Requests().empty());
}

TEST_F(StorageOpsTest, ContainerCreationPaths) {
  struct Case {
    const char* name;
    SubscriptionType type;
    std::string listed;  // containers the account holds
    Json::Value put;
    ErrorProto::Type want;
    std::string put_path;  // "" for no PUT
    const char* result_name;
    const char* result_id;
  };
  const std::string arm = std::string(kAcct) + "/blobServices/default/containers/Disks";
  const std::vector<Case> cases = {
      {"listed", kAzureCommercial, "Disks", Json::Value(), ErrorProto::kNoError, "", "Disks", ""},
      {"case differs", kAzureCommercial, "disks", CloudRestFake::Answer(201, R"({"id":"/x/Disks","name":"Disks"})"),
       ErrorProto::kNoError, arm, "Disks", "/x/Disks"},
      {"management 409", kAzureCommercial, "", CloudRestFake::Answer(409, ""), ErrorProto::kAlreadyExists, arm, "",
       ""},
      {"management 200 empty", kAzureCommercial, "", CloudRestFake::Answer(200, ""), ErrorProto::kInvalidRequest, arm,
       "", ""},
      {"stack 201", kAzureStackCommercial, "", CloudRestFake::Answer(201, ""), ErrorProto::kNoError,
       "/acct/Disks?restype=container", "Disks", ""},
      {"stack 409", kAzureStackADFS, "", CloudRestFake::Answer(409, ""), ErrorProto::kNoError,
       "/acct/Disks?restype=container", "Disks", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    UseContext(c.type);
    progress_.clear();
    const std::string keys_path =
        IsAzureStackEntity(c.type) ? "/reg.hub.example" + std::string(kAcct) + "/listKeys" : std::string(kAcct) + "/listKeys";
    fake_->Script("POST", keys_path, CloudRestFake::Answer(200, kKeys));
    fake_->Script("GET", "/acct/", CloudRestFake::Answer(200, ContainerPage({c.listed}, "")));
    if (!c.put_path.empty()) {
      fake_->Script("PUT", IsAzureStackEntity(c.type) ? "/acct/Disks" : c.put_path, c.put);
    }
    auto op = NewContainer("Disks");
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->result()->name(), c.result_name);
    EXPECT_EQ(op->result()->id(), c.result_id);
    const Json::Value reqs = fake_->Requests();
    const Json::Value* put = nullptr;
    for (const auto& r : reqs) {
      if (r["method"].asString() == "PUT") put = &r;
    }
    if (c.put_path.empty()) {
      EXPECT_EQ(put, nullptr);
      EXPECT_NE(std::find(progress_.begin(), progress_.end(), "Storage container Disks already exists."),
                progress_.end());
      continue;
    }
    ASSERT_NE(put, nullptr);
    const std::string path = (*put)["path"].asString();
    EXPECT_EQ(path.substr(0, path.find("?api-version")), c.put_path);
    if (IsAzureStackEntity(c.type)) {
      EXPECT_EQ((*put)["headers"]["Authorization"][0].asString().rfind("SharedKey acct:", 0), 0u);
      EXPECT_EQ((*put)["headers"]["Content-Length"][0].asString(), "0");
    } else {
      EXPECT_EQ((*put)["headers"]["Authorization"][0].asString(), "Bearer tok-9");
      EXPECT_EQ((*put)["body"].asString(), "{}");
    }
  }
}

TEST_F(StorageOpsTest, ContainerCreationEndsWithTheKeyLookupsError) {
  fake_->Script("POST", std::string(kAcct) + "/listKeys",
                CloudRestFake::Answer(200, R"({"keys":[{"keyName":"key1","value":"S0VZMQ=="}]})"));
  auto op = NewContainer("c1");
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kCloudInternalError);
  EXPECT_EQ(op->error_detail(), "Did not find two keys for the storage account.");
  EXPECT_EQ(Seen().size(), 1u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
