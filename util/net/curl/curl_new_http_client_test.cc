// The curl client against loopback peers: plain HTTP, TLS with and without verification,
// client certificates (PEM, PKCS#12), HTTP and SOCKS proxies, time-outs and transport
// failures, and the exchange record's own rules.
#include "util/net/curl/curl_new_http_client.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

#include "testing/net/loopback_servers.h"
#include "util/net/curl/curl_http_rpc_headers.h"

DECLARE_bool(curl_http_verbose);

namespace tarvex::util::net {
namespace {

using tarvex::testing::LoopbackServers;
using Params = CurlHttpClientInterface::Params;

// ---- the exchange record ---------------------------------------------------------------

TEST(CurlHttpRpcRecord, HeadersIgnoreCaseAndKeepFirstName) {
  CurlHttpRpc rpc(0);
  auto& req = *rpc.request();
  EXPECT_EQ(req.Message::ToString(), "{}");
  req.SetHeaderField("content-type", "a");
  req.SetHeaderField("CONTENT-TYPE", "b");
  req.SetHeaderField("Accept", "x");
  std::string v;
  ASSERT_TRUE(req.GetHeaderField("Content-Type", &v));
  EXPECT_EQ(v, "b");
  ASSERT_NE(req.GetHeaderFields("Content-Type"), nullptr);
  EXPECT_EQ(*req.GetHeaderFields("Content-Type"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(req.Message::ToString(), "{Accept : [x], content-type : [a, b]}");
  EXPECT_FALSE(req.GetHeaderField("Range", &v));
  EXPECT_EQ(v, "b");
}

TEST(CurlHttpRpcRecord, StatusTables) {
  struct Case {
    int status;
    HttpStatusCodeProto code;
    bool error;
  };
  const Case cases[] = {
      {101, kUnknown, false}, {308, kResumeIncomplete, false}, {302, kUnknown, false},
      {404, kNotFound, true},  {450, kVersionNotSupported, true}, {-1, kUnknown, true},
      {0, kUnknown, true},     {206, kPartialContent, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CurlHttpRpc::Response::ConvertHttpStatusToStatusCode(c.status), c.code) << c.status;
    EXPECT_EQ(CurlHttpRpc::Response::IsHttpStatusCodeError(c.status), c.error) << c.status;
  }
  EXPECT_STREQ(CurlHttpRpc::RequestTypeToString(static_cast<TypeProto>(7)), "UNKNOWN");
  EXPECT_STREQ(CurlHttpRpc::RequestTypeToString(kPatch), "PATCH");
  EXPECT_STREQ(CurlHttpRpc::StatusToString(static_cast<RpcStatusProto>(0)), "__UNKNOWN_STATUS__");
  EXPECT_STREQ(CurlHttpRpc::StatusToString(static_cast<RpcStatusProto>(8)), "__UNKNOWN_STATUS__");
  EXPECT_STREQ(CurlHttpRpc::StatusToString(kSSLHandshakeError), "kSSLHandshakeError");
  EXPECT_STREQ(CurlHttpRpc::Response::StatusCodeToString(static_cast<HttpStatusCodeProto>(299)),
               "__UNKNOWN_STATUS__");
  EXPECT_STREQ(CurlHttpRpc::Response::StatusCodeToString(kRequestConflict), "kRequestConflict");
}

TEST(CurlHttpRpcRecord, StatusLines) {
  struct Case {
    const char* line;
    bool ok;
    int status;
  };
  const Case cases[] = {
      {"HTTP/1.1 200 OK\r\n", true, 200},
      {"HTTP/2 404\r\n", true, 404},
      {"HTTP/1.1\t 503 \tBusy", true, 503},
      {"HTTP/1.1 2000 OK", false, 0},
      {"HTTP/1.1", false, 0},
      {"HTTP/1.1 abc x", false, 0},
  };
  for (const Case& c : cases) {
    int status = 0;
    EXPECT_TRUE(curl::IsHttpStatusHeader(c.line));
    EXPECT_EQ(curl::ExtractHttpStatus(c.line, &status), c.ok) << c.line;
    if (c.ok) { EXPECT_EQ(status, c.status) << c.line; }
  }
  EXPECT_FALSE(curl::IsHttpStatusHeader("Content-Type: x"));
}

TEST(CurlHttpRpcRecord, CredentialHeaderLinesAreRedacted) {
  struct Case {
    const char* lines;
    const char* want;
  };
  const Case cases[] = {
      {"GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer abc\r\n\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: <redacted>\r\n\r\n"},
      {"x-amz-security-token: FwoGZX\r\nX-Amz-Date: 20260101T000000Z\r\n",
       "x-amz-security-token: <redacted>\r\nX-Amz-Date: 20260101T000000Z\r\n"},
      {"Proxy-Authorization: Basic Ym9iOnB3\n", "Proxy-Authorization: <redacted>\n"},
      {"X-Client-Secret:s3cr3t", "X-Client-Secret: <redacted>"},
      {"Set-Cookie: session_id=abc; Path=/\r\nCookie: session_id=abc\r\n",
       "Set-Cookie: <redacted>\r\nCookie: <redacted>\r\n"},
      {"x-ms-date: now\r\nContent-Type: a:b\r\n", "x-ms-date: now\r\nContent-Type: a:b\r\n"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(curl::RedactCredentialHeaderLines(c.lines), c.want) << c.lines;
}

TEST(CurlHttpRpcRecord, SendAfterClientIsGoneCompletesAtOnce) {
  std::shared_ptr<CurlHttpRpc> rpc;
  {
    Params p;
    p.num_executors = -1;
    auto client = std::make_shared<CurlNewHttpClient>(nullptr, p);
    rpc = client->CreateCurlHttpRpc();
  }
  bool called = false;
  rpc->SendRequest([&] { called = true; }, 100);
  EXPECT_TRUE(called);
  EXPECT_EQ(rpc->status(), kTimeout);
  EXPECT_EQ(rpc->response()->status_code(), kUnknown);
}

TEST(CurlHttpRpcRecordDeathTest, UploadFileIsSetOnceAndMustExist) {
  char path[] = "/tmp/curl_upload_XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "12345", 5), 5);
  close(fd);
  CurlHttpRpc rpc(1);
  rpc.request()->SetFileToUpload(path);
  EXPECT_EQ(rpc.request()->upload_file_size(), 5);
  EXPECT_DEATH(rpc.request()->SetFileToUpload(path),
               "Check failed: upload_file_handle_ == nullptr ");
  CurlHttpRpc fresh(2);
  EXPECT_DEATH(fresh.request()->SetFileToUpload("/nonexistent/upload"),
               "Error while stat'ing file /nonexistent/upload, err: 2");
  unlink(path);
}

TEST(CurlHttpClient, RegisteredExchangesCompleteWhenTheClientDies) {
  Params p;
  p.num_executors = -1;
  auto client = std::make_shared<CurlNewHttpClient>(nullptr, p);
  auto a = client->CreateCurlHttpRpc();
  auto b = client->CreateCurlHttpRpc();
  EXPECT_EQ(a->rpc_id(), 0);
  EXPECT_EQ(b->rpc_id(), 1);
  int calls = 0;
  client->RegisterRpcCallback(a, [&] { ++calls; });
  client->RegisterRpcCallback(b, [&] { ++calls; });
  client->RegisterRpcCallback(b, [&] { calls += 100; });  // dropped: id already registered
  client.reset();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(a->status(), kTimeout);
  EXPECT_EQ(b->response()->status_code(), kUnknown);
}

// ---- transfers against loopback peers ------------------------------------------------

class CurlClientTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers_ = LoopbackServers::Start(&why_).release();
    ed_ = std::make_shared<thread::EventDriver>(4, "curl_test");
  }
  static void TearDownTestSuite() {
    delete servers_;
    servers_ = nullptr;
    // Clients and exchanges still holding the driver may be dropped by its
    // workers; stop them first so the last reference goes here.
    ed_->Shutdown();
    ed_.reset();
  }
  void SetUp() override {
    if (!servers_) GTEST_SKIP() << why_;
  }

  static std::string Url(const char* server, const std::string& path) {
    const bool tls = std::string(server).rfind("https", 0) == 0;
    return std::string(tls ? "https" : "http") + "://127.0.0.1:" +
           std::to_string(servers_->port(server)) + path;
  }

  // Sends and waits for the done callback; returns the exchange.
  static std::shared_ptr<CurlHttpRpc> Run(const std::shared_ptr<CurlHttpClientInterface>& client,
                                          const std::function<void(CurlHttpRpc&)>& fill,
                                          int timeout_msecs = 10000) {
    auto rpc = client->CreateCurlHttpRpc();
    fill(*rpc);
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    rpc->SendRequest(
        [&] {
          std::lock_guard<std::mutex> l(mu);
          done = true;
          cv.notify_all();
        },
        timeout_msecs);
    std::unique_lock<std::mutex> l(mu);
    EXPECT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }));
    return rpc;
  }

