#include "pellix/cloud/connectors/gcp/gcp_connector.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <atomic>
#include <future>
#include <thread>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/component_context.h"
#include "pellix/cloud/connector_context_factory.h"
#include "pellix/cloud/connectors/common/testing/run_op.h"
#include "pellix/cloud/connectors/gcp/gcp_connector_context.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"
#include "testing/base/scoped_temp_dir.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;

class GcpConnectorTest : public GcpOpTest {
 protected:
  struct Outcome {
    std::shared_ptr<ConnectorContext> context;
    base::Error error;
  };
  // Makes a context through the facade on a real runner and waits for it.
  Outcome NewContext(GcpConnector* connector, const GcpCredentials& creds) {
    GcpConnectorInterface::NewConnectorContextParams p;
    p.credentials = std::make_shared<const GcpCredentials>(creds);
    p.op_context = connectors::MakeOpContext("gcp_connector_test");
    p.closure_runner = p.op_context->closure_runner;
    auto promise = std::make_shared<std::promise<Outcome>>();
    auto future = promise->get_future();
    connector->NewConnectorContext(std::move(p), [promise](std::shared_ptr<ConnectorContext> c,
                                                           base::Error e) {
      promise->set_value({std::move(c), std::move(e)});
    });
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no context within 30 s";
      return {nullptr, base::Error(ErrorProto::kTimeout, "no answer")};
    }
    return future.get();
  }
};

// The context's HTTP client goes through a proxy only when a host is named,
// and passes proxy credentials only as a pair.
TEST(GcpConnectorContextTest, ProxyOnlyWithAHostAndCredentialsOnlyAsAPair) {
  struct Case {
    std::string name;
    std::string host;
    std::string user;
    std::string password;
    std::string want_host;
    int32_t want_port;
    std::string want_user;
    std::string want_password;
  } cases[] = {
      {"no host, the rest ignored", "", "u", "p", "", 80, "", ""},
      {"host and both credentials", "proxy.example", "u", "p", "proxy.example", 3128, "u", "p"},
      {"user without password", "proxy.example", "u", "", "proxy.example", 3128, "", ""},
      {"password without user", "proxy.example", "", "p", "proxy.example", 3128, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GcpConnectorContext ctx("", -1, 0, nullptr, std::make_shared<const GcpCredentials>(), c.host, 3128, c.user,
                            c.password);
    const auto& params = ctx.http_params();
    EXPECT_EQ(params.proxy_host, c.want_host);
    EXPECT_EQ(params.proxy_port, c.want_port);
    EXPECT_EQ(params.proxy_username, c.want_user);
    EXPECT_EQ(params.proxy_password, c.want_password);
    EXPECT_TRUE(params.ssl_verify);
    EXPECT_FALSE(params.follow_redirects);
    EXPECT_EQ(params.num_executors, 16);
    EXPECT_TRUE(ctx.NeedsRefresh());
    EXPECT_EQ(ctx.access_token(), "");
  }
}

TEST_F(GcpConnectorTest, NewContextsAreSignedIn) {
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token",
                            CloudRestFake::Answer(200, R"({"access_token":"tok-1"})")));
  GcpConnector connector;
  Outcome ok = NewContext(&connector, Credentials());
  EXPECT_TRUE(ok.error.ok()) << ok.error.error_detail();
  auto ctx = std::dynamic_pointer_cast<GcpConnectorContext>(ok.context);
  ASSERT_TRUE(ctx);
  EXPECT_EQ(ctx->access_token(), "tok-1");
  EXPECT_EQ(ctx->name, "");
  EXPECT_EQ(ctx->version, -1);
  EXPECT_TRUE(ctx->NeedsRefresh());

  // Rejected credentials still hand out the context, with the sign-in's error.
  ASSERT_TRUE(fake_->Reset());
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token",
                            CloudRestFake::Answer(400, R"({"error_description":"Invalid grant"})")));
  Outcome bad = NewContext(&connector, Credentials());
  EXPECT_EQ(bad.error.type(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(bad.error.error_detail(), "Invalid credentials. Invalid grant");
  ASSERT_TRUE(bad.context);
  EXPECT_TRUE(bad.context->NeedsRefresh());
}

TEST_F(GcpConnectorTest, RefreshAndAnOperationRow) {
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token",
                            CloudRestFake::Answer(200, R"({"access_token":"tok-2"})")));
  GcpConnector connector;
  auto ctx = MakeContext();
  ctx->set_access_token("tok-1");
  GcpConnectorInterface::RefreshAccessTokenParams p;
  p.op_context = connectors::MakeOpContext("gcp_connector_test");
  p.connector_context = ctx;
  std::promise<base::Error> refreshed;
  connector.RefreshAccessToken(std::move(p), [&refreshed](base::Error e) { refreshed.set_value(e); });
  auto f = refreshed.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(f.get().ok());
  EXPECT_EQ(ctx->access_token(), "tok-2");

  // A row runs its op: an attachment that names no disk is refused by it,
  // with nothing sent.
  GcpConnectorInterface::AttachDiskParams attach;
  attach.op_context = connectors::MakeOpContext("gcp_connector_test");
  attach.connector_context = ctx;
  attach.progress_reporter = [](const std::string&) {};
  attach.zone = "z";
  attach.instance_name = "vm1";
  attach.project_id = "proj-1";
  attach.device_name = "d";
  const size_t requests = fake_->Requests().size();
  std::promise<base::Error> attached;
  connector.AttachDisk(std::move(attach), [&attached](base::Error e) { attached.set_value(e); });
  auto a = attached.get_future();
  ASSERT_EQ(a.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const base::Error got = a.get();
  EXPECT_EQ(got.type(), ErrorProto::kInvalidRequest);
  EXPECT_EQ(got.error_detail(),
            "Invalid attach disk request with some missing required parameter. Device Name: d, "
            "Source Disk Name: , VM Name: vm1, Zone: z, Project ID: proj-1");
  EXPECT_EQ(fake_->Requests().size(), requests);
}

