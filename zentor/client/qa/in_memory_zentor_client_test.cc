/*
 * Exercises the in-process server at two levels: bare RegisterSession calls over the local
 * transport, and the full client with the in-memory flag set. Both tests delete the server midway,
 * go on with a newly started one, and delete that too at the end, so stored keys do not pass to
 * the next test. Results come back through callbacks that fulfil promises the test thread waits
 * on.
 */
#include "zentor/client/qa/in_memory_zentor_client.h"

#include <gtest/gtest.h>
#include <google/protobuf/stubs/callback.h>

#include <chrono>
#include <future>
#include <string>
#include <utility>

#include <gflags/gflags.h>
#include <memory>

#include "open_util/net/protorpc.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "open_util/base/zero_copy_buffer.h"
#include "testing/base/bounded_wait.h"
#include "zentor/base/error.pb.h"
#include "zentor/client/client.h"
#include "zentor/client/client_interface.h"
#include "zentor/server/stub/zentor.pb.h"
#include "zentor/server/zentor_server.h"

namespace tarvex::zentor::qa {
namespace {

class InMemoryZentorClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the initialisers are run only if they have not been
    // already; they create the lock that InMemoryZentorClient checks for.
    if (!thread::ModuleRegistry::HaveAllInitializersRun()) thread::ModuleRegistry::RunAllInitializers();
  }

  // One RegisterSession call over the in-process transport: the error the
  // call ended with (transport failures included).
  static net::ProtoRpcStatus::Type RegisterSession() {
    auto ed = std::make_shared<thread::EventDriver>(1, "in_memory_test");
    // The server is addressed by its local name, so the singleton has to be started before this
    // helper is called.
    auto transport = std::make_shared<net::ClientProtoRpcTransportLocal>(server::ZentorServer::LocalServerName(), ed);
    auto client = std::make_shared<net::ProtoRpcClient>(transport, -1, -1, nullptr, -1, nullptr, nullptr);
    server::stub::RpcService_Stub service(client.get());
    auto rpc = net::ProtoRpc::CreatePtr(false);
    // Limits the call to 10000 ms, that is 10 seconds.
    rpc->mutable_request()->SetTimeoutMsecs(10000);
    server::stub::RegisterSessionArg arg;
    arg.set_exec_name("in_memory_test");
    arg.set_session_id(5);
    server::stub::RegisterSessionResult result;
    std::promise<void> done;
    // The call is asynchronous and uses rpc, arg, result and done from this stack frame, so the
    // function must wait for the closure before it returns. A NewCallback closure deletes itself
    // after running once.
    service.RegisterSession(rpc.get(), &arg, &result, google::protobuf::NewCallback(&done, &std::promise<void>::set_value));
    ::tarvex::testing::AwaitOrAbort(done.get_future());
    const net::ProtoRpcStatus::Type status = rpc->response().Status();
    // The status is already copied out, so the client can be released here, ahead of the shutdown
    // of the event driver its transport was given.
    client.reset();
    ed->Shutdown();
    return status;
  }
};

TEST_F(InMemoryZentorClientTest, OneServerUntilAllDataIsDeleted) {
  // Nothing runs yet: deleting changes nothing.
  InMemoryZentorClient::DeleteAllData();
  InMemoryZentorClient::StartSingletonServer();
  // The second start finds the pointer set and returns, leaving the first server in place.
  InMemoryZentorClient::StartSingletonServer();
  EXPECT_EQ(RegisterSession(), net::ProtoRpcStatus::kNoError);
  InMemoryZentorClient::DeleteAllData();
  // A new, empty server after the delete.
  InMemoryZentorClient::StartSingletonServer();
  EXPECT_EQ(RegisterSession(), net::ProtoRpcStatus::kNoError);
  InMemoryZentorClient::DeleteAllData();
}

// The coordination client against the in-process server: a session, a
// compare-and-set write and a read of it.
TEST_F(InMemoryZentorClientTest, ClientServedInProcess) {
  // Restores the flags when the test ends, so the in-memory setting does not leak into other
  // tests.
  gflags::FlagSaver saver;
  FLAGS_zentor_use_in_memory_impl = true;
  {
    client::ClientInterface::Params params;
    // Declared before the client and so destroyed after it, which keeps the reference held by the
    // session callback valid for the client's whole life.
    std::promise<int64_t> session;
    params.session_established_cb = [&session](int64_t id) { session.set_value(id); };
    client::ClientInterface::Ptr client = client::ClientInterface::CreatePtr(std::move(params));
    // The callback may already have run by now; a promise keeps its value, so taking the future
    // late loses nothing.
    auto session_future = session.get_future();
    // An ASSERT, because the get() below would block if the session were never established.
    ASSERT_EQ(session_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_GT(session_future.get(), 0);

    std::promise<ErrorProto::Type> written;
    // The key does not exist yet, and the write made with -1 is expected to succeed and leave
    // version 0, which the read below checks.
    client->UpdateKey("in_memory_key", ZeroCopyBuffer::FromString("v1"), -1,
                      [&written](ErrorProto::Type error) { written.set_value(error); });
    EXPECT_EQ(::tarvex::testing::AwaitOrAbort(written.get_future()), ErrorProto::kNoError);

    std::promise<std::pair<std::string, int64_t>> read;
    client->LookupKey("in_memory_key", [&read](ErrorProto::Type error, client::ClientInterface::Buffer value,
                                               int64_t version) {
      EXPECT_EQ(error, ErrorProto::kNoError);
      // A null value becomes an empty string, so a failed lookup shows up as a mismatch with
      // {"v1", 0} and not as a null dereference.
      read.set_value({value ? value->ToString() : std::string(), version});
    });
    EXPECT_EQ(::tarvex::testing::AwaitOrAbort(read.get_future()), (std::pair<std::string, int64_t>{"v1", 0}));
  }
  // The block above has ended and destroyed its client, as DeleteAllData requires an instance
  // count of zero.
  InMemoryZentorClient::DeleteAllData();
  // The next client gets a new, empty server: the key written is gone.
  {
    client::ClientInterface::Params params;
    std::promise<int64_t> session;
    params.session_established_cb = [&session](int64_t id) { session.set_value(id); };
    // The flag is still set, so creating this client starts another server.
    client::ClientInterface::Ptr client = client::ClientInterface::CreatePtr(std::move(params));
    auto session_future = session.get_future();
    ASSERT_EQ(session_future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    std::promise<ErrorProto::Type> read;
    client->LookupKey("in_memory_key", [&read](ErrorProto::Type error, client::ClientInterface::Buffer,
                                               int64_t) { read.set_value(error); });
    EXPECT_EQ(::tarvex::testing::AwaitOrAbort(read.get_future()), ErrorProto::kNonExistent);
  }
  InMemoryZentorClient::DeleteAllData();
}

}  // namespace
}  // namespace tarvex::zentor::qa
