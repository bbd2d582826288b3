/*
 * Serves a process's built-in status pages: flags, stacks, heap and CPU profiles, thread pool and
 * connection tables. Initialize registers one handler for each URI, and a handler answers through
 * rpc->response(), at once or from a closure given to runner_. Requests that set flags or heap
 * sampling, or end the process, must pass AllowStateChange first. The stack page and the CPU
 * profile both need SIGPROF and claim it through sigprof_in_use, so one that finds it taken
 * answers that the service is unavailable. Process-wide hooks held in atomics let other code
 * supply content for some pages.
 */
#include "open_util/net/http_default_handlers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fstream>
#include <sstream>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <re2/re2.h>

#include "open_util/base/malloc_wrapper.h"
#include "open_util/base/private_file.h"
#include "open_util/base/random.h"
#include "open_util/base/secret_names.h"
#include "open_util/base/memory_usage_checker.h"
#include "open_util/net/symbolizer.h"
#include "open_util/thread/closure_runner.h"
#include "open_util/thread/crash_injector.h"
#include "open_util/thread/spin_lock.h"
#include "open_util/thread/thread_id.h"
#include "open_util/thread/thread_pool.h"
#include "open_util/thread/event_driver.h"
#include "open_util/thread/module.h"
#include "open_util/thread/fault_injector.pb.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "open_util/w3/http_uri.h"

DECLARE_int32(closure_runner_stats_sliding_window_secs);

DEFINE_bool(http_server_enable_state_changing_pages, false,
            "Serve the status pages that change the process (setting flags, /terminatez, heap "
            "sampling); they then answer POST requests only.");
// The page's own parameter names; a set request naming one sets it harmlessly.
DEFINE_string(regex, "RESERVED", "Reserved by /flagz handler.");
DEFINE_int64(http_flagz_regex_max_mem_bytes, 1 << 20,
             "Memory a /flagz?regex= pattern may take; larger patterns are refused.");
DEFINE_string(desc, "RESERVED", "Reserved by /flagz handler.");
DEFINE_string(usage, "RESERVED", "Reserved by /flagz handler.");
DEFINE_string(clear, "RESERVED", "Reserved by /flagz handler.");
DEFINE_string(all, "RESERVED", "Reserved by /flagz handler.");
DEFINE_bool(dump_threadz_on_failure, true, "Dump threadz on process failure.");
DEFINE_bool(dump_edz_on_failure, false, "Dump edz on process failure.");
DECLARE_string(log_dir);
DEFINE_bool(threadz_enable_blacklist, false,
            "If set to true, the /threadz handler will not show threads in EventDrivers added by "
            "ExcludeFromThreadz.");

namespace tarvex::net {

using Self = HttpServer::HttpDefaultHandlers;
using Resp = HttpRpc::Response;
using thread::ClosureRunner;

// These hooks are null until something stores a function in them. A user loads the hook once and
// tests that copy, so a store from another thread cannot come between the test and the call.
std::atomic<Self::VarzHook> Self::g_varz_handler{nullptr};
std::atomic<Self::PageHandler> Self::g_tracez_handler{nullptr};
std::atomic<Self::PageHandler> Self::g_metricsz_handler{nullptr};
std::atomic<Self::Extension> Self::g_healthz_extension{nullptr};
std::atomic<Self::ConnectionRows> Self::g_connectionz_rows{nullptr};
std::atomic<Self::FailureRecorder> Self::g_out_of_memory_recorder{nullptr};
std::atomic<Self::FailureFunctorInstaller> Self::g_failure_functor_installer{nullptr};
// Length of one wait for the signal handler. The second timeout gives up, so at 2000 a thread that
// does not react costs about 4 seconds.
std::atomic<int64_t> Self::stack_trace_wait_msecs_{2000};

namespace {
void SendPage(const HttpRpc::Ptr& rpc, const w3::HtmlPage& page) {
  rpc->response()->Send(Resp::kOK, page.ToString());
}

// The text, escaped, in a pre element.
w3::Markup Preformatted(const std::string& text) {
  return w3::Markup("<pre>" + w3::HtmlCommon::EscapeString(text) + "</pre>");
}

w3::HttpUri ParseUri(const HttpRpc::Ptr& rpc) {
  w3::HttpUri uri;
  uri.Reset(rpc->request()->uri);
  return uri;
}

// Owner of SIGPROF and the profiling timer: "/threadz" or a CPU profile.
std::atomic<bool> sigprof_in_use{false};
// Kernel id of the thread whose stack is wanted; 0 when none.
std::atomic<int32_t> threadz_signal_intended_tid{0};
// Bounds st_buffer.addrs, so the signal handler must not store more frames than this.
constexpr int kMaxFrames = 30;
constexpr int kSkipFrames = 2;

// Filled by the signal handler in the thread being looked at and read by the thread that sent the
// signal. signal_handler_done_futex goes from 0 to 1 once the other fields are complete; they must
// not be read before that.
struct StackTraceBuffer {
  void* addrs[kMaxFrames];
  int32_t depth;
  int32_t tid;
  int32_t signal_handler_done_futex;
};
// One buffer serves the whole process, since a signal handler is not passed one. Holding
// sigprof_in_use keeps two stack dumps from using it together.
StackTraceBuffer st_buffer;

// ids counts the reported starts less the ends for each kernel thread id; an id is hidden from
// /threadz as long as it has an entry.
struct ThreadzExclusionState {
  thread::SpinLock lock{""};
  std::unordered_map<int32_t, int64_t> ids;
};
ThreadzExclusionState& ThreadzExclusion() {
  // Created on first use and never freed, so worker threads still running while the process exits
  // can use it.
  static ThreadzExclusionState* state = new ThreadzExclusionState();
  return *state;
}

// Reads to the end of the stream without asking for a size first, which suits /proc files, whose
// reported size is 0. Only a failed open gives false; an empty file gives true and an empty
// string.
bool ReadFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}
}  // namespace

bool Self::StateChangingPagesEnabled() { return FLAGS_http_server_enable_state_changing_pages; }

