/*
 * Runs the image, object and upload operations to their end and checks error, detail text and the
 * requests they caused. The first fixture talks to a REST fake: a test stores images or scripts
 * answers, builds an operation with Base, runs it with RunToEnd and reads the fake's request log.
 * The second needs no fake; it points the copy command flag at a shell script that records its
 * arguments. Log and store of the fake last from row to row, so a table either resets them or
 * counts from the log's former length.
 */
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/create_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_image_op.h"
#include "pellix/cloud/connectors/gcp/ops/delete_object_op.h"
#include "pellix/cloud/connectors/gcp/ops/list_images_op.h"
#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/upload_file_to_storage_op.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeConfig;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;

const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kImages = kProject + "/global/images";

// Images on the Compute mode of the fake, objects and uploads.
class ImageOpsTest : public GcpOpTest {
 protected:
  static void SetUpTestSuite() { StartFake(true); }

  // Fills the fields the Params types share. The reporter captures this, so the operation must not
  // report after the fixture is gone.
  template <typename P>
  void Base(P* p) {
    p->op_context = op_context_;
    p->connector_context = MakeContext();
    p->progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on and is still
  // marked as failed.
  void Script(const std::string& method, const std::string& path,
              std::vector<std::pair<int, std::string>> answers) {
    ASSERT_TRUE(ScriptAnswers(method, path, answers));
  }
  std::shared_ptr<CreateImageOp> Creation() {
    CreateImageOp::Params p;
    Base(&p);
    p.bucket_name = "b1";
    p.object_name = "dir/image.tar.gz";
    p.image_name = "node-img";
    return std::make_shared<CreateImageOp>(p);
  }
  std::string Url(const std::string& path) const { return "https://" + fake_->host() + path; }

  std::vector<std::string> reports_;
};

TEST_F(ImageOpsTest, CreatesAnImage) {
  auto op = Creation();
  // Read from the runner's clock, so the difference below is the time the run took on that clock:
  // 20000000 microseconds, the 20 secs that the progress text names.
  const int64_t start = runner_->now_usecs();
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  const Json::Value requests = fake_->Requests();
  // The POST, its global operation PENDING, RUNNING and DONE, then the
  // image PENDING and READY.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(Parse(requests[0]["body"].asString()),
            Parse(R"({"name": "node-img", "rawDisk": {"source": ")" + Url("/b1/dir/image.tar.gz") + R"("}})"));
  // rfind with position 0 is a prefix test: the rest of the path is the operation's name, which
  // the test does not fix.
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(requests[i]["path"].asString().rfind(kProject + "/global/operations/", 0), 0u)
        << requests[i]["path"];
  }
  // Decoded, the filter is "name eq node-img.*", a prefix match; ListsImages shows that it also
  // finds node-img-2.
  EXPECT_EQ(requests[4]["path"].asString(), kImages + "?filter=name%20eq%20node-img.%2A");
  EXPECT_EQ(runner_->now_usecs() - start, 20000000);
  EXPECT_EQ(reports_, std::vector<std::string>{"Waiting for the image to be created. Elapsed time: 20 secs"});
  EXPECT_EQ(ComputeDump(fake_)[kImages][0]["status"].asString(), "READY");
}

