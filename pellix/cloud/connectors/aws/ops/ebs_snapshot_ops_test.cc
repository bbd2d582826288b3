// EBS snapshot creation, waiting, listing, sharing, deletion and copy against
// the local AWS; pending states come from the shim.

#include <gtest/gtest.h>
#include <algorithm>
#include <stdio.h>

#include <string>
#include <vector>

#include "testing/base/scoped_temp_dir.h"
#include "pellix/cloud/connectors/aws/ops/add_ebs_snapshot_permissions_op.h"
#include "pellix/cloud/connectors/aws/ops/cancel_import_snapshot_task_op.h"
#include "pellix/cloud/connectors/aws/ops/copy_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/create_ebs_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/delete_snapshot_op.h"
#include "pellix/cloud/connectors/aws/ops/fetch_ebs_snapshots_op.h"
#include "pellix/cloud/connectors/aws/ops/get_ebs_snapshot_status_op.h"
#include "open_util/misc/mem_tracer.h"
#include "pellix/cloud/connectors/aws/ops/testing/storage_op_test.h"

namespace tarvex::pellix::cloud::aws {
namespace {

using base::ErrorProto;
using records::EBSSnapshotState;

// The tests fill a params struct, hand it to an op and pass that to Run, which gives back an error
// code and a detail text. Results come through a shared pointer placed in the params, while the
// requests sent are checked through the server's counts and last bodies.
class EbsSnapshotOpsTest : public StorageOpTest {
 protected:
  // gflags variables are global to the process, so a value set in one test would reach the next
  // one. A test that changes another flag has to add its default here.
  void TearDown() override {
    FLAGS_aws_connector_delete_snapshot_retry_all_errors = false;
    FLAGS_aws_connector_presigned_url_validity_secs = 86400;
    FLAGS_mem_tracer_pellix_verbosity = 0;
    // 12 * 3600 is 43200 seconds; the time limit test lowers this to 0.
    FLAGS_aws_connector_snapshot_wait_limit_secs = 12 * 3600;
    StorageOpTest::TearDown();
  }