// A missing connection or endpoint counts as not local, so a request of unknown origin does not
// pass the check in AllowStateChange.
bool Self::IsLoopbackPeer(const HttpRpc& rpc) {
  const TcpConnectionHandle::Ptr& connection = rpc.connection_handle();
  return connection && connection->remote_endpoint() &&
         connection->remote_endpoint()->ip().IsLoopbackAddress();
}

// Gate for requests that change the process. On false the answer has already been sent, so the
// caller must return without sending another. The flag is tested first, then the method, then the
// peer.
bool Self::AllowStateChange(const HttpRpc::Ptr& rpc, const char* local_only_text) {
  if (!StateChangingPagesEnabled()) {
    rpc->response()->Send(Resp::kForbidden,
                          "This page changes the process and is disabled; set "
                          "--http_server_enable_state_changing_pages to serve it.");
    return false;
  }
  if (rpc->type() != HttpRpc::kPost) {
    // HTTP requires an Allow header with this status.
    rpc->response()->header_map["Allow"] = "POST";
    rpc->response()->Send(Resp::kMethodNotAllowed, "Use POST for this page.");
    return false;
  }
  if (!IsLoopbackPeer(*rpc)) {
    rpc->response()->Send(Resp::kForbidden, local_only_text);
    return false;
  }
  return true;
}

void Self::Initialize(const Registrar& registrar) {
  struct Row {
    const char* uri;
    const char* desc;
    void (Self::*fn)(HttpRpc::Ptr);
    bool on_runner;
  };
  const Row rows[] = {
      {kDefaultHandlerURI, "Default Handler", &Self::NotFoundHandler, false},
      {kCpuProfileURI, "Cpu Profiler", &Self::StartCpuProfileHandler, false},
      {kFlagzURI, "List and set cmdline flags. Use /flagz?usage=1 for usage instructions.",
       &Self::FlagzHandler, false},
      {kHeapURI, "Heap Profiler", &Self::HeapHandler, false},
      {kGrowthURI, "Memory Growth Profiler", &Self::GrowthHandler, false},
      {kHeapStatsURI, "Prints stats about tcmalloc heap data structures",
       &Self::HeapStatsHandler, false},
      {kSymbolURI, "Convert memory address to strings", &Self::SymbolHandler, false},
      {kCmdlineURI, "Name of this program", &Self::CmdlineHandler, false},
      {kThreadzURI, "Stacktraces of all threads.", &Self::ThreadzHandler, true},
      {kTracezURI, "Memory traces from the binary", &Self::TracezHandler, true},
      {kVarzURI, "Exported variables from the binary", &Self::VarzHandler, false},
      {kTerminatezURI,
       "Handler that terminates the process. Use /terminatez?abort=1 in order to terminate with "
       "an abort(). Otherwise, /terminatez will terminate with _exit().",
       &Self::TerminatezHandler, false},
      {kHealthzURI, "Handler to check the liveness of the process", &Self::HealthzHandler, false},
      {kInitializedzURI,
       "Handler to check if a process is initialized so that dependent services can be started.",
       &Self::InitializedzHandler, false},
      {kFaultzURI, "Handler to dump crash and error injection info for the process.",
       &Self::FaultzHandler, false},
      {kEventDriverzURI, "Handler to show event driver stats.", &Self::EventDriverzHandler, false},
      {kConnectionzURI, "Handler to show SunRPC connection stats.", &Self::ConnectionzHandler,
       false},
      {kMetriczURI, "Handler to show service related metrics.", &Self::MetriczHandler, false},
  };
  for (const Row& row : rows) {
    // fn is copied into the closure because rows is local to this call and gone by the time a
    // request arrives.
    std::function<void(HttpRpc::Ptr)> h = [this, fn = row.fn](HttpRpc::Ptr rpc) {
      (this->*fn)(std::move(rpc));
    };
    // This wrap comes first and so sits innermost; where a row asks for the runner, its wrapper
    // goes around this one.
    muter_->Wrap(&h);
    if (row.on_runner) runner_->Wrap(&h, {.mute_with_runner = true});
    registrar(row.uri, std::move(h), row.desc, false);
  }
  InstallCommonFailureFunctors();
}

void Self::InstallCommonFailureFunctors() {
  // Without an installer there is nowhere to register the dumps, and the two flags below have no
  // effect.
  auto install = g_failure_functor_installer.load();
  if (!install) return;
  // The dumps run on pages of their own: the failure may come after this
  // object is gone.
  if (FLAGS_dump_threadz_on_failure) {
    install(
        [] {
          // Built from null arguments, so the handler called on it must not touch runner_ or
          // muter_. ThreadzHandler uses neither, and a change that made it do so would break this
          // dump.
          HttpDefaultHandlers pages(nullptr, nullptr);
          DumpHandlerHtml(kThreadzURI, [&pages](HttpRpc::Ptr rpc) { pages.ThreadzHandler(rpc); });
        },
        "threadz_handler", true);
  }
  if (FLAGS_dump_edz_on_failure) {
    install(
        [] {
          // The reference to pages stays valid because DumpHandlerHtml calls the handler before it
          // returns. EventDriverzHandler uses neither runner_ nor muter_ either.
          HttpDefaultHandlers pages(nullptr, nullptr);
          DumpHandlerHtml(kEventDriverzURI,
                          [&pages](HttpRpc::Ptr rpc) { pages.EventDriverzHandler(rpc); });
        },
        "edz_handler", true);
  }
}

// Runs a page handler without a connection: the made-up rpc gets a send function that writes the
// body to a file. For /threadz in a program called server with pid 42 and the directory /logs, the
// file is /logs/server.threadz.42.html.
void Self::DumpHandlerHtml(const std::string& uri, const Handler& handler) {
  // The variable wins over log_dir whenever it is set, even to an empty string, which then turns
  // the dump off.
  const char* env = getenv("TEST_OUTPUT_DIR");
  const std::string dir = env ? env : FLAGS_log_dir;
  if (dir.empty()) {
    LOG(INFO) << "log_dir not configured to dump HTTP handlers";
    return;
  }
  CHECK(!uri.empty() && uri[0] == '/') << uri;
  const std::string page = uri.substr(1);
  const std::string path = StringPrintf("%s/%s.%s.%d.html", dir.c_str(),
                                        program_invocation_short_name, page.c_str(), getpid());
  HttpRpc::Ptr rpc = HttpRpc::CreatePtr(true, 1);
  // Must be in place before the handler runs, since a handler may answer at once. page and path
  // are captured by value because the rpc may outlive this call.
  rpc->response()->send_func_ = [page, path](HttpRpc::Ptr r) {
    const auto& resp = r->response();
    if (resp->status_code != Resp::kOK) {
      LOG(ERROR) << "HTTP request failed with status code: " << resp->status_code;
      return;
    }
    if (!resp->body) {
      LOG(INFO) << "No http output to print out.";
      return;
    }
    LOG(INFO) << "************* Dumping " << page << " to file " << path;
    // Dumps may hold what the process was given: for the owner only, and
    // never through whatever another user planted in a shared log directory.
    std::string err;
    if (!WritePrivateFile(path, resp->body->ToString(), &err)) {
      LOG(ERROR) << "Cannot write file " << path << ": " << err;
    }
  };
  handler(rpc);
}

