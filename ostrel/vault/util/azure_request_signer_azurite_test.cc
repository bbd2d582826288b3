// Requests signed by the signer against azurite's blob service: Shared Key on
// containers and blobs, a wrong key, and a SAS made here. Skips when azurite
// is not installed (scripts/test.sh installs it from testing/azurite).
#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <regex>

#include "util/misc/base64_utils.h"
#include "open_util/thread/event_driver.h"
#include "ostrel/base/utils.h"
#include "ostrel/vault/util/azure_request_signer.h"
#include "testing/base/scoped_temp_dir.h"
#include "testing/net/peer_process.h"
#include "util/misc/hash_util.h"
#include "testing/base/log_capture.h"
#include "util/net/curl/curl_new_http_client.h"

namespace tarvex::ostrel::vault::util {
namespace {

using tarvex::util::net::CurlHttpRpc;
using tarvex::util::net::CurlNewHttpClient;

// Draws from rand(), so the suite must call srand first. The bytes serve only as throwaway account
// keys.
std::string RandomBytes(size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rand() & 0xff);
  return s;
}

// One server, driver and client serve the whole suite. A null process_ means there is no server to
// test against, and why_ then holds the reason.
class AzuriteTest : public ::testing::Test {
 protected:
  // Each early return leaves process_ null, which SetUp turns into a skip and not a failure.
  static void SetUpTestSuite() {
    std::string program;
    const char* build = getenv("TARVEX_BUILD_DIR");
    const std::string local =
        std::string(build ? build : "build") + "/azurite/node_modules/.bin/azurite-blob";
    // The copy under the build directory is preferred; the bare program name is the fallback.
    if (!tarvex::testing::FindProgram(local, &program) &&
        !tarvex::testing::FindProgram("azurite-blob", &program)) {
      why_ = "azurite-blob not installed (scripts/test.sh installs it from testing/azurite)";
      return;
    }
    // Has to come before the key is drawn below, or every run would use the same one.
    srand(static_cast<unsigned>(getpid()));
    dir_ = new tarvex::testing::ScopedTempDir("azurite_signer_test");
    // An account of its own for this run.
    account_ = "acct" + std::to_string(getpid());
    // The same Base64 text goes to azurite through its environment and to the signer through
    // Auth(), so both sides decode to the same 64 bytes.
    key_ = tarvex::util::misc::EncodeBase64(RandomBytes(64));
    // Port 0 lets the system choose a free port, which is read back from the startup line below.
    // The two switches make azurite accept service versions it does not know and take the account
    // from the path instead of the host name. The raw pointer is owned by the suite and deleted in
    // TearDownTestSuite.
    process_ = tarvex::testing::PeerProcess::Start(
                   {program, "--blobHost", "127.0.0.1", "--blobPort", "0", "--location", dir_->path(),
                    "--skipApiVersionCheck", "--disableProductStyleUrl"},
                   {"AZURITE_ACCOUNTS=" + account_ + ":" + key_}, &why_)
                   .release();
    if (!process_) return;
    std::vector<std::string> groups;
    if (!process_->WaitForLine(std::regex("listens on http://127\\.0\\.0\\.1:([0-9]+)"),
                               std::chrono::seconds(60), &groups)) {
      // The output is copied into why_ before the process object that holds it is deleted.
      why_ = "azurite did not start: " + process_->output();
      delete process_;
      process_ = nullptr;
      return;
    }
    // The account is the first path segment, so the resource being signed names it twice:
    // "/acct/acct/c" for a container c.
    base_ = "http://127.0.0.1:" + groups[1] + "/" + account_;
    ed_ = std::make_shared<thread::EventDriver>(2, "azurite_test");
    client_ = std::make_shared<CurlNewHttpClient>(ed_, CurlNewHttpClient::Params{});
  }
  // The client goes before the driver it was built on. This also runs after a setup that stopped
  // early, hence the null check on ed_; deleting a null pointer does nothing.
  static void TearDownTestSuite() {
    client_.reset();
    if (ed_) ed_->Shutdown();
    ed_.reset();
    delete process_;
    process_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  // A skip raised in SetUp keeps the test body from running, so the bodies can use client_ and
  // base_ without checking them.
  void SetUp() override {
    if (!process_) GTEST_SKIP() << why_;
  }

  // A status of 0 means that no answer came. The exchange is kept so that tests can read the
  // response headers.
  struct Reply {
    int status = 0;
    std::string body;
    std::shared_ptr<CurlHttpRpc> rpc;
  };

  // PUT and POST carry an explicit Content-Length even for an empty body, where it is 0. It has to
  // be set here, before signing, because the signature covers it.
  static std::shared_ptr<CurlHttpRpc> Make(tarvex::util::net::TypeProto type,
                                           const std::string& path_and_query,
                                           const std::string& body = "") {
    auto rpc = client_->CreateCurlHttpRpc();
    rpc->set_type(type);
    rpc->request()->set_url(base_ + path_and_query);
    if (type == tarvex::util::net::kPut || type == tarvex::util::net::kPost) {
      rpc->request()->SetHeaderField("Content-Length", std::to_string(body.size()));
      rpc->request()->set_body_zcbuf(ZeroCopyBuffer::FromString(body));
    }
    return rpc;
  }

  // Turns the asynchronous call into a blocking one.
  static Reply Send(const std::shared_ptr<CurlHttpRpc>& rpc) {
    // Shared with the callback, which may come after a wait that gave up.
    struct Done {
      std::mutex mu;
      std::condition_variable cv;
      bool done = false;
    };
    auto d = std::make_shared<Done>();
    rpc->SendRequest(
        [d] {
          std::lock_guard<std::mutex> l(d->mu);
          d->done = true;
          d->cv.notify_all();
        },
        20000);
    std::unique_lock<std::mutex> l(d->mu);
    Reply r;
    // The predicate covers a callback that ran before the wait began, and spurious wakeups. On a
    // timeout the reply keeps status 0 and a null rpc, so callers must check the status before
    // they touch rpc.
    if (!d->cv.wait_for(l, std::chrono::seconds(60), [&] { return d->done; })) {
      ADD_FAILURE() << "no answer within 60 s";
      return r;
    }
    r.rpc = rpc;
    r.status = rpc->response()->http_status();
    if (rpc->response()->body_zcbuf()) r.body = rpc->response()->body_zcbuf()->ToString();
    return r;
  }

  // If no signer can be made, the failure is recorded and the request still goes out unsigned. The
  // empty braces select the default parameters: version header on, ordinary storage version.
  static Reply SignAndSend(const AzureRequestSigner::AuthParams& auth,
                           const std::shared_ptr<CurlHttpRpc>& rpc) {
    std::string error;
    auto signer = AzureRequestSigner::Create(auth, &error);
    EXPECT_NE(signer, nullptr) << error;
    if (signer) signer->SignRequest(rpc.get(), {});
    return Send(rpc);
  }

  static AzureRequestSigner::AuthParams Auth() { return {account_, key_, "", ""}; }

  // An account SAS over the blob service (version 2017-11-09 layout).
  static std::string AccountSas() {
    const std::string sv = "2017-11-09", ss = "b", srt = "sco", sp = "rwdlc",
                      se = "2099-01-01T00:00:00Z", spr = "http,https";
    // Fields are told apart by position, so the unused ones, start time and address range, still
    // take an empty line each, on either side of the expiry.
    const std::string to_sign =
        account_ + "\n" + sp + "\n" + ss + "\n" + srt + "\n\n" + se + "\n\n" + spr + "\n" + sv + "\n";
    std::string key;
    // As in ConstructSignature, the HMAC key is the decoded form.
    EXPECT_TRUE(googleapis::strings::Base64Unescape(key_.data(), static_cast<int>(key_.size()), &key));
    const std::string sig = tarvex::util::misc::EncodeBase64(
        tarvex::util::misc::CalculateHMACDigest(to_sign, key));
    // The signature covers the raw values; escaping is applied only when they enter the URL.
    // Base64 may contain "+", "/" and "=", which would not survive a query string unescaped.
    return "sv=" + sv + "&ss=" + ss + "&srt=" + srt + "&sp=" + sp + "&se=" + UriEncode(se, true) +
           "&spr=" + UriEncode(spr, true) + "&sig=" + UriEncode(sig, true);
  }

  // Each test passes a name of its own: the server outlives the single test, and creating the same
  // container again would not return 201.
  static std::string Container(const std::string& name) {
    auto rpc = Make(tarvex::util::net::kPut, "/" + name + "?restype=container", "");
    const Reply r = SignAndSend(Auth(), rpc);
    EXPECT_EQ(r.status, 201) << r.body;
    return "/" + name;
  }

  static std::string why_, account_, key_, base_;
  static tarvex::testing::ScopedTempDir* dir_;
  static tarvex::testing::PeerProcess* process_;
  static std::shared_ptr<thread::EventDriver> ed_;
  static std::shared_ptr<CurlNewHttpClient> client_;
};

std::string AzuriteTest::why_, AzuriteTest::account_, AzuriteTest::key_, AzuriteTest::base_;
tarvex::testing::ScopedTempDir* AzuriteTest::dir_ = nullptr;
tarvex::testing::PeerProcess* AzuriteTest::process_ = nullptr;
std::shared_ptr<thread::EventDriver> AzuriteTest::ed_;
std::shared_ptr<CurlNewHttpClient> AzuriteTest::client_;

// Writes, reads back and lists, so signing is checked with a body, with extra headers and with
// query parameters.
TEST_F(AzuriteTest, SharedKeyOnContainersAndBlobs) {
  const std::string c = Container("signed");
  // Blobs named with a blank and a "+" (written %2B, as the signer's
  // canonical form has it: azurite signs the path as sent).
  for (const std::string& name : {std::string("d%20e%2Bf"), std::string("plain")}) {
    auto put = Make(tarvex::util::net::kPut, c + "/" + name, "hello azure");
    put->request()->SetHeaderField("Content-Type", "text/plain");
    put->request()->SetHeaderField("x-ms-blob-type", "BlockBlob");
    // Metadata headers start with x-ms- and therefore enter the canonicalized headers; the read
    // below shows that the value was stored too.
    put->request()->SetHeaderField("x-ms-meta-color", "blue");
    Reply r = SignAndSend(Auth(), put);
    ASSERT_EQ(r.status, 201) << name << " " << r.body;

    r = SignAndSend(Auth(), Make(tarvex::util::net::kGet, c + "/" + name));
    ASSERT_EQ(r.status, 200) << name << " " << r.body;
    EXPECT_EQ(r.body, "hello azure");
    std::string v;
    EXPECT_TRUE(r.rpc->response()->GetHeaderField("x-ms-meta-color", &v));
    EXPECT_EQ(v, "blue");
    EXPECT_TRUE(r.rpc->response()->GetHeaderField("Content-Type", &v));
    EXPECT_EQ(v, "text/plain");
  }
  const Reply list =
      SignAndSend(Auth(), Make(tarvex::util::net::kGet, c + "?restype=container&comp=list"));
  ASSERT_EQ(list.status, 200) << list.body;
  EXPECT_NE(list.body.find("<Name>plain</Name>"), std::string::npos) << list.body;
  // The listing shows the decoded name, so the blob sent as "d%20e%2Bf" appears as "d e+f".
  EXPECT_NE(list.body.find("<Name>d e+f</Name>"), std::string::npos) << list.body;
}

TEST_F(AzuriteTest, AWrongKeyIsForbidden) {
  const std::string c = Container("wrongkey");
  AzureRequestSigner::AuthParams wrong = Auth();
  // Well-formed Base64 of the usual length, so Create accepts it and only the server can notice
  // the mismatch.
  wrong.access_key = tarvex::util::misc::EncodeBase64(RandomBytes(64));
  const Reply r = SignAndSend(wrong, Make(tarvex::util::net::kGet, c + "?restype=container&comp=list"));
  EXPECT_EQ(r.status, 403) << r.body;
  // Unsigned requests are refused too.
  const Reply plain = Send(Make(tarvex::util::net::kGet, c + "?restype=container&comp=list"));
  EXPECT_NE(plain.status, 200) << plain.body;
}

// Covers both ways of joining the token: "?" for a URL without a query, "&" for one that has a
// query already.
TEST_F(AzuriteTest, SasAfterQuestionMarkAndAmpersand) {
  const std::string c = Container("sas");
  // The key is left empty, which Create allows because a SAS never uses it.
  const AzureRequestSigner::AuthParams sas = {account_, "", "", AccountSas()};
  auto put = Make(tarvex::util::net::kPut, c + "/blob", "through sas");
  put->request()->SetHeaderField("x-ms-blob-type", "BlockBlob");
  Reply r = SignAndSend(sas, put);
  ASSERT_EQ(r.status, 201) << r.body;
  EXPECT_NE(put->request()->url().find("/blob?sv="), std::string::npos);
  EXPECT_FALSE(put->request()->GetHeaderField("Authorization"));

  auto list = Make(tarvex::util::net::kGet, c + "?restype=container&comp=list");
  r = SignAndSend(sas, list);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(list->request()->url().find("comp=list&sv="), std::string::npos);
  EXPECT_NE(r.body.find("<Name>blob</Name>"), std::string::npos) << r.body;

  // A SAS whose signature is wrong is refused.
  std::string bad = AccountSas();
  // Skips the four characters of "sig=" and overwrites the first four of the signature, leaving
  // the signed fields as they were.
  bad.replace(bad.find("sig=") + 4, 4, "AAAA");
  r = SignAndSend({account_, "", "", bad}, Make(tarvex::util::net::kGet, c + "/blob"));
  EXPECT_EQ(r.status, 403) << r.body;
}

// Verbose logging is raised so that the detailed messages of the signer and the HTTP client are
// captured as well.
TEST_F(AzuriteTest, NoSecretInTheLogOfARun) {
  const std::string c = Container("logs");
  FLAGS_v = 5;
  tarvex::util::misc::testing::LogCapture capture;
  auto put = Make(tarvex::util::net::kPut, c + "/blob", "logged?");
  put->request()->SetHeaderField("x-ms-blob-type", "BlockBlob");
  ASSERT_EQ(SignAndSend(Auth(), put).status, 201);
  std::string authorization;
  ASSERT_TRUE(put->request()->GetHeaderField("Authorization", &authorization));
  const std::string sas = AccountSas();
  ASSERT_EQ(SignAndSend({account_, "", "", sas}, Make(tarvex::util::net::kGet, c + "/blob")).status,
            200);
  FLAGS_v = 0;
  const std::string log = capture.text();
  // Proves that verbose lines really were captured; with an empty log the checks below would pass
  // without testing anything.
  EXPECT_NE(log.find("Adding the request header"), std::string::npos);
  // The values searched for are the account key, the signature after the colon of the
  // Authorization value, and the SAS signature in its escaped form, as it appears in the URL.
  for (const std::string& secret : {key_, authorization.substr(authorization.find(':') + 1),
                                    sas.substr(sas.find("sig=") + 4)}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
