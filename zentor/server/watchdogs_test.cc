/*
 * Tests the fetch of the cluster configuration and the end of a server with a hung operation. The
 * fetch tests probe the global lock inside the callback and after it, because the order of answer
 * and release depends on whether a configuration was found. The hang tests start an operation that
 * never finishes: one moves a test clock past the limit, the other runs a real server in a forked
 * child and reads its error output and the saved traces page. Flags are changed under a FlagSaver
 * or in the child, so they do not leak into other tests.
 */
#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "configs/cluster_config.pb.h"
#include "configs/node_config.pb.h"
#include "open_util/misc/base_op.h"
#include "open_util/misc/trace_dump.h"
#include "open_util/net/http_server.h"
#include "open_util/thread/event_driver.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/base/async_locker.h"
#include "zentor/server/controller.h"
#include "zentor/server/db/db_utils.h"
#include "zentor/server/testing/task_test_controller.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::server {
namespace {

using testing::TaskTestController;

// An operation that never finishes: the hang the watchdog looks for.
class StuckOp : public misc::BaseOp {
 public:
  explicit StuckOp(misc::BaseOp::Context::PtrConst context) : misc::BaseOp(std::move(context)) {}
  // Does nothing and never reports an end, so the operation stays open for the watchdog to find.
  void StartImpl() override {}
};

// Tries the lock without waiting and gives it back at once, so the probe leaves the state as it
// was and may be used inside a callback.
bool LockFree(const Controller& controller) {
  AsyncLocker* lock = controller.global_lock().get();
  if (!lock->TryAcquire({}, {lock->id()})) return false;
  lock->Release(lock->id());
  return true;
}

// `ran` tells a callback that got null from one that never came.
struct Fetched {
  bool ran = false;
  bool lock_free_in_done = false;
  std::shared_ptr<configs::ClusterConfigProto> config;
};

Fetched Fetch(TaskTestController* t) {
  // Shared with the callback, so the result stays valid even if the callback were to run after
  // this function returned.
  auto fetched = std::make_shared<Fetched>();
  Controller* controller = t->controller();
  controller->FetchClusterConfigLocked([fetched, controller](std::shared_ptr<configs::ClusterConfigProto> config) {
    fetched->ran = true;
    fetched->lock_free_in_done = LockFree(*controller);
    fetched->config = std::move(config);
  });
  t->RunUntilIdle();
  // Whichever way the fetch ended, the lock must be free once everything has run.
  EXPECT_TRUE(LockFree(*controller));
  return *fetched;
}

TEST(WatchdogsTest, ClusterConfigFetchedUnderTheGlobalLock) {
  TaskTestController t;
  // Nothing stored yet: empty, answered with the lock still held.
  Fetched none = Fetch(&t);
  EXPECT_TRUE(none.ran);
  EXPECT_FALSE(none.config);
  EXPECT_FALSE(none.lock_free_in_done);

  // A key record without a value is nothing stored either.
  auto value = std::make_shared<DbValue>();
  // The record is there but has_value() is false, so the controller takes the same path as for a
  // missing key.
  value->mutable_key_record()->set_key("cluster_config");
  value->mutable_key_record()->set_version(0);
  t.Put(DbUtils::GetDbKeyForKeyRecord("cluster_config"), value);
  EXPECT_FALSE(Fetch(&t).config);

  configs::ClusterConfigProto stored;
  stored.set_cluster_id(8);
  stored.set_cluster_incarnation_id(1);
  // Put got the first value as a shared pointer, so the change is made in a copy and not in an
  // object the database may still hold.
  value = std::make_shared<DbValue>(*value);
  value->mutable_key_record()->set_value(stored.SerializeAsString());
  t.Put(DbUtils::GetDbKeyForKeyRecord("cluster_config"), value);
  Fetched found = Fetch(&t);
  ASSERT_TRUE(found.config);
  EXPECT_EQ(found.config->cluster_id(), 8);
  // With a configuration found, the lock is released before the callback, the reverse of the empty
  // case above.
  EXPECT_TRUE(found.lock_free_in_done);

  // The node configuration names the key.
  auto node_config = std::make_shared<configs::NodeConfigProto>();
  // Nothing is stored under this key, so an empty answer shows that the fetch no longer looks
  // under "cluster_config".
  node_config->set_cluster_config_key("other_key");
  testing::ControllerTestPeer::SetNodeConfig(t.controller(), node_config);
  EXPECT_FALSE(Fetch(&t).config);
}

TEST(WatchdogsTest, NonMasterAnswersAtOnceWithoutTheLock) {
  TaskTestController::Options options;
  options.master_incarnation_id = -1;
  TaskTestController t(options);
  // Held by someone else: a non-master must not wait for it.
  AsyncLocker* lock = t.controller()->global_lock().get();
  ASSERT_TRUE(lock->TryAcquire({}, {lock->id()}));
  bool ran = false;
  t.controller()->FetchClusterConfigLocked([&ran](std::shared_ptr<configs::ClusterConfigProto> config) {
    ran = true;
    EXPECT_FALSE(config);
  });
  // Checked without running the component first, which proves that the answer came inside the
  // call.
  EXPECT_TRUE(ran);
  lock->Release(lock->id());
}

TEST(WatchdogsDeathTest, HungOperationEndsTheServerWithoutLogDir) {
  gflags::FlagSaver saver;
  FLAGS_log_dir = "";
  TaskTestController t;
  t.controller()->StartWatchdogs();
  t.RunUntilIdle();
  // Operations that finish are no hang, however long the server runs.
  t.Advance(120 * 1000000LL);
  // Starts after 120 s of idle running. The next 30 s stay under the limit of 37 s and must pass
  // quietly; the 30 s after that reach 60 s, so the death falls into the second step.
  auto op = std::make_shared<StuckOp>(t.controller()->op_context());
  op->Start(nullptr);
  // The limit is the scaled session time-out, 37 s with the defaults.
  t.Advance(30 * 1000000LL);
  EXPECT_DEATH(t.Advance(30 * 1000000LL),
               "An op appears to be hung in the zentor server.  Hung op id: [0-9]+ hang timeout \\(sec\\) 37");
}

// A real in-memory server whose status pages are served on its zentor_port:
// a hang saves the traces page to --log_dir, then ends the process. The
// server runs in a forked child; its stderr comes back through a pipe.
TEST(WatchdogsDeathTest, HungOperationSavesTheTracesFirst) {
  tarvex::testing::ScopedTempDir log_dir;
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The parent only reads the pipe and waits; the flags set below change in the child alone.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Standard error now goes into the pipe, where the parent finds the message of the fatal log.
    dup2(out[1], 2);
    close(out[0]);
    FLAGS_log_dir = log_dir.path();
    FLAGS_zentor_session_timeout_ms = 800;  // a hang limit of 1 s
    FLAGS_zentor_server_hang_check_interval_ms = 100;
    // Created after the fork, because fork carries only the calling thread into the child and a
    // driver made earlier would have no running threads there.
    auto ed = std::make_shared<thread::EventDriver>(4, "watchdogs_test");
    net::HttpServer::Params params;
    params.listen_on_any_port = true;
    params.bind_address = "127.0.0.1";
    auto pages = std::make_shared<net::HttpServer>(ed, 0, 1, params);
    pages->RegisterHandler(
        "/tracez", [](net::HttpRpc::Ptr rpc) { rpc->response()->Send(net::HttpRpc::Response::kOK, "the traces"); },
        "Traces");
    pages->StartListening();
    auto node_config = std::make_shared<configs::NodeConfigProto>();
    // The port was chosen when listening began, so it is read only now. The watchdog asks this
    // port for the traces page.
    node_config->set_zentor_port(pages->port());
    Controller controller(nullptr, node_config, ed, nullptr, nullptr, 0, nullptr, /*is_in_memory=*/true);
    controller.StartWatchdogs();
    auto op = std::make_shared<StuckOp>(controller.op_context());
    controller.encapsulated_component()->Add([op] { op->Start(nullptr); });
    // Long enough for the hang to be found and saved. If the server survives, the child exits
    // normally and the parent's check for a signal fails.
    std::this_thread::sleep_for(std::chrono::seconds(60));
    _exit(0);
  }
  // The parent has to close its own write end, or the read loop would never see the end of the
  // pipe.
  close(out[1]);
  std::string text;
  char buf[4096];
  // Ends when the child is gone and its write end is closed. Reading comes before waitpid, since a
  // child blocked on a full pipe would never finish.
  for (ssize_t n; (n = read(out[0], buf, sizeof(buf))) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // LOG(FATAL) ends the process by abort, so the child must have died from a signal and not by an
  // exit status.
  EXPECT_TRUE(WIFSIGNALED(status)) << text;
  EXPECT_NE(text.find("An op appears to be hung in the zentor server.  Hung op id: "), std::string::npos) << text;
  EXPECT_NE(text.find(" hang timeout (sec) 1"), std::string::npos) << text;
  std::string page;
  for (const auto& entry : std::filesystem::directory_iterator(log_dir.path())) {
    // The file name carries the child's process id; other files in the directory are passed over.
    if (entry.path().string().find(".mem_traces." + std::to_string(pid) + ".html") == std::string::npos) continue;
    std::ifstream in(entry.path());
    page.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The saved page is exactly what the handler sent, so the whole page was on disk before the
  // process ended.
  EXPECT_EQ(page, "the traces");
}

}  // namespace
}  // namespace tarvex::zentor::server