void Self::NotFoundHandler(HttpRpc::Ptr rpc) {
  rpc->response()->Send(Resp::kNotFound, std::make_shared<ZeroCopyBuffer>());
}

// Neither the memory check nor the extension can change the answer, but one that does not return
// keeps it from being sent.
void Self::HealthzHandler(HttpRpc::Ptr rpc) {
  MemoryUsageChecker::Run([](const std::string& text) {
    if (auto record = g_out_of_memory_recorder.load()) record(text);
  });
  if (auto ext = g_healthz_extension.load()) ext();
  rpc->response()->Send(Resp::kOK, "Ok");
}

void Self::InitializedzHandler(HttpRpc::Ptr rpc) {
  rpc->response()->Send(Resp::kServiceUnavailable, "Not initialized");
}

void Self::TerminatezHandler(HttpRpc::Ptr rpc) {
  if (!AllowStateChange(rpc)) return;
  w3::HttpUri uri = ParseUri(rpc);
  // No parameter, an empty one or abort=0 ends the process through _exit(0); another number, such
  // as abort=1, ends it through abort().
  int abort_value = 0;
  if (uri.HasParam("abort")) {
    abort_value = 1;
    std::string v = uri.GetParam("abort");
    if (v.empty()) {
      abort_value = 0;
    } else {
      ToInteger(v.c_str(), &abort_value);
    }
  }
  // The end is put off by 500 ms so that the answer sent below has time to leave. _exit runs no
  // atexit handlers or static destructors, so threads still at work do not meet destroyed objects.
  runner_->Add([abort_value] { abort_value == 0 ? _exit(0) : abort(); }, 500);
  rpc->response()->status_code = Resp::kOK;
  rpc->SendResponse();
}

void Self::FaultzHandler(HttpRpc::Ptr rpc) {
  thread::FaultInjectionSitesInfo info;
  thread::FaultSiteRegistry::ExportToProto(&info);
  rpc->response()->Send(Resp::kOK, info.DebugString());
}

// With a hook set, the rpc is moved into it and answering becomes the hook's duty, so nothing here
// may touch rpc afterwards. The same holds for TracezHandler and MetriczHandler.
void Self::VarzHandler(HttpRpc::Ptr rpc) {
  if (auto h = g_varz_handler.load()) {
    h(std::move(rpc), runner_);
    return;
  }
  w3::HtmlPage page("Varz");
  page.AddText("No exported variables found");
  SendPage(rpc, page);
}

void Self::TracezHandler(HttpRpc::Ptr rpc) {
  if (auto h = g_tracez_handler.load()) {
    h(std::move(rpc));
    return;
  }
  w3::HtmlPage page("Tracez");
  page.AddText("No traces found");
  SendPage(rpc, page);
}

void Self::MetriczHandler(HttpRpc::Ptr rpc) {
  if (auto h = g_metricsz_handler.load()) {
    h(std::move(rpc));
    return;
  }
  rpc->response()->Send(Resp::kOK, std::make_shared<ZeroCopyBuffer>());
}

void Self::PerftoolsDisabled(HttpRpc::Ptr rpc) {
  w3::HtmlPage page("Perftools Disabled");
  page.AddText("Perftools support not compiled in.");
  rpc->response()->Send(Resp::kNotImplemented, page.ToString());
}

// Starts the profiler and returns without an answer; FinishCpuProfileHandler sends it from a
// closure that runner_ runs when the time is up.
void Self::StartCpuProfileHandler(HttpRpc::Ptr rpc) {
  if (!MallocWrapper::IsProfileSupported()) {
    PerftoolsDisabled(std::move(rpc));
    return;
  }
  bool expected = false;
  // Claims SIGPROF only if it is free. A second profile, or a stack dump in progress, is answered
  // at once and not queued.
  if (!sigprof_in_use.compare_exchange_strong(expected, true)) {
    rpc->response()->status_code = Resp::kServiceUnavailable;
    rpc->SendResponse();
    return;
  }
  // Frees SIGPROF when the last holder lets go.
  auto guard = std::shared_ptr<void>(nullptr, [](void*) {
    // A shared_ptr made from null with a deleter still runs the deleter when its last copy goes.
    // That covers the failed start below as well as the finished profile, whose closure holds a
    // copy.
    bool in_use = true;
    CHECK(sigprof_in_use.compare_exchange_strong(in_use, false));
  });
  // Only the holder of sigprof_in_use gets here, so no two threads draw from rng at the same time.
  static ACMRandom* rng = new ACMRandom(ACMRandom::HostnamePidTimeSeed());
  const std::string path = StringPrintf("/tmp/pprof_cpuprofile-%ld", rng->Next64());
  if (!MallocWrapper::CPUProfile::CPUProfilerStart(path)) {
    rpc->response()->status_code = Resp::kServiceUnavailable;
    rpc->SendResponse();
    return;
  }
  // The copy of rpc keeps the exchange alive until the profile is sent, and the copy of guard
  // keeps SIGPROF taken for as long.
  std::function<void()> finish = [this, rpc, path, guard] {
    FinishCpuProfileHandler(rpc, path);
  };
  muter_->Wrap(&finish);
  w3::HttpUri uri = ParseUri(rpc);
  int64_t seconds = 0;
  int32_t msecs = 2000;
  // seconds=5 gives 5000 ms; a missing, malformed, zero or negative value leaves the 2000 ms set
  // above.
  if (ToInteger(uri.GetParam("seconds").c_str(), &seconds) && seconds > 0) {
    msecs = static_cast<int32_t>(seconds * 1000);
  }
  runner_->Add(std::move(finish), msecs);
}