  // The op shares ownership of out, so the caller keeps its own pointer and reads the id, size and
  // duration from it after the call returns.
  std::pair<int32_t, std::string> CreateSnapshot(const std::string& volume, const std::string& tag,
                                                 bool wait,
                                                 std::shared_ptr<records::CreateEBSSnapshotResult> out) {
    records::CreateEBSSnapshotParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.volume_id = volume;
    p.description = "nightly";
    p.tag_uuid = tag;
    // AWS reserves tag keys that begin with "aws:", so the second tag is there to be left out of
    // the request, and the first to be kept.
    p.tags = {{"team", "storage"}, {"aws:x", "y"}};
    p.wait_for_completion = wait;
    p.result = std::move(out);
    return Run(std::make_shared<CreateEBSSnapshotOp>(std::move(p)));
  }
  // The params come by value: the caller sets just the selectors, and its struct stays unchanged
  // while the base, region and result are filled in here.
  std::pair<int32_t, std::string> Fetch(records::FetchEBSSnapshotsParams p,
                                        std::vector<std::string>* ids) {
    p.base = Base();
    p.region_name = kRegion;
    auto result = std::make_shared<records::FetchEBSSnapshotsResult>();
    p.result = result;
    auto r = Run(std::make_shared<FetchEBSSnapshotsOp>(std::move(p)));
    // Tests reuse one vector for several listings, so ids of an earlier call must go first.
    // Sorting then makes the comparison independent of the order in the answer.
    ids->clear();
    for (const auto& s : result->snapshot_vec) ids->push_back(s.snapshot_id);
    std::sort(ids->begin(), ids->end());
    return r;
  }
};

// The tag works as an idempotency key: a create with a known tag returns the snapshot that bears
// it. The same call is made twice, first with waiting and then without.
TEST_F(EbsSnapshotOpsTest, CreateLooksUpByTagAndWaits) {
  const std::string volume = MakeVolume(3);
  auto first = std::make_shared<records::CreateEBSSnapshotResult>();
  auto r = CreateSnapshot(volume, "snap-tag-1", true, first);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_FALSE(first->snapshot_id.empty());
  EXPECT_EQ(3, first->volume_size_gib);
  EXPECT_GT(first->duration_usecs, 0);
  const std::string body = LastBody("CreateSnapshot");
  EXPECT_EQ("UniqueTag", Field(body, "TagSpecification.1.Tag.1.Key"));
  EXPECT_EQ("team", Field(body, "TagSpecification.1.Tag.2.Key"));
  // Three tags are candidates: UniqueTag, which the op adds itself, then team and aws:x from the
  // caller. A count of 2 shows that aws:x was not sent.
  EXPECT_EQ(2, Fields(body, "TagSpecification.1.Tag.", ".Key"));

  // The same tag again: the first snapshot is handed back, nothing is made.
  ASSERT_TRUE(server_->ClearRules());
  auto again = std::make_shared<records::CreateEBSSnapshotResult>();
  r = CreateSnapshot(volume, "snap-tag-1", false, again);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(first->snapshot_id, again->snapshot_id);
  // The first create did reach the server, so a count of 0 here also relies on ClearRules having
  // restarted the counts.
  EXPECT_EQ(0, Count("", "CreateSnapshot"));

  // Without a volume and without a snapshot bearing the tag.
  r = CreateSnapshot("", "snap-tag-none", false, again);
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Must specify a valid volume id", r.second);
}

// Scripted answers are used up in the order they were added, and the last argument of Rule says
// how many requests it answers. Once they run out, the local AWS answers with the real, completed
// snapshot.
TEST_F(EbsSnapshotOpsTest, StatusWaitsOverPendingProgress) {
  const std::string id = MakeSnapshot();
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                     Snapshots(SnapshotItem(id, "pending", "40%")), 1)));
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                     Snapshots(SnapshotItem(id, "pending", "90%")), 1)));
  ASSERT_TRUE(server_->AddRules(
      Rule("{\"action\": \"DescribeSnapshots\"}", 200, Snapshots(""), 2)));  // not listed yet
  records::GetEBSSnapshotStatusParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.snapshot_id = id;
  p.wait_for_completion = true;
  auto result = std::make_shared<records::GetEBSSnapshotStatusResult>();
  p.result = result;
  auto r = Run(std::make_shared<GetEBSSnapshotStatusOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(id, result->snapshot.snapshot_id);
  EXPECT_EQ(EBSSnapshotState::kComplete, result->snapshot.state);
  // One answer at 40%, one at 90%, two empty listings and the real one make 1 + 1 + 2 + 1 = 5
  // requests. An empty listing in the middle of the wait is therefore asked again and does not end
  // it.
  EXPECT_EQ(5, Count("", "DescribeSnapshots"));
  EXPECT_EQ(1, logs_.Count("Retrying in 0 seconds"));  // after the 90% answer

  // A snapshot in error while polling.
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                     Snapshots(SnapshotItem(id, "pending", "10%")), 1)));
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                     Snapshots(SnapshotItem(id, "error")), 1)));
  // The params were moved into the first op, so they are reset and each field is set again, with a
  // new result object.
  p = {};
  p.base = Base();
  p.region_name = kRegion;
  p.snapshot_id = id;
  p.wait_for_completion = true;
  p.result = std::make_shared<records::GetEBSSnapshotStatusResult>();
  r = Run(std::make_shared<GetEBSSnapshotStatusOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kCloudInternalError, r.first);
  // Nothing follows "Error: " because the scripted item gives just an id and a state, with no
  // message.
  EXPECT_EQ("Failed to get status of " + id + " Error: ", r.second);
}

// An id that stays absent is given up after a fixed number of asks, whether or not the caller
// waits for completion. This bound is separate from the time limit on pending snapshots.
TEST_F(EbsSnapshotOpsTest, ASnapshotThatIsNeverListedFailsAfterFourAsks) {
  // Both passes together ask 2 * 4 = 8 times, so 100 answers are enough to keep the local AWS from
  // answering itself.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200, Snapshots(""), 100)));
  for (bool wait : {false, true}) {
    SCOPED_TRACE(wait);
    logs_.Clear();
    // The rules are not cleared between passes, so the count runs on: from 0 to 4 in the first
    // pass and from 4 to 8 in the second. The difference gives the asks of one pass.
    const int before = Count("", "DescribeSnapshots");
    records::GetEBSSnapshotStatusParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.snapshot_id = "snap-never";
    p.wait_for_completion = wait;
    p.result = std::make_shared<records::GetEBSSnapshotStatusResult>();
    auto r = Run(std::make_shared<GetEBSSnapshotStatusOp>(std::move(p)));
    EXPECT_EQ(ErrorProto::kCloudInternalError, r.first);
    EXPECT_EQ("Snapshot task failed. Snapshot Id: snap-never", r.second);
    EXPECT_EQ(4, Count("", "DescribeSnapshots") - before);
  }
}

