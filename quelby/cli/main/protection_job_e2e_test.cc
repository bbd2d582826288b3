// protection-job cancel (by id or by name: the job lookup, the latest run's
// state, the cancel request) and custom-reporting database (the nodes of
// the reporting database, never their password).
#include <gtest/gtest.h>

#include "quelby/cli/main/secret_check.h"

namespace {

using cli_runner::CliRun;
using fake_mgmt::Reply;

constexpr char kJobs[] = "/quelbyservices/api/v1/public/protectionJobs";
constexpr char kRuns[] = "/quelbyservices/api/v1/backupjobruns";
// Job id 9 is part of this path, so the tests that get as far as a cancel request must use a job
// with that id.
constexpr char kCancel9[] = "/quelbyservices/api/v1/public/protectionRuns/cancel/9";
constexpr char kPostgres[] = "/quelbyservices/api/v1/public/postgres";

// The status is pasted in as raw JSON, so it must be the text of a number: "1" gives "status":1.
// The run is always instance 77, the value to look for in a cancel body.
std::string RunsWithStatus(const std::string& status) {
  return R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"jobInstanceId":77,"status":)" + status +
         "}}}]}}]";
}

class ProtectionJobTest : public cli_runner::SecretCliTest {
 protected:
  // The base fixture is set up first. The standing handler then accepts any cancel of job 9, so a
  // test that expects no cancel would see a wrong one counted instead of failing on the request.
  void SetUp() override {
    SecretCliTest::SetUp();
    server().On("POST", kCancel9, [](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, "true"); });
  }
};

TEST_F(ProtectionJobTest, CancelById) {
  server().Script("GET", kRuns, {Reply::Json(200, RunsWithStatus("1"))});
  CliRun r = Cli({"protection-job", "cancel", "id=9"});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out, "Success: Run for Job with Id: 9 is being canceled.\n");
  auto runs = RequestsTo("GET", kRuns);
  ASSERT_EQ(runs.size(), 1u);
  // One run is asked for, so the state of the latest run alone decides whether there is something
  // to cancel.
  EXPECT_EQ(runs[0].query, "id=9&numRuns=1");
  // The request needs both ids: 9 comes from the parameter, 77 from the jobInstanceId of the
  // listed run.
  EXPECT_EQ(LastBody("POST", kCancel9), R"({"jobId":9,"jobRunId":77})");
  // An id needs no lookup, so the job list is left alone.
  EXPECT_EQ(Count("GET", kJobs), 0);
}

TEST_F(ProtectionJobTest, CancelByNameQuotesTheName) {
  server().Script("GET", kJobs, {Reply::Json(200, R"([{"id":9,"name":"nightly \"db\""}])")});
  server().Script("GET", kRuns, {Reply::Json(200, RunsWithStatus("5"))});
  CliRun r = Cli({"protection-job", "cancel", "name=nightly \"db\""}, {"-output=json"});
  EXPECT_EQ(r.code, 0) << r.out;
  // The name is escaped twice: once when the message puts it in quotes, then again when the
  // message becomes a JSON string. That is why each inner quote ends up behind three backslashes.
  EXPECT_EQ(r.out, R"({"message":"Run for Job with Name: \"nightly \\\"db\\\"\" is being canceled."})" "\n");
  // The query is form-encoded: the space becomes a plus sign and each quote %22.
  EXPECT_EQ(RequestsTo("GET", kJobs).at(0).query, "names=nightly+%22db%22");
  EXPECT_EQ(Count("POST", kCancel9), 1);
}

TEST_F(ProtectionJobTest, NothingIsCancelledWithoutAnActiveRun) {
  struct Case {
    std::vector<std::string> params;
    std::string jobs;  // answer of the job list; empty when it is not asked
    std::string runs;  // answer of the run list; empty when it is not asked
    std::string out;
  } cases[] = {
      {{"id=9"}, "", RunsWithStatus("2"), "Error: No active protection run found\n"},
      {{"id=9"}, "", RunsWithStatus("3"), "Error: No active protection run found\n"},
      {{"id=9"}, "", "[]", "Error: No active protection run found\n"},
      {{"id=9"}, "", R"([{"backupJobRuns":{"protectionRuns":[]}}])", "Error: No active protection run found\n"},
      {{"id=9"}, "", R"([{"backupJobRuns":{"protectionRuns":[{"backupRun":{"base":{"jobInstanceId":77}}}]}}])",
       "Error: No active protection run found\n"},
      {{"name=daily"}, "[]", "", "Error: Protection Job having name \"daily\" does not exist.\n"},
      {{"name=daily"}, R"([{"id":9,"name":"weekly"}])", "",
       "Error: Incorrect Protection Job returned from the server. Requested: \"daily\" Returned: \"weekly\"\n"},
  };
  for (const auto& c : cases) {
    if (!c.jobs.empty()) server().Script("GET", kJobs, {Reply::Json(200, c.jobs)});
    if (!c.runs.empty()) server().Script("GET", kRuns, {Reply::Json(200, c.runs)});
    // Requests pile up over the cases of this one test, so each case compares with the count taken
    // just before it.
    int runs = Count("GET", kRuns);
    std::vector<std::string> words = {"protection-job", "cancel"};
    words.insert(words.end(), c.params.begin(), c.params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1) << c.runs;
    EXPECT_EQ(r.out, c.out) << c.runs;
    // The first five cases read the runs once; the two by name stop at the job lookup, before any
    // run is read.
    EXPECT_EQ(Count("GET", kRuns), runs + (c.runs.empty() ? 0 : 1));
  }
  EXPECT_EQ(Count("POST", kCancel9), 0);
}

