// The Blob service operations on the cloud REST fake (reached through the
// blob endpoint setting): the requests they send, how answers end them,
// retries in virtual time, and the calls azurite does not serve (the
// page-range difference, Put Page From URL), played with golden answers.

#include <gflags/gflags.h>
#include <gtest/gtest.h>
#include <json/json.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "open_util/base/zero_copy_buffer.h"
#include "pellix/cloud/connectors/azure/ops/copy_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/create_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/delete_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/get_blob_range_op.h"
#include "pellix/cloud/connectors/azure/ops/get_operation_status_op.h"
#include "pellix/cloud/connectors/azure/ops/get_page_ranges_op.h"
#include "pellix/cloud/connectors/azure/ops/list_storage_blobs_op.h"
#include "pellix/cloud/connectors/azure/ops/set_blob_properties_op.h"
#include "pellix/cloud/connectors/azure/ops/snapshot_blob_op.h"
#include "pellix/cloud/connectors/azure/ops/testing/arm_op_table.h"
#include "pellix/cloud/connectors/azure/ops/write_page_range_op.h"
#include "testing/base/log_capture.h"

namespace tarvex::pellix::cloud::azure {
namespace {

using base::ErrorProto;
using Params = AzureConnectorInterface;

// Base64 of "KEY1".
constexpr char kKey[] = "S0VZMQ==";
// The key lookup path for account acct in group rg of subscription sub-1. Tests script it for
// operations that are given no access key and so must ask for one before signing.
constexpr char kKeysPath[] =
    "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Storage/storageAccounts/acct/listKeys";
// HeaderOf returns this when a request lacks the header, so a row can demand that a header is not
// sent by expecting this value.
constexpr char kAbsent[] = "<absent>";

// A page-range difference as the Blob service answers it.
constexpr char kDiffXml[] =
    R"(<?xml version="1.0" encoding="utf-8"?><PageList><PageRange><Start>0</Start><End>511</End></PageRange>)"
    R"(<ClearRange><Start>512</Start><End>1023</End></ClearRange>)"
    R"(<PageRange><Start>4096</Start><End>8191</End></PageRange></PageList>)";

// Builds one page of a blob listing. An empty marker leaves NextMarker empty, which ends the
// listing; any other marker makes the operation ask for another page. Names and marker go in
// unescaped, so pass none that holds &, < or >.
std::string BlobPage(const std::vector<std::string>& names, const std::string& marker) {
  std::string xml = R"(<?xml version="1.0" encoding="utf-8"?><EnumerationResults><Blobs>)";
  for (const auto& n : names) xml += "<Blob><Name>" + n + "</Name><Properties/></Blob>";
  return xml + "</Blobs><NextMarker>" + marker + "</NextMarker></EnumerationResults>";
}

// Fixture that points the blob endpoint flag at the fake, so blob requests and key lookups reach
// the same server and are recorded in one list. Tests script answers, run an operation to its end,
// then check the result and the recorded requests.
class BlobOpsTest : public ArmOpTest {
 public:
  void SetUp() override {
    ArmOpTest::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be checked again here
    // before fake_ is used.
    if (IsSkipped()) return;
    FLAGS_pellix_azure_blob_endpoint = fake_->host();
  }
  void TearDown() override {
    // The flag is global to the process. Clearing it keeps a later test from being sent to this
    // test's fake.
    FLAGS_pellix_azure_blob_endpoint = "";
    ArmOpTest::TearDown();
  }

  // Fills the parts that the parameter structs with base_params and storage_params share: account
  // acct, container c, group rg and a key. The caller still has to set the blob name and whatever
  // the operation itself needs.
  template <typename P>
  P Storage() {
    P p;
    p.base_params = Base();
    p.storage_params.resource_group_name = "rg";
    p.storage_params.storage_account_name = "acct";
    p.storage_params.storage_container_name = "c";
    // With a key at hand the operation signs at once and sends no listKeys request. Tests of the
    // lookup build their parameters without it.
    p.storage_params.storage_access_key = kKey;
    return p;
  }
  // The account is the first path segment, not part of the host name, because the fake is a single
  // host: "b.vhd" gives /acct/c/b.vhd on it.
  std::string BlobUrl(const std::string& blob) const { return Url("/acct/c/" + blob); }

  // The requests the fake saw with this method, in order.
  std::vector<Json::Value> Sent(const std::string& method) {
    // Filtering by method keeps key lookups, which are POSTs, out of the counts of PUT, GET, HEAD
    // and DELETE.
    std::vector<Json::Value> out;
    for (const auto& r : fake_->Requests()) {
      if (r["method"].asString() == method) out.push_back(r);
    }
    return out;
  }
  // Looks the name up without regard to case, as HTTP header names have none, and returns the
  // first value recorded for it.
  static std::string HeaderOf(const Json::Value& request, const std::string& name) {
    for (const auto& n : request["headers"].getMemberNames()) {
      if (strcasecmp(n.c_str(), name.c_str()) == 0) return request["headers"][n][0].asString();
    }
    return kAbsent;
  }

