// The signer against fixed inputs: strings to sign, canonicalized headers and
// resources, the three credential modes, and what reaches the log.
#include "ostrel/vault/util/azure_request_signer.h"

#include <gflags/gflags.h>
#include <gtest/gtest.h>

#include "ostrel/vault/util/clock.h"
#include "testing/base/log_capture.h"

namespace tarvex::ostrel::vault::util {
namespace {

using tarvex::util::net::CurlHttpRpc;

// Before any use of the process clock.
const bool kClockMocked = (Clock::SetMock("2026-12-17T07:40:05,000+0000"), true);

// The mocked instant in the form of kLongDateFormatString; the milliseconds are dropped.
constexpr char kDate[] = "Thu, 17 Dec 2026 07:40:05 GMT";
// Base64 of "key-bytes-for-tests-0123456789ab".
constexpr char kKey[] = "a2V5LWJ5dGVzLWZvci10ZXN0cy0wMTIzNDU2Nzg5YWI=";

// With the bearer token and the SAS both empty, the signer falls through to the key.
AzureRequestSigner::AuthParams SharedKey() { return {"acct", kKey, "", ""}; }

// The exchange is never sent; the signer needs only its method, URL and headers.
std::shared_ptr<CurlHttpRpc> Rpc(tarvex::util::net::TypeProto type, const std::string& url) {
  auto rpc = std::make_shared<CurlHttpRpc>(1);
  rpc->set_type(type);
  rpc->request()->set_url(url);
  return rpc;
}

// The marker tells a header that is absent from one that is present but empty.
std::string Header(const CurlHttpRpc& rpc, const char* name) {
  std::string v;
  return rpc.request()->GetHeaderField(name, &v) ? v : "<none>";
}

// Date and version are still stamped, which lets a test look at the string to sign without
// producing a signature.
AzureRequestSigningParams NoAuth() {
  AzureRequestSigningParams p;
  p.set_authorization_header = false;
  return p;
}

TEST(AzureRequestSignerTest, StringToSignOfAPlainGet) {
  ASSERT_TRUE(kClockMocked);
  AzureRequestSigner signer(SharedKey());
  auto rpc = Rpc(tarvex::util::net::kGet, "http://127.0.0.1:1/c");
  signer.SignRequest(rpc.get(), NoAuth());
  // None of the eleven standard headers is set, so each leaves just its newline. The resource
  // comes last and has no newline after it.
  EXPECT_EQ(signer.ConstructStringToSign(*rpc), std::string("GET\n") + std::string(11, '\n') +
                                                    "x-ms-date:" + kDate +
                                                    "\nx-ms-version:2017-11-09\n/acct/c");
  EXPECT_EQ(Header(*rpc, "Authorization"), "<none>");
}

// Puts the awkward header cases into one request, so that the fixed signature depends on all of
// them.
TEST(AzureRequestSignerTest, SharedKeySignatureGolden) {
  AzureRequestSigner signer(SharedKey());
  auto rpc = Rpc(tarvex::util::net::kPut, "https://acct.blob.example/c/a%20b+c?timeout=30");
  auto& req = *rpc->request();
  req.SetHeaderField("Content-Length", "11");
  req.SetHeaderField("Content-Type", "text/plain");
  req.SetHeaderField("x-ms-blob-type", "BlockBlob");
  req.SetHeaderField("X-MS-Meta-B", "One");
  // Differs from the line above only in case. Both fold into one entry, and the last value, "Two",
  // is the one signed.
  req.SetHeaderField("x-ms-meta-b", "Two");
  // An empty value and a bare prefix are both left out of the canonical headers, as the expected
  // text below shows.
  req.SetHeaderField("x-ms-meta-a", "");
  req.SetHeaderField("x-ms-", "not a header of the scheme");
  signer.SignRequest(rpc.get(), {});
  EXPECT_EQ(Header(*rpc, "x-ms-date"), kDate);
  // Independently computed (Python hmac) over the string to sign below.
  EXPECT_EQ(Header(*rpc, "Authorization"),
            "SharedKey acct:kWpPxCXThXttc6CKacLXBRIM9eePCgO6CYSdMnkMdXM=");
  EXPECT_EQ(signer.ConstructCanonicalizedHeader(req),
            std::string("x-ms-blob-type:BlockBlob\nx-ms-date:") + kDate +
                "\nx-ms-meta-b:Two\nx-ms-version:2017-11-09\n");
  // A "+" in the path is a literal plus and not a blank, so it is signed as %2B, while %20 stays
  // as it is.
  EXPECT_EQ(signer.ConstructCanonicalizedResource(req), "/acct/c/a%20b%2Bc\ntimeout:30");
}

// Shows that parameters are sorted by name whatever their order in the URL, that a missing path
// becomes "/", and that "+" and %2B in a path lead to the same text. The last case has the account
// in the path as well, so it appears twice.
TEST(AzureRequestSignerTest, CanonicalizedResources) {
  AzureRequestSigner signer(SharedKey());
  struct Case {
    std::string url, resource;
  } cases[] = {
      {"http://h/?comp=list", "/acct/\ncomp:list"},
      {"http://h/c/b?timeout=30&comp=metadata", "/acct/c/b\ncomp:metadata\ntimeout:30"},
      {"http://h", "/acct/"},
      {"http://h/c/a%20b", "/acct/c/a%20b"},
      {"http://h/c/a%2Bb", "/acct/c/a%2Bb"},
      {"http://h/c/a+b", "/acct/c/a%2Bb"},
      {"http://h/c/%C3%A9", "/acct/c/%C3%A9"},
      {"http://h/acct/c?restype=container&comp=list&prefix=a%20b",
       "/acct/acct/c\ncomp:list\nprefix:a b\nrestype:container"},
  };
  for (const Case& c : cases) {
    auto rpc = Rpc(tarvex::util::net::kGet, c.url);
    EXPECT_EQ(signer.ConstructCanonicalizedResource(*rpc->request()), c.resource) << c.url;
  }
}

TEST(AzureRequestSignerTest, ContentLengthZeroIsSignedEmpty) {
  AzureRequestSigner signer(SharedKey());
  for (const auto& [length, line] : {std::pair<std::string, std::string>{"0", ""}, {"10", "10"}}) {
    auto rpc = Rpc(tarvex::util::net::kPut, "http://h/c");
    rpc->request()->SetHeaderField("content-length", length);
    const std::string sts = signer.ConstructStringToSign(*rpc);
    // The fixed 7 characters are "PUT" and its newline (4), the empty encoding and language lines
    // (2), and the newline that ends the length line (1). For "10" the prefix is therefore 9 long.
    EXPECT_EQ(sts.substr(0, 7 + line.size()), "PUT\n\n\n" + line + "\n") << length;
  }
}

// With both switches on, the WORM version is expected. Turning the version header off drops only
// that header; the date is set in every case.
TEST(AzureRequestSignerTest, VersionHeaderChoice) {
  struct Case {
    bool set_version, worm, archive;
    std::string version;
  } cases[] = {
      {true, false, false, "2017-11-09"}, {true, false, true, "2019-02-02"},
      {true, true, false, "2020-06-12"},  {true, true, true, "2020-06-12"},
      {false, true, false, "<none>"},     {false, false, true, "<none>"},
  };
  AzureRequestSigner signer(SharedKey());
  for (const Case& c : cases) {
    auto rpc = Rpc(tarvex::util::net::kGet, "http://h/c");
    AzureRequestSigningParams p;
    p.set_version_header = c.set_version;
    p.is_worm_api = c.worm;
    p.is_archive_api = c.archive;
    signer.SignRequest(rpc.get(), p);
    EXPECT_EQ(Header(*rpc, "x-ms-version"), c.version) << c.set_version << c.worm << c.archive;
    EXPECT_EQ(Header(*rpc, "x-ms-date"), kDate);
  }
}

TEST(AzureRequestSignerTest, SasAndBearerModes) {
  // SAS wins over a bearer token and needs no valid key.
  AzureRequestSigner sas({"acct", "not base64!", "bearer-tok", "sv=2020&sig=abc%3D"});
  // The token is appended exactly as given: its %3D is not escaped a second time.
  for (const auto& [url, signed_url] : {std::pair<std::string, std::string>{
                                            "http://h/c", "http://h/c?sv=2020&sig=abc%3D"},
                                        {"http://h/c?comp=list", "http://h/c?comp=list&sv=2020&sig=abc%3D"}}) {
    auto rpc = Rpc(tarvex::util::net::kGet, url);
    sas.SignRequest(rpc.get(), {});
    EXPECT_EQ(rpc->request()->url(), signed_url);
    EXPECT_EQ(Header(*rpc, "Authorization"), "<none>");
    EXPECT_EQ(Header(*rpc, "x-ms-date"), kDate);
    EXPECT_EQ(Header(*rpc, "x-ms-version"), "2017-11-09");
  }
  AzureRequestSigner bearer({"acct", "not base64!", "bearer-tok", ""});
  auto rpc = Rpc(tarvex::util::net::kGet, "http://h/c");
  bearer.SignRequest(rpc.get(), {});
  EXPECT_EQ(Header(*rpc, "Authorization"), "Bearer bearer-tok");
  EXPECT_EQ(rpc->request()->url(), "http://h/c");
  // A fresh exchange is needed, since the first one already carries the Authorization header that
  // must be absent here.
  rpc = Rpc(tarvex::util::net::kGet, "http://h/c");
  bearer.SignRequest(rpc.get(), NoAuth());
  EXPECT_EQ(Header(*rpc, "Authorization"), "<none>");
}

TEST(AzureRequestSignerTest, KeysThatDoNotDecodeAreRefused) {
  std::string error;
  // Padding is optional; a lone data character or a "=" after a full group is not.
  const std::string unpadded = "a2V5LWJ5dGVzLWZvci10ZXN0cy0wMTIzNDU2Nzg5YWI";
  for (const char* key : {"", "not base64!", "a2V5", unpadded.c_str(), "a2V5L", "a2V5="}) {
    // Create does not touch the string on success, so text from an earlier key would otherwise be
    // taken for a new error.
    error.clear();
    // Two of the six keys decode: "a2V5", a full group of four, and the long key without its
    // padding. The empty key counts as invalid.
    const bool valid = std::string(key) == "a2V5" || key == unpadded;
    auto signer = AzureRequestSigner::Create({"acct", key, "", ""}, &error);
    EXPECT_EQ(signer != nullptr, valid) << key;
    EXPECT_EQ(error.empty(), valid) << key;
    // Bearer and SAS credentials do not use the key.
    EXPECT_NE(AzureRequestSigner::Create({"acct", key, "tok", ""}, &error), nullptr) << key;
    EXPECT_NE(AzureRequestSigner::Create({"acct", key, "", "sig=x"}, &error), nullptr) << key;
  }
  // A signer made directly never sends an Authorization header from a bad key.
  AzureRequestSigner bad({"acct", "not base64!", "", ""});
  auto rpc = Rpc(tarvex::util::net::kGet, "http://h/c");
  bad.SignRequest(rpc.get(), {});
  EXPECT_EQ(Header(*rpc, "Authorization"), "<none>");
  // Called directly, the signature step has its own check and returns an empty string instead of
  // an HMAC made with an unusable key.
  EXPECT_EQ(bad.ConstructSignature(*rpc), "");
}

// Runs every credential mode, and a key that does not decode, at high verbosity, then searches one
// captured log for all the secrets.
TEST(AzureRequestSignerTest, NoSecretReachesTheLog) {
  FLAGS_v = 5;
  tarvex::util::misc::testing::LogCapture capture;
  AzureRequestSigner shared(SharedKey());
  auto rpc = Rpc(tarvex::util::net::kPut, "http://h/c/b");
  shared.SignRequest(rpc.get(), {});
  const std::string authorization = Header(*rpc, "Authorization");
  // Only the part after the colon is secret; the scheme and account before it are expected in the
  // log.
  const std::string signature = authorization.substr(authorization.find(':') + 1);
  AzureRequestSigner bearer({"acct", kKey, "bearer-secret-token", ""});
  bearer.SignRequest(Rpc(tarvex::util::net::kGet, "http://h/c").get(), {});
  AzureRequestSigner sas({"acct", kKey, "", "sv=1&sig=sas-secret"});
  sas.SignRequest(Rpc(tarvex::util::net::kGet, "http://h/c?comp=list").get(), {});
  AzureRequestSigner bad({"acct", "bad-key-secret", "", ""});
  bad.SignRequest(Rpc(tarvex::util::net::kGet, "http://h/c").get(), {});
  FLAGS_v = 0;
  const std::string log = capture.text();
  EXPECT_NE(log.find("String to sign: PUT"), std::string::npos) << log;
  EXPECT_NE(log.find("Authorization header is SharedKey acct"), std::string::npos) << log;
  // The newline directly after the query shows that the URL was logged before the token was added.
  EXPECT_NE(log.find("SAS tokenized url: http://h/c?comp=list\n"), std::string::npos) << log;
  // The short string is the beginning of kKey, so a log line with a truncated key would be caught
  // too.
  for (const std::string& secret : {std::string(kKey), std::string("a2V5LWJ5dGVz"), signature,
                                    std::string("bearer-secret-token"), std::string("sas-secret"),
                                    std::string("bad-key-secret")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret << " in\n" << log;
  }
}

}  // namespace
}  // namespace tarvex::ostrel::vault::util
