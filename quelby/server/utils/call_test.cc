/*
 * Drives the call layer, login, logout and certificate loading over real TLS connections to a fake
 * management server on the loopback address. A typical test scripts replies for a method and path,
 * issues calls through an HttpClient, then checks both what the caller got and what the server
 * recorded. Scripted replies are used up in order, and the client's cookies carry over from one
 * call to the next, so the order of calls inside a test matters. The masking and URL tests need no
 * server and compare text only.
 */
#include "quelby/server/utils/call.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "glog/glog.h"
#include "glog/glog_testing.h"
#include "pellix/server/common/cluster.rec.h"
#include "pellix/server/common/ipmi.rec.h"
#include "quelby/server/utils/login.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "testing/net/refusing_port.h"
#include "util/goflag/goflag.h"

namespace quelby::server::utils {
namespace {

using fake_mgmt::FakeMgmtServer;
using fake_mgmt::Reply;
using namespace std::chrono_literals;

// gtest builds a new fixture for each test, so cookies, scripts and recorded requests do not leak
// between tests. The client's default options accept the server's own certificate, so these tests
// need no trust setup.
class CallTest : public ::testing::Test {
 protected:
  // The port is read only after Start has succeeded. Only the password of the account is set; its
  // other defaults match the user admin in domain LOCAL, which the login tests rely on.
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    fake_mgmt::Account a;
    a.password = "s3cret-pw";
    server_.AddAccount(a);
    port_ = std::to_string(server_.port());
  }
  std::string Url(const std::string& path) { return "https://127.0.0.1:" + port_ + path; }

  // Declared before client_, so the client is destroyed first, while the server still exists.
  FakeMgmtServer server_;
  std::string port_;
  HttpClient client_{HttpClientOptions{}};
};

// A bare IPv6 host gets brackets, so that its colons cannot be taken for the port separator; a
// host already in brackets is not wrapped again. The auth URL takes the endpoint directly after
// the port, without the API prefix.
TEST(UrlTest, Builders) {
  EXPECT_EQ(BuildAuthUrl(true, "10.2.3.4", "443", "/login"), "https://10.2.3.4:443/login");
  EXPECT_EQ(BuildBaseUrl(true, "fe80::1", "443", "v1"), "https://[fe80::1]:443/quelbyservices/api/v1");
  EXPECT_EQ(BuildV2BaseUrl(false, "node-1.example", "80"), "http://node-1.example:80/v2");
  EXPECT_EQ(BuildBaseUrl(true, "[::1]", "443", "v1"), "https://[::1]:443/quelbyservices/api/v1");
}

// The empty domain goes out as LOCAL. The body is compared as exact text, so the order of its
// members counts too. Login carries no Content-Type, while logout does.
TEST_F(CallTest, LoginHeadersBodyAndCookieOnLaterRequests) {
  LoginResult r = Login(&client_, "admin", "", "s3cret-pw", "127.0.0.1", port_, true);
  ASSERT_TRUE(r.ok) << r.error->Message;
  ASSERT_TRUE(r.body);
  EXPECT_NE(r.body->find("\"isNodeInCluster\":true"), std::string::npos);
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_EQ(reqs[0].Header("Login-Source"), "quelby_cli");
  EXPECT_FALSE(reqs[0].HasHeader("Content-Type"));
  EXPECT_EQ(reqs[0].body, R"({"username":"admin","domain":"LOCAL","password":"s3cret-pw"})");
  EXPECT_EQ(reqs[0].Header("Accept-Encoding"), "gzip");

  // The outcome of this call is not checked; it is made only to see that the session cookie from
  // the login goes out with it.
  auto [body, err] = Call(&client_, Url("/quelbyservices/api/v1/public/verify-otp"), "POST", "{}");
  reqs = server_.Requests();
  EXPECT_EQ(reqs.back().Header("Cookie"), "session_id=" + server_.LastCookie());
  Logout(&client_, "127.0.0.1", port_, true);
  EXPECT_EQ(server_.Count("POST", "/logout"), 1);
  EXPECT_EQ(server_.Requests().back().Header("Content-Type"), "application/json");
}

// The server did answer, so the refusal is a server error with the HTTP status kept, not a
// connection error.
TEST_F(CallTest, WrongPasswordIsServerError) {
  LoginResult r = Login(&client_, "admin", "LOCAL", "nope", "127.0.0.1", port_, true);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->Message, "Incorrect username or Password.");
  EXPECT_EQ(r.error->MessageCode, ErrorCode::kServerError);
  EXPECT_EQ(r.error->StatusCode, 401);
}