void Self::FinishCpuProfileHandler(const HttpRpc::Ptr& rpc, const std::string& path) {
  // Stopping comes first so that the file is complete when it is read.
  MallocWrapper::CPUProfile::CPUProfilerStop();
  std::string profile;
  const bool read = ReadFile(path, &profile);
  // Removed whether or not the read worked, so a failed request does not leave its file behind.
  if (unlink(path.c_str()) != 0) LOG(WARNING) << "Failed to unlink file: " << path;
  if (!read) {
    LOG(ERROR) << "Failed to read profile file: " << path;
    rpc->response()->status_code = Resp::kInternalServerError;
    rpc->SendResponse();
    return;
  }
  rpc->response()->Send(Resp::kOK, profile);
}

void Self::HeapHandler(HttpRpc::Ptr rpc) {
  w3::HttpUri uri = ParseUri(rpc);
  // The same URI has two uses. With this parameter it sets the sampling value and has to pass the
  // gate; without it, the current heap sample is returned and nothing changes.
  if (uri.HasParam("TCMALLOC_SAMPLE_PARAMETER")) {
    if (!AllowStateChange(rpc)) return;
    const std::string value = uri.GetParam("TCMALLOC_SAMPLE_PARAMETER");
    int64_t n = 0;
    if (value == "default") {
      MallocWrapper::HeapProfile::SetMallocSampleParameter(8388608);
    } else if (ToInteger(value.c_str(), &n)) {
      MallocWrapper::HeapProfile::SetMallocSampleParameter(static_cast<int32_t>(n));
    } else {
      // A value that is no number is answered with status OK and an error text, so a script has to
      // read the body to notice.
      rpc->response()->Send(Resp::kOK, "Invalid value " + value);
      return;
    }
    rpc->response()->Send(Resp::kOK, "Ok");
    return;
  }
  std::string text;
  if (!MallocWrapper::HeapProfile::GetHeapSample(&text)) {
    PerftoolsDisabled(std::move(rpc));
    return;
  }
  rpc->response()->Send(Resp::kOK, text);
}

void Self::GrowthHandler(HttpRpc::Ptr rpc) {
  std::string text;
  if (!MallocWrapper::HeapProfile::GetHeapGrowthStacks(&text)) {
    PerftoolsDisabled(std::move(rpc));
    return;
  }
  rpc->response()->Send(Resp::kOK, text);
}

void Self::HeapStatsHandler(HttpRpc::Ptr rpc) {
  std::vector<char> buf(32768);
  if (!MallocWrapper::HeapProfile::GetStats(buf.data(), static_cast<int32_t>(buf.size()))) {
    PerftoolsDisabled(std::move(rpc));
    return;
  }
  // Built from the char pointer, so the text ends at the first NUL and does not carry the rest of
  // the 32768 bytes.
  rpc->response()->Send(Resp::kOK, std::string(buf.data()));
}

void Self::SymbolHandler(HttpRpc::Ptr rpc) {
  switch (rpc->type()) {
    case HttpRpc::kGet:
    case HttpRpc::kHead:
      // The pprof tool asks this first and takes a number above 0 to mean that addresses can be
      // looked up; the 1 is not a count.
      rpc->response()->Send(Resp::kOK, "num_symbols: 1");
      return;
    case HttpRpc::kPost: {
      const auto& body = rpc->request()->body;
      if (!body) {
        rpc->response()->status_code = Resp::kOK;
        rpc->SendResponse();
        return;
      }
      std::string text = body->ToString();
      std::vector<void*> addrs;
      size_t pos = 0;
      // Splits at plus signs and reads each piece as hex, with or without 0x: "0x4005d0+4006a0"
      // gives two addresses. An empty piece, as after a trailing plus, becomes address 0 and is no
      // error. One bad piece refuses the whole request before anything is looked up.
      for (;;) {
        size_t plus = text.find('+', pos);
        std::string piece = text.substr(pos, plus == std::string::npos ? plus : plus - pos);
        uint64_t addr = 0;
        std::string digits = piece.rfind("0x", 0) == 0 ? piece.substr(2) : piece;
        if (!digits.empty() && !ToInteger(digits.c_str(), &addr, 16)) {
          rpc->response()->Send(Resp::kBadRequest,
                                StringPrintf("Incorrect address %s sent", piece.c_str()));
          return;
        }
        addrs.push_back(reinterpret_cast<void*>(addr));
        if (plus == std::string::npos) break;
        pos = plus + 1;
      }
      rpc->response()->Send(Resp::kOK,
                            SymbolizedBacktrace(addrs.data(), static_cast<int>(addrs.size())));
      return;
    }
    default:
      rpc->response()->status_code = Resp::kBadRequest;
      rpc->SendResponse();
  }
}

void Self::CmdlineHandler(HttpRpc::Ptr rpc) {
  std::string text;
  if (ReadFile("/proc/self/cmdline", &text)) {
    // Each argument in this file ends in a NUL, the last one too. Only that final byte goes; the
    // others stay as separators between arguments when secrets are masked.
    if (text.size() > 1) text.pop_back();
    text = MaskSecretCommandLine(text);
  } else {
    LOG(WARNING) << "Cannot read /proc/self/cmdline";
    text = program_invocation_short_name;
  }
  rpc->response()->Send(Resp::kOK, text);
}

