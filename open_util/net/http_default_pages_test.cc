/*
 * Checks the text, status codes and side effects of the built-in HTTP pages. The page tests share
 * one event driver, start a fresh server on a free loopback port for each test and read it with
 * curl, whose output ends in a line holding the status code. Tests of pages that change the
 * process take the handlers through the registrar given to Initialize and call them with a made-up
 * peer address, since curl reaches the server over loopback. Several tests change process-wide
 * state such as flags, the capture wait or an installed hook, and put it back before the next test
 * runs.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <functional>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "open_util/base/string_util.h"
#include "open_util/net/http_default_handlers.h"
#include "open_util/net/http_server.h"
#include "open_util/net/sunrpc_server.h"
#include "open_util/net/symbolizer.h"
#include "open_util/net/testing/http_test_util.h"
#include "open_util/thread/thread_id.h"

DECLARE_bool(threadz_enable_blacklist);
DECLARE_bool(http_server_enable_state_changing_pages);
DECLARE_bool(closure_runner_enable_stats_tracking);
// The "/flagz" test expects neither this default nor a value set later to reach a page; both must
// show as asterisks. The tests of state changes use the same flag to see whether a request took
// effect.
DEFINE_string(pages_test_admin_password, "built-in-default", "A secret setting of the test.");

namespace tarvex::net {
namespace {

using testing::RunCommand;

// ThreadSanitizer holds a signal back from a thread blocked in a plain system
// call (a parked worker's futex, a read) until the call returns, so most
// stack captures of /threadz time out under it.
constexpr bool kSignalsHeldBack =
#if defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

// A thread parked in read() on a pipe until the pipe is closed.
__attribute__((noinline)) void ParkedThreadBody(int fd, std::atomic<int>* tid) {
  // Publishes the kernel thread id, the number "/threadz" prints after "pid:". From here until the
  // pipe closes, ParkedThreadBody is on this thread's stack, which is what the page test looks
  // for.
  tid->store(static_cast<int>(syscall(SYS_gettid)));
  char c;
  // ParkedThread writes nothing to the pipe, so read() blocks until the write end is closed and
  // then returns 0, which ends the loop. An error, returned as -1, ends it too.
  while (read(fd, &c, 1) > 0) {
  }
  asm volatile("" ::: "memory");  // keeps the frame
}

// Owns a pipe and a thread blocked on it. The constructor returns only once the thread has stored
// its id, so tid is never 0 for a user of the object. The thread holds a pointer to tid, so the
// object must stay in place until the destructor has joined it.
struct ParkedThread {
  ParkedThread() {
    EXPECT_EQ(pipe(fds), 0);
    thread = std::thread(&ParkedThreadBody, fds[0], &tid);
    while (tid.load() == 0) std::this_thread::yield();
  }
  ~ParkedThread() {
    // The write end goes first, because that is what wakes the reader; joining before it would
    // hang. The read end is closed after the join, so the descriptor cannot be reused while the
    // thread may still read from it.
    close(fds[1]);
    thread.join();
    close(fds[0]);
  }
  int fds[2];
  std::atomic<int> tid{0};
  std::thread thread;
};

class HttpDefaultPagesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // One driver serves the whole suite. The "/edz" test looks for its name and its thread count
    // in the page, so "pages_test" and 4 must change together with that test.
    ed_ = new std::shared_ptr<thread::EventDriver>(
        std::make_shared<thread::EventDriver>(4, "pages_test"));
  }
  static void TearDownTestSuite() {
    (*ed_)->Shutdown();
    delete ed_;
  }
  void SetUp() override {
    HttpServer::Params params;
    params.listen_on_any_port = true;
    server_ = std::make_shared<HttpServer>(*ed_, 0, 1, params);
    server_->StartListening();
    // The URL is built after StartListening because the port is chosen by the system and must be
    // read back from the server.
    base_ = "http://127.0.0.1:" + std::to_string(server_->port());
  }
  void TearDown() override { server_.reset(); }
  std::string Fetch(const std::string& args) {
    // The -w format adds a newline and the status code after the body, so an empty refusal reads
    // "\n503" and a normal page ends in "\n200". The arguments go to a shell as they are: callers
    // must quote a URL that holds an ampersand or parentheses. The time limit keeps a stuck page
    // from hanging the test.
    return RunCommand("curl -s --max-time 20 -w '\\n%{http_code}' " + args + " 2>&1");
  }

  static std::shared_ptr<thread::EventDriver>* ed_;
  std::shared_ptr<HttpServer> server_;
  std::string base_;
};
std::shared_ptr<thread::EventDriver>* HttpDefaultPagesTest::ed_ = nullptr;

// The traces of the page, by thread id.
std::vector<std::pair<int, std::string>> Traces(const std::string& page) {
  // Cuts each trace out of the page in page order. The id runs from the mark to the end of its
  // line, and the trace from there to the next blank line: "Stacktrace for pid:
  // 12\n0x1\tf\n0x2\tg\n\n" gives 12 with "0x1\tf\n0x2\tg". Threads whose capture failed have
  // another heading and are not returned.
  std::vector<std::pair<int, std::string>> out;
  const std::string mark = "Stacktrace for pid: ";
  for (size_t pos = page.find(mark); pos != std::string::npos; pos = page.find(mark, pos + 1)) {
    size_t nl = page.find('\n', pos);
    size_t end = page.find("\n\n", nl);
    out.emplace_back(std::stoi(page.substr(pos + mark.size(), nl - pos - mark.size())),
                     page.substr(nl + 1, end - nl - 1));
  }
  return out;
}

TEST_F(HttpDefaultPagesTest, ThreadzShowsSymbolizedStacksDeepestFirst) {
  if (kSignalsHeldBack) GTEST_SKIP() << "stack captures need signals delivered at once";
  // Two threads parked at the same place give the page stacks that can tie in depth, and known ids
  // to search for.
  ParkedThread a, b;
  std::string page = Fetch(base_ + "/threadz");
  ASSERT_EQ(page.substr(page.rfind('\n') + 1), "200") << page;
  // Counted after the page was fetched, so the comparison holds only while no thread of the
  // process starts or ends in between.
  const size_t n = thread::ThreadId::KernelValList().size();
  EXPECT_NE(page.find("Number of threads: " + std::to_string(n) + "\n\n"), std::string::npos)
      << page;
  auto traces = Traces(page);
  EXPECT_EQ(traces.size(), n) << page;
  // The largest value lets the first trace pass with whatever depth it has; later ones may be
  // equally deep or shallower.
  size_t prev_depth = SIZE_MAX;
  int prev_tid = 0;
  for (const auto& [tid, trace] : traces) {
    // The last line of a trace has no newline of its own, hence the added one: three frames hold
    // two newlines and give depth 3.
    size_t depth = std::count(trace.begin(), trace.end(), '\n') + 1;
    EXPECT_LE(depth, prev_depth) << page;
    if (depth == prev_depth) {
      // Threads of equal depth are listed by rising id, which keeps the order of the page
      // definite.
      EXPECT_LT(prev_tid, tid) << page;
    }
    prev_depth = depth;
    prev_tid = tid;
    // Every line is an address, a tab and a name.
    for (const std::string& line : Split(trace, "\n")) {
      EXPECT_EQ(line.rfind("0x", 0), 0u) << line;
      EXPECT_NE(line.find('\t'), std::string::npos) << line;
    }
  }
  for (int tid : {a.tid.load(), b.tid.load()}) {
    auto it = std::find_if(traces.begin(), traces.end(),
                           [tid](const auto& t) { return t.first == tid; });
    ASSERT_NE(it, traces.end()) << tid << "\n" << page;
    EXPECT_NE(it->second.find("ParkedThreadBody"), std::string::npos) << it->second;
  }
  // Template brackets of symbol names reach the page escaped.
  EXPECT_EQ(page.find("std::thread::_State_impl<"), std::string::npos);
}

TEST_F(HttpDefaultPagesTest, ThreadzHidesExcludedDriversUnlessAskedForAll) {
  if (kSignalsHeldBack) GTEST_SKIP() << "stack captures need signals delivered at once";
  auto hidden = std::make_shared<thread::EventDriver>(3, "hidden_workers");
  // Registers the three workers by driver. Being registered hides nothing by itself: the flag set
  // below must be on as well, and the request must not ask for all threads.
  HttpServer::HttpDefaultHandlers::ExcludeFromThreadz(hidden.get());
  auto workers = hidden->WorkerKernelThreadIds();
  ASSERT_EQ(workers.size(), 3u);
  // The page reads the setting on the server's threads: it is set before a
  // server of this test starts and put back once that server's threads are gone.
  FLAGS_threadz_enable_blacklist = true;
  auto ed = std::make_shared<thread::EventDriver>(2, "threadz_test");
  HttpServer::Params params;
  params.listen_on_any_port = true;
  auto server = std::make_shared<HttpServer>(ed, 0, 1, params);
  server->StartListening();
  const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
  std::string page = Fetch(base + "/threadz");
  // The value is given in capitals while the page's own warning spells it "true", so the parameter
  // has to be read without regard to case.
  std::string all = Fetch("'" + base + "/threadz?show_all=TRUE'");
  server.reset();
  ed->Shutdown();
  FLAGS_threadz_enable_blacklist = false;
  hidden->Shutdown();

  // The unfiltered page supplies the expected total. The filtered page must still report that
  // total and only leave out traces: with 20 threads it says 20, warns about 3 and shows 17. This
  // needs every capture to succeed and the set of threads to stay the same between the two
  // fetches.
  const size_t n = Traces(all).size();
  EXPECT_NE(page.find("Number of threads: " + std::to_string(n) + "\n\n"), std::string::npos);
  EXPECT_NE(page.find("Warning: Not showing the stack traces for 3 threads (filter_size = 3). To "
                      "show them, please add show_all=true to the URL query parameter, or set "
                      "gflag --threadz_enable_blacklist=false\n\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(Traces(page).size(), n - 3);
  for (int tid : workers) {
    // The newline after the id keeps a short id from matching the start of a longer one, such as
    // 12 in "pid: 123".
    EXPECT_EQ(page.find("pid: " + std::to_string(tid) + "\n"), std::string::npos);
    EXPECT_NE(all.find("pid: " + std::to_string(tid) + "\n"), std::string::npos);
  }
  EXPECT_EQ(all.find("Warning:"), std::string::npos);
}

TEST_F(HttpDefaultPagesTest, ThreadBlockingTheSignalFailsAndSecondPageIsRefused) {
  // Shortens the wait for the thread that will not answer, yet leaves the second request time to
  // arrive while the first page is still waiting. The wait is process-wide, so it is set back to
  // its default of 2000 ms below.
  HttpServer::HttpDefaultHandlers::SetStackTraceWaitMsecsForTesting(300);
  std::atomic<int> tid{0};
  std::atomic<bool> capture_seen{false};
  std::atomic<bool> done{false};
  std::thread blocker([&] {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPROF);
    // With SIGPROF blocked the capture signal stays pending on this thread and its handler does
    // not run, so the page has to run into its time limit.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    tid.store(static_cast<int>(syscall(SYS_gettid)));
    while (!done.load()) {
      sigset_t pending;
      sigpending(&pending);
      // A pending SIGPROF proves that the first page has reached this thread and is now waiting.
      // The main thread sends the second request only after seeing this.
      if (sigismember(&pending, SIGPROF)) capture_seen.store(true);
      std::this_thread::yield();
    }
    // Takes the pending signal so that it is never delivered.
    timespec zero{0, 0};
    // The zero timeout makes the call return at once with -1 when nothing is pending, which ends
    // the loop. The signal must still be blocked here, or it would go to the handler instead.
    while (sigtimedwait(&set, nullptr, &zero) == SIGPROF) {
    }
  });
  while (tid.load() == 0) std::this_thread::yield();
  std::string first;
  // The first fetch needs a thread of its own because it does not return until the capture times
  // out, and the second must be made during that time.
  std::thread page([&] { first = Fetch(base_ + "/threadz"); });
  while (!capture_seen.load()) std::this_thread::yield();
  // The first page still waits for the blocked thread.
  std::string second = Fetch(base_ + "/threadz");
  // The page is joined before done is set, so the blocker keeps the signal blocked for the whole
  // wait and cannot exit while the page still expects it.
  page.join();
  done.store(true);
  blocker.join();
  HttpServer::HttpDefaultHandlers::SetStackTraceWaitMsecsForTesting(2000);

  // Captures share one process-wide buffer, so a page asked for during another's capture is turned
  // away with an empty body instead of queued.
  EXPECT_EQ(second, "\n503");
  EXPECT_NE(first.find("Error getting stack trace for pid " + std::to_string(tid.load()) + "\n\n"),
            std::string::npos)
      << first;
  // The failed thread comes after every captured one.
  EXPECT_GT(first.find("Error getting stack trace"), first.rfind("Stacktrace for pid: "));
  EXPECT_EQ(first.substr(first.rfind('\n') + 1), "200");
}

TEST_F(HttpDefaultPagesTest, SymbolPageResolvesAddresses) {
  EXPECT_EQ(Fetch(base_ + "/pprof/symbol"), "num_symbols: 1\n200");
  const auto fn = reinterpret_cast<unsigned long>(&ParkedThreadBody);
  const auto exported = reinterpret_cast<unsigned long>(&RunCommand);
  // Addresses are hexadecimal and joined by plus signs, with or without the 0x prefix. For
  // functions at 0x1000 and 0x2000 the body is "0x1000+2001", and the answers start with "0x1000"
  // and "0x2001": an address inside a function finds that function but is echoed as it was asked.
  std::string body = StringPrintf("%#lx+%lx", fn, exported + 1);
  std::string out = Fetch("--data-binary '" + body + "' " + base_ + "/pprof/symbol");
  auto lines = Split(out, "\n");
  // Two answer lines, the empty piece between the body's last newline and the one curl adds, and
  // the status code.
  ASSERT_EQ(lines.size(), 4u) << out;
  EXPECT_EQ(lines[0].rfind(StringPrintf("%#lx\t", fn), 0), 0u) << out;
  EXPECT_NE(lines[0].find("ParkedThreadBody(int, std::atomic<int>*)"), std::string::npos) << out;
  EXPECT_EQ(lines[1].rfind(StringPrintf("%#lx\t", exported + 1), 0), 0u) << out;
  EXPECT_NE(lines[1].find("RunCommand"), std::string::npos) << out;
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "200");

  // One malformed address refuses the whole request, although the address before it is well
  // formed; the message names the one at fault.
  EXPECT_EQ(Fetch("--data-binary '0x10+0x4010zz' " + base_ + "/pprof/symbol"),
            "Incorrect address 0x4010zz sent\n400");
  EXPECT_EQ(Fetch("-X PUT " + base_ + "/pprof/symbol"), "\n400");
}

TEST_F(HttpDefaultPagesTest, EventDriverPageListsDriversAndTheirComponents) {
  // Turned on and off while the drivers run, as through /flagz.
  __atomic_store_n(&FLAGS_closure_runner_enable_stats_tracking, true, __ATOMIC_RELAXED);
  std::string page = Fetch("'" + base_ + "/edz?interval=5&show_all=TRUE'");
  // An interval that is not a number does not fail the page; it falls back to 60 seconds.
  std::string fallback = Fetch("'" + base_ + "/edz?interval=abc'");
  __atomic_store_n(&FLAGS_closure_runner_enable_stats_tracking, false, __ATOMIC_RELAXED);
  EXPECT_NE(page.find("<title>EventDriver Stats Over 5 Seconds</title>"), std::string::npos)
      << page;
  EXPECT_NE(page.find("Aggregated ThreadPool Stats: "), std::string::npos) << page;
  EXPECT_NE(page.find("<font size=\"+3\">EventDriver pages_test: 4 threads, "), std::string::npos) << page;
  EXPECT_NE(page.find("<th >Component Name</th>\n<th >Max Threads</th>\n<th >Queue Size</th>\n"),
            std::string::npos)
      << page;
  // The suite's server is itself a component of the driver, so its row is there without any
  // further setup.
  EXPECT_NE(page.find("<td >http_server</td>\n"), std::string::npos) << page;
  // Every statistics table sorts on its events, busiest first, 20 rows a page.
  EXPECT_NE(page.find("'aaSorting': [[ 4, 'desc' ]],\n'aLengthMenu': [[20, 10, 25, 50, -1], "
                      "[20, 10, 25, 50, 'All']],\n'iDisplayLength': 20,\n"),
            std::string::npos)
      << page;
  EXPECT_EQ(page.find("'bSort': false"), std::string::npos) << page;
  EXPECT_NE(fallback.find("<title>EventDriver Stats Over 60 Seconds</title>"), std::string::npos)
      << fallback;
}

// Failure functors the pages asked to install.
std::vector<std::pair<std::string, std::function<void()>>>* installed_functors =
    new std::vector<std::pair<std::string, std::function<void()>>>();

// Returns an empty string for a file that cannot be opened as well as for an empty one. Tests that
// must tell the two apart call access() instead.
std::string ReadWholeFile(const std::string& path) {
  std::string out;
  if (FILE* f = fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    fclose(f);
  }
  return out;
}

TEST_F(HttpDefaultPagesTest, PagesDumpThemselvesWhenTheProcessFails) {
  using Pages = HttpServer::HttpDefaultHandlers;
  const std::string dir = ::testing::TempDir();
  setenv("TEST_OUTPUT_DIR", dir.c_str(), 1);
  const std::string prefix =
      dir + "/" + program_invocation_short_name + ".";
  // Together with the prefix this spells the dump's name: for program "t", page "/fine" and
  // process 42 it is "t.fine.42.html" in the test directory.
  const std::string suffix = "." + std::to_string(getpid()) + ".html";
  // The hook is a plain function pointer, so the lambda cannot capture anything and hands the
  // functors over through the global installed_functors.
  Pages::g_failure_functor_installer.store(
      [](std::function<void()> fn, const char* name, bool only_if_new) {
        EXPECT_TRUE(only_if_new);
        installed_functors->emplace_back(name, std::move(fn));
      });
  // Constructing the server is enough to install the functor; it never listens. The hook is
  // removed right after, so pages of later servers do not add to the list.
  auto server = std::make_shared<HttpServer>(*ed_, 0, 1, HttpServer::Params());
  Pages::g_failure_functor_installer.store(nullptr);
  ASSERT_EQ(installed_functors->size(), 1u);
  EXPECT_EQ((*installed_functors)[0].first, "threadz_handler");
  server.reset();
  // The dump outlives the pages that installed it.
  (*installed_functors)[0].second();
  EXPECT_NE(ReadWholeFile(prefix + "threadz" + suffix).find("Number of threads: "),
            std::string::npos);

  // A failed page writes nothing.
  Pages::DumpHandlerHtml("/failing", [](HttpRpc::Ptr rpc) {
    rpc->response()->Send(HttpRpc::Response::kInternalServerError, "broken");
  });
  EXPECT_EQ(access((prefix + "failing" + suffix).c_str(), F_OK), -1);
  // A link planted at the dump's name is replaced, not followed.
  const std::string victim = dir + "/victim." + std::to_string(getpid());
  { std::ofstream(victim) << "keep"; }
  // symlink() fails if the name exists, so a file left by an earlier process with the same id has
  // to go first.
  unlink((prefix + "fine" + suffix).c_str());
  ASSERT_EQ(symlink(victim.c_str(), (prefix + "fine" + suffix).c_str()), 0);
  Pages::DumpHandlerHtml("/fine", [](HttpRpc::Ptr rpc) {
    rpc->response()->Send(HttpRpc::Response::kOK, "<p>fine</p>");
  });
  EXPECT_EQ(ReadWholeFile(prefix + "fine" + suffix), "<p>fine</p>");
  // Had the dump opened the link's target, the page would be in this file and the check above
  // would still pass when read through the link. Only this check tells replacing from following.
  EXPECT_EQ(ReadWholeFile(victim), "keep");
  unlink(victim.c_str());
  // Without a directory nothing is written.
  unsetenv("TEST_OUTPUT_DIR");
  Pages::DumpHandlerHtml("/nodir", [](HttpRpc::Ptr rpc) {
    rpc->response()->Send(HttpRpc::Response::kOK, "x");
  });
  EXPECT_EQ(access((prefix + "nodir" + suffix).c_str(), F_OK), -1);
  for (const char* page : {"threadz", "fine"}) unlink((prefix + page + suffix).c_str());
}

TEST_F(HttpDefaultPagesTest, ConnectionPageShowsLiveSunRpcConnections) {
  auto sunrpc = std::make_shared<SunRpcServer>(*ed_, 0, 1, SunRpcServer::Params());
  sunrpc->StartListening();
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(sunrpc->listen_port());
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  sockaddr_in local{};
  socklen_t len = sizeof(local);
  // The system picked our port during connect(); it is needed to recognise our row in the page.
  getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len);
  std::string page;
  // connect() can succeed before the server has accepted the connection, so the page is asked
  // again until it counts one. The pauses add up to at most one second (200 times 5 ms), besides
  // the fetches themselves.
  for (int i = 0; i < 200; ++i) {
    page = Fetch(base_ + "/connectionz");
    if (page.find("SunRPC Connection Stats: 1 connections, 0 pending bytes to send") !=
        std::string::npos) {
      break;
    }
    usleep(5000);
  }
  // The last page is already held as text, so the connection and the server can go before the
  // checks.
  close(fd);
  sunrpc.reset();
  EXPECT_NE(page.find("<title>Connection Stats</title>"), std::string::npos) << page;
  EXPECT_NE(page.find("SunRPC Connection Stats: 1 connections, 0 pending bytes to send"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<th >local_ip</th>\n<th >local_port</th>\n<th >remote_ip</th>\n"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("'aaSorting': [[ 2, 'asc' ]],\n'aLengthMenu': [[1000, 10, 25, 50, -1], "),
            std::string::npos)
      << page;
  // The server's end: its local port is the listening one, the peer is ours.
  const std::string row = "<td >127.0.0.1</td>\n<td >" + std::to_string(ntohs(addr.sin_port)) +
                          "</td>\n<td >127.0.0.1</td>\n<td >" +
                          std::to_string(ntohs(local.sin_port)) + "</td>\n";
  EXPECT_NE(page.find(row), std::string::npos) << page;
  EXPECT_NE(page.find("<td >Yes</td>\n<td >No</td>\n<td >Is live</td>\n<td >0</td>\n<td >0</td>\n"),
            std::string::npos)
      << page;
}

TEST_F(HttpDefaultPagesTest, FlagzAnswersDeepPatternsAndMasksSecrets) {
  // Deep nesting is matched without recursion; a pattern past the memory
  // bound is refused.
  const std::string deep =
      std::string(10000, '(') + "^http_server_bind_address$" + std::string(10000, ')');
  std::string page = Fetch("'" + base_ + "/flagz?regex=" + deep + "'");
  EXPECT_TRUE(HasSuffix(page, "\n200")) << page.substr(0, 200);
  EXPECT_NE(page.find("--http_server_bind_address=127.0.0.1"), std::string::npos)
      << page.substr(0, 200);
  // The -g option stops curl from treating the braces as its own URL patterns. The pattern is
  // short but stands for 1000 times 1000 copies of a letter, which is what exceeds the bound when
  // it is compiled.
  page = Fetch("-g '" + base_ + "/flagz?regex=(a{1000}){1000}'");
  EXPECT_NE(page.find("Could not compile pattern"), std::string::npos) << page.substr(0, 200);

  // Restores every flag when the test ends, also when a check fails on the way.
  gflags::FlagSaver saver;
  // Set as /flagz sets it, under the lock the page's reads take.
  gflags::SetCommandLineOption("pages_test_admin_password", "hunter2");
  const std::string views[] = {
      "/flagz",
      "/flagz?regex=pages_test_admin_password&desc=1",
      "/flagz?json=1&regex=^pages_test_admin_password$",
  };
  for (const std::string& view : views) {
    page = Fetch("'" + base_ + view + "'");
    // The name must be present, or a page that left the flag out would pass the checks for the
    // missing values.
    EXPECT_NE(page.find("pages_test_admin_password"), std::string::npos) << view;
    EXPECT_NE(page.find("****"), std::string::npos) << view;
    EXPECT_EQ(page.find("hunter2"), std::string::npos) << view;
    EXPECT_EQ(page.find("built-in-default"), std::string::npos) << view;
  }
}

// Answers of the pages that change the process, called as the server calls
// them, for a request from a peer address (no traffic: the predicate is
// what is tested).
class StateChangingPagesTest : public ::testing::Test {
 protected:
  // A status of 0 means that the handler sent no answer.
  struct Answer {
    int32_t status = 0;
    std::string body;
  };
  void SetUp() override {
    ed_ = std::make_shared<thread::EventDriver>(2, "state_pages_test");
    pages_ = std::make_unique<HttpServer::HttpDefaultHandlers>(
        &muter_, thread::EventDriver::EncapsulateComponent(ed_, ed_->CreateComponent(1, false, "pages"), false));
    pages_->Initialize([this](const std::string& uri, HttpServer::Handler h, const std::string&, bool) {
      // Keyed by the registered path, which holds no query; Call strips the query before it looks
      // a handler up.
      handlers_[uri] = std::move(h);
    });
  }
  void TearDown() override {
    // The handlers come from pages_, so they are dropped before it, and pages_ gives up its runner
    // before the driver behind that runner is shut down.
    handlers_.clear();
    pages_.reset();
    ed_->Shutdown();
  }
  Answer Call(const std::string& uri, HttpRpc::Type type, const std::string& peer) {
    HttpRpc::Ptr rpc = HttpRpc::CreatePtr(true, 1);
    rpc->request()->uri = uri;
    rpc->set_type(type);
    const std::string endpoint = peer.find(':') == std::string::npos ? peer + ":5000" : "[" + peer + "]:5000";
    rpc->set_connection_handle(std::make_shared<TcpConnectionHandle>(1, TcpEndpoint::Create("127.0.0.1:1"),
                                                                     TcpEndpoint::Create(endpoint)));
    Answer answer;
    // Catches the answer in place of a network send. It writes to a local variable of Call by
    // reference, so Call is fit only for handlers that answer before they return.
    rpc->response()->send_func_ = [&answer](HttpRpc::Ptr r) {
      answer.status = r->response()->status_code;
      answer.body = r->response()->body ? r->response()->body->ToString() : "";
    };
    // "/terminatez?abort=1" is looked up as "/terminatez", while the request keeps the full text
    // for the handler to parse. A path that was not registered makes at() throw.
    const std::string path = uri.substr(0, uri.find('?'));
    handlers_.at(path)(rpc);
    return answer;
  }

  std::shared_ptr<thread::EventDriver> ed_;
  thread::CallbackMuter muter_;
  std::unique_ptr<HttpServer::HttpDefaultHandlers> pages_;
  std::map<std::string, HttpServer::Handler> handlers_;
};

TEST_F(StateChangingPagesTest, LoopbackPeersOnly) {
  struct Row {
    const char* peer;
    bool loopback;
  } rows[] = {{"127.0.0.1", true},   {"127.0.0.2", true},        {"127.255.255.254", true},
              {"::1", true},         {"::ffff:127.0.0.2", true}, {"10.1.2.3", false},
              {"128.0.0.1", false},  {"::2", false},             {"::ffff:10.0.0.1", false},
              {"fe80::1", false}};
  for (const Row& row : rows) {
    HttpRpc::Ptr rpc = HttpRpc::CreatePtr(true, 1);
    const std::string peer = row.peer;
    rpc->set_connection_handle(std::make_shared<TcpConnectionHandle>(
        1, TcpEndpoint::Create("127.0.0.1:1"),
        TcpEndpoint::Create(peer.find(':') == std::string::npos ? peer + ":5000" : "[" + peer + "]:5000")));
    EXPECT_EQ(HttpServer::HttpDefaultHandlers::IsLoopbackPeer(*rpc), row.loopback) << row.peer;
  }
  // A request without a connection has no peer and must not count as local.
  EXPECT_FALSE(HttpServer::HttpDefaultHandlers::IsLoopbackPeer(*HttpRpc::CreatePtr(true, 1)));
}

// Each page that changes the process, from a peer that is not loopback:
// refused, and nothing changed (the process lives on, the setting keeps its
// value); the same request from a second loopback address is served.
TEST_F(StateChangingPagesTest, EveryPageRefusesAPeerThatIsNotLoopback) {
  gflags::FlagSaver saver;
  FLAGS_http_server_enable_state_changing_pages = true;
  gflags::SetCommandLineOption("pages_test_admin_password", "set-before");
  // Covers setting a flag, clearing one or all, both ways of ending the process and a heap
  // profiler setting. A "/terminatez" that was wrongly let through would end the test program
  // itself.
  const char* const uris[] = {
      "/flagz?pages_test_admin_password=changed",
      "/flagz?clear=pages_test_admin_password",
      "/flagz?clear=all",
      "/terminatez",
      "/terminatez?abort=1",
      "/pprof/heap?TCMALLOC_SAMPLE_PARAMETER=default",
  };
  for (const char* uri : uris) {
    for (const char* peer : {"10.1.2.3", "::ffff:192.0.2.7", "2001:db8::5"}) {
      const Answer answer = Call(uri, HttpRpc::kPost, peer);
      EXPECT_EQ(answer.status, 403) << uri << " from " << peer;
      EXPECT_EQ(answer.body, "Only a local peer may change the process.") << uri;
      EXPECT_EQ(FLAGS_pages_test_admin_password, "set-before") << uri;
    }
  }
  const Answer set = Call("/flagz?pages_test_admin_password=changed", HttpRpc::kPost, "127.0.0.2");
  EXPECT_EQ(set.status, 200) << set.body;
  EXPECT_EQ(FLAGS_pages_test_admin_password, "changed");
  // By GET, or with the pages off, the rules before the peer's hold.
  EXPECT_EQ(Call("/flagz?pages_test_admin_password=x", HttpRpc::kGet, "10.1.2.3").status, 405);
  // The 405 above went to a peer that is not loopback, so the method is judged before the peer.
  // With the pages off, even a POST from loopback gets 403.
  FLAGS_http_server_enable_state_changing_pages = false;
  EXPECT_EQ(Call("/flagz?pages_test_admin_password=x", HttpRpc::kPost, "127.0.0.1").status, 403);
  EXPECT_EQ(FLAGS_pages_test_admin_password, "changed");
}

// "/terminatez" answers at once and ends the process half a second later:
// with _exit(0) unless "abort" holds a number other than 0 or no number.
TEST_F(StateChangingPagesTest, TerminatezAnswersThenExitsOrAborts) {
  // The fixture's driver already has threads running. In this style the child starts the test
  // program afresh instead of continuing from a bare fork, in which those threads would be
  // missing.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Row {
    const char* uri;
    bool aborts;
  } rows[] = {
      {"/terminatez", false},          {"/terminatez?abort=0", false},   {"/terminatez?abort=", false},
      {"/terminatez?abort=1", true},   {"/terminatez?abort=7", true},    {"/terminatez?abort=yes", true},
      {"/terminatez?other=1", false},
  };
  for (const Row& row : rows) {
    // Runs only in the child, so setting the flag leaves the parent's value alone. The status goes
    // to stderr, where EXPECT_EXIT looks for "answered 200", which proves that the answer came
    // before the end.
    auto run = [&] {
      FLAGS_http_server_enable_state_changing_pages = true;
      const Answer answer = Call(row.uri, HttpRpc::kPost, "127.0.0.1");
      fprintf(stderr, "answered %d\n", answer.status);
      // Far longer than the half second the page waits. If the process is still alive afterwards,
      // exit code 3 fails both kinds of expectation.
      std::this_thread::sleep_for(std::chrono::seconds(20));
      _exit(3);
    };
    const auto start = std::chrono::steady_clock::now();
    if (row.aborts) {
      EXPECT_EXIT(run(), ::testing::KilledBySignal(SIGABRT), "answered 200") << row.uri;
    } else {
      EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "answered 200") << row.uri;
    }
    // Checks only the lower limit, since starting the child adds to the measured time and cannot
    // hide an exit that came too late.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500)) << row.uri;
  }
}

TEST(HttpDefaultPagesRegistrationTest, PagesInTableOrderWithTheirDescriptions) {
  auto ed = std::make_shared<thread::EventDriver>(1, "registration_test");
  thread::CallbackMuter muter;
  std::vector<std::pair<std::string, std::string>> got;
  {
    // The inner scope destroys the pages before the driver is shut down. The handlers are dropped
    // with each call, and only the strings outlive the scope.
    HttpServer::HttpDefaultHandlers pages(
        &muter, thread::EventDriver::EncapsulateComponent(ed, ed->CreateComponent(1, false, "pages"), false));
    pages.Initialize([&got](const std::string& uri, HttpServer::Handler h, const std::string& desc, bool) {
      EXPECT_TRUE(h) << uri;
      got.emplace_back(uri, desc);
    });
  }
  const std::vector<std::pair<std::string, std::string>> want = {
      {"*", "Default Handler"},
      {"/pprof/profile", "Cpu Profiler"},
      {"/flagz", "List and set cmdline flags. Use /flagz?usage=1 for usage instructions."},
      {"/pprof/heap", "Heap Profiler"},
      {"/pprof/growth", "Memory Growth Profiler"},
      {"/pprof/heapstats", "Prints stats about tcmalloc heap data structures"},
      {"/pprof/symbol", "Convert memory address to strings"},
      {"/pprof/cmdline", "Name of this program"},
      {"/threadz", "Stacktraces of all threads."},
      {"/tracez", "Memory traces from the binary"},
      {"/varz", "Exported variables from the binary"},
      {"/terminatez",
       "Handler that terminates the process. Use /terminatez?abort=1 in order to terminate with an abort(). "
       "Otherwise, /terminatez will terminate with _exit()."},
      {"/healthz", "Handler to check the liveness of the process"},
      {"/initializedz", "Handler to check if a process is initialized so that dependent services can be started."},
      {"/faultz", "Handler to dump crash and error injection info for the process."},
      {"/edz", "Handler to show event driver stats."},
      {"/connectionz", "Handler to show SunRPC connection stats."},
      {"/metrics", "Handler to show service related metrics."},
  };
  // Compares order as well as text, so a page that is added, moved or described differently needs
  // the same change in this table.
  EXPECT_EQ(got, want);
  ed->Shutdown();
}

TEST(SymbolizerTest, UnknownAddressKeepsLookupText) {
  // An address this low lies in memory that is normally left unmapped, so no symbol covers it. The
  // backtrace must still print the address and a tab, while the plain name lookup gives an empty
  // string.
  void* addrs[] = {reinterpret_cast<void*>(0x10)};
  std::string out = SymbolizedBacktrace(addrs, 1);
  EXPECT_EQ(out.rfind("0x10\t", 0), 0u) << out;
  EXPECT_EQ(SymbolNameForAddress(addrs[0]), "");
  EXPECT_EQ(SymbolizedBacktrace(addrs, 0), "");
}

}  // namespace
}  // namespace tarvex::net