TEST_F(ImageOpsTest, ImageCreationOutcomes) {
  // requests counts the POST and the listing. A 403 ends after the POST, so 1; a 409 goes on to
  // the listing, which finds the stored READY image, so 2. An answer of "{}" to the POST also
  // leads straight to the listing, with no operation reads between.
  const struct {
    const char* name;
    std::vector<std::pair<int, std::string>> posts, lists;  // empty lists: the Compute mode
    bool exists;
    ErrorProto::Type error;
    std::string detail;
    size_t requests;
  } rows[] = {
      {"refused", {{403, "{}"}}, {}, false, ErrorProto::kPermissionDenied,
       "Creating image node-img failed with error kPermissionDenied", 1},
      {"exists already and is ready", {{409, "{}"}}, {}, true, ErrorProto::kNoError, "", 2},
      {"a failed listing is not retried", {{200, "{}"}}, {{503, ""}}, false, ErrorProto::kRetry,
       "Listing images failed with error kRetry", 2},
      // Another image with the name as prefix, listed first, decides.
      {"the first listed image decides", {{200, "{}"}},
       {{200, R"({"items":[{"name":"node-img-2","status":"READY"},{"name":"node-img","status":"PENDING"}]})"}},
       false, ErrorProto::kNoError, "", 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Needed per row: the request count below is absolute, and a scripted answer or stored image
    // of one row must not reach the next.
    ASSERT_TRUE(fake_->Reset());
    Script("POST", kImages, r.posts);
    if (!r.lists.empty()) Script("GET", kImages, r.lists);
    if (r.exists) {
      ASSERT_TRUE(ComputePut(fake_, kImages, Parse(R"({"name": "node-img", "status": "READY"})")));
    }
    auto op = Creation();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(fake_->Requests().size(), r.requests);
  }
}

TEST_F(ImageOpsTest, ListsImages) {
  for (const char* name : {"node-img", "node-img-2", "other"}) {
    Json::Value image(Json::objectValue);
    image["name"] = name;
    image["status"] = "READY";
    ASSERT_TRUE(ComputePut(fake_, kImages, image));
  }
  // page_size 0 puts everything on one page. With 2, the three names need two requests (2 + 1),
  // hence pages = 2; the operation is expected to join them in order.
  const struct {
    const char* name;
    std::string image_name;
    int page_size;
    std::string query;
    std::vector<std::string> names;
    Json::ArrayIndex pages = 1;
  } rows[] = {
      {"every image", "", 0, "", {"node-img", "node-img-2", "other"}},
      {"by prefix", "node-img", 0, "?filter=name%20eq%20node-img.%2A", {"node-img", "node-img-2"}},
      {"a blank escaped", "node img", 0, "?filter=name%20eq%20node%20img.%2A", {}},
      {"every page", "", 2, "", {"node-img", "node-img-2", "other"}, 2},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(ComputeConfig(fake_, 1, r.page_size));
    // The log keeps growing across rows, so this row's requests begin at its former length.
    const Json::ArrayIndex before = fake_->Requests().size();
    ListImagesOp::Params p;
    Base(&p);
    p.image_name = r.image_name;
    auto op = std::make_shared<ListImagesOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), before + r.pages);
    EXPECT_EQ(requests[before]["path"].asString(), kImages + r.query);
    ASSERT_TRUE(op->result());
    std::vector<std::string> names;
    for (const auto& image : op->result()->items()) names.push_back(image.name());
    EXPECT_EQ(names, r.names);
  }

  // Clears the log filled by the rows above; the single request counted at the end shows that the
  // 503 was not retried.
  ASSERT_TRUE(fake_->Reset());
  Script("GET", kImages, {{503, ""}});
  ListImagesOp::Params p;
  Base(&p);
  auto op = std::make_shared<ListImagesOp>(p);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kRetry);
  EXPECT_EQ(op->error_detail(), "Listing images failed with error kRetry");
  EXPECT_FALSE(op->result());
  EXPECT_EQ(fake_->Requests().size(), 1u);
}

