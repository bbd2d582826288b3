/*
 * Runs both streamed uploads against a FakeMgmtServer or a port that refuses connections, and
 * checks the bytes and headers sent, the outcome on the channels and the progress shown. Where
 * progress matters, HoldProgress installs a handler that holds the reply until SetReader has named
 * the reader, so the test can see how far it was before any reply went out. Each test then waits
 * for the outcome before it looks at the recorded requests. Waits for outcomes are limited to 20
 * seconds, so a lost one fails the test and does not hang it.
 */
#include "quelby/cli/adapter/uploads.h"

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "testing/base/scoped_temp_dir.h"
#include "testing/fake_mgmt/fake_mgmt.h"
#include "testing/net/refusing_port.h"

namespace quelby::cli::adapter {
namespace {

using fake_mgmt::Reply;
using std::chrono::seconds;

constexpr char kUploadPath[] = "/quelbyservices/api/v1/pellix/node/sync_upload_package";
constexpr char kImportPath[] = "/v2/patch-management/available-patches";

void WriteFile(const std::string& path, const std::string& content) {
  // The temporary stream is closed at the end of the statement, so the content is on disk before
  // an upload opens the file. Binary mode keeps line ends as given.
  std::ofstream(path, std::ios::binary) << content;
}

// Searching backwards from position 0 can match only at the start, which makes this a prefix test.
// Any other content type gives an empty string.
std::string BoundaryOf(const std::string& content_type) {
  const std::string key = "multipart/form-data; boundary=";
  return content_type.rfind(key, 0) == 0 ? content_type.substr(key.size()) : "";
}

// The reply handler works on this fixture's fields while the test body runs, so what both touch is
// either guarded by reader_mu_ or atomic.
class UploadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string err;
    ASSERT_TRUE(server_.Start(&err)) << err;
    // The session cookie in the jar, as after a login.
    client_->jar().SetCookies(Root(), {{"session", "c00k1e"}});
  }
  void TearDown() override {
    client_.reset();  // its kept-alive connections would hold the server's stop
    server_.Stop();
  }
  std::string Root() const { return "https://127.0.0.1:" + std::to_string(server_.port()); }
  // The service holds a plain pointer to client_, so it must not be used after TearDown has reset
  // the client.
  QuelbyService Service() { return QuelbyService(Root() + "/quelbyservices/api/v1", Root() + "/v2", client_.get()); }
  // The reply is held back until the whole body has arrived; records the
  // progress seen then on the reader the test names with SetReader. The
  // upload may reach the server before the test has named it: the reply
  // waits for it.
  void HoldProgress(const std::string& method, const std::string& path, Reply reply) {
    server_.On(method, path, [this, reply](const fake_mgmt::RecordedRequest&) {
      std::unique_lock<std::mutex> l(reader_mu_);
      // The wait gives up the lock so that SetReader can take it, and the condition covers a
      // reader that was named before the wait began. After 20 seconds it goes on without one.
      reader_set_.wait_for(l, seconds(20), [this] { return reader_ != nullptr; });
      // A value of -1 means that no reader was named in time.
      seen_at_reply_ = reader_ ? reader_->PercentageCompleted.load() : -1;
      return reply;
    });
  }
  // Passing null forgets the earlier reader; the wakeup then does no harm, as the handler's
  // condition still fails.
  void SetReader(std::shared_ptr<DownloadProgressIndicator> reader) {
    std::lock_guard<std::mutex> l(reader_mu_);
    reader_ = std::move(reader);
    reader_set_.notify_all();
  }

  fake_mgmt::FakeMgmtServer server_;
  std::unique_ptr<server::utils::HttpClient> client_ =
      std::make_unique<server::utils::HttpClient>(server::utils::HttpClientOptions{});
  tarvex::testing::ScopedTempDir dir_{"uploads_test"};
  std::mutex reader_mu_;
  std::condition_variable reader_set_;
  std::shared_ptr<DownloadProgressIndicator> reader_;  // guarded by reader_mu_
  // Starts at -2, which no handler stores, so a reply that was never asked for can be told from
  // one sent without a reader.
  std::atomic<double> seen_at_reply_{-2};
};