// Takes the threads one after another: signal, wait, turn the frames in st_buffer into text, next.
// The page is therefore no single snapshot, as the other threads run on in the meantime.
void Self::ThreadzHandler(HttpRpc::Ptr rpc) {
  if (!MallocWrapper::IsProfileSupported()) {
    PerftoolsDisabled(std::move(rpc));
    return;
  }
  bool expected = false;
  if (!sigprof_in_use.compare_exchange_strong(expected, true)) {
    rpc->response()->status_code = Resp::kServiceUnavailable;
    rpc->SendResponse();
    return;
  }
  // The early returns all lie above this line, so switching off here is matched by switching on
  // again at the end.
  MallocWrapper::AllocatorBackgroundThreadCntrl(false);
  std::string out;
  {
    struct sigaction old_act;
    struct itimerval old_timer;
    InstallStackTraceSignalHandler(&old_act, &old_timer);
    w3::HttpUri uri = ParseUri(rpc);
    const bool show_all = uri.HasParam("show_all") && ToLower(uri.GetParam("show_all")) == "true";
    std::vector<int32_t> tids = thread::ThreadId::KernelValList();
    const size_t n = tids.size();
    size_t hidden = 0;
    size_t filter_size = 0;
    if (FLAGS_threadz_enable_blacklist && !show_all) {
      thread::ScopedSpinLocker l(&ThreadzExclusion().lock, true);
      filter_size = ThreadzExclusion().ids.size();
      std::vector<int32_t> shown;
      for (int32_t t : tids) {
        if (ThreadzExclusion().ids.count(t)) continue;
        shown.push_back(t);
      }
      // n keeps the full count for the first line of the page: with 10 threads, 3 of them
      // excluded, it says 10, hidden is 3 and 7 are traced.
      hidden = n - shown.size();
      tids.swap(shown);
    }
    StringPrintf(&out, "Number of threads: %zu\n\n", n);
    if (hidden > 0) {
      StringPrintf(&out,
                    "Warning: Not showing the stack traces for %zu threads (filter_size = %zu). "
                    "To show them, please add show_all=true to the URL query "
                    "parameter, or set gflag --threadz_enable_blacklist=false\n\n",
                    hidden, filter_size);
    }
    struct Record {
      int32_t tid;
      int32_t depth;
      std::string trace;
    };
    std::vector<Record> records;
    for (int32_t t : tids) {
      // The next signal overwrites st_buffer, so the frames become text before the loop moves on.
      // A depth of -1 marks a thread that gave no trace, for instance because it has ended.
      if (RaiseSignalForStackTraceAndWait(t)) {
        records.push_back({t, st_buffer.depth, SymbolizedBacktrace(st_buffer.addrs, st_buffer.depth)});
      } else {
        records.push_back({t, -1, std::string()});
      }
    }
    // Puts the deepest stacks first and the failures, at -1, last; the thread id settles ties so
    // that the order is well defined.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
      if (a.depth != b.depth) return a.depth > b.depth;
      return a.tid < b.tid;
    });
    for (const Record& r : records) {
      if (r.depth < 0) {
        StringPrintf(&out, "Error getting stack trace for pid %d\n\n", r.tid);
      } else {
        StringPrintf(&out, "Stacktrace for pid: %d\n%s\n\n", r.tid, r.trace.c_str());
      }
    }
    // Has to come before SendThreadzResponseAndCleanup frees sigprof_in_use, or the old handler
    // and timer could be put back over those of the next holder.
    UnInstallStackTraceSignalHandler(&old_act, &old_timer);
  }
  SendThreadzResponseAndCleanup(rpc, out);
  MallocWrapper::AllocatorBackgroundThreadCntrl(true);
}

void Self::SendThreadzResponseAndCleanup(const HttpRpc::Ptr& rpc, const std::string& text) {
  bool expected = true;
  // The signal is no longer needed, so it is freed before the page is built. The check ends the
  // process if the caller did not hold it.
  CHECK(sigprof_in_use.compare_exchange_strong(expected, false));
  w3::HtmlPage page("threadz", false, false);
  // Symbol names hold template brackets; the text is escaped.
  page.AddRawComponent(Preformatted(text));
  SendPage(rpc, page);
}

bool Self::InstallStackTraceSignalHandler(struct sigaction* old_act, struct itimerval* old_timer) {
  // Loads the unwinder and resolves the profiler hook outside the handler.
  void* warm[2];
  backtrace(warm, 2);
  MallocWrapper::CPUProfile::GetStackTraceWithCtx(warm, 0, 0, nullptr);
  // A zeroed timer is a stopped one, so no periodic SIGPROF arrives while the stack handler is
  // installed. The caller keeps the old timer and action and hands them back to
  // UnInstallStackTraceSignalHandler.
  struct itimerval timer {};
  CHECK(setitimer(ITIMER_PROF, &timer, old_timer) == 0)
      << "setitimer(kSigprofTimerType, &timer, old_timer) == 0";
  struct sigaction sa {};
  sa.sa_sigaction = &StackTraceSignalHandler;
  // SA_RESTART lets many interrupted system calls resume where they would otherwise fail with
  // EINTR in the thread being looked at.
  sa.sa_flags = SA_RESTART | SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  CHECK(sigaction(SIGPROF, &sa, old_act) == 0) << "sigaction(kStackTraceSignal, &sa, old_act) == 0";
  return true;
}

void Self::UnInstallStackTraceSignalHandler(struct sigaction* old_act,
                                            struct itimerval* old_timer) {
  // The reverse of the installation: the old action is back before the timer starts again, so a
  // timer signal does not land in StackTraceSignalHandler.
  CHECK(sigaction(SIGPROF, old_act, nullptr) == 0)
      << "sigaction(kStackTraceSignal, old_act, nullptr) == 0";
  CHECK(setitimer(ITIMER_PROF, old_timer, nullptr) == 0)
      << "setitimer(kSigprofTimerType, old_timer, nullptr) == 0";
}