  // Parameters for a copy to /acct/c/d.vhd. With src_url empty the operation builds the source URL
  // from the three source names, giving /src/sc/s.vhd on the blob endpoint. The destination key is
  // set, so no lookup comes first.
  std::shared_ptr<CopyBlobOp> NewCopy(bool wait, const std::string& src_url = "") {
    Params::CopyBlobParams c;
    c.base_params = Base();
    c.resource_group_name = "rg";
    c.src_blob_url = src_url;
    c.src_storage_account_name = "src";
    c.src_storage_container_name = "sc";
    c.src_blob_name = "s.vhd";
    c.dest_storage_account_name = "acct";
    c.dest_storage_container_name = "c";
    c.dest_blob_name = "d.vhd";
    c.dest_storage_access_key = kKey;
    c.wait_for_completion = wait;
    return std::make_shared<CopyBlobOp>(std::move(c));
  }
};

// Runs each row's operation against a freshly reset fake and compares the one request it sends:
// path with query, chosen headers, signature form and body. It also checks that neither the access
// key nor a URL signature reaches the logs.
TEST_F(BlobOpsTest, RequestsOfEveryOperation) {
  // One operation and the request it must send. The make function is called in the loop, after the
  // reset and the switch of cloud type, not while the table is built.
  struct Row {
    const char* name;
    SubscriptionType type;
    std::function<std::shared_ptr<misc::BaseOp>(BlobOpsTest*)> make;
    std::string method;
    std::string path;  // scripted and expected, query included
    Json::Value answer;
    std::map<std::string, std::string> headers;  // kAbsent: not sent
    std::string body;
  };
  // It already starts with "?", so an operation that adds its own query must join it with "&", as
  // in "?sv=2019&sig=SECRET&comp=page". The word SECRET is what the loop searches the logs for.
  const std::string sas = "?sv=2019&sig=SECRET";
  // A row lists just the headers that matter to it; others that are sent go unchecked. Listing
  // Authorization marks the row as unsigned and turns off the SharedKey check below.
  const std::vector<Row> rows = {
      {"create blob", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::CreateBlobParams>();
         p.blob_name = "b.vhd";
         // The blob's size travels in x-ms-blob-content-length. Content-Length is 0 because
         // creating a page blob sends no pages.
         p.blob_size = 1048576;
         return std::make_shared<CreateBlobOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd", CloudRestFake::Answer(201),
       {{"x-ms-version", "2018-11-09"}, {"x-ms-blob-type", "PageBlob"}, {"x-ms-blob-content-length", "1048576"},
        {"Content-Length", "0"}}, ""},
      {"create blob on Azure Stack", kAzureStackADFS,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::CreateBlobParams>();
         p.blob_name = "b.vhd";
         // The same call as in the row before, but the Azure Stack context must bring the version
         // header down from 2018-11-09 to 2017-11-09.
         p.blob_size = 512;
         return std::make_shared<CreateBlobOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd", CloudRestFake::Answer(201), {{"x-ms-version", "2017-11-09"}}, ""},
      {"write pages", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::WritePageRangeParams>();
         p.dest_blob_name = "b.vhd";
         // Range ends are inclusive: offset 512 and length 512 give 512 + 512 - 1 = 1023, so
         // "bytes=512-1023".
         p.dest_offset = 512;
         p.length = 512;
         p.data = ZeroCopyBuffer::FromString(std::string(512, 'x'));
         return std::make_shared<WritePageRangeOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd?comp=page", CloudRestFake::Answer(201),
       {{"x-ms-version", "2019-02-02"}, {"x-ms-range", "bytes=512-1023"}, {"x-ms-page-write", "update"},
        {"Content-Length", "512"}, {"Range", kAbsent}},
       std::string(512, 'x')},
      {"clear pages", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::WritePageRangeParams>();
         p.dest_blob_name = "b.vhd";
         p.length = 1024;
         p.clear_range = true;
         // Data handed in along with clear_range must not be sent: the row expects an empty body
         // and Content-Length 0. The range, with no offset set, is bytes=0-1023 and goes in Range
         // instead of x-ms-range.
         p.data = ZeroCopyBuffer::FromString("ignored");
         return std::make_shared<WritePageRangeOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd?comp=page", CloudRestFake::Answer(201),
       {{"Range", "bytes=0-1023"}, {"x-ms-range", kAbsent}, {"x-ms-page-write", "clear"}, {"Content-Length", "0"}},
       ""},
      {"write pages to a signed URL", kAzureCommercial,
       [sas](BlobOpsTest* t) {
         // Built without Storage(), so there is no account, container or key. The URL carries its
         // own signature, and the request must therefore have neither Authorization nor x-ms-date.
         Params::WritePageRangeParams p;
         p.base_params = t->Base();
         p.dest_blob_url = t->BlobUrl("b.vhd") + sas;
         p.is_sas_dest = true;
         p.length = 512;
         p.data = ZeroCopyBuffer::FromString(std::string(512, 'y'));
         return std::make_shared<WritePageRangeOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd" + sas + "&comp=page", CloudRestFake::Answer(201),
       {{"Authorization", kAbsent}, {"x-ms-date", kAbsent}, {"x-ms-version", "2019-02-02"}}, std::string(512, 'y')},
      {"write pages from a URL, government cloud", kAzureGovCloud,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::WritePageRangeParams>();
         p.dest_blob_name = "b.vhd";
         p.write_from_url = true;
         // The source URL has to reach the service whole, signature included, in x-ms-copy-source,
         // yet must not show up in the logs.
         p.source_url = "https://src.example/sc/s.vhd?sig=SECRET";
         // Source and destination ranges share one length but have their own offsets: 4096 + 512 -
         // 1 = 4607 for the source, 0 to 511 for the destination. The bytes come from the source,
         // so the request body is empty.
         p.source_offset = 4096;
         p.dest_offset = 0;
         p.length = 512;
         return std::make_shared<WritePageRangeOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd?comp=page", CloudRestFake::Answer(201),
       {{"x-ms-version", "2018-11-09"}, {"Content-Length", "0"}, {"x-ms-source-range", "bytes=4096-4607"},
        {"x-ms-range", "bytes=0-511"}, {"x-ms-copy-source", "https://src.example/sc/s.vhd?sig=SECRET"}},
       ""},
      {"page range difference", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::GetPageRangesParams>();
         p.blob_name = "b.vhd";
         // Both snapshots go into the query, in the order snapshot, prevsnapshot. No offsets are
         // set, so the range stays open-ended as "bytes=0-".
         p.snapshot = "S2";
         p.prev_snapshot = "S1";
         return std::make_shared<GetPageRangesOp>(std::move(p));
       },
       "GET", "/acct/c/b.vhd?comp=pagelist&snapshot=S2&prevsnapshot=S1", CloudRestFake::Answer(200, kDiffXml),
       {{"x-ms-version", "2017-11-09"}, {"x-ms-range", "bytes=0-"}, {"x-ms-previous-snapshot-url", kAbsent}}, ""},
      {"page ranges of a signed URL", kAzureCommercial,
       [sas](BlobOpsTest* t) {
         Params::GetPageRangesParams p;
         p.base_params = t->Base();
         p.src_url = t->BlobUrl("b.vhd") + sas;
         p.is_sas_src = true;
         p.start_offset = 4096;
         // The end offset is already inclusive and goes into the range unchanged, unlike the
         // offset and length pairs of the read and write rows.
         p.end_offset = 8191;
         // A previous snapshot given as a URL goes into a header, not into prevsnapshot in the
         // query, and the row expects the later version 2019-04-04 with it.
         p.prev_snapshot_url = "https://x/acct/c/b.vhd?snapshot=S1";
         return std::make_shared<GetPageRangesOp>(std::move(p));
       },
       "GET", "/acct/c/b.vhd" + sas + "&comp=pagelist", CloudRestFake::Answer(200, kDiffXml),
       {{"x-ms-version", "2019-04-04"}, {"x-ms-range", "bytes=4096-8191"}, {"Authorization", kAbsent},
        {"x-ms-previous-snapshot-url", "https://x/acct/c/b.vhd?snapshot=S1"}},
       ""},
      {"ranged read", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::GetBlobRangeParams>();
         p.blob_name = "b.vhd";
         p.snapshot_id = "S1";
         p.offset = 1024;
         // Exactly 4 MiB, the longest range for which the service will return an MD5, so the hash
         // is still asked for. The range ends at 1024 + 4194304 - 1 = 4195327.
         p.length = 4194304;
         p.get_content_md5 = true;
         return std::make_shared<GetBlobRangeOp>(std::move(p));
       },
       "GET", "/acct/c/b.vhd?snapshot=S1", CloudRestFake::Answer(206, "data"),
       {{"x-ms-range", "bytes=1024-4195327"}, {"x-ms-range-get-content-md5", "true"}, {"x-ms-version", "2017-11-09"}},
       ""},
      {"ranged read past 4 MiB without the hash", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::GetBlobRangeParams>();
         p.blob_name = "b.vhd";
         p.offset = 0;
         // One byte over 4 MiB. The service refuses to hash such a range, so the operation must
         // leave the hash header out even though the caller asked for it; the read itself still
         // goes ahead.
         p.length = 4194305;
         p.get_content_md5 = true;
         return std::make_shared<GetBlobRangeOp>(std::move(p));
       },
       "GET", "/acct/c/b.vhd", CloudRestFake::Answer(206, "data"),
       {{"x-ms-range", "bytes=0-4194304"}, {"x-ms-range-get-content-md5", kAbsent}}, ""},
      {"resize", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::SetBlobPropertiesParams>();
         p.blob_name = "b.vhd";
         p.blob_size = -512;
         return std::make_shared<SetBlobPropertiesOp>(std::move(p));
       },
       "PUT", "/acct/c/b.vhd?comp=properties", CloudRestFake::Answer(200),
       {{"x-ms-blob-content-length", "-512"}, {"x-ms-content-length", kAbsent}, {"Content-Length", "0"}}, ""},
      {"delete a snapshot", kAzureCommercial,
       [](BlobOpsTest* t) {
         auto p = t->Storage<Params::DeleteBlobParams>();
         p.blob_name = "b.vhd";
         // The snapshot is named in the query, so only it is deleted. x-ms-delete-snapshots must
         // be missing, as the service takes that header only on requests for the base blob.
         p.snapshot_id = "S1";
         return std::make_shared<DeleteBlobOp>(std::move(p));
       },
       "DELETE", "/acct/c/b.vhd?snapshot=S1", CloudRestFake::Answer(202),
       {{"Content-Length", "0"}, {"x-ms-delete-snapshots", kAbsent}}, ""},
      {"copy", kAzureCommercial, [](BlobOpsTest* t) { return t->NewCopy(false); }, "PUT", "/acct/c/d.vhd",
       CloudRestFake::Answer(202),
       {{"x-ms-copy-source", "https://" + fake_->host() + "/src/sc/s.vhd"}, {"x-ms-version", "2017-11-09"}}, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Rows share paths, so scripts and recorded requests of the row before have to go; otherwise
    // the count of one request below would not hold.
    ASSERT_TRUE(fake_->Reset());
    // The cloud type has to be set before the operation is made and run, because the expected
    // x-ms-version depends on it.
    UseContext(row.type);
    fake_->Script(row.method, row.path, row.answer);
    // Starts before the operation is made, so that lines logged while it is built are searched as
    // well as those from its run.
    util::misc::testing::LogCapture logs;
    auto op = row.make(this);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
    const auto sent = Sent(row.method);
    // An assertion, not an expectation, since sent[0] is read next. On failure it prints every
    // recorded request.
    ASSERT_EQ(sent.size(), 1u) << Json::FastWriter().write(fake_->Requests());
    EXPECT_EQ(sent[0]["path"].asString(), row.path);
    for (const auto& [name, value] : row.headers) EXPECT_EQ(HeaderOf(sent[0], name), value) << name;
    const bool signed_request = row.headers.count("Authorization") == 0;
    if (signed_request) {
      // rfind from position 0 is a test for a prefix. Only the scheme and the account are
      // compared; the signature that follows covers the date and so differs from run to run.
      EXPECT_EQ(HeaderOf(sent[0], "Authorization").rfind("SharedKey acct:", 0), 0u);
      EXPECT_NE(HeaderOf(sent[0], "x-ms-date"), kAbsent);
    }
    EXPECT_EQ(sent[0]["body"].asString(), row.body);
    EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
    EXPECT_EQ(logs.text().find(kKey), std::string::npos);
  }
}

// Checks how answers become results for page ranges, ranged reads and blob properties, one after
// another, with the fake reset in between.
TEST_F(BlobOpsTest, ResultsReadFromTheAnswers) {
  // The page-range difference, with golden XML.
  fake_->Script("GET", "/acct/c/b.vhd", CloudRestFake::Answer(200, kDiffXml));
  auto p = Storage<Params::GetPageRangesParams>();
  p.blob_name = "b.vhd";
  p.snapshot = "S2";
  p.prev_snapshot = "S1";
  auto ranges = std::make_shared<GetPageRangesOp>(std::move(p));
  ASSERT_TRUE(RunToEnd(ranges));
  using RangeList = std::vector<std::pair<int64_t, int64_t>>;
  // The operation splits the XML's mixed list in two, page ranges and cleared ranges, each in
  // document order and with the inclusive ends kept as they are.
  EXPECT_EQ(ranges->result()->page_ranges, (RangeList{{0, 511}, {4096, 8191}}));
  EXPECT_EQ(ranges->result()->clear_ranges, (RangeList{{512, 1023}}));

  // A 206 gives offset and hash; a 200 neither.
  for (int status : {206, 200}) {
    SCOPED_TRACE(status);
    ASSERT_TRUE(fake_->Reset());
    Json::Value headers;
    // Sent with both statuses, so the 200 round shows that the operation drops the hash by status
    // and not because the header is missing.
    headers["Content-MD5"] = "bWQ1";
    fake_->Script("GET", "/acct/c/b.vhd", CloudRestFake::Answer(status, "abcd", headers));
    auto r = Storage<Params::GetBlobRangeParams>();
    r.blob_name = "b.vhd";
    r.offset = 512;
    r.length = 4;
    auto read = std::make_shared<GetBlobRangeOp>(std::move(r));
    ASSERT_TRUE(RunToEnd(read));
    EXPECT_EQ(read->error(), ErrorProto::kNoError);
    EXPECT_EQ(read->result()->data, "abcd");
    EXPECT_EQ(read->result()->content_length, 4);
    // Status 206 confirms that the requested range was served, so the offset is the 512 asked for.
    // With 200 the answer starts at the beginning of the blob, hence 0.
    EXPECT_EQ(read->result()->offset, status == 206 ? 512 : 0);
    EXPECT_EQ(read->result()->content_md5, status == 206 ? "bWQ1" : "");
    EXPECT_EQ(read->result()->blob_name, "b.vhd");
  }

  // Properties: logical size is the size less 512; no sequence number is 0.
  ASSERT_TRUE(fake_->Reset());
  Json::Value headers;
  headers["ETag"] = "\"0x1\"";
  headers["x-ms-lease-state"] = "available";
  headers["x-ms-lease-status"] = "unlocked";
  // The body's 1024 bytes are what gives the HEAD answer its size. The path is scripted without a
  // query and still answers the request for ?snapshot=S1 checked below.
  fake_->Script("HEAD", "/acct/c/b.vhd", CloudRestFake::Answer(200, std::string(1024, 'z'), headers));
  auto g = Storage<Params::GetBlobPropertiesParams>();
  g.blob_name = "b.vhd";
  g.snapshot_id = "S1";
  auto props = std::make_shared<GetBlobPropertiesOp>(std::move(g));
  ASSERT_TRUE(RunToEnd(props));
  ASSERT_EQ(props->error(), ErrorProto::kNoError) << props->error_detail();
  EXPECT_EQ(Sent("HEAD")[0]["path"].asString(), "/acct/c/b.vhd?snapshot=S1");
  EXPECT_EQ(props->result()->blob_size_bytes(), 1024);
  EXPECT_EQ(props->result()->blob_logical_size_bytes(), 512);
  EXPECT_EQ(props->result()->blob_sequence_number(), 0);
  EXPECT_EQ(props->result()->blob_etag(), "\"0x1\"");
  EXPECT_EQ(props->result()->lease_state(), "available");
  // The snapshot and the account are not in the scripted headers; the operation carries them over
  // from its parameters. The URL checked next is the plain blob's, without the snapshot query.
  EXPECT_EQ(props->result()->snapshot_id(), "S1");
  EXPECT_EQ(props->result()->blob_url(), BlobUrl("b.vhd"));
  EXPECT_EQ(props->result()->storage_account(), "acct");
}

// Uses blob creation to check how statuses become errors and details, which of them are retried,
// and how long the operation keeps trying.
TEST_F(BlobOpsTest, FailedAnswers) {
  // The sends field counts PUTs including the first, so 1 means that the status was not retried.
  struct Case {
    const char* name;
    std::vector<Json::Value> answers;
    ErrorProto::Type want;
    std::string detail;
    int sends;
  };
  // Must appear word for word at the end of the detail. A 403 without a body gets the fixed text
  // about credentials instead.
  const std::string xml = "<Error><Code>AuthenticationFailed</Code></Error>";
  const std::vector<Case> cases = {
      {"403 with a body", {CloudRestFake::Answer(403, xml)}, ErrorProto::kPermissionDenied,
       "Unable to complete the task. RPC status: 403,  Azure response: " + xml, 1},
      {"403 without", {CloudRestFake::Answer(403)}, ErrorProto::kPermissionDenied, "Invalid credentials provided.", 1},
      {"409", {CloudRestFake::Answer(409)}, ErrorProto::kAlreadyExists, "Unable to complete the task, rpc status: 409",
       1},
      {"503 every time", {Repeat(CloudRestFake::Answer(503))}, ErrorProto::kRetry,
       "Unable to complete the task, rpc status: 503", 10},
      {"503 then created", {CloudRestFake::Answer(503), CloudRestFake::Answer(201)}, ErrorProto::kNoError, "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    // An array scripts successive answers, one for each request: 503 then 201 makes the first send
    // fail and the second succeed. Repeat keeps giving the same answer however often it is asked.
    Json::Value answers(Json::arrayValue);
    for (const auto& a : c.answers) answers.append(a);
    fake_->Script("PUT", "/acct/c/b.vhd", answers);
    auto p = Storage<Params::CreateBlobParams>();
    p.blob_name = "b.vhd";
    p.blob_size = 512;
    auto op = std::make_shared<CreateBlobOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    const auto sent = Sent("PUT");
    EXPECT_EQ(static_cast<int>(sent.size()), c.sends);
    // Each re-send is built and signed anew.
    for (const auto& r : sent) EXPECT_EQ(HeaderOf(r, "Authorization").rfind("SharedKey acct:", 0), 0u);
    // 60, 120, 180, then 240 s between sends.
    if (c.sends == 10) {
      // Ten sends have nine waits between them: 60 + 120 + 180 + 6 * 240 = 1800 virtual seconds.
      EXPECT_EQ(NowSecs() - start, 60 + 120 + 180 + 240 * 6);
    }
  }
}

// Unlike blob creation, which stops at the first 409, reading page ranges sends the whole request
// again on 404 and 409, up to seven times. A 200 whose body cannot be used is not retried.
TEST_F(BlobOpsTest, PageRangesRetryWholeRequestsOnFailures) {
  struct Case {
    const char* name;
    std::vector<Json::Value> answers;
    ErrorProto::Type want;
    int sends;
  };
  const std::string prev_missing = "<Error><Code>PreviousSnapshotNotFound</Code></Error>";
  // The error code in a 409 body decides the result: PreviousSnapshotNotFound counts as
  // kNonExistent, another code as kAlreadyExists. An empty body and a body that is not XML end in
  // different errors, both after one send.
  const std::vector<Case> cases = {
      {"404 every time", {Repeat(CloudRestFake::Answer(404))}, ErrorProto::kNonExistent, 7},
      {"409 previous snapshot gone", {Repeat(CloudRestFake::Answer(409, prev_missing))}, ErrorProto::kNonExistent, 7},
      {"409 other", {Repeat(CloudRestFake::Answer(409, "<Error><Code>Other</Code></Error>"))},
       ErrorProto::kAlreadyExists, 7},
      {"404 then ranges", {CloudRestFake::Answer(404), CloudRestFake::Answer(200, kDiffXml)}, ErrorProto::kNoError, 2},
      {"empty body", {CloudRestFake::Answer(200, "")}, ErrorProto::kInvalidRequest, 1},
      {"not XML", {CloudRestFake::Answer(200, "{}")}, ErrorProto::kCloudInternalError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value answers(Json::arrayValue);
    for (const auto& a : c.answers) answers.append(a);
    fake_->Script("GET", "/acct/c/b.vhd", answers);
    auto p = Storage<Params::GetPageRangesParams>();
    p.blob_name = "b.vhd";
    p.prev_snapshot = "S1";
    auto op = std::make_shared<GetPageRangesOp>(std::move(p));
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(static_cast<int>(Sent("GET").size()), c.sends);
    if (c.sends == 7) {
      // Seven sends have six waits: 5 + 8 + 16 + 3 * 30 = 119 virtual seconds.
      EXPECT_EQ(NowSecs() - start, 5 + 8 + 16 + 30 + 30 + 30);
    }
    if (c.want != ErrorProto::kNoError) {
      // A failed operation must not leave ranges in its result that a caller might take for a
      // complete answer.
      EXPECT_TRUE(op->result()->page_ranges.empty());
    }
  }
}

// Follows a listing over two pages, then through a refused second page and a body that is not XML.
TEST_F(BlobOpsTest, BlobListingPagesAndFailures) {
  // The caller and the operation share this vector. The entry placed in it beforehand shows that
  // the operation appends and does not clear.
  auto list = std::make_shared<std::vector<Params::ListEntityResult>>(1);
  list->front().id = "old";
  // The marker holds a space, "+", "/" and "=", so it must be percent-encoded in the next request.
  // A bare "+" could be read as a space and the service would be handed a different marker.
  fake_->Script("GET", "/acct/c?restype=container&comp=list", CloudRestFake::Answer(200, BlobPage({"a", "d/b"}, "m 2+x/=")));
  fake_->Script("GET", "/acct/c?restype=container&comp=list&marker=m%202%2Bx%2F%3D", CloudRestFake::Answer(200, BlobPage({"c"}, "")));
  auto op = std::make_shared<ListStorageBlobsOp>(Params::ListStorageBlobsParams{Base(), "acct", kKey, "c", list});
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNoError) << op->error_detail();
  std::vector<std::string> got;
  for (const auto& e : *list) got.push_back(e.id + " " + e.name);
  // The id ends in the blob name with its slashes kept, so "d/b" gives "acct/c/c/b/d/b", and the
  // entry's name is the blob URL. "old " ends in a space because that entry has no name.
  EXPECT_EQ(got, (std::vector<std::string>{"old ", "acct/c/c/b/a " + BlobUrl("a"), "acct/c/c/b/d/b " + BlobUrl("d/b"),
                                           "acct/c/c/b/c " + BlobUrl("c")}));

  // A refused second page keeps the first page's entries.
  ASSERT_TRUE(fake_->Reset());
  // Resetting the fake does not touch the vector, and since the operation appends, old entries
  // would spoil the count below.
  list->clear();
  fake_->Script("GET", "/acct/c?restype=container&comp=list", CloudRestFake::Answer(200, BlobPage({"a"}, "m2")));
  fake_->Script("GET", "/acct/c?restype=container&comp=list&marker=m2", CloudRestFake::Answer(403));
  op = std::make_shared<ListStorageBlobsOp>(Params::ListStorageBlobsParams{Base(), "acct", kKey, "c", list});
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kPermissionDenied);
  EXPECT_EQ(list->size(), 1u);

  ASSERT_TRUE(fake_->Reset());
  fake_->Script("GET", "/acct/c?restype=container&comp=list", CloudRestFake::Answer(200, "not xml"));
  op = std::make_shared<ListStorageBlobsOp>(Params::ListStorageBlobsParams{Base(), "acct", kKey, "c", list});
  ASSERT_TRUE(RunToEnd(op));
  // An unreadable listing ends as kRetry, not as the kCloudInternalError that page ranges give for
  // a body that is not XML.
  EXPECT_EQ(op->error(), ErrorProto::kRetry);
  EXPECT_EQ(op->error_detail(), "Fetch storage blob list failed.");
}

// Walks a copy through the states the service can report, first in the answer to the PUT and then,
// when the caller waits, in HEAD requests on the destination blob.
TEST_F(BlobOpsTest, CopyIsFollowedThroughItsStatus) {
  // Makes an answer whose meaning lies in its copy status header. It serves for PUT and HEAD
  // alike; a null description leaves that header out.
  const auto status = [](const char* s, const char* description = nullptr) {
    Json::Value h;
    h["x-ms-copy-status"] = s;
    if (description) h["x-ms-copy-status-description"] = description;
    return CloudRestFake::Answer(202, "", h);
  };
  // The answers to the PUT and to the polls are scripted apart. heads_sent is the number of polls
  // expected, 0 when the PUT's own answer settles the copy.
  struct Case {
    const char* name;
    bool wait;
    std::vector<Json::Value> puts, heads;
    ErrorProto::Type want;
    std::string detail;
    int heads_sent;
  };
  // The URL the operation must build from the source names in NewCopy; the detail for a missing
  // source quotes it.
  const std::string src = "https://" + fake_->host() + "/src/sc/s.vhd";
  // Without waiting, "pending" already counts as success. With waiting, only "success" does:
  // "aborted", "failed" and a missing status end in kCloudInternalError, and a 503 to the PUT is
  // retried before any status is read.
  const std::vector<Case> cases = {
      {"no wait", false, {status("pending")}, {}, ErrorProto::kNoError, "", 0},
      {"success at once", true, {status("success")}, {}, ErrorProto::kNoError, "", 0},
      {"pending twice", true, {status("pending")}, {status("pending"), status("success")}, ErrorProto::kNoError, "", 2},
      {"aborted", true, {status("pending")}, {status("aborted")}, ErrorProto::kCloudInternalError,
       "CopyBlob failed. status aborted description: ", 1},
      {"failed", true, {status("failed", "bad source")}, {}, ErrorProto::kCloudInternalError,
       "CopyBlob failed. status failed description: bad source", 0},
      {"no status", true, {CloudRestFake::Answer(202)}, {}, ErrorProto::kCloudInternalError,
       "Unable to find copy status.", 0},
      {"source missing", true, {CloudRestFake::Answer(404)}, {}, ErrorProto::kNonExistent,
       "Source blob does not exist: " + src, 0},
      {"retried", true, {CloudRestFake::Answer(503), status("success")}, {}, ErrorProto::kNoError, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value puts(Json::arrayValue), heads(Json::arrayValue);
    for (const auto& a : c.puts) puts.append(a);
    for (const auto& a : c.heads) heads.append(a);
    fake_->Script("PUT", "/acct/c/d.vhd", puts);
    // Rows without polls script no HEAD, and the count below checks that none was sent.
    if (!c.heads.empty()) fake_->Script("HEAD", "/acct/c/d.vhd", heads);
    auto op = NewCopy(c.wait);
    const int64_t start = NowSecs();
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(static_cast<int>(Sent("HEAD").size()), c.heads_sent);
    if (c.heads_sent == 2) {
      // The operation waits 30 s before each poll, the first included, so two polls take 60 s.
      EXPECT_EQ(NowSecs() - start, 60);
    }
  }
}

TEST_F(BlobOpsTest, CopyPollEndsAtTheOverallWaitLimit) {
  // Puts the flags back when the test ends, so the short limit set next does not carry over to
  // other tests.
  gflags::FlagSaver saver;
  // With polls at 30, 60 and so on up to 270 s, nine fit in before the limit of 300 s is reached.
  FLAGS_pellix_azure_operation_status_max_wait_secs = 300;
  Json::Value pending;
  pending["x-ms-copy-status"] = "pending";
  fake_->Script("PUT", "/acct/c/d.vhd", CloudRestFake::Answer(202, "", pending));
  // The status never leaves "pending", so the wait limit is the only thing that can end this copy.
  fake_->Script("HEAD", "/acct/c/d.vhd", Repeat(CloudRestFake::Answer(200, "", pending)));
  auto op = NewCopy(true);
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kTimeout) << op->error_detail();
  // Polls 30 s apart until 300 s have passed since the first wait.
  EXPECT_EQ(Sent("HEAD").size(), 9u);
}

// The source is given as a signed URL and the destination without a key, so the operation has to
// fetch the key first and handle two secrets.
TEST_F(BlobOpsTest, CopyKeepsASignedSourceOutOfLogsAndLooksUpTheKey) {
  fake_->Script("POST", kKeysPath,
                CloudRestFake::Answer(200, R"({"keys":[{"value":"S0VZMQ=="},{"value":"S0VZMg=="}]})"));
  // The copy is made to fail because the error detail quotes the source URL, which is where its
  // signature could slip out.
  fake_->Script("PUT", "/acct/c/d.vhd", CloudRestFake::Answer(404));
  Params::CopyBlobParams c;
  c.base_params = Base();
  c.resource_group_name = "rg";
  c.src_blob_url = "https://src.example/sc/s.vhd?sv=1&sig=SECRET";
  c.dest_storage_account_name = "acct";
  c.dest_storage_container_name = "c";
  c.dest_blob_name = "d.vhd";
  util::misc::testing::LogCapture logs;
  auto op = std::make_shared<CopyBlobOp>(std::move(c));
  ASSERT_TRUE(RunToEnd(op));
  EXPECT_EQ(op->error(), ErrorProto::kNonExistent);
  // The detail keeps the URL only up to the "?", while the header checked next must carry it
  // whole, or the service could not read the source.
  EXPECT_EQ(op->error_detail(), "Source blob does not exist: https://src.example/sc/s.vhd");
  EXPECT_EQ(HeaderOf(Sent("PUT")[0], "x-ms-copy-source"), "https://src.example/sc/s.vhd?sv=1&sig=SECRET");
  EXPECT_EQ(Sent("POST").size(), 1u);
  EXPECT_EQ(logs.text().find("SECRET"), std::string::npos);
  EXPECT_EQ(logs.text().find(kKey), std::string::npos);
}

// The blob to delete is given either by URL or by account, container and name. Bad URLs and a
// failed key lookup must end the operation before any DELETE goes out.
TEST_F(BlobOpsTest, DeletionByUrlOrNames) {
  // A null keys or answer value means that this request is not scripted. An empty first_progress
  // skips the progress check.
  struct Case {
    const char* name;
    std::string uri;
    std::string key;
    Json::Value keys;
    Json::Value answer;
    ErrorProto::Type want;
    std::string deleted;  // "" for no DELETE
    std::string first_progress;
  };
  const Json::Value two = CloudRestFake::Answer(200, R"({"keys":[{"value":"S0VZMQ=="},{"value":"S0VZMg=="}]})");
  // A lookup that returns one key where two are expected fails with kCloudInternalError, and
  // nothing is deleted.
  const Json::Value one = CloudRestFake::Answer(200, R"({"keys":[{"value":"S0VZMQ=="}]})");
  // A URL takes precedence over the names: the second row deletes in account other although the
  // parameters name acct. A URL must be https and on the configured blob endpoint, else it is
  // refused as kInvalidRequest.
  const std::vector<Case> cases = {
      {"url, key given", Url("/acct/c/b.vhd"), kKey, Json::Value(), CloudRestFake::Answer(202), ErrorProto::kNoError,
       "/acct/c/b.vhd", "Deleting storage blob"},
      {"url, key looked up", Url("/other/c/b.vhd"), "", two, CloudRestFake::Answer(202), ErrorProto::kNoError,
       "/other/c/b.vhd", "Finding storage key"},
      {"names, already gone", "", kKey, Json::Value(), CloudRestFake::Answer(404), ErrorProto::kNonExistent,
       "/acct/c/b.vhd", "Deleting storage blob"},
      {"one key", "", "", one, Json::Value(), ErrorProto::kCloudInternalError, "", "Finding storage key"},
      {"url of another service", "https://elsewhere.example/acct/c/b.vhd", kKey, Json::Value(), Json::Value(),
       ErrorProto::kInvalidRequest, "", ""},
      {"plain http url", "http://" + fake_->host() + "/acct/c/b.vhd", kKey, Json::Value(), Json::Value(),
       ErrorProto::kInvalidRequest, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    // The progress messages belong to the fixture, not the fake, so the reset leaves them and
    // front() below would return one from an earlier row.
    progress_.clear();
    if (!c.keys.isNull()) {
      // Scripted for both accounts, since the rows that look a key up take the account either from
      // the names, acct, or from the URL, other.
      fake_->Script("POST", kKeysPath, c.keys);
      fake_->Script("POST",
                    "/subscriptions/sub-1/resourceGroups/rg/providers/Microsoft.Storage/storageAccounts/other/listKeys",
                    c.keys);
    }
    if (!c.answer.isNull()) fake_->Script("DELETE", c.deleted, c.answer);
    Params::DeleteBlobParams p;
    p.base_params = Base();
    p.storage_resource_group_name = "rg";
    // When this is empty the operation falls back on the account, container and blob names set
    // below.
    p.storage_uri = c.uri;
    p.storage_params.storage_account_name = "acct";
    p.storage_params.storage_container_name = "c";
    p.blob_name = "b.vhd";
    p.storage_params.storage_access_key = c.key;
    auto op = std::make_shared<DeleteBlobOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want) << op->error_detail();
    const auto deletes = Sent("DELETE");
    EXPECT_EQ(deletes.size(), c.deleted.empty() ? 0u : 1u);
    if (!deletes.empty()) {
      EXPECT_EQ(deletes[0]["path"].asString(), c.deleted);
    }
    if (!c.first_progress.empty()) {
      // Must stop the test here, as front() on an empty container is undefined.
      ASSERT_FALSE(progress_.empty());
      EXPECT_EQ(progress_.front(), c.first_progress);
    }
  }
}

// Taking a snapshot is two requests: a PUT that creates it and returns its id, then a HEAD on that
// snapshot for its size.
TEST_F(BlobOpsTest, SnapshotThenItsProperties) {
  // A null head means that the PUT fails and no properties are scripted. Size -1 means that the
  // size was never learned.
  struct Case {
    const char* name;
    Json::Value put;
    Json::Value head;
    ErrorProto::Type want;
    std::string detail;
    std::string snapshot;
    int64_t size;
  };
  Json::Value made;
  made["x-ms-snapshot"] = "2026-01-01T00:00:00.0000000Z";
  made["ETag"] = "\"0x2\"";
  // Only 201 counts as made; a 200 is an error. If the HEAD fails, the operation fails too, but
  // the result keeps the snapshot id, because the snapshot exists by then and the caller may need
  // to find it.
  const std::vector<Case> cases = {
      {"made", CloudRestFake::Answer(201, "", made), CloudRestFake::Answer(200, std::string(2048, 'z')),
       ErrorProto::kNoError, "", "2026-01-01T00:00:00.0000000Z", 2048},
      {"200 is not made", CloudRestFake::Answer(200), Json::Value(), ErrorProto::kCloudInternalError,
       "Snapshot creation failed with http status code: 200", "", -1},
      {"blob missing", CloudRestFake::Answer(404), Json::Value(), ErrorProto::kNonExistent,
       "Unable to complete the task, rpc status: 404", "", -1},
      {"properties missing", CloudRestFake::Answer(201, "", made), CloudRestFake::Answer(404),
       ErrorProto::kNonExistent, "Failed to get blob info with error: kNonExistent", "2026-01-01T00:00:00.0000000Z",
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    fake_->Script("PUT", "/acct/c/b.vhd", c.put);
    if (!c.head.isNull()) fake_->Script("HEAD", "/acct/c/b.vhd", c.head);
    auto p = Storage<Params::SnapshotBlobParams>();
    p.storage_resource_group_name = "rg";
    p.blob_name = "b.vhd";
    auto op = std::make_shared<SnapshotBlobOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), c.want);
    EXPECT_EQ(op->error_detail(), c.detail);
    EXPECT_EQ(op->result()->snapshot_id, c.snapshot);
    EXPECT_EQ(op->result()->blob_size_bytes, c.size);
    // 2048 gives 2048 - 512 = 1536. An unknown size stays -1 and must not become -1 - 512 = -513.
    EXPECT_EQ(op->result()->blob_logical_size_bytes, c.size < 0 ? -1 : c.size - 512);
    EXPECT_EQ(Sent("PUT")[0]["path"].asString(), "/acct/c/b.vhd?comp=snapshot");
    const auto heads = Sent("HEAD");
    if (!c.head.isNull()) {
      ASSERT_EQ(heads.size(), 1u);
      // The size has to be read from the new snapshot, under the id in the PUT's answer, and not
      // from the base blob, which may change in the meantime.
      EXPECT_EQ(heads[0]["path"].asString(), "/acct/c/b.vhd?snapshot=2026-01-01T00:00:00.0000000Z");
    }
  }
}

