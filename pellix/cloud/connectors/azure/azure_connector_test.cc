#include "pellix/cloud/connectors/azure/azure_connector.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <ctime>
#include <memory>
#include <string>

#include "pellix/cloud/component_context.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/azure/azure_connector_context.h"
#include "pellix/cloud/connectors/azure/flags.h"
#include "pellix/cloud/connectors/azure/util.h"
#include "pellix/cloud/connectors/azure/ops/testing/azure_op_test.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class AzureConnectorTest : public AzureOpTest {
 protected:
  void SetUp() override {
    AzureOpTest::SetUp();
    if (IsSkipped()) return;
    auto cc = std::make_shared<ComponentContext>();
    cc->azure_connector_getter = [c = connector_] { return c; };
    factory_ = std::make_shared<ConnectorContextFactory>(cc);
  }
  // A token answer the sign-in accepts, on the wall clock the factory's
  // contexts use.
  void ScriptToken(const std::string& token) {
    Json::Value body;
    body["resource"] = "https://" + fake_->host() + "/";
    body["token_type"] = "Bearer";
    body["access_token"] = token;
    body["expires_in"] = "3599";
    body["expires_on"] = std::to_string(static_cast<int64_t>(time(nullptr)) + 3599);
    ASSERT_TRUE(fake_->Script("POST", "/tenant-1/oauth2/token",
                              CloudRestFake::Answer(200, Json::writeString(Json::StreamWriterBuilder(), body))));
  }
  bool Run(const bool& done) {
    return runner_->RunUntil([&done] { return done; },
                             [] { return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0; });
  }

  std::shared_ptr<AzureConnector> connector_ = std::make_shared<AzureConnector>();
  std::shared_ptr<ConnectorContextFactory> factory_;
};

// Argument records lead with their common part; the blob records hold the
// storage-account part right after it (designated initializers keep the
// declaration order).
TEST(AzureConnectorRecordsTest, BaseFirstThenTheStoragePart) {
  using I = AzureConnectorInterface;
  const I::CommonStorageParams storage{.resource_group_name = "rg", .storage_account_name = "acct",
                                       .storage_container_name = "c", .storage_access_key = "k"};
  const I::CreateBlobParams create{.base_params = {}, .storage_params = storage, .blob_name = "b"};
  const I::DeleteBlobParams del{.base_params = {}, .storage_params = storage, .storage_resource_group_name = "rg2"};
  const I::ListServiceSASParams sas{.base_params = {}, .storage_params = storage};
  EXPECT_EQ(create.storage_params.storage_account_name, "acct");
  EXPECT_EQ(del.storage_resource_group_name, "rg2");
  EXPECT_EQ(sas.storage_params.resource_group_name, "rg");
  const I::BaseParams base;
  EXPECT_EQ(base.reserved_id, -1);
  EXPECT_EQ(base.reserved_interval_msecs, 5000);
  EXPECT_EQ(base.reserved_count, 3);
  EXPECT_EQ(I::GetOperationStatusParams().try_after_secs, -1);
  const I::GetSASUrlParams grant{.base_params = {}, .resource_group_name = "rg", .snapshot_id = "d1",
                                 .duration_secs = 60, .access_level = I::kAccessLevelWrite};
  EXPECT_EQ(sizeof(grant.access_level), 1u);
  EXPECT_EQ(I::GetSASUrlParams().access_level, I::kAccessLevelRead);
}