// Runs in the target thread at whatever point the signal finds it, perhaps holding a lock. It
// therefore keeps to atomics, system calls and unwinding into fixed buffers; nothing that locks,
// logs or allocates should be added.
void Self::StackTraceSignalHandler(int sig, siginfo_t* /*info*/, void* context) {
  if (sig != SIGPROF) return;
  // The interrupted code may be about to read errno, so both returns after this point put it back.
  const int saved_errno = errno;
  int32_t self = static_cast<int32_t>(syscall(SYS_gettid));
  int32_t expected = self;
  // Claims the request: only the thread whose id is stored goes on. The id becomes 0 in the same
  // step, so a second signal sent to this thread on a retry does nothing.
  if (!threadz_signal_intended_tid.compare_exchange_strong(expected, 0)) {
    errno = saved_errno;
    return;
  }
  int depth = MallocWrapper::CPUProfile::GetStackTraceWithCtx(st_buffer.addrs, kMaxFrames,
                                                              kSkipFrames, context);
  if (depth <= 0) {
    // Without the profiler's unwinder: the C library's, which walks through
    // the signal frame; the handler and the return trampoline are dropped.
    void* frames[kMaxFrames + kSkipFrames];
    // The array is longer than addrs by the frames to be dropped, so a full one still yields
    // kMaxFrames. With got at 12, depth is 10 and frames[2] becomes addrs[0].
    int got = backtrace(frames, kMaxFrames + kSkipFrames);
    depth = std::max(0, got - kSkipFrames);
    for (int i = 0; i < depth; ++i) st_buffer.addrs[i] = frames[i + kSkipFrames];
  }
  st_buffer.depth = depth;
  st_buffer.tid = self;
  // Must follow the writes to addrs, depth and tid and precede the wake. If the other thread is
  // not asleep yet, its FUTEX_WAIT finds 1 where it expects 0 and returns EAGAIN at once, so the
  // wake-up cannot be lost.
  __atomic_store_n(&st_buffer.signal_handler_done_futex, 1, __ATOMIC_SEQ_CST);
  __sync_synchronize();
  if (syscall(SYS_futex, &st_buffer.signal_handler_done_futex, FUTEX_WAKE_PRIVATE, 1, nullptr,
              nullptr, 0) < 0) {
    // Plain write is used because logging or stdio might need a lock that the interrupted thread
    // holds.
    static const char kMsg[] = "Error notifying futex\n";
    (void)!write(STDERR_FILENO, kMsg, sizeof(kMsg) - 1);
    abort();
  }
  errno = saved_errno;
}

// True means that st_buffer holds the stack of tid. False means that the signal could not be sent,
// as for a thread that has ended, or that the wait failed or timed out twice. The caller must hold
// sigprof_in_use and have the handler installed.
bool Self::RaiseSignalForStackTraceAndWait(int tid) {
  const int32_t pid = thread::ThreadGroupId::Get();
  threadz_signal_intended_tid.store(tid);
  struct Reset {
    // Runs on each return, so a signal delivered after the wait was given up finds no matching id
    // and is ignored.
    ~Reset() { threadz_signal_intended_tid.store(0); }
  } reset;
  memset(&st_buffer, 0, sizeof(st_buffer));
  int timeouts = 0;
  for (;;) {
    if (syscall(SYS_tgkill, pid, tid, SIGPROF) != 0) return false;
    const int64_t wait_msecs = stack_trace_wait_msecs_.load();
    for (;;) {
      // Splits milliseconds into seconds and nanoseconds: 2500 gives 2 and 500000000.
      struct timespec ts {wait_msecs / 1000, (wait_msecs % 1000) * 1000000};
      long r = syscall(SYS_futex, &st_buffer.signal_handler_done_futex, FUTEX_WAIT_PRIVATE, 0,
                       &ts, nullptr, 0);
      // A return of 0 may be a stray wake-up, so the flag is tested after the loop, and if it is
      // still 0 the signal is sent again. EINTR only restarts the wait, without a new signal.
      if (r == 0 || errno == EAGAIN) break;
      if (errno == EINTR) continue;
      if (errno == ETIMEDOUT) {
        // The first timeout leaves the inner loop, which leads to the flag test and then to a
        // second signal. The counter lives outside both loops, so the next timeout gives up.
        if (++timeouts == 1) {
          LOG(WARNING) << "Futex wait timed out while waiting for signal handler "
                       << "to run on tid: " << tid << ". Retrying the signal.";
          break;
        }
        LOG(WARNING) << "Signal handler timed out " << timeouts << " times on tid: " << tid
                     << ". Giving up.";
        return false;
      }
      return false;
    }
    // Pairs with the handler's store: what it wrote before is seen here.
    if (__atomic_load_n(&st_buffer.signal_handler_done_futex, __ATOMIC_ACQUIRE) != 0 &&
        st_buffer.tid == tid) {
      return true;
    }
  }
}

// The watcher captures nothing and works on process-wide state, so it does not depend on any
// object here staying alive. An end without a counted start is ignored.
void Self::ExcludeFromThreadz(thread::EventDriver* ed) {
  ed->SetWorkerWatcher([](int tid, bool started) {
    ThreadzExclusionState& ex = ThreadzExclusion();
    thread::ScopedSpinLocker l(&ex.lock);
    if (started) {
      ++ex.ids[tid];
      return;
    }
    auto it = ex.ids.find(tid);
    if (it != ex.ids.end() && --it->second == 0) ex.ids.erase(it);
  });
}

void Self::SetStackTraceWaitMsecsForTesting(int64_t msecs) { stack_trace_wait_msecs_.store(msecs); }

namespace {
// One statistics table: rows with events, or every row when asked.
void AddStatsTable(w3::HtmlPage* page, const std::vector<ClosureRunner::Stats>& stats,
                   const std::string& heading, bool show_all) {
  auto table = std::make_shared<w3::HtmlTable>("");
  // Column 4, counted from 0, is Num Events, so the busiest entries come first.
  table->SetSortColumn(4, w3::HtmlTable::kDescending);
  table->page_length_ = 20;
  const std::string titles[] = {heading + " Name", "Max Threads", "Queue Size",
                                "Num Executing", "Num Events", "Events/Sec",
                                "Avg Queuing Delay (Usecs)", "Avg Exec Time (Usecs)"};
  for (int i = 0; i < 8; ++i) table->SetCell(0, i, titles[i]);
  // Row 0 holds the titles. The counter moves on only for entries that are shown, so skipped ones
  // leave no gap.
  int row = 1;
  for (const auto& st : stats) {
    if (st.num_events == 0 && !show_all) continue;
    table->SetCell(row, 0, st.name);
    table->SetCell(row, 1, StringPrintf("%d", st.max_threads));
    table->SetCell(row, 2, StringPrintf("%d", st.queue_size));
    table->SetCell(row, 3, StringPrintf("%d", st.num_executing));
    table->SetCell(row, 4, StringPrintf("%ld", st.num_events));
    table->SetCell(row, 5, StringPrintf("%.3lf", st.events_per_sec));
    table->SetCell(row, 6, StringPrintf("%.3lf", st.avg_queuing_delay_usecs));
    table->SetCell(row, 7, StringPrintf("%.3lf", st.avg_exec_time_usecs));
    ++row;
  }
  page->AddComponent(table);
}
}  // namespace