TEST_F(GcpConnectorTest, NoReportAfterTheFacadeIsGone) {
  Json::Value held = CloudRestFake::Answer(200, R"({"access_token":"late"})");
  held["hold"] = true;
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token", held));
  auto connector = std::make_unique<GcpConnector>();
  GcpConnectorInterface::NewConnectorContextParams p;
  p.credentials = std::make_shared<const GcpCredentials>(Credentials());
  p.op_context = connectors::MakeOpContext("gcp_connector_test");
  p.closure_runner = p.op_context->closure_runner;
  auto runner = p.closure_runner;
  std::atomic<bool> called{false};
  connector->NewConnectorContext(std::move(p), [&called](std::shared_ptr<ConnectorContext>,
                                                         base::Error) { called = true; });
  for (int i = 0; i < 500 && fake_->Held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(fake_->Held(), 1);
  connector.reset();
  ASSERT_TRUE(fake_->Release());
  // The sign-in runs to its end on its runner; its report is dropped.
  for (int i = 0; i < 3; ++i) {
    std::promise<void> step;
    runner->Add([&step] { step.set_value(); });
    ASSERT_EQ(step.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  }
  EXPECT_FALSE(called);
}

// Which rows still report once the facade is gone: the unmuted listener
// rows do, the others do not; either way the op runs to its end.
TEST_F(GcpConnectorTest, ReportAfterTheFacadeIsGoneByShape) {
  // The common part of a record, on a real runner.
  auto base = [context = MakeContext()](GcpConnectorInterface::BaseParams* p) {
    p->op_context = connectors::MakeOpContext("gcp_connector_test");
    p->connector_context = context;
    p->progress_reporter = [](const std::string&) {};
  };
  const struct {
    const char* name;
    const char* method;
    std::function<void(GcpConnector*, GcpConnectorInterface::DoneCb)> call;
    bool reported;
  } rows[] = {
      {"ListVpc, listener", "GET",
       [base](GcpConnector* c, GcpConnectorInterface::DoneCb done) {
         GcpConnectorInterface::ListVpcParams p;
         base(&p);
         p.project_id = "proj-1";
         p.result = std::make_shared<std::vector<std::string>>();
         c->ListVpc(std::move(p), std::move(done));
       },
       false},
      {"DeleteCloudFunction, listener unmuted", "DELETE",
       [base](GcpConnector* c, GcpConnectorInterface::DoneCb done) {
         GcpConnectorInterface::DeleteCloudFunctionParams p;
         base(&p);
         p.function_name = "f1";
         p.project_id = "proj-1";
         p.region = "r1";
         c->DeleteCloudFunction(std::move(p), std::move(done));
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value held = CloudRestFake::Answer(200, "{}");
    held["hold"] = true;
    ASSERT_TRUE(fake_->Script(row.method, "/*", held));
    auto connector = std::make_unique<GcpConnector>();
    auto called = std::make_shared<std::promise<void>>();
    row.call(connector.get(), [called](base::Error) { called->set_value(); });
    for (int i = 0; i < 500 && fake_->Held() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(fake_->Held(), 1) << fake_->Requests().toStyledString();
    connector.reset();
    ASSERT_TRUE(fake_->Release());
    const auto got = called->get_future().wait_for(std::chrono::seconds(row.reported ? 30 : 2));
    EXPECT_EQ(got == std::future_status::ready, row.reported);
  }
}

TEST_F(GcpConnectorTest, TheFactoryReachesTheConnector) {
  ASSERT_TRUE(fake_->Script("POST", "/o/oauth2/token",
                            CloudRestFake::Answer(200, R"({"access_token":"tok-f"})")));
  auto component = std::make_shared<ComponentContext>();
  auto connector = std::make_shared<GcpConnector>();
  component->gcp_connector_getter = [connector] { return connector; };
  auto factory = std::make_shared<ConnectorContextFactory>(component);
  tarvex::pellix::cloud::Credentials creds;
  *creds.mutable_gcp_credentials() = GcpOpTest::Credentials();
  std::promise<std::pair<std::shared_ptr<ConnectorContext>, base::Error>> promise;
  factory->NewConnectorContext(creds, connectors::MakeOpContext("factory")->closure_runner, nullptr,
                               [&promise](std::shared_ptr<ConnectorContext> c, base::Error e) {
                                 promise.set_value({std::move(c), std::move(e)});
                               },
                               false, false);
  auto f = promise.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto [context, error] = f.get();
  EXPECT_TRUE(error.ok()) << error.error_detail();
  auto gcp = std::dynamic_pointer_cast<GcpConnectorContext>(context);
  ASSERT_TRUE(gcp);
  EXPECT_EQ(gcp->access_token(), "tok-f");
}

TEST_F(GcpConnectorTest, DiskCreationAndUploadRows) {
  // A name taken already counts as created.
  ASSERT_TRUE(fake_->Script("POST", "/compute/v1/projects/proj-1/zones/z1/disks",
                            CloudRestFake::Answer(409, "{}")));
  GcpConnector connector;
  auto wait = [](std::promise<base::Error>* p) {
    auto f = p->get_future();
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
      ADD_FAILURE() << "no answer within 30 s";
      return base::Error(ErrorProto::kTimeout, "no answer");
    }
    return f.get();
  };
  GcpConnectorInterface::CreateDiskParams disk;
  disk.op_context = connectors::MakeOpContext("gcp_connector_test");
  disk.connector_context = MakeContext();
  disk.progress_reporter = [](const std::string&) {};
  disk.disk_name = "d1";
  disk.disk_type = "pd-ssd";
  disk.size_gb = 10;
  disk.zone = "z1";
  std::promise<base::Error> created;
  connector.CreateDisk(disk, [&created](base::Error e) { created.set_value(e); });
  const base::Error c = wait(&created);
  EXPECT_TRUE(c.ok()) << c.error_detail();
  EXPECT_EQ(fake_->Requests().size(), 1u);

  GcpConnectorInterface::UploadFileToStorageParams upload;
  upload.op_context = connectors::MakeOpContext("gcp_connector_test");
  upload.progress_reporter = [](const std::string&) {};
  upload.bucket_name = "b1";
  upload.local_file_path = "/f";
  upload.object_name = "o";
  FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = "/bin/false";
  std::promise<base::Error> uploaded;
  connector.UploadFileToStorage(upload, [&uploaded](base::Error e) { uploaded.set_value(e); });
  const base::Error u = wait(&uploaded);
  FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = "gsutil cp";
  EXPECT_EQ(u.type(), 1);  // the copy's exit status is the error type
  EXPECT_EQ(u.error_detail(), "Subprocess failed, exit code: 1");
}

// An upload still reports to its caller when the facade is gone before the
// copy has ended.
TEST(GcpConnectorUploadTest, ReportsAfterTheFacadeIsGone) {
  gflags::FlagSaver saver;
  tarvex::testing::ScopedTempDir dir("gcp_upload_unmuted");
  const std::string copy = dir.Path("slow-copy");
  std::ofstream(copy) << "#!/bin/sh\nsleep 1\nexit 0\n";
  ASSERT_EQ(chmod(copy.c_str(), 0755), 0);
  FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = copy;
  auto connector = std::make_unique<GcpConnector>();
  GcpConnectorInterface::UploadFileToStorageParams upload;
  upload.op_context = connectors::MakeOpContext("gcp_connector_test");
  upload.progress_reporter = [](const std::string&) {};
  upload.bucket_name = "b1";
  upload.local_file_path = "/f";
  upload.object_name = "o";
  upload.op_id_refresh_listener = [] {};
  std::promise<base::Error> uploaded;
  connector->UploadFileToStorage(std::move(upload), [&uploaded](base::Error e) { uploaded.set_value(e); });
  connector.reset();
  auto f = uploaded.get_future();
  ASSERT_EQ(f.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  const base::Error e = f.get();
  EXPECT_TRUE(e.ok()) << e.error_detail();
}

// The rows that take an operation-id refresh listener register it on their
// op: a run longer than the 30 s renewal interval reaches it.
TEST_F(GcpConnectorTest, RowsRegisterTheRecordsRefreshListener) {
  const std::string kVm = "/compute/v1/projects/proj-1/zones/z1/instances/vm1";
  auto base = [this](auto* p, int* heard) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [](const std::string&) {};
    p->zone = "z1";
    p->instance_name = "vm1";
    p->project_id = "proj-1";
    p->op_id_refresh_listener = [heard] { ++*heard; };
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::vector<std::pair<int, std::string>>>> scripts;
    std::function<void(GcpConnector*, int*, GcpConnectorInterface::DoneCb)> call;
    ErrorProto::Type error;
  } rows[] = {
      {"AttachDisk, the disk never listed",
       {{"POST " + kVm + "/attachDisk", {{200, "{}"}}}, {"GET " + kVm, {{200, R"({"name":"vm1"})"}}}},
       [&](GcpConnector* c, int* heard, GcpConnectorInterface::DoneCb done) {
         GcpConnectorInterface::AttachDiskParams p;
         base(&p, heard);
         p.disk_name = "d1";
         p.device_name = "d1";
         p.wait_until_attached = true;
         c->AttachDisk(std::move(p), std::move(done));
       },
       ErrorProto::kTimeout},
      {"DetachDisk, the device never gone",
       {{"POST " + kVm + "/detachDisk", {{200, "{}"}}},
        {"GET " + kVm,
         {{200, R"({"name":"vm1","disks":[{"deviceName":"d1","type":"PERSISTENT",)"
                R"("source":"https://c.example/compute/v1/projects/proj-1/zones/z1/disks/d1"}]})"}}},
        {"GET /compute/v1/projects/proj-1/zones/z1/disks/d1", {{200, R"({"name":"d1"})"}}}},
       [&](GcpConnector* c, int* heard, GcpConnectorInterface::DoneCb done) {
         GcpConnectorInterface::DetachDiskParams p;
         base(&p, heard);
         p.device_name = "d1";
         p.wait_until_detached = true;
         c->DetachDisk(std::move(p), std::move(done));
       },
       ErrorProto::kTimeout},
      {"UpdateInstanceMetadata, the write retried for a minute",
       {{"GET " + kVm, {{200, R"({"name":"vm1"})"}}},
        {"POST " + kVm + "/setMetadata", {{503, ""}, {503, ""}, {503, ""}, {503, ""}, {200, "{}"}}}},
       [&](GcpConnector* c, int* heard, GcpConnectorInterface::DoneCb done) {
         GcpConnectorInterface::UpdateInstanceMetadataParams p;
         base(&p, heard);
         p.username = "alice";
         p.public_key = "KA";
         p.key_value = std::make_shared<GcpConnectorInterface::KeyValue>();
         p.key_value->key = "task";
         p.key_value->value = "t1";
         p.add_key = true;
         c->UpdateInstanceMetadata(std::move(p), std::move(done));
       },
       ErrorProto::kNoError},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    for (const auto& [what, answers] : r.scripts) {
      const size_t blank = what.find(' ');
      ASSERT_TRUE(ScriptAnswers(what.substr(0, blank), what.substr(blank + 1), answers, true));
    }
    GcpConnector connector;
    int heard = 0;
    bool done = false;
    base::Error got;
    runner_->Add([&] {
      r.call(&connector, &heard, [&](base::Error e) {
        got = e;
        done = true;
      });
    });
    ASSERT_TRUE(runner_->RunUntil([&] { return done; }, [] {
      return connectors::CurlRPCRetryHelper::InFlightExchanges() > 0;
    })) << "pending closures: " << runner_->pending();
    EXPECT_EQ(got.type(), r.error) << got.error_detail();
    EXPECT_GT(NowSecs(), 30);
    EXPECT_GE(heard, 1);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