// A refused login and a refused logout each leave one info line: the
// logout's ends with a period, the login's does not; the logout reports
// nothing to its caller.
TEST_F(CallTest, LoginAndLogoutFailuresAreLogged) {
  // Log files go to a temporary directory that the test can read back. The glog hooks set here are
  // undone at the end, so that later tests do not inherit them.
  tarvex::testing::ScopedTempDir dir;
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest([] { return true; });
  std::string err;
  ASSERT_TRUE(goflag::CommandLine().Set("log_dir", dir.path(), &err)) << err;
  // Keeps lines below FATAL off stderr, so the refusals provoked here do not clutter the test
  // output.
  ASSERT_TRUE(goflag::CommandLine().Set("stderrthreshold", "FATAL", &err)) << err;
  server_.Script("POST", "/login", {Reply::Error(403, "account locked")});
  server_.Script("POST", "/logout", {Reply::Error(500, "no session")});
  LoginResult r = Login(&client_, "admin", "", "pw", "127.0.0.1", port_, true);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->MessageCode, ErrorCode::kServerError);
  EXPECT_FALSE(r.body);
  Logout(&client_, "127.0.0.1", port_, true);
  EXPECT_EQ(server_.Count("POST", "/logout"), 1);
  // Log lines may still sit in a buffer; without the flush the file read next could lack them.
  glog::Flush();
  std::ifstream f(dir.Path("prog.INFO"));
  std::stringstream log;
  log << f.rdbuf();
  // The newline in the searched text is what proves the missing period: "account locked.\n" would
  // not match.
  EXPECT_NE(log.str().find("ErrorMessage: account locked\n"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("ErrorMessage: no session.\n"), std::string::npos) << log.str();
  glog::testing::ResetForTest({});
  glog::testing::SetFlagsParsedForTest(nullptr);
}

// Each request shows the cookies left by the replies before it. The third reply sets b and c, and
// the fourth request then carries only those: a new set replaces the old one whole instead of
// merging with it. The quotes around the value of c are dropped.
TEST_F(CallTest, JarKeepsTheLatestResponseThatSetCookies) {
  Reply a = Reply::Json(200, "{}");
  a.headers = {{"Set-Cookie", "a=1; Path=/x; Max-Age=0"}};
  Reply b = Reply::Json(200, "{}");
  b.headers = {{"Set-Cookie", "b=2"}, {"Set-Cookie", "c=\"3\"; HttpOnly"}};
  server_.Script("GET", "/one", {a, Reply::Json(200, "{}"), b, Reply::Json(200, "{}")});
  for (int i = 0; i < 4; ++i) Call(&client_, Url("/one"), "GET", "");
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 4u);
  EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
  EXPECT_EQ(reqs[1].Header("Cookie"), "a=1");  // whatever the path and Max-Age
  EXPECT_EQ(reqs[2].Header("Cookie"), "a=1");  // an answer without cookies keeps them
  EXPECT_EQ(reqs[3].Header("Cookie"), "b=2; c=3");
  // Another host text is another jar entry.
  EXPECT_TRUE(client_.jar().Cookies("https://localhost:" + port_ + "/").empty());
}

// Runs one call per method and compares the body and Content-Type the server recorded; an empty
// string in the table stands for none. POST gets its Content-Type even when the body is empty.
TEST_F(CallTest, BodiesAndContentTypeByMethod) {
  struct Case {
    const char* method;
    const char* params;
    const char* body;
    const char* content_type;
  } cases[] = {
      {"GET", R"({"x":1})", "", ""},
      {"POST", "", "", "application/json"},
      {"PUT", R"({"a":1})", R"({"a":1})", ""},
      {"PATCH", R"({"b":2})", R"({"b":2})", ""},
      {"DELETE", R"({"names":["x"]})", R"({"names":["x"]})", ""},
  };
  for (auto& c : cases) {
    // Emptying the record each round makes the count of one, and index 0 below, refer to the
    // current method.
    server_.ClearRequests();
    auto [body, err] = Call(&client_, Url("/echo"), c.method, c.params);
    auto reqs = server_.Requests();
    ASSERT_EQ(reqs.size(), 1u) << c.method;
    EXPECT_EQ(reqs[0].method, c.method);
    EXPECT_EQ(reqs[0].body, c.body) << c.method;
    EXPECT_EQ(reqs[0].Header("Content-Type"), c.content_type) << c.method;
  }
}