void Self::EventDriverzHandler(HttpRpc::Ptr rpc) {
  w3::HttpUri uri = ParseUri(rpc);
  int64_t interval = 0;
  // A missing, malformed or non-positive interval falls back to the window of the flag.
  if (!ToInteger(uri.GetParam("interval").c_str(), &interval) || interval < 1 ||
      !uri.HasParam("interval")) {
    interval = FLAGS_closure_runner_stats_sliding_window_secs;
  }
  w3::HtmlPage page(StringPrintf("EventDriver Stats Over %d Seconds", static_cast<int>(interval)));
  if (!thread::ClosureRunner::StatsTrackingEnabled()) {
    page.AddText(
        "Stats tracking is disabled. You can enabled it by setting gflag "
        "--closure_runner_enable_stats_tracking=true");
    SendPage(rpc, page);
    return;
  }
  const bool show_all = uri.HasParam("show_all") && ToLower(uri.GetParam("show_all")) == "true";
  std::vector<ClosureRunner::Stats> pools;
  std::vector<ClosureRunner::Stats> aggregates;
  int64_t total_threads = 0;
  int64_t total_events = 0;
  // One pass feeds both tables. Pools that share a name are summed in aggregates whether or not
  // they had events: two called "io" with 4 and 8 threads give one row with 12. pools keeps single
  // entries, and without show_all only those with events.
  thread::ThreadPoolRegistry::Singleton()->Visit([&](const thread::ThreadPool* tp) {
    ClosureRunner::Stats st = tp->GetStats(static_cast<int>(interval));
    total_threads += st.max_threads;
    auto it = std::find_if(aggregates.begin(), aggregates.end(),
                           [&](const ClosureRunner::Stats& a) { return a.name == st.name; });
    if (it == aggregates.end()) {
      ClosureRunner::Stats a;
      a.name = st.name;
      a.queue_size = 0;
      a.num_executing = 0;
      it = aggregates.insert(aggregates.end(), a);
    }
    it->max_threads += st.max_threads;
    it->queue_size += st.queue_size;
    it->num_executing += st.num_executing;
    it->num_events += st.num_events;
    if (show_all || st.num_events > 0) {
      pools.push_back(st);
      total_events += st.num_events;
    }
  });
  // The thread total includes pools without events, while the pool count leaves them out unless
  // show_all is set.
  page.AddBanner(StringPrintf("Aggregated ThreadPool Stats: %zu thread pools, %ld threads, %ld events",
                              pools.size(), total_threads, total_events),
                 "", "");
  std::sort(aggregates.begin(), aggregates.end(),
            [](const ClosureRunner::Stats& a, const ClosureRunner::Stats& b) {
              return a.max_threads > b.max_threads;
            });
  // The fixed true lists names without events too, whatever the request asked for.
  AddStatsTable(&page, aggregates, "ThreadPool", true);
  page.AddBanner(StringPrintf("ThreadPool Stats: %zu thread pools, %ld threads, %ld events",
                              pools.size(), total_threads, total_events),
                 "", "");
  AddStatsTable(&page, pools, "ThreadPool", show_all);
  struct Driver {
    std::string name;
    int threads;
    int64_t events;
    std::vector<ClosureRunner::Stats> components;
  };
  std::vector<Driver> drivers;
  thread::EventDriverRegistry::Singleton()->Visit([&](const thread::EventDriver* ed) {
    Driver d;
    d.components = ed->GetComponentStats(static_cast<int>(interval));
    d.events = 0;
    for (const auto& c : d.components) d.events += c.num_events;
    // Leaves only the visit of this driver; the walk through the registry goes on.
    if (!show_all && d.events == 0) return;
    // A driver without a name is shown by its address, so that several of them can be told apart.
    d.name = ed->name().empty() ? StringPrintf("unknown_%p", static_cast<const void*>(ed))
                                : ed->name();
    d.threads = static_cast<int>(ed->WorkerKernelThreadIds().size());
    drivers.push_back(std::move(d));
  });
  // The stable sort keeps drivers with equal event counts in the order in which the registry
  // visited them.
  std::stable_sort(drivers.begin(), drivers.end(),
                   [](const Driver& a, const Driver& b) { return a.events > b.events; });
  for (const auto& d : drivers) {
    page.AddBanner(StringPrintf("EventDriver %s: %d threads, %zu components, %ld events",
                                d.name.c_str(), d.threads, d.components.size(), d.events),
                   "", "");
    AddStatsTable(&page, d.components, "Component", show_all);
  }
  SendPage(rpc, page);
}

void Self::ConnectionzHandler(HttpRpc::Ptr rpc) {
  w3::HtmlPage page("Connection Stats");
  auto table = std::make_shared<w3::HtmlTable>("");
  table->SetSortColumn(2, w3::HtmlTable::kAscending);
  const char* titles[] = {"local_ip",  "local_port", "remote_ip",     "remote_port",
                          "socket",    "epoll_in",   "epoll_out",     "status",
                          "resonses_recv", "bytes_recv", "requests_sent", "bytes_sent",
                          "bytes_to_send"};
  // The 13 is the number of titles and has to change with them. A hook that adds rows must follow
  // the same column order.
  for (int i = 0; i < 13; ++i) table->SetCell(0, i, titles[i]);
  std::pair<int, int64_t> totals{0, 0};
  // The hook fills the table and returns the connection count and the bytes waiting to be sent.
  // Without one the page shows the titles and zeros.
  if (auto rows = g_connectionz_rows.load()) totals = rows(table.get());
  page.AddBanner(StringPrintf("SunRPC Connection Stats: %d connections, %ld pending bytes to send",
                              totals.first, totals.second),
                 "", "");
  page.AddComponent(table);
  SendPage(rpc, page);
}

