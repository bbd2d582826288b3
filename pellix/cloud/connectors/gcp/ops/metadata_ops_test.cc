/*
 * Runs the two operations that change ssh keys in Compute metadata, one for an instance and one
 * for a project, against a fake Compute service, and checks what they send, store, log and return.
 * The tests are tables: a row seeds or scripts the fake, fills the params, runs the op to its end
 * and then compares the error, the detail and the recorded request bodies. The fake is shared by
 * the whole suite, so a row starts with a reset. Bodies are compared as raw text, which makes the
 * order of metadata items part of the contract. The instance op uses a marker item to tell whose
 * keys it may replace, while the project op has no marker and reads the metadata again when its
 * fingerprint is out of date.
 */
#include <gtest/gtest.h>
#include <json/json.h>

#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "pellix/cloud/connectors/gcp/ops/testing/gcp_op_test.h"
#include "pellix/cloud/connectors/gcp/ops/update_instance_metadata_op.h"
#include "pellix/cloud/connectors/gcp/ops/update_project_metadata_op.h"
#include "util/misc/testing/log_capture.h"

namespace tarvex::pellix::cloud::gcp {
namespace {

using base::ErrorProto;
using tarvex::testing::CloudRestFake;
using tarvex::testing::ComputeDump;
using tarvex::testing::ComputePut;
using Answers = std::vector<std::pair<int, std::string>>;

const std::string kZone = "/compute/v1/projects/proj-1/zones/us-east1-b";
const std::string kSetMetadata = kZone + "/instances/vm1/setMetadata";
const std::string kProject = "/compute/v1/projects/proj-1";
const std::string kSetCommon = kProject + "/setCommonInstanceMetadata";

// "{"fingerprint":..,"items":[..]}" with the items given as key, value.
std::string Metadata(const std::string& fingerprint,
                     const std::vector<std::pair<std::string, std::string>>& items) {
  // The result is compared with the raw request body, so it must match to the byte. JsonCpp writes
  // object members sorted by name, while the items array keeps the order given here: one pair a, 1
  // without a fingerprint gives {"items":[{"key":"a","value":"1"}]}. An empty fingerprint leaves
  // the member out instead of sending an empty one.
  Json::Value m(Json::objectValue);
  if (!fingerprint.empty()) m["fingerprint"] = fingerprint;
  // The assignment yields a reference to the member inside the object, so the appends below land
  // in it. Giving it the array type first makes an empty list come out as [] and not as null.
  Json::Value& list = m["items"] = Json::Value(Json::arrayValue);
  for (const auto& [k, v] : items) {
    Json::Value item(Json::objectValue);
    item["key"] = k;
    item["value"] = v;
    list.append(item);
  }
  Json::StreamWriterBuilder w;
  // Without indentation the writer puts everything on one line with no blanks, the form in which
  // the ops send their bodies.
  w["indentation"] = "";
  return Json::writeString(w, m);
}

// Rpc ids differ from run to run.
std::string WithoutRpcId(const std::string& detail) {
  // "Curl rpc 812 error" becomes "Curl rpc N error", which a table row can spell out. Text without
  // such an id comes back unchanged, so the function can be applied to the detail of any row.
  return std::regex_replace(detail, std::regex("Curl rpc [0-9]+"), "Curl rpc N");
}

class MetadataOpsTest : public GcpOpTest {
 protected:
  // One fake in Compute mode serves all tests of the suite. Rows reset its state instead of
  // starting it anew.
  static void SetUpTestSuite() { StartFake(true); }

  template <typename P>
  P Base() {
    // The op's progress texts are collected in the fixture's own vector, so the fixture has to
    // outlive any op built on these params.
    return OnTestContexts<P>(&reports_);
  }
  void Script(const std::string& method, const std::string& path, const Answers& answers) {
    // An ASSERT inside a helper leaves just the helper. A script the fake does not take is
    // reported as a failure, but the calling test goes on.
    ASSERT_TRUE(ScriptAnswers(method, path, answers));
  }
  // Bodies of the requests to 'path' with 'method', in order.
  std::vector<std::string> Bodies(const std::string& method, const std::string& path) {
    // The path must be equal including any query. The size of the result doubles as a count of
    // reads or writes, so a mistyped path would look like an op that sent nothing.
    std::vector<std::string> bodies;
    for (const Json::Value& r : fake_->Requests()) {
      if (r["method"].asString() == method && r["path"].asString() == path) {
        bodies.push_back(r["body"].asString());
      }
    }
    return bodies;
  }