  static std::shared_ptr<CurlNewHttpClient> Client(const Params& p) {
    return std::make_shared<CurlNewHttpClient>(ed_, p);
  }

  static Json::Value Body(const CurlHttpRpc& rpc) {
    Json::Value v;
    if (!rpc.response()->body_zcbuf()) return v;
    std::istringstream is(rpc.response()->body_zcbuf()->ToString());
    Json::CharReaderBuilder b;
    std::string errors;
    Json::parseFromStream(b, is, &v, &errors);
    return v;
  }

  static LoopbackServers* servers_;
  static std::string why_;
  static std::shared_ptr<thread::EventDriver> ed_;
};

LoopbackServers* CurlClientTest::servers_ = nullptr;
std::string CurlClientTest::why_;
std::shared_ptr<thread::EventDriver> CurlClientTest::ed_;

TEST_F(CurlClientTest, ExecutorCountsAndComponents) {
  Params p;
  EXPECT_EQ(Client(p)->max_num_curl_rpc_executors(), 4);
  p.num_executors = 3;
  auto three = Client(p);
  ASSERT_NE(three->ed_component(), nullptr);
  EXPECT_EQ(three->ed_component()->MaxConcurrency().first, 3);
  p.num_executors = -1;
  auto inline_client = std::make_shared<CurlNewHttpClient>(ed_, p);
  EXPECT_EQ(inline_client->ed_component(), nullptr);
  // Without component the transfer runs inside Send on the caller's thread.
  std::thread::id ran_on;
  auto rpc = inline_client->CreateCurlHttpRpc();
  rpc->set_type(kGet);
  rpc->request()->set_url(Url("http", "/echo"));
  rpc->SendRequest([&] { ran_on = std::this_thread::get_id(); }, 5000);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  EXPECT_EQ(rpc->status(), kResponseParsed);
}

TEST_F(CurlClientTest, HeadersBodiesAndStatuses) {
  auto client = Client(Params());
  auto echo = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kPost);
    r.request()->set_url(Url("http", "/echo"));
    r.request()->SetHeaderField("X-Two", "first");
    r.request()->SetHeaderField("x-two", "second");
    r.request()->set_body_zcbuf(ZeroCopyBuffer::FromString("payload"));
  });
  ASSERT_EQ(echo->status(), kResponseParsed);
  EXPECT_EQ(echo->response()->http_status(), 200);
  EXPECT_EQ(echo->response()->status_code(), kOk);
  Json::Value v = Body(*echo);
  EXPECT_EQ(v["method"].asString(), "POST");
  EXPECT_EQ(v["body"].asString(), "payload");
  ASSERT_EQ(v["headers"]["x-two"].size(), 1u);
  EXPECT_EQ(v["headers"]["x-two"][0].asString(), "second");
  EXPECT_EQ(v["headers"]["user-agent"][0].asString(), "libcurl-agent/1.0");
  std::string spaced;
  ASSERT_TRUE(echo->response()->GetHeaderField("x-spaced", &spaced));
  EXPECT_EQ(spaced, "a:b");

  auto own_agent = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kGet);
    r.request()->set_url(Url("http", "/echo"));
    r.request()->SetHeaderField("user-AGENT", "mine/2");
  });
  Json::Value a = Body(*own_agent);
  ASSERT_EQ(a["headers"]["user-agent"].size(), 1u);
  EXPECT_EQ(a["headers"]["user-agent"][0].asString(), "mine/2");

  auto missing = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kGet);
    r.request()->set_url(Url("http", "/status/404"));
  });
  EXPECT_EQ(missing->status(), kResponseParsed);
  EXPECT_EQ(missing->response()->http_status(), 404);
  EXPECT_EQ(missing->response()->status_code(), kNotFound);
  EXPECT_EQ(missing->response()->status_msg(), "status 404");

  // A POST without body source sends an empty body (and reuses the handle cleanly).
  auto empty_post = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kPost);
    r.request()->set_url(Url("http", "/echo"));
  });
  ASSERT_EQ(empty_post->status(), kResponseParsed);
  EXPECT_EQ(Body(*empty_post)["body"].asString(), "");
  EXPECT_EQ(Body(*empty_post)["headers"]["content-length"][0].asString(), "0");

  auto head = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kHead);
    r.request()->set_url(Url("http", "/echo"));
  });
  EXPECT_EQ(head->status(), kResponseParsed);
  EXPECT_EQ(head->response()->body_zcbuf(), nullptr);
}