// Tries usage, then clear, then setting, and lists the flags if none of these applies. Where a
// value would be printed, kMaskedSecret takes its place for names that IsSecretSettingName picks
// out, so a new branch that prints values must do the same.
void Self::FlagzHandler(HttpRpc::Ptr rpc) {
  w3::HttpUri uri = ParseUri(rpc);
  const auto& params = uri.query_params();
  std::string out;
  // Captured by reference in send, which goes by its value at the time of the call. It is set only
  // after the usage and clear branches, so those always answer with an HTML page.
  bool json = false;
  // However the page ends, the text goes out: plain for JSON, else inside a
  // pre element, escaped.
  auto send = [&] {
    if (json) {
      rpc->response()->Send(Resp::kOK, out);
      return;
    }
    w3::HtmlPage page("flagz");
    page.AddRawComponent(Preformatted(out));
    SendPage(rpc, page);
  };
  if (uri.HasParam("usage")) {
    const char* rows[][2] = {
        {"/flagz ", "Display all the flags, and their values"},
        {"/flagz?desc=1", "Display help text in addition to values of flags."},
        {"/flagz?json=1", "Display result in json format"},
        {"/flagz?regex=a.*b", "Display flags that match the regex."},
        {"/flagz?regex=a&desc=1", "Show full detailed info for flags matching the regex."},
        {"/flagz?flag1=value1&flag2=value2", "Set the values of flag1 and flag2"},
        {"/flagz?clear=flag1", "Set the value of flag1 to default, clear=all clears all the flags."},
    };
    for (const auto& row : rows) StringPrintf(&out, "%-35s%s\n", row[0], row[1]);
    return send();
  }
  if (uri.HasParam("clear")) {
    // On false the answer is already out, so this returns without calling send.
    if (!AllowStateChange(rpc)) return;
    const std::string which = uri.GetParam("clear");
    std::vector<gflags::CommandLineFlagInfo> flags;
    if (which == "all") {
      gflags::GetAllFlags(&flags);
    } else {
      gflags::CommandLineFlagInfo info;
      if (!gflags::GetCommandLineFlagInfo(which.c_str(), &info)) {
        out += "Error: Invalid flag: " + which + "\n";
        return send();
      }
      flags.push_back(info);
    }
    for (const auto& f : flags) {
      // Flags already at their default are reported and not set again, so clear=all changes only
      // the others.
      if (f.is_default) {
        out += "Flag " + f.name + " is already default\n";
        continue;
      }
      // gflags names the new value in the message it returns, hence the replacement for secret
      // names. An empty message means that the flag could not be set, and it must stay empty for
      // the error line below.
      std::string msg = gflags::SetCommandLineOption(f.name.c_str(), f.default_value.c_str());
      if (IsSecretSettingName(f.name) && !msg.empty()) msg = f.name + " set to " + kMaskedSecret;
      out += msg.empty() ? "Error setting flag " + f.name + " to default\n" : msg + "\n";
    }
    return send();
  }
  const std::string pattern = uri.GetParam("regex");
  const bool desc = uri.GetParam("desc") == "1";
  json = uri.GetParam("json") == "1";
  // Decides between setting and listing: "/flagz?flag1=5" sets flag1, but "/flagz?regex=a&flag1=5"
  // only lists. desc=0 on its own counts as a set request too and lands in the reserved flag of
  // that name.
  if (!params.empty() && pattern.empty() && !desc && !json) {
    if (!AllowStateChange(rpc)) return;
    for (const auto& [name, value] : params) {
      std::string msg = gflags::SetCommandLineOption(name.c_str(), value.c_str());
      const bool secret = IsSecretSettingName(name);
      if (secret && !msg.empty()) msg = name + " set to " + kMaskedSecret;
      out += msg.empty() ? "Error setting " + name + " to " + (secret ? kMaskedSecret : value)
                         : msg + "\n";
    }
    return send();
  }
  // RE2: linear time and no recursion, so no pattern exhausts the stack;
  // patterns nested too deeply are refused.
  RE2::Options re_options;
  re_options.set_log_errors(false);
  // Holds patterns to egrep syntax, so Perl classes such as \d are turned down.
  re_options.set_posix_syntax(true);
  re_options.set_longest_match(true);
  // A pattern whose compiled form does not fit in this budget makes re.ok() false and is answered
  // with the error text below.
  re_options.set_max_mem(FLAGS_http_flagz_regex_max_mem_bytes);
  RE2 re(pattern, re_options);
  if (!re.ok()) {
    out += "Could not compile pattern: " + pattern + " to a valid posix extended regexp.\n";
    out += "Error: " + re.error() + "\n";
    return send();
  }
  std::vector<gflags::CommandLineFlagInfo> flags;
  gflags::GetAllFlags(&flags);
  if (json) out += "[\n";
  // Names and values go into JSON strings with quotes and controls escaped.
  auto quote = [](const std::string& text) {
    std::string q;
    for (char c : text) {
      if (c == '"' || c == '\\') {
        q += '\\';
        q += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        StringPrintf(&q, "\\u%04x", c);
      } else {
        q += c;
      }
    }
    return q;
  };
  bool first = true;
  for (const auto& f : flags) {
    // Only the name is searched, and a match anywhere in it will do: "port" finds "http_port". An
    // empty pattern lists all flags.
    if (!pattern.empty() && !RE2::PartialMatch(f.name, re)) continue;
    // Masking is done on a copy, so f keeps the real values and is_default for the rest of the
    // loop.
    gflags::CommandLineFlagInfo shown = f;
    if (IsSecretSettingName(f.name)) {
      shown.current_value = kMaskedSecret;
      shown.default_value = kMaskedSecret;
    }
    if (desc) {
      out += gflags::DescribeOneFlag(shown) + "\n\n";
    } else if (json) {
      // The comma goes before an entry and not after it, so flags skipped by the pattern leave no
      // stray comma and the last entry has none behind it.
      if (!first) out += ",\n";
      out += "{\"gflag_name\": \"" + quote(f.name) + "\", \"current_value\": \"" +
             quote(shown.current_value) + "\", \"default_value\": \"" +
             quote(shown.default_value) + "\"}";
    } else {
      out += "--" + f.name + "=" + shown.current_value;
      // The default is printed only for a flag that has been changed, which makes such flags easy
      // to spot in the list.
      if (!f.is_default) out += " [default=" + shown.default_value + "]";
      out += "\n";
    }
    first = false;
  }
  if (json) out += "\n]";
  send();
}

}  // namespace tarvex::net
