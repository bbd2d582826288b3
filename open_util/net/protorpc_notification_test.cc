// Progress notifications of a long call through the process's notification
// service, and the singleton that holds it.

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>

#include "open_util/net/notification_service/notification_service.h"
#include "open_util/net/protorpc_client.h"
#include "open_util/net/protorpc_server.h"
#include "open_util/net/protorpc_transport_local.h"
#include "open_util/net/testing/protorpc_test_service.pb.h"
#include "testing/base/bounded_wait.h"

namespace tarvex::net {
namespace {

using notification_service::EntityIdProto;
using notification_service::NotificationServiceInterface;
using notification_service::NotificationServiceSingleton;

// Delivers every notification to the listeners of its id in this process.
class LoopbackNotifications : public NotificationServiceInterface {
 public:
  // Ids count up from 0 and are not reused after removal. The entity id is kept in serialised form
  // so that SendNotification can match it by comparing strings.
  int64_t AddListener(const EntityIdProto& id, Listener l) override {
    std::lock_guard<std::mutex> g(mu);
    listeners[next] = {id.SerializeAsString(), std::move(l)};
    return next++;
  }
  void RemoveListener(int64_t id) override {
    std::lock_guard<std::mutex> g(mu);
    listeners.erase(id);
    // Counts calls, not erased entries: an unknown id raises it too.
    ++removed;
  }
  void SendNotification(const EntityIdProto& id, std::shared_ptr<const TcpEndpoint> dest,
                        std::shared_ptr<void>, std::function<void()>) override {
    // Matching listeners are copied under the lock and run after it is released. The mutex is not
    // recursive, so a listener that added or removed a listener while it was held would deadlock.
    std::vector<Listener> hit;
    {
      std::lock_guard<std::mutex> g(mu);
      ++sent;
      // Overwritten by each send, so it describes only the latest one.
      no_destination = !dest;
      for (auto& [k, v] : listeners) {
        if (v.first == id.SerializeAsString()) hit.push_back(v.second);
      }
    }
    for (auto& l : hit) l(ZeroCopyBuffer::FromString("progress"));
  }
  int GetListenPort() override { return 6000; }