  // Lives as long as one test, not one row, so a test that inspects it per row must clear it
  // first.
  std::vector<std::string> reports_;
};

// The marker decides who owns a key line. If the user already has a line and the marker is missing
// or names another task, adding fails. If it is this task's, a differing key is replaced and an
// equal one leaves the metadata alone. Removing drops the user's lines whatever key they hold, and
// the marker with them.
TEST_F(MetadataOpsTest, InstanceKeysAddedAndRemovedWithTheMarker) {
  const std::string kA = "ssh-rsa KEY-A alice@host";
  // The default values let a row stop after the key: such a row uses the marker tarvex-task = t1
  // and expects success, no detail and no write.
  const struct {
    const char* name;
    const char* metadata;  // the instance's metadata JSON, null: none
    bool add;
    std::string user = "alice";
    std::string key;
    std::pair<std::string, std::string> marker = {"tarvex-task", "t1"};
    ErrorProto::Type error = ErrorProto::kNoError;
    std::string detail;
    // Two rows show how the text is rebuilt. From " bob:KEY-B \n\nalice:OLD\n" the old line is
    // dropped, the rest is trimmed and its blank lines vanish, giving "bob:KEY-B" plus the new
    // line. From "alice:OLD" alone nothing remains, yet the new line is still joined on with a
    // break, so the value starts with "\n".
    std::string body;  // the one write, empty: none
  } rows[] = {
      {"add to an instance without metadata", nullptr, true, "alice", kA, {"tarvex-task", "t1"},
       ErrorProto::kNoError, "",
       Metadata("", {{"ssh-keys", "alice:" + kA}, {"tarvex-task", "t1"}})},
      {"add beside another user; items in key order, the marker last",
       R"({"fingerprint":"fp-7","items":[{"key":"zz","value":"1"},{"key":"ssh-keys","value":"bob:KEY-B"},{"key":"aa","value":"2"}]})",
       true, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kNoError, "",
       Metadata("fp-7", {{"aa", "2"}, {"ssh-keys", "bob:KEY-B\nalice:" + kA}, {"zz", "1"},
                         {"tarvex-task", "t1"}})},
      {"the same key by this task: nothing written",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":" alice : ssh-rsa KEY-A alice@host "},{"key":"tarvex-task","value":"t1"}]})",
       true, "alice", kA},
      {"the same key, no marker: another task's",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"alice:ssh-rsa KEY-A alice@host"}]})",
       true, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kCloudInternalError,
       "Instance vm1 contains ssh keys added by another task"},
      {"another key of the user, the marker of another task",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"alice:OLD"},{"key":"tarvex-task","value":"t2"}]})",
       true, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kCloudInternalError,
       "Instance vm1 contains ssh keys added by another task"},
      {"an older key of this task replaced; blank lines go once a line is dropped",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":" bob:KEY-B \n\nalice:OLD\n"},{"key":"tarvex-task","value":"t1"}]})",
       true, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kNoError, "",
       Metadata("fp-7", {{"ssh-keys", "bob:KEY-B\nalice:" + kA}, {"tarvex-task", "t1"}})},
      {"the older key was the only line",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"alice:OLD"},{"key":"tarvex-task","value":"t1"}]})",
       true, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kNoError, "",
       Metadata("fp-7", {{"ssh-keys", "\nalice:" + kA}, {"tarvex-task", "t1"}})},
      {"a marker under the key of the keys item is sent in its place", nullptr, true, "alice", kA,
       {"ssh-keys", "M"}, ErrorProto::kNoError, "", Metadata("", {{"ssh-keys", "M"}})},
      {"remove every key of the user, and the marker",
       R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"bob:KB\nalice:KA\nalice:OTHER\nnocolon\ncarol:KC"},{"key":"tarvex-task","value":"t1"}]})",
       false, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kNoError, "",
       Metadata("fp-7", {{"ssh-keys", "bob:KB\nnocolon\ncarol:KC"}})},
      {"remove the only line", R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"alice:KA"}]})",
       false, "alice", kA, {"tarvex-task", "t1"}, ErrorProto::kNoError, "",
       Metadata("fp-7", {{"ssh-keys", ""}})},
      {"remove: the user has no key", R"({"fingerprint":"fp-7","items":[{"key":"ssh-keys","value":"bob:KB"}]})",
       false, "alice", kA},
      {"remove: no keys item", R"({"fingerprint":"fp-7","items":[{"key":"tarvex-task","value":"t1"}]})",
       false, "alice", kA},
      {"a user name with a colon would give the key to another user", nullptr, true, "root:x",
       kA, {"tarvex-task", "t1"}, ErrorProto::kInvalidRequest,
       "Invalid ssh key update: the user name and the key must be non-empty, on one line, and "
       "the user name without a colon"},
      {"a key with a line break would add a line", nullptr, true, "alice", kA + "\nroot:EVIL",
       {"tarvex-task", "t1"}, ErrorProto::kInvalidRequest,
       "Invalid ssh key update: the user name and the key must be non-empty, on one line, and "
       "the user name without a colon"},
      {"no marker value", nullptr, true, "alice", kA, {"tarvex-task", ""},
       ErrorProto::kInvalidRequest, "Invalid ssh key update: no marker item"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // Clears stored instances as well as recorded requests. Otherwise the counts below would
    // include the writes of earlier rows.
    ASSERT_TRUE(fake_->Reset());
    Json::Value vm = Parse(R"({"name":"vm1","status":"RUNNING"})");
    // With a null the instance has no metadata member at all, so the op finds no fingerprint and
    // the expected body carries none.
    if (r.metadata) vm["metadata"] = Parse(r.metadata);
    ASSERT_TRUE(ComputePut(fake_, kZone + "/instances", vm));
    auto p = Base<GcpConnectorInterface::UpdateInstanceMetadataParams>();
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    p.zone = "us-east1-b";
    p.username = r.user;
    p.public_key = r.key;
    // The marker is held by pointer and needs its own object before its fields can be set. A new
    // one per row keeps the rows apart.
    p.key_value = std::make_shared<GcpConnectorInterface::KeyValue>();
    p.key_value->key = r.marker.first;
    p.key_value->value = r.marker.second;
    p.add_key = r.add;
    auto op = std::make_shared<UpdateInstanceMetadataOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(op->error_detail(), r.detail);
    const std::vector<std::string> writes = Bodies("POST", kSetMetadata);
    if (r.body.empty()) {
      EXPECT_TRUE(writes.empty());
    } else {
      // Stops the test before writes[0] is read from an empty vector, and catches a second write
      // at the same time.
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0], r.body);
      // The fake took it: the instance now holds exactly the items sent.
      const Json::Value stored = ComputeDump(fake_)[kZone + "/instances"][0]["metadata"]["items"];
      // Compares parsed items, not text, and leaves the fingerprint out of the comparison. The
      // order of the items still counts, as JSON arrays compare element by element.
      EXPECT_EQ(stored, Parse(r.body)["items"]);
    }
    // A refused record reads nothing.
    if (r.error == ErrorProto::kInvalidRequest) {
      EXPECT_EQ(fake_->Requests().size(), 0u);
    }
  }
}