// --curl_http_verbose shows libcurl's trace, but no credential in it.
TEST_F(CurlClientTest, VerboseTraceMasksCredentialHeaders) {
  auto client = Client(Params());
  FLAGS_curl_http_verbose = true;
  ::testing::internal::CaptureStderr();
  auto rpc = Run(client, [](CurlHttpRpc& r) {
    r.set_type(kGet);
    r.request()->set_url(Url("http", "/echo"));
    r.request()->SetHeaderField("x-amz-security-token", "SESSION-TOKEN-7f3a");
    r.request()->SetHeaderField("Authorization", "Bearer BEARER-7f3a");
    r.request()->SetHeaderField("X-Plain", "shown-7f3a");
  });
  fflush(stderr);
  const std::string trace = ::testing::internal::GetCapturedStderr();
  FLAGS_curl_http_verbose = false;
  ASSERT_EQ(rpc->status(), kResponseParsed);
  // The credentials reached the peer, not the trace.
  EXPECT_EQ(Body(*rpc)["headers"]["x-amz-security-token"][0].asString(), "SESSION-TOKEN-7f3a");
  EXPECT_EQ(trace.find("SESSION-TOKEN-7f3a"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("BEARER-7f3a"), std::string::npos) << trace;
  EXPECT_NE(trace.find("> GET /echo HTTP/1.1"), std::string::npos) << trace;
  EXPECT_NE(trace.find("> x-amz-security-token: <redacted>"), std::string::npos) << trace;
  EXPECT_NE(trace.find("> X-Plain: shown-7f3a"), std::string::npos) << trace;
  EXPECT_NE(trace.find("< HTTP/1.1 200"), std::string::npos) << trace;
}

TEST_F(CurlClientTest, MethodsOnAReusedHandle) {
  // One executor, so every exchange reuses the handle the one before left:
  // a DELETE after a body-less exchange that followed one with a body.
  Params p;
  p.num_executors = 1;
  auto client = Client(p);
  struct Step {
    TypeProto type;
    const char* body;
    const char* method;
  } steps[] = {{kPut, "x", "PUT"},         {kGet, nullptr, "GET"},   {kDelete, nullptr, "DELETE"},
               {kPost, "z", "POST"},        {kGet, nullptr, "GET"},   {kDelete, nullptr, "DELETE"},
               {kPatch, "y", "PATCH"},      {kGet, nullptr, "GET"},   {kDelete, nullptr, "DELETE"},
               {kDelete, nullptr, "DELETE"}, {kGet, nullptr, "GET"}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.method);
    auto rpc = Run(client, [&step](CurlHttpRpc& r) {
      r.set_type(step.type);
      r.request()->set_url(Url("http", "/echo"));
      if (step.body) r.request()->set_body_zcbuf(ZeroCopyBuffer::FromString(step.body));
    });
    ASSERT_EQ(rpc->status(), kResponseParsed);
    const Json::Value v = Body(*rpc);
    EXPECT_EQ(v["method"].asString(), step.method);
    EXPECT_EQ(v["body"].asString(), step.body ? step.body : "");
  }
}