// The header is given in lower case and must go out in canonical form. Status 201 counts as
// success, and the reply's status, headers and body all reach the caller.
TEST_F(CallTest, CallWithSetHeadersCanonicalNames) {
  server_.Script("POST", "/h", {Reply::Json(201, R"({"ok":true})")});
  CallResult r = CallWithSetHeaders(&client_, Url("/h"), "POST", std::string("x"), {{"content-type", "text/plain"}});
  EXPECT_FALSE(r.error);
  EXPECT_EQ(r.status_code, 201);
  EXPECT_EQ(r.body, R"({"ok":true})");
  ASSERT_TRUE(r.headers);
  EXPECT_TRUE(r.headers->count("Content-Type"));
  auto reqs = server_.Requests();
  bool canonical = false;
  // Compares the recorded name letter by letter, so a header sent as "content-type" would leave
  // canonical false.
  for (auto& [k, v] : reqs[0].headers) canonical |= k == "Content-Type" && v == "text/plain";
  EXPECT_TRUE(canonical);
}

// A GET through CallWithSetHeaders carries the body it is given (Call's GET
// never does); the requests after it on the same connection arrive whole.
TEST_F(CallTest, CallWithSetHeadersGetSendsItsBody) {
  // The two GETs take these replies in order, first the one with a node, then the empty list.
  server_.Script("GET", "/sel", {Reply::Json(200, R"([{"nodeId":1}])"), Reply::Json(200, "[]")});
  server_.Script("PUT", "/echo", {Reply::Json(200, "{}")});
  // The body is five bytes long, hence the Content-Length of 5 checked below.
  CallResult r = CallWithSetHeaders(&client_, Url("/sel"), "GET", std::string("[1,3]"),
                                    {{"Content-Type", "application/json"}});
  EXPECT_FALSE(r.error) << (r.error ? r.error->Message : "");
  EXPECT_EQ(r.body, R"([{"nodeId":1}])");
  CallResult bare = CallWithSetHeaders(&client_, Url("/sel"), "GET", std::nullopt, {});
  EXPECT_FALSE(bare.error);
  auto [text, err] = Call(&client_, Url("/echo"), "PUT", R"({"a":1})");
  EXPECT_FALSE(err);
  // Had the first GET's body been sent with a wrong length, its bytes would run into the next
  // request and spoil the method or body recorded for it.
  auto reqs = server_.Requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method + " " + reqs[0].body, "GET [1,3]");
  EXPECT_EQ(reqs[0].Header("Content-Length"), "5");
  EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
  // With no body the joined text ends in the space after the method.
  EXPECT_EQ(reqs[1].method + " " + reqs[1].body, "GET ");
  EXPECT_EQ(reqs[1].Header("Content-Length"), "");
  EXPECT_EQ(reqs[2].method + " " + reqs[2].body, R"(PUT {"a":1})");
}