// With a limit of 0 seconds the wait is over as soon as it is checked against the clock, which
// lets the test reach the timeout without a long run.
TEST_F(EbsSnapshotOpsTest, StatusWaitEndsAfterItsTimeLimit) {
  FLAGS_aws_connector_snapshot_wait_limit_secs = 0;
  const std::string id = MakeSnapshot();
  // The snapshot stays pending for 1000 answers, so the wait cannot end by completion before the
  // limit is noticed.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200,
                                     Snapshots(SnapshotItem(id, "pending", "1%")), 1000)));
  records::GetEBSSnapshotStatusParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.snapshot_id = id;
  p.wait_for_completion = true;
  p.result = std::make_shared<records::GetEBSSnapshotStatusResult>();
  auto r = Run(std::make_shared<GetEBSSnapshotStatusOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kTimeout, r.first) << r.second;
}

// Snapshot a belongs to the volume made here and b bears the tag, so each selector has one match
// and one snapshot it must leave out. The id listing has to return both.
TEST_F(EbsSnapshotOpsTest, ListingByIdsVolumeAndTag) {
  const std::string volume = MakeVolume(1);
  const std::string a = Aws("create-snapshot --volume-id " + volume)["SnapshotId"].asString();
  const std::string b = MakeSnapshot("list-tag");
  std::vector<std::string> ids;
  records::FetchEBSSnapshotsParams by_ids;
  by_ids.snapshot_ids = {a, b};
  ASSERT_EQ(ErrorProto::kNoError, Fetch(by_ids, &ids).first);
  std::vector<std::string> both = {a, b};
  // Fetch returns sorted ids, and the server's ids have no order tied to creation, so the expected
  // list is sorted as well.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(both, ids);

  records::FetchEBSSnapshotsParams by_volume;
  by_volume.volume_id = volume;
  ASSERT_EQ(ErrorProto::kNoError, Fetch(by_volume, &ids).first);
  EXPECT_EQ(std::vector<std::string>{a}, ids);

  records::FetchEBSSnapshotsParams by_tag;
  by_tag.snapshot_tag = "list-tag";
  ASSERT_EQ(ErrorProto::kNoError, Fetch(by_tag, &ids).first);
  EXPECT_EQ(std::vector<std::string>{b}, ids);

  // The id has the right form but belongs to no snapshot, so the result is kNonExistent and not an
  // empty list with success.
  records::FetchEBSSnapshotsParams unknown;
  unknown.snapshot_ids = {"snap-0123456789abcdef0"};
  EXPECT_EQ(ErrorProto::kNonExistent, Fetch(unknown, &ids).first);

  // With no ids, volume or tag the op refuses the request, so a caller cannot list without a
  // selector by leaving all three empty.
  auto r = Fetch(records::FetchEBSSnapshotsParams(), &ids);
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Must specify a valid snapshot id or volume id or tag", r.second);
}