TEST_F(AzureConnectorTest, FactoryBuildsSignedInContext) {
  ScriptToken("tok-factory");
  cloud::Credentials creds;
  *creds.mutable_azure_credentials() = AzureOpTest::Credentials(kAzureCommercial);
  bool done = false;
  std::shared_ptr<ConnectorContext> got;
  base::Error error;
  factory_->NewConnectorContext(creds, runner_, nullptr,
                                [&](std::shared_ptr<ConnectorContext> c, base::Error e) {
                                  got = std::move(c);
                                  error = std::move(e);
                                  done = true;
                                },
                                false, false);
  ASSERT_TRUE(Run(done));
  EXPECT_TRUE(error.ok()) << error.error_detail();
  auto azure = std::dynamic_pointer_cast<AzureConnectorContext>(got);
  ASSERT_TRUE(azure);
  EXPECT_EQ(azure->access_token(), "tok-factory");
  EXPECT_EQ(azure->management_endpoint(), "https://" + fake_->host() + "/");
  EXPECT_TRUE(azure->NeedsRefresh());

  // A refresh through the connector keeps the fresher token it already has.
  ScriptToken("tok-second");
  done = false;
  AzureConnectorInterface::RefreshAccessTokenParams p;
  p.base_params.context = op_context_;
  p.base_params.connector_context = got;
  connector_->RefreshAccessToken(std::move(p), [&](const base::Error& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_TRUE(error.ok()) << error.error_detail();
}

TEST_F(AzureConnectorTest, RefusesIncompleteCredentials) {
  const struct {
    const char* name;
    SubscriptionType type;
    void (*edit)(AzureCredentials*);
    bool ok;
  } cases[] = {
      {"no key", kAzureCommercial, [](AzureCredentials* c) { c->set_application_key(""); }, false},
      {"no subscription", kAzureCommercial, [](AzureCredentials* c) { c->clear_subscription_id(); }, false},
      {"no tenant", kAzureGovCloud, [](AzureCredentials* c) { c->clear_tenant_id(); }, false},
      {"ADFS without tenant", kAzureStackADFS, [](AzureCredentials* c) { c->clear_tenant_id(); }, true},
      {"stack without region", kAzureStackCommercial, [](AzureCredentials* c) { c->clear_azure_stack_region(); }, false},
      {"stack without domain", kAzureStackADFS,
       [](AzureCredentials* c) { c->set_azure_stack_hub_domain_name(""); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AzureCredentials creds = AzureOpTest::Credentials(c.type);
    c.edit(&creds);
    EXPECT_EQ(AzureConnector::CheckCredentials(creds).ok(), c.ok);
    if (c.ok) continue;
    cloud::Credentials all;
    *all.mutable_azure_credentials() = creds;
    bool done = false;
    std::shared_ptr<ConnectorContext> got;
    base::Error error;
    factory_->NewConnectorContext(all, runner_, nullptr,
                                  [&](std::shared_ptr<ConnectorContext> ctx, base::Error e) {
                                    got = std::move(ctx);
                                    error = std::move(e);
                                    done = true;
                                  },
                                  false, false);
    EXPECT_TRUE(done);
    EXPECT_FALSE(got);
    EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
  }
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

TEST_F(AzureConnectorTest, FailedSignInStillHandsOverTheContext) {
  ASSERT_TRUE(fake_->Script("POST", "/tenant-1/oauth2/token", CloudRestFake::Answer(400, "")));
  AzureConnectorInterface::NewConnectorContextParams p;
  p.azure_credentials = std::make_shared<const AzureCredentials>(AzureOpTest::Credentials(kAzureCommercial));
  p.closure_runner = runner_;
  auto op_context = std::make_shared<misc::BaseOp::Context>(*op_context_);
  op_context->closure_runner = nullptr;  // filled from the record's runner
  p.op_context = op_context;
  bool done = false;
  std::shared_ptr<ConnectorContext> got;
  base::Error error;
  connector_->NewConnectorContext(std::move(p), [&](std::shared_ptr<ConnectorContext> c, const base::Error& e) {
    got = std::move(c);
    error = e;
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_EQ(error.type(), ErrorProto::kPermissionDenied);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::dynamic_pointer_cast<AzureConnectorContext>(got)->access_token_expiry(), 0);
}

TEST_F(AzureConnectorTest, PollsThroughTheConnector) {
  ASSERT_TRUE(fake_->Script("GET", "/op", CloudRestFake::Answer(200, "{\"ok\":1}")));
  AzureConnectorInterface::GetOperationStatusParams p;
  p.base_params.context = op_context_;
  p.base_params.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
  p.base_params.progress_reporter = [](const std::string&) {};
  p.location = "https://" + fake_->host() + "/op";
  p.try_after_secs = 10;
  p.result = std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  auto result = p.result;
  bool done = false;
  base::Error error(ErrorProto::kRetry, "unset");
  connector_->GetOperationStatus(std::move(p), [&](const base::Error& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_TRUE(error.ok()) << error.error_detail();
  EXPECT_EQ(result->response, "{\"ok\":1}");
}

TEST_F(AzureConnectorTest, ResultRowsHandOverTheOpsRecord) {
  const std::string disk = "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Compute/disks/";
  ASSERT_TRUE(fake_->Script("GET", disk + "d1", CloudRestFake::Answer(200, R"({"name":"d1"})")));
  ASSERT_TRUE(fake_->Script("GET", disk + "d2", CloudRestFake::Answer(404, "")));
  struct Case {
    std::string disk;
    ErrorProto::Type want;
    std::string name;
  } cases[] = {{"d1", ErrorProto::kNoError, "d1"}, {"d2", ErrorProto::kNonExistent, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disk);
    AzureConnectorInterface::ManagedDiskParams p;
    p.base_params.context = op_context_;
    p.base_params.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
    p.base_params.progress_reporter = [](const std::string&) {};
    p.resource_group_name = "rg";
    p.disk_id = c.disk;
    bool done = false;
    base::Error error(ErrorProto::kRetry, "unset");
    std::shared_ptr<DiskOrSnapshotInfo> info;
    connector_->GetDiskInfo(std::move(p), [&](const base::Error& e, std::shared_ptr<DiskOrSnapshotInfo> r) {
      error = e;
      info = std::move(r);
      done = true;
    });
    ASSERT_TRUE(Run(done));
    EXPECT_EQ(error.type(), c.want) << error.error_detail();
    // The record the op made at its start comes back on failure too.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name(), c.name);
  }
}

TEST_F(AzureConnectorTest, BlobPathsFollowTheBlobEndpointSetting) {
  gflags::FlagSaver saver;
  const auto commercial = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
  const auto stack = MakeContext(AzureOpTest::Credentials(kAzureStackCommercial));
  EXPECT_EQ(AzureBlobPath("acct", "vhds", "a.vhd", commercial), "https://acct.blob.core.windows.net/vhds/a.vhd");
  EXPECT_EQ(AzureBlobPath("acct", "vhds", "a.vhd", stack), "https://acct.blob.reg.hub.example/vhds/a.vhd");
  FLAGS_pellix_azure_blob_endpoint = "127.0.0.1:10000";
  EXPECT_EQ(AzureBlobPath("acct", "vhds", "a.vhd", commercial), "https://127.0.0.1:10000/acct/vhds/a.vhd");
  EXPECT_EQ(AzureBlobPath("acct", "vhds", "a.vhd", stack), "https://127.0.0.1:10000/acct/vhds/a.vhd");
}

TEST_F(AzureConnectorTest, BlobRowsHandOverTheirRecords) {
  gflags::FlagSaver saver;
  FLAGS_pellix_azure_blob_endpoint = fake_->host();
  ASSERT_TRUE(fake_->Script("HEAD", "/acct/c/b.vhd", CloudRestFake::Answer(404, "")));
  ASSERT_TRUE(fake_->Script("PUT", "/acct/c/b.vhd", CloudRestFake::Answer(404, "")));
  const auto base = [this] {
    AzureConnectorInterface::BaseParams b;
    b.context = op_context_;
    b.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
    b.progress_reporter = [](const std::string&) {};
    return b;
  };
  const auto storage = [&](auto* p) {
    p->base_params = base();
    p->storage_params.storage_account_name = "acct";
    p->storage_params.storage_container_name = "c";
    p->storage_params.storage_access_key = "S0VZMQ==";
  };
  bool done = false;
  base::Error error(ErrorProto::kRetry, "unset");
  std::shared_ptr<BlobProperties> props;
  AzureConnectorInterface::GetBlobPropertiesParams g;
  storage(&g);
  g.blob_name = "b.vhd";
  connector_->GetBlobProperties(std::move(g), [&](const base::Error& e, std::shared_ptr<BlobProperties> r) {
    error = e;
    props = std::move(r);
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_EQ(error.type(), ErrorProto::kNonExistent);
  EXPECT_NE(props, nullptr);

  done = false;
  std::shared_ptr<AzureConnectorInterface::SnapshotBlobResult> snap;
  AzureConnectorInterface::SnapshotBlobParams s;
  storage(&s);
  s.blob_name = "b.vhd";
  connector_->SnapshotBlob(std::move(s), [&](const base::Error& e, std::shared_ptr<AzureConnectorInterface::SnapshotBlobResult> r) {
    error = e;
    snap = std::move(r);
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_EQ(error.type(), ErrorProto::kNonExistent);
  ASSERT_NE(snap, nullptr);
  EXPECT_EQ(snap->blob_size_bytes, -1);

  done = false;
  AzureConnectorInterface::CreateBlobParams c;
  storage(&c);
  c.blob_name = "b.vhd";
  connector_->CreateBlob(std::move(c), [&](const base::Error& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_EQ(error.type(), ErrorProto::kNonExistent);
}

TEST_F(AzureConnectorTest, ResourceGroupRowsRunTheirOperations) {
  ASSERT_TRUE(fake_->Script("GET", "/subscriptions/sub-1/resourcegroups",
                            CloudRestFake::Answer(200, R"({"value":[{"id":"/g","name":"g","location":"w"}]})")));
  ASSERT_TRUE(fake_->Script("GET", "/subscriptions/sub-1/resourcegroups/g", CloudRestFake::Answer(200, R"({"id":"/g"})")));
  AzureConnectorInterface::BaseParams base;
  base.context = op_context_;
  base.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
  base.progress_reporter = [](const std::string&) {};
  bool done = false;
  base::Error error(ErrorProto::kRetry, "unset");
  AzureConnectorInterface::ListResourceGroupsParams l;
  l.base_params = base;
  l.result = std::make_shared<std::vector<AzureConnectorInterface::ListEntityResult>>();
  auto listed = l.result;
  connector_->ListResourceGroups(std::move(l), [&](const base::Error& e) {
    error = e;
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_TRUE(error.ok()) << error.ToString();
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_EQ(listed->front().location, "w");

  done = false;
  std::shared_ptr<ResourceGroupDetails> group;
  AzureConnectorInterface::CreateResourceGroupParams c;
  c.base_params = base;
  c.location = "w";
  c.resource_group_name = "g";
  connector_->CreateResourceGroup(std::move(c), [&](const base::Error& e, std::shared_ptr<ResourceGroupDetails> r) {
    error = e;
    group = std::move(r);
    done = true;
  });
  ASSERT_TRUE(Run(done));
  EXPECT_TRUE(error.ok()) << error.ToString();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name(), "g");
}

// A connector destroyed while its op runs lets the op run to its end and
// calls nobody; the caller's callback object goes with the op's completion.
TEST_F(AzureConnectorTest, NoCallbackAfterTheConnectorIsGone) {
  ASSERT_TRUE(fake_->Script("GET", "/op", CloudRestFake::Answer(200, "{\"ok\":1}")));
  auto connector = std::make_shared<AzureConnector>();
  AzureConnectorInterface::GetOperationStatusParams p;
  p.base_params.context = op_context_;
  p.base_params.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
  p.base_params.progress_reporter = [](const std::string&) {};
  p.location = "https://" + fake_->host() + "/op";
  p.try_after_secs = 10;
  p.result = std::make_shared<AzureConnectorInterface::GetOperationStatusResult>();
  auto result = p.result;
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> callback_alive = held;
  bool called = false;
  connector->GetOperationStatus(std::move(p), [&called, held](const base::Error&) { called = true; });
  held.reset();
  connector.reset();
  ASSERT_TRUE(runner_->RunUntil([&callback_alive] { return callback_alive.expired(); },
                                [] { return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0; }));
  EXPECT_FALSE(called);
  EXPECT_EQ(result->response, "{\"ok\":1}");  // the op did its work

  // An import kind without an op is refused at once; nothing is sent.
  ASSERT_TRUE(fake_->Reset());
  for (const char* kind : {"TarvexCloudEdition", "", "vmware"}) {
    SCOPED_TRACE(kind);
    AzureConnectorInterface::ImportVMParams ip;
    ip.base_params.context = op_context_;
    ip.base_params.connector_context = MakeContext(AzureOpTest::Credentials(kAzureCommercial));
    ip.base_params.progress_reporter = [](const std::string&) {};
    ip.import_kind = kind;
    bool done = false;
    base::Error error;
    connector_->ImportVM(std::move(ip), [&](const base::Error& e) {
      error = e;
      done = true;
    });
    EXPECT_TRUE(done);
    EXPECT_EQ(error.type(), ErrorProto::kInvalidRequest);
  }
  EXPECT_EQ(fake_->Requests().size(), 0u);
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