TEST_F(ImageOpsTest, DeletesImagesAndObjects) {
  ASSERT_TRUE(ComputePut(fake_, kImages, Parse(R"({"name": "node-img", "status": "READY"})")));
  // The rows build on each other: the first deletes the stored node-img, so the second meets a
  // missing image and still expects kNoError. The refused names expect no request at all, which
  // leaves their path empty.
  const struct {
    const char* name;
    bool image;
    std::string target;  // image name, or bucket "/" object
    std::string path;
    std::vector<std::pair<int, std::string>> answers;  // empty: the Compute mode
    ErrorProto::Type error;
    std::string detail;
    size_t requests;
  } rows[] = {
      {"an image", true, "node-img", kImages + "/node-img", {}, ErrorProto::kNoError, "", 1},
      {"a missing image", true, "node-img", kImages + "/node-img", {}, ErrorProto::kNoError, "", 1},
      {"an image deletion is not retried", true, "img-2", kImages + "/img-2", {{503, ""}},
       ErrorProto::kRetry, "Deleting image img-2 failed with error kRetry", 1},
      {"an object", false, "b1/dir/image.tar.gz", "/b1/dir/image.tar.gz", {{204, ""}},
       ErrorProto::kNoError, "", 1},
      {"a blank in an object name", false, "b1/dir/my image", "/b1/dir/my%20image", {{404, ""}},
       ErrorProto::kNoError, "", 1},
      {"a refused object deletion", false, "b1/o", "/b1/o", {{403, "{}"}},
       ErrorProto::kPermissionDenied, "Deleting object o failed with error kPermissionDenied", 1},
      {"an object name that climbs", false, "b1/../b2/o", "", {}, ErrorProto::kInvalidRequest,
       "Invalid object name: '../b2/o'", 0},
      {"an image name with a slash", true, "a/b", "", {}, ErrorProto::kInvalidRequest,
       "Invalid image name: 'a/b'", 0},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const Json::ArrayIndex before = fake_->Requests().size();
    if (!r.answers.empty()) Script("DELETE", r.path, r.answers);
    std::shared_ptr<misc::BaseOp> op;
    if (r.image) {
      DeleteImageOp::Params p;
      Base(&p);
      p.image_name = r.target;
      op = std::make_shared<DeleteImageOp>(p);
    } else {
      DeleteObjectOp::Params p;
      Base(&p);
      // Only the first slash separates: "b1/../b2/o" becomes bucket b1 and object "../b2/o", the
      // text named in the expected detail.
      const size_t slash = r.target.find('/');
      p.bucket_name = r.target.substr(0, slash);
      p.object_name = r.target.substr(slash + 1);
      op = std::make_shared<DeleteObjectOp>(p);
    }
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error);
    EXPECT_EQ(op->error_detail(), r.detail);
    const Json::Value requests = fake_->Requests();
    ASSERT_EQ(requests.size(), before + r.requests);
    if (r.requests) { EXPECT_EQ(requests[before]["path"].asString(), r.path); }
  }
  // node-img was the only image stored, so after its deletion the collection is absent and reads
  // as null.
  EXPECT_TRUE(ComputeDump(fake_)[kImages].isNull());
}

// A recording stand-in for gsutil: writes each argument on a line of its own
// to args.txt, prints to both streams, then ends as its first argument says.
class UploadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    stub_ = dir_.Path("gsutil");
    // Arguments go one per line, so a blank inside an argument differs from two arguments. The
    // first argument, taken from the command flag, picks exit 0, exit 1 or a SIGKILL of the script
    // itself.
    std::ofstream(stub_) << "#!/bin/sh\n"
                            "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args.txt\"\n"
                            "echo copied; echo progress >&2\n"
                            "case \"$1\" in ok) exit 0;; fail) exit 1;; kill) kill -9 $$;; esac\n";
    chmod(stub_.c_str(), 0755);
  }
  // Run overwrites this global flag; other tests in the process must find the value again.
  void TearDown() override { FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = "gsutil cp"; }

  std::pair<int32_t, std::string> Run(const std::string& command, const std::string& file,
                                      const std::string& object) {
    FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = command;
    GcpConnectorInterface::UploadFileToStorageParams p;
    p.op_context = connectors::MakeOpContext("upload_test");
    p.progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
    p.bucket_name = "b1";
    p.local_file_path = file;
    p.object_name = object;
    auto op = std::make_shared<UploadFileToStorageOp>(std::move(p));
    return connectors::RunOpToEnd(op, op->runner());
  }
  // Gives empty text when the script never ran, since the file cannot be opened then.
  std::string Args() {
    std::ifstream in(dir_.Path("args.txt"));
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  tarvex::testing::ScopedTempDir dir_{"upload_test"};
  std::string stub_;
  std::vector<std::string> reports_;
};