TEST_F(ProtectionJobTest, FailuresAndRefusals) {
  server().Script("GET", kRuns, {Reply::Error(500, "runs unavailable")});
  CliRun runs = Cli({"protection-job", "cancel", "id=9"});
  EXPECT_EQ(runs.code, 1);
  EXPECT_EQ(runs.out, "Error: runs unavailable\n");
  // Status 0 counts as active too, which lets the command reach the cancel request and its
  // scripted 409.
  server().Script("GET", kRuns, {Reply::Json(200, RunsWithStatus("0"))});
  server().Script("POST", kCancel9, {Reply::Error(409, "run is finishing")});
  CliRun cancel = Cli({"protection-job", "cancel", "id=9"});
  EXPECT_EQ(cancel.code, 1);
  EXPECT_EQ(cancel.out, "Error: run is finishing\n");

  // Both parameter sets, none and both, must be refused before a request goes out, so the total
  // stays as it is here.
  size_t before = ApiRequests().size();
  for (auto params : std::vector<std::vector<std::string>>{{}, {"id=9", "name=daily"}}) {
    std::vector<std::string> words = {"protection-job", "cancel"};
    words.insert(words.end(), params.begin(), params.end());
    CliRun r = Cli(words);
    EXPECT_EQ(r.code, 1);
    // rfind from position 0 is a prefix test; whatever follows this sentence is not compared.
    EXPECT_EQ(r.out.rfind("Error: Exactly one of [id name] params should be specified.", 0), 0u) << r.out;
  }
  EXPECT_EQ(ApiRequests().size(), before);
}

TEST_F(ProtectionJobTest, DatabaseNodesNeverShowThePassword) {
  // The handler captures this string by reference, so the requests it answers must come while this
  // test body runs. Both passwords start with Pg-Secret, so one word covers the two nodes.
  const std::string nodes =
      R"([{"nodeId":3,"nodeIp":"10.0.0.3","port":5432,"defaultUsername":"reporter","defaultPassword":"Pg-Secret-1"},)"
      R"({"nodeId":4,"nodeIp":"10.0.0.4","port":5433,"defaultUsername":"reporter","defaultPassword":"Pg-Secret-2"}])";
  server().On("GET", kPostgres, [&](const fake_mgmt::RecordedRequest&) { return Reply::Json(200, nodes); });
  CliRun text = RunHiding({"custom-reporting", "database"}, {"Pg-Secret"});
  EXPECT_EQ(text.code, 0) << text.out;
  EXPECT_EQ(text.out,
            "NODE ID                       : 3\n"
            "NODE IP                       : 10.0.0.3\n"
            "PORTS                         : 5432\n"
            "DEFAULT DB USERNAME           : reporter\n"
            "DEFAULT DB PASSWORD           : ********\n"
            "\n"
            "NODE ID                       : 4\n"
            "NODE IP                       : 10.0.0.4\n"
            "PORTS                         : 5433\n"
            "DEFAULT DB USERNAME           : reporter\n"
            "DEFAULT DB PASSWORD           : ********\n"
            "\n");
  // Text output masks the password, but JSON leaves the field out altogether, so here the key name
  // is among the hidden words as well.
  for (const char* format : {"-output=json", "-output=prettyjson"}) {
    CliRun json = RunHiding({"custom-reporting", "db"}, {"Pg-Secret", "defaultPassword"}, {format});
    EXPECT_EQ(json.code, 0);
    // Both sides go through JsonOf, so one expected value serves the compact and the pretty form.
    EXPECT_EQ(cli_runner::JsonOf(json.out),
              cli_runner::JsonOf(R"([{"nodeId":3,"nodeIp":"10.0.0.3","port":5432,"defaultUsername":"reporter"},)"
                                 R"({"nodeId":4,"nodeIp":"10.0.0.4","port":5433,"defaultUsername":"reporter"}])"));
  }
}

TEST_F(ProtectionJobTest, DatabaseWithoutNodesOrAnswerFails) {
  // The replies are used up in order: the first command gets the empty list, the second the 503.
  server().Script("GET", kPostgres, {Reply::Json(200, "[]"), Reply::Error(503, "postgres down")});
  CliRun none = Cli({"custom-reporting", "database"});
  EXPECT_EQ(none.code, 1);
  // An empty list is an error even though the request itself succeeded with 200.
  EXPECT_EQ(none.out, "Error: Error while fetching information for database info.\n\n");
  CliRun down = Cli({"custom-reporting", "database"}, {"-output=json"});
  EXPECT_EQ(down.code, 1);
  EXPECT_EQ(down.out, "{\"Error\":\"postgres down\"}\n");
}

}  // namespace
