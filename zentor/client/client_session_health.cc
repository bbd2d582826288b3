// Client: session health, the hang check, the trace dump before a crash,
// the controlled exit, keep-alive pauses and the barrier.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>

#include "open_util/base/disjoint_range_set.h"
#include "open_util/base/string_util.h"
#include "open_util/misc/mem_tracer.h"
#include "open_util/misc/program.h"
#include "open_util/net/http_client.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/protorpc_over_grpc_util.h"
#include "open_util/w3/http_uri.h"
#include "zentor/client/client.h"
#include "zentor/client/notification_registry.h"
#include "zentor/client/ops/session_ops.h"

DECLARE_string(log_dir);

namespace tarvex::zentor::client {

namespace {

constexpr int32_t kTraceFetchTimeoutMs = 10000;
// Request ids 0 to 2^63 - 3: all the registry can issue.
constexpr int64_t kAllRequestIds = 9223372036854775806LL;
// The trace page's query: every component, latency bucket 0.
constexpr const char* kComponentQueryParam = "component";
constexpr const char* kLatencyBucketQueryParam = "bucket";

}  // namespace

std::string Client::AuthErrorSuffix() const {
  if ((master_stub_ && master_stub_->HadAuthError()) ||
      (default_master_stub_ && default_master_stub_->HadAuthError())) {
    return " This is onetime expected crash due to grpc tls certs switch.";
  }
  return std::string();
}

std::string Client::TracesFilePath() const {
  return StringPrintf("%s/%s.mem_traces.%d.html", FLAGS_log_dir.c_str(),
                      misc::Program::ProgramName().c_str(), static_cast<int>(getpid()));
}

void Client::CrashAfterTraces(std::function<void()> crash) {
  if (FLAGS_log_dir.empty()) {
    crash();
    return;
  }
  callback_muter_.Wrap(&crash);
  LogTracesAndCrash(std::move(crash));
}

void Client::NotifyUnhealthySession() {
  const int64_t session_id = SessionId();
  if (graceful_exit_.load()) {
    LOG(INFO) << "Session " << session_id << " lost while it was being closed for a graceful exit.";
    exit(0);
  }
  if (session_expiry_cb_) {
    LOG(INFO) << "Session " << session_id << " unhealthy. "
              << "Not crashing because a session expiry functor is set.";
    session_expiry_cb_(session_id);
    return;
  }
  if (own_session_closed_.load()) {
    LOG(INFO) << "Ignoring session unhealthy notification because client "
              << "manually closed the session.";
    return;
  }
  std::string suffix = AuthErrorSuffix();
  if (suffix.empty() && net::ProtoRpcOverTLSUtil::ShouldOverrideWithTLSTransport(
                            zentor_server_port_) != using_tls_transport_override_) {
    suffix =
        "This is onetime expected crash due to zentor service identity config change. This is "
        "Not a Bug !";
  }
  CrashAfterTraces([session_id, suffix] {
    LOG(FATAL) << "Zentor session " << session_id << " became unhealthy." << suffix;
  });
}

void Client::HangCheckAlarm() {
  if (own_session_closed_.load()) {
    LOG(INFO) << "Ignoring hang check alarm because user manually closed the "
              << "client's session.";
    return;
  }
  if (FLAGS_zentor_client_disable_hung_ops) return;
  int64_t hung_id;
  {
    thread::ScopedSpinLocker l(&op_id_lock_);
    hung_id = op_id_issuer_->HungOperationId();
  }
  if (hung_id >= 0) {
    const int64_t session_id = SessionId();
    const int64_t hang_time = hang_time_secs_;
    const std::string suffix = AuthErrorSuffix();
    CrashAfterTraces([session_id, hung_id, hang_time, suffix] {
      LOG(FATAL) << "An op appears to be hung in client with session id: " << session_id
                 << " Hung op id: " << hung_id << " hang timeout (sec) " << hang_time << suffix;
    });
  }
  encapsulated_component_->Add(
      hang_check_closure_,
      static_cast<int>(std::min<int64_t>(FLAGS_zentor_client_hang_check_interval_ms, INT32_MAX)));
}

void Client::LogTracesAndCrash(std::function<void()> crash) {
  auto runner = std::make_shared<FastScopedRunner<>>(std::move(crash));
  if (in_memory_) return;
  auto http = std::make_shared<net::HttpClient>(ed_, net::Ip6Address("127.0.0.1"),
                                                zentor_server_port_, net::HttpClient::Params());
  net::HttpRpc::Ptr rpc = http->CreateHttpRpc();
  w3::HttpUri uri;
  uri.set_path(net::HttpServer::HttpDefaultHandlers::kTracezURI);
  uri.mutable_query_params()->emplace(kComponentQueryParam,
                                      misc::MemTracer::Component::kAllComponentsName);
  uri.mutable_query_params()->emplace(kLatencyBucketQueryParam, "0");
  rpc->request()->uri = uri.ToString();
  const std::string path = TracesFilePath();
  rpc->SendRequest(
      [http, rpc, runner, path]() mutable {
        if (rpc->rpc_status() != net::HttpRpc::kResponseParsed) {
          LOG(ERROR) << "Unable to fetch traces. Got http rpc status " << rpc->rpc_status();
        } else if (rpc->response()->status_code == net::HttpRpc::Response::kOK) {
          const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
          PCHECK(fd >= 0) << "fd >= 0";
          const ZeroCopyBuffer::PtrConst& zcbuf = rpc->response()->body;
          CHECK(zcbuf) << "zcbuf";
          PCHECK(zcbuf->WriteToDescriptor(fd).first) << "zcbuf->WriteToDescriptor(fd).first";
          close(fd);
        } else {
          const char* reason = net::HttpRpc::StatusCodeToString(rpc->response()->status_code);
          LOG(ERROR) << "Unable to fetch traces. Got http status code "
                     << (reason ? reason : std::to_string(rpc->response()->status_code).c_str());
        }
        // The last holder of the runner goes with this closure: the crash.
        rpc.reset();
        http.reset();
        runner.reset();
      },
      kTraceFetchTimeoutMs);
}

void Client::GracefulExit() {
  if (SessionId() < 0) exit(0);
  graceful_exit_.exchange(true);
  auto op = NewRpcOp<CloseSessionOp>(SessionId());
  op->Start([] { exit(0); }, true, op);
}

std::shared_ptr<FastScopedRunner<>> Client::PauseKeepAlive(DoneCb done_cb) {
  CHECK(done_cb) << "Check failed: done_cb ";
  std::function<void()> resume = [pauser = keepalive_pauser_] { pauser->ExclusiveRelease(); };
  callback_muter_.Wrap(&resume);
  auto handle = std::make_shared<FastScopedRunner<>>(std::move(resume));
  keepalive_pauser_->ExclusiveAcquire(std::move(done_cb));
  return handle;
}

void Client::Barrier(DoneCb cb) {
  if (!encapsulated_component_->IsWorkerThread()) {
    std::function<void()> again = [this, cb] { Barrier(cb); };
    callback_muter_.Wrap(&again);
    encapsulated_component_->Add(std::move(again));
    return;
  }
  // Every request id of the registry: granted once no delivery or
  // registration holds one.
  auto ranges = std::make_shared<DisjointRangeSet>(false);
  ranges->Add(0, kAllRequestIds);
  std::function<void()> registry_idle = [this, ranges, cb] {
    notification_registry_->request_id_locker()->Release(ranges);
    // Every operation holds the session lock shared while it runs, and
    // Start holds it exclusively until the session exists.
    std::function<void()> session_idle = [this, cb] {
      session_established_lock_->Release(std::vector<int64_t>{kSessionLockId});
      LOG(INFO) << "Barrier complete.";
      cb();
    };
    callback_muter_.Wrap(&session_idle);
    session_established_lock_->Acquire(std::vector<int64_t>{},
                                       std::vector<int64_t>{kSessionLockId},
                                       std::move(session_idle), false);
  };
  callback_muter_.Wrap(&registry_idle);
  notification_registry_->request_id_locker()->Acquire(nullptr, ranges, std::move(registry_idle));
}

}  // namespace tarvex::zentor::client
