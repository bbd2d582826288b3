/*
 * Tests that drive real servers over loopback sockets, through curl or hand-written request bytes,
 * and check the answers, page texts, log lines and connection counts that come back. The fixture
 * keeps one server with an /echo handler and can restart it when a setting has to change; the
 * stand-alone tests build their own server with the limits under test. Handlers and callbacks run
 * on event driver threads, so tests guard shared data with a mutex or an atomic and poll with a
 * bounded number of short sleeps. Teardown has an order: the server goes first, then its event
 * driver is shut down.
 */
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gflags/gflags.h>
#include <glog/logging.h>
#include <gtest/gtest.h>

#include "open_util/net/http_default_handlers.h"
#include "open_util/net/http_server.h"
#include "open_util/net/net_utils.h"
#include "open_util/net/testing/http_test_util.h"
#include "open_util/net/tls_transport_hooks.h"
#include "open_util/w3/html_page.h"
#include "open_util/w3/html_table.h"
#include "open_util/w3/http_uri.h"

// Settings the tests change. Those read by serving threads go through SetForServer, which writes
// them while no server runs; the descriptor reserve is written in a forked child, so the parent's
// value stays as it was.
DECLARE_bool(http_server_enable_state_changing_pages);
DECLARE_string(http_server_bind_address);
DECLARE_bool(http_server_allow_only_loopback_with_service_identity);
DECLARE_int32(tcp_server_descriptor_reserve);
DECLARE_int64(http_server_max_header_bytes);
DECLARE_int64(http_server_max_body_bytes);

namespace tarvex::net {
namespace {

using testing::RawExchange;
using testing::RunCommand;

// A setting as /flagz leaves it, read under the lock the page sets it under.
std::string FlagValue(const char* name) {
  std::string value;
  // An unknown name marks the test as failed but does not end it; the value is then returned as it
  // was declared, empty.
  EXPECT_TRUE(gflags::GetCommandLineOption(name, &value)) << name;
  return value;
}

// Gives each test a fresh server on its own port. Tests that need different Params create a second
// server, which can share ed_ as long as it is gone before TearDown shuts the driver down.
class HttpServerTest : public ::testing::Test {
 protected:
  void SetUp() override { StartServer(); }
  void TearDown() override {
    StopServer();
    // Undone last to first, so a setting changed twice ends on its oldest value: A to B to C
    // records A, then B, and putting back B and then A leaves A. The server is already stopped, so
    // no serving thread reads a setting while it is written.
    for (auto it = restore_.rbegin(); it != restore_.rend(); ++it) (*it)();
  }
  // Sets a setting the server's threads read while they serve: the server
  // starts again after it is set, and it is put back once the threads are gone.
  template <typename T>
  void SetForServer(T* flag, T value) {
    StopServer();
    // The old value is copied into the closure here, before the assignment below overwrites it.
    // The flag itself is held by pointer and must outlive the test, as the global gflags variables
    // do.
    restore_.push_back([flag, old = *flag] { *flag = old; });
    *flag = std::move(value);
    // The new server listens on a newly chosen port, so URLs built from base_ before this call no
    // longer reach it. Handlers a test registered itself are gone too; StartServer brings back
    // /echo alone.
    StartServer();
  }
  // Builds driver, server and /echo from nothing, so it serves both the first start and each
  // restart. It replaces ed_ and server_, which StopServer must have shut down before.
  void StartServer() {
    ed_ = std::make_shared<thread::EventDriver>(4, "http_test");
    HttpServer::Params params;
    params.listen_on_any_port = true;
    // The bind address setting itself is changed by some tests.
    params.bind_address = "127.0.0.1";
    params.max_unresponded_requests_per_connection = 2;
    server_ = std::make_shared<HttpServer>(ed_, 0, 2, params);
    // Echoes the id parameter and the body as "id=<id> body=<body>", the text the tests search
    // for. A request without a body has a null body pointer, hence the check before ToString.
    server_->RegisterHandler("/echo", [](HttpRpc::Ptr rpc) {
      w3::HttpUri uri;
      uri.Reset(rpc->request()->uri);
      std::string body = rpc->request()->body ? rpc->request()->body->ToString() : "";
      rpc->response()->Send(HttpRpc::Response::kOK,
                            "id=" + uri.GetParam("id") + " body=" + body);
    }, "Echo");
    // The handler is registered before listening starts, so the first request to arrive already
    // finds it.
    server_->StartListening();
    // The server was asked for port 0 with listen_on_any_port, so the real port is read back after
    // listening has begun.
    port_ = server_->port();
    base_ = "http://127.0.0.1:" + std::to_string(port_);
  }
  // The server is destroyed first because its destructor waits for callbacks that run on the
  // driver; shutting the driver down comes after that wait. ed_ keeps pointing at the stopped
  // driver until StartServer replaces it.
  void StopServer() {
    server_.reset();
    ed_->Shutdown();
  }
  // Returns what curl prints, including stderr, which is where the -v trace and its connection
  // messages go. The command line passes through a shell, so callers quote arguments holding
  // characters such as & or parentheses. The 10 second limit keeps a request without an answer
  // from hanging the test.
  std::string Curl(const std::string& args) {
    return RunCommand("curl -s --max-time 10 " + args + " 2>&1");
  }