// The instance op reads once. A retryable failure of the write sends the same body again, while
// any other failure shown here, a stale fingerprint included, ends the op with the write's error.
TEST_F(MetadataOpsTest, InstanceWriteRetriedOrRefused) {
  // The fake stores fp-1, but a scripted read can hand out this text instead. The op then writes
  // with fp-stale, and the fake itself answers 412 because the two differ.
  const std::string kStale =
      R"({"name":"vm1","status":"RUNNING","metadata":{"fingerprint":"fp-stale","items":[]}})";
  const struct {
    const char* name;
    // Pairs of HTTP status and body, used up in order, one per request. With the single 503 for
    // writes, the first write gets it and the second reaches the fake's store, hence a write count
    // of 2.
    Answers reads;   // scripted instance reads before the stored instance
    Answers writes;  // scripted writes before the fake's own handling
    ErrorProto::Type error;
    std::string detail;
    int write_count;
    const char* log;  // a line the op must have logged
  } rows[] = {
      {"a 503 is retried with the same body", {}, {{503, "{}"}}, ErrorProto::kNoError, "", 2,
       "Retrying updating ssh keys on instance: vm1 attempt number: 1"},
      {"a stale fingerprint fails with the write's detail", {{200, kStale}}, {},
       ErrorProto::kInvalidRequest,
       "Updating ssh keys on instance vm1 in  project proj-1 failed. Curl rpc N error: "
       "kInvalidRequest, error detail: {\"error\": {\"code\": 412, \"message\": \"Supplied "
       "fingerprint does not match current metadata fingerprint.\", \"errors\": [{\"message\": "
       "\"Supplied fingerprint does not match current metadata fingerprint.\", \"domain\": "
       "\"global\", \"reason\": \"conditionNotMet\"}], \"status\": \"FAILED_PRECONDITION\"}}",
       1, "Updating ssh keys on instance vm1 in  project proj-1 failed."},
      {"a refused write is not retried", {}, {{403, "no"}}, ErrorProto::kPermissionDenied,
       "Updating ssh keys on instance vm1 in  project proj-1 failed. Curl rpc N error: "
       "kPermissionDenied, error detail: no",
       1, "error: kPermissionDenied, error detail: no"},
      {"the instance read fails: nothing written", {{404, "{}"}}, {}, ErrorProto::kNonExistent,
       "Fetching VM info of vm1 failed with error kNonExistent", 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(ComputePut(fake_, kZone + "/instances",
                           Parse(R"({"name":"vm1","status":"RUNNING","metadata":{"fingerprint":"fp-1","items":[{"key":"a","value":"1"}]}})")));
    if (!r.reads.empty()) Script("GET", kZone + "/instances/vm1", r.reads);
    if (!r.writes.empty()) Script("POST", kSetMetadata, r.writes);
    // The vector outlives the row, so without this the check at the end of the loop would also see
    // texts of earlier rows.
    reports_.clear();
    auto p = Base<GcpConnectorInterface::UpdateInstanceMetadataParams>();
    p.instance_name = "vm1";
    p.project_id = "proj-1";
    p.zone = "us-east1-b";
    p.username = "alice";
    p.public_key = "KA";
    p.key_value = std::make_shared<GcpConnectorInterface::KeyValue>();
    p.key_value->key = "tarvex-task";
    p.key_value->value = "t1";
    p.add_key = true;
    // Must exist before the op runs, or its log lines would be missed. Being local to the loop
    // body, it gives each row a capture of its own.
    util::misc::testing::LogCapture logs;
    const int64_t started = NowSecs();
    auto op = std::make_shared<UpdateInstanceMetadataOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    EXPECT_EQ(WithoutRpcId(op->error_detail()), r.detail);
    const std::vector<std::string> writes = Bodies("POST", kSetMetadata);
    ASSERT_EQ(static_cast<int>(writes.size()), r.write_count);
    // With two writes this shows that the retry repeated the first body exactly. With none the
    // loop does not run, so writes[0] is not touched.
    for (const std::string& body : writes) EXPECT_EQ(body, writes[0]);
    if (r.write_count == 2) {
      // The op waits before it repeats a write: after one 503 at least 5 seconds have passed on
      // the NowSecs() clock.
      EXPECT_GE(NowSecs() - started, 5);
    }
    if (r.write_count > 0) {
      // The write must carry the fingerprint of the read it was built from, as this is what lets
      // the service detect a change in between: fp-stale after a scripted read, fp-1 after a read
      // of the stored instance.
      EXPECT_NE(writes[0].find(r.reads.empty() ? "\"fingerprint\":\"fp-1\""
                                               : "\"fingerprint\":\"fp-stale\""),
                std::string::npos)
          << writes[0];
    }
    EXPECT_NE(logs.text().find(r.log), std::string::npos) << logs.text();
    // Retries say nothing to the caller's reporter.
    for (const std::string& report : reports_) EXPECT_EQ(report.find("Retr"), std::string::npos);
  }
}

// Unlike the instance op, this one matches the exact pair of user and key. Adding alice:KA beside
// alice:OLD keeps both, and removing alice:KA leaves alice:OTHER. A pair that is already there is
// still written back, with its text unchanged.
TEST_F(MetadataOpsTest, ProjectKeysAddedAndRemoved) {
  const struct {
    const char* name;
    const char* metadata;  // commonInstanceMetadata JSON, null: none
    bool add;
    std::string user;
    std::string key;
    ErrorProto::Type error;
    // A body of "{}" still counts as a write. It is what the op sends when it removes a key from a
    // project that has no metadata.
    std::string body;  // the one write, empty: none
  } rows[] = {
      {"add to a project without metadata", nullptr, true, "alice", "KA", ErrorProto::kNoError,
       Metadata("", {{"ssh-keys", "alice:KA"}})},
      {"the same pair with blanks around it: sent unchanged",
       R"({"fingerprint":"fp-3","items":[{"key":"ssh-keys","value":"bob:KB\n alice : KA "}]})", true,
       "alice", "KA", ErrorProto::kNoError,
       Metadata("fp-3", {{"ssh-keys", "bob:KB\n alice : KA "}})},
      {"another key of the user stays",
       R"({"fingerprint":"fp-3","items":[{"key":"ssh-keys","value":"alice:OLD"}]})", true, "alice",
       "KA", ErrorProto::kNoError, Metadata("fp-3", {{"ssh-keys", "alice:OLD\nalice:KA"}})},
      {"no keys item: it comes after the other items",
       R"({"fingerprint":"fp-3","items":[{"key":"zz","value":"1"},{"key":"aa","value":"2"}]})", true,
       "alice", "KA", ErrorProto::kNoError,
       Metadata("fp-3", {{"aa", "2"}, {"zz", "1"}, {"ssh-keys", "alice:KA"}})},
      {"remove the exact pair; other lines rewritten, odd ones and colons in keys kept",
       R"({"fingerprint":"fp-3","items":[{"key":"ssh-keys","value":" bob : KB \nalice:KA\nalice:OTHER\nnocolon\ndave:ssh-rsa K google-ssh {\"expireOn\":\"2030-01-01T00:00:00+0000\"}"}]})",
       false, "alice", "KA", ErrorProto::kNoError,
       Metadata("fp-3", {{"ssh-keys", "bob:KB\nalice:OTHER\nnocolon\ndave:ssh-rsa K google-ssh "
                                      "{\"expireOn\":\"2030-01-01T00:00:00+0000\"}"}})},
      {"remove from a project without metadata: the body is empty", nullptr, false, "alice", "KA",
       ErrorProto::kNoError, "{}"},
      {"a user name on two lines", nullptr, true, "alice\nroot", "KA", ErrorProto::kInvalidRequest,
       ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    Json::Value project = Parse(R"({"name":"proj-1","id":"77"})");
    if (r.metadata) project["commonInstanceMetadata"] = Parse(r.metadata);
    ASSERT_TRUE(ComputePut(fake_, "/compute/v1/projects", project));
    auto p = Base<GcpConnectorInterface::UpdateProjectMetadataParams>();
    p.project_id = "proj-1";
    p.username = r.user;
    p.public_key = r.key;
    p.add_key = r.add;
    auto op = std::make_shared<UpdateProjectMetadataOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    const std::vector<std::string> writes = Bodies("POST", kSetCommon);
    if (r.body.empty()) {
      EXPECT_TRUE(writes.empty());
      // In this table a row without a write is a refused one, so not even the project may have
      // been read.
      EXPECT_EQ(fake_->Requests().size(), 0u);
    } else {
      ASSERT_EQ(writes.size(), 1u);
      EXPECT_EQ(writes[0], r.body);
    }
  }
}