// The listing's selectors are the trace's attributes; the ids sent are all of them.
TEST_F(EbsSnapshotOpsTest, ListingNamesItsSelectorsInTheTrace) {
  // The first case has four ids because the trace shows at most three and then "..."; its sent
  // part, SnapshotId.4, proves that the shortening stays in the trace and does not touch the
  // request.
  struct Case {
    std::vector<std::string> ids;
    std::string volume, tag;
    std::vector<std::string> want;  // attributes of the trace's first line
    std::string sent;               // a part of the request
  } cases[] = {
      {{"snap-1", "snap-2", "snap-3", "snap-4"}, "", "",
       {" snapshot_id=snap-1,snap-2,snap-3,...", " volume_id=", " tag="}, "SnapshotId.4=snap-4"},
      {{"snap-1"}, "vol-9", "t-1", {" snapshot_id=snap-1", " volume_id=vol-9", " tag=t-1"}, "SnapshotId.1=snap-1"},
      {{}, "vol-9", "", {" snapshot_id=", " volume_id=vol-9", " tag="}, "Filter.1.Name=volume-id"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    records::FetchEBSSnapshotsParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.snapshot_ids = c.ids;
    p.volume_id = c.volume;
    p.snapshot_tag = c.tag;
    p.result = std::make_shared<records::FetchEBSSnapshotsResult>();
    auto op = std::make_shared<FetchEBSSnapshotsOp>(std::move(p));
    auto tracer = misc::MemTracer::CreatePtr("EbsSnapshotListingTest");
    // The tracer has to be attached before Run, since the op writes its attributes there while it
    // runs.
    op->set_mem_tracer(tracer);
    // The outcome is ignored on purpose: ids such as snap-1 and vol-9 are made up, and just the
    // trace and the request sent matter here.
    Run(op);
    const std::string text = tracer->ToString(false);
    // The added space lets an attribute at the end of the line match the search for attr + " ".
    // That closing space makes the match exact: " volume_id= " is found only when the value is
    // empty, and " snapshot_id=snap-1 " does not match a longer list.
    const std::string header = text.substr(0, text.find('\n')) + " ";
    for (const auto& attr : c.want) EXPECT_NE(std::string::npos, header.find(attr + " ")) << header;
    EXPECT_NE(std::string::npos, LastBody("DescribeSnapshots").find(c.sent));
  }
}

// The share is read back from the server with a separate command, so the test sees the stored
// permission and not just the op's own report of success.
TEST_F(EbsSnapshotOpsTest, ShareShowsInTheSnapshotAttribute) {
  const std::string id = MakeSnapshot();
  records::AddEBSSnapshotPermissionsParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.snapshot_id = id;
  p.account_id = "111122223333";
  auto r = Run(std::make_shared<AddEBSSnapshotPermissionsOp>(std::move(p)));
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  Json::Value v = Aws("describe-snapshot-attribute --snapshot-id " + id +
                      " --attribute createVolumePermission");
  ASSERT_EQ(1u, v["CreateVolumePermissions"].size());
  EXPECT_EQ("111122223333", v["CreateVolumePermissions"][0]["UserId"].asString());
}

// The same two scripted refusals meet both flag values. With the flag off, the first refusal is
// final; with it on, even a permission error is retried until the delete succeeds.
TEST_F(EbsSnapshotOpsTest, DeleteWithAndWithoutRetryingAllErrors) {
  for (bool all : {false, true}) {
    SCOPED_TRACE(all);
    // The pass with the flag off uses one of its two scripted failures. Clearing drops the other
    // one, which would otherwise add a failure to the next pass, and restarts the count.
    ASSERT_TRUE(server_->ClearRules());
    FLAGS_aws_connector_delete_snapshot_retry_all_errors = all;
    const std::string id = MakeSnapshot();
    ASSERT_TRUE(Fail("DeleteSnapshot", 403, "UnauthorizedOperation", "not now", 2));
    records::DeleteSnapshotParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.snapshot_id = id;
    auto r = Run(std::make_shared<DeleteSnapshotOp>(std::move(p)));
    if (all) {
      EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
      EXPECT_EQ("", r.second);
      // Two refusals and one success make 3 requests.
      EXPECT_EQ(3, Count("", "DeleteSnapshot"));
      // A filter on snapshot-id gives an empty list for a deleted snapshot, whereas asking by
      // --snapshot-ids would be an error.
      EXPECT_EQ(0u, Aws("describe-snapshots --filters Name=snapshot-id,Values=" + id)["Snapshots"]
                        .size());
    } else {
      EXPECT_EQ(ErrorProto::kPermissionDenied, r.first);
      EXPECT_EQ("Error deleting snapshot. Error: " + std::to_string(ErrorProto::kPermissionDenied) +
                    " msg: not now",
                r.second);
      EXPECT_EQ(1, Count("", "DeleteSnapshot"));
    }
  }
  // The scripted failures are no obstacle here, because the expected detail comes from the op's
  // own check of the id.
  records::DeleteSnapshotParams empty;
  empty.base = Base();
  empty.region_name = kRegion;
  auto r = Run(std::make_shared<DeleteSnapshotOp>(std::move(empty)));
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  EXPECT_EQ("Snapshot id is empty.", r.second);
}

// Recomputes the presigned URL's signature with botocore from the same time
// stamp and keys; "ok" when it matches.
std::string CheckPresignedUrl(const std::string& url, const std::string& key,
                              const std::string& secret) {
  // The script takes the signing parameters out of the query, signs what is left again and
  // compares the signatures. The credential scope reads key/date/region/service/aws4_request, so
  // scope[2] is the region and scope[3] the service. The signature covers the time stamp, so
  // botocore's clock is replaced with X-Amz-Date; with the current time the two would differ.
  static const char kScript[] = R"(
import sys, datetime, urllib.parse
from unittest import mock
import botocore.auth, botocore.awsrequest, botocore.credentials
url, key, secret = sys.argv[1:4]
u = urllib.parse.urlsplit(url)
q = urllib.parse.parse_qsl(u.query, keep_blank_values=True)
d = dict(q)
auth = {'X-Amz-Algorithm', 'X-Amz-Credential', 'X-Amz-Date', 'X-Amz-Expires',
        'X-Amz-SignedHeaders', 'X-Amz-Signature', 'X-Amz-Security-Token'}
rest = urllib.parse.urlencode([(k, v) for k, v in q if k not in auth], quote_via=urllib.parse.quote)
scope = d['X-Amz-Credential'].split('/')
signer = botocore.auth.SigV4QueryAuth(botocore.credentials.Credentials(key, secret), scope[3],
                                      scope[2], expires=int(d['X-Amz-Expires']))
req = botocore.awsrequest.AWSRequest(method='GET', url=urllib.parse.urlunsplit(
    (u.scheme, u.netloc, u.path, rest, '')))
when = datetime.datetime.strptime(d['X-Amz-Date'], '%Y%m%dT%H%M%SZ')
with mock.patch.object(botocore.auth, 'get_current_datetime', return_value=when):
    signer.add_auth(req)
got = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(req.url).query))['X-Amz-Signature']
print('ok' if got == d['X-Amz-Signature'] else 'mismatch ' + got)
)";
  // The interpreter must have botocore installed. An unset or empty variable falls back to python3
  // from the path.
  const char* python = getenv("TARVEX_MOTO_PYTHON");
  // A directory of its own: parallel runs of this test must not share the script.
  ::tarvex::testing::ScopedTempDir dir("presign_check");
  const std::string script = dir.Path("presign_check.py");
  FILE* f = fopen(script.c_str(), "w");
  if (!f) return "no script";
  fputs(kScript, f);
  // Closing writes the buffered text to disk, which has to happen before the interpreter opens the
  // script.
  fclose(f);
  // Error output is merged into the result, so a Python traceback, for example from a missing
  // module, shows up in the failed comparison in place of "ok".
  const std::string cmd = std::string(python && *python ? python : "python3") +
                          " '" + script + "' '" + url + "' '" + key + "' '" + secret +
                          "' 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  char buf[512];
  size_t n;
  while (p && (n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  // The output is read to its end first, then pclose waits for the process. Its exit status is not
  // used: the verdict is the text alone.
  if (p) pclose(p);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A copy is known by its description, which also becomes its Name tag. Three copies of one source
// follow: a new one, a repeat that is reused, and an encrypted one that needs a presigned URL.
TEST_F(EbsSnapshotOpsTest, CopyAcrossRegionsReusedByItsDescription) {
  const std::string source = MakeSnapshot();
  auto copy = [&](const std::string& description, bool encrypted,
                  std::shared_ptr<std::string> out) {
    records::CopySnapshotParams p;
    p.base = Base();
    p.source_snapshot_id = source;
    p.source_region = kRegion;
    p.destination_region = "us-west-2";
    p.description = description;
    p.encrypted = encrypted;
    p.kms_key_id = "alias/backup";
    // The caller's Name loses to the one derived from the description: the request holds Name =
    // "dr copy" as its first tag and team as its second.
    p.tags = {{"Name", "ignored"}, {"team", "dr"}};
    p.result = std::move(out);
    return Run(std::make_shared<CopySnapshotOp>(std::move(p)));
  };
  auto first = std::make_shared<std::string>();
  auto r = copy("dr copy", false, first);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  ASSERT_FALSE(first->empty());
  // Snapshots belong to one region, so the copy has to be looked up in the destination and not in
  // kRegion.
  Json::Value listed = AwsIn("us-west-2", "describe-snapshots --snapshot-ids " + *first);
  ASSERT_EQ(1u, listed["Snapshots"].size());
  EXPECT_EQ("dr copy", listed["Snapshots"][0]["Description"].asString());
  const std::string body = LastBody("CopySnapshot");
  EXPECT_EQ("Name", Field(body, "TagSpecification.1.Tag.1.Key"));
  EXPECT_EQ("dr copy", Field(body, "TagSpecification.1.Tag.1.Value"));
  EXPECT_EQ("team", Field(body, "TagSpecification.1.Tag.2.Key"));
  EXPECT_FALSE(Names(body, "PresignedUrl"));

  // The same description again: reused, no second copy.
  ASSERT_TRUE(server_->ClearRules());
  auto again = std::make_shared<std::string>();
  r = copy("dr copy", false, again);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ(*first, *again);
  EXPECT_EQ(0, Count("", "CopySnapshot"));

  // Encrypted: the presigned URL holds the validity and a good signature, and
  // no log line holds it, also with the request dumps on.
  ASSERT_TRUE(server_->ClearRules());
  logs_.Clear();
  // 600 differs from the default of 86400, so finding X-Amz-Expires=600 proves that the flag is
  // read when the URL is made.
  FLAGS_aws_connector_presigned_url_validity_secs = 600;
  FLAGS_mem_tracer_pellix_verbosity = 1;
  auto encrypted = std::make_shared<std::string>();
  // The empty description keeps this copy from matching "dr copy"; its Name tag then falls back to
  // "copy-snapshot".
  r = copy("", true, encrypted);
  ASSERT_EQ(ErrorProto::kNoError, r.first) << r.second;
  const std::string sent = LastBody("CopySnapshot");
  const std::string url = Field(sent, "PresignedUrl");
  ASSERT_FALSE(url.empty()) << sent;
  EXPECT_NE(std::string::npos, url.find("X-Amz-Expires=600"));
  EXPECT_NE(std::string::npos, url.find("Action=CopySnapshot"));
  EXPECT_TRUE(Has(sent, "Encrypted=true"));
  EXPECT_EQ("alias/backup", Field(sent, "KmsKeyId"));
  EXPECT_EQ("copy-snapshot", Field(sent, "TagSpecification.1.Tag.1.Value"));
  EXPECT_EQ("ok", CheckPresignedUrl(url, server_->info().access_key, server_->info().secret_key));
  // This check gives the two below their meaning: with the dump off, the URL would be missing from
  // the logs for the wrong reason.
  EXPECT_GT(logs_.Count("SourceSnapshotId"), 0);  // the dump is on
  EXPECT_EQ(0, logs_.Count("X-Amz-Signature"));
  EXPECT_EQ(0, logs_.Count("PresignedUrl"));
}

// The params are copied into each op here, not moved, so the second part changes just the fields
// that differ.
TEST_F(EbsSnapshotOpsTest, CopyOfAMissingSourceAndTheKeyHint) {
  records::CopySnapshotParams p;
  p.base = Base();
  p.source_snapshot_id = "snap-0123456789abcdef0";
  p.source_region = kRegion;
  p.result = std::make_shared<std::string>();
  // One empty listing is enough to end the op, so a missing source is reported at once.
  ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"DescribeSnapshots\"}", 200, Snapshots(""), 1)));
  auto r = Run(std::make_shared<CopySnapshotOp>(p));
  EXPECT_EQ(ErrorProto::kNonExistent, r.first);
  EXPECT_EQ("Source snapshot snap-0123456789abcdef0 not found", r.second);

  ASSERT_TRUE(server_->ClearRules());
  p.source_snapshot_id = MakeSnapshot();
  p.encrypted = true;
  p.kms_key_id = "alias/missing";
  // The rule fails a single request, so the error below also shows that this code was not retried
  // into a success.
  ASSERT_TRUE(Fail("CopySnapshot", 400, "InvalidParameterValue", "no such key", 1));
  r = Run(std::make_shared<CopySnapshotOp>(p));
  EXPECT_EQ(ErrorProto::kInvalidRequest, r.first);
  // For an encrypted copy with a rejected key, the detail adds a hint to the server's message,
  // made from the alias and the console page of the region.
  EXPECT_EQ("Error in copying snapshot. Error: 13 msg: no such key. Please create a CMK with alias "
            "alias/missing at https://us-east-1.console.aws.amazon.com/kms/home?region=us-east-1"
            "#/kms/keys/create",
            r.second);
}