// Covers three cases: a compressed success, a compressed error, and an error that claims gzip but
// is not.
TEST_F(CallTest, GzipAnswers) {
  // The service compresses JSON when asked; the caller sees plain text and no encoding header.
  std::string big(5000, 'x');
  server_.Script("GET", "/big", {Reply::Json(200, "\"" + big + "\"")});
  CallResult r = CallWithSetHeaders(&client_, Url("/big"), "GET", std::nullopt, {});
  ASSERT_FALSE(r.error);
  EXPECT_EQ(r.body, "\"" + big + "\"");
  EXPECT_FALSE(r.headers->count("Content-Encoding"));
  // The message can be found only if the body is unpacked before its JSON is read.
  Reply gz = Reply::Error(409, "compressed failure");
  gz.gzip = true;
  server_.Script("GET", "/gz", {gz});
  auto [b, e] = Call(&client_, Url("/gz"), "GET", "");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message, "compressed failure");
  EXPECT_EQ(e->StatusCode, 409);
  // The body cannot be unpacked, so the result is a connection error, yet the HTTP status of 500
  // is kept.
  Reply bad = Reply::Json(500, "garbage that is not gzip");
  bad.raw_content_encoding = "gzip";
  server_.Script("GET", "/bad", {bad});
  auto [b2, e2] = Call(&client_, Url("/bad"), "GET", "");
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->MessageCode, ErrorCode::kConnectionError);
  // rfind with position 0 matches only at the start, which makes this a prefix test; the decoder's
  // own text after it is left open.
  EXPECT_EQ(e2->Message.rfind("Unable to read response. Error=", 0), 0u) << e2->Message;
  EXPECT_EQ(e2->StatusCode, 500);
}

// The three replies are used up by three calls. A body that is not JSON gives a server error with
// status 500 although the HTTP status was 200; a 204 succeeds with nothing to decode; the last one
// fills the record.
TEST_F(CallTest, JsonCallDecoding) {
  server_.Script("GET", "/j", {Reply::Json(200, "not json"), Reply::Json(204, ""), Reply::Json(200, R"({"message":"hi"})")});
  CommandSuccess out;
  // The template arguments are spelled out because Req cannot be deduced from nullptr.
  auto e = MakeJsonHttpCall<CommandSuccess, CommandSuccess>(&client_, Url("/j"), "GET", nullptr, &out);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->MessageCode, ErrorCode::kServerError);
  EXPECT_EQ(e->StatusCode, 500);
  EXPECT_FALSE((MakeJsonHttpCall<CommandSuccess, CommandSuccess>(&client_, Url("/j"), "GET", nullptr, &out)));
  EXPECT_FALSE((MakeJsonHttpCall<CommandSuccess, CommandSuccess>(&client_, Url("/j"), "GET", nullptr, &out)));
  EXPECT_EQ(out.Message, "hi");
  // The raw variant does not decode, so text that is not JSON passes through unchanged.
  std::string raw;
  server_.Script("GET", "/raw", {Reply::Json(200, "abc")});
  EXPECT_FALSE(MakeHttpCall(&client_, Url("/raw"), "GET", nullptr, nullptr, &raw));
  EXPECT_EQ(raw, "abc");
}

// The limit covers the wait for headers only. Headers held back 600 ms exceed the 150 ms limit and
// fail, while a body that comes 300 ms after its headers is still read in full.
TEST_F(CallTest, ResponseHeaderTimeout) {
  // The limit leaves a busy machine room to answer the quick headers below.
  HttpClient quick(HttpClientOptions{.response_header_timeout = 150ms});
  Reply slow = Reply::Json(200, "{}");
  slow.delay = 600ms;
  server_.Script("GET", "/slow", {slow});
  auto [b, e] = Call(&quick, Url("/slow"), "GET", "");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->MessageCode, ErrorCode::kConnectionError);
  EXPECT_NE(e->Message.find("timeout awaiting response headers"), std::string::npos) << e->Message;
  // Headers in time, body slow: waited for.
  Reply slow_body = Reply::Json(200, R"({"message":"late"})");
  slow_body.body_delay = 300ms;
  server_.Script("GET", "/slowbody", {slow_body});
  auto [b2, e2] = Call(&quick, Url("/slowbody"), "GET", "");
  EXPECT_FALSE(e2) << e2->Message;
  EXPECT_EQ(b2, R"({"message":"late"})");
}

