#include "zentor/client/qa/in_memory_zentor_client.h"

#include <gtest/gtest.h>
#include <google/protobuf/stubs/callback.h>

#include <future>
#include <memory>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "zentor/base/error.pb.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/zentor_server.h"

namespace tarvex::zentor::qa {
namespace {

class InMemoryZentorClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  }

  // One RegisterSession call over the in-process transport: the error the
  // call ended with (transport failures included).
  static net::ProtoRpcStatus::Type RegisterSession() {
    auto ed = std::make_shared<thread::EventDriver>(1, "in_memory_test");
    auto transport = std::make_shared<net::ClientProtoRpcTransportLocal>(server::ZentorServer::LocalServerName(), ed);
    auto client = std::make_shared<net::ProtoRpcClient>(transport, -1, -1, nullptr, -1, nullptr, nullptr);
    server::stub::RpcService_Stub service(client.get());
    auto rpc = net::ProtoRpc::CreatePtr(false);
    rpc->mutable_request()->SetTimeoutMsecs(10000);
    server::stub::RegisterSessionArg arg;
    arg.set_exec_name("in_memory_test");
    arg.set_session_id(5);
    server::stub::RegisterSessionResult result;
    std::promise<void> done;
    service.RegisterSession(rpc.get(), &arg, &result, google::protobuf::NewCallback(&done, &std::promise<void>::set_value));
    done.get_future().wait();
    const net::ProtoRpcStatus::Type status = rpc->response().Status();
    client.reset();
    ed->Shutdown();
    return status;
  }
};

TEST_F(InMemoryZentorClientTest, OneServerUntilAllDataIsDeleted) {
  // Nothing runs yet: deleting changes nothing.
  InMemoryZentorClient::DeleteAllData();
  InMemoryZentorClient::StartSingletonServer();
  InMemoryZentorClient::StartSingletonServer();
  EXPECT_EQ(RegisterSession(), net::ProtoRpcStatus::kNoError);
  InMemoryZentorClient::DeleteAllData();
  // A new, empty server after the delete.
  InMemoryZentorClient::StartSingletonServer();
  EXPECT_EQ(RegisterSession(), net::ProtoRpcStatus::kNoError);
  InMemoryZentorClient::DeleteAllData();
}

}  // namespace
}  // namespace tarvex::zentor::qa
