#include "util/openapi/runtime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "testing/base/scoped_temp_dir.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "util/openapi/testing/fake_sender.h"
#include "util/record/testdata/golden.rec.h"

namespace openapi {
namespace {

using record::testdata::Person;

class Writer : public RequestWriter {
 public:
  explicit Writer(std::function<ErrorValue(ClientRequest&)> fn) : fn_(std::move(fn)) {}
  ErrorValue WriteToRequest(ClientRequest& r, const Formats&) override { return fn_(r); }

 private:
  std::function<ErrorValue(ClientRequest&)> fn_;
};

class Seen : public Response {
 public:
  std::string Error() const override { return "seen"; }
  int code = 0;
  std::string body;
};

class Reader : public ResponseReader {
 public:
  Result ReadResponse(const ClientResponse& resp, Consumer&) override {
    auto s = std::make_shared<Seen>();
    s->code = resp.Code();
    s->body = std::string(resp.Body());
    return {s, {}};
  }
};

ClientOperation Op(const char* method, const char* path, Writer* w, Reader* r) {
  ClientOperation op;
  op.id = "Op";
  op.method = method;
  op.path_pattern = path;
  op.schemes = {"https"};
  op.params = w;
  op.reader = r;
  return op;
}

std::string Header(const HttpCall& c, const std::string& name) {
  for (auto& [k, v] : c.headers)
    if (k == name) return v;
  return "<none>";
}

TEST(RuntimeTest, BuildsPathQueryHeadersBodyAndTimeout) {
  testing::FakeSender fake;
  auto rt = testing::FakeRuntime(&fake, "example.test", "/api/v1", {"https"});
  Person body;
  body.Id = 7;
  body.Labels = {{"q", "<a&b>"}};
  Writer w([&](ClientRequest& r) {
    r.SetTimeout(std::chrono::milliseconds(1500));
    r.SetPathParam("name", "a b/c?d");
    r.SetQueryParam("zeta", {"1,2"});
    r.SetQueryParam("alpha", {"x y"});
    r.SetQueryParam("empty", {});
    return r.SetBodyParam(record::TypeOf<Person>(), &body);
  });
  Reader reader;
  ClientOperation op = Op("PUT", "/things/{name}/x", &w, &reader);
  Result res = rt->Submit(op);
  ASSERT_FALSE(res.err) << res.err.Text();
  HttpCall c = fake.last();
  EXPECT_EQ(c.method, "PUT");
  EXPECT_EQ(c.path, "/api/v1/things/a%20b%2Fc%3Fd/x");
  EXPECT_EQ(c.query, "alpha=x+y&zeta=1%2C2");
  EXPECT_EQ(c.url, "https://example.test/api/v1/things/a%20b%2Fc%3Fd/x?alpha=x+y&zeta=1%2C2");
  EXPECT_EQ(Header(c, "Accept"), "application/json");
  EXPECT_EQ(Header(c, "Content-Type"), "application/json");
  ASSERT_TRUE(c.body);
  EXPECT_EQ(*c.body, "{\"id\":7,\"score\":0,\"labels\":{\"q\":\"<a&b>\"},\"NoTag\":null}\n");
  EXPECT_EQ(c.timeout, std::chrono::milliseconds(1500));
}

TEST(RuntimeTest, NoBodyNoContentTypeAndZeroTimeoutIsTheDefault) {
  testing::FakeSender fake;
  auto rt = testing::FakeRuntime(&fake, "h", "/b", {"http"});
  Writer w([](ClientRequest& r) {
    r.SetTimeout(std::chrono::milliseconds(0));
    return r.SetPathParam("id", "");
  });
  Reader reader;
  ClientOperation op = Op("GET", "/items/{id}", &w, &reader);
  op.schemes = {"http"};
  ASSERT_FALSE(rt->Submit(op).err);
  HttpCall c = fake.last();
  EXPECT_EQ(c.url, "http://h/b/items/");
  EXPECT_FALSE(c.body);
  EXPECT_EQ(Header(c, "Content-Type"), "<none>");
  EXPECT_EQ(c.timeout, kDefaultTimeout);
}

TEST(RuntimeTest, WriterAndTransportErrorsComeBackUnchanged) {
  testing::FakeSender fake;
  auto rt = testing::FakeRuntime(&fake, "h", "/b", {"https"});
  Writer bad([](ClientRequest&) { return MakeError(RuntimeError::kRequest, "no such field"); });
  Reader reader;
  Result r1 = rt->Submit(Op("GET", "/x", &bad, &reader));
  EXPECT_EQ(r1.err.Text(), "no such field");
  EXPECT_EQ(fake.count(), 0u) << "nothing is sent when the writer fails";

  fake.Push({0, "", "dial tcp 127.0.0.1:1: connect: connection refused"});
  Writer ok([](ClientRequest&) { return ErrorValue(); });
  Result r2 = rt->Submit(Op("GET", "/x", &ok, &reader));
  EXPECT_EQ(KindOf(r2.err), RuntimeError::kTransport);
  EXPECT_EQ(r2.err.Text(), "dial tcp 127.0.0.1:1: connect: connection refused");
}

TEST(JsonConsumerTest, Outcomes) {
  struct Case {
    const char* body;
    Consumer::Outcome want;
  } cases[] = {
      {"", Consumer::kEndOfInput},
      {" \r\n\t", Consumer::kEndOfInput},
      {"{\"id\":3}", Consumer::kOk},
      {"not json", Consumer::kFailed},
      {"{\"id\":", Consumer::kFailed},  // cut short inside a value
      {"{\"note\":\"}]\\\"\"} and more", Consumer::kOk},  // one value is read, the rest left
      {"7 8", Consumer::kFailed},  // the first value is no record
      {"[1,", Consumer::kFailed},
  };
  for (auto& c : cases) {
    JsonConsumer j;
    Person p;
    std::string err;
    EXPECT_EQ(j.Consume(c.body, *record::TypeOf<Person>(), &p, &err), c.want) << c.body << " " << err;
  }
}

// The libcurl transport against the stand-in service.
class RuntimeOverHttpTest : public ::testing::Test {
 protected:
  bool StartFake(bool plain) {
    fake_mgmt::FakeMgmtServer::Options o;
    o.plain_http = plain;
    server_ = std::make_unique<fake_mgmt::FakeMgmtServer>(o);
    std::string err;
    if (!server_->Start(&err)) {
      ADD_FAILURE() << err;
      return false;
    }
    return true;
  }
  std::string Host() const { return "127.0.0.1:" + std::to_string(server_->port()); }
  std::string CaFile() {
    std::string path = dir_.path() + "/ca.pem";
    EXPECT_TRUE(fake_mgmt::WriteFile(path, server_->server_cert().cert_pem));
    return path;
  }