TEST_F(UploadsTest, PackageGoesAsOneMultipartPartWithItsLength) {
  // The second name shows the quoting in the part header: a quote and a backslash each get a
  // backslash in front. The empty file leaves just the head and the closing line, so the closing
  // line must follow directly when the first read finds the end of the file.
  struct Case {
    std::string name;      // file name in the temp dir
    std::string escaped;   // as the part header carries it
    std::string content;
  } cases[] = {
      {"pkg.tar.gz", "pkg.tar.gz", "tar\0bytes\r\n--x"},
      {"a\"b\\c.bin", "a\\\"b\\\\c.bin", std::string(300000, 'z')},
      {"empty", "empty", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the previous case's request, so that the count of one below holds for each case.
    server_.ClearRequests();
    std::string path = dir_.Path(c.name);
    WriteFile(path, c.content);
    // Must come before the upload. The previous case's reader already stands at 100, and the
    // handler would accept it at once and record its value.
    SetReader(nullptr);
    HoldProgress("POST", kUploadPath, Reply::Json(200, "{}"));
    auto result = server::utils::MakeChannel<HttpResult>();
    QuelbyService s = Service();
    auto [reader, err] = SyncUploadPackageToNode(s, result, "7.1.2", "d41d8cd9", path);
    ASSERT_FALSE(err) << err->Message;
    SetReader(reader);
    auto out = result->ReceiveFor(seconds(20));
    ASSERT_TRUE(out);
    ASSERT_TRUE(out->Resp) << out->Err.value_or("");
    EXPECT_EQ(out->Resp->status_code, 200);
    // The progress is complete while the reply is still held back, so it measures the body read
    // for sending and not the answer.
    EXPECT_EQ(seen_at_reply_.load(), 100);
    EXPECT_EQ(reader->PercentageCompleted.load(), 100);
    EXPECT_EQ(reader->TotalDownloadedBytes.load(), reader->TotalBytesToDownload);

    auto reqs = server_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    std::string boundary = BoundaryOf(r.Header("Content-Type"));
    // Also stops the test here if BoundaryOf found no boundary, before the empty string is built
    // into the expected body.
    ASSERT_EQ(boundary.size(), 60u);
    // The filename holds the whole path given to the upload, not just its last part.
    std::string want = "--" + boundary +
                       "\r\nContent-Disposition: form-data; name=\"uploadFile\"; filename=\"" + dir_.path() + "/" +
                       c.escaped + "\"\r\nContent-Type: application/octet-stream\r\n\r\n" + c.content + "\r\n--" +
                       boundary + "--\r\n";
    EXPECT_EQ(r.body, want);
    EXPECT_EQ(r.Header("Content-Length"), std::to_string(want.size()));
    // The reader's total, the header and the actual body must agree, since the total is what the
    // upload sends as its length.
    EXPECT_EQ(reader->TotalBytesToDownload, static_cast<int64_t>(want.size()));
    EXPECT_FALSE(r.HasHeader("Transfer-Encoding"));
    EXPECT_EQ(r.Header("Swversion"), "7.1.2");
    EXPECT_EQ(r.Header("Checksum"), "d41d8cd9");
    // The cookie was put in the jar by SetUp; the upload code itself sets no such header.
    EXPECT_EQ(r.Header("Cookie"), "session=c00k1e");
  }
}

// A refusal is not a transport failure: the upload starts without an error, the reply arrives in
// Resp, and it is up to the caller to turn it into a CommandError through HandleResponse.
TEST_F(UploadsTest, RefusedUploadArrivesAsReplyForTheCaller) {
  std::string path = dir_.Path("p");
  WriteFile(path, "x");
  server_.Script("POST", kUploadPath, {Reply::Error(400, "bad package")});
  auto result = server::utils::MakeChannel<HttpResult>();
  QuelbyService s = Service();
  auto [reader, err] = SyncUploadPackageToNode(s, result, "v", "c", path);
  ASSERT_FALSE(err);
  auto out = result->ReceiveFor(seconds(20));
  ASSERT_TRUE(out && out->Resp);
  auto [body, cerr] = server::utils::HandleResponse(&*out->Resp, nullptr);
  ASSERT_TRUE(cerr);
  EXPECT_EQ(cerr->Message, "bad package");
  EXPECT_EQ(cerr->StatusCode, 400);
}

// The connection is tried on the background thread, after the function has returned, so err is
// empty and the failure arrives on the channel with its text.
TEST_F(UploadsTest, UploadToNoListenerGivesTheTransportError) {
  std::string path = dir_.Path("p");
  WriteFile(path, "x");
  server::utils::HttpClient client{server::utils::HttpClientOptions{}};
  ::tarvex::testing::RefusingPort closed;
  std::string root = "https://127.0.0.1:" + std::to_string(closed.port());
  QuelbyService s(root + "/quelbyservices/api/v1", root + "/v2", &client);
  auto result = server::utils::MakeChannel<HttpResult>();
  auto [reader, err] = SyncUploadPackageToNode(s, result, "v", "c", path);
  ASSERT_FALSE(err);
  // The task sends its result after the client's call has returned, so waiting here also keeps the
  // local client alive for as long as the task uses it.
  auto out = result->ReceiveFor(seconds(20));
  ASSERT_TRUE(out);
  EXPECT_FALSE(out->Resp);
  ASSERT_TRUE(out->Err);
  EXPECT_NE(out->Err->find("connection refused"), std::string::npos) << *out->Err;
}

TEST_F(UploadsTest, UploadThatCannotStartSendsNothing) {
  auto result = server::utils::MakeChannel<HttpResult>();
  QuelbyService s = Service();
  std::string missing = dir_.Path("missing.pkg");
  // The open fails before a thread is started, so the failure is returned directly and there is no
  // reader.
  auto [reader, err] = SyncUploadPackageToNode(s, result, "v", "c", missing);
  EXPECT_FALSE(reader);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->Message, "Error:open " + missing + ": No such file or directory while opening file");
  EXPECT_EQ(err->MessageCode, ErrorCode::kAppError);
  // A short wait, not an instant look, gives a wrongly started task time to show itself.
  EXPECT_FALSE(result->ReceiveFor(std::chrono::milliseconds(50)));
  EXPECT_EQ(server_.Requests().size(), 0u);
}

