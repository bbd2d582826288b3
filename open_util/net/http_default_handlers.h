// The built-in pages of every embedded HTTP server (flags, threads, profiles
// and the like).
#pragma once

#include <signal.h>
#include <sys/time.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "open_util/net/http_server.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/w3/html_table.h"

namespace tarvex::net {

// The standard pages of every embedded HTTP server.
class HttpServer::HttpDefaultHandlers {
 public:
  using Registrar =
      std::function<void(const std::string&, Handler, const std::string&, bool)>;
  using VarzHook = void (*)(HttpRpc::Ptr, std::shared_ptr<thread::ClosureRunner>);
  using PageHandler = void (*)(HttpRpc::Ptr);
  using Extension = void (*)();

  // Process-wide hooks of the modules that own page contents; installed with
  // an atomic exchange.
  static std::atomic<VarzHook> g_varz_handler;
  static std::atomic<PageHandler> g_tracez_handler;
  static std::atomic<PageHandler> g_metricsz_handler;
  static std::atomic<Extension> g_healthz_extension;

  static constexpr const char* kDefaultHandlerURI = "*";
  static constexpr const char* kCpuProfileURI = "/pprof/profile";
  static constexpr const char* kFlagzURI = "/flagz";
  static constexpr const char* kHeapURI = "/pprof/heap";
  static constexpr const char* kGrowthURI = "/pprof/growth";
  static constexpr const char* kHeapStatsURI = "/pprof/heapstats";
  static constexpr const char* kSymbolURI = "/pprof/symbol";
  static constexpr const char* kCmdlineURI = "/pprof/cmdline";
  static constexpr const char* kThreadzURI = "/threadz";
  static constexpr const char* kTracezURI = "/tracez";
  static constexpr const char* kVarzURI = "/varz";
  static constexpr const char* kTerminatezURI = "/terminatez";
  static constexpr const char* kHealthzURI = "/healthz";
  static constexpr const char* kInitializedzURI = "/initializedz";
  static constexpr const char* kFaultzURI = "/faultz";
  static constexpr const char* kEventDriverzURI = "/edz";
  static constexpr const char* kConnectionzURI = "/connectionz";
  static constexpr const char* kMetriczURI = "/metrics";

  HttpDefaultHandlers(const thread::CallbackMuter* muter,
                      std::shared_ptr<thread::ClosureRunner> runner)
      : muter_(muter), runner_(std::move(runner)) {}
  void Initialize(const Registrar& registrar);

  // Whether pages that change the process are served (POST only).
  static bool StateChangingPagesEnabled();
  // Every page that changes the process asks this first: false (and the
  // answer sent) unless the pages are enabled, the request is a POST and
  // its peer is a loopback address (127.0.0.0/8, ::1, IPv4-mapped
  // loopback). 'local_only_text' is the answer to another peer.
  static bool AllowStateChange(const HttpRpc::Ptr& rpc,
                               const char* local_only_text = "Only a local peer may change the process.");
  // The request's peer is a loopback address; false without a peer.
  static bool IsLoopbackPeer(const HttpRpc& rpc);
  // Rows of the SunRPC connections page, filled by the connection registry.
  // (connections, bytes waiting to be sent).
  using ConnectionRows = std::pair<int, int64_t> (*)(w3::HtmlTable*);
  static std::atomic<ConnectionRows> g_connectionz_rows;
  // Records why the process ends when "/healthz" finds it over its memory
  // limit; installed by the program runtime.
  using FailureRecorder = void (*)(const std::string&);
  static std::atomic<FailureRecorder> g_out_of_memory_recorder;

  // Installs a callback run once when the process fails; installed by the
  // program runtime (names are compared by pointer).
  using FailureFunctorInstaller = void (*)(std::function<void()> functor, const char* name,
                                           bool only_if_new);
  static std::atomic<FailureFunctorInstaller> g_failure_functor_installer;

  // Runs the page handler once on the calling thread and writes its answer
  // to <dir>/<program>.<page>.<pid>.html, dir being $TEST_OUTPUT_DIR or the
  // log directory.
  static void DumpHandlerHtml(const std::string& uri, const Handler& handler);

  // Hides the driver's worker threads from "/threadz" while
  // --threadz_enable_blacklist is set.
  static void ExcludeFromThreadz(thread::EventDriver* ed);
  // Stack capture of one thread through SIGPROF; the result is in the
  // process-wide capture buffer.
  static bool InstallStackTraceSignalHandler(struct sigaction* old_act,
                                             struct itimerval* old_timer);
  static void UnInstallStackTraceSignalHandler(struct sigaction* old_act,
                                               struct itimerval* old_timer);
  static void StackTraceSignalHandler(int sig, siginfo_t* info, void* context);
  static bool RaiseSignalForStackTraceAndWait(int tid);
  // How long a capture waits for the signalled thread (2 s by default).
  static void SetStackTraceWaitMsecsForTesting(int64_t msecs);

 private:
  void NotFoundHandler(HttpRpc::Ptr rpc);
  void HealthzHandler(HttpRpc::Ptr rpc);
  void InitializedzHandler(HttpRpc::Ptr rpc);
  void TerminatezHandler(HttpRpc::Ptr rpc);
  void FaultzHandler(HttpRpc::Ptr rpc);
  void VarzHandler(HttpRpc::Ptr rpc);
  void TracezHandler(HttpRpc::Ptr rpc);
  void MetriczHandler(HttpRpc::Ptr rpc);
  void FlagzHandler(HttpRpc::Ptr rpc);
  void PerftoolsDisabled(HttpRpc::Ptr rpc);
  void StartCpuProfileHandler(HttpRpc::Ptr rpc);
  void FinishCpuProfileHandler(const HttpRpc::Ptr& rpc, const std::string& path);
  void HeapHandler(HttpRpc::Ptr rpc);
  void GrowthHandler(HttpRpc::Ptr rpc);
  void HeapStatsHandler(HttpRpc::Ptr rpc);
  void SymbolHandler(HttpRpc::Ptr rpc);
  void CmdlineHandler(HttpRpc::Ptr rpc);
  void ThreadzHandler(HttpRpc::Ptr rpc);
  void EventDriverzHandler(HttpRpc::Ptr rpc);
  void ConnectionzHandler(HttpRpc::Ptr rpc);
  // Failure dumps of "/threadz" and "/edz", when their settings ask.
  void InstallCommonFailureFunctors();
  void SendThreadzResponseAndCleanup(const HttpRpc::Ptr& rpc, const std::string& text);

  static std::atomic<int64_t> stack_trace_wait_msecs_;

  const thread::CallbackMuter* muter_;
  std::shared_ptr<thread::ClosureRunner> runner_;
};

}  // namespace tarvex::net