TEST_F(CurlClientTest, BodyInPieces) {
  auto client = Client(Params());
  int pieces = 0;
  auto rpc = Run(client, [&](CurlHttpRpc& r) {
    r.set_type(kPut);
    r.request()->set_url(Url("http", "/echo"));
    r.request()->SetHeaderField("Transfer-Encoding", "chunked");
    r.request()->set_body_zcbuf(ZeroCopyBuffer::FromString("one,"));
    CurlHttpRpc::Request* req = r.request().get();
    req->set_more_body_cb([req, &pieces](std::function<void()> resume) {
      if (++pieces == 1) {
        req->set_body_zcbuf(ZeroCopyBuffer::FromString("two"));
      } else {
        req->set_more_body_cb(nullptr);
        req->set_body_zcbuf(ZeroCopyBuffer::FromString(""));
      }
      resume();
    });
  });
  ASSERT_EQ(rpc->status(), kResponseParsed) << rpc->response()->status_msg();
  EXPECT_EQ(Body(*rpc)["body"].asString(), "one,two");
}

TEST_F(CurlClientTest, TransportFailures) {
  Params p;
  p.connect_timeout_msecs = 2000;
  auto client = Client(p);
  // A port nobody listens on.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  const int closed_port = ntohs(addr.sin_port);
  close(s);
  struct Case {
    const char* name;
    std::string url;
    int timeout_msecs;
    RpcStatusProto status;
    HttpStatusCodeProto code;
  };
  const Case cases[] = {
      {"refused", "http://127.0.0.1:" + std::to_string(closed_port) + "/", 5000,
       kConnectionError, kBadRequest},
      {"no answer", Url("nothing", "/"), 5000, kResponseMalformed, kUnknown},
      {"slow", Url("http", "/slow"), 200, kTimeout, kRequestTimeout},
      // libcurl refuses the four-digit status itself, before any header callback.
      {"bad status line", Url("http", "/bad-status"), 5000, kTimeout, kHttpVersionNotSupported},
      {"unresolvable", "http://no-such-host.invalid/", 5000, kHostResolutionError, kUnknown},
      {"malformed url", "http://[::1/", 5000, kTimeout, kBadRequest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto rpc = Run(
        client,
        [&](CurlHttpRpc& r) {
          r.set_type(kGet);
          r.request()->set_url(c.url);
        },
        c.timeout_msecs);
    EXPECT_EQ(rpc->status(), c.status);
    EXPECT_EQ(rpc->response()->status_code(), c.code);
    EXPECT_FALSE(rpc->response()->status_msg().empty());
  }
}

// The client's own bounds: a body past max_response_bytes (one exactly at
// it passes) and an answer that makes no progress for
// low_speed_timeout_msecs, with no request time-out of its own (negative).
TEST_F(CurlClientTest, BodyCapAndStallBound) {
  Params p;
  p.max_response_bytes = 10;
  p.low_speed_timeout_msecs = 1000;
  auto client = Client(p);
  auto get = [&](const char* path) {
    return Run(
        client,
        [&](CurlHttpRpc& r) {
          r.set_type(kGet);
          r.request()->set_url(Url("http", path));
        },
        -1);
  };
  auto at_cap = get("/status/200");
  EXPECT_EQ(at_cap->status(), kResponseParsed);
  ASSERT_TRUE(at_cap->response()->body_zcbuf());
  EXPECT_EQ(at_cap->response()->body_zcbuf()->ToString(), "status 200");
  auto past_cap = get("/echo");
  EXPECT_EQ(past_cap->status(), kResponseMalformed);
  EXPECT_EQ(past_cap->response()->status_msg(), "The response body exceeds the limit of 10 bytes");
  const auto start = std::chrono::steady_clock::now();
  auto stalled = get("/slow");  // answers after 3 s
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2900));
  EXPECT_EQ(stalled->status(), kTimeout);
  EXPECT_EQ(stalled->response()->status_code(), kRequestTimeout);
}