// Two kinds of failed write are told apart. A 412 means the metadata has changed, so the op reads
// it again and builds a new body. A 503 says nothing about the metadata, so the same body is sent
// again.
TEST_F(MetadataOpsTest, ProjectWriteKeepsAConcurrentChangeAndRetries) {
  const std::string kStored =
      R"({"name":"proj-1","commonInstanceMetadata":{"fingerprint":"fp-now","items":[)"
      R"({"key":"ssh-keys","value":"bob:KB"},{"key":"added-meanwhile","value":"x"}]}})";
  // An older view of the stored project, without added-meanwhile. Written back as it is, it would
  // lose that item. The fake refuses fp-old, the second read returns fp-now with both items, and
  // the second write keeps them and adds alice's line.
  const std::string kStale =
      R"({"name":"proj-1","commonInstanceMetadata":{"fingerprint":"fp-old","items":[)"
      R"({"key":"ssh-keys","value":"bob:KB"}]}})";
  const struct {
    const char* name;
    Answers reads;   // scripted project reads before the stored project
    Answers writes;  // scripted writes before the fake's own handling
    // Counts the attempts after the first: with 2 and a 412 on every write the op makes 1 + 2 = 3
    // reads and 3 writes, then gives up with the last error.
    int32_t max_retries;
    ErrorProto::Type error;
    std::string detail;
    int read_count, write_count;
    const char* log;
    // The order tells whether a write was taken: the op's own list has added-meanwhile before
    // ssh-keys, while an untouched project keeps the stored order with ssh-keys first.
    std::string items;  // what the project holds at the end
  } rows[] = {
      {"a change between read and write: read again, both changes kept", {{200, kStale}}, {}, 7,
       ErrorProto::kNoError, "", 2, 2,
       "Metadata of project proj-1 changed since it was read; reading it again, attempt number: 1",
       Metadata("", {{"added-meanwhile", "x"}, {"ssh-keys", "bob:KB\nalice:KA"}})},
      {"the metadata keeps changing: ends after the retries", {}, {{412, "changed"}}, 2,
       ErrorProto::kInvalidRequest,
       "Updating ssh keys from project proj-1 failed with error kInvalidRequest. error detail: "
       "changed",
       3, 3, "Updating ssh keys from project proj-1 failed with error kInvalidRequest",
       Metadata("", {{"ssh-keys", "bob:KB"}, {"added-meanwhile", "x"}})},
      {"a 503: the same items sent again, not read again", {}, {{503, "busy"}}, 7,
       ErrorProto::kNoError, "", 1, 2, "Retry updating ssh keys from project: proj-1 attempt number: 1",
       Metadata("", {{"added-meanwhile", "x"}, {"ssh-keys", "bob:KB\nalice:KA"}})},
      {"the project read fails: nothing written", {{404, "{}"}}, {}, 7, ErrorProto::kNonExistent,
       "Fetching properties failed with error kNonExistent", 1, 0, "",
       Metadata("", {{"ssh-keys", "bob:KB"}, {"added-meanwhile", "x"}})},
  };
  // The flag belongs to the process, not to the test, so its value is kept here and put back after
  // each run.
  const int32_t max_retries = FLAGS_gcp_ops_max_retries;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    ASSERT_TRUE(fake_->Reset());
    ASSERT_TRUE(ComputePut(fake_, "/compute/v1/projects", Parse(kStored)));
    if (!r.reads.empty()) Script("GET", kProject, r.reads);
    if (!r.writes.empty()) {
      // The last argument is true just for the 412 row, whose single answer has to meet all three
      // writes. The 503 must be served once, so that the second write reaches the store.
      ASSERT_TRUE(ScriptAnswers("POST", kSetCommon, r.writes, r.writes[0].first == 412));
    }
    FLAGS_gcp_ops_max_retries = r.max_retries;
    // add_key stays at its default here, which means adding, as the expected items show.
    auto p = Base<GcpConnectorInterface::UpdateProjectMetadataParams>();
    p.project_id = "proj-1";
    p.username = "alice";
    p.public_key = "KA";
    util::misc::testing::LogCapture logs;
    auto op = std::make_shared<UpdateProjectMetadataOp>(p);
    ASSERT_TRUE(RunToEnd(op));
    FLAGS_gcp_ops_max_retries = max_retries;
    EXPECT_EQ(op->error(), r.error) << op->error_detail();
    // Compared as it stands: the project op puts no rpc id into its detail, unlike the instance
    // op.
    EXPECT_EQ(op->error_detail(), r.detail);
    EXPECT_EQ(static_cast<int>(Bodies("GET", kProject).size()), r.read_count);
    const std::vector<std::string> writes = Bodies("POST", kSetCommon);
    ASSERT_EQ(static_cast<int>(writes.size()), r.write_count);
    // Every write names the fingerprint of the read before it.
    if (r.write_count > 0) {
      // In the row with the stale read the second read makes fp-now the fingerprint to expect in
      // the last write.
      EXPECT_NE(writes.back().find(r.reads.empty() || r.read_count > 1 ? "\"fp-now\"" : "\"fp-old\""),
                std::string::npos)
          << writes.back();
    }
    if (r.write_count == 2 && r.read_count == 1) {
      // Two writes after a single read are a plain repeat, so the bodies must be equal.
      EXPECT_EQ(writes[0], writes[1]);
    }
    EXPECT_NE(logs.text().find(r.log), std::string::npos) << logs.text();
    const Json::Value stored = ComputeDump(fake_)["/compute/v1/projects"][0]["commonInstanceMetadata"];
    EXPECT_EQ(stored["items"], Parse(r.items)["items"]);
  }
}

}  // namespace
}  // namespace tarvex::pellix::cloud::gcp