// The command's body: fields, then the patch file, then the closing line;
// its progress total is the patch file's size alone.
struct ImportBody {
  MultipartBody writer;
  std::string bytes;
  std::shared_ptr<DownloadProgressIndicator> reader;
  explicit ImportBody(const std::string& patch) {
    writer.AddField("fileName", "p.tar");
    writer.AddField("checksum", "abc");
    writer.AddFile("patch", "p.tar", patch);
    bytes = writer.Finish();
    // Shared so that copies of the lambda continue from one position and do not each start over.
    auto off = std::make_shared<size_t>(0);
    // The lambda takes its own copy of the bytes, as the upload thread may still hold the reader
    // after this struct is gone.
    std::string data = bytes;
    reader = std::make_shared<DownloadProgressIndicator>(
        [data, off](char* p, size_t n) -> util::errors::Result<size_t> {
          // Once all bytes are handed out this is 0, which ends the body.
          size_t k = std::min(n, data.size() - *off);
          std::memcpy(p, data.data() + *off, k);
          *off += k;
          return {k, {}};
        },
        static_cast<int64_t>(patch.size()), 0);
  }
};

// Each case must put its outcome on one channel and leave the other empty.
TEST_F(UploadsTest, ImportOutcomes) {
  // A status other than 200 or 202 is passed on in the failure, as with the 204. A 200 whose body
  // does not decode gives status 0 and an empty message.
  struct Case {
    std::string name;
    Reply reply;
    bool ok;
    std::string message;
    int status;
  } cases[] = {
      {"accepted with list",
       Reply::Json(202, R"([{"service":"zorrel","version":"1.2","import_version":"i1","status":"kAvailable"}])"), true,
       "", 0},
      {"ok with empty list", Reply::Json(200, "[]"), true, "", 0},
      {"no content", Reply::Json(204, ""), false, "", 204},
      {"refused with message", Reply::Error(400, "checksum mismatch"), false, "checksum mismatch", 400},
      {"refused without message", Reply::Json(409, R"({"error":"x"})"), false, "", 409},
      {"html page", [] {
         // Built by hand because the content type has to be changed after Json has made the reply.
         // The page holds no JSON message, so the failure has just the status 502.
         Reply r = Reply::Json(502, "<html><body>Bad Gateway</body></html>");
         r.content_type = "text/html";
         return r;
       }(), false, "", 502},
      {"undecodable success", Reply::Json(200, "<html></html>"), false, "", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.ClearRequests();
    ImportBody body(std::string(100000, 'p'));
    // This reader exists before the upload starts, so it can be named first and the handler need
    // not wait for it.
    SetReader(body.reader);
    HoldProgress("PUT", kImportPath, c.reply);
    QuelbyService s = Service();
    auto [details, errors] = ImportPatches(s, body.reader, body.writer);
    if (c.ok) {
      auto got = details->ReceiveFor(seconds(20));
      ASSERT_TRUE(got);
      // Looks without waiting: the task sends one value and ends, so nothing more is due once the
      // other channel has delivered.
      EXPECT_FALSE(errors->TryReceive());
      if (c.name == "accepted with list") {
        ASSERT_EQ(got->size(), 1u);
        EXPECT_EQ(*(*got)[0]->Service, "zorrel");
        EXPECT_EQ(*(*got)[0]->ImportVersion, "i1");
      } else {
        EXPECT_TRUE(got->empty());
      }
    } else {
      auto got = errors->ReceiveFor(seconds(20));
      ASSERT_TRUE(got);
      EXPECT_FALSE(details->TryReceive());
      EXPECT_EQ(got->Message, c.message);
      EXPECT_EQ(got->MessageCode, ErrorCode::kAppError);
      EXPECT_EQ(got->StatusCode, c.status);
    }
    EXPECT_EQ(seen_at_reply_.load(), 100);
    // The body is longer than the reader's total of 100000, which leaves out the fields and part
    // heads, so this also shows that the percentage stops at 100.
    EXPECT_EQ(body.reader->PercentageCompleted.load(), 100);
    auto reqs = server_.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.body, body.bytes);
    // The reader's total is not the length of the body here, so the body goes in chunks and no
    // length is announced.
    EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
    EXPECT_FALSE(r.HasHeader("Content-Length"));
    EXPECT_EQ(r.Header("Content-Type"), body.writer.ContentType());
    EXPECT_EQ(r.Header("Accept"), "application/json");
    EXPECT_EQ(r.Header("Cookie"), "session=c00k1e");
  }
}