TEST_F(CurlClientTest, TlsVerificationAndClientCertificates) {
  auto get = [](const Params& p, const char* server) {
    return Run(Client(p), [&](CurlHttpRpc& r) {
      r.set_type(kGet);
      r.request()->set_url(Url(server, "/echo"));
    });
  };
  Params verified;
  verified.ca_cert_file = servers_->file("ca");
  EXPECT_EQ(get(verified, "https")->status(), kResponseParsed);

  Params default_store;  // the test CA is not in the system's store
  EXPECT_EQ(get(default_store, "https")->status(), kSSLCertificateError);

  Params unverified;
  unverified.ssl_verify = false;
  auto rpc = get(unverified, "https");
  EXPECT_EQ(rpc->status(), kResponseParsed);
  EXPECT_EQ(rpc->response()->http_status(), 200);

  // A server that requires a client certificate.
  EXPECT_NE(get(verified, "https_mtls")->status(), kResponseParsed);
  Params pem = verified;
  pem.client_cert_file = servers_->file("client_cert");
  pem.client_key_file = servers_->file("client_key");
  auto with_pem = get(pem, "https_mtls");
  ASSERT_EQ(with_pem->status(), kResponseParsed) << with_pem->response()->status_msg();
  EXPECT_EQ(Body(*with_pem)["client_cn"].asString(), "tarvex client");

  Params p12 = verified;
  p12.client_pkcs12_file = servers_->file("client_p12");
  p12.client_key_password = servers_->file("client_p12_password");
  auto with_p12 = get(p12, "https_mtls");
  ASSERT_EQ(with_p12->status(), kResponseParsed) << with_p12->response()->status_msg();
  EXPECT_EQ(Body(*with_p12)["client_cn"].asString(), "tarvex client");

  Params bad_password = p12;
  bad_password.client_key_password = "wrong";
  EXPECT_EQ(get(bad_password, "https_mtls")->status(), kSSLCertificateError);
}

