// The ways a client ends its process, each in a forked child: a lost
// session or a hung operation after the local "/tracez" page is saved, the
// kill timer's SIGKILL 500 ms after the crash deadline, GracefulExit's
// status 0.
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/misc/testing/fake_runner.h"
#include "open_util/net/http_server.h"
#include "open_util/w3/http_uri.h"
#include "testing/base/scoped_temp_dir.h"
#include "zentor/client/client.h"
#include "zentor/client/testing/scripted_stub.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::client {
namespace {

using misc::testing::FakeRunner;
using testing::ScriptedService;

constexpr int64_t kMs = 1000;

class SessionCrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The children are forks of this process: nothing of theirs runs here.
    GTEST_FLAG_SET(death_test_style, "fast");
    FLAGS_zentor_client_disable_crash_signal = true;
    params_.node_config_proto->set_cluster_id_filepath(dir_.Path("no_cluster_id"));
  }

  void Start() {
    client_ = std::make_unique<Client>(params_, false, service_->Environment());
    client_->Start();
    runner_->RunReady();
  }

  // In the child: the local coordination server's trace page, on the
  // client's service port, answering with `status`.
  void ServeTraces(int32_t status = net::HttpRpc::Response::kOK) {
    ed_ = std::make_shared<thread::EventDriver>(1, "tracez");
    net::HttpServer::Params params;
    params.listen_on_any_port = true;
    server_ = std::make_shared<net::HttpServer>(ed_, 0, 1, params);
    server_->RegisterHandler(
        "/tracez",
        [status](net::HttpRpc::Ptr rpc) {
          w3::HttpUri uri;
          uri.Reset(rpc->request()->uri);
          rpc->response()->Send(status,
                                "traces of " + uri.GetParam("component") + " bucket " +
                                    uri.GetParam("bucket"));
        },
        "Traces");
    server_->StartListening();
    FLAGS_zentor_port = server_->port();
    FLAGS_log_dir = dir_.path();
  }

  // In the child: runs the client's closures until the process ends.
  [[noreturn]] void RunForever() {
    for (;;) {
      runner_->RunReady();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // The trace file a child left in the log directory.
  std::string TraceFile() const {
    std::string found;
    if (DIR* d = opendir(dir_.path().c_str())) {
      while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name.find(".mem_traces.") != std::string::npos) found = dir_.Path(name);
      }
      closedir(d);
    }
    if (found.empty()) return "";
    std::stringstream text;
    text << std::ifstream(found).rdbuf();
    return text.str();
  }

  tarvex::testing::ScopedTempDir dir_;
  std::shared_ptr<FakeRunner> runner_ = std::make_shared<FakeRunner>();
  std::shared_ptr<ScriptedService> service_ = std::make_shared<ScriptedService>(runner_);
  ClientInterface::Params params_;
  std::unique_ptr<Client> client_;
  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<net::HttpServer> server_;
};

TEST_F(SessionCrashTest, LostSessionSavesTheTracesThenEnds) {
  EXPECT_DEATH(
      {
        ServeTraces();
        service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
        Start();
        RunForever();
      },
      "Zentor session 101 became unhealthy");
  EXPECT_EQ(TraceFile(), "traces of +all bucket 0");
}

TEST_F(SessionCrashTest, HungOperationSavesTheTracesThenEnds) {
  EXPECT_DEATH(
      {
        ServeTraces();
        Start();
        service_->SetHandler("FindHealthySessions", [](const auto&, auto*, int64_t* delay) {
          *delay = -1;  // never answered
          return ErrorProto::kNoError;
        });
        client_->FindHealthySessions({1}, [](auto, auto) {});
        // Hung 45 s after it became the oldest operation.
        runner_->Advance(90000 * kMs);
        RunForever();
      },
      "An op appears to be hung in client with session id: 101 Hung op id: [0-9]+ hang timeout "
      "\\(sec\\) 45");
  EXPECT_EQ(TraceFile(), "traces of +all bucket 0");
}

TEST_F(SessionCrashTest, ATracePageThatFailsIsLoggedAndTheCrashFollows) {
  EXPECT_DEATH(
      {
        ServeTraces(net::HttpRpc::Response::kNotFound);
        service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
        Start();
        RunForever();
      },
      "Unable to fetch traces. Got http status code Not Found.*Zentor session 101 became unhealthy");
  EXPECT_EQ(TraceFile(), "");
}

// Once the client closed its own session, neither a lost session nor an
// operation that never ends stops the process.
TEST_F(SessionCrashTest, AfterClosingItsOwnSessionNothingEndsTheProcess) {
  EXPECT_EXIT(
      {
        FLAGS_log_dir = "";
        Start();
        client_->CloseSession(101, nullptr);
        runner_->RunReady();
        if (!client_->own_session_closed()) abort();
        client_->NotifyUnhealthySession();
        service_->SetHandler("FindHealthySessions", [](const auto&, auto*, int64_t* delay) {
          *delay = -1;  // never answered
          return ErrorProto::kNoError;
        });
        client_->FindHealthySessions({1}, [](auto, auto) {});
        runner_->Advance(90000 * kMs);
        runner_->RunReady();
        exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SessionCrashTest, WithoutLogDirTheCrashComesAtOnce) {
  EXPECT_DEATH(
      {
        FLAGS_log_dir = "";
        service_->QueueErrors("KeepAlive", {ErrorProto::kClientSessionNotFound});
        Start();
        RunForever();
      },
      "Zentor session 101 became unhealthy");
}

TEST_F(SessionCrashTest, KillTimerSendsSigkillHalfASecondAfterTheDeadline) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EXIT(
      {
        FLAGS_zentor_client_disable_crash_signal = false;
        FLAGS_zentor_session_timeout_ms = 300;
        Start();
        // The fake clock stands still: only the kernel timer can end this.
        for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
      },
      ::testing::KilledBySignal(SIGKILL), "");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_GE(elapsed, std::chrono::milliseconds(800));
  EXPECT_LT(elapsed, std::chrono::milliseconds(5000));
  FLAGS_zentor_session_timeout_ms = 30000;
}

TEST_F(SessionCrashTest, GracefulExitClosesTheSessionAndExitsZero) {
  EXPECT_EXIT(
      {
        Start();
        service_->SetHandler("CloseSession", [](const auto& arg, auto*, int64_t*) {
          // The close is of the own session; only then may the child exit 0.
          if (dynamic_cast<const server::stub::CloseSessionArg&>(arg).session_id_to_expire() != 101)
            abort();
          return ErrorProto::kNoError;
        });
        client_->GracefulExit();
        RunForever();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        Start();
        // The master no longer knows the session (it expired, or a close
        // that ran lost its answer): nothing is left to close.
        service_->QueueErrors("CloseSession", {ErrorProto::kClientSessionNotFound});
        client_->GracefulExit();
        RunForever();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        // The master is gone: the close gets no answer, no keep-alive
        // succeeds, and the session's deadline passes.
        service_->QueueErrors("KeepAlive", std::vector<ErrorProto::Type>(200, ErrorProto::kTransportError));
        Start();
        service_->SetHandler("CloseSession", [](const auto&, auto*, int64_t* delay) {
          *delay = -1;
          return ErrorProto::kNoError;
        });
        client_->GracefulExit();
        runner_->Advance(40000 * kMs);
        RunForever();
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        service_->QueueErrors("GetMaster", std::vector<ErrorProto::Type>(5, ErrorProto::kRetry));
        Start();
        client_->GracefulExit();  // no session yet
        abort();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tarvex::zentor::client