TEST_F(UploadTest, TheFileAndTheTargetAreOneArgumentEach) {
  util::misc::testing::LogCapture logs;
  const std::string file = dir_.Path("my image $(touch pwned) `id`;.tar.gz");
  // The two blanks before cp must not produce an empty argument: the script sees ok, -m, cp, the
  // file and the target, five lines.
  auto [error, detail] = Run(stub_ + " ok -m  cp", file, "dir/image.tar.gz");
  EXPECT_EQ(error, ErrorProto::kNoError) << detail;
  EXPECT_EQ(Args(), "ok\n-m\ncp\n" + file + "\ngs://b1/dir/image.tar.gz\n");
  struct stat st;
  // A shell reading the file name would create pwned in its working directory; the test's own
  // directory and the one beside the script are both looked at.
  EXPECT_NE(stat("pwned", &st), 0);
  EXPECT_NE(stat(dir_.Path("pwned").c_str(), &st), 0);
  EXPECT_TRUE(reports_.empty());
  const std::string log = logs.text();
  EXPECT_NE(log.find("File uploader stdout: copied"), std::string::npos) << log;
  EXPECT_NE(log.find("File uploader stderr: progress"), std::string::npos) << log;
}

TEST_F(UploadTest, FailuresOfTheCopy) {
  // The exit status is the error type as it stands.
  const struct {
    const char* name;
    std::string command;
    // Where the process exited, its status; 127 is what a shell gives for a command it cannot
    // find.
    int32_t error;
    std::string detail;  // its beginning
    std::string holds;   // a part of it
  } rows[] = {
      {"status 1 reads as kRetry", stub_ + " fail cp", 1, "Subprocess failed, exit code: 1", ""},
      {"no such program", dir_.Path("no-gsutil") + " cp", 127, "Subprocess failed, exit code: 127",
       ""},
      {"ended by a signal", stub_ + " kill cp", ErrorProto::kCloudClusterCreateError, "", "9"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    reports_.clear();
    auto [error, detail] = Run(r.command, "/f", "o");
    EXPECT_EQ(error, r.error);
    // An empty detail compares two empty strings and an empty holds is found at position 0, so for
    // such fields only the check for a non-empty text has force.
    EXPECT_EQ(detail.substr(0, r.detail.size()), r.detail);
    EXPECT_NE(detail.find(r.holds), std::string::npos) << detail;
    EXPECT_FALSE(detail.empty());
    EXPECT_EQ(reports_, std::vector<std::string>{"File uploader failed with error code: " +
                                                 std::to_string(r.error) + ", details: " + detail});
  }

  // A bucket that would change the target runs nothing.
  reports_.clear();
  // The rows above left their arguments here; without the removal the empty Args() below would
  // prove nothing.
  std::remove(dir_.Path("args.txt").c_str());
  GcpConnectorInterface::UploadFileToStorageParams p;
  p.op_context = connectors::MakeOpContext("upload_test");
  p.progress_reporter = [this](const std::string& t) { reports_.push_back(t); };
  p.bucket_name = "b1/other";
  p.local_file_path = "/f";
  p.object_name = "o";
  // A command that would succeed, so the error can come from the bucket check alone.
  FLAGS_pellix_cloud_gcp_gsutil_copy_cmd = stub_ + " ok cp";
  auto op = std::make_shared<UploadFileToStorageOp>(std::move(p));
  EXPECT_EQ(connectors::RunOpToEnd(op, op->runner()).first, ErrorProto::kInvalidRequest);
  EXPECT_TRUE(Args().empty());
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