// A cancel aims at the task being gone, so InvalidSnapshot.NotFound counts as success, while a
// malformed task id is the caller's mistake and is reported. Each of the three cases ends after
// one request.
TEST_F(EbsSnapshotOpsTest, CancelImportSnapshotTask) {
  struct Case {
    std::string name;
    std::string code;  // scripted error; empty: success
    int32_t type;
    int calls;
  } cases[] = {
      {"cancelled", "", ErrorProto::kNoError, 1},
      {"unknown task", "InvalidConversionTaskId.Malformed", ErrorProto::kInvalidRequest, 1},
      {"not found counts as cancelled", "InvalidSnapshot.NotFound", ErrorProto::kNoError, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(server_->ClearRules());
    if (c.code.empty()) {
      ASSERT_TRUE(server_->AddRules(Rule("{\"action\": \"CancelImportTask\"}", 200,
                                         "<CancelImportTaskResponse><importTaskId>import-snap-1"
                                         "</importTaskId><state>deleting</state>"
                                         "</CancelImportTaskResponse>",
                                         1)));
    } else {
      ASSERT_TRUE(Fail("CancelImportTask", 400, c.code, "task", 1));
    }
    records::CancelImportSnapshotTaskParams p;
    p.base = Base();
    p.region_name = kRegion;
    p.import_snapshot_task_id = "import-snap-1";
    auto r = Run(std::make_shared<CancelImportSnapshotTaskOp>(std::move(p)));
    EXPECT_EQ(c.type, r.first) << r.second;
    EXPECT_EQ(c.calls, Count("", "CancelImportTask"));
    // None of these cases sets a reason, and the field is then left out of the request, not sent
    // empty.
    EXPECT_FALSE(Names(LastBody("CancelImportTask"), "CancelReason"));
  }
}

// A throttled cancel is sent again; the reason travels when given; a caller's
// empty field is refused before any call.
TEST_F(EbsSnapshotOpsTest, CancelImportSnapshotTaskRetryReasonAndRefusals) {
  ASSERT_TRUE(server_->ClearRules());
  ASSERT_TRUE(Fail("CancelImportTask", 503, "RequestLimitExceeded", "slow down", 1));
  // This answer meets the second request, after the throttled one. It ends the op with success and
  // an empty detail, giving 2 requests and one retry message.
  ASSERT_TRUE(Fail("CancelImportTask", 400, "InvalidSnapshot.NotFound", "gone", 1));
  records::CancelImportSnapshotTaskParams p;
  p.base = Base();
  p.region_name = kRegion;
  p.import_snapshot_task_id = "import-snap-2";
  p.cancel_reason = "no longer needed";
  auto r = Run(std::make_shared<CancelImportSnapshotTaskOp>(std::move(p)));
  EXPECT_EQ(ErrorProto::kNoError, r.first) << r.second;
  EXPECT_EQ("", r.second);
  EXPECT_EQ(2, Count("", "CancelImportTask"));
  const auto progress = Progress();
  EXPECT_EQ(1, std::count(progress.begin(), progress.end(), "Retrying CancelImportTask"));
  const std::string body = LastBody("CancelImportTask");
  EXPECT_EQ("no longer needed", Field(body, "CancelReason"));
  EXPECT_EQ("import-snap-2", Field(body, "ImportTaskId"));

  // In the first case both fields are empty, and the detail names the task id, which shows that
  // the id is checked before the region.
  struct Case {
    std::string region, id, detail;
  } refused[] = {
      {"", "", "Import task id is not provided"},
      {"", "import-snap-3", "AWS region is not provided"},
  };
  for (const Case& c : refused) {
    records::CancelImportSnapshotTaskParams q;
    q.base = Base();
    q.region_name = c.region;
    q.import_snapshot_task_id = c.id;
    auto e = Run(std::make_shared<CancelImportSnapshotTaskOp>(std::move(q)));
    EXPECT_EQ(ErrorProto::kInvalidRequest, e.first);
    EXPECT_EQ(c.detail, e.second);
  }
  // The rules were not cleared since the throttled cancel, so 2 is still its own count and the
  // refused ops added nothing.
  EXPECT_EQ(2, Count("", "CancelImportTask"));
}

}  // namespace
}  // namespace tarvex::pellix::cloud::aws