  std::shared_ptr<thread::EventDriver> ed_;
  std::shared_ptr<HttpServer> server_;
  uint16_t port_ = 0;
  std::string base_;
  // Undo steps run by TearDown once the server is gone. SetForServer adds them, and a test may add
  // its own for other process-wide state.
  std::vector<std::function<void()>> restore_;
};

TEST_F(HttpServerTest, CurlKeepAliveReusesOneConnection) {
  // Two URLs in one curl call let curl keep the connection for the second; its -v trace says so,
  // and that line is the evidence checked below.
  std::string out = Curl("-v " + base_ + "/echo?id=1 " + base_ + "/echo?id=2");
  EXPECT_NE(out.find("id=1 body="), std::string::npos) << out;
  EXPECT_NE(out.find("id=2 body="), std::string::npos) << out;
  EXPECT_NE(out.find("Re-using existing connection"), std::string::npos) << out;
  // Without -v the output is the answer body alone, so it can be compared whole. --data-binary
  // makes the request a POST and sends the bytes unchanged.
  std::string post = Curl("--data-binary hello " + base_ + "/echo?id=3");
  EXPECT_EQ(post, "id=3 body=hello");
}

TEST_F(HttpServerTest, PipelinedRequestsAnsweredInOrder) {
  std::string req;
  for (int i = 0; i < 5; ++i) {
    // All five requests are joined and handed over as one string, so later ones can reach the
    // server before earlier ones are answered.
    req += "GET /echo?id=" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  }
  std::string out = RawExchange(port_, req, 5);
  size_t last = 0;
  for (int i = 0; i < 5; ++i) {
    size_t pos = out.find("id=" + std::to_string(i) + " ");
    ASSERT_NE(pos, std::string::npos) << out;
    // Each id must appear no earlier than the one before it, which is how the order of the answers
    // is read from the joined output.
    EXPECT_GE(pos, last);
    last = pos;
  }
}

// A handler reads the query as sent: "+" is no space, the first of a
// repeated name counts.
TEST_F(HttpServerTest, QueryParametersDecoded) {
  // The value a+b%2Bc comes out as a+b+c: the plain "+" stays as it is and %2B decodes to a second
  // one. The later id=2 is ignored.
  std::string out = RawExchange(port_, "GET /echo?id=a+b%2Bc&id=2 HTTP/1.1\r\nHost: x\r\n\r\n", 1);
  EXPECT_NE(out.find("id=a+b+c body="), std::string::npos) << out;
}

TEST_F(HttpServerTest, BadRequests) {
  // HTTP/1.0 is refused with 505 and the connection stays usable.
  std::string out = RawExchange(
      port_, "GET /echo HTTP/1.0\r\n\r\nGET /echo?id=7 HTTP/1.1\r\n\r\n", 2);
  // The length line lets an HTTP/1.1 peer see where the empty answer ends.
  EXPECT_EQ(out.rfind("HTTP/1.1 505 HTTP version not supported\r\nContent-Length: 0\r\n\r\n", 0),
            0u)
      << out;
  // The second request followed the refused one in the same exchange, so its answer shows that the
  // connection went on being read.
  EXPECT_NE(out.find("id=7"), std::string::npos) << out;
  // Malformed input ends the connection without an answer.
  for (const char* bad : {"GARBAGE\r\n\r\n", "BREW / HTTP/1.1\r\n\r\n",
                          "GET / HTTP/1.1\r\nno colon here\r\n\r\n",
                          "GET / HTTP/1.1\r\nContent-Length: -4\r\n\r\n"}) {
    // The inputs are no request line at all, an unknown method, a header line without a colon, and
    // a negative body length.
    EXPECT_EQ(RawExchange(port_, bad, 1), "") << bad;
  }
  // The body is thrown away and -w prints the status code, so the output is just the three digits.
  EXPECT_EQ(Curl("-o /dev/null -w '%{http_code}' " + base_ + "/nosuch"), "404");
}

// Oversized requests are answered with 431 or 413 and the connection ends;
// requests within the limits are served as before.
TEST_F(HttpServerTest, OversizedRequestsAreRefused) {
  // Each call restarts the server, and both limits are in force from the second restart on.
  // TearDown puts both back.
  SetForServer(&FLAGS_http_server_max_header_bytes, int64_t{1024});
  SetForServer(&FLAGS_http_server_max_body_bytes, int64_t{2048});
  // 2000 filler bytes in one header exceed the 1024 byte limit on their own, whatever the request
  // line adds.
  const std::string big_header = "X-Big: " + std::string(2000, 'a') + "\r\n";
  // The size line is hexadecimal: 400 is 1024 bytes. Two such chunks reach the body limit of 2048
  // exactly and the third goes past it, so the refusal has to come from the running total, since
  // no length is announced.
  const std::string chunk = "400\r\n" + std::string(1024, 'c') + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    std::string status_line;
  } cases[] = {
      {"header block beyond the limit", "GET /echo HTTP/1.1\r\n" + big_header + "\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"header block never ending", "GET /echo HTTP/1.1\r\n" + big_header,
       "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
      {"announced body beyond the limit",
       "POST /echo HTTP/1.1\r\nContent-Length: 4096\r\n\r\n" + std::string(100, 'b'),
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"chunked body beyond the limit",
       "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk + chunk + chunk +
           "0\r\n\r\n",
       "HTTP/1.1 413 Payload Too Large\r\n"},
      {"within the limits",
       "POST /echo?id=5 HTTP/1.1\r\nContent-Length: 2048\r\n\r\n" + std::string(2048, 'b'),
       "HTTP/1.1 200 OK\r\n"},
  };
  // The announced-body case sends 100 of its 4096 bytes, so the refusal rests on the length
  // header. The last case has a body of exactly 2048 bytes and shows that the limit itself is
  // still allowed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A second request on the same connection is not answered after a refusal.
    const std::string out =
        RawExchange(port_, c.request + "GET /echo?id=9 HTTP/1.1\r\n\r\n", 2);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check
    // that does not scan the whole output.
    EXPECT_EQ(out.rfind(c.status_line, 0), 0u) << out.substr(0, 200);
    const bool refused = c.status_line.find(" 200 ") == std::string::npos;
    // Both sides are conditions: the second answer must be missing exactly when the first request
    // was refused, and present when it was served.
    EXPECT_EQ(out.find("id=9") == std::string::npos, refused) << out.substr(0, 200);
  }
}

TEST_F(HttpServerTest, ChunkedRequestBodies) {
  // curl sends a file of several chunks.
  std::string path = ::testing::TempDir() + "/chunked_body_" + std::to_string(getpid());
  // The process id in the path keeps test processes that run at the same time from overwriting
  // each other's file.
  std::string content;
  // Numbered lines make each part of the content different, so a lost, repeated or swapped chunk
  // shows up in the comparison below.
  for (int i = 0; content.size() < 300000; ++i) content += "line " + std::to_string(i) + "\n";
  {
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_TRUE(f);
    fwrite(content.data(), 1, content.size(), f);
    fclose(f);
  }
  // The explicit header makes curl send the file in chunks instead of announcing a length. The
  // answer must hold the body byte for byte, without any chunk framing.
  EXPECT_EQ(Curl("-H 'Transfer-Encoding: chunked' --data-binary @" + path + " " + base_ +
                 "/echo?id=c"),
            "id=c body=" + content);
  unlink(path.c_str());

  // Extensions and trailers are accepted; the next pipelined request follows.
  std::string out = RawExchange(
      port_,
      "POST /echo?id=1 HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n\r\n"
      "3;name=x\r\nabc\r\nA\r\n0123456789\r\n0\r\nX-Trailer: t\r\n\r\n"
      "GET /echo?id=2 HTTP/1.1\r\n\r\n",
      2);
  // Sizes 3 and A (ten) give abc followed by the ten digits. The extension after the first size
  // and the trailer line do not become part of the body, and the mixed-case coding name is
  // accepted.
  EXPECT_NE(out.find("id=1 body=abc0123456789"), std::string::npos) << out;
  EXPECT_NE(out.find("id=2 body="), std::string::npos) << out;

  // Broken framing ends the connection without an answer.
  const std::string head = "POST /echo HTTP/1.1\r\nTransfer-Encoding: chunked\r\n";
  // head has no blank line at its end, so each case decides what follows: the first five begin
  // with the CRLF that ends the header block, the sixth adds a Content-Length line before ending
  // it. The last case carries its own request line because it names two codings.
  for (const std::string& bad : {
           head + "\r\nzz\r\nabc\r\n0\r\n\r\n",           // size not hex
           head + "\r\n3\r\nabcd\r\n0\r\n\r\n",           // data longer than its size
           head + "\r\n\r\n0\r\n\r\n",                     // empty size line
           head + "\r\nfffffffffffffffff\r\n",                // size overflows
           head + "\r\n0\r\nno colon\r\n\r\n",            // bad trailer
           head + "Content-Length: 3\r\n\r\n3\r\nabc\r\n0\r\n\r\n",  // both framings
           std::string("POST /echo HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"
                       "0\r\n\r\n"),
       }) {
    EXPECT_EQ(RawExchange(port_, bad, 1), "") << bad;
  }
}

// Checks each listed page for its status code and a piece of its text, on a server that has no
// page handlers of the test's own besides /echo.
TEST_F(HttpServerTest, EveryDefaultPageRenders) {
  struct Page {
    const char* uri;
    int code;
    const char* must_contain;
  } pages[] = {
      {"/helpz", 200, "<td ><a href=\"/helpz\">/helpz</a></td>\n<td >HttpServer Help</td>\n"},
      // A flag once set through the page shows its default too, whatever ran before.
      {"/flagz", 200, "\n--http_server_bind_address=127.0.0.1"},
      {"/flagz?usage=1", 200, "\n/flagz?json=1                      Display result in json format\n"},
      {"/flagz?json=1&regex=^http_server_bind_address$", 200,
       "[\n{\"gflag_name\": \"http_server_bind_address\", \"current_value\": \"127.0.0.1\", "
       "\"default_value\": \"127.0.0.1\"}\n]"},
      {"/flagz?json=1&regex=^no_such_flag$", 200, "[\n\n]"},
      {"/flagz?regex=bind_address&desc=1", 200, "-http_server_bind_address (Address"},
      {"/flagz?regex=(", 200,
       "Could not compile pattern: ( to a valid posix extended regexp.\nError: "},
      {"/pprof/profile", 503, ""},
      // The allocator wrapper answers with its dump error text.
      {"/pprof/heap", 200, ""},
      {"/pprof/growth", 200, ""},
      {"/pprof/heapstats", 501, "Perftools support not compiled in."},
      {"/pprof/symbol", 200, "num_symbols: 1"},
      {"/pprof/cmdline", 200, "http_server_test"},
      {"/threadz", 200, "Number of threads: "},
      {"/tracez", 200, "No traces found"},
      {"/varz", 200, "No exported variables found"},
      {"/healthz", 200, "Ok"},
      {"/initializedz", 503, "Not initialized"},
      {"/faultz", 200, ""},
      {"/edz", 200, "Stats tracking is disabled. You can enabled it by setting gflag "
                    "--closure_runner_enable_stats_tracking=true"},
      {"/connectionz", 200, "SunRPC Connection Stats: 0 connections, 0 pending bytes to send"},
      {"/metrics", 200, ""},
      {"/terminatez", 403, "disabled"},
  };
  // A thread blocked where a sanitizer holds signals back (the main thread
  // reading curl's output) would hold /threadz for seconds.
  HttpServer::HttpDefaultHandlers::SetStackTraceWaitMsecsForTesting(300);
  // The wait is set through a static method and so outlives this test's server; the undo step sets
  // 2000 ms for the tests that follow.
  restore_.push_back([] { HttpServer::HttpDefaultHandlers::SetStackTraceWaitMsecsForTesting(2000); });
  for (const auto& p : pages) {
    // -w appends a newline and the status code after the page, and the single quotes keep the
    // shell from acting on &, ^ and ( in the URIs.
    std::string out = Curl("-w '\\n%{http_code}' '" + base_ + p.uri + "'");
    // Pages contain newlines themselves, so the last one is taken: for "...Ok\n200" the part after
    // it is the code 200.
    size_t nl = out.rfind('\n');
    ASSERT_NE(nl, std::string::npos) << p.uri;
    EXPECT_EQ(out.substr(nl + 1), std::to_string(p.code)) << p.uri << "\n" << out;
    EXPECT_NE(out.find(p.must_contain), std::string::npos) << p.uri << "\n" << out;
  }
  // Has to come after the loop, whose table expects /initializedz to answer 503 as long as this
  // handler is not registered.
  server_->RegisterInitializedzHandler();
  EXPECT_EQ(Curl(base_ + "/initializedz"), "Ok");
}

TEST_F(HttpServerTest, ServiceIdentityAllowsOnlyPeersOfThisNode) {
  SetForServer(&FLAGS_http_server_allow_only_loopback_with_service_identity, true);
  // The hook is installed while the server is running and removed again below. The expected
  // results change with it, so the rule must be applied as connections come in, not once at start.
  TlsTransportHooks::InstallShouldOverride([](uint16_t port) { return port == 0; });
  // A loopback peer is served.
  EXPECT_EQ(Curl(base_ + "/echo?id=9"), "id=9 body=");
  // A peer without an address of this node is closed at once.
  int fds[2];
  // A Unix socket pair has no IP address, so its end cannot pass for a loopback peer.
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  EXPECT_FALSE(server_->AddConnection(fds[0]));
  char c;
  // A read of 0 bytes is end of file: the server has closed its end. AddConnection takes over the
  // socket even when it returns false, so the test closes fds[1] alone.
  EXPECT_EQ(read(fds[1], &c, 1), 0);
  close(fds[1]);
  // Without service identity the rule does not apply.
  TlsTransportHooks::InstallShouldOverride(nullptr);
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  // The same kind of socket is now accepted and belongs to the server; closing the other end makes
  // it see the peer leave.
  EXPECT_TRUE(server_->AddConnection(fds[0]));
  close(fds[1]);
}

// Holds one request open and checks that the notifier runs after its answer, once, and not again
// for later requests.
TEST_F(HttpServerTest, AllRespondedNotifierWaitsForOpenRequests) {
  HttpServer::Params params;
  params.listen_on_any_port = true;
  // A second server is used because a server accepts one notifier in its life, and the fixture's
  // own server is needed for the case without connections at the end.
  auto server = std::make_shared<HttpServer>(ed_, 0, 1, params);
  std::mutex mu;
  std::vector<HttpRpc::Ptr> held;
  // Keeping the rpc without calling Send leaves the request open. The handler runs on a server
  // thread, hence the lock around the list.
  server->RegisterHandler("/hold", [&](HttpRpc::Ptr rpc) {
    std::lock_guard<std::mutex> l(mu);
    held.push_back(std::move(rpc));
  }, "Answered later");
  server->RegisterHandler("/echo", [](HttpRpc::Ptr rpc) {
    rpc->response()->Send(HttpRpc::Response::kOK, "e");
  }, "Echo");
  server->StartListening();
  const std::string url = "http://127.0.0.1:" + std::to_string(server->port());
  std::string held_answer;
  // curl blocks until the held request is answered, so it needs a thread of its own while the test
  // goes on.
  std::thread client([&] { held_answer = Curl(url + "/hold"); });
  auto num_held = [&] {
    std::lock_guard<std::mutex> l(mu);
    return held.size();
  };
  // Waits up to about 10 seconds for the request to reach its handler. Registering the notifier
  // earlier could find nothing open and fire at once.
  for (int i = 0; i < 10000 && num_held() == 0; ++i) usleep(1000);
  ASSERT_EQ(num_held(), 1u);
  std::atomic<int> notified{0};
  server->RegisterAllRespondedNotifier([&] { notified.fetch_add(1); });
  // Served after the shard began to wait, so the wait is still on.
  EXPECT_EQ(Curl(url + "/echo"), "e");
  EXPECT_EQ(notified.load(), 0);
  // The answer is sent from the test's thread, not from the shard that ran the handler. It
  // completes the last request the notifier was waiting for.
  held[0]->response()->Send(HttpRpc::Response::kOK, "late");
  client.join();
  EXPECT_EQ(held_answer, "late");
  // The notifier is posted to the event driver, so it may run a little after the client already
  // has its answer; this polls for up to about 20 seconds.
  for (int i = 0; i < 20000 && notified.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(notified.load(), 1);
  EXPECT_EQ(Curl(url + "/echo"), "e");
  // Another request served to the end must not run the notifier a second time.
  EXPECT_EQ(notified.load(), 1);

  // A server without connections notifies once its shards have looked.
  std::atomic<int> idle_notified{0};
  server_->RegisterAllRespondedNotifier([&] { idle_notified.fetch_add(1); });
  for (int i = 0; i < 20000 && idle_notified.load() == 0; ++i) usleep(1000);
  EXPECT_EQ(idle_notified.load(), 1);
  // A second registration must end the process. The death test runs it in a child process and
  // looks for the field's name in the error output.
  EXPECT_DEATH(server_->RegisterAllRespondedNotifier([] {}), "all_responded_notifier_");
}

TEST_F(HttpServerTest, StateChangingPagesNeedSettingAndPost) {
  // A function instead of a string, because SetForServer restarts the server on another port and
  // the URL must be built again from the new base_.
  auto set_url = [this] {
    return "-w '\\n%{http_code}' '" + base_ + "/flagz?http_server_bind_address=x'";
  };
  // With the setting off, a request to change a flag gets 403. Once it is on, the same URL gets
  // 405 as a GET and 200 as a POST.
  EXPECT_NE(Curl(set_url()).find("\n403"), std::string::npos);
  SetForServer(&FLAGS_http_server_enable_state_changing_pages, true);
  const std::string set = set_url();
  EXPECT_NE(Curl(set).find("\n405"), std::string::npos);
  std::string out = Curl("-X POST " + set);
  EXPECT_NE(out.find("\n200"), std::string::npos) << out;
  // The server lives in this process, so the change made through the page can be read directly
  // from gflags.
  EXPECT_EQ(FlagValue("http_server_bind_address"), "x");
  Curl("-X POST '" + base_ + "/flagz?clear=http_server_bind_address'");
  EXPECT_EQ(FlagValue("http_server_bind_address"), "127.0.0.1");
  // Answers of set and clear requests, one failure not stopping the others.
  const struct {
    const char* query;
    const char* answer;
  } cases[] = {
      {"nosuch=1&http_server_bind_address=y",
       "http_server_bind_address set to y\n\nError setting nosuch to 1"},
      {"http_server_enable_state_changing_pages=maybe",
       "Error setting http_server_enable_state_changing_pages to maybe"},
      {"clear=nosuch", "Error: Invalid flag: nosuch\n"},
      {"clear=http_server_bind_address", "http_server_bind_address set to 127.0.0.1\n\n"},
      {"clear=threadz_enable_blacklist", "Flag threadz_enable_blacklist is already default\n"},
  };
  // The order of the cases matters. The first leaves the bind address at y although the other name
  // in its query fails, and the fourth clears it to the default again. The second fails to parse
  // "maybe", so the pages stay enabled for the cases after it.
  for (const auto& c : cases) {
    std::string page = Curl("-X POST '" + base_ + "/flagz?" + c.query + "'");
    // The tags on both sides make this a match of the complete answer text, not of a part of it.
    EXPECT_NE(page.find(std::string("<pre>") + c.answer + "</pre>"), std::string::npos)
        << c.query << "\n" << page;
  }
}

TEST_F(HttpServerTest, FlagValuesAreEscaped) {
  // This value is no usable address, but the server still starts because the fixture gives its
  // bind address in Params, which comes before the setting.
  SetForServer(&FLAGS_http_server_bind_address, std::string("<b>&x"));
  std::string out = Curl("'" + base_ + "/flagz?regex=http_server_bind_address'");
  EXPECT_NE(out.find("--http_server_bind_address=&lt;b&gt;&amp;x [default=127.0.0.1]\n"),
            std::string::npos)
      << out;
  // The unescaped value must not appear anywhere else on the page either.
  EXPECT_EQ(out.find("<b>&x"), std::string::npos);
}

// Keeps the INFO lines logged while it lives.
class InfoLines : public google::LogSink {
 public:
  // glog calls the registered sink for messages from the whole process until it is removed. The
  // destructor removes it before the mutex and the text go away.
  InfoLines() { google::AddLogSink(this); }
  ~InfoLines() override { google::RemoveLogSink(this); }
  // Can be called from whichever thread logs, so the text is guarded. The message comes with its
  // length, which is used instead of relying on a terminator.
  void send(google::LogSeverity severity, const char*, const char*, int, const struct ::tm*,
            const char* message, size_t len) override {
    std::lock_guard<std::mutex> l(mu_);
    if (severity == google::GLOG_INFO) text_ += std::string(message, len) + "\n";
  }
  // Returns a copy made under the lock, so the caller can search it while other threads go on
  // logging.
  std::string text() {
    std::lock_guard<std::mutex> l(mu_);
    return text_;
  }

 private:
  std::mutex mu_;
  std::string text_;
};

TEST(HttpServerIdleTest, IdleConnectionIsClosed) {
  // Created before the server so that it is already listening when the idle connection is closed.
  InfoLines log;
  auto ed = std::make_shared<thread::EventDriver>(2, "http_idle");
  {
    HttpServer::Params params;
    params.listen_on_any_port = true;
    params.idle_timeout_msecs = 30;
    // Declared before the server, because the callback holds a reference to it and the server's
    // destructor still reports connections that are open then.
    std::atomic<int> idle{0};
    params.run_terminated_cb_inline = true;
    params.connection_terminated_cb = [&](HttpConnection::TerminateReason::Type r,
                                          std::shared_ptr<const TcpConnectionHandle>) {
      if (r == HttpConnection::TerminateReason::kIdleTooLong) idle.fetch_add(1);
    };
    HttpServer server(ed, 0, 1, params);
    server.StartListening();
    // A keep-alive connection that stays quiet after its answer is closed.
    std::string out = RawExchange(server.port(), "GET /healthz HTTP/1.1\r\n\r\n", 0);
    EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos) << out;
    // Other reasons are not counted, so 1 means that the single connection was closed for being
    // idle. The 30 ms set above replace the default of 60 seconds, which keeps the test short.
    EXPECT_EQ(idle.load(), 1);
  }
  ed->Shutdown();
  // The peer is this test's socket on the loopback address (v4-mapped on a
  // dual-stack listener).
  const std::string text = log.text();
  const size_t at = text.find("Terminating idle connection from peer IP=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string line = text.substr(at, text.find('\n', at) - at);
  EXPECT_NE(line.find("127.0.0.1 port="), std::string::npos) << line;
  EXPECT_NE(line.find_first_of("0123456789", line.find(" port=")), std::string::npos) << line;
}

// Text and table cells must come out escaped, while a raw component passes through unchanged.
TEST(HtmlTest, BuildersEscapeText) {
  w3::HtmlPage page("a<b", false, false);
  page.AddText("<script>x</script>");
  page.AddRawComponent(w3::Markup("<b>ok</b>"));
  auto table = std::make_shared<w3::HtmlTable>("");
  table->SetCell(1, 0, "\"q\"&");
  page.AddComponent(table);
  std::string html = page.ToString();
  // The table's own script block is the only one.
  EXPECT_EQ(html.find("<script>"), html.find("<script> $(document).ready("));
  // Searching from one character past the first match finds a second script tag, if there is one.
  EXPECT_EQ(html.find("<script>", html.find("<script>") + 1), std::string::npos);
  EXPECT_NE(html.find("&lt;script&gt;x&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(html.find("<b>ok</b>"), std::string::npos);
  EXPECT_NE(html.find("<td >&quot;q&quot;&amp;</td>"), std::string::npos);
  EXPECT_NE(html.find("<title>a&lt;b</title>"), std::string::npos);
}

// A loopback TCP connection to 'port'; -1 when it cannot be made.
int ConnectTo(uint16_t port) {
  // Close-on-exec keeps these sockets from being inherited by curl or other commands the tests
  // start, which would hold the connections open after the test closes them. The caller owns the
  // returned descriptor.
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A successful connect means the kernel has completed the handshake, not that the server has
  // accepted yet. Tests that count connections therefore poll NumConnections afterwards.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// True when the peer closes 'fd' within 'msecs', writing 'trickle' one
// byte every 100 ms meanwhile.
bool ClosedByPeer(int fd, const std::string& trickle, int msecs) {
  size_t sent = 0;
  // Counts rounds of 100 ms rather than reading the clock; a round ends sooner when data arrives.
  // With 3000 ms there are at most 30 rounds, so at most 30 bytes of trickle are sent.
  for (int waited = 0; waited < msecs; waited += 100) {
    if (sent < trickle.size()) {
      // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
      // would end the test process. The failure counts as closed by the peer.
      if (send(fd, trickle.data() + sent, 1, MSG_NOSIGNAL) != 1) return true;
      ++sent;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      char c;
      // End of file and a read error such as a reset both count as closed. A byte of real data is
      // dropped and the wait goes on.
      if (read(fd, &c, 1) <= 0) return true;
    }
  }
  return false;
}

// Destroying the server tells the owner of every connection still open.
TEST(HttpServerIdleTest, ShutdownReportsEveryOpenConnection) {
  auto ed = std::make_shared<thread::EventDriver>(2, "http_shutdown");
  std::mutex mu;
  std::vector<HttpConnection::TerminateReason::Type> reasons;
  HttpServer::Params params;
  params.listen_on_any_port = true;
  params.run_terminated_cb_inline = true;
  params.connection_terminated_cb = [&](HttpConnection::TerminateReason::Type r,
                                        std::shared_ptr<const TcpConnectionHandle>) {
    std::lock_guard<std::mutex> l(mu);
    reasons.push_back(r);
  };
  auto server = std::make_shared<HttpServer>(ed, 0, 2, params);
  server->StartListening();
  std::vector<int> fds;
  for (int i = 0; i < 3; ++i) {
    const int fd = ConnectTo(server->port());
    ASSERT_GE(fd, 0);
    fds.push_back(fd);
  }
  // Waits up to about 2 seconds until the server has taken in the three connections; one not yet
  // accepted would not be reported at shutdown.
  for (int i = 0; i < 2000 && server->NumConnections() < 3; ++i) usleep(1000);
  ASSERT_EQ(server->NumConnections(), 3);
  // Drops the last reference, so the destructor runs here and reports the open connections before
  // it returns. The reasons can be checked right after, with no polling.
  server.reset();
  {
    std::lock_guard<std::mutex> l(mu);
    EXPECT_EQ(reasons, std::vector<HttpConnection::TerminateReason::Type>(
                           3, HttpConnection::TerminateReason::kShuttingDown));
  }
  // The client ends stay open until now, so the server sees no peer leave and kShuttingDown is the
  // one reason to expect.
  for (int fd : fds) close(fd);
  ed->Shutdown();
}

// The filter refuses before routing; the path of a URI with a query finds
// its page, an unknown one the catch-all page.
TEST(HttpServerRoutingTest, FilterAndRoutes) {
  auto ed = std::make_shared<thread::EventDriver>(2, "http_routes");
  {
    HttpServer::Params params;
    params.listen_on_any_port = true;
    HttpServer server(ed, 0, 1, params);
    server.RegisterHandler("/dropme", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "served");
    }, "Dropped");
    server.RegisterHandler("*", [](HttpRpc::Ptr rpc) {
      rpc->response()->Send(HttpRpc::Response::kOK, "fallback");
    }, "Any");
    // A true first value refuses the request, here with 403 and before /dropme's handler can run.
    // The filter is read without a lock, so it is set before listening starts.
    server.RegisterRequestFilter([](const HttpRpc& rpc) {
      return std::make_pair(rpc.request()->uri == "/dropme", std::string());
    });
    server.StartListening();
    struct Case {
      const char* request;
      const char* want;
    } cases[] = {
        {"GET /dropme HTTP/1.1\r\n\r\n", "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n"},
        {"GET /helpz?x=1 HTTP/1.1\r\n\r\n", "/dropme</a>"},
        {"GET /nothing/here HTTP/1.1\r\n\r\n", "fallback"},
    };
    // The help page still lists /dropme, since the filter blocks requests and does not change what
    // is registered. The "*" handler answers the path that has no page.
    for (const Case& c : cases) {
      const std::string out = RawExchange(server.port(), c.request, 1);
      EXPECT_NE(out.find(c.want), std::string::npos) << c.request << out;
    }
    // Done while the server is listening, which is allowed from any thread. The next help page
    // must no longer list the URI.
    server.UnregisterHandler("/dropme");
    EXPECT_EQ(RawExchange(server.port(), "GET /helpz HTTP/1.1\r\n\r\n", 1).find("/dropme"),
              std::string::npos);
  }
  ed->Shutdown();
}

// Reading pauses while max_unresponded_requests_per_connection requests wait
// for their answers; with no limit it never pauses.
TEST(HttpServerLimitsTest, ReadingPausesWhileAnswersAreOwed) {
  // Runs the same steps with a limit of two and with 0, which stands for no limit.
  for (const int limit : {2, 0}) {
    SCOPED_TRACE(limit);
    auto ed = std::make_shared<thread::EventDriver>(2, "http_owed");
    HttpServer::Params params;
    params.listen_on_any_port = true;
    params.max_unresponded_requests_per_connection = limit;
    auto server = std::make_shared<HttpServer>(ed, 0, 1, params);
    std::mutex mu;
    std::vector<HttpRpc::Ptr> held;
    std::atomic<int> echoed{0};
    server->RegisterHandler("/hold", [&](HttpRpc::Ptr rpc) {
      std::lock_guard<std::mutex> l(mu);
      held.push_back(std::move(rpc));
    }, "Hold");
    server->RegisterHandler("/echo", [&](HttpRpc::Ptr rpc) {
      echoed.fetch_add(1);
      rpc->response()->Send(HttpRpc::Response::kOK, "echo");
    }, "Echo");
    server->StartListening();
    auto num_held = [&] {
      std::lock_guard<std::mutex> l(mu);
      return held.size();
    };
    const int fd = ConnectTo(server->port());
    ASSERT_GE(fd, 0);
    // Both requests go out in one write, and with neither answered the connection owes two
    // answers, exactly the limit in the first round.
    const std::string two = "GET /hold HTTP/1.1\r\n\r\nGET /hold HTTP/1.1\r\n\r\n";
    ASSERT_EQ(write(fd, two.data(), two.size()), static_cast<ssize_t>(two.size()));
    for (int i = 0; i < 2000 && num_held() < 2; ++i) usleep(1000);
    ASSERT_EQ(num_held(), 2u);
    const std::string third = "GET /echo HTTP/1.1\r\n\r\n";
    ASSERT_EQ(write(fd, third.data(), third.size()), static_cast<ssize_t>(third.size()));
    if (limit > 0) {
      // Something that must not happen gives nothing to poll for, so this waits a fixed 200 ms
      // before checking that the third request was not handled.
      usleep(200000);  // nothing is read past the owed answers
      EXPECT_EQ(echoed.load(), 0);
    } else {
      // Without a limit the third request reaches its handler although the first two are still
      // open. Its answer has to wait behind theirs, so the handler's counter is checked and not
      // the socket.
      for (int i = 0; i < 5000 && echoed.load() < 1; ++i) usleep(1000);
      EXPECT_EQ(echoed.load(), 1);
    }
    {
      std::lock_guard<std::mutex> l(mu);
      // One answer brings the owed count from 2 down to 1, below the limit, so reading resumes and
      // the third request is handled.
      held[0]->response()->Send(HttpRpc::Response::kOK, "first");
    }
    for (int i = 0; i < 2000 && echoed.load() < 1; ++i) usleep(1000);
    EXPECT_EQ(echoed.load(), 1);
    {
      std::lock_guard<std::mutex> l(mu);
      // Answers the last held request, so none is left open when the server is destroyed.
      held[1]->response()->Send(HttpRpc::Response::kOK, "second");
    }
    close(fd);
    server.reset();
    ed->Shutdown();
  }
}

TEST(HttpServerLimitsTest, IdleConnectionsLeaveTheServerAnsweringOthers) {
  struct Case {
    const char* what;
    int max_connections;
    int idle;
  } cases[] = {
      {"2000 idle connections within the limit", 10000, 2000},
      {"idle connections past the limit make room", 50, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto ed = std::make_shared<thread::EventDriver>(2, "http_limits");
    HttpServer::Params params;
    params.listen_on_any_port = true;
    params.max_connections = c.max_connections;
    auto server = std::make_shared<HttpServer>(ed, 0, 1, params);
    server->RegisterHandler(
        "/echo", [](HttpRpc::Ptr rpc) { rpc->response()->Send(HttpRpc::Response::kOK, "here"); },
        "Echo");
    server->StartListening();
    std::vector<int> idle;
    for (int i = 0; i < c.idle; ++i) {
      const int fd = ConnectTo(server->port());
      ASSERT_GE(fd, 0) << i;
      idle.push_back(fd);
    }
    // Every idle connection accepted, or replaced by a newer one.
    for (int i = 0; i < 2000 && server->NumConnections() < std::min(c.idle, c.max_connections);
         ++i) {
      usleep(5000);
    }
    EXPECT_EQ(server->NumConnections(), std::min(c.idle, c.max_connections));
    // In the second case the server is already full, so this connection gets its place by
    // replacing an idle one.
    const std::string out =
        RawExchange(server->port(), "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n", 1);
    EXPECT_NE(out.find("here"), std::string::npos) << out;
    EXPECT_LE(server->NumConnections(), c.max_connections);
    for (int fd : idle) close(fd);
    server.reset();
    ed->Shutdown();
  }
}

// A peer that keeps sending but never completes a request must be cut off by the read time limit.
TEST(HttpServerLimitsTest, ATricklingRequestIsClosed) {
  auto ed = std::make_shared<thread::EventDriver>(2, "http_trickle");
  HttpServer::Params params;
  params.listen_on_any_port = true;
  params.request_read_timeout_msecs = 300;
  auto server = std::make_shared<HttpServer>(ed, 0, 1, params);
  server->StartListening();
  const int fd = ConnectTo(server->port());
  ASSERT_GE(fd, 0);
  // One header byte every 100 ms: never a whole request.
  const std::string trickle = "GET /helpz HTTP/1.1\r\nX-Slow: " + std::string(100, 'a');
  // At one byte per 100 ms the 129 bytes would take about 13 seconds, far over the 300 ms limit.
  // The wait of 3 seconds is well below the 60 second idle timeout, so that timeout cannot be what
  // closes the connection.
  EXPECT_TRUE(ClosedByPeer(fd, trickle, 3000));
  close(fd);
  // A request that comes whole is served.
  EXPECT_NE(RawExchange(server->port(), "GET /helpz HTTP/1.1\r\nHost: x\r\n\r\n", 1)
                .find("HTTP/1.1 200"),
            std::string::npos);
  server.reset();
  ed->Shutdown();
}

// CPU time (user and system, in clock ticks) of a process.
int64_t CpuTicks(pid_t pid) {
  FILE* f = fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[4096];
  const size_t n = fread(buf, 1, sizeof(buf) - 1, f);
  fclose(f);
  buf[n] = '\0';
  // The second field is the program name in parentheses and may itself contain spaces or a
  // parenthesis. Parsing therefore starts after the last one: p + 2 is the state letter, and
  // skipping 11 fields from there leads to user and system time.
  const char* p = strrchr(buf, ')');
  long long utime = 0, stime = 0;
  if (!p || sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime,
                   &stime) != 2) {
    return -1;
  }
  return utime + stime;
}

TEST(HttpServerLimitsTest, OutOfDescriptorsPausesAcceptsAndServesOnceFreed) {
  // The child's stderr goes into this file, which the parent searches for log lines at the end.
  char log_path[] = "/tmp/http_fd_test.XXXXXX";
  const int log_fd = mkstemp(log_path);
  ASSERT_GE(log_fd, 0);
  int port_pipe[2], release_pipe[2];
  ASSERT_EQ(pipe(port_pipe), 0);
  ASSERT_EQ(pipe(release_pipe), 0);
  // The server runs in a child process so that the low descriptor limit, the changed setting and
  // the CPU time measured all belong to it alone.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The server: 64 descriptors, every connection held busy by /hold until
    // the parent writes to the release pipe.
    dup2(log_fd, 2);
    // Only what the server needs stays open, so 64 descriptors leave a known
    // number for connections.
    for (int fd = 3; fd < 4096; ++fd) {
      // The two pipe ends used to talk to the parent are kept. log_fd itself is closed as well,
      // but descriptor 2 now refers to the same file.
      if (fd != port_pipe[1] && fd != release_pipe[0]) close(fd);
    }
    rlimit lim{64, 64};
    setrlimit(RLIMIT_NOFILE, &lim);
    // No reserve: the descriptors run out before the connection budget.
    FLAGS_tcp_server_descriptor_reserve = 0;
    // Created after the fork, since a fork copies the calling thread alone and a driver made
    // earlier would have no running threads in the child.
    auto ed = std::make_shared<thread::EventDriver>(2, "fd_child");
    HttpServer::Params params;
    params.listen_on_any_port = true;
    auto server = std::make_shared<HttpServer>(ed, 0, 1, params);
    std::mutex mu;
    std::vector<HttpRpc::Ptr> held;
    server->RegisterHandler("/hold", [&](HttpRpc::Ptr rpc) {
      std::lock_guard<std::mutex> l(mu);
      held.push_back(std::move(rpc));
    }, "Hold");
    server->RegisterHandler(
        "/echo", [](HttpRpc::Ptr rpc) { rpc->response()->Send(HttpRpc::Response::kOK, "here"); },
        "Echo");
    server->StartListening();
    const uint16_t port = server->port();
    // Tells the parent the port and, by arriving at all, that the server is listening. _exit
    // leaves without running the exit handlers inherited from the test process.
    if (write(port_pipe[1], &port, sizeof(port)) != sizeof(port)) _exit(3);
    char c;
    // Blocks the child's main thread until the parent writes one byte; requests are served on the
    // driver's threads in the meantime.
    if (read(release_pipe[0], &c, 1) != 1) _exit(4);
    std::vector<HttpRpc::Ptr> answer;
    {
      std::lock_guard<std::mutex> l(mu);
      // Takes the list out under the lock and answers outside it, so /hold handlers for newly
      // accepted connections are not blocked while the answers go out. Requests arriving after the
      // swap stay held.
      answer.swap(held);
    }
    for (auto& rpc : answer) rpc->response()->Send(HttpRpc::Response::kOK, "released");
    // Keeps the process and its server alive until the parent kills it.
    pause();
    _exit(0);
  }
  uint16_t port = 0;
  ASSERT_EQ(read(port_pipe[0], &port, sizeof(port)), static_cast<ssize_t>(sizeof(port)));
  std::vector<int> busy;
  const std::string hold = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
  // More busy peers than the server has descriptors for.
  for (int i = 0; i < 72; ++i) {
    const int fd = ConnectTo(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, hold.data(), hold.size()), static_cast<ssize_t>(hold.size()));
    busy.push_back(fd);
  }
  // Connects last, so it waits in the queue behind the busy peers, and its request shows later
  // whether accepting went on.
  const int other = ConnectTo(port);
  ASSERT_GE(other, 0);
  const std::string echo = "GET /echo HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(write(other, echo.data(), echo.size()), static_cast<ssize_t>(echo.size()));
  // Out of descriptors, nothing to give up: the server waits, not spins.
  sleep(1);
  // Measured after a second's pause, so that the work of accepting the first connections is not
  // counted.
  const int64_t before = CpuTicks(child);
  sleep(2);
  const int64_t used = CpuTicks(child) - before;
  const long hz = sysconf(_SC_CLK_TCK);
  // With 100 ticks a second, a thread spinning through the 2 seconds would use about 200 ticks;
  // the bound is 50, a quarter of one CPU.
  EXPECT_LT(used, hz / 2) << "ticks of 2 s: " << used;
  // Freed descriptors: the waiting request is served.
  ASSERT_EQ(write(release_pipe[1], "r", 1), 1);
  std::string out;
  // Up to 300 rounds of 100 ms, about 30 seconds, since accepting may resume only after a pause.
  // The answer is collected in pieces until its body appears.
  for (int i = 0; i < 300 && out.find("here") == std::string::npos; ++i) {
    pollfd p{other, POLLIN, 0};
    if (poll(&p, 1, 100) == 1) {
      char buf[4096];
      const ssize_t n = read(other, buf, sizeof(buf));
      if (n <= 0) break;
      out.append(buf, n);
    }
  }
  EXPECT_NE(out.find("here"), std::string::npos) << out;
  kill(child, SIGKILL);
  // Reaps the child, so it has ended and writes nothing more by the time the log is read.
  waitpid(child, nullptr, 0);
  for (int fd : busy) close(fd);
  close(other);
  std::string log;
  {
    FILE* f = fopen(log_path, "r");
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof(buf), f)) > 0) log.append(buf, n);
    if (f) fclose(f);
  }
  unlink(log_path);
  size_t pauses = 0;
  // Counts the places where the message occurs, moving on by one character after each match.
  for (size_t pos = 0; (pos = log.find("pausing accepts", pos)) != std::string::npos; ++pos) {
    ++pauses;
  }
  EXPECT_GE(pauses, 1u) << log.substr(0, 3000);
  // At least one pause must be logged, but a line for each failed accept over these seconds would
  // go far past 40.
  EXPECT_LT(pauses, 40u) << "a log line per wake-up";
}

}  // namespace
}  // namespace tarvex::net