// The client's cancel hook ends an exchange at once, whatever the server
// still has in mind.
TEST_F(CallTest, CancelledExchangeEndsAtOnce) {
  // Shared between the test and the server's handler: arrived tells that the request came in,
  // release lets the handler finish.
  std::atomic<bool> arrived{false}, release{false};
  // Holds the reply back for up to 2000 waits of 5 ms, about 10 seconds, unless released sooner.
  server_.On("GET", "/hang", [&](const fake_mgmt::RecordedRequest&) {
    arrived = true;
    for (int i = 0; i < 2000 && !release; ++i) std::this_thread::sleep_for(5ms);
    return Reply::Json(200, "{}");
  });
  // The hook turns true only once the request has reached the server, so the cancel hits an
  // exchange already under way.
  HttpClient client(HttpClientOptions{.cancelled = [&arrived] { return arrived.load(); }});
  const auto start = std::chrono::steady_clock::now();
  auto [b, e] = Call(&client, Url("/hang"), "GET", "");
  const auto took = std::chrono::steady_clock::now() - start;
  // Set before the first ASSERT, which would otherwise return from the test and leave the handler
  // waiting out its full time.
  release = true;
  ASSERT_TRUE(e);
  EXPECT_EQ(e->MessageCode, ErrorCode::kConnectionError);
  EXPECT_EQ(e->Message, "Get \"" + Url("/hang") + "\": cancelled");
  // Five seconds is well under the handler's ten, so passing shows that the call did not wait for
  // the server.
  EXPECT_LT(took, 5s);
}

// Pins the whole error text: the method with one capital and the URL in quotes, then the address
// dialled and the cause.
TEST(CallTlsTest, ClosedPort) {
  ::tarvex::testing::RefusingPort refusing;
  const int port = refusing.port();
  HttpClient client(HttpClientOptions{});
  LoginResult r = Login(&client, "admin", "", "pw", "127.0.0.1", std::to_string(port), true);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error->MessageCode, ErrorCode::kConnectionError);
  EXPECT_EQ(r.error->Message, "Post \"https://127.0.0.1:" + std::to_string(port) +
                                  "/login\": dial tcp 127.0.0.1:" + std::to_string(port) +
                                  ": connect: connection refused");
}

// The same server is refused while its certificate is unknown and accepted once SSL_CERT_FILE
// names that certificate.
TEST(CallTlsTest, VerificationAgainstSelfSignedAndTrustedCertificates) {
  FakeMgmtServer server;
  std::string err;
  ASSERT_TRUE(server.Start(&err)) << err;
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  // Keeps a setting from the surrounding environment from changing which authorities the first
  // client knows.
  unsetenv("SSL_CERT_FILE");
  HttpClient verify(HttpClientOptions{.skip_verify_cert = false});
  auto [b1, e1] = Call(&verify, url, "GET", "");
  ASSERT_TRUE(e1);
  EXPECT_NE(e1->Message.find("certificate signed by unknown authority"), std::string::npos) << e1->Message;
  EXPECT_EQ(e1->MessageCode, ErrorCode::kConnectionError);

  // mkdtemp writes the final name over the X characters, so this must be a writable array.
  char dir[] = "/tmp/calltlsXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string ca = std::string(dir) + "/ca.pem";
  ASSERT_TRUE(fake_mgmt::WriteFile(ca, server.server_cert().cert_pem));
  // Set before the client is built and cleared after its call returns, so the file is in force for
  // the client's whole use.
  setenv("SSL_CERT_FILE", ca.c_str(), 1);
  HttpClient trusted(HttpClientOptions{.skip_verify_cert = false});
  auto [b2, e2] = Call(&trusted, url, "GET", "");
  unsetenv("SSL_CERT_FILE");
  // Nothing is scripted for this path, so an error is expected here too; its 404 can only come
  // from an HTTP answer, after the handshake succeeded.
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->StatusCode, 404) << e2->Message;  // reached the service
  unlink(ca.c_str());
  rmdir(dir);
}