TEST_F(CurlClientTest, HttpAndSocksProxies) {
  Params p;
  p.proxy_host = "127.0.0.1";
  p.proxy_port = servers_->port("proxy");
  p.proxy_username = "user";
  p.proxy_password = "pass";
  auto via_proxy = Run(Client(p), [](CurlHttpRpc& r) {
    r.set_type(kGet);
    r.request()->set_url("http://service.example:8080/a?b=c");
  });
  ASSERT_EQ(via_proxy->status(), kResponseParsed) << via_proxy->response()->status_msg();
  Json::Value v = Body(*via_proxy);
  EXPECT_EQ(v["proxied_url"].asString(), "http://service.example:8080/a?b=c");
  EXPECT_EQ(v["proxy_authorization"].asString(), "Basic dXNlcjpwYXNz");

  // A request's SOCKS proxy wins over the client's HTTP proxy.
  for (const char* creds : {"", "u:p"}) {
    SCOPED_TRACE(creds);
    auto via_socks = Run(Client(p), [&](CurlHttpRpc& r) {
      r.set_type(kGet);
      r.request()->set_url(Url("http", "/echo"));
      r.request()->set_socks_proxy(tarvex::net::TcpEndpoint::Create(
          "127.0.0.1:" + std::to_string(servers_->port("socks"))));
      r.request()->set_proxy_credentials(creds);
    });
    ASSERT_EQ(via_socks->status(), kResponseParsed) << via_socks->response()->status_msg();
    EXPECT_EQ(Body(*via_socks)["path"].asString(), "/echo");
  }
}

TEST_F(CurlClientTest, CompletionsArePostedToTheCallersRunner) {
  auto client = Client(Params());
  thread::EventDriver::Component* mine = ed_->CreateComponent(1, false, "caller");
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, on_caller = false, on_client = true;
  auto rpc = client->CreateCurlHttpRpc();
  rpc->set_type(kGet);
  rpc->request()->set_url(Url("http", "/echo"));
  std::function<void()> cb = [&] {
    std::lock_guard<std::mutex> l(mu);
    on_caller = mine->IsWorkerThread();
    on_client = client->ed_component()->IsWorkerThread();
    done = true;
    cv.notify_all();
  };
  mine->Wrap(&cb, {.single_use = true});
  rpc->SendRequest(cb, 5000);
  {
    std::unique_lock<std::mutex> l(mu);
    ASSERT_TRUE(cv.wait_for(l, std::chrono::seconds(30), [&] { return done; }));
  }
  EXPECT_TRUE(on_caller);
  EXPECT_FALSE(on_client);
  EXPECT_EQ(rpc->status(), kResponseParsed);
  ed_->DeactivateComponent(mine);
}

TEST_F(CurlClientTest, ExecutorsAreReusedMostRecentFirst) {
  Params p;
  p.num_executors = 1;
  auto client = Client(p);
  for (int i = 0; i < 3; ++i) {
    auto rpc = Run(client, [](CurlHttpRpc& r) {
      r.set_type(kGet);
      r.request()->set_url(Url("http", "/echo"));
    });
    EXPECT_EQ(rpc->status(), kResponseParsed);
  }
  // One worker: one executor served all three.
  auto ex = client->AcquireExecutor();
  EXPECT_EQ(ex->executor_id(), 0);
}

}  // namespace
}  // namespace tarvex::util::net