// Names become part of the URL path, so bad ones have to be refused locally, as do keys that
// cannot sign.
TEST_F(BlobOpsTest, NamesAndKeysRefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string container, blob, key;
  };
  // Each row breaks one thing. Unchecked, "b?comp=list" would add a query, "../x" would climb out
  // of the container and "c/d" would shift the path by one segment. An empty key is refused here,
  // not looked up, and "***" has no Base64 characters.
  const std::vector<Case> cases = {
      {"empty blob", "c", "", kKey},     {"query in blob", "c", "b?comp=list", kKey},
      {"dots", "c", "../x", kKey},       {"slash in container", "c/d", "b", kKey},
      {"no key", "c", "b", ""},          {"key not Base64", "c", "b", "***"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(fake_->Reset());
    // Starts from valid parameters and overrides three fields, so the refusal can only come from
    // the field the row spoils.
    auto p = Storage<Params::GetBlobRangeParams>();
    p.storage_params.storage_container_name = c.container;
    p.blob_name = c.blob;
    p.storage_params.storage_access_key = c.key;
    auto op = std::make_shared<GetBlobRangeOp>(std::move(p));
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), ErrorProto::kInvalidRequest) << op->error_detail();
    // Covers key lookups too, as it looks at requests of every method.
    EXPECT_TRUE(fake_->Requests().empty());
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::azure