  tarvex::testing::ScopedTempDir dir_;
  std::unique_ptr<fake_mgmt::FakeMgmtServer> server_;
};

Writer* SampleWriter(Person* body, std::chrono::milliseconds timeout) {
  return new Writer([body, timeout](ClientRequest& r) {
    r.SetTimeout(timeout);
    r.SetPathParam("id", "a b");
    r.SetQueryParam("b", {"x,y"});
    r.SetQueryParam("a", {"1"});
    return r.SetBodyParam(record::TypeOf<Person>(), body);
  });
}

TEST_F(RuntimeOverHttpTest, HttpsWithItsCaAndPlainHttpCarryTheRequestAsBuilt) {
  for (bool plain : {false, true}) {
    SCOPED_TRACE(plain ? "plain HTTP" : "HTTPS");
    ASSERT_TRUE(StartFake(plain));
    server_->Script("POST", "/api/v1/items/a b", {fake_mgmt::Reply::Json(201, "{\"id\":5}")});
    TlsOptions tls;
    if (!plain) tls.ca_file = CaFile();
    // Dropped before the server stops, so no kept-alive connection holds it.
    auto rt = std::make_unique<Runtime>(Host(), "/api/v1", std::vector<std::string>{plain ? "http" : "https"}, tls);
    Person body;
    body.Note = "x<y";
    std::unique_ptr<Writer> w(SampleWriter(&body, std::chrono::seconds(10)));
    Reader reader;
    ClientOperation op = Op("POST", "/items/{id}", w.get(), &reader);
    op.schemes = {plain ? "http" : "https"};
    Result res = rt->Submit(op);
    rt.reset();
    ASSERT_FALSE(res.err) << res.err.Text();
    auto seen = std::dynamic_pointer_cast<const Seen>(res.value);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->code, 201);
    EXPECT_EQ(seen->body, "{\"id\":5}");
    auto reqs = server_->Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_EQ(reqs[0].target, "/api/v1/items/a%20b?a=1&b=x%2Cy");
    EXPECT_EQ(reqs[0].Header("Accept"), "application/json");
    EXPECT_EQ(reqs[0].Header("Content-Type"), "application/json");
    EXPECT_EQ(reqs[0].body, "{\"id\":0,\"score\":0,\"note\":\"x<y\",\"labels\":null,\"NoTag\":null}\n");
    server_->Stop();
  }
}

TEST_F(RuntimeOverHttpTest, DelayedAnswerEndsInATimeoutAfterTheRequestsTimeout) {
  ASSERT_TRUE(StartFake(true));
  fake_mgmt::Reply slow = fake_mgmt::Reply::Json(200, "{}");
  slow.delay = std::chrono::milliseconds(1500);
  server_->Script("POST", "/api/v1/items/a b", {slow});
  Runtime rt(Host(), "/api/v1", {"http"});
  Person body;
  std::unique_ptr<Writer> w(SampleWriter(&body, std::chrono::milliseconds(300)));
  Reader reader;
  ClientOperation op = Op("POST", "/items/{id}", w.get(), &reader);
  op.schemes = {"http"};
  auto start = std::chrono::steady_clock::now();
  Result res = rt.Submit(op);
  auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(res.err);
  EXPECT_EQ(KindOf(res.err), RuntimeError::kTransport);
  EXPECT_NE(res.err.Text().find("Client.Timeout exceeded"), std::string::npos) << res.err.Text();
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::milliseconds(1400));
}

TEST_F(RuntimeOverHttpTest, VerifyingTransportRefusesTheCertificateWithoutItsCa) {
  ASSERT_TRUE(StartFake(false));
  Runtime rt(Host(), "/api/v1", {"https"});  // system authorities only
  Person body;
  std::unique_ptr<Writer> w(SampleWriter(&body, std::chrono::seconds(10)));
  Reader reader;
  Result res = rt.Submit(Op("POST", "/items/{id}", w.get(), &reader));
  ASSERT_TRUE(res.err);
  EXPECT_EQ(KindOf(res.err), RuntimeError::kTransport);
  EXPECT_NE(res.err.Text().find("certificate"), std::string::npos) << res.err.Text();
  EXPECT_TRUE(server_->Requests().empty());

  TlsOptions skip;
  skip.insecure_skip_verify = true;
  Runtime insecure(Host(), "/api/v1", {"https"}, skip);
  EXPECT_FALSE(insecure.Submit(Op("POST", "/items/{id}", w.get(), &reader)).err);
}

}  // namespace
}  // namespace openapi