// The server is given a test authority and asks for a client certificate signed by it. A client
// without one fails; a client with one is recorded under its common name.
TEST(CallTlsTest, ClientCertificateCheckedByTheService) {
  std::string err;
  // Made without an issuer, this certificate serves as the authority that signs the client's.
  fake_mgmt::CertPair ca = fake_mgmt::MakeCert({.common_name = "test-ca", .ip_sans = {}, .dns_sans = {}}, nullptr, &err);
  fake_mgmt::CertPair client_cert =
      fake_mgmt::MakeCert({.common_name = "cli-user", .ip_sans = {}, .dns_sans = {}, .is_ca = false}, &ca, &err);
  ASSERT_FALSE(client_cert.cert_pem.empty()) << err;
  FakeMgmtServer::Options opts;
  opts.client_ca_pem = ca.cert_pem;
  FakeMgmtServer server(opts);
  ASSERT_TRUE(server.Start(&err)) << err;
  std::string url = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";

  HttpClient none(HttpClientOptions{});
  auto [b1, e1] = Call(&none, url, "GET", "");
  ASSERT_TRUE(e1);
  EXPECT_EQ(e1->MessageCode, ErrorCode::kConnectionError);
  // The client was turned away before any request was recorded, so the count of one further down
  // belongs to the second client alone.
  EXPECT_EQ(server.Requests().size(), 0u);

  char dir[] = "/tmp/callcertXXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  std::string cert = std::string(dir) + "/c.pem", key = std::string(dir) + "/k.pem";
  ASSERT_TRUE(fake_mgmt::WriteFile(cert, client_cert.cert_pem));
  ASSERT_TRUE(fake_mgmt::WriteFile(key, client_cert.key_pem));
  EXPECT_TRUE(LoadX509KeyPair(cert, key, &err)) << err;
  HttpClient with(HttpClientOptions{.cert_file = cert, .key_file = key});
  auto [b2, e2] = Call(&with, url, "GET", "");
  ASSERT_TRUE(e2);
  EXPECT_EQ(e2->StatusCode, 404);
  ASSERT_EQ(server.Requests().size(), 1u);
  EXPECT_EQ(server.Requests()[0].client_cert_cn, "cli-user");

  // A key of another certificate, a missing file, a file without PEM.
  std::string other = std::string(dir) + "/o.pem";
  // One file serves two cases: as a key it does not belong to the client certificate, and as a
  // certificate file it holds only a key.
  ASSERT_TRUE(fake_mgmt::WriteFile(other, ca.key_pem));
  EXPECT_FALSE(LoadX509KeyPair(cert, other, &err));
  EXPECT_EQ(err, "tls: private key does not match public key");
  EXPECT_FALSE(LoadX509KeyPair(std::string(dir) + "/missing.pem", key, &err));
  EXPECT_EQ(err, "open " + std::string(dir) + "/missing.pem: No such file or directory");
  EXPECT_FALSE(LoadX509KeyPair(other, key, &err));
  EXPECT_EQ(err, "tls: failed to find any PEM data in certificate input");
  for (auto& f : {cert, key, other}) unlink(f.c_str());
  rmdir(dir);
}

// The cookie value is masked whole, and in the JSON only the password is, while the user name and
// Login-Source stay readable. The request line keeps the query, and Host comes from the URL.
TEST(DumpTest, SecretsAndCookiesMasked) {
  HttpRequest req{"POST", "https://h:1/login?x=1", {{"Cookie", "session_id=abc"}, {"Login-Source", "quelby_cli"}},
                  std::string(R"({"username":"u","password":"p4ss"})")};
  EXPECT_EQ(DumpRequestMasked(req),
            "POST /login?x=1 HTTP/1.1\r\nHost: h:1\r\nCookie: ****\r\nLogin-Source: quelby_cli\r\n\r\n"
            R"({"username":"u","password":"****"})");
}

// The call log shows the node agent's bodies with their secrets masked, nested ones included.
TEST(MaskedRecordJsonTest, NodeAgentBodiesShowNoSecret) {
  // The same marker goes into a top-level field of one record and into a list element of the
  // other, so a mask that stopped at the top level would fail. Only the marker's absence is
  // checked, not the text put in its place.
  const std::string kSecret = "hunter2-secret";
  pellix::server::common::ClusterDestroyReq destroy;
  destroy.Totp = kSecret;
  pellix::server::common::ClusterUpdateIpmiUsersReq users;
  users.NodesIpmiUser.push_back(pellix::server::common::NodeIpmiUser{"a", "u", kSecret});
  for (const std::string& shown :
       {MaskedRecordJson(*record::TypeOf<decltype(destroy)>(), &destroy),
        MaskedRecordJson(*record::TypeOf<decltype(users)>(), &users)}) {
    EXPECT_EQ(shown.find(kSecret), std::string::npos) << shown;
  }
}

}  // namespace
}  // namespace quelby::server::utils
