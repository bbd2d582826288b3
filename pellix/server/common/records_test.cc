/*
 * Checks the JSON and text forms of the agent's records by writing filled records, reading
 * hand-written documents and comparing the results. Error codes are covered from both sides, as
 * names in JSON and as display text, together with the retry rule and the shared time-out error.
 * The remaining tests cover key spellings, numeric and named states, extreme numbers, and a
 * cluster configuration nested in a status answer. Expected strings are exact where key order and
 * empty fields matter, and searched for where other text surrounds them.
 */
#include <gtest/gtest.h>

#include "configs/data/cluster_config.h"
#include "pellix/server/common/op_error.h"
#include "pellix/server/common/op_error.rec.h"
#include "pellix/server/common/snapshots.rec.h"
#include "pellix/server/common/status.rec.h"
#include "pellix/server/common/upgrade_checks.rec.h"
#include "util/record/json.h"
#include "util/record/text.h"

namespace pellix::server::common {
namespace {

// Writes the code by name, then reads it back from accepted and refused spellings. In the table,
// want is compared for accepted rows and err for refused ones.
TEST(OpErrorTest, CodeTravelsByNameOnly) {
  OpError e;
  e.Message = "done";
  // A fresh record carries KNoError, so the zero state is written as a name too, not left out.
  EXPECT_EQ(record::ToJsonString(e), R"({"errorCode":"KNoError","message":"done"})");
  e.Message.clear();
  e.Code = OpErrorCode::KRetryError;
  EXPECT_EQ(record::ToJsonString(e), R"({"errorCode":"KRetryError","message":""})");

  struct Case {
    const char* json;
    bool ok;
    OpErrorCode want;
    const char* err;
  } cases[] = {
      {R"({"errorCode":"KNodeNotReachable"})", true, OpErrorCode::KNodeNotReachable, ""},
      {R"({"ERRORCODE":"KNodeBeingAddedToCluster","Message":"m"})", true, OpErrorCode::KNodeBeingAddedToCluster, ""},
      {R"({"message":"x"})", true, OpErrorCode::KNoError, ""},
      {R"({"errorCode":15})", false, OpErrorCode::KNoError, "Unknown error code 15."},
      {R"({"errorCode":null})", false, OpErrorCode::KNoError, "Unknown error code null."},
      {R"({"errorCode":"knoerror"})", false, OpErrorCode::KNoError, "Unknown error code \"knoerror\"."},
      {R"({"errorCode":"\u004bNoError"})", false, OpErrorCode::KNoError, "Unknown error code \"\\u004bNoError\"."},
      {R"({"errorCode":true})", false, OpErrorCode::KNoError, "Unknown error code true."},
  };
  for (const auto& c : cases) {
    // A new record per row keeps a code read by an earlier row from passing for this row's result.
    OpError got;
    std::string err;
    EXPECT_EQ(record::FromJson(c.json, &got, &err), c.ok) << c.json;
    if (c.ok) { EXPECT_EQ(got.Code, c.want) << c.json; }
    else EXPECT_EQ(err, c.err) << c.json;
  }

  // A code outside the table fails the whole document.
  OpError bad;
  // 32 has no name in the table, so WriteOpErrorCode fails and the whole write with it.
  bad.Code = static_cast<OpErrorCode>(32);
  std::string out, err;
  EXPECT_FALSE(record::ToJson(bad, &out, &err));
  // Searched for, not compared, which leaves room for text the writer puts around the message.
  EXPECT_NE(err.find("Invalid error code: 32"), std::string::npos) << err;
}

TEST(OpErrorTest, TextFormsAndRetries) {
  std::string err;
  EXPECT_EQ(ToString(OpErrorCode::KRetryError, &err), "KRetryError");
  // Success leaves err empty, which is how callers tell it from an unnamed code.
  EXPECT_EQ(err, "");
  EXPECT_EQ(ToString(static_cast<OpErrorCode>(32), &err), "");
  EXPECT_EQ(err, "Invalid error code: 32");
  EXPECT_EQ(String(OpErrorCode::KSuccessWithWarning), "KSuccessWithWarning");
  // This code is in the table, yet the display form stops naming codes after KSuccessWithWarning
  // and shows the number.
  EXPECT_EQ(String(OpErrorCode::KNotEnoughFreeDiskSpace), "OpErrorCode(30)");
  EXPECT_EQ(String(static_cast<OpErrorCode>(-1)), "OpErrorCode(-1)");
  auto retriable = [](OpErrorCode c) { return IsRetriableError(OpError{c, ""}); };
  EXPECT_TRUE(retriable(OpErrorCode::KNoError));
  EXPECT_TRUE(retriable(OpErrorCode::KOpRunningError));
  EXPECT_FALSE(retriable(OpErrorCode::KInvalidInput));
  EXPECT_FALSE(retriable(OpErrorCode::KSuccessWithWarning));
  // An unknown number falls to the default branch and is not retried.
  EXPECT_FALSE(retriable(static_cast<OpErrorCode>(99)));

  // The one shared time-out error; an error's text is its message alone.
  EXPECT_EQ(&KOpErrorRequestTimeout(), &KOpErrorRequestTimeout());
  EXPECT_EQ(KOpErrorRequestTimeout().Code, OpErrorCode::KTimedoutError);
  EXPECT_EQ(Error(KOpErrorRequestTimeout()), "Request timed out.");
  EXPECT_TRUE(IsRetriableError(KOpErrorRequestTimeout()));
  util::errors::Error plain = AsError(NewOpError(OpErrorCode::KInvalidInput, "bad input"));
  EXPECT_EQ(plain.Message(), "bad input");
  // Checked with ASSERT because the next line dereferences the pointer.
  ASSERT_NE(plain.As<OpError>(), nullptr);
  EXPECT_EQ(plain.As<OpError>()->Code, OpErrorCode::KInvalidInput);

  // Printed values show the display form, as logs do.
  OpError e{static_cast<OpErrorCode>(30), "full"};
  EXPECT_EQ(record::FormatV(e), "{OpErrorCode(30) full}");
  // With true as second argument the field names are printed as well.
  EXPECT_EQ(record::FormatV(e, true), "{Code:OpErrorCode(30) Message:full}");
  e.Code = OpErrorCode::KSuccessWithWarning;
  EXPECT_EQ(record::FormatV(e), "{KSuccessWithWarning full}");
}

// Each status writes its own key and reads the other's spelling; the
// states travel as numbers and are read from names too.
TEST(SnapshotStatusTest, StateKeysAndForms) {
  CreateSnapshotStatusResp c;
  // The expected texts differ in the case of one letter: the create answer writes "state", the
  // restore answer "State".
  c.State = CreateSnapshotRecord_State::kBgOpCompleted;
  EXPECT_EQ(record::ToJsonString(c), R"({"request":"","currentOperation":"","state":12})");
  RestoreSnapshotStatusResp r;
  r.State = RestoreSnapshotRecord_State::kStartingBgOp;
  EXPECT_EQ(record::ToJsonString(r), R"({"request":"","currentOperation":"","State":1})");

  // c still holds kBgOpCompleted from above, so reading kBgOpFailed proves that the other spelling
  // reached the field.
  ASSERT_TRUE(record::FromJson(R"({"State":"kBgOpFailed"})", &c));
  EXPECT_EQ(c.State, CreateSnapshotRecord_State::kBgOpFailed);
  ASSERT_TRUE(record::FromJson(R"({"state":4,"currentOperation":"op"})", &r));
  EXPECT_EQ(static_cast<int>(r.State), 4);
  EXPECT_EQ(r.CurrentOperation, "op");
  std::string err;
  // An unknown state name fails the read, and the message has to contain the name.
  EXPECT_FALSE(record::FromJson(R"({"state":"kNoSuchState"})", &c, &err));
  EXPECT_NE(err.find("kNoSuchState"), std::string::npos) << err;
}

// Reads nested results and then looks at what empty records write. The node entry's key is spelled
// test_results_cli_ouput on the wire, whereas HcResults writes test_results_cli_output; the
// literals must keep both spellings.
TEST(UpgradeChecksTest, ResultsForms) {
  ClusterUpgradeChecksResultsResp resp;
  std::string err;
  // The id is a string; the bare number 7 is refused, not converted.
  EXPECT_FALSE(record::FromJson(R"({"test_run_instance_id":7})", &resp, &err));
  ASSERT_TRUE(record::FromJson(
      R"({"test_run_instance_id":"7","node_results":[{"node_ip":"10.0.0.5","test_results_cli_ouput":"ok",)"
      R"("test_results":{"run_success":true,"test_results":[{"test_id":"t1","test_result":18446744073709551615}]}}]})",
      &resp, &err))
      << err;
  EXPECT_EQ(resp.TestRunInstanceId, "7");
  // ASSERT, since the lines below index into the list.
  ASSERT_EQ(resp.NodeResults.size(), 1u);
  EXPECT_EQ(resp.NodeResults[0].TestResultsCliOutput, "ok");
  ASSERT_EQ(resp.NodeResults[0].TestResults.TestResults.size(), 1u);
  // This is 2^64 - 1, the largest unsigned 64-bit value; passing through a signed integer or a
  // double on the way would change it.
  EXPECT_EQ(resp.NodeResults[0].TestResults.TestResults[0].TestResult, 18446744073709551615ull);

  HcResults empty;
  // Empty strings and false are written, while no test_results key appears for the empty list.
  EXPECT_EQ(record::ToJsonString(empty),
            R"({"run_success":false,"instance_failure_reason":"","node_sw_version":"","test_results_cli_output":""})");
  ClusterUpgradeChecksResultsResp none;
  // A start time that was never set is written as null, not as 0 or left out.
  EXPECT_NE(record::ToJsonString(none).find(R"("start_time_secs":null)"), std::string::npos);
}

// The cluster status answer carries the cluster configuration in its JSON form.
TEST(ClusterStatusRespTest, CarriesTheClusterConfiguration) {
  auto proto = std::make_shared<tarvex::configs::ClusterConfigProto>();
  proto->set_cluster_name("fixture");
  proto->set_cluster_id(4401);
  auto c = tarvex::configs::data::NewClusterConfig(proto, 17);
  // The configuration's own JSON is the reference: it is embedded in the status document below and
  // must come out of the status record unchanged.
  auto [text, err] = c->MarshalJson();
  ASSERT_FALSE(err) << err.Message();
  ClusterStatusResp status;
  std::string derr;
  ASSERT_TRUE(record::FromJson("{\"clusterName\":\"fixture\",\"clusterConfig\":" + text + "}", &status, &derr))
      << derr;
  EXPECT_EQ(status.ClusterConfig.Version, 17);
  ASSERT_TRUE(status.ClusterConfig.Proto);
  // The two messages are compared by their bytes. The partial form is used because it does not
  // insist on required fields, and this fixture sets just a name and an id.
  EXPECT_EQ(status.ClusterConfig.Proto->SerializePartialAsString(), c->GetProto()->SerializePartialAsString());
  // The comma in the search makes sure the configuration ends exactly where text does.
  EXPECT_NE(record::ToJsonString(status).find("\"clusterConfig\":" + text + ","), std::string::npos);
  ClusterStatusResp empty;
  // Without a configuration the key stays, with a null proto and version 0.
  EXPECT_NE(record::ToJsonString(empty).find("\"clusterConfig\":{\"proto\":null,\"version\":0},"),
            std::string::npos);
}

}  // namespace
}  // namespace pellix::server::common