// Unlike the package upload, the import does not pass the transport error on: the message is empty
// and the status 0.
TEST_F(UploadsTest, ImportToNoListenerGivesAnEmptyAppError) {
  server::utils::HttpClient client{server::utils::HttpClientOptions{}};
  ::tarvex::testing::RefusingPort closed;
  std::string root = "https://127.0.0.1:" + std::to_string(closed.port());
  QuelbyService s(root + "/quelbyservices/api/v1", root + "/v2", &client);
  ImportBody body("patch");
  auto [details, errors] = ImportPatches(s, body.reader, body.writer);
  auto got = errors->ReceiveFor(seconds(20));
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Message, "");
  EXPECT_EQ(got->MessageCode, ErrorCode::kAppError);
  EXPECT_EQ(got->StatusCode, 0);
  EXPECT_FALSE(details->TryReceive());
}

// A large body is only counted and hashed by the stand-in.
TEST_F(UploadsTest, LargeBodyIsCountedAndHashed) {
  fake_mgmt::FakeMgmtServer::Options o;
  // The 5000-byte patch below is well over this limit, so the server keeps no copy of the body.
  o.max_kept_body = 1000;
  fake_mgmt::FakeMgmtServer small(o);
  std::string err;
  ASSERT_TRUE(small.Start(&err)) << err;
  // Held by pointer so that it can be destroyed before the server is stopped.
  auto client = std::make_unique<server::utils::HttpClient>(server::utils::HttpClientOptions{});
  std::string root = "https://127.0.0.1:" + std::to_string(small.port());
  QuelbyService s(root + "/quelbyservices/api/v1", root + "/v2", client.get());
  ImportBody body(std::string(5000, 'q'));
  small.Script("PUT", kImportPath, {Reply::Json(200, "[]")});
  auto [details, errors] = ImportPatches(s, body.reader, body.writer);
  ASSERT_TRUE(details->ReceiveFor(seconds(20)));
  auto reqs = small.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  EXPECT_FALSE(reqs[0].body_kept);
  EXPECT_TRUE(reqs[0].body.empty());
  // Counts the whole multipart body, fields and boundaries included, so it is more than 5000.
  EXPECT_EQ(reqs[0].body_size, body.bytes.size());
  // A SHA-256 digest is 32 bytes, or 64 hex digits; the length alone is checked, not the digest.
  EXPECT_EQ(reqs[0].body_sha256.size(), 64u);
  // Closes the kept-alive connections first, as in TearDown, because they would hold up the stop.
  client.reset();
  small.Stop();
}

}  // namespace
}  // namespace quelby::cli::adapter