  std::mutex mu;
  std::map<int64_t, std::pair<std::string, Listener>> listeners;
  int64_t next = 0;
  int sent = 0;
  int removed = 0;
  bool no_destination = false;
};

// Reports progress synchronously, progress_calls times, and only then completes the call, so every
// report is made before the response. The callback may be empty, hence the test before each use.
class ProgressImpl : public test::EchoService {
 public:
  void Echo(google::protobuf::RpcController* c, const test::EchoArg* a, test::EchoRet*,
            google::protobuf::Closure* done) override {
    auto* call = static_cast<ProtoRpc*>(c);
    for (int i = 0; i < a->progress_calls(); ++i) {
      if (call->progress_cb()) call->progress_cb()();
    }
    done->Run();
  }
};

TEST(ProtoRpcNotificationTest, ProgressReachesTheCaller) {
  LoopbackNotifications* service = nullptr;
  // The raw pointer is kept so that the test can read the fake's counters later.
  NotificationServiceSingleton::Init([&service]() { return service = new LoopbackNotifications(); });
  NotificationServiceSingleton::Init([]() -> NotificationServiceInterface* {
    ADD_FAILURE() << "a second Init must not build a service";
    return nullptr;
  });
  ASSERT_EQ(NotificationServiceSingleton::notification_service_, service);

  auto ed = std::make_shared<thread::EventDriver>(1, "notify");
  auto server_transport = std::make_shared<ServerProtoRpcTransportLocal>("notify_server");
  ProtoRpcServer server(server_transport);
  server.ExportService(std::make_shared<ProgressImpl>());
  server_transport->Start();
  ProtoRpcClient client(std::make_shared<ClientProtoRpcTransportLocal>("notify_server", ed));

  // Both rounds use the same service, so its counters add up over the two calls.
  for (int interval : {0, 5}) {
    auto call = ProtoRpc::CreatePtr(false);
    // Atomic because the callback may run on a thread other than the one that reads the count.
    std::atomic<int> progress{0};
    call->set_progress_cb([&progress]() { progress.fetch_add(1); });
    call->mutable_request()->SetMinProgressNotificationIntervalSecs(interval);
    test::EchoArg arg;
    arg.set_progress_calls(3);
    test::EchoRet ret;
    std::promise<void> done;
    // The call works on pointers to arg, ret and done, all locals of this round, so the round must
    // not end before the wait below returns. The unary plus turns the lambda into the plain
    // function pointer that NewCallback takes.
    client.CallMethod(test::EchoService::descriptor()->FindMethodByName("Echo"), call.get(), &arg,
                      &ret, google::protobuf::NewCallback(+[](std::promise<void>* p) { p->set_value(); }, &done));
    ::tarvex::testing::AwaitOrAbort(done.get_future());
    ASSERT_EQ(call->response().Status(), ProtoRpcStatus::kNoError);
    // Interval 0 sends every time; 5 s sends none within the first 5 s.
    EXPECT_EQ(progress.load(), interval == 0 ? 3 : 0) << interval;
  }
  // 3 from the first round plus 0 from the second: the interval holds reports back before they
  // reach the service, not at the listener.
  EXPECT_EQ(service->sent, 3);
  EXPECT_TRUE(service->no_destination);  // in-process calls have no address
  // One removal per call, including the round in which nothing was sent. With the empty map
  // checked next, this shows that no listener outlives its call.
  EXPECT_EQ(service->removed, 2);
  EXPECT_TRUE(service->listeners.empty());

  NotificationServiceSingleton::Reset();
  EXPECT_EQ(NotificationServiceSingleton::notification_service_, nullptr);
  NotificationServiceSingleton::Reset();  // nothing to reset
}

// The slot is shared by the whole process, so this test empties it at the start and again at the
// end, leaving nothing behind for other tests.
TEST(NotificationServiceSingletonTest, ResetThenInitBuildsANewService) {
  NotificationServiceSingleton::Reset();  // never filled: nothing happens
  EXPECT_EQ(NotificationServiceSingleton::notification_service_, nullptr);
  int built = 0;
  auto factory = [&built]() -> NotificationServiceInterface* {
    ++built;
    return new LoopbackNotifications();
  };
  NotificationServiceSingleton::Init(factory);
  NotificationServiceSingleton::Reset();
  EXPECT_EQ(NotificationServiceSingleton::notification_service_, nullptr);
  NotificationServiceSingleton::Init(factory);
  // The count reaches 2 only if Reset really emptied the slot; a second Init on a filled slot
  // would not run the factory and would leave it at 1.
  EXPECT_EQ(built, 2);
  EXPECT_NE(NotificationServiceSingleton::notification_service_, nullptr);
  NotificationServiceSingleton::Reset();
}

// Each statement runs in a child process, so the abort leaves this process and its singleton
// untouched. The space that ends the second pattern matters: without it, the message about
// notification_service_creator would match as well.
TEST(NotificationServiceSingletonDeathTest, EmptyFactoryOrNullServiceStops) {
  EXPECT_DEATH(NotificationServiceSingleton::Init(nullptr),
               "Check failed: notification_service_creator ");
  EXPECT_DEATH(NotificationServiceSingleton::Init([]() -> NotificationServiceInterface* { return nullptr; }),
               "Check failed: notification_service_ ");
}

TEST(EntityIdProtoTest, OneofHoldsTheLastMember) {
  EntityIdProto id;
  id.mutable_string_id()->set_value("x");
  // Touching another member of the oneof clears the one set before, so the string "x" is gone from
  // here on.
  id.mutable_int128_id()->set_value_high(1);
  EXPECT_EQ(id.entity_id_type_case(), EntityIdProto::kInt128Id);
  EXPECT_FALSE(id.has_string_id());
  // The check descends into the chosen member: value_high alone is not enough, and setting
  // value_low to 2 below completes the message.
  EXPECT_FALSE(id.IsInitialized());  // value_low missing
  id.mutable_int128_id()->set_value_low(2);
  EXPECT_TRUE(id.IsInitialized());
}

}  // namespace
}  // namespace tarvex::net
